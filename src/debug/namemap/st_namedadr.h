// Named address lists: the section offsets of a name map (a name per
// entry, with the base addresses of the storage classes for names the list
// does not hold).
#pragma once

#include <cstdint>

#include "gadr.h"

struct STDnm;

struct STNamedAdr {
  char* name;  // owned
  GAdr address;
};

struct STNamedAdrList {
  int32_t count;
  STNamedAdr* entries;  // owned, count entries
  // Base addresses: Text, Data-In-Text, Data, Bss.
  GAdr textBase;
  GAdr dataInTextBase;
  GAdr dataBase;
  GAdr bssBase;
  uint32_t flags;  // the second byte is the list's kind
};

// The list's base address for storage class sc (Text 1, Data 2, Bss 3,
// Data-In-Text 16); NULL for a class without a base.
const GAdr* ST_NamedAdrListBaseFromSc(const STNamedAdrList* list, int sc);

// dst = src with an entry array of its own (names copied).  dst's old
// entries are not freed.  0.
int ST_NamedAdrListCopy(STNamedAdrList* dst, const STNamedAdrList* src);
// Frees names and array; count 0, array NULL; base addresses stay.  0.
int ST_NamedAdrListFree(STNamedAdrList* list);
// Equal counts, every entry of a found by name in b with an equal address,
// equal base addresses.  Two NULL lists are equal; NULL and a list are
// equal when the list is all zero.
bool ST_NamedAdrListEqual(const STNamedAdrList* a, const STNamedAdrList* b);
// Every entry and base address is 0 (true for NULL).
bool ST_NamedAdrListIsZero(const STNamedAdrList* list);
// out = a - b: entries of a minus b's address for the same name (0 when b
// has none), then entries only in b as a's address for them (through the
// section of that name in dnm, 0 otherwise) minus b's; bases a - b.  out's
// old entries are not freed.  0.
int ST_NamedAdrListDiff(STNamedAdrList* out, const STNamedAdrList* a, const STNamedAdrList* b,
                        STDnm* dnm);
// 0 when found: the first entry whose name equals name (ASCII case
// folded), else with dnm the base address of the storage class of dnm's
// section of that name.  1 when not found.  out (when given) is set to 0
// first.
int ST_NamedAdrListFind(const STNamedAdrList* list, const char* name, GAdr* out, STDnm* dnm);

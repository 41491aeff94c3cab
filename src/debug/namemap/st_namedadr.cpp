// Named address lists.

#include "namemap/st_namedadr.h"

#include "gen_mem.h"
#include "gen_str.h"
#include "namemap/st_dnmlookup.h"
#include "namemap/st_dnmrec.h"

namespace {

// Keeps lists of names and addresses with four base addresses beside them, and copies, frees,
// compares, searches and subtracts them. Searches go through ST_NamedAdrListFind, which tries the
// entries first and then, given a name map, the base address for the storage class of the section
// with that name. Copy and difference build their result by calling room_for once and append for
// each entry, so count doubles as the write position.
const GAdr kZero = {0, 0};

// Drops the old array without freeing it. n is capacity only: count stays 0 until append raises
// it, so a caller may reserve more than it fills. On false the list is empty.
bool room_for(STNamedAdrList* list, int64_t n) {
  list->count = 0;
  list->entries = nullptr;
  if (n <= 0) return true;
  list->entries = static_cast<STNamedAdr*>(gen_hook_calloc(uint64_t(n), sizeof(STNamedAdr)));
  return list->entries != nullptr;
}

// Does no bounds check, so room_for must have reserved the slot. The name is duplicated because
// ST_NamedAdrListFree frees each one.
void append(STNamedAdrList* list, const char* name, const GAdr& address) {
  STNamedAdr& e = list->entries[list->count++];
  e.name = gen_strdup(name != nullptr ? name : "");
  e.address = address;
}

}  // namespace

const GAdr* ST_NamedAdrListBaseFromSc(const STNamedAdrList* list, int sc) {
  if (list == nullptr) return nullptr;
  switch (sc) {
    case 1: return &list->textBase;
    case 16: return &list->dataInTextBase;
    case 2: return &list->dataBase;
    case 3: return &list->bssBase;
    default: return nullptr;
  }
}

int ST_NamedAdrListCopy(STNamedAdrList* dst, const STNamedAdrList* src) {
  if (dst == nullptr || src == nullptr) return 0;
  *dst = *src;
  // The assignment also brought over src's array pointer; replacing it keeps the two lists from
  // freeing the same names. dst must not be src, whose count this would clear.
  if (!room_for(dst, src->count)) return 0;
  for (int32_t i = 0; i < src->count; ++i)
    append(dst, src->entries[i].name, src->entries[i].address);
  return 0;
}

int ST_NamedAdrListFree(STNamedAdrList* list) {
  if (list == nullptr) return 0;
  for (int32_t i = 0; list->entries != nullptr && i < list->count; ++i)
    gen_hook_free(list->entries[i].name);
  gen_free_and_null(&list->entries);
  list->count = 0;
  return 0;
}

int ST_NamedAdrListFind(const STNamedAdrList* list, const char* name, GAdr* out, STDnm* dnm) {
  if (out != nullptr) *out = kZero;
  if (list == nullptr || name == nullptr) return 1;
  for (int32_t i = 0; list->entries != nullptr && i < list->count; ++i) {
    if (list->entries[i].name == nullptr || !gen_strequal(list->entries[i].name, name)) continue;
    if (out != nullptr) *out = list->entries[i].address;
    return 0;
  }
  // Without dnm only real entries count, which ST_NamedAdrListEqual and the second loop of
  // ST_NamedAdrListDiff rely on.
  if (dnm == nullptr) return 1;
  const STSection* section = STDnm_SectionFromName(dnm, name);
  if (section == nullptr) return 1;
  const GAdr* base = ST_NamedAdrListBaseFromSc(list, section->sc);
  if (base == nullptr) return 1;
  if (out != nullptr) *out = *base;
  return 0;
}

bool ST_NamedAdrListIsZero(const STNamedAdrList* list) {
  if (list == nullptr) return true;
  for (int32_t i = 0; list->entries != nullptr && i < list->count; ++i)
    if (!gadr_is_zero(&list->entries[i].address)) return false;
  return gadr_is_zero(&list->textBase) && gadr_is_zero(&list->dataInTextBase) &&
         gadr_is_zero(&list->dataBase) && gadr_is_zero(&list->bssBase);
}

bool ST_NamedAdrListEqual(const STNamedAdrList* a, const STNamedAdrList* b) {
  // A name map without offsets is one with all offsets 0.
  if (a == nullptr || b == nullptr) return ST_NamedAdrListIsZero(a) && ST_NamedAdrListIsZero(b);
  if (a->count != b->count) return false;
  for (int32_t i = 0; a->entries != nullptr && i < a->count; ++i) {
    GAdr x;
    if (ST_NamedAdrListFind(b, a->entries[i].name, &x, nullptr) != 0) return false;
    if (!gadr_equal(&a->entries[i].address, &x)) return false;
  }
  return gadr_equal(&a->textBase, &b->textBase) &&
         gadr_equal(&a->dataInTextBase, &b->dataInTextBase) &&
         gadr_equal(&a->dataBase, &b->dataBase) && gadr_equal(&a->bssBase, &b->bssBase);
}

int ST_NamedAdrListDiff(STNamedAdrList* out, const STNamedAdrList* a, const STNamedAdrList* b,
                        STDnm* dnm) {
  if (out == nullptr) return 0;
  static const STNamedAdrList kEmpty{};
  if (a == nullptr) a = &kEmpty;
  if (b == nullptr) b = &kEmpty;
  out->flags = 0;
  // Room for the case where no name is shared. out must be neither a nor b, since this clears it
  // before they are read.
  if (!room_for(out, int64_t(a->count) + b->count)) return 0;
  for (int32_t i = 0; a->entries != nullptr && i < a->count; ++i) {
    GAdr x;
    // The result can be ignored: x is 0 when nothing is found.
    ST_NamedAdrListFind(b, a->entries[i].name, &x, dnm);
    GAdr d;
    gadr_sub(&d, &a->entries[i].address, &x);
    append(out, a->entries[i].name, d);
  }
  for (int32_t i = 0; b->entries != nullptr && i < b->count; ++i) {
    GAdr y;
    // Names with an entry in a were handled above. Passing dnm here would also skip names that a
    // knows only through a section, and lose them.
    if (ST_NamedAdrListFind(a, b->entries[i].name, &y, nullptr) == 0) continue;
    // With a Text section y, a's textBase 0x100 and b's y at 0x40, the new entry y is 0x100 - 0x40
    // = 0xC0.
    ST_NamedAdrListFind(a, b->entries[i].name, &y, dnm);
    GAdr d;
    gadr_sub(&d, &y, &b->entries[i].address);
    append(out, b->entries[i].name, d);
  }
  gadr_sub(&out->textBase, &a->textBase, &b->textBase);
  gadr_sub(&out->dataInTextBase, &a->dataInTextBase, &b->dataInTextBase);
  gadr_sub(&out->dataBase, &a->dataBase, &b->dataBase);
  gadr_sub(&out->bssBase, &a->bssBase, &b->bssBase);
  return 0;
}

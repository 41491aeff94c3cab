// String access.

#include "base/st_string.h"

#include <cstdint>

#include "gen_mem.h"
#include "base/st_message.h"

// Turns string indexes into text and string addresses into indexes, under one process-wide pair of
// marker and keep bits. Lookups in tables try their own ranges first and hand what is left to
// decode_outside, except the lookup of old strings, which ends in an error text. Initialisation
// probes candidate pairs against sample addresses and installs the first that fits. Decoding uses
// the pair in force at that moment, so an index made under one pair may not decode under another:
// settle the bits before storing strings.
uint64_t memoryResidentStringBits = 0x8000000000000000ULL;
uint64_t memoryResidentStringKeepBits = 0;

namespace {

// These must equal the initialisers of the two globals above, because the reset for tests puts
// them back.
constexpr uint64_t kCompiledBits = 0x8000000000000000ULL;
constexpr uint64_t kCompiledKeepBits = 0;

const char kEmpty[] = "";
const char kBadIss[] = "<BAD_ISS>";
const char kDnmNotLoaded[] = "<DBG_BAD_ISS_DNM_NOT_LOADED>";
const char kBadOldIss[] = "<DBG_BAD_OLD_ISS>";

bool bits_chosen = false;

inline const char* as_pointer(uint64_t address) {
  return reinterpret_cast<const char*>(static_cast<uintptr_t>(address));
}
// The string at a decoded address; a marked iss that decodes to 0 reads "".
inline const char* at(uint64_t address) {
  return address != 0 ? as_pointer(address) : kEmpty;
}

// Below the table's size, the size sign-extended and compared unsigned.
inline bool below(uint64_t iss, int32_t size) { return iss < uint64_t(int64_t(size)); }

// The memory-resident decode of an iss that lies outside every table: a
// marked iss is an address, with no marker bits in force every iss is one
// (0 reads as ""), anything else collides.
const char* decode_outside(uint64_t iss) {
  // With marker bits in force, index 0 is reported as a collision here, while
  // ST_StringFromMemoryIss reads it as the empty text.
  uint64_t m = memoryResidentStringBits, k = memoryResidentStringKeepBits;
  if ((iss & m) != 0) return (iss & k) != 0 ? at(iss) : at(iss ^ m);
  if (m == 0) return iss == 0 ? kEmpty : at(iss);
  ST_ReportMemoryStringCollision(iss);
  return kBadIss;
}

// The encoding of an address, 0 when it collides.
uint64_t encode(uint64_t p, uint64_t m, uint64_t k) {
  // Decoding strips the marker unless a keep bit is set too, so a marker without a keep bit would
  // be lost, and a keep bit alone would come back with the marker added. With bits 1<<63 and keep
  // 1<<62, 0x1000 becomes 0x8000000000001000, 0xC000000000001000 stays as it is and
  // 0x4000000000001000 collides.
  if ((p & m) != 0) return (p & k) != 0 ? p : 0;
  if ((p & k) != 0) return 0;
  return p ^ m;
}

int probe_zero_static;
int probe_init_static = 1;
const char probe_constant[] = "mrst";

}  // namespace

void ST_ReportMemoryStringCollision(uint64_t address) {
  ST_ErrorMessage("memory string collides with memoryResidentStringBits (%p,%p,%p)!",
                  as_pointer(address), as_pointer(memoryResidentStringBits),
                  as_pointer(memoryResidentStringKeepBits));
}

const char* ST_StringFromMemoryIss(uint64_t iss) {
  uint64_t m = memoryResidentStringBits, k = memoryResidentStringKeepBits;
  if ((iss & m) != 0) return (iss & k) != 0 ? at(iss) : at(iss ^ m);
  if (iss == 0) return kEmpty;
  if (m == 0) return at(iss);
  ST_ReportMemoryStringCollision(iss);
  return kBadIss;
}

uint64_t ST_MemoryIssFromString(const char* s) {
  uint64_t p = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(s));
  uint64_t m = memoryResidentStringBits, k = memoryResidentStringKeepBits;
  // NULL has no bits set, so it skips this branch and is tested before anything is read through
  // it. An empty text gives 0 without a report, even at an address that collides.
  if ((p & m) != 0) {
    if (s[0] == '\0') return 0;
    if ((p & k) != 0) return p;
    ST_ReportMemoryStringCollision(p);
    return 0;
  }
  if (s == nullptr || s[0] == '\0') return 0;
  if ((p & k) != 0) {
    ST_ReportMemoryStringCollision(p);
    return 0;
  }
  return p ^ m;
}

const char* ST_StringFromNameMapIss(const STStringTable* strings, uint64_t iss) {
  if (strings != nullptr && strings->bytes != nullptr && below(iss, strings->size))
    return strings->bytes + iss;
  return decode_outside(iss);
}

const char* ST_StringFromDebugObjectIss(const STDbgStringTables* t, uint64_t iss) {
  if (t == nullptr) return decode_outside(iss);
  if (t->own.bytes != nullptr && iss <= uint64_t(int64_t(t->own.size)))
    return t->own.bytes + iss;
  if (t->dnmStringBase != 0) {
    // An index below the base wraps to a huge value and fails the range test. With base 1000 and a
    // count of 50, index 1010 gives offset 10.
    uint64_t r = iss - uint64_t(int64_t(t->dnmStringBase));
    if (below(r, t->numDnmStrings)) {
      if (t->dnm == nullptr || t->dnm->bytes == nullptr) return kDnmNotLoaded;
      if (below(r, t->dnm->size)) return t->dnm->bytes + r;
      // The header claims more shared strings than the name map holds.
      ST_ReportMemoryStringCollision(iss);
      return kBadIss;
    }
  }
  return decode_outside(iss);
}

const char* ST_StringFromOldDebugObjectIss(const STDbgStringTables* old, uint64_t iss) {
  if (old == nullptr) return kBadOldIss;
  // Unlike the current lookup, an index equal to the table's size is not taken here.
  if (old->own.bytes != nullptr && below(iss, old->own.size)) return old->own.bytes + iss;
  if (old->dnmStringBase != 0 && old->dnm != nullptr && old->dnm->bytes != nullptr) {
    uint64_t r = iss - uint64_t(int64_t(old->dnmStringBase));
    if (below(r, old->numDnmStrings) && below(r, old->dnm->size)) return old->dnm->bytes + r;
  }
  return kBadOldIss;
}

int ST_ProbeMemoryResidentStringBits(uint64_t bits, uint64_t keepBits, int install) {
  volatile int local = 0;
  // Heap strings come from the allocation hooks: probe one of theirs (a
  // hook that gives none leaves the stack address in its place).
  void* heap = gen_hook_calloc(1, 1);
  const uint64_t addresses[] = {
      uint64_t(reinterpret_cast<uintptr_t>(&local)),
      uint64_t(reinterpret_cast<uintptr_t>(heap != nullptr ? heap : const_cast<int*>(&local))),
      uint64_t(reinterpret_cast<uintptr_t>(&probe_zero_static)),
      uint64_t(reinterpret_cast<uintptr_t>(&probe_init_static)),
      uint64_t(reinterpret_cast<uintptr_t>(probe_constant)),
  };
  // The tests below use the address only as a number, so the block can be released first.
  gen_hook_free(heap);
  int collided = 0;
  for (uint64_t p : addresses)
    if (encode(p, bits, keepBits) == 0) collided = 1;
  // Both bits change together or not at all, so a failed probe leaves the pair in force untouched.
  if (install && !collided) {
    memoryResidentStringBits = bits;
    memoryResidentStringKeepBits = keepBits;
  }
  return collided;
}

int ST_InitMemoryResidentStringBits() {
  if (bits_chosen) return 0;
  bits_chosen = true;
  const uint64_t candidates[4][2] = {
      {1ULL << 63, 0},
      {memoryResidentStringBits, memoryResidentStringKeepBits},
      {0, 0},
      {1ULL << 63, 1ULL << 62},
  };
  for (const auto& c : candidates)
    if (ST_ProbeMemoryResidentStringBits(c[0], c[1], 1) == 0) return 0;
  return -1;
}

int ST_SetMemoryResidentStringBits(uint64_t bits, uint64_t keepBits) {
  // Marks the choice as made, so that a later initialisation returns at once and does not replace
  // the bits given here.
  ST_InitMemoryResidentStringBits();
  memoryResidentStringBits = bits;
  memoryResidentStringKeepBits = keepBits;
  return 0;
}

void ST_ResetMemoryResidentStringBitsForTesting() {
  bits_chosen = false;
  memoryResidentStringBits = kCompiledBits;
  memoryResidentStringKeepBits = kCompiledKeepBits;
}

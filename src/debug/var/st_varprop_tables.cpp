// Basic-type tables, types by size, the address type of a symtab, the
// register storage classes and the address ranges of link labels, sections
// and procedures: the parts of the location and size operations that need
// no variable.

#include <initializer_list>
#include <utility>

#include "base/st_codes.h"
#include "base/st_client.h"
#include "dbgobj/st_dbg.h"
#include "dbgobj/st_dbgsym.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmrec.h"
#include "var/st_varprop.h"

namespace {

// Run-time form of a stored address through the client of symTab (the
// stored address when there is none).
GAdr run_time(STSymTab* symTab, const GAdr& stored, int sc) {
  // Seeded with the stored address, so a NULL symTab gives the link-time value back unchanged. The
  // client gets separate input and output objects and never writes through the caller's record.
  GAdr out = stored;
  if (symTab != nullptr) STClient_RunTimeAddressFromAddress(symTab, &out, &stored, sc, 1);
  return out;
}

STSymTab* symtab_of_dnm(const STDnm* dnm) { return dnm != nullptr ? dnm->symTab : nullptr; }
// The symtab set directly on the dbg record wins; its dnm is asked only when that one is NULL. A
// NULL result makes the run-time address equal the link-time one.
STSymTab* symtab_of_proc(const STProc* p) {
  if (p == nullptr || p->dbg == nullptr) return nullptr;
  return p->dbg->symTab != nullptr ? p->dbg->symTab : symtab_of_dnm(p->dbg->dnm);
}

}  // namespace

// Works from the target size set and the wider of the data and code pointers, so either kind of
// address fits. With 8-byte pointers and a 4-byte int, an 8-byte long gives 9 and a 4-byte long
// gives 17.
int ST_AddressBtFromSymTab(STSymTab* symTab) {
  const STArchitectureInfo* a = ST_ArchitectureInfoFromSymTab(symTab);
  if (a == nullptr) return ST_BT_UINT;
  const uint8_t* s = a->sizes;
  const int p = s[ST_SIZE_DATA_POINTER] > s[ST_SIZE_CODE_POINTER] ? s[ST_SIZE_DATA_POINTER]
                                                                  : s[ST_SIZE_CODE_POINTER];
  // Int is tried before long, so where both are wide enough the answer is UInt.
  if (s[ST_SIZE_INT] >= p) return ST_BT_UINT;
  if (s[ST_SIZE_LONG] < p) return ST_BT_ULONGLONG;
  return ST_BT_ULONG;
}

int ST_IsRegisterSc(int sc) {
  return sc == ST_SC_REGISTER || sc == ST_SC_REGISTER_BITS ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Address ranges

GAdr* ST_LinkTimeGAdrFromLinkLabel(GAdr* out, const STLinkLabel* label) {
  // A NULL out comes straight back with nothing written; the end-address forms rely on that NULL
  // to know there is nothing to add to.
  if (out == nullptr) return out;
  *out = label != nullptr ? label->address : gadr_invalid();
  return out;
}
GAdr* ST_GAdrFromLinkLabel(GAdr* out, const STLinkLabel* label) {
  if (out == nullptr) return out;
  *out = label != nullptr ? run_time(symtab_of_dnm(label->dnm), label->address, label->sc)
                          : gadr_invalid();
  return out;
}
GAdr* ST_LinkTimeEndGAdrFromLinkLabel(GAdr* out, const STLinkLabel* label) {
  // The label test keeps the invalid GAdr of a NULL label from being moved by a size. Address
  // 0x1000 with size 0x20 ends at 0x1020, one past the last unit.
  if (ST_LinkTimeGAdrFromLinkLabel(out, label) != nullptr && label != nullptr)
    gadr_add_u64_to(out, uint64_t(label->size));
  return out;
}
GAdr* ST_EndGAdrFromLinkLabel(GAdr* out, const STLinkLabel* label) {
  if (ST_GAdrFromLinkLabel(out, label) != nullptr && label != nullptr)
    gadr_add_u64_to(out, uint64_t(label->size));
  return out;
}

GAdr* ST_LinkTimeGAdrFromSection(GAdr* out, const STSection* section) {
  if (out == nullptr) return out;
  *out = section != nullptr ? section->begin : gadr_invalid();
  return out;
}
GAdr* ST_GAdrFromSection(GAdr* out, const STSection* section) {
  if (out == nullptr) return out;
  *out = section != nullptr ? run_time(symtab_of_dnm(section->dnm), section->begin, section->sc)
                            : gadr_invalid();
  return out;
}
GAdr* ST_LinkTimeEndGAdrFromSection(GAdr* out, const STSection* section) {
  if (out == nullptr) return out;
  *out = section != nullptr ? section->end : gadr_invalid();
  return out;
}
GAdr* ST_EndGAdrFromSection(GAdr* out, const STSection* section) {
  // Only the start goes through the client; the length is then added to it. Begin 0x1000 and end
  // 0x1400, with the start relocated to 0x5000, give 0x5400.
  if (ST_GAdrFromSection(out, section) == nullptr || section == nullptr) return out;
  GAdr length;
  gadr_sub(&length, &section->end, &section->begin);
  gadr_add_to(out, &length);
  return out;
}

GAdr* ST_LinkTimeGAdrFromProc(GAdr* out, const STProc* proc) {
  if (out == nullptr) return out;
  *out = proc != nullptr ? proc->begin : gadr_invalid();
  return out;
}
GAdr* ST_GAdrFromProc(GAdr* out, const STProc* proc) {
  // The storage class handed to the client is always the text class, whereas labels and sections
  // pass their own sc.
  if (out == nullptr) return out;
  *out = proc != nullptr ? run_time(symtab_of_proc(proc), proc->begin, ST_SC_TEXT) : gadr_invalid();
  return out;
}
GAdr* ST_LinkTimeEndGAdrFromProc(GAdr* out, const STProc* proc) {
  if (out == nullptr) return out;
  *out = proc != nullptr ? proc->end : gadr_invalid();
  return out;
}
GAdr* ST_EndGAdrFromProc(GAdr* out, const STProc* proc) {
  if (ST_GAdrFromProc(out, proc) == nullptr || proc == nullptr) return out;
  GAdr length;
  gadr_sub(&length, &proc->end, &proc->begin);
  gadr_add_to(out, &length);
  return out;
}

// ---------------------------------------------------------------------------
// Types by size and the basic-type sets

int ST_EnumBtFromSize(int64_t size, int fSigned) {
  // Zero and negative sizes land in the one-byte types, and size 3 is rounded up to the four-byte
  // ones.
  if (size <= 1) return fSigned ? 42 : 33;
  if (size == 2) return fSigned ? 43 : 34;
  if (size <= 4) return fSigned ? 44 : 14;
  return fSigned ? 67 : 36;
}

int ST_IntegerBtFromSize(STSymTab* symTab, int64_t size, int fSigned, int fEnum, int fHex) {
  const STArchitectureInfo* a = ST_ArchitectureInfoFromSymTab(symTab);
  if (a == nullptr) return 0;
  // Tested before fEnum and fHex, so anything above 8 bytes gets a wide hex type whatever the
  // flags say: 9 to 16 give 51, larger sizes 52.
  if (size > 8) return size > 16 ? 52 : 51;
  if (fEnum) return ST_EnumBtFromSize(size, fSigned);
  if (fHex) {
    if (size <= 1) return 47;
    if (size == 2) return 48;
    if (size <= 4) return 49;
    return 50;
  }
  const uint8_t* s = a->sizes;
  // Int comes first, so it wins over any other type of the same size: with int and long both 4
  // bytes, size 4 gives 6 or 7, never a long type.
  if (size == s[ST_SIZE_INT]) return fSigned ? ST_BT_INT : ST_BT_UINT;
  if (size <= s[ST_SIZE_CHAR])
    return fSigned && ST_ArchCharIsUnsigned(a) ? ST_BT_SCHAR : ST_BT_CHAR;
  if (size == s[ST_SIZE_SHORT]) return fSigned ? ST_BT_SHORT : ST_BT_USHORT;
  if (size == s[ST_SIZE_LONG]) return fSigned ? ST_BT_LONG : ST_BT_ULONG;
  if (size == s[ST_SIZE_LONG_LONG]) return fSigned ? ST_BT_LONGLONG : ST_BT_ULONGLONG;
  // Reached by a size that matches no C integer type, such as 3 where the sizes are 1, 2, 4 and 8;
  // fSigned has no effect here.
  return 50;
}

namespace {

// A set of basic types 0..127 as two 64-bit masks.
struct BtSet {
  uint64_t w[2];
  // The bound is tested before indexing, since w has just two words; a negative value converted to
  // uint32_t is huge and answers 0. For 67 the test reads bit 3 of w[1].
  constexpr bool has(uint32_t bt) const { return bt < 128 && ((w[bt / 64] >> (bt % 64)) & 1u); }
};
// Both ends of a range are included. The one being shifted must be 64 bits wide because shifts
// reach 63. The tables are constexpr, so an entry above 127 fails to compile instead of writing
// past w.
constexpr BtSet make_set(std::initializer_list<std::pair<int, int>> ranges) {
  BtSet s{{0, 0}};
  for (const auto& r : ranges)
    for (int b = r.first; b <= r.second; ++b) s.w[b / 64] |= uint64_t(1) << (b % 64);
  return s;
}

constexpr BtSet kIntegerBts = make_set({{2, 9}, {14, 14}, {16, 17}, {21, 22}, {25, 28}, {31, 31},
                                        {33, 34}, {36, 37}, {39, 39}, {42, 44}, {47, 52},
                                        {57, 58}, {67, 71}});
// Each member is also in the integer set. Plain char (2) and the types 68 to 71 are absent, so
// their signedness has to be settled elsewhere.
constexpr BtSet kUnsignedBts = make_set({{3, 3}, {5, 5}, {7, 7}, {9, 9}, {17, 17}, {21, 21},
                                         {25, 27}, {33, 34}, {36, 37}, {39, 39}, {47, 52},
                                         {57, 58}, {67, 67}});
// Adds addresses (1), floating types, 35 and 41 to the integers, but leaves out 39, 51 and 52:
// being an integer type does not imply being arithmetic.
constexpr BtSet kArithmeticBts = make_set({{1, 11}, {14, 14}, {16, 17}, {21, 22}, {25, 28},
                                           {30, 31}, {33, 37}, {41, 44}, {47, 50}, {57, 58},
                                           {67, 71}});

}  // namespace

int ST_IsIntegerBt(uint32_t bt) { return kIntegerBts.has(bt) ? 1 : 0; }
int ST_IsUnsignedBt(uint32_t bt) { return kUnsignedBts.has(bt) ? 1 : 0; }
int ST_IsArithmeticBt(uint32_t bt) { return kArithmeticBts.has(bt) ? 1 : 0; }


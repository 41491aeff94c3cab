// Basic-type tables, types by size, address ranges and the bit, byte and
// hexadecimal operations that need no variable.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "dbgobj/st_dbg.h"
#include "dbgobj/st_dbgsym.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmrec.h"
#include "var/varvalue_fixture.h"

using sttest::Messages;
using sttest::WithoutPrefix;

namespace {

// Checks the library's answers about basic-type numbers, address ranges and raw bits against fixed
// values, with one randomised round trip for bit fields. The tests for types by size and for
// address types edit the fixture's arch_ and pass it on with UseArch() before asking again,
// because the answers depend on the sizes in that record. The range test puts a client callback on
// symTab_ so that run-time and link-time addresses differ. The byte, bit and hexadecimal tests
// pass no symbol table at all.
class StVarTables : public sttest::VarFixture {};

TEST_F(StVarTables, BasicTypeSetsKeepTheirHistoricalMembers) {
  // The unsigned set holds SEnum8 and lacks Enum, as the library always had.
  EXPECT_EQ(ST_IsUnsignedBt(67), 1);
  EXPECT_EQ(ST_IsUnsignedBt(14), 0);
  // Being an integer does not make a type arithmetic: 51 classifies as a 16-byte integer in the
  // value tests, yet is left out here, while the fixed-point type 41 is in.
  EXPECT_EQ(ST_IsArithmeticBt(51), 0);
  EXPECT_EQ(ST_IsArithmeticBt(41), 1);
  EXPECT_EQ(ST_IsIntegerBt(71), 1);
  EXPECT_EQ(ST_IsIntegerBt(10), 0);
  EXPECT_EQ(ST_IsIntegerBt(200), 0);
  // Every unsigned type is an integer type.
  for (uint32_t bt = 0; bt < 128; ++bt) {
    if (ST_IsUnsignedBt(bt)) {
      EXPECT_EQ(ST_IsIntegerBt(bt), 1) << bt;
    }
  }
}


TEST_F(StVarTables, TypesBySize) {
  struct Case {
    int64_t size;
    int fSigned, fEnum, fHex;
    int want;
  };
  const Case cases[] = {
      {1, 0, 0, 0, 2},  {4, 1, 0, 0, 6},  {4, 0, 0, 0, 7},   {2, 1, 0, 0, 4},   {8, 0, 0, 0, 9},
      {12, 0, 1, 1, 51}, {17, 0, 0, 0, 52}, {6, 0, 0, 0, 50}, {2, 1, 1, 1, 43}, {3, 0, 0, 1, 49},
      {1, 0, 0, 1, 47}, {8, 1, 1, 0, 67},
  };
  // A size without an exact type rounds up: 12 bytes give 51, which is 16 bytes wide, and 17 give
  // 52, which is 32.
  for (const Case& c : cases)
    EXPECT_EQ(ST_IntegerBtFromSize(symTab_, c.size, c.fSigned, c.fEnum, c.fHex), c.want) << c.size;
  EXPECT_EQ(ST_IntegerBtFromSize(nullptr, 4, 1, 0, 0), 0);
  // Long long only where long differs.
  SetSize(ST_SIZE_LONG, 4);
  UseArch();
  EXPECT_EQ(ST_IntegerBtFromSize(symTab_, 8, 1, 0, 0), 16);
  // Plain char that is unsigned: a signed byte is SChar.
  arch_.tailBytes[0] = 1;
  UseArch();
  EXPECT_EQ(ST_IntegerBtFromSize(symTab_, 1, 1, 0, 0), 31);
  // Enum sizes are fitted as well: 3 signed bytes become the 4-byte type 44, and 9 bytes fall back
  // to the 8-byte type 36.
  EXPECT_EQ(ST_EnumBtFromSize(0, 0), 33);
  EXPECT_EQ(ST_EnumBtFromSize(3, 1), 44);
  EXPECT_EQ(ST_EnumBtFromSize(9, 0), 36);
}


TEST_F(StVarTables, AddressBasicTypeOfASymTab) {
  EXPECT_EQ(ST_AddressBtFromSymTab(symTab_), 9);
  SetSize(ST_SIZE_LONG, 4);
  UseArch();
  // Pointers are still 8 bytes here but long is now 4, so the answer moves from 9 to the unsigned
  // long long type 17.
  EXPECT_EQ(ST_AddressBtFromSymTab(symTab_), 17);
  SetSize(ST_SIZE_DATA_POINTER, 4);
  SetSize(ST_SIZE_CODE_POINTER, 4);
  UseArch();
  EXPECT_EQ(ST_AddressBtFromSymTab(symTab_), 7);
  EXPECT_EQ(ST_AddressBtFromSymTab(nullptr), 7);
}


// Client callback that moves an address up by 0x1000 and reports success, so a relocated result is
// easy to tell from a stored one.
struct Relocator {
  static int relocate(void*, STSymTab*, GAdr* out, const GAdr* in, int, int) {
    *out = gadr_make(gadr_to_u64(in) + 0x1000);
    return 0;
  }
};

TEST_F(StVarTables, RunTimeRangesKeepTheirLength) {
  STClient table;
  STClient_InitDefault(&table);
  table.RunTimeAddressFromAddress = &Relocator::relocate;
  ST_SetClient(symTab_, &table, nullptr);

  STDbg dbg{};
  dbg.symTab = symTab_;
  STProc proc{};
  proc.begin = gadr_make(0x400000);
  proc.end = gadr_make(0x400040);
  proc.dbg = &dbg;
  GAdr b, e, lb, le;
  ST_GAdrFromProc(&b, &proc);
  ST_EndGAdrFromProc(&e, &proc);
  ST_LinkTimeGAdrFromProc(&lb, &proc);
  ST_LinkTimeEndGAdrFromProc(&le, &proc);
  EXPECT_EQ(gadr_to_u64(&b), 0x401000u);
  // Both ends move by the same amount, so the length stays 0x40 in either view.
  EXPECT_EQ(gadr_diff(&e, &b), gadr_diff(&le, &lb));
  EXPECT_EQ(gadr_to_u64(&lb), 0x400000u);

  // Zeroed storage leaves the fields not set here null. The label and the section reach the client
  // only through this record's symTab, as the proc does through dbg.
  STDnm* dnm = static_cast<STDnm*>(calloc(1, sizeof(STDnm)));
  dnm->symTab = symTab_;
  STLinkLabel label{};
  label.address = gadr_make(0x500000);
  label.size = 0x20;
  label.dnm = dnm;
  ST_GAdrFromLinkLabel(&b, &label);
  ST_EndGAdrFromLinkLabel(&e, &label);
  ST_LinkTimeEndGAdrFromLinkLabel(&le, &label);
  EXPECT_EQ(gadr_to_u64(&b), 0x501000u);
  EXPECT_EQ(gadr_to_u64(&e), 0x501020u);
  EXPECT_EQ(gadr_to_u64(&le), 0x500020u);

  STSection section{};
  section.begin = gadr_make(0x600000);
  section.end = gadr_make(0x600100);
  section.dnm = dnm;
  ST_GAdrFromSection(&b, &section);
  ST_EndGAdrFromSection(&e, &section);
  ST_LinkTimeEndGAdrFromSection(&le, &section);
  EXPECT_EQ(gadr_to_u64(&b), 0x601000u);
  EXPECT_EQ(gadr_to_u64(&e), 0x601100u);
  EXPECT_EQ(gadr_to_u64(&le), 0x600100u);
  // Unattached records keep their stored addresses; NULL gives invalid.
  dnm->symTab = nullptr;
  ST_GAdrFromSection(&b, &section);
  EXPECT_EQ(gadr_to_u64(&b), 0x600000u);
  ST_GAdrFromLinkLabel(&b, nullptr);
  ST_EndGAdrFromProc(&e, nullptr);
  EXPECT_TRUE(gadr_is_invalid(&b));
  EXPECT_TRUE(gadr_is_invalid(&e));
  free(dnm);
}


TEST_F(StVarTables, BytesToInteger) {
  const uint8_t bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  uint64_t v = 5;
  EXPECT_EQ(ST_UInt64FromBytes(&v, bytes, 3), 0);
  EXPECT_EQ(v, 0x030201u);
  // No bytes is a failure, and the output is still cleared rather than left at its former value.
  EXPECT_EQ(ST_UInt64FromBytes(&v, bytes, 0), 1);
  EXPECT_EQ(v, 0u);
  Messages m;
  // Too many bytes is no failure: the first eight are kept, bytes 9 and 10 are dropped, and a
  // message tells of the loss.
  EXPECT_EQ(ST_UInt64FromBytes(&v, bytes, 10), 0);
  EXPECT_EQ(v, 0x0807060504030201u);
  EXPECT_EQ(WithoutPrefix(m), "Value truncated when casting 10-byte integer to 8-byte integer.\n");
}


TEST_F(StVarTables, ExtractBits) {
  // Bits 4 to 11 of 0xABCD are 0xBC. Counted from the top of 2 bytes, offset 4 gives the low bit
  // 16 - 4 - 8 = 4, so both directions meet in the same field.
  EXPECT_EQ(ST_ExtractBits(0xABCD, 4, 8, 2, 0), 0xBCu);
  EXPECT_EQ(ST_ExtractBits(0xABCD, 4, 8, 2, 1), 0xBCu);
  EXPECT_EQ(ST_ExtractBits(0x8000000000000001ull, 0, 64, 8, 0), 0x8000000000000001ull);
  EXPECT_EQ(ST_ExtractBits(0x8000000000000001ull, 0, 64, 8, 1), 0x8000000000000001ull);
  // A field reaching below the value from the top, or of no width, is
  // empty: nothing is shifted by a negative count.
  EXPECT_EQ(ST_ExtractBits(~0ull, 10, 8, 2, 1), 0u);
  EXPECT_EQ(ST_ExtractBits(~0ull, 0, 0, 8, 0), 0u);
  EXPECT_EQ(ST_InsertBits(0x1234, 0xFF, 10, 8, 2, 1), 0x1234u);
  EXPECT_EQ(ST_ExtractBits(~0ull, 0, 1000, 8, 0), ~0ull);
  // Only bits 60 to 63 exist, so four of the eight bits are stored and the rest are dropped.
  EXPECT_EQ(ST_InsertBits(0, ~0ull, 60, 8, 8, 0), 0xF000000000000000ull);
}


TEST_F(StVarTables, InsertThenExtractRoundTrips) {
  std::mt19937_64 rng(115);
  for (int n = 0; n < 5000; ++n) {
    const uint64_t word = rng();
    const uint64_t bits = rng();
    const int byteSize = 1 + int(rng() % 8);
    const int width = 1 + int(rng() % (byteSize * 8));
    // Keeps offset + width within the value, since a clipped field would not give back all its
    // bits.
    const int offset = int(rng() % (byteSize * 8 - width + 1));
    const int fromTop = int(rng() % 2);
    // Shifting a 64-bit one by 64 is undefined in C++, hence the separate case for full width.
    const uint64_t mask = width == 64 ? ~0ull : (1ull << width) - 1;
    const uint64_t w2 = ST_InsertBits(word, bits, offset, width, byteSize, fromTop);
    ASSERT_EQ(ST_ExtractBits(w2, offset, width, byteSize, fromTop), bits & mask);
    // Finds the field's low bit independently of the library; the next check uses it to prove that
    // no bit outside the field changed.
    const int lo = fromTop ? byteSize * 8 - offset - width : offset;
    ASSERT_EQ(w2 & ~(mask << lo), word & ~(mask << lo));
  }
}


TEST_F(StVarTables, WordsFromHexString) {
  uint32_t w[3] = {9, 9, 9};
  EXPECT_EQ(ST_WordsFromHexString("0x1234567890", w, 2), 2);
  EXPECT_EQ(w[0], 0x34567890u);
  EXPECT_EQ(w[1], 0x12u);
  // Ten digits need two words, so a buffer of one gives -2, distinct from the -1 for a bad digit.
  EXPECT_EQ(ST_WordsFromHexString("0x1234567890", w, 1), -2);
  EXPECT_EQ(ST_WordsFromHexString("0x12G4", w, 2), -1);
  EXPECT_EQ(ST_WordsFromHexString("000", w, 2), 0);
  EXPECT_EQ(w[0], 0u);
  EXPECT_EQ(ST_WordsFromHexString("0XfFfFfFfF00000001", w, 3), 2);
  EXPECT_EQ(w[0], 1u);
  EXPECT_EQ(w[1], 0xFFFFFFFFu);
  // Words above the value are cleared too: this one held 9 from the start.
  EXPECT_EQ(w[2], 0u);
  EXPECT_EQ(ST_WordsFromHexString(nullptr, w, 3), 0);
  EXPECT_EQ(ST_WordsFromHexString("1", nullptr, 3), 0);
}


}  // namespace

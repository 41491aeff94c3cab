// Values from variables: classification, readers against C++ reference
// conversions, bit fields, writers, re-typing and hexadecimal text.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "gen_switch.h"
#include "var/varvalue_fixture.h"

using sttest::Messages;
using sttest::WithoutPrefix;

namespace {

// Checks how a variable's basic type, qualifiers and architecture record decide the class, size
// and sign of its value, and how that value is then read, written, re-typed or byte-swapped. A
// test builds its variable with Var() or ValueVar() and, where sizes matter, first edits arch_ and
// calls UseArch(). Raw bytes are often copied straight into the value buffer, so that a reader is
// checked without relying on a writer. Expected results come from tables, from C++ conversions of
// the same bits, or from the plain bit functions. The last test drops expected values and feeds
// random shapes to the same functions to exercise their memory bounds.
class StVarValue : public sttest::VarFixture {
 protected:
  // The result points back into v, both at the variable and at its value buffer, so v must outlive
  // it. That is why v is taken by reference and not by value.
  STVarValueInfo Info(STVar& v, int fIgnore = 0, int fTarget = 0) {
    STVarValueInfo info;
    ST_VarValueInfoFromVar(&info, &v, fIgnore, fTarget);
    return info;
  }
};

// ---------------------------------------------------------------------------
// Classification

TEST_F(StVarValue, ClassificationTable) {
  struct Case {
    int bt;
    uint32_t vvc, format;
    uint64_t size;
    int fSigned;
  };
  // The format follows size and sign rather than class: 8 and 9 are the signed and unsigned 4-byte
  // forms, 14 and 15 the 8-byte ones, and the 4-byte Boolean 27 shares format 9 with the unsigned
  // integer 7.
  const Case cases[] = {
      {6, ST_VVC_INTEGER, 8, 4, 1},     {7, ST_VVC_INTEGER, 9, 4, 0},
      {2, ST_VVC_CHARACTER, 2, 1, 1},   {31, ST_VVC_CHARACTER, 2, 1, 1},
      {3, ST_VVC_CHARACTER, 3, 1, 0},   {16, ST_VVC_INTEGER, 14, 8, 1},
      {9, ST_VVC_INTEGER, 15, 8, 0},    {28, ST_VVC_INTEGER, 2, 1, 1},
      {52, ST_VVC_INTEGER, 18, 32, 0},  {51, ST_VVC_INTEGER, 17, 16, 0},
      {27, ST_VVC_BOOLEAN, 9, 4, 0},    {43, ST_VVC_INTEGER, 4, 2, 1},
      {10, ST_VVC_REAL, 19, 4, 0},      {11, ST_VVC_REAL, 20, 8, 0},
      {30, ST_VVC_REAL, 22, 16, 0},     {63, ST_VVC_REAL, 21, 12, 0},
      {20, ST_VVC_COMPLEX_REAL, 23, 8, 0}, {38, ST_VVC_COMPLEX_REAL, 26, 32, 0},
      {23, ST_VVC_VOID, 1, 0, 0},       {1, ST_VVC_ADDRESS, 15, 8, 0},
      {39, ST_VVC_BOOLEAN, 3, ~0ull, 0},
  };
  for (const Case& c : cases) {
    STVar v = Var(c.bt);
    const STVarValueInfo info = Info(v);
    EXPECT_EQ(info.vvc, c.vvc) << c.bt;
    EXPECT_EQ(info.format, c.format) << c.bt;
    EXPECT_EQ(info.size, c.size) << c.bt;
    EXPECT_EQ(info.fSigned, c.fSigned) << c.bt;
    EXPECT_EQ(info.var, &v);
    // Void has format 1 and no bytes to point at, so its data is null; the other rows have higher
    // formats and point at the variable's own buffer.
    EXPECT_EQ(info.data, c.format > 1 ? static_cast<void*>(v.value) : nullptr) << c.bt;
  }
}

TEST_F(StVarValue, ClassificationByArchitectureAndType) {
  // A pointer is an address unless qualifiers are ignored.
  STVar p = Var(6, {ST_TQ_POINTER});
  EXPECT_EQ(Info(p).vvc, ST_VVC_ADDRESS);
  // With the qualifiers ignored, only the base type int is left to classify.
  EXPECT_EQ(Info(p, 1).vvc, ST_VVC_INTEGER);
  // Plain char that is unsigned; SChar stays signed.
  arch_.tailBytes[0] = 1;
  UseArch();
  STVar c = Var(2);
  STVar sc = Var(31);
  EXPECT_EQ(Info(c).format, 3u);
  EXPECT_EQ(Info(sc).fSigned, 1);
  // A Range over Long is 4 signed bytes whatever long is.
  STVar r = Var(19);
  // The fixture's long is 8 bytes, so a size of 4 can't have come from the architecture record.
  r.typeExtra.range.base = 8;
  EXPECT_EQ(Info(r).size, 4u);
  EXPECT_EQ(Info(r).fSigned, 1);
  STVar sr = Var(35);
  sr.typeExtra.range.base = 17;
  EXPECT_EQ(Info(sr).vvc, ST_VVC_FRACTIONAL_INTEGER);
  EXPECT_EQ(Info(sr).size, 8u);
  // Sets by member count, limited to 128 members.
  for (auto [high, size] : {std::pair<int64_t, uint64_t>{31, 4}, {32, 8}, {1000, 16}}) {
    // Bounds are inclusive: 0 to 31 is 32 members in 4 bytes, 0 to 32 is 33 members and needs 8,
    // and 0 to 1000 is cut to 128 members, or 16 bytes.
    STVar s = Var(18);
    s.typeExtra.range.low = 0;
    s.typeExtra.range.high = high;
    EXPECT_EQ(Info(s).size, size) << high;
    EXPECT_EQ(Info(s).format, 0u);
    // Format 0 alone does not mean that there is no data: a set has no format but still points at
    // its bytes, unlike the refused integer at the end of this test.
    EXPECT_NE(Info(s).data, nullptr);
  }
  // Fixed point: sign byte 1, then 7 + 8 + 0 bits.
  STVar f = Var(41);
  const uint8_t bytes[4] = {1, 7, 8, 0};
  std::memcpy(f.typeExtra.fixed.word1, bytes, 4);
  // With the sign bit these make 16 bits, so the value takes 2 bytes and the same signed format 4
  // as type 43 in the table.
  EXPECT_EQ(Info(f).size, 2u);
  EXPECT_EQ(Info(f).fSigned, 1);
  EXPECT_EQ(Info(f).format, 4u);
  // wchar_t by its size.
  STVar w = Var(71);
  // These widths sit in the symbol table itself and not in arch_, so no UseArch() is needed
  // between the two halves.
  symTab_->wcharBits = 16;
  symTab_->wcharSigned = 0;
  EXPECT_EQ(Info(w).size, 2u);
  EXPECT_EQ(Info(w).fSigned, 0);
  symTab_->wcharBits = 32;
  symTab_->wcharSigned = 1;
  EXPECT_EQ(Info(w).size, 4u);
  EXPECT_EQ(Info(w).fSigned, 1);
  // Vectors: char size times the length.
  STVar vec = Var(45);
  vec.typeExtra.vector.first = 8;
  EXPECT_EQ(Info(vec).format, 27u);
  vec.typeExtra.vector.first = 16;
  EXPECT_EQ(Info(vec).format, 28u);
  // A refused integer size has no format and no data.
  SetSize(ST_SIZE_INT, 7);
  UseArch();
  STVar i = Var(6);
  Messages m;
  const STVarValueInfo refused = Info(i);
  EXPECT_EQ(refused.format, 0u);
  EXPECT_EQ(refused.data, nullptr);
  EXPECT_EQ(WithoutPrefix(m), "[ST_VarValueInfoFromVar]: unexpected integer type size\n");
}

TEST_F(StVarValue, UnexpectedBasicTypesAreSpecial) {
  // These types are reported twice with the same text, first at level 3 and then at level 4. The
  // second group below gives just the level 4 message.
  for (int bt : {0, 40, 46, 53, 56, 64, 65, 66, 72, 127}) {
    STVar v = Var(bt);
    Messages m;
    EXPECT_EQ(Info(v).vvc, ST_VVC_SPECIAL) << bt;
    char text[100];
    snprintf(text, sizeof text, "[ST_VarValueInfoFromVar]: unexpected basic type (0x%x)\n", bt);
    EXPECT_EQ(WithoutPrefix(m), std::string(text) + text) << bt;
    EXPECT_EQ(m.all()[0].level, 3u);
    EXPECT_EQ(m.all()[1].level, 4u);
  }
  for (int bt : {32, 54, 55, 59, 62}) {
    STVar v = Var(bt);
    // A new collector on each pass keeps the count per type; one shared by the loop would add up
    // the messages of earlier types.
    Messages m;
    EXPECT_EQ(Info(v).vvc, ST_VVC_SPECIAL) << bt;
    EXPECT_EQ(m.size(), 1u);
    EXPECT_EQ(m.all()[0].level, 4u);
  }
  // A struct without a type symbol.
  STVar s = Var(12);
  Messages m;
  EXPECT_EQ(Info(s).vvc, ST_VVC_AGGREGATE);
  EXPECT_EQ(Info(s).data, nullptr);
  EXPECT_NE(WithoutPrefix(m).find("no type sym for struct/union!"), std::string::npos);
  EXPECT_STREQ(ST_SbFVvc(6), "Fractional-Integer");
  EXPECT_STREQ(ST_SbFVvc(13), "<<unknown vvc>>");
}

TEST_F(StVarValue, PointerSizes) {
  STVar p = Var(6, {ST_TQ_POINTER});
  EXPECT_EQ(ST_PointerSizeFromVar(&p, 0), 8);
  EXPECT_EQ(ST_PointerSizeFromVar(&p, 1), 8);
  // Narrow code pointers: register pointers are the register pointer size,
  // or 4 with the var's flag.
  SetSize(ST_SIZE_CODE_POINTER, 4);
  arch_.unitSize[3] = 6;
  UseArch();
  // The register sizes apply under this storage class: 6 comes from unitSize[3], and the flag then
  // lowers it to 4. Once sc goes back to 2 the flag, though still set, no longer counts and the
  // data pointer size 8 returns.
  p.asym.sc = 4;
  EXPECT_EQ(ST_PointerSizeFromVar(&p, 0), 6);
  EXPECT_EQ(Info(p).size, 6u);
  p.varFlags |= ST_VAR_FLAG_REG_POINTER_4;
  EXPECT_EQ(ST_PointerSizeFromVar(&p, 0), 4);
  p.asym.sc = 2;
  EXPECT_EQ(ST_PointerSizeFromVar(&p, 0), 8);
  // The qualifier after the pointer decides which size is used: pointing at a function selects the
  // code pointer size, now 4, where the plain pointer above keeps 8.
  STVar code = Var(6, {ST_TQ_POINTER, ST_TQ_FUNCTION});
  EXPECT_EQ(ST_PointerSizeFromVar(&code, 1), 4);
  EXPECT_EQ(ST_PointerSizeFromVar(nullptr, 0), 0);
}

// ---------------------------------------------------------------------------
// Readers

TEST_F(StVarValue, NarrowIntegersWidenAsDocumented) {
  // An architecture whose int is 3 bytes and long 5.
  SetSize(ST_SIZE_INT, 3);
  SetSize(ST_SIZE_LONG, 5);
  UseArch();
  // All 24 bits are set, which is -1 in a 3-byte int. The fourth stored byte is zero, so a reader
  // that took 4 bytes would see 16777215 instead.
  STVar v = ValueVar(6, 0xFFFFFF, 4);
  int32_t i32;
  uint32_t u32;
  int64_t i64;
  uint64_t u64;
  EXPECT_EQ(ST_Int32ValueFromVar(&i32, &v), 0);
  EXPECT_EQ(i32, -1);
  ST_UInt32ValueFromVar(&u32, &v);
  EXPECT_EQ(u32, 0xFFFFFFFFu);
  ST_Int64ValueFromVar(&i64, &v);
  EXPECT_EQ(i64, -1);
  ST_UInt64ValueFromVar(&u64, &v);
  // A signed value of up to 4 bytes is widened to 32 bits and then zero-filled, so -1 does not
  // become all ones in the unsigned 64-bit reader.
  EXPECT_EQ(u64, 0x00000000FFFFFFFFull);
  // Bit 23, the sign bit of a 3-byte value, is clear here, so nothing is filled in above it.
  v = ValueVar(6, 0x7FFFFF, 4);
  ST_Int64ValueFromVar(&i64, &v);
  EXPECT_EQ(i64, 0x7FFFFF);
  ST_UInt32ValueFromVar(&u32, &v);
  EXPECT_EQ(u32, 0x7FFFFFu);
  // Unsigned 3 bytes ignore the top byte.
  STVar u = ValueVar(7, 0xAAFFFFFF, 4);
  ST_UInt64ValueFromVar(&u64, &u);
  EXPECT_EQ(u64, 0xFFFFFFu);

  STVar b = ValueVar(28, 0x80, 1);
  ST_UInt32ValueFromVar(&u32, &b);
  EXPECT_EQ(u32, 0xFFFFFF80u);
  ST_UInt64ValueFromVar(&u64, &b);
  EXPECT_EQ(u64, 0x00000000FFFFFF80ull);
  ST_Int64ValueFromVar(&i64, &b);
  EXPECT_EQ(i64, -128);

  STVar five = ValueVar(8, 0xFFFFFFFFFFull, 8);
  ST_UInt64ValueFromVar(&u64, &five);
  // Above 4 bytes the sign does fill all 64 bits, unlike the 3-byte case.
  EXPECT_EQ(u64, ~0ull);
  ST_Int64ValueFromVar(&i64, &five);
  EXPECT_EQ(i64, -1);
  STVar ufive = ValueVar(9, 0xFFFFFFFFFFull, 8);
  ST_UInt64ValueFromVar(&u64, &ufive);
  EXPECT_EQ(u64, 0xFFFFFFFFFFull);
}

// Every integer type of sizes 1, 2, 4 and 8, written and read back through
// every reader, compared with the C++ conversions of the same bits.
template <typename T>
void CheckIntegerType(STVar* v, std::mt19937_64& rng) {
  // Each pass writes through the signed 64-bit writer, checks the stored bytes, reads them back
  // through all four integer readers, then writes again through the unsigned writer. T must match
  // the size and sign of the variable's basic type, since its C++ conversions are the reference.
  for (int n = 0; n < 200; ++n) {
    const T x = static_cast<T>(rng());
    ASSERT_EQ(ST_SetVarFromInt64Value(v, static_cast<int64_t>(x)), 0);
    EXPECT_EQ(std::memcmp(v->value, &x, sizeof x), 0);
    // A writer clears the whole buffer beyond the value, so no bytes of an earlier, wider value
    // can survive a narrower store.
    for (size_t i = sizeof x; i < ST_VALUE_BUFFER_SIZE; ++i) ASSERT_EQ(v->value[i], 0);
    int64_t i64;
    uint64_t u64;
    int32_t i32;
    uint32_t u32;
    ASSERT_EQ(ST_Int64ValueFromVar(&i64, v), 0);
    ASSERT_EQ(ST_UInt64ValueFromVar(&u64, v), 0);
    ASSERT_EQ(ST_Int32ValueFromVar(&i32, v), 0);
    ASSERT_EQ(ST_UInt32ValueFromVar(&u32, v), 0);
    if constexpr (sizeof(T) == 8) {
      EXPECT_EQ(i64, static_cast<int64_t>(x));
      EXPECT_EQ(u64, static_cast<uint64_t>(x));
    } else {
      // For a T of int8_t and x = -1, the signed reader gives -1 while the unsigned one gives
      // 0x00000000FFFFFFFF.
      EXPECT_EQ(i64, static_cast<int64_t>(x));
      // Widened to 32 bits only, as the unsigned 64-bit form documents.
      EXPECT_EQ(u64, static_cast<uint64_t>(static_cast<uint32_t>(static_cast<int32_t>(x))));
    }
    EXPECT_EQ(i32, static_cast<int32_t>(x));
    EXPECT_EQ(u32, static_cast<uint32_t>(x));
    ASSERT_EQ(ST_SetVarFromUInt64Value(v, static_cast<uint64_t>(x)), 0);
    ASSERT_EQ(ST_Int64ValueFromVar(&i64, v), 0);
    EXPECT_EQ(i64, static_cast<int64_t>(x));
  }
}

TEST_F(StVarValue, IntegersRoundTripAgainstReferenceConversions) {
  std::mt19937_64 rng(30);
  struct {
    int bt;
    // One instantiation per C++ type fits this signature, so the table can pair a basic type with
    // its reference at run time.
    void (*check)(STVar*, std::mt19937_64&);
  } const types[] = {
      {28, CheckIntegerType<int8_t>},   {57, CheckIntegerType<uint8_t>},
      {4, CheckIntegerType<int16_t>},   {5, CheckIntegerType<uint16_t>},
      {6, CheckIntegerType<int32_t>},   {7, CheckIntegerType<uint32_t>},
      {16, CheckIntegerType<int64_t>},  {17, CheckIntegerType<uint64_t>},
      {44, CheckIntegerType<int32_t>},  {36, CheckIntegerType<uint64_t>},
  };
  for (const auto& t : types) {
    // The checks share the same source lines for each type, so a failure needs the number to be
    // traced to its row.
    SCOPED_TRACE(t.bt);
    STVar v = Var(t.bt);
    t.check(&v, rng);
  }
}

TEST_F(StVarValue, ReadersRefuseOtherClasses) {
  STVar d = Var(11);
  const double x = 2.5;
  std::memcpy(d.value, &x, 8);
  // Preset to a non-zero value, so that the zero found afterwards must have been stored by the
  // failing reader.
  uint32_t u32 = 7;
  int64_t i64 = 7;
  Messages m;
  EXPECT_EQ(ST_UInt32ValueFromVar(&u32, &d), 1);
  EXPECT_EQ(u32, 0u);
  EXPECT_EQ(ST_Int64ValueFromVar(&i64, &d), 1);
  STVar s = Var(12);
  uint64_t u64 = 7;
  EXPECT_EQ(ST_UInt64ValueFromVar(&u64, &s), 1);
  EXPECT_EQ(u64, 0u);
  double r = 1;
  STVar i = Var(6);
  // The refusal works both ways: a real reader does not convert an integer either, and it leaves
  // 0.0.
  EXPECT_EQ(ST_Real64ValueFromVar(&r, &i), 1);
  EXPECT_EQ(r, 0.0);
  const std::string t = WithoutPrefix(m);
  const auto has = [&](const char* line) { return t.find(line) != std::string::npos; };
  EXPECT_TRUE(has("[ST_UInt32ValueFromVar]: can't convert to integral from Real\n"));
  EXPECT_TRUE(has("[ST_Int64ValueFromVar]: can't convert to integral from Real\n"));
  EXPECT_TRUE(has("[ST_UInt64ValueFromVar]: can't convert to integral from Aggregate\n"));
  EXPECT_TRUE(has("[ST_Real64ValueFromVar]: can't convert to real from Integer\n"));
  // A NULL var fails quietly.
  m.clear();
  int32_t i32 = 7;
  EXPECT_EQ(ST_Int32ValueFromVar(&i32, nullptr), 1);
  EXPECT_EQ(i32, 0);
  EXPECT_EQ(m.size(), 0u);
}

TEST_F(StVarValue, RealsConvertWithDefinedResults) {
  // Stores the value at the width of its type, a float for 10 and a double for the others, because
  // the readers take the bytes as they lie.
  auto real = [&](int bt, double v) {
    STVar x = Var(bt);
    if (bt == 10) {
      const float f = float(v);
      std::memcpy(x.value, &f, 4);
    } else {
      std::memcpy(x.value, &v, 8);
    }
    return x;
  };
  STVar big = real(11, 1.8e19);
  uint64_t u64;
  // 1.8e19 is above the signed 64-bit limit but below 2^64, so the converting reader must use the
  // unsigned range.
  EXPECT_EQ(ST_UInt64ValueFromVarConvertingReal(&u64, &big), 0);
  EXPECT_EQ(u64, 18000000000000000000ull);
  // The plain reader hands over a real's bit pattern without converting it. The 32-bit and signed
  // readers refuse a real instead of doing this.
  EXPECT_EQ(ST_UInt64ValueFromVar(&u64, &big), 0);
  const double bits = 1.8e19;
  uint64_t raw;
  std::memcpy(&raw, &bits, 8);
  EXPECT_EQ(u64, raw);

  struct Case {
    double v;
    int32_t i32;
    uint64_t u64;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Fractions are cut toward zero before the range is checked, so -2147483648.9 still fits 32 bits
  // and -2147483649.0 does not. Each reader has one result for what it can't hold: INT32_MIN, or
  // 0x8000000000000000 for NaN, infinities, values below -2^63 and values from 2^64 up. Thus
  // 1.2e19 converts and 1.9e19 does not.
  const Case cases[] = {
      {-2.9, -2, uint64_t(int64_t(-2))},
      {2147483647.9, 2147483647, 2147483647u},
      {2147483648.0, INT32_MIN, 2147483648u},
      {-2147483648.9, INT32_MIN, uint64_t(int64_t(-2147483648LL))},
      {-2147483649.0, INT32_MIN, uint64_t(int64_t(-2147483649LL))},
      {9223372036854775808.0, INT32_MIN, 0x8000000000000000ull},
      {1.2e19, INT32_MIN, 12000000000000000000ull}, {1.9e19, INT32_MIN, 0x8000000000000000ull},
      {1e20, INT32_MIN, 0x8000000000000000ull},
      {-1e19, INT32_MIN, 0x8000000000000000ull},
      {nan, INT32_MIN, 0x8000000000000000ull},
      {INFINITY, INT32_MIN, 0x8000000000000000ull},
  };
  for (const Case& c : cases) {
    STVar x = real(11, c.v);
    int32_t i32;
    // An out-of-range or NaN value still counts as success, so a caller can't learn of it from the
    // return value.
    EXPECT_EQ(ST_Int32ValueFromVar(&i32, &x), 0);
    EXPECT_EQ(i32, c.i32) << c.v;
    EXPECT_EQ(ST_UInt64ValueFromVarConvertingReal(&u64, &x), 0);
    EXPECT_EQ(u64, c.u64) << c.v;
  }
  // A single widens; its raw read is its 32 bits.
  STVar f = real(10, 1.5);
  double d;
  EXPECT_EQ(ST_Real64ValueFromVar(&d, &f), 0);
  EXPECT_EQ(d, 1.5);
  ST_UInt64ValueFromVar(&u64, &f);
  EXPECT_EQ(u64, 0x3FC00000u);
}

TEST_F(StVarValue, WideRealsFollowFixFloatingValue) {
  STVar q = Var(60);
  const double x = 3.25;
  std::memcpy(q.value, &x, 8);
  double d = 1;
  // While FixFloatingValue is on, this reader takes the first eight bytes of the wide real as a
  // double, which is how 3.25 was stored. The 64-bit reader refuses the type even so.
  EXPECT_EQ(ST_Real128ValueFromVar(&d, &q), 0);
  EXPECT_EQ(d, 3.25);
  {
    Messages m;
    EXPECT_EQ(ST_Real64ValueFromVar(&d, &q), 1);
    EXPECT_EQ(WithoutPrefix(m), "[ST_Real64ValueFromVar]: unexpected real type size\n");
  }
  GEN_SWITCH_SET(FixFloatingValue, 0);
  Messages m;
  EXPECT_EQ(ST_Real128ValueFromVar(&d, &q), 1);
  EXPECT_EQ(d, 0.0);
  EXPECT_EQ(WithoutPrefix(m), "[ST_Real128ValueFromVar]: unexpected real type size\n");
  // The checks above are EXPECTs, which do not leave the test when they fail, so this line is
  // still reached and the switch does not stay off.
  GEN_SWITCH_SET(FixFloatingValue, 1);
}

TEST_F(StVarValue, AddressValues) {
  // Bit 31 is set on purpose: reading the pointer as a signed 32-bit value would fill the upper
  // half with ones.
  STVar p = ValueVar(6, 0x80001000u, 8);
  ST_AppendTypeQualifierToVar(&p, ST_TQ_POINTER);
  GAdr a;
  EXPECT_EQ(ST_GAdrValueFromVar(&a, &p), 0);
  EXPECT_EQ(gadr_to_u64(&a), 0x80001000u);
  STVar s = Var(12);
  EXPECT_EQ(ST_GAdrValueFromVar(&a, &s), 1);
  EXPECT_TRUE(gadr_is_invalid(&a));
  EXPECT_EQ(ST_IsAddressValueVar(&p, 0), 1);
  // Ignoring the pointer qualifier leaves a plain int, which is no address, though the next check
  // still accepts it as an integer.
  EXPECT_EQ(ST_IsAddressValueVar(&p, 1), 0);
  EXPECT_EQ(ST_IsIntOrAddressValueVar(&p, 1), 1);
  STVar c = Var(2);
  // A char belongs to the character class, so it counts as neither integer nor address.
  EXPECT_EQ(ST_IsIntOrAddressValueVar(&c, 0), 0);
}

// ---------------------------------------------------------------------------
// Bit fields

TEST_F(StVarValue, BitFieldsOfVariables) {
  STVar v = ValueVar(7, 0xABCD, 4);
  uint64_t out;
  EXPECT_EQ(ST_BitFieldValueFromVar(&out, &v, 4, 8, 4, 0), 0);
  EXPECT_EQ(out, 0xBCu);
  // Only the low four bits change, turning the first byte from 0xCD to 0xC5 and leaving 0xAB next
  // to it alone.
  EXPECT_EQ(ST_SetVarBitFieldValue(0x5, &v, 0, 4, 4, 0), 0);
  EXPECT_EQ(v.value[0], 0xC5);
  EXPECT_EQ(v.value[1], 0xAB);

  // A 16-byte integer is walked byte by byte, never past its end.
  STVar wide = Var(51);
  for (int i = 0; i < 16; ++i) wide.value[i] = uint8_t(0x10 + i);
  wide.value[16] = 0xEE;  // outside the value
  EXPECT_EQ(ST_BitFieldValueFromVar(&out, &wide, 60, 16, 16, 0), 0);
  EXPECT_EQ(out, 0x9181u);  // bits 60..75: 0x17 >> 4, then 0x18, then 0x19 & 0xF
  // Of the 32 bits asked for only 120 to 127 exist, so the result is the last byte alone, padded
  // with zeros.
  EXPECT_EQ(ST_BitFieldValueFromVar(&out, &wide, 120, 32, 16, 0), 0);
  EXPECT_EQ(out, 0x1Fu);
  // An offset wholly past the value reads as zero and still reports success.
  EXPECT_EQ(ST_BitFieldValueFromVar(&out, &wide, 1 << 20, 8, 16, 0), 0);
  EXPECT_EQ(out, 0u);
  // Four bits are left above bit 124, so only the low digit 0xD is stored and 0x1F becomes 0xDF.
  // The guard byte behind the value shows that the other twelve bits were dropped and not carried
  // over.
  EXPECT_EQ(ST_SetVarBitFieldValue(0xABCD, &wide, 124, 16, 16, 0), 0);
  EXPECT_EQ(wide.value[15], 0xDF);
  EXPECT_EQ(wide.value[16], 0xEE);
  // Integer formats round trip against the 64-bit word they read as.
  std::mt19937_64 rng(9);
  for (int n = 0; n < 500; ++n) {
    STVar w = Var(17);
    const uint64_t x = rng();
    ST_SetVarFromUInt64Value(&w, x);
    const int width = 1 + int(rng() % 64);
    // With a width of 64 this can only be 0; a width of 1 allows offsets up to 63, so no field is
    // clipped here.
    const int off = int(rng() % (65 - width));
    const uint64_t bits = rng();
    ASSERT_EQ(ST_SetVarBitFieldValue(bits, &w, off, width, 8, 0), 0);
    ASSERT_EQ(ST_BitFieldValueFromVar(&out, &w, off, width, 8, 0), 0);
    ASSERT_EQ(out, ST_ExtractBits(ST_InsertBits(x, bits, off, width, 8, 0), off, width, 8, 0));
  }
  STVar d = Var(11);
  EXPECT_EQ(ST_BitFieldValueFromVar(&out, &d, 0, 4, 8, 0), 1);
  EXPECT_EQ(ST_SetVarBitFieldValue(1, &d, 0, 4, 8, 0), 1);
}

// ---------------------------------------------------------------------------
// Writers and re-typing

TEST_F(StVarValue, FailedStoresLeaveZeros) {
  STVar d = Var(11);
  // Fills the buffer with a pattern first, so the zeros checked below must come from the failed
  // store.
  std::memset(d.value, 0xAB, sizeof d.value);
  Messages m;
  EXPECT_EQ(ST_SetVarFromInt32Value(&d, 5), 1);
  for (uint8_t b : d.value) ASSERT_EQ(b, 0);
  // The name in the message is that of the general integer writer, although the 32-bit form was
  // called.
  EXPECT_EQ(WithoutPrefix(m), "[ST_SetVarFromIntValue]: can't convert from integral to Real\n");
  // A 32-byte integer takes all eight words, sign-filled for negatives.
  STVar w = Var(52);
  ST_SetVarFromInt64Value(&w, -2);
  // The bytes above the 64 bits supplied must carry the sign, or -2 would become a large positive
  // number. Byte 32 lies just past the value and stays zero.
  for (int i = 8; i < 32; ++i) ASSERT_EQ(w.value[i], 0xFF);
  EXPECT_EQ(w.value[32], 0);
  EXPECT_EQ(ST_SetVarFromIntValue(nullptr, nullptr), 1);
}

TEST_F(StVarValue, RetypingKeepsTheValue) {
  // 0xFF tells the two signs apart: widened as unsigned it is 255, as signed it would be -1. The
  // old type decides, not the new one.
  STVar u = ValueVar(3, 0xFF, 1);
  EXPECT_EQ(ST_ChangeIntegerBtOfVar(&u, 6), 0);
  EXPECT_EQ(ST_VarBt(&u), 6);
  int32_t i32;
  ST_Int32ValueFromVar(&i32, &u);
  EXPECT_EQ(i32, 255);
  EXPECT_EQ(ST_VarIsValueKnown(&u), 1);
  // Changing to the type it already has succeeds.
  EXPECT_EQ(ST_ChangeIntegerBtOfVar(&u, 6), 0);
  EXPECT_EQ(ST_ChangeIntegerBtOfVar(&u, 11), 1);
  // The value needs 33 bits, so a conversion that passed through 32 bits would lose the top one.
  STVar l = ValueVar(16, 0x123456789ull, 8);
  EXPECT_EQ(ST_ChangeIntegerBtOfVar(&l, 17), 0);
  uint64_t u64;
  ST_UInt64ValueFromVar(&u64, &l);
  EXPECT_EQ(u64, 0x123456789ull);

  STVar f = Var(10);
  const float x = 2.5f;
  std::memcpy(f.value, &x, 4);
  EXPECT_EQ(ST_ChangeRealBtOfVar(&f, 11), 0);
  EXPECT_EQ(ST_VarBt(&f), 11);
  // The width written follows the old size: still a single.
  float back;
  std::memcpy(&back, f.value, 4);
  EXPECT_EQ(back, 2.5f);
  STVar d = Var(11);
  const double big = 1e300;
  std::memcpy(d.value, &big, 8);
  // From here on d has type 30, so the refusal on the next line is that of an integer target for a
  // wide real.
  EXPECT_EQ(ST_ChangeRealBtOfVar(&d, 30), 0);
  EXPECT_EQ(ST_ChangeRealBtOfVar(&d, 6), 1);
  STVar i = Var(6);
  EXPECT_EQ(ST_ChangeRealBtOfVar(&i, 11), 1);
}

TEST_F(StVarValue, EquivalentTypesAcrossArchitectures) {
  // From an LP64 record into one with 4-byte longs and 8-byte long longs.
  STArchitectureInfo lp64 = arch_;
  STArchitectureInfo narrow = arch_;
  narrow.sizes[ST_SIZE_LONG] = narrow.ptrSizes[ST_SIZE_LONG] = 4;
  // Asks which type in narrow matches bt in lp64; the target record comes before the source
  // record. Long is 8 bytes in the source and 4 in the target, so 8 maps to 16, the type that
  // still has 8 bytes there.
  auto map = [&](int bt) {
    return ST_ArchitectureEquivalentBasicTypeFromArchitectureAndBasicType(symTab_, &narrow, &lp64,
                                                                         bt, 0);
  };
  EXPECT_EQ(map(8), 16);
  EXPECT_EQ(map(9), 17);
  EXPECT_EQ(map(2), 31);
  EXPECT_EQ(map(3), 3);
  EXPECT_EQ(map(6), 6);
  EXPECT_EQ(map(11), 11);
  EXPECT_EQ(map(12), 12);  // not a sized type
  // With the same record on both sides Long keeps its own number, as its size matches itself.
  EXPECT_EQ(ST_ArchitectureEquivalentBasicTypeFromArchitectureAndBasicType(symTab_, &lp64, &lp64,
                                                                           8, 0),
            8);
  // Now neither long nor long long has 8 bytes in the target, so type 16 has no match. It is
  // returned unchanged with a warning, and so is 30 after the next line shrinks long double.
  narrow.sizes[ST_SIZE_LONG_LONG] = narrow.ptrSizes[ST_SIZE_LONG_LONG] = 4;
  narrow.ptrSizes[ST_SIZE_LONG_DOUBLE] = 8;
  Messages m;
  EXPECT_EQ(map(16), 16);
  EXPECT_EQ(map(30), 30);
  EXPECT_EQ(m.size(), 2u);
  EXPECT_NE(WithoutPrefix(m).find("value may be truncated"), std::string::npos);

  // Through a var: the default 64-bit record has 4-byte longs, so this
  // var's 8-byte Long is a LongLong there; on a target with 2-byte ints the
  // default record's Long stays a Long.
  STVar v = Var(8);
  EXPECT_EQ(ST_DefaultArchitectureBtFromVar(&v, 0, 0), 16);
  SetSize(ST_SIZE_LONG, 4);
  SetSize(ST_SIZE_INT, 2);
  UseArch();
  STVar w = Var(8);
  // This call goes the other way from the one above, from the default record to the variable's
  // own, where long is 4 bytes in both.
  EXPECT_EQ(ST_VarArchitectureBtFromVar(&w, 0, 0), 8);
  EXPECT_EQ(ST_VarArchitectureBtFromVar(nullptr, 0, 0), 0);
}

TEST_F(StVarValue, ByteReversedValuesAreSwapped) {
  STVar v = Var(6, {ST_TQ_BYTE_REVERSED});
  uint32_t w = 0x11223344;
  EXPECT_EQ(ST_SwapValueBytesOfVar(&v, &w), 1);
  EXPECT_EQ(w, 0x44332211u);
  STVar plain = Var(6);
  // Without the qualifier the call returns 0 and must not touch the bytes.
  EXPECT_EQ(ST_SwapValueBytesOfVar(&plain, &w), 0);
  EXPECT_EQ(w, 0x44332211u);
  STVar p = Var(6, {ST_TQ_BYTE_REVERSED, ST_TQ_POINTER});
  uint64_t q = 0x0102030405060708ull;
  // The outermost qualifier reverses the pointer itself, so all eight bytes are swapped and not
  // the four of the int it points at.
  EXPECT_EQ(ST_SwapValueBytesOfVar(&p, &q), 1);
  EXPECT_EQ(q, 0x0807060504030201ull);
  STVar s = Var(4, {ST_TQ_BYTE_REVERSED});
  uint16_t h = 0xAABB;
  ST_SwapValueBytesOfVar(&s, &h);
  EXPECT_EQ(h, 0xBBAAu);
}

TEST_F(StVarValue, NaNValues) {
  STVar d = Var(11);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::memcpy(d.value, &nan, 8);
  EXPECT_EQ(ST_IsNaNValueVar(&d, 0), 1);
  STVar c = Var(24);
  // Only the second half is NaN, so a test of the first part alone would miss it.
  const double pair[2] = {1.0, nan};
  std::memcpy(c.value, pair, 16);
  EXPECT_EQ(ST_IsNaNValueVar(&c, 0), 1);
  STVar f = Var(10);
  const float one = 1.0f;
  std::memcpy(f.value, &one, 4);
  EXPECT_EQ(ST_IsNaNValueVar(&f, 0), 0);
  STVar i = Var(6);
  // These bytes would be NaN if read as a float or double; the class of the variable must rule
  // that out first.
  std::memset(i.value, 0xFF, 8);
  EXPECT_EQ(ST_IsNaNValueVar(&i, 0), 0);
}

// ---------------------------------------------------------------------------
// Hexadecimal text

}  // namespace

namespace {

// Random basic types, qualifiers, architecture sizes, values and bit-field
// geometry: every reader and writer stays inside the value buffer and
// answers (run under the sanitizers).
TEST_F(StVarValue, HostileShapesStayInsideTheBuffer) {
  // The fixed seed repeats the same sequence on each run, so a failing shape can be found again.
  std::mt19937_64 rng(3115);
  Messages quiet;
  for (int n = 0; n < 3000; ++n) {
    for (int i = 0; i < 10; ++i) {
      arch_.sizes[i] = uint8_t(rng() % 40);
      arch_.ptrSizes[i] = uint8_t(rng() % 40);
    }
    for (int i = 0; i < 6; ++i) arch_.unitSize[i] = uint8_t(rng() % 5);
    arch_.signExtendsAddresses = uint8_t(rng() % 2);
    // Derived fields must be recomputed after the sizes change. The record is then written
    // straight into the symbol table, not through UseArch().
    ST_ComputeDerivedArchitectureInfo(&arch_);
    *ST_ArchitectureInfoFromSymTab(symTab_) = arch_;
    STVar v = Var(int(rng() % 128));
    const int nq = int(rng() % 4);
    for (int q = 0; q < nq; ++q) ST_AppendTypeQualifierToVar(&v, 1 + int(rng() % 10));
    for (uint8_t& b : v.value) b = uint8_t(rng());
    // Overwrites the range, vector and fixed-point details alike, so a type meets bounds and
    // lengths that no real declaration would give it.
    for (uint8_t& b : v.typeExtra.bytes) b = uint8_t(rng());
    for (auto& d : v.dims) {
      d.dim.low = int64_t(rng());
      d.dim.high = int64_t(rng());
    }
    v.asym.sc = uint8_t(rng() % 32);
    v.bitOffset = int64_t(rng() % 200) - 50;
    v.walkKind = uint32_t(rng() % 4);
    v.elementBits = rng() % 100;
    v.strideBits = int64_t(rng());
    int32_t i32;
    uint32_t u32;
    int64_t i64;
    uint64_t u64;
    double d;
    GAdr a;
    // The results are ignored from here on: the random input has no expected answer, and the test
    // only needs each call to return without a bad memory access.
    ST_Int32ValueFromVar(&i32, &v);
    ST_UInt32ValueFromVar(&u32, &v);
    ST_Int64ValueFromVar(&i64, &v);
    ST_UInt64ValueFromVarConvertingReal(&u64, &v);
    ST_Real128ValueFromVar(&d, &v);
    ST_GAdrValueFromVar(&a, &v);
    ST_IsNaNValueVar(&v, int(rng() % 2));
    ST_ByteSizeFromVar(&v, int(rng() % 2));
    ST_CSizeOfFromVar(&v);
    // Offsets run from -100 to 299, widths from -5 to 74 and sizes from -2 to 37, so negative,
    // zero and oversized fields all occur.
    const int64_t off = int64_t(rng() % 400) - 100;
    const int32_t width = int32_t(rng() % 80) - 5;
    const int32_t bytes = int32_t(rng() % 40) - 2;
    ST_BitFieldValueFromVar(&u64, &v, off, width, bytes, int(rng() % 2));
    ST_SetVarBitFieldValue(rng(), &v, off, width, bytes, int(rng() % 2));
    uint8_t buf[8];
    ST_SwapValueBytesOfVar(&v, buf);
    ST_IncrementVarLocationByNBits(&v, rng() % 1000, int(rng() % 2));
    ST_IncrementVarLocationByNBytes(&v, int64_t(rng() % 1000) - 500);
    // Re-typing comes before the last store, so the writer also meets variables whose type was
    // changed under random contents.
    ST_ChangeIntegerBtOfVar(&v, int(rng() % 72));
    ST_ChangeRealBtOfVar(&v, int(rng() % 72));
    ST_SetVarFromInt64Value(&v, int64_t(rng()));
    for (int i = 0; i < 3; ++i) {
      char text[12];
      for (char& c : text) c = "0123456789abcdefxXG"[rng() % 19];
      // The terminator goes in after the fill, so the text always ends inside the array and may be
      // empty.
      text[rng() % 12] = 0;
      uint32_t words[2];
      // The count is 0, 1 or 2 and never more than the words array holds.
      ST_WordsFromHexString(text, words, int(rng() % 3));
    }
  }
}

}  // namespace

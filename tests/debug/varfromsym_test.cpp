// Variable descriptors from symbols of a debug object built here.
#include <gtest/gtest.h>

#include <cstring>

#include "st_dbgbuild_api.h"
#include "st_message.h"
#include "st_test_util.h"
#include "st_typedobj.h"
#include "st_typequal.h"
#include "st_var.h"

namespace {

using sttest::TypedObj;

// Builds small debug objects in memory and checks the variable descriptor that ST_VarFromSym fills
// in for chosen symbols. A test adds a type and the auxiliary entries belonging to it, then
// symbols that refer to that type by index, calls Finish, and only then passes a symbol to Build.
// The order of additions matters, because a type's dimensions, width or symbol reference are
// expected straight after its Type call. Results are read back from the STVar, through accessors
// or directly, and error paths are recognised by the captured message text. The last test goes on
// to the predicates that work on a finished descriptor.
class VarFromSymTest : public sttest::FreshFlags {};

// Passes null as the second argument throughout. By default typedefs are expanded and resolve is
// 0; the return value is the status, 0 on success and -1 on failure.
int Build(STVar* v, TypedObj& o, int32_t iSym, int expand = 1, int resolve = 0) {
  return ST_VarFromSym(v, nullptr, o.At(iSym), expand, resolve);
}

// Copies only the first width bytes into a zeroed integer, so there is no sign extension: -1 with
// width 4 gives 0xFFFFFFFF. Width must not exceed 8. Comparisons work because both sides go
// through this same truncation.
int64_t Value(const void* bytes, int width) {
  int64_t x = 0;
  std::memcpy(&x, bytes, size_t(width));
  return x;
}
int64_t Value(const STVar& v, int width) { return Value(v.value, width); }
int64_t Value(int64_t v, int width) { return Value(&v, width); }

TEST_F(VarFromSymTest, ArgumentsAndBadSymbolTypes) {
  sttest::Messages m;
  STVar v;
  // The junk fill proves that fields read after the failed call were really written by it.
  std::memset(&v, 0x5A, sizeof v);
  EXPECT_EQ(ST_VarFromSym(&v, nullptr, nullptr, 1, 1), -1);
  EXPECT_EQ(v.asym.iSym, 0xFFFFFFFFu);  // initialised
  EXPECT_EQ(ST_VarBt(&v), 0);
  STSym s{};
  EXPECT_EQ(ST_VarFromSym(nullptr, nullptr, &s, 1, 1), -1);
  EXPECT_EQ(sttest::WithoutPrefix(m),
            "[ST_VarFromSym]: got NULL sym\n[ST_VarFromSym]: got NULL var\n");

  TypedObj o;
  const int32_t t = o.Type(0, 6);
  const int bad[] = {0, 8, 11, 12, 13, 16, 19, 26, 30, 33, 40, 61};
  std::vector<int32_t> syms;
  // The bad symbols share one valid type and differ only in st, so the type cannot be what gets
  // them rejected.
  for (int st : bad) syms.push_back(o.Sym(ST_SC_INFO, uint8_t(st), 0, "x", t));
  o.Finish();
  for (size_t i = 0; i < syms.size(); ++i) {
    m.clear();
    EXPECT_EQ(Build(&v, o, syms[i]), -1) << bad[i];
    EXPECT_EQ(sttest::WithoutPrefix(m), "[ST_VarFromSym]: bad st (" + std::to_string(bad[i]) + ")\n");
  }
}

TEST_F(VarFromSymTest, PlainVariableTakesTypeWordsAndDimensions) {
  // Qualifiers are listed from the outside in, while dims is filled from the innermost array
  // outwards. Positions 0 and 1 are arrays, so dims[0] belongs to position 1 and dims[1] to
  // position 0.
  TypedObj o;
  // int *a[3][4]: Array, Array, Pointer from the outside in.
  const int32_t t = o.Type(0, 6, {3, 3, 1});
  o.Dim(0, 3);  // innermost array first: position 1 ([4]) ... read from position 2 down
  o.Dim(0, 2);
  const int32_t a = o.Sym(ST_SC_DATA, ST_ST_STATIC, 0, "a", t, 0x1000);
  o.Finish();
  STVar v;
  ASSERT_EQ(Build(&v, o, a), 0);
  EXPECT_EQ(ST_VarBt(&v), 6);
  EXPECT_EQ(ST_TypeQualifierFromVar(&v, 0), 3);
  EXPECT_EQ(ST_TypeQualifierFromVar(&v, 2), 1);
  EXPECT_EQ(v.dims[0].dim.high, 3);  // position 1: the inner array
  EXPECT_EQ(v.dims[1].dim.high, 2);  // position 0: the outer one comes last
  // The pointer at position 2 takes no dimension record, so the third one keeps -1 as its index
  // type.
  EXPECT_EQ(v.dims[2].dim.iAuxIndexType, -1);
  EXPECT_EQ(v.asym.value, 0x1000);
}

TEST_F(VarFromSymTest, TenArrayQualifiersKeepTheOutermostInTheLastRecord) {
  TypedObj o;
  const int32_t t = o.Type(0, 6, std::vector<int>(10, 3));
  // The upper bounds run from 100 to 109 in reading order. The first eight land in dims[0] to
  // dims[7]; 108 and 109 compete for dims[8], and the later one, 109, stays.
  for (int i = 0; i < 10; ++i) o.Dim(0, 100 + i);  // innermost (position 9) first
  const int32_t a = o.Sym(ST_SC_DATA, ST_ST_STATIC, 0, "a", t);
  o.Finish();
  sttest::Messages m;
  STVar v;
  Build(&v, o, a);
  EXPECT_TRUE(m.contains("[ST_VarFromSym]: too many dimensions in array (only 9 are supported)."))
      << m.text();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(v.dims[i].dim.high, 100 + i);
  EXPECT_EQ(v.dims[8].dim.high, 109);
}

TEST_F(VarFromSymTest, BitFieldAndFixedPoint) {
  TypedObj o;
  const int32_t tb = o.Type(0, 8);
  o.Aux(5, 3);  // Width
  // The symbol's value, 13, is the bit offset of the field. The descriptor moves it to bitOffset
  // and leaves asym.value at 0, while the width of 3 comes from the auxiliary entry.
  const int32_t bf = o.Sym(8, ST_ST_MEMBER, 0, "f", tb, 13);
  const int32_t tf = o.Type(0, 41);
  // The top byte, 3, agrees with the expected delta of 2^-3 = 0.125, and the low part, 0x10, comes
  // back in word1[0]. The second word supplies word2[0].
  o.Aux(ST_AT_DN, 0x03000010u);
  o.Aux(ST_AT_DN, 0x00000020u);
  const int32_t fx = o.Sym(ST_SC_INFO, ST_ST_MEMBER, 0, "x", tf);
  o.Finish();
  STVar v;
  ASSERT_EQ(Build(&v, o, bf), 0);
  EXPECT_EQ(v.bitWidth, 3);
  EXPECT_EQ(v.bitOffset, 13);
  EXPECT_EQ(v.asym.value, 0);
  ASSERT_EQ(Build(&v, o, fx), 0);
  EXPECT_FLOAT_EQ(v.typeExtra.fixed.delta, 0.125f);
  EXPECT_EQ(v.typeExtra.fixed.word1[0], 0x10);
  EXPECT_EQ(v.typeExtra.fixed.word2[0], 0x20);
}

TEST_F(VarFromSymTest, TypeEntriesMissingAtTheTableEndStopTheBuild) {
  TypedObj o;
  o.Sym(ST_SC_INFO, ST_ST_TYPEDEF, ST_STM_TYPEDEF, "pad", -1);
  // An array whose dimension entries were cut off.
  const int32_t t = o.Type(0, 6, {3});
  // This must stay the last auxiliary entry added: the array qualifier makes the build look for
  // dimensions, and the table has to end before they are complete.
  o.Aux(6, 0);
  const int32_t a = o.Sym(ST_SC_DATA, ST_ST_STATIC, 0, "a", t);
  o.Finish();
  sttest::Messages m;
  STVar v;
  EXPECT_EQ(Build(&v, o, a), -1);
  EXPECT_TRUE(m.contains("bad iAux")) << m.text();
}

TEST_F(VarFromSymTest, SymbolKindsThatSetTheTypeThemselves) {
  TypedObj o;
  GAdr at = gadr_make(0x4000);
  STDbgBuild_LabelAdd(o.d, &at, "L");
  const int32_t label = o.Last();
  STDbgBuild_UplevelDisplayAdd(o.d);
  const int32_t display = o.Last();
  STDbgBuild_NamespacePush(o.d, "ns", "ns");
  // Last is read between push and pop to get the symbol that opens the namespace; closing it may
  // add further symbols.
  const int32_t ns = o.Last();
  STDbgBuild_NamespacePop(o.d);
  STDbgBuild_PackagePush(o.d, "pk", "pk");
  const int32_t pk = o.Last();
  STDbgBuild_PackagePop(o.d);
  STDbgBuild_TemplateTemplateParamAdd(o.d, "TT");
  const int32_t tt = o.Last();
  STDbgBuild_ProcDeclarationAdd(o.d, "f", "f", "f");
  const int32_t decl = o.Last();
  o.Finish();

  STVar v;
  ASSERT_EQ(Build(&v, o, label), 0);
  EXPECT_EQ(ST_VarBt(&v), 1);
  EXPECT_EQ(ST_VarIsValueKnown(&v), 1);
  ASSERT_EQ(Build(&v, o, display), 0);
  EXPECT_EQ(ST_VarBt(&v), 1);
  EXPECT_EQ(ST_TypeQualifierFromVar(&v, 0), ST_TQ_POINTER);
  ASSERT_EQ(Build(&v, o, ns), 0);
  EXPECT_EQ(ST_VarLc(&v), 3);
  EXPECT_EQ(ST_VarBt(&v), 55);
  ASSERT_EQ(Build(&v, o, pk), 0);
  EXPECT_EQ(ST_VarLc(&v), 4);
  ASSERT_EQ(Build(&v, o, tt), 0);
  // Success with basic type 0: a template template parameter yields a descriptor although it has
  // no basic type to report.
  EXPECT_EQ(ST_VarBt(&v), 0);
  sttest::Messages m;
  EXPECT_EQ(Build(&v, o, decl), -1);
  EXPECT_EQ(sttest::WithoutPrefix(m),
            "[ST_VarFromSym]: stProcDeclaration without linklabel cannot be a var\n");
}

TEST_F(VarFromSymTest, EnumBasicTypesFollowSizeSignAndVersion) {
  // The width column is the number of value bytes compared. With size 0 the expected type follows
  // the values: 1 and 2 give type 14 in 4 bytes, while 1 << 40 needs type 36 in 8.
  struct Case {
    int32_t version;
    int64_t size;
    std::vector<int64_t> values;
    int blockBt, enumeratorBt, width;
  } cases[] = {
      {33, 0, {1, 2}, 14, 14, 4},
      {34, 0, {int64_t(1) << 40}, 36, 36, 8},
      {41, 1, {1, 2}, 33, 33, 1},
      {41, 1, {1, -2}, 33, 42, 1},
      {41, 4, {-1}, 14, 44, 4},
      {41, 8, {5}, 36, 36, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version * 100 + c.size);
    TypedObj o(c.version);
    STDbgBuild_EnumPush(o.d, c.size, "E", "E");
    const int32_t block = o.Last();
    for (int64_t x : c.values) STDbgBuild_EnumValueAdd(o.d, x, "e");
    // Taken before the pop, so it is the last enumerator, whose value is c.values.back().
    const int32_t last = o.Last();
    STDbgBuild_EnumPop(o.d);
    o.Finish();
    STVar v;
    Build(&v, o, last);
    EXPECT_EQ(ST_VarBt(&v), c.enumeratorBt);
    EXPECT_EQ(ST_VarIsValueKnown(&v), 1);
    EXPECT_EQ(Value(v, c.width), Value(c.values.back(), c.width));  // the low bytes only
    Build(&v, o, block);
    // A block's own basic type comes from its size alone, then step 12
    // looks for negative enumerators.
    const bool negative = c.values.back() < 0 || (c.values.size() > 1 && c.values[1] < 0);
    // With an explicit size, a negative enumerator switches the block to the enumerator's type:
    // the row with size 1 and values 1, -2 expects 42 for the block, not 33.
    if (c.size != 0 && negative) EXPECT_EQ(ST_VarBt(&v), c.enumeratorBt);
    else EXPECT_EQ(ST_VarBt(&v), c.blockBt);
  }
}

TEST_F(VarFromSymTest, StructWithoutTypeSymbolBecomesUChar) {
  TypedObj o;
  const int32_t t = o.Type(0, 12);
  // All ones in the symbol reference means no type symbol. Type 12 cannot be described without
  // one, so the build falls back to type 3 and reports it.
  o.Aux(ST_AT_ISYM, 0xFFFFFFFFu);
  const int32_t s = o.Sym(ST_SC_DATA, ST_ST_STATIC, 0, "s", t);
  o.Finish();
  sttest::Messages m;
  STVar v;
  Build(&v, o, s);
  EXPECT_EQ(ST_VarBt(&v), 3);
  EXPECT_TRUE(m.contains("[ST_VarFromSym] unset type set to btUChar")) << m.text();
}

TEST_F(VarFromSymTest, TypedefsExpandUnlessAskedNotTo) {
  TypedObj o;
  // typedef int *P[2];  P x;  P y (unnamed)
  const int32_t tt = o.Type(0, 6, {3, 1});
  o.Dim(0, 1);
  const int32_t td = o.Sym(ST_SC_INFO, ST_ST_TYPEDEF, ST_STM_TYPEDEF, "P", tt);
  // The variable's type adds its own pointer on top of the typedef, which makes the expanded
  // qualifier list 1, 3, 1. Both x and y use this one type, so only the missing name can explain
  // their different results.
  const int32_t tx = o.Type(0, 15, {1});
  o.Aux(ST_AT_ISYM, uint32_t(td));
  const int32_t x = o.Sym(ST_SC_DATA, ST_ST_STATIC, 0, "x", tx);
  const int32_t y = o.Sym(ST_SC_DATA, ST_ST_STATIC, 0, nullptr, tx);
  o.Finish();

  STVar v;
  ASSERT_EQ(Build(&v, o, x, 1), 0);
  EXPECT_EQ(ST_VarBt(&v), 6);
  // The variable's own Pointer, then the typedef's Array and Pointer.
  EXPECT_EQ(ST_TypeQualifierFromVar(&v, 0), 1);
  EXPECT_EQ(ST_TypeQualifierFromVar(&v, 1), 3);
  EXPECT_EQ(ST_TypeQualifierFromVar(&v, 2), 1);
  EXPECT_EQ(v.dims[0].dim.high, 1);
  // An expanded variable still remembers the typedef in typedefHandle; left unexpanded, as below,
  // it keeps type 15 and refers to the typedef through typeHandle.
  EXPECT_EQ(v.typedefHandle.iSym, td);

  ASSERT_EQ(Build(&v, o, x, 0), 0);
  EXPECT_EQ(ST_VarBt(&v), 15);
  EXPECT_EQ(v.typeHandle.iSym, td);
  ASSERT_EQ(Build(&v, o, y, 0), 0);
  EXPECT_EQ(ST_VarBt(&v), 6);  // unnamed: expanded anyway
}

TEST_F(VarFromSymTest, SelfReferencingTypedefEndsWithAnError) {
  TypedObj o;
  const int32_t t = o.Type(0, 15);
  // Zero is a placeholder, since the typedef's index is not known until its symbol is added. The
  // entry is then overwritten in the table before Finish, closing the loop.
  const int32_t isym = o.Aux(ST_AT_ISYM, 0);
  const int32_t td = o.Sym(ST_SC_INFO, ST_ST_TYPEDEF, ST_STM_TYPEDEF, "T", t);
  static_cast<uint32_t*>(o.d->tables[STDBG_AUXS].array)[isym] = uint32_t(td);  // itself
  const int32_t x = o.Sym(ST_SC_DATA, ST_ST_STATIC, 0, "x", t);
  o.Finish();
  sttest::Messages m;
  STVar v;
  Build(&v, o, x, 1);
  // The build must stop by itself with a message; its return value is not checked here. The text
  // is cut to 400 characters to keep failure output short.
  EXPECT_TRUE(m.contains("too deep")) << m.text().substr(0, 400);
}

}  // namespace

namespace {

TEST_F(VarFromSymTest, PredicatesResolveTypedefs) {
  TypedObj o;
  STDbgBuild_AggregatePush(o.d, ST_STM_STRUCT, 8, "S", "S");
  const int32_t s = o.Last();
  STDbgBuild_AggregatePop(o.d);
  // typedef struct S *SP;  SP p;  (p not expanded: bt 15 without constructors)
  const int32_t tt = o.Type(0, 12, {1});
  o.Aux(ST_AT_ISYM, uint32_t(s));
  const int32_t td = o.Sym(ST_SC_INFO, ST_ST_TYPEDEF, ST_STM_TYPEDEF, "SP", tt);
  const int32_t tp = o.Type(0, 15);
  o.Aux(ST_AT_ISYM, uint32_t(td));
  const int32_t p = o.Sym(ST_SC_DATA, ST_ST_STATIC, 0, "p", tp);
  o.Finish();
  STVar v;
  // Expansion is off so that the descriptor holds only type 15 and no pointer of its own. The
  // predicates can then answer pointer to struct only by following the typedef.
  ASSERT_EQ(Build(&v, o, p, 0), 0);
  ASSERT_EQ(ST_VarBt(&v), 15);
  EXPECT_EQ(ST_IsPointerFromVar(&v), 1);
  EXPECT_EQ(ST_IsPointerToStructOrUnionFromVar(&v), 1);
  EXPECT_EQ(ST_IsStructOrUnionFromVar(&v), 0);
  EXPECT_EQ(ST_IsStructFromVar(&v), 1);  // the resolved constructors are not looked at
  EXPECT_EQ(ST_IsArrayFromVar(&v), 0);
  STVar out;
  // Resolving writes type 12 and the typedef's pointer qualifier to a separate descriptor, so v
  // can still be used in its unexpanded form.
  ASSERT_EQ(ST_ResolveTypedefFromVar(&v, &out, 0), 0);
  EXPECT_EQ(ST_VarBt(&out), 12);
  EXPECT_EQ(ST_TypeQualifierFromVar(&out, 0), 1);
  EXPECT_EQ(ST_VarBt(&v), 15);  // the source is unchanged
  EXPECT_EQ(ST_ResolveTypedefFromVar(nullptr, &out, 0), -1);
}

}  // namespace

// Variable descriptors from symbols of a debug object built here.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "namemap/dnm_assembler.h"
#include "base/st_client.h"
#include "builder/st_dbgbuild_api.h"
#include "namemap/st_dnm.h"
#include "symtab/st_dnmload.h"
#include "namemap/st_dnmrec.h"
#include "base/st_message.h"
#include "symtab/st_symtab.h"
#include "dbgobj/st_sympred.h"
#include "base/st_test_util.h"
#include "builder/st_typedobj.h"
#include "var/st_typequal.h"
#include "var/st_varname.h"
#include "var/st_var.h"
#include "var/st_varsym.h"

namespace {

using sttest::TypedObj;

class VarFromSymTest : public sttest::FreshFlags {};

// Shorthand with the defaults most tests here want: typedefs expanded, declarations not resolved
// against other objects.
int Build(STVar* v, TypedObj& o, int32_t iSym, int expand = 1, int resolve = 0) {
  return ST_VarFromSym(v, nullptr, o.At(iSym), expand, resolve);
}

int Incomplete(STSym* sym, const char* name, int* incomplete, int* unknownBound) {
  return ST_HasIncompleteTypeDefinitionFromSym(sym, name, incomplete, unknownBound);
}

// Copies the first width bytes into a zeroed integer, so nothing is sign-extended. On a
// little-endian machine -2 with width 1 becomes 254. Width must not exceed 8.
int64_t Value(const void* bytes, int width) {
  int64_t x = 0;
  std::memcpy(&x, bytes, size_t(width));
  return x;
}
// Both overloads cut to the same width, so a stored value and an expected one can be compared even
// where the descriptor fills fewer than eight bytes.
int64_t Value(const STVar& v, int width) { return Value(v.value, width); }
int64_t Value(int64_t v, int width) { return Value(&v, width); }

TEST_F(VarFromSymTest, ArgumentsAndBadSymbolTypes) {
  sttest::Messages m;
  STVar v;
  // The junk fill shows that the fields checked below were written by the failing call and did not
  // just happen to be zero.
  std::memset(&v, 0x5A, sizeof v);
  EXPECT_EQ(ST_VarFromSym(&v, nullptr, nullptr, 1, 1), -1);
  EXPECT_EQ(v.asym.iSym, 0xFFFFFFFFu);  // initialised
  EXPECT_EQ(ST_VarBt(&v), 0);
  STSym s{};
  // The two null arguments are tried one at a time, so each must produce its own message.
  EXPECT_EQ(ST_VarFromSym(nullptr, nullptr, &s, 1, 1), -1);
  EXPECT_EQ(sttest::WithoutPrefix(m),
            "[ST_VarFromSym]: got NULL sym\n[ST_VarFromSym]: got NULL var\n");

  TypedObj o;
  const int32_t t = o.Type(0, 6);
  // Symbol types that cannot become a variable. All of them share one valid type entry, so the
  // symbol type alone is the reason for the failure.
  const int bad[] = {0, 8, 11, 12, 13, 16, 19, 26, 30, 33, 40, 61};
  std::vector<int32_t> syms;
  for (int st : bad) syms.push_back(o.Sym(ST_SC_INFO, uint8_t(st), 0, "x", t));
  o.Finish();
  for (size_t i = 0; i < syms.size(); ++i) {
    // Cleared in each round, so that the comparison sees the message of this symbol type alone.
    m.clear();
    EXPECT_EQ(Build(&v, o, syms[i]), -1) << bad[i];
    EXPECT_EQ(sttest::WithoutPrefix(m), "[ST_VarFromSym]: bad st (" + std::to_string(bad[i]) + ")\n");
  }
}

TEST_F(VarFromSymTest, PlainVariableTakesTypeWordsAndDimensions) {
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
  // Two array qualifiers fill two records; the next one is marked unused by -1.
  EXPECT_EQ(v.dims[2].dim.iAuxIndexType, -1);
  EXPECT_EQ(v.asym.value, 0x1000);
}

TEST_F(VarFromSymTest, TenArrayQualifiersKeepTheOutermostInTheLastRecord) {
  TypedObj o;
  // One qualifier more than the nine dimension records can hold. The upper bounds 100 to 109
  // identify which entry ended up in which record.
  const int32_t t = o.Type(0, 6, std::vector<int>(10, 3));
  for (int i = 0; i < 10; ++i) o.Dim(0, 100 + i);  // innermost (position 9) first
  const int32_t a = o.Sym(ST_SC_DATA, ST_ST_STATIC, 0, "a", t);
  o.Finish();
  sttest::Messages m;
  STVar v;
  Build(&v, o, a);
  EXPECT_TRUE(m.contains("[ST_VarFromSym]: too many dimensions in array (only 9 are supported)."))
      << m.text();
  // Records 0 to 7 hold positions 9 down to 2, with bounds 100 to 107. Record 8 is the last one
  // and ends up with the outermost bound 109, so 108, at position 1, is the one that is lost.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(v.dims[i].dim.high, 100 + i);
  EXPECT_EQ(v.dims[8].dim.high, 109);
}

TEST_F(VarFromSymTest, BitFieldAndFixedPoint) {
  TypedObj o;
  const int32_t tb = o.Type(0, 8);
  // The width has no link from the symbol: it is found because it directly follows the type word.
  o.Aux(5, 3);  // Width
  // The symbol value 13 is the bit offset. The descriptor moves it into bitOffset and leaves
  // asym.value at 0, as the checks below show.
  const int32_t bf = o.Sym(8, ST_ST_MEMBER, 0, "f", tb, 13);
  const int32_t tf = o.Type(0, 41);
  // A fixed-point type has two extra entries behind its type word. Their order matters: the first
  // supplies word1 and the second word2.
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
  // This lone entry is all that follows the array qualifier. Reading the bounds runs off the end
  // of the table, which must give -1 and a message rather than a descriptor with made-up
  // dimensions.
  o.Aux(6, 0);
  const int32_t a = o.Sym(ST_SC_DATA, ST_ST_STATIC, 0, "a", t);
  o.Finish();
  sttest::Messages m;
  STVar v;
  EXPECT_EQ(Build(&v, o, a), -1);
  EXPECT_TRUE(m.contains("bad iAux")) << m.text();
}

// These symbols are added without type entries, so the descriptor's language, basic type and
// qualifiers have to come from the symbol type itself.
TEST_F(VarFromSymTest, SymbolKindsThatSetTheTypeThemselves) {
  TypedObj o;
  GAdr at = gadr_make(0x4000);
  STDbgBuild_LabelAdd(o.d, &at, "L");
  const int32_t label = o.Last();
  STDbgBuild_UplevelDisplayAdd(o.d);
  const int32_t display = o.Last();
  STDbgBuild_NamespacePush(o.d, "ns", "ns");
  // Taken between Push and Pop, so that it names the opening symbol whatever Pop may add.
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
  // The display is described as a pointer, unlike the label, which has the same basic type 1.
  EXPECT_EQ(ST_TypeQualifierFromVar(&v, 0), ST_TQ_POINTER);
  ASSERT_EQ(Build(&v, o, ns), 0);
  EXPECT_EQ(ST_VarLc(&v), 3);
  EXPECT_EQ(ST_VarBt(&v), 55);
  ASSERT_EQ(Build(&v, o, pk), 0);
  EXPECT_EQ(ST_VarLc(&v), 4);
  ASSERT_EQ(Build(&v, o, tt), 0);
  EXPECT_EQ(ST_VarBt(&v), 0);
  // Created this late so that it captures the messages of the last call alone.
  sttest::Messages m;
  EXPECT_EQ(Build(&v, o, decl), -1);
  EXPECT_EQ(sttest::WithoutPrefix(m),
            "[ST_VarFromSym]: stProcDeclaration without linklabel cannot be a var\n");
}

TEST_F(VarFromSymTest, EnumBasicTypesFollowSizeSignAndVersion) {
  // One enum per row: the object's version, the declared size, the enumerator values, the basic
  // types expected for the block and for its last enumerator, and how many value bytes to compare.
  // A size of 0 stands for an enum that states none.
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
    // Version and size packed into one number for the failure output: version 41 with size 8 shows
    // as 4108.
    SCOPED_TRACE(c.version * 100 + c.size);
    TypedObj o(c.version);
    STDbgBuild_EnumPush(o.d, c.size, "E", "E");
    const int32_t block = o.Last();
    for (int64_t x : c.values) STDbgBuild_EnumValueAdd(o.d, x, "e");
    // The symbol of the last enumerator, which is why the value checks below use values.back().
    const int32_t last = o.Last();
    STDbgBuild_EnumPop(o.d);
    o.Finish();
    STVar v;
    Build(&v, o, last);
    EXPECT_EQ(ST_VarBt(&v), c.enumeratorBt);
    EXPECT_EQ(ST_VarIsValueKnown(&v), 1);
    // Both sides are cut to the enumerator's width. For the row with 1 and -2 that is one byte, so
    // 254 is compared with 254.
    EXPECT_EQ(Value(v, c.width), Value(c.values.back(), c.width));  // the low bytes only
    Build(&v, o, block);
    // A block's own basic type comes from its size alone, then step 12
    // looks for negative enumerators.
    const bool negative = c.values.back() < 0 || (c.values.size() > 1 && c.values[1] < 0);
    // A negative enumerator in a sized enum turns the block's type into the signed one. With size
    // 1 and values 1 and -2 the block gives 42 instead of 33; with size 4 and value -1 it gives 44
    // instead of 14.
    if (c.size != 0 && negative) EXPECT_EQ(ST_VarBt(&v), c.enumeratorBt);
    else EXPECT_EQ(ST_VarBt(&v), c.blockBt);
  }
}

TEST_F(VarFromSymTest, StructWithoutTypeSymbolBecomesUChar) {
  TypedObj o;
  const int32_t t = o.Type(0, 12);
  // All bits set means that there is no symbol behind the struct reference. The descriptor falls
  // back to basic type 3 and says so in a message.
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
  // The variable has a Pointer of its own on top of the typedef, so the test can tell whether the
  // two qualifier lists are joined in the right order.
  const int32_t tx = o.Type(0, 15, {1});
  o.Aux(ST_AT_ISYM, uint32_t(td));
  const int32_t x = o.Sym(ST_SC_DATA, ST_ST_STATIC, 0, "x", tx);
  // Shares the type entries of x, so the missing name is the one thing that can make the two
  // results differ.
  const int32_t y = o.Sym(ST_SC_DATA, ST_ST_STATIC, 0, nullptr, tx);
  o.Finish();

  STVar v;
  // Expanded, x is a pointer to an array of two pointers to int: qualifiers 1, 3, 1, with the
  // typedef's bounds 0..1 as the first dimension record.
  ASSERT_EQ(Build(&v, o, x, 1), 0);
  EXPECT_EQ(ST_VarBt(&v), 6);
  // The variable's own Pointer, then the typedef's Array and Pointer.
  EXPECT_EQ(ST_TypeQualifierFromVar(&v, 0), 1);
  EXPECT_EQ(ST_TypeQualifierFromVar(&v, 1), 3);
  EXPECT_EQ(ST_TypeQualifierFromVar(&v, 2), 1);
  EXPECT_EQ(v.dims[0].dim.high, 1);
  // The typedef stays on record even though its type has been replaced by the expansion.
  EXPECT_EQ(v.typedefHandle.iSym, td);

  // Without expansion the basic type stays 15 and the typedef's symbol is found in typeHandle.
  ASSERT_EQ(Build(&v, o, x, 0), 0);
  EXPECT_EQ(ST_VarBt(&v), 15);
  EXPECT_EQ(v.typeHandle.iSym, td);
  ASSERT_EQ(Build(&v, o, y, 0), 0);
  EXPECT_EQ(ST_VarBt(&v), 6);  // unnamed: expanded anyway
}

TEST_F(VarFromSymTest, SelfReferencingTypedefEndsWithAnError) {
  TypedObj o;
  const int32_t t = o.Type(0, 15);
  // The typedef's symbol index is not known until the symbol exists, and the symbol needs its type
  // entries first. The entry is therefore written as 0 and patched two steps later.
  const int32_t isym = o.Aux(ST_AT_ISYM, 0);
  const int32_t td = o.Sym(ST_SC_INFO, ST_ST_TYPEDEF, ST_STM_TYPEDEF, "T", t);
  static_cast<uint32_t*>(o.d->tables[STDBG_AUXS].array)[isym] = uint32_t(td);  // itself
  const int32_t x = o.Sym(ST_SC_DATA, ST_ST_STATIC, 0, "x", t);
  o.Finish();
  sttest::Messages m;
  STVar v;
  // Filled with junk so that leftovers of an abandoned expansion, or fields nobody set, would show
  // in the checks below.
  std::memset(&v, 0x5A, sizeof v);
  // The call still succeeds: the endless chain is reported as a message, and the caller gets a
  // usable descriptor.
  EXPECT_EQ(Build(&v, o, x, 1), 0);
  EXPECT_TRUE(m.contains("too deep")) << m.text().substr(0, 400);
  // The chain is cut where it cannot be built: the variable keeps naming the
  // typedef, unexpanded, and takes nothing from the record at the limit.
  EXPECT_EQ(ST_VarBt(&v), 15);
  EXPECT_EQ(v.typeHandle.iSym, td);
  EXPECT_EQ(v.typedefHandle.iSym, td);
  EXPECT_EQ(ST_TypeQualifierFromVar(&v, 0), 0);
  EXPECT_EQ(v.asym.iSym, uint32_t(x));
  EXPECT_EQ(v.dims[0].dim.iAuxIndexType, -1);
}

}  // namespace

namespace {

// Builds p without expansion, so its own qualifier list is empty and the predicates can answer
// correctly only by following the typedef to "pointer to struct S".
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
  ASSERT_EQ(Build(&v, o, p, 0), 0);
  ASSERT_EQ(ST_VarBt(&v), 15);
  EXPECT_EQ(ST_IsPointerFromVar(&v), 1);
  EXPECT_EQ(ST_IsPointerToStructOrUnionFromVar(&v), 1);
  // The resolved type is a pointer to the struct, not the struct itself.
  EXPECT_EQ(ST_IsStructOrUnionFromVar(&v), 0);
  EXPECT_EQ(ST_IsStructFromVar(&v), 1);  // the resolved constructors are not looked at
  EXPECT_EQ(ST_IsArrayFromVar(&v), 0);
  STVar out;
  // Resolving writes to a separate descriptor, which then holds the struct's basic type 12 and the
  // Pointer from the typedef.
  ASSERT_EQ(ST_ResolveTypedefFromVar(&v, &out, 0), 0);
  EXPECT_EQ(ST_VarBt(&out), 12);
  EXPECT_EQ(ST_TypeQualifierFromVar(&out, 0), 1);
  EXPECT_EQ(ST_VarBt(&v), 15);  // the source is unchanged
  // A null source gives an error return.
  EXPECT_EQ(ST_ResolveTypedefFromVar(nullptr, &out, 0), -1);
}

// Incomplete tags and arrays of unknown outer bound, read from each
// declaration's own type.
TEST_F(VarFromSymTest, IncompleteTypesAndUnknownBounds) {
  constexpr uint8_t kExternSt = 1;
  TypedObj o;
  // Adds a struct without members and returns its symbol index. Size 0 makes it count as
  // incomplete, a positive size as defined.
  auto aggregate = [&](const char* name, int64_t size) {
    STDbgBuild_AggregatePush(o.d, ST_STM_STRUCT, size, name, name);
    const int32_t i = o.Last();
    STDbgBuild_AggregatePop(o.d);
    return i;
  };
  // Writes the type words and, directly behind them, the reference to the tag. A caller that needs
  // bounds must add them right after this call, before any other entry.
  auto tagged = [&](uint32_t lc, uint32_t bt, const std::vector<int>& tqs, int32_t tag) {
    const int32_t t = o.Type(lc, bt, tqs);
    o.Aux(ST_AT_ISYM, uint32_t(tag));
    return t;
  };
  // An int array with lower bound 0. An upper bound of -1 stands for "not known"; the language
  // matters too, as the Fortran row expects no unknown bound for the same -1.
  auto array = [&](uint32_t lc, int64_t high) {
    const int32_t t = o.Type(lc, 6, {ST_TQ_ARRAY});
    o.Dim(0, high);
    return t;
  };
  const int32_t bodiless = aggregate("S", 0);
  const int32_t defined = aggregate("D", 8);
  // An enum has no body when it lists no enumerators, so nothing is added between Push and Pop.
  STDbgBuild_EnumPush(o.d, 0, "E", "E");
  const int32_t emptyEnum = o.Last();
  STDbgBuild_EnumPop(o.d);
  const int32_t ptrToBodiless = o.Type(0, 12, {ST_TQ_POINTER, ST_TQ_POINTER, ST_TQ_POINTER,
                                               ST_TQ_POINTER, ST_TQ_POINTER});
  o.Aux(ST_AT_ISYM, uint32_t(bodiless));  // after its More-Type-Info entry
  // One declaration and the result expected for it: answer is the return value, 0 when the type
  // could be read and 1 when it could not. The two flags are independent, so both can be set for
  // one symbol.
  struct Row {
    const char* what;
    int32_t sym;
    int answer, incomplete, unknownBound;
  } rows[] = {
      {"extern int a[]", o.Sym(ST_SC_DATA, kExternSt, 0, "a", array(0, -1)), 0, 0, 1},
      {"extern int b[10]", o.Sym(ST_SC_DATA, kExternSt, 0, "b", array(0, 9)), 0, 0, 0},
      {"C++ static member int m[]",
       o.Sym(ST_SC_DATA, ST_ST_STATIC_FIELD, 0, "m", array(3, -1)), 0, 0, 1},
      {"Fortran extern f(*)", o.Sym(ST_SC_DATA, kExternSt, 0, "f", array(1, -1)), 0, 0, 0},
      {"typedef int A[]", o.Sym(ST_SC_INFO, ST_ST_TYPEDEF, 10, "A", array(0, -1)), 0, 0, 1},
      {"typedef struct S T", o.Sym(ST_SC_INFO, ST_ST_TYPEDEF, 10, "T", tagged(0, 12, {}, bodiless)),
       0, 1, 0},
      {"typedef struct D U", o.Sym(ST_SC_INFO, ST_ST_TYPEDEF, 10, "U", tagged(0, 12, {}, defined)),
       0, 0, 0},
      {"typedef of five pointers to S",
       o.Sym(ST_SC_INFO, ST_ST_TYPEDEF, 10, "P", ptrToBodiless), 0, 1, 0},
      {"extern struct S x[]",
       o.Sym(ST_SC_DATA, kExternSt, 0, "x", [&] {
         // The tag reference has to stand before the bounds, so the array is put together here
         // rather than with the array helper, which writes no reference.
         const int32_t t = tagged(0, 12, {ST_TQ_ARRAY}, bodiless);
         o.Dim(0, -1);
         return t;
       }()),
       0, 1, 1},
      {"struct S itself", bodiless, 0, 1, 0},
      {"struct D itself", defined, 0, 0, 0},
      {"an enum without enumerators", emptyEnum, 0, 1, 0},
      // Static and Procedure-Begin symbols are not looked at, nor are locals.
      {"static int s[]", o.Sym(ST_SC_DATA, ST_ST_STATIC, 0, "s", array(0, -1)), 0, 0, 0},
      {"a procedure", o.Sym(ST_SC_TEXT, ST_ST_PROCEDURE_BEGIN, 3, "p", -1), 0, 0, 0},
      {"local int l[]", o.Sym(ST_SC_DATA, ST_ST_LOCAL, 0, "l", array(0, -1)), 0, 0, 0},
      // Types that cannot be read.
      {"typedef without type", o.Sym(ST_SC_INFO, ST_ST_TYPEDEF, 10, "N", -1), 1, 0, 0},
      {"typedef of a struct without Isym", o.Sym(ST_SC_INFO, ST_ST_TYPEDEF, 10, "Q", o.Type(0, 12)),
       1, 0, 0},
  };
  // Has to wait until here, because the initialisers of rows are still adding types and symbols.
  o.Finish();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    sttest::Messages m;
    // 7 is neither answer, so a flag the call failed to write would show up in the comparison,
    // also in the rows that return 1.
    int incomplete = 7, unknownBound = 7;
    EXPECT_EQ(Incomplete(o.At(row.sym), nullptr, &incomplete, &unknownBound), row.answer);
    EXPECT_EQ(incomplete, row.incomplete);
    EXPECT_EQ(unknownBound, row.unknownBound);
    // A type that could be read must not cause any message, whatever the flags say. The two
    // unreadable rows do report, and their text is checked further down.
    if (row.answer == 0) {
      EXPECT_EQ(m.size(), 0u) << m.text();
    }
  }

  // Finds a row's symbol by its description text. A text that matches no row gives null, for which
  // the query returns -1, so a misspelt text fails the check that uses it.
  auto sym_of = [&](const std::string& what) {
    for (const Row& row : rows)
      if (what == row.what) return o.At(row.sym);
    return static_cast<STSym*>(nullptr);
  };

  // The report names the given name, else the symbol's mangled name.
  sttest::Messages m;
  // Both result pointers may be null when the caller wants the return value alone.
  EXPECT_EQ(Incomplete(sym_of("typedef without type"), "given", nullptr, nullptr), 1);
  EXPECT_EQ(Incomplete(sym_of("typedef of a struct without Isym"), nullptr, nullptr, nullptr), 1);
  // (The missing Isym entry is also reported by the aux accessor.)
  const std::string said = sttest::WithoutPrefix(m);
  const std::string report =
      "[ST_HasIncompleteTypeDefinitionFromSym]: failed to parse type definition for ";
  // The first report must open the output. The second is searched for anywhere, since the
  // accessor's own message may stand in front of it.
  EXPECT_EQ(said.find(report + "\"given\" in \"\"\n"), 0u) << said;
  EXPECT_NE(said.find(report + "\"Q\" in \"\"\n"), std::string::npos) << said;

  // The unknown-bound check can be switched off.
  ST_SetDebugFlagFNumber(STFLAG_noUnkonwnBoundArrayCheck, 1);
  // With the flag set, "extern int a[]" has nothing left to report. The array of struct S still
  // counts as incomplete, so the flag switches off one check and not the whole query.
  int incomplete = 7, unknownBound = 7;
  EXPECT_EQ(Incomplete(sym_of("extern int a[]"), nullptr, &incomplete, &unknownBound), 0);
  EXPECT_EQ(unknownBound, 0);
  EXPECT_EQ(Incomplete(sym_of("extern struct S x[]"), nullptr, &incomplete, &unknownBound), 0);
  EXPECT_EQ(incomplete, 1);
  EXPECT_EQ(unknownBound, 0);
  // Both flags still hold values from the call before or 7-style defaults; a null symbol returns
  // -1 and must nevertheless clear them.
  EXPECT_EQ(Incomplete(nullptr, "x", &incomplete, &unknownBound), -1);
  EXPECT_EQ(incomplete, 0);
  EXPECT_EQ(unknownBound, 0);
}

}  // namespace

namespace {

enum : uint8_t { kExtern = 1 };
// The two label classes the maps here use: a label with data behind it, and one that its own map
// leaves undefined.
enum : uint8_t { kLlcData = 1, kLlcUndefined = 11 };

// Makes a label whose three names are the same. iDbg and iSym say which object of the map holds
// the symbol and where; -1 for both means that no object does. Labels other than data labels get
// the text storage class.
dnmasm::Label MapLabel(const char* name, uint8_t llc, int32_t iDbg, int32_t iSym, uint64_t address,
                       uint32_t flags = 0) {
  dnmasm::Label l;
  l.useName = l.mangledName = l.linkName = name;
  l.llc = llc;
  l.sc = llc == kLlcData ? ST_SC_DATA : ST_SC_TEXT;
  l.iDbg = iDbg;
  l.iSym = iSym;
  l.address = address;
  l.size = 4;
  l.flags = flags;
  return l;
}

// Makes a type entry of a map: the struct's name and the object and symbol where it is described.
dnmasm::Type MapType(const char* name, int32_t iDbg, int32_t iSym) {
  dnmasm::Type t;
  t.useName = t.mangledName = name;
  t.iDbg = iDbg;
  t.iSym = iSym;
  t.stm = ST_STM_STRUCT;
  return t;
}

// Name maps attached to one symtab whose client relocates by 0x100; each
// dlo file of a map stands loaded with a debug object built here.
class VarFromSymMaps : public VarFromSymTest {
 protected:
  // The client has to be complete before the symtab is created, since the symtab is given a
  // pointer to it. log_ is passed along so that the relocation function can count its calls.
  void SetUp() override {
    VarFromSymTest::SetUp();
    STClient_InitDefault(&client_);
    client_.RunTimeAddressFromAddress = &sttest::AddOffsetRelocation;
    tab_ = ST_CreateSymTab(&client_, &log_, nullptr, nullptr);
    ASSERT_NE(tab_, nullptr);
  }
  void TearDown() override {
    // The objects belong to the test: unhooked before the maps are freed.
    for (TypedObj* o : objs_) {
      // Cuts the links in both directions, map to object and object to map, which Attach set by
      // hand.
      o->d->dloFile->dbg = nullptr;
      o->d->dnm = nullptr;
      o->d->dloFile = nullptr;
      o->d->symTab = nullptr;
    }
    ST_FreeSymTab(tab_);
    VarFromSymTest::TearDown();
  }
  // Lays out d with one dlo file per object (file flag bit 0 set for the
  // flagged ones: their externs are declarations to resolve) and attaches
  // it.
  STDnm* Attach(dnmasm::Description d, const char* fileName, std::vector<TypedObj*> objs,
                std::vector<bool> flagged) {
    // The position in objs becomes the dlo file's index in the map, which is the number labels and
    // types use as iDbg. flagged must have an entry for each object.
    for (size_t i = 0; i < objs.size(); ++i) {
      dnmasm::DloFile f;
      f.name = f.baseName = "o" + std::to_string(i) + ".o";
      f.language = 0;
      f.flags = flagged[i] ? 1u : 0u;
      d.dloFiles.push_back(f);
    }
    STDnm* dnm = dnmasm::Assemble(d, fileName);
    EXPECT_NE(dnm, nullptr);
    EXPECT_EQ(ST_AttachDnm(tab_, dnm, 0, 0), 0);
    auto* dlos = static_cast<STDloFile*>(*STDnm_TableArrayField(dnm, STDNM_DloFiles));
    for (size_t i = 0; i < objs.size(); ++i) {
      // Checks that the flag survived assembly, because the resolving tests would otherwise fail
      // for a reason that is hard to see.
      EXPECT_EQ((dlos[i].flags[0] & 1) != 0, bool(flagged[i]));
      STDbg* o = objs[i]->d;
      // Does by hand what loading would do: each side is made to point at the other, so lookups
      // through the map reach the object built in memory.
      dlos[i].dbg = o;
      o->dnm = dnm;
      o->iDlo = int32_t(i);
      o->dloFile = &dlos[i];
      o->symTab = tab_;
      // Remembered so that TearDown can undo the links.
      objs_.push_back(objs[i]);
    }
    return dnm;
  }

  STClient client_{};
  sttest::RelocationLog log_;
  STSymTab* tab_ = nullptr;
  std::vector<TypedObj*> objs_;
};

// Map A (slot 1): object 0 declares, object 1 defines an array; map B (slot
// 2): object 0 defines.
//   A0 (flagged): extern long x, extern int a[], struct S (incomplete) s,
//       struct U (incomplete) u, the declaration wf, the label L
//   A1: int a[10]
//   B0: int x, struct S { size 8 }, struct U (incomplete)
// A's labels: a (data, A1's definition), wf (weak Undefined); B's: x
// (Undefined, B0's definition).  Only B lists types.
class TwoMapsOfObjects : public VarFromSymMaps {
 protected:
  void SetUp() override {
    VarFromSymMaps::SetUp();
    // The declaration has basic type 8 and value 0x10, the definition in B0 type 6 and value
    // 0x2000. The differences let a test see which of the two each part of the descriptor came
    // from.
    x = a0.Sym(ST_SC_DATA, kExtern, 0, "x", a0.Type(0, 8), 0x10);
    const int32_t ta = a0.Type(0, 6, {ST_TQ_ARRAY});
    a0.Dim(0, -1);
    arr = a0.Sym(ST_SC_DATA, kExtern, 0, "a", ta, 0x3000);
    // The tags must exist before the variables, whose type entries hold the tags' symbol indices.
    sTag = Struct(a0, "S", 0);
    uTag = Struct(a0, "U", 0);
    s = a0.Sym(ST_SC_DATA, ST_ST_STATIC, 0, "s", TagType(a0, sTag), 0x20);
    u = a0.Sym(ST_SC_DATA, ST_ST_STATIC, 0, "u", TagType(a0, uTag), 0x28);
    STDbgBuild_ProcDeclarationAdd(a0.d, "wf", "wf", "wf");
    wf = a0.Last();
    GAdr at = gadr_make(0x4000);
    STDbgBuild_LabelAdd(a0.d, &at, "L");
    label = a0.Last();
    // Each object is finished before Attach hands it to a map.
    a0.Finish();

    const int32_t ta10 = a1.Type(0, 6, {ST_TQ_ARRAY});
    // Bounds 0..9, the ones that A0's open array should take over.
    a1.Dim(0, 9);
    arrDef = a1.Sym(ST_SC_DATA, kExtern, 0, "a", ta10, 0x3000);
    a1.Finish();

    xDef = b0.Sym(ST_SC_DATA, kExtern, 0, "x", b0.Type(0, 6), 0x2000);
    sDef = Struct(b0, "S", 8);
    uB = Struct(b0, "U", 0);
    b0.Finish();

    dnmasm::Description da;
    // The weak-procedure test depends on this format and changes it to see the other outcome.
    da.objectModuleFormat = 3;
    // The label points at object 1, so a search for "a" leads from the declaration in A0 to the
    // definition in A1.
    da.labels = {MapLabel("a", kLlcData, 1, arrDef, 0x3000),
                 MapLabel("wf", kLlcUndefined, -1, -1, dnmasm::kNoAddress, 1u << 9)};
    mapA = Attach(da, "/maps/a.dnm", {&a0, &a1}, {true, false});
    dnmasm::Description db;
    // This label is undefined yet names a symbol in object 0; that combination is what lets A0's
    // declaration of x be replaced.
    db.labels = {MapLabel("x", kLlcUndefined, 0, xDef, 0x2000)};
    db.types = {MapType("S", 0, sDef), MapType("U", 0, uB)};
    mapB = Attach(db, "/maps/b.dnm", {&b0}, {false});
    // The tests compare type handles with these slot numbers, so the attach order above matters.
    ASSERT_EQ(mapA->dnmIndex, 1);
    ASSERT_EQ(mapB->dnmIndex, 2);
  }
  void TearDown() override {
    EXPECT_EQ(tab_->dlaFilePointerRefCount, 0);  // every name-map walk was ended
    VarFromSymMaps::TearDown();
  }
  // Adds a struct without members and returns its symbol; size 0 leaves it incomplete.
  static int32_t Struct(TypedObj& o, const char* name, int64_t size) {
    STDbgBuild_AggregatePush(o.d, ST_STM_STRUCT, size, name, name);
    const int32_t i = o.Last();
    STDbgBuild_AggregatePop(o.d);
    return i;
  }
  // Type entries for a plain variable of the given struct, with the tag reference directly behind
  // the type word.
  static int32_t TagType(TypedObj& o, int32_t tag) {
    const int32_t t = o.Type(0, 12);
    o.Aux(ST_AT_ISYM, uint32_t(tag));
    return t;
  }

  // Owned by the fixture, so they still exist when TearDown unhooks them from the maps.
  TypedObj a0, a1, b0;
  int32_t x, arr, sTag, uTag, s, u, wf, label, arrDef, xDef, sDef, uB;
  STDnm* mapA = nullptr;
  STDnm* mapB = nullptr;
  STVar v;
};

TEST_F(TwoMapsOfObjects, ExternDeclarationTakesTheDefinitionOfAnotherMap) {
  // The definition's type, the declaration's storage class and location.
  ASSERT_EQ(ST_VarFromSym(&v, nullptr, a0.At(x), 1, 1), 0);
  // The descriptor now belongs to B0's object and symbol, while the value further down is still
  // 0x10 from the declaration and not 0x2000.
  EXPECT_EQ(v.asym.dbg, b0.d);
  EXPECT_EQ(v.asym.iSym, uint32_t(xDef));
  EXPECT_EQ(ST_VarBt(&v), 6);
  EXPECT_EQ(v.asym.sc, ST_SC_DATA);
  EXPECT_EQ(v.asym.value, 0x10);
  // Without fResolve, or from an object whose dlo file is not flagged, the
  // declaration stays.
  ASSERT_EQ(ST_VarFromSym(&v, nullptr, a0.At(x), 1, 0), 0);
  EXPECT_EQ(v.asym.dbg, a0.d);
  EXPECT_EQ(ST_VarBt(&v), 8);
  // Clears the file flag of A0. Asking for resolution is then no longer enough: both the argument
  // and the flag are needed.
  a0.d->dloFile->flags[0] &= uint8_t(~1u);
  ASSERT_EQ(ST_VarFromSym(&v, nullptr, a0.At(x), 1, 1), 0);
  EXPECT_EQ(v.asym.dbg, a0.d);
}

TEST_F(TwoMapsOfObjects, UnknownOuterBoundComesFromTheDefiningObject) {
  ASSERT_EQ(ST_VarFromSym(&v, nullptr, a0.At(arr), 1, 1), 0);
  EXPECT_EQ(v.asym.dbg, a0.d);  // A1's a is no Undefined label: the declaration stays
  // The bounds 0..9 are copied from A1, although the descriptor itself still belongs to A0.
  EXPECT_EQ(v.dims[0].dim.low, 0);
  EXPECT_EQ(v.dims[0].dim.high, 9);
  // Without resolving, the bound stays open at -1.
  ASSERT_EQ(ST_VarFromSym(&v, nullptr, a0.At(arr), 1, 0), 0);
  EXPECT_EQ(v.dims[0].dim.high, -1);
  // The flag that turns off the unknown-bound check also stops the bound from being filled in,
  // even when resolving is asked for.
  ST_SetDebugFlagFNumber(STFLAG_noUnkonwnBoundArrayCheck, 1);
  ASSERT_EQ(ST_VarFromSym(&v, nullptr, a0.At(arr), 1, 1), 0);
  EXPECT_EQ(v.dims[0].dim.high, -1);
}

// The incomplete-type query reads the declaration alone, whatever other
// objects define.
TEST_F(TwoMapsOfObjects, IncompleteTypeQueryReadsTheDeclarationAlone) {
  // A1 defines the array with ten elements and B0 a complete S, so answers of 1 show that neither
  // was consulted.
  int incomplete = 7, unknownBound = 7;
  EXPECT_EQ(Incomplete(a0.At(arr), nullptr, &incomplete, &unknownBound), 0);
  EXPECT_EQ(unknownBound, 1);
  EXPECT_EQ(Incomplete(a0.At(sTag), nullptr, &incomplete, &unknownBound), 0);
  EXPECT_EQ(incomplete, 1);
}

TEST_F(TwoMapsOfObjects, IncompleteStructResolvesOverTheWholeSymTab) {
  // A lists no type S: B's complete one is found over the whole symtab.
  ASSERT_EQ(ST_VarFromSym(&v, nullptr, a0.At(s), 1, 1), 0);
  // Slot 2, object 0 and the symbol of B0's struct: the handle has to name the map as well, since
  // the type lies outside the variable's own map.
  EXPECT_EQ(v.typeHandle.iDnm, 2);
  EXPECT_EQ(v.typeHandle.iDbg, 0);
  EXPECT_EQ(v.typeHandle.iSym, sDef);
  EXPECT_EQ(ST_TypeSymFromVar(&v), b0.At(sDef));
  // Without resolving, the variable keeps the incomplete struct of its own object.
  ASSERT_EQ(ST_VarFromSym(&v, nullptr, a0.At(s), 1, 0), 0);
  EXPECT_EQ(ST_TypeSymFromVar(&v), a0.At(sTag));
  // U is incomplete everywhere and stays.
  ASSERT_EQ(ST_VarFromSym(&v, nullptr, a0.At(u), 1, 1), 0);
  EXPECT_EQ(ST_TypeSymFromVar(&v), a0.At(uTag));
}

TEST_F(TwoMapsOfObjects, WeakUndefinedProcedureDeclarationIsNoVariable) {
  // Behind a weak Undefined label of an object-format-3 map; in another
  // format the declaration is an error.
  sttest::Messages m;
  // The return value 1 is separate from success and from the error -1: the procedure is absent,
  // which is allowed for a weak one, and the message says so.
  EXPECT_EQ(ST_VarFromSym(&v, nullptr, a0.At(wf), 1, 1), 1);
  EXPECT_EQ(sttest::WithoutPrefix(m), "wf is a nonexistent weak procedure.\n");
  m.clear();
  // Changing the format on the attached map is enough to turn the same symbol into an error.
  mapA->objectModuleFormat = 2;
  EXPECT_EQ(ST_VarFromSym(&v, nullptr, a0.At(wf), 1, 1), -1);
  EXPECT_EQ(sttest::WithoutPrefix(m), "[ST_VarFromSym]: stProcDeclaration without linklabel cannot be a var\n");
}

TEST_F(TwoMapsOfObjects, LabelsAreRelocatedByTheClient) {
  ASSERT_EQ(ST_VarFromSym(&v, nullptr, a0.At(label), 1, 1), 0);
  // The label lies at 0x4000 and the client adds 0x100.
  EXPECT_EQ(v.asym.value, 0x4100);
  // One call for one label; a second would mean that the offset could be added twice.
  EXPECT_EQ(log_.calls, 1);
  EXPECT_EQ(log_.sc, 1);  // as text
}

}  // namespace

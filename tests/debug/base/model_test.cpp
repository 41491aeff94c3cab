// Display names and predicates of the symbol model's code sets.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "base/st_model.h"
#include "base/st_test_util.h"

using sttest::Messages;

namespace {

class StModel : public sttest::FreshFlags {};

// The name is a callable, not a finished string, so each lookup runs just before its comparison.
// Texts for unknown codes live in a small set of reused scratch buffers, and building them all in
// advance would let later rows overwrite earlier ones.
struct Row {
  const char* what;
  std::function<const char*()> name;
  const char* want;
};

TEST_F(StModel, DisplayNamesOfEveryCodeSet) {
  // Rows sit at the edges and gaps of each code set: stm 20 is the last known and 21 is not, while
  // sc 33 is a gap before 34. Some lookups need their second argument: st 7 with 5 opens a struct,
  // with 3 a plain block, and st 9 is a member unless the stm is 9. Language 4 turns struct into
  // record, and language 1 turns a packed array into FArray. An unknown code is shown with its
  // number, but at 255 and -1 share one fixed name.
  const Row rows[] = {
      {"st 0", [] { return ST_SbFStAndStm(0, 0); }, "stNil"},
      {"st 6", [] { return ST_SbFStAndStm(6, 3); }, "Procedure-Begin"},
      {"st 7/5", [] { return ST_SbFStAndStm(7, 5); }, "Struct-Begin"},
      {"st 7/20", [] { return ST_SbFStAndStm(7, 20); }, "Lambda-Class-Begin"},
      {"st 7/3", [] { return ST_SbFStAndStm(7, 3); }, "Block-Begin"},
      {"st 8/1", [] { return ST_SbFStAndStm(8, 1); }, "File-End"},
      {"st 8/15", [] { return ST_SbFStAndStm(8, 15); }, "Common-End"},
      {"st 8/9", [] { return ST_SbFStAndStm(8, 9); }, "Block-End"},
      {"st 9/9", [] { return ST_SbFStAndStm(9, 9); }, "EnumVal"},
      {"st 9/0", [] { return ST_SbFStAndStm(9, 0); }, "Member"},
      {"st 25/14", [] { return ST_SbFStAndStm(25, 14); }, "Package-Begin"},
      {"st 26/2", [] { return ST_SbFStAndStm(26, 2); }, "Namespace-End"},
      {"st 26/0", [] { return ST_SbFStAndStm(26, 0); }, "UnknownSpace-End"},
      {"st 29/2", [] { return ST_SbFStAndStm(29, 2); }, "Namespace-Using-Alias"},
      {"st 29/14", [] { return ST_SbFStAndStm(29, 14); }, "Package-Rename-Alias"},
      {"st 29/1", [] { return ST_SbFStAndStm(29, 1); }, "UnknownSpace-Using-Alias"},
      {"st 24", [] { return ST_SbFStAndStm(24, 0); }, "Uplevel-Display"},
      {"st 39", [] { return ST_SbFStAndStm(39, 0); }, "Thread-Local"},
      {"st 12", [] { return ST_SbFStAndStm(12, 0); }, "<<unknown_st(12)>>"},
      {"st 30", [] { return ST_SbFStAndStm(30, 0); }, "<<unknown_st(30)>>"},
      {"st 40", [] { return ST_SbFStAndStm(40, 0); }, "<<unknown_st(40)>>"},
      {"stm 0", [] { return ST_SbFStm(0); }, "stmNil"},
      {"stm 17", [] { return ST_SbFStm(17); }, "Ada Array"},
      {"stm 20", [] { return ST_SbFStm(20); }, "LambdaClass"},
      {"stm 21", [] { return ST_SbFStm(21); }, "<<unknown_stm(21)>>"},
      {"sc 7", [] { return ST_SbFSc(7); }, "ZENTA-Local"},
      {"sc 9", [] { return ST_SbFSc(9); }, "<<unknown_sc(9)>>"},
      {"sc 20", [] { return ST_SbFSc(20); }, "Optimized-Away"},
      {"sc 21", [] { return ST_SbFSc(21); }, "<<unknown_sc(21)>>"},
      {"sc 29", [] { return ST_SbFSc(29); }, "Reg-Plus-Offset-Bits"},
      {"sc 33", [] { return ST_SbFSc(33); }, "<<unknown_sc(33)>>"},
      {"sc 34", [] { return ST_SbFSc(34); }, "Initial-SP-Plus-Offset"},
      {"sc 35", [] { return ST_SbFSc(35); }, "<<unknown_sc(35)>>"},
      {"bt 0", [] { return ST_SbFBt(0, 0); }, "<<unknown_bt(0)>>"},
      {"bt 1", [] { return ST_SbFBt(1, 0); }, "Adr"},
      {"bt 12", [] { return ST_SbFBt(12, 0); }, "Struct"},
      {"bt 12 Ada", [] { return ST_SbFBt(12, 4); }, "Record"},
      {"bt 29", [] { return ST_SbFBt(29, 0); }, "Code(Internal use only)"},
      {"bt 39", [] { return ST_SbFBt(39, 0); }, "1 bit"},
      {"bt 40", [] { return ST_SbFBt(40, 0); }, "<<unknown_bt(40)>>"},
      {"bt 46", [] { return ST_SbFBt(46, 0); }, "<<unknown_bt(46)>>"},
      {"bt 53", [] { return ST_SbFBt(53, 0); }, "<<unknown_bt(53)>>"},
      {"bt 54", [] { return ST_SbFBt(54, 0); }, "DotMacro"},
      {"bt 55", [] { return ST_SbFBt(55, 0); }, "<<unknown_bt(55)>>"},
      {"bt 56", [] { return ST_SbFBt(56, 0); }, "<<unknown_bt(56)>>"},
      {"bt 57", [] { return ST_SbFBt(57, 0); }, "UInt1"},
      {"bt 71", [] { return ST_SbFBt(71, 0); }, "wchar_t"},
      {"bt 72", [] { return ST_SbFBt(72, 0); }, "<<unknown_bt(72)>>"},
      {"tq 0", [] { return ST_SbFTq(0, 0, 1); }, ""},
      {"tq 1", [] { return ST_SbFTq(1, 0, 0); }, "Pointer to"},
      {"tq 1 blank", [] { return ST_SbFTq(1, 0, 1); }, "Pointer to "},
      {"tq 7 Fortran", [] { return ST_SbFTq(7, 1, 0); }, "FArray of"},
      {"tq 7 C", [] { return ST_SbFTq(7, 0, 1); }, "Packed array of "},
      {"tq 11", [] { return ST_SbFTq(11, 0, 0); }, "template"},
      {"tq 12", [] { return ST_SbFTq(12, 0, 0); }, "<<unknown_tq(12)>>"},
      {"lc 3", [] { return ST_SbFLc(3); }, "C++"},
      {"lc 30", [] { return ST_SbFLc(30); }, "Custom"},
      {"lc 2", [] { return ST_SbFLc(2); }, "<<unknown_lc(2)>>"},
      {"at 0", [] { return ST_SbFAt(0); }, "Type-Info"},
      {"at 14", [] { return ST_SbFAt(14); }, "Dn-High32"},
      {"at 15", [] { return ST_SbFAt(15); }, "<<unknown_at(15)>>"},
      {"at 255", [] { return ST_SbFAt(255); }, "Unknown-At"},
      {"at -1", [] { return ST_SbFAt(-1); }, "Unknown-At"},
      {"llc 3", [] { return ST_SbFLlc(3); }, "Procedure-End"},
      {"llc 4", [] { return ST_SbFLlc(4); }, "<<unknown_llc(4)>>"},
      {"llc 12", [] { return ST_SbFLlc(12); }, "<<unknown_llc(12)>>"},
      {"llc 14", [] { return ST_SbFLlc(14); }, "DataTrace-End"},
      {"llc 15", [] { return ST_SbFLlc(15); }, "<<unknown_llc(15)>>"},
      {"xrt 0", [] { return ST_SbFXrt(0); }, "<<unknown_xrt(0)>>"},
      {"xrt 5", [] { return ST_SbFXrt(5); }, "Read,Write"},
      {"xrt 9", [] { return ST_SbFXrt(9); }, "<<unknown_xrt(9)>>"},
      {"stmt 15", [] { return ST_SbFStmt(15); }, "STMT_Flow_Label"},
      {"stmt min", [] { return ST_SbFStmt(INT32_MIN); }, "<<unknown_stmt(-2147483648)>>"},
      {"expr 6", [] { return ST_SbFExpr(6); }, "EXPR_Field"},
      {"expr 7", [] { return ST_SbFExpr(7); }, "<<unknown_expr(7)>>"},
      {"op 0", [] { return ST_SbFOp(0); }, "OP_Error"},
      {"op 39", [] { return ST_SbFOp(39); }, "OP_VA_Copy"},
      {"op 40", [] { return ST_SbFOp(40); }, "<<unknown_op(40)>>"},
      {"packing 0", [] { return ST_SbFPacking(0); }, "packed"},
      {"packing 2", [] { return ST_SbFPacking(2); }, "<<unknown_type(2)>>"},
      {"svt", [] { return ST_SbFSvt(3); }, "<<unknown svt>>"},
      {"keyword 5", [] { return ST_SbFStmKeyword(5, 0); }, "struct"},
      {"keyword 5 Ada", [] { return ST_SbFStmKeyword(5, 4); }, "record"},
      {"keyword 20", [] { return ST_SbFStmKeyword(20, 3); }, "lambda class"},
      {"keyword 3", [] { return ST_SbFStmKeyword(3, 0); }, ""},
  };
  // The strings are compared by content, as the lookups promise no particular pointer. The label
  // tells which row failed.
  for (const Row& r : rows) EXPECT_STREQ(r.name(), r.want) << r.what;
}

// A caller may hold several unknown texts at once, for example as arguments of one print call.
// This text and the seven made after it are eight in all, and the first must still be intact.
TEST_F(StModel, UnknownTextsLastForEightMoreScratchTexts) {
  const char* first = ST_SbFSc(9);
  for (int i = 0; i < 7; ++i) ST_SbFStm(100 + i);
  EXPECT_STREQ(first, "<<unknown_sc(9)>>");
}

TEST_F(StModel, LanguageNamesOfBasicTypesApplyTheirRulesInOrder) {
  struct Case {
    int bt, lc;
    const char* want;
  };
  // The second number is the language, and it can change the word: type 21 is boolean for 4,
  // logical for 1 and bool for 0. Where a language has no word of its own the common one is used,
  // so type 12 stays struct for language 1. Types 0 and 55 have names here, although ST_SbFBt
  // calls them unknown, so the two lookups cannot stand in for each other.
  const Case cases[] = {
      {21, 4, "boolean"},   {21, 0, "bool"},          {25, 3, "bool"},
      {21, 1, "logical"},   {16, 1, "integer*8"},     {38, 1, "complex*32"},
      {12, 1, "struct"},    {12, 4, "record"},        {2, 4, "byte_integer"},
      {45, 0, "vector"},    {71, 0, "wchar_t"},       {55, 4, "package"},
      {55, 0, "namespace"}, {57, 4, "unsigned_8"},    {57, 0, "unsigned byte"},
      {47, 0, "unsigned byte"}, {0, 0, "undefined"},
  };
  for (const Case& c : cases) EXPECT_STREQ(ST_SbFBtAndLc(c.bt, c.lc), c.want) << c.bt << "/" << c.lc;
  Messages m;
  // One gap, one code past the end and one negative code. Each returns the same fixed word, so the
  // number appears only in the message.
  for (int bt : {46, 72, -1}) EXPECT_STREQ(ST_SbFBtAndLc(bt, 0), "bad_type");
  EXPECT_EQ(m.text(),
            "<libst>: [ST_SbFBtAndLc] encountered bad type 46\n"
            "<libst>: [ST_SbFBtAndLc] encountered bad type 72\n"
            "<libst>: [ST_SbFBtAndLc] encountered bad type -1\n");
}

TEST_F(StModel, AccessAndLineStabPictures) {
  // The low two bits are one field, not separate flags: 1 is public, 2 protected and 3 private.
  // Bit 4 adds Virtual, and the two bits above it add Indirect and Hidden. So 0x1F has 3 in the
  // low field and reads Private, while 0x1E has 2 and reads Protected.
  EXPECT_STREQ(ST_SbFAccess(20, 0, 0x1F), "Indirect Private Virtual (Hidden)");
  EXPECT_STREQ(ST_SbFAccess(20, 0, 0x1E), "Indirect Protected Virtual (Hidden)");
  EXPECT_STREQ(ST_SbFAccess(20, 0, 1), "Public");
  EXPECT_STREQ(ST_SbFAccess(20, 0, 4), "Virtual");
  EXPECT_STREQ(ST_SbFAccess(20, 0, 0), "");
  // The same kind of access value gives an empty text for st 9, so the result depends on the
  // symbol type as well as the bits.
  EXPECT_STREQ(ST_SbFAccess(9, 0, 3), "");

  // The picture has fixed columns: four characters, a comma, four characters, then a mark only if
  // one applies. An empty half is filled with blanks to keep listings aligned, and with both
  // halves empty the comma becomes a blank too.
  EXPECT_STREQ(ST_SbFLineStabFlagFields(0, 1, 1, ST_LINESTAB_FLAG_24), "(  FT,BeLp%)");
  EXPECT_STREQ(ST_SbFLineStabFlagFields(0, 0, 0, 0), "(         )");
  EXPECT_STREQ(ST_SbFLineStabFlagFields(1, 2, 0, 0), "(noFT,Data)");
  // The ignored flag takes over the right half, whatever code 19 would have shown, while the mark
  // for flag 25 is still added.
  EXPECT_STREQ(ST_SbFLineStabFlagFields(1, 0, 19, ST_LINESTAB_FLAG_IGNORED | ST_LINESTAB_FLAG_25),
               "(    ,Ignr#)");
  EXPECT_STREQ(ST_SbFLineStabFlagFields(0, 0, 18, ST_LINESTAB_FLAG_SKIPPED), "(    ,BeTr*)");
  // There is room for one mark only: with both flags set, the one for flag 25 wins over the star
  // for skipped.
  EXPECT_STREQ(ST_SbFLineStabFlagFields(0, 0, 16, ST_LINESTAB_FLAG_25 | ST_LINESTAB_FLAG_SKIPPED),
               "(    ,Data#)");
}

TEST_F(StModel, CodePredicates) {
  using Pred = int (*)(uint32_t);
  struct Set {
    const char* name;
    Pred pred;
    // The full list of accepted codes; any other code below 80 must be refused.
    std::initializer_list<uint32_t> yes;
  };
  // Several sets are built from others, and a change to one must be carried over: any reference is
  // reference plus fake reference, tag is class-like plus 8, and struct/union joins the two single
  // sets. Enum and user type overlap without one holding the other, as 67 is an enum code but not
  // a user type.
  const Set sets[] = {
      {"logical", ST_IsLogicalBt, {21, 25, 26, 27, 39}},
      {"enum", ST_IsEnumBt, {14, 33, 34, 36, 42, 43, 44, 67}},
      {"struct/union", ST_IsStructOrUnionBt, {12, 13}},
      {"union", ST_IsUnionBt, {13}},
      {"struct", ST_IsStructBt, {12}},
      {"real", ST_IsRealBt, {10, 11, 30, 63}},
      {"user type", ST_IsUserTypeBt, {12, 13, 14, 15, 33, 34, 36, 42, 43, 44, 64, 65, 66}},
      {"array", ST_IsArrayTq, {3, 7}},
      {"proc", ST_IsProcTq, {2, 5}},
      {"reference", ST_IsReferenceTq, {4}},
      {"fake reference", ST_IsFakeReferenceTq, {6}},
      {"any reference", ST_IsAnyReferenceTq, {4, 6}},
      {"constructor", ST_IsTypeConstructorTq, {1, 2, 3, 4, 5, 6, 7}},
      {"class-like", ST_IsClassLikeStm, {5, 6, 7, 20}},
      {"tag", ST_IsTagStm, {5, 6, 7, 8, 20}},
  };
  for (const Set& s : sets)
    for (uint32_t code = 0; code < 80; ++code) {
      // Running on to 79 goes past the highest named basic type, 71, so codes beyond the table are
      // tried too.
      bool in = std::find(s.yes.begin(), s.yes.end(), code) != s.yes.end();
      // The result must be exactly 1 or 0; another nonzero value for yes would fail.
      EXPECT_EQ(s.pred(code), in ? 1 : 0) << s.name << " " << code;
    }
  for (uint32_t bt = 0; bt < 80; ++bt)
    EXPECT_EQ(ST_IsComplexBt(bt), bt == 20 || bt == 24 || bt == 38) << bt;
  // Code 7 has two meanings, told apart by the language: a Fortran array for 1, a packed array for
  // 0. Exactly one of the two predicates holds for each, while ST_IsArrayTq accepts code 7 without
  // asking for a language.
  EXPECT_EQ(ST_IsFArrayTq(7, 1), 1);
  EXPECT_EQ(ST_IsFArrayTq(7, 0), 0);
  EXPECT_EQ(ST_IsPackedArrayTq(7, 0), 1);
  EXPECT_EQ(ST_IsPackedArrayTq(7, 1), 0);
  // Code 3 is an array as well, but not a packed one.
  EXPECT_EQ(ST_IsPackedArrayTq(3, 0), 0);
}

}  // namespace

// Display names and predicates of the symbol model's code sets.

#include "base/st_model.h"

#include <cstring>

#include "gen_mem.h"
#include "mt_vsprintf.h"
#include "base/st_message.h"

namespace {

// Longest unknown-code text: "<<unknown_stmt(-2147483648)>>" and its NUL.
constexpr int kUnknownSlot = 30;
// Longest access text: "Indirect Protected Virtual (Hidden)" and its NUL.
constexpr int kAccessSlot = 36;
// Room for the text of ST_SbFLineStabFlagFields, which takes at most 12 characters and its NUL:
// two parentheses, a four-character entry, a comma, a four-character word and a marker.
constexpr int kLineStabSlot = 30;

// Looks a code up by position. The array length is deduced, so appending a name widens the
// accepted range by itself. A code outside the table and a null gap inside it are treated alike:
// in kStNames both 12 and 40 give an unknown text with the tag and the number.
template <size_t N>
const char* from_table(const char* const (&names)[N], int code, const char* tag) {
  // The sign is tested before the cast, since a negative code cast to size_t would become a huge
  // number.
  if (code >= 0 && size_t(code) < N && names[code] != nullptr) return names[code];
  return ST_SbFUnknown(tag, code);
}

// Position is the code, so the nulls hold places and can't be dropped. Those marked with a number
// get their text in ST_SbFStAndStm before the table is consulted; 12, 13 and 30 come out as
// unknown.
const char* const kStNames[] = {
    "stNil", "Extern", "Static", "Param", "Local", "Label", "Procedure-Begin",
    nullptr /* 7: by stm */, nullptr /* 8: by stm */, nullptr /* 9: by stm */,
    "Typedef", "File-Begin", nullptr, nullptr, "Common-Begin", "Variant-Tag",
    "Variant-Begin", "Variant-End", "Variant-Number", "Variant-Range",
    "Parent-Class", "Static-Field", "Virtual-Function-Table", "Member-Function",
    "Uplevel-Display", nullptr /* 25 */, nullptr /* 26 */, "Namespace-Using",
    "Namespace-Using-Id", nullptr /* 29 */, nullptr, "Template-Value-Param",
    "Template-Type-Param", "Friend", "Field-Offset", "Procedure-Declaration",
    "Constant", "Template-Template-Param", "Double-Constant", "Thread-Local",
};

// The positions are the same stm codes that the switches in ST_SbFStAndStm and ST_SbFStmKeyword
// use, for example 2 for Namespace, 14 for Package and 20 for LambdaClass.
const char* const kStmNames[] = {
    "stmNil", "File", "Namespace", "Procedure", "Scope", "Struct", "Class",
    "Union", "Enum", "EnumVal", "Typedef", "VariantBlock", "Try-Scope",
    "Catch-Scope", "Package", "Common-Block", "DoubleVal", "Ada Array",
    "Ada Subrange", "Ada Access", "LambdaClass",
};

// The run of nulls covers 21 to 28 and keeps Reg-Plus-Offset-Bits at 29.
const char* const kScNames[] = {
    "scNil", "Text", "Data", "Bss", "Register", "Absolute", "Undefined",
    "ZENTA-Local", "BitField", nullptr, "Register-Image", "Info",
    "User-Space-Struct", "Float-Register", "Equivalence", "ZENTA-Memory",
    "Data-In-Text", "Name", "IO-Port", "Reg-Plus-Offset", "Optimized-Away",
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    "Reg-Plus-Offset-Bits", "User-Space-Bits", "Register-Bits",
    "Deref-Plus-Offset-Deref", nullptr, "Initial-SP-Plus-Offset",
};

// Covers 0 to 71, with nulls at 0, 40, 46, 53, 55 and 56. These are the labels for ST_SbFBt;
// ST_SbFBtAndLc draws on separate tables with source-language spellings, so a new code needs an
// entry in both places.
const char* const kBtNames[] = {
    nullptr, "Adr", "Char", "UChar", "Short", "UShort", "Int", "UInt", "Long",
    "ULong", "Float", "Double", "Struct", "Union", "Enum", "Typedef",
    "LongLong", "ULongLong", "Set of", "Range", "Complex", "Logical",
    "Subrange", "Void", "Complex*16", "Logical*1", "Logical*2", "Logical*4",
    "Integer*1", "Code(Internal use only)", "LDouble", "SChar", "File of",
    "Enum1", "Enum2", "Scaled", "Enum8", "Logical*8", "Complex*32", "1 bit",
    nullptr, "Fixed Point", "SEnum1", "SEnum2", "SEnum", "Vector", nullptr,
    "Int8-in-Hex", "Int16-in-Hex", "Int32-in-Hex", "Int64-in-Hex",
    "Int128-in-Hex", "Int256-in-Hex", nullptr, "DotMacro", nullptr, nullptr,
    "UInt1", "Int-in-Hex", "ZENTA Macro", "Quad128", "DotProc", "PascalProc",
    "Real96", "Array", "Subrange", "Access", "SEnum8", "char16_t", "char32_t",
    "char8_t", "wchar_t",
};

// Must stay parallel with kTqNamesBlank below, which holds the same words with a trailing blank.
// Entry 7 is null because ST_SbFTq settles it before the lookup.
const char* const kTqNames[] = {
    "", "Pointer to", "Function returning", "Array of", "Reference to",
    "Prototype returning", "Fake Reference to", nullptr /* 7: by lc */,
    "const", "volatile", "bytereversed", "template",
};
const char* const kTqNamesBlank[] = {
    "", "Pointer to ", "Function returning ", "Array of ", "Reference to ",
    "Prototype returning ", "Fake Reference to ", nullptr /* 7: by lc */,
    "const ", "volatile ", "bytereversed ", "template ",
};

const char* const kAtNames[] = {
    "Type-Info", "More-Type-Info", "Range", "More-Range", "Isym", "Width",
    "IAux", "Dn", "Scale", "Continuation", "Life-Time", "IXRef", "Basic-Type",
    "More-Type-Info2", "Dn-High32",
};

const char* const kLlcNames[] = {
    "Unknown-Llc", "Data", "Procedure", "Procedure-End", nullptr, "Label",
    "Dbo-Begin", "Dbo-End", "Section-Begin", "Section-End", "Source-Line",
    "Undefined", nullptr, "DataTrace", "DataTrace-End",
};

// Code 0 has no name here, so ST_SbFXrt(0) returns the unknown text.
const char* const kXrtNames[] = {
    nullptr, "Declaration", "Common-Declaration", "Definition", "Read",
    "Read,Write", "Write", "Address-Taken", "Other",
};

const char* const kStmtNames[] = {
    "STMT_Nothing", "STMT_Block_Lexical", "STMT_Block_If", "STMT_Block_While",
    "STMT_Block_DoWhile", "STMT_Block_For", "STMT_Block_Switch",
    "STMT_Block_Case", "STMT_SubBlock_Init", "STMT_SubBlock_Cond",
    "STMT_SubBlock_Incr", "STMT_Var_Init", "STMT_Expression",
    "STMT_Flow_Return", "STMT_Flow_Goto", "STMT_Flow_Label",
};

const char* const kExprNames[] = {
    "EXPR_Error", "EXPR_Operation", "EXPR_OperationAssign", "EXPR_Constant",
    "EXPR_Variable", "EXPR_AddressOf", "EXPR_Field",
};

const char* const kOpNames[] = {
    "OP_Error", "OP_Dereference", "OP_AddressOf", "OP_Negation", "OP_Casting",
    "OP_Complement", "OP_PostIncrement", "OP_PostDecrement", "OP_PreIncrement",
    "OP_PreDecrement", "OP_Add", "OP_Subtract", "OP_Multiply", "OP_Divide",
    "OP_Equal", "OP_NotEqual", "OP_GreaterThan", "OP_LessThan",
    "OP_GreaterOrEqual", "OP_LessOrEqual", "OP_ShiftLeft", "OP_ShiftRight",
    "OP_Bitwise_And", "OP_Bitwise_Or", "OP_Bitwise_XOr", "OP_Logical_And",
    "OP_Logical_Or", "OP_Modulus", "OP_Comma", "OP_Assign", "OP_Min", "OP_Max",
    "OP_Subscript", "OP_Field", "OP_Question", "OP_ProcedureCall",
    "OP_VA_Start", "OP_VA_Arg", "OP_VA_End", "OP_VA_Copy",
};

const char* const kPackingNames[] = {"packed", "none"};

// Basic-type names of the C family and of Ada, bt 0 to 45.
const char* const kCBtNames[46] = {
    "undefined", "__address", "char", "unsigned char", "short",
    "unsigned short", "int", "unsigned int", "long", "unsigned long", "float",
    "double", "struct", "union", "enum", "typedef", "long long",
    "unsigned long long", "set", "range", "float complex", "logical",
    "subRange", "void", "double complex", "logical*1", "logical*2",
    "logical*4", "integer*1", "__code", "long double", "signed char", "file",
    "enum", "enum", "scaled", "enum", "logical*8", "long double complex",
    "boolean", "OBSOLETE", "fixed-point", "enum", "enum", "enum", "vector",
};
// Same index as kCBtNames. ST_SbFBtAndLc picks one of the two by lc and indexes it without a null
// check, so each of the 46 places needs a text.
const char* const kAdaBtNames[46] = {
    "undefined", "'address", "byte_integer", "character", "short_integer",
    "unsigned_16", "integer", "unsigned_32", "long_integer", "unsigned_long",
    "float", "long_float", "record", "union", "enumeration", "type",
    "long_long_integer", "unsigned_64", "set", "range", "complex", "boolean",
    "subRange", "void", "complex*16", "logical*1", "logical*2", "logical*4",
    "byte_integer", "__code", "long double", "byte_integer", "file",
    "enumeration", "enumeration", "scaled", "enum", "logical*8", "complex*32",
    "boolean", "rounded", "fixed-point", "enumeration", "enumeration",
    "enumeration", "vector",
};
// bt 47 to 71, indexed by 71 - bt.
const char* const kUpperBtNames[25] = {
    "wchar_t", "char8_t", "char32_t", "char16_t", "enum", "access", "subrange",
    "array", "extended96", "buildProc", "dotProc", "extended128", "macro",
    "unsigned", "unsigned byte", "OBSOLETE2", "namespace", "dotMacro",
    "location", "unsigned 32byte", "unsigned 16byte", "unsigned 8byte",
    "unsigned 4byte", "unsigned 2byte", "unsigned byte",
};

// Each word has exactly four characters, which keeps the columns of ST_SbFLineStabFlagFields
// aligned. Entry 0 is null and is not read, because that function accepts 1 to 18.
const char* const kLineStabKinds[] = {
    nullptr, "BeLp", "EnLp", "BeIf", "then", "Enth", "else", "Enel", "EnIf",
    "BeSw", "case", "csBk", "Encs", "Dflt", "EnSw", "Fors", "Data", "Fatl", "BeTr",
};

}  // namespace

// Builds the fallback text, such as "<<unknown_sc(9)>>", in a buffer from gen_tmpbuf, whereas
// known names are string literals. The slot size allows for a tag of four letters, the longest in
// use here; a longer one needs a larger kUnknownSlot to show the lowest int in full.
const char* ST_SbFUnknown(const char* tag, int code) {
  char* slot = static_cast<char*>(gen_tmpbuf(8, kUnknownSlot));
  gen_snprintf(slot, kUnknownSlot, "<<unknown_%s(%d)>>", tag, code);
  return slot;
}

// Codes 7, 8, 9, 25, 26 and 29 are shared by several kinds of symbol, so stm decides their text;
// the remaining codes ignore stm and go to kStNames.
const char* ST_SbFStAndStm(int st, int stm) {
  switch (st) {
    case 7:
      switch (stm) {
        case 4: return "Scope-Begin";
        case 5: return "Struct-Begin";
        case 6: return "Class-Begin";
        case 7: return "Union-Begin";
        case 8: return "Enum-Begin";
        case 12: return "Try-Scope-Begin";
        case 13: return "Catch-Scope-Begin";
        case 20: return "Lambda-Class-Begin";
        // Procedures, files and common blocks land here when paired with 7, because their
        // beginnings have codes of their own: 6, 11 and 14. Their ends do share code 8 and are
        // told apart below.
        default: return "Block-Begin";
      }
    case 8:
      switch (stm) {
        case 1: return "File-End";
        case 2: return "Namespace-End";
        case 3: return "Procedure-End";
        case 4: return "Scope-End";
        case 5: return "Struct-End";
        case 6: return "Class-End";
        case 7: return "Union-End";
        case 8: return "Enum-End";
        case 12: return "Try-Scope-End";
        case 13: return "Catch-Scope-End";
        case 14: return "Package-End";
        case 15: return "Common-End";
        case 20: return "Lambda-Class-End";
        default: return "Block-End";
      }
    // Only stm 9 marks an enumeration value; any other stm reads as a member.
    case 9: return stm == 9 ? "EnumVal" : "Member";
    case 25:
      return stm == 2 ? "Namespace-Begin" : stm == 14 ? "Package-Begin" : "UnknownSpace-Begin";
    case 26:
      return stm == 2 ? "Namespace-End" : stm == 14 ? "Package-End" : "UnknownSpace-End";
    case 29:
      return stm == 2    ? "Namespace-Using-Alias"
             : stm == 14 ? "Package-Rename-Alias"
                         : "UnknownSpace-Using-Alias";
    default: return from_table(kStNames, st, "st");
  }
}

const char* ST_SbFStm(int stm) { return from_table(kStmNames, stm, "stm"); }
const char* ST_SbFSc(int sc) { return from_table(kScNames, sc, "sc"); }

const char* ST_SbFBt(int bt, int lc) {
  // Code 12 reads "Struct" for the other languages; lc 4, Ada, says "Record".
  if (bt == 12 && lc == 4) return "Record";
  return from_table(kBtNames, bt, "bt");
}

const char* ST_SbFTq(int tq, int lc, int withBlank) {
  // Has to come first, since entry 7 is null in both tables and would otherwise be shown as
  // unknown. The choice agrees with ST_IsFArrayTq and ST_IsPackedArrayTq: lc 1 means FArray, any
  // other lc a packed array.
  if (tq == 7) {
    if (lc == 1) return withBlank ? "FArray of " : "FArray of";
    return withBlank ? "Packed array of " : "Packed array of";
  }
  return withBlank ? from_table(kTqNamesBlank, tq, "tq") : from_table(kTqNames, tq, "tq");
}

// A switch rather than a table because the codes are sparse; 2, for instance, gives
// "<<unknown_lc(2)>>".
const char* ST_SbFLc(int lc) {
  switch (lc) {
    case 0: return "C";
    case 1: return "Fortran";
    case 3: return "C++";
    case 4: return "Ada";
    case 7: return "Assembly";
    case 30: return "Custom";
    default: return ST_SbFUnknown("lc", lc);
  }
}

const char* ST_SbFAt(int kind) {
  // An all-ones byte reads as 255 when unsigned and as -1 when signed, so both forms get the same
  // name.
  if (kind == 255 || kind == -1) return "Unknown-At";
  return from_table(kAtNames, kind, "at");
}

const char* ST_SbFLlc(int kind) { return from_table(kLlcNames, kind, "llc"); }
const char* ST_SbFXrt(int kind) { return from_table(kXrtNames, kind, "xrt"); }
const char* ST_SbFStmt(int kind) { return from_table(kStmtNames, kind, "stmt"); }
const char* ST_SbFExpr(int kind) { return from_table(kExprNames, kind, "expr"); }
const char* ST_SbFOp(int kind) { return from_table(kOpNames, kind, "op"); }
// The tag is "type", so a kind of 2 shows as "<<unknown_type(2)>>".
const char* ST_SbFPacking(int kind) { return from_table(kPackingNames, kind, "type"); }
// The text is fixed and does not include the code, unlike the other unknown texts.
const char* ST_SbFSvt(int) { return "<<unknown svt>>"; }

// Gives the source keyword, not the display name of ST_SbFStm. A stm without a keyword gives an
// empty string rather than an unknown text, so callers can print the result as it is.
const char* ST_SbFStmKeyword(int stm, int lc) {
  switch (stm) {
    case 2: return "namespace";
    case 5: return lc == 4 ? "record" : "struct";
    case 6: return "class";
    case 7: return "union";
    case 8: return "enum";
    case 10: return "typedef";
    case 14: return "package";
    case 15: return "common";
    case 20: return "lambda class";
    default: return "";
  }
}

// Picks the spelling of a basic type in the given language. The order counts: range check, logical
// types, Fortran spellings, then the two general tables. A later step relies on the earlier ones
// having returned for their cases.
const char* ST_SbFBtAndLc(int bt, int lc) {
  // The range check protects the unchecked indexing below. 46 lies between the two tables, and 71
  // - 46 is 25, one past the end of kUpperBtNames.
  if (bt < 0 || bt > 71 || bt == 46) {
    ST_ErrorMessage("[ST_SbFBtAndLc] encountered bad type %d", bt);
    return "bad_type";
  }
  // Only Ada, C and C++ return here. With lc 1, code 25 falls through to the C table and gives
  // "logical*1".
  if (ST_IsLogicalBt(uint32_t(bt))) {
    if (lc == 4) return "boolean";
    if (lc == 0 || lc == 3) return "bool";
  }
  // Fortran codes not listed fall through to the C table; 37, for example, becomes "logical*8".
  if (lc == 1) {
    switch (bt) {
      case 16: return "integer*8";
      case 8: return "integer*4";
      case 4: return "integer*2";
      case 6: return "integer";
      case 11: return "real*8";
      case 10: return "real*4";
      case 20: return "complex";
      case 24: return "complex*16";
      case 38: return "complex*32";
      default: break;
    }
  }
  if (bt <= 45) return lc == 4 ? kAdaBtNames[bt] : kCBtNames[bt];
  // These two must precede the shared upper table, which would answer "namespace" for 55 and
  // "unsigned byte" for 57.
  if (lc == 4 && bt == 55) return "package";
  if (lc == 4 && bt == 57) return "unsigned_8";
  // The table runs backwards from 71: code 63 takes entry 8, "extended96".
  return kUpperBtNames[71 - bt];
}

// Describes the access bits of a Parent-Class symbol, code 20; any other st gives an empty string.
// Flags of 14, that is 8 + 4 + 2, give "Indirect Protected Virtual". The texts are appended in a
// fixed order, and kAccessSlot just fits the longest combination, so a new or longer word needs a
// larger slot.
const char* ST_SbFAccess(int st, int, int flags) {
  if (st != 20) return "";
  char* slot = static_cast<char*>(gen_tmpbuf(4, kAccessSlot));
  // The slot must start as an empty string: add tests its first character and strcat looks for its
  // end. With no bits set this is also the result.
  slot[0] = '\0';
  auto add = [slot](const char* word) {
    // The blank goes before each word except the first, so the text never begins or ends with one.
    if (slot[0] != '\0') std::strcat(slot, " ");
    std::strcat(slot, word);
  };
  if (flags & 8) add("Indirect");
  // The low two bits form one number from 0 to 3, not two separate flags, so at most one of the
  // three words appears.
  switch (flags & 3) {
    case 1: add("Public"); break;
    case 2: add("Protected"); break;
    case 3: add("Private"); break;
    default: break;
  }
  if (flags & 4) add("Virtual");
  if (flags & 16) add("(Hidden)");
  return slot;
}

// Formats one fixed-width cell. With onlyEntryIsFromPreviousLine 2, lck 3 and no flags the result
// is "(noFT,BeIf)".
const char* ST_SbFLineStabFlagFields(int isNotText, int onlyEntryIsFromPreviousLine,
                                     int lck, uint32_t flags) {
  char* slot = static_cast<char*>(gen_tmpbuf(4, kLineStabSlot));
  // All three choices are four characters wide, so the part after them starts in the same column.
  const char* entry = onlyEntryIsFromPreviousLine == 1   ? "  FT"
                      : onlyEntryIsFromPreviousLine == 2 ? "noFT"
                                                         : "    ";
  const char* word = nullptr;
  // One word is shown, by priority: a kind from 1 to 18 hides the ignored flag, and that flag
  // hides the data mark.
  if (lck >= 1 && lck <= 18) word = kLineStabKinds[lck];
  else if (flags & ST_LINESTAB_FLAG_IGNORED) word = "Ignr";
  else if (isNotText == 1) word = "Data";
  // One marker at most; when several flags are set, the first in this order wins.
  const char* marker = (flags & ST_LINESTAB_FLAG_24)        ? "%"
                       : (flags & ST_LINESTAB_FLAG_25)      ? "#"
                       : (flags & ST_LINESTAB_FLAG_SKIPPED) ? "*"
                                                            : "";
  // Without a word, five blanks stand in for the comma and the four letters, so the closing
  // parenthesis keeps its column. A marker moves it one place to the right.
  gen_snprintf(slot, kLineStabSlot, "(%s%s%s%s)", entry, word != nullptr ? "," : "     ",
               word != nullptr ? word : "", marker);
  return slot;
}

// ---------------------------------------------------------------------------
// Predicates on codes

namespace {
// Compares v with each listed code through a fold over ||, stopping at the first match. A negative
// code passed to a predicate arrives as a large unsigned number and matches none of the small
// codes listed below.
template <typename... T>
int one_of(uint32_t v, T... codes) {
  return ((v == uint32_t(codes)) || ...) ? 1 : 0;
}
}  // namespace

// ST_SbFBtAndLc relies on this set to choose "bool" or "boolean", so adding a code here also
// changes the printed type name.
int ST_IsLogicalBt(uint32_t bt) { return one_of(bt, 21, 25, 26, 27, 39); }
// The codes that kBtNames calls Enum or SEnum, in their sized and unsized forms.
int ST_IsEnumBt(uint32_t bt) { return one_of(bt, 14, 33, 34, 36, 42, 43, 44, 67); }
int ST_IsStructOrUnionBt(uint32_t bt) { return one_of(bt, 12, 13); }
int ST_IsUnionBt(uint32_t bt) { return one_of(bt, 13); }
int ST_IsStructBt(uint32_t bt) { return one_of(bt, 12); }
// Returns bool, while its neighbours return an int of 0 or 1.
bool ST_IsComplexBt(uint32_t bt) { return one_of(bt, 20, 24, 38) != 0; }
int ST_IsRealBt(uint32_t bt) { return one_of(bt, 10, 11, 30, 63); }
// Structures, unions, enumerations and typedefs, plus 64 to 66, which kBtNames calls Array,
// Subrange and Access.
int ST_IsUserTypeBt(uint32_t bt) {
  return one_of(bt, 12, 13, 14, 15, 33, 34, 36, 42, 43, 44, 64, 65, 66);
}
int ST_IsArrayTq(uint32_t tq) { return one_of(tq, 3, 7); }
int ST_IsFArrayTq(uint32_t tq, uint32_t lc) { return tq == 7 && lc == 1 ? 1 : 0; }
// Complements ST_IsFArrayTq: for tq 7 exactly one of the two is 1, for any other tq both are 0.
int ST_IsPackedArrayTq(uint32_t tq, uint32_t lc) { return tq == 7 && lc != 1 ? 1 : 0; }
// Covers both function forms in kTqNames, "Function returning" and "Prototype returning".
int ST_IsProcTq(uint32_t tq) { return one_of(tq, 2, 5); }
int ST_IsReferenceTq(uint32_t tq) { return one_of(tq, 4); }
int ST_IsFakeReferenceTq(uint32_t tq) { return one_of(tq, 6); }
int ST_IsAnyReferenceTq(uint32_t tq) { return one_of(tq, 4, 6); }
// 1 to 7 run from "Pointer to" up to the arrays of code 7. The empty entry 0 and the qualifiers
// from 8 on, such as const and volatile, are left out.
int ST_IsTypeConstructorTq(uint32_t tq) { return tq >= 1 && tq <= 7 ? 1 : 0; }
int ST_IsClassLikeStm(uint32_t stm) { return one_of(stm, 5, 6, 7, 20); }
// The class-like set of ST_IsClassLikeStm plus 8, the enumeration; a new class-like code has to be
// added to both.
int ST_IsTagStm(uint32_t stm) { return one_of(stm, 5, 6, 7, 8, 20); }

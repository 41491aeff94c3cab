// Made-up variables, names, type handles, variable facts, wchar_t, #define
// records and the type copy.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "dbgobj/dbgrec_fixture.h"
#include "lookup/st_context.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmrec.h"
#include "builder/st_kitchensink.h"
#include "namemap/st_macrorec.h"
#include "base/st_message.h"
#include "symtab/st_symtab.h"
#include "symtab/st_symtab_fixture.h"
#include "xref/st_xref_fixture.h"
#include "base/st_test_util.h"
#include "var/st_typequal.h"
#include "var/st_var.h"
#include "var/st_varname.h"
#include "var/st_varvalue.h"
#include "lookup/st_recname.h"
#include "dbgobj/st_dbgacc.h"

namespace {

using sttest::DbgRecords;
using sttest::Messages;
using sttest::WithoutPrefix;

using VarNameTest = sttest::WithSymTab;

// One STVar goes through each initializer in turn without being cleared, so every block also
// checks that the new call replaces what the last one left. The known value of the constant, for
// example, must be gone after ST_InitVarFromBt.
TEST_F(VarNameTest, MadeUpVariablesCarryTheirOwnSymbolTypes) {
  STVar v;
  ST_InitVarFromConstant(&v, symTab_, -1);
  EXPECT_EQ(ST_VarBt(&v), 6);
  EXPECT_EQ(v.asym.st, ST_ST_VAR_CONSTANT);
  EXPECT_TRUE(ST_VarIsValueKnown(&v));
  // Reading as int64_t has to carry the sign: a four-byte -1 widened without it would come back as
  // 4294967295.
  int64_t i64 = 0;
  ASSERT_EQ(ST_Int64ValueFromVar(&i64, &v), 0);
  EXPECT_EQ(i64, -1);

  // The argument is 0x89 and the variable reports 9, so the 0x80 bit is stripped before the basic
  // type is stored.
  ST_InitVarFromBt(&v, symTab_, 0x80 | 9, 0);
  EXPECT_EQ(ST_VarBt(&v), 9);
  EXPECT_EQ(v.asym.st, ST_ST_VAR_FROM_BT);
  EXPECT_FALSE(ST_VarIsValueKnown(&v));

  ST_InitVarFromBtAndInt32(&v, symTab_, 6, 1, -7);
  // Starting at 0 makes a reader that reports success without writing its result fail the
  // comparison with -7.
  int32_t i32 = 0;
  ASSERT_EQ(ST_Int32ValueFromVar(&i32, &v), 0);
  EXPECT_EQ(i32, -7);

  // The two names differ so that each getter shows which one it picks. ST_NameFromVar gives the
  // use name here, while ST_NameOrMangledNameFromVar with 1 gives the mangled one.
  ST_InitVarFromNames(&v, symTab_, "use", "mangled");
  EXPECT_EQ(v.asym.st, ST_ST_VAR_FROM_NAME);
  EXPECT_STREQ(ST_UseNameFromVar(&v), "use");
  EXPECT_STREQ(ST_NameFromVar(&v), "use");
  EXPECT_STREQ(ST_MangledNameFromVar(&v), "mangled");
  EXPECT_STREQ(ST_NameOrMangledNameFromVar(&v, 1), "mangled");
  // A single name has to answer for the mangled name too. The null symtab must also replace the
  // symTab_ that the previous call stored in v.
  ST_InitVarFromName(&v, nullptr, "both");
  EXPECT_STREQ(ST_MangledNameFromVar(&v), "both");
  EXPECT_EQ(v.symTab, nullptr);
}

TEST_F(VarNameTest, AddressVariablesHoldTheAddressAsValueAndLocation) {
  STVar v;
  GAdr a = gadr_make(0x12345678);
  // The address is stored twice, as the symbol's location in asym.value and as the contents of the
  // value buffer, and that is why the variable counts as known at once.
  ST_InitVarFromAdr(&v, symTab_, &a);
  EXPECT_EQ(ST_VarBt(&v), 1);
  EXPECT_TRUE(ST_VarIsValueKnown(&v));
  EXPECT_EQ(uint64_t(v.asym.value), 0x12345678u);
  GAdr held;
  // The value buffer is plain bytes, so the address is copied out instead of being read through a
  // cast pointer.
  std::memcpy(&held, v.value, sizeof held);
  EXPECT_TRUE(gadr_equal(&held, &a));

  // Here 0x400 is where the pointer is stored, not what it points to. The location is therefore
  // set while the value stays unknown, and 3 is the basic type behind the pointer qualifier.
  ST_InitPointerVarFromU32Adr(&v, symTab_, 0x400, 3, 1);
  EXPECT_EQ(ST_TypeQualifierFromVar(&v, 0), ST_TQ_POINTER);
  EXPECT_EQ(ST_VarBt(&v), 3);
  EXPECT_FALSE(ST_VarIsValueKnown(&v));
  EXPECT_EQ(uint64_t(v.asym.value), 0x400u);
}

TEST_F(VarNameTest, ResettingTheTypeKeepsSymbolValueAndLanguage) {
  STVar v;
  // The setup gives the variable a value, a name, a language and a qualifier, so that the reset
  // has something to lose in each place. Of these only the qualifier may go, together with the old
  // basic type 6.
  ST_InitVarFromConstant(&v, symTab_, 42);
  ST_SetNameOfVar(&v, "k");
  ST_SetVarLc(&v, 3);
  ASSERT_EQ(ST_AppendTypeQualifierToVar(&v, ST_TQ_POINTER), 0);
  ST_ResetVarTypeToBt(&v, 3, 0);
  EXPECT_EQ(ST_VarBt(&v), 3);
  EXPECT_EQ(ST_NumTypeQualifiersFromVar(&v), 0);
  EXPECT_STREQ(ST_UseNameFromVar(&v), "k");
  EXPECT_EQ(v.asym.st, ST_ST_VAR_CONSTANT);
  EXPECT_EQ(ST_VarLc(&v), 3);
  EXPECT_TRUE(ST_VarIsValueKnown(&v));  // the kept flag wins
  // The reset changes how the bytes are described but does not convert or clear them, so the first
  // byte of the buffer is still 42.
  EXPECT_EQ(v.value[0], 42);
}

TEST_F(VarNameTest, NamesOfSymbolsComeFromTheirObjectOrFromMemory) {
  DbgRecords r;
  int s = r.sym(2, 0, "counter");
  // The symbol stores string positions inside its debug object, not pointers. Three different
  // texts show which field each getter reads.
  r.syms[s].mangledName = r.str("_counter");
  r.syms[s].linkName = r.str("counter$link");
  r.bind();
  // The pointer into r.syms is taken after the last string and symbol are added and bind() has
  // run. Keep this order when adding records.
  const STSym* sym = &r.syms[s];
  EXPECT_STREQ(ST_UseNameFromSym(sym), "counter");
  EXPECT_STREQ(ST_NameFromSym(sym, 1), "_counter");
  EXPECT_STREQ(ST_LinkNameFromSym(sym), "counter$link");
  // A null symbol gives an empty string rather than a null pointer, so the result can be compared
  // or printed without a check.
  EXPECT_STREQ(ST_UseNameFromSym(nullptr), "");

  STVar v;
  ST_InitVarFromSymNames(&v, sym);
  EXPECT_STREQ(ST_UseNameFromVar(&v), "counter");
  EXPECT_STREQ(ST_MangledNameFromVar(&v), "_counter");
  STVar w;
  ST_InitVar(&w, symTab_);
  // w shares the symbol and its debug object, so its names still resolve through r.dbg. The copy
  // made from it must do without that object.
  w.asym = *sym;
  STVar copy;
  ST_InitVarWithNamesFromVar(&copy, &w);
  // With dbg null, the string positions of the original symbol would mean nothing. The names must
  // have been turned into strings that can be found without the object.
  EXPECT_EQ(copy.asym.dbg, nullptr);
  EXPECT_EQ(copy.symTab, symTab_);
  EXPECT_STREQ(ST_UseNameFromVar(&copy), "counter");
  EXPECT_STREQ(ST_LinkNameFromSym(&copy.asym), "counter$link");
  EXPECT_TRUE(ST_HasUseNameFromVar(&copy));
  ST_ClearNamesOfVar(&copy);
  EXPECT_FALSE(ST_HasUseNameFromVar(&copy));
  EXPECT_STREQ(ST_UseNameFromVar(&copy), "");
  EXPECT_STREQ(ST_UseNameFromVar(nullptr), "");
}

TEST_F(VarNameTest, TypeHandlesNameSymbolsOfTheVariablesObject) {
  DbgRecords r;
  r.sym(7, 1, "S");
  int t = r.sym(10, 0, "T");
  r.bind();
  STVar v;
  // Without a symtab, the object set by hand in asym.dbg is the one route from a handle to its
  // symbol.
  ST_InitVar(&v, nullptr);
  v.asym.dbg = &r.dbg;
  // Handles keep symbol indexes. S was added first and has index 0, T has index t, and the type
  // and typedef handles are filled separately so that one does not overwrite the other.
  ST_SetTypeOfVarFromDbg(&v, &r.dbg, 0);
  ST_SetTypedefOfVarFromDbg(&v, &r.dbg, t);
  EXPECT_EQ(v.typeHandle.iSym, 0);
  EXPECT_EQ(v.typedefHandle.iSym, t);
  // Without a symtab the type symbol is found in the variable's own object.
  EXPECT_EQ(ST_TypeSymFromVar(&v), &r.syms[0]);
  EXPECT_STREQ(ST_TypeNameFromVar(&v), "S");
  STVar w;
  ST_InitVar(&w, nullptr);
  ST_CopyTypedefOfVar(&w, &v);
  EXPECT_EQ(w.typedefHandle.iSym, t);
  ST_ClearTypedefOfVar(&w);
  // The empty handle is -1 and not 0, because 0 is a real index: it is S in this test.
  EXPECT_EQ(w.typedefHandle.iSym, -1);
  ST_ClearTypeOfVar(&v);
  EXPECT_EQ(ST_TypeSymFromVar(&v), nullptr);
  EXPECT_EQ(ST_SetTypeOfVarFromSym(nullptr, nullptr), 1);
}

TEST_F(VarNameTest, WcharWithoutInformationIs32BitSignedWithOneWarning) {
  Messages m;
  // The second argument picks the unit: 0 asks for bits and 1 for bytes, so the default is 32 or
  // 4. The first of these calls triggers the warning and the next two on the same symtab must stay
  // quiet.
  EXPECT_EQ(ST_GetWchartSize(symTab_, 0), 32);
  EXPECT_EQ(ST_GetWchartSize(symTab_, 1), 4);
  EXPECT_EQ(ST_GetWchartSigned(symTab_), 1);
  // A null symtab gets the same defaults, but each function reports it under its own name, so
  // these messages are not folded into the single warning.
  EXPECT_EQ(ST_GetWchartSize(nullptr, 0), 32);
  EXPECT_EQ(ST_GetWchartSigned(nullptr), 1);
  EXPECT_EQ(WithoutPrefix(m),
            "The compiler is not new enough to generate symbol information for wchar_t.\n"
            "The size and sign of wchar_t could be inaccurate.\n\n"
            "[ST_GetWchartSize]: Got NULL symTab\n\n"
            "[ST_GetWchartSigned]: Got NULL symTab\n\n");

  // Clearing the collected messages lets the last check prove that a symtab with known wchar_t
  // data causes no output. The 16 bits set here must read as 16 or as 2 bytes.
  m.clear();
  symTab_->wcharBits = 16;
  symTab_->wcharSigned = 0;
  EXPECT_EQ(ST_GetWchartSize(symTab_, 0), 16);
  EXPECT_EQ(ST_GetWchartSize(symTab_, 1), 2);
  EXPECT_EQ(ST_GetWchartSigned(symTab_), 0);
  symTab_->wcharSigned = 1;
  EXPECT_EQ(ST_GetWchartSigned(symTab_), 1);
  EXPECT_EQ(m.size(), 0u);
}

TEST_F(VarNameTest, NullPointerConstantNeedsACppSymtab) {
  STVar v;
  // Three conditions have to hold together: a known value, one of the two accepted names and a C++
  // symtab. The steps below change one at a time, so each false answer has a single cause.
  ST_InitPointerVarFromBt(&v, symTab_, 23, 0);
  ST_SetVarValueKnown(&v, 1);
  ST_SetNameOfVar(&v, "nullptr");
  EXPECT_FALSE(ST_IsNullPtrFromVar(&v));
  symTab_->languageHint = 3;  // as after a C++ name map was attached
  EXPECT_TRUE(ST_IsNullPtrFromVar(&v));
  ST_SetNameOfVar(&v, "__null");
  EXPECT_TRUE(ST_IsNullPtrFromVar(&v));
  // This name begins with an accepted one, so a prefix comparison would wrongly accept it. The
  // whole name has to match.
  ST_SetNameOfVar(&v, "nullptr_t");
  EXPECT_FALSE(ST_IsNullPtrFromVar(&v));
  // The good name is put back first, so that the false answer below can come only from the cleared
  // known flag.
  ST_SetNameOfVar(&v, "nullptr");
  ST_SetVarValueKnown(&v, 0);
  EXPECT_FALSE(ST_IsNullPtrFromVar(&v));

  STVar t;
  // The name and the language are not enough. The symbol type left by ST_InitVarFromName is
  // refused, and the same variable is accepted once the type is 3.
  ST_InitVarFromName(&t, symTab_, "this");
  ST_SetVarLc(&t, 3);
  EXPECT_FALSE(ST_IsThisFromVar(&t));
  t.asym.st = 3;
  EXPECT_TRUE(ST_IsThisFromVar(&t));
}

TEST_F(VarNameTest, ArchitectureRecordOfAVariable) {
  Messages m;
  STVar v;
  ST_InitVarFromBt(&v, symTab_, 6, 0);
  EXPECT_EQ(ST_ArchitectureInfoFromVar(&v), ST_ArchitectureInfoFromSymTab(symTab_));
  // Storage class 7 counts as debugger-local, so the variable is described by the 64-bit default
  // record and not by the target's.
  v.asym.sc = 7;
  EXPECT_EQ(ST_ArchitectureInfoFromVar(&v), ST_Default64ArchitectureInfo());
  ST_SetVarBt(&v, 1);  // an address keeps the target's record
  EXPECT_EQ(ST_ArchitectureInfoFromVar(&v), ST_ArchitectureInfoFromSymTab(symTab_));
  EXPECT_EQ(m.size(), 0u);

  DbgRecords r;
  r.dbg.symTab = symTab_;
  // Without a symtab of its own the variable falls back to the one of its debug object, and then
  // to the address-mode record when there is no object either. Each fallback is reported once, in
  // this order.
  ST_InitVarFromBt(&v, nullptr, 6, 0);
  v.asym.dbg = &r.dbg;
  EXPECT_EQ(ST_ArchitectureInfoFromVar(&v), ST_ArchitectureInfoFromSymTab(symTab_));
  v.asym.dbg = nullptr;
  EXPECT_EQ(ST_ArchitectureInfoFromVar(&v), ST_GAdrModeArchitectureInfo());
  EXPECT_EQ(WithoutPrefix(m),
            "[ST_ArchitectureInfoFromVar] symTab not set, but asym.dbg is set\n"
            "[ST_ArchitectureInfoFromVar]: symTab not set\n");
  EXPECT_EQ(ST_ArchitectureInfoFromVar(nullptr), nullptr);
}

TEST_F(VarNameTest, VariableFacts) {
  DbgRecords r;
  STDnm dnm{};
  // The flag is set to 1 so that it differs from the 0 answered for a variable with no name map.
  dnm.endianFlag = 1;
  r.dbg.dnm = &dnm;
  STVar v;
  ST_InitVar(&v, nullptr);
  EXPECT_FALSE(ST_IsBoundFromVar(&v));
  EXPECT_EQ(ST_EndianFlagFromVar(&v), 0);
  // Either link is enough to make a variable bound. The symtab is tried alone first, then removed
  // before the object is set, so neither can hide a failure of the other.
  v.symTab = symTab_;
  EXPECT_TRUE(ST_IsBoundFromVar(&v));
  v.symTab = nullptr;
  v.asym.dbg = &r.dbg;
  EXPECT_TRUE(ST_IsBoundFromVar(&v));
  EXPECT_EQ(ST_DbgFromVar(&v), &r.dbg);
  EXPECT_EQ(ST_DnmFromVar(&v), &dnm);
  EXPECT_EQ(ST_EndianFlagFromVar(&v), 1);
  EXPECT_FALSE(ST_IsInFirstDnmFromVar(&v));
  for (uint8_t sc : {7, 9}) {
    v.asym.sc = sc;
    EXPECT_TRUE(ST_IsDebuggerLocalFromVar(&v));
  }
  v.asym.sc = 4;
  EXPECT_FALSE(ST_IsDebuggerLocalFromVar(&v));
  // With this storage class the answer follows the variable's object: false while it belongs to
  // dnm, which sits in no symtab, and true once the object pointer is cleared.
  EXPECT_FALSE(ST_IsTypeInFirstDnmFromVar(&v));
  v.asym.dbg = nullptr;
  EXPECT_TRUE(ST_IsTypeInFirstDnmFromVar(&v));
  // A type handle that names name map 0 gives the same answer directly.
  v.typeHandle.iDnm = 0;
  v.asym.sc = 2;
  EXPECT_TRUE(ST_IsTypeInFirstDnmFromVar(&v));
  EXPECT_EQ(ST_SymTabFromVar(nullptr), nullptr);
  EXPECT_EQ(ST_DnmFromVar(nullptr), nullptr);
}

TEST_F(VarNameTest, HashDefineStringsThroughTheirOwner) {
  DbgRecords r;
  STHashDefine def{};
  def.name = r.str("ONE");
  def.value = r.str("1");
  // The name and value are positions in the owner's strings, so the record cannot be read without
  // this pointer.
  def.dbg = &r.dbg;
  r.bind();
  EXPECT_STREQ(ST_NameFromHashDefine(&def), "ONE");
  EXPECT_STREQ(ST_ValueFromHashDefine(&def), "1");
  // A missing value is marked by -1 and gives a null pointer, unlike the name of a null record,
  // which is an empty string. Callers have to check the value before using it.
  def.value = -1;
  EXPECT_EQ(ST_ValueFromHashDefine(&def), nullptr);
  EXPECT_STREQ(ST_NameFromHashDefine(nullptr), "");
  EXPECT_EQ(ST_HashDefineFromName(nullptr, nullptr, "ONE"), nullptr);
  EXPECT_EQ(ST_HashDefineFromContext(nullptr, "ONE"), nullptr);
}

// var takes from's type and keeps what makes it itself; a macro's strings
// stay with the record that owns them.
TEST_F(VarNameTest, TypeCopyKeepsTheVariablesIdentity) {
  STVar var;
  ST_InitVarFromConstant(&var, symTab_, 5);
  ST_SetNameOfVar(&var, "v");
  var.asym.sc = 2;
  var.asym.value = 0x2000;
  var.varFlags |= ST_VAR_FLAG_REG_POINTER_4;
  // from differs from var in name, language, bit width and flags, so each check below shows which
  // side the field came from.
  STVar from;
  ST_InitVarFromBt(&from, symTab_, 9, 0);
  ST_SetNameOfVar(&from, "f");
  ASSERT_EQ(ST_AppendTypeQualifierToVar(&from, ST_TQ_POINTER), 0);
  ST_SetVarLc(&from, 3);
  from.bitWidth = 5;
  from.varFlags |= ST_VAR_FLAG_OWNS_MACRO_STRINGS;
  // The complement is computed as an int, and the cast brings it back to the width of varFlags.
  // With the bit cleared here, finding it set in var afterwards proves that var kept its own.
  from.varFlags &= uint16_t(~ST_VAR_FLAG_5);

  EXPECT_EQ(ST_SetVarTypeFromVarType(nullptr, &var, &from), 0);
  EXPECT_EQ(ST_VarBt(&var), 9);
  EXPECT_EQ(ST_TypeQualifierFromVar(&var, 0), ST_TQ_POINTER);
  EXPECT_STREQ(ST_UseNameFromVar(&var), "v");
  EXPECT_EQ(var.asym.value, 0x2000);
  // The language stays with var: from was set to 3, yet var still answers 0.
  EXPECT_EQ(ST_VarLc(&var), 0);
  EXPECT_TRUE(ST_VarIsValueKnown(&var));
  EXPECT_EQ(var.value[0], 5);
  EXPECT_EQ(var.bitWidth, 5);
  EXPECT_NE(var.varFlags & ST_VAR_FLAG_5, 0);
  EXPECT_NE(var.varFlags & ST_VAR_FLAG_REG_POINTER_4, 0);
  EXPECT_EQ(var.varFlags & ST_VAR_FLAG_OWNS_MACRO_STRINGS, 0);

  // Register-Bits keep their own geometry.
  var.asym.sc = 31;
  // The first copy brought over the width 5. With storage class 31 the same call must leave 3 and
  // 7 alone, since they say which bits of the register the variable occupies.
  var.bitWidth = 3;
  var.bitOffset = 7;
  ST_SetVarTypeFromVarType(nullptr, &var, &from);
  EXPECT_EQ(var.bitWidth, 3);
  EXPECT_EQ(var.bitOffset, 7);
}

TEST_F(VarNameTest, TypeCopyReportsBoundSymtabMismatches) {
  Messages m;
  STSymTab* other = ST_CreateSymTab(nullptr, nullptr, nullptr, nullptr);
  STVar var, from;
  ST_InitVarFromBt(&var, symTab_, 6, 0);
  ST_InitVarFromBt(&from, other, 9, 0);
  // from's symtab is compared first with the default and then with var's own, giving two messages.
  // Neither stops the copy: var ends with basic type 9 and is moved to from's symtab.
  ST_SetVarTypeFromVarType(symTab_, &var, &from);
  EXPECT_EQ(WithoutPrefix(m),
            "[ST_SetVarTypeFromVarType]: defSymTab, from->symTab mismatch\n"
            "[ST_SetVarTypeFromVarType]: var->symTab mismatch\n");
  EXPECT_EQ(ST_VarBt(&var), 9);
  EXPECT_EQ(var.symTab, other);

  // A debugger-local variable gives up its symtab instead, and then takes
  // from's.
  m.clear();
  // The previous call left var bound to other, so it is built again to bring the mismatch back.
  ST_InitVarFromBt(&var, symTab_, 6, 0);
  var.asym.sc = 7;
  ST_SetVarTypeFromVarType(nullptr, &var, &from);
  EXPECT_EQ(m.size(), 0u);
  EXPECT_EQ(var.symTab, other);
  ST_FreeSymTab(other);
}

// The context's debug object and name map, by their indexes; the name is
// lower-cased for a language that ignores case.
TEST_F(VarNameTest, HashDefinesOfTheContextsObject) {
  STDbg* sink = sttest::kitchen_sink(41);
  ASSERT_NE(sink, nullptr);
  STDloFile dlo{};
  dlo.dbg = sink;
  STDnm dnm{};
  dnm.slots[STDNM_DloFiles] = STDnmTableSlot{1, &dlo};
  dnm.symTab = symTab_;
  // The lookup goes from context.iDnm to this array, then from context.iDbg to the object table of
  // dnm, and ends at dlo.dbg. One entry at each level makes index 0 the valid one.
  STDnm* slots[1] = {&dnm};
  // dnm and slots live on the stack, while the fixture keeps symTab_ after this function returns.
  // The saved fields must be put back before the end, or the symtab would point at dead locals.
  const int32_t savedCount = symTab_->numDnms;
  STDnm** const savedDnms = symTab_->dnms;
  symTab_->numDnms = 1;
  symTab_->dnms = slots;

  STContext context{};
  context.symTab = symTab_;
  context.iDnm = 0;
  context.iDbg = 0;
  STHashDefine* def = ST_HashDefineFromContext(&context, "ONE");
  ASSERT_NE(def, nullptr);
  EXPECT_STREQ(ST_NameFromHashDefine(def), "ONE");
  EXPECT_STREQ(ST_ValueFromHashDefine(def), "1");
  EXPECT_EQ(ST_HashDefineFromContext(&context, "THREE"), nullptr);
  // The name is now looked up as "one", which the object does not define.
  context.fLanguageIgnoresCase = 1;
  EXPECT_EQ(ST_HashDefineFromContext(&context, "ONE"), nullptr);
  // Exact case is restored so that the next null result comes from the missing index alone.
  context.fLanguageIgnoresCase = 0;
  context.iDbg = ST_CONTEXT_NO_INDEX;
  EXPECT_EQ(ST_HashDefineFromContext(&context, "ONE"), nullptr);

  // The variable's object belongs to the name map in attach position 0.
  STVar v;
  ST_InitVar(&v, symTab_);
  DbgRecords r;
  r.dbg.dnm = &dnm;
  v.asym.dbg = &r.dbg;
  EXPECT_TRUE(ST_IsInFirstDnmFromVar(&v));

  symTab_->numDnms = savedCount;
  symTab_->dnms = savedDnms;
  STDbg_Free(sink);
}

// A #define that only a debug object holds comes from that object loaded
// for good: the walk over the objects loads each for the time being and
// unloads it when it moves on and when it ends.
using HashDefineProgram = sttest::XrefProgram;

TEST_F(HashDefineProgram, SymtabWideDefineStaysWithItsObjectLoaded) {
  auto define = [](const char* name, const char* value) {
    // The lambda copies the two pointers, not the text. That works because both are string
    // literals, which outlive the later call.
    return [=](STDbg* d, sttest::XKeys&) { STDbgBuild_HashDefineAdd(d, name, value, 0, 1, 1); };
  };
  // Each object has a define that the other lacks, so the search for B_ONLY has to pass over the
  // object that already holds a result.
  make({{"a.c", 0, {}, define("A_ONLY", "1")}, {"b.c", 0, {}, define("B_ONLY", "2")}});
  STHashDefine* a = ST_HashDefineFromName(symTab_, nullptr, "A_ONLY");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(dlo(0)->dbg, nullptr);
  EXPECT_EQ(dlo(0)->loadType, 1);
  EXPECT_STREQ(ST_NameFromHashDefine(a), "A_ONLY");
  EXPECT_STREQ(ST_ValueFromHashDefine(a), "1");
  // A later walk leaves it where it is.
  STHashDefine* b = ST_HashDefineFromName(symTab_, nullptr, "B_ONLY");
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(ST_ValueFromHashDefine(b), "2");
  // The pointer from the first search is read again after the second. It would dangle if the walk
  // unloaded an object that was loaded before it started.
  EXPECT_STREQ(ST_ValueFromHashDefine(a), "1");
  EXPECT_EQ(ST_HashDefineFromName(symTab_, nullptr, "NONE"), nullptr);
  // The failed search for NONE has gone through the program by now, and still just the two objects
  // that gave a result are loaded.
  EXPECT_EQ(loaded(), 2);
}

}  // namespace

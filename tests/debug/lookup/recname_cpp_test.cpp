// C++ names of symbols, procedures and link labels, the name-kind tests
// on them, lambda classes and procedures, and the C++ name rules applied to
// symbols.

#include <gtest/gtest.h>

#include <string>

#include "gen_mem.h"
#include "scope/st_cppsym.h"
#include "dbgobj/st_dbgacc.h"
#include "builder/st_dbgbuild.h"
#include "builder/st_dbgbuild_api.h"
#include "lookup/st_fileproc.h"
#include "base/st_message.h"
#include "lookup/st_recfixture.h"
#include "lookup/st_recname.h"
#include "base/st_test_util.h"
#include "var/st_var.h"

namespace {

// Bits of procFlags that the tests set by hand on a finished object. The procedures that Unit
// builds start with both clear, so a test can see the answer before and after: 1u << 3 is 0x8 and
// 1u << 13 is 0x2000.
constexpr uint32_t kMemberFunctionFlag = 1u << 3;
constexpr uint32_t kLambdaFlag = 1u << 13;

// One object built in memory: a class with a template parameter and a
// member function inside it, a plain class, a lambda class and free
// procedures.
struct Unit {
  // Unit owns this object. The record pointers below point into it, so they are valid only until
  // the destructor frees it.
  STDbg* dbg = nullptr;
  STProc* member = nullptr;  // inside the template class
  STProc* plain = nullptr;   // inside the plain class
  STProc* lambda = nullptr;
  STProc* ctor = nullptr;
  STProc* same = nullptr;  // use and mangled name one string
  STSym* lambdaClass = nullptr;
  STSym* lambdaMember = nullptr;
  STSym* plainMember = nullptr;

  // The three parameters are what the tests vary over the same names: the version selects flag or
  // name rules, language 3 is treated as C++ and 0 as C, and the mangling style decides which name
  // forms count as constructors.
  Unit(int32_t version, int language, uint8_t mangleStyle) {
    dbg = STDbg_BuildInit(nullptr, version, 0, 0, 1, GADR_MODE_64BIT, nullptr, -1);
    STDbgBuild_SetHasSourceInfo(dbg, 1);
    STDbgBuild_SetLanguage(dbg, uint32_t(language));
    STDbgBuild_SetMangle(dbg, mangleStyle, 0);
    STDbgBuild_FilePush(dbg, "u.cc", "u.cc", "/w/u.cc");
    // All five procedures share one address range. The tests reach them by index, so the addresses
    // need not differ.
    GAdr a = gadr_make(0x1000), b = gadr_make(0x1100);
    int32_t iMember = 0, iPlain = 0, iLambda = 0, iCtor = 0, iSame = 0;
    // Adds one complete procedure and stores its index, which is read straight after the push,
    // before another push can change what counts as last. The end line is the start line plus 5,
    // so the constructor at 40 ends at 45.
    auto proc = [&](const char* use, const char* mangled, int32_t line, int32_t* index) {
      STDbgBuild_ProcPush(dbg, &a, 0, 0, line, line, use, mangled, mangled);
      *index = STDbgBuild_LastIProc(dbg);
      STDbgBuild_ProcPop(dbg, &b, line + 5);
    };
    // The template parameter has to come before the procedure: this class begins with it, and that
    // makes TC<T>::get a template class member.
    STDbgBuild_AggregatePush(dbg, ST_STM_CLASS, 8, "TC<T>", "2TC");
    STDbgBuild_TemplateTypeParamAdd(dbg, "T");
    proc("TC<T>::get", "get__2TCFv", 10, &iMember);
    STDbgBuild_AggregatePop(dbg);
    STDbgBuild_AggregatePush(dbg, ST_STM_CLASS, 8, "P", "1P");
    // Placed before P::get so that the class begins with a data member. Its symbol index is read
    // at once, because the procedure that follows adds symbols of its own.
    STDbgBuild_MemberAdd(dbg, 0, "x", "x");
    const int32_t iPlainMember = STDbgBuild_LastISym(dbg);
    proc("P::get", "get__1PFv", 20, &iPlain);
    STDbgBuild_AggregatePop(dbg);
    // From version 40 lambda classes have a kind of their own. Below that the class is built as an
    // ordinary one and only its name can identify it.
    const uint8_t lambdaStm = version >= 40 ? ST_STM_LAMBDA_CLASS : ST_STM_CLASS;
    // The symbol count before the push is the index the class symbol will get. With n symbols so
    // far the class is n and its first member, "this", is n + 1, which is how lambdaMember is
    // found below.
    const int32_t iLambdaClass = STDbgBuild_NumSyms(dbg);
    STDbgBuild_AggregatePush(dbg, lambdaStm, 8, "f::[lambda (int) (instance 1)]", "L1");
    STDbgBuild_MemberAdd(dbg, 0, "this", "this");
    STDbgBuild_AggregatePop(dbg);
    // Pushed at file level, after its class is closed. The use name holds "[lambda" for the name
    // test, while the mangled name has no "__" with a class after it, so the member function test
    // by name answers 0.
    proc("f::[lambda (int) (instance 1)]::operator ()", "_ZL1", 30, &iLambda);
    proc("A::A", "__ct__1AFv", 40, &iCtor);
    proc("same", "same", 50, &iSame);
    STDbgBuild_FilePop(dbg, 60);
    STDbg_BuildFinish(dbg);
    // Indices become record pointers only here, after STDbg_BuildFinish, when the tables have
    // their final form.
    member = STDbg_ProcFromIProc(dbg, iMember);
    plain = STDbg_ProcFromIProc(dbg, iPlain);
    lambda = STDbg_ProcFromIProc(dbg, iLambda);
    ctor = STDbg_ProcFromIProc(dbg, iCtor);
    same = STDbg_ProcFromIProc(dbg, iSame);
    lambdaClass = STDbg_SymFromISym(dbg, iLambdaClass);
    lambdaMember = STDbg_SymFromISym(dbg, iLambdaClass + 1);
    plainMember = STDbg_SymFromISym(dbg, iPlainMember);
  }
  ~Unit() { STDbg_Free(dbg); }
  // Gives the symbol that belongs to a procedure record, so that the procedure and symbol forms of
  // a query can be asked about the same entity.
  STSym* sym(const STProc* p) { return STDbg_SymFromISym(dbg, p->iSym); }
};

class RecNameCppTest : public sttest::FreshFlags {
 protected:
  // Collects messages reported while a test runs. The tests of this class check return values and
  // do not look at it.
  sttest::Messages messages;
};

TEST_F(RecNameCppTest, CppNamesOfProceduresAndSymbols) {
  Unit u(40, 3, 0);
  // Starts at 9, which no call here should answer, so that the later check for 0 shows that the
  // style was really written.
  uint8_t style = 9;
  // The second argument selects the name: 0 for the mangled one, 1 for the use name.
  EXPECT_STREQ(ST_CppNameFromProc(u.ctor, 0, &style), "__ct__1AFv");
  EXPECT_STREQ(ST_CppNameFromProc(u.ctor, 1, &style), "A::A");
  EXPECT_EQ(ST_CppNameFromSym(u.sym(u.ctor), 0, &style), std::string("__ct__1AFv"));
  // One string for both names: no C++ name.
  style = 9;
  EXPECT_EQ(ST_CppNameFromProc(u.same, 0, &style), nullptr);
  // The style is set to 0 even though no name was found, so a caller does not keep the old 9.
  EXPECT_EQ(style, 0);
  EXPECT_EQ(ST_CppNameFromSym(u.sym(u.same), 1, &style), nullptr);
  // A non-procedure symbol keeps its C++ name whatever its strings.
  EXPECT_STREQ(ST_CppNameFromSym(u.plainMember, 1, &style), "x");
  EXPECT_EQ(ST_CppNameFromProc(nullptr, 0, &style), nullptr);

  // A C object has no C++ names, so every name test answers 0.
  Unit c(40, 0, 0);
  // The strings are the same as in u, where this call gave "__ct__1AFv". Only the language
  // differs.
  EXPECT_EQ(ST_CppNameFromProc(c.ctor, 0, &style), nullptr);
  EXPECT_EQ(ST_IsConstructorProc(c.ctor), 0);
  EXPECT_EQ(ST_IsConstructorOrDestructorProc(c.ctor), 0);
  EXPECT_EQ(ST_IsMemberFunctionProcByName(c.plain), 0);
  EXPECT_EQ(ST_IsConstructorFromLineProc(c.ctor, 1), 0);
}

TEST_F(RecNameCppTest, ConstructorsByStyle) {
  Unit u(40, 3, 0);
  EXPECT_EQ(ST_IsConstructorProc(u.ctor), 1);
  EXPECT_EQ(ST_IsConstructorOrDestructorProc(u.ctor), 1);
  EXPECT_EQ(ST_IsConstructorProc(u.plain), 0);
  EXPECT_EQ(ST_IsConstructorFromLineProc(u.ctor, 40), 1);
  EXPECT_EQ(ST_IsConstructorFromLineProc(u.ctor, 41), 0);
  EXPECT_EQ(ST_IsConstructorFromLineProc(u.ctor, -1), 0);
  EXPECT_EQ(ST_IsConstructorFromLineProc(u.plain, 1), 0);
  Unit v(40, 3, 5);  // no name of style 5 is a constructor by its form
  EXPECT_EQ(ST_IsConstructorProc(v.ctor), 0);
  EXPECT_EQ(ST_IsConstructorOrDestructorProc(v.ctor), 0);
}

TEST_F(RecNameCppTest, MemberFunctionsByFlagFromVersion23ElseByName) {
  Unit v23(23, 3, 0);
  // The name alone would say yes, as the next check shows, so this 0 proves that the flag decides
  // from version 23.
  EXPECT_EQ(ST_IsMemberFunctionProc(v23.plain), 0);  // flag clear
  EXPECT_EQ(ST_IsMemberFunctionProcByName(v23.plain), 1);
  v23.plain->procFlags |= kMemberFunctionFlag;
  EXPECT_EQ(ST_IsMemberFunctionProc(v23.plain), 1);
  Unit v22(22, 3, 0);
  EXPECT_EQ(ST_IsMemberFunctionProc(v22.plain), 1);  // "__1P": a class follows
  EXPECT_EQ(ST_IsMemberFunctionProc(v22.lambda), 0);
  EXPECT_EQ(ST_IsMemberFunctionProc(nullptr), 0);
}

TEST_F(RecNameCppTest, TemplateClassMembers) {
  Unit u(22, 3, 0);
  // TC<T> begins with its template parameter T, which is what tells this procedure from P::get.
  EXPECT_EQ(ST_IsTemplateClassMemberProc(u.member), 1);
  EXPECT_EQ(ST_IsTemplateClassMemberProc(u.plain), 0);  // its class begins with a member
  EXPECT_EQ(ST_IsTemplateClassMemberProc(u.ctor), 0);   // at file level
}

TEST_F(RecNameCppTest, LambdaClassesAndProcedures) {
  Unit v40(40, 3, 0);
  EXPECT_EQ(ST_IsLambdaClassSym(v40.lambdaClass), 1);
  // Compares pointers: the answer must be the class symbol itself, found from a member inside its
  // block.
  EXPECT_EQ(ST_LambdaClassSymFromMemberSym(v40.lambdaMember), v40.lambdaClass);
  EXPECT_EQ(ST_LambdaClassSymFromMemberSym(v40.plainMember), nullptr);
  // From version 40 the kind alone decides, whatever the name.
  v40.lambdaClass->useName = 0;
  EXPECT_EQ(ST_IsLambdaClassSym(v40.lambdaClass), 1);
  // The procedure flag decides while UseLambdaFlag is set.
  EXPECT_EQ(ST_IsLambdaProc(v40.lambda), 0);
  // The name contains "[lambda", yet the answer is 0 because the flag bit is still clear.
  EXPECT_EQ(ST_IsLambdaProcSym(v40.sym(v40.lambda)), 0);
  v40.lambda->procFlags |= kLambdaFlag;
  EXPECT_EQ(ST_IsLambdaProc(v40.lambda), 1);
  EXPECT_EQ(ST_IsLambdaProcSym(v40.sym(v40.lambda)), 1);
  // With the setting off the procedure flag is ignored. The constructor's name "A::A" has no
  // "[lambda", so it answers 0 both before and after its bit is set.
  ST_SetDebugFlagFNumber(STFLAG_UseLambdaFlag, 0);
  EXPECT_EQ(ST_IsLambdaProcSym(v40.sym(v40.ctor)), 0);
  v40.ctor->procFlags |= kLambdaFlag;
  EXPECT_EQ(ST_IsLambdaProc(v40.ctor), 0);  // the name decides now
  ST_SetDebugFlagFNumber(STFLAG_UseLambdaFlag, 1);

  // Below version 40: a C++ Class with the lambda shape; procedures by the
  // "[lambda" substring.
  Unit v39(39, 3, 0);
  // The class was built with the ordinary class kind here, so this 1 comes from its name.
  EXPECT_EQ(ST_IsLambdaClassSym(v39.lambdaClass), 1);
  EXPECT_EQ(ST_LambdaClassSymFromMemberSym(v39.lambdaMember), v39.lambdaClass);
  EXPECT_EQ(ST_IsLambdaProc(v39.lambda), 1);
  EXPECT_EQ(ST_IsLambdaProcSym(v39.sym(v39.lambda)), 1);
  EXPECT_EQ(ST_IsLambdaProc(v39.plain), 0);
  EXPECT_EQ(ST_IsLambdaClassSym(v39.sym(v39.lambda)), 0);  // not a Block
  // Same version and names as v39 but language 0, so the lambda shape of a name counts only in a
  // C++ object.
  Unit c39(39, 0, 0);
  EXPECT_EQ(ST_IsLambdaClassSym(c39.lambdaClass), 0);
  EXPECT_EQ(ST_IsLambdaProc(c39.lambda), 0);
  EXPECT_EQ(ST_IsLambdaClassSym(nullptr), 0);
  EXPECT_EQ(ST_IsLambdaProc(nullptr), 0);
}

TEST_F(RecNameCppTest, LinkLabelsOfVirtualTablesAndConstructors) {
  sttest::MemoryMap map;
  STLinkLabel vt{}, ct{}, plain{};
  vt.useName = map.dnmStrings.iss("vtable for Foo");
  vt.mangledName = map.dnmStrings.iss("_ZTV3Foo");
  ct.useName = map.dnmStrings.iss("A::A");
  ct.mangledName = map.dnmStrings.iss("__ct__1AFv");
  plain.useName = plain.mangledName = map.dnmStrings.iss("main");
  // The labels are locals outside any bound table, so finish() does not link them to the name map;
  // without this their string offsets could not be resolved.
  for (STLinkLabel* l : {&vt, &ct, &plain}) l->dnm = &map.dnm;
  // Must follow the last iss() call, since it installs a copy of the string bytes gathered so far.
  map.finish();
  // Link label queries take the language from this dlo-file record. Setting it to 0 at the end of
  // the test turns the constructor answer off.
  map.dlos[0].language = 3;
  map.dnm.cppMangleStyle = 5;
  EXPECT_EQ(ST_IsVirtualTableLinkLabel(&vt), 1);
  char* cls = ST_VirtualTableClassNameFromLinkLabel(&vt);
  EXPECT_STREQ(cls, "Foo");
  // The class name is allocated for the caller, who releases it with gen_free.
  gen_free(cls);
  EXPECT_EQ(ST_IsConstructorOrDestructorLinkLabel(&ct), 0);  // style 5
  map.dnm.cppMangleStyle = 0;
  // The same label is a constructor once the style is 0, because "__ct__1AFv" has the constructor
  // form of that style.
  EXPECT_EQ(ST_IsConstructorOrDestructorLinkLabel(&ct), 1);
  EXPECT_EQ(ST_IsVirtualTableLinkLabel(&plain), 0);
  EXPECT_EQ(ST_VirtualTableClassNameFromLinkLabel(&plain), nullptr);
  uint8_t style = 7;
  EXPECT_STREQ(ST_CppNameFromLinkLabel(&ct, 1, &style), "A::A");
  EXPECT_EQ(style, 0);
  map.dlos[0].language = 0;
  EXPECT_EQ(ST_IsConstructorOrDestructorLinkLabel(&ct), 0);
}

// ---------------------------------------------------------------------------
// The C++ name rules applied to symbols

TEST_F(RecNameCppTest, SymbolNamesMatch) {
  STDbg* d = STDbg_BuildInit(nullptr, 40, 0, 0, 1, GADR_MODE_64BIT, nullptr, -1);
  STDbgBuild_SetLanguage(d, 3);
  STDbgBuild_FilePush(d, "m.cc", "m.cc", "/w/m.cc");
  // The pointer from the build is replaced after STDbg_BuildFinish by a lookup through the saved
  // index.
  STSym* s = STDbgBuild_TypedefAdd(d, "ns::S (instance 2)", "N2ns1SE");
  const int32_t iS = STDbgBuild_LastISym(d);
  GAdr a = gadr_make(0x10), b = gadr_make(0x20);
  STDbgBuild_ProcPush(d, &a, 0, 0, 1, 1, "ns::f", "_ZN2ns1fEv", nullptr);
  const int32_t iProc = STDbgBuild_LastIProc(d);
  // Added between the push and the pop of ns::f, so the typedef is local to that procedure.
  STSym* local = STDbgBuild_TypedefAdd(d, "ns::f::L", "L");
  const int32_t iLocal = STDbgBuild_LastISym(d);
  STDbgBuild_ProcPop(d, &b, 3);
  STDbgBuild_FilePop(d, 4);
  STDbg_BuildFinish(d);
  s = STDbg_SymFromISym(d, iS);
  local = STDbg_SymFromISym(d, iLocal);
  STProc* f = STDbg_ProcFromIProc(d, iProc);
  struct Case {
    const char* wanted;
    // When 1, the last parts of a scoped name are enough: "S" then matches "ns::S", while with 0
    // it does not. A null wanted name matches.
    int qualified;
    int want;
  } cases[] = {
      {"ns::S (instance 2)", 0, 1}, {"N2ns1SE", 0, 1}, {"ns::S", 0, 1},  // without the suffix
      {"S", 0, 0},                  {"S", 1, 1},       {"ns::s", 1, 0},  // C++ keeps case
      {nullptr, 0, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ST_SymNameMatches(s, c.wanted, c.qualified), c.want) << (c.wanted ? c.wanted : "NULL");
  EXPECT_EQ(ST_SymNameMatches(nullptr, "S", 1), 0);
  // Inside a procedure, a name is also tried qualified by the procedure's.
  EXPECT_EQ(ST_SymNameMatchesInProc(f, local, "L"), 1);
  // The name is "ns::f::L", so both "L" and the partly qualified "f::L" must find it.
  EXPECT_EQ(ST_SymNameMatchesInProc(f, local, "f::L"), 1);
  EXPECT_EQ(ST_SymNameMatchesInProc(f, local, "M"), 0);
  EXPECT_EQ(ST_SymNameMatchesInProc(nullptr, local, "L"), 1);  // qualified match alone
  STDbg_Free(d);
}

TEST_F(RecNameCppTest, UnnamedSubObjectAndVirtualParentSymbols) {
  sttest::MemoryMap map;
  std::vector<STSym> syms(4);
  syms[0].useName = map.dbgStrings.iss("ns::[unnamed type (instance 3)]");
  syms[0].mangledName = map.dbgStrings.iss("_1");
  syms[1].useName = map.dbgStrings.iss("Outer__SO__x");
  syms[1].mangledName = map.dbgStrings.iss("__SO__Outer");
  syms[2].useName = map.dbgStrings.iss("named");
  syms[2].mangledName = map.dbgStrings.iss("named");
  syms[3].st = 20;
  // Gives 0x05, which contains bit 0x04 and counts as virtual. The later 0x0B is 1011 in binary
  // and lacks that bit, so it answers 0.
  syms[3].accessFlags = 0x04 | 0x01;
  // bindDbg, unlike bind, does not set the owner in each record, so it is done here.
  for (STSym& s : syms) s.dbg = &map.dbg;
  // The table keeps the address of the vector's data, so syms must not grow from here on.
  map.bindDbg(STDBG_SYMS, syms);
  map.finish();
  map.dbg.language = 3;
  // In a C++ object the use name "ns::[unnamed type (instance 3)]" decides. With language 0 below
  // it is the mangled name "_1", and with language 1 neither counts.
  EXPECT_EQ(ST_IsUnnamedTypeSym(&syms[0]), 1);
  EXPECT_EQ(ST_IsUnnamedTypeSym(&syms[2]), 0);
  map.dbg.language = 0;  // a C symbol: its mangled name decides
  EXPECT_EQ(ST_IsUnnamedTypeSym(&syms[0]), 1);
  EXPECT_EQ(ST_IsUnnamedTypeSym(&syms[1]), 0);
  map.dbg.language = 1;
  EXPECT_EQ(ST_IsUnnamedTypeSym(&syms[0]), 0);
  EXPECT_EQ(ST_IsUnnamedTypeSym(nullptr), 0);

  EXPECT_EQ(ST_IsSubObjectTypeSym(&syms[1]), 1);
  EXPECT_EQ(ST_IsSubObjectTypeSym(&syms[2]), 0);
  char* name = ST_SubObjectTypeNameFromSym(&syms[1]);
  // The name is cut where "_SO__" begins, so "Outer__SO__x" keeps its first underscore.
  EXPECT_STREQ(name, "Outer_");
  gen_free(name);
  name = ST_SubObjectTypeNameFromSym(&syms[2]);
  // A symbol that is no sub-object gives its whole name, and that too is allocated and must be
  // freed.
  EXPECT_STREQ(name, "named");
  gen_free(name);
  map.dbg.lcMangleStyle = 5;  // styles 2 to 6 have no sub-objects
  EXPECT_EQ(ST_IsSubObjectTypeSym(&syms[1]), 0);
  name = ST_SubObjectTypeNameFromSym(&syms[1]);
  EXPECT_STREQ(name, "Outer__SO__x");
  gen_free(name);
  EXPECT_EQ(ST_SubObjectTypeNameFromSym(nullptr), nullptr);

  EXPECT_EQ(ST_IsVirtualParentClassSym(&syms[3]), 1);
  syms[3].accessFlags = 0x0B;
  EXPECT_EQ(ST_IsVirtualParentClassSym(&syms[3]), 0);
  syms[2].accessFlags = 0x04;  // not a Parent-Class symbol
  EXPECT_EQ(ST_IsVirtualParentClassSym(&syms[2]), 0);
}

TEST_F(RecNameCppTest, SubObjectTypeNameOfAVariablesType) {
  sttest::MemoryMap map;
  // Entry 0 stays blank so that the type sits at index 1 and a query that ignored the index would
  // fail.
  std::vector<STSym> syms(2);
  syms[1].useName = map.dbgStrings.iss("Outer__SO__x");
  syms[1].mangledName = map.dbgStrings.iss("__SO__Outer");
  for (STSym& s : syms) s.dbg = &map.dbg;
  map.bindDbg(STDBG_SYMS, syms);
  map.finish();
  STVar* var = ST_NewVar();
  var->asym.dbg = &map.dbg;
  var->asym.st = ST_ST_LOCAL;
  // The type handle leads to the name: it selects syms[1] in the object set above, while the
  // variable's own symbol is given no name.
  var->typeHandle.iSym = 1;
  char* name = ST_SubObjectTypeNameFromVar(var);
  EXPECT_STREQ(name, "Outer_");
  gen_free(name);
  EXPECT_EQ(ST_SubObjectTypeNameFromVar(nullptr), nullptr);
  ST_FreeVarRecord(var);
}

}  // namespace

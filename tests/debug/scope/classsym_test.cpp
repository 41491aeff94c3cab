// Classes of C++ names, procedures and symbols, virtual-table pointers and
// the parts of lambda classes.

#include <gtest/gtest.h>

#include "scope/st_classsym.h"
#include "scope/st_scopeobj.h"
#include "base/st_test_util.h"

namespace {

using sttest::ScopeObj;

class ClassSym : public sttest::FreshFlagsAndMessages {};

// A C++ object: Class K { Member _vptr.K, Proc K::g }, Namespace ns {
// Class ns::C { Proc ns::C::f } }, Class L { Member __vptr }.
struct Classes : ScopeObj {
  explicit Classes(uint8_t mangleStyle = 5) : ScopeObj(41, 3) {
    STDbgBuild_SetProducerProperty(d, 4, 1);  // member functions inside classes
    STDbgBuild_SetProducerProperty(d, 5, 1);  // tag definitions are named symbols
    STDbgBuild_SetMangle(d, mangleStyle, 0);
    STDbgBuild_AggregatePush(d, ST_STM_CLASS, 8, "K", "K");
    STDbgBuild_MemberAdd(d, 0, "x", "x");
    STDbgBuild_MemberAdd(d, 8, "_vptr.K", "_vptr.K");
    Proc(0x1000, "K::g");
    ProcEnd(0x1010);
    STDbgBuild_AggregatePop(d);
    STDbgBuild_NamespacePush(d, "ns", "ns");
    STDbgBuild_AggregatePush(d, ST_STM_CLASS, 8, "ns::C", "N2ns1CE");
    const GAdr a = gadr_make(0x1020), e = gadr_make(0x1030);
    STDbgBuild_ProcPush(d, &a, 0, 0, 10, 10, "ns::C::f", "_ZN2ns1C1fEv", "_ZN2ns1C1fEv");
    STDbgBuild_ProcPop(d, &e, 12);
    STDbgBuild_AggregatePop(d);
    STDbgBuild_NamespacePop(d);
    STDbgBuild_AggregatePush(d, ST_STM_CLASS, 8, "L", "L");
    STDbgBuild_MemberAdd(d, 0, "__vptr", "__vptr");
    STDbgBuild_AggregatePop(d);
    Done();
  }
};

TEST_F(ClassSym, VirtualTablePointersByTableSymbolOrName) {
  Classes gcc;  // style 5: "_vptr." names
  EXPECT_EQ(ST_VirtualTablePointerMemberFromSym(gcc.S("K")), gcc.S("_vptr.K"));
  EXPECT_EQ(ST_VirtualTablePointerMemberFromSym(gcc.S("L")), nullptr);
  Classes other(0);  // "__vptr"
  EXPECT_EQ(ST_VirtualTablePointerMemberFromSym(other.S("K")), nullptr);
  EXPECT_EQ(ST_VirtualTablePointerMemberFromSym(other.S("L")), other.S("__vptr"));
  EXPECT_EQ(ST_VirtualTablePointerMemberFromSym(other.S("x")), nullptr);  // no class
  EXPECT_EQ(ST_VirtualTablePointerMemberFromSym(nullptr), nullptr);

  // A Virtual-Function-Table symbol answers whatever the names.
  ScopeObj o(41, 3);
  STDbgBuild_AggregatePush(o.d, ST_STM_CLASS, 8, "V", "V");
  STDbgBuild_MemberAdd(o.d, 0, "x", "x");
  STDbgBuild_VirtualFunctionTableAdd(o.d, 8, "tbl");
  STDbgBuild_AggregatePop(o.d);
  o.Done();
  EXPECT_EQ(ST_VirtualTablePointerMemberFromSym(o.S("V")), o.S("tbl"));
}

TEST_F(ClassSym, ClassesOfNamesProceduresAndSymbols) {
  Classes o;
  // Through the enclosing scopes of the procedure.
  EXPECT_EQ(ST_ClassSymFromProc(o.P("ns::C::f")), o.S("ns::C"));
  EXPECT_EQ(ST_ClassSymFromProc(o.P("K::g")), o.S("K"));
  EXPECT_EQ(ST_ClassSymFromSym(o.S("ns::C::f")), o.S("ns::C"));
  // A procedure whose use and mangled names are one string has no C++
  // name (a C entry point, or one of an object without debug
  // information), so its symbol names no class; its procedure record still
  // does by its use name.
  EXPECT_EQ(ST_ClassSymFromSym(o.S("K::g")), nullptr);
  // By name in the object.
  EXPECT_EQ(ST_ClassSymFromCppName(o.d, nullptr, 5, "K::h"), o.S("K"));
  EXPECT_EQ(ST_ClassSymFromCppName(o.d, nullptr, 5, "ns::h"), o.S("ns"));
  EXPECT_EQ(ST_ClassSymFromCppName(o.d, o.S("x"), 5, "K::h"), o.S("K"));
  // No qualifier, or no such class.
  EXPECT_EQ(ST_ClassSymFromCppName(o.d, nullptr, 5, "h"), nullptr);
  EXPECT_EQ(ST_ClassSymFromCppName(o.d, nullptr, 5, "Q::h"), nullptr);
  EXPECT_EQ(ST_ClassSymFromCppName(o.d, nullptr, 5, nullptr), nullptr);
  EXPECT_EQ(ST_ClassSymFromProc(nullptr), nullptr);
  EXPECT_EQ(said(), "");
}

// A lambda class of an object older than the lambda-class kind, holding
// the captured this and its call operator.
struct Lambda : ScopeObj {
  Lambda() : ScopeObj(39, 3) {
    STDbgBuild_SetProducerProperty(d, 4, 1);
    Proc(0x1000, "ns::f");
    STDbgBuild_AggregatePush(d, ST_STM_CLASS, 16, "ns::f::[lambda () (instance 1)]",
                             "ns::f::[lambda () (instance 1)]");
    const int32_t pointer = Type(3, 12, {1});
    Sym(ST_SC_INFO, ST_ST_MEMBER, 0, "cap", pointer);            // a pointer of another name
    Sym(ST_SC_INFO, ST_ST_MEMBER, 0, "__VEK_captured_this", -1);  // not a pointer
    Sym(ST_SC_INFO, ST_ST_MEMBER, 0, "", Type(3, 6, {8}));          // a const int capture
    Sym(ST_SC_INFO, ST_ST_MEMBER, 0, "this", Type(3, 12, {9}));     // a volatile struct
    Sym(ST_SC_INFO, ST_ST_MEMBER, 0, "This", pointer);
    Proc(0x1040, "ns::f::[lambda () (instance 1)]::helper");
    ProcEnd(0x1050);
    Proc(0x1060, "ns::f::[lambda () (instance 1)]::operator ()");
    ProcEnd(0x1080);
    STDbgBuild_AggregatePop(d);
    STDbgBuild_AggregatePush(d, ST_STM_CLASS, 8, "ns::Plain", "ns::Plain");
    Sym(ST_SC_INFO, ST_ST_MEMBER, 0, "this", pointer);
    STDbgBuild_AggregatePop(d);
    ProcEnd(0x1100);
    Done();
  }
  const char* cls = "ns::f::[lambda () (instance 1)]";
};

TEST_F(ClassSym, PartsOfALambdaClass) {
  Lambda o;
  EXPECT_EQ(ST_CapturedThisFromLambdaClassSym(o.S(o.cls)), o.S("This"));
  EXPECT_EQ(ST_CapturedThisFromLambdaClassSym(o.S("ns::Plain")), nullptr);
  EXPECT_EQ(ST_LambdaOperatorProcFromLambdaClassSym(o.S(o.cls)),
            o.P("ns::f::[lambda () (instance 1)]::operator ()"));
  EXPECT_EQ(ST_LambdaOperatorProcFromLambdaClassSym(o.S("ns::Plain")), nullptr);
  EXPECT_EQ(ST_CapturedThisFromLambdaClassSym(nullptr), nullptr);
  EXPECT_EQ(ST_LambdaOperatorProcFromLambdaClassSym(nullptr), nullptr);
}

}  // namespace

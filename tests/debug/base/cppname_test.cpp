// C++ name analysis on text: qualified-name structure, matching, unnamed
// names and the mangled forms of the older schemes.

#include "base/st_cppname.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "child.h"
#include "gen_mem.h"
#include "base/st_message.h"
#include "base/st_test_util.h"

namespace {

using sttest::FreshFlags;

// Takes ownership of a string the library allocated; "(null)" for NULL.
std::string owned(char* s) {
  if (!s) return "(null)";
  // The copy has to be made before the memory is released. Using "(null)" for a missing result
  // keeps it apart from an empty string, which the virtual table cases below also expect.
  std::string r(s);
  gen_hook_free(s);
  return r;
}

// Fixture for the tests whose answers depend on debug flags. One of them clears STFLAG_FixCpp11
// and does not set it back, while its first checks need the flag set.
class QualifiedNames : public FreshFlags {};

TEST_F(QualifiedNames, ScopeName) {
  const struct {
    const char* name;
    // Nonzero lets a closing template argument list count as a part of its own: the scope of
    // "std::vector<int>" is "std::vector" with 1 and "std" with 0.
    int fTemplate;
    const char* scope;
  } cases[] = {
      {"A::B<int>::c", 1, "A::B<int>"},
      {"std::vector<int>", 1, "std::vector"},
      {"std::vector<int>", 0, "std"},
      {"f", 1, "(null)"},
      {"::f", 1, "(null)"},
      {"<a>", 1, "(null)"},
      {"a::operator<<", 1, "a"},
      {"a::operator <<", 1, "a"},
      {"a::operator->", 1, "a"},
      {"a::b<x::y>::operator< <int>", 1, "a::b<x::y>::operator< "},
      {"ns::f(a::b)", 0, "ns"},
      {"ns::[lambda (int) (instance 1)]::operator ()", 0, "ns::[lambda (int) (instance 1)]"},
      {"ns::S<(a::b)>::g", 0, "ns::S<(a::b)>"},
      {"A::operator std::basic_string<char, x::y>", 0, "A"},
      {"A::operator b::c(x::y)", 0, "A"},
      {"A::operator new[](unsigned long)", 0, "A"},
      {"my::operators::x", 0, "my::operators"},
  };
  // Separators inside <>, () or [] do not split, and the type of a conversion operator belongs to
  // the last name, so "A::operator b::c(x::y)" gives "A". In "a::b<x::y>::operator< <int>" the
  // first '<' after the keyword is part of the operator and the second opens the arguments, which
  // leaves a scope ending in a space. "my::operators" shows that the keyword must be a whole word.
  for (const auto& c : cases)
    EXPECT_EQ(owned(ST_ScopeNameFromQualifiedName(0, c.name, c.fTemplate)), c.scope) << c.name;
  EXPECT_EQ(owned(ST_ScopeNameFromQualifiedName(0, nullptr, 1)), "(null)");
}

TEST_F(QualifiedNames, ParenthesesAndBracketsFollowFixCpp11) {
  // Set: parentheses nest and '[' groups are passed whole.
  EXPECT_EQ(owned(ST_ScopeNameFromQualifiedName(0, "f<int>(a::b)", 1)), "f");
  EXPECT_EQ(owned(ST_ScopeNameFromQualifiedName(0, "a::b(c::d)::e", 0)), "a::b(c::d)");
  EXPECT_EQ(owned(ST_ScopeNameFromQualifiedName(0, "x::[a::b]", 0)), "x");
  ST_SetDebugFlagFNumber(STFLAG_FixCpp11, 0);
  // Clear: a top-level '(' ends the scan and forgets the template mark.
  EXPECT_EQ(owned(ST_ScopeNameFromQualifiedName(0, "f<int>(a::b)", 1)), "(null)");
  EXPECT_EQ(owned(ST_ScopeNameFromQualifiedName(0, "a::b(c::d)::e", 0)), "a");
  // With the flag clear '[' opens no group, so the "::" inside the brackets is the last separator
  // and the scope is cut in the middle of them.
  EXPECT_EQ(owned(ST_ScopeNameFromQualifiedName(0, "x::[a::b]", 0)), "x::[a");
}

TEST_F(QualifiedNames, AfterQualifiersAndPartCount) {
  // Only two qualifiers stand at the top level, "a" and "b<c::d>"; the separators inside <> and ()
  // are not counted. Passing 1 or 2 therefore works, while 3 asks for more than there is and gives
  // null, as does 0.
  const char* n = "a::b<c::d>::e(f::g)";
  EXPECT_STREQ(ST_AfterQualifiers(0, n, 1), "b<c::d>::e(f::g)");
  EXPECT_STREQ(ST_AfterQualifiers(0, n, 2), "e(f::g)");
  EXPECT_EQ(ST_AfterQualifiers(0, n, 3), nullptr);
  EXPECT_EQ(ST_AfterQualifiers(0, n, 0), nullptr);
  EXPECT_EQ(ST_AfterQualifiers(0, "::f", 1), nullptr);
  EXPECT_STREQ(ST_AfterQualifiers(0, "a::operator<<::x", 1), "operator<<::x");
  EXPECT_STREQ(ST_AfterQualifiers(0, "a::operator<<::x", 2), "x");

  const struct {
    const char* name;
    int fTemplate;
    int parts;
  } cases[] = {
      {"f", 0, 1},
      {"a::b::c", 0, 3},
      {"f(a::b)", 0, 1},
      {"std::vector<int>", 1, 3},
      {"std::vector<int>", 0, 2},
      {"a::f<int>(x::y)", 1, 2},
      {"a::operator <<(int)", 1, 2},
      {"a::operator b::c<d>()", 1, 2},
      {"a<b::c>::d", 0, 2},
  };
  // With fTemplate set, "std::vector<int>" has three parts, but "a::f<int>(x::y)" only two: an
  // argument list followed by parameters adds no part.
  for (const auto& c : cases)
    EXPECT_EQ(ST_NumQualifiedNameParts(0, c.name, c.fTemplate), c.parts) << c.name;
}

TEST(CppNames, LastNamePart) {
  EXPECT_STREQ(ST_LastNamePart("a::b<c::d>::e(int::x)"), "e(int::x)");
  EXPECT_STREQ(ST_LastNamePart("f"), "f");
  EXPECT_STREQ(ST_LastNamePart("a::[lambda (x::y)]"), "[lambda (x::y)]");
  // An unclosed '<' still hides what follows it, so the "::" behind it does not start a new last
  // part.
  EXPECT_STREQ(ST_LastNamePart("a::b<c::d"), "b<c::d");
  EXPECT_STREQ(ST_LastNamePart("a:b::c"), "a:b::c");
  EXPECT_STREQ(ST_LastNamePart("a::operator b::c<d::e>(f::g)"), "operator b::c<d::e>(f::g)");
  // The '<' or '>' of an operator name neither opens nor closes a group; otherwise the parentheses
  // after it would be read at the wrong depth.
  EXPECT_STREQ(ST_LastNamePart("a::operator<(b::c)"), "operator<(b::c)");
  EXPECT_STREQ(ST_LastNamePart("a::operator>(b::c)"), "operator>(b::c)");
  EXPECT_EQ(ST_LastNamePart(nullptr), nullptr);
}

TEST(CppNames, StripInstanceSuffix) {
  long number = 0;
  EXPECT_EQ(owned(ST_StripInstanceSuffix("S (instance 12)", &number)), "S");
  EXPECT_EQ(number, 12);
  // The number follows C's prefixes, 0x10 being 16 and 010 being 8. Spaces before "(instance" and
  // after the closing parenthesis are dropped with the suffix.
  EXPECT_EQ(owned(ST_StripInstanceSuffix("a::S  (instance 0x10 )  ", &number)), "a::S");
  EXPECT_EQ(number, 16);
  EXPECT_EQ(owned(ST_StripInstanceSuffix("S (instance 010)", &number)), "S");
  EXPECT_EQ(number, 8);
  // White space before the number is passed as the C library passes it.
  EXPECT_EQ(owned(ST_StripInstanceSuffix("S (instance  12)", &number)), "S");
  EXPECT_EQ(number, 12);
  EXPECT_EQ(owned(ST_StripInstanceSuffix("S (instance \t7)", &number)), "S");
  EXPECT_EQ(number, 7);
  // No digit, or a sign: no unsigned number.
  for (const char* bad : {"S (instance 12) x", "S (instance )", "S (instance  )", "S (instance -1)",
                          "S (instance +1)", "S (instance 3", "S", "S (instance x)"}) {
    // Reset on each round so that the -1 afterwards proves that a failed call writes the number.
    number = 0;
    EXPECT_EQ(owned(ST_StripInstanceSuffix(bad, &number)), "(null)") << bad;
    EXPECT_EQ(number, -1) << bad;
  }
}

TEST(CppNames, NamesMatch) {
  // The third argument is the text looked for: null accepts the name, whereas a null first
  // argument is refused even when the second one matches.
  EXPECT_EQ(ST_NamesMatch("f", nullptr, nullptr, 3, 0), 1);
  EXPECT_EQ(ST_NamesMatch(nullptr, "f", "f", 3, 0), 0);
  EXPECT_EQ(ST_NamesMatch("f", "_Z1fv", "_Z1fv", 3, 0), 1);
  EXPECT_EQ(ST_NamesMatch("F", nullptr, "f", 3, 0), 0);
  // Modes 1 and 4 ignore case, mode 3 does not.
  EXPECT_EQ(ST_NamesMatch("F", nullptr, "f", 1, 0), 1);
  EXPECT_EQ(ST_NamesMatch("F", nullptr, "f", 4, 0), 1);
  // A nonzero last argument also accepts the tail of a qualified name, but only from a component
  // boundary: "b::f" fits "a::b::f" and not "a::bb::f". Mode 0 refuses the tail even then.
  EXPECT_EQ(ST_NamesMatch("a::b::f", nullptr, "b::f", 3, 1), 1);
  EXPECT_EQ(ST_NamesMatch("a::b::f", nullptr, "b::f", 3, 0), 0);
  EXPECT_EQ(ST_NamesMatch("a::b::f", nullptr, "b::f", 0, 1), 0);
  EXPECT_EQ(ST_NamesMatch("a::bb::f", nullptr, "b::f", 3, 1), 0);
  EXPECT_EQ(ST_NamesMatch("a::b::f", nullptr, "::f", 3, 1), 1);
  EXPECT_EQ(ST_NamesMatch("f", "", "", 3, 0), 0);
}

TEST(CppNames, UnnamedAndGeneratedNames) {
  // After "_1" or "noname" only digits may follow up to the end, which is why "_1x" and "nonamex"
  // fail. The empty name counts as unnamed.
  for (const char* s : {"", "_1", "_123", "noname", "noname7"}) EXPECT_EQ(ST_IsUnnamedCName(s), 1) << s;
  for (const char* s : {"_1x", "_2", "nonamex", "x"}) EXPECT_EQ(ST_IsUnnamedCName(s), 0) << s;

  for (const char* s : {"", "[unnamed type (instance 3)]", "__anon_union12", "a::__C4",
                        "a::[unnamed type]", "ns::__unnamed_type_7", "x:y::__C"})
    EXPECT_EQ(ST_IsUnnamedCppTypeName(s), 1) << s;
  // The last component decides, and it must match to its end: one trailing space or a missing
  // instance number is enough to fail. An empty component after "a::" does not count as unnamed,
  // although a wholly empty name does.
  for (const char* s : {"[unnamed type (instance x)]", "[unnamed type (instance )]",
                        "[unnamed type (instance 3)] ", "__C4x", "a::", "S"})
    EXPECT_EQ(ST_IsUnnamedCppTypeName(s), 0) << s;

  EXPECT_EQ(ST_IsGeneratedTName("__T"), 1);
  EXPECT_EQ(ST_IsGeneratedTName("__T42"), 1);
  EXPECT_EQ(ST_IsGeneratedTName("__T4a"), 0);

  for (const char* s : {"", "__Nx", "a::__N1", "a:b::__N"})
    EXPECT_EQ(ST_HasDoubleUnderscoreNComponent(s), 1) << s;
  for (const char* s : {"a", "a:__N", "a::_N", "x__N"})
    EXPECT_EQ(ST_HasDoubleUnderscoreNComponent(s), 0) << s;
  // Null is not treated like the empty string, which three of these functions accept above.
  for (auto f : {ST_IsUnnamedCName, ST_IsUnnamedCppTypeName, ST_IsGeneratedTName,
                 ST_HasDoubleUnderscoreNComponent})
    EXPECT_EQ(f(nullptr), 0);
}

TEST(CppNames, StripStaticPrefix) {
  // The number is the length of the name and "___" must come right after it. In "__STV__3ab___"
  // the length 3 takes "ab_", leaves two underscores and so is refused. The result lives in a slot
  // of the library and is not released here.
  const char* a = ST_StripStaticPrefix("__STV__3abc___x");
  EXPECT_STREQ(a, "abc");
  EXPECT_STREQ(ST_StripStaticPrefix("__STF__2ab___"), "ab");
  // The slot may be handed back in: the old copy outlives the new one's making.
  const char* b = ST_StripStaticPrefix("__STV__4wxyz___");
  EXPECT_STREQ(ST_StripStaticPrefix(b), "wxyz");
  for (const char* s : {"__STV__3ab___", "__STV__3abc__x", "__STV__0___", "__STV__abc___",
                        "__STX__3abc___", "__STV__99999999999999999999abc___", "plain"})
    EXPECT_EQ(ST_StripStaticPrefix(s), s) << s;
  EXPECT_EQ(ST_StripStaticPrefix(nullptr), nullptr);
}

TEST(CppNames, ClassMembersConstructorsAndDestructors) {
  // What follows the "__" decides: a length or a Q starts a class, as in "f__1AFv", while the F of
  // "f__Fv" starts the parameters of a plain function.
  EXPECT_EQ(ST_IsClassMemberMangledName(0, "f__1AFv"), 1);
  EXPECT_EQ(ST_IsClassMemberMangledName(0, "f__Fv"), 0);
  EXPECT_EQ(ST_IsClassMemberMangledName(0, "f__Q2_1A1BFv"), 1);
  EXPECT_EQ(ST_IsClassMemberMangledName(0, "f___1A"), 1);
  EXPECT_EQ(ST_IsClassMemberMangledName(0, "__ct__1AFv"), 1);
  EXPECT_EQ(ST_IsClassMemberMangledName(5, "__ct__1AFv"), 1);
  EXPECT_EQ(ST_IsClassMemberMangledName(5, "__Fv"), 0);
  EXPECT_EQ(ST_IsClassMemberMangledName(2, "_._1A"), 1);
  EXPECT_EQ(ST_IsClassMemberMangledName(0, "_._1A"), 0);
  EXPECT_EQ(ST_IsClassMemberMangledName(0, "f__x"), 0);
  EXPECT_EQ(ST_IsClassMemberMangledName(0, ""), 0);

  for (const char* s : {"_ZN3FooC1Ev", "_ZN3FooD2Ev", "__ct__3FooFv", "__dt__3FooFv", "_._3Foo"})
    EXPECT_EQ(ST_IsConstructorOrDestructorName(5, s, 1, 1), 0) << s;
  // The last two arguments ask for constructors and destructors separately, so "__ct__3FooFv" is
  // found with (1, 0) and not with (0, 1).
  EXPECT_EQ(ST_IsConstructorOrDestructorName(0, "__ct__3FooFv", 1, 0), 1);
  EXPECT_EQ(ST_IsConstructorOrDestructorName(0, "__ct__3FooFv", 0, 1), 0);
  EXPECT_EQ(ST_IsConstructorOrDestructorName(0, "__dt__3FooFv", 0, 1), 1);
  EXPECT_EQ(ST_IsConstructorOrDestructorName(2, "_._3Foo", 0, 1), 1);
  EXPECT_EQ(ST_IsConstructorOrDestructorName(2, "__ct__3FooFv", 1, 1), 0);
  EXPECT_EQ(ST_IsConstructorOrDestructorName(0, nullptr, 1, 1), 0);
}

TEST(CppNames, VirtualTables) {
  const struct {
    int style;
    const char* name;
    const char* cls;
  } cases[] = {
      {5, "_ZTV3Foo", "Foo"},
      {0, "__vtbl__3Foo__3Bar", "Bar"},
      {0, "__vtbl__3Foo", "Foo"},
      {0, "__vtbl__Q2_2ns3Foo", "__Q2_2ns3Foo"},
      {0, "__STV__12__vtbl__3Foo___x", "Foo"},
      {1, "__vtbl__3F__x", "__3F__"},
      {6, "__vt__3Foo", "Foo"},
      {6, "__vt__Q22ns3Foo", "__Q22ns3Foo"},
      {2, "_vt.3Foo", "Foo"},
      {2, "_vt$3Foo", "Foo"},
      {2, "__vt_3Foo", "Foo"},
      {3, "__vtbl__3Foo", "Foo"},
      {2, "_vt.", ""},
      {5, "_Z3Foo", "(null)"},
      {0, "__vtbl__9Foo", "(null)"},
      {0, "__vtbl__99999999999999999999Foo", "(null)"},
      {6, "__vt__t3Foo", "(null)"},
  };
  // With two names, "__vtbl__3Foo__3Bar" gives the last one. A Q name has several parts and stays
  // in its mangled form. In "__STV__12__vtbl__3Foo___x" the 12 covers exactly "__vtbl__3Foo",
  // which is then read as usual. "9Foo" claims more characters than remain and gives null.
  for (const auto& c : cases) {
    EXPECT_EQ(owned(ST_VirtualTableClassNameFromName(c.style, c.name)), c.cls)
        << c.style << " " << c.name;
    // Recognition does not need a readable class: "__vtbl__9Foo" is still a virtual table name,
    // though its class name is null.
    EXPECT_EQ(ST_IsVirtualTableName(c.style, c.name), std::string(c.name) != "_Z3Foo")
        << c.style << " " << c.name;
  }
  EXPECT_EQ(ST_IsVirtualTableName(0, "__vt__3Foo"), 0);
  EXPECT_EQ(ST_IsVirtualTableName(6, "__vtbl__3Foo"), 0);
  EXPECT_EQ(ST_IsVirtualTableName(2, "_vtx3Foo"), 0);
  EXPECT_EQ(ST_IsVirtualTableName(0, nullptr), 0);

  EXPECT_EQ(ST_IsVirtualTablePointerName(5, "_vptr.Foo"), 1);
  EXPECT_EQ(ST_IsVirtualTablePointerName(2, "_vptr$Foo"), 1);
  EXPECT_EQ(ST_IsVirtualTablePointerName(5, "_vptrFoo"), 0);
  EXPECT_EQ(ST_IsVirtualTablePointerName(6, "__vftptr"), 1);
  EXPECT_EQ(ST_IsVirtualTablePointerName(0, "__vptr"), 1);
  EXPECT_EQ(ST_IsVirtualTablePointerName(0, "__vptr."), 0);
  EXPECT_EQ(ST_IsVirtualTablePointerName(0, nullptr), 0);
}

TEST(CppNames, MangledClassRangeAndTemplates) {
  auto range = [](int style, const char* name) {
    const char *b = nullptr, *e = nullptr;
    // Failure must leave both ends null. It is reported as "(none)" because an empty range is a
    // valid result, as for "__abc".
    if (ST_MangledClassRange(style, name, &b, &e) != 0) {
      EXPECT_EQ(b, nullptr);
      EXPECT_EQ(e, nullptr);
      return std::string("(none)");
    }
    return std::string(b, e);
  };
  EXPECT_EQ(range(0, "__3Foo"), "Foo");
  // The count 2 takes "2ns" and "3Foo", and the range keeps the leading "__Q2_" so that it can
  // still be read as a mangled name.
  EXPECT_EQ(range(0, "__Q2_2ns3Foo__x"), "__Q2_2ns3Foo");
  EXPECT_EQ(range(0, "__Q2_2ns9Foo"), "(none)");
  EXPECT_EQ(range(0, "__abc__3X"), "abc");
  EXPECT_EQ(range(0, "__abc"), "");
  EXPECT_EQ(range(0, "xy3Foo"), "(none)");
  EXPECT_EQ(range(0, "_"), "(none)");
  EXPECT_EQ(range(2, ".3Foo"), "Foo");
  EXPECT_EQ(range(2, "x3Foo"), "(none)");
  EXPECT_EQ(range(5, "3Foo"), "Foo");
  EXPECT_EQ(range(6, "__Q2t1T_3Vec3Foo"), "__Q2t1T_3Vec3Foo");
  EXPECT_EQ(range(6, "__Q2t1T_3Ve"), "(none)");
  EXPECT_EQ(range(6, "__t3Vec1i_3Vec"), "t3Vec1i_3Vec");
  EXPECT_EQ(range(6, "__Q0"), "(none)");
  EXPECT_EQ(range(0, nullptr), "(none)");

  const char* end = nullptr;
  // Up to the '_' stand "3Vec" and a Q2 with "1a" and "1b"; then the length-prefixed "3Vec" closes
  // the template and end is left on "rest". The next case has a whole template, "t1A_1B", inside
  // another.
  EXPECT_EQ(ST_SkipMangledTemplate(6, "t3VecQ21a1b_3Vecrest", &end), 1);
  EXPECT_STREQ(end, "rest");
  EXPECT_EQ(ST_SkipMangledTemplate(6, "tt1A_1Bi_3Vecx", &end), 1);
  EXPECT_STREQ(end, "x");
  for (const char* bad : {"x", "t", "t3Ve", "t1A_", "t1A_x", "t1A_9Vec", "tQ0_1A"}) {
    // Set to a non-null value so that the null checked below shows that a failure clears it.
    end = "";
    EXPECT_EQ(ST_SkipMangledTemplate(6, bad, &end), 0) << bad;
    EXPECT_EQ(end, nullptr) << bad;
  }
  // Deep nesting is refused, not recursed into without end.
  std::string deep(100000, 't');
  EXPECT_EQ(ST_SkipMangledTemplate(6, deep.c_str(), &end), 0);
}

TEST(CppNames, DecimalLengths) {
  const char* p = "123abc";
  EXPECT_EQ(ST_ParseDecimal(&p), 123);
  EXPECT_STREQ(p, "abc");
  EXPECT_EQ(ST_ParseDecimal(&p), 0);
  EXPECT_STREQ(p, "abc");
  p = "99999999999x";
  // A number too large gives -1, yet its digits are passed all the same; without any digit the
  // result is 0 and the pointer stays.
  EXPECT_EQ(ST_ParseDecimal(&p), -1);
  EXPECT_STREQ(p, "x");

  p = "3abc2deX";
  EXPECT_EQ(ST_SkipLengthPrefixedNames(&p, 2), 1);
  EXPECT_STREQ(p, "X");
  const char* q = "3abc9de";
  EXPECT_EQ(ST_SkipLengthPrefixedNames(&q, 2), 0);
  // "3abc" fits but "9de" does not, and the pointer goes back to the start, not to the point of
  // failure.
  EXPECT_STREQ(q, "3abc9de");
  q = "4294967299a";
  EXPECT_EQ(ST_SkipLengthPrefixedNames(&q, 1), 0);
}

// A count of names read from a name is bounded by the name: where no length
// digits follow, every further name would pass nothing, so the walk ends
// there with the answer the whole count gives, at once.  Run in a child
// that an alarm ends should a walk go through the count.
TEST(CppNames, HugeNameCountsEndWithTheName) {
  const vektest::ChildResult r = vektest::run_in_child([] {
    alarm(10);
    // The checks run in the child, so their outcome is gathered here and handed to the parent as
    // the exit code.
    int bad = 0;
    const char* p = "abc";
    bad |= ST_SkipLengthPrefixedNames(&p, INT_MAX) != 1 || std::strcmp(p, "abc") != 0;
    p = "3abc";
    bad |= ST_SkipLengthPrefixedNames(&p, INT_MAX) != 1 || *p != 0;
    const char* name = "Z_Q1111011111__C\x01\x02\x03\x04\x05\x06\x07\x08";
    const char *b = nullptr, *e = nullptr;
    // The 14 characters are "Z_", the Q, ten digits and one '_'. No length follows there, so the
    // walk stops at once and the range ends.
    bad |= ST_MangledClassRange(0, name, &b, &e) != 0 || b != name || e != name + 14;
    bad |= ST_MangledClassRange(0, "__Q2147483647_3Foo", &b, &e) != 0 || std::strcmp(e, "") != 0;
    char* cls = ST_VirtualTableClassNameFromName(0, "__vtbl__Q2147483647_x");
    bad |= cls == nullptr || std::strcmp(cls, "__Q2147483647_") != 0;
    gen_hook_free(cls);
    // Ends the child at once, without running the exit handlers and static destructors it shares
    // with the test program.
    std::_Exit(bad);
  });
  EXPECT_EQ(r.term_signal, 0) << "a walk went through the whole count";
  EXPECT_EQ(r.exit_code, 0);
}

}  // namespace

// Names of name-map records, C++ styles, the template qualifier test and
// the shape of lambda class names.

#include "lookup/st_recname.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "builder/st_dbgbuild_api.h"
#include "lookup/st_recfixture.h"
#include "base/st_test_util.h"

namespace {

// Gives each test a new in-memory name map and debug object. The records hold offsets into its
// Strings table, so a test names its strings first, calls finish(), and only then asks its
// queries.
class RecNameTest : public sttest::FreshFlags {
 protected:
  // After finish() the map holds pointers to its own parts, so it has to stay in place while a
  // test uses it.
  sttest::MemoryMap map;
};

TEST_F(RecNameTest, GettersAnswerTheirFieldAndEmptyForNull) {
  // iss() returns the offset of a text in the table. Offset 0 is the empty string, so "f" lands at
  // 1, "_Z1fv" at 3 and "f@plt" at 9, each after the zero byte of the one before.
  auto& s = map.dnmStrings;
  STLinkLabel label{};
  label.useName = s.iss("f");
  label.mangledName = s.iss("_Z1fv");
  label.linkName = s.iss("f@plt");
  label.size = 24;
  STLinkageStub stub{};
  stub.linkName = s.iss("stub");
  STUserType type{};
  type.useName = s.iss("T");
  type.mangledName = s.iss("1T");
  STLibrary lib{};
  lib.name = s.iss("/lib/libm.so");
  lib.baseName = s.iss("libm.so");
  STLinkAgainst la{};
  la.execBaseName = s.iss("a.out");
  la.execRelName = s.iss("bin/a.out");
  la.execFullName = s.iss("/w/bin/a.out");
  la.magic = s.iss("M1");
  STDloFile dlo{};
  dlo.name = s.iss("m.dlo");
  dlo.baseName = s.iss("m");
  dlo.path = s.iss("/o/m.dlo");
  dlo.magic = s.iss("M2");
  dlo.origMagic = s.iss("M0");
  STUpdateInfo u{};
  u.baseName = s.iss("upd");
  u.magic = s.iss("U1");
  u.updateMagic = s.iss("U2");
  u.updateOrigMagic = s.iss("U3");
  map.finish();
  // These records are not in bound tables, so the owner is set by hand. The getters need it to
  // turn an offset into text.
  for (STDnm** owner : {&label.dnm, &stub.dnm, &type.dnm, &lib.dnm, &la.dnm, &dlo.dnm, &u.dnm})
    *owner = &map.dnm;

  struct Row {
    // The lambdas capture the records by reference, so one row can ask with the record or with
    // null, and a change to a record is seen by a later call.
    std::function<const char*(bool)> get;  // with the record, or with NULL
    const char* want;
  } rows[] = {
      {[&](bool r) { return ST_UseNameFromLinkLabel(r ? &label : nullptr); }, "f"},
      {[&](bool r) { return ST_MangledNameFromLinkLabel(r ? &label : nullptr); }, "_Z1fv"},
      {[&](bool r) { return ST_LinkNameFromLinkLabel(r ? &label : nullptr); }, "f@plt"},
      {[&](bool r) { return ST_BestLinkNameFromLinkLabel(r ? &label : nullptr); }, "f@plt"},
      {[&](bool r) { return ST_LinkNameFromLinkageStub(r ? &stub : nullptr); }, "stub"},
      {[&](bool r) { return ST_UseNameFromType(r ? &type : nullptr); }, "T"},
      {[&](bool r) { return ST_MangledNameFromType(r ? &type : nullptr); }, "1T"},
      {[&](bool r) { return ST_NameFromLibrary(r ? &lib : nullptr); }, "/lib/libm.so"},
      {[&](bool r) { return ST_BaseNameFromLibrary(r ? &lib : nullptr); }, "libm.so"},
      {[&](bool r) { return ST_ExecBaseNameFromLinkAgainst(r ? &la : nullptr); }, "a.out"},
      {[&](bool r) { return ST_ExecRelNameFromLinkAgainst(r ? &la : nullptr); }, "bin/a.out"},
      {[&](bool r) { return ST_ExecFullNameFromLinkAgainst(r ? &la : nullptr); }, "/w/bin/a.out"},
      {[&](bool r) { return ST_MagicFromLinkAgainst(r ? &la : nullptr); }, "M1"},
      {[&](bool r) { return ST_NameFromDloFile(r ? &dlo : nullptr); }, "m.dlo"},
      {[&](bool r) { return ST_BaseNameFromDloFile(r ? &dlo : nullptr); }, "m"},
      {[&](bool r) { return ST_PathFromDloFile(r ? &dlo : nullptr); }, "/o/m.dlo"},
      {[&](bool r) { return ST_MagicFromDloFile(r ? &dlo : nullptr); }, "M2"},
      {[&](bool r) { return ST_OrigMagicFromDloFile(r ? &dlo : nullptr); }, "M0"},
      {[&](bool r) { return ST_BaseNameFromUpdateInfo(r ? &u : nullptr); }, "upd"},
      {[&](bool r) { return ST_MagicFromUpdateInfo(r ? &u : nullptr); }, "U1"},
      {[&](bool r) { return ST_UpdateMagicFromUpdateInfo(r ? &u : nullptr); }, "U2"},
      {[&](bool r) { return ST_UpdateOrigMagicFromUpdateInfo(r ? &u : nullptr); }, "U3"},
  };
  for (const Row& row : rows) {
    EXPECT_STREQ(row.get(true), row.want);
    // A null record must give an empty string and not a null pointer; EXPECT_STREQ tells the two
    // apart.
    EXPECT_STREQ(row.get(false), "") << row.want;
  }
  EXPECT_EQ(ST_SizeFromLinkLabel(&label), 24);
  EXPECT_EQ(ST_SizeFromLinkLabel(nullptr), 0);

  // The best link name falls back on the mangled name, then the use name.
  label.linkName = 0;
  // Offset 0 stands for no name. The answer goes from "f@plt" to "_Z1fv" here, and to "f" once the
  // mangled name is cleared as well.
  EXPECT_STREQ(ST_BestLinkNameFromLinkLabel(&label), "_Z1fv");
  label.mangledName = 0;
  EXPECT_STREQ(ST_BestLinkNameFromLinkLabel(&label), "f");
}

TEST_F(RecNameTest, StylesComeFromTheObjectElseItsNameMap) {
  map.finish();
  // The two styles get different values so that a getter reading the wrong field is noticed. The
  // object's own values further down, 1 and 2, differ from these for the same reason.
  map.dnm.cppAbiStyle = 4;
  map.dnm.cppMangleStyle = 5;
  STDbg& dbg = map.dbg;
  STSym sym{};
  // A symbol or procedure finds its style through its object, while a label or type goes straight
  // to the name map. That is why only the first two change when the object states its own.
  sym.dbg = &dbg;
  STProc proc{};
  proc.dbg = &dbg;
  STLinkLabel label{};
  label.dnm = &map.dnm;
  STUserType type{};
  type.dnm = &map.dnm;

  // Not stated in the object: the name map's.
  EXPECT_EQ(ST_CppAbiStyleFromDbg(&dbg), 4);
  EXPECT_EQ(ST_CppMangleStyleFromDbg(&dbg), 5);
  EXPECT_EQ(ST_CppMangleStyleFromSym(&sym), 5);
  EXPECT_EQ(ST_CppAbiStyleFromProc(&proc), 4);
  // The object's own, where stated; labels and types keep the map's.
  dbg.lcAbiStyle = 1;
  // Any value other than 0 counts as stated and hides the name map's 5.
  dbg.lcMangleStyle = 2;
  EXPECT_EQ(ST_CppAbiStyleFromSym(&sym), 1);
  EXPECT_EQ(ST_CppMangleStyleFromProc(&proc), 2);
  EXPECT_EQ(ST_CppAbiStyleFromLinkLabel(&label), 4);
  EXPECT_EQ(ST_CppMangleStyleFromLinkLabel(&label), 5);
  EXPECT_EQ(ST_CppAbiStyleFromType(&type), 4);
  EXPECT_EQ(ST_CppMangleStyleFromType(&type), 5);
  // No name map and nothing stated: 0.
  dbg.lcMangleStyle = 0;
  // Both sources have to go: with the object's style back at 0, the name map would still supply 5.
  dbg.dnm = nullptr;
  EXPECT_EQ(ST_CppMangleStyleFromDbg(&dbg), 0);
  EXPECT_EQ(ST_CppMangleStyleFromDbg(nullptr), 0);
  EXPECT_EQ(ST_CppAbiStyleFromSym(nullptr), 0);
  EXPECT_EQ(ST_CppMangleStyleFromProc(nullptr), 0);
  EXPECT_EQ(ST_CppMangleStyleFromLinkLabel(nullptr), 0);
  EXPECT_EQ(ST_CppAbiStyleFromType(nullptr), 0);
}

TEST_F(RecNameTest, TemplateQualifierIsFoundBeforeTheFirstEmptyPosition) {
  constexpr uint32_t kTemplate = 11, kPointer = 1;
  // Marks that qualifiers go on in the next word: kContinued in Type-Info, kMoreContinued in
  // More-Type-Info. Without the mark the next word is not read, as the last case shows.
  constexpr uint32_t kContinued = 2, kMoreContinued = 1u << 17;
  // Packs qualifiers four bits each, lowest position first. {0, 1, 1, 1} gives 0x1110, and shifted
  // left by 16 it fills positions 1 to 3 of Type-Info while leaving position 0 to ST_TypeInfoWord.
  auto qualifiers = [](std::vector<uint32_t> tq) {
    uint32_t w = 0;
    for (size_t p = 0; p < tq.size(); ++p) w |= tq[p] << (4 * p);
    return w;
  };
  // Positions are numbered across the words. Type-Info holds 0 to 3 from bit 16 up; More-Type-Info
  // holds 4 to 7 in its low half and 8 to 10 from bit 20; More-Type-Info2 holds 11 to 18. So a
  // template qualifier at bit 24 of More-Type-Info is position 9, and the eighth one of
  // More-Type-Info2 is position 18.
  struct Case {
    const char* what;
    // Runs in parallel with words: entry i gives the kind of word i, and both lists must have the
    // same length.
    std::vector<uint8_t> kinds;
    std::vector<uint32_t> words;
    uint8_t st;
    int want;
  } cases[] = {
      {"position 1 of Type-Info",
       {ST_AT_TYPE_INFO},
       {ST_TypeInfoWord(3, 5, kPointer) | (kTemplate << 20)},
       ST_ST_LOCAL,
       1},
      {"after an empty position",
       {ST_AT_TYPE_INFO},
       {ST_TypeInfoWord(3, 5, kPointer) | (kTemplate << 24)},
       ST_ST_LOCAL,
       0},
      {"a procedure",
       {ST_AT_TYPE_INFO},
       {ST_TypeInfoWord(3, 5, kTemplate)},
       ST_ST_PROCEDURE_BEGIN,
       0},
      {"position 9 of More-Type-Info",
       {ST_AT_TYPE_INFO, ST_AT_MORE_TYPE_INFO},
       {ST_TypeInfoWord(3, 5, kPointer) | qualifiers({0, 1, 1, 1}) << 16 | kContinued,
        qualifiers({1, 1, 1, 1}) | (kPointer << 20) | (kTemplate << 24)},
       ST_ST_LOCAL,
       1},
      {"More-Type-Info not read for language 4",
       {ST_AT_TYPE_INFO, ST_AT_MORE_TYPE_INFO},
       {ST_TypeInfoWord(4, 5, kPointer) | qualifiers({0, 1, 1, 1}) << 16 | kContinued,
        qualifiers({kTemplate})},
       ST_ST_LOCAL,
       0},
      {"position 18 of More-Type-Info2",
       {ST_AT_TYPE_INFO, ST_AT_MORE_TYPE_INFO, ST_AT_MORE_TYPE_INFO2},
       {ST_TypeInfoWord(3, 5, kPointer) | qualifiers({0, 1, 1, 1}) << 16 | kContinued,
        qualifiers({1, 1, 1, 1}) | kMoreContinued | qualifiers({1, 1, 1}) << 20,
        qualifiers({1, 1, 1, 1, 1, 1, 1, kTemplate})},
       ST_ST_LOCAL,
       1},
      {"More-Type-Info2 not continued",
       {ST_AT_TYPE_INFO, ST_AT_MORE_TYPE_INFO, ST_AT_MORE_TYPE_INFO2},
       {ST_TypeInfoWord(3, 5, kPointer) | qualifiers({0, 1, 1, 1}) << 16 | kContinued,
        qualifiers({1, 1, 1, 1}) | qualifiers({1, 1, 1}) << 20, qualifiers({kTemplate})},
       ST_ST_LOCAL,
       0},
  };
  map.finish();
  for (Case& c : cases) {
    // Entry 0 is a filler, so that the symbol's index is not 0.
    std::vector<uint8_t> kinds = {ST_AT_UNKNOWN};
    std::vector<uint32_t> words = {0};
    kinds.insert(kinds.end(), c.kinds.begin(), c.kinds.end());
    words.insert(words.end(), c.words.begin(), c.words.end());
    // The tables point into this pass's vectors, so they are bound again for every case and
    // queried before the pass ends.
    map.bindDbg(STDBG_AUXTYPES, kinds);
    map.bindDbg(STDBG_AUXS, words);
    STSym sym{};
    sym.dbg = &map.dbg;
    sym.st = c.st;
    // Index 1 is the case's first entry, just past the filler.
    sym.index = 1;
    // The search stops at the first position holding 0. In the second case position 1 is empty, so
    // the template qualifier at bit 24, position 2, is not found.
    EXPECT_EQ(ST_HasTemplateTqFromSym(&sym), c.want) << c.what;
  }
  EXPECT_EQ(ST_HasTemplateTqFromSym(nullptr), 0);
}

// Works on plain text and needs no name map, so it does not use the fixture.
TEST(RecNameText, LambdaClassNameShape) {
  // The accepted form is one or more scope parts joined by "::", then a last part made of
  // "[lambda", a parameter group, an "(instance N)" group and "]". Spaces and tabs may separate
  // the pieces, and the parameters may nest, as in "(int (*)(char))". Most of the rejected names
  // break just one of these rules.
  struct Case {
    const char* name;
    int want;
  } cases[] = {
      {"ns::f::[lambda (int) (instance 1)]", 1},
      {"f::[lambda\t()  (instance 12)]", 1},
      {"ns<a::b>::f(int)::[lambda (int (*)(char)) (instance 1)]", 1},
      {"A::B[2]::[lambda () (instance 3)]", 1},
      {"[lambda (int) (instance 1)]", 0},          // no scope part
      {"ns::[lambda (int)]", 0},                   // no second group
      {"ns::[lambda (int) (inst 1)]", 0},          // the second group is no instance
      {"ns::[lambda (int) (instance 1)]x", 0},     // text after the group
      {"ns::[lambda (int) (instance 1)]::g", 0},   // not the last part
      {"ns:f::[lambda (int) (instance 1)]", 0},    // a single ':'
      {"ns<::[lambda (int) (instance 1)]", 0},     // unbalanced group
      {"ns::[lambda (int (instance 1)]", 0},       // unbalanced parameters
      {"ns::[lambdax (int) (instance 1)]", 0},
      {"::[lambda (int) (instance 1)]", 0},        // an empty scope part
      {"", 0},
  };
  // The name is printed on failure, since the cases differ by only a few characters.
  for (const Case& c : cases) EXPECT_EQ(ST_IsLambdaClassName(c.name), c.want) << c.name;
  EXPECT_EQ(ST_IsLambdaClassName(nullptr), 0);
}

}  // namespace

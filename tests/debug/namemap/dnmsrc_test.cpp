// Source files, attributes and #define macros of one name map.

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "namemap/dnm_assembler.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmrec.h"
#include "namemap/st_dnmsrc.h"
#include "base/st_list.h"
#include "namemap/st_macrorec.h"
#include "base/st_message.h"
#include "base/st_string.h"
#include "base/st_strutil.h"
#include "base/st_test_util.h"

namespace {

using dnmasm::Description;
using sttest::Messages;

using dnmasm::DnmPtr;

// A failed assembly is recorded but does not stop the test here, so the caller then holds a null
// map.
DnmPtr assemble(const Description& d) {
  DnmPtr p(dnmasm::Assemble(d, "dnmsrc.dnm"));
  EXPECT_NE(p, nullptr);
  return p;
}

dnmasm::SourceFile file(const std::string& base, const std::string& rel, const std::string& full) {
  dnmasm::SourceFile f;
  f.baseName = base;
  f.relName = rel;
  f.fullName = full;
  return f;
}

std::string full(STDnm* dnm, const STSourceFile* f) {
  return f != nullptr ? STDnm_StringFromIss(dnm, uint64_t(f->fullName)) : "<none>";
}

class DnmSrc : public sttest::FreshFlags {};

TEST_F(DnmSrc, SourceFilesByNameFoldCaseAndSeparators) {
  Description d;
  // The records stand in the reverse of name order, so a lookup that took index positions for
  // record numbers would answer the wrong file.
  d.files = {file("main.c", "src\\main.c", "/p/src/main.c"), file("a.c", "src\\a.c", "/p/src/a.c")};
  DnmPtr m = assemble(d);
  STDnm* dnm = m.get();
  EXPECT_EQ(full(dnm, STDnm_SourceFileFromBaseName(dnm, "MAIN.C")), "/p/src/main.c");
  // The stored name is "src\\a.c"; it is found because both separators compare equal while
  // STFLAG_FixAnyHostPath is on.
  EXPECT_EQ(full(dnm, STDnm_SourceFileFromRelName(dnm, "src/a.c")), "/p/src/a.c");
  EXPECT_EQ(full(dnm, STDnm_SourceFileFromFullName(dnm, "/P/SRC/A.C")), "/p/src/a.c");

  // A probe meeting a record whose full name is empty compares its relative
  // name while dnmFlags bit 0 is set (the empty name sorts first).
  Description e;
  e.files = {file("b.c", "lib/b.c", ""), file("z.c", "z.c", "/z.c")};
  e.dnmFlags = STDNM_FLAG_FILES_BY_REL_NAME;
  DnmPtr byRel = assemble(e);
  // The text given is a relative name although the search is by full name; it can match only
  // through the record whose full name is empty.
  const STSourceFile* b = STDnm_SourceFileFromFullName(byRel.get(), "lib/b.c");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(STDnm_StringFromIss(byRel.get(), uint64_t(b->baseName)), std::string("b.c"));
  // The flag is read at each lookup, not fixed when the map is built, so clearing it changes the
  // answer on the same map. Records with a full name are still found.
  byRel->dnmFlags = 0;
  EXPECT_EQ(STDnm_SourceFileFromFullName(byRel.get(), "lib/b.c"), nullptr);
  EXPECT_NE(STDnm_SourceFileFromFullName(byRel.get(), "/z.c"), nullptr);

  // With the flag off '/' and '\\' are different characters, so only the spelling that was stored
  // matches.
  ST_SetDebugFlagFNumber(STFLAG_FixAnyHostPath, 0);
  EXPECT_EQ(STDnm_SourceFileFromRelName(dnm, "src/a.c"), nullptr);
  EXPECT_NE(STDnm_SourceFileFromRelName(dnm, "src\\a.c"), nullptr);

  for (const char* none : {"", "x.c"}) EXPECT_EQ(STDnm_SourceFileFromBaseName(dnm, none), nullptr) << none;
  EXPECT_EQ(STDnm_SourceFileFromBaseName(dnm, nullptr), nullptr);
  EXPECT_EQ(STDnm_SourceFileFromBaseName(nullptr, "a.c"), nullptr);
}

// With '/' and '\\' alike the order of the Files indexes is not
// transitive: '/' sorts before '1' and '1' before '\\', yet "a/b" and
// "a\\b" are equal.  Whatever order the sort left, every name it placed is
// found by each search, and a name it did not place is not.
TEST_F(DnmSrc, EveryPlacedNameIsFoundWhateverTheSortLeft) {
  std::mt19937 rng(42);
  // In ASCII '/' is 47, '1' 49, '[' 91 and '\\' 92, so two of the letters fall between the
  // separators and make the order depend on which one a name uses.
  const std::string letters = "a/\\1[";
  int probes = 0;
  for (int round = 0; round < 400; ++round) {
    std::vector<std::string> names;
    const int n = 3 + int(rng() % 10);
    while (int(names.size()) < n) {
      std::string s = "x";
      // Each name is "x" and one to three letters, which leaves 5 + 25 + 125 = 155 spellings,
      // ample for the at most 12 names of a round.
      for (int k = 1 + int(rng() % 3); k > 0; --k) s += letters[rng() % letters.size()];
      // Names that compare equal to an earlier one are drawn again; otherwise a lookup could
      // rightly answer another record than the one expected.
      bool fresh = true;
      for (const std::string& t : names) fresh = fresh && ST_PathCaseCmp(s.c_str(), t.c_str()) != 0;
      if (fresh) names.push_back(s);
    }
    Description d;
    for (const std::string& s : names) d.files.push_back(file(s + ".c", s, "/" + s));
    DnmPtr m = assemble(d);
    STDnm* dnm = m.get();
    for (const std::string& s : names) {
      ++probes;
      EXPECT_EQ(full(dnm, STDnm_SourceFileFromRelName(dnm, s.c_str())), "/" + s) << round;
      EXPECT_EQ(full(dnm, STDnm_SourceFileFromFullName(dnm, ("/" + s).c_str())), "/" + s) << round;
      EXPECT_EQ(full(dnm, STDnm_SourceFileFromBaseName(dnm, (s + ".c").c_str())), "/" + s) << round;
    }
    // The digit 2 is not among the letters, so no round can have placed this name.
    EXPECT_EQ(STDnm_SourceFileFromRelName(dnm, "x2"), nullptr);
  }
  // 400 rounds of 3 to 12 names average about 3000 probes; the bound shows that the loops did real
  // work.
  EXPECT_GT(probes, 2000);

  // By path: the base names d1.c, d\\x.c and e.c stand in that order, and
  // the search's first probe, d\\x.c, sends d1.c to the right.
  Description d;
  d.files = {file("e.c", "e.c", "/p/e.c"), file("d\\x.c", "d\\x.c", "/q/d\\x.c"),
             file("d1.c", "d1.c", "/p/d1.c")};
  DnmPtr m = assemble(d);
  EXPECT_EQ(full(m.get(), STDnm_SourceFileFromPath(m.get(), "p/d1.c")), "/p/d1.c");
  // The base name d1.c exists, but its full name "/p/d1.c" does not end in "q/d1.c", so the base
  // name alone is not enough.
  EXPECT_EQ(full(m.get(), STDnm_SourceFileFromPath(m.get(), "q/d1.c")), "<none>");
  EXPECT_EQ(full(m.get(), STDnm_SourceFileFromPath(m.get(), "p/e.c")), "/p/e.c");
}

TEST_F(DnmSrc, PrefixPositions) {
  Description d;
  // Base-name order: AB.c, abc.c, b.c.
  d.files = {file("b.c", "z/b.c", "/b.c"), file("abc.c", "y/abc.c", "/abc.c"), file("AB.c", "x/AB.c", "/AB.c")};
  DnmPtr m = assemble(d);
  STDnm* dnm = m.get();
  // The expected values are positions in the sorted index, not record numbers: AB.c is the last
  // record added but has base position 0. -1 means that no name has the prefix.
  struct Case {
    const char* prefix;
    int base;
    int rel;
  } cases[] = {{"ab", 0, -1}, {"ABC", 1, -1}, {"b", 2, -1}, {"c", -1, -1}, {"zz", -1, -1},
               {"x/", -1, 0}, {"Y/A", -1, 1}, {"", 0, 0}};
  // "ab" fits both AB.c and abc.c and must give the lower position, 0, while "ABC" passes over
  // AB.c and gives 1. An empty prefix fits every name, so it gives 0.
  for (const Case& c : cases) {
    EXPECT_EQ(STDnm_FirstSourceFilePosFromBaseNamePrefix(dnm, c.prefix), c.base) << c.prefix;
    EXPECT_EQ(STDnm_FirstSourceFilePosFromRelNamePrefix(dnm, c.prefix), c.rel) << c.prefix;
  }
  EXPECT_EQ(STDnm_FirstSourceFilePosFromBaseNamePrefix(dnm, nullptr), -1);
  // Without files even a valid prefix has no position to give.
  DnmPtr empty = assemble(Description{});
  EXPECT_EQ(STDnm_FirstSourceFilePosFromBaseNamePrefix(empty.get(), "a"), -1);
}

// Records /p/dir1/x.c and /p/dir2/x.c among fillers of other base names:
// however many fillers sort before them (so whichever of the two the binary
// search meets first), dir2/x.c answers the second and dir1/x.c the first.
TEST_F(DnmSrc, SourceFileFromPathWalksBothWaysFromTheProbe) {
  // The tables run from 2 to 11 records, which moves the middle of the index across and around the
  // two x.c entries.
  for (int before = 0; before < 6; ++before) {
    for (int after = 0; after < 4; ++after) {
      Description d;
      // The fillers differ in base name only. "a0.c" and its like sort before x.c and "z0.c" and
      // its like after it, so the two x.c entries stay neighbours.
      for (int i = 0; i < before; ++i) d.files.push_back(file("a" + std::to_string(i) + ".c", "", "/q/a.c"));
      d.files.push_back(file("x.c", "dir1/x.c", "/p/dir1/x.c"));
      d.files.push_back(file("x.c", "dir2/x.c", "/p/dir2/x.c"));
      for (int i = 0; i < after; ++i) d.files.push_back(file("z" + std::to_string(i) + ".c", "", "/q/z.c"));
      DnmPtr m = assemble(d);
      STDnm* dnm = m.get();
      const std::string at = std::to_string(before) + "/" + std::to_string(after);
      EXPECT_EQ(full(dnm, STDnm_SourceFileFromPath(dnm, "dir2/x.c")), "/p/dir2/x.c") << at;
      // The path mixes both separators and still matches the end of "/p/dir1/x.c".
      EXPECT_EQ(full(dnm, STDnm_SourceFileFromPath(dnm, "p\\dir1/x.c")), "/p/dir1/x.c") << at;
      // The full name's last bytes must equal the path's; only the
      // separators are free.
      EXPECT_EQ(STDnm_SourceFileFromPath(dnm, "DIR1/x.c"), nullptr) << at;
      EXPECT_EQ(STDnm_SourceFileFromPath(dnm, "dir3/x.c"), nullptr) << at;
      EXPECT_EQ(STDnm_SourceFileFromPath(dnm, "x.c"), nullptr) << at;  // no separator
      EXPECT_EQ(STDnm_SourceFileFromPath(dnm, "dir2/y.c"), nullptr) << at;
    }
  }
}

TEST_F(DnmSrc, SourceFileFromPathTakesTheBaseAfterADriveColonUnderAnyHostPaths) {
  Description d;
  d.files = {file("x.c", "x.c", "c:/src/x.c")};
  DnmPtr m = assemble(d);
  EXPECT_NE(STDnm_SourceFileFromPath(m.get(), "c:\\src\\x.c"), nullptr);
  EXPECT_NE(STDnm_SourceFileFromPath(m.get(), "src/x.c"), nullptr);
}

TEST_F(DnmSrc, IndexEntriesOutsideTheFilesTableAreNoMatch) {
  Description d;
  d.files = {file("a.c", "a.c", "/a.c"), file("b.c", "b.c", "/b.c"), file("c.c", "c.c", "/c.c")};
  DnmPtr m = assemble(d);
  STDnm* dnm = m.get();
  // The index arrays are overwritten in place. With three records 3 is the first number out of
  // range and -5 lies below it, so both bounds are tested, with 3 in the middle where a binary
  // search of three entries starts.
  for (int t : {STDNM_FilesByBaseName, STDNM_FilesByRelName, STDNM_FilesByFullName}) {
    auto* ix = static_cast<int32_t*>(*STDnm_TableArrayField(dnm, t));
    for (int i = 0; i < 3; ++i) ix[i] = i == 1 ? 3 : -5;
  }
  Messages msgs;
  EXPECT_EQ(STDnm_SourceFileFromBaseName(dnm, "b.c"), nullptr);
  EXPECT_EQ(STDnm_SourceFileFromRelName(dnm, "b.c"), nullptr);
  EXPECT_EQ(STDnm_SourceFileFromFullName(dnm, "/b.c"), nullptr);
  EXPECT_EQ(STDnm_SourceFileFromPath(dnm, "/b.c"), nullptr);
  // The prefix searches read the same damaged entries and must also give up instead of answering a
  // position.
  EXPECT_EQ(STDnm_FirstSourceFilePosFromBaseNamePrefix(dnm, "b"), -1);
  EXPECT_EQ(STDnm_FirstSourceFilePosFromRelNamePrefix(dnm, "a"), -1);
}

TEST_F(DnmSrc, Attributes) {
  Description d;
  d.attributes = {{"scope.wchar_size", "16"}, {"scope.wchar_signed", "0"}, {"scope.wchar_size", "32"},
                  {"Scope.other", "x"}};
  DnmPtr m = assemble(d);
  STDnm* dnm = m.get();
  EXPECT_STREQ(STDnm_AttributeValueFromName(dnm, "scope.wchar_size"), "16");  // the first
  EXPECT_STREQ(STDnm_AttributeValueFromName(dnm, "scope.wchar_signed"), "0");
  // A lookup needs the whole name in the same case: a shorter prefix, upper case and the empty
  // name all find nothing.
  for (const char* none : {"scope.wchar", "SCOPE.WCHAR_SIZE", ""})
    EXPECT_EQ(STDnm_AttributeValueFromName(dnm, none), nullptr) << none;
  EXPECT_EQ(STDnm_AttributeValueFromName(dnm, nullptr), nullptr);

  STList* list = STList_Create(nullptr);
  // 0 reports success. The values arrive in table order with both wchar_size entries kept, and
  // "Scope.other" is left out because the prefix is case-sensitive.
  EXPECT_EQ(STDnm_AttributeValuesFromNamePrefix(dnm, "scope.", list), 0);
  ASSERT_EQ(list->count, 3);
  EXPECT_STREQ(static_cast<const char*>(list->items[0]), "16");
  EXPECT_STREQ(static_cast<const char*>(list->items[1]), "0");
  EXPECT_STREQ(static_cast<const char*>(list->items[2]), "32");
  // An empty or null prefix and a null list answer 1 and append nothing, so the count is still 3
  // afterwards.
  EXPECT_EQ(STDnm_AttributeValuesFromNamePrefix(dnm, "", list), 1);
  EXPECT_EQ(STDnm_AttributeValuesFromNamePrefix(dnm, nullptr, list), 1);
  EXPECT_EQ(STDnm_AttributeValuesFromNamePrefix(dnm, "scope.", nullptr), 1);
  EXPECT_EQ(list->count, 3);
  // A list that refuses appends: its result is answered.
  STList* fixed = STList_CreateConst(nullptr, nullptr);
  Messages msgs;
  EXPECT_EQ(STDnm_AttributeValuesFromNamePrefix(dnm, "scope.", fixed), -1);
  STList_Free(fixed);
  STList_Free(list);
}

TEST_F(DnmSrc, HashDefinesUnderBothHashes) {
  for (bool rotate : {true, false}) {
    Description d;
    d.macroRotateXorHash = rotate;
    // Seven macros in three buckets put at least three in one of them, so some lookups have to
    // follow iPrev past the head of a chain.
    d.macroBuckets = 3;
    for (const char* n : {"ALPHA", "BETA", "GAMMA", "DELTA", "EPSILON", "ZETA", "ETA"})
      d.macros.push_back({n, std::string(n) + "_value"});
    DnmPtr m = assemble(d);
    STDnm* dnm = m.get();
    for (const auto& x : d.macros) {
      const STHashDefine* h = STDnm_HashDefineFromName(dnm, x.name.c_str());
      ASSERT_NE(h, nullptr) << x.name << " rotate " << rotate;
      EXPECT_EQ(STDnm_StringFromIss(dnm, uint64_t(h->value)), x.value);
    }
    // Macro names are case-sensitive, unlike the file names.
    EXPECT_EQ(STDnm_HashDefineFromName(dnm, "alpha"), nullptr);
    EXPECT_EQ(STDnm_HashDefineFromName(dnm, "THETA"), nullptr);
    EXPECT_EQ(STDnm_HashDefineFromName(dnm, nullptr), nullptr);
  }
  DnmPtr none = assemble(Description{});
  EXPECT_EQ(STDnm_HashDefineFromName(none.get(), "ALPHA"), nullptr);
}

TEST_F(DnmSrc, DamagedHashChainsEndWithAnError) {
  Description d;
  // A single bucket puts both macros on one chain, so damage to the head's link is met by every
  // search that passes the head.
  d.macroBuckets = 1;
  d.macros = {{"A", "1"}, {"B", "2"}};
  DnmPtr m = assemble(d);
  STDnm* dnm = m.get();
  auto* defs = static_cast<STHashDefine*>(*STDnm_TableArrayField(dnm, STDNM_HashDefines));
  const int32_t n = *STDnm_TableCountField(dnm, STDNM_HashDefines);
  ASSERT_EQ(n, 2);
  auto* heads = static_cast<int32_t*>(*STDnm_TableArrayField(dnm, STDNM_HashDefineHashs));
  const int32_t head = heads[0];
  ASSERT_GE(head, 0);
  // The link is kept so that it can be put back before the head itself is damaged, and each kind
  // of damage is seen alone.
  const int32_t saved = defs[head].iPrev;

  defs[head].iPrev = n;  // one past the table
  Messages msgs;
  // "none" equals neither macro, so the search cannot stop early at the head and has to follow the
  // bad link.
  EXPECT_EQ(STDnm_HashDefineFromName(dnm, "none"), nullptr);
  EXPECT_TRUE(msgs.contains("bad iHashDefine (2)")) << msgs.text();

  // The head now links to itself. Its index is in range, so a range check alone would let the walk
  // run forever; the length of the chain must be bounded too.
  defs[head].iPrev = head;  // a cycle
  msgs.clear();
  EXPECT_EQ(STDnm_HashDefineFromName(dnm, "none"), nullptr);
  EXPECT_TRUE(msgs.contains("bad iHashDefine chain (0)")) << msgs.text();
  defs[head].iPrev = saved;

  // With the head out of range even "A", which is in the table, is not found: the bucket is the
  // only way to its record.
  heads[0] = -7;
  msgs.clear();
  EXPECT_EQ(STDnm_HashDefineFromName(dnm, "A"), nullptr);
  EXPECT_TRUE(msgs.contains("bad iHashDefine (-7)")) << msgs.text();
}

}  // namespace

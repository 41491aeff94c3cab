// The name-map assembler: a description with every table, laid out and
// written at every version 10 to 44, read back by the library with its
// checks on, its texts stored once, its macros chained by bucket, and a
// rewrite of what was read identical to the file written.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "namemap/dnm_assembler.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmrec.h"
#include "base/st_strutil.h"
#include "base/st_test_util.h"

namespace {

using sttest::FreshFlags;

// Checks that a description laid out by the assembler survives the trip to disk and back.
// every_table builds one description with sections and types deliberately out of order; the
// parameterised test writes it at one version, reads it through the library, compares table counts
// with what that version holds, follows renumbered indexes and macro chains, then writes the map
// again for a byte comparison. A second test covers a refused version and the finish hook.
// Pointers from rec are borrowed from the map and must not be used after STDnm_Free.
template <class R>
R* rec(STDnm* d, int t) {
  return static_cast<R*>(*STDnm_TableArrayField(d, t));
}

// The table kind must be a known one, because STDnm_TableCountField answers null for others and
// the result is dereferenced here.
int32_t count(STDnm* d, int t) { return *STDnm_TableCountField(d, t); }

// Binary mode keeps the bytes unchanged for the comparison. A file that cannot be opened yields an
// empty string, so callers first assert that the write succeeded.
std::string bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Indexes in the description refer to positions as listed here, before the assembler sorts
// anything. The expected counts in the test below depend on these records, so change both
// together.
dnmasm::Description every_table(int32_t version) {
  dnmasm::Description d;
  d.version = version;
  d.magic = "..bof.prog..eof.";
  d.origMagic = "orig";
  d.labelsHaveSectionIds = version >= 25;
  dnmasm::Section text;
  text.name = ".text";
  text.begin = 0x1000;
  text.end = 0x2000;
  text.sectionId = 1;
  dnmasm::Section data = text;
  data.name = ".data";
  data.begin = 0x2000;
  data.end = 0x3000;
  data.sc = 2;
  data.sectionId = 2;
  // Listed against address order, 0x2000 before 0x1000, so that the test can see the assembler
  // sort them.
  d.sections = {data, text};
  dnmasm::DloFile o;
  o.name = o.baseName = "main.dlo";
  o.path = "/src/main.dlo";
  o.timeStamp = 1000;
  o.dlaOffset = 68;
  o.iTopLevelSourceFile = 0;
  d.dloFiles = {o, o};
  // The second object file gets the lower offset, 8 against 68, so offset order differs from the
  // order listed.
  d.dloFiles[1].name = "util.dlo";
  d.dloFiles[1].dlaOffset = 8;
  dnmasm::SourceFile f;
  f.baseName = "main.c";
  f.relName = "src/main.c";
  f.fullName = "/src/main.c";
  f.iDbg = 0;
  d.files = {f};
  for (const char* name : {"main", "helper", "main"}) {
    dnmasm::Label l;
    l.useName = l.mangledName = l.linkName = name;
    l.iDbg = 0;
    l.iSym = 1;
    l.iFile = 0;
    l.sectionId = 1;
    // The size is taken before push_back, so the labels start at 0x1000, 0x1010 and 0x1020.
    l.address = 0x1000 + 16 * d.labels.size();
    l.size = 16;
    l.flags = 1;
    d.labels.push_back(l);
  }
  d.labels[2].sc = 4;  // a register label
  // Replaces 0x1020. This label belongs in the register index and not in the address index, which
  // is why LabelsByAdr is expected to hold two of the three labels.
  d.labels[2].address = 3;
  d.labels[1].againstAdr = true;
  dnmasm::Type t;
  t.useName = "S";
  t.mangledName = "1S";
  t.size = 8;
  d.types = {t, t};
  d.types[0].useName = "T";
  // The member names type 0, which is "T" as listed. Sorting moves "T" behind "S", so the index
  // must become 1 in the written map.
  d.members = {{"field", 0, 2}};
  d.libraries = {{"libc.so", "libc.so"}};
  d.updates = {{"prog", "m", "um", "uom", 1000, 0, 0, 0}};
  d.linkAgainsts = {{"a", "b", "c", "d"}};
  dnmasm::Stub s;
  s.linkName = "puts";
  s.address = 0x1800;
  s.size = 8;
  d.stubs = {s};
  d.attributes = {{"scope.wchar_size", "4"}};
  // The repeated name puts two macros in the same bucket, whatever the hash is, so at least one
  // chain has more than one entry.
  d.macros = {{"ONE", "1", 0, 1, 0}, {"TWO", "2", 0, 2, 0}, {"ONE", "one", 0, 3, 0}};
  d.macroBuckets = 3;
  d.traceRegions = {{0x1000, 16, 2}};
  d.headerSymbols = {{0, 5, 0}};
  d.dloFileUpdateLinks = {-1, 0};
  // One link for each of the three labels, just as the line above has one for each of the two
  // object files.
  d.labelUpdateLinks = {-1, -1, 1};
  return d;
}

class Assembler : public FreshFlags, public ::testing::WithParamInterface<int32_t> {};

TEST_P(Assembler, EveryTableWrittenAtTheVersionReadsBackAndRewritesIdentically) {
  int32_t v = GetParam();
  dnmasm::Description d = every_table(v);
  // The process id keeps runs of other builds and users apart.
  std::string stem =
      ::testing::TempDir() + "dnmasm_" + std::to_string(getpid()) + "_" + std::to_string(v);
  std::string path = stem + ".dnm";
  std::string again = stem + "-rw.dnm";
  ASSERT_EQ(dnmasm::Write(d, path), 0);
  sttest::Messages quiet;  // version 44 warns that it is the development version
  STDnm* m = STDnm_Read(nullptr, nullptr, path.c_str(), 0);
  ASSERT_NE(m, nullptr) << quiet.text();

  // Expected count of a table: n from the version that introduced it, 0 before. Tables compared
  // with a plain number are expected at every version tested.
  auto present = [&](int t, size_t n) { return v >= STDnm_TableFirstVersion(t) ? int32_t(n) : 0; };
  EXPECT_EQ(count(m, STDNM_Sections), 2);
  EXPECT_EQ(count(m, STDNM_DloFiles), 2);
  EXPECT_EQ(count(m, STDNM_Labels), 3);
  EXPECT_EQ(count(m, STDNM_LabelsByAdr), 2);
  EXPECT_EQ(count(m, STDNM_StaticLabels), present(STDNM_StaticLabels, 3));
  EXPECT_EQ(count(m, STDNM_LabelsByReg), present(STDNM_LabelsByReg, 1));
  EXPECT_EQ(count(m, STDNM_LabelsByAgainstAdr), present(STDNM_LabelsByAgainstAdr, 1));
  EXPECT_EQ(count(m, STDNM_LabelUpdateLinks), present(STDNM_LabelUpdateLinks, 3));
  EXPECT_EQ(count(m, STDNM_DloFileUpdateLinks), present(STDNM_DloFileUpdateLinks, 2));
  EXPECT_EQ(count(m, STDNM_TypesByUseName), present(STDNM_TypesByUseName, 2));
  EXPECT_EQ(count(m, STDNM_SectionsByAdr), present(STDNM_SectionsByAdr, 2));
  EXPECT_EQ(count(m, STDNM_LinkedAgainsts), present(STDNM_LinkedAgainsts, 1));
  EXPECT_EQ(count(m, STDNM_HashDefines), present(STDNM_HashDefines, 3));
  EXPECT_EQ(count(m, STDNM_HashDefineHashs), present(STDNM_HashDefineHashs, 3));
  EXPECT_EQ(count(m, STDNM_HeaderSymbols), present(STDNM_HeaderSymbols, 1));
  EXPECT_EQ(count(m, STDNM_UnqualifiedMembers), 1);
  EXPECT_EQ(count(m, STDNM_TraceRegions), 1);

  // Records keep their texts; sections went into address order and types
  // into use-name order, the member following its type.
  auto* sections = rec<STSection>(m, STDNM_Sections);
  EXPECT_EQ(dnmasm::Text(m, uint64_t(sections[0].name)), ".text");
  // The ranges meet at 0x2000, the end of .text and the start of .data, without sharing an
  // address.
  EXPECT_EQ(m->textDataOverlap, 0);
  auto* types = rec<STUserType>(m, STDNM_Types);
  EXPECT_EQ(dnmasm::Text(m, uint64_t(types[0].useName)), "S");
  EXPECT_EQ(rec<STUnqualifiedMember>(m, STDNM_UnqualifiedMembers)[0].iUserType, 1);
  EXPECT_EQ(dnmasm::Text(m, uint64_t(rec<STAttribute>(m, STDNM_Attributes)[0].value)), "4");
  if (v >= 16) {
    EXPECT_STREQ(m->magic, "..bof.prog..eof.");
  }

  // Each text is stored once.
  const char* strings = rec<const char>(m, STDNM_Strings);
  std::set<std::string> seen;
  // Texts start at offset 2, and each step skips the text and its terminator: a four-letter text
  // at 2 leads to 7.
  for (int32_t at = 2; at < count(m, STDNM_Strings);) {
    std::string s(strings + at);
    EXPECT_TRUE(seen.insert(s).second) << "\"" << s << "\" stored twice";
    at += int32_t(s.size()) + 1;
  }
  EXPECT_EQ(seen.count("main"), 1u);
  // Only a macro's value uses this text, so it must be missing from maps too old to hold macros.
  EXPECT_EQ(seen.count("one"), v >= 36 ? 1u : 0u);

  // Every macro is found on its bucket's chain, newest first.
  if (v >= 36) {
    auto* heads = rec<int32_t>(m, STDNM_HashDefineHashs);
    auto* macros = rec<STHashDefine>(m, STDNM_HashDefines);
    EXPECT_EQ(m->head[STDNM_HashDefineHashs].option1 & 1, 1);
    for (int32_t i = 0; i < 3; ++i) {
      int length = 0;
      std::string name = dnmasm::Text(m, uint64_t(macros[i].name));
      // The divisor has to equal macroBuckets in every_table, or the walk starts from the wrong
      // bucket.
      int32_t at = heads[ST_RotateXorHash(name.c_str(), &length) % 3];
      // Three macros need no more than three steps, so the bound ends the walk even if a damaged
      // chain runs in a circle.
      int steps = 0;
      while (at != i && at != -1 && steps++ < 3) at = macros[at].iPrev;
      EXPECT_EQ(at, i) << name;
    }
  }

  // What was read writes the same bytes again.
  free(m->fileName);
  // The new name sends the second write to another path, leaving the first file intact for the
  // comparison. It is a heap copy because it replaces a heap string held by the map.
  m->fileName = strdup(again.c_str());
  ASSERT_EQ(STDnm_Write(m), 0);
  EXPECT_EQ(bytes_of(again), bytes_of(path));
  STDnm_Free(m);
  std::remove(path.c_str());
  std::remove(again.c_str());
}

// The upper end of Range is exclusive, so 44 is the last version run.
INSTANTIATE_TEST_SUITE_P(Versions, Assembler, ::testing::Range(10, 45));

TEST(AssemblerUse, RefusesVersionsItCannotLayOutAndRunsTheFinishHook) {
  sttest::Messages m;
  dnmasm::Description d;
  d.version = 9;
  EXPECT_EQ(dnmasm::Assemble(d, "x.dnm"), nullptr);
  EXPECT_TRUE(m.contains("version 9 cannot be laid out"));
  d.version = 43;
  // The hook's change must be visible in the map that Assemble returns, without any write or read
  // in between.
  d.finish = [](STDnm* dnm) { dnm->optionByteK = 7; };
  STDnm* dnm = dnmasm::Assemble(d, "x.dnm");
  ASSERT_NE(dnm, nullptr);
  EXPECT_EQ(dnm->optionByteK, 7);
  EXPECT_EQ(dnm->stringIndex, nullptr);
  // An offset far beyond the string table must give an empty text.
  EXPECT_EQ(dnmasm::Text(dnm, 1u << 30), "");
  STDnm_Free(dnm);
}

}  // namespace

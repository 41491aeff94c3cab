// Name-map header and table-size checks: one row per message, and the
// reader refusing a damaged header unless checks are switched off.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "gen_mem.h"
#include "namemap/st_dnm.h"
#include "base/st_message.h"
#include "base/st_test_util.h"

namespace {

using sttest::FreshFlags;
using sttest::Messages;

// Builds a map whose header passes the check, for the caller to damage and then release with
// STDnm_Free. The six base tables get a max of 4, which leaves room for index tables of up to 4
// entries.
STDnm* sound() {
  STDnm* d = STDnm_Create(43, "check.dnm");
  d->head[STDNM_Files].max = 4;
  d->head[STDNM_DloFiles].max = 4;
  d->head[STDNM_Labels].max = 4;
  d->head[STDNM_Types].max = 4;
  d->head[STDNM_Sections].max = 4;
  d->head[STDNM_Stubs].max = 4;
  return d;
}

// Starts each test with a fresh flag table, which matters because the last test switches sanity
// checks off through a flag.
class HeadCheck : public FreshFlags {};

TEST_F(HeadCheck, EachFieldRuleGivesItsMessage) {
  struct Row {
    const char* message;
    std::function<void(STDnm*)> damage;
  };
  // Each row breaks a single rule on an otherwise sound header. Several values sit just outside
  // their limit, such as 33 bytes per address unit where 32 passes.
  const Row rows[] = {
      {"Invalid dnm version (9)", [](STDnm* d) { d->version = 9; }},
      {"Invalid dnm version (95)", [](STDnm* d) { d->version = 95; }},
      {"Invalid address mode (4)", [](STDnm* d) { d->addressMode = 4; }},
      {"Invalid endian flag (2)", [](STDnm* d) { d->endianFlag = 2; }},
      {"Invalid object module format (4)", [](STDnm* d) { d->objectModuleFormat = 4; }},
      {"Invalid object module type (4)", [](STDnm* d) { d->objectModuleType = 4; }},
      {"Invalid bytes per text address unit (0)", [](STDnm* d) { d->bytesPerTextAddressUnit = 0; }},
      {"Invalid bytes per text address unit (33)",
       [](STDnm* d) { d->bytesPerTextAddressUnit = 33; }},
      {"Invalid bytes per data address unit (33)",
       [](STDnm* d) { d->bytesPerDataAddressUnit = 33; }},
      {"Invalid C++ ABI style (8)", [](STDnm* d) { d->cppAbiStyle = 8; }},
      {"Invalid C++ mangle style (7)", [](STDnm* d) { d->cppMangleStyle = 7; }},
      {"Invalid encodingType (2)", [](STDnm* d) { d->encodingType = 2; }},
      {"Invalid numTables (77)", [](STDnm* d) { d->numTables = 77; }},
      {"Invalid offset 0xffffffffffffffff for table with index 3",
       [](STDnm* d) { d->head[3].offset = -1; }},
      {"Invalid max -2 for table with index 5", [](STDnm* d) { d->head[5].max = -2; }},
      {"Invalid max 21 for table with index 6", [](STDnm* d) { d->head[6].reserved = 21; }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.message);
    STDnm* d = sound();
    r.damage(d);
    // Capture starts after the damage is done, so it holds just what the check itself says.
    Messages m;
    EXPECT_EQ(STDnm_CheckHeadSanity(d), 1);
    // One broken field must give exactly one message, with no follow-on complaints. The assertion
    // also guards the access to element 0 on the next line.
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m.all()[0].text, std::string("<libst>: [STDnm_CheckHeadSanity] ") + r.message);
    STDnm_Free(d);
  }
}

// The other side of the limits above, all set in one header: 76 tables, 32 bytes per text unit,
// ABI style 7, mangle style 6, encoding 1, version 94 and a reserved count of 20 pass, while one
// more of each is refused.
TEST_F(HeadCheck, LimitsThatPass) {
  STDnm* d = sound();
  d->numTables = 76;
  d->bytesPerTextAddressUnit = 32;
  d->cppAbiStyle = 7;
  d->cppMangleStyle = 6;
  d->encodingType = 1;
  d->version = 94;
  d->head[6].reserved = 20;
  Messages m;
  EXPECT_EQ(STDnm_CheckHeadSanity(d), 0) << m.text();
  STDnm_Free(d);
}

// An index table may be as long as the table it refers to but no longer. Each row names such a
// table by number, with the message expected when its max is 5 against a base of 4.
TEST_F(HeadCheck, IndexTablesNoLongerThanTheirBase) {
  const struct {
    int index;
    const char* message;
  } rows[] = {
      {4, "SourceFileByBaseNames max 5 > SourceFiles max 4"},
      {5, "SourceFileByRelNames max 5 > SourceFiles max 4"},
      {6, "SourceFileByFullNames max 5 > SourceFiles max 4"},
      {17, "DloFileByOffsets max 5 > DloFiles max 4"},
      {18, "DloFileUpdateLinks max 5 > DloFiles max 4"},
      {8, "LinkLabelByAdrs max 5 > LinkLabel max 4"},
      {9, "LinkLabelByUseNames max 5 > LinkLabel max 4"},
      {10, "LinkLabelByMangledNames max 5 > LinkLabel max 4"},
      {11, "LinkLabelByLinkNames max 5 > LinkLabel max 4"},
      {16, "LinkLabelByStaticIDbgSyms max 5 > LinkLabel max 4"},
      {19, "LinkLabelUpdateLinks max 5 > LinkLabel max 4"},
      {21, "LinkLabelByAdrAgainsts max 5 > LinkLabel max 4"},
      {22, "LinkLabelByRegs max 5 > LinkLabel max 4"},
      {23, "LinkLabelByRegPlusOffsets max 5 > LinkLabel max 4"},
      {13, "TypeByMangledNames max 5 > Types max 4"},
      {28, "TypeByUseNames max 5 > Types max 4"},
      {33, "CppTypesByRevUseName max 5 > Types max 4"},
      {29, "SectionByAdr max 5 > Section max 4"},
      {25, "LinkageStubByLinkNames max 5 > LinkageStubs max 4"},
      {26, "LinkageStubByAdrs max 5 > LinkageStubs max 4"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.index);
    STDnm* d = sound();
    d->head[r.index].max = 4;
    {
      // This capture has its own scope so that it ends before the one for the failing case begins.
      Messages quiet;
      EXPECT_EQ(STDnm_CheckHeadSanity(d), 0);
    }
    d->head[r.index].max = 5;
    Messages m;
    EXPECT_EQ(STDnm_CheckHeadSanity(d), 1);
    // The joined text of a capture ends each message with a newline, unlike the text of a single
    // message, so the comparison adds one.
    EXPECT_EQ(m.text(), std::string("<libst>: [STDnm_CheckHeadSanity] Invalid ") + r.message +
                            "\n");
    STDnm_Free(d);
  }
}

TEST_F(HeadCheck, TableSizesAgainstTheDirectory) {
  STDnm* d = sound();
  STDnm_TablesFromLoadConfiguration(2, d->wantedTables);
  // The header maxima set by sound() are cleared because no entries are allocated for these
  // tables, and STDnm_CheckSanity compares each max with the table's real size.
  d->head[STDNM_Files].max = 0;
  d->head[STDNM_DloFiles].max = 0;
  d->head[STDNM_Labels].max = 0;
  d->head[STDNM_Types].max = 0;
  d->head[STDNM_Sections].max = 0;
  d->head[STDNM_Stubs].max = 0;
  d->head[STDNM_Strings].max = 3;
  // Strings are among the tables wanted by load configuration 2, so the real size has to match the
  // max of 3.
  STDnm_TableResize(d, STDNM_Strings, 3);
  d->head[STDNM_Libraries].max = 2;  // not wanted: its count stays 0
  EXPECT_EQ(STDnm_CheckSanity(d), 0);
  // A table that is not wanted is expected to hold nothing, whatever its header says. With two
  // entries present the check compares 2 with 0, not with the header's max of 2, and fails.
  STDnm_TableResize(d, STDNM_Libraries, 2);
  Messages m;
  EXPECT_EQ(STDnm_CheckSanity(d), 1);
  EXPECT_TRUE(m.contains("[STDnm_CheckSanity] max 0 for table with index 14 (not loaded) != "
                         "table size 2"))
      << m.text();
  STDnm_Free(d);
}

TEST_F(HeadCheck, ReaderRefusesADamagedHeaderUnlessChecksAreOff) {
  char tmpl[] = "/tmp/st_dnmcheck.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string file = std::string(tmpl) + "/e.dnm";
  STDnm* w = STDnm_Create(43, file.c_str());
  // Writing does not refuse this value, which is how a damaged file gets onto disk for the reader
  // to find. The path given to STDnm_Create is where STDnm_Write puts it.
  w->encodingType = 2;
  ASSERT_EQ(STDnm_Write(w), 0);
  STDnm_Free(w);
  // Forgets file errors left by earlier work, so that the error taken below comes from the failed
  // read.
  STDbg_ResetFileErrorsForTesting();
  {
    Messages m;
    EXPECT_EQ(STDnm_Read(nullptr, nullptr, file.c_str(), 0), nullptr);
    EXPECT_TRUE(m.contains("[STDnm_CheckHeadSanity] Invalid encodingType (2)")) << m.text();
    EXPECT_TRUE(m.contains("(pos 2, errno")) << m.text();
    int code = 0;
    // The returned text belongs to the caller, hence the gen_free below. Code 11 comes with a
    // corruption message that names the file.
    char* kept = STDbg_TakeLastError(&code, 1);
    EXPECT_EQ(code, 11);
    EXPECT_EQ(std::string(kept), "Corruption in symbol file is detected:\n" + file);
    gen_free(kept);
  }
  // With the flag set the same file loads, and the bad encoding value of 2 comes through unchanged
  // rather than being corrected.
  ST_SetDebugFlagFNumber(STFLAG_NoSanityCheck, 1);
  Messages m;
  STDnm* r = STDnm_Read(nullptr, nullptr, file.c_str(), 0);
  ASSERT_NE(r, nullptr) << m.text();
  EXPECT_EQ(r->encodingType, 2);
  STDnm_Free(r);
  // The file has to go first, since rmdir removes only an empty directory.
  std::remove(file.c_str());
  rmdir(tmpl);
  // The file-error state outlives the test, so it is cleared again for whichever test runs next.
  STDbg_ResetFileErrorsForTesting();
}

}  // namespace

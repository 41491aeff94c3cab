// Checked accessors of a name map's tables and of dlo-file records.

#include "namemap/st_dnmacc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "dbgobj/st_dbg.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmrec.h"
#include "base/st_test_util.h"

namespace {

using sttest::Messages;

// Tests fill these vectors first and then call bind(), which points the tables of dnm at the
// vectors' own storage. The map owns none of it here, so a vector that is resized or cleared after
// bind() leaves a stale pointer and count in dnm until bind() runs again.
class DnmAccTest : public sttest::FreshFlags {
 protected:
  Messages messages;
  STDnm dnm{};
  std::vector<STSection> sections = std::vector<STSection>(2);
  std::vector<STLibrary> libraries = std::vector<STLibrary>(2);
  std::vector<STLinkLabel> labels = std::vector<STLinkLabel>(5);
  std::vector<STDloFile> dlos = std::vector<STDloFile>(3);
  std::vector<STSourceFile> files = std::vector<STSourceFile>(2);
  std::vector<STUserType> types = std::vector<STUserType>(1);
  std::vector<STUpdateInfo> updates = std::vector<STUpdateInfo>(2);
  std::vector<int32_t> labelLinks, dloLinks;
  // The explicit length of 24 keeps the embedded NULs, which a plain C string constructor would
  // stop at. Names are byte offsets into this block: 2 is "lib/libm.a", 13 is "libm.a" and 20 is
  // "m.o".
  std::string strings = std::string("\0\0lib/libm.a\0libm.a\0m.o\0", 24);

  // Stores the vector's address and element count under table number t. An empty vector is stored
  // as null with count 0, so the map sees an absent table.
  template <typename T>
  void slot(int t, std::vector<T>& v) {
    *STDnm_TableArrayField(&dnm, t) = v.empty() ? nullptr : v.data();
    *STDnm_TableCountField(&dnm, t) = int32_t(v.size());
  }
  void bind() {
    *STDnm_TableArrayField(&dnm, STDNM_Strings) = strings.data();
    *STDnm_TableCountField(&dnm, STDNM_Strings) = int32_t(strings.size());
    slot(STDNM_Sections, sections);
    slot(STDNM_Libraries, libraries);
    slot(STDNM_Labels, labels);
    slot(STDNM_DloFiles, dlos);
    slot(STDNM_Files, files);
    slot(STDNM_Types, types);
    slot(STDNM_Updates, updates);
    slot(STDNM_LabelUpdateLinks, labelLinks);
    slot(STDNM_DloFileUpdateLinks, dloLinks);
    // The ST_ accessors for dlo files receive just the record, so they need this back pointer to
    // reach the library, source file and string tables.
    for (auto& r : libraries) r.dnm = &dnm;
    for (auto& r : dlos) r.dnm = &dnm;
  }
  std::string said() const { return sttest::WithoutPrefix(messages); }
};

TEST_F(DnmAccTest, CheckedAccessorsOfEveryTable) {
  bind();
  STDbg loaded{};
  dlos[1].dbg = &loaded;
  using Get = std::function<const void*(STDnm*, int)>;
  // The accessors return different record types; wrapping them as const void* lets one loop check
  // them all. The last field doubles as the printf format for the expected complaint.
  struct Row {
    Get get;
    const void* last;
    int count;
    const char* message;
  } rows[] = {
      {STDnm_SectionFromISection, &sections[1], 2, "bad iSection (%d)"},
      {STDnm_LibraryFromILibrary, &libraries[1], 2, "bad iLibrary (%d)"},
      {STDnm_LinkLabelFromILinkLabel, &labels[4], 5, "bad iLinkLabel (%d)"},
      {STDnm_DloFileFromIDloFile, &dlos[2], 3, "bad iDloFile (%d)"},
      {STDnm_SourceFileFromISourceFile, &files[1], 2, "bad iSourceFile (%d)"},
      {STDnm_UserTypeFromIUserType, &types[0], 1, "bad iIserType (%d)"},
  };
  for (const Row& row : rows) {
    messages.clear();
    EXPECT_EQ(row.get(&dnm, row.count - 1), row.last) << row.message;
    // Index -1 means "none" and a null map has nothing to look up, so both give null without a
    // message. The first index past the end and other negatives such as -5 are reported.
    EXPECT_EQ(row.get(&dnm, -1), nullptr);
    EXPECT_EQ(row.get(nullptr, 0), nullptr);
    EXPECT_TRUE(messages.all().empty()) << row.message;
    EXPECT_EQ(row.get(&dnm, row.count), nullptr);
    EXPECT_EQ(row.get(&dnm, -5), nullptr);
    char expect[64];
    std::snprintf(expect, sizeof expect, row.message, row.count);
    // The two bad lookups must be reported in call order. For sections, with two entries, that is
    // "bad iSection (2)" followed by "bad iSection (-5)", one per line.
    std::string both = std::string(expect) + "\n";
    std::snprintf(expect, sizeof expect, row.message, -5);
    EXPECT_EQ(said(), both + expect + "\n");
  }
  // A debug object is found through the dlo file with the same index: slot 1 was given one above,
  // slot 0 has none, and 3 is the first index past the three dlo files.
  EXPECT_EQ(STDnm_DbgFromIDbg(&dnm, 1), &loaded);
  EXPECT_EQ(STDnm_DbgFromIDbg(&dnm, 0), nullptr);
  EXPECT_EQ(STDnm_DbgFromIDbg(&dnm, -1), nullptr);
  messages.clear();
  EXPECT_EQ(STDnm_DbgFromIDbg(&dnm, 3), nullptr);
  EXPECT_EQ(said(), "bad iDbg (3)\n");
}

TEST_F(DnmAccTest, UpdateLinksAndTheLastUpdate) {
  labelLinks = {4, -1};
  dloLinks = {7};
  bind();
  dnm.version = 22;
  // Links start at a base record, so the link index is the label index minus 2. Label 2 reads
  // entry 0, which holds 4, and label 3 reads entry 1, which holds -1. Label 1 lies below the base
  // and label 4 would need entry 2 of two; both give -1 silently.
  dnm.iLinkLabelUpdateLinkBase = 2;
  dnm.iDloFileUpdateLinkBase = 0;

  EXPECT_EQ(STDnm_LinkLabelUpdateLinkFromLinkLabel(&dnm, &labels[2]), 4);
  EXPECT_EQ(STDnm_LinkLabelUpdateLinkFromLinkLabel(&dnm, &labels[3]), -1);
  EXPECT_EQ(STDnm_LinkLabelUpdateLinkFromLinkLabel(&dnm, &labels[1]), -1);  // before the base
  EXPECT_EQ(STDnm_LinkLabelUpdateLinkFromLinkLabel(&dnm, &labels[4]), -1);  // past the links
  EXPECT_EQ(STDnm_DloFileUpdateLinkFromDloFile(&dnm, &dlos[0]), 7);
  EXPECT_EQ(STDnm_DloFileUpdateLinkFromDloFile(&dnm, &dlos[2]), -1);
  EXPECT_EQ(STDnm_LinkLabelUpdateLinkFromLinkLabel(&dnm, nullptr), -1);
  EXPECT_TRUE(messages.all().empty()) << said();

  // A record beyond its own table has no place in the links.
  STLinkLabel* stray = labels.data() + 9;
  EXPECT_EQ(STDnm_LinkLabelUpdateLinkFromLinkLabel(&dnm, stray), -1);
  EXPECT_EQ(STDnm_DloFileUpdateLinkFromDloFile(&dnm, dlos.data() + 3), -1);
  // The number reported is the link index, not the record's own: 9 minus base 2 gives 7 for the
  // label, and 3 minus base 0 gives 3 for the dlo file.
  EXPECT_EQ(said(), "bad iLinkLabelUpdateLink (7)\nbad iDloFileUpdateLink (3)\n");

  messages.clear();
  // The links and bases are still in place, but a version 21 map is treated as having no update
  // links, so the lookups that succeeded at version 22 now give -1 without a message.
  dnm.version = 21;
  EXPECT_EQ(STDnm_LinkLabelUpdateLinkFromLinkLabel(&dnm, &labels[2]), -1);
  EXPECT_EQ(STDnm_DloFileUpdateLinkFromDloFile(&dnm, &dlos[0]), -1);
  EXPECT_TRUE(messages.all().empty());

  EXPECT_EQ(STDnm_LastUpdate(&dnm), &updates[1]);
  updates.clear();
  // Clearing the vector leaves dnm with the old pointer and a count of 2, so the tables must be
  // bound again before the empty case can be tested.
  bind();
  EXPECT_EQ(STDnm_LastUpdate(&dnm), nullptr);
  EXPECT_EQ(STDnm_LastUpdate(nullptr), nullptr);
}

TEST_F(DnmAccTest, DloFileRecords) {
  libraries[1].name = 2;
  libraries[1].baseName = 13;
  dlos[0].iLibrary = 1;
  dlos[0].iTopLevelSourceFile = 1;
  dlos[0].objectFileBaseName = 20;
  // The three dlo files cover the index cases: 1 is valid, -1 means no library or source file, and
  // 2 is one past the end of both two-entry tables.
  dlos[1].iLibrary = -1;
  dlos[1].iTopLevelSourceFile = -1;
  dlos[2].iLibrary = 2;
  dlos[2].iTopLevelSourceFile = 2;
  ST_FlagBytesSetFileBit(STDloFileFlagMap, dlos[1].flags, 0, true);
  bind();

  EXPECT_EQ(ST_LibraryFromDloFile(&dlos[0]), &libraries[1]);
  EXPECT_EQ(ST_TopLevelSourceFileFromDloFile(&dlos[0]), &files[1]);
  EXPECT_STREQ(ST_ObjectFileBaseNameFromDloFile(&dlos[0]), "m.o");
  // The library name comes from baseName at offset 13, not from name at offset 2, which would give
  // "lib/libm.a".
  EXPECT_STREQ(ST_LibraryNameFromDloFile(&dlos[0]), "libm.a");
  EXPECT_EQ(ST_HasNoDebugInfoFromDloFile(&dlos[0]), 0);
  EXPECT_EQ(ST_HasNoDebugInfoFromDloFile(&dlos[1]), 1);
  EXPECT_EQ(ST_DnmFromDloFile(&dlos[0]), &dnm);
  EXPECT_EQ(ST_LibraryFromDloFile(&dlos[1]), nullptr);
  // String accessors answer a missing library or a null record with an empty string, while the
  // record accessors answer with null.
  EXPECT_STREQ(ST_LibraryNameFromDloFile(&dlos[1]), "");
  EXPECT_EQ(ST_TopLevelSourceFileFromDloFile(&dlos[1]), nullptr);
  EXPECT_TRUE(messages.all().empty()) << said();
  EXPECT_EQ(ST_LibraryFromDloFile(&dlos[2]), nullptr);
  EXPECT_EQ(ST_TopLevelSourceFileFromDloFile(&dlos[2]), nullptr);
  EXPECT_EQ(said(), "bad iLibrary (2)\nbad iSourceFile (2)\n");

  EXPECT_EQ(ST_LibraryFromDloFile(nullptr), nullptr);
  EXPECT_STREQ(ST_ObjectFileBaseNameFromDloFile(nullptr), "");
  EXPECT_STREQ(ST_LibraryNameFromDloFile(nullptr), "");
  EXPECT_EQ(ST_HasNoDebugInfoFromDloFile(nullptr), 0);
  EXPECT_EQ(ST_DnmFromDloFile(nullptr), nullptr);
}

TEST_F(DnmAccTest, TypedefTypeRecords) {
  STUserType t{};
  t.stm = 10;
  EXPECT_EQ(ST_IsTypedefOrPotentiallyUnqualifiedTypeFromUserType(&t), 1);
  EXPECT_EQ(ST_IsTypedefOrPotentiallyUnqualifiedTypeFromUserType(nullptr), 0);
  EXPECT_TRUE(messages.all().empty());
  // Statement code 10 is accepted silently. Code 5 also yields an answer, 0, but the accessor
  // reports that it does not implement this case.
  t.stm = 5;
  EXPECT_EQ(ST_IsTypedefOrPotentiallyUnqualifiedTypeFromUserType(&t), 0);
  EXPECT_EQ(said(), "unimplemented: [ST_IsTypedefOrPotentiallyUnqualifiedTypeFromUserType]\n");
}

}  // namespace

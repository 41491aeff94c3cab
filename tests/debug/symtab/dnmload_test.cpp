// Loading name maps into a symbol table: creation with the special name map
// and with a name map file, attach positions and client notices, the same
// load attached twice, replace and detach, the name map of an executable
// found again on the detached list, and the scratch block.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "namemap/dnm_assembler.h"
#include "gen_fileio.h"
#include "gen_mem.h"
#include "gen_str.h"
#include "base/st_client.h"
#include "symtab/st_dlaload.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmacc.h"
#include "symtab/st_dnmload.h"
#include "namemap/st_dnmrec.h"
#include "lookup/st_lookup.h"
#include "namemap/st_namedadr.h"
#include "symtab/st_symtab.h"
#include "base/st_test_util.h"

namespace {

using sttest::FreshFlags;
using sttest::Messages;

// One call of the attach/detach callback, kept by value. An attach shows up as {name, 0, 0} then
// {name, 0, 1}, a detach as {name, 1, 0} then {name, 1, 1}, so a whole sequence can be compared as
// one vector.
struct Notice {
  std::string name;
  int detach, after;
  bool operator==(const Notice& o) const {
    return name == o.name && detach == o.detach && after == o.after;
  }
};
// gtest picks this up to print the elements when two notice vectors differ; without it a failure
// would show raw bytes.
std::ostream& operator<<(std::ostream& os, const Notice& n) {
  return os << "{" << n.name << " " << n.detach << "," << n.after << "}";
}

// At namespace scope because the client hooks are plain function pointers and cannot capture a
// fixture. It outlives a single test, so SetUp empties it.
std::vector<Notice> notices;
// Copies the file name into the notice, so the record stays readable after the map itself is
// freed. A map without a file name is recorded as an empty string.
int record_notice(void*, STSymTab*, STDnm* d, int detach, int after) {
  notices.push_back({d->fileName != nullptr ? d->fileName : "", detach, after});
  return 0;
}

// Gives each test a client that records notices, a temporary directory of its own and one symbol
// table slot that TearDown releases.
class DnmLoad : public FreshFlags {
 protected:
  void SetUp() override {
    FreshFlags::SetUp();
    notices.clear();
    STClient_InitDefault(&client_);
    // Set after STClient_InitDefault so that filling in the defaults cannot overwrite the hook.
    client_.DnmAttachNotify = &record_notice;
    // A writable array, since mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/dnmload-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    savedMode_ = gadr_get_mode();
  }
  // Frees the symbol table while client_ and the directory still exist, because freeing calls back
  // into the client. A test that frees s_ itself has to null it first, or it would be freed twice
  // here.
  void TearDown() override {
    if (s_ != nullptr) ST_FreeSymTab(s_);
    gen_remove_tree(dir_.c_str(), 1);
    gadr_set_mode(savedMode_);
    FreshFlags::TearDown();
  }
  // Stores the result in s_, the only handle TearDown knows. Call it once per test; a second call
  // would lose the first table.
  STSymTab* make() {
    s_ = ST_CreateSymTab(&client_, nullptr, nullptr, nullptr);
    return s_;
  }
  // An in-memory name map of that file name (none of the files exist).
  static STDnm* map(const char* fileName, const char* execName = nullptr) {
    STDnm* d = STDnm_Create(43, fileName);
    // Duplicated so that the map does not point into the caller's string.
    if (execName != nullptr) d->execFileName = gen_strdup(execName);
    return d;
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  // A name map file with one dlo file of that language and the given
  // dnmFlags.
  std::string write_map(const std::string& name, uint8_t language = 31, uint8_t dnmFlags = 0,
                        std::vector<dnmasm::Attribute> attributes = {}) {
    dnmasm::Description d;
    d.attributes = std::move(attributes);
    d.dnmFlags = dnmFlags;
    dnmasm::DloFile dlo;
    dlo.name = dlo.baseName = "a.dlo";
    dlo.language = language;
    d.dloFiles.push_back(dlo);
    const std::string p = path(name);
    // EXPECT and not ASSERT: the ASSERT macros return without a value, which does not compile in a
    // function that returns a string.
    EXPECT_EQ(dnmasm::Write(d, p), 0);
    return p;
  }
  // The temporary stream is closed at the end of its statement, before the times are set, so a
  // late flush cannot move the modification time again. The content does not matter.
  void touch(const std::string& p, time_t mtime) {
    std::ofstream(p) << "exec";
    gen_set_times(p.c_str(), mtime, mtime, 0);
  }

  STClient client_{};
  STSymTab* s_ = nullptr;
  std::string dir_;
  GAdrMode savedMode_ = GADR_MODE_64BIT;
};

TEST_F(DnmLoad, CreateHoldsTheSpecialNameMapInPositionZero) {
  ASSERT_NE(make(), nullptr);
  ASSERT_EQ(s_->numDnms, 1);
  STDnm* d = ST_SpecialDnmFromSymTab(s_);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->dnmIndex, 0);
  EXPECT_EQ(d->symTab, s_);
  EXPECT_EQ(d->refCount, 1u);
  for (const char* n : {d->displayName, d->fileName, d->dlaFileName, d->execFileName,
                        d->execFileNameCopy})
    EXPECT_STREQ(n, "_special.dnm");
  EXPECT_TRUE(notices.empty());  // position 0 is attached without notices
  EXPECT_EQ(s_->iAddressTakenLinkLabel, 0);
  EXPECT_EQ(s_->iNotLoadedDloFile, 0);

  ASSERT_EQ(*STDnm_TableCountField(d, STDNM_Strings), 128);
  ASSERT_EQ(*STDnm_TableCountField(d, STDNM_Labels), 1);
  // Row 0 of a one-row table, which is what the iAddressTakenLinkLabel of 0 above refers to.
  const auto* label = static_cast<const STLinkLabel*>(*STDnm_TableArrayField(d, STDNM_Labels));
  EXPECT_EQ(dnmasm::Text(d, uint64_t(label->useName)), "<<address_taken>>");
  EXPECT_EQ(label->useName, 2);
  EXPECT_EQ(label->mangledName, 2);
  EXPECT_EQ(label->linkName, 2);
  EXPECT_EQ(label->llc, 12);
  EXPECT_EQ(label->iDbg, -1);
  EXPECT_EQ(label->iSym, -1);
  EXPECT_EQ(label->iFile, -1);
  EXPECT_TRUE(gadr_is_invalid(&label->address));
  // Each index table holds row numbers of the label table, so with a single label its one entry is
  // 0.
  for (int t : {STDNM_LabelsByUseName, STDNM_LabelsByMangledName, STDNM_LabelsByLinkName}) {
    ASSERT_EQ(*STDnm_TableCountField(d, t), 1);
    EXPECT_EQ(static_cast<const int32_t*>(*STDnm_TableArrayField(d, t))[0], 0);
  }
  // Compared by address: the accessor returns the row inside the special map's own table, not a
  // copy.
  EXPECT_EQ(ST_AddressTakenLinkLabelFromSymTab(s_), label);
  EXPECT_EQ(ST_AddressTakenLinkLabelFromSymTab(nullptr), nullptr);
  const STDloFile* dlo = ST_NotLoadedDloFileFromSymTab(s_);
  ASSERT_NE(dlo, nullptr);
  EXPECT_EQ(dnmasm::Text(d, uint64_t(dlo->name)), "<<shared_object_not_loaded>>");
  // Follows from the string before it: "<<address_taken>>" starts at 2 and takes 17 characters
  // plus the terminator, so the next string starts at 2 + 18 = 20.
  EXPECT_EQ(dlo->name, 20);
  EXPECT_EQ(dlo->baseName, 20);
  EXPECT_EQ(dlo->iTopLevelSourceFile, -1);
  EXPECT_EQ(dlo->iLibrary, -1);
  EXPECT_EQ(dlo->dlaOffset, ~uint64_t(0));
  EXPECT_TRUE(ST_FlagBytesTestFileBit(STDloFileFlagMap, dlo->flags, 0));
  EXPECT_EQ(dlo->kindBits, 2);
  EXPECT_TRUE(dlo->status & ST_DLO_SEARCH_EXCLUDED);
}

TEST_F(DnmLoad, SimpleSpecialNameMapHasNoTables) {
  // Has to be set before make(), because the special map is built while the symbol table is
  // created.
  ST_SetDebugFlagFNumber(STFLAG_simpleSpecialDnm, 1);
  ASSERT_NE(make(), nullptr);
  STDnm* d = ST_SpecialDnmFromSymTab(s_);
  ASSERT_NE(d, nullptr);
  for (int t = 0; t < ST_DNM_NUM_TABLES; ++t) EXPECT_EQ(*STDnm_TableCountField(d, t), 0) << t;
  // With no dlo row to point at, the index is -1 and the accessor below answers null.
  EXPECT_EQ(s_->iNotLoadedDloFile, -1);
  EXPECT_EQ(ST_NotLoadedDloFileFromSymTab(s_), nullptr);
  EXPECT_EQ(ST_NotLoadedDloFileFromSymTab(nullptr), nullptr);
  EXPECT_EQ(ST_SpecialDnmFromSymTab(nullptr), nullptr);
}

TEST_F(DnmLoad, CreateWithANameMapLoadsAndAttachesIt) {
  const std::string dnm = write_map("prog.dnm", 3, STDNM_FLAG_SYMTAB_4 | STDNM_FLAG_SYMTAB_16);
  const std::string exec = path("prog");
  touch(exec, 1700000000);
  // Only the executable is named; the map path is null, so prog.dnm has to be derived from prog.
  s_ = ST_CreateSymTab(&client_, nullptr, exec.c_str(), nullptr);  // the .dnm beside it
  ASSERT_NE(s_, nullptr);
  ASSERT_EQ(s_->numDnms, 2);
  STDnm* d = s_->dnms[1];
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->fileName, dnm.c_str());
  EXPECT_STREQ(d->execFileName, exec.c_str());
  EXPECT_STREQ(d->execFileNameCopy, exec.c_str());
  EXPECT_EQ(d->execFileMtime, 1700000000);
  EXPECT_EQ(d->dlaMtime, 0);  // no .dla beside it
  EXPECT_EQ(d->dnmIndex, 1);
  EXPECT_EQ(d->symTab, s_);
  // Taken from the language of the map's dlo file, written as 3 above.
  EXPECT_EQ(s_->languageHint, 3);
  EXPECT_EQ(s_->flags & (ST_SYMTAB_DNM_FLAG_4 | ST_SYMTAB_DNM_FLAG_16),
            ST_SYMTAB_DNM_FLAG_4 | ST_SYMTAB_DNM_FLAG_16);
  EXPECT_EQ(notices, (std::vector<Notice>{{dnm, 0, 0}, {dnm, 0, 1}}));
  // Row 1 of the search orders starts with the loaded map.
  ASSERT_EQ(s_->numSearchOrders, 2);
  EXPECT_EQ(s_->searchOrders[1][0], 1);
  EXPECT_NE(s_->scratch, nullptr);
}

TEST_F(DnmLoad, CreateWithAMissingNameMapFailsAndLoadNeedsAPath) {
  Messages m;
  EXPECT_EQ(ST_CreateSymTab(nullptr, nullptr, nullptr, path("none.dnm").c_str()), nullptr);
  EXPECT_EQ(ST_LoadDnmFile(nullptr, nullptr, nullptr, 0, 0), nullptr);
}

TEST_F(DnmLoad, LoadWithoutASymTabAndARefusedAttachStillGiveTheMap) {
  const std::string p = write_map("one.dnm");
  ST_SetDebugFlagFNumber(STFLAG_reportDnmLoads, 1);
  Messages m;
  STDnm* loose = ST_LoadDnmFile(nullptr, nullptr, p.c_str(), 0, 0);
  ASSERT_NE(loose, nullptr);
  // -1 is the index of a map that sits in no symbol table.
  EXPECT_EQ(loose->dnmIndex, -1);
  EXPECT_TRUE(m.contains("loading \"" + p + "\"")) << m.text();
  make();
  ASSERT_EQ(ST_AttachDnm(s_, loose, 0, 0), 0);
  // The same file with other offsets is another load: refused, still given.
  STDnm* other = ST_LoadDnmFile(nullptr, nullptr, p.c_str(), 0, 0);
  ASSERT_NE(other, nullptr);
  // Zero-filled, so textBase is the one offset that sets this load apart from the first.
  other->offsets = static_cast<STNamedAdrList*>(gen_hook_calloc(1, sizeof(STNamedAdrList)));
  other->offsets->textBase = gadr_make(0x1000);
  m.clear();
  // The same file with different offsets gives 7, whereas an identical load gives 0. Either way
  // the map passed in stays unattached.
  EXPECT_EQ(ST_AttachDnm(s_, other, 0, 0), 7);
  EXPECT_TRUE(m.contains("Attempted to attach already loaded .dnm \"" + p + "\"")) << m.text();
  EXPECT_EQ(other->dnmIndex, -1);
  EXPECT_EQ(other->symTab, nullptr);
  STDnm_DetachFrom(other);
}

TEST_F(DnmLoad, SameLoadTwiceReplaceAndDetach) {
  make();
  STDnm* a = map("/x/a.dnm");
  ASSERT_EQ(ST_AttachDnm(s_, a, 0, 0), 0);
  EXPECT_EQ(a->dnmIndex, 1);
  notices.clear();
  // The same load again: 0, nothing changes, no notices.
  STDnm* again = map("/x/a.dnm");
  EXPECT_EQ(ST_AttachDnm(s_, again, 0, 0), 0);
  EXPECT_EQ(again->dnmIndex, -1);
  EXPECT_TRUE(notices.empty());
  // The symbol table did not take this map over, so the test still owns it.
  STDnm_Free(again);
  // Attaching the attached record itself changes nothing either.
  EXPECT_EQ(ST_AttachDnm(s_, a, 0, 0), 0);
  EXPECT_EQ(s_->numDnms, 2);

  // Replace: the new map takes the old position, the old one is detached.
  STDnm* b = map("/x/a.dnm", "/x/a");
  STDnm* c = map("/x/c.dnm");
  // Occupies position 2 first, so that b landing at 1 proves it took a's place and was not
  // appended.
  ASSERT_EQ(ST_AttachDnm(s_, c, 0, 0), 0);
  EXPECT_EQ(c->dnmIndex, 2);
  notices.clear();
  ASSERT_EQ(ST_AttachDnm(s_, b, 1, 0), 0);
  EXPECT_EQ(b->dnmIndex, 1);
  EXPECT_EQ(s_->dnms[1], b);
  EXPECT_EQ(a->dnmIndex, -1);
  EXPECT_EQ(a->symTab, nullptr);
  EXPECT_EQ(ST_IsDetachedDnm(s_, a), 1);
  // The old map's detach pair comes completely before the new map's attach pair. The names are
  // equal because a and b share a file name; the detach flag tells them apart.
  EXPECT_EQ(notices, (std::vector<Notice>{{"/x/a.dnm", 1, 0},
                                          {"/x/a.dnm", 1, 1},
                                          {"/x/a.dnm", 0, 0},
                                          {"/x/a.dnm", 0, 1}}));

  // Detach: -1 for what is not attached here; else off the array.
  EXPECT_EQ(ST_DetachDnm(s_, a, 0), -1);
  EXPECT_EQ(ST_DetachDnm(nullptr, b, 0), -1);
  notices.clear();
  EXPECT_EQ(ST_DetachDnm(s_, c, 0), 0);
  EXPECT_EQ(s_->dnms[2], nullptr);
  EXPECT_EQ(ST_IsDetachedDnm(s_, c), 1);
  EXPECT_EQ(notices, (std::vector<Notice>{{"/x/c.dnm", 1, 0}, {"/x/c.dnm", 1, 1}}));
  // Unload with discard drops it: the symtab no longer holds b at all.
  EXPECT_EQ(ST_UnloadDnmFile(s_, b, 1), 0);
  EXPECT_EQ(s_->dnms[1], nullptr);
  EXPECT_EQ(ST_AttachDnm(nullptr, c, 0, 0), 1);
  EXPECT_EQ(ST_AttachDnm(s_, nullptr, 0, 0), 1);
}

// Freeing the symtab tells the client it goes, then detaches each attached
// map, newest position first, with the notices of a detach; the special
// map and the maps already detached get none.
TEST_F(DnmLoad, FreeDetachesEveryAttachedMapWithItsNotices) {
  client_.SymTabFreed = [](void*, STSymTab*) {
    notices.push_back({"<freed>", 0, 0});
    return 0;
  };
  make();
  for (const char* name : {"/x/a.dnm", "/x/b.dnm", "/x/c.dnm"})
    ASSERT_EQ(ST_AttachDnm(s_, map(name), 0, 0), 0);
  // Position 3 is c.dnm; it moves to the detached list and must stay silent during the free.
  ASSERT_EQ(ST_DetachDnm(s_, s_->dnms[3], 0), 0);
  notices.clear();
  Messages m;
  ST_FreeSymTab(s_);
  // Keeps TearDown from freeing the table a second time.
  s_ = nullptr;
  EXPECT_EQ(notices, (std::vector<Notice>{{"<freed>", 0, 0},
                                          {"/x/b.dnm", 1, 0},
                                          {"/x/b.dnm", 1, 1},
                                          {"/x/a.dnm", 1, 0},
                                          {"/x/a.dnm", 1, 1}}));
  EXPECT_EQ(m.size(), 0u) << m.text();
}

TEST_F(DnmLoad, ReplaceWithFreeReplacedDnmDropsTheOldMap) {
  ST_SetDebugFlagFNumber(STFLAG_freeReplacedDnm, 1);
  make();
  ASSERT_EQ(ST_AttachDnm(s_, map("/x/a.dnm"), 0, 0), 0);
  ASSERT_EQ(ST_AttachDnm(s_, map("/x/a.dnm", "/x/a"), 1, 0), 0);
  // Passes both when the list is empty and when its slots were cleared.
  for (int i = 0; i < s_->numDetachedDnms; ++i) EXPECT_EQ(s_->detachedDnms[i], nullptr);
  EXPECT_STREQ(s_->dnms[1]->execFileName, "/x/a");
}

TEST_F(DnmLoad, PositionsReuseTrailingEmptySlotsAndGrowByOne) {
  make();
  STDnm* a = map("/x/a.dnm");
  STDnm* b = map("/x/b.dnm");
  ASSERT_EQ(ST_AttachDnm(s_, a, 0, 0), 0);
  ASSERT_EQ(ST_AttachDnm(s_, b, 0, 0), 0);
  ASSERT_EQ(s_->numDnms, 3);
  ST_DetachDnm(s_, b, 0);  // 0 and 1 taken, 2 empty
  STDnm* c = map("/x/c.dnm");
  ASSERT_EQ(ST_AttachDnm(s_, c, 0, 0), 0);
  // After b left, the slots were special, a, empty. The last occupied one is 1, so c goes to 2 and
  // the count stays 3.
  EXPECT_EQ(c->dnmIndex, 2);
  EXPECT_EQ(s_->numDnms, 3);
  STDnm* d = map("/x/d.dnm");
  ASSERT_EQ(ST_AttachDnm(s_, d, 0, 0), 0);
  EXPECT_EQ(d->dnmIndex, 3);
  EXPECT_EQ(s_->numDnms, 4);
  EXPECT_EQ(s_->numSearchOrders, 4);
  // A hole below the last occupied slot is not reused.
  ST_DetachDnm(s_, a, 0);
  // Slots are now special, empty, c, d. The last occupied one is 3, so e goes to 4 although 1 is
  // free.
  STDnm* e = map("/x/e.dnm");
  ASSERT_EQ(ST_AttachDnm(s_, e, 0, 0), 0);
  EXPECT_EQ(e->dnmIndex, 4);
  // The detached list grows the same way.
  EXPECT_EQ(s_->numDetachedDnms, 2);
}

TEST_F(DnmLoad, ExecutableNameMapIsFoundAttachedOrAgainFromTheDetachedList) {
  make();
  const std::string exec = path("prog");
  touch(exec, 1600000000);
  STDnm* d = map("/x/prog.dnm", exec.c_str());
  // Set by hand because the map was not loaded from disk; it must equal the file's time for the
  // match to succeed.
  d->execFileMtime = 1600000000;
  ASSERT_EQ(ST_AttachDnm(s_, d, 0, 0), 0);
  EXPECT_TRUE(ST_DnmMatchesExecFile(s_, d, exec.c_str()));
  EXPECT_EQ(ST_DnmFromExecFileNameAndOffsets(s_, exec.c_str(), nullptr, 0, 0), d);
  STNamedAdrList offsets{};
  offsets.textBase = gadr_make(0x400);
  EXPECT_EQ(ST_DnmFromExecFileNameAndOffsets(s_, exec.c_str(), &offsets, 0, 0), nullptr);
  // The final argument of 1 makes the lookup accept d although its offsets differ from those asked
  // for.
  EXPECT_EQ(ST_DnmFromExecFileNameAndOffsets(s_, exec.c_str(), &offsets, 0, 1), d);

  ASSERT_EQ(ST_DetachDnm(s_, d, 0), 0);
  notices.clear();
  // A lookup that fails on the offsets leaves d on the detached list, where the next call finds
  // it.
  EXPECT_EQ(ST_DnmFromExecFileNameAndOffsets(s_, exec.c_str(), &offsets, 0, 0), nullptr);
  EXPECT_EQ(ST_DnmFromExecFileNameAndOffsets(s_, exec.c_str(), nullptr, 0, 0), d);
  EXPECT_EQ(d->symTab, s_);
  EXPECT_EQ(ST_IsDetachedDnm(s_, d), 0);
  // The attach pair: finding a detached map attaches it again.
  EXPECT_EQ(notices.size(), 2u);

  // A rebuilt executable no longer matches.
  touch(exec, 1600000100);
  EXPECT_FALSE(ST_DnmMatchesExecFile(s_, d, exec.c_str()));
  EXPECT_EQ(ST_DnmFromExecFileNameAndOffsets(s_, exec.c_str(), nullptr, 0, 0), nullptr);
}

TEST_F(DnmLoad, WcharDescriptionComesFromTheFirstMapThatHasOne) {
  make();
  Messages m;
  auto load = [&](const std::string& name, std::vector<dnmasm::Attribute> attrs) {
    const std::string p = write_map(name, 31, 0, std::move(attrs));
    // Cleared after the file is written, so m holds just what the load reports.
    m.clear();
    ASSERT_NE(ST_LoadDnmFile(s_, nullptr, p.c_str(), 0, 0), nullptr);
  };
  load("none.dnm", {});  // no attribute: nothing, no warning
  EXPECT_EQ(s_->wcharBits, 0);
  EXPECT_EQ(m.size(), 0u) << m.text();
  load("w16.dnm", {{"scope.wchar_size", "16"}, {"scope.wchar_signed", "0"}});
  EXPECT_EQ(s_->wcharBits, 16);
  EXPECT_EQ(s_->wcharSigned, 0);
  EXPECT_EQ(m.size(), 0u) << m.text();
  load("w16b.dnm", {{"scope.wchar_size", "16"}, {"scope.wchar_signed", "0"}});
  EXPECT_EQ(m.size(), 0u) << m.text();
  // A conflicting size is reported, and the 16 bits taken first are kept.
  load("w32.dnm", {{"scope.wchar_size", "32"}, {"scope.wchar_signed", "0"}});
  EXPECT_TRUE(m.contains(
      "Got inconsistent information for wchar_t: size 16 bits vs 32 bits, sign 0 vs 0"))
      << m.text();
  EXPECT_EQ(s_->wcharBits, 16);

  // Sizes 7 and 65 are refused as numbers and 16x for its trailing character. The rows of size 32
  // have a valid size, so there the sign alone is at fault.
  const struct {
    const char* size;
    const char* sign;  // nullptr: no signedness attribute
    const char* warning;
  } bad[] = {
      {"7", "0", "Invalid value for attribute \"scope.wchar_size\": 7"},
      {"65", "0", "Invalid value for attribute \"scope.wchar_size\": 65"},
      {"16x", "0", "Invalid value for attribute \"scope.wchar_size\": 16x"},
      {"", "0", "Invalid value for attribute \"scope.wchar_size\": "},
      {"32", "2", "Invalid value for attribute \"scope.wchar_signed\": 2"},
      {"32", nullptr, "Invalid value for attribute \"scope.wchar_signed\": "},
  };
  int n = 0;
  for (const auto& c : bad) {
    SCOPED_TRACE(c.size);
    std::vector<dnmasm::Attribute> attrs = {{"scope.wchar_size", c.size}};
    if (c.sign != nullptr) attrs.push_back({"scope.wchar_signed", c.sign});
    // A new file name per row makes every one a separate load; a repeated name could be taken for
    // the load already attached.
    load("bad" + std::to_string(n++) + ".dnm", attrs);
    EXPECT_TRUE(m.contains(c.warning)) << m.text();
    // Exactly one message: a size of 32 with a bad sign is dropped before it is compared with the
    // stored 16, so no inconsistency warning follows.
    EXPECT_EQ(m.size(), 1u) << m.text();
    EXPECT_EQ(s_->wcharBits, 16);
    EXPECT_EQ(s_->wcharSigned, 0);
  }
}

TEST_F(DnmLoad, WcharSizeIsTakenByASymTabWithoutOne) {
  make();
  const std::string p = write_map("w.dnm", 31, 0, {{"scope.wchar_size", "32"},
                                                   {"scope.wchar_signed", "1"}});
  ASSERT_NE(ST_LoadDnmFile(s_, nullptr, p.c_str(), 0, 0), nullptr);
  EXPECT_EQ(s_->wcharBits, 32);
  // Sign 1 differs from the 0 expected elsewhere, so it shows that the value came from the map.
  EXPECT_EQ(s_->wcharSigned, 1);
}

TEST_F(DnmLoad, ScratchBlockIsMadeAnewOnEveryChangeOfTheAttachedSet) {
  make();
  EXPECT_EQ(ST_CreateSymTabScratch(nullptr), -1);
  EXPECT_EQ(ST_ResetSymTabScratch(nullptr), -1);
  EXPECT_EQ(ST_FreeSymTabScratch(nullptr), -1);
  ASSERT_EQ(ST_FreeSymTabScratch(s_), 0);
  EXPECT_EQ(s_->scratch, nullptr);
  ASSERT_EQ(ST_CreateSymTabScratch(s_), 0);
  auto* b = static_cast<STSymTabScratch*>(s_->scratch);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->stacks[0].elemSize, 8);
  // Chunk sizes are in bytes: 8 * 510 = 4080 for the first stack and 8 * 126 = 1008 for the
  // second.
  EXPECT_EQ(b->stacks[0].minChunk, 8 * 510);
  EXPECT_EQ(b->stacks[1].minChunk, 8 * 126);
  ASSERT_EQ(ST_CreateSymTabScratch(s_), 0);
  EXPECT_EQ(s_->scratch, b);  // create keeps an existing block
  // Dirties a stack, a flag and the buffer, so that a block carried over or only partly reset
  // would be noticed below.
  ASSERT_NE(ST_MemStackAlloc(&b->stacks[0], 4), nullptr);
  b->flags[0] = 1;
  b->buffer = gen_hook_calloc(1, 64);
  ASSERT_EQ(ST_AttachDnm(s_, map("/x/a.dnm"), 0, 0), 0);
  // Read again from the symbol table, since b is stale after the attach. The two addresses are not
  // compared because the allocator may hand out the same one again; the cleared contents are the
  // evidence.
  auto* fresh = static_cast<STSymTabScratch*>(s_->scratch);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->flags[0], 0);
  EXPECT_EQ(fresh->buffer, nullptr);
  EXPECT_EQ(fresh->stacks[0].chunks, nullptr);
}

}  // namespace

// Loading debug objects on demand from .dla archives made by binutils ar:
// the load types and their slots, the configuration override, reloads,
// failed records, the rebuilt warnings and the open-file cache.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "child.h"
#include "gen_fileio.h"
#include "gen_mem.h"
#include "gen_str.h"
#include "gen_switch.h"
#include "dbgobj/st_dbg.h"
#include "dbgobj/st_dbgacc.h"
#include "dbgobj/st_dbgobj.h"
#include "container/gfile_test_util.h"
#include "symtab/st_dla_fixture.h"
#include "symtab/st_dlaload.h"
#include "namemap/st_dnm.h"
#include "symtab/st_dnmload.h"
#include "namemap/st_dnmrec.h"
#include "base/st_string.h"
#include "symtab/st_symtab.h"
#include "base/st_test_util.h"

namespace {

const char kMagic[] = "..bof.a.2Ec..b..5f3e2a10..00001234";

int g_opens = 0;
FILE* countingOpen(const char* path, uint32_t* mode) {
  ++g_opens;
  return gen_fopen_regular(path, mode);
}

// Runs a program with an argument vector (no shell); its exit status.
int run(const std::vector<std::string>& args) { return vektest::run_program(args[0], args).exit_code; }

STDbg* makeObject(int version) {
  auto* d = static_cast<STDbg*>(gen_hook_calloc(1, sizeof(STDbg)));
  d->fOwnsRecord = 1;
  d->version = version;
  d->magic = gen_strdup(kMagic);
  d->addressMode = GADR_MODE_64BIT;
  d->fHasSourceInfo = 1;
  d->language = 3;
  d->iSymGlobal = -1;
  const char strings[] = "\0\0main\0x.c\0";
  d->tables[STDBG_STRINGS].count = int32_t(sizeof strings);
  d->tables[STDBG_STRINGS].array = gen_hook_calloc(sizeof strings + 1, 1);
  memcpy(d->tables[STDBG_STRINGS].array, strings, sizeof strings);
  return d;
}

class DlaLoad : public sttest::FreshFlags {
 protected:
  void SetUp() override {
    sttest::FreshFlags::SetUp();
    STDbg_ResetFileErrorsForTesting();
    char tmpl[] = "/tmp/dlaload-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    for (const char* m : {"a.dlo", "b.dlo"}) {
      STDbg* w = makeObject(31);
      ASSERT_EQ(STDbg_Write(w, nullptr, (dir_ + "/" + m).c_str()), 0);
      STDbg_Free(w);
    }
    dla_ = dir_ + "/t.dla";
    ASSERT_EQ(run({"ar", "rcS", dla_, dir_ + "/a.dlo", dir_ + "/b.dlo"}), 0);
    symTab_ = ST_CreateSymTab(nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(symTab_, nullptr);
    dnm_ = makeMap(dla_, sttest::ar_member_offsets(sttest::read_all(dla_), 8));
  }
  void TearDown() override {
    if (dnm_ != nullptr) freeMap(dnm_);
    ST_FreeSymTab(symTab_);
    st_dla_open_hook = &gen_fopen_regular;
    ST_SetLoadConfigurationOverride(ST_NO_LOAD_CONFIGURATION_OVERRIDE);
    std::filesystem::remove_all(dir_);
    STDbg_ResetFileErrorsForTesting();
    sttest::FreshFlags::TearDown();
  }

  STDnm* makeMap(const std::string& dla, const std::vector<std::pair<std::string, uint64_t>>& m) {
    STDnm* dnm = STDnm_Create(31, (dir_ + "/t.dnm").c_str());
    const int n = int(m.size());
    *STDnm_TableCountField(dnm, 2) = n;
    auto* recs = static_cast<STDloFile*>(gen_hook_calloc(size_t(n) + 1, sizeof(STDloFile)));
    for (int i = 0; i < n; ++i) {
      recs[i].dnm = dnm;
      recs[i].name = int64_t(STDnm_IssFromString(dnm, names_.emplace_back(m[size_t(i)].first).c_str()));
      recs[i].magic = int64_t(STDnm_IssFromString(dnm, kMagic));
      recs[i].dlaOffset = m[size_t(i)].second;
    }
    *STDnm_TableArrayField(dnm, 2) = recs;
    dnm->dlaFileName = gen_strdup(dla.c_str());
    dnm->symTab = symTab_;
    dnm->dnmIndex = 1;
    return dnm;
  }
  void freeMap(STDnm* dnm) {
    for (int i = 0; i < *STDnm_TableCountField(dnm, 2); ++i) ST_UnloadDloFile(symTab_, rec(dnm, i));
    dnm->symTab = nullptr;
    STDnm_Free(dnm);
  }
  static STDloFile* rec(STDnm* dnm, int i) {
    return static_cast<STDloFile*>(*STDnm_TableArrayField(dnm, 2)) + i;
  }
  STDloFile* rec(int i) { return rec(dnm_, i); }

  std::string dir_, dla_;
  // The member names of the maps: memory-resident strings, which a map only
  // points at, so they live as long as the fixture.
  std::deque<std::string> names_;
  STSymTab* symTab_ = nullptr;
  STDnm* dnm_ = nullptr;
};

TEST_F(DlaLoad, LoadsMembersOfBothArchiveKinds) {
  sttest::Messages msgs;
  ASSERT_EQ(*STDnm_TableCountField(dnm_, 2), 2);
  STDbg* a = ST_LoadDloFile(nullptr, dnm_, 0, 0, 1);
  ASSERT_NE(a, nullptr) << msgs.text();
  EXPECT_EQ(a->dnm, dnm_);
  EXPECT_EQ(a->symTab, symTab_);
  EXPECT_EQ(a->iDlo, 0);
  EXPECT_EQ(a->dloFile, rec(0));
  EXPECT_EQ(rec(0)->dbg, a);
  EXPECT_EQ(rec(0)->loadType, 1);
  EXPECT_EQ(ST_LoadDloFile(nullptr, dnm_, 0, 0, 1), a);  // already loaded
  STDbg* b = ST_LoadDloFile(nullptr, dnm_, 1, 0, 1);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(b->iDlo, 1);
  for (int t = 0; t < ST_NUM_LOAD_TYPES; ++t) EXPECT_EQ(symTab_->tempDloFiles[t], nullptr);

  // The same members behind the 64-bit archive magic.
  const std::string bytes = sttest::read_all(dla_);
  const std::string dla64 = dir_ + "/t64.dla";
  {
    std::ofstream out(dla64, std::ios::binary);
    out << "!<arch64>\n" << bytes.substr(8);
  }
  STDnm* m64 = makeMap(dla64, sttest::ar_member_offsets(sttest::read_all(dla64), 10));
  m64->dnmIndex = 2;
  EXPECT_NE(ST_LoadDloFile(nullptr, m64, 1, 0, 1), nullptr) << msgs.text();
  freeMap(m64);
  EXPECT_EQ(msgs.size(), 0u) << msgs.text();
}

TEST_F(DlaLoad, BadIndicesAndFailedRecords) {
  sttest::Messages msgs;
  EXPECT_EQ(ST_LoadDloFile(nullptr, dnm_, -1, 0, 1), nullptr);
  EXPECT_EQ(msgs.size(), 0u);
  EXPECT_EQ(ST_LoadDloFile(nullptr, dnm_, 2, 0, 1), nullptr);
  EXPECT_TRUE(msgs.contains("[ST_LoadDloFile]: bad iDlo (2)")) << msgs.text();

  // A failed record is never tried again: the second load gives no error.
  std::filesystem::remove(dla_);
  msgs.clear();
  EXPECT_EQ(ST_LoadDloFile(nullptr, dnm_, 0, 0, 1), nullptr);
  EXPECT_TRUE(msgs.contains(".dlo load failed, could not open \"" + dla_ + "\" (errno 2, "))
      << msgs.text();
  EXPECT_TRUE(rec(0)->status & ST_DLO_LOAD_FAILED);
  msgs.clear();
  EXPECT_EQ(ST_LoadDloFile(nullptr, dnm_, 0, 0, 1), nullptr);
  EXPECT_EQ(msgs.size(), 0u) << msgs.text();

  // Without the reason, and a file that is not an archive.
  GEN_SWITCH_SET(ShowReasonForFileOpenErrorInSymTab, 0);
  msgs.clear();
  EXPECT_EQ(ST_LoadDloFile(nullptr, dnm_, 1, 0, 1), nullptr);
  EXPECT_TRUE(msgs.contains(".dlo load failed, could not open \"" + dla_ + "\"")) << msgs.text();
  EXPECT_FALSE(msgs.contains("errno")) << msgs.text();
  GEN_SWITCH_SET(ShowReasonForFileOpenErrorInSymTab, 1);

  { std::ofstream(dla_) << "plain text, no archive\n"; }
  rec(1)->status = 0;
  msgs.clear();
  EXPECT_EQ(ST_OpenDlaFile(symTab_, dnm_), nullptr);
  EXPECT_EQ(msgs.size(), 0u) << msgs.text();
  EXPECT_EQ(ST_LoadDloFile(nullptr, dnm_, 1, 0, 1), nullptr);
  EXPECT_TRUE(msgs.contains(".dlo load failed, could not open \"" + dla_ + "\"")) << msgs.text();

  // A member offset that holds no object.
  STDnm* bad = makeMap(dir_ + "/t2.dla", {{"x.dlo", 3}});
  ASSERT_EQ(run({"ar", "rcS", dir_ + "/t2.dla", dir_ + "/a.dlo"}), 0);
  msgs.clear();
  EXPECT_EQ(ST_LoadDloFile(nullptr, bad, 0, 0, 1), nullptr);
  EXPECT_TRUE(msgs.contains(".dlo load failed for \"" + dir_ + "/t2.dla(x.dlo)\"")) << msgs.text();
  freeMap(bad);
}

// A .dla cut at any length inside a member refuses that member's object as
// too short, saying where the file ends and where the object starts in it,
// with the checks on and off.
TEST_F(DlaLoad, MemberCutAtAnyLengthIsRefusedAsTooShort) {
  const std::string whole = sttest::read_all(dla_);
  const uint64_t start = rec(0)->dlaOffset, end = rec(1)->dlaOffset - 60;
  ASSERT_GT(end - start, 100u);
  for (int checksOff : {0, 1}) {
    SCOPED_TRACE(checksOff ? "checks off" : "checks on");
    ST_SetDebugFlagFNumber(STFLAG_NoSanityCheck, checksOff);
    { std::ofstream(dla_, std::ios::binary) << whole; }
    sttest::expect_every_cut_too_short(dla_, size_t(start), size_t(end), [&](size_t) {
      ST_UnloadDloFile(symTab_, rec(0));
      rec(0)->status = 0;
      sttest::Messages msgs;
      const bool refused = ST_LoadDloFile(nullptr, dnm_, 0, 0, 1) == nullptr &&
                           msgs.contains(".dlo load failed for \"" + dla_ + "(a.dlo)\"");
      return std::pair(refused, msgs.text());
    });
  }
}

// Only a regular file is read as the .dla: a FIFO (whose open would wait for
// a writer for ever), a device and a directory are refused at once, and so
// is a file that is not an archive, each said once for all the objects of
// the name map, with what the file is; a symbolic link to the .dla serves.
// Each case runs in a child that an alarm ends if it blocks.
TEST_F(DlaLoad, OnlyARegularArchiveIsRead) {
  ASSERT_EQ(mkfifo((dir_ + "/fifo.dla").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((dir_ + "/dir.dla").c_str(), 0700), 0);
  ASSERT_EQ(symlink("/dev/zero", (dir_ + "/zero.dla").c_str()), 0);
  ASSERT_EQ(symlink(dla_.c_str(), (dir_ + "/link.dla").c_str()), 0);
  { std::ofstream(dir_ + "/empty.dla"); }
  { std::ofstream(dir_ + "/text.dla") << "plain text, no archive\n"; }
  const struct {
    const char* file;
    const char* said;  // NULL: both objects load
  } cases[] = {
      {"fifo.dla", "(a FIFO, not a regular file)"},
      {"dir.dla", "(a directory, not a regular file)"},
      {"zero.dla", "(a character device, not a regular file)"},
      {"empty.dla", "(not an archive: the file is empty)"},
      {"text.dla",
       "(not an archive: it does not begin with \"!<arch>\\n\" or \"!<arch64>\\n\")"},
      {"link.dla", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string file = dir_ + "/" + c.file;
    vektest::ChildResult r = vektest::run_in_child([&] {
      alarm(10);
      gen_free(dnm_->dlaFileName);
      dnm_->dlaFileName = gen_strdup(file.c_str());
      sttest::Messages msgs;
      const bool loaded = ST_LoadDloFile(nullptr, dnm_, 0, 0, 1) != nullptr &&
                          ST_LoadDloFile(nullptr, dnm_, 1, 0, 1) != nullptr;
      std::printf("%s\n%s", loaded ? "loaded" : "refused", msgs.text().c_str());
      std::fflush(stdout);
    });
    ASSERT_EQ(r.term_signal, 0) << "blocked";
    if (c.said == nullptr) {
      EXPECT_EQ(r.out, "loaded\n");
      continue;
    }
    EXPECT_EQ(r.out, "refused\n<libst>: .dlo load failed, could not open \"" + file + "\" " +
                         c.said + "\n");
  }

  // Said again once the file has served as an archive in between.
  gen_free(dnm_->dlaFileName);
  dnm_->dlaFileName = gen_strdup((dir_ + "/empty.dla").c_str());
  sttest::Messages msgs;
  EXPECT_EQ(ST_LoadDloFile(nullptr, dnm_, 0, 0, 1), nullptr);
  std::filesystem::copy_file(dla_, dir_ + "/empty.dla",
                             std::filesystem::copy_options::overwrite_existing);
  EXPECT_NE(ST_LoadDloFile(nullptr, dnm_, 1, 0, 1), nullptr);
  { std::ofstream(dir_ + "/empty.dla", std::ios::trunc); }
  rec(0)->status = 0;
  EXPECT_EQ(ST_LoadDloFile(nullptr, dnm_, 0, 0, 1), nullptr);
  EXPECT_EQ(msgs.size(), 2u) << msgs.text();
  // The open operation itself names a file that is not regular.
  gen_free(dnm_->dlaFileName);
  dnm_->dlaFileName = gen_strdup((dir_ + "/dir.dla").c_str());
  msgs.clear();
  EXPECT_EQ(ST_OpenDlaFile(symTab_, dnm_), nullptr);
  EXPECT_EQ(msgs.text(), "<libst>: could not open \"" + dir_ +
                             "/dir.dla\" (a directory, not a regular file)\n");
}

TEST_F(DlaLoad, TemporarySlotsAndLoadTypes) {
  sttest::Messages msgs;
  STDbg* a = ST_LoadDloFile(nullptr, dnm_, 0, 0, 2);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(symTab_->tempDloFiles[2], rec(0));
  // The next type-2 load unloads the previous one and takes the slot.
  ASSERT_NE(ST_LoadDloFile(nullptr, dnm_, 1, 0, 2), nullptr);
  EXPECT_EQ(rec(0)->dbg, nullptr);
  EXPECT_EQ(rec(0)->loadType, 0);
  EXPECT_EQ(symTab_->tempDloFiles[2], rec(1));
  // Load type 1 takes no slot; an unknown one is reported and loads as 1.
  ASSERT_NE(ST_LoadDloFile(nullptr, dnm_, 0, 0, 7), nullptr);
  EXPECT_TRUE(msgs.contains("[ST_LoadDloFileFromDloFileInfo] bad loadType(7)")) << msgs.text();
  EXPECT_EQ(rec(0)->loadType, 1);
  EXPECT_EQ(symTab_->tempDloFiles[1], nullptr);

  EXPECT_EQ(ST_UnloadTempDloFilesFromLoadType(symTab_, 1), -1);
  EXPECT_TRUE(msgs.contains("[ST_UnloadTempDloFilesFromLoadType] bad loadType(1)"));
  EXPECT_EQ(ST_UnloadTempDloFilesFromLoadType(symTab_, 2), 0);
  EXPECT_EQ(rec(1)->dbg, nullptr);
  EXPECT_EQ(symTab_->tempDloFiles[2], nullptr);
  EXPECT_NE(rec(0)->dbg, nullptr);  // the type-1 load stays

  ASSERT_NE(ST_LoadDloFile(nullptr, dnm_, 1, 0, 4), nullptr);
  EXPECT_EQ(ST_UnloadTempDloFilesFromDnm(symTab_, dnm_), 0);
  EXPECT_EQ(rec(1)->dbg, nullptr);
  EXPECT_EQ(symTab_->tempDloFiles[4], nullptr);
  EXPECT_EQ(ST_UnloadTempDloFilesFromLoadType(nullptr, 2), -1);
  EXPECT_EQ(ST_UnloadDloFile(symTab_, nullptr), -1);

  // An unloaded record of the special map is left out of searches.
  dnm_->dnmIndex = 0;
  ST_UnloadDloFile(symTab_, rec(0));
  EXPECT_TRUE(rec(0)->status & ST_DLO_SEARCH_EXCLUDED);
}

// A symtab freed with an attached map unloads the map's temporary objects
// on its way out, as a detach does; a normal load goes with the map.
TEST_F(DlaLoad, FreeingTheSymTabUnloadsTemporaryObjects) {
  dnm_->symTab = nullptr;
  dnm_->dnmIndex = -1;
  ASSERT_EQ(ST_AttachDnm(symTab_, dnm_, 0, 0), 0);
  STDnm* d = dnm_;
  dnm_ = nullptr;  // the symtab owns it now
  ASSERT_NE(ST_LoadDloFile(nullptr, d, 0, 0, 2), nullptr);
  ASSERT_NE(ST_LoadDloFile(nullptr, d, 1, 0, 1), nullptr);
  ASSERT_EQ(symTab_->tempDloFiles[2], rec(d, 0));
  ST_SetDebugFlagFNumber(STFLAG_reportDloLoads, 1);
  sttest::Messages msgs;
  ST_FreeSymTab(symTab_);
  symTab_ = nullptr;
  EXPECT_TRUE(msgs.contains("unloading \"" + dla_ + "(a.dlo)\"")) << msgs.text();
  EXPECT_FALSE(msgs.contains("(b.dlo)")) << msgs.text();
}

// A configuration whose table mask is a proper, non-empty part of all tables.
int partialConfiguration() {
  const uint32_t all = STDbg_TableMaskFromLoadConfiguration(0);
  for (int c = 1; c < 20; ++c) {
    const uint32_t m = STDbg_TableMaskFromLoadConfiguration(c);
    if (m != 0 && m != all && (m & ~all) == 0) return c;
  }
  return -1;
}

TEST_F(DlaLoad, OverrideAndReload) {
  sttest::Messages msgs;
  const int part = partialConfiguration();
  ASSERT_GE(part, 0);
  ASSERT_EQ(STDbg_TableMaskFromLoadConfiguration(0), 0x1fffffu);

  ST_SetLoadConfigurationOverride(0);
  STDbg* a = ST_LoadDloFile(nullptr, dnm_, 0, part, 1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->loadConfiguration, 0);
  STDbg* b = ST_LoadDloFile(nullptr, dnm_, 1, part, 3);  // other load types keep theirs
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->loadConfiguration, part);
  ST_SetLoadConfigurationOverride(ST_NO_LOAD_CONFIGURATION_OVERRIDE);

  // A reload with more tables reads into the same record.
  EXPECT_EQ(ST_ReloadDloFileFromDloFileInfo(rec(1), 0), 0) << msgs.text();
  EXPECT_EQ(rec(1)->dbg, b);
  EXPECT_EQ(b->loadConfiguration, 0);
  EXPECT_EQ(b->tableMask, 0x1fffffu);
  // One that would drop tables is refused and changes nothing.
  msgs.clear();
  EXPECT_EQ(ST_ReloadDloFileFromDloFileInfo(rec(1), part), 1);
  EXPECT_TRUE(msgs.contains("[ST_ReloadDloFileFromDloFileInfo]: Reloading dloFile without some "
                            "of the already loaded tables."))
      << msgs.text();
  EXPECT_EQ(rec(1)->dbg, b);
  EXPECT_EQ(b->loadConfiguration, 0);
  EXPECT_EQ(ST_ReloadDloFileFromDloFileInfo(rec(1), 0), 0);  // equal masks
  EXPECT_EQ(ST_ReloadDloFileFromDloFileInfo(nullptr, 0), 1);
  // The same through the object.
  EXPECT_EQ(b->dloFile, rec(1));
  EXPECT_EQ(STDbg_ReloadForLoadConfiguration(b, 0), 0);
  EXPECT_EQ(STDbg_ReloadForLoadConfiguration(b, part), 1);
  EXPECT_EQ(STDbg_ReloadForLoadConfiguration(nullptr, 0), 1);

  // A full load over a partial one unloads it, with a warning unless the
  // partial one was of load type 4.
  ST_UnloadDloFile(symTab_, rec(0));
  ASSERT_NE(ST_LoadDloFile(nullptr, dnm_, 0, part, 1), nullptr);
  msgs.clear();
  STDbg* full = ST_LoadDloFile(nullptr, dnm_, 0, 0, 1);
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(full->tableMask, 0x1fffffu);
  EXPECT_TRUE(msgs.contains("attempting full load of a partially loaded dbo")) << msgs.text();
  ST_UnloadDloFile(symTab_, rec(0));
  ASSERT_NE(ST_LoadDloFile(nullptr, dnm_, 0, part, 4), nullptr);
  msgs.clear();
  ASSERT_NE(ST_LoadDloFile(nullptr, dnm_, 0, 0, 1), nullptr);
  EXPECT_EQ(msgs.size(), 0u) << msgs.text();
}

// A reload that fails (here the member's magic changed on disk) leaves the
// object with its record, emptied, and the record failed: whoever holds the
// object is left with an empty one, not a freed one, until the record is
// unloaded.
TEST_F(DlaLoad, FailedReloadKeepsTheObjectForItsHolders) {
  sttest::Messages msgs;
  const int part = partialConfiguration();
  ASSERT_GE(part, 0);
  STDbg* b = ST_LoadDloFile(nullptr, dnm_, 1, part, 3);
  ASSERT_NE(b, nullptr);
  std::string bytes = sttest::read_all(dla_);
  const size_t at = bytes.find(kMagic, bytes.find(kMagic) + 1);
  ASSERT_NE(at, std::string::npos);
  bytes[at + 6] = 'z';
  std::ofstream(dla_, std::ios::binary | std::ios::trunc) << bytes;

  EXPECT_EQ(ST_ReloadDloFileFromDloFileInfo(rec(1), 0), 1);
  EXPECT_TRUE(msgs.contains(".dlo load failed for")) << msgs.text();
  ASSERT_EQ(rec(1)->dbg, b);
  EXPECT_EQ(b->tables[STDBG_STRINGS].count, 0);
  EXPECT_EQ(b->tables[STDBG_STRINGS].array, nullptr);
  EXPECT_NE(rec(1)->status & ST_DLO_LOAD_FAILED, 0);
  // A failed record answers no object, and is not read again.
  EXPECT_EQ(ST_LoadDloFile(nullptr, dnm_, 1, 0, 1), nullptr);
  EXPECT_EQ(ST_ReloadDloFileFromDloFileInfo(rec(1), 0), 1);
  EXPECT_EQ(rec(1)->dbg, b);
  ST_UnloadDloFile(symTab_, rec(1));
  EXPECT_EQ(rec(1)->dbg, nullptr);
  EXPECT_EQ(symTab_->tempDloFiles[3], nullptr);
}

TEST_F(DlaLoad, RebuiltWarningsStopAfterFour) {
  sttest::Messages msgs;
  gen_stat_t st{};
  ASSERT_EQ(gen_stat(dla_.c_str(), &st), 0);
  dnm_->dlaMtime = int32_t(st.mtime + 1);
  const std::string rebuilt = "\"" + dla_ + "\" appears to have been rebuilt";
  const std::string stop = "\"" + dla_ + "\" warnings will no longer be given";
  auto count = [&](const std::string& s) {
    int n = 0;
    for (const auto& m : msgs.all())
      n += m.text.size() >= s.size() && m.text.compare(m.text.size() - s.size(), s.size(), s) == 0;
    return n;
  };
  for (int i = 0; i < 6; ++i) {
    FILE* f = ST_OpenDlaFile(symTab_, dnm_);
    ASSERT_NE(f, nullptr);
    ST_CloseDlaFile(symTab_, dnm_, f);
    EXPECT_EQ(count(rebuilt), std::min(i + 1, 4)) << i;
    EXPECT_EQ(count(stop), i >= 3 ? 1 : 0) << i;
  }
  EXPECT_NE(msgs.all()[4].text.find(stop), std::string::npos);
  // A matching time resets the count.
  dnm_->dlaMtime = int32_t(st.mtime);
  ST_CloseDlaFile(symTab_, dnm_, ST_OpenDlaFile(symTab_, dnm_));
  dnm_->dlaMtime = int32_t(st.mtime + 1);
  msgs.clear();
  ST_CloseDlaFile(symTab_, dnm_, ST_OpenDlaFile(symTab_, dnm_));
  EXPECT_EQ(count(rebuilt), 1);
}

TEST_F(DlaLoad, OpenFileIsCachedWhileReferenced) {
  sttest::Messages msgs;
  st_dla_open_hook = &countingOpen;
  g_opens = 0;
  EXPECT_EQ(ST_RefDlaFilePointer(symTab_), 0);
  ASSERT_NE(ST_LoadDloFile(nullptr, dnm_, 0, 0, 1), nullptr);
  ASSERT_NE(ST_LoadDloFile(nullptr, dnm_, 1, 0, 1), nullptr);
  EXPECT_EQ(g_opens, 1);
  EXPECT_TRUE(ST_HasCachedDlaFilePointer(symTab_));
  EXPECT_EQ(symTab_->dlaFileDnmIndex, 1);
  // Giving back a stream that is not the cached one is reported and kept.
  FILE* other = std::fopen(dla_.c_str(), "rb");
  ST_CloseDlaFile(symTab_, dnm_, other);
  EXPECT_TRUE(msgs.contains("Inconsistent file pointer for dla file: " + dla_)) << msgs.text();
  std::fclose(other);
  EXPECT_EQ(ST_UnrefDlaFilePointer(symTab_), 0);
  EXPECT_FALSE(ST_HasCachedDlaFilePointer(symTab_));
  EXPECT_EQ(symTab_->dlaFileDnmIndex, -1);

  // Without caching every load opens the file.
  ST_SetDebugFlagFNumber(STFLAG_noDlaFpCaching, 1);
  ST_UnloadDloFile(symTab_, rec(0));
  ST_UnloadDloFile(symTab_, rec(1));
  g_opens = 0;
  EXPECT_EQ(ST_RefDlaFilePointer(symTab_), 0);
  EXPECT_EQ(symTab_->dlaFilePointerRefCount, 0);
  ASSERT_NE(ST_LoadDloFile(nullptr, dnm_, 0, 0, 1), nullptr);
  ASSERT_NE(ST_LoadDloFile(nullptr, dnm_, 1, 0, 1), nullptr);
  EXPECT_EQ(g_opens, 2);
  EXPECT_FALSE(ST_HasCachedDlaFilePointer(symTab_));
  EXPECT_EQ(ST_UnrefDlaFilePointer(symTab_), 0);
  EXPECT_EQ(ST_RefDlaFilePointer(nullptr), -1);
  EXPECT_EQ(ST_UnrefDlaFilePointer(nullptr), -1);
}

}  // namespace

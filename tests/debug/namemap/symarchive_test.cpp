// Symbol archives: extraction through the client's command runner with a
// test archiver script and with binutils ar, the member kinds of a usable
// archive, removal of what was extracted, and hostile archives (member
// names that leave the directory, names and paths that try to change the
// command, a failing archiver).

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "child.h"
#include "gen_fileio.h"
#include "gen_mem.h"
#include "gen_str.h"
#include "base/st_client.h"
#include "symtab/st_dlaload.h"
#include "namemap/st_dnm.h"
#include "symtab/st_dnmload.h"
#include "namemap/st_symarchive.h"
#include "symtab/st_symtab.h"
#include "base/st_test_util.h"

namespace {

using sttest::FreshFlags;
using sttest::Messages;

// The host's command runner: sh -c with standard output into outFile.
int run_command(void*, const char* command, const char* outFile) {
  vektest::ChildResult r = vektest::run_program("/bin/sh", {"sh", "-c", command});
  if (outFile != nullptr) std::ofstream(outFile, std::ios::binary | std::ios::trunc) << r.out;
  return r.exit_code;
}

bool exists(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

std::string slurp(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Entries of a directory other than "." and "..".
int entries(const std::string& dir) {
  vektest::ChildResult r = vektest::run_program("/bin/sh", {"sh", "-c", "ls -A \"$0\" | wc -l", dir});
  return std::atoi(r.out.c_str());
}

class SymArchive : public FreshFlags {
 protected:
  void SetUp() override {
    FreshFlags::SetUp();
    char tmpl[] = "/tmp/symarchive-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    cwd_ = cwd;
    // Extractions go into <dir_>/work/libst_temps, so that every file made
    // or left behind can be seen.
    work_ = dir_ + "/work";
    ASSERT_EQ(mkdir(work_.c_str(), 0777), 0);
    ASSERT_EQ(chdir(work_.c_str()), 0);
    ST_SetDebugFlagFNumber(STFLAG_libstTempDir, 1);
    STClient_InitDefault(&client_);
    client_.system = &run_command;
    s_ = ST_CreateSymTab(&client_, nullptr, nullptr, nullptr);
    // The test archiver: an "archive" is a text file listing its member
    // names; extracting writes "member NAME" into the path given.  A member
    // named fail.txt fails to extract.
    archiver_ = dir_ + "/archiver";
    std::ofstream(archiver_) << "#!/bin/sh\n"
                                "case \"$1\" in\n"
                                "t) cat \"$2\" ;;\n"
                                "x) b=$(basename \"$3\"); [ \"$b\" = fail.txt ] && exit 1;\n"
                                "   printf 'member %s\\n' \"$b\" > \"$3\" ;;\n"
                                "*) exit 2 ;;\n"
                                "esac\n";
    chmod(archiver_.c_str(), 0755);
  }
  void TearDown() override {
    if (s_ != nullptr) ST_FreeSymTab(s_);
    if (!cwd_.empty()) chdir(cwd_.c_str());
    gen_remove_tree(dir_.c_str(), 1);
    FreshFlags::TearDown();
  }
  std::string archive(const std::string& name, const std::vector<std::string>& members) {
    const std::string p = dir_ + "/" + name;
    std::ofstream out(p);
    for (const std::string& m : members) out << m << "\n";
    return p;
  }
  std::string temps() const { return work_ + "/libst_temps"; }

  STClient client_{};
  STSymTab* s_ = nullptr;
  std::string dir_, cwd_, work_, archiver_;
};

TEST_F(SymArchive, UsableArchiveGivesThePositionsAndItsFilesAreRemovedAfterwards) {
  const std::string a = archive("prog.sar", {"a.dnm", "a.dla", "a", "a.txt"});
  ST_SetDebugFlagFNumber(STFLAG_reportArchiveExtractions, 1);
  Messages m;
  char** members = nullptr;
  int iExec = 9, iDnm = 9, iQfl = 9;
  ASSERT_EQ(ST_ExtractDnmFromSymbolArchive(s_, archiver_.c_str(), a.c_str(), &members, &iExec,
                                           &iDnm, &iQfl),
            0)
      << m.text();
  EXPECT_EQ(iExec, 2);
  EXPECT_EQ(iDnm, 0);
  EXPECT_EQ(iQfl, -1);
  ASSERT_NE(members, nullptr);
  std::vector<std::string> paths;
  for (char** p = members; *p != nullptr; ++p) paths.push_back(*p);
  ASSERT_EQ(paths.size(), 4u);
  const std::string extractDir = paths[0].substr(0, paths[0].rfind('/'));
  EXPECT_EQ(extractDir.rfind(temps() + "/", 0), 0u) << extractDir;
  for (size_t i = 0; i < paths.size(); ++i) {
    const std::string base = paths[i].substr(paths[i].rfind('/') + 1);
    EXPECT_EQ(paths[i], extractDir + "/" + base);
    EXPECT_EQ(slurp(paths[i]), "member " + base + "\n");
  }
  EXPECT_TRUE(m.contains("Extracted \"" + a + "\" to \"" + extractDir + "\"")) << m.text();

  ASSERT_EQ(ST_RemoveExtractedFiles(s_, &members), 0);
  EXPECT_EQ(members, nullptr);
  EXPECT_TRUE(m.contains("Removing \"" + extractDir + "\""));
  EXPECT_FALSE(exists(extractDir));
  EXPECT_EQ(entries(temps()), 0);
  EXPECT_EQ(ST_RemoveExtractedFiles(s_, &members), 0);  // nothing left to do
}

TEST_F(SymArchive, WrongMemberKindsAreRefusedAndNothingStays) {
  const std::vector<std::vector<std::string>> listings = {
      {"a.dnm", "b.DNM", "a.dla", "a"},  // two name maps (case ignored)
      {"a.dnm", "a", "a.txt"},           // no .dla
      {"a.dnm", "a.dla", "a.txt"},       // no executable
      {"a.dnm", "a.dla", "a", "b"},      // two executables
      {"a.dnm", "a.dla", "a", "x.qfl", "y.qfl"},
  };
  for (const auto& listing : listings) {
    SCOPED_TRACE(listing.size());
    const std::string a = archive("bad.sar", listing);
    Messages m;
    char** members = reinterpret_cast<char**>(1);
    int iExec = 9, iDnm = 9, iQfl = 9;
    EXPECT_EQ(ST_ExtractDnmFromSymbolArchive(s_, archiver_.c_str(), a.c_str(), &members, &iExec,
                                             &iDnm, &iQfl),
              1);
    EXPECT_EQ(members, nullptr);
    EXPECT_EQ(iExec, -1);
    EXPECT_EQ(iDnm, -1);
    EXPECT_EQ(iQfl, -1);
    EXPECT_TRUE(m.contains("Expected \"" + a +
                           "\" to contain a .dnm, .dla, an exec, an optional .qfl, and optional "
                           ".txt files"))
        << m.text();
    EXPECT_EQ(entries(temps()), 0);
  }
  // With a .qfl and any number of .txt files.
  const std::string a = archive("ok.sar", {"n.txt", "p", "p.qfl", "p.dla", "m.txt", "p.dnm"});
  char** members = nullptr;
  int iExec, iDnm, iQfl;
  ASSERT_EQ(ST_ExtractDnmFromSymbolArchive(s_, archiver_.c_str(), a.c_str(), &members, &iExec,
                                           &iDnm, &iQfl),
            0);
  EXPECT_EQ(iExec, 1);
  EXPECT_EQ(iQfl, 2);
  EXPECT_EQ(iDnm, 5);
  ST_RemoveExtractedFiles(s_, &members);
}

TEST_F(SymArchive, MemberNamesThatLeaveTheDirectoryAreRefusedBeforeAnyExtraction) {
  for (const char* evil : {"../evil", "/tmp/symarchive-abs-evil", "sub/x", "..", ".", "a\\b"}) {
    SCOPED_TRACE(evil);
    const std::string a = archive("evil.sar", {"a.dnm", "a.dla", "a", evil});
    Messages m;
    int count = 0;
    char** members = reinterpret_cast<char**>(1);
    EXPECT_EQ(ST_ExtractSymbolArchive(s_, archiver_.c_str(), a.c_str(), &count, &members), 1);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(members, nullptr);
    EXPECT_TRUE(m.contains("not a plain file name")) << m.text();
    EXPECT_EQ(entries(temps()), 0);
  }
  EXPECT_FALSE(exists(temps() + "/evil"));
  EXPECT_FALSE(exists("/tmp/symarchive-abs-evil"));
  // Only work/ and what this test wrote stand in the test directory.
  EXPECT_FALSE(exists(dir_ + "/evil"));
  EXPECT_FALSE(exists(work_ + "/evil"));
}

TEST_F(SymArchive, NamesAndPathsCannotChangeTheCommand) {
  const std::string weird = "$(touch pwned1);touch pwned2;'q'`touch pwned3`";
  const std::string a = archive("it's $(touch pwned4).sar", {"a.dnm", weird, "a.dla"});
  int count = 0;
  char** members = nullptr;
  ASSERT_EQ(ST_ExtractSymbolArchive(s_, archiver_.c_str(), a.c_str(), &count, &members), 0);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(slurp(members[1]), "member " + weird + "\n");
  for (const char* p : {"pwned1", "pwned2", "pwned3", "pwned4"}) {
    EXPECT_FALSE(exists(work_ + "/" + p)) << p;
    EXPECT_FALSE(exists(dir_ + "/" + p)) << p;
  }
  ST_RemoveExtractedFiles(s_, &members);
  EXPECT_EQ(entries(temps()), 0);
}

TEST_F(SymArchive, FailuresOfTheArchiverLeaveNothingBehind) {
  Messages m;
  int count = 0;
  char** members = nullptr;
  const std::string a = archive("f.sar", {"a.dnm", "a.dla", "fail.txt", "a"});
  EXPECT_EQ(ST_ExtractSymbolArchive(s_, archiver_.c_str(), a.c_str(), &count, &members), 1);
  EXPECT_EQ(count, -1);
  EXPECT_EQ(members, nullptr);
  EXPECT_EQ(entries(temps()), 0);  // a.dnm and a.dla went too

  m.clear();
  const std::string missing = dir_ + "/no-archiver";
  EXPECT_EQ(ST_ExtractSymbolArchive(s_, missing.c_str(), a.c_str(), &count, &members), 1);
  EXPECT_TRUE(m.contains("Cannot exec \"" + missing + "\"")) << m.text();
  EXPECT_EQ(count, -1);

  // A listing that fails (no such archive: cat exits 1).
  m.clear();
  EXPECT_EQ(ST_ExtractSymbolArchive(s_, archiver_.c_str(), (dir_ + "/none.sar").c_str(), &count,
                                    &members),
            1);
  EXPECT_TRUE(m.contains("[STClient_system]")) << m.text();
  EXPECT_EQ(entries(temps()), 0);

  // Without a client the command runner reports that no client is set.
  STSymTab* bare = ST_CreateSymTab(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(ST_ExtractSymbolArchive(bare, archiver_.c_str(), a.c_str(), &count, &members), 1);
  ST_FreeSymTab(bare);
  EXPECT_EQ(entries(temps()), 0);
}

TEST_F(SymArchive, BinutilsArArchiveIsExtractedThroughAWrapper) {
  // GNU ar extracts into its current directory by member name, so the
  // host's archiver is a wrapper that runs it in the member's directory.
  const std::string src = dir_ + "/src";
  ASSERT_EQ(mkdir(src.c_str(), 0777), 0);
  std::vector<std::string> names = {"prog.dnm", "prog.dla", "prog", "notes.txt"};
  std::vector<std::string> args = {"ar", "rcS", dir_ + "/prog.a"};
  for (const std::string& n : names) {
    std::ofstream(src + "/" + n, std::ios::binary) << "contents of " << n << '\0' << "\n";
    args.push_back(src + "/" + n);
  }
  ASSERT_EQ(vektest::run_program("ar", args).exit_code, 0);
  const std::string wrapper = dir_ + "/arwrap";
  std::ofstream(wrapper) << "#!/bin/sh\n"
                            "case \"$1\" in\n"
                            "t) exec ar t \"$2\" ;;\n"
                            "x) cd \"$(dirname \"$3\")\" && exec ar x \"$2\" \"$(basename \"$3\")\" ;;\n"
                            "esac\n"
                            "exit 2\n";
  chmod(wrapper.c_str(), 0755);
  char** members = nullptr;
  int iExec, iDnm, iQfl;
  Messages m;
  ASSERT_EQ(ST_ExtractDnmFromSymbolArchive(s_, wrapper.c_str(), (dir_ + "/prog.a").c_str(),
                                           &members, &iExec, &iDnm, &iQfl),
            0)
      << m.text();
  EXPECT_EQ(iExec, 2);
  EXPECT_EQ(iDnm, 0);
  EXPECT_EQ(iQfl, -1);
  for (size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(slurp(members[i]), slurp(src + "/" + names[i])) << names[i];

  // The name map takes the list over; freeing it removes the files.
  STDnm* d = STDnm_Create(43, members[iDnm]);
  const std::string extractDir = std::string(members[0]).substr(0, std::string(members[0]).rfind('/'));
  ASSERT_EQ(STDnm_SetArchiveInfo(s_, d, "prog.a", members, iExec, iDnm, iQfl), 0);
  EXPECT_EQ(std::string(d->displayName), "prog.a(" + std::string(d->fileName) + ")");
  EXPECT_STREQ(d->archiveName, "prog.a");
  EXPECT_EQ(d->iArchiveExec, 2);
  EXPECT_EQ(d->iArchiveQfl, -1);
  STDnm_Free(d);
  EXPECT_FALSE(exists(extractDir));
  EXPECT_EQ(STDnm_SetArchiveInfo(s_, nullptr, "x", nullptr, 0, 0, 0), -1);
}

// A host that cleans up its temporaries loses the extracted members of
// every map, attached or detached, and the cached .dla stream once it holds
// no reference to it.
TEST_F(SymArchive, CleanupRemovesTheMembersOfAttachedAndDetachedMaps) {
  auto from_archive = [&](const std::string& name, std::string* dir) -> STDnm* {
    const std::string a = archive(name + ".sar", {name + ".dnm", name + ".dla", name});
    char** members = nullptr;
    int iExec = -1, iDnm = -1, iQfl = -1;
    EXPECT_EQ(ST_ExtractDnmFromSymbolArchive(s_, archiver_.c_str(), a.c_str(), &members, &iExec,
                                             &iDnm, &iQfl),
              0);
    if (members == nullptr) return nullptr;
    *dir = std::string(members[0]).substr(0, std::string(members[0]).rfind('/'));
    STDnm* d = STDnm_Create(43, members[iDnm]);
    EXPECT_EQ(STDnm_SetArchiveInfo(s_, d, a.c_str(), members, iExec, iDnm, iQfl), 0);
    EXPECT_EQ(ST_AttachDnm(s_, d, 0, 0), 0);
    return d;
  };
  std::string dirOne, dirTwo;
  STDnm* one = from_archive("one", &dirOne);
  STDnm* two = from_archive("two", &dirTwo);
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  ASSERT_EQ(ST_DetachDnm(s_, two, 0), 0);
  ASSERT_TRUE(exists(dirOne));
  ASSERT_TRUE(exists(dirTwo));
  const std::string display = one->displayName;
  // A cached stream with one reference left.
  s_->dlaFilePointer = std::fopen(archiver_.c_str(), "rb");
  ASSERT_NE(s_->dlaFilePointer, nullptr);
  s_->dlaFilePointerRefCount = 1;
  s_->dlaFileDnmIndex = one->dnmIndex;

  EXPECT_EQ(ST_CleanupSymTabTemps(s_), 0);
  EXPECT_FALSE(exists(dirOne));
  EXPECT_FALSE(exists(dirTwo));
  EXPECT_EQ(entries(temps()), 0);
  for (STDnm* d : {one, two}) {
    EXPECT_EQ(d->archiveMembers, nullptr);
    EXPECT_EQ(d->iArchiveExec, -1);
    EXPECT_EQ(d->iArchiveDnm, -1);
    EXPECT_EQ(d->iArchiveQfl, -1);
  }
  EXPECT_EQ(one->displayName, display);
  EXPECT_FALSE(ST_HasCachedDlaFilePointer(s_));
  EXPECT_EQ(s_->dlaFilePointerRefCount, 0);
  EXPECT_EQ(s_->dlaFileDnmIndex, -1);
  EXPECT_EQ(ST_CleanupSymTabTemps(s_), 0);  // nothing left to do
  EXPECT_EQ(s_->dlaFilePointerRefCount, 0);
}

// Removal takes the directory that extraction made and nothing outside it:
// a hand-made list, or a list whose paths were changed, cannot make it
// delete elsewhere.
TEST_F(SymArchive, RemovalTakesOnlyTheDirectoryExtractionMade) {
  const std::string own = dir_ + "/own";
  ASSERT_EQ(mkdir(own.c_str(), 0777), 0);
  std::ofstream(own + "/m") << "x";
  const std::string keep = dir_ + "/keep";
  std::ofstream(keep) << "x";
  auto** list = static_cast<char**>(gen_hook_calloc(3, sizeof(char*)));
  list[0] = gen_strdup((own + "/m").c_str());
  list[1] = gen_strdup(keep.c_str());
  EXPECT_EQ(ST_RemoveExtractedFiles(s_, &list), 0);
  EXPECT_EQ(list, nullptr);
  EXPECT_TRUE(exists(own + "/m"));
  EXPECT_TRUE(exists(keep));

  // An extracted list whose first path now names a file elsewhere: the
  // extraction directory still goes, the other file stays.
  const std::string a = archive("p.sar", {"p.dnm", "p.dla", "p"});
  int count = 0;
  char** members = nullptr;
  ASSERT_EQ(ST_ExtractSymbolArchive(s_, archiver_.c_str(), a.c_str(), &count, &members), 0);
  const std::string second = members[1];
  const std::string extractDir = second.substr(0, second.rfind('/'));
  gen_free(members[0]);
  members[0] = gen_strdup((own + "/m").c_str());
  // A link in the extraction directory is removed, not followed.
  ASSERT_EQ(symlink(own.c_str(), (extractDir + "/link").c_str()), 0);
  EXPECT_EQ(ST_RemoveExtractedFiles(s_, &members), 0);
  EXPECT_FALSE(exists(extractDir));
  EXPECT_TRUE(exists(own + "/m"));
  EXPECT_EQ(entries(temps()), 0);
}

}  // namespace

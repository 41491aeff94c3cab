// Procedures and source-file records of one debug object by name.

#include "dbgobj/st_objlookup.h"

#include <gtest/gtest.h>

#include "dbgobj/dbgrec_fixture.h"
#include "namemap/st_dnm.h"

namespace {

using sttest::DbgRecords;

using ObjLookupTest = sttest::FreshFlagsAndMessages;

// The three look-ups ask for different things: by name the whole string must match, by signature
// the part before a parenthesis is enough, and the mangled look-up ignores the plain name.
TEST_F(ObjLookupTest, ProceduresByNameSignatureAndMangledName) {
  DbgRecords r;
  const char* names[] = {"fg", "f::g", "F(char)", "f(int)", "f", "g"};
  for (int i = 0; i < 6; ++i) r.proc(i, names[i]).mangledName = r.str(std::string("_Z") + names[i]);
  STDbg* dbg = r.bind();

  struct Row {
    const char* name;
    int ignoreCase;
    // The signature look-up returns the first fitting record, not the closest. For "f" that is 3,
    // "f(int)", although record 4 is exactly "f"; without regard to case it is 2, "F(char)", which
    // comes earlier still.
    int byName, bySignature, byMangled;  // index of the hit, -1 none
  } rows[] = {
      {"f", 0, 4, 3, -1},  {"f", 1, 4, 2, -1},    {"F", 0, -1, 2, -1}, {"f(int)", 0, 3, 3, -1},
      {"fg", 0, 0, 0, -1}, {"_Zg", 0, -1, -1, 5}, {"_ZF(CHAR)", 1, -1, -1, 2},
      {"", 0, -1, -1, -1},
  };
  // Turns a hit into its place in the procedure table, so that it can be compared with the row.
  auto at = [&](STProc* p) { return p == nullptr ? -1 : int(p - r.procs.data()); };
  for (const Row& row : rows) {
    EXPECT_EQ(at(STDbg_ProcFromName(dbg, row.name, row.ignoreCase)), row.byName) << row.name;
    EXPECT_EQ(at(STDbg_ProcFromNameOrSignature(dbg, row.name, row.ignoreCase)), row.bySignature)
        << row.name;
    EXPECT_EQ(at(STDbg_ProcFromMangledName(dbg, row.name, row.ignoreCase)), row.byMangled) << row.name;
  }
  EXPECT_EQ(STDbg_ProcFromName(nullptr, "f", 0), nullptr);
  EXPECT_EQ(STDbg_ProcFromName(dbg, nullptr, 0), nullptr);
  EXPECT_TRUE(messages.all().empty()) << said();
}

// The three objects form a chain, and a search runs from the newest one back to the object it was
// given.
TEST_F(ObjLookupTest, TheNewestUpdateAnswersFirst) {
  DbgRecords base, update, newest;
  base.proc(0, "p");
  base.proc(1, "q");
  update.proc(0, "p");
  newest.proc(0, "r");
  base.file("a.c", "a.c", "/a.c");
  // b.c takes index 0, so that the a.c found in the update is not the first file of its object.
  update.file("b.c", "b.c", "/b.c");
  update.file("a.c", "a.c", "/a.c");
  STDbg* dbg = base.bind();
  sttest::LinkUpdate(dbg, update.bind());
  sttest::LinkUpdate(update.bind(), newest.bind());

  EXPECT_EQ(STDbg_ProcFromName(dbg, "p", 0), &update.procs[0]);
  EXPECT_EQ(STDbg_ProcFromName(dbg, "q", 0), &base.procs[1]);
  EXPECT_EQ(STDbg_ProcFromName(dbg, "r", 0), &newest.procs[0]);
  // A search begun at the update sees only it and newer objects, and q lives in the older base.
  EXPECT_EQ(STDbg_ProcFromName(&update.dbg, "q", 0), nullptr);
  // Starts at neither answer, so the 0 checked below must have been written by the call.
  int first = 7;
  EXPECT_EQ(STDbg_FileFromBaseNameEx(dbg, "a.c", &first), &update.files[1]);
  EXPECT_EQ(first, 0);

  // A chain that comes back to an object it has passed ends there.
  sttest::LinkUpdate(&newest.dbg, dbg);
  EXPECT_EQ(STDbg_ProcFromName(dbg, "q", 0), &base.procs[1]);
  EXPECT_EQ(STDbg_ProcFromName(dbg, "none", 0), nullptr);
  // Base is now its own update, which cuts off the other two, so p comes from base again.
  sttest::LinkUpdate(dbg, dbg);
  EXPECT_EQ(STDbg_ProcFromName(dbg, "p", 0), &base.procs[0]);
  for (STDbg* d : {&base.dbg, &update.dbg, &newest.dbg}) d->build = nullptr;
}

TEST_F(ObjLookupTest, SourceFilesByName) {
  DbgRecords r;
  r.file("x.c", "src/x.c", "");
  r.file("y.c", "lib/y.c", "/home/u/lib/y.c");
  r.file("x.c", "other/x.c", "/o/other/x.c");
  STDbg* dbg = r.bind();
  STDnm dnm{};
  dbg->dnm = &dnm;

  int first = -1;
  // Case does not matter for this base name, and of the two x.c records the earlier is returned.
  // The flag is 1 because that record is the first in the table.
  EXPECT_EQ(STDbg_FileFromBaseNameEx(dbg, "X.C", &first), &r.files[0]);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(STDbg_FileFromRelNameEx(dbg, "other/x.c", &first), &r.files[2]);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(STDbg_FileFromFullName(dbg, "/home/u/lib/y.c"), &r.files[1]);
  // An empty full name stands for the relative name only when the name map
  // says its files are known by relative names.
  EXPECT_EQ(STDbg_FileFromFullNameEx(dbg, "src/x.c", &first), nullptr);
  EXPECT_EQ(first, 0);
  dnm.dnmFlags = STDNM_FLAG_FILES_BY_REL_NAME;
  // The call that failed above now succeeds: record 0 has an empty full name, so its relative name
  // is compared instead.
  EXPECT_EQ(STDbg_FileFromFullNameEx(dbg, "src/x.c", &first), &r.files[0]);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(STDbg_FileFromFullNameEx(dbg, "", nullptr), nullptr);

  EXPECT_EQ(STDbg_FileFromPathSuffix(dbg, "lib/y.c"), &r.files[1]);
  // A suffix may begin inside a directory name: "other/x.c" ends in "r/x.c", while "src/x.c" ends
  // in "c/x.c".
  EXPECT_EQ(STDbg_FileFromPathSuffix(dbg, "r/x.c"), &r.files[2]);
  EXPECT_EQ(STDbg_FileFromPathSuffix(dbg, "/src/x.c"), nullptr);  // longer than the name
  // Without a separator nothing is searched, though "y.c" ends a name.
  EXPECT_EQ(STDbg_FileFromPathSuffix(dbg, "y.c"), nullptr);
  EXPECT_EQ(STDbg_FileFromPathSuffix(dbg, ""), nullptr);
  EXPECT_EQ(STDbg_FileFromRelName(nullptr, "src/x.c"), nullptr);
  EXPECT_TRUE(messages.all().empty()) << said();
  // dnm is destroyed before r, so the object must let go of it first.
  dbg->dnm = nullptr;
}

TEST_F(ObjLookupTest, RecordsOfANameMap) {
  DbgRecords r;
  r.sym(4, 0);
  r.proc(0);
  r.file("a.c", "a.c", "");
  STDbg* dbg = r.bind();
  STDnm dnm{}, other{};
  dbg->dnm = &dnm;
  // Membership is decided through the record's object: its dbg leads to a name map, which is
  // compared with the one given. A record without a dbg therefore belongs to no map.
  EXPECT_EQ(ST_IsSymOfDnm(&dnm, &r.syms[0]), 1);
  EXPECT_EQ(ST_IsProcOfDnm(&dnm, &r.procs[0]), 1);
  EXPECT_EQ(ST_IsFileOfDnm(&dnm, &r.files[0]), 1);
  EXPECT_EQ(ST_IsSymOfDnm(&other, &r.syms[0]), 0);
  r.syms[0].dbg = nullptr;
  EXPECT_EQ(ST_IsSymOfDnm(&dnm, &r.syms[0]), 0);
  EXPECT_EQ(ST_IsFileOfDnm(&dnm, nullptr), 0);
  dbg->dnm = nullptr;
}

}  // namespace

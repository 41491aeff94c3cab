// Name-map walks along the search-order rows, typed iterators across name
// maps, the debug-object iterators over objects loaded from a .dla made by
// binutils ar (configuration filters, .dla member order, temporary loads),
// and index handles.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "namemap/dnm_assembler.h"
#include "gen_mem.h"
#include "gen_str.h"
#include "lookup/st_context.h"
#include "dbgobj/st_dbg.h"
#include "dbgobj/st_dbgacc.h"
#include "dbgobj/st_dbgobj.h"
#include "dbgobj/st_dbgsym.h"
#include "symtab/st_dla_fixture.h"
#include "symtab/st_dlaload.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmrec.h"
#include "lookup/st_iter.h"
#include "base/st_message.h"
#include "builder/st_progdesc.h"
#include "base/st_string.h"
#include "symtab/st_symtab.h"
#include "base/st_test_util.h"

namespace {

using dnmasm::Description;
using sttest::Messages;

// Counts the loads and unloads the loader reports.
struct LoadLog {
  // Collects the messages that the counters search. They appear only while STFLAG_reportDloLoads
  // is set, which the Iter fixture does in SetUp.
  Messages msgs;
  int count(const char* what) const {
    int n = 0;
    // Each message adds at most one, however often the text occurs in it.
    for (const auto& m : msgs.all()) n += m.text.find(what) != std::string::npos;
    return n;
  }
  // The leading colon and space matter: "unloading" contains "loading", so a shorter pattern would
  // count unloads as loads too.
  int loads() const { return count(": loading \""); }
  int unloads() const { return count("unloading \""); }
};

// A symbol table of three slots whose name maps go in slots 1 and 2 (slot
// 0, where the special map stands and whose unloaded objects leave
// searches, is left free), their search-order rows laid down by hand as the
// attach would, and a .dla of three objects built from program
// descriptions.
class Iter : public sttest::FreshFlags {
 protected:
  static constexpr int kObjects = 3;

  void SetUp() override {
    sttest::FreshFlags::SetUp();
    STDbg_ResetFileErrorsForTesting();
    char tmpl[] = "/tmp/st_iter.XXXXXX";
    // mkdtemp writes the chosen name into the template, so it must be a writable array and is
    // copied to dir_ only afterwards.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    sttest::PdSizes sizes;
    sizes.procs = 4;
    sizes.types = 3;
    sizes.macros = 1;
    std::vector<std::pair<std::string, STDbg*>> objects;
    for (int i = 0; i < kObjects; ++i) {
      // Each object gets its own seed, so the three can differ in contents. The counts are
      // recorded below for comparison with the walks.
      STDbg* d = sttest::pd_build(sttest::pd_generate(uint32_t(100 + i), sizes), 40);
      ASSERT_NE(d, nullptr);
      // A magic of the form the loader compares the dlo file's against.
      gen_hook_free(d->magic);
      // Each object needs a distinct magic, and the dlo-file records made later must repeat it.
      // The old string is freed and the new one allocated with the gen functions, so the object
      // can release it like its own.
      d->magic = gen_strdup(("..bof.o" + std::to_string(i) + ".2Edlo..b..5f3e2a10..0000123" + std::to_string(i)).c_str());
      magics_.push_back(d->magic);
      procs_.push_back(d->tables[STDBG_PROCS].count);
      files_.push_back(d->tables[STDBG_FILES].count);
      objects.emplace_back("o" + std::to_string(i) + ".dlo", d);
    }
    offsets_ = sttest::write_dla(dir_, dir_ + "/t.dla", objects);
    // The objects are needed only until the .dla is written. Tests later get them by loading, so
    // counts and magics had to be saved before this point.
    for (auto& o : objects) STDbg_Free(o.second);
    ASSERT_EQ(offsets_.size(), size_t(kObjects));
    symTab_ = ST_CreateSymTab(nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(symTab_, nullptr);
    // The slots are cleared before the table is replaced by the three empty ones below.
    sttest::ClearNameMapSlots(symTab_);
    symTab_->numDnms = 3;
    symTab_->dnms = static_cast<STDnm**>(gen_hook_calloc(3, sizeof(STDnm*)));
    // Row i is the order used when the context stands in slot i, and -1 ends a row. Row 2
    // therefore visits slot 2 and then slot 1.
    setRows({{1, 2, -1, 0}, {1, 2, -1, 0}, {2, 1, -1, 0}});
    ST_SetDebugFlagFNumber(STFLAG_reportDloLoads, 1);
  }

  void TearDown() override {
    // The symbol table goes first, while the directory holding the .dla still exists.
    ST_FreeSymTab(symTab_);
    std::filesystem::remove_all(dir_);
    STDbg_ResetFileErrorsForTesting();
    sttest::FreshFlags::TearDown();
  }

  // Replaces the search-order rows, freeing the old ones, so pointers to an earlier row are dead
  // afterwards. One test uses exactly this in the middle of a walk.
  void setRows(const std::vector<std::vector<int32_t>>& rows) {
    for (int32_t i = 0; i < symTab_->numSearchOrders; ++i) gen_hook_free(symTab_->searchOrders[i]);
    gen_hook_free(symTab_->searchOrders);
    symTab_->numSearchOrders = int32_t(rows.size());
    symTab_->searchOrders = static_cast<int32_t**>(gen_hook_calloc(rows.size(), sizeof(int32_t*)));
    for (size_t i = 0; i < rows.size(); ++i) {
      symTab_->searchOrders[i] = static_cast<int32_t*>(gen_hook_calloc(rows[i].size(), sizeof(int32_t)));
      std::copy(rows[i].begin(), rows[i].end(), symTab_->searchOrders[i]);
    }
  }

  // A dlo-file record of member m of the .dla.
  dnmasm::DloFile dlo(int m, uint32_t flags = 0) {
    dnmasm::DloFile f;
    f.name = f.baseName = "o" + std::to_string(m) + ".dlo";
    f.path = dir_ + "/" + f.name;
    f.magic = magics_[size_t(m)];
    // The offset tells the loader where the member starts in the .dla, so m must name one of the
    // three objects written in SetUp.
    f.dlaOffset = offsets_[size_t(m)];
    f.flags = flags;
    return f;
  }

  // Assembles a name map and installs it in a slot. The symbol table takes it over, and a map
  // already there is freed together with its records, so pointers into the old map must not be
  // used again.
  STDnm* put(int slot, const Description& d) {
    STDnm* dnm = dnmasm::Assemble(d, dir_ + "/m" + std::to_string(slot) + ".dnm");
    EXPECT_NE(dnm, nullptr);
    if (STDnm* old = symTab_->dnms[slot]) {
      // The old map is detached before it is freed, so that freeing it does not work on the live
      // symbol table.
      old->symTab = nullptr;
      STDnm_Free(old);
    }
    // The map must name the .dla because its dlo-file records give only offsets into it.
    dnm->dlaFileName = gen_strdup((dir_ + "/t.dla").c_str());
    dnm->symTab = symTab_;
    dnm->dnmIndex = slot;
    symTab_->dnms[slot] = dnm;
    return dnm;
  }

  static STDloFile* rec(STDnm* dnm, int i) { return static_cast<STDloFile*>(*STDnm_TableArrayField(dnm, STDNM_DloFiles)) + i; }
  // Counts records whose object is in memory, judged by a non-null dbg pointer.
  static int loaded(STDnm* dnm) {
    int n = 0;
    for (int i = 0; i < *STDnm_TableCountField(dnm, STDNM_DloFiles); ++i) n += rec(dnm, i)->dbg != nullptr;
    return n;
  }

  std::string dir_;
  std::vector<std::string> magics_;
  std::vector<int32_t> procs_, files_;
  std::vector<uint64_t> offsets_;
  STSymTab* symTab_ = nullptr;
};

// Makes a label with one name in all three name fields. In these tests llc 2 stands for a
// procedure, 1 for data and 11 for an undefined label, as the filtered walks show.
dnmasm::Label label(const std::string& name, uint8_t llc) {
  dnmasm::Label l;
  l.useName = l.mangledName = l.linkName = name;
  l.llc = llc;
  l.address = 0x1000;
  return l;
}

// Kind 10 is what the typedef walk selects; the other kind used here, 5, is passed over.
dnmasm::Type type(const std::string& name, uint8_t stm) {
  dnmasm::Type t;
  t.useName = t.mangledName = name;
  t.stm = stm;
  return t;
}

// Runs one label walk to its end and collects the names. A name is an offset into the strings of
// its own name map, so it has to be looked up in the cursor's current map before the next step
// moves on.
template <class Next>
std::vector<std::string> names(STSymTab* s, Next next, int64_t (*nameOf)(const void*)) {
  STTableSearch c;
  ST_StartLinkLabelSearch(&c, s, nullptr, 0);
  std::vector<std::string> out;
  while (const void* r = next(&c)) out.push_back(STDnm_StringFromIss(c.dnmSearch.dnm, uint64_t(nameOf(r))));
  ST_EndLinkLabelSearch(&c);
  return out;
}

TEST_F(Iter, NameMapWalkFollowsTheRowOfTheContextSlot) {
  STDnm* a = put(1, Description{});
  STDnm* b = put(2, Description{});
  STContext ctx{};
  // Without a context, or with a context that has no index, the walk uses row 0. Only the context
  // for slot 2 reverses the order.
  struct Case {
    const STContext* context;
    uint32_t iDnm;
    std::vector<STDnm*> want;
  } cases[] = {{nullptr, 0, {a, b}}, {&ctx, ST_CONTEXT_NO_INDEX, {a, b}}, {&ctx, 2, {b, a}},
               {&ctx, 1, {a, b}}, {&ctx, 0, {a, b}}};
  for (const Case& c : cases) {
    // The shared context is changed for each case, including the one that passes no context and
    // must ignore it.
    ctx.iDnm = c.iDnm;
    STDnmSearch walk;
    ASSERT_EQ(ST_StartDnmSearch(&walk, symTab_, c.context, 77), 0);
    EXPECT_EQ(walk.argument, 77u);
    std::vector<STDnm*> got;
    std::vector<int32_t> slots;
    while (STDnm* d = ST_NextDnmInSearch(&walk)) {
      got.push_back(d);
      // The cursor's slot is read right after each step, since it becomes -1 once the walk has
      // ended.
      slots.push_back(walk.iDnm);
    }
    EXPECT_EQ(got, c.want) << c.iDnm;
    EXPECT_EQ(slots.front(), got.front()->dnmIndex);
    // The walk stays ended, and the end resets the cursor.
    EXPECT_EQ(ST_NextDnmInSearch(&walk), nullptr);
    EXPECT_EQ(walk.iDnm, -1);
    EXPECT_EQ(ST_EndDnmSearch(&walk), 0);
    EXPECT_EQ(walk.position, -1);
  }
  // Rows rebuilt in the middle of a walk (as an attach from a client
  // callback would): the walk reads the new row, never the freed one.
  {
    STDnmSearch walk;
    ST_StartDnmSearch(&walk, symTab_, nullptr, 0);
    EXPECT_EQ(ST_NextDnmInSearch(&walk), a);
    // The cursor keeps only its position, not a row pointer. After one step it stands at position
    // 1, which holds slot 1 in the new row, so map a comes a second time and b is not seen;
    // position 2 holds -1 and ends the walk.
    setRows({{2, 1, -1, 0}, {1, 2, -1, 0}, {2, 1, -1, 0}});
    EXPECT_EQ(ST_NextDnmInSearch(&walk), a);
    EXPECT_EQ(ST_NextDnmInSearch(&walk), nullptr);
    ST_EndDnmSearch(&walk);
    // The usual rows are restored for the checks that follow.
    setRows({{1, 2, -1, 0}, {1, 2, -1, 0}, {2, 1, -1, 0}});
  }

  // The walk holds one .dla reference between its start and end.
  const int refs = symTab_->dlaFilePointerRefCount;
  STDnmSearch walk;
  ST_StartDnmSearch(&walk, symTab_, nullptr, 0);
  EXPECT_EQ(symTab_->dlaFilePointerRefCount, refs + 1);
  ST_EndDnmSearch(&walk);
  EXPECT_EQ(symTab_->dlaFilePointerRefCount, refs);

  // A null symbol table gives a walk that ends at once, and the end call is still valid on it.
  ST_StartDnmSearch(&walk, nullptr, nullptr, 0);
  EXPECT_EQ(ST_NextDnmInSearch(&walk), nullptr);
  ST_EndDnmSearch(&walk);

  // A row naming a slot outside the table, and a context slot without a row.
  Messages msgs;
  setRows({{7, -1, 0, 0}, {1, 2, -1, 0}, {2, 1, -1, 0}});
  ST_StartDnmSearch(&walk, symTab_, nullptr, 0);
  EXPECT_EQ(ST_NextDnmInSearch(&walk), nullptr);
  // The bad slot ends the walk for good, so a second step does not go on to later entries.
  EXPECT_EQ(ST_NextDnmInSearch(&walk), nullptr);
  ST_EndDnmSearch(&walk);
  EXPECT_TRUE(msgs.contains("bad iDnm (7)")) << msgs.text();
  msgs.clear();
  // There are only three rows, so a context in slot 5 has none. It is reported as a bad index
  // instead of falling back to row 0.
  ctx.iDnm = 5;
  ST_StartDnmSearch(&walk, symTab_, &ctx, 0);
  EXPECT_EQ(ST_NextDnmInSearch(&walk), nullptr);
  ST_EndDnmSearch(&walk);
  EXPECT_TRUE(msgs.contains("bad iDnm (5)")) << msgs.text();
}

// Two maps of different sizes are walked by each typed iterator, and the totals show that it
// crosses from one map to the next. The second map has no sections, which covers stepping onto an
// empty table.
TEST_F(Iter, TypedIteratorsCrossNameMapsAndFilter) {
  Description da;
  da.sections = {dnmasm::MakeSection(".text", 0x1000, 0x1100, 1), dnmasm::MakeSection(".comment", 0, 0x100, 11)};
  da.labels = {label("p1", 2), label("d1", 1), label("u1", 11), label("x1", 3)};
  da.types = {type("S", 5), type("T", 10)};
  da.files = {{"a.c", "a.c", "/a.c"}};
  da.linkAgainsts = {{"libc.so", "libc.so", "/lib/libc.so", "m"}};
  da.dloFiles = {dlo(0), dlo(1)};
  Description db;  // no sections
  db.labels = {label("p2", 2), label("u2", 11), label("d2", 1)};
  db.types = {type("U", 10)};
  db.files = {{"b.c", "b.c", "/b.c"}, {"c.c", "c.c", "/c.c"}};
  db.dloFiles = {dlo(2)};
  put(1, da);
  put(2, db);

  STTableSearch c;
  // The parameters are generic because each next function returns its own record type; the lambda
  // needs only a null test. The extra step after the loop checks that an ended walk stays ended.
  auto count = [&](auto start, auto next, auto end) {
    start(&c, symTab_, nullptr, 0);
    int n = 0;
    while (next(&c) != nullptr) ++n;
    EXPECT_EQ(next(&c), nullptr);  // stays ended
    end(&c);
    return n;
  };
  EXPECT_EQ(count(ST_StartSectionSearch, ST_NextSectionInSearch, ST_EndSectionSearch), 2);
  // Only ".text" is counted; the ".comment" section, made with type 11, is passed over.
  EXPECT_EQ(count(ST_StartSectionSearch, ST_NextNonInfoSectionInSearch, ST_EndSectionSearch), 1);
  EXPECT_EQ(count(ST_StartDloFileSearch, ST_NextDloFileInSearch, ST_EndDloFileSearch), 3);
  EXPECT_EQ(count(ST_StartSourceFileSearch, ST_NextSourceFileInSearch, ST_EndSourceFileSearch), 3);
  EXPECT_EQ(count(ST_StartLinkedAgainstSearch, ST_NextLinkedAgainstInSearch, ST_EndLinkedAgainstSearch), 1);
  EXPECT_EQ(count(ST_StartTypeSearch, ST_NextTypeInSearch, ST_EndTypeSearch), 3);
  EXPECT_EQ(count(ST_StartTypeSearch, ST_NextTypedefInSearch, ST_EndTypeSearch), 2);
  EXPECT_EQ(loaded(symTab_->dnms[1]), 0);  // dlo files are handed out unloaded

  auto labelName = [](const void* r) { return static_cast<const STLinkLabel*>(r)->useName; };
  using V = std::vector<std::string>;
  // The labels come in table order within a map and in row order across maps. "x1" has llc 3, so
  // only the unfiltered walk returns it.
  struct Case {
    STLinkLabel* (*next)(STTableSearch*);
    V want;
  } cases[] = {
      {ST_NextLinkLabelInSearch, V{"p1", "d1", "u1", "x1", "p2", "u2", "d2"}},
      {ST_NextProcLinkLabelInSearch, V{"p1", "p2"}},
      {ST_NextDataLinkLabelInSearch, V{"d1", "d2"}},
      {ST_NextUndefinedLinkLabelInSearch, V{"u1", "u2"}},
      {ST_NextProcOrDataLinkLabelInSearch, V{"p1", "d1", "p2", "d2"}},
      {ST_NextProcOrUndefinedLinkLabelInSearch, V{"p1", "u1", "p2", "u2"}},
      {ST_NextProcDataOrUndefinedLinkLabelInSearch, V{"p1", "d1", "u1", "p2", "u2", "d2"}},
  };
  for (const Case& k : cases) EXPECT_EQ(names(symTab_, k.next, labelName), k.want);

  // Following row 2 the second map comes first.
  STContext ctx{};
  ctx.iDnm = 2;
  ST_StartSourceFileSearch(&c, symTab_, &ctx, 0);
  STSourceFile* first = ST_NextSourceFileInSearch(&c);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->dnm, symTab_->dnms[2]);
  // The cursor remembers the record it returned last, and the end call clears it.
  EXPECT_EQ(c.record, first);
  ST_EndSourceFileSearch(&c);
  EXPECT_EQ(c.record, nullptr);

  // Without a symbol table, or with empty maps, nothing comes.
  ST_StartSectionSearch(&c, nullptr, nullptr, 0);
  EXPECT_EQ(ST_NextSectionInSearch(&c), nullptr);
  ST_EndSectionSearch(&c);
  EXPECT_EQ(ST_NextSectionInSearch(nullptr), nullptr);
}

// Walks one map in three ways: with temporary loads, with lasting loads, and with records that
// cannot be used. The load log shows whether objects were brought in or dropped at the right
// moments.
TEST_F(Iter, DebugObjectsComeInDlaMemberOrderAndStayLoadedUnlessTemporary) {
  Description d;
  d.version = 31;
  // Table order differs from member order: the walk follows the members.
  d.dloFiles = {dlo(2), dlo(0), dlo(1)};
  STDnm* m = put(1, d);
  LoadLog log;
  STTableSearch c;

  // A temporary walk keeps one object at a time and leaves none behind.
  ST_StartDbgSearch(&c, symTab_, nullptr, 0, 1);
  std::vector<int32_t> order;
  // Record 1 holds member 0, record 2 holds member 1 and record 0 holds member 2, so following the
  // members gives 1, 2, 0.
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(ST_NextDbgInSearch(&c), nullptr) << i << log.msgs.text();
    order.push_back(c.iDlo);
    // Each step drops the object from the step before, so a pointer returned by a temporary walk
    // is good only until the next step.
    EXPECT_EQ(loaded(m), 1);
    EXPECT_EQ(rec(m, c.iDlo)->loadType, 2);
  }
  // The last step left an object loaded, and it is the end call that drops it. That makes three
  // unloads for three loads.
  ST_EndDbgSearch(&c);
  EXPECT_EQ(order, (std::vector<int32_t>{1, 2, 0}));
  EXPECT_EQ(loaded(m), 0);
  EXPECT_EQ(log.loads(), 3) << log.msgs.text();
  EXPECT_EQ(log.unloads(), 3) << log.msgs.text();
  EXPECT_EQ(symTab_->tempDloFiles[2], nullptr);

  // Load type 1 keeps them.
  log.msgs.clear();
  order.clear();
  // The last argument is 0, so the objects remain loaded after the walk and no unload is reported.
  ST_StartDbgSearch(&c, symTab_, nullptr, 0, 0);
  while (STDbg* dbg = ST_NextDbgInSearch(&c)) {
    EXPECT_EQ(c.record, dbg);
    EXPECT_EQ(dbg->iDlo, c.iDlo);
    order.push_back(c.iDlo);
  }
  ST_EndDbgSearch(&c);
  EXPECT_EQ(order, (std::vector<int32_t>{1, 2, 0}));
  EXPECT_EQ(log.loads(), 3) << log.msgs.text();
  EXPECT_EQ(log.unloads(), 0) << log.msgs.text();
  EXPECT_EQ(loaded(m), 3);

  // Records excluded from searches and records that fail to load are passed.
  m = put(1, d);
  // Record 1 is shut out by its status and record 0 by its bad offset, so the walk returns just
  // record 2.
  rec(m, 1)->status |= ST_DLO_SEARCH_EXCLUDED;
  rec(m, 0)->dlaOffset = 3;  // no object there
  log.msgs.clear();
  ST_StartDbgSearch(&c, symTab_, nullptr, 0, 1);
  ASSERT_NE(ST_NextDbgInSearch(&c), nullptr);
  EXPECT_EQ(c.iDlo, 2);
  EXPECT_EQ(ST_NextDbgInSearch(&c), nullptr);
  EXPECT_EQ(ST_NextDbgInSearch(&c), nullptr);
  ST_EndDbgSearch(&c);
  EXPECT_TRUE(log.msgs.contains(".dlo load failed")) << log.msgs.text();
  EXPECT_EQ(loaded(m), 0);
}

// Which records of one name map each configuration visits, by the dlo-file
// flag bits (file bit numbers) and the name map's version.
TEST_F(Iter, ConfigurationFiltersPassRecordsWithoutLoadingThem) {
  // Bit 0 shuts a record out of the configurations other than 0 tested here. Records 9 and 10
  // combine it with bits 6 and 10 to show that it wins over a matching bit.
  const uint32_t b0 = 1u << 0, b5 = 1u << 5, b6 = 1u << 6, b7 = 1u << 7, b8 = 1u << 8, b9 = 1u << 9,
                 b10 = 1u << 10, b11 = 1u << 11;
  // Positions in this list are the record numbers expected below. Record 3 has only bit 6, so
  // configuration 7 at version 31 visits it but not record 9, which has bit 0 too.
  const std::vector<uint32_t> flags = {0, b0, b5, b6, b7, b8, b9, b10, b11, b0 | b6, b0 | b10, b5 | b9};
  struct Case {
    // The same configuration selects by different bits depending on the version: 7 visits bit 6 at
    // version 31, bits 5 or 6 at version 30 and bit 5 alone at version 29. At version 16 it visits
    // whatever lacks bit 0.
    int configuration;
    uint32_t version;
    std::vector<int> want;  // the visited records
  } cases[] = {
      {13, 31, {6, 11}},
      {13, 30, {0, 2, 3, 4, 5, 6, 7, 8, 11}},
      {7, 31, {3}},
      {14, 31, {3}},
      {7, 30, {2, 3, 11}},
      {7, 29, {2, 11}},
      {7, 16, {0, 2, 3, 4, 5, 6, 7, 8, 11}},
      {8, 31, {4, 5}},
      {8, 30, {2, 4, 5, 11}},
      {8, 20, {2, 11}},
      {16, 31, {7}},
      {16, 30, {}},
      {17, 31, {8}},
      {17, 29, {}},
      {0, 31, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
  };
  for (const Case& k : cases) {
    Description d;
    d.version = int32_t(k.version);
    // The records share one .dla member, so they differ only in their flags and a missing one
    // cannot be blamed on its object.
    for (uint32_t f : flags) d.dloFiles.push_back(dlo(0, f));
    STDnm* m = put(1, d);
    LoadLog log;
    STTableSearch c;
    ST_StartDbgSearch(&c, symTab_, nullptr, k.configuration, 1);
    std::vector<int> got;
    while (ST_NextDbgInSearch(&c) != nullptr) got.push_back(c.iDlo);
    ST_EndDbgSearch(&c);
    // With equal offsets the visiting order is not under test here, so it is sorted away.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, k.want) << "configuration " << k.configuration << " version " << k.version;
    // One load for each visited record shows that the filter decides from flags and version before
    // anything is loaded.
    EXPECT_EQ(log.loads(), int(k.want.size())) << log.msgs.text();
    EXPECT_EQ(loaded(m), 0);
  }
}

// Procedures and files are walked inside each object, and objects across both maps. The totals
// must equal the counts saved when the objects were built.
TEST_F(Iter, ProcedureAndFileWalksCoverEveryObject) {
  Description d;
  d.version = 31;
  d.dloFiles = {dlo(0), dlo(1)};
  put(1, d);
  Description e;
  e.dloFiles = {dlo(2)};
  put(2, e);
  LoadLog log;
  STTableSearch c;
  ST_StartProcSearch(&c, symTab_, nullptr, 0, 1);
  int n = 0;
  while (STProc* p = ST_NextProcInSearch(&c)) {
    ASSERT_NE(c.record, nullptr);
    const STDbg* dbg = static_cast<STDbg*>(c.record);
    // The cursor's record is the current object and innerPosition the index in its table, so the
    // returned pointer must be exactly that element.
    EXPECT_EQ(p, static_cast<STProc*>(dbg->tables[STDBG_PROCS].array) + c.innerPosition);
    ++n;
  }
  ST_EndProcSearch(&c);
  EXPECT_EQ(n, procs_[0] + procs_[1] + procs_[2]);
  ST_StartFileSearch(&c, symTab_, nullptr, 0, 1);
  n = 0;
  while (ST_NextFileInSearch(&c) != nullptr) ++n;
  ST_EndFileSearch(&c);
  EXPECT_EQ(n, files_[0] + files_[1] + files_[2]);
  EXPECT_EQ(loaded(symTab_->dnms[1]) + loaded(symTab_->dnms[2]), 0);
  // Each of the two walks loads the three objects afresh, because the temporary walk before it
  // left none behind.
  EXPECT_EQ(log.loads(), 6);
  EXPECT_EQ(log.unloads(), 6);
}

// Handles name records by slot and index. The test first resolves them with nothing loaded, then
// loads one object and follows handles in both directions, and last checks bad indexes.
TEST_F(Iter, HandlesNameLoadedRecordsOnly) {
  Description d;
  d.dloFiles = {dlo(0), dlo(1)};
  d.labels = {label("p1", 2), label("d1", 1)};
  d.types = {type("S", 5)};
  d.files = {{"a.c", "a.c", "/a.c"}};
  STDnm* m = put(0, d);
  put(2, Description{});

  // The fields start with other values, so the -1 results show that a null symbol really resets
  // the handle.
  STSymHandle h{1, 2, 3};
  EXPECT_EQ(ST_SymHandleFromSym(&h, nullptr), nullptr);
  EXPECT_EQ(h.iDnm, -1);
  EXPECT_EQ(h.iDbg, -1);
  EXPECT_EQ(h.iSym, -1);
  // A single -1 index is enough to make the handle invalid.
  STSymHandle z{0, 0, -1};
  EXPECT_EQ(ST_IsInvalidSymHandle(&z), 1);
  z.iSym = 0;
  EXPECT_EQ(ST_IsInvalidSymHandle(&z), 0);

  // Nothing is loaded through a handle.
  LoadLog log;
  // Slot 0, object 1, symbol 5. The indexes are in range, but the object is not loaded, so each
  // lookup gives null instead of loading it.
  const STSymHandle toSym{0, 1, 5};
  EXPECT_EQ(ST_SymFromSymHandle(symTab_, &toSym), nullptr);
  EXPECT_EQ(ST_DbgFromSymHandle(symTab_, &toSym), nullptr);
  EXPECT_EQ(ST_DbgFromIDbg(symTab_, 1), nullptr);
  EXPECT_EQ(log.loads(), 0);

  // This explicit load is the only one in the test; the same handle resolves from here on.
  STDbg* dbg = ST_LoadDloFile(symTab_, m, 1, 0, 1);
  ASSERT_NE(dbg, nullptr);
  // The key is set by hand so that the search by key below has a value to find.
  dbg->key = 0xfeed;
  STSym* sym = STDbg_SymFromISym(dbg, 5);
  ASSERT_NE(sym, nullptr);
  EXPECT_EQ(ST_SymHandleFromSym(&h, sym), m);
  EXPECT_TRUE(ST_SymHandlesEqual(&h, &toSym));
  EXPECT_EQ(ST_SymFromSymHandle(symTab_, &h), sym);
  EXPECT_EQ(ST_DbgFromSymHandle(symTab_, &h), dbg);
  STSymHandle g;
  ST_SymHandleFromDbgAndISym(&g, dbg, 5);
  EXPECT_TRUE(ST_SymHandlesEqual(&g, &h));
  ST_SymHandleFromDbgAndISym(&g, nullptr, 5);
  EXPECT_EQ(g.iDnm, -1);
  EXPECT_EQ(g.iDbg, -1);
  EXPECT_EQ(ST_CopySymHandle(&g, &h), &g);
  EXPECT_TRUE(ST_SymHandlesEqual(&g, &h));
  EXPECT_EQ(ST_InvalidateSymHandle(&g), &g);
  EXPECT_EQ(ST_IsInvalidSymHandle(&g), 1);
  EXPECT_FALSE(ST_SymHandlesEqual(&g, &h));
  // The same handle type serves files, with the third index read as a file number.
  const STSymHandle toFile{0, 1, 0};
  EXPECT_EQ(ST_FileFromFileHandle(symTab_, &toFile), STDbg_FileFromIFile(dbg, 0));

  // A copy of a symbol held outside its table has no index.
  STSym copy = *sym;
  // The symbol index is worked out from the address in the object's table. The copy still points
  // to its object, so the map and object index are found, but the symbol index is -1.
  EXPECT_EQ(ST_SymHandleFromSym(&h, &copy), m);
  EXPECT_EQ(h.iSym, -1);
  EXPECT_EQ(h.iDbg, 1);

  EXPECT_EQ(ST_DbgFromIDbg(symTab_, 1), dbg);
  EXPECT_EQ(ST_SecondDbg(symTab_), dbg);
  // Object 0 exists but is not loaded, index 2 is past the two records and -1 names nothing; the
  // three cases give the same null.
  EXPECT_EQ(ST_DbgFromIDbg(symTab_, 0), nullptr);
  EXPECT_EQ(ST_DbgFromIDbg(symTab_, 2), nullptr);
  EXPECT_EQ(ST_DbgFromIDbg(symTab_, -1), nullptr);
  EXPECT_EQ(ST_DbgFromKey(symTab_, 0xfeed), dbg);
  EXPECT_EQ(ST_DbgFromKey(symTab_, 0xbeef), nullptr);

  EXPECT_EQ(ST_DloFileFromSym(sym), rec(m, 1));
  EXPECT_EQ(ST_DloFileFromDbg(dbg), rec(m, 1));
  EXPECT_EQ(ST_DloFileFromSym(nullptr), nullptr);
  EXPECT_EQ(ST_DloFileFromDbg(nullptr), nullptr);
  EXPECT_STREQ(ST_BaseNameFromDbg(dbg), "o1.dlo");
  EXPECT_STREQ(ST_NameFromDbg(dbg), "o1.dlo");
  EXPECT_STREQ(ST_BaseNameFromDbg(nullptr), "");
  EXPECT_STREQ(ST_NameFromDbg(nullptr), "");

  // Link labels, types and source files by slot and index.
  Messages msgs;
  STLinkLabel* l = ST_LinkLabelFromIDnmAndILinkLabel(symTab_, 0, 1);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(STDnm_StringFromIss(m, uint64_t(l->useName)), std::string("d1"));
  STLinkLabelHandle lh{0, 0};
  EXPECT_EQ(ST_IsInvalidLinkLabelHandle(&lh), 0);
  // The handle names label 0 of the same table, which lies just before label 1 found above.
  EXPECT_EQ(ST_LinkLabelFromLinkLabelHandle(symTab_, &lh), l - 1);
  STLinkLabelHandle lc;
  EXPECT_EQ(ST_CopyLinkLabelHandle(&lc, &lh), &lc);
  EXPECT_TRUE(ST_LinkLabelHandlesEqual(&lc, &lh));
  ST_InvalidateLinkLabelHandle(&lc);
  EXPECT_EQ(lc.iDnm, -1);
  EXPECT_EQ(ST_IsInvalidLinkLabelHandle(&lc), 1);
  EXPECT_EQ(ST_LinkLabelFromLinkLabelHandle(symTab_, &lc), nullptr);
  EXPECT_EQ(ST_LinkLabelFromLinkLabelHandle(symTab_, nullptr), nullptr);
  EXPECT_NE(ST_TypeFromIDnmAndIType(symTab_, 0, 0), nullptr);
  EXPECT_NE(ST_SourceFileFromIDnmAndISourceFile(symTab_, 0, 0), nullptr);
  // The lookups so far, including those through an invalid and a null handle, must not have
  // produced a message.
  EXPECT_EQ(msgs.size(), 0u) << msgs.text();
  ST_SetDebugFlagFNumber(STFLAG_reportDloLoads, 0);
  // The map has two dlo-file records, so object index 9 is out of range, unlike the unloaded but
  // existing object 1 tested earlier.
  const STSymHandle badDbg{0, 9, 0};
  // The lookups run while the array is being initialised, so their messages are already collected
  // when the loop checks them.
  struct Bad {
    const void* got;
    const char* message;
  } bad[] = {
      {ST_LinkLabelFromIDnmAndILinkLabel(symTab_, 0, 2), "bad iLinkLabel (2)"},
      {ST_TypeFromIDnmAndIType(symTab_, 0, 1), "bad iIserType (1)"},
      {ST_SourceFileFromIDnmAndISourceFile(symTab_, 0, 4), "bad iSourceFile (4)"},
      {ST_LinkLabelFromIDnmAndILinkLabel(symTab_, 3, 0), "bad iDnm (3)"},
      {ST_DbgFromSymHandle(symTab_, &badDbg), "bad iDbg (9)"},
  };
  for (const Bad& b : bad) {
    EXPECT_EQ(b.got, nullptr) << b.message;
    EXPECT_TRUE(msgs.contains(b.message)) << b.message << "\n" << msgs.text();
  }
  // -1 indexes are silent.
  msgs.clear();
  // -1 is the ordinary way to say that there is no record, so it gives null without a report,
  // unlike an index past the end.
  EXPECT_EQ(ST_LinkLabelFromIDnmAndILinkLabel(symTab_, 0, -1), nullptr);
  EXPECT_EQ(ST_LinkLabelFromIDnmAndILinkLabel(symTab_, -1, 0), nullptr);
  EXPECT_EQ(msgs.size(), 0u) << msgs.text();
  // Still one object loaded: none of the lookups since the explicit load brought in another.
  EXPECT_EQ(loaded(m), 1);
}

}  // namespace

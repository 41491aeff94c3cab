// Line-stab linking: the cases of the filter, the hidden prefix, the single
// stab past the end, the 16-bit overflow, the in-order chain and the old
// versions, and a property test of filter, order and links against an
// independent model on seeded random line tables.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "gen_mem.h"
#include "gen_str.h"
#include "builder/st_dbglink.h"
#include "base/st_test_util.h"

namespace {

using sttest::Messages;

// One input row for make, which copies each field into an STLineStab. The defaults let a case give
// just line and address, as in {10, 4}.
struct Stab {
  int32_t iLine;
  int32_t dadr;
  uint32_t flags = 0;
  uint8_t isNotText = 0;
  uint8_t onlyFromPrevious = 0;
  uint8_t lck = 0;
};

constexpr uint32_t F15 = ST_LINESTAB_FLAG_IN_ORDER;
constexpr uint32_t F16 = ST_LINESTAB_FLAG_SKIPPED;
constexpr uint32_t F17 = ST_LINESTAB_FLAG_SAME_LINE_BEFORE;
constexpr uint32_t F18 = ST_LINESTAB_FLAG_SAME_LINE_AFTER;

// An object with one procedure of the given size at 0x1000 (line 1) whose
// line stabs are those given, after `before` leading stabs of no procedure.
class Linked : public sttest::FreshFlags {
 protected:
  // The `before` leading records stay zeroed and lie outside the procedure's range [before, n).
  // The old dbg_ is overwritten without being freed, so a test that calls make twice has to call
  // reset in between.
  void make(int32_t version, int64_t size, const std::vector<Stab>& stabs, int before = 0) {
    dbg_ = STDbg{};
    dbg_.version = version;
    dbg_.fHasAddresses = 1;
    // Static, because dbg_ keeps a pointer to it after make returns; reset therefore does not free
    // it. Offset 2, past the two zero bytes, is where "proc" starts, and useName below relies on
    // that.
    static const char strings[] = "\0\0proc";
    dbg_.tables[STDBG_STRINGS] = {int32_t(sizeof strings), const_cast<char*>(strings)};
    const int32_t n = int32_t(stabs.size()) + before;
    // One zeroed record more than the count is allocated, so line(n) is a real record that can
    // serve as an end pointer.
    auto* lines = static_cast<STLineStab*>(gen_hook_calloc(size_t(n) + 1, sizeof(STLineStab)));
    for (size_t i = 0; i < stabs.size(); ++i) {
      STLineStab& l = lines[before + int32_t(i)];
      l.iLine = stabs[i].iLine;
      l.dadr = stabs[i].dadr;
      l.flags = stabs[i].flags;
      l.isNotText = stabs[i].isNotText;
      l.onlyEntryIsFromPreviousLine = stabs[i].onlyFromPrevious;
      l.lck = stabs[i].lck;
    }
    dbg_.tables[STDBG_LINES] = {n, lines};
    auto* proc = static_cast<STProc*>(gen_hook_calloc(2, sizeof(STProc)));
    proc->useName = 2;
    proc->begin = gadr_make(0x1000);
    proc->end = gadr_make(uint64_t(0x1000 + size));
    proc->iLine = 1;
    proc->iLineStab = before;
    proc->iLineStabMax = n;
    // Start value for "no first stab": walk returns an empty list while it stands, and the
    // old-version test checks that linking leaves it alone.
    proc->iLineStabFirstByILine = -1;
    dbg_.tables[STDBG_PROCS] = {1, proc};
  }
  // TearDown calls this again after tests that have already reset, and gen_hook_free then gets the
  // null arrays of a cleared dbg_.
  void reset() {
    gen_hook_free(dbg_.tables[STDBG_LINES].array);
    gen_hook_free(dbg_.tables[STDBG_PROCS].array);
    dbg_ = STDbg{};
  }
  void TearDown() override {
    reset();
    FreshFlags::TearDown();
  }
  STLineStab* line(int i) { return static_cast<STLineStab*>(dbg_.tables[STDBG_LINES].array) + i; }
  STProc* proc() { return static_cast<STProc*>(dbg_.tables[STDBG_PROCS].array); }
  // Line stabs visited by walking next from the first in line order.
  std::vector<int> walk() {
    std::vector<int> v;
    const int n = dbg_.tables[STDBG_LINES].count;
    for (int i = proc()->iLineStabFirstByILine; i >= 0 && i < proc()->iLineStabMax;
         i += line(i)->nextByILine) {
      v.push_back(i);
      // Stops on broken links so that a bad table fails the comparison instead of hanging: a
      // displacement of 0 would stay on the same record, and more than n visits means a cycle. The
      // offending record is already in the result.
      if (line(i)->nextByILine <= -n || line(i)->nextByILine == 0 || v.size() > size_t(n)) break;
    }
    return v;
  }
  // The visited stabs that also carry the in-order flag, still in line order. It depends on walk,
  // so a stab outside the links is missing here even if its flag is set.
  std::vector<int> chain() {
    std::vector<int> v;
    for (int i : walk())
      if (line(i)->flags & F15) v.push_back(i);
    return v;
  }
  STDbg dbg_{};
};

TEST_F(Linked, SingleStabAtOrPastTheEndLosesTheLineStabsUnlessKept) {
  const struct {
    int32_t dadr;
    uint32_t flags;
    // The size is 0x40 and the end is exclusive: 0x40 and 0x41 are past it, 0x3F is the last
    // address inside. The fourth case sits at the end too but is kept by its flag.
    bool lost;
  } cases[] = {{0x40, 0, true}, {0x41, 0, true}, {0x3F, 0, false}, {0x40, ST_LINESTAB_FLAG_IGNORED, false}};
  for (const auto& c : cases) {
    make(40, 0x40, {{3, c.dadr, c.flags}});
    STDbg_LinkLineStabs(&dbg_);
    EXPECT_EQ(proc()->iLineStab, c.lost ? -1 : 0) << c.dadr;
    EXPECT_EQ(proc()->iLineStabMax, c.lost ? -1 : 1);
    EXPECT_EQ(bool(line(0)->flags & F16), c.lost);
    reset();
  }
  // With this debug flag at 1 the same stab at 0x40 no longer costs the procedure its line stabs.
  ST_SetDebugFlagFNumber(STFLAG_NoTicket74814Fix, 1);
  make(40, 0x40, {{3, 0x40}});
  STDbg_LinkLineStabs(&dbg_);
  EXPECT_EQ(proc()->iLineStab, 0);
}

TEST_F(Linked, RepeatedLineIsSkippedAndMarksTheProcedure) {
  make(40, 0x100, {{10, 0}, {10, 4}, {11, 8}});
  STDbg_LinkLineStabs(&dbg_);
  EXPECT_TRUE(line(1)->flags & F16);
  // Displacement 0 means "not linked". A linked stab has a nonzero one, since even the last in
  // line order points on to the end of the range.
  EXPECT_EQ(line(1)->nextByILine, 0);
  EXPECT_EQ(proc()->legacyProcFlag, 1);
  EXPECT_EQ(walk(), (std::vector<int>{0, 2}));
  EXPECT_EQ(line(0)->nextByILine, 2);
  EXPECT_EQ(line(2)->prevByILine, -2);
  EXPECT_EQ(line(2)->nextByILine, 1);  // up to the end of the procedure's stabs
  EXPECT_EQ(proc()->procFlags & ST_PROC_FLAG_LINES_OUT_OF_ORDER, 0u);
}

TEST_F(Linked, LinesOutOfAddressOrderLeaveTheChain) {
  // Sorted by line the stabs are 10 at 0, 11 at 8 and 12 at 4. Going from 11 to 12 the address
  // falls, so record 1 stays linked but loses the in-order flag, and the procedure is marked.
  make(40, 0x100, {{10, 0}, {12, 4}, {11, 8}});
  STDbg_LinkLineStabs(&dbg_);
  EXPECT_EQ(proc()->legacyProcFlag, 0);
  EXPECT_EQ(walk(), (std::vector<int>{0, 2, 1}));
  EXPECT_EQ(proc()->iLineStabFirstByILine, 0);
  EXPECT_EQ(chain(), (std::vector<int>{0, 2}));
  EXPECT_NE(proc()->procFlags & ST_PROC_FLAG_LINES_OUT_OF_ORDER, 0u);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(line(i)->flags & F16) << i;
}

TEST_F(Linked, HiddenPrefixAndSameLineNeighbours) {
  // Two data stabs at the start, then line 5 twice at one address (the
  // second kept by its mark) and line 6.
  make(40, 0x100,
       {{1, 0, 0, 1}, {1, 2, 0, 1}, {5, 4}, {5, 6, ST_LINESTAB_FLAG_IGNORED}, {6, 8}});
  STDbg_LinkLineStabs(&dbg_);
  EXPECT_EQ(ST_LeadingLineStabCount(line(0), line(5), 1), 2);
  for (int i : {0, 1}) {
    EXPECT_EQ(line(i)->flags & (F15 | F16), F15 | F16) << i;
    // Hidden stabs keep default displacements, unlike filtered ones, whose next is 0. The walk
    // still misses them because it starts at record 2, behind the prefix.
    EXPECT_EQ(line(i)->nextByILine, 1);
  }
  EXPECT_EQ(line(0)->prevByILine, 0);
  EXPECT_EQ(line(1)->prevByILine, -1);
  EXPECT_EQ(walk(), (std::vector<int>{2, 3, 4}));
  EXPECT_TRUE(line(2)->flags & F18);
  EXPECT_TRUE(line(3)->flags & F17);
  EXPECT_FALSE(line(4)->flags & F17);
}

TEST_F(Linked, DisplacementsBeyondSixteenBitsDropTheLineStabs) {
  std::vector<Stab> stabs;
  stabs.push_back({100, 0});
  for (int i = 1; i < 40000; ++i) stabs.push_back({200 + i, 2 * i});
  stabs.push_back({101, 2 * 40000});  // neighbour of the first in line order
  make(40, 0x100000, stabs);
  Messages m;
  STDbg_LinkLineStabs(&dbg_);
  EXPECT_TRUE(m.contains("displacement between line stabs for \"proc\" overflows signed 16 bit limit"));
  EXPECT_EQ(proc()->iLineStab, -1);
  EXPECT_EQ(proc()->iLineStabMax, -1);
}

TEST_F(Linked, MergedStabsAreLinkedButNotChainedWhenKept) {
  const std::vector<Stab> stabs = {{10, 0}, {11, 4, ST_LINESTAB_FLAG_24}, {12, 8}};
  make(40, 0x100, stabs);
  STDbg_LinkLineStabs(&dbg_);
  EXPECT_EQ(walk(), (std::vector<int>{0, 2}));
  reset();
  // With the flag at 0 the filter lets the merged stab through. It then takes its place in line
  // order but gets no in-order flag, so walk and chain differ by record 1.
  ST_SetDebugFlagFNumber(STFLAG_skipMergedLinestabs, 0);
  make(40, 0x100, stabs);
  STDbg_LinkLineStabs(&dbg_);
  EXPECT_EQ(walk(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(chain(), (std::vector<int>{0, 2}));
}

TEST_F(Linked, OldVersionsGetTheDefaultLinks) {
  make(16, 0x100, {{10, 0, F17 | F18}, {10, 4, F16}, {9, 8}});
  STDbg_LinkLineStabs(&dbg_);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(line(i)->nextByILine, 1);
    EXPECT_EQ(line(i)->prevByILine, -1);
    EXPECT_EQ(line(i)->flags & (F15 | F16 | F17 | F18 | ST_LINESTAB_FLAG_19),
              F15 | ST_LINESTAB_FLAG_19) << i;
  }
  EXPECT_EQ(proc()->iLineStabFirstByILine, -1);
}

TEST_F(Linked, OrderedRunScan) {
  // The scan reads the records as make wrote them; nothing is linked first. Record 3 carries the
  // skip flag, yet the run across it is still found.
  make(40, 0x100, {{1, 0}, {2, 1}, {3, 2}, {4, 3, F16}, {5, 4}, {6, 5}});
  const STLineStab* out = nullptr;
  EXPECT_TRUE(ST_FindOrderedLineStabRun(line(0), line(6), -1, -1, -1, -1, 4, &out));
  EXPECT_EQ(out, line(5));
  EXPECT_FALSE(ST_FindOrderedLineStabRun(line(0), line(6), -1, 4, -1, -1, 4, nullptr));
  EXPECT_FALSE(ST_FindOrderedLineStabRun(line(0), line(6), 6, -1, 1, -1, 4, nullptr));
  // With this flag at 0 the scan finds nothing, even when the length argument drops from 4 to 1.
  ST_SetDebugFlagFNumber(STFLAG_OutOfOrderLineScan, 0);
  EXPECT_FALSE(ST_FindOrderedLineStabRun(line(0), line(6), -1, -1, -1, -1, 1, nullptr));
}

// ---------------------------------------------------------------------------
// Independent model of hiding, filtering, ordering and linking.

struct Expected {
  std::vector<bool> skipped;   // by record
  std::vector<int> order;      // linked records in (iLine, dadr) order
  bool legacy = false;
  bool lost = false;
};

// Works from the input rows alone and follows the linker's decisions in order: hide a prefix, test
// for a lost table, filter the rest, then sort. It assumes the default debug flags.
Expected model(const std::vector<Stab>& s, int32_t procLine, int64_t size) {
  const int n = int(s.size());
  Expected e;
  e.skipped.assign(size_t(n), false);
  auto merge = [&](int i) { return (s[size_t(i)].flags & (ST_LINESTAB_FLAG_24 | ST_LINESTAB_FLAG_25)) != 0; };
  // Hidden prefix.
  int p = 0;
  // The last record is never hidden. A following record on the same line at a higher address goes
  // with its data stab, whatever its own kind: in (1,0 data), (1,2), (5,4) one step of 2 lands on
  // record 2.
  while (p + 1 < n && s[size_t(p)].isNotText == 1 && s[size_t(p)].iLine <= procLine)
    p += (p + 2 < n && s[size_t(p) + 1].iLine == s[size_t(p)].iLine && s[size_t(p) + 1].dadr > s[size_t(p)].dadr) ? 2 : 1;
  int lastPlain = -1;
  // Of several stabs at one address the last becomes the first visible one, unless it is merged
  // and an unmerged one came before. With three at address 0 and only the third merged, p ends at
  // 2 and falls back to 1, so just record 0 is hidden.
  while (p + 1 < n && s[size_t(p) + 1].dadr == s[size_t(p)].dadr) {
    if (!merge(p)) lastPlain = p;
    ++p;
  }
  if (merge(p) && lastPlain >= 0) p = lastPlain;
  for (int i = 0; i < p; ++i) e.skipped[size_t(i)] = true;
  const int first = p;
  if (first == n) return e;
  const bool kept0 = s[size_t(first)].flags & ST_LINESTAB_FLAG_IGNORED;
  // Applies when one stab is left after the prefix. A size of zero or less switches the range
  // tests off, here and in the filter below.
  if (first + 1 == n && !kept0 && size > 0 && s[size_t(first)].dadr >= size) {
    e.lost = true;
    return e;
  }
  // The first visible stab is kept without passing the filter, so keep.back() below is valid from
  // the start.
  std::vector<int> keep = {first};
  for (int i = first + 1; i < n; ++i) {
    const Stab& c = s[size_t(i)];
    const Stab* nx = i + 1 < n ? &s[size_t(i) + 1] : nullptr;
    bool k;
    if (merge(i)) k = false;  // skipMergedLinestabs is set
    else if (c.flags & ST_LINESTAB_FLAG_IGNORED) k = true;
    else if (nx && nx->iLine == c.iLine && c.onlyFromPrevious == 1 && c.lck == 5 && nx->lck == 6) k = false;
    else if (c.iLine == s[size_t(keep.back())].iLine || c.isNotText == 1) { k = false; e.legacy = true; }
    else if (nx && nx->dadr == c.dadr) k = false;
    else k = size <= 0 || c.dadr < size;
    if (k) keep.push_back(i);
    else e.skipped[size_t(i)] = true;
  }
  // Stable, so stabs with equal line and address stay in record order and the expected links are
  // unambiguous.
  std::stable_sort(keep.begin(), keep.end(), [&](int a, int b) {
    return s[size_t(a)].iLine != s[size_t(b)].iLine ? s[size_t(a)].iLine < s[size_t(b)].iLine
                                                    : s[size_t(a)].dadr < s[size_t(b)].dadr;
  });
  e.order = keep;
  return e;
}

TEST_F(Linked, MatchesAnIndependentModelOnRandomLineTables) {
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    std::mt19937 rng(seed);
    const int n = 1 + int(rng() % 60);
    std::vector<Stab> stabs;
    int32_t adr = 0;
    for (int i = 0; i < n; ++i) {
      Stab st{int32_t(1 + rng() % 25), adr};
      adr += int32_t(rng() % 4);  // equal addresses happen
      if (rng() % 8 == 0) st.isNotText = 1;
      if (rng() % 16 == 0) st.flags |= ST_LINESTAB_FLAG_IGNORED;
      if (rng() % 16 == 0) st.flags |= ST_LINESTAB_FLAG_24;
      if (rng() % 10 == 0) {
        st.onlyFromPrevious = 1;
        st.lck = 5;
      }
      if (rng() % 10 == 0) st.lck = 6;
      stabs.push_back(st);
    }
    // A quarter of the tables have size 0. In the others the end lies up to 7 bytes before the
    // final address, so trailing stabs can fall outside; for very short tables the size can even
    // be negative.
    const int64_t size = rng() % 4 == 0 ? 0 : adr - int64_t(rng() % 8);
    make(40, size, stabs);
    const Expected e = model(stabs, 1, size);
    STDbg_LinkLineStabs(&dbg_);
    SCOPED_TRACE(seed);
    if (e.lost) {
      EXPECT_EQ(proc()->iLineStab, -1);
      reset();
      continue;
    }
    ASSERT_EQ(proc()->iLineStab, 0);
    EXPECT_EQ(proc()->legacyProcFlag, e.legacy ? 1 : 0);
    if (!e.order.empty()) {
      // Walking next visits the kept stabs in (iLine, dadr) order, and
      // prev walks back.
      EXPECT_EQ(walk(), e.order);
      EXPECT_EQ(proc()->iLineStabFirstByILine, e.order.front());
      for (size_t k = 1; k < e.order.size(); ++k) {
        const STLineStab* c = line(e.order[k]);
        // Displacements are relative to the stab itself, so adding prev to its index must give its
        // predecessor in line order.
        EXPECT_EQ(e.order[k] + c->prevByILine, e.order[k - 1]);
        const bool same = c->iLine == line(e.order[k - 1])->iLine;
        EXPECT_EQ(bool(c->flags & F17), same);
        EXPECT_EQ(bool(line(e.order[k - 1])->flags & F18), same);
      }
      EXPECT_EQ(line(e.order.front())->prevByILine, 0);
      EXPECT_EQ(e.order.back() + line(e.order.back())->nextByILine, n);
      // The in-order chain rises in line and does not fall in address.
      const std::vector<int> c = chain();
      ASSERT_FALSE(c.empty());
      for (size_t k = 1; k < c.size(); ++k) {
        // The line must rise strictly, so of several kept stabs on one line at most one is in the
        // chain. Equal addresses are allowed.
        EXPECT_LT(line(c[k - 1])->iLine, line(c[k])->iLine);
        EXPECT_LE(line(c[k - 1])->dadr, line(c[k])->dadr);
      }
      // Checked in one direction only: a full chain means no out-of-order mark. A shorter chain
      // proves nothing, since a same-line neighbour also drops out of it.
      const bool everyKeptChained = c.size() == e.order.size();
      if (everyKeptChained) {
        EXPECT_EQ(proc()->procFlags & ST_PROC_FLAG_LINES_OUT_OF_ORDER, 0u);
      }
    }
    for (int i = 0; i < n; ++i) {
      if (!e.skipped[size_t(i)]) continue;
      EXPECT_TRUE(line(i)->flags & F16) << i;
    }
    reset();
  }
}

}  // namespace

// Line stabs and line-address mapping.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "dbgobj/dbgrec_fixture.h"
#include "lookup/st_context.h"
#include "dbgobj/st_dbg.h"
#include "builder/st_dbgbuild.h"
#include "lines/st_linemap.h"
#include "base/st_message.h"
#include "lookup/st_proc.h"
#include "builder/st_progdesc.h"
#include "lookup/st_recacc.h"
#include "lookup/st_recname.h"
#include "dbgobj/st_sympred.h"
#include "base/st_test_util.h"

namespace {

using sttest::DbgRecords;

class LineMap : public sttest::FreshFlagsAndMessages {};

STProc* procs_of(STDbg* d, int* n) {
  *n = d->tables[STDBG_PROCS].count;
  return static_cast<STProc*>(d->tables[STDBG_PROCS].array);
}

uint64_t u64(const GAdr& a) { return gadr_to_u64(&a); }

// ---------------------------------------------------------------------------
// Against brute force over the generated line tables.

// The line entries line-stab linking keeps (from version 17): an entry with
// the line of the entry kept before it describes no new line and is skipped.
std::vector<sttest::PdLine> kept_lines(const sttest::PdProc& p, bool linked) {
  std::vector<sttest::PdLine> out;
  for (const sttest::PdLine& l : p.lines) {
    if (linked && !out.empty() && out.back().line == l.line) continue;
    out.push_back(l);
  }
  return out;
}

// The brute-force answer for an address: the last line entry (in address
// order) at or before it, or the first; the offset from the first entry of
// its run of one line, and the bytes to the next entry or the end.
struct AdrAnswer {
  int32_t line;
  int32_t offsetInLine;
  int32_t bytesToNext;
};

AdrAnswer brute_adr(const std::vector<sttest::PdLine>& lines, uint64_t end, uint64_t adr) {
  size_t cur = 0;
  while (cur + 1 < lines.size() && lines[cur + 1].adr <= adr) ++cur;
  size_t run = cur;
  while (run > 0 && lines[run - 1].line == lines[cur].line) --run;
  const uint64_t next = cur + 1 < lines.size() ? lines[cur + 1].adr : end;
  return {lines[cur].line, int32_t(adr - lines[run].adr), int32_t(next - adr)};
}

// The brute-force start of a line with code of its own: its lowest address.
// Objects without line links are walked by position: the first entry whose
// line is not below it, when that is the line itself.
bool brute_line(const std::vector<sttest::PdLine>& lines, int32_t line, bool linked, uint64_t* adr) {
  if (!linked) {
    for (const sttest::PdLine& l : lines) {
      if (l.line >= line) {
        *adr = l.adr;
        return l.line == line;
      }
    }
    return false;
  }
  bool found = false;
  for (const sttest::PdLine& l : lines) {
    if (l.line == line && (!found || l.adr < *adr)) {
      *adr = l.adr;
      found = true;
    }
  }
  return found;
}

TEST_F(LineMap, AgreesWithBruteForceOverGeneratedPrograms) {
  for (uint32_t seed : {1u, 7u, 31u}) {
    for (int32_t version : {16, 41}) {
      sttest::PdSizes sizes;
      sizes.procs = 12;
      const sttest::PdUnit u = sttest::pd_generate(seed, sizes);
      STDbg* d = sttest::pd_build(u, version);
      ASSERT_NE(d, nullptr);
      int n = 0;
      STProc* procs = procs_of(d, &n);
      ASSERT_EQ(n, int(u.procs.size()));
      for (int i = 0; i < n; ++i) {
        const sttest::PdProc& p = u.procs[size_t(i)];
        const STProc* proc = &procs[i];
        ASSERT_EQ(u64(proc->begin), p.begin);
        const std::vector<sttest::PdLine> lines = kept_lines(p, version >= 17);
        const std::string where = "seed " + std::to_string(seed) + " v" +
                                  std::to_string(version) + " " + p.name;
        // Every address of the procedure, one before and one past.
        for (uint64_t a = p.begin - 1; a <= p.end; ++a) {
          const AdrAnswer want = brute_adr(lines, p.end, a < p.begin ? p.begin : a);
          GAdr g = gadr_make(a);
          int32_t off = 0, toNext = 0;
          const STLineStab* s = ST_LineStabFromProcAndAdr(&off, &toNext, proc, &g, 0, 0, 0, 0);
          ASSERT_NE(s, nullptr) << where;
          ASSERT_EQ(s->iLine, want.line) << where << " at " << a;
          if (a >= p.begin) {
            ASSERT_EQ(off, want.offsetInLine) << where << " at " << a;
            ASSERT_EQ(toNext, want.bytesToNext) << where << " at " << a;
          }
          ASSERT_EQ(ST_ILineFromProcAndAdr(nullptr, nullptr, proc, &g, 0, 0, 0, 0), want.line);
        }
        // Every line with code of its own maps to its lowest address.
        for (int32_t line = p.line; line < p.lineMax; ++line) {
          uint64_t want = 0;
          if (!brute_line(lines, line, version >= 17, &want)) continue;
          GAdr got;
          int32_t size = -1;
          ASSERT_EQ(ST_AdrFromProcAndILine(&got, &size, nullptr, nullptr, proc, line, 0, 1, 0), 0)
              << where << " line " << line;
          EXPECT_EQ(u64(got), want) << where << " line " << line;
          // The code of the line runs to the next line stab by address.
          uint64_t next = p.end;
          for (const sttest::PdLine& l : lines) {
            if (l.adr > want) {
              next = l.adr;
              break;
            }
          }
          EXPECT_EQ(size, int32_t(next - want)) << where << " line " << line;
        }
        GAdr past;
        EXPECT_EQ(ST_AdrFromProcAndILine(&past, nullptr, nullptr, nullptr, proc, p.lineMax + 1, 0, 1, 0), 1);
        EXPECT_TRUE(gadr_is_invalid(&past));
      }
      EXPECT_EQ(said(), "") << "seed " << seed << " v" << version;
      STDbg_Free(d);
    }
  }
}

// Every walk visits every record linking kept once: in position order, and
// along the line chain in (iLine, address) order from version 17 (by
// position below it).
TEST_F(LineMap, WalksVisitEveryRecordInTheirOrder) {
  const sttest::PdUnit u = sttest::pd_generate(5, sttest::PdSizes{6, 2, 2, 60, 0, 0});
  for (int32_t version : {16, 41}) {
    STDbg* d = sttest::pd_build(u, version);
    ASSERT_NE(d, nullptr);
    int n = 0;
    STProc* procs = procs_of(d, &n);
    for (int i = 0; i < n; ++i) {
      const STProc* proc = &procs[i];
      const STLineStab* first = ST_FirstLineStabFromProc(proc);
      const int count = int(kept_lines(u.procs[size_t(i)], version >= 17).size());
      std::vector<const STLineStab*> byPos;
      for (const STLineStab* s = first; s != nullptr; s = ST_NextLineStabFromProc(proc, s, 0, 0)) {
        byPos.push_back(s);
      }
      ASSERT_EQ(int(byPos.size()), count);
      for (size_t k = 1; k < byPos.size(); ++k) EXPECT_LT(byPos[k - 1], byPos[k]);
      std::vector<const STLineStab*> byLine;
      for (const STLineStab* s = ST_FirstLineStabByILineFromProc(proc); s != nullptr;
           s = ST_NextLineStabFromProc(proc, s, 0, 1)) {
        byLine.push_back(s);
      }
      ASSERT_EQ(int(byLine.size()), count);
      if (version < 17) continue;
      for (size_t k = 1; k < byLine.size(); ++k) {
        const bool ordered = byLine[k - 1]->iLine < byLine[k]->iLine ||
                             (byLine[k - 1]->iLine == byLine[k]->iLine &&
                              byLine[k - 1]->dadr < byLine[k]->dadr);
        EXPECT_TRUE(ordered) << "proc " << i << " at " << k;
      }
    }
    EXPECT_EQ(said(), "");
    STDbg_Free(d);
  }
}

// ---------------------------------------------------------------------------
// Hand-made line tables.

// One procedure p at 0x1000..0x1040 (lines 10 to 30) with line stabs given
// as {iLine, dadr, flags, nextByILine, prevByILine}.
struct LineRow {
  int32_t line;
  int32_t dadr;
  uint32_t flags;
  int16_t next;
  int16_t prev;
};

struct OneProc {
  DbgRecords r;
  STProc* proc = nullptr;
  explicit OneProc(const std::vector<LineRow>& rows, int32_t version = 41) {
    r.dbg.version = version;
    r.dbg.fHasAddresses = 1;
    r.sym(6, 0, "p");
    r.sym(8, 0, "");
    r.syms[0].index = r.aux(ST_AT_ISYM, 2);  // the scope of p ends before symbol 2
    r.file("p.c", "p.c", "/src/p.c");
    for (const LineRow& row : rows) {
      STLineStab l{};
      l.iLine = row.line;
      l.dadr = row.dadr;
      l.flags = row.flags;
      l.nextByILine = row.next;
      l.prevByILine = row.prev;
      l.iLineStabMagic = -1;
      r.lines.push_back(l);
    }
    STProc& p = r.proc(0, "p");
    p.begin = gadr_make(0x1000);
    p.end = gadr_make(0x1040);
    p.iFile = 0;
    p.iLineStab = 0;
    p.iLineStabMax = int32_t(rows.size());
    p.iLine = 10;
    p.iLineFirstLbrac = 11;
    p.iLineMax = 30;
    r.files[0].iProc = 0;
    r.files[0].iProcMax = 1;
    r.bind();
    proc = &r.procs[0];
  }
  STLineStab* at(int i) { return &r.lines[size_t(i)]; }
};

constexpr uint32_t kIn = ST_LINESTAB_FLAG_IN_ORDER;

TEST_F(LineMap, WalkErrorsAndDamagedLinksEnd) {
  // Lines 12 @0, 14 @8, 13 @16 (off the in-order chain).
  OneProc o({{12, 0, kIn, 2, 0}, {14, 8, kIn, 2, -1}, {13, 16, 0, -1, -2}});
  const STProc* p = o.proc;
  EXPECT_EQ(ST_NextLineStabFromProc(p, o.at(0), 0, 1), o.at(2));
  EXPECT_EQ(ST_NextLineStabFromProc(p, o.at(2), 0, 1), o.at(1));
  // The in-order walk passes over the record without flag 15.
  EXPECT_EQ(ST_NextLineStabFromProc(p, o.at(0), 1, 0), o.at(1));
  EXPECT_EQ(said(), "");
  EXPECT_EQ(ST_NextLineStabFromProc(p, o.at(2), 1, 0), nullptr);
  EXPECT_EQ(said(),
            "[ST_NextLineStabFromProcAndMaxLineStab]: fInILineAndAddressOrder is not set on curr\n");
  messages.clear();

  struct Case {
    int16_t next;
    const char* said;
  };
  const Case cases[] = {
      {0, "[ST_NextLineStabFromProcAndMaxLineStab]: nextByILine is 0\n"},
      {-5,
       "[ST_NextLineStabFromProcAndMaxLineStab]: nextByILine (-5) leads to a position before the "
       "first line stab of function p\n"},
      {7, "[ST_NextLineStabFromProcAndMaxLineStab]: end overrun\n"},
      {3, ""},  // reaches the end: silently NULL
  };
  for (const Case& c : cases) {
    o.at(0)->nextByILine = c.next;
    EXPECT_EQ(ST_NextLineStabFromProc(p, o.at(0), 0, 1), nullptr) << c.next;
    EXPECT_EQ(said(), c.said) << c.next;
    messages.clear();
  }
  // A cycle of skipped records between the bounds ends.
  o.at(0)->nextByILine = 1;
  o.at(1)->nextByILine = 1;
  o.at(1)->flags |= ST_LINESTAB_FLAG_SKIPPED;
  o.at(2)->nextByILine = -1;
  o.at(2)->flags |= ST_LINESTAB_FLAG_SKIPPED;
  EXPECT_EQ(ST_NextLineStabFromProc(p, o.at(0), 0, 1), nullptr);
  EXPECT_EQ(said(), "[ST_NextLineStabFromProcAndMaxLineStab]: broken nextByILine links in function p\n");
  messages.clear();
  // A cyclic chain of plain records: the line walks above end as well.
  o.at(1)->flags = kIn;
  o.at(2)->flags = kIn;
  GAdr a;
  EXPECT_EQ(ST_AdrFromProcAndILine(&a, nullptr, nullptr, nullptr, p, 20, 0, 1, 0), 0);
  EXPECT_EQ(ST_LineStabFromProcAndAdr(nullptr, nullptr, p, &a, 0, 0, 0, 0), o.at(2));
  EXPECT_EQ(ST_LineStabFromProcAndILine(p, 13), o.at(2));
  EXPECT_EQ(ST_LineStabFromProcAndILine(p, -1), nullptr);

  // Below version 17 every walk moves by position.
  OneProc old({{12, 0, 0, 0, 0}, {14, 8, 0, 0, 0}, {13, 16, 0, 0, 0}}, 16);
  EXPECT_EQ(ST_NextLineStabFromProc(old.proc, old.at(0), 1, 1), old.at(1));
  EXPECT_EQ(ST_NextLineStabFromProc(old.proc, old.at(2), 1, 1), nullptr);
  EXPECT_EQ(ST_NextLineStabFromProcAndMaxLineStab(old.proc, old.at(0), old.at(1), 0, 0), nullptr);
}

TEST_F(LineMap, AddressToLineEdges) {
  // Lines 12 @4, 12 @8 (flag 17: same line before), 15 @12 with merge mark.
  OneProc o({{12, 4, kIn | ST_LINESTAB_FLAG_SAME_LINE_AFTER, 1, 0},
             {12, 8, kIn | ST_LINESTAB_FLAG_SAME_LINE_BEFORE, 1, -1},
             {15, 12, kIn | ST_LINESTAB_FLAG_24, 1, -1}});
  const STProc* p = o.proc;
  struct Case {
    uint64_t adr;
    int skipMerged, joinSameLine;
    int want;  // index of the line stab, -1 none
    int32_t off, toNext;
  };
  const Case cases[] = {
      {0x1000, 0, 0, 0, -4, 8},      // before the first line stab's offset
      {0x1009, 0, 0, 1, 5, 3},       // the run of line 12 starts at its first record
      {0x1009, 0, 1, 1, 5, 3},
      {0x1030, 0, 0, 2, 0x24, 0x10}, // past the last: measured to the end
      {0x1030, 1, 0, -1, 0, 0},      // last candidate merged: nothing
      {0x1005, 1, 0, 0, 1, 3},
  };
  for (const Case& c : cases) {
    GAdr a = gadr_make(c.adr);
    int32_t off = 99, toNext = 99;
    const STLineStab* s = ST_LineStabFromProcAndAdr(&off, &toNext, p, &a, 0, 0, c.skipMerged, c.joinSameLine);
    EXPECT_EQ(s, c.want < 0 ? nullptr : o.at(c.want)) << std::hex << c.adr;
    EXPECT_EQ(off, c.off) << std::hex << c.adr;
    EXPECT_EQ(toNext, c.toNext) << std::hex << c.adr;
  }
  // joinSameLine: line 12 at 4 and again at 12 after line 13; the second
  // record's predecessor in line order is the first.
  {
    OneProc j({{12, 4, kIn | ST_LINESTAB_FLAG_SAME_LINE_AFTER, 2, 0},
               {13, 8, kIn, 1, -1},
               {12, 12, ST_LINESTAB_FLAG_SAME_LINE_BEFORE, -1, -2}});
    GAdr at = gadr_make(0x100E);
    int32_t off = 0;
    EXPECT_EQ(ST_LineStabFromProcAndAdr(&off, nullptr, j.proc, &at, 0, 0, 0, 0), j.at(2));
    EXPECT_EQ(off, 2);
    EXPECT_EQ(ST_LineStabFromProcAndAdr(&off, nullptr, j.proc, &at, 0, 0, 0, 1), j.at(2));
    EXPECT_EQ(off, 10);
  }
  // A skipped first line stab (off the in-order chain) gives way to the
  // next one by position, whichever walk the caller asks for.
  {
    OneProc k({{12, 0, ST_LINESTAB_FLAG_SKIPPED, 1, 0},
               {14, 4, kIn, 1, -1},
               {15, 8, kIn, 1, -1}});
    for (int inOrder : {0, 1}) {
      for (auto [adr, want] : {std::pair<uint64_t, int>{0x1002, 1}, {0x1006, 1}, {0x100A, 2}}) {
        GAdr at = gadr_make(adr);
        EXPECT_EQ(ST_LineStabFromProcAndAdr(nullptr, nullptr, k.proc, &at, inOrder, 0, 0, 0), k.at(want))
            << inOrder << " " << std::hex << adr;
      }
    }
    EXPECT_EQ(said(), "");
  }
  GAdr a = gadr_make(0x100A);
  int32_t off = 0;
  // A NULL procedure leaves the outputs alone.
  off = 77;
  EXPECT_EQ(ST_LineStabFromProcAndAdr(&off, nullptr, nullptr, &a, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(off, 77);
  EXPECT_EQ(ST_ILineFromProcAndAdr(nullptr, nullptr, nullptr, &a, 0, 0, 0, 0), -1);

  // Source positions.
  STSourcePosition pos{};
  pos.word = 0x55;
  o.r.files[0].iSourceFile = 4;
  EXPECT_EQ(ST_SourcePositionFromProcAndAdr(&pos, p, &a), 0);
  EXPECT_EQ(pos.iDnm, 0xFFFFFFFFu);  // the object belongs to no name map
  EXPECT_EQ(pos.iSourceFile, 4);
  EXPECT_EQ(pos.iLine, 12);
  EXPECT_EQ(pos.iCol, -1);
  EXPECT_EQ(pos.kind, 0u);
  EXPECT_EQ(pos.word, 0x55u);
  EXPECT_EQ(ST_SourcePositionFromProcAndAdr(&pos, nullptr, &a), 1);
  EXPECT_EQ(pos.iSourceFile, -1);
  EXPECT_EQ(pos.iLine, -1);
}

// Offsets and sizes are 32-bit differences: an address 2^31 away from the
// procedure, or dadr values at the ends of their range (a damaged object),
// give the differences wrapped to 32 bits, never an overflow.
TEST_F(LineMap, OffsetsAndSizesWrapIn32Bits) {
  OneProc o({{12, 4, kIn, 1, 0}, {13, 8, kIn, 1, -1}, {15, 12, kIn, 1, -1}});
  GAdr far = gadr_make(0x1000 + 0x80000004ull);
  int32_t off = 0, toNext = 0;
  EXPECT_EQ(ST_LineStabFromProcAndAdr(&off, &toNext, o.proc, &far, 0, 0, 0, 0), o.at(0));
  EXPECT_EQ(off, INT32_MIN);
  EXPECT_EQ(toNext, int32_t(8u - 0x80000004u));

  OneProc d({{12, INT32_MIN, kIn, 1, 0}, {13, INT32_MAX, kIn, 1, -1}});
  GAdr a = gadr_make(0x1004);
  EXPECT_EQ(ST_LineStabFromProcAndAdr(&off, &toNext, d.proc, &a, 0, 0, 0, 0), d.at(0));
  EXPECT_EQ(off, int32_t(4u - 0x80000000u));
  GAdr start;
  int32_t size = 0;
  EXPECT_EQ(ST_AdrFromProcAndILine(&start, &size, nullptr, nullptr, d.proc, 12, 1, 0, 0), 0);
  EXPECT_EQ(size, -1);

  o.proc->iLineFirstLbrac = INT32_MIN;
  EXPECT_EQ(ST_RelativeLineFromProcAndILine(o.proc, 5), int32_t(5u - 0x80000000u + 1u));
  o.proc->iLineFirstLbrac = 0;
  EXPECT_EQ(ST_RelativeLineFromProcAndILine(o.proc, INT32_MAX), INT32_MIN);
}

TEST_F(LineMap, LineToAddressEdges) {
  // Lines 12 @4, 14 @8, 13 @16 (off the in-order chain), 20 @24; chained by
  // line: 12 -> 13 -> 14 -> 20.
  OneProc o({{12, 4, kIn, 2, 0}, {14, 8, kIn, 2, -1}, {13, 16, 0, -1, -2}, {20, 24, kIn, 1, -2}});
  o.proc->iLineStabFirstByILine = 0;
  o.at(1)->lck = 3;
  const STProc* p = o.proc;
  struct Case {
    int32_t line;
    int noShortcut;
    int preferInOrder;
    int want;
    uint64_t adr;
    int32_t size;
  };
  const Case cases[] = {
      {11, 0, 0, 0, 0x1000, 4},   // below the first line stab, line + 1 is its line
      {10, 0, 0, 0, 0x1000, 0},   // the procedure's own line: the shortcut
      {10, 1, 0, 0, 0x1000, 0},   // below the first line stab without the shortcut
      {9, 0, 0, 1, 0, 0},         // below the procedure's line
      {13, 0, 0, 0, 0x1010, 8},
      {14, 0, 0, 0, 0x1008, 8},
      {15, 0, 0, 0, 0x1018, 0},   // no code of its own: the next line's start
      {20, 0, 0, 0, 0x1018, 0x28},
      {31, 0, 0, 1, 0, 0},        // past iLineMax
  };
  for (const Case& c : cases) {
    GAdr a;
    int32_t size = -1, lck = -1;
    int isData = -1;
    const int rc = ST_AdrFromProcAndILine(&a, &size, &lck, &isData, p, c.line, 0, c.noShortcut,
                                          c.preferInOrder);
    EXPECT_EQ(rc, c.want) << c.line;
    if (c.want == 0) {
      EXPECT_EQ(u64(a), c.adr) << c.line;
    } else {
      EXPECT_TRUE(gadr_is_invalid(&a)) << c.line;
    }
    EXPECT_EQ(size, c.size) << c.line;
    EXPECT_EQ(isData, 0) << c.line;
  }
  int32_t lck = -1;
  GAdr a;
  ST_AdrFromProcAndILine(&a, nullptr, &lck, nullptr, p, 14, 0, 1, 0);
  EXPECT_EQ(lck, 3);
  o.at(1)->isNotText = 1;
  int isData = 0;
  ST_AdrFromProcAndILine(&a, nullptr, &lck, &isData, p, 14, 0, 1, 0);
  EXPECT_EQ(lck, ST_LCK_DATA);
  EXPECT_EQ(isData, 1);
  o.at(1)->isNotText = 0;

  // A line between the last line stab and iLineMax: the procedure is the
  // last of its file, and no procedure follows it: end (or invalid with qvd).
  ST_SetDebugFlagFNumber(STFLAG_MoreFixForLastExecSourceLineInFile, 0);
  ST_AdrFromProcAndILine(&a, nullptr, nullptr, nullptr, p, 25, 0, 1, 0);
  EXPECT_EQ(u64(a), 0x1040u);
  ST_SetDebugFlagFNumber(STFLAG_qvd, 1);
  EXPECT_EQ(ST_AdrFromProcAndILine(&a, nullptr, nullptr, nullptr, p, 25, 0, 1, 0), 0);
  EXPECT_TRUE(gadr_is_invalid(&a));
  ST_SetDebugFlagFNumber(STFLAG_qvd, 0);
  // With MoreFixForLastExecSourceLineInFile (the default) the last line
  // stab walked.
  ST_SetDebugFlagFNumber(STFLAG_MoreFixForLastExecSourceLineInFile, 1);
  ST_AdrFromProcAndILine(&a, nullptr, nullptr, nullptr, p, 25, 0, 1, 0);
  EXPECT_EQ(u64(a), 0x1018u);

  // preferInOrder moves from line 13's record off the chain to an in-order
  // record of the same line, when one exists.
  o.at(3)->iLine = 13;
  o.at(2)->nextByILine = 1;
  o.at(1)->nextByILine = 0;
  ST_AdrFromProcAndILine(&a, nullptr, nullptr, nullptr, p, 13, 0, 1, 1);
  EXPECT_EQ(u64(a), 0x1018u);
  ST_AdrFromProcAndILine(&a, nullptr, nullptr, nullptr, p, 13, 0, 1, 0);
  EXPECT_EQ(u64(a), 0x1010u);

  // First and last line addresses, relative lines.
  o.at(0)->flags |= ST_LINESTAB_FLAG_SKIPPED;
  o.at(3)->flags |= ST_LINESTAB_FLAG_SKIPPED;
  ST_FirstLineAdrFromProc(&a, p);
  EXPECT_EQ(u64(a), 0x1008u);
  ST_LastLineAdrFromProc(&a, p);
  EXPECT_EQ(u64(a), 0x1010u);
  ST_FirstLineAdrFromProc(&a, nullptr);
  EXPECT_TRUE(gadr_is_invalid(&a));
  EXPECT_EQ(ST_RelativeLineFromProcAndILine(p, 11), 1);
  EXPECT_EQ(ST_ILineFromProcAndRelativeLine(p, 1), 11);
  EXPECT_EQ(ST_RelativeLineFromProcAndILine(p, 10), -1);
  EXPECT_EQ(ST_ILineFromProcAndRelativeLine(p, 21), -1);
  EXPECT_EQ(ST_ILineFromProcAndRelativeLine(p, 20), 30);
  ST_AdrFromProcAndRelativeLine(&a, nullptr, nullptr, nullptr, p, 4, 0, 1, 0);
  EXPECT_EQ(u64(a), 0x1008u);
}

TEST_F(LineMap, LineKindsAndDataLines) {
  OneProc o({{12, 0, kIn, 1, 0},
             {12, 4, 0, 1, -1},
             {13, 8, ST_LINESTAB_FLAG_24, 1, -1},
             {14, 12, ST_LINESTAB_FLAG_25 | kIn, 1, -1},
             {15, 16, 0, 1, -1},
             {16, 20, ST_LINESTAB_FLAG_SKIPPED, 1, -1}});
  const STProc* p = o.proc;
  EXPECT_EQ(ST_LineKindFromProcAndLineStab(p, o.at(1)), 1);  // the run holds an in-order record
  EXPECT_EQ(ST_LineKindFromProcAndLineStab(p, o.at(2)), 3);
  EXPECT_TRUE(ST_IsPercentMarkedLineFromProcAndLineStab(p, o.at(2)));
  EXPECT_TRUE(ST_IsHashMarkedLineFromProcAndLineStab(p, o.at(3)));
  EXPECT_EQ(ST_LineKindFromProcAndLineStab(p, o.at(4)), 2);
  EXPECT_EQ(ST_LineKindFromProcAndLineStab(p, o.at(5)), 0);
  EXPECT_EQ(ST_LineKindFromProcAndLineStab(p, nullptr), 0);

  o.at(1)->lck = ST_LCK_DATA;
  STLineStab* out = nullptr;
  EXPECT_EQ(ST_IsDataFromLineStab(o.at(0), p, 0, 0, &out), 0);  // the next record bounds it
  EXPECT_EQ(ST_IsDataFromLineStab(o.at(1), p, 0, 0, &out), 1);
  EXPECT_EQ(out, o.at(1));
  EXPECT_EQ(ST_IsDataFromLineStab(o.at(1), p, 1, 0, &out), 0);
  o.at(2)->isNotText = 1;  // a merged record never counts
  EXPECT_EQ(ST_IsDataFromLineStab(o.at(2), p, 0, 0, nullptr), 0);
  GAdr a = gadr_make(0x1005);
  EXPECT_EQ(ST_IsDataFromProcAndAdr(p, &a, 0), 1);
}

// Two procedures of one file, f (lines 10..40) and g (lines 20..30) nested in
// it by their lines, in a C or a C++ file.
struct TwoProcs {
  DbgRecords r;
  explicit TwoProcs(uint8_t language, const char* fName = "f", const char* gName = "g") {
    r.dbg.fHasAddresses = 1;
    r.sym(6, 0, fName);
    r.sym(6, 0, gName);
    r.file("t.c", "t.c", "/t.c").language = language;
    for (int32_t line : {12, 22}) {
      STLineStab l{};
      l.iLine = line;
      l.flags = kIn;
      l.iLineStabMagic = -1;
      r.lines.push_back(l);
    }
    for (int i = 0; i < 2; ++i) {
      STProc& p = r.proc(i, i == 0 ? fName : gName);
      p.iFile = 0;
      p.iLineStab = i;
      p.iLineStabMax = i + 1;
      p.begin = gadr_make(0x100 + 0x100 * uint64_t(i));
      p.end = gadr_make(0x180 + 0x100 * uint64_t(i));
      p.iLine = i == 0 ? 10 : 20;
      p.iLineMax = i == 0 ? 40 : 30;
    }
    r.files[0].iProc = 0;
    r.files[0].iProcMax = 2;
    r.bind();
  }
  STProc* f() { return &r.procs[0]; }
  STProc* g() { return &r.procs[1]; }
};

TEST_F(LineMap, ProcedureOfFileAndLine) {
  {
    TwoProcs c(ST_LANG_C);
    const STFile* file = &c.r.files[0];
    EXPECT_EQ(ST_ProcFromFileAndILine(nullptr, file, 25), c.f());  // the first found
    STContext ctx{};
    ctx.proc = c.g();
    EXPECT_EQ(ST_ProcFromFileAndILine(&ctx, file, 25), c.g());  // from the context's procedure
    EXPECT_EQ(ST_ProcFromFileAndILine(&ctx, file, 15), c.f());  // wraps to the first
    EXPECT_EQ(ST_ProcFromFileAndILine(&ctx, file, 40), nullptr);
    EXPECT_EQ(ST_NumProcsFromFile(file), 2);
    EXPECT_EQ(ST_NumProcsFromFile(nullptr), 0);
    EXPECT_EQ(ST_RelativeLineFromFileAndILine(file, 25), 26);  // iLineFirstLbrac 0
    GAdr in = gadr_make(0x250), gap = gadr_make(0x1A0);
    EXPECT_TRUE(ST_IsAdrInProcsOfFile(file, &in));
    EXPECT_FALSE(ST_IsAdrInProcsOfFile(file, &gap));
    GAdr a;
    EXPECT_EQ(ST_AdrFromFileAndILine(&ctx, &a, nullptr, nullptr, nullptr, file, 22, 0, 1, 0), 0);
    EXPECT_EQ(u64(a), 0x200u);
    EXPECT_EQ(ST_AdrFromFileAndILine(&ctx, &a, nullptr, nullptr, nullptr, file, 45, 0, 1, 0), 1);
    EXPECT_TRUE(gadr_is_invalid(&a));
    // A line past f's last line stab but inside its lines: f is not the
    // last procedure of its file, so its end (invalid with qvd), whatever
    // MoreFixForLastExecSourceLineInFile says.
    EXPECT_EQ(ST_AdrFromProcAndILine(&a, nullptr, nullptr, nullptr, c.f(), 30, 0, 1, 0), 0);
    EXPECT_EQ(u64(a), 0x180u);
    ST_SetDebugFlagFNumber(STFLAG_qvd, 1);
    EXPECT_EQ(ST_AdrFromProcAndILine(&a, nullptr, nullptr, nullptr, c.f(), 30, 0, 1, 0), 0);
    EXPECT_TRUE(gadr_is_invalid(&a));
    ST_SetDebugFlagFNumber(STFLAG_qvd, 0);
    // g is the last: the address of the last line stab walked.
    EXPECT_EQ(ST_AdrFromProcAndILine(&a, nullptr, nullptr, nullptr, c.g(), 28, 0, 1, 0), 0);
    EXPECT_EQ(u64(a), 0x200u);
  }
  {
    TwoProcs cpp(ST_LANG_CXX);
    const STFile* file = &cpp.r.files[0];
    EXPECT_EQ(ST_ProcFromFileAndILine(nullptr, file, 25), cpp.g());  // starts on the later line
    STContext ctx{};
    ctx.proc = cpp.g();
    EXPECT_EQ(ST_ProcFromFileAndILine(&ctx, file, 25), cpp.g());
    // The name rules consider only names nested in each other.
    ctx.fNameNesting = 1;
    EXPECT_EQ(ST_ProcFromFileAndILine(&ctx, file, 25), cpp.g());
    ctx.proc = cpp.f();
    EXPECT_EQ(ST_ProcFromFileAndILine(&ctx, file, 25), cpp.f());
  }
  {
    TwoProcs nested(ST_LANG_CXX, "f", "f::g");
    STContext ctx{};
    ctx.proc = nested.f();
    ctx.fNameNesting = 1;
    EXPECT_EQ(ST_ProcFromFileAndILine(&ctx, &nested.r.files[0], 25), nested.g());
    // A procedure whose begin equals its end is passed over.
    nested.g()->end = nested.g()->begin;
    EXPECT_EQ(ST_ProcFromFileAndILine(&ctx, &nested.r.files[0], 25), nested.f());
  }
  {
    TwoProcs asmFile(ST_LANG_ASSEMBLY);
    asmFile.g()->iLine = asmFile.g()->iLineMax = 50;
    EXPECT_EQ(ST_ProcFromFileAndILine(nullptr, &asmFile.r.files[0], 50), asmFile.g());
  }
}

// A procedure with two nested code blocks: [0x1008, 0x1018) holding a block
// [0x100C, 0x1010), and [0x1020, 0x1030).
TEST_F(LineMap, ScopeEndsAndTheLineHeuristic) {
  OneProc o({{12, 0, kIn, 1, 0}, {13, 8, kIn, 1, -1}, {16, 24, kIn, 1, -1}, {18, 32, kIn, 1, -1}});
  DbgRecords& r = o.r;
  r.syms.clear();
  auto block = [&](uint64_t v, uint8_t st, int32_t index) {
    const int i = r.sym(st, 4, "", index, 1);
    r.syms[size_t(i)].value = int64_t(v);
    return i;
  };
  block(0x1000, 6, 0);  // p; its Isym aux entry gives the skip
  block(0x1008, 7, 5);
  block(0x100C, 7, 4);
  block(0x1010, 8, 2);
  block(0x1018, 8, 1);
  block(0x1020, 7, 7);
  block(0x1030, 8, 5);
  block(0x1040, 8, 0);
  r.syms[0].index = r.aux(ST_AT_ISYM, 8);
  r.bind();
  const STProc* p = o.proc;
  struct Case {
    uint64_t adr;
    int want;
  };
  const Case cases[] = {{0x1018, 1}, {0x1010, 1}, {0x1030, 1}, {0x1040, 0},
                        {0x1014, 0}, {0x1008, 0}, {0x101C, 0}};
  for (const Case& c : cases) {
    GAdr a = gadr_make(c.adr);
    EXPECT_EQ(IsEndScopeAdrFromProcAndILine(p, &a), c.want) << std::hex << c.adr;
  }
  EXPECT_EQ(said(), "");
  // Line 15 has no code; the next line stab (16 at 0x1018) is a block's end:
  // without ImproveAdrFromProcAndILineHeuristic the previous line stab's
  // address is taken instead.
  ST_SetDebugFlagFNumber(STFLAG_ImproveAdrFromProcAndILineHeuristic, 0);
  GAdr a;
  ST_AdrFromProcAndILine(&a, nullptr, nullptr, nullptr, p, 15, 0, 1, 0);
  EXPECT_EQ(u64(a), 0x1008u);
  ST_AdrFromProcAndILine(&a, nullptr, nullptr, nullptr, p, 17, 0, 1, 0);
  EXPECT_EQ(u64(a), 0x1020u);  // 0x1020 ends no block
  // Broken linkage: a block whose End index does not lie beyond it.
  r.syms[1].index = 1;
  GAdr e = gadr_make(0x1018);
  EXPECT_EQ(IsEndScopeAdrFromProcAndILine(p, &e), 0);
  EXPECT_EQ(said(), "[IsEndScopeAdrFromProcAndILine]: bad sym linkage in \"\"\n");
}

}  // namespace

namespace {

// A local x declared on line 15 inside a block [0x1008, 0x1018) that holds a
// second block [0x100C, 0x1010); a third block [0x1020, 0x1030).
TEST_F(LineMap, ScopeEndOfALocalDeclaredOnTheLine) {
  OneProc o({{12, 0, kIn, 1, 0}, {13, 8, kIn, 1, -1}, {16, 24, kIn, 1, -1}, {18, 32, kIn, 1, -1}});
  DbgRecords& r = o.r;
  r.syms.clear();
  auto add = [&](uint8_t st, uint8_t stm, const char* name, int32_t index, uint64_t v) {
    const int i = r.sym(st, stm, name, index, 1);
    r.syms[size_t(i)].value = int64_t(v);
  };
  add(6, 0, "p", 0, 0x1000);
  add(7, 4, "", 6, 0x1008);
  add(4, 0, "x", -1, 0);
  add(7, 4, "", 5, 0x100C);
  add(8, 4, "", 3, 0x1010);
  add(8, 4, "", 1, 0x1018);
  add(7, 4, "", 8, 0x1020);
  add(8, 4, "", 6, 0x1030);
  add(8, 0, "", 0, 0x1040);
  r.syms[0].index = r.aux(ST_AT_ISYM, 9);
  r.files[0].iLineMax = 40;
  STCrossReference decl{};
  decl.iSym = 2;
  decl.iFile = 0;
  decl.iLine = 15;
  decl.refType = 1;
  r.crossRefs.push_back(decl);
  STCrossReference use = decl;
  use.iLine = 14;
  use.refType = 2;  // a use, no declaration
  r.crossRefs.push_back(use);
  r.bind();
  const STProc* p = o.proc;
  GAdr end1 = gadr_make(0x1018), end2 = gadr_make(0x1010);
  EXPECT_TRUE(ST_IsScopeEndOfLocalFromProcAndILine(p, 15, &end1));
  EXPECT_FALSE(ST_IsScopeEndOfLocalFromProcAndILine(p, 15, &end2));
  EXPECT_FALSE(ST_IsScopeEndOfLocalFromProcAndILine(p, 14, &end1));
  // With ImproveAdrFromProcAndILineHeuristic (the default) only a line
  // declaring a local whose scope ends there moves to the previous line
  // stab; without it every line without code at a block's end does.
  struct Case {
    int32_t line;
    int heuristic;
    uint64_t want;
  };
  const Case cases[] = {{15, 1, 0x1008}, {14, 1, 0x1018}, {15, 0, 0x1008}, {14, 0, 0x1008}};
  for (const Case& c : cases) {
    ST_SetDebugFlagFNumber(STFLAG_ImproveAdrFromProcAndILineHeuristic, c.heuristic);
    GAdr a;
    ST_AdrFromProcAndILine(&a, nullptr, nullptr, nullptr, p, c.line, 0, 1, 0);
    EXPECT_EQ(u64(a), c.want) << c.line << " " << c.heuristic;
  }
  EXPECT_EQ(said(), "");
  STDbg_TableFree(&r.dbg, STDBG_REFERENCES);
}

}  // namespace

namespace {

// With FixCpp11 (the default) a walk from a lambda's procedure starts at the procedure
// enclosing it: f and the lambda inside it both start on line 20, and the
// one met first is kept.
TEST_F(LineMap, ALambdaContextStartsAtItsEnclosingProcedure) {
  TwoProcs t(ST_LANG_CXX, "f", "f::[lambda (int) (instance 1)]::operator ()");
  DbgRecords& r = t.r;
  r.dbg.version = 39;  // lambdas known by their names
  r.syms.clear();
  r.sym(6, 0, "f", 0, 1);
  r.sym(6, 0, "f::[lambda (int) (instance 1)]::operator ()", 0, 1);
  r.sym(8, 0, "", 1, 1);
  r.sym(8, 0, "", 0, 1);
  r.syms[0].index = r.aux(ST_AT_ISYM, 4);
  r.syms[1].index = r.aux(ST_AT_ISYM, 3);
  r.bind();
  t.g()->iLine = 20;
  t.f()->iLine = 20;
  STContext ctx{};
  ctx.proc = t.g();
  ASSERT_TRUE(ST_IsLambdaProc(t.g()));
  EXPECT_EQ(ST_ProcFromFileAndILine(&ctx, &r.files[0], 25), t.f());  // FixCpp11 is on by default
  ST_SetDebugFlagFNumber(STFLAG_FixCpp11, 0);
  EXPECT_EQ(ST_ProcFromFileAndILine(&ctx, &r.files[0], 25), t.g());
  EXPECT_EQ(said(), "");
}

}  // namespace

namespace {

// Seeded damage to every field the walks read: each query ends, stays
// inside the procedure's line stabs (the sanitizer build checks the reads)
// and answers a line stab of the procedure or nothing.
TEST_F(LineMap, DamagedLineTablesEnd) {
  std::mt19937 rng(2024);
  const uint32_t flagBits[] = {ST_LINESTAB_FLAG_IN_ORDER, ST_LINESTAB_FLAG_SKIPPED,
                               ST_LINESTAB_FLAG_SAME_LINE_BEFORE, ST_LINESTAB_FLAG_SAME_LINE_AFTER,
                               ST_LINESTAB_FLAG_24, ST_LINESTAB_FLAG_25};
  for (int round = 0; round < 200; ++round) {
    std::vector<LineRow> rows;
    const int n = 1 + int(rng() % 12);
    for (int i = 0; i < n; ++i) {
      uint32_t flags = 0;
      for (uint32_t f : flagBits) {
        if (rng() % 3 == 0) flags |= f;
      }
      rows.push_back({int32_t(8 + rng() % 16), int32_t(rng() % 80) - 8, flags,
                      int16_t(int(rng() % 9) - 4), int16_t(int(rng() % 9) - 4)});
    }
    OneProc o(rows, rng() % 4 == 0 ? 16 : 41);
    o.proc->iLineStabFirstByILine = int32_t(rng() % uint32_t(n));
    const STProc* p = o.proc;
    const STLineStab* first = o.at(0);
    const STLineStab* end = first + n;
    auto inside = [&](const STLineStab* s) { return s == nullptr || (s >= first && s < end); };
    for (uint64_t adr = 0xFF8; adr < 0x1048; adr += 3) {
      GAdr a = gadr_make(adr);
      for (int mode = 0; mode < 8; ++mode) {
        int32_t off = 0, toNext = 0;
        EXPECT_TRUE(inside(ST_LineStabFromProcAndAdr(&off, &toNext, p, &a, mode & 1, 0, mode & 2, mode & 4)));
      }
      ST_IsDataFromProcAndAdr(p, &a, 1);
    }
    for (int32_t line = 6; line < 34; ++line) {
      GAdr a;
      for (int mode = 0; mode < 8; ++mode) {
        ST_AdrFromProcAndILine(&a, nullptr, nullptr, nullptr, p, line, mode & 1, mode & 2, mode & 4);
      }
      EXPECT_TRUE(inside(ST_LineStabFromProcAndILine(p, line)));
    }
    for (int i = 0; i < n; ++i) {
      for (int mode = 0; mode < 4; ++mode) {
        EXPECT_TRUE(inside(ST_NextLineStabFromProc(p, o.at(i), mode & 1, mode & 2)));
      }
      ST_LineKindFromProcAndLineStab(p, o.at(i));
      STLineStab* data = nullptr;
      ST_IsDataFromLineStab(o.at(i), p, 1, 1, &data);
      EXPECT_TRUE(inside(data));
    }
    GAdr a;
    ST_FirstLineAdrFromProc(&a, p);
    ST_LastLineAdrFromProc(&a, p);
    messages.clear();
  }
}

}  // namespace

// The links of a debug object's line stabs: noting, while the Lines table
// is read, the line stabs whose links are not those of their neighbours,
// and the check of every procedure's links once the whole object is read.
//
// The walks over a procedure's line stabs in line order follow nextByILine
// (and the join of a line's line stabs prevByILine) from record to record.
// Whatever NoSanityCheck says, the links of each procedure are checked once
// both tables are read: no chain comes back to a record it passed, the
// chains from the procedure's first line stab and from its first one by
// line stay inside its line stabs, and no line stab belongs to two
// procedures (so that each procedure's line stabs are looked at once).  A
// procedure that fails loses its links with a warning: every line stab
// then leads to the next one by position and back to the one before, and
// its walks take its line stabs in address order, as those of objects
// older than the links do.
//
// Most line stabs lead to their neighbours by position (nextByILine 1,
// prevByILine -1); reading the table notes the others, so that the check
// looks at those alone and not at the whole table again.

#include "dbgobj/st_dbgsym.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "gen_mem.h"
#include "base/st_alloc.h"
#include "base/st_message.h"
#include "dbgobj/st_dbg.h"
#include "dbgobj/st_dbgio.h"

using namespace stdbgio;

namespace {

constexpr uint32_t kSameLineMarks =
    ST_LINESTAB_FLAG_SAME_LINE_BEFORE | ST_LINESTAB_FLAG_SAME_LINE_AFTER;

// A line stab whose links are not those of its neighbours: its position
// and its links.
struct LineLinkNote {
  int32_t at;
  int16_t next, prev;
};

// The notes as the object keeps them: one block of the count (8 bytes),
// then the notes.
constexpr size_t kNotesAt = sizeof(int64_t);

inline bool neighbour_links(const STLineStab& r) {
  return r.nextByILine == 1 && r.prevByILine == -1;
}

}  // namespace

namespace stdbgio {

LineLinkNotes::~LineLinkNotes() { gen_hook_free(block_); }

bool LineLinkNotes::room(int64_t more) {
  if (count_ + more <= capacity_ && block_ != nullptr) return true;
  const int64_t want = std::max({count_ + more, 2 * capacity_, int64_t(256)});
  void* grown =
      gen_hook_realloc(block_, int64_t(kNotesAt + uint64_t(want) * sizeof(LineLinkNote)));
  if (grown == nullptr) {
    failed_ = true;
    return false;
  }
  block_ = static_cast<char*>(grown);
  capacity_ = want;
  return true;
}

void LineLinkNotes::add(const STLineStab& r, int32_t at) {
  if (!room(1)) return;
  reinterpret_cast<LineLinkNote*>(block_ + kNotesAt)[count_++] = {at, r.nextByILine,
                                                                  r.prevByILine};
}

void LineLinkNotes::note(const STLineStab* r, int32_t from, int32_t to) {
  for (int32_t j = from; j < to; ++j, ++r)
    if (__builtin_expect(!neighbour_links(*r), 0)) add(*r, j);
}

bool LineLinkNotes::give(STDbg* dbg) {
  gen_free_and_null(&dbg->lineLinkNotes);
  if (failed_ || !room(0)) return false;
  const uint64_t bytes = kNotesAt + uint64_t(count_) * sizeof(LineLinkNote);
  if (void* fitted = gen_hook_realloc(block_, int64_t(bytes))) block_ = static_cast<char*>(fitted);
  std::memcpy(block_, &count_, sizeof count_);
  dbg->lineLinkNotes = block_;
  block_ = nullptr;
  count_ = capacity_ = 0;
  return true;
}

}  // namespace stdbgio

namespace {

// A procedure whose line stabs [a, b) lie inside the table, with its
// first line stab by line.
struct LineRange {
  int32_t a, b;
  int32_t iProc;
  int32_t firstByLine;
};

constexpr const char* kLinksDropped = "its line stabs are walked in address order";

// Whether the noted links of [a, b) (the others lead to neighbours) lead
// one way: every nextByILine forward to at most b (0 ends) and every
// prevByILine back to at least a - 1.  No chain then comes back, and every
// one stays inside.
bool links_go_one_way(const LineLinkNote* n, size_t count, int32_t a, int32_t b) {
  for (size_t k = 0; k < count; ++k) {
    const int32_t j = n[k].at;
    if (uint32_t(int32_t(n[k].next)) > uint32_t(b - j) ||
        uint32_t(-int32_t(n[k].prev)) > uint32_t(j - a + 1))
      return false;
  }
  return true;
}

// The links of [a, b), position by position from a.
struct RangeLinks {
  STVector<int16_t> next, prev;
  void fill(const LineLinkNote* n, size_t count, int32_t a, int32_t b) {
    next.assign(size_t(b - a), 1);
    prev.assign(size_t(b - a), -1);
    for (size_t k = 0; k < count; ++k) {
      next[size_t(n[k].at - a)] = n[k].next;
      prev[size_t(n[k].at - a)] = n[k].prev;
    }
  }
};

// Whether the links of one procedure's line stabs r, whose first line stab
// by line is firstByLine, fail the check (reported).  Positions outside r
// end a chain.
bool line_links_fault(const STDbg* dbg, const char* name, const LineRange& r, int32_t firstByLine,
                      const RangeLinks& links, STVector<uint8_t>& state) {
  const char* file = file_name(dbg);
  const auto inside = [&](int64_t j) { return j >= r.a && j < r.b; };
  for (const STVector<int16_t>* link : {&links.next, &links.prev}) {
    // 0 not yet passed, 1 on the chain being followed, 2 known to end.
    state.assign(size_t(r.b - r.a), 0);
    for (int32_t i = r.a; i < r.b; ++i) {
      for (int64_t j = i; inside(j) && state[size_t(j - r.a)] != 2;) {
        uint8_t& s = state[size_t(j - r.a)];
        if (s == 1) {
          ST_WarningMessage(
              "[STDbg_Read] procedure \"%s\" (Procs record %d) of \"%s\": its %s chain comes "
              "back to Lines record %d; %s",
              name, r.iProc, file, link == &links.next ? "nextByILine" : "prevByILine", int32_t(j),
              kLinksDropped);
          return true;
        }
        s = 1;
        const int16_t d = (*link)[size_t(j - r.a)];
        if (d == 0) break;
        j += d;
      }
      for (int64_t j = i; inside(j) && state[size_t(j - r.a)] == 1;) {
        state[size_t(j - r.a)] = 2;
        const int16_t d = (*link)[size_t(j - r.a)];
        if (d == 0) break;
        j += d;
      }
    }
  }
  // No chain comes back: each of these ends within b - a steps.
  for (int32_t first : {r.a, firstByLine}) {
    for (int64_t j = first; inside(j);) {
      const int16_t d = links.next[size_t(j - r.a)];
      if (d == 0 || j + d == r.b) break;
      if (!inside(j + d)) {
        ST_WarningMessage(
            "[STDbg_Read] procedure \"%s\" (Procs record %d) of \"%s\": Lines record %d has "
            "nextByILine %d, which leads outside its line stabs %d to %d; %s",
            name, r.iProc, file, int32_t(j), int32_t(d), r.a, r.b - 1, kLinksDropped);
        return true;
      }
      j += d;
    }
  }
  return false;
}

// The procedure's line stabs lead from each to the next by position.
void drop_line_links(STLineStab* l, STProc* procs, const LineRange& r) {
  for (int32_t j = r.a; j < r.b; ++j) {
    l[j].nextByILine = 1;
    l[j].prevByILine = -1;
    l[j].flags &= ~kSameLineMarks;
  }
  procs[r.iProc].iLineStabFirstByILine = -1;
}

// The check over every procedure of an object whose Procs and Lines are
// both read, with the notes of its line stabs (count of them, by position).
// Never fails the read.
void check_line_links(STDbg* dbg, const LineLinkNote* notes, size_t count) {
  auto* lines = static_cast<STLineStab*>(dbg->tables[STDBG_LINES].array);
  auto* procs = static_cast<STProc*>(dbg->tables[STDBG_PROCS].array);
  const int32_t numLines = lines != nullptr ? dbg->tables[STDBG_LINES].count : 0;
  const int32_t numProcs = procs != nullptr ? dbg->tables[STDBG_PROCS].count : 0;
  if (numLines <= 0 || numProcs <= 0) return;
  // The procedures with line stabs, by their first line stab: in table
  // order as the builder leaves them, else sorted.
  STVector<LineRange> ranges;
  ranges.reserve(size_t(numProcs));
  bool sorted = true;
  for (int32_t i = 0; i < numProcs; ++i) {
    const STProc& p = procs[i];
    // Other ranges give no walk: no line stab of them is found.
    if (p.iLineStab < 0 || p.iLineStab >= p.iLineStabMax || p.iLineStabMax > numLines) continue;
    if (!ranges.empty() && p.iLineStab < ranges.back().a) sorted = false;
    ranges.push_back({p.iLineStab, p.iLineStabMax, i, p.iLineStabFirstByILine});
  }
  if (!sorted) {
    std::sort(ranges.begin(), ranges.end(), [](const LineRange& x, const LineRange& y) {
      return x.a != y.a ? x.a < y.a : x.iProc < y.iProc;
    });
  }
  const char* file = file_name(dbg);
  auto name = [&](int32_t iProc) {
    return STDbg_StringFromIss(dbg, uint64_t(procs[iProc].useName));
  };
  RangeLinks links;
  STVector<uint8_t> state;
  size_t lo = 0;  // the first note not before the range looked at
  for (size_t i = 0; i < ranges.size();) {
    // The procedures whose line stabs overlap those of the first.
    size_t k = i + 1;
    int32_t end = ranges[i].b;
    for (; k < ranges.size() && ranges[k].a < end; ++k) end = std::max(end, ranges[k].b);
    if (k > i + 1) {
      const LineRange& x = ranges[i];
      const LineRange& y = ranges[i + 1];
      ST_WarningMessage(
          "[STDbg_Read] procedures \"%s\" (Procs record %d) and \"%s\" (Procs record %d) of "
          "\"%s\" both hold Lines records %d to %d; their line stabs are walked in address order",
          name(x.iProc), x.iProc, name(y.iProc), y.iProc, file, y.a, std::min(x.b, y.b) - 1);
      for (size_t m = i; m < k; ++m) drop_line_links(lines, procs, ranges[m]);
      i = k;
      continue;
    }
    const LineRange& r = ranges[i];
    i = k;
    while (lo < count && notes[lo].at < r.a) ++lo;
    size_t hi = lo;
    while (hi < count && notes[hi].at < r.b) ++hi;
    const int32_t firstByLine = r.firstByLine;
    bool fault = false;
    if (firstByLine != -1 && (firstByLine < r.a || firstByLine >= r.b)) {
      ST_WarningMessage(
          "[STDbg_Read] procedure \"%s\" (Procs record %d) of \"%s\": iLineStabFirstByILine %d "
          "lies outside its line stabs %d to %d; %s",
          name(r.iProc), r.iProc, file, firstByLine, r.a, r.b - 1, kLinksDropped);
      fault = true;
    } else if (!links_go_one_way(notes + lo, hi - lo, r.a, r.b)) {
      links.fill(notes + lo, hi - lo, r.a, r.b);
      fault = line_links_fault(dbg, name(r.iProc), r, firstByLine == -1 ? r.a : firstByLine, links,
                               state);
    }
    if (fault) drop_line_links(lines, procs, r);
    lo = hi;
  }
}

}  // namespace

void STDbg_CheckLineStabLinks(STDbg* dbg) {
  if (dbg == nullptr || dbg->lineLinkNotes == nullptr) return;
  // Without the procedures the notes wait for a read that brings them.
  if (!(dbg->head[STDBG_PROCS].state & ST_TABLE_LOADED)) return;
  const auto* block = static_cast<const char*>(dbg->lineLinkNotes);
  int64_t count = 0;
  std::memcpy(&count, block, sizeof count);
  check_line_links(dbg, reinterpret_cast<const LineLinkNote*>(block + kNotesAt), size_t(count));
  gen_free_and_null(&dbg->lineLinkNotes);
}


// Line-stab linking of a built debug object.

#include "builder/st_dbglink.h"

#include "gen_mem.h"
#include "namemap/st_dnmsort.h"
#include "base/st_message.h"
#include "base/st_string.h"
#include "dbgobj/st_dbg.h"

namespace {

constexpr uint32_t kInOrder = ST_LINESTAB_FLAG_IN_ORDER;
constexpr uint32_t kSkipped = ST_LINESTAB_FLAG_SKIPPED;
constexpr uint32_t kSameBefore = ST_LINESTAB_FLAG_SAME_LINE_BEFORE;
constexpr uint32_t kSameAfter = ST_LINESTAB_FLAG_SAME_LINE_AFTER;
// Either of the two flags is enough to count a stab as merged.
constexpr uint32_t kMerged = ST_LINESTAB_FLAG_24 | ST_LINESTAB_FLAG_25;

enum : uint8_t { kLckThenEnd = 5, kLckElse = 6 };

bool merged(const STLineStab* s) { return (s->flags & kMerged) != 0; }
// Tests the IGNORED flag, which here protects an unmerged stab: the filter in link_proc keeps it
// whatever its line or address.
bool kept(const STLineStab* s) { return (s->flags & ST_LINESTAB_FLAG_IGNORED) != 0; }
bool skipped(const STLineStab* s) { return (s->flags & kSkipped) != 0; }
// -32768 is left out because a distance is stored negated in the neighbouring stab as well, and
// 32768 does not fit in 16 bits.
bool fits16(int64_t d) { return d >= -32767 && d <= 32767; }

void mark_skipped(STLineStab* s) { s->flags |= kSkipped; }

// Steps 1 to 9 for one procedure whose line stabs are [first, end).
void link_proc(STDbg* dbg, STProc* proc, STLineStab* lines, STLineStab** arr) {
  STLineStab* first = lines + proc->iLineStab;
  STLineStab* const end = lines + proc->iLineStabMax;

  // Hidden prefix.
  const int hidden = ST_LeadingLineStabCount(first, end, proc->iLine);
  // Hidden stabs are chained in table order, one step forward and one back, with 0 as the start.
  // The last one leads to the first visible stab.
  for (int i = 0; i < hidden; ++i) {
    first[i].flags |= kSkipped | kInOrder;
    first[i].nextByILine = 1;
    first[i].prevByILine = i == 0 ? 0 : -1;
  }
  first += hidden;
  if (first == end) return;

  const int64_t size = int64_t(gadr_to_u64(&proc->end)) - int64_t(gadr_to_u64(&proc->begin));
  // The first visible stab enters the list without passing the filter, so its old marks are
  // cleared here.
  first->flags &= ~(kSkipped | kSameBefore | kSameAfter);

  // A single line stab at or past the end describes no code of the procedure.
  if (!STConfig_GetOption(STFLAG_NoTicket74814Fix) && first + 1 == end && !kept(first) &&
      size > 0 && first->dadr >= size) {
    mark_skipped(first);
    // An index of -1 tells readers that there are no line stabs, and a later linking passes over
    // the procedure.
    proc->iLineStab = proc->iLineStabMax = -1;
    return;
  }

  // Filter, in address order.
  const bool skipMerged = STConfig_GetOption(STFLAG_skipMergedLinestabs) != 0;
  int32_t n = 0;
  int32_t numMerged = 0;
  uint8_t legacy = 0;
  arr[n++] = first;
  // The order of the tests matters: merged and protected stabs are settled before the line and
  // address rules can drop them.
  for (STLineStab* s = first + 1; s < end; ++s) {
    const STLineStab* next = s + 1 < end ? s + 1 : nullptr;
    bool keep;
    if (merged(s)) {
      keep = !skipMerged;
      if (keep) ++numMerged;
    } else if (kept(s)) {
      keep = true;
    } else if (next != nullptr && next->iLine == s->iLine && s->onlyEntryIsFromPreviousLine == 1 &&
               s->lck == kLckThenEnd && next->lck == kLckElse) {
      keep = false;
    } else if (s->iLine == arr[n - 1]->iLine || s->isNotText == 1) {
      keep = false;
      legacy = 1;
    } else if (next != nullptr && next->dadr == s->dadr) {
      keep = false;
    } else {
      keep = size <= 0 || s->dadr < size;
    }
    s->flags &= ~kInOrder;
    if (keep) {
      // Marks of an earlier linking would mislead the run scans below.
      s->flags &= ~(kSkipped | kSameBefore | kSameAfter);
      arr[n++] = s;
    } else {
      s->flags |= kSkipped;
      s->nextByILine = s->prevByILine = 0;
    }
  }
  proc->legacyProcFlag = legacy;

  // Sorting the pointers leaves the stabs themselves in address order, which the run scans and the
  // displacements rely on.
  ST_Sort(nullptr, arr, n, int32_t(sizeof(STLineStab*)), ST_CompareLineStabsByILine, nullptr);
  proc->iLineStabFirstByILine = int32_t(arr[0] - lines);

  // Link in (iLine, dadr) order.
  bool overflow = false;
  arr[0]->prevByILine = 0;
  for (int32_t k = 1; k < n && !overflow; ++k) {
    STLineStab* p = arr[k - 1];
    STLineStab* c = arr[k];
    // Displacements count table records and may point backwards: going from record 5 to record 3
    // stores -2 as next and 2 as prev.
    const int64_t d = c - p;
    if (!fits16(d)) {
      overflow = true;
      break;
    }
    p->nextByILine = int16_t(d);
    c->prevByILine = int16_t(-d);
    if (p->iLine == c->iLine) {
      p->flags |= kSameAfter;
      c->flags |= kSameBefore;
    }
  }
  if (!overflow) {
    // The last stab links to the end of the procedure's range, so a walk along the chain finishes
    // there.
    const int64_t d = end - arr[n - 1];
    if (fits16(d)) arr[n - 1]->nextByILine = int16_t(d);
    else overflow = true;
  }
  if (overflow) {
    ST_WarningMessage("displacement between line stabs for \"%s\" overflows signed 16 bit limit",
                      STDbg_StringFromIss(dbg, uint64_t(proc->useName)));
    // A chain with a gap cannot be followed, so the procedure gives up its line stabs altogether.
    proc->iLineStab = proc->iLineStabMax = -1;
    return;
  }

  // Merged stabs stay linked in the chain above but take no part in choosing the in-order stabs.
  // Closing the gaps keeps the array sorted.
  if (numMerged > 0) {
    int32_t m = 0;
    for (int32_t k = 0; k < n; ++k)
      if (!merged(arr[k])) arr[m++] = arr[k];
    n = m;
  }

  // The chain on which both line and address grow.
  STLineStab* cur = first;
  first->flags |= kInOrder;
  const STLineStab* run = nullptr;
  bool hasPending = false;
  int32_t pendingAdr = -1;
  bool outOfOrder = false;
  for (int32_t k = 0; k < n; ++k) {
    STLineStab* s = arr[k];
    if (s == first) continue;
    // The pending address belongs to a further stab of the current line. It stops mattering once a
    // stab beyond it turns up.
    if (hasPending && pendingAdr < s->dadr) hasPending = false;
    if (s->iLine == cur->iLine && s->dadr > cur->dadr) {
      hasPending = true;
      pendingAdr = s->dadr;
      continue;
    }
    if (s->iLine > cur->iLine && s->dadr >= cur->dadr && !(hasPending && s->dadr == pendingAdr)) {
      // When two lines share an address the earlier one gives way, except for the first stab,
      // which anchors the chain.
      if (s->dadr == cur->dadr && cur != first) mark_skipped(cur);
      const STLineStab* a = k + 1 < n ? arr[k + 1] : nullptr;
      const STLineStab* b = k + 2 < n ? arr[k + 2] : nullptr;
      if (a != nullptr && b != nullptr && cur->dadr < a->dadr && a->dadr < b->dadr &&
          b->dadr < s->dadr && cur->iLine < s->iLine && s->iLine < a->iLine &&
          a->iLine < b->iLine) {
        outOfOrder = true;
        continue;
      }
      // The stab before a in the table is examined too; a must not be the first, or that neighbour
      // would lie outside the visible range. If it drops back to an earlier line between cur and
      // a, s is left out in favour of a.
      if (a != nullptr && a != first) {
        const STLineStab* p = a - 1;
        if (!(p->flags & kInOrder) && cur->dadr < p->dadr && p->dadr < a->dadr &&
            a->dadr < s->dadr && (b == nullptr || s->dadr < b->dadr) && p->iLine < cur->iLine &&
            cur->iLine < s->iLine && s->iLine < a->iLine && (b == nullptr || a->iLine < b->iLine)) {
          outOfOrder = true;
          continue;
        }
      }
      // Looks for five stabs with rising lines and addresses that lie before s in address but
      // after it in line. Moving to s would lose them.
      if (run == nullptr && s > cur) {
        const STLineStab* found = nullptr;
        if (ST_FindOrderedLineStabRun(cur, end, -1, s->dadr, s->iLine, -1, 5, &found))
          run = found;
      }
      // While such a run stands, s is accepted only if it lies no later than the run's end, or if
      // it starts another run of five that stays below the run's last line and above its last
      // address.
      if (run == nullptr || s <= run ||
          ST_FindOrderedLineStabRun(s, end, run->iLine, -1, -1, run->dadr, 5, nullptr)) {
        s->flags |= kInOrder;
        run = nullptr;
        cur = s;
      } else {
        outOfOrder = true;
      }
      continue;
    }
    if (hasPending && s->dadr == pendingAdr) mark_skipped(s);
    outOfOrder = true;
  }
  // The flag is rewritten either way, so linking again does not leave a stale mark.
  if (outOfOrder) proc->procFlags |= ST_PROC_FLAG_LINES_OUT_OF_ORDER;
  else proc->procFlags &= ~ST_PROC_FLAG_LINES_OUT_OF_ORDER;
}

}  // namespace

int ST_CompareLineStabsByILine(void*, const void* a, const void* b) {
  const STLineStab* x = *static_cast<const STLineStab* const*>(a);
  const STLineStab* y = *static_cast<const STLineStab* const*>(b);
  // Explicit comparisons avoid the overflow that a subtraction could cause; equal line and address
  // compare as 0.
  if (x->iLine != y->iLine) return x->iLine < y->iLine ? -1 : 1;
  if (x->dadr != y->dadr) return x->dadr < y->dadr ? -1 : 1;
  return 0;
}

int ST_LeadingLineStabCount(const STLineStab* first, const STLineStab* end, int32_t procILine) {
  const STLineStab* p = first;
  while (p + 1 < end) {
    if (p->isNotText != 1 || p->iLine > procILine) break;
    // A line that appears twice with a rising address is stepped over as a pair. A stab must
    // remain behind the pair, so the prefix cannot take up the whole range.
    if (p + 2 < end && p[1].iLine == p->iLine && p[1].dadr > p->dadr) p += 2;
    else p += 1;
  }
  const STLineStab* unmerged = nullptr;
  // Among stabs at one address the visible part starts at the last. If that one is merged, it
  // falls back to the last unmerged one: three at address 0 with the third merged give a count of
  // 1.
  while (p + 1 < end && p[1].dadr == p->dadr) {
    if (!merged(p)) unmerged = p;
    ++p;
  }
  if (p < end && merged(p) && unmerged != nullptr) p = unmerged;
  return int(p - first);
}

// Takes stabs greedily in table order until need of them rise in both line and address. The bounds
// are strict, -1 lifts a bound, and out is written only on success. With the scan option off the
// result is false, so link_proc then sees no runs.
bool ST_FindOrderedLineStabRun(const STLineStab* start, const STLineStab* end, int32_t maxILine,
                               int32_t maxDadr, int32_t minILine, int32_t minDadr, int need,
                               const STLineStab** out) {
  if (!STConfig_GetOption(STFLAG_OutOfOrderLineScan) || end == nullptr || start == end)
    return false;
  const STLineStab* last = start;
  int found = 0;
  for (const STLineStab* r = start + 1; r < end && found < need; ++r) {
    // Stopping is enough here because the stabs are in address order, so later ones lie no lower.
    if (maxDadr != -1 && r->dadr >= maxDadr) break;
    if (skipped(r)) continue;
    if (r->iLine > last->iLine && r->dadr > last->dadr && (maxILine == -1 || r->iLine < maxILine) &&
        (minILine == -1 || r->iLine > minILine) && (minDadr == -1 || r->dadr > minDadr)) {
      last = r;
      ++found;
    }
  }
  if (found < need) return false;
  if (out != nullptr) *out = last;
  return true;
}

// Returns 0 also when there is nothing to link; 1 means the work array could not be allocated, and
// then no stab was changed.
int STDbg_LinkLineStabs(STDbg* dbg) {
  auto* lines = static_cast<STLineStab*>(dbg->tables[STDBG_LINES].array);
  const int32_t numLines = dbg->tables[STDBG_LINES].count;
  if (lines == nullptr || numLines <= 0) return 0;
  // These versions get a plain chain in table order with all stabs in order, and no procedure is
  // looked at.
  if (dbg->version < 17) {
    for (int32_t i = 0; i < numLines; ++i) {
      lines[i].nextByILine = 1;
      lines[i].prevByILine = -1;
      // Flag 19 as well: files of these versions read with it set, so the
      // object written is the one read back.
      lines[i].flags = (lines[i].flags | kInOrder | ST_LINESTAB_FLAG_19) &
                       ~(kSkipped | kSameBefore | kSameAfter);
    }
    return 0;
  }
  auto* procs = static_cast<STProc*>(dbg->tables[STDBG_PROCS].array);
  const int32_t numProcs = procs != nullptr ? dbg->tables[STDBG_PROCS].count : 0;
  // A procedure whose range is not inside the table is left alone.
  auto sound = [&](const STProc& p) {
    return p.iLineStab >= 0 && p.iLineStab < p.iLineStabMax && p.iLineStabMax <= numLines;
  };
  // One array, sized for the longest procedure, serves them all in turn.
  int32_t longest = 0;
  for (int32_t i = 0; i < numProcs; ++i)
    if (sound(procs[i]) && procs[i].iLineStabMax - procs[i].iLineStab > longest)
      longest = procs[i].iLineStabMax - procs[i].iLineStab;
  if (longest == 0) return 0;
  auto** arr = static_cast<STLineStab**>(gen_hook_calloc(size_t(longest) + 1, sizeof(STLineStab*)));
  if (arr == nullptr) return 1;
  for (int32_t i = 0; i < numProcs; ++i)
    if (sound(procs[i])) link_proc(dbg, &procs[i], lines, arr);
  gen_hook_free(arr);
  return 0;
}

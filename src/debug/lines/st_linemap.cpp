// Line stabs and line-address mapping.

#include "lines/st_linemap.h"

#include "base/st_codes.h"
#include "dbgobj/st_dbg.h"
#include "dbgobj/st_dbgacc.h"
#include "dbgobj/st_dbgsym.h"
#include "dbgobj/st_dbgtab.h"
#include "lookup/st_context.h"
#include "namemap/st_dnm.h"
#include "lookup/st_fileproc.h"
#include "base/st_message.h"
#include "lookup/st_proc.h"
#include "lookup/st_recacc.h"
#include "lookup/st_recname.h"
#include "scope/st_scope.h"
#include "lookup/st_stlookup.h"
#include "base/st_strwildlib.h"
#include "dbgobj/st_sympred.h"
#include "xref/st_xref.h"
#include "xref/st_xreflist.h"

namespace {

// The cross-reference kind the scope-end test reads.
constexpr uint8_t kXrefDeclaration = 1;

// Either bit counts as merged here; ST_LineKindFromProcAndLineStab tells the two apart, reporting
// bit 24 as kind 3 and bit 25 as kind 4.
constexpr uint32_t kMerged = ST_LINESTAB_FLAG_24 | ST_LINESTAB_FLAG_25;

bool skipped(const STLineStab* s) { return (s->flags & ST_LINESTAB_FLAG_SKIPPED) != 0; }
bool in_order(const STLineStab* s) { return (s->flags & ST_LINESTAB_FLAG_IN_ORDER) != 0; }
bool merged(const STLineStab* s) { return (s->flags & kMerged) != 0; }

// The procedure's line stabs [first, end); false without any.
struct Lines {
  STLineStab* first = nullptr;
  STLineStab* end = nullptr;
  int64_t count() const { return end - first; }
  // The end pointer itself is not held, so code that dereferences or steps from a record tests
  // this first.
  bool holds(const STLineStab* s) const { return s != nullptr && s >= first && s < end; }
};

// The bounds in out are overwritten even when the answer is false, so only the return value says
// whether they form a non-empty range.
bool lines_of(const STProc* proc, Lines* out) {
  if (proc == nullptr) return false;
  out->first = ST_FirstLineStabFromProc(proc);
  out->end = ST_EndLineStabFromProc(proc);
  return out->first != nullptr && out->end != nullptr && out->end > out->first;
}

// False without a debug object too. The walks then go record by record and ignore the skipped and
// in-order flags and the nextByILine distances.
bool linked(const STProc* proc) { return proc->dbg != nullptr && proc->dbg->version >= 17; }

// The address's offset from the procedure's begin, as a signed 32-bit value.
int32_t offset_in_proc(const STProc* proc, const GAdr* address) {
  // The subtraction is done in 64 bits and cut to the low 32, so an address below the begin comes
  // out negative: begin 0x1000 and address 0xFF0 give -16.
  return int32_t(uint32_t(gadr_to_u64(address) - gadr_to_u64(&proc->begin)));
}

// a - b in 32 bits, wrapping: a dadr from a damaged object or an address
// far from the procedure must not overflow.
int32_t diff32(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

GAdr at_dadr(const STProc* proc, int32_t dadr) {
  GAdr r;
  gadr_add_int(&r, &proc->begin, dadr);
  return r;
}

bool flag(int n) { return STConfig_GetOption(n) != 0; }

// A walk with a step bound: every chain of line stabs is followed at most as
// many times as the procedure has line stabs (plus one).
STLineStab* next_in(const STProc* proc, const Lines& lines, const STLineStab* curr,
                    const STLineStab* max, int inOrder, int byILine);

// Holds the step budget but not the position: the caller passes the current record to each call. A
// Walk is good for one pass, since left is never refilled. With 3 line stabs left starts at 4, so
// a fifth call returns NULL and a cycle in the links cannot hang the caller's loop.
struct Walk {
  const STProc* proc;
  Lines lines;
  int inOrder;
  int byILine;
  int64_t left;
  STLineStab* operator()(const STLineStab* s) {
    if (left-- <= 0) return nullptr;
    return next_in(proc, lines, s, lines.end, inOrder, byILine);
  }
};

Walk walk_of(const STProc* proc, const Lines& lines, int inOrder, int byILine) {
  return Walk{proc, lines, inOrder, byILine, lines.count() + 1};
}

}  // namespace

// ---------------------------------------------------------------------------
// Walks

namespace {

// The walk of ST_NextLineStabFromProcAndMaxLineStab over the procedure's
// line stabs as found once by the caller.
STLineStab* next_in(const STProc* proc, const Lines& lines, const STLineStab* curr,
                    const STLineStab* max, int inOrder, int byILine) {
  static const char* const kName = "[ST_NextLineStabFromProcAndMaxLineStab]";
  // A record outside the procedure's table ends the walk quietly, without a warning, as does a
  // missing max.
  if (!lines.holds(curr) || max == nullptr) return nullptr;
  // Positions are kept as indexes from the first line stab so that damaged
  // distances never form pointers outside the table.
  const int64_t n = lines.count();
  // max may point past the table and is cut back to its end. A max before the first line stab
  // gives a negative limit, which no position can equal, so the walk still returns NULL.
  int64_t limit = max - lines.first;
  if (limit > n) limit = n;
  int64_t p = curr - lines.first;
  // Without links the next record is simply the following one; inOrder and byILine have no effect
  // here.
  if (!linked(proc)) return p + 1 < limit ? lines.first + p + 1 : nullptr;
  // An in-order walk has to start on a flagged record. The caller cannot tell this NULL from the
  // normal end except by the warning.
  if (inOrder != 0 && !in_order(curr)) {
    ST_WarningMessage("%s: fInILineAndAddressOrder is not set on curr", kName);
    return nullptr;
  }
  // One call may pass over many records, so it needs its own bound: a cycle made up of skipped or
  // unflagged records would otherwise never leave this loop.
  for (int64_t steps = 0; steps <= n; ++steps) {
    if (inOrder != 0 || byILine != 0) {
      // nextByILine is a signed distance in records, so line order may lead backwards in the
      // table. Zero would stay on the same record and is treated as damage.
      const int d = lines.first[p].nextByILine;
      if (d == 0) {
        ST_WarningMessage("%s: nextByILine is 0", kName);
        return nullptr;
      }
      p += d;
      if (p < 0) {
        ST_WarningMessage(
            "%s: nextByILine (%d) leads to a position before the first line stab of function %s",
            kName, d, ST_NameFromProc(proc));
        return nullptr;
      }
    } else {
      ++p;
    }
    // Landing exactly on the limit is the normal end of the chain; going beyond it means a bad
    // distance. From position 2 with limit 5, a distance of 3 ends the walk silently and a
    // distance of 4 gives the overrun warning.
    if (p == limit) return nullptr;
    if (p > limit) {
      ST_WarningMessage("%s: end overrun", kName);
      return nullptr;
    }
    STLineStab* s = lines.first + p;
    // A passed-over record still supplies the distance for the next hop, so skipped records must
    // have valid links as well.
    if (skipped(s)) continue;
    if (inOrder != 0 && !in_order(s)) continue;
    return s;
  }
  ST_WarningMessage("%s: broken nextByILine links in function %s", kName, ST_NameFromProc(proc));
  return nullptr;
}

}  // namespace

STLineStab* ST_NextLineStabFromProcAndMaxLineStab(const STProc* proc, const STLineStab* curr,
                                                  const STLineStab* max, int inOrder,
                                                  int byILine) {
  Lines lines;
  if (!lines_of(proc, &lines)) return nullptr;
  return next_in(proc, lines, curr, max, inOrder, byILine);
}

STLineStab* ST_NextLineStabFromProc(const STProc* proc, const STLineStab* curr, int inOrder,
                                    int byILine) {
  Lines lines;
  if (!lines_of(proc, &lines)) return nullptr;
  return next_in(proc, lines, curr, lines.end, inOrder, byILine);
}

// Scans in table order and returns the first match, skipped and merged records included. Line -1
// means no line and never matches.
STLineStab* ST_LineStabFromProcAndILine(const STProc* proc, int32_t iLine) {
  Lines lines;
  if (iLine == -1 || !lines_of(proc, &lines)) return nullptr;
  for (STLineStab* s = lines.first; s < lines.end; ++s) {
    if (s->iLine == iLine) return s;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Address to line

STLineStab* ST_LineStabFromProcAndAdr(int32_t* outOffsetInLine, int32_t* outBytesToNext,
                                      const STProc* proc, const GAdr* address, int inOrder,
                                      int /*unused*/, int skipMerged, int joinSameLine) {
  if (proc == nullptr || address == nullptr) return nullptr;
  const int32_t offset = offset_in_proc(proc, address);
  Lines lines;
  STLineStab* cur = nullptr;
  STLineStab* best = nullptr;
  STLineStab* first = nullptr;
  if (lines_of(proc, &lines)) {
    first = lines.first;
    // A skipped first line stab gives way to the next one by position.
    if (skipped(first)) first = ST_NextLineStabFromProc(proc, first, 0, 0);
    // With inOrder set this follows the nextByILine links. A first record that lacks the in-order
    // flag yields no successor, and the search then stops on that record.
    Walk next_of = walk_of(proc, lines, inOrder, 0);
    // By position the walk only moves forward: the next record, passing
    // over skipped ones in linked objects (the walk of
    // ST_NextLineStabFromProc with inOrder and byILine 0, without its
    // per-step checks).
    const bool plainWalk = inOrder == 0;
    // Tested once outside the loop, since it depends on the procedure alone. Objects without links
    // do not pass over skipped records, just as in next_in.
    const bool passSkipped = linked(proc);
    auto next_by_position = [&](const STLineStab* s) -> STLineStab* {
      for (STLineStab* t = const_cast<STLineStab*>(s) + 1; t < lines.end; ++t) {
        if (!passSkipped || !skipped(t)) return t;
      }
      return nullptr;
    };
    best = cur = first;
    while (cur != nullptr) {
      STLineStab* next = plainWalk ? next_by_position(cur) : next_of(cur);
      // A merged record is left before the address comparison, and best is not moved. If merged
      // records run to the end of the walk, cur becomes NULL and the lookup fails.
      if (skipMerged != 0 && merged(cur)) {
        cur = next;
        continue;
      }
      // Nothing checks the offset against the procedure's bounds: one before the second record,
      // even a negative one, stays on the first, and one past the last record stays on the last.
      if (next == nullptr || next->dadr > offset) break;
      // best moves only when the line changes, so several records in a row for one line count as
      // one stretch of code.
      if (next->iLine != best->iLine) best = next;
      cur = next;
    }
  }
  if (cur == nullptr) {
    if (outOffsetInLine != nullptr) *outOffsetInLine = 0;
    if (outBytesToNext != nullptr) *outBytesToNext = 0;
    return nullptr;
  }
  if (joinSameLine != 0) {
    // Back along the line order to the first line stab of best's line.
    const STLineStab* p = best;
    // The step count and the index test keep a damaged prevByILine from looping or leaving the
    // table; a zero distance also stops the search.
    for (int64_t steps = lines.count(); steps > 0 && (p->flags & ST_LINESTAB_FLAG_SAME_LINE_BEFORE) != 0;
         --steps) {
      const int64_t at = (p - lines.first) + p->prevByILine;
      if (p->prevByILine == 0 || at < 0 || at >= lines.count()) break;
      p = lines.first + at;
    }
    // The record reached is accepted only if it really has the same line and does not precede the
    // starting record; otherwise best stays as found by address.
    if (p >= first && p->iLine == best->iLine) best = const_cast<STLineStab*>(p);
  }
  if (outOffsetInLine != nullptr) *outOffsetInLine = diff32(offset, best->dadr);
  // Measured from cur, not best, so it reaches to the next record of the chosen walk even if that
  // has the same line. After the last record the procedure's size is the end.
  if (outBytesToNext != nullptr) {
    const STLineStab* next = ST_NextLineStabFromProc(proc, cur, inOrder, 0);
    const int32_t to = next != nullptr ? next->dadr : int32_t(ST_SizeFromProc(proc));
    *outBytesToNext = diff32(to, offset);
  }
  return cur;
}

int32_t ST_ILineFromProcAndAdr(int32_t* outOffsetInLine, int32_t* outBytesToNext,
                               const STProc* proc, const GAdr* address, int inOrder, int unused,
                               int skipMerged, int joinSameLine) {
  const STLineStab* s = ST_LineStabFromProcAndAdr(outOffsetInLine, outBytesToNext, proc, address,
                                                  inOrder, unused, skipMerged, joinSameLine);
  return s == nullptr ? -1 : s->iLine;
}

// The record is found by position, with merged ones passed over. inOrder affects only how far the
// data test then looks.
int ST_IsDataFromProcAndAdr(const STProc* proc, const GAdr* address, int inOrder) {
  const STLineStab* s = ST_LineStabFromProcAndAdr(nullptr, nullptr, proc, address, 0, 0, 1, 0);
  return ST_IsDataFromLineStab(s, proc, 0, inOrder, nullptr);
}

int ST_SourcePositionFromProcAndAdr(STSourcePosition* position, const STProc* proc,
                                    const GAdr* address) {
  if (position == nullptr) return 1;
  const int32_t iLine = ST_ILineFromProcAndAdr(nullptr, nullptr, proc, address, 1, 1, 1, 0);
  position->kind = 0;
  position->iCol = -1;
  // On failure every field still gets a defined value, so the caller may read the position
  // whatever the result.
  if (proc == nullptr || iLine == -1) {
    position->iDnm = 0xFFFFFFFFu;
    position->iSourceFile = -1;
    position->iLine = -1;
    return 1;
  }
  const STDnm* dnm = proc->dbg != nullptr ? proc->dbg->dnm : nullptr;
  // A missing debug object or name map leaves this index at 0xFFFFFFFF without making the call
  // fail.
  position->iDnm = dnm != nullptr ? uint32_t(dnm->dnmIndex) : 0xFFFFFFFFu;
  position->iSourceFile = ST_ISourceFileFromDbgAndIFile(proc->dbg, proc->iFile);
  position->iLine = iLine;
  return 0;
}

// ---------------------------------------------------------------------------
// Line to address

int ST_AdrFromProcAndILine(GAdr* outAdr, int32_t* outSize, int32_t* outLck, int* outIsData,
                           const STProc* proc, int32_t iLine, int inOrder,
                           int noProcLineShortcut, int preferInOrder) {
  // The scratch variables stand in for outputs the caller left NULL, so the code below can write
  // through the references without testing each one.
  GAdr scratchAdr;
  int32_t scratchSize = 0, scratchLck = 0;
  int scratchIsData = 0;
  GAdr& adr = outAdr != nullptr ? *outAdr : scratchAdr;
  int32_t& size = outSize != nullptr ? *outSize : scratchSize;
  int32_t& lck = outLck != nullptr ? *outLck : scratchLck;
  int& isData = outIsData != nullptr ? *outIsData : scratchIsData;
  // Set before any return, so failure leaves an invalid address. A NULL proc returns before the
  // other three outputs are cleared.
  gadr_set_invalid(&adr);
  if (proc == nullptr) return 1;
  size = 0;
  lck = 0;
  isData = 0;
  Lines lines;
  if (!lines_of(proc, &lines)) return 1;
  // The search below stops at the first record whose line is not below iLine, so it needs rising
  // lines: without inOrder it therefore starts at the first record by line, not by position.
  STLineStab* s = inOrder != 0 ? ST_FirstLineStabFromProc(proc) : ST_FirstLineStabByILineFromProc(proc);
  if (!lines.holds(s)) return 1;
  while (s < lines.end && skipped(s)) ++s;
  if (s == lines.end) return 1;

  const int32_t procSize = int32_t(ST_SizeFromProc(proc));
  GAdr a = proc->begin;
  bool found = false;
  const STLineStab* chosen = nullptr;
  if (iLine < s->iLine) {
    if (iLine < proc->iLine) return 1;
    adr = proc->begin;
    if (iLine + 1 == s->iLine) size = s->dadr;
    // Asking for the procedure's own line means its entry point, even if records by line order
    // would give a later address. noProcLineShortcut turns this off and uses the normal search.
    found = true;
  } else if (iLine == proc->iLine && noProcLineShortcut == 0) {
    adr = proc->begin;
    const STLineStab* next = ST_NextLineStabFromProc(proc, s, inOrder, 0);
    size = next != nullptr ? next->dadr : procSize;
    found = true;
    chosen = s;
  }

  // Exactly one of inOrder and byILine is set, so in linked objects this chain follows nextByILine
  // either way; inOrder only adds the flag filter.
  Walk chain = walk_of(proc, lines, inOrder, inOrder == 0);
  const STLineStab* prev = nullptr;
  while (!found && s != nullptr) {
    // Kept up to date for each record visited, because the case of a line past all records may use
    // the last value after the loop.
    a = at_dadr(proc, s->dadr);
    if (s->iLine < iLine) {
      prev = s;
      s = chain(s);
      continue;
    }
    adr = a;
    const STLineStab* c = s;
    if (s->iLine != iLine && prev != nullptr && IsEndScopeAdrFromProcAndILine(proc, &adr) &&
        (!flag(STFLAG_ImproveAdrFromProcAndILineHeuristic) ||
         ST_IsScopeEndOfLocalFromProcAndILine(proc, iLine, &adr))) {
      // A line without code of its own at a nested block's end belongs to
      // the code before it.
      c = prev;
      adr = at_dadr(proc, prev->dadr);
    } else if (preferInOrder != 0 && inOrder == 0 && !in_order(s)) {
      // An unflagged record gives way to a flagged one further along the line order, but only for
      // exactly the requested line; without such a record the first choice stands.
      Walk byLine = walk_of(proc, lines, 0, 1);
      for (const STLineStab* t = byLine(s); t != nullptr; t = byLine(t)) {
        if (in_order(t) && t->iLine == iLine) {
          c = t;
          adr = at_dadr(proc, t->dadr);
          break;
        }
      }
    }
    // Size and lck describe the requested line only, so they stay 0 when the address was borrowed
    // from a neighbouring line.
    if (c->iLine == iLine) {
      const STLineStab* next = ST_NextLineStabFromProc(proc, c, inOrder, 0);
      size = next != nullptr ? diff32(next->dadr, c->dadr)
                             : int32_t(uint32_t(gadr_to_u64(&proc->end) - gadr_to_u64(&adr)));
      lck = c->isNotText == 0 ? int32_t(c->lck) : int32_t(ST_LCK_DATA);
    }
    chosen = c;
    found = true;
  }
  if (found) {
    // No record was chosen if the line lay before the first one, and then the answer is not data.
    isData = chosen != nullptr ? ST_IsDataFromLineStab(chosen, proc, 0, inOrder, nullptr) : 0;
    return 0;
  }

  // The line lies past every line stab.
  if (iLine > proc->iLineMax) {
    gadr_set_invalid(&adr);
    return 1;
  }
  const STFile* file = ST_FileFromProc(proc);
  bool lastOfFile = file != nullptr && ST_LastProcFromFile(file) == proc;
  // Unless the option is on, the last procedure of a file gets the special treatment below only if
  // a procedure with a line of at least 1 is found at its end address.
  if (lastOfFile && !flag(STFLAG_MoreFixForLastExecSourceLineInFile)) {
    const STSymTab* symTab = proc->dbg != nullptr ? proc->dbg->symTab : nullptr;
    const STProc* after =
        symTab != nullptr ? ST_ProcFromAdr(const_cast<STSymTab*>(symTab), nullptr, &proc->end)
                          : nullptr;
    lastOfFile = after != nullptr && after->iLine >= 1;
  }
  // From here the result is 0 even where the address is set invalid, so callers must check the
  // address as well. The choices are the last visited record's address, an invalid address, or the
  // procedure's end.
  if (lastOfFile) {
    adr = a;
  } else if (flag(STFLAG_qvd)) {
    gadr_set_invalid(&adr);
  } else {
    adr = proc->end;
  }
  return 0;
}

int ST_AdrFromFileAndILine(const STContext* context, GAdr* outAdr, int32_t* outSize,
                           int32_t* outLck, int* outIsData, const STFile* file, int32_t iLine,
                           int inOrder, int noProcLineShortcut, int preferInOrder) {
  const STProc* proc = ST_ProcFromFileAndILine(context, file, iLine);
  // Only size and address are reset here; outLck and outIsData keep the caller's values.
  if (proc == nullptr) {
    if (outSize != nullptr) *outSize = 0;
    if (outAdr != nullptr) gadr_set_invalid(outAdr);
    return 1;
  }
  return ST_AdrFromProcAndILine(outAdr, outSize, outLck, outIsData, proc, iLine, inOrder,
                                noProcLineShortcut, preferInOrder);
}

int ST_AdrFromProcAndRelativeLine(GAdr* outAdr, int32_t* outSize, int32_t* outLck,
                                  int* outIsData, const STProc* proc, int32_t relativeLine,
                                  int inOrder, int noProcLineShortcut, int preferInOrder) {
  // A relative line past the procedure's last line becomes -1, which is below any line number of 0
  // or more and so makes the lookup fail.
  return ST_AdrFromProcAndILine(outAdr, outSize, outLck, outIsData, proc,
                                ST_ILineFromProcAndRelativeLine(proc, relativeLine), inOrder,
                                noProcLineShortcut, preferInOrder);
}

// The result is 0 in every case, and a missing procedure shows only as an invalid address. Without
// a plain line stab the procedure's begin is given.
int ST_FirstLineAdrFromProc(GAdr* outAdr, const STProc* proc) {
  if (outAdr == nullptr) return 0;
  if (proc == nullptr) {
    gadr_set_invalid(outAdr);
    return 0;
  }
  const STLineStab* s = ST_FirstPlainLineStabFromProc(proc);
  *outAdr = at_dadr(proc, s != nullptr ? s->dadr : 0);
  return 0;
}

int ST_LastLineAdrFromProc(GAdr* outAdr, const STProc* proc) {
  if (outAdr == nullptr) return 0;
  if (proc == nullptr) {
    gadr_set_invalid(outAdr);
    return 0;
  }
  Lines lines;
  if (!lines_of(proc, &lines)) {
    *outAdr = proc->end;
    return 0;
  }
  // Goes back over trailing skipped records. If all of them are skipped, the first record is used.
  const STLineStab* s = lines.end - 1;
  while (s > lines.first && skipped(s)) --s;
  *outAdr = at_dadr(proc, s->dadr);
  return 0;
}

// ---------------------------------------------------------------------------
// Lines, procedures and files

namespace {

// The upper line is excluded: a procedure with iLine 10 and iLineMax 20 contains 10 to 19, and one
// with equal bounds contains no line.
bool contains_line(const STProc* p, int32_t iLine) { return p->iLine <= iLine && p->iLineMax > iLine; }

// The file's procedures from start to its last, then from its first up to
// start, each visited once.
template <typename F>
void for_procs_from(const STFile* file, const STProc* start, F&& visit) {
  // The procedure count plus one limits each of the two passes, so circular procedure links cannot
  // loop for ever. A visitor returns false to stop both passes.
  const int64_t bound = int64_t(file->iProcMax) - file->iProc + 1;
  int64_t left = bound;
  for (const STProc* p = start; p != nullptr && left-- > 0; p = ST_NextProcFromFile(file, p)) {
    if (!visit(p)) return;
  }
  left = bound;
  for (const STProc* p = ST_FirstProcFromFile(file); p != nullptr && p != start && left-- > 0;
       p = ST_NextProcFromFile(file, p)) {
    if (!visit(p)) return;
  }
}

}  // namespace

STProc* ST_ProcFromFileAndILine(const STContext* context, const STFile* file, int32_t iLine) {
  if (file == nullptr) return nullptr;
  const STProc* first = ST_FirstProcFromFile(file);
  if (first == nullptr) return nullptr;
  const STProc* start = first;
  // Visiting order decides ties below, so starting at the context's procedure makes it win over
  // others that contain the line equally well.
  if (context != nullptr && context->proc != nullptr && ST_FileFromProc(context->proc) == file) {
    start = context->proc;
    // A lambda's lines lie inside its enclosing procedure's: start there.
    if (flag(STFLAG_FixCpp11) && ST_IsLambdaProc(start)) {
      const STProc* enclosing = ST_ProcFromEnclosedSym(ST_SymFromProc(start));
      if (enclosing != nullptr && ST_FileFromProc(enclosing) == file) start = enclosing;
    }
  }
  const int language = ST_LanguageFromFile(file);
  const STProc* found = nullptr;
  if (language != ST_LANG_CXX && language != ST_LANG_ADA) {
    for_procs_from(file, start, [&](const STProc* p) {
      // The first procedure containing the line is the answer for these languages. A one-line
      // assembly procedure has equal bounds, which contains_line rejects, hence the extra test.
      if (contains_line(p, iLine) ||
          (language == ST_LANG_ASSEMBLY && iLine != -1 && p->iLine == iLine && p->iLineMax == iLine)) {
        found = p;
        return false;
      }
      return true;
    });
    return const_cast<STProc*>(found);
  }
  const bool nameRules = language == ST_LANG_CXX && context != nullptr && context->fNameNesting != 0;
  for_procs_from(file, start, [&](const STProc* p) {
    if (!contains_line(p, iLine)) return true;
    // A candidate without line stabs is only a placeholder: the next procedure containing the line
    // replaces it without further comparison.
    if (found == nullptr || ST_FirstLineStabFromProc(found) == nullptr) {
      found = p;
      return true;
    }
    if (gadr_equal(&p->begin, &p->end)) return true;
    if (!nameRules) {
      if (p->iLine > found->iLine) found = p;
      return true;
    }
    if (ST_NameNesting(ST_NameFromProc(p), ST_NameFromProc(found)) == 0) return true;
    const bool bestHas = ST_LineStabFromProcAndILine(found, iLine) != nullptr;
    const bool pHas = ST_LineStabFromProcAndILine(p, iLine) != nullptr;
    const bool later = p->iLine > found->iLine;
    // A line stab for the exact line outweighs the start line. A candidate with one replaces a
    // holder without one wherever it starts, and one without never replaces a holder with one. If
    // both or neither have it, the later start wins.
    if ((!bestHas && (pHas || later)) || (bestHas && pHas && later)) found = p;
    return true;
  });
  return const_cast<STProc*>(found);
}

int32_t ST_RelativeLineFromProcAndILine(const STProc* proc, int32_t iLine) {
  if (proc == nullptr || proc->iLineFirstLbrac > iLine) return -1;
  return int32_t(uint32_t(diff32(iLine, proc->iLineFirstLbrac)) + 1u);
}

int32_t ST_ILineFromProcAndRelativeLine(const STProc* proc, int32_t relativeLine) {
  if (proc == nullptr) return -1;
  // The inverse mapping, so 4 with a first line of 12 gives 15. The sum is made in 64 bits so that
  // a large relativeLine cannot overflow before the comparison. iLineMax itself is still accepted,
  // unlike in contains_line.
  const int64_t iLine = int64_t(relativeLine) + proc->iLineFirstLbrac - 1;
  return iLine > proc->iLineMax ? -1 : int32_t(iLine);
}

int32_t ST_RelativeLineFromFileAndILine(const STFile* file, int32_t iLine) {
  return ST_RelativeLineFromProcAndILine(ST_ProcFromFileAndILine(nullptr, file, iLine), iLine);
}

int ST_NumProcsFromFile(const STFile* file) {
  if (file == nullptr) return 0;
  int n = 0;
  int64_t left = int64_t(file->iProcMax) - file->iProc + 1;
  for (const STProc* p = ST_FirstProcFromFile(file); p != nullptr && left-- > 0;
       p = ST_NextProcFromFile(file, p)) {
    ++n;
  }
  return n;
}

int ST_IsAdrInProcsOfFile(const STFile* file, const GAdr* address) {
  if (file == nullptr || address == nullptr) return 0;
  int64_t left = int64_t(file->iProcMax) - file->iProc + 1;
  // Relies on the file's procedures being in rising address order: the search gives up at the
  // first one that begins after the address.
  for (const STProc* p = ST_FirstProcFromFile(file);
       p != nullptr && left-- > 0 && gadr_less_equal(&p->begin, address);
       p = ST_NextProcFromFile(file, p)) {
    if (gadr_less(address, &p->end)) return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Line classification

int ST_IsDataFromLineStab(const STLineStab* lineStab, const STProc* proc, int startAfter,
                          int inOrder, STLineStab** outLineStab) {
  Lines lines;
  if (lineStab == nullptr || !lines_of(proc, &lines) || !lines.holds(lineStab)) return 0;
  // The walk only sets where the scan stops. The scan itself goes by position, so it also sees
  // records the walk passes over, such as skipped ones. If the next record in line order lies
  // earlier in the table, nothing is scanned and the answer is 0.
  const STLineStab* next = ST_NextLineStabFromProc(proc, lineStab, inOrder, 0);
  const STLineStab* limit = next != nullptr ? next : lines.end;
  for (const STLineStab* r = lineStab + (startAfter != 0 ? 1 : 0); r < limit; ++r) {
    // Merged records never make a line data. outLineStab is written only on a hit, so callers must
    // not read it after a 0.
    if (!merged(r) && (r->isNotText != 0 || r->lck == ST_LCK_DATA)) {
      if (outLineStab != nullptr) *outLineStab = const_cast<STLineStab*>(r);
      return 1;
    }
  }
  return 0;
}

int ST_LineKindFromProcAndLineStab(const STProc* proc, const STLineStab* lineStab) {
  Lines lines;
  if (lineStab == nullptr || !lines_of(proc, &lines) || !lines.holds(lineStab)) return 0;
  const STLineStab* plain = ST_FirstPlainLineStabFromProc(proc);
  if (plain == nullptr) return 0;
  // The kind belongs to the whole run of neighbouring records with the same line, not just to the
  // one given. The run is not widened back past the first plain line stab.
  const STLineStab* from = lineStab;
  while (from > plain && from[-1].iLine == lineStab->iLine) --from;
  const STLineStab* to = lineStab + 1;
  while (to < lines.end && to->iLine == lineStab->iLine) ++to;
  int kind = 0;
  for (const STLineStab* r = from; r < to; ++r) {
    if (r->isNotText == 1) continue;
    if ((r->flags & ST_LINESTAB_FLAG_24) != 0) {
      if (kind == 0) kind = 3;
    } else if ((r->flags & ST_LINESTAB_FLAG_25) != 0) {
      if (kind == 0) kind = 4;
    } else if (!skipped(r)) {
      // An in-order record settles the kind as 1 whatever came before; the other kinds are taken
      // only while none is set. So a bit 24 record followed by an in-order one gives 1, and one
      // followed by a bit 25 record stays 3.
      if (in_order(r)) {
        kind = 1;
      } else if (kind == 0) {
        kind = 2;
      }
    }
  }
  return kind;
}

int ST_IsHashMarkedLineFromProcAndLineStab(const STProc* proc, const STLineStab* lineStab) {
  return ST_LineKindFromProcAndLineStab(proc, lineStab) == 4;
}

int ST_IsPercentMarkedLineFromProcAndLineStab(const STProc* proc, const STLineStab* lineStab) {
  return ST_LineKindFromProcAndLineStab(proc, lineStab) == 3;
}

int IsEndScopeAdrFromProcAndILine(const STProc* proc, const GAdr* address) {
  if (proc == nullptr || address == nullptr || proc->dbg == nullptr) return 0;
  STDbg* dbg = proc->dbg;
  const STSym* procSym = ST_SymFromProc(proc);
  if (procSym == nullptr) return 0;
  const STSym* last = STDbg_LastSymFromSym(dbg, procSym);
  const int iProcSym = STDbg_ISymFromSym(dbg, procSym);
  if (last == nullptr || iProcSym < 0) {
    ST_ErrorMessage("[IsEndScopeAdrFromProcAndILine]: bad sym linkage in \"%s\"",
                    ST_MangledNameFromProc(proc));
    return 0;
  }
  const int iLast = STDbg_ISymFromSym(dbg, last);
  const uint64_t at = gadr_to_u64(address);
  int i = iProcSym + 1;
  // Descends through nested text blocks by symbol index. For blocks 0x10 to 0x40 and, inside, 0x18
  // to 0x20, address 0x20 enters the outer block and matches the inner end, while 0x30 passes the
  // inner block, meets the outer block's end symbol and gives 0.
  while (i < iLast) {
    const STSym* s = STDbg_SymFromISym(dbg, i);
    if (s == nullptr) return 0;
    // Meeting an end symbol means the enclosing block has no further nested blocks, and its own
    // end was already compared on entry.
    if (s->st == ST_ST_BLOCK_END) return 0;
    if (s->st != ST_ST_BLOCK_BEGIN || s->sc != ST_SC_TEXT) {
      // Every skip must move forward, else the linkage is broken.
      const int skip = STDbg_ISymSkipFromSym(dbg, s);
      if (skip <= i) {
        ST_ErrorMessage("[IsEndScopeAdrFromProcAndILine]: bad sym linkage in \"%s\"",
                        ST_MangledNameFromProc(proc));
        return 0;
      }
      i = skip;
      continue;
    }
    const STSym* e = STDbg_LastSymFromSym(dbg, s);
    const int iEnd = e != nullptr ? STDbg_ISymFromSym(dbg, e) : -1;
    if (iEnd <= i) {
      ST_ErrorMessage("[IsEndScopeAdrFromProcAndILine]: bad sym linkage in \"%s\"",
                      ST_MangledNameFromProc(proc));
      return 0;
    }
    // Blocks are expected in rising address order, so once one begins after the address no later
    // one can match.
    if (at < uint64_t(s->value)) return 0;
    if (at == uint64_t(e->value)) return 1;
    // Past the block, its whole contents are jumped over; inside it, the next symbol is examined
    // to look for deeper blocks.
    i = at > uint64_t(e->value) ? iEnd + 1 : i + 1;
  }
  return 0;
}

namespace {

// Whether the nearest Scope block (st 7, stm 4) or procedure symbol before
// the local sym ends exactly at the address.
bool scope_of_local_ends_at(STDbg* dbg, const STSym* local, uint64_t at) {
  const int i = STDbg_ISymFromSym(dbg, local);
  for (int j = i - 1; j >= 0; --j) {
    const STSym* s = STDbg_SymFromISym(dbg, j);
    if (s == nullptr) return false;
    if ((s->st == ST_ST_BLOCK_BEGIN && s->stm == ST_STM_SCOPE) || s->st == ST_ST_PROCEDURE_BEGIN) {
      const STSym* e = STDbg_LastSymFromSym(dbg, s);
      // The first scope found decides: an outer scope that ends at the address does not count if
      // the nearest one ends elsewhere.
      return e != nullptr && uint64_t(e->value) == at;
    }
  }
  return false;
}

}  // namespace

int ST_IsScopeEndOfLocalFromProcAndILine(const STProc* proc, int32_t iLine, const GAdr* address) {
  if (proc == nullptr || address == nullptr || proc->dbg == nullptr) return 0;
  STFile* file = ST_FileFromProc(proc);
  if (file == nullptr) return 0;
  STCrossReferenceList* list = ST_CrossReferencesFromFileLine(file, iLine, 1);
  if (list == nullptr) return 0;
  const uint64_t at = gadr_to_u64(address);
  int answer = 0;
  // The loop ends through answer instead of returning, because the list belongs to this function
  // and must reach the free call below.
  for (int i = 0; i < list->count && answer == 0; ++i) {
    const auto* xref = static_cast<const STCrossReference*>(ST_ListElementGet(list, i));
    // Only declarations count, so a line that merely uses a local does not tie the address to that
    // local's scope.
    if (xref == nullptr || xref->refType != kXrefDeclaration) continue;
    const STSym* sym = STCrossReferenceList_SymFromIndex(list, i);
    if (sym != nullptr && sym->st == ST_ST_LOCAL && scope_of_local_ends_at(proc->dbg, sym, at))
      answer = 1;
  }
  STCrossReferenceList_Free(list);
  return answer;
}

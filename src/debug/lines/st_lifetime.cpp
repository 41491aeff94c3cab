// Variable locations and lifetime ranges.

#include "lines/st_lifetime.h"

#include <cstddef>

#include "base/st_codes.h"
#include "dbgobj/st_dbg.h"
#include "dbgobj/st_dbgacc.h"
#include "dbgobj/st_dbgsym.h"
#include "lines/st_linemap.h"
#include "base/st_message.h"
#include "lookup/st_proc.h"
#include "dbgobj/st_sympred.h"
#include "var/st_var.h"
#include "var/st_varsym.h"

namespace {

// An entry with none of these bits lists no ranges, and ST_LifetimeFromSymOrVar then leaves the
// variable live.
constexpr uint32_t kAnyRanges =
    ST_LIFETIME_LINES | ST_LIFETIME_WITH_LOCATION | ST_LIFETIME_ADDRESSES | ST_LIFETIME_OFFSETS;

// The aux index of the entry a word of the Auxs table points to.
ptrdiff_t iaux_of(const STDbg* dbg, const uint32_t* word) {
  // Meaningful only for a word inside dbg's Auxs table. The result is used in error messages
  // alone.
  return word - static_cast<const uint32_t*>(dbg->tables[STDBG_AUXS].array);
}

const uint32_t* dn_value(STDbg* dbg, const uint32_t* cursor, int64_t* value, int asSigned) {
  return STDbg_AuxDnValFromNext(dbg, cursor, value, asSigned);
}

// A line-form bound: the line in the low 28 bits, except the two largest
// words, which stand for "no bound" and stay as they are.
int64_t line_bound(int64_t value) {
  const uint32_t w = uint32_t(value);
  if (w >= 0xFFFFFFFEu) return int64_t(w);
  return int64_t(w & ST_LIFETIME_LINE_MASK);
}
bool marked_bound(int64_t high) { return (uint32_t(high) & ST_LIFETIME_MARKED) != 0; }

const uint32_t* lifetime_entry(const STSym* s) {
  // An index2 of -1 means the symbol has no lifetime entry. Callers treat that NULL as "nothing
  // known" and not as an error.
  if (s->dbg == nullptr || s->index2 == -1) return nullptr;
  return STDbg_AuxFromIAux(s->dbg, s->index2, ST_AT_LIFE_TIME);
}

// The reference point of an address in the entry's form: the address, its
// offset from begin, or the line of the line stab holding it (with the
// address's offset in that line's code).  false when no line stab holds it.
struct Reference {
  // The value compared with the range bounds, in the same unit as they are: address, offset or
  // line.
  int64_t r = 0;
  // Filled in line form only; in the two other forms it stays 0, so the tests for o < 0 and o >= 1
  // never apply to them. It is negative when the address lies before the code of the line stab.
  int32_t o = 0;
  const STLineStab* lineStab = nullptr;
};

bool reference_of(uint32_t w, const STProc* proc, const GAdr* address, Reference* out) {
  const uint64_t a = gadr_to_u64(address);
  if ((w & ST_LIFETIME_ADDRESSES) != 0) {
    out->r = int64_t(a);
  } else if ((w & ST_LIFETIME_OFFSETS) != 0) {
    // The subtraction is unsigned and then taken as signed, so an address below begin gives a
    // negative offset: begin 0x1000 and address 0xFF0 give -16.
    out->r = int64_t(a - gadr_to_u64(&proc->begin));
  } else {
    out->lineStab = ST_LineStabFromProcAndAdr(&out->o, nullptr, proc, address, 0, 0, 0, 1);
    if (out->lineStab == nullptr) return false;
    out->r = out->lineStab->iLine;
  }
  return true;
}

// One range as the walk sees it: low belongs to it, high does not. sc stays 0 when the entry
// carries no locations, and marked is set in line form only.
struct Range {
  int64_t low = 0;
  int64_t high = 0;
  int sc = 0;
  bool marked = false;
};

// Reads one range of the entry; line-form bounds cut to their lines.
const uint32_t* read_range(STDbg* dbg, const uint32_t* cursor, bool withLocation, bool addressForm,
                           bool lineForm, Range* out) {
  int sc = 0;
  const uint32_t* c = ST_LifetimeRangeFromAux(dbg, cursor, withLocation, addressForm, &out->low,
                                              &out->high, &sc, nullptr, nullptr);
  out->sc = sc;
  out->marked = false;
  if (c != nullptr && lineForm) {
    // The mark must be taken from the raw word, before line_bound cuts the bound down to its line.
    out->marked = marked_bound(out->high);
    out->low = line_bound(out->low);
    out->high = line_bound(out->high);
  }
  return c;
}

}  // namespace

const uint32_t* ST_LifetimeRangeFromAux(STDbg* dbg, const uint32_t* cursor, int fWithLocation,
                                        int fAddressForm, int64_t* outLow, int64_t* outHigh,
                                        int* outSc, int* outStm, STLocation* outLocation) {
  if (outLow != nullptr) *outLow = 0;
  if (outHigh != nullptr) *outHigh = 0;
  if (outSc != nullptr) *outSc = 0;
  if (outStm != nullptr) *outStm = 0;
  if (outLocation != nullptr) *outLocation = STLocation{};
  if (dbg == nullptr || cursor == nullptr) return nullptr;

  int64_t low = 0, high = 0;
  const uint32_t* c;
  if (fAddressForm != 0) {
    c = dn_value(dbg, cursor, &low, 0);
    if (c != nullptr) c = dn_value(dbg, c, &high, 0);
    if (c == nullptr) return nullptr;
  } else {
    // Line-form bounds are two plain words fetched together. The cursor convention is to point at
    // the last word already read, so c moves on from the low word to the high one.
    c = STDbg_AuxFromNext2(dbg, cursor, ST_AT_DN, ST_AT_DN);
    if (c == nullptr) return nullptr;
    low = int64_t(c[0]);
    high = int64_t(c[1]);
    ++c;
  }
  // The bounds are handed out before the location is read, so a failure further down returns NULL
  // with low and high already set. Only the returned cursor tells whether the range is usable.
  if (outLow != nullptr) *outLow = low;
  if (outHigh != nullptr) *outHigh = high;
  if (fWithLocation == 0) return c;

  const ptrdiff_t highIAux = iaux_of(dbg, c);
  int64_t v = 0;
  c = dn_value(dbg, c, &v, 0);
  if (c == nullptr) return nullptr;
  const int sc = ST_Uint64ToUint8(uint64_t(v));
  const ptrdiff_t scIAux = iaux_of(dbg, c);
  int stm = 0;
  STLocation loc{};
  int64_t a = 0, b = 0;
  switch (sc) {
    case ST_SC_NIL:
    case ST_SC_OPTIMIZED_AWAY:
      break;
    case ST_SC_REGISTER:
      // A failed read makes c NULL, and the check after the switch then drops the half-filled loc.
      // This is why the cases need no failure return of their own.
      c = dn_value(dbg, c, &a, 0);
      loc.adr.low = ST_Uint64ToUint32(uint64_t(a));
      break;
    case ST_SC_ABSOLUTE:
      c = dn_value(dbg, c, &a, 1);
      loc.adr = gadr_make(uint64_t(a));
      break;
    case ST_SC_REG_PLUS_OFFSET:
    case ST_SC_INITIAL_SP_PLUS_OFFSET:
      // The register number is read as unsigned and the offset as signed: register 6 with offset
      // -16 ends up as adr.low 6 and offset -16.
      c = dn_value(dbg, c, &a, 0);
      if (c != nullptr) c = dn_value(dbg, c, &b, 1);
      loc.adr.low = ST_Uint64ToUint32(uint64_t(a));
      loc.offset = b;
      break;
    case ST_SC_INFO:
      c = dn_value(dbg, c, &a, 1);
      if (c != nullptr) c = dn_value(dbg, c, &b, 1);
      if (c == nullptr) break;
      stm = int(a);
      // For these two kinds the second value is the constant itself, kept as raw bits in loc.adr.
      // For another stm a message is given, but both operands have been read, so the cursor stays
      // in step and the next range can still be read.
      if (stm == ST_STM_ENUM_VAL || stm == ST_STM_DOUBLE_VAL) {
        loc.adr = gadr_make(uint64_t(b));
      } else if (dbg->fileName != nullptr) {
        ST_ErrorMessage("Unsupported stm %d at iAux %zd in file %s", stm, scIAux, dbg->fileName);
      } else {
        ST_ErrorMessage("Unsupported stm %d in aux table", stm);
      }
      break;
    default:
      if (dbg->fileName != nullptr) {
        ST_ErrorMessage("Unsupported sc %d at iAux %zd in file %s", sc, highIAux, dbg->fileName);
      } else {
        ST_ErrorMessage("Unsupported sc %d in aux table", sc);
      }
      // How many operands follow an unknown sc can't be told, so the start of the next range is
      // lost and the walk has to end.
      return nullptr;
  }
  if (c == nullptr) return nullptr;
  // A NIL range still returns its cursor and bounds but leaves the location outputs at their
  // cleared values.
  if (sc != ST_SC_NIL) {
    if (outSc != nullptr) *outSc = sc;
    if (outStm != nullptr) *outStm = stm;
    if (outLocation != nullptr) *outLocation = loc;
  }
  return c;
}

int ST_LifetimeFromSymOrVar(int* outNotLive, int* outRangeStart, int* outOptimizedAway,
                            int* outRangeOptimizedAway, const STProc* proc, const GAdr* address,
                            const STVar* var, const STSym* sym, int fStrict) {
  // Outputs the caller left out are bound to scratch, so the code below can set and clear all four
  // without testing for NULL.
  int scratch[4];
  int& notLive = outNotLive != nullptr ? *outNotLive : scratch[0];
  int& rangeStart = outRangeStart != nullptr ? *outRangeStart : scratch[1];
  int& optimizedAway = outOptimizedAway != nullptr ? *outOptimizedAway : scratch[2];
  int& rangeOptimizedAway = outRangeOptimizedAway != nullptr ? *outRangeOptimizedAway : scratch[3];
  notLive = rangeStart = optimizedAway = rangeOptimizedAway = 0;
  if (var == nullptr && sym == nullptr) return 0;
  // Exactly one of var and sym may be given: both is an error (-1), neither is a quiet 0.
  if (var != nullptr && sym != nullptr) return -1;
  const STSym* s = var != nullptr ? &var->asym : sym;
  // Tested before the symbol type and the debug object, so this flag is set for any kind of
  // symbol, even one without an object.
  if (s->sc == ST_SC_OPTIMIZED_AWAY) {
    optimizedAway = 1;
    return 0;
  }
  if (s->st != ST_ST_LOCAL && s->st != ST_ST_PARAM) return 0;
  STDbg* dbg = s->dbg;
  if (dbg == nullptr) return -1;
  const uint32_t* life = lifetime_entry(s);
  // Without an entry, a procedure or an address nothing can be judged, and the zero flags mean
  // live.
  if (life == nullptr || proc == nullptr || address == nullptr) return 0;

  const uint32_t w = *life;
  const bool addressForm = (w & (ST_LIFETIME_ADDRESSES | ST_LIFETIME_OFFSETS)) != 0;
  const bool lineForm = !addressForm;
  Reference ref;
  if (!reference_of(w, proc, address, &ref)) return 0;
  const int64_t r = ref.r;
  const int32_t o = ref.o;
  // At the very first instruction of a line stab whose only entry is from the previous line,
  // control has just come from that line. A variable that was live there is then still accepted,
  // unless fStrict is set.
  const bool prevRule = lineForm && fStrict == 0 && o == 0 && ref.lineStab != nullptr &&
                        ref.lineStab->onlyEntryIsFromPreviousLine == 1;
  const int64_t p = prevRule ? ST_PrevILineFromProcAndLineStab(proc, ref.lineStab) : 0;

  if ((w & kAnyRanges) == 0) return 0;
  const uint32_t* cursor = STDbg_AuxFromNext(dbg, life, ST_AT_DN);
  if (cursor == nullptr) return 1;
  // Every read moves the cursor forward and fails past the table's end, so
  // a damaged count ends the walk there.
  const int64_t n = int64_t(*cursor);
  auto malformed = [&]() {
    // optimizedAway needs no reset: it is set only on the early return above and is still 0 here.
    notLive = rangeStart = rangeOptimizedAway = 0;
    return 1;
  };

  bool endsAtR = false;
  int64_t i = 0;
  Range found;
  bool haveFound = false;
  for (; i < n; ++i) {
    Range range;
    cursor = read_range(dbg, cursor, (w & ST_LIFETIME_WITH_LOCATION) != 0, addressForm, lineForm,
                        &range);
    if (cursor == nullptr) return malformed();
    // Remembers that some range stops exactly where the reference point is. If the found range
    // begins there, the variable was already covered just before, and the start rules below do not
    // apply.
    if (range.high == r) endsAtR = true;
    if (range.low <= r && r < range.high) {
      found = range;
      haveFound = true;
      break;
    }
    // With r = 12 and p = 11, an unmarked range [8, 12) doesn't hold r but holds p, so the answer
    // is live with all flags 0. The return also ends the search before a later range that holds r
    // is looked at.
    if (prevRule && !range.marked && range.low <= p && p < range.high) return 0;
  }
  if (!haveFound) {
    notLive = 1;
    return 0;
  }
  // In strict mode the last unit of a range already counts as dead: for [5, 10) a reference of 9
  // gives 9 + 1 == 10.
  if (fStrict != 0 && r + 1 == found.high) notLive = 1;
  // A marked range ends within its last line: the variable is live at that line's first
  // instruction (o = 0) and no longer after it.
  if (found.marked && r + 1 == found.high && o >= 1) notLive = 1;
  if (found.sc == ST_SC_OPTIMIZED_AWAY) rangeOptimizedAway = 1;

  // The cursor stands just behind the found range, so this loop goes on from there. It reads the
  // rest only to learn whether one of them ends at r, as ranges need not come in order.
  for (int64_t j = i + 1; j < n; ++j) {
    Range range;
    cursor = read_range(dbg, cursor, (w & ST_LIFETIME_WITH_LOCATION) != 0, addressForm, lineForm,
                        &range);
    if (cursor == nullptr) return malformed();
    if (range.high == r) {
      endsAtR = true;
      // The address lies before the code of the line where the found range begins, so the range
      // ending at that line still applies, and its optimized-away state is taken over.
      if (found.low == r && o < 0 && range.sc == ST_SC_OPTIMIZED_AWAY) rangeOptimizedAway = 1;
      break;
    }
  }

  // Here r is the first position of the found range and no range read ends there, so the variable
  // is only just coming to life.
  if (!endsAtR && found.low == r && o <= 0) {
    // A parameter already has its value on entry, so the start of its range at the procedure's
    // opening line or begin address doesn't make it dead.
    if (s->st == ST_ST_PARAM) {
      if (lineForm && proc->iLineFirstLbrac == found.low) return 0;
      if (addressForm && gadr_compare(address, &proc->begin) == 0) return 0;
    }
    if (o < 0) {
      notLive = 1;
      rangeStart = 1;
    } else if (i == n - 1) {
      rangeStart = 1;
    } else {
      notLive = 1;
    }
  }
  return 0;
}

int ST_SetLifetimeFlagsOfVar(STVar* var, const STProc* proc, const GAdr* address) {
  int notLive = 0, rangeStart = 0, optimizedAway = 0, rangeOptimizedAway = 0;
  const int rc = ST_LifetimeFromSymOrVar(&notLive, &rangeStart, &optimizedAway, &rangeOptimizedAway,
                                         proc, address, var, nullptr, 0);
  if (var == nullptr) return rc;
  // Both bits are cleared first, so flags from an earlier address don't linger. This happens
  // whatever rc is, and on an error the two stay clear.
  uint16_t f = uint16_t(var->varFlags & ~uint16_t(ST_VAR_FLAG_NOT_LIVE | ST_VAR_FLAG_RANGE_START));
  if (notLive != 0) f |= ST_VAR_FLAG_NOT_LIVE;
  if (rangeStart != 0) f |= ST_VAR_FLAG_RANGE_START;
  // For a parameter pack the two optimized-away bits are left as they were and not taken from this
  // lookup.
  if (ST_IsParamPackFromVar(var, 0) == 0) {
    f = uint16_t(f & ~uint16_t(uint16_t(ST_VAR_FLAG_OPTIMIZED_AWAY) | uint16_t(ST_VAR_FLAG_RANGE_OPTIMIZED_AWAY)));
    if (optimizedAway != 0) f |= ST_VAR_FLAG_OPTIMIZED_AWAY;
    if (rangeOptimizedAway != 0) f |= ST_VAR_FLAG_RANGE_OPTIMIZED_AWAY;
  }
  var->varFlags = f;
  return rc;
}

int ST_LifetimeFromSymAndAdr(int* outNotLive, int* outRangeStart, int* outOptimizedAway,
                             const STSym* sym, const STProc* proc, const GAdr* address) {
  return ST_LifetimeFromSymOrVar(outNotLive, outRangeStart, outOptimizedAway, nullptr, proc,
                                 address, nullptr, sym, 0);
}

int ST_IsLiveSymAtAdr(int* outLive, const STSym* sym, const STProc* proc, const GAdr* address) {
  int notLive = 0;
  const int rc =
      ST_LifetimeFromSymOrVar(&notLive, nullptr, nullptr, nullptr, proc, address, nullptr, sym, 1);
  // Follows notLive alone, which stays 0 when the lookup fails, so rc has to be checked before a 1
  // is relied on.
  if (outLive != nullptr) *outLive = notLive == 0 ? 1 : 0;
  return rc;
}

int ST_CopyLifetimeFlagsOfVar(STVar* dst, const STVar* src) {
  if (dst == nullptr) return 0;
  if (src == nullptr) return -1;
  // Replaces just the bits under the lifetime mask; the other flags of dst keep their values.
  dst->varFlags = uint16_t((dst->varFlags & ~uint16_t(ST_VAR_FLAG_LIFETIME_MASK)) |
                           (src->varFlags & ST_VAR_FLAG_LIFETIME_MASK));
  return 0;
}

int ST_LocationFromSymAndAdr(const STSym* sym, const GAdr* address, const STProc* proc,
                             int* outSc, int* outStm, STLocation* outLocation) {
  if (outSc != nullptr) *outSc = 0;
  if (outStm != nullptr) *outStm = 0;
  if (outLocation != nullptr) *outLocation = STLocation{};
  if (sym == nullptr || sym->dbg == nullptr || proc == nullptr || address == nullptr) return 1;
  STDbg* dbg = sym->dbg;
  const uint32_t* life = lifetime_entry(sym);
  // Ranges without locations can't answer this question, so they give 1 with the outputs cleared,
  // as a missing entry does.
  if (life == nullptr || (*life & ST_LIFETIME_WITH_LOCATION) == 0) return 1;
  const uint32_t w = *life;
  const bool lineForm = (w & (ST_LIFETIME_ADDRESSES | ST_LIFETIME_OFFSETS)) == 0;
  Reference ref;
  if (!reference_of(w, proc, address, &ref)) return 1;
  if (lineForm && ref.o < 0) {
    // Before the code of the first line: the line before it.
    const STLineStab* first = ST_FirstLineStabFromProc(proc);
    if (first != nullptr && (first->flags & ST_LINESTAB_FLAG_SKIPPED) != 0) {
      first = ST_NextLineStabFromProcAndMaxLineStab(proc, first, ST_EndLineStabFromProc(proc), 0, 0);
    }
    if (ref.lineStab == first) {
      ref.r -= 1;
      ref.o = 0;
    }
  }
  const uint32_t* cursor = STDbg_AuxFromNext(dbg, life, ST_AT_DN);
  if (cursor == nullptr) return 1;
  const int64_t n = int64_t(*cursor);
  for (int64_t i = 0; i < n; ++i) {
    int64_t low = 0, high = 0;
    int sc = 0, stm = 0;
    STLocation loc{};
    cursor = ST_LifetimeRangeFromAux(dbg, cursor, 1, 1, &low, &high, &sc, &stm, &loc);
    if (cursor == nullptr) return 1;
    if (lineForm) {
      const bool marked = marked_bound(high);
      low = line_bound(low);
      high = line_bound(high);
      // Past the first instruction of its last line a marked range no longer holds: r = 11 and o =
      // 4 pass over a marked [5, 12). The walk goes on, since a later range may cover the rest of
      // that line.
      if (marked && ref.o >= 1 && ref.r + 1 == high) continue;
    }
    if (low <= ref.r && ref.r < high) {
      // The range was found but names no location, so this is success with zero outputs, unlike
      // the 1 given when no range holds the address.
      if (sc == ST_SC_NIL) return 0;
      if (outSc != nullptr) *outSc = sc;
      if (outStm != nullptr) *outStm = stm;
      if (outLocation != nullptr) *outLocation = loc;
      return 0;
    }
  }
  return 1;
}

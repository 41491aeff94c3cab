// The producer interface of the debug-object builder: frames, line stabs,
// macros, attributes, calls, cross references, lifetime tables, include
// references and code trees.  Most of these are recorded only when the
// object keeps source information.

#include "base/st_alloc.h"
#include "builder/st_dbgbuild_api.h"
#include "base/st_message.h"
#include "base/st_string.h"
#include "dbgobj/st_dbg.h"

namespace {

bool has_source(const STDbg* dbg) { return dbg->fHasSourceInfo != 0; }

const char* text(const STDbg* dbg, int64_t iss) { return STDbg_StringFromIss(dbg, uint64_t(iss)); }

// Fills Frames record i by the object's frame format.
void* fill_frame(STDbg* dbg, int32_t i, int64_t v0, int64_t v1, uint32_t w0, uint32_t w1) {
  // The range test also turns away a negative index from a failed add. Formats other than 1 are
  // written as STFrame2, so callers must not come here with a valid index while the format is
  // still 0.
  if (i < 0 || i >= dbg->tables[STDBG_FRAMES].count) return nullptr;
  if (dbg->frameFormat == 1) {
    // Format 1 records have no room for the second word, so w1 is dropped.
    STFrame1* f = static_cast<STFrame1*>(dbg->tables[STDBG_FRAMES].array) + i;
    *f = {v0, v1, w0};
    return f;
  }
  STFrame2* f = static_cast<STFrame2*>(dbg->tables[STDBG_FRAMES].array) + i;
  *f = {v0, v1, w0, w1};
  return f;
}

// Both conditions are needed: an object with source information keeps its static calls whatever
// the option says.
bool static_calls_dropped(const STDbg* dbg) {
  return !has_source(dbg) && STConfig_GetOption(STFLAG_noStaticCallInfoWithoutSourceInfo);
}
bool actual_calls_dropped(const STDbg* dbg) {
  return !has_source(dbg) && STConfig_GetOption(STFLAG_noActualCallInfoWithoutSourceInfo);
}

constexpr char kAddressTaken[] = "<<address_taken>>";

}  // namespace

// ---------------------------------------------------------------------------
// Frames

void* STDbgBuild_SetFrameInfo(STDbg* dbg, STProc* proc, int64_t frameValue0, int64_t frameValue1,
                              uint32_t frameWord0, uint32_t frameWord1) {
  if (dbg == nullptr) return nullptr;
  // The format decides the record layout, so it must be set before the first frame is stored.
  if (dbg->frameFormat == 0) {
    ST_ErrorMessage("[STDbgBuild_SetFrameInfo]: frame type not set");
    return nullptr;
  }
  // A null proc stands for the one now being built; with neither there is no owner for the frame.
  if (proc == nullptr) proc = STDbgBuild_CurrProc(dbg);
  if (proc == nullptr) {
    ST_ErrorMessage("[STDbgBuild_SetFrameInfo]: no current proc");
    return nullptr;
  }
  // -1 means that no frame is attached yet. A second call warns and then overwrites the record
  // already attached, so the procedure keeps one index and the table does not grow.
  if (proc->iFrameInfo != -1) {
    ST_WarningMessage("[STDbgBuild_SetFrameInfo]: frame info already set for \"%s\"",
                      text(dbg, proc->mangledName));
  } else {
    const int32_t i = STDbg_FrameAdd(dbg);
    if (i < 0) return nullptr;
    proc->iFrameInfo = i;
  }
  return fill_frame(dbg, proc->iFrameInfo, frameValue0, frameValue1, frameWord0, frameWord1);
}

int STDbgBuild_StackFrameByAdrAdd(STDbg* dbg, int32_t iSym, uint64_t offset, int64_t frameValue0,
                                  int64_t frameValue1, uint32_t frameWord0, uint32_t frameWord1,
                                  int32_t reg) {
  if (dbg == nullptr) return -1;
  // A format without records stores no values: the record names no frame.
  const int32_t iFrame = STDbg_FrameAdd(dbg);
  // A negative iFrame is still stored in the stack-frame record below, so the address, symbol and
  // register are kept even when there are no frame values.
  if (iFrame >= 0) fill_frame(dbg, iFrame, frameValue0, frameValue1, frameWord0, frameWord1);
  STStackFrame* r = STDbg_StackFrameAdd(dbg);
  if (r == nullptr) return -1;
  r->adr = gadr_make(offset);
  r->iFrame = iFrame;
  r->iSym = iSym;
  r->reg = reg;
  return 0;
}

// ---------------------------------------------------------------------------
// Line stabs

STLineStab* STDbgBuild_LineStabAdd(STDbg* dbg, int32_t iLine, const GAdr* address,
                                   int32_t iLineStabMagic) {
  if (dbg == nullptr || !has_source(dbg)) return nullptr;
  STProc* p = STDbgBuild_CurrProc(dbg);
  if (p == nullptr) return nullptr;
  // The count is read before the append, so it is the index the new stab will get: with 40 stabs
  // in the table, the procedure starts at 40.
  if (p->iLineStab == -1) p->iLineStab = dbg->tables[STDBG_LINES].count;
  // A set end index means that the procedure's range was already closed. The message does not stop
  // the stab from being added.
  if (p->iLineStabMax != -1) ST_ErrorMessage("[STDbgBuild_LineStabAdd]: nesting error?");
  const uint64_t begin = gadr_to_u64(&p->begin);
  STLineStab* l = STDbg_LineStabAdd(dbg);
  if (l == nullptr) return nullptr;
  l->iLine = iLine;
  // Addresses are kept relative to the procedure's begin as a signed 32-bit value: begin 0x1000
  // and address 0x1010 give 16, address 0xFF0 gives -16. A null address counts as 0 and so gives
  // the negated begin, cut to 32 bits.
  l->dadr = int32_t(uint32_t((address != nullptr ? gadr_to_u64(address) : 0) - begin));
  if (iLineStabMagic != -1) {
    // The table-wide option bit records that at least one stab was given an iLineStabMagic; it is
    // set before the value is stored.
    dbg->head[STDBG_LINES].option1 |= 1;
    l->iLineStabMagic = iLineStabMagic;
  }
  return l;
}

// ---------------------------------------------------------------------------
// Macros and attributes

STHashDefine* STDbgBuild_HashDefineAdd(STDbg* dbg, const char* name, const char* value,
                                       int32_t iFile, int32_t iLine, int32_t iCol) {
  if (dbg == nullptr) return nullptr;
  // Without source information the definition is still recorded and just loses its position,
  // unlike line stabs, which are dropped whole.
  if (!has_source(dbg)) iFile = iLine = iCol = -1;
  return STDbg_HashDefineAdd(dbg, name, value, iFile, iLine, iCol);
}

STHashDefine* STDbgBuild_HashDefineAddNoPos(STDbg* dbg, const char* name, const char* value) {
  return STDbgBuild_HashDefineAdd(dbg, name, value, -1, -1, -1);
}

STHashDefine* STDbgBuild_MacroAdd(STDbg* dbg, const char* name, const char* const* argNames,
                                  int argCount, const char* body, int32_t iFile, int32_t iLine,
                                  int32_t iCol) {
  // The parameter list is packed into the value text ahead of the body: arguments a and b with
  // body a+b become "<MACRO>(a,b)</MACRO> a+b".
  STString v = "<MACRO>(";
  for (int i = 0; i < argCount; ++i) {
    // The comma depends on the position and not on the name, so a missing name still holds its
    // place: two arguments with a null argNames give "(,)".
    if (i > 0) v += ',';
    if (argNames != nullptr && argNames[i] != nullptr) v += argNames[i];
  }
  v += ")</MACRO> ";
  if (body != nullptr) v += body;
  return STDbgBuild_HashDefineAdd(dbg, name, v.c_str(), iFile, iLine, iCol);
}

STHashDefine* STDbgBuild_MacroAddNoPos(STDbg* dbg, const char* name, const char* const* argNames,
                                       int argCount, const char* body) {
  return STDbgBuild_MacroAdd(dbg, name, argNames, argCount, body, -1, -1, -1);
}

STAttribute* STDbgBuild_AttributeAdd(STDbg* dbg, const char* name, const char* value) {
  if (dbg == nullptr) return nullptr;
  // Both strings go in before the record that refers to them; a null or empty one is stored as
  // index 0.
  const int64_t n = STDbg_StringAdd(dbg, name);
  const int64_t v = STDbg_StringAdd(dbg, value);
  return STDbg_AttributeAdd(dbg, n, v);
}

// ---------------------------------------------------------------------------
// Static calls

namespace {
// Shared path of the static-call entry points. A call dropped by configuration returns 0 like a
// stored one, so callers cannot tell the two apart; -1 is left for a null object or a failed add.
int static_call(STDbg* dbg, const char* name, int flag0, int flag2, int flag3, int flag4) {
  if (dbg == nullptr) return -1;
  if (static_calls_dropped(dbg)) return 0;
  const int64_t iss = STDbg_StringAdd(dbg, name);
  return STDbg_StaticCallAdd(dbg, iss, -1, flag0, 0, flag2, flag3, flag4) != nullptr ? 0 : -1;
}
}  // namespace

int STDbgBuild_StaticCallAdd(STDbg* dbg, const char* calleeName, int32_t) {
  return static_call(dbg, calleeName, 0, 0, 0, 0);
}

int STDbgBuild_StaticCallAddUnnamed(STDbg* dbg, void*, int32_t) {
  return static_call(dbg, nullptr, 0, 0, 0, 0);
}

// This variant differs from the plain one by passing 1 for flag0 as well as the caller's three
// flags.
int STDbgBuild_StaticCallAddWithFlags(STDbg* dbg, const char* calleeName, int32_t, int flag2,
                                      int flag3, int flag4) {
  return static_call(dbg, calleeName, 1, flag2, flag3, flag4);
}

int STDbgBuild_StaticCallAddAddressTaken(STDbg* dbg) {
  return static_call(dbg, kAddressTaken, 0, 0, 0, 0);
}

// A null name becomes string index 0, so this stores the same record as the unnamed variant.
int STDbgBuild_StaticCallAddEmpty(STDbg* dbg) { return static_call(dbg, nullptr, 0, 0, 0, 0); }

// ---------------------------------------------------------------------------
// Actual calls

namespace {
// The name is added first, so a failed record add can leave the string behind in the table. A null
// name gives target 0.
STActualCall* actual_call(STDbg* dbg, const char* name, uint16_t flags, int64_t value) {
  const int64_t iss = STDbg_StringAdd(dbg, name);
  STActualCall* r = STDbg_ActualCallAdd(dbg);
  if (r == nullptr) return nullptr;
  r->flags = flags;
  r->value = value;
  r->target = iss;
  return r;
}
uint16_t bit(int on, int n) { return on ? uint16_t(1u << n) : 0; }
}  // namespace

// Returns the index of the first record added. Dropped calls give -1 here, where the other
// actual-call functions return 0, because there is no index to hand out.
int32_t STDbgBuild_ActualCallAdd(STDbg* dbg, const char* calleeName, void*, int f2, int f6, int f7,
                                 int f8, int f9, int64_t value, int64_t extra) {
  if (dbg == nullptr || actual_calls_dropped(dbg)) return -1;
  const int32_t i = dbg->tables[STDBG_ACTUALCALLS].count;
  // Bit 10 is set whatever the arguments are. With f2 and f7 on, the word is 4 + 128 + 1024 =
  // 1156.
  const uint16_t flags = uint16_t(bit(f2, 2) | bit(f6, 6) | bit(f7, 7) | bit(f8, 8) | bit(f9, 9) |
                                  bit(1, 10));
  if (actual_call(dbg, calleeName, flags, value) == nullptr) return -1;
  // The extra value travels in a nameless second record right behind the first, marked by bit 11
  // alone. Since -1 means no extra value, -1 itself cannot be recorded. If this add fails the
  // first record stays, although -1 is returned.
  if (extra != -1 && actual_call(dbg, nullptr, bit(1, 11), extra) == nullptr) return -1;
  return i;
}

int STDbgBuild_ActualCallEnd(STDbg* dbg) {
  if (dbg == nullptr) return -1;
  if (actual_calls_dropped(dbg)) return 0;
  STActualCall* r = STDbg_ActualCallAdd(dbg);
  if (r == nullptr) return -1;
  // The closing record carries bit 10 alone and is given no name or value here.
  r->flags = bit(1, 10);
  return 0;
}

int STDbgBuild_ActualCallAddFlags(STDbg* dbg, const char* calleeName, void*, int f2, int f3,
                                  int f4, int f5) {
  if (dbg == nullptr) return -1;
  if (actual_calls_dropped(dbg)) return 0;
  const int64_t iss = STDbg_StringAdd(dbg, calleeName);
  STActualCall* r = STDbg_ActualCallAdd(dbg);
  if (r == nullptr) return -1;
  // Bit 0 is fixed and bit 10 stays clear, which sets these records apart from those of
  // STDbgBuild_ActualCallAdd: f2 and f4 on give 1 + 4 + 16 = 21.
  r->flags = uint16_t(bit(1, 0) | bit(f2, 2) | bit(f3, 3) | bit(f4, 4) | bit(f5, 5));
  r->target = iss;
  return 0;
}

int STDbgBuild_ActualCallAddAddressTaken(STDbg* dbg) {
  if (dbg == nullptr) return -1;
  if (actual_calls_dropped(dbg)) return 0;
  return actual_call(dbg, kAddressTaken, uint16_t(bit(1, 2) | bit(1, 10)), 0) != nullptr ? 0 : -1;
}

STActualCall* STDbg_ActualCallFromICall(STDbg* dbg, int32_t iCall) {
  // -1 is the accepted way to say "no call" and gives null quietly; other indexes outside the
  // table are reported first.
  if (dbg == nullptr || iCall == -1) return nullptr;
  if (iCall < 0 || iCall >= dbg->tables[STDBG_ACTUALCALLS].count) {
    ST_ErrorMessage("bad iCall (%d)", iCall);
    return nullptr;
  }
  return static_cast<STActualCall*>(dbg->tables[STDBG_ACTUALCALLS].array) + iCall;
}

// ---------------------------------------------------------------------------
// Cross references, lifetimes, includes, code trees

STCrossReference* STDbgBuild_CrossReferenceAdd(STDbg* dbg, int32_t iSym, uint8_t refType,
                                               int32_t iFile, int32_t iLine, int32_t iCol) {
  if (dbg == nullptr || !has_source(dbg)) return nullptr;
  return STDbg_CrossReferenceAdd(dbg, iSym, refType, iFile, iLine, iCol);
}

int STDbgBuild_LifetimeRangeTableBegin(STDbg* dbg, int32_t iSym, int32_t count, int f1, int f2,
                                       int f3) {
  if (dbg == nullptr || !has_source(dbg)) return -1;
  if (iSym < 0 || iSym >= dbg->tables[STDBG_SYMS].count) {
    ST_ErrorMessage("[STDbgBuild_LifetimeRangeTableBegin]: bad iSym");
    return -1;
  }
  // f3 only chooses between bits 3 and 4 when f2 is set. f1 alone gives 4, f2 with f3 gives 8, f1
  // with f2 but not f3 gives 4 + 16 = 20, and neither f1 nor f2 gives 1.
  uint32_t word = 0;
  if (f1) word |= 1u << 2;
  if (f2) word |= f3 ? 1u << 3 : 1u << 4;
  if (!f1 && !f2) word |= 1u << 0;
  // The index must be read before the append so that the symbol's index2 names the lifetime entry
  // itself.
  const int32_t iAux = dbg->tables[STDBG_AUXS].count;
  if (STDbg_AuxAddWithValue(dbg, ST_AT_LIFE_TIME, &word) == nullptr) return -1;
  static_cast<STSym*>(dbg->tables[STDBG_SYMS].array)[iSym].index2 = iAux;
  // The count has to follow the lifetime entry directly, with no other aux added between them. It
  // is sign-extended to 64 bits, so a count of -1 is passed with all bits set.
  return STDbg_AuxAddDn(dbg, uint64_t(int64_t(count))) != nullptr ? 0 : -1;
}

int STDbgBuild_IncludeReferenceAdd(STDbg* dbg, int32_t iFile) {
  if (dbg == nullptr) return -1;
  // The result of the add is not passed on: a non-null object gets 0 whether the reference was
  // stored or dropped.
  if (has_source(dbg)) STDbg_IncludeReferenceAdd(dbg, iFile);
  return 0;
}

// The end is recorded as an ordinary reference whose file index is -1.
int STDbgBuild_IncludeReferenceEnd(STDbg* dbg, void*) { return STDbgBuild_IncludeReferenceAdd(dbg, -1); }

STCodeTree* STDbgBuild_CodeTreeAdd(STDbg* dbg, int32_t iSym, uint32_t isType, uint32_t link,
                                   uint8_t statementKind, uint8_t exprKind, uint8_t opKind) {
  if (dbg == nullptr) return nullptr;
  STCodeTree* r = nullptr;
  // Code trees are not tied to source information here. Room is made first and the count moves
  // only once that succeeds, so a failed growth leaves the table as it was and returns null.
  if (STDbg_BuildTableGrow(dbg, STDBG_CODETREES, 1) == 0) {
    r = static_cast<STCodeTree*>(dbg->tables[STDBG_CODETREES].array) +
        dbg->tables[STDBG_CODETREES].count++;
    *r = {iSym, link, isType, statementKind, exprKind, opKind};
  }
  return r;
}

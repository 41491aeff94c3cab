// The producer interface of the debug-object builder: scopes, files,
// procedures and symbols.

#include "builder/st_dbgbuild_api.h"

#include <cstring>

#include "gen_mem.h"
#include "gen_str.h"
#include "builder/st_dbgbuild_dlo.h"
#include "builder/st_dbglink.h"
#include "base/st_message.h"
#include "base/st_string.h"
#include "base/st_model.h"
#include "dbgobj/st_dbg.h"

namespace {

// NULL for a NULL dbg as well as for an object with no build running, so callers get by with one
// test. Those that only touch the object's own fields or tables test dbg instead and also work
// outside a build.
STDbgBuildInfo* build_of(STDbg* dbg) {
  return dbg != nullptr ? static_cast<STDbgBuildInfo*>(dbg->build) : nullptr;
}

// Record i of table t, or NULL when i lies outside 0..count-1, so an unset index of -1 needs no
// test of its own. The result points into the table's array, and an append to the same table may
// move that array: keep the index across appends and fetch the record again.
template <typename R>
R* rec(STDbg* dbg, int t, int32_t i) {
  if (i < 0 || i >= dbg->tables[t].count) return nullptr;
  return static_cast<R*>(dbg->tables[t].array) + i;
}

STSym* sym_at(STDbg* dbg, int32_t i) { return rec<STSym>(dbg, STDBG_SYMS, i); }
STProc* proc_at(STDbg* dbg, int32_t i) { return rec<STProc>(dbg, STDBG_PROCS, i); }
STFile* file_at(STDbg* dbg, int32_t i) { return rec<STFile>(dbg, STDBG_FILES, i); }
// The -1 for a NULL object keeps it apart from an empty table, which gives 0.
int32_t count(STDbg* dbg, int t) { return dbg != nullptr ? dbg->tables[t].count : -1; }
// s must point into the current Syms array. After a symbol append that moved the array, an older
// pointer gives a meaningless index, so callers take the index before they append.
int32_t index_of(STDbg* dbg, const STSym* s) {
  return int32_t(s - static_cast<STSym*>(dbg->tables[STDBG_SYMS].array));
}

const char* text(const STDbg* dbg, int64_t iss) { return STDbg_StringFromIss(dbg, uint64_t(iss)); }

const char* file_name(STDbg* dbg) { return dbg->fileName != nullptr ? dbg->fileName : ""; }

// The procedure record of a procedure symbol: the latest one naming it.
int32_t proc_of_isym(STDbg* dbg, int32_t iSym) {
  // Scans from the end, so when several records carry the same iSym the one added last wins. An
  // iSym of -1 would match a record whose iSym is still -1.
  for (int32_t i = count(dbg, STDBG_PROCS) - 1; i >= 0; --i)
    if (proc_at(dbg, i)->iSym == iSym) return i;
  return -1;
}

// Auxs and AuxTypes run in parallel, one word and one kind byte per entry, so iAux must lie inside
// both before the kind is read. Callers test this before they overwrite the word through aux_word,
// which has no bounds check.
bool names_isym_entry(STDbg* dbg, int32_t iAux) {
  return iAux >= 0 && iAux < count(dbg, STDBG_AUXS) && iAux < count(dbg, STDBG_AUXTYPES) &&
         static_cast<uint8_t*>(dbg->tables[STDBG_AUXTYPES].array)[iAux] == ST_AT_ISYM;
}

uint32_t* aux_word(STDbg* dbg, int32_t iAux) {
  return static_cast<uint32_t*>(dbg->tables[STDBG_AUXS].array) + iAux;
}

// A missing address is stored as the invalid address, not as 0, which could be a real one.
void set_value_adr(STSym* s, const GAdr* address) {
  const GAdr v = address != nullptr ? *address : gadr_invalid();
  ST_SymSetValueAdr(s, &v);
}

// Without source information the file and procedure operations below drop names and line numbers,
// so the flag has to be set before the first file is pushed.
bool has_source(STDbg* dbg) { return dbg->fHasSourceInfo != 0; }

// A symbol with its names, as the single-symbol adders make them.
STSym* named(STDbg* dbg, uint8_t sc, uint8_t st, uint8_t stm, const char* use,
             const char* mangled) {
  // When the symbol cannot be added, no strings are added for it either.
  STSym* s = STDbgBuild_SymAdd(dbg, sc, st, stm);
  if (s != nullptr) STDbgBuild_SetNames(dbg, s, use, mangled);
  return s;
}

// Closes a scope that has no code address: the end symbol gets the invalid address. Its type comes
// from the begin symbol on the stack.
STSym* pop_scope(STDbg* dbg) { return STDbgBuild_SymAddAndPopFromStack(dbg, nullptr, nullptr); }

}  // namespace

// ---------------------------------------------------------------------------
// Scope stack

int STDbgBuild_StackPushISym(STDbg* dbg, int32_t iSym, uint8_t st, int32_t iTableInDnm) {
  // Opens a scope for the symbol iSym. Any scope just gets a stack entry; a procedure begin also
  // closes the line range of the procedure around it, may flag that one as having nested
  // procedures, and becomes the current procedure. Returns 1 only when no entry was pushed.
  STDbgBuildInfo* b = build_of(dbg);
  if (b == nullptr) {
    ST_ErrorMessage("[STDbgBuild_StackPushISym]: build-time-info is NULL for \"%s\"",
                    dbg != nullptr ? file_name(dbg) : "");
    return 1;
  }
  // stackTop is the index of the top entry, -1 for an empty stack. A pop on an empty stack still
  // lowers it, to -2, so the next push computes -1 and is refused here, and the one after that
  // lands in entry 0 again.
  const int32_t top = ++b->stackTop;
  if (top < 0) {
    ST_ErrorMessage("[STDbgBuild_StackPushISym]: too few scopes in \"%s\"", file_name(dbg));
    return 1;
  }
  if (top >= b->stackCapacity) {
    // Worked out in 64 bits so that doubling a large capacity cannot overflow before the limit
    // test. From a capacity of 50 the stack grows to 100, or with the stress option to 50 / 10 +
    // 50 + 1 = 56, which makes growth happen far more often.
    const int64_t cap = b->stackCapacity;
    const int64_t next = STConfig_GetOption(STFLAG_stressTableDoubling) ? cap / 10 + cap + 1
                                                                         : cap * 2;
    // The lower bound catches a capacity of 0, which doubling would leave at 0. The upper bound
    // keeps the byte size of the stack within a signed 32-bit value.
    if (next < 1 || next > INT32_MAX / int64_t(sizeof(STDbgBuildStackEntry))) {
      // Takes back the increment so that a refused push leaves the stack as it was; the allocation
      // failure below does the same.
      --b->stackTop;
      ST_ErrorMessage("[STDbgBuild_StackPushISym]: too many scopes in \"%s\"", file_name(dbg));
      return 1;
    }
    if (STConfig_GetOption(STFLAG_reportTableDoubling))
      ST_InfoMessage("[STDbgBuild_StackPushISym] growing sym stack from %d to %d",
                     b->stackCapacity, int32_t(next));
    auto* grown = static_cast<STDbgBuildStackEntry*>(
        gen_hook_realloc(b->stack, uint64_t(next) * sizeof(STDbgBuildStackEntry)));
    if (grown == nullptr) {
      --b->stackTop;
      ST_FatalMessage("[STDbgBuild_StackPushISym]: failed to allocate");
      return 1;
    }
    // Only the entries from the old capacity on are new; the ones below it were carried over by
    // the reallocation.
    std::memset(grown + cap, 0, size_t(next - cap) * sizeof(STDbgBuildStackEntry));
    b->stack = grown;
    b->stackCapacity = int32_t(next);
  }
  b->stack[top] = {iSym, iTableInDnm, st};
  // Other scope types leave curProc alone, so symbols and scopes inside a block still belong to
  // the procedure around it.
  if (st != ST_ST_PROCEDURE_BEGIN) return 0;

  // curProc has not been changed yet, so this is the procedure that encloses the new one. Its line
  // range ends where the nested procedure's lines will start. The range is closed once: a later
  // nested procedure, and pop_proc at the end, find iLineStabMax set and keep it.
  if (STProc* outer = proc_at(dbg, b->curProc)) {
    if (outer->iLineStab != -1 && outer->iLineStabMax == -1)
      outer->iLineStabMax = count(dbg, STDBG_LINES);
    // Looks down the stack for the scope that decides whether the new procedure is nested directly
    // in outer. Plain, try and catch scopes and lambda classes are passed over; a file, namespace,
    // common block, variant or class-like scope ends the search without the flag. With file,
    // procedure A, scope and procedure B on the stack, the search for B skips the scope, reaches A
    // and flags A. Once the flag is set the walk is skipped.
    if (dbg->version >= 40 && !(outer->procFlags & ST_PROC_FLAG_HAS_NESTED)) {
      bool found = false;
      for (int32_t j = top - 1; j >= 0 && !found; --j) {
        const STDbgBuildStackEntry& e = b->stack[j];
        switch (e.st) {
          case ST_ST_FILE_BEGIN:
          case ST_ST_COMMON_BEGIN:
          case ST_ST_VARIANT_BEGIN:
          case ST_ST_NAMESPACE_BEGIN:
            found = true;
            break;
          case ST_ST_BLOCK_BEGIN: {
            const STSym* s = sym_at(dbg, e.iSym);
            // Held as an int so that -1 can stand for an entry whose symbol does not exist; such
            // an entry is warned about and the search goes on below it.
            const int stm = s != nullptr ? s->stm : -1;
            if (stm >= ST_STM_STRUCT && stm <= ST_STM_ENUM) found = true;
            else if (stm != ST_STM_SCOPE && stm != ST_STM_TRY_SCOPE && stm != ST_STM_CATCH_SCOPE &&
                     stm != ST_STM_LAMBDA_CLASS)
              ST_WarningMessage("[STDbgBuild_StackPushISym]: unexpected symbol minor type (%s)",
                                ST_SbFStm(stm));
            break;
          }
          case ST_ST_PROCEDURE_BEGIN:
            found = true;
            // The nearest procedure entry should be the current procedure, because push and pop
            // keep curProc in step with the stack. A mismatch is reported and no flag is set.
            if (e.iSym == outer->iSym) outer->procFlags |= ST_PROC_FLAG_HAS_NESTED;
            else ST_ErrorMessage("[STDbgBuild_StackPushISym]: did not find parent proc");
            break;
          default: {
            const STSym* s = sym_at(dbg, e.iSym);
            ST_ErrorMessage("[STDbgBuild_StackPushISym]: unexpected symbol type (%s)",
                            ST_SbFStAndStm(e.st, s != nullptr ? s->stm : 0));
            break;
          }
        }
      }
      if (!found) ST_ErrorMessage("[STDbgBuild_StackPushISym]: did not find parent sym");
    }
  }
  // The procedure record must exist and carry this iSym before its begin symbol is pushed, which
  // is why push_proc adds the record first. Without one the scope stays on the stack, the previous
  // current procedure is kept and the push still counts as done.
  const int32_t iProc = proc_of_isym(dbg, iSym);
  if (iProc < 0) {
    ST_ErrorMessage("[STDbgBuild_StackPushISym]: no proc when pushing stProc sym");
    return 0;
  }
  b->curProc = iProc;
  b->curProcIsInline = (proc_at(dbg, iProc)->procFlags & ST_PROC_FLAG_INLINE) ? 1 : 0;
  return 0;
}

// Pushes a symbol of dbg's own Syms table with no name-map table attached. A type that opens no
// scope only draws a warning and is pushed all the same. A producer can attach a table index
// afterwards with STDbgBuild_StackTopSetITableInDnm.
int STDbgBuild_StackPushSym(STDbg* dbg, const STSym* sym) {
  if (dbg == nullptr || sym == nullptr) return 1;
  switch (sym->st) {
    case ST_ST_FILE_BEGIN:
    case ST_ST_PROCEDURE_BEGIN:
    case ST_ST_BLOCK_BEGIN:
    case ST_ST_NAMESPACE_BEGIN:
    case ST_ST_COMMON_BEGIN:
    case ST_ST_VARIANT_BEGIN:
      break;
    default:
      ST_WarningMessage("[STDbgBuild_StackPushSym]: unexpected symbol type(%s)",
                        ST_SbFStAndStm(sym->st, sym->stm));
  }
  return STDbgBuild_StackPushISym(dbg, index_of(dbg, sym), sym->st, -1);
}

// Closes the innermost scope and returns its begin symbol's index, or -1 on failure. The out value
// is set to -1 first, so it is defined on the failure paths too. No end symbol is written here;
// STDbgBuild_SymAddAndPopFromStack does that.
int32_t STDbgBuild_StackPopISym(STDbg* dbg, int32_t* iTableInDnm) {
  if (iTableInDnm != nullptr) *iTableInDnm = -1;
  STDbgBuildInfo* b = build_of(dbg);
  if (b == nullptr) return -1;
  // Lowered before the tests, so a failed pop moves the top as well.
  const int32_t i = b->stackTop--;
  if (i < 0) {
    ST_ErrorMessage("[STDbgBuild_StackPopISym]: too few scopes");
    return -1;
  }
  if (i >= b->stackCapacity) {
    ST_ErrorMessage("[STDbgBuild_StackPopISym]: too many scopes");
    return -1;
  }
  const STDbgBuildStackEntry e = b->stack[i];
  if (iTableInDnm != nullptr) *iTableInDnm = e.iTableInDnm;
  // Leaving a procedure makes the nearest procedure still on the stack current again, whatever
  // blocks lie between. The search ends at that entry even if it has no record, and then there is
  // no current procedure, as when none is left on the stack.
  if (e.st == ST_ST_PROCEDURE_BEGIN) {
    b->curProc = -1;
    b->curProcIsInline = 0;
    for (int32_t j = i - 1; j >= 0; --j) {
      if (b->stack[j].st != ST_ST_PROCEDURE_BEGIN) continue;
      const int32_t iProc = proc_of_isym(dbg, b->stack[j].iSym);
      if (iProc >= 0) {
        b->curProc = iProc;
        b->curProcIsInline = (proc_at(dbg, iProc)->procFlags & ST_PROC_FLAG_INLINE) ? 1 : 0;
      }
      break;
    }
  }
  return e.iSym;
}

// The pointer form of the pop. NULL stands for a failed pop and also for an entry whose index is
// outside the Syms table.
STSym* STDbgBuild_StackPopSym(STDbg* dbg, int32_t* iTableInDnm) {
  const int32_t i = STDbgBuild_StackPopISym(dbg, iTableInDnm);
  return i < 0 ? nullptr : sym_at(dbg, i);
}

// Replaces the index on the innermost open scope only; it is handed back when that scope is popped
// or looked at. An empty stack is an error here.
int STDbgBuild_StackTopSetITableInDnm(STDbg* dbg, int32_t value) {
  STDbgBuildInfo* b = build_of(dbg);
  if (b == nullptr) return 1;
  if (b->stackTop < 0) {
    ST_ErrorMessage("[STDbgBuild_StackTopSetITableInDnm]: too few scopes");
    return 1;
  }
  if (b->stackTop >= b->stackCapacity) {
    ST_ErrorMessage("[STDbgBuild_StackTopSetITableInDnm]: too many scopes");
    return 1;
  }
  b->stack[b->stackTop].iTableInDnm = value;
  return 0;
}

// Reads the innermost scope without closing it. Unlike the setter, it treats an empty stack as a
// normal answer and returns -1 without a message, so it can be used to ask whether a scope is
// open.
int32_t STDbgBuild_StackTopGetISym(STDbg* dbg, int32_t* iTableInDnm) {
  if (iTableInDnm != nullptr) *iTableInDnm = -1;
  STDbgBuildInfo* b = build_of(dbg);
  if (b == nullptr || b->stackTop < 0) return -1;
  if (b->stackTop >= b->stackCapacity) {
    ST_ErrorMessage("[STDbgBuild_StackTopGetISym]: too many scopes");
    return -1;
  }
  if (iTableInDnm != nullptr) *iTableInDnm = b->stack[b->stackTop].iTableInDnm;
  return b->stack[b->stackTop].iSym;
}

STSym* STDbgBuild_StackTopGetSym(STDbg* dbg, int32_t* iTableInDnm) {
  const int32_t i = STDbgBuild_StackTopGetISym(dbg, iTableInDnm);
  return i < 0 ? nullptr : sym_at(dbg, i);
}

STSym* STDbgBuild_SymAdd(STDbg* dbg, uint8_t sc, uint8_t st, uint8_t stm) {
  if (dbg == nullptr) return nullptr;
  return STDbg_SymAdd(dbg, sc, st, stm);
}

// Adds a begin symbol with its address and opens its scope. The address is stored before the push,
// and the symbol is fetched again by index for the return.
STSym* STDbgBuild_SymAddAndPush(STDbg* dbg, const GAdr* address, uint8_t sc, uint8_t st,
                                uint8_t stm) {
  STSym* s = STDbgBuild_SymAdd(dbg, sc, st, stm);
  if (s == nullptr) return nullptr;
  set_value_adr(s, address);
  const int32_t i = index_of(dbg, s);
  STDbgBuild_StackPushSym(dbg, s);
  return sym_at(dbg, i);
}

// Closes the innermost scope and ties the two symbols together: the end symbol holds the begin
// symbol's index, and the begin symbol leads to the index just past the end symbol. With a begin
// symbol at 10 and its end added at 14, the end gets 10 and the begin leads to 15, so a reader can
// step over the whole scope.
STSym* STDbgBuild_SymAddAndPopFromStack(STDbg* dbg, const GAdr* address, STSym** begin) {
  if (begin != nullptr) *begin = nullptr;
  const int32_t iBegin = STDbgBuild_StackPopISym(dbg, nullptr);
  if (sym_at(dbg, iBegin) == nullptr) {
    ST_ErrorMessage("[STDbgBuild_SymAddAndPopFromStack]: pop of sym was NULL");
    return nullptr;
  }
  // A copy, because adding the end symbol may move the Syms array and leave a pointer to the begin
  // symbol stale.
  const STSym b = *sym_at(dbg, iBegin);
  // Files, procedures, blocks and common blocks share the block end. The end symbol takes sc and
  // stm from its begin symbol, which is what tells them apart.
  const uint8_t st = b.st == ST_ST_VARIANT_BEGIN     ? ST_ST_VARIANT_END
                     : b.st == ST_ST_NAMESPACE_BEGIN ? ST_ST_NAMESPACE_END
                                                     : ST_ST_BLOCK_END;
  STSym* e = STDbg_SymAdd(dbg, b.sc, st, b.stm);
  if (e == nullptr) return nullptr;
  e->index = iBegin;
  set_value_adr(e, address);
  const int32_t past = index_of(dbg, e) + 1;
  STSym* bs = sym_at(dbg, iBegin);
  // A procedure's begin symbol uses its index for an aux entry, so the past-the-end index goes
  // into that entry's word instead. If it has no such entry yet, nothing is stored here and
  // pop_proc creates one.
  if (bs->st != ST_ST_PROCEDURE_BEGIN) bs->index = past;
  else if (names_isym_entry(dbg, bs->index)) *aux_word(dbg, bs->index) = uint32_t(past);
  if (begin != nullptr) *begin = bs;
  return e;
}

// Stores the string indexes of both names in the symbol. A NULL or empty name gives index 0.
int STDbgBuild_SetNames(STDbg* dbg, STSym* sym, const char* useName, const char* mangledName) {
  if (dbg == nullptr || sym == nullptr) return -1;
  const int32_t i = index_of(dbg, sym);
  const int64_t use = STDbg_StringAdd(dbg, useName);
  // The same pointer for both names saves the second lookup. Equal text at different addresses
  // still ends up with one index, because strings are stored once.
  const int64_t mangled = mangledName == useName ? use : STDbg_StringAdd(dbg, mangledName);
  // Fetched again by index rather than trusting the pointer across the string appends.
  sym = sym_at(dbg, i);
  sym->useName = use;
  sym->mangledName = mangled;
  return 0;
}

// Names the procedure record only. The begin symbol has name fields of its own, which
// STDbgBuild_SetNames fills; push_proc copies them from the symbol to the record so that the two
// agree.
int STDbgBuild_SetProcNames(STDbg* dbg, STProc* proc, const char* useName,
                            const char* mangledName) {
  if (dbg == nullptr || proc == nullptr) return -1;
  const int64_t use = STDbg_StringAdd(dbg, useName);
  proc->useName = use;
  proc->mangledName = mangledName == useName ? use : STDbg_StringAdd(dbg, mangledName);
  return 0;
}

// ---------------------------------------------------------------------------
// Current state and counters

STFile* STDbgBuild_CurrFile(STDbg* dbg) {
  // NULL between files, when curFile is -1, as well as without a build.
  STDbgBuildInfo* b = build_of(dbg);
  return b != nullptr ? file_at(dbg, b->curFile) : nullptr;
}

STProc* STDbgBuild_CurrProc(STDbg* dbg) {
  STDbgBuildInfo* b = build_of(dbg);
  return b != nullptr ? proc_at(dbg, b->curProc) : nullptr;
}

// The last entry of the whole line table, given out only once the current procedure has started
// its line range; before that the last entry would belong to some earlier procedure.
STLineStab* STDbgBuild_CurrLineStab(STDbg* dbg) {
  STProc* p = STDbgBuild_CurrProc(dbg);
  if (p == nullptr || p->iLineStab == -1) return nullptr;
  return rec<STLineStab>(dbg, STDBG_LINES, count(dbg, STDBG_LINES) - 1);
}

// The language set for the build, which may already differ from that of the file that is open.
int32_t STDbgBuild_CurrLanguage(STDbg* dbg) {
  STDbgBuildInfo* b = build_of(dbg);
  return b != nullptr ? int32_t(b->language) : -1;
}

int32_t STDbgBuild_NumFiles(STDbg* dbg) { return count(dbg, STDBG_FILES); }
int32_t STDbgBuild_NumProcs(STDbg* dbg) { return count(dbg, STDBG_PROCS); }
int32_t STDbgBuild_NumLineStabs(STDbg* dbg) { return count(dbg, STDBG_LINES); }
int32_t STDbgBuild_NumSyms(STDbg* dbg) { return count(dbg, STDBG_SYMS); }
int32_t STDbgBuild_NumAuxs(STDbg* dbg) { return count(dbg, STDBG_AUXS); }
// Tests dbg itself because count gives -1 for NULL, which would turn into -2 here. An empty table
// gives -1 too.
int32_t STDbgBuild_LastIFile(STDbg* dbg) { return dbg ? count(dbg, STDBG_FILES) - 1 : -1; }
int32_t STDbgBuild_LastIProc(STDbg* dbg) { return dbg ? count(dbg, STDBG_PROCS) - 1 : -1; }
int32_t STDbgBuild_LastILineStab(STDbg* dbg) { return dbg ? count(dbg, STDBG_LINES) - 1 : -1; }
int32_t STDbgBuild_LastISym(STDbg* dbg) { return dbg ? count(dbg, STDBG_SYMS) - 1 : -1; }
int32_t STDbgBuild_LastIAux(STDbg* dbg) { return dbg ? count(dbg, STDBG_AUXS) - 1 : -1; }

// ---------------------------------------------------------------------------
// Header settings

STFile* STDbgBuild_SetCurrFile(STDbg* dbg, int32_t iFile) {
  // Makes an existing file current without touching the scope stack. An iFile of -1 leaves no file
  // current and returns NULL, just as a bad index does, but without an error message.
  STDbgBuildInfo* b = build_of(dbg);
  if (b == nullptr) return nullptr;
  if (iFile != -1 && file_at(dbg, iFile) == nullptr) {
    ST_ErrorMessage("[STDbgBuild_SetCurrFile]: bad iFile");
    return nullptr;
  }
  b->curFile = iFile;
  return file_at(dbg, iFile);
}

// Applies to files pushed from now on, since STDbgBuild_FilePush copies the value into the new
// file; a file already open keeps its own. The object's language changes only while no file is
// open, so a switch in the middle of a file leaves it alone.
int STDbgBuild_SetLanguage(STDbg* dbg, uint32_t language) {
  STDbgBuildInfo* b = build_of(dbg);
  if (b == nullptr) return -1;
  b->language = language;
  if (b->curFile == -1) dbg->language = uint8_t(language);
  return 0;
}

// The format is kept both in the object and in the Frames directory entry, and the two must agree.
// Set it before adding frames, because STDbg_FrameAdd adds nothing while the format has no
// records. An option of 0 leaves an option set earlier in place.
int STDbgBuild_SetFrameType(STDbg* dbg, uint8_t format, int option) {
  if (dbg == nullptr) return -1;
  dbg->frameFormat = format;
  dbg->head[STDBG_FRAMES].option1 = format;
  if (option) {
    dbg->frameOption = 1;
    dbg->head[STDBG_FRAMES].option2 |= 1;
  }
  return 0;
}

namespace {
// Changes one bit and keeps the rest: bit 1 is set with mask 0x02 and cleared with 0xFD.
int set_option_bit(STDbg* dbg, int bit, int value) {
  if (dbg == nullptr) return -1;
  if (value) dbg->optionFlags |= uint8_t(1u << bit);
  else dbg->optionFlags &= uint8_t(~(1u << bit));
  return 0;
}
}  // namespace

int STDbgBuild_SetOptionFlag0(STDbg* dbg, int value) { return set_option_bit(dbg, 0, value); }
int STDbgBuild_SetOptionFlag1(STDbg* dbg, int value) { return set_option_bit(dbg, 1, value); }

int STDbgBuild_SetProducerType(STDbg* dbg, uint8_t type) {
  if (dbg == nullptr) return -1;
  dbg->producerType = type;
  return 0;
}

int STDbgBuild_SetProducerProperty(STDbg* dbg, int n, int on) {
  if (dbg == nullptr) return -1;
  if (dbg->producerType == 0)
    ST_ErrorMessage("[STDbgBuild_SetProducerProperty]: producerType was not set yet");
  // The remainder keeps the shift within the 32-bit word, so property 33 lands on bit 1. A
  // producer type that is not set yet is only reported; the bit is changed all the same.
  const uint32_t bit = 1u << (uint32_t(n) % 32u);
  if (on) dbg->producerProperties |= bit;
  else dbg->producerProperties &= ~bit;
  return 0;
}

// The object owns its copy of the text. The old copy is freed first, so magicText must not point
// into it. NULL leaves the object without one.
int STDbgBuild_SetMagic(STDbg* dbg, const char* magicText) {
  if (dbg == nullptr) return -1;
  gen_free_and_null(&dbg->magic);
  if (magicText != nullptr) dbg->magic = gen_strdup(magicText);
  return 0;
}

// Call this before the first file or procedure is pushed: those operations read the flag as they
// run and do not revisit records already made.
int STDbgBuild_SetHasSourceInfo(STDbg* dbg, int value) {
  if (dbg == nullptr) return -1;
  dbg->fHasSourceInfo = uint8_t(value != 0);
  return 0;
}

// Any character other than 0, '.' and '%' draws a warning but is still stored.
int STDbgBuild_SetSpecialCh(STDbg* dbg, int ch) {
  if (dbg == nullptr) return -1;
  if (ch != 0 && ch != '.' && ch != '%')
    ST_WarningMessage("[STDbgBuild_SetSpecialCh]: illegal specialCh (0x%02x)", ch & 0xFF);
  dbg->specialCh = uint8_t(ch);
  return 0;
}

int STDbgBuild_SetProducerInfoA(STDbg* dbg, uint8_t value) {
  if (dbg == nullptr) return -1;
  dbg->producerInfoA = value;
  return 0;
}

// Stores 2 or 1, so after this call the field is not 0 in either case.
int STDbgBuild_SetCompilationHostType(STDbg* dbg, int flag) {
  if (dbg == nullptr) return -1;
  dbg->compilationHostType = flag ? 2 : 1;
  return 0;
}

int STDbgBuild_SetAbi(STDbg* dbg, uint8_t style, uint8_t version) {
  if (dbg == nullptr) return -1;
  dbg->lcAbiStyle = style;
  dbg->lcAbiVersion = version;
  return 0;
}

int STDbgBuild_SetMangle(STDbg* dbg, uint8_t style, uint8_t version) {
  if (dbg == nullptr) return -1;
  dbg->lcMangleStyle = style;
  dbg->lcMangleVersion = version;
  return 0;
}

int STDbgBuild_SetISymGlobal(STDbg* dbg, int32_t iSym) {
  if (dbg == nullptr) return -1;
  dbg->iSymGlobal = iSym;
  return 0;
}

int STDbgBuild_SetCodeCoverageAnalysis(STDbg* dbg, int value) {
  if (dbg == nullptr) return -1;
  dbg->fCodeCoverageAnalysis = uint8_t(value);
  return 0;
}

// ---------------------------------------------------------------------------
// Files

namespace {
// The length test comes first because s + n - m would point before the string when the suffix is
// longer. For "a.o" and ".o" the comparison starts at offset 1. Case matters.
bool ends_with(const char* s, const char* suffix) {
  const size_t n = std::strlen(s), m = std::strlen(suffix);
  return n >= m && std::strcmp(s + n - m, suffix) == 0;
}
}  // namespace

// Adds a file and makes it current. The first file also opens the file scope that holds the rest
// of the symbols, so it has to come before any symbol. Later files get a record but no scope.
STFile* STDbgBuild_FilePush(STDbg* dbg, const char* baseName, const char* relName,
                            const char* fullName) {
  STDbgBuildInfo* b = build_of(dbg);
  if (b == nullptr) return nullptr;
  // Without source information the full name is dropped in every case. The base and relative names
  // survive only when no file is open and the base name has an object-file suffix, so such an
  // object still names its unit but no source file. A dropped name is stored as string index 0.
  if (!has_source(dbg)) {
    fullName = nullptr;
    const bool unitObject = b->curFile == -1 && baseName != nullptr &&
                            (ends_with(baseName, ".o") || ends_with(baseName, ".obj") ||
                             ends_with(baseName, ".dbo"));
    if (!unitObject) baseName = relName = nullptr;
  }
  const int64_t base = STDbg_StringAdd(dbg, baseName);
  const int64_t rel = STDbg_StringAdd(dbg, relName);
  const int64_t full = STDbg_StringAdd(dbg, fullName);
  // Taken before the append, this is the index the new file will have.
  const int32_t iFile = count(dbg, STDBG_FILES);
  STFile* f = STDbg_FileAdd(dbg, nullptr);
  if (f == nullptr) return nullptr;
  b->curFile = iFile;
  f->baseName = base;
  f->relName = rel;
  f->fullName = full;
  f->language = uint8_t(b->language);
  if (iFile == 0) {
    // The file begin symbol must be symbol 0. If symbols exist already the file is still added and
    // made current, but no file scope is opened.
    if (count(dbg, STDBG_SYMS) > 0) {
      ST_ErrorMessage("[STDbgBuild_FilePush] symbols added before first file");
    } else {
      STSym* s = STDbgBuild_SymAdd(dbg, ST_SC_INFO, ST_ST_FILE_BEGIN, ST_STM_FILE);
      if (s != nullptr) {
        s->useName = base;
        s->mangledName = rel;
        s->value = 0;
        STDbgBuild_StackPushSym(dbg, s);
      }
    }
  }
  return file_at(dbg, iFile);
}

STFile* STDbgBuild_FilePop(STDbg* dbg, int32_t iLineMax) {
  STDbgBuildInfo* b = build_of(dbg);
  if (b == nullptr) return nullptr;
  // Only file 0 opened a scope, so only file 0 closes one. Popping the scope for a later file
  // would close whatever the producer has open at that moment.
  if (b->curFile == 0) pop_scope(dbg);
  STFile* f = file_at(dbg, b->curFile);
  if (f != nullptr && has_source(dbg)) f->iLineMax = iLineMax;
  // Files do not nest: no file is current after the pop, even if another one was before the push.
  // STDbgBuild_FileAdd restores the previous file itself.
  b->curFile = -1;
  return f;
}

// Records a further file, such as an included one, without leaving the current file. The push
// makes the new file current, so curFile is saved before and put back after. A later file opens no
// scope and thus needs no pop.
STFile* STDbgBuild_FileAdd(STDbg* dbg, const char* baseName, const char* relName,
                           const char* fullName, int32_t iLineMax) {
  STDbgBuildInfo* b = build_of(dbg);
  if (b == nullptr) return nullptr;
  if (count(dbg, STDBG_FILES) == 0)
    ST_ErrorMessage("[STDbgBuild_FileAdd]: must stab outermost file first");
  const int32_t previous = b->curFile;
  STFile* f = STDbgBuild_FilePush(dbg, baseName, relName, fullName);
  if (f != nullptr && has_source(dbg)) f->iLineMax = iLineMax;
  b->curFile = previous;
  return f;
}

// ---------------------------------------------------------------------------
// Procedures

namespace {

// Picks the differences in pop_proc. Proc is the only kind with line checks, Inline has no end
// address and closes no line range, and Call keeps its end address but skips the line checks.
enum class PopKind { Proc, Inline, Call };

// Shared by ordinary procedures, inline bodies and inline calls. The order matters: first the
// record, then the begin symbol, then the push, because the push finds the procedure by searching
// the records for the symbol's index.
STProc* push_proc(STDbg* dbg, const GAdr* address, uint32_t flags, uint8_t procCode,
                  int32_t iLine, int32_t iLineFirstLbrac, uint8_t sc, const char* useName,
                  const char* mangledName, const char* linkName, int32_t iAux) {
  STDbgBuildInfo* b = build_of(dbg);
  if (b == nullptr) return nullptr;
  const int32_t iProc = count(dbg, STDBG_PROCS);
  STProc* p = STDbg_ProcAdd(dbg);
  if (p == nullptr) return nullptr;
  // The begin symbol is the next one added, so the present symbol count is its index.
  p->iSym = count(dbg, STDBG_SYMS);
  // Added to the flags STDbg_ProcAdd gave the record rather than replacing them.
  p->procFlags |= flags;
  p->procCode = procCode;
  // This is -1 when no file is open, which pop_proc reports when the procedure ends.
  p->iFile = b->curFile;
  p->iLine = iLine;
  p->iLineFirstLbrac = iLineFirstLbrac;
  STSym* s = STDbgBuild_SymAdd(dbg, sc, ST_ST_PROCEDURE_BEGIN, ST_STM_PROCEDURE);
  if (s == nullptr) return nullptr;
  set_value_adr(s, address);
  STDbgBuild_SetNames(dbg, s, useName, mangledName);
  s->linkName = STDbg_StringAdd(dbg, linkName);
  s = sym_at(dbg, p->iSym);
  // An iAux of -2 means the caller has no aux entry and the index stays as the symbol append left
  // it. Any other value, -1 included, is stored.
  if (iAux != -2) s->index = iAux;
  p = proc_at(dbg, iProc);
  p->begin = address != nullptr ? *address : gadr_invalid();
  p->end = gadr_invalid();
  p->useName = s->useName;
  p->mangledName = s->mangledName;
  STDbgBuild_StackPushSym(dbg, s);
  return proc_at(dbg, iProc);
}

// Ends the current procedure: widens its file's procedure range, adds the end symbol, closes the
// symbol and line ranges, and makes sure an aux entry holds the past-the-end symbol index. Scopes
// opened inside the procedure must be popped before this, since it closes whatever scope is on
// top.
STProc* pop_proc(STDbg* dbg, PopKind kind, const GAdr* endAddress, int32_t iLineMax) {
  STDbgBuildInfo* b = build_of(dbg);
  if (b == nullptr) return nullptr;
  const char* op = kind == PopKind::Proc     ? "STDbgBuild_ProcPop"
                   : kind == PopKind::Inline ? "STDbgBuild_InlineProcPop"
                                             : "STDbgBuild_InlineCallPop";
  if (kind == PopKind::Proc && !has_source(dbg)) iLineMax = -1;
  // Kept by index because the pop below makes the enclosing procedure current.
  const int32_t iProc = b->curProc;
  STProc* p = proc_at(dbg, iProc);
  if (p == nullptr) return nullptr;
  STFile* f = file_at(dbg, p->iFile);
  // Widens the half-open range iProc..iProcMax to take in this procedure. Nested procedures end
  // first: if 5 is nested in 4, the pop of 5 gives 5..6 and the pop of 4 then makes it 4..6.
  if (f != nullptr) {
    if (f->iProc == -1 || f->iProc > iProc) f->iProc = iProc;
    if (f->iProcMax == -1 || f->iProcMax < iProc + 1) f->iProcMax = iProc + 1;
  } else {
    ST_ErrorMessage("[%s]: bad iFile for \"%s\"", op, text(dbg, p->useName));
    p->iFile = -1;
  }
  STDbgBuild_SymAddAndPopFromStack(dbg, kind == PopKind::Inline ? nullptr : endAddress, nullptr);
  p = proc_at(dbg, iProc);
  if (kind != PopKind::Inline) p->end = endAddress != nullptr ? *endAddress : gadr_invalid();
  // One past the end symbol just added, so iSym..iSymMax covers the begin symbol, the contents and
  // the end symbol.
  p->iSymMax = count(dbg, STDBG_SYMS);
  // Skipped if a nested procedure already closed the range when it was pushed; the lines added
  // since then belong to the nested one.
  if (kind != PopKind::Inline && p->iLineStab != -1 && p->iLineStabMax == -1)
    p->iLineStabMax = count(dbg, STDBG_LINES);
  p->iLineMax = iLineMax;

  const int32_t iSymMax = p->iSymMax;
  STSym* s = sym_at(dbg, p->iSym);
  // An index other than -1 must name an aux entry of the isym kind. The scope pop has already
  // written the past-the-end index there, and iSymMax is that same value, so an inline body needs
  // no second write.
  if (s != nullptr && s->index != -1) {
    if (!names_isym_entry(dbg, s->index)) ST_ErrorMessage("[%s]: no isym holder", op);
    else if (kind != PopKind::Inline) *aux_word(dbg, s->index) = uint32_t(iSymMax);
  } else if (s != nullptr) {
    // The producer supplied no aux entry, so a pair is made: the past-the-end symbol index, then a
    // type word. The count before the append is the index of the first of the two, and that is
    // what the begin symbol gets.
    const int32_t iAux = count(dbg, STDBG_AUXS);
    uint32_t* w = STDbg_AuxAddPair(dbg, ST_AT_ISYM, ST_AT_TYPE_INFO);
    if (w != nullptr) {
      sym_at(dbg, proc_at(dbg, iProc)->iSym)->index = iAux;
      const STProc* pp = proc_at(dbg, iProc);
      const STFile* pf = file_at(dbg, pp->iFile);
      // The language of the procedure's file, or 0 when it has none. The checks further down use
      // the build's current language instead.
      uint32_t lc = pf != nullptr ? pf->language : 0;
      // An object compiled without debug information describes C++ entry
      // points whose names are not mangled as C.
      if (lc == 3 && STDbg_BuildDloFileHasNoDebugInfo(dbg) && pp->useName == pp->mangledName)
        lc = 0;
      w[0] = uint32_t(iSymMax);
      w[1] = ST_TypeInfoWord(lc, 6, 2);
    }
  }
  p = proc_at(dbg, iProc);
  if (kind == PopKind::Proc && has_source(dbg)) {
    const STLineStab* first = nullptr;
    const STLineStab* last = nullptr;
    // The line range is half-open, so its last entry is at iLineStabMax - 1. With an unset or
    // empty range both pointers stay NULL and the comparisons that need them are skipped.
    if (p->iLineStab >= 0 && p->iLineStabMax > p->iLineStab) {
      first = rec<STLineStab>(dbg, STDBG_LINES, p->iLineStab);
      last = rec<STLineStab>(dbg, STDBG_LINES, p->iLineStabMax - 1);
    }
    // An unset opening-brace line is filled from the first line entry, or from the procedure's own
    // line when there are no entries.
    if (p->iLineFirstLbrac == -1) p->iLineFirstLbrac = first != nullptr ? first->iLine : p->iLine;
    const uint32_t lc = b->language;
    // Warns when the brace comes after the first line that has code. Languages 1, 3 and 4 also
    // need that first line to lie before the procedure's line. With the procedure at 10, the first
    // entry at 10 and the brace at 12, language 3 gives no warning and language 0 does; with the
    // first entry at 9 both do. The values are kept as given.
    if (first != nullptr && p->iLineFirstLbrac > first->iLine &&
        ((lc != 3 && lc != 1 && lc != 4) || first->iLine < p->iLine) && first->isNotText != 1 &&
        !STConfig_GetOption(STFLAG_noWarnOnQuestionableILineFirstLBrac))
      ST_WarningMessage("[STDbgBuild_ProcPop]: questionable iLineFirstLbrac for \"%s\"",
                        text(dbg, p->mangledName));
    // The last entry's line should not lie beyond the procedure's last line: an iLineMax of 20
    // with a last entry at 23 is reported.
    if (last != nullptr && p->iLineMax < last->iLine)
      ST_WarningMessage("[STDbgBuild_ProcPop]: questionable iLineMax for \"%s\"",
                        text(dbg, p->mangledName));
  }
  return p;
}

}  // namespace

// Opens an ordinary procedure in the text section. Without source information both line numbers
// become -1, matching what STDbgBuild_ProcPop does with the last line.
STProc* STDbgBuild_ProcPush(STDbg* dbg, const GAdr* address, int fStatic, uint8_t procCode,
                            int32_t iLine, int32_t iLineFirstLbrac, const char* useName,
                            const char* mangledName, const char* linkName) {
  if (dbg == nullptr) return nullptr;
  if (!has_source(dbg)) iLine = iLineFirstLbrac = -1;
  return push_proc(dbg, address, fStatic ? uint32_t(ST_PROC_FLAG_STATIC) : 0u, procCode, iLine,
                   iLineFirstLbrac, ST_SC_TEXT, useName, mangledName, linkName, -2);
}

STProc* STDbgBuild_ProcPop(STDbg* dbg, const GAdr* endAddress, int32_t iLineMax) {
  return pop_proc(dbg, PopKind::Proc, endAddress, iLineMax);
}

// Opens the body of an inline procedure, which has no code of its own: no address, no link name
// and the optimized-away storage class. The inline flag also reaches curProcIsInline through the
// push, and scopes opened inside then drop their addresses.
STProc* STDbgBuild_InlineProcPush(STDbg* dbg, int fStatic, int32_t iLine, int32_t iLineFirstLbrac,
                                  const char* useName, const char* mangledName) {
  return push_proc(dbg, nullptr, ST_PROC_FLAG_INLINE | (fStatic ? uint32_t(ST_PROC_FLAG_STATIC) : 0u), 0,
                   iLine, iLineFirstLbrac, ST_SC_OPTIMIZED_AWAY, useName, mangledName, nullptr,
                   -2);
}

STProc* STDbgBuild_InlineProcPop(STDbg* dbg, int32_t iLineMax) {
  return pop_proc(dbg, PopKind::Inline, nullptr, iLineMax);
}

// An inline procedure without contents. The push and the pop follow each other directly, so it
// spans just the begin and end symbols and iSymMax is iSym + 2.
STProc* STDbgBuild_InlineProcAdd(STDbg* dbg, int fStatic, int32_t iLine, int32_t iLineMax,
                                 int32_t iLineFirstLbrac, const char* useName,
                                 const char* mangledName) {
  if (STDbgBuild_InlineProcPush(dbg, fStatic, iLine, iLineFirstLbrac, useName, mangledName) ==
      nullptr)
    return nullptr;
  return STDbgBuild_InlineProcPop(dbg, iLineMax);
}

// Opens one inlined call as a nameless procedure without line numbers. iAux goes into the begin
// symbol and should name an isym entry, whose word the pop overwrites with the past-the-end symbol
// index; -1 lets the pop create one.
STProc* STDbgBuild_InlineCallPush(STDbg* dbg, const GAdr* address, int32_t iAux) {
  static const char kName[] = "**inline call**";
  return push_proc(dbg, address, 0, 0, -1, -1, ST_SC_TEXT, kName, kName, nullptr, iAux);
}

STProc* STDbgBuild_InlineCallPop(STDbg* dbg, const GAdr* endAddress) {
  // Passes the procedure's own iLineMax back in, so the assignment in pop_proc leaves it
  // unchanged.
  STProc* p = STDbgBuild_CurrProc(dbg);
  return pop_proc(dbg, PopKind::Call, endAddress, p != nullptr ? p->iLineMax : -1);
}

// ---------------------------------------------------------------------------
// Scopes and aggregates

STSym* STDbgBuild_ScopePush(STDbg* dbg, const GAdr* address, uint8_t stm, int fOptimizedAway) {
  // Opens a block inside a procedure. What becomes of the address depends on the current
  // procedure, so the procedure must already be pushed.
  STDbgBuildInfo* b = build_of(dbg);
  if (b == nullptr) return nullptr;
  if (stm != ST_STM_SCOPE && stm != ST_STM_TRY_SCOPE && stm != ST_STM_CATCH_SCOPE)
    ST_WarningMessage("[STDbgBuild_ScopePush]: unexpected symbol type(%s)", ST_SbFStm(stm));
  uint8_t sc = ST_SC_TEXT;
  // Code that was optimized away or sits in an inline body has no address. A valid one is dropped
  // with a warning and the storage class says so. Otherwise a missing address is only warned about
  // and stored as invalid.
  if (fOptimizedAway || b->curProcIsInline) {
    if (address != nullptr && gadr_is_valid(address))
      ST_WarningMessage("[STDbgBuild_ScopePush]: non nil adr for optimized-away or inline scope");
    address = nullptr;
    sc = ST_SC_OPTIMIZED_AWAY;
  } else if (address == nullptr) {
    ST_WarningMessage("[STDbgBuild_ScopePush]: adr not set!");
  }
  return STDbgBuild_SymAddAndPush(dbg, address, sc, ST_ST_BLOCK_BEGIN, stm);
}

STSym* STDbgBuild_ScopePop(STDbg* dbg, const GAdr* address, int fOptimizedAway) {
  STDbgBuildInfo* b = build_of(dbg);
  if (b == nullptr) return nullptr;
  // Follows the same address rule as the push, so pass the same fOptimizedAway to both. The
  // storage class needs no choice here because the end symbol copies it from the begin symbol.
  if (fOptimizedAway || b->curProcIsInline) {
    if (address != nullptr && gadr_is_valid(address))
      ST_WarningMessage("[STDbgBuild_ScopePop]: non nil adr for optimized-away or inline scope");
    address = nullptr;
  } else if (address == nullptr) {
    ST_WarningMessage("[STDbgBuild_ScopePop]: adr not set!");
  }
  return STDbgBuild_SymAddAndPopFromStack(dbg, address, nullptr);
}

namespace {
// Common path of the scopes without a code address: a named symbol with a plain number as its
// value, then the push. The value is set before the push, and the result is fetched again by
// index.
STSym* push_named(STDbg* dbg, uint8_t st, uint8_t stm, int64_t value, const char* use,
                  const char* mangled) {
  STSym* s = named(dbg, ST_SC_INFO, st, stm, use, mangled);
  if (s == nullptr) return nullptr;
  s->value = value;
  const int32_t i = index_of(dbg, s);
  STDbgBuild_StackPushSym(dbg, s);
  return sym_at(dbg, i);
}
}  // namespace

// A type that is not class-like only draws a warning. Members added until the matching pop fall
// between the begin and end symbols, which is how they belong to the aggregate.
STSym* STDbgBuild_AggregatePush(STDbg* dbg, uint8_t stm, int64_t size, const char* useName,
                                const char* mangledName) {
  if (dbg == nullptr) return nullptr;
  if (!ST_IsClassLikeStm(stm))
    ST_WarningMessage("[STDbgBuild_AggregatePush]: unexpected symbol type(%s)", ST_SbFStm(stm));
  return push_named(dbg, ST_ST_BLOCK_BEGIN, stm, size, useName, mangledName);
}
// This pop and the ones for enums, common blocks, variants, namespaces and packages all do the
// same. The begin symbol on the stack decides the end symbol's type, so a pop of the wrong kind is
// not noticed and closes the innermost scope.
STSym* STDbgBuild_AggregatePop(STDbg* dbg) { return pop_scope(dbg); }

STSym* STDbgBuild_EnumPush(STDbg* dbg, int64_t size, const char* useName,
                           const char* mangledName) {
  return push_named(dbg, ST_ST_BLOCK_BEGIN, ST_STM_ENUM, size, useName, mangledName);
}
STSym* STDbgBuild_EnumPop(STDbg* dbg) { return pop_scope(dbg); }

STSym* STDbgBuild_CommonBlockPush(STDbg* dbg, const char* useName, const char* mangledName) {
  STSym* s = push_named(dbg, ST_ST_COMMON_BEGIN, ST_STM_COMMON_BLOCK, -1, useName, mangledName);
  // Reuses the index of the mangled name, so no further string is added.
  if (s != nullptr) s->linkName = s->mangledName;
  return s;
}
STSym* STDbgBuild_CommonBlockPop(STDbg* dbg) { return pop_scope(dbg); }

STSym* STDbgBuild_VariantPush(STDbg* dbg, int64_t value) {
  return push_named(dbg, ST_ST_VARIANT_BEGIN, ST_STM_VARIANT_BLOCK, value, nullptr, nullptr);
}
STSym* STDbgBuild_VariantPop(STDbg* dbg) { return pop_scope(dbg); }

STSym* STDbgBuild_NamespacePush(STDbg* dbg, const char* useName, const char* mangledName) {
  return push_named(dbg, ST_ST_NAMESPACE_BEGIN, ST_STM_NAMESPACE, 0, useName, mangledName);
}
STSym* STDbgBuild_NamespacePop(STDbg* dbg) { return pop_scope(dbg); }

// Differs from a namespace only in stm, which the end symbol copies.
STSym* STDbgBuild_PackagePush(STDbg* dbg, const char* useName, const char* mangledName) {
  return push_named(dbg, ST_ST_NAMESPACE_BEGIN, ST_STM_PACKAGE, 0, useName, mangledName);
}
STSym* STDbgBuild_PackagePop(STDbg* dbg) { return pop_scope(dbg); }

// ---------------------------------------------------------------------------
// Single symbols

STSym* STDbgBuild_MemberAdd(STDbg* dbg, int64_t offset, const char* useName,
                            const char* mangledName) {
  STSym* s = named(dbg, ST_SC_INFO, ST_ST_MEMBER, 0, useName, mangledName);
  if (s != nullptr) s->value = offset;
  return s;
}

// Differs from STDbgBuild_MemberAdd in the storage class, which is what tells a reader that the
// value counts bits.
STSym* STDbgBuild_BitFieldMemberAdd(STDbg* dbg, int64_t bitOffset, const char* useName,
                                    const char* mangledName) {
  STSym* s = named(dbg, ST_SC_BIT_FIELD, ST_ST_MEMBER, 0, useName, mangledName);
  if (s != nullptr) s->value = bitOffset;
  return s;
}

STSym* STDbgBuild_StaticMemberAdd(STDbg* dbg, const char* useName, const char* mangledName,
                                  uint8_t sc, const char* linkName) {
  if (dbg == nullptr) return nullptr;
  if (sc != ST_SC_DATA && sc != ST_SC_BSS && sc != ST_SC_OPTIMIZED_AWAY)
    ST_WarningMessage("[STDbgBuild_StaticMemberAdd]: unexpected sc=%d", int(sc));
  STSym* s = named(dbg, sc, ST_ST_STATIC_FIELD, 0, useName, mangledName);
  // A member that was optimized away has no storage to link to, so its linkName is neither needed
  // nor stored.
  if (s == nullptr || sc == ST_SC_OPTIMIZED_AWAY) return s;
  if (linkName == nullptr) ST_WarningMessage("[STDbgBuild_StaticMemberAdd]: linkName is NULL");
  const int32_t i = index_of(dbg, s);
  const int64_t link = STDbg_StringAdd(dbg, linkName);
  s = sym_at(dbg, i);
  s->linkName = link;
  return s;
}

// Adds a base class to the aggregate that is open. The symbol holds the offset and access flags,
// and its index leads to two aux words: the type word, then the symbol of the base.
STSym* STDbgBuild_ParentClassAdd(STDbg* dbg, int64_t offset, int32_t iSymOfBase, int isPointer,
                                 int isVirtual, int isDirect, int isHidden, int access,
                                 int viaDeref) {
  STDbgBuildInfo* b = build_of(dbg);
  if (b == nullptr) return nullptr;
  STSym* s = STDbgBuild_SymAdd(dbg, viaDeref ? ST_SC_DEREF_PLUS_OFFSET_DEREF : ST_SC_INFO,
                               ST_ST_PARENT_CLASS, 0);
  if (s == nullptr) return nullptr;
  const int32_t i = index_of(dbg, s);
  s->value = offset;
  // The aux count before the pair is appended, hence the index of its first word.
  s->index = count(dbg, STDBG_AUXS);
  // The low two bits hold access + 1, so -1 becomes 0 and 2 becomes 3. Then come 4 for virtual, 8
  // for a base that is not direct and 16 for hidden. A direct virtual base with access 0 gives 1 +
  // 4 = 5.
  s->accessFlags = uint8_t(((access + 1) & 3) | (isVirtual ? 4 : 0) | (isDirect ? 0 : 8) |
                           (isHidden ? 16 : 0));
  uint32_t* w = STDbg_AuxAddPair(dbg, ST_AT_TYPE_INFO, ST_AT_ISYM);
  if (w != nullptr) {
    w[0] = ST_TypeInfoWord(b->language, 12, isPointer ? 1 : 0);
    w[1] = uint32_t(iSymOfBase);
  }
  return sym_at(dbg, i);
}

STSym* STDbgBuild_FriendAdd(STDbg* dbg, int32_t index) {
  STSym* s = STDbgBuild_SymAdd(dbg, ST_SC_INFO, ST_ST_FRIEND, 0);
  if (s != nullptr) s->index = index;
  return s;
}

STSym* STDbgBuild_VirtualFunctionTableAdd(STDbg* dbg, int64_t value, const char* name) {
  STSym* s = named(dbg, ST_SC_INFO, ST_ST_VIRTUAL_FUNCTION_TABLE, 0, name, name);
  if (s != nullptr) s->value = value;
  return s;
}

STSym* STDbgBuild_TemplateValueParamAdd(STDbg* dbg, const char* name, int64_t value) {
  STSym* s = named(dbg, ST_SC_INFO, ST_ST_TEMPLATE_VALUE_PARAM, 0, name, name);
  if (s != nullptr) {
    s->value = value;
    s->index = 0;
  }
  return s;
}

STSym* STDbgBuild_TemplateTypeParamAdd(STDbg* dbg, const char* name) {
  return named(dbg, ST_SC_INFO, ST_ST_TEMPLATE_TYPE_PARAM, 0, name, name);
}

STSym* STDbgBuild_TemplateTemplateParamAdd(STDbg* dbg, const char* name) {
  return named(dbg, ST_SC_INFO, ST_ST_TEMPLATE_TEMPLATE_PARAM, 0, name, name);
}

STSym* STDbgBuild_EnumValueAdd(STDbg* dbg, int64_t value, const char* name) {
  STSym* s = named(dbg, ST_SC_INFO, ST_ST_MEMBER, ST_STM_ENUM_VAL, name, name);
  if (s != nullptr) {
    s->value = value;
    s->index = 0;
  }
  return s;
}

// A single value takes one symbol. A range takes two in a row, a range symbol with the low end and
// then a number symbol with the high end: 3 to 7 gives 3 then 7, while 5 to 5 gives just 5. The
// number symbol is returned, and the range symbol is the one right before it.
STSym* STDbgBuild_VariantValueAdd(STDbg* dbg, int64_t low, int64_t high) {
  if (dbg == nullptr) return nullptr;
  if (low != high) {
    STSym* r = STDbgBuild_SymAdd(dbg, ST_SC_INFO, ST_ST_VARIANT_RANGE, 0);
    if (r == nullptr) return nullptr;
    r->value = low;
  }
  STSym* s = STDbgBuild_SymAdd(dbg, ST_SC_INFO, ST_ST_VARIANT_NUMBER, 0);
  if (s != nullptr) s->value = high;
  return s;
}

STSym* STDbgBuild_LabelAdd(STDbg* dbg, const GAdr* address, const char* name) {
  STSym* s = named(dbg, ST_SC_TEXT, ST_ST_LABEL, 0, name, name);
  if (s == nullptr) return nullptr;
  // Without an address the label normally counts as optimized away, with no message. With debug
  // flag 19 on, it is reported instead and stays a text symbol with an invalid address.
  if (address != nullptr) {
    ST_SymSetValueAdr(s, address);
  } else if (st_debug_flags[19]) {
    ST_WarningMessage("[STDbgBuild_LabelAdd]: adr not set!");
    set_value_adr(s, nullptr);
  } else {
    STDbgBuild_SymLocationSetToOptimizedAway(dbg, s);
  }
  return s;
}

// Besides the symbol, a record in the Typedefs table ties the symbol's index to its mangled name.
STSym* STDbgBuild_TypedefAdd(STDbg* dbg, const char* useName, const char* mangledName) {
  STSym* s = named(dbg, ST_SC_INFO, ST_ST_TYPEDEF, ST_STM_TYPEDEF, useName, mangledName);
  if (s == nullptr) return nullptr;
  const int32_t i = index_of(dbg, s);
  STDbg_TypedefAdd(dbg, i, s->mangledName);
  return sym_at(dbg, i);
}

STSym* STDbgBuild_ProcDeclarationAdd(STDbg* dbg, const char* useName, const char* mangledName,
                                     const char* linkName) {
  STSym* s = named(dbg, ST_SC_INFO, ST_ST_PROCEDURE_DECLARATION, 0, useName, mangledName);
  if (s == nullptr) return nullptr;
  // A missing link name is only warned about; the field then gets string index 0.
  if (linkName == nullptr) ST_WarningMessage("[STDbgBuild_ProcDeclarationAdd]: linkName is NULL");
  const int32_t i = index_of(dbg, s);
  const int64_t link = STDbg_StringAdd(dbg, linkName);
  s = sym_at(dbg, i);
  s->linkName = link;
  return s;
}

// The target's text goes into the Strings table and the symbol's value holds its index. The value
// is thus neither a number nor an address here.
STSym* STDbgBuild_NamespaceAliasAdd(STDbg* dbg, int32_t index, const char* useName,
                                    const char* mangledName, const char* target) {
  STSym* s =
      named(dbg, ST_SC_NAME, ST_ST_NAMESPACE_USING_ALIAS, ST_STM_NAMESPACE, useName, mangledName);
  if (s == nullptr) return nullptr;
  const int32_t i = index_of(dbg, s);
  const int64_t t = STDbg_StringAdd(dbg, target);
  s = sym_at(dbg, i);
  s->index = index;
  s->value = t;
  return s;
}

STSym* STDbgBuild_UsingAdd(STDbg* dbg, int32_t index, const char* useName,
                           const char* mangledName) {
  STSym* s = named(dbg, ST_SC_INFO, ST_ST_NAMESPACE_USING, 0, useName, mangledName);
  if (s != nullptr) s->index = index;
  return s;
}

STSym* STDbgBuild_UsingIdAdd(STDbg* dbg, int32_t index, const char* useName,
                             const char* mangledName) {
  STSym* s = named(dbg, ST_SC_INFO, ST_ST_NAMESPACE_USING_ID, 0, useName, mangledName);
  if (s != nullptr) s->index = index;
  return s;
}

STSym* STDbgBuild_UplevelDisplayAdd(STDbg* dbg) {
  return STDbgBuild_SymAdd(dbg, 0, ST_ST_UPLEVEL_DISPLAY, 0);
}

// Marks a symbol as having no location: its storage class changes and its address becomes invalid,
// while names and index stay. Types outside the list draw a warning but are changed too.
int STDbgBuild_SymLocationSetToOptimizedAway(STDbg* dbg, STSym* sym) {
  if (dbg == nullptr || sym == nullptr) return -1;
  switch (sym->st) {
    case 1:
    case ST_ST_STATIC_FIELD:
    case ST_ST_LOCAL:
    case ST_ST_PARAM:
    case ST_ST_STATIC:
    case ST_ST_LABEL:
    case ST_ST_THREAD_LOCAL:
      break;
    default:
      ST_WarningMessage("[STDbgBuild_SymLocationSetToOptimizedAway]: unexpected symbol type(%s)",
                        ST_SbFStAndStm(sym->st, sym->stm));
  }
  sym->sc = ST_SC_OPTIMIZED_AWAY;
  set_value_adr(sym, nullptr);
  return 0;
}

// Procedure records, line stabs, languages and producer properties.

#include "lookup/st_proc.h"

#include <cstring>

#include "gen_mem.h"
#include "gen_str.h"
#include "lookup/st_context.h"
#include "dbgobj/st_dbg.h"
#include "dbgobj/st_dbgacc.h"
#include "dbgobj/st_dbgsym.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmacc.h"
#include "namemap/st_dnmrec.h"
#include "lookup/st_iter.h"
#include "base/st_message.h"
#include "base/st_string.h"
#include "base/st_handle.h"
#include "dbgobj/st_sympred.h"

namespace {

// The dlo-file record of a debug object: the one it was loaded from, else
// the owning name map's record of its index.
const STDloFile* dlo_file_of(const STDbg* dbg) {
  if (dbg == nullptr) return nullptr;
  // The object's own link to its record comes first. The name map is asked only without one, and
  // only for an index that is not negative.
  if (dbg->dloFile != nullptr) return dbg->dloFile;
  if (dbg->dnm == nullptr || dbg->iDlo < 0) return nullptr;
  return STDnm_DloFileFromIDloFile(dbg->dnm, dbg->iDlo);
}

// The count and the pointer are both tested because ST_LanguageFromDbg reads entry 0 directly
// afterwards, with no accessor in between.
bool has_files_table(const STDbg* dbg) {
  return dbg->tables[STDBG_FILES].count > 0 && dbg->tables[STDBG_FILES].array != nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Procedure accessors

const char* ST_NameFromProc(const STProc* proc) {
  // The name fields of a procedure are string indexes of its own object, so they have a meaning
  // only together with proc->dbg and must not be resolved against another object.
  return proc == nullptr ? "" : STDbg_StringFromIss(proc->dbg, uint64_t(proc->useName));
}

const char* ST_MangledNameFromProc(const STProc* proc) {
  return proc == nullptr ? "" : STDbg_StringFromIss(proc->dbg, uint64_t(proc->mangledName));
}

int ST_HasMangledNameFromProc(const STProc* proc) {
  // No string is read here: two different indexes count as a mangled name even if the texts behind
  // them are equal.
  return proc != nullptr && proc->useName != proc->mangledName;
}

STSym* ST_SymFromProc(const STProc* proc) {
  return proc == nullptr ? nullptr : STDbg_SymFromISym(proc->dbg, proc->iSym);
}

STFile* ST_FileFromProc(const STProc* proc) {
  return proc == nullptr ? nullptr : STDbg_FileFromIFile(proc->dbg, proc->iFile);
}

int32_t ST_ILineFromProc(const STProc* proc) { return proc == nullptr ? -1 : proc->iLine; }

int32_t ST_ILineFirstLbracFromProc(const STProc* proc) {
  return proc == nullptr ? -1 : proc->iLineFirstLbrac;
}

int32_t ST_ILineMaxFromProc(const STProc* proc) { return proc == nullptr ? -1 : proc->iLineMax; }

int32_t ST_PreDataFromProc(const STProc* proc) { return proc == nullptr ? 0 : proc->preData; }

int ST_ProcCodeFromProc(const STProc* proc) { return proc == nullptr ? 0 : proc->procCode; }

int ST_IsInlineFromProc(const STProc* proc) {
  return proc != nullptr && (proc->procFlags & ST_PROC_FLAG_INLINE) != 0;
}

int ST_IsAddressLessFromProc(const STProc* proc) {
  return proc != nullptr && (proc->procFlags & ST_PROC_FLAG_ADDRESS_LESS) != 0;
}

uint32_t ST_SizeFromProc(const STProc* proc) {
  if (proc == nullptr) return 0;
  // The difference is taken in 64 bits and then cut: begin 0x1000 and end 0x1040 give 0x40, while
  // a range of exactly 4 GiB gives 0.
  return uint32_t(gadr_to_u64(&proc->end) - gadr_to_u64(&proc->begin));
}

int ST_DnmFlagFromProc(const STProc* proc) {
  if (proc == nullptr || proc->dbg == nullptr || proc->dbg->dnm == nullptr) return 0;
  return proc->dbg->dnm->optionByteI;
}

int32_t ST_FirstILineFromProc(const STProc* proc) {
  if (proc == nullptr) return -1;
  if (const STLineStab* l = ST_FirstLineStabFromProc(proc)) return l->iLine;
  // A line of 0 counts as not set here, whereas ST_LastILineFromProc passes iLineMax on as it
  // stands.
  return proc->iLineFirstLbrac > 0 ? proc->iLineFirstLbrac : -1;
}

int32_t ST_LastILineFromProc(const STProc* proc) {
  if (proc == nullptr) return -1;
  if (const STLineStab* l = ST_LastLineStabFromProc(proc)) return l->iLine;
  return proc->iLineMax;
}

int32_t ST_PrevILineFromProcAndLineStab(const STProc* proc, const STLineStab* lineStab) {
  if (proc == nullptr || lineStab == nullptr) return -1;
  const STLineStab* first = ST_FirstLineStabFromProc(proc);
  if (first == nullptr) {
    ST_ErrorMessage("[ST_PrevILineFromProcAndLineStab]");
    return -1;
  }
  // This test has to precede the read of the neighbour: the line stabs of all procedures of the
  // object share one table, so the record before the first one is not this procedure's.
  if (lineStab == first) return proc->iLine;
  // The record stored before lineStab, which must be one of the table's.
  const auto* lines = static_cast<const STLineStab*>(proc->dbg->tables[STDBG_LINES].array);
  const int32_t n = proc->dbg->tables[STDBG_LINES].count;
  // Entry 0 is refused together with pointers outside the table because it has no predecessor.
  // Only membership in the table is checked, so the caller must pass a line stab that belongs to
  // proc.
  if (lines == nullptr || lineStab <= lines || lineStab >= lines + n) return -1;
  return lineStab[-1].iLine;
}

// The argument list is found from the right, so parentheses nested in it do not end the name
// early. Whatever follows the list goes too: "f(int) const" gives "f". A name without ')' is kept
// whole.
char* ST_ProcNameWithoutArgs(const char* name, int dropQualifiers) {
  if (name == nullptr) return gen_strdup("");
  const size_t len = std::strlen(name);
  size_t end = len;
  if (const char* close = std::strrchr(name, ')')) {
    // Back from the last ')' to the '(' that opens it.
    size_t i = size_t(close - name);
    int depth = 1;
    // For "f(int (*)(char))" the scan starts at the ')' at 15 with depth 1, rises to 2 at 14,
    // falls to 1 at 9, rises at 8, falls at 6 and reaches 0 at 1, so end is 1. If no '(' matches,
    // i runs down to 0 and the result is empty.
    while (i > 0 && depth > 0) {
      --i;
      if (name[i] == ')') ++depth;
      else if (name[i] == '(') --depth;
    }
    end = i;
  }
  size_t start = 0;
  if (dropQualifiers && end > 0) {
    // Only the part before the argument list is scanned, so a "::" in an argument type cannot be
    // taken for a qualifier. For "ns::C::f" end is 8, i starts at 7, and the ':' at 6 stops it
    // there.
    size_t i = end - 1;
    while (i > 0 && name[i - 1] != ':') --i;
    start = i;
  }
  const size_t n = end > start ? end - start : 0;
  // An empty result is still an allocated string of one byte, so the caller can free every result
  // the same way.
  char* out = static_cast<char*>(gen_hook_calloc(1, n + 1));
  std::memcpy(out, name + start, n);
  out[n] = '\0';
  return out;
}

int ST_IsLinkLabelOfProc(const STLinkLabel* label, const STProc* proc) {
  if (label == nullptr || proc == nullptr || proc->dbg == nullptr) return 0;
  // Both indexes must agree. The name maps are not compared, so label and procedure have to come
  // from the same one for a match to mean anything.
  return label->iDbg == proc->dbg->iDlo && label->iSym == proc->iSym;
}

int ST_HasSourceFromProc(const STProc* proc) {
  if (proc == nullptr || proc->dbg == nullptr || !proc->dbg->fHasSourceInfo) return 0;
  if (STConfig_GetOption(STFLAG_qvd2) && ST_FirstLineStabFromProc(proc) == nullptr) return 0;
  return 1;
}

int ST_HasDebugInfoFromProc(const STProc* proc) {
  if (proc == nullptr || proc->dbg == nullptr) return 0;
  const STDbg* dbg = proc->dbg;
  // This comes before the fHasSourceInfo test, so an Assembly object answers 0 even when that
  // field is 1.
  if (ST_LanguageFromDbg(dbg) == ST_LANG_ASSEMBLY) return 0;
  if (dbg->fHasSourceInfo == 1) return 1;
  const STDloFile* dlo = dlo_file_of(dbg);
  if (dlo != nullptr && ST_HasNoDebugInfoFromDloFile(dlo)) return 0;
  return 1;
}

int ST_HasProcFlag1FromProc(const STProc* proc) {
  if (proc == nullptr || proc->dbg == nullptr) return 0;
  const STDbg* dbg = proc->dbg;
  // Version 26 needs no option bit, version 10 needs it, and version 6 fails whatever the bit
  // says. The procedure's flag is looked at only after this gate.
  const bool flagStored =
      dbg->version >= 26 ||
      (dbg->version >= 7 && (STDbg_TableOptionFromHead(dbg, STDBG_PROCS, 0) & 1) != 0);
  return flagStored && (proc->procFlags & ST_PROC_FLAG_1) != 0;
}

int ST_LineStabMarkFromDbgAndLineStab(const STDbg* dbg, const STLineStab* lineStab) {
  if (dbg == nullptr || lineStab == nullptr) return 0;
  // The option bit is tested first because iLineStabMagic counts only in objects whose line stabs
  // carry magics; elsewhere a -1 there does not suppress the mark.
  if ((STDbg_TableOptionFromHead(dbg, STDBG_LINES, 0) & 1) != 0 && lineStab->iLineStabMagic == -1)
    return 0;
  return (lineStab->flags & ST_LINESTAB_MARK) != 0;
}

// ---------------------------------------------------------------------------
// Languages

int ST_LanguageFromFile(const STFile* file) { return file == nullptr ? 0 : file->language; }

int ST_LanguageFromDbg(const STDbg* dbg) {
  if (dbg == nullptr) return 0;
  // Entry 0 speaks for the whole object. Where the files of one object may differ in language,
  // ST_LanguageFromProc gives the answer for a single procedure.
  if (has_files_table(dbg)) return static_cast<const STFile*>(dbg->tables[STDBG_FILES].array)[0].language;
  return dbg->language;
}

int ST_LanguageFromSym(const STSym* sym) {
  return sym == nullptr ? 0 : ST_LanguageFromDbg(sym->dbg);
}

int ST_LanguageFromProc(const STProc* proc) {
  if (proc == nullptr || proc->dbg == nullptr) return 0;
  const STDbg* dbg = proc->dbg;
  int language = dbg->language;
  if (has_files_table(dbg)) {
    // The header's language stays in place when the procedure's index leads to no file record.
    if (const STFile* file = ST_FileFromProc(proc)) language = file->language;
  }
  // Only a C++ answer can still change below, so every other language leaves without a lookup of
  // the dlo-file record.
  if (language != ST_LANG_CXX) return language;
  if (proc->useName == proc->mangledName) {
    const STDloFile* dlo = dlo_file_of(dbg);
    if (dlo != nullptr && ST_HasNoDebugInfoFromDloFile(dlo)) return ST_LANG_C;
  }
  return language;
}

int ST_LanguageFromLinkLabel(const STLinkLabel* label) {
  const STDloFile* dlo = ST_DloFileFromLinkLabel(label);
  if (dlo == nullptr) return 0;
  // The reverse of the rule in ST_LanguageFromProc: there equal names turn C++ into C, here
  // differing names turn C into C++.
  if (ST_HasNoDebugInfoFromDloFile(dlo) && dlo->language == ST_LANG_C &&
      label->useName != label->mangledName)
    return ST_LANG_CXX;
  return dlo->language;
}

int ST_IsCaseSensitiveFromLanguage(int language) {
  return language != ST_LANG_FORTRAN && language != ST_LANG_ADA;
}

int ST_HasSourceFromLanguage(STSymTab* symTab, int language) {
  if (symTab == nullptr) return 0;
  // The code indexes sourceLanguageCache at the end, so it is checked first; a bad code does not
  // start the pass over the files either.
  if (language < 0 || language >= ST_NUM_SOURCE_LANGUAGES) {
    ST_ErrorMessage("[ST_HasSourceFromLanguage]: bad language(%d)", language);
    return 0;
  }
  // The pass only ever sets flags to 1, so the cache must be all zero before the first call. The
  // valid flag is set after the last map has been read.
  if (!symTab->sourceLanguageCacheValid) {
    // One pass over the source files of every attached name map; the
    // answer is a union, so the order of the maps does not matter.
    for (int32_t i = 0; i < symTab->numDnms && symTab->dnms != nullptr; ++i) {
      STDnm* dnm = symTab->dnms[i];
      if (dnm == nullptr) continue;
      const auto* files = static_cast<const STSourceFile*>(dnm->slots[STDNM_Files].array);
      const int32_t n = files == nullptr ? 0 : dnm->slots[STDNM_Files].count;
      // Languages beyond the cache's size are skipped, since they would write past its end.
      for (int32_t f = 0; f < n; ++f)
        if (files[f].language < ST_NUM_SOURCE_LANGUAGES) symTab->sourceLanguageCache[files[f].language] = 1;
    }
    symTab->sourceLanguageCacheValid = 1;
  }
  return symTab->sourceLanguageCache[language];
}

int ST_LanguageFromCursor(const STContext* cursor) { return cursor == nullptr ? 0 : cursor->language; }

int ST_IsIgnoreCaseFromCursor(const STContext* cursor) {
  return cursor == nullptr ? 0 : cursor->fIgnoreCase;
}

int ST_IsCaseSensitiveFromCursor(const STContext* cursor) {
  return cursor == nullptr || cursor->fIgnoreCase == 0;
}

int ST_IsLanguageOfCursor(const STContext* cursor, int language) {
  return cursor == nullptr ? language == 0 : cursor->language == language;
}

int ST_IsLanguageInSearch(const STContext* cursor, int language) {
  if (cursor == nullptr) return 0;
  // A narrowed search is answered from the cursor alone, so it neither needs a symtab nor triggers
  // the filling of the language cache.
  if (cursor->fNarrowLanguageSearches) return ST_IsLanguageOfCursor(cursor, language);
  return ST_HasSourceFromLanguage(cursor->symTab, language);
}

// ---------------------------------------------------------------------------
// Producer properties

int ST_HasProducerPropertyFromDbg(const STDbg* dbg, int n) {
  if (dbg == nullptr) return 0;
  // The unsigned remainder keeps the shift within 0 to 31 for any n: 35 tests bit 3 and -1 tests
  // bit 31.
  return (dbg->producerProperties >> (unsigned(n) % 32u)) & 1u;
}

int ST_HasProducerPropertyFromSym(const STSym* sym, int n) {
  return sym == nullptr ? 0 : ST_HasProducerPropertyFromDbg(sym->dbg, n);
}


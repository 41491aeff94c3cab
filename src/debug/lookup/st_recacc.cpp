// Record accessors, source positions, dlo files by name and runtime-support
// names.

#include "lookup/st_recacc.h"

#include <cstring>

#include "gen_mem.h"
#include "gen_path.h"
#include "lookup/st_context.h"
#include "dbgobj/st_dbg.h"
#include "dbgobj/st_dbgacc.h"
#include "dbgobj/st_dbgsym.h"
#include "dbgobj/st_dbgtab.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmacc.h"
#include "base/st_client.h"
#include "namemap/st_dnmrec.h"
#include "lookup/st_fileproc.h"
#include "lookup/st_iter.h"
#include "lookup/st_lookup.h"
#include "base/st_message.h"
#include "lookup/st_proc.h"
#include "lookup/st_recname.h"
#include "lookup/st_stlookup.h"
#include "base/st_string.h"
#include "base/st_strutil.h"
#include "dbgobj/st_sympred.h"

namespace {

// Turning NULL into "" lets callers test the first character of a result without a NULL check.
const char* text(const char* s) { return s == nullptr ? "" : s; }

// A string field of a name map's record; "" for a NULL map or field.
const char* field(const STDnm* dnm, char* STDnm::*f) { return dnm == nullptr ? "" : text(dnm->*f); }

// Link-label flag bits by their number in the file.
enum : int {
  // These numbers go to ST_FlagBytesTestFileBit together with STLinkLabelFlagMap. They are not
  // shift counts for label->flags.
  kLabelStatic = 0,
  kLabelPreferred = 2,
  kLabelDeprecated = 7,
  kLabelProcBacked = 18,
  kLabelRuntimeSupport = 24,
};
// The two numbers belong to different records: the first goes with STDloFileFlagMap, the second
// with STSourceFileFlagMap. Used with the other map, a number would test an unrelated bit.
enum : int { kDloHasSourceInfo = 5, kSourceFilePrimary = 2 };
// Memory flag of a source file: show its explicit path.
enum : uint8_t { ST_SOURCEFILE_EXPLICIT_PATH = 1u << 1 };

// A NULL label answers false, so the predicates built on this need no check of their own.
bool label_flag(const STLinkLabel* label, int bit) {
  return label != nullptr && ST_FlagBytesTestFileBit(STLinkLabelFlagMap, label->flags, bit);
}

const char* dnm_string(const STSourceFile* sf, int64_t iss) {
  // The string index counts in the source file's own name map and must not be looked up in
  // another.
  return sf == nullptr ? "" : STDnm_StringFromIss(sf->dnm, uint64_t(iss));
}

// The value for a NULL map is the one set_none stores in iDnm, so a position without a name map
// looks the same either way.
uint32_t slot_of(const STDnm* dnm) { return dnm == nullptr ? 0xFFFFFFFFu : uint32_t(dnm->dnmIndex); }

void set_none(STSourcePosition* pos) {
  pos->iDnm = 0xFFFFFFFFu;
  pos->iSourceFile = -1;
  pos->iLine = -1;
  pos->iCol = -1;
  pos->word = 0;
}

void set_position(STSourcePosition* pos, uint32_t iDnm, int32_t iSourceFile, int32_t line,
                  int32_t column) {
  pos->iDnm = iDnm;
  pos->iSourceFile = iSourceFile;
  pos->iLine = line;
  pos->iCol = column;
  pos->word = 0;
}

// The symbol is dereferenced unchecked; callers must have ruled out NULL.
const char* sym_name(const STSym* s, int64_t iss) { return STDbg_StringFromIss(s->dbg, uint64_t(iss)); }

}  // namespace

// ---------------------------------------------------------------------------
// Name-map strings

const char* ST_MagicFromDnm(const STDnm* dnm) { return field(dnm, &STDnm::magic); }
// The member pointer tells field which string to read, so the whole group shares one rule: a NULL
// map and a NULL string both give "".
const char* ST_OrigMagicFromDnm(const STDnm* dnm) { return field(dnm, &STDnm::origMagic); }
const char* ST_UpdateMagicFromDnm(const STDnm* dnm) { return field(dnm, &STDnm::updateMagic); }
const char* ST_UpdateOrigMagicFromDnm(const STDnm* dnm) { return field(dnm, &STDnm::updateOrigMagic); }
const char* ST_ExecFileNameFromDnm(const STDnm* dnm) { return field(dnm, &STDnm::execFileName); }
const char* ST_ArchiveNameFromDnm(const STDnm* dnm) { return field(dnm, &STDnm::archiveName); }
const char* ST_DirectoryFromDnm(const STDnm* dnm) { return field(dnm, &STDnm::directory); }
const char* ST_ArchiveOrExecFileNameFromDnm(const STDnm* dnm) {
  const char* archive = ST_ArchiveNameFromDnm(dnm);
  // An archive name wins whenever it is not empty, even if the executable's name is set too.
  // Reading archive[0] relies on the accessor never returning NULL.
  return archive[0] != '\0' ? archive : ST_ExecFileNameFromDnm(dnm);
}
const char* ST_ArchiveOrFileNameFromDnm(const STDnm* dnm) {
  const char* archive = ST_ArchiveNameFromDnm(dnm);
  // The fallback here is fileName, where the function above takes execFileName.
  return archive[0] != '\0' ? archive : field(dnm, &STDnm::fileName);
}

const char* ST_ExecFileNameFromLinkLabel(const STLinkLabel* label) {
  return label == nullptr ? "" : ST_ExecFileNameFromDnm(label->dnm);
}
const char* ST_ExecFileNameFromSourceFile(const STSourceFile* sf) {
  return sf == nullptr ? "" : ST_ExecFileNameFromDnm(sf->dnm);
}
const char* ST_DirectoryFromSourceFile(const STSourceFile* sf) {
  return sf == nullptr ? "" : ST_DirectoryFromDnm(sf->dnm);
}
int32_t ST_ExecFileMtimeFromSourceFile(const STSourceFile* sf) {
  // A missing source file or name map gives 0, which a caller cannot tell from a stored time of 0.
  return sf == nullptr || sf->dnm == nullptr ? 0 : sf->dnm->execFileMtime;
}
const char* ST_MagicFromDbg(const STDbg* dbg) { return dbg == nullptr ? "" : text(dbg->magic); }
const char* ST_OrigMagicFromDbg(const STDbg* dbg) {
  // This string comes from the dlo-file record reached through the name map, while ST_MagicFromDbg
  // reads the object itself. An object that belongs to no name map therefore has a magic but no
  // original magic.
  if (dbg == nullptr || dbg->dnm == nullptr) return "";
  return ST_OrigMagicFromDloFile(STDnm_DloFileFromIDloFile(dbg->dnm, dbg->iDlo));
}
uint8_t ST_HasSourceInfoFromDbg(const STDbg* dbg) { return dbg == nullptr ? 0 : dbg->fHasSourceInfo; }

// ---------------------------------------------------------------------------
// Link labels

int ST_IsPreferredLinkLabel(const STLinkLabel* label) { return label_flag(label, kLabelPreferred); }
int ST_IsProcBackedLinkLabel(const STLinkLabel* label) { return label_flag(label, kLabelProcBacked); }
int ST_IsDeprecatedLinkLabel(const STLinkLabel* label) { return label_flag(label, kLabelDeprecated); }
int32_t ST_IFileFromLinkLabel(const STLinkLabel* label) { return label == nullptr ? -1 : label->iFile; }

STSourceFile* ST_SourceFileFromLinkLabel(const STLinkLabel* label) {
  // A link label's iFile counts directly in the name map's source files. A procedure's iFile
  // counts in the Files table of its object and reaches a source file only through that record's
  // iSourceFile.
  return label == nullptr ? nullptr : STDnm_SourceFileFromISourceFile(label->dnm, label->iFile);
}

// ---------------------------------------------------------------------------
// Source files

const char* ST_BaseNameFromSourceFile(const STSourceFile* sf) {
  return sf == nullptr ? "" : dnm_string(sf, sf->baseName);
}
const char* ST_RelNameFromSourceFile(const STSourceFile* sf) {
  return sf == nullptr ? "" : dnm_string(sf, sf->relName);
}
const char* ST_FullNameFromSourceFile(const STSourceFile* sf) {
  return sf == nullptr ? "" : dnm_string(sf, sf->fullName);
}
const char* ST_FullOrRelNameFromSourceFile(const STSourceFile* sf) {
  const char* full = ST_FullNameFromSourceFile(sf);
  // The full name is preferred, and an empty one counts as absent. If both are empty the result is
  // "".
  return full[0] != '\0' ? full : ST_RelNameFromSourceFile(sf);
}

// The index is worked out from the record's address: files + 3 gives 3. A copy of a record held
// outside the table gives -1 although its dnm is valid, so callers must pass the pointer into the
// array.
int32_t ST_ISourceFileFromSourceFile(const STSourceFile* sf) {
  if (sf == nullptr || sf->dnm == nullptr) return -1;
  const auto* files = static_cast<const STSourceFile*>(sf->dnm->slots[STDNM_Files].array);
  const int32_t n = files == nullptr ? 0 : sf->dnm->slots[STDNM_Files].count;
  if (files == nullptr || sf < files || sf >= files + n) return -1;
  return ST_Int64ToIndex(sf - files);
}
// This is the position in the name map's table, not the record's own iFile field.
int32_t ST_IFileFromSourceFile(const STSourceFile* sf) { return ST_ISourceFileFromSourceFile(sf); }

int ST_IsPrimarySourceFile(const STSourceFile* sf) {
  if (sf == nullptr) return 0;
  // From version 17 on the flag in the file decides. Older maps, and records without a map, fall
  // through to the guess below.
  if (sf->dnm != nullptr && sf->dnm->version > 16)
    return ST_FlagBytesTestFileBit(STSourceFileFlagMap, sf->flags, kSourceFilePrimary);
  // Index 0 is primary whatever its name. For other indexes the extension decides: "a.h" and "a.H"
  // are not primary, "a.c" is.
  if (sf->iFile == 0) return 1;
  const char* base = ST_BaseNameFromSourceFile(sf);
  return gen_has_ext(base, ".h") || gen_has_ext(base, ".H") ? 0 : 1;
}

int ST_SourceStateFromSourceFile(const STSourceFile* sf) {
  // The state sits in bits 2 to 4, above the explicit-path flag in bit 1: memoryFlags 0x0E gives
  // 3. A NULL source file reports state 2.
  return sf == nullptr ? 2 : (sf->memoryFlags >> 2) & 7;
}

STSourceFile* ST_SourceFileFromSourceFileHandle(STSymTab* symTab, const STSourceFileHandle* handle) {
  // The "none" value of iSourceFile is turned away before any lookup. An iDnm of 0xFFFFFFFF
  // becomes -1 in the call below, which ST_DnmFromIDnm answers with NULL and no message.
  if (symTab == nullptr || handle == nullptr || handle->iSourceFile == 0xFFFFFFFFu) return nullptr;
  STDnm* dnm = ST_DnmFromIDnm(symTab, int(handle->iDnm));
  if (dnm == nullptr) return nullptr;
  return STDnm_SourceFileFromISourceFile(dnm, int(handle->iSourceFile));
}

// ---------------------------------------------------------------------------
// Through the dlo-file record of a link label

const char* ST_DloBaseNameFromLinkLabel(const STLinkLabel* label) {
  return ST_BaseNameFromDloFile(ST_DloFileFromLinkLabel(label));
}

const char* ST_ObjectFileBaseNameFromLinkLabel(const STLinkLabel* label) {
  const STDloFile* dlo = ST_DloFileFromLinkLabel(label);
  // Without a top-level source file the answer is "", even if the record could supply an object
  // file name.
  if (dlo == nullptr || dlo->iTopLevelSourceFile == -1) return "";
  return ST_ObjectFileBaseNameFromDloFile(dlo);
}

const char* ST_LibraryBaseNameFromLinkLabel(const STLinkLabel* label) {
  return ST_LibraryNameFromDloFile(ST_DloFileFromLinkLabel(label));
}

STSourceFile* ST_TopLevelSourceFileFromLinkLabel(const STLinkLabel* label) {
  return ST_TopLevelSourceFileFromDloFile(ST_DloFileFromLinkLabel(label));
}

// ---------------------------------------------------------------------------
// Paths of source files

namespace {

// The sources of a path are tried in a fixed order: the explicit path if wanted, the path already
// resolved, then either the relative name or a request to the client. Only that last step can do
// more than read fields.
const char* path_of(STSourceFile* sf, int fResolve, int fResolvedOnly, bool explicitFirst) {
  if (sf == nullptr) return "";
  // Once the flag is set the explicit path is final: a NULL one gives "" and does not fall through
  // to the resolved path.
  if (explicitFirst && (sf->memoryFlags & ST_SOURCEFILE_EXPLICIT_PATH) != 0)
    return text(sf->explicitPath);
  if (sf->resolvedPath != nullptr) return sf->resolvedPath;
  // fResolvedOnly has no effect without fResolve: the arguments 0 and 1 still give the relative
  // name when nothing has been resolved yet.
  if (!fResolve) return ST_RelNameFromSourceFile(sf);
  // Zero means success, but the path is tested as well, so a success that leaves no path is
  // handled like a failure. A path stored here is found by the test above on the next call,
  // without asking the client again.
  if (STClient_ResolveSourceFileName(sf) == 0 && sf->resolvedPath != nullptr) return sf->resolvedPath;
  return fResolvedOnly ? "" : ST_RelNameFromSourceFile(sf);
}

}  // namespace

const char* ST_PathFromSourceFile(STSourceFile* sf, int fResolve, int fResolvedOnly) {
  return path_of(sf, fResolve, fResolvedOnly, true);
}

const char* ST_ClientPathFromSourceFile(STSourceFile* sf, int fResolve, int fResolvedOnly) {
  // The one difference from ST_PathFromSourceFile is that the explicit path is ignored, even when
  // its flag is set.
  return path_of(sf, fResolve, fResolvedOnly, false);
}

// Despite the name, a failed resolution gives the relative name, because fResolvedOnly is 0.
const char* ST_ResolvedPathFromSourceFile(STSourceFile* sf) { return ST_PathFromSourceFile(sf, 1, 0); }

const char* ST_PathFromFile(const STFile* file, int fResolve, int fResolvedOnly) {
  return ST_PathFromSourceFile(ST_SourceFileFromFile(file), fResolve, fResolvedOnly);
}

const char* ST_ResolvedPathFromFile(const STFile* file) { return ST_PathFromFile(file, 1, 0); }

// ---------------------------------------------------------------------------
// Symbols by handle, dlo files by name

const char* ST_UseNameFromSymHandle(STSymTab* symTab, const STSymHandle* handle) {
  const STSym* sym = ST_SymFromSymHandle(symTab, handle);
  return sym == nullptr ? "" : STDbg_StringFromIss(sym->dbg, uint64_t(sym->useName));
}

// Walks the name maps of the search and compares each dlo file's name, so the first match in walk
// order wins. The index counts within one name map only, and outDnm is the way to learn which one.
int32_t ST_IDloFileFromName(STSymTab* symTab, STContext* context, const char* name, int fBaseName,
                            STDnm** outDnm) {
  // Cleared before anything can fail, so that -1 always comes with a NULL name map.
  if (outDnm != nullptr) *outDnm = nullptr;
  if (name == nullptr) return -1;
  STDnmSearch walk;
  // When the start fails there is no search to end. After a successful start each way out calls
  // ST_EndDnmSearch once.
  if (ST_StartDnmSearch(&walk, symTab, context, 0) != 0) return -1;
  while (STDnm* dnm = ST_NextDnmInSearch(&walk)) {
    const auto* dlos = static_cast<const STDloFile*>(dnm->slots[STDNM_DloFiles].array);
    const int32_t n = dlos == nullptr ? 0 : dnm->slots[STDNM_DloFiles].count;
    for (int32_t i = 0; i < n; ++i) {
      const int64_t iss = fBaseName ? dlos[i].baseName : dlos[i].name;
      if (ST_StrCmp(STDnm_StringFromIss(dnm, uint64_t(iss)), name) != 0) continue;
      // The search is ended before the result is handed out. If ending it fails, the match is
      // dropped: the answer is -1 and *outDnm is still NULL.
      if (ST_EndDnmSearch(&walk) != 0) return -1;
      if (outDnm != nullptr) *outDnm = dnm;
      return i;
    }
  }
  ST_EndDnmSearch(&walk);
  return -1;
}

int32_t ST_IDloFileFromDloName(STSymTab* symTab, STContext* context, const char* name) {
  // With no outDnm the caller learns the index but not its name map. Use ST_DloFileFromDloName
  // when the record itself is needed.
  return ST_IDloFileFromName(symTab, context, name, 0, nullptr);
}

int32_t ST_IDloFileFromDloBaseName(STSymTab* symTab, STContext* context, const char* name) {
  return ST_IDloFileFromName(symTab, context, name, 1, nullptr);
}

STDloFile* ST_DloFileFromDloName(STSymTab* symTab, STContext* context, const char* name) {
  STDnm* dnm = nullptr;
  const int32_t i = ST_IDloFileFromName(symTab, context, name, 0, &dnm);
  // An index of 0 or more guarantees that dnm was set, so it is the map in which i counts.
  return i < 0 ? nullptr : STDnm_DloFileFromIDloFile(dnm, i);
}

int ST_SourceFileHandleFromName(STSymTab* symTab, STContext* context, const char* name,
                                STSourceFileHandle* handle) {
  const STSourceFile* sf = ST_SourceFileFromName(symTab, context, name, 1);
  // On failure the handle is left as it was, so the caller must look at the result before using
  // it.
  if (sf == nullptr || handle == nullptr) return 1;
  handle->iDnm = slot_of(sf->dnm);
  // A source file with no position in its table gives -1, stored as 0xFFFFFFFF, which
  // ST_SourceFileFromSourceFileHandle reads as "none".
  handle->iSourceFile = uint32_t(ST_IFileFromSourceFile(sf));
  return 0;
}

// ---------------------------------------------------------------------------
// Procedures, symbols and contexts

STProc* ST_ProcFromSym(const STSym* sym) {
  if (sym == nullptr || sym->dbg == nullptr) return nullptr;
  // The symbol's index is recovered from its place in the object, because procedures refer to
  // their symbol by index. A symbol that is not in the table has no procedure.
  const int iSym = STDbg_ISymFromSym(sym->dbg, sym);
  return iSym < 0 ? nullptr : STDbg_ProcFromProcISym(sym->dbg, iSym);
}

// The symbol serves only to name the object; it is not compared with the procedure found. Every
// procedure of that object is tried in table order, so with overlapping ranges the first one wins.
STProc* ST_ProcFromSymAndAdr(const STSym* sym, const GAdr* address) {
  if (sym == nullptr || sym->dbg == nullptr || address == nullptr) return nullptr;
  auto* procs = static_cast<STProc*>(sym->dbg->tables[STDBG_PROCS].array);
  const int32_t n = procs == nullptr ? 0 : sym->dbg->tables[STDBG_PROCS].count;
  for (int32_t i = 0; i < n; ++i) {
    STProc* p = &procs[i];
    // A procedure with equal bounds covers no code and must not claim the address.
    if (gadr_to_u64(&p->begin) == gadr_to_u64(&p->end)) continue;
    // gadr_range_test answers 0 for a hit, so the comparison is not a failure check.
    if (gadr_range_test(address, &p->begin, &p->end) == 0) return p;
  }
  return nullptr;
}

int ST_HasFrameInfoFromProc(const STProc* proc) {
  if (proc == nullptr) return 0;
  // Either form will do: a frame record named by iFrameInfo, where -1 means none, or a stack frame
  // found for the procedure.
  return proc->iFrameInfo != -1 || ST_FirstStackFrameFromProc(proc) != nullptr;
}

int ST_HasStandardFrameInfoFromProc(const STProc* proc) {
  // The first test also rules out a NULL procedure, so it has to stay in front of the reads of
  // proc->dbg. The option belongs to the object and holds for all its procedures.
  return ST_HasFrameInfoFromProc(proc) && proc->dbg != nullptr && proc->dbg->frameOption == 0;
}

// Gives the symbol index at which sym ends. iSym must be sym's own index, but it is used only in
// the last case, where a symbol with no extent ends at the next one: 12 gives 13.
int32_t ST_ISymEndFromSym(const STSym* sym, int32_t iSym) {
  if (sym == nullptr) return -1;
  if (sym->st == 6) {
    // For st 6 the end is one step away: index 40 names auxiliary entry 40, and the value held
    // there is the answer. For st 7 the index is itself the end.
    const uint32_t* aux = STDbg_AuxFromIAux(sym->dbg, sym->index, ST_AT_ISYM);
    return aux == nullptr ? -1 : int32_t(*aux);
  }
  if (sym->st == 7) return sym->index;
  return iSym + 1;
}

STProc* ST_ProcFromContext(const STContext* context) {
  return context == nullptr ? nullptr : context->proc;
}

STFile* ST_FileFromContext(const STContext* context) {
  // The name map is required here although only the procedure is read: ST_SourceFileFromContext
  // relies on a non-NULL file to mean that context and context->dnm are set.
  if (context == nullptr || context->dnm == nullptr || context->proc == nullptr) return nullptr;
  return ST_FileFromProc(context->proc);
}

STSourceFile* ST_SourceFileFromContext(const STContext* context) {
  const STFile* file = ST_FileFromContext(context);
  if (file == nullptr) return nullptr;
  // iSourceFile is looked up in the context's name map, not in the one that owns the procedure's
  // object, so the two have to agree.
  return STDnm_SourceFileFromISourceFile(context->dnm, file->iSourceFile);
}

int ST_IsParamLocalOrLabelSym(const STSym* sym) {
  return sym != nullptr && (sym->st == 3 || sym->st == 4 || sym->st == 5);
}

int ST_IsStaticLabelSym(const STSym* sym) {
  if (sym == nullptr) return 0;
  // Members of C++ classes are looked up through their class, not as
  // statics of one object.
  if (STConfig_GetOption(STFLAG_FixClassMemXref) && sym->st == 6 &&
      ST_LanguageFromSym(sym) == ST_LANG_CXX && std::strstr(sym_name(sym, sym->useName), "::") != nullptr)
    return 0;
  const STLinkLabel* label = ST_LinkLabelFromSym(const_cast<STSym*>(sym));
  // Whether a symbol is static is read from its link label, not from the symbol. Without a label,
  // or with one that has no name map, the answer is 0.
  return label != nullptr && label->dnm != nullptr && label_flag(label, kLabelStatic);
}

// Decides whether records in two objects describe the same symbol. The cheap tests on pointers and
// numbers come first, and strings are fetched only when all of those agree.
int ST_SymsMatch(const STSym* a, const STSym* b) {
  if (a == nullptr || b == nullptr) return 0;
  if (a == b) return 1;
  // Two different records of one object are different symbols, however alike they are.
  if (a->dbg == b->dbg) return 0;
  // Only these four kinds can match across objects. Testing a alone is enough, since the next
  // comparison requires b to have the same st.
  if (a->st != 1 && a->st != 7 && a->st != 9 && a->st != 10) return 0;
  if (a->value != b->value || a->sc != b->sc || a->st != b->st || a->stm != b->stm ||
      a->accessFlags != b->accessFlags)
    return 0;
  // The language of a sets the case rule for both sides: "FOO" and "foo" agree if a is Fortran and
  // differ if it is C.
  const bool exact = ST_IsCaseSensitiveFromLanguage(ST_LanguageFromSym(a));
  // Each index is resolved in its own symbol's object, because string indexes of two objects
  // cannot be compared directly.
  auto same = [&](int64_t x, int64_t y) {
    const char* s = sym_name(a, x);
    const char* t = sym_name(b, y);
    return (exact ? ST_StrCmp(s, t) : ST_StrCaseCmp(s, t)) == 0;
  };
  return same(a->useName, b->useName) && same(a->mangledName, b->mangledName) &&
         same(a->linkName, b->linkName);
}

const char* ST_NameFromSection(const STSection* section) {
  return section == nullptr ? "" : STDnm_StringFromIss(section->dnm, uint64_t(section->name));
}

uint64_t ST_SizeFromSection(const STSection* section) {
  if (section == nullptr) return 0;
  GAdr size;
  // The size keeps all 64 bits, unlike ST_SizeFromProc, which cuts its result to 32.
  gadr_sub(&size, &section->end, &section->begin);
  return gadr_to_u64(&size);
}

// ---------------------------------------------------------------------------
// Source positions

int ST_ClearSourcePosition(STSourcePosition* pos) {
  // The setters below share this convention: 1 is returned only for a NULL pos. A missing source
  // is no error; it stores the "none" position and returns 0.
  if (pos == nullptr) return 1;
  set_none(pos);
  return 0;
}

int ST_SetSourcePositionFromSourceFile(STSourcePosition* pos, const STSourceFile* sf, int32_t line,
                                       int32_t column) {
  if (pos == nullptr) return 1;
  if (sf == nullptr) {
    set_none(pos);
    return 0;
  }
  // The line and column are kept even when the source file has no place in its table; iSourceFile
  // is then -1 beside a real line.
  set_position(pos, slot_of(sf->dnm), ST_IFileFromSourceFile(sf), line, column);
  return 0;
}

int ST_SetSourcePositionFromFile(STSourcePosition* pos, const STFile* file, int32_t line,
                                 int32_t column) {
  if (pos == nullptr) return 1;
  if (file == nullptr) {
    set_none(pos);
    return 0;
  }
  // The record already holds the name map's source-file index, so nothing has to be searched. A
  // file without an object gets the "none" name map but keeps its index and line.
  set_position(pos, slot_of(file->dbg == nullptr ? nullptr : file->dbg->dnm), file->iSourceFile,
               line, column);
  return 0;
}

int ST_SetSourcePositionFromCrossReference(STSourcePosition* pos, STDbg* dbg,
                                           const STCrossReference* xref) {
  if (pos == nullptr) return 1;
  if (dbg == nullptr || xref == nullptr) {
    set_none(pos);
    return 0;
  }
  // The reference's iFile counts in the object's Files table, while a position needs the name
  // map's numbering, hence the translation.
  set_position(pos, slot_of(dbg->dnm), ST_ISourceFileFromDbgAndIFile(dbg, xref->iFile), xref->iLine,
               xref->iCol);
  // Set after set_position, which clears word and knows nothing of the kind.
  pos->kind = xref->refType;
  return 0;
}

int ST_SetSourcePositionFromHashDefine(STSourcePosition* pos, const STHashDefine* define) {
  if (pos == nullptr) return 1;
  if (define == nullptr) {
    set_none(pos);
    return 0;
  }
  // The flag decides what iFile counts in. With it the macro belongs to a name map and iFile is
  // used as it is; without it the macro belongs to an object and iFile must be translated through
  // that object's Files table.
  if ((define->flags & ST_HASHDEFINE_FROM_FILE) != 0) {
    set_position(pos, slot_of(define->dnm), define->iFile, define->iLine, define->iCol);
  } else {
    STDbg* dbg = define->dbg;
    set_position(pos, slot_of(dbg == nullptr ? nullptr : dbg->dnm),
                 dbg == nullptr ? -1 : ST_ISourceFileFromDbgAndIFile(dbg, define->iFile),
                 define->iLine, define->iCol);
  }
  return 0;
}

int32_t ST_ISourceFileFromDbgAndIFile(STDbg* dbg, int32_t iFile) {
  if (dbg == nullptr) return -1;
  const STFile* file = STDbg_FileFromIFile(dbg, iFile);
  // For example, file 2 of an object whose record says iSourceFile 17 gives 17. The result is -1
  // when the object has no such file.
  return file == nullptr ? -1 : file->iSourceFile;
}

// ---------------------------------------------------------------------------
// Dlo files

const char* ST_DloNameFromDnmAndIDloFile(STDnm* dnm, int32_t iDloFile) {
  const STDloFile* dlo = STDnm_DloFileFromIDloFile(dnm, iDloFile);
  // The name is an index into the strings of the same map that supplied the record.
  return dlo == nullptr ? "" : STDnm_StringFromIss(dnm, uint64_t(dlo->name));
}

// ---------------------------------------------------------------------------
// Runtime support

int ST_IsRuntimeSupportName(const char* name) {
  // These names must match in full: "__throw" is listed, but a longer name that merely starts with
  // it is not accepted.
  static const char* const kNames[] = {
      "__destroy_exception_object", "__dynamic_cast_ref",      "__exception_caught",
      "__get_eh_globals",           "__vek_eh_setjmpsetjmp",   "__vek_cxx_guard_acquire",
      "__internal_rethrow",         "__pure_virtual_called",   "__record_needed_destruction",
      "__rethrow",                  "__throw",                 "__throw_setup_dtor",
  };
  static const char* const kPrefixes[] = {"__buildin_vla", "_dt_Q2_", "__sti___"};
  // A quick way out for ordinary names. It is correct only while every entry of both tables starts
  // with '_', so an entry without one would never be found.
  if (name == nullptr || name[0] != '_') return 0;
  for (const char* n : kNames)
    if (std::strcmp(name, n) == 0) return 1;
  for (const char* p : kPrefixes)
    if (std::strncmp(name, p, std::strlen(p)) == 0) return 1;
  return 0;
}

int ST_IsRuntimeSupportLinkLabel(const STLinkLabel* label, int llc) {
  if (label == nullptr || label->dnm == nullptr || label->iDbg < 0) return 0;
  STDnm* dnm = label->dnm;
  const int32_t n = dnm->slots[STDNM_DloFiles].array == nullptr ? 0 : dnm->slots[STDNM_DloFiles].count;
  // The label's iDbg counts in the dlo files of its name map. It is checked against that table
  // here, so a label pointing elsewhere is simply not runtime support.
  if (label->iDbg >= n) return 0;
  const STDloFile* d = STDnm_DloFileFromIDloFile(dnm, label->iDbg);
  if (d == nullptr) return 0;
  const bool sourceInfo = ST_FlagBytesTestFileBit(STDloFileFlagMap, d->flags, kDloHasSourceInfo);
  // An llc of 0 accepts any label. Another value must equal the label's own; if it does not, both
  // flag tests are skipped and only the name test at the end can still answer 1.
  if (llc == 0 || llc == label->llc) {
    if (label_flag(label, kLabelRuntimeSupport)) return 1;
    // In a non-Assembly object with source information, a label that is neither preferred nor
    // backed by a procedure counts as runtime support.
    if (!label_flag(label, kLabelPreferred) && !label_flag(label, kLabelProcBacked) && sourceInfo &&
        d->language != ST_LANG_ASSEMBLY)
      return 1;
  }
  // Names are consulted only for objects without source information, so a function called
  // "__throw" in an object that has it is not caught by its name.
  if (sourceInfo) return 0;
  return ST_IsRuntimeSupportName(STDnm_StringFromIss(dnm, uint64_t(label->useName)));
}

int ST_IsRuntimeSupportProc(const STProc* proc) {
  if (proc == nullptr) return 0;
  // Objects without source information: by the procedure's link label.
  if (proc->dbg == nullptr || proc->dbg->fHasSourceInfo == 0)
    return ST_IsRuntimeSupportLinkLabel(ST_LinkLabelFromProc(proc), 0);
  // Equal bounds mean that the procedure has no line stabs. In an object with source information
  // that marks it as runtime support, unless it is inline or has no address, where missing line
  // stabs prove nothing.
  if (proc->iLineStab != proc->iLineStabMax || ST_IsInlineFromProc(proc) || ST_IsAddressLessFromProc(proc))
    return 0;
  // Assembly is left out here just as it is in the label test.
  return ST_LanguageFromProc(proc) != ST_LANG_ASSEMBLY;
}

// Looks at the last two directories of the path, ignoring case. "/opt/libcxx/src/a.cxx" gives 1,
// since "libcxx" is the second one up; "/opt/libcxx/a/b/c.cxx" gives 0, since there it is the
// third.
int ST_IsCxxRuntimeLibraryPath(const char* path) {
  if (path == nullptr || path[0] == '\0') return 0;
  char* d = gen_dirname(path);
  int found = 0;
  for (int step = 0; step < 2 && d != nullptr && d[0] != '\0'; ++step) {
    // The arithmetic below needs b to point into d, not to a copy.
    const char* b = gen_basename(d);
    if (ST_StrCaseCmp(b, "scxx") == 0 || ST_StrCaseCmp(b, "libcxx") == 0) {
      found = 1;
      break;
    }
    // A last component that begins within the first two characters has no
    // parent worth examining.
    if (b - d < 2) break;
    // Cuts the string at the slash before b, so the next round sees the parent. In
    // "/opt/libcxx/src" b is at 12, and the zero at 11 leaves "/opt/libcxx".
    d[b - d - 1] = '\0';
  }
  // Both the match and the early stop break out of the loop instead of returning, so that the
  // directory string is released here on each path.
  gen_hook_free(d);
  return found;
}

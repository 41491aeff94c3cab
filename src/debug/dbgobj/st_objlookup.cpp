// Procedures and source-file records of one debug object by name.

#include "dbgobj/st_objlookup.h"

#include <algorithm>
#include <cstring>

#include "base/st_alloc.h"
#include "dbgobj/st_dbg.h"
#include "dbgobj/st_dbgacc.h"
#include "dbgobj/st_dbgsym.h"
#include "namemap/st_dnm.h"
#include "base/st_string.h"
#include "base/st_strutil.h"

namespace {

// The object and its updates, newest last.  A damaged or self-linked chain
// is cut where an object would come back.
STVector<STDbg*> update_chain(STDbg* dbg) {
  STVector<STDbg*> chain{dbg};
  for (STDbg* d = STDbg_NextUpdate(dbg); d != nullptr; d = STDbg_NextUpdate(d)) {
    // The search covers the whole chain, not just dbg, so a loop that starts further down is cut
    // too: links A to B to C to B give the chain A, B, C.
    if (std::find(chain.begin(), chain.end(), d) != chain.end()) break;
    chain.push_back(d);
  }
  return chain;
}

// The first record of table t, searching the newest update first, that
// match accepts; *outFirst as the file lookups give it.
template <typename T, typename Match>
T* newest_first(STDbg* dbg, int t, int* outFirst, Match match) {
  // Cleared before any return, so a miss or a NULL dbg leaves 0 rather than the caller's old
  // value.
  if (outFirst != nullptr) *outFirst = 0;
  if (dbg == nullptr) return nullptr;
  const STVector<STDbg*> chain = update_chain(dbg);
  // The chain is built with dbg first, so walking it backwards asks the newest update first and
  // dbg itself last. The first hit returns at once and hides records of the same name in older
  // objects.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    STDbg* d = *it;
    T* records = static_cast<T*>(d->tables[t].array);
    // A table without an array counts as empty, whatever its count says.
    const int32_t n = records != nullptr ? d->tables[t].count : 0;
    for (int32_t i = 0; i < n; ++i)
      if (match(d, records[i])) {
        // The index is relative to d, the object the hit lies in. Record 0 of an update therefore
        // gives 1 even when dbg holds the same file at another position.
        if (outFirst != nullptr) *outFirst = i == 0;
        return records + i;
      }
  }
  return nullptr;
}

bool same_name(const char* a, const char* b, int fIgnoreCase) {
  return (fIgnoreCase ? ST_StrCaseCmp(a, b) : ST_StrCmp(a, b)) == 0;
}

STProc* proc_by(STDbg* dbg, const char* name, int fIgnoreCase, bool mangled) {
  if (name == nullptr) return nullptr;
  // The callback must use the d it is given and not the outer dbg: the name fields are string
  // offsets of the object that holds the record, and an update has its own strings.
  return newest_first<STProc>(dbg, STDBG_PROCS, nullptr, [&](STDbg* d, const STProc& p) {
    return same_name(STDbg_StringFromIss(d, uint64_t(mangled ? p.mangledName : p.useName)), name,
                     fIgnoreCase);
  });
}

template <typename Field>
STFile* file_by(STDbg* dbg, const char* name, int* outFirst, Field field) {
  // newest_first clears this as well, but the NULL name return below comes before that call.
  if (outFirst != nullptr) *outFirst = 0;
  if (name == nullptr) return nullptr;
  return newest_first<STFile>(dbg, STDBG_FILES, outFirst, [&](STDbg* d, const STFile& f) {
    return ST_PathCaseCmp(field(d, f), name) == 0;
  });
}

}  // namespace

STProc* STDbg_ProcFromName(STDbg* dbg, const char* name, int fIgnoreCase) {
  return proc_by(dbg, name, fIgnoreCase, false);
}

STProc* STDbg_ProcFromMangledName(STDbg* dbg, const char* name, int fIgnoreCase) {
  return proc_by(dbg, name, fIgnoreCase, true);
}

STProc* STDbg_ProcFromNameOrSignature(STDbg* dbg, const char* name, int fIgnoreCase) {
  if (name == nullptr) return nullptr;
  const size_t n = std::strlen(name);
  return newest_first<STProc>(dbg, STDBG_PROCS, nullptr, [&](STDbg* d, const STProc& p) {
    const char* use = STDbg_StringFromIss(d, uint64_t(p.useName));
    const int prefix = fIgnoreCase ? ST_HasPrefixCase(use, name) : ST_HasPrefix(use, name);
    // use[n] may be read only because the prefix test on its left has shown that use holds at
    // least n characters. For name "operator", n is 8 and "operator()" is accepted through its '('
    // at index 8. With an empty name n is 0, so only a use name that is empty or begins with '('
    // can match.
    return prefix && (use[n] == '\0' || use[n] == '(');
  });
}

STFile* STDbg_FileFromBaseNameEx(STDbg* dbg, const char* name, int* outFirst) {
  return file_by(dbg, name, outFirst, [](STDbg* d, const STFile& f) {
    return STDbg_StringFromIss(d, uint64_t(f.baseName));
  });
}

STFile* STDbg_FileFromRelNameEx(STDbg* dbg, const char* name, int* outFirst) {
  return file_by(dbg, name, outFirst, [](STDbg* d, const STFile& f) {
    return STDbg_StringFromIss(d, uint64_t(f.relName));
  });
}

STFile* STDbg_FileFromFullNameEx(STDbg* dbg, const char* name, int* outFirst) {
  return file_by(dbg, name, outFirst, [](STDbg* d, const STFile& f) {
    const char* full = STDbg_StringFromIss(d, uint64_t(f.fullName));
    // The flag is read from the name map of d, so along one update chain each object decides for
    // itself whether an empty full name falls back to the relative one. A record with a non-empty
    // full name is never matched by its relative name here.
    if (full[0] == '\0' && d->dnm != nullptr && (d->dnm->dnmFlags & STDNM_FLAG_FILES_BY_REL_NAME))
      return STDbg_StringFromIss(d, uint64_t(f.relName));
    return full;
  });
}

STFile* STDbg_FileFromBaseName(STDbg* dbg, const char* name) {
  return STDbg_FileFromBaseNameEx(dbg, name, nullptr);
}
STFile* STDbg_FileFromRelName(STDbg* dbg, const char* name) {
  return STDbg_FileFromRelNameEx(dbg, name, nullptr);
}
STFile* STDbg_FileFromFullName(STDbg* dbg, const char* name) {
  return STDbg_FileFromFullNameEx(dbg, name, nullptr);
}

STFile* STDbg_FileFromPathSuffix(STDbg* dbg, const char* path) {
  if (path == nullptr || path[0] == '\0' || !ST_HasPathSeparator(path)) return nullptr;
  const int n = ST_StrLen(path);
  return newest_first<STFile>(dbg, STDBG_FILES, nullptr, [&](STDbg* d, const STFile& f) {
    return ST_PathSuffixMatches(path, n, STDbg_StringFromIss(d, uint64_t(f.relName)), -1, -1) != 0;
  });
}

namespace {
// Ownership is plain pointer identity. A NULL dnm gives 0 even for an object whose own dnm is
// NULL, so records without a name map are never reported as belonging to "no map".
inline int owned_by(const STDnm* dnm, const STDbg* dbg) { return dnm != nullptr && dbg != nullptr && dbg->dnm == dnm; }
}  // namespace

int ST_IsSymOfDnm(const STDnm* dnm, const STSym* sym) { return sym != nullptr && owned_by(dnm, sym->dbg); }
int ST_IsFileOfDnm(const STDnm* dnm, const STFile* file) { return file != nullptr && owned_by(dnm, file->dbg); }
int ST_IsProcOfDnm(const STDnm* dnm, const STProc* proc) { return proc != nullptr && owned_by(dnm, proc->dbg); }


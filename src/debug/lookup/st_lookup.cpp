// Macros of one debug object and the name maps of a symtab.

#include "lookup/st_lookup.h"

#include <cstring>

#include "gen_fileio.h"
#include "gen_mem.h"
#include "gen_str.h"
#include "dbgobj/st_dbg.h"
#include "dbgobj/st_dbgtab.h"
#include "namemap/st_dnm.h"
#include "base/st_message.h"
#include "base/st_string.h"
#include "base/st_strutil.h"
#include "namemap/st_dnmsrc.h"
#include "base/st_handle.h"

namespace {

// A slot of a name-map array: -1 silently NULL, any other index outside
// the array reported.
STDnm* dnm_in_slot(STDnm** array, int32_t count, int i, const char* message) {
  // The closing -1 of a search-order row arrives here through ST_NextDnmInSearch, so it must stay
  // silent or every finished walk would print a message.
  if (i == -1) return nullptr;
  // The unsigned comparison also catches negative indexes: -2 becomes 4294967294, which is beyond
  // any count.
  if (uint32_t(i) >= uint32_t(count) || array == nullptr) {
    ST_ErrorMessage(message, i);
    return nullptr;
  }
  // A slot within range may hold NULL, which is answered without a message.
  return array[i];
}

// The lowest matching slot wins. Empty slots are skipped before match is called, so the predicates
// may dereference their argument.
template <typename Match>
STDnm* first_dnm(STDnm** array, int32_t count, Match match) {
  if (array == nullptr) return nullptr;
  for (int32_t i = 0; i < count; ++i)
    if (array[i] != nullptr && match(array[i])) return array[i];
  return nullptr;
}

// Compares with gen_samefile rather than as text, unlike attached_by_text below. A name map whose
// field is NULL never matches.
template <typename Field>
STDnm* attached_by_file(STSymTab* s, const char* name, Field field) {
  if (s == nullptr || name == nullptr) return nullptr;
  return first_dnm(s->dnms, s->numDnms, [&](STDnm* d) {
    const char* f = field(d);
    return f != nullptr && gen_samefile(f, name);
  });
}

template <typename Field>
STDnm* attached_by_text(STSymTab* s, const char* text, Field field) {
  if (s == nullptr || text == nullptr) return nullptr;
  return first_dnm(s->dnms, s->numDnms, [&](STDnm* d) {
    const char* f = field(d);
    return f != nullptr && ST_StrCmp(f, text) == 0;
  });
}

}  // namespace

STHashDefine* STDbg_HashDefineFromName(STDbg* dbg, const char* name) {
  if (dbg == nullptr) return nullptr;
  const STDbgSlot& hashes = dbg->tables[STDBG_HASHDEFINEHASHS];
  const STDbgSlot& defines = dbg->tables[STDBG_HASHDEFINES];
  // The members are filled by position, so the order must follow the declaration of
  // STHashDefineBuckets. The lambda captures nothing; it gets the object back through its owner
  // argument, which is the dbg given last. The view borrows the object's arrays and lives only for
  // this call.
  STHashDefineBuckets table{static_cast<const int32_t*>(hashes.array),
                            hashes.count,
                            static_cast<STHashDefine*>(defines.array),
                            defines.count,
                            (dbg->head[STDBG_HASHDEFINEHASHS].option1 & 1) != 0,
                            [](const void* owner, uint64_t iss) {
                              return STDbg_StringFromIss(static_cast<const STDbg*>(owner), iss);
                            },
                            dbg};
  return ST_HashDefineFromBuckets(table, name);
}

STDnm* ST_DnmFromIDnm(STSymTab* s, int i) {
  if (s == nullptr) return nullptr;
  return dnm_in_slot(s->dnms, s->numDnms, i, "bad iDnm (%d)");
}

STDnm* ST_DetachedDnmFromIDetachedDnm(STSymTab* s, int i) {
  if (s == nullptr) return nullptr;
  return dnm_in_slot(s->detachedDnms, s->numDetachedDnms, i, "bad iDetachedDnm (%d)");
}

int ST_IsDetachedDnm(STSymTab* s, STDnm* dnm) {
  // A name map that still has a symTab is attached and is refused without a scan. This reads dnm
  // before it is looked up, so the pointer must be to a live name map.
  if (s == nullptr || dnm == nullptr || dnm->symTab != nullptr) return 0;
  return first_dnm(s->detachedDnms, s->numDetachedDnms, [&](STDnm* d) { return d == dnm; }) != nullptr;
}

STDnm* ST_DnmFromDnmFileName(STSymTab* s, const char* name) {
  return attached_by_file(s, name, [](STDnm* d) { return d->fileName; });
}
STDnm* ST_DnmFromExecFileName(STSymTab* s, const char* name) {
  return attached_by_file(s, name, [](STDnm* d) { return d->execFileName; });
}
STDnm* ST_DnmFromSecondExecFileName(STSymTab* s, const char* name) {
  return attached_by_file(s, name, [](STDnm* d) { return d->execFileNameCopy; });
}
STDnm* ST_DnmFromArchiveName(STSymTab* s, const char* name) {
  return attached_by_file(s, name, [](STDnm* d) { return d->archiveName; });
}
STDnm* ST_DnmFromIdentString(STSymTab* s, const char* text) {
  return attached_by_text(s, text, [](STDnm* d) { return d->magic; });
}
STDnm* ST_DnmFromOrigMagic(STSymTab* s, const char* text) {
  return attached_by_text(s, text, [](STDnm* d) { return d->origMagic; });
}
STDnm* ST_DnmFromUpdateMagic(STSymTab* s, const char* text) {
  return attached_by_text(s, text, [](STDnm* d) { return d->updateMagic; });
}

STDnm* ST_DetachedDnmFromExecFileName(STSymTab* s, const char* name) {
  if (s == nullptr || name == nullptr) return nullptr;
  // Follows attached_by_file, but over the detached array, so the two lookups never answer from
  // each other's list.
  return first_dnm(s->detachedDnms, s->numDetachedDnms, [&](STDnm* d) {
    return d->execFileName != nullptr && gen_samefile(d->execFileName, name);
  });
}

int STDnm_SetDirectory(STDnm* dnm, const char* dir) {
  if (dnm == nullptr) return -1;
  // Copied before the old string is freed, so dir may be the present directory or point into it.
  // NULL is stored as an empty string.
  char* copy = gen_strdup(dir != nullptr ? dir : "");
  gen_hook_free(dnm->directory);
  dnm->directory = copy;
  return 0;
}

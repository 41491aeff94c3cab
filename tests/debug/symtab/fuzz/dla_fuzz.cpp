// Fuzz target: a name map loaded with its .dla archive, both damaged.
//
// The program of program_fuzz.h is loaded with ST_LoadDnmFile; the input
// then asks for loads of its dlo-file records (any index, configuration and
// load type, with the offsets the damaged name map gives into the damaged
// archive), reloads, unloads, the load-configuration override, the open-file
// cache, the records that lead to debug objects (dlo files, link labels,
// source files, types), magic lookups, the walks that load every object
// (and hand out their procedures or files) to their ends, contexts from
// addresses, and the name map loaded again in place of itself.  Every
// object that loads is walked record by record.  Nothing may read out of
// bounds, leak or hang, and no walk may answer more records than its tables
// hold.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/program_fuzz.h"
#include "lookup/st_context.h"
#include "dbgobj/st_dbg.h"
#include "dbgobj/st_dbgacc.h"
#include "symtab/st_dlaload.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmacc.h"
#include "symtab/st_dnmload.h"
#include "namemap/st_dnmrec.h"
#include "lookup/st_fileproc.h"
#include "lookup/st_iter.h"
#include "lookup/st_proc.h"
#include "lookup/st_recdbg.h"
#include "lookup/st_recname.h"
#include "lookup/st_stlookup.h"
#include "base/st_string.h"
#include "symtab/st_symtab.h"
#include "var/st_varname.h"

namespace {

using stfuzz::Input;

size_t g_sum = 0;

void take(const char* s) {
  if (s != nullptr) g_sum += std::strlen(s);
}

// A walk over the records of table of each object the cursor loads; a new
// object starts at inner position 0.
template <typename Next>
void walk_inner(STTableSearch* c, const char* what, int table, int64_t objects, Next next) {
  int64_t numObjects = 0, inObject = 0, limit = 0;
  while (next(c) != nullptr) {
    if (c->innerPosition == 0) {
      if (++numObjects > objects)
        stfuzz::Fail("over-long walk: %s went through more than the %lld objects of its name maps", what,
                     static_cast<long long>(objects));
      limit = static_cast<STDbg*>(c->record)->tables[table].count;
      inObject = 0;
    }
    if (++inObject > limit)
      stfuzz::Fail("over-long walk: %s answered more than the %lld records of an object's table", what,
                   static_cast<long long>(limit));
  }
}

// Every record of a loaded object through its accessors.
void walk(STDbg* d) {
  if (d == nullptr) return;
  auto* syms = static_cast<STSym*>(d->tables[STDBG_SYMS].array);
  for (int32_t i = 0; i < d->tables[STDBG_SYMS].count; ++i) {
    take(ST_UseNameFromSym(&syms[i]));
    take(ST_MangledNameFromSym(&syms[i]));
    STDbg_SymSkipFromSym(d, &syms[i]);
  }
  auto* procs = static_cast<STProc*>(d->tables[STDBG_PROCS].array);
  for (int32_t i = 0; i < d->tables[STDBG_PROCS].count; ++i) {
    take(ST_NameFromProc(&procs[i]));
    take(ST_MangledNameFromProc(&procs[i]));
    ST_FileFromProc(&procs[i]);
    STDbg_SymFromISym(d, procs[i].iSym);
  }
  auto* files = static_cast<STFile*>(d->tables[STDBG_FILES].array);
  for (int32_t i = 0; i < d->tables[STDBG_FILES].count; ++i) {
    take(ST_BaseNameFromFile(&files[i]));
    take(ST_FullNameFromFile(&files[i]));
  }
  auto* defines = static_cast<STHashDefine*>(d->tables[STDBG_HASHDEFINES].array);
  for (int32_t i = 0; i < d->tables[STDBG_HASHDEFINES].count; ++i) {
    take(ST_NameFromHashDefine(&defines[i]));
    take(ST_ValueFromHashDefine(&defines[i]));
  }
}

// The walks that load the debug objects one after another, to their ends:
// no more objects than the Dlo Files records of the name maps walked, and
// within one object no more procedures (files) than its table holds.
void walk_objects(STSymTab* t, Input& q) {
  const int configuration = q.below(21), temporary = q.bit();
  const int64_t objects = stfuzz::NameMapRecords(t, STDNM_DloFiles);
  STTableSearch c;
  switch (q.below(3)) {
    case 0:
      if (ST_StartDbgSearch(&c, t, nullptr, configuration, temporary) != 0) return;
      stfuzz::WalkToEnd("ST_NextDbgInSearch", objects, [&] {
        STDbg* d = ST_NextDbgInSearch(&c);
        walk(d);
        return d;
      });
      ST_EndDbgSearch(&c);
      return;
    case 1:
      if (ST_StartProcSearch(&c, t, nullptr, configuration, temporary) != 0) return;
      walk_inner(&c, "ST_NextProcInSearch", STDBG_PROCS, objects,
                 [](STTableSearch* x) -> void* { return ST_NextProcInSearch(x); });
      ST_EndProcSearch(&c);
      return;
    default:
      if (ST_StartFileSearch(&c, t, nullptr, configuration, temporary) != 0) return;
      walk_inner(&c, "ST_NextFileInSearch", STDBG_FILES, objects,
                 [](STTableSearch* x) -> void* { return ST_NextFileInSearch(x); });
      ST_EndFileSearch(&c);
      return;
  }
}

template <typename R>
R* record(STDnm* dnm, int table, Input& in) {
  const int32_t n = *STDnm_TableCountField(dnm, table);
  const int32_t i = stfuzz::Index(in, n);
  if (i < 0 || i >= n) return nullptr;
  return static_cast<R*>(*STDnm_TableArrayField(dnm, table)) + i;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  stfuzz::Session s(in);
  STSymTab* t = s.symTab();
  std::string path;
  for (int step = 0; step < 48 && s.dnm() != nullptr && !in.done(); ++step) {
    Input q = in.take(8);
    STDnm* dnm = s.dnm();
    const int n = s.numDlo();
    switch (q.below(16)) {
      case 0:
      case 1: {
        const int i = stfuzz::Index(q, n);
        const int configuration = q.below(21);
        walk(ST_LoadDloFile(t, dnm, i, configuration, q.below(8) - 1));
        break;
      }
      case 2:
        ST_ReloadDloFileFromDloFileInfo(record<STDloFile>(dnm, STDNM_DloFiles, q), q.below(21));
        break;
      case 3: ST_UnloadDloFile(t, record<STDloFile>(dnm, STDNM_DloFiles, q)); break;
      case 4: ST_UnloadTempDloFilesFromLoadType(t, q.below(8)); break;
      case 5: ST_UnloadTempDloFilesFromDnm(t, dnm); break;
      case 6: q.bit() ? ST_RefDlaFilePointer(t) : ST_UnrefDlaFilePointer(t); break;
      case 7: ST_SetLoadConfigurationOverride(q.below(22)); break;
      case 8: walk(ST_DbgFromDloFile(record<STDloFile>(dnm, STDNM_DloFiles, q))); break;
      case 9: {
        STLinkLabel* l = record<STLinkLabel>(dnm, STDNM_Labels, q);
        const int configuration = q.below(21), loadType = q.below(7);
        ST_SymFromLinkLabelLoad(l, configuration, loadType);
        ST_ProcFromLinkLabelLoad(l, configuration, loadType);
        walk(ST_DbgFromLinkLabel(l, configuration, loadType));
        break;
      }
      case 10: {
        STSourceFile* f = record<STSourceFile>(dnm, STDNM_Files, q);
        const int configuration = q.below(21);
        ST_FileFromSourceFile(f, configuration, q.below(7));
        break;
      }
      case 11: {
        STUserType* type = record<STUserType>(dnm, STDNM_Types, q);
        const int configuration = q.below(21);
        ST_SymFromTypeLoad(type, configuration, q.below(7));
        break;
      }
      case 12: {
        const STDloFile* d = record<STDloFile>(dnm, STDNM_DloFiles, q);
        const char* magic = d != nullptr ? ST_MagicFromDloFile(d) : stfuzz::Name(q);
        walk(q.bit() ? ST_DbgFromMagic(t, magic) : ST_DbgFromMagicOrOlder(t, magic));
        ST_DloFileFromMagicOrOlder(t, magic);
        break;
      }
      case 13: walk_objects(t, q); break;
      case 14: {
        STContext c;
        const GAdr a = stfuzz::Address(q);
        ST_InitContextFromAdr(&c, t, &a);
        break;
      }
      default: {
        // The name map again, in place of itself.
        if (path.empty()) path = dnm->fileName != nullptr ? dnm->fileName : "";
        STDnm* again = ST_LoadDnmFile(t, nullptr, path.c_str(), q.below(8), 1);
        if (again != nullptr && again->symTab != t) STDnm_Free(again);
        return 0;
      }
    }
  }
  return 0;
}

extern "C" void vek_fuzz_seeds(void (*add)(const uint8_t*, size_t)) {
  // Every record loaded with every table, then temporary loads, reloads,
  // unloads and the record roads; each step is 8 bytes: the operation and
  // its arguments.
  auto step = [](std::vector<uint8_t>& q, std::vector<uint8_t> s) {
    s.resize(8, 0);
    q.insert(q.end(), s.begin(), s.end());
  };
  std::vector<std::vector<uint8_t>> queries;
  std::vector<uint8_t> q;
  for (uint8_t i = 0; i < 5; ++i) step(q, {0, uint8_t(i + 1), 0, 2});
  for (uint8_t i = 0; i < 5; ++i) step(q, {12, uint8_t(i + 1), 1});
  queries.push_back(q);
  q.clear();
  for (uint8_t i = 0; i < 5; ++i) {
    step(q, {1, uint8_t(i + 1), 8, 4});
    step(q, {2, uint8_t(i + 1), 0});
  }
  for (std::vector<uint8_t> s : std::vector<std::vector<uint8_t>>{
           {4, 4}, {5}, {6, 0}, {13, 3, 1}, {13, 0, 0, 1}, {13, 8, 1, 2}, {6, 1}, {7, 0},
           {0, 2, 0, 2}, {7, 20}, {3, 2}, {14, 8, 0}})
    step(q, s);
  queries.push_back(q);
  q.clear();
  for (uint8_t i = 0; i < 6; ++i) {
    step(q, {9, uint8_t(3 * i + 1), 0, 2});
    step(q, {10, uint8_t(i + 1), 0, 3});
    step(q, {11, uint8_t(2 * i + 1), 11, 2});
  }
  step(q, {8, 3});
  step(q, {15, 0});
  queries.push_back(q);
  stfuzz::AddSeeds(add, queries);
}

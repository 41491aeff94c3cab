// Fuzz target: cross-reference and location-index searches over damaged
// debug objects and name maps.
//
// The program of program_fuzz.h is loaded with ST_LoadDnmFile; the input
// picks debug objects (loaded from the damaged .dla), symbols, link labels
// and files, and asks for their references with any filter (the searches
// over the whole program load the other objects for the time being), their
// definitions and declarations, the references of struct members and
// namespaces, the references on ranges of a file's lines in the object and
// in the objects that include the file, the location index, list sorting
// and duplicate removal, and whether the program has browse information;
// a progress function may stop a search after any object.  Every index run
// the location index answers must lie inside it, and a search of one
// object gives no more hits than the object has records.  Nothing may read
// out of bounds, leak or hang.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gen_mem.h"
#include "fuzz/program_fuzz.h"
#include "dbgobj/st_dbg.h"
#include "dbgobj/st_dbgsym.h"
#include "dbgobj/st_dbgtab.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmacc.h"
#include "base/st_list.h"
#include "base/st_message.h"
#include "lookup/st_recacc.h"
#include "lookup/st_recdbg.h"
#include "xref/st_xref.h"
#include "xref/st_xreflist.h"

namespace {

using stfuzz::Input;

int g_stopAfter = -1;

int progress(int done, int, const char*, uint64_t*) {
  return g_stopAfter >= 0 && done >= g_stopAfter ? 1 : 0;
}

STCrossReferenceFilter filter(Input& in) {
  STCrossReferenceFilter f{};
  f.kinds = in.u8();
  f.options = in.u8() & 3;
  return f;
}

// The Cross References records of the object: the most hits a search of
// that object alone can give.
int64_t records_of(const STDbg* dbg) { return dbg->tables[STDBG_CROSSREFERENCES].count; }

// A list that a search of one object filled (from before entries on) holds
// no more hits than times records.
void check_hits(const char* what, int64_t before, int64_t after, int64_t records, int times = 1) {
  if (after - before > times * records)
    stfuzz::Fail("over-long list: %s gave %lld hits from %lld records", what,
                 static_cast<long long>(after - before), static_cast<long long>(records));
}

// A source-position list's entries, then the list gone.
void drop(STList* list) {
  if (list == nullptr) return;
  for (int i = 0; i < list->count; ++i) ST_ListElementGet(list, i);
  ST_SourcePositionListFree(list);
}

void drop(STCrossReferenceList* list) {
  if (list == nullptr) return;
  for (int i = 0; i < list->count; ++i) STCrossReferenceList_SymFromIndex(list, i);
  STCrossReferenceList_Free(list);
}

// A member of the struct, or the struct's next symbol.
STSym* member_of(STDbg* dbg, STSym* structSym, Input& in) {
  const auto* syms = static_cast<STSym*>(dbg->tables[STDBG_SYMS].array);
  const int32_t n = dbg->tables[STDBG_SYMS].count;
  const int64_t at = structSym - syms + 1 + in.below(6);
  return at < n ? const_cast<STSym*>(syms) + at : structSym;
}

void symbol_searches(STSym* sym, STDbg* dbg, Input& in) {
  const STCrossReferenceFilter f = filter(in);
  STSourcePosition p;
  switch (in.below(10)) {
    case 0: drop(ST_CrossReferencesFromSym(sym, &f)); break;
    case 1:
      drop(ST_UseCrossReferencesFromSym(sym));
      drop(ST_WriteCrossReferencesFromSym(sym));
      drop(ST_AddressTakenCrossReferencesFromSym(sym));
      drop(ST_AllCrossReferencesFromSym(sym));
      break;
    case 2:
      ST_HasUseCrossReferenceFromSym(sym);
      ST_HasWriteCrossReferenceFromSym(sym);
      ST_IsAddressTakenFromSym(sym);
      ST_HasCrossReferenceFromSym(sym);
      break;
    case 3:
      ST_DefinitionFromSym(&p, sym);
      ST_HasDefinitionFromSym(sym);
      ST_DeclarationFromSym(&p, sym);
      break;
    case 4: {
      STList* list = ST_SourcePositionListCreate(dbg->symTab, 4);
      switch (in.below(4)) {
        case 0: ST_GlobalDefinitionFromSym(list, sym); break;
        case 1: ST_LocalDefinitionFromSym(list, sym); break;
        case 2: ST_ProcDefinitionFromSym(list, sym); break;
        default: ST_TypeDefinitionFromSym(list, sym); break;
      }
      ST_SortSourcePositionList(list);
      ST_UniqueSourcePositionList(list);
      drop(list);
      break;
    }
    case 5: {
      switch (in.below(5)) {
        case 0: drop(ST_GlobalCrossReferencesFromSym(sym, &f)); break;
        case 1: drop(ST_LocalCrossReferencesFromSym(sym, &f)); break;
        case 2: drop(ST_SymCrossReferencesFromSym(sym, &f)); break;
        case 3: drop(ST_NamespaceCrossReferencesFromSym(sym, &f)); break;
        default: drop(ST_TypeCrossReferencesFromSym(sym, &f)); break;
      }
      break;
    }
    case 6: {
      STSym* m = member_of(dbg, sym, in);
      drop(ST_MemberCrossReferencesFromSym(sym, m, &f));
      drop(ST_MemberUseCrossReferencesFromSym(sym, m));
      ST_MemberDefinitionFromSym(&p, sym, m);
      ST_StructSignatureFromSym(sym);
      ST_MemberSignatureFromSym(sym, m);
      ST_MemberPositionFromEnd(sym, m);
      ST_AreCorrespondingCAndCppTagSyms(sym, m);
      break;
    }
    case 7: {
      char* name = ST_QualifiedNamespaceNameFromSym(sym);
      if (name != nullptr) {
        ST_ISymOfNamespaceFromQualifiedName(dbg, name);
        gen_hook_free(name);
      }
      const char* n = stfuzz::Name(in);
      ST_ISymOfNamespaceFromQualifiedName(dbg, n);
      ST_MemberSymByNameFromSym(sym, n);
      ST_MemberSymFromClassAndMemberName(dbg, stfuzz::Name(in), n);
      break;
    }
    case 8: {
      const char* n = stfuzz::Name(in);
      const int st = in.below(40), stm = in.below(22);
      ST_SymFromKindAndMangledName(dbg, st, stm, n);
      ST_SymFromKindAndUseName(dbg, st, stm, n);
      ST_CompareMangledNameOfSym(dbg, sym, n);
      ST_CompareUseNameOfSym(dbg, sym, n);
      STList* list = ST_SourcePositionListCreate(dbg->symTab, -1);
      ST_AddCrossReferencesInDbg(dbg, in.bit() ? -1 : int32_t(sym->iSym), sym->st, sym->stm,
                                 n, &f, list);
      check_hits("ST_AddCrossReferencesInDbg", 0, list->count, records_of(dbg));
      int64_t before = list->count;
      // The symbol and the one naming its type the other way.
      ST_AddTypeCrossReferencesInDbg(dbg, sym, in.bit() ? -1 : int32_t(sym->iSym), &f, list);
      check_hits("ST_AddTypeCrossReferencesInDbg", before, list->count, records_of(dbg), 2);
      before = list->count;
      ST_AddCrossReferencesOfISym(list, dbg, stfuzz::Index(in, dbg->tables[STDBG_SYMS].count), &f);
      check_hits("ST_AddCrossReferencesOfISym", before, list->count, records_of(dbg));
      drop(list);
      break;
    }
    default: {
      // A hit of the object's table back to its symbol.
      const int32_t n = dbg->tables[STDBG_CROSSREFERENCES].count;
      if (n <= 0) break;
      const auto* records = static_cast<const STCrossReference*>(dbg->tables[STDBG_CROSSREFERENCES].array);
      const STCrossReferenceHit hit{records[in.below(n)].iSym, int32_t(in.below(8)) - 1};
      ST_SymFromCrossReference(&hit, dbg, in.bit());
      break;
    }
  }
}

void line_searches(STFile* file, STProc* proc, STDbg* dbg, Input& in) {
  const int32_t first = stfuzz::Line(in);
  const int64_t after = int64_t(first) + 1 + in.below(30);
  const int32_t end = in.bit() ? int32_t(after < INT32_MAX ? after : INT32_MAX) : stfuzz::Line(in);
  const int raw = in.bit();
  switch (in.below(5)) {
    case 0: {
      STCrossReferenceList* list = ST_CrossReferencesFromFileLineRange(file, first, end, raw);
      // Raw, the hits come from the file's own object.
      if (list != nullptr && raw && file->dbg != nullptr)
        check_hits("ST_CrossReferencesFromFileLineRange", 0, list->count, records_of(file->dbg));
      if (list != nullptr && in.bit()) {
        ST_SortFileCrossReferences(list);
        ST_UniqueFileCrossReferences(list);
      }
      drop(list);
      break;
    }
    case 1: drop(ST_CrossReferencesFromFileLine(file, first, raw)); break;
    case 2: {
      STCrossReferenceList* list = ST_CrossReferencesFromProc(proc);
      if (list != nullptr && proc != nullptr && proc->dbg != nullptr)
        check_hits("ST_CrossReferencesFromProc", 0, list->count, records_of(proc->dbg));
      drop(list);
      break;
    }
    case 3: {
      // The location index: every run it answers lies inside it.
      int32_t count = -1;
      const int32_t iFile = stfuzz::Index(in, dbg->tables[STDBG_FILES].count);
      const int32_t* run = ST_CrossReferenceIndexesFromFileLines(dbg, iFile, first, end, &count);
      if (run != nullptr) {
        // One entry per Cross References record.
        const auto* index = static_cast<const int32_t*>(dbg->tables[STDBG_REFERENCES].array);
        const int32_t n = dbg->tables[STDBG_CROSSREFERENCES].count;
        if (count <= 0 || run < index || run + count > index + n) std::abort();
      } else if (count != 0) {
        std::abort();
      }
      STCrossReferenceList* list = STCrossReferenceList_CreateWithCopySize(
          dbg, 4, raw ? 0 : int(sizeof(STFileCrossReference)));
      ST_AddFileLineRangeCrossReferences(dbg, iFile, first, end, list, raw);
      check_hits("ST_AddFileLineRangeCrossReferences", 0, list->count, records_of(dbg));
      if (!raw) ST_UniqueFileCrossReferences(list);
      drop(list);
      break;
    }
    default: {
      STSym* sym = static_cast<STSym*>(dbg->tables[STDBG_SYMS].array);
      const int32_t n = dbg->tables[STDBG_SYMS].count;
      if (n > 0) ST_IsCrossReferenceAtFileLineColumn(sym + in.below(n), file, first, in.below(20));
      break;
    }
  }
}

void label_searches(STDnm* dnm, Input& in) {
  const int32_t n = *STDnm_TableCountField(dnm, STDNM_Labels);
  STLinkLabel* label = STDnm_LinkLabelFromILinkLabel(dnm, stfuzz::Index(in, n));
  const STCrossReferenceFilter f = filter(in);
  STSourcePosition p;
  switch (in.below(4)) {
    case 0: drop(ST_CrossReferencesFromLinkLabel(label, &f)); break;
    case 1:
      drop(ST_UseCrossReferencesFromLinkLabel(label));
      drop(ST_AllCrossReferencesFromLinkLabel(label));
      ST_HasCrossReferenceFromLinkLabel(label);
      ST_IsAddressTakenFromLinkLabel(label);
      break;
    case 2:
      ST_DefinitionFromLinkLabel(&p, label);
      ST_HasDefinitionFromLinkLabel(label);
      break;
    default: ST_SymTabHasCrossReferences(dnm->symTab); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  stfuzz::Session s(in);
  if (s.dnm() == nullptr) return 0;
  // A progress function that stops every search after a number of objects,
  // or none.
  const uint8_t stop = in.u8();
  g_stopAfter = stop < 0x80 ? -1 : stop & 7;
  ST_SetProgressFcn(stop < 0x40 ? nullptr : progress);
  ST_SetDebugFlagFNumber(STFLAG_runtimeDbgSortGeneration, (stop >> 3) & 1 ? 0 : 1);
  for (int step = 0; step < 32 && !in.done(); ++step) {
    Input q = in.take(24);
    const int family = q.below(4);
    if (family == 3) {
      label_searches(s.dnm(), q);
      continue;
    }
    STDbg* dbg = s.object(q.below(s.numDlo() + 1));
    if (dbg == nullptr) continue;
    if (family == 2) {
      line_searches(s.file(q, dbg), s.proc(q, dbg), dbg, q);
      continue;
    }
    STSym* sym = s.sym(q, dbg);
    if (sym != nullptr) symbol_searches(sym, dbg, q);
  }
  ST_EndProgress(nullptr);
  return 0;
}

extern "C" void vek_fuzz_seeds(void (*add)(const uint8_t*, size_t)) {
  // The symbols of the first two objects with each search, the line ranges
  // of their files, and the labels.
  std::vector<std::vector<uint8_t>> queries;
  for (uint8_t stop : {0x00, 0x81}) {
    std::vector<uint8_t> q = {stop};
    for (uint8_t object = 0; object < 2; ++object) {
      for (uint8_t i = 0; i < 40; ++i) {
        // family 0, object, symbol (2), filter (2), search, its arguments
        std::vector<uint8_t> step = {0, object, 0, uint8_t(i * 3), uint8_t(i & 1 ? 0x01 : 0x3E),
                                     uint8_t(i & 3), uint8_t(i % 10), uint8_t(i % 5), 1, 0, 2};
        step.resize(24, uint8_t(i));
        q.insert(q.end(), step.begin(), step.end());
        // family 2, object, file (2), procedure (2), first line, end, raw,
        // search
        step = {2, object, 0, uint8_t(i & 1), 0, uint8_t(i % 3), uint8_t(i % 20), 1, uint8_t(i % 7),
                uint8_t(i & 1), uint8_t(i % 5), uint8_t(i & 1), 1};
        step.resize(24, 0);
        q.insert(q.end(), step.begin(), step.end());
      }
    }
    for (uint8_t i = 0; i < 20; ++i) {
      // family 3, label, filter (2), search
      std::vector<uint8_t> step = {3, uint8_t(i * 3), uint8_t(i & 1 ? 0x01 : 0x08), uint8_t(i & 1), uint8_t(i % 4)};
      step.resize(24, 0);
      q.insert(q.end(), step.begin(), step.end());
    }
    queries.push_back(q);
  }
  stfuzz::AddSeeds(add, queries);
}

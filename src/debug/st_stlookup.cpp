// Lookups over a whole symbol table.
#include "st_stlookup.h"

#include <cstring>

#include "gadr.h"
#include "st_context.h"
#include "st_dbg.h"
#include "st_dbgacc.h"
#include "st_dbgsym.h"
#include "st_dnm.h"
#include "st_dnmlookup.h"
#include "st_dnmrec.h"
#include "st_message.h"
#include "st_objlookup.h"
#include "st_string.h"

namespace {

// Finds link labels and procedures by name, tests an address against ranges, and leads from a
// symbol back to its link label. The name lookups only guard against a null name map or debug
// object and hand the rest to the function they wrap. ST_LinkLabelFromSym does more: it tries the
// symbol's names first, then its pair of debug object index and symbol index, and last a scan of
// the label array. It depends on the dnm and iDlo fields that loading writes into the debug
// object.
enum : int { kLlcData = 1, kLlcProcedure = 2, kLlcUndefined = 11 };
enum : uint8_t { kStExtern = 1, kStProc = 6, kStStaticField = 21, kStProcDecl = 35 };
enum : uint8_t { kScOptimizedAway = 20 };

// Without a context the result is 0, so names are then compared with case.
int ignore_case(const STContext* context) { return context != nullptr ? context->fIgnoreCase : 0; }

// The records of one table of a name map (none when it is not loaded).
template <class R>
struct Table {
  R* at;
  int32_t n;
};

template <class R>
Table<R> table(STDnm* dnm, int t) {
  int32_t n = *STDnm_TableCountField(dnm, t);
  R* at = static_cast<R*>(*STDnm_TableArrayField(dnm, t));
  // A missing array or a negative count becomes zero records, so callers can loop up to n without
  // testing the pointer.
  if (at == nullptr || n < 0) n = 0;
  return {at, n};
}

}  // namespace

// ---------------------------------------------------------------------------
// One name map or one debug object

STLinkLabel* ST_LinkLabelFromUseNameInDnm(STDnm* dnm, const STContext* context, const char* name,
                                          int kind) {
  return dnm != nullptr ? STDnm_LinkLabelFromUseName(dnm, name, ignore_case(context), kind) : nullptr;
}

STLinkLabel* ST_LinkLabelFromMangledNameInDnm(STDnm* dnm, const STContext* context, const char* name,
                                              int kind) {
  return dnm != nullptr ? STDnm_LinkLabelFromMangledName(dnm, name, ignore_case(context), kind) : nullptr;
}

STProc* ST_ProcFromUseNameInDbg(STDbg* dbg, const STContext* context, const char* name) {
  return dbg != nullptr ? STDbg_ProcFromName(dbg, name, ignore_case(context)) : nullptr;
}

STProc* ST_ProcFromUseNameOrSignatureInDbg(STDbg* dbg, const STContext* context, const char* name) {
  return dbg != nullptr ? STDbg_ProcFromNameOrSignature(dbg, name, ignore_case(context)) : nullptr;
}

STProc* ST_ProcFromMangledNameInDbg(STDbg* dbg, const STContext* context, const char* name) {
  return dbg != nullptr ? STDbg_ProcFromMangledName(dbg, name, ignore_case(context)) : nullptr;
}

// Ranges are half open: with begin 0x100 and end 0x200, address 0x100 is inside and 0x200 is not.
// The ranges need no order, since they are tested one by one.
int ST_IsAdrInRanges(const GAdr* adr, int n, const STAdrRange* ranges) {
  if (adr == nullptr || ranges == nullptr) return 0;
  for (int i = 0; i < n; ++i)
    if (gadr_compare(&ranges[i].begin, adr) <= 0 && gadr_compare(adr, &ranges[i].end) < 0) return 1;
  return 0;
}

// ---------------------------------------------------------------------------
// Link label of a symbol, and the label an update label replaces

STLinkLabel* ST_LinkLabelFromSym(STSym* sym) {
  if (sym == nullptr || sym->dbg == nullptr) return nullptr;
  STDbg* dbg = sym->dbg;
  STDnm* dnm = dbg->dnm;
  if (dnm == nullptr) return nullptr;
  const int32_t iDbg = dbg->iDlo;
  const int32_t iSym = STDbg_ISymFromSym(dbg, sym);
  if (iSym < 0) return nullptr;
  const GAdr adr = ST_SymValueAdr(sym);
  const bool global = sym->st == kStExtern || sym->st == kStStaticField;
  // A symbol index has meaning only within its debug object, so both numbers must agree.
  auto same = [&](const STLinkLabel* l) { return l->iDbg == iDbg && l->iSym == iSym; };

  // The symbol's names, from its own debug object's strings.
  const char* link = STDbg_StringFromIss(dbg, uint64_t(sym->linkName));
  if (link != nullptr && *link != 0) {
    STLinkLabel* l = STDnm_LinkLabelFromLinkName(dnm, link);
    // A label found by name may belong to another debug object. It is accepted for a global symbol
    // only if the addresses agree.
    if (l != nullptr && (same(l) || (global && gadr_equal(&l->address, &adr)))) return l;
  }
  const char* mangled = STDbg_StringFromIss(dbg, uint64_t(sym->mangledName));
  int pos = -1;
  STLinkLabel* l2 = nullptr;
  if (sym->st == kStProc || sym->st == kStProcDecl) {
    // An optimized-away procedure is looked up among the undefined labels.
    const int kind = sym->sc == kScOptimizedAway ? kLlcUndefined : kLlcProcedure;
    l2 = STDnm_LinkLabelFromMangledNameEx(dnm, mangled, 0, kind, &pos);
    if (l2 == nullptr && sym->st == kStProcDecl)
      l2 = STDnm_LinkLabelFromUseName(dnm, STDbg_StringFromIss(dbg, uint64_t(sym->useName)), 0, kLlcUndefined);
  } else {
    l2 = STDnm_LinkLabelFromMangledNameEx(dnm, mangled, 0, kLlcData, &pos);
  }
  // A reported position means the name alone does not settle the answer. The lookup by position
  // and indexes then replaces l2, even with null.
  if (pos != -1) l2 = STDnm_LinkLabelFromMangledNamePosAndISym(dnm, pos, iDbg, iSym);
  if (l2 != nullptr) {
    if (same(l2)) return l2;
    if (!global) {
      // Declarations and optimized-away procedures may take a label whose indexes differ from
      // their own.
      if (sym->st == kStProcDecl || (sym->sc == kScOptimizedAway && sym->st == kStProc)) return l2;
    } else if (gadr_equal(&l2->address, &adr)) {
      return l2;
    }
  }
  STLinkLabel* l3 = STDnm_StaticLinkLabelFromIDbgAndISym(dnm, iDbg, iSym);
  if (l3 != nullptr) return l3;
  // The scan costs time in proportion to the number of labels, so an option can turn it off; the
  // answer is then null.
  if (STConfig_GetOption(STFLAG_NoLinkLabelSequentialScan)) return nullptr;
  Table<STLinkLabel> labels = table<STLinkLabel>(dnm, STDNM_Labels);
  for (int32_t i = 0; i < labels.n; ++i)
    if (same(&labels.at[i])) return &labels.at[i];
  return nullptr;
}

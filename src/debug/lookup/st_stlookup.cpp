// Lookups over a whole symbol table.
#include "lookup/st_stlookup.h"

#include <cstring>
#include <initializer_list>

#include "gadr.h"
#include "gen_host.h"
#include "gen_mem.h"
#include "gen_path.h"
#include "gen_str.h"
#include "base/st_codes.h"
#include "base/st_client.h"
#include "lookup/st_context.h"
#include "dbgobj/st_dbg.h"
#include "dbgobj/st_dbgacc.h"
#include "dbgobj/st_dbgsym.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmacc.h"
#include "namemap/st_dnmlookup.h"
#include "namemap/st_dnmrec.h"
#include "namemap/st_dnmsrc.h"
#include "lookup/st_fileproc.h"
#include "lookup/st_iter.h"
#include "base/st_list.h"
#include "base/st_message.h"
#include "dbgobj/st_objlookup.h"
#include "lookup/st_proc.h"
#include "lookup/st_recacc.h"
#include "lookup/st_recdbg.h"
#include "lookup/st_recname.h"
#include "lookup/st_searchorder.h"
#include "base/st_strutil.h"
#include "base/st_handle.h"
#include "base/st_string.h"

namespace {

// Answers lookups by name, address, register or magic over all name maps of a symbol table. Most
// of them hand a per-map lookup to a shared walk that visits the maps in the context's order and
// stops at the first acceptable answer. Procedure, type and file lookups first try the context's
// own object or map, then the walk, then weaker candidates kept along the way. The walks hold a
// cursor that has to be started and ended in pairs, and the search-order policy decides whether a
// weak procedure label may end a walk.
enum : int { kLlcAny = 15 };
// These are bit numbers for label_flag, not masks. The 15 here is a flag and has nothing to do
// with kLlcAny, which is a label kind.
enum : int {
  kLabelOfDbg = 0,
  kLabelProcStatic = 1,
  kLabelInlined = 5,
  kLabelWeak = 9,
  kLabelSecondaryUndefined = 15,
};

// A NULL label counts as having no flag, which lets walk steps test a lookup's answer without
// checking it first.
bool label_flag(const STLinkLabel* l, int bit) {
  return l != nullptr && ST_FlagBytesTestFileBit(STLinkLabelFlagMap, l->flags, bit);
}

// Unlike label_flag this reads the record directly, so callers must have a type in hand.
bool type_flagged(const STUserType* t) {
  return ST_FlagBytesTestFileBit(STUserTypeFlagMap, t->flags, 0);
}

// Without a context the lookups get 0 as their ignore-case argument.
int ignore_case(const STContext* context) { return context != nullptr ? context->fIgnoreCase : 0; }

// Inline or flagged procedures (procFlags flags 2 and 6) give way to the
// labels of the name maps.
bool proc_gives_way(const STProc* p) { return ((p->procFlags >> 2) & 1) != 0 || ((p->procFlags >> 6) & 1) != 0; }

// The records of one table of a name map (none when it is not loaded).
template <class R>
struct Table {
  R* at;
  int32_t n;
};

// The count is forced to 0 for a missing array or a negative count, so callers can loop up to n
// without testing the pointer.
template <class R>
Table<R> table(STDnm* dnm, int t) {
  int32_t n = *STDnm_TableCountField(dnm, t);
  R* at = static_cast<R*>(*STDnm_TableArrayField(dnm, t));
  if (at == nullptr || n < 0) n = 0;
  return {at, n};
}

// Walks the name maps in the context's order and answers the first
// non-NULL result of ask(dnm).
template <class Ask>
auto first_answer(STSymTab* symTab, const STContext* context, Ask ask) -> decltype(ask((STDnm*)nullptr)) {
  // The loop is left by break rather than by return, so that the cursor is ended on every path. A
  // new early exit has to keep that.
  STDnmSearch cursor;
  ST_StartDnmSearch(&cursor, symTab, context, 0);
  // The result type is that of ask, which therefore has to return a pointer.
  decltype(ask((STDnm*)nullptr)) found = nullptr;
  while (STDnm* dnm = ST_NextDnmInSearch(&cursor)) {
    found = ask(dnm);
    if (found != nullptr) break;
  }
  ST_EndDnmSearch(&cursor);
  return found;
}

// Walks the name maps in the context's order, calling step(dnm) until it
// answers true.
template <class Step>
void walk(STSymTab* symTab, const STContext* context, Step step) {
  // The step keeps its findings in variables it captures; the walk itself does not report whether
  // it was stopped or ran out of maps.
  STDnmSearch cursor;
  ST_StartDnmSearch(&cursor, symTab, context, 0);
  while (STDnm* dnm = ST_NextDnmInSearch(&cursor)) {
    if (step(dnm)) break;
  }
  ST_EndDnmSearch(&cursor);
}

// The weak rule: a weak label is taken at once unless the policy is 7; then
// the first weak one is kept and the walk goes on.
struct WeakRule {
  // Read once when the rule is made, so one walk keeps to a single policy.
  bool policy7;
  STLinkLabel* weak = nullptr;
  explicit WeakRule(STSymTab* symTab) : policy7(ST_IsDnmSearchOrderPolicy7(symTab) != 0) {}
  // Whether label ends the walk.
  bool takes(STLinkLabel* label) {
    // Suppose the first map has a weak label and the second a strong one. Policy 0 takes the weak
    // one and stops; policy 7 keeps it, goes on and takes the strong one.
    if (!label_flag(label, kLabelWeak) || !policy7) return true;
    // Only the first weak label is kept, so the search order still decides among several weak
    // ones.
    if (weak == nullptr) weak = label;
    return false;
  }
};

// No ranges or an invalid address count as outside, so a caller that passes 0 and NULL excludes
// nothing.
bool in_ranges(const GAdr* adr, int n, const STAdrSpan* ranges) {
  return n >= 1 && !gadr_is_invalid(adr) && ST_IsAdrInRanges(adr, n, ranges) != 0;
}

// Lets the same code search by use name or by mangled name; the two in-object lookups further down
// have this signature.
typedef STProc* (*ProcInDbg)(STDbg*, const STContext*, const char*);
// The two integers are the ignore-case setting and the label kind, in that order.
typedef STLinkLabel* (*LabelInDnm)(STDnm*, const char*, int, int);

// The procedure of the context's object by name: NULL when there is none or
// it starts inside the ranges.
STProc* context_proc(const STContext* context, const char* name, ProcInDbg inDbg, int n,
                     const STAdrSpan* ranges) {
  if (context == nullptr || context->dbg == nullptr) return nullptr;
  STProc* p = inDbg(context->dbg, context, name);
  // A procedure inside an excluded range is treated as not found, so the caller goes on to the
  // labels.
  if (p != nullptr && in_ranges(&p->begin, n, ranges)) p = nullptr;
  return p;
}

// A Procedure label (kind) by name with the range and weak rules: the label
// that ended the walk, else the first weak one.
STLinkLabel* proc_label_walk(STSymTab* symTab, const STContext* context, const char* name,
                             LabelInDnm inDnm, int kind, int n, const STAdrSpan* ranges) {
  // The rule holds the kept weak label, so each walk needs a fresh one.
  WeakRule weak(symTab);
  STLinkLabel* taken = nullptr;
  const int ic = ignore_case(context);
  walk(symTab, context, [&](STDnm* dnm) {
    STLinkLabel* l = inDnm(dnm, name, ic, kind);
    // A label in an excluded range is passed over before the weak rule sees it, so it cannot
    // become the fallback either.
    if (l == nullptr || in_ranges(&l->address, n, ranges)) return false;
    if (!weak.takes(l)) return false;
    taken = l;
    return true;
  });
  // The weak label counts only when no map supplied one that ended the walk.
  return taken != nullptr ? taken : weak.weak;
}

// Tries three sources in turn. The context object's procedure wins unless it gives way; then a
// procedure label from the maps is taken; an undefined label is asked for only when neither
// exists. A procedure that gave way is still the answer when no label was found.
STProc* proc_from_name(STSymTab* symTab, const STContext* context, const char* name, int n,
                       const STAdrSpan* ranges, bool byUseName) {
  STProc* p = context_proc(context, name, byUseName ? ST_ProcFromUseNameInDbg : ST_ProcFromMangledNameInDbg,
                           n, ranges);
  if (p != nullptr && !proc_gives_way(p)) return p;
  STLinkLabel* lab = proc_label_walk(symTab, context, name,
                                     byUseName ? STDnm_LinkLabelFromUseName : STDnm_LinkLabelFromMangledName,
                                     ST_LLC_PROCEDURE, n, ranges);
  // The fallback is skipped when the object has a procedure that gave way, because that procedure
  // is the better answer.
  if (lab == nullptr && p == nullptr)
    lab = ST_InlinedUndefinedLinkLabelFromName(symTab, context, name, byUseName ? 1 : 0);
  return lab != nullptr ? ST_ProcFromLinkLabel(lab) : p;
}

// Follows the same order as proc_from_name but answers with labels and applies no ranges. A found
// label is returned as it is, so it may be one for which no procedure exists.
STLinkLabel* proc_label_from_name(STSymTab* symTab, const STContext* context, const char* name,
                                  bool byUseName) {
  STProc* p = context_proc(context, name, byUseName ? ST_ProcFromUseNameInDbg : ST_ProcFromMangledNameInDbg,
                           0, nullptr);
  // The object's own procedure is accepted without looking at the maps, so its label is derived
  // from it.
  if (p != nullptr && !proc_gives_way(p)) return ST_LinkLabelFromProc(p);
  STLinkLabel* lab = proc_label_walk(symTab, context, name,
                                     byUseName ? STDnm_LinkLabelFromUseName : STDnm_LinkLabelFromMangledName,
                                     ST_LLC_PROCEDURE, 0, nullptr);
  if (lab == nullptr && p == nullptr)
    lab = ST_InlinedUndefinedLinkLabelFromName(symTab, context, name, byUseName ? 1 : 0);
  if (lab != nullptr) return lab;
  return p != nullptr ? ST_LinkLabelFromProc(p) : nullptr;
}

STUserType* type_search(STSymTab* symTab, const STContext* context, const char* name, bool byMangled,
                        int kind, int kind2, int kind3) {
  // Both searches share one signature, so the choice is made once and used for the context's map
  // and for the walk.
  auto search = byMangled ? STDnm_TypeFromMangledNameWithKinds : STDnm_TypeFromUseNameWithKinds;
  const int ic = ignore_case(context);
  STUserType* flagged = nullptr;
  if (context != nullptr && context->dnm != nullptr) {
    STUserType* t = search(context->dnm, name, ic, kind, kind2, kind3);
    // An unflagged type in the context's own map wins over whatever the search order would put
    // first, update maps included.
    if (t != nullptr && !type_flagged(t)) return t;
    // A flagged type is only a fallback, so the search goes on for an unflagged one.
    if (t != nullptr) flagged = t;
  }
  STUserType* plain = nullptr;
  walk(symTab, context, [&](STDnm* dnm) {
    STUserType* t = search(dnm, name, ic, kind, kind2, kind3);
    if (t == nullptr) return false;
    if (!type_flagged(t)) {
      plain = t;
      return true;
    }
    // A later flagged type replaces an earlier one, so if no unflagged type turns up, the last
    // flagged one seen is returned.
    flagged = t;
    return false;
  });
  return plain != nullptr ? plain : flagged;
}

// The two modes can differ. If the first map has only kind2 and the second has kind, the joint
// search can stop at the first map, while one at a time finds kind in the second before kind2 is
// tried.
STUserType* type_with_kind2(STSymTab* symTab, const STContext* context, const char* name, bool byMangled,
                            int kind, int kind2, int oneAtATime) {
  if (!oneAtATime) return type_search(symTab, context, name, byMangled, kind, kind2, 0);
  STUserType* t = type_search(symTab, context, name, byMangled, kind, 0, 0);
  // Any answer for the first kind, even a flagged one, keeps the second kind from being tried. A
  // kind2 of 0 means that there is none.
  if (t == nullptr && kind2 != 0) t = type_search(symTab, context, name, byMangled, kind2, 0, 0);
  return t;
}

STFile* file_or_default(STFile* inDbg, STSourceFile* sf) {
  return inDbg != nullptr ? inDbg : ST_FileFromSourceFileDefault(sf);
}

// The Dlo Files position of a record of its own name map, -1 when it lies
// outside the table.
int32_t dlo_position(const STDloFile* d) {
  if (d == nullptr || d->dnm == nullptr) return -1;
  Table<STDloFile> t = table<STDloFile>(d->dnm, STDNM_DloFiles);
  // The addresses are compared as integers, because ordering pointers that may belong to different
  // arrays is not defined by the language.
  const uintptr_t at = reinterpret_cast<uintptr_t>(t.at);
  const uintptr_t p = reinterpret_cast<uintptr_t>(d);
  // The remainder test rejects an address that falls inside a record instead of at its start.
  if (t.n == 0 || p < at || (p - at) % sizeof(STDloFile) != 0) return -1;
  const uintptr_t i = (p - at) / sizeof(STDloFile);
  return i < uintptr_t(t.n) ? int32_t(i) : -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Simple forms

STDloFile* ST_DloFileFromMagic(STSymTab* symTab, const char* magic) {
  // No context is passed, so the answer does not depend on a caller's current map.
  return first_answer(symTab, nullptr, [&](STDnm* dnm) { return STDnm_DloFileFromMagic(dnm, magic); });
}

STDloFile* ST_DloFileFromMagicOrOlder(STSymTab* symTab, const char* magic) {
  // The walk stops at the first map with any acceptable file, so an older file in an early map
  // hides an exact match in a later one.
  return first_answer(symTab, nullptr, [&](STDnm* dnm) { return STDnm_DloFileFromMagicOrOlder(dnm, magic); });
}

STDbg* ST_DbgFromMagic(STSymTab* symTab, const char* magic) {
  // The magic leads to a dlo file record first, and the debug object is then obtained from that
  // record.
  STDloFile* d = ST_DloFileFromMagic(symTab, magic);
  return d != nullptr ? ST_DbgFromDloFile(d) : nullptr;
}

STDbg* ST_DbgFromMagicOrOlder(STSymTab* symTab, const char* magic) {
  STDloFile* d = ST_DloFileFromMagicOrOlder(symTab, magic);
  return d != nullptr ? ST_DbgFromDloFile(d) : nullptr;
}

STSection* ST_SectionFromAdr(STSymTab* symTab, const STContext* context, const GAdr* adr, int t) {
  return first_answer(symTab, context, [&](STDnm* dnm) { return STDnm_SectionFromAdr(dnm, adr, t); });
}

int ST_ScFromAdr(STSymTab* symTab, const STContext* context, const GAdr* adr, int t) {
  STSection* s = ST_SectionFromAdr(symTab, context, adr, t);
  // 0 stands for no section at this address.
  return s != nullptr ? s->sc : 0;
}

STSection* ST_SectionFromName(STSymTab* symTab, const STContext* context, const char* name) {
  return first_answer(symTab, context, [&](STDnm* dnm) { return STDnm_SectionFromName(dnm, name); });
}

// The walk ends at the first map that has a label for the address. If that label yields no
// procedure the answer is NULL, and later maps are not asked.
STProc* ST_ProcFromAdr(STSymTab* symTab, const STContext* context, const GAdr* adr) {
  STLinkLabel* l =
      first_answer(symTab, context, [&](STDnm* dnm) { return STDnm_LinkLabelFromAdr(dnm, adr, 1); });
  return l != nullptr ? ST_ProcFromLinkLabel(l) : nullptr;
}

// The first label of the kind wins, weak or not, even under policy 7; the weak rule applies only
// to the procedure lookups.
STLinkLabel* ST_LinkLabelFromUseName(STSymTab* symTab, const STContext* context, const char* name,
                                     int kind) {
  const int ic = ignore_case(context);
  return first_answer(symTab, context,
                      [&](STDnm* dnm) { return STDnm_LinkLabelFromUseName(dnm, name, ic, kind); });
}

// Same walk as the use-name form, again without the weak rule.
STLinkLabel* ST_LinkLabelFromMangledName(STSymTab* symTab, const STContext* context, const char* name,
                                         int kind) {
  const int ic = ignore_case(context);
  return first_answer(symTab, context,
                      [&](STDnm* dnm) { return STDnm_LinkLabelFromMangledName(dnm, name, ic, kind); });
}

STLinkLabel* ST_LinkLabelFromAdr(STSymTab* symTab, const STContext* context, const GAdr* adr, int t) {
  return first_answer(symTab, context, [&](STDnm* dnm) { return STDnm_LinkLabelFromAdr(dnm, adr, t); });
}

STLinkLabel* ST_LinkLabelFromReg(STSymTab* symTab, const STContext* context, uint32_t reg) {
  return first_answer(symTab, context, [&](STDnm* dnm) { return STDnm_LinkLabelFromReg(dnm, reg); });
}

STLinkLabel* ST_LinkLabelFromRegPlusOffset(STSymTab* symTab, const STContext* context, uint32_t reg,
                                           int64_t offset) {
  return first_answer(symTab, context,
                      [&](STDnm* dnm) { return STDnm_LinkLabelFromRegPlusOffset(dnm, reg, offset); });
}

STLinkageStub* ST_StubFromAdr(STSymTab* symTab, const STContext* context, const GAdr* adr, int t) {
  return first_answer(symTab, context, [&](STDnm* dnm) { return STDnm_StubFromAdr(dnm, adr, t); });
}

STLinkageStub* ST_StubFromLinkName(STSymTab* symTab, const STContext* context, const char* name) {
  return first_answer(symTab, context, [&](STDnm* dnm) { return STDnm_StubFromLinkName(dnm, name); });
}

STSourceFile* ST_SourceFileFromBaseName(STSymTab* symTab, const STContext* context, const char* name) {
  return first_answer(symTab, context, [&](STDnm* dnm) { return STDnm_SourceFileFromBaseName(dnm, name); });
}

STSourceFile* ST_SourceFileFromPath(STSymTab* symTab, const STContext* context, const char* name) {
  return first_answer(symTab, context, [&](STDnm* dnm) { return STDnm_SourceFileFromPath(dnm, name); });
}

STSourceFile* ST_SourceFileFromRelName(STSymTab* symTab, const STContext* context, const char* name) {
  return first_answer(symTab, context, [&](STDnm* dnm) { return STDnm_SourceFileFromRelName(dnm, name); });
}

STSourceFile* ST_SourceFileFromFullName(STSymTab* symTab, const STContext* context, const char* name) {
  return first_answer(symTab, context, [&](STDnm* dnm) { return STDnm_SourceFileFromFullName(dnm, name); });
}

const char* ST_AttributeValueFromName(STSymTab* symTab, const STContext* context, const char* name) {
  return first_answer(symTab, context, [&](STDnm* dnm) { return STDnm_AttributeValueFromName(dnm, name); });
}

// ---------------------------------------------------------------------------
// One name map or one debug object

STLinkLabel* ST_LinkLabelFromUseNameInDnm(STDnm* dnm, const STContext* context, const char* name,
                                          int kind) {
  // Only this map is searched; from the context just the ignore-case setting is used, not its map
  // or object.
  return dnm != nullptr ? STDnm_LinkLabelFromUseName(dnm, name, ignore_case(context), kind) : nullptr;
}

STLinkLabel* ST_LinkLabelFromMangledNameInDnm(STDnm* dnm, const STContext* context, const char* name,
                                              int kind) {
  return dnm != nullptr ? STDnm_LinkLabelFromMangledName(dnm, name, ignore_case(context), kind) : nullptr;
}

// This and the mangled form are handed to context_proc as function pointers, so their signatures
// have to stay equal to ProcInDbg.
STProc* ST_ProcFromUseNameInDbg(STDbg* dbg, const STContext* context, const char* name) {
  return dbg != nullptr ? STDbg_ProcFromName(dbg, name, ignore_case(context)) : nullptr;
}

STProc* ST_ProcFromUseNameOrSignatureInDbg(STDbg* dbg, const STContext* context, const char* name) {
  // Accepts a signature as well as a plain name, which the form above does not.
  return dbg != nullptr ? STDbg_ProcFromNameOrSignature(dbg, name, ignore_case(context)) : nullptr;
}

STProc* ST_ProcFromMangledNameInDbg(STDbg* dbg, const STContext* context, const char* name) {
  return dbg != nullptr ? STDbg_ProcFromMangledName(dbg, name, ignore_case(context)) : nullptr;
}

// ---------------------------------------------------------------------------
// Link labels by link name

STLinkLabel* ST_LinkLabelFromLinkName(STSymTab* symTab, const STContext* context, const char* name) {
  // Set by each visited map, so after a walk that ran out it holds the final map's answer,
  // possibly NULL.
  STLinkLabel* last = nullptr;
  STLinkLabel* secondary = nullptr;
  bool ended = false;
  walk(symTab, context, [&](STDnm* dnm) {
    last = STDnm_LinkLabelFromLinkName(dnm, name);
    if (last == nullptr) return false;
    // A secondary undefined label is remembered but does not end the walk, because a later map may
    // hold a better label under the same link name.
    if (last->llc == ST_LLC_UNDEFINED && label_flag(last, kLabelSecondaryUndefined)) {
      secondary = last;
      return false;
    }
    ended = true;
    return true;
  });
  // If the final map itself gave a secondary label, that one is returned; only when it gave
  // nothing does the remembered one count.
  if (ended || last != nullptr) return last;
  return secondary;
}

STLinkLabel* ST_InlinedUndefinedLinkLabelFromName(STSymTab* symTab, const STContext* context,
                                                  const char* name, int byUseName) {
  const int ic = ignore_case(context);
  STLinkLabel* last = nullptr;
  walk(symTab, context, [&](STDnm* dnm) {
    // Only undefined labels are asked for, by whichever name the caller chose.
    last = byUseName ? STDnm_LinkLabelFromUseName(dnm, name, ic, ST_LLC_UNDEFINED)
                     : STDnm_LinkLabelFromMangledName(dnm, name, ic, ST_LLC_UNDEFINED);
    // Only an inlined label stops the walk. If none does, the result is the final map's answer,
    // which can be NULL or an undefined label without the inlined flag.
    return label_flag(last, kLabelInlined);
  });
  return last;
}

// ---------------------------------------------------------------------------
// Procedures by name

STProc* ST_ProcFromUseNameEx(STSymTab* symTab, const STContext* context, const char* name, int nRanges,
                             const STAdrSpan* ranges) {
  return proc_from_name(symTab, context, name, nRanges, ranges, true);
}

STProc* ST_ProcFromMangledNameEx(STSymTab* symTab, const STContext* context, const char* name,
                                 int nRanges, const STAdrSpan* ranges) {
  return proc_from_name(symTab, context, name, nRanges, ranges, false);
}

STProc* ST_ProcFromLinkNameEx(STSymTab* symTab, const STContext* context, const char* name, int nRanges,
                              const STAdrSpan* ranges) {
  // This lookup cannot use proc_label_walk, because a link name is searched without a kind and the
  // label kinds have to be sorted out here.
  WeakRule weak(symTab);
  STLinkLabel* cur = nullptr;
  STLinkLabel* inlined = nullptr;
  bool ended = false;
  walk(symTab, context, [&](STDnm* dnm) {
    cur = STDnm_LinkLabelFromLinkName(dnm, name);
    if (cur == nullptr) return false;
    if (cur->llc == ST_LLC_PROCEDURE) {
      if (in_ranges(&cur->address, nRanges, ranges) || !weak.takes(cur)) {
        // A rejected procedure label is cleared so that, if this was the last map, the code after
        // the walk does not take it for that map's answer.
        cur = nullptr;
        return false;
      }
      ended = true;
      return true;
    }
    // Remembered without ending the walk, since a real procedure label in a later map is
    // preferred. A later inlined label replaces an earlier one.
    if (cur->llc == ST_LLC_UNDEFINED && label_flag(cur, kLabelInlined)) inlined = cur;
    return false;
  });
  if (ended) return ST_ProcFromLinkLabel(cur);
  // The walk ran out: the last name map's answer when it names a procedure,
  // else the weak label, else the inlined copy.
  if (cur != nullptr) {
    STProc* p = ST_ProcFromLinkLabel(cur);
    if (p != nullptr) return p;
  }
  // Reached when the last map had nothing or its label gave no procedure. A weak definition is
  // preferred to an inlined copy.
  STLinkLabel* lab = weak.weak != nullptr ? weak.weak : inlined;
  return lab != nullptr ? ST_ProcFromLinkLabel(lab) : nullptr;
}

STProc* ST_ProcFromUseName(STSymTab* symTab, const STContext* context, const char* name) {
  // A range count of 0 excludes no procedure; the two forms that follow do the same.
  return ST_ProcFromUseNameEx(symTab, context, name, 0, nullptr);
}

STProc* ST_ProcFromMangledName(STSymTab* symTab, const STContext* context, const char* name) {
  return ST_ProcFromMangledNameEx(symTab, context, name, 0, nullptr);
}

STProc* ST_ProcFromLinkName(STSymTab* symTab, const STContext* context, const char* name) {
  return ST_ProcFromLinkNameEx(symTab, context, name, 0, nullptr);
}

STLinkLabel* ST_LinkLabelFromProcUseName(STSymTab* symTab, const STContext* context, const char* name) {
  return proc_label_from_name(symTab, context, name, true);
}

STLinkLabel* ST_LinkLabelFromProcMangledName(STSymTab* symTab, const STContext* context,
                                             const char* name) {
  return proc_label_from_name(symTab, context, name, false);
}

STLinkLabel* ST_LinkLabelFromProcOrUndefinedMangledName(STSymTab* symTab, const STContext* context,
                                                        const char* name) {
  // Differs from proc_label_from_name in its second choice: undefined labels count whether or not
  // they are inlined, and they are tried even when the object has a procedure that gave way.
  STProc* p = context_proc(context, name, ST_ProcFromMangledNameInDbg, 0, nullptr);
  if (p != nullptr && !proc_gives_way(p)) return ST_LinkLabelFromProc(p);
  STLinkLabel* lab = proc_label_walk(symTab, context, name, STDnm_LinkLabelFromMangledName,
                                     ST_LLC_PROCEDURE, 0, nullptr);
  // The undefined labels get a walk of their own, so a procedure label in the last map still beats
  // an undefined one in the first.
  if (lab == nullptr)
    lab = proc_label_walk(symTab, context, name, STDnm_LinkLabelFromMangledName, ST_LLC_UNDEFINED,
                          0, nullptr);
  if (lab != nullptr) return lab;
  // The procedure that gave way is used only after both walks came back empty.
  return p != nullptr ? ST_LinkLabelFromProc(p) : nullptr;
}

// ---------------------------------------------------------------------------
// Source files and file records by name

STSourceFile* ST_SourceFileFromName(STSymTab* symTab, const STContext* context, const char* name,
                                    int retry) {
  // Goes from the stored relative name to looser forms: base name for a bare name, full name for
  // an absolute one, path for the rest. Mapping and tilde expansion come last.
  if (name == nullptr) return nullptr;
  STSourceFile* f = ST_SourceFileFromRelName(symTab, context, name);
  if (f != nullptr) return f;
  // A bare name ends here whatever the base-name lookup gives, so it is neither mapped nor
  // expanded, even with retry set.
  if (gen_is_bare_name(name)) return ST_SourceFileFromBaseName(symTab, context, name);
  f = gen_isabspath_loose(name) ? ST_SourceFileFromFullName(symTab, context, name)
                                : ST_SourceFileFromPath(symTab, context, name);
  if (f != nullptr || !retry) return f;
  char* mapped = nullptr;
  STClient_MapFileName(symTab, name, &mapped);
  if (mapped != nullptr) {
    // The inner call passes retry 0, so a mapped name is not mapped again and the recursion stops
    // after one level. The mapped string is freed here once the search is done.
    f = ST_SourceFileFromName(symTab, context, mapped, 0);
    gen_hook_free(mapped);
  }
  if (f == nullptr) {
    char* expanded = gen_expand_tilde(name);
    // A name without "~" expands to itself, which was tried above.
    if (expanded != nullptr && std::strcmp(expanded, name) != 0)
      f = ST_SourceFileFromName(symTab, context, expanded, 0);
    gen_hook_free(expanded);
  }
  return f;
}

STFile* ST_FileFromName(STSymTab* symTab, const STContext* context, const char* name, int retry) {
  // The source file is found first even when the context has an object, because the later steps
  // need its names and its default file.
  STSourceFile* sf = ST_SourceFileFromName(symTab, context, name, retry);
  if (sf == nullptr) return nullptr;
  STFile* f = nullptr;
  // Set by the in-object lookups. While it is 0 the object's file is not accepted outright, and
  // the source file's default gets preference.
  int first = 0;
  STDbg* d = context != nullptr ? context->dbg : nullptr;
  if (d != nullptr) {
    const bool bare = gen_is_bare_name(name) != 0;
    if (bare) f = STDbg_FileFromBaseNameEx(d, name, &first);
    // Different indexes mean that the relative name has a directory part, which can settle what
    // the base name alone left open.
    if ((f == nullptr || first == 0) && sf->baseName != sf->relName) {
      const char* rel = ST_RelNameFromSourceFile(sf);
      STFile* g = nullptr;
      // The caller gave a path that differs from the stored relative name, so the object is not
      // searched by relative name; the default file is taken and marked as settled.
      if (STConfig_GetOption(STFLAG_FixFileFromName) && !bare && ST_PathCaseCmp(rel, name) != 0) {
        g = ST_FileFromSourceFileDefault(sf);
        first = 1;
      } else {
        g = STDbg_FileFromRelNameEx(d, rel, &first);
      }
      // A failed second lookup keeps the file found by base name.
      if (g != nullptr) f = g;
    }
  }
  if (f == nullptr || first == 0) {
    STFile* def = ST_FileFromSourceFileDefault(sf);
    // The default file is preferred here, and the object's unsettled match is used only when there
    // is no default.
    return def != nullptr ? def : f;
  }
  // With this option an absolute name has to agree with the chosen file's full name, or the
  // default file takes its place.
  if (STConfig_GetOption(STFLAG_AbsoluteFilePathFirst) && gen_isabspath(name) &&
      ST_PathCaseCmp(ST_FullNameFromFile(f), name) != 0) {
    STFile* def = ST_FileFromSourceFileDefault(sf);
    return def != nullptr ? def : f;
  }
  return f;
}

namespace {

// The file of that name in the context's object, else the default file of
// the symbol table's source file of that name.
STFile* file_by_name(STSymTab* symTab, const STContext* context, const char* name,
                     STFile* (*inDbg)(STDbg*, const char*),
                     STSourceFile* (*inSymTab)(STSymTab*, const STContext*, const char*)) {
  // The symbol table is searched only when the context's object has no such file.
  STFile* f = context != nullptr && context->dbg != nullptr ? inDbg(context->dbg, name) : nullptr;
  return f != nullptr ? f : file_or_default(nullptr, inSymTab(symTab, context, name));
}

}  // namespace

STFile* ST_FileFromBaseName(STSymTab* symTab, const STContext* context, const char* name) {
  return file_by_name(symTab, context, name, STDbg_FileFromBaseName, ST_SourceFileFromBaseName);
}

STFile* ST_FileFromPath(STSymTab* symTab, const STContext* context, const char* name) {
  return file_by_name(symTab, context, name, STDbg_FileFromPathSuffix, ST_SourceFileFromPath);
}

STFile* ST_FileFromRelName(STSymTab* symTab, const STContext* context, const char* name) {
  return file_by_name(symTab, context, name, STDbg_FileFromRelName, ST_SourceFileFromRelName);
}

STFile* ST_FileFromFullName(STSymTab* symTab, const STContext* context, const char* name) {
  return file_by_name(symTab, context, name, STDbg_FileFromFullName, ST_SourceFileFromFullName);
}

// ---------------------------------------------------------------------------
// Labels by use-name prefix

STList* ST_LinkLabelListFromUseNamePrefix(STSymTab* symTab, const STContext* context,
                                          const char* prefix, int caseSensitive, int kind) {
  // The result is a new list, or NULL when nothing matched, so callers do not have to handle an
  // empty one.
  if (prefix == nullptr) return nullptr;
  STList* list = ST_LinkLabelListCreate(symTab, 10);
  if (list == nullptr) return nullptr;
  const size_t len = std::strlen(prefix);
  walk(symTab, context, [&](STDnm* dnm) {
    Table<int32_t> ix = table<int32_t>(dnm, STDNM_LabelsByUseName);
    // A negative start position means that the map has no such prefix, and the loop is then not
    // entered.
    for (int32_t p = STDnm_FirstLinkLabelPosFromUseNamePrefix(dnm, prefix); p >= 0 && p < ix.n; ++p) {
      STLinkLabel* l = STDnm_LinkLabelFromILinkLabel(dnm, ix.at[p]);
      if (l == nullptr) break;
      const char* use = ST_UseNameFromLinkLabel(l);
      // Stopping at the first mismatch relies on the index keeping names with the same prefix,
      // case ignored, next to each other.
      if (gen_strncasecmp_null(prefix, use, int64_t(len)) != 0) break;
      // Kind and exact case only filter, they do not stop the scan: with prefix "Ab" and
      // caseSensitive set, "abx" is skipped and a following "Abz" is still added.
      if ((kind == kLlcAny || l->llc == kind) &&
          (!caseSensitive || gen_strncmp_null(prefix, use, int32_t(len)) == 0))
        ST_LinkLabelListAdd(list, l);
    }
    // All maps are visited, so the list follows the search order of the maps and, within each, the
    // order of the index.
    return false;
  });
  if (list->count > 0) return list;
  // The empty list was made here and has to be released before NULL is returned.
  ST_LinkLabelListFree(list);
  return nullptr;
}

// ---------------------------------------------------------------------------
// Types

STUserType* ST_TypeFromNameWithKinds(STSymTab* symTab, const STContext* context, const char* name,
                                     int byMangled, int kind, int kind2, int kind3) {
  return type_search(symTab, context, name, byMangled != 0, kind, kind2, kind3);
}

STUserType* ST_TypeFromUseName(STSymTab* symTab, const STContext* context, const char* name, int kind) {
  // The zeros say that there is no second or third kind.
  return type_search(symTab, context, name, false, kind, 0, 0);
}

STUserType* ST_TypeFromMangledName(STSymTab* symTab, const STContext* context, const char* name,
                                   int kind) {
  return type_search(symTab, context, name, true, kind, 0, 0);
}

STUserType* ST_TypeFromUseNameWithKind2(STSymTab* symTab, const STContext* context, const char* name,
                                        int kind, int kind2, int oneAtATime) {
  return type_with_kind2(symTab, context, name, false, kind, kind2, oneAtATime);
}

STUserType* ST_TypeFromMangledNameWithKind2(STSymTab* symTab, const STContext* context,
                                            const char* name, int kind, int kind2, int oneAtATime) {
  return type_with_kind2(symTab, context, name, true, kind, kind2, oneAtATime);
}

STUserType* ST_TypeFromUseNameSuffix(STSymTab* symTab, const STContext* context, const char* name,
                                     int kind, int* outAmbiguous) {
  int ambiguous = 0;
  STUserType* result = nullptr;
  const int ic = ignore_case(context);
  walk(symTab, context, [&](STDnm* dnm) {
    STUserType* t = STDnm_TypeFromUseNameSuffix(dnm, name, ic, kind, &ambiguous);
    // A match in a second map makes the name ambiguous even if both types have the same name. The
    // first match is still returned, so callers have to look at outAmbiguous.
    if (t != nullptr && result != nullptr) {
      ambiguous = 1;
      return true;
    }
    if (t != nullptr) result = t;
    // A map can report ambiguity by itself, and that ends the walk too.
    return ambiguous != 0;
  });
  if (outAmbiguous != nullptr) *outAmbiguous = ambiguous;
  return result;
}

STUserType* ST_TypeFromClassNameWithKinds(STSymTab* symTab, const STContext* context, const char* name,
                                          int kind, int kind2, int kind3, int* outAmbiguous,
                                          STList* list) {
  int ambiguous = 0;
  STUserType* result = nullptr;
  const int ic = ignore_case(context);
  walk(symTab, context, [&](STDnm* dnm) {
    // The caller's list goes to each map visited. The walk ends once the name is ambiguous, so the
    // list may lack candidates from later maps.
    STUserType* t = STDnm_TypeFromClassNameWithKinds(dnm, name, ic, kind, kind2, kind3, &ambiguous, list);
    // The same class seen in several maps is no conflict: "A::Node" twice is one answer, while
    // "A::Node" and "B::Node" are ambiguous. The first one found is the result in both cases.
    if (t != nullptr) {
      if (result == nullptr)
        result = t;
      else if (!gen_strequal(ST_UseNameFromType(result), ST_UseNameFromType(t)))
        ambiguous = 1;
    }
    return ambiguous != 0;
  });
  if (outAmbiguous != nullptr) *outAmbiguous = ambiguous;
  return result;
}

STUserType* ST_TypeFromClassName(STSymTab* symTab, const STContext* context, const char* name, int kind,
                                 int* outAmbiguous, STList* list) {
  return ST_TypeFromClassNameWithKinds(symTab, context, name, kind, 0, 0, outAmbiguous, list);
}

STUserType* ST_TypeFromClassNameWithKindList(STSymTab* symTab, const STContext* context,
                                             const char* name, int kind, int kind2, int kind3,
                                             int oneAtATime, int* outAmbiguous, STList* list) {
  if (!oneAtATime)
    return ST_TypeFromClassNameWithKinds(symTab, context, name, kind, kind2, kind3, outAmbiguous, list);
  // One kind at a time gives the kinds a strict priority over all maps, where the joint search
  // lets the map order decide.
  STUserType* t = ST_TypeFromClassNameWithKinds(symTab, context, name, kind, 0, 0, outAmbiguous, list);
  // Once a type is found the remaining kinds are skipped. Each further search overwrites
  // outAmbiguous, so it describes the last kind tried.
  for (int next : {kind2, kind3}) {
    if (t != nullptr || next == 0) continue;
    if (list != nullptr) STList_Clear(list);  // the candidates of the kinds before
    t = ST_TypeFromClassNameWithKinds(symTab, context, name, next, 0, 0, outAmbiguous, list);
  }
  return t;
}

// ---------------------------------------------------------------------------
// Attributes, paired sections, procedures

int ST_AttributeValuesFromNamePrefix(STSymTab* symTab, const STContext* context, const char* prefix,
                                     STList* list) {
  int r = 0;
  walk(symTab, context, [&](STDnm* dnm) {
    r = STDnm_AttributeValuesFromNamePrefix(dnm, prefix, list);
    // The first non-zero result from a map ends the walk and becomes the answer, so later maps add
    // nothing to the list.
    return r != 0;
  });
  return r;
}

namespace {

// Moves an address to the same offset in the paired section. With sections beginning at 0x1000 and
// 0x5000, address 0x1040 becomes 0x5040 and the answer is 1.
int adr_in_paired(STSymTab* symTab, const STContext* context, const GAdr* adr, int t, GAdr* out,
                  STSection* (*paired)(const STSection*)) {
  STSection* s = ST_SectionFromAdr(symTab, context, adr, t);
  STSection* p = s != nullptr ? paired(s) : nullptr;
  if (p == nullptr) {
    // Without a pair the address is copied unchanged, so out is filled in either case and the
    // return value tells the two apart.
    if (out != nullptr) gadr_copy(out, adr);
    return 0;
  }
  if (out != nullptr) {
    gadr_sub(out, adr, &s->begin);
    gadr_add_to(out, &p->begin);
  }
  return 1;
}

}  // namespace

int ST_AdrInPairedSection(STSymTab* symTab, const STContext* context, const GAdr* adr, int t, GAdr* out) {
  // The two public forms differ only in the function that names the paired section.
  return adr_in_paired(symTab, context, adr, t, out, ST_PairedSectionFromSection);
}

int ST_AdrInPairedSection2(STSymTab* symTab, const STContext* context, const GAdr* adr, int t,
                           GAdr* out) {
  return adr_in_paired(symTab, context, adr, t, out, ST_PairedSectionFromSection2);
}

// Looks through the static labels of all maps for a procedure with the same mangled name and the
// same source file as the given one.
STProc* ST_StaticProcFromProc(STProc* proc) {
  if (proc == nullptr) return nullptr;
  STSourceFile* sf = ST_SourceFileFromFile(ST_FileFromProc(proc));
  // The symbol table is reached through the source file's name map, so a source file that is not
  // attached to one gives no answer.
  if (sf == nullptr || sf->dnm == nullptr || sf->dnm->symTab == nullptr) return nullptr;
  const char* mangled = ST_MangledNameFromProc(proc);
  const char* sfName = ST_FullOrRelNameFromSourceFile(sf);
  const STDnm* procDnm = proc->dbg != nullptr ? proc->dbg->dnm : nullptr;
  STProc* r = nullptr;
  walk(sf->dnm->symTab, nullptr, [&](STDnm* dnm) {
    Table<int32_t> ix = table<int32_t>(dnm, STDNM_StaticLabels);
    Table<STLinkLabel> labels = table<STLinkLabel>(dnm, STDNM_Labels);
    for (int32_t p = 0; p < ix.n; ++p) {
      const int32_t i = ix.at[p];
      // The static index holds positions in the label table, and an entry outside that table is
      // skipped.
      if (i < 0 || i >= labels.n) continue;
      STLinkLabel* l = &labels.at[i];
      // Only procedure labels that belong to a debug object and have a size of at least 1 qualify.
      if (l->llc != ST_LLC_PROCEDURE || !label_flag(l, kLabelOfDbg) || l->size < 1) continue;
      if (gen_strcmp_null(ST_MangledNameFromLinkLabel(l), mangled) != 0) continue;
      STSourceFile* sf2 = ST_SourceFileFromLinkLabel(l);
      // Another map has its own record for the same source file, so there the names are compared.
      // Within the procedure's own map only the identical record counts.
      if (sf2 == sf ||
          (dnm != procDnm && gen_strcmp_null(ST_FullOrRelNameFromSourceFile(sf2), sfName) == 0)) {
        r = ST_ProcFromLinkLabel(l);
        // Leaves this map's scan only. The walk goes on, so a match in a later map replaces this
        // one.
        break;
      }
    }
    return false;
  });
  return r;
}

STProc* ST_ProcAtAdrFromEmptyProc(STSymTab* symTab, const STContext* context, STProc* proc) {
  if (proc == nullptr) return nullptr;
  // Only a procedure without a line, with a valid begin equal to its end, is looked up again; any
  // other is returned unchanged. The new lookup can give NULL.
  if (proc->iLine != -1 || gadr_is_invalid(&proc->begin) || gadr_compare(&proc->begin, &proc->end) != 0)
    return proc;
  return ST_ProcFromAdr(symTab, context, &proc->begin);
}

// Each range includes its begin and excludes its end: for 0x100 to 0x200, address 0x100 is inside
// and 0x200 is not. Adjacent ranges therefore do not overlap.
int ST_IsAdrInRanges(const GAdr* adr, int n, const STAdrSpan* ranges) {
  if (adr == nullptr || ranges == nullptr) return 0;
  for (int i = 0; i < n; ++i)
    if (gadr_compare(&ranges[i].begin, adr) <= 0 && gadr_compare(adr, &ranges[i].end) < 0) return 1;
  return 0;
}

// ---------------------------------------------------------------------------
// Link label of a symbol, and the label an update label replaces

STLinkLabel* ST_LinkLabelFromSym(STSym* sym) {
  // Goes from cheap to costly: link name, mangled name, static index, then a scan of all labels.
  // Names may be shared, so a name match has to be confirmed by position or address before it is
  // accepted.
  if (sym == nullptr || sym->dbg == nullptr) return nullptr;
  STDbg* dbg = sym->dbg;
  STDnm* dnm = dbg->dnm;
  if (dnm == nullptr) return nullptr;
  const int32_t iDbg = dbg->iDlo;
  const int32_t iSym = STDbg_ISymFromSym(dbg, sym);
  if (iSym < 0) return nullptr;
  const GAdr adr = ST_SymValueAdr(sym);
  // For these two kinds a label from another object is accepted as well, provided that its address
  // equals the symbol's.
  const bool global = sym->st == ST_ST_EXTERN || sym->st == ST_ST_STATIC_FIELD;
  // The exact test: the label refers to this debug object and this symbol index.
  auto same = [&](const STLinkLabel* l) { return l->iDbg == iDbg && l->iSym == iSym; };

  // The symbol's names, from its own debug object's strings.
  const char* link = STDbg_StringFromIss(dbg, uint64_t(sym->linkName));
  if (link != nullptr && *link != 0) {
    // A label that fails the check is dropped, and the search goes on with the mangled name.
    STLinkLabel* l = STDnm_LinkLabelFromLinkName(dnm, link);
    if (l != nullptr && (same(l) || (global && gadr_equal(&l->address, &adr)))) return l;
  }
  const char* mangled = STDbg_StringFromIss(dbg, uint64_t(sym->mangledName));
  int pos = -1;
  STLinkLabel* l2 = nullptr;
  if (sym->st == ST_ST_PROCEDURE_BEGIN || sym->st == ST_ST_PROCEDURE_DECLARATION) {
    // A procedure that was optimized away is looked for among the undefined labels.
    const int kind = sym->sc == ST_SC_OPTIMIZED_AWAY ? ST_LLC_UNDEFINED : ST_LLC_PROCEDURE;
    l2 = STDnm_LinkLabelFromMangledNameEx(dnm, mangled, 0, kind, &pos);
    if (l2 == nullptr && sym->st == ST_ST_PROCEDURE_DECLARATION)
      l2 = STDnm_LinkLabelFromUseName(dnm, STDbg_StringFromIss(dbg, uint64_t(sym->useName)), 0,
                                      ST_LLC_UNDEFINED);
  } else {
    l2 = STDnm_LinkLabelFromMangledNameEx(dnm, mangled, 0, ST_LLC_DATA, &pos);
  }
  // A valid position means that several labels may share the name, so the one for this object and
  // symbol is picked there. This replaces the earlier match even when it yields nothing.
  if (pos != -1) l2 = STDnm_LinkLabelFromMangledNamePosAndISym(dnm, pos, iDbg, iSym);
  if (l2 != nullptr) {
    if (same(l2)) return l2;
    if (!global) {
      // Declarations and optimized-away procedures are accepted on the name alone, although the
      // label refers to another symbol.
      if (sym->st == ST_ST_PROCEDURE_DECLARATION ||
          (sym->sc == ST_SC_OPTIMIZED_AWAY && sym->st == ST_ST_PROCEDURE_BEGIN))
        return l2;
    } else if (gadr_equal(&l2->address, &adr)) {
      return l2;
    }
  }
  STLinkLabel* l3 = STDnm_StaticLinkLabelFromIDbgAndISym(dnm, iDbg, iSym);
  if (l3 != nullptr) return l3;
  // The scan below touches every label of the map, so this option lets a caller trade completeness
  // for time.
  if (STConfig_GetOption(STFLAG_NoLinkLabelSequentialScan)) return nullptr;
  Table<STLinkLabel> labels = table<STLinkLabel>(dnm, STDNM_Labels);
  for (int32_t i = 0; i < labels.n; ++i)
    if (same(&labels.at[i])) return &labels.at[i];
  return nullptr;
}

// The label may come from an object or not. Without an object the mangled name and kind are looked
// up in all maps; otherwise the chain of replaced dlo files is followed back to an object with a
// matching label.
STLinkLabel* ST_OldLinkLabelFromUpdateLinkLabel(STSymTab* symTab, STLinkLabel* label) {
  if (label == nullptr) return nullptr;
  const char* mangled = ST_MangledNameFromLinkLabel(label);
  const bool ofDbg = label_flag(label, kLabelOfDbg);
  if (ofDbg && label_flag(label, kLabelProcStatic)) {
    ST_UnimplementedMessage("[ST_OldLinkLabelFromUpdateLinkLabel]: for procedural static");
    return nullptr;
  }
  if (!ofDbg) return ST_LinkLabelFromMangledName(symTab, nullptr, mangled, label->llc);
  STDloFile* d = ST_DloFileFromLinkLabel(label);
  if (d == nullptr) return nullptr;
  // A damaged or cyclic chain must not hold the walk: no chain is longer
  // than the dlo files of every name map of the symtab.
  int64_t budget = 1;
  if (symTab != nullptr && symTab->dnms != nullptr)
    for (int32_t i = 0; i < symTab->numDnms; ++i)
      if (symTab->dnms[i] != nullptr) budget += table<STDloFile>(symTab->dnms[i], STDNM_DloFiles).n;
  // The label's own map may be counted twice, which only loosens the limit. Maps with 3 and 5 dlo
  // files, the label being in the second, allow 1 + 3 + 5 + 5 = 14 steps.
  if (d->dnm != nullptr) budget += table<STDloFile>(d->dnm, STDNM_DloFiles).n;
  // Starts at the direct predecessor, so the most recently replaced file with a match wins.
  for (STDloFile* e = d->prevUpdateDloFile; e != nullptr && budget-- > 0; e = e->prevUpdateDloFile) {
    // Labels name their object by its position in the dlo table, so the record has to be turned
    // into an index first. One that lies outside its table is skipped, but still uses up a step.
    const int32_t iE = dlo_position(e);
    if (iE < 0) continue;
    Table<STLinkLabel> labels = table<STLinkLabel>(e->dnm, STDNM_Labels);
    for (int32_t i = 0; i < labels.n; ++i) {
      STLinkLabel* l = &labels.at[i];
      if (!label_flag(l, kLabelOfDbg) || label_flag(l, kLabelProcStatic)) continue;
      // The cheap integer tests for kind and object come before the name is fetched and compared.
      if (l->llc != label->llc || l->iDbg != iE) continue;
      if (std::strcmp(ST_MangledNameFromLinkLabel(l), mangled) == 0) return l;
    }
  }
  return nullptr;
}

// The link label of a procedure, the lines and source text of a file, and
// the runtime-support filter of link-label lists: the parts of the file and
// list operations that ask procedure and record accessors.

#include "gen_mem.h"
#include "dbgobj/st_dbg.h"
#include "base/st_codes.h"
#include "dbgobj/st_dbgsym.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmacc.h"
#include "namemap/st_dnmlookup.h"
#include "namemap/st_dnmrec.h"
#include "lookup/st_fileproc.h"
#include "base/st_list.h"
#include "base/st_message.h"
#include "lookup/st_proc.h"
#include "lookup/st_recacc.h"
#include "lookup/st_recname.h"

namespace {

// Procedure flags read here, by their bit.
constexpr uint32_t kStatic = 1u << 0;
constexpr uint32_t kInline = 1u << 2;
constexpr uint32_t kFlag6 = 1u << 6;
constexpr uint32_t kAddressLess = 1u << 7;

}  // namespace

// A guess by name or static index is made first and then checked against the procedure. The full
// scan of the Labels table is the fallback when there is no guess or the guess is rejected.
STLinkLabel* ST_LinkLabelFromProc(const STProc* proc) {
  if (proc == nullptr || proc->dbg == nullptr || proc->dbg->dnm == nullptr) return nullptr;
  STDbg* dbg = proc->dbg;
  STDnm* dnm = dbg->dnm;
  const uint32_t f = proc->procFlags;
  const int32_t iDbg = dbg->iDlo;
  const int32_t iSym = proc->iSym;
  const char* mangled = ST_MangledNameFromProc(proc);
  STLinkLabel* label = nullptr;
  int pos = -1;
  if (dbg->version >= 7) {
    const bool isStatic = (f & kStatic) != 0;
    // With only the inline bit set, the search goes to Undefined labels; with inline and static
    // both set, it goes to the static index below, unless the procedure is address-less.
    if ((f & kAddressLess) != 0 || ((f & kInline) != 0 && !isStatic)) {
      label = STDnm_LinkLabelFromMangledNameEx(dnm, mangled, 0, ST_LLC_UNDEFINED, &pos);
    } else if (!isStatic) {
      label = STDnm_LinkLabelFromMangledNameEx(dnm, mangled, 0, ST_LLC_PROCEDURE, &pos);
      // A procedure not flagged static may still have its label in the static index, so a miss by
      // name is tried there. A hit is reported but goes on as the guess.
      if (label == nullptr && dnm->version >= 17 && ST_HasProducerPropertyFromDbg(dbg, 4)) {
        label = STDnm_StaticLinkLabelFromIDbgAndISym(dnm, iDbg, iSym);
        if (label != nullptr)
          ST_WarningMessage("[ST_LinkLabelFromProc]: fStatic linkLabel/proc mismatch for \"%s\" in \"%s\"",
                            mangled,
                            ST_NameFromDloFile(STDnm_DloFileFromIDloFile(dnm, label->iDbg)));
      }
    } else if (dnm->version >= 17) {
      label = STDnm_StaticLinkLabelFromIDbgAndISym(dnm, iDbg, iSym);
    }
    // Several labels can share one mangled name. When the name lookup gave a position, it is used
    // to look for the one with this iDbg and iSym; if there is none, the first hit stays.
    if (label != nullptr && pos != -1) {
      if (STLinkLabel* at = STDnm_LinkLabelFromMangledNamePosAndISym(dnm, pos, iDbg, iSym))
        label = at;
    }
  }
  if (label != nullptr) {
    if (ST_IsLinkLabelOfProc(label, proc)) return label;
    // From here on the label is known not to match this procedure. It is accepted only for the
    // non-static cases below; otherwise the warning is given and the scan decides.
    if ((f & kInline) != 0 && (f & kStatic) == 0 &&
        STConfig_GetOption(STFLAG_useOneLinkLabelForInlineProcsWithTheSameName) != 0)
      return label;
    if ((f & kFlag6) != 0 && (f & kStatic) == 0) return label;
    ST_WarningMessage("[ST_LinkLabelFromProc]: misguess for \"%s\"", mangled);
  }
  // With this flag set, a missing or rejected guess ends in NULL without the linear pass over all
  // labels.
  if (STConfig_GetOption(STFLAG_NoLinkLabelSequentialScan) != 0) return nullptr;
  STLinkLabel* labels = static_cast<STLinkLabel*>(*STDnm_TableArrayField(dnm, STDNM_Labels));
  const int32_t n = *STDnm_TableCountField(dnm, STDNM_Labels);
  for (int32_t i = 0; labels != nullptr && i < n; ++i)
    if (ST_IsLinkLabelOfProc(&labels[i], proc)) return &labels[i];
  return nullptr;
}

const char* ST_SourceTextFromFile(const STFile* file) {
  const STSourceFile* sf = ST_SourceFileFromFile(file);
  return sf == nullptr ? "" : ST_FullOrRelNameFromSourceFile(sf);
}

// This is the line of the first candidate in table order, which need not be the smallest line in
// the file.
int ST_FirstLineFromFile(const STFile* file) {
  const STProc* proc = ST_FirstProcFromFile(file);
  return proc == nullptr ? -1 : ST_ILineFromProc(proc);
}

int ST_LastLineFromFile(const STFile* file) {
  const STProc* proc = ST_LastProcFromFile(file);
  return proc == nullptr ? -1 : ST_ILineMaxFromProc(proc);
}

void ST_RemoveRuntimeSupportLinkLabels(STList* list) {
  if (list == nullptr) return;
  if (list->copySize == -1) {
    ST_ErrorMessage("[%s]: attempt to modify a const list", "ST_RemoveRuntimeSupportLinkLabels");
    return;
  }
  int32_t kept = 0;
  for (int32_t i = 0; i < list->count; ++i) {
    STLinkLabel* label = static_cast<STLinkLabel*>(list->items[i]);
    // The decision rests on the name test alone and no marks are used, so this filter can run
    // while labels carry marks.
    if (!ST_IsRuntimeSupportLinkLabel(label, ST_LLC_PROCEDURE)) {
      list->items[kept++] = label;
    } else if (list->copySize > 0) {
      gen_hook_free(label);
    }
  }
  list->count = kept;
  // The closing NULL moves down with the count: five labels of which two are dropped give count 3
  // and NULL in slot 3.
  if (list->items != nullptr) list->items[kept] = nullptr;
}

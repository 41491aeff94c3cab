// Variables from link labels, and folding an expanded typedef back into a
// variable (declared in st_varsym.h).
#include "base/st_codes.h"
#include "var/st_varsym.h"

#include "base/st_client.h"
#include "dbgobj/st_dbgacc.h"
#include "dbgobj/st_dbgsym.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmrec.h"
#include "lookup/st_recdbg.h"
#include "lookup/st_recname.h"
#include "var/st_typequal.h"
#include "var/st_var.h"
#include "var/st_varname.h"
#include "var/st_varprop.h"

namespace {

enum : int { kLabelBitSecondaryUndefined = 15 };

GAdr VarLocation(const STVar* var) { return ST_SymValueAdr(&var->asym); }
void SetVarLocation(STVar* var, const GAdr& a) { ST_SymSetValueAdr(&var->asym, &a); }

// Accepts labels without a debug symbol, with both indexes -1, whose class can stand as a variable
// by itself. An undefined label qualifies only when its flag bit is set.
bool IsLabelVariableLabel(const STLinkLabel* label) {
  if (label->iDbg != -1 || label->iSym != -1) return false;
  switch (label->llc) {
    case ST_LLC_LABEL:
    case ST_LLC_PROCEDURE_END:
    case ST_LLC_SECTION_BEGIN:
    case ST_LLC_SECTION_END:
      return true;
    case ST_LLC_UNDEFINED:
      return ST_FlagBytesTestFileBit(STLinkLabelFlagMap, label->flags,
                                     kLabelBitSecondaryUndefined);
    default:
      return false;
  }
}

}  // namespace

// A label that has a debug symbol goes through ST_VarFromSym; a plain one becomes a variable of
// basic type 1 whose value is its address. A non-null var is initialised even when -1 is returned.
int ST_VarFromLinkLabel(STVar* var, STContext* context, STLinkLabel* label, int fExpandTypedefs,
                        int fResolve) {
  if (var == nullptr) return -1;
  STSymTab* symTab = label != nullptr && label->dnm != nullptr ? label->dnm->symTab : nullptr;
  ST_InitVar(var, symTab);
  if (label == nullptr) return -1;
  if (IsLabelVariableLabel(label)) {
    ST_InitVar(var, symTab);
    ST_SetNamesOfVar(var, ST_UseNameFromLinkLabel(label), ST_MangledNameFromLinkLabel(label),
                     ST_LinkNameFromLinkLabel(label));
    var->asym.st = ST_ST_LABEL;
    var->asym.sc = label->sc;
    SetVarLocation(var, label->address);
    ST_SetVarBt(var, 1);
    ST_SetVarValueKnown(var, 1);
    GAdr location = VarLocation(var);
    int rc = STClient_RunTimeAddressFromAddress(symTab, &location, &location, label->sc, 1);
    // Stored before rc is tested, so on an error var holds whatever address the call left.
    SetVarLocation(var, location);
    if (rc != 0) return rc;
    // The variable is value-known: its value is its own (relocated) address.
    ST_SetAddressValueOfVar(var, 1);
    return STClient_CompleteVarFromLinkLabel(var);
  }
  STSym* sym = ST_SymFromLinkLabel(label);
  if (sym == nullptr) return -1;
  return ST_VarFromSym(var, context, sym, fExpandTypedefs, fResolve);
}

// ---------------------------------------------------------------------------
// Typedef folding

int ST_FoldTypedefIntoVar(STVar* var, STVar* typedefVar) {
  // Undoes a typedef expansion: removes the qualifiers the typedef contributed and sets the type
  // back to 15. Returns 0 when folded or when there is nothing to fold, and 1 on failure.
  if (var == nullptr || typedefVar == nullptr) return 1;
  if (typedefVar->asym.st != ST_ST_TYPEDEF || ST_VarBt(var) == 15) return 0;
  STDbg* dbg = typedefVar->asym.dbg;
  STSym* sym = dbg != nullptr ? STDbg_SymFromISym(dbg, typedefVar->typedefHandle.iSym) : nullptr;
  if (sym == nullptr) return 1;
  STVar expansion;
  if (ST_VarFromSym(&expansion, nullptr, sym, 1, 1) != 0) return 1;
  // The run of qualifiers the expansion added: the expansion's qualifiers
  // (up to its first empty position) found at some start in var.
  int start = -1;
  int length = 0;
  // Tries each start until the whole run matches. If var has array, pointer and the expansion has
  // pointer, start 0 fails and start 1 matches with length 1. An expansion without qualifiers
  // matches at start 0 with length 0.
  for (int s = 0; s < ST_NUM_TQ_POSITIONS && start < 0; ++s) {
    for (int k = 0; k <= ST_NUM_TQ_POSITIONS; ++k) {
      int tq = ST_TypeQualifierFromVar(&expansion, k);
      if (tq == 0) {
        start = s;
        length = k;
        break;
      }
      if (s + k >= ST_NUM_TQ_POSITIONS || ST_TypeQualifierFromVar(var, s + k) != tq) break;
    }
  }
  if (start < 0) return 1;
  if (length > 0) {
    // Closes the gap by moving later qualifiers down by length and filling the end with 0. Going
    // upward, each position is read before it is overwritten.
    for (int p = start; p < ST_NUM_TQ_POSITIONS; ++p) {
      int tq = p + length < ST_NUM_TQ_POSITIONS ? ST_TypeQualifierFromVar(var, p + length) : 0;
      if (ST_SetTypeQualifierOfVar(var, tq, p) != 0) return 1;
    }
  }
  var->typeInfo &= ~uint32_t(ST_TI_BITFIELD);
  ST_SetVarBt(var, 15);
  if (var->asym.dbg == nullptr) var->asym.dbg = dbg;
  // Uses the typedef handle that var kept from its own expansion, not the one in typedefVar.
  var->typeHandle = var->typedefHandle;
  return 0;
}

// Symbols behind variables: the symbols behind symbols and variables,
// external addresses, call results and parameter packs.  Label variables
// and typedef folding, which build variables, are in st_varlabel.cpp.
#include "var/st_varsym.h"

#include "base/st_codes.h"
#include "base/st_client.h"
#include "dbgobj/st_dbg.h"
#include "dbgobj/st_dbgacc.h"
#include "dbgobj/st_dbgsym.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmrec.h"
#include "base/st_message.h"
#include "base/st_model.h"
#include "lookup/st_proc.h"
#include "lookup/st_recname.h"
#include "lookup/st_stlookup.h"
#include "var/st_typequal.h"
#include "var/st_var.h"
#include "var/st_varname.h"
#include "var/st_vararray.h"
#include "dbgobj/st_sympred.h"

namespace {

// The weak file bit of a label's second flag byte.
enum : int { kLabelBitWeak = 9 };

// A NULL dbg or a missing symbol array counts as 0 symbols, so the index checks built on this
// count turn down every index without a NULL test of their own.
int SymCount(const STDbg* dbg) {
  return dbg != nullptr && dbg->tables[STDBG_SYMS].array != nullptr ? dbg->tables[STDBG_SYMS].count
                                                                     : 0;
}

// The symbol at index i of sym's own table, NULL outside it (no message).
STSym* NeighbourSym(const STSym* sym, int64_t i) {
  // The index is 64 bits wide and may be one step past either end. The pack walks below ask for i
  // + 1 without checking and take NULL as the end of the table.
  if (sym == nullptr || i < 0 || i >= SymCount(sym->dbg)) return nullptr;
  return static_cast<STSym*>(sym->dbg->tables[STDBG_SYMS].array) + i;
}

// The symbol's own position in its table, -1 when it has none there.
int64_t OwnIndex(const STSym* sym) {
  // The comparison is unsigned, so an iSym of all ones is larger than any real count and answers
  // -1 instead of passing as a negative index.
  if (sym == nullptr || sym->iSym >= uint32_t(SymCount(sym->dbg))) return -1;
  return int64_t(sym->iSym);
}

GAdr VarLocation(const STVar* var) { return ST_SymValueAdr(&var->asym); }
void SetVarLocation(STVar* var, const GAdr& a) { ST_SymSetValueAdr(&var->asym, &a); }

bool IsNonexistentWeakLabel(const STLinkLabel* label) {
  // All three must hold: object module format 3, an undefined storage class and the weak bit. The
  // label's dnm is tested first because the format is read through it.
  return label != nullptr && label->dnm != nullptr && label->dnm->objectModuleFormat == 3 &&
         label->llc == ST_LLC_UNDEFINED &&
         ST_FlagBytesTestFileBit(STLinkLabelFlagMap, label->flags, kLabelBitWeak);
}

uint32_t AuxBt(uint32_t typeInfoWord) { return (typeInfoWord & ST_TI_BT_MASK) >> ST_TI_BT_SHIFT; }

}  // namespace

// ---------------------------------------------------------------------------
// Symbols behind symbols and variables

STSym* ST_SymFromVar(const STVar* var) {
  if (var == nullptr || var->asym.dbg == nullptr) return nullptr;
  return STDbg_SymFromISym(var->asym.dbg, int(var->asym.iSym));
}

STLinkLabel* ST_LinkLabelFromVar(const STVar* var) {
  STSym* sym = ST_SymFromVar(var);
  return sym != nullptr ? ST_LinkLabelFromSym(sym) : nullptr;
}

const char* ST_TypeUseNameFromVar(const STVar* var) {
  // The answer is an empty string rather than NULL on each failing path, so the result can go
  // straight into a message.
  if (var == nullptr || var->asym.dbg == nullptr) return "";
  STSym* sym = STDbg_SymFromISym(var->asym.dbg, var->typeHandle.iSym);
  return sym != nullptr ? ST_UseNameFromSym(sym) : "";
}

STSym* ST_StructSymFromSym(STSym* sym) {
  if (sym == nullptr || sym->dbg == nullptr) return nullptr;
  // This test has to come before the switch. A block begin is not among the kinds listed there and
  // would fall into the default, which answers NULL.
  if (sym->st == ST_ST_BLOCK_BEGIN && ST_IsClassLikeStm(sym->stm)) return sym;
  switch (sym->st) {
    case ST_ST_EXTERN:
    case ST_ST_STATIC_FIELD:
    case 2:
    case ST_ST_PARAM:
    case 4:
      break;
    case ST_ST_MEMBER:
      // An enumerator with index 0 stops here. Otherwise the 0 would be taken as an auxiliary
      // index, and entry 0 would be read as if it were the enumerator's type.
      if (sym->stm == ST_STM_ENUM_VAL && sym->index == 0) return nullptr;
      break;
    default:
      return nullptr;
  }
  // The auxiliary lookup may find nothing. Its result is passed on unchecked because
  // ST_TagSymFromStructTypeInfo answers NULL for a NULL entry.
  return ST_TagSymFromStructTypeInfo(sym->dbg,
                                     STDbg_AuxFromIAux(sym->dbg, sym->index, ST_AT_TYPE_INFO));
}

STSym* ST_TagSymFromStructTypeInfo(STDbg* dbg, const uint32_t* w) {
  if (dbg == nullptr || w == nullptr) return nullptr;
  // The basic type is taken before w moves, because only the first entry of the run holds it.
  uint32_t bt = AuxBt(*w);
  if (bt != 12 && bt != 13) return nullptr;
  // Each entry's own flag says whether another type entry follows, and the two kinds of entry keep
  // that flag under different masks. The Isym entry therefore lies one, two or three entries after
  // the first. Going on without these steps would read a continuation word as a symbol index.
  if ((*w & ST_AUX_TYPE_INFO_CONTINUED) != 0) {
    w = STDbg_AuxFromNext(dbg, w, ST_AT_MORE_TYPE_INFO);
    if (w == nullptr) return nullptr;
    if ((*w & ST_AUX_MORE_TYPE_INFO_CONTINUED) != 0) {
      w = STDbg_AuxFromNext(dbg, w, ST_AT_MORE_TYPE_INFO2);
      if (w == nullptr) return nullptr;
    }
  }
  w = STDbg_AuxFromNext(dbg, w, ST_AT_ISYM);
  return w != nullptr ? STDbg_SymFromISym(dbg, int32_t(*w)) : nullptr;
}

STSym* ST_SymFromNamespaceUsingIdSym(STSym* sym) {
  if (sym == nullptr || sym->st != ST_ST_NAMESPACE_USING_ID) return nullptr;
  // The symbol's index is followed only when the producer property is present. Without it the
  // index is not used at all, and the caller gets a message and NULL.
  if (!ST_HasProducerPropertyFromSym(sym, 8)) {
    ST_ErrorMessage("[ST_SymFromNamespaceUsingIdSym]: stNamespaceUsingId does not have index set");
    return nullptr;
  }
  return sym->dbg != nullptr ? STDbg_SymFromISym(sym->dbg, sym->index) : nullptr;
}

STSym* ST_NamespaceSymFromSym(STSym* sym) {
  if (sym == nullptr) return nullptr;
  if (sym->st == ST_ST_NAMESPACE_BEGIN) return sym;
  if (sym->st != ST_ST_NAMESPACE_USING || sym->dbg == nullptr) return nullptr;
  STSym* s = STDbg_SymFromISym(sym->dbg, sym->index);
  // An alias chain cannot be longer than the table; a longer one is a cycle
  // of a damaged object.
  for (int steps = SymCount(sym->dbg); s != nullptr && s->st == ST_ST_NAMESPACE_USING_ALIAS;
       --steps) {
    // With a table of 3 symbols, three alias hops are followed and a fourth finds steps at 0 and
    // answers NULL. The next lookup uses the table of s, so its dbg is tested on each hop.
    if (steps <= 0 || s->dbg == nullptr) return nullptr;
    s = STDbg_SymFromISym(s->dbg, s->index);
  }
  return s;
}

STSym* ST_TypeSymFromTypedefSym(STSym* sym) {
  if (sym == nullptr || sym->st != ST_ST_TYPEDEF || sym->dbg == nullptr) return nullptr;
  STDbg* dbg = sym->dbg;
  // The kind of the entry is checked before it is read, so a typedef whose index leads to another
  // kind of entry answers NULL.
  if (STDbg_AuxTypeFromIAux(dbg, sym->index) != ST_AT_TYPE_INFO) return nullptr;
  const uint32_t* w = STDbg_AuxFromIAux(dbg, sym->index, ST_AT_TYPE_INFO);
  if (w == nullptr || !ST_IsUserTypeBt(AuxBt(*w))) return nullptr;
  // The entry after it (a real index) must be an Isym entry.
  int next = STDbg_iAuxFromNext(dbg, w);
  // The kinds table is indexed directly here, so next is checked against both of its ends first.
  // The same real index then goes to STDbg_AuxFromActualIAux, not to STDbg_AuxFromIAux, which
  // takes the index as a symbol stores it.
  const STDbgSlot& kinds = dbg->tables[STDBG_AUXTYPES];
  if (next < 0 || kinds.array == nullptr || next >= kinds.count ||
      static_cast<const uint8_t*>(kinds.array)[next] != ST_AT_ISYM)
    return nullptr;
  const uint32_t* isym = STDbg_AuxFromActualIAux(dbg, next, ST_AT_ISYM);
  return isym != nullptr ? STDbg_SymFromISym(dbg, int32_t(*isym)) : nullptr;
}

// ---------------------------------------------------------------------------
// Addresses of external and static variables

int ST_RelocateExternAdrFromVar(STVar* var, STSym* sym, GAdr* out) {
  if (sym == nullptr || out == nullptr) return 1;
  *out = ST_SymValueAdr(sym);
  // By now out already holds the symbol's own value, so a caller without a variable gets 1
  // together with the unrelocated address.
  if (var == nullptr) return 1;
  // The storage class the relocation is asked with; the variable keeps its
  // own.
  int sc = var->asym.sc;
  STLinkLabel* label = ST_LinkLabelFromSym(sym);
  if (sym->st == ST_ST_EXTERN) {
    if (label == nullptr) return 1;
    // Only an invalid address is replaced. The class passed to the client becomes 2 unless it is
    // 2, 3 or 16 already, and the change stays in the local sc.
    if (IsNonexistentWeakLabel(label) && gadr_is_invalid(out)) {
      gadr_zero(out);
      if (sc != 3 && sc != 2 && sc != 16) sc = 2;
    }
  }
  // This test looks at the variable's own location, not at out. A variable that already has a real
  // location is therefore still relocated, even when its label is weak and undefined.
  if (label != nullptr && ST_IsNonexistentWeakFromVar(var, label, sym)) return 0;
  return STClient_RunTimeAddressFromAddress(var->symTab, out, out, sc, 1);
}

int ST_IsNonexistentWeakFromVar(STVar* var, STLinkLabel* label, STSym* sym) {
  if (var == nullptr) return 0;
  // A label from the caller wins, then the one behind sym, then the one behind the variable. With
  // none of them the answer is 0.
  if (label == nullptr) {
    if (sym != nullptr) label = ST_LinkLabelFromSym(sym);
    if (label == nullptr) label = ST_LinkLabelFromVar(var);
    if (label == nullptr) return 0;
  }
  if (!IsNonexistentWeakLabel(label)) return 0;
  if (sym != nullptr && sym->st != ST_ST_EXTERN) return 0;
  GAdr location = VarLocation(var);
  return gadr_is_invalid(&location) || gadr_is_zero(&location) ? 1 : 0;
}

int ST_ZeroWeakUndefinedAdrOfVar(STVar* var, STLinkLabel* label, STSym* sym) {
  if (label == nullptr || !ST_IsNonexistentWeakFromVar(var, label, sym)) return 1;
  GAdr location = VarLocation(var);
  // The predicate above lets through only invalid or zero locations, so a location that is not
  // invalid is already 0 here and nothing needs to be written.
  if (!gadr_is_invalid(&location)) return 0;
  // Without a symbol from the caller, the variable's own symbol copy is turned into an Extern, so
  // that later tests on asym.st treat it as one.
  if (sym == nullptr) {
    ST_SetVarValueKnown(var, 0);
    var->asym.st = ST_ST_EXTERN;
  }
  gadr_zero(&location);
  SetVarLocation(var, location);
  return 0;
}

int ST_HasValidAdrFromSym(const void* /*ignored*/, const STSym* sym) {
  if (sym == nullptr || sym->st == ST_ST_MEMBER) return 0;
  if (sym->st != ST_ST_EXTERN) return 1;
  GAdr a = ST_SymValueAdr(sym);
  return gadr_is_invalid(&a) ? 0 : 1;
}

// ---------------------------------------------------------------------------
// Types of variables

int ST_SetCallResultTypeOfVar(STVar* var, const STVar* callee) {
  if (var == nullptr || callee == nullptr) return 1;
  STSym* calleeSym = ST_SymFromVar(callee);
  // A callee with a procedure symbol is settled here, whether or not a qualifier is removed. The
  // basic type tests below are for callees without such a symbol.
  if (calleeSym != nullptr && calleeSym->st == ST_ST_PROCEDURE_BEGIN) {
    int tq = ST_TypeQualifierFromVar(var, 0);
    if (tq == ST_TQ_FUNCTION || tq == ST_TQ_PROTOTYPE) ST_RemoveFirstTypeQualifierFromVar(var);
    return 0;
  }
  int bt = ST_VarBt(callee);
  if (bt == ST_BT_MACRO || bt == 54) ST_InitVarFromBt(var, var->symTab, 6, 1);
  return 0;
}

// ---------------------------------------------------------------------------
// Parameter packs

int ST_IsParamFromSym(const STSym* sym) {
  if (sym == nullptr) return 0;
  if (sym->st == ST_ST_PARAM) return 1;
  return sym->st == ST_ST_MEMBER && STConfig_GetOption(STFLAG_HandleParamPackCaptures) != 0 ? 1 : 0;
}

int ST_IsParamPackFromSym(STSym* sym) {
  if (sym == nullptr) return 0;
  // The first parameter of a pack has ordinal 0, just like an ordinary parameter, so it shows only
  // through its neighbour. With ordinals 0, 0, 1 the first symbol is no pack and the second is. A
  // lone parameter with ordinal 0 answers 0.
  bool pack = sym->paramOrdinal >= 1;
  if (!pack) {
    int64_t i = OwnIndex(sym);
    const STSym* next = i >= 0 ? NeighbourSym(sym, i + 1) : nullptr;
    pack = next != nullptr && next->paramOrdinal >= 1;
  }
  if (!pack) return 0;
  if (STConfig_GetOption(STFLAG_HandleParamPackCaptures) != 0 && sym->st == ST_ST_MEMBER &&
      ST_LambdaClassSymFromMemberSym(sym) == nullptr)
    ST_ErrorMessage("non-capture treated as parameter pack");
  return 1;
}

STSym* ST_ParamPackFromSym(STSym* sym, int32_t* count) {
  if (count != nullptr) *count = 0;
  if (sym == nullptr) return nullptr;
  if (!ST_IsParamFromSym(sym)) return sym;
  int64_t i = OwnIndex(sym);
  if (i < 0) {
    // A copy outside its table: it alone is known.
    if (count != nullptr) *count = int32_t(sym->paramOrdinal) + 1;
    return sym;
  }
  // The walk goes back to ordinal 0 and then forward while each ordinal is one more than the last.
  // For ordinals 0, 1, 2, 0 and sym at the 1, first stops at the leading 0, last stops at the 2
  // because 0 is not 3, and the count is 3.
  int64_t first = i;
  while (first > 0 && NeighbourSym(sym, first)->paramOrdinal >= 1) --first;
  int64_t last = i;
  for (;;) {
    const STSym* next = NeighbourSym(sym, last + 1);
    if (next == nullptr || next->paramOrdinal != NeighbourSym(sym, last)->paramOrdinal + 1) break;
    ++last;
  }
  if (count != nullptr) *count = int32_t(NeighbourSym(sym, last)->paramOrdinal) + 1;
  return NeighbourSym(sym, first);
}

STSym* ST_ParamPackFromVar(const STVar* var, int32_t* count) {
  if (count != nullptr) *count = 0;
  if (var == nullptr || !ST_IsParamFromSym(&var->asym) || ST_LanguageFromVar(var) != ST_LANG_CXX)
    return nullptr;
  // The count goes into a local first, so *count stays 0 when the pack turns out to have fewer
  // than 2 parameters.
  int32_t n = 0;
  // The kind was tested on the variable's symbol copy, but the walk needs the symbol in its table,
  // where the neighbours are.
  STSym* first = ST_ParamPackFromSym(ST_SymFromVar(var), &n);
  if (first == nullptr || n < 2) return nullptr;
  if (count != nullptr) *count = n;
  return first;
}

int ST_IsParamPackFromVar(const STVar* var, int mode) {
  if (var == nullptr) return 0;
  bool element = (var->varFlags & ST_VAR_FLAG_PACK_ELEMENT) != 0;
  if (mode == 0 && element) return 0;
  if (mode == 1 && !element) return 0;
  if (!ST_IsParamFromSym(&var->asym) || ST_LanguageFromVar(var) != ST_LANG_CXX) return 0;
  return ST_IsParamPackFromSym(ST_SymFromVar(var));
}

int ST_HasIncompleteTypeDefinitionFromSym(STSym* sym, const char* name, int* incomplete,
                                          int* unknownBound) {
  if (incomplete != nullptr) *incomplete = 0;
  if (unknownBound != nullptr) *unknownBound = 0;
  if (sym == nullptr) return -1;
  auto set_incomplete = [&](const STSym* tag) {
    if (incomplete != nullptr) *incomplete = ST_HasCompleteTypeDefinitionFromSym(tag) ? 0 : 1;
  };
  if (sym->st == 6 || sym->st == 2) return 0;
  if (sym->st == 7 && ST_IsTagStm(sym->stm)) {
    set_incomplete(sym);
    return 0;
  }
  // Kinds not handled so far and not in this list answer 0 with both outputs 0, so they count as
  // decided rather than unreadable.
  if (sym->st != 10 && sym->st != 1 && sym->st != 21) return 0;
  STDbg* dbg = sym->dbg;
  bool parsed = false;
  if (const uint32_t* aux = STDbg_AuxFromIAux(dbg, sym->index, 0); aux != nullptr) {
    parsed = true;
    // The word is taken apart by hand: the basic type is in bits 8 to 14, so 0x0C00 gives 12. Bits
    // 3 to 7 and 16 to 19, read below, hold the language and the first qualifier.
    const uint32_t bt = (*aux >> 8) & 0x7F;
    if (bt == 12 || bt == 13) {
      const STSym* tag = ST_TagSymFromStructTypeInfo(dbg, aux);
      if (tag == nullptr) parsed = false;
      else set_incomplete(tag);
    }
    const uint32_t lc = (*aux >> 3) & 0x1F;
    if (parsed && ((*aux >> 16) & 0xF) == 3 && (lc == 0 || lc == 3) &&
        STConfig_GetOption(STFLAG_noUnkonwnBoundArrayCheck) == 0) {
      // The declaration's own bounds: nothing is taken from a definition.
      STVar var;
      const STDimRecord* d =
          ST_VarFromSym(&var, nullptr, sym, 0, 0) == 0 ? ST_ArrayDimensionFromVar(&var) : nullptr;
      // A variable that can't be built and one without a dimension record both count as
      // unreadable. The bound pair 0 and -1 marks the unknown outer bound.
      if (d == nullptr) parsed = false;
      else if (d->low == 0 && d->high == -1 && unknownBound != nullptr) *unknownBound = 1;
    }
  }
  if (parsed) return 0;
  // A missing type entry, a missing tag and missing array bounds all end in this one message. When
  // the bounds fail for an array of structs, *incomplete may already have been set.
  ST_ErrorMessage("[ST_HasIncompleteTypeDefinitionFromSym]: failed to parse type definition for "
                  "\"%s\" in \"%s\"",
                  name != nullptr ? name : ST_MangledNameFromSym(sym),
                  dbg != nullptr && dbg->fileName != nullptr ? dbg->fileName : "");
  return 1;
}

// ST_VarFromSym: a variable descriptor from a symbol of a loaded debug
// object, with typedef expansion, forward-reference resolution, external
// definitions and unknown outer array bounds.
#include <cmath>
#include <cstring>

#include "base/st_client.h"
#include "lookup/st_context.h"
#include "dbgobj/st_dbgacc.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmacc.h"
#include "namemap/st_dnmlookup.h"
#include "namemap/st_dnmrec.h"
#include "lookup/st_iter.h"
#include "base/st_message.h"
#include "base/st_model.h"
#include "lookup/st_proc.h"
#include "lookup/st_recdbg.h"
#include "lookup/st_stlookup.h"  // ST_LinkLabelFromSym
#include "base/st_string.h"
#include "dbgobj/st_sympred.h"
#include "var/st_typequal.h"
#include "var/st_var.h"
#include "var/st_vararray.h"
#include "var/st_varname.h"
#include "var/st_varprop.h"
#include "var/st_varsym.h"
#include "dbgobj/st_dbg.h"

namespace {

// Typedef chains, namespace-using chains and base typedefs recurse; a
// damaged or self-referencing object would otherwise overflow the stack.
constexpr int kMaxDepth = 64;
int g_depth = 0;

// Counts one nesting level for as long as the guard lives. ok is set before the increment: at
// g_depth 63 the guard is ok and raises the count to 64, and the next guard finds 64 and is not
// ok. A refused guard still increments, because the destructor decrements without looking at ok.
struct DepthGuard {
  bool ok;
  DepthGuard() : ok(g_depth < kMaxDepth) { ++g_depth; }
  ~DepthGuard() { --g_depth; }
};

bool is_enum(int bt) { return ST_IsEnumBt(uint32_t(bt)) != 0; }
// Basic types whose typeHandle has to name a tag symbol. Step 12 of ST_VarFromSym checks that
// handle, and forward references are resolved for these types only.
bool is_tag_bt(int bt) { return bt == 12 || bt == 13 || is_enum(bt); }

// Takes the basic type straight from a raw type-info word, so a type can be examined in the aux
// table without building an STVar for it.
int bt_of_word(uint32_t w) { return int((w & ST_TI_BT_MASK) >> ST_TI_BT_SHIFT); }

// Never returns null: a null object, index 0 and a failed lookup all give "", so callers may test
// for a missing name with *s == '\0'.
const char* str(const STDbg* dbg, int64_t iss) {
  if (dbg == nullptr || iss == 0) return "";
  const char* s = STDbg_StringFromIss(dbg, uint64_t(iss));
  return s != nullptr ? s : "";
}

// The aux entries of a type, read in order.  The first entry that is
// missing (past the table, or no cursor) marks the read as failed; the
// caller then stops with -1.
struct AuxReader {
  STDbg* dbg;
  // The entry read last, not the one to read next. A reader therefore starts on the type-info word
  // itself, and the first next() returns what follows it.
  const uint32_t* at;
  // Sticky: after one failure each later read returns 0 and leaves the cursor alone, so a run of
  // reads needs only one check at its end.
  bool failed = false;

  // A failed read returns 0, which is also a legal entry, so callers have to test failed and not
  // the value.
  uint32_t next(int kind) {
    if (failed || at == nullptr) {
      failed = true;
      return 0;
    }
    const uint32_t* n = STDbg_AuxFromNext(dbg, at, kind);
    if (n == nullptr) {
      failed = true;
      return 0;
    }
    at = n;
    return *n;
  }
  // Reads one number and moves to whatever entry the accessor returns, so the reader need not know
  // how many entries the number takes.
  int64_t dn(int asSigned) {
    if (failed || at == nullptr) {
      failed = true;
      return 0;
    }
    int64_t v = 0;
    const uint32_t* n = STDbg_AuxDnValFromNext(dbg, at, &v, asSigned);
    if (n == nullptr) {
      failed = true;
      return 0;
    }
    at = n;
    return v;
  }
};

void set_handle(STSymHandle* h, STDbg* dbg, int iSym) { ST_SymHandleFromDbgAndISym(h, dbg, iSym); }

// Stores v into the value buffer with width bytes (little-endian host).
void store_value(STVar* var, int64_t v, int width) {
  // Fewer than eight bytes may follow, so the buffer is cleared first to keep old bytes out of the
  // rest. With width 2, the value -1 is stored as FF FF.
  ST_ClearValueBuffer(var->value);
  std::memcpy(var->value, &v, size_t(width));
  ST_SetVarValueKnown(var, 1);
}

// Bytes of an enumerator's value that step 13 stores for a basic type. Types not listed get all
// eight, so their value is not cut.
int enum_width(int bt) {
  switch (bt) {
    case 33:
    case 42:
      return 1;
    case 34:
    case 43:
      return 2;
    case 14:
    case 44:
      return 4;
    default:
      return 8;
  }
}

// Copies of a symbol record compare equal through object and index. Without an object the index
// identifies nothing, so two separate records with a null dbg count as different.
bool same_sym(const STSym* a, const STSym* b) {
  return a == b || (a->dbg == b->dbg && a->iSym == b->iSym && a->dbg != nullptr);
}

// Looks only at positions that the type words present can hold: 0 to 3 with typeInfo alone, up to
// 10 with the first continuation word and up to 18 with the second. Step 8 of ST_VarFromSym uses
// the same limits.
int count_array_qualifiers(const STVar* var) {
  int top = 3;
  if ((var->typeInfo & ST_TI_CONTINUED) != 0) top = (var->moreTypeInfo & ST_MTI_CONTINUED) ? 18 : 10;
  int n = 0;
  for (int p = 0; p <= top; ++p)
    if (ST_IsArrayTq(uint32_t(ST_TypeQualifierFromVar(var, p)))) ++n;
  return n;
}

// Step 7's base resolution of a Set, Subrange or Scaled type.
void resolve_base(STVar* var, STContext* context, STDbg* dbg) {
  // range.base comes in as the aux index of the base type and is replaced by that type's basic
  // type. An early return leaves the index in place.
  STTypeExtraRange& r = var->typeExtra.range;
  const uint32_t* t = STDbg_AuxFromIAux(dbg, int(r.base), 0);
  // A Subrange of a Subrange: follow the chain, never longer than the table.
  const int32_t limit = dbg->tables[STDBG_AUXS].count;
  for (int32_t i = 0; t != nullptr && bt_of_word(*t) == 22; ++i) {
    if (i > limit) return;
    const uint32_t* idx = STDbg_AuxFromNext(dbg, t, 6);
    if (idx == nullptr) return;
    t = STDbg_AuxFromIAux(dbg, int(*idx), 0);
  }
  if (t == nullptr) return;
  const int tb = bt_of_word(*t);
  if (tb == 15) {
    STContext tc;
    // Works on a copy so that clearing fSingleLevel does not reach the caller's context. With the
    // flag set, the build below would stop at a nested typedef and yield 15 instead of the final
    // basic type.
    if (context != nullptr) tc = *context;
    else ST_InitContextFromDbg(&tc, var->symTab, dbg);
    tc.fSingleLevel = 0;
    const uint32_t* isym = STDbg_AuxFromNext(dbg, t, ST_AT_ISYM);
    if (isym == nullptr) {
      ST_ErrorMessage("[ST_VarFromSym]: expect atIsym after btTypedef in auxTable");
      return;
    }
    STVar tmp;
    ST_InitVar(&tmp, var->symTab);
    STSym* s = STDbg_SymFromISym(dbg, int(*isym));
    if (s != nullptr && ST_VarFromSym(&tmp, &tc, s, 1, 1) == 0) {
      // An enum base needs its symbol as well as its basic type, so the type handle is taken over
      // too. The typedef handle below is set whether or not this build succeeded.
      r.base = uint32_t(ST_VarBt(&tmp));
      if (is_enum(ST_VarBt(&tmp))) ST_CopySymHandle(&var->typeHandle, &tmp.typeHandle);
    }
    set_handle(&var->typedefHandle, dbg, int(*isym));
    return;
  }
  r.base = uint32_t(tb);
  if (is_enum(tb)) {
    const uint32_t* isym = STDbg_AuxFromNext(dbg, t, ST_AT_ISYM);
    if (isym != nullptr) set_handle(&var->typeHandle, dbg, int(*isym));
  }
}

// Step 8 for a non-packed dimension stored elsewhere (bounds 1 and 0): the
// More-Range entry and what follows it.
void read_more_range(STVar* var, int n, AuxReader& main, STDbg* dbg) {
  STDimRecord& r = var->dims[n].dim;
  // With producerType 1 the extra entries follow the dimension just read, so the main cursor has
  // to move past them. Otherwise they stand at iAuxIndexType, and a separate reader leaves the
  // main cursor where the next dimension begins.
  const bool inline_entries = dbg->producerType == 1;
  AuxReader side{dbg, nullptr};
  AuxReader& rd = inline_entries ? main : side;
  if (inline_entries) {
    var->dimFlags[n] = rd.next(ST_AT_MORE_RANGE);
  } else {
    const uint32_t* mr = STDbg_AuxFromIAux(dbg, r.iAuxIndexType, ST_AT_MORE_RANGE);
    if (mr == nullptr) return;
    side.at = mr;
    var->dimFlags[n] = *mr;
  }
  const uint32_t f = var->dimFlags[n];
  // Replaces the index type only now, because the old iAuxIndexType was needed above to find these
  // entries.
  r.iAuxIndexType = int32_t(rd.next(6));
  // A flagged bound is either a symbol index or -1 for unknown, not a plain number, so dimFlags
  // must be checked before low or high is used. An unknown bound consumes no entry.
  if (f & ST_DIM_LOW_IS_ISYM) r.low = int64_t(rd.next(ST_AT_ISYM));
  else if (f & ST_DIM_LOW_UNKNOWN) r.low = -1;
  else r.low = rd.dn(1);
  if (f & ST_DIM_HIGH_IS_ISYM) r.high = int64_t(rd.next(ST_AT_ISYM));
  else if (f & ST_DIM_HIGH_UNKNOWN) r.high = -1;
  else r.high = rd.dn(1);
}

int bad_st(int st) {
  ST_ErrorMessage("[ST_VarFromSym]: bad st (%d)", st);
  return -1;
}

}  // namespace

// ---------------------------------------------------------------------------

int ST_IsEnumSignedFromValue(STSym* enumSym) {
  if (enumSym == nullptr) return 0;
  if (enumSym->st != 7 || enumSym->stm != 8 || enumSym->dbg == nullptr) {
    ST_ErrorMessage("[ST_IsEnumSignedFromValue]: bad sym");
    return 0;
  }
  STDbg* dbg = enumSym->dbg;
  const int32_t count = dbg->tables[STDBG_SYMS].count;
  // Walks the symbols after the enum up to the first one with st 8 and stops at the first negative
  // member. Members 0, 5, -1 give 1; members 0, 5 give 0. The 64-bit index keeps iSym + 1 from
  // wrapping.
  for (int64_t i = int64_t(enumSym->iSym) + 1; i < count; ++i) {
    const STSym* s = STDbg_SymFromISym(dbg, int(i));
    if (s == nullptr || s->st == 8) return 0;
    if (s->st == 9 && s->stm == 9 && s->value < 0) return 1;
  }
  return 0;
}

// Fills var with a copy of sym and, when fResolve is set, may swap in the definition of an
// external (st 1 or 21) found in another file. It returns 0 in either case, so a caller learns of
// a swap by comparing var->asym with sym. var is initialised on every path.
int ST_VarFromSym_Prepare(STVar* var, STContext* context, STSym* sym, int fResolve) {
  STDbg* dbg = sym->dbg;
  ST_InitVar(var, dbg != nullptr ? dbg->symTab : nullptr);
  var->asym = *sym;
  if (!fResolve || var->symTab == nullptr || (sym->st != 1 && sym->st != 21)) return 0;
  // Bit 0 of flags[0] decides both sides of the search: a symbol whose file has it clear is kept
  // as it is, and below only files with it clear may supply the definition.
  if (dbg->dloFile != nullptr && (dbg->dloFile->flags[0] & 1) == 0) return 0;
  const char* name = str(dbg, sym->mangledName);
  if (*name == '\0') return 0;
  STDnmSearch it;
  ST_StartDnmSearch(&it, var->symTab, context, 0);
  STSym* def = nullptr;
  for (STDnm* dnm = ST_NextDnmInSearch(&it); dnm != nullptr && def == nullptr;
       dnm = ST_NextDnmInSearch(&it)) {
    STLinkLabel* label = STDnm_LinkLabelFromMangledName(dnm, name, 0, 11);
    if (label == nullptr) continue;
    STDloFile* dlo = STDnm_DloFileFromIDloFile(dnm, label->iDbg);
    if (dlo == nullptr || (dlo->flags[0] & 1) != 0) continue;
    STSym* s = ST_SymFromLinkLabel(label);
    if (s != nullptr && !same_sym(s, sym)) def = s;
  }
  // The loop body leaves only through continue, so the search is closed whether or not a
  // definition was found. A return added inside the loop would skip this call.
  ST_EndDnmSearch(&it);
  if (def != nullptr) {
    // The definition supplies the type and its object, while storage class, value and offset stay
    // those of the symbol asked for, so the location still belongs to that symbol.
    var->asym = *def;
    var->asym.sc = sym->sc;
    var->asym.value = sym->value;
    var->asym.offset = sym->offset;
  }
  return 0;
}

// Picks the aux entry that describes the type, reads type, dimensions and bit field from it in
// order, then expands typedefs, resolves references and sets value and location. Returns -1 for
// bad input or aux data and 1 where the symbol stands for no variable; with a symTab, the last
// result is that of STClient_CompleteVarFromLinkLabel. A non-null var is initialised on every
// return.
int ST_VarFromSym(STVar* var, STContext* context, STSym* sym, int fExpandTypedefs,
                  int fResolve) {
  if (sym == nullptr) {
    ST_ErrorMessage("[ST_VarFromSym]: got NULL sym");
    if (var != nullptr) ST_InitVar(var, nullptr);
    return -1;
  }
  if (var == nullptr) {
    ST_ErrorMessage("[ST_VarFromSym]: got NULL var");
    return -1;
  }
  if (sym->dbg == nullptr) {
    // Memory-resident symbols carry no aux entries to read.
    ST_ErrorMessage("[ST_VarFromSym]: got sym without dbg");
    ST_InitVar(var, nullptr);
    return -1;
  }
  // Has to live until the function returns, since aliases, typedefs and base types all come back
  // here and each level must stay counted while its inner calls run.
  DepthGuard guard;
  if (!guard.ok) {
    // Initialised like on every other road, so that no caller reads what
    // the record held before.
    ST_VarFromSym_Prepare(var, context, sym, 0);
    ST_ErrorMessage("[ST_VarFromSym]: type chain too deep (more than %d levels)", kMaxDepth);
    return -1;
  }
  ST_VarFromSym_Prepare(var, context, sym, fResolve);
  // Taken from var->asym and not from sym: after a swap the aux and symbol indexes belong to the
  // definition's object and mean nothing in the tables of the first one.
  STDbg* dbg = var->asym.dbg;
  STSymTab* const symTab = var->symTab;
  // The symbol meant from here on: the definition when one was found.
  STSym* symbol = sym;
  if (var->asym.dbg != sym->dbg || var->asym.iSym != sym->iSym) {
    STSym* d = STDbg_SymFromISym(dbg, int(var->asym.iSym));
    if (d != nullptr) symbol = d;
  }

  // Step 3.
  if (var->asym.sc == 20 && !ST_IsParamPackFromVar(var, 0))
    var->varFlags |= ST_VAR_FLAG_OPTIMIZED_AWAY;
  else
    var->varFlags = uint16_t(var->varFlags & ~ST_VAR_FLAG_OPTIMIZED_AWAY);

  // Step 4: the symbol-type dispatch.
  const int st = var->asym.st;
  const int stm = var->asym.stm;
  const uint32_t* cursor = nullptr;
  // Set by the cases whose index leads directly to a type-info word, which is fetched once after
  // the switch. Cases that need another route set cursor themselves, and those that leave it null
  // have no type entries to read and skip steps 5 to 10.
  bool typeEntries = false;
  switch (st) {
    case 1: case 2: case 3: case 4: case 15: case 20: case 21: case 22: case 23:
    case 31: case 32: case 34: case 36: case 38: case 39:
      typeEntries = true;
      break;
    case 5:
      ST_SetVarBt(var, 1);
      ST_SetVarValueKnown(var, 1);
      break;
    case 6: {
      // The index leads to a symbol-index entry here, and the type-info word is the one after it.
      const uint32_t* isym = STDbg_AuxFromIAux(dbg, var->asym.index, ST_AT_ISYM);
      cursor = isym != nullptr ? STDbg_AuxFromNext(dbg, isym, ST_AT_TYPE_INFO) : nullptr;
      if (cursor == nullptr) return -1;
      break;
    }
    case 7:
      if (var->asym.sc == 1) {
        ST_SetVarBt(var, 1);
        ST_SetVarValueKnown(var, 1);
      } else if (stm == 6 || stm == 20 || stm == 5 || stm == 7 || stm == 8) {
        if (stm == 7) ST_SetVarBt(var, 13);
        else if (stm == 8) {
          // The tag's value is its size in bytes. With 0 there is no size to choose by, so the
          // object's version decides between 14 and 36. The sign passed here is 0; step 12 works
          // it out from the members when the size is known.
          if (var->asym.value == 0) ST_SetVarBt(var, dbg->version < 34 ? 14 : 36);
          else ST_SetVarBt(var, ST_EnumBtFromSize(var->asym.value, 0));
        } else {
          ST_SetVarBt(var, 12);
        }
        ST_SetVarLc(var, ST_LanguageFromDbg(dbg));
        ST_SetTypeOfVarFromSym(var, symbol);
      }
      break;
    case 9:
      if (stm == 9 && var->asym.index == 0) {
        ST_SetVarValueKnown(var, 1);
        // Tests the upper half of the value as unsigned, so negative values count as wide too.
        // From version 34 on, -1 gives 36 while 5 gives 14.
        const bool wide = dbg->version >= 34 && (uint64_t(var->asym.value) >> 32) != 0;
        ST_SetVarBt(var, wide ? 36 : 14);
        ST_SetTypeOfVarFromSym(var, ST_EnumSymFromEnumValSym(symbol));
      } else {
        typeEntries = true;
      }
      break;
    case 10:
      // Records the typedef itself before its target type is read, so the variable still knows
      // which name it came from. Step 10 replaces this handle when the target is another typedef.
      ST_SetTypedefOfVarFromSym(var, symbol);
      typeEntries = true;
      break;
    case 14:
      set_handle(&var->typeHandle, dbg, int(var->asym.iSym));
      ST_SetVarBt(var, 23);
      break;
    case 24:
      ST_SetVarBt(var, 1);
      ST_ReplaceTopTypeConstructorOfVar(var, ST_TQ_POINTER);
      break;
    case 25:
      ST_SetVarLc(var, stm == 2 ? 3 : 4);
      ST_SetVarBt(var, 55);
      ST_SetTypeOfVarFromSym(var, symbol);
      break;
    case 27:
    case 29: {
      // The index is a symbol index here, not an aux index. The call below rebuilds var from the
      // start one level deeper, so a ring of such symbols ends at the depth limit.
      STSym* target = STDbg_SymFromISym(dbg, var->asym.index);
      if (target == nullptr) return -1;
      return ST_VarFromSym(var, context, target, fExpandTypedefs, fResolve);
    }
    case 28: {
      if (!ST_HasProducerPropertyFromSym(symbol, 8)) {
        ST_ErrorMessage("[ST_VarFromSym]: stNamespaceUsingId does not have index set");
        return 1;
      }
      STSym* target = STDbg_SymFromISym(dbg, var->asym.index);
      if (target == nullptr || target->st == 35) return 1;
      return ST_VarFromSym(var, context, target, fExpandTypedefs, fResolve);
    }
    case 35: {
      STLinkLabel* label = ST_LinkLabelFromSym(symbol);
      if (label != nullptr && label->dnm != nullptr && label->dnm->objectModuleFormat == 3 &&
          label->llc == 11 && (label->flags[1] & 8) != 0) {
        ST_InfoMessage("%s is a nonexistent weak procedure.", str(dbg, var->asym.useName));
        return 1;
      }
      ST_ErrorMessage("[ST_VarFromSym]: stProcDeclaration without linklabel cannot be a var");
      return -1;
    }
    case 37:
      break;
    case 62: {
      // This symbol type is accepted only when it refers to a typedef; every other basic type is
      // rejected as a bad symbol.
      const uint32_t* t = STDbg_AuxFromIAux(dbg, var->asym.index, ST_AT_TYPE_INFO);
      if (t == nullptr || bt_of_word(*t) != 15) return bad_st(st);
      cursor = t;
      break;
    }
    default:
      return bad_st(st);
  }
  if (typeEntries) {
    cursor = STDbg_AuxFromIAux(dbg, var->asym.index, ST_AT_TYPE_INFO);
    if (cursor == nullptr) return -1;
  }

  int nDims = 0;
  int unknownOuter = -1;  // record index of an outer array without bounds
  if (cursor != nullptr) {
    // One reader serves steps 5 to 9. The entries carry no position of their own, so each branch
    // must consume exactly what its type stores; one read too many or too few would shift
    // everything after it.
    AuxReader rd{dbg, cursor};
    // Step 5.
    var->typeInfo = *cursor;
    if (var->typeInfo & ST_TI_CONTINUED) {
      var->moreTypeInfo = rd.next(ST_AT_MORE_TYPE_INFO);
      if (var->moreTypeInfo & ST_MTI_CONTINUED) var->moreTypeInfo2 = rd.next(ST_AT_MORE_TYPE_INFO2);
    }
    if (rd.failed) return -1;
    // Step 6: the Ada Array, Subrange and Access types count as typedefs.
    const int readBt = ST_VarBt(var);
    const bool ada = readBt == 64 || readBt == 65 || readBt == 66;
    const int b = ada ? 15 : readBt;

    // Step 7.
    STTypeExtraRange& range = var->typeExtra.range;
    if (b == 12 || b == 13 || b == 15 || b == 39 || is_enum(b)) {
      uint32_t isym = rd.next(ST_AT_ISYM);
      if (!rd.failed) set_handle(&var->typeHandle, dbg, int(isym));
    }
    if (b == 18) {
      // The element's type word is always present, but only an element of basic type 22 is
      // followed by the index of its base.
      uint32_t elem = rd.next(ST_AT_TYPE_INFO);
      if (!rd.failed && bt_of_word(elem) == 22) range.base = rd.next(6);
    } else if (b == 22 || b == 35) {
      range.base = rd.next(6);
    }
    if (b == 22 || b == 35 || b == 19 || b == 18) {
      range.low = rd.dn(1);
      range.high = rd.dn(1);
    }
    if (b == 35) {
      uint32_t w = rd.next(8);
      std::memcpy(&range.scale, &w, sizeof w);
    }
    if (rd.failed) return -1;
    // Runs after the check above, so a missing entry is not taken for a base index. It finds its
    // entries through range.base and does not move rd.
    if (b == 22 || b == 18 || b == 35) resolve_base(var, context, dbg);
    if (b == 41) {
      uint32_t w1 = rd.next(ST_AT_DN), w2 = rd.next(ST_AT_DN);
      std::memcpy(var->typeExtra.fixed.word1, &w1, 4);
      std::memcpy(var->typeExtra.fixed.word2, &w2, 4);
      // The fourth byte of word1 is a count of binary places: 3 gives a delta of 2 to the power
      // -3, which is 0.125.
      var->typeExtra.fixed.delta = std::ldexp(1.0f, -int(var->typeExtra.fixed.word1[3]));
    }
    if (b == 45) {
      var->typeExtra.vector.first = rd.dn(1);
      var->typeExtra.vector.second = rd.dn(1);
      var->typeExtra.vector.elementBt = uint8_t(rd.next(12) & 0xFFu);
    }
    if (rd.failed) return -1;

    // Step 8: dimension records, innermost first.
    int top = 3;
    if (var->typeInfo & ST_TI_CONTINUED) top = (var->moreTypeInfo & ST_MTI_CONTINUED) ? 18 : 10;
    const int lc = ST_VarLc(var);
    bool overflow = false;
    int n = 0;
    // Position 0 is the outermost qualifier while the entries begin with the innermost array,
    // hence the downward walk. Other qualifiers are skipped without using a record, so n is not
    // tied to p.
    for (int p = top; p >= 0; --p) {
      const int q = ST_TypeQualifierFromVar(var, p);
      if (q != ST_TQ_ARRAY && q != ST_TQ_PACKED_ARRAY) continue;
      STDimRecord& r = var->dims[n].dim;
      r.iAuxIndexType = int32_t(rd.next(6));
      r.low = rd.dn(1);
      r.high = rd.dn(1);
      if (rd.failed) return -1;
      // Bounds 0 and -1 describe -1 - 0 + 1 = 0 elements, the mark of an array declared without a
      // size. Only the outermost qualifier counts, and step 11 looks the bounds up elsewhere.
      if (p == 0 && r.low == 0 && r.high == -1) unknownOuter = n;
      if (q == ST_TQ_ARRAY || lc == 1) {
        if (r.low == 1 && r.high == 0) read_more_range(var, n, rd, dbg);
      } else {
        ++n;
        // When no record is left the layout goes into a dummy, so that its entries are still
        // consumed and the ones behind them are read at the right place.
        STPackedLayout dummy{};
        STPackedLayout& pk = n < ST_MAX_DIM_RECORDS ? var->dims[n].packed : dummy;
        if (b == 39) {
          // For basic type 39 the elements are one bit wide by definition, and no layout entries
          // are read.
          var->bitWidth = 1;
          pk.elementBits = 1;
          pk.strideBits = 1;
          pk.elementsPerWord = 0;
        } else {
          uint64_t bits = uint64_t(rd.dn(0));
          pk.elementBits = bits;
          pk.strideBits = int64_t(bits);
          pk.elementsPerWord = ST_Uint64ToUint8(rd.next(ST_AT_DN));
        }
        pk.packedFlags = uint8_t(pk.packedFlags & ~7u);
        // Record 1 is the layout of the innermost dimension, so its element size becomes the width
        // of the variable.
        if (n == 1) var->bitWidth = ST_Int64ToInt32(int64_t(pk.elementBits));
      }
      if (rd.failed) return -1;
      if (n < 8) {
        ++n;
      } else {
        n = 8;
        overflow = true;
      }
    }
    if (overflow)
      ST_WarningMessage("[ST_VarFromSym]: too many dimensions in array (only %d are supported).",
                        ST_MAX_DIM_RECORDS);
    nDims = n;

    // Step 9: bit fields.
    if (var->typeInfo & ST_TI_BITFIELD) {
      var->bitOffset = int64_t(rd.next(5));
      var->bitWidth = int32_t(rd.next(5));
    }
    // Must come before the test below, so that this case also has its width entry read.
    if (readBt == 39 && var->asym.sc == 11) var->asym.sc = 8;
    if (var->asym.sc == 8 || var->asym.sc == 31) {
      var->bitWidth = int32_t(rd.next(5));
      // For these storage classes the symbol's value is a bit offset. It moves to bitOffset and is
      // then zeroed, so that it is not taken for an address later on.
      var->bitOffset = var->asym.value;
      var->asym.value = 0;
    }
    if (rd.failed) return -1;

    // Step 10: typedef expansion.
    if (b == 15 && (fExpandTypedefs || var->asym.useName == 0)) {
      // The handle is saved even when no expansion follows, so the typedef can still be found. A
      // single-level context stops here with basic type 15, except for the three Ada types, which
      // are expanded regardless.
      ST_CopySymHandle(&var->typedefHandle, &var->typeHandle);
      if (ada || context == nullptr || context->fSingleLevel != 1)
        ST_VarFromSym_ExpandTypedef(var, context, fExpandTypedefs, fResolve, nDims);
    }
  }

  // Step 11.
  if (fResolve) {
    // Comes after typedef expansion, because an incomplete tag may only come to light as the
    // target of a typedef.
    ST_VarFromSym_ResolveForwardRefs(var, context);
    if (unknownOuter >= 0) ST_VarFromSym_ResolveUnknownBound(var, context, symbol);
  }

  // Step 12.
  const int bt = ST_VarBt(var);
  if (is_tag_bt(bt)) {
    // A tag type is useless without its symbol, so the variable falls back to basic type 3 instead
    // of keeping a handle that leads nowhere.
    if (ST_IsInvalidSymHandle(&var->typeHandle)) {
      ST_WarningMessage("[ST_VarFromSym] unset type set to btUChar");
      ST_SetVarBt(var, 3);
    } else if (is_enum(bt)) {
      STSym* ts = ST_TypeSymFromVar(var);
      if (ts != nullptr && ts->value != 0) {
        // Four of the enum types already say that they are signed; for the others the members are
        // searched for a negative value. A tag of size 0 keeps the type it has.
        int sgn = (bt == 42 || bt == 43 || bt == 44 || bt == 67) ? 1 : ST_IsEnumSignedFromValue(ts);
        ST_SetVarBt(var, ST_EnumBtFromSize(ts->value, sgn));
      }
    }
  }

  // Step 13: values.
  if (stm == 9) {
    // Needs the basic type as step 12 left it, since that decides how many bytes are stored.
    store_value(var, var->asym.value, enum_width(ST_VarBt(var)));
  } else if (stm == 16 || st == 31 || st == 36) {
    store_value(var, var->asym.value, 8);
  }

  // Step 14: the location.
  if (symTab != nullptr) {
    const int sc = var->asym.sc;
    GAdr loc = ST_SymValueAdr(&var->asym);
    if (sc == 4 || sc == 19 || sc == 20) {
      // register-like and optimised away: nothing to relocate
    } else if (st == 5 || st == 6) {
      // loc is both input and output, and is written back so that later readers of asym see the
      // run-time address.
      STClient_RunTimeAddressFromAddress(symTab, &loc, &loc, 1, 1);
      ST_SymSetValueAdr(&var->asym, &loc);
    } else if (sc == 5 && (st == 4 || st == 3)) {
      // Stands before the general sc 5 case on purpose: these symbols are not relocated, and the
      // low 32 bits of their address go into the value buffer.
      uint32_t low = loc.low;
      std::memcpy(var->value, &low, sizeof low);
    } else if (sc == 5) {
      STClient_RunTimeAddressFromAddress(symTab, &loc, &loc, 5, 1);
      ST_SymSetValueAdr(&var->asym, &loc);
    } else if (st == 1 || st == 21 || st == 2 || st == 14) {
      // The address is written back only on success; otherwise asym keeps the one it had. symbol
      // is passed rather than sym, so a definition found earlier is the one used.
      if (ST_RelocateExternAdrFromVar(var, symbol, &loc) == 0) ST_SymSetValueAdr(&var->asym, &loc);
    }
    // Has to follow the relocation above, as it works from the address now stored in asym.
    ST_SetAddressValueOfVar(var, 1);
    // Step 15.
    return STClient_CompleteVarFromLinkLabel(var);
  }
  // Without a symTab there is nothing to relocate against, so the address stays as the object
  // gives it.
  return 0;
}

// Builds the typedef's target in a temporary, takes over its type handle and basic type, and
// merges its qualifiers and dimension records into var. nDims is the number of records var already
// uses. Returns 0 when merged, or -1 when the typedef cannot be found, the depth limit is reached
// or the records run out.
int ST_VarFromSym_ExpandTypedef(STVar* var, STContext* context, int fExpand, int fResolve,
                                int nDims) {
  if (var == nullptr || var->asym.dbg == nullptr) return -1;
  const int lc = ST_VarLc(var);
  ST_CopySymHandle(&var->typedefHandle, &var->typeHandle);
  STSym* td = STDbg_SymFromISym(var->asym.dbg, var->typeHandle.iSym);
  if (td == nullptr) return -1;
  // A chain past the depth limit (a typedef of itself, say) is cut before
  // its target is built: the variable keeps naming the typedef.
  if (g_depth >= kMaxDepth) {
    ST_ErrorMessage("[ST_VarFromSym]: type chain too deep (more than %d levels)", kMaxDepth);
    return -1;
  }
  STVar tmp;
  ST_VarFromSym(&tmp, context, td, fExpand, fResolve);
  ST_CopySymHandle(&var->typeHandle, &tmp.typeHandle);
  const int tb = ST_VarBt(&tmp);
  ST_SetVarBt(var, tb);
  // The same basic types for which step 7 fills typeExtra; for others there is nothing to take
  // over.
  if (tb == 19 || tb == 22 || tb == 18 || tb == 35 || tb == 41 || tb == 45)
    var->typeExtra = tmp.typeExtra;

  // The typedef's qualifiers go inside the variable's own, and its records
  // before the variable's (innermost first).  A packed array takes two
  // consecutive records here as everywhere: its dimension, then its layout.
  if (nDims > ST_MAX_DIM_RECORDS) nDims = ST_MAX_DIM_RECORDS;
  int k = 0;  // records taken from the typedef so far
  // With one record V in var and T0, T1 in the typedef, the first array moves V to slot 1 and puts
  // T0 in slot 0; the second moves V to slot 2 and puts T1 in slot 1. The result is T0, T1, V.
  for (int p = 0; p < ST_NUM_TQ_POSITIONS; ++p) {
    const int q = ST_TypeQualifierFromVar(&tmp, p);
    if (q == 0) break;
    ST_AppendTypeQualifierToVar(var, q);
    if (!ST_IsArrayTq(uint32_t(q))) continue;
    const bool packed = q == ST_TQ_PACKED_ARRAY && lc != 1;
    const int take = packed ? 2 : 1;
    if (nDims >= ST_MAX_DIM_RECORDS) {
      ST_ErrorMessage("[ST_VarFromSym]: iDim overflow");
      nDims = ST_MAX_DIM_RECORDS - 1;
    }
    if (k + take > ST_MAX_DIM_RECORDS) {
      ST_WarningMessage("[ST_VarFromSym]: iDimType overflow");
      return -1;
    }
    // Make room: the variable's records from k move up by take slots; those
    // pushed past the last slot are lost.
    for (int i = ST_MAX_DIM_RECORDS - 1; i >= k + take; --i) {
      // Going from the top slot down keeps a record from being overwritten before it has moved,
      // and slots at or above nDims hold nothing worth moving.
      if (i - take < nDims) {
        var->dims[i] = var->dims[i - take];
        var->dimFlags[i] = var->dimFlags[i - take];
      }
    }
    // Slot for slot: after the last qualifier the typedef's records stand
    // in its own order (innermost first) before the variable's own.
    var->dims[k] = tmp.dims[k];
    var->dimFlags[k] = tmp.dimFlags[k];
    if (packed) {
      var->dims[k + 1] = tmp.dims[k + 1];
      if (k + 1 == 1) var->bitWidth = tmp.bitWidth;
    }
    k += take;
    nDims += take;
    if (nDims > ST_MAX_DIM_RECORDS) nDims = ST_MAX_DIM_RECORDS;
  }
  return 0;
}

// Works on a copy unless var and out are the same record. Returns 0 at once when the type is not a
// typedef, and 1 when there is no object to look it up in.
int ST_ResolveTypedefFromVar(const STVar* var, STVar* out, int fSingleLevel) {
  if (var == nullptr || out == nullptr) return -1;
  if (var != out) ST_CopyVarRecord(out, var);
  if (ST_VarBt(out) != 15) return 0;
  if (out->asym.dbg == nullptr) return 1;
  STContext context;
  ST_InitContext(&context, out->symTab);
  // The expansion is called directly, so one level is always undone. With the flag set, the
  // target's own build leaves a further typedef alone: for A naming B naming int, the result is B.
  context.fSingleLevel = uint8_t(fSingleLevel != 0 ? 1 : 0);
  return ST_VarFromSym_ExpandTypedef(out, &context, 1, 1, count_array_qualifiers(out));
}

// Points the type handle at the complete definition when it names an incomplete tag. A named tag
// without a definition keeps its handle and still gives 0; 1 is returned only when an unnamed tag
// has no usable typedef behind it.
int ST_VarFromSym_ResolveForwardRefs(STVar* var, STContext* context) {
  if (var == nullptr) return 0;
  const int lc = ST_VarLc(var);
  if (lc != 0 && lc != 3) return 0;
  int b = ST_VarBt(var);
  // The base is a basic type by now, as resolve_base has replaced the aux index, so a subrange of
  // an enum is handled like the enum.
  if (b == 22) b = int(var->typeExtra.range.base);
  if (!is_tag_bt(b)) return 0;
  STSym* tag = ST_TypeSymFromVar(var);
  if (tag == nullptr) return 0;
  if (tag->st != 7 || !ST_IsTagStm(tag->stm) || tag->dbg == nullptr) {
    ST_WarningMessage("[ST_VarFromSym_ResolveForwardRefs]: bad sym");
    return 0;
  }
  STDbg* dbg = tag->dbg;
  STDnm* dnm = dbg->dnm;

  if (ST_HasCompleteTypeDefinitionFromSym(tag)) {
    // A complete tag without a name borrows one: if the symbol right after its block is a typedef
    // of this very tag, the variable remembers that typedef.
    if (ST_LanguageFromSym(tag) == 0 && *str(dbg, tag->useName) == '\0') {
      STSym* after = STDbg_SymSkipFromSym(dbg, tag);
      if (after != nullptr && after->st == 10) {
        STSym* target = ST_TypeSymFromTypedefSym(after);
        if (target != nullptr && same_sym(target, tag))
          set_handle(&var->typedefHandle, dbg, int(after->iSym));
      }
    }
    return 0;
  }

  const char* name = str(dbg, tag->mangledName);
  if (*name != '\0') {
    const int ignoreCase = context != nullptr && context->fIgnoreCase ? 1 : 0;
    // The complete definition a type record names, NULL when it names none.
    auto complete = [](STUserType* t) -> STSym* {
      STSym* s = t != nullptr ? ST_SymFromType(t) : nullptr;
      return s != nullptr && ST_HasCompleteTypeDefinitionFromSym(s) ? s : nullptr;
    };
    // The tag's own name map first, then every name map of its symtab.
    STSym* def = dnm != nullptr ? complete(STDnm_TypeFromMangledName(dnm, name, ignoreCase, tag->stm)) : nullptr;
    STSymTab* symTab = dnm != nullptr ? dnm->symTab : dbg->symTab;
    if (def == nullptr && symTab != nullptr)
      def = complete(ST_TypeFromMangledName(symTab, context, name, tag->stm));
    if (def != nullptr) ST_SetTypeOfVarFromSym(var, def);
    return 0;
  }

  // An unnamed incomplete tag: a typedef just past its empty scope may name
  // the complete type.
  STSym* td = STDbg_SymFromISym(dbg, int(tag->iSym) + 2);
  if (td == nullptr || td->st != 10) return 1;
  const uint32_t* ti = STDbg_AuxFromIAux(dbg, td->index, ST_AT_TYPE_INFO);
  if (ti == nullptr || !is_tag_bt(bt_of_word(*ti))) return 1;
  AuxReader rd{dbg, ti};
  // Continuation words stand between the type word and the symbol index, so they have to be read
  // to get past them.
  if (*ti & ST_TI_CONTINUED) {
    uint32_t more = rd.next(ST_AT_MORE_TYPE_INFO);
    if (more & ST_MTI_CONTINUED) rd.next(ST_AT_MORE_TYPE_INFO2);
  }
  uint32_t isym = rd.next(ST_AT_ISYM);
  if (rd.failed) return 1;
  set_handle(&var->typeHandle, dbg, int(isym));
  return 0;
}

// Copies the outer bounds from the definition that the symbol's link label leads to. Returns 0
// when they were copied or nothing needed doing, and 1 when no usable definition was found.
int ST_VarFromSym_ResolveUnknownBound(STVar* var, STContext* context, STSym* sym) {
  if (var == nullptr || sym == nullptr) return 0;
  const int lc = ST_VarLc(var);
  if (lc != 0 && lc != 3) return 0;
  if (!ST_IsArrayFromVar(var)) return 0;
  if (var->asym.st != 1 && var->asym.st != 21) return 0;
  ST_InitDebugFlags();
  if (st_debug_flags[STFLAG_noUnkonwnBoundArrayCheck] != 0) return 0;
  STDimRecord* d = ST_ArrayDimensionFromVar(var);
  if (d == nullptr) return 1;
  if (d->low != 0 || d->high != -1) return 0;
  STLinkLabel* label = ST_LinkLabelFromSym(sym);
  if (label == nullptr) return 1;
  if ((label->flags[1] & 1) != 0) return 0;
  STSym* def = ST_SymFromLinkLabel(label);
  if (def == nullptr) return 1;
  if (same_sym(def, sym)) return 0;
  STVar tmp;
  // Built without resolving, so this build cannot start another bound search in turn. If the
  // definition has bounds 0 and 9, the unsized array becomes one of ten elements.
  if (ST_VarFromSym(&tmp, context, def, 0, 0) != 0) return 1;
  STDimRecord* e = ST_ArrayDimensionFromVar(&tmp);
  if (e == nullptr) return 1;
  d->low = e->low;
  d->high = e->high;
  return 0;
}

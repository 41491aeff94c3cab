// Member search: member walks, variant selection and the plain walks over
// a class's parent classes and static fields.

#include "scope/st_member.h"

#include <cstring>

#include "gen_mem.h"
#include "base/st_codes.h"
#include "base/st_client.h"
#include "base/st_cppname.h"
#include "scope/st_cppsym.h"
#include "namemap/st_dnmlookup.h"
#include "lookup/st_fileproc.h"
#include "base/st_message.h"
#include "lookup/st_proc.h"
#include "lookup/st_recdbg.h"
#include "base/st_strutil.h"
#include "dbgobj/st_sympred.h"
#include "scope/st_symwalk.h"
#include "var/st_var.h"
#include "var/st_varname.h"
#include "var/st_varvalue.h"
#include "lookup/st_recname.h"
#include "dbgobj/st_dbgacc.h"

using namespace stwalk;

namespace {

// In this state current and root are NULL, so a walk called on the cursor returns NULL at once.
// Everything not set here starts at zero, nested and the tag state included.
void reset_cursor(STStructSearch* c) {
  *c = STStructSearch{};
  c->staticFields = 1;
  c->allVariants = 1;
  c->nestedSecond = 1;
}

// Clearing current is what marks a walk as finished: later calls return NULL until a new start.
// root, end and the options stay as they were.
bool over(STStructSearch* c) {
  c->current = nullptr;
  return false;
}

// Reads the tag member's value within the cursor's variable through the
// client: true with *value when all three steps succeed.
bool read_tag_value(STStructSearch* c, STSym* tag, int64_t* value) {
  // A cursor started from a symbol has no variable to read from. The caller then treats the tag as
  // undeterminable.
  if (c->variable == nullptr) return false;
  STVar member;
  ST_InitVar(&member, c->variable->symTab);
  // Each step works on what the one before it put into member, so the first failure stops the
  // chain. The strings of member are released on both outcomes.
  const bool ok = STClient_MemberVarFromVar(&member, c->variable, tag) == 0 &&
                  STClient_ValueFromVar(&member) == 0 &&
                  ST_Int64ValueFromVar(value, &member) == 0;
  ST_FreeVarMacroStrings(&member);
  return ok;
}

bool names_equal(const char* a, const char* b, bool ignoreCase) {
  return (ignoreCase ? ST_StrCaseCmp(a, b) : std::strcmp(a, b)) == 0;
}

bool has_prefix(const char* s, const char* prefix, bool ignoreCase) {
  const size_t n = std::strlen(prefix);
  // This test keeps the loop inside s. An empty prefix passes it and matches any string.
  if (std::strlen(s) < n) return false;
  for (size_t i = 0; i < n; ++i) {
    unsigned char a = static_cast<unsigned char>(s[i]), b = static_cast<unsigned char>(prefix[i]);
    if (ignoreCase) {
      if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a - 'A' + 'a');
      if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b - 'A' + 'a');
    }
    if (a != b) return false;
  }
  return true;
}

// At the selector of an alternative (low to high): with all variants, or
// when the tag value lies in the range, cur goes to the alternative's first
// member (1); 0 when the tag selects another alternative; -1 (the walk is
// over) when the tag value is not known.
int select_alternative(STStructSearch* c, STSym*& cur, int64_t low, int64_t high,
                       bool allVariants) {
  if (!allVariants) {
    // The tag must have been passed and read before its alternatives are reached. ST_NextMemberSym
    // does that when it arrives at the Variant-Tag, before this function sees a selector.
    if (c->tagState != 1) {
      ST_WarningMessage("[ST_NextMemberSym]: Did not get tag variant!");
      return -1;
    }
    // Both bounds belong to the range: with 3 to 5, tag value 5 enters the alternative and 6 does
    // not.
    if (c->tagValue < low || c->tagValue > high) return 0;
  }
  // This can leave cur NULL when no Variant-Begin follows the selectors. The answer is still 1, so
  // ST_NextMemberSym tests cur again after advance.
  cur = ST_FirstMemberOfNextVBlockSym(c, cur);
  return 1;
}

// Moves cur to the place the walk goes on from; false when the walk is over.
bool advance(STStructSearch* c, STSym*& cur, bool nested, bool allVariants, bool cpp, bool ada) {
  // Each pass judges the record cur stands on, which at first is the root or the member returned
  // last. A continue means that the new place must be judged here too; a return of true hands it
  // to ST_NextMemberSym, which decides whether it is a member to return.
  for (;;) {
    if (cur == nullptr || cur >= c->end) return false;
    // The root is entered, while other scopes are mostly stepped over. This must come before the
    // Variant-Begin cases below, or a walk rooted at an alternative could skip its own contents.
    if (cur == c->root && (cur->st == ST_ST_BLOCK_BEGIN || cur->st == ST_ST_VARIANT_BEGIN ||
                           cur->st == ST_ST_COMMON_BEGIN)) {
      cur = next(cur);
      return true;
    }
    // With nested set, the begin and end of an inner enum are passed one record at a time, so its
    // enumerators turn up as members. The test has to precede the switch, where a Block-End
    // finishes the walk.
    if (cur->sc == ST_SC_INFO && cur->stm == ST_STM_ENUM && nested &&
        (cur->st == ST_ST_BLOCK_BEGIN || cur->st == ST_ST_BLOCK_END)) {
      cur = next(cur);
      return true;
    }
    switch (cur->st) {
      case ST_ST_BLOCK_END:
        return false;
      case ST_ST_VARIANT_NUMBER: {
        // A single number is a range with equal bounds. For an alternative with selectors 2 and 5
        // and tag value 5, the 2 gives 0 and the loop moves on to the 5, which enters the
        // alternative.
        const int r = select_alternative(c, cur, cur->value, cur->value, allVariants);
        if (r != 0) return r > 0;
        cur = next(cur);
        continue;
      }
      case ST_ST_VARIANT_RANGE: {
        // A range takes two records: this one holds the low bound and the Variant-Number behind it
        // the high bound. On a miss both are passed together, since the high bound alone would be
        // taken for a selector of its own.
        STSym* number = next(cur);
        if (number == nullptr || number->st != ST_ST_VARIANT_NUMBER) {
          ST_WarningMessage("[ST_NextMemberSym]: stVRange not followed by stVNumber");
          return false;
        }
        const int r = select_alternative(c, cur, cur->value, number->value, allVariants);
        if (r != 0) return r > 0;
        cur = next(number);
        continue;
      }
      default:
        break;
    }
    // In C++ an alternative is entered at its Variant-Begin, as no number or range record leads
    // into it here.
    if (cpp && allVariants && cur->st == ST_ST_VARIANT_BEGIN) {
      cur = next(cur);
      return true;
    }
    if (cpp && allVariants && cur->st == ST_ST_VARIANT_END) {
      // Block-End records directly behind a closed alternative are passed here, because the switch
      // above would end the walk on them. The walk can so go on behind the definition that holds
      // the alternatives.
      cur = next(cur);
      while (cur != nullptr && cur < c->end && cur->st == ST_ST_BLOCK_END) cur = next(cur);
      return true;
    }
    if (cpp && cur->st == ST_ST_VARIANT_TAG) {
      STSym* v = ST_VariantSymFromVMemberSym(cur, c->tagValue, allVariants);
      // An alternative that lies before the tag or beyond the end is not followed, since the walk
      // moves forward through the table. The tag is then passed like a plain member.
      if (v == nullptr || v <= cur || v >= c->end) {
        cur = after_scope(cur);
        return true;
      }
      if (!allVariants) {
        // The walk stops at the end of the selected alternative; it never
        // grows past the end it had.
        STSym* altEnd = at(v->dbg, v->index);
        if (altEnd != nullptr && altEnd > v && altEnd < c->end) c->end = altEnd;
      }
      cur = next(v);
      return true;
    }
    // No selector led into this alternative, so it is skipped as a whole and the record behind it
    // is judged next.
    if (cur->st == ST_ST_VARIANT_BEGIN) {
      cur = after_scope(cur);
      continue;
    }
    if (cur->st == ST_ST_VARIANT_END) {
      // With all variants the walk simply goes on to whatever follows, such as the selectors of
      // the next alternative.
      if (allVariants) {
        cur = next(cur);
        return true;
      }
      // Outside Ada the end of the selected alternative is also the end of the walk. In Ada,
      // members may follow the variant part, so the remaining alternatives are skipped first.
      if (!ada) return false;
      cur = after_scope(cur);
      // Each round passes the selectors of one unselected alternative up to its Variant-Begin, and
      // then the alternative itself. The loop stops at the first record that is not a selector.
      while (cur != nullptr && cur < c->end &&
             (cur->st == ST_ST_VARIANT_NUMBER || cur->st == ST_ST_VARIANT_RANGE)) {
        while (cur != nullptr && cur < c->end && cur->st != ST_ST_VARIANT_BEGIN) cur = next(cur);
        if (cur != nullptr && cur < c->end) cur = after_scope(cur);
      }
      return true;
    }
    // A plain member is passed, and a nested scope is passed together with its contents, so inner
    // members do not mix with those of the root.
    cur = after_scope(cur);
    return true;
  }
}

bool is_tag_block(const STSym* s) { return s->st == ST_ST_BLOCK_BEGIN && is_tag_kind(s->stm); }

}  // namespace

// ---------------------------------------------------------------------------
// Starting a walk

int ST_StartStructSearchFromSym_Doit(STStructSearch* cursor, STSym* sym, int allowEnum,
                                     int allowVariant) {
  if (cursor == nullptr) return -1;
  // The reset comes before the tests of sym, so a failed start leaves a cursor that returns
  // nothing and not one still in an earlier walk.
  reset_cursor(cursor);
  if (sym == nullptr) return 1;
  STSym* s = in_table(sym);
  bool accepted = false;
  if (s != nullptr) {
    switch (s->st) {
      case ST_ST_BLOCK_BEGIN:
        if (s->stm == ST_STM_ENUM) {
          if (!allowEnum) return 1;
          accepted = true;
        } else {
          accepted = s->stm == ST_STM_STRUCT || s->stm == ST_STM_CLASS || s->stm == ST_STM_UNION ||
                     s->stm == ST_STM_LAMBDA_CLASS;
        }
        break;
      case ST_ST_COMMON_BEGIN:
        accepted = true;
        break;
      case ST_ST_VARIANT_BEGIN:
        if (!allowVariant) return 1;
        accepted = true;
        break;
      case ST_ST_TYPEDEF:
        accepted = s->stm == ST_STM_TYPEDEF;
        break;
      case ST_ST_NAMESPACE_BEGIN:
        accepted = s->stm == ST_STM_NAMESPACE;
        break;
      default:
        break;
    }
  }
  if (!accepted) {
    ST_ErrorMessage("[ST_StartStructSearchFromSym_Doit]: bad sym");
    return -1;
  }
  STSym* end = last_of(s);
  if (end == nullptr) return -1;
  // The walks stop when they reach end, so this last record is a limit and is not returned itself.
  cursor->end = end;
  // current equal to root means that nothing has been returned yet; the first step uses this to
  // enter the root.
  cursor->root = cursor->current = s;
  cursor->ignoreCase = ST_IsCaseSensitiveFromLanguage(ST_LanguageFromSym(s)) ? 0 : 1;
  return 0;
}

namespace {
// Every failed step falls back to the symbol given, so the result is NULL only for a NULL
// argument. A walk over a type whose definition cannot be found therefore still starts on the
// incomplete symbol.
STSym* complete_definition(STSym* sym) {
  if (sym == nullptr || ST_HasCompleteTypeDefinitionFromSym(sym)) return sym;
  STUserType* type = ST_TypeRecordFromSym(sym);
  if (type == nullptr) return sym;
  STSym* def = ST_SymFromType(type);
  return def != nullptr ? def : sym;
}

int start_from_var(STStructSearch* cursor, STVar* var, bool structForm) {
  if (cursor == nullptr) return -1;
  STSym* sym = ST_TypeSymFromVar(var);
  // The typedefs are expanded into a local copy, and the cursor later keeps var itself. When the
  // expansion fails, the type symbol taken above remains in use.
  if (structForm && var != nullptr && STConfig_GetOption(STFLAG_FixKeepTypedef) != 0) {
    STVar copy;
    ST_InitVar(&copy, var->symTab);
    if (ST_ResolveTypedefFromVar(var, &copy, 0) == 0) sym = ST_TypeSymFromVar(&copy);
    ST_FreeVarMacroStrings(&copy);
  }
  const int r = structForm ? ST_StartStructSearchFromSym(cursor, sym)
                           : ST_StartStructOrEnumSearchFromSym(cursor, sym);
  // current is set only by a successful start, so a failed one does not get a variable. The cursor
  // stores the pointer, so var must stay alive as long as variant tags may be read through it.
  if (cursor->current != nullptr) {
    cursor->variable = var;
    cursor->allVariants = 1;
  }
  return r;
}
}  // namespace

int ST_StartStructSearchFromSym(STStructSearch* cursor, STSym* sym) {
  return ST_StartStructSearchFromSym_Doit(cursor, complete_definition(sym), 0, 1);
}

int ST_StartStructOrEnumSearchFromSym(STStructSearch* cursor, STSym* sym) {
  return ST_StartStructSearchFromSym_Doit(cursor, complete_definition(sym), 1, 0);
}

int ST_StartStructSearchFromVar(STStructSearch* cursor, STVar* var) {
  return start_from_var(cursor, var, true);
}

int ST_StartStructOrEnumSearchFromVar(STStructSearch* cursor, STVar* var) {
  return start_from_var(cursor, var, false);
}

int ST_SetStructSearchAllVariants(STStructSearch* cursor, int flag) {
  // This has to follow the start of a walk, because starting resets the cursor and turns all
  // variants on again. Passing 0 makes the walk read the tag and follow the alternative it
  // selects.
  if (cursor != nullptr) cursor->allVariants = flag != 0;
  return 0;
}

int ST_SetStructSearchNested(STStructSearch* cursor, int nested, int second) {
  if (cursor != nullptr) {
    cursor->nested = nested != 0;
    cursor->nestedSecond = second != 0;
  }
  return 0;
}

int ST_SetStructSearchStaticFields(STStructSearch* cursor, int flag) {
  if (cursor != nullptr) cursor->staticFields = flag != 0;
  return 0;
}

// ---------------------------------------------------------------------------
// The member walk

STSym* ST_NextMemberSym(STStructSearch* cursor) {
  if (cursor == nullptr || cursor->current == nullptr || cursor->root == nullptr) return nullptr;
  const bool nested = cursor->nested != 0;
  const bool staticFields = cursor->staticFields != 0;
  // Unlike the other options this local can change during the call: a tag that cannot be read
  // switches it on.
  bool allVariants = cursor->allVariants != 0;
  STDbg* dbg = cursor->root->dbg;
  const bool memberFunctionsListed = ST_HasProducerPropertyFromDbg(dbg, 4) != 0;
  const int lc = ST_LanguageFromDbg(dbg);
  const bool ada = lc == ST_LANG_ADA, cpp = lc == ST_LANG_CXX;
  STSym* cur = cursor->current;
  for (;;) {
    // advance can answer true with cur NULL or already at the end, so both are tested again before
    // cur is used.
    if (!advance(cursor, cur, nested, allVariants, cpp, ada) || cur == nullptr ||
        cur >= cursor->end) {
      over(cursor);
      return nullptr;
    }
    if (cur->st == ST_ST_VARIANT_TAG) {
      // ST_NextVariantRange refuses to work until this is set.
      cursor->tagSeen = 1;
      if (!allVariants) {
        // The state of an earlier tag is dropped before the read, so its value cannot select an
        // alternative of this one.
        cursor->tagState = 0;
        int64_t value = 0;
        if (read_tag_value(cursor, cur, &value)) {
          cursor->tagState = 1;
          cursor->tagValue = value;
        } else {
          cursor->tagState = 2;
        }
        if (cursor->tagState == 2) {
          if (STConfig_GetOption(STFLAG_noCouldNotDetermineTagVariantWarning) == 0)
            ST_WarningMessage("[ST_NextMemberSym]: Could not determine tag variant!");
          // Without a tag value no alternative can be chosen, so the walk shows all of them. The
          // cursor is changed as well as the local, because the alternatives are reached in later
          // calls.
          allVariants = true;
          cursor->allVariants = 1;
        }
      }
    }
    bool keep = false;
    switch (cur->st) {
      case ST_ST_EXTERN:
      case ST_ST_STATIC:
        // Such a symbol is reported but still returned, so the caller sees it.
        ST_WarningMessage("[ST_NextMemberSym]: unexpected global or static sym");
        keep = true;
        break;
      case ST_ST_VARIANT_TAG:
      case ST_ST_MEMBER:
      case ST_ST_VIRTUAL_FUNCTION_TABLE:
      case ST_ST_FIELD_OFFSET:
      case ST_ST_TEMPLATE_TYPE_PARAM:
      case ST_ST_TEMPLATE_VALUE_PARAM:
      case ST_ST_TEMPLATE_TEMPLATE_PARAM:
      case ST_ST_CONSTANT:
      case ST_ST_DOUBLE_CONSTANT:
        keep = true;
        break;
      case ST_ST_STATIC_FIELD:
        keep = staticFields;
        break;
      case ST_ST_PARENT_CLASS:
        break;
      default:
        // Nested declarations need both the cursor's option and the producer property. Enumerators
        // of nested enums do not pass through here: they are Member symbols and are kept by the
        // case above. A mere procedure declaration also needs its debug flag.
        if (nested && memberFunctionsListed)
          keep = cur->st == ST_ST_PROCEDURE_BEGIN || cur->st == ST_ST_TYPEDEF ||
                 is_tag_block(cur) ||
                 (cur->st == ST_ST_PROCEDURE_DECLARATION &&
                  STConfig_GetOption(STFLAG_FixPureAbstractFunc) != 0);
        break;
    }
    if (keep) {
      // Skipped records move only the local cur. The cursor is stored here, on the member
      // returned, and the next call continues from it.
      cursor->current = cur;
      return cur;
    }
  }
}

STSym* ST_NextVariantMemberSym(STStructSearch* cursor) { return ST_NextMemberSym(cursor); }

STSym* ST_NextMemberSymByName(STStructSearch* cursor, const char* name, int allowPrefix) {
  if (cursor == nullptr || cursor->root == nullptr) return nullptr;
  const bool cpp = ST_LanguageFromSym(cursor->root) == ST_LANG_CXX;
  // A name without a qualifier is compared by prefix with the last component of a C++ use name: op
  // fits A::open. A qualified name is compared with the whole use name.
  const bool plain = !(cpp && name != nullptr && ST_LastNamePart(name) != name);
  const bool ignoreCase = cursor->ignoreCase != 0;
  bool prefix = allowPrefix != 0 && STConfig_GetOption(STFLAG_FixClassNameSearch) != 0;
  STSym* candidate = nullptr;
  for (STSym* m = ST_NextMemberSym(cursor); m != nullptr; m = ST_NextMemberSym(cursor)) {
    if (name == nullptr) return m;
    const char* use = ST_UseNameFromSym(m);
    // An exact match wins at once, even when a prefix candidate was found earlier.
    if (names_equal(use, name, ignoreCase)) return m;
    // A procedure that was optimized away can still match exactly but does not count as a prefix
    // candidate.
    if (!prefix || (m->st == ST_ST_PROCEDURE_BEGIN && m->sc == ST_SC_OPTIMIZED_AWAY)) continue;
    const char* compared = cpp && plain ? ST_LastNamePart(use) : use;
    if (compared == nullptr || !has_prefix(compared, name, ignoreCase)) continue;
    if (candidate == nullptr) {
      candidate = m;
    } else {
      // A second prefix match makes the name ambiguous, so the candidate is dropped and prefix
      // matching ends. With ab against abc and abd the answer is NULL, unless a later member is
      // named exactly ab.
      candidate = nullptr;
      prefix = false;
    }
  }
  // The whole walk has been used up to prove the candidate unique. The cursor is therefore
  // finished here, and another call returns NULL without a new start.
  return candidate;
}

STSym* ST_NextUnnamedMemberSym(STStructSearch* cursor) {
  for (STSym* m = ST_NextMemberSym(cursor); m != nullptr; m = ST_NextMemberSym(cursor))
    if (m->useName == 0) return m;
  return nullptr;
}

namespace {
// The plain walk over the root's direct contents: the next symbol that
// wanted accepts.
template <typename Wanted>
STSym* next_direct(STStructSearch* c, Wanted wanted) {
  // These walks share current with ST_NextMemberSym, so a member walk that has run to its end must
  // be started again before this one can find anything.
  if (c == nullptr || c->current == nullptr || c->root == nullptr) return nullptr;
  STSym* cur = c->current;
  for (;;) {
    // Only a Block-Begin root is entered. Any other record is passed with its whole scope, so
    // symbols inside nested types are not offered to wanted.
    cur = cur == c->root && cur->st == ST_ST_BLOCK_BEGIN ? next(cur) : after_scope(cur);
    if (cur == nullptr || cur >= c->end) {
      c->current = nullptr;
      return nullptr;
    }
    if (wanted(cur)) {
      c->current = cur;
      return cur;
    }
  }
}
}  // namespace

STSym* ST_NextParentClassSym(STStructSearch* cursor, int skipIndirect, int includeHidden) {
  return next_direct(cursor, [&](const STSym* s) {
    if (s->st != ST_ST_PARENT_CLASS) return false;
    if (skipIndirect && ST_IsIndirectFromParentFlags(s->accessFlags)) return false;
    return includeHidden || !ST_IsHiddenFromParentFlags(s->accessFlags);
  });
}

STSym* ST_NextStaticFieldSym(STStructSearch* cursor) {
  return next_direct(cursor, [](const STSym* s) { return s->st == ST_ST_STATIC_FIELD; });
}

STSym* ST_NextStaticFieldOrProcSym(STStructSearch* cursor) {
  return next_direct(cursor, [](const STSym* s) {
    return s->st == ST_ST_STATIC_FIELD || s->st == ST_ST_PROCEDURE_BEGIN;
  });
}

// ---------------------------------------------------------------------------
// Classes of parent-class symbols

STSym* ST_ClassSymFromParentSym(STSym* parentSym, int resolve, int loadArg1, int loadArg2) {
  if (parentSym == nullptr) return nullptr;
  const bool ok =
      parentSym->st == ST_ST_PARENT_CLASS ||
      (parentSym->st == ST_ST_FIELD_OFFSET && ST_LanguageFromSym(parentSym) == ST_LANG_ADA);
  if (!ok || parentSym->dbg == nullptr) {
    ST_ErrorMessage("[ST_ClassSymFromParentSym] bad sym");
    return nullptr;
  }
  STDbg* dbg = parentSym->dbg;
  if (parentSym->index < 0) return nullptr;
  // The symbol index of the class is in the aux entry right behind the one at the parent symbol's
  // own index.
  const uint32_t* isym = STDbg_AuxFromIAux(dbg, parentSym->index + 1, ST_AT_ISYM);
  if (isym == nullptr) return nullptr;
  STSym* cls = STDbg_SymFromISym(dbg, int32_t(*isym));
  if (cls == nullptr || !resolve || !ST_IsSubObjectTypeSym(cls) || cls->dbg == nullptr ||
      cls->dbg->dnm == nullptr)
    return cls;
  // The name is a copy owned here and is released right after the lookup. From this point every
  // failure returns the sub-object class, so a class that was found is not lost when its full form
  // is missing.
  char* name = ST_SubObjectTypeNameFromSym(cls);
  if (name == nullptr) return cls;
  const int ignoreCase = ST_IsCaseSensitiveFromLanguage(ST_LanguageFromSym(cls)) ? 0 : 1;
  STUserType* type = STDnm_TypeFromUseNameWithKinds(cls->dbg->dnm, name, ignoreCase, ST_STM_CLASS,
                                                    ST_STM_STRUCT, ST_STM_LAMBDA_CLASS);
  gen_hook_free(name);
  if (type == nullptr) return cls;
  STSym* full = ST_SymFromTypeLoad(type, loadArg1, loadArg2);
  return full != nullptr ? full : cls;
}

STSym* ST_ClassSymFromParentSymDefault(STSym* parentSym, int resolve) {
  return ST_ClassSymFromParentSym(parentSym, resolve, 0, 1);
}

STSym* ST_OnlyBaseClassSymFromClassSym(STSym* classSym) {
  if (classSym == nullptr || classSym->st != ST_ST_BLOCK_BEGIN ||
      !(classSym->stm == ST_STM_STRUCT || classSym->stm == ST_STM_CLASS ||
        classSym->stm == ST_STM_LAMBDA_CLASS))
    return nullptr;
  STStructSearch c;
  // The start is made on classSym itself, so an incomplete class is not exchanged for its
  // definition.
  if (ST_StartStructSearchFromSym_Doit(&c, classSym, 0, 1) != 0) return nullptr;
  // The first pass looks for anything that gives the class contents of its own. Static fields,
  // constants and template parameters do not count.
  for (STSym* m = ST_NextMemberSym(&c); m != nullptr; m = ST_NextMemberSym(&c))
    if (m->st == ST_ST_MEMBER || m->st == ST_ST_VARIANT_TAG ||
        m->st == ST_ST_VIRTUAL_FUNCTION_TABLE || m->st == ST_ST_PROCEDURE_BEGIN)
      return nullptr;
  // The first pass finished the cursor, so the search for base classes needs a fresh start.
  if (ST_StartStructSearchFromSym_Doit(&c, classSym, 0, 1) != 0) return nullptr;
  STSym* first = ST_NextParentClassSym(&c, 0, 1);
  // Indirect and hidden bases are included, so either kind also counts as a second base and gives
  // NULL.
  if (first != nullptr && ST_NextParentClassSym(&c, 0, 1) != nullptr) return nullptr;
  return first;
}

// ---------------------------------------------------------------------------
// Variant parts

int ST_AuxBtFromSym(const STSym* sym) {
  if (sym == nullptr || sym->dbg == nullptr || sym->index < 0) return 0;
  // The kind of the entry is checked before its word is read as type information.
  if (STDbg_AuxTypeFromIAux(sym->dbg, sym->index) != ST_AT_TYPE_INFO) return 0;
  const uint32_t* w = STDbg_AuxFromIAux(sym->dbg, sym->index, ST_AT_TYPE_INFO);
  // The basic type sits in bits 8 to 14: a word of 0x0D00 gives 13.
  return w != nullptr ? int((*w >> 8) & 0x7F) : 0;
}

STSym* ST_TypeDefSymFromSym(const STSym* sym) {
  if (sym == nullptr || sym->index == 0 || sym->index < 0 || sym->dbg == nullptr) return nullptr;
  const uint32_t* isym = STDbg_AuxFromIAux(sym->dbg, sym->index + 1, ST_AT_ISYM);
  return isym != nullptr ? STDbg_SymFromISym(sym->dbg, int32_t(*isym)) : nullptr;
}

namespace {
// The selector enum of a C++ alternative a, when it lies inside it.
STSym* selector_enum(STSym* a) {
  STSym* altEnd = at(a->dbg, a->index);  // the record after the alternative
  // An index that does not point forward cannot bound the alternative, so the search may run to
  // the end of the table.
  if (altEnd == nullptr || altEnd <= a) altEnd = table_end(a->dbg);
  // If the record after the alternative is 40, then 39 closes it and 38 is the last record inside.
  // A selector enum that comes last has its Block-End there, and the index of that record leads
  // back to its begin.
  STSym* beforeLast = at(a->dbg, int64_t(a->index) - 2);
  if (beforeLast != nullptr && beforeLast > a && beforeLast->st == ST_ST_BLOCK_END &&
      beforeLast->sc == ST_SC_INFO && beforeLast->stm == ST_STM_ENUM) {
    STSym* e = at(a->dbg, beforeLast->index);
    // A begin outside the alternative would belong to something else and is not accepted.
    return e != nullptr && e > a && e < beforeLast ? e : nullptr;
  }
  // Otherwise the alternative is searched from its start. Nested scopes are passed whole, so an
  // enum inside a nested type is not taken for the selector.
  for (STSym* s = next(a); s != nullptr && s < altEnd;) {
    if (s->st == ST_ST_BLOCK_BEGIN && s->sc == ST_SC_INFO && s->stm == ST_STM_ENUM) return s;
    if (s->st == ST_ST_VARIANT_TAG) {
      // A nested tagged union: go on after its union's definition.
      STSym* u = next(s);
      STSym* def = u != nullptr ? ST_TypeDefSymFromSym(u) : nullptr;
      // Only a definition behind s is jumped over, so the search keeps moving forward.
      STSym* after = def != nullptr && def > s ? after_scope(def) : nullptr;
      s = after != nullptr ? after : after_scope(s);
      continue;
    }
    s = after_scope(s);
  }
  return nullptr;
}
}  // namespace

STSym* ST_VariantSymFromVMemberSym(STSym* tagSym, int64_t tagValue, int allVariants) {
  STSym* tag = in_table(tagSym);
  if (tag == nullptr) return nullptr;
  // The record behind the tag is the member whose type is the union of alternatives. Another basic
  // type brings the message, but its definition is still followed.
  STSym* u = after_scope(tag);
  if (u == nullptr) return nullptr;
  if (ST_AuxBtFromSym(u) != 13)
    ST_ErrorMessage("[ST_VariantSymFromVMemberSym]: VariantTransition - no union");
  STSym* def = ST_TypeDefSymFromSym(u);
  if (def == nullptr) return nullptr;
  STSym* a = next(def);
  while (a != nullptr && a->st == 0) a = next(a);
  // The first record of the union is returned without reading any selector, so tagValue has no
  // part in this case.
  if (allVariants) return a;
  while (a != nullptr && a->st != ST_ST_BLOCK_END) {
    if (a->st != ST_ST_VARIANT_BEGIN)
      ST_ErrorMessage("[ST_NextMemberSym]: VariantTransition - no vblock");
    if (STSym* e = selector_enum(a)) {
      // The enumerators stand directly behind the enum's begin, and the first record of another
      // kind ends them. With enumerators 1 and 4, tag value 4 selects this alternative.
      for (STSym* v = next(e); v != nullptr && v->st == ST_ST_MEMBER && v->stm == ST_STM_ENUM_VAL;
           v = next(v))
        if (v->value == tagValue) return a;
    }
    a = after_scope(a);
  }
  return nullptr;
}

STSym* ST_FirstMemberOfNextVBlockSym(STStructSearch* cursor, STSym* sym) {
  if (cursor != nullptr) {
    // The search includes sym itself. From selectors 2 and 5 followed by a Variant-Begin it passes
    // both and returns the record behind the Variant-Begin.
    for (STSym* s = sym; s != nullptr && s < cursor->end; s = next(s)) {
      if (s->st == ST_ST_VARIANT_BEGIN) return next(s);
      if (s->st != ST_ST_VARIANT_NUMBER && s->st != ST_ST_VARIANT_RANGE) break;
    }
  }
  ST_ErrorMessage("[ST_FirstMemberOfNextVBlockSym]");
  return nullptr;
}

int ST_NextVariantRange(STStructSearch* cursor, STVariantRange* range) {
  if (range == nullptr) return -1;
  // The range gets defined values before anything can fail, so a caller finds field -1 and bounds
  // 0 after an error.
  range->field = -1;
  range->low = range->high = 0;
  if (cursor == nullptr) return -1;
  if (!cursor->tagSeen) {
    ST_ErrorMessage("[ST_NextVariantRange]: variant tag was not already encountered");
    return -1;
  }
  STSym* s = cursor->current;
  // The record looked at is the one behind current. For selectors 2 and 4 to 6 before a
  // Variant-Begin, successive calls give 0 with 2 to 2, 0 with 4 to 6, and then 1.
  STSym* n = s != nullptr && s < cursor->end ? next(s) : nullptr;
  if (n != nullptr && n < cursor->end) {
    if (n->st == ST_ST_VARIANT_NUMBER) {
      range->low = range->high = n->value;
      cursor->current = n;
      return 0;
    }
    if (n->st == ST_ST_VARIANT_RANGE) {
      STSym* number = next(n);
      if (number != nullptr && number < cursor->end && number->st == ST_ST_VARIANT_NUMBER) {
        range->low = n->value;
        range->high = number->value;
        // current moves to the second record of the pair, so the next call does not read the high
        // bound as a separate selector.
        cursor->current = number;
        return 0;
      }
      ST_WarningMessage("[ST_NextVariantRange]: stVRange not followed by stVNumber");
    } else if (n->st == ST_ST_VARIANT_BEGIN) {
      cursor->current = n;
      return 1;
    }
  }
  // Anything else finishes the cursor, so member walks on it also return NULL afterwards.
  cursor->current = nullptr;
  return -1;
}

int ST_StartVariantSearchFromSym(STStructSearch* cursor, STSym** sym) {
  if (sym != nullptr && *sym != nullptr && (*sym)->st == ST_ST_VARIANT_BEGIN) {
    STSym* alternative = *sym;
    // The start resets the whole cursor, so options, variable and tag state have to be set again
    // for the alternative. *sym is moved whatever the result of the start.
    const int r = ST_StartStructSearchFromSym_Doit(cursor, alternative, 0, 1);
    *sym = in_table(alternative) != nullptr ? last_of(in_table(alternative)) : nullptr;
    return r;
  }
  if (cursor != nullptr) ST_StartStructSearchFromSym_Doit(cursor, nullptr, 0, 1);
  return 1;
}

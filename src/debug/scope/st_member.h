// Member search: the walk over the members of a struct, class, union, enum,
// common block or variant part, with the selection of the active
// alternative of a tagged variant record, and the plain walks over a
// class's parent classes and static fields.
//
// The cursor lives in the caller's storage; a walk ends by returning NULL
// and needs no clean-up.  A walk visits only the root's own members:
// members of base classes are reached through ST_NextParentClassSym and
// ST_ClassSymFromParentSym.
#pragma once

#include <cstdint>

struct STSym;
struct STVar;

struct STStructSearch {
  STSym* current;  // NULL
  STSym* root;     // the Begin symbol whose members are walked
  // The last symbol of the walk; narrowed to the selected alternative when
  // a C++ variant is selected.
  STSym* end;
  STVar* variable;  // the variable whose type is walked (reads variant tags)
  uint8_t ignoreCase;
  uint8_t staticFields;  // Static-Field symbols are returned (starts 1)
  uint8_t allVariants;   // every alternative is walked (starts 1)
  uint8_t nestedSecond;  // stored beside nested; no walk reads it (starts 1)
  // Nested type and member-function declarations and the enumerators of
  // nested enums are returned (starts 0).
  uint8_t nested;
  uint8_t tagSeen;    // a Variant-Tag symbol has been passed
  uint32_t tagState;  // 0 not determined, 1 value known, 2 undeterminable
  int64_t tagValue;
};
static_assert(sizeof(STStructSearch) == 56);

struct STVariantRange {
  int32_t field;  // -1
  int64_t low;
  int64_t high;
};

// Starts a walk over sym's members: 0 started, 1 nothing to walk, -1 error.
// Roots: a Block of kind Struct, Class, Union or LambdaClass; an Enum Block
// with allowEnum; a Common; a Variant-Begin with allowVariant; a Typedef of
// kind Typedef and a Namespace-Begin of kind Namespace (both walk empty).
// An Enum without allowEnum or a Variant-Begin without allowVariant gives 1
// silently; any other symbol "[ST_StartStructSearchFromSym_Doit]: bad sym"
// and -1.  Every cursor field is reset first.
int ST_StartStructSearchFromSym_Doit(STStructSearch* cursor, STSym* sym, int allowEnum,
                                     int allowVariant);
// A sym without a complete type definition is first replaced by the
// definition its name-map type record designates (loaded on demand), then
// the walk starts with (allowEnum 0, allowVariant 1), respectively (1, 0).
int ST_StartStructSearchFromSym(STStructSearch* cursor, STSym* sym);
int ST_StartStructOrEnumSearchFromSym(STStructSearch* cursor, STSym* sym);
// Over the variable's type symbol (for the struct form, while debug flag
// FixKeepTypedef is set, that of the variable with its typedefs expanded).
// A started walk keeps var for reading variant tags and walks all variants.
int ST_StartStructSearchFromVar(STStructSearch* cursor, STVar* var);
int ST_StartStructOrEnumSearchFromVar(STStructSearch* cursor, STVar* var);
// Option setters; each answers 0.
int ST_SetStructSearchAllVariants(STStructSearch* cursor, int flag);
int ST_SetStructSearchNested(STStructSearch* cursor, int nested, int second);
int ST_SetStructSearchStaticFields(STStructSearch* cursor, int flag);

// The next member, NULL at the end of the walk.
STSym* ST_NextMemberSym(STStructSearch* cursor);
STSym* ST_NextVariantMemberSym(STStructSearch* cursor);  // the same operation
// The next member of that use name; NULL name: the next member.  With
// allowPrefix (and debug flag FixClassNameSearch) a member whose name (its
// last component in C++) begins with name is the answer when it is the only
// such one and no member matches exactly.
STSym* ST_NextMemberSymByName(STStructSearch* cursor, const char* name, int allowPrefix);
// The next member whose use-name string index is 0.
STSym* ST_NextUnnamedMemberSym(STStructSearch* cursor);
// Plain walks over the root's direct contents.  With skipIndirect indirect
// bases are passed; hidden bases are passed unless includeHidden is set.
STSym* ST_NextParentClassSym(STStructSearch* cursor, int skipIndirect, int includeHidden);
STSym* ST_NextStaticFieldSym(STStructSearch* cursor);
STSym* ST_NextStaticFieldOrProcSym(STStructSearch* cursor);

// The class a Parent-Class symbol (or an Ada Field-Offset) names; anything
// else gives "[ST_ClassSymFromParentSym] bad sym" and NULL.  With resolve, a
// sub-object type is replaced by the full class of its name in its name map
// (loaded with loadArg1 and loadArg2).
STSym* ST_ClassSymFromParentSym(STSym* parentSym, int resolve, int loadArg1, int loadArg2);
STSym* ST_ClassSymFromParentSymDefault(STSym* parentSym, int resolve);  // load args 0, 1
// The single base class of a struct, class or lambda class that has no data
// members of its own (static fields allowed); NULL otherwise.
STSym* ST_OnlyBaseClassSymFromClassSym(STSym* classSym);

// ---------------------------------------------------------------------------
// Variant parts.

// For a C++ Variant-Tag: the alternative (its Variant-Begin) whose selector
// enum has an enumerator of value tagValue; with allVariants the first one.
STSym* ST_VariantSymFromVMemberSym(STSym* tagSym, int64_t tagValue, int allVariants);
// From sym onward, before the cursor's end: the record after the first
// Variant-Begin, passing Variant-Number and Variant-Range records; anything
// else gives "[ST_FirstMemberOfNextVBlockSym]" and NULL.
STSym* ST_FirstMemberOfNextVBlockSym(STStructSearch* cursor, STSym* sym);
// The next selector range of the current alternative: 0 stored, 1 the next
// alternative's Variant-Begin is reached (and made current), -1 end or
// error.  Before any Variant-Tag: "[ST_NextVariantRange]: variant tag was
// not already encountered" and -1.
int ST_NextVariantRange(STStructSearch* cursor, STVariantRange* range);
// When *sym is a Variant-Begin, a walk over that alternative with *sym set
// to its last symbol; otherwise the cursor is reset and 1 answered.
int ST_StartVariantSearchFromSym(STStructSearch* cursor, STSym** sym);
// The basic type in the low 7 bits of the second byte of sym's Type-Info
// aux entry; 0 without one.
int ST_AuxBtFromSym(const STSym* sym);
// The symbol the Isym aux entry after sym's Type-Info entry names; NULL
// when the index word is 0.
STSym* ST_TypeDefSymFromSym(const STSym* sym);

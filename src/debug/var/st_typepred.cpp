// Type predicates of a variable: constructors, basic types, qualifiers and
// symbol kinds.
#include "base/st_model.h"
#include "var/st_typequal.h"
#include "var/st_var.h"
#include "var/st_varprop.h"
#include "var/st_varsym.h"
#include "var/st_varname.h"
#include "dbgobj/st_sympred.h"

namespace {

// Typedef chains of a damaged object can loop; no real chain is this long.
constexpr int kMaxTypedefLevels = 64;

// The top type constructor, read from the variable as it stands; 0 when it has none. A caller that
// wants typedefs looked through passes the result of through_typedefs or resolved.
int c0(const STVar* v) { return ST_NthTypeConstructorFromVar(v, 0); }
int c1(const STVar* v) { return ST_NthTypeConstructorFromVar(v, 1); }
// True also for a variable with no constructor at all, so it doesn't replace the test of the top
// one.
bool no_c1(const STVar* v) { return ST_HasSecondTypeConstructorFromVar(v) == 0; }
bool proc_tq(int tq) { return tq == ST_TQ_FUNCTION || tq == ST_TQ_PROTOTYPE; }
bool struct_or_union(int bt) { return bt == 12 || bt == 13; }

// The variable with typedefs resolved one level at a time while it has no
// type constructor; the last good level when a resolution fails.
const STVar* through_typedefs(const STVar* var, STVar* scratch) {
  // Stops at the first level that has a constructor, so a typedef of a pointer is seen as that
  // pointer. A variable with its own constructor comes back unchanged, even if its basic type is
  // 15. The result may point into scratch, which must therefore outlive it.
  const STVar* v = var;
  // Past the limit the result still has basic type 15 and no constructor, so the constructor tests
  // on it answer 0.
  for (int i = 0; i < kMaxTypedefLevels; ++i) {
    if (c0(v) != 0 || ST_VarBt(v) != 15) break;
    if (v != scratch) {
      if (ST_ResolveTypedefFromVar(v, scratch, 1) != 0) return var;
    } else {
      // From the second level on, the source is scratch itself, so the next level is built in a
      // separate record and copied over only on success. A failure thus leaves the last good level
      // intact.
      STVar next;
      if (ST_ResolveTypedefFromVar(v, &next, 1) != 0) return v;
      ST_CopyVarRecord(scratch, &next);
    }
    v = scratch;
  }
  return v;
}

// The variable with every typedef level resolved, once, when its basic
// type is 15; the variable itself when that fails.
const STVar* resolved(const STVar* var, STVar* scratch, bool* ok = nullptr) {
  // Set only when a typedef was really resolved; it stays false both for a variable that is no
  // typedef and for a failed resolution. Unlike through_typedefs, the test ignores constructors,
  // so a pointer whose basic type is 15 is resolved here too.
  if (ok != nullptr) *ok = false;
  if (ST_VarBt(var) != 15) return var;
  if (ST_ResolveTypedefFromVar(var, scratch, 0) != 0) return var;
  if (ok != nullptr) *ok = true;
  return scratch;
}

// All four values are compared, fillers included; a caller with a single type can repeat it, as
// ST_IsPointerToVoidFromVar does with 23.
bool one_of(int b, int b1, int b2, int b3, int b4) {
  return b == b1 || b == b2 || b == b3 || b == b4;
}

int char_bt(const STVar* v, int fSignedOnly) {
  return ST_IsCharBt(v->symTab, uint32_t(ST_VarBt(v)), fSignedOnly);
}

// The qualifier scan before pos: cv-like qualifiers back to the previous
// constructor or the start.
int qualified_constructor(const STVar* v, int pos, int tq) {
  // Qualifiers are stored in front of the constructor they belong to. With const, pointer,
  // volatile, pointer at positions 0 to 3, asking for volatile at 3 finds it at 2; asking for
  // const at 3 stops at the pointer at 1 and gives 0. A pos that holds no constructor gives 0.
  if (pos < 0 || pos >= ST_TQ_END_POSITION) return 0;
  if (!ST_IsTypeConstructorTq(uint32_t(ST_TypeQualifierFromVar(v, pos)))) return 0;
  for (int p = pos - 1; p >= 0; --p) {
    int q = ST_TypeQualifierFromVar(v, p);
    if (q == 0 || ST_IsTypeConstructorTq(uint32_t(q))) return 0;
    if (q == tq) return 1;
  }
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Constructor predicates

int ST_IsArrayFromVar(const STVar* var) {
  if (var == nullptr) return 0;
  // A parameter pack counts as an array whatever its constructors are, so callers can't assume
  // that constructor 0 is an array after this test.
  if (ST_IsParamPackFromVar(var, 0)) return 1;
  STVar scratch;
  return ST_IsArrayTq(uint32_t(c0(through_typedefs(var, &scratch))));
}

int ST_IsFArrayFromVar(const STVar* var) {
  // Shares its constructor with ST_IsPackedArrayFromVar; only ST_VarLc equal to 1 tells them
  // apart, so the two can't both answer 1. Neither looks through typedefs.
  return var != nullptr && c0(var) == ST_TQ_PACKED_ARRAY && ST_VarLc(var) == 1 ? 1 : 0;
}

int ST_IsPackedArrayFromVar(const STVar* var) {
  return var != nullptr && c0(var) == ST_TQ_PACKED_ARRAY && ST_VarLc(var) != 1 ? 1 : 0;
}

int ST_IsPointerFromVar(const STVar* var) {
  if (var == nullptr) return 0;
  STVar scratch;
  // Looks through typedefs only while the variable has no constructor of its own, so the answer
  // concerns the outermost constructor met on the way down.
  return c0(through_typedefs(var, &scratch)) == ST_TQ_POINTER ? 1 : 0;
}

int ST_IsReferenceFromVar(const STVar* var) {
  if (var == nullptr) return 0;
  STVar scratch;
  return c0(through_typedefs(var, &scratch)) == ST_TQ_REFERENCE ? 1 : 0;
}

int ST_IsFakeReferenceFromVar(const STVar* var) {
  // Tests the variable's own top constructor without resolving typedefs, as the prototype and
  // function tests below do.
  return var != nullptr && c0(var) == ST_TQ_FAKE_REFERENCE ? 1 : 0;
}
int ST_IsPrototypeFromVar(const STVar* var) {
  return var != nullptr && c0(var) == ST_TQ_PROTOTYPE ? 1 : 0;
}
int ST_IsFunctionFromVar(const STVar* var) {
  return var != nullptr && c0(var) == ST_TQ_FUNCTION ? 1 : 0;
}
int ST_IsAnyReferenceFromVar(const STVar* var) {
  // The two halves differ: an ordinary reference is also found behind a typedef, a fake one only
  // on the variable itself.
  return ST_IsReferenceFromVar(var) || ST_IsFakeReferenceFromVar(var) ? 1 : 0;
}
int ST_IsProcFromVar(const STVar* var) {
  return ST_IsPrototypeFromVar(var) || ST_IsFunctionFromVar(var) ? 1 : 0;
}
int ST_IsPointerOrReferenceFromVar(const STVar* var) {
  return ST_IsPointerFromVar(var) || ST_IsAnyReferenceFromVar(var) ? 1 : 0;
}
int ST_IsProcOrArrayFromVar(const STVar* var) {
  return ST_IsProcFromVar(var) || ST_IsArrayFromVar(var) ? 1 : 0;
}
int ST_IsPointerOrArrayFromVar(const STVar* var) {
  return ST_IsPointerFromVar(var) || ST_IsArrayFromVar(var) ? 1 : 0;
}

// The constructor after the top one, on the variable as the pointer and
// reference tests saw it (typedefs resolved while it had no constructor).
namespace {
int c1_through(const STVar* var) {
  // The pointer test keeps its resolved record to itself, so the resolution is repeated here.
  // Reading constructor 1 from var directly would give 0 for a typedef of a pointer to a function,
  // as var itself has no constructors.
  STVar scratch;
  return c1(through_typedefs(var, &scratch));
}
}  // namespace

int ST_IsPointerToProcFromVar(const STVar* var) {
  return ST_IsPointerFromVar(var) && proc_tq(c1_through(var)) ? 1 : 0;
}
int ST_IsPointerOrReferenceToProcFromVar(const STVar* var) {
  // For a fake reference the typedef walk stops at once, because constructor 0 is already set, and
  // constructor 1 comes from var itself.
  return (ST_IsPointerFromVar(var) || ST_IsAnyReferenceFromVar(var)) && proc_tq(c1_through(var))
             ? 1
             : 0;
}
int ST_IsProcPointerFromVar(const STVar* var) {
  // Accepts two forms of target: a function or prototype as constructor 1, or no constructor 1 and
  // a basic type among those passed.
  return ST_IsPointerToProcFromVar(var) || ST_IsPointerToBtFromVar(var, 29, 0, 0, 0) ? 1 : 0;
}
int ST_IsProcPointerOrReferenceFromVar(const STVar* var) {
  return ST_IsPointerOrReferenceToProcFromVar(var) || ST_IsPointerToBtFromVar(var, 29, 0, 0, 0)
             ? 1
             : 0;
}
int ST_IsProcTargetFromVar(const STVar* var) {
  if (var == nullptr) return 0;
  // Judges the target alone: constructor 0 isn't tested and typedefs aren't resolved, so the
  // caller must already know that var is a pointer or reference.
  int c = c1(var);
  return proc_tq(c) || (c == 0 && ST_VarBt(var) == 29) ? 1 : 0;
}
int ST_IsPointerToArrayFromVar(const STVar* var) {
  return ST_IsPointerFromVar(var) && ST_IsArrayTq(uint32_t(c1_through(var))) ? 1 : 0;
}
int ST_IsReferenceToArrayFromVar(const STVar* var) {
  return ST_IsAnyReferenceFromVar(var) && ST_IsArrayTq(uint32_t(c1_through(var))) ? 1 : 0;
}
int ST_IsPointerOrReferenceToArrayFromVar(const STVar* var) {
  return ST_IsPointerToArrayFromVar(var) || ST_IsReferenceToArrayFromVar(var) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Basic-type predicates

int ST_IsStructOrUnionFromVar(const STVar* var) {
  if (var == nullptr || c0(var) != 0) return 0;
  STVar scratch;
  bool ok;
  const STVar* v = resolved(var, &scratch, &ok);
  // A typedef can bring in constructors that var didn't show: a typedef of a pointer to a struct
  // has basic type 12 after resolution but is no struct, and is turned down here.
  if (ok && c0(v) != 0) return 0;
  return struct_or_union(ST_VarBt(v)) ? 1 : 0;
}

// The resolved basic type; the resolved variable's constructors are not
// looked at (a typedef of a pointer to a struct counts as a struct).
int ST_IsStructFromVar(const STVar* var) {
  // Because of the rule above, this can answer 1 where ST_IsStructOrUnionFromVar answers 0; the
  // two aren't interchangeable for typedefs.
  if (var == nullptr || c0(var) != 0) return 0;
  STVar scratch;
  return ST_VarBt(resolved(var, &scratch)) == 12 ? 1 : 0;
}
int ST_IsUnionFromVar(const STVar* var) {
  if (var == nullptr || c0(var) != 0) return 0;
  STVar scratch;
  return ST_VarBt(resolved(var, &scratch)) == 13 ? 1 : 0;
}

int ST_IsEnumFromVar(const STVar* var) {
  if (var == nullptr || c0(var) != 0) return 0;
  STVar scratch;
  const STVar* v = resolved(var, &scratch);
  uint32_t b = uint32_t(ST_VarBt(v));
  // Basic type 22 keeps its underlying type in the range record, so the enum test is made on that
  // base. It must be read from v, the resolved record, not from var.
  if (b == 22) b = v->typeExtra.range.base;
  return ST_IsEnumBt(b);
}

int ST_IsComplexFromVar(const STVar* var) {
  if (var == nullptr) return 0;
  STVar scratch;
  const STVar* v = resolved(var, &scratch);
  // Constructors are checked after resolution, so a typedef of an array or pointer of a complex
  // type gives 0.
  return c0(v) == 0 && ST_IsComplexBt(uint32_t(ST_VarBt(v))) ? 1 : 0;
}

int ST_IsProcReturningStructOrUnionFromVar(const STVar* var) {
  if (var == nullptr) return 0;
  STVar scratch;
  const STVar* v = resolved(var, &scratch);
  // Constructor 0 must be the function and nothing may follow it: a function returning a pointer
  // to a struct has a constructor 1 and gives 0.
  return ST_IsProcFromVar(v) && no_c1(v) && struct_or_union(ST_VarBt(v)) ? 1 : 0;
}

int ST_IsArrayOfStructOrUnionFromVar(const STVar* var) {
  if (!ST_IsArrayFromVar(var)) return 0;
  STVar scratch;
  // The array test looked through typedefs only down to the first constructor; full resolution is
  // needed here to see a struct behind an element typedef. An array of arrays of structs fails on
  // constructor 1.
  const STVar* v = resolved(var, &scratch);
  return no_c1(v) && struct_or_union(ST_VarBt(v)) ? 1 : 0;
}

namespace {
// Resolved first; then the constructor test, no constructor 1, and a
// struct or union basic type.
int to_struct_or_union(const STVar* var, int (*constructor)(const STVar*)) {
  if (var == nullptr) return 0;
  STVar scratch;
  const STVar* v = resolved(var, &scratch);
  // The constructor test runs on the resolved record, so a typedef of a pointer to a struct and a
  // pointer to a typedef of a struct are both judged by their resolved form.
  return constructor(v) && no_c1(v) && struct_or_union(ST_VarBt(v)) ? 1 : 0;
}
}  // namespace

int ST_IsPointerToStructOrUnionFromVar(const STVar* var) {
  return to_struct_or_union(var, ST_IsPointerFromVar);
}
int ST_IsReferenceToStructOrUnionFromVar(const STVar* var) {
  return to_struct_or_union(var, ST_IsAnyReferenceFromVar);
}
int ST_IsPointerOrReferenceToStructOrUnionFromVar(const STVar* var) {
  return to_struct_or_union(var, ST_IsPointerOrReferenceFromVar);
}

int ST_IsPointerToVoidFromVar(const STVar* var) {
  return ST_IsPointerToBtFromVar(var, 23, 23, 23, 23);
}

int ST_IsPointerToBtFromVar(const STVar* var, int b1, int b2, int b3, int b4) {
  if (!ST_IsPointerFromVar(var)) return 0;
  STVar scratch;
  // Once the pointer is reached, typedefs of the target stay unresolved: if the basic type beside
  // the pointer is 15, it matches only when 15 is among the four values.
  const STVar* v = through_typedefs(var, &scratch);
  return no_c1(v) && one_of(ST_VarBt(v), b1, b2, b3, b4) ? 1 : 0;
}

int ST_IsArrayOfBtFromVar(const STVar* var, int b1, int b2, int b3, int b4) {
  if (!ST_IsArrayFromVar(var)) return 0;
  STVar scratch;
  const STVar* v = through_typedefs(var, &scratch);
  return no_c1(v) && one_of(ST_VarBt(v), b1, b2, b3, b4) ? 1 : 0;
}

int ST_IsBtFromVar(const STVar* var, int b1, int b2, int b3, int b4) {
  // No typedef is resolved, so basic type 15 can itself be asked for.
  return var != nullptr && c0(var) == 0 && one_of(ST_VarBt(var), b1, b2, b3, b4) ? 1 : 0;
}

int ST_IsPointerToCharFromVar(const STVar* var, int fSignedOnly) {
  if (!ST_IsPointerFromVar(var)) return 0;
  STVar scratch;
  const STVar* v = through_typedefs(var, &scratch);
  return no_c1(v) && char_bt(v, fSignedOnly) ? 1 : 0;
}

int ST_IsArrayOfCharFromVar(const STVar* var, int fSignedOnly) {
  if (!ST_IsArrayFromVar(var)) return 0;
  STVar scratch;
  const STVar* v = through_typedefs(var, &scratch);
  return no_c1(v) && char_bt(v, fSignedOnly) ? 1 : 0;
}

int ST_IsCharFromVar(const STVar* var, int fSignedOnly) {
  // Tests the variable as it stands: a typedef of a char type isn't resolved first.
  return var != nullptr && c0(var) == 0 && char_bt(var, fSignedOnly) ? 1 : 0;
}

int ST_IsAnyCharFromVar(const STVar* var) { return ST_IsCharFromVar(var, 0); }

// ---------------------------------------------------------------------------
// Qualifier predicates

int ST_IsQualifiedFromVar(const STVar* var, int tq, int fBase) {
  if (var == nullptr) return 0;
  STVar scratch;
  // Const is looked for only among the variable's own qualifiers, so one that exists only inside a
  // typedef isn't reported; other qualifiers are searched on the resolved form.
  const STVar* v = tq != ST_TQ_CONST ? resolved(var, &scratch) : var;
  // The position of the last type constructor, -1 when none.
  int last = -1;
  // The walk moves p to the end position when it runs out, so the last real position has to be
  // saved in last on each round.
  for (int p = -1;;) {
    if (ST_NextTypeConstructorTq(v, &p) == 0) break;
    last = p;
  }
  // With const, pointer, volatile at positions 0 to 2, last is 1: fBase scans from 2 and finds
  // volatile, while without fBase only position 0 is scanned and const is found. If the only
  // constructor is at 0, the second range is empty and the answer is 0.
  int from = fBase ? last + 1 : 0;
  int to = fBase ? ST_NUM_TQ_POSITIONS - 1 : (last >= 0 ? last - 1 : ST_NUM_TQ_POSITIONS - 1);
  for (int p = from; p <= to; ++p) {
    int q = ST_TypeQualifierFromVar(v, p);
    if (q == tq) return 1;
    // Qualifiers are stored without gaps, so the first 0 ends the list.
    if (q == 0) return 0;
  }
  return 0;
}

int ST_IsConstBaseFromVar(const STVar* var) { return ST_IsQualifiedFromVar(var, ST_TQ_CONST, 1); }
int ST_IsVolatileBaseFromVar(const STVar* var) {
  return ST_IsQualifiedFromVar(var, ST_TQ_VOLATILE, 1);
}
int ST_IsByteReversedBaseFromVar(const STVar* var) {
  return ST_IsQualifiedFromVar(var, ST_TQ_BYTE_REVERSED, 1);
}
int ST_IsConstPointerFromVar(const STVar* var) {
  // The pointer test comes first because, without any constructor, the qualifier scan covers the
  // basic type's qualifiers and a plain const variable would pass.
  return ST_IsPointerFromVar(var) && ST_IsQualifiedFromVar(var, ST_TQ_CONST, 0) ? 1 : 0;
}
int ST_IsVolatilePointerFromVar(const STVar* var) {
  return ST_IsPointerFromVar(var) && ST_IsQualifiedFromVar(var, ST_TQ_VOLATILE, 0) ? 1 : 0;
}
int ST_IsByteReversedPointerFromVar(const STVar* var) {
  return ST_IsPointerFromVar(var) && ST_IsQualifiedFromVar(var, ST_TQ_BYTE_REVERSED, 0) ? 1 : 0;
}

int ST_IsQualifiedTypeConstructorFromVar(const STVar* var, int pos, int tq) {
  if (var == nullptr) return 0;
  return qualified_constructor(var, pos, tq);
}
int ST_IsConstTypeConstructorFromVar(const STVar* var, int pos) {
  return ST_IsQualifiedTypeConstructorFromVar(var, pos, ST_TQ_CONST);
}
int ST_IsVolatileTypeConstructorFromVar(const STVar* var, int pos) {
  return ST_IsQualifiedTypeConstructorFromVar(var, pos, ST_TQ_VOLATILE);
}
int ST_IsByteReversedTypeConstructorFromVar(const STVar* var, int pos) {
  return ST_IsQualifiedTypeConstructorFromVar(var, pos, ST_TQ_BYTE_REVERSED);
}

namespace {
// Is the object itself qualified by tq: the basic type's qualifiers without
// constructors, else those of constructor 0.
int object_qualified(const STVar* var, int tq) {
  if (var == nullptr) return 0;
  int pos;
  // A pointer followed by volatile gives 0 for volatile: nothing stands before constructor 0, and
  // the qualifier after it belongs to the target. Volatile followed by a pointer gives 1.
  if (ST_NthTypeConstructorAndPosFromVar(var, 0, &pos) == 0)
    return ST_IsQualifiedFromVar(var, tq, 1);
  return qualified_constructor(var, pos, tq);
}
// After a pointer or array test: the volatile test of constructor 1's
// position, or of the basic type without one.
int volatile_target(const STVar* var) {
  int pos;
  // For pointer, volatile, pointer, constructor 1 is at position 2 and volatile is found at 1. For
  // pointer, volatile there is no constructor 1, so the basic type's qualifiers decide.
  if (ST_NthTypeConstructorAndPosFromVar(var, 1, &pos) != 0)
    return qualified_constructor(var, pos, ST_TQ_VOLATILE);
  return ST_IsVolatileBaseFromVar(var);
}
}  // namespace

int ST_IsConstFromVar(const STVar* var) { return object_qualified(var, ST_TQ_CONST); }
int ST_IsVolatileFromVar(const STVar* var) { return object_qualified(var, ST_TQ_VOLATILE); }
int ST_IsPointerToVolatileFromVar(const STVar* var) {
  return ST_IsPointerFromVar(var) && volatile_target(var) ? 1 : 0;
}
int ST_IsArrayOfVolatileFromVar(const STVar* var) {
  return ST_IsArrayFromVar(var) && volatile_target(var) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Symbol-kind predicates

int ST_IsMemberSt(int st) {
  return st == 9 || st == 15 || st == 21 || st == 22 || st == 23 ? 1 : 0;
}

int ST_IsMemberFromVar(const STVar* var) {
  return var != nullptr && ST_IsMemberSt(var->asym.st) ? 1 : 0;
}

int ST_IsTypeFromVar(const STVar* var) {
  if (var == nullptr) return 0;
  const STSym& s = var->asym;
  // Kind 10 is a type by itself; kind 7 needs both storage class 11 and a tag stm.
  if (s.st == 10) return 1;
  return s.st == 7 && s.sc == 11 && ST_IsTagStm(s.stm) ? 1 : 0;
}

int ST_IsInfoOnlyFromVar(const STVar* var) {
  // Storage class 11 is required before anything else, so a kind 10 symbol with another class is a
  // type but not info-only.
  if (var == nullptr || var->asym.sc != 11) return 0;
  if (ST_IsTypeFromVar(var)) return 1;
  // A member with stm 9 isn't accepted here and falls through to the kind list, which holds no
  // member kind, so it gives 0.
  if (ST_IsMemberFromVar(var) && var->asym.stm != 9) return 1;
  int st = var->asym.st;
  return st == 25 || st == 32 || st == 63 ? 1 : 0;
}

int ST_IsOptimizedAwayFromVar(const STVar* var) {
  if (var == nullptr) return 0;
  // Either sign is enough: the flag on the variable record or storage class 20 on its symbol.
  return (var->varFlags & ST_VAR_FLAG_OPTIMIZED_AWAY) != 0 || var->asym.sc == 20 ? 1 : 0;
}

int ST_IsUnnamedBitFieldFromVar(const STVar* var) {
  // Position 0 must be empty, which rules out constructors and also plain qualifiers such as
  // const.
  return var != nullptr && ST_VarBt(var) == 22 && ST_TypeQualifierFromVar(var, 0) == 0 &&
         ST_IsUnnamedBitFieldStorage(&var->asym);
}

int ST_IsTypedefOrTagDefinitionFromVar(const STVar* var) {
  if (var == nullptr) return 0;
  return ST_IsTypedefOrTagDefinitionInLanguage(&var->asym, ST_LanguageFromVar(var),
                                               ST_HasProducerPropertyFromVar(var, 5) != 0);
}

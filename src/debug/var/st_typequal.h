// Type qualifiers of a variable and the type predicates.
//
// A type is a basic type with up to 19 qualifiers in front of it, stored
// without gaps from position 0 (the outermost) in the three type words of
// an STVar (st_var.h): type constructors (Pointer 1, Function 2, Array 3,
// Reference 4, Prototype 5, Fake Reference 6, packed or F-array 7) and
// cv-like qualifiers (const 8, volatile 9, bytereversed 10, template 11).
// A cv-like qualifier applies to the constructor after it, or to the basic
// type when none follows.  The operations keep the two continued flags of
// the type words right; every shape change (remove, append, prepend) ends
// an array walk (walkKind 0).
//
// Constructors are numbered from 0 in position order: constructor 0 is
// what the variable is (pointer, array, function), 1 what that leads to.
//
// Predicates answer 0 or 1, 0 for NULL, and never report.  Those that look
// "through typedefs" resolve one typedef level at a time while the variable
// has no constructor and basic type 15; "resolved" ones resolve every level
// once.
#pragma once

#include <cstdint>

struct STVar;

// ---------------------------------------------------------------------------
// Positions.

// The qualifier at iTq (0 to 18); 19 gives 0; another position reports
// "[ST_TypeQualifierFromVar]: bad iTq(%d)." and gives 0.
int ST_TypeQualifierFromVar(const STVar* var, int iTq);
// Stores tq's low 4 bits at iTq (0 to 18), continued flags untouched: 0.
// Another position: "[ST_SetTypeQualifierOfVar]: bad iTq(%d)." and 1.
int ST_SetTypeQualifierOfVar(STVar* var, int tq, int iTq);
// The first empty position (19 when all are used).
int ST_NumTypeQualifiersFromVar(const STVar* var);
// 1 when tq is at a position from 0 up to the first empty one (0 finds the
// empty one).
int ST_HasTypeQualifierFromVar(const STVar* var, int tq);
// Empties every position in use and clears both continued flags; NULL
// gives NULL.
STVar* ST_ClearTypeQualifiersOfVar(STVar* var);

// ---------------------------------------------------------------------------
// Shape changes (0 unless said).

// tq at the first empty position.  With all 19 in use: "Type of %s is too
// complex." with the use name, 1, nothing changed.
int ST_AppendTypeQualifierToVar(STVar* var, int tq);
// Every qualifier one position inward, tq at position 0.  With position 18
// in use: "Type of %s is too complex!", its qualifier is lost and the answer
// is 1 (the caller must not take the type as complete).
int ST_PrependTypeQualifierToVar(STVar* var, int tq);
// Removes position 0, moving the others outward.
int ST_RemoveFirstTypeQualifierFromVar(STVar* var);
// Removes the cv-like qualifiers before the top constructor, then position 0
// once more (the constructor, or whatever is at 0 without constructors).
int ST_RemoveTopTypeConstructorFromVar(STVar* var);
// Replaces the top constructor by tq (prepended); answers the old one (0
// when none, and for NULL).
int ST_ReplaceTopTypeConstructorOfVar(STVar* var, int tq);
// tq at the position of constructor n; 1 when there is none.
int ST_SetNthTypeConstructorOfVar(STVar* var, int tq, int n);

// ---------------------------------------------------------------------------
// The constructor walk.

// *pos = -1.
void ST_StartTypeQualifierSearch(const STVar* var, int* pos);
// From *pos + 1 on, the first position holding a constructor: *pos is set
// to it and its qualifier answered.  An empty position or 19 first: *pos =
// 19 and 0.  Started at 19 or beyond: 0, *pos unchanged.
int ST_NextTypeConstructorTq(const STVar* var, int* pos);
// Constructor n, 0 when there are fewer; pos (may be NULL) receives its
// position or 19.
int ST_NthTypeConstructorAndPosFromVar(const STVar* var, int n, int* pos);
int ST_NthTypeConstructorFromVar(const STVar* var, int n);
// var is not NULL and has no constructor (cv-like qualifiers allowed).
int ST_HasNoTypeConstructorFromVar(const STVar* var);
// Constructor 1 exists.
int ST_HasSecondTypeConstructorFromVar(const STVar* var);
// Constructor n of a Type-Info aux word alone is dbgobj/st_sympred.h's
// ST_TypeQualifierFromTypeInfoAux.

// ---------------------------------------------------------------------------
// Constructor predicates.

// A parameter pack counts as an array; through typedefs.
int ST_IsArrayFromVar(const STVar* var);
int ST_IsFArrayFromVar(const STVar* var);       // constructor 0 is 7, language 1
int ST_IsPackedArrayFromVar(const STVar* var);  // constructor 0 is 7, another language
int ST_IsPointerFromVar(const STVar* var);      // through typedefs
int ST_IsReferenceFromVar(const STVar* var);    // through typedefs
int ST_IsFakeReferenceFromVar(const STVar* var);
int ST_IsPrototypeFromVar(const STVar* var);
int ST_IsFunctionFromVar(const STVar* var);
int ST_IsAnyReferenceFromVar(const STVar* var);
int ST_IsProcFromVar(const STVar* var);
int ST_IsPointerOrReferenceFromVar(const STVar* var);
int ST_IsProcOrArrayFromVar(const STVar* var);
int ST_IsPointerOrArrayFromVar(const STVar* var);
int ST_IsPointerToProcFromVar(const STVar* var);
int ST_IsPointerOrReferenceToProcFromVar(const STVar* var);
int ST_IsProcPointerFromVar(const STVar* var);
int ST_IsProcPointerOrReferenceFromVar(const STVar* var);
// Constructor 1 is a procedure, or there is none and the basic type is 29.
int ST_IsProcTargetFromVar(const STVar* var);
int ST_IsPointerToArrayFromVar(const STVar* var);
int ST_IsReferenceToArrayFromVar(const STVar* var);
int ST_IsPointerOrReferenceToArrayFromVar(const STVar* var);

// ---------------------------------------------------------------------------
// Basic-type predicates.

int ST_IsStructOrUnionFromVar(const STVar* var);
// A typedef of a pointer to a struct counts: the resolved variable's
// constructors are not looked at.
int ST_IsStructFromVar(const STVar* var);
int ST_IsUnionFromVar(const STVar* var);
int ST_IsEnumFromVar(const STVar* var);
int ST_IsComplexFromVar(const STVar* var);
int ST_IsProcReturningStructOrUnionFromVar(const STVar* var);
int ST_IsArrayOfStructOrUnionFromVar(const STVar* var);
int ST_IsPointerToStructOrUnionFromVar(const STVar* var);
int ST_IsReferenceToStructOrUnionFromVar(const STVar* var);
int ST_IsPointerOrReferenceToStructOrUnionFromVar(const STVar* var);
int ST_IsPointerToVoidFromVar(const STVar* var);
int ST_IsPointerToBtFromVar(const STVar* var, int b1, int b2, int b3, int b4);
int ST_IsArrayOfBtFromVar(const STVar* var, int b1, int b2, int b3, int b4);
int ST_IsBtFromVar(const STVar* var, int b1, int b2, int b3, int b4);
// Character types: 2 and 31 always; 3, 68, 69, 70 only without
// fSignedOnly; 71 (wchar_t) without it, or when the symtab's wchar_t is
// signed.
int ST_IsPointerToCharFromVar(const STVar* var, int fSignedOnly);
int ST_IsArrayOfCharFromVar(const STVar* var, int fSignedOnly);
int ST_IsCharFromVar(const STVar* var, int fSignedOnly);
int ST_IsAnyCharFromVar(const STVar* var);

// ---------------------------------------------------------------------------
// Qualifier predicates.

// With fBase the qualifiers of the basic type (after the last constructor)
// are scanned, without it those before the last constructor.
int ST_IsQualifiedFromVar(const STVar* var, int tq, int fBase);
int ST_IsConstBaseFromVar(const STVar* var);
int ST_IsVolatileBaseFromVar(const STVar* var);
int ST_IsByteReversedBaseFromVar(const STVar* var);
int ST_IsConstPointerFromVar(const STVar* var);
int ST_IsVolatilePointerFromVar(const STVar* var);
int ST_IsByteReversedPointerFromVar(const STVar* var);
// tq directly qualifies the constructor at pos.
int ST_IsQualifiedTypeConstructorFromVar(const STVar* var, int pos, int tq);
int ST_IsConstTypeConstructorFromVar(const STVar* var, int pos);
int ST_IsVolatileTypeConstructorFromVar(const STVar* var, int pos);
int ST_IsByteReversedTypeConstructorFromVar(const STVar* var, int pos);
// The object itself is const (volatile).
int ST_IsConstFromVar(const STVar* var);
int ST_IsVolatileFromVar(const STVar* var);
int ST_IsPointerToVolatileFromVar(const STVar* var);
int ST_IsArrayOfVolatileFromVar(const STVar* var);

// ---------------------------------------------------------------------------
// Symbol-kind predicates.

int ST_IsMemberSt(int st);  // 9, 15, 21, 22 or 23
int ST_IsMemberFromVar(const STVar* var);
// Storage class 11 and a type, a member that is no enumerator, or st 25, 32
// or 63.
int ST_IsInfoOnlyFromVar(const STVar* var);
// varFlags bit 2 or storage class 20.
int ST_IsOptimizedAwayFromVar(const STVar* var);
// Symbol type 10, or an Info block of a tag kind, in the symbol copy (not
// 32, unlike ST_IsTypeSym).
int ST_IsTypeFromVar(const STVar* var);
// A variable of basic type 22 without a qualifier at position 0 whose
// symbol copy is a bit field (sc 8 or 31) without a name.
int ST_IsUnnamedBitFieldFromVar(const STVar* var);
// ST_IsTypedefOrTagDefinitionSym on a variable's symbol copy, with the
// variable's own language (ST_LanguageFromVar) and the producer properties
// of its debug object.
int ST_IsTypedefOrTagDefinitionFromVar(const STVar* var);

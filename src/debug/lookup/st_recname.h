// Names of name-map records, the C++ ABI and mangle styles that apply to a
// debug object, symbol, procedure, link label or type, the C++ name-kind
// tests built on them (constructors, destructors, member functions, members
// of class templates, virtual tables), and the recognition of lambda
// classes and lambda procedures.
//
// The name getters turn a record's string indexes into text through the
// record's owning name map; the text is owned by the name map.  A NULL
// record gives "" (sizes, styles and tests give 0; syms and procs NULL).
//
// Styles: a debug object's lcAbiStyle / lcMangleStyle when not 0, else its
// owning name map's cppAbiStyle / cppMangleStyle, else 0.  Symbols and
// procedures take the style of their debug object; link labels and types
// that of their name map.  The style-specific spelling rules are those of
// st_cppname.h.
#pragma once

#include <cstdint>

struct STDbg;
struct STSym;
struct STProc;
struct STLinkLabel;
struct STLinkageStub;
struct STUserType;
struct STLibrary;
struct STLinkAgainst;
struct STDloFile;
struct STUpdateInfo;

// ---------------------------------------------------------------------------
// Name getters.

// The names of a symbol are dbgobj/st_dbgacc.h's.
const char* ST_UseNameFromLinkLabel(const STLinkLabel* label);
const char* ST_MangledNameFromLinkLabel(const STLinkLabel* label);
const char* ST_LinkNameFromLinkLabel(const STLinkLabel* label);
// The link name when its iss is not 0, else the mangled name when its iss
// is not 0, else the use name.
const char* ST_BestLinkNameFromLinkLabel(const STLinkLabel* label);
int64_t ST_SizeFromLinkLabel(const STLinkLabel* label);
const char* ST_LinkNameFromLinkageStub(const STLinkageStub* stub);
const char* ST_UseNameFromType(const STUserType* type);
const char* ST_MangledNameFromType(const STUserType* type);
const char* ST_NameFromLibrary(const STLibrary* library);
const char* ST_BaseNameFromLibrary(const STLibrary* library);
const char* ST_ExecBaseNameFromLinkAgainst(const STLinkAgainst* la);
const char* ST_ExecRelNameFromLinkAgainst(const STLinkAgainst* la);
const char* ST_ExecFullNameFromLinkAgainst(const STLinkAgainst* la);
const char* ST_MagicFromLinkAgainst(const STLinkAgainst* la);
const char* ST_NameFromDloFile(const STDloFile* dlo);
const char* ST_BaseNameFromDloFile(const STDloFile* dlo);
const char* ST_PathFromDloFile(const STDloFile* dlo);
const char* ST_MagicFromDloFile(const STDloFile* dlo);
// The magic of the dlo file that an update replaces.
const char* ST_OrigMagicFromDloFile(const STDloFile* dlo);
const char* ST_BaseNameFromUpdateInfo(const STUpdateInfo* u);
const char* ST_MagicFromUpdateInfo(const STUpdateInfo* u);
const char* ST_UpdateMagicFromUpdateInfo(const STUpdateInfo* u);
const char* ST_UpdateOrigMagicFromUpdateInfo(const STUpdateInfo* u);

// ---------------------------------------------------------------------------
// C++ styles (0 for NULL).

uint8_t ST_CppAbiStyleFromDbg(const STDbg* dbg);
uint8_t ST_CppMangleStyleFromDbg(const STDbg* dbg);
uint8_t ST_CppAbiStyleFromSym(const STSym* sym);
uint8_t ST_CppMangleStyleFromSym(const STSym* sym);
uint8_t ST_CppAbiStyleFromProc(const STProc* proc);
uint8_t ST_CppMangleStyleFromProc(const STProc* proc);
uint8_t ST_CppAbiStyleFromLinkLabel(const STLinkLabel* label);
uint8_t ST_CppMangleStyleFromLinkLabel(const STLinkLabel* label);
uint8_t ST_CppAbiStyleFromType(const STUserType* type);
uint8_t ST_CppMangleStyleFromType(const STUserType* type);

// ---------------------------------------------------------------------------
// C++ names.  *style is set to 0 first; NULL unless the record's language
// is C++ (3) (for a sym that of its debug object, for a proc and a link
// label their own), and NULL when the use name and the mangled name are the
// same iss (for a sym only when it is a procedure).  Otherwise *style is
// the record's mangle style and the answer is the use name with fUseName
// set, the mangled name without.  style may be NULL.

const char* ST_CppNameFromSym(const STSym* sym, int fUseName, uint8_t* style);
const char* ST_CppNameFromProc(const STProc* proc, int fUseName, uint8_t* style);
const char* ST_CppNameFromLinkLabel(const STLinkLabel* label, int fUseName, uint8_t* style);

// ---------------------------------------------------------------------------
// Name-kind tests (0 when the record has no C++ name).

int ST_IsConstructorProc(const STProc* proc);
int ST_IsConstructorOrDestructorProc(const STProc* proc);
int ST_IsConstructorOrDestructorLinkLabel(const STLinkLabel* label);
// 0 when line is -1 or proc is no constructor; else whether the proc's
// first source line is at least line.
int ST_IsConstructorFromLineProc(const STProc* proc, int line);
// From debug-object version 23 on, the member-function proc flag alone;
// before it, the flag or the class-member test on the mangled C++ name.
int ST_IsMemberFunctionProc(const STProc* proc);
// The flag, else the class-member name test, whatever the version.
int ST_IsMemberFunctionProcByName(const STProc* proc);
// A member function whose containing class scope begins with a template
// parameter (symbol types 31, 32 or 37).
int ST_IsTemplateClassMemberProc(const STProc* proc);
// A typed non-procedure symbol whose type qualifiers (Type-Info, and the
// More-Type-Info words when continued) hold the template qualifier (11)
// before the first empty position.
int ST_HasTemplateTqFromSym(const STSym* sym);
int ST_IsVirtualTableLinkLabel(const STLinkLabel* label);
// The class of a virtual-table label, a new string the caller frees; NULL
// when the label has no C++ name or the class cannot be read.
char* ST_VirtualTableClassNameFromLinkLabel(const STLinkLabel* label);

// ---------------------------------------------------------------------------
// Lambdas.

// A Block begin of kind LambdaClass (20) in objects from version 40 on;
// before, a C++ Class whose use name has the shape
// scope::...::[lambda (params) (instance N)].
int ST_IsLambdaClassSym(const STSym* sym);
// The name shape alone: one or more "::"-separated scope parts (bracket
// groups passed whole), then a last part "[lambda", blanks, a (...) group,
// blanks, a group beginning "(instance", "]" ending the name.
int ST_IsLambdaClassName(const char* name);
// For a Member (9) symbol: the Begin symbol of its containing scope when
// that is a lambda class; else NULL.
STSym* ST_LambdaClassSymFromMemberSym(const STSym* sym);
// A C++ procedure symbol that is a lambda's call operator: the proc's
// lambda flag while debug flag UseLambdaFlag is set and the object is of
// version 40 or above, else whether its use name contains "[lambda".
int ST_IsLambdaProcSym(const STSym* sym);
int ST_IsLambdaProc(const STProc* proc);

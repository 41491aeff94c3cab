// Symbols behind variables: a variable made from a link label alone, the
// symbol, link label, struct type, namespace or typedef target behind a
// symbol or variable, the addresses of external variables (weak undefined
// symbols have address 0), the result type of a call, folding an expanded
// typedef back into a variable, and the parameter packs of C++ variadic
// templates.
//
// Every operation accepts NULL records: pointers answer NULL, predicates 0,
// other ints as said.
#pragma once

#include <cstdint>

#include "gadr.h"

struct STDbg;
struct STVar;
struct STSym;
struct STLinkLabel;
struct STContext;

// Variables from link labels.  var is initialised for the label's symtab.
// A label of an object without debug information (iDbg and iSym -1) of
// kind Label, Procedure-End, Section-Begin or Section-End, or a secondary
// Undefined label, becomes a label variable: its names, st 5 (Label), its
// sc, its address as the value-known Adr location relocated by the client;
// the client's non-zero answer is returned, else the answer of the client's
// CompleteVarFromLinkLabel.  Any other label's symbol is built with
// ST_VarFromSym (no symbol: -1).
int ST_VarFromLinkLabel(STVar* var, STContext* context, STLinkLabel* label, int fExpandTypedefs,
                        int fResolve);

// The symbol at the iSym of the variable's symbol copy in its debug object.
STSym* ST_SymFromVar(const STVar* var);
// ST_LinkLabelFromSym of ST_SymFromVar.
STLinkLabel* ST_LinkLabelFromVar(const STVar* var);
// The use name of the symbol at typeHandle's symbol index in the variable's
// debug object; "" when there is none.
const char* ST_TypeUseNameFromVar(const STVar* var);
// The struct or union block behind a symbol: a class-like block begin is
// its own answer; a variable-like symbol (st 1, 2, 3, 4, 21, and members
// other than enumerators with index 0) whose Type-Info entry has basic type
// 12 or 13 answers the symbol its Isym entry names, whatever the qualifiers
// (a pointer to a struct answers the struct).
STSym* ST_StructSymFromSym(STSym* sym);
// The tag block named by a struct or union Type-Info entry of dbg: the
// symbol of the Isym entry after the entry and its More-Type-Info entries.
// NULL for another basic type or when an entry or the symbol is missing.
STSym* ST_TagSymFromStructTypeInfo(STDbg* dbg, const uint32_t* typeInfo);
// Whether the type of a declaration is incomplete: a tag block without a
// definition, or a Typedef, Extern or Static-Field of such a struct or
// union, sets incomplete; an Extern, Static-Field or Typedef of a C or C++
// array whose outer bound is unknown ({0, all ones}) sets unknownBound
// (unless debug flag noUnkonwnBoundArrayCheck is set).  The symbol's own
// type is read, without resolving it through other objects.  Both outputs
// are 0 first.  Answers -1 for a NULL symbol, 0 when decided, 1 after the
// error "[ST_HasIncompleteTypeDefinitionFromSym]: failed to parse type
// definition for ..." when the type cannot be read (name, or the symbol's
// mangled name when NULL, names it in the message).
int ST_HasIncompleteTypeDefinitionFromSym(STSym* sym, const char* name, int* incomplete,
                                          int* unknownBound);
// A Namespace-Using-Id (st 28) of an object with producer property 8: the
// symbol at its index; without the property "[ST_SymFromNamespaceUsingIdSym]:
// stNamespaceUsingId does not have index set" and NULL.
STSym* ST_SymFromNamespaceUsingIdSym(STSym* sym);
// A Namespace-Begin is its own answer; a Namespace-Using leads through
// its index and any chain of Namespace-Using-Alias symbols to the first
// symbol that is no alias.  A chain longer than the symbol table (a cycle)
// answers NULL.
STSym* ST_NamespaceSymFromSym(STSym* sym);
// The user type a Typedef names: Type-Info entry with a user-type basic
// type at index, followed by an Isym entry.
STSym* ST_TypeSymFromTypedefSym(STSym* sym);

// Addresses of external and static variables.  out is the variable's
// location (set to sym's value first).  sym or out NULL: 1, var NULL: 1.
// An Extern without a link label: 1.  A nonexistent weak label makes an
// invalid location 0 (and sc Data unless sc is 2, 3 or 16) and answers 0
// without relocation; otherwise the client's run-time address.
int ST_RelocateExternAdrFromVar(STVar* var, STSym* sym, GAdr* out);
// label is a nonexistent weak symbol (objectModuleFormat 3, llc 11, weak),
// sym (when given) an Extern, and the variable's location invalid or 0.
// Without label the label of sym, else of the variable, is taken.
int ST_IsNonexistentWeakFromVar(STVar* var, STLinkLabel* label, STSym* sym);
// For a nonexistent weak label: an invalid location becomes 0 (without sym
// the variable also becomes a not-value-known Extern); 0.  Any other case
// answers 1; a valid location answers 0 unchanged.
int ST_ZeroWeakUndefinedAdrOfVar(STVar* var, STLinkLabel* label, STSym* sym);
// NULL or a member: 0; an Extern: its value is not the invalid address;
// anything else: 1.  The first argument is not read.
int ST_HasValidAdrFromSym(const void* ignored, const STSym* sym);

// Types of variables.  A variable typed as a function or prototype whose
// callee is a procedure loses that qualifier (it becomes the result type);
// a callee that is a macro (bt 59 or 54) makes var a value-known Int.
// NULL: 1; otherwise 0.
int ST_SetCallResultTypeOfVar(STVar* var, const STVar* callee);
// Presents an expanded variable as typed by typedefVar's typedef again: the
// run of qualifiers the expansion added is removed and the basic type is
// set to Typedef with typeHandle the typedef.  0 (also when typedefVar is
// no Typedef or var is a Typedef already); 1 when the typedef cannot be
// built or its qualifiers are not found in var.
int ST_FoldTypedefIntoVar(STVar* var, STVar* typedefVar);

// Parameter packs.  The parameters of one expanded pack are consecutive
// symbols with paramOrdinal 0, 1, 2, ...
// st 3 (Param), or st 9 (Member: a lambda capture) while the debug flag
// HandleParamPackCaptures is set.
int ST_IsParamFromSym(const STSym* sym);
// paramOrdinal 1 or more, or the next symbol's is.  A pack member that is
// not a member of a lambda class reports "non-capture treated as parameter
// pack" (the answer stays 1).
int ST_IsParamPackFromSym(STSym* sym);
// The first symbol of sym's pack, and in *count the number of its
// parameters counted from sym onward; a symbol that is no parameter is its
// own answer (count 0).  count may be NULL.
STSym* ST_ParamPackFromSym(STSym* sym, int32_t* count);
// For a C++ parameter variable whose pack has 2 or more parameters: the
// pack's first symbol and its count; otherwise NULL and count 0.
STSym* ST_ParamPackFromVar(const STVar* var, int32_t* count);
// mode 0: a variable carrying the pack-element flag is no pack; mode 1: one
// without it is no pack; other modes ignore the flag.  Then a C++ parameter
// whose symbol ST_IsParamPackFromSym holds.
int ST_IsParamPackFromVar(const STVar* var, int mode);

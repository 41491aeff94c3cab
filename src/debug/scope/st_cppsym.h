// C++ name rules applied to symbols: matching a symbol's names against a
// wanted name, unnamed and sub-object type symbols, and virtual parent
// classes.  The text rules themselves are those of st_cppname.h.
#pragma once

struct STSym;
struct STProc;
struct STVar;

// Whether wanted names the symbol (ST_NamesMatch over its use name, mangled
// name and language); for a C++ symbol also its use name without an
// instance suffix.  NULL sym gives 0, NULL wanted 1.
int ST_SymNameMatches(const STSym* sym, const char* wanted, int fQualified);
// ST_SymNameMatches(sym, wanted, 1); failing that, for a C++ procedure,
// the same with the procedure's use name + "::" + wanted.
int ST_SymNameMatchesInProc(const STProc* proc, const STSym* sym, const char* wanted);

// A C++ symbol whose use name is an unnamed C++ type name, or a C symbol
// whose mangled name is an unnamed C name.
int ST_IsUnnamedTypeSym(const STSym* sym);
// Outside mangling styles 2 to 6, a symbol whose mangled name begins
// "__SO__".
int ST_IsSubObjectTypeSym(const STSym* sym);
// A new copy of the use name, without its last 6 characters for a
// sub-object type with a non-empty name; NULL for NULL.
char* ST_SubObjectTypeNameFromSym(const STSym* sym);
// The same for the type symbol of a variable.
char* ST_SubObjectTypeNameFromVar(const STVar* var);
// A Parent-Class symbol (st 20) whose flags have the virtual bit.
int ST_IsVirtualParentClassSym(const STSym* sym);

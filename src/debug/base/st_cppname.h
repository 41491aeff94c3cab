// C++ name analysis on text: the structure of qualified names, name
// matching, unnamed and generated names, and the name forms of
// constructors, destructors, virtual tables and virtual-table pointers per
// mangling style, with the decoding of the length-prefixed class names of
// the older mangling schemes.
//
// Mangling styles: the rules tell style 2, style 3 (in one place), style 5
// (the scheme whose virtual-table names begin "_ZTV"), style 6 and all other
// values apart.  Languages: 0 C, 1 Fortran, 3 C++, 4 Ada; names compare
// without case for Fortran and Ada.
//
// Scanning a qualified name, a character is top level when it is outside
// every pair of angle brackets (and, where said, parentheses).  "::" is a
// separator only at top level and not at the start of the name.  An
// operator name ("operator<<", "operator ->", "operator()") opens and
// closes no bracket.
//
// Strings answered as "new" are allocated through the allocation hooks and
// freed by the caller.  Mangled names come from files: a length that runs
// past the end of its text, or overflows, is "not found".
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// Qualified names (style is not used by these).

// The part of name before its last top-level "::"; or, with fTemplate set
// and a top-level '<' (not at the start) after that separator, the part
// before the last such '<'.  NULL when there is neither.  While debug flag
// FixCpp11 is clear a top-level '(' ends the scan; while it is set,
// parentheses nest and a '[' group is passed whole.
char* ST_ScopeNameFromQualifiedName(int style, const char* name, int fTemplate);
// The position just after the n-th top-level "::" (n >= 1), a top-level
// '(' ending the scan; NULL when the name has fewer.
const char* ST_AfterQualifiers(int style, const char* name, int n);
// The number of parts: top-level "::" separators and, with fTemplate, each
// top-level template argument list, plus one; when a top-level '(' ends the
// scan the template lists since the last separator are not counted.
int ST_NumQualifiedNameParts(int style, const char* name, int fTemplate);
// The last component of a qualified name, with its template arguments and
// parameters: "e(int::x)" of "a::b<c::d>::e(int::x)".  NULL for NULL.
const char* ST_LastNamePart(const char* name);

// ---------------------------------------------------------------------------
// Matching names

// For "S (instance 12)" (blanks allowed around the number and after the
// ')'): a new copy of "S" and *number = 12 (read as C reads an unsigned
// number, so "0x10" is hexadecimal).  Otherwise NULL and *number = -1.
char* ST_StripInstanceSuffix(const char* name, long* number);
// Whether wanted names the use name or the mangled name (case rule of the
// language); for C++ with fQualified also whether the use name ends in
// "::" + wanted.  A NULL wanted matches; a NULL use name does not.
int ST_NamesMatch(const char* useName, const char* mangledName, const char* wanted,
                  int language, int fQualified);

// ---------------------------------------------------------------------------
// Unnamed and generated names

// "" or a name or component after "::" that begins "__N".
int ST_HasDoubleUnderscoreNComponent(const char* name);
// "", "_1" or "noname", each followed only by digits (possibly none).
int ST_IsUnnamedCName(const char* name);
// "", or a last component "__C" + digits, "[unnamed type]",
// "[unnamed type (instance N)]", or one that begins "__unnamed_type" or
// "__anon_union".
int ST_IsUnnamedCppTypeName(const char* name);
// "__T" followed only by digits (possibly none).
int ST_IsGeneratedTName(const char* name);
// For "__STF__" or "__STV__", a length n, n characters and "___": a copy of
// the n characters, held in one process-wide slot and valid until the next
// call that strips.  Otherwise name itself.
const char* ST_StripStaticPrefix(const char* name);

// ---------------------------------------------------------------------------
// Style-specific name forms

int ST_IsClassMemberMangledName(int style, const char* name);
int ST_IsConstructorOrDestructorName(int style, const char* name, int fCtor, int fDtor);
int ST_IsVirtualTableName(int style, const char* name);
// The class a virtual-table name belongs to, new; NULL when name is no
// virtual-table name or its class cannot be found.
char* ST_VirtualTableClassNameFromName(int style, const char* name);
int ST_IsVirtualTablePointerName(int style, const char* name);
// The class part of a mangled name: 0 with [*begin, *end) set (possibly
// empty), or 1 with both NULL.
int ST_MangledClassRange(int style, const char* name, const char** begin, const char** end);
// A template encoding ('t', arguments, '_' and a length-prefixed name): 1
// with *end just after it, else 0 with *end NULL.  Nesting deeper than 64
// levels is not taken for a template encoding.
int ST_SkipMangledTemplate(int style, const char* text, const char** end);
// Reads the decimal digits at *pos (none gives 0) and moves *pos past them.
// A number that does not fit an int gives -1.
int ST_ParseDecimal(const char** pos);
// n times: a decimal length and that many characters.  1 with *pos moved
// past them; 0, *pos unchanged, when a length runs past the end of the text
// or overflows.
int ST_SkipLengthPrefixedNames(const char** pos, int n);

// Namespace search, namespace and using-symbol comparisons, and the
// string-pair map each debug object keeps.
//
// A C++ namespace (or an Ada package) is a Namespace-Begin symbol (st 25,
// kind Namespace or Package) whose scope holds its declarations, nested
// blocks and namespaces and its using symbols (st 27 Namespace-Using, st 28
// Namespace-Using-Id).  The index word of a using symbol names the used
// namespace or declaration.
#pragma once

#include <cstdint>

struct STDbg;
struct STSym;

struct STNamespaceSearch {
  STSym* current;
  STSym* root;  // the Namespace-Begin walked
  STSym* end;   // the last symbol of its scope
};

// 0 started, 1 for a NULL sym, -1 after "[ST_StartNamespaceSearchFromSym]:
// bad sym" (not a Namespace-Begin of kind Namespace or Package) or
// "[ST_StartNamespaceSearchFromSym]: Couldn't find end of namespace".
// Failure leaves the cursor all NULL.
int ST_StartNamespaceSearchFromSym(STNamespaceSearch* cursor, STSym* sym);
// The deep walk enters nested blocks and namespaces; End symbols are passed
// while debug flag IgnoreStEndInSearch is set.  With a name, only symbols
// whose use name equals it byte for byte are returned, and data members
// (st 9 that are not enumerators) never; a NULL name returns every symbol.
STSym* ST_NextNamespaceSymByName(STNamespaceSearch* cursor, const char* name);
// Two names; *which (may be NULL) is 0, then 1 or 2 for the one that
// matched (name1 first).  Both NULL: every symbol, *which 0.
STSym* ST_NextNamespaceSymByNames(STNamespaceSearch* cursor, const char* name1,
                                  const char* name2, int* which);
STSym* ST_NextNamespaceUsingIdSym(STNamespaceSearch* cursor);
STSym* ST_NextNamespaceUsingSym(STNamespaceSearch* cursor);
// The flat walk: nested blocks and namespaces are passed whole.
STSym* ST_NextNamespaceTopSymByName(STNamespaceSearch* cursor, const char* name);

// 0 when either is NULL or after an error ("[ST_AreEquivalentNamespaceSyms]:
// bad sym type", "... sym .dbo mismatch"); else 1 when the index words are
// equal.  The Using form compares Namespace-Using symbols the same way.
int ST_AreEquivalentNamespaceSyms(const STSym* a, const STSym* b);
int ST_AreEquivalentNamespaceUsingSyms(const STSym* a, const STSym* b);
// The use (mangled) name of the symbol a Namespace-Using-Id names; "" for
// NULL, and after "[ST_UseNameFromNamespaceUsingIdUsedSym]: bad st" (or the
// Mangled form's message) for another symbol.
const char* ST_UseNameFromNamespaceUsingIdUsedSym(const STSym* sym);
const char* ST_MangledNameFromNamespaceUsingIdUsedSym(const STSym* sym);

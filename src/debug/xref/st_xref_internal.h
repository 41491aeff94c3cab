// Helpers shared by the modules of the cross-reference search.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "xref/st_xref.h"

struct STSymTab;
struct STDbg;
struct STSym;
struct STList;

namespace st_xref {

// -1, 0 or 1 as a is below, equal to or above b.
inline int compare_signed(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }
// The swap of ST_Sort over arrays of pointers.
void swap_pointers(void* a, void* b, size_t size);

// Whether a record of that kind passes the kind bits of a filter.
bool passes(uint8_t kinds, uint8_t kind);
STCrossReferenceFilter make_filter(uint8_t kinds, uint8_t options);

// The symbol table of a symbol's object (NULL when none).
STSymTab* symtab_of(const STSym* sym);

struct Syms {
  STSym* at;
  int32_t n;
};
// The object's Syms table (empty when not loaded).
Syms syms_of(const STDbg* dbg);
// The symbol's index in its object, -1 when it lies outside its Syms.
int32_t index_of(const STSym* sym);
// The symbol's names ("" without an object).
const char* mangled_of(const STSym* sym);
const char* use_of(const STSym* sym);
// The same debug object: one record, or the same name map and dlo file.
bool same_object(const STDbg* a, const STDbg* b);
// The records of the Cross References table, loaded or as the directory
// gives them.
int32_t xref_count(const STDbg* dbg);

// Visits every debug object of the program loaded (temporarily when not
// loaded) with the load configuration, passing over own; after each, with
// progress, reports (objects done, dlo files + 1, base name) and stops when
// asked; with firstHit ends after the first object visit answers true for.
// true when the progress function stopped the walk.
// The visit is passed by reference (no std::function, which may take heap
// memory outside the allocation hooks).
bool walk_program_with(STSymTab* symTab, const STDbg* own, int configuration, bool progress, bool firstHit,
                       bool (*visit)(void* context, STDbg* dbg), void* context);
template <typename Visit>
bool walk_program(STSymTab* symTab, const STDbg* own, int configuration, bool progress, bool firstHit,
                  Visit&& visit) {
  using V = std::remove_reference_t<Visit>;
  return walk_program_with(
      symTab, own, configuration, progress, firstHit,
      [](void* v, STDbg* dbg) { return bool((*static_cast<V*>(v))(dbg)); },
      const_cast<void*>(static_cast<const void*>(&visit)));
}

// The definition of a Label symbol from the line stab at its address: 0
// found (one hit appended), 1 not.
int label_definition(STList* list, STSym* sym);

}  // namespace st_xref

// Search orders over the attached name maps of a symbol table.
//
// For every slot i of the symtab's name-map array, row i of the order rows
// lists the slots in the order in which a lookup that starts from the name
// map in slot i asks them: every attached update map first (newest, that is
// highest slot, first), then, depending on the policy, the current map, then
// the remaining maps ascending, descending or around the current slot.  A
// row holds n + 1 ints: the slot indexes, then -1.
//
// Policies (STSymTab::searchOrderPolicy):
//   0 current first, ascending        4 current first, descending
//   1 current first when its map's    5 descending
//     preferenceMark is set, asc.     6 current first, then descending to
//   2 current first when the mark is    slot 0, then descending from the
//     clear, ascending                  last slot down to current + 1
//   3 ascending                       7 ascending (weak labels are only a
//                                       fallback in the table-wide lookups)
#pragma once

#include <cstdint>

struct STDnm;
struct STSymTab;

enum : int {
  ST_SEARCH_ORDER_ASCENDING = 0,
  ST_SEARCH_ORDER_AROUND_CURRENT = 1,
  ST_SEARCH_ORDER_DESCENDING = 2,
};

// -1 for a NULL symtab; 0 when the policy is unchanged (the rows are not
// rebuilt); else the result of ST_ComputeDnmSearchOrder.
int ST_SetDnmSearchOrderPolicy(STSymTab* symTab, uint32_t policy);
// 1 when the symtab's policy is 7, else 0 (also for NULL).
int ST_IsDnmSearchOrderPolicy7(const STSymTab* symTab);
// Frees the old rows and builds numDnms rows of numDnms + 1 ints through
// the allocation hooks.  A policy above 7 gives the error
// "[ST_ComputeDnmSearchOrder]: bad dsop=0x%x" and is taken as ascending
// without the current map first.  -1 for NULL (or when allocation fails),
// else 0.
int ST_ComputeDnmSearchOrder(STSymTab* symTab);
// Fills row (n + 1 ints) for a search starting at slot current over slots
// (n entries, NULL for free slots).  Exactly one of ascending,
// aroundCurrent and descending is expected to be set; with none the rest is
// ascending.  0.
int ST_BuildDnmSearchOrderRow(int current, int n, STDnm* const* slots, int* row,
                              int currentFirst, int ascending, int aroundCurrent,
                              int descending);

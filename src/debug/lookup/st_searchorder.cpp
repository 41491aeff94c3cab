// Search orders over the attached name maps of a symbol table.

#include "lookup/st_searchorder.h"

#include "gen_mem.h"
#include "namemap/st_dnm.h"
#include "base/st_message.h"
#include "base/st_handle.h"

namespace {

// Computes, for each slot of a symbol table's name maps, the order in which a lookup starting
// there visits the slots, and keeps these rows on the symbol table. A policy change triggers a
// recompute, which drops the old rows, turns the policy into flags for each slot and lets the row
// builder fill the row. The rows depend on the attached maps, their update state and their marks,
// so they describe the table as it was when they were built.
bool is_update(const STDnm* d) { return d != nullptr && d->isUpdate != 0; }
bool is_plain(const STDnm* d) { return d != nullptr && d->isUpdate == 0; }

// Resets the pointer and count too, so that a later call does not free the same rows again.
void free_rows(STSymTab* s) {
  if (s->searchOrders != nullptr) {
    for (int32_t i = 0; i < s->numSearchOrders; ++i) gen_hook_free(s->searchOrders[i]);
    gen_hook_free(s->searchOrders);
  }
  s->searchOrders = nullptr;
  s->numSearchOrders = 0;
}

}  // namespace

// With four plain maps and current 1, current first gives 1 0 2 3 -1 ascending and 1 3 2 0 -1
// descending; around current gives 1 0 3 2 -1. If slot 2 is an update, the first becomes 2 1 0 3
// -1.
int ST_BuildDnmSearchOrderRow(int current, int n, STDnm* const* slots, int* row,
                              int currentFirst, int ascending, int aroundCurrent,
                              int descending) {
  (void)ascending;
  if (row == nullptr) return 0;
  int k = 0;
  if (slots != nullptr && n > 0) {
    // Updates shadow what they update: the newest (highest slot) first.
    for (int i = n - 1; i >= 0; --i)
      if (is_update(slots[i])) row[k++] = i;
    // An update map in the current slot is already in the row, so only a plain one is moved
    // forward here.
    const bool currentListed =
        currentFirst && current >= 0 && current < n && is_plain(slots[current]);
    if (currentListed) row[k++] = current;
    auto add = [&](int i) {
      if (is_plain(slots[i]) && !(currentListed && i == current)) row[k++] = i;
    };
    if (aroundCurrent) {
      // A current slot past the end starts from the last slot, which leaves nothing for the second
      // loop.
      const int top = current < n ? current : n - 1;
      for (int i = top; i >= 0; --i) add(i);
      for (int i = n - 1; i > top; --i) add(i);
    } else if (descending) {
      for (int i = n - 1; i >= 0; --i) add(i);
    } else {
      for (int i = 0; i < n; ++i) add(i);
    }
  }
  // Readers find the end by this -1, so it is written even when no slot is listed.
  row[k] = -1;
  return 0;
}

int ST_ComputeDnmSearchOrder(STSymTab* s) {
  if (s == nullptr) return -1;
  free_rows(s);
  const int32_t n = s->numDnms > 0 && s->dnms != nullptr ? s->numDnms : 0;
  if (n == 0) return 0;
  auto** rows = static_cast<int32_t**>(gen_hook_calloc(size_t(n), sizeof(int32_t*)));
  if (rows == nullptr) return -1;
  // The table is stored before its rows are filled, so that free_rows can release a partial set if
  // a later allocation fails.
  s->searchOrders = rows;
  s->numSearchOrders = n;
  // As an unsigned value, a negative stored policy lands in the default case.
  const uint32_t p = uint32_t(s->searchOrderPolicy);
  for (int32_t i = 0; i < n; ++i) {
    // Each slot is listed at most once, so n entries and the closing -1 fit.
    rows[i] = static_cast<int32_t*>(gen_hook_calloc(size_t(n) + 1, sizeof(int32_t)));
    if (rows[i] == nullptr) {
      free_rows(s);
      return -1;
    }
    const STDnm* cur = s->dnms[i];
    int currentFirst = 0;
    int mode = ST_SEARCH_ORDER_ASCENDING;
    switch (p) {
      case 0: currentFirst = 1; break;
      case 1: currentFirst = cur != nullptr && cur->preferenceMark != 0; break;
      case 2: currentFirst = cur != nullptr && cur->preferenceMark == 0; break;
      case 3: break;
      case 4: currentFirst = 1; mode = ST_SEARCH_ORDER_DESCENDING; break;
      case 5: mode = ST_SEARCH_ORDER_DESCENDING; break;
      case 6: currentFirst = 1; mode = ST_SEARCH_ORDER_AROUND_CURRENT; break;
      case 7: break;
      default:
        ST_ErrorMessage("[ST_ComputeDnmSearchOrder]: bad dsop=0x%x", p);
        break;
    }
    ST_BuildDnmSearchOrderRow(i, n, s->dnms, rows[i], currentFirst,
                              mode == ST_SEARCH_ORDER_ASCENDING,
                              mode == ST_SEARCH_ORDER_AROUND_CURRENT,
                              mode == ST_SEARCH_ORDER_DESCENDING);
  }
  return 0;
}

int ST_SetDnmSearchOrderPolicy(STSymTab* s, uint32_t policy) {
  if (s == nullptr) return -1;
  if (uint32_t(s->searchOrderPolicy) == policy) return 0;
  // The policy must be stored before the rebuild, which reads it from the symbol table.
  s->searchOrderPolicy = int32_t(policy);
  return ST_ComputeDnmSearchOrder(s);
}

int ST_IsDnmSearchOrderPolicy7(const STSymTab* s) {
  return s != nullptr && s->searchOrderPolicy == 7 ? 1 : 0;
}

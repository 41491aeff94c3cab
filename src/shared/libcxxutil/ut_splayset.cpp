// Pointer pool over the pointer splay set (see ut_splayset.h).

#include "ut_splayset.h"

#include "gen_mem.h"

UTPointerPool::~UTPointerPool() {
  // The order list runs by ascending address.
  for (UTPointerSet::Node* n = set_.first(); n != set_.endNode(); n = n->next)
    gen_hook_free(n->elem);
  set_.clear();
}

void* UTPointerPool::add(void* p) {
  if (p) set_.insert(p);
  return p;
}

void** UTPointerPool::addArray(void** array, int n) {
  if (!array) return array;
  if (n == -1) {
    for (void** q = array; *q; ++q) add(*q);
  } else {
    for (int i = 0; i < n; ++i) add(array[i]);
  }
  add(array);
  return array;
}

void UTPointerPool::forget(void* p) {
  if (p) set_.erase(p);
}

void UTPointerPool::forgetAll() { set_.clear(); }

// Intrusive doubly linked list (see ut_list.h).

#include "ut_list.h"

#include "gen_mem.h"
#include "gen_select.h"
#include "ut_dlink.h"

// Edits the links of caller-allocated nodes and keeps head, tail and count in step with every
// change. Single-node linking and unlinking go through the ut_dlink helpers, while splice, reverse
// and sort rewrite the links themselves. Searches, copies and unique see a value only as the
// 64-bit word after the links. Nodes that are erased or cleared go back through the free hook, so
// they must come from the matching allocation hook.
UTListNode* UTList::pushBack(UTListNode* node) {
  return ut_dlink::linkTail(head, tail, count, node);
}

UTListNode* UTList::pushFront(UTListNode* node) {
  return ut_dlink::linkHead(head, tail, count, node);
}

UTListNode* UTList::insertBefore(UTListNode* before, UTListNode* node) {
  return ut_dlink::linkBefore(head, tail, count, before, node);
}

UTListNode* UTList::unlink(UTListNode* node) {
  return ut_dlink::unlink(head, tail, count, node);
}

UTListNode* UTList::erase(UTListNode* node) {
  // Read before the node is freed, so that loops such as remove and eraseRange can go on from the
  // result.
  UTListNode* next = node->next;
  unlink(node);
  gen_hook_free(node);
  return next;
}

UTListNode* UTList::eraseRange(UTListNode* first, UTListNode* last) {
  while (first && first != last) first = erase(first);
  return last;
}

void UTList::clear() {
  UTListNode* n = head;
  while (n) {
    UTListNode* next = n->next;
    gen_hook_free(n);
    n = next;
  }
  head = tail = nullptr;
  count = 0;
}

void UTList::remove(uint64_t value) {
  UTListNode* n = head;
  while (n) n = ut_list_value(n) == value ? erase(n) : n->next;
}

UTListNode* UTList::find(uint64_t value) const {
  for (UTListNode* n = head; n; n = n->next)
    if (ut_list_value(n) == value) return n;
  return nullptr;
}

UTListNode* UTList::findIf(void* arg, ut_list_predicate predicate) const {
  for (UTListNode* n = head; n; n = n->next)
    if (predicate(n, arg)) return n;
  return nullptr;
}

// The new nodes hold just the 64-bit value word, so a list whose values are wider than 8 bytes
// can't be copied this way.
void UTList::appendCopy(const UTList* other) {
  if (!other) return;
  // Counted, so that appending a list to itself copies it once.
  uint32_t todo = other->count;
  UTListNode* n = other->head;
  for (; todo && n; --todo, n = n->next)
    pushBack(&UTTypedList<uint64_t>::makeNode(ut_list_value(n))->link);
}

void UTList::assignCopy(const UTList* other) {
  // Without this test, clear() would free the source before it is copied.
  if (other == this) return;
  clear();
  appendCopy(other);
}

// Relinks the whole chain in constant time, without allocating or copying. A non-null before must
// be a node of this list.
UTList* UTList::splice(UTListNode* before, UTList* other) {
  if (!other || other == this || !other->head) return other;
  UTListNode* first = other->head;
  UTListNode* last = other->tail;
  if (!before) {
    first->prev = tail;
    if (tail)
      tail->next = first;
    else
      head = first;
    tail = last;
  } else {
    first->prev = before->prev;
    if (before->prev)
      before->prev->next = first;
    else
      head = first;
    last->next = before;
    before->prev = last;
  }
  count += other->count;
  // Emptied so that a later clear() of other doesn't free nodes this list now owns.
  other->head = other->tail = nullptr;
  other->count = 0;
  return other;
}

void UTList::reverse() {
  if (count < 2) return;
  UTListNode* n = head;
  while (n) {
    UTListNode* next = n->next;
    n->next = n->prev;
    n->prev = next;
    n = next;
  }
  UTListNode* h = head;
  head = tail;
  tail = h;
}

// Sorts an array of node pointers and then rebuilds the links from it, so nodes keep their
// addresses and pointers to them stay valid.
void UTList::sort(bool stable, void* context, ut_list_compare_fn compare) {
  if (count < 2) return;
  UTListNode** a =
      static_cast<UTListNode**>(gen_hook_calloc(count, sizeof(UTListNode*)));
  uint32_t n = 0;
  for (UTListNode* p = head; p && n < count; p = p->next) a[n++] = p;
  if (stable)
    gen_qsort_stable(context, a, n, sizeof(UTListNode*), compare, nullptr);
  else
    gen_qsort(context, a, n, sizeof(UTListNode*), compare, nullptr);
  head = a[0];
  tail = a[n - 1];
  head->prev = nullptr;
  tail->next = nullptr;
  for (uint32_t i = 0; i + 1 < n; ++i) {
    a[i]->next = a[i + 1];
    a[i + 1]->prev = a[i];
  }
  gen_hook_free(a);
}

// Compares neighbours only: 3, 3, 5, 3 becomes 3, 5, 3. Sort first to drop all duplicates.
void UTList::unique() {
  if (count < 2) return;
  UTListNode* n = head->next;
  while (n) n = ut_list_value(n) == ut_list_value(n->prev) ? erase(n) : n->next;
}

int ut_list_compare_values(void*, const void* a, const void* b) {
  uint64_t va = ut_list_value(*static_cast<UTListNode* const*>(a));
  uint64_t vb = ut_list_value(*static_cast<UTListNode* const*>(b));
  // Compared, not subtracted, because a 64-bit difference may not fit an int.
  return va < vb ? -1 : (va > vb ? 1 : 0);
}

int ut_list_compare_by(void* compare, const void* a, const void* b) {
  auto fn = reinterpret_cast<ut_list_value_compare_fn>(compare);
  return fn(ut_list_value(*static_cast<UTListNode* const*>(a)),
            ut_list_value(*static_cast<UTListNode* const*>(b)));
}

void* ut_reverse_slist(void* first) {
  void* prev = nullptr;
  void* n = first;
  while (n) {
    void* next = *static_cast<void**>(n);
    *static_cast<void**>(n) = prev;
    prev = n;
    n = next;
  }
  return prev;
}

// UTList: the intrusive doubly linked list of the utility library, and its
// typed node layer UTTypedList<T>.
//
// The core links nodes that the caller allocates (through the calloc-like
// allocation hook, since erase() and clear() free them through the free-like
// hook).  A node is {next, prev} followed by its value; operations that look
// at "the value" read the 64-bit word after the links.  The typed layer makes
// nodes big enough for one T (and never smaller than 8 value bytes, so those
// 64-bit reads stay inside the node), copying values in bitwise.
//
// Destroying a list frees nothing: owners call clear() first.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "gen_mem.h"

struct UTListNode {
  UTListNode* next;
  UTListNode* prev;
};

// The 64-bit value word of a node.
inline uint64_t ut_list_value(const UTListNode* n) {
  uint64_t v;
  memcpy(&v, reinterpret_cast<const char*>(n) + sizeof(UTListNode), sizeof v);
  return v;
}

typedef bool (*ut_list_predicate)(UTListNode* node, void* arg);
// Comparison for UTList::sort: a and b point at node pointers.
typedef int (*ut_list_compare_fn)(void* context, const void* a, const void* b);
// Value comparison handed to ut_list_compare_by as its context.
typedef int (*ut_list_value_compare_fn)(uint64_t a, uint64_t b);

class UTList {
 public:
  UTListNode* head;
  UTListNode* tail;
  uint32_t count;

  UTList() : head(nullptr), tail(nullptr), count(0) {}
  ~UTList() {}
  UTList(const UTList&) = delete;
  UTList& operator=(const UTList&) = delete;

  UTListNode* pushBack(UTListNode* node);
  UTListNode* pushFront(UTListNode* node);
  // Links node in front of before (null: at the tail).
  UTListNode* insertBefore(UTListNode* before, UTListNode* node);
  // Takes node out; its own links are left as they were.
  UTListNode* unlink(UTListNode* node);
  // Unlinks and frees node; answers the node that followed it.
  UTListNode* erase(UTListNode* node);
  // Frees first up to, not including, last (null: to the end); answers last.
  UTListNode* eraseRange(UTListNode* first, UTListNode* last);
  void clear();
  // Frees every node whose value word equals value.
  void remove(uint64_t value);
  UTListNode* find(uint64_t value) const;
  UTListNode* findIf(void* arg, ut_list_predicate predicate) const;
  // Appends a new 8-byte-value node for each value of other, in order.
  void appendCopy(const UTList* other);
  void assignCopy(const UTList* other);
  // Moves all of other's nodes in front of before (null: at the tail).
  UTList* splice(UTListNode* before, UTList* other);
  void reverse();
  // Sorts through an array of node pointers; compare(context, &nodeA, &nodeB).
  void sort(bool stable, void* context, ut_list_compare_fn compare);
  // Frees every node whose value equals that of the node before it.
  void unique();

  bool empty() const { return count == 0; }
};

// Orders nodes by their value words compared unsigned (-1, 0, 1).
int ut_list_compare_values(void* context, const void* a, const void* b);
// Hands the two nodes' value words to the function given as context.
int ut_list_compare_by(void* compare, const void* a, const void* b);
// Reverses a singly linked chain whose nodes keep their next pointer in their
// first word; answers the new first node (the old last), null for null.
void* ut_reverse_slist(void* first);

// Typed node layer: nodes of 16 + sizeof(T) bytes (at least 16 + 8), the
// value copied in bitwise.
template <typename T>
class UTTypedList : public UTList {
  static_assert(std::is_trivially_copyable_v<T>,
                "list values are copied bitwise");

 public:
  struct Node {
    UTListNode link;
    union {
      T value;
      uint64_t word;
    };
  };

  UTTypedList() = default;
  // A list holding the other list's values in order; null gives an empty list.
  explicit UTTypedList(const UTTypedList* other) {
    if (other)
      for (UTListNode* n = other->head; n; n = n->next) append(valueOf(n));
  }
  UTTypedList(const UTTypedList& other) : UTTypedList(&other) {}
  UTTypedList& operator=(const UTTypedList&) = delete;

  static Node* makeNode(const T& v) {
    Node* n = static_cast<Node*>(gen_hook_calloc(1, sizeof(Node)));
    memcpy(&n->value, &v, sizeof(T));
    return n;
  }
  static T& valueOf(UTListNode* n) { return reinterpret_cast<Node*>(n)->value; }
  static const T& valueOf(const UTListNode* n) {
    return reinterpret_cast<const Node*>(n)->value;
  }

  Node* append(const T& v) {
    Node* n = makeNode(v);
    pushBack(&n->link);
    return n;
  }
  Node* prepend(const T& v) {
    Node* n = makeNode(v);
    pushFront(&n->link);
    return n;
  }
  // Unlinks and frees the head node (nothing when empty).
  void popFront() {
    if (head) erase(head);
  }
  const T& front() const { return valueOf(head); }
  const T& back() const { return valueOf(tail); }
};

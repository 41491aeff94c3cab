// UTStringList: an ordered list of text values, a doubly linked list whose
// nodes each hold one UTString.
//
// The list owns its nodes and their values; values are copied in (a UTString
// copy shares the text).  Nodes and heap lists come from the allocation hooks
// (gen_object), so `delete list` is the deleting destructor.  Value equality
// is that of a UTString with a C text: byte-wise, a null text equalling an
// empty value.
#pragma once

#include <cstdint>

#include "gen_mem.h"
#include "ut_string.h"

class UTStringList : public gen_object {
 public:
  struct Node : gen_object {
    UTString value;
    Node* next;
    Node* prev;
    explicit Node(const UTString& v) : value(v), next(nullptr), prev(nullptr) {}
  };

  // Comparison for sort: a and b point at UTString values.
  typedef int (*CompareFn)(void* context, const void* a, const void* b);

  Node* head;
  Node* tail;
  int count;

  UTStringList() : head(nullptr), tail(nullptr), count(0) {}
  explicit UTStringList(const UTStringList* other);  // null: empty
  UTStringList(const UTStringList& other) : UTStringList(&other) {}
  ~UTStringList() { clear(); }
  UTStringList& operator=(const UTStringList& other) {
    assign(&other);
    return *this;
  }

  void clear();
  void assign(const UTStringList* other);     // null: only cleared
  void appendAll(const UTStringList* other);  // null: nothing
  static UTStringList* clone(const UTStringList* list);  // null gives null
  bool equals(const UTStringList& other) const;

  Node* prepend(const UTString& v);
  Node* prepend(const char* v);
  Node* prepend(const char* a, const char* b, const char* c = nullptr);
  Node* append(const UTString& v);
  Node* append(const char* v);
  Node* append(const char* a, const char* b, const char* c = nullptr);
  // Before position; a null position appends.  Answers the new node.
  Node* insertBefore(Node* position, const UTString& v);
  Node* insertBefore(Node* position, const char* v);
  Node* insertBefore(Node* position, const char* a, const char* b,
                     const char* c = nullptr);

  Node* linkHead(Node* node);
  Node* linkTail(Node* node);
  Node* linkBefore(Node* position, Node* node);

  // Unlinks and destroys node; answers the node that followed it.
  Node* remove(Node* node);
  void removeLast();
  void removeAll(const UTString& v);
  void removeAll(const char* v);
  // Removes every value that other holds.
  void removeAllIn(const UTStringList* other);
  Node* find(const UTString& v) const;
  Node* find(const char* v) const;

  // Sorts an array copy of the values (stable or not); with unique, runs of
  // equal neighbours keep only their first value.
  void sort(bool stable, bool unique, CompareFn compare);
  // Byte-wise comparison of two values' texts; context unused.
  static int compareText(void* context, const void* a, const void* b);
  // Appends the values to out, separated by separator (also in front of the
  // first value when out was not empty).
  void join(const char* separator, UTString* out) const;
  // Appends the non-empty fields of text that the characters of separators
  // delimit; an empty separator set appends the whole text.
  void split(const UTString& separators, const UTString& text);

 private:
  static Node* makeNode(const UTString& v) { return new Node(v); }
  static UTString concat(const char* a, const char* b, const char* c);
};

// UTSplaySet: the ordered container of the utility library, and
// UTPointerPool, a set of heap pointers freed together.
//
// A UTSplaySet is a top-down splay tree whose nodes are also threaded, in key
// order, on a doubly linked list closed by an end node kept inside the
// container.  A lookup splays the found node (or the last node the search
// reached) to the root, so repeated lookups of the same few keys are cheap,
// and removal works on the root right after a successful lookup.
//
// The element's key is the element itself (int, pointer) or its member `key`
// (records such as UTStringMapEntry); the rest of the record is its value.
// With AllowEqual, equal keys may be inserted; nodes with equal keys are then
// ordered by node address.  Iteration follows the order list: first() up to
// endNode(), or begin()/end().
//
// Nodes come from the calloc-like allocation hook one at a time and go back
// through the free-like hook.  The end node points into the container, so a
// set is neither copied nor moved.
#pragma once

#include <cstdint>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

#include "gen_mem.h"
#include "ut_string.h"

template <typename E>
struct UTSplayKeyOf {
  static const auto& key(const E& e) {
    if constexpr (requires { e.key; })
      return e.key;
    else
      return e;
  }
  using Key = std::remove_cvref_t<decltype(key(std::declval<const E&>()))>;
};

template <typename E, bool AllowEqual = false,
          typename Less = std::less<typename UTSplayKeyOf<E>::Key>>
class UTSplaySet {
 public:
  using Key = typename UTSplayKeyOf<E>::Key;

  struct Node {
    E elem;
    Node* left;
    Node* right;
    Node* next;  // following node in key order (end after the last)
    Node* prev;  // preceding node in key order (end before the first)
  };

  class iterator {
   public:
    explicit iterator(Node* n) : n_(n) {}
    E& operator*() const { return n_->elem; }
    E* operator->() const { return &n_->elem; }
    iterator& operator++() {
      n_ = n_->next;
      return *this;
    }
    iterator& operator--() {
      n_ = n_->prev;
      return *this;
    }
    bool operator==(const iterator& o) const { return n_ == o.n_; }
    bool operator!=(const iterator& o) const { return n_ != o.n_; }
    Node* node() const { return n_; }

   private:
    Node* n_;
  };

  UTSplaySet() : root_(nullptr), end_{E(), nullptr, nullptr, &end_, &end_}, count_(0) {}
  ~UTSplaySet() { clear(); }
  UTSplaySet(const UTSplaySet&) = delete;
  UTSplaySet& operator=(const UTSplaySet&) = delete;

  uint32_t count() const { return count_; }
  uint32_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  Node* root() const { return root_; }
  Node* endNode() { return &end_; }
  const Node* endNode() const { return &end_; }
  Node* first() const { return end_.next; }
  Node* last() const { return end_.prev; }
  iterator begin() { return iterator(end_.next); }
  iterator end() { return iterator(&end_); }

  static const Key& keyOf(const Node* n) { return UTSplayKeyOf<E>::key(n->elem); }

  // Splays the tree for key and answers the node whose key equals it (with a
  // hint, only the hint node itself counts), or endNode() when there is none.
  // Either way the root is then the last node the search reached.
  Node* splay(const Key& key, const Node* hint = nullptr) {
    Node* t = root_;
    if (!t) return &end_;
    Node* leftTree = nullptr;   // nodes below the key, linked through right
    Node* rightTree = nullptr;  // nodes above the key, linked through left
    Node** leftHook = &leftTree;
    Node** rightHook = &rightTree;
    bool found = false;
    for (;;) {
      bool goLeft;
      if (less_(key, keyOf(t))) {
        goLeft = true;
      } else if (less_(keyOf(t), key)) {
        goLeft = false;
      } else {
        if (!hint || hint == t) {
          found = true;
          break;
        }
        goLeft = addrLess(hint, t);
      }
      if (goLeft) {
        if (!t->left) break;
        prefetchChildren(t->left);
        if (less_(key, keyOf(t->left))) {
          Node* y = t->left;  // rotate right
          t->left = y->right;
          y->right = t;
          t = y;
          if (!t->left) break;
        }
        *rightHook = t;
        rightHook = &t->left;
        t = t->left;
      } else {
        if (!t->right) break;
        prefetchChildren(t->right);
        if (less_(keyOf(t->right), key)) {
          Node* y = t->right;  // rotate left
          t->right = y->left;
          y->left = t;
          t = y;
          if (!t->right) break;
        }
        *leftHook = t;
        leftHook = &t->right;
        t = t->right;
      }
    }
    *leftHook = t->left;
    *rightHook = t->right;
    t->left = leftTree;
    t->right = rightTree;
    root_ = t;
    return found ? t : &end_;
  }

  // Unique sets: false (and no change) when the key is present.  Sets that
  // allow equal keys always insert.
  bool insert(const E& e) { return insertNode(e) != nullptr; }

  // As insert; answers the new node, or null when a unique key was present.
  Node* insertNode(const E& e) {
    const Key& key = UTSplayKeyOf<E>::key(e);
    if constexpr (!AllowEqual) {
      if (root_ && splay(key) != &end_) return nullptr;
    }
    Node* n = static_cast<Node*>(gen_hook_calloc(1, sizeof(Node)));
    new (n) Node{e, nullptr, nullptr, nullptr, nullptr};
    ++count_;
    if (!root_) {
      n->next = n->prev = &end_;
      end_.next = end_.prev = n;
      root_ = n;
      return n;
    }
    const Key& nk = keyOf(n);
    bool before;
    if constexpr (AllowEqual) {
      splay(nk, n);
      Node* r = root_;
      before = !less_(keyOf(r), nk) && (less_(nk, keyOf(r)) || !addrLess(r, n));
    } else {
      before = !less_(keyOf(root_), nk);
    }
    Node* r = root_;
    if (before) {
      n->right = r;
      n->left = r->left;
      r->left = nullptr;
      n->prev = r->prev;
      n->next = r;
      r->prev->next = n;
      r->prev = n;
    } else {
      n->left = r;
      n->right = r->right;
      r->right = nullptr;
      n->next = r->next;
      n->prev = r;
      r->next->prev = n;
      r->next = n;
    }
    root_ = n;
    return n;
  }

  // Removes the root, which the caller has just found with splay().
  void eraseRoot() {
    Node* x = root_;
    if (!x) return;
    --count_;
    x->prev->next = x->next;
    x->next->prev = x->prev;
    if (x->left) {
      root_ = x->left;
      splay(keyOf(x), x);  // brings the largest node of the left subtree up
      root_->right = x->right;
    } else {
      root_ = x->right;
    }
    destroyNode(x);
  }

  // The node of key (one of them when equal keys are allowed), or null.
  Node* find(const Key& key) {
    if (!root_) return nullptr;
    return splay(key) == &end_ ? nullptr : root_;
  }

  bool contains(const Key& key) { return find(key) != nullptr; }

  // The first node whose key is not below key, or endNode().  The search
  // leaves the nearest node at the root, so the answer is the root or a
  // neighbour of it in the order list.
  Node* lowerBound(const Key& key) {
    if (!root_) return &end_;
    splay(key);
    Node* n = root_;
    if (less_(keyOf(n), key)) return n->next;
    while (n->prev != &end_ && !less_(keyOf(n->prev), key)) n = n->prev;
    return n;
  }

  // Removes one element of key; false when there is none.
  bool erase(const Key& key) {
    if (!find(key)) return false;
    eraseRoot();
    return true;
  }

  // Address of the value of key's element, inserting an element with that
  // key and a value-initialised value when there is none.
  template <typename R = E>
  auto operator[](const Key& key) -> decltype(&std::declval<R&>().value) {
    if (Node* n = find(key)) return &n->elem.value;
    E e{};
    e.key = key;
    return &insertNode(e)->elem.value;
  }

  void clear() {
    if (count_ == 0 && !root_) return;
    Node* n = end_.next;
    while (n != &end_) {
      Node* next = n->next;
      destroyNode(n);
      n = next;
    }
    root_ = nullptr;
    count_ = 0;
    end_.next = end_.prev = &end_;
    end_.left = end_.right = nullptr;
  }

 private:
  Node* root_;
  Node end_;
  uint32_t count_;
  [[no_unique_address]] Less less_;

  // The search goes on from c to one of its children (at once after a
  // rotation, after one more comparison otherwise), and on random keys which
  // one is a coin flip the branch predictor often gets wrong.  Fetching both
  // as soon as c is read starts the next level's cache miss without waiting
  // for the comparison, which shortens lookups in sets larger than the
  // caches.  A prefetch never faults, so null children are fine.
  static void prefetchChildren(const Node* c) {
    __builtin_prefetch(c->left);
    __builtin_prefetch(c->right);
  }
  static bool addrLess(const Node* a, const Node* b) {
    return std::less<const Node*>()(a, b);
  }
  static void destroyNode(Node* n) {
    n->~Node();
    gen_hook_free(n);
  }
};

// The instances used by the system.
using UTIntSet = UTSplaySet<int>;
using UTPointerSet = UTSplaySet<void*>;

// Macro table element: name, replacement text and a flag byte.
struct UTStringMapEntry {
  UTString key;
  UTString value;
  uint8_t flag;
};
using UTStringMap = UTSplaySet<UTStringMapEntry>;

// Attribute-group index element: name and one 8-byte value; equal names are
// kept side by side.
struct UTStringMultiMapEntry {
  UTString key;
  uint64_t value;
};
using UTStringMultiMap = UTSplaySet<UTStringMultiMapEntry, true>;

// A set of heap pointers that are freed together, in ascending address order,
// through the free-like hook when the pool is destroyed.
class UTPointerPool : public gen_object {
 public:
  UTPointerPool() = default;
  ~UTPointerPool();
  UTPointerPool(const UTPointerPool&) = delete;
  UTPointerPool& operator=(const UTPointerPool&) = delete;

  // Remembers p (null is ignored, a pointer is remembered once); answers p.
  void* add(void* p);
  template <typename T>
  T* add(T* p) {
    return static_cast<T*>(add(static_cast<void*>(p)));
  }
  // Remembers array[0 .. n-1] (n = -1: up to the first null element) and
  // then the array itself; nothing for a null array.
  void** addArray(void** array, int n);
  // Forgets p without freeing it.
  void forget(void* p);
  // Forgets everything without freeing.
  void forgetAll();

  uint32_t count() const { return set_.count(); }
  bool contains(void* p) { return p && set_.contains(p); }

 private:
  UTPointerSet set_;
};

// UTList core operations, the typed node layer and ut_reverse_slist.

#include "ut_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "ut_test_hooks.h"

namespace {

using U64List = UTTypedList<uint64_t>;
using U32List = UTTypedList<uint32_t>;

// Checks the doubly linked list by building small lists, applying operations and comparing the
// surviving values with a literal vector. Lists are filled through append and read back from head
// along next. After operations that relink nodes they are walked once more to check prev, tail and
// count, which a forward walk of the values cannot show. Lists of type Owned release their nodes
// at scope end, while the other lists have to be emptied by the test itself. The sort test takes
// the standard sorts as its model, and the last test reverses bare chains joined by their first
// field.
template <typename L>
std::vector<uint64_t> values(const L& l) {
  std::vector<uint64_t> out;
  for (UTListNode* n = l.head; n; n = n->next) out.push_back(ut_list_value(n));
  return out;
}

// Links are consistent in both directions and count matches.
void checkLinks(const UTList& l) {
  uint32_t n = 0;
  UTListNode* prev = nullptr;
  for (UTListNode* p = l.head; p; p = p->next) {
    // An ASSERT in this helper returns from the helper alone, so the calling test carries on after
    // a failure here.
    ASSERT_EQ(p->prev, prev);
    prev = p;
    ++n;
  }
  // For an empty list the loop body does not run, so this demands a null tail and the next line a
  // count of 0.
  ASSERT_EQ(l.tail, prev);
  ASSERT_EQ(l.count, n);
}

void fill(U64List& l, std::initializer_list<uint64_t> v) {
  for (uint64_t x : v) l.append(x);
}

// The core frees nothing on destruction; test lists clear themselves.
struct Owned : U64List {
  ~Owned() { clear(); }
};

TEST(UTListCore, EraseInsertUnlink) {
  Owned l;
  fill(l, {1, 2, 3});
  UTListNode* t = l.tail;
  // Nothing follows the tail, so erasing it gives null. Erasing the head of the remaining {1, 2}
  // gives the node now in front, which is the tail as well.
  EXPECT_EQ(l.erase(t), nullptr);
  EXPECT_EQ(ut_list_value(l.tail), 2u);
  EXPECT_EQ(l.erase(l.head), l.tail);
  checkLinks(l);

  Owned e;
  UTListNode* n = &U64List::makeNode(9)->link;
  // A null position means the end. On an empty list the node becomes head and tail at once; later
  // 10 goes behind 9 the same way.
  e.insertBefore(nullptr, n);
  EXPECT_EQ(e.head, n);
  EXPECT_EQ(e.tail, n);
  e.insertBefore(n, &U64List::makeNode(8)->link);
  e.insertBefore(nullptr, &U64List::makeNode(10)->link);
  e.insertBefore(e.tail, &U64List::makeNode(95)->link);
  EXPECT_EQ(values(e), (std::vector<uint64_t>{8, 9, 95, 10}));
  checkLinks(e);

  // An unlinked node keeps its own links, so a loop can step on from it.
  UTListNode* mid = e.head->next;
  UTListNode* after = mid->next;
  UTListNode* before = mid->prev;
  e.unlink(mid);
  EXPECT_EQ(mid->next, after);
  EXPECT_EQ(mid->prev, before);
  EXPECT_EQ(values(e), (std::vector<uint64_t>{8, 95, 10}));
  // unlink does not free the node, so this is done by hand, and only after its links have been
  // read above.
  gen_hook_free(mid);
  checkLinks(e);

  Owned r;
  fill(r, {1, 2, 3, 4, 5});
  UTListNode* four = r.head->next->next->next;
  // The range is half open: 2 and 3 go, 4 stays and is returned. A null end, as below, takes in
  // the tail.
  EXPECT_EQ(r.eraseRange(r.head->next, four), four);
  EXPECT_EQ(values(r), (std::vector<uint64_t>{1, 4, 5}));
  EXPECT_EQ(r.eraseRange(four, nullptr), nullptr);
  EXPECT_EQ(values(r), (std::vector<uint64_t>{1}));
  checkLinks(r);
}

TEST(UTListCore, RemoveUniqueFind) {
  Owned l;
  fill(l, {7, 7, 1, 7, 2, 7});
  EXPECT_EQ(l.find(2), l.tail->prev);
  EXPECT_EQ(l.find(99), nullptr);
  l.remove(7);  // adjacent ones too
  EXPECT_EQ(values(l), (std::vector<uint64_t>{1, 2}));
  checkLinks(l);

  Owned u1;
  fill(u1, {1, 1});
  Owned u2;
  // Only equal neighbours collapse, so {1, 2, 1} stays whole, and the last 3 of {3, 3, 3, 4, 4, 3}
  // survives as a run of its own.
  fill(u2, {1, 2, 1});
  Owned u3;
  fill(u3, {3, 3, 3, 4, 4, 3});
  u1.unique();
  u2.unique();
  u3.unique();
  EXPECT_EQ(values(u1), (std::vector<uint64_t>{1}));
  EXPECT_EQ(values(u2), (std::vector<uint64_t>{1, 2, 1}));
  EXPECT_EQ(values(u3), (std::vector<uint64_t>{3, 4, 3}));
  checkLinks(u3);

  uint64_t want = 3;
  // The test on prev rejects the head, so in {3, 4, 3} the search must pass the first 3 and stop
  // at the tail.
  UTListNode* hit = u3.findIf(&want, [](UTListNode* n, void* arg) {
    return ut_list_value(n) == *static_cast<uint64_t*>(arg) && n->prev;
  });
  EXPECT_EQ(hit, u3.tail);
}

// The value word of a node with a 4-byte value is zero-extended: 64-bit
// comparisons stay inside the node and see only the value.
TEST(UTListCore, FourByteValuesCompareAsTheirValue) {
  // Must exist before the first append, because callocSizes[0] is read below as the size of the
  // first node.
  uttest::CountingHooks hooks;
  U32List l;
  l.append(5);
  // With all 32 bits set, a sign-extended value word would no longer equal 0xFFFFFFFF, so this
  // value tells the two extensions apart.
  l.append(0xFFFFFFFFu);
  l.prepend(5);
  EXPECT_EQ(hooks.counter.callocSizes[0], 24u);  // 16 + at least 8 value bytes
  EXPECT_NE(l.find(0xFFFFFFFFu), nullptr);
  l.unique();
  EXPECT_EQ(l.count, 2u);
  l.remove(5);
  EXPECT_EQ(l.count, 1u);
  EXPECT_EQ(l.front(), 0xFFFFFFFFu);

  U32List src;
  src.append(1);
  src.append(2);
  U32List copy(&src);
  U32List fromNull(static_cast<const U32List*>(nullptr));
  EXPECT_EQ(values(copy), (std::vector<uint64_t>{1, 2}));
  EXPECT_EQ(fromNull.count, 0u);
  copy.popFront();
  EXPECT_EQ(values(copy), (std::vector<uint64_t>{2}));
  copy.popFront();
  copy.popFront();  // empty: nothing
  EXPECT_EQ(copy.head, nullptr);
  // The pops have already emptied copy, and fromNull had no nodes, so clearing these two lists is
  // enough to balance the counts.
  l.clear();
  src.clear();
  EXPECT_EQ(hooks.counter.frees, hooks.counter.callocs);
}

TEST(UTListCore, LargerValuesAndCopies) {
  struct V24 {
    uint64_t a, b, c;
  };
  struct V56 {
    uint64_t w[7];
  };
  UTTypedList<V24> l24;
  UTTypedList<V56> l56;
  l24.append({1, 2, 3});
  l24.append({4, 5, 6});
  V56 big{};
  for (int i = 0; i < 7; ++i) big.w[i] = static_cast<uint64_t>(i * 11);
  l56.append(big);
  EXPECT_EQ(UTTypedList<V24>::valueOf(l24.tail).c, 6u);
  EXPECT_EQ(l56.front().w[6], 66u);
  EXPECT_EQ(sizeof(UTTypedList<V24>::Node), 16u + 24);
  EXPECT_EQ(sizeof(UTTypedList<V56>::Node), 16u + 56);
  l24.clear();
  l56.clear();

  Owned a;
  fill(a, {1, 2});
  Owned b;
  fill(b, {3});
  a.appendCopy(&b);
  a.appendCopy(nullptr);
  // The copy has to stop at the old tail; following the list while it grows would not end.
  a.appendCopy(&a);  // itself: copied once
  EXPECT_EQ(values(a), (std::vector<uint64_t>{1, 2, 3, 1, 2, 3}));
  b.assignCopy(&a);
  EXPECT_EQ(values(b), values(a));
  checkLinks(b);
}

TEST(UTListCore, SpliceAndReverse) {
  Owned empty;
  Owned other;
  fill(other, {1, 2});
  EXPECT_EQ(empty.splice(nullptr, &other), &other);
  EXPECT_EQ(values(empty), (std::vector<uint64_t>{1, 2}));
  EXPECT_EQ(other.count, 0u);
  EXPECT_EQ(other.head, nullptr);
  EXPECT_EQ(other.tail, nullptr);

  Owned front;
  fill(front, {8, 9});
  // Kept to show that splice moves the nodes themselves. The source must end up empty, or both
  // lists would free the same nodes at scope end.
  UTListNode* eight = front.head;
  empty.splice(empty.head, &front);
  EXPECT_EQ(empty.head, eight);
  EXPECT_EQ(values(empty), (std::vector<uint64_t>{8, 9, 1, 2}));
  Owned mid;
  fill(mid, {5});
  empty.splice(empty.tail, &mid);
  EXPECT_EQ(values(empty), (std::vector<uint64_t>{8, 9, 1, 5, 2}));
  empty.splice(nullptr, &mid);  // empty other: nothing
  checkLinks(empty);

  empty.reverse();
  EXPECT_EQ(values(empty), (std::vector<uint64_t>{2, 5, 1, 9, 8}));
  checkLinks(empty);
  Owned one;
  fill(one, {4});
  one.reverse();
  EXPECT_EQ(values(one), (std::vector<uint64_t>{4}));
  checkLinks(one);
}

TEST(UTListCore, SortMatchesStdStableSort) {
  Owned l;
  fill(l, {3, 1, 2});
  l.sort(false, nullptr, ut_list_compare_values);
  EXPECT_EQ(values(l), (std::vector<uint64_t>{1, 2, 3}));
  checkLinks(l);

  // Keys in the high half, arrival order in the low half: a stable sort by
  // key keeps each key's nodes in arrival order.
  std::mt19937 rng(4242);
  auto byKey = [](uint64_t a, uint64_t b) -> int {
    uint64_t ka = a >> 32, kb = b >> 32;
    return ka < kb ? -1 : (ka > kb ? 1 : 0);
  };
  for (int round = 0; round < 30; ++round) {
    // Between 0 and 149 nodes, so empty lists can occur too.
    U64List r;
    std::vector<uint64_t> model;
    int n = static_cast<int>(rng() % 150);
    for (int i = 0; i < n; ++i) {
      // Key 3 arriving at position 5 becomes 0x0000000300000005.
      uint64_t v = (static_cast<uint64_t>(rng() % 8) << 32) | static_cast<uint64_t>(i);
      r.append(v);
      model.push_back(v);
    }
    // The plus turns the captureless lambda into a plain function pointer, which can then be cast
    // to the void pointer argument.
    r.sort(true, reinterpret_cast<void*>(+byKey), ut_list_compare_by);
    std::stable_sort(model.begin(), model.end(),
                     [](uint64_t a, uint64_t b) { return (a >> 32) < (b >> 32); });
    ASSERT_EQ(values(r), model);
    checkLinks(r);
    r.sort(false, nullptr, ut_list_compare_values);
    // The arrival numbers make all words distinct, so an unstable sort has just one possible
    // result.
    std::sort(model.begin(), model.end());
    ASSERT_EQ(values(r), model);
    r.clear();
  }
}

TEST(UTReverseSlist, ChainsOfZeroOneAndMany) {
  EXPECT_EQ(ut_reverse_slist(nullptr), nullptr);
  // next has to come first, since the function gets an untyped pointer and knows nothing of this
  // type.
  struct Link {
    Link* next;
    int v;
  };
  Link one{reinterpret_cast<Link*>(0x1), 1};
  one.next = nullptr;
  EXPECT_EQ(ut_reverse_slist(&one), &one);
  EXPECT_EQ(one.next, nullptr);
  Link c{nullptr, 3}, b{&c, 2}, a{&b, 1};
  Link* first = static_cast<Link*>(ut_reverse_slist(&a));
  std::vector<int> got;
  for (Link* p = first; p; p = p->next) got.push_back(p->v);
  EXPECT_EQ(got, (std::vector<int>{3, 2, 1}));
}

}  // namespace

// UTSplaySet instances checked against the standard containers, and the
// pointer pool.

#include "ut_splayset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ut_test_hooks.h"

namespace {

// Compares the splay-tree containers with std::set, std::multiset and std::map by applying the
// same random operations to both and demanding equal results, counts and order. Each node hangs in
// the tree by left and right and in a sorted ring by next and prev; the end node closes the ring
// and is what splay and lowerBound return when nothing fits. keysInOrder reads the ring alone,
// while checkStructure also walks the tree and requires both to agree. The generators have fixed
// seeds, so the drawn numbers repeat on each run. The last tests check through counting hooks that
// memory is given back.
template <typename Set>
std::vector<typename Set::Key> keysInOrder(Set& s) {
  std::vector<typename Set::Key> out;
  for (auto* n = s.first(); n != s.endNode(); n = n->next) out.push_back(Set::keyOf(n));
  return out;
}

// Checks the tree against the order list: in-order walk of the tree equals
// the list, the list is sorted (strictly for unique sets) with consistent
// back links and end node, and count matches.
template <typename Set, typename Less>
void checkStructure(Set& s, Less less, bool unique) {
  using Node = typename Set::Node;
  std::vector<Node*> inorder;
  // An explicit stack replaces recursion, because a splay tree can become as deep as it has nodes.
  std::vector<Node*> stack;
  Node* t = s.root();
  while (t || !stack.empty()) {
    while (t) {
      stack.push_back(t);
      t = t->left;
    }
    t = stack.back();
    stack.pop_back();
    inorder.push_back(t);
    t = t->right;
  }
  ASSERT_EQ(inorder.size(), s.count());
  ASSERT_EQ(s.endNode()->left, nullptr);
  ASSERT_EQ(s.endNode()->right, nullptr);
  Node* n = s.first();
  // For an empty set first() is the end node, so this also checks that the end node points back to
  // itself.
  ASSERT_EQ(n->prev, s.endNode());
  for (size_t i = 0; i < inorder.size(); ++i) {
    ASSERT_EQ(n, inorder[i]) << "tree and order list differ at " << i;
    ASSERT_EQ(n->next->prev, n);
    if (i > 0) {
      // Equal neighbours pass this check; only a unique set must also pass the strict one that
      // follows.
      ASSERT_FALSE(less(Set::keyOf(n), Set::keyOf(inorder[i - 1])));
      if (unique) {
        ASSERT_TRUE(less(Set::keyOf(inorder[i - 1]), Set::keyOf(n)));
      }
    }
    n = n->next;
  }
  ASSERT_EQ(n, s.endNode());
  ASSERT_EQ(s.last(), inorder.empty() ? s.endNode() : inorder.back());
}

TEST(UTSplaySet, NodeSizes) {
  // The four links take 32 bytes and the element takes the rest: 8 for a padded int or a pointer,
  // 24 in the string map and 16 in the multimap.
  EXPECT_EQ(sizeof(UTIntSet::Node), 40u);
  EXPECT_EQ(sizeof(UTPointerSet::Node), 40u);
  EXPECT_EQ(sizeof(UTStringMap::Node), 56u);
  EXPECT_EQ(sizeof(UTStringMultiMap::Node), 48u);
}

TEST(UTSplaySet, InsertSplayAndEraseRoot) {
  UTIntSet s;
  EXPECT_EQ(s.splay(4), s.endNode());  // empty: end at once
  EXPECT_TRUE(s.insert(5));
  EXPECT_TRUE(s.insert(3));
  EXPECT_TRUE(s.insert(8));
  EXPECT_EQ(keysInOrder(s), (std::vector<int>{3, 5, 8}));
  EXPECT_FALSE(s.insert(5));
  EXPECT_EQ(s.count(), 3u);

  UTIntSet::Node* n8 = s.splay(8);
  ASSERT_NE(n8, s.endNode());
  EXPECT_EQ(s.root(), n8);
  EXPECT_EQ(n8->elem, 8);
  // Removes whatever is at the root, so the splay that brought 8 there has to come first.
  s.eraseRoot();
  EXPECT_EQ(keysInOrder(s), (std::vector<int>{3, 5}));
  EXPECT_EQ(s.count(), 2u);

  // For the ASSERT below to hold, 3 must not be at the root yet, so 5 has to have taken the place
  // of the erased 8.
  UTIntSet::Node* oldRoot = s.root();
  s.splay(3);
  ASSERT_NE(s.root(), oldRoot);
  EXPECT_EQ(s.splay(4), s.endNode());  // missing: end, and the root moved
  // 4 falls between 3 and 5, so either neighbour may have moved up. 100 lies above both keys and
  // has to bring up the greatest, 5.
  EXPECT_TRUE(s.root()->elem == 3 || s.root()->elem == 5);
  EXPECT_EQ(s.splay(100), s.endNode());
  EXPECT_EQ(s.root()->elem, 5);
  checkStructure(s, std::less<int>(), true);

  s.clear();
  EXPECT_EQ(s.count(), 0u);
  EXPECT_EQ(s.first(), s.endNode());
  EXPECT_EQ(s.last(), s.endNode());
  s.clear();  // empty: nothing happens
  EXPECT_EQ(s.first(), s.endNode());
  // find reports a miss with null, lowerBound with the end node, so callers must test for the
  // right one.
  EXPECT_EQ(s.find(3), nullptr);
  EXPECT_EQ(s.lowerBound(3), s.endNode());
}

TEST(UTSplaySet, EqualKeysStaySideBySide) {
  UTStringMultiMap m;
  m.insert({UTString("k"), 1});
  m.insert({UTString("k"), 2});
  m.insert({UTString("a"), 3});
  EXPECT_EQ(m.count(), 3u);
  auto* f = m.find(UTString("k"));
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->elem.value == 1 || f->elem.value == 2);
  std::vector<uint64_t> values;
  for (auto& e : m) values.push_back(e.value);
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0], 3u);
  // The two values under k come in the order of their node addresses, which depends on the
  // allocator, so they are sorted before comparing. The value under a stays in front.
  std::sort(values.begin() + 1, values.end());
  EXPECT_EQ(values[1], 1u);
  EXPECT_EQ(values[2], 2u);
  checkStructure(m, std::less<UTString>(), false);
  // Equal keys are ordered by node address.
  auto* a = m.first()->next;
  // std::less gives a total order even for pointers to unrelated blocks, which the plain operator
  // does not promise.
  EXPECT_TRUE(std::less<void*>()(a, a->next));

  // operator[] finds an existing element or inserts one with value 0.
  *m[UTString("new")] = 7;
  EXPECT_EQ(*m[UTString("new")], 7u);
  EXPECT_EQ(*m[UTString("zzz")], 0u);
  // Three inserted elements plus new and zzz: merely reading a missing key through operator[] adds
  // it.
  EXPECT_EQ(m.count(), 5u);
}

TEST(UTSplaySet, RandomOperationsMatchStdSet) {
  std::mt19937 rng(20240601);
  for (int round = 0; round < 4; ++round) {
    UTIntSet s;
    std::set<int> model;
    int range = round < 2 ? 50 : 5000;
    for (int step = 0; step < 3000; ++step) {
      // Centres the keys on zero: a range of 50 gives -25 to 24. The small range makes duplicates
      // and hits frequent, the large one builds bigger trees.
      int key = static_cast<int>(rng() % static_cast<unsigned>(range)) - range / 2;
      switch (rng() % 5) {
        case 0:
        case 1:
          ASSERT_EQ(s.insert(key), model.insert(key).second);
          break;
        case 2: {
          bool had = model.erase(key) > 0;
          UTIntSet::Node* n = s.splay(key);
          ASSERT_EQ(n != s.endNode(), had);
          // Correct only because the splay has just put this key at the root. After a miss the
          // root holds a different key that must stay.
          if (had) s.eraseRoot();
          break;
        }
        case 3:
          ASSERT_EQ(s.find(key) != nullptr, model.count(key) > 0);
          break;
        default: {
          auto lb = model.lower_bound(key);
          UTIntSet::Node* n = s.lowerBound(key);
          if (lb == model.end())
            ASSERT_EQ(n, s.endNode());
          else
            ASSERT_EQ(n->elem, *lb);
        }
      }
      ASSERT_EQ(s.count(), model.size());
      // A full check visits all nodes, so the large range gets it every 97 steps and the small one
      // after each step.
      if (step % 97 == 0 || range == 50) {
        checkStructure(s, std::less<int>(), true);
        ASSERT_EQ(keysInOrder(s), std::vector<int>(model.begin(), model.end()));
      }
    }
    checkStructure(s, std::less<int>(), true);
    ASSERT_EQ(keysInOrder(s), std::vector<int>(model.begin(), model.end()));
  }
}

TEST(UTSplaySet, RandomOperationsMatchStdMultiset) {
  std::mt19937 rng(777);
  UTStringMultiMap s;
  std::multiset<std::string> model;
  char buf[8];
  for (int step = 0; step < 3000; ++step) {
    snprintf(buf, sizeof buf, "k%02u", static_cast<unsigned>(rng() % 40));
    UTString key(buf);
    switch (rng() % 4) {
      case 0:
      case 1:
        s.insert({key, static_cast<uint64_t>(step)});
        model.insert(buf);
        break;
      case 2: {
        bool had = model.count(buf) > 0;
        // Erasing through an iterator removes a single element; erasing by key would take all
        // equal ones from the model, while the set under test removes one.
        if (had) model.erase(model.find(buf));
        ASSERT_EQ(s.erase(key), had);
        break;
      }
      default: {
        auto* n = s.lowerBound(key);
        auto lb = model.lower_bound(buf);
        if (lb == model.end()) {
          ASSERT_EQ(n, s.endNode());
        } else {
          ASSERT_STREQ(n->elem.key.c_str(), lb->c_str());
          // Among equal keys the first must be returned, so its predecessor is the end node or has
          // a smaller key.
          ASSERT_TRUE(n->prev == s.endNode() || n->prev->elem.key < key);
        }
      }
    }
    ASSERT_EQ(s.count(), model.size());
    if (step % 50 == 0) checkStructure(s, std::less<UTString>(), false);
  }
  checkStructure(s, std::less<UTString>(), false);
  std::vector<std::string> got;
  for (auto& e : s) got.push_back(e.key.c_str());
  EXPECT_EQ(got, std::vector<std::string>(model.begin(), model.end()));
}

TEST(UTSplaySet, PointerAndStringMapsMatchStdMap) {
  std::mt19937 rng(99);
  // Not resized afterwards, so the element addresses used as keys stay valid.
  std::vector<int> objects(300);
  UTPointerSet ps;
  std::set<void*> pmodel;
  UTStringMap sm;
  std::map<std::string, std::string> smodel;
  char k[8], v[8];
  for (int step = 0; step < 2000; ++step) {
    void* p = &objects[rng() % objects.size()];
    snprintf(k, sizeof k, "%u", static_cast<unsigned>(rng() % 100));
    snprintf(v, sizeof v, "v%d", step);
    if (rng() % 3) {
      ASSERT_EQ(ps.insert(p), pmodel.insert(p).second);
      // The value text changes with each step. Since emplace keeps the old value for a known key,
      // a set that overwrote it would fail the final comparison.
      bool fresh = sm.insert({UTString(k), UTString(v), 1});
      ASSERT_EQ(fresh, smodel.emplace(k, v).second);
    } else {
      ASSERT_EQ(ps.erase(p), pmodel.erase(p) > 0);
      ASSERT_EQ(sm.erase(UTString(k)), smodel.erase(k) > 0);
    }
  }
  EXPECT_EQ(keysInOrder(ps), std::vector<void*>(pmodel.begin(), pmodel.end()));
  checkStructure(ps, std::less<void*>(), true);
  checkStructure(sm, std::less<UTString>(), true);
  std::vector<std::pair<std::string, std::string>> got;
  for (auto& e : sm) got.emplace_back(e.key.c_str(), e.value.c_str());
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>(smodel.begin(), smodel.end())));
  // The element type with a value also answers operator[].
  *sm[UTString("fresh")] = "made";
  EXPECT_STREQ(sm.find(UTString("fresh"))->elem.value.c_str(), "made");
  EXPECT_EQ(sm.find(UTString("fresh"))->elem.flag, 0);
}

TEST(UTSplaySet, NodesComeFromTheHooksAndGoBack) {
  // Stands outside the block so that it outlives the map and also counts what the map's destructor
  // frees.
  uttest::CountingHooks hooks;
  {
    UTStringMap m;
    m.insert({UTString("a"), UTString("x"), 0});
    m.insert({UTString("b"), UTString("y"), 0});
    m.erase(UTString("a"));
  }
  int nodes = 0;
  // Texts pass through the same hook, so nodes are told apart by size; the erased one still
  // counts, which makes 2.
  for (uint64_t size : hooks.counter.callocSizes)
    if (size == sizeof(UTStringMap::Node)) ++nodes;
  EXPECT_EQ(nodes, 2);
  EXPECT_EQ(hooks.counter.frees, hooks.counter.callocs);  // texts and nodes
}

TEST(UTPointerPool, AddArrayForgetAndFreeInAddressOrder) {
  uttest::CountingHooks hooks;
  std::vector<void*> expected;
  {
    UTPointerPool pool;
    EXPECT_EQ(pool.add(static_cast<void*>(nullptr)), nullptr);
    EXPECT_EQ(pool.count(), 0u);
    void* a = gen_hook_calloc(1, 16);
    void* b = gen_hook_calloc(1, 16);
    void** arr = static_cast<void**>(gen_hook_calloc(3, sizeof(void*)));
    arr[0] = a;
    arr[1] = b;
    arr[2] = nullptr;
    // A count of -1 means that the array runs up to its null entry. The array block is remembered
    // too, so a, b and arr make 3.
    EXPECT_EQ(pool.addArray(arr, -1), arr);
    EXPECT_EQ(pool.count(), 3u);
    EXPECT_EQ(pool.add(a), a);  // remembered once
    EXPECT_EQ(pool.count(), 3u);
    EXPECT_EQ(pool.addArray(nullptr, 4), nullptr);

    void* c = gen_hook_calloc(1, 8);
    pool.add(c);
    // A forgotten block is the caller's again, which is why c is freed by hand below.
    pool.forget(c);
    pool.forget(nullptr);
    EXPECT_EQ(pool.count(), 3u);
    gen_hook_free(c);

    void* d[2] = {gen_hook_calloc(1, 4), gen_hook_calloc(1, 4)};
    UTPointerPool* other = new UTPointerPool;
    other->addArray(d, 2);  // the array itself is on the stack: forgotten below
    // Without this the pool would try to free stack memory when it is deleted.
    other->forget(d);
    EXPECT_EQ(other->count(), 2u);
    delete other;

    expected = {a, b, static_cast<void*>(arr)};
    std::sort(expected.begin(), expected.end(), std::less<void*>());
    // Drops the earlier entries, so that the log read after the block starts with the pool's
    // destruction.
    hooks.counter.freed.clear();
  }
  // Only the three remembered blocks, in ascending address order.
  std::vector<void*> blocks;
  // The log can also hold blocks that the pool used for itself, so only the expected addresses are
  // picked, in the order they were freed.
  for (void* p : hooks.counter.freed)
    if (std::find(expected.begin(), expected.end(), p) != expected.end()) blocks.push_back(p);
  EXPECT_EQ(blocks, expected);
  EXPECT_EQ(hooks.counter.frees, hooks.counter.callocs);

  UTPointerPool kept;
  void* e = gen_hook_calloc(1, 4);
  kept.add(e);
  // Gives up the blocks without freeing them, so e has to be released here and the pool's
  // destructor leaves it alone.
  kept.forgetAll();
  EXPECT_EQ(kept.count(), 0u);
  gen_hook_free(e);
}

}  // namespace

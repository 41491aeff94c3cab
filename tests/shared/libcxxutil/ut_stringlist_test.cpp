// UTStringList: linking, searching, sorting, joining and splitting.

#include "ut_stringlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "ut_test_hooks.h"

namespace {

// Builds short lists, changes them and compares their values, read front to back into a vector,
// with plain expected vectors. A second helper checks back pointers, tail and count, which a walk
// along next alone would not reveal. Several tests hand a list, or a value inside it, to a call
// that changes that same list, so the order in which the call reads, links and frees matters.
std::vector<std::string> V(const UTStringList& l) {
  std::vector<std::string> out;
  for (UTStringList::Node* n = l.head; n; n = n->next) out.emplace_back(n->value.c_str());
  return out;
}

// A failed ASSERT returns from this helper only, and the calling test goes on. For an empty list
// prev stays null, so tail must be null too.
void checkLinks(const UTStringList& l) {
  int n = 0;
  UTStringList::Node* prev = nullptr;
  for (UTStringList::Node* p = l.head; p; p = p->next) {
    ASSERT_EQ(p->prev, prev);
    prev = p;
    ++n;
  }
  ASSERT_EQ(l.tail, prev);
  ASSERT_EQ(l.count, n);
}

using Strs = std::vector<std::string>;

TEST(UTStringList, AddingAndLinking) {
  UTStringList l;
  l.append("b");
  l.prepend("a");
  l.append("c", nullptr, "d");
  UTStringList::Node* n = l.insertBefore(nullptr, "z");
  EXPECT_EQ(n, l.tail);
  l.insertBefore(l.head->next, UTString("ins"));
  l.insertBefore(l.head, "x", "y");
  EXPECT_EQ(V(l), (Strs{"xy", "a", "ins", "b", "cd", "z"}));
  checkLinks(l);
  l.append(static_cast<const char*>(nullptr));
  EXPECT_TRUE(l.tail->value.isNull());
  EXPECT_EQ(l.find(""), l.tail);  // a null value equals the empty text
  EXPECT_EQ(l.find(static_cast<const char*>(nullptr)), l.tail);
  EXPECT_EQ(l.find("b"), l.head->next->next->next);
  EXPECT_EQ(l.find("nope"), nullptr);
}

TEST(UTStringList, RemovingAndSetDifference) {
  UTStringList l;
  for (const char* s : {"a", "b", "a", "c", "a"}) l.append(s);
  UTStringList::Node* second = l.head->next;
  EXPECT_EQ(l.remove(l.head), second);
  EXPECT_EQ(l.head, second);
  l.removeAll("a");
  EXPECT_EQ(V(l), (Strs{"b", "c"}));
  l.removeLast();
  l.removeLast();
  l.removeLast();  // empty: nothing
  EXPECT_EQ(l.count, 0);
  EXPECT_EQ(l.head, nullptr);

  UTStringList m;
  for (const char* s : {"p", "q", "r", "q", "s"}) m.append(s);
  // The reference passed in belongs to the first "q" removed, yet the second "q" must still be
  // found, so the text has to outlive that node.
  m.removeAll(m.head->next->value);  // the value of a node that goes
  EXPECT_EQ(V(m), (Strs{"p", "r", "s"}));
  UTStringList drop;
  drop.append("s");
  drop.append("p");
  drop.append("zz");
  m.removeAllIn(&drop);
  m.removeAllIn(nullptr);
  EXPECT_EQ(V(m), (Strs{"r"}));
  checkLinks(m);
  m.removeAllIn(&m);
  EXPECT_EQ(m.count, 0);
}

TEST(UTStringList, CopiesAssignAndEquals) {
  UTStringList a;
  a.append("x");
  a.append("y");
  UTStringList b(&a);
  UTStringList c(static_cast<const UTStringList*>(nullptr));
  EXPECT_TRUE(a.equals(b));
  EXPECT_EQ(c.count, 0);
  EXPECT_EQ(a.head->value.c_str(), b.head->value.c_str());  // values share texts
  UTStringList perm;
  perm.append("y");
  perm.append("x");
  EXPECT_FALSE(a.equals(perm));
  perm.removeLast();
  EXPECT_FALSE(a.equals(perm));

  // The end has to be fixed before nodes are added, or the walk would keep meeting its own copies.
  a.appendAll(&a);  // itself: copied once
  EXPECT_EQ(V(a), (Strs{"x", "y", "x", "y"}));
  a.assign(&a);
  EXPECT_EQ(V(a), (Strs{"x", "y", "x", "y"}));
  a.assign(&perm);
  EXPECT_EQ(V(a), (Strs{"y"}));
  a.assign(nullptr);
  EXPECT_EQ(a.count, 0);
  a.appendAll(nullptr);
  EXPECT_EQ(a.count, 0);

  uttest::CountingHooks hooks;
  // The values keep sharing their texts with b, so no text is allocated or freed; cloning null
  // allocates nothing either.
  UTStringList* k = UTStringList::clone(&b);
  EXPECT_EQ(V(*k), (Strs{"x", "y"}));
  EXPECT_EQ(UTStringList::clone(nullptr), nullptr);
  delete k;
  EXPECT_EQ(hooks.counter.callocs, 3);  // the list and its two nodes
  EXPECT_EQ(hooks.counter.frees, 3);
}

TEST(UTStringList, SortUniqueAndStable) {
  UTStringList l;
  for (const char* s : {"c", "a", "c", "b"}) l.append(s);
  l.sort(false, true, UTStringList::compareText);
  EXPECT_EQ(V(l), (Strs{"a", "b", "c"}));
  EXPECT_EQ(l.count, 3);
  checkLinks(l);

  // A comparison on the first character only: a stable sort keeps the
  // order of values that compare equal.
  auto firstChar = [](void*, const void* a, const void* b) -> int {
    return static_cast<const UTString*>(a)->c_str()[0] - static_cast<const UTString*>(b)->c_str()[0];
  };
  std::mt19937 rng(8080);
  for (int round = 0; round < 20; ++round) {
    UTStringList r;
    std::vector<std::string> model;
    int n = 1 + static_cast<int>(rng() % 120);
    for (int i = 0; i < n; ++i) {
      std::string v(1, static_cast<char>('a' + rng() % 6));
      // The running number makes each value distinct, so a swap between two with the same first
      // letter shows up.
      v += std::to_string(i);
      r.append(v.c_str());
      model.push_back(v);
    }
    r.sort(true, false, firstChar);
    std::stable_sort(model.begin(), model.end(),
                     [](const std::string& a, const std::string& b) { return a[0] < b[0]; });
    ASSERT_EQ(V(r), model);
    // Unique removes runs of equal values only (not of equal keys).
    r.append(r.tail->value);
    // The appended copy of the last value lands next to it and is dropped. Values such as a1 and
    // a5 stay although firstChar calls them equal, so duplicates are judged by text and not by the
    // comparison.
    r.sort(true, true, firstChar);
    ASSERT_EQ(V(r), model);
    checkLinks(r);
  }
}

TEST(UTStringList, Join) {
  UTStringList l;
  l.append("x");
  l.append("y");
  UTString out;
  l.join(",", &out);
  EXPECT_STREQ(out.c_str(), "x,y");
  UTString q("q");
  // An output that already has text gets a separator before the first value as well.
  l.join(",", &q);
  EXPECT_STREQ(q.c_str(), "q,x,y");
  l.join(nullptr, &q);
  EXPECT_STREQ(q.c_str(), "q,x,yxy");
  l.join(",", nullptr);
  UTStringList empty;
  UTString untouched("u");
  empty.join(",", &untouched);
  EXPECT_STREQ(untouched.c_str(), "u");

  // The output may share its text with a value, and the separator may be
  // part of the output itself.
  UTStringList s;
  UTString shared("ab");
  s.append(shared);
  s.append(shared);
  s.join("-", &shared);
  EXPECT_STREQ(shared.c_str(), "ab-ab-ab");
  UTString sep("+");
  // The separator is the output's own text, so it must be kept as "+" while the output grows: "+",
  // then "+ab" twice.
  s.join(sep.c_str(), &sep);
  EXPECT_STREQ(sep.c_str(), "++ab+ab");
}

TEST(UTStringList, Split) {
  // Each character of seps separates on its own and empty fields are dropped; with no separators
  // the text is one field, blanks included. Fields go after the nodes already there.
  struct Case {
    const char* seps;
    const char* text;
    Strs fields;
  } cases[] = {
      {", ", ",a,, b ,", {"a", "b"}},
      {"", ",a,, b ,", {",a,, b ,"}},
      {",", "", {}},
      {",", ",,,", {}},
      {":", "one:two:three", {"one", "two", "three"}},
      {";", "whole", {"whole"}},
  };
  for (const Case& c : cases) {
    UTStringList l;
    l.append("pre");
    l.split(c.seps, c.text);
    Strs want = {"pre"};
    want.insert(want.end(), c.fields.begin(), c.fields.end());
    EXPECT_EQ(V(l), want) << c.seps << " | " << c.text;
    checkLinks(l);
  }
  UTStringList self;
  self.append("a,b");
  self.split(",", self.head->value);
  EXPECT_EQ(V(self), (Strs{"a,b", "a", "b"}));
}

}  // namespace

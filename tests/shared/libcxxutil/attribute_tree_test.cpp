// Attribute trees: entries, typed getters, the child index, names, sorting
// and copying.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "parser_test_util.h"
#include "ut_attribute.h"

using parsertest::MessageLog;

namespace {

// Returns the text that writeTo produces, captured through an in-memory stream. The stream has to
// be closed before buf and len are read, because open_memstream only guarantees them after a flush
// or close. The buffer then belongs to the caller, hence the free. The flat setting stays on f
// after the call.
std::string written(UTAttributeFile& f, bool flat = false) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* s = open_memstream(&buf, &len);
  f.setFlatFormat(flat);
  EXPECT_TRUE(f.writeTo(s));
  fclose(s);
  std::string r(buf, len);
  free(buf);
  return r;
}

// Lists child names in sibling order. Passing false to both calls keeps hidden children in the
// walk.
std::vector<std::string> childNames(const UTAttributeGroup* g) {
  std::vector<std::string> v;
  for (UTAttributeGroup* c = g->firstChild(false); c; c = c->nextSibling(false))
    v.push_back(c->name());
  return v;
}

TEST(AttributeTree, RepeatedAddsKeepEveryEntryAndLookupsTakeTheFirst) {
  UTAttributeFile f("Service Router");
  // The add calls answer whether the name was already present, so the first gives false and the
  // second true, yet both entries are stored.
  EXPECT_FALSE(f.addInt32("Port", 1));
  EXPECT_TRUE(f.addInt32("Port", 2));
  EXPECT_EQ(f.attributeCount(), 2u);
  EXPECT_EQ(f.getInt32("Port", -1), 1);
  int seen = 0;
  for (const UTAttribute* e = f.firstAttribute(); e; e = f.nextAttribute(e)) ++seen;
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(written(f), "Port = 1\nPort = 2\n");
}

TEST(AttributeTree, SetRetypesOnlyTheFirstEntry) {
  UTAttributeGroup g("g");
  g.addStrList("x", "a");
  g.appendStrList("x", "b");
  g.addString("x", "later");
  // The first x is a two-node list at this point. Setting it replaces type and value in place, and
  // the string entry behind it is left alone.
  EXPECT_TRUE(g.setInt32("x", 5));
  const UTAttribute* e = g.firstAttribute();
  EXPECT_EQ(e->type, UT_ATTR_INT32);
  EXPECT_EQ(UTAttributeGroup::int32Value(e), 5);
  EXPECT_STREQ(UTAttributeGroup::stringValue(g.nextAttribute(e)), "later");
}

TEST(AttributeTree, RequiredGettersWarnAndAnswerTheDefault) {
  MessageLog log;
  UTAttributeGroup root("cfg");
  UTAttributeGroup* a = root.addChild("a");
  a->addString("x", "12");
  // The entry exists but holds a string, and getInt32 does not convert "12". A wrong type
  // therefore counts as missing: the default 7 comes back and the warning names the group by its
  // dotted path.
  EXPECT_EQ(a->getInt32("x", 7), 7);
  EXPECT_EQ(log.text(), "warning: \"cfg.a\": is missing required int32 attribute \"x\"\n");
  log.clear();
  // The optional getters give the same default for a wrong type or an absent name, but log
  // nothing.
  EXPECT_EQ(a->getOptionalInt32("x", 7), 7);
  EXPECT_EQ(a->getOptionalString("none", "d"), std::string("d"));
  EXPECT_TRUE(log.lines.empty());
  EXPECT_EQ(a->getString("missing", "d"), std::string("d"));
  EXPECT_EQ(log.text(), "warning: \"cfg.a\": is missing required str attribute \"missing\"\n");
}

TEST(AttributeTree, ParsedIntegers) {
  MessageLog log;
  struct Case {
    const char* text;
    int32_t want32;
    int64_t want64;
  } cases[] = {
      {"0x10", 16, 16}, {"12abc", 7, 7},   {"-1", 7, 7},         {"017", 15, 15},
      {"", 7, 7},       {"4294967296", 7, 4294967296LL}, {"5", 5, 5},
  };
  for (const Case& c : cases) {
    UTAttributeGroup g("g");
    g.addString("n", c.text);
    EXPECT_EQ(g.getInt32Parsed("n", 7), c.want32) << c.text;
    EXPECT_EQ(g.getInt64Parsed("n", 7, false), c.want64) << c.text;
  }
  UTAttributeGroup g("g");
  g.addInt32("n", 3);
  EXPECT_EQ(g.getInt32Parsed("n", 7), 3);
  // The log has been open since before the loop, so this also shows that unparsable text falls
  // back silently. Only the absent name below draws a warning.
  EXPECT_TRUE(log.lines.empty());
  EXPECT_EQ(g.getInt32Parsed("other", 7), 7);
  EXPECT_EQ(log.text(), "warning: \"g\": is missing required str attribute \"other\"\n");
}

TEST(AttributeTree, Int64WidensInt32) {
  UTAttributeGroup g("g");
  g.addInt32("v", -1);
  // The last argument chooses how the upper half is filled. With true, the 32 bits of -1 are
  // zero-extended to 0xFFFFFFFF; with false they are sign-extended and stay -1. The static
  // int64Value sign-extends too.
  EXPECT_EQ(g.getInt64("v", 0, true), 0xFFFFFFFFLL);
  EXPECT_EQ(g.getInt64("v", 0, false), -1);
  EXPECT_EQ(UTAttributeGroup::int64Value(g.firstAttribute()), -1);
}

TEST(AttributeTree, BooleanViewOfEntries) {
  struct Case {
    const char* text;
    bool want;
  } cases[] = {{"  TRUE", true}, {"\t\nyes", true}, {"On", true},  {"1", true},
               {"tru", false},   {"2", false},      {"", false},   {"true ", false}};
  // Leading white space and letter case are ignored, but the rest must match a whole word: "tru"
  // and "true " with its trailing space are both false.
  for (const Case& c : cases) {
    UTAttributeGroup g("g");
    g.addString("b", c.text);
    EXPECT_EQ(UTAttributeGroup::attributeAsBool(g.firstAttribute()), c.want) << c.text;
  }
  UTAttributeGroup g("g");
  g.addInt32("i", 2);
  g.addInt64("w", 1);
  // An int32 of 2 is true although the text "2" is not, and an int64 entry reads as false even
  // when it holds 1.
  EXPECT_TRUE(UTAttributeGroup::attributeAsBool(g.findAttribute("i")));
  EXPECT_FALSE(UTAttributeGroup::attributeAsBool(g.findAttribute("w")));
}

TEST(AttributeTree, FullNames) {
  fstest::ScratchDir dir;
  fstest::write_file(dir / "cfg.txt", "a.b.x = 1\n");
  UTAttributeFile f("f");
  ASSERT_TRUE(f.read((dir / "cfg.txt").c_str()));
  UTAttributeGroup* b = f.findChild("a", "b");
  ASSERT_NE(b, nullptr);
  // With true, the name starts with the path of the file that was read and a colon, and the root's
  // own name "f" does not appear. The root itself is then just the path and the colon.
  EXPECT_EQ(fstest::own(b->fullName(true)), dir / "cfg.txt:a.b");
  EXPECT_EQ(fstest::own(f.fullName(true)), dir / "cfg.txt:");
  EXPECT_EQ(fstest::own(b->fullName(false)), "a.b");

  fstest::write_file(dir / "inc.txt", "y = 2\n");
  fstest::write_file(dir / "two.txt", "%include \"inc.txt\"\n");
  // This read draws in a second and a third file. The group b survives it, and its full name no
  // longer carries a file prefix.
  ASSERT_TRUE(f.read((dir / "two.txt").c_str()));
  EXPECT_EQ(fstest::own(b->fullName(true)), "a.b");

  UTAttributeGroup plain("cfg");
  UTAttributeGroup* pb = plain.addChild("a")->addChild("b");
  EXPECT_EQ(fstest::own(pb->fullName(true)), "cfg.a.b");
}

TEST(AttributeTree, TheIndexHoldsTheChildAddedLast) {
  UTAttributeGroup g("g");
  UTAttributeGroup* first = g.addChild("x");
  UTAttributeGroup* second = g.addChild("x");
  g.addChild("");
  g.addChild("");
  // Both x children are in the list, but lookup by name reaches the later one. Children with an
  // empty name are listed and counted, yet cannot be found by name.
  EXPECT_EQ(g.findChild("x"), second);
  EXPECT_EQ(g.findChild(""), nullptr);
  EXPECT_EQ(g.childCount(false), 4);
  // Removes the child that lookup would find, here the second x. The first x is not put into the
  // index in its place.
  g.removeChild("x", true);
  EXPECT_EQ(g.findChild("x"), nullptr);  // the other one is only listed
  EXPECT_EQ(g.firstChild(false), first);
  EXPECT_EQ(g.childCount(false), 3);
  first->setHidden(true);
  // Passing true leaves hidden children out, so of the three remaining only the two unnamed ones
  // count.
  EXPECT_EQ(g.childCount(true), 2);
  EXPECT_NE(g.firstChild(true), first);
  // Detaching hands the child back with its parent cleared. It no longer belongs to g, so the test
  // deletes it.
  EXPECT_EQ(g.detachChild(first, false), first);
  EXPECT_EQ(first->parent(), nullptr);
  delete first;
  EXPECT_EQ(g.childCount(false), 2);
}

TEST(AttributeTree, SortingByKeyWithAndWithoutFallBack) {
  auto make = [](UTAttributeGroup& g) {
    g.addChild("d")->addString("order", "b");
    g.addChild("a");  // no key
    g.addChild("c")->addString("order", "a");
    g.addChild("bb");  // no key; "bb" sorts between "a" and "b" as a fallback
  };
  UTAttributeGroup withFallBack("g");
  make(withFallBack);
  // With fall back, a child without the key sorts by its name. The keys are then a="a", c="a",
  // d="b" and bb="bb", which gives a, c, d, bb.
  withFallBack.sortChildren("order", nullptr, false, true);
  EXPECT_EQ(childNames(&withFallBack), (std::vector<std::string>{"a", "c", "d", "bb"}));

  UTAttributeGroup without("g");
  make(without);
  // Without fall back, the children lacking the key go behind those that have it: c with "a", d
  // with "b", then a and bb.
  without.sortChildren("order", nullptr, false, false);
  EXPECT_EQ(childNames(&without), (std::vector<std::string>{"c", "d", "a", "bb"}));

  UTAttributeGroup byName("g");
  byName.addChild("b");
  byName.addChild("B");
  byName.addChild("a");
  // The default order is by name and case-sensitive, so "B" comes before "a".
  byName.sortChildren();
  EXPECT_EQ(childNames(&byName), (std::vector<std::string>{"B", "a", "b"}));
  byName.addChild("A");
  byName.sortChildren(nullptr, nullptr, true, false);
  // When case is ignored, "a" and "A" compare equal and either may lead. Setting bit 0x20 folds an
  // ASCII letter to lower case, so the check accepts both orders.
  EXPECT_EQ(byName.firstChild(false)->name()[0] | 0x20, 'a');
  EXPECT_EQ(byName.firstChild(false)->nextSibling(false)->name()[0] | 0x20, 'a');
}

TEST(AttributeTree, MovingChildrenToTheFrontReversesThem) {
  UTAttributeGroup g("g");
  for (const char* n : {"m", "a", "m", "b", "m"}) g.addChild(n)->addInt32("i", 0);
  // Mark the three m children to see their order.
  int i = 1;
  for (UTAttributeGroup* c = g.firstChild(false); c; c = c->nextSibling(false))
    if (!strcmp(c->name(), "m")) c->setInt32("i", i++);
  // Each later match is moved to the front in turn: m1 a m2 b m3 becomes m2 m1 a b m3 and then m3
  // m2 m1 a b. The other children keep their order.
  g.moveChildrenToFront("m");
  std::vector<std::string> order;
  for (UTAttributeGroup* c = g.firstChild(false); c; c = c->nextSibling(false))
    order.push_back(std::string(c->name()) + std::to_string(c->getInt32("i", -1)));
  // The first child already leads and is not moved.
  EXPECT_EQ(order, (std::vector<std::string>{"m3", "m2", "m1", "a0", "b0"}));
  // Appending after the moves checks that the end of the list is still tracked correctly, since m3
  // was the last child before.
  g.addChild("z");
  EXPECT_STREQ(childNames(&g).back().c_str(), "z");
}

TEST(AttributeTree, RemovingTheLastAttributeFreesTheArray) {
  UTAttributeGroup g("g");
  g.addString("a", "1");
  g.addString("b", "2");
  EXPECT_TRUE(g.removeAttribute("a"));
  EXPECT_STREQ(g.firstAttribute()->name, "b");
  EXPECT_TRUE(g.removeAttribute("b"));
  EXPECT_FALSE(g.removeAttribute("b"));
  EXPECT_EQ(g.attributeCount(), 0u);
  EXPECT_EQ(g.firstAttribute(), nullptr);
  // The group has to accept a new entry after its storage has become empty.
  g.addString("c", "3");
  EXPECT_STREQ(g.getString("c", nullptr), "3");
}

TEST(AttributeTree, FilenameCheck) {
  MessageLog log;
  UTAttributeGroup g("g");
  g.addString("p", "C:x");
  g.addString("q", "C:\\x");
  g.addString("r", "C:/x");
  g.addString("s", "C:");
  // The value comes back unchanged. The warning is for a drive letter and colon followed directly
  // by a name; a slash, a backslash or nothing after the colon is accepted.
  EXPECT_STREQ(g.getFilename("p", nullptr), "C:x");
  EXPECT_EQ(log.text(),
            "warning: filename attribute \"p\" appears to not have been backslashed \"C:x\"\n");
  log.clear();
  g.getFilename("q", nullptr);
  g.getOptionalFilename("r", nullptr);
  g.getFilename("s", nullptr);
  EXPECT_TRUE(log.lines.empty());
  // The default is checked as well: the attribute is absent, and "D:y" still draws the warning.
  g.getOptionalFilename("none", "D:y");
  EXPECT_TRUE(log.has("\"none\" appears to not have been backslashed \"D:y\""));
}

TEST(AttributeTree, ListsAppendAndSetFromChains) {
  UTAttributeGroup g("g");
  g.addString("s", "old");
  g.appendString("s", "er");
  EXPECT_STREQ(g.getString("s", nullptr), "older");
  g.appendStrList("s", "one");  // a str becomes a one-node list
  g.appendStrList("s", "two");
  const UTAttrStrNode* n = g.getStrList("s");
  ASSERT_NE(n, nullptr);
  EXPECT_STREQ(n->text, "one");
  EXPECT_STREQ(n->next->text, "two");
  EXPECT_EQ(n->next->next, nullptr);

  UTAttributeGroup h("h");
  h.addInt32("s", 1);
  // Setting from a chain retypes the int32 entry to a string list.
  h.setStrListFrom("s", n);
  EXPECT_EQ(h.firstAttribute()->type, UT_ATTR_STR_LIST);
  // Source and destination are the same entry here, so the setter must not lose the nodes before
  // it has read them.
  h.setStrListFrom("s", h.getStrList("s"));  // its own chain
  int count = 0;
  // The array ends in a null pointer that count leaves out. With true, the strings belong to the
  // caller too, so each one is freed before the array, using gen_hook_free.
  char** argv = UTAttributeGroup::attributeArgv(h.firstAttribute(), true, &count);
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(argv[0], "one");
  EXPECT_STREQ(argv[1], "two");
  EXPECT_EQ(argv[2], nullptr);
  for (int i = 0; i < count; ++i) gen_hook_free(argv[i]);
  gen_hook_free(argv);

  h.addInt32("e", 1);
  h.setStrListFrom("e", nullptr);  // an empty chain empties, type unchanged
  EXPECT_EQ(h.findAttribute("e")->type, UT_ATTR_INT32);
  EXPECT_EQ(UTAttributeGroup::attributeArgv(h.findAttribute("e"), false, &count), nullptr);
  EXPECT_EQ(count, 0);

  h.addInt32List("l", 1);
  h.appendInt32List("l", -2);
  UTAttributeGroup k("k");
  k.setInt32ListFrom("l", h.getInt32List("l"));
  const UTAttrInt32Node* in = k.getInt32List("l");
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->value, 1);
  EXPECT_EQ(in->next->value, -2);
}

TEST(AttributeTree, CloneAndCopies) {
  UTAttributeGroup g("g");
  g.addInt32("n", 1);
  g.addInt32("n", 2);
  g.addStrList("e", "x");
  g.setStrListFrom("e", nullptr);  // an emptied list is not cloned
  UTAttributeGroup* c = g.addChild("c");
  c->addString("s", "t");
  c->setHidden(true);
  UTAttributeGroup* copy = g.clone();
  // Three entries shrink to one because clone keeps a single entry per name and drops the emptied
  // list.
  EXPECT_EQ(copy->attributeCount(), 1u);  // one n, the last value
  EXPECT_EQ(copy->getInt32("n", 0), 2);
  ASSERT_NE(copy->findChild("c"), nullptr);
  EXPECT_STREQ(copy->findChild("c")->getString("s", nullptr), "t");
  EXPECT_FALSE(copy->findChild("c")->isHidden());  // copyChild copies no flags
  delete copy;

  // A deep copy of a group into its own child stays finite.
  UTAttributeGroup* inner = c->copyChild(&g, true, "again");
  EXPECT_EQ(inner->attributeCount(), 3u);  // entries as they are, order kept
  EXPECT_NE(inner->findChild("c"), nullptr);
  // The copy of g inside "again" has its own c, but that c lacks "again". The group being built is
  // not copied into itself, which ends the recursion.
  EXPECT_EQ(inner->findChild("c")->findChild("again"), nullptr);
  EXPECT_EQ(g.findChild("c", "again", "c"), inner->findChild("c"));
}

TEST(AttributeTree, MacrosOfTheFileObject) {
  MessageLog log;
  UTAttributeFile f("f");
  EXPECT_NE(f.lookupMacro("__ZENTA_HOST__", false), nullptr);
  // The text is split at the first equals sign, so A becomes "1=2". Without an equals sign the
  // macro is defined as empty.
  f.defineMacroAssignment("A=1=2");
  f.defineMacroAssignment("B");
  f.defineMacroInt("C", -5);
  EXPECT_STREQ(f.lookupMacro("A", true), "1=2");
  EXPECT_STREQ(f.lookupMacro("B", true), "");
  EXPECT_STREQ(f.lookupMacro("C", true), "-5");
  EXPECT_EQ(f.lookupMacro("D", true), nullptr);
  EXPECT_EQ(log.text(), "error: macro not defined(D) ...\n");
  UTAttributeGroup g("g");
  g.addString("S", "s");
  g.addInt32("I", 3);
  UTAttributeFile other("o");
  other.defineMacro("A", "other");
  other.defineMacro("E", "e");
  f.defineMacrosFromGroup(&g);
  // Merging adds E but does not overwrite the A that f already has.
  f.mergeMacros(&other);
  EXPECT_STREQ(f.lookupMacro("S", false), "s");
  EXPECT_STREQ(f.lookupMacro("I", false), "");
  EXPECT_STREQ(f.lookupMacro("A", false), "1=2");
  EXPECT_STREQ(f.lookupMacro("E", false), "e");
}

TEST(AttributeTree, AnOwnedClientIsDestroyedWithTheFile) {
  // Being static, the variable can be used by the lambda without a capture, which lets the lambda
  // convert to a plain function pointer.
  static int destroyedWith = 0;
  auto* client = new ut_file_parser_client(
      nullptr, [](void*, int flags) { destroyedWith = flags; }, nullptr, nullptr, nullptr,
      nullptr, nullptr, nullptr);
  // The true argument gives the client to the file object, so deleting the file runs the client's
  // destroy callback, with flags 3.
  delete new UTAttributeFile("f", client, true);
  EXPECT_EQ(destroyedWith, 3);
}

}  // namespace

// Attribute files: the statement reader, the nested and flat writers, the
// reader's error messages (golden file) and write/read/write round trips.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "golden_util.h"
#include "parser_test_util.h"
#include "ut_attribute.h"

using parsertest::MessageLog;

namespace {

// Writes attribute trees as nested or flat text, reads text back, and compares values, output
// bytes and the reader's messages. These three switches, all off by default, are handed by
// readText to a new UTAttributeFile before it parses, so neither options nor attributes carry over
// from one case to the next. Where messages matter, a MessageLog is created ahead of the call
// under test and looked at afterwards. The last test builds random trees from fixed seeds and
// requires that writing, reading and writing again gives the same text.
struct Options {
  bool flat = false, sizes = false, intLists = false;
};

std::string writeText(UTAttributeFile& f) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* s = open_memstream(&buf, &len);
  EXPECT_TRUE(f.writeTo(s));
  // The stream sets buf and len only when flushed or closed, so the close has to come before the
  // copy.
  fclose(s);
  std::string r(buf, len);
  // open_memstream allocates the buffer with malloc and leaves it to the caller.
  free(buf);
  return r;
}

class AttributeFile : public parsertest::InScratchDir {
 protected:
  // Reads text as the file "f" into a fresh file object.
  bool readText(const std::string& text, Options o = {}) {
    fstest::write_file("f", text);
    // Replaces the object of an earlier call, so group, attribute and string pointers taken from
    // file_ end with the next readText.
    file_ = std::make_unique<UTAttributeFile>("test");
    // The switches change how text is parsed and so have to be set before read.
    file_->setFlatFormat(o.flat);
    file_->setSizeSuffixes(o.sizes);
    file_->setIntegerLists(o.intLists);
    return file_->read("f");
  }
  std::unique_ptr<UTAttributeFile> file_;
};

TEST_F(AttributeFile, TheExampleByteForByte) {
  UTAttributeFile f("Service Router");
  f.addInt32("Port", 1234);
  f.addInt32("Pid", 56);
  f.addChild("cfg")->addInt64("size", 255);
  // An int32 is written in decimal and an int64 in hex, which is how the text tells the two types
  // apart.
  EXPECT_EQ(writeText(f), "Port = 1234\nPid = 56\ncfg {\n    size = 0xff\n}\n");
  f.setFlatFormat(true);
  EXPECT_EQ(writeText(f), "Port=1234\nPid=56\ncfg.size=0xff\n");

  ASSERT_TRUE(f.write("svc"));
  // Left in nested mode although the file is flat: without quotes, 1234 is then read as a number
  // and not as text.
  UTAttributeFile back("Service Router");
  ASSERT_TRUE(back.read("svc"));
  EXPECT_EQ(back.getInt32("Port", -1), 1234);
  EXPECT_EQ(back.getInt32("Pid", -1), 56);
  f.setFlatFormat(false);
  ASSERT_TRUE(f.write("svc"));
  UTAttributeFile nested("n");
  ASSERT_TRUE(nested.read("svc"));
  EXPECT_EQ(nested.getInt64("cfg", "size", 0), 255);
  // 0xff fits in 32 bits, so it came back as an int32 and is now written as 255. Small int64
  // values therefore do not keep their type through a file, though getInt64 still returns them.
  EXPECT_EQ(writeText(nested), "Port = 1234\nPid = 56\ncfg {\n    size = 255\n}\n");
}

TEST_F(AttributeFile, DottedPrefixesLastForTheirLine) {
  // The prefix a.b holds to the end of the line, past the semicolon, so f lands in a.b and not at
  // the top; d, on a line of its own, is back at the top.
  ASSERT_TRUE(readText("a.b.c = 1\nd = 2\na.b.e = 3; f = 4\n"));
  UTAttributeGroup* b = file_->findChild("a", "b");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->getInt32("c", 0), 1);
  EXPECT_EQ(file_->getInt32("d", 0), 2);
  EXPECT_EQ(b->getInt32("f", 0), 4);
  EXPECT_FALSE(file_->hasAttribute("f"));

  // A closed group stays current for the rest of its line, so z joins y inside x, while w on the
  // next line does not. A value may follow on a later line, and an attribute may share its name
  // with a group.
  ASSERT_TRUE(readText("x { y = 1 } z = 2\nw = 3\nx =\n 5\n"));
  UTAttributeGroup* x = file_->findChild("x");
  EXPECT_EQ(x->getInt32("y", 0), 1);
  EXPECT_EQ(x->getInt32("z", 0), 2);
  EXPECT_EQ(file_->getInt32("w", 0), 3);
  EXPECT_EQ(file_->getInt32("x", 0), 5);

  ASSERT_TRUE(readText("{ a = 1 }\n{ a = 2 }\n\"q n\" { \"s p\" = \"v\" }\n"));
  // Groups without a name are not merged: two of them and "q n" make three.
  EXPECT_EQ(file_->childCount(false), 3);
  EXPECT_EQ(file_->firstChild(false)->nextSibling(false)->getInt32("a", 0), 2);
  EXPECT_STREQ(file_->getString("q n", "s p", nullptr), "v");
}

TEST_F(AttributeFile, NumbersAndWords) {
  // The type follows from the size: whatever fits in 32 bits, signed or unsigned, is an int32, so
  // 0xFFFFFFFF is -1, while 4294967296 needs an int64. A suffix counts before that choice: 8192M
  // is 2^13 * 2^20 = 2^33, an int64. A leading 0 means octal, so 017 is 15. Words ignore case, and
  // some may be followed by more letters, as in "online"; that is no general rule, since
  // "falsehood" stands among the error cases below.
  struct Case {
    const char* value;
    UTAttributeType type;
    int64_t want;
  } cases[] = {
      {"4294967296", UT_ATTR_INT64, 4294967296LL},
      {"0xFFFFFFFF", UT_ATTR_INT32, -1},
      {"- 1", UT_ATTR_INT32, -1},
      {"-2147483648", UT_ATTR_INT32, INT32_MIN},
      {"-0x100000000", UT_ATTR_INT64, -4294967296LL},
      {"0xffffffffffffffff", UT_ATTR_INT64, -1},
      {"4K", UT_ATTR_INT32, 4096},
      {"3m", UT_ATTR_INT32, 3 << 20},
      {"8192M", UT_ATTR_INT64, 1LL << 33},
      {"017", UT_ATTR_INT32, 15},
      {"12abc", UT_ATTR_INT32, 12},
      {"Off", UT_ATTR_INT32, 0},
      {"online", UT_ATTR_INT32, 1},
      {"nothing", UT_ATTR_INT32, 0},
      {"FALSE", UT_ATTR_INT32, 0},
      {"Yes", UT_ATTR_INT32, 1},
      {"truest", UT_ATTR_INT32, 1},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(readText(std::string("x = ") + c.value + "\n", {false, true, false})) << c.value;
    const UTAttribute* e = file_->findAttribute("x");
    ASSERT_NE(e, nullptr) << c.value;
    // The value alone would not do: 0xFFFFFFFF and 0xffffffffffffffff both widen to -1 and differ
    // only in type.
    EXPECT_EQ(e->type, c.type) << c.value;
    EXPECT_EQ(UTAttributeGroup::int64Value(e), c.want) << c.value;
  }
  // Without size suffixes the letter is ignored.
  ASSERT_TRUE(readText("x = 4K\n"));
  EXPECT_EQ(file_->getInt32("x", 0), 4);

  ASSERT_TRUE(readText("x = 1\nx += 2\nx += 0x100000000\n"));
  // For numbers += neither adds nor replaces: it stores a further attribute of the same name, and
  // a lookup by name returns the first.
  EXPECT_EQ(file_->attributeCount(), 3u);
  EXPECT_EQ(file_->getInt32("x", 0), 1);
  EXPECT_EQ(file_->nextAttribute(file_->firstAttribute())->value.int32, 2);
}

TEST_F(AttributeFile, StringsAndLists) {
  ASSERT_TRUE(readText("x = \"a\"\nx += \"b\"\n"));
  // For two texts, unlike numbers, += joins them within the one attribute.
  EXPECT_STREQ(file_->getString("x", nullptr), "ab");
  EXPECT_EQ(file_->attributeCount(), 1u);
  ASSERT_TRUE(readText("x = \"a\"\nx += { \"c\" }\n"));
  const UTAttrStrNode* n = file_->getStrList("x");
  ASSERT_NE(n, nullptr);
  // The list holds only the new element; the earlier text "a" is not carried into it.
  EXPECT_STREQ(n->text, "c");
  EXPECT_EQ(n->next, nullptr);

  // A line may break before a comma, and a minus may stand apart from its digits. With integer
  // lists on, a list that opens with a string is still a string list.
  ASSERT_TRUE(readText("x = { 1, - 2\n, 3 }\ny = { \"p\"\n, \"q\" }\n", {false, false, true}));
  const UTAttrInt32Node* i = file_->getInt32List("x");
  ASSERT_NE(i, nullptr);
  EXPECT_EQ(i->value, 1);
  EXPECT_EQ(i->next->value, -2);
  EXPECT_EQ(i->next->next->value, 3);
  EXPECT_STREQ(file_->getStrList("y")->next->text, "q");

  ASSERT_TRUE(readText("p = \"a\\tb\" \nq = word/with/slash\nr = 12\n", {true, false, false}));
  EXPECT_STREQ(file_->getString("p", nullptr), "a\tb");
  EXPECT_STREQ(file_->getString("q", nullptr), "word/with/slash");
  EXPECT_STREQ(file_->getString("r", nullptr), "12");  // flat: every value is text
}

TEST_F(AttributeFile, AnUnopenableRootFailsQuietly) {
  MessageLog log;
  UTAttributeFile f("f");
  // A file that cannot be opened shows in the result and in hasError, without a message; reporting
  // it is left to the caller.
  EXPECT_FALSE(f.read("no/such/file"));
  EXPECT_TRUE(f.hasError());
  EXPECT_TRUE(log.lines.empty());
  EXPECT_FALSE(f.write("no/such/dir/file"));
  EXPECT_TRUE(log.lines.empty());
  // /dev/full opens normally and then refuses every write for lack of space, so this reaches the
  // failure during writing, which does give a message. The text is longer than a usual stdio
  // buffer, so data goes out before the close.
  f.addString("s", std::string(100000, 'x').c_str());
  EXPECT_FALSE(f.write("/dev/full"));
  EXPECT_EQ(log.text(), "error: failed when writing /dev/full\n");
}

TEST_F(AttributeFile, ReadingIntoAGroupStaysInsideIt) {
  MessageLog log;
  fstest::write_file("f", "a = 1\n}\nb = 2\n");
  UTAttributeFile f("f");
  UTAttributeGroup* g = f.addChild("g");
  // The extra brace must not close g itself. If it did, reading would go on one level up and b
  // would end up in f. What was read before the error stays in the group.
  EXPECT_FALSE(f.readInto("f", g));
  EXPECT_EQ(g->getInt32("a", 0), 1);
  EXPECT_FALSE(f.hasAttribute("b"));
  EXPECT_TRUE(log.has("unexpected '}'"));
}

TEST_F(AttributeFile, DeepNestingEndsWithALocatedError) {
  MessageLog log;
  // A million open braces would exhaust the stack if depth were bounded only by the input.
  EXPECT_FALSE(readText(std::string(1000000, '{') + "\n"));
  EXPECT_EQ(log.text(), "error: \"f\", line 1: parse error: groups nested more than 256 deep\n");
  // Empties the log so that the next check cannot be met by the message of the first read.
  log.clear();
  std::string dots;
  // Each dotted part opens a group, so a single long name is subject to the same limit as braces.
  for (int i = 0; i < 300; ++i) dots += "a.";
  EXPECT_FALSE(readText(dots + "x = 1\n"));
  EXPECT_TRUE(log.has("groups nested more than 256 deep"));
  // Up to the limit all is well.
  std::string fine;
  for (int i = 0; i < 255; ++i) fine += "a.";
  EXPECT_TRUE(readText(fine + "x = 1\n"));
}

TEST_F(AttributeFile, TheIncludeFilterDecides) {
  std::vector<std::string> asked;
  // The lambda captures nothing; it reaches the list through d, the pointer passed here as the
  // first argument.
  ut_file_parser_client client(
      &asked, nullptr, nullptr, nullptr, nullptr,
      [](void* d, const char* including, const char* path, int depth) {
        // Records each question before answering it, so refused files are listed too. For the root
        // there is no including file, which shows as "-".
        static_cast<std::vector<std::string>*>(d)->push_back(
            std::string(including ? including : "-") + " " + path + " " +
            std::to_string(depth));
        return strcmp(path, "skip") != 0 && strstr(path, "no.cfg") == nullptr;
      },
      nullptr, nullptr);
  fstest::write_file("f", "a = 1\n%include \"no.cfg\"\nb = 2\n");
  UTAttributeFile f("f", &client, false);
  // A refusal by the filter is not an error: the read of a refused root returns true, and after a
  // refused include the rest of the file is still read, as b shows.
  EXPECT_TRUE(f.read("skip"));
  EXPECT_TRUE(f.read("f"));
  EXPECT_EQ(f.getInt32("b", 0), 2);
  EXPECT_EQ(asked, (std::vector<std::string>{"- skip 0", "- f 0", "f no.cfg 1"}));
}

// Every message the reader gives, with its location, against the golden
// file: each case is read as the file "f".
TEST_F(AttributeFile, ErrorMessagesGolden) {
  struct Case {
    const char* name;
    const char* text;
    Options options;
  } cases[] = {
      {"stray brace", "}", {}},
      {"brace on line 3", "a = 1\nb = 2\n}\n", {}},
      {"name ends the line", "x\n", {}},
      {"one-character operator", "x ! 1\n", {}},
      {"two-character operator", "x &= 1\n", {}},
      {"a word as operator", "x yz 1\n", {}},
      {"unclosed group", "a {\n x = 1\n", {}},
      {"unclosed nested group", "a { b {\n x = 1 }\n", {}},
      {"empty name", "= 1\n", {}},
      {"empty value", "x =\n", {}},
      {"value neither word nor number", "x = falsehood\n", {}},
      {"minus ends the line", "x = -\n1\n", {}},
      {"brace ends the line", "x = {\n\"a\" }\n", {}},
      {"comma ends the line", "x = { \"a\",\n\"b\" }\n", {}},
      {"list without separator", "x = { \"a\" \"b\" }\n", {}},
      {"list without end", "x = { \"a\"", {}},
      {"empty list", "x = { }\n", {}},
      {"empty integer list", "x = { }\n", {false, false, true}},
      {"integer list, bad first", "x = { y }\n", {false, false, true}},
      {"integer list, bad later", "x = { 1, y }\n", {false, false, true}},
      {"string list, bad later", "x = { \"a\", 1 }\n", {false, false, true}},
      {"empty reference starts a statement", "${}\n", {}},
      {"missing include ends the input", "a = 1\n%include \"nope.cfg\"\nb = 2\n", {}},
      {"unclosed conditional", "%if 1\na = 1\n", {}},
  };
  std::string out;
  for (const Case& c : cases) {
    // A new log for each case, so that messages are filed under the case that caused them.
    MessageLog log;
    const bool ok = readText(c.text, c.options);
    out += "== " + std::string(c.name) + "\n" + c.text;
    // Texts such as "}" have no newline of their own, and the result line must not run on from
    // them.
    if (out.back() != '\n') out += "\n";
    out += "-- " + std::string(ok ? "true" : "false") + "\n" + log.text();
  }
  // Names, texts, results and order of the cases are all part of the compared text, so adding or
  // renaming a case means updating the golden file as well.
  parsertest::expectGolden("attribute_errors.txt", out);
}

TEST_F(AttributeFile, TheWriterKeepsEveryListAndQuotesControls) {
  UTAttributeFile f("f");
  // Each add call starts a new attribute even if the name exists, while append extends the list
  // already there: hence two lists for l, and { 1, -2 } followed by { 3 } for i.
  f.addStrList("l", "a");
  f.addStrList("l", "b");
  f.addInt32List("i", 1);
  f.appendInt32List("i", -2);
  f.addInt32List("i", 3);
  // Control bytes without a short escape become three octal digits: 0x1b is \033 and 0x7f is \177.
  // The dollar sign is escaped so that reading does not take it for a reference.
  f.addString("s", "line\nfeed\ttab \"q\" $HOME \x01\x1b\x7f");
  f.addString("n", nullptr);
  // Both names need quotes in nested form: a bare dot in k.k would be read as a group k holding an
  // attribute k.
  f.addChild("a b")->addString("k.k", "v");
  EXPECT_EQ(writeText(f),
            "l = { \"a\" }\nl = { \"b\" }\ni = { 1, -2 }\ni = { 3 }\n"
            "s = \"line\\nfeed\\ttab \\\"q\\\" \\$HOME \\001\\033\\177\"\n"
            "n = \"\"\n\"a b\" {\n    \"k.k\" = \"v\"\n}\n");
  f.setFlatFormat(true);
  // Flat output loses information: a list shrinks to "...", and in a b.k.k nothing shows which
  // dots separate groups and which belong to a name.
  EXPECT_EQ(writeText(f),
            "l=...\nl=...\ni=...\ni=...\n"
            "s=\"line\\nfeed\\ttab \\\"q\\\" \\$HOME \\001\\033\\177\"\n"
            "n=\"\"\na b.k.k=\"v\"\n");
}

TEST_F(AttributeFile, QuotedNamesAndControlTextsReadBack) {
  UTAttributeFile f("f");
  UTAttributeGroup* g = f.addChild("a b");
  // Holds what the reader would otherwise act on, a reference, a variable and a comment sign; all
  // of it has to come back as plain text, with no message.
  g->addString("t", "x\ny\r\"z\"\\ ${NOPE} $HOME # not a comment");
  ASSERT_TRUE(f.write("w"));
  MessageLog log;
  UTAttributeFile back("b");
  ASSERT_TRUE(back.read("w"));
  EXPECT_STREQ(back.getString("a b", "t", nullptr), "x\ny\r\"z\"\\ ${NOPE} $HOME # not a comment");
  EXPECT_TRUE(log.lines.empty()) << log.text();

  // Flat: a text without control characters reads back as itself, and an
  // int32 as the text of its digits.
  UTAttributeFile flat("f");
  flat.setFlatFormat(true);
  flat.addString("s", "it's \"q\"");
  flat.addInt32("n", 42);
  ASSERT_TRUE(flat.write("w"));
  UTAttributeFile flatBack("b");
  // Both sides have to be flat for this result; in nested mode the 42 would come back as a number.
  flatBack.setFlatFormat(true);
  ASSERT_TRUE(flatBack.read("w"));
  EXPECT_STREQ(flatBack.getString("s", nullptr), "it's \"q\"");
  EXPECT_STREQ(flatBack.getString("n", nullptr), "42");
}

// Random trees: names with blanks, quotes and control characters, texts of
// any non-zero bytes, edge int32 and int64 values, string and integer
// lists.  Written nested, read back and written again, the two texts are
// the same byte for byte.
class RandomTree {
 public:
  // The seed fixes the whole sequence, so the number printed by a failing round is enough to
  // rebuild its tree.
  explicit RandomTree(uint32_t seed) : rng_(seed) {}

  // Gives a group 0 to 4 attributes and, down to depth 2, 0 to 3 child groups filled the same way.
  // Groups at depth 3 get attributes only, which ends the recursion.
  void fill(UTAttributeGroup* g, int depth) {
    const int attrs = pick(5);
    for (int i = 0; i < attrs; ++i) {
      const std::string name = uniqueName("a" + std::to_string(i));
      switch (pick(5)) {
        case 0: g->addString(name.c_str(), text().c_str()); break;
        case 1: g->addInt32(name.c_str(), int32()); break;
        case 2: g->addInt64(name.c_str(), int64()); break;
        case 3: {
          // At least one element, because an empty list is among the error cases above.
          const int n = 1 + pick(3);
          // The name is new in this group, so the first append creates the list and the others
          // extend it.
          for (int k = 0; k < n; ++k) g->appendStrList(name.c_str(), text().c_str());
          break;
        }
        default: {
          const int n = 1 + pick(3);
          for (int k = 0; k < n; ++k) g->appendInt32List(name.c_str(), int32());
          break;
        }
      }
    }
    if (depth >= 3) return;
    const int children = pick(4);
    for (int i = 0; i < children; ++i) {
      // Unnamed groups are each their own; named ones are unique.
      const std::string name = pick(6) == 0 ? "" : uniqueName("g" + std::to_string(i));
      fill(g->addChild(name.c_str()), depth + 1);
    }
  }

 private:
  std::mt19937 rng_;
  // Gives 0 to n - 1; n must be above 0, as it is the divisor.
  int pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
  std::string text() {
    // Characters with a meaning in the syntax, controls and high bytes. The array ends in a zero
    // byte, which the index below leaves out: passed on through c_str(), it would cut the text
    // short. The random byte is drawn from 1 to 255 for the same reason.
    static const char kPieces[] = " \t\n\r\"'\\$%#{}.,=;+-/\x01\x02\x03\x1b\x7f\x80\xe9\xff";
    std::string s;
    const int n = pick(12);
    for (int i = 0; i < n; ++i) {
      if (pick(3) == 0)
        s.push_back(kPieces[pick(sizeof kPieces - 1)]);
      else if (pick(4) == 0)
        s.push_back(static_cast<char>(1 + pick(255)));
      else
        s.push_back(static_cast<char>('a' + pick(26)));
    }
    // Looks like a reference to a variable and has to survive as text, not be replaced when read.
    if (pick(8) == 0) s += "${__DIR__}";
    return s;
  }
  // Unique within its group (the suffix), otherwise anything.
  std::string uniqueName(const std::string& suffix) {
    // Every form ends in the suffix, a letter and a one-digit index, so two names in a group
    // differ whatever text() puts in front.
    switch (pick(3)) {
      case 0: return suffix;
      case 1: return text() + suffix;
      default: return "x y" + suffix;
    }
  }
  int32_t int32() {
    static const int32_t kEdges[] = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX};
    // Half the values are edges, which 32 random bits would almost never hit.
    return pick(2) ? kEdges[pick(6)] : static_cast<int32_t>(rng_());
  }
  // 64-bit values outside 0 .. 2^32 - 1: those read back as int32, being
  // written the same way.
  int64_t int64() {
    static const int64_t kEdges[] = {INT64_MIN, INT64_MAX, -1, int64_t{1} << 32,
                                     -(int64_t{1} << 32), INT64_MIN + 1};
    if (pick(2)) return kEdges[pick(6)];
    uint64_t v = (static_cast<uint64_t>(rng_()) << 32) | rng_();
    // Sets bit 40 if the upper half came out zero, which lifts the value out of the range that
    // would read back as int32 and be written in decimal.
    if (v >> 32 == 0) v |= uint64_t{1} << 40;
    return static_cast<int64_t>(v);
  }
};

TEST_F(AttributeFile, RandomTreesRoundTripByteForByte) {
  MessageLog log;
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    UTAttributeFile tree("t");
    RandomTree(seed).fill(&tree, 0);
    const std::string once = writeText(tree);
    fstest::write_file("rt", once);
    UTAttributeFile back("b");
    // Needed because the trees contain integer lists, which are read as such only with this switch
    // on.
    back.setIntegerLists(true);
    ASSERT_TRUE(back.read("rt")) << "seed " << seed << "\n" << once << log.text();
    // Compares texts and not trees, so this shows that the first written form is already stable.
    ASSERT_EQ(writeText(back), once) << "seed " << seed;
  }
  // Checked once for all seeds: no tree may cause even a warning.
  EXPECT_TRUE(log.lines.empty()) << log.text();
}

}  // namespace

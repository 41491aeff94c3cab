// Integer evaluator: precedence, right grouping, unsigned arithmetic,
// short-circuit skipping, function calls and errors; and seeded random
// expressions checked against python3 evaluating the same trees.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "parser_test_util.h"
#include "ut_evaluator.h"

using parsertest::MessageLog;

namespace {

// Macros by name; every lookup and call is recorded.
class Client : public ut_simple_integer_evaluator_client_interface {
 public:
  std::map<std::string, std::string> macros;
  // Names in the order they were asked for, with "/s" added when the evaluator was skipping. calls
  // uses the same suffix.
  std::vector<std::string> lookups;
  std::vector<std::string> calls;
  // A fixed answer makes the use of a call's result visible: two calls added together give 14.
  uint64_t callAnswer = 7;

  // The returned pointer refers to the string inside macros, so it holds only until that entry
  // changes. An unknown name gives null, with an error unless skipping.
  const char* lookupIdentifier(const char* name, bool skipping) override {
    lookups.push_back(std::string(name) + (skipping ? "/s" : ""));
    auto it = macros.find(name);
    if (it != macros.end()) return it->second.c_str();
    if (!skipping) gen_error("macro not defined(%s) ...", name);
    return nullptr;
  }
  // Records the call as name(arg|arg), so a test can see how the arguments were split and decoded.
  uint64_t callFunction(const char* name, int argc, char** argv, bool skipping) override {
    std::string c = std::string(name) + "(";
    for (int i = 0; i < argc; ++i) c += (i ? "|" : "") + std::string(argv[i]);
    calls.push_back(c + ")" + (skipping ? "/s" : ""));
    return callAnswer;
  }
};

struct Fixture {
  // client must stay declared before eval: members are built in declaration order, and eval
  // receives the client's address.
  Client client;
  ut_simple_integer_evaluator eval{&client};
  uint64_t operator()(const char* text, bool skipping = false) {
    return eval.evaluate(text, skipping);
  }
};

TEST(Evaluator, ValuesOfExpressions) {
  // Operators of equal precedence group to the right: 10 - 3 - 2 is 10 - (3 - 2) = 9, and 8 >> 1
  // >> 1 is 8 >> 0 = 8. Arithmetic is unsigned 64-bit, so -1 is the largest value and -1 < 0 is 0.
  // Shift counts wrap at 64, making 1 << 65 equal 2. An unmatched closing parenthesis ends the
  // expression quietly.
  struct Case {
    const char* text;
    uint64_t want;
  } cases[] = {
      {"2 + 3 * 4", 14},      {"(2 + 3) * 4", 20},   {"10 - 3 - 2", 9},
      {"2 * 3 * 4", 24},      {"1 + 2 * 3", 7},      {"1 < 2 == 1", 1},
      {"1 << 65", 2},         {"0x10 | 1", 17},      {"1K", 1024},
      {"2G", 1ull << 31},     {"3M", 3ull << 20},    {"!0 + 1", 2},
      {"-2 * 3", 0 - 6ull},   {"-1 < 0", 0},         {"-1 > 0", 1},
      {"017", 15},            {"1 ? 2 : 3", 2},      {"0 ? 2 : 3", 3},
      {"1, 2", 2},            {"5 ^ 3 & 6", 5 ^ (3 & 6)},
      {"1 || 0 && 0", 1},     {"8 >> 1 >> 1", 8 >> (1 >> 1)},
      {"1 ) 2", 1},           {"  7  ", 7},          {"0x8000000000000000 * 2", 0},
      {"2 >= 2", 1},          {"2 <= 1", 0},         {"3 != 3", 0},
      {"!!5", 1},             {"+5", 5},             {"- -5", 5},
  };
  MessageLog log;
  for (const Case& c : cases) {
    Fixture f;
    EXPECT_EQ(f(c.text), c.want) << c.text;
  }
  EXPECT_TRUE(log.lines.empty()) << log.text();
}

TEST(Evaluator, MacrosAndTheirCycles) {
  MessageLog log;
  Fixture f;
  f.client.macros = {{"A", "2 + 3"}, {"N", "12"}, {"S", "4K"}, {"E", ""},
                     {"X", "Y"},     {"Y", "X"},  {"T", "1 ) 9"}};
  // The macro text is evaluated on its own before it is used, so the result is (2 + 3) * 2 = 10
  // and not 2 + 3 * 2 = 8.
  EXPECT_EQ(f("A * 2"), 10u);  // the macro is a sub-expression
  EXPECT_EQ(f("N + S"), 12u + 4096u);
  // An empty macro counts as 0 without a message, whereas an empty top-level expression is an
  // error in SyntaxErrors.
  EXPECT_EQ(f("E + 1"), 1u);
  EXPECT_EQ(f("T"), 1u);
  EXPECT_TRUE(log.lines.empty());
  // X leads to Y and back to X. The cycle is detected and gives 0, with one message for the
  // recursion and one for the outer text.
  EXPECT_EQ(f("X"), 0u);
  EXPECT_EQ(log.text(),
            "error: parse error: infinite recursion\n"
            "error: parse error: near: \"X\"\n");
  log.clear();
  // An unknown macro stands for 0 after its error, and evaluation goes on: 0 + 2 = 2.
  EXPECT_EQ(f("UNDEF + 2"), 2u);
  EXPECT_EQ(log.text(), "error: macro not defined(UNDEF) ...\n");
}

TEST(Evaluator, UntakenBranchesLookNothingUp) {
  MessageLog log;
  const char* quiet[] = {"0 && UNDEF", "1 || UNDEF", "1 ? 2 : UNDEF", "0 ? UNDEF : 3",
                         "0 && (UNDEF || UNDEF2)"};
  for (const char* text : quiet) {
    Fixture f;
    // The value is ignored here; what matters is that the identifiers on the untaken side never
    // reach lookupIdentifier.
    f(text);
    EXPECT_TRUE(f.client.lookups.empty()) << text;
  }
  Fixture f;
  EXPECT_EQ(f("0 ? UNDEF : 3"), 3u);
  // With skipping set from the start, even the top level looks nothing up and the result is 0.
  EXPECT_EQ(f("UNDEF", true), 0u);
  EXPECT_TRUE(f.client.lookups.empty());
  EXPECT_EQ(f("0 && defined(Q)"), 0u);
  // Function calls differ from identifiers: they reach the client even in a skipped part, marked
  // as skipping.
  EXPECT_EQ(f.client.calls, std::vector<std::string>{"defined(Q)/s"});
  EXPECT_TRUE(log.lines.empty()) << log.text();
}

TEST(Evaluator, FunctionArguments) {
  MessageLog log;
  Fixture f;
  // Arguments may be separated by white space as well as by a comma.
  EXPECT_EQ(f("defined(A B)"), 7u);
  EXPECT_EQ(f("defined(A, B)"), 7u);
  EXPECT_EQ(f("f(\"q\\tx\", 0x10, -1)"), 0u);  // -1 is not a single token
  f.client.calls.clear();
  log.clear();
  // The client sees decoded arguments: the escape arrives as a tab and 0x10 as the decimal text
  // "16". Both calls answer 7, hence 14.
  EXPECT_EQ(f("f(\"q\\tx\", 0x10) + g()"), 14u);
  EXPECT_EQ(f.client.calls, (std::vector<std::string>{"f(q\tx|16)", "g()"}));
  EXPECT_EQ(f("f(1,2,3,4,5,6,7,8,9,10,11,12)"), 7u);
  EXPECT_TRUE(log.lines.empty()) << log.text();
  f.client.calls.clear();
  // Twelve arguments are the limit. A thirteenth is refused before the client is called, so calls
  // stays empty.
  EXPECT_EQ(f("f(1,2,3,4,5,6,7,8,9,10,11,12,13)"), 0u);
  EXPECT_TRUE(f.client.calls.empty());
  EXPECT_EQ(log.text(),
            "error: parse error: too many arguments\n"
            "error: parse error: near: \"f(1,2,3,4,5,6,7,8,9,10,11,12,13)\"\n");
}

// Each failing level reports once with the text from its error position.
TEST(Evaluator, SyntaxErrors) {
  struct Case {
    const char* text;
    // An error does not always force 0: "1 + (" keeps its left operand and gives 1, although two
    // levels report.
    uint64_t want;
    const char* messages;
  } cases[] = {
      {"defined(A,)", 0, "error: parse error: near: \"defined(A,)\"\n"},
      {"5 / 2", 0, "error: parse error: near: \"5 / 2\"\n"},
      {"", 0, "error: parse error: near: \"\"\n"},
      {"1 + (", 1,
       "error: parse error: near: \"\"\n"
       "error: parse error: near: \" (\"\n"},
      {"3 + 4 5", 0,
       "error: parse error: near: \" 4 5\"\n"
       "error: parse error: near: \"+ 4 5\"\n"},
      {"1 ? 2", 0, "error: parse error: near: \"? 2\"\n"},
      {"~1", 0, "error: parse error: near: \"~1\"\n"},
      {"2 = 2", 0, "error: parse error: near: \"2 = 2\"\n"},
      {"\"text\" + 1", 0, "error: parse error: near: \"\"text\" + 1\"\n"},
  };
  for (const Case& c : cases) {
    // A new log for each case lets the messages be compared whole, including how many there are.
    MessageLog log;
    Fixture f;
    EXPECT_EQ(f(c.text), c.want) << c.text;
    EXPECT_EQ(log.text(), c.messages) << c.text;
  }
}

TEST(Evaluator, DeepNestingIsRefusedOnce) {
  MessageLog log;
  Fixture f;
  const std::string deep = std::string(100000, '(') + "1" + std::string(100000, ')');
  // Nesting this deep must end in a single message, not one for each open level. A run of unary
  // signs is limited in the same way, while 200 parentheses still evaluate.
  EXPECT_EQ(f(deep.c_str()), 0u);
  EXPECT_EQ(log.lines.size(), 1u);
  log.clear();
  const std::string unary(100000, '-');
  EXPECT_EQ(f((unary + "1").c_str()), 0u);
  EXPECT_EQ(log.lines.size(), 1u);
  log.clear();
  const std::string fine = std::string(200, '(') + "1" + std::string(200, ')');
  EXPECT_EQ(f(fine.c_str()), 1u);
  EXPECT_TRUE(log.lines.empty());
}

// ---------------------------------------------------------------------------
// Random expressions against python3.

struct Node {
  std::string op;  // "num", "id", unary "u+", "u-", "!", binary ops, "?"
  // Set for "num" and "id" nodes only; other nodes leave it 0, since python() works out their
  // results from the kids.
  uint64_t value = 0;
  std::string text;  // the number's or identifier's spelling
  // Indices into ExprGen::nodes. They stay valid while that vector grows, which pointers would
  // not.
  std::vector<int> kids;
};

// A higher number binds tighter. Unary plus and minus carry a "u" in their names so that they miss
// the binary entries here and fall through to 100.
int precedenceOf(const std::string& op) {
  static const std::map<std::string, int> p = {
      {",", 1},  {"?", 2},  {"||", 3}, {"&&", 4}, {"|", 5},  {"^", 6},  {"&", 7},
      {"==", 8}, {"!=", 8}, {"<", 9},  {"<=", 9}, {">", 9},  {">=", 9}, {"<<", 10},
      {">>", 10}, {"+", 11}, {"-", 11}, {"*", 12}};
  auto it = p.find(op);
  return it == p.end() ? 100 : it->second;  // primaries and unary forms bind tightest
}

class ExprGen {
 public:
  explicit ExprGen(uint32_t seed) : rng_(seed) {}
  std::vector<Node> nodes;
  std::map<std::string, uint64_t> macros;

  int make(int depth) {
    // Below depth 4 the draw is limited to 0..2, which yields numbers and identifiers only. That
    // bounds the tree: the deepest nodes are at depth 5.
    const int r = pick(depth > 4 ? 3 : 14);
    Node n;
    if (r < 2) {
      numberNode(n);
    } else if (r == 2) {
      const char* names[] = {"A", "B", "C_1", "dd"};
      n.op = "id";
      n.text = names[pick(4)];
      // at() throws for an unknown name, so macros must hold these four names before make is
      // called.
      n.value = macros.at(n.text);
    } else if (r == 3) {
      static const char* unary[] = {"u+", "u-", "!"};
      n.op = unary[pick(3)];
      n.kids = {make(depth + 1)};
    } else if (r == 4) {
      n.op = "?";
      n.kids = {make(depth + 1), make(depth + 1), make(depth + 1)};
    } else {
      static const char* ops[] = {",",  "||", "&&", "|",  "^", "&", "==", "!=", "<",
                                  "<=", ">",  ">=", "<<", ">>", "+", "-", "*"};
      n.op = ops[pick(17)];
      // A braced list is evaluated left to right, so the random draws happen in a fixed order and
      // a seed gives the same tree each time.
      n.kids = {make(depth + 1), make(depth + 1)};
    }
    // A node is stored after its kids, so the root ends up last and its index is returned.
    nodes.push_back(n);
    return static_cast<int>(nodes.size()) - 1;
  }

  // Our spelling: parentheses only where the grammar needs them (equal
  // precedence groups to the right, so a left operand of the same
  // precedence is parenthesised and a right one is not).
  std::string ours(int i) {
    const Node& n = nodes[static_cast<size_t>(i)];
    if (n.op == "num" || n.op == "id") return n.text;
    if (n.op == "u+" || n.op == "u-" || n.op == "!") {
      const std::string sign = n.op == "!" ? "!" : n.op.substr(1);
      return sign + wrapUnless(n.kids[0], 100);
    }
    if (n.op == "?")
      return wrapUnless(n.kids[0], 3) + " ? " + wrapUnless(n.kids[1], 3) + " : " +
             wrapUnless(n.kids[2], 3);
    const int p = precedenceOf(n.op);
    // For example, subtracting 2 from 10 - 3 prints as "(10 - 3) - 2", while 10 minus the node 3 -
    // 2 prints as "10 - 3 - 2".
    return wrapUnless(n.kids[0], p + 1) + " " + n.op + " " + wrapUnless(n.kids[1], p);
  }

  // Python: every node parenthesised, values kept within 64 bits.
  std::string python(int i) {
    const Node& n = nodes[static_cast<size_t>(i)];
    auto k = [&](int j) { return python(n.kids[static_cast<size_t>(j)]); };
    if (n.op == "num" || n.op == "id") return std::to_string(n.value);
    if (n.op == "u+") return k(0);
    // Python integers have no width, so results that can leave 64 bits are masked with M, which
    // the generated program defines first. Negating 1 thus gives 2^64 - 1.
    if (n.op == "u-") return "((-" + k(0) + ")&M)";
    if (n.op == "!") return "int(" + k(0) + "==0)";
    if (n.op == "?") return "(" + k(1) + " if " + k(0) + "!=0 else " + k(2) + ")";
    // The tuple evaluates both sides and the index picks the second.
    if (n.op == ",") return "(" + k(0) + "," + k(1) + ")[1]";
    if (n.op == "||") return "int(" + k(0) + "!=0 or " + k(1) + "!=0)";
    if (n.op == "&&") return "int(" + k(0) + "!=0 and " + k(1) + "!=0)";
    // Masking the count with 63 mirrors the evaluator's shifts, where 65 acts as 1. The right
    // shift needs no M because it cannot grow the value.
    if (n.op == "<<") return "((" + k(0) + "<<(" + k(1) + "&63))&M)";
    if (n.op == ">>") return "(" + k(0) + ">>(" + k(1) + "&63))";
    if (n.op == "+" || n.op == "-" || n.op == "*")
      return "((" + k(0) + n.op + k(1) + ")&M)";
    if (n.op == "|" || n.op == "^" || n.op == "&") return "(" + k(0) + n.op + k(1) + ")";
    // int() turns True and False into 1 and 0, so the printed line can be compared with the
    // evaluator's number.
    return "int(" + k(0) + n.op + k(1) + ")";  // comparisons
  }

 private:
  std::mt19937 rng_;
  // Gives 0 to n - 1, and n must be above zero. The mt19937 sequence is fixed by the C++ standard,
  // so a seed draws the same values on every platform.
  int pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }

  // Calls back into ours for the text, then adds parentheses if the node binds more loosely than
  // its place allows.
  std::string wrapUnless(int i, int minPrecedence) {
    const Node& n = nodes[static_cast<size_t>(i)];
    const int p = n.op == "?" ? 2 : precedenceOf(n.op);
    const std::string s = ours(i);
    return p >= minPrecedence ? s : "(" + s + ")";
  }

  void numberNode(Node& n) {
    n.op = "num";
    static const uint64_t kEdges[] = {0, 1, 2, 63, 64, 65, 0xFFFFFFFFull, 0x7FFFFFFFFFFFFFFFull,
                                      0xFFFFFFFFFFFFFFFFull};
    // About half the numbers are edge values around shift widths and integer limits; the others
    // stay below 1000.
    uint64_t v = pick(2) ? kEdges[pick(9)] : (static_cast<uint64_t>(rng_()) % 1000);
    char buf[40];
    switch (pick(5)) {
      case 0:
        snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
        break;
      case 1:
        snprintf(buf, sizeof buf, "0%llo", static_cast<unsigned long long>(v));
        break;
      case 2: {
        const char suffix = "KMG"[pick(3)];
        // Reduced before printing so that text and value agree: at most 4999 shifted by 30 stays
        // well inside 64 bits. The text is written before the shift, so 3 with M prints "3M" and
        // stores 3145728.
        v = v % 5000;
        snprintf(buf, sizeof buf, "%llu%c", static_cast<unsigned long long>(v), suffix);
        v <<= suffix == 'K' ? 10 : suffix == 'M' ? 20 : 30;
        break;
      }
      default:
        snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(v));
        break;
    }
    n.value = v;
    n.text = buf;
  }
};

TEST(Evaluator, RandomExpressionsAgreeWithPython) {
  if (system("python3 -c 1 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 missing";
  fstest::ScratchDir dir;
  std::vector<std::string> texts;
  std::vector<uint64_t> ours;
  std::string program = "M = (1 << 64) - 1\n";
  MessageLog log;
  for (uint32_t seed = 1; seed <= 1500; ++seed) {
    ExprGen g(seed);
    g.macros = {{"A", 5}, {"B", 0}, {"C_1", 0xFFFFFFFFFFFFFFFFull}, {"dd", 64}};
    const int root = g.make(0);
    Fixture f;
    // These spell the values set above in other ways: "2 - 2" is 0, "-1" is all 64 bits set and
    // "0x40" is 64. A name changed in one table must change in the other and in make.
    f.client.macros = {{"A", "5"}, {"B", "2 - 2"}, {"C_1", "-1"}, {"dd", "0x40"}};
    texts.push_back(g.ours(root));
    ours.push_back(f(texts.back().c_str()));
    // One print for each seed keeps output line i in step with ours[i], and a single python3 run
    // covers them all.
    program += "print(" + g.python(root) + ")\n";
  }
  EXPECT_TRUE(log.lines.empty()) << log.text();
  fstest::write_file(dir / "check.py", program);
  const std::string out = fstest::sh("python3 " + dir / "check.py");
  std::istringstream lines(out);
  std::string line;
  size_t i = 0;
  for (; std::getline(lines, line) && i < ours.size(); ++i)
    ASSERT_EQ(std::to_string(ours[i]), line) << texts[i];
  // The loop also ends when the output runs out, so this catches a script that stopped early.
  EXPECT_EQ(i, ours.size());
}

}  // namespace

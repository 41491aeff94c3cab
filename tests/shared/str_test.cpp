// Strings of the support library: NULL rules, signed-byte ordering, the
// builders' exact allocation sizes, tokenisers, quoted words, the wildcard
// matcher (checked against a plain backtracking walk of its rules), URL
// parts and fixed values of the string hash.

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "alloc_count.h"
#include "child.h"
#include "gen_mem.h"
#include "gen_str.h"

namespace {

// Takes a new string and frees it through the hook.
std::string take(char* s) {
  // EXPECT_NE records the failure but lets the function go on, so the test below it is still
  // needed: std::string must not be built from NULL. The text is copied into r before the block is
  // freed.
  EXPECT_NE(s, nullptr);
  if (s == nullptr) return "<NULL>";
  std::string r(s);
  gen_hook_free(s);
  return r;
}

// ---------------------------------------------------------------------------
// Character classes

TEST(StrClass, ClassesOfSelectedCharacters) {
  EXPECT_TRUE(gen_isspace('\f'));
  EXPECT_TRUE(gen_isspace('\r'));
  // The C library's isspace accepts '\v' in the "C" locale, so these classes cannot simply be
  // swapped for the <cctype> ones.
  EXPECT_FALSE(gen_isspace('\v'));
  EXPECT_FALSE(gen_isspace(0xA0));
  EXPECT_TRUE(gen_isalnum('z') && gen_isalnum('7'));
  EXPECT_FALSE(gen_isalnum('_') || gen_isalnum(0xC4));
  EXPECT_TRUE(gen_isupper('Q'));
  EXPECT_FALSE(gen_isupper('q') || gen_isupper(0xC4));
  EXPECT_TRUE(gen_isblank('\t'));
  EXPECT_FALSE(gen_isblank('\n'));
  // The casts give the list one element type, int; a mix of char and int literals would not
  // compile in a range-for over a braced list.
  for (int c : {int(';'), 0, int(' '), 31, 127, 0x80, 0xFF}) EXPECT_TRUE(gen_isdelim(c)) << c;
  for (int c : {'!', 'a', '~', ','}) EXPECT_FALSE(gen_isdelim(c)) << c;
  // The result is a class number, not a plain flag: 2 is also what gen_lex_class gives for a space
  // or line feed, just as the 9 of gen_isoperator is its class for '-'.
  EXPECT_EQ(gen_iswhite('\t'), 2);
  EXPECT_EQ(gen_iswhite('\n'), 2);
  EXPECT_EQ(gen_iswhite(' '), 2);
  EXPECT_EQ(gen_iswhite('\r'), 0);
  for (int c : {'=', '>', '<', ':', '!', '+', '-', '*', '/', '&', '|'})
    EXPECT_EQ(gen_isoperator(c), 9) << char(c);
  for (int c : {'%', '^', '~', '?', 'a'}) EXPECT_EQ(gen_isoperator(c), 0) << char(c);
  EXPECT_TRUE(gen_isslash('/') && gen_isslash('\\'));
  EXPECT_FALSE(gen_isslash('|'));
  // The underscore is not part of this class although '$' and bytes from 0x80 up are.
  // gen_word_class and gen_lex_class still count '_' as a word character.
  EXPECT_TRUE(gen_isidentchar('$') && gen_isidentchar(0x80) && gen_isidentchar('9'));
  EXPECT_FALSE(gen_isidentchar('_'));
  // A character passed as a (negative) signed char still counts as its byte.
  EXPECT_TRUE(gen_isidentchar(static_cast<signed char>(0xE9)));
  EXPECT_EQ(gen_word_class('_'), 0);
  EXPECT_EQ(gen_word_class('$'), 0);
  EXPECT_EQ(gen_word_class(0x80), 0);
  // A line feed has a class of its own and the terminating zero gives -1, so a scan can tell both
  // from ordinary separators. A carriage return is not special and falls in with punctuation.
  EXPECT_EQ(gen_word_class('\n'), 2);
  EXPECT_EQ(gen_word_class('\0'), -1);
  EXPECT_EQ(gen_word_class('\r'), 3);
  EXPECT_EQ(gen_word_class('.'), 3);
}

TEST(StrClass, BlankStringAndByteOrderMark) {
  // An empty text counts as blank but NULL does not, and a line feed makes a text non-blank
  // although spaces and tabs do not.
  EXPECT_EQ(gen_isblankstr(""), 1);
  EXPECT_EQ(gen_isblankstr(" \t "), 1);
  EXPECT_EQ(gen_isblankstr(" \n"), 0);
  EXPECT_EQ(gen_isblankstr(nullptr), 0);
  EXPECT_EQ(gen_utf8_bom_len("\xEF\xBB\xBFx"), 3);
  EXPECT_EQ(gen_utf8_bom_len("\xEF\xBB\xBF"), 3);
  // A text that ends inside the three-byte mark has no mark at all; the result is 3 or 0, never a
  // partial length.
  EXPECT_EQ(gen_utf8_bom_len("\xEF\xBB"), 0);
  EXPECT_EQ(gen_utf8_bom_len("\xEF"), 0);
  EXPECT_EQ(gen_utf8_bom_len(""), 0);
  EXPECT_EQ(gen_utf8_bom_len(nullptr), 0);
}

// The class belongs to cur; prev and next only settle cases that one character cannot decide. The
// rows also fix the order of the tests: a backslash escape wins over identifiers, and identifiers
// win over an opening bracket just before them.
TEST(StrClass, LexicalClassPrecedence) {
  struct Case {
    // escapes and comments are switches. With comments off, "//" is plain punctuation (13) instead
    // of 10, and with escapes off, an 'n' after a backslash is an ordinary identifier character
    // (1).
    int prev, cur, next, escapes, comments, cls;
  };
  // Both halves of an empty bracket pair get 12: '(' with next ')' and ')' with prev '('. With
  // other text after it, '(' is 5, '{' is 6 and '[' is 7, and that class carries over to a
  // following character that is not an identifier, so '+' after '{' is 6.
  const Case cases[] = {
      {'a', 0, 'b', 1, 1, 0},
      {'a', '\\', 'b', 1, 0, 8},
      {'\\', 'n', 'x', 1, 0, 8},     // the character after a backslash
      {'\\', 'n', 'x', 0, 0, 1},     // escapes off
      {'\\', '(', ')', 1, 0, 8},     // escape before brackets
      {'x', '_', 'y', 0, 0, 1},
      {' ', '$', ' ', 0, 0, 1},
      {' ', 0xC3, ' ', 0, 0, 1},
      {'a', ' ', 'b', 0, 0, 2},
      {'a', '\n', 'b', 0, 0, 2},
      {'a', '\r', 'b', 0, 0, 13},
      {'a', '-', 'b', 0, 0, 9},
      {'a', '/', '*', 0, 1, 10},
      {'*', '/', 'a', 0, 1, 10},
      {'/', '/', 'a', 0, 1, 10},
      {'a', '/', '/', 0, 0, 13},     // comments off
      {'a', '/', 'b', 0, 1, 13},
      {'/', '*', 'a', 0, 1, 10},
      {'a', '*', '/', 0, 1, 10},
      {'*', '*', 'a', 0, 1, 13},     // only a slash makes a star a comment
      {'a', '*', '/', 0, 0, 13},
      {'n', '\'', 't', 0, 0, 1},     // apostrophe inside a word
      {' ', '\'', 't', 0, 0, 13},
      {'n', '\'', ' ', 0, 0, 13},
      {'a', ';', 'b', 0, 0, 3},
      {'a', ',', 'b', 0, 0, 4},
      {'f', '(', ')', 0, 0, 12},
      {'f', '(', 'x', 0, 0, 5},
      {'(', ')', 'x', 0, 0, 12},
      {'(', '.', 'x', 0, 0, 5},      // any character after an opening parenthesis
      {'(', 'a', 'x', 0, 0, 1},      // identifiers come first
      {'a', ')', 'x', 0, 0, 13},     // a closing bracket alone
      {'a', '{', '}', 0, 0, 12},
      {'a', '{', 'x', 0, 0, 6},
      {'{', '}', 'x', 0, 0, 12},
      {'{', '+', 'x', 0, 0, 6},
      {'a', '[', ']', 0, 0, 12},
      {'a', '[', 'x', 0, 0, 7},
      {'[', ']', 'x', 0, 0, 12},
      {'[', '%', 'x', 0, 0, 7},
      {'(', '[', ']', 0, 0, 5},      // parenthesis tested before square bracket
      {'[', '(', 'x', 0, 0, 5},
      {'a', '.', 'b', 0, 0, 13},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gen_lex_class(c.prev, c.cur, c.next, c.escapes, c.comments), c.cls)
        << "prev '" << char(c.prev) << "' cur '" << char(c.cur) << "' next '" << char(c.next)
        << "' esc " << c.escapes << " com " << c.comments;
  }
}

// ---------------------------------------------------------------------------
// Comparisons

int sign(int v) { return (v > 0) - (v < 0); }

// For equality NULL matches only NULL, so NULL against "" is unequal. The ordering functions
// tested further down differ: there NULL ranks the same as "".
TEST(StrCompare, EqualityWithNulls) {
  struct Case {
    const char *a, *b;
    // Only the two counted forms read n. That is why "xyz" and "abc" with n = 0 are equal for them
    // and unequal for the other two.
    size_t n;
    int exact, nocase, nexact, nnocase;
  };
  const Case cases[] = {
      {"ABC", "abc", 3, 0, 1, 0, 1},
      {"abc", "abc", 3, 1, 1, 1, 1},
      {nullptr, "", 0, 0, 0, 0, 0},
      {nullptr, nullptr, 5, 1, 1, 1, 1},
      {"abcX", "abcY", 3, 0, 0, 1, 1},
      {"ab", "ab", 10, 1, 1, 1, 1},     // both end before n
      {"ab", "abc", 10, 0, 0, 0, 0},
      {"xyz", "abc", 0, 0, 0, 1, 1},    // n = 0 is equal
      {"\xC4", "\xE4", 1, 0, 0, 0, 0},  // only A-Z fold
      {"[", "{", 1, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // std::string cannot be built from NULL, so the trace text replaces it before joining.
    SCOPED_TRACE(std::string(c.a ? c.a : "NULL") + " / " + (c.b ? c.b : "NULL"));
    EXPECT_EQ(gen_strequal_exact(c.a, c.b), c.exact);
    EXPECT_EQ(gen_strequal(c.a, c.b), c.nocase);
    EXPECT_EQ(gen_strnequal_exact(c.a, c.b, c.n), c.nexact);
    EXPECT_EQ(gen_strnequal(c.a, c.b, c.n), c.nnocase);
  }
}

TEST(StrCompare, Ordering) {
  // gen_strcmp_null orders as strcmp (bytes unsigned); the others compare
  // signed bytes, so a byte from 0x80 up comes before ASCII.
  EXPECT_GT(gen_strcmp_null("\x80", "a"), 0);
  // As a signed char, 0x80 is -128 and 'a' is 97, so the byte sorts first here. The strcmp order
  // above sees 128 against 97 and gives the opposite result.
  EXPECT_LT(gen_strcasecmp_null("\x80", "a"), 0);
  EXPECT_EQ(gen_strncmp_null("\x80", "a", 1), -1);
  EXPECT_EQ(gen_strncasecmp_null("\x80", "a", 1), -1);
  EXPECT_EQ(gen_strcmp_null(nullptr, ""), 0);
  EXPECT_LT(gen_strcmp_null(nullptr, "a"), 0);
  EXPECT_GT(gen_strcmp_null("a", nullptr), 0);

  struct Case {
    const char *a, *b;
    // Held in 64 bits because gen_strncasecmp_null takes a count that wide. The final check of
    // this test passes 2^40, whose low 32 bits are zero: a count cut to 32 bits would compare
    // nothing and give 0 instead of -1.
    int64_t n;
    int casecmp, ncmp, ncasecmp;
  };
  // The last two rows show that folding goes to lower case. '_' is 0x5F, above 'A' (0x41) but
  // below 'a' (0x61), so the folding forms give -1 even against "A", while the exact form gives 1.
  // Folding to upper case would turn those results round.
  const Case cases[] = {
      {"abc", "ABC", 3, 0, 1, 0},
      {"abc", "abd", 3, -1, -1, -1},
      {"abd", "ABC", 3, 1, 1, 1},
      {"ab", "abc", 3, -1, -1, -1},     // the text that ends first
      {"abc", "ab", 3, 1, 1, 1},
      {"ab", "ab\x80", 3, -1, -1, -1},  // ending first beats a negative byte
      {"abX", "abY", 2, -1, 0, 0},      // only n characters
      {"x", "y", 0, -1, 0, 0},          // n below 1
      {"x", "y", -5, -1, 0, 0},
      {nullptr, "", 4, 0, 0, 0},
      {nullptr, "a", 4, -1, -1, -1},
      {"_", "a", 1, -1, -1, -1},        // '_' (0x5F) before 'a', after 'A'
      {"_", "A", 1, -1, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a ? c.a : "NULL") + " / " + (c.b ? c.b : "NULL"));
    // The results are compared with exactly -1, 0 or 1, not just by sign, so callers may rely on
    // these values.
    EXPECT_EQ(gen_strcasecmp_null(c.a, c.b), c.casecmp);
    // This form is handed a 32-bit count; the values of n in the table, from -5 to 4, survive the
    // cast unchanged.
    EXPECT_EQ(gen_strncmp_null(c.a, c.b, static_cast<int32_t>(c.n)), c.ncmp);
    EXPECT_EQ(gen_strncasecmp_null(c.a, c.b, c.n), c.ncasecmp);
  }
  // strcmp promises only the sign of its result, so gen_strcmp_null is reduced to -1, 0 or 1
  // before comparing.
  EXPECT_EQ(sign(gen_strcmp_null("abc", "abd")), -1);
  // A 64-bit count is honoured as such.
  EXPECT_EQ(gen_strncasecmp_null("abc", "ABD", int64_t(1) << 40), -1);
}

// ---------------------------------------------------------------------------
// Prefixes, suffixes, searches

TEST(StrSearch, PrefixesAndSuffixes) {
  // A NULL prefix matches whatever the text is, even NULL, but a NULL text has no other prefix,
  // not even "".
  EXPECT_EQ(gen_hasprefix(nullptr, nullptr), 1);
  EXPECT_EQ(gen_hasprefix("abc", nullptr), 1);
  EXPECT_EQ(gen_hasprefix(nullptr, ""), 0);
  EXPECT_EQ(gen_hasprefix("abc", ""), 1);
  EXPECT_EQ(gen_hasprefix("abc", "ab"), 1);
  EXPECT_EQ(gen_hasprefix("abc", "abcd"), 0);
  EXPECT_EQ(gen_hasprefix("abc", "AB"), 0);
  EXPECT_EQ(gen_hasprefix_nocase("abc", "AB"), 1);
  EXPECT_EQ(gen_hasprefix_nocase(nullptr, "a"), 0);
  // Only the first n characters of the prefix count, so "abX" with n = 2 asks for "ab". A count of
  // 0 asks for nothing and matches; a text that ends before n characters, such as "ab" with n = 3,
  // does not.
  EXPECT_EQ(gen_hasprefix_n("abc", "abX", 2), 1);
  EXPECT_EQ(gen_hasprefix_n("abc", "abX", 3), 0);
  EXPECT_EQ(gen_hasprefix_n("abc", "abcdef", 0), 1);
  EXPECT_EQ(gen_hasprefix_n("ab", "abcdef", 3), 0);
  EXPECT_EQ(gen_hasprefix_nocase_n("ABC", "abX", 2), 1);
  EXPECT_EQ(gen_hasprefix_nocase_n("ABC", "abX", 3), 0);

  // Suffixes follow the same NULL rules as prefixes. A suffix longer than the text has to be
  // turned down by length, since its start would lie before the text.
  EXPECT_EQ(gen_hassuffix("a.sym", ".sym"), 1);
  EXPECT_EQ(gen_hassuffix("a.sym", ".SYM"), 0);
  EXPECT_EQ(gen_hassuffix("a.sym", nullptr), 1);
  EXPECT_EQ(gen_hassuffix(nullptr, ""), 0);
  EXPECT_EQ(gen_hassuffix("sym", "a.sym"), 0);
  EXPECT_EQ(gen_hassuffix("abc", ""), 1);
}

TEST(StrSearch, FirstAndLastOccurrence) {
  // "abc" stands at offsets 0 and 6 and "ABC" at 3, so the offset found tells both the direction
  // of the search and whether case was folded.
  const char* h = "abcABCabc";
  EXPECT_EQ(gen_strstr(h, "bc"), h + 1);
  EXPECT_EQ(gen_strstr(h, "BC"), h + 4);
  // The C library's strstr returns the start of the text for an empty search string; this one
  // returns NULL. The three searches below treat an empty string differently again, so they are
  // not interchangeable on that input.
  EXPECT_EQ(gen_strstr(h, ""), nullptr);
  EXPECT_EQ(gen_strstr(h, "x"), nullptr);
  EXPECT_EQ(gen_strstr(nullptr, "a"), nullptr);
  EXPECT_EQ(gen_strstr(h, nullptr), nullptr);

  EXPECT_EQ(gen_strcasestr(h, "CA"), h + 2);
  // Here an empty search string finds the start of the text, but only if the text has at least one
  // character; in an empty text the result is NULL.
  EXPECT_EQ(gen_strcasestr(h, ""), h);
  EXPECT_EQ(gen_strcasestr("", ""), nullptr);
  EXPECT_EQ(gen_strcasestr("ab", "abc"), nullptr);
  EXPECT_EQ(gen_strcasestr("a\xC4", "\xE4"), nullptr);

  EXPECT_EQ(gen_strrstr(h, "bc"), h + 7);
  EXPECT_EQ(gen_strrstr(h, "abc"), h + 6);
  EXPECT_EQ(gen_strrstr(h, ""), h + 9);
  // The pointer is kept in a variable because two "" literals need not share an address, and the
  // check compares addresses.
  const char* empty = "";
  EXPECT_EQ(gen_strrstr(empty, ""), empty);
  EXPECT_EQ(gen_strrstr("ab", "abc"), nullptr);
  EXPECT_EQ(gen_strrstr(h, "x"), nullptr);
  EXPECT_EQ(gen_strrstr(nullptr, ""), nullptr);

  EXPECT_EQ(gen_strrcasestr(h, "ABC"), h + 6);
  // The last folded match covers offsets 4 to 6, "BCa", running across the boundary between the
  // upper and lower case parts.
  EXPECT_EQ(gen_strrcasestr(h, "bca"), h + 4);
  EXPECT_EQ(gen_strrcasestr(h, ""), h + 9);
  EXPECT_EQ(gen_strrcasestr("ab", "abc"), nullptr);
}

// ---------------------------------------------------------------------------
// Copies, assignment and builders

TEST(StrCopy, CopiesAndAssignment) {
  EXPECT_EQ(take(gen_strdup("abc")), "abc");
  EXPECT_EQ(gen_strdup(nullptr), nullptr);
  // The count is an upper limit: the copy stops at the end of the text, so 10 is harmless for
  // "abc". A count of 0 gives an allocated empty string, while a negative one gives NULL and
  // nothing to free.
  EXPECT_EQ(take(gen_strndup("abc", 10)), "abc");
  EXPECT_EQ(take(gen_strndup("abc", 2)), "ab");
  EXPECT_EQ(take(gen_strndup("abc", 0)), "");
  EXPECT_EQ(gen_strndup("abc", -1), nullptr);
  EXPECT_EQ(gen_strndup(nullptr, 3), nullptr);
  // Only ASCII letters change. The byte 0xC4 is copied as it is, so multi-byte text is not damaged
  // by the conversion.
  EXPECT_EQ(take(gen_strdup_lower("AbC\xC4z1")), "abc\xC4z1");
  EXPECT_EQ(take(gen_strdup_upper("aBc\xE4Z1")), "ABC\xE4Z1");
  EXPECT_EQ(gen_strdup_lower(nullptr), nullptr);

  // The copy is made before the old text goes, so s may lie inside old.
  char* old = gen_strdup("hello");
  EXPECT_EQ(take(gen_strdup_free(old, old + 1)), "ello");
  // The call above freed the first block, so old no longer points to live memory and needs a new
  // string before the next call.
  old = gen_strdup("hello");
  EXPECT_EQ(take(gen_strndup_free(old, old + 1, 2)), "el");
  EXPECT_EQ(gen_strdup_free(nullptr, nullptr), nullptr);

  vektest::AllocCount count;
  char* dst = gen_strdup("one");
  // The string set up just before would count as an allocation, so the counters start again from
  // here.
  count.reset();
  EXPECT_EQ(gen_strassign(&dst, dst), dst);  // same pointer: nothing happens
  EXPECT_EQ(count.callocs + count.frees, 0u);
  EXPECT_STREQ(gen_strassign(&dst, "two"), "two");
  // The one allocation and one free both belong to the "two" assignment, because assigning dst to
  // itself added nothing since the reset.
  EXPECT_EQ(count.callocs, 1u);
  EXPECT_EQ(count.frees, 1u);
  EXPECT_EQ(gen_strassign(&dst, nullptr), nullptr);
  EXPECT_EQ(dst, nullptr);
  count.reset();
  gen_strnassign(&dst, "three", 3);
  EXPECT_STREQ(dst, "thr");
  EXPECT_EQ(count.frees, 0u);  // NULL before: nothing to free
  gen_strnassign(&dst, dst, 2);  // no identity test: copy, then free
  EXPECT_STREQ(dst, "th");
  // These totals cover both counted assignments: each allocates a copy ("thr", then "th"), but
  // only the second finds an old string to free. Its source was that same old string, so freeing
  // first would have read released memory.
  EXPECT_EQ(count.callocs, 2u);
  EXPECT_EQ(count.frees, 1u);
  gen_hook_free(dst);
}

// One builder call, its expected result (NULL for none).
struct BuildCase {
  const char* name;
  // Held as a callable so that the allocation happens when the test asks for it, after the
  // counters are reset, and so that the same row can run again under a failing hook.
  std::function<char*()> build;
  // NULL and "" are different outcomes: NULL means nothing was allocated, while "" is a one-byte
  // block that the caller must free.
  const char* expected;
};

// Two tests run these rows, so a new row must make exactly one allocation if it expects a string
// and none if it expects NULL, and it must return NULL when the hook fails.
std::vector<BuildCase> build_cases() {
  // NULL and empty arguments are not symmetrical. gen_strcat2("", NULL) gives NULL but
  // gen_strcat2(NULL, "") gives "", and from gen_strcat4 up, all NULLs give "". In the joins a
  // NULL side drops the separator, so NULL, '/', "x" is "x", while an empty side keeps it and
  // gives "/x".
  return {
      {"cat2", [] { return gen_strcat2("ab", "cd"); }, "abcd"},
      {"cat2 empty a", [] { return gen_strcat2("", "cd"); }, "cd"},
      {"cat2 NULL a", [] { return gen_strcat2(nullptr, "cd"); }, "cd"},
      {"cat2 empty b", [] { return gen_strcat2("ab", ""); }, "ab"},
      {"cat2 NULL b", [] { return gen_strcat2("ab", nullptr); }, "ab"},
      {"cat2 empty+NULL", [] { return gen_strcat2("", nullptr); }, nullptr},
      {"cat2 NULL+empty", [] { return gen_strcat2(nullptr, ""); }, ""},
      {"ncat2", [] { return gen_strncat2("ab", "cdef", 2); }, "abcd"},
      {"ncat2 long n", [] { return gen_strncat2("ab", "cd", 99); }, "abcd"},
      {"ncat2 empty a", [] { return gen_strncat2("", "cdef", 3); }, "cde"},
      {"ncat2 NULL a, n<0", [] { return gen_strncat2(nullptr, "cd", -1); }, nullptr},
      {"ncat2 n 0", [] { return gen_strncat2("ab", "cd", 0); }, "ab"},
      {"ncat2 NULL b", [] { return gen_strncat2("ab", nullptr, 3); }, "ab"},
      {"cat3", [] { return gen_strcat3("a", "b", "c"); }, "abc"},
      {"cat3 NULL a", [] { return gen_strcat3(nullptr, "b", "c"); }, "bc"},
      {"cat3 NULL b", [] { return gen_strcat3("a", nullptr, "c"); }, "ac"},
      {"cat3 NULL c", [] { return gen_strcat3("a", "b", nullptr); }, "ab"},
      {"cat3 empty a+NULL c", [] { return gen_strcat3("", nullptr, nullptr); }, nullptr},
      {"cat3 empties", [] { return gen_strcat3("", "", ""); }, ""},
      {"join", [] { return gen_strjoin_char("a", '/', "b"); }, "a/b"},
      {"join empty b", [] { return gen_strjoin_char("a", '/', ""); }, "a/"},
      {"join empty a", [] { return gen_strjoin_char("", '/', "x"); }, "/x"},
      {"join NULL a", [] { return gen_strjoin_char(nullptr, '/', "x"); }, "x"},
      {"join NULL b", [] { return gen_strjoin_char("a", '/', nullptr); }, "a"},
      {"join ch 0", [] { return gen_strjoin_char("a", 0, "b"); }, "ab"},
      {"join ch 0 empty", [] { return gen_strjoin_char("", 0, nullptr); }, nullptr},
      {"cat4 NULLs", [] { return gen_strcat4(nullptr, nullptr, nullptr, nullptr); }, ""},
      {"cat4", [] { return gen_strcat4("a", nullptr, "c", "d"); }, "acd"},
      {"cat5", [] { return gen_strcat5("1", "2", "3", "4", "5"); }, "12345"},
      {"cat6", [] { return gen_strcat6("1", "2", nullptr, "4", "5", "6"); }, "12456"},
      {"cat7", [] { return gen_strcat7("1", "2", "3", "4", "5", "6", "7"); }, "1234567"},
      {"cat8", [] { return gen_strcat8("1", "2", "3", "4", "5", "6", "7", "8"); }, "12345678"},
      {"cat9", [] { return gen_strcat9("1", "2", "3", "4", "5", "6", "7", "8", "9"); },
       "123456789"},
      {"cat9 NULLs",
       [] { return gen_strcat9(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr); },
       ""},
      {"cat_num", [] { return gen_strcat_num("n", -42); }, "n-42"},
      {"cat_num min", [] { return gen_strcat_num("", INT32_MIN); }, "-2147483648"},
      {"cat_num NULL", [] { return gen_strcat_num(nullptr, 0); }, "0"},
      {"join_num", [] { return gen_strjoin_char_num("r", '_', 2147483647); }, "r_2147483647"},
      {"join_num empty", [] { return gen_strjoin_char_num("", '.', 7); }, ".7"},
      {"join_num NULL", [] { return gen_strjoin_char_num(nullptr, '.', 7); }, "7"},
      {"dup", [] { return gen_strdup(""); }, ""},
      {"url host", [] { return gen_url_host("http://h.x:80/p"); }, "h.x:80"},
      {"url scheme", [] { return gen_url_scheme("http://h/p"); }, "http"},
  };
}

TEST(StrBuild, ResultsAndExactAllocation) {
  vektest::AllocCount count;
  for (const BuildCase& c : build_cases()) {
    SCOPED_TRACE(c.name);
    count.reset();
    char* r = c.build();
    if (c.expected == nullptr) {
      EXPECT_EQ(r, nullptr);
      // A call without a result must not allocate at all; a block obtained and then dropped would
      // show up here.
      EXPECT_EQ(count.callocs, 0u);
      continue;
    }
    // ASSERT rather than EXPECT, because the lines below read through r.
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r, c.expected);
    // One request of exactly length + 1 bytes, as (count = length + 1, size = 1).
    EXPECT_EQ(count.callocs, 1u);
    // The size must be known before the single request is made, numbers included: "-2147483648"
    // has 11 characters, so that row has to ask for exactly 12 bytes, with no spare room for
    // digits and no later growth.
    EXPECT_EQ(count.reallocs, 0u);
    EXPECT_EQ(count.last_count, std::strlen(c.expected) + 1);
    EXPECT_EQ(count.last_size, 1u);
    gen_hook_free(r);
  }
}

TEST(StrBuild, FailingHookGivesNull) {
  vektest::AllocCount count;
  // With the hook failing, rows that otherwise yield text must return NULL too, instead of writing
  // into a block they did not get.
  count.fail = true;
  for (const BuildCase& c : build_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.build(), nullptr);
  }
  // The value 1 is only a marker and is never dereferenced. Finding NULL afterwards proves that
  // the failed call wrote to word rather than leaving the caller's old value there.
  char* word = reinterpret_cast<char*>(1);
  char* next = nullptr;
  EXPECT_EQ(gen_split_quoted_word("a b", &word, &next), nullptr);
  EXPECT_EQ(word, nullptr);
}

TEST(StrBuild, FreeFormsFreeTheirFirstArgument) {
  struct Case {
    const char* name;
    // The callable takes the first argument as a parameter because each call uses it up: the test
    // runs a row once with a new string and once with NULL.
    std::function<char*(char*)> build;
    const char* expected;
  };
  const Case cases[] = {
      {"cat2", [](char* a) { return gen_strcat2_free(a, "b"); }, "Ab"},
      {"ncat2", [](char* a) { return gen_strncat2_free(a, "bcd", 1); }, "Ab"},
      {"cat3", [](char* a) { return gen_strcat3_free(a, "b", "c"); }, "Abc"},
      {"join", [](char* a) { return gen_strjoin_char_free(a, '/', "b"); }, "A/b"},
      {"cat4", [](char* a) { return gen_strcat4_free(a, "b", "c", "d"); }, "Abcd"},
      {"cat5", [](char* a) { return gen_strcat5_free(a, "b", "c", "d", "e"); }, "Abcde"},
      {"cat6", [](char* a) { return gen_strcat6_free(a, "b", "c", "d", "e", "f"); }, "Abcdef"},
      {"cat7", [](char* a) { return gen_strcat7_free(a, "b", "c", "d", "e", "f", "g"); },
       "Abcdefg"},
      {"cat8", [](char* a) { return gen_strcat8_free(a, "b", "c", "d", "e", "f", "g", "h"); },
       "Abcdefgh"},
      {"cat9",
       [](char* a) { return gen_strcat9_free(a, "b", "c", "d", "e", "f", "g", "h", "i"); },
       "Abcdefghi"},
      {"cat_num", [](char* a) { return gen_strcat_num_free(a, 12); }, "A12"},
      {"join_num", [](char* a) { return gen_strjoin_char_num_free(a, ':', -3); }, "A:-3"},
  };
  vektest::AllocCount count;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each row, since the call frees it, and made before the reset so that its own
    // allocation is not counted.
    char* a = gen_strdup("A");
    count.reset();
    char* r = c.build(a);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r, c.expected);
    // One allocation and one free show that the result is a new block and that the old string was
    // released, not extended in place.
    EXPECT_EQ(count.callocs, 1u);
    EXPECT_EQ(count.frees, 1u);
    gen_hook_free(r);
    // A NULL first argument is not passed to the free hook.
    count.reset();
    r = c.build(nullptr);
    // This has to come before the result is released, because that release goes through the same
    // hook and would be counted. The text itself is not compared, as it depends on how each
    // builder treats NULL.
    EXPECT_EQ(count.frees, 0u);
    if (r != nullptr) gen_hook_free(r);
  }
}

// ---------------------------------------------------------------------------
// Length

TEST(StrLength, SmallTexts) {
  EXPECT_EQ(gen_strlen(nullptr), 0);
  EXPECT_EQ(gen_strlen(""), 0);
  EXPECT_EQ(gen_strlen("abc"), 3);
}

TEST(StrLength, LongerThan32BitsIsReportedAndTruncated) {
  // A text of 33 x 64 MiB = 0x84000000 'a's, built from one shared 64 MiB
  // block mapped again and again, followed by a page of zeros.
  auto r = vektest::run_in_child([] {
    // 33 blocks of 64 MiB are 2,214,592,512 characters, more than the 2,147,483,647 an int32_t can
    // hold. Only one block needs real memory, since all 33 mappings show the same pages.
    const size_t chunk = size_t(64) << 20, chunks = 33;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    int fd = memfd_create("strlen_test", 0);
    // Each set-up step leaves with its own exit code, from 20 to 24, and 25 means a wrong length,
    // so the code the parent sees tells which step failed.
    if (fd < 0 || ftruncate(fd, off_t(chunk)) != 0) _exit(20);
    // The block is filled once through a writable mapping. Unmapping it loses nothing: the
    // contents belong to the memory file, which fd keeps open.
    void* w = mmap(nullptr, chunk, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (w == MAP_FAILED) _exit(21);
    std::memset(w, 'a', chunk);
    munmap(w, chunk);
    // The whole range is reserved first, without access rights. MAP_FIXED replaces whatever lies
    // at its address, so the mappings that follow must land only in space already held here.
    char* base = static_cast<char*>(mmap(nullptr, chunks * chunk + page, PROT_NONE,
                                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
    if (base == MAP_FAILED) _exit(22);
    for (size_t k = 0; k < chunks; ++k) {
      // Offset 0 of the same file is mapped each time, so the blocks join into one unbroken run of
      // 'a'.
      if (mmap(base + k * chunk, chunk, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0) == MAP_FAILED)
        _exit(23);
    }
    // Anonymous memory starts as zeros, so this page supplies the terminator directly after the
    // last 'a'. Without it the length scan would run into the inaccessible page.
    if (mmap(base + chunks * chunk, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1,
             0) == MAP_FAILED)
      _exit(24);
    int32_t len = gen_strlen(base);
    // _exit does not flush stdio buffers, so a message still held in one would never reach the
    // parent.
    fflush(nullptr);
    // Cut to 32 bits, 0x84000000 is the negative number -2,080,374,784. The child expects that
    // very value, not a clamped one.
    _exit(len == static_cast<int32_t>(0x84000000u) ? 0 : 25);
  });
  EXPECT_EQ(r.exit_code, 0);
  const std::string tail = "error: result of strlen() call truncated\n";
  // Without this check a shorter output would make the subtraction below wrap round. Only the end
  // of the output is compared, so other text may come before the message.
  ASSERT_GE(r.err.size(), tail.size()) << r.err;
  EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
}

// ---------------------------------------------------------------------------
// Tokenisers and quoted words

TEST(StrToken, Strtok) {
  // The tokenisers end a token by writing a zero over its separator, so the inputs are writable
  // arrays, not string literals.
  char buf[] = ",,a,b";
  char* next = reinterpret_cast<char*>(1);
  char* t = gen_strtok(buf, ",", &next);
  EXPECT_STREQ(t, "a");
  // Both leading commas are skipped, "a" is at offset 2, and the comma at 3 becomes its
  // terminator, so the scan goes on at 4. A NULL next after the following call means that the text
  // is used up.
  EXPECT_EQ(next, buf + 4);
  t = gen_strtok(next, ",", &next);
  EXPECT_STREQ(t, "b");
  EXPECT_EQ(next, nullptr);

  char two[] = " ;x; y";
  t = gen_strtok(two, "; ", &next);
  EXPECT_STREQ(t, "x");
  // Only the one separator that ended the token is consumed. The space stays in front of "y" and
  // is skipped by the next call as a leading separator.
  EXPECT_STREQ(next, " y");
  EXPECT_STREQ(gen_strtok(next, "; ", &next), "y");

  char only_delims[] = ",,,";
  EXPECT_EQ(gen_strtok(only_delims, ",", &next), nullptr);
  char whole[] = "a,b";
  // With no separators the whole text is one token and is left unchanged, but an empty text still
  // gives no token.
  EXPECT_EQ(gen_strtok(whole, "", &next), whole);
  EXPECT_STREQ(whole, "a,b");
  EXPECT_EQ(next, nullptr);
  char empty[] = "";
  EXPECT_EQ(gen_strtok(empty, "", &next), nullptr);
  char* untouched = reinterpret_cast<char*>(2);
  EXPECT_EQ(gen_strtok(nullptr, ",", &untouched), nullptr);
  // A NULL text returns before next is written, so a caller cannot tell from next alone that
  // nothing was done.
  EXPECT_EQ(untouched, reinterpret_cast<char*>(2));
}

TEST(StrToken, Strsep) {
  char buf[] = ",a";
  char* next = nullptr;
  char* t = gen_strsep(buf, ",", &next);
  // Unlike gen_strtok, this form keeps empty fields: the comma at offset 0 ends an empty field
  // instead of being skipped.
  EXPECT_EQ(t, buf);
  EXPECT_STREQ(t, "");
  EXPECT_EQ(next, buf + 1);
  t = gen_strsep(next, ",", &next);
  EXPECT_STREQ(t, "a");
  EXPECT_EQ(next, nullptr);

  char set[] = "k=v;w";
  EXPECT_STREQ(gen_strsep(set, ";=", &next), "k");
  EXPECT_STREQ(next, "v;w");

  char* untouched = reinterpret_cast<char*>(2);
  char empty[] = "";
  EXPECT_EQ(gen_strsep(empty, ",", &untouched), nullptr);
  EXPECT_EQ(gen_strsep(nullptr, ",", &untouched), nullptr);
  EXPECT_EQ(untouched, reinterpret_cast<char*>(2));
  char no_set[] = "a,b";
  // An empty separator set gives NULL here, where gen_strtok returns the whole text. It also sets
  // next to NULL, unlike the empty and NULL texts above, which left the marker alone.
  EXPECT_EQ(gen_strsep(no_set, "", &untouched), nullptr);
  EXPECT_EQ(untouched, nullptr);
  EXPECT_STREQ(no_set, "a,b");
}

TEST(StrToken, SplitQuotedWord) {
  struct Case {
    const char* s;
    const char* word;
    // The offset is that of the character after the separating space. In "abc def" the space is at
    // 3, so next is 4.
    int next;  // offset of next in s, -1 for NULL
  };
  // The word is first measured up to a space outside quotes, then its outer quote pairs are
  // dropped. In "\"a b\" c" the space at 2 is inside quotes, the quote at 4 closes them, the space
  // at 5 ends the word, next is 6 and "a b" remains. Quotes further in and backslashes are copied
  // as they are.
  const Case cases[] = {
      {"abc def", "abc", 4},
      {"abc", "abc", -1},
      {"\"a b\" c", "a b", 6},
      {"x\"a b\"y z", "x\"a b\"y", 8},       // quotes inside the word stay
      {"\"\"", "", -1},
      {"\"", "", -1},                       // a lone quote
      {"\"\"\"\" x", "", 5},                // two pairs dropped
      {"\"\"ab\"\"", "ab", -1},             // outer pair dropped twice
      {"\"\"\"", "", -1},                   // three quotes: pair, then a lone one
      {"a\\\" b", "a\\\"", 4},              // escaped quote: not a toggle, not decoded
      {"\"a\\\" b\" c", "a\\\" b", 8},
      {"a\\\\ b", "a\\\\", 4},              // escaped backslash
      {"a\\", "a\\", -1},                   // backslash at the end
      {" x", "", 1},                        // a leading space ends an empty word
      {"a\tb c", "a\tb", 4},                // only the space separates
      {"", "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s);
    char* word = nullptr;
    char* next = reinterpret_cast<char*>(1);
    char* r = gen_split_quoted_word(c.s, &word, &next);
    // Even an empty word is an allocated string, so a caller can tell it from a failure and has to
    // free it.
    ASSERT_NE(word, nullptr);
    EXPECT_EQ(r, word);
    EXPECT_STREQ(word, c.word);
    if (c.next < 0)
      EXPECT_EQ(next, nullptr);
    else
      EXPECT_EQ(next, c.s + c.next);
    // Only word is owned by the caller; next points into the source text and must not be freed.
    gen_hook_free(word);
  }
  char* word = reinterpret_cast<char*>(1);
  char* next = reinterpret_cast<char*>(1);
  EXPECT_EQ(gen_split_quoted_word(nullptr, &word, &next), nullptr);
  // For a NULL text both outputs are cleared, whereas the tokenisers leave next as it was.
  EXPECT_EQ(word, nullptr);
  EXPECT_EQ(next, nullptr);
}

TEST(StrToken, UnterminatedQuoteKeepsOuterQuote) {
  // "\"open b" is not wrapped in quotes (it only begins with one), so it stays.
  char* word = nullptr;
  char* next = nullptr;
  // This first call has the closing quote and loses its outer pair, as a contrast to the call
  // below without one.
  gen_split_quoted_word("\"open b\"", &word, &next);
  EXPECT_STREQ(word, "open b");
  gen_hook_free(word);
  // The quote opens and never closes, so the space at offset 5 counts as quoted and the word runs
  // to the end of the text.
  gen_split_quoted_word("\"open b", &word, &next);
  EXPECT_STREQ(word, "\"open b");
  gen_hook_free(word);
}

// ---------------------------------------------------------------------------
// Wildcard match

// The matching rules as a plain backtracking walk, for comparison.
bool glob_ref(const char* p, const char* t, long n, int exact) {
  // n is the number of text characters left, and it alone marks the end of the text; t is read
  // only while n is at least 1. An empty pattern therefore matches only when nothing is left.
  if (*p == '\0') return n == 0;
  if (*p != '*' && n < 1) return false;
  if (n >= 1) {
    bool eq = *p == *t;
    // The letter test is needed because setting bit 32 also joins characters that are not letters:
    // '[' (0x5B) would become '{' (0x7B).
    bool folded = !exact && ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z')) &&
                  ((*p | 32) == (*t | 32));
    // This returns without trying anything else, which makes a star in the pattern literal when it
    // meets a star in the text. So "*" against "*x" uses up its star on the first character and
    // fails on the leftover 'x'.
    if (eq || folded || *p == '?') return glob_ref(p + 1, t + 1, n - 1, exact);
  }
  if (*p != '*') return false;
  // The star takes 0, 1, 2 and so on up to n characters, shortest first. With n = 0 the loop still
  // runs once, so a star can match nothing; with a negative n it does not run, so the match fails.
  for (; n >= 0; ++t, --n) {
    if (glob_ref(p + 1, t, n, exact)) return true;
  }
  return false;
}

TEST(StrGlob, Cases) {
  struct Case {
    const char *pattern, *text;
    int n, exact, match;
  };
  const Case cases[] = {
      {"a*c", "abbc", 4, 1, 1},
      {"A?C", "abc", 3, 0, 1},
      {"A?C", "abc", 3, 1, 0},
      {"a*", "a*x", 3, 1, 0},      // '*' meets '*': taken literally, "x" left over
      {"a*", "abx", 3, 1, 1},
      {"*", "", 0, 1, 1},
      {"", "", 0, 1, 1},
      {"", "a", 1, 1, 0},
      {"abc", "abcdef", 3, 1, 1},  // only n characters of the text count
      {"abc", "abcdef", 4, 1, 0},
      {"a?", "a", 1, 1, 0},
      {"*.c", "main.c", 6, 1, 1},
      {"*.C", "main.c", 6, 0, 1},
      {"*.C", "main.c", 6, 1, 0},
      {"*x*", "abc", 3, 1, 0},
      {"**", "*", 1, 1, 1},
      {"*", "*x", 2, 1, 0},        // the star is used up on the text's star
      {"?", "*", 1, 1, 1},
      {"[", "{", 1, 0, 0},         // only letters fold
      {"\xC4", "\xE4", 1, 0, 0},
      {"*", "abc", -1, 1, 0},      // a negative count never matches
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.text);
    EXPECT_EQ(gen_glob_match(c.pattern, c.text, c.n, c.exact), c.match);
    // The reference walk is held to the same table, so that it has itself been checked before the
    // random test below relies on it.
    EXPECT_EQ(glob_ref(c.pattern, c.text, c.n, c.exact), c.match != 0);
  }
  // These three cases go only to gen_glob_match, because glob_ref would dereference NULL. A NULL
  // pattern or text acts as an empty one: the count of 5 is not applied to a NULL text, so "*"
  // matches.
  EXPECT_EQ(gen_glob_match(nullptr, nullptr, 0, 1), 1);
  EXPECT_EQ(gen_glob_match("*", nullptr, 5, 1), 1);
  EXPECT_EQ(gen_glob_match(nullptr, "abc", 3, 1), 0);
}

TEST(StrGlob, AgreesWithBacktrackingWalk) {
  // Random short patterns and texts over a small alphabet, so that stars,
  // literal stars and folding all meet often.
  std::mt19937 rng(1107);
  // The star is listed twice so that it makes up a third of the picks. The remainders 6 and 5 used
  // below leave out the arrays' terminating zeros and must change along with these strings.
  const char pat_chars[] = "ab*?A*";
  const char txt_chars[] = "abAB*";
  for (int i = 0; i < 20000; ++i) {
    std::string p, t;
    int plen = int(rng() % 7), tlen = int(rng() % 9);
    for (int k = 0; k < plen; ++k) p += pat_chars[rng() % 6];
    for (int k = 0; k < tlen; ++k) t += txt_chars[rng() % 5];
    int exact = int(rng() % 2);
    // For an empty text this can be -1, so negative counts are compared too.
    int n = tlen - int(rng() % 2);  // sometimes a count short of the text
    // The first disagreement stops the test. The message holds the full input, and the fixed seed
    // gives the same sequence on each run.
    ASSERT_EQ(gen_glob_match(p.c_str(), t.c_str(), n, exact) != 0,
              glob_ref(p.c_str(), t.c_str(), n, exact))
        << "'" << p << "' ~ '" << t << "' n " << n << " exact " << exact;
  }
  // Texts longer than the on-stack rows go through the hook.
  std::string longtext(500, 'a');
  // A star in the middle of the long text lets the pattern's stars also meet a literal one in the
  // longer rows.
  longtext[250] = '*';
  vektest::AllocCount count;
  EXPECT_EQ(gen_glob_match("a*a*b", longtext.c_str(), 500, 1), 0);
  EXPECT_EQ(gen_glob_match("a**a", longtext.c_str(), 500, 1), 1);
  // Equal counts show that temporary rows are released after a failed match as well as after a
  // successful one.
  EXPECT_EQ(count.callocs, count.frees);
}

TEST(StrGlob, ManyStarsStayPolynomial) {
  // A backtracking walk needs about C(4000, 20) steps here.
  std::string text(4000, 'a');
  std::string pattern;
  for (int i = 0; i < 20; ++i) pattern += "*a";
  // The text has no 'b', so a backtracking walk would try each way of sharing the text among the
  // stars before giving up. For that reason glob_ref is not run here.
  EXPECT_EQ(gen_glob_match((pattern + "*b").c_str(), text.c_str(), 4000, 1), 0);
  EXPECT_EQ(gen_glob_match((pattern + "*").c_str(), text.c_str(), 4000, 1), 1);
}

// ---------------------------------------------------------------------------
// Quote character, case kind, URLs

TEST(StrMisc, QuoteCharacter) {
  struct Case {
    const char* s;
    // 0 covers two cases: a text that needs no quotes, such as "plain", and one that holds both
    // kinds, such as a'b"c, which neither quote could enclose.
    int q;
  };
  // A leading backquote gives 0 even with a space inside. A text already wrapped in double quotes
  // gets '"', although a double quote in the middle, as in say"hi, selects the single quote.
  const Case cases[] = {
      {"", '"'},        {nullptr, '"'},   {"a b", '"'},     {"a\tb", '"'},
      {"a\vb", '"'},    {"f(x)", '"'},    {"a;b", '"'},     {"say\"hi", '\''},
      {"it's", '"'},    {"a'b\"c", 0},    {"plain", 0},     {"`cmd arg`", 0},
      {"`", 0},         {"`x", 0},        {"\"a b\"", '"'},
  };
  for (const Case& c : cases) EXPECT_EQ(gen_quote_char_for(c.s), c.q) << (c.s ? c.s : "NULL");
}

TEST(StrMisc, CaseKind) {
  // 0 stands for upper case only, 1 for lower case only, 2 for both and 3 for no letters. Digits,
  // punctuation and bytes from 0x80 up have no influence, and NULL counts as having no letters.
  EXPECT_EQ(gen_str_case_kind("ABC_1"), 0);
  EXPECT_EQ(gen_str_case_kind("abc.1"), 1);
  EXPECT_EQ(gen_str_case_kind("aBc"), 2);
  EXPECT_EQ(gen_str_case_kind("123\xC4"), 3);
  EXPECT_EQ(gen_str_case_kind(""), 3);
  EXPECT_EQ(gen_str_case_kind(nullptr), 3);
}

TEST(StrMisc, UrlParts) {
  EXPECT_EQ(gen_is_url("http://host/path"), 1);
  EXPECT_EQ(gen_is_url("file:///x"), 1);
  EXPECT_EQ(gen_is_url("c:/dir://x"), 0);     // first ':' is not the one of "://"
  EXPECT_EQ(gen_is_url("a/b://x"), 0);        // first '/' comes earlier
  EXPECT_EQ(gen_is_url("http:/x"), 0);
  EXPECT_EQ(gen_is_url(nullptr), 0);

  const char* u = "http://host:8080/a/b";
  // 99 is a marker: a successful call must overwrite it, and the failing call further down must
  // leave it alone.
  size_t len = 99;
  EXPECT_EQ(gen_url_host_span(u, &len), u + 7);
  EXPECT_EQ(len, 9u);
  EXPECT_EQ(gen_url_path(u), u + 16);
  const char* bare = "ftp://h";
  EXPECT_EQ(gen_url_host_span(bare, &len), bare + 6);
  EXPECT_EQ(len, 1u);
  // A URL without a path gives a pointer to its terminating zero, not NULL, so NULL is left to
  // mean that the text has no "://".
  EXPECT_EQ(gen_url_path(bare), bare + 7);
  EXPECT_EQ(*gen_url_path(bare), '\0');
  len = 99;
  EXPECT_EQ(gen_url_host_span("no url", &len), nullptr);
  EXPECT_EQ(len, 99u);
  EXPECT_EQ(gen_url_path("no url"), nullptr);
  EXPECT_EQ(gen_url_host("no url"), nullptr);
  EXPECT_EQ(gen_url_scheme("no url"), nullptr);
  EXPECT_EQ(gen_url_host(nullptr), nullptr);
  // The span rules ignore gen_is_url's ':' and '/' tests.
  EXPECT_EQ(take(gen_url_scheme("c:/dir://x/y")), "c:/dir");
  EXPECT_EQ(take(gen_url_host("c:/dir://x/y")), "x");
  // An empty host comes back as an allocated empty string, unlike the NULL for a text that is not
  // a URL.
  EXPECT_EQ(take(gen_url_host("file:///x")), "");
}

// ---------------------------------------------------------------------------
// String hash

TEST(StrHash, FixedValues) {
  struct Case {
    const char* s;
    size_t n;
    // The two values agree for nine characters but not for shorter or longer rows: "abcdefghij"
    // gives 0x0a644d43 plain and 0x5c53baa9 padded. The two functions therefore cannot stand in
    // for each other on long texts either.
    uint32_t hash, padded;
  };
  // Computed step by step from the mixing table.
  const Case cases[] = {
      {"", 0, 0x0u, 0x26cdd936u},
      {"a", 1, 0x166969f7u, 0x7e29668bu},
      {"ab", 2, 0x2dd2d350u, 0x7f3131deu},
      {"abcdefghi", 9, 0x568a2fc4u, 0x568a2fc4u},
      {"abcdefghij", 10, 0x0a644d43u, 0x5c53baa9u},
      {"hello, world", 12, 0x15f87a4du, 0x0f398f97u},
      {"\x80\xff", 2, 0x28d7d681u, 0x2a5a182bu},  // bytes taken as signed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s);
    EXPECT_EQ(gen_strhash(c.s, c.n), c.hash);
    EXPECT_EQ(gen_strhash_padded(c.s, c.n), c.padded);
  }
  std::string x(100, 'x');
  EXPECT_EQ(gen_strhash(x.c_str(), 100), 0x31d4a85eu);
  EXPECT_EQ(gen_strhash_padded(x.c_str(), 100), 0x07c57875u);
}

TEST(StrHash, SamplingAndPadding) {
  // Positions 0, 1, 2, 4, 5, 6, 7, 8, 9 of a ten-character text.
  EXPECT_EQ(gen_strhash("abcdefghij", 10), gen_strhash("abcefghij", 9));
  // Characters outside the samples do not count.
  // For 17 characters: positions 0, 1, 2, 7, 8, 9, 14, 15, 16.
  EXPECT_EQ(gen_strhash("abcXXXXdefXXXXghi", 17), gen_strhash("abcdefghi", 9));
  // The sampled characters again spell "abcdefghi" whatever fills the gaps. A 17-character text
  // matching a 9-character one also shows that the length itself is not mixed into the value.
  EXPECT_EQ(gen_strhash("abcYYYYdefZZZZghi", 17), gen_strhash("abcdefghi", 9));
  // Position 9 is among the samples of a ten-character text, so changing its last character must
  // change the value.
  EXPECT_NE(gen_strhash("abcdefghij", 10), gen_strhash("abcdefghiZ", 10));
  // Padding is space steps up to nine.
  EXPECT_EQ(gen_strhash_padded("ab", 2), gen_strhash("ab       ", 9));
  EXPECT_NE(gen_strhash_padded("ab", 2), gen_strhash("ab", 2));
  // A NULL text is treated as empty and its count is ignored, so nothing is read through the
  // pointer.
  EXPECT_EQ(gen_strhash(nullptr, 5), 0u);
  EXPECT_EQ(gen_strhash_padded(nullptr, 5), gen_strhash_padded("", 0));
  // The top bit stays clear, so a hash also fits a signed 32-bit integer without turning negative.
  // The last text checks this for bytes that are negative as signed characters.
  for (const char* s : {"q", "some.longer.name", "\xff\xfe"})
    EXPECT_EQ(gen_strhash(s, std::strlen(s)) & 0x80000000u, 0u);
}

}  // namespace

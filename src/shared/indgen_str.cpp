// Strings of the support library (see gen_str.h).
//
// All results are built through the calloc-like hook with count =
// length + 1 and size = 1, so a replaced hook sees the exact size of every
// string; a hook that answers NULL makes the builder answer NULL without
// writing anything.

#include "gen_str.h"

#include <climits>
#include <cstring>

#include "gen_mem.h"
#include "gen_out.h"

namespace {

// --- small character helpers -------------------------------------------------

inline unsigned char byte_of(int c) { return static_cast<unsigned char>(c); }

inline int fold(int c) {
  // ASCII A-Z only; every other byte compares as it is.
  return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}

inline bool is_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Signed-byte value of a character of a text.
inline int sbyte(char c) { return static_cast<signed char>(c); }

// --- allocation ----------------------------------------------------------------

// New string of len bytes plus the terminating NUL, through the calloc hook.
char* new_string(size_t len) {
  return static_cast<char*>(gen_hook_calloc(static_cast<uint64_t>(len) + 1, 1));
}

char* copy_n(const char* s, size_t len) {
  char* r = new_string(len);
  if (r == nullptr) return nullptr;
  if (len != 0) std::memcpy(r, s, len);
  r[len] = '\0';
  return r;
}

inline void free_text(char* p) {
  if (p != nullptr) gen_hook_free(p);
}

inline size_t len_of(const char* s) { return s == nullptr ? 0 : std::strlen(s); }

// Length of s limited to n characters (stops early at NUL).
inline size_t bounded_len(const char* s, uint64_t n) {
  size_t i = 0;
  while (i < n && s[i] != '\0') ++i;
  return i;
}

struct Part {
  const char* p;
  size_t n;
};

// Concatenation of count parts (NULL parts have n == 0) into one new string.
char* join_parts(const Part* parts, int count) {
  size_t total = 0;
  for (int i = 0; i < count; ++i) total += parts[i].n;
  char* r = new_string(total);
  if (r == nullptr) return nullptr;
  char* w = r;
  for (int i = 0; i < count; ++i) {
    if (parts[i].n != 0) {
      std::memcpy(w, parts[i].p, parts[i].n);
      w += parts[i].n;
    }
  }
  *w = '\0';
  return r;
}

inline Part part(const char* s) { return Part{s, len_of(s)}; }

// Decimal text of a signed 32-bit value (at most 11 characters and a NUL).
void int_text(int32_t v, char out[12]) {
  char tmp[12];
  int n = 0;
  uint32_t mag = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
  do {
    tmp[n++] = static_cast<char>('0' + mag % 10);
    mag /= 10;
  } while (mag != 0);
  int w = 0;
  if (v < 0) out[w++] = '-';
  while (n > 0) out[w++] = tmp[--n];
  out[w] = '\0';
}

// Ordering of two texts (NULL as ""), characters as signed bytes, optionally
// folded, over at most limit characters; a text that ends first orders
// first.  Answers -1, 0 or 1.
int order(const char* a, const char* b, uint64_t limit, bool nocase) {
  if (a == nullptr) a = "";
  if (b == nullptr) b = "";
  for (uint64_t i = 0; i < limit; ++i) {
    int ca = sbyte(a[i]);
    int cb = sbyte(b[i]);
    if (ca == 0 || cb == 0) {
      if (ca == cb) return 0;
      return ca == 0 ? -1 : 1;
    }
    if (nocase) {
      ca = fold(ca);
      cb = fold(cb);
    }
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return 0;
}

// Equality over at most limit characters (both ending together is equal).
bool equal_n(const char* a, const char* b, uint64_t limit, bool nocase) {
  for (uint64_t i = 0; i < limit; ++i) {
    unsigned char ca = static_cast<unsigned char>(a[i]);
    unsigned char cb = static_cast<unsigned char>(b[i]);
    if (nocase ? fold(ca) != fold(cb) : ca != cb) return false;
    if (ca == 0) return true;
  }
  return true;
}

// Does s start with the first limit characters of p?  A NULL prefix starts
// every text; a NULL text starts with no other prefix.
bool prefix(const char* s, const char* p, uint64_t limit, bool nocase) {
  if (p == nullptr) return true;
  if (s == nullptr) return false;
  for (uint64_t i = 0; i < limit && p[i] != '\0'; ++i) {
    unsigned char cs = static_cast<unsigned char>(s[i]);
    unsigned char cp = static_cast<unsigned char>(p[i]);
    if (nocase ? fold(cs) != fold(cp) : cs != cp) return false;
  }
  return true;
}

// Does h hold n (of length nlen) at position h?
inline bool match_at(const char* h, const char* n, size_t nlen, bool nocase) {
  for (size_t i = 0; i < nlen; ++i) {
    unsigned char ch = static_cast<unsigned char>(h[i]);
    unsigned char cn = static_cast<unsigned char>(n[i]);
    if (nocase ? fold(ch) != fold(cn) : ch != cn) return false;
  }
  return true;
}

char* search_last(const char* h, const char* n, bool nocase) {
  if (h == nullptr || n == nullptr) return nullptr;
  size_t hlen = std::strlen(h);
  size_t nlen = std::strlen(n);
  if (nlen > hlen) return nullptr;
  for (size_t pos = hlen - nlen + 1; pos-- > 0;) {
    if (match_at(h + pos, n, nlen, nocase)) return const_cast<char*>(h + pos);
  }
  return nullptr;
}

}  // namespace

// =============================================================================
// Character classes

int gen_isspace(int c) {
  unsigned char b = byte_of(c);
  return b == ' ' || b == '\t' || b == '\n' || b == '\r' || b == '\f';
}

int gen_isalnum(int c) {
  unsigned char b = byte_of(c);
  return is_letter(b) || is_digit(b);
}

int gen_isupper(int c) {
  unsigned char b = byte_of(c);
  return b >= 'A' && b <= 'Z';
}

int gen_isblank(int c) {
  unsigned char b = byte_of(c);
  return b == ' ' || b == '\t';
}

int gen_isblankstr(const char* s) {
  if (s == nullptr) return 0;
  for (; *s != '\0'; ++s) {
    if (*s != ' ' && *s != '\t') return 0;
  }
  return 1;
}

int gen_isdelim(int c) {
  unsigned char b = byte_of(c);
  return b == ';' || b < 33 || b >= 127;
}

int gen_utf8_bom_len(const char* s) {
  if (s == nullptr) return 0;
  const unsigned char* u = reinterpret_cast<const unsigned char*>(s);
  // Each test stops at a NUL, so a short text is never read past its end.
  return (u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF) ? 3 : 0;
}

int gen_iswhite(int c) {
  unsigned char b = byte_of(c);
  return (b == '\t' || b == '\n' || b == ' ') ? 2 : 0;
}

int gen_isoperator(int c) {
  switch (byte_of(c)) {
    case '=': case '>': case '<': case ':': case '!': case '+':
    case '-': case '*': case '/': case '&': case '|':
      return 9;
    default:
      return 0;
  }
}

int gen_isslash(int c) {
  unsigned char b = byte_of(c);
  return b == '/' || b == '\\';
}

int gen_isidentchar(int c) {
  unsigned char b = byte_of(c);
  return is_letter(b) || is_digit(b) || b == '$' || b >= 0x80;
}

int gen_word_class(int c) {
  unsigned char b = byte_of(c);
  if (b == 0) return -1;
  if (is_letter(b) || is_digit(b) || b == '_' || b == '$' || b >= 0x80) return 0;
  if (b == '\t' || b == '\n' || b == ' ') return 2;
  return 3;
}

int gen_lex_class(int prev, int cur, int next, int escapes, int comments) {
  unsigned char p = byte_of(prev), c = byte_of(cur), n = byte_of(next);
  if (c == 0) return 0;
  if (escapes && (c == '\\' || p == '\\')) return 8;
  if (gen_isidentchar(c) || c == '_') return 1;
  if (gen_iswhite(c)) return 2;
  switch (c) {
    case '-':
      return 9;
    case '/':
      return (comments && (p == '*' || p == '/' || n == '*' || n == '/')) ? 10 : 13;
    case '*':
      return (comments && (p == '/' || n == '/')) ? 10 : 13;
    case '\'':
      // An apostrophe inside a word belongs to the word.
      return (gen_isidentchar(p) && gen_isidentchar(n)) ? 1 : 13;
    case ';':
      return 3;
    case ',':
      return 4;
    default:
      break;
  }
  static const struct {
    unsigned char open, close;
    int cls;
  } brackets[] = {{'(', ')', 5}, {'{', '}', 6}, {'[', ']', 7}};
  for (const auto& br : brackets) {
    if (c == br.open) return n == br.close ? 12 : br.cls;
    if (p == br.open) return c == br.close ? 12 : br.cls;
  }
  return 13;
}

// =============================================================================
// Comparisons

int gen_strequal_exact(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return std::strcmp(a, b) == 0;
}

int gen_strequal(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return equal_n(a, b, UINT64_MAX, true);
}

int gen_strnequal_exact(const char* a, const char* b, size_t n) {
  if (a == nullptr || b == nullptr) return a == b;
  return equal_n(a, b, n, false);
}

int gen_strnequal(const char* a, const char* b, size_t n) {
  if (a == nullptr || b == nullptr) return a == b;
  return equal_n(a, b, n, true);
}

int gen_strcmp_null(const char* a, const char* b) {
  return std::strcmp(a == nullptr ? "" : a, b == nullptr ? "" : b);
}

int gen_strcasecmp_null(const char* a, const char* b) { return order(a, b, UINT64_MAX, true); }

int gen_strncmp_null(const char* a, const char* b, int32_t n) {
  if (n < 1) return 0;
  return order(a, b, static_cast<uint64_t>(n), false);
}

int gen_strncasecmp_null(const char* a, const char* b, int64_t n) {
  if (n < 1) return 0;
  return order(a, b, static_cast<uint64_t>(n), true);
}

// =============================================================================
// Prefixes, suffixes and searches

int gen_hasprefix(const char* s, const char* p) {
  return prefix(s, p, UINT64_MAX, false);
}

int gen_hasprefix_n(const char* s, const char* p, uint32_t n) {
  return prefix(s, p, n, false);
}

int gen_hasprefix_nocase(const char* s, const char* p) {
  return prefix(s, p, UINT64_MAX, true);
}

int gen_hasprefix_nocase_n(const char* s, const char* p, uint32_t n) {
  return prefix(s, p, n, true);
}

int gen_hassuffix(const char* s, const char* x) {
  if (x == nullptr) return 1;
  if (s == nullptr) return 0;
  size_t slen = std::strlen(s), xlen = std::strlen(x);
  if (xlen > slen) return 0;
  return std::memcmp(s + slen - xlen, x, xlen) == 0;
}

char* gen_strstr(const char* h, const char* n) {
  if (h == nullptr || n == nullptr || *n == '\0') return nullptr;
  return const_cast<char*>(std::strstr(h, n));
}

char* gen_strcasestr(const char* h, const char* n) {
  if (h == nullptr || n == nullptr || *h == '\0') return nullptr;
  size_t nlen = std::strlen(n);
  for (const char* p = h; *p != '\0'; ++p) {
    // match_at stops at a mismatch, which the NUL of a short rest always is.
    if (match_at(p, n, nlen, true)) return const_cast<char*>(p);
  }
  return nullptr;
}

char* gen_strrstr(const char* h, const char* n) { return search_last(h, n, false); }

char* gen_strrcasestr(const char* h, const char* n) { return search_last(h, n, true); }

// =============================================================================
// Copies and assignment

char* gen_strdup(const char* s) {
  if (s == nullptr) return nullptr;
  return copy_n(s, std::strlen(s));
}

char* gen_strndup(const char* s, int64_t n) {
  if (s == nullptr || n < 0) return nullptr;
  return copy_n(s, bounded_len(s, static_cast<uint64_t>(n)));
}

namespace {

// A copy of s (NULL for NULL) with its ASCII letters in one case.
char* dup_in_case(const char* s, bool upper) {
  char* r = gen_strdup(s);
  if (r != nullptr) {
    const char from = upper ? 'a' : 'A';
    const int shift = upper ? -32 : 32;
    for (char* p = r; *p != '\0'; ++p) {
      if (*p >= from && *p <= from + 25) *p = static_cast<char>(*p + shift);
    }
  }
  return r;
}

}  // namespace

char* gen_strdup_lower(const char* s) { return dup_in_case(s, false); }

char* gen_strdup_upper(const char* s) { return dup_in_case(s, true); }

char* gen_strdup_free(char* old, const char* s) {
  char* r = gen_strdup(s);  // s may point into old: copy first
  free_text(old);
  return r;
}

char* gen_strndup_free(char* old, const char* s, int64_t n) {
  char* r = gen_strndup(s, n);
  free_text(old);
  return r;
}

char* gen_strassign(char** dst, const char* s) {
  if (dst == nullptr) return nullptr;
  if (*dst != s) {
    char* r = gen_strdup(s);
    free_text(*dst);
    *dst = r;
  }
  return *dst;
}

char* gen_strnassign(char** dst, const char* s, int64_t n) {
  if (dst == nullptr) return nullptr;
  char* r = gen_strndup(s, n);
  free_text(*dst);
  *dst = r;
  return r;
}

// =============================================================================
// Concatenation builders

char* gen_strcat2(const char* a, const char* b) {
  if (a == nullptr || *a == '\0') return gen_strdup(b);
  if (b == nullptr || *b == '\0') return gen_strdup(a);
  Part parts[2] = {part(a), part(b)};
  return join_parts(parts, 2);
}

char* gen_strncat2(const char* a, const char* b, int64_t n) {
  if (a == nullptr || *a == '\0') return gen_strndup(b, n);
  if (b == nullptr || n < 1) return gen_strdup(a);
  Part parts[2] = {part(a), Part{b, bounded_len(b, static_cast<uint64_t>(n))}};
  return join_parts(parts, 2);
}

char* gen_strcat3(const char* a, const char* b, const char* c) {
  if (a == nullptr) return gen_strcat2(b, c);
  if (b == nullptr) return gen_strcat2(a, c);
  if (c == nullptr) return gen_strcat2(a, b);
  Part parts[3] = {part(a), part(b), part(c)};
  return join_parts(parts, 3);
}

char* gen_strjoin_char(const char* a, int ch, const char* b) {
  if (a == nullptr) return gen_strdup(b);
  if (ch == 0) return gen_strcat2(a, b);
  if (b == nullptr) return gen_strdup(a);
  char sep = static_cast<char>(ch);
  Part parts[3] = {part(a), Part{&sep, 1}, part(b)};
  return join_parts(parts, 3);
}

char* gen_strcat4(const char* a, const char* b, const char* c, const char* d) {
  Part parts[] = {part(a), part(b), part(c), part(d)};
  return join_parts(parts, 4);
}

char* gen_strcat5(const char* a, const char* b, const char* c, const char* d, const char* e) {
  Part parts[] = {part(a), part(b), part(c), part(d), part(e)};
  return join_parts(parts, 5);
}

char* gen_strcat6(const char* a, const char* b, const char* c, const char* d, const char* e,
                  const char* f) {
  Part parts[] = {part(a), part(b), part(c), part(d), part(e), part(f)};
  return join_parts(parts, 6);
}

char* gen_strcat7(const char* a, const char* b, const char* c, const char* d, const char* e,
                  const char* f, const char* g) {
  Part parts[] = {part(a), part(b), part(c), part(d), part(e), part(f), part(g)};
  return join_parts(parts, 7);
}

char* gen_strcat8(const char* a, const char* b, const char* c, const char* d, const char* e,
                  const char* f, const char* g, const char* h) {
  Part parts[] = {part(a), part(b), part(c), part(d), part(e), part(f), part(g), part(h)};
  return join_parts(parts, 8);
}

char* gen_strcat9(const char* a, const char* b, const char* c, const char* d, const char* e,
                  const char* f, const char* g, const char* h, const char* i) {
  Part parts[] = {part(a), part(b), part(c), part(d), part(e),
                  part(f), part(g), part(h), part(i)};
  return join_parts(parts, 9);
}

char* gen_strcat_num(const char* a, int n) {
  char num[12];
  int_text(n, num);
  return gen_strcat2(a, num);
}

char* gen_strjoin_char_num(const char* a, int ch, int32_t n) {
  char num[12];
  int_text(n, num);
  return gen_strjoin_char(a, ch, num);
}

// The _free forms: build, then free the first argument.  The argument is
// freed even when a replaced hook could not give memory for the result, so
// that `s = gen_strcat2_free(s, x)` never leaks.

char* gen_strcat2_free(char* a, const char* b) {
  char* r = gen_strcat2(a, b);
  free_text(a);
  return r;
}

char* gen_strncat2_free(char* a, const char* b, int64_t n) {
  char* r = gen_strncat2(a, b, n);
  free_text(a);
  return r;
}

char* gen_strcat3_free(char* a, const char* b, const char* c) {
  char* r = gen_strcat3(a, b, c);
  free_text(a);
  return r;
}

char* gen_strjoin_char_free(char* a, int ch, const char* b) {
  char* r = gen_strjoin_char(a, ch, b);
  free_text(a);
  return r;
}

char* gen_strcat4_free(char* a, const char* b, const char* c, const char* d) {
  char* r = gen_strcat4(a, b, c, d);
  free_text(a);
  return r;
}

char* gen_strcat5_free(char* a, const char* b, const char* c, const char* d, const char* e) {
  char* r = gen_strcat5(a, b, c, d, e);
  free_text(a);
  return r;
}

char* gen_strcat6_free(char* a, const char* b, const char* c, const char* d, const char* e,
                       const char* f) {
  char* r = gen_strcat6(a, b, c, d, e, f);
  free_text(a);
  return r;
}

char* gen_strcat7_free(char* a, const char* b, const char* c, const char* d, const char* e,
                       const char* f, const char* g) {
  char* r = gen_strcat7(a, b, c, d, e, f, g);
  free_text(a);
  return r;
}

char* gen_strcat8_free(char* a, const char* b, const char* c, const char* d, const char* e,
                       const char* f, const char* g, const char* h) {
  char* r = gen_strcat8(a, b, c, d, e, f, g, h);
  free_text(a);
  return r;
}

char* gen_strcat9_free(char* a, const char* b, const char* c, const char* d, const char* e,
                       const char* f, const char* g, const char* h, const char* i) {
  char* r = gen_strcat9(a, b, c, d, e, f, g, h, i);
  free_text(a);
  return r;
}

char* gen_strcat_num_free(char* a, int n) {
  char* r = gen_strcat_num(a, n);
  free_text(a);
  return r;
}

char* gen_strjoin_char_num_free(char* a, int ch, int32_t n) {
  char* r = gen_strjoin_char_num(a, ch, n);
  free_text(a);
  return r;
}

// =============================================================================
// Length, tokenisers, quoted words

int32_t gen_strlen(const char* s) {
  if (s == nullptr) return 0;
  size_t len = std::strlen(s);
  if (len > static_cast<size_t>(INT32_MAX)) gen_error("result of strlen() call truncated");
  return static_cast<int32_t>(static_cast<uint32_t>(len));
}

namespace {
// Ends the word at s at its first delimiter; *next (when given) is the text
// after that delimiter, or NULL when the word runs to the end.
char* cut_word(char* s, const char* delims, char** next) {
  char* end = s + std::strcspn(s, delims);
  if (*end != '\0') {
    *end = '\0';
    if (next != nullptr) *next = end + 1;
  } else if (next != nullptr) {
    *next = nullptr;
  }
  return s;
}
}  // namespace

char* gen_strtok(char* s, const char* delims, char** next) {
  if (s == nullptr) return nullptr;
  if (delims == nullptr || *delims == '\0') {
    if (next != nullptr) *next = nullptr;
    return *s == '\0' ? nullptr : s;
  }
  s += std::strspn(s, delims);
  if (*s == '\0') {
    if (next != nullptr) *next = nullptr;
    return nullptr;
  }
  return cut_word(s, delims, next);
}

char* gen_strsep(char* s, const char* delims, char** next) {
  if (s == nullptr || *s == '\0') return nullptr;
  if (delims == nullptr || *delims == '\0') {
    if (next != nullptr) *next = nullptr;
    return nullptr;
  }
  return cut_word(s, delims, next);
}

char* gen_split_quoted_word(const char* s, char** word, char** next) {
  if (s == nullptr) {
    if (word != nullptr) *word = nullptr;
    if (next != nullptr) *next = nullptr;
    return nullptr;
  }
  size_t i = 0;
  bool quoted = false;
  const char* after = nullptr;
  for (;;) {
    char c = s[i];
    if (c == '\0') break;
    if (c == '\\' && (s[i + 1] == '"' || s[i + 1] == '\\')) {
      i += 2;  // an escaped quote or backslash neither toggles nor ends
      continue;
    }
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ' ' && !quoted) {
      after = s + i + 1;
      break;
    }
    ++i;
  }
  // The word is s[0, i); drop an outer pair of quotes, and once more when
  // the rest is still wrapped in quotes.  A lone quote leaves nothing.
  const char* w = s;
  size_t len = i;
  for (int round = 0; round < 2; ++round) {
    if (len != 0 && w[0] == '"' && w[len - 1] == '"') {
      if (len == 1) {
        len = 0;
      } else {
        ++w;
        len -= 2;
      }
    }
  }
  char* r = copy_n(w, len);
  if (word != nullptr) *word = r;
  if (next != nullptr) *next = const_cast<char*>(after);
  return r;
}

// =============================================================================
// Wildcard match
//
// The match of pattern position i against the text from position j depends
// only on (i, j).  Up to the first '*' the walk cannot branch and is done
// directly; from there the rest of the pattern is matched by one row of
// results per pattern position, computed from the end of the pattern to the
// first '*', so that no pattern takes more than (pattern length x text
// length) steps.  (A backtracking walk would take exponential time on
// patterns with many stars.)

namespace {

inline bool char_matches(unsigned char pc, unsigned char tc, int exact) {
  if (pc == tc) return true;
  if (!exact && is_letter(pc) && (pc | 32) == (tc | 32)) return true;
  return pc == '?';
}

// Backtracking form, used only when no memory could be had for the rows.
bool glob_walk(const unsigned char* p, const unsigned char* t, int64_t n, int exact) {
  for (;;) {
    unsigned char pc = *p;
    if (pc == 0) return n == 0;
    if (pc != '*' && n < 1) return false;
    if (n >= 1 && (pc == *t || char_matches(pc, *t, exact))) {
      // A '*' that meets a '*' of the text is taken as that character.
      ++p;
      ++t;
      --n;
      continue;
    }
    if (pc != '*') return false;
    for (; n >= 0; ++t, --n) {
      if (glob_walk(p + 1, t, n, exact)) return true;
    }
    return false;
  }
}

bool glob_rows(const unsigned char* p, size_t plen, const unsigned char* t, size_t n, int exact) {
  unsigned char small[2][130];
  unsigned char* buf;
  bool heap = n + 1 > sizeof small[0];
  if (heap) {
    buf = static_cast<unsigned char*>(gen_hook_calloc(2 * (static_cast<uint64_t>(n) + 1), 1));
    if (buf == nullptr) return glob_walk(p, t, static_cast<int64_t>(n), exact);
  } else {
    buf = small[0];
  }
  unsigned char* next = buf;          // results for pattern position i + 1
  unsigned char* cur = buf + n + 1;   // results for pattern position i
  if (!heap) cur = small[1];
  // End of pattern: matches only with no text left.
  for (size_t j = 0; j <= n; ++j) next[j] = (j == n);
  for (size_t i = plen; i-- > 0;) {
    unsigned char pc = p[i];
    if (pc == '*') {
      unsigned char any = 0;  // some next[k] for k >= j
      for (size_t j = n + 1; j-- > 0;) {
        any |= next[j];
        cur[j] = (j < n && t[j] == '*') ? next[j + 1] : any;
      }
    } else {
      for (size_t j = 0; j < n; ++j) cur[j] = char_matches(pc, t[j], exact) ? next[j + 1] : 0;
      cur[n] = 0;
    }
    unsigned char* tmp = next;
    next = cur;
    cur = tmp;
  }
  bool r = next[0] != 0;
  if (heap) gen_hook_free(buf);
  return r;
}

}  // namespace

int gen_glob_match(const char* pattern, const char* text, int n, int exact) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(pattern == nullptr ? "" : pattern);
  const unsigned char* t = reinterpret_cast<const unsigned char*>(text == nullptr ? "" : text);
  if (text == nullptr && n > 0) n = 0;  // nothing to read
  int64_t left = n;
  // The part before the first '*' cannot branch.
  for (;;) {
    unsigned char pc = *p;
    if (pc == 0) return left == 0;
    if (pc == '*') break;
    if (left < 1 || !char_matches(pc, *t, exact)) return 0;
    ++p;
    ++t;
    --left;
  }
  if (left < 0) return 0;
  return glob_rows(p, std::strlen(reinterpret_cast<const char*>(p)), t,
                   static_cast<size_t>(left), exact)
             ? 1
             : 0;
}

// =============================================================================
// Quoting, case kind, URLs

int gen_quote_char_for(const char* s) {
  if (s == nullptr) s = "";
  size_t len = std::strlen(s);
  if (len != 0 && s[0] == '`' && s[len - 1] == '`') return 0;
  bool dq = false, sq = false, special = (len == 0);
  for (const char* p = s; *p != '\0'; ++p) {
    switch (*p) {
      case ' ': case '\t': case '\n': case '\v': case '\f': case '\r':
      case '(': case ')': case ';':
        special = true;
        break;
      case '"':
        dq = true;
        break;
      case '\'':
        sq = true;
        break;
      default:
        break;
    }
  }
  if (special) return '"';
  if (dq && !sq) return '\'';
  if (sq && !dq) return '"';
  return 0;
}

int gen_str_case_kind(const char* s) {
  if (s == nullptr) return 3;
  bool upper = false, lower = false;
  for (; *s != '\0'; ++s) {
    if (*s >= 'A' && *s <= 'Z') upper = true;
    else if (*s >= 'a' && *s <= 'z') lower = true;
  }
  if (upper && lower) return 2;
  if (upper) return 0;
  if (lower) return 1;
  return 3;
}

int gen_is_url(const char* s) {
  if (s == nullptr) return 0;
  const char* sep = std::strstr(s, "://");
  if (sep == nullptr) return 0;
  return std::strchr(s, ':') == sep && std::strchr(s, '/') == sep + 1;
}

char* gen_url_host_span(const char* s, size_t* len) {
  if (s == nullptr) return nullptr;
  const char* sep = std::strstr(s, "://");
  if (sep == nullptr) return nullptr;
  const char* host = sep + 3;
  if (len != nullptr) *len = std::strcspn(host, "/");
  return const_cast<char*>(host);
}

char* gen_url_host(const char* s) {
  size_t len = 0;
  const char* host = gen_url_host_span(s, &len);
  return host == nullptr ? nullptr : copy_n(host, len);
}

char* gen_url_path(const char* s) {
  size_t len = 0;
  char* host = gen_url_host_span(s, &len);
  return host == nullptr ? nullptr : host + len;
}

char* gen_url_scheme(const char* s) {
  if (s == nullptr) return nullptr;
  const char* sep = std::strstr(s, "://");
  return sep == nullptr ? nullptr : copy_n(s, static_cast<size_t>(sep - s));
}

// =============================================================================
// String hash

namespace {

const uint32_t kHashMix[16] = {
    0x96696996u, 0x3CC3C33Cu, 0x5AA5A55Au, 0xF00F0FF0u, 0x66999966u, 0xCC3333CCu,
    0xAA5555AAu, 0x00FFFF00u, 0x69699696u, 0xC3C33C3Cu, 0xA5A55A5Au, 0x0F0FF0F0u,
    0x99999999u, 0x33333333u, 0x55555555u, 0xFFFFFFFFu,
};

struct HashState {
  uint32_t sum = 0;
  uint32_t h = 0;
  void step(char ch) {
    uint32_t c = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(ch)));
    sum += c ^ kHashMix[h % 16];
    h += sum;
  }
};

}  // namespace

uint32_t gen_strhash(const char* s, size_t n) {
  if (s == nullptr) n = 0;
  HashState st;
  if (n <= 9) {
    for (size_t i = 0; i < n; ++i) st.step(s[i]);
  } else {
    size_t m = n / 2;
    const size_t pos[9] = {0, 1, 2, m - 1, m, m + 1, n - 3, n - 2, n - 1};
    for (size_t i : pos) st.step(s[i]);
  }
  return st.h & 0x7FFFFFFFu;
}

uint32_t gen_strhash_padded(const char* s, size_t n) {
  if (s == nullptr) n = 0;
  HashState st;
  for (size_t i = 0; i < n; ++i) st.step(s[i]);
  for (size_t i = n; i < 9; ++i) st.step(' ');
  return st.h & 0x7FFFFFFFu;
}

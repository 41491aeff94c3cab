// String, path and hash utilities.

#include "base/st_strutil.h"

#include <climits>
#include <cstring>

#include "base/st_message.h"

namespace {

// Compares strings and paths byte by byte, forwards or from their ends, and computes two name
// hashes. The loops fold_cmp and fold_cmp_back serve several of the public comparisons, which
// differ in the ranges, separator rule and case report they ask for. The result is the folded
// difference, while the exact difference is kept apart so that a caller can order names that are
// equal but for case. The path comparisons read the separator setting anew on a call, so sorted
// data depends on the setting it was sorted under.
inline int fold(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
}

inline bool is_sep(unsigned char c) { return c == '/' || c == '\\'; }

// Case-folded byte, with '\\' taken as '/' when separators compare equal.
inline int fold_path(unsigned char c, bool seps) {
  if (seps && c == '\\') return '/';
  return fold(c);
}

inline bool any_host_path() { return STConfig_GetOption(STFLAG_FixAnyHostPath) != 0; }

// Forward comparison ignoring case (and separators when seps); *caseDiff
// gets the exact difference at the last position that differed only in
// case or separator form.
int fold_cmp(const char* a, const char* b, bool seps, int* caseDiff) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
  int last = 0;
  for (;; ++p, ++q) {
    int fa = fold_path(*p, seps), fb = fold_path(*q, seps);
    if (fa != fb) {
      if (caseDiff != nullptr) *caseDiff = last;
      return fa - fb;
    }
    // For "aBc" against "Abc" this is 32 at the first byte, then -32 at the second, so *caseDiff
    // ends as -32 and the result is 0.
    if (*p != *q) last = int(*p) - int(*q);
    // Only NUL folds to 0, so once the folded bytes are equal, the end of one string is the end of
    // both.
    if (*p == '\0') break;
  }
  if (caseDiff != nullptr) *caseDiff = last;
  return 0;
}

// Backward comparison of two ranges; stops with 0 when range a is used up
// (and, when whole, only when range b is used up too).
int fold_cmp_back(const char* aBegin, const char* aEnd, const char* bBegin,
                  const char* bEnd, bool whole, int* caseDiff) {
  int last = 0;
  const char* p = aEnd;
  const char* q = bEnd;
  for (;;) {
    // Take "Foo.c" against "/src/foo.c": after five bytes the first range is used up and the
    // suffix form answers 0, with *caseDiff -32 from 'F' and 'f'. The whole form goes on, compares
    // 0 with '/' and answers -47. Since the walk runs backwards, the last case difference is the
    // one nearest the beginning.
    bool aDone = p <= aBegin, bDone = q <= bBegin;
    if (aDone && (!whole || bDone)) break;
    unsigned char ca = aDone ? 0 : static_cast<unsigned char>(p[-1]);
    unsigned char cb = bDone ? 0 : static_cast<unsigned char>(q[-1]);
    int fa = fold(ca), fb = fold(cb);
    if (fa != fb) {
      if (caseDiff != nullptr) *caseDiff = last;
      return fa - fb;
    }
    if (ca != cb) last = int(ca) - int(cb);
    // A range that is used up keeps its pointer at the beginning, so nothing before it is read.
    if (!aDone) --p;
    if (!bDone) --q;
  }
  if (caseDiff != nullptr) *caseDiff = last;
  return 0;
}

}  // namespace

int ST_StrCmp(const char* a, const char* b) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
  while (*p != '\0' && *p == *q) ++p, ++q;
  return int(*p) - int(*q);
}

int ST_StrCaseCmp(const char* a, const char* b) { return fold_cmp(a, b, false, nullptr); }

int ST_HasPrefix(const char* s, const char* prefix) {
  return std::strncmp(s, prefix, std::strlen(prefix)) == 0 ? 1 : 0;
}

int ST_HasPrefixCase(const char* s, const char* prefix) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  const unsigned char* q = reinterpret_cast<const unsigned char*>(prefix);
  // If s is shorter, its NUL differs from the prefix byte and ends the loop before anything past
  // it is read.
  for (; *q != '\0'; ++p, ++q)
    if (fold(*p) != fold(*q)) return 0;
  return 1;
}

int ST_PathCaseCmp(const char* a, const char* b) {
  return fold_cmp(a, b, any_host_path(), nullptr);
}

int ST_PathCmpCaseTieBreak(const char* a, const char* b) {
  // Has its own loop because fold_cmp would also record '/' against '\\' as a difference. With
  // separators equal, "src/A.c" against "src\\a.c" gives 65 - 97 = -32.
  bool seps = any_host_path();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
  int last = 0;
  for (;; ++p, ++q) {
    int fa = fold_path(*p, seps), fb = fold_path(*q, seps);
    if (fa != fb) return fa - fb;
    // Only a difference of case breaks the tie; '/' against '\\' does not.
    if (*p != *q && !is_sep(*p)) last = int(*p) - int(*q);
    if (*p == '\0') break;
  }
  return last;
}

int ST_StrCaseCmpWithCaseDiff(const char* a, const char* b, int* caseDiff) {
  return fold_cmp(a, b, false, caseDiff);
}

int ST_PrefixCaseCmpWithCaseDiff(const char* prefix, const char* s, int* caseDiff) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(prefix);
  const unsigned char* q = reinterpret_cast<const unsigned char*>(s);
  int last = 0;
  // The end of the prefix ends the loop, so what follows in s has no effect. An s that stops early
  // gives a positive result: "ab" against "a" answers 98.
  for (; *p != '\0'; ++p, ++q) {
    int fa = fold(*p), fb = fold(*q);
    if (fa != fb) {
      if (caseDiff != nullptr) *caseDiff = last;
      return fa - fb;
    }
    if (*p != *q) last = int(*p) - int(*q);
  }
  if (caseDiff != nullptr) *caseDiff = last;
  return 0;
}

int ST_SuffixCaseCmpWithCaseDiff(const char* aBegin, const char* aEnd,
                                 const char* bBegin, const char* bEnd,
                                 int* caseDiff) {
  return fold_cmp_back(aBegin, aEnd, bBegin, bEnd, false, caseDiff);
}

int ST_ReverseStrCaseCmpWithCaseDiff(const char* aBegin, const char* aEnd,
                                     const char* bBegin, const char* bEnd,
                                     int* caseDiff) {
  return fold_cmp_back(aBegin, aEnd, bBegin, bEnd, true, caseDiff);
}

int ST_PathSuffixMatches(const char* a, int aLen, const char* b, int bLen, int n) {
  if (a == nullptr || b == nullptr || n == 0) return 0;
  if (aLen < 0) aLen = ST_StrLen(a);
  if (bLen < 0) bLen = ST_StrLen(b);
  // Must follow the resolving of aLen, which may itself have been negative. The test below then
  // keeps the indexes in the loop from going under 0.
  if (n < 0) n = aLen;
  if (aLen == 0 || bLen == 0 || n > aLen || n > bLen) return 0;
  bool seps = any_host_path();
  for (int i = 1; i <= n; ++i) {
    unsigned char ca = static_cast<unsigned char>(a[aLen - i]);
    unsigned char cb = static_cast<unsigned char>(b[bLen - i]);
    // Case counts here, unlike in the other path comparisons. The match may begin inside a path
    // component: "oo.c" matches the end of "foo.c".
    if (ca == cb) continue;
    if (seps && is_sep(ca) && is_sep(cb)) continue;
    return 0;
  }
  return 1;
}

// dst needs room for ST_StrLen(src) + 1 bytes and must not overlap src.
char* ST_StrCpy(char* dst, const char* src) { return std::strcpy(dst, src); }

int ST_StrLen(const char* s) { return int(std::strlen(s)); }

int ST_LengthIfQualifiedName(const char* name) {
  return std::strstr(name, "::") != nullptr ? ST_StrLen(name) : 0;
}

// Both separators count here, whatever the debug flag says.
int ST_HasPathSeparator(const char* name) {
  if (name == nullptr) return 0;
  return std::strpbrk(name, "/\\") != nullptr ? 1 : 0;
}

uint32_t ST_RotateXorHash(const char* s, int* length) {
  uint32_t h = 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  // The top seven bits re-enter at the bottom, so early characters keep their influence. "ab"
  // gives 97, then 12416 ^ 98 = 12514; an empty string gives 0.
  for (; *p != '\0'; ++p) h = ((h << 7) | (h >> 25)) ^ *p;
  if (length != nullptr) *length = int(p - reinterpret_cast<const unsigned char*>(s));
  return h;
}

int ST_ShortNameHash(const char* s) {
  // Characters are taken as signed bytes; the arithmetic wraps.
  uint32_t h = 0;
  // Names that share their first six characters get the same hash.
  for (int i = 0; i < 6 && s[i] != '\0'; ++i) {
    int32_t c = static_cast<signed char>(s[i]);
    h = (i == 0 ? 0u : h * 64u) + uint32_t(c - 48);
  }
  int32_t v = int32_t(h);
  if (v < 0) {
    // Negating INT_MIN would overflow, so it has a fixed answer.
    if (v == INT_MIN) return 8;
    v = -v;
  }
  // With v non-negative the result fits in 16 bits. "ab" gives v = 49 * 64 + 50 = 3186, whose low
  // byte 114 moves up to 29184 and is combined with 12, giving 29196.
  return (v >> 24) ^ ((v & 255) << 8) ^ ((v >> 8) & 0xffff);
}

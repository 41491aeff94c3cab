// UTString: the reference-counted, copy-on-write string of the utility
// library.
//
// A UTString is one pointer to zero-terminated characters, so it can be
// handed to anything that takes a C text.  In front of the characters lies a
// 64-bit header word, references x 32 + kind:
//
//   kind 8  (plain):   [header][chars... NUL]           one allocation
//   kind 24 (builder): [end][capacity end][header][chars...]
//
// A builder remembers its end and capacity so that appends to a text held by
// one string (header 56) extend it in place with amortised doubling; every
// other change copies into a fresh builder first.  The null string and the
// empty string are two static plain texts that are never freed; they differ
// only by identity.
//
// Storage comes from the calloc-like allocation hook and goes back through
// the free-like hook.  Reference counts are plain integers: strings are not
// shared between threads.
#pragma once

#include <cstdarg>
#include <cstdint>

class UTStringList;

class UTString {
 public:
  // Header values: kinds and the two one-reference forms.
  static constexpr uint32_t kRefUnit = 32;
  static constexpr uint32_t kKindPlain = 8;
  static constexpr uint32_t kKindBuilder = 24;
  static constexpr uint32_t kPlainOne = kRefUnit + kKindPlain;          // 40
  static constexpr uint32_t kExclusiveBuilder = kRefUnit + kKindBuilder;  // 56

  UTString();                            // the null string
  UTString(const char* s);               // NOLINT: a C text converts freely
  UTString(const char* s, int n);
  UTString(const UTString& o);
  ~UTString();

  // Drops the text and holds the null string.
  void clear();

  UTString& operator=(const UTString& o);
  UTString& operator=(const char* s);
  void assign(const char* s, int n);
  void assignQuoted(const char* s, int n);
  void assignQuoted(const char* s);
  void assignConcat(const char* a, const char* b);
  void assignConcat(const char* a, const char* b, const char* c);
  // A new plain text of n NUL bytes held by this string; answers it to fill.
  char* allocate(int n);

  void append(const char* s, int n);
  void append(const char* s);
  void append(const UTString& o);
  void append(char c) {
    // An exclusive builder with room takes the character in place.
    if (c && static_cast<uint32_t>(headerOf(p)) == kExclusiveBuilder &&
        builderCap(p) - builderEnd(p) > 1) {
      char* e = builderEnd(p);
      e[0] = c;
      e[1] = 0;
      builderEnd(p) = e + 1;
      return;
    }
    appendCharSlow(c);
  }
  void appendQuoted(const char* s, int n);
  void appendQuoted(const char* s);
  void appendQuotedIfNeeded(const char* s, int n);
  void appendQuotedIfNeeded(const char* s);
  void appendf(const char* fmt, ...);
  void appendvf(const char* fmt, va_list ap);
  void format(const char* fmt, ...);
  void vformat(const char* fmt, va_list ap);

  // Makes room for n more characters at the end and answers where they go
  // (the text is already NUL-terminated after them).  The string's previous
  // text has been released when this returns.
  char* extend(int n);
  // Makes the string hold a text of its own that is an exclusive builder.
  void makeWritable();

  char* setCharAt(int i, char c);
  char replaceCharAt(int i, char c);
  void erase(int pos, int n);
  void replace(int pos, int n, const char* s);

  int length() const;
  bool isNull() const;
  int compare(const UTString& o) const;
  int compare(const char* s) const;

  UTString substring(int pos, int n) const;
  int copyOut(char* dst, int n, int pos) const;
  int find(char c, int start = 0) const;
  int find(const char* s, int start = 0) const;
  int findLast(const char* s, int before = -1) const;
  UTString wrap(int width, const char* lead, const char* indent,
                int* lines = nullptr) const;
  void wrapInPlace(int width, const char* lead, const char* indent,
                   int* lines = nullptr);

  const char* c_str() const { return p; }
  operator const char*() const { return p; }  // NOLINT: by design

  // Inspection of the representation (tests, diagnostics).
  uint64_t header() const { return headerOf(p); }
  // Usable character bytes of a builder (capacity end - p); 0 for a plain text.
  int capacity() const;
  // The two static texts.
  static const char* nullText();
  static const char* emptyText();

 private:
  friend class UTStringList;

  char* p;

  struct Adopt {};
  UTString(char* text, Adopt) : p(text) {}  // takes over one reference

  static uint64_t& headerRef(char* t) { return reinterpret_cast<uint64_t*>(t)[-1]; }
  static uint64_t headerOf(const char* t) {
    return reinterpret_cast<const uint64_t*>(t)[-1];
  }
  static char*& builderEnd(char* t) { return reinterpret_cast<char**>(t)[-3]; }
  static char*& builderCap(char* t) { return reinterpret_cast<char**>(t)[-2]; }
  static void addRef(char* t);
  static void release(char* t);
  static char* makePlain(const char* s, int n);
  static char* makeBuilder(int length);
  static char* staticNull();
  static char* staticEmpty();
  static char* fromText(const char* s);
  static char* fromText(const char* s, int n);

  // extend() without releasing the previous text: the caller copies in and
  // then releases the text that was held before the call.
  char* extendKeep(int n);
  void appendCharSlow(char c);
  void appendQuotedBytes(const char* s, int n);
};

bool operator==(const UTString& a, const UTString& b);
bool operator!=(const UTString& a, const UTString& b);
bool operator==(const UTString& a, const char* s);
bool operator!=(const UTString& a, const char* s);
bool operator==(const char* s, const UTString& a);
bool operator!=(const char* s, const UTString& a);
bool operator<(const UTString& a, const UTString& b);
bool operator<(const UTString& a, const char* s);
UTString operator+(const UTString& a, const UTString& b);
UTString operator+(const char* a, const UTString& b);
UTString operator+(const UTString& a, const char* b);

// True when one of the first n characters of s (n < 0: all; up to a NUL) is
// a space, a double quote or a single quote.
bool ut_needs_quoting(const char* s, int n);
// Length of the quoted form of n bytes: n + 2 + backslashes and quotes.
int ut_quoted_length(const char* s, int n);
// Writes the quoted form of n bytes to dst; answers the position after the
// closing quote.  No NUL is written.
char* ut_write_quoted(char* dst, const char* s, int n);
// The order of UTString keys: the first bytes compare as signed characters,
// the rest as unsigned bytes.  A null text compares as "".
int ut_string_compare(const char* a, const char* b);
// Hash of s in [0, size); 0 for the empty text and for size < 1.
int ut_string_hash(const char* s, int size);

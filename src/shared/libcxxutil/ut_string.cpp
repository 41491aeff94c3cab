// Reference-counted copy-on-write string (see ut_string.h for the layout).

#include "ut_string.h"

#include <cstring>

#include "gen_mem.h"
#include "gen_str.h"
#include "mt_vsprintf.h"

namespace {

// The two static texts.  Their headers count the references handed out, so
// they live in writable storage; the one reference they start with is never
// given up, so they are never freed.
// Each is a header word followed by one word of zero characters.
uint64_t g_null_words[2] = {UTString::kPlainOne, 0};
uint64_t g_empty_words[2] = {UTString::kPlainOne, 0};
// The address itself carries meaning. isNull() compares p with g_null_text, so a null string and
// an empty one read the same as text yet stay distinguishable.
char* const g_null_text = reinterpret_cast<char*>(&g_null_words[1]);
char* const g_empty_text = reinterpret_cast<char*>(&g_empty_words[1]);

inline uint32_t low32(uint64_t h) { return static_cast<uint32_t>(h); }
// Only the lower half of the header word changes here. addRef and release go through this, so the
// upper 32 bits survive every change of the count.
inline void setLow32(uint64_t& h, uint32_t v) {
  h = (h & 0xFFFFFFFF00000000ull) | v;
}
inline bool isStatic(const char* t) {
  return t == g_null_text || t == g_empty_text;
}
inline int textLength(const char* s) { return static_cast<int>(strlen(s)); }
// n must not be negative: the cast would turn it into a huge bound. Callers rule that out or take
// the textLength path first.
inline int clampedLength(const char* s, int n) {
  return static_cast<int>(strnlen(s, static_cast<size_t>(n)));
}
// Whether q points into [lo, lo + len].
inline bool pointsInto(const char* q, const char* lo, size_t len) {
  // The addresses are compared as integers because q may belong to an unrelated block. Testing a
  // >= b first keeps the unsigned difference from wrapping.
  uintptr_t a = reinterpret_cast<uintptr_t>(q);
  uintptr_t b = reinterpret_cast<uintptr_t>(lo);
  return a >= b && a - b <= len;
}

}  // namespace

// ---------------------------------------------------------------------------
// Texts

char* UTString::staticNull() { return g_null_text; }
char* UTString::staticEmpty() { return g_empty_text; }
const char* UTString::nullText() { return g_null_text; }
const char* UTString::emptyText() { return g_empty_text; }

// The count sits above the low five bits of the header, which hold the kind, so one more reference
// is a plain addition of kRefUnit.
void UTString::addRef(char* t) {
  uint64_t& h = headerRef(t);
  setLow32(h, low32(h) + kRefUnit);
}

void UTString::release(char* t) {
  uint64_t& h = headerRef(t);
  // What is left is the kind bits plus one kRefUnit for each remaining reference. With another
  // holder left it exceeds kRefUnit; when the last one goes, only the kind bits remain and the
  // block can be freed.
  uint32_t rest = low32(h) - kRefUnit;
  if (rest > kRefUnit || isStatic(t)) {
    setLow32(h, rest);
    return;
  }
  // The kind bits double as the distance from the start of the block to the text: one word for a
  // plain text, three for a builder. A new layout must keep that equality, or the wrong address
  // goes to the free hook.
  gen_hook_free(t - (rest & 31));
}

// Makes a text with one reference, owned by the caller. With a null s the n characters stay zero
// for the caller to fill, as assignConcat and assignQuoted do; the extra byte is the terminating
// NUL.
char* UTString::makePlain(const char* s, int n) {
  char* block = static_cast<char*>(
      gen_hook_calloc(1, sizeof(uint64_t) + static_cast<uint64_t>(n) + 1));
  char* t = block + sizeof(uint64_t);
  headerRef(t) = kPlainOne;
  if (s && n > 0) memcpy(t, s, static_cast<size_t>(n));
  return t;
}

char* UTString::makeBuilder(int length) {
  // Room for growth is a little more than double the length, so repeated appends seldom copy. For
  // length 5 this gives 2 * 6 + 7 = 19 bytes, of which 13 more characters can be used, since one
  // byte is kept for the NUL. The sum is done in 64 bits so that doubling a large int does not
  // overflow.
  uint64_t cap = 2 * (static_cast<uint64_t>(length) + 1) + 7;
  char* block = static_cast<char*>(gen_hook_calloc(1, 3 * sizeof(uint64_t) + cap));
  char* t = block + 3 * sizeof(uint64_t);
  builderEnd(t) = t + length;
  builderCap(t) = t + cap;
  headerRef(t) = kExclusiveBuilder;
  return t;
}

// The answer carries a reference that belongs to the caller, whether it is a new block or one of
// the shared static texts. Callers store it in p without calling addRef again.
char* UTString::fromText(const char* s) {
  if (!s) {
    addRef(staticNull());
    return staticNull();
  }
  if (!*s) {
    addRef(staticEmpty());
    return staticEmpty();
  }
  return makePlain(s, textLength(s));
}

// The bytes are copied up to the first NUL within the n given, so a short
// text is never read past its end.
char* UTString::fromText(const char* s, int n) {
  if (!s) {
    addRef(staticNull());
    return staticNull();
  }
  if (n <= 0 || !*s) {
    addRef(staticEmpty());
    return staticEmpty();
  }
  return makePlain(s, clampedLength(s, n));
}

// ---------------------------------------------------------------------------
// Construction and assignment

UTString::UTString() : p(staticNull()) { addRef(p); }
UTString::UTString(const char* s) : p(fromText(s)) {}
UTString::UTString(const char* s, int n) : p(fromText(s, n)) {}
UTString::UTString(const UTString& o) : p(o.p) { addRef(p); }
UTString::~UTString() { release(p); }

// The string becomes null, not empty, so isNull() holds afterwards.
void UTString::clear() {
  char* old = p;
  p = staticNull();
  addRef(p);
  release(old);
}

UTString& UTString::operator=(const UTString& o) {
  if (p == o.p) return *this;
  char* old = p;
  p = o.p;
  addRef(p);
  release(old);
  return *this;
}

UTString& UTString::operator=(const char* s) {
  if (s == p) return *this;
  char* fresh = fromText(s);  // made before the old text goes: s may lie in it
  char* old = p;
  p = fresh;
  release(old);
  return *this;
}

// The new text is made before the old one is released, so s may point into this string.
void UTString::assign(const char* s, int n) {
  char* fresh = fromText(s, n);
  char* old = p;
  p = fresh;
  release(old);
}

// A null s or a count below 1 gives the null string, and an empty s gives the empty one; neither
// yields a pair of quotes. Otherwise the exact quoted size is measured first and the zeroed block
// supplies the final NUL.
void UTString::assignQuoted(const char* s, int n) {
  char* fresh;
  if (!s || n < 1) {
    fresh = staticNull();
    addRef(fresh);
  } else if (!*s) {
    fresh = staticEmpty();
    addRef(fresh);
  } else {
    int m = clampedLength(s, n);
    int q = ut_quoted_length(s, m);
    fresh = makePlain(nullptr, q);
    ut_write_quoted(fresh, s, m);
  }
  char* old = p;
  p = fresh;
  release(old);
}

void UTString::assignQuoted(const char* s) {
  // A null s leaves the string as it was, whereas the form with a count would make it null.
  if (!s) return;
  assignQuoted(s, textLength(s));
}

void UTString::assignConcat(const char* a, const char* b) {
  assignConcat(a, b, nullptr);
}

// Null parts count as empty. The pieces are copied before the old text is released, so they may
// point into this string.
void UTString::assignConcat(const char* a, const char* b, const char* c) {
  int la = a ? textLength(a) : 0;
  int lb = b ? textLength(b) : 0;
  int lc = c ? textLength(c) : 0;
  char* fresh;
  if (la + lb + lc != 0) {
    fresh = makePlain(nullptr, la + lb + lc);
    if (la) memcpy(fresh, a, static_cast<size_t>(la));
    if (lb) memcpy(fresh + la, b, static_cast<size_t>(lb));
    if (lc) memcpy(fresh + la + lb, c, static_cast<size_t>(lc));
  } else {
    // Nothing to join: the result is null when all three parts are null, and empty as soon as one
    // of them is a real, empty text.
    fresh = (a || b || c) ? staticEmpty() : staticNull();
    addRef(fresh);
  }
  char* old = p;
  p = fresh;
  release(old);
}

// Gives the caller n zeroed characters to write into. The text is plain, so length() later reports
// whatever lies before the first NUL written there.
char* UTString::allocate(int n) {
  char* fresh = makePlain(nullptr, n > 0 ? n : 0);
  char* old = p;
  p = fresh;
  release(old);
  return p;
}

// ---------------------------------------------------------------------------
// Appending

char* UTString::extendKeep(int n) {
  char* t = p;
  // In-place growth needs a builder with exactly one reference, since other holders would see the
  // change. The comparison is strict so that a byte is left for the NUL stored at e[n].
  if (low32(headerOf(t)) == kExclusiveBuilder && builderCap(t) - builderEnd(t) > n) {
    char* e = builderEnd(t);
    e[n] = 0;
    builderEnd(t) = e + n;
    // No new block was made here, so the text the caller is about to release is the current one.
    // The second reference absorbs that release and the count returns to one.
    setLow32(headerRef(t), kExclusiveBuilder + kRefUnit);  // the caller's release
    return e;
  }
  int len = length();
  char* b = makeBuilder(len + n);
  if (len) memcpy(b, t, static_cast<size_t>(len));
  p = b;
  return b + len;
}

// The length already includes the n new characters on return, so the caller has to fill all of
// them. A negative n counts as 0.
char* UTString::extend(int n) {
  char* old = p;
  char* room = extendKeep(n > 0 ? n : 0);
  release(old);
  return room;
}

void UTString::append(const char* s, int n) {
  if (!s || n < 1) return;
  // The length is measured before extendKeep moves the end, so a source inside this string is
  // still read at its old extent.
  int m = clampedLength(s, n);
  if (!m) return;
  char* old = p;
  char* dst = extendKeep(m);
  memmove(dst, s, static_cast<size_t>(m));
  release(old);
}

void UTString::append(const char* s) {
  if (!s) return;
  append(s, textLength(s));
}

void UTString::append(const UTString& o) {
  int n = o.length();
  if (n < 1) return;
  const char* src = o.p;  // stays alive until the release below, even when o is *this
  char* old = p;
  char* dst = extendKeep(n);
  memmove(dst, src, static_cast<size_t>(n));
  release(old);
}

void UTString::appendCharSlow(char c) {
  // A NUL is ignored, because storing it would make the recorded end disagree with the text.
  if (!c) return;
  char* old = p;
  *extendKeep(1) = c;
  release(old);
}

void UTString::appendQuotedBytes(const char* s, int n) {
  int q = ut_quoted_length(s, n);
  char* old = p;
  char* dst = extendKeep(q);
  // In place, dst lies after every source byte and the quoted form never
  // writes ahead of what it reads, so s may be part of this string.
  ut_write_quoted(dst, s, n);
  release(old);
}

void UTString::appendQuoted(const char* s, int n) {
  if (!s) return;
  // A negative n means the whole text; otherwise the count is cut at the first NUL, so the quoted
  // form holds no NUL.
  appendQuotedBytes(s, n < 0 ? textLength(s) : clampedLength(s, n));
}

void UTString::appendQuoted(const char* s) {
  if (!s) return;
  appendQuotedBytes(s, textLength(s));
}

void UTString::appendQuotedIfNeeded(const char* s, int n) {
  if (!s) return;
  int m = n < 0 ? textLength(s) : clampedLength(s, n);
  if (ut_needs_quoting(s, m))
    appendQuotedBytes(s, m);
  else
    append(s, m);
}

void UTString::appendQuotedIfNeeded(const char* s) {
  if (!s) return;
  appendQuotedIfNeeded(s, textLength(s));
}

void UTString::appendf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  appendvf(fmt, ap);
  va_end(ap);
}

// The text is formatted completely before the string changes, so arguments
// that point into this string's own text stay valid.  Short results go
// through a stack area; longer ones are measured first and formatted into a
// block of their exact size.
void UTString::appendvf(const char* fmt, va_list ap) {
  char small[256];
  va_list a1;
  va_copy(a1, ap);
  // Formatting uses up a va_list, so each pass works on its own copy and ap stays usable for the
  // second one.
  int n = gen_vsnprintf(small, sizeof small, fmt, a1);
  va_end(a1);
  if (n <= 0) return;
  // A result of 255 characters still fits with its NUL; from 256 on the text was cut short and the
  // heap path formats it again.
  if (n < static_cast<int>(sizeof small)) {
    append(small, n);
    return;
  }
  char* big = static_cast<char*>(gen_hook_calloc(1, static_cast<uint64_t>(n) + 1));
  va_list a2;
  va_copy(a2, ap);
  int m = gen_vsnprintf(big, static_cast<size_t>(n) + 1, fmt, a2);
  va_end(a2);
  if (m > 0) append(big, m < n ? m : n);
  gen_hook_free(big);
}

void UTString::format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vformat(fmt, ap);
  va_end(ap);
}

void UTString::vformat(const char* fmt, va_list ap) {
  // The extra reference keeps the old text alive across clear(), and also stops appendvf from
  // writing into it.
  UTString keep(*this);  // the arguments may point into the old text
  clear();
  appendvf(fmt, ap);
}

// ---------------------------------------------------------------------------
// In-place editing

void UTString::makeWritable() {
  // A builder with a single reference can be edited as it is. Plain texts, including the static
  // ones, and shared builders are copied, so other holders keep their text. Afterwards p is a
  // builder and builderEnd(p) may be used.
  if (low32(headerOf(p)) == kExclusiveBuilder) return;
  int len = textLength(p);
  char* b = makeBuilder(len);
  if (len) memcpy(b, p, static_cast<size_t>(len));
  char* old = p;
  p = b;
  release(old);
}

char* UTString::setCharAt(int i, char c) {
  makeWritable();
  char* e = builderEnd(p);
  if (i >= 0 && i < e - p) {
    p[i] = c;
    // A NUL cuts the text here, so the end moves with it and length() agrees: NUL at index 1 of
    // "abcd" leaves length 1.
    if (!c) builderEnd(p) = p + i;
  }
  return reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(p) +
                                 static_cast<uintptr_t>(static_cast<intptr_t>(i)));
}

char UTString::replaceCharAt(int i, char c) {
  makeWritable();
  char* e = builderEnd(p);
  // The answer is the character that was replaced, or 0 when i lies outside the text and nothing
  // is changed.
  if (i < 0 || i >= e - p) return 0;
  char was = p[i];
  p[i] = c;
  return was;
}

void UTString::erase(int pos, int n) {
  makeWritable();
  int len = static_cast<int>(builderEnd(p) - p);
  if (n == 0 || n < -1 || pos < 0 || pos >= len) return;
  // A count of -1 or one reaching past the end removes everything from pos on.
  int k = (n == -1 || n > len - pos) ? len - pos : n;
  // The tail slides down over the gap and the k bytes freed at the end are zeroed, which also
  // terminates the text. Erasing 2 at 1 in "abcdef" moves "def" down to give "adefef", then clears
  // the last two bytes: "adef".
  memmove(p + pos, p + pos + k, static_cast<size_t>(len - pos - k));
  builderEnd(p) = p + len - k;
  memset(p + len - k, 0, static_cast<size_t>(k));
}

void UTString::replace(int pos, int n, const char* s) {
  makeWritable();
  if (!s) s = "";
  // A replacement taken from this string's own text is kept alive and
  // unchanged by a second reference while the string edits a copy.
  UTString keep;
  if (pointsInto(s, p, static_cast<size_t>(builderCap(p) - p))) {
    keep = *this;
    makeWritable();
  }
  int len = static_cast<int>(builderEnd(p) - p);
  // pos equal to the length is allowed and appends; a negative or too large n stands for the rest
  // of the text.
  if (pos < 0 || pos > len) return;
  if (n < 0 || n > len - pos) n = len - pos;
  int sl = textLength(s);
  if (sl > n) {
    char* old = p;
    // extendKeep may change p, so the moves below use the new p, which already holds the old
    // characters. Putting "XYZ" for 1 character at 2 in "abcdef" grows by 2, moves "def" from 3 to
    // 5 and writes at 2: "abXYZdef".
    extendKeep(sl - n);
    memmove(p + pos + sl, p + pos + n, static_cast<size_t>(len - pos - n));
    memcpy(p + pos, s, static_cast<size_t>(sl));
    release(old);
  } else {
    // Only the surplus is erased; the characters still standing at pos are then overwritten by s.
    if (n > sl) erase(pos, n - sl);
    if (sl) memcpy(p + pos, s, static_cast<size_t>(sl));
  }
}

// ---------------------------------------------------------------------------
// Queries

int UTString::length() const {
  // A builder knows its end, so its length costs a subtraction. A plain text is scanned on every
  // call.
  if ((low32(headerOf(p)) & 31) == kKindBuilder)
    return static_cast<int>(builderEnd(p) - p);
  return textLength(p);
}

int UTString::capacity() const {
  if ((low32(headerOf(p)) & 31) == kKindBuilder)
    return static_cast<int>(builderCap(p) - p);
  return 0;
}

bool UTString::isNull() const { return p == g_null_text; }

int UTString::compare(const UTString& o) const { return ut_string_compare(p, o.p); }
int UTString::compare(const char* s) const { return ut_string_compare(p, s ? s : ""); }

// n = -1 means up to the end. A start outside the text, or an n of 0, gives the null string, and a
// request for the whole text shares it instead of copying. From "hello", pos 3 and n 10 take 2
// characters: "lo".
UTString UTString::substring(int pos, int n) const {
  int len = length();
  if (pos < 0 || pos >= len || n == 0 || n < -1) return UTString();
  if (pos == 0 && n >= len) return *this;
  int take = len - pos;
  if (n != -1 && n < take) take = n;
  return UTString(makePlain(p + pos, clampedLength(p + pos, take)), Adopt());
}

int UTString::copyOut(char* dst, int n, int pos) const {
  int len = length();
  if (pos < 0 || pos > len || n < -1) return 0;
  // The terminating NUL counts as one of the characters to copy. From "hello" at 3 with n = -1, 5
  // + 1 - 3 = 3 bytes go out: 'l', 'o' and the NUL. With n = 2 the copy has no terminator.
  int count = len + 1 - pos;
  if (n != -1 && n < count) count = n;
  if (count > 0) memcpy(dst, p + pos, static_cast<size_t>(count));
  return count;
}

int UTString::find(char c, int start) const {
  int len = length();
  if (start < 0) start = 0;
  if (!c || start >= len) return -1;
  const void* hit = memchr(p + start, c, static_cast<size_t>(len - start));
  return hit ? static_cast<int>(static_cast<const char*>(hit) - p) : -1;
}

int UTString::find(const char* s, int start) const {
  if (!s) return -1;
  int len = length();
  if (start < 0) start = 0;
  // Starting exactly at the end is allowed, so an empty s is found there.
  if (start > len) return -1;
  const char* hit = strstr(p + start, s);
  return hit ? static_cast<int>(hit - p) : -1;
}

// before is the index a match must end at or ahead of; -1 stands for the end of the text. In
// "abcabc", "abc" is found at 3 with -1, but at 0 with before = 5, since the search then starts at
// 5 - 3 = 2.
int UTString::findLast(const char* s, int before) const {
  if (!s) return -1;
  int len = length();
  if (before == -1) before = len;
  int sl = textLength(s);
  if (before - sl < 0 || before > len) return -1;
  for (int i = before - sl; i >= 0; --i)
    if (memcmp(p + i, s, static_cast<size_t>(sl)) == 0) return i;
  return -1;
}

UTString UTString::wrap(int width, const char* lead, const char* indent,
                        int* lines) const {
  if (!lead) lead = "";
  if (!indent) indent = "";
  UTString out(lead);
  // A width of 0 or less leaves no room at all, so the text breaks at each blank except a final
  // one.
  int limit = width > 0 ? width - 1 : 0;
  int room = limit - textLength(lead);
  const char* rest = p;
  int restLen = length();
  int breaks = 0;
  while (restLen > 0) {
    int brk = -1;
    bool newline = false;
    int scanTo = restLen - 1 < room ? restLen - 1 : room;
    // The scan remembers the last blank inside the room. If there is none it runs on to the first
    // blank beyond, so a long word overflows its line but is not split. The last character is not
    // examined, so a trailing newline is copied as it is and starts no extra line.
    for (int i = 0; i < restLen - 1 && (i < scanTo || brk < 0); ++i) {
      char c = rest[i];
      if (c == '\n') {
        brk = i;
        newline = true;
        break;
      }
      if (gen_iswhite(static_cast<unsigned char>(c))) brk = i;
    }
    // The rest goes out whole when it has no place to break, or when it fits and no newline forces
    // a break.
    if (brk < 0 || (!newline && restLen <= room)) {
      out.append(rest, restLen);
      break;
    }
    out.append(rest, brk);
    out.append('\n');
    out.append(indent);
    // The blank or newline at the break is dropped, as the '\n' written above takes its place.
    // With width 10 and an indent of two blanks, "the quick brown" breaks at 3 with room 9, then
    // at 5 with room 7, giving "the", "  quick" and "  brown" and a count of 2.
    rest += brk + 1;
    restLen -= brk + 1;
    ++breaks;
    room = limit - textLength(indent);
  }
  if (lines) *lines = breaks;
  return out;
}

void UTString::wrapInPlace(int width, const char* lead, const char* indent,
                           int* lines) {
  // The result is built apart from this string, so lead and indent may point into the old text.
  UTString w = wrap(width, lead, indent, lines);
  *this = w;
}

// ---------------------------------------------------------------------------
// Comparisons and concatenation

bool operator==(const UTString& a, const UTString& b) {
  // Strings sharing one text are equal without reading it. Null and empty strings also compare
  // equal, because only characters count here.
  return a.c_str() == b.c_str() || ut_string_compare(a.c_str(), b.c_str()) == 0;
}
bool operator!=(const UTString& a, const UTString& b) { return !(a == b); }

bool operator==(const UTString& a, const char* s) {
  if (s == a.c_str()) return true;
  // A null s equals any string without characters.
  if (!s) return a.length() == 0;
  return ut_string_compare(a.c_str(), s) == 0;
}
bool operator!=(const UTString& a, const char* s) { return !(a == s); }
bool operator==(const char* s, const UTString& a) { return a == s; }
bool operator!=(const char* s, const UTString& a) { return !(a == s); }

// This is the order std::less uses, and so the order in which UTStringMap and UTStringMultiMap
// keep their names.
bool operator<(const UTString& a, const UTString& b) {
  return ut_string_compare(a.c_str(), b.c_str()) < 0;
}
bool operator<(const UTString& a, const char* s) {
  // No string is less than a null s, just as none is less than an empty one.
  return s && ut_string_compare(a.c_str(), s) < 0;
}

UTString operator+(const UTString& a, const UTString& b) {
  UTString r;
  r.assignConcat(a.c_str(), b.c_str());
  return r;
}
UTString operator+(const char* a, const UTString& b) {
  UTString r;
  r.assignConcat(a, b.c_str());
  return r;
}
UTString operator+(const UTString& a, const char* b) {
  UTString r;
  r.assignConcat(a.c_str(), b);
  return r;
}

// ---------------------------------------------------------------------------
// Free functions

bool ut_needs_quoting(const char* s, int n) {
  if (!s) return false;
  for (int i = 0; (n < 0 || i < n) && s[i]; ++i)
    if (s[i] == ' ' || s[i] == '"' || s[i] == '\'') return true;
  return false;
}

// Callers size their room by this, so it must count exactly what ut_write_quoted writes: two
// quotes, n characters and a backslash for each quote or backslash. The three characters a"b need
// 3 + 2 + 1 = 6.
int ut_quoted_length(const char* s, int n) {
  if (!s || n < 0) n = 0;
  int q = n + 2;
  for (int i = 0; i < n; ++i)
    if (s[i] == '\\' || s[i] == '"') ++q;
  return q;
}

// Answers the position after the closing quote and writes no NUL; the room prepared by the caller
// must already be terminated.
char* ut_write_quoted(char* dst, const char* s, int n) {
  if (!s || n < 0) n = 0;
  *dst++ = '"';
  for (int i = 0; i < n; ++i) {
    char c = s[i];
    if (c == '\\' || c == '"') *dst++ = '\\';
    *dst++ = c;
  }
  *dst++ = '"';
  return dst;
}

int ut_string_compare(const char* a, const char* b) {
  if (!a) a = "";
  if (!b) b = "";
  // The first characters are compared as signed values, the rest by strcmp as unsigned ones. A
  // byte of 0x80 thus sorts before 'a' in first place (-128 - 97 is negative) but after it further
  // on.
  int d = static_cast<signed char>(a[0]) - static_cast<signed char>(b[0]);
  // When both texts are empty the comparison must stop here, as a + 1 and b + 1 would lie past
  // their NULs.
  if (d != 0 || a[0] == 0) return d;
  return strcmp(a + 1, b + 1);
}

int ut_string_hash(const char* s, int size) {
  // The answer lies in 0 to size - 1, and is 0 for a null or empty text or a size below 1.
  if (!s || !*s || size < 1) return 0;
  uint32_t h = 0;
  const unsigned char* u = reinterpret_cast<const unsigned char*>(s);
  int i = 0;
  // Six 7-bit characters add up to at most 142047087, below 2 to the 28th, so nothing needs
  // folding yet. "ab" gives 97 * 16 + 98 = 1650, which is slot 50 for size 100.
  for (; i < 6 && u[i]; ++i) h = h * 16 + u[i];
  for (; u[i]; ++i) {
    h = h * 16 + u[i];
    uint32_t g = h & 0xF0000000u;
    // The top four bits are folded into bits 4 to 7 and cleared, so the next multiplication by 16
    // does not push them out unused.
    if (g) h = h ^ (g >> 24) ^ g;
  }
  return static_cast<int>(h % static_cast<uint32_t>(size));
}

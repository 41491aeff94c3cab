// Growable zero-terminated text buffer and formatted allocation (see
// ut_textbuffer.h).

#include "ut_textbuffer.h"

#include <cstdint>
#include <cstring>

#include "gen_mem.h"
#include "gen_out.h"
#include "mt_vsprintf.h"
#include "ut_string.h"

namespace {

// Maintains a text between start and end inside a block running from base to limit, and formats
// text into freshly allocated blocks. Dropping leading characters only advances start, so capacity
// is reckoned from base. Appending advances end without writing a terminator: bytes from end
// onward must therefore be zero, which allocation, growth and the shortening methods see to.
// Growth may move the block, so a source lying inside it is remembered as an offset and located
// again. The formatted allocation at the end is separate, collecting characters through a callback
// before copying them out.
inline bool isQuoteBreaker(char c) { return c == ' ' || c == '"' || c == '\''; }

// Offset of q inside [lo, lo + size), or -1 when q lies outside.
inline long offsetInside(const char* q, const char* lo, long size) {
  if (!q || !lo) return -1;
  uintptr_t a = reinterpret_cast<uintptr_t>(q);
  uintptr_t b = reinterpret_cast<uintptr_t>(lo);
  // The order test comes first because the unsigned difference would wrap for an address below lo.
  if (a < b || a - b >= static_cast<uintptr_t>(size)) return -1;
  return static_cast<long>(a - b);
}

char* newStorage(int64_t size) {
  return static_cast<char*>(gen_hook_calloc(1, static_cast<uint64_t>(size)));
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction, assignment, hand-over

void UTTextBuffer::initCopy(const char* text, int n) {
  // The hook's zeroed storage supplies the terminator. The block fits exactly, so the next append
  // of a character has to grow it.
  base = newStorage(static_cast<int64_t>(n) + 1);
  if (n > 0) memcpy(base, text, static_cast<size_t>(n));
  start = base;
  end = base + n;
  limit = base + n + 1;
}

UTTextBuffer::UTTextBuffer() {
  base = start = end = newStorage(8);
  limit = base + 8;
}

UTTextBuffer::UTTextBuffer(int capacity) {
  // One byte is the minimum, as capacity includes the terminator.
  if (capacity < 1) capacity = 1;
  base = start = end = newStorage(capacity);
  limit = base + capacity;
}

UTTextBuffer::UTTextBuffer(const char* text) {
  if (!text) text = "";
  initCopy(text, static_cast<int>(strlen(text)));
}

UTTextBuffer::UTTextBuffer(const char* text, int n) {
  if (!text || n < 0)
    initCopy(nullptr, 0);
  else
    initCopy(text, static_cast<int>(strnlen(text, static_cast<size_t>(n))));
}

UTTextBuffer::UTTextBuffer(const UTTextBuffer& other) : gen_object() {
  // Copies by length, so embedded NULs survive, while characters already skipped in front of start
  // are left behind.
  initCopy(other.start, other.length());
}

UTTextBuffer::UTTextBuffer(const UTString& s) { initCopy(s.c_str(), s.length()); }

UTTextBuffer::~UTTextBuffer() { gen_hook_free(base); }

static void assignBytes(UTTextBuffer* b, const char* src, int n) {
  // Text from inside this buffer is moved down to the front first, so the
  // reallocation keeps it.
  long off = offsetInside(src, b->base, b->limit - b->base);
  // Assigning the tail "world" of a buffer holding "hello world" moves 5 bytes to the front before
  // the block shrinks to 6. Source and destination may overlap, hence memmove.
  if (off >= 0) {
    memmove(b->base, src, static_cast<size_t>(n));
    src = nullptr;
  }
  char* fresh =
      static_cast<char*>(gen_hook_realloc(b->base, static_cast<int64_t>(n) + 1));
  if (src && n > 0) memcpy(fresh, src, static_cast<size_t>(n));
  // Reallocated bytes are not known to be zero, so the terminator is written explicitly. It is the
  // only byte past end, which restores the zero tail.
  fresh[n] = 0;
  b->base = b->start = fresh;
  b->end = fresh + n;
  b->limit = fresh + n + 1;
}

void UTTextBuffer::assign(const UTTextBuffer& other) {
  assignBytes(this, other.start, other.length());
}

void UTTextBuffer::assign(const char* text) {
  if (!text) text = "";
  assignBytes(this, text, static_cast<int>(strlen(text)));
}

char* UTTextBuffer::detach(bool deleteSelf) {
  if (!base) initCopy(nullptr, 0);
  // The caller receives the start of the block, so skipped leading characters must be closed up
  // first; the extra byte carries the terminator along.
  if (start != base) memmove(base, start, static_cast<size_t>(length()) + 1);
  char* text = base;
  // Ownership of the block passes to the caller. With the pointers null, the destructor cannot
  // release it, and a later append starts with new storage.
  base = limit = start = end = nullptr;
  // Requires a heap-allocated buffer, and no member may be touched after this.
  if (deleteSelf) delete this;
  return text;
}

// ---------------------------------------------------------------------------
// Growth and appending

void UTTextBuffer::grow(int extra) {
  if (extra < 0) extra = 0;
  int64_t cap = limit - base;
  // A block of 8 bytes asked for 1 more becomes 17. After detach the capacity is 0, so asking for
  // 5 gives 5 here and the check below raises it to 6 for the terminator.
  int64_t fresh = 2 * cap + extra;
  long soff = start - base;
  long eoff = end - base;
  // Only a buffer without storage (after detach) needs more than the rule.
  if (fresh < eoff + extra + 1) fresh = eoff + extra + 1;
  char* nb = static_cast<char*>(gen_hook_realloc(base, fresh));
  // Appenders rely on finding a zero at the new end, so the whole unused tail is cleared, not just
  // the added part.
  memset(nb + eoff, 0, static_cast<size_t>(fresh - eoff));
  base = nb;
  start = nb + soff;
  end = nb + eoff;
  limit = nb + fresh;
}

// Room for n more bytes and the terminator.
void UTTextBuffer::ensureRoom(int n) {
  // In an 8-byte block holding 7 characters, one more gives 8 > 7 and grows; with 6 characters 7 >
  // 7 is false and the last byte stays free for the terminator.
  if (end - base + n > limit - base - 1) grow(n);
}

void UTTextBuffer::appendChar(char c) {
  // A NUL would count in the length yet hide later text from C string readers; appendNul is the
  // explicit way to add one.
  if (!c) return;
  ensureRoom(1);
  *end++ = c;
}

void UTTextBuffer::appendNul() {
  ensureRoom(1);
  *end++ = 0;
}

void UTTextBuffer::appendN(const char* text, int n) {
  if (n <= 0 || !text) return;
  // Stops at the first NUL, unlike appendBytes, which takes n bytes whatever they are.
  appendBytes(text, static_cast<int>(strnlen(text, static_cast<size_t>(n))));
}

void UTTextBuffer::appendBytes(const char* data, int n) {
  if (n <= 0 || !data) return;
  if (static_cast<int64_t>(length()) + n > INT32_MAX - 1)
    gen_out_of_memory(static_cast<uint64_t>(length()) + static_cast<uint64_t>(n) + 1);
  // Must be taken before ensureRoom, which may move the block and leave data pointing into
  // released storage.
  long off = offsetInside(data, base, limit - base);
  ensureRoom(n);
  if (off >= 0) data = base + off;  // the bytes were part of this buffer
  memmove(end, data, static_cast<size_t>(n));
  end += n;
}

void UTTextBuffer::append(const char* text) {
  if (!text) return;
  appendN(text, static_cast<int>(strlen(text)));
}

void UTTextBuffer::append(const UTString& s) { append(s.c_str()); }

void UTTextBuffer::reserve(int n) {
  int64_t cap = limit - base;
  // n is the total wanted from base, not an addition. Reserving 20 in an 8-byte block passes 13 to
  // grow, which makes 2 * 8 + 13 = 29 bytes.
  if (cap < static_cast<int64_t>(n) + 1) grow(static_cast<int>(n + 1 - cap));
}

void UTTextBuffer::clear() {
  // Keeps the block for reuse and regains the space lost to skipped leading characters.
  start = end = base;
  if (base) memset(base, 0, static_cast<size_t>(limit - base));
}

// ---------------------------------------------------------------------------
// Reading and trimming

char UTTextBuffer::firstChar() const { return length() > 0 ? *start : 0; }
char UTTextBuffer::lastChar() const { return length() > 0 ? end[-1] : 0; }

void UTTextBuffer::dropFirst() {
  if (length() > 0) ++start;
}

void UTTextBuffer::skip(int n) {
  if (n <= 0) return;
  if (n >= length())
    start = end;
  else
    start += n;
}

void UTTextBuffer::dropLast() {
  if (length() > 0) *--end = 0;
}

void UTTextBuffer::trimLeading() {
  while (start < end && (*start == ' ' || *start == '\t')) ++start;
}

void UTTextBuffer::trimTrailing() {
  while (end > start && (end[-1] == ' ' || end[-1] == '\t')) *--end = 0;
}

void UTTextBuffer::erase(int pos, int count) {
  int len = length();
  if (pos < 0 || pos >= len || count == 0 || count < -1) return;
  // A count of -1, or one reaching past the text, erases to the end: in "abcdef", position 4 with
  // count 10 gives k = 2.
  int k = (count == -1 || count > len - pos) ? len - pos : count;
  memmove(start + pos, start + pos + k, static_cast<size_t>(len - pos - k));
  end -= k;
  // The vacated bytes still hold old characters and would otherwise follow the text unterminated.
  memset(end, 0, static_cast<size_t>(k));
}

UTTextBuffer UTTextBuffer::substring(int pos, int count) const {
  int len = length();
  if (pos < 0 || pos >= len || count == 0) return UTTextBuffer();
  if (pos == 0 && count >= len) return UTTextBuffer(*this);
  // pos + count may pass the end: "abcdef" from 4 with count 5 stops at the terminator after "ef".
  // An embedded NUL ends the part too, though the whole-buffer copy above keeps it.
  if (count != -1 && count < len) return UTTextBuffer(start + pos, count);
  return UTTextBuffer(start + pos);
}

int UTTextBuffer::copyOut(char* dest, int max, int from) const {
  int len = length();
  if (from < 0 || from > len) return 0;
  int n = len - from;
  // A max of -1 copies all the rest. No terminator is written, so the caller must use the returned
  // count.
  if (max != -1 && max < n) n = max;
  if (n <= 0) return 0;
  memcpy(dest, start + from, static_cast<size_t>(n));
  return n;
}

int UTTextBuffer::indexOf(char c, int from) const {
  if (from < 0) from = 0;
  if (from > length()) return -1;
  if (!start) return c ? -1 : 0;
  for (const char* q = start + from;; ++q) {
    // Compared before the end test, so searching for NUL finds the terminator and answers its
    // position.
    if (*q == c) return static_cast<int>(q - start);
    if (!*q) return -1;
  }
}

int UTTextBuffer::indexOf(const char* text) const {
  if (!text || !start) return -1;
  const char* hit = strstr(start, text);
  return hit ? static_cast<int>(hit - start) : -1;
}

// ---------------------------------------------------------------------------
// Quoting

void UTTextBuffer::appendQuotedBytes(const char* text, int n) {
  // Quoting a"b takes 3 + 2 + 1 = 6 bytes, so the room is settled before ut_write_quoted writes
  // without checking it.
  int q = ut_quoted_length(text, n);
  long off = offsetInside(text, base, limit - base);
  ensureRoom(q);
  if (off >= 0) text = base + off;
  // Every source byte lies before `end`, where the writing starts.
  end = ut_write_quoted(end, text, n);
}

void UTTextBuffer::appendQuoted(const char* text) {
  if (!text) return;
  appendQuotedBytes(text, static_cast<int>(strlen(text)));
}

void UTTextBuffer::appendQuoted(const char* text, int n) {
  if (!text) return;
  // The unsigned conversion turns -1 into 4294967295, which in effect means up to the NUL.
  size_t m = strnlen(text, static_cast<size_t>(static_cast<unsigned>(n)));
  appendQuotedBytes(text, static_cast<int>(m));
}

bool UTTextBuffer::needsQuoting(const char* text, int n) {
  if (!text) return false;
  unsigned limitCount = static_cast<unsigned>(n);
  for (unsigned i = 0; i < limitCount && text[i]; ++i)
    if (isQuoteBreaker(text[i])) return true;
  return false;
}

void UTTextBuffer::appendMaybeQuoted(const char* text) {
  if (!text) return;
  if (needsQuoting(text, -1))
    appendQuoted(text);
  else
    append(text);
}

void UTTextBuffer::appendMaybeQuoted(const char* text, int n) {
  if (!text) return;
  if (needsQuoting(text, n))
    appendQuoted(text, n);
  else if (n < 0)
    append(text);  // -1 means the whole text here as well
  else
    appendN(text, n);
}

// ---------------------------------------------------------------------------
// Formatted allocation

namespace {

// Output collects in a 1024-byte area on the stack; only what goes beyond
// spills into a heap block that grows by doubling.
struct AsprintfSink {
  // Left uninitialised; only the first inlineUsed bytes are meaningful.
  char inlineArea[1024];
  size_t inlineUsed;
  char* overflow;
  size_t overflowUsed;
  size_t overflowCap;
};

size_t sinkWrite(AsprintfSink* s, const char* data, size_t n) {
  if (n == 0) return 0;
  size_t rest = n;
  // The inline area fills completely before anything spills and is never refilled, so inline bytes
  // followed by overflow bytes give the output order.
  if (s->inlineUsed < sizeof s->inlineArea) {
    size_t k = sizeof s->inlineArea - s->inlineUsed;
    if (k > rest) k = rest;
    memcpy(s->inlineArea + s->inlineUsed, data, k);
    s->inlineUsed += k;
    data += k;
    rest -= k;
  }
  if (rest) {
    if (s->overflowUsed + rest > s->overflowCap) {
      // Fed one character at a time, the capacity runs 2, 6, 14, so reallocations become rare as
      // the text grows.
      s->overflowCap = (s->overflowCap + rest) * 2;
      s->overflow = static_cast<char*>(gen_reallocarray(s->overflow, s->overflowCap, 1));
    }
    memcpy(s->overflow + s->overflowUsed, data, rest);
    s->overflowUsed += rest;
  }
  return n;
}

void sinkChar(int c, void* ctx) {
  char ch = static_cast<char>(c);
  sinkWrite(static_cast<AsprintfSink*>(ctx), &ch, 1);
}

}  // namespace

char* gen_vasprintf(const char* format, va_list ap) {
  if (!format) {
    gen_error("[%s]: Format was NULL (illegal).", "gen_asprintf");
    return nullptr;
  }
  AsprintfSink s;
  s.inlineUsed = 0;
  s.overflow = nullptr;
  s.overflowUsed = 0;
  s.overflowCap = 0;
  va_list a;
  // Formatting consumes the copy, leaving the caller's ap where it was.
  va_copy(a, ap);
  gen_vcbprintf(&s, sinkChar, format, a);
  va_end(a);
  size_t total = s.inlineUsed + s.overflowUsed;
  // The extra zeroed byte is the terminator. The result belongs to the caller and comes from the
  // allocation hook.
  char* out = static_cast<char*>(gen_hook_calloc(1, total + 1));
  memcpy(out, s.inlineArea, s.inlineUsed);
  if (s.overflowUsed) memcpy(out + s.inlineUsed, s.overflow, s.overflowUsed);
  gen_hook_free(s.overflow);
  return out;
}

char* gen_asprintf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  char* r = gen_vasprintf(format, ap);
  va_end(ap);
  return r;
}

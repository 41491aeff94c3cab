// Vorne trace-logging client: the registration exports, the built-in record
// encoder writing into the host's per-thread buffers, typed, formatted,
// scope and call-site records.

#include "vorne.h"

#include <pthread.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

// Turns logging calls into small binary records and hands them either to the host's writer or to
// the encoder here, which appends them to the calling thread's buffer. Typed, formatted and scope
// calls meet in VORNE_WriteRecord, while call-site records skip the writer and go straight to the
// buffer. In the encoder, start_record claims the buffer and stamps the record, the body follows
// through a moving pointer, and finish_record publishes it, so a successful start must be paired
// with a finish. The callbacks and the learnt thread slot are process-wide and come from
// registration.
static_assert(offsetof(VorneThreadBuffer, write) == 0);
static_assert(offsetof(VorneThreadBuffer, busy) == 8);
static_assert(offsetof(VorneThreadBuffer, start) == 16);
static_assert(offsetof(VorneThreadBuffer, limit) == 24);
static_assert(offsetof(VorneThreadBuffer, high_stamp) == 32);
static_assert(offsetof(VorneThreadBuffer, wrap_point) == 40);
static_assert(offsetof(VorneCallbackBlock, buffer_alloc) == 0x08);
static_assert(offsetof(VorneCallbackBlock, thread_slot) == 0x10);
static_assert(offsetof(VorneCallbackBlock, call_site_flag) == 0x18);
static_assert(offsetof(VorneCallbackBlock, free_fn) == 0x20);
static_assert(offsetof(VorneCallbackBlock, alloc_fn) == 0x28);
static_assert(offsetof(VorneCallbackBlock, writer) == 0x38);
static_assert(sizeof(VorneScope) == 16);
// The slot key is read through an unsigned int pointer and then cast to pthread_key_t, so both
// must have the same size.
static_assert(sizeof(pthread_key_t) == sizeof(unsigned int));

// Static storage, not memory from the host's allocator, so it must not be passed to
// VORNE_ScopeDestroy.
VorneScope VORNE_Stack = {"Stack", 0};

namespace {

// The host's callbacks, copied at registration.
VorneBufferAllocFn g_buffer_alloc = nullptr;
VorneThreadSlotQueryFn g_thread_slot = nullptr;
unsigned char g_private_call_site_flag = 0;
// Never null: without a host flag it points at the private byte, so the call-site functions can
// store through it unconditionally.
unsigned char* g_call_site_flag = &g_private_call_site_flag;
VorneFreeFn g_free = nullptr;
VorneAllocFn g_alloc = nullptr;
VorneRecordWriterFn g_writer = nullptr;

// The host's thread slot, learnt once per process at the first buffer the
// host's allocator hands out.
bool g_slot_learnt = false;
// Holds the address of the key, not the key itself; the key is read afresh at each lookup.
const unsigned int* g_slot_holder = nullptr;
VorneSlotGetterFn g_slot_getter = nullptr;

VorneStampFn g_stamp_source = nullptr;

// Bytes of a stored text: 4-byte units, NUL-terminated.
constexpr size_t kMaxTagBytes = VORNE_MAX_TAG + 1;
// Both limits must stay multiples of 4 (256 and 16384), because put_units compares whole stored
// units against the limit less 4.
constexpr size_t kMaxTextBytes = VORNE_MAX_TEXT + 1;
// Results of up to 127 characters are formatted on the stack; longer ones need a block from the
// host's allocator, holding at most kFormatMax characters and a NUL.
constexpr size_t kFormatLocal = 128;
constexpr size_t kFormatMax = 16384;

// Restores errno on every way out of a logging operation.
struct ErrnoKeeper {
  int saved = errno;
  ~ErrnoKeeper() { errno = saved; }
};

// The unit depends on the platform: counter ticks on x86 and ARM, nanoseconds elsewhere. Stamps
// are therefore comparable only with others from the same source.
uint64_t read_stamp() {
  if (g_stamp_source) return g_stamp_source();
#if defined(__x86_64__) || defined(__i386__)
  return __rdtsc();
#elif defined(__aarch64__)
  uint64_t v;
  asm volatile("mrs %0, cntvct_el0" : "=r"(v));
  return v;
#else
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
#endif
}

// A learnt slot counts by itself, since threads that already have a buffer can be served from it
// even after the allocator callback has been set to null.
bool can_write() { return g_writer || g_buffer_alloc || g_slot_learnt; }

// Looks up an existing buffer without creating one. Null means that the slot is not learnt, the
// host gave no key, or this thread has no buffer yet.
VorneThreadBuffer* find_thread_buffer() {
  if (!g_slot_learnt) return nullptr;
  if (g_slot_getter) {
    if (!g_slot_holder) return nullptr;
    return static_cast<VorneThreadBuffer*>(g_slot_getter(*g_slot_holder));
  }
  if (!g_slot_holder) return nullptr;
  return static_cast<VorneThreadBuffer*>(pthread_getspecific(static_cast<pthread_key_t>(*g_slot_holder)));
}

void put_u32(unsigned char*& w, uint32_t v) {
  std::memcpy(w, &v, 4);
  w += 4;
}

void put_u64(unsigned char*& w, uint64_t v) {
  std::memcpy(w, &v, 8);
  w += 8;
}

// Stores text as NUL-terminated 4-byte units, at most max_bytes of them
// (max_bytes - 1 characters); answers the bytes stored.
uint32_t put_units(unsigned char*& w, const char* s, size_t max_bytes) {
  unsigned char* begin = w;
  const size_t cut = max_bytes - 4;  // characters stored before the last unit
  size_t stored = 0;
  // The bytes of a unit are tested in order, so nothing past the text's NUL is read, and the
  // unused bytes of the last unit are zero. For example, "abc" takes 4 bytes and an empty text
  // also takes 4.
  for (;;) {
    const char* c = s + stored;
    if (c[0] == '\0') {
      const unsigned char unit[4] = {0, 0, 0, 0};
      std::memcpy(w, unit, 4);
      w += 4;
      break;
    }
    if (c[1] == '\0') {
      const unsigned char unit[4] = {static_cast<unsigned char>(c[0]), 0, 0, 0};
      std::memcpy(w, unit, 4);
      w += 4;
      break;
    }
    if (c[2] == '\0') {
      const unsigned char unit[4] = {static_cast<unsigned char>(c[0]),
                                     static_cast<unsigned char>(c[1]), 0, 0};
      std::memcpy(w, unit, 4);
      w += 4;
      break;
    }
    // At the cut, three more characters and a NUL fill the last unit. A 300-character tag thus
    // keeps 252 + 3 = 255 characters in 256 bytes.
    if (c[3] == '\0' || stored >= cut) {
      const unsigned char unit[4] = {static_cast<unsigned char>(c[0]),
                                     static_cast<unsigned char>(c[1]),
                                     static_cast<unsigned char>(c[2]), 0};
      std::memcpy(w, unit, 4);
      w += 4;
      break;
    }
    std::memcpy(w, c, 4);
    w += 4;
    stored += 4;
    // A length that is a multiple of 4 leaves no room for the NUL in its last unit, so a zero unit
    // follows: "abcd" takes 8 bytes.
    if (c[4] == '\0') {
      const unsigned char unit[4] = {0, 0, 0, 0};
      std::memcpy(w, unit, 4);
      w += 4;
      break;
    }
  }
  return static_cast<uint32_t>(w - begin);
}

// Starts a record: finds the thread's buffer, claims it, wraps and writes
// the time stamp (with a kind-3 record first when the high half changed).
// Answers the buffer with its write position in *w, or NULL to drop.
VorneThreadBuffer* start_record(unsigned char*& w) {
  VorneThreadBuffer* b = VORNE_GetThreadBuffer();
  if (!b) return nullptr;
  if (b->busy) return nullptr;  // a record is being written further up
  b->busy = 1;
  // Wrapping is decided only between records, so a record that starts at or before limit may run
  // past it. The room the host leaves there must cover VORNE_MAX_RECORD.
  if (b->write > b->limit) {
    b->wrap_point = b->write;
    b->write = b->start;
  }
  w = b->write;
  const uint64_t stamp = read_stamp();
  const uint32_t high = static_cast<uint32_t>(stamp >> 32);
  // The extra record carries the old high half, because a reader coming from the end needs it for
  // the records that lie before this point. Going from high half 0 to 1 writes the words 0 and 3,
  // then the new record's low half.
  if (high != b->high_stamp) {
    put_u32(w, b->high_stamp);
    put_u32(w, VORNE_KIND_STAMP_HIGH);
    b->high_stamp = high;
  }
  put_u32(w, static_cast<uint32_t>(stamp));
  return b;
}

// Until write moves here, the buffer still ends at the previous record, a kind-3 record included.
// The buffer is released only after the move, so the next record starts behind this one.
void finish_record(VorneThreadBuffer* b, unsigned char* w, uint32_t kind) {
  put_u32(w, kind);
  b->write = w;
  b->busy = 0;
}

// Writes 16 bytes: the stamp, the low and high halves of the address, and the kind. It needs a
// thread buffer, so a host that registered only a writer gets no call-site records.
void call_site_record(uint32_t kind, uint64_t address) {
  ErrnoKeeper keep;
  unsigned char* w = nullptr;
  VorneThreadBuffer* b = start_record(w);
  if (!b) return;
  put_u32(w, static_cast<uint32_t>(address));
  put_u32(w, static_cast<uint32_t>(address >> 32));
  finish_record(b, w, kind);
}

// Formats and writes one text record of the given kind.  The arguments
// may be walked twice (the local try, then the host buffer), so each walk
// takes its own copy of the list.
void formatted_record(const char* tag, uint32_t kind, uint32_t depth, const char* format,
                      va_list ap) {
  if (!can_write()) return;
  ErrnoKeeper keep;
  if (!format) {
    VORNE_WriteRecord(tag, "(null)", kind, depth);
    return;
  }
  // Passing the argument through avoids formatting and the length limits here, and a null argument
  // stays a null payload instead of reaching the formatter.
  if (std::strcmp(format, "%s") == 0) {
    va_list cp;
    va_copy(cp, ap);
    const char* text = va_arg(cp, const char*);
    va_end(cp);
    VORNE_WriteRecord(tag, text, kind, depth);
    return;
  }
  char local[kFormatLocal];
  va_list cp;
  va_copy(cp, ap);
  int n = std::vsnprintf(local, sizeof local, format, cp);
  va_end(cp);
  local[kFormatLocal - 1] = '\0';
  if (n >= 0 && static_cast<size_t>(n) < kFormatLocal) {
    VORNE_WriteRecord(tag, local, kind, depth);
    return;
  }
  // A result of 200 characters asks for 201 bytes. A failed first try, or a result of 16384
  // characters or more, uses the full kFormatMax.
  size_t len = kFormatMax;
  if (n >= 0 && static_cast<size_t>(n) < kFormatMax) len = static_cast<size_t>(n);
  char* big = g_alloc ? static_cast<char*>(g_alloc(len + 1, 1)) : nullptr;
  // Without a larger block the record still goes out, cut to the first 127 characters.
  if (!big) {
    if (n < 0) local[0] = '\0';  // contents are not defined after a failure
    VORNE_WriteRecord(tag, local, kind, depth);
    return;
  }
  va_copy(cp, ap);
  std::vsnprintf(big, len + 1, format, cp);
  va_end(cp);
  big[len] = '\0';
  VORNE_WriteRecord(tag, big, kind, depth);
  if (g_free) g_free(big);
}

}  // namespace

extern "C" {

// Copies the callbacks, so the block need not outlive the call, but the flag byte it points at
// must. The writer field is read only for versions above 2, so older blocks need not contain it. A
// slot learnt earlier is kept.
void VORNE_SharedLibraryRegistrationCallbackV2(const VorneCallbackBlock* block) {
  if (!block) return;
  g_buffer_alloc = block->buffer_alloc;
  g_thread_slot = block->thread_slot;
  g_call_site_flag = block->call_site_flag ? block->call_site_flag : &g_private_call_site_flag;
  g_free = block->free_fn;
  g_alloc = block->alloc_fn;
  g_writer = block->version > 2 ? block->writer : nullptr;
}

int VORNE_GetSharedLibraryLoggingVersion(void) { return 4; }

int VORNE_IsTracing(void) { return can_write() ? 1 : 0; }

// Replaces just these two callbacks; a registered writer stays in place and still takes precedence
// over the buffers.
void VORNE_SetBufferCallbacks(VorneBufferAllocFn buffer_alloc, VorneThreadSlotQueryFn thread_slot) {
  g_buffer_alloc = buffer_alloc;
  g_thread_slot = thread_slot;
}

// Asks the host for a buffer only when the lookup finds none. While no slot has been learnt the
// lookup cannot succeed, so every call goes to the allocator.
VorneThreadBuffer* VORNE_GetThreadBuffer(void) {
  ErrnoKeeper keep;
  VorneThreadBuffer* b = find_thread_buffer();
  if (b) return b;
  if (!g_buffer_alloc) return nullptr;
  b = static_cast<VorneThreadBuffer*>(g_buffer_alloc());
  if (!b) return nullptr;
  // start_record drops records while busy is set, so a new buffer must begin with it clear.
  b->busy = 0;
  if (!g_slot_learnt && g_thread_slot) {
    g_slot_learnt = true;
    g_thread_slot(&g_slot_holder, &g_slot_getter);
  }
  return b;
}

void VORNE_EncodeRecord(const char* tag, const void* payload, uint32_t kind, uint32_t depth) {
  ErrnoKeeper keep;
  unsigned char* w = nullptr;
  VorneThreadBuffer* b = start_record(w);
  if (!b) return;
  // Booleans carry no tag: the record is the stamp, the identifier and the kind, 12 bytes, and the
  // kind itself holds the truth value.
  if (kind == VORNE_KIND_BOOL_TRUE || kind == VORNE_KIND_BOOL_FALSE) {
    uint32_t id = 0;
    if (payload) std::memcpy(&id, payload, 4);
    put_u32(w, id);
    finish_record(b, w, kind);
    return;
  }
  const uint32_t tag_bytes = put_units(w, tag ? tag : "", kMaxTagBytes);
  // The range tests rely on the kind numbers being contiguous: 12 to 17 carry 8 bytes and 6 to 11
  // carry 4. The tag's size comes after the value so that a backward reader can find where the tag
  // starts. A null payload is recorded as zero.
  if (kind >= VORNE_KIND_INT64 && kind <= VORNE_KIND_DOUBLE_B) {
    uint64_t v = 0;
    if (payload) std::memcpy(&v, payload, 8);
    put_u64(w, v);
    put_u32(w, tag_bytes);
  } else if (kind >= VORNE_KIND_WORD && kind <= VORNE_KIND_FLOAT_B) {
    uint32_t v = 0;
    if (payload) std::memcpy(&v, payload, 4);
    put_u32(w, v);
    put_u32(w, tag_bytes);
  } else {
    const char* text = static_cast<const char*>(payload);
    // A null text stores nothing and has size 0, whereas an empty text stores one zero unit and
    // has size 4.
    const uint32_t text_bytes = text ? put_units(w, text, kMaxTextBytes) : 0;
    // Both sizes share one word. Tag "ab" takes 4 bytes and text "hello" takes 8, which gives
    // 0x00080004. The largest text, 16384 bytes, still fits the upper half.
    put_u32(w, (text_bytes << 16) | tag_bytes);
    if (kind == VORNE_KIND_SCOPE_ENTER || kind == VORNE_KIND_SCOPE_EXIT) put_u32(w, depth);
  }
  finish_record(b, w, kind);
}

// The writer takes precedence, and then no buffer is touched. errno is kept around it because it
// is host code; the encoder keeps errno itself.
void VORNE_WriteRecord(const char* tag, const void* payload, uint32_t kind, uint32_t depth) {
  // Nothing registered: there is no buffer a record could go to.
  if (!can_write()) return;
  if (g_writer) {
    ErrnoKeeper keep;
    g_writer(tag, payload, kind, depth);
    return;
  }
  VORNE_EncodeRecord(tag, payload, kind, depth);
}

// ---- Typed records ----------------------------------------------------

void VORNE_LogStringRaw(const char* tag, const char* text) {
  VORNE_WriteRecord(tag, text, VORNE_KIND_STRING, 0);
}
void VORNE_LogString(const char* tag, const char* text) { VORNE_LogStringRaw(tag, text); }
void VORNE_LogStringB(const char* tag, const char* text) {
  VORNE_WriteRecord(tag, text, VORNE_KIND_STRING_B, 0);
}

// The payload points at this call's own parameter, so a writer must read the value before it
// returns.
void VORNE_LogWord(const char* tag, uint32_t value) {
  VORNE_WriteRecord(tag, &value, VORNE_KIND_WORD, 0);
}
void VORNE_LogWordB(const char* tag, uint32_t value) {
  VORNE_WriteRecord(tag, &value, VORNE_KIND_WORD_B, 0);
}
void VORNE_LogWord2(const char* tag, uint32_t value) {
  VORNE_WriteRecord(tag, &value, VORNE_KIND_WORD2, 0);
}
void VORNE_LogWord2B(const char* tag, uint32_t value) {
  VORNE_WriteRecord(tag, &value, VORNE_KIND_WORD2_B, 0);
}

// The bit pattern is copied, not converted: 1.0f is recorded as 0x3F800000.
void VORNE_LogFloat(const char* tag, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  VORNE_WriteRecord(tag, &bits, VORNE_KIND_FLOAT, 0);
}
void VORNE_LogFloatB(const char* tag, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  VORNE_WriteRecord(tag, &bits, VORNE_KIND_FLOAT_B, 0);
}

// The conversion keeps the two's complement bits, so -1 is recorded as 0xFFFFFFFFFFFFFFFF.
void VORNE_LogInt64(const char* tag, int64_t value) {
  uint64_t v = static_cast<uint64_t>(value);
  VORNE_WriteRecord(tag, &v, VORNE_KIND_INT64, 0);
}
void VORNE_LogInt64B(const char* tag, int64_t value) {
  uint64_t v = static_cast<uint64_t>(value);
  VORNE_WriteRecord(tag, &v, VORNE_KIND_INT64_B, 0);
}
void VORNE_LogInt64_2(const char* tag, int64_t value) {
  uint64_t v = static_cast<uint64_t>(value);
  VORNE_WriteRecord(tag, &v, VORNE_KIND_INT64_2, 0);
}
void VORNE_LogInt64_2B(const char* tag, int64_t value) {
  uint64_t v = static_cast<uint64_t>(value);
  VORNE_WriteRecord(tag, &v, VORNE_KIND_INT64_2_B, 0);
}

void VORNE_LogDouble(const char* tag, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  VORNE_WriteRecord(tag, &bits, VORNE_KIND_DOUBLE, 0);
}
void VORNE_LogDoubleB(const char* tag, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  VORNE_WriteRecord(tag, &bits, VORNE_KIND_DOUBLE_B, 0);
}

void VORNE_LogBoolean(uint32_t identifier, int flag) {
  VORNE_WriteRecord(nullptr, &identifier, flag ? VORNE_KIND_BOOL_TRUE : VORNE_KIND_BOOL_FALSE, 0);
}

// ---- Formatted records ------------------------------------------------

void VORNE_LogPrintfRaw(const char* tag, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  formatted_record(tag, VORNE_KIND_STRING, 0, format, ap);
  va_end(ap);
}

void VORNE_LogVPrintf(const char* tag, const char* format, va_list ap) {
  formatted_record(tag, VORNE_KIND_STRING, 0, format, ap);
}

void VORNE_LogVPrintfB(const char* tag, const char* format, va_list ap) {
  formatted_record(tag, VORNE_KIND_STRING_B, 0, format, ap);
}

void VORNE_LogPrintf(const char* tag, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  formatted_record(tag, VORNE_KIND_STRING, 0, format, ap);
  va_end(ap);
}

void VORNE_LogPrintfB(const char* tag, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  formatted_record(tag, VORNE_KIND_STRING_B, 0, format, ap);
  va_end(ap);
}

// ---- Scopes -----------------------------------------------------------

void VORNE_ScopeEnter(VorneScope* scope, const char* text) {
  if (!scope) return;
  scope->depth += 1;
  VORNE_WriteRecord(scope->name, text, VORNE_KIND_SCOPE_ENTER, scope->depth);
}

void VORNE_ScopeVPrintfEnter(VorneScope* scope, const char* format, va_list ap) {
  if (!scope) return;
  scope->depth += 1;
  formatted_record(scope->name, VORNE_KIND_SCOPE_ENTER, scope->depth, format, ap);
}

void VORNE_ScopePrintfEnter(VorneScope* scope, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  VORNE_ScopeVPrintfEnter(scope, format, ap);
  va_end(ap);
}

// The record is written before the depth drops, so an exit shows the same depth as its entry. An
// exit at depth 0 is ignored, as the unsigned counter would otherwise wrap to 4294967295.
void VORNE_ScopeExitText(VorneScope* scope, const char* text) {
  if (!scope || scope->depth == 0) return;
  VORNE_WriteRecord(scope->name, text, VORNE_KIND_SCOPE_EXIT, scope->depth);
  scope->depth -= 1;
}

void VORNE_ScopeExit(VorneScope* scope) { VORNE_ScopeExitText(scope, nullptr); }

void VORNE_ScopeVPrintfExit(VorneScope* scope, const char* format, va_list ap) {
  if (!scope || scope->depth == 0) return;
  formatted_record(scope->name, VORNE_KIND_SCOPE_EXIT, scope->depth, format, ap);
  scope->depth -= 1;
}

void VORNE_ScopePrintfExit(VorneScope* scope, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  VORNE_ScopeVPrintfExit(scope, format, ap);
  va_end(ap);
}

// Needs the host's allocator, so it answers null before registration. The name is copied and the
// caller's string may go away; a null name becomes an empty one.
VorneScope* VORNE_ScopeCreate(const char* name) {
  if (!g_alloc) return nullptr;
  ErrnoKeeper keep;
  auto* scope = static_cast<VorneScope*>(g_alloc(1, sizeof(VorneScope)));
  if (!scope) return nullptr;
  const char* src = name ? name : "";
  const size_t n = std::strlen(src) + 1;
  auto* copy = static_cast<char*>(g_alloc(n, 1));
  // The scope is given back when its name cannot be allocated, so no half-built scope is returned.
  if (!copy) {
    if (g_free) g_free(scope);
    return nullptr;
  }
  std::memcpy(copy, src, n);
  scope->name = copy;
  scope->depth = 0;
  return scope;
}

// Takes only scopes from VORNE_ScopeCreate, since both the name and the scope are released through
// the host's free function.
void VORNE_ScopeDestroy(VorneScope* scope) {
  if (!scope || !g_free) return;
  ErrnoKeeper keep;
  g_free(const_cast<char*>(scope->name));
  g_free(scope);
}

// ---- Call sites -------------------------------------------------------

__attribute__((noinline)) void VORNE_CallEnter(void) {
  void* ra = __builtin_extract_return_addr(__builtin_return_address(0));
  *g_call_site_flag = 1;
  call_site_record(VORNE_KIND_CALL_ENTER, reinterpret_cast<uintptr_t>(ra));
}

__attribute__((noinline)) void VORNE_CallLeave(void) {
  void* ra = __builtin_extract_return_addr(__builtin_return_address(0));
  *g_call_site_flag = 1;
  call_site_record(VORNE_KIND_CALL_LEAVE, reinterpret_cast<uintptr_t>(ra));
}

// Keeps only the low 32 bits, so 0x100000010 is recorded as 0x10 with a zero high word. Unlike the
// two functions above, it leaves the call-site flag alone.
void VORNE_CallLeaveAt(uint64_t address) {
  call_site_record(VORNE_KIND_CALL_LEAVE, address & 0xFFFFFFFFu);
}

// ---- Test hooks -------------------------------------------------------

void VORNE_SetStampSource(VorneStampFn fn) { g_stamp_source = fn; }

// A stamp source set by a test stays in force; it is cleared separately by passing null to
// VORNE_SetStampSource.
void VORNE_ResetForTesting(void) {
  g_buffer_alloc = nullptr;
  g_thread_slot = nullptr;
  g_call_site_flag = &g_private_call_site_flag;
  g_free = nullptr;
  g_alloc = nullptr;
  g_writer = nullptr;
  g_slot_learnt = false;
  g_slot_holder = nullptr;
  g_slot_getter = nullptr;
  VORNE_Stack.depth = 0;
}

}  // extern "C"

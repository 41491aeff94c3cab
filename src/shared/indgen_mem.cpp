// Allocation hooks, scratch ring, string lists, fatal exits and assertions.
#include "gen_mem.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unistd.h>

#include "gen_file.h"
#include "gen_init.h"
#include "gen_out.h"
#include "gen_str.h"

#if defined(VEK_SANITIZED) && __has_include(<sanitizer/lsan_interface.h>)
#include <sanitizer/lsan_interface.h>
#define VEK_LEAK_CHECK_AT_EXIT 1
#endif

// ---------------------------------------------------------------------------
// Allocation hooks

// Constant-initialised, so static initialisers of other modules can allocate
// through the hooks before anything else has run.
constinit gen_alloc_hooks_t gen_alloc_hooks = {gen_calloc, gen_realloc,
                                               gen_free};

void *gen_calloc(uint64_t count, uint64_t size) {
  if (count == 0) return nullptr;
  uint64_t bytes;
  if (__builtin_mul_overflow(count, size, &bytes)) {
    // The engine's %zx is 64-bit, so the two values print whole.
    gen_fatal(3, "Attempt to allocate %#zx * %#zx bytes\n", count, size);
    // The exit hook came back: try anyway; the C library refuses the pair.
  }
  void *p = std::calloc(static_cast<size_t>(count), static_cast<size_t>(size));
  if (p == nullptr && count * size != 0) {
    gen_out_of_memory(count * size);
    return nullptr;
  }
  return p;
}

void *gen_realloc(void *ptr, int64_t size) {
  if (size <= 0) {
    gen_alloc_hooks.free_hook(ptr);
    return nullptr;
  }
  if (ptr == nullptr) return gen_alloc_hooks.calloc_hook(1, uint64_t(size));
  void *p = std::realloc(ptr, static_cast<size_t>(size));
  if (p == nullptr) {
    gen_out_of_memory(uint64_t(size));
    return nullptr;
  }
  return p;
}

void gen_free(void *ptr) {
  if (ptr != nullptr) std::free(ptr);
}

void *gen_reallocarray(void *ptr, uint64_t count, uint64_t size) {
  uint64_t bytes;
  // A product past the signed range would reach the realloc hook as a
  // negative size, which frees the block; refuse it like a wrapped product.
  if (__builtin_mul_overflow(count, size, &bytes) ||
      bytes > uint64_t(INT64_MAX)) {
    gen_fatal(3, "Attempt to allocate %#zx * %#zx bytes\n", count, size);
    return nullptr;  // the exit hook came back; the block stays as it was
  }
  return gen_alloc_hooks.realloc_hook(ptr, int64_t(bytes));
}

void gen_free_and_null(void **pp) {
  if (pp == nullptr) return;
  gen_alloc_hooks.free_hook(*pp);
  *pp = nullptr;
}

void *gen_memdup(const void *src, uint64_t size) {
  if (src == nullptr) return nullptr;
  void *p = gen_alloc_hooks.calloc_hook(1, size);
  if (p != nullptr && size != 0) std::memcpy(p, src, size);
  return p;
}

// ---------------------------------------------------------------------------
// Object allocation

static void *object_alloc(std::size_t size) {
  void *p = gen_alloc_hooks.calloc_hook(1, size);
  // Only reached when an exit hook returned from the out-of-memory stop.
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

static void object_free(void *ptr) {
  if (ptr != nullptr) gen_alloc_hooks.free_hook(ptr);
}

void *gen_object::operator new(std::size_t size) { return object_alloc(size); }
void *gen_object::operator new[](std::size_t size) {
  return object_alloc(size);
}
void gen_object::operator delete(void *ptr) noexcept { object_free(ptr); }
void gen_object::operator delete[](void *ptr) noexcept { object_free(ptr); }
void *gen_object::operator new(std::size_t size,
                               const std::nothrow_t &) noexcept {
  return gen_alloc_hooks.calloc_hook(1, size);
}
void *gen_object::operator new[](std::size_t size,
                                 const std::nothrow_t &) noexcept {
  return gen_alloc_hooks.calloc_hook(1, size);
}
void gen_object::operator delete(void *ptr, const std::nothrow_t &) noexcept {
  object_free(ptr);
}
void gen_object::operator delete[](void *ptr, const std::nothrow_t &) noexcept {
  object_free(ptr);
}
void gen_object::operator delete(void *ptr, std::size_t) noexcept {
  object_free(ptr);
}
void gen_object::operator delete[](void *ptr, std::size_t) noexcept {
  object_free(ptr);
}

// ---------------------------------------------------------------------------
// Scratch ring

namespace {
struct ring_slot {
  uint64_t capacity;
  void *buffer;
};
ring_slot *ring_slots = nullptr;
int ring_count = 0;
int ring_current = -1;
}  // namespace

void *gen_tmpbuf(int n, uint64_t size) {
  if (size == 0) return nullptr;
  // A buffer the realloc hook cannot be asked for (its size is signed).
  if (size > uint64_t(INT64_MAX)) {
    gen_out_of_memory(size);
    return nullptr;
  }
  if (n < 1) n = 1;  // an empty ring still needs one slot to hand out
  if (n > ring_count) {
    void *grown = gen_alloc_hooks.realloc_hook(
        ring_slots, int64_t(uint64_t(n) * sizeof(ring_slot)));
    if (grown == nullptr) return nullptr;
    ring_slots = static_cast<ring_slot *>(grown);
    std::memset(ring_slots + ring_count, 0,
                size_t(n - ring_count) * sizeof(ring_slot));
    ring_count = n;
  }
  if (++ring_current >= ring_count) ring_current = 0;
  ring_slot &slot = ring_slots[ring_current];
  if (slot.capacity < size) {
    void *p = gen_alloc_hooks.realloc_hook(slot.buffer, int64_t(size));
    if (p == nullptr) return nullptr;
    slot.buffer = p;
    slot.capacity = size;
  }
  return slot.buffer;
}

void *gen_tmpbuf_zeroed(int n, uint64_t size) {
  void *p = gen_tmpbuf(n, size);
  if (p != nullptr) std::memset(p, 0, size);
  return p;
}

char *gen_tmpstr(int n, const char *s) {
  if (s == nullptr) return nullptr;
  size_t len = std::strlen(s) + 1;
  char *p = static_cast<char *>(gen_tmpbuf(n, len));
  if (p != nullptr) std::memcpy(p, s, len);
  return p;
}

// ---------------------------------------------------------------------------
// String-list pair

void gen_strlist_init(char ***array, unsigned *count) {
  *array = nullptr;
  *count = 0;
}

void gen_strlist_free(char ***array, unsigned *count) {
  if (*array == nullptr) return;
  for (unsigned i = 0; i < *count; i++) {
    gen_alloc_hooks.free_hook((*array)[i]);
    (*array)[i] = nullptr;
  }
  gen_alloc_hooks.free_hook(*array);
  *array = nullptr;
  *count = 0;
}

// Appends an already made copy; NULL when the array could not grow.
static char *strlist_append(char ***array, unsigned *count, char *copy) {
  void *grown = gen_alloc_hooks.realloc_hook(
      *array, int64_t((uint64_t(*count) + 1) * sizeof(char *)));
  if (grown == nullptr) {
    gen_alloc_hooks.free_hook(copy);
    return nullptr;
  }
  *array = static_cast<char **>(grown);
  (*array)[*count] = copy;
  ++*count;
  return copy;
}

char *gen_strlist_add(char ***array, unsigned *count, const char *s) {
  return strlist_append(array, count, gen_strdup(s));
}

char *gen_strlist_addn(char ***array, unsigned *count, const char *s,
                       uint64_t len) {
  int64_t n = len > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(len);
  return strlist_append(array, count, gen_strndup(s, n));
}

void gen_strlist_copy(char ***array, unsigned *count, char *const *src,
                      unsigned src_count, int terminate) {
  if (src == nullptr) {
    *array = nullptr;
    if (count != nullptr) *count = 0;
    return;
  }
  if (src_count == 0xFFFFFFFFu) {
    src_count = 0;
    while (src[src_count] != nullptr) src_count++;
  }
  uint64_t slots = uint64_t(src_count) + (terminate ? 1 : 0);
  char **copy =
      static_cast<char **>(gen_alloc_hooks.calloc_hook(slots, sizeof(char *)));
  if (copy != nullptr) {
    for (unsigned i = 0; i < src_count; i++) copy[i] = gen_strdup(src[i]);
    if (terminate) copy[src_count] = nullptr;
  } else {
    src_count = 0;
  }
  *array = copy;
  if (count != nullptr) *count = src_count;
}

int gen_strlist_find(char *const *array, unsigned count, const char *s,
                     int exact) {
  if (array == nullptr || s == nullptr) return -1;
  for (unsigned i = 0; i < count && i <= unsigned(INT32_MAX); i++) {
    int same = exact ? gen_strequal_exact(array[i], s)
                     : gen_strequal(array[i], s);
    if (same) return int(i);
  }
  return -1;
}

// ---------------------------------------------------------------------------
// Fatal exits and assertions

gen_exit_fn gen_exit_hook = gen_exit;
unsigned char gen_exiting = 0;

static const char assertion_notice[] = "encountered an assertion failure";

void gen_fatal(int code, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  gen_message_hook(code != 0 ? GEN_MSG_FATAL : GEN_MSG_TEXT, format, ap);
  va_end(ap);
  gen_exit_hook(code);
}

void gen_perror_exit(int code, const char *format, ...) {
  gen_fatal_breakpoint("PERROR_EXIT");
  va_list ap;
  va_start(ap, format);
  gen_message_hook(GEN_MSG_SYSERR + GEN_MSG_FATAL, format, ap);
  va_end(ap);
  gen_exit_hook(code);
}

void gen_exit_ok(void) { gen_exit_hook(0); }

void gen_out_of_memory(uint64_t size) {
  // Nothing here may allocate or format: the heap may be exhausted.
  const char *prog = gen_getprogname();
  if (prog != nullptr) {
    gen_write_stderr(prog, std::strlen(prog));
    gen_write_stderr(": ", 2);
  }
  static const char head[] = "fatal: Out of memory (0x";
  static const char tail[] = " bytes requested)\n";
  char line[sizeof head - 1 + 16 + sizeof tail - 1];
  std::memcpy(line, head, sizeof head - 1);
  char *digits = line + sizeof head - 1;
  for (int i = 0; i < 16; i++)
    digits[i] = gen_hexdigit(unsigned((size >> (60 - 4 * i)) & 0xF));
  std::memcpy(digits + 16, tail, sizeof tail - 1);
  gen_write_stderr(line, sizeof line);
  gen_fatal_breakpoint("OUT_OF_MEM");
  gen_exit_hook(3);
}

void gen_assert_fmt(unsigned char cond, const char *format, ...) {
  if (cond) return;
  gen_fatal_breakpoint("GEN_ASSERT");
  char *text = gen_strcat2("assertion: ", format);
  va_list ap;
  va_start(ap, format);
  gen_message_hook(GEN_MSG_TEXT, text, ap);
  va_end(ap);
  gen_alloc_hooks.free_hook(text);
  gen_crash_notify(nullptr, assertion_notice);
  gen_exit_hook(1);
}

void gen_assert_fail(int cond, const char *expr, const char *file, int line,
                     int number) {
  if (cond) return;
  char text[32] = "";
  const char *prog = gen_getprogname();
  if (prog == nullptr) prog = "";
  gen_fatal_breakpoint("ASSERT");
  if (number != 0) std::snprintf(text, sizeof text, "[%d] ", number);
  const char *in = prog[0] != '\0' ? " in " : "";
  if (expr != nullptr && std::strcmp(expr, "x") != 0)
    gen_assert_message("Assertion (%s) %sfailed in '%s' on line %d%s%s", expr,
                       text, file, line, in, prog);
  else
    gen_assert_message("Assertion %sfailed in '%s' on line %d%s%s", text, file,
                       line, in, prog);
  gen_crash_notify(nullptr, assertion_notice);
  gen_exit_hook(1);
}

void gen_assert_message(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  gen_assert_message_hook(GEN_MSG_PLAIN, format, ap);
  va_end(ap);
}

int gen_fatal_breakpoint(const char *tag) {
  // The empty asm keeps the call and its argument from being optimised away.
  __asm__ __volatile__("" : : "r"(tag) : "memory");
  return 0;
}

void gen_write_stderr(const void *buf, uint64_t len) {
  const char *p = static_cast<const char *>(buf);
  while (len > 0) {
    // Pieces well inside 32 bits, so gen_write never has to report a count.
    uint64_t piece = len < 0x40000000u ? len : 0x40000000u;
    errno = 0;
    int64_t written = gen_write(2, p, piece);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (written == 0) return;  // nothing more will go
    p += written;
    len -= uint64_t(written);
  }
}

char gen_hexdigit(unsigned value) {
  if (value < 10) return char('0' + value);
  if (value < 16) return char('A' + (value - 10));
  return 'X';
}

// The free hook once the process has stopped freeing.
static void free_noop_hook(void *ptr) { (void)gen_free_noop(ptr); }

void gen_stop_freeing(void) {
  gen_alloc_hooks.free_hook = free_noop_hook;
#ifdef VEK_LEAK_CHECK_AT_EXIT
  // From here on the process gives its memory up as it is, and a destructor
  // that runs later can only drop its pointers to what it holds.  The leak
  // check therefore runs now, while all that is still held is reachable, in
  // place of the one at the end of the process.
  __lsan_do_leak_check();
#endif
}

void gen_exit(int code) {
  if (gen_exiting) _exit(code);  // exit during exit: end at once
  gen_exiting = 1;
  gen_stop_freeing();
  std::exit(code);
}

void *gen_free_noop(void *ptr) { return ptr; }

void gen_crash_notify(void *context, const char *text) {
  (void)text;
  if (context != nullptr) std::memset(context, 0, sizeof(void *));
}

// Allocation hooks, scratch buffers, string lists, fatal exits and
// assertions: the floor under every other module of the system.
//
// All memory of the system is obtained and released through the three
// replaceable pointers of gen_alloc_hooks.  The defaults never hand NULL back
// for a real request: running out of memory is a fatal stop (exit code 3)
// that prints its message without allocating.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

// ---------------------------------------------------------------------------
// Allocation hooks

typedef void *(*gen_calloc_fn)(uint64_t count, uint64_t size);
typedef void *(*gen_realloc_fn)(void *ptr, int64_t size);
typedef void (*gen_free_fn)(void *ptr);

struct gen_alloc_hooks_t {
  gen_calloc_fn calloc_hook;    // zero-filled memory; default gen_calloc
  gen_realloc_fn realloc_hook;  // default gen_realloc
  gen_free_fn free_hook;        // default gen_free
};

// Process-wide; an embedding program may assign any member at any time.
extern gen_alloc_hooks_t gen_alloc_hooks;

// Default calloc-like hook: count 0 gives NULL without allocating; an
// overflowing count * size is fatal (exit 3); a failed calloc is
// gen_out_of_memory(count * size).
void *gen_calloc(uint64_t count, uint64_t size);
// Default realloc-like hook: size <= 0 frees ptr (through the free hook) and
// gives NULL; a NULL ptr gives the calloc hook's (1, size); else realloc, whose
// failure is gen_out_of_memory(size).
void *gen_realloc(void *ptr, int64_t size);
// Default free-like hook: the C library's free; NULL is ignored.
void gen_free(void *ptr);

// Calls through the current hooks (what the rest of the system uses).
inline void *gen_hook_calloc(uint64_t count, uint64_t size) {
  return gen_alloc_hooks.calloc_hook(count, size);
}
inline void *gen_hook_realloc(void *ptr, int64_t size) {
  return gen_alloc_hooks.realloc_hook(ptr, size);
}
inline void gen_hook_free(void *ptr) { gen_alloc_hooks.free_hook(ptr); }

// The realloc hook with count * size; an overflowing product is fatal
// ("Attempt to allocate %#zx * %#zx bytes", exit 3).
void *gen_reallocarray(void *ptr, uint64_t count, uint64_t size);
// When pp is not NULL: *pp goes to the free hook and is set to NULL.
void gen_free_and_null(void **pp);
// Typed convenience form of gen_free_and_null.
template <typename T> inline void gen_free_and_null(T **pp) {
  gen_free_and_null(reinterpret_cast<void **>(pp));
}
// NULL src gives NULL; else a copy of size bytes in the calloc hook's (1, size).
void *gen_memdup(const void *src, uint64_t size);

// ---------------------------------------------------------------------------
// Object allocation.  Classes of the system derive from gen_object so that
// their heap objects come from the calloc-like hook (count 1, the object
// size; so they start zero-filled) and go back through the free-like hook.
// Members are still initialised explicitly: zero-fill reaches heap objects
// only.

struct gen_object {
  static void *operator new(std::size_t size);
  static void *operator new[](std::size_t size);
  static void operator delete(void *ptr) noexcept;
  static void operator delete[](void *ptr) noexcept;
  static void operator delete(void *ptr, std::size_t) noexcept;
  static void operator delete[](void *ptr, std::size_t) noexcept;
  // Non-throwing forms: NULL when the hooks give no memory.
  static void *operator new(std::size_t size, const std::nothrow_t &) noexcept;
  static void *operator new[](std::size_t size, const std::nothrow_t &) noexcept;
  static void operator delete(void *ptr, const std::nothrow_t &) noexcept;
  static void operator delete[](void *ptr, const std::nothrow_t &) noexcept;
  // Placement form, so that derived classes can still construct in place.
  static void *operator new(std::size_t, void *where) noexcept { return where; }
  static void operator delete(void *, void *) noexcept {}
};

// ---------------------------------------------------------------------------
// Standard containers on the hooks: an allocator whose memory comes from the
// calloc-like hook and goes back through the free-like hook.  A hook that
// gives no memory makes the container throw std::bad_alloc, as heap objects
// of gen_object do.

template <typename T>
struct gen_hook_allocator {
  using value_type = T;
  gen_hook_allocator() noexcept = default;
  template <typename U>
  gen_hook_allocator(const gen_hook_allocator<U> &) noexcept {}
  T *allocate(std::size_t n) {
    void *p = gen_hook_calloc(n, sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T *>(p);
  }
  void deallocate(T *p, std::size_t) noexcept { gen_hook_free(p); }
  template <typename U>
  bool operator==(const gen_hook_allocator<U> &) const noexcept {
    return true;
  }
};

// ---------------------------------------------------------------------------
// Scratch ring.  Results belong to the ring and stay valid for the next
// (slot count - 1) calls; callers never free them.

// A buffer of at least size bytes from the next of at least n slots (n < 1 is
// taken as 1); size 0 gives NULL and leaves the ring untouched.
void *gen_tmpbuf(int n, uint64_t size);
// As gen_tmpbuf, with the first size bytes set to 0.
void *gen_tmpbuf_zeroed(int n, uint64_t size);
// A copy of s in the next slot; NULL gives NULL and leaves the ring untouched.
char *gen_tmpstr(int n, const char *s);

// ---------------------------------------------------------------------------
// String-list pair: an array variable and a count variable, passed by address.

void gen_strlist_init(char ***array, unsigned *count);
// Frees every entry and the array; array = NULL, count = 0.  A NULL array
// leaves the count as it is.
void gen_strlist_free(char ***array, unsigned *count);
// Appends gen_strdup(s); returns the new copy.
char *gen_strlist_add(char ***array, unsigned *count, const char *s);
// Appends gen_strndup(s, len); returns the new copy.
char *gen_strlist_addn(char ***array, unsigned *count, const char *s,
                       uint64_t len);
// Deep copy of src_count entries of src (0xFFFFFFFF: up to the first NULL);
// with terminate a NULL entry follows the last.  count may be NULL.
void gen_strlist_copy(char ***array, unsigned *count, char *const *src,
                      unsigned src_count, int terminate);
// Index of the first entry equal to s (exact, or ASCII case-insensitive when
// exact is 0); -1 when absent or when array or s is NULL.
int gen_strlist_find(char *const *array, unsigned count, const char *s,
                     int exact);

// ---------------------------------------------------------------------------
// Fatal exits and assertions

typedef void (*gen_exit_fn)(int code);
// Every fatal path ends by calling it; default gen_exit.
extern gen_exit_fn gen_exit_hook;

// 0 at start; set once by gen_exit and never cleared.  While set, the free
// hook is a no-op and streams are left to the C library.
extern unsigned char gen_exiting;

// Message through gen_message_hook at level fatal (level 0 when code is 0),
// then gen_exit_hook(code).
void gen_fatal(int code, const char *format, ...);
// Message at level fatal with the system error text, then gen_exit_hook(code).
void gen_perror_exit(int code, const char *format, ...);
// gen_exit_hook(0).
void gen_exit_ok(void);
// "fatal: Out of memory (0x<16 hex digits> bytes requested)" after the
// program prefix, without allocating; then gen_exit_hook(3).
void gen_out_of_memory(uint64_t size);
// When cond is 0: "<prog>: assertion: <formatted text>", exit 1.
void gen_assert_fmt(unsigned char cond, const char *format, ...);
// When cond is 0: "Assertion (<expr>) [<number>] failed in '<file>' on line
// <line> in <prog>", exit 1.  An expression of exactly "x" (or NULL) gives the
// short form without the expression.
void gen_assert_fail(int cond, const char *expr, const char *file, int line,
                     int number);
// Passes (level 6, format, arguments) to gen_assert_message_hook.
void gen_assert_message(const char *format, ...);
// Does nothing and returns 0; stays a real call so that a debugger can stop on
// every fatal path.
__attribute__((noinline)) int gen_fatal_breakpoint(const char *tag);
// Writes the whole buffer to descriptor 2, retrying on EINTR and going on
// after partial writes.
void gen_write_stderr(const void *buf, uint64_t len);
// '0'-'9', 'A'-'F' for 0-15, 'X' above.
char gen_hexdigit(unsigned value);
// Default exit hook: a second call ends the process at once with _exit(code);
// the first sets gen_exiting, makes freeing a no-op and runs exit(code).
void gen_exit(int code);
// Does nothing and returns ptr.
void *gen_free_noop(void *ptr);
// Makes freeing through the hook a no-op for the rest of the process (the
// exit paths); under LeakSanitizer the leak check runs here, while all that
// the process still holds is reachable.
void gen_stop_freeing(void);
// Notification point of the assertion paths: clears *context when given.
void gen_crash_notify(void *context, const char *text);

// Source-located assertion for system code.
#define GEN_ASSERT(cond) \
  gen_assert_fail((cond) ? 1 : 0, #cond, __FILE__, __LINE__, 0)

// Allocation hooks, scratch ring, string lists, fatal exits and assertions.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

#include "alloc_count.h"
#include "child.h"
#include "gen_file.h"
#include "gen_init.h"
#include "gen_mem.h"
#include "gen_out.h"

// Under AddressSanitizer a huge calloc must answer NULL, as the C library
// does, rather than end the process: the out-of-memory stop is under test.
extern "C" __attribute__((visibility("default"), used)) const char *
__asan_default_options() {
  return "allocator_may_return_null=1";
}

namespace {

using vektest::AllocCount;
using vektest::ChildResult;
using vektest::run_in_child;

// Runs fn in a child with the program name set (NULL for none).
ChildResult run_named(const char *prog, const std::function<void()> &fn) {
  return run_in_child([&] {
    gen_setprogname(prog);
    fn();
  });
}

// Drops the warning lines ("==pid==WARNING: ...") that AddressSanitizer
// prints when it refuses a huge request.
std::string without_sanitizer_notes(const std::string &err) {
  std::string out;
  size_t pos = 0;
  while (pos < err.size()) {
    size_t end = err.find('\n', pos);
    end = end == std::string::npos ? err.size() : end + 1;
    if (err.compare(pos, 2, "==") != 0) out.append(err, pos, end - pos);
    pos = end;
  }
  return out;
}

// Writes text to stdout without stdio (usable inside exit paths).
void say(const char *text) {
  ssize_t r = write(1, text, strlen(text));
  (void)r;
}

// --- allocation -----------------------------------------------------------

TEST(GenAlloc, DefaultHooksEdgeCases) {
  EXPECT_EQ(gen_calloc(0, 16), nullptr);
  EXPECT_EQ(gen_calloc(0, 0xFFFFFFFFFFFFFFFFull), nullptr);  // no overflow test

  AllocCount count;
  // realloc to 0 frees through the free hook and gives NULL.
  void *p = gen_hook_calloc(4, 4);
  count.reset();
  EXPECT_EQ(gen_hook_realloc(p, 0), nullptr);
  EXPECT_EQ(count.frees, 1u);
  EXPECT_EQ(gen_hook_realloc(nullptr, -5), nullptr);

  // realloc of NULL is the calloc hook's (1, n): zero-filled.
  count.reset();
  unsigned char *q = static_cast<unsigned char *>(gen_hook_realloc(nullptr, 64));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(count.callocs, 1u);
  EXPECT_EQ(count.last_count, 1u);
  EXPECT_EQ(count.last_size, 64u);
  for (int i = 0; i < 64; i++) ASSERT_EQ(q[i], 0) << i;
  std::memcpy(q, "keep", 5);
  q = static_cast<unsigned char *>(gen_hook_realloc(q, 4096));
  EXPECT_STREQ(reinterpret_cast<char *>(q), "keep");

  // reallocarray multiplies; memdup copies; free_and_null clears.
  q = static_cast<unsigned char *>(gen_reallocarray(q, 3, 8));
  EXPECT_EQ(count.last_size, 24u);
  void *d = gen_memdup("abc", 4);
  EXPECT_STREQ(static_cast<char *>(d), "abc");
  EXPECT_EQ(gen_memdup(nullptr, 4), nullptr);
  gen_free_and_null(&d);
  EXPECT_EQ(d, nullptr);
  gen_free_and_null(static_cast<void **>(nullptr));
  gen_free_and_null(&q);
  EXPECT_EQ(q, nullptr);
  gen_free(nullptr);
}

struct Tracked : gen_object {
  uint64_t words[5];
  int tag;
  Tracked() : tag(7) {}
};

TEST(GenAlloc, ObjectsComeFromTheHooks) {
  AllocCount count;
  Tracked *t = new Tracked;
  EXPECT_EQ(count.callocs, 1u);
  EXPECT_EQ(count.last_count, 1u);
  EXPECT_EQ(count.last_size, sizeof(Tracked));
  EXPECT_EQ(t->tag, 7);
  delete t;
  EXPECT_EQ(count.frees, 1u);
  Tracked *arr = new Tracked[3];
  EXPECT_EQ(count.callocs, 2u);
  EXPECT_GE(count.last_size, 3 * sizeof(Tracked));
  delete[] arr;
  EXPECT_EQ(count.frees, 2u);
  count.fail = true;
  EXPECT_EQ(new (std::nothrow) Tracked, nullptr);
}

// Count x size pairs that overflow 64 bits, including pairs that a
// halving heuristic misses, all stop with the same text and code 3.
TEST(GenAllocFatal, OverflowingRequests) {
  struct Case {
    uint64_t count, size;
    const char *text;
  } cases[] = {
      {0x100000000ull, 0x100000000ull,
       "tool: fatal: Attempt to allocate 0x100000000 * 0x100000000 bytes\n"},
      {0x200000000ull, 0x200000000ull,
       "tool: fatal: Attempt to allocate 0x200000000 * 0x200000000 bytes\n"},
      {0x7FFFFFFFFFFFFFFDull, 3,
       "tool: fatal: Attempt to allocate 0x7ffffffffffffffd * 0x3 bytes\n"},
  };
  for (const Case &c : cases) {
    ChildResult r = run_named("tool", [&] { gen_calloc(c.count, c.size); });
    EXPECT_EQ(r.exit_code, 3) << c.text;
    EXPECT_EQ(r.err, c.text);
    r = run_named("tool", [&] { gen_reallocarray(nullptr, c.count, c.size); });
    EXPECT_EQ(r.exit_code, 3) << c.text;
    EXPECT_EQ(r.err, c.text);
  }
  // A product past the signed size range would reach the realloc hook as a
  // negative size (which frees); it is refused the same way.
  ChildResult r = run_named("tool", [] {
    void *p = gen_hook_calloc(1, 8);
    gen_reallocarray(p, 0x4000000000000000ull, 2);
  });
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err,
            "tool: fatal: Attempt to allocate 0x4000000000000000 * 0x2 bytes\n");
}

// Exit hook for the out-of-memory tests: reports how many hook allocations
// the stop made, then ends the child with the code it was given.
AllocCount *oom_counter = nullptr;
void report_and_exit(int code) {
  char text[32];
  snprintf(text, sizeof text, "allocs=%llu",
           oom_counter != nullptr ? (unsigned long long)oom_counter->allocations() : 99ull);
  say(text);
  _exit(code);
}

TEST(GenAllocFatal, OutOfMemoryWritesWithoutAllocating) {
  const std::string text =
      "fatal: Out of memory (0x0000000000000028 bytes requested)\n";
  ASSERT_EQ(text.size(), 24u + 16u + 18u);
  struct Case {
    const char *prog;
    std::string err;
  } cases[] = {{"tool", "tool: " + text}, {nullptr, text}, {"", ": " + text}};
  for (const Case &c : cases) {
    ChildResult r = run_named(c.prog, [] {
      AllocCount count;
      oom_counter = &count;
      gen_exit_hook = report_and_exit;
      gen_out_of_memory(0x28);
    });
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "allocs=0");
  }
  // Every hex digit position, most significant first.
  ChildResult r = run_named(nullptr, [] { gen_out_of_memory(0x0123456789ABCDEFull); });
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, "fatal: Out of memory (0x0123456789ABCDEF bytes requested)\n");
}

TEST(GenAllocFatal, RealHeapFailureStops) {
  // Requests the C library refuses: calloc, realloc of a live block, and a
  // new block through realloc.
  ChildResult r = run_named("tool", [] { gen_calloc(1, 0x4000000000000000ull); });
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(without_sanitizer_notes(r.err), "tool: fatal: Out of memory (0x4000000000000000 bytes requested)\n");
  r = run_named("tool", [] {
    AllocCount count;
    oom_counter = &count;
    void *p = gen_hook_calloc(1, 16);
    count.reset();
    gen_exit_hook = report_and_exit;
    gen_hook_realloc(p, 0x4000000000000000ll);
  });
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(without_sanitizer_notes(r.err), "tool: fatal: Out of memory (0x4000000000000000 bytes requested)\n");
  // The realloc hook itself was the only hook call; the stop added none.
  EXPECT_EQ(r.out, "allocs=1");
  // With an exit hook that returns, the caller gets NULL.
  r = run_named(nullptr, [] {
    gen_exit_hook = [](int) {};
    say(gen_calloc(1, 0x4000000000000000ull) == nullptr ? "null" : "block");
    say(gen_reallocarray(nullptr, 0x100000000ull, 0x100000000ull) == nullptr
            ? " null"
            : " block");
  });
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "null null");
}

// --- fatal exits and assertions --------------------------------------------

TEST(GenFatal, AssertionForms) {
  struct Case {
    const char *prog;
    const char *expr;
    int number;
    const char *err;
  } cases[] = {
      {"tool", "p != 0", 0, "Assertion (p != 0) failed in 'a.src' on line 12 in tool\n"},
      {"tool", "p != 0", 7, "Assertion (p != 0) [7] failed in 'a.src' on line 12 in tool\n"},
      {"tool", "x", 0, "Assertion failed in 'a.src' on line 12 in tool\n"},
      {"tool", nullptr, -3, "Assertion [-3] failed in 'a.src' on line 12 in tool\n"},
      {nullptr, "p != 0", 0, "Assertion (p != 0) failed in 'a.src' on line 12\n"},
      {"", "x", 0, "Assertion failed in 'a.src' on line 12\n"},
  };
  for (const Case &c : cases) {
    ChildResult r = run_named(c.prog, [&] {
      gen_assert_fail(0, c.expr, "a.src", 12, c.number);
      say("returned");
    });
    EXPECT_EQ(r.exit_code, 1) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  ChildResult r = run_named("tool", [] {
    gen_assert_fail(1, "p", "a.src", 1, 0);
    gen_assert_fmt(1, "never %d", 1);
    say("held");
  });
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "held");
  EXPECT_EQ(r.err, "");

  r = run_named("tool", [] { gen_assert_fmt(0, "bad index %d of %s", 5, "table"); });
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "tool: assertion: bad index 5 of table\n");
}

TEST(GenFatal, ExitsAndTheirCodes) {
  ChildResult r = run_named("tool", [] { gen_fatal(4, "cannot %s\n", "go"); });
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.err, "tool: fatal: cannot go\n");

  r = run_named("tool", [] { gen_fatal(0, "done"); });
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "tool: done\n");

  r = run_named("tool", [] {
    errno = ENOENT;
    gen_perror_exit(2, "cannot open '%s'", "f");
  });
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, std::string("tool: fatal: cannot open 'f': ") + strerror(ENOENT) + "\n");

  r = run_named("tool", [] { gen_exit_ok(); say("returned"); });
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");

  // A replaced exit hook sees every stop's code.
  r = run_named("tool", [] {
    static std::string codes;
    gen_exit_hook = [](int code) { codes += char('0' + code); };
    gen_fatal(5, "a");
    gen_out_of_memory(1);
    gen_assert_fail(0, "x", "f", 1, 0);
    gen_assert_fmt(0, "y");
    gen_exit_ok();
    say(codes.c_str());
  });
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "53110");
}

unsigned char *exit_block = nullptr;

TEST(GenFatal, ExitDuringExitEndsAtOnce) {
  ChildResult r = run_in_child([] {
    atexit([] { say(" not-reached"); });  // runs after the handler below
    atexit([] {
      say(gen_exiting ? "exiting" : "not-exiting");
      gen_exit(5);
    });
    gen_exit(2);
  });
  EXPECT_EQ(r.exit_code, 5);
  EXPECT_EQ(r.out, "exiting");

  // Once exit has begun, freeing through the hook leaves memory alone.
  r = run_in_child([] {
    exit_block = static_cast<unsigned char *>(gen_hook_calloc(1, 64));
    std::memset(exit_block, 0xA5, 64);
    atexit([] {
      gen_hook_free(exit_block);
      gen_hook_free(exit_block);  // would be a double free otherwise
      bool intact = true;
      for (int i = 0; i < 64; i++) intact = intact && exit_block[i] == 0xA5;
      say(intact ? "intact" : "changed");
    });
    gen_exit(0);
  });
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "intact");
}

unsigned char *held_block = nullptr;

#ifdef VEK_SANITIZED
void *volatile lost_block = nullptr;

// Loses blocks: each overwrites the address of the one before.
__attribute__((noinline)) void lose_blocks() {
  for (int i = 0; i < 8; i++) lost_block = gen_hook_calloc(1, 4242);
  lost_block = nullptr;
}
#endif

// A process that ends through gen_exit gives its memory up as it is: an
// exit handler that drops its pointer after the (no-op) free leaves no leak
// behind.  Under the leak checker a block that nothing holds any more is
// still reported, whatever suppressions are in force.
TEST(GenFatal, ExitKeepsWhatIsHeldAndTheLeakCheckSeesWhatIsNot) {
  ChildResult r = run_in_child([] {
    held_block = static_cast<unsigned char *>(gen_hook_calloc(1, 64));
    atexit([] { gen_free_and_null(&held_block); });
    gen_exit(0);
  });
  EXPECT_EQ(r.exit_code, 0) << r.err;
#ifdef VEK_SANITIZED
  r = run_in_child([] {
    lose_blocks();
    gen_exit(0);
  });
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("LeakSanitizer: detected memory leaks"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" in lose_blocks"), std::string::npos) << r.err;
#endif
}

TEST(GenFatal, SmallHelpers) {
  const struct {
    unsigned value;
    char digit;
  } digits[] = {{0, '0'}, {9, '9'}, {10, 'A'}, {15, 'F'}, {16, 'X'}, {255, 'X'}};
  for (const auto &d : digits) EXPECT_EQ(gen_hexdigit(d.value), d.digit) << d.value;

  void *word = &word;
  gen_crash_notify(&word, "t");
  EXPECT_EQ(word, nullptr);
  gen_crash_notify(nullptr, "t");
  int x = 0;
  EXPECT_EQ(gen_free_noop(&x), &x);
  EXPECT_EQ(gen_fatal_breakpoint("TAG"), 0);
}

// --- stderr writes ----------------------------------------------------------

void on_alarm(int) {}

// A pipe read slowly on fd 2 and a timer whose signal interrupts the write
// (no SA_RESTART): writes come back partial or with EINTR, and every byte
// must still arrive in order.
TEST(GenWrite, StderrWriteSurvivesPartialWrites) {
  ChildResult r = run_in_child([] {
    int fds[2];
    if (pipe(fds) != 0) _exit(90);
    fcntl(fds[1], F_SETPIPE_SZ, 4096);
    dup2(fds[1], 2);
    close(fds[1]);
    sigset_t alarm_only;
    sigemptyset(&alarm_only);
    sigaddset(&alarm_only, SIGALRM);
    std::string got;
    pthread_sigmask(SIG_BLOCK, &alarm_only, nullptr);
    std::thread reader([&] {
      char buf[1024];
      ssize_t n;
      while ((n = read(fds[0], buf, sizeof buf)) > 0) {
        got.append(buf, size_t(n));
        usleep(200);
      }
    });
    pthread_sigmask(SIG_UNBLOCK, &alarm_only, nullptr);
    struct sigaction sa = {};
    sa.sa_handler = on_alarm;
    sigaction(SIGALRM, &sa, nullptr);
    itimerval every = {{0, 500}, {0, 500}};
    setitimer(ITIMER_REAL, &every, nullptr);
    std::string data;
    for (int i = 0; i < 200000; i++) data += char('a' + i % 26);
    gen_write_stderr(data.data(), data.size());
    itimerval off = {};
    setitimer(ITIMER_REAL, &off, nullptr);
    close(2);
    reader.join();
    say(got == data ? "whole" : ("short " + std::to_string(got.size())).c_str());
  });
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "whole");
}

TEST(GenWrite, CountBeyond32Bits) {
  ChildResult r = run_named("tool", [] {
    char byte = 'z';
    // Only the low 32 bits count: 2^32 writes nothing, 2^32 + 1 one byte.
    int64_t a = gen_write(1, &byte, 0x100000000ull);
    int64_t b = gen_write(1, &byte, 0x100000001ull);
    int64_t c = gen_write(-1, &byte, 1);
    say((" " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c)).c_str());
  });
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "z 0 1 -1");
  EXPECT_EQ(r.err,
            "tool: error: gen_write(): count exceeds unsigned 32-bit range\n"
            "tool: error: gen_write(): count exceeds unsigned 32-bit range\n");
}

// --- scratch ring -----------------------------------------------------------

// The ring is process-wide and never shrinks, so each check runs in a child
// of a process that has not used it: the ring starts empty there.  A child
// reports the checks that failed on stdout.
std::string ring_failures;
void ring_check(bool ok, const char *what) {
  if (!ok) ring_failures += std::string(what) + "; ";
}
void ring_report() { say(ring_failures.empty() ? "ok" : ring_failures.c_str()); }

TEST(GenScratch, EmptyRingWithSlotCountBelowOne) {
  ChildResult r = run_in_child([] {
    char *a = static_cast<char *>(gen_tmpbuf(0, 16));
    ring_check(a != nullptr, "n=0 gives a buffer");
    if (a != nullptr) std::memset(a, 'q', 16);
    ring_check(gen_tmpbuf(-4, 16) == a, "n<1 is one slot");
    ring_report();
  });
  EXPECT_EQ(r.term_signal, 0);
  EXPECT_EQ(r.out, "ok");
}

TEST(GenScratch, RingTurnsOverItsSlots) {
  ChildResult r = run_in_child([] {
    void *a = gen_tmpbuf(2, 8);
    void *b = gen_tmpbuf(2, 8);
    ring_check(a != nullptr && b != nullptr && a != b, "two slots differ");
    ring_check(gen_tmpbuf(2, 8) == a, "third call gives the first");
    ring_check(gen_tmpbuf(2, 0) == nullptr, "size 0 gives NULL");
    ring_check(gen_tmpstr(2, nullptr) == nullptr, "NULL string gives NULL");
    ring_check(gen_tmpbuf(1, 8) == b, "n=1 keeps turning (b)");  // ring untouched above
    ring_check(gen_tmpbuf(1, 8) == a, "n=1 keeps turning (a)");

    // A slot grows keeping its contents; zeroed and string forms.
    char *s = gen_tmpstr(2, "kept");  // slot of b
    ring_check(s != nullptr && std::strcmp(s, "kept") == 0, "tmpstr copies");
    gen_tmpbuf(2, 8);  // slot of a
    char *grown = static_cast<char *>(gen_tmpbuf(2, 100000));
    ring_check(std::strcmp(grown, "kept") == 0, "growth keeps contents");
    unsigned char *z = static_cast<unsigned char *>(gen_tmpbuf_zeroed(2, 32));
    bool zero = true;
    for (int i = 0; i < 32; i++) zero = zero && z[i] == 0;
    ring_check(zero, "zeroed form");

    // A larger slot count adds slots to the ring.
    void *slots[3] = {gen_tmpbuf(3, 8), gen_tmpbuf(3, 8), gen_tmpbuf(3, 8)};
    ring_check(slots[0] != slots[1] && slots[1] != slots[2] && slots[0] != slots[2],
               "three slots differ");
    ring_check(gen_tmpbuf(1, 8) == slots[0], "n=1 turns over three slots");
    ring_report();
  });
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "ok");
}

// --- string lists -----------------------------------------------------------

TEST(GenStrlist, AddCopyFindFree) {
  char **list;
  unsigned count = 99;
  gen_strlist_init(&list, &count);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(count, 0u);
  const char *abc = "abc";
  char *added = gen_strlist_add(&list, &count, abc);
  EXPECT_STREQ(added, "abc");
  EXPECT_NE(added, abc);
  EXPECT_STREQ(gen_strlist_addn(&list, &count, "ABCDEF", 3), "ABC");
  gen_strlist_add(&list, &count, "x");
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(list[1], std::string("ABC"));

  EXPECT_EQ(gen_strlist_find(list, count, "ABC", 1), 1);
  EXPECT_EQ(gen_strlist_find(list, count, "abc", 0), 0);
  EXPECT_EQ(gen_strlist_find(list + 1, 2, "abc", 0), 0);
  EXPECT_EQ(gen_strlist_find(list + 1, 2, "abc", 1), -1);
  EXPECT_EQ(gen_strlist_find(list, count, nullptr, 0), -1);
  EXPECT_EQ(gen_strlist_find(nullptr, count, "x", 0), -1);

  AllocCount frees;
  gen_strlist_free(&list, &count);
  EXPECT_EQ(frees.frees, 4u);  // three entries and the array
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(count, 0u);
  count = 5;
  gen_strlist_free(&list, &count);  // NULL array: count stays
  EXPECT_EQ(count, 5u);
}

TEST(GenStrlist, Copy) {
  const char *src[] = {"a", "b", nullptr, "c"};
  char *const *source = const_cast<char *const *>(src);
  char **copy = nullptr;
  unsigned count = 0;
  gen_strlist_copy(&copy, &count, source, 0xFFFFFFFFu, 1);
  ASSERT_EQ(count, 2u);
  EXPECT_STREQ(copy[0], "a");
  EXPECT_STREQ(copy[1], "b");
  EXPECT_EQ(copy[2], nullptr);
  EXPECT_NE(copy[0], src[0]);
  gen_strlist_free(&copy, &count);

  // An explicit count without the terminator: exactly count entries.
  AllocCount sizes;
  gen_strlist_copy(&copy, &count, source, 1, 0);
  EXPECT_EQ(sizes.callocs, 2u);  // the array and one copy
  ASSERT_EQ(count, 1u);
  EXPECT_STREQ(copy[0], "a");
  gen_strlist_free(&copy, &count);

  // The count address may be NULL; a NULL source gives an empty list.
  gen_strlist_copy(&copy, nullptr, source, 0xFFFFFFFFu, 0);
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy[1], "b");
  count = 2;
  gen_strlist_free(&copy, &count);
  count = 7;
  gen_strlist_copy(&copy, &count, nullptr, 3, 1);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(count, 0u);
}

}  // namespace

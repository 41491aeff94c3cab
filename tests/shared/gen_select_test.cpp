// Select-style waits on poll, the ready table, sorting and searching.
#include "gen_select.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

// A connected pair. A fresh end is writable at once, and readable only after something is written
// to the other end.
struct Pair {
  int fd[2] = {-1, -1};
  Pair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0); }
  ~Pair() {
    close(fd[0]);
    close(fd[1]);
  }
};

// Takes the lowest free descriptor from 1100 up, and gives a negative result when the process
// limit is too low.
int fcntl_dup_high(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 1100); }

TEST(Select, NothingAddedSleepsForTheTimeout) {
  gen_select_set set{};
  gen_select_clear(&set);
  // The half second checks that the microseconds count too. The lower bound allows a little clock
  // rounding, and the upper one a busy machine.
  struct timeval tv = {1, 500000};
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(gen_select_wait(&set, &tv), 0);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - t0)
                .count();
  EXPECT_GE(ms, 1490);
  EXPECT_LT(ms, 3000);
  EXPECT_EQ(gen_select_isset(0, &set, 7), 0);
  gen_select_release(&set);
}

TEST(Select, ReadAndWriteMasks) {
  Pair p;
  gen_select_set set{};
  gen_select_clear(&set);
  gen_select_add(p.fd[0], &set, GEN_SELECT_READ | GEN_SELECT_WRITE);
  // One descriptor with two conditions is entered in both lists.
  EXPECT_EQ(set.read->count, 1u);
  EXPECT_EQ(set.write->count, 1u);
  struct timeval tv = {1, 0};
  EXPECT_EQ(gen_select_wait(&set, &tv), 1);  // writable only
  EXPECT_EQ(gen_select_isset(p.fd[0], &set, 1), 0);
  EXPECT_EQ(gen_select_isset(p.fd[0], &set, 2), 2);

  ASSERT_EQ(write(p.fd[1], "x", 1), 1);
  // A set is reused by clearing it, which drops both the entries and the last answers.
  gen_select_clear(&set);
  gen_select_add(p.fd[0], &set, 3);
  gen_select_add(p.fd[0], &set, 1);  // listed twice, counted once
  // The result counts ready conditions, not descriptors: one for reading plus one for writing. The
  // repeated read entry adds nothing.
  EXPECT_EQ(gen_select_wait(&set, &tv), 2);
  // The mask 7 asks for everything, but only the bits that are ready come back, here 1 + 2.
  EXPECT_EQ(gen_select_isset(p.fd[0], &set, 7), 3);

  // Time-out: nothing ready for reading on the other end.
  gen_select_clear(&set);
  // Only fd[1] was written to, so the byte waits at fd[0] and this end has nothing to read.
  gen_select_add(p.fd[1], &set, 1);
  struct timeval zero = {0, 0};
  EXPECT_EQ(gen_select_wait(&set, &zero), 0);
  EXPECT_EQ(gen_select_isset(p.fd[1], &set, 7), 0);
  gen_select_release(&set);
}

TEST(Select, SetsAndTableGrowAndHighDescriptorsWork) {
  // Sized once and never grown: Pair closes its descriptors when destroyed, so a copied Pair would
  // close them twice.
  std::vector<Pair> pairs(33);
  gen_select_set set{};
  gen_select_clear(&set);
  EXPECT_EQ(set.read_capacity, 64u);
  // These are 65 different descriptors: i and i + 33 share a pair but differ in parity, so they
  // pick opposite ends. The 65th entry is one too many for 64 and doubles the capacity.
  for (int i = 0; i < 65; ++i) gen_select_add(pairs[i % 33].fd[i & 1], &set, 1);
  EXPECT_EQ(set.read_capacity, 128u);
  EXPECT_EQ(set.read->count, 65u);

  // 17 writable descriptors: the table grows from 16 to 32 buckets.
  gen_select_clear(&set);
  for (int i = 0; i < 17; ++i) gen_select_add(pairs[i].fd[0], &set, 2);
  struct timeval tv = {1, 0};
  EXPECT_EQ(gen_select_wait(&set, &tv), 17);
  EXPECT_EQ(set.ready->nbuckets, 32u);
  for (int i = 0; i < 17; ++i) EXPECT_EQ(gen_select_isset(pairs[i].fd[0], &set, 2), 2);
  // Pair 20 is writable but was not added this round, so it must not be reported.
  EXPECT_EQ(gen_select_isset(pairs[20].fd[0], &set, 2), 0);

  // A descriptor above 1024 (beyond any fd_set).
  struct rlimit rl;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &rl), 0);
  if (rl.rlim_cur < 1200) {
    // The soft limit can be raised only up to the hard one. If that is too low, the duplication
    // fails and the rest is skipped.
    rl.rlim_cur = std::min<rlim_t>(rl.rlim_max, 1200);
    setrlimit(RLIMIT_NOFILE, &rl);
  }
  int high = fcntl_dup_high(pairs[0].fd[0]);
  if (high < 0) GTEST_SKIP() << "cannot open a descriptor above 1024";
  ASSERT_GT(high, 1024);
  // The duplicate refers to the same socket as pairs[0].fd[0], so a byte from the other end makes
  // it readable.
  ASSERT_EQ(write(pairs[0].fd[1], "y", 1), 1);
  gen_select_clear(&set);
  gen_select_add(high, &set, 1);
  EXPECT_EQ(gen_select_wait(&set, &tv), 1);
  EXPECT_EQ(gen_select_isset(high, &set, 1), 1);
  // As for select, this is the highest descriptor plus one.
  EXPECT_EQ(set.nfds, high + 1);
  close(high);
  gen_select_release(&set);
}

// ---------------------------------------------------------------------------
// Sorting

struct Counter {
  uint64_t calls = 0;
};

int cmp_int(void *ctx, const void *a, const void *b) {
  ++static_cast<Counter *>(ctx)->calls;
  int x = *static_cast<const int *>(a), y = *static_cast<const int *>(b);
  // Compared rather than subtracted, because the full-range random inputs could overflow an int
  // difference.
  return x < y ? -1 : x > y ? 1 : 0;
}

struct Rec {
  int key;
  int id;
};

int cmp_rec(void *ctx, const void *a, const void *b) {
  ++static_cast<Counter *>(ctx)->calls;
  int x = static_cast<const Rec *>(a)->key, y = static_cast<const Rec *>(b)->key;
  return x < y ? -1 : x > y ? 1 : 0;
}

// The generator is passed by reference, so successive inputs differ, while its fixed seed keeps
// every run the same.
std::vector<int> make_input(int kind, size_t n, std::mt19937 &rng) {
  std::vector<int> v(n);
  for (size_t i = 0; i < n; ++i) {
    switch (kind) {
      case 0: v[i] = static_cast<int>(rng() % 1000); break;        // random, duplicates
      case 1: v[i] = static_cast<int>(i); break;                   // sorted
      case 2: v[i] = static_cast<int>(n - i); break;               // reversed
      // For n = 6 this gives 0 1 2 3 2 1.
      case 3: v[i] = static_cast<int>(i < n / 2 ? i : n - i); break;  // organ pipe
      case 4: v[i] = 7; break;                                     // all equal
      default: v[i] = static_cast<int>(rng()); break;              // random, distinct-ish
    }
  }
  return v;
}

TEST(Sort, AgreesWithStdSortWithinNLogNComparisons) {
  std::mt19937 rng(12345);
  const size_t sizes[] = {0, 1, 2, 5, 6, 35, 36, 37, 100, 1000, 100000};
  for (size_t n : sizes) {
    for (int kind = 0; kind < 6; ++kind) {
      std::vector<int> v = make_input(kind, n, rng);
      std::vector<int> want = v;
      std::sort(want.begin(), want.end());
      Counter c;
      gen_qsort(&c, v.data(), n, sizeof(int), cmp_int, nullptr);
      ASSERT_EQ(v, want) << "n=" << n << " kind=" << kind;
      // For n = 1000 the bound is about 39,900 calls, far below the roughly 500,000 of a quadratic
      // sort. The + 2 keeps the logarithm finite for n = 0, and the + 16 leaves room for tiny
      // inputs.
      double bound = 4.0 * static_cast<double>(n) * std::log2(static_cast<double>(n) + 2) + 16;
      EXPECT_LE(static_cast<double>(c.calls), bound) << "n=" << n << " kind=" << kind;
    }
  }
}

TEST(Sort, StableAgreesWithStdStableSort) {
  std::mt19937 rng(777);
  for (size_t n : {5u, 36u, 64u, 65u, 1000u}) {
    std::vector<Rec> v(n);
    // Only four keys, so ties are plentiful. The id records the starting position and reveals any
    // tie that changed order.
    for (size_t i = 0; i < n; ++i) v[i] = {static_cast<int>(rng() % 4), static_cast<int>(i)};
    std::vector<Rec> want = v;
    std::stable_sort(want.begin(), want.end(),
                     [](const Rec &a, const Rec &b) { return a.key < b.key; });
    Counter c;
    gen_qsort_stable(&c, v.data(), n, sizeof(Rec), cmp_rec, nullptr);
    for (size_t i = 0; i < n; ++i) {
      ASSERT_EQ(v[i].key, want[i].key) << "n=" << n << " i=" << i;
      ASSERT_EQ(v[i].id, want[i].id) << "n=" << n << " i=" << i;
    }
  }
}

TEST(Sort, OddElementSizesAndStringPointers) {
  // 3-byte elements take the byte-wise swap.
  std::vector<unsigned char> v = {9, 0, 0, 3, 1, 1, 5, 2, 2, 1, 3, 3, 7, 4, 4, 2, 5, 5, 8, 6, 6};
  Counter c;
  gen_qsort(&c, v.data(), 7, 3,
            [](void *, const void *a, const void *b) {
              return *static_cast<const unsigned char *>(a) - *static_cast<const unsigned char *>(b);
            },
            nullptr);
  // The two tail bytes of each element start out equal, so an element torn apart by a swap would
  // show here.
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(v[i * 3 + 1], v[i * 3 + 2]);
  for (size_t i = 1; i < 7; ++i) EXPECT_LE(v[(i - 1) * 3], v[i * 3]);

  const char *names[] = {"pear", nullptr, "apple", "fig"};
  // The comparison receives pointers to the array slots and sorts NULL before any string. It is
  // given no context here.
  gen_qsort(nullptr, names, 4, sizeof(char *), gen_cmp_strptr, nullptr);
  EXPECT_EQ(names[0], nullptr);
  EXPECT_STREQ(names[1], "apple");
  EXPECT_STREQ(names[3], "pear");
}

// The key comes first and the array element second; the two must not be exchanged.
int cmp_key(void *, const void *key, const void *elem) {
  int x = *static_cast<const int *>(key), y = *static_cast<const int *>(elem);
  return x < y ? -1 : x > y ? 1 : 0;
}

// The library's bsearch passes no context, so this adapter lets both searches use the same
// comparison.
int cmp_key_c(const void *key, const void *elem) { return cmp_key(nullptr, key, elem); }

TEST(Search, MatchesGlibcBisection) {
  const int three[] = {1, 3, 5};
  int key = 3;
  EXPECT_EQ(gen_bsearch(nullptr, &key, three, 3, sizeof(int), cmp_key), &three[1]);
  EXPECT_EQ(gen_bsearch(nullptr, &key, three, 0, sizeof(int), cmp_key), nullptr);
  key = 4;
  EXPECT_EQ(gen_bsearch(nullptr, &key, three, 3, sizeof(int), cmp_key), nullptr);

  std::mt19937 rng(99);
  for (int round = 0; round < 50; ++round) {
    size_t n = rng() % 200;
    std::vector<int> v(n);
    // With runs of equal keys, the element found depends on which positions are probed. Equal
    // pointers therefore require the same midpoints as the library, not just a correct match.
    for (auto &x : v) x = static_cast<int>(rng() % 20);  // runs of equal keys
    std::sort(v.begin(), v.end());
    // The values run from 0 to 19, so -1, 20 and 21 are misses beyond either end.
    for (int k = -1; k <= 21; ++k) {
      const void *mine = gen_bsearch(nullptr, &k, v.data(), n, sizeof(int), cmp_key);
      const void *libc = bsearch(&k, v.data(), n, sizeof(int), cmp_key_c);
      ASSERT_EQ(mine, libc) << "n=" << n << " key=" << k;
    }
  }
}

}  // namespace

// Select-style waits on poll(), the ready table, sorting and searching.
#include "gen_select.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "gen_mem.h"
#include "gen_str.h"

namespace {

// Turns lists of descriptors into one poll() call and its answers back into lists plus a hash
// table of ready flags. Clearing a set creates what is absent and recycles the rest, adding
// appends to up to three lists, and the wait fills the table that later ready tests read. List
// order, poll events and flag bits are tied together by index. The second half is independent:
// both sorts drive one index-based core through callbacks and differ in how they break ties, and
// the search expects an array ordered by the same comparison.
constexpr uint32_t kFirstSlots = 64;
constexpr uint32_t kFirstBuckets = 16;

// Callers use the result without a null test and count on zeroed memory: a new list starts with
// count 0, a new hash with no buckets.
void *must_calloc(uint64_t count, uint64_t size) {
  void *p = gen_hook_calloc(count, size);
  if (p == nullptr) gen_fatal(1, "could not allocate memory!");
  return p;
}

// The 8 extra bytes hold count and pad, so 64 slots take 520 bytes. Capacity is widened before
// multiplying so that the size is computed in 64 bits.
gen_select_fds *new_fds(uint32_t capacity) {
  return static_cast<gen_select_fds *>(
      must_calloc(1, static_cast<uint64_t>(capacity) * 8 + 8));
}

// Creates the list on first use and doubles it when full. Both *fds and *capacity are updated, so
// pointers to the old list become stale after a call.
void fds_append(gen_select_fds **fds, uint32_t *capacity, int fd) {
  if (*fds == nullptr) {
    *fds = new_fds(kFirstSlots);
    *capacity = kFirstSlots;
  }
  if ((*fds)->count >= *capacity) {
    uint32_t ncap = *capacity * 2;
    gen_select_fds *n = new_fds(ncap);
    n->count = (*fds)->count;
    memcpy(n->slots, (*fds)->slots, sizeof(int64_t) * (*fds)->count);
    gen_hook_free(*fds);
    *fds = n;
    *capacity = ncap;
  }
  (*fds)->slots[(*fds)->count++] = fd;
}

// A negative time sleeps forever; a signal handler that returns only restarts the pause.
void sleep_ms(int64_t ms) {
  if (ms < 0) {
    for (;;) pause();
  }
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(ms / 1000);
  ts.tv_nsec = static_cast<long>((ms % 1000) * 1000000);
  // When a signal interrupts the sleep, nanosleep stores the remaining time in ts, so the retry
  // sleeps only for the rest.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// Returns the link that points at the node for fd, or the null link at the chain's end, where the
// caller can attach a new node without a special case for an empty bucket. The mask works only
// while nbuckets is a nonzero power of two.
gen_fd_node **chain_end(gen_fd_hash *h, uint32_t fd, gen_fd_node **found) {
  gen_fd_node **link = &h->buckets[gen_fd_mix(static_cast<int>(fd)) & (h->nbuckets - 1)];
  *found = nullptr;
  while (*link != nullptr) {
    if ((*link)->fd == fd) {
      *found = *link;
      return link;
    }
    link = &(*link)->next;
  }
  return link;
}

// Doubling keeps nbuckets a power of two, as the bucket mask requires. Nodes are relinked, not
// reallocated, so pointers to them stay valid.
void grow(gen_fd_hash *h) {
  if (h->nbuckets == 0) {
    h->buckets = static_cast<gen_fd_node **>(must_calloc(kFirstBuckets, sizeof(gen_fd_node *)));
    h->nbuckets = kFirstBuckets;
    return;
  }
  uint32_t old_n = h->nbuckets;
  auto **nb = static_cast<gen_fd_node **>(gen_hook_realloc(
      h->buckets, static_cast<int64_t>(old_n) * 2 * sizeof(gen_fd_node *)));
  if (nb == nullptr) gen_fatal(1, "could not allocate memory!");
  // The reallocated upper half has undefined content and must be null before chains are walked
  // there.
  memset(nb + old_n, 0, old_n * sizeof(gen_fd_node *));
  h->buckets = nb;
  h->nbuckets = old_n * 2;
  h->count = 0;
  // Take every old chain off, then enter each node again.
  gen_fd_node *all = nullptr;
  // All nodes come off first because the wider mask can move a node to another bucket; with 16
  // buckets growing to 32, bucket 3 splits between 3 and 19.
  for (uint32_t b = 0; b < old_n; ++b) {
    gen_fd_node *n = nb[b];
    nb[b] = nullptr;
    while (n != nullptr) {
      gen_fd_node *next = n->next;
      n->next = all;
      all = n;
      n = next;
    }
  }
  while (all != nullptr) {
    gen_fd_node *n = all;
    all = n->next;
    n->next = nullptr;
    gen_fd_node *found = nullptr;
    gen_fd_node **link = chain_end(h, n->fd, &found);
    *link = n;
    ++h->count;
  }
}

}  // namespace

// Spreads the descriptor's bits into the low ones, which are all that the bucket mask keeps.
// Unsigned arithmetic makes the wraparound well defined.
uint64_t gen_fd_mix(int fd) {
  uint64_t x = static_cast<uint64_t>(static_cast<int64_t>(fd));
  x += ~(x << 15);
  x ^= (x >> 10);
  x += (x << 3);
  x ^= (x >> 6);
  x += ~(x << 11);
  x ^= (x >> 16);
  return x;
}

void gen_fd_hash_enter(gen_fd_hash *h, int fd, uint32_t flags) {
  // Holds the load at one node per bucket on average. The first insertion also lands here, since
  // both numbers are 0. Growth must precede the lookup, because it would invalidate the link.
  if (h->count == h->nbuckets) grow(h);
  gen_fd_node *found = nullptr;
  gen_fd_node **link = chain_end(h, static_cast<uint32_t>(fd), &found);
  if (found == nullptr) {
    if (h->free_list != nullptr) {
      found = h->free_list;
      h->free_list = found->next;
    } else {
      found = static_cast<gen_fd_node *>(must_calloc(1, sizeof(gen_fd_node)));
    }
    found->fd = static_cast<uint32_t>(fd);
    found->flags = 0;
    found->next = nullptr;
    *link = found;
    ++h->count;
  }
  // Flags accumulate: a descriptor entered with 1 and later with 2 answers 3.
  found->flags |= flags;
}

uint32_t gen_fd_hash_flags(const gen_fd_hash *h, int fd) {
  if (h == nullptr || h->buckets == nullptr) return 0;
  for (gen_fd_node *n = h->buckets[gen_fd_mix(fd) & (h->nbuckets - 1)]; n != nullptr;
       n = n->next)
    if (n->fd == static_cast<uint32_t>(fd)) return n->flags;
  return 0;
}

// Moves every node to the free list and keeps the buckets, so repeated waits reuse both instead of
// allocating again.
void gen_fd_hash_clear(gen_fd_hash *h) {
  if (h == nullptr || h->buckets == nullptr) return;
  for (uint32_t b = 0; b < h->nbuckets; ++b) {
    gen_fd_node *n = h->buckets[b];
    h->buckets[b] = nullptr;
    while (n != nullptr) {
      gen_fd_node *next = n->next;
      n->next = h->free_list;
      h->free_list = n;
      n = next;
    }
  }
  h->count = 0;
}

// A new record must be zeroed before its first clear, because the null pointers tell which lists
// and table to create. Existing lists keep their capacity.
void gen_select_clear(gen_select_set *set) {
  set->nfds = 0;
  gen_select_fds **lists[] = {&set->read, &set->write, &set->except};
  uint32_t *caps[] = {&set->read_capacity, &set->write_capacity, &set->except_capacity};
  for (int i = 0; i < 3; ++i) {
    if (*lists[i] == nullptr) {
      *lists[i] = new_fds(kFirstSlots);
      *caps[i] = kFirstSlots;
    }
    (*lists[i])->count = 0;
  }
  if (set->ready == nullptr)
    set->ready = static_cast<gen_fd_hash *>(must_calloc(1, sizeof(gen_fd_hash)));
  gen_fd_hash_clear(set->ready);
}

// One call may add the descriptor to several lists. Duplicates are accepted here and dropped by
// gen_select_wait.
void gen_select_add(int fd, gen_select_set *set, int flags) {
  if (fd + 1 > set->nfds) set->nfds = fd + 1;
  if (flags & GEN_SELECT_READ) fds_append(&set->read, &set->read_capacity, fd);
  if (flags & GEN_SELECT_WRITE) fds_append(&set->write, &set->write_capacity, fd);
  if (flags & GEN_SELECT_EXCEPT) fds_append(&set->except, &set->except_capacity, fd);
}

int gen_select_wait(gen_select_set *set, const struct timeval *timeout) {
  int64_t ms = -1;
  if (timeout != nullptr) {
    // Microseconds round up, so 1500 become 2 ms and a timeout of 1 microsecond does not turn into
    // an immediate return.
    ms = static_cast<int64_t>(timeout->tv_sec) * 1000 + (timeout->tv_usec + 999) / 1000;
    // Negative times are clamped because -1 is reserved for waiting without limit.
    if (ms < 0) ms = 0;
  }
  if (set->nfds < 1) {
    sleep_ms(ms);
    return 0;
  }
  gen_select_fds *lists[3] = {set->read, set->write, set->except};
  static const short events[3] = {POLLIN, POLLOUT, POLLPRI};
  // poll reports POLLHUP and POLLERR unasked. They count as ready since a read or write would then
  // return at once, with end of file or an error, rather than block.
  static const short ready_mask[3] = {POLLIN | POLLHUP | POLLERR, POLLOUT | POLLERR,
                                      POLLPRI};
  uint64_t total = 0;
  for (gen_select_fds *l : lists)
    if (l != nullptr) total += l->count;
  // At least one entry is requested, because an allocation of size zero may return null and would
  // be taken for a failure.
  auto *pfds = static_cast<struct pollfd *>(
      must_calloc(total > 0 ? total : 1, sizeof(struct pollfd)));
  uint64_t k = 0;
  for (int s = 0; s < 3; ++s) {
    if (lists[s] == nullptr) continue;
    for (uint32_t i = 0; i < lists[s]->count; ++i) {
      pfds[k].fd = static_cast<int>(lists[s]->slots[i]);
      pfds[k].events = events[s];
      ++k;
    }
  }
  // poll takes an int, so longer timeouts are cut to 2147483647 ms, about 24.8 days.
  int timeout_ms = ms > 0x7fffffff ? 0x7fffffff : static_cast<int>(ms);
  int r = poll(pfds, static_cast<nfds_t>(total), timeout_ms);
  // Clearing before the result is examined means that a timeout or failure leaves no ready flags
  // from an earlier wait.
  gen_fd_hash_clear(set->ready);
  if (r > 0) {
    for (uint64_t i = 0; i < total; ++i) {
      if (pfds[i].revents & POLLNVAL) {
        // select refuses a descriptor that is not open.
        gen_hook_free(pfds);
        // Set after the free, which could change errno. The lists keep their full content on this
        // path.
        errno = EBADF;
        return -1;
      }
    }
  }
  if (r < 1) {
    // Failures, including EINTR, go back to the caller without a retry and leave the lists as they
    // were; only a timeout empties them.
    int saved = errno;
    if (r == 0)
      for (gen_select_fds *l : lists)
        if (l != nullptr) l->count = 0;
    gen_hook_free(pfds);
    errno = saved;
    return r;
  }
  // Rewrite each set to hold its ready descriptors once each, and count the
  // (descriptor, set) pairs as select does.
  int count = 0;
  k = 0;
  for (int s = 0; s < 3; ++s) {
    if (lists[s] == nullptr) continue;
    uint32_t n = lists[s]->count;
    uint32_t out = 0;
    // Gives 1, 2 and 4 for read, write and except, matching the GEN_SELECT values that
    // gen_select_isset tests.
    uint32_t flag = 1u << s;
    // k runs on across the lists in the order in which pfds was filled, so it must advance for
    // skipped entries too.
    for (uint32_t i = 0; i < n; ++i, ++k) {
      if ((pfds[k].revents & ready_mask[s]) == 0) continue;
      int fd = pfds[k].fd;
      if (gen_fd_hash_flags(set->ready, fd) & flag) continue;  // listed twice
      gen_fd_hash_enter(set->ready, fd, flag);
      lists[s]->slots[out++] = fd;
      ++count;
    }
    lists[s]->count = out;
  }
  gen_hook_free(pfds);
  return count;
}

// Returns the matching flag bits rather than 0 or 1; mask 3 on a descriptor ready only for writing
// gives 2.
int gen_select_isset(int fd, const gen_select_set *set, int mask) {
  return static_cast<int>(gen_fd_hash_flags(set->ready, fd) & static_cast<uint32_t>(mask));
}

void gen_select_release(gen_select_set *set) {
  gen_free_and_null(&set->read);
  gen_free_and_null(&set->write);
  gen_free_and_null(&set->except);
  set->read_capacity = set->write_capacity = set->except_capacity = 0;
  if (set->ready != nullptr) {
    // Gathers the chained nodes on the free list, so that the single walk below frees all of them.
    gen_fd_hash_clear(set->ready);
    for (gen_fd_node *n = set->ready->free_list; n != nullptr;) {
      gen_fd_node *next = n->next;
      gen_hook_free(n);
      n = next;
    }
    gen_hook_free(set->ready->buckets);
    gen_free_and_null(&set->ready);
  }
  set->nfds = 0;
}

// ---------------------------------------------------------------------------
// Sorting

namespace {

constexpr int kStackDepth = 64;
constexpr size_t kSmall = 6;
constexpr size_t kNinther = 36;

// The sort core over element indices; Cmp(i, j) compares elements i and j,
// Swap(i, j) exchanges them.  Pivot(i, j) is the comparison used to pick the
// pivot.
template <typename Cmp, typename Pick, typename Swap>
void sort_core(size_t n, Cmp cmp, Pick pick, Swap swap) {
  struct Range {
    size_t lo, n;
  } stack[kStackDepth];
  int top = 0;
  size_t lo = 0;
  while (true) {
    // Short ranges use a plain exchange sort; sizes 0 and 1 fall through it untouched.
    if (n < kSmall) {
      for (size_t i = 0; i + 1 < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
          if (cmp(lo + i, lo + j) > 0) swap(lo + i, lo + j);
      if (top == 0) return;
      --top;
      lo = stack[top].lo;
      n = stack[top].n;
      continue;
    }
    // Returns the index of the median of three elements without moving any.
    auto med3 = [&](size_t x, size_t y, size_t z) {
      if (pick(x, y) <= 0) {
        if (pick(y, z) <= 0) return y;
        return pick(x, z) > 0 ? x : z;
      }
      if (pick(y, z) >= 0) return y;
      return pick(x, z) > 0 ? z : x;
    };
    size_t first = lo, last = lo + n - 1, mid = lo + (n + 1) / 2;
    size_t p;
    // Larger ranges take the median of three medians, for a better pivot. With n = 36 the step is
    // 4 and the samples sit at offsets 0, 4, 8, then 14, 18, 22, then 27, 31, 35.
    if (n >= kNinther) {
      size_t step = n / 8;
      size_t a = med3(first, first + step, first + 2 * step);
      size_t b = med3(mid - step, mid, mid + step);
      size_t c = med3(last - 2 * step, last - step, last);
      p = med3(a, b, c);
    } else {
      p = med3(first, mid, last);
    }
    // The pivot stays in the array, with i <= p <= j throughout. Elements before i are not greater
    // than it and those after j are not less.
    size_t i = first, j = last;
    while (i < j) {
      while (i < p && cmp(i, p) <= 0) ++i;
      while (j > p && cmp(p, j) <= 0) --j;
      if (i == j) break;
      swap(i, j);
      // The swap has just moved the pivot itself to the other end, so p must follow it, and only
      // the opposite index may advance.
      if (i == p) {
        p = j;
        ++i;
      } else if (j == p) {
        p = i;
        --j;
      } else {
        ++i;
        --j;
      }
    }
    size_t left = p - lo;
    size_t right = lo + n - p - 1;
    // The larger side is stacked and the smaller one handled next. Each stacked level therefore at
    // least halves the current range, which keeps the depth within 64 entries.
    if (left >= 2 && right > 0) {
      GEN_ASSERT(top < kStackDepth);
      if (right > left) {
        stack[top++] = {p + 1, right};
        n = left;
      } else {
        stack[top++] = {lo, left};
        lo = p + 1;
        n = right;
      }
    } else if (left >= 2) {
      n = left;
    } else if (right > 0) {
      lo = p + 1;
      n = right;
    } else {
      if (top == 0) return;
      --top;
      lo = stack[top].lo;
      n = stack[top].n;
    }
  }
}

}  // namespace

void gen_qsort(void *ctx, void *base, size_t count, size_t size, gen_cmp_fn cmp,
               gen_swap_fn swap) {
  if (count == 0 || base == nullptr || cmp == nullptr) return;
  if (swap == nullptr) swap = gen_swap_default;
  char *b = static_cast<char *>(base);
  auto c = [&](size_t i, size_t j) { return cmp(ctx, b + i * size, b + j * size); };
  sort_core(
      count, c, c, [&](size_t i, size_t j) { swap(b + i * size, b + j * size, size); });
}

// Sorts in place with the same core, but records each element's starting position and uses it to
// order elements that compare equal.
void gen_qsort_stable(void *ctx, void *base, size_t count, size_t size,
                      gen_cmp_fn cmp, gen_swap_fn swap) {
  if (count == 0 || base == nullptr || cmp == nullptr) return;
  if (swap == nullptr) swap = gen_swap_default;
  char *b = static_cast<char *>(base);
  uint32_t local[64];
  uint32_t *pos = count <= 64 ? local
                              : static_cast<uint32_t *>(must_calloc(count, sizeof(uint32_t)));
  for (size_t i = 0; i < count; ++i) pos[i] = static_cast<uint32_t>(i);
  auto plain = [&](size_t i, size_t j) { return cmp(ctx, b + i * size, b + j * size); };
  auto tie = [&](size_t i, size_t j) {
    int r = cmp(ctx, b + i * size, b + j * size);
    if (r != 0) return r;
    return pos[i] < pos[j] ? -1 : pos[i] > pos[j] ? 1 : 0;
  };
  // Pivot choice uses the plain comparison, as it affects only speed. The swap must move pos
  // together with the elements, or ties would be decided by the wrong positions.
  sort_core(count, tie, plain, [&](size_t i, size_t j) {
    swap(b + i * size, b + j * size, size);
    uint32_t t = pos[i];
    pos[i] = pos[j];
    pos[j] = t;
  });
  if (pos != local) gen_hook_free(pos);
}

// With duplicates, whichever match is probed first is returned, not necessarily the first in the
// array.
void *gen_bsearch(void *ctx, const void *key, const void *base, size_t count,
                  size_t size, gen_cmp_fn cmp) {
  const char *b = static_cast<const char *>(base);
  size_t c = count;
  while (c != 0) {
    size_t half = c / 2;
    const char *m = b + half * size;
    int r = cmp(ctx, key, m);
    if (r == 0) return const_cast<char *>(m);
    if (r > 0) {
      b = m + size;
      // Drops the middle element and everything before it: of 5 elements with half = 2, the last 2
      // remain.
      c = c - half - 1;
    } else {
      c = half;
    }
  }
  return nullptr;
}

// The array elements are themselves string pointers, so each argument is a pointer to one and is
// dereferenced once.
int gen_cmp_strptr(void *, const void *a, const void *b) {
  return gen_strcmp_null(*static_cast<const char *const *>(a),
                         *static_cast<const char *const *>(b));
}

void gen_swap_default(void *a, void *b, size_t size) {
  auto *pa = static_cast<unsigned char *>(a);
  auto *pb = static_cast<unsigned char *>(b);
  // ORing both addresses and the size tests all three for divisibility by 4 at once; one odd value
  // selects the byte loop.
  if ((reinterpret_cast<uintptr_t>(a) | reinterpret_cast<uintptr_t>(b) | size) % 4 == 0) {
    for (size_t i = 0; i < size; i += 4) {
      uint32_t x, y;
      memcpy(&x, pa + i, 4);
      memcpy(&y, pb + i, 4);
      memcpy(pa + i, &y, 4);
      memcpy(pb + i, &x, 4);
    }
    return;
  }
  for (size_t i = 0; i < size; ++i) {
    unsigned char t = pa[i];
    pa[i] = pb[i];
    pb[i] = t;
  }
}

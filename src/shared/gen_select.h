// A select-style wait over any number of descriptors, with constant-time
// ready tests afterwards; sorting with a caller context (unstable and
// stable) and bisection search.
//
// The wait is built on poll(), so descriptors of any value work (there is
// no fd_set and no FD_SETSIZE limit).  Calling order for one wait:
// gen_select_clear, gen_select_add for every descriptor, gen_select_wait,
// then gen_select_isset.  The wait leaves only ready descriptors in the
// sets, so every wait needs a fresh clear and add.
#pragma once

#include <sys/time.h>

#include <cstddef>
#include <cstdint>

enum { GEN_SELECT_READ = 1, GEN_SELECT_WRITE = 2, GEN_SELECT_EXCEPT = 4 };

// A descriptor list: a count followed by 64-bit slots (allocated for its
// capacity as capacity * 8 + 8 bytes).
struct gen_select_fds {
  uint32_t count;
  uint32_t pad;
  int64_t slots[1];
};

// Ready table node (16 bytes); nodes are recycled through the free list.
struct gen_fd_node {
  uint32_t fd;
  uint32_t flags;
  gen_fd_node *next;
};

struct gen_fd_hash {
  uint32_t nbuckets;  // a power of two; 0 before the first insertion
  uint32_t count;
  gen_fd_node **buckets;
  gen_fd_node *free_list;
};

struct gen_select_set {
  int32_t nfds;  // largest descriptor added plus 1
  uint32_t read_capacity;
  gen_select_fds *read;
  uint32_t write_capacity;
  gen_select_fds *write;
  uint32_t except_capacity;
  gen_select_fds *except;
  gen_fd_hash *ready;
};

void gen_select_clear(gen_select_set *set);
void gen_select_add(int fd, gen_select_set *set, int flags);
// The number of ready (descriptor, set) pairs, 0 on time-out, -1 with errno
// on failure.  With nothing added it sleeps for the time-out (forever for
// NULL) and answers 0.
int gen_select_wait(gen_select_set *set, const struct timeval *timeout);
int gen_select_isset(int fd, const gen_select_set *set, int mask);
// Releases the sets and the ready table (the record itself is the
// caller's).
void gen_select_release(gen_select_set *set);

// The ready table on its own.
uint64_t gen_fd_mix(int fd);
void gen_fd_hash_enter(gen_fd_hash *h, int fd, uint32_t flags);
uint32_t gen_fd_hash_flags(const gen_fd_hash *h, int fd);
void gen_fd_hash_clear(gen_fd_hash *h);

// Sorting and searching.
typedef int (*gen_cmp_fn)(void *ctx, const void *a, const void *b);
typedef void (*gen_swap_fn)(void *a, void *b, size_t size);

void gen_qsort(void *ctx, void *base, size_t count, size_t size, gen_cmp_fn cmp,
               gen_swap_fn swap);
void gen_qsort_stable(void *ctx, void *base, size_t count, size_t size,
                      gen_cmp_fn cmp, gen_swap_fn swap);
// cmp is called as (ctx, key, element).
void *gen_bsearch(void *ctx, const void *key, const void *base, size_t count,
                  size_t size, gen_cmp_fn cmp);
int gen_cmp_strptr(void *ctx, const void *a, const void *b);
void gen_swap_default(void *a, void *b, size_t size);

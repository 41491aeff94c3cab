/* A small body of ordinary C compiled for AArch64 so that the
 * disassembler's text can be compared with the tool chain's objdump on
 * real compiler output: prologues and epilogues, calls, jump tables,
 * floating point, atomics, vector loops, variadic calls and bit twiddling. */
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

/* Small routines that mostly stand alone, each exercising a different code shape: a dense switch,
   recursion, array loops, struct passing, atomics, heap records and bit arithmetic. A few belong
   together: records from make_rec are released through drop_rec, and search relies on the
   ascending order that sort_ints produces. The only state kept between calls is the atomic counter
   behind bump. */
struct point { double x, y; };
struct rec { int id; char name[24]; struct point p; float w[4]; };

extern int printf(const char *, ...);
extern void *malloc(size_t);
extern void free(void *);

int dispatch(int op, int a, int b) {
  switch (op) {
    case 0: return a + b;
    case 1: return a - b;
    case 2: return a * b;
    case 3: return b ? a / b : 0;
    case 4: return a & b;
    case 5: return a | b;
    case 6: return a ^ b;
    case 7: return a << (b & 31);
    case 8: return a >> (b & 31);
    /* The cast makes the shift fill with zeros instead of the sign: a = -8, b = 1 gives 2147483644
       here, but -4 in case 8. */
    case 9: return (unsigned)a >> (b & 31);
    default: return -1;
  }
}

static long fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
long fib_entry(int n) { return fib(n); }

double dot(const double *a, const double *b, int n) {
  double s = 0;
  for (int i = 0; i < n; ++i) s += a[i] * b[i];
  return s;
}

void saxpy(float *y, const float *x, float a, int n) {
  for (int i = 0; i < n; ++i) y[i] = a * x[i] + y[i];
}

int sum_bytes(const uint8_t *p, size_t n) {
  int s = 0;
  for (size_t i = 0; i < n; ++i) s += p[i];
  return s;
}

struct point midpoint(struct point a, struct point b) {
  struct point m = {(a.x + b.x) / 2, (a.y + b.y) / 2};
  return m;
}

int log_all(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int total = 0;
  /* Every 'd' or 'f' consumes an argument, with or without a '%', so "df" with 3 and 2.9 totals 3
     + 2 = 5. */
  for (const char *p = fmt; *p; ++p)
    if (*p == 'd') total += va_arg(ap, int);
    else if (*p == 'f') total += (int)va_arg(ap, double);
  va_end(ap);
  printf("%d\n", total);
  return total;
}

static _Atomic long counter;
long bump(long by) { return __atomic_fetch_add(&counter, by, __ATOMIC_SEQ_CST); }
/* Returns 1 if the swap happened. On failure the value found goes into the local copy of expect,
   so the caller never sees it. */
int cas(int *p, int expect, int want) {
  return __atomic_compare_exchange_n(p, &expect, want, 0, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

unsigned popcount_loop(uint64_t v) { return (unsigned)__builtin_popcountll(v); }
unsigned clz_mix(uint32_t a, uint64_t b) {
  /* Both builtins are undefined for zero; the OR keeps a bit set, so b = 0 counts 1 trailing zero. */
  return (unsigned)__builtin_clz(a | 1) + (unsigned)__builtin_ctzll(b | 2) +
         (unsigned)__builtin_bswap32(a) + (unsigned)(__builtin_bswap64(b) >> 40);
}

struct rec *make_rec(int id, const char *name, double x, double y) {
  struct rec *r = malloc(sizeof *r);
  if (!r) return NULL;
  r->id = id;
  strncpy(r->name, name, sizeof r->name - 1);
  /* strncpy adds no terminator when name has 23 or more characters. */
  r->name[sizeof r->name - 1] = 0;
  r->p.x = x;
  r->p.y = y;
  for (int i = 0; i < 4; ++i) r->w[i] = (float)(i * x);
  return r;
}

void drop_rec(struct rec *r) { free(r); }

int64_t big_constants(int64_t v) {
  return (v ^ 0x123456789abcdef0LL) + 0x7fff0000ffff0000LL - (v * 1000003);
}

double fp_mix(double a, float b, int c) {
  double r = a * b + c;
  if (r > 1e10) r = __builtin_sqrt(r);
  return r < 0 ? -r : r + (double)(long)a;
}

int search(const int *v, int n, int key) {
  int lo = 0, hi = n - 1;
  while (lo <= hi) {
    int mid = lo + (hi - lo) / 2;
    if (v[mid] == key) return mid;
    if (v[mid] < key) lo = mid + 1; else hi = mid - 1;
  }
  return -1;
}

void sort_ints(int *v, int n) {
  for (int i = 1; i < n; ++i) {
    int x = v[i], j = i - 1;
    while (j >= 0 && v[j] > x) { v[j + 1] = v[j]; --j; }
    v[j + 1] = x;
  }
}

int big_frame(int k) {
  volatile char buf[8192];
  for (int i = 0; i < (int)sizeof buf; i += 64) buf[i] = (char)(i + k);
  return buf[k & 8191];
}

unsigned crc_step(unsigned crc, const uint8_t *p, int n) {
  while (n--) {
    crc ^= *p++;
    /* The negated low bit is a mask of all ones or zero, applying the polynomial without a branch:
       crc = 1 becomes 0xEDB88320. */
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & -(crc & 1));
  }
  return crc;
}

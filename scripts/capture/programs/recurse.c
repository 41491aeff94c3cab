/* Deep recursion, and frames whose size is only known at run time
   (variable-length array, alloca): their epilogues restore sp from x29. */
#include <alloca.h>
#include <stdio.h>

/* noipa keeps gcc from fitting callers to what it sees of the callee
   (register use, constant arguments), as for a call it cannot see. */
#ifdef __clang__
#define NOINLINE __attribute__((noinline))
#else
#define NOINLINE __attribute__((noipa))
#endif

volatile long sink;

NOINLINE long bottom(long acc) { return acc ^ sink; }

NOINLINE long depth(long n, long acc) {
  if (n == 0) return bottom(acc);
  long r = depth(n - 1, acc + n);
  sink = r;
  return r ^ n;
}

NOINLINE long vla_sum(int n) {
  long a[n];
  for (int i = 0; i < n; i++) a[i] = i + sink;
  long r = depth(6, a[n - 1]);
  return r + a[0];
}

NOINLINE long alloca_sum(int n) {
  long *a = alloca(sizeof(long) * (unsigned)n);
  for (int i = 0; i < n; i++) a[i] = i * 2 + sink;
  return vla_sum(n) + a[n - 1];
}

int main(void) {
  printf("%ld\n", alloca_sum(9));
  return 0;
}

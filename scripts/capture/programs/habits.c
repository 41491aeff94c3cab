/* Compilers' habits around calls: 32-bit arguments spilled to the stack in
   the prologue because their addresses escape, many values kept in the
   callee-saved x19-x28 and d8-d15 across calls, and a function whose frame
   is set up only on the path that calls (shrink-wrapping). */
#include <stdio.h>

/* noipa keeps gcc from fitting callers to what it sees of the callee
   (register use, constant arguments), as for a call it cannot see. */
#ifdef __clang__
#define NOINLINE __attribute__((noinline))
#else
#define NOINLINE __attribute__((noipa))
#endif

volatile long sink_l;
volatile int sink_i;
volatile double sink_d;

NOINLINE void take3(int *a, int *b, int *c) { *a += *b + *c + sink_i; }

NOINLINE int spill32(int a, int b, int c, int d) {
  take3(&a, &b, &c);
  return a + b + c + d;
}

NOINLINE long bump(long x) { return x + sink_l; }

/* More values live across the calls than argument registers free up. */
NOINLINE long spill_many(int a, int b, int c, long d, long e, long f) {
  long p = bump(d);
  take3(&a, &b, &c);
  long q = bump(e);
  return a + b + c + p * q + d * e * f;
}

NOINLINE long keep_regs(long a, long b, long c, long d, long e, long f) {
  long p = bump(a);
  long q = bump(b);
  long r = bump(c);
  long s = bump(d);
  long t = bump(e);
  long u = bump(f);
  return p * a + q * b + r * c + s * d + t * e + u * f + a * b * c * d * e * f + p * q * r * s * t * u;
}

NOINLINE double fbump(double x) { return x * 0.5 + sink_d; }

NOINLINE double keep_fp(double a, double b, double c, double d, double e) {
  double p = fbump(a);
  double q = fbump(b);
  double r = fbump(c);
  double s = fbump(d);
  double t = fbump(e);
  return p * a + q * b + r * c + s * d + t * e + a * b * c * d * e + p * q * r * s * t;
}

NOINLINE long wrapped(long n) {
  if (n < 3) return n * 5;
  return keep_regs(n, n + 1, n + 2, n + 3, n + 4, n + 5) + (long)keep_fp(1.0, 2.0, 3.0, 4.0, (double)n);
}

int main(void) {
  long a = spill32(1, 2, 3, 4) + spill_many(1, 2, 3, 4, 5, 6);
  long b = wrapped(1) + wrapped(7);
  printf("%ld %ld\n", a, b);
  return 0;
}

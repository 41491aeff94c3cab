/* Floating-point values live across calls, so the callee-saved d8-d15 are
   saved and restored around the calls. */
#include <stdio.h>

/* noipa keeps gcc from fitting callers to what it sees of the callee
   (register use, constant arguments), as for a call it cannot see. */
#ifdef __clang__
#define NOINLINE __attribute__((noinline))
#else
#define NOINLINE __attribute__((noipa))
#endif

volatile double sink_d;

NOINLINE double scale(double x) { return x * 1.5 + sink_d; }

NOINLINE double poly(double a, double b, double c, double d) {
  double p = scale(a);
  double q = scale(b);
  double r = scale(c);
  double s = scale(d);
  return p * a + q * b + r * c + s * d + a * b * c * d + p * q * r * s;
}

NOINLINE double outer(double x) {
  double y = poly(x, x + 1, x + 2, x + 3);
  return y * x + scale(y);
}

int main(void) {
  printf("%g\n", outer(0.25));
  return 0;
}

/* Variadic functions: the register save area of va_start (x0-x7 and q0-q7
   stored in the prologue) and a va_list passed on to another function. */
#include <stdarg.h>
#include <stdio.h>

/* noipa keeps gcc from fitting callers to what it sees of the callee
   (register use, constant arguments), as for a call it cannot see. */
#ifdef __clang__
#define NOINLINE __attribute__((noinline))
#else
#define NOINLINE __attribute__((noipa))
#endif

volatile long sink;

NOINLINE long vsum(int count, va_list ap) {
  long total = 0;
  for (int i = 0; i < count; i++) total += va_arg(ap, long);
  sink = total;
  return total;
}

NOINLINE long sum_va(int count, ...) {
  va_list ap;
  va_start(ap, count);
  long r = vsum(count, ap);
  va_end(ap);
  return r + 1;
}

NOINLINE double mix_va(const char *kinds, ...) {
  va_list ap;
  va_start(ap, kinds);
  double total = 0;
  for (const char *k = kinds; *k; k++) {
    if (*k == 'd')
      total += va_arg(ap, double);
    else
      total += (double)va_arg(ap, long);
  }
  va_end(ap);
  sink = (long)total;
  return total + (double)sum_va(2, (long)total, 4L);
}

int main(void) {
  long s = sum_va(5, 1L, 2L, 3L, 4L, 5L);
  double m = mix_va("dldl", 1.5, 2L, 2.5, 3L);
  /* More than 8 integer and more than 8 floating arguments: the rest are
     taken from the stack. */
  long t = sum_va(11, 1L, 2L, 3L, 4L, 5L, 6L, 7L, 8L, 9L, 10L, 11L);
  double n = mix_va("ddddddddddllllllllll", 1.0, 2.0, 3.0, 4.0, 5.0, 6.0,
                    7.0, 8.0, 9.0, 10.0, 1L, 2L, 3L, 4L, 5L, 6L, 7L, 8L, 9L,
                    10L);
  printf("%ld %g %ld %g\n", s, m, t, n);
  return 0;
}

/* Tail calls (a branch to another function) and a call to a noreturn
   function as the last instruction of its caller, so the return address is
   the first address of the next function. */
#include <stdio.h>
#include <stdlib.h>

/* noipa keeps gcc from fitting callers to what it sees of the callee
   (register use, constant arguments), as for a call it cannot see. */
#ifdef __clang__
#define NOINLINE __attribute__((noinline))
#else
#define NOINLINE __attribute__((noipa))
#endif

volatile long sink;

NOINLINE long tc_target(long x) { return x * 7 + sink; }

NOINLINE long tc_middle(long x) {
  sink = x;
  return tc_target(x + 1);
}

NOINLINE long tc_top(long x) {
  long y = tc_middle(x);
  sink = y;
  return y + 1;
}

NOINLINE __attribute__((noreturn)) void die(long code) {
  printf("die %ld\n", code);
  fflush(stdout);
  exit(0);
}

NOINLINE long checked(long x) {
  if (x > 1000) die(x);
  return x + 2;
}

NOINLINE long after_checked(long x) { return x - 1; }

int main(void) {
  long a = tc_top(3);
  long b = checked(a);
  printf("%ld %ld\n", a, after_checked(b));
  checked(5000);
}

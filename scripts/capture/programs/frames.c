/* Frame shapes: a leaf without a frame, ordinary frames with callee-saved
   registers, a frame of a few KiB (sub sp, sp, #k, lsl #12) and one above
   16 MiB (the size goes through a scratch register). */
#include <stdio.h>

/* noipa keeps gcc from fitting callers to what it sees of the callee
   (register use, constant arguments), as for a call it cannot see. */
#ifdef __clang__
#define NOINLINE __attribute__((noinline))
#else
#define NOINLINE __attribute__((noipa))
#endif

volatile long sink;

NOINLINE long leaf_add(long a, long b) { return a * 3 + b; }

NOINLINE long small_frame(long n) {
  long r = leaf_add(n, 1);
  sink = r;
  return r + leaf_add(r, n);
}

NOINLINE long medium_frame(long n) {
  volatile char buf[256];
  for (int i = 0; i < 256; i++) buf[i] = (char)(i + n);
  long r = small_frame(n + buf[n & 255]);
  return r + buf[3];
}

NOINLINE long large_frame(long n) {
  volatile char buf[5000];
  buf[n % 5000] = (char)n;
  buf[4999] = 7;
  long r = medium_frame(buf[n % 5000] + buf[4999]);
  return r + buf[4999];
}

NOINLINE long huge_frame(long n) {
  volatile char buf[17 * 1024 * 1024];
  buf[0] = (char)n;
  buf[sizeof buf - 1] = 3;
  long r = small_frame(buf[0] + buf[sizeof buf - 1]);
  return r + buf[0];
}

int main(void) {
  long a = large_frame(11);
  long b = huge_frame(5);
  printf("%ld %ld\n", a, b);
  return 0;
}

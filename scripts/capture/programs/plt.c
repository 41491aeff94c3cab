/* Calls into the C library through the PLT of a dynamically linked program
   (lazily bound: the first call of each goes through the resolver). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* noipa keeps gcc from fitting callers to what it sees of the callee
   (register use, constant arguments), as for a call it cannot see. */
#ifdef __clang__
#define NOINLINE __attribute__((noinline))
#else
#define NOINLINE __attribute__((noipa))
#endif

volatile long sink;

NOINLINE long use_libc(const char *s) {
  char buf[64];
  size_t n = strlen(s);
  memcpy(buf, s, n + 1);
  sink = (long)n;
  puts(buf);
  return (long)strlen(buf) + atoi("12");
}

int main(void) {
  long a = use_libc("first");
  long b = use_libc("second call");
  printf("%ld %ld\n", a, b);
  return 0;
}

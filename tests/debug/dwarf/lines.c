/* Line tables of ordinary C code: loops, branches, nested blocks. */

static int square(int x) { return x * x; }

int sum_to(int n)
{
  int total = 0;
  for (int i = 0; i < n; i++) {
    total += square(i);
  }
  return total;
}

int classify(int v)
{
  /* Values 0, 1 and 2 return from inside the switch; others leave it and are recomputed below, so
     -3 gives 6 and 5 also gives 6. */
  switch (v) {
    case 0:
      return 10;
    case 1:
    case 2:
      return 20;
    default:
      break;
  }
  if (v < 0) {
    int neg = -v;
    {
      int twice = neg * 2;
      v = twice;
    }
  } else
    v = v + 1;

  return v;
}

int fact(int n) { return n <= 1 ? 1 : n * fact(n - 1); }

int loops(int n)
{
  /* With n = 1, k rises to 3, falls back to 1, then doubles to 128. */
  int k = 0;
  while (k < n)
    k += 3;
  do {
    k--;
  } while (k > n);
  for (;;) {
    if (k > 100) break;
    k *= 2;
  }
  return k;
}

int main(int argc, char **argv)
{
  (void)argv;
  int r = sum_to(argc) + classify(argc - 2);
  r += fact(5);
  r += loops(argc);
  return r & 1;
}

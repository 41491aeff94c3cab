// Fuzz target: every magic-string function on arbitrary NUL-terminated text.
//
// The input is split at its first 0 byte into two texts, each copied to a
// block of exactly its size so that any read past a terminator is caught.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "gen_mem.h"
#include "container/st_magic.h"

namespace {

void check(bool cond) {
  if (!cond) abort();
}

std::unique_ptr<char[]> text(const uint8_t* p, size_t n) {
  std::unique_ptr<char[]> t(new char[n + 1]);
  if (n > 0) memcpy(t.get(), p, n);
  t[n] = '\0';
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* zero = size ? static_cast<const uint8_t*>(memchr(data, 0, size)) : nullptr;
  size_t n1 = zero ? size_t(zero - data) : size;
  auto a = text(data, n1);
  auto b = zero ? text(zero + 1, size - n1 - 1) : text(data, 0);
  const char* x = a.get();
  const char* y = b.get();

  char *p = nullptr, *q = nullptr;
  STTime s1 = 0, s2 = 0;
  if (ST_DecodeXof(x, &p, &q, &s1, &s2) == 0) {
    // The decoded parts build a magic string that decodes to the same parts.
    char* again = ST_EncodeXof(1, p, q, s1, s2, '.');
    char *p2 = nullptr, *q2 = nullptr;
    STTime t1 = 0, t2 = 0;
    check(ST_DecodeXof(again, &p2, &q2, &t1, &t2) == 0);
    check(strcmp(p, p2) == 0 && strcmp(q, q2) == 0 && t1 == s1 && t2 == s2);
    gen_hook_free(again);
    gen_hook_free(p2);
    gen_hook_free(q2);
  }
  gen_hook_free(p);
  gen_hook_free(q);

  if (ST_DecodeXofNames(x, &p, &q) == 0) {
    gen_hook_free(p);
    gen_hook_free(q);
  }
  if (ST_DecodeXofFirstNameAndSecondStamp(x, &p, &s2) == 0) gen_hook_free(p);
  if (ST_DecodeNameStamp(x, &p, &s1) == 0) gen_hook_free(p);
  gen_hook_free(ST_UnescapeXofName(x, nullptr, y[0]));
  gen_hook_free(ST_EscapeXofName(x, '.'));
  (void)ST_IsXof(x);
  (void)ST_IsXofWithPrefix(x, y);
  int m = ST_XofMatchesIgnoringFirstStamp(x, y);
  check(m == 0 || m == int(n1));
  for (int flags = 0; flags < 4; ++flags)
    for (int quiet = 0; quiet < 2; ++quiet)
      (void)ST_CompareXof(x, y, nullptr, flags & 1, flags >> 1, quiet);
  (void)ST_CompareXofName(x, y);
  size_t before = strlen(a.get());
  ST_ClearXofStamps(a.get(), 1, 1);
  check(strlen(a.get()) == before);
  return 0;
}

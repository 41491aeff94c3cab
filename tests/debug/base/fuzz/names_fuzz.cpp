// Fuzz target: the name matchers, the normaliser, the C++ name analysis
// and the lambda class name shape on arbitrary text, as names read from
// damaged files and patterns typed by people arrive.
//
// Byte 0 picks the mangling style; the rest, up to a first newline, is the
// pattern and after it the text (both copied to blocks of exactly their
// size, NUL included, so that any read past them is caught).  The
// normaliser writes into a block of exactly its stated bound.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gen_mem.h"
#include "base/st_cppname.h"
#include "lookup/st_recname.h"
#include "base/st_strwildlib.h"

namespace {

char* exact_copy(const uint8_t* data, size_t size) {
  char* s = static_cast<char*>(std::malloc(size + 1));
  std::memcpy(s, data, size);
  s[size] = 0;
  return s;
}

void analyse(int style, const char* s) {
  gen_free(ST_ScopeNameFromQualifiedName(style, s, 0));
  gen_free(ST_ScopeNameFromQualifiedName(style, s, 1));
  (void)ST_AfterQualifiers(style, s, 1);
  (void)ST_AfterQualifiers(style, s, 3);
  (void)ST_NumQualifiedNameParts(style, s, 1);
  (void)ST_LastNamePart(s);
  long number;
  gen_free(ST_StripInstanceSuffix(s, &number));
  (void)ST_NamesMatch(s, s, s + std::strlen(s) / 2, 3, 1);
  (void)ST_HasDoubleUnderscoreNComponent(s);
  (void)ST_IsUnnamedCName(s);
  (void)ST_IsUnnamedCppTypeName(s);
  (void)ST_IsGeneratedTName(s);
  (void)ST_StripStaticPrefix(s);
  (void)ST_IsClassMemberMangledName(style, s);
  (void)ST_IsConstructorOrDestructorName(style, s, 1, 1);
  (void)ST_IsVirtualTableName(style, s);
  gen_free(ST_VirtualTableClassNameFromName(style, s));
  (void)ST_IsVirtualTablePointerName(style, s);
  const char *b, *e;
  if (ST_MangledClassRange(style, s, &b, &e) == 0 && (b > e || e > s + std::strlen(s))) std::abort();
  if (ST_SkipMangledTemplate(style, s, &e) && e > s + std::strlen(s)) std::abort();
  const char* p = s;
  (void)ST_ParseDecimal(&p);
  p = s;
  if (ST_SkipLengthPrefixedNames(&p, 3) && p > s + std::strlen(s)) std::abort();
  (void)ST_BracketGroupLength(s, '<', '>', 0);
  (void)ST_SkipInstanceSuffix(s, int(std::strlen(s)));
  (void)ST_IsLambdaClassName(s);

  size_t bound = ST_NormalizedCppNameSize(s);
  char* out = static_cast<char*>(std::malloc(bound));
  char* end = ST_NormalizeCppName(out, s, style & 1);
  if (!end || size_t(end - out) >= bound) std::abort();
  std::free(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  int style = data[0] % 8;
  const uint8_t* rest = data + 1;
  size_t n = size - 1;
  const uint8_t* nl = static_cast<const uint8_t*>(std::memchr(rest, '\n', n));
  size_t plen = nl ? size_t(nl - rest) : n;
  char* pattern = exact_copy(rest, plen);
  char* text = nl ? exact_copy(nl + 1, n - plen - 1) : exact_copy(rest, n);
  (void)ST_WildMatch(pattern, text);
  (void)ST_WildMatchPathIgnoreCase(pattern, text);
  (void)ST_WildMatchCppName(pattern, text);
  (void)ST_WildMatchCppNameN(pattern, text, int(std::strlen(text) / 2), 32);
  (void)ST_NameNesting(pattern, text);
  analyse(style, text);
  analyse(style, pattern);
  std::free(pattern);
  std::free(text);
  return 0;
}

extern "C" void vek_fuzz_seeds(void (*add)(const uint8_t*, size_t)) {
  static const char* const seeds[] = {
      "\x05*a*b?c\nxaxxbyc",
      "\x00__vtbl__Q2_3Foo3Bar__3Baz\n__vtbl__3Foo__3Bar",
      "\x06__vt__Q2t1T_3Vec3Foo\n__vt__t3Vec1i_3Vec",
      "\x02_vt.3Foo\n_vt$Q2_1a1b",
      "\x03S::f\x02\nS (instance 3)::f<int>(int) const",
      "\x01\x01g\na::b<c::d>::operator<<(x::y)::g",
      "\x04__STV__12__vtbl__3Foo___x\nns::[lambda (int) (instance 1)]::operator ()",
      "\x00operator  *\nstd::map<int,long>& f(int)const",
  };
  for (const char* s : seeds) add(reinterpret_cast<const uint8_t*>(s), 1 + std::strlen(s + 1));
}

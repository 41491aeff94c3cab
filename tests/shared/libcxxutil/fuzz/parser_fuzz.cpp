// Fuzz target: any bytes read by the file parser with its preprocessor, in
// word mode or not, with raw mode switched on and off along the way; it
// never crashes, hangs, reads out of bounds or leaks.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_input.h"
#include "ut_file_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzzinput::Run run(data, size);
  const uint8_t mode = run.mode;
  {
    ut_macro_table macros;
    fuzzinput::defineMacros(macros);
    ut_file_parser p(false, mode & 1, &macros, &run.client);
    if (p.open("input")) {
      int n = 0;
      while (const char* t = p.nextToken()) {
        if (*t == '"') p.unquoteToken(t);
        if ((mode & 2) && p.atEndOfLine() && ++n % 7 == 0) {
          p.enterRawMode();
          p.takeRestOfText();
          p.leaveRawMode();
        }
        if ((mode & 4) && t[0] == ';') p.skipRestOfLine();
        p.location();
      }
    }
  }
  return 0;
}

extern "C" void vek_fuzz_seeds(void (*add)(const uint8_t*, size_t)) {
  static const char* const kSeeds[] = {
      "\x01x = 1 # c\n%if defined(A) && (1 << 3) > A\n\"${Q}$A\" ${D}\n%elif 0\n%else\nz\n%endif\n",
      "\x02%define X 1\n%eval Y X*3\n%ifdef X\n a.b += -7 \\\n ${R} ${Y}\n%endif\n%include \"self\"\n",
      "\x05%include_many \"*.none\"\n%info hi\n%undef X junk\n; rest\nstreq(A,B) %if env(V)\n",
      "\x03\"unterminated \\\r\n%if (((1\n%else\n%else\n%endif\n%endif\n${\n$",
  };
  for (const char* s : kSeeds) add(reinterpret_cast<const uint8_t*>(s), strlen(s));
}

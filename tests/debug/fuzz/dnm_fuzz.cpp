// Fuzz target: name maps from hostile bytes.
//
// The first input byte chooses the load configuration and whether the
// checks are switched off; the rest is the file.  A map that reads is
// walked: every table's count against its directory, every byte of the
// Strings table.  Nothing may read out of bounds, allocate more than the
// file can hold, leak or hang.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "gen_out.h"
#include "st_dnm.h"
#include "st_message.h"

namespace {

void quiet(gen_msg_level, const char*, va_list) {}
const bool g_quiet = (gen_message_hook = quiet, true);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  ST_SetDebugFlagFNumber(STFLAG_NoSanityCheck, data[0] & 0x80 ? 1 : 0);
  int configuration = data[0] % 8;
  FILE* f = std::tmpfile();
  if (f == nullptr) return 0;
  std::fwrite(data + 1, 1, size - 1, f);
  std::rewind(f);
  STDnm* d = STDnm_Read(nullptr, f, "fuzz.dnm", configuration);
  if (d != nullptr) {
    unsigned sum = 0;
    for (int t = 0; t < ST_DNM_NUM_TABLES; ++t) {
      int32_t count = *STDnm_TableCountField(d, t);
      if (count > 0 && d->head[t].max < count) __builtin_trap();
    }
    const auto* s = static_cast<const unsigned char*>(*STDnm_TableArrayField(d, STDNM_Strings));
    int32_t n = *STDnm_TableCountField(d, STDNM_Strings);
    // The array holds one spare zeroed element past its count.
    for (int32_t i = 0; s != nullptr && i <= n; ++i) sum += s[i];
    if (s != nullptr && s[n] != 0) __builtin_trap();
    (void)sum;
    STDnm_Free(d);
  }
  std::fclose(f);
  ST_SetDebugFlagFNumber(STFLAG_NoSanityCheck, 0);
  STDbg_ResetFileErrorsForTesting();
  return 0;
}

// Seeds: small sound maps written by the library at versions around the
// layout changes, with and without the "PACK"ed Strings table.
extern "C" void vek_fuzz_seeds(void (*add)(const uint8_t*, size_t)) {
  char dir[] = "/tmp/st_dnm_fuzz.XXXXXX";
  if (mkdtemp(dir) == nullptr) return;
  std::string path = std::string(dir) + "/seed.dnm";
  for (int32_t version : {10, 20, 25, 31, 36, 37, 40, 43}) {
    STDnm* d = STDnm_Create(version, path.c_str());
    static const char strings[] = "\0\0main\0util.c\0main\0";
    STDnm_TableResize(d, STDNM_Strings, int32_t(sizeof strings));
    std::memcpy(*STDnm_TableArrayField(d, STDNM_Strings), strings, sizeof strings);
    d->magic = nullptr;
    if (STDnm_Write(d) == 0) {
      FILE* f = std::fopen(path.c_str(), "rb");
      std::vector<uint8_t> bytes(1, uint8_t(version & 7));
      int c;
      while (f != nullptr && (c = std::fgetc(f)) != EOF) bytes.push_back(uint8_t(c));
      if (f != nullptr) std::fclose(f);
      add(bytes.data(), bytes.size());
    }
    STDnm_Free(d);
  }
  std::remove(path.c_str());
  rmdir(dir);
}

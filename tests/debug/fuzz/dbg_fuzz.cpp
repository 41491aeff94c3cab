// Fuzz target: a debug-object header and directory read from arbitrary
// bytes after a sound container header, then checked and written back.
//
// Byte 0 chooses the container's compression (bit 0) and whether the
// record checks are off (bit 1); the rest is the debug object's data.  The
// tables this module reads are then read from wherever the directory says.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "gen_mem.h"
#include "gen_out.h"
#include "gen_str.h"
#include "st_dbg.h"
#include "st_dbgtab.h"
#include "st_message.h"
#include "st_gfile.h"

namespace {

void quiet(gen_msg_level, const char*, va_list) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  gen_message_hook = &quiet;
  const uint8_t container[20] = {0x7F, 'V', 'E', 'K', 0, 0, 0, 1, 0, 0, 0, 1,
                                 0,    0,   0,   uint8_t(data[0] & 1), 4, 0, 2, 0};
  FILE* f = tmpfile();
  if (f == nullptr) return 0;
  fwrite(container, 1, sizeof container, f);
  fwrite(data + 1, 1, size - 1, f);
  rewind(f);
  GFile g{};
  if (gf_open(&g, f, "fuzz.dbg") == &g) {
    STDbg d{};
    d.fileName = gen_strdup("fuzz.dbg");
    ST_SetDebugFlagFNumber(STFLAG_NoSanityCheck, (data[0] >> 1) & 1);
    if (STDbg_ReadVersionAndMagic(&g, &d) == 0 && STDbg_ReadHead(&g, &d) == 0) {
      STDbg_ApplyLoadConfiguration(&d);
      using TableIO = int (*)(GFile*, STDbg*, int);
      for (TableIO io : {STDbg_StringTableIO, STDbg_FrameTableIO, STDbg_TypedefTableIO,
                         STDbg_HashDefineHashTableIO, STDbg_HashDefineTableIO,
                         STDbg_StaticCallTableIO, STDbg_CrossReferenceTableIO,
                         STDbg_IncludeReferenceTableIO, STDbg_CodeTreeTableIO,
                         STDbg_AttributeTableIO, STDbg_ActualCallTableIO, STDbg_StackFrameTableIO})
        if (io(&g, &d, 0) != 0) break;
      // A header that reads and passes its check writes back.
      FILE* o = tmpfile();
      GFile w{};
      if (o != nullptr && d.addressMode <= 3 &&
          gf_create(&w, o, "out.dbg", GF_KIND_DEBUG_OBJECT, 1, GAdrMode(d.addressMode), 0, 1) == &w) {
        int64_t position = 0;
        if (STDbg_WriteHead(&w, &d, &position) == 0) STDbg_FixTableOffsets(&w, &d, position);
        gf_close(&w);
      }
      if (o != nullptr) fclose(o);
    }
    gf_close(&g);
    STDbg_Free(&d);
  }
  fclose(f);
  return 0;
}

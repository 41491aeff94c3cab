// Fuzz target: the container reader and the table readers from hostile
// bytes.
//
// The input is a whole file: a container header, a directory of four
// tables (byte, word, packed byte, and one more read past) and items read
// after it in every encoding.  Nothing may read out of bounds, allocate
// more than the file can hold, leak or hang.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "gen_mem.h"
#include "gen_out.h"
#include "container/st_gfile.h"
#include "container/st_table.h"

namespace {

void quiet(gen_msg_level, const char*, va_list) {}
const bool g_quiet = (gen_message_hook = quiet, true);

FILE* stream_of(const uint8_t* data, size_t size) {
  FILE* f = std::tmpfile();
  if (f == nullptr) return nullptr;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::rewind(f);
  return f;
}

void read_items(GFile* g) {
  for (int i = 0; i < 64 && !std::feof(g->stream); ++i) {
    switch (gf_read_u8(g) % 12) {
      case 0: gf_read_cu32(g); break;
      case 1: gf_read_cu64(g); break;
      case 2: gf_read_ci32(g); break;
      case 3: gf_read_ci64(g); break;
      case 4: {
        int32_t a, b, c;
        gf_read_cidx_triple(g, &a, &b, &c);
        gf_read_cidx_pair(g, &a, &b);
        break;
      }
      case 5: gen_hook_free(gf_read_string(g)); break;
      case 6: {
        GAdr a{}, b{};
        gf_read_gadr(g, &a);
        gf_read_gadr_range(g, &a, &b);
        break;
      }
      case 7: gf_read_padding(g, 4); break;
      case 8: {
        uint32_t words[8];
        gf_read_u32_array(g, words, 1 + gf_read_u8(g) % 8);
        break;
      }
      case 9: gf_skip_u32_array(g, gf_read_u8(g)); break;
      case 10: gf_read_u64(g); break;
      default: gf_read_u16(g); break;
    }
  }
}

void read_tables(GFile* g) {
  STTable dir[4]{};
  STTable_ReadDirectory(g, dir, 3, 4, gf_read_u8(g) & 1);
  const int32_t sizes[3] = {1, 4, 1};
  for (int t = 0; t < 3; ++t) {
    // What a reader does before trusting a directory entry.
    if (!STTable_MaxFitsFile(g, &dir[t], sizes[t] == 4 ? 4 : 1)) continue;
    void* array = nullptr;
    int32_t count = 0;
    if (STTable_Alloc(&dir[t], &count, &array, sizes[t]) != 0) continue;
    if (t == 0) STTable_ByteArrayIO(g, &dir[t], count, &array, 1, 0);
    if (t == 1) STTable_WordArrayIO(g, &dir[t], count, &array, 1, 0);
    if (t == 2) STTable_PackedByteArrayIO(g, &dir[t], count, &array, 1, 0);
    STTable_Free(&dir[t], &count, &array);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = stream_of(data, size);
  if (f == nullptr) return 0;
  GFile g;
  if (gf_open(&g, f, "fuzz.dbg") != nullptr) {
    int64_t start = 0;
    gf_tell64(&g, &start);
    read_tables(&g);
    gf_seek64(&g, start);
    read_items(&g);
    gf_close(&g);
  }
  std::fclose(f);
  return 0;
}

extern "C" void vek_fuzz_seeds(void (*add)(const uint8_t*, size_t)) {
  for (int compressed : {0, 1}) {
    FILE* f = std::tmpfile();
    GFile g;
    gf_create(&g, f, "seed", GF_KIND_DEBUG_OBJECT, compressed, GADR_MODE_64BIT, 0, compressed);
    gf_write_u8(&g, 1);
    STTable dir[4]{};
    uint8_t bytes[40];
    for (int i = 0; i < 40; ++i) bytes[i] = uint8_t("abcab"[i % 5]);
    uint32_t words[3] = {1, 2, 0xFFFFFFFF};
    dir[0].max = 40;
    dir[1].max = 3;
    dir[2].max = 40;
    int64_t at = 0;
    STTable_WriteDirectory(&g, dir, 4, &at, 1);
    void* p = bytes;
    STTable_ByteArrayIO(&g, &dir[0], 40, &p, 1, 1);
    p = words;
    STTable_WordArrayIO(&g, &dir[1], 3, &p, 1, 1);
    p = bytes;
    STTable_PackedByteArrayIO(&g, &dir[2], 40, &p, 1, 1);
    STTable_RewriteDirectoryOffsets(&g, dir, 4, at, 1);
    for (uint8_t k = 0; k < 12; ++k) {
      gf_write_u8(&g, k);
      gf_write_cu64(&g, 0x123456789ULL * k);
    }
    gf_write_u8(&g, 5);
    gf_write_string(&g, "a name");
    std::fflush(f);
    std::vector<uint8_t> all;
    std::rewind(f);
    int c;
    while ((c = std::fgetc(f)) != EOF) all.push_back(uint8_t(c));
    gf_close(&g);
    std::fclose(f);
    add(all.data(), all.size());
  }
}

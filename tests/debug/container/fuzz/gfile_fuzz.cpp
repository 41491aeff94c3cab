// Fuzz target: the container reader and the table readers from hostile
// bytes, whole and cut short.
//
// Bytes 0 and 1 choose a length the file is cut to (stfuzz::CutLength); the
// rest is a whole file: a container header, a directory of four tables
// (byte, word, packed byte, and one more read past) and items read after it
// in every encoding.  Nothing may read out of bounds, allocate more than the
// file can hold, leak or hang.  The cut file is read the same way, and each
// value it gives before the GFile reports an error (or a table is refused
// as too big for the file) must be the value the whole file gave: a read
// that runs out of bytes is never silent.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "gen_mem.h"
#include "gen_out.h"
#include "container/st_gfile.h"
#include "container/st_table.h"
#include "fuzz/fuzz_checks.h"

namespace {

void quiet(gen_msg_level, const char*, va_list) {}
const bool g_quiet = (gen_message_hook = quiet, true);

// The values the reads gave, each with whether the GFile had reported an
// error (or a table was refused) by then.
struct Trace {
  GFile* g = nullptr;
  std::vector<uint64_t> values;
  std::vector<uint8_t> failed;
  bool refused = false;
  void put(uint64_t v) {
    values.push_back(v);
    failed.push_back(refused || gf_has_error(g) ? 1 : 0);
  }
  void put(const void* p, size_t n) {
    stfuzz::Digest h;
    h.bytes(p, n);
    put(h.h);
  }
  void put(const GAdr& a) { put(gadr_to_u64(&a)); }
};

void read_items(Trace& t) {
  GFile* g = t.g;
  for (int i = 0; i < 64 && !std::feof(g->stream); ++i) {
    const uint8_t kind = gf_read_u8(g);
    t.put(kind);
    switch (kind % 12) {
      case 0: t.put(gf_read_cu32(g)); break;
      case 1: t.put(gf_read_cu64(g)); break;
      case 2: t.put(uint64_t(gf_read_ci32(g))); break;
      case 3: t.put(uint64_t(gf_read_ci64(g))); break;
      case 4: {
        int32_t a, b, c;
        gf_read_cidx_triple(g, &a, &b, &c);
        t.put(uint64_t(uint32_t(a)) << 32 | uint32_t(b));
        t.put(uint64_t(uint32_t(c)));
        gf_read_cidx_pair(g, &a, &b);
        t.put(uint64_t(uint32_t(a)) << 32 | uint32_t(b));
        break;
      }
      case 5: {
        char* text = gf_read_string(g);
        t.put(text, text != nullptr ? std::strlen(text) : 0);
        gen_hook_free(text);
        break;
      }
      case 6: {
        GAdr a{}, b{};
        gf_read_gadr(g, &a);
        t.put(a);
        gf_read_gadr_range(g, &a, &b);
        t.put(a);
        t.put(b);
        break;
      }
      case 7: gf_read_padding(g, 4); break;
      case 8: {
        uint32_t words[8];
        const int n = 1 + gf_read_u8(g) % 8;
        gf_read_u32_array(g, words, n);
        t.put(words, sizeof words[0] * size_t(n));
        break;
      }
      case 9: gf_skip_u32_array(g, gf_read_u8(g)); break;
      case 10: t.put(gf_read_u64(g)); break;
      default: t.put(gf_read_u16(g)); break;
    }
    int64_t at = 0;
    gf_tell64(g, &at);
    t.put(uint64_t(at));
  }
}

void read_tables(Trace& t) {
  GFile* g = t.g;
  STTable dir[4]{};
  STTable_ReadDirectory(g, dir, 3, 4, gf_read_u8(g) & 1);
  for (const STTable& e : dir) {
    t.put(uint64_t(e.offset));
    t.put(uint64_t(uint32_t(e.max)));
  }
  const int32_t sizes[3] = {1, 4, 1};
  for (int k = 0; k < 3; ++k) {
    // What a reader does before trusting a directory entry: a table too
    // big for the file is refused.
    if (!STTable_MaxFitsFile(g, &dir[k], sizes[k] == 4 ? 4 : 1)) {
      t.refused = true;
      continue;
    }
    void* array = nullptr;
    int32_t count = 0;
    if (STTable_Alloc(&dir[k], &count, &array, sizes[k]) != 0) continue;
    int r = 0;
    if (k == 0) r = STTable_ByteArrayIO(g, &dir[k], count, &array, 1, 0);
    if (k == 1) r = STTable_WordArrayIO(g, &dir[k], count, &array, 1, 0);
    if (k == 2) r = STTable_PackedByteArrayIO(g, &dir[k], count, &array, 1, 0);
    t.put(uint64_t(r));
    if (r == 0 && array != nullptr) t.put(array, size_t(count) * size_t(sizes[k]));
    STTable_Free(&dir[k], &count, &array);
  }
}

// The reads of the file; an empty trace when it does not open.
Trace read_file(const uint8_t* data, size_t size) {
  Trace t;
  FILE* f = stfuzz::TempFileOf(data, size);
  if (f == nullptr) return t;
  GFile g;
  if (gf_open(&g, f, "fuzz.dbg") != nullptr) {
    t.g = &g;
    int64_t start = 0;
    gf_tell64(&g, &start);
    read_tables(t);
    gf_seek64(&g, start);
    read_items(t);
    gf_close(&g);
    t.g = nullptr;
  }
  std::fclose(f);
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t* file = data + 2;
  const size_t fileSize = size - 2;
  const size_t cut = stfuzz::CutLength(uint16_t(data[0] << 8 | data[1]), fileSize);
  const Trace whole = read_file(file, fileSize);
  if (cut < fileSize) {
    const Trace part = read_file(file, cut);
    for (size_t i = 0; i < part.values.size() && i < whole.values.size() && part.failed[i] == 0; ++i) {
      if (part.values[i] != whole.values[i])
        stfuzz::Fail("the file cut to %zu of its %zu bytes gave another value at read %zu, without an error",
                     cut, fileSize, i);
    }
  }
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
    // Whole, cut inside the directory, and cut halfway.
    for (uint16_t c : {0x0000, 0x401A, 0xA000}) {
      std::vector<uint8_t> in = {uint8_t(c >> 8), uint8_t(c)};
      in.insert(in.end(), all.begin(), all.end());
      add(in.data(), in.size());
    }
  }
}

// Fuzz target: a debug-object header and directory read from arbitrary
// bytes after a sound container header, then checked and written back;
// whole and cut short.
//
// Byte 0 chooses the container's compression (bit 0) and whether the
// record checks are off (bit 1); bytes 1 and 2 a length the file (the
// container header included) is cut to (stfuzz::CutLength); the rest is the
// debug object's data.  Every stored table is then read from wherever the
// directory says, in the order of a whole read, and what was read is
// written back.  The cut file is read too: it must be refused, or read as
// the whole file did.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "gen_mem.h"
#include "gen_out.h"
#include "gen_str.h"
#include "dbgobj/st_dbg.h"
#include "dbgobj/st_dbgsym.h"
#include "dbgobj/st_dbgtab.h"
#include "base/st_message.h"
#include "container/st_gfile.h"
#include "fuzz/fuzz_checks.h"
#include "fuzz/read_digest.h"

namespace {

void quiet(gen_msg_level, const char*, va_list) {}

template <typename R>
void put(STDbg& d, int t, const std::vector<R>& records) {
  d.tables[t].count = int32_t(records.size());
  d.tables[t].array = gen_hook_calloc(records.size() + 1, sizeof(R));
  std::memcpy(d.tables[t].array, records.data(), records.size() * sizeof(R));
  d.head[t].max = int32_t(records.size());
}

// A small sound object: a file, a procedure with its scope, line stabs and
// aux entries.
void sound_object(STDbg& d, int32_t version) {
  d.version = version;
  d.magic = gen_strdup("..bof.a.c..a.o..00000010..00000000");
  d.addressMode = GADR_MODE_32BIT;
  d.fHasAddresses = version >= 20;
  d.fHasSourceInfo = 1;
  d.language = 3;
  d.iSymGlobal = 0;
  d.head[STDBG_IAUXINDIRECTS].option1 = version >= 30 ? 1 : 0;
  static const char strings[] = "\0\0a.c\0main\0x\0";
  put(d, STDBG_STRINGS, std::vector<char>(strings, strings + sizeof strings));
  STSym file{}, proc{}, param{}, end{};
  file.st = 11;
  file.stm = 1;
  file.useName = 2;
  file.index = 4;
  file.index2 = -1;
  proc.st = 6;
  proc.sc = 1;
  proc.useName = 6;
  proc.index = 1;
  proc.index2 = -1;
  param.st = 3;
  param.sc = 4;
  param.useName = 11;
  param.index = 1;
  param.index2 = -1;
  end.st = 8;
  end.stm = 1;
  end.index = 0;
  end.index2 = -1;
  put(d, STDBG_SYMS, std::vector<STSym>{file, proc, param, end});
  if (version >= 16) put(d, STDBG_SYMCOPYFORWARD, std::vector<int32_t>{-1, 2});
  STFile f{};
  f.baseName = f.relName = f.fullName = 2;
  f.iProc = 0;
  f.iProcMax = 1;
  f.iSourceFile = -1;
  f.iLineMax = 9;
  f.language = 3;
  put(d, STDBG_FILES, std::vector<STFile>{f});
  STProc p{};
  p.useName = p.mangledName = 6;
  p.begin = gadr_make(0x1000);
  p.end = gadr_make(0x1040);
  p.iSym = 1;
  p.iSymMax = 3;
  p.iLineStab = 0;
  p.iLineStabFirstByILine = 0;
  p.iLineStabMax = 3;
  p.iLine = 2;
  p.iLineFirstLbrac = 2;
  p.iLineMax = 9;
  p.iFile = 0;
  p.iFrameInfo = -1;
  p.procFlags = 1;
  put(d, STDBG_PROCS, std::vector<STProc>{p});
  std::vector<STLineStab> lines(3);
  for (int i = 0; i < 3; ++i) {
    lines[size_t(i)].iLine = 2 + 3 * i;
    lines[size_t(i)].dadr = 8 * i;
    lines[size_t(i)].nextByILine = 1;
    lines[size_t(i)].prevByILine = int16_t(i ? -1 : 0);
    lines[size_t(i)].iLineStabMagic = -1;
    lines[size_t(i)].flags = (1u << 15) | (1u << 19);
  }
  put(d, STDBG_LINES, lines);
  // Unknown, Isym, Type-Info continued by More-Type-Info, Dn.
  put(d, STDBG_AUXTYPES, std::vector<uint8_t>{255, 4, 0, 1, 7});
  put(d, STDBG_AUXS, std::vector<uint32_t>{0, 3, 0x00020602u, 0x2u, 42});
  if (version >= 30) put(d, STDBG_IAUXINDIRECTS, std::vector<int32_t>{0, 1, 2, 3, 4});
}

}  // namespace

// Seeds: the small object written at versions around the layout changes,
// whole and cut.
extern "C" void vek_fuzz_seeds(void (*add)(const uint8_t*, size_t)) {
  for (int32_t version : {10, 16, 19, 25, 29, 30, 34, 36, 41}) {
    gen_message_hook = &quiet;
    STDbg d{};
    sound_object(d, version);
    FILE* f = tmpfile();
    GFile w{};
    if (f != nullptr && gf_create(&w, f, "seed.dbg", GF_KIND_DEBUG_OBJECT, 1, GADR_MODE_32BIT, 0, 1) == &w) {
      int64_t position = 0;
      if (STDbg_WriteHead(&w, &d, &position) == 0) {
        using TableIO = int (*)(GFile*, STDbg*, int);
        for (TableIO io : {STDbg_SymTableIO, STDbg_AuxTableIO, STDbg_FileTableIO,
                           STDbg_LineStabTableIO, STDbg_ProcTableIO, STDbg_StringTableIO})
          io(&w, &d, 1);
        STDbg_FixTableOffsets(&w, &d, position);
      }
      gf_close(&w);
      std::vector<uint8_t> bytes = {1, 0, 0};  // compressed, checks on, no cut
      rewind(f);
      int c;
      long at = 0;
      while ((c = fgetc(f)) != EOF)
        if (at++ >= 20) bytes.push_back(uint8_t(c));  // after the container header
      add(bytes.data(), bytes.size());
      // Cut inside the header, and halfway.
      bytes[1] = 0x40;
      bytes[2] = 48;
      add(bytes.data(), bytes.size());
      bytes[1] = 0xA0;
      bytes[2] = 0;
      add(bytes.data(), bytes.size());
    }
    if (f != nullptr) fclose(f);
    STDbg_Free(&d);
  }
}

namespace {

// The object read from the file's bytes and written back; the digest of
// what was read when the header and every table read, else 0.
uint64_t read_object(const uint8_t* bytes, size_t size) {
  FILE* f = stfuzz::TempFileOf(bytes, size);
  if (f == nullptr) return 0;
  uint64_t digest = 0;
  GFile g{};
  if (gf_open(&g, f, "fuzz.dbg") == &g) {
    STDbg d{};
    d.fileName = gen_strdup("fuzz.dbg");
    if (STDbg_ReadVersionAndMagic(&g, &d) == 0 && STDbg_ReadHead(&g, &d) == 0) {
      STDbg_ApplyLoadConfiguration(&d);
      using TableIO = int (*)(GFile*, STDbg*, int);
      const TableIO tables[] = {
          STDbg_SymTableIO,           STDbg_AuxTableIO,           STDbg_FileTableIO,
          STDbg_LineStabTableIO,      STDbg_ProcTableIO,          STDbg_TypedefTableIO,
          STDbg_FrameTableIO,         STDbg_HashDefineHashTableIO, STDbg_HashDefineTableIO,
          STDbg_StaticCallTableIO,    STDbg_CrossReferenceTableIO, STDbg_IncludeReferenceTableIO,
          STDbg_CodeTreeTableIO,      STDbg_AttributeTableIO,     STDbg_StringTableIO,
          STDbg_ActualCallTableIO,    STDbg_StackFrameTableIO};
      bool all = true;
      for (TableIO io : tables) {
        if (io(&g, &d, 0) != 0) {
          all = false;
          break;
        }
      }
      if (all) digest = stfuzz::DbgDigest(&d) | 1;
      // A header that reads and passes its check writes back, with the
      // tables when they all read.
      FILE* o = tmpfile();
      GFile w{};
      if (o != nullptr && d.addressMode <= 3 &&
          gf_create(&w, o, "out.dbg", GF_KIND_DEBUG_OBJECT, 1, GAdrMode(d.addressMode), 0, 1) == &w) {
        int64_t position = 0;
        if (STDbg_WriteHead(&w, &d, &position) == 0) {
          for (TableIO io : tables)
            if (all && io(&w, &d, 1) != 0) break;
          STDbg_FixTableOffsets(&w, &d, position);
        }
        gf_close(&w);
      }
      if (o != nullptr) fclose(o);
    }
    gf_close(&g);
    STDbg_Free(&d);
  }
  fclose(f);
  return digest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  gen_message_hook = &quiet;
  const uint8_t container[20] = {0x7F, 'V', 'E', 'K', 0, 0, 0, 1, 0, 0, 0, 1,
                                 0,    0,   0,   uint8_t(data[0] & 1), 4, 0, 2, 0};
  std::vector<uint8_t> file(container, container + sizeof container);
  file.insert(file.end(), data + 3, data + size);
  ST_SetDebugFlagFNumber(STFLAG_NoSanityCheck, stfuzz::checks_off(((data[0] >> 1) & 1) != 0) ? 1 : 0);
  stfuzz::ReadWholeAndCut("a debug object", file.data(), file.size(), uint16_t(data[1] << 8 | data[2]),
                          read_object);
  ST_SetDebugFlagFNumber(STFLAG_NoSanityCheck, 0);
  return 0;
}

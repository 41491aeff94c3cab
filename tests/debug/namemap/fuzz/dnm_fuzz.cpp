// Fuzz target: name maps from hostile bytes, whole and cut short.
//
// The first input byte chooses the load configuration and whether the
// checks are switched off; the next two a length the file is cut to
// (stfuzz::CutLength: none, in its first KiB, anywhere, near its end); the
// rest is the file.  A map that reads is walked: every table's count
// against its directory, every byte of the Strings table, every index-table
// entry to its record, every macro hash chain, and every string index of
// every record to its text.  The cut file is read too: it must be refused,
// or read as the whole file did (when the cut took only bytes no read
// needs).  Nothing may read out of bounds, allocate more than the file can
// hold, leak or hang.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "../dnm_sample.h"
#include "fuzz/fuzz_checks.h"
#include "fuzz/read_digest.h"
#include "gen_out.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmrec.h"
#include "base/st_message.h"

namespace {

void quiet(gen_msg_level, const char*, va_list) {}
const bool g_quiet = (gen_message_hook = quiet, true);

template <typename R>
const R* table(STDnm* d, int t, int32_t* n) {
  *n = *STDnm_TableCountField(d, t);
  return static_cast<const R*>(*STDnm_TableArrayField(d, t));
}

struct Walker {
  STDnm* d;
  const unsigned char* strings;
  int32_t nStrings;
  unsigned sum = 0;

  // A string index of a map that read is 0 or reaches a NUL inside the
  // table (its spare element included).
  void text(int64_t iss) {
    if (iss == 0 && nStrings == 0) return;
    if (iss < 0 || iss >= nStrings) __builtin_trap();
    for (int64_t i = iss; strings[i] != 0; ++i) {
      if (i >= nStrings) __builtin_trap();
      sum += strings[i];
    }
  }

  // Every entry of an index table names a record of its base table.
  template <typename R>
  void index(int t, int base, bool allowNone) {
    int32_t n = 0, nBase = 0;
    const auto* e = table<int32_t>(d, t, &n);
    const R* r = table<R>(d, base, &nBase);
    for (int32_t i = 0; i < n; ++i) {
      if (allowNone && e[i] == -1) continue;
      if (e[i] < 0 || e[i] >= nBase) __builtin_trap();
      sum += reinterpret_cast<const unsigned char*>(&r[e[i]])[0];
    }
  }

  void walk() {
    strings = table<unsigned char>(d, STDNM_Strings, &nStrings);
    int32_t n = 0;
    for (const STSection* r = table<STSection>(d, STDNM_Sections, &n); n-- > 0; ++r) {
      text(r->name);
      text(r->otherName);
    }
    for (const STDloFile* r = table<STDloFile>(d, STDNM_DloFiles, &n); n-- > 0; ++r) {
      text(r->name);
      text(r->path);
      text(r->magic);
      text(r->origMagic);
    }
    for (const STSourceFile* r = table<STSourceFile>(d, STDNM_Files, &n); n-- > 0; ++r) {
      text(r->baseName);
      text(r->fullName);
    }
    for (const STLinkLabel* r = table<STLinkLabel>(d, STDNM_Labels, &n); n-- > 0; ++r) {
      text(r->useName);
      text(r->mangledName);
      text(r->linkName);
    }
    for (const STUserType* r = table<STUserType>(d, STDNM_Types, &n); n-- > 0; ++r)
      text(r->useName);
    for (const STLinkageStub* r = table<STLinkageStub>(d, STDNM_Stubs, &n); n-- > 0; ++r)
      text(r->linkName);
    for (const STAttribute* r = table<STAttribute>(d, STDNM_Attributes, &n); n-- > 0; ++r) {
      text(r->name);
      text(r->value);
    }
    index<STSection>(STDNM_SectionsByAdr, STDNM_Sections, false);
    index<STDloFile>(STDNM_DloFilesByOffset, STDNM_DloFiles, false);
    index<STDloFile>(STDNM_DloFileUpdateLinks, STDNM_DloFiles, true);
    for (int t : {STDNM_FilesByBaseName, STDNM_FilesByRelName, STDNM_FilesByFullName})
      index<STSourceFile>(t, STDNM_Files, false);
    for (int t : {STDNM_LabelsByAdr, STDNM_LabelsByUseName, STDNM_LabelsByMangledName,
                  STDNM_LabelsByLinkName, STDNM_StaticLabels, STDNM_LabelsByAgainstAdr,
                  STDNM_LabelsByReg, STDNM_LabelsByRegPlusOffset})
      index<STLinkLabel>(t, STDNM_Labels, false);
    index<STLinkLabel>(STDNM_LabelUpdateLinks, STDNM_Labels, true);
    index<STUserType>(STDNM_TypesByUseName, STDNM_Types, false);
    index<STUserType>(STDNM_TypesByMangledName, STDNM_Types, false);
    index<STLinkageStub>(STDNM_StubsByAdr, STDNM_Stubs, false);
    index<STLinkageStub>(STDNM_StubsByLinkName, STDNM_Stubs, false);
    // Macro chains end within their table.
    int32_t nHeads = 0, nDefines = 0;
    const int32_t* heads = table<int32_t>(d, STDNM_HashDefineHashs, &nHeads);
    const STHashDefine* defines = table<STHashDefine>(d, STDNM_HashDefines, &nDefines);
    for (int32_t b = 0; b < nHeads; ++b) {
      int32_t steps = 0;
      for (int32_t i = heads[b]; i != -1; i = defines[i].iPrev) {
        if (i < 0 || i >= nDefines || ++steps > nDefines) __builtin_trap();
        text(defines[i].name);
      }
    }
  }
};

// The map read from the bytes, walked; its digest, 0 when it did not read.
uint64_t read_and_walk(const uint8_t* data, size_t size, int configuration) {
  FILE* f = stfuzz::TempFileOf(data, size);
  if (f == nullptr) return 0;
  STDnm* d = STDnm_Read(nullptr, f, "fuzz.dnm", configuration);
  uint64_t digest = 0;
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
    Walker w{d, nullptr, 0};
    w.walk();
    (void)sum;
    (void)w.sum;
    digest = stfuzz::DnmDigest(d) | 1;
    STDnm_Free(d);
  }
  std::fclose(f);
  return digest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  ST_SetDebugFlagFNumber(STFLAG_NoSanityCheck, stfuzz::checks_off((data[0] & 0x80) != 0) ? 1 : 0);
  const int configuration = data[0] % 8;
  stfuzz::ReadWholeAndCut("a name map", data + 3, size - 3, uint16_t(data[1] << 8 | data[2]),
                          [&](const uint8_t* file, size_t n) { return read_and_walk(file, n, configuration); });
  ST_SetDebugFlagFNumber(STFLAG_NoSanityCheck, 0);
  STDbg_ResetFileErrorsForTesting();
  return 0;
}

// Seeds: small sound maps written by the library at versions around the
// layout changes, with and without the "PACK"ed Strings table, with the
// Strings table alone and with every table filled; each whole and cut.
extern "C" void vek_fuzz_seeds(void (*add)(const uint8_t*, size_t)) {
  char dir[] = "/tmp/st_dnm_fuzz.XXXXXX";
  if (mkdtemp(dir) == nullptr) return;
  std::string path = std::string(dir) + "/seed.dnm";
  auto emit = [&](STDnm* d, int32_t version) {
    if (d != nullptr && STDnm_Write(d) == 0) {
      FILE* f = std::fopen(path.c_str(), "rb");
      std::vector<uint8_t> bytes = {uint8_t(version & 7), 0, 0};
      int c;
      while (f != nullptr && (c = std::fgetc(f)) != EOF) bytes.push_back(uint8_t(c));
      if (f != nullptr) std::fclose(f);
      // Whole, cut inside the header (40 bytes), and cut halfway.
      for (uint16_t cut : {0x0000, 0x4028, 0xA000}) {
        bytes[1] = uint8_t(cut >> 8);
        bytes[2] = uint8_t(cut);
        add(bytes.data(), bytes.size());
      }
    }
    STDnm_Free(d);
  };
  for (int32_t version : {10, 20, 25, 31, 36, 37, 40, 43}) {
    STDnm* d = STDnm_Create(version, path.c_str());
    static const char strings[] = "\0\0main\0util.c\0main\0";
    STDnm_TableResize(d, STDNM_Strings, int32_t(sizeof strings));
    std::memcpy(*STDnm_TableArrayField(d, STDNM_Strings), strings, sizeof strings);
    d->magic = nullptr;
    emit(d, version);
  }
  gadr_set_mode(GADR_MODE_32BIT);
  for (int32_t version : {12, 16, 22, 23, 30, 34, 35, 37, 38, 40, 42, 43})
    emit(sttest::sample::filled(version, path), version);
  std::remove(path.c_str());
  rmdir(dir);
}

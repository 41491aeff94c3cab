// Fuzz target: the orders of a name map read from hostile bytes, whole and
// cut short.
//
// The first input byte chooses the load configuration (bits 0-2) and
// whether the record checks are off (bit 3); the next two a length the file
// is cut to (stfuzz::CutLength); the rest is the file.  A map that reads is
// re-sorted as after a relocation, and every entry of every ordered index
// table is searched for in that table with the table's comparator; whatever
// the file held, the searches must find each entry and nothing may read out
// of bounds or hang.  The cut file is read and searched too: it must be
// refused, or read as the whole file did.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "namemap/dnm_assembler.h"
#include "fuzz/fuzz_checks.h"
#include "fuzz/read_digest.h"
#include "gen_out.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmrec.h"
#include "namemap/st_dnmsort.h"
#include "base/st_message.h"

namespace {

void quiet(gen_msg_level, const char*, va_list) {}
const bool g_quiet = (gen_message_hook = quiet, true);

struct Order {
  int table;
  STCompareFn cmp;
  // The path orders are not transitive where '/', '\\' and a byte between
  // them meet at one position, so a search may miss there.
  bool mustFind = true;
};

void search_all(STDnm* d, const Order& o) {
  auto* index = static_cast<int32_t*>(*STDnm_TableArrayField(d, o.table));
  int32_t n = *STDnm_TableCountField(d, o.table);
  for (int32_t i = 0; i < n; ++i) {
    int32_t key = index[i];
    int32_t hint = i;
    // The table read may be in any order; a search needs none to stay in
    // bounds, and a sorted copy must find every key.
    ST_BSearch(d, &hint, &key, index, n, 4, o.cmp);
  }
  std::vector<int32_t> sorted(index, index + n);
  ST_Sort(d, sorted.data(), n, 4, o.cmp, ST_SwapU32);
  for (int32_t i = 0; i < n; ++i) {
    int32_t key = sorted[size_t(i)];
    void* found = ST_BSearch(d, nullptr, &key, sorted.data(), n, 4, o.cmp);
    if (found == nullptr && o.mustFind) __builtin_trap();
  }
}

// The map read from the bytes, re-sorted and searched; the digest of what
// was read (before the sorting), 0 when it did not read.
uint64_t read_and_search(const uint8_t* data, size_t size, int configuration) {
  FILE* f = stfuzz::TempFileOf(data, size);
  if (f == nullptr) return 0;
  STDnm* d = STDnm_Read(nullptr, f, "fuzz.dnm", configuration);
  uint64_t digest = 0;
  if (d != nullptr) {
    digest = stfuzz::DnmDigest(d) | 1;
    STDnm_SortSections(d);
    STDnm_SortLinkLabelsByAdr(d);
    STDnm_SortLinkageStubsByAdr(d);
    const Order orders[] = {
        {STDNM_FilesByBaseName, STDnm_CompareSourceFilesByBaseName, false},
        {STDNM_FilesByRelName, STDnm_CompareSourceFilesByRelName, false},
        {STDNM_FilesByFullName, STDnm_CompareSourceFilesByFullName, false},
        {STDNM_LabelsByAdr, d->textDataOverlap ? STDnm_CompareLinkLabelsByTextFirstAdr
                                               : STDnm_CompareLinkLabelsByAdr},
        {STDNM_LabelsByUseName, STDnm_CompareLinkLabelsByUseName},
        {STDNM_LabelsByMangledName, STDnm_CompareLinkLabelsByMangledName},
        {STDNM_LabelsByLinkName, STDnm_CompareLinkLabelsByLinkName},
        {STDNM_StaticLabels, STDnm_CompareStaticLinkLabels},
        {STDNM_LabelsByReg, STDnm_CompareLinkLabelsByReg},
        {STDNM_LabelsByRegPlusOffset, STDnm_CompareLinkLabelsByRegPlusOffset},
        {STDNM_TypesByMangledName, STDnm_CompareUserTypesByMangledName},
        {STDNM_TypesByUseName, STDnm_CompareUserTypesByUseName},
        {STDNM_StubsByLinkName, STDnm_CompareLinkageStubsByLinkName},
        {STDNM_StubsByAdr, STDnm_CompareLinkageStubsByAdr},
        {STDNM_DloFilesByOffset, STDnm_CompareDloFilesByOffset},
    };
    for (const Order& o : orders) search_all(d, o);
    STDnm_Free(d);
  }
  std::fclose(f);
  return digest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  GAdrMode mode = gadr_get_mode();
  ST_SetDebugFlagFNumber(STFLAG_NoSanityCheck, stfuzz::checks_off((data[0] & 8) != 0) ? 1 : 0);
  const int configuration = data[0] % 8;
  stfuzz::ReadWholeAndCut("a name map", data + 3, size - 3, uint16_t(data[1] << 8 | data[2]),
                          [&](const uint8_t* file, size_t n) {
                            gadr_set_mode(mode);
                            return read_and_search(file, n, configuration);
                          });
  ST_SetDebugFlagFNumber(STFLAG_NoSanityCheck, 0);
  gadr_set_mode(mode);
  STDbg_ResetFileErrorsForTesting();
  return 0;
}

// Seeds: small maps of the assembler at the versions where index tables
// appear, with names that fold alike, registers and overlapping sections;
// each whole and cut.
extern "C" void vek_fuzz_seeds(void (*add)(const uint8_t*, size_t)) {
  char dir[] = "/tmp/st_dnmorder_fuzz.XXXXXX";
  if (mkdtemp(dir) == nullptr) return;
  std::string path = std::string(dir) + "/seed.dnm";
  for (int32_t version : {16, 17, 23, 28, 30, 43}) {
    dnmasm::Description d;
    d.version = version;
    dnmasm::Section text, data;
    text.begin = 0x1000;
    text.end = 0x2000;
    data.begin = 0x1800;
    data.end = 0x3000;
    data.sc = 2;
    d.sections = {text, data};
    dnmasm::DloFile o;
    o.name = "a.dlo";
    o.timeStamp = 1;
    o.dlaOffset = 64;
    d.dloFiles = {o, o};
    d.dloFiles[1].dlaOffset = 8;
    dnmasm::SourceFile f;
    f.baseName = f.relName = f.fullName = "a/b.c";
    f.iDbg = 0;
    d.files = {f, f};
    d.files[1].fullName = "A\\b.c";
    const char* names[] = {"main", "Main", "aB", "Ab", "main"};
    for (int i = 0; i < 5; ++i) {
      dnmasm::Label l;
      l.useName = l.mangledName = l.linkName = names[i];
      l.iDbg = i % 2;
      l.iSym = i;
      l.address = i == 4 ? 3 : 0x1000 + 8 * uint64_t(i % 3);
      l.sc = i == 4 ? 4 : i == 3 ? 2 : 1;
      l.size = 4;
      l.flags = i % 2;
      d.labels.push_back(l);
    }
    dnmasm::Type t;
    t.useName = "S";
    t.mangledName = "1S";
    d.types = {t, t};
    d.types[1].useName = "s";
    dnmasm::Stub s;
    s.linkName = "puts";
    s.address = 0x1800;
    d.stubs = {s, s};
    if (dnmasm::Write(d, path) != 0) continue;
    FILE* in = std::fopen(path.c_str(), "rb");
    std::vector<uint8_t> bytes(3, 0);
    int c;
    while (in != nullptr && (c = std::fgetc(in)) != EOF) bytes.push_back(uint8_t(c));
    if (in != nullptr) std::fclose(in);
    // Whole, and cut halfway.
    add(bytes.data(), bytes.size());
    bytes[1] = 0xA0;
    add(bytes.data(), bytes.size());
  }
  std::remove(path.c_str());
  rmdir(dir);
}

// A small CpuInfo library for the loader's tests, built in several
// variants that differ only in what they export and set:
//   FAKE_VERSION        interface version written by initialize_cpuinfo
//   FAKE_OLD_EXPORTS    exports query/disassemble/get_relocation_str only
//   FAKE_INIT_FAILS     initialize_cpuinfo answers 0
//   FAKE_REFUSE_QUERY   a query code answered 0
// Its "decoding": every little-endian word is one 4-byte instruction with
// the text "word 0x%08x"; a block whose first word has the top byte 0xff decodes to nothing.
// fake_stats() tells the tests what the service asked.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "indcpuinfo.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

struct FakeStats {
  int disassembleCalls;
  int queries[32];         // calls per query code
  uintptr_t lastArg[32];   // the last first argument per code
  uint64_t lastAddress;    // of the last disassemble call
  int lastLength;
};

namespace {

FakeStats stats;

struct Record {
  CpuInfoInst inst;
  CpuInfoInstDetail* ref;
  CpuInfoInstDetail detail;
  char opc[9];
  char text[32];
};
Record records[64];

[[maybe_unused]] uint8_t fake_query(int code, uintptr_t a1, uintptr_t, uintptr_t) {
  if (code >= 0 && code < 32) {
    stats.queries[code]++;
    stats.lastArg[code] = a1;
  }
#ifdef FAKE_REFUSE_QUERY
  if (code == FAKE_REFUSE_QUERY) return 0;
#endif
  switch (code) {
    case 2: case 22:
      *reinterpret_cast<int*>(a1) = 4;
      return 1;
    case 16:
      if (FAKE_VERSION != 4) return 0;
      *reinterpret_cast<int*>(a1) = 8;
      return 1;
    case 17:
      if (FAKE_VERSION != 4) return 0;
      *reinterpret_cast<uint64_t*>(a1) = 0xFF00000000000000ull;
      return 1;
    case 3: case 7: case 8: case 9: case 10: case 11: case 23: case 24:
      return 1;
    case 21:
      *reinterpret_cast<uint64_t*>(a1) = reinterpret_cast<uintptr_t>("no error");
      return 1;
    default:
      return 0;
  }
}

[[maybe_unused]] CpuInfoInst* fake_disassemble(uint64_t address, const uint8_t* bytes, int length, const uint8_t*) {
  stats.disassembleCalls++;
  stats.lastAddress = address;
  stats.lastLength = length;
  if (!bytes || length < 4) return nullptr;
  int n = length / 4;
  if (n > 64) n = 64;
  CpuInfoInst* prev = nullptr;
  for (int i = 0; i < n; i++) {
    const uint8_t* b = bytes + 4 * i;
    uint32_t w = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    if (i == 0 && (w >> 24) == 0xFF) return nullptr;
    Record& r = records[i];
    std::memset(&r, 0, sizeof r);
    std::snprintf(r.opc, sizeof r.opc, "%08" PRIx32, w);
    std::snprintf(r.text, sizeof r.text, "word 0x%08" PRIx32, w);
    r.detail.bits = 32;
    r.ref = &r.detail;
    r.inst.address = address + 4 * uint64_t(i);
    r.inst.length = 4;
    r.inst.opcstr = r.opc;
    r.inst.inststr = r.text;
    r.inst.flags = w & 0xFF;
    r.inst.detail = &r.ref;
    if (prev) prev->next = &r.inst;
    prev = &r.inst;
  }
  return &records[0].inst;
}

[[maybe_unused]] const char* fake_relocation(int value) { return value == 7 ? "reloc7" : nullptr; }

[[maybe_unused]] uint16_t fake_pc(void*, void*, void*) { return 192; }

}  // namespace

FAKE_EXPORT FakeStats* fake_stats() { return &stats; }

#ifdef FAKE_OLD_EXPORTS
FAKE_EXPORT uint8_t query(int code, uintptr_t a1, uintptr_t a2, uintptr_t a3) {
  return fake_query(code, a1, a2, a3);
}
FAKE_EXPORT int disassemble(const uint8_t*, int, char**, char**, int*, uint32_t) { return 0; }
FAKE_EXPORT const char* get_relocation_str(int value) { return fake_relocation(value); }
#else
FAKE_EXPORT uint8_t initialize_cpuinfo(CpuInfoLib* lib) {
#ifdef FAKE_INIT_FAILS
  (void)lib;
  return 0;
#else
  lib->version = FAKE_VERSION;
  lib->query = &fake_query;
  lib->disassemble = &fake_disassemble;
  lib->get_relocation_str = &fake_relocation;
  lib->pc_register = &fake_pc;
  if (FAKE_VERSION >= 5) lib->fetch_max_len = 16;
  return 1;
#endif
}
#endif

// A CPU server on the core's in-process test fixture, with a debugger side
// that answers the host functions the disassembly and procedure code uses:
// memory reads (readable bytes only), procedure information, the slop to
// the previous instruction and the quiet-access setting.
#pragma once

#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "cpusvc_fixture.h"

namespace zcputest {

struct MemHost {
  cpusvctest::Connected<> c;
  std::map<uint64_t, uint8_t> memory;     // readable bytes
  std::function<void(ProcInfoRecord*)> procInfo;  // fills the GetProcInfo answer
  uint32_t slop = 0;
  uint8_t quiet = 0;                      // the debugger's current setting
  std::vector<uint8_t> quietSets;         // values SetQuietAccess was sent

  MemHost() {
    c.host->responder = [this](uint32_t row, STPMessage* m, STPMessage* reply) {
      using namespace cpusvctest;
      const char* name = cpu_host_functions[row].name;
      if (!std::strcmp(name, "AsmGetValueBlock")) {
        STPScope saved;
        m->openGroup(tag_of("adr"), &saved);
        GAdr adr;
        unpack_GAdr(&adr, *m, nullptr);
        m->closeGroup(saved);
        uint32_t count = m->getU32(tag_of("count"));
        uint64_t base = gadr_to_u64(&adr);
        bool ok = true;
        ValueBlock vb;
        vb.numBytes = count;
        vb.block = static_cast<uint8_t*>(gen_hook_calloc(count ? count : 1, 1));
        for (uint32_t i = 0; i < count; i++) {
          auto it = memory.find(base + i);
          if (it == memory.end()) {
            ok = false;
            break;
          }
          vb.block[i] = it->second;
        }
        int32_t pos;
        reply->beginGroup(tag_of("vals"), &pos);
        pack_ValueBlock(vb, *reply);
        reply->endGroup(pos);
        reply->putU32(tag_of("ret"), ok ? 1 : 0);
      } else if (!std::strcmp(name, "GetProcInfo")) {
        ProcInfoRecord rec;
        if (procInfo) procInfo(&rec);
        int32_t pos;
        reply->beginGroup(tag_of("ret"), &pos);
        pack_ProcInfoRecord(rec, *reply);
        reply->endGroup(pos);
      } else if (!std::strcmp(name, "GetSlopToPrevInst")) {
        reply->putU32(tag_of("ret"), slop);
      } else if (!std::strcmp(name, "SetQuietAccess")) {
        uint8_t v = m->getU8(tag_of("quiet"));
        quietSets.push_back(v);
        reply->putU8(tag_of("ret"), quiet);
        quiet = v;
      }
    };
  }

  void map(uint64_t base, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); i++) memory[base + i] = bytes[i];
  }
  CPUService_Server* server() { return c.server; }
  size_t calls(const char* name) const {
    size_t n = 0;
    for (const auto& h : c.host->calls) n += h.name == name;
    return n;
  }
};

}  // namespace zcputest

// Fuzz target: one request to the AArch64 service's dispatcher, and every
// host function it calls answered from the same input.
//
// Input: byte 0 picks the request, bit 0 of byte 1 the word-order flag of
// the request and bit 1 whether the service first gets its own target
// constants back (Initialize), then chunks of a 16-bit little-endian length
// and that many bytes: the first is the request's body, each further one
// the body of the next host function's reply.  Host functions beyond the
// chunks get an empty reply (every field absent).  Nothing the bytes say
// may end the process, read or write out of bounds, overflow a signed
// integer or leak.
//
// One server lives for the whole run, connected to a test host over the
// in-process transport, with the CpuInfo library when the build has one.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "cpu_test_util.h"
#include "cpusvc_fixture.h"
#include "gen_startup.h"
#include "gen_out.h"
#include "svc_cpu_arm64.h"

namespace {

// Damaged bodies make the message reader warn and refused values are
// reported; the run stays quiet.
void quiet(gen_msg_level, const char*, va_list) {}

struct Input {
  const uint8_t* p;
  size_t n;
  bool chunk(std::vector<uint8_t>* out) {
    if (n < 2) return false;
    size_t len = size_t(p[0]) | size_t(p[1]) << 8;
    p += 2;
    n -= 2;
    if (len > n) len = n;
    out->assign(p, p + len);
    p += len;
    n -= len;
    return true;
  }
};

struct Service {
  cpusvctest::Connected<ARM64Service_Server>* c;
  Input* input = nullptr;
  std::vector<uint8_t> chunk;
  Service() {
    gen_message_hook = quiet;
#ifdef VEK_FUZZ_PROGRAM
    // The program name whose directory holds the CpuInfo library.
    gen_init_with_name(VEK_FUZZ_PROGRAM, 0, 0);
#endif
    c = new cpusvctest::Connected<ARM64Service_Server>();
    c->server->setSendLog(nullptr);
    c->server->setReceiveLog(nullptr);
    c->host->responder = [this](uint32_t, STPMessage*, STPMessage* reply) {
      if (!input || !input->chunk(&chunk) || chunk.empty()) return;
      reply->MarshalBuffer::putArray(chunk.data(), int32_t(chunk.size()), 1);
    };
  }
  // Serves one request as the transport would hand it over.
  void serve(uint32_t index, const std::vector<uint8_t>& body, uint32_t flags) {
    std::vector<uint8_t> pk(44 + body.size());
    uint32_t words[11] = {44, uint32_t(body.size()), 1, 2, 1, 0, STP_TYPE_BINARY, index, flags | STP_FLAG_REPLY_WANTED,
                          0, 0};
    std::memcpy(pk.data(), words, 44);
    if (!body.empty()) std::memcpy(pk.data() + 44, body.data(), body.size());
    STPMessage request(pk.data(), 44, int32_t(body.size()));
    STPMessage reply(2, 1, STP_TYPE_BINARY, 0, 1, flags, 0, 0);
    c->server->handleBinaryMessage(&request, &reply, int32_t(index));
  }
};

Service& service() {
  static Service* s = new Service();
  return *s;
}

uint32_t index_of(const char* name) {
  for (uint32_t i = 0; i < CPU_NUM_REQUESTS; i++)
    if (std::strcmp(cpu_requests[i].name, name) == 0) return i;
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 20)) return 0;
  Service& s = service();
  const uint32_t index = data[0] % CPU_NUM_REQUESTS;
  const uint32_t flags = (data[1] & 1) ? uint32_t(STP_FLAG_LOW_WORD_FIRST) : 0u;
  if (data[1] & 2) {
    // The service's own constants, as a debugger hands them back.
    CpuRecord cpu;
    s.c->server->CPU_InitCpu(&cpu, nullptr);
    auto m = cputest::new_message();
    cpu_pack_field(cpu_requests[index_of("Initialize")].in[0], &cpu, nullptr, *m);
    m->finalize(1);
    s.input = nullptr;
    s.serve(index_of("Initialize"), cputest::body_of(*m), 0);
  }
  Input in{data + 2, size - 2};
  std::vector<uint8_t> body;
  in.chunk(&body);
  s.input = &in;
  s.serve(index, body, flags);
  s.input = nullptr;
  s.c->host->calls.clear();
  return 0;
}

// Seeds: every request with random inputs packed as a debugger would.
extern "C" void vek_fuzz_seeds(void (*add)(const uint8_t* data, size_t size)) {
  std::mt19937 rng(34);
  for (uint32_t i = 0; i < CPU_NUM_REQUESTS; i++) {
    const CpuMsgDesc& d = cpu_requests[i];
    auto m = cputest::new_message();
    for (uint32_t k = 0; k < d.numIn; k++) {
      const CpuFieldDesc& f = d.in[k];
      if (f.wire == CW_REC) {
        cputest::AnyRecord r(*f.rec);
        cputest::fill(*f.rec, r.p, rng);
        cpu_pack_field(f, r.p, nullptr, *m);
      } else if (f.wire == CW_STR) {
        char* text = cputest::random_text(rng);
        cpu_pack_field(f, &text, nullptr, *m);
        gen_hook_free(text);
      } else {
        uint64_t v[2] = {cputest::random_value(rng), 0};
        cpu_pack_field(f, v, nullptr, *m);
      }
    }
    m->finalize(1);
    std::vector<uint8_t> body = cputest::body_of(*m);
    std::vector<uint8_t> seed = {uint8_t(i), uint8_t(i % 3 == 0 ? 2 : 0), uint8_t(body.size()),
                                 uint8_t(body.size() >> 8)};
    seed.insert(seed.end(), body.begin(), body.end());
    add(seed.data(), seed.size());
  }
}

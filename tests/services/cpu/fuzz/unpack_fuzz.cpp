// Fuzz target: unpack of every CPU-service record from hostile bytes.
//
// Input: byte 0 picks the record type, bit 0 of byte 1 the word-order flag,
// the rest is the message body.  The record is unpacked twice into the same
// object, printed and packed again; nothing may read or free out of bounds,
// allocate without bound, or leak.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "cpu_protocol.h"
#include "gen_out.h"
#include "stp_bmsg.h"

namespace {
// Hostile bodies make the message reader warn; the run stays quiet.
void quiet(gen_msg_level, const char*, va_list) {}
const bool g_quiet = (gen_message_hook = quiet, true);
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)g_quiet;
  if (size < 2 || size > (1u << 20)) return 0;
  const CpuRecordDesc& d = *cpu_record_types[data[0] % CPU_NUM_RECORDS];
  uint32_t flags = (data[1] & 1) ? uint32_t(STP_FLAG_LOW_WORD_FIRST) : 0u;
  std::vector<uint8_t> packet(44 + size - 2);
  uint32_t words[11] = {44, uint32_t(size - 2), 1, 2, 1, 0, STP_TYPE_BINARY, 0, flags, 0, 0};
  std::memcpy(packet.data(), words, 44);
  std::memcpy(packet.data() + 44, data + 2, size - 2);
  void* rec = d.newArray(1);
  {
    STPMessage in(packet.data(), 44, int32_t(size - 2));
    cpu_unpack_record(d, rec, in, nullptr);
    STPMessage again(packet.data(), 44, int32_t(size - 2));
    cpu_unpack_record(d, rec, again, nullptr);
    CpuLogText log;
    cpu_print_record(d, rec, log);
    STPMessage out(2, 1, STP_TYPE_BINARY, 0, 0, flags, 0, 0);
    cpu_pack_record(d, rec, out);
  }
  d.deleteArray(rec, 1);
  return 0;
}

// Fuzz target: the packet splitter and the binary and ascii body readers
// from hostile bytes.
//
// Input: byte 0 chooses how the stream is cut (0: all at once, else chunks
// of 1 to 63 bytes), bit 0 of byte 1 the word-order flag of the second
// half; the rest is
// - a byte stream that an in-process peer hands to a transport chunk by
//   chunk: the transport splits it into packets and routes them; listeners
//   on the keys the packets name read every kind of field back;
// - the same bytes taken as the body of one binary message and read by the
//   same readers.
// Nothing may read out of bounds, allocate without bound, leak or hang.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "../stp_samples.h"
#include "gen_out.h"
#include "stp_transport.h"

namespace {

// Hostile bodies make the readers warn; the run stays quiet.
void quiet(gen_msg_level, const char*, va_list) {}
const bool g_quiet = (gen_message_hook = quiet, true);

void readAll(STPMessage* m) {
  for (int32_t tag = -1; tag < 25; tag++) {
    m->getU8(tag);
    m->getU16(tag);
    m->getU64(tag);
    m->getF32(tag);
    m->getF64(tag);
    gen_hook_free(m->getString(tag));
    m->getStringInPlace(tag);
    uint32_t arr[4];
    m->getArray(tag, arr, 4, 4);
    int32_t n = 0;
    gen_hook_free(m->getCountedArray(tag, &n, 8));
    STPScope sc;
    m->openGroup(tag, &sc);
    m->getU32(tag + 1);
    gen_hook_free(m->getString(tag + 2));
    m->closeGroup(sc);
  }
  // The ascii readers over the same bytes (the copy ends in a zero byte).
  char* saved = nullptr;
  m->setReadOffset(int32_t(m->getBody() - m->begin));
  m->getAsciiInt("name");
  m->getAsciiInt64("flags");
  gen_hook_free(m->getAsciiQuoted("vstamp"));
  int32_t len = 0;
  m->getAsciiWord("role", &len);
  uint32_t count = m->openAsciiArray("tags", &saved);
  for (uint32_t i = 0; i < count && i < 4096; i++) {
    if (!m->nextAsciiWord(&len)) break;
  }
  m->closeAsciiArray(saved);
  count = m->openAsciiArray("msgs", &saved);
  for (uint32_t i = 0; i < count && i < 4096; i++) {
    char* g = nullptr;
    m->openAsciiGroupValue(&g);
    m->getAsciiInt("id");
    m->getAsciiWord("name", &len);
    m->closeAsciiGroup(g);
  }
  m->closeAsciiArray(saved);
}

struct Reader : ResponseListener {
  bool handle(STPMessage* m, bool) override {
    readAll(m);
    return true;
  }
};

uint32_t word(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)g_quiet;
  if (size < 2 || size > (1u << 20)) return 0;
  const size_t chunk = data[0] % 64;
  const uint32_t flags = (data[1] & 1) ? uint32_t(STP_FLAG_LOW_WORD_FIRST) : 0u;
  const uint8_t* bytes = data + 2;
  const size_t n = size - 2;

  // 1. The splitter, fed by an in-process peer.
  {
    int32_t start = 0, length = 0, capacity = int32_t(n);
    std::vector<uint8_t> area(n + 1);
    uint8_t* areaData = area.data();
    STPTransport* t = new STPTransport(256);
    t->setSharedObjectPeer(true, &start, &length, &capacity, &areaData, nullptr, 0);
    Reader reader;
    const uint32_t types[] = {STP_TYPE_BINARY, STP_TYPE_ASCII, STP_TYPE_COMMAND,
                              STP_TYPE_CONTROL, STP_TYPE_REPLY};
    for (uint32_t type : types) t->addListener(1, 2, &reader, type);
    // Also the key of the first packet, as a peer's partner would have.
    if (n >= 28) t->addListener(word(bytes + 8), word(bytes + 12), &reader, word(bytes + 24));
    size_t pos = 0;
    STPStatus st;
    while (pos < n && t->isConnected()) {
      size_t take = chunk ? chunk : n;
      if (take > n - pos) take = n - pos;
      std::memcpy(areaData, bytes + pos, take);
      start = 0;
      length = int32_t(take);
      pos += take;
      t->handleRead(&st);
      if (st.code != 0 && st.code != 1) __builtin_trap();
    }
    t->removeListener(&reader);
    t->removeRef();
  }

  // 2. The bytes as one binary body.
  {
    std::vector<uint8_t> packet(44 + n);
    uint32_t words[11] = {44, uint32_t(n), 1, 2, 2, 0, STP_TYPE_BINARY, 0, flags, 0, 1};
    std::memcpy(packet.data(), words, 44);
    if (n) std::memcpy(packet.data() + 44, bytes, n);
    STPMessage m(packet.data(), 44, int32_t(n));
    readAll(&m);
  }
  return 0;
}

// Well-formed inputs for the replay driver: packets the library writes.
extern "C" void vek_fuzz_seeds(void (*add)(const uint8_t*, size_t)) {
  std::vector<uint8_t> stream;
  auto packet = [&](STPMessage& m, uint32_t serial) {
    m.finalize(serial);
    int32_t hl = 0, bl = 0;
    const uint8_t* p = m.getPacket(&hl, &bl);
    std::vector<uint8_t> in = {0, 0};
    in.insert(in.end(), p, p + hl + bl);
    add(in.data(), in.size());
    in[0] = 7;  // the same, cut into 7-byte chunks
    add(in.data(), in.size());
    stream.insert(stream.end(), p, p + hl + bl);
  };
  {
    STPMessage m(1, 2, STP_TYPE_BINARY, 7, 0, 0x2, 1, 1);
    m.putU8(1, 0x7F);
    m.putString(2, "ab");
    m.putU64(3, 0x1122334455667788ull);
    int32_t g = 0;
    m.beginGroup(4, &g);
    m.putU32(5, 9);
    m.putF64(6, 1.5);
    m.endGroup(g);
    const uint32_t arr[3] = {1, 2, 3};
    m.putCountedArray(8, arr, 3, 4);
    m.putArray(9, arr, 3, 4);
    m.putU16(10, 0x1234);
    m.putF32(11, 2.5f);
    m.putString(12, nullptr);
    packet(m, 2);
  }
  {
    STPMessage m(1, 2, STP_TYPE_BINARY, 0, 0, STP_FLAG_LOW_WORD_FIRST, 1, 1);
    m.putU64(3, 0x0102030405060708ull);
    const uint64_t arr[2] = {5, 6};
    m.putCountedArray(4, arr, 2, 8);
    packet(m, 3);
  }
  {
    STPMessage m(1, 2, STP_TYPE_CONTROL, 1, 0, 0x2, 0, 1);
    stptest::putNegotiateBody(m);
    packet(m, 4);
  }
  {
    STPMessage m(2, 1, STP_TYPE_REPLY, 0xFFFFFFFF, 2, 0, 1, 1);
    m.putU32(1, 42);
    packet(m, 5);
  }
  {
    STPMessage m(1, 2, STP_TYPE_SYNC, 0, 0, 0, 0, 1);
    packet(m, 6);
  }
  std::vector<uint8_t> all = {5, 1};
  all.insert(all.end(), stream.begin(), stream.end());
  add(all.data(), all.size());
}

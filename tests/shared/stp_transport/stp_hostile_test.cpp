// Hostile input with a fixed seed and a bounded number of rounds: mutated
// packets go through the splitter and every binary and ascii reader.  Under
// the sanitizer build any out-of-bounds read or unbounded allocation fails
// the run; here each round must end with a sound transport state.

#include <gtest/gtest.h>

#include <random>

#include "stp_golden.h"
#include "stp_testutil.h"

namespace {

// Reads every kind of field under a range of tags, as a decoder would.
struct ReadAll : ResponseListener {
  int seen = 0;
  bool handle(STPMessage* m, bool) override {
    seen++;
    for (int32_t tag = -1; tag < 25; tag++) {
      m->getU8(tag);
      m->getU64(tag);
      m->getF64(tag);
      gen_hook_free(m->getString(tag));
      m->getStringInPlace(tag);
      uint32_t arr[4];
      m->getArray(tag, arr, 4, 4);
      int32_t n;
      gen_hook_free(m->getCountedArray(tag, &n, 8));
      STPScope sc;
      m->openGroup(tag, &sc);
      m->getU32(tag + 1);
      m->closeGroup(sc);
    }
    STPMessage text(m->begin, int32_t(m->header.headerLength > 128 ? 44 : m->header.headerLength),
                    int32_t(m->writeOffset()) - int32_t(m->header.headerLength > 128 ? 44 : m->header.headerLength));
    char* saved;
    text.getAsciiInt("name");
    gen_hook_free(text.getAsciiQuoted("vstamp"));
    uint32_t count = text.openAsciiArray("tags", &saved);
    for (uint32_t i = 0; i < count && i < 1000; i++) {
      int32_t len;
      text.nextAsciiWord(&len);
    }
    text.closeAsciiArray(saved);
    return true;
  }
};

TEST(STPHostile, MutatedPacketsThroughSplitterAndReaders) {
  std::vector<std::vector<uint8_t>> seeds = {stptest::pythonVector("golden_binary"),
                                             stptest::pythonVector("every_field"),
                                             stptest::pythonVector("negotiate")};
  std::mt19937 rng(20240611);
  int delivered = 0, refused = 0;
  for (int round = 0; round < 1500; round++) {
    std::vector<uint8_t> p = seeds[size_t(round) % seeds.size()];
    int flips = 1 + int(rng() % 6);
    for (int i = 0; i < flips; i++) {
      size_t at = rng() % p.size();
      switch (rng() % 4) {
        case 0: p[at] = uint8_t(rng()); break;
        case 1: p[at] = 0xFF; break;
        case 2: p[at] = 0; break;
        default:  // a plausible length word
          if (at + 4 <= p.size()) {
            uint32_t v = rng() % 2 ? uint32_t(rng() % 300) : uint32_t(rng());
            std::memcpy(&p[at], &v, 4);
          }
      }
    }
    // Keep a header length the splitter takes most of the time, so that
    // the body readers see the damage.
    if (round % 3) p[0] = 44, p[1] = p[2] = p[3] = 0;
    stptest::SocketPair sp;
    ReadAll reader;
    uint32_t type;
    std::memcpy(&type, &p[24], 4);
    sp.t->addListener(p[8] | p[9] << 8 | p[10] << 16 | uint32_t(p[11]) << 24,
                      p[12] | p[13] << 8 | p[14] << 16 | uint32_t(p[15]) << 24, &reader, type);
    size_t pos = 0;
    STPStatus st;
    while (pos < p.size() && st.code == 0) {
      size_t n = 1 + rng() % 40;
      if (pos + n > p.size()) n = p.size() - pos;
      sp.send(std::vector<uint8_t>(p.begin() + long(pos), p.begin() + long(pos + n)));
      pos += n;
      sp.t->handleRead(&st);
    }
    EXPECT_TRUE(st.code == 0 || st.code == 1) << round;
    if (st.code == 1) {
      EXPECT_STREQ(st.text, "[handleRead]: remote host sent invalid packet");
      refused++;
    }
    delivered += reader.seen;
    sp.t->removeListener(&reader);
  }
  // Both outcomes occur: the mutations are neither all fatal nor all benign.
  EXPECT_GT(delivered, 100);
  EXPECT_GT(refused, 10);
}

}  // namespace

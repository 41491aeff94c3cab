// The checksums against independent implementations: the standard CRC-32
// against zlib, the most- and least-significant-bit-first families against
// the Python crcmod module with random polynomials and start values.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "child.h"
#include "gen_conv.h"

namespace {

std::vector<unsigned char> random_bytes(std::mt19937& rng, size_t max_len) {
  std::vector<unsigned char> v(rng() % (max_len + 1));
  for (auto& c : v) c = static_cast<unsigned char>(rng());
  return v;
}

TEST(CrcReference, Crc32AgreesWithZlib) {
  std::mt19937 rng(12345);
  for (int i = 0; i < 2000; ++i) {
    const auto v = random_bytes(rng, 300);
    const uLong z = crc32(0L, v.data(), static_cast<uInt>(v.size()));
    ASSERT_EQ(gen_crc32(v.data(), v.size()), static_cast<uint32_t>(z)) << "case " << i;
    // Chained over two parts, as zlib chains its own.
    const size_t cut = v.empty() ? 0 : rng() % v.size();
    const uint32_t part = gen_crc32_update(v.data(), cut, 0xFFFFFFFFu);
    ASSERT_EQ(~gen_crc32_update(v.data() + cut, v.size() - cut, part), static_cast<uint32_t>(z));
  }
}

uint32_t reflect32(uint32_t v) {
  uint32_t r = 0;
  for (int i = 0; i < 32; ++i, v >>= 1) r = (r << 1) | (v & 1u);
  return r;
}

std::string hex(const std::vector<unsigned char>& v) {
  std::string s;
  char b[3];
  for (unsigned char c : v) {
    std::snprintf(b, sizeof b, "%02x", c);
    s += b;
  }
  return s;
}

// crcmod takes the polynomial with its x^32 term and in normal bit order;
// for a reflected register (rev=True) it reflects the polynomial itself, so
// the least-significant-bit-first form passes its polynomial reflected back.
const char* kScript = R"(
import sys, crcmod
for line in sys.stdin:
    kind, poly, init, data = (line.split() + [''])[:4]
    poly, init = int(poly, 16), int(init, 16)
    f = crcmod.mkCrcFun((1 << 32) | poly, initCrc=init, rev=(kind == 'L'), xorOut=0)
    print('%08x' % f(bytes.fromhex(data)))
)";

TEST(CrcReference, BothFamiliesAgreeWithCrcmod) {
  std::mt19937 rng(4242);
  struct Case {
    bool lsb;
    uint32_t poly, init;
    std::vector<unsigned char> data;
  };
  std::vector<Case> cases;
  for (int i = 0; i < 400; ++i) {
    Case c{i % 2 == 1, static_cast<uint32_t>(rng()), static_cast<uint32_t>(rng()),
           random_bytes(rng, 64)};
    if (i < 4) c.init = 0;
    cases.push_back(c);
  }
  cases.push_back({false, 0x10211021u, 0, {'1', '2', '3', '4', '5', '6', '7', '8', '9'}});
  cases.push_back({true, 0xEDB88320u, 0xFFFFFFFFu, {'a', 'b', 'c'}});

  std::ostringstream in;
  for (const Case& c : cases) {
    char head[32];
    std::snprintf(head, sizeof head, "%c %08x %08x ", c.lsb ? 'L' : 'M',
                  c.lsb ? reflect32(c.poly) : c.poly, c.init);
    in << head << hex(c.data) << "\n";
  }
  const auto r = vektest::run_program("/usr/bin/python3", {"/usr/bin/python3", "-c", kScript}, in.str());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::istringstream out(r.out);
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    std::string line;
    ASSERT_TRUE(std::getline(out, line)) << "missing answer " << i;
    const uint32_t want = static_cast<uint32_t>(std::stoul(line, nullptr, 16));
    uint32_t got;
    if (c.lsb) {
      got = gen_crc_lsb(c.data.data(), c.data.size(), c.init, c.poly);
    } else {
      got = c.init;
      gen_crc32_msb(c.data.data(), c.data.size(), &got, c.poly);
    }
    ASSERT_EQ(got, want) << "case " << i << (c.lsb ? " lsb" : " msb") << " poly " << std::hex
                         << c.poly << " init " << c.init;
  }
  // The two fixed cases: the default polynomial over "123456789", and the
  // reflected standard polynomial over "abc" before the final inversion.
  EXPECT_EQ(r.out.substr(r.out.size() - 18), "b1c13d60\ncadbbe3d\n");
}

}  // namespace

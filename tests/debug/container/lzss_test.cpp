// LZSS and run-length packing.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "container/st_lzss.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes pack(const Bytes& data) {
  Bytes out(data.size() + (data.size() + 7) / 8 + 1);
  int64_t n = ST_LzssEncodeToBuffer(data.data(), int64_t(data.size()), out.data());
  out.resize(size_t(n));
  return out;
}

Bytes unpack(const Bytes& packed, int64_t capacity, int64_t* produced = nullptr) {
  Bytes out(size_t(capacity > 0 ? capacity : 1));
  int64_t n = ST_LzssDecodeToBuffer(packed.data(), int64_t(packed.size()), out.data(), capacity,
                                    nullptr, nullptr);
  if (produced != nullptr) *produced = n;
  out.resize(size_t(n));
  return out;
}

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(StLzss, Vectors) {
  EXPECT_EQ(pack(bytes_of("aaaa")), (Bytes{0x01, 0x61, 0xEE, 0xF0}));
  EXPECT_EQ(unpack({0x01, 0x61, 0xEE, 0xF0}, 4), bytes_of("aaaa"));
  EXPECT_EQ(pack({}), Bytes{});
  int64_t n = -1;
  EXPECT_EQ(ST_LzssDecodeToBuffer(nullptr, 0, nullptr, 0, nullptr, nullptr), 0);
  unpack({}, 10, &n);
  EXPECT_EQ(n, 0);

  Bytes eight = pack(bytes_of("abcdefgh"));
  EXPECT_EQ(eight, (Bytes{0xFF, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}));
  Bytes nine = pack(bytes_of("abcdefghi"));
  EXPECT_EQ(nine, (Bytes{0xFF, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0x01, 'i'}));

  // A reference to window position 0 at the start reaches before the first
  // output byte: zeros.
  EXPECT_EQ(unpack({0x02, 0x00, 0x00, 'x'}, 10), (Bytes{0, 0, 0, 'x'}));
  // A capacity one byte short.
  unpack({0x01, 0x61, 0xEE, 0xF0}, 3, &n);
  EXPECT_EQ(n, 0);
  unpack({0xFF, 'a', 'b'}, 1, &n);
  EXPECT_EQ(n, 0);
}

Bytes sample(int kind, size_t n, std::mt19937& rng) {
  Bytes b(n);
  const char* words[] = {"main", "printf", "struct", "int", "std::vector<int>", "x", "__bss"};
  switch (kind) {
    case 0:
      for (auto& c : b) c = uint8_t(rng());
      break;
    case 1:
      break;  // zeros
    case 2:
      std::fill(b.begin(), b.end(), 0x5A);
      break;
    case 3: {  // text-like
      for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i % 61 == 0 ? '\n' : 'a' + rng() % 26);
      break;
    }
    default: {  // a string table: names and NULs
      size_t i = 0;
      while (i < n) {
        const char* w = words[rng() % 7];
        for (const char* p = w; *p && i < n; ++p) b[i++] = uint8_t(*p);
        if (i < n && rng() % 3 == 0) b[i++] = uint8_t('0' + rng() % 10);
        if (i < n) b[i++] = 0;
      }
    }
  }
  return b;
}

TEST(StLzss, RoundTripsEveryKindOfInputWithinTheBound) {
  std::mt19937 rng(104);
  const size_t sizes[] = {1, 2, 3, 17, 18, 19, 4095, 4096, 4097, 4114, 70000};
  for (int kind = 0; kind < 5; ++kind) {
    for (size_t n : sizes) {
      Bytes data = sample(kind, n, rng);
      Bytes packed = pack(data);
      EXPECT_LE(packed.size(), n + (n + 7) / 8) << kind << " " << n;
      ASSERT_EQ(unpack(packed, int64_t(n)), data) << kind << " " << n;
    }
  }
  // One large table of each compressible kind.
  for (int kind : {1, 4}) {
    Bytes data = sample(kind, 1 << 20, rng);
    Bytes packed = pack(data);
    EXPECT_LT(packed.size(), data.size() / 2);
    ASSERT_EQ(unpack(packed, int64_t(data.size())), data) << kind;
  }
}

TEST(StLzss, PackingIsDeterministic) {
  std::mt19937 rng(3);
  Bytes x = sample(4, 9000, rng), y = sample(0, 9000, rng);
  Bytes first = pack(x);
  pack(y);
  EXPECT_EQ(pack(x), first);
}

TEST(StLzss, TruncatedInputNeverReadsPastItsEnd) {
  std::mt19937 rng(5);
  Bytes data = sample(4, 3000, rng);
  Bytes packed = pack(data);
  for (size_t cut = 0; cut < packed.size(); ++cut) {
    // A copy of exactly the prefix, so that a read past it is caught.
    Bytes prefix(packed.begin(), packed.begin() + long(cut));
    int64_t n = -1;
    Bytes out = unpack(prefix, int64_t(data.size()), &n);
    ASSERT_LE(n, int64_t(data.size()));
    // A cut at an item boundary gives a prefix of the data; inside an item, 0.
    EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin())) << cut;
  }
}

struct Collect {
  Bytes out;
  static int64_t put(void* c, uint8_t b) {
    auto* self = static_cast<Collect*>(c);
    self->out.push_back(b);
    return int64_t(self->out.size());
  }
  static uint8_t get(void* c, int64_t i) { return static_cast<Collect*>(c)->out[size_t(i)]; }
};

// Unpacks packed bytes that come in pieces of pieceSize, each piece
// starting with what the one before left, as the table reader does.
struct Pieces {
  Bytes out;
  int64_t rc = 0;        // the last answer
  int64_t held = 0;      // the bytes the last piece held
  int64_t produced = 0;  // the bytes produced
};
Pieces unpack_in_pieces(const Bytes& packed, int64_t pieceSize, int64_t capacity) {
  Pieces p;
  p.out.resize(size_t(capacity));
  STLzssStream stream{0};
  Bytes held;
  size_t next = 0;
  for (;;) {
    const size_t take = std::min(size_t(pieceSize), packed.size() - next);
    held.insert(held.end(), packed.begin() + long(next), packed.begin() + long(next + take));
    next += take;
    const bool last = next == packed.size();
    p.rc = ST_LzssDecodePiece(&stream, held.data(), int64_t(held.size()), last, p.out.data(),
                              capacity);
    if (p.rc < 0 || last) break;
    held.erase(held.begin(), held.begin() + p.rc);
  }
  p.held = int64_t(held.size());
  p.produced = stream.produced;
  return p;
}

// Packed bytes unpacked piece by piece, each piece starting with what the
// one before left, give what the whole gives; the end of the last piece is
// held to the same rules.
TEST(StLzss, PiecesUnpackAsTheWhole) {
  std::mt19937 rng(77);
  Bytes data;
  while (data.size() < 300000) {
    std::string word = "name_" + std::to_string(rng() % 3000) + (rng() % 4 ? "::f" : "");
    data.insert(data.end(), word.begin(), word.end());
    data.push_back(rng() % 7 ? 0 : uint8_t(rng()));
  }
  const Bytes packed = pack(data);
  const int64_t n = int64_t(data.size());
  for (int64_t pieceSize : {int64_t(1), int64_t(17), int64_t(18), int64_t(1000), int64_t(65536)}) {
    SCOPED_TRACE(pieceSize);
    const Pieces p = unpack_in_pieces(packed, pieceSize, n);
    EXPECT_EQ(p.rc, p.held);
    EXPECT_EQ(p.produced, n);
    EXPECT_TRUE(p.out == data);
  }
  // The whole in one last piece, one byte short of room, and cut inside an
  // item.
  Bytes out(data.size());
  STLzssStream stream{0};
  EXPECT_EQ(ST_LzssDecodePiece(&stream, packed.data(), int64_t(packed.size()), 1, out.data(), n),
            int64_t(packed.size()));
  stream = {0};
  EXPECT_LT(
      ST_LzssDecodePiece(&stream, packed.data(), int64_t(packed.size()), 1, out.data(), n - 1), 0);
  const Bytes cut = {0x00, 0x10};  // a reference without its second byte
  stream = {0};
  EXPECT_LT(ST_LzssDecodePiece(&stream, cut.data(), 2, 1, out.data(), n), 0);
  EXPECT_EQ(ST_LzssDecodePiece(&stream, cut.data(), 2, 0, out.data(), n), 0);  // left for later
}

// A packed stream of random items laid out directly (not by the packer):
// literals, and references at every distance from 1 to 4096 back with every
// length, so that the decoder sees sources that overlap the bytes they
// produce, reach back past the start, and end exactly at the end.
Bytes random_stream(std::mt19937& rng, int items, int literalPercent, int64_t* produced) {
  Bytes packed;
  int64_t o = 0;
  size_t flagAt = 0;
  for (int k = 0; k < items; ++k) {
    if (k % 8 == 0) {
      flagAt = packed.size();
      packed.push_back(0);
    }
    if (int(rng() % 100) < literalPercent) {
      packed[flagAt] |= uint8_t(1u << (k % 8));
      packed.push_back(uint8_t(rng()));
      ++o;
      continue;
    }
    const int64_t pick = rng() % 3;
    const int64_t back = pick == 0 ? 1 + rng() % 16 : pick == 1 ? 17 + rng() % 48 : 1 + rng() % 4096;
    const int count = 3 + int(rng() % 16);
    const int r = int((4078 + o) % 4096);
    const int position = int((r - back + 4096) % 4096);
    packed.push_back(uint8_t(position));
    packed.push_back(uint8_t(((position >> 4) & 0xF0) | (count - 3)));
    o += count;
  }
  *produced = o;
  return packed;
}

// The decoding rules themselves, one byte at a time.
Bytes reference_unpack(const Bytes& packed) {
  Bytes out;
  unsigned flags = 0;
  int bits = 0;
  for (size_t i = 0; i < packed.size();) {
    if (bits == 0) flags = packed[i++], bits = 8;
    if (i >= packed.size()) break;
    --bits;
    const bool literal = flags & 1;
    flags >>= 1;
    if (literal) {
      out.push_back(packed[i++]);
      continue;
    }
    const int position = packed[i] | ((packed[i + 1] & 0xF0) << 4);
    const int count = (packed[i + 1] & 0x0F) + 3;
    i += 2;
    const int r = int((4078 + out.size()) % 4096);
    const int64_t back = position < r ? r - position : r - position + 4096;
    for (int c = 0; c < count; ++c) {
      const int64_t from = int64_t(out.size()) - back;
      out.push_back(from >= 0 ? out[size_t(from)] : 0);
    }
  }
  return out;
}

TEST(StLzss, RandomStreamsDecodeByTheRulesWholeAndInPieces) {
  std::mt19937 rng(2024);
  for (int literalPercent : {0, 15, 50, 90}) {
    for (int items : {1, 7, 8, 9, 300, 3000, 3001, 3003, 20005}) {
      SCOPED_TRACE(testing::Message() << literalPercent << "% literals, " << items << " items");
      int64_t n = 0;
      const Bytes packed = random_stream(rng, items, literalPercent, &n);
      const Bytes expected = reference_unpack(packed);
      ASSERT_EQ(int64_t(expected.size()), n);
      // Exactly the room needed, and room to spare whose bytes must stay.
      for (int64_t spare : {int64_t(0), int64_t(1), int64_t(40), int64_t(300)}) {
        Bytes out(size_t(n + spare), 0xA5);
        EXPECT_EQ(ST_LzssDecodeToBuffer(packed.data(), int64_t(packed.size()), out.data(), n + spare,
                                        nullptr, nullptr),
                  n);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin())) << spare;
        EXPECT_TRUE(std::all_of(out.begin() + n, out.end(), [](uint8_t b) { return b == 0xA5; }))
            << spare;
      }
      Bytes shortOut(size_t(n), 0);
      EXPECT_EQ(ST_LzssDecodeToBuffer(packed.data(), int64_t(packed.size()), shortOut.data(), n - 1,
                                      nullptr, nullptr),
                0);
      for (int64_t pieceSize : {int64_t(17), int64_t(1000), int64_t(65536)}) {
        const Pieces p = unpack_in_pieces(packed, pieceSize, n);
        EXPECT_EQ(p.rc, p.held) << pieceSize;
        EXPECT_EQ(p.produced, n) << pieceSize;
        EXPECT_TRUE(p.out == expected) << pieceSize;
      }
    }
  }
}

TEST(StLzss, CallbackDecodingMatchesAndAnswersTheWindowPosition) {
  std::mt19937 rng(9);
  Bytes data = sample(3, 10000, rng);
  Bytes packed = pack(data);
  Collect c;
  int r = ST_LzssDecodeWithCallbacks(packed.data(), int64_t(packed.size()), Collect::put,
                                     Collect::get, &c);
  EXPECT_EQ(c.out, data);
  EXPECT_EQ(r, int((4078 + data.size()) % 4096));
  Collect d;
  Bytes cut(packed.begin(), packed.begin() + 2);  // flag byte and half an item
  cut[0] = 0;
  EXPECT_EQ(ST_LzssDecodeWithCallbacks(cut.data(), 2, Collect::put, Collect::get, &d), -1);
}

TEST(StLzss, ProgressIsAskedEveryHalfMillionItemsAndMayStop) {
  // 600,000 literals, crafted directly: groups of a flag byte and 8 bytes.
  Bytes packed;
  for (int g = 0; g < 75000; ++g) {
    packed.push_back(0xFF);
    for (int k = 0; k < 8; ++k) packed.push_back(uint8_t(g + k));
  }
  Bytes out(600000);
  std::vector<int64_t> calls;
  auto record = [](void* c, int64_t items) {
    static_cast<std::vector<int64_t>*>(c)->push_back(items);
    return 0;
  };
  EXPECT_EQ(ST_LzssDecodeToBuffer(packed.data(), int64_t(packed.size()), out.data(), 600000,
                                  record, &calls),
            600000);
  EXPECT_EQ(calls, std::vector<int64_t>{500000});
  auto stop = [](void*, int64_t) { return -1; };
  EXPECT_EQ(ST_LzssDecodeToBuffer(packed.data(), int64_t(packed.size()), out.data(), 600000,
                                  stop, nullptr),
            0);
}

// A PackBits decoder of the published format, for checking the packer.
Bytes unpack_bits(const Bytes& in) {
  Bytes out;
  for (size_t i = 0; i < in.size();) {
    int8_t c = int8_t(in[i++]);
    if (c >= 0) {
      for (int k = 0; k <= c; ++k) out.push_back(in[i++]);
    } else if (c != -128) {
      for (int k = 0; k < 1 - c; ++k) out.push_back(in[i]);
      ++i;
    }
  }
  return out;
}

Bytes run_length(const Bytes& data) {
  Bytes out;
  ST_RunLengthPack(data.data(), int64_t(data.size()),
                   [](void* c, uint8_t b) { static_cast<Bytes*>(c)->push_back(b); }, &out);
  return out;
}

TEST(StRunLength, VectorsAndRoundTrip) {
  EXPECT_EQ(run_length({0x61, 0x62, 0x63, 0x63, 0x63, 0x63}), (Bytes{0x01, 0x61, 0x62, 0xFD, 0x63}));
  EXPECT_EQ(run_length(Bytes(200, 0x62)), (Bytes{0x81, 0x62, 0xB9, 0x62}));
  EXPECT_EQ(run_length({}), Bytes{});
  std::mt19937 rng(11);
  for (int i = 0; i < 200; ++i) {
    Bytes data(rng() % 700);
    for (auto& b : data) b = uint8_t(rng() % 3);  // many runs
    if (i % 2) for (auto& b : data) b = uint8_t(rng());
    EXPECT_EQ(unpack_bits(run_length(data)), data) << i;
  }
}

}  // namespace

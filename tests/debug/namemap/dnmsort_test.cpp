// The name-map string table with its string index, the chunk stack, and
// the sort, unique and binary-search utilities, checked against brute-force
// models on seeded random data.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "gen_mem.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmsort.h"
#include "base/st_strutil.h"
#include "base/st_test_util.h"

namespace {

using sttest::FreshFlags;
using sttest::Messages;

// A name map being built, with the string index its builder would make.
class Builder {
 public:
  // The index comes zeroed from the calloc hook, so only the element size and smallest chunk of
  // its node stack need values here.
  Builder() : dnm_(STDnm_Create(43, nullptr)) {
    index_ = static_cast<STDnmStringIndex*>(gen_hook_calloc(1, sizeof(STDnmStringIndex)));
    index_->stack.elemSize = 32;
    index_->stack.minChunk = 4096;
    dnm_->stringIndex = index_;
    STDnm_StringTableInit(dnm_, 0);
  }
  // The stack's chunks go before the index that holds the stack, and the map's pointer is cleared
  // before STDnm_Free so that it meets no freed index.
  ~Builder() {
    ST_MemStackFree(&index_->stack);
    gen_hook_free(index_);
    dnm_->stringIndex = nullptr;
    STDnm_Free(dnm_);
  }
  STDnm* dnm() { return dnm_; }
  // Counts bytes, not texts: "abc" raises it by 4, its NUL included.
  int32_t count() { return *STDnm_TableCountField(dnm_, STDNM_Strings); }
  const char* at(uint64_t offset) {
    return static_cast<const char*>(*STDnm_TableArrayField(dnm_, STDNM_Strings)) + offset;
  }

 private:
  STDnm* dnm_;
  STDnmStringIndex* index_;
};

class Strings : public FreshFlags {};

TEST_F(Strings, EachTextIsStoredOnce) {
  Builder b;
  // The table starts with two bytes in use, so the first text lands at offset 2 and ends the table
  // at 2 + 4 = 6.
  EXPECT_EQ(b.count(), 2);
  EXPECT_EQ(STDnm_StringAdd(b.dnm(), "abc"), 2u);
  EXPECT_EQ(STDnm_StringAdd(b.dnm(), "abc"), 2u);
  EXPECT_EQ(b.count(), 6);
  EXPECT_EQ(STDnm_StringAdd(b.dnm(), ""), 0u);
  EXPECT_EQ(STDnm_StringAdd(b.dnm(), nullptr), 0u);
  EXPECT_EQ(b.count(), 6);
  // Main and main are different strings.
  EXPECT_EQ(STDnm_StringAdd(b.dnm(), "Main"), 6u);
  // "Main" with its NUL fills bytes 6 to 10, which puts "main" at 11.
  EXPECT_EQ(STDnm_StringAdd(b.dnm(), "main"), 11u);
  EXPECT_EQ(STDnm_StringAddFromIss(b.dnm(), 6), 6u);
  EXPECT_EQ(STDnm_StringAddFromIss(b.dnm(), 0), 0u);
}

TEST_F(Strings, SharedWithoutDuplicatesOnSeededRandomTexts) {
  Builder b;
  std::mt19937 rng(24);
  std::map<std::string, uint64_t> model;
  int64_t bytes = 2;
  for (int i = 0; i < 20000; ++i) {
    // Short texts over few letters: many repeats and hash collisions.
    std::string s(1 + rng() % 6, 'a');
    // Three letters and at most six places give 3 + 9 + 27 + 81 + 243 + 729 = 1092 texts, so most
    // of the 20000 adds are repeats.
    for (char& c : s) c = char('a' + rng() % 3);
    uint64_t offset = STDnm_StringAdd(b.dnm(), s.c_str());
    // emplace keeps an entry that is already there, so a repeated text is compared with the offset
    // of its first add.
    auto [it, added] = model.emplace(s, offset);
    if (added) bytes += int64_t(s.size()) + 1;
    ASSERT_EQ(offset, it->second) << s;
    ASSERT_STREQ(b.at(offset), s.c_str());
  }
  EXPECT_EQ(b.count(), bytes);
}

TEST_F(Strings, WithoutAStringIndexAnErrorAndZero) {
  STDnm* d = STDnm_Create(43, nullptr);
  STDnm_StringTableInit(d, 10);
  EXPECT_EQ(d->head[STDNM_Strings].max, 10);
  Messages m;
  // Zero is also the answer for an empty text, so the message is what marks this as a failure.
  EXPECT_EQ(STDnm_StringAdd(d, "x"), 0u);
  EXPECT_TRUE(m.contains("no string index"));
  STDnm_Free(d);
}

TEST_F(Strings, ChunkStackRoundsRequestsToWholeElements) {
  STMemStack s{};
  s.elemSize = 12;
  s.minChunk = 0;
  Messages m;
  // 30 bytes round up to three elements of 12, so 36 are handed out despite the message. With
  // minChunk 0 the chunk holds just the header and the request, which leaves cur at end.
  auto* p = static_cast<char*>(ST_MemStackChunkAlloc(&s, 30));
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(m.contains("[ST_MemStackChunkAlloc]: bytesRequested / elemSize mismatch!"));
  EXPECT_EQ(p - reinterpret_cast<char*>(s.chunks), 36);  // the header, in whole elements
  EXPECT_EQ(s.cur - p, 36);
  EXPECT_EQ(s.end, s.cur);
  // The next request starts a chunk and records how the old one was used.
  STMemStackChunk* first = s.chunks;
  m.clear();
  ASSERT_NE(ST_MemStackAlloc(&s, 12), nullptr);
  EXPECT_EQ(m.size(), 0u);
  EXPECT_EQ(s.chunks->previous, first);
  EXPECT_EQ(first->bytesLeft, 0u);
  s.minChunk = 1000;
  // The chunk before was filled exactly by its 12 bytes, so this request opens another, now under
  // the larger minimum, and the next 24 bytes follow directly at q + 12.
  char* q = static_cast<char*>(ST_MemStackChunkAlloc(&s, 12));
  EXPECT_EQ(static_cast<char*>(ST_MemStackAlloc(&s, 24)), q + 12);
  ST_MemStackFree(&s);
  EXPECT_EQ(s.chunks, nullptr);
}

TEST_F(Strings, BucketStatisticsReportTheLoadAgainstAnIdealHash) {
  // Two buckets, one a chain of four nodes: 4 nodes, 10 probes against
  // (2 * 2 + 4 - 1) * 4 / 4 = 7 of an ideal hash.
  STDnmStringNode chain[4] = {};
  // The nodes hang together through right alone. Finding each once costs 1 + 2 + 3 + 4 = 10
  // probes, and 10 / 7 is the 1.428571 expected below.
  for (int i = 0; i < 3; ++i) chain[i].right = &chain[i + 1];
  STDnmStringNode* buckets[2] = {&chain[0], nullptr};
  EXPECT_EQ(ST_TreeNodeCount(&chain[0]), 4);
  EXPECT_EQ(ST_TreeNodeCount(nullptr), 0);
  Messages m;
  EXPECT_EQ(ST_ReportBucketStats(buckets, 2, "T"), 0);
  EXPECT_EQ(m.size(), 0u);  // only while reportPerformance is set
  ST_SetDebugFlagFNumber(STFLAG_reportPerformance, 1);
  ST_ReportBucketStats(buckets, 2, "T");
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m.all()[0].text, "<libst>: T: size:    2 num:     4 corr:1.428571\n");
  // Three nodes are not above 2 * 3 / 2: nothing.
  m.clear();
  chain[2].right = nullptr;
  ST_ReportBucketStats(buckets, 2, "T");
  EXPECT_EQ(m.size(), 0u);

  // The name map's index: a few strings report nothing; many report the
  // probes of their buckets as a model of the hash counts them.
  Builder b;
  std::vector<int64_t> perBucket(ST_DNM_STRING_BUCKETS);
  auto add = [&](const std::string& text) {
    STDnm_StringAdd(b.dnm(), text.c_str());
    int length = 0;
    // The texts added here all differ, so each one means a new node in its bucket and the model
    // needs no check for repeats.
    ++perBucket[ST_RotateXorHash(text.c_str(), &length) % ST_DNM_STRING_BUCKETS];
  };
  // 100 strings stay far below the reporting limit of 16381 * 3 / 2, about 24571; the 40000 that
  // follow pass it.
  for (int i = 0; i < 100; ++i) add("s" + std::to_string(i));
  STDnm_StringStats(b.dnm());
  EXPECT_EQ(m.size(), 0u);
  for (int i = 0; i < 40000; ++i) add("name_" + std::to_string(i));
  STDnm_StringStats(b.dnm());
  ASSERT_EQ(m.size(), 1u);
  int64_t probes = 0;
  // A bucket of c nodes costs 1 + 2 + ... + c probes, so three nodes count 6.
  for (int64_t c : perBucket) probes += c * (c + 1) / 2;
  float ideal = float(2 * 16381 + 40100 - 1) * 40100.0f / float(2 * 16381);
  char expected[128];
  std::snprintf(expected, sizeof expected, "<libst>: Strings: size:16381 num: 40100 corr:%f\n",
                double(float(probes) / ideal));
  EXPECT_EQ(m.all()[0].text, expected);
}

TEST_F(Strings, ChunkStackInitSetsTheSmallestChunk) {
  STMemStack s;
  // The nonzero fill shows that the null pointers and sizes checked below come from the init call.
  std::memset(&s, 0xAB, sizeof s);
  ST_MemStackInit(&s, 32, 0);
  // A chunk count of 0 selects 510 elements, here 32 * 510 = 16320 bytes.
  EXPECT_EQ(s.minChunk, 32 * 510);
  EXPECT_EQ(s.chunks, nullptr);
  EXPECT_EQ(s.cur, nullptr);
  ST_MemStackInit(&s, 24, 1023);
  EXPECT_EQ(s.minChunk, 24 * 1023);
  EXPECT_EQ(s.elemSize, 24);
}

// The order field holds the starting position, which tells items of equal key apart and so exposes
// an unstable sort. An item is 8 bytes, the width ST_SwapU64 exchanges.
struct Item {
  int32_t key;
  int32_t order;
};

// The plain difference cannot overflow because the keys run from 0 to 19.
int by_key(void*, const void* a, const void* b) {
  return static_cast<const Item*>(a)->key - static_cast<const Item*>(b)->key;
}

// The searched key comes first and the element second; exchanging them would flip the sign and
// send the search the wrong way.
int key_vs_int(void*, const void* key, const void* e) {
  return *static_cast<const int32_t*>(key) - *static_cast<const int32_t*>(e);
}

TEST(Sorting, StableSortAndUniqueMatchTheModel) {
  std::mt19937 rng(7);
  for (int round = 0; round < 50; ++round) {
    int n = int(rng() % 200);
    std::vector<Item> items(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) items[size_t(i)] = {int32_t(rng() % 20), i};
    std::vector<Item> model = items;
    std::stable_sort(model.begin(), model.end(),
                     [](const Item& a, const Item& b) { return a.key < b.key; });
    ST_Sort(nullptr, items.data(), n, sizeof(Item), by_key, ST_SwapU64);
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(items[size_t(i)].key, model[size_t(i)].key);
      ASSERT_EQ(items[size_t(i)].order, model[size_t(i)].order);
    }
    auto last = std::unique(model.begin(), model.end(),
                            [](const Item& a, const Item& b) { return a.key == b.key; });
    // This relies on the sort above, since equal keys must be neighbours. The first item of each
    // run stays, as with std::unique, and items past kept are not compared.
    int32_t kept = ST_Unique(nullptr, items.data(), n, sizeof(Item), by_key, ST_SwapU64);
    ASSERT_EQ(kept, last - model.begin());
    for (int32_t i = 0; i < kept; ++i) ASSERT_EQ(items[size_t(i)].order, model[size_t(i)].order);
  }
  EXPECT_EQ(ST_Unique(nullptr, nullptr, 0, 8, by_key, ST_SwapU64), 0);
  ST_Sort(nullptr, nullptr, 0, 8, by_key, ST_SwapU64);
}

TEST(Sorting, BinarySearchWithAndWithoutHints) {
  std::vector<int32_t> v = {1, 3, 5, 7, 9};
  for (int32_t key = 0; key <= 10; ++key) {
    for (int32_t h = -1; h < 5; ++h) {
      // Each search gets its own copy, since ST_BSearch writes the position it found back through
      // the pointer.
      int32_t hint = h;
      auto* e = static_cast<int32_t*>(
          ST_BSearch(nullptr, &hint, &key, v.data(), 5, 4, key_vs_int));
      if (key % 2 == 1) {
        ASSERT_NE(e, nullptr) << key << " " << h;
        EXPECT_EQ(*e, key);
      } else {
        EXPECT_EQ(e, nullptr) << key << " " << h;
      }
    }
  }
  // Five is one past the last index. The hint is dropped with a message, yet the search still
  // finds 7 and stores its position, 3.
  int32_t hint = 5;
  int32_t key = 7;
  Messages m;
  auto* e = static_cast<int32_t*>(ST_BSearch(nullptr, &hint, &key, v.data(), 5, 4, key_vs_int));
  EXPECT_TRUE(m.contains("[ST_BSearch]: ignoring invalid hint"));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(hint, 3);
  EXPECT_EQ(ST_BSearch(nullptr, nullptr, &key, v.data(), 0, 4, key_vs_int), nullptr);
}

TEST(Sorting, CompareInt64AndSwappers) {
  EXPECT_EQ(ST_CompareInt64(5, 5), 0);
  EXPECT_EQ(ST_CompareInt64(4, 5), -1);
  EXPECT_EQ(ST_CompareInt64(6, 5), 1);
  // The difference wraps as the comparison is defined.
  EXPECT_EQ(ST_CompareInt64(INT64_MIN, 1), 1);
  const struct {
    void (*swap)(void*, void*, size_t);
    size_t width;
  } swaps[] = {{ST_SwapU32, 4}, {ST_SwapU64, 8}, {ST_SwapU32Pair, 8}, {ST_Swap16, 16},
               {ST_Swap24, 24}, {ST_Swap48, 48}, {ST_Swap104, 104}};
  for (const auto& s : swaps) {
    // The buffers are eight bytes longer than the widest swap, so a swapper that writes past its
    // width is caught.
    unsigned char a[112], b[112];
    std::memset(a, 1, sizeof a);
    std::memset(b, 2, sizeof b);
    // The size passed is 0, so the width must come from the swapper itself.
    s.swap(a, b, 0);
    for (size_t i = 0; i < sizeof a; ++i) {
      ASSERT_EQ(a[i], i < s.width ? 2 : 1) << s.width;
      ASSERT_EQ(b[i], i < s.width ? 1 : 2) << s.width;
    }
  }
}

}  // namespace

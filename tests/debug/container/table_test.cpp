// Table descriptors and table input/output.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "alloc_count.h"
#include "container/gfile_test_util.h"
#include "container/st_gfile.h"
#include "container/st_table.h"
#include "base/st_test_util.h"

using sttest::Bytes;
using sttest::ExitCalled;
using sttest::GFileRoundTrip;
using sttest::Messages;
using sttest::ThrowingExit;

namespace {

class StTable : public sttest::FreshFlags {};

// Reads the directory of three entries written at the start of the body.
struct ThreeTables {
  STTable dir[3]{};
};

TEST_F(StTable, TablesRoundTripThroughTheDirectory) {
  std::mt19937 rng(103);
  std::vector<uint8_t> bytes(5000);
  // Four distinct values in 5000 bytes leave many repeats, so the packed table has matches to
  // encode.
  for (auto& b : bytes) b = uint8_t('a' + rng() % 4);
  std::vector<uint32_t> words = {1, 0xDEADBEEF, 7};
  // The directory must be written, patched and read with the same wide value, so both layouts get
  // a full round trip, each with raw off and on.
  for (int wide : {0, 1})
    for (int raw : {0, 1}) {
      GFileRoundTrip rt(1, GADR_MODE_32BIT, raw);
      GFile* g = rt.out();
      STTable dir[4]{};
      dir[0].max = int32_t(bytes.size());
      dir[1].max = int32_t(words.size());
      dir[2].max = int32_t(bytes.size());
      dir[3].max = 0;  // no data at all
      // These fields play no part in reading the data. They are set so that the checks after the
      // directory is read show them carried through.
      dir[1].reserved = 77;
      dir[2].option1 = 5;
      int64_t at = 0;
      // The directory goes out before the tables, when their offsets are not yet known. Its place
      // is kept in at; the writes below fill in the offsets in dir, and the rewrite at the end
      // patches them into the file.
      STTable_WriteDirectory(g, dir, 4, &at, wide);
      void* p = bytes.data();
      EXPECT_EQ(STTable_ByteArrayIO(g, &dir[0], dir[0].max, &p, 1, 1), 0);
      p = words.data();
      EXPECT_EQ(STTable_WordArrayIO(g, &dir[1], dir[1].max, &p, 1, 1), 0);
      p = bytes.data();
      EXPECT_EQ(STTable_PackedByteArrayIO(g, &dir[2], dir[2].max, &p, 1, 1), 0);
      p = nullptr;
      EXPECT_EQ(STTable_ByteArrayIO(g, &dir[3], 0, &p, 1, 1), 0);
      // Offset 0 marks a table without data, so an empty table leaves no position in the
      // directory.
      EXPECT_EQ(dir[3].offset, 0);
      STTable_RewriteDirectoryOffsets(g, dir, 4, at, wide);

      g = rt.in();
      STTable in[3]{};
      // The reader must be placed at the directory first, since at is where the writer put it.
      gf_seek64(g, at);
      STTable_ReadDirectory(g, in, 3, 4, wide);  // the fourth entry is read past
      EXPECT_EQ(in[0].offset, dir[0].offset);
      EXPECT_EQ(in[2].offset, dir[2].offset);
      EXPECT_EQ(in[1].reserved, 77u);
      EXPECT_EQ(in[2].option1, 5);
      void* a0 = nullptr;
      void* a1 = nullptr;
      void* a2 = nullptr;
      int32_t c0 = 0, c1 = 0, c2 = 0;
      // Allocation takes the entry count from max in the directory and hands back both array and
      // count. The reads below then fill the array, so the order of the two steps matters.
      ASSERT_EQ(STTable_Alloc(&in[0], &c0, &a0, 1), 0);
      ASSERT_EQ(STTable_Alloc(&in[1], &c1, &a1, 4), 0);
      ASSERT_EQ(STTable_Alloc(&in[2], &c2, &a2, 1), 0);
      EXPECT_EQ(c0, 5000);
      EXPECT_EQ(STTable_ByteArrayIO(g, &in[0], c0, &a0, 1, 0), 0);
      EXPECT_EQ(STTable_WordArrayIO(g, &in[1], c1, &a1, 1, 0), 0);
      EXPECT_EQ(STTable_PackedByteArrayIO(g, &in[2], c2, &a2, 1, 0), 0);
      EXPECT_EQ(std::memcmp(a0, bytes.data(), bytes.size()), 0);
      EXPECT_EQ(std::memcmp(a1, words.data(), 12), 0);
      EXPECT_EQ(std::memcmp(a2, bytes.data(), bytes.size()), 0);
      EXPECT_EQ(static_cast<uint8_t*>(a0)[5000], 0);  // the spare zeroed element
      EXPECT_TRUE(in[2].state & ST_TABLE_LOADED);
      // A loaded table is left alone.
      EXPECT_EQ(STTable_Start(g, &in[2], 0), 0);
      STTable_Free(&in[0], &c0, &a0);
      STTable_Free(&in[1], &c1, &a1);
      STTable_Free(&in[2], &c2, &a2);
      // Freeing clears the pointer, the count and the loaded bit together, so the descriptor does
      // not claim data that is gone.
      EXPECT_EQ(a2, nullptr);
      EXPECT_EQ(c2, 0);
      EXPECT_FALSE(in[2].state & ST_TABLE_LOADED);
    }
}

TEST_F(StTable, EmptyTableHasNoDataAndLoadsWithoutAllocating) {
  GFileRoundTrip rt(1, GADR_MODE_32BIT);
  STTable e{};
  void* p = nullptr;
  EXPECT_EQ(STTable_ByteArrayIO(rt.out(), &e, 0, &p, 1, 1), 0);
  // An empty table writes nothing at all, not even an end marker.
  EXPECT_EQ(rt.body(), Bytes{});
  EXPECT_EQ(e.offset, 0);
  GFile* g = rt.in();
  STTable r{};
  // The count starts at 5 so that the 0 expected below proves it was stored.
  int32_t count = 5;
  // Counting starts after the file is open, so the allocations made for opening it are not charged
  // to the table.
  vektest::AllocCount allocs;
  EXPECT_EQ(STTable_Alloc(&r, &count, &p, 8), 0);
  EXPECT_EQ(STTable_ByteArrayIO(g, &r, count, &p, 1, 0), 0);
  EXPECT_EQ(allocs.allocations(), 0u);
  EXPECT_EQ(count, 0);
  // Loading an empty table still sets the loaded bit, although the array stays null.
  EXPECT_TRUE(r.state & ST_TABLE_LOADED);
}

// One table written with its marker, then its bytes damaged.  Its bytes
// are few values (groups of eight matches), or with mixed, a byte of any
// value now and then (groups of every length).
Bytes packed_table(int32_t count, int32_t readCount, const std::function<void(Bytes&)>& damage,
                   int* result, bool mixed = false) {
  std::vector<uint8_t> data(static_cast<size_t>(count));
  // The seed is the count, so a given count gives the same bytes on each run and neighbouring
  // counts give different ones.
  std::mt19937 rng(static_cast<uint32_t>(count));
  for (auto& b : data) b = uint8_t(mixed && rng() % 6 == 0 ? rng() : rng() % 5);
  GFileRoundTrip rt(1, GADR_MODE_32BIT);
  STTable e{};
  e.max = count;
  void* p = data.data();
  STTable_PackedByteArrayIO(rt.out(), &e, count, &p, 1, 1);
  Bytes file = sttest::header(1, 1, 1, 4);
  Bytes body = rt.body();
  // The damage is done to the body alone, before the file is put together behind a fresh header,
  // so the file still opens and the failure comes from the table.
  damage(body);
  file.insert(file.end(), body.begin(), body.end());
  FILE* s = sttest::stream_of(file);
  GFile g;
  EXPECT_EQ(gf_open(&g, s, "p"), &g);
  // The copy keeps the offset found while writing. The reader's max may be set larger than what
  // was written, to claim more bytes than the packed data holds.
  STTable r = e;
  r.max = readCount;
  // The state is cleared because a table marked loaded is left alone, and the read would then
  // check nothing.
  r.state = 0;
  void* a = nullptr;
  int32_t n = 0;
  STTable_Alloc(&r, &n, &a, 1);
  *result = STTable_PackedByteArrayIO(&g, &r, n, &a, 1, 0);
  if (*result == 0) {
    EXPECT_EQ(std::memcmp(a, data.data(), data.size()), 0);
  }
  STTable_Free(&r, &n, &a);
  gf_close(&g);
  std::fclose(s);
  // The body is returned after the damage, so that a caller can check how large the packed table
  // came out.
  return body;
}

TEST_F(StTable, PackedTablesAreCheckedBeforeTheyAreUnpacked) {
  int result = -1;
  auto none = [](Bytes&) {};
  packed_table(3000, 3000, none, &result);
  // A result of 0 also means the bytes matched, since packed_table compares them on success.
  EXPECT_EQ(result, 0);
  // Data that unpacks to one byte fewer than the count.
  packed_table(2999, 3000, none, &result);
  EXPECT_EQ(result, 1);
  // Tables whose packed bytes come to the reader in many pieces.
  EXPECT_GT(packed_table(600000, 600000, none, &result).size(), 3u * 64 * 1024);
  EXPECT_EQ(result, 0);
  packed_table(599999, 600000, none, &result);
  EXPECT_EQ(result, 1);
  // Read blocks that end at other places in the groups, and the table's end
  // marker found where the packed bytes end.
  for (int32_t count = 300000; count < 300008; ++count) {
    packed_table(count, count, none, &result, true);
    EXPECT_EQ(result, 0) << count;
  }
  // The "PACK" word missing.
  packed_table(100, 100, [](Bytes& b) { b[0] = 'X'; }, &result);
  EXPECT_EQ(result, 1);
  // Packed lengths: negative, beyond the work buffer, beyond the file, too
  // short to unpack to the count.
  auto length = [](int32_t L) {
    return [L](Bytes& b) {
      // ci32 after the four "PACK" bytes, rewritten as a five-byte LEB128.
      Bytes leb;
      uint32_t v = uint32_t(L);
      // Four bytes carry seven bits each with the continuation bit set, whatever the value. For
      // 201 they are C9 81 80 80, and the last byte is 00.
      for (int i = 0; i < 4; ++i) leb.push_back(uint8_t((v >> (7 * i)) & 0x7F) | 0x80);
      // The fifth byte holds bits 28 to 31. For a negative length the three bits above them must
      // be set as sign extension, so -1 ends in 7F.
      leb.push_back(uint8_t((v >> 28) & 0x0F) | (L < 0 ? 0x70 : 0));
      // The length already in the body takes as many bytes as its value needs. The loop counts
      // them up to the first byte without the continuation bit, so that the whole old number is
      // replaced and the packed data still follows directly.
      size_t old = 1;
      while (b[4 + old - 1] & 0x80) ++old;
      b.erase(b.begin() + 4, b.begin() + 4 + long(old));
      b.insert(b.begin() + 4, leb.begin(), leb.end());
    };
  };
  // The table's 100 bytes pack to 113 at most, a flag byte being added for each eight items, so
  // 150 runs past the end of the file even with the end marker counted. Three packed bytes hold a
  // flag byte and one reference, 18 bytes at most, far from 100.
  for (int32_t L : {-1, 201, 150, 3}) {
    packed_table(100, 100, length(L), &result);
    EXPECT_EQ(result, 1) << L;
  }
}

// A packed table of 300000 bytes (its read blocks end inside groups) read
// from files that end early: inside its end markers, and, with the end of
// the file taken for later than it is, inside its packed bytes.  The read
// fails, having wanted bytes past the end of the file; the whole file
// reads without reaching that end.
TEST_F(StTable, PackedTablesOnCutFilesFailAtTheEndOfTheFile) {
  std::vector<uint8_t> data(300000);
  std::mt19937 rng(11);
  for (auto& b : data) b = uint8_t(rng() % 6 == 0 ? rng() : rng() % 5);
  GFileRoundTrip rt(1, GADR_MODE_32BIT);
  STTable e{};
  e.max = int32_t(data.size());
  void* p = data.data();
  ASSERT_EQ(STTable_PackedByteArrayIO(rt.out(), &e, e.max, &p, 1, 1), 0);
  const Bytes body = rt.body();
  struct Case {
    // How many bytes of the body stay in the file. The end marker takes the last eight, so size -
    // 4 cuts it in half, size - 8 removes it, and size - 9 also loses the last packed byte.
    size_t keep;
    bool endTakenForLater;
    int result;
    // The expected readEof: it tells a read that ran out of bytes from one refused beforehand.
    int endReached;
  };
  const Case cases[] = {
      {body.size(), false, 0, 0},
      {body.size() - 4, false, 1, 1},
      {body.size() - 8, false, 1, 1},
      {body.size() / 2, true, 1, 1},
      {body.size() - 9, true, 1, 1},
  };
  for (const Case& c : cases) {
    Bytes file = sttest::header(1, 1, 1, 4);
    file.insert(file.end(), body.begin(), body.begin() + long(c.keep));
    FILE* s = sttest::stream_of(file);
    GFile g;
    ASSERT_EQ(gf_open(&g, s, "p"), &g);
    // Moving the known end a megabyte further lets the packed length pass the check against the
    // file size, so the failure has to come from the reading itself.
    if (c.endTakenForLater) g.endOffset += 1u << 20;
    STTable r = e;
    r.state = 0;
    void* a = nullptr;
    int32_t n = 0;
    STTable_Alloc(&r, &n, &a, 1);
    EXPECT_EQ(STTable_PackedByteArrayIO(&g, &r, n, &a, 1, 0), c.result) << c.keep;
    EXPECT_EQ(g.readEof, c.endReached) << c.keep;
    if (c.result == 0) {
      EXPECT_EQ(std::memcmp(a, data.data(), data.size()), 0);
    }
    STTable_Free(&r, &n, &a);
    gf_close(&g);
    std::fclose(s);
  }
}

TEST_F(StTable, EndMarkerMustBeComplete) {
  // The marker is two words. The first is right both times and the second is once right and once a
  // different value, so a reader that checked just the first would pass both.
  for (uint32_t second : {uint32_t(ST_TABLE_END_MARKER_2), 0x54424C5Eu}) {
    Bytes file = sttest::header(1, 1, 0, 4);
    file.insert(file.end(), {7, 0x5B, 0x45, 0x4E, 0x44});
    // The word is laid down with its highest byte first, to match the order of the first marker
    // word above.
    for (int i = 3; i >= 0; --i) file.push_back(uint8_t(second >> (8 * i)));
    FILE* s = sttest::stream_of(file);
    GFile g;
    ASSERT_EQ(gf_open(&g, s, "m"), &g);
    STTable e{};
    // The table starts right behind the 20 bytes of the header, at the byte 7.
    e.offset = 20;
    e.max = 1;
    uint8_t byte = 0;
    void* p = &byte;
    int r = STTable_ByteArrayIO(&g, &e, 1, &p, 1, 0);
    EXPECT_EQ(r, second == ST_TABLE_END_MARKER_2 ? 0 : 1);
    // The data byte arrives even when the marker is wrong, because the marker is checked after the
    // data. A caller has to go by the result and not by the array's contents.
    EXPECT_EQ(byte, 7);
    gf_close(&g);
    std::fclose(s);
  }
}

TEST_F(StTable, GrowthRuleAndItsLimits) {
  // Three limits shape the growth. Normally the size doubles plus one, 100 to 201. A single step
  // adds no more than 0x20000000 entries, so 0x40000000 becomes 0x60000000. The whole table stays
  // within 0x7FFFFFF0 bytes, which for four-byte entries is 0x1FFFFFFC.
  EXPECT_EQ(STTable_GrowStep("op", "Syms", 4, 100, 1), 201);
  EXPECT_EQ(STTable_GrowStep("op", "Syms", 4, 0x10000000, 1), 0x1FFFFFFC);
  EXPECT_EQ(STTable_GrowStep("op", "Syms", 1, 0x40000000, 5), 0x60000000);
  {
    Messages m;
    ThrowingExit exit;
    // The table is already at the largest count for four-byte entries, so no growth is possible
    // and the call ends the program. ThrowingExit turns that exit into an exception the test can
    // catch.
    EXPECT_THROW(STTable_GrowStep("STDbg_TableDouble", "Syms", 4, 0x1FFFFFFC, 1), ExitCalled);
    EXPECT_EQ(m.text(), "<libst>: [STDbg_TableDouble]: \"Syms\" table entry limit exceeded\n");
    EXPECT_EQ(m.all()[0].level, 2u);
    m.clear();
    // While reading, the same limit fails the table instead.
    EXPECT_EQ(STTable_GrowStepForRead("read", "Auxs", 4, 0x1FFFFFFC, 1), -1);
    EXPECT_EQ(m.all()[0].level, 3u);
    m.clear();
    // An entry size of 0 gives no limit to compute; it is answered with -1 and a message instead
    // of an exit.
    EXPECT_EQ(STTable_GrowStep("op", "Syms", 0, 10, 1), -1);
    EXPECT_EQ(m.size(), 1u);
  }
  ST_SetDebugFlagFNumber(STFLAG_stressTableDoubling, 1);
  // Under the stress flag the step is small, 100 to 111, so tables are grown far more often.
  EXPECT_EQ(STTable_GrowStep("op", "Syms", 4, 100, 1), 111);
  ST_SetDebugFlagFNumber(STFLAG_stressTableDoubling, 0);
  // Forcing the overflow takes the limit path once, then the flag is clear.
  ST_SetDebugFlagFNumber(STFLAG_ForceTableOverflow, 1);
  // The forced step gives 0x20000064 entries, which is over 0x1FFFFFFC for four-byte entries, so
  // the capped value is expected.
  EXPECT_EQ(STTable_GrowStep("op", "Syms", 4, 100, 1), 100 + 0x20000000 > 0x1FFFFFFC
                                                            ? 0x1FFFFFFC
                                                            : 100 + 0x20000000);
  EXPECT_EQ(STConfig_GetOption(STFLAG_ForceTableOverflow), 0);
  EXPECT_EQ(STTable_GrowStep("op", "Syms", 4, 100, 1), 201);
  EXPECT_EQ(STTable_GrowStep("op", "Syms", 64, 100, 1), 201);
  // The flag cleared itself on its first use and must be set again. With one-byte entries the cap
  // is far away, so the full step of 0x20000000 shows.
  ST_SetDebugFlagFNumber(STFLAG_ForceTableOverflow, 1);
  EXPECT_EQ(STTable_GrowStep("op", "Syms", 1, 100, 1), 100 + 0x20000000);
}

// The contents are copied when a block is freed, since they may not be read afterwards.
std::vector<std::pair<void*, std::vector<uint8_t>>>& freed() {
  static std::vector<std::pair<void*, std::vector<uint8_t>>> v;
  return v;
}
size_t g_block_bytes = 0;
gen_free_fn g_saved_free = nullptr;
void recording_free(void* p) {
  // The size is not known from the pointer: g_block_bytes are copied from any block freed while it
  // is nonzero. It may therefore be set only while the blocks being freed have at least that many
  // bytes.
  if (p != nullptr && g_block_bytes != 0) {
    auto* b = static_cast<uint8_t*>(p);
    freed().push_back({p, std::vector<uint8_t>(b, b + g_block_bytes)});
  }
  // The block is passed on to the hook that was in place before, after the copy is taken.
  g_saved_free(p);
}

TEST_F(StTable, BuildAllocationGrowsKeepsAndClears) {
  for (int trash : {0, 1}) {
    ST_SetDebugFlagFNumber(STFLAG_trashOldTableAfterGrowing, trash);
    STTable e{};
    e.max = 10;
    int32_t count = 0;
    void* a = nullptr;
    STTable_AllocForBuild(&e, &count, &a, 8);
    ASSERT_NE(a, nullptr);
    // The ten entries of eight bytes are filled with a pattern, so that the grown table can be
    // checked for what was kept (bytes 0 to 79) and what was cleared (80 to 159).
    std::memset(a, 0x5C, 80);
    count = 10;
    e.max = 20;
    freed().clear();
    // Recording is switched on just around the growing call, whose old block has exactly these 80
    // bytes, and the hook is put back before the table is freed.
    g_block_bytes = 80;
    g_saved_free = gen_alloc_hooks.free_hook;
    gen_alloc_hooks.free_hook = recording_free;
    STTable_AllocForBuild(&e, &count, &a, 8);
    gen_alloc_hooks.free_hook = g_saved_free;
    g_block_bytes = 0;
    auto* b = static_cast<uint8_t*>(a);
    for (int i = 0; i < 80; ++i) ASSERT_EQ(b[i], 0x5C) << i;
    for (int i = 80; i < 160; ++i) ASSERT_EQ(b[i], 0) << i;
    EXPECT_EQ(count, 10);  // the caller keeps the count
    // The trash flag has the old block overwritten with 0xAB before it is freed, so stale pointers
    // into it read an obvious pattern. With the flag off, the way the old block is released is not
    // checked.
    if (trash) {
      ASSERT_EQ(freed().size(), 1u);
      EXPECT_EQ(freed()[0].second, std::vector<uint8_t>(80, 0xAB));
    }
    Messages m;
    count = 20;
    e.max = 5;
    STTable_AllocForBuild(&e, &count, &a, 8);
    // The sizes are in bytes: 20 entries of 8 make 160, and 5 make 40. Shrinking is reported but
    // does not stop the program.
    EXPECT_EQ(m.text(), "<libst>: table is shrinking from 160 to 40\n\n");
    STTable_Free(&e, &count, &a);
  }
  Messages m;
  ThrowingExit exit;
  STTable e{};
  e.max = 1;
  // A missing array pointer and a negative max are fatal while building; the read allocation in
  // the next test answers -1 for both.
  EXPECT_THROW(STTable_AllocForBuild(&e, nullptr, nullptr, 8), ExitCalled);
  e.max = -1;
  void* a = nullptr;
  EXPECT_THROW(STTable_AllocForBuild(&e, nullptr, &a, 8), ExitCalled);
  EXPECT_EQ(m.text(),
            "<libst>: STTable_AllocForBuild: NULL table given.\n"
            "<libst>: STTable_AllocForBuild: table max is negative.\n");
}

TEST_F(StTable, ReadAllocationCases) {
  int32_t count = 9;
  void* a = nullptr;
  STTable e{};
  // -1 stands for a bad argument or descriptor; 1 is used below for memory that cannot be had or a
  // count that is too large.
  EXPECT_EQ(STTable_Alloc(&e, &count, nullptr, 4), -1);
  e.max = -1;
  EXPECT_EQ(STTable_Alloc(&e, &count, &a, 4), -1);
  e.max = 3;
  e.state = ST_TABLE_NOT_WANTED;
  // A table that is not wanted counts as success, but the count becomes 0 so that no one walks an
  // array that was not allocated.
  EXPECT_EQ(STTable_Alloc(&e, &count, &a, 4), 0);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(count, 0);
  e.state = 0;
  {
    vektest::AllocCount allocs;
    allocs.fail = true;
    EXPECT_EQ(STTable_Alloc(&e, &count, &a, 4), 1);
    // After a failed allocation the table is marked not wanted, so the state has to be cleared
    // before the next case.
    EXPECT_TRUE(e.state & ST_TABLE_NOT_WANTED);
  }
  // A claim past the largest table a writer makes is refused unallocated.
  e.state = 0;
  // One entry more than 0x1FFFFFFC, the cap for four-byte entries in the growth rule.
  e.max = 0x7FFFFFF0 / 4 + 1;
  {
    vektest::AllocCount allocs;
    EXPECT_EQ(STTable_Alloc(&e, &count, &a, 4), 1);
    EXPECT_EQ(allocs.allocations(), 0u);
  }
  e.max = 3;
  e.state = 0;
  EXPECT_EQ(STTable_Alloc(&e, &count, &a, 4), 0);
  EXPECT_EQ(count, 3);
  // The loop covers four entries for a count of 3: the extra one is allocated and zeroed as well.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(static_cast<uint32_t*>(a)[i], 0u);
  void* kept = a;
  EXPECT_EQ(STTable_Alloc(&e, &count, &a, 4), 0);  // an array already there
  EXPECT_EQ(a, kept);
  STTable_Free(&e, &count, &a);
}

TEST_F(StTable, DirectoryClaimsAreBoundedByTheFile) {
  Bytes file = sttest::header(1, 1, 1, 4);
  file.resize(file.size() + 100);
  FILE* s = sttest::stream_of(file);
  GFile g;
  ASSERT_EQ(gf_open(&g, s, "d"), &g);
  STTable e{};
  e.offset = 20;
  // From offset 20 the file has 100 bytes left. 25 entries of four bytes fill them exactly and
  // fit; 26 need 104 and do not.
  e.max = 25;
  EXPECT_EQ(STTable_MaxFitsFile(&g, &e, 4), 1);
  e.max = 26;
  EXPECT_EQ(STTable_MaxFitsFile(&g, &e, 4), 0);
  e.max = 0x7FFFFFFF;
  EXPECT_EQ(STTable_MaxFitsFile(&g, &e, 1), 0);
  // A start beyond the end of the file fails even for a single byte.
  e.offset = 1000;
  e.max = 1;
  EXPECT_EQ(STTable_MaxFitsFile(&g, &e, 1), 0);
  e.max = -1;
  EXPECT_EQ(STTable_MaxFitsFile(&g, &e, 1), 0);
  gf_close(&g);
  std::fclose(s);
}

TEST_F(StTable, NarrowOffsets) {
  Messages m;
  EXPECT_EQ(STTable_OffsetToU32(0x7FFFFFFF), 0x7FFFFFFFu);
  EXPECT_EQ(m.size(), 0u);
  // The value would fit an unsigned 32-bit word, yet it is reported: the limit is 0x7FFFFFFF. The
  // conversion goes on all the same and keeps the low 32 bits, so 0x100000010 becomes 0x10.
  EXPECT_EQ(STTable_OffsetToU32(0x80000000LL), 0x80000000u);
  EXPECT_EQ(STTable_OffsetToU32(0x100000010LL), 0x10u);
  EXPECT_EQ(m.text(),
            "<libst>: offset is too large: 0x80000000\n\n"
            "<libst>: offset is too large: 0x100000010\n\n");
}

TEST_F(StTable, TypeWordConversion) {
  // bt 10, no qualifiers.
  uint32_t T = 10u << 6, M = 0, I = 0xFFFFFFFF, J = 0xFFFFFFFF, K = 0xFFFFFFFF;
  // The output words start as all ones, so the zeros expected in J and K show that they are
  // written even when they have nothing to hold.
  EXPECT_EQ(ST_ConvertTypes(&T, &M, &I, &J, &K), 0);
  // The type number moves from bit 6 of the old word to bit 8 of the new one.
  EXPECT_EQ(I, 10u << 8);
  EXPECT_EQ(J, 0u);
  EXPECT_EQ(K, 0u);
  uint32_t T2 = 0xFFFFFFFF, M2 = 0xFFFFFFFF;
  int hasM = 5;
  EXPECT_EQ(ST_UnconvertTypes(&I, &J, &K, &T2, &M2, &hasM), 0);
  EXPECT_EQ(T2, T);
  EXPECT_EQ(hasM, 0);
  // Missing words.
  EXPECT_EQ(ST_ConvertTypes(nullptr, &M, &I, &J, &K), 0);
  EXPECT_EQ(ST_ConvertTypes(&T, &M, nullptr, &J, &K), 1);
  // Bit 29 starts the old word's top group of qualifiers. Without the J word the conversion fails.
  uint32_t more = 1u << 29;
  EXPECT_EQ(ST_ConvertTypes(&more, &M, &I, nullptr, &K), 1);
  // Bit 1 says that the type continues in the M word, so a null M is an error here, while in the
  // plain case it would not be needed.
  uint32_t continued = (1u << 29) | 2u;
  EXPECT_EQ(ST_ConvertTypes(&continued, nullptr, &I, &J, &K), 1);
  uint32_t M17 = 1u << 17;
  EXPECT_EQ(ST_ConvertTypes(&continued, &M17, &I, &J, nullptr), 1);
}

TEST_F(StTable, SeventeenQualifiersAreTooManyForTheOldLayout) {
  // Qualifier 1 (pointer) at every position up to q16.
  uint32_t I = (1u << 1) | (1u << 16) | (1u << 20) | (1u << 24) | (1u << 28);
  uint32_t J = (1u << 0) | (1u << 4) | (1u << 8) | (1u << 12) | (1u << 20) | (1u << 24) |
               (1u << 28) | (1u << 17);
  uint32_t K = (1u << 0) | (1u << 4) | (1u << 8) | (1u << 12) | (1u << 16) | (1u << 20);
  uint32_t T = 0, M = 0;
  int hasM = 0;
  Messages m;
  // The old layout has room for sixteen qualifiers, q0 to q15. By default the seventeenth is
  // dropped without a message and the call still succeeds; with the warning flag set, the same
  // input fails.
  EXPECT_EQ(ST_UnconvertTypes(&I, &J, &K, &T, &M, &hasM), 0);
  EXPECT_EQ(m.size(), 0u);
  EXPECT_EQ(hasM, 1);
  EXPECT_EQ(M >> 29, 1u);  // q15 kept
  ST_SetDebugFlagFNumber(STFLAG_warnForTruncatedTypeInformation, 1);
  EXPECT_EQ(ST_UnconvertTypes(&I, &J, &K, &T, &M, &hasM), 1);
  EXPECT_EQ(m.text(),
            "<libst>: ST_UnconvertTypes: new types too complex to convert to old format.\n\n");
}

TEST_F(StTable, OldTypeWordsSurviveConversionBothWays) {
  std::mt19937 rng(7);
  for (int i = 0; i < 20000; ++i) {
    // A well-formed old word: qualifier groups only where the layout has
    // room for them, and the more word only when the type is continued.
    uint32_t T = rng(), M = rng() & ~1u;
    // Every third word loses its top qualifier group, so types with few qualifiers come up often
    // enough among the random ones.
    if (i % 3 == 0) T &= ~(7u << 29);
    // Groups are filled in order: bits 13 to 15 and the continuation bit may be set only if the
    // top group is. A gap would not survive the trip, since the new layout has no place for it.
    if ((T >> 29) == 0) T &= ~((7u << 13) | 2u);
    if (i % 5 == 0) T &= ~2u;
    if (!(T & 2u)) M = 0;
    else if (((M >> 1) & 7) == 0) M |= 1u << 1;
    // The same rule holds in the M word: an empty group at bit 17 ends the list, so the groups
    // above it are cleared and bits 0 to 16 stay.
    if (((M >> 17) & 7) == 0) M &= 0x1FFFFu;
    uint32_t I, J, K, T2, M2;
    ASSERT_EQ(ST_ConvertTypes(&T, &M, &I, &J, &K), 0);
    int hasM = -1;
    ASSERT_EQ(ST_UnconvertTypes(&I, &J, &K, &T2, &M2, &hasM), 0);
    ASSERT_EQ(T2, T) << std::hex << T << " " << M;
    ASSERT_EQ(hasM, (T & 2u) ? 1 : 0);
    // M2 has a meaning only when hasM is set, so it is compared just for continued types.
    if (hasM) {
      ASSERT_EQ(M2, M) << std::hex << T << " " << M;
    }
  }
}

}  // namespace

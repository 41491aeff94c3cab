// What the symbol-table library relies on of the general support library,
// the address layer and the utility library, checked where the library uses
// it.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "gadr.h"
#include "gen_fcontent.h"
#include "gen_fileio.h"
#include "gen_mem.h"
#include "gen_path.h"
#include "gen_select.h"
#include "base/st_test_util.h"
#include "ut_textbuffer.h"

using sttest::Messages;

namespace {

// Checks single library calls in small cases: a sort, archive recognition on an open stream,
// replacing a file, address arithmetic and message formatting. Where a call reports through
// diagnostics, a Messages object collects the text so that it can be checked beside the result.
// Address results depend on a current mode held outside the tests, so blocks that need a
// particular mode set it through a guard that puts the old one back.
struct Keyed {
  int key, order;
};

int by_key(void*, const void* a, const void* b) {
  // Keys stay within 0 to 4 here, so the subtraction cannot overflow.
  return static_cast<const Keyed*>(a)->key - static_cast<const Keyed*>(b)->key;
}

TEST(StServices, StableSortKeepsEqualKeysInOrder) {
  for (size_t n : {size_t(10), size_t(1000)}) {
    std::vector<Keyed> v(n);
    // Since 7919 % 5 is 4, keys run 0, 4, 3, 2, 1, 0 and so on; order records the starting
    // position, which exposes swapped equals.
    for (size_t i = 0; i < n; ++i) v[i] = {int((i * 7919) % 5), int(i)};
    gen_qsort_stable(nullptr, v.data(), n, sizeof(Keyed), by_key, nullptr);
    for (size_t i = 1; i < n; ++i) {
      ASSERT_LE(v[i - 1].key, v[i].key) << n;
      if (v[i - 1].key == v[i].key) {
        ASSERT_LT(v[i - 1].order, v[i].order) << n;
      }
    }
  }
}

TEST(StServices, ArchiveKindsAndThePositionKept) {
  struct Case {
    std::string bytes;
    int kind;
  };
  const Case cases[] = {
      {"!<arch>\nmember", 2}, {"!<arch64>\nmember", 5}, {"!<arch>\r\nmember", 6},
      {"!<arXXXXmember", 0},  {"plain text file", 1},
  };
  Messages m;
  for (const Case& c : cases) {
    // Read where the stream stands (a member inside a larger file).
    FILE* f = std::tmpfile();
    std::fputs("xyz", f);
    std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
    // The seek is also required by C between writing and reading one stream; offset 3 skips "xyz",
    // so a call that rewound to 0 would fail the ftell check.
    std::fseek(f, 3, SEEK_SET);
    EXPECT_EQ(gen_archive_kind(f, "lib.dla"), c.kind) << c.bytes;
    EXPECT_EQ(std::ftell(f), 3);
    std::fclose(f);
  }
  EXPECT_TRUE(m.contains("archive file 'lib.dla' has had carriage-returns"));
}

TEST(StServices, PathsFilesAndAllocation) {
  char* p = gen_replace_ext("x/a.b.exe", ".dnm");
  EXPECT_STREQ(p, "x/a.b.dnm");
  gen_hook_free(p);

  char dir[] = "/tmp/st_services_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string from = std::string(dir) + "/a.dnmtmp", to = std::string(dir) + "/a.dnm";
  // Both files exist beforehand, so the rename has to replace its target; reading "new" back
  // proves it.
  for (const auto& [name, text] : {std::pair{from, "new"}, std::pair{to, "old"}}) {
    FILE* f = std::fopen(name.c_str(), "w");
    std::fputs(text, f);
    std::fclose(f);
  }
  EXPECT_EQ(gen_rename(from.c_str(), to.c_str()), 0);
  FILE* f = std::fopen(to.c_str(), "r");
  char buf[8] = {};
  ASSERT_NE(std::fgets(buf, sizeof buf, f), nullptr);
  std::fclose(f);
  EXPECT_STREQ(buf, "new");
  std::remove(to.c_str());
  // Succeeds only on an empty directory: the rename took away one file and the remove the other.
  rmdir(dir);

  EXPECT_EQ(gen_alloc_hooks.calloc_hook(0, 16), nullptr);
}

class Mode {
 public:
  // gadr_set_mode returns the mode it replaces, which the destructor sets again.
  explicit Mode(GAdrMode m) : old_(gadr_set_mode(m)) {}
  ~Mode() { gadr_set_mode(old_); }

 private:
  GAdrMode old_;
};

TEST(StServices, AddressModesEncodingsAndArithmetic) {
  Messages m;
  const std::pair<GAdrMode, uint32_t> encodings[] = {
      {GADR_MODE_16BIT, 2}, {GADR_MODE_16BIT_16SEG, 66}, {GADR_MODE_32BIT, 4}, {GADR_MODE_64BIT, 8}};
  for (auto [mode, enc] : encodings) {
    EXPECT_EQ(gadr_encoding_from_mode(mode), enc);
    EXPECT_EQ(gadr_mode_from_encoding(enc), mode);
  }
  // Must precede the lookup of 7, which adds a message.
  EXPECT_EQ(m.size(), 0u);
  EXPECT_EQ(gadr_mode_from_encoding(7), GADR_MODE_32BIT);
  EXPECT_TRUE(m.contains("[gadr_mode_from_encoding]: unknown mode!"));

  {
    Mode mode(GADR_MODE_32BIT);
    GAdr x{20, 0}, lo{10, 0}, hi{2, 0};
    m.clear();
    gadr_range_test(&x, &lo, &hi);
    EXPECT_TRUE(m.contains("gadr: invalid range"));
    GAdr a{0xFFFFFFFFu, 7}, b{2, 0};
    gadr_add_to(&a, &b);
    // 0xFFFFFFFF + 2 is 0x100000001, of which the low word keeps 1.
    EXPECT_EQ(a.low, 1u);  // wraps inside the low word
  }
  {
    Mode mode(GADR_MODE_64BIT);
    GAdr a{0, 2}, b{0xFFFFFFFFu, 1};
    // The low words alone, 0 against 0xFFFFFFFF, would order these the other way.
    EXPECT_EQ(gadr_compare(&a, &b), 1);  // the high word first
    EXPECT_STREQ(gadr_format_padded(&b), "0x00000001_ffffffff");
  }
  const std::pair<GAdrMode, const char*> texts[] = {
      {GADR_MODE_16BIT, "0x1234"}, {GADR_MODE_16BIT_16SEG, "0x00561234"},
      {GADR_MODE_32BIT, "0x00561234"}};
  for (auto [mode_value, text] : texts) {
    Mode mode(mode_value);
    GAdr a{0x00561234u, 0};
    EXPECT_STREQ(gadr_format_padded(&a), text) << mode_value;
  }
}

std::string vas(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  char* s = gen_vasprintf(format, ap);
  va_end(ap);
  // Copies the text before its buffer is freed.
  std::string r = s;
  gen_hook_free(s);
  return r;
}

TEST(StServices, SixtyFourBitConversionsOfTheMessages) {
  // The value is positive in 64 bits; sign extension from 32 would print ffffffff80000000.
  EXPECT_EQ(vas("0x%I64x", int64_t(0x80000000)), "0x80000000");
  EXPECT_EQ(vas("%I64d", int64_t(-8)), "-8");
}

}  // namespace

// Mapped views of files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gen_shlib.h"

namespace {

struct File {
  std::string path;
  int fd = -1;
  explicit File(size_t size) {
    char t[] = "/tmp/h8mapXXXXXX";
    // mkstemp fills in the X characters in place, so the path is copied only afterwards.
    fd = mkstemp(t);
    path = t;
    std::vector<unsigned char> data(size);
    // i * 7 alone repeats every 256 bytes; adding i >> 8 shifts each block by one. Byte 0 is 0 and
    // byte 256 is 1793, stored as 1, so a view that is off by a block shows.
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<unsigned char>(i * 7 + (i >> 8));
    EXPECT_EQ(write(fd, data.data(), size), static_cast<ssize_t>(size));
  }
  ~File() {
    close(fd);
    unlink(path.c_str());
  }
  unsigned char byte(size_t i) const { return static_cast<unsigned char>(i * 7 + (i >> 8)); }
};

TEST(MapView, OffsetsAgainstTheGranularity) {
  File f(0x30000);
  const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  struct Case {
    uint64_t granularity;  // 0: the page size
    uint64_t offset;
  } cases[] = {{0, 0}, {0, 1}, {0, page - 1}, {0, page}, {0, 0x12345},
               {0x10000, 0x12345}, {0x10000, 0x10000}, {0x10000, 0x2ffff}};
  for (const Case &c : cases) {
    gen_map_set_granularity(c.granularity);
    uint64_t g = gen_map_granularity();
    gen_map_view_t *v = nullptr;
    auto *p = static_cast<unsigned char *>(gen_map_view(f.fd, 1, c.offset, 1, 0, &v));
    ASSERT_NE(p, nullptr) << c.offset;
    ASSERT_NE(v, nullptr);
    // A view begins at a multiple of the granularity and the pointer is moved up by the rest.
    // Offset 0x12345 with 0x10000 gives d = 0x2345, a base at 0x10000 and a length of 0x2346.
    uint64_t d = c.offset % g;
    EXPECT_EQ(static_cast<unsigned char *>(v->base) + d, p);
    EXPECT_EQ(v->length, 1 + d);
    EXPECT_EQ(*p, f.byte(c.offset)) << c.offset;
    EXPECT_EQ(gen_unmap(v), 0);
  }
  // The granularity is a process-wide setting, so 0 puts the page size back for later tests.
  gen_map_set_granularity(0);
  EXPECT_EQ(gen_map_granularity(), page);
  EXPECT_EQ(gen_unmap(nullptr), -1);
}

TEST(MapView, PastTheEndAndWholeFile) {
  File f(100);
  gen_map_view_t *v = reinterpret_cast<gen_map_view_t *>(1);
  // Read-only past the end would fault on access: refused.
  EXPECT_EQ(gen_map_view(f.fd, 200, 0, 1, 0, &v), nullptr);
  EXPECT_EQ(v, nullptr);
  // Length 0 maps to the end of the file.
  auto *p = static_cast<unsigned char *>(gen_map_view(f.fd, 0, 10, 1, 0, &v));
  ASSERT_NE(p, nullptr);
  // The view starts at file offset 0, so its length is 100, not 90. The pointer stands at byte 10,
  // which makes p[89] byte 99.
  EXPECT_EQ(v->length, 100u);
  EXPECT_EQ(p[89], f.byte(99));
  EXPECT_EQ(gen_unmap(v), 0);
  // Length 0 at offset 100 leaves nothing to map.
  EXPECT_EQ(gen_map_view(f.fd, 0, 100, 1, 0, &v), nullptr);

  // Read-write past the end extends the file; writes reach it.
  p = static_cast<unsigned char *>(gen_map_file(f.path.c_str(), 200, 50, 0, 0, &v));
  ASSERT_NE(p, nullptr);
  // Index 199 from offset 50 is file byte 249, the last of the 250.
  p[199] = 0xAB;
  EXPECT_EQ(gen_unmap(v), 0);
  struct stat st;
  ASSERT_EQ(stat(f.path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 250);
  unsigned char last = 0;
  ASSERT_EQ(pread(f.fd, &last, 1, 249), 1);
  EXPECT_EQ(last, 0xAB);

  // Copy-on-write: changes stay private.
  p = static_cast<unsigned char *>(gen_map_file(f.path.c_str(), 10, 0, 1, 1, &v));
  ASSERT_NE(p, nullptr);
  // One more than the stored byte, so a write that reached the file could not go unnoticed.
  p[0] = static_cast<unsigned char>(f.byte(0) + 1);
  EXPECT_EQ(gen_unmap(v), 0);
  unsigned char first = 0;
  ASSERT_EQ(pread(f.fd, &first, 1, 0), 1);
  EXPECT_EQ(first, f.byte(0));
  EXPECT_EQ(gen_map_file("/nonexistent/file", 1, 0, 1, 0, &v), nullptr);
}

}  // namespace

// File contents: line, word and whole-line readers, named-file readers,
// archive and ELF recognition and stream copies, checked against small
// fixtures and independent tools (wc -l, ar, unix2dos, cmp).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "child.h"
#include "fs_test_util.h"
#include "gen_fcontent.h"
#include "gen_mem.h"

using fstest::own;
using fstest::ScratchDir;
using fstest::sh;
using fstest::write_file;

namespace {

// Runs gen_readline until it returns null. One buffer serves the whole loop, so each line is
// copied into a string before the next call may overwrite or move it, and the buffer is freed once
// at the end.
std::vector<std::string> all_lines(const std::string &bytes) {
  FILE *f = fmemopen(const_cast<char *>(bytes.data()), bytes.size(), "rb");
  std::vector<std::string> out;
  char *buf = nullptr;
  int size = 0;
  while (char *l = gen_readline(f, &buf, &size)) out.push_back(l);
  gen_hook_free(buf);
  fclose(f);
  return out;
}

TEST(FileContent, ReadlineEndings) {
  using V = std::vector<std::string>;
  // CRLF counts as one ending and a lone CR inside the text also ends a line, so these six
  // characters give three lines.
  EXPECT_EQ(all_lines("x\r\ny\rz"), (V{"x", "y", "z"}));
  EXPECT_EQ(all_lines("\n"), (V{""}));
  EXPECT_EQ(all_lines("\r\n\r\n"), (V{"", ""}));
  EXPECT_EQ(all_lines("a\r"), (V{"a"}));
  EXPECT_EQ(all_lines("\r"), (V{}));  // a lone CR before the end reads as the end
  EXPECT_EQ(all_lines(""), (V{}));
  // Lines longer than the buffer make it grow (248, then 2 * size + 8).
  std::string big(1000, 'q');
  // The buffer goes 248, 504, 1016 here; the last size is the first that holds 1000 characters and
  // the terminator.
  EXPECT_EQ(all_lines(big + "\n" + "b"), (V{big, "b"}));
}

// An empty line must come back as a non-null empty string, because null is what ends a reading
// loop. The first call therefore has to allocate even though there are no characters to store.
TEST(FileContent, ReadlineEmptyLineHasBuffer) {
  FILE *f = fmemopen(const_cast<char *>("\n"), 1, "rb");
  char *buf = nullptr;
  int size = 0;
  char *l = gen_readline(f, &buf, &size);
  ASSERT_NE(l, nullptr);
  EXPECT_STREQ(l, "");
  EXPECT_EQ(size, 248);
  EXPECT_EQ(gen_readline(f, &buf, &size), nullptr);
  gen_hook_free(buf);
  fclose(f);
}

TEST(FileContent, TrimmedLinesAndWords) {
  std::string fx = vektest::source_path("tests/shared/fixtures/trim.cfg");
  FILE *f = fopen(fx.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char *buf = nullptr;
  int size = 0;
  std::vector<std::string> got;
  while (char *l = gen_readline_trim(f, &buf, &size, 1, 1)) got.push_back(l);
  EXPECT_EQ(got, (std::vector<std::string>{"key = 1", "name=x", "last"}));
  rewind(f);
  EXPECT_STREQ(gen_readline_trim(f, &buf, &size, 0, 0), "key = 1  # note");
  EXPECT_STREQ(gen_readline_trim(f, &buf, &size, 0, 0), "");
  rewind(f);
  std::vector<std::string> words;
  while (char *w = gen_readword(f, &buf, &size)) words.push_back(w);
  // The three trimmed lines hold far fewer than 11 words, so the word reader also returns the text
  // that trimming drops.
  EXPECT_EQ(words.size(), 11u);
  EXPECT_EQ(words.front(), "key");
  EXPECT_EQ(words.back(), "last");
  gen_hook_free(buf);
  fclose(f);
}

// Unlike gen_readline, this reader keeps the newline and returns a separate allocation per call,
// so each result is freed on its own.
TEST(FileContent, FgetsAllocWholeLine) {
  std::string line(5000, 'x');
  line += "\n";
  std::string bytes = line + "tail";
  FILE *f = fmemopen(const_cast<char *>(bytes.data()), bytes.size(), "rb");
  char *a = gen_fgets_alloc(f);
  EXPECT_EQ(std::string(a), line);
  char *b = gen_fgets_alloc(f);
  EXPECT_STREQ(b, "tail");
  char *c = gen_fgets_alloc(f);
  // End of input is an empty string, not null. A blank line would still contain its newline, so
  // the two stay distinct; null comes back for a null stream.
  EXPECT_STREQ(c, "");
  gen_hook_free(a);
  gen_hook_free(b);
  gen_hook_free(c);
  fclose(f);
  EXPECT_EQ(gen_fgets_alloc(nullptr), nullptr);
}

TEST(FileContent, CountLinesAgreesWithWc) {
  ScratchDir d;
  struct Case {
    const char *bytes;
    int expected;
  };
  const Case cases[] = {{"a\nb", 2}, {"a\n", 1}, {"", 0}, {"a\r\nb\r\n", 2}, {"\n\n\n", 3}};
  for (const Case &c : cases) {
    std::string p = d / "f.txt";
    write_file(p, c.bytes);
    EXPECT_EQ(gen_count_lines(p.c_str()), c.expected) << c.bytes;
    // wc -l counts line feeds; an unterminated last line adds one.
    int wc = std::stoi(sh("wc -l < '" + p + "'"));
    std::string s = c.bytes;
    // For "a\nb" wc reports 1 and the open last line adds 1, giving 2. The empty check comes first
    // because back() needs at least one character.
    int extra = (!s.empty() && s.back() != '\n') ? 1 : 0;
    EXPECT_EQ(gen_count_lines(p.c_str()), wc + extra);
  }
  EXPECT_EQ(gen_count_lines((d / "missing").c_str()), 0);
}

TEST(FileContent, ArchiveKinds) {
  ScratchDir d;
  write_file(d / "m.txt", "member\n");
  ASSERT_EQ(system(("cd '" + d.path() + "' && ar rc lib.a m.txt").c_str()), 0);
  std::string lib = d / "lib.a";
  FILE *f = fopen(lib.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  fseek(f, 0, SEEK_SET);
  EXPECT_EQ(gen_archive_kind(f, lib.c_str()), 2);
  // The stream must be back at the start after the check, so that the caller can go on to read the
  // archive from its magic.
  EXPECT_EQ(ftell(f), 0);
  fclose(f);

  // A line-end conversion damages the magic.
  ASSERT_EQ(system(("unix2dos -f -q '" + lib + "' 2>/dev/null").c_str()), 0);
  // The check writes its message to stderr, so it runs in a child whose output is captured. It
  // reports an error but still returns: the child goes on to print kind 6 and position 0.
  auto r = vektest::run_in_child([&] {
    FILE *g = fopen(lib.c_str(), "rb");
    fgetc(g);
    fseek(g, 0, SEEK_SET);
    int k = gen_archive_kind(g, "lib.a");
    printf("%d %ld", k, ftell(g));
    fflush(stdout);
    fclose(g);
  });
  EXPECT_EQ(r.out, "6 0");
  EXPECT_NE(r.err.find("error: archive file 'lib.a' has had carriage-returns (\\r)\n"
                       "\tinserted before new-lines (\\n) and is unusable.\n"
                       "\tNOTE: This can be caused by some Windows archive managers, which\n"
                       "\tcan corrupt binary files unless automatic CR/LF conversion is\n"
                       "\texplicitly disabled.\n"),
            std::string::npos)
      << r.err;
  auto nameless = vektest::run_in_child([] {
    FILE *g = fmemopen(const_cast<char *>("<aiaff>\r\nxx"), 11, "rb");
    printf("%d", gen_archive_kind(g, nullptr));
    fflush(stdout);
    fclose(g);
  });
  EXPECT_EQ(nameless.out, "6");
  EXPECT_NE(nameless.err.find("archive file '<unknown>'"), std::string::npos);

  struct Case {
    std::string bytes;
    int kind;
  };
  // Kind 0 is for bytes that begin like an archive magic but match no known one, while 1 covers
  // ordinary or too short content. The last case gives its length explicitly so that the embedded
  // NUL does not cut it short.
  const Case cases[] = {{"!<arXXXXXXX", 0},   {"hello world", 1}, {"<aiaff>\nxyz", 3},
                        {"!<elfa>\n", 4},     {"!<arch64>\n", 5}, {"", 1},
                        {std::string("!<a\0b", 5), 1}};
  for (const Case &c : cases) {
    // The empty case opens a one-byte stream over the string's terminator; reading that byte
    // leaves the stream at its end.
    FILE *g = fmemopen(const_cast<char *>(c.bytes.data()), c.bytes.size() ? c.bytes.size() : 1,
                       "rb");
    if (c.bytes.empty()) fgetc(g);  // at end: nothing left to read
    EXPECT_EQ(gen_archive_kind(g, "x"), c.kind) << c.bytes;
    fclose(g);
  }
  EXPECT_EQ(gen_archive_kind(nullptr, "x"), 1);
}

TEST(FileContent, ElfRecognition) {
  FILE *f = fopen("/bin/sh", "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(gen_is_elf(f), 1);
  EXPECT_EQ(ftell(f), 0);
  fclose(f);
  std::string fx = vektest::source_path("tests/shared/fixtures/trim.cfg");
  f = fopen(fx.c_str(), "rb");
  EXPECT_EQ(gen_is_elf(f), 0);
  fclose(f);
  EXPECT_EQ(gen_is_elf(nullptr), 0);
}

TEST(FileContent, NamedFileReaders) {
  ScratchDir d;
  std::string p = d / "f.txt";
  write_file(p, "first\r\nsecond\r\n");
  EXPECT_EQ(own(gen_read_file(p.c_str())), "first\r\nsecond\r\n");
  EXPECT_EQ(own(gen_read_text_file(p.c_str())), "first\nsecond\n");
  char *buf = nullptr;
  int64_t len = -1;
  EXPECT_EQ(gen_load_file(p.c_str(), &buf, &len), 0);
  // 5 + 2 + 6 + 2 = 15: both CRLF pairs are counted, as this reader does not convert line ends.
  EXPECT_EQ(len, 15);
  EXPECT_EQ(std::string(buf), "first\r\nsecond\r\n");
  gen_hook_free(buf);
  // Failure must overwrite both outputs, since buf still holds the pointer freed just above and
  // len the old 15.
  EXPECT_EQ(gen_load_file((d / "nope").c_str(), &buf, &len), -1);
  EXPECT_EQ(buf, nullptr);
  EXPECT_EQ(len, 0);

  char small[4];
  EXPECT_EQ(gen_read_file_n(p.c_str(), small, 3), 3);
  EXPECT_EQ(std::string(small, 3), "fir");
  EXPECT_LT(gen_read_file_n((d / "nope").c_str(), small, 3), 0);

  EXPECT_EQ(own(gen_file_first_line(p.c_str())), "first");
  write_file(d / "empty", "");
  EXPECT_EQ(own(gen_file_first_line((d / "empty").c_str())), "<null>");
  // The path parts are optional: a null one is skipped. When the resulting path yields no line, as
  // with a bare directory, the last argument is the fallback.
  EXPECT_EQ(own(gen_file_first_line_in(p.c_str(), nullptr, nullptr, "x")), "first");
  EXPECT_EQ(own(gen_file_first_line_in(d.path().c_str(), nullptr, nullptr, "x")), "x");
  EXPECT_EQ(own(gen_file_first_line_in(d.path().c_str(), nullptr, "f.txt", "x")), "first");
  mkdir((d / "sub").c_str(), 0755);
  write_file(d / "sub/g", "gee\n");
  EXPECT_EQ(own(gen_file_first_line_in(d.path().c_str(), "sub", "g", nullptr)), "gee");
  EXPECT_EQ(own(gen_file_first_line_in(d.path().c_str(), "sub", "h", nullptr)), "<null>");

  write_file(d / "w.txt", "  alpha beta\n\tgamma  ");
  int n = -1;
  char **v = gen_read_file_words((d / "w.txt").c_str(), &n);
  ASSERT_EQ(n, 3);
  EXPECT_STREQ(v[0], "alpha");
  EXPECT_STREQ(v[2], "gamma");
  // The vector ends with a null entry that n does not count.
  EXPECT_EQ(v[3], nullptr);
  gen_free_strv(v, n);
  EXPECT_EQ(gen_split_words("", &n), nullptr);
  EXPECT_EQ(n, 0);

  EXPECT_EQ(gen_append_printf(p.c_str(), "%s=%d\n", "k", 7), 0);
  EXPECT_EQ(fstest::read_file(p), "first\r\nsecond\r\nk=7\n");
  EXPECT_EQ(gen_append_printf((d / "no/such").c_str(), "x"), -1);
}

// Opening a FIFO for reading normally blocks until a writer appears, and there is none here. The
// readers must treat it as an empty file instead of waiting.
TEST(FileContent, FifoDoesNotHang) {
  ScratchDir d;
  std::string p = d / "fifo";
  ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
  EXPECT_EQ(gen_count_lines(p.c_str()), 0);
  EXPECT_EQ(own(gen_file_first_line(p.c_str())), "<null>");
  char *buf = nullptr;
  EXPECT_EQ(gen_load_file(p.c_str(), &buf, nullptr), 0);
  EXPECT_STREQ(buf, "");
  gen_hook_free(buf);
}

// gen_read_file ends the process on an empty file, with the same message as for one that cannot be
// opened, hence the child process.
TEST(FileContent, ReadFileOfEmptyFileIsFatal) {
  ScratchDir d;
  std::string p = d / "empty";
  write_file(p, "");
  auto r = vektest::run_in_child([&] { gen_read_file(p.c_str()); });
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("fatal: Cannot open file '" + p + "'\n"), std::string::npos) << r.err;
  auto m = vektest::run_in_child([&] { gen_read_text_file((d / "missing").c_str()); });
  EXPECT_EQ(m.exit_code, 1);
  EXPECT_NE(m.err.find("Cannot open file '"), std::string::npos);
}

TEST(FileContent, CopiesToStreams) {
  ScratchDir d;
  std::string src = d / "src.bin";
  std::string data;
  // Because 7 is odd, i * 7 runs through all 256 byte values, including NUL, CR and LF, so any
  // text conversion would show up in cmp.
  for (int i = 0; i < 20000; i++) data += static_cast<char>(i * 7);
  write_file(src, data);
  std::string dst = d / "dst.bin";
  FILE *out = fopen(dst.c_str(), "wb");
  EXPECT_EQ(gen_copy_file_to_stream(src.c_str(), out), 0);
  fclose(out);
  EXPECT_EQ(system(("cmp -s '" + src + "' '" + dst + "'").c_str()), 0);
  EXPECT_EQ(gen_copy_file_to_stream((d / "missing").c_str(), stdout), -1);

  // A write that comes short: /dev/full accepts nothing.
  FILE *full = fopen("/dev/full", "wb");
  if (full) {
    EXPECT_EQ(gen_copy_text_file_to_stream(src.c_str(), full), -1);
    fclose(full);
  }
}

TEST(FileContent, CopyStreamN) {
  std::string bytes = "abcdefgh";
  FILE *in = fmemopen(const_cast<char *>(bytes.data()), bytes.size(), "rb");
  char obuf[64] = {0};
  FILE *out = fmemopen(obuf, sizeof obuf, "wb");
  EXPECT_EQ(gen_copy_stream_n(in, out, 3), 0);
  fflush(out);
  // The fourth byte is read as padding but must not be written.
  EXPECT_STREQ(obuf, "abc");
  EXPECT_EQ(ftell(in), 4);  // the pad byte after an odd count is consumed
  // Four of the eight bytes are left, so a request for 10 fails with -1.
  EXPECT_EQ(gen_copy_stream_n(in, out, 10), -1);  // input too short
  fclose(out);
  rewind(in);
  char big[16] = {0};
  out = fmemopen(big, sizeof big, "wb");
  // A count of -1 copies up to the end of the input.
  EXPECT_EQ(gen_copy_stream_n(in, out, -1), 0);
  fflush(out);
  EXPECT_STREQ(big, "abcdefgh");
  fclose(out);
  rewind(in);
  FILE *full = fopen("/dev/full", "wb");
  if (full) {
    // Without a buffer the write fails inside the copy; otherwise four bytes could wait in the
    // buffer until fclose. The result -2 tells a failed write from short input, which gives -1.
    setvbuf(full, nullptr, _IONBF, 0);
    EXPECT_EQ(gen_copy_stream_n(in, full, 4), -2);
    fclose(full);
  }
  fclose(in);
}

}  // namespace

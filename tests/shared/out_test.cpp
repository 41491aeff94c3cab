// Levelled message output, its counters and trace copy, and the printf
// family over the system's engine.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "alloc_count.h"
#include "child.h"
#include "gen_init.h"
#include "gen_mem.h"
#include "gen_out.h"
#include "vorne.h"

namespace {

using vektest::ChildResult;
using vektest::run_in_child;

// Sends a message at any level through the default message function.
void message_at(gen_msg_level level, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  DOMESSAGE(level, format, ap);
  va_end(ap);
}

// Sends descriptor 2 to a file for the life of the object; text() answers
// what was written so far.
class StderrCapture {
 public:
  StderrCapture() {
    std::fflush(stderr);
    file_ = std::tmpfile();
    saved_ = dup(2);
    dup2(fileno(file_), 2);
  }
  ~StderrCapture() {
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    std::fclose(file_);
  }
  std::string text() {
    std::fflush(stderr);
    std::string out;
    std::rewind(file_);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) out.append(buf, n);
    return out;
  }

 private:
  FILE *file_;
  int saved_;
};

// Sets the program name for one test and clears it afterwards.
class Named {
 public:
  explicit Named(const char *name) { gen_setprogname(name); }
  ~Named() { gen_setprogname(nullptr); }
};

// A fake trace host with a record writer: every record lands in `records`.
struct TraceRecord {
  std::string tag;
  std::string text;
  uint32_t kind;
};
std::vector<TraceRecord> records;

void take_record(const char *tag, const void *payload, uint32_t kind, uint32_t) {
  records.push_back({tag ? tag : "<null>",
                     payload ? static_cast<const char *>(payload) : "<null>", kind});
}

class FakeTraceHost {
 public:
  FakeTraceHost() {
    records.clear();
    VorneCallbackBlock block = {};
    block.version = 3;
    block.writer = take_record;
    VORNE_SharedLibraryRegistrationCallbackV2(&block);
  }
  ~FakeTraceHost() {
    VorneCallbackBlock none = {};
    VORNE_SharedLibraryRegistrationCallbackV2(&none);
  }
};

// --- message forms ----------------------------------------------------------

TEST(GenOut, MessageForms) {
  struct Case {
    const char *prog;
    gen_msg_level level;
    const char *format;
    const char *arg;
    const char *err;
  } cases[] = {
      {"tool", 0, "text", nullptr, "tool: text\n"},
      {"tool", 1, "text", nullptr, "tool: disaster: text\n"},
      {"tool", 2, "text", nullptr, "tool: fatal: text\n"},
      {"tool", 3, "text %s", "here", "tool: error: text here\n"},
      {"tool", 4, "text", nullptr, "tool: warning: text\n"},
      {"tool", 5, "text", nullptr, "tool: info: text\n"},
      {"tool", 6, "text", nullptr, "text\n"},
      {"tool", 9, "text", nullptr, "tool: text\n"},
      // The newline rule looks at the format, not at the result.
      {"tool", 4, "line\n", nullptr, "tool: warning: line\n"},
      {"tool", 4, "%s", "line\n", "tool: warning: line\n\n"},
      {"tool", 4, "", nullptr, "tool: warning: \n"},
      {"tool", 4, nullptr, nullptr, "tool: warning: "},
      // No name, or an empty one: no program prefix.
      {nullptr, 4, "text", nullptr, "warning: text\n"},
      {"", 0, "text", nullptr, "text\n"},
      // Level 103 with errno 0 is level 3.
      {"tool", 103, "text", nullptr, "tool: error: text\n"},
  };
  StderrCapture capture;
  std::string expected;
  for (const Case &c : cases) {
    Named name(c.prog);
    errno = 0;
    message_at(c.level, c.format, c.arg);
    expected += c.err;
    ASSERT_EQ(capture.text(), expected) << "level " << c.level << " format "
                                        << (c.format ? c.format : "NULL");
  }

  // The wrappers and their levels.
  Named name("tool");
  gen_warning("w%d", 1);
  gen_info("i%d", 2);
  gen_message("m%d", 3);
  gen_error("e%d", 4);
  expected += "tool: warning: w1\ntool: info: i2\nm3\ntool: error: e4\n";
  EXPECT_EQ(capture.text(), expected);

  gen_borvat_prefixes_on = 1;
  message_at(0, "text");
  message_at(2, "text");
  message_at(4, "text");
  message_at(6, "text");
  gen_borvat_prefixes_on = 0;
  expected += "tool: ERROR: text\ntool: ERROR: FATAL: text\ntool: WARNING: text\ntext\n";
  EXPECT_EQ(capture.text(), expected);
}

TEST(GenOut, CountsPerLevel) {
  StderrCapture capture;
  uint32_t before[7];
  std::memcpy(before, gen_error_count, sizeof before);
  uint32_t total = gen_error_total;
  for (gen_msg_level level = 0; level < 7; level++) message_at(level, "x");
  message_at(9, "x");
  message_at(107, "x");
  errno = 0;
  message_at(102, "x");
  for (int level = 0; level < 7; level++)
    EXPECT_EQ(gen_error_count[level] - before[level], level == 2 ? 2u : 1u) << level;
  EXPECT_EQ(gen_error_total - total, 5u);  // levels 0-3, and 102 as level 2
}

TEST(GenOut, SystemErrorText) {
  Named name("tool");
  StderrCapture capture;
  errno = ENOENT;
  gen_perror("Error reading from '%s'", "f");
  EXPECT_EQ(errno, 0);
  std::string expected = std::string("tool: fatal: Error reading from 'f': ") +
                         std::strerror(ENOENT) + "\n";
  EXPECT_EQ(capture.text(), expected);
  errno = EACCES;
  message_at(103, "denied\n");  // the system text replaces the newline rule
  EXPECT_EQ(errno, 0);
  expected += std::string("tool: error: denied\n: ") + std::strerror(EACCES) + "\n";
  EXPECT_EQ(capture.text(), expected);
}

// Buffered stdout text comes out before the message: both streams share
// one pipe.
TEST(GenOut, StdoutFlushedFirst) {
  ChildResult r = run_in_child(
      [] {
        gen_setprogname("tool");
        std::printf("before ");
        gen_warning("careful");
        std::printf("after\n");
        gen_message("done");
      },
      true);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.both, "before tool: warning: careful\nafter\ndone\n");
}

// Many arguments of mixed classes: each pass over them (stream, trace copy)
// must see them all.
TEST(GenOut, ArgumentsWalkedTwice) {
  Named name("tool");
  FakeTraceHost host;
  StderrCapture capture;
  message_at(4, "%d %s %d %d %.1f %d %d %.2f %s %d", 1, "two", 3, 4, 5.5, 6, 7,
             8.25, "nine", 10);
  EXPECT_EQ(capture.text(), "tool: warning: 1 two 3 4 5.5 6 7 8.25 nine 10\n");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].tag, "warning");
  EXPECT_EQ(records[0].text, "tool: warning: 1 two 3 4 5.5 6 7 8.25 nine 10");
  EXPECT_EQ(records[0].kind, uint32_t(VORNE_KIND_STRING));

  char *text = gen_mprintf("%d %s %d %d %.1f %d %d %.2f %s %d", 1, "two", 3, 4,
                           5.5, 6, 7, 8.25, "nine", 10);
  EXPECT_STREQ(text, "1 two 3 4 5.5 6 7 8.25 nine 10");
  gen_free(text);
}

TEST(GenOut, TraceCopy) {
  Named name("tool");
  FakeTraceHost host;
  StderrCapture capture;
  message_at(0, "plain");
  message_at(6, "alone");
  message_at(9, "nine");
  message_at(2, "with newline\n");
  errno = ENOENT;
  gen_perror("gone");
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[0].tag, "DOMESSAGE Unknown Code");
  EXPECT_EQ(records[0].text, "tool: plain");
  EXPECT_EQ(records[1].tag, "DOMESSAGE Unknown Code");
  EXPECT_EQ(records[1].text, "alone");
  EXPECT_EQ(records[2].tag, "DOMESSAGE Unknown Code");
  EXPECT_EQ(records[2].text, "tool: nine");
  EXPECT_EQ(records[3].tag, "fatal");
  EXPECT_EQ(records[3].text, "tool: fatal: with newline\n");
  EXPECT_EQ(records[4].text, std::string("tool: fatal: gone: ") + std::strerror(ENOENT));

  // A long message: whole on stderr, cut in the record.  The formatted part
  // that does not fit ends where the bounded formatter puts its NUL.
  records.clear();
  std::string long_text(5000, 'y');
  std::string before = capture.text();
  message_at(4, "%s", long_text.c_str());
  EXPECT_EQ(capture.text(), before + "tool: warning: " + long_text + "\n");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].text, ("tool: warning: " + long_text).substr(0, 4094));
  // Literal prefixes are cut at 4095.
  records.clear();
  std::string long_name(5000, 'n');
  gen_setprogname(long_name.c_str());
  message_at(4, "x");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].text, long_name.substr(0, 4095));
}

// --- raw output and hooks ---------------------------------------------------

struct Captured {
  gen_msg_level level;
  std::string text;
};
std::vector<Captured> captured;

void capture_hook(gen_msg_level level, const char *format, va_list ap) {
  char buf[256];
  vsnprintf(buf, sizeof buf, format, ap);
  captured.push_back({level, buf});
}

TEST(GenOut, HooksAreUsed) {
  captured.clear();
  gen_message_fn saved = gen_message_hook;
  gen_message_fn saved_assert = gen_assert_message_hook;
  gen_message_hook = capture_hook;
  gen_assert_message_hook = capture_hook;
  gen_warning("w %d", 1);
  gen_info("i");
  gen_message("m");
  gen_error("e");
  gen_perror("p");
  gen_assert_message("a %s", "b");
  gen_message_hook = saved;
  gen_assert_message_hook = saved_assert;
  ASSERT_EQ(captured.size(), 6u);
  const unsigned levels[] = {4, 5, 6, 3, 102, 6};
  for (size_t i = 0; i < 6; i++) EXPECT_EQ(captured[i].level, levels[i]) << i;
  EXPECT_EQ(captured[0].text, "w 1");
  EXPECT_EQ(captured[5].text, "a b");

  ChildResult r = run_in_child([] {
    gen_setprogname("tool");
    gen_printf_raw("raw %d", 1);  // no prefix, no newline
    gen_print_raw_hook = [](const char *format, va_list ap) {
      std::vprintf(format, ap);
    };
    gen_printf_raw("to %s", "stdout");
  });
  EXPECT_EQ(r.err, "raw 1");
  EXPECT_EQ(r.out, "to stdout");
}

// --- printf family ----------------------------------------------------------

TEST(GenOut, StreamAndHeapForms) {
  FILE *f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(gen_fprintf(f, "%s=%d;", "a", 12), 5);
  EXPECT_EQ(gen_fprintf(f, nullptr), -1);
  EXPECT_EQ(gen_fprintf(nullptr, "x"), -1);
  std::rewind(f);
  char buf[16] = {};
  EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 5u);
  EXPECT_STREQ(buf, "a=12;");
  std::fclose(f);

  // The heap text comes from malloc, not from the hooks.
  vektest::AllocCount count;
  char *text = gen_mprintf("%05d|%-3s|%x", 42, "ab", 255);
  EXPECT_STREQ(text, "00042|ab |ff");
  EXPECT_EQ(count.allocations(), 0u);
  gen_free(text);
  std::string big(100000, 'q');
  text = gen_mprintf("<%s>", big.c_str());
  EXPECT_EQ(std::string(text), "<" + big + ">");
  gen_free(text);
  text = gen_mprintf("");
  EXPECT_STREQ(text, "");
  gen_free(text);
}

TEST(GenOut, Str64) {
  char buf[32];
  const struct {
    int64_t value;
    char format;
    const char *text;
  } cases[] = {
      {255, 'x', "ff"},
      {-1, 'd', "-1"},
      {-1, 'x', "ffffffffffffffff"},
      {INT64_MIN, 'd', "-9223372036854775808"},
      {INT64_MAX, 'd', "9223372036854775807"},
      {0, 'x', "0"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(gen_str64(buf, c.value, c.format), buf);
    EXPECT_STREQ(buf, c.text);
  }
  ChildResult r = run_in_child([] {
    gen_setprogname("tool");
    gen_str64(nullptr, 1, 'x');
  });
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "tool: fatal: gen_str64(): Buffer to fill is NULL\n");
  r = run_in_child([] {
    gen_setprogname("tool");
    char b[32];
    gen_str64(b, 1, 'u');
  });
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "tool: fatal: gen_str64(): Unrecognized format character\n");
}

void vappend(int limit, char *buf, int *len, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  gen_msgbuf_vappend(limit, buf, len, format, ap);
  va_end(ap);
}

TEST(GenOut, MessageBufferAppends) {
  char buf[16];
  std::memset(buf, '.', sizeof buf);
  int len = 0;
  gen_msgbuf_append(8, buf, &len, "abc");
  EXPECT_EQ(len, 3);
  gen_msgbuf_append(8, buf, &len, nullptr);
  gen_msgbuf_append(8, buf, &len, "defghij");
  EXPECT_EQ(len, 8);
  EXPECT_EQ(std::string(buf, 9), "abcdefgh.");

  // Fits: the length grows by the result.  Does not fit: by the room, and
  // the text ends one character early at the formatter's NUL.
  std::memset(buf, '.', sizeof buf);
  len = 2;
  vappend(10, buf, &len, "%d", 123);
  EXPECT_EQ(len, 5);
  EXPECT_EQ(std::string(buf + 2, 4), std::string("123\0", 4));
  vappend(10, buf, &len, "%s", "123456789");
  EXPECT_EQ(len, 10);
  EXPECT_EQ(std::string(buf + 5, 6), std::string("1234\0.", 6));
  vappend(10, buf, &len, "more");  // no room left: nothing changes
  EXPECT_EQ(len, 10);
  EXPECT_EQ(buf[10], '.');
}

}  // namespace

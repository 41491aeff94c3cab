// Protocol log lines: pieces, line ends, capacity, time stamps and outputs.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "../trace_capture.h"
#include "child.h"
#include "stp_service_testutil.h"

namespace {

using stpsvc::CaptureLog;

// The expected texts show lower-case digits without leading zeros at either width, and a separator
// that is a comma and a blank.
TEST(STPLog, HexPieces) {
  struct Case {
    uint64_t value;
    bool wide, separator;
    const char* text;
  } cases[] = {
      {0, false, true, "0x0, "},
      {255, false, false, "0xff"},
      {0xDEADBEEF, false, true, "0xdeadbeef, "},
      {0x123456789ABCDEF0ull, true, false, "0x123456789abcdef0"},
      {0, true, false, "0x0"},
  };
  for (const Case& c : cases) {
    CaptureLog log;
    // The 32-bit call would cut 0x123456789abcdef0 down to its low half, so the wide flag picks
    // the 64-bit one.
    if (c.wide) log.logHex64(c.value, c.separator);
    else log.logHex(uint32_t(c.value), c.separator);
    EXPECT_STREQ(log.getText(), c.text);
  }
}

TEST(STPLog, LineEndsAndTraceRecord) {
  vektest::capture_trace();
  CaptureLog log;
  log.logStart(nullptr);
  log.logText("SEND: ");
  log.logText("Foo");
  log.logText(": ");
  log.logEnd(nullptr);
  log.logStart(nullptr);
  log.logPrintf("RECV: %s %d\n", "Bar", 7);
  log.logEnd(nullptr);
  ASSERT_EQ(log.lines.size(), 2u);
  // The pieces add up to "SEND: Foo: ", and the line feed takes the place of the final blank
  // instead of following it.
  EXPECT_EQ(log.lines[0], "SEND: Foo:\n");
  // This text already ends in a line feed, and logEnd adds no second one.
  EXPECT_EQ(log.lines[1], "RECV: Bar 7\n");
  // The trace record keeps the final blank that the output line loses. A null originator is traced
  // under a fixed name.
  EXPECT_TRUE(vektest::traced("NULL originator|SEND: Foo: "));
  EXPECT_TRUE(vektest::traced("NULL originator|RECV: Bar 7"));
  // logEnd leaves the buffer empty, which the next logStart relies on to tell a finished line from
  // a pending one.
  EXPECT_EQ(log.getLength(), 0u);
  EXPECT_STREQ(log.getText(), "");
}

TEST(STPLog, TraceNameFollowsTheOriginatorsName) {
  vektest::capture_trace();
  stpsvc::TestSpec* spec = new stpsvc::TestSpec(true);
  CaptureLog log;
  // The name is copied into a string here because setTransport changes it below, and the first
  // record must be checked against the old one.
  std::string before = spec->getName();
  log.logStart(spec);
  log.logText("one ");
  log.logEnd(spec);
  stpsvc::LinkedPair pair;
  spec->setTransport(pair.b, 0, 0, 0);  // renames it
  log.logStart(spec);
  log.logText("two ");
  log.logEnd(spec);
  EXPECT_TRUE(vektest::traced(before + "|one "));
  EXPECT_TRUE(vektest::traced("STP__TestService [2,1]|two "));
  spec->removeRef();
}

// Text added without a logEnd is still pending when logStart runs. It is discarded and reported
// under two trace names, the originator's and STPLogError, and the new line is logged as usual.
TEST(STPLog, StartWithPendingLineReportsAndDrops) {
  vektest::capture_trace();
  CaptureLog log;
  log.logText("left over");
  log.logStart(nullptr);
  EXPECT_EQ(log.getLength(), 0u);
  log.logText("fresh ");
  log.logEnd(nullptr);
  EXPECT_TRUE(vektest::traced("NULL originator|logStart called but still have log data"));
  EXPECT_TRUE(vektest::traced("STPLogError|logStart called but still have log data"));
  // One output line shows that neither the dropped text nor the report about it went to the normal
  // output.
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "fresh\n");
}

TEST(STPLog, CapacityCutGrowAndShrink) {
  std::string big(20000, 'x');
  {
    CaptureLog log;
    log.logText(big.c_str());
    // The capacity of 16384 includes the terminating zero, so 16383 of the 20000 characters are
    // kept.
    EXPECT_EQ(log.getLength(), 16383u);
    CaptureLog full;
    full.logText(big.c_str());
    full.logEnd(nullptr);  // no room: the last character gives way
    // The 16383 characters held become 16382 plus the line feed, so a cut line still ends
    // properly.
    EXPECT_EQ(full.lines[0], std::string(16382, 'x') + "\n");
    log.logHex(1, false);  // full: nothing
    log.logPrintf("%s", "more");
    EXPECT_EQ(log.getLength(), 16383u);
    EXPECT_EQ(log.getCapacity(), 16384u);
  }
  {
    CaptureLog log;
    log.setGrowable(true);
    log.logText(big.c_str());
    EXPECT_EQ(log.getLength(), 20000u);
    // One doubling of 16384 gives 32768, enough for 20000 characters and the terminator.
    EXPECT_EQ(log.getCapacity(), 32768u);
    log.logEnd(nullptr);
    EXPECT_EQ(log.getCapacity(), 32768u);  // kept: not above 65536
    // Kept whole: its last character is no separator blank, so the line
    // feed comes after it.
    EXPECT_EQ(log.lines[0], big + "\n");
    std::string huge(70000, 'y');
    log.logPrintf("%s", huge.c_str());  // grows through the formatter
    EXPECT_EQ(log.getLength(), 70000u);
    // 70001 bytes are needed, so the capacity doubles past 65536 to 131072.
    EXPECT_EQ(log.getCapacity(), 131072u);
    log.logEnd(nullptr);
    // A buffer above 65536 goes back to the initial size once its line is out, so one huge line
    // does not hold memory for the life of the log.
    EXPECT_EQ(log.getCapacity(), 16384u);
    EXPECT_EQ(log.lines[1], huge + "\n");
  }
}

// Only the fields that the stamp prints are set, with single digits that make the zero padding
// visible.
void fixedTime(struct tm* t, int32_t* micro) {
  t->tm_hour = 9;
  t->tm_min = 5;
  t->tm_sec = 3;
  *micro = 7;
}

TEST(STPLog, TimeStampsFromTheInjectedClock) {
  stp_set_local_time_source(fixedTime);
  char buf[32];
  // The stamp has 15 characters, 8 for the time, a point and 6 for the microseconds, and the
  // suffix adds 2.
  EXPECT_EQ(formatTimestamp(buf, sizeof buf, ": "), 17);
  EXPECT_STREQ(buf, "09:05:03.000007: ");
  char* t = newTimestamp();
  EXPECT_STREQ(t, "09:05:03.000007");
  gen_hook_free(t);
  EXPECT_STREQ(staticTimestamp(), "09:05:03.000007");
  t = STPLog::timestamp();
  EXPECT_EQ(std::strlen(t), 15u);
  gen_hook_free(t);

  char* text = nullptr;
  size_t size = 0;
  // The log is told not to own this stream, so the test closes it, and the text is complete once
  // it is closed.
  FILE* mem = open_memstream(&text, &size);
  {
    TimestampedSTPFileLog log(mem, false);
    log.logStart(nullptr);
    log.logText("SEND: X: ");
    log.logEnd(nullptr);
  }
  std::fclose(mem);
  EXPECT_STREQ(text, "09:05:03.000007: SEND: X:\n");
  std::free(text);

  auto r = vektest::run_in_child([] {
    stp_set_local_time_source(fixedTime);
    TimestampedSTPStdErrLog log;
    log.logStart(nullptr);
    log.logText("RECV: Y: ");
    log.logEnd(nullptr);
    // _exit skips the stdio flush, so text still sitting in a buffer would be lost and the check
    // below would fail.
    _exit(0);  // no flush at exit: the log flushed itself
  });
  EXPECT_EQ(r.err, "09:05:03.000007: RECV: Y:\n");
  // The clock is a process-wide setting, so it is reset here to keep the fixed time out of later
  // tests.
  stp_set_local_time_source(nullptr);
}

int g_closed = 0;
// Claiming that all bytes were written keeps stdio from seeing an error. Only closing matters to
// this test.
ssize_t noWrite(void*, const char*, size_t n) { return ssize_t(n); }
int countClose(void*) {
  ++g_closed;
  return 0;
}

TEST(STPLog, FileLogNullFileAndOwnership) {
  STPFileLog none(nullptr, true);
  none.logText("nothing ");
  none.logEnd(nullptr);  // no crash, nothing written

  cookie_io_functions_t io{};
  io.write = noWrite;
  io.close = countClose;
  g_closed = 0;
  { STPFileLog owned(fopencookie(nullptr, "w", io), true); }
  // The owning log closes its file when the inner block ends, and the cookie's close function
  // counts that.
  EXPECT_EQ(g_closed, 1);
  FILE* kept = fopencookie(nullptr, "w", io);
  { STPFileLog borrowed(kept, false); }
  // The count is still 1, so the borrowed file was left open and the fclose below is its first and
  // only close.
  EXPECT_EQ(g_closed, 1);
  std::fclose(kept);
  EXPECT_EQ(g_closed, 2);
}

}  // namespace

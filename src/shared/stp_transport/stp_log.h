// Protocol logs of STP services: a line builder that is filled piece by
// piece between logStart and logEnd.  Every finished line is recorded in the
// trace log under its originator's name and handed to writeLine, which the
// file and standard-error logs implement; the time-stamped logs put the
// local time in front of every line.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "gen_mem.h"
#include "ut_string.h"

class STPSpecClass;

class STPLog : public gen_object {
 public:
  enum : uint32_t { kInitialCapacity = 16384, kShrinkAbove = 65536 };

  STPLog();
  virtual ~STPLog();
  STPLog(const STPLog&) = delete;
  STPLog& operator=(const STPLog&) = delete;

  // Called by logStart once the line is empty; the time-stamped logs put
  // the local time there.
  virtual void startLine(STPSpecClass* originator);
  // Receives every finished line, ending in a line feed.
  virtual void writeLine(const char* text);

  void logStart(STPSpecClass* originator);
  void logText(const char* text);
  void logBytes(const void* data, int32_t length);
  void logPrintf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void logVPrintf(const char* format, va_list ap);
  void logHex(uint32_t value, bool separator);
  void logHex64(uint64_t value, bool separator);
  void logEnd(STPSpecClass* originator);
  void setGrowable(bool flag) { growable = flag ? 1 : 0; }

  // Whether a finished line would reach anything: the output of a derived
  // log, or the trace log while a trace host is registered.  A plain
  // STPLog writes nowhere, so while nothing listens its callers may leave
  // the fields of a line unformatted; they still open and end the line.
  bool wouldRecord() const;

  bool isGrowable() const { return growable != 0; }
  const char* getText() const { return text; }
  uint32_t getLength() const { return length; }
  uint32_t getCapacity() const { return capacity; }

  // The local time with an empty suffix, in a new 16-byte allocation owned
  // by the caller (free hook).
  static char* timestamp();

 protected:
  void append(const char* data, uint64_t n);
  // Grows the buffer (growable logs only) so that n more characters fit.
  void makeRoom(uint64_t n);
  void resetLine();
  void resize(uint32_t newCapacity);

  uint8_t growable = 0;
  char* text = nullptr;
  uint32_t capacity = 0;
  uint32_t length = 0;
  STPSpecClass* lastOriginator = nullptr;
  UTString originatorName;
};

// Writes lines to a stream (nothing when it is null); closes it at
// destruction when it owns it.
class STPFileLog : public STPLog {
 public:
  STPFileLog(FILE* file, bool ownsFile);
  ~STPFileLog() override;
  void writeLine(const char* text) override;
  FILE* getFile() const { return file; }

 protected:
  FILE* file = nullptr;
  uint8_t ownsFile = 0;
};

class TimestampedSTPFileLog : public STPFileLog {
 public:
  TimestampedSTPFileLog(FILE* file, bool ownsFile);
  ~TimestampedSTPFileLog() override;
  void startLine(STPSpecClass* originator) override;
};

class TimestampedSTPStdErrLog : public STPLog {
 public:
  TimestampedSTPStdErrLog();
  ~TimestampedSTPStdErrLog() override;
  void startLine(STPSpecClass* originator) override;
  void writeLine(const char* text) override;
};

// The local time as "%02d:%02d:%02d.%06d%s" (hour, minute, second,
// microseconds, suffix) into buffer; returns the formatter's count.
int formatTimestamp(char* buffer, int size, const char* suffix);
// A new 16-byte allocation with the time and an empty suffix.
char* newTimestamp();
// The same in a static 16-byte buffer.
const char* staticTimestamp();

// Clock seam for tests: fills the local broken-down time and the
// microseconds of the second.  Null restores the system clock.
typedef void (*STPLocalTimeFn)(struct tm* local, int32_t* microseconds);
void stp_set_local_time_source(STPLocalTimeFn fn);

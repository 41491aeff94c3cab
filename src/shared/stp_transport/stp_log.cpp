// Protocol log lines: building, finishing, and the file, standard-error and
// time-stamped outputs.

#include "stp_log.h"

#include <cstring>
#include <ctime>
#include <typeinfo>

#include "gen_mem.h"
#include "mt_vsprintf.h"
#include "stp_specclass.h"
#include "vorne.h"


namespace {

// Longest line kept by a growable log; beyond it text is cut as in a log
// that is not growable.
constexpr uint64_t kMaxCapacity = 0x40000000u;

void systemLocalTime(struct tm* local, int32_t* microseconds) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  time_t secs = ts.tv_sec;
  localtime_r(&secs, local);
  *microseconds = int32_t(ts.tv_nsec / 1000);
}

STPLocalTimeFn g_localTime = systemLocalTime;

const char* nameOf(STPSpecClass* originator) {
  if (!originator) return "NULL originator";
  const char* n = originator->getName();
  return n ? n : "";
}

}  // namespace

void stp_set_local_time_source(STPLocalTimeFn fn) {
  g_localTime = fn ? fn : systemLocalTime;
}

int formatTimestamp(char* buffer, int size, const char* suffix) {
  struct tm local;
  std::memset(&local, 0, sizeof local);
  int32_t micro = 0;
  g_localTime(&local, &micro);
  return gen_snprintf(buffer, size_t(size), "%02d:%02d:%02d.%06d%s", local.tm_hour,
                      local.tm_min, local.tm_sec, int(micro), suffix ? suffix : "");
}

char* newTimestamp() {
  char* t = static_cast<char*>(gen_hook_calloc(1, 16));
  formatTimestamp(t, 16, "");
  return t;
}

const char* staticTimestamp() {
  static char buffer[16];
  formatTimestamp(buffer, sizeof buffer, "");
  return buffer;
}

// ---------------------------------------------------------------------------
// STPLog

STPLog::STPLog() {
  capacity = kInitialCapacity;
  text = static_cast<char*>(gen_hook_calloc(1, capacity));
}

STPLog::~STPLog() { gen_hook_free(text); }

void STPLog::startLine(STPSpecClass*) {}
void STPLog::writeLine(const char*) {}

char* STPLog::timestamp() { return newTimestamp(); }

bool STPLog::wouldRecord() const {
  // Any derived log may write (or look at) its lines.
  if (typeid(*this) != typeid(STPLog)) return true;
  return VORNE_IsTracing() != 0;
}

void STPLog::resize(uint32_t newCapacity) {
  char* t = static_cast<char*>(gen_hook_realloc(text, int64_t(newCapacity)));
  if (newCapacity > capacity) std::memset(t + capacity, 0, newCapacity - capacity);
  text = t;
  capacity = newCapacity;
  if (length > capacity - 1) length = capacity - 1;
  text[length] = 0;
}

void STPLog::makeRoom(uint64_t n) {
  if (!growable) return;
  uint64_t cap = capacity;
  while (cap - 1 < uint64_t(length) + n && cap < kMaxCapacity) cap *= 2;
  if (cap != capacity) resize(uint32_t(cap));
}

void STPLog::append(const char* data, uint64_t n) {
  if (!data || n == 0) return;
  makeRoom(n);
  uint64_t room = capacity - 1 - length;
  if (n > room) n = room;
  std::memcpy(text + length, data, size_t(n));
  length += uint32_t(n);
  text[length] = 0;
}

void STPLog::logStart(STPSpecClass* originator) {
  if (length != 0) {
    static const char kPending[] = "logStart called but still have log data";
    VORNE_LogStringRaw(nameOf(originator), kPending);
    VORNE_LogStringRaw("STPLogError", kPending);
    length = 0;
    text[0] = 0;
  }
  startLine(originator);
}

void STPLog::logText(const char* t) {
  if (t) append(t, std::strlen(t));
}

void STPLog::logBytes(const void* data, int32_t n) {
  if (data && n > 0) append(static_cast<const char*>(data), uint64_t(n));
}

void STPLog::logPrintf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  logVPrintf(format, ap);
  va_end(ap);
}

void STPLog::logVPrintf(const char* format, va_list ap) {
  if (!format) return;
  uint64_t room = capacity - 1 - length;
  va_list copy;
  va_copy(copy, ap);
  int n = gen_vsnprintf(text + length, size_t(room) + 1, format, copy);
  va_end(copy);
  if (n < 0) {
    text[length] = 0;
    return;
  }
  if (uint64_t(n) > room && growable) {
    makeRoom(uint64_t(n));
    room = capacity - 1 - length;
    va_copy(copy, ap);
    n = gen_vsnprintf(text + length, size_t(room) + 1, format, copy);
    va_end(copy);
    if (n < 0) {
      text[length] = 0;
      return;
    }
  }
  length += uint32_t(uint64_t(n) > room ? room : uint64_t(n));
  text[length] = 0;
}

void STPLog::logHex(uint32_t value, bool separator) { logHex64(value, separator); }

void STPLog::logHex64(uint64_t value, bool separator) {
  if (!growable && length >= capacity - 1) return;
  char buf[24];
  int i = sizeof buf;
  buf[--i] = 0;
  if (separator) {
    buf[--i] = ' ';
    buf[--i] = ',';
  }
  do {
    buf[--i] = "0123456789abcdef"[value & 0xF];
    value >>= 4;
  } while (value != 0);
  buf[--i] = 'x';
  buf[--i] = '0';
  logText(buf + i);
}

void STPLog::logEnd(STPSpecClass* originator) {
  if (!wouldRecord()) {
    // The line reaches nothing (a plain log, no trace host): it is only
    // emptied.
    resetLine();
    return;
  }
  text[length] = 0;
  bool endsInLF = length != 0 && text[length - 1] == '\n';
  if (endsInLF) text[length - 1] = 0;
  const char* traceName;
  if (!originator) {
    traceName = "NULL originator";
  } else {
    // The name is cached per originator; an originator renamed since (by
    // attaching it to a transport) is looked up again.
    const char* current = nameOf(originator);
    if (originator != lastOriginator || originatorName.isNull() ||
        std::strcmp(originatorName.c_str(), current) != 0) {
      originatorName = current;
      lastOriginator = originator;
    }
    traceName = originatorName.c_str();
  }
  VORNE_LogStringRaw(traceName, text);
  if (endsInLF) {
    text[length - 1] = '\n';
  } else if (length != 0) {
    // A line ending in its separator blank gets the line feed in the
    // blank's place; any other last character is kept and the line feed
    // appended, so no text is lost (a full line that cannot grow gives up
    // its last character).
    if (text[length - 1] != ' ') {
      makeRoom(1);
      if (length < capacity - 1) length++;
    }
    text[length - 1] = '\n';
    text[length] = 0;
  }
  writeLine(text);
  resetLine();
}

// Empties the line; storage grown past the limit is given back.
void STPLog::resetLine() {
  if (growable && capacity > kShrinkAbove) {
    gen_hook_free(text);
    capacity = kInitialCapacity;
    text = static_cast<char*>(gen_hook_calloc(1, capacity));
  }
  length = 0;
  text[0] = 0;
}

// ---------------------------------------------------------------------------
// Outputs

STPFileLog::STPFileLog(FILE* f, bool owns) : file(f), ownsFile(owns ? 1 : 0) {}

STPFileLog::~STPFileLog() {
  if (file && ownsFile) std::fclose(file);
  file = nullptr;
}

void STPFileLog::writeLine(const char* t) {
  if (file && t) std::fputs(t, file);
}

TimestampedSTPFileLog::TimestampedSTPFileLog(FILE* f, bool owns) : STPFileLog(f, owns) {}
TimestampedSTPFileLog::~TimestampedSTPFileLog() = default;

void TimestampedSTPFileLog::startLine(STPSpecClass*) {
  static char buffer[1024];
  formatTimestamp(buffer, sizeof buffer, ": ");
  logText(buffer);
}

TimestampedSTPStdErrLog::TimestampedSTPStdErrLog() = default;
TimestampedSTPStdErrLog::~TimestampedSTPStdErrLog() = default;

void TimestampedSTPStdErrLog::startLine(STPSpecClass*) {
  static char buffer[1024];
  formatTimestamp(buffer, sizeof buffer, ": ");
  logText(buffer);
}

void TimestampedSTPStdErrLog::writeLine(const char* t) {
  if (t) std::fputs(t, stderr);
  std::fflush(stderr);
}

// Levelled message output and the printf family over the system's engine.
#include "gen_out.h"

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "gen_init.h"
#include "gen_mem.h"
#include "mt_vsprintf.h"
#include "vorne.h"

const char *const prefixes[7] = {nullptr, "disaster", "fatal", "error",
                                 "warning", "info",     nullptr};
const char *const borvat_prefixes[7] = {
    "ERROR", "ERROR: DISASTER", "ERROR: FATAL", "ERROR", "WARNING", "INFO",
    nullptr};
unsigned char gen_borvat_prefixes_on = 0;

uint32_t gen_error_count[7] = {0, 0, 0, 0, 0, 0, 0};
uint32_t gen_error_total = 0;

constinit gen_message_fn gen_message_hook = DOMESSAGE;
constinit gen_message_fn gen_assert_message_hook = DOMESSAGE;
constinit gen_print_raw_fn gen_print_raw_hook = gen_print_raw;

namespace {
// Room of the trace copy of one message, and the most it keeps.
constexpr int kRecordSize = 4096;
constexpr int kRecordLimit = kRecordSize - 1;
const char kUnknownTag[] = "DOMESSAGE Unknown Code";
}  // namespace

void DOMESSAGE(gen_msg_level level, const char *format, va_list ap) {
  const int saved_errno = errno;
  char record[kRecordSize];
  std::memset(record, 0, sizeof record);
  int record_len = 0;

  bool system_error = false;
  if (level > GEN_MSG_SYSERR) {
    level -= GEN_MSG_SYSERR;
    system_error = true;
  }

  const char *word = nullptr;
  if (level < 7) {
    word = (gen_borvat_prefixes_on ? borvat_prefixes : prefixes)[level];
    gen_error_count[level]++;
    if (level <= GEN_MSG_ERROR) gen_error_total++;
  }

  // Ordinary output written so far stands before the message.
  std::fflush(stdout);

  const char *prog = gen_getprogname();
  if (prog != nullptr && prog[0] != '\0' && level != GEN_MSG_PLAIN) {
    gen_msgbuf_append(kRecordLimit, record, &record_len, prog);
    gen_msgbuf_append(kRecordLimit, record, &record_len, ": ");
    gen_fprintf(stderr, "%s: ", prog);
  }
  if (word != nullptr) {
    gen_msgbuf_append(kRecordLimit, record, &record_len, word);
    gen_msgbuf_append(kRecordLimit, record, &record_len, ": ");
    gen_fprintf(stderr, "%s: ", word);
  }

  if (format != nullptr) {
    // The arguments are walked twice: once for the stream, once for the copy.
    va_list for_stream;
    va_copy(for_stream, ap);
    gen_vfprintf(stderr, format, for_stream);
    va_end(for_stream);
    va_list for_record;
    va_copy(for_record, ap);
    gen_msgbuf_vappend(kRecordLimit, record, &record_len, format, for_record);
    va_end(for_record);
  }

  if (system_error && saved_errno != 0) {
    const char *text = std::strerror(saved_errno);
    gen_fprintf(stderr, ": %s\n", text);
    gen_msgbuf_append(kRecordLimit, record, &record_len, ": ");
    gen_msgbuf_append(kRecordLimit, record, &record_len, text);
    errno = 0;
  } else if (format != nullptr) {
    // The rule looks at the format, not at the text it produced.
    size_t n = std::strlen(format);
    if (n == 0 || format[n - 1] != '\n') std::fputc('\n', stderr);
  }
  std::fflush(stderr);

  record[record_len < kRecordLimit ? record_len : kRecordLimit] = '\0';
  VORNE_LogString(word != nullptr ? word : kUnknownTag, record);
}

#define GEN_FORWARD_MESSAGE(level)         \
  va_list ap;                              \
  va_start(ap, format);                    \
  gen_message_hook((level), format, ap);   \
  va_end(ap)

void gen_warning(const char *format, ...) { GEN_FORWARD_MESSAGE(GEN_MSG_WARNING); }
void gen_info(const char *format, ...) { GEN_FORWARD_MESSAGE(GEN_MSG_INFO); }
void gen_message(const char *format, ...) { GEN_FORWARD_MESSAGE(GEN_MSG_PLAIN); }
void gen_error(const char *format, ...) { GEN_FORWARD_MESSAGE(GEN_MSG_ERROR); }
void gen_perror(const char *format, ...) {
  GEN_FORWARD_MESSAGE(GEN_MSG_SYSERR + GEN_MSG_FATAL);
}

#undef GEN_FORWARD_MESSAGE

void gen_printf_raw(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  gen_print_raw_hook(format, ap);
  va_end(ap);
}

void gen_print_raw(const char *format, va_list ap) {
  gen_vfprintf(stderr, format, ap);
  std::fflush(stderr);
}

namespace {
// Characters are passed on in small batches: stderr is unbuffered, and one
// write per character would make a long message thousands of system calls.
// The count is still that of the characters whose write did not fail.
struct stream_sink {
  FILE *stream;
  int written;
  int pending;
  char batch[256];
};

void drain_sink(stream_sink *s) {
  if (s->pending > 0)
    s->written += int(std::fwrite(s->batch, 1, size_t(s->pending), s->stream));
  s->pending = 0;
}

void put_to_stream(int c, void *ctx) {
  stream_sink *s = static_cast<stream_sink *>(ctx);
  s->batch[s->pending++] = char(c);
  if (s->pending == int(sizeof s->batch)) drain_sink(s);
}
}  // namespace

int gen_vfprintf(FILE *stream, const char *format, va_list ap) {
  if (stream == nullptr || format == nullptr) return -1;
  stream_sink sink;
  sink.stream = stream;
  sink.written = 0;
  sink.pending = 0;
  gen_vcbprintf(&sink, put_to_stream, format, ap);
  drain_sink(&sink);
  return sink.written;
}

int gen_fprintf(FILE *stream, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = gen_vfprintf(stream, format, ap);
  va_end(ap);
  return n;
}

char *gen_vmprintf(const char *format, va_list ap) {
  // Measure first, then format into a block of the exact size.
  va_list measure;
  va_copy(measure, ap);
  int n = gen_vcbprintf(nullptr, nullptr, format, measure);
  va_end(measure);
  if (n < 0) return nullptr;  // the engine refused the format or arguments
  size_t size = size_t(n) + 1;
  char *text = static_cast<char *>(std::malloc(size));
  if (text == nullptr) {
    gen_out_of_memory(size);
    return nullptr;
  }
  va_list fill;
  va_copy(fill, ap);
  gen_vsnprintf(text, size, format, fill);
  va_end(fill);
  text[n] = '\0';
  return text;
}

char *gen_mprintf(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  char *text = gen_vmprintf(format, ap);
  va_end(ap);
  return text;
}

char *gen_str64(char *buf, int64_t value, char format) {
  if (buf == nullptr) {
    gen_fatal(1, "gen_str64(): Buffer to fill is NULL");
    return nullptr;
  }
  // 16 hexadecimal digits, or a sign and 19 decimal digits, and the NUL.
  if (format == 'x')
    std::snprintf(buf, 21, "%" PRIx64, uint64_t(value));
  else if (format == 'd')
    std::snprintf(buf, 21, "%" PRId64, value);
  else
    gen_fatal(1, "gen_str64(): Unrecognized format character");
  return buf;
}

void gen_msgbuf_append(int limit, char *buf, int *len, const char *s) {
  if (s == nullptr) return;
  while (*len < limit && *s != '\0') buf[(*len)++] = *s++;
}

void gen_msgbuf_vappend(int limit, char *buf, int *len, const char *format,
                        va_list ap) {
  int room = limit - *len;
  if (room < 0) room = 0;
  int n = gen_vsnprintf(buf + *len, size_t(room), format, ap);
  if (n > 0) *len += n > room ? room : n;
}

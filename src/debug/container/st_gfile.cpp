// The binary symbol-file container.

#include "container/st_gfile.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "gen_fileio.h"
#include "gen_mem.h"
#include "gen_str.h"
#include "base/st_message.h"

namespace {

constexpr uint64_t kNoMap = ~uint64_t(0);
constexpr uint64_t kUnknownEnd = ~uint64_t(0);

const char* name_of(const GFile* g) { return g->fileName != nullptr ? g->fileName : "UNKNOWN"; }

// The one report of a GFile's first error, with its cause (a format and
// its arguments); flagged adds the system's error text.
[[gnu::format(printf, 3, 4)]] void report(GFile* g, bool flagged, const char* cause, ...) {
  if (g->errorReported) return;
  g->errorReported = 1;
  char text[320];
  va_list ap;
  va_start(ap, cause);
  std::vsnprintf(text, sizeof text, cause, ap);
  va_end(ap);
  if (flagged)
    ST_ErrorMessageFlagged("Error while processing \"%s\": %s", name_of(g), text);
  else
    ST_ErrorMessage("Error while processing \"%s\": %s", name_of(g), text);
}

// What was being read, for a cause: ", inside table \"Labels\"", ", inside
// the header", or nothing.
struct Inside {
  char text[96];
  explicit Inside(const GFile* g) {
    text[0] = '\0';
    if (g->reading == nullptr) return;
    if (g->readingTable)
      std::snprintf(text, sizeof text, ", inside table \"%s\"", g->reading);
    else
      std::snprintf(text, sizeof text, ", inside %s", g->reading);
  }
};

long long ll(int64_t v) { return static_cast<long long>(v); }
unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }

// A failed system call on the stream: the cause and the system's text.
void io_failure(GFile* g, const char* what) {
  g->errIO = 1;
  const Inside inside(g);
  report(g, true, "%s%s", what, inside.text);
}

// The library runs on its caller's thread alone and a GFile's stream is its
// own, so bytes move without taking the stream's lock each time.
//
// Once its header is read, a GFile opened for reading takes the stream's
// bytes in blocks of kReadBlock and hands out items from them; positions,
// seeks and the end-of-file state are those of the bytes handed out, and
// closing leaves a stream it does not own just after them.
constexpr size_t kReadBlock = 64 * 1024;

// How many bytes to ask the stream for to fill room bytes of the read
// buffer when the next byte it gives stands at stream position pos: the
// request ends on a 4 KB boundary of the file where room allows.  The C
// library buffers streams in blocks of the file system (4 KB and its
// multiples) and reads whole blocks straight into the caller's memory, so a
// request that ends on a block boundary takes one system call and no copy
// through the stream's own buffer once the first has brought the stream to
// a boundary; a request that ends inside a block leaves that block in the
// stream's buffer, so every later block costs two calls and a copy.
constexpr size_t kStreamBlock = 4096;
size_t read_request(int64_t pos, size_t room) {
  if (pos < 0) return room;
  const size_t past = size_t((pos + int64_t(room)) % int64_t(kStreamBlock));
  return room > past ? room - past : room;
}

// The stream position of the next byte handed out.
int64_t stream_pos(GFile* g) {
  if (g->readBuffer != nullptr) return g->readBufferPos + (g->readNext - g->readBuffer);
  return gen_ftell64(g->stream);
}

// The position of the next byte handed out, from the start of the GFile.
int64_t relative_pos(GFile* g) {
  const int64_t pos = g->stream != nullptr ? stream_pos(g) : -1;
  return pos >= 0 ? pos - int64_t(g->startOffset) : -1;
}

// A read found no more bytes: at the end of the file (it is too short for
// what was read), or after a read error of the stream.
void ran_out(GFile* g) {
  if (g->stream != nullptr && std::ferror(g->stream)) io_failure(g, "reading failed");
  else gf_set_short(g);
}

// The next block from the stream; EOF when it holds no more.
int refill(GFile* g) {
  g->readBufferPos += g->readEnd - g->readBuffer;
  size_t n = std::fread(g->readBuffer, 1, read_request(g->readBufferPos, kReadBlock), g->stream);
  g->readNext = g->readBuffer;
  g->readEnd = g->readBuffer + n;
  if (n == 0) {
    g->readEof = 1;
    ran_out(g);
    return EOF;
  }
  return *g->readNext++;
}

// Moves the stream to an absolute position, within the bytes taken when it
// lies among them.  0, or -1 on failure.
int seek_stream(GFile* g, int64_t target) {
  if (g->readBuffer == nullptr) return gen_fseek64(g->stream, target, SEEK_SET) != 0 ? -1 : 0;
  g->readEof = 0;
  if (target >= g->readBufferPos && target <= g->readBufferPos + (g->readEnd - g->readBuffer)) {
    g->readNext = g->readBuffer + (target - g->readBufferPos);
    return 0;
  }
  g->readNext = g->readEnd = g->readBuffer;
  if (gen_fseek64(g->stream, target, SEEK_SET) != 0) {
    g->readBufferPos = gen_ftell64(g->stream);
    return -1;
  }
  g->readBufferPos = target;
  return 0;
}

inline int get_byte(GFile* g) {
  if (g->readNext < g->readEnd) return *g->readNext++;
  if (g->stream == nullptr) return EOF;
  if (g->readBuffer != nullptr) return refill(g);
  const int c = getc_unlocked(g->stream);
  if (c == EOF) ran_out(g);
  return c;
}
inline void put_byte(GFile* g, uint8_t b) {
  if (g->stream != nullptr) putc_unlocked(b, g->stream);
}

uint64_t read_fixed(GFile* g, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) {
    int c = get_byte(g);
    if (c == EOF) return 0;
    v = (v << 8) | uint64_t(c);
  }
  return v;
}

void write_fixed(GFile* g, uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i) put_byte(g, uint8_t(v >> (8 * i)));
}

void write_uleb(GFile* g, uint64_t v) {
  do {
    uint8_t b = v & 0x7F;
    v >>= 7;
    if (v != 0) b |= 0x80;
    put_byte(g, b);
  } while (v != 0);
}

void write_sleb(GFile* g, int64_t v) {
  for (;;) {
    uint8_t b = v & 0x7F;
    v >>= 7;  // arithmetic shift
    bool done = (v == 0 && (b & 0x40) == 0) || (v == -1 && (b & 0x40) != 0);
    if (!done) b |= 0x80;
    put_byte(g, b);
    if (done) return;
  }
}

// A compressed integer that runs past maxGroups groups, from byte at.
void too_long(GFile* g, int64_t at, int maxGroups) {
  g->errMismatch = 1;
  const Inside inside(g);
  report(g, false, "the compressed integer at byte %lld runs past %d groups%s", ll(at), maxGroups,
         inside.text);
}

// LEB128 of at most maxGroups groups; more groups set the mismatch flag and
// end the read.  The end of the stream gives 0.
uint64_t read_uleb(GFile* g, int maxGroups) {
  if (g->readEnd - g->readNext >= 10) {
    // Every group is among the bytes taken: no end to test per byte.
    const uint8_t* p = g->readNext;
    uint64_t v = 0;
    for (int i = 0; i < maxGroups; ++i) {
      uint8_t c = p[i];
      v |= uint64_t(c & 0x7F) << (7 * i);
      if ((c & 0x80) == 0) {
        g->readNext = p + i + 1;
        return v;
      }
    }
    g->readNext = p + maxGroups;
    too_long(g, relative_pos(g) - maxGroups, maxGroups);
    return v;
  }
  const int64_t at = relative_pos(g);
  uint64_t v = 0;
  for (int i = 0; i < maxGroups; ++i) {
    int c = get_byte(g);
    if (c == EOF) return 0;
    v |= uint64_t(c & 0x7F) << (7 * i);
    if ((c & 0x80) == 0) return v;
  }
  too_long(g, at, maxGroups);
  return v;
}

int64_t read_sleb(GFile* g, int maxGroups, int width) {
  uint64_t v = 0;
  int shift = 0;
  if (g->readEnd - g->readNext >= 10) {
    // Every group is among the bytes taken: no end to test per byte.
    const uint8_t* p = g->readNext;
    for (int i = 0; i < maxGroups; ++i) {
      uint8_t c = p[i];
      v |= uint64_t(c & 0x7F) << shift;
      shift += 7;
      if ((c & 0x80) == 0) {
        g->readNext = p + i + 1;
        if (shift < 64 && (c & 0x40) != 0) v |= ~uint64_t(0) << shift;
        return width == 32 ? int64_t(int32_t(uint32_t(v))) : int64_t(v);
      }
    }
    g->readNext = p + maxGroups;
    too_long(g, relative_pos(g) - maxGroups, maxGroups);
    return width == 32 ? int64_t(int32_t(uint32_t(v))) : int64_t(v);
  }
  const int64_t at = relative_pos(g);
  for (int i = 0; i < maxGroups; ++i) {
    int c = get_byte(g);
    if (c == EOF) return 0;
    v |= uint64_t(c & 0x7F) << shift;
    shift += 7;
    if ((c & 0x80) == 0) {
      if (shift < 64 && (c & 0x40) != 0) v |= ~uint64_t(0) << shift;
      if (width == 32) return int64_t(int32_t(uint32_t(v)));
      return int64_t(v);
    }
  }
  too_long(g, at, maxGroups);
  return width == 32 ? int64_t(int32_t(uint32_t(v))) : int64_t(v);
}

GFile* start(GFile* gfile, FILE* stream, const char* name, const char* mode) {
  GFile* g = gfile;
  if (g == nullptr) {
    g = static_cast<GFile*>(gen_hook_calloc(1, sizeof(GFile)));
    if (g == nullptr) return nullptr;
    g->allocated = 1;
  } else {
    std::memset(g, 0, sizeof *g);
  }
  g->mapHandle = kNoMap;
  g->mapSize = kNoMap;
  g->endOffset = kUnknownEnd;
  if (stream != nullptr) {
    g->stream = stream;
    int64_t pos = gen_ftell64(stream);
    g->startOffset = pos > 0 ? uint64_t(pos) : 0;
  } else if (name != nullptr && mode[0] == 'r') {
    // Only a regular file is read: a FIFO, a device or a directory is
    // refused before anything waits on it.
    uint32_t kind = 0;
    g->stream = gen_fopen_regular(name, &kind);
    g->ownsStream = 1;
    if (g->stream == nullptr && kind != 0)
      ST_ErrorMessage("\"%s\" is %s, not a regular file", name, gen_file_kind_name(kind));
  } else if (name != nullptr) {
    g->stream = gen_fopen(name, mode);
    g->ownsStream = 1;
  }
  if (g->stream == nullptr) {
    if (g->allocated) gen_hook_free(g);
    return nullptr;
  }
  if (name != nullptr) g->fileName = gen_strdup(name);
  return g;
}

GFile* fail(GFile* g) {
  if (g->ownsStream && g->stream != nullptr) std::fclose(g->stream);
  g->stream = nullptr;
  gen_free_and_null(&g->fileName);
  if (g->allocated) gen_hook_free(g);
  return nullptr;
}

}  // namespace

GFile* gf_open(GFile* gfile, FILE* stream, const char* name) {
  GFile* g = start(gfile, stream, name, "rb");
  if (g == nullptr) return nullptr;
  gf_set_reading(g, "the container header");
  // A header that is not a GFile's is refused without a message; one cut
  // short (as far as it goes, a GFile's) is refused as too short.
  g->errorReported = 1;
  uint8_t magic[4] = {0, 0, 0, 0};
  for (uint8_t& b : magic) b = gf_read_u8(g);
  int32_t version = int32_t(gf_read_u32(g));
  int32_t kind = int32_t(gf_read_u32(g));
  int32_t compressed = int32_t(gf_read_u32(g));
  uint8_t encoding = gf_read_u8(g);
  uint8_t descriptors = gf_read_u8(g);
  uint8_t order = gf_read_u8(g);
  uint8_t reserved = gf_read_u8(g);
  g->errorReported = 0;
  if (g->errShort && !std::ferror(g->stream)) {
    static const uint8_t kMagic[4] = {0x7F, 'V', 'E', 'K'};
    const int64_t got = gen_ftell64(g->stream) - int64_t(g->startOffset);
    if (got >= 0 && std::memcmp(magic, kMagic, size_t(got < 4 ? got : 4)) == 0) gf_set_short(g);
    return fail(g);
  }
  if (std::ferror(g->stream) || std::feof(g->stream) || magic[0] != 0x7F || magic[1] != 'V' ||
      magic[2] != 'E' || magic[3] != 'K' || version > 1 || reserved != 0)
    return fail(g);
  if (descriptors != 0) {
    ST_ErrorMessage("GFile desciptors not supported");
    return fail(g);
  }
  if (encoding != GADR_ENCODING_16BIT && encoding != GADR_ENCODING_16BIT_16SEG &&
      encoding != GADR_ENCODING_32BIT && encoding != GADR_ENCODING_64BIT) {
    report(g, false, "unknown address-mode encoding %u in the container header", encoding);
    return fail(g);
  }
  g->reading = nullptr;
  g->version = version;
  g->kind = kind;
  g->compressed = compressed;
  g->addressMode = gadr_mode_from_encoding(encoding);
  g->rawArrays = order != 0;
  g->rawLittleEndian = order == 2;
  // The end of the file bounds the lengths the file may claim.
  int64_t here = gen_ftell64(g->stream);
  if (here >= 0 && gen_fseek64(g->stream, 0, SEEK_END) == 0) {
    int64_t end = gen_ftell64(g->stream);
    if (gen_fseek64(g->stream, here, SEEK_SET) != 0) return fail(g);
    if (end >= here) g->endOffset = uint64_t(end);
  }
  g->readBuffer = static_cast<uint8_t*>(gen_hook_calloc(1, kReadBlock));
  if (g->readBuffer != nullptr) {
    g->readNext = g->readEnd = g->readBuffer;
    g->readBufferPos = here >= 0 ? here : gen_ftell64(g->stream);
  }
  return g;
}

GFile* gf_create(GFile* gfile, FILE* stream, const char* name, int32_t kind,
                 int32_t compressed, GAdrMode addressMode, int descriptors, int rawArrays) {
  GFile* g = start(gfile, stream, name, "wb");
  if (g == nullptr) return nullptr;
  g->writing = 1;
  if (descriptors) ST_WarningMessage("GFile desciptors not supported");
  gf_write_u8(g, 0x7F);
  gf_write_bytes(g, "VEK", 3);
  gf_write_u32(g, 1);
  gf_write_u32(g, uint32_t(kind));
  gf_write_u32(g, uint32_t(compressed));
  gf_write_u8(g, uint8_t(gadr_encoding_from_mode(addressMode)));
  gf_write_u8(g, 0);
  gf_write_u8(g, rawArrays ? 2 : 0);
  gf_write_u8(g, 0);
  if (std::ferror(g->stream)) return fail(g);
  g->version = 1;
  g->kind = kind;
  g->compressed = compressed;
  g->addressMode = addressMode;
  g->rawArrays = rawArrays ? 1 : 0;
  g->rawLittleEndian = 1;
  return g;
}

int gf_close(GFile* g) {
  if (g == nullptr) return 1;
  if (g->readBuffer != nullptr) {
    // A stream that stays open continues after what was read.
    if (!g->ownsStream && g->stream != nullptr) gen_fseek64(g->stream, stream_pos(g), SEEK_SET);
    gen_free_and_null(&g->readBuffer);
    g->readNext = g->readEnd = nullptr;
  }
  errno = 0;
  if (g->ownsStream && g->stream != nullptr && std::fclose(g->stream) != 0) {
    g->stream = nullptr;
    g->reading = nullptr;
    io_failure(g, "closing the file failed");
  }
  g->stream = nullptr;
  gen_free_and_null(&g->fileName);
  if (g->mapped) gf_close_memory_map(g, g->mapHandle, g->mapSize);
  if (g->allocated) gen_hook_free(g);
  return 1;
}

uint64_t gf_no_map_handle() { return kNoMap; }

// ---------------------------------------------------------------------------
// Positions

int64_t gf_tell64(GFile* g, int64_t* position) {
  int64_t pos = g->stream != nullptr ? stream_pos(g) : -1;
  if (pos < 0 || uint64_t(pos) < g->startOffset) {
    io_failure(g, "the stream cannot tell its position");
    pos = -1;
  } else {
    pos -= int64_t(g->startOffset);
  }
  if (position != nullptr) *position = pos;
  return pos;
}

int32_t gf_tell(GFile* g, int32_t* position) {
  int64_t pos = gf_tell64(g, nullptr);
  int32_t p = pos < 0 ? -1 : ST_Int64ToInt32(pos);
  if (position != nullptr) *position = p;
  return p;
}

int gf_seek64(GFile* g, int64_t position) {
  // Positions come from files: one that the stream cannot reach past the
  // GFile's start fails before the two are added.
  if (g->stream == nullptr || position < 0 || g->startOffset > uint64_t(INT64_MAX) ||
      position > INT64_MAX - int64_t(g->startOffset)) {
    g->errIO = 1;
    const Inside inside(g);
    report(g, false, "byte %lld lies outside the file%s", ll(position), inside.text);
    return -1;
  }
  if (seek_stream(g, int64_t(g->startOffset) + position) != 0) {
    char what[64];
    std::snprintf(what, sizeof what, "seeking to byte %lld failed", ll(position));
    io_failure(g, what);
    return -1;
  }
  return 0;
}

int gf_seek(GFile* g, int32_t position) { return gf_seek64(g, position); }

int gf_skip_bytes(GFile* g, int64_t n) {
  if (g->stream == nullptr ||
      (g->readBuffer != nullptr ? seek_stream(g, stream_pos(g) + n)
                                : (gen_fseek64(g->stream, n, SEEK_CUR) != 0 ? -1 : 0)) != 0) {
    io_failure(g, "skipping bytes failed");
    return -1;
  }
  return 0;
}

int gf_alignment_padding(GFile* g, int alignment) {
  if (alignment <= 1 || g->stream == nullptr) return 0;
  int64_t pos = stream_pos(g);
  if (pos < 0 || uint64_t(pos) < g->startOffset) return 0;
  int64_t rel = pos - int64_t(g->startOffset);
  return int((alignment - rel % alignment) % alignment);
}

uint64_t gf_bytes_left(GFile* g) {
  if (g->stream == nullptr || g->endOffset == kUnknownEnd) return 0;
  int64_t pos = stream_pos(g);
  if (pos < 0 || uint64_t(pos) >= g->endOffset) return 0;
  return g->endOffset - uint64_t(pos);
}

// ---------------------------------------------------------------------------
// Errors

void gf_set_error(GFile* g) {
  g->errIO = 1;
  const Inside inside(g);
  report(g, false, "an item could not be read%s", inside.text);
}
void gf_set_mismatch(GFile* g) {
  g->errMismatch = 1;
  const Inside inside(g);
  report(g, false, "a value does not fit its encoding%s", inside.text);
}
namespace {
void padding_damaged(GFile* g, int64_t at) {
  g->errPadding = 1;
  const Inside inside(g);
  report(g, false, "the alignment padding at byte %lld is damaged%s", ll(at), inside.text);
}
}  // namespace

void gf_set_padding_error(GFile* g) { padding_damaged(g, relative_pos(g)); }
void gf_set_map_error(GFile* g) {
  g->errMap = 1;
  const Inside inside(g);
  report(g, false, "the file is not mapped into memory%s", inside.text);
}

void gf_set_short(GFile* g) {
  g->errShort = 1;
  if (g->errorReported) return;
  const Inside inside(g);
  // Where the file ends: as found when it was opened, else where the
  // bytes stopped.
  const int64_t end = g->endOffset != kUnknownEnd ? int64_t(g->endOffset)
                      : g->stream != nullptr  ? stream_pos(g)
                                              : -1;
  if (end < 0)
    report(g, false, "the file is too short%s", inside.text);
  else if (g->startOffset == 0)
    report(g, false, "the file is too short: it ends at byte %lld%s", ll(end), inside.text);
  else
    report(g, false, "the file is too short: it ends at byte %lld, %lld bytes into the object at "
           "byte %llu%s", ll(end), ll(end - int64_t(g->startOffset)), ull(g->startOffset),
           inside.text);
}

void gf_check_match(GFile* g, uint32_t written, uint32_t expected) {
  if (written != expected) gf_set_mismatch(g);
}


int gf_check_eof(GFile* g) {
  if (g->stream == nullptr) {
    ST_WarningMessage("[gf_check_eof]: fp==NULL");
    return 0;
  }
  if (!g->ownsStream) {
    ST_WarningMessage("[gf_check_eof]: fp==unowned");
    return 0;
  }
  if (g->readBuffer != nullptr) return g->readEof;
  return std::feof(g->stream) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Typed items

void gf_write_u8(GFile* g, uint8_t v) { put_byte(g, v); }
uint8_t gf_read_u8_any(GFile* g) { return uint8_t(read_fixed(g, 1)); }
void gf_write_u16(GFile* g, uint16_t v) { write_fixed(g, v, 2); }
uint16_t gf_read_u16_any(GFile* g) { return uint16_t(read_fixed(g, 2)); }
void gf_write_u32(GFile* g, uint32_t v) { write_fixed(g, v, 4); }
uint32_t gf_read_u32_any(GFile* g) { return uint32_t(read_fixed(g, 4)); }
void gf_write_u64(GFile* g, uint64_t v) { write_fixed(g, v, 8); }
uint64_t gf_read_u64_any(GFile* g) { return read_fixed(g, 8); }

void gf_write_cu32(GFile* g, uint32_t v) {
  if (g->compressed) write_uleb(g, v);
  else gf_write_u32(g, v);
}
uint32_t gf_read_cu32_any(GFile* g) {
  return g->compressed ? uint32_t(read_uleb(g, 5)) : gf_read_u32(g);
}
void gf_write_cu64(GFile* g, uint64_t v) {
  if (g->compressed) write_uleb(g, v);
  else gf_write_u64(g, v);
}
uint64_t gf_read_cu64(GFile* g) { return g->compressed ? read_uleb(g, 10) : gf_read_u64(g); }
void gf_write_ci32(GFile* g, int32_t v) {
  if (g->compressed) write_sleb(g, v);
  else gf_write_u32(g, uint32_t(v));
}
int32_t gf_read_ci32_any(GFile* g) {
  return g->compressed ? int32_t(read_sleb(g, 5, 32)) : int32_t(gf_read_u32(g));
}
void gf_write_ci64(GFile* g, int64_t v) {
  if (g->compressed) write_sleb(g, v);
  else gf_write_u64(g, uint64_t(v));
}
int64_t gf_read_ci64(GFile* g) {
  return g->compressed ? read_sleb(g, 10, 64) : int64_t(gf_read_u64(g));
}

void gf_write_cidx(GFile* g, int32_t v) {
  if (g->compressed) write_uleb(g, uint32_t(v) + 1u);
  else gf_write_u32(g, uint32_t(v));
}
int32_t gf_read_cidx_any(GFile* g) {
  if (!g->compressed) return int32_t(gf_read_u32(g));
  return int32_t(uint32_t(read_uleb(g, 5)) - 1u);
}

namespace {
inline int32_t wrap_sub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
}  // namespace

void gf_write_cidx_pair(GFile* g, int32_t a, int32_t b) {
  if (!g->compressed) {
    gf_write_u32(g, uint32_t(a));
    gf_write_u32(g, uint32_t(b));
    return;
  }
  gf_write_cidx(g, a);
  gf_write_ci32(g, wrap_sub(b, a));
}

void gf_write_cidx_triple(GFile* g, int32_t a, int32_t b, int32_t c) {
  if (!g->compressed) {
    gf_write_u32(g, uint32_t(a));
    gf_write_u32(g, uint32_t(b));
    gf_write_u32(g, uint32_t(c));
    return;
  }
  gf_write_cidx(g, a);
  gf_write_ci32(g, wrap_sub(b, a));
  gf_write_ci32(g, wrap_sub(c, b));
}

void gf_write_string(GFile* g, const char* s) {
  if (s == nullptr) {
    gf_write_cu32(g, 0);
    return;
  }
  size_t len = std::strlen(s);
  gf_write_cu32(g, uint32_t(len + 1));
  gf_write_bytes(g, s, int64_t(len + 1));
}

char* gf_read_string(GFile* g) {
  uint32_t n = gf_read_cu32(g);
  if (n == 0) return nullptr;
  // The bytes and the NUL must be in the file: never allocate what a
  // damaged length claims beyond its end.
  if (uint64_t(n) > gf_bytes_left(g)) {
    if (g->endOffset != kUnknownEnd) gf_set_short(g);
    else gf_set_error(g);
    return nullptr;
  }
  char* s = static_cast<char*>(gen_hook_calloc(1, uint64_t(n)));
  if (s == nullptr) return nullptr;
  gf_read_bytes(g, s, int64_t(n));  // a short read is reported there
  s[n - 1] = '\0';
  return s;
}

// Addresses.  In the narrow modes a reader sets only the bits the file
// holds; an all-ones value gives the invalid address.

void gf_write_gadr(GFile* g, const GAdr* adr) {
  switch (g->addressMode) {
    case GADR_MODE_16BIT:
      gf_write_u16(g, uint16_t(adr->low));
      break;
    case GADR_MODE_16BIT_16SEG:
      gf_write_ci32(g, int32_t(adr->low >> 16));
      gf_write_u16(g, uint16_t(adr->low));
      break;
    case GADR_MODE_64BIT:
      gf_write_u32(g, adr->high);
      gf_write_u32(g, adr->low);
      break;
    default:
      gf_write_u32(g, adr->low);
      break;
  }
}

void gf_read_gadr_any(GFile* g, GAdr* adr) {
  switch (g->addressMode) {
    case GADR_MODE_16BIT: {
      uint16_t v = gf_read_u16(g);
      if (v == 0xFFFF) gadr_set_invalid(adr);
      else adr->low = (adr->low & 0xFFFF0000u) | v;
      break;
    }
    case GADR_MODE_16BIT_16SEG: {
      uint32_t seg = uint32_t(gf_read_ci32(g)) & 0xFFFF;
      uint16_t off = gf_read_u16(g);
      if (off == 0xFFFF) gadr_set_invalid(adr);
      else adr->low = (seg << 16) | off;
      break;
    }
    case GADR_MODE_64BIT:
      adr->high = gf_read_u32(g);
      adr->low = gf_read_u32(g);
      break;
    default: {
      uint32_t v = gf_read_u32(g);
      if (v == 0xFFFFFFFFu) gadr_set_invalid(adr);
      else adr->low = v;
      break;
    }
  }
}

namespace {

void write_range16(GFile* g, uint16_t begin, uint16_t end) {
  gf_write_u16(g, begin);
  if (g->compressed) gf_write_ci32(g, int32_t(end) - int32_t(begin));
  else gf_write_u16(g, end);
}

// The two offsets of a 16-bit range; false for an invalid one.
void read_range16(GFile* g, uint32_t* begin, uint32_t* end, bool* beginValid, bool* endValid) {
  uint32_t b = gf_read_u16(g);
  uint32_t e = g->compressed ? (b + uint32_t(gf_read_ci32(g))) & 0xFFFF : gf_read_u16(g);
  *begin = b;
  *end = e;
  *beginValid = b <= 0xFFFE;
  *endValid = e < 0xFFFF;
}

}  // namespace

void gf_write_gadr_range(GFile* g, const GAdr* begin, const GAdr* end) {
  switch (g->addressMode) {
    case GADR_MODE_16BIT:
      write_range16(g, uint16_t(begin->low), uint16_t(end->low));
      break;
    case GADR_MODE_16BIT_16SEG:
      gf_write_ci32(g, int32_t(begin->low >> 16));
      gf_write_ci32(g, int32_t(end->low >> 16));
      write_range16(g, uint16_t(begin->low), uint16_t(end->low));
      break;
    case GADR_MODE_64BIT:
      gf_write_u32(g, begin->high);
      gf_write_u32(g, begin->low);
      if (g->compressed) {
        gf_write_ci32(g, int32_t(end->high - begin->high));
        gf_write_ci32(g, int32_t(end->low - begin->low));
      } else {
        gf_write_u32(g, end->high);
        gf_write_u32(g, end->low);
      }
      break;
    default:
      gf_write_u32(g, begin->low);
      if (g->compressed) gf_write_ci32(g, int32_t(end->low - begin->low));
      else gf_write_u32(g, end->low);
      break;
  }
}

void gf_read_gadr_range(GFile* g, GAdr* begin, GAdr* end) {
  switch (g->addressMode) {
    case GADR_MODE_16BIT:
    case GADR_MODE_16BIT_16SEG: {
      uint32_t segBegin = 0, segEnd = 0;
      bool seg = g->addressMode == GADR_MODE_16BIT_16SEG;
      if (seg) {
        segBegin = uint32_t(gf_read_ci32(g)) & 0xFFFF;
        segEnd = uint32_t(gf_read_ci32(g)) & 0xFFFF;
      }
      uint32_t b, e;
      bool bValid, eValid;
      read_range16(g, &b, &e, &bValid, &eValid);
      if (!bValid) gadr_set_invalid(begin);
      else if (seg) begin->low = (segBegin << 16) | b;
      else begin->low = (begin->low & 0xFFFF0000u) | b;
      if (!eValid) gadr_set_invalid(end);
      else if (seg) end->low = (segEnd << 16) | e;
      else end->low = (end->low & 0xFFFF0000u) | e;
      break;
    }
    case GADR_MODE_64BIT:
      begin->high = gf_read_u32(g);
      begin->low = gf_read_u32(g);
      if (g->compressed) {
        end->high = begin->high + uint32_t(gf_read_ci32(g));
        end->low = begin->low + uint32_t(gf_read_ci32(g));
      } else {
        end->high = gf_read_u32(g);
        end->low = gf_read_u32(g);
      }
      break;
    default: {
      uint32_t b = gf_read_u32(g);
      uint32_t e = g->compressed ? b + uint32_t(gf_read_ci32(g)) : gf_read_u32(g);
      begin->low = b;
      end->low = e;
      if (b == 0xFFFFFFFFu) begin->high = 0xFFFFFFFFu;
      if (e == 0xFFFFFFFFu) end->high = 0xFFFFFFFFu;
      break;
    }
  }
}

void gf_write_padding(GFile* g, int alignment) {
  int p = gf_alignment_padding(g, alignment);
  for (int i = p; i >= 1; --i) gf_write_u8(g, uint8_t(170 + i));
}

void gf_read_padding(GFile* g, int alignment) {
  int p = gf_alignment_padding(g, alignment);
  if (p == 0) return;
  const int64_t at = relative_pos(g);
  for (int i = p; i >= 1; --i)
    if (gf_read_u8(g) != uint8_t(170 + i)) {
      padding_damaged(g, at);
      return;
    }
}

void gf_write_bytes(GFile* g, const void* buffer, int64_t n) {
  if (n > 0 && g->stream != nullptr) std::fwrite(buffer, 1, size_t(n), g->stream);
}

int64_t gf_read_bytes(GFile* g, void* buffer, int64_t n) {
  if (n <= 0 || g->stream == nullptr) return 0;
  if (g->readBuffer == nullptr) {
    const int64_t got = int64_t(std::fread(buffer, 1, size_t(n), g->stream));
    if (got < n) ran_out(g);
    return got;
  }
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  while (done < n) {
    int64_t have = g->readEnd - g->readNext;
    if (have == 0) {
      if (n - done >= int64_t(kReadBlock)) {
        // A large rest goes straight to the caller.
        g->readBufferPos += g->readEnd - g->readBuffer;
        g->readNext = g->readEnd = g->readBuffer;
        size_t got = std::fread(out + done, 1, size_t(n - done), g->stream);
        g->readBufferPos += int64_t(got);
        done += int64_t(got);
        if (done < n) {
          g->readEof = 1;
          ran_out(g);
        }
        break;
      }
      if (refill(g) == EOF) break;
      --g->readNext;
      continue;
    }
    int64_t take = have < n - done ? have : n - done;
    std::memcpy(out + done, g->readNext, size_t(take));
    g->readNext += take;
    done += take;
  }
  return done;
}

int64_t gf_fill_window(GFile* g, int64_t n) {
  if (g->readBuffer == nullptr) return 0;
  int64_t have = g->readEnd - g->readNext;
  if (have >= n || g->stream == nullptr || n > 4096) return have;
  // The stream stands at the end of the bytes taken; the bytes after those
  // at hand follow them there.
  std::memmove(g->readBuffer, g->readNext, size_t(have));
  g->readBufferPos += g->readNext - g->readBuffer;
  g->readNext = g->readBuffer;
  const size_t room = kReadBlock - size_t(have);
  size_t got = std::fread(g->readBuffer + have, 1, read_request(g->readBufferPos + have, room),
                          g->stream);
  g->readEnd = g->readBuffer + have + got;
  return g->readEnd - g->readNext;
}

void gf_swap_u32_array(uint32_t* words, int64_t n) {
  for (int64_t i = 0; i < n; ++i) {
    uint32_t w = words[i];
    words[i] = (w >> 24) | ((w >> 8) & 0xFF00u) | ((w << 8) & 0xFF0000u) | (w << 24);
  }
}

namespace {
constexpr bool kHostLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
}

void gf_write_u32_array(GFile* g, const uint32_t* words, int64_t n) {
  if (n <= 0) return;
  if (!g->rawArrays) {
    for (int64_t i = 0; i < n; ++i) gf_write_u32(g, words[i]);
    return;
  }
  gf_write_padding(g, 4);
  if (kHostLittleEndian) {
    gf_write_bytes(g, words, n * 4);
    return;
  }
  for (int64_t i = 0; i < n; ++i)
    for (int k = 0; k < 4; ++k) gf_write_u8(g, uint8_t(words[i] >> (8 * k)));
}

void gf_read_u32_array(GFile* g, uint32_t* words, int64_t n) {
  if (n <= 0) return;
  if (!g->rawArrays) {
    for (int64_t i = 0; i < n; ++i) words[i] = gf_read_u32(g);
    return;
  }
  gf_read_padding(g, 4);
  int64_t got = gf_read_bytes(g, words, n * 4);
  if (got < n * 4) std::memset(reinterpret_cast<char*>(words) + got, 0, size_t(n * 4 - got));
  if (kHostLittleEndian != bool(g->rawLittleEndian)) gf_swap_u32_array(words, n);
}

void gf_skip_u32_array(GFile* g, int64_t n) {
  if (n <= 0) return;
  if (g->rawArrays) gf_read_padding(g, 4);
  gf_skip_bytes(g, n * 4);
}

// ---------------------------------------------------------------------------
// Memory mapping

uint64_t gf_memory_map(GFile* g, int, uint64_t* handle, uint64_t* size) {
  if (g != nullptr) {
    g->mapHandle = kNoMap;
    g->mapSize = kNoMap;
    g->mapped = 0;
  }
  if (handle != nullptr) *handle = kNoMap;
  if (size != nullptr) *size = kNoMap;
  return kNoMap;
}

void gf_close_memory_map(GFile* g, uint64_t handle, uint64_t size) {
  if (handle == kNoMap) return;
  ST_ErrorMessage("[gf_close_memory_map]: close memory map handle size %llu",
                  static_cast<unsigned long long>(size));
  if (g != nullptr && g->mapHandle == handle) {
    g->mapHandle = kNoMap;
    g->mapSize = kNoMap;
    g->mapped = 0;
  }
}

int gf_can_map_hd_storage(GFile* g, int elementSize) {
  if (g == nullptr || !g->mapped || g->mapHandle == kNoMap) return 0;
  if (elementSize != 1 && elementSize != 4) {
    ST_WarningMessage("GFile: [gf_can_map_hd_storage]: invalid array element size");
    return 0;
  }
  if (g->startOffset % uint64_t(elementSize) != 0) return 0;
  if (elementSize == 1) return 1;
  return g->rawArrays && g->rawLittleEndian ? 1 : 0;
}

int gf_map_bytes(GFile* g, const void** address, int64_t) {
  // There is never a mapping to hand out.
  gf_set_map_error(g);
  if (address != nullptr) *address = nullptr;
  return 0;
}

int gf_map_u32_array(GFile* g, const uint32_t** address, int64_t) {
  gf_set_map_error(g);
  if (address != nullptr) *address = nullptr;
  return 0;
}

int ST_ReportIOError(GFile* g, int failed, const char* doing) {
  if (g == nullptr) return failed ? -1 : 0;
  if (!failed && !gf_has_error(g)) return 0;
  ST_ErrorMessage("while %s in \"%s\"", doing != nullptr ? doing : "", name_of(g));
  return -1;
}

// LZSS and run-length packing.

#include "container/st_lzss.h"

#include <cstring>

#include "gen_mem.h"

namespace {
constexpr int N = ST_LZSS_N;
constexpr int F = ST_LZSS_F;
constexpr int NIL = ST_LZSS_NIL;
constexpr int kProgressStep = 500000;
}  // namespace

void ST_LzssInitTree(STLzssEncoder* e) {
  for (int i = N + 1; i <= N + 256; ++i) e->rson[i] = NIL;
  for (int i = 0; i < N; ++i) e->dad[i] = NIL;
}

void ST_LzssInsertNode(STLzssEncoder* e, int r) {
  int cmp = 1;
  const uint8_t* key = &e->text[r];
  int p = N + 1 + key[0];
  e->rson[r] = e->lson[r] = NIL;
  e->matchLength = 0;
  for (;;) {
    if (cmp >= 0) {
      if (e->rson[p] != NIL) {
        p = e->rson[p];
      } else {
        e->rson[p] = r;
        e->dad[r] = p;
        return;
      }
    } else {
      if (e->lson[p] != NIL) {
        p = e->lson[p];
      } else {
        e->lson[p] = r;
        e->dad[r] = p;
        return;
      }
    }
    int i = 1;
    for (; i < F; ++i)
      if ((cmp = int(key[i]) - int(e->text[p + i])) != 0) break;
    if (i > e->matchLength) {
      e->matchPosition = p;
      if ((e->matchLength = i) >= F) break;
    }
  }
  // A full match: r takes p's place in the tree.
  e->dad[r] = e->dad[p];
  e->lson[r] = e->lson[p];
  e->rson[r] = e->rson[p];
  e->dad[e->lson[p]] = r;
  e->dad[e->rson[p]] = r;
  if (e->rson[e->dad[p]] == p) e->rson[e->dad[p]] = r;
  else e->lson[e->dad[p]] = r;
  e->dad[p] = NIL;
}

void ST_LzssDeleteNode(STLzssEncoder* e, int p) {
  if (e->dad[p] == NIL) return;
  int q;
  if (e->rson[p] == NIL) {
    q = e->lson[p];
  } else if (e->lson[p] == NIL) {
    q = e->rson[p];
  } else {
    q = e->lson[p];
    if (e->rson[q] != NIL) {
      do q = e->rson[q];
      while (e->rson[q] != NIL);
      e->rson[e->dad[q]] = e->lson[q];
      e->dad[e->lson[q]] = e->dad[q];
      e->lson[q] = e->lson[p];
      e->dad[e->lson[p]] = q;
    }
    e->rson[q] = e->rson[p];
    e->dad[e->rson[p]] = q;
  }
  e->dad[q] = e->dad[p];
  if (e->rson[e->dad[p]] == p) e->rson[e->dad[p]] = q;
  else e->lson[e->dad[p]] = q;
  e->dad[p] = NIL;
}

void ST_LzssPack(const uint8_t* data, int64_t n, STLzssPut put, void* context) {
  if (data == nullptr || n <= 0) return;
  STLzssEncoder* e = static_cast<STLzssEncoder*>(gen_hook_calloc(1, sizeof(STLzssEncoder)));
  if (e == nullptr) return;
  ST_LzssInitTree(e);
  uint8_t group[17];
  int groupLength = 1;
  uint8_t mask = 1;
  group[0] = 0;
  int s = 0, r = N - F;
  int64_t next = 0;
  int len = 0;
  for (; len < F && next < n; ++len) e->text[r + len] = data[next++];
  for (int i = 1; i <= F; ++i) ST_LzssInsertNode(e, r - i);
  ST_LzssInsertNode(e, r);
  do {
    if (e->matchLength > len) e->matchLength = len;
    if (e->matchLength <= ST_LZSS_THRESHOLD) {
      e->matchLength = 1;
      group[0] |= mask;
      group[groupLength++] = e->text[r];
    } else {
      group[groupLength++] = uint8_t(e->matchPosition);
      group[groupLength++] = uint8_t(((e->matchPosition >> 4) & 0xF0) |
                                     (e->matchLength - (ST_LZSS_THRESHOLD + 1)));
    }
    if ((mask = uint8_t(mask << 1)) == 0) {
      for (int i = 0; i < groupLength; ++i) put(context, group[i]);
      group[0] = 0;
      groupLength = 1;
      mask = 1;
    }
    int last = e->matchLength;
    int i = 0;
    for (; i < last && next < n; ++i) {
      ST_LzssDeleteNode(e, s);
      uint8_t c = data[next++];
      e->text[s] = c;
      if (s < F - 1) e->text[s + N] = c;
      s = (s + 1) & (N - 1);
      r = (r + 1) & (N - 1);
      ST_LzssInsertNode(e, r);
    }
    while (i++ < last) {
      ST_LzssDeleteNode(e, s);
      s = (s + 1) & (N - 1);
      r = (r + 1) & (N - 1);
      if (--len) ST_LzssInsertNode(e, r);
    }
  } while (len > 0);
  if (groupLength > 1)
    for (int i = 0; i < groupLength; ++i) put(context, group[i]);
  gen_hook_free(e);
}

namespace {
struct BufferSink {
  uint8_t* out;
  int64_t length;
};
void to_buffer(void* context, uint8_t byte) {
  BufferSink* sink = static_cast<BufferSink*>(context);
  sink->out[sink->length++] = byte;
}
}  // namespace

int64_t ST_LzssEncodeToBuffer(const uint8_t* data, int64_t n, uint8_t* out) {
  BufferSink sink{out, 0};
  ST_LzssPack(data, n, to_buffer, &sink);
  return sink.length;
}

namespace {

// The decoding loop shared by both forms.  Out is the destination: either
// a buffer with a capacity, or the callbacks.  Answers the window position
// after the last item, -1 for input that ends inside an item, -2 for output
// past the capacity, -3 when progress asked to stop.
template <typename Out>
int decode(const uint8_t* in, int64_t length, Out& out, STLzssProgress progress, void* context) {
  int r = N - F;
  unsigned flags = 0;
  int64_t i = 0, items = 0;
  while (i < length) {
    if (progress != nullptr && ++items % kProgressStep == 0 && progress(context, items) == -1)
      return -3;
    if (((flags >>= 1) & 0x100) == 0) {
      flags = unsigned(in[i++]) | 0xFF00;
      if (i >= length) return -1;  // a flag byte without its item
    }
    if (flags & 1) {
      if (!out.room(1)) return -2;
      out.put(in[i++]);
      r = (r + 1) & (N - 1);
    } else {
      if (i + 1 >= length) return -1;
      int b0 = in[i], b1 = in[i + 1];
      i += 2;
      int position = b0 | ((b1 & 0xF0) << 4);
      int count = (b1 & 0x0F) + ST_LZSS_THRESHOLD + 1;
      if (!out.room(count)) return -2;
      int64_t distance = position < r ? r - position : r - position + N;
      for (int k = 0; k < count; ++k) {
        int64_t from = out.size() - distance;
        // The window starts zeroed: a source before the first output byte
        // gives 0.
        out.put(from >= 0 ? out.get(from) : 0);
      }
      r = (r + count) & (N - 1);
    }
  }
  return r;
}

struct BufferOut {
  uint8_t* buffer;
  int64_t capacity;
  int64_t produced;
  bool room(int64_t n) const { return produced + n <= capacity; }
  void put(uint8_t b) { buffer[produced++] = b; }
  uint8_t get(int64_t index) const { return buffer[index]; }
  int64_t size() const { return produced; }
};

struct CallbackOut {
  STLzssPutByte putFn;
  STLzssGetByte getFn;
  void* context;
  int64_t produced;
  bool room(int64_t) const { return true; }
  void put(uint8_t b) { produced = putFn(context, b); }
  uint8_t get(int64_t index) const { return getFn(context, index); }
  int64_t size() const { return produced; }
};

// A match of count bytes that starts distance bytes back, all of them
// already produced.  Sources at least count bytes back do not overlap the
// copy and go as at most two fixed-size moves each way (the second may
// cover bytes of the first again); closer sources repeat the bytes just
// written, one by one.
inline void copy_match(uint8_t* dst, int64_t distance, int count) {
  const uint8_t* src = dst - distance;
  if (distance < count) {
    for (int k = 0; k < count; ++k) dst[k] = src[k];
  } else if (count >= 16) {
    std::memcpy(dst, src, 16);
    std::memcpy(dst + count - 8, src + count - 8, 8);
  } else if (count >= 8) {
    std::memcpy(dst, src, 8);
    std::memcpy(dst + count - 8, src + count - 8, 8);
  } else if (count >= 4) {
    std::memcpy(dst, src, 4);
    std::memcpy(dst + count - 4, src + count - 4, 4);
  } else {
    for (int k = 0; k < count; ++k) dst[k] = src[k];
  }
}

// What a reference's second byte b1 gives: the high bits of its window
// position, with the window position of output byte 0 folded in, and its
// length.  A reference b0 b1 at output position o has its source
// N - ((b0 + high[b1] - 1 - o) mod N) bytes back, from 1 to N.
struct ReferenceTable {
  uint32_t high[256];
  size_t count[256];
  constexpr ReferenceTable() : high(), count() {
    for (int b = 0; b < 256; ++b) {
      high[b] = uint32_t(((b & 0xF0) << 4) + F + 1);
      count[b] = size_t((b & 0x0F) + ST_LZSS_THRESHOLD + 1);
    }
  }
};
constexpr ReferenceTable kReference;

// Bytes of input and of output room a group needs to take the fast path:
// the group itself (a flag byte and eight references; eight longest
// matches) and what its 16-byte match copies may write past its end.  The
// input margin also makes sure those extra bytes are written over: 20 more
// bytes of input decode to at least 17 more bytes of output.
constexpr int64_t kFastIn = 1 + 16 + 24;
constexpr int64_t kFastOut = 8 * F + 16;

#if defined(__GNUC__)
#define ST_LZSS_INLINE inline __attribute__((always_inline))
#define ST_LZSS_LIKELY(c) __builtin_expect(!!(c), 1)
#else
#define ST_LZSS_INLINE inline
#define ST_LZSS_LIKELY(c) (c)
#endif

// One item of a fast group, its bit of the flag byte saying which.  high
// is kReference.high less 1 with the address of the output folded in, so
// that the distance back follows from the output pointer alone.  A match
// whose source is at least 16 bytes back moves as one 16-byte copy (and
// two more bytes for the longest matches); the bytes it writes past the
// match are written over by the items that follow.  Closer sources overlap
// the copy and go one byte at a time.
ST_LZSS_INLINE void fast_item(unsigned flags, unsigned bit, const uint8_t*& ip, uint8_t*& op,
                              const uintptr_t* high) {
  const uintptr_t b0 = ip[0];
  if (flags & bit) {
    *op++ = uint8_t(b0);
    ++ip;
    return;
  }
  const uintptr_t b1 = ip[1];
  ip += 2;
  const uintptr_t at = reinterpret_cast<uintptr_t>(op);
  const uintptr_t ahead = (b0 + high[b1] - at) & (N - 1);  // N - the bytes back
  const size_t count = kReference.count[b1];
  const uint8_t* src = reinterpret_cast<const uint8_t*>(at + ahead - N);
  if (ST_LZSS_LIKELY(ahead <= N - 16)) {
    std::memcpy(op, src, 16);
    if (!ST_LZSS_LIKELY(count <= 16)) std::memcpy(op + 16, src + 16, 2);
  } else {
    for (size_t k = 0; k < count; ++k) op[k] = src[k];
  }
  op += count;
}

// Groups decoded one after the other while the group and its slack are at
// hand (*o >= N, so every source lies in the output).
inline void decode_fast_groups(const uint8_t* in, int64_t* i, int64_t inLimit, uint8_t* out,
                               int64_t* o, int64_t outLimit) {
  uintptr_t high[256];
  for (int b = 0; b < 256; ++b)
    high[b] = uintptr_t(kReference.high[b]) - 1 + reinterpret_cast<uintptr_t>(out);
  const uint8_t* ip = in + *i;
  const uint8_t* const ipLimit = in + inLimit;
  uint8_t* op = out + *o;
  uint8_t* const opLimit = out + outLimit;
  while (ip <= ipLimit && op <= opLimit) {
    const unsigned flags = *ip++;
    fast_item(flags, 0x01, ip, op, high);
    fast_item(flags, 0x02, ip, op, high);
    fast_item(flags, 0x04, ip, op, high);
    fast_item(flags, 0x08, ip, op, high);
    fast_item(flags, 0x10, ip, op, high);
    fast_item(flags, 0x20, ip, op, high);
    fast_item(flags, 0x40, ip, op, high);
    fast_item(flags, 0x80, ip, op, high);
  }
  *i = ip - in;
  *o = op - out;
}

// The decoding loop into a buffer, without progress: the same items, the
// same answers and the same bytes as decode(), but a group of eight items
// whose bytes are all at hand, with room for their longest output, is
// decoded without a test per item.  Output goes on at *produced (the window
// position follows from it: the first byte takes N - F).  Without last, it
// stops before a group that may run past the bytes given.  Answers the bytes
// of in taken, -1 for input that ends inside an item, -2 for output past the
// capacity.
int64_t decode_to_buffer(const uint8_t* in, int64_t length, bool last, uint8_t* out,
                         int64_t capacity, int64_t* produced) {
  constexpr int64_t kGroupIn = 16;        // eight matches of two bytes
  constexpr int64_t kGroupOut = 8 * (ST_LZSS_F);  // eight longest matches
  int64_t i = 0, o = *produced;
  int r = int((N - F + o) & (N - 1));
  while (i < length) {
    if (!last && length - i <= kGroupIn) break;
    if (o >= N && length - i >= kFastIn && capacity - o >= kFastOut) {
      decode_fast_groups(in, &i, length - kFastIn, out, &o, capacity - kFastOut);
      r = int((N - F + o) & (N - 1));
      *produced = o;
      continue;
    }
    unsigned flags = in[i++];
    if (i >= length) return -1;  // a flag byte without its item
    if (length - i >= kGroupIn && capacity - o >= kGroupOut) {
      for (int item = 0; item < 8; ++item, flags >>= 1) {
        if (flags & 1) {
          out[o++] = in[i++];
          r = (r + 1) & (N - 1);
          continue;
        }
        int b0 = in[i], b1 = in[i + 1];
        i += 2;
        int position = b0 | ((b1 & 0xF0) << 4);
        int count = (b1 & 0x0F) + ST_LZSS_THRESHOLD + 1;
        int64_t distance = ((r - position - 1) & (N - 1)) + 1;
        if (distance <= o) {
          copy_match(out + o, distance, count);
          o += count;
        } else {
          // The window starts zeroed: a source before the first output
          // byte gives 0.
          for (int k = 0; k < count; ++k, ++o) out[o] = o - distance >= 0 ? out[o - distance] : 0;
        }
        r = (r + count) & (N - 1);
      }
      *produced = o;
      continue;
    }
    for (int item = 0; item < 8 && i < length; ++item, flags >>= 1) {
      if (flags & 1) {
        if (o + 1 > capacity) return -2;
        out[o++] = in[i++];
        r = (r + 1) & (N - 1);
        continue;
      }
      if (i + 1 >= length) return -1;
      int b0 = in[i], b1 = in[i + 1];
      i += 2;
      int position = b0 | ((b1 & 0xF0) << 4);
      int count = (b1 & 0x0F) + ST_LZSS_THRESHOLD + 1;
      if (o + count > capacity) return -2;
      int64_t distance = ((r - position - 1) & (N - 1)) + 1;
      for (int k = 0; k < count; ++k, ++o) out[o] = o - distance >= 0 ? out[o - distance] : 0;
      r = (r + count) & (N - 1);
    }
    *produced = o;
  }
  return i;
}

}  // namespace

int64_t ST_LzssDecodeToBuffer(const uint8_t* packed, int64_t packedLength, uint8_t* out,
                              int64_t capacity, STLzssProgress progress, void* context) {
  if (packed == nullptr || packedLength <= 0) return 0;
  if (progress == nullptr) {
    int64_t produced = 0;
    if (decode_to_buffer(packed, packedLength, true, out, out != nullptr ? capacity : 0,
                         &produced) < 0)
      return 0;
    return produced;
  }
  BufferOut o{out, out != nullptr ? capacity : 0, 0};
  if (decode(packed, packedLength, o, progress, context) < 0) return 0;
  return o.produced;
}

int64_t ST_LzssDecodePiece(STLzssStream* stream, const uint8_t* packed, int64_t n, int last,
                           uint8_t* out, int64_t capacity) {
  if (stream == nullptr || n < 0 || (packed == nullptr && n > 0)) return -1;
  if (n == 0) return 0;
  return decode_to_buffer(packed, n, last != 0, out, out != nullptr ? capacity : 0,
                          &stream->produced);
}

int ST_LzssDecodeWithCallbacks(const uint8_t* packed, int64_t packedLength, STLzssPutByte put,
                               STLzssGetByte get, void* context) {
  if (packed == nullptr || packedLength <= 0) return N - F;
  CallbackOut o{put, get, context, 0};
  int r = decode(packed, packedLength, o, nullptr, nullptr);
  return r < 0 ? -1 : r;
}

void ST_RunLengthPack(const uint8_t* data, int64_t n, STLzssPut put, void* context) {
  uint8_t pending[128];
  int count = 0;
  auto literal = [&](int k) {
    put(context, uint8_t(k - 1));
    for (int j = 0; j < k; ++j) put(context, pending[j]);
  };
  int64_t i = 0;
  while (i < n) {
    pending[count++] = data[i++];
    if (count == 128) {
      literal(128);
      count = 0;
      continue;
    }
    if (count >= 3 && pending[count - 1] == pending[count - 2] &&
        pending[count - 2] == pending[count - 3]) {
      if (count > 3) literal(count - 3);
      uint8_t b = pending[count - 1];
      int run = 3;
      while (i < n && data[i] == b && run < 128) ++run, ++i;
      put(context, uint8_t(1 - run));
      put(context, b);
      count = 0;
    }
  }
  if (count > 0) literal(count);
}

// Marshal buffer and STP message header with its tagged binary body.

#include "stp_bmsg.h"

#include <cstring>

#include "gen_out.h"
#include "gen_switch.h"
#include "stp_pool.h"

namespace {

// Rounds up to a multiple of align, which must be a power of two: with 4, offset 5 becomes 8 and 8
// stays 8. Offsets count from `begin`, so the padding stays right when the storage moves.
inline int64_t alignUp(int64_t offset, int64_t align) {
  return (offset + align - 1) & ~(align - 1);
}

// Bytes are laid out one by one, so the wire order does not depend on the host and p need not be
// aligned.
inline void storeLE32(uint8_t* p, uint32_t v) {
  uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  std::memcpy(p, b, 4);
}
inline uint32_t loadLE32(const uint8_t* p) {
  uint8_t b[4];
  std::memcpy(b, p, 4);
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
         uint32_t(b[3]) << 24;
}
inline void storeLE16(uint8_t* p, uint16_t v) {
  uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
  std::memcpy(p, b, 2);
}
inline uint16_t loadLE16(const uint8_t* p) {
  return uint16_t(p[0] | p[1] << 8);
}

// Largest storage a buffer may reach; a request beyond it is treated as
// running out of memory.
constexpr int64_t kMaxCapacity = 0x7FFFFFF0;

}  // namespace

// ---------------------------------------------------------------------------
// Construction and storage

MarshalBuffer::MarshalBuffer(int32_t capacity) {
  if (capacity > 0) {
    begin = static_cast<uint8_t*>(gen_hook_calloc(1, uint64_t(capacity)));
    read = write = begin;
    end = begin + capacity;
  }
}

MarshalBuffer::MarshalBuffer(const void* data, int32_t length) {
  if (length > 0) {
    begin = static_cast<uint8_t*>(gen_hook_calloc(1, uint64_t(length)));
    if (data) std::memcpy(begin, data, size_t(length));
    read = begin;
    write = end = begin + length;
  }
}

MarshalBuffer::~MarshalBuffer() {
  // Storage must go back to where it came from, so `recycled` has to be set before the first
  // allocation and stay unchanged while the buffer owns a block.
  if (!begin) return;
  if (recycled) stp_pool::releaseStorage(begin, storageSize);
  else gen_hook_free(begin);
}

// Sets the capacity to exactly newCapacity and rebases `begin`, `read`, `write` and `end`. Any
// pointer into the buffer may be stale after this, which is why the methods that append keep
// offsets across a call that can grow.
void MarshalBuffer::resizeStorage(int64_t newCapacity) {
  if (newCapacity > kMaxCapacity) gen_out_of_memory(uint64_t(newCapacity));
  int64_t oldCap = end - begin;
  int64_t r = read - begin, w = write - begin;
  uint8_t* p;
  if (recycled) {
    // Recycled storage: the block at hand often has room already; else the
    // bytes move to a block of the free lists (or a new one).
    if (!begin || newCapacity > int64_t(storageSize)) {
      uint32_t size = 0;
      p = stp_pool::takeStorage(newCapacity, &size);
      if (!p) gen_out_of_memory(uint64_t(newCapacity));
      int64_t keep = oldCap < newCapacity ? oldCap : newCapacity;
      if (keep > 0) std::memcpy(p, begin, size_t(keep));
      if (begin) stp_pool::releaseStorage(begin, storageSize);
      begin = p;
      storageSize = size;
    }
    // When the block already has room nothing moves and only `end` changes. `storageSize` is the
    // real size of the block, and `end` marks the part in use as capacity.
    p = begin;
    // Bytes past the old capacity read as zero, as in fresh storage.
    if (newCapacity > oldCap) std::memset(p + oldCap, 0, size_t(newCapacity - oldCap));
  } else if (!begin) {
    p = static_cast<uint8_t*>(gen_hook_calloc(1, uint64_t(newCapacity)));
  } else {
    p = static_cast<uint8_t*>(gen_hook_realloc(begin, newCapacity));
    if (p && newCapacity > oldCap)
      std::memset(p + oldCap, 0, size_t(newCapacity - oldCap));
  }
  if (!p) gen_out_of_memory(uint64_t(newCapacity));
  begin = p;
  end = p + newCapacity;
  // When shrinking, positions beyond the new end are pulled back to it.
  if (r > newCapacity) r = newCapacity;
  if (w > newCapacity) w = newCapacity;
  read = p + r;
  write = p + w;
}

// Doubles and adds the extra room, so a run of small appends seldom allocates: capacity 108 with 7
// extra becomes 223. An empty buffer gets the extra room plus 14.
int32_t MarshalBuffer::grow(int32_t extra) {
  int64_t cap = end - begin;
  int64_t add = extra < 0 ? 0 : extra;
  int64_t newCap = (begin && cap > 0) ? 2 * cap + add : add + 14;
  resizeStorage(newCap);
  return writeOffset();
}

void MarshalBuffer::reserve(int64_t room) {
  if (room < 0) room = 0;
  if ((write - begin) + room > (end - begin)) {
    if (room > kMaxCapacity) gen_out_of_memory(uint64_t(room));
    grow(int32_t(room));
    // Growth by doubling always covers the room asked; the check guards
    // the arithmetic against a hostile request.
    if ((write - begin) + room > (end - begin))
      resizeStorage((write - begin) + room);
  }
}

// Drops the bytes already read and returns how far the rest moved, so that callers can correct
// offsets they hold. It moves everything up to `end`, not just up to `write`, because setReadLimit
// may have lowered `write` in front of data still wanted.
int32_t MarshalBuffer::compact() {
  int32_t old = readOffset();
  if (old > 0) {
    std::memmove(begin, read, size_t(end - read));
    // The vacated tail reads as zero, as fresh storage does.
    std::memset(end - old, 0, size_t(old));
    read -= old;
    write -= old;
  }
  return old;
}

// An offset beyond the capacity goes to `write`. One between `write` and the capacity is taken as
// given, and the next getU8 returns 0 and pulls `read` back.
int32_t MarshalBuffer::setReadOffset(int32_t offset) {
  int32_t old = readOffset();
  if (offset < 0) offset = 0;
  if (int64_t(offset) > end - begin)
    read = write;
  else
    read = begin + offset;
  return old;
}

int32_t MarshalBuffer::setWriteOffset(int32_t offset) {
  int32_t old = writeOffset();
  if (offset < 0) offset = 0;
  // Growing by the missing part is enough in the usual case: capacity 20 and offset 50 give 2 * 20
  // + 30 = 70. The exact resize behind it covers what is left.
  if (int64_t(offset) > end - begin) grow(int32_t(offset - capacity()));
  if (int64_t(offset) > end - begin) resizeStorage(offset);
  write = begin + offset;
  if (read > write) read = write;
  return old;
}

// A negative delta moves backwards; the result is held between the start and `write`. Returns the
// old offset, which setReadOffset can restore.
int32_t MarshalBuffer::skip(int32_t delta) {
  int32_t old = readOffset();
  int64_t target = int64_t(old) + delta;
  if (target < 0) target = 0;
  if (target > write - begin) target = write - begin;
  read = begin + target;
  return old;
}

// Places `write` length bytes behind `read`. The bound is the capacity and not the old `write`, so
// a limit can be raised again as well as lowered.
void MarshalBuffer::setReadLimit(int32_t length) {
  if (length < 0) length = 0;
  int64_t limit = (read - begin) + int64_t(length);
  if (limit > end - begin) limit = end - begin;
  write = begin + limit;
}

void MarshalBuffer::rewindFromEnd(int32_t length) {
  int64_t target = (write - begin) - int64_t(length);
  if (target < 0) target = 0;
  if (target > write - begin) target = write - begin;
  read = begin + target;
}

// Only moves `write`: room for the padding must be reserved beforehand, and the bytes passed over
// keep what they held, which is zero in fresh storage.
void MarshalBuffer::alignWrite(int32_t align) {
  write = begin + alignUp(write - begin, align);
}

// Makes no bounds check and moves nothing; offset + 4 must lie within the capacity.
void MarshalBuffer::storeU32(int32_t offset, uint32_t value) {
  storeLE32(begin + offset, value);
}

uint32_t MarshalBuffer::loadU32(int32_t offset) const {
  return loadLE32(begin + offset);
}

// ---------------------------------------------------------------------------
// Appending

int32_t MarshalBuffer::putU8(uint8_t value) {
  reserve(1);
  *write++ = value;
  return writeOffset();
}

int32_t MarshalBuffer::putU16(uint16_t value) {
  // Two bytes of value and up to one of padding. putU32 reserves 7 for the same reason, three of
  // padding and four of value.
  reserve(3);
  alignWrite(2);
  storeLE16(write, value);
  write += 2;
  return writeOffset();
}

int32_t MarshalBuffer::putU32(uint32_t value) {
  reserve(7);
  alignWrite(4);
  storeLE32(write, value);
  write += 4;
  return writeOffset();
}

// A 64-bit value is two words, each aligned to 4 and not to 8. The high word goes first unless
// lowWordFirst is set, so 0x0000000100000002 is stored as the words 1, 2 or as 2, 1. getU64 must
// run with the same setting.
int32_t MarshalBuffer::putU64(uint64_t value) {
  uint32_t hi = uint32_t(value >> 32), lo = uint32_t(value);
  if (lowWordFirst) {
    putU32(lo);
    return putU32(hi);
  }
  putU32(hi);
  return putU32(lo);
}

int32_t MarshalBuffer::putF32(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  return putU32(bits);
}

int32_t MarshalBuffer::putF64(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  return putU64(bits);
}

// Writes neither length nor terminator, so consecutive calls join into one text.
int32_t MarshalBuffer::putText(const char* text) {
  if (!text) return writeOffset();
  size_t n = std::strlen(text);
  reserve(int64_t(n));
  std::memcpy(write, text, n);
  write += n;
  return writeOffset();
}

// The stored length counts the zero byte, which keeps null and empty apart: null is the length 0
// alone, an empty string is length 1 and one zero byte. The end is not aligned; the next word pads
// itself.
int32_t MarshalBuffer::putString(const char* text) {
  if (!text) return putU32(0);
  size_t n = std::strlen(text);
  putU32(uint32_t(n + 1));
  reserve(int64_t(n) + 1);
  std::memcpy(write, text, n + 1);
  write += n + 1;
  return writeOffset();
}

int32_t MarshalBuffer::putArray(const void* data, int32_t count,
                                int32_t elemSize) {
  // With the low word first, a byte giving the element size comes before the padding, and getArray
  // uses it to convert to another size. Raw text appended through here must therefore clear the
  // flag first.
  if (lowWordFirst) putU8(uint8_t(elemSize));
  if (count < 0) count = 0;
  int64_t bytes = elemSize > 0 ? int64_t(count) * elemSize : 0;
  reserve(bytes + (elemSize > 0 ? elemSize - 1 : 0));
  if (elemSize == 2) alignWrite(2);
  else if (elemSize == 4 || elemSize == 8) alignWrite(4);
  const uint8_t* src = static_cast<const uint8_t*>(data);
  if (bytes > 0) {
    // Null data still takes up its full size, as zeros, and so do elements of a size other than 1,
    // 2, 4 or 8. Readers thus find the promised number of bytes.
    if (!src) {
      std::memset(write, 0, size_t(bytes));
    } else if (elemSize == 1 || elemSize == 2 || elemSize == 4) {
      std::memcpy(write, src, size_t(bytes));
    } else if (elemSize == 8) {
      for (int32_t i = 0; i < count; i++) {
        uint64_t v;
        std::memcpy(&v, src + int64_t(i) * 8, 8);
        uint32_t hi = uint32_t(v >> 32), lo = uint32_t(v);
        storeLE32(write + int64_t(i) * 8, lowWordFirst ? lo : hi);
        storeLE32(write + int64_t(i) * 8 + 4, lowWordFirst ? hi : lo);
      }
    } else {
      std::memset(write, 0, size_t(bytes));
    }
  }
  write += bytes;
  return writeOffset();
}

int32_t MarshalBuffer::putCountedArray(const void* data, int32_t count,
                                       int32_t elemSize) {
  putU32(uint32_t(count));
  return putArray(data, count, elemSize);
}

// Overwrites at an offset without moving `write`, and advances the offset past the word. An offset
// of 10 is aligned, so the word goes to 12 and the offset becomes 16.
int32_t MarshalBuffer::putU32At(int32_t* offset, uint32_t value) {
  int64_t off = alignUp(*offset < 0 ? 0 : *offset, 4);
  if (off + 4 > end - begin) {
    grow(int32_t(off + 4 - (end - begin)));
    if (off + 4 > end - begin) resizeStorage(off + 4);
  }
  storeLE32(begin + off, value);
  *offset = int32_t(off + 4);
  return *offset;
}

int32_t MarshalBuffer::putU64At(int32_t* offset, uint64_t value) {
  uint32_t hi = uint32_t(value >> 32), lo = uint32_t(value);
  putU32At(offset, lowWordFirst ? lo : hi);
  return putU32At(offset, lowWordFirst ? hi : lo);
}

int32_t MarshalBuffer::putArrayAt(int32_t* offset, const void* data,
                                  int32_t count, int32_t elemSize) {
  int32_t saved = writeOffset();
  setWriteOffset(*offset);
  putArray(data, count, elemSize);
  *offset = writeOffset();
  // Rebuilt from the offset because putArray may have moved the storage. If the array reached
  // beyond the old write position, only *offset tells where it ends.
  write = begin + saved;
  return *offset;
}

// ---------------------------------------------------------------------------
// Reading

uint8_t MarshalBuffer::getU8() {
  if (read < write) return *read++;
  read = write;
  return 0;
}

uint16_t MarshalBuffer::getU16() {
  int64_t pos = alignUp(read - begin, 2);
  int64_t left = (write - begin) - pos;
  uint16_t v = 0;
  if (left >= 2) v = loadLE16(begin + pos);
  else if (left == 1) v = begin[pos];
  int64_t next = pos + 2;
  if (next > write - begin) next = write - begin;
  read = begin + next;
  return v;
}

uint32_t MarshalBuffer::getU32() {
  // Alignment is counted from the start of the buffer. Near the end the position can land past
  // `write`; what is left is then negative and the result is 0.
  int64_t pos = alignUp(read - begin, 4);
  int64_t left = (write - begin) - pos;
  if (left >= 4) {
    read = begin + pos + 4;
    return loadLE32(begin + pos);
  }
  uint32_t v = 0;
  // Since findTag limits `write` to the payload, a field of one or two bytes can be read through
  // the 32-bit getter and gives its value widened with zeros.
  if (left == 2) v = loadLE16(begin + pos);
  else if (left == 1) v = begin[pos];
  read = write;
  return v;
}

uint64_t MarshalBuffer::getU64() {
  uint32_t first = getU32();
  uint32_t second = getU32();
  if (lowWordFirst) return uint64_t(second) << 32 | first;
  return uint64_t(first) << 32 | second;
}

float MarshalBuffer::getF32() {
  uint32_t bits = getU32();
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

double MarshalBuffer::getF64() {
  uint64_t bits = getU64();
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

// Returns a new string that the caller owns. The extra zero byte terminates it even if the
// sender's bytes do not. A length beyond the remaining bytes gives null and uses up the rest, so
// nothing behind it is misread.
char* MarshalBuffer::getString() {
  uint32_t len = getU32();
  if (len == 0) return nullptr;
  if (int64_t(len) > write - read) {
    read = write;
    return nullptr;
  }
  char* s = static_cast<char*>(gen_hook_calloc(1, uint64_t(len) + 1));
  std::memcpy(s, read, len);
  read += len;
  return s;
}

// The result lies in the buffer and is good only while the storage stays put. An unterminated
// string gives null, but its bytes are still consumed, so the next field is read from the right
// place.
const char* MarshalBuffer::getStringInPlace() {
  uint32_t len = getU32();
  if (len == 0) return nullptr;
  if (int64_t(len) > write - read) {
    read = write;
    return nullptr;
  }
  const char* s = reinterpret_cast<const char*>(read);
  read += len;
  // The characters must end inside the field, or a caller would read on.
  if (s[len - 1] != 0) return nullptr;
  return s;
}

namespace {

// Converts n wire elements at src into dst (caller element size elemSize).
void convertElements(uint8_t* dst, const uint8_t* src, int64_t n,
                     int32_t wireSize, int32_t elemSize, bool lowFirst) {
  if (n <= 0) return;
  if (wireSize == elemSize) {
    if (elemSize == 1 || elemSize == 2 || elemSize == 4) {
      std::memcpy(dst, src, size_t(n * elemSize));
    } else if (elemSize == 8) {
      for (int64_t i = 0; i < n; i++) {
        uint32_t a = loadLE32(src + i * 8), b = loadLE32(src + i * 8 + 4);
        uint64_t v = lowFirst ? (uint64_t(b) << 32 | a) : (uint64_t(a) << 32 | b);
        std::memcpy(dst + i * 8, &v, 8);
      }
    } else if (elemSize > 0) {
      std::memset(dst, 0, size_t(n * elemSize));
    }
    return;
  }
  if (elemSize <= 0) return;
  std::memset(dst, 0, size_t(n * elemSize));
  // Sizes differ only when the low word comes first, so the leading bytes of a wire element are
  // its low part. Widening fills with zeros, not with the sign: a 16-bit 0xFFFF becomes
  // 0x0000FFFF. Narrowing keeps the low bytes.
  if (elemSize > wireSize && (wireSize == 1 || wireSize == 2 || wireSize == 4)) {
    for (int64_t i = 0; i < n; i++)
      std::memcpy(dst + i * elemSize, src + i * wireSize, size_t(wireSize));
  } else if (elemSize < wireSize && (elemSize == 1 || elemSize == 2 || elemSize == 4)) {
    for (int64_t i = 0; i < n; i++)
      std::memcpy(dst + i * elemSize, src + i * wireSize, size_t(elemSize));
  }
}

}  // namespace

// Fills all count elements of dst whatever the wire holds, so the caller needs no clearing of its
// own. dst must have room for count * elemSize bytes.
void MarshalBuffer::getArray(void* dst, int32_t count, int32_t elemSize) {
  uint8_t* out = static_cast<uint8_t*>(dst);
  int32_t wire = lowWordFirst ? int32_t(getU8()) : elemSize;
  int64_t pos = read - begin;
  if (wire == 2) pos = alignUp(pos, 2);
  else if (wire == 4 || wire == 8) pos = alignUp(pos, 4);
  if (count < 0) count = 0;
  int64_t want = int64_t(count) * (wire > 0 ? wire : 0);
  int64_t left = (write - begin) - pos;
  int64_t dstBytes = elemSize > 0 ? int64_t(count) * elemSize : 0;
  if (want <= left && wire > 0) {
    convertElements(out, begin + pos, count, wire, elemSize, lowWordFirst);
    read = begin + pos + want;
    return;
  }
  // Too few bytes: the whole elements are converted and the rest is zeroed. With count 5, size 4
  // and 10 bytes left, two elements are copied, 12 bytes are cleared and the odd two wire bytes
  // are dropped.
  int64_t whole = (wire > 0 && left > 0) ? left / wire : 0;
  if (whole > count) whole = count;
  convertElements(out, begin + pos, whole, wire, elemSize, lowWordFirst);
  int64_t done = elemSize > 0 ? whole * elemSize : 0;
  if (out && dstBytes > done) std::memset(out + done, 0, size_t(dstBytes - done));
  read = write;
}

void* MarshalBuffer::getCountedArray(int32_t* count, int32_t elemSize) {
  int32_t n = int32_t(getU32());
  if (n <= 0 || elemSize <= 0) {
    if (count) *count = 0;
    return nullptr;
  }
  // The elements must be able to lie in the bytes that remain; a count
  // beyond them reads as absent instead of asking for a huge block.
  int64_t wire = elemSize;
  int64_t left = write - read;
  // The element-size byte is only looked at here, because getArray reads it again; it is taken off
  // the bytes available for elements.
  if (lowWordFirst) {
    wire = read < write ? *read : 0;
    left -= 1;
  }
  if (wire <= 0 || int64_t(n) * wire > left) {
    read = write;
    if (count) *count = 0;
    return nullptr;
  }
  if (count) *count = n;
  // The caller owns the block. Padding was not part of the check above; if it leaves the data
  // short, getArray zeroes the tail.
  void* block = gen_hook_calloc(uint64_t(n), uint64_t(elemSize));
  getArray(block, n, elemSize);
  return block;
}

// ---------------------------------------------------------------------------
// Text

char* MarshalBuffer::readLine(bool allowUnterminated) {
  // The newline or zero byte is consumed but not returned, and a carriage return before it stays
  // in the line.
  for (uint8_t* p = read; p < write; p++) {
    if (*p == '\n' || *p == 0) {
      size_t n = size_t(p - read);
      char* s = static_cast<char*>(gen_hook_calloc(1, n + 1));
      std::memcpy(s, read, n);
      read = p + 1;
      return s;
    }
  }
  // Without this permission an incomplete line gives null and leaves `read` alone, so the caller
  // can append more data and try again.
  if (allowUnterminated && read < write) {
    size_t n = size_t(write - read);
    char* s = static_cast<char*>(gen_hook_calloc(1, n + 1));
    std::memcpy(s, read, n);
    read = write;
    return s;
  }
  return nullptr;
}

int32_t MarshalBuffer::appendFromCRLF(const void* data, int32_t length) {
  bool lwf = lowWordFirst;
  lowWordFirst = 0;  // raw bytes: no element-size byte
  int32_t from = writeOffset();
  putArray(data, length, 1);
  lowWordFirst = lwf;
  // Taken after putArray, which may have moved the storage.
  uint8_t* src = begin + from;
  // A CR that ended the previous chunk is the last byte in the buffer, and the output starts over
  // it. Chunks "a\r" and "\nb" thus give "a\nb". Nothing else may be appended between two calls
  // while pendingCR is set.
  uint8_t* dst = pendingCR ? src - 1 : src;
  bool pending = pendingCR != 0;
  for (; src < write; src++) {
    uint8_t c = *src;
    if (!pending) {
      if (c == '\r') pending = true;
      else *dst++ = c;
    } else if (c == '\n') {
      *dst++ = c;
      // A CR directly before LF is dropped; a lone CR is kept. In "\r\r\n" the first CR is written
      // when the second arrives, and the second stays pending until LF replaces it.
      pending = false;
    } else if (c == '\r') {
      *dst++ = '\r';
    } else {
      *dst++ = '\r';
      *dst++ = c;
      pending = false;
    }
  }
  if (pending) *dst++ = '\r';
  pendingCR = pending ? 1 : 0;
  // Bytes freed by the conversion read as zero again.
  if (dst < write) std::memset(dst, 0, size_t(write - dst));
  write = dst;
  return writeOffset();
}

// Every LF from the offset on gets a CR in front, even if one is there already, so the same range
// must not be converted twice.
int32_t MarshalBuffer::convertLFToCRLF(int32_t fromOffset) {
  if (fromOffset < 0) fromOffset = 0;
  if (fromOffset > writeOffset()) return writeOffset();
  int64_t lfs = 0;
  for (uint8_t* p = begin + fromOffset; p < write; p++)
    if (*p == '\n') lfs++;
  if (lfs == 0) return writeOffset();
  int64_t oldEnd = write - begin;
  reserve(lfs);
  // Copies from the back so that the longer text can grow in place. The gap between src and dst
  // starts at the number of newlines and shrinks by one at each, so unread bytes are not
  // overwritten. "a\nb" moves `write` from 3 to 4 and becomes "a\r\nb".
  uint8_t* src = begin + oldEnd;
  uint8_t* dst = src + lfs;
  write = dst;
  uint8_t* stop = begin + fromOffset;
  while (src > stop) {
    uint8_t c = *--src;
    *--dst = c;
    if (c == '\n') *--dst = '\r';
  }
  return writeOffset();
}

// ---------------------------------------------------------------------------
// STPMessage: construction and header

STPMessage::STPMessage(uint32_t senderRN, uint32_t receiverRN, uint32_t type,
                       uint32_t id, uint32_t replySerial, uint32_t flags,
                       uint32_t context, uint32_t depth) {
  // Set before the first resize, so that the block comes from the pool the destructor returns it
  // to.
  recycled = 1;
  resizeStorage(108);
  header.headerLength = STP_HEADER_LENGTH;
  header.senderRN = senderRN;
  header.receiverRN = receiverRN;
  header.replySerial = replySerial;
  header.type = type;
  header.id = id;
  header.flags = flags;
  header.context = context;
  header.depth = depth;
  // Leaves room for the header, which writeHeader fills in once the body length is known. The byte
  // order must be settled here, before any field is appended.
  setWriteOffset(STP_HEADER_LENGTH);
  lowWordFirst = (flags & STP_FLAG_LOW_WORD_FIRST) ? 1 : 0;
}

STPMessage::STPMessage(const void* data, int32_t headerLength,
                       int32_t bodyLength) {
  int64_t hl = headerLength < 0 ? 0 : headerLength;
  int64_t bl = bodyLength < 0 ? 0 : bodyLength;
  int64_t n = hl + bl;
  if (n > kMaxCapacity) n = kMaxCapacity;
  // One zero byte beyond the copy, outside the data, ends any text scan.
  recycled = 1;
  begin = stp_pool::takeStorage(n + 1, &storageSize);
  if (!begin) gen_out_of_memory(uint64_t(n) + 1);
  if (data && n > 0) std::memcpy(begin, data, size_t(n));
  else if (n > 0) std::memset(begin, 0, size_t(n));
  begin[n] = 0;
  // The capacity stops before the extra zero byte, though `storageSize` covers the whole block.
  end = write = begin + n;
  read = begin;
  // Header words present in the copy; the rest stay 0.
  int64_t words = (headerLength < 0 || headerLength > STP_HEADER_LENGTH)
                      ? 11
                      : headerLength / 4;
  // A copy shorter than its stated header loads only the words it really holds: a header length of
  // 20 gives 5 words if at least 20 bytes are there.
  if (words > n / 4) words = n / 4;
  // The header is treated as 11 consecutive words starting at headerLength, here and in
  // writeHeader. The order of its members is therefore the wire layout.
  uint32_t* h = &header.headerLength;
  for (int64_t i = 0; i < words; i++) h[i] = loadLE32(begin + i * 4);
  lowWordFirst = (header.flags & STP_FLAG_LOW_WORD_FIRST) ? 1 : 0;
  if (hl > n) hl = n;
  read = begin + hl;
  scopeStart = uint32_t(hl);
  scopeEnd = uint32_t(n);
  asciiScope = reinterpret_cast<char*>(read);
}

STPMessage::STPMessage(STPText kind, const char* text) {
  recycled = 1;
  // The named form starts a message to be written: header room, the text, a space, then the items
  // that follow. The other form makes the text itself the thing to read, with no header in front.
  if (kind == STPText::Named) {
    header.headerLength = STP_HEADER_LENGTH;
    resizeStorage(108);
    setWriteOffset(STP_HEADER_LENGTH);
    putText(text);
    putU8(' ');
    read = write;
  } else {
    size_t n = text ? std::strlen(text) : 0;
    resizeStorage(int64_t(n) + 1);
    if (n) std::memcpy(begin, text, n);
    write = end = begin + n;  // the zero byte behind stays outside
    read = begin;
  }
  scopeStart = uint32_t(readOffset());
  scopeEnd = uint32_t(writeOffset());
  asciiScope = reinterpret_cast<char*>(read);
  if (kind == STPText::Named) terminateText();
}

STPMessage::~STPMessage() = default;

void* STPMessage::operator new(std::size_t size) {
  // Only objects of exactly this size use the pool, so a larger derived class goes to the general
  // allocator.
  if (size == sizeof(STPMessage))
    if (void* p = stp_pool::takeObject(size)) return p;
  return gen_object::operator new(size);
}

void* STPMessage::operator new(std::size_t size, const std::nothrow_t& tag) noexcept {
  if (size == sizeof(STPMessage))
    if (void* p = stp_pool::takeObject(size)) return p;
  return gen_object::operator new(size, tag);
}

void STPMessage::operator delete(void* ptr, std::size_t size) noexcept {
  if (!ptr) return;
  // Mirrors the size test of operator new. When the pool does not keep the block, it is freed in
  // the general way.
  if (size == sizeof(STPMessage) && stp_pool::keepObject(ptr, size)) return;
  gen_object::operator delete(ptr);
}

// The language calls this form only when a constructor throws after the nothrow new.
void STPMessage::operator delete(void* ptr, const std::nothrow_t&) noexcept {
  gen_object::operator delete(ptr);
}

// Puts a zero byte at `write` without counting it: the next append overwrites it, and the body
// length does not include it.
void STPMessage::terminateText() {
  // Storage is zero-filled, so a zero byte behind `write` only needs room.
  if (write >= end) {
    int32_t w = writeOffset();
    reserve(1);
    write = begin + w;
  }
  *write = 0;
}

void STPMessage::writeHeader() {
  header.headerLength = STP_HEADER_LENGTH;
  // Taken before the capacity check below, which moves `write` for a moment.
  header.bodyLength = uint32_t(writeOffset() - STP_HEADER_LENGTH);
  if (capacity() < STP_HEADER_LENGTH) {
    int32_t w = writeOffset();
    setWriteOffset(STP_HEADER_LENGTH);
    write = begin + w;
  }
  const uint32_t* h = &header.headerLength;
  for (int i = 0; i < 11; i++) storeU32(i * 4, h[i]);
  lowWordFirst = (header.flags & STP_FLAG_LOW_WORD_FIRST) ? 1 : 0;
}

// The closing zero word ends the field list for findTag and the text for the ascii scans. It must
// come before writeHeader so that bodyLength counts it. Call this once, after the last field.
void STPMessage::finalize(uint32_t serial) {
  header.serial = serial;
  putU32(0);
  writeHeader();
}

// The lengths come from the header and so match the bytes only after finalize or writeHeader. The
// packet still belongs to the message.
uint8_t* STPMessage::getPacket(int32_t* headerLength, int32_t* bodyLength) {
  if (headerLength) *headerLength = int32_t(header.headerLength);
  if (bodyLength) *bodyLength = int32_t(header.bodyLength);
  return begin;
}

uint8_t* STPMessage::getBody() {
  uint32_t hl = header.headerLength;
  // A received header may state more bytes than the storage holds, so the length is cut to the
  // capacity.
  if (int64_t(hl) > end - begin) hl = uint32_t(end - begin);
  return begin + hl;
}

// ---------------------------------------------------------------------------
// Tagged writers

namespace {
inline uint32_t openingWord(int32_t tag, uint32_t code) {
  // The tag fills the upper 24 bits and the field code the low byte, so tag 5 gives 0x500 plus the
  // code. Tags must fit in 24 signed bits, as findTag shifts them back with their sign.
  return (uint32_t(tag) << 8) | code;
}
}  // namespace

int32_t STPMessage::putU8(int32_t tag, uint8_t value) {
  // The opening word aligns itself to 4, so a short value such as this byte needs no padding after
  // it.
  MarshalBuffer::putU32(openingWord(tag, STP_FIELD_U8));
  return MarshalBuffer::putU8(value);
}
int32_t STPMessage::putU16(int32_t tag, uint16_t value) {
  MarshalBuffer::putU32(openingWord(tag, STP_FIELD_U16));
  return MarshalBuffer::putU16(value);
}
int32_t STPMessage::putU32(int32_t tag, uint32_t value) {
  MarshalBuffer::putU32(openingWord(tag, STP_FIELD_U32));
  return MarshalBuffer::putU32(value);
}
int32_t STPMessage::putU64(int32_t tag, uint64_t value) {
  MarshalBuffer::putU32(openingWord(tag, STP_FIELD_U64));
  return MarshalBuffer::putU64(value);
}
int32_t STPMessage::putF32(int32_t tag, float value) {
  MarshalBuffer::putU32(openingWord(tag, STP_FIELD_F32));
  return MarshalBuffer::putF32(value);
}
int32_t STPMessage::putF64(int32_t tag, double value) {
  MarshalBuffer::putU32(openingWord(tag, STP_FIELD_F64));
  return MarshalBuffer::putF64(value);
}
int32_t STPMessage::putString(int32_t tag, const char* text) {
  // The length word that the untagged putString writes also serves as the field's length, so no
  // openField is needed.
  MarshalBuffer::putU32(openingWord(tag, STP_FIELD_STRING));
  return MarshalBuffer::putString(text);
}

int32_t STPMessage::openField(int32_t tag, uint32_t code) {
  MarshalBuffer::putU32(openingWord(tag, code));
  // The zero holds the place of the length. The returned offset is just behind it, and endGroup
  // needs that offset to fill the length in.
  return MarshalBuffer::putU32(0);
}

int32_t STPMessage::putArray(int32_t tag, const void* data, int32_t count,
                             int32_t elemSize) {
  int32_t pos = openField(tag, STP_FIELD_ARRAY);
  MarshalBuffer::putArray(data, count, elemSize);
  return endArray(pos);
}

int32_t STPMessage::putCountedArray(int32_t tag, const void* data,
                                    int32_t count, int32_t elemSize) {
  int32_t pos = openField(tag, STP_FIELD_ARRAY);
  MarshalBuffer::putCountedArray(data, count, elemSize);
  return endArray(pos);
}

int32_t STPMessage::beginGroup(int32_t tag, int32_t* position) {
  *position = openField(tag, STP_FIELD_GROUP);
  return *position;
}
int32_t STPMessage::beginArray(int32_t tag, int32_t* position) {
  *position = openField(tag, STP_FIELD_ARRAY);
  return *position;
}
int32_t STPMessage::beginUntaggedGroup(int32_t* position) {
  return beginGroup(0, position);
}
int32_t STPMessage::beginUntaggedArray(int32_t* position) {
  return beginArray(0, position);
}
int32_t STPMessage::endGroup(int32_t position) {
  // Fills in the length word in front of the content. With the opening word at 60 and the length
  // at 64, the position is 68; content ending at 80 stores 12 at 64. Offsets survive growth of the
  // storage, and an inner group must be closed before the outer one for its length to count.
  int32_t at = position - 4;
  putU32At(&at, uint32_t(writeOffset() - position));
  return writeOffset();
}
int32_t STPMessage::endArray(int32_t position) { return endGroup(position); }

// ---------------------------------------------------------------------------
// Tagged readers

uint32_t STPMessage::findTag(int32_t tag) {
  // Finds a field and narrows `read` and `write` to its payload, which the untagged getters then
  // read. When the reader stands at the scope's start, fields taken in order can be dropped from
  // later searches; otherwise the scan begins again at that start.
  bool atStart = uint32_t(readOffset()) == scopeStart;
  // The read limit goes back to the scope's end (never beyond the storage).
  int64_t scopeLimit = scopeEnd;
  if (scopeLimit > end - begin) scopeLimit = end - begin;
  write = begin + scopeLimit;
  if (!atStart) {
    int64_t s = scopeStart;
    if (s > scopeLimit) s = scopeLimit;
    read = begin + s;
  }
  if (tag == -1) {
    // An empty range is how absence is shown: the getters then return 0 or null. Tag -1 is refused
    // because it marks fields already taken.
    write = read;
    return 0;
  }
  for (;;) {
    int64_t pos = alignUp(read - begin, 4);
    if ((write - begin) - pos < 4) break;
    uint32_t word = getU32();
    if (word == 0) break;
    int64_t wordOff = pos;
    // The low four bits give the payload size directly; 0 means that a separate length word
    // follows.
    int64_t size = word & 0xF;
    if (size == 0) {
      if ((write - read) < 4) break;
      size = int32_t(getU32());
    }
    int32_t wtag = int32_t(word) >> 8;
    if (wtag != tag) {
      atStart = false;
      // A negative length would move the scan backwards: the list ends.
      if (size < 0) break;
      int64_t next = (read - begin) + size;
      if (next > write - begin) next = write - begin;
      read = begin + next;
      continue;
    }
    // With this switch on, a found field gets tag -1 and keeps its low byte, so it can still be
    // stepped over. A second search for the same tag then finds the next field that carries it.
    if (GEN_SWITCH_ON(FixOutOfOrderSTPTagFinding))
      storeLE32(begin + wordOff, word | 0xFFFFFF00u);
    if ((word & 0xF0) == 0x10) {
      // A string reader reads the length word itself.
      read -= 4;
      // The size includes the length word again. An empty length of 0 becomes 4, which leaves the
      // string reader a zero to read and gives null.
      size += 4;
      if (size <= 0) break;  // malformed string field: absent, scan ends
    } else if (size <= 0) {
      gen_warning("findTag: Length is %d\n", int32_t(size));
      size = 0;
    }
    int64_t limit = (read - begin) + size;
    if (limit > end - begin) limit = end - begin;
    write = begin + limit;
    // Only when the match was the first field does the scope shrink. Fields skipped on the way
    // stay in it and can still be asked for.
    if (atStart) scopeStart = uint32_t(limit);
    return word;
  }
  // Not found: both positions meet where the scan stopped, so an absent field reads as 0 or null.
  if (read > write) read = write;
  write = read;
  return 0;
}

uint8_t STPMessage::getU8(int32_t tag) {
  // The result of findTag is not needed, as a missing field leaves an empty range. The other
  // tagged getters work the same way, so a caller cannot tell a missing number from a stored 0.
  findTag(tag);
  return MarshalBuffer::getU8();
}
uint16_t STPMessage::getU16(int32_t tag) {
  findTag(tag);
  return MarshalBuffer::getU16();
}
uint32_t STPMessage::getU32(int32_t tag) {
  findTag(tag);
  return MarshalBuffer::getU32();
}
uint64_t STPMessage::getU64(int32_t tag) {
  findTag(tag);
  return MarshalBuffer::getU64();
}
float STPMessage::getF32(int32_t tag) {
  findTag(tag);
  return MarshalBuffer::getF32();
}
double STPMessage::getF64(int32_t tag) {
  findTag(tag);
  return MarshalBuffer::getF64();
}
char* STPMessage::getString(int32_t tag) {
  findTag(tag);
  return MarshalBuffer::getString();
}
const char* STPMessage::getStringInPlace(int32_t tag) {
  findTag(tag);
  return MarshalBuffer::getStringInPlace();
}

void STPMessage::getArray(int32_t tag, void* dst, int32_t count,
                          int32_t elemSize) {
  // The found payload bounds the read; afterwards the read position rests
  // at the payload's end whatever the array held.
  findTag(tag);
  uint8_t* payloadEnd = write;
  MarshalBuffer::getArray(dst, count, elemSize);
  read = payloadEnd;
}

void* STPMessage::getCountedArray(int32_t tag, int32_t* count,
                                  int32_t elemSize) {
  findTag(tag);
  // A plain pointer is enough here because reading does not move the storage.
  uint8_t* payloadEnd = write;
  void* block = MarshalBuffer::getCountedArray(count, elemSize);
  read = payloadEnd;
  return block;
}

int32_t STPMessage::openGroup(int32_t tag, STPScope* saved) {
  findTag(tag);
  // Saved after findTag, which may already have moved the start behind this group. For a missing
  // group the new scope is empty, so reads inside it find nothing and closeGroup is still to be
  // called.
  if (saved) *saved = STPScope{scopeStart, scopeEnd};
  scopeStart = uint32_t(readOffset());
  scopeEnd = uint32_t(writeOffset());
  return 0;
}

int32_t STPMessage::openUntaggedGroup(STPScope* saved) {
  return openGroup(0, saved);
}

int32_t STPMessage::closeGroup(const STPScope& saved) {
  int32_t old = readOffset();
  int64_t groupEnd = scopeEnd;
  int64_t outerEnd = saved.end;
  if (outerEnd > end - begin) outerEnd = end - begin;
  if (groupEnd > outerEnd) groupEnd = outerEnd;
  write = begin + outerEnd;
  // Resumes at the end of the group however much of it was read. If the group was the first field
  // left, this equals the saved start, and the outer fields go on being read in order.
  read = begin + groupEnd;
  scopeStart = saved.start;
  scopeEnd = saved.end;
  return old;
}

// For callers that read the payload with the untagged getters. The result is 0 in both cases; an
// absent field leaves an empty range.
int32_t STPMessage::seekTag(int32_t tag) {
  findTag(tag);
  return 0;
}

// The marshal buffer and the STP message: packet header, tagged binary body
// and ascii body.
//
// MarshalBuffer is a growable byte buffer that appends and reads
// little-endian scalars at their natural alignment (alignment of the offset
// from `begin`), length-prefixed strings and typed arrays.  Every get
// operation is bounded by `write` and never fails: short data reads as 0,
// null or a zero-filled tail.  Lengths and counts that come from the wire are
// checked in 64 bits, so a hostile length can neither wrap nor make the
// buffer allocate more than the bytes that are actually there.
//
// STPMessage is one packet: a MarshalBuffer whose first bytes hold the
// header, a working copy of the header words and the read scopes of the
// binary and ascii readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "gen_mem.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the STP wire layer assumes a little-endian host");

// Host order of a u32 read from the wire (the identity on this host).
inline uint32_t wireToHostU32(uint32_t word) { return word; }

class MarshalBuffer : public gen_object {
 public:
  uint8_t* begin = nullptr;  // start of storage; null while there is none
  uint8_t* read = nullptr;   // next byte to read
  uint8_t* write = nullptr;  // next byte to write; the read limit
  uint8_t* end = nullptr;    // end of storage
  uint8_t lowWordFirst = 0;  // 64-bit values low word first, arrays sized
  uint8_t pendingCR = 0;     // the last appended text ended in a CR

  MarshalBuffer() = default;
  explicit MarshalBuffer(int32_t capacity);
  MarshalBuffer(const void* data, int32_t length);
  ~MarshalBuffer();
  MarshalBuffer(const MarshalBuffer&) = delete;
  MarshalBuffer& operator=(const MarshalBuffer&) = delete;

  int32_t capacity() const { return int32_t(end - begin); }
  int32_t readOffset() const { return int32_t(read - begin); }
  int32_t writeOffset() const { return int32_t(write - begin); }
  int32_t remaining() const { return int32_t(write - read); }

  // Storage and positions.
  int32_t grow(int32_t extra);  // returns the write offset
  int32_t compact();
  int32_t setReadOffset(int32_t offset);
  int32_t setWriteOffset(int32_t offset);
  int32_t skip(int32_t delta);
  void setReadLimit(int32_t length);
  void rewindFromEnd(int32_t length);

  // Aligned appends; each returns the new write offset.
  int32_t putU8(uint8_t value);
  int32_t putU16(uint16_t value);
  int32_t putU32(uint32_t value);
  int32_t putU64(uint64_t value);
  int32_t putF32(float value);
  int32_t putF64(double value);
  int32_t putText(const char* text);
  int32_t putString(const char* text);
  int32_t putArray(const void* data, int32_t count, int32_t elemSize);
  int32_t putCountedArray(const void* data, int32_t count, int32_t elemSize);

  // Writes at *offset without moving `write`; *offset advances and is
  // returned.
  int32_t putU32At(int32_t* offset, uint32_t value);
  int32_t putU64At(int32_t* offset, uint64_t value);
  int32_t putArrayAt(int32_t* offset, const void* data, int32_t count,
                     int32_t elemSize);

  // Reads at `read`, never past `write`.
  uint8_t getU8();
  uint16_t getU16();
  uint32_t getU32();
  uint64_t getU64();
  float getF32();
  double getF64();
  // A new string (calloc hook) owned by the caller, or null.
  char* getString();
  // A pointer to the characters inside the buffer, or null.  A string whose
  // bytes do not end in a zero byte reads as absent.
  const char* getStringInPlace();
  void getArray(void* dst, int32_t count, int32_t elemSize);
  // A new zeroed block of *count elements (calloc hook), or null with
  // *count 0 when the count is not positive or its elements cannot be in
  // the remaining bytes.
  void* getCountedArray(int32_t* count, int32_t elemSize);

  // Text.
  char* readLine(bool allowUnterminated);
  int32_t appendFromCRLF(const void* data, int32_t length);
  int32_t convertLFToCRLF(int32_t fromOffset);

 protected:
  // Makes room for `room` more bytes behind `write` (grow by room when the
  // storage is too small).
  void reserve(int64_t room);
  void alignWrite(int32_t align);
  void storeU32(int32_t offset, uint32_t value);
  uint32_t loadU32(int32_t offset) const;
  // Resizes the storage to exactly newCapacity bytes (zero-filling any new
  // tail), keeping the read and write offsets (clamped to the new size).
  void resizeStorage(int64_t newCapacity);

  // Set by messages: the storage comes from and goes back to the transport
  // layer's free lists, and storageSize is the real size of the block at
  // `begin` (which may exceed capacity()).
  uint8_t recycled = 0;
  uint32_t storageSize = 0;
};

// ---------------------------------------------------------------------------
// Header, types and flags

enum : uint32_t {
  STP_TYPE_DROPPED = 4,
  STP_TYPE_SYNC = 5,
  STP_TYPE_CHANNEL = 6,
  STP_TYPE_CONTROL = 12,
  STP_TYPE_COMMAND = 13,
  STP_TYPE_ASCII = 14,
  STP_TYPE_BINARY = 15,
  STP_TYPE_REPLY = 0xFFFFFFFFu,
};

enum : uint32_t {
  STP_FLAG_REPLY_WANTED = 0x001,
  STP_FLAG_ONE_WAY = 0x002,
  STP_FLAG_MAY_DELAY = 0x004,
  STP_FLAG_DELIVER_NOW = 0x010,
  STP_FLAG_EXCLUSIVE = 0x040,
  STP_FLAG_LOW_WORD_FIRST = 0x200,
};

// Control message ids.
enum : uint32_t {
  CTL_MID_NEGOTIATE = 1,
  CTL_MID_INTERFACE = 2,
  CTL_MID_SYNC = 3,
};

// The low byte of a binary field's opening word.
enum STPFieldCode : uint32_t {
  STP_FIELD_STRING = 0x10,
  STP_FIELD_U8 = 0x21,
  STP_FIELD_U16 = 0x22,
  STP_FIELD_U32 = 0x24,
  STP_FIELD_U64 = 0x28,
  STP_FIELD_F32 = 0x34,
  STP_FIELD_F64 = 0x38,
  STP_FIELD_GROUP = 0x40,
  STP_FIELD_ARRAY = 0x50,
};

// The fixed raw tags of counted lists: the element count, and each element.
enum : int32_t { STP_TAG_LIST_COUNT = 22, STP_TAG_LIST_ELEMENT = 23 };

enum : int32_t { STP_HEADER_LENGTH = 44 };

// The largest packet (header, body and filler) a transport takes from a
// peer: 256 MiB.  A header that claims more is refused as an invalid
// packet before anything is buffered for it, so a peer cannot make the
// transport allocate without bound.
enum : int32_t { STP_MAX_PACKET_LENGTH = 0x10000000 };

struct STPHeader {
  uint32_t headerLength;
  uint32_t bodyLength;
  uint32_t senderRN;
  uint32_t receiverRN;
  uint32_t serial;
  uint32_t replySerial;
  uint32_t type;
  uint32_t id;
  uint32_t flags;
  uint32_t context;
  uint32_t depth;
};

// A saved binary reading scope (offsets from the packet start).
struct STPScope {
  uint32_t start;
  uint32_t end;
};

// Kinds of the two text constructors.
enum class STPText {
  Named,  // a message sent by name: the body starts with the text and a space
  Parse,  // a bare text wrapped for parsing, starting at offset 0
};

class STPMessage : public MarshalBuffer {
 public:
  STPHeader header{};
  uint8_t delayed = 0;
  uint32_t scopeStart = 0;
  uint32_t scopeEnd = 0;
  char* asciiScope = nullptr;

  // A message to send: capacity 108, write offset 44.
  STPMessage(uint32_t senderRN, uint32_t receiverRN, uint32_t type, uint32_t id,
             uint32_t replySerial, uint32_t flags, uint32_t context,
             uint32_t depth);
  // A received packet: a copy of headerLength + bodyLength bytes, followed by
  // one zero byte that `write` does not count.
  STPMessage(const void* data, int32_t headerLength, int32_t bodyLength);
  // The two text constructors; both end the text with a zero byte that
  // `write` does not count.
  STPMessage(STPText kind, const char* text);
  ~STPMessage();

  // Message objects are recycled through the transport layer's free list
  // while a transport exists (see MarshalBuffer::recycled for the storage).
  static void* operator new(std::size_t size);
  static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
  static void* operator new(std::size_t, void* where) noexcept { return where; }
  static void operator delete(void* ptr, std::size_t size) noexcept;
  static void operator delete(void* ptr, const std::nothrow_t&) noexcept;
  static void operator delete(void*, void*) noexcept {}

  // Finishing and access.
  void finalize(uint32_t serial);
  void writeHeader();
  uint8_t* getPacket(int32_t* headerLength, int32_t* bodyLength);
  uint8_t* getBody();

  // Untagged buffer operations stay reachable beside the tagged ones.
  using MarshalBuffer::getArray;
  using MarshalBuffer::getCountedArray;
  using MarshalBuffer::getF32;
  using MarshalBuffer::getF64;
  using MarshalBuffer::getString;
  using MarshalBuffer::getStringInPlace;
  using MarshalBuffer::getU16;
  using MarshalBuffer::getU32;
  using MarshalBuffer::getU64;
  using MarshalBuffer::getU8;
  using MarshalBuffer::putArray;
  using MarshalBuffer::putCountedArray;
  using MarshalBuffer::putF32;
  using MarshalBuffer::putF64;
  using MarshalBuffer::putString;
  using MarshalBuffer::putU16;
  using MarshalBuffer::putU32;
  using MarshalBuffer::putU64;
  using MarshalBuffer::putU8;

  // Tagged binary writers.
  int32_t putU8(int32_t tag, uint8_t value);
  int32_t putU16(int32_t tag, uint16_t value);
  int32_t putU32(int32_t tag, uint32_t value);
  int32_t putU64(int32_t tag, uint64_t value);
  int32_t putF32(int32_t tag, float value);
  int32_t putF64(int32_t tag, double value);
  int32_t putString(int32_t tag, const char* text);
  int32_t putArray(int32_t tag, const void* data, int32_t count,
                   int32_t elemSize);
  int32_t putCountedArray(int32_t tag, const void* data, int32_t count,
                          int32_t elemSize);
  int32_t beginGroup(int32_t tag, int32_t* position);
  int32_t beginArray(int32_t tag, int32_t* position);
  int32_t beginUntaggedGroup(int32_t* position);
  int32_t beginUntaggedArray(int32_t* position);
  int32_t endGroup(int32_t position);
  int32_t endArray(int32_t position);

  // Tagged binary readers.
  uint32_t findTag(int32_t tag);
  uint8_t getU8(int32_t tag);
  uint16_t getU16(int32_t tag);
  uint32_t getU32(int32_t tag);
  uint64_t getU64(int32_t tag);
  float getF32(int32_t tag);
  double getF64(int32_t tag);
  char* getString(int32_t tag);
  const char* getStringInPlace(int32_t tag);
  void getArray(int32_t tag, void* dst, int32_t count, int32_t elemSize);
  void* getCountedArray(int32_t tag, int32_t* count, int32_t elemSize);
  int32_t openGroup(int32_t tag, STPScope* saved);
  int32_t openUntaggedGroup(STPScope* saved);
  int32_t closeGroup(const STPScope& saved);
  int32_t seekTag(int32_t tag);

  // Ascii writers.
  void putAsciiInt(const char* key, uint32_t value);
  void putAsciiInt64(const char* key, uint64_t value);
  void putAsciiQuoted(const char* key, const char* text);
  void putAsciiWord(const char* key, const char* text);
  void putAsciiFormat(const char* key, const char* text);
  void beginAsciiArray(const char* key, int32_t count);
  void endAsciiArray();
  void beginAsciiGroup(const char* key);
  void beginAsciiGroupValue();
  void endAsciiGroup();
  void putAsciiWordValue(const char* text);
  void putAsciiIntValue(uint32_t value);
  void putAsciiInt64Value(uint64_t value);
  void putAsciiQuotedValue(const char* text);
  void putAsciiRawQuotedValue(const char* text);
  void beginAsciiArrayValue(int32_t count);
  void putAsciiText(const char* text);
  void putAsciiBytes(const char* text, int32_t length);

  // Ascii readers.  Every scan is bounded by `write`.
  char* findAsciiField(const char* key);
  uint32_t getAsciiInt(const char* key);
  uint64_t getAsciiInt64(const char* key);
  char* getAsciiQuoted(const char* key);
  const char* getAsciiWord(const char* key, int32_t* length);
  const char* getAsciiQuotedInPlace(const char* key, int32_t* length);
  uint32_t openAsciiArray(const char* key, char** saved);
  uint32_t openAsciiArrayValue(char** saved);
  void closeAsciiArray(char* saved);
  void openAsciiGroup(const char* key, char** saved);
  void openAsciiGroupValue(char** saved);
  void enterAsciiGroup();
  void closeAsciiGroup(char* saved);
  const char* nextAsciiWord(int32_t* length);
  const char* nextAsciiQuotedInPlace(int32_t* length);
  char* nextAsciiItem(char** key);
  char* nextAsciiValue();
  const char* firstAsciiWord(int32_t* length);
  uint32_t readAsciiInt();
  uint64_t readAsciiInt64();
  char* readAsciiQuoted();
  char* skipAsciiValue(char* position);
  char* skipAsciiSpaces(char* position);
  char* skipToAsciiValue(char* position);
  char* getAsciiCursor() { return reinterpret_cast<char*>(read); }

 private:
  int32_t openField(int32_t tag, uint32_t code);
  int32_t openCounted(int32_t tag, int32_t* position);
  // Ascii helpers.
  char* textEnd() const { return reinterpret_cast<char*>(write); }
  bool atTextEnd(const char* p) const { return p >= textEnd() || *p == 0; }
  void setCursor(const char* p) { read = reinterpret_cast<uint8_t*>(const_cast<char*>(p)); }
  void parkAtEnd();
  char* skipQuoted(char* p, char** contentEnd = nullptr);
  char* skipBracketed(char* p);
  char* skipItem(char* p);
  uint32_t enterBracket(char* value, char open, char** saved, bool withCount);
  void closeBracket(char close, char* saved);
  uint64_t parseInt(bool wide);
  void putAsciiKey(const char* key);
  void putAsciiEscaped(const char* text);
  void terminateText();
};

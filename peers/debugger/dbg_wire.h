// The test debugger's own STP packet framing and binary body codec.  It
// is written from the wire rules alone and shares nothing with the
// service's transport, so a fault on one side shows up on the other.
//
// A packet is a 44-byte header of eleven little-endian u32 words and a
// body padded to 4 bytes.  A binary body is a list of fields, each opened
// at a 4-byte boundary by the word (tag << 8) | code, ended by a zero word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vekdbg {

enum : uint32_t {
  kHeaderLength = 44,
  kTypeControl = 12,
  kTypeCommand = 13,
  kTypeAscii = 14,
  kTypeBinary = 15,
  kTypeReply = 0xFFFFFFFFu,
  kCtlNegotiate = 1,
  kCtlInterface = 2,
  kCtlSync = 3,
  kFlagReplyWanted = 0x001,
  kFlagOneWay = 0x002,
  kFlagExclusive = 0x040,
  kFlagLowWordFirst = 0x200,
  kCodeU8 = 0x21,
  kCodeU16 = 0x22,
  kCodeU32 = 0x24,
  kCodeU64 = 0x28,
  kCodeF32 = 0x34,
  kCodeF64 = 0x38,
  kCodeString = 0x10,
  kCodeGroup = 0x40,
  kCodeArray = 0x50,
  kListCountTag = 22,    // raw tag of a list's element count
  kListElementTag = 23,  // raw tag of each list element
};

// Largest body this host accepts from a peer; anything larger is treated
// as a damaged stream.
constexpr uint32_t kMaxBody = 64u << 20;

struct Header {
  uint32_t headerLength = kHeaderLength;
  uint32_t bodyLength = 0;
  uint32_t senderRN = 0;
  uint32_t receiverRN = 0;
  uint32_t serial = 0;
  uint32_t replySerial = 0;
  uint32_t type = 0;
  uint32_t id = 0;
  uint32_t flags = 0;
  uint32_t context = 0;
  uint32_t depth = 0;
};

uint32_t get_le32(const uint8_t* p);
void put_le32(uint8_t* p, uint32_t v);

// Reads the eleven header words from a packet of at least 44 bytes.
Header decode_header(const uint8_t* p);
void encode_header(const Header& h, uint8_t* p);

// Builds one packet: header area first, then fields appended at offsets
// that are aligned relative to the packet start (the header is 44 bytes,
// so body and packet alignment agree).
class PacketWriter {
 public:
  explicit PacketWriter(bool lowWordFirst = false);

  // Bare words, aligned as the marshal buffer aligns them.
  void raw_u8(uint8_t v);
  void raw_u16(uint16_t v);
  void raw_u32(uint32_t v);
  void raw_u64(uint64_t v);  // two words, high first unless low-word-first
  void raw_text(const std::string& s);  // characters only, no alignment
  void raw_bytes(const uint8_t* p, size_t n);  // bytes as they are, no alignment
  // The bytes from position on (to be replayed later at the same
  // alignment).
  const uint8_t* data_at(size_t position) const { return buf_.data() + position; }

  // Tagged fields.
  void put_u8(int32_t tag, uint8_t v);
  void put_u16(int32_t tag, uint16_t v);
  void put_u32(int32_t tag, uint32_t v);
  void put_u64(int32_t tag, uint64_t v);
  void put_f64(int32_t tag, double v);
  void put_string(int32_t tag, const std::string* s);  // null: length 0
  // Fixed array of count elements of elemSize bytes (1, 2, 4 or 8).
  void put_array(int32_t tag, const std::vector<uint64_t>& elems, unsigned elemSize);
  // Counted array: a u32 count word, then the elements.  The count written
  // may claim more elements than follow (fault injection).
  void put_counted_array(int32_t tag, const std::vector<uint64_t>& elems, unsigned elemSize,
                         uint32_t claimedCount);
  // The same for n bytes (elemSize 1), claiming n.
  void put_counted_bytes(int32_t tag, const uint8_t* bytes, uint32_t n);
  size_t begin_group(int32_t tag);  // returns the position to close with
  void end_group(size_t position);
  // Overwrites the word that ends at position (a count written before its
  // elements were counted).
  void patch_u32(size_t position, uint32_t v) { put_le32(&buf_[position - 4], v); }

  // Appends the closing zero word and writes the header; the packet is
  // then complete.
  std::vector<uint8_t> finish(Header h);
  // The same, leaving the packet in the writer (valid until the next use):
  // a writer that lives on is used again after reset() without allocating.
  const std::vector<uint8_t>& finish_in_place(Header h);
  void reset();
  size_t size() const { return len_; }

 private:
  void open(int32_t tag, uint8_t code);
  void align(size_t n);
  void array_elems(const std::vector<uint64_t>& elems, unsigned elemSize);
  // Where n more bytes go (grows the storage).
  uint8_t* room(size_t n) {
    if (len_ + n > buf_.size()) grow(n);
    return buf_.data() + len_;
  }
  void grow(size_t n);
  std::vector<uint8_t> buf_;
  size_t len_ = 0;
  bool lowWordFirst_;
};

// A read cursor with the marshal buffer's reading rules: every value wider
// than a byte is aligned relative to the packet start, short data reads as
// what remains (or 0) and leaves the cursor at the limit.
class Cursor {
 public:
  Cursor(const uint8_t* data, size_t pos, size_t limit, bool lowWordFirst)
      : d_(data), pos_(pos), lim_(limit), lwf_(lowWordFirst) {}
  uint8_t u8();
  uint16_t u16();
  uint32_t u32();
  uint64_t u64();
  size_t pos() const { return pos_; }
  size_t limit() const { return lim_; }
  size_t remaining() const { return lim_ - pos_; }
  void align(size_t n);
  bool low_word_first() const { return lwf_; }

 private:
  const uint8_t* d_;
  size_t pos_, lim_;
  bool lwf_;
};

// One field of a binary scope, as found on the wire.
struct RawField {
  int32_t tag = 0;   // sign-extended 24-bit tag
  uint8_t code = 0;
  size_t payload = 0;  // offset of the payload in the packet
  size_t size = 0;     // payload bytes (for strings: the length word's value)
  bool consumed = false;
};

// A field's payload as an unsigned integer of 1, 2, 4 or 8 bytes, by the
// cursor's rules (what Scope::read_uint answers).
uint64_t read_uint_at(const uint8_t* packet, const RawField& f, unsigned width, bool lowWordFirst);
inline Cursor cursor_at(const uint8_t* packet, const RawField& f, bool lowWordFirst) {
  return Cursor(packet, f.payload, f.payload + f.size, lowWordFirst);
}

// Walks the fields of one scope without storing them: the parsing rules of
// Scope, for readers that look at each field once.  next() answers false at
// the zero word, at the scope's end or at a damaged field (error() then
// says which).
class FieldIter {
 public:
  FieldIter(const uint8_t* packet, size_t begin, size_t end) : p_(packet), pos_(begin), end_(end) {}
  bool next(RawField* f);
  const char* error() const { return error_; }
  size_t error_offset() const { return errorAt_; }

 private:
  const uint8_t* p_;
  size_t pos_, end_;
  const char* error_ = nullptr;
  size_t errorAt_ = 0;
};

// The fields of one scope (a body or a group's payload).  Parsing stops at
// the zero word or the scope's end; a length that runs past the scope is a
// damaged field: parsing stops there and error() says so.
class Scope {
 public:
  Scope(const uint8_t* packet, size_t begin, size_t end, bool lowWordFirst);
  const std::vector<RawField>& fields() const { return fields_; }
  const std::string& error() const { return error_; }
  // The first field with this tag not yet taken, marked taken (fields of the
  // same tag come back in order); null when there is none.
  RawField* take(int32_t tag);

  // Payload readers.
  uint64_t read_uint(const RawField& f, unsigned width) const;
  double read_f64(const RawField& f) const;
  std::optional<std::string> read_string(const RawField& f) const;  // nullopt: null string
  Scope open(const RawField& f) const;  // a group's payload as a scope
  Cursor cursor(const RawField& f) const;
  // Array payloads: count elements of elemSize bytes; a counted array reads
  // its count word first.  Elements missing from the payload are not
  // invented: the result holds what is there, *claimed what the wire said.
  std::vector<uint64_t> read_array(const RawField& f, unsigned elemSize, bool counted,
                                   uint64_t fixedCount, uint64_t* claimed) const;
  const uint8_t* packet() const { return p_; }
  bool low_word_first() const { return lwf_; }

 private:
  const uint8_t* p_;
  bool lwf_;
  std::vector<RawField> fields_;
  std::string error_;
};

// Splits complete packets off the front of a byte stream.  Returns false
// and sets *error for a stream that cannot be framed (a header length
// below 44 or a body above kMaxBody); incomplete data simply waits.
bool next_packet(std::vector<uint8_t>& stream, std::vector<uint8_t>* packet, std::string* error);

}  // namespace vekdbg

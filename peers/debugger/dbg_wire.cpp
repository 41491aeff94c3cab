/*
 * Encodes and decodes packets: a header of eleven little-endian words, then tagged fields, then a
 * zero word. PacketWriter appends fields at len_ and fills in group lengths and the header
 * afterwards, when the sizes are known. On the way back next_packet() cuts a packet off the byte
 * stream, a Scope lists the fields through FieldIter, and take() hands them out by tag for a
 * Cursor to read. Both sides align to offsets from the packet's start and must agree on the word
 * order of 64-bit values.
 */
#include "dbg_wire.h"

#include <algorithm>
#include <cstring>

namespace vekdbg {

// Assembled byte by byte, so neither the host's byte order nor the alignment of p matters.
uint32_t get_le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void put_le32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

Header decode_header(const uint8_t* p) {
  Header h;
  // The order of this table is the wire order and must match the one in encode_header().
  uint32_t* w[11] = {&h.headerLength, &h.bodyLength, &h.senderRN, &h.receiverRN,
                     &h.serial,       &h.replySerial, &h.type,    &h.id,
                     &h.flags,        &h.context,     &h.depth};
  for (int i = 0; i < 11; ++i) *w[i] = get_le32(p + 4 * i);
  return h;
}

void encode_header(const Header& h, uint8_t* p) {
  const uint32_t w[11] = {h.headerLength, h.bodyLength, h.senderRN, h.receiverRN,
                          h.serial,       h.replySerial, h.type,    h.id,
                          h.flags,        h.context,     h.depth};
  for (int i = 0; i < 11; ++i) put_le32(p + 4 * i, w[i]);
}

// ---- writing -------------------------------------------------------------
//
// The packet is buf_[0, len_); storage beyond it is room (its bytes are
// stale after reset(), so every byte of the packet, padding included, is
// written explicitly).

PacketWriter::PacketWriter(bool lowWordFirst) : lowWordFirst_(lowWordFirst) {
  buf_.resize(1024);  // most packets fit: no regrowth while fields go in
  len_ = kHeaderLength;
  std::memset(buf_.data(), 0, kHeaderLength);
}

void PacketWriter::reset() {
  // finish() moves the storage away and finish_in_place() trims it, so it may have to grow back
  // here.
  if (buf_.size() < 1024) buf_.resize(1024);
  len_ = kHeaderLength;
  std::memset(buf_.data(), 0, kHeaderLength);
}

// Doubles, or takes more when n needs it: size 1024, len_ 1000 and n 2000 give 3256. The storage
// may move, so older pointers into it become stale.
void PacketWriter::grow(size_t n) { buf_.resize(std::max(buf_.size() * 2, len_ + n + 256)); }

void PacketWriter::align(size_t n) {
  size_t to = (len_ + n - 1) / n * n;
  if (to == len_) return;
  std::memset(room(to - len_), 0, to - len_);
  len_ = to;
}

void PacketWriter::raw_u8(uint8_t v) {
  *room(1) = v;
  ++len_;
}

void PacketWriter::raw_u16(uint16_t v) {
  align(2);
  uint8_t* p = room(2);
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  len_ += 2;
}

void PacketWriter::raw_u32(uint32_t v) {
  size_t at = (len_ + 3) & ~size_t(3);
  // Room for padding and word is requested at once, so p stays valid for both: at len_ 46 it asks
  // for 6 bytes and ends at 52.
  uint8_t* p = room(at + 4 - len_);
  for (size_t i = len_; i < at; ++i) *p++ = 0;  // the padding before the word
  put_le32(p, v);
  len_ = at + 4;
}

void PacketWriter::raw_u64(uint64_t v) {
  // Each word is little-endian; only their order varies. 0x0000000100000002 goes out as 2, 1 with
  // the low word first, else as 1, 2.
  if (lowWordFirst_) {
    raw_u32(uint32_t(v));
    raw_u32(uint32_t(v >> 32));
  } else {
    raw_u32(uint32_t(v >> 32));
    raw_u32(uint32_t(v));
  }
}

void PacketWriter::raw_text(const std::string& s) {
  if (s.empty()) return;
  std::memcpy(room(s.size()), s.data(), s.size());
  len_ += s.size();
}

void PacketWriter::raw_bytes(const uint8_t* p, size_t n) {
  if (n == 0) return;
  std::memcpy(room(n), p, n);
  len_ += n;
}

void PacketWriter::open(int32_t tag, uint8_t code) {
  // The tag takes the upper 24 bits and the code the low byte. raw_u32() pads first, so a field
  // starts on a word boundary whatever the previous payload's length.
  raw_u32((static_cast<uint32_t>(tag) << 8) | code);
}

void PacketWriter::put_u8(int32_t tag, uint8_t v) {
  open(tag, kCodeU8);
  raw_u8(v);
}

void PacketWriter::put_u16(int32_t tag, uint16_t v) {
  open(tag, kCodeU16);
  raw_u16(v);
}

void PacketWriter::put_u32(int32_t tag, uint32_t v) {
  open(tag, kCodeU32);
  raw_u32(v);
}

void PacketWriter::put_u64(int32_t tag, uint64_t v) {
  open(tag, kCodeU64);
  raw_u64(v);
}

void PacketWriter::put_f64(int32_t tag, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  open(tag, kCodeF64);
  raw_u64(bits);
}

void PacketWriter::put_string(int32_t tag, const std::string* s) {
  open(tag, kCodeString);
  // A null pointer travels as length 0, while an empty string has length 1 for its NUL, so the
  // reader can tell them apart.
  if (!s) {
    raw_u32(0);
    return;
  }
  raw_u32(static_cast<uint32_t>(s->size() + 1));
  raw_text(*s);
  raw_u8(0);
}

void PacketWriter::array_elems(const std::vector<uint64_t>& elems, unsigned elemSize) {
  // In this mode a byte giving the element size precedes the elements. With elemSize 4 at offset
  // 60, the size byte is at 60, padding fills 61 to 63 and the elements start at 64.
  if (lowWordFirst_) raw_u8(static_cast<uint8_t>(elemSize));
  if (elemSize == 2) align(2);
  if (elemSize == 4 || elemSize == 8) align(4);
  for (uint64_t e : elems) {
    switch (elemSize) {
      case 1: raw_u8(uint8_t(e)); break;
      case 2: raw_u8(uint8_t(e)); raw_u8(uint8_t(e >> 8)); break;
      case 4: put_le32(room(4), uint32_t(e)); len_ += 4; break;
      case 8: raw_u64(e); break;
      default: std::memset(room(elemSize), 0, elemSize); len_ += elemSize; break;
    }
  }
}

void PacketWriter::put_array(int32_t tag, const std::vector<uint64_t>& elems, unsigned elemSize) {
  size_t pos = begin_group(tag);
  // pos is just past the opening word and the length word, so pos - 8 is the opening word's low
  // byte, which holds the code.
  buf_[pos - 8] = kCodeArray;  // same opening word, array code
  array_elems(elems, elemSize);
  end_group(pos);
}

void PacketWriter::put_counted_array(int32_t tag, const std::vector<uint64_t>& elems,
                                     unsigned elemSize, uint32_t claimedCount) {
  size_t pos = begin_group(tag);
  buf_[pos - 8] = kCodeArray;
  // The count is written as given, even if it differs from elems.size(); the field's length still
  // covers the bytes really written.
  raw_u32(claimedCount);
  array_elems(elems, elemSize);
  end_group(pos);
}

void PacketWriter::put_counted_bytes(int32_t tag, const uint8_t* bytes, uint32_t n) {
  size_t pos = begin_group(tag);
  buf_[pos - 8] = kCodeArray;
  raw_u32(n);
  // Same layout as put_counted_array() with one-byte elements, but copied as a block.
  if (lowWordFirst_) raw_u8(1);
  if (n) {
    std::memcpy(room(n), bytes, n);
    len_ += n;
  }
  end_group(pos);
}

size_t PacketWriter::begin_group(int32_t tag) {
  open(tag, kCodeGroup);
  raw_u32(0);
  // An offset rather than a pointer, because the storage may move before the group is closed.
  return len_;
}

void PacketWriter::end_group(size_t position) {
  // Counts all bytes since position, so inner groups must be closed before outer ones. Padding
  // added later for the next field is not included.
  put_le32(&buf_[position - 4], static_cast<uint32_t>(len_ - position));
}

std::vector<uint8_t> PacketWriter::finish(Header h) {
  finish_in_place(h);
  std::vector<uint8_t> out = std::move(buf_);
  buf_.clear();
  // The writer is left empty without a header; reset() must run before it is used again.
  len_ = 0;
  return out;
}

const std::vector<uint8_t>& PacketWriter::finish_in_place(Header h) {
  // The zero word ends the field list for the reader and counts towards bodyLength, as does any
  // padding before it.
  raw_u32(0);
  h.headerLength = kHeaderLength;
  h.bodyLength = static_cast<uint32_t>(len_ - kHeaderLength);
  encode_header(h, buf_.data());
  buf_.resize(len_);
  return buf_;
}

// ---- reading -------------------------------------------------------------

void Cursor::align(size_t n) {
  size_t a = (pos_ + n - 1) / n * n;
  // Clamping keeps pos_ at or below lim_, so lim_ - pos_ in the readers cannot wrap around.
  pos_ = a > lim_ ? lim_ : a;
}

uint8_t Cursor::u8() {
  if (pos_ >= lim_) return 0;
  return d_[pos_++];
}

uint16_t Cursor::u16() {
  align(2);
  size_t left = lim_ - pos_;
  uint16_t v = 0;
  if (left >= 2) v = uint16_t(d_[pos_] | d_[pos_ + 1] << 8);
  else if (left == 1) v = d_[pos_];
  pos_ = left >= 2 ? pos_ + 2 : lim_;
  return v;
}

uint32_t Cursor::u32() {
  align(4);
  size_t left = lim_ - pos_;
  if (left >= 4) {
    uint32_t v = get_le32(d_ + pos_);
    pos_ += 4;
    return v;
  }
  uint32_t v = 0;
  // A short payload still gives a value: two leftover bytes form the low half, one the low byte,
  // and three read as 0. The cursor then stands at the limit.
  if (left == 2) v = uint32_t(d_[pos_] | d_[pos_ + 1] << 8);
  else if (left == 1) v = d_[pos_];
  pos_ = lim_;
  return v;
}

uint64_t Cursor::u64() {
  uint64_t first = u32();
  uint64_t second = u32();
  return lwf_ ? (second << 32 | first) : (first << 32 | second);
}

bool FieldIter::next(RawField* f) {
  // False means either the end or an error; error() tells which, and an error stops later calls
  // too.
  if (error_) return false;
  size_t pos = (pos_ + 3) / 4 * 4;
  if (pos + 4 > end_) return false;
  uint32_t word = get_le32(p_ + pos);
  if (word == 0) return false;
  size_t at = pos;
  pos += 4;
  f->code = uint8_t(word & 0xFF);
  uint32_t t = word >> 8;
  // Sign-extends the 24-bit tag: 0xFFFFFF becomes -1.
  f->tag = (t & 0x800000) ? int32_t(t | 0xFF000000u) : int32_t(t);
  f->consumed = false;
  // The code's low four bits are the payload size; 0 means that a length word follows.
  size_t size = f->code & 0xF;
  if (size == 0) {
    if (pos + 4 > end_) {
      error_ = "lacks its length word";
      errorAt_ = at;
      return false;
    }
    size = get_le32(p_ + pos);
    pos += 4;
  }
  // Comparing with the bytes left avoids the overflow that pos + size could have with a huge
  // length.
  if (size > end_ - pos) {
    error_ = "runs past its scope";
    errorAt_ = at;
    return false;
  }
  f->payload = pos;
  f->size = size;
  pos_ = pos + size;
  return true;
}

Scope::Scope(const uint8_t* packet, size_t begin, size_t end, bool lowWordFirst)
    : p_(packet), lwf_(lowWordFirst) {
  // The estimate is capped at 256 entries so that a large scope does not reserve much memory up
  // front; the vector still grows beyond it.
  fields_.reserve(end > begin ? std::min<size_t>((end - begin) / 8 + 1, 256) : 1);
  FieldIter it(packet, begin, end);
  RawField f;
  while (it.next(&f)) fields_.push_back(f);
  // Fields found before the error stay in the list.
  if (it.error()) error_ = "field at offset " + std::to_string(it.error_offset()) + " " + it.error();
}

RawField* Scope::take(int32_t tag) {
  if (tag < 0) return nullptr;
  for (auto& f : fields_)
    if (!f.consumed && f.tag == tag) {
      // Marking the field lets repeated calls with one tag return its occurrences in packet order.
      f.consumed = true;
      return &f;
    }
  return nullptr;
}

// Bounded by the payload, so reading a field wider than its payload yields zeros instead of the
// next field's bytes.
Cursor Scope::cursor(const RawField& f) const { return Cursor(p_, f.payload, f.payload + f.size, lwf_); }

uint64_t Scope::read_uint(const RawField& f, unsigned width) const { return read_uint_at(p_, f, width, lwf_); }

uint64_t read_uint_at(const uint8_t* packet, const RawField& f, unsigned width, bool lowWordFirst) {
  Cursor c = cursor_at(packet, f, lowWordFirst);
  switch (width) {
    case 1: return c.u8();
    case 2: return c.u16();
    case 4: return c.u32();
    default: return c.u64();
  }
}

double Scope::read_f64(const RawField& f) const {
  uint64_t bits = read_uint(f, 8);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

std::optional<std::string> Scope::read_string(const RawField& f) const {
  if (f.size == 0) return std::nullopt;
  const char* s = reinterpret_cast<const char*>(p_ + f.payload);
  size_t n = 0;
  while (n < f.size && s[n]) ++n;  // the NUL ends it; a missing NUL ends at the payload
  return std::string(s, n);
}

// Offsets stay relative to the whole packet, which keeps the alignment inside nested groups right.
Scope Scope::open(const RawField& f) const { return Scope(p_, f.payload, f.payload + f.size, lwf_); }

std::vector<uint64_t> Scope::read_array(const RawField& f, unsigned elemSize, bool counted,
                                        uint64_t fixedCount, uint64_t* claimed) const {
  Cursor c = cursor(f);
  uint64_t n = counted ? c.u32() : fixedCount;
  // Reported before clamping, so the caller can see a count larger than what arrived.
  if (claimed) *claimed = n;
  unsigned wire = lwf_ ? c.u8() : elemSize;
  if (wire == 2) c.align(2);
  if (wire == 4 || wire == 8) c.align(4);
  std::vector<uint64_t> out;
  // Also taken when the size byte is absent, since u8() then gives 0; the division below needs a
  // nonzero size.
  if (wire == 0) return out;
  uint64_t fit = c.remaining() / wire;
  // The payload bounds the count before memory is reserved: 1000 claimed with 12 bytes left and
  // 4-byte elements gives 3.
  if (n > fit) n = fit;
  out.reserve(n);
  for (uint64_t i = 0; i < n; ++i) {
    uint64_t v = 0;
    switch (wire) {
      case 1: v = c.u8(); break;
      case 2: v = c.u16(); break;
      case 4: v = c.u32(); break;
      case 8: v = c.u64(); break;
      default: {  // unknown element size: skip its bytes, value 0
        for (unsigned k = 0; k < wire; ++k) c.u8();
      }
    }
    // A wire element may be wider than asked for: 0x12345 read with elemSize 2 gives 0x2345. The
    // guard avoids a shift by 64 bits.
    if (elemSize < 8) v &= (1ull << (8 * elemSize)) - 1;  // narrowing keeps the low part
    out.push_back(v);
  }
  return out;
}

bool next_packet(std::vector<uint8_t>& stream, std::vector<uint8_t>* packet, std::string* error) {
  // Too few bytes is no error: the stream is kept and *error untouched, so the caller can append
  // more and call again.
  if (stream.size() < kHeaderLength) return false;
  uint32_t hl = get_le32(stream.data());
  uint32_t bl = get_le32(stream.data() + 4);
  if (hl < kHeaderLength || hl > 4096 || bl > kMaxBody) {
    if (error) *error = "cannot frame the stream: header length " + std::to_string(hl) +
                        ", body length " + std::to_string(bl);
    // With unusable lengths the next packet's start cannot be found, so everything buffered is
    // dropped.
    stream.clear();
    return false;
  }
  // The padding to a whole word belongs to the packet: lengths adding up to 54 wait for and remove
  // 56 bytes.
  size_t total = (size_t(hl) + bl + 3) / 4 * 4;
  if (stream.size() < total) return false;
  packet->assign(stream.begin(), stream.begin() + total);
  stream.erase(stream.begin(), stream.begin() + total);
  return true;
}

}  // namespace vekdbg

#include "dbg_wire.h"

#include <algorithm>
#include <cstring>

namespace vekdbg {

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

PacketWriter::PacketWriter(bool lowWordFirst) : lowWordFirst_(lowWordFirst) {
  buf_.reserve(1024);  // most packets fit: no regrowth while fields go in
  buf_.assign(kHeaderLength, 0);
}

void PacketWriter::align(size_t n) {
  size_t to = (buf_.size() + n - 1) / n * n;
  if (to != buf_.size()) buf_.resize(to, 0);
}

void PacketWriter::raw_u8(uint8_t v) { buf_.push_back(v); }

void PacketWriter::raw_u16(uint16_t v) {
  align(2);
  buf_.push_back(uint8_t(v));
  buf_.push_back(uint8_t(v >> 8));
}

void PacketWriter::raw_u32(uint32_t v) {
  size_t at = (buf_.size() + 3) & ~size_t(3);
  buf_.resize(at + 4, 0);  // the padding before the word is zeros
  put_le32(&buf_[at], v);
}

void PacketWriter::raw_u64(uint64_t v) {
  if (lowWordFirst_) {
    raw_u32(uint32_t(v));
    raw_u32(uint32_t(v >> 32));
  } else {
    raw_u32(uint32_t(v >> 32));
    raw_u32(uint32_t(v));
  }
}

void PacketWriter::raw_text(const std::string& s) { buf_.insert(buf_.end(), s.begin(), s.end()); }

void PacketWriter::open(int32_t tag, uint8_t code) {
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
  if (!s) {
    raw_u32(0);
    return;
  }
  raw_u32(static_cast<uint32_t>(s->size() + 1));
  raw_text(*s);
  buf_.push_back(0);
}

void PacketWriter::array_elems(const std::vector<uint64_t>& elems, unsigned elemSize) {
  if (lowWordFirst_) raw_u8(static_cast<uint8_t>(elemSize));
  if (elemSize == 2) align(2);
  if (elemSize == 4 || elemSize == 8) align(4);
  for (uint64_t e : elems) {
    switch (elemSize) {
      case 1: buf_.push_back(uint8_t(e)); break;
      case 2: buf_.push_back(uint8_t(e)); buf_.push_back(uint8_t(e >> 8)); break;
      case 4: {
        size_t at = buf_.size();
        buf_.resize(at + 4);
        put_le32(&buf_[at], uint32_t(e));
        break;
      }
      case 8: raw_u64(e); break;
      default: buf_.insert(buf_.end(), elemSize, 0); break;
    }
  }
}

void PacketWriter::put_array(int32_t tag, const std::vector<uint64_t>& elems, unsigned elemSize) {
  size_t pos = begin_group(tag);
  buf_[pos - 8] = kCodeArray;  // same opening word, array code
  array_elems(elems, elemSize);
  end_group(pos);
}

void PacketWriter::put_counted_array(int32_t tag, const std::vector<uint64_t>& elems,
                                     unsigned elemSize, uint32_t claimedCount) {
  size_t pos = begin_group(tag);
  buf_[pos - 8] = kCodeArray;
  raw_u32(claimedCount);
  array_elems(elems, elemSize);
  end_group(pos);
}

size_t PacketWriter::begin_group(int32_t tag) {
  open(tag, kCodeGroup);
  raw_u32(0);
  return buf_.size();
}

void PacketWriter::end_group(size_t position) {
  put_le32(&buf_[position - 4], static_cast<uint32_t>(buf_.size() - position));
}

std::vector<uint8_t> PacketWriter::finish(Header h) {
  raw_u32(0);
  h.headerLength = kHeaderLength;
  h.bodyLength = static_cast<uint32_t>(buf_.size() - kHeaderLength);
  encode_header(h, buf_.data());
  return std::move(buf_);
}

// ---- reading -------------------------------------------------------------

void Cursor::align(size_t n) {
  size_t a = (pos_ + n - 1) / n * n;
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

Scope::Scope(const uint8_t* packet, size_t begin, size_t end, bool lowWordFirst)
    : p_(packet), lwf_(lowWordFirst) {
  size_t pos = begin;
  fields_.reserve(end > begin ? std::min<size_t>((end - begin) / 8 + 1, 256) : 1);
  while (true) {
    pos = (pos + 3) / 4 * 4;
    if (pos + 4 > end) break;
    uint32_t word = get_le32(p_ + pos);
    if (word == 0) break;
    size_t at = pos;
    pos += 4;
    RawField f;
    f.code = uint8_t(word & 0xFF);
    uint32_t t = word >> 8;
    f.tag = (t & 0x800000) ? int32_t(t | 0xFF000000u) : int32_t(t);
    size_t size = f.code & 0xF;
    if (size == 0) {
      if (pos + 4 > end) {
        error_ = "field at offset " + std::to_string(at) + " lacks its length word";
        break;
      }
      size = get_le32(p_ + pos);
      pos += 4;
    }
    if (size > end - pos) {
      error_ = "field at offset " + std::to_string(at) + " runs past its scope";
      break;
    }
    f.payload = pos;
    f.size = size;
    fields_.push_back(f);
    pos += size;
  }
}

RawField* Scope::take(int32_t tag) {
  if (tag < 0) return nullptr;
  for (auto& f : fields_)
    if (!f.consumed && f.tag == tag) {
      f.consumed = true;
      return &f;
    }
  return nullptr;
}

Cursor Scope::cursor(const RawField& f) const { return Cursor(p_, f.payload, f.payload + f.size, lwf_); }

uint64_t Scope::read_uint(const RawField& f, unsigned width) const {
  Cursor c = cursor(f);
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

Scope Scope::open(const RawField& f) const { return Scope(p_, f.payload, f.payload + f.size, lwf_); }

std::vector<uint64_t> Scope::read_array(const RawField& f, unsigned elemSize, bool counted,
                                        uint64_t fixedCount, uint64_t* claimed) const {
  Cursor c = cursor(f);
  uint64_t n = counted ? c.u32() : fixedCount;
  if (claimed) *claimed = n;
  unsigned wire = lwf_ ? c.u8() : elemSize;
  if (wire == 2) c.align(2);
  if (wire == 4 || wire == 8) c.align(4);
  std::vector<uint64_t> out;
  if (wire == 0) return out;
  uint64_t fit = c.remaining() / wire;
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
    if (elemSize < 8) v &= (1ull << (8 * elemSize)) - 1;  // narrowing keeps the low part
    out.push_back(v);
  }
  return out;
}

bool next_packet(std::vector<uint8_t>& stream, std::vector<uint8_t>* packet, std::string* error) {
  if (stream.size() < kHeaderLength) return false;
  uint32_t hl = get_le32(stream.data());
  uint32_t bl = get_le32(stream.data() + 4);
  if (hl < kHeaderLength || hl > 4096 || bl > kMaxBody) {
    if (error) *error = "cannot frame the stream: header length " + std::to_string(hl) +
                        ", body length " + std::to_string(bl);
    stream.clear();
    return false;
  }
  size_t total = (size_t(hl) + bl + 3) / 4 * 4;
  if (stream.size() < total) return false;
  packet->assign(stream.begin(), stream.begin() + total);
  stream.erase(stream.begin(), stream.begin() + total);
  return true;
}

}  // namespace vekdbg

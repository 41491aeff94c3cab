// The protocol engine: pack, unpack, print and format any field list of the
// CPU service's description.

#include <cstring>

#include "cpu_protocol.h"
#include "gen_mem.h"
#include "mt_vsprintf.h"
#include "stp_bmsg.h"

namespace {

// Both list tags go to the message as they stand, in packing and in unpacking, and are not looked
// up through mapped(). Every list in a record shares them, so lists are told apart only by their
// order in the field table.
constexpr int32_t kListCountTag = 22;
constexpr int32_t kListElementTag = 23;
// The smallest list element on the wire: its opening word and length word.
constexpr uint32_t kMinElementBytes = 8;

// Only the unpack side maps tags; the pack side writes f.tag unchanged. tag must be a valid index
// of tagMap when there is one.
inline int32_t mapped(const int32_t* tagMap, int32_t tag) { return tagMap ? tagMap[tag] : tag; }

// Bytes that one element takes in memory, which is also the stride for fixed arrays. A text counts
// as its pointer, and the 8 of the default is meant for the 64-bit kinds.
uint32_t mem_size(CpuMem m) {
  switch (m) {
    case CM_U8: case CM_I8: case CM_BOOL: return 1;
    case CM_U16: case CM_I16: return 2;
    case CM_U32: case CM_I32: return 4;
    case CM_TEXT: return uint32_t(sizeof(char*));
    default: return 8;
  }
}

// An unsigned integer field of any width.
uint64_t load_uint(const void* p, CpuMem m) {
  switch (mem_size(m)) {
    case 1: return *static_cast<const uint8_t*>(p);
    case 2: { uint16_t v; std::memcpy(&v, p, 2); return v; }
    case 4: { uint32_t v; std::memcpy(&v, p, 4); return v; }
    default: { uint64_t v; std::memcpy(&v, p, 8); return v; }
  }
}

// Counterpart of load_uint. A value too wide for the field loses its high bits: 0x12345 stored in
// a 16-bit field becomes 0x2345.
void store_uint(void* p, CpuMem m, uint64_t v) {
  switch (mem_size(m)) {
    case 1: *static_cast<uint8_t*>(p) = uint8_t(v); break;
    case 2: { uint16_t x = uint16_t(v); std::memcpy(p, &x, 2); break; }
    case 4: { uint32_t x = uint32_t(v); std::memcpy(p, &x, 4); break; }
    default: std::memcpy(p, &v, 8);
  }
}

// A 1-, 2- or 4-byte value widened to 32 bits as it prints: i8 and i16 with
// their sign, the others without.
uint32_t widened(const void* p, CpuMem m) {
  switch (m) {
    case CM_I8: return uint32_t(int32_t(*static_cast<const int8_t*>(p)));
    case CM_I16: { int16_t v; std::memcpy(&v, p, 2); return uint32_t(int32_t(v)); }
    default: return uint32_t(load_uint(p, m));
  }
}

// Views the storage at p as a T without any check, so the wire and mem kinds in the descriptor
// must agree with the real member type and its alignment.
template <typename T> inline T& at(void* p) { return *static_cast<T*>(p); }
template <typename T> inline const T& at(const void* p) { return *static_cast<const T*>(p); }

// The count field of f, which stands in the same field array.
const CpuFieldDesc& sibling(const CpuFieldDesc* fields, int16_t index) { return fields[index]; }

// Size of the group now open in m. A scope whose end does not lie beyond its start counts as 0,
// since the unsigned subtraction would otherwise wrap to a huge room and defeat the limits on
// counts.
uint32_t scope_bytes(const STPMessage& m) {
  return m.scopeEnd > m.scopeStart ? m.scopeEnd - m.scopeStart : 0;
}

// Only CM_I32 prints in decimal. An int32_t of -1 prints as -1, while an int8_t of -1 is widened
// with its sign first and prints as 0xffffffff.
void print_scalar(const CpuFieldDesc& f, const void* p, CpuLogSink& log) {
  if (f.mem == CM_I32) log.logPrintf("%d", at<int32_t>(p));
  else log.logHex(widened(p, f.mem), false);
}

// A NULL text prints as two quotes, just like an empty one, because logText appends nothing for
// NULL.
void print_text(const char* s, CpuLogSink& log) {
  log.logText("\"");
  log.logText(s);
  log.logText("\"");
}

// Length of a list or counted array as its count field holds it.
uint64_t count_of(const CpuFieldDesc* fields, const CpuFieldDesc& f, const void* base) {
  const CpuFieldDesc& c = sibling(fields, f.count);
  return load_uint(static_cast<const char*>(base) + c.offset, c.mem);
}

// Overwrites the count member itself, so that whoever later walks or releases the array sees the
// number of elements really there.
void set_count(const CpuFieldDesc* fields, const CpuFieldDesc& f, void* base, uint64_t v) {
  const CpuFieldDesc& c = sibling(fields, f.count);
  store_uint(static_cast<char*>(base) + c.offset, c.mem, v);
}

// Writes one field. p is the address of the member, and base is the start of the record, needed
// only to find the count of a counted array or list. For CW_AR the elements lie at p itself; for
// CW_DAR and CW_LIST p holds a pointer to them.
void pack_one(const CpuFieldDesc* fields, const CpuFieldDesc& f, const void* p, const void* base,
              STPMessage& m) {
  int32_t pos = 0;
  switch (f.wire) {
    case CW_U1:
      // A boolean goes out as exactly 0 or 1, whatever non-zero value the byte holds.
      m.putU8(f.tag, f.mem == CM_BOOL ? uint8_t(at<uint8_t>(p) != 0) : at<uint8_t>(p));
      break;
    case CW_U2: m.putU16(f.tag, at<uint16_t>(p)); break;
    case CW_U4:
      // A CM_BOOL member is one byte even when its wire form is four, so it must be read as a
      // byte; a 32-bit read would take in the neighbouring members.
      m.putU32(f.tag, f.mem == CM_BOOL ? uint32_t(at<uint8_t>(p) != 0) : at<uint32_t>(p));
      break;
    case CW_U8: m.putU64(f.tag, at<uint64_t>(p)); break;
    case CW_R8: m.putF64(f.tag, at<double>(p)); break;
    case CW_STR: m.putString(f.tag, at<char*>(p)); break;
    case CW_ADR:
      m.beginGroup(f.tag, &pos);
      pack_GAdr(at<GAdr>(p), m);
      m.endGroup(pos);
      break;
    case CW_HANDLE:
      m.beginGroup(f.tag, &pos);
      pack_handle64(at<handle64>(p), m);
      m.endGroup(pos);
      break;
    case CW_REC:
      m.beginGroup(f.tag, &pos);
      cpu_pack_record(*f.rec, p, m);
      m.endGroup(pos);
      break;
    case CW_AR: m.putArray(f.tag, p, f.n, int32_t(mem_size(f.mem))); break;
    case CW_DAR: {
      const uint8_t* arr = at<uint8_t*>(p);
      // A NULL array is sent with no elements even if its count field says otherwise. The count
      // field is a field of its own and still goes out with its own value.
      uint64_t c = arr ? count_of(fields, f, base) : 0;
      m.putCountedArray(f.tag, arr, int32_t(c), 1);
      break;
    }
    case CW_LIST: {
      uint64_t c = count_of(fields, f, base);
      // The count is written before the NULL check, so the reader finds a count word for every
      // list, even one without elements.
      m.putU32(kListCountTag, uint32_t(c));
      const void* arr = at<void*>(p);
      if (!arr) break;
      for (uint64_t i = 0; i < c; i++) {
        if (f.mem == CM_TEXT) {
          m.putString(kListElementTag, static_cast<char* const*>(arr)[i]);
          continue;
        }
        // Records and addresses each get a group of their own, so the tags inside one element
        // cannot mix with those of the next. Texts need none and are written directly under the
        // element tag.
        m.beginGroup(kListElementTag, &pos);
        if (f.mem == CM_GADR) pack_GAdr(static_cast<const GAdr*>(arr)[i], m);
        else cpu_pack_record(*f.rec, static_cast<const char*>(arr) + i * f.rec->size, m);
        m.endGroup(pos);
      }
      break;
    }
  }
}

// Reads a counted array; its count field (read before) is reconciled with
// the elements that came.
void unpack_counted_array(const CpuFieldDesc* fields, const CpuFieldDesc& f, void* p, void* base,
                          STPMessage& m, int32_t tag) {
  uint64_t want = count_of(fields, f, base);
  uint32_t room = scope_bytes(m);
  int32_t got = 0;
  uint8_t* arr = static_cast<uint8_t*>(m.getCountedArray(tag, &got, 1));
  uint64_t have = got > 0 ? uint64_t(got) : 0;
  // With room 20, a count of 50 and 6 bytes received, the count is lowered to 6. With a count of 8
  // and 6 bytes received, the array is replaced by one of 8 whose last two are zero. With a count
  // of 4 and 6 received, the array stays and the count of 4 governs.
  if (want > room) {
    // More than the group could carry: keep what came.
    set_count(fields, f, base, have);
  } else if (want > have) {
    uint8_t* padded = static_cast<uint8_t*>(gen_hook_calloc(want, 1));
    if (have) std::memcpy(padded, arr, have);
    gen_hook_free(arr);
    arr = padded;
  }
  at<uint8_t*>(p) = arr;
}

// Reads a list into a new array. The old pointer is overwritten without being freed, so the caller
// must have released it already, as cpu_unpack_record does. The count member must have been read
// before this field.
void unpack_list(const CpuFieldDesc* fields, const CpuFieldDesc& f, void* p, void* base,
                 STPMessage& m, const int32_t* tagMap) {
  uint64_t want = count_of(fields, f, base);
  uint64_t sent = m.getU32(kListCountTag);
  uint64_t room = scope_bytes(m) / kMinElementBytes;
  uint64_t kept = want;
  // The count member decides, and the count sent with the list matters only when the member is
  // impossible. In an 80-byte group room is 10: a member of 1000 with 3 sent keeps 3 and lowers
  // the member to 3, while a member of 5 with 3 sent still makes 5 elements, the last two empty.
  if (want > room) {
    kept = sent < room ? sent : room;
    set_count(fields, f, base, kept);
  }
  at<void*>(p) = nullptr;
  if (kept == 0) return;
  // The narrowing loses nothing: kept is at most room, which is a 32-bit size divided by 8.
  uint32_t n = uint32_t(kept);
  STPScope saved;
  if (f.mem == CM_TEXT) {
    char** texts = static_cast<char**>(gen_hook_calloc(n, sizeof(char*)));
    for (uint32_t i = 0; i < n; i++) texts[i] = m.getString(kListElementTag);
    at<char**>(p) = texts;
  } else if (f.mem == CM_GADR) {
    GAdr* adrs = static_cast<GAdr*>(gen_hook_calloc(n, sizeof(GAdr)));
    for (uint32_t i = 0; i < n; i++) {
      gadr_set_invalid(&adrs[i]);
      m.openGroup(kListElementTag, &saved);
      unpack_GAdr(&adrs[i], m, tagMap);
      m.closeGroup(saved);
    }
    at<GAdr*>(p) = adrs;
  } else {
    // The record type's own allocator is used because cpu_record_release hands the array back to
    // the matching deleteArray. Each element must start with NULL or owned pointers, since
    // cpu_unpack_record releases what an element holds before filling it.
    char* arr = static_cast<char*>(f.rec->newArray(n));
    for (uint32_t i = 0; i < n; i++) {
      m.openGroup(kListElementTag, &saved);
      cpu_unpack_record(*f.rec, arr + size_t(i) * f.rec->size, m, tagMap);
      m.closeGroup(saved);
    }
    at<void*>(p) = arr;
  }
}

// Reads one field into the member at p, the mirror of pack_one. base gives arrays and lists access
// to their count, which must already hold its new value.
void unpack_one(const CpuFieldDesc* fields, const CpuFieldDesc& f, void* p, void* base,
                STPMessage& m, const int32_t* tagMap) {
  int32_t tag = mapped(tagMap, f.tag);
  STPScope saved;
  switch (f.wire) {
    case CW_U1: {
      uint8_t v = m.getU8(tag);
      at<uint8_t>(p) = f.mem == CM_BOOL ? uint8_t(v != 0) : v;
      break;
    }
    case CW_U2: at<uint16_t>(p) = m.getU16(tag); break;
    case CW_U4: {
      uint32_t v = m.getU32(tag);
      // Stores a single byte for a boolean; writing all four would run over the members behind it.
      if (f.mem == CM_BOOL) at<uint8_t>(p) = uint8_t(v != 0);
      else at<uint32_t>(p) = v;
      break;
    }
    case CW_U8: at<uint64_t>(p) = m.getU64(tag); break;
    case CW_R8: at<double>(p) = m.getF64(tag); break;
    case CW_STR:
      // Within a record the pointer is already NULL here, because cpu_unpack_record has released
      // it. The free matters for cpu_unpack_field, which comes here directly with storage that may
      // still hold a text.
      gen_hook_free(at<char*>(p));
      at<char*>(p) = m.getString(tag);
      break;
    case CW_ADR:
      m.openGroup(tag, &saved);
      unpack_GAdr(&at<GAdr>(p), m, tagMap);
      m.closeGroup(saved);
      break;
    case CW_HANDLE:
      m.openGroup(tag, &saved);
      unpack_handle64(&at<handle64>(p), m, tagMap);
      m.closeGroup(saved);
      break;
    case CW_REC:
      m.openGroup(tag, &saved);
      cpu_unpack_record(*f.rec, p, m, tagMap);
      m.closeGroup(saved);
      break;
    case CW_AR: m.getArray(tag, p, f.n, int32_t(mem_size(f.mem))); break;
    case CW_DAR:
      gen_hook_free(at<uint8_t*>(p));
      at<uint8_t*>(p) = nullptr;
      unpack_counted_array(fields, f, p, base, m, tag);
      break;
    case CW_LIST: unpack_list(fields, f, p, base, m, tagMap); break;
  }
}

// Appends the name, a colon and the value. Array and list elements are each followed by a comma
// and a space, the last one too, so the bytes 1 and 2 print as "0x1, 0x2, ".
void print_one(const CpuFieldDesc* fields, const CpuFieldDesc& f, const void* p, const void* base,
               CpuLogSink& log) {
  log.logText(f.name);
  log.logText(":");
  switch (f.wire) {
    case CW_U1: case CW_U2: case CW_U4: print_scalar(f, p, log); break;
    case CW_U8: log.logHex64(at<uint64_t>(p), false); break;
    case CW_R8: log.logPrintf("%g", at<double>(p)); break;
    case CW_STR: print_text(at<char*>(p), log); break;
    case CW_ADR: print_GAdr(at<GAdr>(p), log); break;
    case CW_HANDLE: print_handle64(at<handle64>(p), log); break;
    case CW_REC: cpu_print_record(*f.rec, p, log); break;
    case CW_AR: {
      uint32_t size = mem_size(f.mem);
      for (uint32_t i = 0; i < f.n; i++)
        log.logHex(widened(static_cast<const char*>(p) + i * size, f.mem), true);
      break;
    }
    case CW_DAR: {
      const uint8_t* arr = at<uint8_t*>(p);
      uint64_t c = arr ? count_of(fields, f, base) : 0;
      for (uint64_t i = 0; i < c; i++) log.logHex(arr[i], true);
      break;
    }
    case CW_LIST: {
      const void* arr = at<void*>(p);
      // A NULL array prints no elements, whatever its count member says.
      uint64_t c = arr ? count_of(fields, f, base) : 0;
      for (uint64_t i = 0; i < c; i++) {
        if (f.mem == CM_TEXT) print_text(static_cast<char* const*>(arr)[i], log);
        else if (f.mem == CM_GADR) print_GAdr(static_cast<const GAdr*>(arr)[i], log);
        else cpu_print_record(*f.rec, static_cast<const char*>(arr) + i * f.rec->size, log);
        log.logText(", ");
      }
      break;
    }
  }
}

void pack_fields(const CpuFieldDesc* fields, uint32_t n, const void* base, STPMessage& m) {
  for (uint32_t i = 0; i < n; i++)
    pack_one(fields, fields[i], static_cast<const char*>(base) + fields[i].offset, base, m);
}

// Fields are read strictly in table order. A count field must therefore stand before the array or
// list that refers to it, or the array would be sized from the old count.
void unpack_fields(const CpuFieldDesc* fields, uint32_t n, void* base, STPMessage& m,
                   const int32_t* tagMap) {
  for (uint32_t i = 0; i < n; i++)
    unpack_one(fields, fields[i], static_cast<char*>(base) + fields[i].offset, base, m, tagMap);
}

void print_fields(const CpuFieldDesc* fields, uint32_t n, const void* base, CpuLogSink& log) {
  for (uint32_t i = 0; i < n; i++) {
    if (i) log.logText(" ");
    print_one(fields, fields[i], static_cast<const char*>(base) + fields[i].offset, base, log);
  }
}

// Format text writer: counts the whole length, stores what fits.
struct FmtOut {
  char* buf;
  uint32_t size;
  uint32_t len = 0;
  // len keeps growing after the buffer is full, so it ends as the length the whole text needs.
  // With size 4, "abcdef" stores "abc" and leaves len at 6.
  void put(const char* s) {
    for (; *s; s++, len++)
      if (len + 1 < size) buf[len] = *s;
  }
  void finish() {
    // Ends the text at its length or, when it was cut, in the last byte of the buffer. With size 0
    // nothing is written at all, so such a call only measures.
    if (size) buf[len < size ? len : size - 1] = 0;
  }
};

// Declared ahead because format_record and format_fields call each other to follow nested records.
void format_fields(const CpuFieldDesc* f, uint32_t n, FmtOut& o);

void format_record(const CpuRecordDesc& d, FmtOut& o) {
  o.put("{");
  format_fields(d.fields, d.numFields, o);
  o.put("}");
}

const char* scalar_type(CpuMem m) {
  switch (mem_size(m)) {
    case 1: return "%u1%";
    case 2: return "%u2%";
    case 4: return "%u4%";
    default: return "%u8%";
  }
}

// Writes the type text of each field, with one space after every field, the last included: a CW_U4
// field named x gives "x:%u4% ". The percent signs are plain text here, since put() does no
// formatting.
void format_fields(const CpuFieldDesc* f, uint32_t n, FmtOut& o) {
  for (uint32_t i = 0; i < n; i++) {
    const CpuFieldDesc& x = f[i];
    o.put(x.name);
    o.put(":");
    switch (x.wire) {
      case CW_U1: o.put("%u1%"); break;
      case CW_U2: o.put("%u2%"); break;
      case CW_U4: o.put("%u4%"); break;
      case CW_U8: o.put("%u8%"); break;
      case CW_R8: o.put("%r8%"); break;
      case CW_STR: o.put("%str%"); break;
      case CW_ADR: case CW_HANDLE: o.put("{}"); break;
      case CW_REC: format_record(*x.rec, o); break;
      case CW_AR: {
        char num[16];
        gen_snprintf(num, sizeof num, "%u", unsigned(x.n));
        o.put("%ar%(");
        // A named constant takes the place of the number when the descriptor gives one, so the
        // format shows the name instead of the length.
        o.put(x.nName ? x.nName : num);
        o.put(", ");
        o.put(scalar_type(x.mem));
        o.put(")");
        break;
      }
      case CW_DAR:
        o.put("%dar%(");
        // x.count indexes the same field array f, so f must be the start of the record's whole
        // table and not a part of it.
        o.put(f[x.count].name);
        o.put(", %u1%)");
        break;
      case CW_LIST:
        o.put("*(");
        o.put(f[x.count].name);
        o.put(")[");
        if (x.mem == CM_TEXT) o.put("%str%");
        else if (x.mem == CM_GADR) o.put("{}");
        else format_record(*x.rec, o);
        o.put("]");
        break;
    }
    o.put(" ");
  }
}

}  // namespace

// ---- Log sinks -------------------------------------------------------------------

void CpuLogSink::logHex(uint32_t value, bool sep) {
  char buf[24];
  gen_snprintf(buf, sizeof buf, sep ? "0x%x, " : "0x%x", value);
  logText(buf);
}

void CpuLogSink::logHex64(uint64_t value, bool sep) {
  char buf[32];
  gen_snprintf(buf, sizeof buf, sep ? "0x%llx, " : "0x%llx", (unsigned long long)value);
  logText(buf);
}

void CpuLogSink::logPrintf(const char* format, ...) {
  char small[256];
  va_list ap, again;
  va_start(ap, format);
  // The first formatting pass uses up ap, so a second list is kept for the case where the text
  // does not fit and has to be formatted again.
  va_copy(again, ap);
  int n = gen_vsnprintf(small, sizeof small, format, ap);
  va_end(ap);
  // A result of 255 still fits with its terminator; 256 or more is formatted again in a heap block
  // of n + 1 bytes. A negative result logs nothing.
  if (n >= 0 && size_t(n) < sizeof small) {
    logText(small);
  } else if (n > 0) {
    char* big = static_cast<char*>(gen_hook_calloc(uint64_t(n) + 1, 1));
    gen_vsnprintf(big, size_t(n) + 1, format, again);
    logText(big);
    gen_hook_free(big);
  }
  va_end(again);
}

CpuLogText::~CpuLogText() { gen_hook_free(buf_); }

// Appends at len_, which does not count the terminator, and copies the terminator along, so buf_
// is a complete string after each call.
void CpuLogText::logText(const char* text) {
  if (!text) return;
  size_t n = std::strlen(text);
  if (uint64_t(len_) + n + 1 > cap_) {
    // Capacity starts at 64 and doubles until text and terminator fit: 60 characters held and 10
    // more need 71 bytes, so 64 becomes 128. The sums are made in 64 bits so that they cannot
    // wrap.
    uint64_t want = uint64_t(cap_ ? cap_ : 64);
    while (want < uint64_t(len_) + n + 1) want *= 2;
    buf_ = static_cast<char*>(gen_hook_realloc(buf_, int64_t(want)));
    cap_ = uint32_t(want);
  }
  std::memcpy(buf_ + len_, text, n + 1);
  len_ += uint32_t(n);
}

// ---- Engine entry points --------------------------------------------------------

void cpu_pack_field(const CpuFieldDesc& f, const void* p, const void* base, STPMessage& m) {
  // The field is passed on as if it were a field array of its own, so a count index would lead to
  // some unrelated descriptor. That is why lists and counted arrays are ruled out here and in the
  // two functions below.
  GEN_ASSERT(f.wire != CW_LIST && f.wire != CW_DAR);
  pack_one(&f, f, p, base, m);
}

void cpu_unpack_field(const CpuFieldDesc& f, void* p, void* base, STPMessage& m,
                      const int32_t* tagMap) {
  GEN_ASSERT(f.wire != CW_LIST && f.wire != CW_DAR);
  unpack_one(&f, f, p, base, m, tagMap);
}

void cpu_print_field(const CpuFieldDesc& f, const void* p, const void* base, CpuLogSink& log) {
  GEN_ASSERT(f.wire != CW_LIST && f.wire != CW_DAR);
  print_one(&f, f, p, base, log);
}

// Opens no group itself: pack_one does so around nested records and list elements, and other
// callers must do it themselves.
void cpu_pack_record(const CpuRecordDesc& d, const void* rec, STPMessage& m) {
  pack_fields(d.fields, d.numFields, rec, m);
}

void cpu_unpack_record(const CpuRecordDesc& d, void* rec, STPMessage& m, const int32_t* tagMap) {
  // What the record held before is released, so that unpacking into a
  // record that is not fresh loses nothing.
  cpu_record_release(d, rec);
  unpack_fields(d.fields, d.numFields, rec, m, tagMap);
}

void cpu_print_record(const CpuRecordDesc& d, const void* rec, CpuLogSink& log) {
  log.logText("{");
  print_fields(d.fields, d.numFields, rec, log);
  log.logText("}");
}

// Works only on a record whose pointers are NULL or owned. Count members keep their values, and
// setting the pointers to NULL makes a second call find nothing to free.
void cpu_record_release(const CpuRecordDesc& d, void* rec) {
  char* base = static_cast<char*>(rec);
  for (uint32_t i = 0; i < d.numFields; i++) {
    const CpuFieldDesc& f = d.fields[i];
    void* p = base + f.offset;
    switch (f.wire) {
      case CW_STR:
      case CW_DAR:
        gen_hook_free(at<void*>(p));
        at<void*>(p) = nullptr;
        break;
      case CW_LIST: {
        void* arr = at<void*>(p);
        if (!arr) break;
        // The count must still be the number of elements allocated, because it drives both the
        // loop that frees the texts and deleteArray. Code that changes a count member must replace
        // the array with it.
        uint64_t c = count_of(d.fields, f, base);
        if (f.mem == CM_TEXT) {
          for (uint64_t k = 0; k < c; k++) gen_hook_free(static_cast<char**>(arr)[k]);
          gen_hook_free(arr);
        } else if (f.mem == CM_GADR) {
          gen_hook_free(arr);
        } else {
          f.rec->deleteArray(arr, uint32_t(c));
        }
        at<void*>(p) = nullptr;
        break;
      }
      default:
        break;
    }
  }
}

// Answers the full length without the terminator; a result of size or more means that the text in
// buf was cut.
uint32_t cpu_format_fields(const CpuFieldDesc* f, uint32_t n, char* buf, uint32_t size) {
  FmtOut o{buf, size};
  format_fields(f, n, o);
  o.finish();
  return o.len;
}

uint32_t cpu_format_message(const CpuMsgDesc& msg, char* buf, uint32_t size) {
  FmtOut o{buf, size};
  // Inputs and outputs go through the same writer, so the length covers both. One input a and one
  // output b, both CW_U4, give "a:%u4% | b:%u4% ".
  format_fields(msg.in, msg.numIn, o);
  if (msg.numOut) {
    o.put("| ");
    format_fields(msg.out, msg.numOut, o);
  }
  o.finish();
  return o.len;
}

// ---- Bare {} codecs ----------------------------------------------------------------

void pack_addr64(addr64 v, STPMessage& m) {
  // Bare words without a tag, so their order alone gives them meaning: 0x1122334455667788 is sent
  // as 0x55667788 and then 0x11223344.
  m.putU32(uint32_t(v));
  m.putU32(uint32_t(v >> 32));
}

void unpack_addr64(addr64* v, STPMessage& m, const int32_t*) {
  // Two separate statements fix the order of the reads, which a single expression would leave
  // open. Both values are 64 bits wide so that shifting the high word by 32 is defined.
  uint64_t low = m.getU32();
  uint64_t high = m.getU32();
  *v = low | (high << 32);
}

void print_addr64(addr64 v, CpuLogSink& log) { log.logHex64(v, false); }

void pack_GAdr(const GAdr& a, STPMessage& m) { pack_addr64(gadr_to_u64(&a), m); }

void unpack_GAdr(GAdr* a, STPMessage& m, const int32_t* tagMap) {
  addr64 v = 0;
  unpack_addr64(&v, m, tagMap);
  gadr_from_u64(a, v);
}

void print_GAdr(const GAdr& a, CpuLogSink& log) { print_addr64(gadr_to_u64(&a), log); }

void pack_handle64(handle64 h, STPMessage& m) { m.putU64(h); }

void unpack_handle64(handle64* h, STPMessage& m, const int32_t*) { *h = m.getU64(); }

// Sixteen digits with leading zeros and no 0x, unlike the other 64-bit values: 0x1f prints as
// 000000000000001f.
void print_handle64(handle64 h, CpuLogSink& log) { log.logPrintf("%.16I64x", h); }

// ---- Named record codecs --------------------------------------------------------------

#define CPU_DEFINE_RECORD_CODECS(T)                                            \
  void print_##T(const T& r, CpuLogSink& log) { cpu_print_record(cpu_rec_##T, &r, log); } \
  void pack_##T(const T& r, STPMessage& m) { cpu_pack_record(cpu_rec_##T, &r, m); }        \
  void unpack_##T(T* r, STPMessage& m, const int32_t* tagMap) {                 \
    cpu_unpack_record(cpu_rec_##T, r, m, tagMap);                               \
  }
// Defines the three codecs for each type in CPU_RECORD_TYPES. A type added to that list also needs
// its cpu_rec_ descriptor, which these functions refer to by name.
CPU_RECORD_TYPES(CPU_DEFINE_RECORD_CODECS)
#undef CPU_DEFINE_RECORD_CODECS

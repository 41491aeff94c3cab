// Internal helpers of the debug-object table readers and writers: the
// frame around a table of records, allocation for reading bounded by the
// file, the corruption report of a failed record check, and the item
// encodings both directions share.  Not part of the library's interface.
#pragma once

#include <cstdint>

#include "dbgobj/st_dbg.h"
#include "dbgobj/st_dbgtab.h"
#include "container/st_gfile.h"
#include "base/st_message.h"
#include "container/st_table.h"

struct STLineStab;

namespace stdbgio {

inline bool valid_table(int t) { return t >= 0 && t < STDBG_NUM_TABLES; }

inline bool no_checks() { return STConfig_GetOption(STFLAG_NoSanityCheck) != 0; }

inline const char* file_name(const STDbg* dbg) {
  return dbg->fileName ? dbg->fileName : "UNKNOWN";
}

// The report that turns a failed record check into a failed read: to the
// object's symtab (or the process-wide error state).  Always 1.
int corrupt(const STDbg* dbg);

// -1, or from 0 to below count.
inline bool index_ok(int64_t i, int32_t count) { return i == -1 || (i >= 0 && i < count); }
// -1, or not negative.
inline bool index_or_none(int64_t i) { return i >= -1; }

inline int32_t count_of(const STDbg* dbg, int t) { return dbg->head[t].max; }

inline bool skipped_for_read(const STDbg* dbg, int t) {
  return (dbg->head[t].state & (ST_TABLE_NOT_WANTED | ST_TABLE_LOADED)) != 0;
}

// A table read once stays as it is on a reuse read (symbols under their
// own flag).
bool skip_loaded(const STDbg* dbg, int t);

// The slot's array for reading: max + 1 zeroed records, after bounding max
// by the bytes left in the file at minBytes per record.  0 or 1.
int alloc_for_read(GFile* g, STDbg* dbg, int t, int32_t size, int64_t minBytes);

inline int64_t by_mode(const GFile* g, int64_t compressed, int64_t fixed) {
  return g->compressed ? compressed : fixed;
}

inline int32_t narrow(int64_t v) { return ST_Int64ToIndex(v); }

// The frame around a table of records of type R: io(record, position)
// reads or writes one and answers 0 or 1; check(record) runs after each
// record read; tail() runs after the records, before the end markers (an
// embedded table) and answers 0 or 1.
//
// With a bulk step, reading first hands it the records from position i on:
// bulk(records, i, count, checks) decodes (and, with checks, checks) as many
// as it can straight from the bytes at hand and answers how many, or -1 when
// one of them failed its check (reported); the record after those goes
// through io and check as above, and bulk is asked again.
template <typename R, typename Bulk, typename Io, typename Check, typename Tail>
int record_table_bulk(GFile* g, STDbg* dbg, int t, int write, int64_t minBytes, Bulk bulk, Io io,
                      Check check, Tail tail) {
  if (!write && skip_loaded(dbg, t)) return 0;
  if (STDbg_TableStart(g, dbg, t, write)) return 1;
  if (!write && skipped_for_read(dbg, t)) return STDbg_TableEnd(g, dbg, t, write);
  if (!write && alloc_for_read(g, dbg, t, int32_t(sizeof(R)), minBytes)) return 1;
  STDbgSlot& s = dbg->tables[t];
  R* records = static_cast<R*>(s.array);
  const bool checks = !write && !no_checks();
  for (int32_t i = 0; i < s.count; ++i) {
    if (!write) {
      int32_t done = bulk(records, i, s.count, checks);
      if (done < 0) return corrupt(dbg);
      i += done;
      if (i >= s.count) break;
    }
    if (io(records[i], i) || gf_has_error(g)) return 1;
    if (checks && check(records[i])) return corrupt(dbg);
  }
  // The record checks hold every string offset to the same bound.
  if (!write && !checks && STDbg_CheckStringOffsets(dbg, t)) return corrupt(dbg);
  if (tail()) return 1;
  return STDbg_TableEnd(g, dbg, t, write);
}

// A bulk step over records decoded straight from the bytes taken from the
// stream: from record i of n on, while a whole record's worst case
// (mostBytes, with the 8 bytes an item may load past its end) is at hand,
// decode(record, position, &p) takes one from p, or answers false (p and
// the record left as they were) for one it refuses, which then goes item
// by item; with checks, fault(record, position) runs after each and
// answers whether it failed its check (reported).  The number decoded, or
// -1 after a failed check.
template <typename R, typename Decode, typename Fault>
int32_t decode_run(GFile* g, R* records, int32_t i, int32_t n, int64_t mostBytes, bool checks,
                   Decode decode, Fault fault) {
  const uint8_t* p = g->readNext;
  const uint8_t* const end = g->readEnd;
  if (end - p < mostBytes) return 0;
  const uint8_t* const last = end - mostBytes;  // the last start a whole record may have
  int32_t j = i;
  for (; j < n && p <= last; ++j) {
    if (!decode(records[j], j, &p)) break;
    if (checks && fault(records[j], j)) {
      gf_advance_to(g, p);
      return -1;
    }
  }
  gf_advance_to(g, p);
  return j - i;
}

template <typename R, typename Io, typename Check, typename Tail>
int record_table(GFile* g, STDbg* dbg, int t, int write, int64_t minBytes, Io io, Check check,
                 Tail tail) {
  return record_table_bulk<R>(
      g, dbg, t, write, minBytes, [](R*, int32_t, int32_t, bool) { return int32_t(0); }, io, check,
      tail);
}

template <typename R, typename Io, typename Check>
int record_table(GFile* g, STDbg* dbg, int t, int write, int64_t minBytes, Io io, Check check) {
  return record_table<R>(g, dbg, t, write, minBytes, io, check, [] { return 0; });
}

inline void io_cidx64(GFile* g, int write, int64_t& v) {
  if (write)
    gf_write_cidx(g, narrow(v));
  else
    v = gf_read_cidx(g);
}

inline void io_cidx(GFile* g, int write, int32_t& v) {
  if (write)
    gf_write_cidx(g, v);
  else
    v = gf_read_cidx(g);
}

// Two string offsets or indexes as a cidx pair (or triple).
inline void io_cidx64_pair(GFile* g, int write, int64_t& a, int64_t& b) {
  if (write) {
    gf_write_cidx_pair(g, narrow(a), narrow(b));
  } else {
    int32_t x = 0, y = 0;
    gf_read_cidx_pair(g, &x, &y);
    a = x;
    b = y;
  }
}

inline void io_cidx64_triple(GFile* g, int write, int64_t& a, int64_t& b, int64_t& c) {
  if (write) {
    gf_write_cidx_triple(g, narrow(a), narrow(b), narrow(c));
  } else {
    int32_t x = 0, y = 0, z = 0;
    gf_read_cidx_triple(g, &x, &y, &z);
    a = x;
    b = y;
    c = z;
  }
}

inline void io_cidx_pair(GFile* g, int write, int32_t& a, int32_t& b) {
  if (write)
    gf_write_cidx_pair(g, a, b);
  else
    gf_read_cidx_pair(g, &a, &b);
}

inline void io_cidx_triple(GFile* g, int write, int32_t& a, int32_t& b, int32_t& c) {
  if (write)
    gf_write_cidx_triple(g, a, b, c);
  else
    gf_read_cidx_triple(g, &a, &b, &c);
}

// ci64 when wide, else ci32.
inline void io_value(GFile* g, int write, int wide, int64_t& v) {
  if (write) {
    if (wide)
      gf_write_ci64(g, v);
    else
      gf_write_ci32(g, ST_Int64ToInt32(v));
  } else {
    v = wide ? gf_read_ci64(g) : gf_read_ci32(g);
  }
}

inline void io_ci32(GFile* g, int write, int32_t& v) {
  if (write)
    gf_write_ci32(g, v);
  else
    v = gf_read_ci32(g);
}

inline void io_u32(GFile* g, int write, uint32_t& v) {
  if (write)
    gf_write_u32(g, v);
  else
    v = gf_read_u32(g);
}

inline void io_u8(GFile* g, int write, uint8_t& v) {
  if (write)
    gf_write_u8(g, v);
  else
    v = gf_read_u8(g);
}

// A cu32 field that holds a signed index (-1 stored as all ones).
inline void io_cu32_index(GFile* g, int write, int32_t& v) {
  if (write)
    gf_write_cu32(g, uint32_t(v));
  else
    v = int32_t(gf_read_cu32(g));
}

inline void io_gadr(GFile* g, int write, GAdr& a) {
  if (write)
    gf_write_gadr(g, &a);
  else
    gf_read_gadr(g, &a);
}

// Walks follow the links of line stabs in objects with addresses from
// version 17 on.
inline bool has_line_links(const STDbg* dbg) { return dbg->version >= 17 && dbg->fHasAddresses; }

// The line stabs of a Lines table being read whose links are not those of
// their neighbours by position (nextByILine 1, prevByILine -1), for the
// check of the links once the whole object is read
// (STDbg_CheckLineStabLinks, dbgobj/st_dbglinks.cpp).
class LineLinkNotes {
 public:
  LineLinkNotes() = default;
  ~LineLinkNotes();
  LineLinkNotes(const LineLinkNotes&) = delete;
  LineLinkNotes& operator=(const LineLinkNotes&) = delete;
  // Notes those of the records [from, to) that need it, r being the one
  // at position from.
  void note(const STLineStab* r, int32_t from, int32_t to);
  // Hands the notes to dbg, which keeps them until the check (replacing
  // any it holds); false when they cannot be had (an allocation failed).
  bool give(STDbg* dbg);

 private:
  bool room(int64_t more);
  void add(const STLineStab& r, int32_t at);
  char* block_ = nullptr;
  int64_t count_ = 0, capacity_ = 0;
  bool failed_ = false;
};

// "[check] Invalid field (0x...)" when the offset is not a valid string
// offset: 1; else 0.  Offsets inside Strings (and 0) pass here, without a
// call.
int check_string_any(const STDbg* dbg, const char* check, const char* field, int64_t offset);
inline int check_string(const STDbg* dbg, const char* check, const char* field, int64_t offset) {
  const int32_t strings = count_of(dbg, STDBG_STRINGS);
  if (strings >= 0 && uint64_t(offset) <= uint64_t(strings)) return 0;
  return check_string_any(dbg, check, field, offset);
}
// "[check] Invalid field (value)"; always 1.
int fail(const char* check, const char* field, int64_t value);

}  // namespace stdbgio

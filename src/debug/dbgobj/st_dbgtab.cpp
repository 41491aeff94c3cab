// Debug-object tables: frames, typedefs, macros, calls, cross references,
// include references, code trees, attributes and stack frames.

#include "dbgobj/st_dbgtab.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "gen_mem.h"
#include "dbgobj/st_dbgio.h"
#include "dbgobj/st_dbgsym.h"
#include "namemap/st_dnm.h"
#include "container/st_gfile.h"
#include "base/st_message.h"
#include "container/st_table.h"

namespace stdbgio {

// Returns 1 whatever happens, so a reader can report the damage and leave with a single return
// statement.
int corrupt(const STDbg* dbg) {
  STDbg_ReportFileError(dbg->symTab, 0, "Corruption in symbol file is detected:\n%s",
                        file_name(dbg));
  return 1;
}

// Lets a reader keep the array it already has: when this is true the callers return 0 before
// touching the stream, so the next table must not rely on the stream having moved past this one.
// Syms answer to a different option from every other table.
bool skip_loaded(const STDbg* dbg, int t) {
  if (!(dbg->head[t].state & ST_TABLE_LOADED)) return false;
  int flag = t == STDBG_SYMS ? STFLAG_lazyLoadXrefTableOnBrowseRef : STFLAG_keepLoadedTable;
  return STConfig_GetOption(flag) != 0;
}

// minBytes is the least a single record can take in the file, so a damaged max is refused before
// memory is set aside for it. An array that is already there is reused, but only if its count
// equals the directory's max. An empty table succeeds without an array, so callers must cope with
// a null pointer.
int alloc_for_read(GFile* g, STDbg* dbg, int t, int32_t size, int64_t minBytes) {
  STDbgSlot& s = dbg->tables[t];
  STTable& e = dbg->head[t];
  if (s.array != nullptr) return s.count == e.max ? 0 : 1;
  if (e.max == 0) return 0;
  if (!STTable_MaxFitsFile(g, &e, minBytes)) {
    // The file ends before the records its directory claims (the table
    // is named below).
    gf_set_reading(g, nullptr);
    // Marks the stream as having run short, so the failure is seen on the GFile as well as in the
    // return value.
    gf_set_short(g);
    ST_ErrorMessage("table \"%s\" of \"%s\" claims %d records, more than the file holds",
                    STDbg_TableName(dbg, t), file_name(dbg), e.max);
    return 1;
  }
  return STTable_Alloc(&e, &s.count, &s.array, size) != 0 ? 1 : 0;
}

// Answers 1 after a message and 0 otherwise, which lets record checks chain their fields and stop
// at the first bad one.
int check_string_any(const STDbg* dbg, const char* check, const char* field, int64_t offset) {
  if (!STDbg_IsBadStringOffset(dbg, offset)) return 0;
  ST_ErrorMessage("[%s] Invalid %s (0x%I64x)", check, field, offset);
  return 1;
}

// The value is printed as a 32-bit integer, so this suits index and kind fields; string offsets go
// through check_string_any, which prints all 64 bits.
int fail(const char* check, const char* field, int64_t value) {
  ST_ErrorMessage("[%s] Invalid %s (%d)", check, field, int(value));
  return 1;
}

}  // namespace stdbgio

using namespace stdbgio;

namespace {

// One check for both call tables, which differ in record type but share the meaning of target: a
// symbol index when the flag is set, a string offset otherwise.
template <typename Call>
int check_call(const STDbg* dbg, const Call* r, const char* check) {
  if (r->flags & ST_CALL_TARGET_IS_SYM) {
    // Only the low 32 bits hold the index, and they are taken as signed. A target of 0xFFFFFFFF
    // therefore becomes -1, the value for no symbol, and not a huge index.
    int32_t iSym = int32_t(uint32_t(uint64_t(r->target)));
    if (!index_ok(iSym, count_of(dbg, STDBG_SYMS))) return fail(check, "iSym", iSym);
    return 0;
  }
  return check_string(dbg, check, "name", r->target);
}

}  // namespace

// ---------------------------------------------------------------------------
// The table frame

int STDbg_TableStart(GFile* g, STDbg* dbg, int t, int write) {
  // An unknown table gives -1 and a failed start another nonzero value, so callers test for
  // nonzero and not for 1.
  if (!valid_table(t)) return -1;
  gf_set_reading_table(g, STDbg_TableName(dbg, t));
  // The directory's count follows the array at the moment of writing, so records added or dropped
  // in memory need no separate update. An embedded table is left out here, and its max stays as
  // the directory has it.
  if (write && !(dbg->head[t].state & ST_TABLE_EMBEDDED)) dbg->head[t].max = dbg->tables[t].count;
  return STTable_Start(g, &dbg->head[t], write);
}

namespace {

// After table t, read from its recorded start, ended (r, the end step's
// answer, 0): a table read from the wrong place can still decode and end
// with its marker, but it then ends where no other table starts.
int ended_where_next_starts(GFile* g, STDbg* dbg, int t, int r) {
  // An earlier failure is passed on unchanged, so a table that has already failed is not reported
  // a second time.
  if (r != 0 || no_checks()) return r;
  if (STTable_CheckEndsWhereNextStarts(g, dbg->head, STDBG_NUM_TABLES, t,
                                       [](int k) { return STDbg_TableName(nullptr, k); },
                                       file_name(dbg)) == 0)
    return 0;
  return corrupt(dbg);
}

}  // namespace

int STDbg_TableEnd(GFile* g, STDbg* dbg, int t, int write) {
  if (!valid_table(t)) return -1;
  gf_set_reading_table(g, STDbg_TableName(dbg, t));
  // This is asked before the end step because that step is given the same directory entry, and the
  // answer has to describe the table as it was read.
  const bool check = STTable_ReadsFromRecordedStart(&dbg->head[t], write);
  const int r = STTable_End(g, &dbg->head[t], write);
  return check ? ended_where_next_starts(g, dbg, t, r) : r;
}

// Moves the whole array in one step, with no record loop and no check per entry. A table that is
// loaded or not wanted still goes through the input step, but gets no new array.
int STDbg_ByteTableIO(GFile* g, STDbg* dbg, int t, int standalone, int write) {
  if (!valid_table(t)) return -1;
  STDbgSlot& s = dbg->tables[t];
  if (!write && skip_loaded(dbg, t)) return 0;
  if (write) dbg->head[t].max = s.count;
  gf_set_reading_table(g, STDbg_TableName(dbg, t));
  if (!write && !(dbg->head[t].state & (ST_TABLE_NOT_WANTED | ST_TABLE_LOADED)) &&
      alloc_for_read(g, dbg, t, 1, 1))
    return 1;
  // An embedded byte table is followed by the rest of its parent, not by another table's start, so
  // the end position is compared for standalone tables only.
  const bool check = standalone && STTable_ReadsFromRecordedStart(&dbg->head[t], write);
  const int r = STTable_ByteArrayIO(g, &dbg->head[t], s.count, &s.array, standalone, write);
  return check ? ended_where_next_starts(g, dbg, t, r) : r;
}

// Like the byte version, but an embedded table is tested at its start and not at its end: it
// follows its parent's records directly, so a wrong position here means that the parent was
// misread.
int STDbg_WordTableIO(GFile* g, STDbg* dbg, int t, int standalone, int write) {
  if (!valid_table(t)) return -1;
  STDbgSlot& s = dbg->tables[t];
  if (!write && skip_loaded(dbg, t)) return 0;
  if (write) dbg->head[t].max = s.count;
  gf_set_reading_table(g, STDbg_TableName(dbg, t));
  // An embedded table has no offset of its own in the format, but where a
  // writer recorded one, a parent read from the wrong place (its records
  // then end elsewhere) is not taken for sound.
  if (!write && !standalone && dbg->head[t].offset != 0 && !no_checks() &&
      STTable_CheckRecordedStart(g, &dbg->head[t], STDbg_TableName(dbg, t),
                                 STDbg_TableName(dbg, STDBG_SYMS), file_name(dbg)) != 0)
    return corrupt(dbg);
  // The size bound depends on how words are stored. Raw arrays take four bytes a word even in a
  // compressed file, while packed words can be as short as one byte, so using 4 for those would
  // refuse good files.
  if (!write && !(dbg->head[t].state & (ST_TABLE_NOT_WANTED | ST_TABLE_LOADED)) &&
      alloc_for_read(g, dbg, t, 4, g->rawArrays ? 4 : by_mode(g, 1, 4)))
    return 1;
  return STTable_WordArrayIO(g, &dbg->head[t], s.count, &s.array, standalone, write);
}

// ---------------------------------------------------------------------------
// Tables

int STDbg_StringTableIO(GFile* g, STDbg* dbg, int write) {
  return STDbg_ByteTableIO(g, dbg, STDBG_STRINGS, 1, write);
}

namespace {

// Frame records of a compressed object, decoded one after the other
// straight from the bytes taken from the stream while a whole record's
// worst case is at hand: two values (ci64 from version 36, else ci32) and
// one u32 word, or two for the second format.  A value that runs too long
// goes item by item, which reports it.
template <bool kWide>
[[gnu::always_inline]] inline bool frame_value(const uint8_t** q, int64_t* out) {
  // A wide value fills all 64 bits. The narrow form is decoded into 32 bits and then widened with
  // its sign, so -8 in an older file is still -8 in the record.
  if constexpr (kWide) return gf_decode_sleb64_short(q, out);
  int32_t v = 0;
  if (!gf_decode_sleb32_short(q, &v)) return false;
  *out = v;
  return true;
}

template <typename R, bool kTwoWords, bool kWide>
int32_t frame_run(GFile* g, const STDbg* dbg, R* records, int32_t i, int32_t n, bool checks,
                  int (*check)(const STDbg*, const R*)) {
  // Ten bytes is the longest packed form of a 64-bit value, and the last 8 leave room for decoders
  // that load eight bytes at once. The sum is 32 bytes with one word and 36 with two; a smaller
  // figure could let a load run past the bytes at hand.
  constexpr int64_t kMostBytes = 2 * 10 + (kTwoWords ? 8 : 4) + 8;
  auto decode = [&](R& r, int32_t, const uint8_t** p) {
    // Works on a copy of the position and stores it back only after the whole record is decoded.
    // When a value is too long for the short decoder, the caller's position still stands at the
    // record's start, and the record can be read again item by item.
    const uint8_t* q = *p;
    int64_t v0 = 0, v1 = 0;
    if (!frame_value<kWide>(&q, &v0) || !frame_value<kWide>(&q, &v1)) return false;
    r.frameValue0 = v0;
    r.frameValue1 = v1;
    r.frameWord0 = gf_be32_at(q);
    q += 4;
    if constexpr (kTwoWords) {
      r.frameWord1 = gf_be32_at(q);
      q += 4;
    }
    *p = q;
    return true;
  };
  return decode_run(g, records, i, n, kMostBytes, checks, decode,
                    [&](const R& r, int32_t) { return check(dbg, &r) != 0; });
}

}  // namespace

// The record type comes from frameFormat and the value width from the version, which gives four
// layouts. The two width and format choices are made once per run through a template instance, not
// once per value.
int STDbg_FrameTableIO(GFile* g, STDbg* dbg, int write) {
  const int wide = dbg->version >= 36;
  // The bytes of the two values alone: 2 when compressed, otherwise 8 for narrow and 16 for wide
  // ones. Each format adds its own words, so a wide, uncompressed record of format 2 needs at
  // least 16 + 8 = 24 bytes.
  const int64_t values = by_mode(g, 2, wide ? 16 : 8);
  const bool block = !write && g->compressed;
  // The fields both formats share, in file order. The same function reads and writes, so a change
  // in the order here changes both directions together.
  auto common = [&](auto& r) {
    io_value(g, write, wide, r.frameValue0);
    io_value(g, write, wide, r.frameValue1);
    io_u32(g, write, r.frameWord0);
  };
  if (dbg->frameFormat == 1) {
    return record_table_bulk<STFrame1>(
        g, dbg, STDBG_FRAMES, write, values + 4,
        [&](STFrame1* records, int32_t i, int32_t n, bool checks) -> int32_t {
          // Zero means that no record was taken in bulk. All of them then go through the item
          // function below, which is the path for every write and for uncompressed reads.
          if (!block) return 0;
          auto run = wide ? frame_run<STFrame1, false, true> : frame_run<STFrame1, false, false>;
          return run(g, dbg, records, i, n, checks, STDbg_CheckFrameSanity);
        },
        [&](STFrame1& r, int32_t) {
          common(r);
          return 0;
        },
        [&](const STFrame1& r) { return STDbg_CheckFrameSanity(dbg, &r); }, [] { return 0; });
  }
  if (dbg->frameFormat == 2) {
    return record_table_bulk<STFrame2>(
        g, dbg, STDBG_FRAMES, write, values + 8,
        [&](STFrame2* records, int32_t i, int32_t n, bool checks) -> int32_t {
          if (!block) return 0;
          auto run = wide ? frame_run<STFrame2, true, true> : frame_run<STFrame2, true, false>;
          return run(g, dbg, records, i, n, checks, STDbg_CheckFrame2Sanity);
        },
        [&](STFrame2& r, int32_t) {
          common(r);
          io_u32(g, write, r.frameWord1);
          return 0;
        },
        [&](const STFrame2& r) { return STDbg_CheckFrame2Sanity(dbg, &r); }, [] { return 0; });
  }
  // No record format: the table is begun and ended only.
  if (!write && skip_loaded(dbg, STDBG_FRAMES)) return 0;
  // The count is cleared before the table starts, because the start step copies it into the
  // directory; otherwise the directory would promise records that are not written.
  if (write) dbg->tables[STDBG_FRAMES].count = 0;
  if (STDbg_TableStart(g, dbg, STDBG_FRAMES, write)) return 1;
  return STDbg_TableEnd(g, dbg, STDBG_FRAMES, write);
}

int STDbg_TypedefTableIO(GFile* g, STDbg* dbg, int write) {
  return record_table<STTypedef>(
      g, dbg, STDBG_TYPEDEFS, write, by_mode(g, 2, 8),
      [&](STTypedef& r, int32_t) {
        io_cidx64(g, write, r.name);
        io_cidx(g, write, r.iSym);
        return 0;
      },
      [&](const STTypedef& r) { return STDbg_CheckTypedefSanity(dbg, &r); });
}

// Every bucket is checked against the number of macros, so HashDefines must have its count before
// this table is read.
int STDbg_HashDefineHashTableIO(GFile* g, STDbg* dbg, int write) {
  // Each bucket is -1 or a HashDefines record; a bad one would send a macro
  // lookup outside the table.
  const int32_t defines = count_of(dbg, STDBG_HASHDEFINES);
  return record_table<int32_t>(
      g, dbg, STDBG_HASHDEFINEHASHS, write, by_mode(g, 1, 4),
      [&](int32_t& r, int32_t) {
        io_cidx(g, write, r);
        return 0;
      },
      [&](const int32_t& r) {
        if (index_ok(r, defines)) return 0;
        return fail("STDbg_HashDefineHashTableIO", "iHashDefine", r);
      });
}

int STDbg_HashDefineTableIO(GFile* g, STDbg* dbg, int write) {
  const int32_t v = dbg->version;
  // The least size of a record for the version at hand. Compressed version 33 gives 2 + 2 + 2 + 1
  // = 7 bytes, and uncompressed version 34 gives 8 + 4 + 8 + 4 = 24. The address that versions
  // below 32 store is not counted, which only makes the bound looser.
  int64_t minBytes = by_mode(g, 2, 8) + (v < 34 ? 2 : by_mode(g, 1, 4)) +
                     (v >= 28 ? by_mode(g, 2, 8) : 0) + (v >= 32 ? by_mode(g, 1, 4) : 0);
  return record_table<STHashDefine>(
      g, dbg, STDBG_HASHDEFINES, write, minBytes,
      [&](STHashDefine& r, int32_t) {
        // Versions below 32 store an address in front of each macro. Nothing in the record keeps
        // it, but it has to be read to reach the fields behind it, and a zero address is written
        // to keep the layout.
        if (v < 32) {
          GAdr ignored{};
          if (write)
            gf_write_gadr(g, &ignored);
          else
            gf_read_gadr(g, &ignored);
        }
        if (write) {
          // Name and value travel as a pair of 32-bit numbers although the record holds them in 64
          // bits, so both are narrowed first.
          gf_write_cidx_pair(g, narrow(r.name), narrow(r.value));
        } else {
          int32_t a = 0, b = 0;
          gf_read_cidx_pair(g, &a, &b);
          r.name = a;
          r.value = b;
        }
        if (v < 34) {
          if (write) {
            gf_write_u16(g, uint16_t(r.iPrev));
          } else {
            uint16_t p = gf_read_u16(g);
            // In 16 bits, -1 is stored as 0xFFFF and has to be turned back by hand; plain widening
            // would give index 65535 instead of the end of the chain.
            r.iPrev = p == 0xFFFF ? -1 : p;
          }
        } else {
          io_cidx(g, write, r.iPrev);
        }
        if (v >= 28) {
          io_cu32_index(g, write, r.iFile);
          io_cu32_index(g, write, r.iLine);
        } else if (!write) {
          // Fields the file does not have are set to -1, since the zero left by the allocation
          // would be a valid index.
          r.iFile = r.iLine = -1;
        }
        if (v >= 32)
          io_cu32_index(g, write, r.iCol);
        else if (!write)
          r.iCol = -1;
        if (!write) {
          // The owner pointer is not part of the file, so it is set again on each read.
          r.dbg = dbg;
          r.flags = uint8_t(r.flags & ~1u);
        }
        return 0;
      },
      [&](const STHashDefine& r) { return STDbg_CheckHashDefineSanity(dbg, &r); });
}

int STDbg_StaticCallTableIO(GFile* g, STDbg* dbg, int write) {
  const int32_t v = dbg->version;
  STStaticCall* all = nullptr;
  return record_table<STStaticCall>(
      g, dbg, STDBG_STATICCALLS, write, by_mode(g, v >= 33 ? 2 : 1, v >= 33 ? 8 : 4),
      [&](STStaticCall& r, int32_t i) {
        if (v >= 33) {
          if (write) {
            // Five flag bits are stored. The mask is applied in both directions, so higher bits
            // neither reach the file nor come in from it.
            gf_write_cu32(g, r.flags & 0x1Fu);
          } else {
            r.flags = uint8_t(gf_read_cu32(g) & 0x1Fu);
          }
        }
        io_cidx64(g, write, r.target);
        if (!write && v < 33) {
          // Older files keep no flags: a call after one with a target is a
          // continuation.
          all = static_cast<STStaticCall*>(dbg->tables[STDBG_STATICCALLS].array);
          // Depends on the records being read in order, since it looks at the target just stored
          // for the record before. Targets 8, 12, 0, 20 give the flags 0, 1, 1, 0: the third still
          // follows a target, while the fourth follows a zero and starts a new group.
          r.flags = (i > 0 && all[i - 1].target != 0) ? 1 : 0;
        }
        return 0;
      },
      [&](const STStaticCall& r) { return STDbg_CheckStaticCallSanity(dbg, &r); });
}

int STDbg_CrossReferenceTableIO(GFile* g, STDbg* dbg, int write) {
  // Only compressed reads have the block decoder. Writes and uncompressed reads use the loop
  // below, so a change to the record layout has to be made in both places.
  if (!write && g->compressed) return STDbg_ReadPackedCrossReferences(g, dbg);
  return record_table<STCrossReference>(
      g, dbg, STDBG_CROSSREFERENCES, write, by_mode(g, 5, 17),
      [&](STCrossReference& r, int32_t) {
        io_cidx(g, write, r.iSym);
        io_cidx(g, write, r.iFile);
        io_cidx(g, write, r.iLine);
        io_cidx(g, write, r.iCol);
        io_u8(g, write, r.refType);
        return 0;
      },
      [&](const STCrossReference& r) { return STDbg_CheckCrossRefCallSanity(dbg, &r); });
}

// Decodes runs of records straight from the stream's window and falls back to one record at a time
// near the end of the bytes or at a value in a long form. Both ways fill the same fields and apply
// the same record check, and i counts the records finished by either.
int STDbg_ReadPackedCrossReferences(GFile* g, STDbg* dbg) {
  const int t = STDBG_CROSSREFERENCES;
  if (skip_loaded(dbg, t)) return 0;
  if (STDbg_TableStart(g, dbg, t, 0)) return 1;
  STTable& e = dbg->head[t];
  // A table that is not wanted or already loaded is ended at once: its array is left alone, and
  // the end step deals with its bytes.
  if (e.state & (ST_TABLE_NOT_WANTED | ST_TABLE_LOADED)) return STDbg_TableEnd(g, dbg, t, 0);
  if (alloc_for_read(g, dbg, t, int32_t(sizeof(STCrossReference)), 5)) return 1;
  STDbgSlot& s = dbg->tables[t];
  if (s.count == 0) return STDbg_TableEnd(g, dbg, t, 0);
  auto* records = static_cast<STCrossReference*>(s.array);

  int64_t start = 0;
  if (gf_tell64(g, &start) < 0) return 1;
  // The records may take no more than their longest form (four five-byte
  // values and the type byte) per record and one record more, and no more
  // than the file holds; they are decoded from the bytes taken from the
  // stream, as many at a time as are at hand.
  constexpr int64_t kMostBytes = 4 * 5 + 1;  // and 8 to read each item from one load
  // The spare record keeps this limit from blocking the fast path. For 10 records of 21 bytes it
  // allows 231, so even before the last one at least 42 bytes remain, more than the 29 the fast
  // path asks for. The product is formed in 64 bits so that a large count cannot wrap.
  uint64_t want = (uint64_t(s.count) + 1) * uint64_t(kMostBytes);
  uint64_t left = gf_bytes_left(g);
  if (want > left) want = left;
  const bool checks = !no_checks();
  // The cheap test in front of the record check: a record inside all four
  // limits (on the stored values, each the index + 1) and of a known type
  // passes it; any other goes to the check, which decides and reports.
  const int32_t syms = count_of(dbg, STDBG_SYMS), files = count_of(dbg, STDBG_FILES);
  // The stored value is the index plus one, so 0 stands for -1 and a table of 100 symbols allows
  // up to 100, which is index 99. Below version 37 the symbol count is not applied, and the limit
  // 0x80000000 only keeps the index from becoming negative other than -1.
  const uint32_t symLimit = dbg->version >= 37 ? uint32_t(syms > 0 ? syms : 0) : 0x80000000u;
  const uint32_t fileLimit = uint32_t(files > 0 ? files : 0);
  int64_t room = int64_t(want);  // bytes the records may still take
  int result = 0;
  int32_t i = 0;
  while (i < s.count) {
    int64_t have = g->readEnd - g->readNext;
    // The window is filled again only when it cannot hold one longest record and the eight spare
    // bytes, so most rounds of a long run work on bytes already there.
    if (have < kMostBytes + 8) have = gf_fill_window(g, kMostBytes + 8);
    if (have > room) have = room;
    const uint8_t* const at = g->readNext;
    const uint8_t* p = at;
    const uint8_t* const end = at + have;
    if (have >= kMostBytes + 8) {
      // The records whose longest form is at hand, one after the other,
      // until one holds a value too long for one load.
      const uint8_t* const last = end - (kMostBytes + 8);
      bool failed = false;
      for (; i < s.count && p <= last; ++i) {
        // p moves only once all four values are decoded, so leaving the loop at a long value keeps
        // it at the start of that record.
        const uint8_t* q = p;
        uint32_t v[4];
        if (!gf_decode_uleb32_short(&q, &v[0]) || !gf_decode_uleb32_short(&q, &v[1]) ||
            !gf_decode_uleb32_short(&q, &v[2]) || !gf_decode_uleb32_short(&q, &v[3]))
          break;
        const uint8_t refType = *q++;
        p = q;
        STCrossReference& r = records[i];
        // The subtraction is done unsigned, so a stored 0 wraps to 0xFFFFFFFF and becomes -1.
        r.iSym = int32_t(v[0] - 1);
        r.iFile = int32_t(v[1] - 1);
        r.iLine = int32_t(v[2] - 1);
        r.iCol = int32_t(v[3] - 1);
        r.refType = refType;
        // Joined with single bars so that all five comparisons are made without a branch for each.
        // This is only a filter: whatever STDbg_CheckCrossRefCallSanity rejects must also be
        // suspect here, or a bad record would pass unseen.
        const bool suspect = (v[0] > symLimit) | (v[1] > fileLimit) | (v[2] > 0x80000000u) |
                             (v[3] > 0x80000000u) | (refType > 17);
        if (checks && suspect && STDbg_CheckCrossRefCallSanity(dbg, &r)) {
          failed = true;
          break;
        }
      }
      // The stream is moved before a failure is handled, so it stands just past the last decoded
      // record in either case.
      gf_advance_to(g, p);
      room -= p - at;
      if (failed) {
        result = corrupt(dbg);
        break;
      }
      // If nothing was decoded, the first record in the window holds a long value, and another
      // round would stop at the same place; it has to go on to the slower decoder below.
      if (p != at) continue;  // the next ones from a fresh window
    }
    // Item by item, to where the bytes or the value stop.
    uint32_t v[4];
    bool whole = true;
    // After the first value that fails, the others are not tried, so p stays where the decoding
    // stopped and tells the two errors below apart.
    for (uint32_t& x : v) whole = whole && gf_decode_uleb32(&p, end, &x);
    // The second test is for the type byte: four whole values that end exactly at the limit still
    // leave the record unfinished.
    if (!whole || p >= end) {
      gf_advance_to(g, p);
      // The bytes ended inside a record (the file ends there), or a value
      // runs past five groups.
      if (p >= end) gf_set_short(g);
      else gf_set_mismatch(g);
      result = 1;
      break;
    }
    STCrossReference& r = records[i];
    r.iSym = int32_t(v[0] - 1);
    r.iFile = int32_t(v[1] - 1);
    r.iLine = int32_t(v[2] - 1);
    r.iCol = int32_t(v[3] - 1);
    r.refType = *p++;
    gf_advance_to(g, p);
    room -= p - at;
    if (checks && STDbg_CheckCrossRefCallSanity(dbg, &r)) {
      result = corrupt(dbg);
      break;
    }
    ++i;
  }
  // After a failure the end step is skipped, because the stream no longer stands at the end of the
  // table.
  if (result) return 1;
  return STDbg_TableEnd(g, dbg, t, 0);
}

int STDbg_IncludeReferenceTableIO(GFile* g, STDbg* dbg, int write) {
  int r = record_table<int32_t>(
      g, dbg, STDBG_INCLUDEREFERENCES, write, by_mode(g, 1, 4),
      [&](int32_t& iFile, int32_t) {
        io_cidx(g, write, iFile);
        return 0;
      },
      [](const int32_t&) { return 0; });
  // The loop accepts every entry and the table is checked as a whole afterwards, which lets the
  // message name the position of the bad entry as well as its value.
  if (r == 0 && !write && !no_checks() && STDbg_CheckIncludeReferenceSanity(dbg))
    return corrupt(dbg);
  return r;
}

int STDbg_CodeTreeTableIO(GFile* g, STDbg* dbg, int write) {
  // Success without touching the stream, for reading and writing alike, so the caller need not
  // test the version.
  if (dbg->version < 32) return 0;  // the table came with version 32
  return record_table<STCodeTree>(
      g, dbg, STDBG_CODETREES, write, by_mode(g, 2, 8) + 4,
      [&](STCodeTree& r, int32_t) {
        if (write) {
          // The symbol index is stored here as a plain signed number, unlike the index fields of
          // most other tables, and the read side has to match.
          gf_write_ci32(g, r.iSym);
          gf_write_cu32(g, r.link);
          gf_write_u8(g, uint8_t(r.isType));
        } else {
          r.iSym = gf_read_ci32(g);
          r.link = gf_read_cu32(g);
          r.isType = gf_read_u8(g);
        }
        io_u8(g, write, r.statementKind);
        io_u8(g, write, r.exprKind);
        io_u8(g, write, r.opKind);
        return 0;
      },
      [&](const STCodeTree& r) { return STDbg_CheckCodeTreeSanity(dbg, &r); });
}

int STDbg_AttributeTableIO(GFile* g, STDbg* dbg, int write) {
  return record_table<STAttribute>(
      g, dbg, STDBG_ATTRIBUTES, write, by_mode(g, 2, 8),
      [&](STAttribute& r, int32_t) {
        io_cidx64(g, write, r.name);
        io_cidx64(g, write, r.value);
        return 0;
      },
      [&](const STAttribute& r) { return STDbg_CheckAttributeSanity(dbg, &r); });
}

int STDbg_ActualCallTableIO(GFile* g, STDbg* dbg, int write) {
  const int wide = dbg->version >= 36;
  return record_table<STActualCall>(
      g, dbg, STDBG_ACTUALCALLS, write, by_mode(g, 3, wide ? 16 : 12),
      [&](STActualCall& r, int32_t) {
        // Thirteen flag bits are kept in both directions. They come first in the record, but the
        // meaning of target depends on them only when the record is checked, after all fields are
        // in.
        if (write)
          gf_write_cu32(g, r.flags & 0x1FFFu);
        else
          r.flags = uint16_t(gf_read_cu32(g) & 0x1FFFu);
        io_value(g, write, wide, r.value);
        io_cidx64(g, write, r.target);
        return 0;
      },
      [&](const STActualCall& r) { return STDbg_CheckActualCallSanity(dbg, &r); });
}

int STDbg_StackFrameTableIO(GFile* g, STDbg* dbg, int write) {
  // The size bound counts the three index fields only. Leaving out the address makes it looser but
  // never too strict.
  return record_table<STStackFrame>(
      g, dbg, STDBG_STACKFRAMES, write, by_mode(g, 3, 12),
      [&](STStackFrame& r, int32_t) {
        if (write)
          gf_write_gadr(g, &r.adr);
        else
          gf_read_gadr(g, &r.adr);
        io_cu32_index(g, write, r.iFrame);
        io_cu32_index(g, write, r.iSym);
        io_cu32_index(g, write, r.reg);
        return 0;
      },
      [&](const STStackFrame& r) { return STDbg_CheckStackFrameByAdrSanity(dbg, &r); });
}

// ---------------------------------------------------------------------------
// Checks

bool STDbg_IsBadStringOffset(const STDbg* dbg, int64_t offset) {
  if (offset == 0) return false;
  if (offset > 0 && offset <= count_of(dbg, STDBG_STRINGS)) return false;
  if (dbg->dnmStringBase != 0 &&
      uint64_t(offset) - uint64_t(int64_t(dbg->dnmStringBase)) < uint64_t(int64_t(dbg->numDnmStrings)))
    return false;
  return true;
}

namespace {

// The string-offset fields of each record kind that holds any; a call's
// target is one only while its flag does not make it a symbol index.
#define ST_FIELD(R, f) {#f, uint32_t(offsetof(R, f))}
const STStringField kSymStrings[] = {ST_FIELD(STSym, useName), ST_FIELD(STSym, mangledName),
                                     ST_FIELD(STSym, linkName)};
const STStringField kFileStrings[] = {ST_FIELD(STFile, baseName), ST_FIELD(STFile, relName),
                                      ST_FIELD(STFile, fullName)};
const STStringField kProcStrings[] = {ST_FIELD(STProc, useName), ST_FIELD(STProc, mangledName)};
const STStringField kTypedefStrings[] = {ST_FIELD(STTypedef, name)};
const STStringField kHashDefineStrings[] = {ST_FIELD(STHashDefine, name),
                                            ST_FIELD(STHashDefine, value)};
const STStringField kAttributeStrings[] = {ST_FIELD(STAttribute, name),
                                           ST_FIELD(STAttribute, value)};
const STStringField kStaticCallStrings[] = {{"name", uint32_t(offsetof(STStaticCall, target))}};
const STStringField kActualCallStrings[] = {{"name", uint32_t(offsetof(STActualCall, target))}};
#undef ST_FIELD

// The first record of table t with a bad string offset (fields of R).
template <typename R>
int32_t first_bad(const STDbg* dbg, int t, const STStringField* fields, int n, int* k,
                  int64_t* v) {
  auto sound = [dbg](const void* record, int64_t offset) {
    if constexpr (std::is_same_v<R, STStaticCall> || std::is_same_v<R, STActualCall>) {
      // Such a target is a symbol index, and testing it as an offset would reject sound calls. The
      // branch is compiled only for the two call records, since it needs their flags field.
      if (static_cast<const R*>(record)->flags & ST_CALL_TARGET_IS_SYM) return true;
    }
    return !STDbg_IsBadStringOffset(dbg, offset);
  };
  return STTable_FirstBadStringIndex(dbg->tables[t].array, dbg->tables[t].count,
                                     uint32_t(sizeof(R)), fields, n, sound, k, v);
}

// Ties a table number to its field list and to the scan made for its record type, so that one loop
// can serve records of different shapes.
struct StringTable {
  int t;
  const STStringField* fields;
  int n;
  int32_t (*firstBad)(const STDbg*, int, const STStringField*, int, int*, int64_t*);
};

// R must be the type the slot of table t really holds: the scan steps through the array by
// sizeof(R), and nothing checks the pairing.
template <typename R, size_t N>
constexpr StringTable string_table(int t, const STStringField (&fields)[N]) {
  return {t, fields, int(N), first_bad<R>};
}

const StringTable kStringTables[] = {
    string_table<STSym>(STDBG_SYMS, kSymStrings),
    string_table<STFile>(STDBG_FILES, kFileStrings),
    string_table<STProc>(STDBG_PROCS, kProcStrings),
    string_table<STTypedef>(STDBG_TYPEDEFS, kTypedefStrings),
    string_table<STHashDefine>(STDBG_HASHDEFINES, kHashDefineStrings),
    string_table<STAttribute>(STDBG_ATTRIBUTES, kAttributeStrings),
    string_table<STStaticCall>(STDBG_STATICCALLS, kStaticCallStrings),
    string_table<STActualCall>(STDBG_ACTUALCALLS, kActualCallStrings),
};

}  // namespace

// Stops at the first bad offset. A table that is not in the list has no string fields to test and
// counts as sound.
int STDbg_CheckStringOffsets(const STDbg* dbg, int t) {
  for (const StringTable& s : kStringTables) {
    if (s.t != t) continue;
    int k = 0;
    int64_t v = 0;
    const int32_t i = s.firstBad(dbg, t, s.fields, s.n, &k, &v);
    if (i < 0) return 0;
    ST_ErrorMessage("[STDbg_Read] %s record %d has %s 0x%I64x, outside the strings of \"%s\"",
                    STDbg_TableName(dbg, t), i, s.fields[k].name, v, file_name(dbg));
    return 1;
  }
  return 0;
}

int STDbg_CheckTypedefSanity(const STDbg* dbg, const STTypedef* r) {
  const char* C = "STDbg_CheckTypedefSanity";
  if (check_string(dbg, C, "name", r->name)) return 1;
  if (!index_ok(r->iSym, count_of(dbg, STDBG_SYMS))) return fail(C, "iSym", r->iSym);
  return 0;
}

// Every frame value is accepted. The two functions still serve as the check that the bulk and item
// readers are given.
int STDbg_CheckFrameSanity(const STDbg*, const STFrame1*) { return 0; }
int STDbg_CheckFrame2Sanity(const STDbg*, const STFrame2*) { return 0; }

int STDbg_CheckHashDefineSanity(const STDbg* dbg, const STHashDefine* r) {
  const char* C = "STDbg_CheckHashDefineSanity";
  if (check_string(dbg, C, "name", r->name)) return 1;
  if (check_string(dbg, C, "value", r->value)) return 1;
  if (!index_or_none(r->iLine)) return fail(C, "iLine", r->iLine);
  if (!index_or_none(r->iCol)) return fail(C, "iCol", r->iCol);
  // The link is held against the table the record itself belongs to, whose count is already set
  // when the first record is read, so it may also point to a later record.
  if (!index_ok(r->iPrev, count_of(dbg, STDBG_HASHDEFINES))) return fail(C, "iPrev", r->iPrev);
  return 0;
}

int STDbg_CheckStaticCallSanity(const STDbg* dbg, const STStaticCall* r) {
  return check_call(dbg, r, "STDbg_CheckStaticCallSanity");
}

int STDbg_CheckActualCallSanity(const STDbg* dbg, const STActualCall* r) {
  return check_call(dbg, r, "STDbg_CheckActualCallSanity");
}

int STDbg_CheckCrossRefCallSanity(const STDbg* dbg, const STCrossReference* r) {
  const char* C = "STDbg_CheckCrossRefCallSanity";
  if (!index_or_none(r->iSym) ||
      (dbg->version >= 37 && r->iSym != -1 && r->iSym >= count_of(dbg, STDBG_SYMS)))
    return fail(C, "iSym", r->iSym);
  if (!index_ok(r->iFile, count_of(dbg, STDBG_FILES))) return fail(C, "iFile", r->iFile);
  if (!index_or_none(r->iLine)) return fail(C, "iLine", r->iLine);
  if (!index_or_none(r->iCol)) return fail(C, "iCol", r->iCol);
  if (r->refType > 17) return fail(C, "refType", r->refType);
  return 0;
}

int STDbg_CheckIncludeReferenceSanity(const STDbg* dbg) {
  const STDbgSlot& s = dbg->tables[STDBG_INCLUDEREFERENCES];
  const auto* files = static_cast<const int32_t*>(s.array);
  // The pointer is tested because an empty table has no array.
  for (int32_t i = 0; files != nullptr && i < s.count; ++i) {
    if (!index_ok(files[i], count_of(dbg, STDBG_FILES))) {
      ST_ErrorMessage("[STDbg_CheckIncludeReferenceSanity] Invalid iFile (%d) at index %d",
                      files[i], i);
      return 1;
    }
  }
  return 0;
}

int STDbg_CheckCodeTreeSanity(const STDbg* dbg, const STCodeTree* r) {
  const char* C = "STDbg_CheckCodeTreeSanity";
  if (!index_ok(r->iSym, count_of(dbg, STDBG_SYMS))) return fail(C, "iSym", r->iSym);
  if (r->statementKind > 24) return fail(C, "statementKind", r->statementKind);
  if (r->exprKind > 15) return fail(C, "exprKind", r->exprKind);
  if (r->opKind > 48) return fail(C, "opKind", r->opKind);
  return 0;
}

int STDbg_CheckStackFrameByAdrSanity(const STDbg* dbg, const STStackFrame* r) {
  const char* C = "STDbg_CheckStackFrameByAdrSanity";
  // A bad iSym is reported under the iFrame text, with the iFrame value.
  if (!index_ok(r->iFrame, count_of(dbg, STDBG_FRAMES)) ||
      !index_ok(r->iSym, count_of(dbg, STDBG_SYMS)))
    return fail(C, "iFrame", r->iFrame);
  // A register is either -1 for none or fits in 28 bits.
  if (r->reg != -1 && (r->reg < 0 || r->reg > 0x0FFFFFFF)) {
    ST_ErrorMessage("[%s] Invalid reg (0x%x)", C, unsigned(r->reg));
    return 1;
  }
  return 0;
}

int STDbg_CheckAttributeSanity(const STDbg* dbg, const STAttribute* r) {
  const char* C = "STDbg_CheckAttributeSanity";
  if (check_string(dbg, C, "name", r->name)) return 1;
  return check_string(dbg, C, "value", r->value);
}

int STDbg_CheckSymCopyForwardUpdateLinkTableSanity(const STDbg* dbg) {
  const STDbgSlot& s = dbg->tables[STDBG_SYMCOPYFORWARD];
  const auto* links = static_cast<const int32_t*>(s.array);
  const int32_t syms = count_of(dbg, STDBG_SYMS);
  for (int32_t i = 0; links != nullptr && i < s.count; ++i) {
    // A link may equal the symbol count, one past the last symbol, so with 10 symbols -1 and 0 to
    // 10 pass. Code that follows a link has to allow for that value.
    if (links[i] != -1 && (links[i] < 0 || links[i] > syms)) {
      ST_ErrorMessage(
          "[STDbg_CheckSymCopyForwardUpdateLinkTableSanity] Invalid symCopyForwardUpdateLink "
          "(%d) at slot %d",
          links[i], i);
      return 1;
    }
  }
  return 0;
}

// Looks at how the tables agree with each other and with the directory, so it belongs after all of
// them are read; the contents of single records are left to the other checks, except for the
// copy-forward links.
int STDbg_CheckSanity(const STDbg* dbg) {
  if (STDbg_CheckSymCopyForwardUpdateLinkTableSanity(dbg)) return 1;
  const int32_t syms = count_of(dbg, STDBG_SYMS);
  // As with the links, the symbol count itself is allowed here.
  if (dbg->iSymGlobal != -1 && (dbg->iSymGlobal < 0 || dbg->iSymGlobal > syms)) {
    ST_ErrorMessage("[STDbg_CheckSanity] Invalid iSymGlobal (%d)", dbg->iSymGlobal);
    return 1;
  }
  if (dbg->tables[STDBG_SYMCOPYFORWARD].count > syms) {
    ST_ErrorMessage("[STDbg_CheckSanity] Invalid STDbg_SymCopyForwardUpdateLinks (%d) > STDbg_Syms (%d)",
                    dbg->tables[STDBG_SYMCOPYFORWARD].count, syms);
    return 1;
  }
  // An object may hold fewer tables than this code knows, or more; the loop stays within both
  // numbers.
  const int held = dbg->numTables < STDBG_NUM_TABLES ? int(dbg->numTables) : int(STDBG_NUM_TABLES);
  for (int t = 0; t < held; ++t) {
    // The location index is built in memory only: no file stores it, so
    // its directory entry says nothing about it.
    if (t == STDBG_REFERENCES) continue;
    const int32_t count = dbg->tables[t].count;
    if (dbg->head[t].state & ST_TABLE_LOADED) {
      if (count != dbg->head[t].max) {
        ST_ErrorMessage("[STDbg_CheckSanity] table with index %d has count %d, but its loaded table size is %d",
                        t, dbg->head[t].max, count);
        return 1;
      }
    } else if (count != 0) {
      ST_ErrorMessage("[STDbg_CheckSanity] table with index %d is not loaded, but its table size is %d",
                      t, count);
      return 1;
    }
  }
  return 0;
}

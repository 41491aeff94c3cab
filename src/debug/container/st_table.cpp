// Table descriptors and table input/output.

#include "container/st_table.h"

#include <cstring>

#include "gen_mem.h"
#include "container/st_gfile.h"
#include "container/st_lzss.h"
#include "base/st_message.h"

namespace {

// Either bit turns a read into a successful no-op: the table is not wanted, or it is already in
// memory and must not be read twice.
inline bool skipped_for_read(const STTable* e) {
  return (e->state & (ST_TABLE_NOT_WANTED | ST_TABLE_LOADED)) != 0;
}

// Decides both the seek to the recorded offset and the end marker, for reading and writing alike,
// so the two directions agree on the layout. Empty and embedded tables have neither.
inline bool has_marker(const STTable* e) {
  return e->max != 0 && (e->state & ST_TABLE_EMBEDDED) == 0;
}

// The bit is set anew from the caller's argument in each transfer, because has_marker and the
// layout checks read it from the descriptor afterwards.
void set_embedded(STTable* e, int standalone) {
  if (standalone) e->state &= uint8_t(~ST_TABLE_EMBEDDED);
  else e->state |= ST_TABLE_EMBEDDED;
}

}  // namespace

// Writing records the current position in the descriptor, for embedded tables too; an empty table
// gets 0. Reading goes to the recorded offset for a standalone table and stays at the current
// position for an embedded one. The file's error state is the answer.
int STTable_Start(GFile* g, STTable* e, int write) {
  if (write) {
    if (e->max != 0) gf_tell64(g, &e->offset);
    else e->offset = 0;
  } else {
    if (skipped_for_read(e)) return 0;
    if (has_marker(e)) gf_seek64(g, e->offset);
  }
  return gf_has_error(g);
}

int STTable_End(GFile* g, STTable* e, int write) {
  if (write) {
    if (has_marker(e)) {
      gf_write_u32(g, ST_TABLE_END_MARKER_1);
      gf_write_u32(g, ST_TABLE_END_MARKER_2);
    }
  } else {
    // A skipped table moved no bytes, so looking for its marker would read from some unrelated
    // position.
    if (skipped_for_read(e)) return 0;
    if (has_marker(e)) {
      uint32_t a = gf_read_u32(g);
      uint32_t b = gf_read_u32(g);
      // Other words here mean that the payload just read did not end where the written one did, so
      // the data is refused although each read may have succeeded.
      if (a != ST_TABLE_END_MARKER_1 || b != ST_TABLE_END_MARKER_2) return 1;
    }
  }
  if (gf_has_error(g)) return 1;
  // Set after a write as well, so a later read through the same descriptor is skipped until
  // STTable_Free clears the bit.
  e->state |= ST_TABLE_LOADED;
  return 0;
}

namespace {

// The frame common to the three payloads; body does the data and answers
// 0 or 1.
template <typename Body>
int array_io(GFile* g, STTable* e, int standalone, int write, Body body) {
  // This must come first, since STTable_Start and STTable_End choose between seek, marker and
  // neither by this bit.
  set_embedded(e, standalone);
  // STTable_Start and STTable_End also answer 0 for a skipped table, but body would not know and
  // would take bytes that belong to something else.
  if (!write && skipped_for_read(e)) return 0;
  if (STTable_Start(g, e, write) != 0) return 1;
  // A failing body leaves before STTable_End, so the table is not marked as loaded.
  if (body() != 0) return 1;
  return STTable_End(g, e, write);
}

}  // namespace

int STTable_ByteArrayIO(GFile* g, STTable* e, int32_t count, void** array, int standalone,
                        int write) {
  return array_io(g, e, standalone, write, [&]() -> int {
    // Without elements no bytes move, yet the frame still runs: a standalone table with a non-zero
    // max gets its marker.
    if (count <= 0) return 0;
    if (write) {
      gf_write_bytes(g, *array, count);
      return 0;
    }
    // A mapped table is not copied: *array is pointed at the bytes the GFile maps. The table does
    // not own them, which is why STTable_Free does not free a mapped array.
    if (e->state & ST_TABLE_MAPPED) {
      const void* at = nullptr;
      gf_map_bytes(g, &at, count);
      *array = const_cast<void*>(at);
      return at == nullptr ? 1 : 0;
    }
    // A copying read needs its memory beforehand, as STTable_Alloc provides it.
    if (*array == nullptr) return 1;
    return gf_read_bytes(g, *array, count) == count ? 0 : 1;
  });
}

int STTable_WordArrayIO(GFile* g, STTable* e, int32_t count, void** array, int standalone,
                        int write) {
  return array_io(g, e, standalone, write, [&]() -> int {
    if (count <= 0) return 0;
    if (write) {
      gf_write_u32_array(g, static_cast<const uint32_t*>(*array), count);
      return 0;
    }
    if (e->state & ST_TABLE_MAPPED) {
      const uint32_t* at = nullptr;
      gf_map_u32_array(g, &at, count);
      *array = const_cast<uint32_t*>(at);
      return at == nullptr ? 1 : 0;
    }
    if (*array == nullptr) return 1;
    // No count is looked at here; STTable_End tests the file's error state and the marker
    // afterwards.
    gf_read_u32_array(g, static_cast<uint32_t*>(*array), count);
    return 0;
  });
}

int STTable_PackedByteArrayIO(GFile* g, STTable* e, int32_t count, void** array, int standalone,
                              int write) {
  return array_io(g, e, standalone, write, [&]() -> int {
    int64_t n = count > 0 ? count : 0;
    if (write) {
      // Literals alone need n + ceil(n / 8) bytes. The 2 covers the rounding and keeps the size
      // above 0 for an empty table: for n = 9 the packer may need 11 bytes and gets 12.
      uint8_t* work = static_cast<uint8_t*>(gen_hook_calloc(1, uint64_t(n + n / 8 + 2)));
      if (work == nullptr) return 1;
      int64_t packed = ST_LzssEncodeToBuffer(static_cast<const uint8_t*>(*array), n, work);
      // The payload is the magic word, the packed length, then the packed bytes. The length is
      // known only after packing, hence the work buffer.
      gf_write_u32(g, ST_TABLE_PACK_MAGIC);
      gf_write_ci32(g, int32_t(packed));
      gf_write_bytes(g, work, packed);
      gen_hook_free(work);
      return 0;
    }
    // The file holds packed bytes, not the table itself, so there is nothing a mapped pointer
    // could be set to.
    if (e->state & ST_TABLE_MAPPED) return 1;
    if (gf_read_u32(g) != ST_TABLE_PACK_MAGIC) return 1;
    int64_t length = gf_read_ci32(g);
    // The packed length comes from the file: it must fit the work buffer and
    // the bytes left, and be long enough to unpack to n bytes (an LZSS group
    // of 17 bytes gives at most 144).
    if (length >= 0 && length <= 2 * n && uint64_t(length) > gf_bytes_left(g)) {
      gf_set_short(g);  // the file ends inside the packed bytes
      return 1;
    }
    // For n = 1000 a length from 110 to 2000 passes: 9 * 109 + 18 is 999, too little to give 1000
    // bytes. The upper bound is tight for n = 1, where a flag and a literal make 2 bytes.
    if (length < 0 || length > 2 * n || n > 9 * length + 18 || (n > 0 && *array == nullptr))
      return 1;
    if (length == 0) return n == 0 ? 0 : 1;
    // The packed bytes are unpacked where the GFile holds them, as they are
    // read.  A group cut at the end of the bytes at hand is made whole by
    // bringing the bytes that follow to hand behind it (gf_fill_window, as
    // the cross-reference reader does); when the file ends first, the read
    // has wanted bytes past its end.  Without a read buffer the bytes are
    // read in 64 KB pieces, and those a piece's groups did not take are
    // given back.
    constexpr int64_t kGroup = 17, kPiece = 64 * 1024;
    uint8_t* const out = static_cast<uint8_t*>(*array);
    // Carries the number of bytes produced from one piece to the next, so it must live outside
    // both loops.
    STLzssStream stream{0};
    int64_t left = length;
    int result = 1;
    if (g->readBuffer != nullptr) {
      while (left > 0) {
        int64_t held = g->readEnd - g->readNext;
        // With more than 17 bytes at hand at least one whole group is there and the loop moves on.
        // With fewer, and more to come, it asks for 18, or for just the rest when 17 or fewer are
        // left.
        if (held <= kGroup && held < left) held = gf_fill_window(g, left <= kGroup ? left : kGroup + 1);
        if (held <= kGroup && held < left) {
          g->readEof = 1;
          gf_set_short(g);
          break;
        }
        // Never more than left, so the bytes after the packed data, such as the end marker, are
        // not taken for packed ones.
        const int64_t take = held < left ? held : left;
        const int64_t used = ST_LzssDecodePiece(&stream, g->readNext, take, take == left, out, n);
        // Zero must end the loop as well as an error, or it would repeat without progress. left is
        // then still above 0, so the answer stays 1.
        if (used <= 0) break;
        // Passes only the bytes used; a group cut at the end stays at hand for the next round.
        gf_advance_to(g, g->readNext + used);
        left -= used;
      }
    } else {
      // length is above 0 here, so the buffer has at least one byte; short tables take no more
      // than they need.
      const int64_t room = length < kPiece ? length : kPiece;
      uint8_t* work = static_cast<uint8_t*>(gen_hook_calloc(1, uint64_t(room)));
      if (work == nullptr) return 1;
      while (left > 0) {
        const int64_t take = left < room ? left : room;
        if (gf_read_bytes(g, work, take) != take) break;
        const int64_t used = ST_LzssDecodePiece(&stream, work, take, take == left, out, n);
        // The skip is negative and steps back over the bytes of a cut group: after 65536 bytes
        // read and 65530 used it goes back 6, and the next piece begins with them.
        if (used <= 0 || (used < take && gf_skip_bytes(g, used - take) != 0)) break;
        left -= used;
      }
      gen_hook_free(work);
    }
    // Both must hold: all packed bytes taken, and exactly n bytes produced. Fewer would leave the
    // end of the array unfilled.
    if (left == 0) result = stream.produced == n ? 0 : 1;
    return result;
  });
}

int STTable_PackedByteArrayIOChecked(GFile* g, STTable* e, long count, void** array,
                                     int standalone, int write) {
  return STTable_PackedByteArrayIO(g, e, ST_LongToInt(count), array, standalone, write);
}

uint32_t STTable_OffsetToU32(int64_t offset) {
  // The test goes through a signed 32-bit value, so the largest offset that passes is 0x7FFFFFFF.
  // A larger one is reported and its low 32 bits are still returned.
  if (offset != int64_t(int32_t(offset)))
    ST_ErrorMessage("offset is too large: 0x%I64x\n", offset);
  return uint32_t(offset);
}

namespace {
// Shared by the first writing and the later rewriting, so the second pass covers exactly the bytes
// of the first. That holds only if both get the same n and wide.
void write_offsets(GFile* g, const STTable* entries, int n, int wide) {
  for (int i = 0; i < n; ++i) {
    if (wide) gf_write_u64(g, uint64_t(entries[i].offset));
    else gf_write_u32(g, STTable_OffsetToU32(entries[i].offset));
  }
}
}  // namespace

void STTable_WriteDirectory(GFile* g, const STTable* entries, int n, int64_t* directoryPosition,
                            int wide) {
  // The position is kept for STTable_RewriteDirectoryOffsets: the offsets become final when
  // STTable_Start writes each table, after this directory.
  gf_tell64(g, directoryPosition);
  write_offsets(g, entries, n, wide);
  // The other fields follow in a loop of their own, which leaves the offsets in one block that can
  // be overwritten alone.
  for (int i = 0; i < n; ++i) {
    gf_write_cu32(g, uint32_t(entries[i].max));
    gf_write_cu32(g, entries[i].reserved);
    gf_write_u8(g, entries[i].option1);
    gf_write_u8(g, entries[i].option2);
  }
}

void STTable_RewriteDirectoryOffsets(GFile* g, const STTable* entries, int n,
                                     int64_t directoryPosition, int wide) {
  int64_t here = 0;
  // Without a known position to return to, nothing is rewritten.
  if (gf_tell64(g, &here) < 0) return;
  if (gf_seek64(g, directoryPosition) != 0) return;
  write_offsets(g, entries, n, wide);
  // Goes back to where writing stood, so that what follows is appended and does not land on the
  // directory.
  gf_seek64(g, here);
}

void STTable_ReadDirectory(GFile* g, STTable* entries, int nKept, int nInFile, int wide) {
  for (int i = 0; i < nInFile; ++i) {
    int64_t offset = wide ? int64_t(gf_read_u64(g)) : int64_t(gf_read_u32(g));
    // Entries past nKept are still read, to keep the position right, and then dropped. When the
    // file has fewer entries than nKept, the remaining descriptors stay as they were.
    if (i < nKept) entries[i].offset = offset;
  }
  for (int i = 0; i < nInFile; ++i) {
    int32_t max = int32_t(gf_read_cu32(g));
    uint32_t reserved = gf_read_cu32(g);
    uint8_t a = gf_read_u8(g);
    uint8_t b = gf_read_u8(g);
    if (i < nKept) {
      entries[i].max = max;
      entries[i].reserved = reserved;
      entries[i].option1 = a;
      entries[i].option2 = b;
    }
  }
}

// Must run before STTable_Start, whose seek to the recorded offset would hide a gap or an overlap
// between the previous records and this table.
int STTable_CheckRecordedStart(GFile* g, const STTable* e, const char* tableName,
                               const char* parentName, const char* fileName) {
  if (skipped_for_read(e) || e->max == 0) return 0;
  int64_t here = 0;
  if (gf_tell64(g, &here) < 0) return 1;
  if (here == e->offset) return 0;
  ST_ErrorMessage("table \"%s\" of \"%s\" does not start where the directory says (byte %I64d): "
                  "the records of table \"%s\" before it end at byte %I64d",
                  tableName, fileName != nullptr ? fileName : "UNKNOWN", e->offset, parentName, here);
  return 1;
}

int STTable_CheckEndsWhereNextStarts(GFile* g, const STTable* entries, int n, int t,
                                     const char* (*name)(int), const char* fileName) {
  int64_t here = 0;
  if (gf_tell64(g, &here) < 0) return 1;
  const int64_t from = entries[t].offset;
  const char* file = fileName != nullptr ? fileName : "UNKNOWN";
  // next becomes the nearest start after here; inside becomes the last start between the table's
  // own start and here. For a table from 100 with others at 200 and 300, an end at 200 is right,
  // 180 falls short of next, and 250 has run past inside.
  int next = -1, inside = -1;
  bool startsHere = false;
  for (int i = 0; i < n; ++i) {
    const STTable& u = entries[i];
    if (u.max <= 0 || i == t) continue;
    // A table without a recorded start: one already read (at the end of
    // another's data) or built in memory takes no place to be found; one
    // still to come leaves the layout unknown.
    if (u.offset <= 0) {
      if (u.state & ST_TABLE_LOADED) continue;
      return 0;
    }
    if (u.offset == here) startsHere = true;
    if (u.offset > here && (next < 0 || u.offset < entries[next].offset)) next = i;
    // Embedded tables lie within other tables' data by design, so passing their start is no
    // overrun.
    if (u.offset > from && u.offset < here && !(u.state & ST_TABLE_EMBEDDED) &&
        (inside < 0 || u.offset > entries[inside].offset))
      inside = i;
  }
  // Tested before startsHere, because a table that ran over another's start is wrong even if a
  // third one begins where it ended.
  if (inside >= 0) {
    ST_ErrorMessage("table \"%s\" of \"%s\" read from its recorded start (byte %I64d) ends at "
                    "byte %I64d, past the recorded start of \"%s\" (byte %I64d)",
                    name(t), file, from, here, name(inside), entries[inside].offset);
    return 1;
  }
  if (startsHere || next < 0) return 0;  // the next table, or the last
  ST_ErrorMessage("table \"%s\" of \"%s\" read from its recorded start (byte %I64d) ends at byte "
                  "%I64d, where no table starts: the next, \"%s\", starts at byte %I64d",
                  name(t), file, from, here, name(next), entries[next].offset);
  return 1;
}

int64_t STTable_BytesFromOffset(GFile* g, const STTable* e) {
  // The offset comes from the file: it is tested before any sum is taken
  // with it.
  if (e->offset < 0) return -1;
  int64_t here = 0;
  if (gf_tell64(g, &here) < 0) return -1;
  // here and the bytes left both lie inside the file.
  const int64_t end = here + int64_t(gf_bytes_left(g));
  // An embedded table is read from the current position, so its bytes are counted from there and
  // its recorded offset does not matter.
  const int64_t from = (e->state & ST_TABLE_EMBEDDED) ? here : e->offset;
  // An offset exactly at the end gives 0; one past the end gives -1, so callers can tell the two
  // apart.
  return from <= end ? end - from : -1;
}

int STTable_MaxFitsFile(GFile* g, const STTable* e, int64_t minBytesPerElement) {
  if (e->max < 0 || e->offset < 0) return 0;
  // An empty table fits anywhere, and without a minimum size per element there is nothing to test.
  if (e->max == 0 || minBytesPerElement <= 0) return 1;
  const int64_t left = STTable_BytesFromOffset(g, e);
  // The product is taken in 64 bits, so a large max cannot wrap to a small size. 1000 elements of
  // at least 4 bytes need 4000 bytes from the table's start to the end of the file.
  return left >= 0 && int64_t(e->max) * minBytesPerElement <= left ? 1 : 0;
}

// Answers 0 when the table is ready or nothing is to be done, 1 when memory was refused, -1 for a
// NULL array or a negative max.
int STTable_Alloc(STTable* e, int32_t* count, void** array, int32_t elementSize) {
  if (array == nullptr) return -1;
  if (e->state & ST_TABLE_NOT_WANTED) return STTable_Free(e, count, array);
  // A table already present keeps its memory, and count is not touched.
  if ((e->state & ST_TABLE_LOADED) || *array != nullptr) return 0;
  if (e->max < 0) return -1;
  if (e->max == 0) return STTable_Free(e, count, array);
  // No memory is taken: the array gets a placeholder value until the read replaces it with the
  // mapped address.
  if (e->state & ST_TABLE_MAPPED) {
    *array = reinterpret_cast<void*>(static_cast<uintptr_t>(gf_no_map_handle()));
  } else {
    // No table grows past 0x7FFFFFF0 bytes, so a larger claim is refused
    // as a failed allocation.
    uint64_t elements = uint64_t(e->max) + 1;
    uint64_t bytes = uint64_t(e->max) * uint64_t(elementSize > 0 ? elementSize : 1);
    void* block =
        bytes <= 0x7FFFFFF0ull ? gen_hook_calloc(elements, uint64_t(elementSize)) : nullptr;
    if (block == nullptr) {
      // Marks the table as not wanted, so that the read that follows skips it instead of reading
      // into a NULL array. STTable_Free leaves this bit set.
      e->state |= ST_TABLE_NOT_WANTED;
      STTable_Free(e, count, array);
      return 1;
    }
    *array = block;
  }
  if (count != nullptr) *count = e->max;
  return 0;
}

void STTable_AllocForBuild(STTable* e, int32_t* count, void** array, int32_t elementSize) {
  if (array == nullptr) {
    ST_FatalMessage("STTable_AllocForBuild: NULL table given.");
    return;
  }
  if (e->max < 0) {
    ST_FatalMessage("STTable_AllocForBuild: table max is negative.");
    return;
  }
  if (e->max == 0) return;
  int64_t newBytes = int64_t(e->max) * elementSize;
  // *count must still be the number of elements the old block holds: it decides how much is copied
  // and where clearing starts.
  int64_t oldBytes = int64_t(count != nullptr ? *count : 0) * elementSize;
  // Without a block there is nothing to keep, whatever count says, and the whole new block counts
  // as growth.
  if (*array == nullptr) oldBytes = 0;
  if (oldBytes > newBytes)
    ST_ErrorMessage("table is shrinking from %I64d to %I64d\n", oldBytes, newBytes);
  if (newBytes == oldBytes) return;
  void* block;
  if (*array == nullptr) {
    block = gen_hook_calloc(1, uint64_t(newBytes));
  } else if (STConfig_GetOption(STFLAG_trashOldTableAfterGrowing)) {
    block = gen_hook_calloc(1, uint64_t(newBytes));
    if (block != nullptr) {
      std::memcpy(block, *array, size_t(oldBytes < newBytes ? oldBytes : newBytes));
      std::memset(*array, 0xAB, size_t(oldBytes));
      gen_hook_free(*array);
    }
  } else {
    block = gen_hook_realloc(*array, newBytes);
  }
  if (block == nullptr) {
    *array = nullptr;
    if (count != nullptr) *count = 0;
    ST_FatalMessage("STTable_AllocForBuild: failed to allocate.");
    return;
  }
  // Reallocation leaves the added bytes unset. Growing from 4 to 10 elements of 8 bytes clears
  // bytes 32 to 79. On success count keeps its old value, so the caller updates it.
  if (newBytes > oldBytes)
    std::memset(static_cast<char*>(block) + oldBytes, 0, size_t(newBytes - oldBytes));
  *array = block;
}

int STTable_Free(STTable* e, int32_t* count, void** array) {
  if (array != nullptr) {
    if (!(e->state & ST_TABLE_MAPPED)) gen_hook_free(*array);
    *array = nullptr;
  }
  if (count != nullptr) *count = 0;
  // Clearing the bit lets the table be read again; max and offset stay, so the descriptor still
  // says where it is.
  e->state &= uint8_t(~ST_TABLE_LOADED);
  return 0;
}

namespace {

// Answers the new number of elements, not bytes, or -1. With current 100 and extra 10 the usual
// step gives 210 and the stress step 10 + 100 + 10 = 120.
int32_t grow_step(const char* operation, const char* table, int32_t elementSize,
                  int32_t current, int32_t extra, bool fatal) {
  if (elementSize <= 0) {
    ST_ErrorMessage("[%s]: \"%s\" table has element size %d", operation, table, elementSize);
    return -1;
  }
  // In 64 bits, so that the limit rule sees the true size.
  int64_t next = STConfig_GetOption(STFLAG_stressTableDoubling)
                     ? int64_t(current) / 10 + current + extra
                     : int64_t(current) * 2 + extra;
  // Drives the size past INT32_MAX to exercise the limit rule below. The option is switched off at
  // once, so one growth is affected for each time it is set.
  if (STConfig_GetOption(STFLAG_ForceTableOverflow)) {
    while (next > 0 && next <= INT32_MAX) next *= 2;
    ST_SetDebugFlagFNumber(STFLAG_ForceTableOverflow, 0);
  }
  if (!STConfig_GetOption(STFLAG_TableOverflowFixes)) return int32_t(uint32_t(uint64_t(next)));
  // The limit counts elements: with 4-byte elements it is 536870908.
  int64_t limit = 0x7FFFFFF0 / elementSize;
  if (next >= 0 && next <= limit) return int32_t(next);
  // When doubling passes the limit, a fixed step of 0x20000000 elements is tried, then the limit
  // itself. With 4-byte elements, current 300000000 and extra 1, both doubling and the step are
  // too large, so the answer is 536870908.
  int64_t alt = int64_t(current) + 0x20000000;
  if (alt < 0 || alt > limit || alt - current < extra) alt = limit;
  // Even the largest table would not hold the extra elements, so growth fails.
  if (alt - current < extra) {
    if (fatal) ST_FatalMessage("[%s]: \"%s\" table entry limit exceeded", operation, table);
    else ST_ErrorMessage("[%s]: \"%s\" table entry limit exceeded", operation, table);
    return -1;
  }
  return int32_t(alt);
}

}  // namespace

int32_t STTable_GrowStep(const char* operationName, const char* tableName, int32_t elementSize,
                         int32_t current, int32_t extra) {
  return grow_step(operationName, tableName, elementSize, current, extra, true);
}

// Reports the exceeded limit as an ordinary error, so a reader gets -1 and can give up on the one
// file.
int32_t STTable_GrowStepForRead(const char* operationName, const char* tableName,
                                int32_t elementSize, int32_t current, int32_t extra) {
  return grow_step(operationName, tableName, elementSize, current, extra, false);
}

// ---------------------------------------------------------------------------
// Aux-word conversion

namespace {

// bits must stay below 32, as the mask is made by shifting 1 that far; the widest field used here
// has 7.
inline uint32_t field(uint32_t w, int lo, int bits) { return (w >> lo) & ((1u << bits) - 1); }
// Only adds bits, so the target field must be 0 beforehand; both converters clear their output
// words first.
inline void set_field(uint32_t* w, int lo, int bits, uint32_t v) {
  *w |= (v & ((1u << bits) - 1)) << lo;
}

// Qualifier positions: I 16, 20, 24, 28; J 0, 4, 8, 12, 20, 24, 28; K 0,
// 4, 8, 12, 16, 20, 24, 28 (three bits each).
constexpr int kQualifierWord[] = {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2};
// Read together with kQualifierWord: qualifier 8 has word 1 and bit 20, which is J bits 20 to 22.
// Bits 16 and 17 of J are flags, hence the jump from 12 to 20.
constexpr int kQualifierBit[] = {16, 20, 24, 28, 0, 4, 8, 12, 20, 24, 28, 0, 4, 8, 12, 16, 20, 24, 28};
constexpr int kQualifiers = 19;

// A word that was not given reads as 0, the same as an absent qualifier, so the caller's chain of
// tests simply ends there.
uint32_t qualifier(int n, const uint32_t* I, const uint32_t* J, const uint32_t* K) {
  const uint32_t* words[3] = {I, J, K};
  const uint32_t* w = words[kQualifierWord[n]];
  return w != nullptr ? field(*w, kQualifierBit[n], 3) : 0;
}

}  // namespace

int ST_ConvertTypes(const uint32_t* T, const uint32_t* M, uint32_t* I, uint32_t* J, uint32_t* K) {
  if (T == nullptr) return 0;
  if (I == nullptr) return 1;
  uint32_t t = *T;
  bool more = field(t, 29, 3) != 0, continued = field(t, 1, 1) != 0;
  // The tests for missing words all come before the first store, so an answer of 1 leaves the
  // outputs untouched.
  if (more && J == nullptr) return 1;
  if (continued && (M == nullptr || J == nullptr)) return 1;
  if (continued && field(*M, 17, 3) != 0 && K == nullptr) return 1;
  *I = 0;
  if (J != nullptr) *J = 0;
  if (K != nullptr) *K = 0;
  set_field(I, 0, 1, field(t, 0, 1));
  set_field(I, 1, 1, field(t, 1, 1));
  set_field(I, 2, 1, field(t, 2, 1));
  set_field(I, 3, 3, field(t, 3, 3));
  set_field(I, 8, 7, field(t, 6, 7));
  set_field(I, 15, 1, field(t, 16, 1));
  // The first four qualifiers sit three bits apart in T and four apart in I: 17, 20, 23, 26 become
  // 16, 20, 24, 28.
  set_field(I, 16, 3, field(t, 17, 3));
  set_field(I, 20, 3, field(t, 20, 3));
  set_field(I, 24, 3, field(t, 23, 3));
  set_field(I, 28, 3, field(t, 26, 3));
  if (!more) return 0;
  *I |= 1u << 1;
  // Sets the fifth qualifier from the top of T and the sixth from bits 13 to 15, below the first
  // four. Bit 1 of I, set just above, says that J is in use.
  set_field(J, 0, 3, field(t, 29, 3));
  set_field(J, 4, 3, field(t, 13, 3));
  if (!continued) return 0;
  uint32_t m = *M;
  set_field(J, 8, 3, field(m, 1, 3));
  set_field(J, 12, 3, field(m, 4, 3));
  set_field(J, 20, 3, field(m, 7, 3));
  set_field(J, 24, 3, field(m, 10, 3));
  set_field(J, 28, 3, field(m, 13, 3));
  set_field(J, 16, 1, field(m, 16, 1));
  // The twelfth qualifier decides whether K is needed; bit 17 of J then records that K is in use.
  if (field(m, 17, 3) == 0) return 0;
  *J |= 1u << 17;
  set_field(K, 0, 3, field(m, 17, 3));
  set_field(K, 4, 3, field(m, 20, 3));
  set_field(K, 8, 3, field(m, 23, 3));
  set_field(K, 12, 3, field(m, 26, 3));
  set_field(K, 16, 3, field(m, 29, 3));
  return 0;
}

int ST_UnconvertTypes(const uint32_t* I, const uint32_t* J, const uint32_t* K, uint32_t* T,
                      uint32_t* M, int* hasM) {
  if (I == nullptr) return 0;
  if (T == nullptr) return 1;
  if (field(*I, 1, 1) && J != nullptr) {
    // Bits 8 to 11 of J begin with the seventh qualifier, the first that T cannot hold, so M is
    // required.
    if (field(*J, 8, 4) != 0 && M == nullptr) return 1;
    if (field(*J, 17, 1) && K == nullptr) return 1;
  }
  if (hasM != nullptr) *hasM = 0;
  *T = 0;
  if (M != nullptr) *M = 0;
  uint32_t i = *I;
  auto q = [&](int n) { return qualifier(n, I, J, K); };
  set_field(T, 0, 1, field(i, 0, 1));
  set_field(T, 2, 1, field(i, 2, 1));
  set_field(T, 3, 3, field(i, 3, 3));
  set_field(T, 6, 7, field(i, 8, 7));
  set_field(T, 16, 1, field(i, 15, 1));
  set_field(T, 17, 3, q(0));
  set_field(T, 20, 3, q(1));
  set_field(T, 23, 3, q(2));
  set_field(T, 26, 3, q(3));
  // The qualifiers form a list that ends at the first 0, so anything stored after a gap is not
  // carried over.
  if (q(4) == 0) return 0;
  set_field(T, 29, 3, q(4));
  set_field(T, 13, 3, q(5));
  if (q(6) == 0 || M == nullptr) return 0;
  *T |= 1u << 1;
  if (hasM != nullptr) *hasM = 1;
  set_field(M, 1, 3, q(6));
  set_field(M, 4, 3, q(7));
  set_field(M, 7, 3, q(8));
  set_field(M, 10, 3, q(9));
  set_field(M, 13, 3, q(10));
  set_field(M, 16, 1, J != nullptr ? field(*J, 16, 1) : 0);
  if (q(11) == 0) return 0;
  set_field(M, 17, 3, q(11));
  set_field(M, 20, 3, q(12));
  set_field(M, 23, 3, q(13));
  set_field(M, 26, 3, q(14));
  set_field(M, 29, 3, q(15));
  // T holds six qualifiers and M ten, so number 16, at bit 20 of K, is the first without a place.
  // With the option off it is dropped and the answer is 0; with it on, T and M are already filled
  // when 1 is returned.
  if (kQualifiers > 16 && q(16) != 0 && STConfig_GetOption(STFLAG_warnForTruncatedTypeInformation)) {
    ST_ErrorMessage("ST_UnconvertTypes: new types too complex to convert to old format.\n");
    return 1;
  }
  return 0;
}

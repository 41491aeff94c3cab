// Table descriptors and table input/output shared by both symbol-file
// formats: the directory entry and its state bits, the directory on disk,
// the start and end steps around a table's data with its end marker, the
// array payloads (raw bytes, 32-bit words, "PACK"ed bytes), allocation for
// reading and for building, the growth rule, and the conversion of
// type-information aux words between the old and the current layout.
#pragma once

#include <cstdint>

struct GFile;

enum : uint8_t {
  ST_TABLE_NOT_WANTED = 1u << 0,  // also set when the allocation failed
  ST_TABLE_LOADED = 1u << 1,
  ST_TABLE_MAPPED = 1u << 2,
  ST_TABLE_EMBEDDED = 1u << 3,  // inside another table's data: no offset, no marker
};

enum : uint32_t {
  ST_TABLE_END_MARKER_1 = 0x5B454E44u,  // "[END"
  ST_TABLE_END_MARKER_2 = 0x54424C5Du,  // "TBL]"
  ST_TABLE_PACK_MAGIC = 0x5041434Bu,    // "PACK"
};

struct STTable {
  int64_t offset;  // from the start of the GFile; 0 without data
  int32_t max;     // elements in the file, or room while building
  uint32_t reserved;
  uint8_t option1;
  uint8_t option2;
  uint8_t state;
};

// Frame of one table.  Reading: a not-wanted or loaded table is left alone;
// otherwise, with max non-zero and not embedded, seek to its offset and,
// at the end, check the two marker words.  Writing: record the offset and
// write the marker words.  0, or 1 on failure.
int STTable_Start(GFile* gfile, STTable* entry, int write);
int STTable_End(GFile* gfile, STTable* entry, int write);

// Array payloads of count elements at *array (embedded when standalone is
// 0).  0, or 1 on failure.
int STTable_ByteArrayIO(GFile* gfile, STTable* entry, int32_t count, void** array,
                        int standalone, int write);
int STTable_WordArrayIO(GFile* gfile, STTable* entry, int32_t count, void** array,
                        int standalone, int write);
// "PACK", the ci32 packed length, then the LZSS-packed bytes.  A packed
// length that is negative, longer than the bytes left in the file, or too
// short to unpack to count bytes fails the table before anything is
// allocated.
int STTable_PackedByteArrayIO(GFile* gfile, STTable* entry, int32_t count, void** array,
                              int standalone, int write);
int STTable_PackedByteArrayIOChecked(GFile* gfile, STTable* entry, long count, void** array,
                                     int standalone, int write);

// The low 32 bits; an offset that does not fit a signed 32-bit value is
// reported first ("offset is too large: 0x%I64x\n").
uint32_t STTable_OffsetToU32(int64_t offset);
// Directory: the n offsets (u64 when wide, else u32), then per entry cu32
// max, cu32 reserved, u8 option1, u8 option2.
void STTable_WriteDirectory(GFile* gfile, const STTable* entries, int n,
                            int64_t* directoryPosition, int wide);
void STTable_RewriteDirectoryOffsets(GFile* gfile, const STTable* entries, int n,
                                     int64_t directoryPosition, int wide);
// Reads nInFile entries, keeping the first nKept.
void STTable_ReadDirectory(GFile* gfile, STTable* entries, int nKept, int nInFile, int wide);

// Reading an embedded table, which lies where the records of the table
// before it (parentName) end: 0 when it starts at the offset its directory
// entry records, or when it is not read this time (not wanted, loaded or
// empty); else 1 after the error "table \"%s\" of \"%s\" does not start
// where the directory says (byte %I64d): the records of table \"%s\"
// before it end at byte %I64d" (the table, the file, the recorded offset,
// the parent and where its records ended).
int STTable_CheckRecordedStart(GFile* gfile, const STTable* entry, const char* tableName,
                               const char* parentName, const char* fileName);

// Whether a read of the table is about to read its data from its recorded
// start (it is wanted, not read yet, not empty and not embedded).
inline bool STTable_ReadsFromRecordedStart(const STTable* entry, int write) {
  return !write && entry->max != 0 &&
         !(entry->state & (ST_TABLE_NOT_WANTED | ST_TABLE_LOADED | ST_TABLE_EMBEDDED));
}

// Reading table t, sought at its recorded start, once it has ended (the
// reader stands after its data): the tables of a file lie one after the
// other, so no other table's recorded start lies inside t's data, and
// another one follows right after it, unless t is the last.  The n entries
// are the file's directory; an entry with a max and an offset records a
// start, and the tables read inside t's data (embedded) are t's own.  0
// when that holds, or when an entry with a max that is not loaded yet
// records no start (the layout is not known whole); else 1 after the error "table \"%s\" of \"%s\" read
// from its recorded start (byte %I64d) ends at byte %I64d, past the
// recorded start of \"%s\" (byte %I64d)", or "..., where no table starts:
// the next, \"%s\", starts at byte %I64d" (tables named by name).
int STTable_CheckEndsWhereNextStarts(GFile* gfile, const STTable* entries, int n, int t,
                                     const char* (*name)(int), const char* fileName);

// The bytes from the table's offset (the current position for an embedded
// table) to the end of the file; -1 for a negative offset, one past the
// end, or a stream that cannot tell its position.
int64_t STTable_BytesFromOffset(GFile* gfile, const STTable* entry);
// Whether max elements of at least minBytesPerElement bytes each can lie
// between the table's offset and the end of the file: a reader calls it
// before allocating what a directory entry claims.
int STTable_MaxFitsFile(GFile* gfile, const STTable* entry, int64_t minBytesPerElement);

// A string-index field of a record kind: its name in messages and the byte
// offset of its int64_t in the record.
struct STStringField {
  const char* name;
  uint32_t offset;
};

// The first of n records of recordSize bytes each (back to back from
// records) holding a string index that sound(record, value) refuses: its
// position, with *field set to the position of the field in fields and
// *value to the index; -1 when every one is sound.
template <typename Sound>
int32_t STTable_FirstBadStringIndex(const void* records, int32_t n, uint32_t recordSize,
                                    const STStringField* fields, int nFields, Sound sound,
                                    int* field, int64_t* value) {
  const auto* at = static_cast<const unsigned char*>(records);
  for (int32_t i = 0; at != nullptr && i < n; ++i, at += recordSize) {
    for (int k = 0; k < nFields; ++k) {
      int64_t v = 0;
      __builtin_memcpy(&v, at + fields[k].offset, sizeof v);
      if (sound(at, v)) continue;
      *field = k;
      *value = v;
      return i;
    }
  }
  return -1;
}

// Allocation for reading: max + 1 zeroed elements, count = max.  0; 1 when
// the allocation failed or max elements would pass 0x7FFFFFF0 bytes (the
// table is then not wanted); -1 for no array pointer or a negative max.
int STTable_Alloc(STTable* entry, int32_t* count, void** array, int32_t elementSize);
// Resizes the array to max elements while building, clearing what it grew
// by.  Misuse and allocation failure are fatal.
void STTable_AllocForBuild(STTable* entry, int32_t* count, void** array, int32_t elementSize);
int STTable_Free(STTable* entry, int32_t* count, void** array);  // 0

// The new max for a table of current elements that needs extra more:
// doubling, kept under 0x7FFFFFF0 bytes.  Past the limit: fatal "[%s]:
// \"%s\" table entry limit exceeded".  Element size 0: an error and -1.
int32_t STTable_GrowStep(const char* operationName, const char* tableName,
                         int32_t elementSize, int32_t current, int32_t extra);
// The same for growth reached while reading a file: past the limit an error
// and -1 instead of ending the process.
int32_t STTable_GrowStepForRead(const char* operationName, const char* tableName,
                                int32_t elementSize, int32_t current, int32_t extra);

// Aux-word conversion: an old type word T with its more word M, against the
// Type-Info word I, More-Type-Info J and More-Type-Info2 K.  NULL stands
// for a word that is absent.  0, or 1 when the words cannot be converted.
int ST_ConvertTypes(const uint32_t* T, const uint32_t* M, uint32_t* I, uint32_t* J, uint32_t* K);
int ST_UnconvertTypes(const uint32_t* I, const uint32_t* J, const uint32_t* K, uint32_t* T,
                      uint32_t* M, int* hasM);

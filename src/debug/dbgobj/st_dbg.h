// The debug object: one compilation unit's debug information, read from a
// .dbg/.dbo file or from the .dlo member of a .dla archive.
//
// This module holds the STDbg record, its header and 21-table directory on
// disk at every format version (5 to 42; 42 is the development version),
// the load configurations that select the tables a read fills, the
// directory queries, the reference count and the header check.
#pragma once

#include <cstdint>

#include "gadr.h"
#include "container/st_table.h"

struct GFile;
struct STSymTab;
struct STDnm;
struct STDloFile;
struct STStringPairNode;

// Table indexes: the directory position and the bit in a table mask.
enum STDbgTable : int {
  STDBG_STRINGS = 0,
  STDBG_FILES = 1,
  STDBG_PROCS = 2,
  STDBG_SYMS = 3,
  STDBG_AUXTYPES = 4,
  STDBG_AUXS = 5,
  STDBG_FRAMES = 6,
  STDBG_TYPEDEFS = 7,
  STDBG_HASHDEFINEHASHS = 8,
  STDBG_HASHDEFINES = 9,
  STDBG_LINES = 10,
  STDBG_STATICCALLS = 11,
  STDBG_CROSSREFERENCES = 12,
  STDBG_SYMCOPYFORWARD = 13,
  STDBG_ATTRIBUTES = 14,
  STDBG_REFERENCES = 15,  // built in memory only
  STDBG_INCLUDEREFERENCES = 16,
  STDBG_IAUXINDIRECTS = 17,
  STDBG_CODETREES = 18,
  STDBG_ACTUALCALLS = 19,
  STDBG_STACKFRAMES = 20,
  STDBG_NUM_TABLES = 21,
};

enum : int32_t {
  STDBG_OLDEST_VERSION = 5,
  STDBG_NEWEST_VERSION = 41,       // the newest released format
  STDBG_DEVELOPMENT_VERSION = 42,  // read and written, with a warning on read
};

// One table slot: the element count and the array (max + 1 zero-filled
// elements when allocated for reading).
struct STDbgSlot {
  int32_t count;
  void* array;
};

struct STDbg;
typedef STDbg* (*STDbgUpdateHook)(STDbg* dbg);

struct STDbg {
  // Header, in file order.
  int32_t version;
  char* magic;  // owned; may be NULL (accepted with a warning)
  uint8_t addressMode;  // GAdrMode; 255 for an encoding byte no mode has
  uint8_t fIsDlOFile;
  uint8_t fHasAddresses;
  uint8_t fHasSourceInfo;
  uint8_t producerInfoA;
  uint8_t producerType;
  uint8_t specialCh;
  uint32_t producerProperties;
  uint8_t language;
  uint8_t compilationHostType;
  uint8_t lcAbiStyle;
  uint8_t lcAbiVersion;
  uint8_t lcMangleStyle;
  uint8_t lcMangleVersion;
  uint8_t optionByteA;
  uint8_t fCodeCoverageAnalysis;
  uint8_t optionFlags;  // bits 0 and 1
  uint8_t optionByteB;
  int32_t iSymGlobal;
  int32_t dnmStringBase;
  int32_t numDnmStrings;
  uint8_t numTables;
  STTable head[STDBG_NUM_TABLES];

  int32_t iDlo;  // index in the name map's Dlo Files, -1 for none
  STDloFile* dloFile;
  STDnm* dnm;
  STSymTab* symTab;
  char* fileName;  // owned
  uint8_t frameFormat;  // Frames option byte 0
  uint8_t frameOption;  // bit 0 of Frames option byte 1
  uint64_t key;
  STDbgUpdateHook nextUpdate;
  STDbgUpdateHook prevUpdate;
  int32_t loadConfiguration;
  uint32_t tableMask;
  // Run-time relocation state.
  void* appliedOffsets;
  void* appliedRunTimeOffsets;
  uint8_t fInitOffsetsTaken;
  uint8_t fOffset;
  uint8_t fRunTimeOffset;
  uint8_t fRunTimeRelocated;
  GFile* gfile;
  uint64_t mapHandle;
  uint64_t mapSize;
  uint8_t fReading;
  uint8_t fWriting;
  uint8_t fMagicYounger;
  uint32_t refCount;
  uint8_t fOwnsRecord;
  int32_t procCacheIndex;
  uint8_t procOrder;  // 0 unknown, 1 sorted by symbol index, 2 not sorted
  char** stringPairs;  // 2 * numStringPairs owned strings
  int32_t numStringPairs;
  void* build;
  // The string-pair map (st_namespace.h): bucket count (63 once made, 0
  // before), entry count, and the first-level array of second-level arrays
  // of chain heads, each made on first use.
  uint32_t stringPairMapBuckets;
  uint32_t stringPairMapCount;
  STStringPairNode*** stringPairMap;
  // Memory only: what a read of the line stabs leaves for the check of
  // their links once the procedures are read (dbgobj/st_dbgsym.cpp); freed
  // with the Lines table.
  void* lineLinkNotes;
  // Table slots, by table index.
  STDbgSlot tables[STDBG_NUM_TABLES];
};

// Table directory.  t outside 0 to 20 gives the stated default.
const char* STDbg_TableName(const STDbg* dbg, int t);          // "Unknown"
int32_t STDbg_TableMaxFromHead(const STDbg* dbg, int t);       // 0
int64_t STDbg_TableOffsetFromHead(const STDbg* dbg, int t);    // -1
int STDbg_TableOptionFromHead(const STDbg* dbg, int t, int which);  // 0
int STDbg_TableReservedFromHead(const STDbg* dbg, int t);      // always 0
bool STDbg_TableWasRead(const STDbg* dbg, int t);              // false
// The array exists, or the table's bit is set in the load configuration's
// mask.
bool STDbg_IsTableLoaded(const STDbg* dbg, int t);
// The tables a configuration (0 to 19) reads; any other gives the error
// "Unknown load configuration" and all tables.
uint32_t STDbg_TableMaskFromLoadConfiguration(int configuration);
// tableMask from the configuration; each table not yet loaded is marked not
// wanted when its bit is clear.
void STDbg_ApplyLoadConfiguration(STDbg* dbg);
void STDbg_ResetProcCache(STDbg* dbg);

// Frees one table's array (unless mapped): count 0, array NULL, not loaded.
int STDbg_TableFree(STDbg* dbg, int t);
void STDbg_FreeTables(STDbg* dbg);
// Closes what is open, frees the tables, strings and lists, and the record
// when the library allocated it.  NULL does nothing.
void STDbg_Free(STDbg* dbg);
// One more reference; NULL passes through.
STDbg* STDbg_AttachTo(STDbg* dbg);
// One reference less; the last one frees the object.  At 0 the warning
// "[STDbg_DetachFrom]: refCount underflow" and the object is freed.  0.
int STDbg_DetachFrom(STDbg* dbg);

// The object's magic against the expected one (decoded, names must match):
// 0 same, 4 older, 5 younger, 1 different, -1 missing.
int STDbg_CompareMagic(const STDbg* dbg, const char* expectedMagic, const char* name, int quiet);

// Header steps.  The version gate refuses versions below 5 and above 42
// (warning for 42); a NULL magic string warns.  0, or non-zero on failure.
int STDbg_ReadVersionAndMagic(GFile* gfile, STDbg* dbg);
// The header fields after the magic string and the directory (the first
// 21 entries kept), the frame format and option, the header check unless
// NoSanityCheck is set, and the GFile's error state.
int STDbg_ReadHead(GFile* gfile, STDbg* dbg);
// Every header field present at dbg->version, numTables 21 and the
// directory with the offsets as they stand; *offsetsPosition receives
// where the offsets start.  0, or -1 after a reported GFile error.
int STDbg_WriteHead(GFile* gfile, STDbg* dbg, int64_t* offsetsPosition);
// Rewrites the offsets (u64 from version 36, else u32) and returns to the
// end.  0 or -1.
int STDbg_FixTableOffsets(GFile* gfile, STDbg* dbg, int64_t offsetsPosition);

// Header and directory ranges; 0 when sound, 1 after an error naming the
// field.  A Frames table with records but no known record format (1 or 2)
// is refused: its records could not be sized.
int STDbg_CheckHeadSanity(const STDbg* dbg);

// Strings: the rules of base/st_string.h over the object's own Strings table
// and the shared range of its owning name map's table.  Without a debug
// object the iss is a memory-resident string (0 reads "").  Debug objects
// store memory-resident strings like every other holder.
const char* STDbg_StringFromIss(const STDbg* dbg, uint64_t iss);
uint64_t STDbg_IssFromString(STDbg* dbg, const char* s);

// Frees the two offset lists a relocation has applied to the object (its
// free calls this).
void STDbg_FreeRelocationLists(STDbg* dbg);

// ---------------------------------------------------------------------------
// The string-pair map: (key1, key2) -> (value, value2), 63 x 63 buckets by
// each key's hash, kept on the debug object and freed with it.

// Inserts or overwrites.
void STDbg_StringPairMapSet(STDbg* dbg, const char* key1, const char* key2, int32_t value,
                            int32_t value2);
// The value, 0 when the pair is absent; *value2 is set only when found.
int32_t STDbg_StringPairMapGet(STDbg* dbg, const char* key1, const char* key2, int32_t* value2);
uint32_t STDbg_StringPairMapCount(const STDbg* dbg);  // 0 for NULL
// Frees every node and array; NULL is ignored.
void STDbg_FreeStringPairMap(STDbg* dbg);

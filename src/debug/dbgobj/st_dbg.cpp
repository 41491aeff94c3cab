// The debug object: record, header, directory, load configurations and
// reference count.

#include "dbgobj/st_dbg.h"

#include <cstring>
#include <initializer_list>

#include "gen_init.h"
#include "gen_mem.h"
#include "gen_str.h"
#include "builder/st_dbgbuild.h"
#include "namemap/st_dnm.h"
#include "container/st_gfile.h"
#include "container/st_magic.h"
#include "base/st_message.h"
#include "base/st_string.h"
#include "base/st_strutil.h"
#include "namemap/st_namedadr.h"

namespace {

// The position in this list is the table number, the same one that indexes head, tables and the
// bits of a table mask. A new table therefore needs its name at its own number, or messages will
// name the wrong table.
const char* const kTableNames[STDBG_NUM_TABLES] = {
    "Strings",
    "Files",
    "Procs",
    "Syms",
    "AuxTypes",
    "Auxs",
    "Frames",
    "Typedefs",
    "HashDefineHashs",
    "HashDefines",
    "Lines",
    "Static Calls",
    "Cross References",
    "Sym Copy Forward",
    "Attributes",
    "References / Location",
    "Include References",
    "IAux Indirects",
    "Code Trees",
    "Actual Calls",
    "Stack Frames / Function Offset",
};

// One bit per table: 21 tables give (1 << 21) - 1 = 0x1fffff, the same value that configurations 0
// and 1 hold below.
const uint32_t kAllTables = (1u << STDBG_NUM_TABLES) - 1;

// Indexed by load configuration; bit t set means that table t is wanted. Configuration 4 is
// 0x4045, bits 0, 2, 6 and 14, so it loads Strings, Procs, Frames and Attributes. Configuration 2
// is 0 and wants no table.
const uint32_t kConfigurationMasks[20] = {
    0x1fffff, 0x1fffff, 0,       0x4001,   0x4045,   0x4003,  0x4047,
    0x4805,   0x700b,   0x2703b, 0x6009,   0x26039,  0x2607d, 0x14003,
    0x4845,   0x4445,   0x84001, 0x104001, 0x4447,   0x2647d,
};

inline bool valid_table(int t) { return t >= 0 && t < STDBG_NUM_TABLES; }

// The address-mode byte of the file: one of the four encodings.
uint8_t mode_from_encoding(uint8_t encoding) {
  // An unknown byte becomes 255 rather than being passed to the conversion. STDbg_CheckHeadSanity
  // accepts address modes up to 10, so 255 can't be taken for a real mode there.
  switch (encoding) {
    case GADR_ENCODING_16BIT:
    case GADR_ENCODING_16BIT_16SEG:
    case GADR_ENCODING_32BIT:
    case GADR_ENCODING_64BIT:
      return uint8_t(gadr_mode_from_encoding(encoding));
    default:
      return 255;  // refused by the header check
  }
}

// Directory offsets take 64 bits from version 36 on and 32 bits before. Reading, writing and
// fixing the directory all ask here, so that they agree on the width of an entry.
inline bool wide_offsets(const STDbg* dbg) { return dbg->version >= 36; }

// Accepts 0 to 16, 30, 31 and 255; 17 or 32, for example, is refused. 0 has to stay valid because
// STDbg_ReadHead stores it for versions before 14, which have no language byte.
bool valid_language(int lc) { return (lc >= 0 && lc <= 16) || lc == 30 || lc == 31 || lc == 255; }

}  // namespace

const char* STDbg_TableName(const STDbg*, int t) {
  return valid_table(t) ? kTableNames[t] : "Unknown";
}

int32_t STDbg_TableMaxFromHead(const STDbg* dbg, int t) {
  return valid_table(t) ? dbg->head[t].max : 0;
}

// A bad table number gives -1 and not 0, since 0 is the offset of a table without data.
int64_t STDbg_TableOffsetFromHead(const STDbg* dbg, int t) {
  return valid_table(t) ? dbg->head[t].offset : -1;
}

int STDbg_TableOptionFromHead(const STDbg* dbg, int t, int which) {
  if (!valid_table(t)) return 0;
  if (which == 0) return dbg->head[t].option1;
  if (which == 1) return dbg->head[t].option2;
  return 0;
}

int STDbg_TableReservedFromHead(const STDbg*, int) { return 0; }

// Looks at the state bit alone, so it tells whether the table was read, whatever the load
// configuration asks for.
bool STDbg_TableWasRead(const STDbg* dbg, int t) {
  return valid_table(t) && (dbg->head[t].state & ST_TABLE_LOADED) != 0;
}

// An array in memory is enough for true. Without one, the answer is whether the load configuration
// wants the table, so true does not promise an array to index. With configuration 4 (0x4045) and
// no arrays, Procs (bit 2) gives true and Syms (bit 3) gives false.
bool STDbg_IsTableLoaded(const STDbg* dbg, int t) {
  if (!valid_table(t)) return false;
  if (dbg->tables[t].array != nullptr) return true;
  return (STDbg_TableMaskFromLoadConfiguration(dbg->loadConfiguration) >> t) & 1u;
}

// A configuration outside 0 to 19 is reported and then treated as a request for every table, so
// the caller still gets a usable mask.
uint32_t STDbg_TableMaskFromLoadConfiguration(int configuration) {
  if (configuration >= 0 && configuration < 20) return kConfigurationMasks[configuration];
  ST_ErrorMessage("Unknown load configuration");
  return kAllTables;
}

// Turns the load configuration into the not-wanted bits that STTable_Start obeys, so it has to run
// before the tables are read to have an effect on them.
void STDbg_ApplyLoadConfiguration(STDbg* dbg) {
  dbg->tableMask = STDbg_TableMaskFromLoadConfiguration(dbg->loadConfiguration);
  for (int t = 0; t < STDBG_NUM_TABLES; ++t) {
    STTable& e = dbg->head[t];
    // A table that is already in memory keeps its state, so changing the configuration neither
    // drops it nor marks it as unwanted.
    if (e.state & ST_TABLE_LOADED) continue;
    // Clearing the bit also lifts the mark that a failed allocation left, so a wanted table can be
    // tried again.
    if ((dbg->tableMask >> t) & 1u)
      e.state = uint8_t(e.state & ~ST_TABLE_NOT_WANTED);
    else
      e.state = uint8_t(e.state | ST_TABLE_NOT_WANTED);
  }
}

void STDbg_ResetProcCache(STDbg* dbg) {
  dbg->procCacheIndex = -1;
  dbg->procOrder = 0;
}

// Gives -1 for a bad table number and 0 otherwise. The entry, the count and the array pointer are
// handed over together because they describe the same table.
int STDbg_TableFree(STDbg* dbg, int t) {
  if (!valid_table(t)) return -1;
  STTable_Free(&dbg->head[t], &dbg->tables[t].count, &dbg->tables[t].array);
  // The notes belong to the Lines table and go with it, so they don't outlive the table when it is
  // freed alone.
  if (t == STDBG_LINES) gen_free_and_null(&dbg->lineLinkNotes);
  return 0;
}

void STDbg_FreeTables(STDbg* dbg) {
  for (int t = 0; t < STDBG_NUM_TABLES; ++t) STDbg_TableFree(dbg, t);
}

// Releases everything the object holds without looking at refCount; STDbg_DetachFrom is the way in
// that respects other holders. The record itself is freed only when fOwnsRecord is set, otherwise
// its storage stays with whoever provided it.
void STDbg_Free(STDbg* dbg) {
  if (dbg == nullptr) return;
  // The map is closed through the open file, so this has to come before gf_close.
  if (dbg->mapHandle != gf_no_map_handle() && dbg->gfile != nullptr)
    gf_close_memory_map(dbg->gfile, dbg->mapHandle, dbg->mapSize);
  if (dbg->gfile != nullptr) {
    gf_close(dbg->gfile);
    dbg->gfile = nullptr;
  }
  STDbg_FreeTables(dbg);
  // A build that never ended leaves its state on the object.
  STDbg_BuildFreeState(dbg);
  gen_free_and_null(&dbg->magic);
  gen_free_and_null(&dbg->fileName);
  STDbg_FreeRelocationLists(dbg);
  // Each pair takes two neighbouring slots, so 3 pairs mean 6 strings to free before the array
  // that holds them. The null test covers an object that never got the array.
  for (int32_t i = 0; dbg->stringPairs != nullptr && i < 2 * dbg->numStringPairs; ++i)
    gen_hook_free(dbg->stringPairs[i]);
  gen_free_and_null(&dbg->stringPairs);
  dbg->numStringPairs = 0;
  STDbg_FreeStringPairMap(dbg);
  // Has to be last, because every step above still uses fields of the record.
  if (dbg->fOwnsRecord) gen_hook_free(dbg);
}

// Hands back its argument so that a caller can take a reference and store the pointer in one
// expression; NULL passes through.
STDbg* STDbg_AttachTo(STDbg* dbg) {
  if (dbg != nullptr) ++dbg->refCount;
  return dbg;
}

// Gives up one reference: a count of 2 drops to 1 and the object stays, a count of 1 drops to 0
// and frees it. After the call the caller must not use the pointer unless it holds another
// reference. The result is 0 in each case.
int STDbg_DetachFrom(STDbg* dbg) {
  if (dbg == nullptr) return 0;
  // Tested before the decrement, so the count never goes below zero. An object that nobody
  // attached to ends up here and is freed as well, with a warning.
  if (dbg->refCount == 0) {
    ST_WarningMessage("[STDbg_DetachFrom]: refCount underflow");
    STDbg_Free(dbg);
  } else if (--dbg->refCount == 0) {
    STDbg_Free(dbg);
  }
  return 0;
}

int STDbg_CompareMagic(const STDbg* dbg, const char* expectedMagic, const char* name, int quiet) {
  return ST_CompareXof(dbg->magic, expectedMagic, name, 0, 1, quiet);
}

// Reads the start of the file and sets dbg->version, which STDbg_ReadHead then uses to decide
// which fields exist. It must therefore run first, on the same stream. 0, or 1 on failure.
int STDbg_ReadVersionAndMagic(GFile* gfile, STDbg* dbg) {
  gf_set_reading(gfile, "the header");
  dbg->version = int32_t(gf_read_u32(gfile));
  const char* name = dbg->fileName ? dbg->fileName : "UNKNOWN";
  // Checked before the version is judged, so a failed read isn't reported as an unsupported
  // version.
  if (gf_has_error(gfile)) return 1;
  if (dbg->version < STDBG_OLDEST_VERSION) {
    ST_ErrorMessage("\"%s\" has version %d, which is no longer supported", name, dbg->version);
    return 1;
  }
  // The limit is the development version, which is itself accepted with a warning below, while the
  // message names the newest version.
  if (dbg->version > STDBG_DEVELOPMENT_VERSION) {
    const char* prog = gen_getprogname();
    ST_ErrorMessage("\"%s\" has version %d, %s only supports up to version %d", name,
                    dbg->version, (prog && *prog) ? prog : "this utility", STDBG_NEWEST_VERSION);
    return 1;
  }
  if (dbg->version == STDBG_DEVELOPMENT_VERSION)
    ST_WarningMessage("\"%s\" has version %d, which is the development version", name,
                      dbg->version);
  // A reload into the same object would otherwise leak the string from the earlier read.
  gen_free_and_null(&dbg->magic);
  dbg->magic = gf_read_string(gfile);
  if (gf_has_error(gfile)) return 1;
  // Only a warning: the function still returns 0, so dbg->magic can be NULL after success.
  if (dbg->magic == nullptr) ST_WarningMessage("\"%s\" has a NULL magic string\n", name);
  return 0;
}

// Continues right after the magic string. The order and width of the reads are the file format and
// must match STDbg_WriteHead step by step. Fields that the version doesn't have are set to a
// default first, so a reload doesn't keep values from an earlier file. 0, or 1 on failure.
int STDbg_ReadHead(GFile* g, STDbg* dbg) {
  const int32_t v = dbg->version;
  gf_set_reading(g, "the header");
  dbg->addressMode = mode_from_encoding(gf_read_u8(g));
  dbg->fIsDlOFile = gf_read_u8(g);
  // Before version 15 the file has no byte for this, and the fIsDlOFile value stands in for it.
  dbg->fHasAddresses = v >= 15 ? gf_read_u8(g) : dbg->fIsDlOFile;
  dbg->fHasSourceInfo = gf_read_u8(g);
  dbg->producerInfoA = dbg->producerType = dbg->specialCh = 0;
  dbg->producerProperties = 0;
  if (v >= 12) {
    dbg->producerInfoA = gf_read_u8(g);
    dbg->producerType = gf_read_u8(g);
    dbg->specialCh = gf_read_u8(g);
    if (v >= 21) {
      dbg->producerProperties = gf_read_u32(g);
    } else {
      uint32_t p = gf_read_u8(g);
      // Property 8 did not fit the old byte: property 7 stood for both.
      if (p & 0x80u) p |= 0x100u;
      // A byte of 0x81 becomes 0x181, while 0x01 stays 0x01.
      dbg->producerProperties = p;
    }
  }
  dbg->language = v >= 14 ? gf_read_u8(g) : 0;
  dbg->lcAbiStyle = dbg->lcAbiVersion = dbg->lcMangleStyle = dbg->lcMangleVersion = 0;
  if (v >= 23) {
    dbg->lcAbiStyle = gf_read_u8(g);
    dbg->lcAbiVersion = gf_read_u8(g);
    dbg->lcMangleStyle = gf_read_u8(g);
    dbg->lcMangleVersion = gf_read_u8(g);
  }
  dbg->compilationHostType = dbg->optionByteA = dbg->fCodeCoverageAnalysis = 0;
  dbg->optionFlags = dbg->optionByteB = 0;
  if (v >= 27) {
    dbg->compilationHostType = gf_read_u8(g);
    dbg->optionByteA = gf_read_u8(g);
    dbg->fCodeCoverageAnalysis = gf_read_u8(g);
    // Only the low two bits are kept, so a byte of 0x07 is stored as 3. STDbg_WriteHead applies
    // the same mask.
    dbg->optionFlags = uint8_t(gf_read_u8(g) & 3u);
    dbg->optionByteB = gf_read_u8(g);
  }
  dbg->iSymGlobal = int32_t(gf_read_u32(g));
  dbg->dnmStringBase = dbg->numDnmStrings = 0;
  // The two words are present only in such a file; reading them for another would shift every
  // later field by eight bytes.
  if (dbg->fIsDlOFile) {
    dbg->dnmStringBase = int32_t(gf_read_u32(g));
    dbg->numDnmStrings = int32_t(gf_read_u32(g));
  }
  dbg->numTables = gf_read_u8(g);
  // Entries past the 21 this format knows are read and dropped.  A reload
  // keeps each table's state (loaded, not wanted).
  for (STTable& e : dbg->head) e = STTable{0, 0, 0, 0, 0, e.state};
  // The file's own count still goes to STTable_ReadDirectory, so the whole directory is consumed.
  // A file with 15 tables fills entries 0 to 14 and leaves 15 to 20 zeroed, which makes them empty
  // tables.
  int kept = dbg->numTables < STDBG_NUM_TABLES ? int(dbg->numTables) : int(STDBG_NUM_TABLES);
  gf_set_reading(g, "the table directory");
  if (!gf_has_error(g)) STTable_ReadDirectory(g, dbg->head, kept, dbg->numTables, wide_offsets(dbg));
  // The frame format travels in the option bytes of the Frames entry, so this has to follow the
  // directory read and come before the sanity check, which tests it.
  dbg->frameFormat = dbg->head[STDBG_FRAMES].option1;
  dbg->frameOption = dbg->head[STDBG_FRAMES].option2 & 1u;
  // Tested before the sanity check, so that a read that failed is reported as an input error and
  // not as corruption.
  if (gf_has_error(g)) {
    ST_ReportIOError(g, 0, "reading .dbg header");
    return 1;
  }
  if (!STConfig_GetOption(STFLAG_NoSanityCheck) && STDbg_CheckHeadSanity(dbg) != 0) {
    STDbg_ReportFileError(dbg->symTab, 0, "Corruption in symbol file is detected:\n%s",
                          dbg->fileName ? dbg->fileName : "UNKNOWN");
    return 1;
  }
  return ST_ReportIOError(g, 0, "reading .dbg header") != 0 ? 1 : 0;
}

// Writes the layout of dbg->version, the mirror of the two read functions. The table offsets may
// not be final yet, so *offsetsPosition receives the place of the directory for
// STDbg_FixTableOffsets to rewrite later. 0, or -1 on failure.
int STDbg_WriteHead(GFile* g, STDbg* dbg, int64_t* offsetsPosition) {
  const int32_t v = dbg->version;
  gf_write_u32(g, uint32_t(v));
  gf_write_string(g, dbg->magic);
  gf_write_u8(g, uint8_t(gadr_encoding_from_mode(GAdrMode(dbg->addressMode))));
  gf_write_u8(g, dbg->fIsDlOFile);
  if (v >= 15) gf_write_u8(g, dbg->fHasAddresses);
  gf_write_u8(g, dbg->fHasSourceInfo);
  if (v >= 12) {
    gf_write_u8(g, dbg->producerInfoA);
    gf_write_u8(g, dbg->producerType);
    gf_write_u8(g, dbg->specialCh);
    // Versions 12 to 20 have one byte, which drops property 8. The reader restores it from
    // property 7: 0x180 is written as 0x80 and read back as 0x180.
    if (v >= 21)
      gf_write_u32(g, dbg->producerProperties);
    else
      gf_write_u8(g, uint8_t(dbg->producerProperties & 0xFFu));
  }
  if (v >= 14) gf_write_u8(g, dbg->language);
  if (v >= 23) {
    gf_write_u8(g, dbg->lcAbiStyle);
    gf_write_u8(g, dbg->lcAbiVersion);
    gf_write_u8(g, dbg->lcMangleStyle);
    gf_write_u8(g, dbg->lcMangleVersion);
  }
  if (v >= 27) {
    gf_write_u8(g, dbg->compilationHostType);
    gf_write_u8(g, dbg->optionByteA);
    gf_write_u8(g, dbg->fCodeCoverageAnalysis);
    gf_write_u8(g, uint8_t(dbg->optionFlags & 3u));
    gf_write_u8(g, dbg->optionByteB);
  }
  gf_write_u32(g, uint32_t(dbg->iSymGlobal));
  if (dbg->fIsDlOFile) {
    gf_write_u32(g, uint32_t(dbg->dnmStringBase));
    gf_write_u32(g, uint32_t(dbg->numDnmStrings));
  }
  // The full set is written whatever the file that was read had, and the object is updated to say
  // so.
  dbg->numTables = STDBG_NUM_TABLES;
  gf_write_u8(g, dbg->numTables);
  int64_t position = 0;
  STTable_WriteDirectory(g, dbg->head, STDBG_NUM_TABLES, &position, wide_offsets(dbg));
  if (offsetsPosition != nullptr) *offsetsPosition = position;
  return ST_ReportIOError(g, 0, "writing .dbg header") != 0 ? -1 : 0;
}

// The width of the offsets comes from dbg->version, so the version must be the same as when
// STDbg_WriteHead wrote the directory; another width would overwrite the wrong bytes. 0, or -1 on
// failure.
int STDbg_FixTableOffsets(GFile* g, STDbg* dbg, int64_t offsetsPosition) {
  STTable_RewriteDirectoryOffsets(g, dbg->head, STDBG_NUM_TABLES, offsetsPosition,
                                  wide_offsets(dbg));
  return ST_ReportIOError(g, 0, "fixing .dbg table offsets") != 0 ? -1 : 0;
}

// Stops at the first field out of range, reports it and returns 1; 0 when all tests pass. It
// changes nothing in the object. STDbg_ReadHead calls it once the directory is in, since some
// tests compare against table sizes.
int STDbg_CheckHeadSanity(const STDbg* dbg) {
  const char* const H = "[STDbg_CheckHeadSanity] ";
  if (dbg->version < 5 || dbg->version > 92) {
    ST_ErrorMessage("%sInvalid dbg version (%d)", H, dbg->version);
    return 1;
  }
  if (dbg->addressMode >= 11) {
    ST_ErrorMessage("%sInvalid address mode (%d)", H, dbg->addressMode);
    return 1;
  }
  if (dbg->fIsDlOFile > 1) {
    ST_ErrorMessage("%sInvalid fIsDlOFile flag (%d)", H, dbg->fIsDlOFile);
    return 1;
  }
  if (dbg->producerType > 32) {
    ST_ErrorMessage("%sInvalid producerType (%d)", H, dbg->producerType);
    return 1;
  }
  if (dbg->producerProperties >= 0x10000u) {
    ST_ErrorMessage("%sInvalid producerType (%d)", H, int(dbg->producerProperties));
    return 1;
  }
  if (!valid_language(dbg->language)) {
    ST_ErrorMessage("%sInvalid language (%d)", H, dbg->language);
    return 1;
  }
  if (dbg->compilationHostType > 6) {
    ST_ErrorMessage("%sInvalid compilationHostType (%d)", H, dbg->compilationHostType);
    return 1;
  }
  const struct {
    const char* name;
    uint8_t value;
  } styles[] = {{"lcAbiStyle", dbg->lcAbiStyle},
                {"lcAbiVersion", dbg->lcAbiVersion},
                {"lcMangleStyle", dbg->lcMangleStyle},
                {"lcMangleVersion", dbg->lcMangleVersion}};
  // Versions before 23 pass, because the reader set all four to 0.
  for (const auto& s : styles) {
    if (s.value > 16) {
      ST_ErrorMessage("%sInvalid %s (%d)", H, s.name, s.value);
      return 1;
    }
  }
  if (dbg->fCodeCoverageAnalysis > 2) {
    ST_ErrorMessage("%sInvalid fCodeCoverageAnalysis (%d)", H, dbg->fCodeCoverageAnalysis);
    return 1;
  }
  // -1 is accepted as it is; any other value must lie between 0 and the max of the Syms table, so
  // the directory has to be read by now.
  if (dbg->iSymGlobal != -1 &&
      (dbg->iSymGlobal < 0 || dbg->iSymGlobal > dbg->head[STDBG_SYMS].max)) {
    ST_ErrorMessage("%sInvalid iSymGlobal (%d)", H, dbg->iSymGlobal);
    return 1;
  }
  if (dbg->dnmStringBase < 0) {
    ST_ErrorMessage("%sInvalid dnmStringBase (%d)", H, dbg->dnmStringBase);
    return 1;
  }
  if (dbg->numDnmStrings < 0) {
    ST_ErrorMessage("%sInvalid numDnmStrings (%d)", H, dbg->numDnmStrings);
    return 1;
  }
  // More tables than the 21 known here are allowed, up to 61, as the reader skips the surplus
  // entries.
  if (dbg->numTables > 61) {
    ST_ErrorMessage("%sInvalid numTables (%d)", H, dbg->numTables);
    return 1;
  }
  // Limits the loop to entries that head has room for: with 25 tables in the file, 21 are checked.
  int held = dbg->numTables < STDBG_NUM_TABLES ? int(dbg->numTables) : int(STDBG_NUM_TABLES);
  for (int t = 0; t < held; ++t) {
    const STTable& e = dbg->head[t];
    if (e.offset < 0) {
      ST_ErrorMessage("%sInvalid offset 0x%I64x for table with index %d", H, e.offset, t);
      return 1;
    }
    if (e.max < 0) {
      ST_ErrorMessage("%sInvalid max %d for table with index %d", H, e.max, t);
      return 1;
    }
    if (e.reserved > 20) {
      ST_ErrorMessage("%sInvalid max %d for table with index %d", H, int(e.reserved), t);
      return 1;
    }
  }
  // Frame records are sized by the format; without a known one they could
  // be neither allocated nor indexed.
  if (dbg->frameFormat != 1 && dbg->frameFormat != 2 && dbg->head[STDBG_FRAMES].max > 0) {
    // Reached only when there are frame records; an empty Frames table passes with any format.
    ST_ErrorMessage("%sInvalid frame format (%d)", H, dbg->frameFormat);
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Strings

uint64_t STDbg_IssFromString(STDbg*, const char* s) { return ST_MemoryIssFromString(s); }

// Without an object the index is looked up as an in-memory string. With one, the lookup gets the
// object's own string table, the range described by dnmStringBase and numDnmStrings, and the
// shared strings if a dnm is attached.
const char* STDbg_StringFromIss(const STDbg* dbg, uint64_t iss) {
  if (dbg == nullptr) return ST_StringFromMemoryIss(iss);
  const STStringTable shared = STDnm_Strings(dbg->dnm);
  // Holds a pointer to the local shared, so it is good only for the call below and must not be
  // kept.
  const STDbgStringTables tables = {
      {static_cast<const char*>(dbg->tables[STDBG_STRINGS].array), dbg->tables[STDBG_STRINGS].count},
      dbg->dnmStringBase,
      dbg->numDnmStrings,
      dbg->dnm != nullptr ? &shared : nullptr,
  };
  return ST_StringFromDebugObjectIss(&tables, iss);
}

// ---------------------------------------------------------------------------
// The offset lists a relocation has applied

void STDbg_FreeRelocationLists(STDbg* dbg) {
  if (dbg == nullptr) return;
  // STNamedAdrListFree runs while the list record still exists; the record is freed after it and
  // the field cleared, so no stale pointer remains for a later call.
  for (void** field : {&dbg->appliedOffsets, &dbg->appliedRunTimeOffsets}) {
    ST_NamedAdrListFree(static_cast<STNamedAdrList*>(*field));
    gen_free_and_null(field);
  }
}

// ---------------------------------------------------------------------------
// The string-pair map

struct STStringPairNode {
  // Both keys are the node's own copies, made in STDbg_StringPairMapSet and freed in
  // STDbg_FreeStringPairMap.
  char* key1;
  char* key2;
  int32_t value;
  int32_t value2;
  // Links nodes whose keys fall into the same two buckets, the newest first.
  STStringPairNode* next;
};

namespace {

// Size of both levels: 63 slots chosen by key1, each leading to 63 chains chosen by key2.
// Allocation, lookup and freeing all rely on this one number.
constexpr uint32_t kBuckets = 63;

uint32_t bucket_of(const char* key) { return ST_RotateXorHash(key, nullptr) % kBuckets; }

// The chain head of (key1, key2); NULL when its second level is missing and
// create is false.
STStringPairNode** chain_of(STDbg* dbg, const char* key1, const char* key2, bool create) {
  // The first level must exist already; both callers see to that.
  STStringPairNode*** first = dbg->stringPairMap;
  const uint32_t i = bucket_of(key1);
  if (first[i] == nullptr) {
    if (!create) return nullptr;
    // Zeroed memory makes all 63 new chains empty. If the allocation fails the slot stays NULL,
    // and so does the result, even with create set.
    first[i] = static_cast<STStringPairNode**>(gen_hook_calloc(kBuckets, sizeof(STStringPairNode*)));
    if (first[i] == nullptr) return nullptr;
  }
  // Gives the address of the slot and not the node in it, so that the caller can put a new node in
  // front. Keys in buckets 5 and 12 give &first[5][12].
  return &first[i][bucket_of(key2)];
}

// Different pairs can share a chain, so both keys are compared in full, with case counting.
STStringPairNode* find(STStringPairNode* head, const char* key1, const char* key2) {
  for (STStringPairNode* n = head; n != nullptr; n = n->next)
    if (std::strcmp(n->key1, key1) == 0 && std::strcmp(n->key2, key2) == 0) return n;
  return nullptr;
}

}  // namespace

// Adds the pair or, if it is there already, replaces both values and leaves the count alone. The
// map is created on first use. When an allocation checked here fails, the function returns without
// storing the pair and without a message.
void STDbg_StringPairMapSet(STDbg* dbg, const char* key1, const char* key2, int32_t value,
                            int32_t value2) {
  if (dbg == nullptr || key1 == nullptr || key2 == nullptr) return;
  if (dbg->stringPairMap == nullptr) {
    dbg->stringPairMap =
        static_cast<STStringPairNode***>(gen_hook_calloc(kBuckets, sizeof(STStringPairNode**)));
    if (dbg->stringPairMap == nullptr) return;
    dbg->stringPairMapBuckets = kBuckets;
    dbg->stringPairMapCount = 0;
  }
  STStringPairNode** head = chain_of(dbg, key1, key2, true);
  if (head == nullptr) return;
  if (STStringPairNode* n = find(*head, key1, key2)) {
    n->value = value;
    n->value2 = value2;
    return;
  }
  auto* n = static_cast<STStringPairNode*>(gen_hook_calloc(1, sizeof(STStringPairNode)));
  if (n == nullptr) return;
  n->key1 = gen_strdup(key1);
  n->key2 = gen_strdup(key2);
  n->value = value;
  n->value2 = value2;
  // Linked in only after the node is filled, so the chain doesn't lead to a half-built node.
  n->next = *head;
  *head = n;
  ++dbg->stringPairMapCount;
}

// 0 is both the answer for an absent pair and a possible stored value. *value2 is written only
// when the pair is found, so a caller that must tell the two apart can preset it.
int32_t STDbg_StringPairMapGet(STDbg* dbg, const char* key1, const char* key2, int32_t* value2) {
  if (dbg == nullptr || key1 == nullptr || key2 == nullptr || dbg->stringPairMap == nullptr)
    return 0;
  STStringPairNode** head = chain_of(dbg, key1, key2, false);
  const STStringPairNode* n = head != nullptr ? find(*head, key1, key2) : nullptr;
  if (n == nullptr) return 0;
  if (value2 != nullptr) *value2 = n->value2;
  return n->value;
}

uint32_t STDbg_StringPairMapCount(const STDbg* dbg) {
  return dbg != nullptr ? dbg->stringPairMapCount : 0;
}

// Frees from the inside out: nodes with their keys, then each second level, then the first. The
// pointers and counts are reset, so a second call finds nothing to free and STDbg_StringPairMapSet
// can start a new map.
void STDbg_FreeStringPairMap(STDbg* dbg) {
  if (dbg == nullptr) return;
  if (dbg->stringPairMap != nullptr) {
    for (uint32_t i = 0; i < kBuckets; ++i) {
      STStringPairNode** second = dbg->stringPairMap[i];
      if (second == nullptr) continue;
      for (uint32_t j = 0; j < kBuckets; ++j) {
        for (STStringPairNode* n = second[j]; n != nullptr;) {
          // Taken before the node is freed, since n->next can't be read afterwards.
          STStringPairNode* after = n->next;
          gen_hook_free(n->key1);
          gen_hook_free(n->key2);
          gen_hook_free(n);
          if (dbg->stringPairMapCount > 0) --dbg->stringPairMapCount;
          n = after;
        }
        second[j] = nullptr;
      }
      gen_hook_free(second);
      dbg->stringPairMap[i] = nullptr;
    }
    gen_hook_free(dbg->stringPairMap);
    dbg->stringPairMap = nullptr;
  }
  dbg->stringPairMapBuckets = 0;
  dbg->stringPairMapCount = 0;
}

// Whole debug objects: open, read, write, allocation and growth.

#include "dbgobj/st_dbgobj.h"

#include <cstring>

#include "gen_mem.h"
#include "gen_str.h"
#include "dbgobj/st_dbgsym.h"
#include "dbgobj/st_dbgtab.h"
#include "namemap/st_dnm.h"
#include "container/st_gfile.h"
#include "base/st_message.h"
#include "container/st_table.h"

namespace {

inline bool valid_table(int t) { return t >= 0 && t < STDBG_NUM_TABLES; }

inline bool flag(int n) { return STConfig_GetOption(n) != 0; }

const char* name_of(const STDbg* dbg) { return dbg->fileName ? dbg->fileName : "UNKNOWN"; }

typedef int (*TableOp)(GFile*, STDbg*, int write);

// The order in which a whole object's tables are read and written.  Each
// table is found through its directory offset, so the order of reading
// does not depend on the order in the file.
const TableOp kTableOrder[] = {
    STDbg_SymTableIO,  // Syms with Sym Copy Forward
    STDbg_AuxTableIO,  // IAux Indirects, AuxTypes, Auxs
    STDbg_FileTableIO,
    STDbg_LineStabTableIO,
    STDbg_ProcTableIO,
    STDbg_TypedefTableIO,
    STDbg_FrameTableIO,
    STDbg_HashDefineHashTableIO,
    STDbg_HashDefineTableIO,
    STDbg_StaticCallTableIO,
    STDbg_CrossReferenceTableIO,
    STDbg_IncludeReferenceTableIO,
    STDbg_CodeTreeTableIO,
    STDbg_AttributeTableIO,
    STDbg_StringTableIO,
    STDbg_ActualCallTableIO,
    STDbg_StackFrameTableIO,
};

// Whether the object's format at its version stores table t at all.
bool stored_at_version(const STDbg* dbg, int t) {
  switch (t) {
    case STDBG_REFERENCES:
      return false;  // built in memory only
    case STDBG_SYMCOPYFORWARD:
      return dbg->version >= 16;
    case STDBG_CODETREES:
      return dbg->version >= 32;
    case STDBG_IAUXINDIRECTS:
      return dbg->version >= 30 && (dbg->head[t].option1 & 1u);
    case STDBG_FRAMES:
      return dbg->frameFormat == 1 || dbg->frameFormat == 2;
    default:
      return true;
  }
}

// Closes the mapping and the file of a record being read.
void close_file(STDbg* dbg) {
  if (dbg->mapHandle != gf_no_map_handle() && dbg->gfile != nullptr)
    gf_close_memory_map(dbg->gfile, dbg->mapHandle, dbg->mapSize);
  dbg->mapHandle = dbg->mapSize = gf_no_map_handle();
  if (dbg->gfile != nullptr) {
    gf_close(dbg->gfile);
    dbg->gfile = nullptr;
  }
}

// A failed read.  An object that others still hold (a reload of a loaded
// object) keeps its record: it is emptied and loses one reference, so that
// no holder is left with a freed record.
STDbg* drop_failed(STDbg* dbg) {
  dbg->fReading = 0;
  if (dbg->refCount > 1) {
    close_file(dbg);
    STDbg_FreeTables(dbg);
    --dbg->refCount;
    return nullptr;
  }
  STDbg_Free(dbg);
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Element sizes and allocation

int STDbg_TableElementSize(const STDbg* dbg, int t) {
  switch (t) {
    case STDBG_STRINGS:
    case STDBG_AUXTYPES:
      return 1;
    case STDBG_AUXS:
    case STDBG_SYMCOPYFORWARD:
    case STDBG_IAUXINDIRECTS:
    case STDBG_REFERENCES:
    case STDBG_HASHDEFINEHASHS:
    case STDBG_INCLUDEREFERENCES:
      return 4;
    case STDBG_FRAMES:
      switch (dbg->frameFormat) {
        case 0: return 0;
        case 1: return int(sizeof(STFrame1));
        case 2: return int(sizeof(STFrame2));
        default: return -1;
      }
    case STDBG_FILES: return int(sizeof(STFile));
    case STDBG_PROCS: return int(sizeof(STProc));
    case STDBG_SYMS: return int(sizeof(STSym));
    case STDBG_LINES: return int(sizeof(STLineStab));
    case STDBG_TYPEDEFS: return int(sizeof(STTypedef));
    case STDBG_HASHDEFINES: return int(sizeof(STHashDefine));
    case STDBG_STATICCALLS: return int(sizeof(STStaticCall));
    case STDBG_CROSSREFERENCES: return int(sizeof(STCrossReference));
    case STDBG_ATTRIBUTES: return int(sizeof(STAttribute));
    case STDBG_CODETREES: return int(sizeof(STCodeTree));
    case STDBG_ACTUALCALLS: return int(sizeof(STActualCall));
    case STDBG_STACKFRAMES: return int(sizeof(STStackFrame));
    default:
      return -1;
  }
}

int64_t STDbg_TableMinFileBytes(const STDbg* dbg, int t, const GFile* g) {
  const int32_t v = dbg->version;
  const bool c = g->compressed != 0;
  auto by = [c](int64_t compressed, int64_t fixed) { return c ? compressed : fixed; };
  switch (t) {
    case STDBG_STRINGS:
    case STDBG_AUXTYPES:
      return 1;
    case STDBG_AUXS:
    case STDBG_SYMCOPYFORWARD:
    case STDBG_IAUXINDIRECTS:
    case STDBG_REFERENCES:
      return 4;  // u32 words, raw or not
    case STDBG_FILES:
      return by(9, 30);
    case STDBG_PROCS:
      return by(12, 48);
    case STDBG_SYMS:
      return v < 11 ? by(13, 28) : by(5, 14);
    case STDBG_FRAMES: {
      int64_t words = dbg->frameFormat == 2 ? 8 : 4;
      return by(2, v >= 36 ? 16 : 8) + words;
    }
    case STDBG_TYPEDEFS:
    case STDBG_ATTRIBUTES:
      return by(2, 8);
    case STDBG_HASHDEFINEHASHS:
    case STDBG_INCLUDEREFERENCES:
      return by(1, 4);
    case STDBG_HASHDEFINES:
      return by(2, 8) + (v < 34 ? 2 : by(1, 4)) + (v >= 28 ? by(2, 8) : 0) +
             (v >= 32 ? by(1, 4) : 0);
    case STDBG_LINES:
      return by(2, 8);
    case STDBG_STATICCALLS:
      return v >= 33 ? by(2, 8) : by(1, 4);
    case STDBG_CROSSREFERENCES:
      return by(5, 17);
    case STDBG_CODETREES:
      return by(2, 8) + 4;
    case STDBG_ACTUALCALLS:
      return by(3, v >= 36 ? 16 : 12);
    case STDBG_STACKFRAMES:
      return by(3, 12);
    default:
      return 1;
  }
}

int STDbg_TableAlloc(STDbg* dbg, int t) {
  if (!valid_table(t)) return 1;
  STTable& e = dbg->head[t];
  STDbgSlot& s = dbg->tables[t];
  const int size = STDbg_TableElementSize(dbg, t);
  // Records without a size (Frames of no known format) cannot be held.
  if (size <= 0 && e.max > 0 && !(e.state & (ST_TABLE_NOT_WANTED | ST_TABLE_LOADED)) &&
      s.array == nullptr) {
    e.state |= ST_TABLE_NOT_WANTED;
    STTable_Free(&e, &s.count, &s.array);
    return 1;
  }
  return STTable_Alloc(&e, &s.count, &s.array, size) != 0 ? 1 : 0;
}

int STDbg_TableAllocForRead(GFile* g, STDbg* dbg, int t) {
  if (!valid_table(t)) return 1;
  STTable& e = dbg->head[t];
  // No file stores the location index, so what a directory says of it is
  // dropped: an index not built yet stays empty and is built on first use,
  // never taken from zeroed memory.
  if (t == STDBG_REFERENCES && dbg->tables[t].array == nullptr) e.max = 0;
  if (!(e.state & (ST_TABLE_NOT_WANTED | ST_TABLE_LOADED)) && dbg->tables[t].array == nullptr &&
      e.max > 0 && !STTable_MaxFitsFile(g, &e, STDbg_TableMinFileBytes(dbg, t, g))) {
    // The file ends before the records its directory claims (the table
    // is named below).
    gf_set_reading(g, nullptr);
    gf_set_short(g);
    ST_ErrorMessage("table \"%s\" of \"%s\" claims %d records, more than the file holds",
                    STDbg_TableName(dbg, t), name_of(dbg), e.max);
    return 1;
  }
  return STDbg_TableAlloc(dbg, t);
}

int STDbg_AllocTables(GFile* g, STDbg* dbg) {
  for (int t = 0; t < STDBG_NUM_TABLES; ++t) {
    if (STDbg_TableAllocForRead(g, dbg, t) != 0) {
      ST_ErrorMessageFlagged("Error while allocating tables for \"%s\"",
                             g->fileName ? g->fileName : name_of(dbg));
      STDbg_FreeTables(dbg);
      return 1;
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Growth

int STDbg_TableDouble(STDbg* dbg, int t, int32_t n) {
  if (!valid_table(t)) return -1;
  STTable& e = dbg->head[t];
  STDbgSlot& s = dbg->tables[t];
  const int size = STDbg_TableElementSize(dbg, t);
  int32_t newMax = n;
  if (n < 0) {
    // Growth reached from a file being read fails that read instead of
    // ending the process.
    newMax = dbg->fReading
                 ? STTable_GrowStepForRead("STDbg_TableDouble", STDbg_TableName(dbg, t), size,
                                           s.count, -n)
                 : STTable_GrowStep("STDbg_TableDouble", STDbg_TableName(dbg, t), size, s.count,
                                    -n);
    if (newMax < 0) return -1;
    if (flag(STFLAG_reportTableDoubling))
      ST_InfoMessage("[STDbg_TableDouble] %s from %d to %d", STDbg_TableName(dbg, t), e.max,
                     newMax);
  }
  if (size <= 0) return -1;
  e.max = newMax;
  STTable_AllocForBuild(&e, &s.count, &s.array, size);
  return 0;
}

int STDbg_TableGrow(STDbg* dbg, int t, int32_t n) {
  return STDbg_TableDouble(dbg, t, -(n > 1 ? n : 1));
}

int STDbg_TableSetSize(STDbg* dbg, int t, int32_t n) {
  if (!valid_table(t)) return -1;
  // As for name maps: the count claims no more than the room the array had
  // until it has grown to n.
  int32_t& count = dbg->tables[t].count;
  const int32_t before = count, room = dbg->head[t].max > 0 ? dbg->head[t].max : 0;
  count = n < room ? n : room;
  const int r = STDbg_TableDouble(dbg, t, n);
  count = r == 0 ? n : before;
  return r;
}

int STDbg_TableReserveFromHeadSize(STDbg* dbg, int t, int t2, int32_t n) {
  if (!valid_table(t) || !valid_table(t2)) return -1;
  return STDbg_TableDouble(dbg, t, dbg->head[t2].max + n);
}

// ---------------------------------------------------------------------------
// Mapping

bool STDbg_TableCanMap(const STDbg* dbg, int t, GFile* g) {
  if (t != STDBG_STRINGS && t != STDBG_SYMCOPYFORWARD) return false;
  return gf_can_map_hd_storage(g, STDbg_TableElementSize(dbg, t)) != 0;
}

void STDbg_PrepareTableMapping(GFile* g, STDbg* dbg, int write) {
  if (write) return;
  if (!flag(dbg->fIsDlOFile ? STFLAG_useFileMemoryMappingForDlo : STFLAG_useFileMemoryMappingForDbo))
    return;
  if (gf_memory_map(g, 1, &dbg->mapHandle, &dbg->mapSize) == gf_no_map_handle()) return;
  for (int t = 0; t < STDBG_NUM_TABLES; ++t)
    if (dbg->head[t].max != 0 && STDbg_TableCanMap(dbg, t, g)) dbg->head[t].state |= ST_TABLE_MAPPED;
}

// ---------------------------------------------------------------------------
// Reading

STDbg* STDbg_Open(STDbg* dbg, FILE* stream, const char* name, int loadConfiguration, int quiet,
                  int reuse) {
  const char* display = name != nullptr ? name : (stream != nullptr ? "UNKNOWN" : nullptr);
  if (dbg == nullptr) {
    dbg = static_cast<STDbg*>(gen_hook_calloc(1, sizeof(STDbg)));
    if (dbg == nullptr) return nullptr;
    dbg->fOwnsRecord = 1;
  } else if (reuse) {
    close_file(dbg);
    gen_free_and_null(&dbg->magic);
    gen_free_and_null(&dbg->fileName);
  } else {
    std::memset(dbg, 0, sizeof *dbg);
  }
  dbg->fileName = display != nullptr ? gen_strdup(display) : nullptr;
  dbg->mapHandle = dbg->mapSize = gf_no_map_handle();
  GFile* g = gf_open(nullptr, stream, stream != nullptr ? display : name);
  if (g != nullptr) {
    dbg->fReading = 1;
    dbg->gfile = g;
    dbg->loadConfiguration = loadConfiguration;
    dbg->iDlo = -1;
    if (STDbg_ReadVersionAndMagic(g, dbg) == 0) return dbg;
  }
  if (!quiet) ST_ErrorMessage("failed to read \"%s\"", display != nullptr ? display : "UNKNOWN");
  return drop_failed(dbg);
}

STDbg* STDbg_ReadTables(STDbg* dbg) {
  if (dbg == nullptr) return nullptr;
  GFile* g = dbg->gfile;
  // From the end of the magic string, wherever the file stands.
  bool failed = STDbg_ReReadHead(dbg) != 0;
  if (!failed) {
    STDbg_ResetProcCache(dbg);
    if (flag(STFLAG_setGAdrModeOnBuildReadWrite) && dbg->addressMode <= GADR_MODE_64BIT)
      gadr_set_mode(GAdrMode(dbg->addressMode));
    STDbg_PrepareTableMapping(g, dbg, 0);
    STDbg_ApplyLoadConfiguration(dbg);
    failed = STDbg_AllocTables(g, dbg) != 0;
  }
  for (TableOp op : kTableOrder) {
    if (failed) break;
    failed = op(g, dbg, 0) != 0;
  }
  if (!failed) {
    failed = gf_has_error(g) != 0;
    if (!failed) {
      close_file(dbg);
      if (!flag(STFLAG_NoSanityCheck) && STDbg_CheckSanity(dbg) != 0) {
        STDbg_ReportFileError(dbg->symTab, 0, "Corruption in symbol file is detected:\n%s",
                              name_of(dbg));
        failed = true;
      }
      if (!failed) STDbg_CheckLineStabLinks(dbg);
    }
  }
  if (!failed) {
    dbg->fReading = 0;
    // A reload keeps the references its holders have.
    if (dbg->refCount == 0) dbg->refCount = 1;
    return dbg;
  }
  int64_t at = 0;
  if (dbg->gfile != nullptr && gf_tell64(dbg->gfile, &at) >= 0)
    ST_ErrorMessage("failed while reading \"%s\" at 0x%I64x", name_of(dbg), at);
  else
    ST_ErrorMessage("failed while reading \"%s\"", name_of(dbg));
  return drop_failed(dbg);
}

STDbg* STDbg_Read(STDbg* dbg, FILE* stream, const char* name, int loadConfiguration) {
  return STDbg_ReadTables(STDbg_Open(dbg, stream, name, loadConfiguration, 1, 0));
}

STDbg* STDbg_ReadWithMagicCheck(STDbg* dbg, FILE* stream, const char* name,
                                int loadConfiguration, const char* expectedMagic, int quiet,
                                int acceptYounger, int reuse) {
  dbg = STDbg_Open(dbg, stream, name, loadConfiguration, quiet, reuse);
  if (dbg == nullptr) return nullptr;
  int r = STDbg_CompareMagic(dbg, expectedMagic, name, quiet);
  if (acceptYounger && r == 5) {
    dbg->fMagicYounger = 1;
  } else if (r != 0) {
    if (!quiet) {
      ST_ErrorMessage("magic from dbg (%s) does not match magic from dlo (%s): %d",
                      dbg->magic ? dbg->magic : "null", expectedMagic ? expectedMagic : "null", r);
      if (!flag(STFLAG_NoSanityCheck))
        STDbg_ReportFileError(dbg->symTab, 0,
                              "Corruption (invalid magic) in symbol file is detected:\n%s",
                              name_of(dbg));
    }
    return drop_failed(dbg);
  }
  return STDbg_ReadTables(dbg);
}

int STDbg_ReReadHead(STDbg* dbg) {
  if (dbg == nullptr || dbg->gfile == nullptr) return 1;
  GFile* g = dbg->gfile;
  // Past the container header, the version and the magic string.
  gf_set_reading(g, "the header");
  if (gf_seek64(g, 20) < 0) return 1;
  gf_read_u32(g);
  gen_hook_free(gf_read_string(g));
  if (gf_has_error(g)) return 1;
  return STDbg_ReadHead(g, dbg);
}

// ---------------------------------------------------------------------------
// Writing

int STDbg_Write(STDbg* dbg, FILE* stream, const char* name) {
  if (dbg == nullptr) return 1;
  const char* display = name != nullptr ? name : (stream != nullptr ? "UNKNOWN" : "");
  GFile* g = nullptr;
  bool failed = dbg->addressMode > GADR_MODE_64BIT;
  if (!failed) {
    g = gf_create(nullptr, stream, name, dbg->fIsDlOFile ? GF_KIND_DLO : GF_KIND_DEBUG_OBJECT,
                  flag(STFLAG_compress) ? 1 : 0, GAdrMode(dbg->addressMode),
                  flag(STFLAG_useDescriptors) ? 1 : 0, dbg->version >= 18 ? 1 : 0);
    failed = g == nullptr;
  }
  // The directory as this version stores it: every table's max is its
  // count, tables the version does not store are empty, and the frame
  // format and option come from the record.  Entries changed only for the
  // file are put back afterwards.
  STTable saved[STDBG_NUM_TABLES];
  std::memcpy(saved, dbg->head, sizeof saved);
  bool restore[STDBG_NUM_TABLES] = {};
  dbg->head[STDBG_FRAMES].option1 = dbg->frameFormat;
  dbg->head[STDBG_FRAMES].option2 =
      uint8_t((dbg->head[STDBG_FRAMES].option2 & ~1u) | (dbg->frameOption & 1u));
  for (int t = 0; t < STDBG_NUM_TABLES; ++t) {
    if (stored_at_version(dbg, t)) {
      dbg->head[t].max = dbg->tables[t].count;
    } else {
      dbg->head[t].max = 0;
      restore[t] = true;
    }
  }
  // Below version 30 the aux tables carry no IAux Indirects.
  if (dbg->version < 30) {
    dbg->head[STDBG_IAUXINDIRECTS].option1 &= uint8_t(~1u);
    restore[STDBG_IAUXINDIRECTS] = true;
  }
  if (!failed) {
    dbg->fWriting = 1;
    int64_t offsets = 0;
    failed = STDbg_WriteHead(g, dbg, &offsets) != 0;
    for (TableOp op : kTableOrder) {
      if (failed) break;
      failed = op(g, dbg, 1) != 0;
    }
    if (!failed) failed = STDbg_FixTableOffsets(g, dbg, offsets) != 0;
  }
  for (int t = 0; t < STDBG_NUM_TABLES; ++t) {
    if (!restore[t]) continue;
    dbg->head[t].max = saved[t].max;
    dbg->head[t].option1 = saved[t].option1;
  }
  if (g != nullptr) {
    failed = gf_has_error(g) != 0 || failed;
    // gf_close does not flush a stream it does not own.
    if (stream != nullptr && std::fflush(stream) != 0) failed = true;
    gf_close(g);
  }
  dbg->fWriting = 0;
  if (!failed) return 0;
  ST_ErrorMessageFlagged("failed to write \"%s\"", display);
  return 1;
}

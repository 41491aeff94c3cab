// Name maps: the in-memory record of one linked program's name map, its
// file layout (a GFile of kind 3: header, a directory of 36 tables, the
// tables), table metadata, load configurations, table storage and growth,
// reading and writing whole name maps, and the reference count.
//
// A name map is read from hostile files: directory sizes are bounded by the
// bytes left in the file before anything is allocated, and tables that the
// file's version does not have are forced empty.
#pragma once

#include <cstdint>
#include <cstdio>

#include "gadr.h"
#include "base/st_string.h"
#include "container/st_table.h"

struct GFile;
struct STSymTab;
struct STNamedAdrList;
struct STDbg;

enum : int32_t {
  ST_DNM_MIN_VERSION = 10,
  ST_DNM_MAX_VERSION = 43,  // the highest released version
  ST_DNM_DEV_VERSION = 44,  // read with a warning
  ST_DNM_NUM_TABLES = 36,
  ST_DNM_MAX_FILE_TABLES = 76,
};

// Table kinds: the directory position of each table.
enum STDnmTable : int {
  STDNM_Strings = 0,
  STDNM_Sections = 1,
  STDNM_DloFiles = 2,
  STDNM_Files = 3,
  STDNM_FilesByBaseName = 4,
  STDNM_FilesByRelName = 5,
  STDNM_FilesByFullName = 6,
  STDNM_Labels = 7,
  STDNM_LabelsByAdr = 8,
  STDNM_LabelsByUseName = 9,
  STDNM_LabelsByMangledName = 10,
  STDNM_LabelsByLinkName = 11,
  STDNM_Types = 12,
  STDNM_TypesByMangledName = 13,
  STDNM_Libraries = 14,
  STDNM_Updates = 15,
  STDNM_StaticLabels = 16,
  STDNM_DloFilesByOffset = 17,
  STDNM_DloFileUpdateLinks = 18,
  STDNM_LabelUpdateLinks = 19,
  STDNM_LinkedAgainsts = 20,
  STDNM_LabelsByAgainstAdr = 21,
  STDNM_LabelsByReg = 22,
  STDNM_LabelsByRegPlusOffset = 23,
  STDNM_Stubs = 24,
  STDNM_StubsByLinkName = 25,
  STDNM_StubsByAdr = 26,
  STDNM_UnqualifiedMembers = 27,
  STDNM_TypesByUseName = 28,
  STDNM_SectionsByAdr = 29,
  STDNM_Attributes = 30,
  STDNM_HashDefineHashs = 31,
  STDNM_HashDefines = 32,
  STDNM_CppTypesByRevUseName = 33,
  STDNM_TraceRegions = 34,
  STDNM_HeaderSymbols = 35,
};

// dnmFlags bits.
enum : uint8_t {
  STDNM_FLAG_FILES_BY_REL_NAME = 1u << 0,
  STDNM_FLAG_SYMTAB_4 = 1u << 1,
  STDNM_FLAG_SYMTAB_16 = 1u << 2,
};

// One table slot of the record: the element count and the array.
struct STDnmTableSlot {
  int32_t count;
  void* array;
};

// What a source-file search found out about the order of one Files index:
// for the index table (its positions and count) and the separator rule
// (FixAnyHostPath) it was found under, whether the positions are in the
// order of the search's path comparison.
struct STDnmPathOrder {
  const int32_t* positions;  // NULL until found out
  int32_t count;
  uint8_t anyHostPath;
  uint8_t inOrder;
};

struct STDnm {
  // Header.
  uint32_t version;
  char* magic;
  char* origMagic;
  char* updateMagic;
  char* updateOrigMagic;
  GAdrMode addressMode;
  uint8_t endianFlag;
  uint8_t runTimeRelocatable;
  uint8_t optionByteA;
  uint8_t isUpdate;
  uint8_t inPlaceUpdate;
  uint8_t optionByteB;
  uint8_t objectModuleFormat;
  uint8_t objectModuleType;
  uint8_t optionByteC;
  uint8_t fileTextDataOverlap;
  uint8_t optionByteD;
  uint8_t optionByteE;
  uint8_t labelsHaveSectionIds;
  uint8_t bytesPerTextAddressUnit;
  uint8_t bytesPerDataAddressUnit;
  uint8_t optionByteF;
  uint8_t optionByteG;
  uint8_t optionByteH;
  uint8_t strictTextData;
  uint8_t cppAbiStyle;
  uint8_t cppMangleStyle;
  uint8_t optionByteI;
  GAdr textAdrA;
  GAdr textAdrB;
  uint32_t execMtime;
  uint32_t iDloFileUpdateLinkBase;
  uint32_t iLinkLabelUpdateLinkBase;
  uint32_t fileNumTextLabelsByAdr;
  uint8_t encodingType;
  uint8_t dnmFlags;
  uint8_t optionByteJ;
  uint8_t optionByteK;
  uint32_t optionWordA;
  uint32_t optionWordB;
  uint8_t numTables;  // as read; always written as 36

  STTable head[ST_DNM_NUM_TABLES];

  int32_t dnmIndex;  // attach position, -1 when not attached
  STSymTab* symTab;
  char* displayName;
  char* fileName;
  char* dlaFileName;
  int32_t dlaMtime;
  int32_t rebuiltWarnings;
  // The .dla was refused as no archive, or as no regular file, and that was
  // said once; cleared when it opens as an archive again.
  uint8_t dlaRefusalReported;
  char* execFileName;
  char* execFileNameCopy;
  int32_t execFileMtime;
  char* archiveName;
  char** archiveMembers;
  int32_t iArchiveExec;
  int32_t iArchiveDnm;
  int32_t iArchiveQfl;
  uint8_t relocationFlags;
  char* directory;
  STDnm* origDnm;
  STDnm* prevUpdateDnm;
  STDnm* nextUpdateDnm;
  int32_t loadConfiguration;
  int32_t wantedTables[ST_DNM_NUM_TABLES];
  STNamedAdrList* offsets;
  STNamedAdrList* runTimeOffsets;
  STNamedAdrList* initOffsets;
  uint8_t fInitOffsetsDone;
  uint8_t fOffset;
  uint8_t fRunTimeOffset;
  uint8_t fRunTimeRelocated;
  uint8_t textDataOverlap;
  uint32_t numTextLabelsByAdr;
  GFile* gfile;
  uint64_t mapHandle;
  uint64_t mapSize;
  uint8_t fReading;
  uint8_t fWriting;
  uint32_t refCount;
  uint8_t fOwnsRecord;
  int32_t sectionByIdCacheId;
  int32_t sectionByIdCacheIndex;
  int32_t labelByAdrCache;
  int32_t sectionByAdrCache;
  uint8_t fCppTypesByRevUseNameBuilt;  // the reverse type index was built
  // Whether Files / Base Name, Rel Name and Full Name are in the order of
  // the path comparison the source-file searches use (st_dnmsrc.cpp).
  STDnmPathOrder filesPathOrder[3];
  // Tested by search-order policies 1 and 2; set by the host, never by the
  // library.
  uint8_t preferenceMark;
  void* stringIndex;  // while building the Strings table
  // Table slots in record order (see STDnm_TableCountField for a kind's).
  STDnmTableSlot slots[ST_DNM_NUM_TABLES];
};

// Table metadata; a kind outside 0 to 35 gives the stated default.
const char* STDnm_TableName(const STDnm* dnm, int t);  // "Unknown"
int STDnm_TableElementSize(const STDnm* dnm, int t);   // -1
int STDnm_TableMaxFromHead(const STDnm* dnm, int t);   // 0
int64_t STDnm_TableOffsetFromHead(const STDnm* dnm, int t);  // -1
int STDnm_TableOptionFromHead(const STDnm* dnm, int t, int which);  // 0
int STDnm_TableReservedFromHead(const STDnm* dnm, int t);  // 0
bool STDnm_TableCanMap(const STDnm* dnm, int t, GFile* gfile);
int32_t* STDnm_TableCountField(STDnm* dnm, int t);
void** STDnm_TableArrayField(STDnm* dnm, int t);
// The first version whose files hold table t (0 for tables present in every
// version; the memory-only kind 33 answers INT32_MAX).
int32_t STDnm_TableFirstVersion(int t);
// The smallest number of file bytes one element of table t takes at the
// given version and encoding: what bounds a directory max before
// allocation.
int64_t STDnm_TableMinFileBytes(int t, int32_t version, int compressed);

// Load configurations.
int STDnm_TablesFromLoadConfiguration(int configuration, int32_t* wanted);
int STDnm_ApplyLoadConfiguration(STDnm* dnm);
bool STDnm_IsTableLoaded(const STDnm* dnm, int t);

// Allocation for reading.
int STDnm_TableAlloc(STDnm* dnm, int t);
int STDnm_TableFree(STDnm* dnm, int t);
int STDnm_AllocTables(GFile* gfile, STDnm* dnm);
int STDnm_FreeTables(STDnm* dnm);

// The frame and payloads of one table.
int STDnm_TableStart(GFile* gfile, STDnm* dnm, int t, int write);
int STDnm_TableEnd(GFile* gfile, STDnm* dnm, int t, int write);
int STDnm_ByteTableIO(GFile* gfile, STDnm* dnm, int t, int standalone, int write);
int STDnm_WordTableIO(GFile* gfile, STDnm* dnm, int t, int standalone, int write);
int STDnm_MapTables(GFile* gfile, STDnm* dnm, int write);

// Growth for building.
int STDnm_TableDouble(STDnm* dnm, int t, int32_t n);
int STDnm_TableGrow(STDnm* dnm, int t, int32_t n);
int STDnm_TableSetSize(STDnm* dnm, int t, int32_t n);
int STDnm_TableResize(STDnm* dnm, int t, int32_t n);
int STDnm_TableAllocFromHeadSize(STDnm* dnm, int t);
int STDnm_TableReserveFromHeadSize(STDnm* dnm, int t, int t2, int32_t n);
int STDnm_TableEnsureRoom(STDnm* dnm, int t, int32_t n);
int STDnm_ResetLookupCaches(STDnm* dnm);

// A zero-filled record owned by nobody but its creator (refCount 1,
// dnmIndex -1, caches empty); NULL when allocation fails.
STDnm* STDnm_Create(int32_t version, const char* fileName);

// Whole name maps.
STDnm* STDnm_Read(STDnm* dnm, FILE* stream, const char* path, int loadConfiguration);
int STDnm_ReadHead(GFile* gfile, STDnm* dnm);
int STDnm_WriteHead(GFile* gfile, STDnm* dnm, int64_t* directoryPosition);
int STDnm_FixTableOffsets(GFile* gfile, STDnm* dnm, int64_t directoryPosition);
int STDnm_Write(STDnm* dnm);
int STDnm_Free(STDnm* dnm);
STDnm* STDnm_AttachTo(STDnm* dnm);
STDnm* STDnm_DetachFrom(STDnm* dnm);

// Checks of a name map read from a file: 0 when sound, else 1 after one
// error naming the check and the bad value.  The header check covers the
// header fields, the directory entries and index tables no longer than
// their base tables; the table check compares each table's count with its
// directory max (0 for tables not wanted).
int STDnm_CheckHeadSanity(const STDnm* dnm);
int STDnm_CheckSanity(STDnm* dnm);

// Reports about damaged symbol files: the first one per symbol table goes to
// its client (code 12, or 11 for a warning); without a symbol table (the one
// set as the error symbol table, else none) the text is kept until taken.
void STDbg_SetErrorSymTab(STSymTab* symTab);
void STDbg_ReportFileError(STSymTab* symTab, int isWarning, const char* format, ...);
// The kept text (the caller frees it); with take the record is cleared,
// else a copy is answered.
char* STDbg_TakeLastError(int* code, int take);
// Forgets the reporting state (tests).
void STDbg_ResetFileErrorsForTesting();

// Strings: the rules of base/st_string.h over the name map's Strings table.
// Name maps store memory-resident strings like every other holder.
STStringTable STDnm_Strings(STDnm* dnm);  // {NULL, 0} for a NULL name map
const char* STDnm_StringFromIss(STDnm* dnm, uint64_t iss);
uint64_t STDnm_IssFromString(STDnm* dnm, const char* s);

// The client's calls that go through a name map's symbol table (the
// dispatch rules of base/st_client.h).
struct STSourceFile;
// Through a name map's symbol table: the start and end of its run-time
// relocation (0 from the start lets it go on) and the run-time address of a
// link name during it.
int STClient_RunTimeRelocateBegin(STDnm* dnm);
int STClient_RunTimeAddressFromName(GAdr* result, STDnm* dnm, const char* linkName);
int STClient_RunTimeRelocateEnd(STDnm* dnm);
// Through the record's name map's symbol table: 0 when the client stored
// the file's resolved name in the record.
int STClient_ResolveSourceFileName(STSourceFile* file);

// The address mode of a symbol table's attached name maps: the mode of the
// first attached past position 0 (the special name map has none), with a
// warning when another differs; the mode in force without a symbol table.
// Unless asked to check the maps (ST_SetCheckAddressModes) with two or more
// attached, the mode follows the architecture record's address size.
GAdrMode ST_GAdrModeFromSymTab(STSymTab* symTab);
GAdrMode ST_CheckedGAdrModeFromSymTab(STSymTab* symTab, int* found);
int ST_SetGAdrModeFromSymTab(STSymTab* symTab);
STSymTab* ST_SetCheckAddressModes(STSymTab* symTab, int on);

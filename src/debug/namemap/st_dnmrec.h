// Name-map table records: the in-memory records of the record tables of a
// name map, their flag bytes, the input/output operation of each table
// group (the base table's records followed by its embedded index tables)
// per file version, the record checks run while reading, and the bounds
// checks of index entries that every read applies.
//
// Every record is exactly the table's element size (STDnm_TableElementSize),
// so code that walks a table by its element size and code that indexes the
// record arrays agree.  String fields are string indexes into the Strings
// table.
#pragma once

#include <cstdint>

#include "gadr.h"
#include "namemap/st_macrorec.h"

struct GFile;
struct STDnm;
struct STDbg;

// Sections (kind 1).
struct STSection {
  int64_t name;
  int64_t otherName;  // kept and written back
  GAdr begin;         // the section covers [begin, end)
  GAdr end;
  uint64_t fileOffset;
  uint64_t extraValue64;  // kept; 0 below version 34
  int32_t extraValue;     // kept
  uint32_t extraWord;     // kept; 0 below version 34
  int32_t sectionId;      // -1 below version 24
  int32_t extraIndexA;    // kept; -1 below version 24
  int32_t extraIndexB;    // kept; -1 below version 30
  uint8_t sc;
  uint8_t flags[2];  // file bits 0 to 9 (STSectionFlagMap)
  uint8_t spare0;
  STDnm* dnm;
  uint8_t spare[24];
};

// Dlo Files (kind 2).
struct STDloFile {
  int64_t name;
  int64_t baseName;
  int64_t path;
  int64_t magic;
  int64_t origMagic;
  int32_t iTopLevelSourceFile;  // index into Files, -1 none
  int32_t iLibrary;             // index into Libraries, -1 none
  int64_t objectFileBaseName;   // 0 below version 11
  uint32_t timeStamp;
  uint8_t language;  // 31 below version 19
  uint8_t flags[2];  // file bits 0 to 11 (STDloFileFlagMap)
  uint8_t loadType;  // memory only
  uint64_t dlaOffset;  // member offset inside the .dla; all ones: no member
  STDnm* dnm;
  // Memory only.
  STDbg* dbg;           // the loaded debug object (one reference), or NULL
  uint8_t kindBits;     // three-bit field (2 in the special record)
  uint8_t spare0;
  uint16_t status;      // load failed, search exclusion
  uint32_t spare1;
  STDloFile* nextUpdateDloFile;
  STDloFile* prevUpdateDloFile;
  uint8_t spare[56];
};

// Files (kind 3).
struct STSourceFile {
  int64_t baseName;
  int64_t relName;
  int64_t fullName;
  int32_t extraIndex;  // kept
  int32_t extraValue;  // kept
  int32_t iDbg;        // index into Dlo Files, -1 none
  int32_t iFile;       // index inside that object, -1 none
  uint8_t language;    // 255 below version 15
  uint8_t extraByte;   // kept; 0 below version 15
  uint8_t flags[1];    // file bits 0 to 3; 0 below version 17
  uint8_t memoryFlags;  // memory only: bit 1 explicit path used, bits 2-4 source state
  uint32_t spare0;
  STDnm* dnm;
  // Memory only, zero after reading; owned and freed with the name map.
  char* explicitPath;
  char* resolvedPath;
  void* ownedValue;
  uint8_t spare[24];
};

// Labels (kind 7).
struct STLinkLabel {
  int64_t useName;
  int64_t mangledName;
  int64_t linkName;
  int32_t iDbg;       // index into Dlo Files, -1 none
  int32_t iSym;       // symbol in that object, -1 none
  int32_t iFile;      // index into Files, -1 none (-1 below version 14)
  int32_t sectionId;  // -1 unless the map's labels carry section ids
  GAdr address;       // for Labels / Reg the low word is the register
  int64_t regOffset;  // memory only, 0 after reading
  int64_t size;
  uint8_t sc;
  uint8_t llc;
  uint8_t extraByte;  // kept
  uint8_t flags[4];   // file bits 0 to 24 (STLinkLabelFlagMap)
  uint8_t spare0;
  STDnm* dnm;
  uint8_t spare[24];
};

// Types (kind 12).
struct STUserType {
  int64_t useName;
  int64_t mangledName;
  int32_t iDbg;
  int32_t iSym;
  int64_t size;  // 0 below version 33
  uint8_t stm;
  uint8_t flags[1];  // file bits 0 to 3; 0 below version 18
  uint8_t spare0[6];
  STDnm* dnm;
};

// Unqualified Members (kind 27).
struct STUnqualifiedMember {
  int64_t useName;
  int32_t iUserType;  // index into Types
  int16_t iMember;
  uint16_t spare0;
  STDnm* dnm;
};

// Libraries (kind 14).
struct STLibrary {
  int64_t name;
  int64_t baseName;
  STDnm* dnm;
};

// Updates (kind 15).
struct STUpdateInfo {
  int64_t baseName;
  int64_t magic;
  int64_t updateMagic;
  int64_t updateOrigMagic;
  int32_t modificationTime;
  int32_t iDloFileBase;  // first Dlo Files index that the update brought
  int32_t iLinkLabelBase;
  int32_t iLibraryBase;
  STDnm* dnm;
};

// Linked Againsts (kind 20).
struct STLinkAgainst {
  int64_t execBaseName;
  int64_t execRelName;
  int64_t execFullName;
  int64_t magic;
  STDnm* dnm;
  uint8_t spare[8];
};

// Stubs (kind 24).
struct STLinkageStub {
  int64_t linkName;
  int32_t iLinkageSection;  // sectionId of the section holding the stub, -1 none
  int32_t size;
  GAdr address;
  STDnm* dnm;
};

// Attributes (kind 30) and HashDefines (kind 32) with HashDefineHashs
// (kind 31): STAttribute and STHashDefine of st_macrorec.h.

// TraceRegions (kind 34).  No owner link.
struct STTraceRegion {
  GAdr adr;
  int32_t size;
  uint8_t kind;  // below 11
  uint8_t spare[3];
};

// Header Symbols (kind 35).  No owner link.
struct STHeaderSymbol {
  int32_t iSourceFile;
  int32_t iLine;
  int32_t iDbg;
};

// ---------------------------------------------------------------------------
// Flag bytes.  A record keeps its file flag bits in flag bytes; bits[8 * b
// + i] is the file bit held by value (1 << i) of flag byte b, -1 for a value
// that holds none.

struct STFlagMap {
  int nBytes;
  const int8_t* bits;
};

extern const STFlagMap STLinkLabelFlagMap;   // 25 bits in 4 bytes
extern const STFlagMap STSectionFlagMap;     // 10 bits in 2 bytes
extern const STFlagMap STDloFileFlagMap;     // 12 bits in 2 bytes
extern const STFlagMap STUserTypeFlagMap;    // 4 bits in 1 byte
extern const STFlagMap STSourceFileFlagMap;  // 4 bits in 1 byte

// File bits from flag bytes, and flag bytes from file bits (bits the map
// does not hold are dropped).
uint32_t ST_FileBitsFromFlagBytes(const STFlagMap& map, const uint8_t* bytes);
void ST_FlagBytesFromFileBits(const STFlagMap& map, uint32_t fileBits, uint8_t* bytes);
// The flag byte and value that hold a file bit: 0 and *byte, *value set,
// or -1 when the map holds no such bit.
int ST_FlagByteOfFileBit(const STFlagMap& map, int fileBit, int* byte, uint8_t* value);
// Whether a record's flag bytes hold a file bit set, and setting it.
bool ST_FlagBytesTestFileBit(const STFlagMap& map, const uint8_t* bytes, int fileBit);
void ST_FlagBytesSetFileBit(const STFlagMap& map, uint8_t* bytes, int fileBit, bool on);

// ---------------------------------------------------------------------------
// Table group input/output: (gfile, dnm, write) -> 0, or 1 on failure.
// Reading fills the group's tables of the name map (allocated beforehand
// from the directory); writing writes them at the name map's version and
// sets their directory entries.  Tables the version does not have are not
// written and keep max 0.

int STDnm_StringTableIO(GFile* gfile, STDnm* dnm, int write);
int STDnm_SectionTableIO(GFile* gfile, STDnm* dnm, int write);
int STDnm_DloFileTableIO(GFile* gfile, STDnm* dnm, int write);
int STDnm_SourceFileTableIO(GFile* gfile, STDnm* dnm, int write);
int STDnm_LinkLabelTableIO(GFile* gfile, STDnm* dnm, int write);
int STDnm_UserTypeTableIO(GFile* gfile, STDnm* dnm, int write);
int STDnm_UnqualifiedMemberTableIO(GFile* gfile, STDnm* dnm, int write);
int STDnm_LibraryTableIO(GFile* gfile, STDnm* dnm, int write);
int STDnm_UpdateInfoTableIO(GFile* gfile, STDnm* dnm, int write);
int STDnm_LinkAgainstTableIO(GFile* gfile, STDnm* dnm, int write);
int STDnm_LinkageStubTableIO(GFile* gfile, STDnm* dnm, int write);
int STDnm_AttributeTableIO(GFile* gfile, STDnm* dnm, int write);
int STDnm_HashDefineTableIO(GFile* gfile, STDnm* dnm, int write);
int STDnm_TraceRegionTableIO(GFile* gfile, STDnm* dnm, int write);
int STDnm_HeaderSymbolTableIO(GFile* gfile, STDnm* dnm, int write);

// ---------------------------------------------------------------------------
// Record checks, run on each record as it is read unless NoSanityCheck is
// set: 0 when sound, else 1 after one error naming the check and the value.

int STDnm_CheckSectionSanity(const STDnm* dnm, const STSection* r);
int STDnm_CheckLinkLabelSanity(const STDnm* dnm, const STLinkLabel* r);

// The label check in two steps, so that a reader can test each label as it
// decodes it and report only a failure: the bounds a label is held to (the
// directory sizes of Strings, Dlo Files and Files), the first condition
// the label breaks (0 when sound), and the error of that condition
// (STDnm_CheckLinkLabelSanity is the three in turn).  In the check's
// order the conditions are: useName, mangledName and linkName in Strings;
// iDbg -1 or in Dlo Files; iSym at least -1; iFile -1 or in Files; size
// not negative; sc below 43; llc below 23.
struct STLinkLabelLimits {
  uint64_t strings;   // a string index v is sound when uint64_t(v) < strings
  uint64_t dloFiles;  // an index v is -1 or in its table when uint64_t(v + 1) < this
  uint64_t files;
};
STLinkLabelLimits STDnm_LinkLabelLimits(const STDnm* dnm);
inline int STDnm_LinkLabelFaultOf(const STLinkLabelLimits& l, int64_t useName,
                                  int64_t mangledName, int64_t linkName, int32_t iDbg,
                                  int32_t iSym, int32_t iFile, int64_t size, uint8_t sc,
                                  uint8_t llc) {
  // The conditions in the check's order; a string index is sound when it
  // is below the table's size as an unsigned value (a negative one is not),
  // an index that may be -1 when one more is at most the table's size.
  const uint64_t names[3] = {uint64_t(useName), uint64_t(mangledName), uint64_t(linkName)};
  const bool dbgOk = uint64_t(int64_t(iDbg) + 1) < l.dloFiles, symOk = iSym >= -1,
             fileOk = uint64_t(int64_t(iFile) + 1) < l.files, sizeOk = size >= 0,
             scOk = sc < 43, llcOk = llc < 23;
  // A sound label, the common case, is one test of them all: the three
  // names through their largest.
  const uint64_t most = names[0] > names[1] ? names[0] : names[1];
  if (((most > names[2] ? most : names[2]) < l.strings) & dbgOk & symOk & fileOk & sizeOk & scOk &
      llcOk)
    return 0;
  for (int k = 0; k < 3; ++k)
    if (names[k] >= l.strings) return k + 1;
  return !dbgOk ? 4 : !symOk ? 5 : !fileOk ? 6 : !sizeOk ? 7 : !scOk ? 8 : 9;
}
inline int STDnm_LinkLabelFault(const STLinkLabelLimits& l, const STLinkLabel* r) {
  return STDnm_LinkLabelFaultOf(l, r->useName, r->mangledName, r->linkName, r->iDbg, r->iSym,
                                r->iFile, r->size, r->sc, r->llc);
}
// 0 for fault 0, else 1 after the error of that fault.
int STDnm_ReportLinkLabelFault(int fault, const STLinkLabel* r);
int STDnm_CheckLinkageStubSanity(const STDnm* dnm, const STLinkageStub* r);
int STDnm_CheckSourceFileSanity(const STDnm* dnm, const STSourceFile* r);
int STDnm_CheckTypeSanity(const STDnm* dnm, const STUserType* r);
int STDnm_CheckUnqualifiedMemberSanity(const STDnm* dnm, const STUnqualifiedMember* r);
int STDnm_CheckLibrarySanity(const STDnm* dnm, const STLibrary* r);
int STDnm_CheckUpdateInfoSanity(const STDnm* dnm, const STUpdateInfo* r);
int STDnm_CheckLinkAgainstSanity(const STDnm* dnm, const STLinkAgainst* r);
int STDnm_CheckDloFileSanity(const STDnm* dnm, const STDloFile* r);
int STDnm_CheckAttribuateSanity(const STDnm* dnm, const STAttribute* r);
int STDnm_CheckHashDefineSanity(const STDnm* dnm, const STHashDefine* r);
int STDnm_CheckTraceRegionSanity(const STDnm* dnm, const STTraceRegion* r);
int STDnm_CheckHeaderSymbolSanity(const STDnm* dnm, const STHeaderSymbol* r);

// Bounds of what records and lookups index with, checked once per table
// group after it is read whatever NoSanityCheck says (a sound file always
// passes): every entry of an index table is a position in its base table;
// update-link entries, HashDefineHashs entries and HashDefine iPrev links
// are -1 or a position in their table, and no iPrev chain loops.  0, or 1
// after one error naming the table, the entry and its value.
int STDnm_CheckIndexTable(const STDnm* dnm, int t, int base, bool allowNone);
int STDnm_CheckHashDefineLinks(const STDnm* dnm);
// Every string index of every record of table t is 0 or an offset inside
// Strings: an index a reader cannot turn into text of the map would be
// taken for the address of a memory-resident string.  Run on every table
// read, whatever NoSanityCheck says; with recordChecks (the record checks
// ran on the records) only the fields those checks do not name are
// looked at.  0, or 1 after one error naming the table, the record, the
// field and its value.
int STDnm_CheckStringIndexes(const STDnm* dnm, int t, bool recordChecks);

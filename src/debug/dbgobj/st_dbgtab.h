// Debug-object tables other than symbols, aux entries, procedures, files
// and line stabs: their records, their file layout by format version, their
// input/output inside the table frame, and their record checks.
//
// String fields hold string offsets into the Strings table; index fields
// are signed 32-bit with -1 for none.
#pragma once

#include <cstdint>

#include "gadr.h"
#include "dbgobj/st_dbg.h"
#include "namemap/st_macrorec.h"

struct GFile;

// Frames, format 1 and format 2 (format 0 has no records).
struct STFrame1 {
  int64_t frameValue0;
  int64_t frameValue1;
  uint32_t frameWord0;
};
struct STFrame2 {
  int64_t frameValue0;
  int64_t frameValue1;
  uint32_t frameWord0;
  uint32_t frameWord1;
};

struct STTypedef {
  int64_t name;
  int32_t iSym;
};

// Static and actual calls: with flag 1 set the target is a symbol index,
// otherwise the string offset of the called name.
enum : uint32_t { ST_CALL_TARGET_IS_SYM = 1u << 1 };

struct STStaticCall {
  uint8_t flags;  // bits 0 to 4
  int64_t target;
};

struct STCrossReference {
  int32_t iSym;
  int32_t iFile;
  int32_t iLine;
  int32_t iCol;
  uint8_t refType;
};

struct STCodeTree {
  int32_t iSym;
  uint32_t link;
  uint32_t isType;
  uint8_t statementKind;
  uint8_t exprKind;
  uint8_t opKind;
};

struct STActualCall {
  uint16_t flags;  // bits 0 to 12
  int64_t value;
  int64_t target;
};

struct STStackFrame {
  GAdr adr;
  int32_t iFrame;
  int32_t iSym;
  int32_t reg;  // below 0x10000000, or -1
};

// The frame of one table (t 0 to 20; -1 otherwise): in read mode a table
// that is not wanted or already loaded is left alone; otherwise seek to it
// (reading) or record its offset (writing), and check or write the end
// markers.  Writing sets the directory max to the slot's count first.
int STDbg_TableStart(GFile* gfile, STDbg* dbg, int t, int write);
int STDbg_TableEnd(GFile* gfile, STDbg* dbg, int t, int write);
// Tables stored as raw bytes or 32-bit words (standalone 0: embedded).
int STDbg_ByteTableIO(GFile* gfile, STDbg* dbg, int t, int standalone, int write);
int STDbg_WordTableIO(GFile* gfile, STDbg* dbg, int t, int standalone, int write);

// One operation per table, each 0 or 1.  Reading allocates the slot's
// array (max + 1 zeroed records) when it has none, after bounding max by
// the bytes left in the file; every record read is checked unless
// NoSanityCheck is set.
int STDbg_StringTableIO(GFile* gfile, STDbg* dbg, int write);
int STDbg_FrameTableIO(GFile* gfile, STDbg* dbg, int write);
int STDbg_TypedefTableIO(GFile* gfile, STDbg* dbg, int write);
int STDbg_HashDefineHashTableIO(GFile* gfile, STDbg* dbg, int write);
int STDbg_HashDefineTableIO(GFile* gfile, STDbg* dbg, int write);
int STDbg_StaticCallTableIO(GFile* gfile, STDbg* dbg, int write);
int STDbg_CrossReferenceTableIO(GFile* gfile, STDbg* dbg, int write);
int STDbg_IncludeReferenceTableIO(GFile* gfile, STDbg* dbg, int write);
int STDbg_CodeTreeTableIO(GFile* gfile, STDbg* dbg, int write);
int STDbg_AttributeTableIO(GFile* gfile, STDbg* dbg, int write);
int STDbg_ActualCallTableIO(GFile* gfile, STDbg* dbg, int write);
int STDbg_StackFrameTableIO(GFile* gfile, STDbg* dbg, int write);
// Compressed Cross References decoded from one block read; decoding stops
// at the end of the block (the end markers then fail the table).
int STDbg_ReadPackedCrossReferences(GFile* gfile, STDbg* dbg);

// A string offset is valid when it is 0, at most the Strings count, or,
// with a non-zero dnmStringBase, inside the name map's shared range.
bool STDbg_IsBadStringOffset(const STDbg* dbg, int64_t offset);
// Every string offset of every record of table t is valid (a call's target
// only where it names no symbol): an offset a reader cannot turn into text
// of the object would be taken for the address of a memory-resident
// string.  The record checks hold every string offset to this bound; a
// read runs this instead while NoSanityCheck turns them off.  0, or 1
// after one error naming the table, the record, the field and its value.
int STDbg_CheckStringOffsets(const STDbg* dbg, int t);

// Record checks: 0 when sound, 1 after an error naming the field.
int STDbg_CheckTypedefSanity(const STDbg* dbg, const STTypedef* r);
int STDbg_CheckFrameSanity(const STDbg* dbg, const STFrame1* r);
int STDbg_CheckFrame2Sanity(const STDbg* dbg, const STFrame2* r);
int STDbg_CheckHashDefineSanity(const STDbg* dbg, const STHashDefine* r);
int STDbg_CheckStaticCallSanity(const STDbg* dbg, const STStaticCall* r);
int STDbg_CheckActualCallSanity(const STDbg* dbg, const STActualCall* r);
int STDbg_CheckCrossRefCallSanity(const STDbg* dbg, const STCrossReference* r);
int STDbg_CheckIncludeReferenceSanity(const STDbg* dbg);
int STDbg_CheckCodeTreeSanity(const STDbg* dbg, const STCodeTree* r);
int STDbg_CheckStackFrameByAdrSanity(const STDbg* dbg, const STStackFrame* r);
int STDbg_CheckAttributeSanity(const STDbg* dbg, const STAttribute* r);

// Whole-object checks after all tables are read: every Sym Copy Forward
// entry -1 or at most the Syms count; iSymGlobal; and each table a file
// stores (all but the location index, table 15) against its directory: a
// loaded table's count is its max, a table not loaded is empty.
int STDbg_CheckSymCopyForwardUpdateLinkTableSanity(const STDbg* dbg);
int STDbg_CheckSanity(const STDbg* dbg);

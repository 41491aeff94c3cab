// The debug-object builder: a producer (a compiler back end or a converter)
// builds a debug object in memory, table by table, and then writes it with
// the debug-object writer.
//
// This module holds the builder state, the start and end of a build, one
// append operation per table (each grows its table when needed and fills the
// new record with its defaults), the string table with its hashed index,
// the macro buckets, and address ranges.
#pragma once

#include <cstdint>

#include "gadr.h"
#include "dbgobj/st_dbg.h"
#include "dbgobj/st_dbgsym.h"
#include "dbgobj/st_dbgtab.h"
#include "namemap/st_dnmsort.h"

// The builder's string index uses the name map's node type: the string's
// offset in the Strings table, the two children and its hash.
typedef STDnmStringNode STDbgStringNode;

enum : int {
  ST_DBG_STRING_BUCKETS = 1023,
  ST_DBG_HASHDEFINE_BUCKETS = 61,
  ST_DBG_BUILD_STACK_START = 50,
};

// One entry of the scope stack: the begin symbol, a name-map table index
// the producer may attach to the open scope (-1 by default), and the begin
// symbol's st.
struct STDbgBuildStackEntry {
  int32_t iSym;
  int32_t iTableInDnm;
  uint8_t st;
};

// The builder state, hung off STDbg::build while a build runs.
struct STDbgBuildInfo {
  STMemStack nodePool;
  // The Strings table the object had when the build began (owned).
  int32_t oldStringCount;
  char* oldStrings;
  // For an update of an object sharing its strings with its name map: the
  // values it had and the old name map's Strings table (not owned).
  int32_t oldDnmStringBase;
  int32_t oldNumDnmStrings;
  char* oldDnmStrings;
  int32_t curFile;
  int32_t curProc;
  int32_t stackTop;
  int32_t stackCapacity;
  STDbgBuildStackEntry* stack;
  uint32_t language;
  uint8_t curProcIsInline;
  STDbgStringNode* buckets[ST_DBG_STRING_BUCKETS];
  uint8_t minimal;
  uint8_t appendingEnabled;
  // The byte size of the old name map's Strings table.
  int32_t oldDnmStringsSize;
  // Set when an own string would have reached dnmStringBase: the object
  // would read it as a name-map string, so the build must not be written.
  uint8_t meshOverload;
};

// Caller-owned address range: four addresses with the flags that tell which
// were given.
struct STAdrRange {
  uint64_t word0;
  uint64_t word1;
  GAdr a;
  GAdr b;
  GAdr c;
  GAdr d;
  uint8_t flags;
  uint8_t kind;   // code & 15
  uint16_t code;
};

// ---------------------------------------------------------------------------
// Starting and ending

// Starts a build (a new object when dbg is NULL and update is 0).  A
// version of 0, below 5 or above 42 builds version 40.  NULL on failure.
STDbg* STDbg_BuildInit(STDbg* dbg, int32_t version, int update, int fIsDlOFile,
                       int fHasAddresses, int addressMode, STDnm* dnm, int32_t iDlo);
// A builder state for adding strings and records to an existing object
// without a string index.  0, or 1 on failure.
int STDbg_BuildInitMinimal(STDbg* dbg, int appendingEnabled);
// Finishes the strings, frees the node pool, sorts the stack frames and
// ends the build.  0; 1 when the object must not be written (own strings
// reached the shared name-map range).
int STDbg_BuildFinish(STDbg* dbg);
// Every directory max = the table's count; frees the builder state.  0.
int STDbg_BuildEnd(STDbg* dbg);
// Frees the builder state and everything it owns (the node pool, the old
// Strings table, the scope stack) and clears build; the object's tables
// are left as they are.  STDbg_Free runs it for a build that never ended.
void STDbg_BuildFreeState(STDbg* dbg);

// Grows table t of a built object so that n more elements fit, keeping one
// zeroed element past max.  0, or 1 on failure.
int STDbg_BuildTableGrow(STDbg* dbg, int t, int32_t n);
// Element size of table t as the builder stores it; 0 for a table without
// records (Frames of format 0) or one the builder does not fill.
int32_t STDbg_BuildElementSize(const STDbg* dbg, int t);

// ---------------------------------------------------------------------------
// Appenders.  Each adds at the end of its table and returns the new record.

// Files: a copy of preset (with an unimplemented-use warning), or a file
// whose indexes are -1.
STFile* STDbg_FileAdd(STDbg* dbg, const STFile* preset);
STProc* STDbg_ProcAdd(STDbg* dbg);
STLineStab* STDbg_LineStabAdd(STDbg* dbg);
STSym* STDbg_SymAdd(STDbg* dbg, uint8_t sc, uint8_t st, uint8_t stm);
// The last symbol, NULL for none; removing it zeroes it first (0, or 1
// when there is none).
STSym* STDbg_LastSym(STDbg* dbg);
int STDbg_SymRemoveLast(STDbg* dbg);
// Frames: the new record's index; -1 (no record) while the frame format
// has no records.
int32_t STDbg_FrameAdd(STDbg* dbg);
// Aux entries: one kind byte and one word; the word is returned.
uint32_t* STDbg_AuxAdd(STDbg* dbg, uint8_t kind);
uint32_t* STDbg_AuxAddWithValue(STDbg* dbg, uint8_t kind, const uint32_t* value);
uint32_t* STDbg_AuxAddPair(STDbg* dbg, uint8_t kind1, uint8_t kind2);
uint32_t* STDbg_AuxAddTriple(STDbg* dbg, uint8_t kind1, uint8_t kind2, uint8_t kind3);
// kind1, kind2, then n entries of kind3; n not above 0: an error and NULL.
uint32_t* STDbg_AuxAddNPairs(STDbg* dbg, uint8_t kind1, uint8_t kind2, int32_t n,
                             uint8_t kind3);
// A Dn entry with the low 32 bits, and from version 36 a Dn-High32 entry
// with the high 32 bits when the value does not fit a signed 32-bit word.
uint32_t* STDbg_AuxAddDn(STDbg* dbg, uint64_t value);
int32_t* STDbg_IAuxIndirectAdd(STDbg* dbg, int32_t value);
STTypedef* STDbg_TypedefAdd(STDbg* dbg, int32_t iSym, int64_t nameIss);
STHashDefine* STDbg_HashDefineAdd(STDbg* dbg, const char* name, const char* value, int32_t iFile,
                                  int32_t iLine, int32_t iCol);
STStaticCall* STDbg_StaticCallAdd(STDbg* dbg, int64_t nameIss, int32_t iSym, int flag0,
                                  int hasISym, int flag2, int flag3, int flag4);
STActualCall* STDbg_ActualCallAdd(STDbg* dbg);
STCrossReference* STDbg_CrossReferenceAdd(STDbg* dbg, int32_t iSym, uint8_t refType,
                                          int32_t iFile, int32_t iLine, int32_t iCol);
STAttribute* STDbg_AttributeAdd(STDbg* dbg, int64_t nameIss, int64_t valueIss);
STStackFrame* STDbg_StackFrameAdd(STDbg* dbg);
int32_t* STDbg_IncludeReferenceAdd(STDbg* dbg, int32_t value);

// The macro bucket of a name among n buckets: the rotate-xor hash when
// rotateXor is set, else the short-name hash.
int32_t STDbg_HashDefineBucket(const char* name, int rotateXor, int32_t n);

// Stack frames in (iSym, address) order.
int ST_CompareStackFrames(void* ctx, const void* a, const void* b);
void STDbg_SortStackFrames(STDbg* dbg);

// ---------------------------------------------------------------------------
// Strings

// 0, or 1 when the table cannot be allocated.
int STDbg_StringBuildInit(STDbg* dbg, STDnm* oldDnm, STDnm* dnm, int32_t initialSize);
// The index of string, stored once; 0 for NULL or "".
int64_t STDbg_StringAdd(STDbg* dbg, const char* string);
int64_t STDbg_StringAddFromOldIss(STDbg* dbg, int64_t oldIss);
// The text oldIss denoted in the object's previous string tables.
const char* STDbg_StringFromOldIss(const STDbg* dbg, int64_t oldIss);
int64_t STDbg_IssFromDnmIss(STDbg* dbg, void* unused, int64_t dnmIss);
void STDbg_StringBuildFinish(STDbg* dbg);
void STDbg_StringNodePoolInit(STDbgBuildInfo* build, int32_t n);
void STDbg_StringNodePoolFree(STDbgBuildInfo* build);

// ---------------------------------------------------------------------------
// Sym Copy Forward

// Entry sym of the table = target (an index in the Syms table, -1 for
// none), growing the table and filling skipped entries with -1.  0; -1
// when sym is negative.
int STDbg_SymCopyForwardUpdateLinkAddIndex(STDbg* dbg, int32_t sym, int32_t target);
// The same for a symbol of dbg and a target symbol of its own object (NULL
// for none).
int STDbg_SymCopyForwardUpdateLinkAdd(STDbg* dbg, const STSym* sym, const STSym* target);

// ---------------------------------------------------------------------------
// Address ranges

int STAdrRange_Init(STAdrRange* range, const GAdr* a, const GAdr* b, const GAdr* c,
                    const GAdr* d, uint16_t code, int zeroIsMissing);
// 0xFFFFFFFF stands for an invalid address.
int STAdrRange_InitU32(STAdrRange* range, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                       uint16_t code, int zeroIsMissing);
int STAdrRange_Normalize(STAdrRange* range, uint16_t code, int zeroIsMissing);

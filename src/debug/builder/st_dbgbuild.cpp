// Debug-object builder: the build's start and end, table growth and the
// per-table appenders, macro buckets, the Sym Copy Forward links and
// address ranges.

#include "builder/st_dbgbuild.h"

#include <cstring>
#include <initializer_list>

#include "gen_mem.h"
#include "base/st_codes.h"
#include "dbgobj/st_dbgsym.h"
#include "builder/st_dbgbuild_dlo.h"
#include "dbgobj/st_dbgobj.h"
#include "namemap/st_dnm.h"
#include "container/st_gfile.h"
#include "base/st_message.h"
#include "base/st_strutil.h"

namespace {

// dbg->build is untyped in the object, so the cast lives here. It is null outside a build: the
// init functions set it and STDbg_BuildFreeState clears it.
STDbgBuildInfo* build_of(STDbg* dbg) { return static_cast<STDbgBuildInfo*>(dbg->build); }

// R must be the element type that table t really holds, since nothing checks the cast. Take the
// pointer after any growth of the table, because STDbg_BuildTableGrow may replace the array.
template <typename R>
R* table_array(STDbg* dbg, int t) {
  return static_cast<R*>(dbg->tables[t].array);
}

// Room for n more elements of table t; the new elements' index, or -1.
int32_t reserve(STDbg* dbg, int t, int32_t n) {
  // The count moves only after the growth has worked, so a failed reserve leaves the table as it
  // was.
  if (STDbg_BuildTableGrow(dbg, t, n) != 0) return -1;
  int32_t i = dbg->tables[t].count;
  dbg->tables[t].count += n;
  return i;
}

// Gives a pointer to the new element, or null when the table cannot grow. The pointer holds until
// the table next grows, so callers fill the element at once.
template <typename R>
R* append(STDbg* dbg, int t) {
  int32_t i = reserve(dbg, t, 1);
  return i < 0 ? nullptr : table_array<R>(dbg, t) + i;
}

}  // namespace

// Negative sizes become 0, so callers have a single value for a table that cannot store elements
// in this format.
int32_t STDbg_BuildElementSize(const STDbg* dbg, int t) {
  const int size = STDbg_TableElementSize(dbg, t);
  return size > 0 ? size : 0;
}

// Makes room for n more elements without changing the count; 0 means there is room, 1 means
// failure. A table with no array yet is allocated even when n is 0. The appenders reach it through
// reserve or call it directly when two tables must grow together.
int STDbg_BuildTableGrow(STDbg* dbg, int t, int32_t n) {
  if (dbg == nullptr || t < 0 || t >= STDBG_NUM_TABLES || n < 0) return 1;
  STTable& e = dbg->head[t];
  STDbgSlot& s = dbg->tables[t];
  // The sum is taken in 64 bits so that a count near the int32_t limit cannot wrap and pass the
  // test.
  if (s.array != nullptr && int64_t(s.count) + n <= e.max) return 0;
  const int32_t elem = STDbg_BuildElementSize(dbg, t);
  const char* name = STDbg_TableName(dbg, t);
  int32_t newMax = e.max;
  if (s.array == nullptr || int64_t(s.count) + n > e.max) {
    newMax = STTable_GrowStep("STDbg_TableDouble", name, elem, e.max, n);
    if (newMax < 0) return 1;
    if (STConfig_GetOption(STFLAG_reportTableDoubling))
      ST_InfoMessage("[STDbg_TableDouble] %s from %d to %d", name, e.max, newMax);
  }
  // One zeroed element past max, as a read allocates: the end element and
  // the NUL after the last string hold in built objects too.
  STTable room = e;
  // Only the temporary copy carries the extra element. The header keeps newMax, so the room test
  // above does not hand the spare element out.
  room.max = newMax + 1;
  STTable_AllocForBuild(&room, &s.count, &s.array, elem);
  if (s.array == nullptr) return 1;
  e.max = newMax;
  return 0;
}

// ---------------------------------------------------------------------------
// Starting and ending

STDbg* STDbg_BuildInit(STDbg* dbg, int32_t version, int update, int fIsDlOFile,
                       int fHasAddresses, int addressMode, STDnm* dnm, int32_t iDlo) {
  ST_InitDebugFlags();
  if (STConfig_GetOption(STFLAG_setGAdrModeOnBuildReadWrite))
    gadr_set_mode(GAdrMode(addressMode));
  // There are three ways in: an update keeps the caller's object and needs one, a new build on a
  // given record wipes it, and a new build without a record allocates one and marks it as owned.
  if (update) {
    if (dbg == nullptr) {
      ST_ErrorMessage("[STDbg_BuildInit]: no .dbg file provided for update");
      return nullptr;
    }
  } else if (dbg != nullptr) {
    std::memset(dbg, 0, sizeof *dbg);
    dbg->refCount = 1;
  } else {
    dbg = static_cast<STDbg*>(gen_hook_calloc(1, sizeof(STDbg)));
    if (dbg == nullptr) return nullptr;
    dbg->fOwnsRecord = 1;
    dbg->refCount = 1;
  }
  // Saved before dnm may replace it below, because the string setup needs both the old and the new
  // name map. For a new build it is null, as the record has just been zeroed.
  STDnm* previousDnm = dbg->dnm;
  if (version == 0 || version < STDBG_OLDEST_VERSION || version > STDBG_DEVELOPMENT_VERSION)
    version = 40;
  // An update skips this block and so keeps the version, flags and address mode of the existing
  // object; the version argument does not change it.
  if (!update) {
    dbg->version = version;
    dbg->iSymGlobal = -1;
    dbg->fIsDlOFile = uint8_t(fIsDlOFile != 0);
    dbg->fHasAddresses = uint8_t(fHasAddresses != 0);
    // Below version 15 the header has no such field and a reader takes it
    // from fIsDlOFile: addresses written otherwise could not be read back.
    if (version < 15 && dbg->fHasAddresses != dbg->fIsDlOFile) {
      ST_WarningMessage("[STDbg_BuildInit]: version %d objects have addresses only as .dlo files",
                        version);
      // For example, version 14 with fIsDlOFile 0 and fHasAddresses 1 ends up with fHasAddresses
      // 0.
      dbg->fHasAddresses = dbg->fIsDlOFile;
    }
    dbg->addressMode = uint8_t(addressMode);
    dbg->compilationHostType = 2;
    dbg->mapHandle = gf_no_map_handle();
    dbg->mapSize = 0;
    STDbg_ResetProcCache(dbg);
  }
  // Cleared for updates too, before STDbg_BuildAttachDloFile gets the chance to run with the
  // requested index.
  dbg->iDlo = -1;
  if ((update || fIsDlOFile) && dnm != nullptr) {
    if (STDbg_BuildAttachDloFile(dbg, dnm, iDlo) != 0)
      ST_ErrorMessage("[STDbg_BuildInit]: bad iDlo(%d)", iDlo);
    dbg->dnm = dnm;
    // With a name map attached, its address mode takes the place of the addressMode argument
    // stored above.
    dbg->addressMode = uint8_t(dnm->addressMode);
  }
  auto* build = static_cast<STDbgBuildInfo*>(gen_hook_calloc(1, sizeof(STDbgBuildInfo)));
  if (build == nullptr) {
    ST_ErrorMessage("[STDbg_BuildInit]: failed to allocate");
    return nullptr;
  }
  // Stored before the remaining steps because the failure paths below call STDbg_BuildEnd, which
  // finds the state to free through dbg->build.
  dbg->build = build;
  STDbg_StringNodePoolInit(build, ST_DBG_STRING_BUCKETS);
  // An object that already has strings, as in an update, starts with the small size, and one with
  // an empty string table with the large one.
  const int32_t initialSize = dbg->tables[STDBG_STRINGS].count > 0 ? 24 : 8192;
  if (STDbg_StringBuildInit(dbg, previousDnm, dnm, initialSize) != 0) {
    STDbg_BuildEnd(dbg);
    return nullptr;
  }
  // -1 stands for no current file, no current procedure and an empty stack; the zeroes from the
  // allocation would mean index 0.
  build->curFile = build->curProc = build->stackTop = -1;
  build->stackCapacity = ST_DBG_BUILD_STACK_START;
  build->stack = static_cast<STDbgBuildStackEntry*>(
      gen_hook_calloc(ST_DBG_BUILD_STACK_START, sizeof(STDbgBuildStackEntry)));
  if (build->stack == nullptr) {
    ST_ErrorMessage("[STDbg_BuildInit]: failed to allocate");
    STDbg_BuildEnd(dbg);
    return nullptr;
  }
  if (!update) {
    // Added before the object is handed back, so the caller's own aux entries come after this one.
    STDbg_AuxAdd(dbg, 255);
    // The version tested is the corrected one, so an out-of-range argument that became 40 does not
    // set the bit.
    if (version >= 7 && version <= 25) dbg->head[STDBG_PROCS].option1 |= 1;
  }
  return dbg;
}

// Attaches build state to an existing object without touching its tables, strings or name map.
// Unlike STDbg_BuildInit it answers 0 for success and 1 for failure, and on failure dbg->build is
// left unchanged.
int STDbg_BuildInitMinimal(STDbg* dbg, int appendingEnabled) {
  if (dbg == nullptr) {
    ST_ErrorMessage("[STDbg_BuildInit]: no .dbg file provided for update");
    return 1;
  }
  auto* build = static_cast<STDbgBuildInfo*>(gen_hook_calloc(1, sizeof(STDbgBuildInfo)));
  STDbgBuildStackEntry* stack = static_cast<STDbgBuildStackEntry*>(
      gen_hook_calloc(ST_DBG_BUILD_STACK_START, sizeof(STDbgBuildStackEntry)));
  if (build == nullptr || stack == nullptr) {
    gen_hook_free(build);
    gen_hook_free(stack);
    ST_ErrorMessage("[STDbg_BuildInitMinimal]: failed to allocate");
    return 1;
  }
  build->curFile = build->curProc = build->stackTop = -1;
  build->stackCapacity = ST_DBG_BUILD_STACK_START;
  build->stack = stack;
  build->minimal = 1;
  build->appendingEnabled = uint8_t(appendingEnabled != 0);
  dbg->build = build;
  return 0;
}

// Completes a build: strings first, then the stack frame order, then the release of the build
// state. Answers 1 when meshOverload was set during the build, and 0 otherwise, also when no build
// is active.
int STDbg_BuildFinish(STDbg* dbg) {
  if (dbg == nullptr || dbg->build == nullptr) return 0;
  STDbgBuildInfo* build = build_of(dbg);
  STDbg_StringBuildFinish(dbg);
  STDbg_StringNodePoolFree(build);
  STDbg_SortStackFrames(dbg);
  // Read now because STDbg_BuildEnd frees the record that holds it.
  const int failed = build->meshOverload;
  STDbg_BuildEnd(dbg);
  return failed ? 1 : 0;
}

int STDbg_BuildEnd(STDbg* dbg) {
  if (dbg == nullptr) return 0;
  // The header limits shrink to what is stored: a table with room for 100 and 37 elements gets max
  // 37. The arrays stay, and a later append sees a full table and grows it again.
  for (int t = 0; t < STDBG_NUM_TABLES; ++t) dbg->head[t].max = dbg->tables[t].count;
  STDbg_BuildFreeState(dbg);
  return 0;
}

// Frees the build state only; the object and its tables remain. Clearing dbg->build makes a second
// call find nothing to free.
void STDbg_BuildFreeState(STDbg* dbg) {
  if (dbg == nullptr) return;
  STDbgBuildInfo* build = build_of(dbg);
  if (build != nullptr) {
    ST_MemStackFree(&build->nodePool);
    gen_hook_free(build->oldStrings);
    gen_hook_free(build->stack);
    gen_hook_free(build);
  }
  dbg->build = nullptr;
}

// ---------------------------------------------------------------------------
// Appenders

STFile* STDbg_FileAdd(STDbg* dbg, const STFile* preset) {
  STFile* r = append<STFile>(dbg, STDBG_FILES);
  if (r == nullptr) return nullptr;
  if (preset != nullptr) {
    ST_UnimplementedMessage("[STDbg_FileAdd]: with preset file");
    *r = *preset;
  } else {
    r->iProc = r->iProcMax = r->iSourceFile = r->iLineMax = r->extraValue = -1;
  }
  // Set after the preset copy, which would otherwise leave the record pointing at the preset's
  // object.
  r->dbg = dbg;
  return r;
}

STProc* STDbg_ProcAdd(STDbg* dbg) {
  STProc* r = append<STProc>(dbg, STDBG_PROCS);
  if (r == nullptr) return nullptr;
  // These fields are indices, where 0 is a real element, so unset ones are -1. Fields not named
  // here keep what the slot held.
  r->iSym = r->iSymMax = r->iLineStab = r->iLineStabFirstByILine = r->iLineStabMax = -1;
  r->iLine = r->iLineFirstLbrac = r->iLineMax = -1;
  r->iFrameInfo = -1;
  r->workIndex = -1;
  r->workWord = 0;
  r->dbg = dbg;
  return r;
}

STLineStab* STDbg_LineStabAdd(STDbg* dbg) {
  STLineStab* r = append<STLineStab>(dbg, STDBG_LINES);
  if (r == nullptr) return nullptr;
  r->iLine = -1;
  // With addresses present the field is left as it is in the slot.
  if (!dbg->fHasAddresses) r->iLineStabMagic = -1;
  return r;
}

STSym* STDbg_SymAdd(STDbg* dbg, uint8_t sc, uint8_t st, uint8_t stm) {
  const int32_t i = reserve(dbg, STDBG_SYMS, 1);
  if (i < 0) return nullptr;
  STSym* r = table_array<STSym>(dbg, STDBG_SYMS) + i;
  r->sc = sc;
  r->st = st;
  r->stm = stm;
  r->value = 0;
  r->offset = 0;
  r->index = r->index2 = -1;
  r->dbg = dbg;
  r->iSym = uint32_t(-1);
  r->paramOrdinal = 0;
  r->spare = 0;
  return r;
}

STSym* STDbg_LastSym(STDbg* dbg) {
  const int32_t n = dbg->tables[STDBG_SYMS].count;
  return n > 0 ? table_array<STSym>(dbg, STDBG_SYMS) + n - 1 : nullptr;
}

int STDbg_SymRemoveLast(STDbg* dbg) {
  STSym* last = STDbg_LastSym(dbg);
  if (last == nullptr) return 1;
  // The slot is cleared before it is given up, so a later symbol does not inherit old contents.
  // Pointers to the removed symbol are stale from here on.
  std::memset(last, 0, sizeof *last);
  --dbg->tables[STDBG_SYMS].count;
  return 0;
}

// Turns both pointers into indices. sym must lie in the symbol table of dbg, while target is
// measured against the table of its own object, so the two may belong to different objects. A null
// sym becomes -1, which the index form reports as an error; a null target becomes a link of -1.
int STDbg_SymCopyForwardUpdateLinkAdd(STDbg* dbg, const STSym* sym, const STSym* target) {
  const STSym* base = table_array<STSym>(dbg, STDBG_SYMS);
  const int32_t i = sym != nullptr && base != nullptr ? int32_t(sym - base) : -1;
  int32_t t = -1;
  if (target != nullptr && target->dbg != nullptr) {
    const STSym* tb = static_cast<const STSym*>(target->dbg->tables[STDBG_SYMS].array);
    t = int32_t(target - tb);
  }
  return STDbg_SymCopyForwardUpdateLinkAddIndex(dbg, i, t);
}

int32_t STDbg_FrameAdd(STDbg* dbg) {
  // A format without records has element size 0: nothing can be stored.
  if (STDbg_BuildElementSize(dbg, STDBG_FRAMES) == 0) return -1;
  return reserve(dbg, STDBG_FRAMES, 1);
}

// Appends n + 2 entries, not pairs: kind1, kind2, then n times kind3. With n = 3 that makes five
// entries. The result points at the first of the new words, which the caller fills.
uint32_t* STDbg_AuxAddNPairs(STDbg* dbg, uint8_t kind1, uint8_t kind2, int32_t n,
                             uint8_t kind3) {
  if (n <= 0) {
    ST_ErrorMessage("[STDbg_AuxAddNPairs]");
    return nullptr;
  }
  const int32_t total = n + 2;
  // Both tables grow before either count changes. The kind at an index describes the word at the
  // same index, so a failure halfway must not leave one table longer than the other.
  if (STDbg_BuildTableGrow(dbg, STDBG_AUXTYPES, total) != 0 ||
      STDbg_BuildTableGrow(dbg, STDBG_AUXS, total) != 0)
    return nullptr;
  const int32_t i = dbg->tables[STDBG_AUXS].count;
  uint8_t* kinds = table_array<uint8_t>(dbg, STDBG_AUXTYPES) + dbg->tables[STDBG_AUXTYPES].count;
  kinds[0] = kind1;
  kinds[1] = kind2;
  for (int32_t k = 0; k < n; ++k) kinds[2 + k] = kind3;
  dbg->tables[STDBG_AUXTYPES].count += total;
  dbg->tables[STDBG_AUXS].count += total;
  return table_array<uint32_t>(dbg, STDBG_AUXS) + i;
}

namespace {

// Shared by the one, two and three entry forms and by STDbg_AuxAddDn. It keeps the kinds and words
// in step as STDbg_AuxAddNPairs does, and leaves the values of the words to the caller.
uint32_t* aux_add_kinds(STDbg* dbg, const uint8_t* kinds, int32_t n) {
  if (STDbg_BuildTableGrow(dbg, STDBG_AUXTYPES, n) != 0 ||
      STDbg_BuildTableGrow(dbg, STDBG_AUXS, n) != 0)
    return nullptr;
  const int32_t i = dbg->tables[STDBG_AUXS].count;
  std::memcpy(table_array<uint8_t>(dbg, STDBG_AUXTYPES) + dbg->tables[STDBG_AUXTYPES].count,
              kinds, size_t(n));
  dbg->tables[STDBG_AUXTYPES].count += n;
  dbg->tables[STDBG_AUXS].count += n;
  return table_array<uint32_t>(dbg, STDBG_AUXS) + i;
}

}  // namespace

uint32_t* STDbg_AuxAdd(STDbg* dbg, uint8_t kind) { return aux_add_kinds(dbg, &kind, 1); }

uint32_t* STDbg_AuxAddWithValue(STDbg* dbg, uint8_t kind, const uint32_t* value) {
  uint32_t* w = STDbg_AuxAdd(dbg, kind);
  if (w != nullptr && value != nullptr) *w = *value;
  return w;
}

uint32_t* STDbg_AuxAddPair(STDbg* dbg, uint8_t kind1, uint8_t kind2) {
  const uint8_t kinds[] = {kind1, kind2};
  return aux_add_kinds(dbg, kinds, 2);
}

uint32_t* STDbg_AuxAddTriple(STDbg* dbg, uint8_t kind1, uint8_t kind2, uint8_t kind3) {
  const uint8_t kinds[] = {kind1, kind2, kind3};
  return aux_add_kinds(dbg, kinds, 3);
}

uint32_t* STDbg_AuxAddDn(STDbg* dbg, uint64_t value) {
  // A second word is needed only when sign-extending the low 32 bits does not give the value back.
  // -1 fits in one word; 0x80000000 would read back as negative, so it takes two: 0x80000000 and
  // 0. Below version 36 one word is written whatever the value.
  const bool high = dbg->version >= 36 && int64_t(value) != int64_t(int32_t(uint32_t(value)));
  const uint8_t kinds[] = {ST_AT_DN, ST_AT_DN_HIGH32};
  uint32_t* w = aux_add_kinds(dbg, kinds, high ? 2 : 1);
  if (w == nullptr) return nullptr;
  w[0] = uint32_t(value);
  if (high) w[1] = uint32_t(value >> 32);
  return w;
}

int32_t* STDbg_IAuxIndirectAdd(STDbg* dbg, int32_t value) {
  int32_t* w = append<int32_t>(dbg, STDBG_IAUXINDIRECTS);
  if (w == nullptr) return nullptr;
  *w = value;
  // The result is the start of the table, not the new element, which is the last one by count.
  return table_array<int32_t>(dbg, STDBG_IAUXINDIRECTS);
}

STTypedef* STDbg_TypedefAdd(STDbg* dbg, int32_t iSym, int64_t nameIss) {
  STTypedef* r = append<STTypedef>(dbg, STDBG_TYPEDEFS);
  // The record holds the name before the symbol, the reverse of the parameter order.
  if (r != nullptr) *r = {nameIss, iSym};
  return r;
}

// Both hashes are reduced modulo n, so n must be above 0. The choice of hash must match the one
// used when the table was filled, or names land in other chains. A null name counts as an empty
// one.
int32_t STDbg_HashDefineBucket(const char* name, int rotateXor, int32_t n) {
  if (name == nullptr) name = "";
  if (rotateXor) return int32_t(ST_RotateXorHash(name, nullptr) % uint32_t(n));
  return ST_ShortNameHash(name) % n;
}

STHashDefine* STDbg_HashDefineAdd(STDbg* dbg, const char* name, const char* value, int32_t iFile,
                                  int32_t iLine, int32_t iCol) {
  const int64_t nameIss = STDbg_StringAdd(dbg, name);
  const int64_t valueIss = STDbg_StringAdd(dbg, value);
  STDbgSlot& buckets = dbg->tables[STDBG_HASHDEFINEHASHS];
  if (buckets.count == 0) {
    if (reserve(dbg, STDBG_HASHDEFINEHASHS, ST_DBG_HASHDEFINE_BUCKETS) < 0) return nullptr;
    // -1 marks an empty chain, since 0 is the index of the first macro.
    for (int32_t i = 0; i < ST_DBG_HASHDEFINE_BUCKETS; ++i)
      table_array<int32_t>(dbg, STDBG_HASHDEFINEHASHS)[i] = -1;
    // The bit records which hash the buckets use. It is set once, when they are created, and read
    // back below for each macro, so one table does not mix the two hashes.
    if (dbg->version >= 35) dbg->head[STDBG_HASHDEFINEHASHS].option1 |= 1;
  }
  const int32_t i = reserve(dbg, STDBG_HASHDEFINES, 1);
  if (i < 0) return nullptr;
  STHashDefine* r = table_array<STHashDefine>(dbg, STDBG_HASHDEFINES) + i;
  const int32_t bucket = STDbg_HashDefineBucket(
      name, dbg->head[STDBG_HASHDEFINEHASHS].option1 & 1, buckets.count);
  int32_t* heads = table_array<int32_t>(dbg, STDBG_HASHDEFINEHASHS);
  *r = STHashDefine{};
  r->name = nameIss;
  r->value = valueIss;
  r->iFile = iFile;
  r->iLine = iLine;
  r->iCol = iCol;
  // New macros go to the front of their chain. If macros 0 and 3 share a bucket, macro 0 gets
  // iPrev -1, macro 3 gets iPrev 0, and the bucket ends up holding 3.
  r->iPrev = heads[bucket];
  r->dbg = dbg;
  r->flags &= uint8_t(~1u);
  heads[bucket] = i;
  return r;
}

STStaticCall* STDbg_StaticCallAdd(STDbg* dbg, int64_t nameIss, int32_t iSym, int flag0,
                                  int hasISym, int flag2, int flag3, int flag4) {
  STStaticCall* r = append<STStaticCall>(dbg, STDBG_STATICCALLS);
  if (r == nullptr) return nullptr;
  r->flags = uint8_t((flag0 ? 1 : 0) | (hasISym ? 2 : 0) | (flag2 ? 4 : 0) | (flag3 ? 8 : 0) |
                     (flag4 ? 16 : 0));
  // One field serves two meanings, told apart by flag bit 2: a symbol index when it is set, a name
  // offset when it is clear.
  r->target = hasISym ? int64_t(iSym) : nameIss;
  return r;
}

STActualCall* STDbg_ActualCallAdd(STDbg* dbg) {
  STActualCall* r = append<STActualCall>(dbg, STDBG_ACTUALCALLS);
  if (r != nullptr) *r = {0, -1, 0};
  return r;
}

STCrossReference* STDbg_CrossReferenceAdd(STDbg* dbg, int32_t iSym, uint8_t refType,
                                          int32_t iFile, int32_t iLine, int32_t iCol) {
  STCrossReference* r = append<STCrossReference>(dbg, STDBG_CROSSREFERENCES);
  if (r != nullptr) *r = {iSym, iFile, iLine, iCol, refType};
  return r;
}

STAttribute* STDbg_AttributeAdd(STDbg* dbg, int64_t nameIss, int64_t valueIss) {
  STAttribute* r = append<STAttribute>(dbg, STDBG_ATTRIBUTES);
  if (r != nullptr) *r = {nameIss, valueIss};
  return r;
}

STStackFrame* STDbg_StackFrameAdd(STDbg* dbg) {
  STStackFrame* r = append<STStackFrame>(dbg, STDBG_STACKFRAMES);
  if (r != nullptr) *r = {gadr_invalid(), -1, -1, -1};
  return r;
}

int32_t* STDbg_IncludeReferenceAdd(STDbg* dbg, int32_t value) {
  int32_t* r = append<int32_t>(dbg, STDBG_INCLUDEREFERENCES);
  if (r != nullptr) *r = value;
  return r;
}

int ST_CompareStackFrames(void*, const void* a, const void* b) {
  const auto* x = static_cast<const STStackFrame*>(a);
  const auto* y = static_cast<const STStackFrame*>(b);
  // Compared rather than subtracted, which could overflow. Frames of one symbol are then ordered
  // by address, and frames still at iSym -1 come first.
  if (x->iSym != y->iSym) return x->iSym < y->iSym ? -1 : 1;
  return gadr_compare(&x->adr, &y->adr);
}

// Sorting moves records, so indices and pointers taken from STDbg_StackFrameAdd do not hold
// afterwards.
void STDbg_SortStackFrames(STDbg* dbg) {
  STDbgSlot& s = dbg->tables[STDBG_STACKFRAMES];
  if (s.count > 1)
    ST_Sort(nullptr, s.array, s.count, int32_t(sizeof(STStackFrame)), ST_CompareStackFrames,
            nullptr);
}

// ---------------------------------------------------------------------------
// Sym Copy Forward

int STDbg_SymCopyForwardUpdateLinkAddIndex(STDbg* dbg, int32_t sym, int32_t target) {
  // The table is indexed by symbol number, so a negative symbol has no slot. A negative target is
  // allowed and means no link.
  if (sym < 0) {
    ST_ErrorMessage("[STDbg_SymCopyForwardUpdateLinkAdd]");
    return -1;
  }
  STDbgSlot& s = dbg->tables[STDBG_SYMCOPYFORWARD];
  STTable& e = dbg->head[STDBG_SYMCOPYFORWARD];
  if (e.max <= sym || s.array == nullptr) {
    // Asks for about twice the needed size so that links added in rising order do not grow the
    // table each time. For symbol 5 in an empty table, room for 12 is requested.
    const int32_t want = int32_t(int64_t(sym) * 2 + 2);
    if (STDbg_BuildTableGrow(dbg, STDBG_SYMCOPYFORWARD, want - s.count) != 0) return -1;
  }
  int32_t* links = table_array<int32_t>(dbg, STDBG_SYMCOPYFORWARD);
  // Symbols passed over get -1, as 0 would link them to symbol 0. With a count of 2 and symbol 5,
  // slots 2 to 4 are filled and the count becomes 6. Setting a lower symbol again just replaces
  // its link.
  for (int32_t i = s.count; i < sym; ++i) links[i] = -1;
  links[sym] = target < 0 ? -1 : target;
  if (s.count <= sym) s.count = sym + 1;
  return 0;
}

// ---------------------------------------------------------------------------
// Address ranges

int STAdrRange_Normalize(STAdrRange* r, uint16_t code, int zeroIsMissing) {
  auto missing = [&](const GAdr& x) {
    return gadr_is_invalid(&x) || (zeroIsMissing && gadr_is_zero(&x));
  };
  r->flags = 0;
  r->kind = uint8_t(code & 15);
  r->code = code;
  // Zero counts as absent for the first address even when zeroIsMissing is 0.
  const bool aAbsent = gadr_is_zero_or_invalid(&r->a);
  if (!aAbsent) r->flags |= 1;
  // A missing b or c is copied from a and its bit stays clear. When a itself is absent there is
  // nothing to copy, and the bit is set.
  if (!missing(r->b) || aAbsent) r->flags |= 2;
  else r->b = r->a;
  if (!missing(r->c) || aAbsent) r->flags |= 4;
  else r->c = r->a;
  // Must follow the step for c, because d falls back on the c just settled. With a = 0x100, c =
  // 0x200 and the others invalid, b becomes 0x100, d becomes 0x200 and flags is 5.
  if (!missing(r->d) || gadr_is_zero_or_invalid(&r->c)) r->flags |= 8;
  else r->d = r->c;
  // Done last, since the tests above still need to tell invalid from zero. Four invalid addresses
  // end as four zeroes with flags 14.
  for (GAdr* x : {&r->a, &r->b, &r->c, &r->d})
    if (gadr_is_invalid(x)) gadr_zero(x);
  return 0;
}

int STAdrRange_Init(STAdrRange* r, const GAdr* a, const GAdr* b, const GAdr* c, const GAdr* d,
                    uint16_t code, int zeroIsMissing) {
  r->word0 = r->word1 = 0;
  r->a = *a;
  r->b = *b;
  r->c = *c;
  r->d = *d;
  return STAdrRange_Normalize(r, code, zeroIsMissing);
}

int STAdrRange_InitU32(STAdrRange* r, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                       uint16_t code, int zeroIsMissing) {
  // All ones is the 32-bit form of an invalid address; widened as a plain number it would pass for
  // a real one.
  auto adr = [](uint32_t v) { return v == 0xFFFFFFFFu ? gadr_invalid() : gadr_make(v); };
  const GAdr x[] = {adr(a), adr(b), adr(c), adr(d)};
  return STAdrRange_Init(r, &x[0], &x[1], &x[2], &x[3], code, zeroIsMissing);
}

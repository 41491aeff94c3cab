// Debug-object builder: the Strings table with its hashed string index
// (1023 buckets, each a search tree ordered by hash and then by the bytes),
// strings shared with the name map being built, the chunk stack that holds
// the index's nodes, and the bucket statistics.

#include <cstring>

#include "gen_mem.h"
#include "builder/st_dbgbuild.h"
#include "namemap/st_dnm.h"
#include "base/st_message.h"
#include "base/st_string.h"
#include "base/st_strutil.h"

namespace {

STDbgBuildInfo* build_of(const STDbg* dbg) { return static_cast<STDbgBuildInfo*>(dbg->build); }

// Strings are shared when the object has a base and its name map an index
// to add them to.
bool sharing(const STDbg* dbg) {
  return dbg->dnmStringBase != 0 && dbg->dnm != nullptr && dbg->dnm->stringIndex != nullptr;
}

int32_t dnm_string_count(STDnm* dnm) { return *STDnm_TableCountField(dnm, STDNM_Strings); }

// Appends the string with its NUL at the end of the own table; its offset,
// or 0 when it cannot be stored.
int64_t append_string(STDbg* dbg, const char* s, int32_t len) {
  STDbgSlot& t = dbg->tables[STDBG_STRINGS];
  // Summed in 64 bits so that the limit tests below see the true size. With count 10 and a string
  // of 3 bytes, end is 14 and the string takes offsets 10 to 13.
  const int64_t end = int64_t(t.count) + len + 1;
  if (STConfig_GetOption(STFLAG_TableOverflowFixes) && end > INT32_MAX) {
    ST_FatalMessage("[STDbg_StringAdd]: table size limit exceeded");
    return 0;
  }
  // An own string at or past the shared base would be read as a name-map
  // string: refuse it here, and fail the build, rather than write wrong
  // names.
  if (dbg->dnmStringBase != 0 && end > dbg->dnmStringBase) {
    ST_ErrorMessage("[STDbg_StringBuildFinish]: dbg/dnm string mesh overload for \"%s\"",
                    dbg->fileName ? dbg->fileName : "");
    if (STDbgBuildInfo* b = build_of(dbg)) b->meshOverload = 1;
    return 0;
  }
  // The table grows only when the string and its NUL do not fit in the room already there.
  if (end > dbg->head[STDBG_STRINGS].max &&
      STDbg_BuildTableGrow(dbg, STDBG_STRINGS, len + 1) != 0)
    return 0;
  const int32_t offset = t.count;
  std::memcpy(static_cast<char*>(t.array) + offset, s, size_t(len) + 1);
  t.count = int32_t(end);
  return offset;
}

}  // namespace

void STDbg_StringNodePoolInit(STDbgBuildInfo* build, int32_t n) {
  ST_MemStackInit(&build->nodePool, int32_t(sizeof(STDbgStringNode)), n);
}

void STDbg_StringNodePoolFree(STDbgBuildInfo* build) {
  ST_MemStackFree(&build->nodePool);
  // The buckets point at nodes inside the pool, so they are cleared together with it; otherwise a
  // later lookup would follow pointers into freed memory.
  std::memset(&build->nodePool, 0, sizeof build->nodePool);
  std::memset(build->buckets, 0, sizeof build->buckets);
}

int STDbg_StringBuildInit(STDbg* dbg, STDnm* oldDnm, STDnm* dnm, int32_t initialSize) {
  STDbgBuildInfo* build = build_of(dbg);
  STDbgSlot& t = dbg->tables[STDBG_STRINGS];
  // The old table is set aside, not copied: the build record holds it so that old string indexes
  // can still be resolved while the new table fills. STDbg_StringBuildFinish frees it. The build
  // record must exist, as it is used unchecked.
  build->oldStringCount = t.count;
  build->oldStrings = static_cast<char*>(t.array);
  if (dbg->dnmStringBase != 0) {
    if (oldDnm != nullptr) {
      // The old base has to be saved now, because a new one may be written to the same field
      // further down.
      build->oldDnmStringBase = dbg->dnmStringBase;
      build->oldNumDnmStrings = dbg->numDnmStrings;
      build->oldDnmStrings = static_cast<char*>(*STDnm_TableArrayField(oldDnm, STDNM_Strings));
      build->oldDnmStringsSize = dnm_string_count(oldDnm);
    } else {
      ST_ErrorMessage(
          "[STDbg_StringBuildInit] oldDnm not loaded, required for update of stringSharing .dbo");
    }
  }
  t.count = 0;
  t.array = nullptr;
  dbg->head[STDBG_STRINGS].max = 0;
  if (STDbg_BuildTableGrow(dbg, STDBG_STRINGS, initialSize > 2 ? initialSize : 2) != 0)
    return 1;
  // Offset 0 must read as the empty string, since 0 also serves as the "nothing stored" result.
  // Real strings therefore start at offset 2.
  static_cast<char*>(t.array)[0] = static_cast<char*>(t.array)[1] = '\0';
  t.count = 2;
  if (dnm != nullptr && dnm->stringIndex != nullptr) {
    dbg->dnm = dnm;
    // The base is the ceiling for the object's own strings, so it is estimated generously and
    // rounded up to a multiple of 65536. An old size of 10000 with 500 symbols gives 20000 + 1024
    // + 8000 = 29024, hence 65536.
    const int64_t size =
        int64_t(build->oldStringCount) * 2 + 1024 + 16 * int64_t(dbg->tables[STDBG_SYMS].count);
    dbg->dnmStringBase = int32_t((size + 65535) & ~int64_t(0xFFFF));
    dbg->numDnmStrings = dnm_string_count(dnm) + dbg->dnmStringBase;
  }
  return 0;
}

// Returns the index of the string, adding it if needed. Null, empty and failed additions to the
// own table all give 0.
int64_t STDbg_StringAdd(STDbg* dbg, const char* string) {
  if (string == nullptr || *string == '\0') return 0;
  // Shared strings live in the name map, and adding the base moves them above the own strings:
  // base 65536 and map offset 40 give 65576. The buckets below are not used in this case.
  if (sharing(dbg)) return dbg->dnmStringBase + int64_t(STDnm_StringAdd(dbg->dnm, string));
  STDbgBuildInfo* build = build_of(dbg);
  int len = 0;
  const uint32_t h = ST_RotateXorHash(string, &len);
  // Without a build record there is no index to search, so equal strings are stored again on each
  // call. The minimal mode below behaves the same way.
  if (build == nullptr) return append_string(dbg, string, len);
  if (build->minimal) {
    if (!build->appendingEnabled) ST_ErrorMessage("string appending has not been enabled");
    return append_string(dbg, string, len);
  }
  // The walk keeps the address of the pointer it followed, so a new node can be hung in place
  // without knowing its parent.
  STDbgStringNode** link = &build->buckets[h % ST_DBG_STRING_BUCKETS];
  // This pointer is good only for the search: append_string may grow the table and move the array.
  const char* bytes = static_cast<const char*>(dbg->tables[STDBG_STRINGS].array);
  while (*link != nullptr) {
    STDbgStringNode* node = *link;
    if (node->hash > h) {
      link = &node->left;
    } else if (node->hash < h) {
      link = &node->right;
    } else {
      // Equal hashes do not prove equal strings, so the bytes decide and also order the nodes that
      // share a hash.
      const int c = std::strcmp(string, bytes + node->offset);  // unsigned bytes
      if (c == 0) return int64_t(node->offset);
      link = c > 0 ? &node->right : &node->left;
    }
  }
  const int64_t offset = append_string(dbg, string, len);
  // A string that was not stored must not be indexed, or later lookups would return 0 as a match
  // for it.
  if (offset == 0) return 0;
  auto* node = static_cast<STDbgStringNode*>(
      ST_MemStackAlloc(&build->nodePool, int32_t(sizeof(STDbgStringNode))));
  if (node == nullptr) return offset;  // stored, only not found again
  *node = {uint64_t(offset), nullptr, nullptr, h};
  *link = node;
  return offset;
}

const char* STDbg_StringFromOldIss(const STDbg* dbg, int64_t oldIss) {
  const STDbgBuildInfo* build = build_of(dbg);
  if (build == nullptr) return "<DBG_BAD_OLD_ISS>";
  // The view is put together from what STDbg_StringBuildInit saved, so old indexes must be
  // resolved before STDbg_StringBuildFinish clears those fields.
  const STStringTable dnm = {build->oldDnmStrings, build->oldDnmStringsSize};
  const STDbgStringTables old = {
      {build->oldStrings, build->oldStringCount},
      build->oldDnmStringBase,
      build->oldNumDnmStrings,
      &dnm,
  };
  return ST_StringFromOldDebugObjectIss(&old, uint64_t(oldIss));
}

int64_t STDbg_StringAddFromOldIss(STDbg* dbg, int64_t oldIss) {
  // 0 is the empty string in the old and new tables alike and needs no lookup.
  if (oldIss == 0) return 0;
  return STDbg_StringAdd(dbg, STDbg_StringFromOldIss(dbg, oldIss));
}

int64_t STDbg_IssFromDnmIss(STDbg* dbg, void*, int64_t dnmIss) {
  // 0 must stay 0: with the base added it would no longer be the plain empty-string index.
  return dnmIss == 0 ? 0 : dbg->dnmStringBase + dnmIss;
}

void STDbg_StringBuildFinish(STDbg* dbg) {
  STDbgBuildInfo* build = build_of(dbg);
  if (build != nullptr) {
    build->oldStringCount = 0;
    // The old own strings belong to the build record and are freed; the old name map's strings are
    // borrowed, so that pointer is merely dropped.
    gen_hook_free(build->oldStrings);
    build->oldStrings = nullptr;
    build->oldDnmStringBase = build->oldNumDnmStrings = build->oldDnmStringsSize = 0;
    build->oldDnmStrings = nullptr;
  }
  if (dbg->dnmStringBase != 0) {
    // Repeats the limit test on the finished table, since an own offset reaching the base would be
    // read as a name-map string.
    if (dbg->tables[STDBG_STRINGS].count >= dbg->dnmStringBase) {
      ST_ErrorMessage("[STDbg_StringBuildFinish]: dbg/dnm string mesh overload for \"%s\"",
                      dbg->fileName ? dbg->fileName : "");
      if (build != nullptr) build->meshOverload = 1;
    }
    if (dbg->dnm != nullptr) dbg->numDnmStrings = dnm_string_count(dbg->dnm);
  } else if (build != nullptr) {
    // Statistics are reported for unshared builds only, because shared strings bypass these
    // buckets.
    ST_ReportBucketStats(build->buckets, ST_DBG_STRING_BUCKETS, "Strings");
  }
}

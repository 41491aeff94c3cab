// Source files, attributes and #define macros of one name map.

#include "namemap/st_dnmsrc.h"

#include <cstring>

#include "gen_path.h"
#include "gen_str.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmrec.h"
#include "namemap/st_dnmtab.h"
#include "base/st_list.h"
#include "base/st_message.h"
#include "base/st_string.h"
#include "base/st_strutil.h"

namespace {

using st_dnmtab::bsearch_index;
using st_dnmtab::Index;
using st_dnmtab::prefix_position;
using st_dnmtab::Table;
using st_dnmtab::table;

const char* text(STDnm* dnm, int64_t iss) { return STDnm_StringFromIss(dnm, uint64_t(iss)); }

bool empty(const char* s) { return s == nullptr || *s == 0; }

Index<STSourceFile> files_by(STDnm* dnm, int t) { return st_dnmtab::index<STSourceFile>(dnm, t, STDNM_Files); }

// Whether the positions of Files index t (Base Name, Rel Name or Full
// Name) are in the order of the path comparison of the searches.  The
// index is sorted by the name-map order, which takes '\\' for '/' only
// against a separator and keeps its byte value against every other
// character: '/' sorts before '1', '1' before '\\', and "a/b" equals
// "a\\b".  That order is not transitive, and where names of both
// separators meet digits and the like it does not sort them for the
// search, whose comparison takes '\\' for '/' everywhere.  The stored
// order stays as the file has it; the finding is kept in the name map for
// the table and separator rule it was made for.
template <class NameOf>
bool in_search_order(STDnm* dnm, int t, const Index<STSourceFile>& ix, NameOf nameOf) {
  STDnmPathOrder& o = dnm->filesPathOrder[t - STDNM_FilesByBaseName];
  const uint8_t anyHostPath = STConfig_GetOption(STFLAG_FixAnyHostPath) != 0 ? 1 : 0;
  if (o.positions != ix.pos || o.count != ix.n || o.anyHostPath != anyHostPath) {
    bool inOrder = true;
    const char* before = nullptr;
    for (int32_t p = 0; p < ix.n && inOrder; ++p) {
      STSourceFile* f = ix[p];
      const char* name = f != nullptr ? nameOf(f) : nullptr;
      inOrder = name != nullptr && (before == nullptr || ST_PathCaseCmp(before, name) <= 0);
      before = name;
    }
    o = {ix.pos, ix.n, anyHostPath, uint8_t(inOrder ? 1 : 0)};
  }
  return o.inOrder != 0;
}

// The first index position, in index order, whose record passes take;
// -1 when none does.
template <class Take>
int32_t first_taken(const Index<STSourceFile>& ix, Take take) {
  for (int32_t p = 0; p < ix.n; ++p)
    if (ix[p] != nullptr && take(ix[p])) return p;
  return -1;
}

// The record of Files / Base Name, Rel Name or Full Name whose name
// compares equal to name under the path comparison: by binary search, and
// record by record when the index is not in the order of that comparison.
template <class NameOf>
STSourceFile* file_by_name(STDnm* dnm, int t, const char* name, NameOf nameOf) {
  if (dnm == nullptr || empty(name)) return nullptr;
  Index<STSourceFile> ix = files_by(dnm, t);
  auto cmp = [&](STSourceFile* f) { return ST_PathCaseCmp(name, nameOf(f)); };
  int32_t p = bsearch_index(ix, cmp);
  if (p < 0 && !in_search_order(dnm, t, ix, nameOf))
    p = first_taken(ix, [&](STSourceFile* f) { return cmp(f) == 0; });
  return p >= 0 ? ix[p] : nullptr;
}

int first_pos_from_prefix(STDnm* dnm, int t, const char* prefix, int64_t STSourceFile::*field) {
  if (dnm == nullptr || prefix == nullptr) return -1;
  Index<STSourceFile> ix = files_by(dnm, t);
  return prefix_position(ix.n, prefix, [&](int32_t p) -> const char* {
    STSourceFile* f = ix[p];
    return f != nullptr ? text(dnm, f->*field) : nullptr;
  });
}

}  // namespace

STSourceFile* STDnm_SourceFileFromBaseName(STDnm* dnm, const char* name) {
  return file_by_name(dnm, STDNM_FilesByBaseName, name,
                      [dnm](STSourceFile* f) { return text(dnm, f->baseName); });
}

STSourceFile* STDnm_SourceFileFromRelName(STDnm* dnm, const char* name) {
  return file_by_name(dnm, STDNM_FilesByRelName, name,
                      [dnm](STSourceFile* f) { return text(dnm, f->relName); });
}

STSourceFile* STDnm_SourceFileFromFullName(STDnm* dnm, const char* name) {
  if (dnm == nullptr) return nullptr;
  const bool byRel = (dnm->dnmFlags & STDNM_FLAG_FILES_BY_REL_NAME) != 0;
  return file_by_name(dnm, STDNM_FilesByFullName, name, [dnm, byRel](STSourceFile* f) {
    const char* full = text(dnm, f->fullName);
    return byRel && *full == 0 ? text(dnm, f->relName) : full;
  });
}

STSourceFile* STDnm_SourceFileFromPath(STDnm* dnm, const char* path) {
  if (dnm == nullptr || path == nullptr || !ST_HasPathSeparator(path)) return nullptr;
  const char* base = STConfig_GetOption(STFLAG_FixAnyHostPath) != 0 ? gen_basename_colon(path) : gen_basename(path);
  if (empty(base)) return nullptr;
  Index<STSourceFile> ix = files_by(dnm, STDNM_FilesByBaseName);
  auto baseOf = [dnm](STSourceFile* f) { return text(dnm, f->baseName); };
  // A candidate of the same base name whose full name ends with path.
  const int pathLength = int(std::strlen(path));
  auto sameBase = [&](int32_t p) {
    STSourceFile* f = ix[p];
    return f != nullptr && ST_PathCaseCmp(base, baseOf(f)) == 0;
  };
  auto matches = [&](int32_t p) {
    return ST_PathSuffixMatches(path, -1, text(dnm, ix[p]->fullName), -1, pathLength) != 0;
  };
  if (!in_search_order(dnm, STDNM_FilesByBaseName, ix, baseOf)) {
    // Records of one base name need not stand together: every one is tried.
    for (int32_t p = 0; p < ix.n; ++p)
      if (sameBase(p) && matches(p)) return ix[p];
    return nullptr;
  }
  const int32_t m = bsearch_index(ix, [&](STSourceFile* f) { return ST_PathCaseCmp(base, baseOf(f)); });
  if (m < 0) return nullptr;
  for (int32_t p = m; p < ix.n && sameBase(p); ++p)
    if (matches(p)) return ix[p];
  for (int32_t p = m - 1; p >= 0 && sameBase(p); --p)
    if (matches(p)) return ix[p];
  return nullptr;
}

int STDnm_FirstSourceFilePosFromBaseNamePrefix(STDnm* dnm, const char* prefix) {
  return first_pos_from_prefix(dnm, STDNM_FilesByBaseName, prefix, &STSourceFile::baseName);
}

int STDnm_FirstSourceFilePosFromRelNamePrefix(STDnm* dnm, const char* prefix) {
  return first_pos_from_prefix(dnm, STDNM_FilesByRelName, prefix, &STSourceFile::relName);
}

const char* STDnm_AttributeValueFromName(STDnm* dnm, const char* name) {
  if (dnm == nullptr || empty(name)) return nullptr;
  Table<STAttribute> a = table<STAttribute>(dnm, STDNM_Attributes);
  for (int32_t i = 0; i < a.n; ++i)
    if (std::strcmp(text(dnm, a.at[i].name), name) == 0) return text(dnm, a.at[i].value);
  return nullptr;
}

int STDnm_AttributeValuesFromNamePrefix(STDnm* dnm, const char* prefix, STList* list) {
  if (empty(prefix) || list == nullptr) return 1;
  if (dnm == nullptr) return 0;
  Table<STAttribute> a = table<STAttribute>(dnm, STDNM_Attributes);
  for (int32_t i = 0; i < a.n; ++i) {
    if (!gen_hasprefix(text(dnm, a.at[i].name), prefix)) continue;
    int r = STList_DataAdd(list, const_cast<char*>(text(dnm, a.at[i].value)));
    if (r != 0) return r;
  }
  return 0;
}

STHashDefine* STDnm_HashDefineFromName(STDnm* dnm, const char* name) {
  if (dnm == nullptr) return nullptr;
  Table<int32_t> buckets = table<int32_t>(dnm, STDNM_HashDefineHashs);
  Table<STHashDefine> defines = table<STHashDefine>(dnm, STDNM_HashDefines);
  STHashDefineBuckets t{buckets.at,
                        buckets.n,
                        defines.at,
                        defines.n,
                        (dnm->head[STDNM_HashDefineHashs].option1 & 1) != 0,
                        [](const void* owner, uint64_t iss) {
                          return STDnm_StringFromIss(static_cast<STDnm*>(const_cast<void*>(owner)), iss);
                        },
                        dnm};
  return ST_HashDefineFromBuckets(t, name);
}

STHashDefine* ST_HashDefineFromBuckets(const STHashDefineBuckets& table, const char* name) {
  if (name == nullptr || table.nBuckets <= 0 || table.buckets == nullptr) return nullptr;
  const uint32_t buckets = uint32_t(table.nBuckets);
  // The short-name hash is never negative, so the signed and unsigned
  // remainders agree.
  const uint32_t b = table.rotateXor ? ST_RotateXorHash(name, nullptr) % buckets
                                     : uint32_t(ST_ShortNameHash(name)) % buckets;
  // A sound chain visits each record at most once.
  int32_t steps = 0;
  for (int32_t i = table.buckets[b]; i != -1; i = table.records[i].iPrev) {
    if (uint32_t(i) >= uint32_t(table.nRecords) || table.records == nullptr) {
      ST_ErrorMessage("bad iHashDefine (%d)", i);
      return nullptr;
    }
    if (++steps > table.nRecords) {
      ST_ErrorMessage("bad iHashDefine chain (%d)", int(b));
      return nullptr;
    }
    if (std::strcmp(table.textOf(table.owner, uint64_t(table.records[i].name)), name) == 0)
      return &table.records[i];
  }
  return nullptr;
}

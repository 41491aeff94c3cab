// An in-memory name map for query tests: records are added table by table
// (each add may move the table, so hold indexes, not pointers, until the
// map is complete), strings go into its Strings table as they are added.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "namemap/st_dnm.h"
#include "namemap/st_dnmrec.h"

namespace sttest {

struct DnmRecords {
  STDnm* dnm;

  explicit DnmRecords(int32_t version = 40, const char* fileName = "query.dnm")
      : dnm(STDnm_Create(version, fileName)) {
    char* s = grow<char>(STDNM_Strings, 2);
    s[0] = s[1] = '\0';
  }
  ~DnmRecords() {
    // The debug objects named by dlo-file records belong to the tests.
    for (int32_t i = 0; i < count(STDNM_DloFiles); ++i) at<STDloFile>(STDNM_DloFiles, i).dbg = nullptr;
    STDnm_Free(dnm);
  }
  DnmRecords(const DnmRecords&) = delete;
  DnmRecords& operator=(const DnmRecords&) = delete;

  int32_t count(int t) const { return *STDnm_TableCountField(dnm, t); }
  template <typename R>
  R& at(int t, int32_t i) {
    return static_cast<R*>(*STDnm_TableArrayField(dnm, t))[i];
  }
  // n more zeroed records at the end of table t; the first of them.
  template <typename R>
  R* grow(int t, int32_t n) {
    const int32_t old = count(t);
    STDnm_TableResize(dnm, t, old + n);
    R* r = static_cast<R*>(*STDnm_TableArrayField(dnm, t)) + old;
    std::memset(static_cast<void*>(r), 0, sizeof(R) * size_t(n));
    return r;
  }
  // The string's index in Strings (0 for "").
  int64_t str(const std::string& s) {
    if (s.empty()) return 0;
    const int64_t at = count(STDNM_Strings);
    char* p = grow<char>(STDNM_Strings, int32_t(s.size() + 1));
    std::memcpy(p, s.c_str(), s.size() + 1);
    return at;
  }

  int32_t dloFile(const std::string& name, const std::string& baseName, uint8_t language = 0) {
    const int64_t n = str(name), b = str(baseName);
    STDloFile* d = grow<STDloFile>(STDNM_DloFiles, 1);
    d->name = n;
    d->baseName = b;
    d->iTopLevelSourceFile = -1;
    d->iLibrary = -1;
    d->language = language;
    d->dnm = dnm;
    return count(STDNM_DloFiles) - 1;
  }
  int32_t sourceFile(const std::string& base, const std::string& rel, const std::string& full,
                     uint8_t language = 0) {
    const int64_t b = str(base), r = str(rel), f = str(full);
    STSourceFile* s = grow<STSourceFile>(STDNM_Files, 1);
    s->baseName = b;
    s->relName = r;
    s->fullName = f;
    s->iDbg = -1;
    s->iFile = -1;
    s->language = language;
    s->dnm = dnm;
    return count(STDNM_Files) - 1;
  }
  int32_t label(const std::string& useName, int32_t iDbg, int32_t iSym = -1) {
    const int64_t u = str(useName);
    STLinkLabel* l = grow<STLinkLabel>(STDNM_Labels, 1);
    l->useName = l->mangledName = l->linkName = u;
    l->iDbg = iDbg;
    l->iSym = iSym;
    l->iFile = -1;
    l->sectionId = -1;
    l->dnm = dnm;
    return count(STDNM_Labels) - 1;
  }
  int32_t section(const std::string& name, uint64_t begin, uint64_t end) {
    const int64_t n = str(name);
    STSection* s = grow<STSection>(STDNM_Sections, 1);
    s->name = n;
    s->begin = gadr_make(begin);
    s->end = gadr_make(end);
    s->sectionId = -1;
    s->dnm = dnm;
    return count(STDNM_Sections) - 1;
  }
};

}  // namespace sttest

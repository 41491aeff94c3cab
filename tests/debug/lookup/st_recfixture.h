// Test support: a name map and a debug object held in memory, with a
// Strings table built from the texts a test names and record tables bound
// from vectors, so that record-level queries can be asked without files.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "dbgobj/st_dbg.h"
#include "dbgobj/st_dbgsym.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmrec.h"

namespace sttest {

// A Strings table: "" at 0, each further text once.
class StringTable {
 public:
  StringTable() : bytes_(1, '\0') {}
  int64_t iss(const std::string& s) {
    if (s.empty()) return 0;
    auto it = index_.find(s);
    if (it != index_.end()) return it->second;
    const int64_t at = int64_t(bytes_.size());
    bytes_ += s;
    bytes_.push_back('\0');
    index_[s] = at;
    return at;
  }
  // The table bytes (one zero byte after the last string) and size.
  char* data() {
    padded_ = bytes_ + std::string(1, '\0');
    return padded_.data();
  }
  int32_t size() const { return int32_t(bytes_.size()); }

 private:
  std::string bytes_, padded_;
  std::map<std::string, int64_t> index_;
};

// A name map with one debug object (dlo index 0) whose strings are its own.
struct MemoryMap {
  STDnm dnm{};
  STDbg dbg{};
  StringTable dnmStrings, dbgStrings;
  std::vector<STDloFile> dlos = std::vector<STDloFile>(1);

  template <typename T>
  void bind(int t, std::vector<T>& v) {
    *STDnm_TableArrayField(&dnm, t) = v.empty() ? nullptr : v.data();
    *STDnm_TableCountField(&dnm, t) = int32_t(v.size());
    for (T& r : v) r.dnm = &dnm;
  }
  template <typename T>
  void bindDbg(int t, std::vector<T>& v) {
    dbg.tables[t].array = v.empty() ? nullptr : v.data();
    dbg.tables[t].count = int32_t(v.size());
  }
  // Call after the strings are all named: installs both Strings tables and
  // links the object to its name map and dlo-file record.
  void finish() {
    *STDnm_TableArrayField(&dnm, STDNM_Strings) = dnmStrings.data();
    *STDnm_TableCountField(&dnm, STDNM_Strings) = dnmStrings.size();
    dbg.tables[STDBG_STRINGS].array = dbgStrings.data();
    dbg.tables[STDBG_STRINGS].count = dbgStrings.size();
    dnm.dnmIndex = 0;
    bind(STDNM_DloFiles, dlos);
    dbg.dnm = &dnm;
    dbg.iDlo = 0;
    dbg.dloFile = &dlos[0];
    dbg.dnmStringBase = 0;
    dlos[0].dbg = &dbg;
  }
};

}  // namespace sttest

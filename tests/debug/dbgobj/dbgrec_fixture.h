// An in-memory debug object whose tables are vectors owned by the fixture:
// add records, then bind() points the object's slots at them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dbgobj/st_dbg.h"
#include "dbgobj/st_dbgsym.h"
#include "dbgobj/st_dbgtab.h"
#include "base/st_test_util.h"

namespace sttest {

// Update links between fixture objects: the next (or previous) update of
// an object is kept in its build slot.
inline STDbg* UpdateInBuildSlot(STDbg* d) { return static_cast<STDbg*>(d->build); }
// Storing the getter together with the target lets a caller reach the linked object through
// nextUpdate alone, without any lookup table. The link occupies the build slot, so a linked object
// cannot carry a real build pointer as well.
inline void LinkUpdate(STDbg* from, STDbg* to) {
  from->build = to;
  from->nextUpdate = UpdateInBuildSlot;
}

struct DbgRecords {
  STDbg dbg{};
  std::string strings = std::string(2, '\0');  // a built table begins with two NULs
  std::vector<STSym> syms;
  std::vector<STProc> procs;
  std::vector<STFile> files;
  std::vector<STLineStab> lines;
  std::vector<uint8_t> auxTypes;
  std::vector<uint32_t> auxs;
  std::vector<int32_t> iauxIndirects;
  std::vector<int32_t> symCopyForward;
  std::vector<STCodeTree> trees;
  std::vector<STCrossReference> crossRefs;
  std::vector<STStackFrame> stackFrames;
  std::vector<STHashDefine> hashDefines;
  std::vector<int32_t> hashBuckets;

  DbgRecords() {
    dbg.version = 41;
    dbg.procCacheIndex = -1;
  }
  // bind() leaves pointers into this object's own vectors in dbg, and the records point back at
  // dbg. A copy would still refer to the original's storage, so copying is ruled out.
  DbgRecords(const DbgRecords&) = delete;
  DbgRecords& operator=(const DbgRecords&) = delete;

  // An empty name is offset 0, the leading NUL. Equal strings are not merged: on a fresh fixture
  // the first str("ab") returns 2 and a second one returns 5.
  int64_t str(const std::string& s) {
    if (s.empty()) return 0;
    int64_t at = int64_t(strings.size());
    strings += s;
    strings += '\0';
    return at;
  }
  int sym(uint8_t st, uint8_t stm, const std::string& name = "", int32_t index = 0, uint8_t sc = 0) {
    STSym s{};
    s.useName = str(name);
    s.st = st;
    s.stm = stm;
    s.sc = sc;
    s.index = index;
    s.index2 = -1;
    s.dbg = &dbg;
    s.iSym = uint32_t(syms.size());
    syms.push_back(s);
    return int(syms.size()) - 1;
  }
  // Both vectors grow together, so the returned index names the kind and the word of the same
  // entry.
  int aux(uint8_t kind, uint32_t word) {
    auxTypes.push_back(kind);
    auxs.push_back(word);
    return int(auxs.size()) - 1;
  }
  // The returned reference lets a test set further fields, but it lasts only until the next proc()
  // call, which may move the vector.
  STProc& proc(int32_t iSym, const std::string& name = "") {
    STProc p{};
    p.useName = str(name);
    p.iSym = iSym;
    p.iLineStab = p.iLineStabMax = 0;
    p.iLineStabFirstByILine = -1;
    p.iFile = -1;
    p.iFrameInfo = -1;
    p.dbg = &dbg;
    procs.push_back(p);
    return procs.back();
  }
  STFile& file(const std::string& base, const std::string& rel, const std::string& full) {
    STFile f{};
    f.baseName = str(base);
    f.relName = str(rel);
    f.fullName = str(full);
    f.iSourceFile = -1;
    f.dbg = &dbg;
    files.push_back(f);
    return files.back();
  }

  template <typename T>
  void slot(int t, std::vector<T>& v) {
    dbg.tables[t].count = int32_t(v.size());
    dbg.tables[t].array = v.empty() ? nullptr : v.data();
  }
  // Points the slots at the vectors (call again after adding records).
  STDbg* bind() {
    // The string table never becomes empty, so it needs no null case as slot() does, and its count
    // is in bytes.
    dbg.tables[STDBG_STRINGS].count = int32_t(strings.size());
    dbg.tables[STDBG_STRINGS].array = strings.data();
    slot(STDBG_SYMS, syms);
    slot(STDBG_PROCS, procs);
    slot(STDBG_FILES, files);
    slot(STDBG_LINES, lines);
    slot(STDBG_AUXTYPES, auxTypes);
    slot(STDBG_AUXS, auxs);
    slot(STDBG_IAUXINDIRECTS, iauxIndirects);
    dbg.head[STDBG_IAUXINDIRECTS].option1 = iauxIndirects.empty() ? 0 : 1;
    slot(STDBG_SYMCOPYFORWARD, symCopyForward);
    slot(STDBG_CODETREES, trees);
    slot(STDBG_CROSSREFERENCES, crossRefs);
    slot(STDBG_STACKFRAMES, stackFrames);
    slot(STDBG_HASHDEFINES, hashDefines);
    slot(STDBG_HASHDEFINEHASHS, hashBuckets);
    // Records pushed straight into the vectors, without the helpers above, get their owner here.
    for (STSym& s : syms) s.dbg = &dbg;
    for (STProc& p : procs) p.dbg = &dbg;
    for (STFile& f : files) f.dbg = &dbg;
    return &dbg;
  }
};

}  // namespace sttest

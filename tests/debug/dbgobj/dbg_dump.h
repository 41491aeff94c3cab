// A debug object as text, one line per header field, directory entry and
// record ("field value", "head T offset max reserved option1 option2",
// "T<table> <index> fields..."), in the form the independent fixture writer
// (dbg_golden.py) gives for what a reader must find.
#pragma once

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbgobj/st_dbgsym.h"
#include "dbgobj/st_dbgtab.h"

namespace sttest {

// Turns a loaded debug object into a list of text lines, and compares two such lists line by line
// for tests. The dump runs in a fixed sequence: header fields, directory entries, record counts,
// then the rows of the tables in number order. Each step appends to one shared vector, so the
// order of the calls is the order of the output and has to match the expected text. Row loops take
// their bound from a helper that treats a table without an array as empty. The comparison goes by
// position and reports differences through gtest without ending the test.
inline std::string hex_of(const void* p, int32_t n) {
  std::string s;
  const auto* b = static_cast<const uint8_t*>(p);
  char buf[3];
  for (int32_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", b[i]);
    s += buf;
  }
  return s;
}

// Borrows the debug object, which must outlive the dumper. The lines pile up in out_, which is not
// cleared between runs, so one instance serves for one dump.
class DbgDump {
 public:
  explicit DbgDump(const STDbg* d) : d_(d) {}

  std::vector<std::string> lines() {
    header();
    // Directory values come from head, while the counts further down come from tables, so a table
    // listed in the directory but holding no rows still shows both facts.
    for (int t = 0; t < STDBG_NUM_TABLES; ++t) {
      const STTable& e = d_->head[t];
      add("head %d %" PRId64 " %d %u %u %u", t, e.offset, e.max, e.reserved, e.option1,
          e.option2);
    }
    // Prints the raw count even where the array is null. A count of 5 without an array therefore
    // gives "count t 5" and no T rows, since n() returns 0 there.
    for (int t = 0; t < STDBG_NUM_TABLES; ++t) add("count %d %d", t, d_->tables[t].count);
    tables();
    return out_;
  }

 private:
  const STDbg* d_;
  std::vector<std::string> out_;

  template <typename... A>
  void add(const char* format, A... a) {
    // snprintf cuts a line at 511 characters plus the terminator, so a long row is shortened and
    // does not overrun the buffer.
    char buf[512];
    std::snprintf(buf, sizeof buf, format, a...);
    out_.push_back(buf);
  }

  template <typename R>
  const R* rows(int t) const {
    // The cast is unchecked: R must be the record type that table t really holds, because it sets
    // the stride of the indexing. Callers index only below n(t), which also keeps a null array
    // from being read.
    return static_cast<const R*>(d_->tables[t].array);
  }
  // A null array counts as zero rows whatever the stored count says, which lets the loops in
  // tables() go without a null test of their own.
  int32_t n(int t) const { return d_->tables[t].array ? d_->tables[t].count : 0; }

  void header() {
    const STDbg& d = *d_;
    add("version %d", d.version);
    // Passing a null pointer to %s is undefined, so a missing magic is spelled out as text.
    add("magic %s", d.magic ? d.magic : "(null)");
    add("addressMode %u", d.addressMode);
    add("fIsDlOFile %u", d.fIsDlOFile);
    add("fHasAddresses %u", d.fHasAddresses);
    add("fHasSourceInfo %u", d.fHasSourceInfo);
    add("producerInfoA %u", d.producerInfoA);
    add("producerType %u", d.producerType);
    add("specialCh %u", d.specialCh);
    add("producerProperties %u", d.producerProperties);
    add("language %u", d.language);
    add("lcAbiStyle %u", d.lcAbiStyle);
    add("lcAbiVersion %u", d.lcAbiVersion);
    add("lcMangleStyle %u", d.lcMangleStyle);
    add("lcMangleVersion %u", d.lcMangleVersion);
    add("compilationHostType %u", d.compilationHostType);
    add("optionByteA %u", d.optionByteA);
    add("fCodeCoverageAnalysis %u", d.fCodeCoverageAnalysis);
    add("optionFlags %u", d.optionFlags);
    add("optionByteB %u", d.optionByteB);
    add("iSymGlobal %d", d.iSymGlobal);
    add("dnmStringBase %d", d.dnmStringBase);
    add("numDnmStrings %d", d.numDnmStrings);
    add("numTables %u", d.numTables);
    add("frameFormat %u", d.frameFormat);
    add("frameOption %u", d.frameOption);
  }

  void tables() {
    // The whole table goes on one line in hex. An empty table gives no T0 line at all, rather than
    // one with nothing after the tag.
    if (n(STDBG_STRINGS))
      add("T0 %s", hex_of(d_->tables[STDBG_STRINGS].array, n(STDBG_STRINGS)).c_str());
    for (int32_t i = 0; i < n(STDBG_FILES); ++i) {
      const STFile& r = rows<STFile>(STDBG_FILES)[i];
      add("T1 %d %" PRId64 " %" PRId64 " %" PRId64 " %d %d %u %u %d %d %d %d", i, r.baseName,
          r.relName, r.fullName, r.iProc, r.iProcMax, r.language, r.extraByte, r.iSourceFile,
          r.iLineMax, r.iLineStabBaseForSourceLineLabels, r.extraValue);
    }
    // Each address is printed as its high and low halves, two separate unsigned fields, so the
    // expected text must not join them into one number.
    for (int32_t i = 0; i < n(STDBG_PROCS); ++i) {
      const STProc& r = rows<STProc>(STDBG_PROCS)[i];
      add("T2 %d %" PRId64 " %" PRId64 " %u %u %u %u %d %d %d %d %d %d %d %d %d %d %d %d %u %u "
          "%u",
          i, r.useName, r.mangledName, r.begin.high, r.begin.low, r.end.high, r.end.low,
          r.preData, r.postData, r.iSym, r.iSymMax, r.iLineStab, r.iLineStabFirstByILine,
          r.iLineStabMax, r.iLine, r.iLineFirstLbrac, r.iLineMax, r.iFile, r.iFrameInfo,
          r.procCode, r.procFlags, r.legacyProcFlag);
    }
    for (int32_t i = 0; i < n(STDBG_SYMS); ++i) {
      const STSym& r = rows<STSym>(STDBG_SYMS)[i];
      add("T3 %d %" PRId64 " %" PRId64 " %" PRId64 " %" PRId64 " %" PRId64 " %d %d %u %u %u %u "
          "%u %u",
          i, r.useName, r.mangledName, r.linkName, r.value, r.offset, r.index, r.index2, r.sc,
          r.st, r.stm, r.accessFlags, r.iSym, r.paramOrdinal);
    }
    // Two parallel tables share this line: the type byte and, at the same index, the word from
    // Auxs. The type table sets the number of rows, and a row past the end of Auxs shows 0. Auxs
    // gets no lines of its own, so no T5 appears.
    for (int32_t i = 0; i < n(STDBG_AUXTYPES); ++i)
      add("T4 %d %u %u", i, rows<uint8_t>(STDBG_AUXTYPES)[i],
          i < n(STDBG_AUXS) ? rows<uint32_t>(STDBG_AUXS)[i] : 0u);
    for (int32_t i = 0; i < n(STDBG_FRAMES); ++i) {
      // The header's frame format picks the record type and with it the stride of the array.
      // Format 1 has one trailing word and every other value is read as the two-word record, so
      // the format must be right before a row is touched.
      if (d_->frameFormat == 1) {
        const STFrame1& r = rows<STFrame1>(STDBG_FRAMES)[i];
        add("T6 %d %" PRId64 " %" PRId64 " %u", i, r.frameValue0, r.frameValue1, r.frameWord0);
      } else {
        const STFrame2& r = rows<STFrame2>(STDBG_FRAMES)[i];
        add("T6 %d %" PRId64 " %" PRId64 " %u %u", i, r.frameValue0, r.frameValue1,
            r.frameWord0, r.frameWord1);
      }
    }
    for (int32_t i = 0; i < n(STDBG_TYPEDEFS); ++i) {
      const STTypedef& r = rows<STTypedef>(STDBG_TYPEDEFS)[i];
      add("T7 %d %" PRId64 " %d", i, r.name, r.iSym);
    }
    for (int32_t i = 0; i < n(STDBG_HASHDEFINEHASHS); ++i)
      add("T8 %d %d", i, rows<int32_t>(STDBG_HASHDEFINEHASHS)[i]);
    for (int32_t i = 0; i < n(STDBG_HASHDEFINES); ++i) {
      const STHashDefine& r = rows<STHashDefine>(STDBG_HASHDEFINES)[i];
      add("T9 %d %" PRId64 " %" PRId64 " %d %d %d %d", i, r.name, r.value, r.iFile, r.iLine,
          r.iCol, r.iPrev);
    }
    for (int32_t i = 0; i < n(STDBG_LINES); ++i) {
      const STLineStab& r = rows<STLineStab>(STDBG_LINES)[i];
      // Two ints in decimal take at most 11 characters each, so with the space and the terminator
      // 24 bytes are enough.
      char pos[32];
      // The position is a pair of displacements with addresses, else a magic.
      if (d_->fHasAddresses)
        std::snprintf(pos, sizeof pos, "%d %d", r.nextByILine, r.prevByILine);
      else
        std::snprintf(pos, sizeof pos, "%d", r.iLineStabMagic);
      add("T10 %d %d %d %s %u %u %u %u %u %u %u", i, r.iLine, r.dadr, pos, r.isNotText,
          r.beginsLexicalScope, r.beginsBasicBlock, r.beginsSequence,
          r.onlyEntryIsFromPreviousLine, r.lck, r.flags);
    }
    for (int32_t i = 0; i < n(STDBG_STATICCALLS); ++i) {
      const STStaticCall& r = rows<STStaticCall>(STDBG_STATICCALLS)[i];
      add("T11 %d %u %" PRId64, i, r.flags, r.target);
    }
    for (int32_t i = 0; i < n(STDBG_CROSSREFERENCES); ++i) {
      const STCrossReference& r = rows<STCrossReference>(STDBG_CROSSREFERENCES)[i];
      add("T12 %d %d %d %d %d %u", i, r.iSym, r.iFile, r.iLine, r.iCol, r.refType);
    }
    for (int32_t i = 0; i < n(STDBG_SYMCOPYFORWARD); ++i)
      add("T13 %d %d", i, rows<int32_t>(STDBG_SYMCOPYFORWARD)[i]);
    for (int32_t i = 0; i < n(STDBG_ATTRIBUTES); ++i) {
      const STAttribute& r = rows<STAttribute>(STDBG_ATTRIBUTES)[i];
      add("T14 %d %" PRId64 " %" PRId64, i, r.name, r.value);
    }
    for (int32_t i = 0; i < n(STDBG_INCLUDEREFERENCES); ++i)
      add("T16 %d %d", i, rows<int32_t>(STDBG_INCLUDEREFERENCES)[i]);
    for (int32_t i = 0; i < n(STDBG_IAUXINDIRECTS); ++i)
      add("T17 %d %d", i, rows<int32_t>(STDBG_IAUXINDIRECTS)[i]);
    for (int32_t i = 0; i < n(STDBG_CODETREES); ++i) {
      const STCodeTree& r = rows<STCodeTree>(STDBG_CODETREES)[i];
      add("T18 %d %d %u %u %u %u %u", i, r.iSym, r.link, r.isType, r.statementKind, r.exprKind,
          r.opKind);
    }
    for (int32_t i = 0; i < n(STDBG_ACTUALCALLS); ++i) {
      const STActualCall& r = rows<STActualCall>(STDBG_ACTUALCALLS)[i];
      add("T19 %d %u %" PRId64 " %" PRId64, i, r.flags, r.value, r.target);
    }
    for (int32_t i = 0; i < n(STDBG_STACKFRAMES); ++i) {
      const STStackFrame& r = rows<STStackFrame>(STDBG_STACKFRAMES)[i];
      add("T20 %d %u %u %d %d %d", i, r.adr.high, r.adr.low, r.iFrame, r.iSym, r.reg);
    }
  }
};

// Builds a new dumper for each call, so the line list starts empty each time.
inline std::vector<std::string> dump_dbg(const STDbg* d) { return DbgDump(d).lines(); }

// The two dumps line by line, each difference shown.
inline void expect_same_lines(const std::vector<std::string>& got,
                              const std::vector<std::string>& want) {
  // Runs to the longer of the two lengths, so surplus lines on either side are reported against
  // "(none)".
  size_t n = got.size() > want.size() ? got.size() : want.size();
  int shown = 0;
  for (size_t i = 0; i < n && shown < 20; ++i) {
    const std::string a = i < got.size() ? got[i] : "(none)";
    const std::string b = i < want.size() ? want[i] : "(none)";
    if (a != b) {
      ADD_FAILURE() << "line " << i << ": got \"" << a << "\", want \"" << b << "\"";
      ++shown;
    }
  }
}

}  // namespace sttest

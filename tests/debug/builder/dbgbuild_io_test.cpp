// Built debug objects on disk: a unit with every kind of symbol, scope,
// procedure, line stab, macro, call, cross reference, frame and code tree is
// written at every format version and read back under every load
// configuration; each table the configuration reads must equal the built
// one, a write after a read gives the same bytes, and the random program
// description survives the same trip.

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <unistd.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dbgobj/st_dbgobj.h"
#include "builder/st_kitchensink.h"
#include "builder/st_progdesc.h"
#include "base/st_test_util.h"

namespace {

using sttest::Messages;

using sttest::kitchen_sink;

// Every record of table t, one line each.
std::vector<std::string> dump(const STDbg* d, int t) {
  std::vector<std::string> out;
  char buf[512];
  const int32_t n = d->tables[t].count;
  const void* a = d->tables[t].array;
  auto add = [&](const char* fmt, auto... v) {
    std::snprintf(buf, sizeof buf, fmt, v...);
    out.push_back(buf);
  };
  for (int32_t i = 0; i < n; ++i) {
    switch (t) {
      case STDBG_STRINGS:
      case STDBG_AUXTYPES:
        add("%d", static_cast<const uint8_t*>(a)[i]);
        break;
      case STDBG_AUXS:
      case STDBG_HASHDEFINEHASHS:
      case STDBG_SYMCOPYFORWARD:
      case STDBG_INCLUDEREFERENCES:
      case STDBG_IAUXINDIRECTS:
        add("%d", static_cast<const int32_t*>(a)[i]);
        break;
      case STDBG_SYMS: {
        const STSym& s = static_cast<const STSym*>(a)[i];
        add("%" PRId64 " %" PRId64 " %" PRId64 " %" PRId64 " %" PRId64 " %d %d %u %u %u %u",
            s.useName, s.mangledName, s.linkName,
            // An invalid address in a symbol whose value is stored as 32 bits
            // reads back as its low word.
            s.value == int64_t(0xFFFFFFFF) ? int64_t(-1) : s.value, s.offset, s.index, s.index2, s.sc,
            s.st, s.stm, s.accessFlags);
        break;
      }
      case STDBG_PROCS: {
        const STProc& p = static_cast<const STProc*>(a)[i];
        add("%" PRId64 " %" PRId64 " %" PRIx64 " %" PRIx64 " %d %d %d %d %d %d %d %d %d %d %d %d "
            "%u %x",
            p.useName, p.mangledName, gadr_to_u64(&p.begin), gadr_to_u64(&p.end), p.preData,
            p.postData, p.iSym, p.iSymMax, p.iLineStab, p.iLineStabFirstByILine, p.iLineStabMax,
            p.iLine, p.iLineFirstLbrac, p.iLineMax, p.iFile, p.iFrameInfo, p.procCode,
            p.procFlags);  // legacyProcFlag: stored only by the old layout without the option bit
        break;
      }
      case STDBG_FILES: {
        const STFile& f = static_cast<const STFile*>(a)[i];
        add("%" PRId64 " %" PRId64 " %" PRId64 " %d %d %u %u %d %d %d %d", f.baseName, f.relName,
            f.fullName, f.iProc, f.iProcMax, f.language, f.extraByte, f.iSourceFile, f.iLineMax,
            f.iLineStabBaseForSourceLineLabels, f.extraValue);
        break;
      }
      case STDBG_LINES: {
        const STLineStab& l = static_cast<const STLineStab*>(a)[i];
        // The magic is stored only by objects without addresses.
        add("%d %d %d %d %d %u %u %u %u %u %u %x", l.iLine, l.dadr,
            d->fHasAddresses ? 0 : l.iLineStabMagic,
            l.nextByILine, l.prevByILine, l.isNotText, l.beginsLexicalScope, l.beginsBasicBlock,
            l.beginsSequence, l.onlyEntryIsFromPreviousLine, l.lck, l.flags);
        break;
      }
      case STDBG_FRAMES: {
        const STFrame2& f = static_cast<const STFrame2*>(a)[i];
        add("%" PRId64 " %" PRId64 " %u %u", f.frameValue0, f.frameValue1, f.frameWord0,
            f.frameWord1);
        break;
      }
      case STDBG_TYPEDEFS: {
        const STTypedef& r = static_cast<const STTypedef*>(a)[i];
        add("%" PRId64 " %d", r.name, r.iSym);
        break;
      }
      case STDBG_HASHDEFINES: {
        const STHashDefine& r = static_cast<const STHashDefine*>(a)[i];
        add("%" PRId64 " %" PRId64 " %d %d %d %d", r.name, r.value, r.iFile, r.iLine, r.iCol,
            r.iPrev);
        break;
      }
      case STDBG_STATICCALLS: {
        const STStaticCall& r = static_cast<const STStaticCall*>(a)[i];
        add("%u %" PRId64, r.flags, r.target);
        break;
      }
      case STDBG_CROSSREFERENCES: {
        const STCrossReference& r = static_cast<const STCrossReference*>(a)[i];
        add("%d %d %d %d %u", r.iSym, r.iFile, r.iLine, r.iCol, r.refType);
        break;
      }
      case STDBG_ATTRIBUTES: {
        const STAttribute& r = static_cast<const STAttribute*>(a)[i];
        add("%" PRId64 " %" PRId64, r.name, r.value);
        break;
      }
      case STDBG_CODETREES: {
        const STCodeTree& r = static_cast<const STCodeTree*>(a)[i];
        add("%d %u %u %u %u %u", r.iSym, r.link, r.isType, r.statementKind, r.exprKind, r.opKind);
        break;
      }
      case STDBG_ACTUALCALLS: {
        const STActualCall& r = static_cast<const STActualCall*>(a)[i];
        add("%u %" PRId64 " %" PRId64, r.flags, r.value, r.target);
        break;
      }
      case STDBG_STACKFRAMES: {
        const STStackFrame& r = static_cast<const STStackFrame*>(a)[i];
        add("%" PRIx64 " %d %d %d", gadr_to_u64(&r.adr), r.iFrame, r.iSym, r.reg);
        break;
      }
      default:
        break;
    }
  }
  return out;
}

// The first record that differs, or "" when the tables agree.
std::string first_difference(const std::vector<std::string>& got,
                             const std::vector<std::string>& want) {
  if (got.size() != want.size())
    return "counts " + std::to_string(got.size()) + " and " + std::to_string(want.size());
  for (size_t i = 0; i < got.size(); ++i)
    if (got[i] != want[i]) return "record " + std::to_string(i) + ": " + got[i] + " | " + want[i];
  return "";
}

std::string bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class BuiltObjects : public sttest::FreshFlags {
 protected:
  // Names of this process's own, so that concurrent runs do not meet.
  std::string path(const char* name) {
    return ::testing::TempDir() + "st_dbgbuild_" + std::to_string(getpid()) + "_" + name;
  }
  void TearDown() override {
    for (const char* n : {"sink.dbg", "again.dbg", "prog.dbg"}) std::remove(path(n).c_str());
    FreshFlags::TearDown();
  }
};

// Fields a version cannot store, so a read gives them their defaults.
bool table_differs_by_version(int t, int32_t version) {
  // Old versions store fewer fields of these tables; they are compared in
  // the round trip of bytes instead.
  switch (t) {
    case STDBG_SYMS:
      return version < 36;  // 32-bit values, access flags, Double symbols
    case STDBG_PROCS:
      return version < 26;  // flags layout, no first-by-line index
    case STDBG_FILES:
      return version < 14;
    case STDBG_LINES:
      return version < 24;
    case STDBG_AUXS:
    case STDBG_AUXTYPES:
    case STDBG_IAUXINDIRECTS:
      return version < 30;  // the old aux format
    case STDBG_HASHDEFINES:
    case STDBG_HASHDEFINEHASHS:
      return version < 35;
    case STDBG_STATICCALLS:
      return version < 33;
    case STDBG_FRAMES:
      return version < 36;
    case STDBG_CODETREES:
      return version < 32;
    default:
      return version < 28;
  }
}

TEST_F(BuiltObjects, EveryVersionReadsBackUnderEveryConfiguration) {
  const int32_t versions[] = {5,  6,  7,  9,  10, 11, 13, 15, 16, 17, 19, 21, 22, 25,
                              26, 28, 29, 30, 32, 33, 34, 35, 36, 37, 40, 41, 42};
  for (int compress : {0, 1}) {
    ST_SetDebugFlagFNumber(STFLAG_compress, compress);
    for (int32_t version : versions) {
      SCOPED_TRACE(testing::Message() << "version " << version << " compress " << compress);
      Messages m;
      STDbg* w = kitchen_sink(version);
      const std::string p = path("sink.dbg");
      if (STDbg_Write(w, nullptr, p.c_str()) != 0) {
        ADD_FAILURE() << m.text();
        STDbg_Free(w);
        continue;
      }
      const std::string first = bytes_of(p);
      for (int c = 0; c < 20; ++c) {
        STDbg* r = STDbg_Read(nullptr, nullptr, p.c_str(), c);
        if (r == nullptr) {
          ADD_FAILURE() << "configuration " << c << "\n" << m.text();
          break;
        }
        const uint32_t mask = STDbg_TableMaskFromLoadConfiguration(c);
        for (int t = 0; t < STDBG_NUM_TABLES; ++t) {
          if (t == STDBG_REFERENCES || !(mask & (1u << t))) continue;
          if (version >= 36 || !table_differs_by_version(t, version)) {
            EXPECT_EQ(first_difference(dump(r, t), dump(w, t)), "")
                << "table " << t << " configuration " << c;
          }
        }
        if (c == 0) {
          // Write, read, write: the same bytes.
          const std::string q = path("again.dbg");
          ASSERT_EQ(STDbg_Write(r, nullptr, q.c_str()), 0) << m.text();
          EXPECT_TRUE(bytes_of(q) == first);
        }
        STDbg_Free(r);
      }
      STDbg_Free(w);
    }
  }
}

TEST_F(BuiltObjects, ProgramDescriptionSurvivesTheFile) {
  const sttest::PdUnit u = sttest::pd_generate(11);
  for (int32_t version : {17, 26, 30, 40}) {
    STDbg* w = sttest::pd_build(u, version);
    const std::string p = path("prog.dbg");
    ASSERT_EQ(STDbg_Write(w, nullptr, p.c_str()), 0);
    STDbg* r = STDbg_Read(nullptr, nullptr, p.c_str(), 0);
    ASSERT_NE(r, nullptr);
    for (int t : {STDBG_STRINGS, STDBG_PROCS, STDBG_FILES, STDBG_LINES}) {
      if (table_differs_by_version(t, version)) continue;
      EXPECT_EQ(first_difference(dump(r, t), dump(w, t)), "") << version << " table " << t;
    }
    STDbg_Free(r);
    STDbg_Free(w);
  }
}

}  // namespace

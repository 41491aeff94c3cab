// The link label of a procedure, the lines of a file and the
// runtime-support filter of link-label lists.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lookup/st_fileproc.h"
#include "base/st_list.h"
#include "base/st_message.h"
#include "lookup/st_recfixture.h"
#include "base/st_test_util.h"

namespace {

// Checks how a procedure is matched to its link label, how runtime-support labels are filtered
// from a list, and how a file yields its line range and source text. The fixture builds one name
// map and one object whose labels differ in name, kind and symbol index, so that each lookup route
// can succeed or fail by itself. Tests then vary procedure flags, debug flags and record versions
// to choose the route, and read the logged messages to see which matches were doubted.
constexpr uint32_t kStatic = 1u << 0, kInline = 1u << 2, kFlag6 = 1u << 6, kAddressLess = 1u << 7;

// Labels by mangled name: f (Procedure, symbol 5), g (Procedure, symbol
// 99), h (Undefined, symbol 7), s (Procedure, symbol 8, static), t
// (Undefined, symbol 9).  The static-symbol index holds s and t.
class LinkLabelOfProcTest : public sttest::FreshFlags {
 protected:
  sttest::MemoryMap map;
  sttest::Messages messages;
  std::vector<STLinkLabel> labels = std::vector<STLinkLabel>(5);
  // The names f, g, h, s, t are already in alphabetical order, so this plain sequence is also the
  // order by name.
  std::vector<int32_t> byMangled = {0, 1, 2, 3, 4};
  std::vector<int32_t> statics = {3, 4};
  std::vector<STProc> procs = std::vector<STProc>(1);

  void SetUp() override {
    FreshFlags::SetUp();
    const char* names[] = {"f", "g", "h", "s", "t"};
    const uint8_t llc[] = {2, 2, 11, 2, 11};
    const int32_t iSym[] = {5, 99, 7, 8, 9};
    for (int i = 0; i < 5; ++i) {
      labels[size_t(i)].mangledName = map.dnmStrings.iss(names[i]);
      labels[size_t(i)].llc = llc[i];
      labels[size_t(i)].iDbg = 0;
      labels[size_t(i)].iSym = iSym[i];
      map.dbgStrings.iss(names[i]);
    }
    // No label is called u, so a procedure of that name cannot be matched by name.
    map.dbgStrings.iss("u");
    map.bind(STDNM_Labels, labels);
    set(STDNM_LabelsByMangledName, byMangled);
    set(STDNM_StaticLabels, statics);
    map.dlos[0].name = map.dnmStrings.iss("m.dlo");
    map.finish();
    // These versions are the baseline; the test for older maps lowers them to 16 and 6 to switch
    // routes.
    map.dnm.version = 17;
    map.dbg.version = 30;
    map.bindDbg(STDBG_PROCS, procs);
  }
  // The map keeps a pointer to the vector's data, so the vector must outlive its use and must not
  // grow afterwards.
  void set(int t, std::vector<int32_t>& v) {
    *STDnm_TableArrayField(&map.dnm, t) = v.data();
    *STDnm_TableCountField(&map.dnm, t) = int32_t(v.size());
  }
  // There is one record, overwritten on each call, so a pointer from an earlier call shows the
  // newest procedure.
  STProc* proc(const char* mangled, int32_t iSym, uint32_t flags) {
    STProc& p = procs[0];
    p = STProc{};
    p.mangledName = map.dbgStrings.iss(mangled);
    p.iSym = iSym;
    p.procFlags = flags;
    p.dbg = &map.dbg;
    return &p;
  }
  std::string said() const { return sttest::WithoutPrefix(messages); }
};

TEST_F(LinkLabelOfProcTest, ByNameAndKindAndThroughTheStaticIndex) {
  EXPECT_EQ(ST_LinkLabelFromProc(proc("f", 5, 0)), &labels[0]);
  EXPECT_EQ(ST_LinkLabelFromProc(proc("h", 7, kInline)), &labels[2]);        // Undefined
  EXPECT_EQ(ST_LinkLabelFromProc(proc("h", 7, kAddressLess)), &labels[2]);
  // The only label named f is of kind Procedure, while an inline procedure needs an Undefined one;
  // the miss logs nothing.
  EXPECT_EQ(ST_LinkLabelFromProc(proc("f", 5, kInline)), nullptr);  // no Undefined f
  EXPECT_EQ(ST_LinkLabelFromProc(proc("s", 8, kStatic)), &labels[3]);
  EXPECT_EQ(said(), "");
  EXPECT_EQ(ST_LinkLabelFromProc(nullptr), nullptr);
}

TEST_F(LinkLabelOfProcTest, WrongLabelsAreTakenOnlyForInlineOrFlag6Procedures) {
  // Label g carries symbol 99 and the procedure has 6, so the name matches but the symbol does
  // not.
  EXPECT_EQ(ST_LinkLabelFromProc(proc("g", 6, 0)), nullptr);
  EXPECT_EQ(said(), "[ST_LinkLabelFromProc]: misguess for \"g\"\n");
  messages.clear();
  EXPECT_EQ(ST_LinkLabelFromProc(proc("g", 6, kFlag6)), &labels[1]);
  EXPECT_EQ(ST_LinkLabelFromProc(proc("h", 70, kInline)), &labels[2]);
  ST_SetDebugFlagFName("useOneLinkLabelForInlineProcsWithTheSameName", 0);
  EXPECT_EQ(ST_LinkLabelFromProc(proc("h", 70, kInline)), nullptr);
  // Only the last call since clear() has logged, so the two mismatches accepted before it were
  // silent.
  EXPECT_EQ(said(), "[ST_LinkLabelFromProc]: misguess for \"h\"\n");
}

TEST_F(LinkLabelOfProcTest, NonStaticProcedureFoundOnlyThroughTheStaticIndex) {
  STProc* p = proc("u", 9, 0);
  EXPECT_EQ(ST_LinkLabelFromProc(p), nullptr);  // producer property 4 clear
  map.dbg.producerProperties = 1u << 4;
  // Symbol 9 leads to label t through the static index, although the names differ. The match is
  // returned but logged, because the procedure is not marked static.
  EXPECT_EQ(ST_LinkLabelFromProc(p), &labels[4]);
  EXPECT_EQ(said(), "[ST_LinkLabelFromProc]: fStatic linkLabel/proc mismatch for \"u\" in \"m.dlo\"\n");
}

TEST_F(LinkLabelOfProcTest, OlderMapsNeedTheSequentialScanForStatics) {
  map.dnm.version = 16;
  STProc* p = proc("s", 8, kStatic);
  EXPECT_EQ(ST_LinkLabelFromProc(p), nullptr);
  // The flag forbids the scan, so clearing it is what permits it.
  ST_SetDebugFlagFNumber(STFLAG_NoLinkLabelSequentialScan, 0);
  EXPECT_EQ(ST_LinkLabelFromProc(p), &labels[3]);
  // Objects below version 7 go to the scan directly.
  map.dbg.version = 6;
  // The name zz fits no label; symbol 7 alone leads the scan to h.
  EXPECT_EQ(ST_LinkLabelFromProc(proc("zz", 7, 0)), &labels[2]);
}

// ---------------------------------------------------------------------------

TEST_F(LinkLabelOfProcTest, RuntimeSupportLabelsAreRemoved) {
  labels[0].useName = map.dnmStrings.iss("__throw");
  labels[1].useName = map.dnmStrings.iss("main");
  labels[2].useName = map.dnmStrings.iss("__sti___init");
  map.finish();
  // Gives every label the same kind, so only the names can decide what is removed.
  for (STLinkLabel& l : labels) l.llc = 2;
  STList* list = ST_LinkLabelListCreate(nullptr, 3);
  for (int i = 0; i < 3; ++i) ST_LinkLabelListAdd(list, &labels[size_t(i)]);
  ST_RemoveRuntimeSupportLinkLabels(list);
  ASSERT_EQ(list->count, 1);
  EXPECT_EQ(list->items[0], &labels[1]);
  // main moves from position 1 to 0, and the slot it left is cleared.
  EXPECT_EQ(list->items[1], nullptr);
  ST_LinkLabelListFree(list);
}

TEST_F(LinkLabelOfProcTest, LinesAndSourceTextOfAFile) {
  std::vector<STFile> files(1);
  std::vector<STProc> ps(3);
  std::vector<STSourceFile> sources(1);
  for (int i = 0; i < 3; ++i) {
    // The third procedure lies inside the file's range 0 to 3 but names file 1. Its last line, 25,
    // must therefore not replace 15 as the end of file 0.
    ps[size_t(i)].iFile = i == 2 ? 1 : 0;
    ps[size_t(i)].iLine = 10 * i + 1;
    ps[size_t(i)].iLineMax = 10 * i + 5;
    ps[size_t(i)].dbg = &map.dbg;
  }
  files[0].iProc = 0;
  files[0].iProcMax = 3;
  files[0].iSourceFile = 0;
  files[0].dbg = &map.dbg;
  sources[0].relName = map.dnmStrings.iss("src/a.c");
  map.bind(STDNM_Files, sources);
  map.finish();
  map.bindDbg(STDBG_PROCS, ps);
  map.bindDbg(STDBG_FILES, files);
  EXPECT_EQ(ST_FirstLineFromFile(&files[0]), 1);
  EXPECT_EQ(ST_LastLineFromFile(&files[0]), 15);  // the third is another file's
  EXPECT_EQ(ST_FirstLineFromFile(nullptr), -1);
  EXPECT_EQ(ST_LastLineFromFile(nullptr), -1);
  EXPECT_STREQ(ST_SourceTextFromFile(&files[0]), "src/a.c");
  // A negative index means no source file, and the result is an empty string, not null.
  files[0].iSourceFile = -1;
  EXPECT_STREQ(ST_SourceTextFromFile(&files[0]), "");
}

}  // namespace

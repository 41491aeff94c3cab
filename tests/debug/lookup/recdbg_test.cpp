// From name-map records to the debug objects and records they stand for,
// loaded on demand from a .dla made by binutils ar.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "namemap/dnm_assembler.h"
#include "gen_mem.h"
#include "gen_str.h"
#include "dbgobj/st_dbg.h"
#include "dbgobj/st_dbgacc.h"
#include "builder/st_dbgbuild.h"
#include "builder/st_dbgbuild_api.h"
#include "dbgobj/st_dbgsym.h"
#include "symtab/st_dla_fixture.h"
#include "symtab/st_dlaload.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmrec.h"
#include "base/st_message.h"
#include "builder/st_progdesc_dnm.h"
#include "lookup/st_recdbg.h"
#include "base/st_string.h"
#include "symtab/st_symtab.h"
#include "base/st_test_util.h"

namespace {

using sttest::Messages;
using sttest::pd_find_sym;

// An object of one file holding procedures, statics and procedure
// declarations by name.
struct ObjectSpec {
  std::string file;
  std::vector<std::string> procs, statics, declarations;
};

STDbg* build(const ObjectSpec& o) {
  STDbg* d = STDbg_BuildInit(nullptr, 40, 0, 0, 1, GADR_MODE_64BIT, nullptr, -1);
  if (d == nullptr) return nullptr;
  STDbgBuild_SetHasSourceInfo(d, 1);
  STDbgBuild_SetLanguage(d, 3);
  STDbgBuild_SetMagic(d, ("..bof." + o.file + "..b..5f3e2a10..00001234").c_str());
  // The File symbol bears the base name; old name maps find the file by it
  // as its relative name.
  STDbgBuild_FilePush(d, o.file.c_str(), o.file.c_str(), ("/p/src/" + o.file).c_str());
  for (const std::string& n : o.declarations) {
    STSym* s = STDbgBuild_SymAdd(d, ST_SC_TEXT, ST_ST_PROCEDURE_DECLARATION, 0);
    STDbgBuild_SetNames(d, s, n.c_str(), n.c_str());
  }
  for (const std::string& n : o.statics) {
    STSym* s = STDbgBuild_SymAdd(d, ST_SC_DATA, ST_ST_STATIC, 0);
    STDbgBuild_SetNames(d, s, n.c_str(), n.c_str());
  }
  uint64_t adr = 0x1000;
  for (const std::string& n : o.procs) {
    GAdr b = gadr_make(adr), e = gadr_make(adr + 0x40);
    const std::string mangled = "_Z" + std::to_string(n.size()) + n + "v";
    STDbgBuild_ProcPush(d, &b, 0, 0, 1, 1, n.c_str(), mangled.c_str(), mangled.c_str());
    STDbgBuild_ProcPop(d, &e, 2);
    adr += 0x100;
  }
  STDbgBuild_FilePop(d, 10);
  STDbg_BuildFinish(d);
  return d;
}

struct LabelSpec {
  std::string name;
  uint8_t llc;
  int32_t iDbg;
  uint8_t st;  // the symbol the label names in object iDbg (by name), 0: none
  uint32_t flags = 0;
  std::string mangled = {};
};

class RecDbg : public sttest::FreshFlags {
 protected:
  void SetUp() override {
    sttest::FreshFlags::SetUp();
    STDbg_ResetFileErrorsForTesting();
    char tmpl[] = "/tmp/st_recdbg.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    specs_ = {{"a.c", {"f", "k"}, {"g"}, {}},
              {"b.c", {}, {"ext"}, {}},  // a static of the name comes first
              {"c.c", {"h"}, {}, {"ext", "decl"}}};
    std::vector<std::pair<std::string, STDbg*>> objects;
    for (size_t i = 0; i < specs_.size(); ++i) {
      STDbg* d = build(specs_[i]);
      ASSERT_NE(d, nullptr);
      objects.emplace_back("o" + std::to_string(i) + ".dlo", d);
    }
    offsets_ = sttest::write_dla(dir_, dir_ + "/t.dla", objects);
    for (auto& o : objects) {
      magics_.push_back(o.second->magic);
      built_.push_back(o.second);
    }
    ASSERT_EQ(offsets_.size(), specs_.size());
    symTab_ = ST_CreateSymTab(nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(symTab_, nullptr);
    // The map goes in slot 1: slot 0 is the special map's, whose unloaded
    // objects leave searches.
    sttest::ClearNameMapSlots(symTab_);
    symTab_->numDnms = 2;
    symTab_->dnms = static_cast<STDnm**>(gen_hook_calloc(2, sizeof(STDnm*)));
    symTab_->numSearchOrders = 2;
    symTab_->searchOrders = static_cast<int32_t**>(gen_hook_calloc(2, sizeof(int32_t*)));
    for (int i = 0; i < 2; ++i) {
      symTab_->searchOrders[i] = static_cast<int32_t*>(gen_hook_calloc(3, sizeof(int32_t)));
      symTab_->searchOrders[i][0] = 1;
      symTab_->searchOrders[i][1] = -1;
    }
    ST_SetDebugFlagFNumber(STFLAG_reportDloLoads, 1);
  }

  void TearDown() override {
    ST_FreeSymTab(symTab_);
    for (STDbg* d : built_) STDbg_Free(d);
    std::filesystem::remove_all(dir_);
    STDbg_ResetFileErrorsForTesting();
    sttest::FreshFlags::TearDown();
  }

  int32_t symOf(int iDbg, uint8_t st, const std::string& name) {
    return pd_find_sym(built_[size_t(iDbg)], st, name);
  }

  // The name map: a dlo file per object, the labels, a type naming static
  // g and a source file per object.
  STDnm* map(const std::vector<LabelSpec>& labels, int32_t version = 31) {
    dnmasm::Description d;
    d.version = version;
    for (size_t i = 0; i < specs_.size(); ++i) {
      dnmasm::DloFile f;
      f.name = f.baseName = "o" + std::to_string(i) + ".dlo";
      f.magic = magics_[i];
      f.dlaOffset = offsets_[i];
      d.dloFiles.push_back(f);
      dnmasm::SourceFile sf;
      sf.baseName = specs_[i].file;
      sf.relName = "src/" + sf.baseName;
      sf.fullName = "/p/" + sf.relName;
      sf.iDbg = int32_t(i);
      // Below version 12 the record names the file's File symbol.
      sf.iFile = version < 12 ? symOf(int(i), ST_ST_FILE_BEGIN, specs_[i].file) : 0;
      d.files.push_back(sf);
    }
    for (const LabelSpec& s : labels) {
      dnmasm::Label l;
      l.useName = l.linkName = s.name;
      l.mangledName = s.mangled.empty() ? s.name : s.mangled;
      l.llc = s.llc;
      l.iDbg = s.iDbg;
      l.iSym = s.st != 0 ? symOf(s.iDbg, s.st, s.name) : -1;
      l.flags = s.flags;
      l.address = 0x1000;
      d.labels.push_back(l);
    }
    dnmasm::Type t;
    t.useName = t.mangledName = "g";
    t.iDbg = 0;
    t.iSym = symOf(0, ST_ST_STATIC, "g");
    d.types.push_back(t);
    STDnm* dnm = dnmasm::Assemble(d, dir_ + "/m.dnm");
    EXPECT_NE(dnm, nullptr);
    dnm->dlaFileName = gen_strdup((dir_ + "/t.dla").c_str());
    dnm->symTab = symTab_;
    dnm->dnmIndex = 1;
    if (symTab_->dnms[1] != nullptr) {
      symTab_->dnms[1]->symTab = nullptr;
      STDnm_Free(symTab_->dnms[1]);
    }
    symTab_->dnms[1] = dnm;
    return dnm;
  }

  static STLinkLabel* label(STDnm* dnm, int i) {
    return static_cast<STLinkLabel*>(*STDnm_TableArrayField(dnm, STDNM_Labels)) + i;
  }
  static STDloFile* rec(STDnm* dnm, int i) {
    return static_cast<STDloFile*>(*STDnm_TableArrayField(dnm, STDNM_DloFiles)) + i;
  }
  static int loaded(STDnm* dnm) {
    int n = 0;
    for (int i = 0; i < *STDnm_TableCountField(dnm, STDNM_DloFiles); ++i) n += rec(dnm, i)->dbg != nullptr;
    return n;
  }
  static int loads(const Messages& m) {
    int n = 0;
    for (const auto& x : m.all()) n += x.text.find("loading \"") != std::string::npos;
    return n;
  }
  static std::string useName(const STSym* s) {
    return s != nullptr ? STDbg_StringFromIss(s->dbg, uint64_t(s->useName)) : "<none>";
  }

  std::string dir_;
  std::vector<ObjectSpec> specs_;
  std::vector<uint64_t> offsets_;
  std::vector<std::string> magics_;
  std::vector<STDbg*> built_;
  STSymTab* symTab_ = nullptr;
};

constexpr uint32_t kInlined = 1u << 5, kBackedByProc = 1u << 18;

TEST_F(RecDbg, ProceduresOfLinkLabels) {
  STDnm* dnm = map({
      {"f", 2, 0, ST_ST_PROCEDURE_BEGIN},                              // 0 Procedure
      {"g", 1, 0, ST_ST_STATIC},                                       // 1 Data
      {"k", 11, 0, ST_ST_PROCEDURE_BEGIN, kInlined},                   // 2 inlined copy
      {"f", 11, 0, ST_ST_PROCEDURE_BEGIN, kBackedByProc, "_Z1fv"},     // 3 backed by f
      {"g", 11, 0, ST_ST_STATIC, kBackedByProc, "_Z1fv"},              // 4 backed by a static
      {"k", 11, 0, ST_ST_PROCEDURE_BEGIN},                             // 5 plain Undefined
      {"k", 11, 0, ST_ST_PROCEDURE_BEGIN, kBackedByProc, "_Z4nonev"},  // 6 no such mangled name
  });
  Messages msgs;
  // Labels of other kinds give NULL without loading anything.
  for (int i : {1, 5}) EXPECT_EQ(ST_ProcFromLinkLabel(label(dnm, i)), nullptr) << i;
  EXPECT_EQ(ST_ProcFromLinkLabel(nullptr), nullptr);
  EXPECT_EQ(loads(msgs), 0) << msgs.text();
  EXPECT_EQ(loaded(dnm), 0);

  struct Case {
    int label;
    int configuration;
    const char* want;
  } cases[] = {{0, 0, "f"}, {2, 0, "k"}, {3, 0, "f"}, {4, 0, "<none>"}, {6, 0, "k"},
               {3, 14, "f"}, {4, 14, "<none>"}, {6, 14, "<none>"}};
  for (const Case& c : cases) {
    // Under configuration 14 the procedure is matched by mangled name: label
    // 4 names the mangled name of f yet its symbol is a static, so the
    // procedure of that symbol is not found.
    const STProc* p = ST_ProcFromLinkLabelLoad(label(dnm, c.label), c.configuration, 1);
    const std::string got =
        p != nullptr ? STDbg_StringFromIss(rec(dnm, 0)->dbg, uint64_t(p->useName)) : "<none>";
    EXPECT_EQ(got, c.want) << "label " << c.label << " configuration " << c.configuration;
  }
}

TEST_F(RecDbg, SymbolsOfLinkLabelsTypesAndCrossReferences) {
  STDnm* dnm = map({
      {"g", 1, 0, ST_ST_STATIC},  // 0
      {"ext", 11, -1, 0},         // 1 declared in object 2 only
      {"decl", 11, -1, 0},        // 2
      {"none", 11, -1, 0},        // 3 declared nowhere
      {"x", 1, -1, 0},            // 4 Data without an object
  });
  Messages msgs;
  EXPECT_EQ(useName(ST_SymFromLinkLabel(label(dnm, 0))), "g");
  EXPECT_EQ(rec(dnm, 0)->loadType, 1);

  // The declaration is found by a temporary scan, then loaded for good.
  STSym* ext = ST_SymFromLinkLabel(label(dnm, 1));
  ASSERT_NE(ext, nullptr) << msgs.text();
  EXPECT_EQ(ext->st, ST_ST_PROCEDURE_DECLARATION);
  EXPECT_EQ(useName(ext), "ext");
  EXPECT_EQ(ext->dbg, rec(dnm, 2)->dbg);
  EXPECT_EQ(rec(dnm, 2)->loadType, 1);
  EXPECT_EQ(rec(dnm, 1)->dbg, nullptr);  // the scan left nothing else behind
  EXPECT_EQ(symTab_->tempDloFiles[2], nullptr);
  EXPECT_EQ(useName(ST_SymFromLinkLabelLoad(label(dnm, 2), 0, 1)), "decl") << msgs.text();
  EXPECT_EQ(ST_SymFromLinkLabel(label(dnm, 3)), nullptr);
  EXPECT_EQ(loaded(dnm), 2);
  EXPECT_EQ(ST_SymFromLinkLabel(label(dnm, 4)), nullptr);
  EXPECT_EQ(ST_SymFromLinkLabel(nullptr), nullptr);

  STUserType* type = static_cast<STUserType*>(*STDnm_TableArrayField(dnm, STDNM_Types));
  EXPECT_EQ(useName(ST_SymFromType(type)), "g");
  EXPECT_EQ(ST_SymFromType(nullptr), nullptr);

  STDbg* a = ST_DbgFromDloFile(rec(dnm, 0));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, rec(dnm, 0)->dbg);
  EXPECT_EQ(ST_DbgFromDloFile(nullptr), nullptr);
  EXPECT_EQ(ST_DbgFromLinkLabel(label(dnm, 0), 0, 1), a);
  EXPECT_EQ(ST_DbgFromLinkLabel(label(dnm, 4), 0, 1), nullptr);

  // Cross-reference hits: in the object itself, or in another of its map.
  const STCrossReferenceHit inA{symOf(0, ST_ST_STATIC, "g"), 1};
  EXPECT_EQ(useName(ST_SymFromCrossReference(&inA, a, 1)), "g");
  const STCrossReferenceHit inB{symOf(1, ST_ST_STATIC, "ext"), 1};
  const STSym* s = ST_SymFromCrossReference(&inB, a, 0);
  EXPECT_EQ(useName(s), "ext");
  EXPECT_EQ(s->dbg, rec(dnm, 1)->dbg);
  for (int32_t bad : {-1, 3}) {
    const STCrossReferenceHit out{0, bad};
    EXPECT_EQ(ST_SymFromCrossReference(&out, a, 0), nullptr) << bad;
  }
  EXPECT_EQ(ST_SymFromCrossReference(nullptr, a, 1), nullptr);
  EXPECT_EQ(ST_SymFromCrossReference(&inA, nullptr, 1), nullptr);
}

TEST_F(RecDbg, FilesOfSourceFilesByIndexAndInOldMapsByFileSymbol) {
  Messages msgs;
  for (int32_t version : {31, 11}) {
    STDnm* dnm = map({}, version);
    auto* sf = static_cast<STSourceFile*>(*STDnm_TableArrayField(dnm, STDNM_Files));
    for (int i = 0; i < 3; ++i) {
      const STFile* f = ST_FileFromSourceFileDefault(&sf[i]);
      ASSERT_NE(f, nullptr) << version << " " << i;
      EXPECT_EQ(STDbg_StringFromIss(rec(dnm, i)->dbg, uint64_t(f->baseName)), specs_[size_t(i)].file);
    }
    EXPECT_EQ(ST_FileFromSourceFileDefault(nullptr), nullptr);
  }
  // An old record that leads to no file record.
  STDnm* dnm = map({}, 11);
  auto* sf = static_cast<STSourceFile*>(*STDnm_TableArrayField(dnm, STDNM_Files));
  sf[0].iFile = symOf(0, ST_ST_STATIC, "g");
  msgs.clear();
  EXPECT_EQ(ST_FileFromSourceFile(&sf[0], 0, 1), nullptr);
  EXPECT_TRUE(msgs.contains("[ST_FileFromSourceFile]: OOPS!")) << msgs.text();
}

}  // namespace

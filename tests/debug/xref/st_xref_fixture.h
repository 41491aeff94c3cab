// Test support: a program of several debug objects with Cross References
// tables, kept as a .dla made by binutils ar, and its name map in slot 1 of
// a symbol table (slot 0 holds the special map).  Each object is described
// by a body that adds its symbols through the builder and names them by
// key, and by the cross references of those symbols; the name map holds a
// dlo file per object, a source file per object file, the labels and the
// header symbols the test gives.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "namemap/dnm_assembler.h"
#include "gen_mem.h"
#include "gen_str.h"
#include "dbgobj/st_dbg.h"
#include "builder/st_dbgbuild.h"
#include "builder/st_dbgbuild_api.h"
#include "builder/st_dbglink.h"
#include "symtab/st_dla_fixture.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmrec.h"
#include "lookup/st_searchorder.h"
#include "symtab/st_dlaload.h"
#include "base/st_string.h"
#include "symtab/st_symtab.h"
#include "base/st_test_util.h"

namespace sttest {

// Symbol indexes of one object under construction, by key.
using XKeys = std::map<std::string, int32_t>;

struct XRef {
  std::string key;  // the symbol
  uint8_t kind;
  int32_t iFile, line, col;
};

struct XObject {
  std::string file;  // the base name of the object's first file
  uint8_t language = 3;
  // Further file records of the object (headers), by full name; each also
  // gets a name-map source file.
  std::vector<std::string> headers = {};
  // Adds the symbols inside the first file's scope and records their keys.
  std::function<void(STDbg*, XKeys&)> body = {};
  std::vector<XRef> refs = {};
  uint32_t dloFlags = (1u << 5) | (1u << 7);  // source information, browse information
  // Changes the built object before it is written (damaged files).
  std::function<void(STDbg*, const XKeys&)> damage = {};
};

struct XLabel {
  std::string name;
  uint8_t llc;
  int32_t iDbg;
  std::string key = {};  // the symbol in object iDbg, "" for none
  uint32_t flags = 0;
  uint8_t sc = 1;
  uint64_t address = 0x1000;
  int64_t size = 0;
};

// The index of the symbol just added.
inline int32_t x_last(STDbg* d) { return STDbgBuild_LastISym(d); }

inline STDbg* x_build(const XObject& o, XKeys& keys) {
  STDbg* d = STDbg_BuildInit(nullptr, 40, 0, 1, 1, GADR_MODE_64BIT, nullptr, -1);
  if (d == nullptr) return nullptr;
  STDbgBuild_SetHasSourceInfo(d, 1);
  STDbgBuild_SetLanguage(d, o.language);
  STDbgBuild_SetMagic(d, ("..bof." + o.file + "..b..5f3e2a10..00001234").c_str());
  STDbgBuild_FilePush(d, o.file.c_str(), ("src/" + o.file).c_str(), ("/p/src/" + o.file).c_str());
  for (const std::string& h : o.headers) {
    const std::string base = h.substr(h.find_last_of('/') + 1);
    STDbgBuild_FileAdd(d, base.c_str(), base.c_str(), h.c_str(), 1000);
  }
  if (o.body) o.body(d, keys);
  STDbgBuild_FilePop(d, 1000);
  STDbg_LinkLineStabs(d);
  // The table is ordered by iSym.
  std::vector<std::pair<int32_t, const XRef*>> refs;
  for (const XRef& r : o.refs) refs.emplace_back(keys.at(r.key), &r);
  std::stable_sort(refs.begin(), refs.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [iSym, r] : refs) STDbgBuild_CrossReferenceAdd(d, iSym, r->kind, r->iFile, r->line, r->col);
  STDbg_BuildFinish(d);
  return d;
}

class XrefProgram : public FreshFlagsAndMessages {
 protected:
  void SetUp() override {
    FreshFlagsAndMessages::SetUp();
    STDbg_ResetFileErrorsForTesting();
    char tmpl[] = "/tmp/st_xref.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    symTab_ = ST_CreateSymTab(nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(symTab_, nullptr);
  }

  void TearDown() override {
    ST_FreeSymTab(symTab_);
    for (STDbg* d : built_) STDbg_Free(d);
    std::filesystem::remove_all(dir_);
    STDbg_ResetFileErrorsForTesting();
    FreshFlagsAndMessages::TearDown();
  }

  // Builds the objects, archives them and attaches their name map in slot
  // 1 (a second call replaces it).
  STDnm* make(const std::vector<XObject>& objects, const std::vector<XLabel>& labels = {},
              const std::vector<dnmasm::HeaderSymbol>& headerSymbols = {}, int32_t version = 43,
              std::function<void(dnmasm::Description&)> adjust = {}) {
    objects_ = objects;
    keys_.assign(objects.size(), {});
    std::vector<std::pair<std::string, STDbg*>> files;
    int32_t iSourceFile = 0;
    for (size_t i = 0; i < objects.size(); ++i) {
      STDbg* d = x_build(objects[i], keys_[i]);
      EXPECT_NE(d, nullptr);
      if (objects[i].damage) objects[i].damage(d, keys_[i]);
      built_.push_back(d);
      // A .dlo's file records name their source files in the name map.
      auto* recs = static_cast<STFile*>(d->tables[STDBG_FILES].array);
      for (int32_t f = 0; f < d->tables[STDBG_FILES].count; ++f) recs[f].iSourceFile = iSourceFile++;
      files.emplace_back("o" + std::to_string(i) + ".dlo", d);
    }
    std::filesystem::remove(dir_ + "/t.dla");
    const std::vector<uint64_t> offsets = write_dla(dir_, dir_ + "/t.dla", files);
    EXPECT_EQ(offsets.size(), objects.size());
    dnmasm::Description m;
    m.version = version;
    m.magic = "..bof.t.dnm..eof.";
    for (size_t i = 0; i < objects.size(); ++i) {
      dnmasm::DloFile f;
      f.name = f.baseName = "o" + std::to_string(i) + ".dlo";
      f.magic = files[i].second->magic;
      f.dlaOffset = i < offsets.size() ? offsets[i] : 0;
      f.language = objects[i].language;
      f.flags = objects[i].dloFlags;
      f.iTopLevelSourceFile = int32_t(m.files.size());
      m.dloFiles.push_back(f);
      dnmasm::SourceFile sf;
      sf.baseName = objects[i].file;
      sf.relName = "src/" + sf.baseName;
      sf.fullName = "/p/" + sf.relName;
      sf.iDbg = int32_t(i);
      sf.iFile = 0;
      sf.language = objects[i].language;
      m.files.push_back(sf);
      for (size_t h = 0; h < objects[i].headers.size(); ++h) {
        dnmasm::SourceFile hf;
        const std::string& full = objects[i].headers[h];
        hf.baseName = hf.relName = full.substr(full.find_last_of('/') + 1);
        hf.fullName = full;
        hf.iDbg = int32_t(i);
        hf.iFile = int32_t(h) + 1;
        m.files.push_back(hf);
      }
    }
    for (const XLabel& x : labels) {
      dnmasm::Label l;
      l.useName = l.mangledName = l.linkName = x.name;
      l.llc = x.llc;
      l.sc = x.sc;
      l.iDbg = x.iDbg;
      l.iSym = x.key.empty() ? -1 : keys_[size_t(x.iDbg)].at(x.key);
      l.flags = x.flags;
      l.address = x.address;
      l.size = x.size;
      m.labels.push_back(l);
    }
    m.headerSymbols = headerSymbols;
    if (adjust) adjust(m);
    STDnm* dnm = dnmasm::Assemble(m, dir_ + "/m" + std::to_string(++maps_) + ".dnm");
    EXPECT_NE(dnm, nullptr);
    if (dnm == nullptr) return nullptr;
    dnm->dlaFileName = gen_strdup((dir_ + "/t.dla").c_str());
    attach(dnm, 1);
    return dnm;
  }

  // Puts dnm into slot i (freeing what stood there) and computes the search
  // orders.
  void attach(STDnm* dnm, int i) {
    if (symTab_->numDnms <= i) {
      const int n = i + 1;
      auto* dnms = static_cast<STDnm**>(gen_hook_calloc(uint64_t(n), sizeof(STDnm*)));
      for (int k = 0; k < symTab_->numDnms; ++k) dnms[k] = symTab_->dnms[k];
      gen_hook_free(symTab_->dnms);
      symTab_->dnms = dnms;
      symTab_->numDnms = n;
    }
    if (symTab_->dnms[i] != nullptr) {
      symTab_->dnms[i]->symTab = nullptr;
      STDnm_Free(symTab_->dnms[i]);
    }
    dnm->symTab = symTab_;
    dnm->dnmIndex = i;
    symTab_->dnms[i] = dnm;
    ST_ComputeDnmSearchOrder(symTab_);
  }

  STDnm* dnm(int slot = 1) const { return symTab_->dnms[slot]; }
  STDloFile* dlo(int i, int slot = 1) const {
    return static_cast<STDloFile*>(*STDnm_TableArrayField(dnm(slot), STDNM_DloFiles)) + i;
  }
  STLinkLabel* label(int i, int slot = 1) const {
    return static_cast<STLinkLabel*>(*STDnm_TableArrayField(dnm(slot), STDNM_Labels)) + i;
  }
  // The object i, loaded (all tables) for good.
  STDbg* object(int i) const { return ST_LoadDloFile(symTab_, dnm(), i, 0, 1); }
  STSym* sym(int i, const std::string& key) const {
    STDbg* d = object(i);
    return d != nullptr ? static_cast<STSym*>(d->tables[STDBG_SYMS].array) + keys_[size_t(i)].at(key)
                        : nullptr;
  }
  int32_t key(int i, const std::string& k) const { return keys_[size_t(i)].at(k); }
  int loaded() const {
    int n = 0;
    for (int i = 0; i < *STDnm_TableCountField(dnm(), STDNM_DloFiles); ++i) n += dlo(i)->dbg != nullptr;
    return n;
  }

  std::string dir_;
  STSymTab* symTab_ = nullptr;
  std::vector<XObject> objects_;
  std::vector<XKeys> keys_;
  std::vector<STDbg*> built_;
  int maps_ = 0;
};

// Symbol adders for bodies: each records the new symbol under key.
inline void x_sym(STDbg* d, XKeys& k, const std::string& key, uint8_t sc, uint8_t st, uint8_t stm,
                  const std::string& name, const std::string& mangled = "") {
  STSym* s = STDbgBuild_SymAdd(d, sc, st, stm);
  STDbgBuild_SetNames(d, s, name.c_str(), (mangled.empty() ? name : mangled).c_str());
  k[key] = x_last(d);
}

}  // namespace sttest

// Test support: the name map of a program description whose debug object
// was built with pd_build, laid out by the name-map assembler: one dlo file
// (the object, with its magic), the unit's source files, one text section,
// a link label per procedure and global, and a type record per aggregate,
// enum and typedef, each naming its symbol in the built object.
#pragma once

#include <string>

#include "namemap/dnm_assembler.h"
#include "builder/st_progdesc.h"
#include "base/st_string.h"
#include "dbgobj/st_dbg.h"

namespace sttest {

// The symbol of the built object whose st is st and whose use name is name
// (a linear scan; -1 when there is none).
inline int32_t pd_find_sym(const STDbg* d, uint8_t st, const std::string& name) {
  const auto* syms = static_cast<const STSym*>(d->tables[STDBG_SYMS].array);
  for (int32_t i = 0; i < d->tables[STDBG_SYMS].count; ++i)
    if (syms[i].st == st && name == STDbg_StringFromIss(d, uint64_t(syms[i].useName))) return i;
  return -1;
}

inline dnmasm::Description pd_name_map(const PdUnit& u, const STDbg* d, int32_t version) {
  dnmasm::Description m;
  m.version = version;
  m.magic = "..bof." + u.base + ".dnm..eof.";
  dnmasm::DloFile dlo;
  dlo.name = u.base + ".dbo";
  dlo.baseName = dlo.name;
  dlo.path = "/work/obj/" + dlo.name;
  dlo.magic = d->magic != nullptr ? d->magic : "";
  dlo.iTopLevelSourceFile = 0;
  dlo.language = 3;
  dlo.flags = 1u << 5;  // has source information
  m.dloFiles.push_back(dlo);
  dnmasm::SourceFile top;
  top.baseName = u.base;
  top.relName = u.rel;
  top.fullName = u.full;
  top.iDbg = 0;
  top.iFile = 0;
  top.language = 3;
  m.files.push_back(top);
  for (size_t i = 0; i < u.includes.size(); ++i) {
    dnmasm::SourceFile f;
    f.baseName = f.relName = u.includes[i];
    f.iDbg = 0;
    f.iFile = int32_t(i) + 1;
    m.files.push_back(f);
  }
  dnmasm::Section text;
  text.name = ".text";
  text.sectionId = 1;
  if (!u.procs.empty()) {
    text.begin = u.procs.front().begin;
    text.end = u.procs.back().end;
  }
  m.sections.push_back(text);
  for (const PdProc& p : u.procs) {
    dnmasm::Label l;
    l.useName = p.name;
    l.mangledName = l.linkName = "_Z" + std::to_string(p.name.size()) + p.name + "v";
    l.iDbg = 0;
    l.iSym = pd_find_sym(d, ST_ST_PROCEDURE_BEGIN, p.name);
    l.iFile = 0;
    l.address = p.begin;
    l.size = int64_t(p.end - p.begin);
    m.labels.push_back(l);
  }
  for (const PdVar& g : u.globals) {
    dnmasm::Label l;
    l.useName = l.mangledName = l.linkName = g.name;
    l.iDbg = 0;
    l.iSym = pd_find_sym(d, ST_ST_STATIC, g.name);
    l.iFile = 0;
    l.address = uint64_t(g.value);
    l.size = 8;
    l.sc = ST_SC_DATA;
    l.llc = 1;
    m.labels.push_back(l);
  }
  for (const PdType& t : u.types) {
    dnmasm::Type ty;
    ty.useName = ty.mangledName = t.name;
    ty.iDbg = 0;
    ty.iSym = pd_find_sym(d, t.stm == ST_STM_TYPEDEF ? ST_ST_TYPEDEF : ST_ST_BLOCK_BEGIN, t.name);
    ty.size = t.size;
    ty.stm = t.stm;
    m.types.push_back(ty);
  }
  for (const PdMacro& mc : u.macros) {
    dnmasm::HashDefine h;
    h.name = mc.name;
    h.value = mc.body;
    h.iFile = 0;
    h.iLine = mc.line;
    m.macros.push_back(h);
  }
  return m;
}

}  // namespace sttest

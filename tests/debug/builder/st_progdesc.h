// Test support: a seeded, random description of a synthetic program unit
// (files, procedures with addresses and line tables, scopes nested up to a
// depth, variables and parameters, structs, unions, enums and typedefs,
// labels, macros and cross references) and its writer through the debug-
// object builder.  Query tests check their answers against brute force
// over the description, which shares no code with the library.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "builder/st_dbgbuild_api.h"
#include "builder/st_dbglink.h"

namespace sttest {

// Makes a repeatable random program unit as plain structs and writes the same unit into a debug
// object through the builder. pd_generate draws everything from one seeded generator, so the same
// seed and sizes give the same PdUnit, and an added, removed or moved draw changes what follows
// it. A scope tree hangs off each procedure's body, and pd_depth measures it. pd_build then walks
// the finished unit in order: files, types, globals, procedures, macros. It relies on the
// builder's notion of the last symbol, so each symbol must be completed before the next is added.
struct PdVar {
  std::string name;
  uint8_t st;       // ST_ST_LOCAL, ST_ST_PARAM or ST_ST_STATIC
  int64_t value;    // frame offset, or the address of a static
  uint32_t bt;      // basic type of its Type-Info word
};

struct PdScope {
  uint64_t begin = 0;
  uint64_t end = 0;
  std::vector<PdVar> vars;
  std::vector<PdScope> scopes;
};

// Within a procedure the addresses strictly increase, while line numbers may repeat or go back.
struct PdLine {
  int32_t line;
  uint64_t adr;
};

struct PdProc {
  std::string name;
  uint64_t begin = 0;
  uint64_t end = 0;
  int32_t line = 0;
  int32_t lineMax = 0;
  std::vector<PdLine> lines;  // in address order
  std::vector<std::string> labels;
  PdScope body;  // the outermost scope: parameters, locals and nested scopes
};

// For an enumerator, offset holds its value; for a union member it is 0.
struct PdMember {
  std::string name;
  int64_t offset;
};

struct PdType {
  uint8_t stm;  // ST_STM_STRUCT, ST_STM_UNION, ST_STM_ENUM or ST_STM_TYPEDEF
  std::string name;
  int64_t size;
  std::vector<PdMember> members;  // members, or enumerators with their values
};

struct PdMacro {
  std::string name;
  std::vector<std::string> args;
  std::string body;
  int32_t line;
};

struct PdUnit {
  std::string base, rel, full;
  std::vector<std::string> includes;
  std::vector<PdType> types;
  std::vector<PdProc> procs;
  std::vector<PdMacro> macros;
  std::vector<PdVar> globals;
};

// procs, types and macros are exact counts, while the max fields are upper limits for random
// draws. maxDepth counts the procedure body as level 1.
struct PdSizes {
  int procs = 40;
  int maxDepth = 8;
  int maxVarsPerScope = 6;
  int maxLinesPerProc = 120;
  int types = 30;
  int macros = 20;
};

inline PdUnit pd_generate(uint32_t seed, const PdSizes& sizes = {}) {
  std::mt19937 rng(seed);
  // Gives 0 to n - 1. For n <= 0 it answers 0 without consuming a draw.
  auto pick = [&](int n) { return n <= 0 ? 0 : int(rng() % uint32_t(n)); };
  PdUnit u;
  u.base = "unit" + std::to_string(seed) + ".cc";
  u.rel = "src/" + u.base;
  u.full = "/work/" + u.rel;
  for (int i = 0; i < 3; ++i) u.includes.push_back("inc" + std::to_string(i) + ".h");
  const uint32_t bts[] = {1, 2, 4, 6, 8, 9, 10, 11};
  auto var = [&](const std::string& prefix, int i, uint8_t st) {
    return PdVar{prefix + std::to_string(i), st, int64_t(-8 * (i + 1)), bts[pick(8)]};
  };
  for (int t = 0; t < sizes.types; ++t) {
    PdType ty;
    const uint8_t kinds[] = {ST_STM_STRUCT, ST_STM_UNION, ST_STM_ENUM, ST_STM_TYPEDEF};
    ty.stm = kinds[pick(4)];
    ty.name = "T" + std::to_string(t);
    // A typedef gets no members; the other kinds get 1 to 8.
    const int n = ty.stm == ST_STM_TYPEDEF ? 0 : 1 + pick(8);
    int64_t off = 0;
    for (int m = 0; m < n; ++m) {
      ty.members.push_back({ty.name + "_m" + std::to_string(m), ty.stm == ST_STM_UNION ? 0 : off});
      // Enumerators count 0, 1, 2; other members advance by 4 or 8. A struct drawing steps 4, 8, 4
      // has offsets 0, 4, 12 and size 16.
      off += ty.stm == ST_STM_ENUM ? 1 : 4 * (1 + pick(2));
    }
    ty.size = ty.stm == ST_STM_ENUM ? 4 : (off == 0 ? 4 : off);
    u.types.push_back(ty);
  }
  for (int g = 0; g < 10; ++g) {
    PdVar v = var("g", g, ST_ST_STATIC);
    // Replaces the frame offset set by var with an address, 8 bytes apart and below the code,
    // which starts at 0x400000.
    v.value = 0x100000 + 8 * g;
    u.globals.push_back(v);
  }
  uint64_t adr = 0x400000;
  int32_t line = 10;
  int varCount = 0;
  for (int p = 0; p < sizes.procs; ++p) {
    PdProc pr;
    pr.name = "proc" + std::to_string(p);
    pr.begin = adr;
    pr.line = line;
    const int nLines = 1 + pick(sizes.maxLinesPerProc);
    uint64_t a = adr;
    int32_t l = line;
    for (int i = 0; i < nLines; ++i) {
      pr.lines.push_back({l, a});
      // Steps of 4 to 16 bytes keep the addresses ascending.
      a += 4 * (1 + uint64_t(pick(4)));
      // Mostly forward, sometimes back (loops) or repeated.
      const int r = pick(10);
      l += r < 7 ? 1 + pick(3) : (r < 9 ? -pick(4) : 0);
      // Backward steps never go above the procedure's first line.
      if (l < line) l = line;
    }
    // a is already past the last line's address, so even a one-line procedure spans at least 8
    // bytes. The labels that pd_build puts at begin + 4 therefore stay inside.
    pr.end = a + 4;
    pr.lineMax = line;
    for (const PdLine& x : pr.lines) pr.lineMax = std::max(pr.lineMax, x.line);
    pr.lineMax += 1;
    // Scopes nested up to maxDepth, inside [begin, end).
    struct Maker {
      // A local struct cannot use the enclosing function's variables, so they are passed in. The
      // generator must be a reference: with a copy, later draws would repeat the ones made here.
      std::mt19937& rng;
      int maxDepth, maxVars;
      // Shared by all procedures, so names stay unique across the unit, parameters and locals
      // together: p0, p1, v2.
      int& count;
      void fill(PdScope& s, int depth, bool params) {
        const int nv = int(rng() % uint32_t(maxVars + 1));
        for (int i = 0; i < nv; ++i) {
          // Only the first two variables of the outermost scope become parameters.
          const uint8_t st = params && i < 2 ? ST_ST_PARAM : ST_ST_LOCAL;
          const uint32_t b[] = {1, 2, 4, 6, 8, 9, 10, 11};
          s.vars.push_back({(st == ST_ST_PARAM ? "p" : "v") + std::to_string(count++), st,
                            int64_t(-8 * (i + 1)), b[rng() % 8]});
        }
        if (depth >= maxDepth) return;
        const uint64_t span = s.end - s.begin;
        const int nc = span < 16 ? 0 : int(rng() % 3);
        uint64_t at = s.begin + 1;
        for (int c = 0; c < nc; ++c) {
          const uint64_t room = s.end - at;
          // Keeps room / 2 above zero for the modulo below and the child strictly inside its
          // parent. With room 4 the child ends at at + 2 or at + 3, before s.end at at + 4.
          if (room < 4) break;
          PdScope child;
          child.begin = at;
          child.end = at + 2 + rng() % (room / 2);
          // The gap of one keeps siblings disjoint.
          at = child.end + 1;
          // The first chain goes to full depth, so that depth is reached.
          fill(child, depth + 1, false);
          s.scopes.push_back(child);
          if (at >= s.end) break;
        }
      }
    };
    // The range must be set before fill, which places the children from it.
    pr.body.begin = pr.begin;
    pr.body.end = pr.end;
    Maker{rng, sizes.maxDepth, sizes.maxVarsPerScope, varCount}.fill(pr.body, 1, true);
    // One chain of full depth in the first procedure.
    if (p == 0) {
      // Random nesting may stop early, so this chain guarantees the depth: with maxDepth 8 it adds
      // 7 levels below the body. Going in at the front, its first scope overlaps the random
      // siblings.
      PdScope* s = &pr.body;
      for (int d = 1; d < sizes.maxDepth; ++d) {
        PdScope c;
        c.begin = s->begin + 1;
        c.end = s->end - 1;
        c.vars.push_back({"deep" + std::to_string(d), ST_ST_LOCAL, -8, 6});
        s->scopes.insert(s->scopes.begin(), c);
        // The pointer stays valid because the next insertion goes into this scope's own vector,
        // not the one holding it.
        s = &s->scopes.front();
      }
    }
    // The bound is drawn anew at each test, so there are at most two labels and the number of
    // draws varies.
    for (int i = 0; i < pick(3); ++i) pr.labels.push_back(pr.name + "_L" + std::to_string(i));
    u.procs.push_back(pr);
    // Leaves 16 bytes between procedures that belong to none.
    adr = pr.end + 16;
    line = pr.lineMax + 2;
  }
  for (int m = 0; m < sizes.macros; ++m) {
    PdMacro mc{"M" + std::to_string(m), {}, "body" + std::to_string(m), 1 + m};
    for (int i = 0; i < pick(3); ++i) mc.args.push_back("a" + std::to_string(i));
    u.macros.push_back(mc);
  }
  return u;
}

// A scope without children counts as 1.
inline int pd_depth(const PdScope& s) {
  int d = 0;
  for (const PdScope& c : s.scopes) d = std::max(d, pd_depth(c));
  return d + 1;
}

// Writes the unit through the builder at the given version, links its line
// stabs and finishes the build.  NULL when the build could not start.
inline STDbg* pd_build(const PdUnit& u, int32_t version) {
  STDbg* d = STDbg_BuildInit(nullptr, version, 0, 0, 1, GADR_MODE_64BIT, nullptr, -1);
  if (d == nullptr) return nullptr;
  STDbgBuild_SetHasSourceInfo(d, 1);
  STDbgBuild_SetLanguage(d, 3);
  STDbgBuild_SetProducerType(d, 1);
  STDbgBuild_SetFrameType(d, 1, 0);
  STDbgBuild_SetMagic(d, ("..bof." + u.base + "..eof.").c_str());
  STDbgBuild_FilePush(d, u.base.c_str(), u.rel.c_str(), u.full.c_str());
  // pd_name_map numbers the unit's own file 0 and includes[i] as i + 1, so this order must match.
  for (const std::string& inc : u.includes) {
    STDbgBuild_FileAdd(d, inc.c_str(), inc.c_str(), nullptr, 100);
    STDbgBuild_IncludeReferenceAdd(d, STDbgBuild_LastIFile(d));
  }
  STDbgBuild_IncludeReferenceEnd(d, nullptr);
  auto typed = [&](STSym* s, uint32_t bt) {
    const int32_t i = STDbgBuild_LastISym(d);
    // Read before the add, this is the index the new entry will get.
    const int32_t iAux = STDbgBuild_NumAuxs(d);
    uint32_t* w = STDbg_AuxAdd(d, ST_AT_TYPE_INFO);
    *w = ST_TypeInfoWord(3, bt, 0);
    (void)s;
    // Changes the last symbol added, whatever s is, so typed must run before another symbol is
    // added.
    static_cast<STSym*>(d->tables[STDBG_SYMS].array)[i].index = iAux;
  };
  for (const PdType& t : u.types) {
    if (t.stm == ST_STM_TYPEDEF) {
      STDbgBuild_TypedefAdd(d, t.name.c_str(), t.name.c_str());
      continue;
    }
    if (t.stm == ST_STM_ENUM) {
      STDbgBuild_EnumPush(d, t.size, t.name.c_str(), t.name.c_str());
      for (const PdMember& m : t.members) STDbgBuild_EnumValueAdd(d, m.offset, m.name.c_str());
      STDbgBuild_EnumPop(d);
    } else {
      STDbgBuild_AggregatePush(d, t.stm, t.size, t.name.c_str(), t.name.c_str());
      for (const PdMember& m : t.members) {
        typed(STDbgBuild_MemberAdd(d, m.offset, m.name.c_str(), m.name.c_str()), 6);
      }
      STDbgBuild_AggregatePop(d);
    }
  }
  for (const PdVar& g : u.globals) {
    STSym* s = STDbgBuild_SymAdd(d, ST_SC_DATA, ST_ST_STATIC, 0);
    STDbgBuild_SetNames(d, s, g.name.c_str(), g.name.c_str());
    // Fetches the symbol again from the table by index instead of keeping the pointer from before
    // SetNames.
    s = static_cast<STSym*>(d->tables[STDBG_SYMS].array) + STDbgBuild_LastISym(d);
    s->value = g.value;
    typed(s, g.bt);
  }
  struct Writer {
    STDbg* d;
    decltype(typed)& typedFn;
    void vars(const PdScope& s) {
      for (const PdVar& v : s.vars) {
        STSym* sym = STDbgBuild_SymAdd(d, 7, v.st, 0);
        STDbgBuild_SetNames(d, sym, v.name.c_str(), v.name.c_str());
        sym = static_cast<STSym*>(d->tables[STDBG_SYMS].array) + STDbgBuild_LastISym(d);
        sym->value = v.value;
        typedFn(sym, v.bt);
      }
    }
    void scope(const PdScope& s) {
      GAdr b = gadr_make(s.begin), e = gadr_make(s.end);
      STDbgBuild_ScopePush(d, &b, ST_STM_SCOPE, 0);
      vars(s);
      for (const PdScope& c : s.scopes) scope(c);
      STDbgBuild_ScopePop(d, &e, 0);
    }
  } w{d, typed};
  int32_t xrefLine = 1;
  for (const PdProc& p : u.procs) {
    GAdr b = gadr_make(p.begin), e = gadr_make(p.end);
    // For proc0 this gives _Z5proc0v. pd_name_map builds the same string for its link labels, so
    // both must change together.
    const std::string mangled = "_Z" + std::to_string(p.name.size()) + p.name + "v";
    STDbgBuild_ProcPush(d, &b, 0, 0, p.line, p.line, p.name.c_str(), mangled.c_str(),
                        mangled.c_str());
    STDbgBuild_SetFrameInfo(d, nullptr, 16, -16, 0x1D, 0);
    for (const PdLine& l : p.lines) {
      GAdr a = gadr_make(l.adr);
      STDbgBuild_LineStabAdd(d, l.line, &a, -1);
    }
    // The body is not pushed as a scope: its variables sit directly in the procedure, so a body of
    // depth 8 gives 7 nested scopes.
    w.vars(p.body);
    for (const PdScope& c : p.body.scopes) w.scope(c);
    for (const std::string& l : p.labels) {
      GAdr a = gadr_make(p.begin + 4);
      STDbgBuild_LabelAdd(d, &a, l.c_str());
    }
    // Refers to whichever symbol is last at this point, so moving the call changes its target.
    STDbgBuild_CrossReferenceAdd(d, STDbgBuild_LastISym(d), 1, 0, xrefLine++, 1);
    STDbgBuild_StaticCallAdd(d, "callee", -1);
    STDbgBuild_ActualCallAdd(d, "callee", nullptr, 1, 0, 0, 0, 0, int64_t(p.begin), -1);
    STDbgBuild_StackFrameByAdrAdd(d, STDbgBuild_NumSyms(d) - 1, 4, 8, -8, 0x1D, 0, 29);
    STDbgBuild_ProcPop(d, &e, p.lineMax);
  }
  for (const PdMacro& m : u.macros) {
    // Borrows the strings of m.args, which outlive the call.
    std::vector<const char*> args;
    for (const std::string& a : m.args) args.push_back(a.c_str());
    if (m.args.empty()) {
      STDbgBuild_HashDefineAdd(d, m.name.c_str(), m.body.c_str(), 0, m.line, 1);
    } else {
      STDbgBuild_MacroAdd(d, m.name.c_str(), args.data(), int(args.size()), m.body.c_str(), 0,
                          m.line, 1);
    }
  }
  STDbgBuild_AttributeAdd(d, "producer", "pd_build");
  // back() on an empty vector is undefined, hence the 0 for a unit without procedures.
  STDbgBuild_FilePop(d, u.procs.empty() ? 0 : u.procs.back().lineMax);
  STDbg_LinkLineStabs(d);
  STDbg_BuildFinish(d);
  // The caller owns the object and releases it with STDbg_Free.
  return d;
}

}  // namespace sttest

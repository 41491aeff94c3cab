// The program of the allocation-hook test.

#include "allochooks_program.h"

#include "symtab/st_dla_fixture.h"
#include "builder/st_kitchensink.h"
#include "builder/st_progdesc_dnm.h"

namespace sttest {

namespace {

// Both the writer and hook_program_name_map call this, so the arguments must stay fixed for a
// later map to describe the object built earlier.
PdUnit unit() {
  PdSizes sizes;
  sizes.procs = 6;
  sizes.types = 8;
  sizes.macros = 4;
  return pd_generate(7, sizes);
}

}  // namespace

// On failure the built object is freed here and facts stays untouched; on success the caller owns
// the result.
STDbg* hook_program_write(const std::string& dir, HookProgram* facts) {
  const PdUnit u = unit();
  STDbg* built = pd_build(u, 40);
  if (built == nullptr) return nullptr;
  // A magic with its time stamps, which the load compares with the name map's.
  STDbgBuild_SetMagic(built, ("..bof." + u.base + "..b..5f3e2a10..00001234").c_str());
  const std::vector<uint64_t> offsets = write_dla(dir, dir + "/unit.dla", {{"unit.dbo", built}});
  dnmasm::Description m = pd_name_map(u, built, 43);
  if (offsets.size() != 1) {
    STDbg_Free(built);
    return nullptr;
  }
  // The object's offset is known only once the .dla is written, so it goes into the map before the
  // map is written.
  m.dloFiles[0].dlaOffset = offsets[0];
  if (dnmasm::Write(m, dir + "/unit.dnm") != 0) {
    STDbg_Free(built);
    return nullptr;
  }
  *facts = HookProgram{};
  facts->base = u.base;
  facts->rel = u.rel;
  for (const PdProc& p : u.procs) {
    facts->procs.push_back(p.name);
    facts->procBegins.push_back(p.begin);
  }
  // Needs at least one procedure with a line, as front() on an empty vector is undefined.
  facts->firstLine = u.procs.front().lines.front().line;
  for (const PdVar& g : u.globals) facts->globals.push_back(g.name);
  for (const PdMacro& mc : u.macros) facts->macros.push_back(mc.name);
  for (const PdType& t : u.types) facts->types.push_back(
        {t.name, t.stm, t.stm == ST_STM_STRUCT || t.stm == ST_STM_UNION, int(t.members.size())});
  return built;
}

STDnm* hook_program_name_map(STDbg* built, const std::string& path) {
  // Unlike the map on disk, this one gets no dlaOffset from write_dla.
  return dnmasm::Assemble(pd_name_map(unit(), built, 43), path);
}

STDbg* hook_kitchen_sink() { return kitchen_sink(41); }

}  // namespace sttest

// Test support for the allocation-hook test: a small program written to
// disk through the library (its debug object in a .dla and its name map
// beside it), and the facts of it that the queries ask for.  Apart from the
// queries, since the builder's and the lookups' headers cannot meet in one
// file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct STDbg;
struct STDnm;

namespace sttest {

struct HookProgramType {
  std::string name;
  uint8_t stm;     // its kind, as the type lookups take it
  bool aggregate;  // a struct or union
  int members;
};

struct HookProgram {
  std::string base, rel;  // the unit's source file
  std::vector<std::string> procs, globals, macros;
  std::vector<uint64_t> procBegins;
  int32_t firstLine = 0;  // of the first procedure
  std::vector<HookProgramType> types;
};

// Writes dir/unit.dla and dir/unit.dnm; the built object (for STDbg_Free)
// or NULL on failure.
STDbg* hook_program_write(const std::string& dir, HookProgram* facts);
// The program's name map laid out again in memory under path (STDnm_Free).
STDnm* hook_program_name_map(STDbg* built, const std::string& path);
// A built object that holds a record of every kind (STDbg_Free).
STDbg* hook_kitchen_sink();

}  // namespace sttest

// Test support: .dla archives of debug objects made with binutils ar, and
// the data offsets of their members as a name map's dlo-file records name
// them.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "child.h"
#include "dbgobj/st_dbgobj.h"

namespace sttest {

inline std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Data offsets of the members of an ar archive (after magicLen bytes of
// magic), by member name, in member order.
inline std::vector<std::pair<std::string, uint64_t>> ar_member_offsets(const std::string& bytes,
                                                                      size_t magicLen) {
  std::vector<std::pair<std::string, uint64_t>> out;
  size_t pos = magicLen;
  while (pos + 60 <= bytes.size()) {
    std::string name = bytes.substr(pos, 16);
    name = name.substr(0, name.find_first_of("/ "));
    const uint64_t size = std::strtoull(bytes.substr(pos + 48, 10).c_str(), nullptr, 10);
    out.emplace_back(name, pos + 60);
    pos += 60 + size + (size & 1);
  }
  return out;
}

// Writes each object to dir/name, archives them in that order into dla
// with ar and answers the member offsets in that order; empty on failure.
inline std::vector<uint64_t> write_dla(const std::string& dir, const std::string& dla,
                                       const std::vector<std::pair<std::string, STDbg*>>& objects) {
  std::vector<std::string> args = {"ar", "rcS", dla};
  for (const auto& [name, dbg] : objects) {
    const std::string path = dir + "/" + name;
    if (STDbg_Write(dbg, nullptr, path.c_str()) != 0) return {};
    args.push_back(path);
  }
  if (vektest::run_program("ar", args).exit_code != 0) return {};
  std::vector<uint64_t> offsets;
  for (const auto& m : ar_member_offsets(read_all(dla), 8)) offsets.push_back(m.second);
  if (offsets.size() != objects.size()) return {};
  return offsets;
}

}  // namespace sttest

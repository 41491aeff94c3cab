// Link labels and types of a name map as (use name, iDbg, iSym).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct STDnm;

namespace sttest {

struct NamedSym {
  std::string name;
  int32_t iDbg;
  int32_t iSym;
};

std::vector<NamedSym> pd_label_syms(STDnm* dnm);
std::vector<NamedSym> pd_type_syms(STDnm* dnm);

}  // namespace sttest

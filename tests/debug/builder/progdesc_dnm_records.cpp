// The name-map records the program-description test reads, in a unit of
// its own: the name-map record header and the debug-object record header
// both define STAttribute and STHashDefine.

#include "builder/progdesc_dnm_records.h"

#include "namemap/dnm_assembler.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmrec.h"

namespace sttest {

std::vector<NamedSym> pd_label_syms(STDnm* dnm) {
  std::vector<NamedSym> out;
  const auto* r = static_cast<const STLinkLabel*>(*STDnm_TableArrayField(dnm, STDNM_Labels));
  for (int32_t i = 0; i < *STDnm_TableCountField(dnm, STDNM_Labels); ++i)
    out.push_back({dnmasm::Text(dnm, uint64_t(r[i].useName)), r[i].iDbg, r[i].iSym});
  return out;
}

std::vector<NamedSym> pd_type_syms(STDnm* dnm) {
  std::vector<NamedSym> out;
  const auto* r = static_cast<const STUserType*>(*STDnm_TableArrayField(dnm, STDNM_Types));
  for (int32_t i = 0; i < *STDnm_TableCountField(dnm, STDNM_Types); ++i)
    out.push_back({dnmasm::Text(dnm, uint64_t(r[i].useName)), r[i].iDbg, r[i].iSym});
  return out;
}

}  // namespace sttest

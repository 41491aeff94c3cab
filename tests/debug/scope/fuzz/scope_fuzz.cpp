// Fuzz target: the scope, procedure, member and namespace walks over a
// Syms table made from arbitrary bytes, whose scope links, kinds and
// storage classes are whatever the bytes say.  Every walk runs until it
// answers NULL, as a caller's loop does, and must stay inside the tables
// and answer no more symbols than the table holds.
//
// Byte 0 chooses the object's language and producer properties; then six
// bytes per symbol (type, storage class, kind, relative scope link, value,
// access flags), and the rest fills a small aux table.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "gen_out.h"
#include "fuzz/fuzz_checks.h"
#include "dbgobj/st_dbg.h"
#include "dbgobj/st_dbgsym.h"
#include "scope/st_member.h"
#include "scope/st_namespace.h"
#include "scope/st_scope.h"

namespace {

void quiet(gen_msg_level, const char*, va_list) {}


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gen_message_hook = &quiet;
  if (size < 1) return 0;
  static const uint8_t kSc[] = {1, 11, 20, 2};
  static const uint8_t kLanguages[] = {0, 1, 3, 4, 7};
  STDbg d{};
  d.version = 41;
  d.procCacheIndex = -1;
  d.language = kLanguages[data[0] % 5];
  d.producerProperties = (data[0] & 0x20 ? 1u << 4 : 0) | (data[0] & 0x40 ? 1u << 9 : 0);
  static const char kStrings[] = "\0\0x\0this\0";
  std::vector<char> strings(kStrings, kStrings + sizeof kStrings);

  const size_t n = std::min<size_t>((size - 1) / 6, 160);
  std::vector<STSym> syms(n + 1);
  std::vector<STProc> procs;
  const uint8_t* p = data + 1;
  for (size_t i = 0; i < n; ++i, p += 6) {
    STSym& s = syms[i];
    s.st = uint8_t(p[0] % 40);
    s.sc = kSc[p[1] % 4];
    s.stm = uint8_t(p[2] % 22);
    s.index = int32_t(i) + int8_t(p[3]);
    s.index2 = -1;
    s.value = int64_t(p[4]) * 8;
    s.accessFlags = p[5];
    s.useName = (p[1] >> 2) % 3 == 0 ? 0 : (p[1] >> 2) % 3 == 1 ? 2 : 4;
    s.mangledName = s.useName;
    s.dbg = &d;
    s.iSym = uint32_t(i);
  }
  // Aux entries: Type-Info and Isym words, kinds from the bytes.
  const size_t rest = size - 1 - 6 * n;
  const size_t naux = std::min<size_t>(rest / 2, 64);
  std::vector<uint8_t> auxTypes(naux + 1);
  std::vector<uint32_t> auxs(naux + 1);
  for (size_t i = 0; i < naux; ++i, p += 2) {
    auxTypes[i] = p[0] & 1 ? 4 : 0;
    auxs[i] = p[0] & 1 ? uint32_t(p[1]) % uint32_t(n + 2) : uint32_t(p[1]) << 8;
  }
  for (size_t i = 0; i < n; ++i) {
    if (syms[i].st != 6) continue;
    STProc pr{};
    pr.iSym = int32_t(i);
    pr.iSymMax = int32_t(i) + 1 + syms[i].stm;
    pr.begin = gadr_make(uint64_t(syms[i].value));
    pr.end = gadr_make(uint64_t(syms[i].value) + 64);
    pr.iLineStab = pr.iLineStabMax = 0;
    pr.iLineStabFirstByILine = -1;
    pr.iFile = -1;
    pr.iFrameInfo = -1;
    pr.dbg = &d;
    procs.push_back(pr);
  }
  d.tables[STDBG_STRINGS] = {int32_t(strings.size()), strings.data()};
  d.tables[STDBG_SYMS] = {int32_t(n), syms.data()};
  d.tables[STDBG_AUXTYPES] = {int32_t(naux), auxTypes.data()};
  d.tables[STDBG_AUXS] = {int32_t(naux), auxs.data()};
  d.tables[STDBG_PROCS] = {int32_t(procs.size()), procs.empty() ? nullptr : procs.data()};

  // The most symbols a walk can answer.
  const int64_t table = int64_t(n);
  for (size_t i = 0; i < n; ++i) {
    STSym* s = &syms[i];
    ST_EnclosingScopeSymFromSym(s);
    ST_ProcFromEnclosedSym(s);
    ST_ContainingProcFromSym(s);
    ST_ScopeSymFromSym(s, int(i & 1));
    ST_OuterSymByNameFromSym(procs.empty() ? nullptr : &procs[0], s, "x");
    STScopeSearch sc{};
    if (ST_StartScopeSearchFromSym(&sc, nullptr, s, 0) == 0) {
      sc.includeBlocks = 1;
      stfuzz::WalkToEnd("ST_NextScopeSym", table, [&] { return ST_NextScopeSym(&sc); });
    }
    for (int all = 0; all < 2; ++all) {
      STStructSearch c;
      if (ST_StartStructOrEnumSearchFromSym(&c, s) == 0 || ST_StartStructSearchFromSym(&c, s) == 0) {
        ST_SetStructSearchAllVariants(&c, all);
        ST_SetStructSearchNested(&c, 1, 1);
        stfuzz::WalkToEnd("ST_NextMemberSymByName", table,
                          [&] { return ST_NextMemberSymByName(&c, "x", 1); });
        STVariantRange r;
        ST_NextVariantRange(&c, &r);
      }
    }
    STStructSearch c;
    if (ST_StartStructSearchFromSym(&c, s) == 0)
      stfuzz::WalkToEnd("ST_NextParentClassSym", table, [&] { return ST_NextParentClassSym(&c, 0, 1); });
    STSym* alt = s;
    if (ST_StartVariantSearchFromSym(&c, &alt) == 0)
      stfuzz::WalkToEnd("ST_NextMemberSym", table, [&] { return ST_NextMemberSym(&c); });
    ST_VariantSymFromVMemberSym(s, int64_t(i), 0);
    ST_ClassSymFromParentSym(s, 0, 0, 1);
    ST_OnlyBaseClassSymFromClassSym(s);
    ST_AuxBtFromSym(s);
    ST_TypeDefSymFromSym(s);
    STNamespaceSearch ns;
    if (ST_StartNamespaceSearchFromSym(&ns, s) == 0)
      stfuzz::WalkToEnd("ST_NextNamespaceSymByName", table,
                        [&] { return ST_NextNamespaceSymByName(&ns, nullptr); });
    if (ST_StartNamespaceSearchFromSym(&ns, s) == 0)
      stfuzz::WalkToEnd("ST_NextNamespaceTopSymByName", table,
                        [&] { return ST_NextNamespaceTopSymByName(&ns, "x"); });
  }
  for (STProc& pr : procs) {
    for (uint64_t a = 0; a < 0x800; a += 0x38) {
      const GAdr adr = gadr_make(a);
      ST_SymFromMostEnclosing(&pr, &adr, nullptr);
      STScopeSearch sc{};
      if (ST_StartScopeSearchFromProcAdr(&sc, nullptr, &pr, &adr) == 0)
        stfuzz::WalkToEnd("ST_NextScopeSymByName", table, [&] { return ST_NextScopeSymByName(&sc, "x"); });
    }
    STProcSymSearch ps;
    if (ST_StartProcSymSearch(&ps, &pr, 1, 1, 1) == 0)
      stfuzz::WalkToEnd("ST_NextProcSym", table, [&] { return ST_NextProcSym(&ps); });
    ST_FirstBlockSymFromProc(&pr);
    ST_NumParamsFromProc(&pr);
    ST_ThisSymFromProc(&pr);
    ST_UplevelDisplaySymFromProc(&pr);
    ST_LabelSymFromProcName(&pr, "x");
  }
  return 0;
}

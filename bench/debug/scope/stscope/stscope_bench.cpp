// The most enclosing block at an address in a procedure of 5,000 blocks
// (625 nests of depth 8), against a brute-force scan of every block; the
// scope search outward from the innermost block; member walks over a
// struct of 10,000 members and an enum of 50,000 enumerators.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "dbgobj/st_dbg.h"
#include "builder/st_dbgbuild.h"
#include "builder/st_dbgbuild_api.h"
#include "scope/st_member.h"
#include "scope/st_scope.h"

namespace {

// The nest size must stay above 16 * kDepth - 8 bytes, or the innermost block would be empty or
// inverted: block k covers [8k, 0x100 - 8k - 8) from its nest's start, so k = 0 is [0, 0xF8) and k
// = 7 is [0x38, 0xC0).
constexpr int kNests = 625, kDepth = 8;
constexpr uint64_t kBase = 0x100000, kNestSize = 0x100;

// Owns the built object; proc, wide and enumSym point into its tables, so they are good only until
// the destructor frees it.
struct Deep {
  STDbg* d;
  STProc* proc = nullptr;
  STSym* wide = nullptr;
  STSym* enumSym = nullptr;
  Deep() {
    d = STDbg_BuildInit(nullptr, 41, 0, 0, 1, GADR_MODE_64BIT, nullptr, -1);
    STDbgBuild_SetLanguage(d, 0);
    STDbgBuild_FilePush(d, "deep.c", "deep.c", "/deep.c");
    STDbgBuild_AggregatePush(d, ST_STM_STRUCT, 40000, "Wide", "Wide");
    // Offsets run from 0 to 39996, which fills the 40000 bytes given for the struct.
    for (int i = 0; i < 10000; ++i) STDbgBuild_MemberAdd(d, 4 * i, "m", "m");
    STDbgBuild_AggregatePop(d);
    STDbgBuild_EnumPush(d, 4, "Many", "Many");
    for (int i = 0; i < 50000; ++i) STDbgBuild_EnumValueAdd(d, i, "e");
    STDbgBuild_EnumPop(d);
    GAdr a = gadr_make(kBase);
    STDbgBuild_ProcPush(d, &a, 0, 0, 1, 1, "deep", "deep", "deep");
    for (int n = 0; n < kNests; ++n) {
      const uint64_t start = kBase + uint64_t(n) * kNestSize;
      for (int k = 0; k < kDepth; ++k) {
        a = gadr_make(start + 8 * uint64_t(k));
        STDbgBuild_ScopePush(d, &a, ST_STM_SCOPE, 0);
        STSym* s = STDbgBuild_SymAdd(d, 2, ST_ST_LOCAL, 0);
        STDbgBuild_SetNames(d, s, "v", "v");
      }
      // Blocks close innermost first, in the reverse of the order they were pushed.
      for (int k = kDepth - 1; k >= 0; --k) {
        a = gadr_make(start + kNestSize - 8 * uint64_t(k) - 8);
        STDbgBuild_ScopePop(d, &a, 0);
      }
    }
    a = gadr_make(kBase + uint64_t(kNests) * kNestSize);
    STDbgBuild_ProcPop(d, &a, 2);
    STDbgBuild_FilePop(d, 2);
    STDbg_BuildFinish(d);
    auto* syms = static_cast<STSym*>(d->tables[STDBG_SYMS].array);
    for (int32_t i = 0; i < d->tables[STDBG_SYMS].count; ++i) {
      // Each record gets its owner and its own index here, before a search is handed a bare symbol
      // pointer.
      syms[i].dbg = d;
      syms[i].iSym = uint32_t(i);
      if (syms[i].st == ST_ST_BLOCK_BEGIN && syms[i].stm == ST_STM_STRUCT) wide = syms + i;
      if (syms[i].st == ST_ST_BLOCK_BEGIN && syms[i].stm == ST_STM_ENUM) enumSym = syms + i;
    }
    proc = static_cast<STProc*>(d->tables[STDBG_PROCS].array);
    proc->dbg = d;
  }
  ~Deep() { STDbg_Free(d); }
};

// Built on the first call, which each benchmark makes before its timed loop, then shared. It is
// never deleted, so the destructor does not run at exit.
Deep& deep() {
  static Deep* o = new Deep();
  return *o;
}

// The fixed seed gives every benchmark the same addresses. The last 8 bytes of each nest lie in no
// nested block, so about 1 query in 32 finds none of them.
std::vector<GAdr> addresses() {
  std::mt19937_64 g(1);
  std::vector<GAdr> v(4096);
  for (GAdr& a : v) a = gadr_make(kBase + g() % (uint64_t(kNests) * kNestSize));
  return v;
}

void BM_MostEnclosing(benchmark::State& state) {
  Deep& o = deep();
  const std::vector<GAdr> adr = addresses();
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(ST_SymFromMostEnclosing(o.proc, &adr[i++ % adr.size()], nullptr));
}
BENCHMARK(BM_MostEnclosing);

// The reference: every code block of the procedure tested, the last
// (innermost) one that holds the address kept.
void BM_MostEnclosingBruteForce(benchmark::State& state) {
  Deep& o = deep();
  const std::vector<GAdr> adr = addresses();
  auto* syms = static_cast<STSym*>(o.d->tables[STDBG_SYMS].array);
  const int32_t n = o.d->tables[STDBG_SYMS].count;
  size_t i = 0;
  for (auto _ : state) {
    const uint64_t a = gadr_to_u64(&adr[i++ % adr.size()]);
    const STSym* best = nullptr;
    for (int32_t k = 0; k < n; ++k) {
      const STSym& s = syms[k];
      // The storage class test leaves out the struct and enum, which are block begins too.
      if (s.st != ST_ST_BLOCK_BEGIN || s.sc != ST_SC_TEXT) continue;
      // A begin symbol's index is one past its matching end, whose value is the exclusive end
      // address. At nest offset 0x20, blocks 0 to 4 match and block 4, the last begun, is kept.
      const STSym& e = syms[s.index - 1];
      if (uint64_t(s.value) <= a && a < uint64_t(e.value)) best = &s;
    }
    benchmark::DoNotOptimize(best);
  }
}
BENCHMARK(BM_MostEnclosingBruteForce);

void BM_ScopeSearchOutward(benchmark::State& state) {
  Deep& o = deep();
  const std::vector<GAdr> adr = addresses();
  size_t i = 0;
  for (auto _ : state) {
    STScopeSearch c;
    ST_StartScopeSearchFromProcAdr(&c, nullptr, o.proc, &adr[i++ % adr.size()]);
    // Runs until null, so the whole outward walk is timed and not just the first match.
    while (ST_NextScopeSymByName(&c, "v") != nullptr) {
    }
  }
}
BENCHMARK(BM_ScopeSearchOutward);

void BM_MemberWalk(benchmark::State& state) {
  Deep& o = deep();
  // Argument 0 walks the struct, 1 the enum.
  STSym* root = state.range(0) == 0 ? o.wide : o.enumSym;
  int64_t members = 0;
  for (auto _ : state) {
    STStructSearch c;
    ST_StartStructOrEnumSearchFromSym(&c, root);
    while (ST_NextMemberSym(&c) != nullptr) ++members;
  }
  // The count adds up over all iterations, so the rate reported is per member.
  state.SetItemsProcessed(members);
}
BENCHMARK(BM_MemberWalk)->Arg(0)->Arg(1);

}  // namespace

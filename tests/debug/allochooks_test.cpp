// The library's memory under a host's allocation hooks.
//
// This program installs its own hooks before anything else runs (a
// constructor of the highest priority a program may take), so every block
// the library and the support library ask for, from their static
// initialisers on, is one of theirs.  A block of these hooks carries a
// header the C library cannot take for one of its own: handed to the C
// library's free or realloc it ends the process (glibc: "free(): invalid
// pointer"; AddressSanitizer: "attempting free on address which was not
// malloc()-ed"; valgrind: "Invalid free()").  The other way round, a block
// the hooks never gave that reaches the free or realloc hook is recorded
// and fails the test.  That the library's code names no other allocator at
// all is checked over its objects by st_direct_allocation_scan.
//
// Each test runs a scenario of one family of operations twice: the first
// run may fill the library's process-wide caches; after the second, every
// block it took from the hooks must be back through the free hook.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "allochooks_program.h"
#include "gen_mem.h"
#include "gen_str.h"
#include "scope/st_classsym.h"
#include "base/st_client.h"
#include "lookup/st_context.h"
#include "base/st_cppname.h"
#include "scope/st_cppsym.h"
#include "dbgobj/st_dbg.h"
#include "dbgobj/st_dbgobj.h"
#include "namemap/st_dnm.h"
#include "symtab/st_dnmload.h"
#include "namemap/st_dnmsort.h"
#include "lookup/st_fileproc.h"
#include "lines/st_lifetime.h"
#include "lines/st_linemap.h"
#include "lookup/st_lookup.h"
#include "scope/st_member.h"
#include "scope/st_namespace.h"
#include "dbgobj/st_namesearch.h"
#include "lookup/st_proc.h"
#include "lookup/st_recdbg.h"
#include "scope/st_scope.h"
#include "base/st_scratch.h"
#include "lookup/st_stlookup.h"
#include "base/st_string.h"
#include "base/st_strwildlib.h"
#include "symtab/st_symtab.h"
#include "base/st_test_util.h"
#include "var/st_var.h"
#include "var/st_varname.h"
#include "var/st_varvalue.h"
#include "xref/st_xref.h"
#include "xref/st_xreflist.h"

namespace {

// ---------------------------------------------------------------------------
// The test's hooks

constexpr uint64_t kMagic = 0x4b4f4f48544e5553ULL;

// Before each block.  The C library's free takes the word just before a
// block for the size of its chunk: 0 there is a size it refuses.
struct alignas(16) Header {
  uint64_t size;
  uint64_t magic;
  uint64_t unused;
  uint64_t zero;
};
static_assert(sizeof(Header) == 32);

struct Ledger {
  gen_alloc_hooks_t previous{};
  std::unordered_map<void*, uint64_t> live;  // block -> size
  uint64_t allocations = 0;
  uint64_t frees = 0;
  std::vector<std::string> foreign;  // blocks the hooks never gave
};

// Never destroyed: blocks are freed until the very end of the process.
Ledger& ledger() {
  static Ledger* l = new Ledger;
  return *l;
}

Header* header_of(void* block) { return static_cast<Header*>(block) - 1; }

void* hook_calloc(uint64_t count, uint64_t size) {
  if (count == 0) return nullptr;
  uint64_t bytes;
  if (__builtin_mul_overflow(count, size, &bytes) || bytes > (uint64_t(1) << 40)) return nullptr;
  Ledger& l = ledger();
  void* base = l.previous.calloc_hook(1, bytes + sizeof(Header));
  if (base == nullptr) return nullptr;
  Header* h = static_cast<Header*>(base);
  *h = Header{bytes, kMagic, 0, 0};
  void* block = h + 1;
  l.live[block] = bytes;
  ++l.allocations;
  return block;
}

bool ours(void* block) { return ledger().live.count(block) != 0 && header_of(block)->magic == kMagic; }

void hook_free(void* block) {
  if (block == nullptr) return;
  Ledger& l = ledger();
  if (!ours(block)) {
    l.foreign.push_back("free hook given a block it never gave");
    return;
  }
  l.live.erase(block);
  ++l.frees;
  header_of(block)->magic = 0;
  l.previous.free_hook(header_of(block));
}

void* hook_realloc(void* block, int64_t size) {
  if (size <= 0) {
    hook_free(block);
    return nullptr;
  }
  if (block == nullptr) return hook_calloc(1, uint64_t(size));
  if (!ours(block)) {
    ledger().foreign.push_back("realloc hook given a block it never gave");
    return nullptr;
  }
  const uint64_t old = header_of(block)->size;
  void* grown = hook_calloc(1, uint64_t(size));
  if (grown == nullptr) return nullptr;
  std::memcpy(grown, block, size_t(old < uint64_t(size) ? old : uint64_t(size)));
  hook_free(block);
  return grown;
}

__attribute__((constructor(101))) void install_test_hooks() {
  ledger().previous = gen_alloc_hooks;
  gen_alloc_hooks = {hook_calloc, hook_realloc, hook_free};
}

struct Snapshot {
  uint64_t live, allocations;
};
Snapshot snapshot() { return {uint64_t(ledger().live.size()), ledger().allocations}; }

std::string foreign_blocks() {
  std::string s;
  for (const std::string& f : ledger().foreign) s += f + "\n";
  return s;
}

// Runs the scenario twice and checks the second run.
template <typename Run>
void ExpectHookBlocksAllFreed(Run run) {
  run();
  const Snapshot before = snapshot();
  run();
  const Snapshot after = snapshot();
  EXPECT_GT(after.allocations, before.allocations) << "the scenario took nothing from the hooks";
  EXPECT_EQ(after.live, before.live) << "blocks of the hooks not freed through the free hook";
  EXPECT_EQ(foreign_blocks(), "");
}

// Takes a string the library made for its caller.
std::string owned(char* s) {
  std::string r = s != nullptr ? s : "(null)";
  gen_hook_free(s);
  return r;
}

// ---------------------------------------------------------------------------
// A program on disk: the program description's object in a .dla and its name
// map beside it, both written through the library.

int map_to_relative_name(void* data, const char*, char** result) {
  *result = gen_strdup(static_cast<const sttest::HookProgram*>(data)->rel.c_str());
  return 0;
}

class HookOwnership : public sttest::FreshFlags {
 protected:
  void SetUp() override {
    sttest::FreshFlags::SetUp();
    EXPECT_EQ(foreign_blocks(), "") << "before the test";
    ASSERT_FALSE(scratch_.path().empty());
    built_ = sttest::hook_program_write(scratch_.path(), &program_);
    ASSERT_NE(built_, nullptr);
    client_ = *ST_DefaultClient();
    client_.MapFileName = map_to_relative_name;
  }
  void TearDown() override {
    STDbg_Free(built_);
    sttest::FreshFlags::TearDown();
  }

  // A symbol table with the program's name map attached, loaded as a
  // debugger loads it: by the executable's name.
  STSymTab* open() {
    STSymTab* s = ST_CreateSymTab(&client_, &program_, nullptr, nullptr);
    EXPECT_NE(s, nullptr);
    EXPECT_NE(ST_LoadDnmFile(s, (scratch_ / "unit").c_str(), nullptr, 0, 0), nullptr);
    return s;
  }
  STProc* proc(STSymTab* s, int i) {
    STProc* p = ST_ProcFromUseName(s, nullptr, program_.procs[size_t(i)].c_str());
    EXPECT_NE(p, nullptr) << i;
    return p;
  }

  sttest::ScratchDir scratch_{"allochooks"};
  sttest::HookProgram program_;
  STDbg* built_ = nullptr;
  STClient client_{};
};

TEST_F(HookOwnership, BuildingWritingAndReadingFiles) {
  sttest::Messages quiet;
  ExpectHookBlocksAllFreed([&] {
    STDbg* sink = sttest::hook_kitchen_sink();
    ASSERT_NE(sink, nullptr);
    const std::string path = scratch_ / "sink.dbg";
    ASSERT_EQ(STDbg_Write(sink, nullptr, path.c_str()), 0);
    STDbg* read = STDbg_Read(nullptr, nullptr, path.c_str(), 0);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->tables[STDBG_SYMS].count, sink->tables[STDBG_SYMS].count);
    STDbg_Free(read);
    STDbg_Free(sink);

    STDnm* dnm = STDnm_Read(nullptr, nullptr, (scratch_ / "unit.dnm").c_str(), 0);
    ASSERT_NE(dnm, nullptr);
    EXPECT_EQ(STDnm_SetDirectory(dnm, "/somewhere"), 0);
    EXPECT_EQ(STDnm_SetDirectory(dnm, "/elsewhere"), 0);
    STDnm_Free(dnm);
    // A name map written through the library (a temporary file, then a
    // rename).
    STDnm* laid = sttest::hook_program_name_map(built_, scratch_ / "again.dnm");
    ASSERT_NE(laid, nullptr);
    EXPECT_EQ(STDnm_Write(laid), 0);
    STDnm_Free(laid);
    // The strings of a name map being built, with the index its builder
    // keeps.
    STDnm* building = STDnm_Create(43, nullptr);
    ASSERT_NE(building, nullptr);
    auto* index = static_cast<STDnmStringIndex*>(gen_hook_calloc(1, sizeof(STDnmStringIndex)));
    index->stack.elemSize = 32;
    index->stack.minChunk = 4096;
    building->stringIndex = index;
    STDnm_StringTableInit(building, 0);
    for (const std::string& p : program_.procs) STDnm_StringAdd(building, p.c_str());
    EXPECT_EQ(STDnm_StringAddFromIss(building, 2), 2u);
    ST_MemStackFree(&index->stack);
    gen_hook_free(index);
    building->stringIndex = nullptr;
    STDnm_Free(building);
  });
}

TEST_F(HookOwnership, LoadingAndSymbolTableWideLookups) {
  ExpectHookBlocksAllFreed([&] {
    STSymTab* s = open();
    ASSERT_NE(s, nullptr);
    STProc* p = proc(s, 2);  // loads the object from the .dla
    ASSERT_NE(p, nullptr);
    EXPECT_NE(ST_LinkLabelFromUseName(s, nullptr, program_.globals[1].c_str(), 1), nullptr);
    EXPECT_NE(ST_TypeFromUseName(s, nullptr, program_.types[0].name.c_str(), program_.types[0].stm),
              nullptr);
    EXPECT_NE(ST_SectionFromName(s, nullptr, ".text"), nullptr);
    const GAdr at = gadr_make(program_.procBegins[3] + 4);
    EXPECT_NE(ST_ProcFromAdr(s, nullptr, &at), nullptr);
    STContext ctx;
    EXPECT_EQ(ST_InitContextFromAdr(&ctx, s, &at), 0);
    // The client names the file by a name the table holds; the library
    // frees the name it was given.
    EXPECT_NE(ST_SourceFileFromName(s, nullptr, "no/such/unit.cc", 1), nullptr);
    EXPECT_EQ(ST_SourceFileFromName(s, nullptr, "~/no/such.cc", 0), nullptr);
    EXPECT_NE(ST_FileFromName(s, &ctx, program_.base.c_str(), 1), nullptr);
    STList* labels = ST_LinkLabelListFromUseNamePrefix(s, nullptr, "proc", 0, 15);
    ASSERT_NE(labels, nullptr);
    ST_MarkLinkLabels(labels);
    ST_RemoveMarkedLinkLabels(labels);
    ST_LinkLabelListFree(labels);
    // Macros by a name folded for a case-insensitive lookup.
    ST_SetContextIgnoreCase(&ctx, 1);
    EXPECT_NE(ST_HashDefineFromName(s, &ctx, program_.macros[1].c_str()), nullptr);
    EXPECT_EQ(ST_CleanupSymTabTemps(s), 0);
    ST_FreeSymTab(s);
  });
}

TEST_F(HookOwnership, VariablesScopesMembersLinesAndCrossReferences) {
  sttest::Messages quiet;
  ExpectHookBlocksAllFreed([&] {
    STSymTab* s = open();
    ASSERT_NE(s, nullptr);
    STProc* p = proc(s, 0);
    ASSERT_NE(p, nullptr);
    STSym* psym = ST_SymFromProc(p);
    ASSERT_NE(psym, nullptr);
    STDbg* dbg = psym->dbg;
    const GAdr inside = gadr_make(program_.procBegins[0] + 8);
    // Variables of the scopes at an address, their values and lifetimes.
    STScopeSearch scope;
    ASSERT_EQ(ST_StartScopeSearchFromAdr(&scope, s, &inside), 0);
    int vars = 0;
    for (STSym* v = ST_NextScopeSym(&scope); v != nullptr; v = ST_NextScopeSym(&scope)) {
      STVar var;
      if (ST_VarFromSym(&var, nullptr, v, 1, 1) != 0) continue;
      ++vars;
      ST_ValueSizeFromVar(&var, 0, 1);
      int notLive = 0, rangeStart = 0, away = 0;
      ST_LifetimeFromSymAndAdr(&notLive, &rangeStart, &away, v, p, &inside);
      int sc = 0, stm = 0;
      STLocation loc;
      ST_LocationFromSymAndAdr(v, &inside, p, &sc, &stm, &loc);
    }
    EXPECT_GT(vars, 0);
    // Members of an aggregate found by its name.
    for (const sttest::HookProgramType& t : program_.types) {
      if (!t.aggregate) continue;
      STSym* type = ST_SymFromType(ST_TypeFromUseName(s, nullptr, t.name.c_str(), t.stm));
      ASSERT_NE(type, nullptr) << t.name;
      STStructSearch members;
      ASSERT_EQ(ST_StartStructSearchFromSym(&members, type), 0);
      int n = 0;
      while (ST_NextMemberSym(&members) != nullptr) ++n;
      EXPECT_EQ(n, t.members);
    }
    // Names in the object, and a name matched within the procedure.
    STNameSearch names;
    ASSERT_EQ(ST_StartNameSearch(&names, dbg), 0);
    EXPECT_NE(ST_NextSymByUseName(&names, program_.procs[1].c_str()), nullptr);
    EXPECT_EQ(ST_SymNameMatchesInProc(p, psym, "nothing"), 0);
    // Lines.
    int32_t offset = 0, toNext = 0;
    EXPECT_NE(ST_LineStabFromProcAndAdr(&offset, &toNext, p, &inside, 0, 0, 0, 0), nullptr);
    STSourcePosition pos;
    ST_SourcePositionFromProcAndAdr(&pos, p, &inside);
    STContext ctx;
    ST_InitContextFromAdr(&ctx, s, &inside);
    GAdr adr;
    int32_t size = 0, lck = 0;
    int isData = 0;
    ST_AdrFromFileAndILine(&ctx, &adr, &size, &lck, &isData, ST_FileFromProc(p),
                           program_.firstLine, 0, 0, 0);
    // Cross references over the program, and the location index.
    ST_SourcePositionListFree(ST_UseCrossReferencesFromSym(psym));
    EXPECT_EQ(ST_BuildCrossReferenceLocationIndex(dbg), 0);
    int32_t count = 0;
    ST_CrossReferenceIndexesFromFileLines(dbg, 0, 1, 100, &count);
    ST_FreeSymTab(s);
  });
}

TEST_F(HookOwnership, NamespacesAndClassesOfAnObjectWithoutANameMap) {
  sttest::Messages quiet;
  ExpectHookBlocksAllFreed([&] {
    STDbg* sink = sttest::hook_kitchen_sink();
    ASSERT_NE(sink, nullptr);
    const auto* syms = static_cast<STSym*>(sink->tables[STDBG_SYMS].array);
    int namespaces = 0;
    for (int32_t i = 0; i < sink->tables[STDBG_SYMS].count; ++i) {
      if (syms[i].st != 25) continue;
      STSym* ns = const_cast<STSym*>(syms + i);
      EXPECT_NE(owned(ST_QualifiedNamespaceNameFromSym(ns)), "(null)");
      STNamespaceSearch search;
      if (ST_StartNamespaceSearchFromSym(&search, ns) == 0)
        while (ST_NextNamespaceSymByName(&search, nullptr) != nullptr) {
        }
      ++namespaces;
    }
    EXPECT_GT(namespaces, 0);
    // The class that a qualified name names: its qualifier part is made
    // and freed whatever the search finds.
    ST_ClassSymFromCppName(sink, nullptr, 0, "ns::C::meth");
    EXPECT_EQ(ST_ClassSymFromCppName(sink, nullptr, 0, "ns::Nothing::f"), nullptr);
    STDbg_Free(sink);
  });
}

TEST_F(HookOwnership, NameAnalysisAndPatterns) {
  ExpectHookBlocksAllFreed([&] {
    // C++ names: the static-prefix slot, virtual-table classes, scopes and
    // instance suffixes.
    EXPECT_STREQ(ST_StripStaticPrefix("__STV__3abc___x"), "abc");
    EXPECT_STREQ(ST_StripStaticPrefix("__STF__4wxyz___"), "wxyz");
    EXPECT_EQ(owned(ST_VirtualTableClassNameFromName(0, "__STV__12__vtbl__3Foo___x")), "Foo");
    EXPECT_EQ(owned(ST_VirtualTableClassNameFromName(5, "_ZTV3Foo")), "Foo");
    EXPECT_EQ(owned(ST_ScopeNameFromQualifiedName(0, "A::B<int>::c", 1)), "A::B<int>");
    long number = 0;
    EXPECT_EQ(owned(ST_StripInstanceSuffix("S (instance 12)", &number)), "S");
    EXPECT_EQ(ST_NamesMatch("ns::f", nullptr, "f", 3, 1), 1);
    // Wildcards: a short pattern takes nothing; a long one with qualifier
    // markers takes its frames and marker bitset from the hooks.
    const std::string q(1, ST_WILD_QUALIFIERS);
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "a::";
    text += "f";
    EXPECT_NE(ST_WildMatchCppName(("*" + q + "f").c_str(), text.c_str()), 0);
    std::string long_pattern = q;
    for (int i = 0; i < 60; ++i) long_pattern += "*" + q;
    long_pattern += "g";
    EXPECT_EQ(ST_WildMatchCppName(long_pattern.c_str(), text.c_str()), 0);
    EXPECT_NE(ST_WildMatch(std::string(200, '*').c_str(), "anything"), 0);
    const char* in = "std::map<int,long> f(int)const";
    std::vector<char> out(ST_NormalizedCppNameSize(in));
    ST_NormalizeCppName(out.data(), in, 0);
    EXPECT_STREQ(out.data(), "std::map<int, long> f(int) const");
  });
}

// Short patterns are matched without any allocation.
TEST_F(HookOwnership, ShortPatternsTakeNoMemory) {
  const std::string q(1, ST_WILD_QUALIFIERS);
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "a::";
  text += "f";
  const std::string patterns[] = {"*" + q + "f", q + "*" + q + "*" + q + "g", "a*b*c?d", std::string(96, '*')};
  const Snapshot before = snapshot();
  for (const std::string& p : patterns) {
    ST_WildMatchCppName(p.c_str(), text.c_str());
    ST_WildMatch(p.c_str(), text.c_str());
    ST_WildMatchPathIgnoreCase(p.c_str(), text.c_str());
  }
  EXPECT_EQ(snapshot().allocations, before.allocations);
  EXPECT_EQ(snapshot().live, before.live);
}

}  // namespace

// Fuzz target: the record accessors, lookups and predicates over a debug
// object whose records and indexes come from arbitrary bytes.
//
// The bytes give the tables' sizes and every index field (small signed
// values, so that they fall inside, at the edges of and outside the tables);
// every accessor is then called on every record and on indexes around each
// table, and every record it answers must lie inside its table.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "gen_out.h"
#include "dbgobj/st_dbg.h"
#include "dbgobj/st_dbgacc.h"
#include "dbgobj/st_dbgsym.h"
#include "dbgobj/st_dbgtab.h"
#include "lookup/st_lookup.h"
#include "base/st_message.h"
#include "lookup/st_context.h"
#include "base/st_model.h"
#include "dbgobj/st_objlookup.h"
#include "lookup/st_proc.h"
#include "lookup/st_recacc.h"
#include "dbgobj/st_sympred.h"

namespace {

// Builds a debug object in memory from a stream of input bytes and calls lookup functions on it,
// aborting when a returned record pointer lies outside its table. Local vectors hold the records;
// they are sized and filled first, then the object's table slots are pointed at them, and only
// then do the calls begin. Returned pointers are compared with those same vectors. Calls whose
// result is dropped are there to run over the damaged links. Messages go to an empty hook, so
// nothing is printed for the many bad records.
void quiet(gen_msg_level, const char*, va_list) {}

// Aborts the process, which the fuzzer reports as a crash for the current input. Unlike assert, it
// stays active in a build with NDEBUG.
void check(bool cond) {
  if (!cond) abort();
}

// Cursor over the input. Once the bytes run out each read gives 0, so a short input still builds a
// complete object, with the remaining tables empty and the remaining fields zero.
struct Bytes {
  const uint8_t* p;
  size_t n;
  uint8_t u8() { return n ? (--n, *p++) : 0; }
  // Reinterprets the byte as signed, giving -128 to 127: 0xFF becomes -1, just before a table's
  // first record.
  int32_t small() { return int8_t(u8()); }
  uint32_t u32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | u8();
    return v;
  }
};

const char kStrings[] = "\0\0f\0f(int)\0f::T\0a.c\0src/a.c\0M\0";

// Null passes, as the answer for "no such record". endToo also admits the address one past the
// last record, for calls that answer with a limit or a skip target; such a pointer may be compared
// but not read.
template <typename T>
bool inside(const std::vector<T>& v, const T* p, bool endToo) {
  if (p == nullptr) return true;
  const T* b = v.data();
  return p >= b && (endToo ? p <= b + v.size() : p < b + v.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gen_message_hook = &quiet;
  Bytes in{data, size};
  // Zero-initialised, so a table that gets no slot below keeps a count of 0 and a null array.
  STDbg dbg{};
  dbg.version = 30 + in.u8() % 13;
  dbg.procCacheIndex = -1;
  dbg.producerProperties = in.u32();
  const int64_t nStrings = sizeof kStrings;
  // Gives an offset from 0 to 30 that may fall inside a string: 16 is "a.c", 21 is "rc/a.c". A
  // zero byte always follows.
  auto name = [&] { return int64_t(in.u8() % nStrings); };

  std::vector<STSym> syms(in.u8() % 48);
  for (uint32_t i = 0; i < syms.size(); ++i) {
    STSym& s = syms[i];
    s.st = in.u8() % 42;
    s.stm = in.u8() % 22;
    s.sc = in.u8() % 35;
    s.index = in.small();
    s.useName = name();
    s.value = in.small();
    // Half the symbols carry their own index here, the rest a stray one, so both consistent and
    // damaged records occur.
    s.iSym = (in.u8() & 1) ? i : uint32_t(in.small());
    // The ST_ calls below that take just a symbol are passed no STDbg, so the record has to carry
    // the link itself.
    s.dbg = &dbg;
  }
  static const uint8_t kinds[] = {0, 1, 4, 7, 13, 14, 255, 3};
  std::vector<uint8_t> auxTypes(in.u8() % 32);
  // Types and values are parallel arrays: entry i of one describes entry i of the other, so they
  // share one size.
  std::vector<uint32_t> auxs(auxTypes.size());
  for (size_t i = 0; i < auxs.size(); ++i) {
    auxTypes[i] = kinds[in.u8() % 8];
    auxs[i] = in.u32();
  }
  std::vector<int32_t> indirects((in.u8() & 1) ? in.u8() % 16 : 0);
  for (int32_t& x : indirects) x = in.small();
  std::vector<STProc> procs(in.u8() % 8);
  for (STProc& p : procs) {
    p.iSym = in.small();
    p.iLineStab = in.small();
    p.iLineStabMax = in.small();
    p.iLineStabFirstByILine = in.small();
    p.useName = name();
    p.begin = gadr_make(in.u8());
    p.dbg = &dbg;
  }
  std::vector<STLineStab> lines(in.u8() % 16);
  for (STLineStab& l : lines) {
    l.iLineStabMagic = in.small();
    l.flags = (in.u8() & 1) ? uint32_t(ST_LINESTAB_FLAG_SKIPPED) : 0u;
  }
  std::vector<STFile> files(in.u8() % 4);
  for (STFile& f : files) {
    f.baseName = f.relName = name();
    f.fullName = (in.u8() & 1) ? name() : 0;
    f.dbg = &dbg;
  }
  std::vector<STCodeTree> trees(in.u8() % 4);
  for (STCodeTree& t : trees) {
    t.iSym = in.small();
    t.isType = in.u8() & 1;
  }
  std::vector<STStackFrame> frames(in.u8() % 8);
  for (STStackFrame& f : frames) {
    f.iSym = in.small();
    f.adr = gadr_make(in.u8());
  }
  // Sized apart from the symbols, so it can be shorter than they are: with 40 symbols and 10
  // entries, symbol 10 onward has none.
  std::vector<int32_t> copyForward(in.u8() % 48);
  for (int32_t& x : copyForward) x = in.small();
  std::vector<STHashDefine> defines(in.u8() % 8);
  for (STHashDefine& d : defines) {
    d.name = name();
    // Drawn freely, so a record can link to itself, form a ring with others, or point outside the
    // table.
    d.iPrev = in.small();
  }
  std::vector<int32_t> buckets(in.u8() % 4);
  for (int32_t& x : buckets) x = in.small();
  dbg.head[STDBG_HASHDEFINEHASHS].option1 = in.u8() & 1;

  // Lends a vector's storage to the object. The vectors stay the owners, so they must not be
  // resized after this and the object is never passed to STDbg_Free.
  auto slot = [&](int t, auto& v) {
    dbg.tables[t].count = int32_t(v.size());
    dbg.tables[t].array = v.empty() ? nullptr : v.data();
  };
  std::vector<char> strings(kStrings, kStrings + sizeof kStrings);
  slot(STDBG_STRINGS, strings);
  dbg.tables[STDBG_STRINGS].count -= 1;  // the spare zero byte
  slot(STDBG_SYMS, syms);
  slot(STDBG_AUXTYPES, auxTypes);
  slot(STDBG_AUXS, auxs);
  slot(STDBG_IAUXINDIRECTS, indirects);
  dbg.head[STDBG_IAUXINDIRECTS].option1 = indirects.empty() ? 0 : 1;
  slot(STDBG_PROCS, procs);
  slot(STDBG_LINES, lines);
  slot(STDBG_FILES, files);
  slot(STDBG_CODETREES, trees);
  slot(STDBG_STACKFRAMES, frames);
  slot(STDBG_SYMCOPYFORWARD, copyForward);
  slot(STDBG_HASHDEFINES, defines);
  slot(STDBG_HASHDEFINEHASHS, buckets);

  const int n = int(syms.size());
  // One index range serves all these tables: 10 symbols give -3 to 12, and no symbols still give
  // -3 to 2.
  for (int i = -3; i < n + 3; ++i) {
    check(inside(syms, STDbg_SymFromISym(&dbg, i), false));
    check(inside(syms, STDbg_SymSkipFromISymSkip(&dbg, i), true));
    check(inside(lines, STDbg_LineStabFromILineStab(&dbg, i), true));
    check(inside(procs, STDbg_ProcFromProcISym(&dbg, i), false));
    check(inside(files, STDbg_FileFromFileISym(&dbg, i), false));
    int64_t v;
    check(inside(auxs, STDbg_AuxDnValFromIAux(&dbg, i, &v, i & 1), false));
    // The mask keeps the last argument within 0 to 15 even for a negative index: -3 gives 13.
    check(inside(auxs, STDbg_AuxFromIAux(&dbg, i, i & 15), false));
    STDbg_AuxTypeFromIAux(&dbg, i);
  }
  for (STSym& s : syms) {
    check(inside(syms, STDbg_SymSkipFromSym(&dbg, &s), true));
    check(inside(syms, STDbg_LastSymFromSym(&dbg, &s), false));
    STDbg_ISymSkipFromSym(&dbg, &s);
    STDbg_ISymBeginFromEndSym(&dbg, &s);
    STDbg_ISymCopyForwardUpdateLinkFromSym(&dbg, &s);
    ST_BtFromSym(&s, 0);
    ST_BtFromSym(&s, 1);
    ST_HasCompleteTypeDefinitionFromSym(&s);
    ST_IsTypedefOrTagDefinitionSym(&s);
    ST_HasTypeFromSym(&s);
    for (STProc& p : procs) ST_IsLocalToProcFromSym(&p, &s);
  }
  // A scope walk that follows the skips ends: each step moves forward.
  for (STSym* s = STDbg_SymFromISym(&dbg, 0); s != nullptr;) {
    STSym* next = STDbg_SymSkipFromSym(&dbg, s);
    // The skip may be the end pointer, which passes the check above but must not be followed, so
    // the walk stops before using it.
    if (next == nullptr || next <= s || next >= syms.data() + n) break;
    s = next;
  }
  for (size_t i = 0; i < auxs.size(); ++i) {
    int64_t v;
    check(inside(auxs, STDbg_AuxFromNext(&dbg, &auxs[i], 0), false));
    check(inside(auxs, STDbg_AuxFromNext2(&dbg, &auxs[i], 0, 1), false));
    check(inside(auxs, STDbg_AuxDnValFromNext(&dbg, &auxs[i], &v, 0), false));
    check(inside(auxs, STDbg_AuxDnValFromRealIAux(&dbg, int(i), &v, 1), false));
  }
  for (STProc& p : procs) {
    for (int m = -2; m < 4; ++m)
      check(inside(lines, STDbg_LineStabFromProcAndILineStabMagic(&dbg, &p, m & 1, m), false));
    check(inside(lines, ST_FirstLineStabFromProc(&p), false));
    check(inside(lines, ST_FirstLineStabByILineFromProc(&p), false));
    check(inside(lines, ST_LastLineStabFromProc(&p), false));
    check(inside(lines, ST_EndLineStabFromProc(&p), true));
    check(inside(lines, ST_FirstPlainLineStabFromProc(&p), false));
    ST_HasReturnValueFromProc(&p);
    // Drawn from the same 0 to 255 range as the frames' addresses, so exact matches are likely as
    // well as misses.
    const GAdr a = gadr_make(in.u8());
    check(inside(frames, ST_StackFrameFromProcAndAdr(&p, &a), false));
    ST_NumStackFramesFromProc(&p);
  }
  for (STCodeTree& t : trees) ST_SbFTreeNode(&t, &dbg);
  // Enumerator and scope walks, and the procedure of each symbol.
  for (STSym& s : syms) {
    STEnumSearch search;
    ST_StartEnumSearchFromSym(&search, &s);
    // The step limit turns an endless walk over looping links into an abort: with 5 symbols, a
    // sixth answer has steps at 5 and fails.
    for (int steps = 0; STSym* e = ST_NextSymInEnumSearch(&search); ++steps)
      check(inside(syms, e, false) && steps < n);
    int32_t count = 0;
    check(inside(syms, ST_EnumValSymFromEnumSymAndIntVal(&s, 0, &count), false));
    check(count <= n);
    check(inside(syms, ST_EnumValSymFromEnumSymAndName(&s, "f"), false));
    check(inside(syms, ST_EnumSymFromEnumValSym(&s), false));
    ST_EnumValIndexFromEnumValSym(&s);
    check(inside(syms, ST_ContainingBlockSymFromSym(&s), false));
    check(inside(syms, ST_ContainingNamespaceSymFromNamespaceSym(&s), false));
    check(inside(procs, ST_ProcFromSym(&s), false));
    ST_ISymEndFromSym(&s, 0);
    const GAdr a = gadr_make(in.u8());
    check(inside(procs, ST_ProcFromSymAndAdr(&s, &a), false));
  }
  for (STProc& p : procs) {
    for (STLineStab& l : lines) ST_PrevILineFromProcAndLineStab(&p, &l);
    ST_FirstILineFromProc(&p);
    ST_LastILineFromProc(&p);
    ST_LanguageFromProc(&p);
    ST_HasDebugInfoFromProc(&p);
    check(inside(files, ST_FileFromProc(&p), false));
  }
  // Each name can occur in the records, since name() may pick its offset: "/a.c" is the tail of
  // "src/a.c", at offset 23.
  for (const char* name : {"f", "M", "a.c", "src/a.c", "/a.c"}) {
    check(inside(defines, STDbg_HashDefineFromName(&dbg, name), false));
    check(inside(procs, STDbg_ProcFromNameOrSignature(&dbg, name, 1), false));
    check(inside(files, STDbg_FileFromFullName(&dbg, name), false));
    check(inside(files, STDbg_FileFromPathSuffix(&dbg, name), false));
  }
  return 0;
}

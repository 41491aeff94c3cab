// Fuzz target: line-stab walks and line-address mapping over damaged debug
// objects.
//
// The program of program_fuzz.h is loaded with ST_LoadDnmFile; the input
// picks debug objects (loaded from the damaged .dla), procedures and files,
// and walks each procedure's line stabs in address order, in line order and
// along the in-order chain, and a file's procedures both ways, each to its
// end as a caller does (a walk that answers more records than the
// procedure's line stabs or the object's procedures fails), maps addresses to lines and lines to addresses
// with every combination of the options and of the debug flags that govern
// them, asks the procedure of a file's line, relative lines, line kinds and
// data lines, scope ends, source positions and stack-frame records, and the
// procedures and contexts of addresses over the symbol table.  Nothing may
// read out of bounds, leak or hang.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/program_fuzz.h"
#include "lookup/st_context.h"
#include "dbgobj/st_dbg.h"
#include "dbgobj/st_dbgacc.h"
#include "dbgobj/st_dbgsym.h"
#include "lines/st_linemap.h"
#include "lookup/st_fileproc.h"
#include "base/st_message.h"
#include "lookup/st_proc.h"
#include "lookup/st_recacc.h"
#include "lookup/st_stlookup.h"
#include "dbgobj/st_sympred.h"

namespace {

using stfuzz::Input;

// A line stab of the procedure's object: one of the procedure's when its
// range lies in the table, else any; NULL without line stabs.
STLineStab* line_stab(const STProc* proc, Input& in) {
  const STDbg* d = proc->dbg;
  if (d == nullptr || d->tables[STDBG_LINES].count <= 0) return nullptr;
  const int32_t n = d->tables[STDBG_LINES].count;
  int32_t lo = proc->iLineStab, hi = proc->iLineStabMax;
  if (lo < 0 || hi > n || lo >= hi) {
    lo = 0;
    hi = n;
  }
  return static_cast<STLineStab*>(d->tables[STDBG_LINES].array) + lo + in.below(hi - lo);
}

GAdr in_proc(const STProc* proc, Input& in) {
  if (proc == nullptr || in.below(4) == 0) return stfuzz::Address(in);
  return gadr_make(gadr_to_u64(&proc->begin) + uint64_t(int64_t(int16_t(in.u16())) >> 5));
}

int32_t line(const STProc* proc, Input& in) {
  if (proc == nullptr || in.below(4) == 0) return stfuzz::Line(in);
  return int32_t(uint32_t(proc->iLine) + uint32_t(in.below(24)) - 4u);
}

// The number of the procedure's line stabs: the most a walk over them can
// visit.
int64_t stabs_of(const STProc* proc) {
  const STLineStab* first = ST_FirstLineStabFromProc(proc);
  const STLineStab* end = ST_EndLineStabFromProc(proc);
  return first != nullptr && end != nullptr && end > first ? end - first : 0;
}

// A walk from start by next, to its end.  What it answers lies among the
// procedure's line stabs (start need not).
template <typename Next>
void walk_from(const char* what, int64_t table, const STLineStab* start, Next next) {
  const STLineStab* cur = start;
  if (start == nullptr) return;
  stfuzz::WalkToEnd(what, table, [&] { return cur = next(cur); });
}

void walks(const STProc* proc, Input& in) {
  // Every walk a caller makes over the procedure's line stabs, to its end.
  const int64_t n = stabs_of(proc);
  for (int inOrder = 0; inOrder < 2; ++inOrder) {
    for (int byILine = 0; byILine < 2; ++byILine) {
      const STLineStab* first =
          in.bit() ? ST_FirstLineStabByILineFromProc(proc) : ST_FirstLineStabFromProc(proc);
      walk_from("ST_NextLineStabFromProc", n, first, [&](const STLineStab* s) {
        return ST_NextLineStabFromProc(proc, s, inOrder, byILine);
      });
    }
  }
  const STLineStab* from = line_stab(proc, in);
  const STLineStab* max = line_stab(proc, in);
  const int inOrder = in.bit(), byILine = in.bit();
  walk_from("ST_NextLineStabFromProcAndMaxLineStab", n, from, [&](const STLineStab* s) {
    return ST_NextLineStabFromProcAndMaxLineStab(proc, s, max, inOrder, byILine);
  });
  const STLineStab* l = from;
  ST_LineStabFromProcAndILine(proc, line(proc, in));
  ST_PrevILineFromProcAndLineStab(proc, l);
  ST_FirstILineFromProc(proc);
  ST_LastILineFromProc(proc);
  ST_LastLineStabFromProc(proc);
  ST_FirstPlainLineStabFromProc(proc);
  STDbg_LineStabFromProcAndILineStabMagic(proc->dbg, proc, 1, int32_t(in.below(8)) - 1);
}

void mapping(const STProc* proc, Input& in) {
  const GAdr a = in_proc(proc, in);
  const int inOrder = in.bit(), skipMerged = in.bit(), join = in.bit();
  int32_t offset = 0, toNext = 0;
  const STLineStab* l = ST_LineStabFromProcAndAdr(&offset, &toNext, proc, &a, inOrder, 0, skipMerged, join);
  ST_ILineFromProcAndAdr(nullptr, &toNext, proc, &a, inOrder, 0, skipMerged, join);
  ST_IsDataFromProcAndAdr(proc, &a, inOrder);
  STSourcePosition pos{};
  ST_SourcePositionFromProcAndAdr(&pos, proc, &a);
  STLineStab* data = nullptr;
  ST_IsDataFromLineStab(l != nullptr ? l : line_stab(proc, in), proc, in.bit(), inOrder, &data);
  ST_LineKindFromProcAndLineStab(proc, l);
  ST_IsHashMarkedLineFromProcAndLineStab(proc, line_stab(proc, in));
  ST_IsPercentMarkedLineFromProcAndLineStab(proc, line_stab(proc, in));
  IsEndScopeAdrFromProcAndILine(proc, &a);
  ST_IsScopeEndOfLocalFromProcAndILine(proc, line(proc, in), &a);
}

void to_address(const STProc* proc, const STFile* file, STContext* context, Input& in) {
  const int32_t iLine = line(proc, in);
  const int inOrder = in.bit(), noShortcut = in.bit(), prefer = in.bit();
  GAdr a;
  int32_t size = 0, lck = 0;
  int isData = 0;
  ST_AdrFromProcAndILine(&a, &size, &lck, &isData, proc, iLine, inOrder, noShortcut, prefer);
  ST_AdrFromProcAndILine(&a, &size, nullptr, nullptr, proc, iLine, inOrder, noShortcut, prefer);
  ST_AdrFromProcAndRelativeLine(&a, nullptr, &lck, nullptr, proc, int32_t(in.below(20)) - 2, inOrder,
                                noShortcut, prefer);
  ST_AdrFromFileAndILine(context, &a, &size, &lck, &isData, file, iLine, inOrder, noShortcut, prefer);
  ST_FirstLineAdrFromProc(&a, proc);
  ST_LastLineAdrFromProc(&a, proc);
  ST_ProcFromFileAndILine(context, file, iLine);
  ST_RelativeLineFromProcAndILine(proc, iLine);
  ST_ILineFromProcAndRelativeLine(proc, int32_t(in.below(20)) - 2);
  ST_RelativeLineFromFileAndILine(file, iLine);
  ST_NumProcsFromFile(file);
  // The file's procedures both ways, to their ends.
  const int64_t procs = file != nullptr && file->dbg != nullptr ? file->dbg->tables[STDBG_PROCS].count : 0;
  const STProc* p = nullptr;
  stfuzz::WalkToEnd("ST_NextProcFromFile", procs, [&] {
    return p = p == nullptr ? ST_FirstProcFromFile(file) : ST_NextProcFromFile(file, p);
  });
  p = nullptr;
  stfuzz::WalkToEnd("ST_PrevProcFromFile", procs, [&] {
    return p = p == nullptr ? ST_LastProcFromFile(file) : ST_PrevProcFromFile(file, p);
  });
  const GAdr b = in_proc(proc, in);
  ST_IsAdrInProcsOfFile(file, &b);
}

void frames(const STProc* proc, Input& in) {
  ST_StackFrameFromProc(proc);
  ST_FirstStackFrameFromProc(proc);
  ST_NumStackFramesFromProc(proc);
  const GAdr a = in_proc(proc, in);
  ST_StackFrameFromProcAndAdr(proc, &a);
  ST_FileFromProc(proc);
  ST_LanguageFromProc(proc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  stfuzz::Session s(in);
  if (s.dnm() == nullptr) return 0;
  // The debug flags that change the mapping.
  const uint8_t flags = in.u8();
  ST_SetDebugFlagFNumber(STFLAG_qvd, flags & 1);
  ST_SetDebugFlagFNumber(STFLAG_MoreFixForLastExecSourceLineInFile, (flags >> 1) & 1);
  ST_SetDebugFlagFNumber(STFLAG_ImproveAdrFromProcAndILineHeuristic, (flags >> 2) & 1);
  ST_SetDebugFlagFNumber(STFLAG_FixCpp11, (flags >> 3) & 1);
  for (int step = 0; step < 48 && !in.done(); ++step) {
    // object, procedure (2), file choice, file (2), context, family, then
    // the family's arguments.
    Input q = in.take(24);
    STDbg* dbg = s.object(q.u8() % (s.numDlo() + 1));
    STProc* proc = s.proc(q, dbg);
    const bool ofProc = q.bit();
    STFile* file = s.file(q, dbg);
    if (ofProc) file = ST_FileFromProc(proc);
    const uint8_t ctxChoice = q.u8();
    const int family = q.u8() % 4;
    if (dbg == nullptr) {
      // The procedure and context of an address over the symbol table.
      const GAdr a = stfuzz::Address(q);
      ST_ProcFromAdr(s.symTab(), nullptr, &a);
      STContext c;
      ST_InitContextFromAdr(&c, s.symTab(), &a);
      continue;
    }
    if (proc == nullptr) continue;
    STContext ctx;
    STContext* context = nullptr;
    if ((ctxChoice & 1) != 0) {
      ST_InitContextFromProc(&ctx, s.symTab(), proc);
      ctx.fNameNesting = (ctxChoice >> 1) & 1;
      context = &ctx;
    }
    switch (family) {
      case 0: walks(proc, q); break;
      case 1: mapping(proc, q); break;
      case 2: to_address(proc, file, context, q); break;
      default: frames(proc, q); break;
    }
  }
  return 0;
}

extern "C" void vek_fuzz_seeds(void (*add)(const uint8_t*, size_t)) {
  // Every procedure of the objects with each family of questions.
  std::vector<std::vector<uint8_t>> queries;
  for (uint8_t flags : {0x0E, 0x01}) {
    std::vector<uint8_t> q = {flags};
    for (uint8_t object = 0; object < 5; ++object) {
      for (uint8_t i = 0; i < 8; ++i) {
        for (uint8_t family = 0; family < 4; ++family) {
          std::vector<uint8_t> step = {object, 0, i, uint8_t(family & 1), 0, 0, uint8_t(i & 3), family,
                                       uint8_t(i & 1), uint8_t(i * 3), uint8_t(family), uint8_t(i * 16),
                                       uint8_t(i & 1), 1, 0};
          step.resize(24, uint8_t(i + family));
          q.insert(q.end(), step.begin(), step.end());
        }
      }
    }
    queries.push_back(q);
  }
  stfuzz::AddSeeds(add, queries);
}

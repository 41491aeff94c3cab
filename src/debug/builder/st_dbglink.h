// Line-stab linking: before a built debug object is written, each
// procedure's line stabs (added in address order) are prepared for the
// line queries.  Line stabs no query should see are marked skipped, the
// rest are chained in (iLine, dadr) order through the two signed 16-bit
// displacements nextByILine and prevByILine, the chain on which both line
// and address grow is marked, and each procedure records whether line
// stabs were dropped (legacyProcFlag) and whether its lines run out of
// order (procFlags flag 5).
#pragma once

#include <cstdint>

#include "dbgobj/st_dbgsym.h"
#include "base/st_model.h"

// Line-stab flags read here besides those set: the two merge marks (flags
// 24 and 25) and the kept mark (flag 27, ST_LINESTAB_FLAG_IGNORED).
// procFlags flag 5: the procedure's lines run out of address order.
enum : uint32_t { ST_PROC_FLAG_LINES_OUT_OF_ORDER = 1u << 5 };

// Links every procedure of the object.  Below version 17 every line stab
// only gets nextByILine 1, prevByILine -1 and flags 15 and 19 (as such
// files read), with 16 to 18 clear.  0; 1 when the scratch array cannot be allocated.
int STDbg_LinkLineStabs(STDbg* dbg);

// Order of two line-stab pointers (a and b point at STLineStab*): iLine,
// then dadr.
int ST_CompareLineStabsByILine(void* ctx, const void* a, const void* b);
// How many leading line stabs of [first, end) to hide: the data (not text)
// stabs at the procedure's start, up to its line.
int ST_LeadingLineStabCount(const STLineStab* first, const STLineStab* end, int32_t procILine);
// Whether, after start and before end, need line stabs that are not
// skipped rise in both iLine and dadr, within the bounds given (-1: no
// bound); the last is stored in out when given.  Only while the debug flag
// OutOfOrderLineScan is set.
bool ST_FindOrderedLineStabRun(const STLineStab* start, const STLineStab* end, int32_t maxILine,
                               int32_t maxDadr, int32_t minILine, int32_t minDadr, int need,
                               const STLineStab** out);

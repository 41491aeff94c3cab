// Whole debug objects: opening, reading the selected tables, reading with a
// magic check, writing, the tables' element sizes, allocation for reading,
// growth for building and memory mapping.
#pragma once

#include <cstdint>
#include <cstdio>

#include "dbgobj/st_dbg.h"

struct GFile;

// The size of one element of table t: 1 for the byte arrays, 4 for the word
// arrays, the record's size otherwise.  Frames: 0 for frame format 0, the
// record's size for formats 1 and 2; -1 for any other format and for t
// outside 0 to 20.
int STDbg_TableElementSize(const STDbg* dbg, int t);
// The fewest bytes one element of table t takes in this file (its smallest
// encoding at the object's version): what a directory max is bounded by
// before anything is allocated for it.
int64_t STDbg_TableMinFileBytes(const STDbg* dbg, int t, const GFile* gfile);

// Allocation for reading: a not-wanted table is freed; a loaded table, or
// one with an array, is left alone; a negative max fails; max 0 frees; a
// mapped table gets no array; otherwise max + 1 zero-filled elements and
// count = max.  A failed allocation marks the table not wanted.  0 or 1.
int STDbg_TableAlloc(STDbg* dbg, int t);
// The same after bounding max by the bytes left in the file ("table \"%s\"
// of \"%s\" claims %d records, more than the file holds").  0 or 1.
int STDbg_TableAllocForRead(GFile* gfile, STDbg* dbg, int t);
// Every table in index order; the first failure reports "Error while
// allocating tables for \"%s\"", frees all tables and answers 1.
int STDbg_AllocTables(GFile* gfile, STDbg* dbg);

// Growth for building.  STDbg_TableDouble: n negative grows by the growth
// step to hold -n more, otherwise the new max is n; the array keeps its
// contents and is zero-filled where it grew.  -1 for t outside 0 to 20 (or
// a step past the limit while reading).
int STDbg_TableDouble(STDbg* dbg, int t, int32_t n);
int STDbg_TableGrow(STDbg* dbg, int t, int32_t n);      // room for max(n, 1) more
int STDbg_TableSetSize(STDbg* dbg, int t, int32_t n);   // count n, max n
int STDbg_TableReserveFromHeadSize(STDbg* dbg, int t, int t2, int32_t n);  // max of t2 + n

// Only Strings and Sym Copy Forward can be mapped, when the file can map
// elements of their size.
bool STDbg_TableCanMap(const STDbg* dbg, int t, GFile* gfile);
// Reading under useFileMemoryMappingForDlo/Dbo: asks the file for a mapping
// and marks the mappable tables with records as mapped.
void STDbg_PrepareTableMapping(GFile* gfile, STDbg* dbg, int write);

// Prepares a record (allocated when dbg is NULL; with reuse, an object
// already loaded keeps its tables) and reads the version and magic string.
// NULL after "failed to read \"%s\"" (unless quiet); the record is freed.
STDbg* STDbg_Open(STDbg* dbg, FILE* stream, const char* name, int loadConfiguration, int quiet,
                  int reuse);
// The rest of the header and the tables the load configuration selects,
// then the whole-object check.  The same record, or NULL after the object
// was freed (an object others still hold is emptied and loses one
// reference instead).
STDbg* STDbg_ReadTables(STDbg* dbg);
// STDbg_Open (quiet, no reuse), then STDbg_ReadTables.
STDbg* STDbg_Read(STDbg* dbg, FILE* stream, const char* name, int loadConfiguration);
// STDbg_Open, the magic compared with expectedMagic (a younger one accepted
// with acceptYounger, setting fMagicYounger), then STDbg_ReadTables.
STDbg* STDbg_ReadWithMagicCheck(STDbg* dbg, FILE* stream, const char* name,
                                int loadConfiguration, const char* expectedMagic, int quiet,
                                int acceptYounger, int reuse);
// Reads the header fields after the magic string again from the object's
// open file.  0, or non-zero on failure.
int STDbg_ReReadHead(STDbg* dbg);
// Writes the whole object to stream (or the named file): 0 when all of it
// was written, 1 after "failed to write \"%s\"".  Writing a version from 11
// to 31 rewrites the symbols that format cannot hold in place.
int STDbg_Write(STDbg* dbg, FILE* stream, const char* name);

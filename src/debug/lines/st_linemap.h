// Line stabs and line-address mapping over the line stabs of one procedure:
// walks in address order, in line order or along the in-order chain, the
// line stab that holds a code address and the address where the code of a
// source line starts, data lines, the procedure of a source file holding a
// line, absolute and procedure-relative line numbers, the kind of a line
// and the source position of an address.
//
// Line stabs of a procedure are stored in address order; each holds iLine
// and dadr, its byte offset from the procedure's begin.  From debug-object
// version 17 they are also linked in (iLine, dadr) order (nextByILine,
// prevByILine) and marked: flag 15 on the chain where line and address both
// grow, flag 16 skipped by every walk, flags 17 and 18 same line before and
// after in line order, flags 24 and 25 the two merge marks ('%' and '#') and
// flag 27 the kept mark.  Older objects carry no links and every walk moves
// to the next record by position.
//
// Walks over damaged links end: a walk takes at most as many steps as the
// procedure has line stabs, and reports "[NAME]: broken nextByILine links
// in function %s" when the links would carry it further.
#pragma once

#include <cstdint>

#include "gadr.h"
#include "base/st_model.h"  // the line-stab flags

struct STProc;
struct STFile;
struct STLineStab;
struct STContext;
struct STSourcePosition;

// The control kind that means "Data".
enum : uint8_t { ST_LCK_DATA = 16 };

// ---------------------------------------------------------------------------
// Walks

// The next line stab after curr and before max, or NULL.  Objects below
// version 17: curr + 1 when before max.  Otherwise, with inOrder or byILine
// the walk follows nextByILine, else moves by position; skipped line stabs
// (flag 16) are passed over, and with inOrder so are line stabs without
// flag 15.  With inOrder, a curr without flag 15 gives
// "[ST_NextLineStabFromProcAndMaxLineStab]: fInILineAndAddressOrder is not
// set on curr"; a distance of 0 "...: nextByILine is 0"; a position before
// the procedure's first line stab "...: nextByILine (%d) leads to a
// position before the first line stab of function %s"; beyond max "...: end
// overrun"; each with NULL.  Reaching max gives NULL silently.
STLineStab* ST_NextLineStabFromProcAndMaxLineStab(const STProc* proc, const STLineStab* curr,
                                                  const STLineStab* max, int inOrder,
                                                  int byILine);
// The same with max = ST_EndLineStabFromProc(proc).
STLineStab* ST_NextLineStabFromProc(const STProc* proc, const STLineStab* curr, int inOrder,
                                    int byILine);
// The first line stab by position whose iLine is iLine; NULL for iLine -1,
// a NULL procedure or none.
STLineStab* ST_LineStabFromProcAndILine(const STProc* proc, int32_t iLine);

// ---------------------------------------------------------------------------
// Address to line

// The line stab whose code holds the address, or NULL (a NULL procedure
// leaves the outputs untouched).  An address before the first line stab's
// offset belongs to the first line stab, one past the last to the last.
// With skipMerged, line stabs carrying a merge mark are passed over (a last
// candidate with a mark finds nothing).  With joinSameLine the start of the
// line is followed back along prevByILine while flag 17 is set.
// outOffsetInLine: the address's offset from the start of its line's code;
// outBytesToNext: the bytes from the address to the next line stab, or to
// the procedure's end.  Either output may be NULL; unused is not consulted.
STLineStab* ST_LineStabFromProcAndAdr(int32_t* outOffsetInLine, int32_t* outBytesToNext,
                                      const STProc* proc, const GAdr* address, int inOrder,
                                      int unused, int skipMerged, int joinSameLine);
// The iLine of that line stab, or -1.
int32_t ST_ILineFromProcAndAdr(int32_t* outOffsetInLine, int32_t* outBytesToNext,
                               const STProc* proc, const GAdr* address, int inOrder, int unused,
                               int skipMerged, int joinSameLine);
// ST_IsDataFromLineStab of the line stab holding the address (skipMerged).
int ST_IsDataFromProcAndAdr(const STProc* proc, const GAdr* address, int inOrder);
// Fills position with the name-map slot of the procedure's object, the
// name map's source-file index of the procedure's file (-1 when unknown),
// the address's line, column -1 and kind 0, leaving its word alone: 0.
// Without a line (or proc): slot, file, line and column -1, kind 0, and 1.
int ST_SourcePositionFromProcAndAdr(STSourcePosition* position, const STProc* proc,
                                    const GAdr* address);

// ---------------------------------------------------------------------------
// Line to address

// 0 when outAdr holds the address where the code of iLine starts, 1 with
// outAdr invalid when the line lies outside the procedure.  outSize: the
// code bytes of the line; outLck: the control kind of the chosen line stab
// (16 when it is not text); outIsData: ST_IsDataFromLineStab of the chosen
// line stab.  Every output but outAdr may be NULL; all start at 0.  With
// inOrder the walk follows the in-order chain; noProcLineShortcut turns off
// the answer begin for the procedure's own line; preferInOrder (without
// inOrder) moves to a line stab of the line on the in-order chain.  Debug
// flags: ImproveAdrFromProcAndILineHeuristic, MoreFixForLastExecSourceLineInFile,
// qvd.
int ST_AdrFromProcAndILine(GAdr* outAdr, int32_t* outSize, int32_t* outLck, int* outIsData,
                           const STProc* proc, int32_t iLine, int inOrder,
                           int noProcLineShortcut, int preferInOrder);
// The same in the procedure ST_ProcFromFileAndILine(context, file, iLine);
// without one: outSize 0, outAdr invalid and 1.
int ST_AdrFromFileAndILine(const STContext* context, GAdr* outAdr, int32_t* outSize,
                           int32_t* outLck, int* outIsData, const STFile* file, int32_t iLine,
                           int inOrder, int noProcLineShortcut, int preferInOrder);
// The same for ST_ILineFromProcAndRelativeLine(proc, relativeLine).
int ST_AdrFromProcAndRelativeLine(GAdr* outAdr, int32_t* outSize, int32_t* outLck,
                                  int* outIsData, const STProc* proc, int32_t relativeLine,
                                  int inOrder, int noProcLineShortcut, int preferInOrder);
// begin plus the dadr of the first line stab not skipped, or begin; 0.  A
// NULL proc gives an invalid address (and 0).
int ST_FirstLineAdrFromProc(GAdr* outAdr, const STProc* proc);
// begin plus the dadr of the last line stab not skipped (not stepping back
// past the first), end without line stabs; 0.  NULL proc: invalid (and 0).
int ST_LastLineAdrFromProc(GAdr* outAdr, const STProc* proc);

// ---------------------------------------------------------------------------
// Lines, procedures and files

// The procedure of the file whose lines (iLine <= line < iLineMax) hold
// iLine, searched from the context's procedure when it belongs to the
// file.  C and other languages: the first found; C++ and Ada: the one that
// starts on the latest line, with the name-nesting rule when the context's
// fNameNesting is set in a C++ file.  context may be NULL.
STProc* ST_ProcFromFileAndILine(const STContext* context, const STFile* file, int32_t iLine);
// iLine - iLineFirstLbrac + 1; -1 for NULL or a line before iLineFirstLbrac.
int32_t ST_RelativeLineFromProcAndILine(const STProc* proc, int32_t iLine);
// relativeLine + iLineFirstLbrac - 1; -1 for NULL or past iLineMax.
int32_t ST_ILineFromProcAndRelativeLine(const STProc* proc, int32_t relativeLine);
int32_t ST_RelativeLineFromFileAndILine(const STFile* file, int32_t iLine);
// The number of procedures of the file; 0 for NULL.
int ST_NumProcsFromFile(const STFile* file);
// Whether one of the file's procedures, walked while their begin is not
// above the address, ends above it.
int ST_IsAdrInProcsOfFile(const STFile* file, const GAdr* address);

// ---------------------------------------------------------------------------
// Line classification

// Whether a record from lineStab (from the one after it with startAfter) up
// to the next line stab after it (or the procedure's end) carries no merge
// mark and is not text (isNotText other than 0, or control kind 16);
// outLineStab (may be NULL) receives the first such record.
int ST_IsDataFromLineStab(const STLineStab* lineStab, const STProc* proc, int startAfter,
                          int inOrder, STLineStab** outLineStab);
// 0 none, 1 on the in-order chain, 2 off it, 3 merge mark 1, 4 merge mark 2.
int ST_LineKindFromProcAndLineStab(const STProc* proc, const STLineStab* lineStab);
int ST_IsHashMarkedLineFromProcAndLineStab(const STProc* proc, const STLineStab* lineStab);
int ST_IsPercentMarkedLineFromProcAndLineStab(const STProc* proc, const STLineStab* lineStab);
// Whether the address is the end address of a code block (a Text Block)
// nested in the procedure.  Broken linkage gives
// "[IsEndScopeAdrFromProcAndILine]: bad sym linkage in \"%s\"" and 0.
int IsEndScopeAdrFromProcAndILine(const STProc* proc, const GAdr* address);
// Whether a local declared on iLine (by the declaration cross references of
// the procedure's file) has its enclosing scope end exactly at the address.
int ST_IsScopeEndOfLocalFromProcAndILine(const STProc* proc, int32_t iLine, const GAdr* address);

// The lists in which cross-reference searches answer, the source-position
// lists with their order and duplicate removal, the location index of a
// debug object's cross references, small questions asked of all attached
// name maps together, and the process-wide progress reporting through which
// long searches report and can be stopped.
//
// A cross-reference list is an STList owned by a debug object's symbol table
// that also holds the object.  Its elements begin with the symbol index:
// they are the object's cross-reference records (borrowed, copy size 0) or
// the 40-byte file cross-reference records of the line-range searches
// (copies, st_xref.h), whose name copies the list frees with them.
//
// A source-position list is an STList whose copy size is that of an
// STSourcePosition (st_recacc.h): adding stores a copy, clearing or freeing
// frees the copies.
#pragma once

#include <cstdint>

#include "gadr.h"
#include "base/st_list.h"
#include "lookup/st_recacc.h"

struct STSymTab;
struct STContext;
struct STDbg;
struct STSym;
struct STProc;

struct STCrossReferenceList : STList {
  STDbg* dbg;  // the object whose records (or file records) the list holds
};

// ---------------------------------------------------------------------------
// Cross-reference lists

// A new list owned by dbg's symbol table (none for a NULL dbg), holding dbg;
// with n >= 0 its capacity is n + 1 and its storage allocated.  copySize 0
// borrows the elements.
STCrossReferenceList* STCrossReferenceList_Create(STDbg* dbg, int n);
// As Create, with the list owning copies of copySize bytes of each element.
STCrossReferenceList* STCrossReferenceList_CreateWithCopySize(STDbg* dbg, int n, int copySize);
// Frees the elements it owns (with the name copies of file cross-reference
// records; a name already freed is NULL and passed over) and the array;
// Free also the record.  0, -1 for a NULL list (Free: 0).
int STCrossReferenceList_Free(STCrossReferenceList* list);
int STCrossReferenceList_Clear(STCrossReferenceList* list);
// Appends record (a copy when the list owns copies): as STList_DataAdd.
int STCrossReferenceList_Add(STCrossReferenceList* list, void* record);
// Not provided: reports the unimplemented-functionality warning
// "[STCrossReferenceList_SortByISym]", changes nothing and answers 1.
int STCrossReferenceList_SortByISym(STCrossReferenceList* list);
// The symbol of the list's object at the iSym of element i; NULL when there
// is no element (a bad index is reported by ST_ListElementGet).
STSym* STCrossReferenceList_SymFromIndex(const STCrossReferenceList* list, int i);
// Keeps in labels, in order, only the link labels of the symbols that xrefs
// references; with keepIfEmpty, labels is left as it is when none of them
// is referenced.  0 (also for a NULL argument or a label list without
// storage), or 6 when a label was already marked from elsewhere (nothing is
// changed then).
int ST_KeepLinkLabelsOfCrossReferenceList(STList* labels, const STCrossReferenceList* xrefs,
                                          int keepIfEmpty);

// ---------------------------------------------------------------------------
// Source-position lists

// Copy size sizeof(STSourcePosition); with n >= 0 capacity n + 1 and
// storage allocated.  The owner is the symbol table.
STList* ST_SourcePositionListCreate(STSymTab* symTab, int n);
int ST_SourcePositionListFree(STList* list);
int ST_SourcePositionListClear(STList* list);
int ST_SourcePositionListAdd(STList* list, const STSourcePosition* position);
// 1 when a position equal in all six fields is already in the list, else
// the result of the add; -1 for a NULL list.
int ST_SourcePositionListAddUnique(STList* list, const STSourcePosition* position);
// Orders by kind (signed), then the relative name of the source file in the
// position's name map (path comparison ignoring case, "" when none), then
// slot, line and column (signed).  The slots are those of the symbol table
// that owns the list.  0.
int ST_SortSourcePositionList(STList* list);
// Sorts and keeps the first of each run of equal positions; the dropped
// ones are freed and the list is NULL-terminated at its new count.  0.
int ST_UniqueSourcePositionList(STList* list);

// ---------------------------------------------------------------------------
// Location index: the References / Location table (15) of a debug object,
// one entry per Cross References record, the record indexes ordered by
// iFile, iLine, iCol, iSym and kind.  Built in memory on first use; never
// read or written.

// 0 (also for NULL, which builds nothing).
int ST_BuildCrossReferenceLocationIndex(STDbg* dbg);
// The first of *count consecutive entries of the index whose records lie
// in file iFile on lines [firstLine, endLine); NULL with *count 0 when
// there is none.  Builds the index first when it is empty and the object
// has cross references.
const int32_t* ST_CrossReferenceIndexesFromFileLines(STDbg* dbg, int32_t iFile, int32_t firstLine,
                                                     int32_t endLine, int32_t* count);

// ---------------------------------------------------------------------------
// Questions over all attached name maps.  Each walks the name maps in the
// default search order (or the one of the context start) and passes over
// the name map in slot 0, unless said otherwise.

// 1 when no name map has a Sections record.
int ST_SymTabHasNoSections(STSymTab* symTab);
// The field of the first name map; 0 when there is none.
int ST_EndianFlagFromSymTab(STSymTab* symTab);
int ST_OptionByteDFromSymTab(STSymTab* symTab);
int ST_OptionByteEFromSymTab(STSymTab* symTab);
uint32_t ST_ExecMtimeFromSymTab(STSymTab* symTab);
// 1 when some name map has optionByteA set.
int ST_SymTabHasOptionByteA(STSymTab* symTab);
// The first valid textAdrA (textAdrB) in the search order of start (row 0
// for NULL); the invalid GAdr when none.
GAdr ST_TextAdrAFromSymTab(STSymTab* symTab, const STContext* start);
GAdr ST_TextAdrBFromSymTab(STSymTab* symTab, const STContext* start);
// Sums over every name map, slot 0 included, of the Sections, Files and Dlo
// Files counts.
int32_t ST_NumSectionsFromSymTab(STSymTab* symTab);
int32_t ST_NumSourceFilesFromSymTab(STSymTab* symTab);
int32_t ST_NumDloFilesFromSymTab(STSymTab* symTab);
// The Procedure labels the link-label iteration visits; the iteration is
// ended (its .dla reference released) only while debug flag FixSymTabScan
// is set.
int32_t ST_NumProcLinkLabelsFromSymTab(STSymTab* symTab);
// The procedure of the preferred Procedure label from the name maps of
// start's search order on: with anyA and anyB the first label; otherwise
// the first with flag bit 2 set (unless anyA) and bit 0 clear (unless
// anyB); failing that the first with bit 2 set, else the first with bit 0
// clear.  NULL when none.
STProc* ST_ProcFromPreferredLabel(STSymTab* symTab, const STContext* start, int anyA, int anyB);

// ---------------------------------------------------------------------------
// Progress reporting (process-wide, one thread).  A progress function is
// called as fcn(done, total, text, &clientWord) and answers non-zero to ask
// the running search to stop.  done -2 announces a search with its title,
// -3 its end ("Done"); otherwise 0 <= done <= total.

typedef int (*STProgressFcn)(int done, int total, const char* text, uint64_t* clientWord);
typedef void (*STProgressDisposer)(uint64_t* clientWord);

// Installs fcn (NULL for none) and clears the client word and the stop flag.
void ST_SetProgressFcn(STProgressFcn fcn);
// The stop flag: once set it is answered without calling the function
// again; otherwise the function's answer becomes the flag.
int ST_Progress(int done, int total, const char* text);
// The stop flag as it was; calls disposer(&clientWord) when a function is
// installed, the word is non-zero and a disposer is given; then uninstalls
// the function and clears the word and the flag.
int ST_EndProgress(STProgressDisposer disposer);
// Warns "[ST_DefaultProgressFcn] bad workTotal (%d, %d)" for a negative
// total and "[ST_DefaultProgressFcn] bad progress level (%d, %d)" for a done
// outside 0..total (other than -2 and -3); with debug flag reportProgress
// issues "progress: (%d/%d)\t%s".  0: it never stops a search.
int ST_DefaultProgressFcn(int done, int total, const char* text, uint64_t* clientWord);

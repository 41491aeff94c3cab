// Links between the records of a debug object and those of its name map,
// and small operations other queries build on: the link label of a
// procedure, the type record of a type symbol, the procedures of one source
// file, accessors of source-file records, the flags of Parent-Class
// symbols, paired sections, and lists of type records and link labels with
// their sorting, de-duplication and set filters.
//
// Lists are STLists (st_list.h) of STUserType* or STLinkLabel* items.  The
// mark-based filters use bit 6 (value 64) of a link label's last flag byte
// as a temporary mark; they must not run interleaved on lists that share
// labels.
#pragma once

#include <cstdint>

struct STDbg;
struct STSym;
struct STProc;
struct STFile;
struct STList;
struct STSection;
struct STSourceFile;
struct STLinkLabel;
struct STUserType;

// ---------------------------------------------------------------------------
// Link label of a procedure, type record of a symbol.

// The name map's label for the procedure: by mangled name among Undefined
// labels (address-less, or inline and not static) or Procedure labels
// (not static), else through the static-symbol index (name maps of version
// 17 on).  A label for another (iDbg, iSym) is taken for an inline or
// flag-6 procedure only, else "[ST_LinkLabelFromProc]: misguess for ...";
// then, unless debug flag NoLinkLabelSequentialScan is set, a scan of the
// Labels table.  NULL when none.
STLinkLabel* ST_LinkLabelFromProc(const STProc* proc);
// The name map's type record of a type symbol: by mangled name among the
// types of the symbol's kind, else the record naming the symbol's (iDbg,
// iSym).  NULL when none.
STUserType* ST_TypeRecordFromSym(const STSym* sym);

// ---------------------------------------------------------------------------
// Source-file records of a debug object's Files (NULL gives "", NULL or the
// stated value).

// The name map's source-file record at the file's source-file index; NULL
// for -1.
STSourceFile* ST_SourceFileFromFile(const STFile* file);
const char* ST_BaseNameFromFile(const STFile* file);
const char* ST_RelNameFromFile(const STFile* file);
const char* ST_FullNameFromFile(const STFile* file);
// The full name when not empty, else the relative name.
const char* ST_BestNameFromFile(const STFile* file);
// The 3-bit source state of the file's source-file record (2 without one).
int ST_SourceStateFromFile(const STFile* file);
// Stores the low 3 bits of value as that state; 0, or 1 without a record.
int ST_SetSourceStateOfFile(const STFile* file, int value);
// The source-file record's 64-bit word (0 without a record).
uint64_t ST_SourceFileWordFromFile(const STFile* file);
STDbg* ST_DbgFromFile(const STFile* file);
int ST_IDbgFromFile(const STFile* file);  // -1 for NULL
// Whether the owning object's table-directory entry 4 has a non-zero file
// offset, and its negation (NULL counts as having none).
int ST_HasTable4FromFile(const STFile* file);
int ST_HasNoTable4FromFile(const STFile* file);
// The former and the file's procedure range is not empty.
int ST_HasProcsWithTable4FromFile(const STFile* file);
// File bit 4 of the owning object's dlo-file record.
int ST_DloFlag4FromFile(const STFile* file);
// The source text of the file's source-file record ("" without one).
const char* ST_SourceTextFromFile(const STFile* file);
// iLine of the file's first procedure and iLineMax of its last; -1 for
// NULL or no procedure.
int ST_FirstLineFromFile(const STFile* file);
int ST_LastLineFromFile(const STFile* file);

// ---------------------------------------------------------------------------
// Procedures of a source file: the procedure records in the file's range
// [iProc, iProcMax) whose iFile is the file's own index (while debug flag
// qvd3 is set, those with line stabs only).  NULL when the range is empty,
// an end of it cannot be read, or no candidate is left.

STProc* ST_FirstProcFromFile(const STFile* file);
STProc* ST_LastProcFromFile(const STFile* file);
STProc* ST_NextProcFromFile(const STFile* file, const STProc* proc);
STProc* ST_PrevProcFromFile(const STFile* file, const STProc* proc);

// ---------------------------------------------------------------------------
// Parent-Class flags (the accessFlags byte of a Parent-Class symbol).

enum : uint8_t {
  ST_PARENT_ACCESS_MASK = 0x03,  // 1 Public, 2 Protected, 3 Private
  ST_PARENT_VIRTUAL = 0x04,
  ST_PARENT_INDIRECT = 0x08,
  ST_PARENT_HIDDEN = 0x10,
};

uint8_t ST_FlagsBitsFromByte(uint8_t byte, uint8_t mask);
uint8_t ST_AccessFromParentFlags(uint8_t byte);
uint8_t ST_IsVirtualFromParentFlags(uint8_t byte);
uint8_t ST_IsIndirectFromParentFlags(uint8_t byte);
uint8_t ST_IsHiddenFromParentFlags(uint8_t byte);

// ---------------------------------------------------------------------------
// Section pairing: the section of the same name map whose section id the
// record holds, when the record's first (second) pairing flag is set; else
// NULL.

STSection* ST_PairedSectionFromSection(const STSection* section);
STSection* ST_PairedSectionFromSection2(const STSection* section);

// ---------------------------------------------------------------------------
// Type-record and link-label lists.

// A new list; with n >= 0 its capacity is n + 1 and its storage allocated.
STList* ST_TypeListCreate(void* owner, int n);
STList* ST_LinkLabelListCreate(void* owner, int n);
STList* ST_TypeListCreateEmpty(void* owner);
// A read-only list over a NULL-terminated array.
STList* ST_TypeListFromArray(void* owner, STUserType** array);
STList* ST_LinkLabelListFromArray(void* owner, STLinkLabel** array);
int ST_TypeListFree(STList* list);
int ST_LinkLabelListFree(STList* list);
int ST_TypeListClear(STList* list);
int ST_LinkLabelListClear(STList* list);
int ST_TypeListAdd(STList* list, STUserType* type);
int ST_LinkLabelListAdd(STList* list, STLinkLabel* label);
// A new list with the same owner, copy-size setting and (shared) items.
STList* ST_LinkLabelListCopy(const STList* list);
// Replaces dst's items by src's: 0, or 1 for a NULL list.
int ST_LinkLabelListAssign(STList* dst, const STList* src);

// By position: the owning name map's index in the symbol table, then iDbg,
// then iSym.
void ST_SortTypeListByPosition(STList* list);
void ST_SortLinkLabelListByPosition(STList* list);
// By use name (byte order), then kind, then position; with unique, drops
// an item with the same use name, size and kind as the last kept one
// unless either has flag bit 3 set.
void ST_SortTypeListByName(STList* list, int unique);
// By use name (byte order).
void ST_SortLinkLabelListByName(STList* list);

// The mark filters.  6 means a label was already marked from elsewhere;
// nothing is changed then.
int ST_ClearLinkLabelMarks(STList* list, int check);
void ST_MarkLinkLabels(STList* list);
void ST_CountMarkedLinkLabels(const STList* list, int* n);
void ST_RemoveMarkedLinkLabels(STList* list);
void ST_KeepMarkedLinkLabels(STList* list);
// Each label once, at its first place, leaving out deprecated labels with
// dropDeprecated and second-update labels with dropSecond.  0 or 6.
int ST_UniqueLinkLabels(STList* list, int dropDeprecated, int dropSecond);
// Drops the procedure labels that are runtime-support names.
void ST_RemoveRuntimeSupportLinkLabels(STList* list);
// Keeps in list only the labels also in other; with keepIfEmpty, list is
// left as it is when that would empty it.  0 or 6.
int ST_IntersectLinkLabels(STList* list, const STList* other, int keepIfEmpty);

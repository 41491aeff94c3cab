// Walks over the name maps of a symbol table, typed iterators over the
// records of one table kind across all of them, iterators that load the
// debug objects one after another (and walk their procedures or files),
// and the small index handles by which records name a symbol, file, link
// label, type or source file of a symbol table without holding a pointer.
//
// A name-map walk follows one search-order row of the symbol table: the row
// of the context's name-map slot, or row 0 without a context (or with a
// context whose slot is all ones).  The row is read through the symbol
// table at every step, so a client that attaches or detaches name maps in
// the middle of a walk never leaves the cursor holding a freed row.
//
// Cursors live in the caller's storage and every step allocates nothing.
// Each start is paired with one end: a live cursor holds one reference on
// the symbol table's cached .dla stream, so consecutive loads read the open
// file.
#pragma once

#include <cstdint>

struct STSymTab;
struct STContext;
struct STDnm;
struct STDbg;
struct STSym;
struct STProc;
struct STFile;
struct STDloFile;
struct STSection;
struct STLinkAgainst;
struct STSourceFile;
struct STLinkLabel;
struct STUserType;

// The cursor of a name-map walk.
struct STDnmSearch {
  STSymTab* symTab;          // NULL makes every step answer NULL
  const STContext* context;  // only its name-map slot is read; may be NULL
  int32_t iDnm;              // slot handed out last, -1 before the first and at the end
  int32_t position;          // position in the search-order row, -1 before the first
  STDnm* dnm;                // name map handed out last, or NULL
  uint32_t argument;         // kept for the caller; the walk does not read it
};

// The cursor of the typed iterators and the debug-object iterators.
struct STTableSearch {
  STDnmSearch dnmSearch;
  int32_t position;  // within the current name map's table
  int32_t count;
  int32_t iDlo;      // Dlo Files position of the debug object handed out last
  void* record;      // record handed out last (the STDbg for the object iterator)
  uint32_t started;  // the first name map has been taken
  int32_t loadConfiguration;
  uint32_t loadType;       // 1 normal, 2 temporary
  int32_t innerPosition;   // procedure or file walk inside the current object
  int32_t innerCount;
  void* innerRecord;
};

// A symbol (or, with an iFile in the third field, a file) by name-map slot,
// dlo-file index and index in that debug object.  Invalid when the third
// field is -1; the invalid handle is all -1.
struct STSymHandle {
  int32_t iDnm;
  int32_t iDbg;
  int32_t iSym;
};

// A link label by name-map slot and Labels index; invalid when iLinkLabel is
// -1.
struct STLinkLabelHandle {
  int32_t iDnm;
  int32_t iLinkLabel;
};

// ---------------------------------------------------------------------------
// Name-map walk.  Start: 0 (the cursor before the first name map).  Next:
// the next name map of the row, NULL when the row's listed slots are used
// up or the cursor has no symbol table; an out-of-range slot in the row is
// reported by ST_DnmFromIDnm ("bad iDnm (%d)") and answers NULL.  End: 0.
int ST_StartDnmSearch(STDnmSearch* cursor, STSymTab* symTab, const STContext* context,
                      uint32_t argument);
STDnm* ST_NextDnmInSearch(STDnmSearch* cursor);
int ST_EndDnmSearch(STDnmSearch* cursor);

// ---------------------------------------------------------------------------
// Typed iterators: every record of one table of every name map in the walk's
// order; empty tables are passed at once.  Starts and ends answer 0.
int ST_StartDloFileSearch(STTableSearch* cursor, STSymTab* symTab, const STContext* context,
                          uint32_t argument);
STDloFile* ST_NextDloFileInSearch(STTableSearch* cursor);  // not loaded
int ST_EndDloFileSearch(STTableSearch* cursor);

int ST_StartSectionSearch(STTableSearch* cursor, STSymTab* symTab, const STContext* context,
                          uint32_t argument);
STSection* ST_NextSectionInSearch(STTableSearch* cursor);
STSection* ST_NextNonInfoSectionInSearch(STTableSearch* cursor);  // sc not Info (11)
int ST_EndSectionSearch(STTableSearch* cursor);

int ST_StartLinkedAgainstSearch(STTableSearch* cursor, STSymTab* symTab, const STContext* context,
                                uint32_t argument);
STLinkAgainst* ST_NextLinkedAgainstInSearch(STTableSearch* cursor);
int ST_EndLinkedAgainstSearch(STTableSearch* cursor);

int ST_StartSourceFileSearch(STTableSearch* cursor, STSymTab* symTab, const STContext* context,
                             uint32_t argument);
STSourceFile* ST_NextSourceFileInSearch(STTableSearch* cursor);
int ST_EndSourceFileSearch(STTableSearch* cursor);

// Link labels: all, or those of the named label kinds (llc): procedure 2,
// data 1, undefined 11.
int ST_StartLinkLabelSearch(STTableSearch* cursor, STSymTab* symTab, const STContext* context,
                            uint32_t argument);
STLinkLabel* ST_NextLinkLabelInSearch(STTableSearch* cursor);
STLinkLabel* ST_NextProcLinkLabelInSearch(STTableSearch* cursor);
STLinkLabel* ST_NextDataLinkLabelInSearch(STTableSearch* cursor);
STLinkLabel* ST_NextUndefinedLinkLabelInSearch(STTableSearch* cursor);
STLinkLabel* ST_NextProcOrDataLinkLabelInSearch(STTableSearch* cursor);
STLinkLabel* ST_NextProcOrUndefinedLinkLabelInSearch(STTableSearch* cursor);
STLinkLabel* ST_NextProcDataOrUndefinedLinkLabelInSearch(STTableSearch* cursor);
int ST_EndLinkLabelSearch(STTableSearch* cursor);

// Types: all, or Typedef records (kind 10).
int ST_StartTypeSearch(STTableSearch* cursor, STSymTab* symTab, const STContext* context,
                       uint32_t argument);
STUserType* ST_NextTypeInSearch(STTableSearch* cursor);
STUserType* ST_NextTypedefInSearch(STTableSearch* cursor);
int ST_EndTypeSearch(STTableSearch* cursor);

// ---------------------------------------------------------------------------
// Debug-object iterators.  Each dlo file of each name map in the walk is
// loaded with the load configuration, in the order of the members of the
// .dla (Dlo Files / Offset when the name map has it); records excluded from
// searches, records whose flags show they lack what the configuration asks
// for, and records whose load fails are passed over.  temporary non-zero
// loads with load type 2, whose one slot keeps a single object at a time;
// the start and the end unload that slot, so a temporary walk leaves
// nothing of its own loaded.  Starts and ends answer 0.
int ST_StartDbgSearch(STTableSearch* cursor, STSymTab* symTab, const STContext* context,
                      int loadConfiguration, int temporary);
STDbg* ST_NextDbgInSearch(STTableSearch* cursor);
int ST_EndDbgSearch(STTableSearch* cursor);
// Every procedure (file) record of every object the debug-object iterator
// hands out, in table order.
int ST_StartProcSearch(STTableSearch* cursor, STSymTab* symTab, const STContext* context,
                       int loadConfiguration, int temporary);
STProc* ST_NextProcInSearch(STTableSearch* cursor);
int ST_EndProcSearch(STTableSearch* cursor);
int ST_StartFileSearch(STTableSearch* cursor, STSymTab* symTab, const STContext* context,
                       int loadConfiguration, int temporary);
STFile* ST_NextFileInSearch(STTableSearch* cursor);
int ST_EndFileSearch(STTableSearch* cursor);

// ---------------------------------------------------------------------------
// Dlo-file records of symbols and debug objects (NULL for NULL or when
// there is none): the record at the symbol's object's iDlo, of the object's
// name map.  That of a link label is namemap/st_dnmacc.h's.
STDloFile* ST_DloFileFromSym(const STSym* sym);
STDloFile* ST_DloFileFromDbg(const STDbg* dbg);
// The base name and name of the object's dlo file; "" when it has none.
const char* ST_BaseNameFromDbg(const STDbg* dbg);
const char* ST_NameFromDbg(const STDbg* dbg);

// ---------------------------------------------------------------------------
// Handles.  The operations that answer records hand out only objects loaded
// at the time; nothing is loaded through a handle.
STSymHandle* ST_CopySymHandle(STSymHandle* dst, const STSymHandle* src);
int ST_SymHandlesEqual(const STSymHandle* a, const STSymHandle* b);
STSymHandle* ST_InvalidateSymHandle(STSymHandle* h);
int ST_IsInvalidSymHandle(const STSymHandle* h);
// iDnm: the slot of dbg's name map; iDbg: dbg's iDlo (-1 for each missing).
STSymHandle* ST_SymHandleFromDbgAndISym(STSymHandle* h, const STDbg* dbg, int iSym);
// Fills h from a symbol of a debug object and answers its name map (NULL
// when there is none); a NULL symbol or one without an owner gives all -1.
STDnm* ST_SymHandleFromSym(STSymHandle* h, const STSym* sym);
STSym* ST_SymFromSymHandle(STSymTab* symTab, const STSymHandle* h);
STFile* ST_FileFromFileHandle(STSymTab* symTab, const STSymHandle* h);
STDbg* ST_DbgFromSymHandle(STSymTab* symTab, const STSymHandle* h);
// The loaded object of dlo file iDbg of the name map in slot 0 (NULL when
// iDbg is outside its Dlo Files or the object is not loaded).
STDbg* ST_DbgFromIDbg(STSymTab* symTab, int iDbg);
STDbg* ST_SecondDbg(STSymTab* symTab);
// The first loaded object of slot 0's name map, in Dlo Files order, whose
// key is key.
STDbg* ST_DbgFromKey(STSymTab* symTab, uint64_t key);

STLinkLabelHandle* ST_CopyLinkLabelHandle(STLinkLabelHandle* dst, const STLinkLabelHandle* src);
int ST_LinkLabelHandlesEqual(const STLinkLabelHandle* a, const STLinkLabelHandle* b);
STLinkLabelHandle* ST_InvalidateLinkLabelHandle(STLinkLabelHandle* h);
int ST_IsInvalidLinkLabelHandle(const STLinkLabelHandle* h);
// Records of the name map in slot iDnm by index, through its checked
// accessors ("bad iLinkLabel (%d)" and the like for a bad index).
STLinkLabel* ST_LinkLabelFromIDnmAndILinkLabel(STSymTab* symTab, int iDnm, int iLinkLabel);
STLinkLabel* ST_LinkLabelFromLinkLabelHandle(STSymTab* symTab, const STLinkLabelHandle* h);
STUserType* ST_TypeFromIDnmAndIType(STSymTab* symTab, int iDnm, int iType);
STSourceFile* ST_SourceFileFromIDnmAndISourceFile(STSymTab* symTab, int iDnm, int iSourceFile);

// Record accessors of name maps and debug objects: name-map header strings,
// link-label flags and owners, source-file names and paths, the procedure of
// a procedure symbol, scope ends, section names and sizes, source positions
// from files, cross references and macros, dlo files by name over all name
// maps, symbols matched across debug objects, and the recognition of
// compiler runtime-support procedures and of the C++ runtime library's
// source directory (which the debugger hides from users).
//
// Accessors that return strings never return NULL: a NULL record, or a
// record whose string field is empty, gives "".  Strings belong to the
// record (or its name map) and are never freed by the caller.
#pragma once

#include <cstdint>

#include "gadr.h"

struct STSymTab;
struct STDnm;
struct STDbg;
struct STSym;
struct STProc;
struct STFile;
struct STSection;
struct STLinkLabel;
struct STDloFile;
struct STSourceFile;
struct STCrossReference;
struct STHashDefine;
struct STContext;
struct STSymHandle;

// A source position: where line lookups and cross-reference searches
// answer.  None: the first four fields -1 and word 0.
struct STSourcePosition {
  uint32_t iDnm;        // the name map's slot in the symtab
  int32_t iSourceFile;  // index into the name map's Files
  int32_t iLine;
  int32_t iCol;
  uint32_t kind;  // the cross-reference kind in the low byte, the rest 0
  uint64_t word;
};

// A source file named without a pointer: {name-map slot, source-file index}.
struct STSourceFileHandle {
  uint32_t iDnm;
  uint32_t iSourceFile;  // all ones: none
};

// ---------------------------------------------------------------------------
// Name-map strings

const char* ST_MagicFromDnm(const STDnm* dnm);
const char* ST_OrigMagicFromDnm(const STDnm* dnm);
const char* ST_UpdateMagicFromDnm(const STDnm* dnm);
const char* ST_UpdateOrigMagicFromDnm(const STDnm* dnm);
const char* ST_ExecFileNameFromDnm(const STDnm* dnm);
// The symbol archive the name map was extracted from.
const char* ST_ArchiveNameFromDnm(const STDnm* dnm);
// The archive name when set, else the executable's (or the map's file) name.
const char* ST_ArchiveOrExecFileNameFromDnm(const STDnm* dnm);
const char* ST_ArchiveOrFileNameFromDnm(const STDnm* dnm);
const char* ST_DirectoryFromDnm(const STDnm* dnm);

// Through a record's owner.
const char* ST_ExecFileNameFromLinkLabel(const STLinkLabel* label);
const char* ST_ExecFileNameFromSourceFile(const STSourceFile* sf);
const char* ST_DirectoryFromSourceFile(const STSourceFile* sf);
int32_t ST_ExecFileMtimeFromSourceFile(const STSourceFile* sf);  // 0 without an owner
const char* ST_MagicFromDbg(const STDbg* dbg);
// The replaced magic of the object's dlo-file record; "" without a name map.
const char* ST_OrigMagicFromDbg(const STDbg* dbg);
uint8_t ST_HasSourceInfoFromDbg(const STDbg* dbg);

// ---------------------------------------------------------------------------
// Link labels (0, -1, NULL or "" for NULL)

int ST_IsPreferredLinkLabel(const STLinkLabel* label);    // flag bit 2
int ST_IsProcBackedLinkLabel(const STLinkLabel* label);   // flag bit 18
int ST_IsDeprecatedLinkLabel(const STLinkLabel* label);   // flag bit 7
int32_t ST_IFileFromLinkLabel(const STLinkLabel* label);  // -1 for NULL
// Of the label's dlo-file record: its base name, its object file's base name
// ("" without a top-level source file), its library's base name and its
// top-level source file.
const char* ST_DloBaseNameFromLinkLabel(const STLinkLabel* label);
const char* ST_ObjectFileBaseNameFromLinkLabel(const STLinkLabel* label);
const char* ST_LibraryBaseNameFromLinkLabel(const STLinkLabel* label);
STSourceFile* ST_TopLevelSourceFileFromLinkLabel(const STLinkLabel* label);
// The name-map source file of the label's iFile.
STSourceFile* ST_SourceFileFromLinkLabel(const STLinkLabel* label);

// ---------------------------------------------------------------------------
// Source files

const char* ST_BaseNameFromSourceFile(const STSourceFile* sf);
const char* ST_RelNameFromSourceFile(const STSourceFile* sf);
const char* ST_FullNameFromSourceFile(const STSourceFile* sf);
// The full name unless it is empty, else the relative name.
const char* ST_FullOrRelNameFromSourceFile(const STSourceFile* sf);
// The path to show: the explicit path when memory flag bit 1 is set, the
// resolved path when there is one, the relative name without fResolve;
// with fResolve the client is asked to resolve the file, and its resolved
// path is answered, or (when it cannot) "" with fResolvedOnly, else the
// relative name.  The client form skips the explicit path.  The resolved
// path the client stores belongs to the name map and is freed with it.
const char* ST_PathFromSourceFile(STSourceFile* sf, int fResolve, int fResolvedOnly);
const char* ST_ClientPathFromSourceFile(STSourceFile* sf, int fResolve, int fResolvedOnly);
const char* ST_ResolvedPathFromSourceFile(STSourceFile* sf);  // (sf, 1, 0)
// The same for a debug object's file record, through its name-map source
// file.
const char* ST_PathFromFile(const STFile* file, int fResolve, int fResolvedOnly);
const char* ST_ResolvedPathFromFile(const STFile* file);
// The record's position in its name map's Files; -1 for NULL.  Two entry
// points with one answer.
int32_t ST_ISourceFileFromSourceFile(const STSourceFile* sf);
int32_t ST_IFileFromSourceFile(const STSourceFile* sf);
// A compiled source rather than an included header: above version 16 flag
// bit 2; before, the first file of its object or a base name not ending
// in .h or .H.
int ST_IsPrimarySourceFile(const STSourceFile* sf);
// Bits 2 to 4 of the memory flag byte; 2 for NULL.
int ST_SourceStateFromSourceFile(const STSourceFile* sf);
// NULL for a handle whose second word is all ones, an unknown slot or a bad
// index.
STSourceFile* ST_SourceFileFromSourceFileHandle(STSymTab* symTab, const STSourceFileHandle* handle);
// The source file found by name over the symtab: 0 with *handle set, 1 when
// none.
int ST_SourceFileHandleFromName(STSymTab* symTab, STContext* context, const char* name,
                                STSourceFileHandle* handle);

// ---------------------------------------------------------------------------
// Procedures, symbols and contexts

// The procedure record of a procedure symbol.
STProc* ST_ProcFromSym(const STSym* sym);
// The first procedure of sym's object, in table order, whose [begin, end)
// holds the address; empty procedures are skipped.
STProc* ST_ProcFromSymAndAdr(const STSym* sym, const GAdr* address);
// iFrameInfo is set or the procedure has a stack-frame record; the standard
// form also needs the object's frameOption 0.
int ST_HasFrameInfoFromProc(const STProc* proc);
int ST_HasStandardFrameInfoFromProc(const STProc* proc);
// The index just past the scope sym (at iSym) opens: for a procedure its
// Isym aux word, for a Block begin its index, else iSym + 1.
int32_t ST_ISymEndFromSym(const STSym* sym, int32_t iSym);
const char* ST_UseNameFromSymHandle(STSymTab* symTab, const STSymHandle* handle);
STProc* ST_ProcFromContext(const STContext* context);
// The file of the context's procedure when the context has a name map.
STFile* ST_FileFromContext(const STContext* context);
STSourceFile* ST_SourceFileFromContext(const STContext* context);
int ST_IsParamLocalOrLabelSym(const STSym* sym);  // st 3, 4 or 5
// The symbol's link label belongs to one debug object; while debug flag
// FixClassMemXref is on a C++ procedure symbol whose use name holds "::"
// answers 0.
int ST_IsStaticLabelSym(const STSym* sym);
// a and b, of two debug objects, are counterparts: Extern, Block begin,
// Member or Typedef with equal value, sc, st, stm and access flags, and
// equal names (ignoring case in Fortran and Ada).
int ST_SymsMatch(const STSym* a, const STSym* b);
const char* ST_NameFromSection(const STSection* section);
uint64_t ST_SizeFromSection(const STSection* section);  // end - begin; 0 for NULL

// ---------------------------------------------------------------------------
// Source positions.  Each form sets word 0; only the cross-reference form
// writes kind.  A NULL record gives none.

int ST_ClearSourcePosition(STSourcePosition* pos);  // 1 for NULL, else 0
int ST_SetSourcePositionFromSourceFile(STSourcePosition* pos, const STSourceFile* sf,
                                       int32_t line, int32_t column);
int ST_SetSourcePositionFromFile(STSourcePosition* pos, const STFile* file, int32_t line,
                                 int32_t column);
int ST_SetSourcePositionFromCrossReference(STSourcePosition* pos, STDbg* dbg,
                                           const STCrossReference* xref);
int ST_SetSourcePositionFromHashDefine(STSourcePosition* pos, const STHashDefine* define);
// The iSourceFile of the object's file record iFile; -1 when none.
int32_t ST_ISourceFileFromDbgAndIFile(STDbg* dbg, int32_t iFile);

// ---------------------------------------------------------------------------
// Dlo files by name, over all name maps in search order

// The index of the first dlo-file record whose name (base name with
// fBaseName) equals name, with *outDnm (may be NULL) its name map; -1 when
// none.
int32_t ST_IDloFileFromName(STSymTab* symTab, STContext* context, const char* name,
                            int fBaseName, STDnm** outDnm);
int32_t ST_IDloFileFromDloName(STSymTab* symTab, STContext* context, const char* name);
int32_t ST_IDloFileFromDloBaseName(STSymTab* symTab, STContext* context, const char* name);
STDloFile* ST_DloFileFromDloName(STSymTab* symTab, STContext* context, const char* name);
const char* ST_DloNameFromDnmAndIDloFile(STDnm* dnm, int32_t iDloFile);

// ---------------------------------------------------------------------------
// Runtime support

// One of the compiler's runtime-support names (twelve exact names and three
// prefixes, compared case-sensitively).
int ST_IsRuntimeSupportName(const char* name);
// llc 0 or the label's own: flag bit 24, or flags 2 and 18 clear in an
// object with source information that is not Assembly; then an object with
// source information is not; else by the label's use name.
int ST_IsRuntimeSupportLinkLabel(const STLinkLabel* label, int llc);
int ST_IsRuntimeSupportProc(const STProc* proc);
// The path's directory or its parent is "scxx" or "libcxx" (ignoring case).
int ST_IsCxxRuntimeLibraryPath(const char* path);

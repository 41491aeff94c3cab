// Lookups over a whole symbol table: sections, link labels, stubs, types,
// source files, procedures, attributes and dlo files by name or address
// over every attached name map, in the search order of the context's name
// map (row 0 without a context), with the rules that choose between
// candidates of several name maps: weak labels, secondary Undefined
// labels, flagged types and ambiguity.  Also the link label of a
// debug-object symbol and the label that an update label replaces.
//
// The context (NULL allowed) picks the search-order row, and its ignore-case
// flag (0 without a context) is the case rule of every name search; some
// forms ask the context's name map or debug object first.  Lookups that find
// nothing answer NULL (or 0) without a message.
//
// Weak labels (flag bit 9): a form that meets one accepts it at once unless
// the symtab's search-order policy is 7; then the first weak label met is
// kept as a fallback and the walk goes on for a strong one.
#pragma once

#include <cstdint>

#include "gadr.h"

struct STSymTab;
struct STContext;
struct STDnm;
struct STDbg;
struct STSym;
struct STProc;
struct STFile;
struct STSection;
struct STLinkLabel;
struct STLinkageStub;
struct STDloFile;
struct STSourceFile;
struct STUserType;
struct STList;

// An address range [begin, end) of the lookups that pass over addresses
// (the builder's STAdrRange is another record).
struct STAdrSpan {
  GAdr begin;
  GAdr end;
};

// ---------------------------------------------------------------------------
// Simple forms: the first non-NULL answer of the one-name-map search, asked
// of each name map in search order.

// Row 0 whatever the context.
STDloFile* ST_DloFileFromMagic(STSymTab* symTab, const char* magic);
STDloFile* ST_DloFileFromMagicOrOlder(STSymTab* symTab, const char* magic);
// The debug object of the dlo file found as above (loaded when needed).
STDbg* ST_DbgFromMagic(STSymTab* symTab, const char* magic);
STDbg* ST_DbgFromMagicOrOlder(STSymTab* symTab, const char* magic);

STSection* ST_SectionFromAdr(STSymTab* symTab, const STContext* context, const GAdr* adr, int t);
// The sc of that section; 0 when none.
int ST_ScFromAdr(STSymTab* symTab, const STContext* context, const GAdr* adr, int t);
STSection* ST_SectionFromName(STSymTab* symTab, const STContext* context, const char* name);
// The procedure of the first text label covering adr.
STProc* ST_ProcFromAdr(STSymTab* symTab, const STContext* context, const GAdr* adr);
STLinkLabel* ST_LinkLabelFromUseName(STSymTab* symTab, const STContext* context, const char* name,
                                     int kind);
STLinkLabel* ST_LinkLabelFromMangledName(STSymTab* symTab, const STContext* context, const char* name,
                                         int kind);
STLinkLabel* ST_LinkLabelFromAdr(STSymTab* symTab, const STContext* context, const GAdr* adr, int t);
STLinkLabel* ST_LinkLabelFromReg(STSymTab* symTab, const STContext* context, uint32_t reg);
// Always NULL: the one-name-map form answers none.
STLinkLabel* ST_LinkLabelFromRegPlusOffset(STSymTab* symTab, const STContext* context, uint32_t reg,
                                           int64_t offset);
STLinkageStub* ST_StubFromAdr(STSymTab* symTab, const STContext* context, const GAdr* adr, int t);
STLinkageStub* ST_StubFromLinkName(STSymTab* symTab, const STContext* context, const char* name);
STSourceFile* ST_SourceFileFromBaseName(STSymTab* symTab, const STContext* context, const char* name);
STSourceFile* ST_SourceFileFromPath(STSymTab* symTab, const STContext* context, const char* name);
STSourceFile* ST_SourceFileFromRelName(STSymTab* symTab, const STContext* context, const char* name);
STSourceFile* ST_SourceFileFromFullName(STSymTab* symTab, const STContext* context, const char* name);
const char* ST_AttributeValueFromName(STSymTab* symTab, const STContext* context, const char* name);

// ---------------------------------------------------------------------------
// One name map or one debug object, without a walk (NULL dnm or dbg: NULL).

STLinkLabel* ST_LinkLabelFromUseNameInDnm(STDnm* dnm, const STContext* context, const char* name,
                                          int kind);
STLinkLabel* ST_LinkLabelFromMangledNameInDnm(STDnm* dnm, const STContext* context, const char* name,
                                              int kind);
STProc* ST_ProcFromUseNameInDbg(STDbg* dbg, const STContext* context, const char* name);
STProc* ST_ProcFromUseNameOrSignatureInDbg(STDbg* dbg, const STContext* context, const char* name);
STProc* ST_ProcFromMangledNameInDbg(STDbg* dbg, const STContext* context, const char* name);

// ---------------------------------------------------------------------------
// Forms with preference rules.

// The first label by link name that is not a secondary Undefined label
// (kind 11 with flag bit 15); else the last name map's answer, else the
// last secondary Undefined label met.
STLinkLabel* ST_LinkLabelFromLinkName(STSymTab* symTab, const STContext* context, const char* name);
// The first Undefined label (kind 11) by use name (byUseName) or mangled
// name that is an inlined copy (flag bit 5); else the last name map's
// answer.
STLinkLabel* ST_InlinedUndefinedLinkLabelFromName(STSymTab* symTab, const STContext* context,
                                                  const char* name, int byUseName);

// Procedures by name.  The context's debug object is asked first; its
// procedure wins unless it is inline or flagged (procFlags flags 2 and 6).
// Then Procedure labels in search order, with the weak rule; labels whose
// valid address lies in one of the n ranges are passed over.  Without a
// label, an inlined Undefined copy; without that, the context object's
// procedure.
STProc* ST_ProcFromUseNameEx(STSymTab* symTab, const STContext* context, const char* name, int nRanges,
                             const STAdrSpan* ranges);
STProc* ST_ProcFromMangledNameEx(STSymTab* symTab, const STContext* context, const char* name,
                                 int nRanges, const STAdrSpan* ranges);
// By link name, with no context-object step: Procedure labels with the
// range and weak rules, else an inlined Undefined copy.
STProc* ST_ProcFromLinkNameEx(STSymTab* symTab, const STContext* context, const char* name, int nRanges,
                              const STAdrSpan* ranges);
STProc* ST_ProcFromUseName(STSymTab* symTab, const STContext* context, const char* name);
STProc* ST_ProcFromMangledName(STSymTab* symTab, const STContext* context, const char* name);
STProc* ST_ProcFromLinkName(STSymTab* symTab, const STContext* context, const char* name);

// The link label of a procedure by name, by the same rules as the
// procedure forms (without ranges).  The last form also takes an
// Undefined label when no Procedure label is found.
STLinkLabel* ST_LinkLabelFromProcUseName(STSymTab* symTab, const STContext* context, const char* name);
STLinkLabel* ST_LinkLabelFromProcMangledName(STSymTab* symTab, const STContext* context,
                                             const char* name);
STLinkLabel* ST_LinkLabelFromProcOrUndefinedMangledName(STSymTab* symTab, const STContext* context,
                                                        const char* name);

// A source file by any form of name: relative name; a bare name by base
// name; an absolute one by full name, else as a path suffix.  With retry,
// a miss asks the client to map the name, then tries the name with "~"
// expanded.
STSourceFile* ST_SourceFileFromName(STSymTab* symTab, const STContext* context, const char* name,
                                    int retry);
// The debug-object file record of such a source file, preferring the
// context object's own record.
STFile* ST_FileFromName(STSymTab* symTab, const STContext* context, const char* name, int retry);
STFile* ST_FileFromBaseName(STSymTab* symTab, const STContext* context, const char* name);
STFile* ST_FileFromPath(STSymTab* symTab, const STContext* context, const char* name);
STFile* ST_FileFromRelName(STSymTab* symTab, const STContext* context, const char* name);
STFile* ST_FileFromFullName(STSymTab* symTab, const STContext* context, const char* name);

// Every label whose use name begins with prefix (folded; exactly too when
// caseSensitive), of kind kind (15: any), over all name maps; NULL when
// none.  The caller frees the list.
STList* ST_LinkLabelListFromUseNamePrefix(STSymTab* symTab, const STContext* context,
                                          const char* prefix, int caseSensitive, int kind);

// Types by name: an unflagged type (flag bit 0 clear) wins over a flagged
// one wherever it is found; the context's name map is asked first.
STUserType* ST_TypeFromNameWithKinds(STSymTab* symTab, const STContext* context, const char* name,
                                     int byMangled, int kind, int kind2, int kind3);
STUserType* ST_TypeFromUseName(STSymTab* symTab, const STContext* context, const char* name, int kind);
STUserType* ST_TypeFromMangledName(STSymTab* symTab, const STContext* context, const char* name,
                                   int kind);
// With oneAtATime, the whole search with kind, then (when nothing is found
// and kind2 is not 0) with kind2; else one search with both kinds.
STUserType* ST_TypeFromUseNameWithKind2(STSymTab* symTab, const STContext* context, const char* name,
                                        int kind, int kind2, int oneAtATime);
STUserType* ST_TypeFromMangledNameWithKind2(STSymTab* symTab, const STContext* context,
                                            const char* name, int kind, int kind2,
                                            int oneAtATime);
// A type whose use name ends with "::" and name; a second one (in any name
// map) sets *outAmbiguous.
STUserType* ST_TypeFromUseNameSuffix(STSymTab* symTab, const STContext* context, const char* name,
                                     int kind, int* outAmbiguous);
// A type by class name; candidates of different use names (ignoring ASCII
// case) in different name maps set *outAmbiguous.  list (when given)
// receives the candidates.
STUserType* ST_TypeFromClassNameWithKinds(STSymTab* symTab, const STContext* context, const char* name,
                                          int kind, int kind2, int kind3, int* outAmbiguous,
                                          STList* list);
STUserType* ST_TypeFromClassName(STSymTab* symTab, const STContext* context, const char* name, int kind,
                                 int* outAmbiguous, STList* list);
STUserType* ST_TypeFromClassNameWithKindList(STSymTab* symTab, const STContext* context,
                                             const char* name, int kind, int kind2, int kind3,
                                             int oneAtATime, int* outAmbiguous, STList* list);

// Appends the value of every attribute whose name begins with prefix, name
// map by name map, stopping at the first name map whose search answers
// non-zero; that answer, or 0.
int ST_AttributeValuesFromNamePrefix(STSymTab* symTab, const STContext* context, const char* prefix,
                                     STList* list);

// The address moved into the section paired with the one holding adr: 1
// and *out set; without a pairing 0 and *out = adr.  out may be NULL.
int ST_AdrInPairedSection(STSymTab* symTab, const STContext* context, const GAdr* adr, int t, GAdr* out);
int ST_AdrInPairedSection2(STSymTab* symTab, const STContext* context, const GAdr* adr, int t,
                           GAdr* out);

// The procedure of the static Procedure label, in the last name map that
// has one, with the procedure's mangled name and source file (by record,
// or by name in another name map).
STProc* ST_StaticProcFromProc(STProc* proc);
// For an empty procedure record (no line, a valid begin equal to its end)
// the procedure at its address; else the record itself.  NULL for NULL.
STProc* ST_ProcAtAdrFromEmptyProc(STSymTab* symTab, const STContext* context, STProc* proc);
// 1 when some range of the n holds adr (begin <= adr < end).
int ST_IsAdrInRanges(const GAdr* adr, int n, const STAdrSpan* ranges);

// The link label of a debug-object symbol: by link name, by mangled name,
// through the static index, and (debug flag NoLinkLabelSequentialScan
// clear) by a scan of the Labels table.
STLinkLabel* ST_LinkLabelFromSym(STSym* sym);
// The label of the earlier version of the object that an update label's
// object replaces; NULL for a procedural static (reported as not provided).
STLinkLabel* ST_OldLinkLabelFromUpdateLinkLabel(STSymTab* symTab, STLinkLabel* label);

// Cross-reference search: where a symbol is defined or declared, where it
// is used, written or has its address taken, where a struct member is used,
// which references lie on given source lines, and whether the program has
// browse information at all.
//
// The Cross References table of a debug object (table 12) holds one record
// per place in the source where a symbol is declared, defined, read,
// written or has its address taken, ordered by iSym.  Kinds: 1 Declaration,
// 2 Common-Declaration, 3 Definition, 4 Read, 5 Read,Write, 6 Write,
// 7 Address-Taken, 8 Other.
//
// A search for a global name visits every debug object of the program
// (loading the ones not loaded, temporarily) and reports its progress
// through the progress function of st_xreflist.h, which can also stop it:
// a stopped search frees what it found and answers NULL (or not found).
// Symbol searches answer source-position lists (st_xreflist.h) sorted by
// file, line and column; line-range searches answer cross-reference lists.
#pragma once

#include <cstdint>

#include "xref/st_xreflist.h"

struct STSymTab;
struct STDbg;
struct STSym;
struct STProc;
struct STFile;
struct STLinkLabel;

// Which hits a search keeps.  kinds: ST_XREF_* bits; options:
// ST_XREF_FIRST_HIT and ST_XREF_RAW; the spare bytes stay 0.
struct STCrossReferenceFilter {
  uint8_t kinds;
  uint8_t options;
  uint8_t spare[2];
};

enum : uint8_t {
  ST_XREF_ALL_KINDS = 1u << 0,
  ST_XREF_DECLARATION = 1u << 1,         // kind 1
  ST_XREF_COMMON_DECLARATION = 1u << 2,  // kind 2
  ST_XREF_DEFINITION = 1u << 3,          // kind 3
  ST_XREF_READ = 1u << 4,                // kinds 4 and 8
  ST_XREF_READ_WRITE = 1u << 5,          // kind 5
  ST_XREF_WRITE = 1u << 6,               // kind 6
  ST_XREF_ADDRESS_TAKEN = 1u << 7,       // kind 7
};
enum : uint8_t {
  // Stop at the first object that yields a hit.
  ST_XREF_FIRST_HIT = 1u << 0,
  // Search the symbol's own object only, and give each hit the object's own
  // file index instead of the name map's source-file index.
  ST_XREF_RAW = 1u << 1,
};

// The named filters of the fixed-purpose operations (first hit clear unless
// said).
enum : uint8_t {
  ST_XREF_USES = 0x3E,           // kinds 1 to 5 and 8
  ST_XREF_WRITES = 0x60,         // kinds 5 and 6
  ST_XREF_ADDRESS_TAKEN_ONLY = 0x80,
  ST_XREF_EVERY = 0x01,
  ST_XREF_DEFINITIONS = 0x08,    // with first hit
  ST_XREF_DECLARATIONS = 0x06,   // with first hit
};

// A file cross-reference record (40 bytes), made by the line-range
// searches: the cross-reference record's five fields, then where it was
// found and a copy of its symbol's use name.  The list that holds it frees
// the name (when removing duplicates or when it is cleared).
struct STFileCrossReference {
  int32_t iSym;
  int32_t iFile;
  int32_t iLine;
  int32_t iCol;
  uint8_t refType;
  uint32_t iDnm;        // the name map's slot
  uint32_t iDbg;        // the object's dlo-file index
  int32_t iSourceFile;  // the file's source-file index in the name map
  char* name;           // owned, NULL once freed
};
static_assert(sizeof(STFileCrossReference) == 40);

// ---------------------------------------------------------------------------
// Filters and names

// All zero: 0; -1 for NULL.
int ST_InitCrossReferenceFilter(STCrossReferenceFilter* filter);
// name against the symbol's mangled (use) name, byte by byte, folding A to
// Z on both sides when the object's language is Fortran or Ada.
int ST_CompareMangledNameOfSym(const STDbg* dbg, const STSym* sym, const char* name);
int ST_CompareUseNameOfSym(const STDbg* dbg, const STSym* sym, const char* name);

// ---------------------------------------------------------------------------
// Core searches: each appends hits (copies of source positions) to the
// caller's list and answers 1 when at least one passing hit was appended,
// else 0.

// The records of iSym in dbg.  With the definition kind and first hit
// asked, a Declaration record is appended as a stand-in without counting.
int ST_AddCrossReferencesOfISym(STList* list, STDbg* dbg, int32_t iSym,
                                const STCrossReferenceFilter* filter);
// With iSym -1 the symbol is first found by kind and mangled name; another
// object's static procedure is a different procedure (0).  The object's
// Cross References are reloaded when they are not loaded.
int ST_AddCrossReferencesInDbg(STDbg* dbg, int32_t iSym, int st, int stm, const char* mangledName,
                               const STCrossReferenceFilter* filter, STList* list);
// The symbol itself, then, for a C or C++ Block or Typedef, the symbol that
// names the same type the other way (a struct or enum tag and its typedef).
int ST_AddTypeCrossReferencesInDbg(STDbg* dbg, const STSym* sym, int32_t iSym,
                                   const STCrossReferenceFilter* filter, STList* list);
// The first symbol of Syms with that st and stm (for st 6 or 35 any symbol
// of st 6 or 35) whose mangled (use) name compares equal; NULL when none.
STSym* ST_SymFromKindAndMangledName(STDbg* dbg, int st, int stm, const char* name);
STSym* ST_SymFromKindAndUseName(STDbg* dbg, int st, int stm, const char* name);

// ---------------------------------------------------------------------------
// Definitions and declarations

// 0 found (the first Definition hit, else the first hit), 1 not found, -1
// for a NULL argument.  The position is set to none first.
int ST_DefinitionFromSym(STSourcePosition* position, STSym* sym);
int ST_DefinitionFromLinkLabel(STSourcePosition* position, STLinkLabel* label);
// 1 when the definition search succeeded and some hit is a Definition.
int ST_HasDefinitionFromSym(STSym* sym);
int ST_HasDefinitionFromLinkLabel(STLinkLabel* label);
// The first declaration hit: 0, else 1.
int ST_DeclarationFromSym(STSourcePosition* position, STSym* sym);
// Append the definition hits to list: 0 found, 1 not.
int ST_GlobalDefinitionFromSym(STList* list, STSym* sym);
int ST_LocalDefinitionFromSym(STList* list, STSym* sym);
int ST_ProcDefinitionFromSym(STList* list, STSym* sym);
int ST_TypeDefinitionFromSym(STList* list, STSym* sym);

// ---------------------------------------------------------------------------
// References of a symbol: new source-position lists (the caller frees
// them), or NULL.

STList* ST_CrossReferencesFromSym(STSym* sym, const STCrossReferenceFilter* filter);
STList* ST_CrossReferencesFromLinkLabel(STLinkLabel* label, const STCrossReferenceFilter* filter);
STList* ST_UseCrossReferencesFromSym(STSym* sym);
STList* ST_WriteCrossReferencesFromSym(STSym* sym);
STList* ST_AddressTakenCrossReferencesFromSym(STSym* sym);
STList* ST_AllCrossReferencesFromSym(STSym* sym);
STList* ST_UseCrossReferencesFromLinkLabel(STLinkLabel* label);
STList* ST_WriteCrossReferencesFromLinkLabel(STLinkLabel* label);
STList* ST_AddressTakenCrossReferencesFromLinkLabel(STLinkLabel* label);
STList* ST_AllCrossReferencesFromLinkLabel(STLinkLabel* label);
// The same searches with first hit: 1 when something was found.
int ST_HasUseCrossReferenceFromSym(STSym* sym);
int ST_HasWriteCrossReferenceFromSym(STSym* sym);
int ST_IsAddressTakenFromSym(STSym* sym);
int ST_HasCrossReferenceFromSym(STSym* sym);
int ST_HasUseCrossReferenceFromLinkLabel(STLinkLabel* label);
int ST_HasWriteCrossReferenceFromLinkLabel(STLinkLabel* label);
int ST_IsAddressTakenFromLinkLabel(STLinkLabel* label);
int ST_HasCrossReferenceFromLinkLabel(STLinkLabel* label);
// The searches ST_CrossReferencesFromSym dispatches to (unsorted).
STList* ST_GlobalCrossReferencesFromSym(STSym* sym, const STCrossReferenceFilter* filter);
STList* ST_LocalCrossReferencesFromSym(STSym* sym, const STCrossReferenceFilter* filter);
STList* ST_SymCrossReferencesFromSym(STSym* sym, const STCrossReferenceFilter* filter);
STList* ST_NamespaceCrossReferencesFromSym(STSym* sym, const STCrossReferenceFilter* filter);
STList* ST_TypeCrossReferencesFromSym(STSym* sym, const STCrossReferenceFilter* filter);

// ---------------------------------------------------------------------------
// Struct members

// The hits of the corresponding member in every object of the program,
// sorted without duplicates; NULL for NULL arguments or a stopped search.
STList* ST_MemberCrossReferencesFromSym(STSym* structSym, STSym* memberSym,
                                        const STCrossReferenceFilter* filter);
STList* ST_MemberUseCrossReferencesFromSym(STSym* structSym, STSym* memberSym);
STList* ST_MemberWriteCrossReferencesFromSym(STSym* structSym, STSym* memberSym);
STList* ST_MemberAddressTakenCrossReferencesFromSym(STSym* structSym, STSym* memberSym);
STList* ST_MemberAllCrossReferencesFromSym(STSym* structSym, STSym* memberSym);
// 0 found, 1 not.
int ST_MemberDefinitionFromSym(STSourcePosition* position, STSym* structSym, STSym* memberSym);
// The index of the member in dbg that corresponds to memberSym of
// structSym; the object's symbol count when there is none.
int32_t ST_ISymOfMemberInDbg(STDbg* dbg, STSym* structSym, STSym* memberSym);
// (size >> 16 | size << 16) ^ (direct members * 256).
uint64_t ST_StructSignatureFromSym(STSym* structSym);
// offset ^ (position from the end * 65536), without the term for -1.
uint64_t ST_MemberSignatureFromSym(STSym* structSym, STSym* memberSym);
// Members counted walking back from the struct's last symbol to the
// member (nested scopes passed whole); -1 when the walk misses it.
int ST_MemberPositionFromEnd(STSym* structSym, STSym* memberSym);
// An unnamed tag of a C object and a named one of a C++ object that stand
// for the same type: 0/1.
int ST_AreCorrespondingCAndCppTagSyms(STSym* a, STSym* b);
// The member of that name (every variant walked); NULL for a NULL or empty
// name.
STSym* ST_MemberSymByNameFromSym(STSym* sym, const char* name);
// The first member, function, table pointer or variant tag named
// memberName of a struct, class or lambda class named className.
STSym* ST_MemberSymFromClassAndMemberName(STDbg* dbg, const char* className,
                                          const char* memberName);

// ---------------------------------------------------------------------------
// Namespaces

// A new string (freed with gen_hook_free): the use name ("<unnamed>" when
// empty), prefixed by the qualified name of the enclosing namespace and
// "::" unless it already holds "::".  NULL for NULL.
char* ST_QualifiedNamespaceNameFromSym(STSym* sym);
// The first Namespace-Begin of dbg whose qualified name equals name (the
// object's case rule); -1 when none.
int32_t ST_ISymOfNamespaceFromQualifiedName(STDbg* dbg, const char* name);

// ---------------------------------------------------------------------------
// Source lines

// The references on lines [firstLine, endLine) of file, in its own object
// and (unless raw) in the objects that include it; with raw the list
// borrows the object's records, else it holds file cross-reference records
// sorted without duplicates.  NULL for a bad range or a range at or after
// the file's last line.
STCrossReferenceList* ST_CrossReferencesFromFileLineRange(STFile* file, int32_t firstLine,
                                                          int32_t endLine, int raw);
STCrossReferenceList* ST_CrossReferencesFromFileLine(STFile* file, int32_t line, int raw);
// The procedure's file, iLine to iLineMax, raw.
STCrossReferenceList* ST_CrossReferencesFromProc(STProc* proc);
// Appends the records of file iFile of dbg on those lines.  0.
int ST_AddFileLineRangeCrossReferences(STDbg* dbg, int32_t iFile, int32_t firstLine, int32_t endLine,
                                       STCrossReferenceList* list, int raw);
// By slot, source file, line, column; then by name (NULL as "") between
// objects, by iSym within one.  0.
int ST_SortFileCrossReferences(STCrossReferenceList* list);
// Sorts, drops duplicates and frees every name (each set to NULL).  0.
int ST_UniqueFileCrossReferences(STCrossReferenceList* list);
// 0 when a reference of the symbol in file's object covers that line and
// column (the column within the mangled name's length); else 1.
int ST_IsCrossReferenceAtFileLineColumn(STSym* sym, STFile* file, int32_t line, int32_t column);

// ---------------------------------------------------------------------------
// Program-wide

// Whether the program has browse information: 0/1, cached in the symtab.
int ST_SymTabHasCrossReferences(STSymTab* symTab);
// Does nothing: 0.
int ST_CrossReferenceStub(void* a, void* b, void* c);

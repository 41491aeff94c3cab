// Lookups in one name map: dlo files and updates, sections, linkage stubs
// and link labels, and the check that a name map's sections overlap
// neither each other nor those of the other attached name maps.
//
// Every search answers a record of the name map's own tables (valid while
// the name map stays loaded) or NULL; position results are -1 for none.
// The small tables are searched linearly in table order; the label and
// stub searches are binary searches of the index tables (lo and hi signed
// positions, mid = (lo + hi) / 2), answering the first matching entry that
// the probes meet.  An index entry outside its base table counts as no
// match.
//
// Text flag t: with the name map's textDataOverlap clear it is ignored;
// with it set, t = 1 wants a record of a text class (sc Text or
// Data-In-Text) and takes a data record only as a fallback, t = 0 the
// reverse; strictTextData forbids the fallback.
//
// The address lookups keep one-entry position caches in the name map
// (sectionByAdrCache, labelByAdrCache, sectionByIdCache); they are hints and
// never change a result.  No lookup allocates except the overlap check.
#pragma once

#include <cstdint>

#include "gadr.h"

struct STDnm;
struct STSymTab;
struct STSection;
struct STLinkLabel;
struct STLinkageStub;
struct STDloFile;
struct STUpdateInfo;

// Dlo files and updates: the first record in table order whose magic
// (original magic) string equals the text; whose magic is the same object
// as magic or an older one; whose magic names fileName; whose .dla member
// offset is offset.  The update record whose magic equals the text.
STDloFile* STDnm_DloFileFromMagic(STDnm* dnm, const char* magic);
STDloFile* STDnm_DloFileFromOrigMagic(STDnm* dnm, const char* magic);
STDloFile* STDnm_DloFileFromMagicOrOlder(STDnm* dnm, const char* magic);
STDloFile* STDnm_DloFileFromFileName(STDnm* dnm, const char* fileName);
STDloFile* STDnm_DloFileFromOffset(STDnm* dnm, uint64_t offset);
STUpdateInfo* STDnm_UpdateInfoFromMagic(STDnm* dnm, const char* magic);

// Sections.  By name and by case-sensitive name prefix (NULL or "" give
// NULL).  By address: sections of sc Info are passed over; the address
// mode of the name map's symtab is in force for the call.  By end address:
// the section whose end is adr, same preference, no cache.  ScFromAdr: the
// sc of the end-address section when atEnd finds one, else of the address
// section, 0 for none.
STSection* STDnm_SectionFromName(STDnm* dnm, const char* name);
STSection* STDnm_SectionFromNamePrefix(STDnm* dnm, const char* prefix);
STSection* STDnm_SectionFromAdr(STDnm* dnm, const GAdr* adr, int t);
STSection* STDnm_SectionFromEndAdr(STDnm* dnm, const GAdr* adr, int t);
int STDnm_ScFromAdr(STDnm* dnm, const GAdr* adr, int t, int atEnd);
// Id -1 gives NULL; the first section with that id (cached).
STSection* STDnm_SectionFromSectionId(STDnm* dnm, int32_t id);
// The first section other than table position skip with this file offset
// and size (end - begin); with a non-zero size (NULL when enable is 0).
STSection* STDnm_SectionFromOffsetAndSize(STDnm* dnm, uint64_t offset, uint64_t size,
                                          int skip);
STSection* STDnm_NonEmptySectionFromOffset(STDnm* dnm, uint64_t offset, int enable, int skip);
// The section that holds a link label: by section id when the name map's
// labels carry them, else by address (a text address for sc Text and
// Data-In-Text).  NULL for NULL, for an Undefined label at address 0 or
// invalid, for a label with flag bit 5, 15, 16 or 18, and for sc Register
// and Reg-Plus-Offset.  A label of no name map gives "[ST_SectionFromLinkLabel]:
// unattached link label!".
STSection* ST_SectionFromLinkLabel(const STLinkLabel* label);

// Linkage stubs: the stub whose [address, address + size) holds adr (t is
// not consulted); by link name, byte for byte.
STLinkageStub* STDnm_StubFromAdr(STDnm* dnm, const GAdr* adr, int t);
STLinkageStub* STDnm_StubFromLinkName(STDnm* dnm, const char* name);

// Link labels.
// The label that covers adr, with the text/data rules, the split of Labels
// / Adr into text and data parts when numTextLabelsByAdr is set, and the
// first of a run of labels with equal address and size.
STLinkLabel* STDnm_LinkLabelFromAdr(STDnm* dnm, const GAdr* adr, int t);
// The first label after the one covering adr (in the same part of a split
// index) that starts above adr.
STLinkLabel* STDnm_NextLinkLabelFromAdr(STDnm* dnm, const GAdr* adr, int t);
STLinkLabel* STDnm_LinkLabelFromReg(STDnm* dnm, uint32_t reg);
// Not provided: always NULL, after the unimplemented message
// "[STDnm_LinkLabelFromRegPlusOffset]" when the index has entries.
STLinkLabel* STDnm_LinkLabelFromRegPlusOffset(STDnm* dnm, uint32_t reg, int64_t offset);
// By use name (weak Undefined labels and inlined C++ copies answer as soon
// as their name matches) and by mangled name, folded, then by label kind,
// then exactly unless ignoreCase.  The Ex form sets *outPos (when given) to
// the Labels / Mangled Name position, -1 first.
STLinkLabel* STDnm_LinkLabelFromUseName(STDnm* dnm, const char* name, int ignoreCase, int kind);
STLinkLabel* STDnm_LinkLabelFromMangledName(STDnm* dnm, const char* name, int ignoreCase,
                                            int kind);
STLinkLabel* STDnm_LinkLabelFromMangledNameEx(STDnm* dnm, const char* name, int ignoreCase,
                                              int kind, int* outPos);
// Among the labels next to Labels / Mangled Name position pos with exactly
// its mangled name, the one with this iDbg and iSym; else the label at pos.
STLinkLabel* STDnm_LinkLabelFromMangledNamePosAndISym(STDnm* dnm, int pos, int32_t iDbg,
                                                      int32_t iSym);
STLinkLabel* STDnm_LinkLabelFromLinkName(STDnm* dnm, const char* name);
STLinkLabel* STDnm_StaticLinkLabelFromIDbgAndISym(STDnm* dnm, int32_t iDbg, int32_t iSym);
// The first Labels / Use Name position whose use name begins with prefix,
// folded; -1 for none.
int STDnm_FirstLinkLabelPosFromUseNamePrefix(STDnm* dnm, const char* prefix);
// 1 when ResolveInlinedLinkLabel is set and label is an inlined Undefined
// copy (flag bit 5) of a C++ object and name holds "::".
int STDnm_IsInlinedLinkLabelForName(const STLinkLabel* label, const char* name);

// Overlap check.  A range entry of the check's array.
struct STSectionRange {
  const char* name;
  uint64_t begin;
  uint64_t end;
};
// 0 without overlaps; 1 when the name map's own sections overlap (only
// while textDataOverlap is set); 2 added for each other attached name map
// of symtab with a section overlapping one of this map's.  Shared
// libraries (base name extension dll or so, or the text after the first
// '.' beginning so) are not compared with other maps.  With report set,
// each overlap found gives one warning.
int STDnm_CheckSectionOverlaps(STDnm* dnm, STSymTab* symTab, int report);
// By begin, then end: -1, 0, 1.
int ST_CompareSectionRanges(const void* a, const void* b);
// The entry of the sorted ranges that the section overlaps, or NULL.
const STSectionRange* ST_OverlappingSectionRange(const STSectionRange* ranges, int32_t n,
                                                 const STSection* section);
// 1 for NULL, sc Info, an empty or reversed range, and a section of a data
// class without flag bit 3.
int ST_IsSectionExcludedFromOverlapCheck(const STSection* section);

// ---------------------------------------------------------------------------
// Types.  Use-name order is Types / Use Name from version 28 on and the
// Types table itself before; a type matches a wanted kind k when its kind
// is k, or k is 9 (EnumVal) and its kind 16 (DoubleVal); in use-name
// searches kind 0 matches every kind.  kind2 and kind3 are tried in turn
// (0: none) from the first folded-equal probe of the search.

struct STUserType;
struct STList;

// The type at use-name position p (NULL outside the order).
STUserType* STDnm_TypeFromUseNamePos(STDnm* dnm, int p);
STUserType* STDnm_TypeFromUseName(STDnm* dnm, const char* name, int ignoreCase, int kind);
STUserType* STDnm_TypeFromUseNameWithKinds(STDnm* dnm, const char* name, int ignoreCase, int kind,
                                           int kind2, int kind3);
STUserType* STDnm_TypeFromMangledName(STDnm* dnm, const char* name, int ignoreCase, int kind);
STUserType* STDnm_TypeFromMangledNameWithKinds(STDnm* dnm, const char* name, int ignoreCase,
                                               int kind, int kind2, int kind3);
int STDnm_FirstTypePosFromUseNamePrefix(STDnm* dnm, const char* prefix);
// Builds Cpp Types / Rev Use Name: {position, length} of every type whose
// use name holds "::", ordered from the names' last bytes back.  0.
int STDnm_BuildCppTypesByRevUseName(STDnm* dnm);
// A type of exactly kind whose use name ends with "::" and name; the index
// is built on first use.  *outAmbiguous (when given) is 0, or 1 when a
// second candidate is met (that one is answered).
STUserType* STDnm_TypeFromUseNameSuffix(STDnm* dnm, const char* name, int ignoreCase, int kind,
                                        int* outAmbiguous);
// The type named by a class name that may be qualified and carry template
// arguments; *outAmbiguous is set to 1 when candidates of different names
// are met; list (when given) receives the candidates.
STUserType* STDnm_TypeFromClassName(STDnm* dnm, const char* name, int ignoreCase, int kind,
                                    int* outAmbiguous, STList* list);
STUserType* STDnm_TypeFromClassNameWithKinds(STDnm* dnm, const char* name, int ignoreCase, int kind,
                                             int kind2, int kind3, int* outAmbiguous, STList* list);
// 1 when the type at use-name position p has a use name beginning with name
// (folded with ignoreCase) and, with checkParts, nParts qualified parts.
int STDnm_TypeUseNameHasPrefix(STDnm* dnm, int p, int nParts, const char* name, int ignoreCase,
                               STUserType** outType, const char** outName, int checkParts);
// 1 when, stepping from p up or down through types with the prefix and
// nParts parts, one is met whose use name does not begin with foundName.
int STDnm_HasCompetingTypeNeighbour(STDnm* dnm, int p, int nParts, const char* name,
                                    const char* foundName, int upward, int ignoreCase);
// 1 when the reverse-index entry's use name ends with [nameStart, nameEnd);
// *outType is then the type when its kind is kind and "::" stands before.
int STDnm_MatchRevUseNameEntry(STDnm* dnm, const uint32_t* entry, const char* nameStart,
                               const char* nameEnd, int kind, int ignoreCase, STUserType** outType);

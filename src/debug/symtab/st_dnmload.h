// Loading name maps into a symbol table: reading and attaching, detaching,
// unloading and replacing, the same-load tests, the name map of an
// executable with given offsets, the special name map of position 0 and
// the symtab's scratch block.
//
// A name map is attached to at most one symtab at one position.  Each
// attach and detach, except of the name map in position 0, is bracketed by
// the client's DnmAttachNotify (detach, after) notices (0, 0)/(0, 1) and
// (1, 0)/(1, 1).  After every change of the attached set the symtab's
// caches, scratch block and search orders are made anew.  A detached name
// map is kept on the symtab's detached list (freed with the symtab) unless
// it is discarded.
#pragma once

#include <cstdint>

#include "namemap/st_dnmsort.h"

struct STDloFile;
struct STDnm;
struct STLinkLabel;
struct STNamedAdrList;
struct STSymTab;

// Reads the name map of dnmPath (or of execPath with its extension replaced
// by ".dnm") and, with a symtab, attaches it (replace as given, no overlap
// check).  NULL without either path or when reading fails.  The name map is
// returned even when the attach refused it (7): it then is attached
// nowhere and the caller owns it (STDnm_DetachFrom frees it).
STDnm* ST_LoadDnmFile(STSymTab* symTab, const char* execPath, const char* dnmPath,
                      int loadConfiguration, int replace);

// 0 attached (or already attached as the same load), 1 for a NULL
// argument, 7 when a name map of that file name is attached and replace is
// 0 (with the warning "Attempted to attach already loaded .dnm \"%s\"").
// With replace the old map is unloaded (kept detached, or dropped under
// debug flag freeReplacedDnm) and the new one takes its position.  The
// symtab takes over the caller's reference.
int ST_AttachDnm(STSymTab* symTab, STDnm* dnm, int replace, int checkOverlaps);
// 0, or -1 when dnm is not attached to symTab.  discard 0 puts it on the
// detached list; with discard set the caller takes over the reference.
int ST_DetachDnm(STSymTab* symTab, STDnm* dnm, int discard);
// ST_DetachDnm; with discard also drops the symtab's reference (and
// reports "unloading \"%s\"" under debug flag reportDnmLoads).  0.
int ST_UnloadDnmFile(STSymTab* symTab, STDnm* dnm, int discard);

// The same load: fileNames and execFileNames name the same files, equal
// execFileMtime and equal offsets.
bool ST_IsSameDnm(STSymTab* symTab, const STDnm* a, const STDnm* b);
// execFileName names the same file as path, which exists with the
// modification time execFileMtime.
bool ST_DnmMatchesExecFile(STSymTab* symTab, const STDnm* dnm, const char* path);
// The attached (else detached, then attached again) name map of execPath
// whose offsets equal offsets; with reoffset a map with other offsets is
// re-offset, with force it is taken as it is.  NULL when none fits.
STDnm* ST_DnmFromExecFileNameAndOffsets(STSymTab* symTab, const char* execPath,
                                        const STNamedAdrList* offsets, int reoffset, int force);

// The special name map "_special.dnm": created and attached at position 0
// (NULL when allocation fails).  Unless debug flag simpleSpecialDnm is set
// it holds the label "<<address_taken>>" and the dlo-file record
// "<<shared_object_not_loaded>>".
STDnm* ST_CreateSpecialDnm(STSymTab* symTab);
STDnm* ST_SpecialDnmFromSymTab(STSymTab* symTab);
STLinkLabel* ST_AddressTakenLinkLabelFromSymTab(STSymTab* symTab);
STDloFile* ST_NotLoadedDloFileFromSymTab(STSymTab* symTab);

// The scratch block (STSymTab::scratch): made by its users' request, thrown
// away and made anew whenever the attached set changes.
struct STSymTabScratch {
  STMemStack stacks[2];  // 8-byte elements; chunks of 510 and 126 at least
  uint8_t flags[2];
  uint32_t count;
  void* buffer;
  uint32_t bufferWords[2];
  void* buffer2;
};
// -1 for NULL, else 0.  Create does nothing when the block exists; reset
// clears the flags, frees and creates anew.
int ST_CreateSymTabScratch(STSymTab* symTab);
int ST_FreeSymTabScratch(STSymTab* symTab);
int ST_ResetSymTabScratch(STSymTab* symTab);

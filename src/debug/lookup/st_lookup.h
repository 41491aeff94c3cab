// Plain lookups: a #define macro of one debug object, and the name maps of
// a symtab by slot, by file name or by header string.  NULL arguments give
// NULL without a message.
#pragma once

#include <cstdint>

struct STDbg;
struct STDnm;
struct STSymTab;
struct STHashDefine;

// The #define macro of one debug object (its updates are not searched):
// the bucket by the name's hash (bit 0 of the HashDefineHashs entry's first
// option byte picks the rotate-xor hash, else the short-name hash), then the
// bucket's chain.  A chain index outside the table gives "bad iHashDefine
// (%d)"; a chain longer than the table (a cycle) gives "bad iHashDefine
// chain (%d)" with the bucket; both answer NULL.
STHashDefine* STDbg_HashDefineFromName(STDbg* dbg, const char* name);

// Name maps of a symtab by slot: -1 (or a NULL symtab) gives NULL silently;
// any other index outside the array gives "bad iDnm (%d)" or "bad
// iDetachedDnm (%d)" and NULL.
STDnm* ST_DnmFromIDnm(STSymTab* symTab, int i);
STDnm* ST_DetachedDnmFromIDetachedDnm(STSymTab* symTab, int i);
// 1 when dnm is attached nowhere and stands in symTab's detached array.
int ST_IsDetachedDnm(STSymTab* symTab, STDnm* dnm);

// The first attached name map, in slot order, whose field matches: file
// names through gen_samefile, header strings byte for byte.  Name maps whose
// field is NULL are skipped.
STDnm* ST_DnmFromDnmFileName(STSymTab* symTab, const char* name);
STDnm* ST_DnmFromExecFileName(STSymTab* symTab, const char* name);
STDnm* ST_DnmFromSecondExecFileName(STSymTab* symTab, const char* name);
STDnm* ST_DnmFromArchiveName(STSymTab* symTab, const char* name);
STDnm* ST_DnmFromIdentString(STSymTab* symTab, const char* text);
STDnm* ST_DnmFromOrigMagic(STSymTab* symTab, const char* text);
STDnm* ST_DnmFromUpdateMagic(STSymTab* symTab, const char* text);
// The same over the detached name maps, by execFileName.
STDnm* ST_DetachedDnmFromExecFileName(STSymTab* symTab, const char* name);

// Replaces the name map's directory string by a copy of dir ("" for NULL);
// 0, or -1 for a NULL dnm.
int STDnm_SetDirectory(STDnm* dnm, const char* dir);

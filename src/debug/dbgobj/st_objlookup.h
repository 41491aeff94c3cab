// Procedures and source-file records of one debug object by name.
//
// Each lookup asks the object's newest update first (following the
// next-update links) and answers its hit when there is one, so the newest
// version of a record wins; records are searched in table order and the
// first hit is the answer.  NULL arguments give NULL without a message.
#pragma once

struct STDbg;
struct STDnm;
struct STProc;
struct STFile;
struct STSym;

// Procedures by name, in table order.  ProcFromName compares the use name
// byte for byte (ASCII letters folded with fIgnoreCase); ProcFromNameOrSignature
// accepts a use name that begins with name and ends there or goes on with
// '(' ("f" finds "f" and "f(int)", never "fg" or "f::g"); ProcFromMangledName
// compares the mangled name.
STProc* STDbg_ProcFromName(STDbg* dbg, const char* name, int fIgnoreCase);
STProc* STDbg_ProcFromNameOrSignature(STDbg* dbg, const char* name, int fIgnoreCase);
STProc* STDbg_ProcFromMangledName(STDbg* dbg, const char* name, int fIgnoreCase);

// Source-file records by base, relative or full name (paths compared with
// ST_PathCaseCmp).  A full name "" matches by the relative name when the
// owning name map's dnmFlags bit 0 is set.  *outFirst (when given) is set to
// 0, and to 1 when the hit is the first file record of the object it is
// found in.
STFile* STDbg_FileFromBaseNameEx(STDbg* dbg, const char* name, int* outFirst);
STFile* STDbg_FileFromRelNameEx(STDbg* dbg, const char* name, int* outFirst);
STFile* STDbg_FileFromFullNameEx(STDbg* dbg, const char* name, int* outFirst);
STFile* STDbg_FileFromBaseName(STDbg* dbg, const char* name);
STFile* STDbg_FileFromRelName(STDbg* dbg, const char* name);
STFile* STDbg_FileFromFullName(STDbg* dbg, const char* name);
// The first file whose relative name ends with path; path must hold a path
// separator, else NULL without searching.
STFile* STDbg_FileFromPathSuffix(STDbg* dbg, const char* path);

// 1 when the record's owning debug object exists and belongs to dnm.
int ST_IsSymOfDnm(const STDnm* dnm, const STSym* sym);
int ST_IsFileOfDnm(const STDnm* dnm, const STFile* file);
int ST_IsProcOfDnm(const STDnm* dnm, const STProc* proc);


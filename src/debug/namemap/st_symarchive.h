// Symbol archives: an archive holding a program's name map (.dnm), its
// debug objects (.dla), the executable, an optional .qfl and any number of
// .txt files, taken apart by an external archiver through the client's
// command runner (STClient_system).
//
// The archiver is asked "ARCHIVER t ARCHIVE" for the member list and
// "ARCHIVER x ARCHIVE DIR/MEMBER" for each member; every argument is quoted
// for the shell, so no name can change what a command does.  Members must
// be bare file names (no separator, not "." or ".."): a listing with any
// other name is refused before anything is extracted.  Members go into a
// directory the library makes itself (a new temporary directory, or
// "libst_temps" in the current directory when debug flag libstTempDir is
// set), and a failed extraction removes what it extracted.
#pragma once

#include <cstdint>

struct STDnm;
struct STSymTab;

// 0 with count and a NULL-terminated array of member paths (DIR/MEMBER);
// 1 with count -1 and NULL.
int ST_ExtractSymbolArchive(STSymTab* symTab, const char* archiver, const char* archive,
                            int* count, char*** members);
// 0 with the member list and the positions of the executable, the .dnm and
// the .qfl (-1 when there is none); 1 with the three positions -1, no list
// and nothing left on disk.
int ST_ExtractDnmFromSymbolArchive(STSymTab* symTab, const char* archiver, const char* archive,
                                   char*** members, int* iExec, int* iDnm, int* iQfl);
// Removes the directory that ST_ExtractSymbolArchive made for the members,
// with the member files and whatever else it holds, frees the list and sets
// it to NULL.  Nothing outside a directory made by extraction in this
// process is removed, whatever paths the list holds.  0.
int ST_RemoveExtractedFiles(STSymTab* symTab, char*** members);
// -1 for a NULL dnm; else displayName = "ARCHIVE(FILENAME)", archiveName =
// a copy of archive, archiveMembers = members (taken over) and the three
// positions; 0.  STDnm_Free removes the members.
int STDnm_SetArchiveInfo(STSymTab* symTab, STDnm* dnm, const char* archive, char** members,
                         int iExec, int iDnm, int iQfl);

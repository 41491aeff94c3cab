// Loading the debug objects of a name map on demand.
//
// A name map kept as a .dla archive holds one .dlo member per Dlo Files
// record, at the byte offset the record names.  An object is read the first
// time a query needs it; temporary loads (load types 0 and 2 to 5) each take
// the symtab's slot of their load type and go when the next load of that
// type comes.  While a caller holds a reference (ST_RefDlaFilePointer) the
// open .dla stays open between loads.
#pragma once

#include <cstdint>
#include <cstdio>

struct STSymTab;
struct STDnm;
struct STDbg;
struct STDloFile;

enum : int { ST_NO_LOAD_CONFIGURATION_OVERRIDE = 20 };
enum : uint16_t { ST_DLO_LOAD_FAILED = 1, ST_DLO_SEARCH_EXCLUDED = 2 };

// Any value other than 20 replaces the configuration of every load and
// reload of load type 1.
void ST_SetLoadConfigurationOverride(int configuration);
int ST_LoadConfigurationOverride();

bool ST_HasCachedDlaFilePointer(const STSymTab* symTab);
// -1 for NULL, else 0.  With debug flag noDlaFpCaching the count is left
// alone, so the cache never activates.
int ST_RefDlaFilePointer(STSymTab* symTab);
int ST_UnrefDlaFilePointer(STSymTab* symTab);

// The open .dla of a name map (the cached one when the cache is active and
// holds it), or NULL: an open failure, and a file that is not a regular
// file, are reported; a file that is not an archive is refused silently.
// A changed modification time gives "\"%s\" appears to have been rebuilt"
// at most four times.
FILE* ST_OpenDlaFile(STSymTab* symTab, STDnm* dnm);
void ST_CloseDlaFile(STSymTab* symTab, STDnm* dnm, FILE* file);

// iDlo -1 gives NULL silently; an index past the Dlo Files table gives
// "[ST_LoadDloFile]: bad iDlo (%d)".  The name map's own symtab is used.
STDbg* ST_LoadDloFile(STSymTab* symTab, STDnm* dnm, int iDlo, int loadConfiguration,
                      int loadType);
STDbg* ST_LoadDloFileFromDloFileInfo(STDloFile* dloFile, int loadConfiguration, int loadType);
// 0 when the record's object now holds the configuration's tables, else 1.
int ST_ReloadDloFileFromDloFileInfo(STDloFile* dloFile, int loadConfiguration);
STDbg* ST_LoadDloFileFromDnm(STSymTab* symTab, STDnm* dnm, int iDlo, int loadConfiguration,
                             int loadType, int reload);

int ST_UnloadTempDloFilesFromLoadType(STSymTab* symTab, int loadType);
int ST_UnloadTempDloFilesFromDnm(STSymTab* symTab, STDnm* dnm);
int ST_UnloadDloFile(STSymTab* symTab, STDloFile* dloFile);

// How the .dla is opened for reading (gen_fopen_regular by default: a file
// that is not regular is refused without waiting on it, its mode bits
// given in *mode); tests count opens with it.
using STDlaOpenFn = FILE* (*)(const char* path, uint32_t* mode);
extern STDlaOpenFn st_dla_open_hook;

// The symbol-table handle and the target's architecture record.
//
// A handle owns the name maps attached to it (and, through them, their debug
// objects), carries the host's client table, the architecture record and the
// caches that lookups share.  It is reference-counted; ST_FreeSymTab frees
// it whatever the count, as its callers expect.
//
// The architecture record gives the target's sizes in bytes; bit sizes,
// ratios and the sign-extension flag are derived from them.  Two
// process-wide default records exist: one for the address mode in force at
// its first use, one for 64-bit targets.
#pragma once

#include <cstdint>

#include "gadr.h"
#include "base/st_handle.h"

// Handle lifecycle.  Creation gives a handle with the caller's client, the
// default architecture record and the special name map in position 0; with
// execName or dnmName it also loads and attaches that name map
// (ST_LoadDnmFile), and answers NULL, freeing the handle, when that fails.
STSymTab* ST_CreateSymTab(const STClient* client, void* clientData, const char* execName,
                          const char* dnmName);
STSymTab* ST_RefSymTab(STSymTab* symTab);
// Frees the handle when the count was 1; 0.
int ST_UnrefSymTab(STSymTab* symTab);
int ST_RefCountFromSymTab(const STSymTab* symTab);
// Frees the handle and every name map attached or detached, whatever the
// reference count; the client is told first (SymTabFreed), then each
// attached name map is detached (with the client's detach notices past
// position 0 and its temporary debug objects unloaded) before the maps are
// freed.  The cached .dla stream is closed.  0.
int ST_FreeSymTab(STSymTab* symTab);
// Removes the extracted archive members (and their directory) of every
// attached and detached name map, their member positions becoming -1, and
// drops one reference to the cached .dla stream, which is closed when no
// reference is left.  -1 for NULL, else 0.
int ST_CleanupSymTabTemps(STSymTab* symTab);
int ST_ResetSymTabCaches(STSymTab* symTab);

// Architecture.
STArchitectureInfo* ST_ArchitectureInfoFromSymTab(STSymTab* symTab);
// With a record: derives it (the caller's record is updated) and copies it
// in; without: the default record of the current address mode.
int ST_SetArchitectureInfo(STSymTab* symTab, STArchitectureInfo* info);
int ST_ComputeDerivedArchitectureInfo(STArchitectureInfo* info);  // 0
STArchitectureInfo* ST_GAdrModeArchitectureInfo();
STArchitectureInfo* ST_Default64ArchitectureInfo();
// Fill a record with the defaults (addSize 4 in 32-bit mode, else 8; the
// 64 form always 8).  -1 for NULL and for the process default once filled.
int ST_InitGAdrModeArchitectureInfo(STArchitectureInfo* info);
int ST_InitDefault64ArchitectureInfo(STArchitectureInfo* info);
int ST_SignExtendsAddressesFromArchitectureInfo(const STArchitectureInfo* info, int size);

// The 64-byte buffer of one target value.
enum : int { ST_VALUE_BUFFER_SIZE = 64 };
void ST_ClearValueBuffer(void* buffer);
// Keeps the leading 1, 2, 4, 8, 12 or 16 bytes that hold a value of size
// bytes and clears the rest; a size above 16 or a NULL buffer changes
// nothing.
void ST_ClearValueBufferAbove(void* buffer, int size);

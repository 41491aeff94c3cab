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
#include <cstdio>

#include "gadr.h"

struct STClient;
struct STDnm;

struct STArchitectureInfo {
  int32_t unusedWords[2];  // -1 by default
  uint8_t segmented;       // with addSize 2: segmented 16-bit addresses
  uint8_t addSize;
  uint8_t unitSize[6];     // [0] is addrUnitSize; defaults 1, 1, 4, 4, 4, 4
  uint16_t bitSize[6];     // derived: 8 * unitSize
  uint8_t ratio[4];        // derived: u3/u1, u4/u2, u5/u1, u5/u3 (0 for a 0 divisor)
  uint8_t spare[2];
  // [0] data pointer, [1] code pointer, [2] char, then 2, 4, 4, 8, 4, 8, 16.
  uint8_t sizes[10];
  // A copy of sizes by default; its pointer entries are the pointer sizes
  // checked against addSize.
  uint8_t ptrSizes[10];
  uint8_t tailBytes[3];  // 0, 1, 1
  uint8_t signExtendsAddresses;  // derived
};

enum : uint8_t {
  ST_SYMTAB_CHECK_ADDRESS_MODES = 1u << 1,
  ST_SYMTAB_DNM_FLAG_4 = 1u << 2,
  ST_SYMTAB_BEING_FREED = 1u << 3,
  ST_SYMTAB_DNM_FLAG_16 = 1u << 4,
};

enum : int { ST_NUM_LOAD_TYPES = 6, ST_NUM_SOURCE_LANGUAGES = 8 };

struct STSymTab {
  int32_t refCount;
  int32_t searchOrderPolicy;
  // The cached open .dla stream and the attach position of its name map.
  int32_t dlaFilePointerRefCount;
  int32_t dlaFileDnmIndex;
  FILE* dlaFilePointer;
  void* tempDloFiles[ST_NUM_LOAD_TYPES];
  int32_t iAddressTakenLinkLabel;
  int32_t iNotLoadedDloFile;
  uint8_t languageHint;  // 31 at creation
  uint8_t flags;         // ST_SYMTAB_*
  uint8_t wcharSigned;
  uint8_t wcharBits;
  uint8_t sourceLanguageCacheValid;
  uint8_t sourceLanguageCache[ST_NUM_SOURCE_LANGUAGES];
  uint8_t crossReferenceCache;  // 0 unknown, 1 present, 2 absent
  void* scratch;
  STArchitectureInfo arch;
  const STClient* client;  // NULL: the default table
  void* clientData;
  int32_t numDnms;
  STDnm** dnms;  // by attach position; entries may be NULL
  int32_t numDetachedDnms;
  STDnm** detachedDnms;
  int32_t numSearchOrders;
  int32_t** searchOrders;
};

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

// Address mode of the attached name maps.
GAdrMode ST_GAdrModeFromSymTab(STSymTab* symTab);
GAdrMode ST_CheckedGAdrModeFromSymTab(STSymTab* symTab, int* found);
int ST_SetGAdrModeFromSymTab(STSymTab* symTab);
STSymTab* ST_SetCheckAddressModes(STSymTab* symTab, int on);

// The 64-byte buffer of one target value.
enum : int { ST_VALUE_BUFFER_SIZE = 64 };
void ST_ClearValueBuffer(void* buffer);
// Keeps the leading 1, 2, 4, 8, 12 or 16 bytes that hold a value of size
// bytes and clears the rest; a size above 16 or a NULL buffer changes
// nothing.
void ST_ClearValueBufferAbove(void* buffer, int size);

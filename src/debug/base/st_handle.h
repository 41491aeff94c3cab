// The symbol-table handle's record and the target's architecture record:
// the types every layer of the library may hold and read.  The operations
// on the handle (creating, freeing, the architecture, the address mode of
// the attached name maps) are those of symtab/st_symtab.h and
// namemap/st_dnm.h.
//
// The architecture record gives the target's sizes in bytes; bit sizes,
// ratios and the sign-extension flag are derived from them.
#pragma once

#include <cstdint>
#include <cstdio>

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

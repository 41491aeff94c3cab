// The symbol-table handle and the architecture record.

#include "symtab/st_symtab.h"

#include <cstring>
#include <initializer_list>

#include "gen_mem.h"
#include "base/st_client.h"
#include "symtab/st_dlaload.h"
#include "namemap/st_dnm.h"
#include "symtab/st_dnmload.h"
#include "base/st_message.h"
#include "namemap/st_symarchive.h"
#include "symtab/st_update.h"

namespace {

// A zero divisor gives 0 instead of a division trap, so a caller's record with a zero unit size
// can still be derived. The quotient is truncated: 4 / 1 gives 4, but 1 / 4 gives 0.
uint8_t ratio(uint8_t a, uint8_t b) { return b != 0 ? uint8_t(a / b) : 0; }

// Everything is zeroed first, so a record reused by a caller keeps nothing of its old contents.
void fill_defaults(STArchitectureInfo* info, uint8_t addSize) {
  std::memset(info, 0, sizeof *info);
  info->unusedWords[0] = -1;
  info->unusedWords[1] = -1;
  info->addSize = addSize;
  static const uint8_t units[6] = {1, 1, 4, 4, 4, 4};
  std::memcpy(info->unitSize, units, sizeof units);
  static const uint8_t rest[7] = {2, 4, 4, 8, 4, 8, 16};
  info->sizes[0] = addSize;
  info->sizes[1] = addSize;
  info->sizes[2] = 1;
  std::memcpy(info->sizes + 3, rest, sizeof rest);
  // Copied only once all ten sizes are in place. With addSize 8 both arrays then read 8, 8, 1, 2,
  // 4, 4, 8, 4, 8, 16.
  std::memcpy(info->ptrSizes, info->sizes, sizeof info->sizes);
  info->tailBytes[0] = 0;
  info->tailBytes[1] = 1;
  info->tailBytes[2] = 1;
  // Comes last because it reads addSize, unitSize, sizes and ptrSizes. For the default units it
  // gives bit sizes 8, 8, 32, 32, 32, 32 and ratios 4, 4, 4, 1.
  ST_ComputeDerivedArchitectureInfo(info);
}

// The filled flag is separate from the record so that the init functions can tell the first fill
// from a later attempt to overwrite the shared default.
struct DefaultRecord {
  STArchitectureInfo info;
  bool filled;
};

// The function-local static gives one record per process at a fixed address, which the init
// function compares against and the public getter hands out.
DefaultRecord& gadr_mode_default() {
  static DefaultRecord r{};
  return r;
}
DefaultRecord& default64() {
  static DefaultRecord r{};
  return r;
}

void free_dnm_list(STSymTab* s, STDnm** list, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    STDnm* d = list[i];
    if (d == nullptr) continue;
    // The map loses its position and its handle pointer before it is freed. Empty slots are
    // skipped, and the array itself stays for the caller to free.
    d->dnmIndex = -1;
    d->symTab = nullptr;
    STDnm_Free(d);
  }
  (void)s;
}

// The update links between the name maps are undone before any of them is
// freed, newest positions first; the labels need no undeprecating.
void forget_updates(STSymTab* s) {
  // If both arrays are null, the second one also compares equal to s->dnms and takes its count,
  // but the null test in the inner loop keeps it from being indexed.
  for (STDnm** list : {s->dnms, s->detachedDnms}) {
    const int32_t n = list == s->dnms ? s->numDnms : s->numDetachedDnms;
    for (int32_t i = n - 1; list != nullptr && i >= 0; --i) {
      if (list[i] == nullptr) continue;
      // ST_ComputeDeprecation, reached through the call below, reports an error for a map whose
      // symTab is still set.
      list[i]->symTab = nullptr;
      ST_UnapplyDnmUpdate(s, list[i], 0);
    }
  }
}

}  // namespace

// Size mismatches only cause warnings; the derived fields are filled in all the same and the
// result stays 0.
int ST_ComputeDerivedArchitectureInfo(STArchitectureInfo* info) {
  if (info == nullptr) return 0;
  for (int i = 0; i < 6; ++i) info->bitSize[i] = uint16_t(info->unitSize[i] * 8u);
  const uint8_t* u = info->unitSize;
  info->ratio[0] = ratio(u[2], u[0]);
  info->ratio[1] = ratio(u[3], u[1]);
  info->ratio[2] = ratio(u[4], u[0]);
  info->ratio[3] = ratio(u[4], u[2]);
  // An example: sizes[1] of 4 with addSize 8 sets the flag. The default records have both equal,
  // so there it is 0.
  info->signExtendsAddresses = info->sizes[1] < info->addSize ? 1 : 0;
  if (info->addSize < info->ptrSizes[0] || info->addSize < info->ptrSizes[1])
    ST_WarningMessage("[ST_ComputeDerivedArchitectureInfo]: addSize/ptrSize mismatch");
  if (info->unitSize[0] > info->sizes[2])
    ST_WarningMessage("[ST_ComputeDerivedArchitectureInfo]: addrUnitSize/charSize mismatch");
  return 0;
}

int ST_InitGAdrModeArchitectureInfo(STArchitectureInfo* info) {
  if (info == nullptr) return -1;
  // Refuses to reset the shared default after its first fill, since callers may hold a pointer to
  // it.
  if (info == &gadr_mode_default().info && gadr_mode_default().filled) return -1;
  fill_defaults(info, gadr_get_mode() == GADR_MODE_32BIT ? 4 : 8);
  return 0;
}

int ST_InitDefault64ArchitectureInfo(STArchitectureInfo* info) {
  if (info == nullptr) return -1;
  if (info == &default64().info && default64().filled) return -1;
  fill_defaults(info, 8);
  return 0;
}

STArchitectureInfo* ST_GAdrModeArchitectureInfo() {
  DefaultRecord& r = gadr_mode_default();
  if (!r.filled) {
    ST_InitGAdrModeArchitectureInfo(&r.info);
    // Set after the init call, which would otherwise refuse the record. The address mode is read
    // only on this first pass, so a later mode change does not alter the default.
    r.filled = true;
  }
  return &r.info;
}

STArchitectureInfo* ST_Default64ArchitectureInfo() {
  DefaultRecord& r = default64();
  if (!r.filled) {
    ST_InitDefault64ArchitectureInfo(&r.info);
    r.filled = true;
  }
  return &r.info;
}

// Needs all three: the flag in the record, 64-bit address mode, and a size of at most four bytes.
// Size 4 can answer 1, size 8 answers 0.
int ST_SignExtendsAddressesFromArchitectureInfo(const STArchitectureInfo* info, int size) {
  return info != nullptr && info->signExtendsAddresses && gadr_get_mode() == GADR_MODE_64BIT &&
                 size < 5
             ? 1
             : 0;
}

STArchitectureInfo* ST_ArchitectureInfoFromSymTab(STSymTab* s) {
  return s != nullptr ? &s->arch : nullptr;
}

int ST_SetArchitectureInfo(STSymTab* s, STArchitectureInfo* info) {
  if (s == nullptr) return -1;
  if (info != nullptr) {
    ST_ComputeDerivedArchitectureInfo(info);
    // Copied by value, so later changes to the caller's record do not reach the handle until this
    // is called again.
    s->arch = *info;
  } else {
    s->arch = *ST_GAdrModeArchitectureInfo();
  }
  return 0;
}

STSymTab* ST_CreateSymTab(const STClient* client, void* clientData, const char* execName,
                          const char* dnmName) {
  auto* s = static_cast<STSymTab*>(gen_hook_calloc(1, sizeof(STSymTab)));
  if (s == nullptr) return nullptr;
  s->refCount = 1;
  // The block is zero-filled, but 0 is a valid position, so index fields that mean "none" must be
  // set to -1 explicitly.
  s->dlaFileDnmIndex = -1;
  s->languageHint = 31;
  s->iAddressTakenLinkLabel = -1;
  s->iNotLoadedDloFile = -1;
  // The special name map is made with no client set; the caller's client is installed only once
  // that has succeeded.
  ST_SetClient(s, nullptr, nullptr);
  ST_SetArchitectureInfo(s, nullptr);
  if (ST_CreateSpecialDnm(s) == nullptr) {
    ST_FreeSymTab(s);
    return nullptr;
  }
  ST_SetClient(s, client, clientData);
  ST_SetArchitectureInfo(s, nullptr);
  if ((execName != nullptr || dnmName != nullptr) &&
      ST_LoadDnmFile(s, execName, dnmName, 0, 0) == nullptr) {
    ST_FreeSymTab(s);
    return nullptr;
  }
  return s;
}

STSymTab* ST_RefSymTab(STSymTab* s) {
  if (s != nullptr) ++s->refCount;
  return s;
}

int ST_UnrefSymTab(STSymTab* s) {
  if (s == nullptr) return 0;
  // Tests the count before the decrement, so exactly the step from 1 to 0 frees the handle.
  if (s->refCount-- == 1) ST_FreeSymTab(s);
  return 0;
}

int ST_RefCountFromSymTab(const STSymTab* s) { return s != nullptr ? s->refCount : 0; }

int ST_FreeSymTab(STSymTab* s) {
  if (s == nullptr) return 0;
  // Raised before the client is called and the maps are detached, so code reached from here can
  // see that the handle is going away.
  s->flags |= ST_SYMTAB_BEING_FREED;
  STClient_SymTabFreed(s);
  ST_FreeSymTabScratch(s);
  ST_UnrefDlaFilePointer(s);
  // References still held (a name-map walk never ended) cannot be given
  // back once the handle is gone: the stream is closed here.
  if (s->dlaFilePointer != nullptr) {
    std::fclose(s->dlaFilePointer);
    s->dlaFilePointer = nullptr;
    s->dlaFileDnmIndex = -1;
  }
  // Every attached name map leaves through the detach road, newest position
  // first: the client is told of each one past position 0, its temporary
  // debug objects are unloaded and it moves to the detached list.
  for (int32_t i = s->numDnms - 1; i >= 0; --i)
    if (i < s->numDnms && s->dnms[i] != nullptr) ST_DetachDnm(s, s->dnms[i], 0);
  // Each detach made the scratch block anew.
  ST_FreeSymTabScratch(s);
  // Runs while both arrays and all their maps still exist, because undoing one map's links writes
  // into its neighbours, which may sit in either list.
  forget_updates(s);
  free_dnm_list(s, s->dnms, s->numDnms);
  gen_free_and_null(&s->dnms);
  s->numDnms = 0;
  free_dnm_list(s, s->detachedDnms, s->numDetachedDnms);
  gen_free_and_null(&s->detachedDnms);
  s->numDetachedDnms = 0;
  // Each search order is its own allocation and must go before the array that points to them.
  for (int32_t i = 0; i < s->numSearchOrders; ++i) gen_free_and_null(&s->searchOrders[i]);
  gen_free_and_null(&s->searchOrders);
  gen_hook_free(s);
  return 0;
}

int ST_CleanupSymTabTemps(STSymTab* s) {
  if (s == nullptr) return -1;
  for (STDnm** list : {s->dnms, s->detachedDnms}) {
    const int32_t n = list == s->dnms ? s->numDnms : s->numDetachedDnms;
    for (int32_t i = 0; list != nullptr && i < n; ++i) {
      STDnm* d = list[i];
      if (d == nullptr || d->archiveMembers == nullptr) continue;
      ST_RemoveExtractedFiles(s, &d->archiveMembers);
      // The positions named members of the list that is gone.
      d->iArchiveExec = d->iArchiveDnm = d->iArchiveQfl = -1;
    }
  }
  ST_UnrefDlaFilePointer(s);
  return 0;
}

int ST_ResetSymTabCaches(STSymTab* s) {
  if (s == nullptr) return -1;
  // Clearing the validity mark is enough; the cached language value itself is left in place.
  s->sourceLanguageCacheValid = 0;
  s->crossReferenceCache = 0;
  return 0;
}

void ST_ClearValueBuffer(void* buffer) {
  if (buffer != nullptr) std::memset(buffer, 0, ST_VALUE_BUFFER_SIZE);
}

void ST_ClearValueBufferAbove(void* buffer, int size) {
  if (buffer == nullptr || size > 16) return;
  int keep;
  if (size <= 1) keep = 1;
  else if (size == 2) keep = 2;
  else if (size <= 4) keep = 4;
  else if (size <= 8) keep = 8;
  else if (size <= 12) keep = 12;
  else keep = 16;
  // For size 3 keep is 4, so bytes 4 to 63 are cleared. A zero or negative size still keeps the
  // first byte.
  std::memset(static_cast<char*>(buffer) + keep, 0, size_t(ST_VALUE_BUFFER_SIZE - keep));
}

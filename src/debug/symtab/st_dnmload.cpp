// Loading name maps into a symbol table: reading and attaching, detaching,
// unloading and replacing, the same-load tests, the name map of an
// executable with given offsets, the special name map and the scratch block.

#include "symtab/st_dnmload.h"

#include <cstring>
#include <initializer_list>

#include "gen_conv.h"
#include "gen_fileio.h"
#include "gen_mem.h"
#include "gen_path.h"
#include "gen_str.h"
#include "base/st_client.h"
#include "symtab/st_dlaload.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmacc.h"
#include "namemap/st_dnmlookup.h"
#include "namemap/st_dnmrec.h"
#include "namemap/st_dnmsrc.h"
#include "lookup/st_iter.h"
#include "lookup/st_lookup.h"
#include "base/st_message.h"
#include "namemap/st_namedadr.h"
#include "symtab/st_reloc.h"
#include "lookup/st_searchorder.h"
#include "symtab/st_symtab.h"
#include "symtab/st_update.h"
#include "vorne.h"

namespace {

// Reads name maps and keeps them in the slots of a symtab's dnms array. A map's slot, its dnmIndex
// and its symTab pointer must agree, and detaching checks all three before it empties the slot.
// Slots are emptied but not closed up, so the positions of the other maps stay as they are. A map
// that leaves its slot goes to the detached list or back to the caller, and the lookup by
// executable and offsets can bring a detached one back. Offsets and relocation by name are applied
// after the slot is taken, because relocation needs the symtab pointer.
const char* name_of(const STDnm* d) { return d->fileName != nullptr ? d->fileName : ""; }

bool flag_set(int f) { return st_debug_flags[f] != 0; }

// The modification time of path narrowed to the file fields' width, 0 when
// it cannot be examined.
int32_t mtime_of(const char* path) {
  // Both failures give 0, so two maps whose executables could not be examined compare as equal in
  // time in ST_IsSameDnm.
  if (path == nullptr) return 0;
  gen_stat_t st{};
  if (gen_stat(path, &st) != 0) return 0;
  return ST_TimeTToTime(st.mtime);
}

// After every change of the attached set.
void attached_set_changed(STSymTab* s) {
  // Callers write or clear the slot first, so what is made anew here sees the new set.
  ST_ResetSymTabCaches(s);
  ST_ResetSymTabScratch(s);
  ST_ComputeDnmSearchOrder(s);
}

// One past the last occupied entry of list; the list grows by one entry
// when that is its end.  -1 when growing fails.
int32_t free_tail_position(STDnm*** list, int32_t* count) {
  // With five entries of which the last two are NULL this gives 3. With five entries and the last
  // one occupied the list grows to six and 5 is returned. A hole below an occupied entry is not
  // reused here.
  int32_t p = *count;
  while (p > 0 && (*list)[p - 1] == nullptr) --p;
  if (p == *count) {
    auto* grown =
        static_cast<STDnm**>(gen_hook_realloc(*list, int64_t(*count + 1) * int64_t(sizeof(STDnm*))));
    // The old list and its count are still intact, so the caller can report the failure and go on.
    if (grown == nullptr) return -1;
    grown[*count] = nullptr;
    *list = grown;
    ++*count;
  }
  return p;
}

// Reads attribute name as a decimal integer in [lo, hi]; false after the
// warning "Invalid value for attribute \"NAME\": TEXT\n".
bool attribute_int(STDnm* d, const char* name, int64_t lo, int64_t hi, int64_t* out) {
  const char* text = STDnm_AttributeValueFromName(d, name);
  if (text != nullptr) {
    char* end = nullptr;
    const int64_t v = gen_strtoll(text, &end, 10);
    // The whole text must be a number: no digits at all, or anything after the digits, is refused.
    // The result is written on success only.
    if (end != text && end != nullptr && *end == '\0' && v >= lo && v <= hi) {
      *out = v;
      return true;
    }
  }
  ST_WarningMessage("Invalid value for attribute \"%s\": %s\n", name, text != nullptr ? text : "");
  return false;
}

// The wchar_t description from the name map's attributes: taken by a symtab
// without one, kept (with a warning) when another map disagrees.
void take_wchar_from_attributes(STSymTab* s, STDnm* d) {
  // A map without the size attribute says nothing about wchar_t and passes without a warning. Once
  // the size is there, a missing sign attribute does warn, through attribute_int.
  if (STDnm_AttributeValueFromName(d, "scope.wchar_size") == nullptr) return;
  int64_t bits = 0, sign = 0;
  // The range keeps the value within the uint8_t field and above 0, which stands for a symtab
  // without a description yet.
  if (!attribute_int(d, "scope.wchar_size", 8, 64, &bits)) return;
  if (!attribute_int(d, "scope.wchar_signed", 0, 1, &sign)) return;
  if (s->wcharBits == bits && s->wcharSigned == sign) return;
  if (s->wcharBits == 0) {
    s->wcharBits = uint8_t(bits);
    s->wcharSigned = uint8_t(sign);
    return;
  }
  ST_WarningMessage("Got inconsistent information for wchar_t: size %d bits vs %d bits, sign %d vs %d\n",
                    int(s->wcharBits), int(bits), int(s->wcharSigned), int(sign));
}

}  // namespace

// ---------------------------------------------------------------------------
// Scratch block

int ST_CreateSymTabScratch(STSymTab* s) {
  if (s == nullptr) return -1;
  if (s->scratch != nullptr) return 0;
  auto* b = static_cast<STSymTabScratch*>(gen_hook_calloc(1, sizeof(STSymTabScratch)));
  if (b == nullptr) return -1;
  ST_MemStackInit(&b->stacks[0], 8, 510);
  ST_MemStackInit(&b->stacks[1], 8, 126);
  s->scratch = b;
  return 0;
}

// A symtab without a block counts as success. The stacks and both buffers hang off the block, so
// they go before it.
int ST_FreeSymTabScratch(STSymTab* s) {
  if (s == nullptr) return -1;
  auto* b = static_cast<STSymTabScratch*>(s->scratch);
  if (b == nullptr) return 0;
  ST_MemStackFree(&b->stacks[0]);
  ST_MemStackFree(&b->stacks[1]);
  gen_hook_free(b->buffer);
  gen_hook_free(b->buffer2);
  gen_hook_free(b);
  s->scratch = nullptr;
  return 0;
}

// The result is that of the new creation: -1 also when the new block cannot be allocated, and the
// scratch pointer is then NULL.
int ST_ResetSymTabScratch(STSymTab* s) {
  if (s == nullptr) return -1;
  if (auto* b = static_cast<STSymTabScratch*>(s->scratch)) b->flags[0] = b->flags[1] = 0;
  ST_FreeSymTabScratch(s);
  return ST_CreateSymTabScratch(s);
}

// ---------------------------------------------------------------------------
// Same-load tests

bool ST_IsSameDnm(STSymTab*, const STDnm* a, const STDnm* b) {
  // NULL is the same load as NULL and differs from any map.
  if (a == nullptr || b == nullptr) return a == b;
  return gen_samefile(a->fileName, b->fileName) && gen_samefile(a->execFileName, b->execFileName) &&
         a->execFileMtime == b->execFileMtime && ST_NamedAdrListEqual(a->offsets, b->offsets);
}

bool ST_DnmMatchesExecFile(STSymTab*, const STDnm* dnm, const char* path) {
  if (dnm == nullptr || path == nullptr || dnm->execFileName == nullptr) return false;
  if (!gen_samefile(dnm->execFileName, path)) return false;
  gen_stat_t st{};
  // A failed examination is a mismatch here. Going through mtime_of would give 0 instead, which
  // would match a map whose stored time is 0.
  if (gen_stat(path, &st) != 0) return false;
  return ST_TimeTToTime(st.mtime) == dnm->execFileMtime;
}

// ---------------------------------------------------------------------------
// Loading, attaching, detaching

STDnm* ST_LoadDnmFile(STSymTab* s, const char* execPath, const char* dnmPath,
                      int loadConfiguration, int replace) {
  if (execPath == nullptr && dnmPath == nullptr) return nullptr;
  // The derived path is owned here and must be freed on both ways out; a path given by the caller
  // is not.
  char* derived = dnmPath == nullptr ? gen_replace_ext(execPath, ".dnm") : nullptr;
  const char* path = dnmPath != nullptr ? dnmPath : derived;
  if (flag_set(STFLAG_reportDnmLoads)) ST_InfoMessage("loading \"%s\"", path);
  VORNE_LogPrintfRaw("libst", "ST_LoadDnmFile: %s", path);
  STDnm* d = STDnm_Read(nullptr, nullptr, path, loadConfiguration);
  if (d == nullptr) {
    gen_hook_free(derived);
    return nullptr;
  }
  // The executable's name and time are filled in before the attach, because the same-load test in
  // ST_AttachDnm compares them.
  d->execFileName = execPath != nullptr ? gen_strdup(execPath) : nullptr;
  d->execFileNameCopy = execPath != nullptr ? gen_strdup(execPath) : nullptr;
  d->execFileMtime = mtime_of(d->execFileName);
  d->dlaMtime = mtime_of(d->dlaFileName);
  if (s != nullptr) {
    // The result of the attach is not passed on; the map is returned in either case.
    ST_AttachDnm(s, d, replace, 0);
    ST_SetGAdrModeFromSymTab(s);
  }
  gen_hook_free(derived);
  return d;
}

int ST_AttachDnm(STSymTab* s, STDnm* d, int replace, int checkOverlaps) {
  if (checkOverlaps && d != nullptr) STDnm_CheckSectionOverlaps(d, s, 1);
  if (s == nullptr || d == nullptr) return 1;
  int32_t oldPosition = -1;
  if (STDnm* old = ST_DnmFromDnmFileName(s, d->fileName); old != nullptr && old != d) {
    // Read before the old map is unloaded, since detaching sets its dnmIndex to -1.
    oldPosition = old->dnmIndex;
    // The map already attached stays where it is and the new one is left unattached, although the
    // result is 0.
    if (ST_IsSameDnm(s, old, d)) return 0;
    if (!replace) {
      ST_WarningMessage("Attempted to attach already loaded .dnm \"%s\"", name_of(d));
      return 7;
    }
    ST_UnloadDnmFile(s, old, flag_set(STFLAG_freeReplacedDnm));
  } else if (old == d) {
    return 0;  // already attached here
  }
  if (flag_set(STFLAG_reportDnmAttaches)) ST_InfoMessage("attaching \"%s\"", name_of(d));
  // The special map comes with index 0 from its zeroed record and so gets no notice.
  if (d->dnmIndex != 0) STClient_DnmAttachNotify(s, d, 0, 0);
  ST_ApplyDnmUpdate(s, d, 1);
  // A replacement takes the slot just vacated; otherwise the map asks for the index it carries. A
  // detached map carries -1 and goes to the tail. The special map carries 0, and with an empty
  // array the tail search grows it to one entry and also gives 0.
  int32_t p = oldPosition >= 0 ? oldPosition : d->dnmIndex;
  if (p < 0 || p >= s->numDnms || s->dnms[p] != nullptr) {
    p = free_tail_position(&s->dnms, &s->numDnms);
    if (p < 0) {
      ST_ErrorMessage("[ST_AttachDnm]: out of memory attaching \"%s\"", name_of(d));
      // The update was applied before a slot was found, so it has to be taken back when there is
      // none.
      ST_UnapplyDnmUpdate(s, d, 1);
      return 1;
    }
  }
  d->dnmIndex = p;
  s->dnms[p] = d;
  d->symTab = s;
  attached_set_changed(s);
  if (d->origDnm != nullptr && d->origDnm->fOffset) ST_RunTimeOffsetDnmFile(d, d->origDnm->offsets);
  // Must follow the setting of symTab, without which the relocation returns -1. The flag test
  // keeps a map that was relocated before its detachment from being relocated again.
  if (d->runTimeRelocatable && !d->fRunTimeRelocated) ST_RunTimeRelocateDnmFile(d);
  if (d->dnmIndex != 0) STClient_DnmAttachNotify(s, d, 0, 1);
  // One record of language 3 is enough, and detaching the map does not take the hint back.
  if (s->languageHint != 3) {
    auto* dlos = static_cast<const STDloFile*>(*STDnm_TableArrayField(d, STDNM_DloFiles));
    const int32_t n = *STDnm_TableCountField(d, STDNM_DloFiles);
    for (int32_t i = 0; dlos != nullptr && i < n; ++i)
      if (dlos[i].language == 3) {
        s->languageHint = 3;
        break;
      }
  }
  // These flags are only added; they outlast the map that brought them.
  if (d->dnmFlags & STDNM_FLAG_SYMTAB_4) s->flags |= ST_SYMTAB_DNM_FLAG_4;
  if (d->dnmFlags & STDNM_FLAG_SYMTAB_16) s->flags |= ST_SYMTAB_DNM_FLAG_16;
  take_wchar_from_attributes(s, d);
  return 0;
}

int ST_DetachDnm(STSymTab* s, STDnm* d, int discard) {
  if (s == nullptr || d == nullptr || d->symTab != s || d->dnmIndex < 0 ||
      d->dnmIndex >= s->numDnms || s->dnms[d->dnmIndex] != d)
    return -1;
  if (flag_set(STFLAG_reportDnmAttaches)) ST_InfoMessage("detaching \"%s\"", name_of(d));
  // Kept aside because dnmIndex is -1 by the time the closing notice is due.
  const int32_t position = d->dnmIndex;
  if (position != 0) STClient_DnmAttachNotify(s, d, 1, 0);
  ST_UnloadTempDloFilesFromDnm(s, d);
  s->dnms[position] = nullptr;
  d->dnmIndex = -1;
  d->symTab = nullptr;
  attached_set_changed(s);
  // Undone before the detached list takes it: when that fails, the
  // symtab's reference, perhaps the last, goes.
  ST_UnapplyDnmUpdate(s, d, 1);
  if (!discard) {
    const int32_t q = free_tail_position(&s->detachedDnms, &s->numDetachedDnms);
    if (q >= 0) {
      s->detachedDnms[q] = d;
    } else {
      // Nowhere to keep it: the symtab's reference goes.
      ST_ErrorMessage("[ST_DetachDnm]: out of memory keeping \"%s\"", name_of(d));
      STDnm_DetachFrom(d);
    }
  }
  if (position != 0) STClient_DnmAttachNotify(s, d, 1, 1);
  return 0;
}

int ST_UnloadDnmFile(STSymTab* s, STDnm* d, int discard) {
  // A map that was not attached here also gives 0, and no reference is dropped for it.
  if (ST_DetachDnm(s, d, discard) != 0) return 0;
  if (discard) {
    if (flag_set(STFLAG_reportDnmLoads)) ST_InfoMessage("unloading \"%s\"", name_of(d));
    STDnm_DetachFrom(d);
  }
  return 0;
}

STDnm* ST_DnmFromExecFileNameAndOffsets(STSymTab* s, const char* execPath,
                                        const STNamedAdrList* offsets, int reoffset, int force) {
  if (s == nullptr || execPath == nullptr) return nullptr;
  STDnm* d = ST_DnmFromExecFileName(s, execPath);
  if (d != nullptr && ST_DnmMatchesExecFile(s, d, execPath)) {
    STDnm* result = d;
    // An attached map with other offsets is passed over when neither flag is set, and the search
    // goes on among the detached maps.
    if (!ST_NamedAdrListEqual(d->offsets, offsets) && !force) {
      if (!reoffset) {
        result = nullptr;
      } else if (d->dnmIndex != 0) {
        // The map leaves its slot while its addresses change and returns to the same one, so
        // clients see a full detach and attach and nothing cached from the old addresses survives.
        // Its dnmIndex is left alone throughout.
        const int32_t p = d->dnmIndex;
        STClient_DnmAttachNotify(s, d, 1, 0);
        s->dnms[p] = nullptr;
        d->symTab = nullptr;
        attached_set_changed(s);
        STClient_DnmAttachNotify(s, d, 1, 1);
        ST_OffsetDnmFile(d, offsets);
        STClient_DnmAttachNotify(s, d, 0, 0);
        s->dnms[p] = d;
        d->symTab = s;
        attached_set_changed(s);
        STClient_DnmAttachNotify(s, d, 0, 1);
      } else {
        ST_OffsetDnmFile(d, offsets);
      }
    }
    if (result != nullptr) return result;
  }
  d = ST_DetachedDnmFromExecFileName(s, execPath);
  if (d == nullptr || !ST_DnmMatchesExecFile(s, d, execPath)) return nullptr;
  if (!ST_NamedAdrListEqual(d->offsets, offsets) && !force) {
    if (!reoffset) return nullptr;
    // Nothing of the symtab's attached set knows this map yet, so it can be moved without notices
    // before it is attached.
    ST_OffsetDnmFile(d, offsets);
  }
  for (int32_t i = 0; i < s->numDetachedDnms; ++i) {
    if (s->detachedDnms[i] != d) continue;
    // Cleared before the attach, so the map is never on both lists.
    s->detachedDnms[i] = nullptr;
    // With replace set, an attached map of the same file name, such as one passed over above for
    // its offsets, moves to the detached list and gives up its position.
    ST_AttachDnm(s, d, 1, 0);
    return d;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// The special name map

namespace {

constexpr const char* kSpecialName = "_special.dnm";
// The first text has 17 characters and fills bytes 2 to 18 with its terminator at 19, so the
// second can start at 20. Its 28 characters end with the terminator at 48, well within the 128
// bytes. A longer first text would need a larger second offset.
constexpr int64_t kAddressTakenOffset = 2;
constexpr int64_t kNotLoadedOffset = 20;

bool fill_special_tables(STDnm* d) {
  // A failure may leave some tables made; the caller then frees the whole map.
  if (STDnm_TableResize(d, STDNM_Strings, 128) != 0 || STDnm_TableResize(d, STDNM_Labels, 1) != 0 ||
      STDnm_TableResize(d, STDNM_LabelsByUseName, 1) != 0 ||
      STDnm_TableResize(d, STDNM_LabelsByMangledName, 1) != 0 ||
      STDnm_TableResize(d, STDNM_LabelsByLinkName, 1) != 0 ||
      STDnm_TableResize(d, STDNM_DloFiles, 1) != 0)
    return false;
  auto* strings = static_cast<char*>(*STDnm_TableArrayField(d, STDNM_Strings));
  std::memset(strings, 0, 128);
  std::strcpy(strings + kAddressTakenOffset, "<<address_taken>>");
  std::strcpy(strings + kNotLoadedOffset, "<<shared_object_not_loaded>>");

  auto* label = static_cast<STLinkLabel*>(*STDnm_TableArrayField(d, STDNM_Labels));
  std::memset(label, 0, sizeof *label);
  label->useName = label->mangledName = label->linkName = kAddressTakenOffset;
  label->iDbg = label->iSym = label->iFile = -1;
  label->sectionId = -1;
  // Without a valid address the label is skipped by the offset code and does not move.
  gadr_set_invalid(&label->address);
  label->llc = 12;
  label->dnm = d;
  // With a single label, each of the three name orders is just index 0.
  for (int t : {STDNM_LabelsByUseName, STDNM_LabelsByMangledName, STDNM_LabelsByLinkName})
    static_cast<int32_t*>(*STDnm_TableArrayField(d, t))[0] = 0;

  auto* dlo = static_cast<STDloFile*>(*STDnm_TableArrayField(d, STDNM_DloFiles));
  std::memset(dlo, 0, sizeof *dlo);
  dlo->name = dlo->baseName = kNotLoadedOffset;
  dlo->iTopLevelSourceFile = dlo->iLibrary = -1;
  dlo->dlaOffset = ~uint64_t(0);
  ST_FlagBytesSetFileBit(STDloFileFlagMap, dlo->flags, 0, true);
  dlo->kindBits = 2;
  dlo->status |= ST_DLO_SEARCH_EXCLUDED;
  dlo->dnm = d;
  return true;
}

}  // namespace

STDnm* ST_CreateSpecialDnm(STSymTab* s) {
  auto* d = static_cast<STDnm*>(gen_hook_calloc(1, sizeof(STDnm)));
  if (d == nullptr) return nullptr;
  d->fOwnsRecord = 1;
  d->displayName = gen_strdup(kSpecialName);
  d->fileName = gen_strdup(kSpecialName);
  d->dlaFileName = gen_strdup(kSpecialName);
  d->execFileName = gen_strdup(kSpecialName);
  d->execFileNameCopy = gen_strdup(kSpecialName);
  // This one reference is what the symtab takes over at the attach; without a symtab it stays with
  // the caller.
  d->refCount = 1;
  d->mapHandle = d->mapSize = ~uint64_t(0);
  d->iArchiveExec = d->iArchiveDnm = d->iArchiveQfl = -1;
  STDnm_ResetLookupCaches(d);
  if (!flag_set(STFLAG_simpleSpecialDnm)) {
    if (!fill_special_tables(d)) {
      STDnm_Free(d);
      return nullptr;
    }
    // Each of the two tables holds one record, hence index 0 for both.
    if (s != nullptr) s->iAddressTakenLinkLabel = s->iNotLoadedDloFile = 0;
  }
  // Position 0 is taken only while it is free, so this has to run before other maps are attached.
  if (s != nullptr) ST_AttachDnm(s, d, 0, 0);
  return d;
}

STDnm* ST_SpecialDnmFromSymTab(STSymTab* s) {
  // Whatever stands in slot 0 is taken for the special map, without a look at its name; an empty
  // slot gives NULL.
  return s != nullptr && s->numDnms > 0 && s->dnms != nullptr ? s->dnms[0] : nullptr;
}

STLinkLabel* ST_AddressTakenLinkLabelFromSymTab(STSymTab* s) {
  return s != nullptr ? ST_LinkLabelFromIDnmAndILinkLabel(s, 0, s->iAddressTakenLinkLabel)
                      : nullptr;
}

STDloFile* ST_NotLoadedDloFileFromSymTab(STSymTab* s) {
  STDnm* d = ST_SpecialDnmFromSymTab(s);
  return d != nullptr ? STDnm_DloFileFromIDloFile(d, s->iNotLoadedDloFile) : nullptr;
}

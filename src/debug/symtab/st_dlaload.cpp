// Loading the debug objects of a name map on demand; see st_dlaload.h.

#include "symtab/st_dlaload.h"

#include <cerrno>
#include <cstring>

#include "gen_fcontent.h"
#include "gen_fileio.h"
#include "gen_switch.h"
#include "base/st_alloc.h"
#include "dbgobj/st_dbg.h"
#include "dbgobj/st_dbgobj.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmacc.h"
#include "namemap/st_dnmrec.h"
#include "base/st_message.h"
#include "symtab/st_reloc.h"
#include "base/st_string.h"
#include "symtab/st_symtab.h"
#include "symtab/st_update.h"
#include "vorne.h"

// Reads debug objects out of a name map's archive when they are asked for, and reloads or unloads
// them. A request goes from the record through ST_LoadDloFileFromDloFileInfo, which reuses what is
// already loaded, to ST_LoadDloFileFromDnm, which opens the archive, seeks to the object, reads it
// and ties it to its record. The symbol table holds one cached archive pointer, kept open while
// its reference count is above zero, and one slot per temporary load type. A failed load marks the
// record, and later loads of that record return null without trying again.
STDlaOpenFn st_dla_open_hook = &gen_fopen_regular;

namespace {

enum : int { kDloFilesTable = 2, kMaxRebuiltWarnings = 4 };
enum : uint8_t { kMagicMismatchBit = 2, kSourceInfoBit = 32 };
enum : uint32_t { kAllTables = 0x1fffff };

// While this holds the sentinel, callers get the configuration they ask for. Another value
// replaces it, but only for load type 1.
int g_override = ST_NO_LOAD_CONFIGURATION_OVERRIDE;

bool flag(int n) { return STConfig_GetOption(n) != 0; }

int dloCount(STDnm* dnm) {
  const int32_t* n = STDnm_TableCountField(dnm, kDloFilesTable);
  return n != nullptr ? *n : 0;
}

// The record's index in its name map's table, -1 when it is not in it.
int indexOf(const STDloFile* d) {
  if (d == nullptr || d->dnm == nullptr) return -1;
  void** arr = STDnm_TableArrayField(d->dnm, kDloFilesTable);
  if (arr == nullptr || *arr == nullptr) return -1;
  const auto* base = static_cast<const STDloFile*>(*arr);
  const int n = dloCount(d->dnm);
  // The table's end is excluded: with 3 records, base + 2 gives 2 and base + 3 gives -1.
  if (d < base || d >= base + n) return -1;
  return int(d - base);
}

// "could not open ..." with the reason when the switch asks for it.
void reportOpenFailure(const char* prefix, const char* path, int err) {
  if (GEN_SWITCH_ON(ShowReasonForFileOpenErrorInSymTab)) {
    const char* text = std::strerror(err);
    if (text != nullptr && *text != '\0')
      ST_ErrorMessage("%scould not open \"%s\" (errno %d, %s)", prefix, path, err, text);
    else
      ST_ErrorMessage("%scould not open \"%s\" (errno %d)", prefix, path, err);
  } else {
    ST_ErrorMessage("%scould not open \"%s\"", prefix, path);
  }
}

const char* dlaName(const STDnm* dnm) {
  return dnm->dlaFileName != nullptr ? dnm->dlaFileName : "";
}

const char* recordName(STDloFile* d) {
  const char* s = d->dnm != nullptr ? STDnm_StringFromIss(d->dnm, uint64_t(d->name)) : nullptr;
  return s != nullptr ? s : "";
}

// Why a .dla was not opened: the system's error number, or a file that
// opened but cannot serve (its cause in words).
struct DlaRefusal {
  // A nonzero err means the system refused the file. Zero with a cause means the file was reached
  // but cannot be used, and callers choose their message by this.
  int err = 0;
  bool notRegular = false;
  const char* cause = nullptr;  // "a FIFO, not a regular file", ...
  // cause may point into this buffer, so a copy of the struct would still point at the text of the
  // one it was copied from.
  char text[64] = {};
};

// Opens the .dla without reporting; *why holds the reason on failure.
FILE* openDla(STSymTab* s, STDnm* dnm, DlaRefusal* why) {
  // The cached file is handed out at whatever position its last reader left, so the caller has to
  // seek before reading.
  if (s->dlaFilePointerRefCount > 0 && s->dlaFileDnmIndex == dnm->dnmIndex &&
      s->dlaFilePointer != nullptr)
    return s->dlaFilePointer;
  if (dnm->dlaFileName == nullptr) {
    why->err = ENOENT;
    return nullptr;
  }
  // Cleared so that an error left by an earlier call is not reported as the reason for this one.
  errno = 0;
  uint32_t mode = 0;
  FILE* f = st_dla_open_hook(dnm->dlaFileName, &mode);
  if (f == nullptr) {
    // Only a regular file is read: a FIFO or a device would block or never
    // end, a directory holds no bytes.
    if (mode != 0) {
      std::snprintf(why->text, sizeof why->text, "%s, not a regular file", gen_file_kind_name(mode));
      why->cause = why->text;
      why->notRegular = true;
    } else {
      // An open that fails without setting errno counts as ENOENT, which keeps err nonzero for
      // callers that test it.
      why->err = errno != 0 ? errno : ENOENT;
    }
    return nullptr;
  }
  const int kind = gen_archive_kind(f, dnm->dlaFileName);
  if (kind != 2 && kind != 5) {
    why->cause = std::fgetc(f) == EOF
                     ? "not an archive: the file is empty"
                     : "not an archive: it does not begin with \"!<arch>\\n\" or \"!<arch64>\\n\"";
    std::fclose(f);
    return nullptr;
  }
  // After a successful open, a later refusal of this archive is reported afresh.
  dnm->dlaRefusalReported = 0;
  // A recorded time of zero skips the comparison. A matching time restarts the warning count.
  // Otherwise the count limits the messages: the fourth warning raises it from 3 to 4 and adds the
  // closing notice, and the fifth mismatch is silent.
  if (dnm->dlaMtime != 0) {
    gen_stat_t st{};
    if (gen_stat(dnm->dlaFileName, &st) == 0 && int64_t(dnm->dlaMtime) == st.mtime) {
      dnm->rebuiltWarnings = 0;
    } else if (dnm->rebuiltWarnings < kMaxRebuiltWarnings) {
      ST_WarningMessage("\"%s\" appears to have been rebuilt", dnm->dlaFileName);
      if (++dnm->rebuiltWarnings == kMaxRebuiltWarnings)
        ST_WarningMessage("\"%s\" warnings will no longer be given", dnm->dlaFileName);
    }
  }
  // With references held, the new file takes over the cache and the previous one is closed, so a
  // pointer obtained earlier for another name map is no longer usable. Failed opens return before
  // this and leave the cache as it was. With no references, the caller owns the file and gives it
  // back through ST_CloseDlaFile.
  if (s->dlaFilePointerRefCount > 0) {
    if (s->dlaFilePointer != nullptr) std::fclose(s->dlaFilePointer);
    s->dlaFileDnmIndex = dnm->dnmIndex;
    s->dlaFilePointer = f;
  }
  return f;
}

}  // namespace

void ST_SetLoadConfigurationOverride(int configuration) { g_override = configuration; }
int ST_LoadConfigurationOverride() { return g_override; }

bool ST_HasCachedDlaFilePointer(const STSymTab* s) {
  return s != nullptr && s->dlaFilePointer != nullptr;
}

// Taking a reference opens nothing; it only makes the next open stay cached. The option is read
// here and again in ST_UnrefDlaFilePointer, so it must not change between a pair of calls, or the
// count no longer balances.
int ST_RefDlaFilePointer(STSymTab* s) {
  if (s == nullptr) return -1;
  if (!flag(STFLAG_noDlaFpCaching)) ++s->dlaFilePointerRefCount;
  return 0;
}

int ST_UnrefDlaFilePointer(STSymTab* s) {
  if (s == nullptr) return -1;
  if (flag(STFLAG_noDlaFpCaching)) return 0;
  // The count stops at zero, so an extra call does nothing. The last release closes the file, and
  // index -1 marks the cache as belonging to no name map.
  if (s->dlaFilePointerRefCount > 0 && --s->dlaFilePointerRefCount == 0 &&
      s->dlaFilePointer != nullptr) {
    s->dlaFileDnmIndex = -1;
    std::fclose(s->dlaFilePointer);
    s->dlaFilePointer = nullptr;
  }
  return 0;
}

FILE* ST_OpenDlaFile(STSymTab* s, STDnm* dnm) {
  if (s == nullptr || dnm == nullptr) return nullptr;
  DlaRefusal why;
  FILE* f = openDla(s, dnm, &why);
  // An archive refused for its content leaves err at 0 and notRegular false, so the caller gets
  // null with no message from here.
  if (f == nullptr && why.err != 0) reportOpenFailure("", dlaName(dnm), why.err);
  else if (f == nullptr && why.notRegular)
    ST_ErrorMessage("could not open \"%s\" (%s)", dlaName(dnm), why.cause);
  return f;
}

void ST_CloseDlaFile(STSymTab* s, STDnm* dnm, FILE* file) {
  if (file == nullptr) return;
  // The cached file stays open here. It is closed by the last ST_UnrefDlaFilePointer, or when
  // openDla puts another file in its place.
  if (s != nullptr && dnm != nullptr && s->dlaFilePointerRefCount > 0 &&
      s->dlaFileDnmIndex == dnm->dnmIndex) {
    if (file != s->dlaFilePointer)
      ST_ErrorMessage("Inconsistent file pointer for dla file: %s\n", dlaName(dnm));
    return;
  }
  std::fclose(file);
}

STDbg* ST_LoadDloFile(STSymTab*, STDnm* dnm, int iDlo, int loadConfiguration, int loadType) {
  if (iDlo == -1 || dnm == nullptr) return nullptr;
  // The unsigned comparison catches negative indexes too: -2 becomes 4294967294, which is above
  // the count. Index -1 has already returned quietly as "no object".
  if (uint32_t(iDlo) >= uint32_t(dloCount(dnm))) {
    ST_ErrorMessage("[ST_LoadDloFile]: bad iDlo (%d)", iDlo);
    return nullptr;
  }
  return ST_LoadDloFileFromDloFileInfo(STDnm_DloFileFromIDloFile(dnm, iDlo), loadConfiguration,
                                       loadType);
}

STDbg* ST_LoadDloFileFromDnm(STSymTab* s, STDnm* dnm, int iDlo, int loadConfiguration,
                             int loadType, int reload) {
  if (s == nullptr || dnm == nullptr) return nullptr;
  STDloFile* d = STDnm_DloFileFromIDloFile(dnm, iDlo);
  if (d == nullptr || (d->status & ST_DLO_LOAD_FAILED) != 0) return nullptr;
  // Only a reload passes the existing object to the reader; otherwise the reader gets null and
  // makes a new one.
  STDbg* reuse = reload != 0 ? d->dbg : nullptr;
  const STString display = STString(dlaName(dnm)) + "(" + recordName(d) + ")";
  if (flag(STFLAG_reportDloLoads)) ST_InfoMessage("loading \"%s\"", display.c_str());

  DlaRefusal why;
  FILE* f = openDla(s, dnm, &why);
  if (f == nullptr) {
    if (why.err != 0) {
      reportOpenFailure(".dlo load failed, ", dlaName(dnm), why.err);
    } else if (!dnm->dlaRefusalReported) {
      // A .dla that opens but cannot serve is said once for its name map,
      // not again for each of its objects.
      ST_ErrorMessage(".dlo load failed, could not open \"%s\" (%s)", dlaName(dnm),
                      why.cause != nullptr ? why.cause : "not an archive");
      dnm->dlaRefusalReported = 1;
    }
    d->status |= ST_DLO_LOAD_FAILED;
    return nullptr;
  }
  // The stored offset is unsigned but the seek takes a signed one, so a value above INT64_MAX
  // would turn negative in the cast.
  if (d->dlaOffset > uint64_t(INT64_MAX) || gen_fseek64(f, int64_t(d->dlaOffset), SEEK_SET) != 0) {
    ST_ErrorMessage(".dlo load failed, could not seek to \"%s\"", display.c_str());
    ST_CloseDlaFile(s, dnm, f);
    d->status |= ST_DLO_LOAD_FAILED;
    return nullptr;
  }
  const int mismatch = (d->flags[0] & kMagicMismatchBit) != 0 ? 1 : 0;
  const char* magic = STDnm_StringFromIss(dnm, uint64_t(d->magic));
  // Noted before the read, because afterwards a table that was already there looks the same as one
  // just filled. If only the procedures were there, the relocation below is told false for
  // procedures and true for symbols.
  const bool hadProcs = reuse != nullptr && reuse->tables[STDBG_PROCS].array != nullptr;
  const bool hadSyms = reuse != nullptr && reuse->tables[STDBG_SYMS].array != nullptr;
  // A reload reads into the object that its callers hold.  The reference
  // taken for the read makes a failed read empty the object instead of
  // freeing it, and the record keeps it (failed) until it is unloaded, so
  // that no holder is left with a freed object.
  if (reuse != nullptr) ++reuse->refCount;
  STDbg_SetErrorSymTab(s);
  STDbg* dbg = STDbg_ReadWithMagicCheck(reuse, f, dlaName(dnm), loadConfiguration, magic,
                                        mismatch, mismatch, reload != 0 ? 1 : 0);
  // Reset before the result is tested, so that success and failure both leave no symbol table set
  // for errors.
  STDbg_SetErrorSymTab(nullptr);
  if (dbg == nullptr) {
    ST_ErrorMessage(".dlo load failed for \"%s\"", display.c_str());
    VORNE_LogPrintfRaw("libst", "exec mtime from symbol: 0x%x", unsigned(dnm->execMtime));
    VORNE_LogPrintfRaw("libst", "exec mtime from file: 0x%x", unsigned(dnm->execFileMtime));
    ST_CloseDlaFile(s, dnm, f);
    d->status |= ST_DLO_LOAD_FAILED;
    return nullptr;
  }
  if (reuse != nullptr) --reuse->refCount;
  ST_CloseDlaFile(s, dnm, f);
  // The record is changed only once the read has succeeded, so a failed reload leaves the holders'
  // object in place.
  d->dbg = dbg;
  d->loadType = uint8_t(loadType);
  // Below version 17 the record's source bit is taken from the object just read, replacing
  // whatever the record said.
  if (dnm->version < 17) {
    if ((dbg->fHasSourceInfo & 1) != 0)
      d->flags[0] |= kSourceInfoBit;
    else
      d->flags[0] &= uint8_t(~kSourceInfoBit);
  }
  // ST_LinkLabelFromSym returns null while dnm is null and matches labels by iDlo, so lookups from
  // symbols work only after these are set.
  dbg->dnm = dnm;
  dbg->symTab = s;
  dbg->iDlo = iDlo;
  dbg->dloFile = d;
  dbg->nextUpdate = STDbg_LoadNextUpdate;
  dbg->prevUpdate = STDbg_LoadPrevUpdate;
  // A reload keeps the records it had (already moved) and reads the
  // others fresh: those are brought to what the object has applied.
  if (reuse != nullptr)
    STDbg_RelocateReloadedTables(dbg, !hadProcs && dbg->tables[STDBG_PROCS].array != nullptr,
                                 !hadSyms && dbg->tables[STDBG_SYMS].array != nullptr);
  if (dnm->fOffset) STDbg_OffsetDbg(dbg, dnm->offsets);
  if (dnm->fRunTimeOffset) STDbg_RunTimeOffsetDbg(dbg, dnm->runTimeOffsets);
  if (dnm->runTimeRelocatable) ST_RunTimeRelocateDloFile(dbg);
  if (flag(STFLAG_setGAdrModeOnBuildReadWrite)) ST_SetGAdrModeFromSymTab(s);
  return dbg;
}

STDbg* ST_LoadDloFileFromDloFileInfo(STDloFile* d, int loadConfiguration, int loadType) {
  if (d == nullptr) return nullptr;
  if (g_override != ST_NO_LOAD_CONFIGURATION_OVERRIDE && loadType == 1)
    loadConfiguration = g_override;
  STDnm* dnm = d->dnm;
  if (dnm == nullptr || dnm->symTab == nullptr) return nullptr;
  STSymTab* s = dnm->symTab;
  if (d->dbg != nullptr) {
    // The object emptied by a failed reload stays for its holders.
    if ((d->status & ST_DLO_LOAD_FAILED) != 0) return nullptr;
    // A loaded object is enough if it has every table that is wanted. With tableMask 7 and want 5,
    // 7 & 5 is 5 and the object is returned; with want 9 the result is 1, so it is unloaded and
    // read again.
    const uint32_t want = STDbg_TableMaskFromLoadConfiguration(loadConfiguration);
    if (d->dbg->tableMask == kAllTables || d->dbg->loadConfiguration == loadConfiguration ||
        (d->dbg->tableMask & want) == want)
      return d->dbg;
    const int lc = d->dbg->loadConfiguration;
    // For these configurations an option silences the warning below, as load type 4 does by
    // itself. The unload happens either way.
    const bool browse = lc == 7 || lc == 8 || lc == 11 || lc == 13 || lc == 14 || lc == 16;
    if (d->loadType != 4 && !(flag(STFLAG_dontUnloadBrowseInfo) && browse))
      ST_WarningMessage(
          "[ST_LoadDloFileFromDloFileInfo]: attempting full load of a partially loaded dbo");
    // Unlike a reload, this drops the object from the record and reads a new one, so callers must
    // use the returned pointer and not one they kept.
    ST_UnloadDloFile(s, d);
  }
  // Load type 1 has no limit on how many objects stay loaded. Other types keep one record each:
  // loading B as type 3 after A unloads A. A type out of range is reported and treated as 1.
  if (loadType != 1) {
    if (loadType < 0 || loadType >= ST_NUM_LOAD_TYPES) {
      ST_ErrorMessage("[ST_LoadDloFileFromDloFileInfo] bad loadType(%d)", loadType);
      loadType = 1;
    } else {
      auto* old = static_cast<STDloFile*>(s->tempDloFiles[loadType]);
      if (old != nullptr) ST_UnloadDloFile(s, old);
      // Stored after the unload, which clears the slot named by the old record's load type and
      // would otherwise wipe the new entry.
      s->tempDloFiles[loadType] = d;
    }
  }
  return ST_LoadDloFileFromDnm(s, dnm, indexOf(d), loadConfiguration, loadType, 0);
}

// Adds tables to a loaded object without changing its address. Returns 0 when the tables already
// match or the reload succeeded, and 1 otherwise.
int ST_ReloadDloFileFromDloFileInfo(STDloFile* d, int loadConfiguration) {
  if (d == nullptr || d->dbg == nullptr || (d->status & ST_DLO_LOAD_FAILED) != 0) return 1;
  if (g_override != ST_NO_LOAD_CONFIGURATION_OVERRIDE && d->loadType == 1)
    loadConfiguration = g_override;
  const uint32_t want = STDbg_TableMaskFromLoadConfiguration(loadConfiguration);
  const uint32_t have = STDbg_TableMaskFromLoadConfiguration(d->dbg->loadConfiguration);
  if (want == have) return 0;
  // A reload may add tables but not drop them. Having 3 and wanting 7 leaves no bits and goes on;
  // having 3 and wanting 5 leaves 2 and is refused.
  if ((have & ~want) != 0) {
    ST_ErrorMessage(
        "[ST_ReloadDloFileFromDloFileInfo]: Reloading dloFile without some of the already "
        "loaded tables.\n");
    return 1;
  }
  STDnm* dnm = d->dnm;
  if (dnm == nullptr || dnm->symTab == nullptr) return 1;
  STDbg* before = d->dbg;
  STDbg* after =
      ST_LoadDloFileFromDnm(dnm->symTab, dnm, indexOf(d), loadConfiguration, d->loadType, 1);
  // Success requires the same pointer, since callers still hold the old one.
  if (after != nullptr && after == before) return 0;
  if (after != nullptr)
    ST_ErrorMessage(
        "[ST_ReloadDloFileFromDloFileInfo]: Reloading dloFile resulted in newly allocated "
        "dbgFile.\n");
  return 1;
}

int ST_UnloadTempDloFilesFromLoadType(STSymTab* s, int loadType) {
  if (s == nullptr) return -1;
  // Only slots 2 to 5 are accepted. An empty slot is not an error and gives 0.
  if (loadType < 2 || loadType > 5) {
    ST_ErrorMessage("[ST_UnloadTempDloFilesFromLoadType] bad loadType(%d)", loadType);
    return -1;
  }
  if (s->tempDloFiles[loadType] != nullptr)
    ST_UnloadDloFile(s, static_cast<STDloFile*>(s->tempDloFiles[loadType]));
  return 0;
}

int ST_UnloadTempDloFilesFromDnm(STSymTab* s, STDnm* dnm) {
  if (s == nullptr) return -1;
  for (int k = 0; k < ST_NUM_LOAD_TYPES; ++k) {
    auto* d = static_cast<STDloFile*>(s->tempDloFiles[k]);
    if (d == nullptr || d->dnm != dnm) continue;
    ST_UnloadDloFile(s, d);
    // The unload clears the slot that the record's own load type names. With this option on, slot
    // k is cleared as well.
    if (flag(STFLAG_ClearTempDloPtr)) s->tempDloFiles[k] = nullptr;
  }
  return 0;
}

// Detaches the object and resets the record, which itself stays in its table. The failed mark is
// not removed, so a record that failed once still gives null when loaded again.
int ST_UnloadDloFile(STSymTab* s, STDloFile* d) {
  if (d == nullptr) return -1;
  STDnm* dnm = d->dnm;
  if (flag(STFLAG_reportDloLoads))
    ST_InfoMessage("unloading \"%s(%s)\"", dnm != nullptr ? dlaName(dnm) : "", recordName(d));
  if (s == nullptr && dnm != nullptr) s = dnm->symTab;
  // This must come before loadType is reset below, because the load type tells which slot to
  // clear.
  if (s != nullptr && d->loadType < ST_NUM_LOAD_TYPES) s->tempDloFiles[d->loadType] = nullptr;
  if (d->dbg != nullptr) STDbg_DetachFrom(d->dbg);
  d->dbg = nullptr;
  d->loadType = 0;
  if (dnm != nullptr && dnm->dnmIndex == 0) d->status |= ST_DLO_SEARCH_EXCLUDED;
  return 0;
}

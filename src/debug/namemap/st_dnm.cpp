// Name maps: record, file layout, table storage, reading and writing.

#include "namemap/st_dnm.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <initializer_list>

#include "gen_fileio.h"
#include "gen_init.h"
#include "gen_mem.h"
#include "gen_path.h"
#include "gen_str.h"
#include "mt_vsprintf.h"
#include "base/st_client.h"
#include "base/st_handle.h"
#include "base/st_string.h"
#include "dbgobj/st_dbg.h"
#include "namemap/st_dnmrec.h"
#include "container/st_gfile.h"
#include "base/st_message.h"
#include "namemap/st_namedadr.h"
#include "namemap/st_symarchive.h"
#include "vorne.h"

namespace {

// The temporary file a name map is written through: the X's are replaced
// by a name that does not exist yet, the extension is kept.
constexpr char kTempBase[] = "vk_XXXXXX";
// STDnm_Write passes the length without the terminator, 7 characters here, as the suffix length to
// gen_mkstemps_stream. The X's must therefore stand directly before this extension.
constexpr char kTempExtension[] = ".dnmtmp";

// One row describes one table kind, and the row's position is the kind number used for head and
// wantedTables. The slot number is a separate numbering: kind 4, "Files / Base Name", keeps its
// count and array in slot 17. No two rows may share a slot, or two tables would overwrite each
// other's array.
struct KindInfo {
  // Text for messages and for naming the table being read, not a key: kinds 12 and 28 both carry
  // "Types / Use Name".
  const char* name;
  // Size of one element in memory, used for allocation and for the mapping test. The size of a
  // record in the file differs and is bounded by STDnm_TableMinFileBytes.
  int elementSize;
  int slot;          // position in STDnm::slots
  // 0 means that no version is too old for the table. INT32_MAX keeps a table empty when a file is
  // read or written, since any lower version counts as lacking it.
  int32_t firstVersion;
  // A necessary condition only: STDnm_TableCanMap also asks the open file whether elements of this
  // size can be used in place.
  bool canMap;
  // HashDefineHashs also has 4-byte elements but is not marked, so its minimum file size comes
  // from the switch in STDnm_TableMinFileBytes and depends on compression.
  bool wordArray;    // stored as a word array (index tables)
};

// Indexed by kind.
const KindInfo kKinds[ST_DNM_NUM_TABLES] = {
    {"Strings", 1, 0, 0, true, false},
    {"Sections", 104, 1, 0, false, false},
    {"Dlo Files", 168, 2, 0, false, false},
    {"Files", 104, 3, 0, false, false},
    {"Files / Base Name", 4, 17, 0, true, true},
    {"Files / Rel Name", 4, 18, 0, true, true},
    {"Files / Full Name", 4, 19, 0, true, true},
    {"Labels", 104, 4, 0, false, false},
    {"Labels / Adr", 4, 20, 0, true, true},
    {"Labels / Use Name", 4, 24, 0, true, true},
    {"Labels / Mangled Name", 4, 25, 0, true, true},
    {"Labels / Link Name", 4, 26, 0, true, true},
    {"Types / Use Name", 48, 5, 0, false, false},
    {"Types / Mangled Name", 4, 29, 0, true, true},
    {"Libraries", 24, 7, 0, false, false},
    {"Updates", 56, 9, 0, false, false},
    {"Static Labels", 4, 27, 17, true, true},
    {"Dlo Files / Offset", 4, 16, 17, true, true},
    {"Dlo File Update Links", 4, 34, 22, true, true},
    {"Label Update Links", 4, 35, 22, true, true},
    {"Linked Againsts", 48, 10, 35, false, false},
    {"Labels / Against Adr", 4, 23, 22, true, true},
    {"Labels / Reg", 4, 21, 23, true, true},
    {"Labels / RegPlusOffset", 4, 22, 23, true, true},
    {"Stubs", 32, 8, 0, false, false},
    {"Stubs / Link Name", 4, 30, 0, true, true},
    {"Stubs / Adr", 4, 31, 0, true, true},
    {"Unqualified Members", 24, 6, 0, false, false},
    {"Types / Use Name", 4, 28, 28, true, true},
    {"Sections / Adr", 4, 32, 30, true, true},
    {"Attributes", 16, 11, 0, false, false},
    {"HashDefineHashs", 4, 13, 36, false, false},
    {"HashDefines", 48, 12, 36, false, false},
    {"Cpp Types / Rev Use Name", 8, 33, INT32_MAX, false, false},
    {"TraceRegions", 16, 14, 0, false, false},
    {"Header Symbols", 12, 15, 42, false, false},
};

// Guards each use of a kind that comes from a caller, because the same number indexes kKinds, head
// and, through the row, slots.
inline bool valid_kind(int t) { return t >= 0 && t < ST_DNM_NUM_TABLES; }

bool flag(int n) { return STConfig_GetOption(n) != 0; }

// Leaves the pointer null, so a record that outlives STDnm_Free holds no stale string.
void free_string(char** s) { gen_free_and_null(s); }

char* dup_or_null(const char* s) { return s != nullptr ? gen_strdup(s) : nullptr; }

// Last report of a damaged file.
struct FileErrorState {
  // Used when a report names no symbol table itself.
  STSymTab* errorSymTab;
  // The symbol table of the latest report that had a text. A further report for the same one is
  // dropped.
  STSymTab* lastReportedSymTab;
  // 11 for a warning, 12 for an error, and 0 once the report has gone to a client or has been
  // taken.
  int lastErrorCode;
  // Owned here. It is filled only when there was no symbol table to deliver the text to.
  char* lastErrorText;
};

// One state for the whole process, created zeroed on first use.
FileErrorState& file_errors() {
  static FileErrorState s{};
  return s;
}

// Formats in two passes: the first only measures, the second writes. Measuring uses up a va_list,
// hence the copy. A text of 5 characters gets 6 bytes, and a failed measurement gives a buffer of
// one byte. The caller frees the result, which is null when the allocation fails.
char* vformat(const char* format, va_list ap) {
  va_list copy;
  va_copy(copy, ap);
  int n = gen_vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n < 0) n = 0;
  auto* text = static_cast<char*>(gen_hook_calloc(uint64_t(n) + 1, 1));
  if (text != nullptr) gen_vsnprintf(text, size_t(n) + 1, format, ap);
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------
// File errors

void STDbg_SetErrorSymTab(STSymTab* symTab) { file_errors().errorSymTab = symTab; }

// Delivers a report to the client of the symbol table, or keeps it for STDbg_TakeLastError when
// there is none. Repeats for the same symbol table are dropped, so one damaged file does not
// produce a chain of messages. Without a symbol table, a report still waiting to be taken blocks
// the next one, provided the last report had no symbol table either.
void STDbg_ReportFileError(STSymTab* symTab, int isWarning, const char* format, ...) {
  FileErrorState& e = file_errors();
  STSymTab* st = symTab != nullptr ? symTab : e.errorSymTab;
  if ((e.lastErrorCode != 0 || st != nullptr) && st == e.lastReportedSymTab) return;
  e.lastErrorCode = isWarning ? 11 : 12;
  gen_free_and_null(&e.lastErrorText);
  // A null format records the code alone. The symbol table is not marked as reported, so a later
  // report with a text still gets through.
  if (format == nullptr) return;
  e.lastReportedSymTab = st;
  va_list ap;
  va_start(ap, format);
  char* text = vformat(format, ap);
  va_end(ap);
  if (st != nullptr) {
    STClient_ReportError(st, e.lastErrorCode, text != nullptr ? text : "");
    gen_hook_free(text);
    // The client has the report now, so nothing is left for STDbg_TakeLastError.
    e.lastErrorCode = 0;
  } else {
    // Ownership passes to the state. The text is released by the next report that gets through, or
    // handed out by a taking call.
    e.lastErrorText = text;
  }
}

// Gives the waiting text, and the code through the pointer if there is one. With take set, the
// caller receives the stored string itself and the state is emptied; otherwise it receives a copy
// and the report stays. The caller owns the string in both cases, and it may be null. The memory
// of the last reported symbol table is not cleared.
char* STDbg_TakeLastError(int* code, int take) {
  FileErrorState& e = file_errors();
  if (code != nullptr) *code = e.lastErrorCode;
  if (take) {
    e.lastErrorCode = 0;
    char* text = e.lastErrorText;
    e.lastErrorText = nullptr;
    return text;
  }
  return dup_or_null(e.lastErrorText);
}

// The text has to be freed before the state is overwritten. This also forgets the last reported
// symbol table, so the same one can be reported again.
void STDbg_ResetFileErrorsForTesting() {
  FileErrorState& e = file_errors();
  gen_free_and_null(&e.lastErrorText);
  e = FileErrorState{};
}

// ---------------------------------------------------------------------------
// Strings

uint64_t STDnm_IssFromString(STDnm*, const char* s) { return ST_MemoryIssFromString(s); }

// The iss is resolved against this map's string table. A null map takes part as an empty table.
const char* STDnm_StringFromIss(STDnm* dnm, uint64_t iss) {
  const STStringTable strings = STDnm_Strings(dnm);
  return ST_StringFromNameMapIss(&strings, iss);
}

// The view borrows the table's array, so it must not be used after the table is freed, nor kept
// across growth, which may move the array.
STStringTable STDnm_Strings(STDnm* dnm) {
  if (dnm == nullptr) return {nullptr, 0};
  return {static_cast<const char*>(*STDnm_TableArrayField(dnm, STDNM_Strings)),
          *STDnm_TableCountField(dnm, STDNM_Strings)};
}

// ---------------------------------------------------------------------------
// The symbol table seen from its name maps: the client's calls that go
// through a name map's symbol table, and the address mode of the attached
// name maps.

namespace {
STSymTab* symtab_of(const STDnm* dnm) { return dnm != nullptr ? dnm->symTab : nullptr; }
}  // namespace

// This and the next three calls forward to the client's function table with its clientData. They
// give -1 when the map has no symbol table, and otherwise the client's own answer.
int STClient_RunTimeRelocateBegin(STDnm* dnm) {
  STSymTab* s = symtab_of(dnm);
  if (s == nullptr) return -1;
  return STClient_TableOf(s)->RunTimeRelocateBegin(s->clientData, dnm);
}

// The result pointer is required: without it the client is not called.
int STClient_RunTimeAddressFromName(GAdr* result, STDnm* dnm, const char* linkName) {
  STSymTab* s = symtab_of(dnm);
  if (s == nullptr || result == nullptr) return -1;
  return STClient_TableOf(s)->RunTimeAddressFromName(s->clientData, result, dnm, linkName);
}

int STClient_RunTimeRelocateEnd(STDnm* dnm) {
  STSymTab* s = symtab_of(dnm);
  if (s == nullptr) return -1;
  return STClient_TableOf(s)->RunTimeRelocateEnd(s->clientData, dnm);
}

// The path to the client runs from the file to its name map and from there to the symbol table,
// and a null at any step gives -1.
int STClient_ResolveSourceFileName(STSourceFile* file) {
  STSymTab* s = file != nullptr ? symtab_of(file->dnm) : nullptr;
  if (s == nullptr) return -1;
  return STClient_TableOf(s)->ResolveSourceFileName(s->clientData, file);
}

// The first attached map after position 0 decides the mode, and later maps are only compared with
// it. With modes A, B, A the answer is A and one warning is given for B. If no map is attached,
// the current mode is returned and found is 0, which lets the caller tell the two cases apart.
GAdrMode ST_CheckedGAdrModeFromSymTab(STSymTab* s, int* found) {
  if (found != nullptr) *found = 0;
  if (s == nullptr) return gadr_get_mode();
  bool any = false;
  GAdrMode mode = gadr_get_mode();
  // Position 0 holds the special name map, which has no mode of its own.
  for (int32_t i = 1; i < s->numDnms; ++i) {
    const STDnm* d = s->dnms[i];
    if (d == nullptr) continue;
    if (!any) {
      mode = d->addressMode;
      any = true;
    } else if (d->addressMode != mode) {
      ST_WarningMessage("Mismatch file address modes...");
    }
  }
  if (found != nullptr) *found = any ? 1 : 0;
  return mode;
}

// Takes the mode from the attached maps only when checking is switched on and at least two maps
// are attached. Otherwise the architecture of the symbol table decides.
GAdrMode ST_GAdrModeFromSymTab(STSymTab* s) {
  if (s == nullptr) return gadr_get_mode();
  if (s->flags & ST_SYMTAB_CHECK_ADDRESS_MODES) {
    int attached = 0;
    for (int32_t i = 0; i < s->numDnms; ++i) attached += s->dnms[i] != nullptr;
    // This count includes position 0, unlike the loop in the checked function. The special map
    // plus one ordinary map is therefore enough to take the mode from the ordinary one.
    if (attached >= 2) return ST_CheckedGAdrModeFromSymTab(s, nullptr);
  }
  // An address size of 2 alone does not tell segmented from flat 16-bit addresses, so the
  // segmented case is picked out before the size is converted.
  if (s->arch.addSize == 2 && s->arch.segmented) return GADR_MODE_16BIT_16SEG;
  return gadr_get_mode_for_adr_byte_size(s->arch.addSize, 0);
}

// Changes the current mode, which other code reads through gadr_get_mode, and does not restore the
// previous one.
int ST_SetGAdrModeFromSymTab(STSymTab* s) {
  if (s == nullptr) return -1;
  gadr_set_mode(ST_GAdrModeFromSymTab(s));
  return 0;
}

// Returns its argument, null included, so the call can be used inside an expression.
STSymTab* ST_SetCheckAddressModes(STSymTab* s, int on) {
  if (s != nullptr) {
    if (on) s->flags |= ST_SYMTAB_CHECK_ADDRESS_MODES;
    else s->flags &= uint8_t(~ST_SYMTAB_CHECK_ADDRESS_MODES);
  }
  return s;
}


// ---------------------------------------------------------------------------
// Metadata

const char* STDnm_TableName(const STDnm*, int t) {
  return valid_kind(t) ? kKinds[t].name : "Unknown";
}

int STDnm_TableElementSize(const STDnm*, int t) {
  return valid_kind(t) ? kKinds[t].elementSize : -1;
}

// This is the directory's figure, which is the allocated room while a map is being built. The
// number of elements in use is in the count field.
int STDnm_TableMaxFromHead(const STDnm* dnm, int t) {
  return dnm != nullptr && valid_kind(t) ? dnm->head[t].max : 0;
}

int64_t STDnm_TableOffsetFromHead(const STDnm* dnm, int t) {
  return dnm != nullptr && valid_kind(t) ? dnm->head[t].offset : -1;
}

int STDnm_TableOptionFromHead(const STDnm* dnm, int t, int which) {
  if (dnm == nullptr || !valid_kind(t)) return 0;
  if (which == 0) return dnm->head[t].option1;
  if (which == 1) return dnm->head[t].option2;
  return 0;
}

int STDnm_TableReservedFromHead(const STDnm*, int) { return 0; }

// A kind that is not mappable is refused before the file is consulted.
bool STDnm_TableCanMap(const STDnm*, int t, GFile* gfile) {
  if (!valid_kind(t) || !kKinds[t].canMap) return false;
  return gf_can_map_hd_storage(gfile, kKinds[t].elementSize) != 0;
}

// Returns the address of the count, so callers can both read and set it. It is null for a null map
// or an unknown kind; most functions here test both first and then dereference it freely.
int32_t* STDnm_TableCountField(STDnm* dnm, int t) {
  return dnm != nullptr && valid_kind(t) ? &dnm->slots[kKinds[t].slot].count : nullptr;
}

// Points to the slot's array pointer, not to the elements, because allocation and freeing replace
// that pointer.
void** STDnm_TableArrayField(STDnm* dnm, int t) {
  return dnm != nullptr && valid_kind(t) ? &dnm->slots[kKinds[t].slot].array : nullptr;
}

int32_t STDnm_TableFirstVersion(int t) { return valid_kind(t) ? kKinds[t].firstVersion : INT32_MAX; }

// Gives a lower bound for the file bytes of one record, which STDnm_AllocTables uses to refuse
// impossible element counts before allocating. The bound must never exceed the true smallest
// encoding, or good files would be refused. A result of 0 is a signal for packed strings. When a
// record gains a field in some version, its term has to be added here under the same version test.
int64_t STDnm_TableMinFileBytes(int t, int32_t version, int compressed) {
  if (!valid_kind(t)) return 1;
  // Index tables take 4 bytes an element whether or not the file is compressed.
  if (kKinds[t].wordArray) return 4;
  if (t == STDNM_Strings) return (version >= 37) ? 0 : 1;  // "PACK" is bounded on its own
  if (t == STDNM_CppTypesByRevUseName) return 1;          // never stored
  // The smallest encoding of a record: a compressible item takes one byte
  // when compressed and four (eight for 64-bit ones) otherwise; an address
  // at least two bytes and an address range at least one.
  const int64_t c = compressed ? 1 : 4, c64 = compressed ? 1 : 8;
  const int32_t v = version;
  switch (t) {
    case STDNM_Sections:
      // For version 40 this comes to 2+1+1+1+1+2+2+5 = 15 bytes when compressed and
      // 8+1+8+4+1+8+8+12 = 50 when not.
      return 2 * c + 1 + (v >= 40 ? c64 : 4) + c + 1 + (v >= 24 ? 2 * c : 0) +
             (v >= 30 ? 2 * c : 1) + (v >= 34 ? (v >= 40 ? c64 : 4) + 4 : 0);
    case STDNM_DloFiles:
      return 5 * c + (v >= 11 ? 2 * c : 0) + c + (v >= 40 ? c64 : c) + (v >= 19 ? 1 : 0) +
             (v >= 13 ? 2 * c : 0);
    case STDNM_Files:
      return 5 * c + (v >= 15 ? 2 : 0) + (v >= 17 ? c : 0) + 2 * c;
    case STDNM_Labels:
      // For version 40 this comes to 3+2+1+2+1+3+1 = 13 bytes when compressed and 12+2+8+8+4+3+4 =
      // 41 when not.
      return 3 * c + 2 + (v >= 40 ? c64 : c) + 2 * c + (v >= 14 ? c : 0) + 3 + (v >= 16 ? c : 1);
    case STDNM_Types:
      return 4 * c + (v >= 33 ? (v >= 40 ? c64 : c) : 0) + 1 + (v >= 18 ? c : 0);
    case STDNM_UnqualifiedMembers: return 3 * c;
    case STDNM_Libraries: return 2 * c;
    case STDNM_Updates: return c + (v >= 21 ? 3 * c : 2 * c) + 4 + 3 * c;
    case STDNM_LinkedAgainsts: return 4 * c + 8;
    case STDNM_Stubs: return 3 * c + 2;
    case STDNM_Attributes: return 2 * c;
    case STDNM_HashDefineHashs: return c;
    // From version 38 one field changes from two fixed bytes to a compressible item: a compressed
    // record goes from at least 7 bytes to 6, an uncompressed one from 22 to 24.
    case STDNM_HashDefines: return 2 * c + (v >= 38 ? c : 2) + 3 * c;
    case STDNM_TraceRegions: return 2 + 2 * c;
    case STDNM_HeaderSymbols: return 3 * c;
    default: return 1;
  }
}

// ---------------------------------------------------------------------------
// Load configurations

int STDnm_TablesFromLoadConfiguration(int configuration, int32_t* wanted) {
  if (wanted == nullptr) return 1;
  for (int t = 0; t < ST_DNM_NUM_TABLES; ++t) wanted[t] = 0;
  switch (configuration) {
    case 0:
    case 1:
      for (int t = 0; t < ST_DNM_NUM_TABLES; ++t) wanted[t] = 1;
      return 0;
    case 2:
    case 3:
      break;
    case 4:
      wanted[STDNM_DloFiles] = 1;
      wanted[STDNM_DloFilesByOffset] = 1;
      wanted[STDNM_DloFileUpdateLinks] = 1;
      break;
    case 5:
    case 6:
      wanted[STDNM_Libraries] = 1;
      break;
    default:
      // An unknown number is reported but not refused: the caller gets the same minimal set as for
      // 2 and 3.
      ST_ErrorMessage("Unknown load configuration");
      break;
  }
  wanted[STDNM_Strings] = 1;
  wanted[STDNM_Attributes] = 1;
  return 0;
}

// Turns the configuration into state bits in the directory. It has to run before
// STDnm_AllocTables, which looks at those bits.
int STDnm_ApplyLoadConfiguration(STDnm* dnm) {
  if (dnm == nullptr) return 0;
  STDnm_TablesFromLoadConfiguration(dnm->loadConfiguration, dnm->wantedTables);
  for (int t = 0; t < ST_DNM_NUM_TABLES; ++t) {
    STTable& e = dnm->head[t];
    // A table already in memory keeps its state, even if the configuration does not want it.
    if (e.state & ST_TABLE_LOADED) continue;
    // The bit is cleared as well as set, so a second call with another configuration gives a
    // correct result.
    if (dnm->wantedTables[t] == 0) e.state |= ST_TABLE_NOT_WANTED;
    else e.state &= uint8_t(~ST_TABLE_NOT_WANTED);
  }
  return 0;
}

bool STDnm_IsTableLoaded(const STDnm* dnm, int t) {
  return dnm != nullptr && valid_kind(t) && (dnm->head[t].state & ST_TABLE_LOADED) != 0;
}

// ---------------------------------------------------------------------------
// Allocation

int STDnm_TableAlloc(STDnm* dnm, int t) {
  if (dnm == nullptr || !valid_kind(t)) return -1;
  return STTable_Alloc(&dnm->head[t], STDnm_TableCountField(dnm, t), STDnm_TableArrayField(dnm, t),
                       kKinds[t].elementSize);
}

int STDnm_TableFree(STDnm* dnm, int t) {
  if (dnm == nullptr || !valid_kind(t)) return -1;
  return STTable_Free(&dnm->head[t], STDnm_TableCountField(dnm, t), STDnm_TableArrayField(dnm, t));
}

// Goes through all kinds whatever each call answers, so one failure does not keep the rest
// allocated.
int STDnm_FreeTables(STDnm* dnm) {
  if (dnm == nullptr) return 0;
  for (int t = 0; t < ST_DNM_NUM_TABLES; ++t) STDnm_TableFree(dnm, t);
  return 0;
}

// Checks each claimed table size against the file and then allocates. It needs the directory from
// STDnm_ReadHead and the state bits set after it. On any failure all tables are freed again, so
// the caller never gets a partly allocated set. Without a file the size check is skipped.
int STDnm_AllocTables(GFile* gfile, STDnm* dnm) {
  if (dnm == nullptr) return -1;
  const char* name = gfile != nullptr && gfile->fileName != nullptr ? gfile->fileName : "UNKNOWN";
  for (int t = 0; t < ST_DNM_NUM_TABLES; ++t) {
    STTable& e = dnm->head[t];
    // What the directory claims must fit in the rest of the file before it
    // is allocated.
    if (gfile != nullptr && !(e.state & (ST_TABLE_NOT_WANTED | ST_TABLE_LOADED)) && e.max > 0) {
      int64_t minBytes = STDnm_TableMinFileBytes(t, int32_t(dnm->version), gfile->compressed);
      bool fits;
      if (minBytes > 0) {
        fits = STTable_MaxFitsFile(gfile, &e, minBytes) != 0;
      } else {
        // A "PACK"ed table unpacks to at most 9 bytes per packed byte.
        const int64_t left = STTable_BytesFromOffset(gfile, &e);
        // With 10 bytes left, at most 9 * 10 + 18 = 108 elements are accepted. The sum is done in
        // 64 bits so that a large file cannot overflow it, and a negative remainder always fails.
        fits = left >= 0 && int64_t(e.max) <= 9 * left + 18;
      }
      if (!fits) {
        // The file ends before the records its directory claims (the
        // table is named below).
        gf_set_reading(gfile, nullptr);
        gf_set_short(gfile);
        ST_ErrorMessage("[STDnm_AllocTables]: table \"%s\" of %d elements does not fit in \"%s\"",
                        kKinds[t].name, e.max, name);
        // Releases what earlier turns of the loop allocated.
        STDnm_FreeTables(dnm);
        return 1;
      }
    }
    // This is also called for tables that are not wanted; their state goes along in the directory
    // entry.
    if (STDnm_TableAlloc(dnm, t) != 0) {
      ST_ErrorMessageFlagged("Error while allocating tables for \"%s\"", name);
      STDnm_FreeTables(dnm);
      return 1;
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Table frame and payloads

int STDnm_TableStart(GFile* gfile, STDnm* dnm, int t, int write) {
  if (dnm == nullptr || !valid_kind(t)) return -1;
  gf_set_reading_table(gfile, kKinds[t].name);
  return STTable_Start(gfile, &dnm->head[t], write);
}

namespace {

// After table t, read from its recorded start, ended (r, the end step's
// answer, 0): a table read from the wrong place can still decode and end
// with its marker, but it then ends where no other table starts.
int ended_where_next_starts(GFile* gfile, STDnm* dnm, int t, int r) {
  // An earlier failure is passed on unchanged, and STFLAG_NoSanityCheck turns the comparison off.
  if (r != 0 || flag(STFLAG_NoSanityCheck)) return r;
  // All directory entries are handed over, since the next table in the file need not be the next
  // kind.
  if (STTable_CheckEndsWhereNextStarts(gfile, dnm->head, ST_DNM_NUM_TABLES, t,
                                       [](int k) { return STDnm_TableName(nullptr, k); },
                                       dnm->fileName) == 0)
    return 0;
  STDbg_ReportFileError(dnm->symTab, 1, "Corruption in symbol file is detected:\n%s",
                        dnm->fileName != nullptr ? dnm->fileName : "");
  return 1;
}

}  // namespace

// Closes the frame and, for a table read from its recorded start, also compares the end position
// with the other tables' starts.
int STDnm_TableEnd(GFile* gfile, STDnm* dnm, int t, int write) {
  if (dnm == nullptr || !valid_kind(t)) return -1;
  gf_set_reading_table(gfile, kKinds[t].name);
  // Decided before STTable_End, which is given the same directory entry to work on.
  const bool check = STTable_ReadsFromRecordedStart(&dnm->head[t], write);
  const int r = STTable_End(gfile, &dnm->head[t], write);
  return check ? ended_where_next_starts(gfile, dnm, t, r) : r;
}

namespace {

// Applies to reading only: a loaded table still has to be written out.
bool skip_loaded(const STDnm* dnm, int t, int write) {
  return !write && flag(STFLAG_keepLoadedTable) && (dnm->head[t].state & ST_TABLE_LOADED);
}

// While writing, the directory max is the element count.
void max_from_count(STDnm* dnm, int t, int write) {
  // While reading, max must stay as it is, because it is the directory's claim from which the
  // count is taken.
  if (write) dnm->head[t].max = *STDnm_TableCountField(dnm, t);
}

}  // namespace

// Reads or writes a table of bytes, packed or plain. When writing, the count comes from the slot
// and is copied to the directory entry; when reading, it comes from the directory entry.
int STDnm_ByteTableIO(GFile* gfile, STDnm* dnm, int t, int standalone, int write) {
  if (dnm == nullptr || !valid_kind(t)) return -1;
  if (skip_loaded(dnm, t, write)) return 0;
  max_from_count(dnm, t, write);
  STTable* e = &dnm->head[t];
  int32_t count = write ? *STDnm_TableCountField(dnm, t) : e->max;
  void** array = STDnm_TableArrayField(dnm, t);
  gf_set_reading_table(gfile, kKinds[t].name);
  // A table that is not standalone is not checked here, as the end comparison concerns a table's
  // own start and end.
  const bool check = standalone && STTable_ReadsFromRecordedStart(e, write);
  // The packed form needs version 37 or later and encoding type 0. A mapped table takes the plain
  // path, because its bytes are used as they lie in the file and cannot be unpacked in place.
  const int r = dnm->version >= 37 && !(e->state & ST_TABLE_MAPPED) && dnm->encodingType == 0
                    ? STTable_PackedByteArrayIO(gfile, e, count, array, standalone, write)
                    : STTable_ByteArrayIO(gfile, e, count, array, standalone, write);
  return check ? ended_where_next_starts(gfile, dnm, t, r) : r;
}

// Works like STDnm_ByteTableIO, but word tables have no packed form, so neither version nor
// encoding type matters here.
int STDnm_WordTableIO(GFile* gfile, STDnm* dnm, int t, int standalone, int write) {
  if (dnm == nullptr || !valid_kind(t)) return -1;
  if (skip_loaded(dnm, t, write)) return 0;
  max_from_count(dnm, t, write);
  STTable* e = &dnm->head[t];
  int32_t count = write ? *STDnm_TableCountField(dnm, t) : e->max;
  gf_set_reading_table(gfile, kKinds[t].name);
  return STTable_WordArrayIO(gfile, e, count, STDnm_TableArrayField(dnm, t), standalone, write);
}

// Marks the tables that can be used directly from the mapped file. It needs the sizes read by
// STDnm_ReadHead and must come before the tables are allocated. Mapping is optional, so the result
// is 0 even when nothing could be mapped.
int STDnm_MapTables(GFile* gfile, STDnm* dnm, int write) {
  if (write || dnm == nullptr || !flag(STFLAG_useFileMemoryMappingForDnm)) return 0;
  // Without a mapping no table is marked and all are read in the ordinary way. The handle and size
  // stay in the map for STDnm_Free.
  if (gf_memory_map(gfile, 1, &dnm->mapHandle, &dnm->mapSize) == gf_no_map_handle()) return 0;
  for (int t = 0; t < ST_DNM_NUM_TABLES; ++t) {
    if (dnm->head[t].max == 0) continue;
    if (STDnm_TableCanMap(dnm, t, gfile)) dnm->head[t].state |= ST_TABLE_MAPPED;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Growth

int STDnm_TableDouble(STDnm* dnm, int t, int32_t n) {
  if (dnm == nullptr || !valid_kind(t)) return -1;
  STTable& e = dnm->head[t];
  int32_t* count = STDnm_TableCountField(dnm, t);
  int32_t newMax = n;
  if (n < 0) {
    newMax = STTable_GrowStep("STDnm_TableDouble", kKinds[t].name, kKinds[t].elementSize, *count,
                              -n);
    // The growth step found no usable size, and the table is left as it was.
    if (newMax < 0) return -1;
    if (flag(STFLAG_reportTableDoubling))
      ST_InfoMessage("[STDnm_TableDouble] %s from %d to %d", kKinds[t].name, e.max, newMax);
  }
  e.max = newMax;
  STTable_AllocForBuild(&e, count, STDnm_TableArrayField(dnm, t), kKinds[t].elementSize);
  return 0;
}

// The negated argument selects growth in STDnm_TableDouble. Values below 1 are raised to 1, so 0
// also becomes a request for one element instead of a table of size 0.
int STDnm_TableGrow(STDnm* dnm, int t, int32_t n) {
  return STDnm_TableDouble(dnm, t, -(n > 1 ? n : 1));
}

int STDnm_TableSetSize(STDnm* dnm, int t, int32_t n) {
  int32_t* count = STDnm_TableCountField(dnm, t);
  // A null here covers both a null map and an unknown kind, so head may be used below.
  if (count == nullptr) return -1;
  // The build allocation takes the count for the elements the array holds:
  // until the array has grown to n, the count claims no more than the room
  // it had (what a builder wrote there is kept).
  const int32_t before = *count, room = dnm->head[t].max > 0 ? dnm->head[t].max : 0;
  *count = n < room ? n : room;
  // With a count of 10, room for 16 and n = 40, the count stands at 16 during this call, then
  // becomes 40, or 10 again if it fails.
  const int r = STDnm_TableDouble(dnm, t, n);
  *count = r == 0 ? n : before;
  return r;
}

// Differs from STDnm_TableSetSize in that the old count stands during the allocation, so elements
// written beyond it are not claimed. n must not be negative, since STDnm_TableDouble would take
// that as a growth request.
int STDnm_TableResize(STDnm* dnm, int t, int32_t n) {
  if (STDnm_TableDouble(dnm, t, n) != 0) return 1;
  *STDnm_TableCountField(dnm, t) = n;
  return 0;
}

// Allocates for building with the room the directory entry already names.
int STDnm_TableAllocFromHeadSize(STDnm* dnm, int t) {
  if (dnm == nullptr || !valid_kind(t)) return -1;
  return STDnm_TableDouble(dnm, t, dnm->head[t].max);
}

// Sizes table t after another table: if t2 has a max of 200 and n is 10, t gets room for 210
// elements.
int STDnm_TableReserveFromHeadSize(STDnm* dnm, int t, int t2, int32_t n) {
  if (dnm == nullptr || !valid_kind(t) || !valid_kind(t2)) return -1;
  return STDnm_TableDouble(dnm, t, dnm->head[t2].max + n);
}

// Does nothing when n more elements fit. Otherwise it asks for a quarter more than the count plus
// n, which keeps repeated small additions from reallocating each time.
int STDnm_TableEnsureRoom(STDnm* dnm, int t, int32_t n) {
  if (dnm == nullptr || !valid_kind(t)) return -1;
  int32_t count = *STDnm_TableCountField(dnm, t);
  if (int64_t(count) + n <= dnm->head[t].max) return 0;
  // With a count of 100, n = 10 and room for 105, the new room is 100 * 5 / 4 + 10 = 135.
  return STDnm_TableDouble(dnm, t, int32_t(int64_t(count) * 5 / 4 + n));
}

// -1 stands for nothing cached. STDnm_Create and STDnm_Read must call this because the zeroed
// record would otherwise point at element 0.
int STDnm_ResetLookupCaches(STDnm* dnm) {
  if (dnm == nullptr) return 0;
  dnm->sectionByIdCacheId = -1;
  dnm->sectionByIdCacheIndex = -1;
  dnm->labelByAdrCache = -1;
  dnm->sectionByAdrCache = -1;
  return 0;
}

// ---------------------------------------------------------------------------
// Header

int STDnm_ReadHead(GFile* g, STDnm* d) {
  const char* name = d->fileName != nullptr ? d->fileName : "UNKNOWN";
  gf_set_reading(g, "the header");
  uint32_t v = gf_read_u32(g);
  if (gf_has_error(g)) return ST_ReportIOError(g, 1, "reading .dnm header") != 0;
  d->version = v;
  // Compared in 64 bits, so a version with its top bit set stays a large number and is caught by
  // the upper limit below.
  if (int64_t(v) < ST_DNM_MIN_VERSION) {
    ST_ErrorMessage("\"%s\" has version %d, which is no longer supported", name, int32_t(v));
    return 1;
  }
  if (v > uint32_t(ST_DNM_DEV_VERSION)) {
    const char* prog = gen_getprogname();
    ST_ErrorMessage("\"%s\" has version %d, %s only supports up to version %d", name,
                    int32_t(v), prog != nullptr && *prog ? prog : "this utility",
                    ST_DNM_MAX_VERSION);
    return 1;
  }
  if (v == uint32_t(ST_DNM_DEV_VERSION))
    ST_WarningMessage("\"%s\" has version %d, which is the development version", name, int32_t(v));

  if (v >= 16) d->magic = gf_read_string(g);
  // Before version 20 the original value is a copy, not a shared pointer, because STDnm_Free
  // releases both strings. The update pair below follows the same rule with version 21.
  d->origMagic = v >= 20 ? gf_read_string(g) : dup_or_null(d->magic);
  if (v >= 16) d->updateMagic = gf_read_string(g);
  d->updateOrigMagic = v >= 21 ? gf_read_string(g) : dup_or_null(d->updateMagic);
  // An encoding that names no address mode is reported with the file; the
  // map reads as 32-bit when the checks are off.
  const uint8_t encoding = gf_read_u8(g);
  const bool knownMode = encoding == GADR_ENCODING_16BIT ||
                         encoding == GADR_ENCODING_16BIT_16SEG ||
                         encoding == GADR_ENCODING_32BIT || encoding == GADR_ENCODING_64BIT;
  d->addressMode = knownMode ? gadr_mode_from_encoding(encoding) : GADR_MODE_32BIT;
  d->endianFlag = gf_read_u8(g);
  d->runTimeRelocatable = gf_read_u8(g);
  d->optionByteA = gf_read_u8(g);
  d->isUpdate = gf_read_u8(g);
  d->inPlaceUpdate = v >= 16 ? gf_read_u8(g) : 0;
  gf_read_gadr(g, &d->textAdrA);
  // Older files have no second address; it is set to invalid because zero could be taken for a
  // real address.
  if (v >= 13) gf_read_gadr(g, &d->textAdrB);
  else d->textAdrB = gadr_invalid();
  if (v >= 19) {
    d->optionByteB = gf_read_u8(g);
    d->objectModuleFormat = gf_read_u8(g);
    d->objectModuleType = gf_read_u8(g);
    d->optionByteC = gf_read_u8(g);
  }
  // Defaults for files before version 25, which store neither unit.
  d->bytesPerTextAddressUnit = 1;
  d->bytesPerDataAddressUnit = 1;
  if (v >= 25) {
    d->fileTextDataOverlap = gf_read_u8(g);
    d->optionByteD = gf_read_u8(g);
    d->optionByteE = gf_read_u8(g);
    d->labelsHaveSectionIds = gf_read_u8(g);
    if (v >= 32) {
      d->bytesPerTextAddressUnit = gf_read_u8(g);
      d->bytesPerDataAddressUnit = gf_read_u8(g);
    } else {
      // Versions 25 to 31 keep both units in one byte. If the high half is zero, the byte holds
      // for both: 0x02 gives 2 and 2. Otherwise the low half is for text and the high half for
      // data: 0x21 gives 1 and 2. A stored 0 means 1.
      uint8_t b = gf_read_u8(g);
      if (b == 0) b = 1;
      if (b & 0xF0) {
        d->bytesPerTextAddressUnit = b & 15;
        d->bytesPerDataAddressUnit = b >> 4;
      } else {
        d->bytesPerTextAddressUnit = b;
        d->bytesPerDataAddressUnit = b;
      }
    }
    d->optionByteF = gf_read_u8(g);
    d->optionByteG = gf_read_u8(g);
    d->optionByteH = gf_read_u8(g);
  }
  if (v >= 29) {
    d->strictTextData = gf_read_u8(g);
    d->cppAbiStyle = gf_read_u8(g);
    d->cppMangleStyle = gf_read_u8(g);
    d->optionByteI = gf_read_u8(g);
  } else {
    // Older files do not store this flag, so it is derived from the text unit, which must have
    // been read by now.
    d->strictTextData = d->bytesPerTextAddressUnit == 2 ? 1 : 0;
  }
  d->execMtime = gf_read_u32(g);
  if (v >= 22) {
    d->iDloFileUpdateLinkBase = gf_read_u32(g);
    d->iLinkLabelUpdateLinkBase = gf_read_u32(g);
  }
  // All bits set is the value for files before version 31, the same as in a map from STDnm_Create.
  d->optionWordA = 0xFFFFFFFFu;
  d->optionWordB = 0xFFFFFFFFu;
  if (v >= 31) {
    d->fileNumTextLabelsByAdr = gf_read_u32(g);
    d->encodingType = gf_read_u8(g);
    uint8_t f = gf_read_u8(g);
    // Up to version 42, a byte with bits 1 to 7 all set is not taken as seven flags. Bit 0 is kept
    // and the others are replaced by STDNM_FLAG_SYMTAB_4, so 0xFE becomes that flag alone. A byte
    // such as 0x7F is left unchanged.
    if (v <= 42 && (f & 0xFE) == 0xFE) f = uint8_t((f & 1) | STDNM_FLAG_SYMTAB_4);
    d->dnmFlags = f;
    d->optionByteJ = gf_read_u8(g);
    d->optionByteK = gf_read_u8(g);
    d->optionWordA = gf_read_u32(g);
    d->optionWordB = gf_read_u32(g);
  }
  d->numTables = gf_read_u8(g);
  // A file may list more or fewer tables than are known here. If it lists 40, only the first 36
  // entries are kept; if it lists 30, the last 6 stay as they were in the cleared record.
  int kept = d->numTables < int(ST_DNM_NUM_TABLES) ? int(d->numTables) : int(ST_DNM_NUM_TABLES);
  gf_set_reading(g, "the table directory");
  // The last argument selects the directory form from version 40 on. Writing and correcting the
  // offsets must use the same test.
  STTable_ReadDirectory(g, d->head, kept, d->numTables, v >= 40);
  // A header cut short is refused for what it is, before its fields (read
  // as 0 past the end) are judged.
  if (gf_has_error(g)) return ST_ReportIOError(g, 1, "reading .dnm header") != 0 ? 1 : 0;
  if (!knownMode)
    ST_ErrorMessage("[STDnm_ReadHead] \"%s\" has an unknown address-mode encoding (%d)", name,
                    encoding);

  // Tables that the file's version does not have, and the table that is
  // only ever built in memory, are empty whatever the directory says.
  if (v < 42 && d->head[STDNM_HeaderSymbols].max > 0)
    ST_WarningMessage("[STDnm_HeaderSymbolTableIO]: unsupported format\n");
  for (int t = 0; t < ST_DNM_NUM_TABLES; ++t) {
    if (int64_t(v) < kKinds[t].firstVersion) {
      // A version 30 file that claims HashDefines, which start at version 36, thus gets neither
      // memory nor a read for them.
      d->head[t].max = 0;
      d->head[t].offset = 0;
    }
  }
  d->head[STDNM_CppTypesByRevUseName].option1 = 0;

  // Separate working copies of the two file fields. STDnm_WriteHead writes the file fields, not
  // these.
  if (v >= 25) d->textDataOverlap = d->fileTextDataOverlap;
  if (v >= 31) d->numTextLabelsByAdr = d->fileNumTextLabelsByAdr;
  // With the checks switched off, an unknown address mode is only reported and reading goes on in
  // 32-bit mode.
  if (!flag(STFLAG_NoSanityCheck) && (!knownMode || STDnm_CheckHeadSanity(d) != 0)) {
    STDbg_ReportFileError(d->symTab, 1, "Corruption in symbol file is detected:\n%s", name);
    return 1;
  }
  return ST_ReportIOError(g, 0, "reading .dnm header") != 0 ? 1 : 0;
}

// Writes the directory with sizes but before the table positions are known. Its place in the file
// is returned through directoryPosition for STDnm_FixTableOffsets.
int STDnm_WriteHead(GFile* g, STDnm* d, int64_t* directoryPosition) {
  uint32_t v = d->version;
  gf_write_u32(g, v);
  if (v >= 16) gf_write_string(g, d->magic);
  if (v >= 20) gf_write_string(g, d->origMagic);
  if (v >= 16) gf_write_string(g, d->updateMagic);
  if (v >= 21) gf_write_string(g, d->updateOrigMagic);
  gf_write_u8(g, uint8_t(gadr_encoding_from_mode(d->addressMode)));
  gf_write_u8(g, d->endianFlag);
  gf_write_u8(g, d->runTimeRelocatable);
  gf_write_u8(g, d->optionByteA);
  gf_write_u8(g, d->isUpdate);
  if (v >= 16) gf_write_u8(g, d->inPlaceUpdate);
  gf_write_gadr(g, &d->textAdrA);
  if (v >= 13) gf_write_gadr(g, &d->textAdrB);
  if (v >= 19) {
    gf_write_u8(g, d->optionByteB);
    gf_write_u8(g, d->objectModuleFormat);
    gf_write_u8(g, d->objectModuleType);
    gf_write_u8(g, d->optionByteC);
  }
  if (v >= 25) {
    gf_write_u8(g, d->fileTextDataOverlap);
    gf_write_u8(g, d->optionByteD);
    gf_write_u8(g, d->optionByteE);
    gf_write_u8(g, d->labelsHaveSectionIds);
    if (v >= 32) {
      gf_write_u8(g, d->bytesPerTextAddressUnit);
      // The reverse of the one-byte form read by STDnm_ReadHead: equal units are stored plainly,
      // while text 1 and data 2 give 0x21. Both values must fit in four bits for the reader to get
      // them back.
      gf_write_u8(g, d->bytesPerDataAddressUnit);
    } else if (d->bytesPerTextAddressUnit == d->bytesPerDataAddressUnit) {
      gf_write_u8(g, d->bytesPerTextAddressUnit);
    } else {
      gf_write_u8(g, uint8_t(d->bytesPerTextAddressUnit | (d->bytesPerDataAddressUnit << 4)));
    }
    gf_write_u8(g, d->optionByteF);
    gf_write_u8(g, d->optionByteG);
    gf_write_u8(g, d->optionByteH);
  }
  if (v >= 29) {
    gf_write_u8(g, d->strictTextData);
    gf_write_u8(g, d->cppAbiStyle);
    gf_write_u8(g, d->cppMangleStyle);
    gf_write_u8(g, d->optionByteI);
  }
  gf_write_u32(g, d->execMtime);
  if (v >= 22) {
    gf_write_u32(g, d->iDloFileUpdateLinkBase);
    gf_write_u32(g, d->iLinkLabelUpdateLinkBase);
  }
  if (v >= 31) {
    gf_write_u32(g, d->fileNumTextLabelsByAdr);
    gf_write_u8(g, d->encodingType);
    gf_write_u8(g, d->dnmFlags);
    gf_write_u8(g, d->optionByteJ);
    gf_write_u8(g, d->optionByteK);
    gf_write_u32(g, d->optionWordA);
    gf_write_u32(g, d->optionWordB);
  }
  // The current number of tables is written, not the numTables of the file once read, so that it
  // matches the directory that follows.
  gf_write_u8(g, ST_DNM_NUM_TABLES);
  STTable_WriteDirectory(g, d->head, ST_DNM_NUM_TABLES, directoryPosition, v >= 40);
  return ST_ReportIOError(g, 0, "writing .dnm header") != 0 ? 1 : 0;
}

// Runs after all tables are written, since only then does each entry hold its final offset.
int STDnm_FixTableOffsets(GFile* g, STDnm* d, int64_t directoryPosition) {
  STTable_RewriteDirectoryOffsets(g, d->head, ST_DNM_NUM_TABLES, directoryPosition,
                                  d->version >= 40);
  return ST_ReportIOError(g, 0, "fixing .dnm table offsets") != 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Table groups

namespace {

// The table groups in reading order; the step code of group i is 6 + i.
int table_group_io(GFile* g, STDnm* d, int group, int write) {
  switch (group) {
    case 0: return STDnm_StringTableIO(g, d, write);
    case 1: return STDnm_SectionTableIO(g, d, write);
    case 2: return STDnm_DloFileTableIO(g, d, write);
    case 3: return STDnm_SourceFileTableIO(g, d, write);
    case 4: return STDnm_LinkLabelTableIO(g, d, write);
    case 5: return STDnm_UserTypeTableIO(g, d, write);
    case 6: return STDnm_UnqualifiedMemberTableIO(g, d, write);
    case 7: return STDnm_LibraryTableIO(g, d, write);
    case 8: return STDnm_UpdateInfoTableIO(g, d, write);
    case 9: return STDnm_LinkAgainstTableIO(g, d, write);
    case 10: return STDnm_LinkageStubTableIO(g, d, write);
    case 11: return STDnm_AttributeTableIO(g, d, write);
    case 12: return STDnm_HashDefineTableIO(g, d, write);
    case 13: return STDnm_TraceRegionTableIO(g, d, write);
    case 14: return STDnm_HeaderSymbolTableIO(g, d, write);
    default: return 1;
  }
}

// kNumGroups must match the cases above, since one group too many would hit the default and fail
// each read and write. Steps 1 to 5 belong to the stages before the tables, so group 0 reports 6
// and group 14 reports 20, just below the 21 for closing.
enum { kNumGroups = 15, kFirstGroupStep = 6 };

}  // namespace

// ---------------------------------------------------------------------------
// Whole name maps

STDnm* STDnm_Create(int32_t version, const char* fileName) {
  auto* d = static_cast<STDnm*>(gen_hook_calloc(1, sizeof(STDnm)));
  if (d == nullptr) return nullptr;
  // Tells STDnm_Free to release the record too. A record supplied by the caller of STDnm_Read
  // leaves this at 0.
  d->fOwnsRecord = 1;
  d->refCount = 1;
  d->version = uint32_t(version);
  // 0 would be a valid position, so -1 is needed for a map without one; the same holds for the
  // archive indexes.
  d->dnmIndex = -1;
  d->iArchiveExec = d->iArchiveDnm = d->iArchiveQfl = -1;
  // STDnm_Free hands both values to gf_close_memory_map even if nothing was ever mapped.
  d->mapHandle = d->mapSize = ~uint64_t(0);
  d->addressMode = gadr_get_mode();
  d->textAdrA = d->textAdrB = gadr_invalid();
  d->bytesPerTextAddressUnit = d->bytesPerDataAddressUnit = 1;
  d->optionWordA = d->optionWordB = 0xFFFFFFFFu;
  d->numTables = ST_DNM_NUM_TABLES;
  if (fileName != nullptr) {
    // Two separate copies, because each name is freed on its own.
    d->fileName = gen_strdup(fileName);
    d->displayName = gen_strdup(fileName);
  }
  STDnm_ResetLookupCaches(d);
  return d;
}

// Reads a whole map in fixed stages: header, mapping, load configuration, allocation, table
// groups, closing and sanity check. The first stage that fails sets step, which skips the later
// ones and appears in the final message. A map that is returned has one reference; on failure the
// result is null.
STDnm* STDnm_Read(STDnm* dnm, FILE* stream, const char* path, int loadConfiguration) {
  STDnm* d = dnm;
  if (d == nullptr) {
    d = static_cast<STDnm*>(gen_hook_calloc(1, sizeof(STDnm)));
    if (d == nullptr) return nullptr;
    std::memset(d, 0, sizeof *d);
    d->fOwnsRecord = 1;
  } else {
    // A supplied record is overwritten without freeing anything, so it must not hold a live map.
    std::memset(d, 0, sizeof *d);
  }
  int step = 0;
  d->displayName = path != nullptr ? gen_replace_ext(path, ".dnm") : nullptr;
  d->fileName = path != nullptr ? gen_replace_ext(path, ".dnm") : nullptr;
  d->dlaFileName = path != nullptr ? gen_replace_ext(path, ".dla") : nullptr;
  d->mapHandle = d->mapSize = ~uint64_t(0);
  // A given stream is read under the caller's path; otherwise the .dnm name made from the path is
  // opened.
  GFile* g = gf_open(nullptr, stream, stream != nullptr ? path : d->fileName);
  if (g == nullptr) {
    step = 1;
  } else {
    d->fReading = 1;
    d->gfile = g;
    d->loadConfiguration = loadConfiguration;
    d->dnmIndex = -1;
    d->iArchiveExec = d->iArchiveDnm = d->iArchiveQfl = -1;
    STDnm_ResetLookupCaches(d);
    if (STDnm_ReadHead(g, d) != 0) step = 2;
  }
  // The mode is known only from the header and is set before the tables are read. It is set once
  // more after them.
  if (step == 0 && flag(STFLAG_setGAdrModeOnBuildReadWrite)) gadr_set_mode(d->addressMode);
  // This order is required: mapping needs the directory sizes, and allocation needs the state bits
  // that the mapping and the load configuration set.
  if (step == 0 && STDnm_MapTables(g, d, 0) != 0) step = 3;
  if (step == 0 && STDnm_ApplyLoadConfiguration(d) != 0) step = 4;
  if (step == 0 && STDnm_AllocTables(g, d) != 0) step = 5;
  for (int group = 0; step == 0 && group < kNumGroups; ++group)
    if (table_group_io(g, d, group, 0) != 0) step = kFirstGroupStep + group;
  if (step == 0) {
    d->gfile = nullptr;
    // The error state lives in the open file, so it has to be fetched before closing.
    int failed = gf_has_error(g);
    gf_close(g);
    // Keeps the failure path below from closing the file a second time.
    g = nullptr;
    if (failed) step = 21;
  }
  if (step == 0) {
    d->fReading = 0;
    d->refCount = 1;
    if (flag(STFLAG_setGAdrModeOnBuildReadWrite)) gadr_set_mode(d->addressMode);
    // Runs last because it judges the complete map. STFLAG_NoSanityCheck skips it.
    if (!flag(STFLAG_NoSanityCheck) && STDnm_CheckSanity(d) != 0) {
      STDbg_ReportFileError(d->symTab, 1, "Corruption in symbol file is detected:\n%s",
                            d->fileName != nullptr ? d->fileName : "");
      step = 30;
    } else {
      return d;
    }
  }
  // Saved at once, because closing and freeing may change errno before the message is printed.
  int err = errno;
  if (g != nullptr) gf_close(g);
  d->fReading = 0;
  d->gfile = nullptr;
  ST_ErrorMessage("failed while reading \"%s\" (pos %d, errno %d)",
                  d->fileName != nullptr ? d->fileName : "", step, err);
  // A record allocated here is released whole. A supplied record stays with its caller and only
  // its tables are freed.
  if (d->fOwnsRecord) {
    STDnm_Free(d);
  } else {
    STDnm_FreeTables(d);
  }
  return nullptr;
}

// Writes the map completely to a temporary file and then renames it over the target, so a failure
// at any stage leaves the existing map untouched. Returns 0 on success and 1 otherwise.
int STDnm_Write(STDnm* d) {
  if (d == nullptr || d->fileName == nullptr) return 1;
  // The temporary file is created beside the name map, exclusively and
  // for its owner alone, so that a file or link planted under its name is
  // never written through.
  char* dir = gen_dirname(d->fileName);
  const size_t dirLength = dir != nullptr ? std::strlen(dir) : 0;
  const bool endsInSeparator =
      dirLength > 0 && (dir[dirLength - 1] == '/' || dir[dirLength - 1] == '\\');
  // A directory that already ends in a separator, such as the root, gets no second one, and
  // without a directory the bare name is used.
  char* tmp = gen_strcat4(dir != nullptr ? dir : "", dir == nullptr || endsInSeparator ? "" : "/",
                          kTempBase, kTempExtension);
  gen_hook_free(dir);
  FILE* stream = tmp != nullptr
                     ? gen_mkstemps_stream(tmp, int(sizeof kTempExtension) - 1, "wb")
                     : nullptr;
  // Kept apart from stream, which is cleared after closing, so that the clean-up still knows
  // whether there is a file to remove.
  const bool created = stream != nullptr;
  bool failed = !created;
  GFile* g = nullptr;
  if (!failed) {
    g = gf_create(nullptr, stream, tmp, GF_KIND_NAME_MAP, flag(STFLAG_compress) ? 1 : 0,
                  d->addressMode, flag(STFLAG_useDescriptors) ? 1 : 0, d->version >= 27 ? 1 : 0);
    failed = g == nullptr;
  }
  if (!failed) {
    d->fWriting = 1;
    // The directory is written before the tables: its sizes are the element
    // counts (the room a build reserved is not written), and 0 for tables
    // the version does not have.
    for (int t = 0; t < ST_DNM_NUM_TABLES; ++t) {
      bool present = int64_t(d->version) >= kKinds[t].firstVersion;
      // This changes the map in memory too: after a write, max equals the count, and room reserved
      // by a build is no longer recorded.
      d->head[t].max = present ? *STDnm_TableCountField(d, t) : 0;
      if (!present) d->head[t].offset = 0;
    }
    int64_t directory = 0;
    // When writing, STDnm_MapTables returns at once without marking anything.
    failed = STDnm_WriteHead(g, d, &directory) != 0 || STDnm_MapTables(g, d, 1) != 0;
    for (int group = 0; !failed && group < kNumGroups; ++group)
      failed = table_group_io(g, d, group, 1) != 0;
    if (!failed) failed = STDnm_FixTableOffsets(g, d, directory) != 0;
    if (!failed) {
      // Write errors can gather in the file object without failing a single call, so they are
      // asked for once before it is closed.
      failed = gf_has_error(g) != 0;
      gf_close(g);
      g = nullptr;
    }
  }
  // The GFile does not own the stream: what it buffered is written here.
  if (stream != nullptr) {
    // Still open here only if an earlier step failed.
    if (g != nullptr) gf_close(g);
    g = nullptr;
    // Buffered data may reach the disk only now, so a full disk can show up at this point and must
    // prevent the rename.
    if (std::fclose(stream) != 0) failed = true;
    stream = nullptr;
  }
  // Written for its owner alone, the finished map takes the mode any newly
  // created file would have before it replaces the target.
  if (!failed) failed = gen_chmod_as_created(tmp) < 0;
  if (!failed) {
    VORNE_LogPrintfRaw("libst", "STDnm_Write: begin to move %s into %s", tmp, d->fileName);
    // The stream is closed by now, and both names are in the same directory, so this does not have
    // to copy between file systems.
    failed = gen_rename(tmp, d->fileName) != 0;
  }
  if (!failed) {
    VORNE_LogStringRaw("libst", "STDnm_Write: end to move file");
    gen_hook_free(tmp);
    d->fWriting = 0;
    return 0;
  }
  d->fWriting = 0;
  // If creation failed, no file belongs to this call and nothing may be deleted.
  if (created) gen_remove(tmp);
  // The message uses the temporary name, so it has to come before that string is freed.
  ST_ErrorMessageFlagged("failed to write \"%s\"", tmp != nullptr ? tmp : d->fileName);
  gen_hook_free(tmp);
  return 1;
}

// Releases everything the map holds without looking at the reference count, so holders of a shared
// map should use STDnm_DetachFrom. Whatever is reached through table records goes first, then the
// tables, then the strings of the map itself.
int STDnm_Free(STDnm* d) {
  if (d == nullptr) return 0;
  VORNE_LogPrintfRaw("libst", "STDnm_Free: %s", d->fileName != nullptr ? d->fileName : "");
  if (d->origDnm != nullptr || d->prevUpdateDnm != nullptr || d->nextUpdateDnm != nullptr)
    ST_WarningMessage("[STDnm_Free]: update links present for \"%s\"",
                      d->fileName != nullptr ? d->fileName : "");
  // Each dlo file holds a reference to its dbg object, which has to be given back while the record
  // still exists.
  auto* dlos = static_cast<STDloFile*>(*STDnm_TableArrayField(d, STDNM_DloFiles));
  for (int32_t i = 0; dlos != nullptr && i < *STDnm_TableCountField(d, STDNM_DloFiles); ++i) {
    if (dlos[i].dbg != nullptr) STDbg_DetachFrom(dlos[i].dbg);
    dlos[i].dbg = nullptr;
  }
  gf_close_memory_map(d->gfile, d->mapHandle, d->mapSize);
  // Files is not a mappable kind, so its records are still readable after the mapping has been
  // closed.
  auto* files = static_cast<STSourceFile*>(*STDnm_TableArrayField(d, STDNM_Files));
  for (int32_t i = 0; files != nullptr && i < *STDnm_TableCountField(d, STDNM_Files); ++i) {
    // These belong to the single record and would be lost once STDnm_FreeTables drops the array.
    free_string(&files[i].explicitPath);
    free_string(&files[i].resolvedPath);
    gen_free_and_null(&files[i].ownedValue);
  }
  free_string(&d->directory);
  STDnm_FreeTables(d);
  free_string(&d->displayName);
  free_string(&d->fileName);
  free_string(&d->dlaFileName);
  free_string(&d->execFileName);
  free_string(&d->execFileNameCopy);
  free_string(&d->archiveName);
  // Members extracted from a symbol archive are removed with the list.
  ST_RemoveExtractedFiles(d->symTab, &d->archiveMembers);
  // The first call releases what a list holds, the second the list object itself.
  for (STNamedAdrList** list : {&d->offsets, &d->runTimeOffsets, &d->initOffsets}) {
    ST_NamedAdrListFree(*list);
    gen_free_and_null(list);
  }
  d->iArchiveExec = d->iArchiveDnm = d->iArchiveQfl = -1;
  free_string(&d->magic);
  free_string(&d->origMagic);
  free_string(&d->updateMagic);
  free_string(&d->updateOrigMagic);
  // A supplied record stays with its owner, which is why the pointers above were set to null and
  // the indexes to -1.
  if (d->fOwnsRecord) gen_hook_free(d);
  return 0;
}

// Each call adds one reference that must be balanced by one STDnm_DetachFrom.
STDnm* STDnm_AttachTo(STDnm* d) {
  if (d == nullptr) return nullptr;
  VORNE_LogPrintfRaw("libst", "STDnm_AttachTo: %s", d->fileName != nullptr ? d->fileName : "");
  ++d->refCount;
  return d;
}

// The result is always null, so a holder can clear its pointer in the same statement.
STDnm* STDnm_DetachFrom(STDnm* d) {
  if (d == nullptr) return nullptr;
  VORNE_LogPrintfRaw("libst", "STDnm_DetachFrom: %s", d->fileName != nullptr ? d->fileName : "");
  // The old value is compared: going from 2 to 1 keeps the map, going from 1 to 0 frees it. After
  // that the pointer must not be used.
  if (d->refCount-- == 1) STDnm_Free(d);
  return nullptr;
}

// Consistency checks of a name map read from a file: the header with its
// directory, and the table sizes once the tables are read.

#include <cstddef>
#include <cstdint>

#include "gen_host.h"
#include "gen_mem.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmrec.h"
#include "base/st_message.h"

namespace {

// Decides whether a name map read from a file is consistent, stopping at the first fault and
// answering 1, or 0 when none is found. The head check tests the header fields, then the directory
// entries, then pairs of tables whose sizes depend on each other; the size check compares the
// tables in memory with that directory. The record checks judge one record at a time against
// directory maxima. The checks of index tables, string indexes and hash-define chains scan whole
// tables through their counts and arrays, so those tables must be loaded first. The name map
// itself is not modified.
struct IndexRule {
  int index;
  int base;
  const char* message;
};

// Pairs of tables where the first may not be longer than the second: 12 FilesByBaseName entries
// over 10 Files records fail. Each message takes the two maxima as ints in that order, so a new
// row needs the same two placeholders. HashDefineHashs has no row because its length is not tied
// to HashDefines; its entries are tested in STDnm_CheckHashDefineLinks.
const IndexRule kIndexRules[] = {
    {STDNM_FilesByBaseName, STDNM_Files,
     "[STDnm_CheckHeadSanity] Invalid SourceFileByBaseNames max %d > SourceFiles max %d"},
    {STDNM_FilesByRelName, STDNM_Files,
     "[STDnm_CheckHeadSanity] Invalid SourceFileByRelNames max %d > SourceFiles max %d"},
    {STDNM_FilesByFullName, STDNM_Files,
     "[STDnm_CheckHeadSanity] Invalid SourceFileByFullNames max %d > SourceFiles max %d"},
    {STDNM_DloFilesByOffset, STDNM_DloFiles,
     "[STDnm_CheckHeadSanity] Invalid DloFileByOffsets max %d > DloFiles max %d"},
    {STDNM_DloFileUpdateLinks, STDNM_DloFiles,
     "[STDnm_CheckHeadSanity] Invalid DloFileUpdateLinks max %d > DloFiles max %d"},
    {STDNM_LabelsByAdr, STDNM_Labels,
     "[STDnm_CheckHeadSanity] Invalid LinkLabelByAdrs max %d > LinkLabel max %d"},
    {STDNM_LabelsByUseName, STDNM_Labels,
     "[STDnm_CheckHeadSanity] Invalid LinkLabelByUseNames max %d > LinkLabel max %d"},
    {STDNM_LabelsByMangledName, STDNM_Labels,
     "[STDnm_CheckHeadSanity] Invalid LinkLabelByMangledNames max %d > LinkLabel max %d"},
    {STDNM_LabelsByLinkName, STDNM_Labels,
     "[STDnm_CheckHeadSanity] Invalid LinkLabelByLinkNames max %d > LinkLabel max %d"},
    {STDNM_StaticLabels, STDNM_Labels,
     "[STDnm_CheckHeadSanity] Invalid LinkLabelByStaticIDbgSyms max %d > LinkLabel max %d"},
    {STDNM_LabelUpdateLinks, STDNM_Labels,
     "[STDnm_CheckHeadSanity] Invalid LinkLabelUpdateLinks max %d > LinkLabel max %d"},
    {STDNM_LabelsByAgainstAdr, STDNM_Labels,
     "[STDnm_CheckHeadSanity] Invalid LinkLabelByAdrAgainsts max %d > LinkLabel max %d"},
    {STDNM_LabelsByReg, STDNM_Labels,
     "[STDnm_CheckHeadSanity] Invalid LinkLabelByRegs max %d > LinkLabel max %d"},
    {STDNM_LabelsByRegPlusOffset, STDNM_Labels,
     "[STDnm_CheckHeadSanity] Invalid LinkLabelByRegPlusOffsets max %d > LinkLabel max %d"},
    {STDNM_TypesByMangledName, STDNM_Types,
     "[STDnm_CheckHeadSanity] Invalid TypeByMangledNames max %d > Types max %d"},
    {STDNM_TypesByUseName, STDNM_Types,
     "[STDnm_CheckHeadSanity] Invalid TypeByUseNames max %d > Types max %d"},
    {STDNM_CppTypesByRevUseName, STDNM_Types,
     "[STDnm_CheckHeadSanity] Invalid CppTypesByRevUseName max %d > Types max %d"},
    {STDNM_SectionsByAdr, STDNM_Sections,
     "[STDnm_CheckHeadSanity] Invalid SectionByAdr max %d > Section max %d"},
    {STDNM_StubsByLinkName, STDNM_Stubs,
     "[STDnm_CheckHeadSanity] Invalid LinkageStubByLinkNames max %d > LinkageStubs max %d"},
    {STDNM_StubsByAdr, STDNM_Stubs,
     "[STDnm_CheckHeadSanity] Invalid LinkageStubByAdrs max %d > LinkageStubs max %d"},
};

// Returns 1 so that a check can report and leave in one statement. The format must take exactly
// one int, which is why 64-bit values call ST_ErrorMessage directly.
int fail(const char* format, int value) {
  ST_ErrorMessage(format, value);
  return 1;
}

}  // namespace

int STDnm_CheckHeadSanity(const STDnm* d) {
  if (d == nullptr) return 1;
  if (d->version < 10 || d->version > 94)
    return fail("[STDnm_CheckHeadSanity] Invalid dnm version (%d)", int(d->version));
  if (d->addressMode > 3)
    return fail("[STDnm_CheckHeadSanity] Invalid address mode (%d)", int(d->addressMode));
  if (d->endianFlag > 1)
    return fail("[STDnm_CheckHeadSanity] Invalid endian flag (%d)", d->endianFlag);
  if (d->objectModuleFormat > 3)
    return fail("[STDnm_CheckHeadSanity] Invalid object module format (%d)",
                d->objectModuleFormat);
  if (d->objectModuleType > 3)
    return fail("[STDnm_CheckHeadSanity] Invalid object module type (%d)", d->objectModuleType);
  // Zero is refused as well as large values, since an address unit has to hold at least one byte.
  if (d->bytesPerTextAddressUnit == 0 || d->bytesPerTextAddressUnit > 32)
    return fail("[STDnm_CheckHeadSanity] Invalid bytes per text address unit (%d)",
                d->bytesPerTextAddressUnit);
  if (d->bytesPerDataAddressUnit == 0 || d->bytesPerDataAddressUnit > 32)
    return fail("[STDnm_CheckHeadSanity] Invalid bytes per data address unit (%d)",
                d->bytesPerDataAddressUnit);
  if (d->cppAbiStyle > 7)
    return fail("[STDnm_CheckHeadSanity] Invalid C++ ABI style (%d)", d->cppAbiStyle);
  if (d->cppMangleStyle > 6)
    return fail("[STDnm_CheckHeadSanity] Invalid C++ mangle style (%d)", d->cppMangleStyle);
  if (d->encodingType > 1)
    return fail("[STDnm_CheckHeadSanity] Invalid encodingType (%d)", d->encodingType);
  if (d->numTables > ST_DNM_MAX_FILE_TABLES)
    return fail("[STDnm_CheckHeadSanity] Invalid numTables (%d)", d->numTables);
  // A file may announce up to 76 tables but head has 36 slots, so the loop is capped: 50 tables
  // give 36 checks, 30 tables give 30.
  int n = d->numTables < ST_DNM_NUM_TABLES ? d->numTables : int(ST_DNM_NUM_TABLES);
  for (int i = 0; i < n; ++i) {
    const STTable& e = d->head[i];
    if (e.offset < 0) {
      ST_ErrorMessage("[STDnm_CheckHeadSanity] Invalid offset 0x%I64x for table with index %d",
                      e.offset, i);
      return 1;
    }
    if (e.max < 0) {
      ST_ErrorMessage("[STDnm_CheckHeadSanity] Invalid max %d for table with index %d", e.max, i);
      return 1;
    }
    if (e.reserved > 20) {
      ST_ErrorMessage("[STDnm_CheckHeadSanity] Invalid max %d for table with index %d",
                      int(e.reserved), i);
      return 1;
    }
  }
  // These rules read head slots up to 35 even when numTables is smaller, so slots the file did not
  // fill must already hold a usable max. Zero works, because the base maxima inside numTables were
  // found non-negative above.
  for (const IndexRule& r : kIndexRules) {
    if (d->head[r.index].max > d->head[r.base].max) {
      ST_ErrorMessage(r.message, d->head[r.index].max, d->head[r.base].max);
      return 1;
    }
  }
  return 0;
}

int STDnm_CheckSanity(STDnm* d) {
  if (d == nullptr) return 1;
  int n = d->numTables < ST_DNM_NUM_TABLES ? d->numTables : int(ST_DNM_NUM_TABLES);
  for (int i = 0; i < n; ++i) {
    bool wanted = d->wantedTables[i] != 0;
    // A table with a directory max of 500 must hold 500 elements when wanted and 0 when not, so
    // this catches both a short load and a table filled against the load configuration.
    int32_t expected = wanted ? d->head[i].max : 0;
    int32_t count = *STDnm_TableCountField(d, i);
    if (count != expected) {
      ST_ErrorMessage("[STDnm_CheckSanity] max %d for table with index %d (%s) != table size %d",
                      expected, i, wanted ? "loaded" : "not loaded", count);
      return 1;
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Record checks

namespace {

// The record checks measure against the directory rather than the counts in memory, so a record
// can be judged even when the table it refers to was not loaded.
int32_t dir_max(const STDnm* d, int t) { return d->head[t].max; }

// A string index of a record must lie in the Strings table.
bool bad_iss(const char* check, const STDnm* d, const char* field, int64_t v) {
  // With a Strings max of 100, 99 passes and 100 fails. With a max of 0 even index 0 fails, unlike
  // in STDnm_CheckStringIndexes, which accepts 0 whatever the size.
  if (v >= 0 && v < dir_max(d, STDNM_Strings)) return false;
  ST_ErrorMessage("[%s] Invalid %s (0x%I64x)", check, field, v);
  return true;
}

// For fields where -1 means "none": with n at 5, -1 and 0 to 4 pass, while -2 and 5 fail.
bool none_or_below(int64_t v, int64_t n) { return v == -1 || (v >= 0 && v < n); }

// The accepted codes have gaps: 17 to 29 and 32 to 254 are refused.
bool valid_language(int v) { return (v >= 0 && v <= 16) || v == 30 || v == 31 || v == 255; }

bool valid_time(int64_t v) {
  // The upper limit moves with the clock, so a record refused now can pass later. The sum is
  // formed in 64 bits, so a time near the 32-bit maximum does not wrap.
  return v >= 0 && v <= int64_t(gen_time(nullptr)) + 8640000;
}

}  // namespace

// Tests only sc. The string fields of a section are left to STDnm_CheckStringIndexes, which covers
// them even when record checks are on.
int STDnm_CheckSectionSanity(const STDnm*, const STSection* r) {
  if (r->sc >= 43) return fail("[STDnm_CheckSectionSanity] Invalid sc (%d)", r->sc);
  return 0;
}

// Gathers the bounds that STDnm_LinkLabelFault tests a label against. They depend only on the
// directory, so a loop over many labels can compute them once and reuse them.
STLinkLabelLimits STDnm_LinkLabelLimits(const STDnm* d) {
  // A directory size below 0 holds nothing.
  auto size = [](int32_t n) { return uint64_t(n > 0 ? n : 0); };
  // The order is Strings, DloFiles, Files, and only the last two get one extra: maxima of 1000, 20
  // and 50 give 1000, 21 and 51. The clamp comes before the addition, so a negative max gives 1
  // there and not a huge unsigned number.
  return {size(dir_max(d, STDNM_Strings)), size(dir_max(d, STDNM_DloFiles)) + 1,
          size(dir_max(d, STDNM_Files)) + 1};
}

// Turns a fault code from STDnm_LinkLabelFault into its message, so the test itself needs no
// formatting. The case numbers must stay in step with that function, or the message names the
// wrong field. Code 0 is silent and answers 0; a code above 8 is reported as llc.
int STDnm_ReportLinkLabelFault(int fault, const STLinkLabel* r) {
  auto iss = [](const char* field, int64_t v) {
    ST_ErrorMessage("[STDnm_CheckLinkLabelSanity] Invalid %s (0x%I64x)", field, v);
    return 1;
  };
  switch (fault) {
    case 0: return 0;
    case 1: return iss("useName", r->useName);
    case 2: return iss("mangleName", r->mangledName);
    case 3: return iss("linkName", r->linkName);
    case 4:
      ST_ErrorMessage("[STDnm_CheckLinkLabelSanity] Invalid link label iDbg (%I64d)",
                      int64_t(r->iDbg));
      return 1;
    case 5:
      ST_ErrorMessage("[STDnm_CheckLinkLabelSanity] Invalid link label iSym (%I64d)",
                      int64_t(r->iSym));
      return 1;
    case 6: return fail("[STDnm_CheckLinkLabelSanity] Invalid link label iFile (%d)", r->iFile);
    case 7:
      ST_ErrorMessage("[STDnm_CheckLinkLabelSanity] Invalid link label size (%I64d)", r->size);
      return 1;
    case 8: return fail("[STDnm_CheckLinkLabelSanity] Invalid link label sc (%d)", r->sc);
    default: return fail("[STDnm_CheckLinkLabelSanity] Invalid link label llc (%d)", r->llc);
  }
}

int STDnm_CheckLinkLabelSanity(const STDnm* d, const STLinkLabel* r) {
  return STDnm_ReportLinkLabelFault(STDnm_LinkLabelFault(STDnm_LinkLabelLimits(d), r), r);
}

int STDnm_CheckLinkageStubSanity(const STDnm* d, const STLinkageStub* r) {
  if (bad_iss("STDnm_CheckLinkageStubSanity", d, "linkName", r->linkName)) return 1;
  // Only the lower end is tested: -1 and anything above it pass, so a pass says nothing about the
  // upper end.
  if (r->iLinkageSection < -1)
    return fail("[STDnm_CheckLinkageStubSanity] Invalid linkage section index (%d)",
                r->iLinkageSection);
  if (r->size < 0) return fail("[STDnm_CheckLinkageStubSanity] Invalid size (%d)", r->size);
  return 0;
}

int STDnm_CheckSourceFileSanity(const STDnm* d, const STSourceFile* r) {
  const char* c = "STDnm_CheckSourceFileSanity";
  if (bad_iss(c, d, "baseName", r->baseName) || bad_iss(c, d, "relName", r->relName) ||
      bad_iss(c, d, "fullName", r->fullName))
    return 1;
  // Here -1 is accepted and the DloFiles max itself is not, which differs from the iDbg range of
  // type records.
  if (!none_or_below(r->iDbg, dir_max(d, STDNM_DloFiles))) {
    ST_ErrorMessage("[STDnm_CheckSourceFileSanity] Invalid source file iDbg (%I64d)",
                    int64_t(r->iDbg));
    return 1;
  }
  if (r->iFile < -1)
    return fail("[STDnm_CheckSourceFileSanity] Invalid source file iFile (%d)", r->iFile);
  if (!valid_language(r->language))
    return fail("[STDnm_CheckSourceFileSanity] Invalid source file language (%d)", r->language);
  return 0;
}

int STDnm_CheckTypeSanity(const STDnm* d, const STUserType* r) {
  const char* c = "STDnm_CheckTypeSanity";
  if (bad_iss(c, d, "useName", r->useName) || bad_iss(c, d, "mangledName", r->mangledName))
    return 1;
  // For a type the range starts at 0 and includes the max: with 20 dlo files, 0 to 20 pass and -1
  // fails.
  if (r->iDbg < 0 || r->iDbg > dir_max(d, STDNM_DloFiles))
    return fail("[STDnm_CheckTypeSanity] Invalid iDbg index (%d)", r->iDbg);
  if (r->iSym < 0) return fail("[STDnm_CheckTypeSanity] Invalid iSym index (%d)", r->iSym);
  if (r->size < 0) {
    ST_ErrorMessage("[STDnm_CheckTypeSanity] Invalid type size (%I64d)", r->size);
    return 1;
  }
  if (r->stm >= 29) return fail("[STDnm_CheckTypeSanity] Invalid type stm (%d)", r->stm);
  return 0;
}

int STDnm_CheckUnqualifiedMemberSanity(const STDnm* d, const STUnqualifiedMember* r) {
  if (bad_iss("STDnm_CheckUnqualifiedMemberSanity", d, "useName", r->useName)) return 1;
  // A member has to name an existing type, so neither -1 nor the Types max is accepted.
  if (r->iUserType < 0 || r->iUserType >= dir_max(d, STDNM_Types))
    return fail("[STDnm_CheckUnqualifiedMemberSanity] Invalid user type index (%d)",
                r->iUserType);
  if (r->iMember < 0)
    return fail("[STDnm_CheckUnqualifiedMemberSanity] Invalid symbol member index (%d)",
                r->iMember);
  return 0;
}

int STDnm_CheckLibrarySanity(const STDnm* d, const STLibrary* r) {
  const char* c = "STDnm_CheckLibrarySanity";
  // The conditional applies to the whole || chain, so either bad field gives 1. The chain stops at
  // the first bad one, which keeps it to one message.
  return bad_iss(c, d, "name", r->name) || bad_iss(c, d, "baseName", r->baseName) ? 1 : 0;
}

int STDnm_CheckUpdateInfoSanity(const STDnm* d, const STUpdateInfo* r) {
  const char* c = "STDnm_CheckUpdateInfoSanity";
  if (bad_iss(c, d, "baseName", r->baseName) || bad_iss(c, d, "magic", r->magic) ||
      bad_iss(c, d, "updateMagic", r->updateMagic) ||
      bad_iss(c, d, "updateOrigMagic", r->updateOrigMagic))
    return 1;
  if (!valid_time(r->modificationTime))
    return fail("[STDnm_CheckUpdateInfoSanity] Invalid modificationTime (0x%x)",
                r->modificationTime);
  // Each base must name an existing record. With a max of 0 no value passes, so an update record
  // needs at least one dlo file, one label and one library in the directory.
  if (r->iDloFileBase < 0 || r->iDloFileBase >= dir_max(d, STDNM_DloFiles))
    return fail("[STDnm_CheckUpdateInfoSanity] Invalid update info iDloFleBase (%d)",
                r->iDloFileBase);
  if (r->iLinkLabelBase < 0 || r->iLinkLabelBase >= dir_max(d, STDNM_Labels))
    return fail("[STDnm_CheckUpdateInfoSanity] Invalid update info iLinkLabelBase (%d)",
                r->iLinkLabelBase);
  if (r->iLibraryBase < 0 || r->iLibraryBase >= dir_max(d, STDNM_Libraries))
    return fail("[STDnm_CheckUpdateInfoSanity] Invalid update info iLibraryBase (%d)",
                r->iLibraryBase);
  return 0;
}

int STDnm_CheckLinkAgainstSanity(const STDnm* d, const STLinkAgainst* r) {
  const char* c = "STDnm_CheckLinkAgainstSanity";
  return bad_iss(c, d, "execBaseName", r->execBaseName) ||
                 bad_iss(c, d, "execRelName", r->execRelName) ||
                 bad_iss(c, d, "execFullName", r->execFullName) ||
                 bad_iss(c, d, "magic", r->magic)
             ? 1
             : 0;
}

int STDnm_CheckDloFileSanity(const STDnm* d, const STDloFile* r) {
  const char* c = "STDnm_CheckDloFileSanity";
  // The magic and origMagic fields are not tested here but through kDloFileMagics. A string field
  // added to or taken from this list needs the matching change there, or it goes untested when
  // record checks are on.
  if (bad_iss(c, d, "name", r->name) || bad_iss(c, d, "baseName", r->baseName) ||
      bad_iss(c, d, "path", r->path) ||
      bad_iss(c, d, "objectFileBaseName", r->objectFileBaseName))
    return 1;
  if (!none_or_below(r->iTopLevelSourceFile, dir_max(d, STDNM_Files)))
    return fail("[STDnm_CheckDloFileSanity] Invalid iTopLevelSourceFile (%d)",
                r->iTopLevelSourceFile);
  if (!none_or_below(r->iLibrary, dir_max(d, STDNM_Libraries)))
    return fail("[STDnm_CheckDloFileSanity] Invalid iLibrary (%d)", r->iLibrary);
  // The cast makes a stamp with its top bit set negative, so 0x80000000 is refused as a time below
  // 0.
  if (!valid_time(int32_t(r->timeStamp)))
    return fail("[STDnm_CheckDloFileSanity] Invalid timeStamp (0x%x)", int(r->timeStamp));
  if (!valid_language(r->language))
    return fail("[STDnm_CheckDloFileSanity] Invalid dlo file language (%d)", r->language);
  return 0;
}

int STDnm_CheckAttribuateSanity(const STDnm* d, const STAttribute* r) {
  const char* c = "STDnm_CheckAttribuateSanity";
  return bad_iss(c, d, "name", r->name) || bad_iss(c, d, "value", r->value) ? 1 : 0;
}

int STDnm_CheckHashDefineSanity(const STDnm* d, const STHashDefine* r) {
  const char* c = "STDnm_CheckHashDefineSanity";
  if (bad_iss(c, d, "name", r->name) || bad_iss(c, d, "value", r->value)) return 1;
  if (r->iFile < -1) return fail("[STDnm_CheckHashDefineSanity] Invalid iFile (%d)", r->iFile);
  if (r->iLine < -1) return fail("[STDnm_CheckHashDefineSanity] Invalid iLine (%d)", r->iLine);
  if (r->iCol < -1) return fail("[STDnm_CheckHashDefineSanity] Invalid iCol (%d)", r->iCol);
  // Only the lower end is tested here; STDnm_CheckHashDefineLinks tests the upper end and looks
  // for loops.
  if (r->iPrev < -1) return fail("[STDnm_CheckHashDefineSanity] Invalid iPrev (%d)", r->iPrev);
  return 0;
}

// Needs nothing from the name map, since address, size and kind are judged on their own. A size of
// 0 passes.
int STDnm_CheckTraceRegionSanity(const STDnm*, const STTraceRegion* r) {
  if (gadr_is_invalid(&r->adr)) {
    ST_ErrorMessage("[STDnm_CheckTraceRegionSanity] Invalid adr (nil)");
    return 1;
  }
  if (r->size < 0) return fail("[STDnm_CheckTraceRegionSanity] Invalid size (%d)", r->size);
  if (r->kind >= 11) return fail("[STDnm_CheckTraceRegionSanity] Invalid kind (%d)", r->kind);
  return 0;
}

int STDnm_CheckHeaderSymbolSanity(const STDnm* d, const STHeaderSymbol* r) {
  if (r->iSourceFile < 0 || r->iSourceFile >= dir_max(d, STDNM_Files))
    return fail("[STDnm_CheckHeaderSymbolSanity] Invalid iSourceFile (%d)", r->iSourceFile);
  if (r->iLine < 0) return fail("[STDnm_CheckHeaderSymbolSanity] Invalid iLine (%d)", r->iLine);
  // The same range as in type records: 0 up to and including the DloFiles max, with -1 refused.
  if (r->iDbg < 0 || r->iDbg > dir_max(d, STDNM_DloFiles))
    return fail("[STDnm_CheckHeaderSymbolSanity] Invalid iDbg index (%d)", r->iDbg);
  return 0;
}

// ---------------------------------------------------------------------------
// Bounds of index entries (on whatever NoSanityCheck says)

int STDnm_CheckIndexTable(const STDnm* d, int t, int base, bool allowNone) {
  // The cast is needed because the field helpers take a non-const name map; they are only read
  // through here.
  STDnm* m = const_cast<STDnm*>(d);
  int32_t n = *STDnm_TableCountField(m, t);
  const auto* e = static_cast<const int32_t*>(*STDnm_TableArrayField(m, t));
  // An index table that is empty or has no array passes, as it has no entries that could lead
  // outside the base table.
  if (n <= 0 || e == nullptr) return 0;
  int32_t limit = *STDnm_TableCountField(m, base);
  // Blocks of entries are tested with one branch each (v + bias below
  // limit + bias, unsigned, is v in the table or -1 where that is
  // allowed); a block that holds a bad entry is searched entry by entry.
  const uint32_t bias = allowNone ? 1u : 0u;
  // With limit 5 and -1 allowed, the bound is 6: -1 becomes 0 and passes, 4 becomes 5 and passes,
  // 5 becomes 6 and fails, and -2 wraps to 4294967295 and fails. With an empty base table and no
  // -1 allowed, the bound is 0 and every entry is bad.
  const uint32_t bound = uint32_t(limit > 0 ? limit : 0) + bias;
  constexpr int32_t kBlock = 1024;
  int32_t from = 0;
  for (; n - from >= kBlock; from += kBlock) {
    uint32_t bad = 0;
    for (int32_t i = 0; i < kBlock; ++i) bad |= uint32_t(uint32_t(e[from + i]) + bias >= bound);
    // Leaving before from advances makes the loop below start at the bad block and name its first
    // bad entry. Without one it tests just the tail: of 2500 good entries, the blocks cover 0 to
    // 2047 and the loop 2048 to 2499.
    if (bad != 0) break;
  }
  for (int32_t i = from; i < n; ++i) {
    int32_t v = e[i];
    // This must accept exactly what the block test accepts; if it were looser, an entry flagged
    // above would pass without a message.
    if ((v >= 0 && v < limit) || (allowNone && v == -1)) continue;
    ST_ErrorMessage("[STDnm_Read] entry %d of table \"%s\" is %d, outside \"%s\" (%d records)", i,
                    STDnm_TableName(d, t), v, STDnm_TableName(d, base), limit);
    return 1;
  }
  return 0;
}

namespace {

// The string-index fields of each record kind that holds any.
#define ST_FIELD(R, f) {#f, uint32_t(offsetof(R, f))}
// Each list pairs a field's offset, by which one scanner can read every record kind, with its name
// as text for the message.
const STStringField kSectionStrings[] = {ST_FIELD(STSection, name),
                                         ST_FIELD(STSection, otherName)};
const STStringField kDloFileStrings[] = {
    ST_FIELD(STDloFile, name),  ST_FIELD(STDloFile, baseName),  ST_FIELD(STDloFile, path),
    ST_FIELD(STDloFile, magic), ST_FIELD(STDloFile, origMagic), ST_FIELD(STDloFile, objectFileBaseName)};
// The fields of a dlo file that its record check does not name.
const STStringField kDloFileMagics[] = {ST_FIELD(STDloFile, magic),
                                        ST_FIELD(STDloFile, origMagic)};
const STStringField kSourceFileStrings[] = {ST_FIELD(STSourceFile, baseName),
                                            ST_FIELD(STSourceFile, relName),
                                            ST_FIELD(STSourceFile, fullName)};
const STStringField kLinkLabelStrings[] = {ST_FIELD(STLinkLabel, useName),
                                           ST_FIELD(STLinkLabel, mangledName),
                                           ST_FIELD(STLinkLabel, linkName)};
const STStringField kUserTypeStrings[] = {ST_FIELD(STUserType, useName),
                                          ST_FIELD(STUserType, mangledName)};
const STStringField kUnqualifiedMemberStrings[] = {ST_FIELD(STUnqualifiedMember, useName)};
const STStringField kLibraryStrings[] = {ST_FIELD(STLibrary, name), ST_FIELD(STLibrary, baseName)};
const STStringField kUpdateInfoStrings[] = {
    ST_FIELD(STUpdateInfo, baseName), ST_FIELD(STUpdateInfo, magic),
    ST_FIELD(STUpdateInfo, updateMagic), ST_FIELD(STUpdateInfo, updateOrigMagic)};
const STStringField kLinkAgainstStrings[] = {
    ST_FIELD(STLinkAgainst, execBaseName), ST_FIELD(STLinkAgainst, execRelName),
    ST_FIELD(STLinkAgainst, execFullName), ST_FIELD(STLinkAgainst, magic)};
const STStringField kLinkageStubStrings[] = {ST_FIELD(STLinkageStub, linkName)};
const STStringField kAttributeStrings[] = {ST_FIELD(STAttribute, name),
                                           ST_FIELD(STAttribute, value)};
const STStringField kHashDefineStrings[] = {ST_FIELD(STHashDefine, name),
                                            ST_FIELD(STHashDefine, value)};
#undef ST_FIELD

// A view of one of the static lists above, so it owns nothing; n of 0 means there is nothing to
// check.
struct StringFields {
  const STStringField* fields;
  int n;
};

// Taking the array by reference lets N be deduced, so the length cannot fall out of step with the
// list.
template <size_t N>
constexpr StringFields fields_of(const STStringField (&f)[N]) {
  return {f, int(N)};
}

// The fields to check in records of table t: all of them without the
// record checks; with them, only those the record check does not hold to
// the same bound (it names every other one).
StringFields string_fields(int t, bool recordChecks) {
  // Passing true relies on the record checks being run over the same table as well; without them,
  // the string fields left out here stay untested.
  if (recordChecks) {
    if (t == STDNM_Sections) return fields_of(kSectionStrings);
    if (t == STDNM_DloFiles) return fields_of(kDloFileMagics);
    return {nullptr, 0};
  }
  switch (t) {
    case STDNM_Sections: return fields_of(kSectionStrings);
    case STDNM_DloFiles: return fields_of(kDloFileStrings);
    case STDNM_Files: return fields_of(kSourceFileStrings);
    case STDNM_Labels: return fields_of(kLinkLabelStrings);
    case STDNM_Types: return fields_of(kUserTypeStrings);
    case STDNM_UnqualifiedMembers: return fields_of(kUnqualifiedMemberStrings);
    case STDNM_Libraries: return fields_of(kLibraryStrings);
    case STDNM_Updates: return fields_of(kUpdateInfoStrings);
    case STDNM_LinkedAgainsts: return fields_of(kLinkAgainstStrings);
    case STDNM_Stubs: return fields_of(kLinkageStubStrings);
    case STDNM_Attributes: return fields_of(kAttributeStrings);
    case STDNM_HashDefines: return fields_of(kHashDefineStrings);
    // Kinds without a list, such as the index tables, get an empty one, which the caller takes as
    // a pass.
    default: return {nullptr, 0};
  }
}

}  // namespace

int STDnm_CheckStringIndexes(const STDnm* d, int t, bool recordChecks) {
  const StringFields f = string_fields(t, recordChecks);
  if (f.n == 0) return 0;
  STDnm* m = const_cast<STDnm*>(d);
  const int32_t n = *STDnm_TableCountField(m, t);
  // The bound is the Strings size in memory, not the directory max, so when Strings was not loaded
  // any index except 0 is bad.
  const int32_t size = *STDnm_TableCountField(m, STDNM_Strings);
  // 0 reads as "" and every other index must be an offset inside Strings:
  // anything else would be taken for the address of a memory-resident
  // string.
  const uint64_t strings = uint64_t(size > 0 ? size : 0);
  int k = 0;
  int64_t v = 0;
  // The scanner answers the position of the first bad record, or a value below 0 when there is
  // none, and sets k and v to the field and value for the message. The test takes the index as
  // unsigned, so -1 becomes the largest 64-bit number and fails the same comparison as one that is
  // too high.
  const int32_t i = STTable_FirstBadStringIndex(
      *STDnm_TableArrayField(m, t), n, uint32_t(STDnm_TableElementSize(d, t)), f.fields, f.n,
      [strings](const void*, int64_t x) { return uint64_t(x) < strings || x == 0; }, &k, &v);
  if (i < 0) return 0;
  ST_ErrorMessage("[STDnm_Read] %s record %d has %s 0x%I64x, outside \"Strings\" (%d bytes)",
                  STDnm_TableName(d, t), i, f.fields[k].name, v, size);
  return 1;
}

// The order of the steps matters: the hash entries and every iPrev are proven to be -1 or inside
// the table first, because the loop search then uses iPrev unchecked to index both the records and
// its state array.
int STDnm_CheckHashDefineLinks(const STDnm* d) {
  if (STDnm_CheckIndexTable(d, STDNM_HashDefineHashs, STDNM_HashDefines, true) != 0) return 1;
  STDnm* m = const_cast<STDnm*>(d);
  int32_t n = *STDnm_TableCountField(m, STDNM_HashDefines);
  const auto* r = static_cast<const STHashDefine*>(*STDnm_TableArrayField(m, STDNM_HashDefines));
  if (n <= 0 || r == nullptr) return 0;
  for (int32_t i = 0; i < n; ++i) {
    // A link may point forward as well as back, so the range test alone does not rule out a loop.
    if (r[i].iPrev == -1 || (r[i].iPrev >= 0 && r[i].iPrev < n)) continue;
    ST_ErrorMessage("[STDnm_Read] HashDefines record %d has iPrev %d, outside %d records", i,
                    r[i].iPrev, n);
    return 1;
  }
  // The iPrev links form chains; a chain that comes back to itself would
  // never end.  Each record is walked once: 0 unvisited, 1 on the current
  // walk, 2 known to end.
  auto* state = static_cast<uint8_t*>(gen_hook_calloc(uint64_t(n), 1));
  // Without the state array the chains cannot be shown to end, so failed memory counts as a failed
  // check, with no message.
  if (state == nullptr) return 1;
  int failed = 0;
  for (int32_t i = 0; i < n && !failed; ++i) {
    int32_t j = i;
    // The walk stops at the end of the chain, at a record an earlier walk settled, or at one it
    // marked itself. A record is marked only once, so long chains that share a tail do not make
    // the work quadratic.
    while (j != -1 && state[j] == 0) {
      state[j] = 1;
      j = r[j].iPrev;
    }
    // Earlier walks have turned their marks to 2, so a 1 can only be from this walk. If record 0
    // links to 1 and record 1 back to 0, the walk marks both, arrives at 0 again and reports
    // record 0.
    if (j != -1 && state[j] == 1) {
      ST_ErrorMessage("[STDnm_Read] the iPrev chain of HashDefines record %d loops", j);
      failed = 1;
    }
    // Follows the same path again to settle it. This ends even on a loop, because each step turns
    // a 1 into a 2 and the second arrival stops it.
    for (int32_t k = i; k != -1 && state[k] == 1; k = r[k].iPrev) state[k] = 2;
  }
  // A loop sets failed instead of returning at once, so both outcomes reach this release.
  gen_hook_free(state);
  return failed;
}

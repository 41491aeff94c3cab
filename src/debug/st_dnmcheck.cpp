// Consistency checks of a name map read from a file: the header with its
// directory, and the table sizes once the tables are read.

#include <cstdint>

#include "st_dnm.h"
#include "st_message.h"

namespace {

// Two checks of a name map, made at two different moments of its loading. The first reads just the
// header fields and the directory in head, so it can run before a table is read; the second
// compares the counts of the loaded tables with what that directory promised. Both return 0 when
// the map passes and 1 at the first failure, which they report through ST_ErrorMessage, while a
// null map returns 1 without a message. The rules table below drives the part of the first check
// that relates an index table to the record table it points into.
struct IndexRule {
  int index;
  int base;
  const char* message;
};

// Each message takes two %d values, the max of the index table first and that of its record table
// second. An index may hold fewer entries than its record table has records, so a row asks just
// for "not more": LabelsByAdr with max 12 over Labels with max 10 fails, while 10 or 4 passes. An
// index table without a row here gets no such comparison.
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

// Returns 1 so that a caller can report and leave in one statement. The format must hold exactly
// one integer conversion; the checks that print two values call ST_ErrorMessage themselves.
int fail(const char* format, int value) {
  ST_ErrorMessage(format, value);
  return 1;
}

}  // namespace

int STDnm_CheckHeadSanity(const STDnm* d) {
  if (d == nullptr) return 1;
  // Versions 10 and 94 themselves are accepted; this test comes first, before the other fields are
  // looked at.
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
  // Here 0 is refused along with values above 32, whereas the mode, flag and format fields above
  // accept 0.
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
  // This limit is separate from ST_DNM_NUM_TABLES, the number of tables the loops walk. A file
  // that lists more tables than that, but no more than this limit, passes, and its extra directory
  // entries are left unexamined.
  if (d->numTables > ST_DNM_MAX_FILE_TABLES)
    return fail("[STDnm_CheckHeadSanity] Invalid numTables (%d)", d->numTables);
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
  // Comes after the loop, which has already refused a negative max in the entries it walked. Equal
  // sizes pass.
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
    // A table that was not asked for has to be empty, whatever the directory says. With a
    // directory max of 40, a wanted table must count 40, so 39 fails; an unwanted one must count
    // 0, so 40 fails.
    bool wanted = d->wantedTables[i] != 0;
    int32_t expected = wanted ? d->head[i].max : 0;
    // The count comes from the accessor by table number, so one loop serves tables of different
    // record types.
    int32_t count = *STDnm_TableCountField(d, i);
    if (count != expected) {
      ST_ErrorMessage("[STDnm_CheckSanity] max %d for table with index %d (%s) != table size %d",
                      expected, i, wanted ? "loaded" : "not loaded", count);
      return 1;
    }
  }
  return 0;
}

// A sample name map for tests and fuzz seeds: two records in most tables
// (one in the small ones), every field non-default and sound for the
// checks, and every index table filled.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gadr.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmrec.h"

namespace sttest::sample {

// Builds a complete name map in memory, with fixed values that a test can write, read back or
// damage. The filled function creates the map, copies in the string table, then sizes each record
// table through add and sets its fields, while index_table supplies the index and link tables.
// Names are offsets into kStrings, and cross-references are positions in sibling tables, so
// changing a record count or a string means checking the references to it. The caller owns the
// result and releases it with STDnm_Free.
template <typename R>
inline R* add(STDnm* d, int t, int32_t n) {
  if (STDnm_TableResize(d, t, n) != 0) return nullptr;
  return static_cast<R*>(*STDnm_TableArrayField(d, t));
}

// Reaches an existing table without resizing it. The cast is unchecked, so R must be the record
// type of table t, and the pointer should be fetched again after the table grows.
template <typename R>
inline R* recs(STDnm* d, int t) {
  return static_cast<R*>(*STDnm_TableArrayField(d, t));
}

inline int32_t count(STDnm* d, int t) { return *STDnm_TableCountField(d, t); }

// The length of v becomes the table's count. Entries are stored as given, neither sorted nor
// checked, so the same helper also serves link tables and hash heads where -1 occurs.
inline void index_table(STDnm* d, int t, std::vector<int32_t> v) {
  int32_t* e = add<int32_t>(d, t, int32_t(v.size()));
  for (size_t i = 0; i < v.size(); ++i) e[i] = v[i];
}

// Strings: offsets 2 "alpha", 8 "beta", 13 "gamma"; S = 19.
inline constexpr char kStrings[] = "\0\0alpha\0beta\0gamma";
// Each offset is the previous one plus the text and its terminator: 2 + 5 + 1 = 8, then 8 + 4 + 1
// = 13. The literal's own final terminator brings the size to 19.
constexpr int64_t A = 2, B = 8, C = 13;

// A map with two records in every table (one in the small ones), every
// field non-default and sound, and every index table filled.
inline STDnm* filled(int32_t v, const std::string& file) {
  STDnm* d = STDnm_Create(v, file.c_str());
  d->addressMode = GADR_MODE_32BIT;
  d->labelsHaveSectionIds = 1;
  d->bytesPerTextAddressUnit = d->bytesPerDataAddressUnit = 1;
  std::memcpy(add<char>(d, STDNM_Strings, sizeof kStrings), kStrings, sizeof kStrings);

  STSection* s = add<STSection>(d, STDNM_Sections, 2);
  for (int i = 0; i < 2; ++i) {
    s[i].name = A;
    s[i].otherName = B;
    // The sections cover 0x1000 to 0x1800 and 0x2000 to 0x2800, so they are disjoint and already
    // in address order.
    s[i].begin = gadr_make(0x1000u + 0x1000u * uint32_t(i));
    s[i].end = gadr_make(0x1800u + 0x1000u * uint32_t(i));
    s[i].fileOffset = 0x400u + uint32_t(i);
    s[i].extraValue64 = 0x77;
    s[i].extraValue = -5;
    s[i].extraWord = 0x55;
    s[i].sectionId = 3 + i;
    s[i].extraIndexA = 7;
    s[i].extraIndexB = 9;
    s[i].sc = i == 0 ? 1 : 2;
  }
  // Only the first section is given flags, so the two records differ in them.
  ST_FlagBytesFromFileBits(STSectionFlagMap, (1u << 0) | (1u << 1) | (1u << 3) | (1u << 7) |
                                                 (1u << 9),
                           s[0].flags);
  index_table(d, STDNM_SectionsByAdr, {0, 1});

  STDloFile* o = add<STDloFile>(d, STDNM_DloFiles, 2);
  for (int i = 0; i < 2; ++i) {
    o[i].name = A;
    o[i].baseName = B;
    o[i].path = C;
    o[i].magic = B;
    o[i].origMagic = A;
    o[i].iTopLevelSourceFile = i;
    // Runs opposite to iTopLevelSourceFile, giving 1 then 0, so mixing up the two fields would
    // show. Both values stay within the two-record tables they index.
    o[i].iLibrary = 1 - i;
    o[i].objectFileBaseName = C;
    o[i].timeStamp = 1000u + uint32_t(i);
    // All ones is the largest unsigned offset, so the order {0, 1} in DloFilesByOffset is
    // ascending.
    o[i].dlaOffset = i == 0 ? 0x2000 : ~uint64_t(0);
    o[i].language = 12;
  }
  ST_FlagBytesFromFileBits(STDloFileFlagMap, (1u << 0) | (1u << 1) | (1u << 9) | (1u << 11),
                           o[0].flags);
  ST_FlagBytesFromFileBits(STDloFileFlagMap, (1u << 5) | (1u << 8), o[1].flags);
  index_table(d, STDNM_DloFilesByOffset, {0, 1});
  index_table(d, STDNM_DloFileUpdateLinks, {-1, 0});

  STSourceFile* f = add<STSourceFile>(d, STDNM_Files, 2);
  for (int i = 0; i < 2; ++i) {
    f[i].baseName = A;
    f[i].relName = B;
    f[i].fullName = C;
    f[i].extraIndex = 4;
    f[i].extraValue = -3;
    f[i].iDbg = i;
    f[i].iFile = 2 - 3 * i;  // 2 and -1
    f[i].language = 30;
    f[i].extraByte = 0x5A;
  }
  ST_FlagBytesFromFileBits(STSourceFileFlagMap, 0x9, f[0].flags);
  // Both files carry the same three name offsets, so either order agrees with the names, and {1,
  // 0} can be told apart from plain record order.
  index_table(d, STDNM_FilesByBaseName, {1, 0});
  index_table(d, STDNM_FilesByRelName, {0, 1});
  index_table(d, STDNM_FilesByFullName, {1, 0});

  STLinkLabel* l = add<STLinkLabel>(d, STDNM_Labels, 2);
  for (int i = 0; i < 2; ++i) {
    l[i].useName = A;
    l[i].mangledName = B;
    l[i].linkName = C;
    l[i].iDbg = i - 1;
    l[i].iSym = 40 + i;
    l[i].iFile = i;
    l[i].sectionId = 3;
    // Addresses 0x1010 and 0x1011 lie inside the first section, whose id is the 3 set above.
    l[i].address = gadr_make(0x1010u + uint32_t(i));
    l[i].size = 16 + i;
    l[i].sc = 1;
    l[i].llc = 22;
    l[i].extraByte = 0xA5;
  }
  ST_FlagBytesFromFileBits(STLinkLabelFlagMap, (1u << 0) | (1u << 5) | (1u << 7) | (1u << 18) |
                                                   (1u << 24),
                           l[0].flags);
  // These eight tables all list both labels, second one first. The entries are set directly, not
  // worked out from each label's storage class or address.
  for (int t : {STDNM_LabelsByAdr, STDNM_LabelsByUseName, STDNM_LabelsByMangledName,
                STDNM_LabelsByLinkName, STDNM_StaticLabels, STDNM_LabelsByAgainstAdr,
                STDNM_LabelsByReg, STDNM_LabelsByRegPlusOffset})
    index_table(d, t, {1, 0});
  index_table(d, STDNM_LabelUpdateLinks, {0, -1});

  STUserType* y = add<STUserType>(d, STDNM_Types, 2);
  for (int i = 0; i < 2; ++i) {
    y[i].useName = A;
    y[i].mangledName = C;
    // The value 2 equals the number of DloFiles records, one past their last index.
    y[i].iDbg = 2 * i;  // 0 and D
    y[i].iSym = 7;
    y[i].size = 24;
    y[i].stm = 28;
  }
  ST_FlagBytesFromFileBits(STUserTypeFlagMap, 0x6, y[1].flags);
  index_table(d, STDNM_TypesByUseName, {0, 1});
  index_table(d, STDNM_TypesByMangledName, {1, 0});

  STUnqualifiedMember* u = add<STUnqualifiedMember>(d, STDNM_UnqualifiedMembers, 1);
  u[0].useName = B;
  // Refers to the second of the two types, so the Types table must keep at least two records.
  u[0].iUserType = 1;
  u[0].iMember = 300;

  STLibrary* b = add<STLibrary>(d, STDNM_Libraries, 2);
  b[0].name = A;
  b[0].baseName = B;
  b[1].name = C;
  b[1].baseName = C;

  STUpdateInfo* p = add<STUpdateInfo>(d, STDNM_Updates, 1);
  p[0].baseName = A;
  p[0].magic = B;
  p[0].updateMagic = C;
  p[0].updateOrigMagic = A;
  p[0].modificationTime = 5000;
  p[0].iDloFileBase = 1;
  p[0].iLinkLabelBase = 1;
  p[0].iLibraryBase = 0;

  STLinkAgainst* g = add<STLinkAgainst>(d, STDNM_LinkedAgainsts, 1);
  g[0].execBaseName = A;
  g[0].execRelName = B;
  g[0].execFullName = C;
  g[0].magic = B;

  STLinkageStub* k = add<STLinkageStub>(d, STDNM_Stubs, 2);
  for (int i = 0; i < 2; ++i) {
    k[i].linkName = C;
    k[i].iLinkageSection = i - 1;
    // The stubs lie end to end at 0x3000 and 0x3008, above both sections.
    k[i].address = gadr_make(0x3000u + 8u * uint32_t(i));
    k[i].size = 8;
  }
  index_table(d, STDNM_StubsByAdr, {0, 1});
  index_table(d, STDNM_StubsByLinkName, {1, 0});

  STAttribute* a = add<STAttribute>(d, STDNM_Attributes, 1);
  a[0].name = A;
  a[0].value = C;

  // Bucket 0 starts at macro 1, whose iPrev leads to macro 0 and then to -1. Bucket 1 is empty,
  // and bucket 2 starts at macro 0. The heads are set by hand, not hashed from the names.
  index_table(d, STDNM_HashDefineHashs, {1, -1, 0});
  STHashDefine* h = add<STHashDefine>(d, STDNM_HashDefines, 2);
  for (int i = 0; i < 2; ++i) {
    // Gives 2 and 8, the offsets of "alpha" and "beta". The factor 6 is the length of "alpha" with
    // its terminator.
    h[i].name = A + 6 * i;
    h[i].value = C;
    h[i].iFile = i;
    h[i].iLine = 10 + i;
    h[i].iCol = -1;
    // Each link points to a lower index, or to -1 for the first macro, so a chain always ends.
    h[i].iPrev = i - 1;
  }

  STTraceRegion* r = add<STTraceRegion>(d, STDNM_TraceRegions, 1);
  r[0].adr = gadr_make(0x5000);
  r[0].size = 64;
  r[0].kind = 10;

  STHeaderSymbol* e = add<STHeaderSymbol>(d, STDNM_HeaderSymbols, 2);
  e[0] = {0, 5, 1};
  e[1] = {1, 0, 2};
  return d;
}

}  // namespace sttest::sample

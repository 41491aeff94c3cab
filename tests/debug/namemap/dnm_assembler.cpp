// The name-map assembler: a description laid out with the library's own
// string table, growth, comparators and writer.

#include "namemap/dnm_assembler.h"

#include <cstring>
#include <numeric>

#include "gen_mem.h"
#include "gen_str.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmrec.h"
#include "namemap/st_dnmsort.h"
#include "base/st_message.h"
#include "base/st_strutil.h"

namespace dnmasm {

namespace {

// Turns a Description into an in-memory name map and, through Write, into a file. Assemble creates
// the map, switches to its address mode and runs a Layout, whose steps fill one group of tables
// after another in the shared STDnm. Each step first writes the records and then builds the index
// tables over them, because the comparators are given positions and need finished records behind
// them. Texts can be added only while the string index exists, from start_strings to end_strings.
// The address mode that was set before is restored once the layout is done.
GAdr address(uint64_t v) { return v == kNoAddress ? gadr_invalid() : gadr_make(v); }

// Tells whether the map's version already has table t. The steps need no version checks of their
// own, since table() asks here and answers null for a table that came later.
bool at_version(const STDnm* dnm, int t) {
  return int64_t(dnm->version) >= STDnm_TableFirstVersion(t);
}

// The table resized to n zero-filled elements (n 0: left empty); its array.
template <class R>
R* table(STDnm* dnm, int t, size_t n) {
  // Null means there is nothing to fill: no elements, a table the version lacks, or a failed
  // resize. Callers test for it before they write records.
  if (n == 0 || !at_version(dnm, t)) return nullptr;
  if (STDnm_TableResize(dnm, t, int32_t(n)) != 0) return nullptr;
  // Read only after the resize, which may have moved the array. For the same reason the pointer
  // must not be kept across another resize of this table.
  return static_cast<R*>(*STDnm_TableArrayField(dnm, t));
}

// The count held by the map, not by the description. For a table that was skipped it is 0, so an
// index built from it stays empty instead of naming records that do not exist.
int32_t count(STDnm* dnm, int t) { return *STDnm_TableCountField(dnm, t); }

template <class R>
R* array(STDnm* dnm, int t) {
  return static_cast<R*>(*STDnm_TableArrayField(dnm, t));
}

// An index table of the given record positions, sorted by cmp (kept as
// given when cmp is NULL).
void index_table(STDnm* dnm, int t, const std::vector<int32_t>& positions, STCompareFn cmp) {
  // An index holds 4-byte positions, which is why the sort below gets size 4 and ST_SwapU32. Only
  // the positions move; the records stay where they are, and so do the indices that other records
  // keep to them.
  int32_t* index = table<int32_t>(dnm, t, positions.size());
  if (index == nullptr) return;
  std::memcpy(index, positions.data(), positions.size() * sizeof(int32_t));
  if (cmp != nullptr) ST_Sort(dnm, index, int32_t(positions.size()), 4, cmp, ST_SwapU32);
}

// The positions 0 to n-1, so n = 3 gives 0, 1, 2 and n = 0 an empty list.
std::vector<int32_t> all(size_t n) {
  std::vector<int32_t> v(n);
  std::iota(v.begin(), v.end(), 0);
  return v;
}

// Holds a reference to the description and a pointer to the map and owns neither, so both must
// outlive it. It owns only the string index, for as long as the layout runs.
class Layout {
 public:
  Layout(const Description& d, STDnm* dnm) : d_(d), dnm_(dnm) {}

  // The order matters: header() sets fields of the map before tables are built, start_strings()
  // must come before the first s(), and end_strings() after the last. Only a failed
  // start_strings() makes it return false.
  bool run() {
    header();
    if (!start_strings()) return false;
    sections();
    dlo_files();
    files();
    labels();
    types_and_members();
    small_tables();
    stubs();
    macros();
    end_strings();
    return true;
  }

  // Covers leaving run() early. After a complete run index_ is already null and the call does
  // nothing.
  ~Layout() { end_strings(); }

 private:
  const Description& d_;
  STDnm* dnm_;
  STDnmStringIndex* index_ = nullptr;

  // Adds the text to the Strings table and returns its offset, which is what records store. It
  // works through c_str(), so a text ends at its first NUL.
  int64_t s(const std::string& text) { return int64_t(STDnm_StringAdd(dnm_, text.c_str())); }

  // An empty text becomes NULL, so a magic that the description leaves out is absent from the
  // header and not an empty string. Otherwise the map gets its own copy and does not depend on the
  // description's lifetime.
  char* dup(const std::string& text) { return text.empty() ? nullptr : gen_strdup(text.c_str()); }

  void header() {
    STDnm* m = dnm_;
    m->addressMode = d_.addressMode;
    m->magic = dup(d_.magic);
    m->origMagic = dup(d_.origMagic);
    m->updateMagic = dup(d_.updateMagic);
    m->updateOrigMagic = dup(d_.updateOrigMagic);
    m->isUpdate = d_.isUpdate;
    m->inPlaceUpdate = d_.inPlaceUpdate;
    m->runTimeRelocatable = d_.runTimeRelocatable;
    m->textAdrA = address(d_.textAdrA);
    m->textAdrB = address(d_.textAdrB);
    m->objectModuleFormat = d_.objectModuleFormat;
    m->objectModuleType = d_.objectModuleType;
    m->labelsHaveSectionIds = d_.labelsHaveSectionIds;
    m->bytesPerTextAddressUnit = d_.bytesPerTextAddressUnit;
    m->bytesPerDataAddressUnit = d_.bytesPerDataAddressUnit;
    // Derived, with no field of its own in the description: 2 bytes per text address unit turn it
    // on, 1 or 4 leave it off.
    m->strictTextData = d_.bytesPerTextAddressUnit == 2;
    m->cppAbiStyle = d_.cppAbiStyle;
    m->cppMangleStyle = d_.cppMangleStyle;
    m->execMtime = d_.execMtime;
    m->iDloFileUpdateLinkBase = d_.iDloFileUpdateLinkBase;
    m->iLinkLabelUpdateLinkBase = d_.iLinkLabelUpdateLinkBase;
    m->encodingType = d_.encodingType;
    m->dnmFlags = d_.dnmFlags;
  }

  // On failure neither index_ nor the map's stringIndex has been set, so there is nothing to undo.
  bool start_strings() {
    index_ = static_cast<STDnmStringIndex*>(gen_hook_calloc(1, sizeof(STDnmStringIndex)));
    if (index_ == nullptr) return false;
    ST_MemStackInit(&index_->stack, 32, 1023);
    dnm_->stringIndex = index_;
    STDnm_StringTableInit(dnm_, 4096);
    return true;
  }

  // Clears the map's pointer as well as its own, so the finished map never refers to the freed
  // index. The null check makes a second call harmless.
  void end_strings() {
    if (index_ == nullptr) return;
    ST_MemStackFree(&index_->stack);
    gen_hook_free(index_);
    index_ = nullptr;
    dnm_->stringIndex = nullptr;
  }

  void sections() {
    auto* r = table<STSection>(dnm_, STDNM_Sections, d_.sections.size());
    for (size_t i = 0; r != nullptr && i < d_.sections.size(); ++i) {
      const Section& x = d_.sections[i];
      STSection& o = r[i];
      o.name = s(x.name);
      o.otherName = s(x.otherName);
      o.begin = address(x.begin);
      o.end = address(x.end);
      o.fileOffset = x.fileOffset;
      o.extraValue64 = x.extraValue64;
      o.extraValue = x.extraValue;
      o.extraWord = x.extraWord;
      o.sectionId = x.sectionId;
      o.extraIndexA = x.extraIndexA;
      o.extraIndexB = x.extraIndexB;
      o.sc = x.sc;
      // The description numbers flags by their bit in the file, while the record keeps them as
      // bytes in memory; the map says which bit goes to which byte.
      ST_FlagBytesFromFileBits(STSectionFlagMap, x.flags, o.flags);
      // Lets code that holds only a record get back to its map, for example to turn a name offset
      // into text.
      o.dnm = dnm_;
    }
    // Moves the records themselves, so from here on a section's position may differ from the one
    // in the description.
    STDnm_SortSections(dnm_);
    dnm_->fileTextDataOverlap = dnm_->textDataOverlap;
    // The records are already in address order, so the plain sequence 0, 1, 2 is the sorted index
    // and no comparator is needed.
    index_table(dnm_, STDNM_SectionsByAdr, all(size_t(count(dnm_, STDNM_Sections))), nullptr);
  }

  void dlo_files() {
    auto* r = table<STDloFile>(dnm_, STDNM_DloFiles, d_.dloFiles.size());
    for (size_t i = 0; r != nullptr && i < d_.dloFiles.size(); ++i) {
      const DloFile& x = d_.dloFiles[i];
      STDloFile& o = r[i];
      o.name = s(x.name);
      o.baseName = s(x.baseName);
      o.path = s(x.path);
      o.magic = s(x.magic);
      o.origMagic = s(x.origMagic);
      o.iTopLevelSourceFile = x.iTopLevelSourceFile;
      o.iLibrary = x.iLibrary;
      o.objectFileBaseName = s(x.objectFileBaseName);
      o.timeStamp = x.timeStamp;
      o.dlaOffset = x.dlaOffset;
      o.language = x.language;
      ST_FlagBytesFromFileBits(STDloFileFlagMap, x.flags, o.flags);
      o.dnm = dnm_;
    }
    // Only the index is sorted. The records keep the description's order, so iDbg and the update
    // links go on meaning the same dlo file.
    index_table(dnm_, STDNM_DloFilesByOffset, all(size_t(count(dnm_, STDNM_DloFiles))),
                STDnm_CompareDloFilesByOffset);
    index_table(dnm_, STDNM_DloFileUpdateLinks, d_.dloFileUpdateLinks, nullptr);
  }

  void files() {
    auto* r = table<STSourceFile>(dnm_, STDNM_Files, d_.files.size());
    for (size_t i = 0; r != nullptr && i < d_.files.size(); ++i) {
      const SourceFile& x = d_.files[i];
      STSourceFile& o = r[i];
      o.baseName = s(x.baseName);
      o.relName = s(x.relName);
      o.fullName = s(x.fullName);
      o.extraIndex = x.extraIndex;
      o.extraValue = x.extraValue;
      o.iDbg = x.iDbg;
      o.iFile = x.iFile;
      o.language = x.language;
      o.extraByte = x.extraByte;
      ST_FlagBytesFromFileBits(STSourceFileFlagMap, x.flags, o.flags);
      o.dnm = dnm_;
    }
    // One list serves all three indexes, because index_table copies it and sorts the copy.
    std::vector<int32_t> every = all(size_t(count(dnm_, STDNM_Files)));
    index_table(dnm_, STDNM_FilesByBaseName, every, STDnm_CompareSourceFilesByBaseName);
    index_table(dnm_, STDNM_FilesByRelName, every, STDnm_CompareSourceFilesByRelName);
    index_table(dnm_, STDNM_FilesByFullName, every, STDnm_CompareSourceFilesByFullName);
  }

  void labels() {
    auto* r = table<STLinkLabel>(dnm_, STDNM_Labels, d_.labels.size());
    std::vector<int32_t> byAdr, isStatic, inReg, inRegPlusOffset, against;
    for (size_t i = 0; r != nullptr && i < d_.labels.size(); ++i) {
      const Label& x = d_.labels[i];
      STLinkLabel& o = r[i];
      o.useName = s(x.useName);
      o.mangledName = s(x.mangledName);
      o.linkName = s(x.linkName);
      o.iDbg = x.iDbg;
      o.iSym = x.iSym;
      o.iFile = x.iFile;
      // An id given while the flag is off is dropped: sectionId 7 is then stored as -1.
      o.sectionId = d_.labelsHaveSectionIds ? x.sectionId : -1;
      o.address = address(x.address);
      o.regOffset = x.regOffset;
      o.size = x.size;
      o.sc = x.sc;
      o.llc = x.llc;
      o.extraByte = x.extraByte;
      ST_FlagBytesFromFileBits(STLinkLabelFlagMap, x.flags, o.flags);
      o.dnm = dnm_;
      auto p = int32_t(i);
      // Each label goes into exactly one of these three lists, since for classes 4 and 19 the
      // address is not a place in memory and would upset the address order.
      if (x.sc == 4) {
        inReg.push_back(p);
      } else if (x.sc == 19) {
        inRegPlusOffset.push_back(p);
      } else {
        byAdr.push_back(p);
      }
      // Independent of the class above: a register label with flag bit 0 is listed both by
      // register and as static.
      if (x.flags & 1u) isStatic.push_back(p);
      if (x.againstAdr) against.push_back(p);
    }
    // Filled unsorted, as the library routine on the next line sorts this index in place. The text
    // label count is copied only after that sort.
    index_table(dnm_, STDNM_LabelsByAdr, byAdr, nullptr);
    STDnm_SortLinkLabelsByAdr(dnm_);
    dnm_->fileNumTextLabelsByAdr = dnm_->numTextLabelsByAdr;
    std::vector<int32_t> every = all(size_t(count(dnm_, STDNM_Labels)));
    index_table(dnm_, STDNM_LabelsByUseName, every, STDnm_CompareLinkLabelsByUseName);
    index_table(dnm_, STDNM_LabelsByMangledName, every, STDnm_CompareLinkLabelsByMangledName);
    index_table(dnm_, STDNM_LabelsByLinkName, every, STDnm_CompareLinkLabelsByLinkName);
    index_table(dnm_, STDNM_StaticLabels, isStatic, STDnm_CompareStaticLinkLabels);
    index_table(dnm_, STDNM_LabelsByReg, inReg, STDnm_CompareLinkLabelsByReg);
    index_table(dnm_, STDNM_LabelsByRegPlusOffset, inRegPlusOffset,
                STDnm_CompareLinkLabelsByRegPlusOffset);
    // No comparator, so these keep the order in which the description lists them.
    index_table(dnm_, STDNM_LabelsByAgainstAdr, against, nullptr);
    index_table(dnm_, STDNM_LabelUpdateLinks, d_.labelUpdateLinks, nullptr);
  }

  void types_and_members() {
    size_t n = d_.types.size();
    auto* r = table<STUserType>(dnm_, STDNM_Types, n);
    for (size_t i = 0; r != nullptr && i < n; ++i) {
      const Type& x = d_.types[i];
      STUserType& o = r[i];
      o.useName = s(x.useName);
      o.mangledName = s(x.mangledName);
      o.iDbg = x.iDbg;
      o.iSym = x.iSym;
      o.size = x.size;
      o.stm = x.stm;
      ST_FlagBytesFromFileBits(STUserTypeFlagMap, x.flags, o.flags);
      o.dnm = dnm_;
    }
    // The records go into use-name order; where each description type went.
    std::vector<int32_t> newPosition(n, -1);
    if (r != nullptr) {
      // Sorts positions instead of records, so that it stays known where each type came from. With
      // use names c, a, b the order becomes 1, 2, 0 and newPosition 2, 0, 1; a member of type 0
      // (c) is then stored with type 2.
      std::vector<int32_t> order = all(n);
      ST_Sort(dnm_, order.data(), int32_t(n), 4, STDnm_CompareUserTypesByUseName, ST_SwapU32);
      // A second array is needed because writing the records straight into r would overwrite some
      // that have not been copied yet.
      std::vector<STUserType> sorted(n);
      for (size_t i = 0; i < n; ++i) {
        sorted[i] = r[order[i]];
        newPosition[size_t(order[i])] = int32_t(i);
      }
      std::memcpy(r, sorted.data(), n * sizeof(STUserType));
    }
    // Built after the records have moved, since an index made earlier would point to the old
    // positions.
    std::vector<int32_t> every = all(size_t(count(dnm_, STDNM_Types)));
    index_table(dnm_, STDNM_TypesByUseName, every, STDnm_CompareUserTypesByUseName);
    index_table(dnm_, STDNM_TypesByMangledName, every, STDnm_CompareUserTypesByMangledName);

    auto* m = table<STUnqualifiedMember>(dnm_, STDNM_UnqualifiedMembers, d_.members.size());
    for (size_t i = 0; m != nullptr && i < d_.members.size(); ++i) {
      const UnqualifiedMember& x = d_.members[i];
      m[i].useName = s(x.useName);
      // Guards the lookup in newPosition. A value outside the description's types, such as -1, is
      // stored unchanged.
      bool known = x.iUserType >= 0 && size_t(x.iUserType) < n;
      m[i].iUserType = known ? newPosition[size_t(x.iUserType)] : x.iUserType;
      m[i].iMember = x.iMember;
      m[i].dnm = dnm_;
    }
    // Members have no index table, so the records themselves are sorted. This comes after
    // iUserType has been mapped, so the comparator sees the final values.
    if (m != nullptr)
      ST_Sort(dnm_, m, count(dnm_, STDNM_UnqualifiedMembers), int32_t(sizeof(STUnqualifiedMember)),
              STDnm_CompareUnqualifiedMemberRecords, ST_Swap24);
  }

  // These tables have no index and keep the description's order, so an iLibrary in a dlo file
  // still names the same library. Attributes, trace regions and header symbols are filled without
  // a dnm pointer.
  void small_tables() {
    if (auto* r = table<STLibrary>(dnm_, STDNM_Libraries, d_.libraries.size())) {
      for (size_t i = 0; i < d_.libraries.size(); ++i) {
        r[i].name = s(d_.libraries[i].name);
        r[i].baseName = s(d_.libraries[i].baseName);
        r[i].dnm = dnm_;
      }
    }
    if (auto* r = table<STUpdateInfo>(dnm_, STDNM_Updates, d_.updates.size())) {
      for (size_t i = 0; i < d_.updates.size(); ++i) {
        const Update& x = d_.updates[i];
        r[i].baseName = s(x.baseName);
        r[i].magic = s(x.magic);
        r[i].updateMagic = s(x.updateMagic);
        r[i].updateOrigMagic = s(x.updateOrigMagic);
        r[i].modificationTime = x.modificationTime;
        r[i].iDloFileBase = x.iDloFileBase;
        r[i].iLinkLabelBase = x.iLinkLabelBase;
        r[i].iLibraryBase = x.iLibraryBase;
        r[i].dnm = dnm_;
      }
    }
    if (auto* r = table<STLinkAgainst>(dnm_, STDNM_LinkedAgainsts, d_.linkAgainsts.size())) {
      for (size_t i = 0; i < d_.linkAgainsts.size(); ++i) {
        const LinkAgainst& x = d_.linkAgainsts[i];
        r[i].execBaseName = s(x.execBaseName);
        r[i].execRelName = s(x.execRelName);
        r[i].execFullName = s(x.execFullName);
        r[i].magic = s(x.magic);
        r[i].dnm = dnm_;
      }
    }
    if (auto* r = table<STAttribute>(dnm_, STDNM_Attributes, d_.attributes.size())) {
      for (size_t i = 0; i < d_.attributes.size(); ++i) {
        r[i].name = s(d_.attributes[i].name);
        r[i].value = s(d_.attributes[i].value);
      }
    }
    if (auto* r = table<STTraceRegion>(dnm_, STDNM_TraceRegions, d_.traceRegions.size())) {
      for (size_t i = 0; i < d_.traceRegions.size(); ++i) {
        r[i].adr = address(d_.traceRegions[i].adr);
        r[i].size = d_.traceRegions[i].size;
        r[i].kind = d_.traceRegions[i].kind;
      }
    }
    if (auto* r = table<STHeaderSymbol>(dnm_, STDNM_HeaderSymbols, d_.headerSymbols.size())) {
      for (size_t i = 0; i < d_.headerSymbols.size(); ++i) {
        r[i].iSourceFile = d_.headerSymbols[i].iSourceFile;
        r[i].iLine = d_.headerSymbols[i].iLine;
        r[i].iDbg = d_.headerSymbols[i].iDbg;
      }
    }
  }

  void stubs() {
    auto* r = table<STLinkageStub>(dnm_, STDNM_Stubs, d_.stubs.size());
    for (size_t i = 0; r != nullptr && i < d_.stubs.size(); ++i) {
      const Stub& x = d_.stubs[i];
      r[i].linkName = s(x.linkName);
      r[i].iLinkageSection = x.iLinkageSection;
      r[i].address = address(x.address);
      r[i].size = x.size;
      r[i].dnm = dnm_;
    }
    std::vector<int32_t> every = all(size_t(count(dnm_, STDNM_Stubs)));
    index_table(dnm_, STDNM_StubsByLinkName, every, STDnm_CompareLinkageStubsByLinkName);
    // Starts as the plain sequence; the library routine below puts it into address order, as with
    // the labels.
    index_table(dnm_, STDNM_StubsByAdr, every, nullptr);
    STDnm_SortLinkageStubsByAdr(dnm_);
  }

  void macros() {
    auto* r = table<STHashDefine>(dnm_, STDNM_HashDefines, d_.macros.size());
    // The bucket count is checked here because it is the divisor for the bucket numbers below.
    if (r == nullptr || d_.macroBuckets <= 0) return;
    auto* heads = table<int32_t>(dnm_, STDNM_HashDefineHashs, size_t(d_.macroBuckets));
    if (heads == nullptr) return;
    // 0 is a valid macro position, so the zero-filled heads must be set to -1 to mark empty
    // buckets.
    for (int32_t b = 0; b < d_.macroBuckets; ++b) heads[b] = -1;
    // Records in the table's head which hash chose the buckets; a lookup has to use the same one
    // to land in the right chain.
    if (d_.macroRotateXorHash) dnm_->head[STDNM_HashDefineHashs].option1 |= 1u;
    for (size_t i = 0; i < d_.macros.size(); ++i) {
      const HashDefine& x = d_.macros[i];
      STHashDefine& o = r[i];
      o.name = s(x.name);
      o.value = s(x.value);
      o.iFile = x.iFile;
      o.iLine = x.iLine;
      o.iCol = x.iCol;
      o.dnm = dnm_;
      int32_t bucket;
      if (d_.macroRotateXorHash) {
        int length = 0;
        // The remainder is taken unsigned, so the bucket lies between 0 and macroBuckets - 1 even
        // if the hash has its top bit set. The length is not needed here.
        bucket = int32_t(ST_RotateXorHash(x.name.c_str(), &length) % uint32_t(d_.macroBuckets));
      } else {
        bucket = ST_ShortNameHash(x.name.c_str()) % d_.macroBuckets;
      }
      // Puts the macro in front of its chain. If macros 0, 3 and 5 share a bucket, the head ends
      // as 5 and iPrev leads from 5 to 3 to 0 to -1, so the latest definition is found first.
      o.iPrev = heads[bucket];
      heads[bucket] = int32_t(i);
    }
  }
};

}  // namespace

// Returns null if the version is out of range, the map cannot be created or the strings cannot be
// started. On success the caller owns the map.
STDnm* Assemble(const Description& d, const std::string& fileName) {
  if (d.version < ST_DNM_MIN_VERSION || d.version > ST_DNM_DEV_VERSION) {
    ST_ErrorMessage("[dnmasm::Assemble]: version %d cannot be laid out", d.version);
    return nullptr;
  }
  STDnm* dnm = STDnm_Create(d.version, fileName.c_str());
  if (dnm == nullptr) return nullptr;
  // The orders compare addresses in the map's own mode.
  GAdrMode saved = gadr_set_mode(d.addressMode);
  bool ok;
  {
    // Lives in its own block so that its destructor runs before the map can be freed below; it
    // still writes to the map when it has an index to release.
    Layout layout(d, dnm);
    ok = layout.run();
  }
  gadr_set_mode(saved);
  if (!ok) {
    STDnm_Free(dnm);
    return nullptr;
  }
  // Runs with the caller's address mode restored and the string index gone, so it can change
  // fields and records but has no index for adding texts.
  if (d.finish) d.finish(dnm);
  return dnm;
}

// The path becomes the map's file name, which is where STDnm_Write puts it. The map is freed
// whether or not the write succeeds.
int Write(const Description& d, const std::string& path) {
  STDnm* dnm = Assemble(d, path);
  if (dnm == nullptr) return 1;
  // Keeps the caller's address mode unchanged, whatever mode the write leaves behind.
  GAdrMode saved = gadr_get_mode();
  int rc = STDnm_Write(dnm);
  gadr_set_mode(saved);
  STDnm_Free(dnm);
  return rc;
}

std::string Text(const STDnm* dnm, uint64_t iss) {
  if (dnm == nullptr || iss == 0) return "";
  // The table accessors take a non-const map; nothing is modified through this pointer.
  auto* self = const_cast<STDnm*>(dnm);
  int32_t n = *STDnm_TableCountField(self, STDNM_Strings);
  const char* bytes = static_cast<const char*>(*STDnm_TableArrayField(self, STDNM_Strings));
  if (bytes == nullptr || iss >= uint64_t(n)) return "";
  // The length is bounded by the rest of the table: with n = 100 and iss = 90 at most 10 bytes are
  // read, even if no NUL follows.
  return std::string(bytes + iss, strnlen(bytes + iss, size_t(n) - size_t(iss)));
}

// Defined here because the header only declares STDnm and does not include the library's own
// declarations.
void DnmFree::operator()(STDnm* d) const { STDnm_Free(d); }

// The remaining fields keep their defaults, so the section has no flags and an empty otherName.
Section MakeSection(const std::string& name, uint64_t begin, uint64_t end, uint8_t sc,
                    int32_t sectionId) {
  Section s;
  s.name = name;
  s.begin = begin;
  s.end = end;
  s.sc = sc;
  s.sectionId = sectionId;
  return s;
}

}  // namespace dnmasm

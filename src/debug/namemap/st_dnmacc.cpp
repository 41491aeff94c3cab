// Checked accessors of a name map's tables and of dlo-file records.

#include "namemap/st_dnmacc.h"

#include "namemap/st_dnm.h"
#include "namemap/st_dnmrec.h"
#include "base/st_message.h"
#include "base/st_string.h"

namespace {

// Turns table positions and records of a name map into record pointers, update-link values and
// strings. The lookups by position share one bounds-checked helper, which asks the name map for a
// table's array and count by kind and reports a bad position with the text its caller passes. The
// helpers for dlo files and link labels start from a record, follow its dnm pointer back to the
// owning name map and reuse those lookups with the position the record holds. Record pointers
// returned here point into the table arrays, so they hold only while that array stays in place.
template <typename T>
T* record_at(STDnm* dnm, int t, int i, const char* badMessage) {
  // The value -1 means "no record", so it leaves before the bounds test below, which would report
  // it.
  if (dnm == nullptr || i == -1) return nullptr;
  T* array = static_cast<T*>(*STDnm_TableArrayField(dnm, t));
  // The unsigned comparison also catches negative positions: -2 becomes 4294967294, above any
  // int32_t count. A table without an array fails here whatever its count says.
  if (uint32_t(i) >= uint32_t(*STDnm_TableCountField(dnm, t)) || array == nullptr) {
    ST_ErrorMessage(badMessage, i);
    return nullptr;
  }
  return array + i;
}

// The entry of a record's update link: the record's position in its table
// less the link table's base.
template <typename T>
int32_t update_link(STDnm* dnm, const T* record, int table, int links, uint32_t base,
                    const char* badMessage) {
  if (dnm == nullptr || record == nullptr || dnm->version < 22) return -1;
  const T* array = static_cast<const T*>(*STDnm_TableArrayField(dnm, table));
  if (array == nullptr) return -1;
  // The distance is taken between integer addresses because subtracting pointers is defined only
  // within one array.
  const int64_t position =
      (int64_t(reinterpret_cast<uintptr_t>(record)) - int64_t(reinterpret_cast<uintptr_t>(array))) /
      int64_t(sizeof(T));
  // With a base of 100, record 103 uses entry 3, while record 98 gives -2 and so has no link.
  const int32_t p = ST_Int64ToIndex(position) - int32_t(base);
  const int32_t* entries = static_cast<const int32_t*>(*STDnm_TableArrayField(dnm, links));
  // A link table without an array counts as empty, so p cannot index through NULL.
  const int32_t count = entries != nullptr ? *STDnm_TableCountField(dnm, links) : 0;
  if (p >= 0 && p < count) return entries[p];
  // A p past the links but below the record count is quietly "no link": with 5 links and 200
  // records, 7 gives -1 silently and 200 gives the message.
  if (p < 0 || p < *STDnm_TableCountField(dnm, table)) return -1;
  ST_ErrorMessage(badMessage, p);
  return -1;
}

}  // namespace

STSection* STDnm_SectionFromISection(STDnm* dnm, int i) {
  return record_at<STSection>(dnm, STDNM_Sections, i, "bad iSection (%d)");
}
STLibrary* STDnm_LibraryFromILibrary(STDnm* dnm, int i) {
  return record_at<STLibrary>(dnm, STDNM_Libraries, i, "bad iLibrary (%d)");
}
STLinkLabel* STDnm_LinkLabelFromILinkLabel(STDnm* dnm, int i) {
  return record_at<STLinkLabel>(dnm, STDNM_Labels, i, "bad iLinkLabel (%d)");
}
STDloFile* STDnm_DloFileFromIDloFile(STDnm* dnm, int i) {
  return record_at<STDloFile>(dnm, STDNM_DloFiles, i, "bad iDloFile (%d)");
}
STSourceFile* STDnm_SourceFileFromISourceFile(STDnm* dnm, int i) {
  return record_at<STSourceFile>(dnm, STDNM_Files, i, "bad iSourceFile (%d)");
}
STUserType* STDnm_UserTypeFromIUserType(STDnm* dnm, int i) {
  return record_at<STUserType>(dnm, STDNM_Types, i, "bad iIserType (%d)");
}
STDbg* STDnm_DbgFromIDbg(STDnm* dnm, int i) {
  const STDloFile* dlo = record_at<STDloFile>(dnm, STDNM_DloFiles, i, "bad iDbg (%d)");
  return dlo != nullptr ? dlo->dbg : nullptr;
}

int32_t STDnm_LinkLabelUpdateLinkFromLinkLabel(STDnm* dnm, const STLinkLabel* label) {
  // The base is read before update_link can test for a NULL name map, hence the test in the
  // argument.
  return update_link(dnm, label, STDNM_Labels, STDNM_LabelUpdateLinks,
                     dnm != nullptr ? dnm->iLinkLabelUpdateLinkBase : 0, "bad iLinkLabelUpdateLink (%d)");
}

int32_t STDnm_DloFileUpdateLinkFromDloFile(STDnm* dnm, const STDloFile* dlo) {
  return update_link(dnm, dlo, STDNM_DloFiles, STDNM_DloFileUpdateLinks,
                     dnm != nullptr ? dnm->iDloFileUpdateLinkBase : 0, "bad iDloFileUpdateLink (%d)");
}

STUpdateInfo* STDnm_LastUpdate(STDnm* dnm) {
  if (dnm == nullptr) return nullptr;
  auto* updates = static_cast<STUpdateInfo*>(*STDnm_TableArrayField(dnm, STDNM_Updates));
  const int32_t n = *STDnm_TableCountField(dnm, STDNM_Updates);
  return updates != nullptr && n > 0 ? updates + (n - 1) : nullptr;
}

STLibrary* ST_LibraryFromDloFile(const STDloFile* dlo) {
  return dlo != nullptr ? STDnm_LibraryFromILibrary(dlo->dnm, dlo->iLibrary) : nullptr;
}

STSourceFile* ST_TopLevelSourceFileFromDloFile(const STDloFile* dlo) {
  return dlo != nullptr ? STDnm_SourceFileFromISourceFile(dlo->dnm, dlo->iTopLevelSourceFile) : nullptr;
}

const char* ST_ObjectFileBaseNameFromDloFile(const STDloFile* dlo) {
  return dlo != nullptr ? STDnm_StringFromIss(dlo->dnm, uint64_t(dlo->objectFileBaseName)) : "";
}

const char* ST_LibraryNameFromDloFile(const STDloFile* dlo) {
  const STLibrary* library = ST_LibraryFromDloFile(dlo);
  // The name index is resolved in the library record's own name map.
  return library != nullptr ? STDnm_StringFromIss(library->dnm, uint64_t(library->baseName)) : "";
}

int ST_HasNoDebugInfoFromDloFile(const STDloFile* dlo) {
  return dlo != nullptr && ST_FlagBytesTestFileBit(STDloFileFlagMap, dlo->flags, 0);
}

STDnm* ST_DnmFromDloFile(const STDloFile* dlo) { return dlo != nullptr ? dlo->dnm : nullptr; }

int ST_IsTypedefOrPotentiallyUnqualifiedTypeFromUserType(const STUserType* type) {
  if (type == nullptr) return 0;
  if (type->stm == 10) return 1;
  ST_UnimplementedMessage("[ST_IsTypedefOrPotentiallyUnqualifiedTypeFromUserType]");
  return 0;
}

STDloFile* ST_DloFileFromLinkLabel(const STLinkLabel* label) {
  if (label == nullptr) return nullptr;
  return STDnm_DloFileFromIDloFile(label->dnm, label->iDbg);
}

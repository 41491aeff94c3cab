// Checked accessors of a name map's tables, the update links of its link
// labels and dlo files, its last update record, and the accessors of a
// dlo-file record.
//
// Index -1 answers NULL without a message; any other index outside the
// table gives the table's error ("bad iSection (%d)" and the like) and
// NULL.  A NULL name map gives NULL.
#pragma once

#include <cstdint>

struct STDnm;
struct STDbg;
struct STSection;
struct STLibrary;
struct STLinkLabel;
struct STDloFile;
struct STSourceFile;
struct STUserType;
struct STUpdateInfo;

STSection* STDnm_SectionFromISection(STDnm* dnm, int i);
STLibrary* STDnm_LibraryFromILibrary(STDnm* dnm, int i);
STLinkLabel* STDnm_LinkLabelFromILinkLabel(STDnm* dnm, int i);
STDloFile* STDnm_DloFileFromIDloFile(STDnm* dnm, int i);
STSourceFile* STDnm_SourceFileFromISourceFile(STDnm* dnm, int i);
// Reports a bad index as "bad iIserType (%d)", the text its callers know.
STUserType* STDnm_UserTypeFromIUserType(STDnm* dnm, int i);
// The debug object currently loaded for Dlo Files record i (NULL when none
// is); a bad index is "bad iDbg (%d)".
STDbg* STDnm_DbgFromIDbg(STDnm* dnm, int i);

// The update link of a link label or a dlo file of the name map: -1 for a
// name map below version 22 and for records without a link; a position past
// both the link table and the records gives "bad iLinkLabelUpdateLink (%d)"
// or "bad iDloFileUpdateLink (%d)" and -1.
int32_t STDnm_LinkLabelUpdateLinkFromLinkLabel(STDnm* dnm, const STLinkLabel* label);
int32_t STDnm_DloFileUpdateLinkFromDloFile(STDnm* dnm, const STDloFile* dlo);
// The last record of the Updates table, NULL when it is empty.
STUpdateInfo* STDnm_LastUpdate(STDnm* dnm);

// Dlo-file records (NULL gives NULL, "" or 0): the library and top-level
// source file through the checked accessors of the owning name map, the
// object file's base name, the library's base name, whether the object has
// no debug information (flag bit 0), and the owning name map.
STLibrary* ST_LibraryFromDloFile(const STDloFile* dloFile);
STSourceFile* ST_TopLevelSourceFileFromDloFile(const STDloFile* dloFile);
const char* ST_ObjectFileBaseNameFromDloFile(const STDloFile* dloFile);
const char* ST_LibraryNameFromDloFile(const STDloFile* dloFile);
int ST_HasNoDebugInfoFromDloFile(const STDloFile* dloFile);
STDnm* ST_DnmFromDloFile(const STDloFile* dloFile);
// The dlo-file record of a link label: the record at the label's iDbg in
// its name map; NULL for NULL or when there is none.
STDloFile* ST_DloFileFromLinkLabel(const STLinkLabel* label);

// 1 for a Typedef type record; any other kind is not handled yet and is
// reported through the unimplemented-message level (0).
int ST_IsTypedefOrPotentiallyUnqualifiedTypeFromUserType(const STUserType* type);

// Lookups in one name map: source files by name, path and prefix, attribute
// values and #define macros.
//
// The source-file searches are binary searches of the Files / Base Name,
// Rel Name and Full Name indexes (signed lo and hi, mid = (lo + hi) / 2;
// the first probe that compares equal is the answer), comparing paths with
// the ASCII letters folded and, while debug flag FixAnyHostPath is set, '/'
// and '\\' equal.  Windows-style paths with drive letters are plain text
// here.  An index entry outside the Files table counts as no match.  NULL
// or "" names give NULL; a NULL prefix gives -1.
#pragma once

#include <cstdint>

struct STDnm;
struct STSourceFile;
struct STHashDefine;
struct STList;

STSourceFile* STDnm_SourceFileFromBaseName(STDnm* dnm, const char* name);
STSourceFile* STDnm_SourceFileFromRelName(STDnm* dnm, const char* name);
// Against the full name, or against the relative name for a record whose
// full name is empty while dnmFlags bit 0 is set.
STSourceFile* STDnm_SourceFileFromFullName(STDnm* dnm, const char* name);
// path must hold a separator.  Among the records of path's base name, the
// first whose full name ends with path (the found position, then upward,
// then downward).
STSourceFile* STDnm_SourceFileFromPath(STDnm* dnm, const char* path);
// The first Files / Base Name (Rel Name) position whose name begins with
// prefix ignoring ASCII case; -1 when there is none.
int STDnm_FirstSourceFilePosFromBaseNamePrefix(STDnm* dnm, const char* prefix);
int STDnm_FirstSourceFilePosFromRelNamePrefix(STDnm* dnm, const char* prefix);

// The value of the first attribute (table order) named exactly name; NULL
// when there is none.
const char* STDnm_AttributeValueFromName(STDnm* dnm, const char* name);
// Appends (STList_DataAdd) the value text of every attribute whose name
// begins with prefix (case-sensitive), in table order.  1 for a NULL or
// empty prefix or a NULL list; the non-zero result of a failed append; else
// 0.
int STDnm_AttributeValuesFromNamePrefix(STDnm* dnm, const char* prefix, STList* list);

// The #define macro named name: its hash bucket (the rotate-xor hash when
// bit 0 of the HashDefineHashs entry's first option byte is set, else the
// short-name hash), then the bucket's chain.  A chain index outside the
// table gives "bad iHashDefine (%d)"; a chain longer than the table (a
// cycle) gives "bad iHashDefine chain (%d)" with the bucket; both NULL.
STHashDefine* STDnm_HashDefineFromName(STDnm* dnm, const char* name);

// The lookup itself, over the bucket and record tables of a name map or a
// debug object (lookup/st_lookup.h); textOf turns the owner's string indexes into text.
struct STHashDefineBuckets {
  const int32_t* buckets;
  int32_t nBuckets;
  STHashDefine* records;
  int32_t nRecords;
  bool rotateXor;
  const char* (*textOf)(const void* owner, uint64_t iss);
  const void* owner;
};
STHashDefine* ST_HashDefineFromBuckets(const STHashDefineBuckets& table, const char* name);

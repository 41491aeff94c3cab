// Fuzz support: digests of what a read gave, so that two reads can be
// compared: a file cut short must be refused, or read as the whole file
// (when the cut took only bytes that no read needs).
//
// A name map's digest covers its header fields, every table's count and
// the fields of its records as read from the file; a debug object's covers
// its header fields, every table's count, its strings and the records of
// program structure (symbols, aux entries, procedures, files and line
// stabs).  Fields that point into memory are left out.
#pragma once

#include <cstdint>

#include "dbgobj/st_dbg.h"
#include "dbgobj/st_dbgsym.h"
#include "fuzz/fuzz_checks.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmrec.h"
#include "namemap/st_macrorec.h"

namespace stfuzz {

namespace digest_detail {

// Gives table t's records typed as R and puts its count in *n. The cast is unchecked, so R must
// match what table t holds. A null array comes back as null while *n still has the stored count,
// so callers test the pointer as well as the count.
template <typename R>
const R* records(STDnm* d, int t, int32_t* n) {
  *n = *STDnm_TableCountField(d, t);
  return static_cast<const R*>(*STDnm_TableArrayField(d, t));
}

// Adds an address as its 64-bit value, so what counts is the address and not how GAdr is laid out.
inline void gadr(Digest& h, const GAdr& a) { h.add(gadr_to_u64(&a)); }

}  // namespace digest_detail

// Each value goes into one running hash in a fixed order, and two digests can be compared only
// when both came from this same sequence. A field added here changes the digest of every map.
inline uint64_t DnmDigest(STDnm* d) {
  using digest_detail::gadr;
  using digest_detail::records;
  Digest h;
  // A missing map answers 0 without hashing anything, so two reads that both gave nothing compare
  // equal.
  if (d == nullptr) return 0;
  h.add(d->version);
  h.text(d->magic);
  h.text(d->origMagic);
  h.add(uint32_t(d->addressMode));
  h.add(d->numTables);
  h.add(d->bytesPerTextAddressUnit);
  h.add(d->bytesPerDataAddressUnit);
  h.add(d->fileNumTextLabelsByAdr);
  h.add(d->dnmFlags);
  gadr(h, d->textAdrA);
  gadr(h, d->textAdrB);
  // Counts go in for every table and ahead of the records, so a table that came back shorter
  // changes the digest even where its contents are not hashed below.
  for (int t = 0; t < ST_DNM_NUM_TABLES; ++t) {
    h.add(*STDnm_TableCountField(d, t));
    h.add(d->head[t].max);
  }
  // Shared by all the loops below: each call of records() sets it afresh. A loop counts it down
  // past zero (a count of 2 gives two passes and leaves -1), so its value means nothing after a
  // loop.
  int32_t n = 0;
  // The test for n > 0 must come before the cast: a negative count turned into size_t would be a
  // huge length.
  if (const auto* s = records<uint8_t>(d, STDNM_Strings, &n); s != nullptr && n > 0) h.bytes(s, size_t(n));
  // Records are added field by field and not as raw bytes, which keeps padding and in-memory
  // fields out of the digest. The null test comes first, so a table without an array is skipped
  // whatever its count says.
  for (const STSection* r = records<STSection>(d, STDNM_Sections, &n); r != nullptr && n-- > 0; ++r) {
    h.add(r->name);
    h.add(r->otherName);
    gadr(h, r->begin);
    gadr(h, r->end);
    h.add(r->fileOffset);
    h.add(r->sectionId);
    h.add(r->sc);
    h.add(r->flags[0]);
    h.add(r->flags[1]);
  }
  for (const STDloFile* r = records<STDloFile>(d, STDNM_DloFiles, &n); r != nullptr && n-- > 0; ++r) {
    h.add(r->name);
    h.add(r->path);
    h.add(r->magic);
    h.add(r->origMagic);
    h.add(r->iTopLevelSourceFile);
    h.add(r->iLibrary);
    h.add(r->timeStamp);
    h.add(r->language);
    h.add(r->flags[0]);
    h.add(r->flags[1]);
    h.add(r->dlaOffset);
  }
  for (const STSourceFile* r = records<STSourceFile>(d, STDNM_Files, &n); r != nullptr && n-- > 0; ++r) {
    h.add(r->baseName);
    h.add(r->relName);
    h.add(r->fullName);
    h.add(r->iDbg);
    h.add(r->iFile);
    h.add(r->language);
    h.add(r->flags[0]);
  }
  for (const STLinkLabel* r = records<STLinkLabel>(d, STDNM_Labels, &n); r != nullptr && n-- > 0; ++r) {
    h.add(r->useName);
    h.add(r->mangledName);
    h.add(r->linkName);
    h.add(r->iDbg);
    h.add(r->iSym);
    h.add(r->iFile);
    h.add(r->sectionId);
    gadr(h, r->address);
    h.add(r->size);
    h.add(r->sc);
    h.add(r->llc);
    // Takes the whole array, so the loop follows its length if that changes.
    for (uint8_t f : r->flags) h.add(f);
  }
  for (const STUserType* r = records<STUserType>(d, STDNM_Types, &n); r != nullptr && n-- > 0; ++r) {
    h.add(r->useName);
    h.add(r->mangledName);
    h.add(r->iDbg);
    h.add(r->iSym);
    h.add(r->size);
    h.add(r->stm);
    h.add(r->flags[0]);
  }
  for (const STLinkageStub* r = records<STLinkageStub>(d, STDNM_Stubs, &n); r != nullptr && n-- > 0; ++r) {
    h.add(r->linkName);
    h.add(r->iLinkageSection);
    h.add(r->size);
    gadr(h, r->address);
  }
  for (const STAttribute* r = records<STAttribute>(d, STDNM_Attributes, &n); r != nullptr && n-- > 0; ++r) {
    h.add(r->name);
    h.add(r->value);
  }
  const STHashDefine* defines = records<STHashDefine>(d, STDNM_HashDefines, &n);
  for (const STHashDefine* r = defines; r != nullptr && n-- > 0; ++r) {
    h.add(r->name);
    h.add(r->value);
    h.add(r->iFile);
    h.add(r->iLine);
    h.add(r->iPrev);
  }
  // The index tables: one int32 per entry.
  for (int t : {STDNM_FilesByBaseName, STDNM_FilesByRelName, STDNM_FilesByFullName, STDNM_LabelsByAdr,
                STDNM_LabelsByUseName, STDNM_LabelsByMangledName, STDNM_LabelsByLinkName,
                STDNM_TypesByMangledName, STDNM_StaticLabels, STDNM_DloFilesByOffset,
                STDNM_DloFileUpdateLinks, STDNM_LabelUpdateLinks, STDNM_LabelsByAgainstAdr,
                STDNM_LabelsByReg, STDNM_LabelsByRegPlusOffset, STDNM_StubsByLinkName, STDNM_StubsByAdr,
                STDNM_TypesByUseName, STDNM_SectionsByAdr, STDNM_HashDefineHashs}) {
    // These entries are plain int32 values without padding, so they can be hashed as one block: 3
    // entries are 12 bytes.
    const int32_t* e = records<int32_t>(d, t, &n);
    if (e != nullptr && n > 0) h.bytes(e, sizeof(int32_t) * size_t(n));
  }
  return h.h;
}

// Works as DnmDigest does, with the same answer of 0 for null and the same need for a fixed order,
// but reads the tables straight from the object's table array.
inline uint64_t DbgDigest(const STDbg* d) {
  using digest_detail::gadr;
  Digest h;
  if (d == nullptr) return 0;
  h.add(d->version);
  h.text(d->magic);
  h.add(d->addressMode);
  h.add(d->fHasAddresses);
  h.add(d->fHasSourceInfo);
  h.add(d->producerProperties);
  h.add(d->language);
  h.add(d->iSymGlobal);
  h.add(d->dnmStringBase);
  h.add(d->numTables);
  for (int t = 0; t < STDBG_NUM_TABLES; ++t) {
    if (t == STDBG_REFERENCES) continue;  // built in memory
    h.add(d->tables[t].count);
  }
  // Counts a table without an array as empty, so the loops below never index a null pointer. The
  // loop above has already added the stored count itself, so a table that has a count but no array
  // still differs from one that is truly empty.
  const auto count = [&](int t) { return d->tables[t].array != nullptr ? d->tables[t].count : 0; };
  // The string and aux-type counts are used as byte lengths, while an aux entry takes 4 bytes: 10
  // aux entries hash 40 bytes.
  if (count(STDBG_STRINGS) > 0) h.bytes(d->tables[STDBG_STRINGS].array, size_t(count(STDBG_STRINGS)));
  if (count(STDBG_AUXTYPES) > 0) h.bytes(d->tables[STDBG_AUXTYPES].array, size_t(count(STDBG_AUXTYPES)));
  if (count(STDBG_AUXS) > 0) h.bytes(d->tables[STDBG_AUXS].array, 4 * size_t(count(STDBG_AUXS)));
  // May be null here; it is indexed only while i is below count(), which is then 0.
  const auto* syms = static_cast<const STSym*>(d->tables[STDBG_SYMS].array);
  for (int32_t i = 0; i < count(STDBG_SYMS); ++i) {
    const STSym& s = syms[i];
    h.add(s.useName);
    h.add(s.mangledName);
    h.add(s.linkName);
    h.add(s.value);
    h.add(s.index);
    h.add(s.index2);
    h.add(s.sc);
    h.add(s.st);
    h.add(s.stm);
    h.add(s.accessFlags);
  }
  const auto* procs = static_cast<const STProc*>(d->tables[STDBG_PROCS].array);
  for (int32_t i = 0; i < count(STDBG_PROCS); ++i) {
    const STProc& p = procs[i];
    h.add(p.useName);
    h.add(p.mangledName);
    gadr(h, p.begin);
    gadr(h, p.end);
    // The braced list needs all its fields to be of one type, so a field of another width has to
    // be added on its own, as procFlags is.
    for (int32_t v : {p.iSym, p.iSymMax, p.iLineStab, p.iLineStabFirstByILine, p.iLineStabMax, p.iLine,
                      p.iLineFirstLbrac, p.iLineMax, p.iFile, p.iFrameInfo})
      h.add(v);
    h.add(p.procFlags);
  }
  const auto* files = static_cast<const STFile*>(d->tables[STDBG_FILES].array);
  for (int32_t i = 0; i < count(STDBG_FILES); ++i) {
    const STFile& f = files[i];
    h.add(f.baseName);
    h.add(f.relName);
    h.add(f.fullName);
    h.add(f.iProc);
    h.add(f.iProcMax);
    h.add(f.iSourceFile);
    h.add(f.iLineMax);
    h.add(f.language);
  }
  const auto* lines = static_cast<const STLineStab*>(d->tables[STDBG_LINES].array);
  for (int32_t i = 0; i < count(STDBG_LINES); ++i) {
    const STLineStab& l = lines[i];
    h.add(l.iLine);
    h.add(l.dadr);
    h.add(l.iLineStabMagic);
    h.add(l.nextByILine);
    h.add(l.prevByILine);
    h.add(l.lck);
    h.add(l.flags);
  }
  return h.h;
}

}  // namespace stfuzz

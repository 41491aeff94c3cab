// The orders of a name map's index tables and records, and the re-sorts
// that follow relocation.

#include <algorithm>
#include <cstring>

#include "gadr.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmrec.h"
#include "namemap/st_dnmsort.h"
#include "base/st_message.h"
#include "base/st_string.h"

// ---------------------------------------------------------------------------
// Orders of the index tables

// The folded comparison; with paths, '/' and '\\' at one position count as
// equal bytes while FixAnyHostPath is set.
STFolded ST_CompareFolded(const char* wanted, const char* entry, bool paths) {
  const auto* a = reinterpret_cast<const unsigned char*>(wanted);
  const auto* b = reinterpret_cast<const unsigned char*>(entry);
  bool anySeparator = paths && STConfig_GetOption(STFLAG_FixAnyHostPath) != 0;
  // Overwritten at each unequal pair, so it ends as the last difference met, not the first: "aB"
  // against "Ab" gives 32, then -32, and the answer is {0, -32}.
  int exact = 0;
  for (;; ++a, ++b) {
    unsigned ca = *a;
    unsigned cb = *b;
    if (ca != cb) {
      // Skipping the pair leaves exact alone too, so "a/b" and "a\b" come out as {0, 0}, fully
      // equal.
      if (anySeparator && (ca == '/' || ca == '\\') && (cb == '/' || cb == '\\')) continue;
      exact = int(ca) - int(cb);
      unsigned fa = ca >= 'A' && ca <= 'Z' ? ca + ('a' - 'A') : ca;
      unsigned fb = cb >= 'A' && cb <= 'Z' ? cb + ('a' - 'A') : cb;
      // A name that ends first also leaves here, because 0 folds to itself: "ab" against "abc"
      // gives 0 - 99 = -99, and neither pointer passes its terminator.
      if (fa != fb) return {int(fa) - int(fb), exact};
    } else if (ca == 0) {
      return {0, exact};
    }
  }
}

namespace {

// The cast is unchecked, so R must be the element type of table t.
template <class R>
R* records(void* dnm, int t) {
  return static_cast<R*>(*STDnm_TableArrayField(static_cast<STDnm*>(dnm), t));
}

// The bytes are read as unsigned so that values from 0x80 up sort after ASCII whether or not char
// is signed.
const unsigned char* text_of(void* dnm, int64_t iss) {
  return reinterpret_cast<const unsigned char*>(
      STDnm_StringFromIss(static_cast<STDnm*>(dnm), uint64_t(iss)));
}

// A sort of an index table passes pointers to its elements, each a position in the base table. The
// comparisons subscript with it unchecked, so the entries must lie in the base table before a sort
// starts.
int32_t entry(const void* p) { return *static_cast<const int32_t*>(p); }

inline unsigned fold(unsigned c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// Callers widen to 64 bits before they subtract, so the difference of two 32-bit values cannot
// wrap; reducing it to its sign then keeps it from being cut when it becomes an int.
inline int sign(int64_t d) { return d < 0 ? -1 : d > 0 ? 1 : 0; }

using Folded = STFolded;

Folded compare_folded(const unsigned char* a, const unsigned char* b, bool paths) {
  return ST_CompareFolded(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b),
                          paths);
}

int compare_bytes(const unsigned char* a, const unsigned char* b) {
  while (*a != 0 && *a == *b) {
    ++a;
    ++b;
  }
  return int(*a) - int(*b);
}

// Name folded, then a kind, then the exact difference; *identical tells
// whether the names were equal byte for byte.
int compare_named(void* dnm, int64_t issA, int64_t issB, int kindA, int kindB,
                  bool* identical) {
  Folded f = compare_folded(text_of(dnm, issA), text_of(dnm, issB), false);
  if (identical != nullptr) *identical = false;
  if (f.folded != 0) return f.folded;
  // The kind outranks letter case: "Foo" of kind 2 comes after "foo" of kind 1 although 'F' - 'f'
  // is -32. Equal names of different kinds also leave here, with *identical still false.
  if (kindA != kindB) return kindA - kindB;
  if (f.exact == 0 && identical != nullptr) *identical = true;
  return f.exact;
}

// The member pointer selects the name to order by. While FixAnyHostPath is set, paths that differ
// only in their separators tie at 0.
int compare_files(void* dnm, const void* a, const void* b, int64_t STSourceFile::*name) {
  auto* files = records<STSourceFile>(dnm, STDNM_Files);
    Folded f = compare_folded(text_of(dnm, files[entry(a)].*name), text_of(dnm, files[entry(b)].*name),
                            true);
  return f.folded != 0 ? f.folded : f.exact;
}

// The bit is numbered as in the file's flag word, not by its place in flags: bit 11 is entry 17 of
// the map, so it is found in byte 2 under mask 2.
bool label_flag(const STLinkLabel& l, int bit) {
  return ST_FlagBytesTestFileBit(STLinkLabelFlagMap, l.flags, bit);
}

int compare_labels_by_adr(const STLinkLabel* labels, int32_t ia, int32_t ib) {
  const STLinkLabel& la = labels[ia];
  const STLinkLabel& lb = labels[ib];
  int c = gadr_compare(&la.address, &lb.address);
  if (c != 0) return c;
  // The sizes are 64-bit and are compared instead of subtracted, since their difference might not
  // fit.
  if (la.size != lb.size) return la.size < lb.size ? -1 : 1;
  bool pa = label_flag(la, 2);
  bool pb = label_flag(lb, 2);
  if (pa != pb) return pa ? -1 : 1;
  // Table position is the last key, so 0 comes back only for one and the same label and the sorted
  // order does not depend on how the sort treats equal elements.
  return sign(int64_t(ia) - ib);
}

bool is_text_sc(int sc) { return sc == 1 || sc == 16; }  // Text, Data-In-Text

int compare_label_names(void* dnm, const void* a, const void* b,
                        int64_t STLinkLabel::*name, int duplicateBit) {
  auto* labels = records<STLinkLabel>(dnm, STDNM_Labels);
  STLinkLabel& la = labels[entry(a)];
  STLinkLabel& lb = labels[entry(b)];
  bool identical = false;
  int c = compare_named(dnm, la.*name, lb.*name, la.llc,
                        lb.llc, &identical);
  // Comparing has a side effect: two different labels with the same name and the same llc both get
  // the duplicate bit, which is why the records are not const here. Nothing in these comparisons
  // clears the bit again. An element compared with itself must not count as a duplicate.
  if (identical && &la != &lb) {
    ST_FlagBytesSetFileBit(STLinkLabelFlagMap, la.flags, duplicateBit, true);
    ST_FlagBytesSetFileBit(STLinkLabelFlagMap, lb.flags, duplicateBit, true);
  }
  return c;
}

uint32_t register_of(const STLinkLabel& l) { return l.address.low; }

// Takes records rather than index entries, so that the index orders and the order of the Types
// table itself share one rule.
int compare_types(void* dnm, const STUserType& ta, const STUserType& tb,
                  int64_t STUserType::*name) {
  return compare_named(dnm, ta.*name, tb.*name, ta.stm, tb.stm,
                       nullptr);
}

}  // namespace

int STDnm_CompareSourceFilesByBaseName(void* dnm, const void* a, const void* b) {
  return compare_files(dnm, a, b, &STSourceFile::baseName);
}

int STDnm_CompareSourceFilesByRelName(void* dnm, const void* a, const void* b) {
  return compare_files(dnm, a, b, &STSourceFile::relName);
}

int STDnm_CompareSourceFilesByFullName(void* dnm, const void* a, const void* b) {
  return compare_files(dnm, a, b, &STSourceFile::fullName);
}

int STDnm_CompareLinkLabelsByAdr(void* dnm, const void* a, const void* b) {
  return compare_labels_by_adr(records<STLinkLabel>(dnm, STDNM_Labels), entry(a), entry(b));
}

int STDnm_CompareLinkLabelsByTextFirstAdr(void* dnm, const void* a, const void* b) {
  auto* labels = records<STLinkLabel>(dnm, STDNM_Labels);
  bool ta = is_text_sc(labels[entry(a)].sc);
  bool tb = is_text_sc(labels[entry(b)].sc);
  // The class outranks the address, which puts the text labels in one leading run;
  // STDnm_SortLinkLabelsByAdr counts that run, and each part is in address order by itself.
  if (ta != tb) return ta ? -1 : 1;
  return compare_labels_by_adr(labels, entry(a), entry(b));
}

int STDnm_CompareLinkLabelsByUseName(void* dnm, const void* a, const void* b) {
  return compare_label_names(dnm, a, b, &STLinkLabel::useName, 11);
}

int STDnm_CompareLinkLabelsByMangledName(void* dnm, const void* a, const void* b) {
  return compare_label_names(dnm, a, b, &STLinkLabel::mangledName, 12);
}

int STDnm_CompareLinkLabelsByLinkName(void* dnm, const void* a, const void* b) {
  auto* labels = records<STLinkLabel>(dnm, STDNM_Labels);
    // Link names are ordered without folding, so "B" comes before "a"; a binary search of this
    // index has to compare bytes in the same way.
    return compare_bytes(text_of(dnm, labels[entry(a)].linkName), text_of(dnm, labels[entry(b)].linkName));
}

int STDnm_CompareUserTypesByMangledName(void* dnm, const void* a, const void* b) {
  auto* types = records<STUserType>(dnm, STDNM_Types);
  return compare_types(dnm, types[entry(a)], types[entry(b)], &STUserType::mangledName);
}

int STDnm_CompareUserTypesByUseName(void* dnm, const void* a, const void* b) {
  auto* types = records<STUserType>(dnm, STDNM_Types);
  return compare_types(dnm, types[entry(a)], types[entry(b)], &STUserType::useName);
}

int STDnm_CompareStaticLinkLabels(void* dnm, const void* a, const void* b) {
  auto* labels = records<STLinkLabel>(dnm, STDNM_Labels);
  const STLinkLabel& la = labels[entry(a)];
  const STLinkLabel& lb = labels[entry(b)];
  if (la.iDbg != lb.iDbg) return sign(int64_t(la.iDbg) - lb.iDbg);
  return sign(int64_t(la.iSym) - lb.iSym);
}

int STDnm_CompareDloFilesByOffset(void* dnm, const void* a, const void* b) {
  auto* dlos = records<STDloFile>(dnm, STDNM_DloFiles);
  // The cast turns the all-ones offset that stands for no member into -1, which in signed order
  // lies below offset 0.
  return ST_CompareInt64(int64_t(dlos[entry(a)].dlaOffset), int64_t(dlos[entry(b)].dlaOffset));
}

int STDnm_CompareLinkLabelsByReg(void* dnm, const void* a, const void* b) {
  auto* labels = records<STLinkLabel>(dnm, STDNM_Labels);
  return sign(int64_t(register_of(labels[entry(a)])) - register_of(labels[entry(b)]));
}

int STDnm_CompareLinkLabelsByRegPlusOffset(void* dnm, const void* a, const void* b) {
  auto* labels = records<STLinkLabel>(dnm, STDNM_Labels);
  const STLinkLabel& la = labels[entry(a)];
  const STLinkLabel& lb = labels[entry(b)];
  // Offsets are compared only within one register, so the labels of a register form one run
  // ordered by offset.
  if (register_of(la) != register_of(lb))
    return sign(int64_t(register_of(la)) - register_of(lb));
  return ST_CompareInt64(la.regOffset, lb.regOffset);
}

int STDnm_CompareLinkageStubsByLinkName(void* dnm, const void* a, const void* b) {
  auto* stubs = records<STLinkageStub>(dnm, STDNM_Stubs);
    return compare_bytes(text_of(dnm, stubs[entry(a)].linkName), text_of(dnm, stubs[entry(b)].linkName));
}

int STDnm_CompareLinkageStubsByAdr(void* dnm, const void* a, const void* b) {
  auto* stubs = records<STLinkageStub>(dnm, STDNM_Stubs);
  const STLinkageStub& sa = stubs[entry(a)];
  const STLinkageStub& sb = stubs[entry(b)];
  int c = gadr_compare(&sa.address, &sb.address);
  if (c != 0) return c;
  if (sa.size != sb.size) return sign(int64_t(sa.size) - sb.size);
  // As for labels, the position in the stub table decides last and makes the order total.
  return sign(int64_t(entry(a)) - entry(b));
}

int STDnm_CompareCppTypesByRevUseName(void* dnm, const void* a, const void* b) {
  auto* types = records<STUserType>(dnm, STDNM_Types);
  // An element here is a pair of words, the type's position and the length of its use name, not a
  // single index entry.
  const auto* ea = static_cast<const uint32_t*>(a);
  const auto* eb = static_cast<const uint32_t*>(b);
  const STUserType& ta = types[ea[0]];
  const STUserType& tb = types[eb[0]];
    const unsigned char* na = text_of(dnm, ta.useName);
  const unsigned char* nb = text_of(dnm, tb.useName);
  // A length past the name's end is cut to the name.
  int64_t ia = int64_t(std::min<size_t>(ea[1], std::strlen(reinterpret_cast<const char*>(na))));
  int64_t ib = int64_t(std::min<size_t>(eb[1], std::strlen(reinterpret_cast<const char*>(nb))));
  int exact = 0;
  // Walks both names from their last bytes to the front, which brings names with a common ending
  // together: "A::Foo" and "B::Foo" agree on five bytes and are decided by 'a' - 'b' = -1. A
  // used-up name supplies 0, so "Foo" comes before "A::Foo".
  while (ia > 0 || ib > 0) {
    unsigned ca = ia > 0 ? na[ia - 1] : 0;
    unsigned cb = ib > 0 ? nb[ib - 1] : 0;
    if (ca != cb) {
      exact = int(ca) - int(cb);
      if (fold(ca) != fold(cb)) return int(fold(ca)) - int(fold(cb));
    }
    if (ia > 0) --ia;
    if (ib > 0) --ib;
  }
  // As in compare_named, the kind is tried before a difference in case.
  if (ta.stm != tb.stm) return int(ta.stm) - int(tb.stm);
  return exact;
}

int STDnm_CompareLinkLabelRecordsByLinkName(void* dnm, const void* a, const void* b) {
    // In this and the other record orders, a and b point at the records themselves, not at index
    // entries, because the base table is what gets sorted.
    return compare_bytes(text_of(dnm, static_cast<const STLinkLabel*>(a)->linkName),
                       text_of(dnm, static_cast<const STLinkLabel*>(b)->linkName));
}

int STDnm_CompareUserTypeRecordsByUseName(void* dnm, const void* a, const void* b) {
  return compare_types(dnm, *static_cast<const STUserType*>(a), *static_cast<const STUserType*>(b),
                       &STUserType::useName);
}

int STDnm_CompareUnqualifiedMemberRecords(void* dnm, const void* a, const void* b) {
  const auto* ma = static_cast<const STUnqualifiedMember*>(a);
  const auto* mb = static_cast<const STUnqualifiedMember*>(b);
    Folded f = compare_folded(text_of(dnm, ma->useName), text_of(dnm, mb->useName), false);
  if (f.folded != 0) return f.folded;
  // Members whose names match when folded are grouped by type before case is looked at; iMember is
  // not compared, so members of one type with the same name tie.
  if (ma->iUserType != mb->iUserType) return sign(int64_t(ma->iUserType) - mb->iUserType);
  return f.exact;
}

int STDnm_CompareSectionsByAdr(void*, const void* a, const void* b) {
  const auto* sa = static_cast<const STSection*>(a);
  const auto* sb = static_cast<const STSection*>(b);
  int c = gadr_compare(&sa->begin, &sb->begin);
  if (c != 0) return c;
  // An empty section goes before a filled one with the same begin. The other way round, the
  // neighbour test in STDnm_SortSections would find it beginning inside the filled one and report
  // an overlap.
  bool ea = gadr_equal(&sa->end, &sa->begin);
  bool eb = gadr_equal(&sb->end, &sb->begin);
  if (ea != eb) return ea ? -1 : 1;
  return int(sa->sc) - int(sb->sc);
}

// ---------------------------------------------------------------------------
// Re-sorts after relocation

int STDnm_SortSections(STDnm* dnm) {
  if (dnm == nullptr) return 0;
  // Cleared before the early return, so that a map without sections does not keep an old setting.
  dnm->textDataOverlap = 0;
  int32_t n = *STDnm_TableCountField(dnm, STDNM_Sections);
  auto* s = records<STSection>(dnm, STDNM_Sections);
  if (s == nullptr || n <= 0) return 0;
  // The section records themselves move, so a pointer or table position taken before this call may
  // name another section afterwards. ST_Swap104 depends on the record being 104 bytes long.
  ST_Sort(dnm, s, n, int32_t(sizeof(STSection)), STDnm_CompareSectionsByAdr, ST_Swap104);
  for (int32_t i = 1; i < n; ++i) {
    // Testing neighbours is enough: if a section begins inside some earlier one, the section right
    // after that earlier one begins no later and so lies inside it too.
    if (gadr_range_test(&s[i].begin, &s[i - 1].begin, &s[i - 1].end) == 0) {
      dnm->textDataOverlap = 1;
      break;
    }
  }
  return 0;
}

// Reads the textDataOverlap that STDnm_SortSections sets, so after a relocation the sections must
// be sorted first.
int STDnm_SortLinkLabelsByAdr(STDnm* dnm) {
  if (dnm == nullptr) return 0;
  int32_t n = *STDnm_TableCountField(dnm, STDNM_LabelsByAdr);
  auto* index = records<int32_t>(dnm, STDNM_LabelsByAdr);
  // 0 stands for an index that is not split, and stays so unless the text-first order is used
  // below.
  dnm->numTextLabelsByAdr = 0;
  if (index == nullptr || n <= 0) return 0;
  if (dnm->textDataOverlap != 0) {
    ST_Sort(dnm, index, n, 4, STDnm_CompareLinkLabelsByTextFirstAdr, ST_SwapU32);
    auto* labels = records<STLinkLabel>(dnm, STDNM_Labels);
    // The text labels lead after this sort, so counting stops at the first other class: classes 1,
    // 16, 3 give 2. The cast of n is sound because n is above 0 here.
    uint32_t text = 0;
    while (text < uint32_t(n) && is_text_sc(labels[index[text]].sc)) ++text;
    dnm->numTextLabelsByAdr = text;
  } else {
    ST_Sort(dnm, index, n, 4, STDnm_CompareLinkLabelsByAdr, ST_SwapU32);
  }
  return 0;
}

int STDnm_SortLinkageStubsByAdr(STDnm* dnm) {
  if (dnm == nullptr) return 0;
  int32_t n = *STDnm_TableCountField(dnm, STDNM_StubsByAdr);
  // Only the positions in the index are reordered; the stub records keep their places, so
  // positions held elsewhere remain valid.
  auto* index = records<int32_t>(dnm, STDNM_StubsByAdr);
  if (index != nullptr && n > 0)
    ST_Sort(dnm, index, n, 4, STDnm_CompareLinkageStubsByAdr, ST_SwapU32);
  return 0;
}

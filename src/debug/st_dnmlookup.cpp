// Lookups in one name map: dlo files, updates, sections, stubs and link
// labels, and the section overlap check.

#include "st_dnmlookup.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "gen_mem.h"
#include "gen_path.h"
#include "gen_str.h"
#include "st_dnm.h"
#include "st_dnmacc.h"
#include "st_dnmrec.h"
#include "st_dnmsort.h"
#include "st_magic.h"
#include "st_message.h"
#include "st_string.h"
#include "st_symtab.h"

namespace {

// Answers lookups by name, address, id or offset in the tables of one name map. Small tables such
// as sections are scanned in table order, while stubs and labels are found by binary search
// through index tables, whose entries are record positions and must be sorted in the order the
// comparison expects. Results point into the map's own tables, and a table that is not loaded
// behaves as an empty one. Address and section id lookups keep their last position in cache fields
// of the map, so a query can write to it. The overlap check at the end works on a sorted temporary
// copy of the section ranges and compares it with the other maps of the symbol table.
enum : int { kScText = 1, kScInfo = 11, kScDataInText = 16 };
enum : int { kLlcProcedure = 2, kLlcUndefined = 11 };
enum : int { kLangCpp = 3 };

// Data placed in text counts as text, so a lookup that wants text accepts it and one that wants
// data passes it over.
bool is_text_sc(int sc) { return sc == kScText || sc == kScDataInText; }

// A table of the name map: its records and count (0 when not loaded).
template <class R>
struct Table {
  R* at;
  int32_t n;
};

// A missing array or a negative count becomes n = 0, so callers can loop up to n without testing
// the array pointer.
template <class R>
Table<R> table(STDnm* dnm, int t) {
  int32_t n = *STDnm_TableCountField(dnm, t);
  R* at = static_cast<R*>(*STDnm_TableArrayField(dnm, t));
  if (at == nullptr || n < 0) n = 0;
  return {at, n};
}

// An index table over a record table: the record at index position p, or
// NULL when the entry names no record.
template <class R>
struct Index {
  const int32_t* pos;
  int32_t n;
  R* rec;
  int32_t nRec;
  // Checks the stored entry but not p, which the caller must keep within 0 to n - 1. With 5
  // records, an entry of 7 or -1 gives NULL.
  R* operator[](int32_t p) const {
    int32_t e = pos[p];
    return e >= 0 && e < nRec ? &rec[e] : nullptr;
  }
};

// When the record table is not loaded, nRec is 0 and every position yields NULL, even though n may
// be above 0; a search then ends at its first probe.
template <class R>
Index<R> index(STDnm* dnm, int t, int base) {
  Table<int32_t> ix = table<int32_t>(dnm, t);
  Table<R> b = table<R>(dnm, base);
  return {ix.at, ix.n, b.at, b.n};
}

const char* text(STDnm* dnm, int64_t iss) { return STDnm_StringFromIss(dnm, uint64_t(iss)); }

bool empty(const char* s) { return s == nullptr || *s == 0; }

bool label_flag(const STLinkLabel* l, int bit) {
  return ST_FlagBytesTestFileBit(STLinkLabelFlagMap, l->flags, bit);
}

// Puts the process-wide address mode back when it leaves scope.
class ModeScope {
 public:
  explicit ModeScope(GAdrMode wanted) : saved_(gadr_get_mode()) {
    if (saved_ != wanted) gadr_set_mode(wanted);
  }
  // Compares with the mode current at this moment, so a change made by code inside the scope is
  // undone as well.
  ~ModeScope() {
    if (gadr_get_mode() != saved_) gadr_set_mode(saved_);
  }
  // A copy would restore the mode a second time from its own destructor, perhaps after someone
  // else had changed it.
  ModeScope(const ModeScope&) = delete;
  ModeScope& operator=(const ModeScope&) = delete;

 private:
  GAdrMode saved_;
};

// Whether a section of class sc is the match for what is wanted.
bool wanted_class(int sc, bool textWanted, bool dataWanted) {
  // With both wishes false, every class passes; that is the case for maps whose text and data do
  // not overlap.
  return (!textWanted || is_text_sc(sc)) && (!dataWanted || !is_text_sc(sc));
}

// The section scan shared by the address and end-address lookups: *pos the
// table position of the match (-1 for a fallback or none).
template <class Test>
STSection* scan_sections(STDnm* dnm, int t, Test inside, int32_t* pos) {
  Table<STSection> s = table<STSection>(dnm, STDNM_Sections);
  // The side asked for by t matters only in maps where text and data addresses overlap. Elsewhere
  // both flags stay false and the first section that passes the test wins.
  bool textWanted = dnm->textDataOverlap && t;
  bool dataWanted = dnm->textDataOverlap && !t;
  STSection* fallback = nullptr;
  *pos = -1;
  for (int32_t i = 0; i < s.n; ++i) {
    STSection* sec = &s.at[i];
    if (sec->sc == kScInfo || !inside(sec)) continue;
    // Overwritten at each candidate, so the last section of the unwanted class is the one that
    // remains as the fallback.
    fallback = sec;
    if (wanted_class(sec->sc, textWanted, dataWanted)) {
      *pos = i;
      return sec;
    }
  }
  // A fallback leaves *pos at -1, which tells the caller not to cache it. Under strictTextData a
  // section of the wrong class counts as no match.
  return dnm->strictTextData ? nullptr : fallback;
}

// Labels / Adr position p stepped back over labels of equal address and
// size.
int32_t first_of_run(const Index<STLinkLabel>& ix, int32_t p) {
  // The entry at p must name a record, since l is used without a test; callers pass a position
  // that a search has just hit. If positions 4, 5 and 6 share address and size, 6 becomes 4, while
  // a label of equal address but another size ends the run.
  const STLinkLabel* l = ix[p];
  while (p > 0) {
    const STLinkLabel* prev = ix[p - 1];
    if (prev == nullptr || prev->size != l->size || !gadr_equal(&prev->address, &l->address)) break;
    --p;
  }
  return p;
}

// Below 0 means that adr lies before the label, 0 inside it, above 0 past its end, as the searches
// read it.
int covers(const GAdr* adr, const STLinkLabel* l) {
  return gadr_range_test_count_u64(adr, &l->address, uint64_t(l->size));
}

// Binary search of [lo, hi] of Labels / Adr for a label covering adr; the
// position or -1, with the final lo and hi.
int32_t search_covering(const Index<STLinkLabel>& ix, const GAdr* adr, int32_t* lo, int32_t* hi) {
  while (*lo <= *hi) {
    int32_t mid = (*lo + *hi) / 2;
    const STLinkLabel* l = ix[mid];
    // Without a record there is no telling which half to continue in, so the search gives up,
    // leaving lo and hi uncrossed.
    if (l == nullptr) return -1;
    int c = covers(adr, l);
    if (c < 0) {
      *hi = mid - 1;
    } else if (c > 0) {
      *lo = mid + 1;
    } else {
      return mid;
    }
  }
  return -1;
}

// The label of the other class than F found at m: forward, then backward
// inside a text section, else F unless strictTextData.
STLinkLabel* other_class_label(STDnm* dnm, const Index<STLinkLabel>& ix, const GAdr* adr, int t,
                               int32_t m, STLinkLabel* found) {
  auto want = [t](const STLinkLabel* l) { return t ? is_text_sc(l->sc) : !is_text_sc(l->sc); };
  // Labels are in address order, so once one begins past adr, no later one can cover it.
  for (int32_t p = m + 1; p < ix.n; ++p) {
    STLinkLabel* l = ix[p];
    if (l == nullptr || gadr_compare(&l->address, adr) > 0) break;
    if (want(l) && covers(adr, l) == 0) return l;
  }
  // This lookup may also move the section cache of the map.
  STSection* s = STDnm_SectionFromAdr(dnm, adr, t);
  if (s != nullptr && is_text_sc(s->sc)) {
    // Nested or long labels that cover adr may begin well before m, hence the walk back. It ends
    // at a label of the wanted class that lies wholly below adr, or at one of the other class that
    // begins before the section does.
    for (int32_t p = m - 1; p >= 0; --p) {
      STLinkLabel* l = ix[p];
      if (l == nullptr) break;
      if (want(l)) {
        int c = covers(adr, l);
        if (c == 0) return l;
        if (c > 0) break;  // wholly below adr
      } else if (gadr_compare(&l->address, &s->begin) < 0) {
        break;
      }
    }
  }
  return dnm->strictTextData ? nullptr : found;
}

// A binary search of an index table; cmp(record) answers the wanted key
// minus the record's: below 0 left, above 0 right, 0 found.
template <class R, class Cmp>
int32_t bsearch_index(const Index<R>& ix, Cmp cmp) {
  // The index must be sorted by the same key and tie-breaks that cmp uses. Among records that
  // compare equal, the result is whichever the halving meets first, not the lowest position.
  int32_t lo = 0;
  int32_t hi = ix.n - 1;
  while (lo <= hi) {
    int32_t mid = (lo + hi) / 2;
    R* r = ix[mid];
    if (r == nullptr) return -1;
    int c = cmp(r);
    if (c < 0) {
      hi = mid - 1;
    } else if (c > 0) {
      lo = mid + 1;
    } else {
      return mid;
    }
  }
  return -1;
}

// Turns a 64-bit difference into a comparison result without narrowing it. Callers widen before
// subtracting: 2147483647 minus -1 would overflow an int32_t but is a plain positive number here.
int sign(int64_t d) { return d < 0 ? -1 : d > 0 ? 1 : 0; }

// Joins the two halves, so high 1 and low 0x10 give 0x100000010.
uint64_t u64_of(const GAdr& a) { return uint64_t(a.low) + (uint64_t(a.high) << 32); }

const char* exec_name(const STDnm* dnm) {
  return dnm->execFileName != nullptr ? dnm->execFileName : "";
}

bool is_shared_library_name(const char* exec) {
  if (exec == nullptr) return false;
  const char* base = gen_basename(exec);
  if (base == nullptr) return false;
  const char* ext = gen_get_ext(base);
  if (ext != nullptr && (gen_strequal(ext, "dll") || gen_strequal(ext, "so"))) return true;
  // Looks behind the first dot as well, which catches names with a version suffix: in "libx.so.1"
  // the text after the first dot is "so.1", which begins with "so". It is a prefix test, so longer
  // words that begin this way match too.
  const char* dot = std::strchr(base, '.');
  return dot != nullptr && (gen_hasprefix_nocase(dot + 1, "dll") || gen_hasprefix_nocase(dot + 1, "so"));
}

}  // namespace

// ---------------------------------------------------------------------------
// Dlo files and updates

namespace {

template <class Match>
STDloFile* first_dlo_file(STDnm* dnm, Match match) {
  // The null test for the map sits here, before match runs, so the lookups below check just their
  // own argument. Among several matches the first in table order is returned.
  if (dnm == nullptr) return nullptr;
  Table<STDloFile> d = table<STDloFile>(dnm, STDNM_DloFiles);
  for (int32_t i = 0; i < d.n; ++i) {
    if (match(&d.at[i])) return &d.at[i];
  }
  return nullptr;
}

}  // namespace

STDloFile* STDnm_DloFileFromMagic(STDnm* dnm, const char* magic) {
  if (magic == nullptr) return nullptr;
  return first_dlo_file(dnm, [&](STDloFile* f) { return std::strcmp(text(dnm, f->magic), magic) == 0; });
}

STDloFile* STDnm_DloFileFromOrigMagic(STDnm* dnm, const char* magic) {
  if (magic == nullptr) return nullptr;
  return first_dlo_file(dnm,
                        [&](STDloFile* f) { return std::strcmp(text(dnm, f->origMagic), magic) == 0; });
}

STDloFile* STDnm_DloFileFromMagicOrOlder(STDnm* dnm, const char* magic) {
  if (magic == nullptr) return nullptr;
  return first_dlo_file(dnm, [&](STDloFile* f) {
    // The first file that is equal or older wins, so an older one early in the table is taken
    // before an equal one further on.
    int c = ST_CompareXof(text(dnm, f->magic), magic, nullptr, 0, 1, 1);
    return c == ST_XOF_EQUAL || c == ST_XOF_OLDER;
  });
}

STDloFile* STDnm_DloFileFromFileName(STDnm* dnm, const char* fileName) {
  if (fileName == nullptr) return nullptr;
  // The file name is compared with the name part of the stored magic string, not with a file name
  // field of the record.
  return first_dlo_file(dnm,
                        [&](STDloFile* f) { return ST_CompareXofName(text(dnm, f->magic), fileName) == 0; });
}

STDloFile* STDnm_DloFileFromOffset(STDnm* dnm, uint64_t offset) {
  return first_dlo_file(dnm, [&](STDloFile* f) { return f->dlaOffset == offset; });
}

STUpdateInfo* STDnm_UpdateInfoFromMagic(STDnm* dnm, const char* magic) {
  if (dnm == nullptr || magic == nullptr) return nullptr;
  Table<STUpdateInfo> u = table<STUpdateInfo>(dnm, STDNM_Updates);
  for (int32_t i = 0; i < u.n; ++i) {
    if (std::strcmp(text(dnm, u.at[i].magic), magic) == 0) return &u.at[i];
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Sections

namespace {

template <class Match>
STSection* first_section(STDnm* dnm, int skip, Match match) {
  if (dnm == nullptr) return nullptr;
  Table<STSection> s = table<STSection>(dnm, STDNM_Sections);
  for (int32_t i = 0; i < s.n; ++i) {
    // skip is a table position to leave out, which lets a caller look for a second section besides
    // one it already holds; -1 leaves none out.
    if (i != skip && match(&s.at[i])) return &s.at[i];
  }
  return nullptr;
}

uint64_t section_size(const STSection* s) { return u64_of(s->end) - u64_of(s->begin); }

}  // namespace

STSection* STDnm_SectionFromName(STDnm* dnm, const char* name) {
  if (empty(name)) return nullptr;
  return first_section(dnm, -1, [&](STSection* s) { return std::strcmp(text(dnm, s->name), name) == 0; });
}

STSection* STDnm_SectionFromNamePrefix(STDnm* dnm, const char* prefix) {
  // An empty prefix would compare equal with every name and return the first section.
  if (empty(prefix)) return nullptr;
  size_t n = std::strlen(prefix);
  return first_section(dnm, -1,
                       [&](STSection* s) { return std::strncmp(text(dnm, s->name), prefix, n) == 0; });
}

STSection* STDnm_SectionFromAdr(STDnm* dnm, const GAdr* adr, int t) {
  if (dnm == nullptr || adr == nullptr) return nullptr;
  // Sets the process-wide address mode to that of the symbol table for the range tests below; each
  // return path puts the old one back.
  ModeScope mode(ST_GAdrModeFromSymTab(dnm->symTab));
  Table<STSection> s = table<STSection>(dnm, STDNM_Sections);
  int32_t c = dnm->sectionByAdrCache;
  // In an overlapping map the cached section might be of the class not asked for, so the cache is
  // used only without overlap.
  if (!dnm->textDataOverlap && c >= 0 && c < s.n) {
    int r = gadr_range_test(adr, &s.at[c].begin, &s.at[c].end);
    if (r == 0) return &s.at[c];
    // Relies on section 0 having the lowest address: an address below it is in no section. Other
    // misses of the cache go on to the full scan.
    if (r < 0 && c == 0) return nullptr;
  }
  int32_t pos = -1;
  STSection* sec =
      scan_sections(dnm, t, [adr](STSection* x) { return gadr_range_test(adr, &x->begin, &x->end) == 0; },
                    &pos);
  // A fallback leaves the cache as it was. Under strictTextData a miss clears it.
  if (pos >= 0) {
    dnm->sectionByAdrCache = pos;
  } else if (dnm->strictTextData) {
    dnm->sectionByAdrCache = -1;
  }
  return sec;
}

STSection* STDnm_SectionFromEndAdr(STDnm* dnm, const GAdr* adr, int t) {
  if (dnm == nullptr || adr == nullptr) return nullptr;
  int32_t pos = -1;
  // Compares the end address alone and leaves the section cache untouched.
  return scan_sections(dnm, t, [adr](STSection* x) { return gadr_equal(&x->end, adr); }, &pos);
}

int STDnm_ScFromAdr(STDnm* dnm, const GAdr* adr, int t, int atEnd) {
  // An end address is also the begin of a section that follows directly. For text [0x1000, 0x2000)
  // and data [0x2000, 0x3000) in a map without overlap, 0x2000 gives the text class with atEnd set
  // and the data class without it. If no section ends there, the ordinary lookup decides; 0 means
  // no section.
  STSection* s = atEnd ? STDnm_SectionFromEndAdr(dnm, adr, t) : nullptr;
  if (s == nullptr) s = STDnm_SectionFromAdr(dnm, adr, t);
  return s != nullptr ? s->sc : 0;
}

STSection* STDnm_SectionFromSectionId(STDnm* dnm, int32_t id) {
  if (dnm == nullptr || id == -1) return nullptr;
  Table<STSection> s = table<STSection>(dnm, STDNM_Sections);
  int32_t c = dnm->sectionByIdCacheIndex;
  // The cached position is checked against the record itself, so a stale cache costs a scan rather
  // than giving a wrong section.
  if (dnm->sectionByIdCacheId == id && c >= 0 && c < s.n && s.at[c].sectionId == id) return &s.at[c];
  for (int32_t i = 0; i < s.n; ++i) {
    if (s.at[i].sectionId == id) {
      dnm->sectionByIdCacheId = id;
      dnm->sectionByIdCacheIndex = i;
      return &s.at[i];
    }
  }
  return nullptr;
}

STSection* STDnm_SectionFromOffsetAndSize(STDnm* dnm, uint64_t offset, uint64_t size, int skip) {
  return first_section(dnm, skip,
                       [&](STSection* s) { return s->fileOffset == offset && section_size(s) == size; });
}

STSection* STDnm_NonEmptySectionFromOffset(STDnm* dnm, uint64_t offset, int enable, int skip) {
  if (!enable) return nullptr;
  // Several sections can share a file offset when some are empty; those of size 0 are passed over
  // here.
  return first_section(dnm, skip,
                       [&](STSection* s) { return s->fileOffset == offset && section_size(s) != 0; });
}

// ---------------------------------------------------------------------------
// Linkage stubs

STLinkageStub* STDnm_StubFromAdr(STDnm* dnm, const GAdr* adr, int) {
  if (dnm == nullptr || adr == nullptr) return nullptr;
  auto ix = index<STLinkageStub>(dnm, STDNM_StubsByAdr, STDNM_Stubs);
  // The index must be in address order. Any address inside a stub finds it, not just its first
  // one.
  int32_t p = bsearch_index(ix, [adr](STLinkageStub* s) {
    return gadr_range_test_count(adr, &s->address, s->size);
  });
  return p >= 0 ? ix[p] : nullptr;
}

STLinkageStub* STDnm_StubFromLinkName(STDnm* dnm, const char* name) {
  if (dnm == nullptr || empty(name)) return nullptr;
  auto ix = index<STLinkageStub>(dnm, STDNM_StubsByLinkName, STDNM_Stubs);
  // The wanted name goes first in strcmp, because the search expects key minus record; swapped
  // arguments would send it into the wrong half.
  int32_t p = bsearch_index(ix, [&](STLinkageStub* s) { return std::strcmp(name, text(dnm, s->linkName)); });
  return p >= 0 ? ix[p] : nullptr;
}

// ---------------------------------------------------------------------------
// Link labels

STLinkLabel* STDnm_LinkLabelFromAdr(STDnm* dnm, const GAdr* adr, int t) {
  if (dnm == nullptr || adr == nullptr) return nullptr;
  auto ix = index<STLinkLabel>(dnm, STDNM_LabelsByAdr, STDNM_Labels);
  int32_t n = ix.n;
  if (n == 0) return nullptr;
  // Without overlap the wish for text has no meaning; clearing it lets such calls use the cache
  // below.
  if (!dnm->textDataOverlap) t = 0;
  bool dataWanted = dnm->textDataOverlap && !t;

  // A nonzero count means that the index is split, with text labels in front and data labels
  // behind. With 100 entries and 60 text labels, text is searched in 0 to 59 and data in 60 to 99.
  // The cache plays no part in this branch.
  int32_t s = int32_t(dnm->numTextLabelsByAdr);
  if (s != 0) {
    int32_t lo = t ? 0 : s;
    int32_t hi = t ? (s < n ? s : n) - 1 : n - 1;
    int32_t m = search_covering(ix, adr, &lo, &hi);
    return m >= 0 ? ix[first_of_run(ix, m)] : nullptr;
  }

  int32_t c = dnm->labelByAdrCache;
  if (!t && !dnm->textDataOverlap && c >= 0 && c < n && ix[c] != nullptr) {
    int r = covers(adr, ix[c]);
    if (r < 0 && c == 0) return nullptr;
    if (r == 0) {
      const STLinkLabel* next = c + 1 < n ? ix[c + 1] : nullptr;
      // The cached label counts as the answer only if the next one begins past adr. Otherwise a
      // later label could cover adr too, and the full search has to decide.
      if (c == n - 1 || (next != nullptr && gadr_compare(adr, &next->address) < 0)) {
        return ix[first_of_run(ix, c)];
      }
    }
    if (r > 0 && c == n - 1) return nullptr;
  }

  int32_t lo = 0;
  int32_t hi = n - 1;
  int32_t m = search_covering(ix, adr, &lo, &hi);
  if (m < 0) {
    // Remembers where the search ended, which makes repeated misses at either edge quick. With 10
    // labels, an address above all of them ends at lo 10 and hi 9, giving 9, and the next such
    // call leaves at the test for the last label; one below all ends at 0 and -1, giving 0.
    dnm->labelByAdrCache = (lo + hi) / 2;
    return nullptr;
  }
  STLinkLabel* found = ix[m];
  // The search hit a label of the unwanted class. The result of the search for its counterpart is
  // not cached.
  if (t && !is_text_sc(found->sc)) return other_class_label(dnm, ix, adr, 1, m, found);
  if (dataWanted && is_text_sc(found->sc)) return other_class_label(dnm, ix, adr, 0, m, found);
  int32_t first = first_of_run(ix, m);
  dnm->labelByAdrCache = first;
  return ix[first];
}

STLinkLabel* STDnm_NextLinkLabelFromAdr(STDnm* dnm, const GAdr* adr, int t) {
  if (dnm == nullptr || adr == nullptr) return nullptr;
  auto ix = index<STLinkLabel>(dnm, STDNM_LabelsByAdr, STDNM_Labels);
  int32_t s = int32_t(dnm->numTextLabelsByAdr);
  int32_t lo = 0;
  int32_t hi = ix.n - 1;
  if (s != 0) {
    if (t) {
      hi = (s < ix.n ? s : ix.n) - 1;
    } else {
      lo = s;
    }
  }
  // The search moves hi, so the upper limit of the half in use is kept for the walk that follows.
  int32_t end = hi;
  int32_t m = search_covering(ix, adr, &lo, &hi);
  // An address that no label covers gives NULL, even if labels follow it.
  if (m < 0) return nullptr;
  for (int32_t p = m + 1; p <= end; ++p) {
    STLinkLabel* l = ix[p];
    if (l == nullptr) return nullptr;
    // Skips labels that begin at or before adr, such as others of the same run. With labels at
    // 0x100 of size 0x20 and at 0x120, address 0x108 gives the second.
    if (gadr_compare(&l->address, adr) > 0) return l;
  }
  return nullptr;
}

STLinkLabel* STDnm_LinkLabelFromReg(STDnm* dnm, uint32_t reg) {
  if (dnm == nullptr) return nullptr;
  auto ix = index<STLinkLabel>(dnm, STDNM_LabelsByReg, STDNM_Labels);
  int32_t p = bsearch_index(ix, [reg](STLinkLabel* l) {
    // In this index the low address half is compared as the register number. Comparing rather than
    // subtracting keeps unsigned values in order, as 1 - 2 would wrap to a large number.
    return reg < l->address.low ? -1 : reg > l->address.low ? 1 : 0;
  });
  return p >= 0 ? ix[p] : nullptr;
}

STLinkLabel* STDnm_LinkLabelFromRegPlusOffset(STDnm* dnm, uint32_t, int64_t) {
  if (dnm != nullptr && table<int32_t>(dnm, STDNM_LabelsByRegPlusOffset).n > 0) {
    ST_UnimplementedMessage("[STDnm_LinkLabelFromRegPlusOffset]");
  }
  return nullptr;
}

int STDnm_IsInlinedLinkLabelForName(const STLinkLabel* label, const char* name) {
  if (label == nullptr || name == nullptr) return 0;
  if (!STConfig_GetOption(STFLAG_ResolveInlinedLinkLabel)) return 0;
  // The class and flag tests come before the dlo file is looked up through iDbg. A label without a
  // dlo file, or whose file is in another language than C++, answers 0.
  if (label->llc != kLlcUndefined || !label_flag(label, 5)) return 0;
  STDloFile* dlo = STDnm_DloFileFromIDloFile(label->dnm, label->iDbg);
  if (dlo == nullptr || dlo->language != kLangCpp) return 0;
  return gen_strstr(name, "::") != nullptr ? 1 : 0;
}

STLinkLabel* STDnm_LinkLabelFromUseName(STDnm* dnm, const char* name, int ignoreCase, int kind) {
  if (dnm == nullptr || empty(name)) return nullptr;
  auto ix = index<STLinkLabel>(dnm, STDNM_LabelsByUseName, STDNM_Labels);
  STLinkLabel* early = nullptr;
  // The index order is the folded name, then the label class, then the exact name, and the
  // comparison must follow it step by step. Without ignoreCase, "Foo" against a record "foo" of
  // the same class is equal when folded and moves on by the exact difference.
  int32_t p = bsearch_index(ix, [&](STLinkLabel* l) {
    STFolded f = ST_CompareFolded(name, text(dnm, l->useName), false);
    if (f.folded != 0) return f.folded;
    bool named = f.exact == 0 || ignoreCase;
    // An undefined label with this flag is accepted whatever kind was asked for, so it has to be
    // tested before the classes are compared.
    if (named && l->llc == kLlcUndefined && label_flag(l, 9)) {
      early = l;
      return 0;
    }
    if (named && kind == kLlcProcedure && STDnm_IsInlinedLinkLabelForName(l, name)) {
      early = l;
      return 0;
    }
    if (kind != l->llc) return kind < l->llc ? -1 : 1;
    return ignoreCase ? 0 : f.exact;
  });
  if (early != nullptr) return early;
  return p >= 0 ? ix[p] : nullptr;
}

STLinkLabel* STDnm_LinkLabelFromMangledNameEx(STDnm* dnm, const char* name, int ignoreCase, int kind,
                                              int* outPos) {
  // Set before the argument checks, so every failing return leaves -1 behind.
  if (outPos != nullptr) *outPos = -1;
  if (dnm == nullptr || empty(name)) return nullptr;
  auto ix = index<STLinkLabel>(dnm, STDNM_LabelsByMangledName, STDNM_Labels);
  int32_t p = bsearch_index(ix, [&](STLinkLabel* l) {
    STFolded f = ST_CompareFolded(name, text(dnm, l->mangledName), false);
    if (f.folded != 0) return f.folded;
    // The class must match exactly; this lookup has none of the exceptions for undefined labels
    // that the one by use name makes.
    if (kind != l->llc) return kind < l->llc ? -1 : 1;
    return ignoreCase ? 0 : f.exact;
  });
  if (p < 0) return nullptr;
  if (outPos != nullptr) *outPos = p;
  return ix[p];
}

STLinkLabel* STDnm_LinkLabelFromMangledName(STDnm* dnm, const char* name, int ignoreCase, int kind) {
  return STDnm_LinkLabelFromMangledNameEx(dnm, name, ignoreCase, kind, nullptr);
}

STLinkLabel* STDnm_LinkLabelFromMangledNamePosAndISym(STDnm* dnm, int pos, int32_t iDbg,
                                                      int32_t iSym) {
  if (dnm == nullptr) return nullptr;
  auto ix = index<STLinkLabel>(dnm, STDNM_LabelsByMangledName, STDNM_Labels);
  if (pos < 0 || pos >= ix.n) return nullptr;
  STLinkLabel* l = ix[pos];
  if (l == nullptr) return nullptr;
  if (l->iDbg == iDbg && l->iSym == iSym) return l;
  const char* name = text(dnm, l->mangledName);
  // Labels of equal mangled name lie side by side in the index. From position 7 in a run from 5 to
  // 9, this visits 6 and 5, then 8 and 9, and stops on each side at the first different name.
  for (int step : {-1, 1}) {
    for (int32_t p = pos + step; p >= 0 && p < ix.n; p += step) {
      STLinkLabel* o = ix[p];
      if (o == nullptr || std::strcmp(text(dnm, o->mangledName), name) != 0) break;
      if (o->iDbg == iDbg && o->iSym == iSym) return o;
    }
  }
  // No label of the run belongs to that symbol, so the one at pos stands as the answer, not NULL.
  return l;
}

STLinkLabel* STDnm_LinkLabelFromLinkName(STDnm* dnm, const char* name) {
  if (dnm == nullptr || empty(name)) return nullptr;
  auto ix = index<STLinkLabel>(dnm, STDNM_LabelsByLinkName, STDNM_Labels);
  int32_t p = bsearch_index(ix, [&](STLinkLabel* l) { return std::strcmp(name, text(dnm, l->linkName)); });
  return p >= 0 ? ix[p] : nullptr;
}

STLinkLabel* STDnm_StaticLinkLabelFromIDbgAndISym(STDnm* dnm, int32_t iDbg, int32_t iSym) {
  if (dnm == nullptr) return nullptr;
  auto ix = index<STLinkLabel>(dnm, STDNM_StaticLabels, STDNM_Labels);
  int32_t p = bsearch_index(ix, [&](STLinkLabel* l) {
    // The index is ordered by iDbg and, within one object, by iSym, so the second key counts only
    // when the first is equal.
    int c = sign(int64_t(iDbg) - l->iDbg);
    return c != 0 ? c : sign(int64_t(iSym) - l->iSym);
  });
  return p >= 0 ? ix[p] : nullptr;
}

int STDnm_FirstLinkLabelPosFromUseNamePrefix(STDnm* dnm, const char* prefix) {
  if (dnm == nullptr || prefix == nullptr) return -1;
  auto ix = index<STLinkLabel>(dnm, STDNM_LabelsByUseName, STDNM_Labels);
  size_t n = std::strlen(prefix);
  auto below_or_equal = [&](STLinkLabel* l) {
    // The prefix against the first n bytes of the use name, folded.
    const char* u = text(dnm, l->useName);
    for (size_t i = 0; i < n; ++i) {
      unsigned a = static_cast<unsigned char>(prefix[i]);
      unsigned b = static_cast<unsigned char>(u[i]);
      a = a >= 'A' && a <= 'Z' ? a + 32 : a;
      b = b >= 'A' && b <= 'Z' ? b + 32 : b;
      // A use name shorter than the prefix ends here at its terminating 0, so it is not read past
      // its end.
      if (a != b) return a < b;
      if (b == 0) return true;
    }
    // Equality counts as "go left", which makes the search close in on the first label with the
    // prefix. For abc, Foo, foobar, fox and the prefix "foo", it ends with lo at 1.
    return true;
  };
  int32_t lo = 0;
  int32_t hi = ix.n - 1;
  while (lo <= hi) {
    int32_t mid = (lo + hi) / 2;
    STLinkLabel* l = ix[mid];
    if (l == nullptr) return -1;
    if (below_or_equal(l)) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  if (lo >= ix.n || ix[lo] == nullptr) return -1;
  // lo is merely the place where the prefix would be inserted. In the same list "fop" ends at fox,
  // which does not begin with it, so the result is -1.
  return gen_hasprefix_nocase(text(dnm, ix[lo]->useName), prefix) ? lo : -1;
}

// ---------------------------------------------------------------------------
// Overlap check

int ST_IsSectionExcludedFromOverlapCheck(const STSection* section) {
  if (section == nullptr || section->sc == kScInfo) return 1;
  if (gadr_less_equal(&section->end, &section->begin)) return 1;
  // Sections outside text take part only if their flag 3 is set.
  if (!is_text_sc(section->sc) && !ST_FlagBytesTestFileBit(STSectionFlagMap, section->flags, 3)) {
    return 1;
  }
  return 0;
}

int ST_CompareSectionRanges(const void* a, const void* b) {
  const auto* ra = static_cast<const STSectionRange*>(a);
  const auto* rb = static_cast<const STSectionRange*>(b);
  // Compares instead of subtracting, since a 64-bit difference does not fit the int that qsort
  // expects. Sorting by begin is what the search and the neighbour test below depend on.
  if (ra->begin != rb->begin) return ra->begin < rb->begin ? -1 : 1;
  if (ra->end != rb->end) return ra->end < rb->end ? -1 : 1;
  return 0;
}

const STSectionRange* ST_OverlappingSectionRange(const STSectionRange* ranges, int32_t n,
                                                 const STSection* section) {
  if (ranges == nullptr || section == nullptr) return nullptr;
  uint64_t b = u64_of(section->begin);
  uint64_t e = u64_of(section->end);
  // Ranges are half open, so touching ones do not count. Against [0x1000, 0x2000), a section
  // [0x2000, 0x3000) misses because its begin is not below the range's end, and [0x800, 0x1000)
  // because its end is not above the range's begin.
  auto hit = [b, e](const STSectionRange& r) {
    return (r.begin <= b && b < r.end) || (r.begin < e && e <= r.end);
  };
  int32_t lo = 0;
  int32_t hi = n - 1;
  int32_t start = -1;
  while (lo <= hi) {
    int32_t mid = (lo + hi) / 2;
    if (ranges[mid].begin > b) {
      hi = mid - 1;
    } else if (ranges[mid].begin < b) {
      lo = mid + 1;
    } else {
      start = mid;
      break;
    }
  }
  // Without an equal begin, hi is the last range that begins below b, or -1 if there is none. For
  // begins 0x1000 and 0x3000 and b = 0x2000, the walk starts at position 0.
  if (start < 0) start = hi < 0 ? 0 : hi;
  // Goes back to the first range, since a long one far in front may still reach over b. With n = 0
  // it starts at -1 and does not run.
  for (int32_t p = start < n ? start : n - 1; p >= 0; --p) {
    if (hit(ranges[p])) return &ranges[p];
  }
  for (int32_t p = start + 1; p < n && ranges[p].begin < e; ++p) {
    if (hit(ranges[p])) return &ranges[p];
  }
  return nullptr;
}

// The result adds 1 for an overlap within this map and 2 for each other map that overlaps it, so
// an inner overlap and two such maps give 5. The value 0 is also returned for a null map, an empty
// section table or a failed allocation.
int STDnm_CheckSectionOverlaps(STDnm* dnm, STSymTab* symTab, int report) {
  if (dnm == nullptr) return 0;
  Table<STSection> s = table<STSection>(dnm, STDNM_Sections);
  if (s.n == 0) return 0;
  auto* ranges = static_cast<STSectionRange*>(gen_hook_calloc(uint64_t(s.n), sizeof(STSectionRange)));
  if (ranges == nullptr) return 0;
  int32_t n = 0;
  for (int32_t i = 0; i < s.n; ++i) {
    const STSection* sec = &s.at[i];
    if (ST_IsSectionExcludedFromOverlapCheck(sec)) continue;
    // The name is a pointer into the map's strings, so freeing the array at the end is all the
    // cleanup needed.
    ranges[n++] = {text(dnm, sec->name), u64_of(sec->begin), u64_of(sec->end)};
  }
  std::qsort(ranges, size_t(n), sizeof(STSectionRange), ST_CompareSectionRanges);

  int result = 0;
  if (dnm->textDataOverlap) {
    // Testing neighbours is enough to tell whether an overlap exists: if a range reaches into a
    // later one, then the range directly after it begins no later than that one and is reached as
    // well.
    for (int32_t i = 1; i < n; ++i) {
      const STSectionRange& a = ranges[i - 1];
      const STSectionRange& b = ranges[i];
      bool beginInside = a.begin <= b.begin && b.begin < a.end;
      bool endInside = b.begin < b.end && a.begin <= b.end && b.end <= a.end;
      if (beginInside || endInside) {
        result = 1;
        if (report) {
          ST_WarningMessage(
              "Section \"%s\" [0x%I64x, 0x%I64x) overlaps with \"%s\" [0x%I64x, 0x%I64x) (both from "
              "%s)\n",
              a.name, a.begin, a.end, b.name, b.begin, b.end, exec_name(dnm));
        }
        break;
      }
    }
  }

  if (!is_shared_library_name(dnm->execFileName) && symTab != nullptr) {
    for (int32_t k = 0; k < symTab->numDnms; ++k) {
      STDnm* other = symTab->dnms[k];
      if (other == nullptr || other == dnm) continue;
      Table<STSection> os = table<STSection>(other, STDNM_Sections);
      for (int32_t i = 0; i < os.n; ++i) {
        const STSection* sec = &os.at[i];
        if (ST_IsSectionExcludedFromOverlapCheck(sec)) continue;
        const STSectionRange* r = ST_OverlappingSectionRange(ranges, n, sec);
        if (r == nullptr) continue;
        if (report) {
          ST_WarningMessage(
              "Section \"%s\" [0x%I64x, 0x%I64x) (from %s) overlaps with \"%s\" [0x%I64x, 0x%I64x) "
              "(from %s)\n",
              r->name, r->begin, r->end, exec_name(dnm), text(other, sec->name), u64_of(sec->begin),
              u64_of(sec->end), exec_name(other));
        }
        result += 2;
        // One overlapping section settles the matter for this map, so it adds 2 once and gives at
        // most one warning.
        break;
      }
    }
  }
  gen_hook_free(ranges);
  return result;
}

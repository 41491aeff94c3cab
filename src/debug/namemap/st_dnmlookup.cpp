// Lookups in one name map: dlo files, updates, sections, stubs and link
// labels, and the section overlap check.

#include "namemap/st_dnmlookup.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "gen_mem.h"
#include "gen_path.h"
#include "gen_str.h"
#include "base/st_codes.h"
#include "base/st_cppname.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmacc.h"
#include "namemap/st_dnmrec.h"
#include "namemap/st_dnmsort.h"
#include "namemap/st_dnmtab.h"
#include "base/st_list.h"
#include "container/st_magic.h"
#include "base/st_message.h"
#include "base/st_string.h"
#include "base/st_strutil.h"
#include "base/st_handle.h"

namespace {

using st_dnmtab::bsearch_index;
using st_dnmtab::fold_byte;
using st_dnmtab::Index;
using st_dnmtab::index;
using st_dnmtab::prefix_position;
using st_dnmtab::Table;
using st_dnmtab::table;

// Two storage classes count as text, so data placed inside a text section is looked up on the text
// side as well. Each text-or-data choice in the section and label lookups goes through this test.
bool is_text_sc(int sc) { return sc == ST_SC_TEXT || sc == ST_SC_DATA_IN_TEXT; }

const char* text(STDnm* dnm, int64_t iss) { return STDnm_StringFromIss(dnm, uint64_t(iss)); }

bool empty(const char* s) { return s == nullptr || *s == 0; }

// The bit argument is a bit number in the file's flag layout. STLinkLabelFlagMap translates it for
// the label's flag bytes, so these numbers must not be used as masks on l->flags.
bool label_flag(const STLinkLabel* l, int bit) {
  return ST_FlagBytesTestFileBit(STLinkLabelFlagMap, l->flags, bit);
}

// Puts the process-wide address mode back when it leaves scope.
class ModeScope {
 public:
  // The setter runs only when the mode really changes, and the destructor tests again before it
  // restores, so nested scopes that want the same mode cost just a read.
  explicit ModeScope(GAdrMode wanted) : saved_(gadr_get_mode()) {
    if (saved_ != wanted) gadr_set_mode(wanted);
  }
  ~ModeScope() {
    if (gadr_get_mode() != saved_) gadr_set_mode(saved_);
  }
  // A copy would carry the same saved mode and restore it a second time, perhaps after other code
  // had set another mode, so copying is ruled out.
  ModeScope(const ModeScope&) = delete;
  ModeScope& operator=(const ModeScope&) = delete;

 private:
  GAdrMode saved_;
};

// Whether a section of class sc is the match for what is wanted.
bool wanted_class(int sc, bool textWanted, bool dataWanted) {
  // With neither side wanted both halves are true and any class matches. With textWanted a data
  // class fails the first half, and with dataWanted a text class fails the second.
  return (!textWanted || is_text_sc(sc)) && (!dataWanted || !is_text_sc(sc));
}

// The section scan shared by the address and end-address lookups: *pos the
// table position of the match (-1 for a fallback or none).
template <class Test>
STSection* scan_sections(STDnm* dnm, int t, Test inside, int32_t* pos) {
  Table<STSection> s = table<STSection>(dnm, STDNM_Sections);
  // The side asked for by t matters only when text and data addresses may overlap. Otherwise both
  // flags stay false and the first section that passes the test is taken.
  bool textWanted = dnm->textDataOverlap && t;
  bool dataWanted = dnm->textDataOverlap && !t;
  STSection* fallback = nullptr;
  *pos = -1;
  for (int32_t i = 0; i < s.n; ++i) {
    STSection* sec = &s.at[i];
    if (sec->sc == ST_SC_INFO || !inside(sec)) continue;
    // A section that passes the test but has the wrong class is kept while the scan goes on. A
    // later one overwrites it, so the fallback is the last such section in the table.
    fallback = sec;
    if (wanted_class(sec->sc, textWanted, dataWanted)) {
      *pos = i;
      return sec;
    }
  }
  // The fallback leaves *pos at -1, which tells STDnm_SectionFromAdr not to cache it. Under
  // strictTextData a section of the wrong class counts as no match.
  return dnm->strictTextData ? nullptr : fallback;
}

// Reading ahead in the label searches.  The searches below probe exactly as
// bsearch_index does; while one probe compares, the memory that the next
// probes will read is requested: the index entries three probes ahead, the
// records two ahead and the names one ahead (each level of the walk reads
// what the level before requested, so no read waits on memory here).  The
// answers do not change; a search over a large map spends most of its time
// waiting for those reads.
inline void read_ahead(const void* p) {
#if defined(__GNUC__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

// The Strings table taken once per search: a name inside it is read
// straight, any other index through STDnm_StringFromIss as everywhere.
struct Names {
  STDnm* dnm;
  const char* at;
  uint64_t n;
  explicit Names(STDnm* d) : dnm(d) {
    Table<char> s = table<char>(d, STDNM_Strings);
    at = s.at;
    n = uint64_t(s.n);
  }
  const char* operator()(int64_t iss) const {
    // The cast turns a negative index into a huge unsigned value, so one comparison rejects both
    // negative and too large indexes and sends them to STDnm_StringFromIss.
    return at != nullptr && uint64_t(iss) < n ? at + iss : STDnm_StringFromIss(dnm, uint64_t(iss));
  }
  // The name's first byte when it lies in the table, else NULL.
  const char* near(int64_t iss) const { return at != nullptr && uint64_t(iss) < n ? at + iss : nullptr; }
};

// Requests what the probe of [lo, hi] Depth levels below the current one,
// and the probes under it, will read: at depth 1 the label's name, 2 the
// label, 3 its index entry.
template <int Depth>
void ahead(const Index<STLinkLabel>& ix, const Names& names, int64_t STLinkLabel::*name, int32_t lo,
           int32_t hi) {
  if (lo > hi) return;
  // This must stay the same midpoint formula as in the search itself, or the memory requested
  // would belong to entries that are not probed.
  const int32_t mid = (lo + hi) / 2;
  if constexpr (Depth == 3) {
    // Only the address of the index entry is formed here, its value is not read, and the recursion
    // ends at this depth.
    read_ahead(&ix.pos[mid]);
  } else {
    const int32_t e = ix.pos[mid];
    // The entry is checked against the record count before a record address is made from it, so a
    // bad index entry just gets no read-ahead.
    if (e >= 0 && e < ix.nRec) {
      const STLinkLabel* l = &ix.rec[e];
      if constexpr (Depth == 2) {
        read_ahead(l);
      } else if (const char* s = names.near(l->*name)) {
        read_ahead(s);
      }
    }
    // The next probe may go either way, so both halves are followed. One outer probe with full
    // ranges thus requests 2 names, 4 records and 8 index entries.
    ahead<Depth + 1>(ix, names, name, lo, mid - 1);
    ahead<Depth + 1>(ix, names, name, mid + 1, hi);
  }
}

// Ranges this small are searched without reading ahead.
constexpr int32_t kAheadMin = 8;

// ST_CompareFolded of the wanted name and a label's, from the first byte in
// which they differ (the bytes before it decide neither result).
inline STFolded compare_name(const char* wanted, const char* entry) {
  size_t i = 0;
  // Long qualified names often share their beginning. For "Foo::bar" and "Foo::Baz" the loop skips
  // "Foo::" and the folding comparison starts at "bar" and "Baz".
  while (wanted[i] == entry[i]) {
    // Both names end together with no difference, so they are equal in the folded and in the exact
    // sense.
    if (wanted[i] == 0) return {0, 0};
    ++i;
  }
  return ST_CompareFolded(wanted + i, entry + i, false);
}

// bsearch_index over a label index by a name of the labels, reading ahead.
template <class Cmp>
int32_t search_labels_by_name(const Index<STLinkLabel>& ix, const Names& names,
                              int64_t STLinkLabel::*name, Cmp cmp) {
  return bsearch_index(ix, cmp, [&](int32_t lo, int32_t mid, int32_t hi) {
    // With a limit of 8 a range of up to 8 entries, such as lo 0 and hi 7, is searched plainly.
    // Returning early affects speed and not the result.
    if (hi - lo < kAheadMin) return;
    ahead<1>(ix, names, name, lo, mid - 1);
    ahead<1>(ix, names, name, mid + 1, hi);
  });
}

// Labels / Adr position p stepped back over labels of equal address and
// size.
int32_t first_of_run(const Index<STLinkLabel>& ix, int32_t p) {
  // A binary search may land on any label of a run of equals, so stepping back makes the answer
  // independent of the probe order. If positions 4 to 6 share address and size, p = 6 gives 4. The
  // label at p must exist.
  const STLinkLabel* l = ix[p];
  while (p > 0) {
    const STLinkLabel* prev = ix[p - 1];
    // The size has to agree too: a label at the same address with another size ends the run, since
    // it covers a different range.
    if (prev == nullptr || prev->size != l->size || !gadr_equal(&prev->address, &l->address)) break;
    --p;
  }
  return p;
}

// The number of text labels leading Labels / Adr (0: no split), at most
// the index's size: a count beyond it (a damaged header) leaves the data
// part empty.
int32_t text_part(const STDnm* dnm, int32_t n) {
  // With n = 10 and a count of 4, text is 0 to 3 and data 4 to 9. A count of 25 is cut to 10, so
  // the data range becomes 10 to 9, which is empty. The comparison is unsigned to suit the type of
  // the count.
  return dnm->numTextLabelsByAdr < uint32_t(n) ? int32_t(dnm->numTextLabelsByAdr) : n;
}

// Negative means adr lies before the label, positive that it lies past the label's end, and 0 that
// it is inside. The searches choose their direction from this sign.
int covers(const GAdr* adr, const STLinkLabel* l) {
  return gadr_range_test_count_u64(adr, &l->address, uint64_t(l->size));
}

// Binary search of [lo, hi] of Labels / Adr for a label covering adr; the
// position or -1, with the final lo and hi.
int32_t search_covering(const Index<STLinkLabel>& ix, const GAdr* adr, int32_t* lo, int32_t* hi) {
  // lo and hi belong to the caller and are changed here. When the range runs out, lo is hi + 1,
  // and STDnm_LinkLabelFromAdr uses that to remember where the miss fell.
  while (*lo <= *hi) {
    int32_t mid = (*lo + *hi) / 2;
    const STLinkLabel* l = ix[mid];
    // A position without a usable record gives no address to steer by, so the search ends as a
    // miss with lo and hi wherever they stood.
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
  // Labels are in address order, so the forward walk can stop at the first one that starts beyond
  // adr, as no later one can cover it.
  for (int32_t p = m + 1; p < ix.n; ++p) {
    STLinkLabel* l = ix[p];
    if (l == nullptr || gadr_compare(&l->address, adr) > 0) break;
    if (want(l) && covers(adr, l) == 0) return l;
  }
  // The backward walk runs only when the section lookup puts adr in a text section. The begin of
  // that section also bounds the walk.
  STSection* s = STDnm_SectionFromAdr(dnm, adr, t);
  if (s != nullptr && is_text_sc(s->sc)) {
    for (int32_t p = m - 1; p >= 0; --p) {
      STLinkLabel* l = ix[p];
      if (l == nullptr) break;
      if (want(l)) {
        int c = covers(adr, l);
        if (c == 0) return l;
        if (c > 0) break;  // wholly below adr
      } else if (gadr_compare(&l->address, &s->begin) < 0) {
        // A label of the unwanted class that starts before the section shows the walk has left it,
        // so earlier positions are not tried.
        break;
      }
    }
  }
  // found covers adr but has the wrong class. It is good enough as an answer unless the map
  // insists on the class.
  return dnm->strictTextData ? nullptr : found;
}

// Reduces a 64-bit difference to -1, 0 or 1. A plain cast to int could lose it: 0x100000000 would
// become 0 and read as equal.
int sign(int64_t d) { return d < 0 ? -1 : d > 0 ? 1 : 0; }

// Both halves are widened before they are joined, so high 1 and low 0x10 give 0x100000010 and the
// high half is not shifted out.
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
  // Looking after the first dot catches names with a version behind the suffix. In "libx.so.1" the
  // text after the first dot is "so.1", which begins with "so".
  const char* dot = std::strchr(base, '.');
  return dot != nullptr && (gen_hasprefix_nocase(dot + 1, "dll") || gen_hasprefix_nocase(dot + 1, "so"));
}

}  // namespace

// ---------------------------------------------------------------------------
// Dlo files and updates

namespace {

// Scans in table order and returns a pointer to the first match inside the table itself, so
// entries with equal keys resolve to the earlier one. A null map is handled here, which leaves
// callers to check just their own arguments.
template <class Match>
STDloFile* first_dlo_file(STDnm* dnm, Match match) {
  if (dnm == nullptr) return nullptr;
  Table<STDloFile> d = table<STDloFile>(dnm, STDNM_DloFiles);
  for (int32_t i = 0; i < d.n; ++i) {
    if (match(&d.at[i])) return &d.at[i];
  }
  return nullptr;
}

}  // namespace

STDloFile* STDnm_DloFileFromMagic(STDnm* dnm, const char* magic) {
  // The matcher hands magic to strcmp, which requires a real string, so null has to be turned away
  // before the scan starts.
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
    // The entry's magic is the first operand, so the accepted results speak about the entry: equal
    // to the wanted magic or older. The scan takes the first such entry and does not look on for a
    // closer one.
    int c = ST_CompareXof(text(dnm, f->magic), magic, nullptr, 0, 1, 1);
    return c == ST_XOF_EQUAL || c == ST_XOF_OLDER;
  });
}

// No file name is looked up in the entry. The match is made between the entry's magic and the
// given name by ST_CompareXofName.
STDloFile* STDnm_DloFileFromFileName(STDnm* dnm, const char* fileName) {
  if (fileName == nullptr) return nullptr;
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

// skip is a table position to leave out, which lets a caller search for a section other than one
// it already has. Positions start at 0, so -1 skips nothing.
template <class Match>
STSection* first_section(STDnm* dnm, int skip, Match match) {
  if (dnm == nullptr) return nullptr;
  Table<STSection> s = table<STSection>(dnm, STDNM_Sections);
  for (int32_t i = 0; i < s.n; ++i) {
    if (i != skip && match(&s.at[i])) return &s.at[i];
  }
  return nullptr;
}

// Working on joined 64-bit values carries the borrow across the halves: begin 0xFFFFFFF0 and end
// 0x100000010 give 0x20.
uint64_t section_size(const STSection* s) { return u64_of(s->end) - u64_of(s->begin); }

}  // namespace

STSection* STDnm_SectionFromName(STDnm* dnm, const char* name) {
  if (empty(name)) return nullptr;
  return first_section(dnm, -1, [&](STSection* s) { return std::strcmp(text(dnm, s->name), name) == 0; });
}

STSection* STDnm_SectionFromNamePrefix(STDnm* dnm, const char* prefix) {
  // An empty prefix has length 0, and strncmp over 0 bytes reports equality, so without this test
  // the first section would match.
  if (empty(prefix)) return nullptr;
  size_t n = std::strlen(prefix);
  return first_section(dnm, -1,
                       [&](STSection* s) { return std::strncmp(text(dnm, s->name), prefix, n) == 0; });
}

STSection* STDnm_SectionFromAdr(STDnm* dnm, const GAdr* adr, int t) {
  if (dnm == nullptr || adr == nullptr) return nullptr;
  // Address comparisons depend on the process-wide mode, so it is set to suit this map's symbol
  // table for the whole lookup. The scope object restores it on every return below.
  ModeScope mode(ST_GAdrModeFromSymTab(dnm->symTab));
  Table<STSection> s = table<STSection>(dnm, STDNM_Sections);
  int32_t c = dnm->sectionByAdrCache;
  // With overlapping text and data one address can lie in two sections, and the cached position
  // does not say which side was asked for, so the cache is bypassed then.
  if (!dnm->textDataOverlap && c >= 0 && c < s.n) {
    int r = gadr_range_test(adr, &s.at[c].begin, &s.at[c].end);
    if (r == 0) return &s.at[c];
    // An address below the section at position 0 is taken to be below them all, which relies on
    // the table being in address order. Other misses of the cached section go on to the full scan.
    if (r < 0 && c == 0) return nullptr;
  }
  int32_t pos = -1;
  STSection* sec =
      scan_sections(dnm, t, [adr](STSection* x) { return gadr_range_test(adr, &x->begin, &x->end) == 0; },
                    &pos);
  // Only a match of the right class is remembered. A fallback has pos -1, and without
  // strictTextData it leaves the old cache entry in place.
  if (pos >= 0) {
    dnm->sectionByAdrCache = pos;
  } else if (dnm->strictTextData) {
    dnm->sectionByAdrCache = -1;
  }
  return sec;
}

// Finds the section that ends exactly at adr. Such an address is normally outside a half-open
// range, so the containing-section lookup would give the following section or none.
STSection* STDnm_SectionFromEndAdr(STDnm* dnm, const GAdr* adr, int t) {
  if (dnm == nullptr || adr == nullptr) return nullptr;
  int32_t pos = -1;
  return scan_sections(dnm, t, [adr](STSection* x) { return gadr_equal(&x->end, adr); }, &pos);
}

int STDnm_ScFromAdr(STDnm* dnm, const GAdr* adr, int t, int atEnd) {
  // With atEnd, an address where one section stops and the next begins takes the class of the one
  // that stops. If no section ends there, the ordinary lookup decides, and 0 means no section was
  // found.
  STSection* s = atEnd ? STDnm_SectionFromEndAdr(dnm, adr, t) : nullptr;
  if (s == nullptr) s = STDnm_SectionFromAdr(dnm, adr, t);
  return s != nullptr ? s->sc : 0;
}

STSection* STDnm_SectionFromSectionId(STDnm* dnm, int32_t id) {
  if (dnm == nullptr || id == -1) return nullptr;
  Table<STSection> s = table<STSection>(dnm, STDNM_Sections);
  int32_t c = dnm->sectionByIdCacheIndex;
  // The cached index is used only if the id was the last one found, the index is still within the
  // table and the record there still carries that id. This keeps a table that has changed from
  // giving a stale answer.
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

// enable set to 0 switches the lookup off. Sections of size 0 are passed over because they can
// share a file offset with the section that really holds the bytes.
STSection* STDnm_NonEmptySectionFromOffset(STDnm* dnm, uint64_t offset, int enable, int skip) {
  if (!enable) return nullptr;
  return first_section(dnm, skip,
                       [&](STSection* s) { return s->fileOffset == offset && section_size(s) != 0; });
}

// ---------------------------------------------------------------------------
// Linkage stubs

STLinkageStub* STDnm_StubFromAdr(STDnm* dnm, const GAdr* adr, int) {
  if (dnm == nullptr || adr == nullptr) return nullptr;
  auto ix = index<STLinkageStub>(dnm, STDNM_StubsByAdr, STDNM_Stubs);
  // The comparison is a range test, so an address anywhere within a stub's size finds the stub and
  // not just its first byte.
  int32_t p = bsearch_index(ix, [adr](STLinkageStub* s) {
    return gadr_range_test_count(adr, &s->address, s->size);
  });
  return p >= 0 ? ix[p] : nullptr;
}

STLinkageStub* STDnm_StubFromLinkName(STDnm* dnm, const char* name) {
  if (dnm == nullptr || empty(name)) return nullptr;
  auto ix = index<STLinkageStub>(dnm, STDNM_StubsByLinkName, STDNM_Stubs);
  // The wanted name comes first, so a negative result moves the search to lower positions. The
  // index therefore has to be in strcmp order of the link names.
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
  // Without overlap an address does not need a side to settle it, so t is cleared. That also opens
  // the way to the cache below, which is used only for t = 0.
  if (!dnm->textDataOverlap) t = 0;
  bool dataWanted = dnm->textDataOverlap && !t;

  int32_t s = text_part(dnm, n);
  if (s != 0) {
    // A split index is searched in one part only. With 10 labels of which 4 are text, t selects 0
    // to 3 and otherwise 4 to 9 is searched. This path neither reads nor writes the cache.
    int32_t lo = t ? 0 : s;
    int32_t hi = t ? s - 1 : n - 1;
    int32_t m = search_covering(ix, adr, &lo, &hi);
    return m >= 0 ? ix[first_of_run(ix, m)] : nullptr;
  }

  int32_t c = dnm->labelByAdrCache;
  if (!t && !dnm->textDataOverlap && c >= 0 && c < n && ix[c] != nullptr) {
    int r = covers(adr, ix[c]);
    // The first label in address order already starts above adr, so no label can cover it and the
    // search is spared.
    if (r < 0 && c == 0) return nullptr;
    if (r == 0) {
      const STLinkLabel* next = c + 1 < n ? ix[c + 1] : nullptr;
      // The cached label is trusted only if the next one starts beyond adr. Otherwise the next
      // label may cover adr as well, as in a run of equal labels, and the binary search has to
      // decide.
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
    // Remembers the label just below the gap. A miss that ends with lo 5 and hi 4 stores 4. One
    // below all labels ends with lo 0 and hi -1 and stores 0, since the division rounds toward
    // zero, and the next such lookup then returns at once.
    dnm->labelByAdrCache = (lo + hi) / 2;
    return nullptr;
  }
  STLinkLabel* found = ix[m];
  // A label of the wrong side was hit, so its neighbours are tried for one of the wanted side.
  // These results are not cached, because the cache is read only when the side does not matter.
  if (t && !is_text_sc(found->sc)) return other_class_label(dnm, ix, adr, 1, m, found);
  if (dataWanted && is_text_sc(found->sc)) return other_class_label(dnm, ix, adr, 0, m, found);
  // The start of the run is both stored and returned, so a repeated lookup gives the same label as
  // this one.
  int32_t first = first_of_run(ix, m);
  dnm->labelByAdrCache = first;
  return ix[first];
}

STLinkLabel* STDnm_NextLinkLabelFromAdr(STDnm* dnm, const GAdr* adr, int t) {
  if (dnm == nullptr || adr == nullptr) return nullptr;
  auto ix = index<STLinkLabel>(dnm, STDNM_LabelsByAdr, STDNM_Labels);
  int32_t s = text_part(dnm, ix.n);
  int32_t lo = 0;
  int32_t hi = ix.n - 1;
  if (s != 0) {
    if (t) {
      hi = s - 1;
    } else {
      lo = s;
    }
  }
  // search_covering moves hi while it works, so the end of the searched part is kept for the walk
  // that follows. This also stops the walk from crossing from the text part into the data part.
  int32_t end = hi;
  int32_t m = search_covering(ix, adr, &lo, &hi);
  // The next label is found starting from one that covers adr. An address in a gap between labels
  // has no such starting point and yields null.
  if (m < 0) return nullptr;
  for (int32_t p = m + 1; p <= end; ++p) {
    STLinkLabel* l = ix[p];
    if (l == nullptr) return nullptr;
    // Labels that start at or before adr are passed over, so duplicates at the same address are
    // not reported as the next one.
    if (gadr_compare(&l->address, adr) > 0) return l;
  }
  return nullptr;
}

STLinkLabel* STDnm_LinkLabelFromReg(STDnm* dnm, uint32_t reg) {
  if (dnm == nullptr) return nullptr;
  auto ix = index<STLinkLabel>(dnm, STDNM_LabelsByReg, STDNM_Labels);
  // For these labels address.low holds the register number. The comparison is spelled out because
  // an unsigned difference read as int would have the wrong sign for values far apart, such as
  // 0xFFFFFFFF and 1.
  int32_t p = bsearch_index(ix, [reg](STLinkLabel* l) {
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

// Returns 1 only when every condition holds: the option is on, the label is undefined with flag
// bit 5 set, its dlo file is C++ and the name contains "::". STDnm_LinkLabelFromUseName asks this
// to let such a label answer a search for a procedure.
int STDnm_IsInlinedLinkLabelForName(const STLinkLabel* label, const char* name) {
  if (label == nullptr || name == nullptr) return 0;
  if (!STConfig_GetOption(STFLAG_ResolveInlinedLinkLabel)) return 0;
  if (label->llc != ST_LLC_UNDEFINED || !label_flag(label, 5)) return 0;
  const STDloFile* dlo = ST_DloFileFromLinkLabel(label);
  if (dlo == nullptr || dlo->language != ST_LANG_CXX) return 0;
  return gen_strstr(name, "::") != nullptr ? 1 : 0;
}

STLinkLabel* STDnm_LinkLabelFromUseName(STDnm* dnm, const char* name, int ignoreCase, int kind) {
  if (dnm == nullptr || empty(name)) return nullptr;
  auto ix = index<STLinkLabel>(dnm, STDNM_LabelsByUseName, STDNM_Labels);
  // The comparison below may settle on a label whose kind is not the one asked for. It records the
  // label here and returns 0 to end the search at that probe.
  STLinkLabel* early = nullptr;
  const Names names(dnm);
  int32_t p = search_labels_by_name(ix, names, &STLinkLabel::useName, [&](STLinkLabel* l) {
    STFolded f = compare_name(name, names(l->useName));
    if (f.folded != 0) return f.folded;
    bool named = f.exact == 0 || ignoreCase;
    // An undefined label with flag bit 9 set answers for any kind, provided the name agrees in the
    // sense asked for, so this is tested before the kinds are compared.
    if (named && l->llc == ST_LLC_UNDEFINED && label_flag(l, 9)) {
      early = l;
      return 0;
    }
    if (named && kind == ST_LLC_PROCEDURE && STDnm_IsInlinedLinkLabelForName(l, name)) {
      early = l;
      return 0;
    }
    // Among names equal after folding the index is ordered by kind and then by exact spelling.
    // Comparing in another order would send the search to the wrong half.
    if (kind != l->llc) return kind < l->llc ? -1 : 1;
    return ignoreCase ? 0 : f.exact;
  });
  if (early != nullptr) return early;
  return p >= 0 ? ix[p] : nullptr;
}

STLinkLabel* STDnm_LinkLabelFromMangledNameEx(STDnm* dnm, const char* name, int ignoreCase, int kind,
                                              int* outPos) {
  // Set before any return, so a caller that reads the position after a failed lookup finds -1 in
  // each case.
  if (outPos != nullptr) *outPos = -1;
  if (dnm == nullptr || empty(name)) return nullptr;
  auto ix = index<STLinkLabel>(dnm, STDNM_LabelsByMangledName, STDNM_Labels);
  const Names names(dnm);
  int32_t p = search_labels_by_name(ix, names, &STLinkLabel::mangledName, [&](STLinkLabel* l) {
    STFolded f = compare_name(name, names(l->mangledName));
    if (f.folded != 0) return f.folded;
    if (kind != l->llc) return kind < l->llc ? -1 : 1;
    return ignoreCase ? 0 : f.exact;
  });
  if (p < 0) return nullptr;
  // This is a position in the mangled-name index, not a label number.
  // STDnm_LinkLabelFromMangledNamePosAndISym takes such a position to choose among labels with the
  // same name.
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
  // Labels with the same mangled name are neighbours in this index, so walking down and then up
  // from pos covers them. Each walk ends at the first different name or at the end of the index.
  for (int step : {-1, 1}) {
    for (int32_t p = pos + step; p >= 0 && p < ix.n; p += step) {
      STLinkLabel* o = ix[p];
      if (o == nullptr || std::strcmp(text(dnm, o->mangledName), name) != 0) break;
      if (o->iDbg == iDbg && o->iSym == iSym) return o;
    }
  }
  // No label of this name has the wanted pair, so the one at pos stands as the answer. A null
  // result therefore means a bad position or record, not a failed match.
  return l;
}

STLinkLabel* STDnm_LinkLabelFromLinkName(STDnm* dnm, const char* name) {
  if (dnm == nullptr || empty(name)) return nullptr;
  auto ix = index<STLinkLabel>(dnm, STDNM_LabelsByLinkName, STDNM_Labels);
  const Names names(dnm);
  // Link names are compared by strcmp alone, with no folding and no kind, so this search is
  // case-sensitive and the order of the index must agree with that.
  int32_t p = search_labels_by_name(ix, names, &STLinkLabel::linkName,
                                    [&](STLinkLabel* l) { return std::strcmp(name, names(l->linkName)); });
  return p >= 0 ? ix[p] : nullptr;
}

STLinkLabel* STDnm_StaticLinkLabelFromIDbgAndISym(STDnm* dnm, int32_t iDbg, int32_t iSym) {
  if (dnm == nullptr) return nullptr;
  auto ix = index<STLinkLabel>(dnm, STDNM_StaticLabels, STDNM_Labels);
  int32_t p = bsearch_index(ix, [&](STLinkLabel* l) {
    // iDbg decides first and iSym orders the labels within it. Widening to 64 bits before
    // subtracting keeps values of opposite sign from overflowing.
    int c = sign(int64_t(iDbg) - l->iDbg);
    return c != 0 ? c : sign(int64_t(iSym) - l->iSym);
  });
  return p >= 0 ? ix[p] : nullptr;
}

int STDnm_FirstLinkLabelPosFromUseNamePrefix(STDnm* dnm, const char* prefix) {
  if (dnm == nullptr || prefix == nullptr) return -1;
  auto ix = index<STLinkLabel>(dnm, STDNM_LabelsByUseName, STDNM_Labels);
  // The accessor hands back null for a position without a label, leaving prefix_position to deal
  // with the gap. The result is a position in the use-name index, not a label number.
  return prefix_position(ix.n, prefix, [&](int32_t p) -> const char* {
    STLinkLabel* l = ix[p];
    return l != nullptr ? text(dnm, l->useName) : nullptr;
  });
}

STSection* ST_SectionFromLinkLabel(const STLinkLabel* label) {
  if (label == nullptr) return nullptr;
  STDnm* dnm = label->dnm;
  if (dnm == nullptr) {
    ST_ErrorMessage("[ST_SectionFromLinkLabel]: unattached link label!");
    return nullptr;
  }
  // When the map records section ids the answer comes straight from the id, and none of the
  // address-based exclusions below apply.
  if (dnm->labelsHaveSectionIds) return STDnm_SectionFromSectionId(dnm, label->sectionId);
  // An undefined label without a usable address has nothing to look up. One that does have an
  // address goes on to the tests below.
  if (label->llc == ST_LLC_UNDEFINED && gadr_is_zero_or_invalid(&label->address)) return nullptr;
  for (int bit : {5, 15, 16, 18})
    if (ST_FlagBytesTestFileBit(STLinkLabelFlagMap, label->flags, bit)) return nullptr;
  // In a register label the address field holds a register number, as STDnm_LinkLabelFromReg
  // shows. Looking that up as an address could find an unrelated section.
  if (label->sc == ST_SC_REGISTER || label->sc == ST_SC_REG_PLUS_OFFSET) return nullptr;
  // The label's own class picks the side, which settles the lookup when a text and a data section
  // share the address.
  const int text = label->sc == ST_SC_TEXT || label->sc == ST_SC_DATA_IN_TEXT ? 1 : 0;
  return STDnm_SectionFromAdr(dnm, &label->address, text);
}

// ---------------------------------------------------------------------------
// Overlap check

int ST_IsSectionExcludedFromOverlapCheck(const STSection* section) {
  if (section == nullptr || section->sc == ST_SC_INFO) return 1;
  // An end at or below the begin means the section covers no addresses, so it cannot overlap
  // anything.
  if (gadr_less_equal(&section->end, &section->begin)) return 1;
  // Text sections are checked without further conditions, while others take part only if file flag
  // bit 3 is set.
  if (!is_text_sc(section->sc) && !ST_FlagBytesTestFileBit(STSectionFlagMap, section->flags, 3)) {
    return 1;
  }
  return 0;
}

int ST_CompareSectionRanges(const void* a, const void* b) {
  const auto* ra = static_cast<const STSectionRange*>(a);
  const auto* rb = static_cast<const STSectionRange*>(b);
  // Orders by begin and then by end. The values are compared rather than subtracted because a
  // 64-bit difference does not fit the int that qsort expects back.
  if (ra->begin != rb->begin) return ra->begin < rb->begin ? -1 : 1;
  if (ra->end != rb->end) return ra->end < rb->end ? -1 : 1;
  return 0;
}

// The ranges must be sorted by begin, as STDnm_CheckSectionOverlaps leaves them. The binary search
// finds where the section's begin falls, and walks in both directions from there look for an
// overlap.
const STSectionRange* ST_OverlappingSectionRange(const STSectionRange* ranges, int32_t n,
                                                 const STSection* section) {
  if (ranges == nullptr || section == nullptr) return nullptr;
  uint64_t b = u64_of(section->begin);
  uint64_t e = u64_of(section->end);
  auto hit = [b, e](const STSectionRange& r) {
    // Ranges are half-open, so touching is not overlapping. Against [0x100, 0x200), a section
    // [0x1F0, 0x280) hits by its begin, while [0x200, 0x300) and [0x80, 0x100) do not hit.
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
  // Without an exact begin, hi is the last range that starts below the section, which is the
  // nearest candidate. If no range starts below it, the walk starts at 0.
  if (start < 0) start = hi < 0 ? 0 : hi;
  // The walk goes back to the first range, because an early long range can reach past several
  // later ones. For n = 0 it starts at -1 and does nothing.
  for (int32_t p = start < n ? start : n - 1; p >= 0; --p) {
    if (hit(ranges[p])) return &ranges[p];
  }
  // Going up, a range that starts at or after the section's end cannot overlap it, and neither can
  // those behind it, so the walk stops there.
  for (int32_t p = start + 1; p < n && ranges[p].begin < e; ++p) {
    if (hit(ranges[p])) return &ranges[p];
  }
  return nullptr;
}

// The result adds 1 for an overlap within this map and 2 for each other map that overlaps it. An
// internal overlap and three clashing maps give 7. With report 0 the result is the same but no
// warning is printed.
int STDnm_CheckSectionOverlaps(STDnm* dnm, STSymTab* symTab, int report) {
  if (dnm == nullptr) return 0;
  Table<STSection> s = table<STSection>(dnm, STDNM_Sections);
  if (s.n == 0) return 0;
  // One slot per section is the upper bound, since excluded sections leave slots unused. If the
  // memory is not to be had, the check ends with 0.
  auto* ranges = static_cast<STSectionRange*>(gen_hook_calloc(uint64_t(s.n), sizeof(STSectionRange)));
  if (ranges == nullptr) return 0;
  int32_t n = 0;
  for (int32_t i = 0; i < s.n; ++i) {
    const STSection* sec = &s.at[i];
    if (ST_IsSectionExcludedFromOverlapCheck(sec)) continue;
    ranges[n++] = {text(dnm, sec->name), u64_of(sec->begin), u64_of(sec->end)};
  }
  // Both steps below depend on this order: the pairwise check looks at neighbours only, and
  // ST_OverlappingSectionRange searches by begin.
  std::qsort(ranges, size_t(n), sizeof(STSectionRange), ST_CompareSectionRanges);

  int result = 0;
  if (dnm->textDataOverlap) {
    // Comparing neighbours is enough to find out whether there is an overlap. If a range reaches
    // into any later one, it also reaches into the next, whose begin is no greater.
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
        // One overlap settles this part of the result, so at most one pair within the map is
        // reported.
        break;
      }
    }
  }

  // A map whose file is named like a shared library is not compared with the other maps, and
  // without a symbol table there are none to compare with.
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
        // Leaving after the first hit makes each other map count once, however many of its
        // sections overlap.
        break;
      }
    }
  }
  // No path returns between the allocation and this line, so the array is released exactly once.
  gen_hook_free(ranges);
  return result;
}

// ---------------------------------------------------------------------------
// Types

namespace {

// A request for an enum value is also met by a double value. Kind 0 stands for any kind only where
// the caller allows it, as the use-name search does and the mangled-name search does not.
bool kind_matches(int stm, int kind, bool wildcard) {
  return stm == kind || (kind == ST_STM_ENUM_VAL && stm == ST_STM_DOUBLE_VAL) ||
         (wildcard && kind == 0);
}

// From version 28 a separate index gives the use-name order. In earlier versions the type table is
// itself searched in that order, so its own count applies.
int32_t use_name_count(STDnm* dnm) {
  return table<int32_t>(dnm, dnm->version >= 28 ? STDNM_TypesByUseName : STDNM_Types).n;
}

// The position is checked against the index before it is read, and the entry found there is then
// resolved to a type.
STUserType* type_at_mangled_pos(STDnm* dnm, int32_t p) {
  Table<int32_t> ix = table<int32_t>(dnm, STDNM_TypesByMangledName);
  if (p < 0 || p >= ix.n) return nullptr;
  return STDnm_UserTypeFromIUserType(dnm, ix.at[p]);
}

// The string is taken from the map the type itself points to, so t->dnm must be set.
const char* use_name_of(const STUserType* t) { return STDnm_StringFromIss(t->dnm, uint64_t(t->useName)); }

// The binary search with fallback kinds over n positions of an order:
// stop(position, type, kind) ends it at a probe before any comparison; names compare
// folded (nameOf), then by kind (matches(type, kind) equal), then exactly
// (found when accept(exact)).  From the first folded-equal probe the point
// is saved; when the search runs out it restarts there with the next kind,
// reusing that probe's exact difference.  The position found, or -1.
template <class TypeAt, class NameOf, class Stop, class Matches, class Accept>
int32_t search_with_kinds(const char* name, int kind, int kind2, int kind3, int32_t n,
                          TypeAt typeAt, NameOf nameOf, Stop stop, Matches matches, Accept accept) {
  int32_t lo = 0;
  int32_t hi = n - 1;
  bool saved = false;
  int32_t savedLo = 0;
  int32_t savedHi = 0;
  int savedExact = 0;
  bool reuse = false;
  int exact = 0;
  for (;;) {
    while (lo <= hi) {
      int32_t mid = (lo + hi) / 2;
      STUserType* t = typeAt(mid);
      if (t == nullptr) return -1;
      // The hook sees the probe before names are compared. class_name_by_run uses it to stop at a
      // longer name that merely begins with the wanted one.
      if (stop(mid, t, kind)) return mid;
      if (!reuse) {
        STFolded f = ST_CompareFolded(name, nameOf(t), false);
        if (f.folded != 0) {
          (f.folded < 0 ? hi : lo) = f.folded < 0 ? mid - 1 : mid + 1;
          continue;
        }
        exact = f.exact;
        // Until this first folded-equal probe, only entries with different names were cut away, so
        // the saved range still holds every entry of this name, whatever its kind.
        if (!saved) {
          saved = true;
          savedLo = lo;
          savedHi = hi;
          savedExact = exact;
        }
      }
      // The restart probes the same middle as the saved one, so its name result is known. From the
      // next probe on, names are compared again.
      reuse = false;
      // Kinds are the second sort key, so a mismatch steers by the kind wanted now, and the exact
      // spelling is not yet considered.
      if (!matches(t, kind)) {
        (kind < t->stm ? hi : lo) = kind < t->stm ? mid - 1 : mid + 1;
        continue;
      }
      if (accept(exact)) return mid;
      (exact < 0 ? hi : lo) = exact < 0 ? mid - 1 : mid + 1;
    }
    // If no probe matched the name, another kind cannot help. A kind2 of 0 also ends the search,
    // so kind3 is used only behind a nonzero kind2.
    if (!saved || kind2 == 0) return -1;
    // The kinds move up one place per round. From A, B, C the search goes on with B, C, 0, then
    // with C, 0, 0, and then gives up.
    kind = kind2;
    kind2 = kind3;
    kind3 = 0;
    lo = savedLo;
    hi = savedHi;
    exact = savedExact;
    reuse = true;
  }
}

// The name searches of the use-name and mangled-name orders.
template <class TypeAt>
STUserType* type_by_name(STDnm* dnm, const char* name, int ignoreCase, int kind, int kind2,
                         int kind3, int32_t n, TypeAt typeAt, int64_t STUserType::*field,
                         bool wildcard) {
  if (dnm == nullptr || empty(name)) return nullptr;
  int32_t p = search_with_kinds(
      name, kind, kind2, kind3, n, typeAt, [dnm, field](STUserType* t) { return text(dnm, t->*field); },
      [](int32_t, STUserType*, int) { return false; },
      [wildcard](STUserType* t, int k) { return kind_matches(t->stm, k, wildcard); },
      [ignoreCase](int exact) { return ignoreCase || exact == 0; });
  return p >= 0 ? typeAt(p) : nullptr;
}

// The reverse comparison of the wanted name [w, w + wl) with the last el
// bytes of an entry's name: from the last bytes back, a used-up entry
// reading as 0; equal as soon as the wanted name is used up.
STFolded compare_reversed(const char* w, size_t wl, const char* e, size_t el) {
  // Wanted "Bar" equals "ns::Bar" after three steps back. Against "ar" the entry is used up at
  // 'B', which is compared with 0 and makes the wanted name the greater. Differences of case alone
  // are noted in exact and the loop goes on.
  int exact = 0;
  while (wl > 0) {
    unsigned ca = static_cast<unsigned char>(w[wl - 1]);
    unsigned cb = el > 0 ? static_cast<unsigned char>(e[el - 1]) : 0;
    if (ca != cb) {
      exact = int(ca) - int(cb);
      unsigned fa = fold_byte(ca);
      unsigned fb = fold_byte(cb);
      if (fa != fb) return {int(fa) - int(fb), exact};
    }
    --wl;
    if (el > 0) --el;
  }
  return {0, exact};
}

// The entry's type and the length of its name taken (cut to the name).
STUserType* rev_entry(STDnm* dnm, const uint32_t* entry, const char** useName, size_t* len) {
  Table<STUserType> types = table<STUserType>(dnm, STDNM_Types);
  // entry[0] is a type index and entry[1] the length of the name. The unsigned comparison rejects
  // an index beyond the type table, and callers must expect the null.
  if (entry[0] >= uint32_t(types.n)) return nullptr;
  STUserType* t = &types.at[entry[0]];
  *useName = text(dnm, t->useName);
  *len = std::min<size_t>(entry[1], std::strlen(*useName));
  return t;
}

}  // namespace

STUserType* STDnm_TypeFromUseNamePos(STDnm* dnm, int p) {
  if (dnm == nullptr) return nullptr;
  // Position p goes through the use-name index from version 28 on. Before that it is itself the
  // type index, matching the count that use_name_count gives.
  if (dnm->version >= 28) {
    Table<int32_t> ix = table<int32_t>(dnm, STDNM_TypesByUseName);
    if (p < 0 || p >= ix.n) return nullptr;
    return STDnm_UserTypeFromIUserType(dnm, ix.at[p]);
  }
  return STDnm_UserTypeFromIUserType(dnm, p);
}

STUserType* STDnm_TypeFromUseNameWithKinds(STDnm* dnm, const char* name, int ignoreCase, int kind,
                                           int kind2, int kind3) {
  // The map is tested here because the arguments of the call read it before type_by_name gets to
  // make its own test.
  if (dnm == nullptr) return nullptr;
  return type_by_name(
      dnm, name, ignoreCase, kind, kind2, kind3, use_name_count(dnm),
      [dnm](int32_t p) { return STDnm_TypeFromUseNamePos(dnm, p); }, &STUserType::useName, true);
}

STUserType* STDnm_TypeFromUseName(STDnm* dnm, const char* name, int ignoreCase, int kind) {
  return STDnm_TypeFromUseNameWithKinds(dnm, name, ignoreCase, kind, 0, 0);
}

STUserType* STDnm_TypeFromMangledNameWithKinds(STDnm* dnm, const char* name, int ignoreCase,
                                               int kind, int kind2, int kind3) {
  if (dnm == nullptr) return nullptr;
  // Passing false for the wildcard means kind 0 matches only types of kind 0 in this order.
  return type_by_name(
      dnm, name, ignoreCase, kind, kind2, kind3, table<int32_t>(dnm, STDNM_TypesByMangledName).n,
      [dnm](int32_t p) { return type_at_mangled_pos(dnm, p); }, &STUserType::mangledName, false);
}

STUserType* STDnm_TypeFromMangledName(STDnm* dnm, const char* name, int ignoreCase, int kind) {
  return STDnm_TypeFromMangledNameWithKinds(dnm, name, ignoreCase, kind, 0, 0);
}

int STDnm_FirstTypePosFromUseNamePrefix(STDnm* dnm, const char* prefix) {
  if (dnm == nullptr || prefix == nullptr) return -1;
  // Positions run over the same range as in STDnm_TypeFromUseNamePos, so a result can be handed
  // back to that function whatever the version of the map.
  return prefix_position(use_name_count(dnm), prefix, [dnm](int32_t p) -> const char* {
    STUserType* t = STDnm_TypeFromUseNamePos(dnm, p);
    return t != nullptr ? use_name_of(t) : nullptr;
  });
}

int STDnm_BuildCppTypesByRevUseName(STDnm* dnm) {
  if (dnm == nullptr) return 0;
  Table<STUserType> types = table<STUserType>(dnm, STDNM_Types);
  // The amount by which the type count exceeds the header's maximum is asked for as extra room. A
  // negative difference is passed as 0.
  int32_t room = types.n - dnm->head[STDNM_Types].max;
  if (STDnm_TableReserveFromHeadSize(dnm, STDNM_CppTypesByRevUseName, STDNM_Types,
                                     room > 0 ? room : 0) != 0) {
    return 0;
  }
  auto* entries = static_cast<uint32_t*>(*STDnm_TableArrayField(dnm, STDNM_CppTypesByRevUseName));
  int32_t n = 0;
  for (int32_t i = 0; i < types.n && entries != nullptr; ++i) {
    // A length of 0 marks a name that is not qualified, and such types get no entry, so the table
    // can end up shorter than the type table.
    int len = ST_LengthIfQualifiedName(use_name_of(&types.at[i]));
    if (len == 0) continue;
    // An entry is a pair of 32-bit values, the type index and the name length. Type 12 with length
    // 7 as the third entry fills elements 4 and 5.
    entries[2 * n] = uint32_t(i);
    entries[2 * n + 1] = uint32_t(len);
    ++n;
  }
  STDnm_TableSetSize(dnm, STDNM_CppTypesByRevUseName, n);
  // The element size of 8 bytes and the pair swap keep index and length together. The sort order
  // must agree with compare_reversed, by which STDnm_TypeFromUseNameSuffix searches.
  if (n > 1) ST_Sort(dnm, entries, n, 8, STDnm_CompareCppTypesByRevUseName, ST_SwapU32Pair);
  return 0;
}

// Returns 1 when the entry's name ends with the wanted one, even if the type is not acceptable.
// *outType is set only if the kind fits too and "::" stands just before the suffix, so a caller
// can keep walking over entries that match but do not qualify.
int STDnm_MatchRevUseNameEntry(STDnm* dnm, const uint32_t* entry, const char* nameStart,
                               const char* nameEnd, int kind, int ignoreCase, STUserType** outType) {
  if (outType != nullptr) *outType = nullptr;
  if (dnm == nullptr || entry == nullptr || nameStart == nullptr) return 0;
  const char* use = nullptr;
  size_t len = 0;
  STUserType* t = rev_entry(dnm, entry, &use, &len);
  if (t == nullptr) return 0;
  size_t wl = size_t(nameEnd - nameStart);
  STFolded f = compare_reversed(nameStart, wl, use, len);
  if (f.folded != 0 || (!ignoreCase && f.exact != 0)) return 0;
  // For "Bar" in "ns::Bar" the lengths are 3 and 7, so bytes 2 and 3 are tested and are the
  // colons. "FooBar" also ends in "Bar" but fails here.
  if (outType != nullptr && t->stm == kind && len >= wl + 2 && use[len - wl - 2] == ':' &&
      use[len - wl - 1] == ':') {
    *outType = t;
  }
  return 1;
}

STUserType* STDnm_TypeFromUseNameSuffix(STDnm* dnm, const char* name, int ignoreCase, int kind,
                                        int* outAmbiguous) {
  if (dnm == nullptr || empty(name)) return nullptr;
  if (table<uint32_t>(dnm, STDNM_CppTypesByRevUseName).n == 0 &&
      table<STUserType>(dnm, STDNM_Types).n != 0 && !dnm->fCppTypesByRevUseNameBuilt) {
    // The mark is set before building, so a map without qualified names, or a build that fails, is
    // not tried again on each lookup.
    dnm->fCppTypesByRevUseNameBuilt = 1;
    STDnm_BuildCppTypesByRevUseName(dnm);
  }
  // Count and array are read after the build, which may have filled both.
  int32_t n = *STDnm_TableCountField(dnm, STDNM_CppTypesByRevUseName);
  auto* entries = static_cast<uint32_t*>(*STDnm_TableArrayField(dnm, STDNM_CppTypesByRevUseName));
  if (n <= 0 || entries == nullptr) return nullptr;
  if (outAmbiguous != nullptr) *outAmbiguous = 0;
  size_t wl = std::strlen(name);
  int32_t lo = 0;
  int32_t hi = n - 1;
  int32_t found = -1;
  while (lo <= hi) {
    int32_t mid = (lo + hi) / 2;
    const char* use = nullptr;
    size_t len = 0;
    if (rev_entry(dnm, &entries[2 * mid], &use, &len) == nullptr) return nullptr;
    STFolded f = compare_reversed(name, wl, use, len);
    // Folded order comes first and exact spelling breaks ties. With ignoreCase any folded match
    // ends the search.
    int c = f.folded != 0 ? f.folded : ignoreCase ? 0 : f.exact;
    if (c < 0) {
      hi = mid - 1;
    } else if (c > 0) {
      lo = mid + 1;
    } else {
      found = mid;
      break;
    }
  }
  if (found < 0) return nullptr;
  STUserType* first = nullptr;
  // Returns false where the run of matching names ends, which stops the walk. The first acceptable
  // type goes to first, and another one goes to second.
  auto visit = [&](int32_t p, STUserType** second) {
    STUserType* t = nullptr;
    if (!STDnm_MatchRevUseNameEntry(dnm, &entries[2 * p], name, name + wl, kind, ignoreCase, &t)) {
      return false;
    }
    if (t != nullptr) {
      if (first == nullptr) {
        first = t;
      } else {
        *second = t;
      }
    }
    return true;
  };
  STUserType* second = nullptr;
  // The search may have landed anywhere in the run, so it is walked down from the hit and then up.
  // Both walks stop once a second type turns up, as that already proves ambiguity.
  for (int32_t p = found; p >= 0 && second == nullptr && visit(p, &second); --p) {
  }
  for (int32_t p = found + 1; p < n && second == nullptr && visit(p, &second); ++p) {
  }
  // With both "A::Bar" and "B::Bar" in the map, "Bar" is ambiguous. The flag is set and the second
  // type met is returned instead of the first.
  if (second != nullptr) {
    if (outAmbiguous != nullptr) *outAmbiguous = 1;
    return second;
  }
  return first;
}

int STDnm_TypeUseNameHasPrefix(STDnm* dnm, int p, int nParts, const char* name, int ignoreCase,
                               STUserType** outType, const char** outName, int checkParts) {
  STUserType* t = STDnm_TypeFromUseNamePos(dnm, p);
  if (t == nullptr || name == nullptr) return 0;
  const char* use = use_name_of(t);
  // Type and name are handed out before the prefix is tested, so they are filled even when the
  // result is 0. class_name_by_neighbours relies on this to steer its search.
  if (outType != nullptr) *outType = t;
  if (outName != nullptr) *outName = use;
  if (!(ignoreCase ? gen_hasprefix_nocase(use, name) : gen_hasprefix(use, name))) return 0;
  // The part count keeps a name nested deeper than the wanted one from passing just because it
  // starts the same way.
  if (checkParts && ST_NumQualifiedNameParts(dnm->cppMangleStyle, use, 1) != nParts) return 0;
  return 1;
}

// Walks from p in one direction while names keep the prefix and the part count. A name that does
// not begin with foundName is a competitor and gives 1. With "Vec" wanted and "Vec<int>" found,
// another "Vec<int>" is passed over, but "Vec<long>" competes.
int STDnm_HasCompetingTypeNeighbour(STDnm* dnm, int p, int nParts, const char* name,
                                    const char* foundName, int upward, int ignoreCase) {
  if (dnm == nullptr || foundName == nullptr) return 0;
  int32_t n = use_name_count(dnm);
  for (int32_t q = upward ? p + 1 : p - 1; q >= 0 && q < n; q += upward ? 1 : -1) {
    const char* use = nullptr;
    if (!STDnm_TypeUseNameHasPrefix(dnm, q, nParts, name, ignoreCase, nullptr, &use, 1)) return 0;
    if (!(ignoreCase ? gen_hasprefix_nocase(use, foundName) : gen_hasprefix(use, foundName))) return 1;
  }
  return 0;
}

namespace {

// The class-name search whose binary search stops at the first probe with
// the name as a prefix and the kind, then takes the run of such names.
STUserType* class_name_by_run(STDnm* dnm, const char* name, int ignoreCase, int kind, int kind2,
                              int kind3, int nParts, int* outAmbiguous, STList* list) {
  int32_t n = use_name_count(dnm);
  int32_t found = search_with_kinds(
      name, kind, kind2, kind3, n, [dnm](int32_t p) { return STDnm_TypeFromUseNamePos(dnm, p); },
      use_name_of,
      [&](int32_t p, STUserType* t, int k) {
        // The accept callback below refuses everything, so this test alone can end the search with
        // a hit.
        return t->stm == k &&
               STDnm_TypeUseNameHasPrefix(dnm, p, nParts, name, ignoreCase, nullptr, nullptr, 0);
      },
      [](STUserType* t, int k) { return t->stm == k; }, [](int) { return false; });
  if (found < 0) return nullptr;
  int32_t lo2 = found;
  int32_t hi2 = found;
  // The run is widened by prefix alone, without the part count, so that a nested name in between
  // does not cut it short. Such names are sorted out in the loop below.
  while (lo2 > 0 && STDnm_TypeUseNameHasPrefix(dnm, lo2 - 1, nParts, name, ignoreCase, nullptr, nullptr, 0)) {
    --lo2;
  }
  while (hi2 + 1 < n && STDnm_TypeUseNameHasPrefix(dnm, hi2 + 1, nParts, name, ignoreCase, nullptr, nullptr, 0)) {
    ++hi2;
  }
  STUserType* result = nullptr;
  const char* recorded = nullptr;
  for (int32_t p = lo2; p <= hi2; ++p) {
    STUserType* t = STDnm_TypeFromUseNamePos(dnm, p);
    if (t == nullptr) continue;
    const char* use = use_name_of(t);
    if (ST_NumQualifiedNameParts(dnm->cppMangleStyle, use, 1) != nParts) continue;
    if (result == nullptr) {
      result = t;
      recorded = use;
      if (list != nullptr) STList_DataAdd(list, t);
      // With neither a list to fill nor a flag to set, the rest of the run cannot change the
      // answer.
      if (list == nullptr && outAmbiguous == nullptr) return result;
      continue;
    }
    // Equal names lie next to each other, so comparing with the last recorded name is enough to
    // pass over repeats of the same type.
    bool same = ignoreCase ? gen_strequal(use, recorded) : gen_strequal_exact(use, recorded);
    if (same) continue;
    if (outAmbiguous != nullptr) *outAmbiguous = 1;
    // One different name proves the ambiguity. Only a caller with a list needs the others, and the
    // value returned stays the first type either way.
    if (list == nullptr) return result;
    STList_DataAdd(list, t);
    recorded = use;
  }
  return result;
}

// The older class-name search: the prefix test with the part count decides
// at each probe, and the neighbours tell the ambiguity.
STUserType* class_name_by_neighbours(STDnm* dnm, const char* name, int ignoreCase, int kind,
                                     int kind2, int kind3, int nParts, int* outAmbiguous) {
  int32_t lo = 0;
  int32_t hi = use_name_count(dnm) - 1;
  while (lo <= hi) {
    int32_t mid = (lo + hi) / 2;
    STUserType* t = nullptr;
    const char* use = nullptr;
    int prefixed = STDnm_TypeUseNameHasPrefix(dnm, mid, nParts, name, ignoreCase, &t, &use, 1);
    // No type at this position means there is no name to steer by, so the search gives up, without
    // trying the other kinds.
    if (t == nullptr) return nullptr;
    if (prefixed && t->stm == kind) {
      if (outAmbiguous != nullptr) {
        *outAmbiguous = STDnm_HasCompetingTypeNeighbour(dnm, mid, nParts, name, use, 1, ignoreCase) ||
                        STDnm_HasCompetingTypeNeighbour(dnm, mid, nParts, name, use, 0, ignoreCase);
      }
      return t;
    }
    STFolded f = ST_CompareFolded(name, use, false);
    // Name, kind and exact spelling are compared in that order. A result of 0 is not a hit here,
    // since hits are returned above, and moves the search up.
    int c = f.folded != 0 ? f.folded : kind != t->stm ? (kind < t->stm ? -1 : 1) : f.exact;
    if (c < 0) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  if (kind2 == 0) return nullptr;
  // Tries the next kind over the whole range again. The kinds move up and a 0 follows, so there
  // are at most two further rounds.
  return class_name_by_neighbours(dnm, name, ignoreCase, kind2, kind3, 0, nParts, outAmbiguous);
}

}  // namespace

STUserType* STDnm_TypeFromClassNameWithKinds(STDnm* dnm, const char* name, int ignoreCase, int kind,
                                             int kind2, int kind3, int* outAmbiguous, STList* list) {
  if (dnm == nullptr || empty(name)) return nullptr;
  // The parts are counted once from the wanted name, and candidates must have the same number.
  int nParts = ST_NumQualifiedNameParts(dnm->cppMangleStyle, name, 1);
  // The option chooses between two searches that can differ in result. Only the run search fills
  // list; the other one does not receive it.
  if (STConfig_GetOption(STFLAG_FixClassNameSearch)) {
    return class_name_by_run(dnm, name, ignoreCase, kind, kind2, kind3, nParts, outAmbiguous, list);
  }
  return class_name_by_neighbours(dnm, name, ignoreCase, kind, kind2, kind3, nParts, outAmbiguous);
}

STUserType* STDnm_TypeFromClassName(STDnm* dnm, const char* name, int ignoreCase, int kind,
                                    int* outAmbiguous, STList* list) {
  return STDnm_TypeFromClassNameWithKinds(dnm, name, ignoreCase, kind, 0, 0, outAmbiguous, list);
}

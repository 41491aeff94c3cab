// The orders of a name map's index tables and records and the re-sorts
// after relocation: the documented cases one by one, then seeded random
// maps laid out by the assembler, written, read back and checked table by
// table against a brute-force model of each order, with binary searches in
// those orders checked against linear scans.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "namemap/dnm_assembler.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmrec.h"
#include "namemap/st_dnmsort.h"
#include "base/st_test_util.h"

namespace {

using sttest::FreshFlags;

template <class R>
R* rec(STDnm* d, int t) {
  return static_cast<R*>(*STDnm_TableArrayField(d, t));
}

std::vector<int32_t> index_of(STDnm* d, int t) {
  auto* p = rec<int32_t>(d, t);
  return std::vector<int32_t>(p, p + *STDnm_TableCountField(d, t));
}

bool label_bit(STDnm* d, int32_t i, int bit) {
  return ST_FlagBytesTestFileBit(STLinkLabelFlagMap, rec<STLinkLabel>(d, STDNM_Labels)[i].flags,
                                 bit);
}

struct Owned {
  STDnm* d;
  explicit Owned(STDnm* p) : d(p) {}
  ~Owned() {
    if (d != nullptr) STDnm_Free(d);
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
};

dnmasm::Label label(const std::string& use, uint8_t llc = 2) {
  dnmasm::Label l;
  l.useName = l.mangledName = l.linkName = use;
  l.llc = llc;
  l.address = 0x1000;
  return l;
}

std::vector<std::string> use_names_in_order(STDnm* d) {
  std::vector<std::string> out;
  for (int32_t p : index_of(d, STDNM_LabelsByUseName))
    out.push_back(dnmasm::Text(d, uint64_t(rec<STLinkLabel>(d, STDNM_Labels)[p].useName)));
  return out;
}

class Orders : public FreshFlags {};

TEST_F(Orders, NameOrdersFoldCaseThenKindThenExactDifferenceAndMarkDuplicates) {
  dnmasm::Description desc;
  desc.labels = {label("main"), label("Main"), label("aB"), label("Ab"),
                 label("dup", 1), label("dup", 2), label("x", 2), label("dup", 2)};
  desc.labels[6].mangledName = "dup";  // a mangled duplicate of another kind: no bit 12
  desc.labels[6].llc = 3;
  Owned m(dnmasm::Assemble(desc, "orders.dnm"));
  ASSERT_NE(m.d, nullptr);
  EXPECT_EQ(use_names_in_order(m.d),
            (std::vector<std::string>{"aB", "Ab", "dup", "dup", "dup", "Main", "main", "x"}));
  std::vector<int32_t> byUse = index_of(m.d, STDNM_LabelsByUseName);
  // The three dups: kind 1 first, then the two of kind 2 in their order.
  EXPECT_EQ(std::vector<int32_t>(byUse.begin() + 2, byUse.begin() + 5),
            (std::vector<int32_t>{4, 5, 7}));
  for (int32_t i = 0; i < 8; ++i) {
    bool duplicate = i == 5 || i == 7;
    EXPECT_EQ(label_bit(m.d, i, 11), duplicate) << i;
    EXPECT_EQ(label_bit(m.d, i, 12), duplicate) << i;
  }
}

TEST_F(Orders, PathOrdersTreatBothSeparatorsAlikeWhileFixAnyHostPathIsSet) {
  for (int fix : {1, 0}) {
    ST_SetDebugFlagFNumber(STFLAG_FixAnyHostPath, fix);
    dnmasm::Description desc;
    for (const char* name : {"a\\b.c", "a/b.c", "A/b.c", "a/a.c"}) {
      dnmasm::SourceFile f;
      f.baseName = f.relName = f.fullName = name;
      desc.files.push_back(f);
    }
    Owned m(dnmasm::Assemble(desc, "paths.dnm"));
    ASSERT_NE(m.d, nullptr);
    for (int t : {STDNM_FilesByBaseName, STDNM_FilesByRelName, STDNM_FilesByFullName}) {
      // With the flag the two spellings of a/b.c are equal and stay in
      // their order; without it '/' (47) comes before '\\' (92).
      std::vector<int32_t> expected =
          fix ? std::vector<int32_t>{3, 2, 0, 1} : std::vector<int32_t>{3, 2, 1, 0};
      EXPECT_EQ(index_of(m.d, t), expected) << t << " fix " << fix;
    }
    int32_t a = 0, b = 1;
    EXPECT_EQ(STDnm_CompareSourceFilesByBaseName(m.d, &a, &b) == 0, fix == 1);
  }
}

dnmasm::Section section(uint64_t begin, uint64_t end, uint8_t sc = 1) {
  dnmasm::Section s;
  s.begin = begin;
  s.end = end;
  s.sc = sc;
  return s;
}

TEST_F(Orders, SectionsSortByAddressAndTellWhetherTextAndDataOverlap) {
  const struct {
    std::vector<dnmasm::Section> sections;
    int overlap;
  } rows[] = {
      {{section(0x180, 0x300, 2), section(0x100, 0x200)}, 1},
      {{section(0x200, 0x300, 2), section(0x100, 0x200)}, 0},
      // At one begin an empty section sorts first, then by sc.
      {{section(0x100, 0x180, 2), section(0x100, 0x100, 3), section(0x100, 0x180, 1)}, 1},
  };
  for (const auto& row : rows) {
    dnmasm::Description desc;
    desc.sections = row.sections;
    Owned m(dnmasm::Assemble(desc, "sections.dnm"));
    ASSERT_NE(m.d, nullptr);
    EXPECT_EQ(m.d->textDataOverlap, row.overlap);
    auto* s = rec<STSection>(m.d, STDNM_Sections);
    int32_t n = *STDnm_TableCountField(m.d, STDNM_Sections);
    for (int32_t i = 1; i < n; ++i)
      EXPECT_LE(STDnm_CompareSectionsByAdr(m.d, &s[i - 1], &s[i]), 0);
  }
  dnmasm::Description desc;
  desc.sections = {section(0x100, 0x100, 3), section(0x100, 0x180, 2), section(0x100, 0x180, 1)};
  Owned m(dnmasm::Assemble(desc, "sections.dnm"));
  auto* s = rec<STSection>(m.d, STDNM_Sections);
  EXPECT_EQ(s[0].sc, 3);
  EXPECT_EQ(s[1].sc, 1);
  EXPECT_EQ(s[2].sc, 2);
}

TEST_F(Orders, LabelsByAddressPutTextFirstWhenTextAndDataOverlap) {
  dnmasm::Description desc;
  desc.sections = {section(0x100, 0x200), section(0x180, 0x300, 2)};
  auto at = [](uint64_t adr, uint8_t sc, int64_t size, uint32_t flags) {
    dnmasm::Label l = label("l");
    l.address = adr;
    l.sc = sc;
    l.size = size;
    l.flags = flags;
    return l;
  };
  desc.labels = {at(0x180, 2, 4, 0), at(0x190, 1, 4, 0), at(0x180, 16, 4, 0),
                 at(0x180, 1, 4, 0), at(0x180, 1, 4, 1u << 2), at(0x180, 1, 2, 0)};
  Owned m(dnmasm::Assemble(desc, "labels.dnm"));
  ASSERT_NE(m.d, nullptr);
  ASSERT_EQ(m.d->textDataOverlap, 1);
  // Text and Data-In-Text first; then address, size, the preferred bit 2,
  // position.
  EXPECT_EQ(index_of(m.d, STDNM_LabelsByAdr), (std::vector<int32_t>{5, 4, 2, 3, 1, 0}));
  EXPECT_EQ(m.d->numTextLabelsByAdr, 5u);
  // Relocated so that nothing overlaps: address order alone, no text count.
  m.d->textDataOverlap = 0;
  STDnm_SortLinkLabelsByAdr(m.d);
  EXPECT_EQ(index_of(m.d, STDNM_LabelsByAdr), (std::vector<int32_t>{5, 4, 0, 2, 3, 1}));
  EXPECT_EQ(m.d->numTextLabelsByAdr, 0u);
}

TEST_F(Orders, ReverseUseNameOrderComparesFromTheEnd) {
  dnmasm::Description desc;
  for (const char* n : {"a::Zed", "b::zed", "c::red", "x::Zed", "Zed", "zed"}) {
    dnmasm::Type t;
    t.useName = t.mangledName = n;
    desc.types.push_back(t);
  }
  Owned m(dnmasm::Assemble(desc, "types.dnm"));
  ASSERT_NE(m.d, nullptr);
  // Types are laid out in use-name order: a::Zed, b::zed, c::red, x::Zed,
  // Zed, zed.  Entries are {position, length}.
  auto cmp = [&](uint32_t pa, uint32_t la, uint32_t pb, uint32_t lb) {
    uint32_t a[2] = {pa, la}, b[2] = {pb, lb};
    return STDnm_CompareCppTypesByRevUseName(m.d, a, b);
  };
  EXPECT_GT(cmp(0, 6, 2, 6), 0);   // "deZ" after "der" from the end
  EXPECT_LT(cmp(0, 6, 1, 6), 0);   // folded equal up to "::", then 'a' < 'b'
  EXPECT_LT(cmp(0, 3, 1, 3), 0);   // the first three bytes: "a::" against "b::"
  EXPECT_GT(cmp(0, 5, 0, 6), 0);   // "a::Ze" against "a::Zed": 'e' after 'd' from the end
  EXPECT_LT(cmp(4, 3, 0, 6), 0);   // "Zed" runs out: 0 against ':'
  EXPECT_LT(cmp(4, 3, 5, 3), 0);   // folded equal: 'Z' - 'z'
  EXPECT_EQ(cmp(0, 6, 0, 60), 0);  // a length past the end is the whole name
}

// ---------------------------------------------------------------------------
// Seeded random maps against a brute-force model.

std::string lower(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// The byte difference at the last position where two names differ (0 for
// identical names); with separators, '/' against '\\' is no difference.
int last_difference(const std::string& a, const std::string& b, bool separators) {
  int d = 0;
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    unsigned ca = i < a.size() ? uint8_t(a[i]) : 0;
    unsigned cb = i < b.size() ? uint8_t(b[i]) : 0;
    auto sep = [](unsigned c) { return c == '/' || c == '\\'; };
    if (ca != cb && !(separators && sep(ca) && sep(cb))) d = int(ca) - int(cb);
  }
  return d;
}

std::string path_key(const std::string& s, bool separators) {
  std::string out = lower(s);
  if (separators) std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// a before b in the folded order with a kind tie-break; 0 = equal.
int model_named(const std::string& a, const std::string& b, int ka, int kb, bool separators) {
  int c = path_key(a, separators).compare(path_key(b, separators));
  if (c != 0) return c;
  if (ka != kb) return ka - kb;
  return last_difference(a, b, separators);
}

template <class Before>
std::vector<int32_t> model_sort(std::vector<int32_t> v, Before before) {
  std::stable_sort(v.begin(), v.end(), before);
  return v;
}

// Few letters of both cases, digits and separators: many names equal when
// folded, some identical.  Path names take no byte between '/' and '\\'
// (47 and 92) other than letters, which fold above both: where such a byte
// meets the two separators the path order is not transitive ('/' < '1' <
// '\\' = '/'), so no sort can follow one model there.
std::string random_name(std::mt19937& rng, bool path = false) {
  const char* chars = path ? "aAbB/\\_." : "aAbB/\\_1";
  std::string s(1 + rng() % 4, 'a');
  for (char& c : s) c = chars[rng() % 8];
  return s;
}

dnmasm::Description random_map(uint32_t seed, int32_t version) {
  std::mt19937 rng(seed);
  dnmasm::Description d;
  d.version = version;
  d.labelsHaveSectionIds = version >= 25;
  int nDlo = 1 + int(rng() % 20);
  for (int i = 0; i < nDlo; ++i) {
    dnmasm::DloFile o;
    o.name = o.baseName = random_name(rng);
    o.dlaOffset = (rng() % 4 == 0) ? dnmasm::kNoAddress : uint64_t(rng() % 8) * 1000;
    o.timeStamp = 1000;
    d.dloFiles.push_back(o);
  }
  for (int i = int(rng() % 40); i > 0; --i) {
    dnmasm::SourceFile f;
    f.baseName = random_name(rng, true);
    f.relName = random_name(rng, true);
    f.fullName = random_name(rng, true);
    f.iDbg = int32_t(rng() % uint32_t(nDlo));
    d.files.push_back(f);
  }
  d.sections = {section(0x1000, 0x8000), section(0x6000, 0x9000, 2)};
  if (rng() % 2) d.sections[1].begin = 0x8000;  // half the maps do not overlap
  for (int i = int(rng() % 300); i > 0; --i) {
    dnmasm::Label l;
    l.useName = random_name(rng);
    l.mangledName = rng() % 3 ? random_name(rng) : l.useName;
    l.linkName = random_name(rng);
    l.llc = uint8_t(1 + rng() % 3);
    const uint8_t scs[] = {1, 1, 2, 16, 3, 4, 19};
    l.sc = scs[rng() % 7];
    l.address = l.sc == 4 || l.sc == 19 ? rng() % 6 : 0x1000 + (rng() % 16) * 0x800;
    l.regOffset = int64_t(rng() % 5) - 2;
    l.size = int64_t(rng() % 3);
    l.iDbg = int32_t(rng() % uint32_t(nDlo));
    l.iSym = int32_t(rng() % 5);
    l.flags = (rng() % 2) | ((rng() % 3 == 0) << 2);
    d.labels.push_back(l);
  }
  for (int i = int(rng() % 60); i > 0; --i) {
    dnmasm::Type t;
    t.useName = random_name(rng);
    t.mangledName = random_name(rng);
    t.stm = uint8_t(5 + rng() % 3);
    t.iDbg = int32_t(rng() % uint32_t(nDlo));
    d.types.push_back(t);
  }
  for (int i = d.types.empty() ? 0 : int(rng() % 40); i > 0; --i) {
    dnmasm::UnqualifiedMember u;
    u.useName = random_name(rng);
    u.iUserType = int32_t(rng() % d.types.size());
    u.iMember = int16_t(rng() % 9);
    d.members.push_back(u);
  }
  for (int i = int(rng() % 50); i > 0; --i) {
    dnmasm::Stub s;
    s.linkName = random_name(rng);
    s.address = 0x1000 + (rng() % 8) * 4;
    s.size = int32_t(rng() % 3);
    d.stubs.push_back(s);
  }
  return d;
}

// Checks every ordered index table of a map (laid out, or read back from
// the file) against the model built from the description.
void check_orders(STDnm* m, const dnmasm::Description& d, bool readBack,
                  const std::string& where) {
  SCOPED_TRACE(where);
  auto positions = [](size_t n) {
    std::vector<int32_t> v(n);
    std::iota(v.begin(), v.end(), 0);
    return v;
  };
  const bool fix = STConfig_GetOption(STFLAG_FixAnyHostPath) != 0;
  // Files.
  const std::pair<int, std::string dnmasm::SourceFile::*> fileOrders[] = {
      {STDNM_FilesByBaseName, &dnmasm::SourceFile::baseName},
      {STDNM_FilesByRelName, &dnmasm::SourceFile::relName},
      {STDNM_FilesByFullName, &dnmasm::SourceFile::fullName}};
  for (const auto& [t, field] : fileOrders) {
    EXPECT_EQ(index_of(m, t), model_sort(positions(d.files.size()), [&](int32_t a, int32_t b) {
                return model_named(d.files[size_t(a)].*field, d.files[size_t(b)].*field, 0, 0,
                                   fix) < 0;
              })) << t;
  }
  // Labels by name, with the duplicate marks.
  const std::pair<int, std::string dnmasm::Label::*> labelOrders[] = {
      {STDNM_LabelsByUseName, &dnmasm::Label::useName},
      {STDNM_LabelsByMangledName, &dnmasm::Label::mangledName}};
  for (const auto& [t, field] : labelOrders) {
    EXPECT_EQ(index_of(m, t), model_sort(positions(d.labels.size()), [&](int32_t a, int32_t b) {
                const dnmasm::Label& la = d.labels[size_t(a)];
                const dnmasm::Label& lb = d.labels[size_t(b)];
                return model_named(la.*field, lb.*field, la.llc, lb.llc, false) < 0;
              })) << t;
    int bit = t == STDNM_LabelsByUseName ? 11 : 12;
    for (size_t i = 0; i < d.labels.size(); ++i) {
      bool shared = false;
      for (size_t j = 0; j < d.labels.size(); ++j)
        shared |= j != i && d.labels[j].llc == d.labels[i].llc &&
                  d.labels[j].*field == d.labels[i].*field;
      ASSERT_EQ(label_bit(m, int32_t(i), bit), shared) << "label " << i << " bit " << bit;
    }
  }
  EXPECT_EQ(index_of(m, STDNM_LabelsByLinkName),
            model_sort(positions(d.labels.size()), [&](int32_t a, int32_t b) {
              return d.labels[size_t(a)].linkName < d.labels[size_t(b)].linkName;
            }));
  // Labels by address: registers are not addresses.
  std::vector<int32_t> byAdr, regs, regOffsets, statics;
  for (size_t i = 0; i < d.labels.size(); ++i) {
    uint8_t sc = d.labels[i].sc;
    (sc == 4 ? regs : sc == 19 ? regOffsets : byAdr).push_back(int32_t(i));
    if (d.labels[i].flags & 1u) statics.push_back(int32_t(i));
  }
  auto text = [](uint8_t sc) { return sc == 1 || sc == 16; };
  auto adrKey = [&](int32_t i, bool textFirst) {
    const dnmasm::Label& l = d.labels[size_t(i)];
    return std::make_tuple(textFirst && !text(l.sc), l.address, l.size, !(l.flags & 4u), i);
  };
  bool overlap = m->textDataOverlap != 0;
  EXPECT_EQ(overlap, d.sections[1].begin < d.sections[0].end);
  std::vector<int32_t> modelByAdr = model_sort(
      byAdr, [&](int32_t a, int32_t b) { return adrKey(a, overlap) < adrKey(b, overlap); });
  EXPECT_EQ(index_of(m, STDNM_LabelsByAdr), modelByAdr);
  uint32_t leadingText = 0;
  while (overlap && leadingText < modelByAdr.size() &&
         text(d.labels[size_t(modelByAdr[leadingText])].sc))
    ++leadingText;
  // Files below version 31 do not hold the count.
  EXPECT_EQ(m->numTextLabelsByAdr, readBack && m->version < 31 ? 0u : leadingText);
  if (int32_t(m->version) >= 17) {
    EXPECT_EQ(index_of(m, STDNM_StaticLabels), model_sort(statics, [&](int32_t a, int32_t b) {
                const dnmasm::Label& la = d.labels[size_t(a)];
                const dnmasm::Label& lb = d.labels[size_t(b)];
                return std::tie(la.iDbg, la.iSym) < std::tie(lb.iDbg, lb.iSym);
              }));
  }
  if (int32_t(m->version) >= 23) {
    EXPECT_EQ(index_of(m, STDNM_LabelsByReg), model_sort(regs, [&](int32_t a, int32_t b) {
                return d.labels[size_t(a)].address < d.labels[size_t(b)].address;
              }));
    // regOffset is memory only: a map read back keeps the order it was
    // written in.
    EXPECT_EQ(index_of(m, STDNM_LabelsByRegPlusOffset),
              model_sort(regOffsets, [&](int32_t a, int32_t b) {
                const dnmasm::Label& la = d.labels[size_t(a)];
                const dnmasm::Label& lb = d.labels[size_t(b)];
                return std::make_tuple(la.address, la.regOffset) <
                       std::make_tuple(lb.address, lb.regOffset);
              }));
  }
  // Types: the records in use-name order, then the two indexes.
  auto typeBefore = [&](const std::string dnmasm::Type::*field) {
    return [&, field](int32_t a, int32_t b) {
      const dnmasm::Type& ta = d.types[size_t(a)];
      const dnmasm::Type& tb = d.types[size_t(b)];
      return model_named(ta.*field, tb.*field, ta.stm, tb.stm, false) < 0;
    };
  };
  std::vector<int32_t> typeOrder =
      model_sort(positions(d.types.size()), typeBefore(&dnmasm::Type::useName));
  auto* types = rec<STUserType>(m, STDNM_Types);
  for (size_t i = 0; i < typeOrder.size(); ++i)
    ASSERT_EQ(dnmasm::Text(m, uint64_t(types[i].mangledName)),
              d.types[size_t(typeOrder[i])].mangledName);
  std::vector<int32_t> whereTypeWent(d.types.size());
  for (size_t i = 0; i < typeOrder.size(); ++i) whereTypeWent[size_t(typeOrder[i])] = int32_t(i);
  if (int32_t(m->version) >= 28) {
    EXPECT_EQ(index_of(m, STDNM_TypesByUseName), positions(d.types.size()));
  }
  // The index lists the laid-out positions: ties keep that order.
  auto mangledBefore = typeBefore(&dnmasm::Type::mangledName);
  EXPECT_EQ(index_of(m, STDNM_TypesByMangledName),
            model_sort(positions(d.types.size()), [&](int32_t a, int32_t b) {
              return mangledBefore(typeOrder[size_t(a)], typeOrder[size_t(b)]);
            }));
  // Unqualified Members records: name folded, the type's new position.
  std::vector<int32_t> memberOrder =
      model_sort(positions(d.members.size()), [&](int32_t a, int32_t b) {
        const dnmasm::UnqualifiedMember& ua = d.members[size_t(a)];
        const dnmasm::UnqualifiedMember& ub = d.members[size_t(b)];
        return model_named(ua.useName, ub.useName, whereTypeWent[size_t(ua.iUserType)],
                           whereTypeWent[size_t(ub.iUserType)], false) < 0;
      });
  auto* members = rec<STUnqualifiedMember>(m, STDNM_UnqualifiedMembers);
  for (size_t i = 0; i < memberOrder.size(); ++i) {
    const dnmasm::UnqualifiedMember& u = d.members[size_t(memberOrder[i])];
    ASSERT_EQ(members[i].iMember, u.iMember) << i;
    ASSERT_EQ(members[i].iUserType, whereTypeWent[size_t(u.iUserType)]) << i;
  }
  // Stubs and dlo files.
  EXPECT_EQ(index_of(m, STDNM_StubsByLinkName),
            model_sort(positions(d.stubs.size()), [&](int32_t a, int32_t b) {
              return d.stubs[size_t(a)].linkName < d.stubs[size_t(b)].linkName;
            }));
  EXPECT_EQ(index_of(m, STDNM_StubsByAdr),
            model_sort(positions(d.stubs.size()), [&](int32_t a, int32_t b) {
              return std::make_tuple(d.stubs[size_t(a)].address, d.stubs[size_t(a)].size, a) <
                     std::make_tuple(d.stubs[size_t(b)].address, d.stubs[size_t(b)].size, b);
            }));
  if (int32_t(m->version) >= 17) {
    EXPECT_EQ(index_of(m, STDNM_DloFilesByOffset),
              model_sort(positions(d.dloFiles.size()), [&](int32_t a, int32_t b) {
                return int64_t(d.dloFiles[size_t(a)].dlaOffset) <
                       int64_t(d.dloFiles[size_t(b)].dlaOffset);
              }));
  }
}

// Binary searches in an index table's order: every entry left out of a
// thinned copy of the table is found exactly when an entry comparing equal
// to it is left in.
void check_searches(STDnm* m, int t, STCompareFn cmp, uint32_t seed) {
  std::vector<int32_t> full = index_of(m, t);
  std::mt19937 rng(seed);
  std::vector<int32_t> kept, dropped;
  for (int32_t p : full) (rng() % 3 == 0 ? dropped : kept).push_back(p);
  for (int32_t key : full) {
    bool expected = false;
    for (int32_t p : kept) expected |= cmp(m, &key, &p) == 0;
    int32_t hint = int32_t(rng() % (kept.size() + 1)) - 1;
    auto* e = static_cast<int32_t*>(
        ST_BSearch(m, &hint, &key, kept.data(), int32_t(kept.size()), 4, cmp));
    ASSERT_EQ(e != nullptr, expected) << "table " << t << " key " << key;
    if (e != nullptr) {
      ASSERT_EQ(cmp(m, &key, e), 0);
    }
  }
}

class RandomMaps : public FreshFlags, public ::testing::WithParamInterface<int32_t> {};

TEST_P(RandomMaps, IndexTablesFollowTheModelLaidOutAndReadBack) {
  int32_t version = GetParam();
  // The process id keeps runs of other builds and users apart.
  std::string path = ::testing::TempDir() + "dnmorder_" + std::to_string(getpid()) + "_" +
                     std::to_string(version) + ".dnm";
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    if (seed == 7) ST_SetDebugFlagFNumber(STFLAG_FixAnyHostPath, 0);
    dnmasm::Description d = random_map(seed * 7919 + uint32_t(version), version);
    std::string where = "seed " + std::to_string(seed) + " version " + std::to_string(version);
    {
      Owned m(dnmasm::Assemble(d, "laid-out.dnm"));
      ASSERT_NE(m.d, nullptr);
      check_orders(m.d, d, false, where + " laid out");
      if (::testing::Test::HasFailure()) return;
      // The record orders: label records sorted by link name come out as
      // Labels / Link Name lists them; type records reversed and sorted by
      // use name come back in the laid-out (use-name) order.
      auto* labels = rec<STLinkLabel>(m.d, STDNM_Labels);
      int32_t nLabels = *STDnm_TableCountField(m.d, STDNM_Labels);
      std::vector<STLinkLabel> byLink(labels, labels + nLabels);
      ST_Sort(m.d, byLink.data(), nLabels, int32_t(sizeof(STLinkLabel)),
              STDnm_CompareLinkLabelRecordsByLinkName, ST_Swap104);
      std::vector<int32_t> linkIndex = index_of(m.d, STDNM_LabelsByLinkName);
      for (int32_t i = 0; i < nLabels; ++i)
        ASSERT_EQ(std::memcmp(&byLink[size_t(i)], &labels[linkIndex[size_t(i)]], sizeof(STLinkLabel)),
                  0) << where << " label " << i;
      auto* types = rec<STUserType>(m.d, STDNM_Types);
      int32_t nTypes = *STDnm_TableCountField(m.d, STDNM_Types);
      std::vector<STUserType> reversed(types, types + nTypes);
      std::reverse(reversed.begin(), reversed.end());
      ST_Sort(m.d, reversed.data(), nTypes, int32_t(sizeof(STUserType)),
              STDnm_CompareUserTypeRecordsByUseName, ST_Swap48);
      for (int32_t i = 0; i < nTypes; ++i) {
        ASSERT_EQ(reversed[size_t(i)].useName, types[i].useName) << where << " type " << i;
        ASSERT_EQ(reversed[size_t(i)].stm, types[i].stm) << where << " type " << i;
      }
    }
    ASSERT_EQ(dnmasm::Write(d, path), 0) << where;
    Owned r(STDnm_Read(nullptr, nullptr, path.c_str(), 0));
    ASSERT_NE(r.d, nullptr) << where;
    check_orders(r.d, d, true, where + " read");
    if (::testing::Test::HasFailure()) return;
    const std::pair<int, STCompareFn> searches[] = {
        {STDNM_FilesByBaseName, STDnm_CompareSourceFilesByBaseName},
        {STDNM_FilesByRelName, STDnm_CompareSourceFilesByRelName},
        {STDNM_FilesByFullName, STDnm_CompareSourceFilesByFullName},
        {STDNM_LabelsByUseName, STDnm_CompareLinkLabelsByUseName},
        {STDNM_LabelsByMangledName, STDnm_CompareLinkLabelsByMangledName},
        {STDNM_LabelsByLinkName, STDnm_CompareLinkLabelsByLinkName},
        {STDNM_LabelsByAdr, r.d->textDataOverlap ? STDnm_CompareLinkLabelsByTextFirstAdr
                                                 : STDnm_CompareLinkLabelsByAdr},
        {STDNM_StaticLabels, STDnm_CompareStaticLinkLabels},
        {STDNM_LabelsByReg, STDnm_CompareLinkLabelsByReg},
        {STDNM_TypesByMangledName, STDnm_CompareUserTypesByMangledName},
        {STDNM_TypesByUseName, STDnm_CompareUserTypesByUseName},
        {STDNM_StubsByLinkName, STDnm_CompareLinkageStubsByLinkName},
        {STDNM_StubsByAdr, STDnm_CompareLinkageStubsByAdr},
        {STDNM_DloFilesByOffset, STDnm_CompareDloFilesByOffset},
    };
    for (const auto& [t, cmp] : searches) check_searches(r.d, t, cmp, seed);
  }
  std::remove(path.c_str());
}

// Versions where index tables appear: Static Labels and Dlo Files / Offset
// (17), Labels / Reg (23), Types / Use Name (28), the current layout.
INSTANTIATE_TEST_SUITE_P(Versions, RandomMaps, ::testing::Values(16, 17, 23, 28, 43));

}  // namespace

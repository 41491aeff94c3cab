// Lookups in one name map: sections, stubs, link labels and dlo files with
// the text/data rules and caches, the overlap check, seeded random queries
// against a brute-force truth, and this test program's own symbols and
// sections read with nm and readelf.

#include <gtest/gtest.h>

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "namemap/dnm_assembler.h"
#include "namemap/dnm_test_util.h"
#include "gadr.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmlookup.h"
#include "namemap/st_dnmrec.h"
#include "namemap/st_dnmsort.h"
#include "base/st_list.h"
#include "base/st_message.h"
#include "symtab/st_symtab.h"

namespace {

using dnmasm::Description;
using sttest::Messages;

// Values for the sc field of sections and labels. Searches by address and class answer with kText
// and kData sections and pass over kInfo ones.
enum : uint8_t { kText = 1, kData = 2, kInfo = 11 };

using dnmasm::DnmPtr;

// A failed build is reported with EXPECT_NE, since the ASSERT macros of gtest return without a
// value and so only compile in functions that return void.
DnmPtr assemble(const Description& d) {
  DnmPtr p(dnmasm::Assemble(d, "lookup.dnm"));
  EXPECT_NE(p, nullptr);
  return p;
}

// The end e is exclusive. The default id of -1 serves the tests that do not search by section id.
dnmasm::Section section(const std::string& name, uint64_t b, uint64_t e, uint8_t sc = kText,
                        int32_t id = -1) {
  return dnmasm::MakeSection(name, b, e, sc, id);
}

// One name goes into all three name fields, so a test can search by use, mangled or link name
// alike; a test that needs them to differ overwrites one afterwards. The default llc of 2 is the
// kind that most name searches here ask for.
dnmasm::Label label(const std::string& name, uint64_t adr, int64_t size, uint8_t sc = kText,
                    uint8_t llc = 2) {
  dnmasm::Label l;
  l.useName = l.mangledName = l.linkName = name;
  l.address = adr;
  l.size = size;
  l.sc = sc;
  l.llc = llc;
  return l;
}

GAdr A(uint64_t v) { return gadr_make(v); }

// A missed lookup becomes the text "<null>", so tests can compare it with a string and a failure
// message shows what was found.
std::string use_name(STDnm* dnm, const STLinkLabel* l) {
  return l == nullptr ? "<null>" : dnmasm::Text(dnm, uint64_t(l->useName));
}

std::string sec_name(STDnm* dnm, const STSection* s) {
  return s == nullptr ? "<null>" : dnmasm::Text(dnm, uint64_t(s->name));
}

// Labels / Adr ordered by plain address with no split: what a map of a
// version before the split index holds.
void unsplit(STDnm* dnm) {
  // The sort takes its order from textDataOverlap, so the flag is cleared for the sort alone and
  // put back afterwards: the lookups still have to see that text and data overlap.
  uint8_t overlap = dnm->textDataOverlap;
  dnm->textDataOverlap = 0;
  STDnm_SortLinkLabelsByAdr(dnm);
  dnm->textDataOverlap = overlap;
  // A count of 0 tells the lookups that the index has no separate text part.
  dnm->numTextLabelsByAdr = 0;
}

class DnmLookup : public sttest::DnmFiles {};

// The labels cover 0x1000 to 0x1040 without a gap, and two of them share the range 0x1010 to
// 0x1030. Of these, dup2 comes first in the description and must win, though dup1 would sort first
// by name.
TEST_F(DnmLookup, LabelByAdrTakesFirstOfRunAndCachesIt) {
  Description d;
  d.sections = {section(".text", 0x1000, 0x2000)};
  d.labels = {label("a", 0x1000, 0x10), label("dup2", 0x1010, 0x20), label("dup1", 0x1010, 0x20),
              label("c", 0x1030, 0x10)};
  DnmPtr m = assemble(d);
  // With no text/data overlap the last argument of the lookups does not restrict the answer: 0 is
  // passed below and text labels are still found.
  ASSERT_EQ(m->textDataOverlap, 0);
  GAdr first = A(0x1018);
  EXPECT_EQ(use_name(m.get(), STDnm_LinkLabelFromAdr(m.get(), &first, 0)), "dup2");
  // The cache names the run's first position, and a later lookup inside the
  // same label gives the same label as one with the cache cleared.
  int32_t cached = m->labelByAdrCache;
  EXPECT_GE(cached, 0);
  // 0x102f is the last byte of the shared range (0x1010 + 0x20 - 1), so the cached position still
  // holds and must not move.
  GAdr inside = A(0x102f);
  STLinkLabel* fromCache = STDnm_LinkLabelFromAdr(m.get(), &inside, 1);
  EXPECT_EQ(m->labelByAdrCache, cached);
  STDnm_ResetLookupCaches(m.get());
  EXPECT_EQ(STDnm_LinkLabelFromAdr(m.get(), &inside, 1), fromCache);
  EXPECT_EQ(use_name(m.get(), fromCache), "dup2");
  // Below the first label, past the last and in no label.
  for (uint64_t a : {0xfffull, 0x1040ull, 0x5000ull}) {
    GAdr g = A(a);
    // The same query runs twice, so the second one starts from whatever the first miss left in the
    // cache. 0x1040 is the exclusive end of "c" and is a miss.
    EXPECT_EQ(STDnm_LinkLabelFromAdr(m.get(), &g, 0), nullptr) << std::hex << a;
    EXPECT_EQ(STDnm_LinkLabelFromAdr(m.get(), &g, 0), nullptr) << std::hex << a;
  }
  // The next label is the first one that starts above the address: from 0x1018 the twin dup1 at
  // 0x1010 is skipped and "c" at 0x1030 answers. From 0x1031 nothing starts later.
  GAdr g = A(0x1018);
  EXPECT_EQ(use_name(m.get(), STDnm_NextLinkLabelFromAdr(m.get(), &g, 0)), "c");
  g = A(0x1031);
  EXPECT_EQ(STDnm_NextLinkLabelFromAdr(m.get(), &g, 0), nullptr);
}

TEST_F(DnmLookup, LabelByAdrTextDataRules) {
  // A text section overlapping a data one; the labels by plain address.
  Description d;
  // .rodata lies wholly inside .text, which is what sets textDataOverlap. At 0x1800 a data label
  // of 0x40 bytes and a text label of 0x20 bytes start together.
  d.sections = {section(".text", 0x1000, 0x2000, kText), section(".rodata", 0x1800, 0x1900, kData)};
  d.labels = {label("t1", 0x1000, 0x800, kText), label("d1", 0x1800, 0x40, kData),
              label("t2", 0x1800, 0x20, kText)};
  for (bool strict : {false, true}) {
    // The hook changes the map itself: it sets the strict flag and replaces the split index with a
    // plain one. The flag is captured by value because d.finish outlives the lambda expression.
    d.finish = [strict](STDnm* dnm) {
      dnm->strictTextData = strict;
      unsplit(dnm);
    };
    DnmPtr m = assemble(d);
    ASSERT_EQ(m->textDataOverlap, 1);
    STDnm* dnm = m.get();
    // 0x1810 lies in both d1 and t2, so the wanted class picks the label, and strictness makes no
    // difference.
    GAdr a = A(0x1810);
    EXPECT_EQ(use_name(dnm, STDnm_LinkLabelFromAdr(dnm, &a, 1)), "t2");
    EXPECT_EQ(use_name(dnm, STDnm_LinkLabelFromAdr(dnm, &a, 0)), "d1");
    // Covered only by the data label: wanted text falls back unless strict.
    a = A(0x1830);
    EXPECT_EQ(use_name(dnm, STDnm_LinkLabelFromAdr(dnm, &a, 1)), strict ? "<null>" : "d1");
    // The reverse case: only the text label t1 covers 0x1100 while data is wanted.
    a = A(0x1100);
    EXPECT_EQ(use_name(dnm, STDnm_LinkLabelFromAdr(dnm, &a, 0)), strict ? "<null>" : "t1");
  }
}

// Text and data labels cover the same range, 0x1000 to 0x1300, but break it at different
// addresses. The index holds the three text labels at positions 0 to 2 and the two data labels at
// 3 and 4, each part sorted for itself.
TEST_F(DnmLookup, LabelByAdrSplitIndexKeepsToItsPart) {
  Description d;
  d.sections = {section(".text", 0x1000, 0x2000, kText), section(".data", 0x1000, 0x2000, kData)};
  d.labels = {label("t0", 0x1000, 0x100, kText), label("t1", 0x1100, 0x100, kText),
              label("t2", 0x1200, 0x100, kText), label("d0", 0x1000, 0x180, kData),
              label("d1", 0x1180, 0x180, kData)};
  DnmPtr m = assemble(d);
  STDnm* dnm = m.get();
  ASSERT_EQ(dnm->numTextLabelsByAdr, 3u);
  // The index array holds subscripts into the label table, so a label's place in the order is
  // found by comparing addresses through ix.
  const int32_t* ix = static_cast<int32_t*>(*STDnm_TableArrayField(dnm, STDNM_LabelsByAdr));
  auto* labels = static_cast<STLinkLabel*>(*STDnm_TableArrayField(dnm, STDNM_Labels));
  // Turns a label pointer back into its position in the index by trying all five entries.
  auto position = [&](const STLinkLabel* l) {
    for (int p = 0; p < 5; ++p) {
      if (&labels[ix[p]] == l) return p;
    }
    return -1;
  };
  for (uint64_t a = 0xff0; a < 0x1320; a += 0x10) {
    GAdr g = A(a);
    // Text and data queries alternate with no cache reset between them, so a position cached for
    // one part must not answer for the other.
    STLinkLabel* t = STDnm_LinkLabelFromAdr(dnm, &g, 1);
    STLinkLabel* dd = STDnm_LinkLabelFromAdr(dnm, &g, 0);
    if (t != nullptr) {
      EXPECT_LT(position(t), 3) << std::hex << a;
    }
    if (dd != nullptr) {
      EXPECT_GE(position(dd), 3) << std::hex << a;
    }
    // The loop starts one step below the first label and runs past 0x1300, so both edges of the
    // covered range are tried.
    EXPECT_EQ(t != nullptr, a >= 0x1000 && a < 0x1300) << std::hex << a;
    EXPECT_EQ(dd != nullptr, a >= 0x1000 && a < 0x1300) << std::hex << a;
  }
  // In one merged order the label after 0x1010 would be t1 at 0x1100 for both calls. With the
  // split, the data search stays in its own part and gives d1 at 0x1180.
  GAdr g = A(0x1010);
  EXPECT_EQ(use_name(dnm, STDnm_NextLinkLabelFromAdr(dnm, &g, 1)), "t1");
  EXPECT_EQ(use_name(dnm, STDnm_NextLinkLabelFromAdr(dnm, &g, 0)), "d1");
}

// A text part claimed longer than the index (a damaged header, read with
// the checks on or off) is the whole index, whatever its size: the data
// part is empty and the searches stay inside the index.
TEST_F(DnmLookup, LabelByAdrSplitBeyondTheIndexIsTheWholeIndex) {
  Description d;
  d.sections = {section(".text", 0x1000, 0x2000, kText), section(".data", 0x1000, 0x2000, kData)};
  d.labels = {label("t0", 0x1000, 0x100, kText), label("t1", 0x1100, 0x100, kText),
              label("d0", 0x1000, 0x180, kData)};
  DnmPtr m = assemble(d);
  STDnm* dnm = m.get();
  // Joins the answers of both lookups, for both classes and for addresses around all the labels,
  // into one string, so two split values can be compared as a whole. The caches are cleared for
  // each address and class, so an answer for one split cannot leak into the next.
  auto answers = [&](uint32_t split) {
    dnm->numTextLabelsByAdr = split;
    std::string out;
    for (uint64_t a = 0xff0; a < 0x1220; a += 0x10) {
      GAdr g = A(a);
      for (int t : {0, 1}) {
        STDnm_ResetLookupCaches(dnm);
        out += use_name(dnm, STDnm_LinkLabelFromAdr(dnm, &g, t)) + " ";
        out += use_name(dnm, STDnm_NextLinkLabelFromAdr(dnm, &g, t)) + " ";
      }
    }
    return out;
  };
  // Three is the number of labels, so this split already makes the text part the whole index.
  const std::string whole = answers(3);
  // 4 is one past the index. The others sit at the edges of 32-bit arithmetic: 0x80000000 and
  // above turn negative when taken as signed, and 0xFFFFFFFF would be -1.
  for (uint32_t split : {4u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu})
    EXPECT_EQ(answers(split), whole) << std::hex << split;
}

// Both table orders are tried, so that the preference for the wanted class cannot come from which
// section happens to be listed first. The .comment section spans both ranges and more, and must
// never answer.
TEST_F(DnmLookup, SectionByAdrPrefersWantedClassAndRestoresMode) {
  for (bool dataFirst : {false, true}) {
    Description d;
    dnmasm::Section text = section(".text", 0x1000, 0x2000, kText, 1);
    dnmasm::Section data = section(".data", 0x1000, 0x2000, kData, 2);
    d.sections = dataFirst ? std::vector<dnmasm::Section>{data, text}
                           : std::vector<dnmasm::Section>{text, data};
    d.sections.push_back(section(".comment", 0x1000, 0x3000, kInfo, 3));
    DnmPtr m = assemble(d);
    STDnm* dnm = m.get();
    ASSERT_EQ(dnm->textDataOverlap, 1);
    // The mode is global state. It is set before the lookup and read back after it, because a
    // lookup must leave the caller's mode as it found it.
    gadr_set_mode(GADR_MODE_32BIT);
    GAdr a = A(0x1800);
    EXPECT_EQ(sec_name(dnm, STDnm_SectionFromAdr(dnm, &a, 0)), ".data");
    EXPECT_EQ(gadr_get_mode(), GADR_MODE_32BIT);
    EXPECT_EQ(sec_name(dnm, STDnm_SectionFromAdr(dnm, &a, 1)), ".text");
    a = A(0x2800);  // only the info section holds it
    EXPECT_EQ(STDnm_SectionFromAdr(dnm, &a, 0), nullptr);
    // 0x2000 is the exclusive end of .text and .data, so a search for the section containing it
    // would miss them. The search by end address matches it, again by wanted class.
    a = A(0x2000);
    EXPECT_EQ(sec_name(dnm, STDnm_SectionFromEndAdr(dnm, &a, 0)), ".data");
    // With 1 as its last argument the call accepts the end address and gives the class of .text.
    // With 0 it gives 0: only the info section contains 0x2000, and that does not count.
    EXPECT_EQ(STDnm_ScFromAdr(dnm, &a, 1, 1), kText);
    EXPECT_EQ(STDnm_ScFromAdr(dnm, &a, 1, 0), 0);
    EXPECT_EQ(sec_name(dnm, STDnm_SectionFromSectionId(dnm, 2)), ".data");
    // The search leaves the id it found in the cache, so the repeated call below has a filled
    // cache and must give the same section.
    EXPECT_EQ(dnm->sectionByIdCacheId, 2);
    EXPECT_EQ(sec_name(dnm, STDnm_SectionFromSectionId(dnm, 2)), ".data");
    // Neither -1 nor 9 is an id in this map.
    EXPECT_EQ(STDnm_SectionFromSectionId(dnm, -1), nullptr);
    EXPECT_EQ(STDnm_SectionFromSectionId(dnm, 9), nullptr);
  }
}

// All three sections share file offset 0x200, so the offset alone cannot decide; size and the last
// argument have to. .text.hot is empty and .data is 0x100 bytes long.
TEST_F(DnmLookup, SectionsByNameOffsetAndSize) {
  Description d;
  d.sections = {section(".text", 0x1000, 0x2000), section(".text.hot", 0x3000, 0x3000),
                section(".data", 0x4000, 0x4100, kData)};
  d.sections[0].fileOffset = 0x200;
  d.sections[1].fileOffset = 0x200;
  d.sections[2].fileOffset = 0x200;
  DnmPtr m = assemble(d);
  STDnm* dnm = m.get();
  EXPECT_EQ(sec_name(dnm, STDnm_SectionFromName(dnm, ".text.hot")), ".text.hot");
  // Both .text and .text.hot have this prefix, and .text is the one returned. The comparison
  // respects case, so .TEXT below finds nothing.
  EXPECT_EQ(sec_name(dnm, STDnm_SectionFromNamePrefix(dnm, ".text")), ".text");
  EXPECT_EQ(STDnm_SectionFromName(dnm, ""), nullptr);
  EXPECT_EQ(STDnm_SectionFromNamePrefix(dnm, nullptr), nullptr);
  EXPECT_EQ(STDnm_SectionFromNamePrefix(dnm, ".TEXT"), nullptr);
  EXPECT_EQ(sec_name(dnm, STDnm_SectionFromOffsetAndSize(dnm, 0x200, 0x100, -1)), ".data");
  // Size 0 matches exactly too, and picks the empty .text.hot.
  EXPECT_EQ(sec_name(dnm, STDnm_SectionFromOffsetAndSize(dnm, 0x200, 0, -1)), ".text.hot");
  // The empty .text.hot is passed over here. Changing the last argument from -1 to 0 moves the
  // answer from .text to .data, and a third argument of 0 finds nothing.
  EXPECT_EQ(sec_name(dnm, STDnm_NonEmptySectionFromOffset(dnm, 0x200, 1, -1)), ".text");
  EXPECT_EQ(sec_name(dnm, STDnm_NonEmptySectionFromOffset(dnm, 0x200, 1, 0)), ".data");
  EXPECT_EQ(STDnm_NonEmptySectionFromOffset(dnm, 0x200, 0, -1), nullptr);
}

// The names are chosen to collide when case is folded (Foo and foo, w and W) and to share prefixes
// (AB and abc), while the kinds differ for w and W.
TEST_F(DnmLookup, NameSearches) {
  Description d;
  d.dloFiles.resize(1);
  d.dloFiles[0].language = 3;
  d.labels = {label("Foo", 0x10, 4), label("foo", 0x20, 4), label("AB", 0x30, 4),
              label("abc", 0x40, 4), label("b", 0x50, 4), label("w", 0x60, 0, kText, 11),
              label("W", 0x70, 4, kText, 1)};
  d.labels[5].flags = 1u << 9;  // weak
  // Only this label has a link name unlike its use name, which shows below which field a search
  // reads.
  d.labels[0].linkName = "_Foo";
  DnmPtr m = assemble(d);
  STDnm* dnm = m.get();
  // Foo and foo are equal in a folded order, so an exact search has to go through the run of equal
  // names to reach the right spelling.
  EXPECT_EQ(use_name(dnm, STDnm_LinkLabelFromMangledName(dnm, "Foo", 0, 2)), "Foo");
  EXPECT_EQ(use_name(dnm, STDnm_LinkLabelFromMangledName(dnm, "foo", 0, 2)), "foo");
  // When case is ignored either spelling is a correct answer, so the test does not fix which one
  // comes first.
  std::string either = use_name(dnm, STDnm_LinkLabelFromMangledName(dnm, "FOO", 1, 2));
  EXPECT_TRUE(either == "Foo" || either == "foo") << either;
  EXPECT_EQ(STDnm_LinkLabelFromMangledName(dnm, "FOO", 0, 2), nullptr);
  EXPECT_EQ(STDnm_LinkLabelFromMangledName(dnm, "Foo", 0, 1), nullptr);
  // The 7 is a marker: finding -1 afterwards proves that the failed search wrote the position.
  int pos = 7;
  EXPECT_EQ(STDnm_LinkLabelFromMangledNameEx(dnm, "", 0, 2, &pos), nullptr);
  EXPECT_EQ(pos, -1);
  STLinkLabel* abc = STDnm_LinkLabelFromMangledNameEx(dnm, "abc", 0, 2, &pos);
  ASSERT_NE(abc, nullptr);
  // The position reported by the search by name leads straight back to the same label. Position 99
  // is beyond the seven labels and gives null.
  EXPECT_EQ(STDnm_LinkLabelFromMangledNamePosAndISym(dnm, pos, -5, -5), abc);
  EXPECT_EQ(STDnm_LinkLabelFromMangledNamePosAndISym(dnm, 99, -1, -1), nullptr);
  // A weak Undefined label answers whatever kind is asked; a label of
  // another kind only to its own.
  EXPECT_EQ(use_name(dnm, STDnm_LinkLabelFromUseName(dnm, "w", 0, 2)), "w");
  EXPECT_EQ(STDnm_LinkLabelFromUseName(dnm, "W", 0, 2), nullptr);
  EXPECT_EQ(use_name(dnm, STDnm_LinkLabelFromUseName(dnm, "W", 0, 1)), "W");
  EXPECT_EQ(STDnm_LinkLabelFromUseName(dnm, nullptr, 0, 2), nullptr);
  EXPECT_EQ(use_name(dnm, STDnm_LinkLabelFromLinkName(dnm, "_Foo")), "Foo");
  // Search by link name respects case, so _foo does not find _Foo.
  EXPECT_EQ(STDnm_LinkLabelFromLinkName(dnm, "_foo"), nullptr);
  // Prefixes over the folded use-name order AB, abc, b, ...
  EXPECT_EQ(STDnm_FirstLinkLabelPosFromUseNamePrefix(dnm, "ab"), 0);
  // "c" would sort between b and Foo, and "zz" after the last name; both must end as no match, not
  // as the nearest neighbour. "B" folds to b, which stands at position 2 behind AB and abc.
  EXPECT_EQ(STDnm_FirstLinkLabelPosFromUseNamePrefix(dnm, "c"), -1);
  EXPECT_EQ(STDnm_FirstLinkLabelPosFromUseNamePrefix(dnm, "zz"), -1);
  EXPECT_EQ(STDnm_FirstLinkLabelPosFromUseNamePrefix(dnm, "B"), 2);
}

// Both labels are of kind 11 with flag bit 5 set and no size, so a search for kind 2 finds them
// only through the debug flag. iDbg leads to the dlo file, and its language then decides: 3 is
// accepted, 2 is not.
TEST_F(DnmLookup, InlinedCopiesAnswerProcedureSearchesWhenEnabled) {
  Description d;
  d.dloFiles.resize(2);
  d.dloFiles[0].language = 3;
  d.dloFiles[1].language = 2;
  d.labels = {label("A::f", 0x10, 0, kText, 11), label("B::g", 0x20, 0, kText, 11)};
  d.labels[0].flags = d.labels[1].flags = 1u << 5;
  d.labels[0].iDbg = 0;
  d.labels[1].iDbg = 1;
  DnmPtr m = assemble(d);
  STDnm* dnm = m.get();
  // The flag is set explicitly for both halves, so the result does not depend on its default.
  ST_SetDebugFlagFNumber(STFLAG_ResolveInlinedLinkLabel, 0);
  EXPECT_EQ(STDnm_LinkLabelFromUseName(dnm, "A::f", 0, 2), nullptr);
  ST_SetDebugFlagFNumber(STFLAG_ResolveInlinedLinkLabel, 1);
  EXPECT_EQ(use_name(dnm, STDnm_LinkLabelFromUseName(dnm, "A::f", 0, 2)), "A::f");
  EXPECT_EQ(STDnm_LinkLabelFromUseName(dnm, "B::g", 0, 2), nullptr);  // not C++
}

TEST_F(DnmLookup, StubsRegistersStaticsAndDloFiles) {
  Description d;
  d.stubs.resize(3);
  for (int i = 0; i < 3; ++i) {
    d.stubs[i].linkName = "stub" + std::to_string(i);
    d.stubs[i].address = 0x100 + uint64_t(i) * 0x10;
    d.stubs[i].size = 0x10;
  }
  // For these register labels the address field holds the register number, so the search for
  // register 7 finds r7 and register 5 has no label.
  d.labels = {label("r3", 3, 0, 4, 1), label("r7", 7, 0, 4, 1), label("s", 0x10, 4)};
  // The search for static labels needs flag bit 0 as well as a matching pair of iDbg and iSym: 42
  // finds the label and 41 does not.
  d.labels[2].flags = 1u;
  d.labels[2].iDbg = 1;
  d.labels[2].iSym = 42;
  d.dloFiles.resize(2);
  d.dloFiles[0].magic = "m0";
  d.dloFiles[1].magic = "m1";
  // File 1's original magic equals file 0's current one, so a search by original magic that read
  // the wrong field would return file 0.
  d.dloFiles[1].origMagic = "m0";
  d.dloFiles[1].dlaOffset = 0x400;
  d.updates.resize(1);
  d.updates[0].magic = "u0";
  DnmPtr m = assemble(d);
  STDnm* dnm = m.get();
  // 0x11f is the last byte of stub1 (0x110 + 0x10 - 1), and 0x130 is the exclusive end of the last
  // stub.
  GAdr a = A(0x11f);
  ASSERT_NE(STDnm_StubFromAdr(dnm, &a, 0), nullptr);
  EXPECT_EQ(dnmasm::Text(dnm, uint64_t(STDnm_StubFromAdr(dnm, &a, 0)->linkName)), "stub1");
  a = A(0x130);
  EXPECT_EQ(STDnm_StubFromAdr(dnm, &a, 0), nullptr);
  EXPECT_NE(STDnm_StubFromLinkName(dnm, "stub2"), nullptr);
  EXPECT_EQ(STDnm_StubFromLinkName(dnm, ""), nullptr);
  EXPECT_EQ(use_name(dnm, STDnm_LinkLabelFromReg(dnm, 7)), "r7");
  EXPECT_EQ(STDnm_LinkLabelFromReg(dnm, 5), nullptr);
  EXPECT_EQ(use_name(dnm, STDnm_StaticLinkLabelFromIDbgAndISym(dnm, 1, 42)), "s");
  EXPECT_EQ(STDnm_StaticLinkLabelFromIDbgAndISym(dnm, 1, 41), nullptr);
  STDloFile* files = static_cast<STDloFile*>(*STDnm_TableArrayField(dnm, STDNM_DloFiles));
  EXPECT_EQ(STDnm_DloFileFromMagic(dnm, "m1"), &files[1]);
  EXPECT_EQ(STDnm_DloFileFromOrigMagic(dnm, "m0"), &files[1]);
  EXPECT_EQ(STDnm_DloFileFromOffset(dnm, 0x400), &files[1]);
  EXPECT_EQ(STDnm_DloFileFromMagic(dnm, "m2"), nullptr);
  EXPECT_NE(STDnm_UpdateInfoFromMagic(dnm, "u0"), nullptr);
  EXPECT_EQ(STDnm_UpdateInfoFromMagic(dnm, "u1"), nullptr);
}

// Without a label of class 19 the call returns null silently. With one it still returns null, but
// says so in a message, so the caller can tell an unsupported lookup from an empty one.
TEST_F(DnmLookup, RegPlusOffsetIsNotProvided) {
  Description d;
  d.labels = {label("x", 0x10, 4)};
  DnmPtr plain = assemble(d);
  d.labels.push_back(label("rpo", 3, 0, 19, 1));
  DnmPtr withIndex = assemble(d);
  // Created after both maps are assembled, so only messages from the lookups are counted.
  Messages msgs;
  EXPECT_EQ(STDnm_LinkLabelFromRegPlusOffset(plain.get(), 3, 0), nullptr);
  EXPECT_EQ(msgs.size(), 0u);
  EXPECT_EQ(STDnm_LinkLabelFromRegPlusOffset(withIndex.get(), 3, 0), nullptr);
  EXPECT_TRUE(msgs.contains("[STDnm_LinkLabelFromRegPlusOffset]")) << msgs.text();
}

// Both entries of the two indexes are overwritten, one far above the two labels and one negative.
// A search has to check an entry before using it as a subscript, and to treat a bad one as no
// match.
TEST_F(DnmLookup, IndexEntryOutsideTheTableIsNoMatch) {
  Description d;
  d.labels = {label("a", 0x10, 4), label("b", 0x20, 4)};
  DnmPtr m = assemble(d);
  STDnm* dnm = m.get();
  for (int t : {STDNM_LabelsByAdr, STDNM_LabelsByUseName}) {
    static_cast<int32_t*>(*STDnm_TableArrayField(dnm, t))[0] = 1000;
    static_cast<int32_t*>(*STDnm_TableArrayField(dnm, t))[1] = -7;
  }
  GAdr a = A(0x10);
  EXPECT_EQ(STDnm_LinkLabelFromAdr(dnm, &a, 0), nullptr);
  EXPECT_EQ(STDnm_LinkLabelFromUseName(dnm, "a", 0, 2), nullptr);
  EXPECT_EQ(STDnm_FirstLinkLabelPosFromUseNamePrefix(dnm, "a"), -1);
}

TEST_F(DnmLookup, SectionOverlapCheck) {
  Description one;
  // .a and .b overlap from 0x1800 to 0x2000. The info section covers nearly everything and the
  // empty one lies inside .b, but neither may be reported.
  one.sections = {section(".a", 0x1000, 0x2000), section(".b", 0x1800, 0x2800),
                  section(".info", 0x1000, 0x9000, kInfo), section(".empty", 0x1900, 0x1900)};
  Description other;
  // .c overlaps both .a and .b, yet the cases below expect a single warning for the other map.
  other.sections = {section(".c", 0x1800, 0x1900)};
  Description far;
  // .d overlaps only the info section of the first map, so it shows that the exclusion also holds
  // between maps.
  far.sections = {section(".d", 0x8000, 0x9000)};
  struct Case {
    std::string exec;
    bool overlapFlag;
    bool withOther;
    // A bit mask: 1 for an overlap inside the map, 2 for one with another map, so 3 means both.
    int want;
    int warnings;
  } cases[] = {
      {"/bin/prog", true, false, 1, 1},  {"/bin/prog", false, false, 0, 0},
      {"/bin/prog", true, true, 3, 2},   {"/bin/prog", false, true, 2, 1},
      {"/lib/libx.so.1", true, true, 1, 1}, {"/lib/y.dll", false, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exec + (c.overlapFlag ? " overlap" : "") + (c.withOther ? " other" : ""));
    DnmPtr m = assemble(one);
    DnmPtr o = assemble(other);
    DnmPtr f = assemble(far);
    m->textDataOverlap = c.overlapFlag;
    m->execFileName = const_cast<char*>(c.exec.c_str());
    STDnm* slots[] = {m.get(), f.get(), o.get()};
    STSymTab symTab{};
    // The overlapping map is last in the slots, so a count of 2 hides it and leaves the distant
    // one in view.
    symTab.numDnms = c.withOther ? 3 : 2;
    symTab.dnms = slots;
    Messages msgs;
    EXPECT_EQ(STDnm_CheckSectionOverlaps(m.get(), &symTab, 1), c.want);
    EXPECT_EQ(int(msgs.size()), c.warnings) << msgs.text();
    if (c.want & 1) {
      EXPECT_TRUE(msgs.contains("Section \".a\" [0x1000, 0x2000) overlaps with \".b\" [0x1800, "
                                "0x2800) (both from " + c.exec + ")"))
          << msgs.text();
    }
    if (c.want & 2) {
      // The other map has no file name, hence the empty "(from )".
      EXPECT_TRUE(msgs.contains("(from /bin/prog) overlaps with \".c\" [0x1800, 0x1900) (from )"))
          << msgs.text();
    }
    msgs.clear();
    // With a last argument of 0 the same mask is returned and nothing is printed.
    EXPECT_EQ(STDnm_CheckSectionOverlaps(m.get(), &symTab, 0), c.want);
    EXPECT_EQ(msgs.size(), 0u);
    // The name belongs to the test case and the map only borrows it, so it is taken out before the
    // map is destroyed.
    m->execFileName = nullptr;
  }
  // A zeroed section with end 0x10 is not empty, so it is the class that excludes it here and not
  // its size.
  STSection info{};
  info.sc = kInfo;
  info.end = A(0x10);
  EXPECT_EQ(ST_IsSectionExcludedFromOverlapCheck(&info), 1);
  STSection data{};
  data.sc = kData;
  data.end = A(0x10);
  EXPECT_EQ(ST_IsSectionExcludedFromOverlapCheck(&data), 1);
  // Setting flag bit 3 is enough to bring the same data section into the check.
  ST_FlagBytesSetFileBit(STSectionFlagMap, data.flags, 3, true);
  EXPECT_EQ(ST_IsSectionExcludedFromOverlapCheck(&data), 0);
  EXPECT_EQ(ST_IsSectionExcludedFromOverlapCheck(nullptr), 1);
}

// ---------------------------------------------------------------------------
// Types

dnmasm::Type type(const std::string& name, uint8_t stm) {
  dnmasm::Type t;
  t.useName = t.mangledName = name;
  t.stm = stm;
  return t;
}

std::string type_name(STDnm* dnm, const STUserType* t) {
  return t == nullptr ? "<null>" : dnmasm::Text(dnm, uint64_t(t->useName));
}

// Runs on two map versions, one on each side of 28, because a bad position is reported only below
// that version. The other answers must agree.
TEST_F(DnmLookup, TypesByNameWithFallbackKinds) {
  for (int32_t version : {27, 43}) {
    SCOPED_TRACE(version);
    Description d;
    d.version = version;
    d.types = {type("Foo", 10), type("E1", 16), type("Bar", 5), type("bar", 5), type("Baz", 6)};
    DnmPtr m = assemble(d);
    STDnm* dnm = m.get();
    EXPECT_EQ(STDnm_TypeFromUseName(dnm, "Foo", 0, 5), nullptr);
    // The kinds are tried as alternatives: Foo has stm 10, so the search for 5 alone fails, while
    // 10 in second or third place finds it.
    EXPECT_EQ(type_name(dnm, STDnm_TypeFromUseNameWithKinds(dnm, "Foo", 0, 5, 10, 0)), "Foo");
    EXPECT_EQ(type_name(dnm, STDnm_TypeFromUseNameWithKinds(dnm, "Foo", 0, 5, 6, 10)), "Foo");
    // A type with stm 16 also answers a search for kind 9.
    EXPECT_EQ(type_name(dnm, STDnm_TypeFromUseName(dnm, "E1", 0, 9)), "E1");
    EXPECT_EQ(type_name(dnm, STDnm_TypeFromUseName(dnm, "Baz", 0, 0)), "Baz");
    // Kind 0 accepts whatever kind a type has in the use-name search above, but the mangled-name
    // search finds nothing with it.
    EXPECT_EQ(STDnm_TypeFromMangledName(dnm, "Baz", 0, 0), nullptr);
    EXPECT_EQ(type_name(dnm, STDnm_TypeFromMangledName(dnm, "Baz", 0, 6)), "Baz");
    EXPECT_EQ(type_name(dnm, STDnm_TypeFromUseName(dnm, "bar", 0, 5)), "bar");
    EXPECT_EQ(type_name(dnm, STDnm_TypeFromUseName(dnm, "Bar", 0, 5)), "Bar");
    EXPECT_EQ(STDnm_TypeFromUseName(dnm, "BAR", 0, 5), nullptr);
    EXPECT_NE(STDnm_TypeFromUseName(dnm, "BAR", 1, 5), nullptr);
    EXPECT_EQ(STDnm_TypeFromUseName(dnm, "", 0, 0), nullptr);
    // In folded order the types are Bar, bar, Baz, E1, Foo, so the prefix "ba" starts at position
    // 0.
    EXPECT_EQ(STDnm_FirstTypePosFromUseNamePrefix(dnm, "ba"), 0);
    EXPECT_EQ(type_name(dnm, STDnm_TypeFromUseNamePos(dnm, 0)), "Bar");
    EXPECT_EQ(STDnm_FirstTypePosFromUseNamePrefix(dnm, "q"), -1);
    Messages msgs;
    // With five types, position 5 is just past the end: null in both versions, but with a message
    // only in the older one.
    EXPECT_EQ(STDnm_TypeFromUseNamePos(dnm, 5), nullptr);
    EXPECT_EQ(msgs.contains("bad iIserType (5)"), version < 28) << msgs.text();
  }
}

// A suffix has to follow a "::". For "B" this leaves A::B, and rules out X::AB, where B is in the
// middle of a part, and the plain B, which has no qualifier.
TEST_F(DnmLookup, TypesByQualifiedSuffix) {
  Description d;
  d.types = {type("A::B", 6), type("X::AB", 6), type("B", 6), type("A::C", 5)};
  DnmPtr m = assemble(d);
  STDnm* dnm = m.get();
  int ambiguous = 7;
  EXPECT_EQ(type_name(dnm, STDnm_TypeFromUseNameSuffix(dnm, "B", 0, 6, &ambiguous)), "A::B");
  // The value was 7 before the call, so the 0 was written by the search.
  EXPECT_EQ(ambiguous, 0);
  EXPECT_EQ(STDnm_TypeFromUseNameSuffix(dnm, "C", 0, 6, nullptr), nullptr);
  EXPECT_EQ(type_name(dnm, STDnm_TypeFromUseNameSuffix(dnm, "c", 1, 5, nullptr)), "A::C");
  // The index is built by the searches above and holds only the qualified names, so three of the
  // four types are in it.
  EXPECT_EQ(*STDnm_TableCountField(dnm, STDNM_CppTypesByRevUseName), 3);

  Description two;
  two.types = {type("X::B", 6), type("Y::B", 6)};
  DnmPtr m2 = assemble(two);
  // Two scopes end in the same name. The search still returns one of them and reports the doubt;
  // which one is not fixed here.
  STUserType* got = STDnm_TypeFromUseNameSuffix(m2.get(), "B", 0, 6, &ambiguous);
  EXPECT_EQ(ambiguous, 1);
  EXPECT_NE(got, nullptr);

  // Without qualified names the index is built once, empty.
  Description plain;
  plain.types = {type("P", 5)};
  DnmPtr m3 = assemble(plain);
  EXPECT_EQ(STDnm_TypeFromUseNameSuffix(m3.get(), "P", 0, 5, nullptr), nullptr);
  EXPECT_EQ(m3->fCppTypesByRevUseNameBuilt, 1);
  // A second search does not build again: an entry planted now stays alone.
  EXPECT_EQ(*STDnm_TableCountField(m3.get(), STDNM_CppTypesByRevUseName), 0);
  EXPECT_EQ(STDnm_TypeFromUseNameSuffix(m3.get(), "P", 0, 5, nullptr), nullptr);
  EXPECT_EQ(*STDnm_TableCountField(m3.get(), STDNM_CppTypesByRevUseName), 0);
}

TEST_F(DnmLookup, TypesByClassName) {
  Description d;
  d.types = {type("A::B", 6), type("A::Bx", 6), type("C::D", 6), type("C::D", 6)};
  DnmPtr m = assemble(d);
  STDnm* dnm = m.get();
  for (int fix : {1, 0}) {
    SCOPED_TRACE(fix);
    ST_SetDebugFlagFNumber(STFLAG_FixClassNameSearch, fix);
    // The older method takes the first prefixed probe, A::Bx here; both
    // report the competing name.
    int ambiguous = 0;
    EXPECT_EQ(type_name(dnm, STDnm_TypeFromClassName(dnm, "A::B", 0, 6, &ambiguous, nullptr)),
              fix ? "A::B" : "A::Bx");
    EXPECT_EQ(ambiguous, 1);
    ambiguous = 0;
    EXPECT_EQ(type_name(dnm, STDnm_TypeFromClassName(dnm, "C::D", 0, 6, &ambiguous, nullptr)), "C::D");
    // Two types named exactly C::D are no conflict: only a different name makes a class search
    // ambiguous.
    EXPECT_EQ(ambiguous, 0);
    EXPECT_EQ(STDnm_TypeFromClassName(dnm, "C::E", 0, 6, &ambiguous, nullptr), nullptr);
    // The first kind, 5, has no match and the second, 6, finds it. Both output arguments may be
    // null.
    EXPECT_EQ(type_name(dnm, STDnm_TypeFromClassNameWithKinds(dnm, "C::D", 0, 5, 6, 0, nullptr,
                                                              nullptr)),
              "C::D");
  }
}

// The candidates a class-name search puts into its list: the first of the
// run, then each one whose name differs from the last one recorded; names
// of another part count (A::B::C, and A::B<int>, whose template arguments
// count as a part) and repeats of the recorded name stay out, and the kinds
// of candidates after the first are not asked.
TEST_F(DnmLookup, ClassNameSearchListsItsCandidates) {
  Description d;
  // A::Bx has kind 5 although the searches ask for 6. It is listed all the same, because the kind
  // only decides the first candidate.
  d.types = {type("A::B", 6),    type("A::B", 6), type("A::B::C", 6), type("A::Bx", 5),
             type("A::B<int>", 6), type("B::A", 6), type("A::C", 6)};
  DnmPtr m = assemble(d);
  STDnm* dnm = m.get();
  // Reads the names out of the list, whose items are untyped pointers to the types of this map.
  auto names = [dnm](const STList& list) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < list.count; ++i) out.push_back(type_name(dnm, static_cast<STUserType*>(list.items[i])));
    return out;
  };
  struct Row {
    const char* name;
    int ignoreCase;
    bool withAmbiguous;
    std::vector<std::string> listed;
    int ambiguous;
  } rows[] = {
      {"A::B", 0, true, {"A::B", "A::Bx"}, 1},
      {"A::B", 0, false, {"A::B", "A::Bx"}, 7},  // the whole run without outAmbiguous too
      {"a::b", 1, true, {"A::B", "A::Bx"}, 1},
      {"a::b", 0, true, {}, 7},
      {"B::A", 0, true, {"B::A"}, 7},
      {"A::B::C", 0, true, {"A::B::C"}, 7},
      {"A::B<int>", 0, true, {"A::B<int>"}, 7},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + (row.ignoreCase ? " folded" : ""));
    STList list;
    STList_Init(nullptr, &list);
    // 7 marks "not written": the expected 7 in the rows means that a search with one candidate or
    // none leaves the caller's value alone.
    int ambiguous = 7;
    STUserType* got = STDnm_TypeFromClassName(dnm, row.name, row.ignoreCase, 6,
                                              row.withAmbiguous ? &ambiguous : nullptr, &list);
    EXPECT_EQ(names(list), row.listed);
    EXPECT_EQ(ambiguous, row.ambiguous);
    // The result is the first candidate.
    EXPECT_EQ(got, list.count > 0 ? list.items[0] : nullptr);
    STList_Clear(&list);
  }
  // The older method leaves the list alone.
  ST_SetDebugFlagFNumber(STFLAG_FixClassNameSearch, 0);
  STList list;
  STList_Init(nullptr, &list);
  EXPECT_NE(STDnm_TypeFromClassName(dnm, "A::B", 0, 6, nullptr, &list), nullptr);
  EXPECT_EQ(list.count, 0);
  STList_Clear(&list);
}

// 3000 types share 1500 numbers, so repeated names, pairs that differ only in case and equal names
// of different kinds are all common.
TEST_F(DnmLookup, RandomTypeSearchesMatchBruteForce) {
  std::mt19937 rng(7);
  Description d;
  // The truth below counts only equal stm values. Kind 9 is not in the list, since stm 16 would
  // answer it too.
  const uint8_t kinds[] = {5, 6, 8, 10};
  for (int i = 0; i < 3000; ++i) {
    std::string name = "T" + std::to_string(rng() % 1500);
    if (rng() % 3 == 0) name[0] = 't';
    d.types.push_back(type(name, kinds[rng() % 4]));
  }
  DnmPtr m = assemble(d);
  STDnm* dnm = m.get();
  for (int q = 0; q < 2000; ++q) {
    // Numbers from 1500 to 1599 occur in no type, so some queries are certain to miss.
    std::string name = (rng() % 2 ? "T" : "t") + std::to_string(rng() % 1600);
    int kind = kinds[rng() % 4];
    bool want = false;
    bool wantFolded = false;
    for (const dnmasm::Type& t : d.types) {
      if (t.stm != kind) continue;
      want = want || t.useName == name;
      wantFolded = wantFolded || strcasecmp(t.useName.c_str(), name.c_str()) == 0;
    }
    STUserType* got = STDnm_TypeFromUseName(dnm, name.c_str(), 0, kind);
    ASSERT_EQ(got != nullptr, want) << name << " " << kind;
    if (got != nullptr) {
      ASSERT_EQ(type_name(dnm, got), name);
      ASSERT_EQ(got->stm, kind);
    }
    // With case ignored, several spellings may fit, so only the presence of a match is compared.
    STUserType* folded = STDnm_TypeFromUseName(dnm, name.c_str(), 1, kind);
    ASSERT_EQ(folded != nullptr, wantFolded) << name << " " << kind;
  }
}

// ---------------------------------------------------------------------------
// Seeded random maps against a brute-force truth

struct RandomMap {
  Description d;
  std::vector<uint64_t> probes;
};

// Labels in disjoint ranges with gaps, some duplicated exactly; sections in
// disjoint ranges.
RandomMap random_map(uint32_t seed) {
  // The standard fixes the sequence of mt19937 for a given seed, and plain remainders are used
  // instead of library distributions, so a failing seed gives the same map everywhere.
  std::mt19937 rng(seed);
  RandomMap r;
  uint64_t adr = 0x10000;
  for (int s = 0; s < 8; ++s) {
    // The gap is 0 to 0x300 bytes, so some sections touch. As each starts at or after the end of
    // the one before, text and data never overlap.
    uint64_t b = adr + (rng() % 4) * 0x100;
    uint64_t e = b + 0x100 + rng() % 0x4000;
    r.d.sections.push_back(section(".s" + std::to_string(s), b, e, s % 2 ? kData : kText, s));
    adr = e;
  }
  uint64_t a = 0x10000;
  for (int i = 0; i < 600; ++i) {
    // About a third of the labels may have a gap of up to 63 bytes before them; the others follow
    // directly, so both misses and exact borders occur.
    a += rng() % 3 == 0 ? rng() % 64 : 0;
    int64_t size = 1 + rng() % 48;
    r.d.labels.push_back(label("l" + std::to_string(i), a, size));
    // The twin goes in right after its original with the same range, so the original is the first
    // of the run and the expected answer.
    if (rng() % 8 == 0) r.d.labels.push_back(label("l" + std::to_string(i) + "dup", a, size));
    a += uint64_t(size);
  }
  // The range starts 0x100 below the first possible section and goes up to 0xff past the last
  // one's end, so misses on both sides are included.
  for (int i = 0; i < 4000; ++i) r.probes.push_back(0xff00 + rng() % (adr - 0xff00 + 0x100));
  // Runs of neighbouring probes, as a debugger's queries come.
  for (int i = 0; i < 200; ++i) {
    uint64_t p = 0x10000 + rng() % (a - 0x10000);
    for (int k = 0; k < 5; ++k) r.probes.push_back(p + k);
  }
  return r;
}

TEST_F(DnmLookup, RandomAddressQueriesMatchBruteForceWithAndWithoutCaches) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    RandomMap r = random_map(seed);
    DnmPtr m = assemble(r.d);
    STDnm* dnm = m.get();
    ASSERT_EQ(dnm->textDataOverlap, 0);
    // The first pass lets each answer influence the next through the caches, and the second clears
    // them before each probe. Both must give the truth, so a stale cache entry shows up only in
    // the first.
    for (bool caches : {true, false}) {
      for (uint64_t p : r.probes) {
        if (!caches) STDnm_ResetLookupCaches(dnm);
        std::string wantLabel = "<null>";
        for (const dnmasm::Label& l : r.d.labels) {
          if (p >= l.address && p < l.address + uint64_t(l.size)) {
            // Stopping at the first match in description order picks the original over its twin,
            // the same rule the map has to follow.
            wantLabel = l.useName;
            break;
          }
        }
        std::string wantSection = "<null>";
        for (const dnmasm::Section& s : r.d.sections) {
          if (p >= s.begin && p < s.end) wantSection = s.name;
        }
        GAdr g = A(p);
        ASSERT_EQ(use_name(dnm, STDnm_LinkLabelFromAdr(dnm, &g, 0)), wantLabel)
            << "seed " << seed << " caches " << caches << " at 0x" << std::hex << p;
        // The low bit of the address alternates the wanted class. Without an overlap it must not
        // change the answer.
        ASSERT_EQ(sec_name(dnm, STDnm_SectionFromAdr(dnm, &g, p & 1)), wantSection)
            << "seed " << seed << " caches " << caches << " at 0x" << std::hex << p;
      }
    }
    // Names: every label by use, mangled and link name.
    for (const dnmasm::Label& l : r.d.labels) {
      ASSERT_EQ(use_name(dnm, STDnm_LinkLabelFromUseName(dnm, l.useName.c_str(), 0, 2)), l.useName);
      ASSERT_EQ(use_name(dnm, STDnm_LinkLabelFromMangledName(dnm, l.useName.c_str(), 0, 2)),
                l.useName);
      ASSERT_EQ(use_name(dnm, STDnm_LinkLabelFromLinkName(dnm, l.useName.c_str())), l.useName);
    }
  }
}

// ---------------------------------------------------------------------------
// This test program: its symbols (nm -S) and sections (readelf -S) as a
// name map.

std::vector<std::string> lines_of(const std::string& command) {
  std::vector<std::string> out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, p) != nullptr) out.emplace_back(buf);
  pclose(p);
  return out;
}

TEST_F(DnmLookup, ThisProgramsSymbolsAndSections) {
  // The link is resolved here by process id, because /proc/self/exe read by the tools would name
  // the tools themselves.
  std::string exe = "/proc/" + std::to_string(getpid()) + "/exe";
  char real[4096];
  // readlink does not terminate the string, so one byte is held back for the zero written below.
  ssize_t len = readlink(exe.c_str(), real, sizeof real - 1);
  ASSERT_GT(len, 0);
  real[len] = 0;
  std::string path = real;

  Description d;
  std::vector<dnmasm::Section> truthSections;
  for (const std::string& line : lines_of("readelf -S -W '" + path + "'")) {
    // "  [Nr] Name Type Address Off Size ES Flg Lk Inf Al"
    size_t close = line.find(']');
    if (line.find('[') == std::string::npos || close == std::string::npos) continue;
    // Parsing starts after the bracket, since a one-digit number is padded as "[ 1]" and would
    // otherwise shift the columns.
    std::istringstream in(line.substr(close + 1));
    std::string name, type, address, offset, size, es, flags;
    // For a section without flags the next column, a number, is read as its flags. It contains
    // none of the letters tested below, so such a section counts as not allocated.
    if (!(in >> name >> type >> address >> offset >> size >> es >> flags)) continue;
    // The heading row has brackets as well and must be dropped before stoull, which throws on a
    // word such as "Size".
    if (type == "NULL" || name == "Name") continue;
    uint64_t b = std::stoull(address, nullptr, 16);
    uint64_t n = std::stoull(size, nullptr, 16);
    // Thread-local sections take no address space of their own.
    bool alloc = flags.find('A') != std::string::npos && flags.find('T') == std::string::npos &&
                 b != 0 && n != 0;
    // Sections outside the address space are kept as empty Info sections.
    dnmasm::Section s = section(name, b, alloc ? b + n : b,
                                alloc ? (flags.find('X') != std::string::npos ? kText : kData) : kInfo);
    s.fileOffset = std::stoull(offset, nullptr, 16);
    d.sections.push_back(s);
    if (alloc) truthSections.push_back(s);
  }
  // Proves that readelf ran and that its rows were understood; with an empty list the section loop
  // at the end would pass without checking anything.
  ASSERT_GT(truthSections.size(), 5u);

  struct Sym {
    uint64_t adr, size;
    std::string name;
  };
  std::vector<Sym> syms;
  for (const std::string& line : lines_of("nm -S --defined-only '" + path + "'")) {
    std::istringstream in(line);
    std::string adr, size, kind, name;
    if (!(in >> adr >> size >> kind >> name)) continue;  // symbols without a size
    if (kind == "t" || kind == "T" || kind == "W" || kind == "w") {
      uint64_t n = std::stoull(size, nullptr, 16);
      // A symbol of size 0 contains no address, so the coverage check could not apply to it.
      if (n == 0) continue;
      syms.push_back({std::stoull(adr, nullptr, 16), n, name});
    }
  }
  ASSERT_GT(syms.size(), 1000u);
  for (const Sym& s : syms) d.labels.push_back(label(s.name, s.adr, int64_t(s.size)));
  DnmPtr m = assemble(d);
  STDnm* dnm = m.get();
  ASSERT_EQ(dnm->textDataOverlap, 0);

  // Every address of every symbol (a stride inside big ones) is covered by
  // the label found, and that label's range is one nm gave.
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  for (const Sym& s : syms) ranges.emplace_back(s.adr, s.size);
  std::sort(ranges.begin(), ranges.end());
  size_t checked = 0;
  for (const Sym& s : syms) {
    // Small symbols are tried byte by byte. A symbol of 8192 bytes gets a step of 16, which keeps
    // large ones to little more than 512 probes.
    uint64_t step = s.size > 4096 ? s.size / 512 : 1;
    for (uint64_t p = s.adr; p < s.adr + s.size; p += step) {
      GAdr g = A(p);
      STLinkLabel* l = STDnm_LinkLabelFromAdr(dnm, &g, 1);
      ASSERT_NE(l, nullptr) << s.name << " at 0x" << std::hex << p;
      uint64_t la = gadr_to_u64(&l->address);
      ASSERT_TRUE(p >= la && p < la + uint64_t(l->size)) << s.name << " at 0x" << std::hex << p;
      ASSERT_TRUE(std::binary_search(ranges.begin(), ranges.end(),
                                     std::make_pair(la, uint64_t(l->size))));
      ++checked;
    }
  }
  EXPECT_GT(checked, 10000u);

  // The section at the first, last and a stride of addresses of every
  // allocated section is readelf's.
  for (const dnmasm::Section& s : truthSections) {
    // A section shorter than 256 bytes would get a step of 0 and never finish, hence the minimum
    // of 1.
    uint64_t step = std::max<uint64_t>(1, (s.end - s.begin) / 256);
    for (uint64_t p = s.begin; p < s.end; p += step) {
      // The stride can jump over the last byte, so it is asked for explicitly. Text is wanted
      // throughout, yet data sections must be found too, as nothing overlaps.
      for (uint64_t q : {p, s.end - 1}) {
        GAdr g = A(q);
        STSection* got = STDnm_SectionFromAdr(dnm, &g, 1);
        ASSERT_EQ(sec_name(dnm, got), s.name) << "0x" << std::hex << q;
      }
    }
  }
}

}  // namespace

// Relocation: static and run-time offset lists applied incrementally to a
// name map and its debug objects, the init fix-ups, relocation by name
// through the client, and the section offset of an address.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dbgobj/dbgrec_fixture.h"
#include "namemap/dnm_assembler.h"
#include "gen_fileio.h"
#include "gen_mem.h"
#include "gen_str.h"
#include "base/st_client.h"
#include "dbgobj/st_dbgacc.h"
#include "symtab/st_dla_fixture.h"
#include "symtab/st_dlaload.h"
#include "namemap/st_dnm.h"
#include "symtab/st_dnmload.h"
#include "namemap/st_dnmlookup.h"
#include "namemap/st_dnmrec.h"
#include "base/st_message.h"
#include "base/st_model.h"
#include "namemap/st_namedadr.h"
#include "symtab/st_reloc.h"
#include "symtab/st_symtab.h"
#include "builder/st_kitchensink.h"
#include "base/st_test_util.h"
#include "symtab/st_update.h"
#include "dbgobj/st_dbg.h"

namespace {

// Labels built with this value have no address yet. The run-time relocation tests also compare
// against it to show that a label was left unresolved.
constexpr uint64_t kNone = dnmasm::kNoAddress;
// A label with this bit is passed over by ST_OffsetDnmFile and moved by ST_RunTimeOffsetDnmFile,
// which is what "rt" and "urt" are there to show.
constexpr uint32_t kRunTimeListBit = 1u << 4;  // label file flag 4

// An offset list whose entry names live in the holder.
struct List {
  // The list points into entries, and the entries point at the characters of names. A copied List
  // would still point into the vectors of the one it was copied from, so use it where it was
  // built.
  STNamedAdrList list{};
  std::vector<std::string> names;
  std::vector<STNamedAdr> entries;
  List(uint64_t text, uint64_t data, uint64_t bss, uint64_t dataInText = 0,
       std::vector<std::pair<std::string, uint64_t>> named = {}, int kind = 0) {
    list.textBase = gadr_make(text);
    list.dataBase = gadr_make(data);
    list.bssBase = gadr_make(bss);
    list.dataInTextBase = gadr_make(dataInText);
    // The kind sits above the low eight bits of the flags, so kind 2 gives 0x200 and kind 4 gives
    // 0x400.
    list.flags = uint32_t(kind) << 8;
    // Room is reserved first because each entry keeps a pointer to its string's characters. If the
    // vector grew in the loop, short strings stored inside the string object would move and the
    // earlier pointers would dangle.
    names.reserve(named.size());
    for (auto& [n, a] : named) {
      names.push_back(n);
      entries.push_back({names.back().data(), gadr_make(a)});
    }
    list.count = int32_t(entries.size());
    list.entries = entries.empty() ? nullptr : entries.data();
  }
  // Writing &a on a List gives the STNamedAdrList the relocation calls take, not the address of
  // the holder. Code that needs the holder itself must use std::addressof.
  const STNamedAdrList* operator&() const { return &list; }
};

// An empty link name means the link name is the same as the name. Tests that relocate by name pass
// a different one to tell which of the two was used. A section id of -1 names no section.
dnmasm::Label label(const std::string& name, uint8_t sc, uint8_t llc, uint64_t address,
                    int32_t sectionId = -1, uint32_t flags = 0, const std::string& link = "") {
  dnmasm::Label l;
  l.useName = l.mangledName = name;
  l.linkName = link.empty() ? name : link;
  l.sc = sc;
  l.llc = llc;
  l.address = address;
  l.sectionId = sectionId;
  l.size = 8;
  l.flags = flags;
  return l;
}

STLinkLabel* labels(STDnm* d) { return static_cast<STLinkLabel*>(*STDnm_TableArrayField(d, STDNM_Labels)); }
STSection* sections(STDnm* d) { return static_cast<STSection*>(*STDnm_TableArrayField(d, STDNM_Sections)); }
uint64_t adr(const GAdr& a) { return gadr_to_u64(&a); }

// Label addresses by name.
uint64_t labelAdr(STDnm* d, const std::string& name) {
  const int32_t n = *STDnm_TableCountField(d, STDNM_Labels);
  for (int32_t i = 0; i < n; ++i)
    if (dnmasm::Text(d, uint64_t(labels(d)[i].mangledName)) == name) return adr(labels(d)[i].address);
  return 0xBAD;
}
uint64_t sectionBegin(STDnm* d, const char* name) {
  const STSection* s = STDnm_SectionFromName(d, name);
  return s != nullptr ? adr(s->begin) : 0xBAD;
}

// A program with text, data, bss and a second text section .hot, labels in
// each, labels that never move, a run-time-list label, a stub in .hot and
// a trace region.
dnmasm::Description program(bool sectionIds) {
  dnmasm::Description d;
  // With ids, a label names its section by number. Without them, the section has to be found from
  // the label's address.
  d.labelsHaveSectionIds = sectionIds;
  // .hot has the same class, 1, as .text but its own id, 4. It can therefore move by an entry of
  // its own, or by the text base when a list does not name it.
  d.sections = {dnmasm::MakeSection(".text", 0x1000, 0x2000, 1, 1),
                dnmasm::MakeSection(".data", 0x3000, 0x3100, 2, 2),
                dnmasm::MakeSection(".bss", 0x4000, 0x4100, 3, 3),
                dnmasm::MakeSection(".hot", 0x5000, 0x5100, 1, 4)};
  // The numbers after each name are the storage class, the label class, the address and the
  // section id. "reg", "gone" and "undef" have classes 4, 20 and 0, which no offset list moves.
  d.labels = {label("f", 1, 2, 0x1010, 1),       label("d", 2, 1, 0x3010, 2),
              label("b", 3, 1, 0x4010, 3),       label("h", 1, 2, 0x5010, 4),
              label("reg", 4, 1, 0x7, -1),       label("gone", 20, 1, 0x1020, 1),
              label("rt", 1, 2, 0x1030, 1, kRunTimeListBit),
              label("undef", 0, 11, 0x0)};
  dnmasm::Stub stub;
  stub.linkName = "stub";
  // The stub belongs to .hot both by this id and by its address, so it is expected to move with
  // the .hot entry and not with the text base.
  stub.iLinkageSection = 4;
  stub.address = 0x5080;
  stub.size = 8;
  d.stubs = {stub};
  d.traceRegions = {{0x1000, 16, 1}};
  // textAdrB is left unset on purpose, so that a test can check that offsetting does not turn an
  // invalid address into a valid one.
  d.textAdrA = 0x1000;
  return d;
}

class Reloc : public sttest::FreshFlagsAndMessages {
 protected:
  void SetUp() override {
    FreshFlagsAndMessages::SetUp();
    // The tests compare whole 64-bit addresses, among them 0 - 0x1800 in InitFixUps.
    gadr_set_mode(GADR_MODE_64BIT);
  }
};

TEST_F(Reloc, OffsetsApplyIncrementallyAndByTheirOwnSectionEntries) {
  // Both ways of finding a label's section must give the same addresses, so the whole sequence
  // runs once for each.
  for (bool ids : {true, false}) {
    SCOPED_TRACE(ids);
    dnmasm::DnmPtr m(dnmasm::Assemble(program(ids), "/r/a.dnm"));
    ASSERT_TRUE(m);
    STDnm* d = m.get();
    // .text moves by 0x100 and .hot by its own 0x1000. So f goes from 0x1010 to 0x1110, while h
    // goes from 0x5010 to 0x6010 and not to 0x5110.
    const List a(0x100, 0x200, 0x300, 0, {{".hot", 0x1000}});
    EXPECT_EQ(ST_OffsetDnmFile(d, &a), 0);
    EXPECT_TRUE(d->fOffset);
    struct Want {
      const char* name;
      uint64_t at;
    };
    // .hot and what lies in it move by its own entry, whether the label
    // names its section by id or by address.
    for (const Want& w : {Want{"f", 0x1110}, {"d", 0x3210}, {"b", 0x4310}, {"h", 0x6010},
                          {"reg", 0x7}, {"gone", 0x1020}, {"rt", 0x1030}, {"undef", 0}})
      EXPECT_EQ(labelAdr(d, w.name), w.at) << w.name;
    EXPECT_EQ(sectionBegin(d, ".text"), 0x1100u);
    EXPECT_EQ(sectionBegin(d, ".hot"), 0x6000u);
    auto* stubs = static_cast<STLinkageStub*>(*STDnm_TableArrayField(d, STDNM_Stubs));
    EXPECT_EQ(adr(stubs[0].address), 0x6080u);
    auto* regions = static_cast<STTraceRegion*>(*STDnm_TableArrayField(d, STDNM_TraceRegions));
    EXPECT_EQ(adr(regions[0].adr), 0x1100u);
    EXPECT_EQ(adr(d->textAdrA), 0x1100u);
    EXPECT_TRUE(gadr_is_invalid(&d->textAdrB));
    // The address index follows the moves.
    GAdr at = gadr_make(0x1110);
    // Looking up f at its new address shows that the index was brought up to date along with the
    // label records.
    ASSERT_NE(STDnm_LinkLabelFromAdr(d, &at, 1), nullptr);
    EXPECT_EQ(dnmasm::Text(d, uint64_t(STDnm_LinkLabelFromAdr(d, &at, 1)->mangledName)), "f");

    // The same list again changes nothing.
    EXPECT_EQ(ST_OffsetDnmFile(d, &a), 0);
    EXPECT_EQ(labelAdr(d, "f"), 0x1110u);
    // B moves by B - A; .hot, no longer named, goes by its class's base.
    const List b(0x500, 0x200, 0x300);
    // The map stands at list a, so f moves by 0x500 - 0x100 = 0x400 to 0x1510. h first loses its
    // 0x1000 and then gains the text base: 0x6010 - 0x1000 + 0x500 = 0x5510. The data base is
    // 0x200 in both lists, so d stays.
    ST_OffsetDnmFile(d, &b);
    EXPECT_EQ(labelAdr(d, "f"), 0x1510u);
    EXPECT_EQ(labelAdr(d, "h"), 0x5510u);
    EXPECT_EQ(sectionBegin(d, ".hot"), 0x5500u);
    EXPECT_EQ(labelAdr(d, "d"), 0x3210u);
    // All zeros moves everything back.
    const List zero(0, 0, 0);
    ST_OffsetDnmFile(d, &zero);
    for (const Want& w : {Want{"f", 0x1010}, {"d", 0x3010}, {"b", 0x4010}, {"h", 0x5010}})
      EXPECT_EQ(labelAdr(d, w.name), w.at) << w.name;
    EXPECT_EQ(sectionBegin(d, ".hot"), 0x5000u);
    // Labels that stay put because of their class or their run-time bit are passed over without a
    // message.
    EXPECT_EQ(said(), "");
  }
}

TEST_F(Reloc, RunTimeOffsetsMoveOnlyTheRunTimeLabels) {
  dnmasm::DnmPtr m(dnmasm::Assemble(program(true), "/r/a.dnm"));
  ASSERT_TRUE(m);
  const List r(0x40, 0x40, 0x40);
  EXPECT_EQ(ST_RunTimeOffsetDnmFile(m.get(), &r), 0);
  EXPECT_TRUE(m->fRunTimeOffset);
  // Static and run-time offsets are tracked apart: a run-time list sets its own flag and leaves
  // the static one clear.
  EXPECT_FALSE(m->fOffset);
  EXPECT_EQ(labelAdr(m.get(), "rt"), 0x1070u);
  EXPECT_EQ(labelAdr(m.get(), "f"), 0x1010u);
  EXPECT_EQ(sectionBegin(m.get(), ".text"), 0x1000u);
  // Run-time lists are incremental too. A plain second addition would put rt at 0x10B0.
  ST_RunTimeOffsetDnmFile(m.get(), &r);
  EXPECT_EQ(labelAdr(m.get(), "rt"), 0x1070u);
}

TEST_F(Reloc, ClassesWithoutABaseAreReported) {
  dnmasm::Description p = program(true);
  // Class 7 has no base in an offset list, so both this section and the label "weird" in it are
  // reported and stay where they are. The .abs section of class 5 also stays, but without a
  // message.
  p.sections.push_back(dnmasm::MakeSection(".odd", 0x8000, 0x8100, 7, 5));
  p.sections.push_back(dnmasm::MakeSection(".abs", 0x9000, 0x9100, 5, 6));
  p.labels.push_back(label("weird", 7, 1, 0x8010, 5));
  dnmasm::DnmPtr m(dnmasm::Assemble(p, "/r/a.dnm"));
  ASSERT_TRUE(m);
  const List a(0x100, 0, 0);
  ST_OffsetDnmFile(m.get(), &a);
  // The class name in the expected text comes from ST_SbFSc, so the test does not depend on how
  // class 7 is spelled.
  EXPECT_EQ(said(), std::string("[ST_OffsetDnm]: bad llc->sc (weird,") + ST_SbFSc(7) +
                        ")\n[ST_OffsetDnm]: bad sec->sc\n");
  EXPECT_EQ(labelAdr(m.get(), "weird"), 0x8010u);
  EXPECT_EQ(sectionBegin(m.get(), ".odd"), 0x8000u);
  EXPECT_EQ(sectionBegin(m.get(), ".abs"), 0x9000u);
}

// Init fix-ups take the bases from the sections on the first offsetting.
struct InitCase {
  const char* what;
  uint8_t format, type;
  std::vector<dnmasm::Section> sections;
  int kind;
  // The bss base comes before the data base here, while the List constructor takes data first. The
  // call in the test swaps them back.
  uint64_t bss, data;  // of the given list
  uint64_t wantText, wantData, wantBss;
  // The messages are compared in full, so their order counts as well as their text.
  const char* message;
};

TEST_F(Reloc, InitFixUps) {
  using dnmasm::MakeSection;
  // In the plain A cases the bases are the begins of the sections, with 0 for data when there is
  // no .data. With an empty .data the bss base is 0x200, where .data ends, not the 0x208 where
  // .bss begins. In B the bss base is minus the end of .data, 0 - 0x1800, which wraps as an
  // unsigned value. In C the three bases are the begin of .text rounded down to a 0x1000 boundary:
  // 0x401234 gives 0x401000, and the .info section in front is passed over.
  const std::vector<InitCase> cases = {
      {"A", 1, 0, {MakeSection(".text", 0x100, 0x180, 1), MakeSection(".data", 0x200, 0x240, 2),
                   MakeSection(".bss", 0x300, 0x340, 3)}, 0, 0x30000, 0x20000, 0x100, 0x200, 0x300, ""},
      {"A, empty data before bss", 1, 0,
       {MakeSection(".text", 0x100, 0x180, 1), MakeSection(".data", 0x200, 0x200, 2),
        MakeSection(".bss", 0x208, 0x240, 3)}, 2, 0x30000, 0x20000, 0x100, 0x200, 0x200, ""},
      {"A, two sections", 2, 0, {MakeSection(".text", 0x100, 0x180, 1), MakeSection(".bss", 0x300, 0x340, 3)},
       0, 0, 0, 0x100, 0, 0x300, ""},
      {"A, bad classes", 1, 0,
       {MakeSection(".data", 0x100, 0x180, 2), MakeSection(".text", 0x200, 0x240, 1),
        MakeSection(".data2", 0x300, 0x340, 2), MakeSection(".x", 0x400, 0x440, 2)}, 0, 0, 0, 0, 0, 0,
       "[ST_OffsetDnmFile]: too many sections for init-fixup\n[ST_OffsetDnmFile]: sec 2 is not .bss\n"
       "[ST_OffsetDnmFile]: sec 1 is not .data or .bss\n[ST_OffsetDnmFile]: sec 0 is not .text\n"},
      {"B", 3, 1, {MakeSection(".text", 0x100, 0x180, 1), MakeSection(".data", 0x1000, 0x1800, 2)}, 4,
       0x5000, 0x5000, 0, 0, uint64_t(0) - 0x1800, ""},
      {"C", 3, 3, {MakeSection(".info", 0x10, 0x20, 11), MakeSection(".text", 0x401234, 0x402000, 1)}, 0,
       0x5000, 0x6000, 0x401000, 0x401000, 0x401000, ""},
  };
  for (const InitCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one fixture, so messages left from the case before would spoil the
    // comparison.
    messages.clear();
    dnmasm::Description p;
    p.sections = c.sections;
    p.objectModuleFormat = c.format;
    p.objectModuleType = c.type;
    p.runTimeRelocatable = c.format != 3;
    dnmasm::DnmPtr m(dnmasm::Assemble(p, "/r/i.dnm"));
    ASSERT_TRUE(m);
    // The text base is the same in every case. What varies is the format, the type, the sections,
    // the kind and the other two bases.
    const List given(0x10000, c.data, c.bss, 0, {}, c.kind);
    ST_OffsetDnmFile(m.get(), &given);
    EXPECT_TRUE(m->fInitOffsetsDone);
    // The list is made during the first offsetting, so it must exist before its bases are read.
    ASSERT_NE(m->initOffsets, nullptr);
    EXPECT_EQ(adr(m->initOffsets->textBase), c.wantText);
    EXPECT_EQ(adr(m->initOffsets->dataBase), c.wantData);
    EXPECT_EQ(adr(m->initOffsets->bssBase), c.wantBss);
    EXPECT_EQ(said(), c.message);
    // Section addresses moved from the init bases to the given ones.
    EXPECT_TRUE(ST_NamedAdrListEqual(m->offsets, &given));
  }
}

// A recording client: the order of its calls, the addresses it hands out.
struct Recorder {
  // Begin, end and the names asked for go into one list, so a test can check their order as well
  // as their number.
  std::vector<std::string> calls;
  int beginAnswer = 0;
};
int rec_begin(void* data, STDnm*) {
  auto* r = static_cast<Recorder*>(data);
  r->calls.push_back("begin");
  return r->beginAnswer;
}
// The address encodes the length of the name asked for. "p_link" gives 0x70006, while a request
// for "p" would give 0x70001, so the result shows that the link name was used.
int rec_name(void* data, GAdr* out, STDnm*, const char* name) {
  static_cast<Recorder*>(data)->calls.push_back(name);
  *out = gadr_make(0x70000 + std::string(name).size());
  return 0;
}
int rec_end(void* data, STDnm*) {
  static_cast<Recorder*>(data)->calls.push_back("end");
  // A value other than 0 lets a test tell this answer from an ordinary success.
  return 5;
}

class RunTime : public Reloc {
 protected:
  void SetUp() override {
    Reloc::SetUp();
    s_ = ST_CreateSymTab(nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(s_, nullptr);
    // The defaults go in first. Filling them in later would overwrite the three recording
    // functions.
    STClient_InitDefault(&table_);
    table_.RunTimeRelocateBegin = rec_begin;
    table_.RunTimeAddressFromName = rec_name;
    table_.RunTimeRelocateEnd = rec_end;
    // The recorder given here comes back as the first argument of the three functions.
    ST_SetClient(s_, &table_, &rec_);  // the symtab keeps the table's address
  }
  void TearDown() override {
    ST_FreeSymTab(s_);
    Reloc::TearDown();
  }
  static dnmasm::Description relocatable() {
    dnmasm::Description d;
    d.runTimeRelocatable = true;
    // The order of these labels matters, since a LABOFF name refers to a label by its index.
    // "<LABOFF:0,16>" is label 0 plus 16, so 0x100 + 16 = 0x110. The index 99 is beyond the ten
    // labels and leaves its label without an address.
    d.labels = {label("known", 1, 2, 0x100),                        // 0
                label("p", 1, 2, kNone, -1, 0, "p_link"),            // 1
                label("v", 2, 1, kNone, -1, 0, "<v>"),               // 2
                label("off", 1, 5, kNone, -1, 0, "<LABOFF:0,16>"),   // 3
                label("hex", 1, 5, kNone, -1, 0, "<LABOFF:0x2,0x8>"),  // 4
                label("tail", 1, 5, kNone, -1, 0, "<LABOFF:0"),      // 5: index ends the text
                label("bad", 1, 5, kNone, -1, 0, "<LABOFF:99,0>"),   // 6
                label("undef", 0, 11, kNone, -1, 0, "u_link"),       // 7: kind not resolved
                label("gone", 20, 1, kNone, -1, 0, "g_link"),        // 8: never resolved
                label("reg", 4, 1, kNone, -1, 0, "r_link")};         // 9
    return d;
  }
  STSymTab* s_ = nullptr;
  STClient table_{};
  Recorder rec_;
};

TEST_F(RunTime, AttachRelocatesByNameThroughTheClientOnce) {
  // The map is held by a plain pointer because, once attached, it is freed along with the symtab.
  STDnm* d = dnmasm::Assemble(relocatable(), "/r/rt.dnm");
  ASSERT_NE(d, nullptr);
  // Attaching answers 0 although the client's end function answered 5.
  ASSERT_EQ(ST_AttachDnm(s_, d, 0, 0), 0);
  // The client is asked only for p and v. "known" already has an address, the LABOFF labels are
  // worked out from other labels, and the last three are of classes that are not looked up.
  EXPECT_EQ(rec_.calls, (std::vector<std::string>{"begin", "p_link", "<v>", "end"}));
  EXPECT_TRUE(d->fRunTimeRelocated);
  EXPECT_EQ(labelAdr(d, "p"), 0x70006u);
  EXPECT_EQ(labelAdr(d, "v"), 0x70003u);
  EXPECT_EQ(labelAdr(d, "off"), 0x110u);
  // This label depends on v having received its address from the client already: 0x70003 + 8 =
  // 0x7000B.
  EXPECT_EQ(labelAdr(d, "hex"), 0x70003u + 8);  // label 2 is v
  EXPECT_EQ(labelAdr(d, "tail"), 0x100u);
  EXPECT_EQ(labelAdr(d, "bad"), kNone);
  for (const char* n : {"undef", "gone", "reg"}) EXPECT_EQ(labelAdr(d, n), kNone) << n;
  EXPECT_NE(said().find("[ST_RunTimeRelocateDnmFile]: error for \"<LABOFF:99,0>\""), std::string::npos);

  messages.clear();
  d->execFileName = gen_strdup("/r/rt");
  // A second call answers 0 and leaves a message but does not go back to the client, so the
  // recorder still holds four calls.
  EXPECT_EQ(ST_RunTimeRelocateDnmFile(d), 0);
  EXPECT_EQ(said(), "[ST_RunTimeRelocateDnmFile]: already called for \"/r/rt\"\n");
  EXPECT_EQ(rec_.calls.size(), 4u);
}

TEST_F(RunTime, BeginAnswerStopsAndTheEndAnswerIsTheResult) {
  dnmasm::DnmPtr d(dnmasm::Assemble(relocatable(), "/r/rt.dnm"));
  ASSERT_TRUE(d);
  EXPECT_EQ(ST_RunTimeRelocateDnmFile(d.get()), -1);  // no symtab
  // The flag is cleared before each new attempt, so that the call is not taken for a repeat and
  // turned away.
  d->fRunTimeRelocated = 0;
  d->symTab = s_;
  rec_.beginAnswer = 3;
  // A begin answer other than 0 is handed back as it is, before any name is asked for, so p keeps
  // no address.
  EXPECT_EQ(ST_RunTimeRelocateDnmFile(d.get()), 3);
  EXPECT_EQ(rec_.calls, std::vector<std::string>{"begin"});
  EXPECT_EQ(labelAdr(d.get(), "p"), kNone);
  d->fRunTimeRelocated = 0;
  rec_.beginAnswer = 0;
  EXPECT_EQ(ST_RunTimeRelocateDnmFile(d.get()), 5);
  // The symtab was set by hand and not by attaching, so it is taken out again before the map is
  // freed.
  d->symTab = nullptr;
}

// A name map with debug object 0 held in memory: a procedure in .hot with
// a nested block, and a data symbol.
class DbgTables : public Reloc {
 protected:
  void SetUp() override {
    Reloc::SetUp();
    dnmasm::Description p = program(true);
    // One record is enough: it is the place in the map where the object built below is hooked in
    // as object 0.
    p.dloFiles.resize(1);
    dnmasm::Label hot = label("hotf", 1, 2, 0x5000, 4);
    hot.iDbg = 0;
    hot.iSym = 0;
    p.labels.push_back(hot);
    // The program has eight labels and hotf is the ninth, so lab7 gets index 9, which the name
    // "<LABEL:9>" below relies on. Adding a label before it breaks that link.
    p.labels.push_back(label("lab7", 2, 1, 0x3077, 2));
    m_.reset(dnmasm::Assemble(p, "/r/o.dnm"));
    ASSERT_TRUE(m_);
    r_.dbg.dnm = m_.get();
    r_.dbg.iDlo = 0;
    auto sym = [&](uint8_t st, uint8_t sc, uint64_t value, int32_t index, const char* name = "",
                   const char* link = "") {
      const int i = r_.sym(st, 0, name, index, sc);
      r_.syms[i].mangledName = r_.str(name);
      r_.syms[i].linkName = r_.str(link);
      // Symbol values are signed, so addresses are cast on the way in, and value() casts them back
      // for comparison.
      r_.syms[i].value = int64_t(value);
      return i;
    };
    // Symbols 0 to 3 form a nest: the procedure, a block in it, the end of the block and the end
    // of the procedure. Each end gives the index of the symbol that opened it, 1 and 0.
    sym(6, 1, 0x5000, 5, "hotf", "hotf");  // 0 procedure
    sym(7, 1, 0x5010, 3);                  // 1 block
    sym(8, 1, 0x5080, 1);                  // 2 end of the block
    sym(8, 1, 0x5100, 0);                  // 3 end of the procedure
    sym(2, 2, 0x3000, 0, "d", "d");        // 4 data
    sym(2, 20, 0x3008, 0, "gone");         // 5 optimized away
    sym(7, 1, 0x1000, 7);                  // 6 a block outside the procedure
    sym(2, 2, kNone, 0, "x", "<LABEL:9>");  // 7 label 9 is lab7
    sym(2, 2, kNone, 0, "y", "d");           // 8 by link name
    STProc& pr = r_.proc(0, "hotf");
    pr.mangledName = r_.str("hotf");
    pr.begin = gadr_make(0x5000);
    pr.end = gadr_make(0x5100);
    r_.bind();
    // The record and the object point at each other. Through this link, offsetting the name map
    // reaches the object.
    dlo()->dbg = &r_.dbg;
    r_.dbg.dloFile = dlo();
  }
  void TearDown() override {
    // The object is a member of the fixture, so it is unhooked before the map is freed. This needs
    // the map's table, so it must come before the reset.
    dlo()->dbg = nullptr;
    // Offsetting leaves lists behind that belong to the object. As the object itself is not freed
    // through STDbg_Free, they are released here.
    STDbg_FreeRelocationLists(&r_.dbg);
    m_.reset();
    Reloc::TearDown();
  }
  STDloFile* dlo() { return static_cast<STDloFile*>(*STDnm_TableArrayField(m_.get(), STDNM_DloFiles)); }
  uint64_t value(int i) { return uint64_t(r_.syms[size_t(i)].value); }
  dnmasm::DnmPtr m_;
  sttest::DbgRecords r_;
};

TEST_F(DbgTables, BlocksAndEndsMoveWithTheirProcedure) {
  const List a(0x100, 0x200, 0x300, 0, {{".hot", 0x1000}});
  ST_OffsetDnmFile(m_.get(), &a);  // brings the loaded object along
  EXPECT_TRUE(r_.dbg.fOffset);
  EXPECT_EQ(adr(r_.procs[0].begin), 0x6000u);
  EXPECT_EQ(adr(r_.procs[0].end), 0x6100u);
  EXPECT_EQ(value(0), 0x6000u);
  EXPECT_EQ(value(1), 0x6010u);
  EXPECT_EQ(value(2), 0x6080u);
  // The end symbol stood at 0x5100, just where .hot ends, yet it moves by the 0x1000 of .hot
  // because it goes with its procedure.
  EXPECT_EQ(value(3), 0x6100u);
  EXPECT_EQ(value(4), 0x3200u);
  // Class 20 has no address to move, although the value 0x3008 lies inside .data.
  EXPECT_EQ(value(5), 0x3008u);
  // The block outside the procedure goes by the text base: 0x1000 + 0x100.
  EXPECT_EQ(value(6), 0x1100u);
  EXPECT_EQ(value(7), kNone);
  // Again: nothing; back to zero: where it was.
  EXPECT_EQ(STDbg_OffsetDbg(&r_.dbg, &a), 0);
  EXPECT_EQ(value(1), 0x6010u);
  const List zero(0, 0, 0);
  // The zero list has no entry for .hot, but the list applied before had one, so the block still
  // goes back by the full 0x1000, from 0x6010 to 0x5010.
  STDbg_OffsetDbg(&r_.dbg, &zero);
  EXPECT_EQ(value(1), 0x5010u);
  EXPECT_EQ(adr(r_.procs[0].begin), 0x5000u);
  EXPECT_EQ(value(4), 0x3000u);
}

TEST_F(DbgTables, RunTimeRelocationOfTheObjectFollowsItsNameMap) {
  r_.dbg.fileName = gen_strdup("o.dlo");
  // An object's symbols take their addresses from the labels of its name map, so the call answers
  // -1 until the map is marked as relocated.
  EXPECT_EQ(ST_RunTimeRelocateDloFile(&r_.dbg), -1);
  EXPECT_EQ(said(), "[ST_RunTimeRelocateDloFile]: .dnm not already relocated for \"o.dlo\"\n");
  m_->fRunTimeRelocated = 1;
  messages.clear();
  EXPECT_EQ(ST_RunTimeRelocateDloFile(&r_.dbg), 0);
  // "<LABEL:9>" is resolved by index and gives the address of lab7.
  EXPECT_EQ(value(7), 0x3077u);
  // The link name "d" is looked up among the map's labels, so the result is the label's 0x3010 and
  // not the 0x3000 of data symbol 4.
  EXPECT_EQ(value(8), 0x3010u);
  EXPECT_EQ(value(5), 0x3008u);
  EXPECT_EQ(ST_RunTimeRelocateDloFile(&r_.dbg), 0);
  EXPECT_EQ(said(), "[ST_RunTimeRelocateDloFile]: already called for \"o.dlo\"\n");
  // The name was set for the messages alone and is released here, since the fixture's object is
  // not freed as a whole.
  gen_free_and_null(&r_.dbg.fileName);
  EXPECT_EQ(ST_RunTimeRelocateDloFile(nullptr), 0);
}

TEST_F(DbgTables, ReloadedTablesCatchUpWithWhatTheObjectApplied) {
  const List a(0x100, 0x200, 0x300);
  STDbg_OffsetDbg(&r_.dbg, &a);
  // Symbols read afresh stand at no offset.
  r_.syms[4].value = 0x3000;
  STDbg_RelocateReloadedTables(&r_.dbg, 0, 1);
  EXPECT_EQ(value(4), 0x3200u);
  // This list does not name .hot, so the procedure had moved by the text base, from 0x5000 to
  // 0x5100. Moving it again with the symbols would give 0x5200.
  EXPECT_EQ(adr(r_.procs[0].begin), 0x5100u);  // procedures were kept
}

TEST_F(Reloc, SectionOffsetOfAnAddress) {
  dnmasm::DnmPtr m(dnmasm::Assemble(program(true), "/r/a.dnm"));
  ASSERT_TRUE(m);
  const List a(0x100, 0x200, 0x300, 0x400);
  ST_OffsetDnmFile(m.get(), &a);
  STSection* data = STDnm_SectionFromName(m.get(), ".data");
  // The offset of the data base is added: 0x10 + 0x200. The dataInText base of 0x400 plays no part
  // for this section.
  EXPECT_EQ(ST_OffsetAdrFromSection(data, 0x10), 0x210u);
  // All ones stands for no address and comes back unchanged, as does an address given without a
  // section.
  EXPECT_EQ(ST_OffsetAdrFromSection(data, ~uint64_t(0)), ~uint64_t(0));
  EXPECT_EQ(ST_OffsetAdrFromSection(nullptr, 0x10), 0x10u);
  // Once the init fix-up is marked as done, the address comes back unchanged even though the
  // offsets are still applied.
  m->fInitOffsetsDone = 1;
  EXPECT_EQ(ST_OffsetAdrFromSection(data, 0x10), 0x10u);
  (void)sections;
  (void)labels;
}

// Objects loaded from a .dla after their name map was offset come in at
// the same offsets, with the update hooks that load the linked records.
TEST_F(Reloc, LoadedObjectsTakeTheirNameMapsOffsetsAndUpdateHooks) {
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
  char tmpl[] = "/tmp/st_reloc.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  std::vector<std::pair<std::string, STDbg*>> objects;
  std::vector<std::string> magics;
  for (int i = 0; i < 2; ++i) {
    STDbg* o = sttest::kitchen_sink(41);
    // Both objects are built alike, so each gets a magic of its own, which its record in the name
    // map repeats.
    gen_hook_free(o->magic);
    magics.push_back("..bof.o" + std::to_string(i) + ".2Edlo..b..5f3e2a10..0000123" + std::to_string(i));
    o->magic = gen_strdup(magics.back().c_str());
    objects.emplace_back("o" + std::to_string(i) + ".dlo", o);
  }
  // The answer holds the position of each object in the archive, in the order given. The records
  // below need these positions, so the archive is written first.
  const std::vector<uint64_t> at = sttest::write_dla(dir, dir + "/t.dla", objects);
  for (auto& o : objects) STDbg_Free(o.second);
  ASSERT_EQ(at.size(), 2u);
  dnmasm::Description p;
  // This is the same version the objects were built with.
  p.version = 41;
  for (int i = 0; i < 2; ++i) {
    dnmasm::DloFile f;
    f.name = f.baseName = "o" + std::to_string(i) + ".dlo";
    f.magic = magics[size_t(i)];
    f.dlaOffset = at[size_t(i)];
    p.dloFiles.push_back(f);
  }
  STSymTab* s = ST_CreateSymTab(nullptr, nullptr, nullptr, nullptr);
  STDnm* d = dnmasm::Assemble(p, dir + "/t.dnm");
  ASSERT_NE(d, nullptr);
  gen_hook_free(d->dlaFileName);
  d->dlaFileName = gen_strdup((dir + "/t.dla").c_str());
  ASSERT_EQ(ST_AttachDnm(s, d, 0, 0), 0);
  const List a(0x100, 0x200, 0x300);
  // No object is loaded yet, so the offsets can only reach the objects when they are loaded later.
  ST_OffsetDnmFile(d, &a);

  auto* dlos = static_cast<STDloFile*>(*STDnm_TableArrayField(d, STDNM_DloFiles));
  STDbg* o0 = ST_LoadDloFileFromDloFileInfo(&dlos[0], 0, 1);
  ASSERT_NE(o0, nullptr);
  auto* procs = static_cast<STProc*>(o0->tables[STDBG_PROCS].array);
  const int32_t n = o0->tables[STDBG_PROCS].count;
  ASSERT_GT(n, 0);
  const STProc& g = procs[n - 1];  // g was built at [0x1100, 0x1140)
  // The text base of 0x100 was applied during loading: 0x1100 became 0x1200.
  EXPECT_EQ(adr(g.begin), 0x1200u);
  EXPECT_EQ(adr(g.end), 0x1240u);
  EXPECT_TRUE(o0->fOffset);
  EXPECT_EQ(o0->nextUpdate, &STDbg_LoadNextUpdate);
  EXPECT_EQ(o0->prevUpdate, &STDbg_LoadPrevUpdate);
  // Without a linked record there is no next update, and asking for it does not load the other
  // object.
  EXPECT_EQ(STDbg_NextUpdate(o0), nullptr);
  EXPECT_EQ(dlos[1].dbg, nullptr);
  dlos[0].nextUpdateDloFile = &dlos[1];
  // With the link in place, the hook loads the second object on demand and enters it in its
  // record. It arrives at the map's offsets too.
  STDbg* o1 = STDbg_NextUpdate(o0);
  ASSERT_NE(o1, nullptr);
  EXPECT_EQ(o1, dlos[1].dbg);
  auto* procs1 = static_cast<STProc*>(o1->tables[STDBG_PROCS].array);
  EXPECT_EQ(adr(procs1[o1->tables[STDBG_PROCS].count - 1].begin), 0x1200u);
  dlos[0].nextUpdateDloFile = nullptr;
  ST_FreeSymTab(s);
  std::filesystem::remove_all(dir);
}

// The two ways attaching and finding a map by its executable move it: an
// update takes its original's static offsets as its run-time offsets, and
// asking for the executable's map with other offsets re-offsets it.
TEST_F(Reloc, AttachAndExecutableLookupApplyOffsets) {
  STSymTab* s = ST_CreateSymTab(nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(s, nullptr);
  char tmpl[] = "/tmp/st_reloc_exec.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string exec = std::string(tmpl) + "/prog";
  { std::ofstream(exec) << "x"; }
  gen_stat_t st{};
  ASSERT_EQ(gen_stat(exec.c_str(), &st), 0);

  dnmasm::Description p = program(true);
  p.magic = "prog-magic";
  STDnm* o = dnmasm::Assemble(p, "/r/prog.dnm");
  ASSERT_NE(o, nullptr);
  o->execFileName = gen_strdup(exec.c_str());
  // The map carries the real modification time of the file just written, so that map and
  // executable agree when the lookup is made by executable name.
  o->execFileMtime = ST_TimeTToTime(st.mtime);
  const List a(0x100, 0x200, 0x300);
  // The original must have its offsets before the update is attached, because attaching is when
  // the update takes them over.
  ST_OffsetDnmFile(o, &a);
  ASSERT_EQ(ST_AttachDnm(s, o, 0, 0), 0);

  dnmasm::Description u;
  u.magic = "upd";
  u.isUpdate = true;
  // This equals the magic of the original, which is how attaching finds the map to link to.
  u.updateMagic = "prog-magic";
  u.labels = {label("urt", 1, 2, 0x1030, -1, kRunTimeListBit), label("ufix", 1, 2, 0x1040)};
  STDnm* upd = dnmasm::Assemble(u, "/r/upd.dnm");
  ASSERT_NE(upd, nullptr);
  ASSERT_EQ(ST_AttachDnm(s, upd, 0, 0), 0);
  EXPECT_EQ(upd->origDnm, o);
  EXPECT_TRUE(upd->fRunTimeOffset);
  // The original's text base moves the run-time label: 0x1030 + 0x100. The ordinary label ufix
  // stays, as the offsets are not applied to the update as static ones.
  EXPECT_EQ(labelAdr(upd, "urt"), 0x1130u);
  EXPECT_EQ(labelAdr(upd, "ufix"), 0x1040u);

  const List b(0x500, 0x200, 0x300);
  // With 0 here, a map at other offsets does not count as a match and is left alone. With 1, as
  // below, it is moved to the new offsets and returned, taking f from 0x1110 to 0x1510.
  EXPECT_EQ(ST_DnmFromExecFileNameAndOffsets(s, exec.c_str(), &b, 0, 0), nullptr);
  EXPECT_EQ(labelAdr(o, "f"), 0x1110u);
  EXPECT_EQ(ST_DnmFromExecFileNameAndOffsets(s, exec.c_str(), &b, 1, 0), o);
  EXPECT_EQ(labelAdr(o, "f"), 0x1510u);
  EXPECT_TRUE(ST_NamedAdrListEqual(o->offsets, &b));
  ST_FreeSymTab(s);
  std::filesystem::remove_all(tmpl);
}

}  // namespace

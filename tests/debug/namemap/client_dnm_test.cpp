// Client dispatches that find their symbol table through a name map, and
// the section of a link label.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "namemap/dnm_assembler.h"
#include "base/st_client.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmrec.h"
#include "base/st_string.h"
#include "symtab/st_symtab.h"
#include "base/st_test_util.h"
#include "namemap/st_dnmlookup.h"

namespace {

using sttest::Messages;

using dnmasm::DnmPtr;

// Checks two things that users of a name map depend on: that the STClient_ wrappers reach the
// callbacks of the symbol table in the map's symTab, and that ST_SectionFromLinkLabel picks the
// right section. The first test records each callback in a Calls object, then takes away the map,
// the symbol table and the callbacks to see what the wrappers answer. The second lays out a small
// map with dnmasm and looks its labels up, first by address and class, then by section id.
class ClientDnm : public sttest::FreshFlags {};

// Passed to ST_CreateSymTab as client data and handed back to the callbacks as d. The lambdas
// capture nothing, so this is their only way to record a call.
struct Calls {
  std::vector<std::string> seen;
  static Calls* of(void* d) { return static_cast<Calls*>(d); }
};

TEST_F(ClientDnm, RelocationAndSourceFileDispatchGoThroughTheNameMapsSymbolTable) {
  STClient table;
  STClient_InitDefault(&table);
  table.RunTimeRelocateBegin = [](void* d, STDnm*) {
    Calls::of(d)->seen.push_back("begin");
    return 0;
  };
  table.RunTimeAddressFromName = [](void* d, GAdr* result, STDnm*, const char* name) {
    Calls::of(d)->seen.push_back(std::string("name ") + name);
    *result = gadr_make(0x4000);
    return 0;
  };
  table.RunTimeRelocateEnd = [](void* d, STDnm*) {
    Calls::of(d)->seen.push_back("end");
    // Not 0, so that finding it again in the check below shows the wrapper passes the callback's
    // result through.
    return 5;
  };
  table.ResolveSourceFileName = [](void* d, STSourceFile* f) {
    Calls::of(d)->seen.push_back("resolve " + std::to_string(f->iFile));
    return 0;
  };
  Calls calls;
  STSymTab* s = ST_CreateSymTab(&table, &calls, nullptr, nullptr);
  ASSERT_NE(s, nullptr);
  DnmPtr dnm(STDnm_Create(43, "c.dnm"));
  dnm->symTab = s;
  STSourceFile file{};
  file.dnm = dnm.get();
  file.iFile = 3;
  // Starts at 1, so reading 0x4000 afterwards proves that the callback wrote through result.
  GAdr adr = gadr_make(1);
  EXPECT_EQ(STClient_RunTimeRelocateBegin(dnm.get()), 0);
  EXPECT_EQ(STClient_RunTimeAddressFromName(&adr, dnm.get(), "main"), 0);
  EXPECT_EQ(adr.low, 0x4000u);
  EXPECT_EQ(STClient_RunTimeRelocateEnd(dnm.get()), 5);
  EXPECT_EQ(STClient_ResolveSourceFileName(&file), 0);
  EXPECT_EQ(calls.seen, (std::vector<std::string>{"begin", "name main", "end", "resolve 3"}));

  // Nothing is called without a name map or a symbol table behind it.
  calls.seen.clear();
  EXPECT_EQ(STClient_RunTimeRelocateBegin(nullptr), -1);
  EXPECT_EQ(STClient_ResolveSourceFileName(nullptr), -1);
  // The zeroed file has a null dnm, so no symbol table can be reached from it.
  STSourceFile orphan{};
  EXPECT_EQ(STClient_ResolveSourceFileName(&orphan), -1);
  dnm->symTab = nullptr;
  EXPECT_EQ(STClient_RunTimeRelocateEnd(dnm.get()), -1);
  EXPECT_EQ(STClient_RunTimeAddressFromName(&adr, dnm.get(), "main"), -1);
  EXPECT_TRUE(calls.seen.empty());

  // The defaults: no relocation, no address, no resolved name.
  ST_SetClient(s, nullptr, nullptr);
  dnm->symTab = s;
  // Without callbacks the answers are 3 or 1 instead of -1, which keeps a client that does not
  // answer apart from a missing symbol table.
  EXPECT_EQ(STClient_RunTimeRelocateBegin(dnm.get()), 3);
  EXPECT_EQ(STClient_RunTimeAddressFromName(&adr, dnm.get(), "main"), 3);
  EXPECT_TRUE(gadr_is_invalid(&adr));
  EXPECT_EQ(STClient_ResolveSourceFileName(&file), 1);
  // Unlinked before s is freed, because dnm lives until the end of the scope and would otherwise
  // hold a dangling pointer.
  dnm->symTab = nullptr;
  ST_FreeSymTab(s);
}

// The names come from the address in decimal: 0x1100 gives l4352. Labels that share an address
// therefore share names, which does no harm because the cases are checked by position.
dnmasm::Label label(uint64_t adr, uint8_t sc, uint8_t llc, uint32_t flags = 0, int32_t id = -1) {
  dnmasm::Label l;
  l.useName = l.mangledName = l.linkName = "l" + std::to_string(adr);
  l.address = adr;
  l.size = 4;
  l.sc = sc;
  l.llc = llc;
  l.flags = flags;
  l.sectionId = id;
  return l;
}

std::string section_name(const STLinkLabel* l) {
  const STSection* s = ST_SectionFromLinkLabel(l);
  return s != nullptr ? STDnm_StringFromIss(l->dnm, uint64_t(s->name)) : "<none>";
}

TEST_F(ClientDnm, SectionOfALinkLabel) {
  dnmasm::Description d;
  // Text and data overlap, so the text flag decides.
  d.sections = {dnmasm::MakeSection(".text", 0x1000, 0x2000, 1, 7), dnmasm::MakeSection(".data", 0x1000, 0x3000, 2, 8)};
  struct Case {
    dnmasm::Label l;
    const char* want;
  } cases[] = {
      {label(0x1100, 1, 2), ".text"},           // Text
      {label(0x1100, 16, 1), ".text"},          // Data-In-Text
      {label(0x1100, 2, 1), ".data"},           // Data
      {label(0x2100, 2, 1), ".data"},
      {label(0x2100, 1, 2), ".data"},           // only data covers it
      {label(0x9000, 1, 2), "<none>"},
      {label(0x1100, 4, 1), "<none>"},          // Register
      {label(0x1100, 19, 1), "<none>"},         // Reg-Plus-Offset
      {label(0, 1, 11), "<none>"},              // Undefined at 0
      {label(dnmasm::kNoAddress, 1, 11), "<none>"},
      {label(0x1100, 1, 11), ".text"},          // Undefined with an address
      {label(0x1100, 1, 2, 1u << 5), "<none>"},
      {label(0x1100, 1, 2, 1u << 15), "<none>"},
      {label(0x1100, 1, 2, 1u << 16), "<none>"},
      {label(0x1100, 1, 2, 1u << 18), "<none>"},
      {label(0x1100, 1, 2, 1u << 4), ".text"},
  };
  // The assembler keeps the order of the labels, so labels[i] below belongs to cases[i].
  for (const Case& c : cases) d.labels.push_back(c.l);
  DnmPtr m(dnmasm::Assemble(d, "sec.dnm"));
  ASSERT_NE(m, nullptr);
  ASSERT_TRUE(m->textDataOverlap);
  auto* labels = static_cast<STLinkLabel*>(*STDnm_TableArrayField(m.get(), STDNM_Labels));
  Messages msgs;
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(section_name(&labels[i]), cases[i].want) << i;
  EXPECT_EQ(msgs.size(), 0u) << msgs.text();

  // With section ids the label's id answers, whatever its address says.
  m->labelsHaveSectionIds = 1;
  labels[0].sectionId = 8;
  labels[6].sectionId = 7;
  EXPECT_EQ(section_name(&labels[0]), ".data");
  EXPECT_EQ(section_name(&labels[6]), ".text");
  // No section has id -1, and the address 0x1100 does not serve as a fallback.
  labels[0].sectionId = -1;
  EXPECT_EQ(section_name(&labels[0]), "<none>");

  EXPECT_EQ(ST_SectionFromLinkLabel(nullptr), nullptr);
  STLinkLabel loose{};
  loose.sc = 4;
  EXPECT_EQ(ST_SectionFromLinkLabel(&loose), nullptr);
  EXPECT_TRUE(msgs.contains("[ST_SectionFromLinkLabel]: unattached link label!")) << msgs.text();
}

}  // namespace

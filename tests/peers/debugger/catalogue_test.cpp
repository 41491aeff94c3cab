// The debugger's own catalogue, read from the golden format file, and the
// numbering it gives itself.
#include <gtest/gtest.h>

#include <algorithm>

#include "child.h"
#include "dbg_catalogue.h"
#include "dbg_host.h"

using namespace vekdbg;

namespace {

// The counts and the spot checks pin the golden file's contents, so adding a request, host
// function or field name there means updating the numbers here. The order is by byte value, upper
// case before lower case, which is why "ApRegNo" comes first.
TEST(Catalogue, GoldenFileGivesBothCataloguesAndTheDictionary) {
  const Catalogue& c = Catalogue::builtin();
  ASSERT_EQ(c.requests().size(), 84u);
  ASSERT_EQ(c.hosts().size(), 71u);
  const auto& names = c.field_names();
  ASSERT_EQ(names.size(), 388u);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(names.front(), "ApRegNo");
  EXPECT_EQ(names[22], "adr");
  EXPECT_EQ(names[23], "adrBreak");
  EXPECT_EQ(names.back(), "x");
  // Strictly less, so a repeated name fails as well as a misplaced one.
  for (const auto* list : {&c.requests(), &c.hosts()})
    for (size_t i = 1; i < list->size(); ++i) EXPECT_LT((*list)[i - 1].name, (*list)[i].name);
  EXPECT_EQ(c.hosts().back().name, "uSbFNearest");
  // A request without fields is still found by name; its format is just empty.
  EXPECT_EQ(c.request("InitializeInstInfo")->fmt, "");
  const MessageFormat* mmu = c.request("IsMMUEnabled");
  EXPECT_TRUE(mmu->inputs.empty());
  ASSERT_EQ(mmu->outputs.size(), 1u);
  EXPECT_EQ(mmu->outputs[0].type.kind, FieldType::Kind::U4);
}

TEST(Catalogue, TheRuntimeFileEqualsTheBuiltInCopy) {
  Catalogue c = Catalogue::from_file(vektest::source_path("tests/services/cpu/fmt_golden.txt"));
  EXPECT_EQ(c.field_names(), Catalogue::builtin().field_names());
  // Must stop the test on a mismatch, since the loop below indexes both lists with the same i.
  ASSERT_EQ(c.requests().size(), Catalogue::builtin().requests().size());
  for (size_t i = 0; i < c.requests().size(); ++i) EXPECT_EQ(c.requests()[i].fmt, Catalogue::builtin().requests()[i].fmt);
}

TEST(Catalogue, FormatTypesParse) {
  using K = FieldType::Kind;
  // The bar parts inputs from outputs: "real" is a record whose "vals" holds 3 elements of 4
  // bytes, and "dbl" is the single output.
  MessageFormat d = parse_format("DoubleFReal96", "real:{vals:%ar%(3, %u4%) } | dbl:%r8% ");
  ASSERT_EQ(d.inputs.size(), 1u);
  const FieldType& vals = d.inputs[0].type.fields.at(0).type;
  EXPECT_EQ(vals.kind, K::FixedArray);
  EXPECT_EQ(vals.fixedCount, 3u);
  EXPECT_EQ(vals.elemSize, 4u);
  EXPECT_EQ(d.outputs.at(0).type.kind, K::R8);
  const MessageFormat* fm = Catalogue::builtin().request("FormatMemory");
  const FieldType& addrs = fm->inputs[0].type.fields.at(3).type;
  EXPECT_EQ(addrs.kind, K::List);
  // The length of this list is carried by a named field, unlike the fixed array above.
  EXPECT_EQ(addrs.countField, "numAddrs");
  EXPECT_EQ(addrs.element->kind, K::Addr);
  const MessageFormat* ft = Catalogue::builtin().request("GetFunctionTable");
  EXPECT_EQ(ft->outputs[0].type.fields[0].type.fixedCount, 83u);
  const MessageFormat* nf = Catalogue::builtin().request("NextFrame");
  const auto& cntx = nf->inputs[0].type.fields;
  // Looked up by name, so the test doesn't depend on where the field stands in the record.
  auto saved = std::find_if(cntx.begin(), cntx.end(), [](const FieldDef& f) { return f.name == "savedStates"; });
  ASSERT_NE(saved, cntx.end());
  EXPECT_EQ(saved->type.kind, K::Handle);
  EXPECT_EQ(cntx[0].type.kind, K::Addr);
}

TEST(Catalogue, MalformedFormatsAreRefused) {
  // Among these are an unclosed record, an unknown type, a name in place of an array count, a
  // field lacking its closing blank and a second bar.
  const char* bad[] = {"adr:{", "adr:%u3% ", "a:*(n)[%u4%] ", "a:%ar%(CharBufferSize, %u1%) ", "a:%u4%", "a:%u4% | b:%u4% | "};
  for (const char* f : bad) EXPECT_THROW(parse_format("Bad", f), std::runtime_error) << f;
  EXPECT_THROW(Catalogue::from_text("request 1 A \"\"\n"), std::runtime_error);  // index out of order
  EXPECT_THROW(Catalogue::from_text("bogus\n"), std::runtime_error);
}

TEST(Catalogue, DebuggerNumbersEveryFieldThreeAboveTheService) {
  Debugger dbg;
  const auto& golden = Catalogue::builtin().field_names();
  // Numbers are sorted position plus 3: "ApRegNo" at 0 gets 3, and "adr" at 22 gets 25.
  for (size_t i = 0; i < golden.size(); ++i) EXPECT_EQ(dbg.dictionary().number(golden[i]), int32_t(i + 3)) << golden[i];
  // The fixed list tags fall on names that never stand beside a list.
  EXPECT_EQ(*dbg.dictionary().name(22), "address");
  // Number 23 is thus golden position 20, not the "adrBreak" found at position 23.
  EXPECT_EQ(*dbg.dictionary().name(23), "addrs");

  Options o;
  o.dropNames = {"ret"};
  Debugger dropped(o);
  EXPECT_EQ(dropped.dictionary().number("ret"), -1);
  // One name fewer, but the three numbers below the first golden name count too: 388 + 3 - 1 =
  // 390.
  EXPECT_EQ(dropped.dictionary().names().size(), golden.size() + 2);
}

}  // namespace

// Named address lists: find by name and by section base, equality, zero
// test, copy, free and the difference of two lists.

#include <gtest/gtest.h>

#include <string>

#include "namemap/dnm_assembler.h"
#include "gen_mem.h"
#include "gen_str.h"
#include "namemap/st_dnm.h"
#include "namemap/st_namedadr.h"
#include "base/st_test_util.h"

namespace {

using sttest::FreshFlags;

// Exercises named address lists on three members that start all zero: a_ and b_ serve as operands
// and out_ receives results. Tests build entries with fill() and compare addresses as plain
// integers through value(). The address mode is shared by the whole process, so it is switched to
// 64 bits for each test and put back afterwards, once the lists are freed.
class NamedAdr : public FreshFlags {
 protected:
  void SetUp() override {
    FreshFlags::SetUp();
    savedMode_ = gadr_get_mode();
    gadr_set_mode(GADR_MODE_64BIT);
  }
  void TearDown() override {
    // Runs for lists a test never filled or has already freed, so freeing must leave a list that
    // can be freed again.
    for (STNamedAdrList* l : {&a_, &b_, &out_}) ST_NamedAdrListFree(l);
    gadr_set_mode(savedMode_);
    FreshFlags::TearDown();
  }
  static void fill(STNamedAdrList* l, std::initializer_list<std::pair<const char*, uint64_t>> e) {
    // Expects an empty list: count is not reset and old entries would be lost. The extra element
    // keeps the allocation from being empty when e is.
    l->entries = static_cast<STNamedAdr*>(gen_hook_calloc(e.size() + 1, sizeof(STNamedAdr)));
    for (const auto& [name, adr] : e) {
      l->entries[l->count].name = gen_strdup(name);
      l->entries[l->count].address = gadr_make(adr);
      ++l->count;
    }
  }
  static uint64_t value(const GAdr& g) { return gadr_to_u64(&g); }
  STNamedAdrList a_{}, b_{}, out_{};
  GAdrMode savedMode_ = GADR_MODE_64BIT;
};

TEST_F(NamedAdr, FindByNameIgnoringCaseThenBySectionBase) {
  fill(&a_, {{".text", 0x100}, {".data", 0x200}});
  a_.bssBase = gadr_make(0x7000);
  a_.textBase = gadr_make(0x1000);
  GAdr out = gadr_make(99);
  EXPECT_EQ(ST_NamedAdrListFind(&a_, ".TEXT", &out, nullptr), 0);
  EXPECT_EQ(value(out), 0x100u);
  // Without a name map, .bss cannot be tied to a section class, so bssBase is not used; the miss
  // also sets out to 0.
  EXPECT_EQ(ST_NamedAdrListFind(&a_, ".bss", &out, nullptr), 1);
  EXPECT_EQ(value(out), 0u);

  dnmasm::Description d;
  dnmasm::Section bss;
  bss.name = ".bss";
  bss.begin = 0x9000;
  bss.end = 0x9100;
  bss.sc = 3;
  dnmasm::Section info;
  info.name = ".comment";
  info.begin = info.end = 0;
  info.sc = 11;
  d.sections = {bss, info};
  STDnm* dnm = dnmasm::Assemble(d, "s.dnm");
  ASSERT_NE(dnm, nullptr);
  // The answer is the list's bssBase, not the 0x9000 where the section begins in the map.
  EXPECT_EQ(ST_NamedAdrListFind(&a_, ".bss", &out, dnm), 0);
  EXPECT_EQ(value(out), 0x7000u);
  EXPECT_EQ(ST_NamedAdrListFind(&a_, ".comment", &out, dnm), 1);  // Info has no base
  EXPECT_EQ(ST_NamedAdrListFind(&a_, ".none", &out, dnm), 1);
  // A null result pointer asks only whether the name is found.
  EXPECT_EQ(ST_NamedAdrListFind(&a_, ".text", nullptr, dnm), 0);
  STDnm_Free(dnm);
}

TEST_F(NamedAdr, DiffOfTwoListsWithoutANameMap) {
  fill(&a_, {{"text", 0x100}});
  fill(&b_, {{"TEXT", 0x40}, {"data", 0x10}});
  a_.textBase = gadr_make(0x5000);
  b_.textBase = gadr_make(0x1000);
  a_.bssBase = gadr_make(0x10);
  b_.bssBase = gadr_make(0x20);
  // Set beforehand to show that the difference clears old flags.
  out_.flags = 0x1234;
  ASSERT_EQ(ST_NamedAdrListDiff(&out_, &a_, &b_, nullptr), 0);
  ASSERT_EQ(out_.count, 2);
  EXPECT_STREQ(out_.entries[0].name, "text");
  EXPECT_EQ(value(out_.entries[0].address), 0xc0u);
  EXPECT_STREQ(out_.entries[1].name, "data");
  // data is only in b_, so it counts as 0 in a_, and 0 - 0x10 wraps around in 64 bits.
  EXPECT_EQ(value(out_.entries[1].address), uint64_t(0) - 0x10);
  EXPECT_EQ(value(out_.textBase), 0x4000u);
  EXPECT_EQ(value(out_.bssBase), uint64_t(0) - 0x10);
  EXPECT_EQ(out_.flags, 0u);
}

TEST_F(NamedAdr, EqualityZeroCopyAndFree) {
  fill(&a_, {{"x", 1}, {"y", 2}});
  fill(&b_, {{"Y", 2}, {"X", 1}});
  EXPECT_TRUE(ST_NamedAdrListEqual(&a_, &b_));  // any order, names folded
  b_.entries[0].address = gadr_make(3);
  EXPECT_FALSE(ST_NamedAdrListEqual(&a_, &b_));
  // Undoes the change to Y, so that dataBase alone makes the next comparison fail.
  b_.entries[0].address = gadr_make(2);
  b_.dataBase = gadr_make(8);
  EXPECT_FALSE(ST_NamedAdrListEqual(&a_, &b_));

  ASSERT_EQ(ST_NamedAdrListCopy(&out_, &b_), 0);
  EXPECT_TRUE(ST_NamedAdrListEqual(&out_, &b_));
  // The copy has its own array and names, so TearDown can free both lists.
  EXPECT_NE(out_.entries, b_.entries);
  EXPECT_NE(out_.entries[0].name, b_.entries[0].name);

  EXPECT_FALSE(ST_NamedAdrListIsZero(&a_));
  ST_NamedAdrListFree(&a_);
  EXPECT_EQ(a_.count, 0);
  EXPECT_EQ(a_.entries, nullptr);
  EXPECT_TRUE(ST_NamedAdrListIsZero(&a_));
  // No list is the same as an all-zero list.
  EXPECT_TRUE(ST_NamedAdrListEqual(nullptr, &a_));
  EXPECT_FALSE(ST_NamedAdrListEqual(nullptr, &b_));
  b_.bssBase = gadr_make(1);
  ST_NamedAdrListFree(&b_);
  EXPECT_EQ(value(b_.bssBase), 1u);  // the bases stay
}

}  // namespace

// Start values, ownership and member operations of the CPU-service records.

#include <gtest/gtest.h>

#include <random>

#include "cpu_test_util.h"

using namespace cputest;

namespace {

// All ones in both words marks an address nobody has set; zero is a real value here, so the two
// checks are not interchangeable.
bool invalid(const GAdr& a) { return a.low == 0xFFFFFFFFu && a.high == 0xFFFFFFFFu; }
bool zero(const GAdr& a) { return a.low == 0 && a.high == 0; }

TEST(Records, StartValues) {
  ProcInfoRecord p;
  EXPECT_TRUE(invalid(p.procAdr) && invalid(p.procEndAdr) && invalid(p.procRomDelta) &&
              invalid(p.procEndOfPrologue));
  EXPECT_EQ(p.getRSO(), 0u);
  EXPECT_EQ(p.procHandle64, 0u);
  CallProcInput in;
  EXPECT_EQ(in.lang, 0xFFFFFFFFu);
  // In a constructed context pc starts at zero while sp and csa start invalid.
  EXPECT_TRUE(zero(in.acntx.pc));
  EXPECT_TRUE(invalid(in.acntx.sp) && invalid(in.acntx.csa));
  EXPECT_TRUE(invalid(in.procAdr));
  CallProcOutput out;
  EXPECT_TRUE(invalid(out.reEntrant.address) && invalid(out.spillAdr) && zero(out.retCntx.pc));
  ConvertAssemblyOutput ca;
  EXPECT_EQ(ca.fDefaultOutputIsBigEndian, 1);
  // The constructor leaves the flag at 1 and the init function sets it to 0, so the two are not
  // equivalent starting points.
  init_ConvertAssemblyOutput(&ca);
  EXPECT_EQ(ca.fDefaultOutputIsBigEndian, 0);
  EXPECT_EQ(ReadBlockInput().space, 64u);
  EXPECT_EQ(FormatMemoryInput().space, 64u);
  RegInfoRecord ri;
  EXPECT_EQ(ri.readPerms, 3);
  EXPECT_EQ(ri.writePerms, 3);
  EXPECT_TRUE(invalid(ri.regAdr));
  EXPECT_EQ(FPReturnInfoOutput().doNotCache, 1);
  EXPECT_EQ(MemSpaceInfo().bytesPerAddressUnit, 1u);
  EXPECT_EQ(ConvertFloatInput().cb, 0xFFFFFFFFu);
  EXPECT_TRUE(invalid(InstRecord().adr));
  EXPECT_TRUE(invalid(StackOffsetRecord().procOffset));
  EXPECT_TRUE(invalid(CallProcLocation().copyAddress));
  EXPECT_TRUE(invalid(SectionInfoRecord().offset));
  EXPECT_TRUE(invalid(SpecialAdrsRecord().adrCall2));
  EXPECT_TRUE(invalid(DisassembleInput().address));
  CntxRecord c;
  init_CntxRecord(&c);
  c.clear();
  // Here pc is invalid, unlike the zero pc of the constructed acntx above.
  EXPECT_TRUE(invalid(c.pc) && invalid(c.csa));
  EXPECT_EQ(c.stackDiscontinuityType, 0);
  DoRegChipSpecificInput di;
  di.procStart = gadr_make(0x40);
  di.RSO = 7;
  // This init is partial: procStart keeps the 0x40 given before the call, while RSO goes from 7
  // back to 0.
  init_DoRegChipSpecificInput(&di);
  EXPECT_EQ(gadr_to_u64(&di.procStart), 0x40u);
  EXPECT_EQ(di.RSO, 0u);
}

// The accessors answer the 32-bit field until the 64-bit one is set, which then wins: RSO 0x10
// gives 0x10, and adding RSO64 0x20 gives 0x20.
TEST(Records, SixtyFourBitAccessors) {
  ProcInfoRecord p;
  p.RSO = 0x10;
  EXPECT_EQ(p.getRSO(), 0x10u);
  p.RSO64 = 0x20;
  EXPECT_EQ(p.getRSO(), 0x20u);
  p.frameSize = 4;
  EXPECT_EQ(p.getFrameSize(), 4u);
  CallProcArgInfo a;
  a.byteSize = 3;
  EXPECT_EQ(a.getByteSize(), 3u);
  // This size needs bit 32, so an answer cut to 32 bits would be 0.
  a.byteSize64 = 0x1'00000000ull;
  EXPECT_EQ(a.getByteSize(), 0x1'00000000ull);
  DoRegChipSpecificInput d;
  d.FRAME_SIZE = 8;
  d.FRAME_SIZE64 = 16;
  EXPECT_EQ(d.getFrameSize(), 16u);
}

TEST(Records, ValueConstructorsCopy) {
  StrictHeap heap;
  {
    const uint8_t bytes[] = {1, 2, 3};
    DisassembleInput d(gadr_make(0x100), 3, bytes);
    EXPECT_EQ(d.opcode[2], 3);
    // Words pair up as low, then high: {0x20, 1} becomes 0x1'00000020, and the count 4 is in
    // words, not addresses.
    uint32_t words[] = {0x10, 0, 0x20, 1};
    FormatMemoryInput f("hex", 1, 2, words, 4);
    EXPECT_EQ(gadr_to_u64(&f.addrs[1]), 0x1'00000020ull);
    EXPECT_STREQ(f.formatName, "hex");
    RegInfoRecord r("x0", "tab", "grp", nullptr);
    EXPECT_STREQ(r.grpName, "grp");
    EXPECT_EQ(r.readPerms, 3);
    FPReturnInfoOutput o;
    o.setRegName("d0");
    // The second name replaces the first, and anything held for the first must be released for the
    // live count to end at 0.
    o.setRegName("s0");
    EXPECT_STREQ(o.usedReg, "s0");
    EXPECT_EQ(o.doubleReg, nullptr);
  }
  EXPECT_EQ(heap.live, 0);
}

TEST(AttrList, Operations) {
  StrictHeap heap;
  {
    AttrList l;
    EXPECT_EQ(l.add("K", "1"), 1);
    // A repeated key is accepted, but find keeps answering the value added first.
    EXPECT_EQ(l.add("K", "2"), 1);
    const char* v = nullptr;
    EXPECT_EQ(l.find("K", &v), 1);
    EXPECT_STREQ(v, "1");
    l.addNumber("N", -5);
    EXPECT_EQ(l.find("N", &v), 1);
    EXPECT_STREQ(v, "-5");
    uint32_t u = 0;
    EXPECT_EQ(l.getUnsigned("N", &u), 1);
    // The text "-5" is read as a signed number and wraps to 2^32 - 5.
    EXPECT_EQ(u, 0xFFFFFFFBu);
    struct {
      const char* value;
      uint32_t number;
      // Numbers stop at the signed 32-bit limits, trailing letters are ignored, and text without
      // digits reads as 0. The flag is 1 for a nonzero number, so "2" sets it and "yes" does not.
      uint8_t flag;
    } cases[] = {{"12abc", 12, 1},       {"99999999999", 2147483647u, 1},
                 {"-99999999999", 0x80000000u, 1}, {" +7", 7, 1},
                 {"0", 0, 0},            {"2", 2, 1},
                 {"yes", 0, 0}};
    for (auto& c : cases) {
      AttrList one;
      one.add("k", c.value);
      // Neither start value is an expected result, so an output left unwritten shows up.
      uint32_t n = 1;
      uint8_t f = 9;
      EXPECT_EQ(one.getUnsigned("k", &n), 1) << c.value;
      EXPECT_EQ(n, c.number) << c.value;
      EXPECT_EQ(one.getFlag("k", &f), 1) << c.value;
      EXPECT_EQ(f, c.flag) << c.value;
    }
    uint8_t f = 7;
    EXPECT_EQ(l.getFlag("missing", &f), 0);
    EXPECT_EQ(f, 7);
    // A null value is stored and found, but cannot be read as a number.
    l.add("nul", nullptr);
    EXPECT_EQ(l.find("nul", &v), 1);
    EXPECT_EQ(v, nullptr);
    EXPECT_EQ(l.getUnsigned("nul", &u), 0);
    l.addFlag("F", 1);
    EXPECT_EQ(l.find("F", &v), 1);
    EXPECT_STREQ(v, "1");
    AttrList copy;
    EXPECT_EQ(copy.assign(l), 1);
    EXPECT_EQ(copy.numItems, l.numItems);
    AttrList empty;
    // Assigning replaces the old contents, and an empty source leaves a null array.
    EXPECT_EQ(copy.assign(empty), 1);
    EXPECT_EQ(copy.numItems, 0u);
    EXPECT_EQ(copy.items, nullptr);
  }
  EXPECT_EQ(heap.live, 0);
  {
    // A list whose array cannot grow is left unchanged.
    AttrList l;
    l.add("a", "b");
    gen_alloc_hooks_t saved = gen_alloc_hooks;
    gen_alloc_hooks.realloc_hook = [](void*, int64_t) -> void* { return nullptr; };
    EXPECT_EQ(l.add("c", "d"), 0);
    // The hooks go back before the list is destroyed, so its memory is released through the pair
    // it came from.
    gen_alloc_hooks = saved;
    EXPECT_EQ(l.numItems, 1u);
  }
  EXPECT_EQ(heap.live, 0);
}

// Every record type filled with allocated texts and arrays releases all of
// it, through the same hook it came from.
TEST(Records, EveryTypeReleasesWhatItOwns) {
  StrictHeap heap;
  for (const CpuRecordDesc* d : cpu_record_types) {
    for (uint32_t seed = 0; seed < 10; seed++) {
      // Fixed seeds make a failing fill repeatable.
      std::mt19937 rng(seed);
      {
        AnyRecord r(*d);
        fill(*d, r.p, rng);
      }
      EXPECT_EQ(heap.live, 0) << d->name;
    }
  }
}

TEST(Records, NullArrayWithACountReleasesNothing) {
  StrictHeap heap;
  {
    MemoryFormatsOutput o;
    // The count claims five elements with no array behind it; the destructor must not walk them.
    o.numFormats = 5;
  }
  {
    // Print and pack treat a missing array as no elements.
    ValueBlock v;
    v.numBytes = 1000;
    CpuLogText t;
    print_ValueBlock(v, t);
    EXPECT_STREQ(t.text(), "{numBytes:0x3e8 block:}");
    auto m = new_message();
    pack_ValueBlock(v, *m);
  }
  EXPECT_EQ(heap.live, 0);
}

}  // namespace

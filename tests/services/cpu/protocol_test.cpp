// The CPU service's protocol description and its wire codecs.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>

#include "child.h"
#include "cpu_test_util.h"

using namespace cputest;

namespace {

// ---- Catalogues and dictionary ---------------------------------------------------

void collect_names(const CpuFieldDesc* f, uint32_t n, std::set<std::string>& out) {
  // Gathers the field names and goes down into nested records, so a name used only deep inside a
  // message is found too. The set drops repeated names.
  for (uint32_t i = 0; i < n; i++) {
    out.insert(f[i].name);
    if (f[i].rec) collect_names(f[i].rec->fields, f[i].rec->numFields, out);
  }
}

TEST(Catalogues, RowsAreSortedIndexedAndFlagged) {
  // Called before the message tables are read; the format tests begin with it as well.
  ASSERT_EQ(cpu_protocol_ready(), 1);
  struct {
    const STPMessageDesc* rows;
    uint32_t n;
  } cats[] = {{CPUService_msgs, CPU_NUM_REQUESTS}, {CPUService_sends, CPU_NUM_HOST_FUNCTIONS}};
  for (auto& c : cats) {
    for (uint32_t i = 0; i < c.n; i++) {
      EXPECT_EQ(c.rows[i].id, i);
      EXPECT_EQ(c.rows[i].flags, 1u);
      if (i) {
        // Strictly less, so a repeated name fails too. The order is that of strcmp, by byte and
        // not by alphabet.
        EXPECT_LT(std::strcmp(c.rows[i - 1].name, c.rows[i].name), 0) << c.rows[i].name;
      }
    }
  }
  for (uint32_t i = 0; i < CPU_NUM_REQUESTS; i++)
    EXPECT_STREQ(cpu_requests[i].name, CPUService_msgs[i].name);
  for (uint32_t i = 0; i < CPU_NUM_HOST_FUNCTIONS; i++)
    EXPECT_STREQ(cpu_host_functions[i].name, CPUService_sends[i].name);
  // These rows pin the byte order: '_' comes after the capital letters, so Set_vfUseCache follows
  // SetVCntx, and the lower-case uSbFNearest comes after every capital.
  EXPECT_STREQ(CPUService_sends[61].name, "SetQuietAccess");
  EXPECT_STREQ(CPUService_sends[62].name, "SetVCntx");
  EXPECT_STREQ(CPUService_sends[63].name, "Set_vfUseCache");
  EXPECT_STREQ(CPUService_sends[70].name, "uSbFNearest");
  // Handler slots 11-94 are a permutation of the requests.
  std::set<uint32_t> slots;
  for (const CpuMsgDesc& r : cpu_requests) slots.insert(r.slot);
  // 84 different values with the ends 11 and 94 leave no gap, since 94 - 11 + 1 = 84.
  EXPECT_EQ(slots.size(), 84u);
  EXPECT_EQ(*slots.begin(), 11u);
  EXPECT_EQ(*slots.rbegin(), 94u);
  // Neighbouring rows can lie at opposite ends of the slots, so a slot has to be read from the
  // table and cannot be computed from the row.
  EXPECT_EQ(cpu_requests[38].slot, 11u);  // GetFunctionTable
  EXPECT_EQ(cpu_requests[39].slot, 94u);  // GetInitSp
}

TEST(Catalogues, DictionaryIsTheSortedUnionOfFieldNames) {
  std::set<std::string> names;
  for (const CpuMsgDesc& m : cpu_requests) {
    collect_names(m.in, m.numIn, names);
    collect_names(m.out, m.numOut, names);
  }
  for (const CpuMsgDesc& m : cpu_host_functions) {
    collect_names(m.in, m.numIn, names);
    collect_names(m.out, m.numOut, names);
  }
  // The record types are walked on their own as well, so the names of a record count even if no
  // message contains it.
  for (const CpuRecordDesc* r : cpu_record_types) collect_names(r->fields, r->numFields, names);
  ASSERT_EQ(names.size(), 388u);
  uint32_t i = 0;
  // std::set<std::string> iterates in byte order, the order the dictionary must have: "ApRegNo" is
  // first because of its capital, "x" last at 387 of 388 names. A new field name shifts the tags
  // behind it and the fixed numbers here.
  for (const std::string& n : names) EXPECT_EQ(n, CPUService_tagNames[i++]);
  EXPECT_EQ(tag_of("ApRegNo"), 0);
  EXPECT_EQ(tag_of("adr"), 22);
  EXPECT_EQ(tag_of("adrBreak"), 23);
  EXPECT_EQ(tag_of("x"), 387);
  // Every descriptor's tag is the index of its name.
  for (const CpuRecordDesc* r : cpu_record_types)
    for (uint32_t k = 0; k < r->numFields; k++)
      EXPECT_EQ(r->fields[k].tag, tag_of(r->fields[k].name));
}

TEST(Formats, LiteralExamples) {
  cpu_protocol_ready();
  // An unknown name gives "?", so a misspelt one cannot pass for the empty format that
  // InitializeInstInfo really has.
  auto fmt = [](const char* name) -> std::string {
    for (const STPMessageDesc& r : CPUService_msgs)
      if (std::strcmp(r.name, name) == 0) return r.fmt;
    return "?";
  };
  // Inputs stand before the bar and outputs after it. An address shows as empty braces, and a
  // counted list names its count field, as in *(count)[...].
  EXPECT_EQ(fmt("AdjBpAdr"), "adr:{} slopToBegin:%u4% slopToEnd:%u4% | errMsg:%str% ret:{} ");
  EXPECT_EQ(fmt("IsMMUEnabled"), "| ret:%u4% ");
  EXPECT_EQ(fmt("DoubleFReal96"), "real:{vals:%ar%(3, %u4%) } | dbl:%r8% ");
  EXPECT_EQ(fmt("DisabledInstructions"),
            "currentInstAdr:{} insts:{count:%u4% list:*(count)[{inst:%u4% adr:{} }] } | ret:%u4% ");
  EXPECT_EQ(fmt("InitializeInstInfo"), "");
  for (const STPMessageDesc& r : CPUService_msgs) {
    // This request has neither inputs nor outputs, hence an empty format; every other one must end
    // in a blank.
    if (std::strcmp(r.name, "InitializeInstInfo") == 0) continue;
    size_t n = std::strlen(r.fmt);
    ASSERT_GT(n, 0u) << r.name;
    EXPECT_EQ(r.fmt[n - 1], ' ') << r.name;
  }
}

TEST(Formats, AllEqualTheGoldenFile) {
  cpu_protocol_ready();
  std::ifstream in(vektest::source_path("tests/services/cpu/fmt_golden.txt"));
  ASSERT_TRUE(in.good());
  std::string line;
  uint32_t lines = 0, requestChars = 0, hostChars = 0;
  while (std::getline(in, line)) {
    char kind[16], name[64];
    unsigned idx = 0;
    int used = 0;
    // %n stores how far the scan got but does not add to the result, so 3 means a full match. The
    // format is cut from that position because it contains blanks, which %s would stop at.
    ASSERT_EQ(std::sscanf(line.c_str(), "%15s %u %63s %n", kind, &idx, name, &used), 3) << line;
    std::string quoted = line.substr(size_t(used));
    ASSERT_GE(quoted.size(), 2u);
    ASSERT_EQ(quoted.front(), '"');
    ASSERT_EQ(quoted.back(), '"');
    std::string want = quoted.substr(1, quoted.size() - 2);
    const STPMessageDesc* rows = std::strcmp(kind, "request") == 0 ? CPUService_msgs : CPUService_sends;
    ASSERT_LT(idx, std::strcmp(kind, "request") == 0 ? CPU_NUM_REQUESTS : CPU_NUM_HOST_FUNCTIONS);
    EXPECT_STREQ(rows[idx].name, name);
    EXPECT_EQ(want, rows[idx].fmt) << name;
    (rows == CPUService_msgs ? requestChars : hostChars) += uint32_t(want.size());
    lines++;
  }
  // The loop only checks lines that are present. The fixed totals catch a file that lost or gained
  // some.
  EXPECT_EQ(lines, 155u);
  EXPECT_EQ(requestChars, 18274u);
  EXPECT_EQ(hostChars, 5722u);
}

// ---- Bare codecs ---------------------------------------------------------------------

TEST(BareCodecs, AddressWordsAreLowFirstWhateverTheWordOrder) {
  for (uint32_t flags : {0u, uint32_t(STP_FLAG_LOW_WORD_FIRST)}) {
    auto m = new_message(flags);
    int32_t pos = 0;
    m->beginGroup(tag_of("adr"), &pos);
    // The first member of GAdr is the low word, so the address is 0x0123456789ABCDEF and its bytes
    // go out as EF CD AB 89 67 45 23 01.
    pack_GAdr(GAdr{0x89ABCDEF, 0x01234567}, *m);
    m->endGroup(pos);
    m->beginGroup(tag_of("savedStates"), &pos);
    pack_handle64(0x0123456789ABCDEFull, *m);
    m->endGroup(pos);
    m->finalize(1);
    std::vector<uint8_t> b = body_of(*m);
    const uint8_t adr[] = {0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01};
    // Each group takes 16 bytes: code word, length word and 8 bytes of data. The address is
    // therefore at offset 8 and the handle at 24, and both together need 32.
    ASSERT_GE(b.size(), 32u);
    EXPECT_EQ(std::memcmp(&b[8], adr, 8), 0);
    // The handle follows the word-order flag: high word first unless set.
    uint32_t first;
    std::memcpy(&first, &b[24], 4);
    EXPECT_EQ(first, flags ? 0x89ABCDEFu : 0x01234567u);
    auto r = receive_body(std::vector<uint8_t>(b.begin(), b.end()), flags);
    STPScope s;
    GAdr a;
    handle64 h = 0;
    r->openGroup(tag_of("adr"), &s);
    unpack_GAdr(&a, *r, nullptr);
    r->closeGroup(s);
    r->openGroup(tag_of("savedStates"), &s);
    unpack_handle64(&h, *r, nullptr);
    r->closeGroup(s);
    EXPECT_EQ(gadr_to_u64(&a), 0x0123456789ABCDEFull);
    EXPECT_EQ(h, 0x0123456789ABCDEFull);
  }
}

TEST(BareCodecs, PrintForms) {
  struct {
    GAdr a;
    const char* text;
  } cases[] = {{gadr_invalid(), "0xffffffffffffffff"}, {gadr_make(0), "0x0"}, {gadr_make(0x1000), "0x1000"}};
  for (auto& c : cases) {
    CpuLogText t;
    print_GAdr(c.a, t);
    EXPECT_STREQ(t.text(), c.text);
  }
  CpuLogText h;
  // Unlike an address, a handle prints as 16 digits with leading zeros and no 0x.
  print_handle64(0x1234, h);
  EXPECT_STREQ(h.text(), "0000000000001234");
}

TEST(BareCodecs, MissingAddressGroupReadsAsZero) {
  auto r = receive_body({});
  STPScope s;
  // Starts out invalid, so reading 0 shows that the codec writes the address even when its group
  // is missing.
  GAdr a = gadr_invalid();
  r->openGroup(tag_of("adr"), &s);
  unpack_GAdr(&a, *r, nullptr);
  r->closeGroup(s);
  EXPECT_EQ(gadr_to_u64(&a), 0u);
}

// ---- Round trip of every record type --------------------------------------------------

class RoundTrip : public ::testing::TestWithParam<uint32_t> {};

TEST_P(RoundTrip, PackUnpackPackIsStable) {
  const CpuRecordDesc& d = *cpu_record_types[GetParam()];
  std::vector<int32_t> identity(CPU_NUM_TAGS);
  // Maps each tag to itself, so decoding with this table must give the same result as decoding
  // with none.
  for (uint32_t i = 0; i < CPU_NUM_TAGS; i++) identity[i] = int32_t(i);
  StrictHeap heap;
  for (uint32_t seed = 1; seed <= 25; seed++) {
    // Mixing the seed with the record's index gives each type and round its own data, the same on
    // every run.
    std::mt19937 rng(seed * 7919 + GetParam());
    {
      // The inner block ends the life of all records and messages before heap.live is read;
      // anything still alive there would count as a leak.
      AnyRecord a(d);
      fill(d, a.p, rng);
      // The word order alternates with odd and even seeds, and the tag map below is left out at
      // every third one. Seeds 1, 2, 3 and 6 already cover all four combinations.
      auto m = new_message(seed % 2 ? uint32_t(STP_FLAG_LOW_WORD_FIRST) : 0u);
      cpu_pack_record(d, a.p, *m);
      auto r = receive(*m);
      AnyRecord b(d);
      cpu_unpack_record(d, b.p, *r, seed % 3 ? identity.data() : nullptr);
      EXPECT_EQ(print_of(d, a.p), print_of(d, b.p)) << d.name << " seed " << seed;
      auto m2 = new_message(seed % 2 ? uint32_t(STP_FLAG_LOW_WORD_FIRST) : 0u);
      cpu_pack_record(d, b.p, *m2);
      m2->finalize(1);
      // Printing could hide a difference that both sides share, so the bytes are compared as well:
      // packing the decoded copy must give the same body as the original.
      EXPECT_EQ(body_of(*m), body_of(*m2)) << d.name << " seed " << seed;
      // Decoding a second time into the same record loses nothing.
      auto r2 = receive(*m2);
      cpu_unpack_record(d, b.p, *r2, nullptr);
      EXPECT_EQ(print_of(d, a.p), print_of(d, b.p)) << d.name;
    }
    EXPECT_EQ(heap.live, 0) << d.name << " seed " << seed;
  }
}

INSTANTIATE_TEST_SUITE_P(AllRecords, RoundTrip, ::testing::Range(0u, CPU_NUM_RECORDS),
                         [](const ::testing::TestParamInfo<uint32_t>& i) {
                           // Names each case after its record, so a failure shows the type and not
                           // just an index.
                           return std::string(cpu_record_types[i.param]->name);
                         });

// ---- Golden bytes and print forms -----------------------------------------------------

TEST(WireForm, RegisterListBytes) {
  RegisterList l;
  l.count = 2;
  l.list = static_cast<RegisterRecord*>(cpu_rec_RegisterRecord.newArray(2));
  l.list[0] = {};
  l.list[0].size = 8;
  l.list[1].regnum = 2;
  l.list[1].size = 8;
  auto m = new_message();
  pack_RegisterList(l, *m);
  m->finalize(1);
  std::vector<uint8_t> b = body_of(*m);
  Body want;
  want.u32(96, 2);         // count
  want.u32(22, 2);         // list count under the raw tag 22
  for (uint32_t r : {0u, 2u}) {
    size_t g = want.group(23);  // each element as a group under tag 23
    // The field tags are written as numbers on purpose of pinning the bytes: a changed dictionary
    // shows up here even if packer and unpacker still agree.
    want.u32(328, r);        // regnum
    want.u32(348, 8);        // size
    want.close(g);
  }
  want.u8(176, 0);         // fTargetEndian
  want.end();
  EXPECT_EQ(b, want.b);
  CpuLogText t;
  print_RegisterList(l, t);
  // Each element is followed by a comma and a blank, the last one too, and the next field adds its
  // own blank, hence the two before fTargetEndian. The empty list below leaves just one.
  EXPECT_STREQ(t.text(), "{count:0x2 list:{regnum:0x0 size:0x8}, {regnum:0x2 size:0x8},  fTargetEndian:0x0}");
  RegisterList empty;
  CpuLogText e;
  print_RegisterList(empty, e);
  EXPECT_STREQ(e.text(), "{count:0x0 list: fTargetEndian:0x0}");
}

TEST(WireForm, CntxRecordCodesAndFlagNormalisation) {
  CntxRecord c;
  init_CntxRecord(&c);
  c.clear();
  c.pc = GAdr{0x1000, 0x2};
  c.fEndOfStack = 1;
  c.fVirtualFp = 1;
  c.stackDiscontinuityExtra = 0x55;
  auto m = new_message();
  pack_CntxRecord(c, *m);
  m->finalize(1);
  std::vector<uint8_t> b = body_of(*m);
  auto word = [&](size_t at) {
    uint32_t w;
    std::memcpy(&w, &b[at], 4);
    return w;
  };
  // A code word is the tag shifted left by 8 with the type in the low byte; 0x40 marks a group,
  // whose length in bytes comes next.
  EXPECT_EQ(word(0), (uint32_t(tag_of("pc")) << 8) | 0x40u);
  EXPECT_EQ(word(4), 8u);       // group length
  EXPECT_EQ(word(8), 0x1000u);  // low word, then high word
  EXPECT_EQ(word(12), 2u);
  // Looks at every fourth byte offset for a whole code word, so the expected fields may stand
  // anywhere in the body.
  auto find = [&](uint32_t code) {
    for (size_t i = 0; i + 4 <= b.size(); i += 4)
      if (word(i) == code) return true;
    return false;
  };
  EXPECT_TRUE(find((uint32_t(tag_of("fEndOfStack")) << 8) | 0x24));
  EXPECT_TRUE(find((uint32_t(tag_of("fVirtualFp")) << 8) | 0x21));
  EXPECT_TRUE(find((uint32_t(tag_of("stackDiscontinuityExtra")) << 8) | 0x28));
  // fEndOfStack received as 2 is held as 1 and packed back as 1.
  Body in;
  in.u32(tag_of("fEndOfStack"), 2);
  in.end();
  auto r = receive_body(in.b);
  CntxRecord got;
  // The flag travels as a 32-bit value, but any non-zero value is stored as 1, so 2 does not come
  // back out as 2.
  unpack_CntxRecord(&got, *r, nullptr);
  EXPECT_EQ(got.fEndOfStack, 1);
  auto m2 = new_message();
  pack_CntxRecord(got, *m2);
  m2->finalize(1);
  auto r2 = receive(*m2);
  EXPECT_EQ(r2->getU32(tag_of("fEndOfStack")), 1u);
}

TEST(PrintForms, SignAndTextRules) {
  CharBuffer cb;
  // The buffer's bytes are signed: 0x80 is -128 and is widened to 0xffffff80 before printing. The
  // unsigned bytes of ValueBlock below print the same value as 0x80.
  cb.buffer[0] = int8_t(0x80);
  CpuLogText a;
  print_CharBuffer(cb, a);
  EXPECT_EQ(std::string(a.text()).rfind("{buffer:0xffffff80, 0x0, ", 0), 0u);
  ValueBlock vb;
  vb.numBytes = 1;
  vb.block = static_cast<uint8_t*>(gen_hook_calloc(1, 1));
  vb.block[0] = 0x80;
  CpuLogText v;
  print_ValueBlock(vb, v);
  EXPECT_STREQ(v.text(), "{numBytes:0x1 block:0x80, }");
  CallProcArg arg;
  // vvc, vvt and bt print as signed decimals, while alignment prints as hex, so all ones read -1
  // in one place and 0xffffffff in the other.
  arg.info.vvc = -1;
  arg.bt = -1;
  arg.alignment = 0xFFFFFFFF;
  CpuLogText c;
  print_CallProcArg(arg, c);
  EXPECT_STREQ(c.text(),
               "{info:{vvc:-1 vvt:0 byteSize:0x0 fIsSigned:0x0 fIsEnum:0x0 byteSize64:0x0} "
               "alignment:0xffffffff bt:-1 btIsSimpleType:0x0 isArray:0x0 isUnqualifiedTypeFromVar:0x0 "
               "isSingleFPAggregate:0x0 hasFloatMember:0x0 extraTypeInfo:\"\"}");
  RegInfoRecord ri;
  ri.method = -1;
  CpuLogText r;
  print_RegInfoRecord(ri, r);
  // method and both permission fields print in decimal without 0x; the two 3s are what a fresh
  // record holds.
  EXPECT_NE(std::string(r.text()).find("method:-1 readPerms:3 writePerms:3"), std::string::npos);
}

// ---- Absent, short and hostile data ---------------------------------------------------

TEST(Unpack, AbsentFieldsAndShortData) {
  // Nothing at all: every field absent.
  {
    auto r = receive_body({});
    CallProcInput in;
    unpack_CallProcInput(&in, *r, nullptr);
    EXPECT_EQ(gadr_to_u64(&in.procAdr), 0u);  // address 0, not invalid
    EXPECT_EQ(in.lang, 0u);
    EXPECT_EQ(in.args, nullptr);
    EXPECT_EQ(in.fputype, nullptr);
  }
  // A tag map of -1 everywhere reads every field as absent.
  {
    CpuRecordDesc const& d = cpu_rec_ProcInfoRecord;
    std::mt19937 rng(3);
    AnyRecord a(d);
    fill(d, a.p, rng);
    auto m = new_message();
    cpu_pack_record(d, a.p, *m);
    auto r = receive(*m);
    // The map is indexed by tag, and -1 means that the sender has no such field, so data that is
    // present in the body is still ignored.
    std::vector<int32_t> none(CPU_NUM_TAGS, -1);
    ProcInfoRecord p;
    unpack_ProcInfoRecord(&p, *r, none.data());
    EXPECT_EQ(gadr_to_u64(&p.procAdr), 0u);
    EXPECT_EQ(p.procMangledName, nullptr);
    EXPECT_EQ(p.stackOffsets, nullptr);  // the list itself travels under raw tags
  }
  // An empty text packs as length 1 and comes back as "", NULL as NULL.
  {
    DisassembleOutput o;
    // One zeroed byte is an empty text, which must stay distinct from NULL on the way through.
    o.disassembly = static_cast<char*>(gen_hook_calloc(1, 1));
    auto m = new_message();
    pack_DisassembleOutput(o, *m);
    auto r = receive(*m);
    DisassembleOutput back;
    unpack_DisassembleOutput(&back, *r, nullptr);
    ASSERT_NE(back.disassembly, nullptr);
    EXPECT_STREQ(back.disassembly, "");
  }
  // Fewer elements than the count: the missing ones read as empty.
  {
    Body in;
    // numArgs claims 3, but the list under tags 22 and 23 brings only one element. The array gets
    // all three, so code that walks it by numArgs stays inside.
    in.u32(tag_of("numArgs"), 3);
    in.u32(22, 1);
    size_t g = in.group(23);
    in.u32(tag_of("alignment"), 16);
    in.close(g);
    in.end();
    auto r = receive_body(in.b);
    CallProcInput p;
    unpack_CallProcInput(&p, *r, nullptr);
    ASSERT_EQ(p.numArgs, 3u);
    ASSERT_NE(p.args, nullptr);
    EXPECT_EQ(p.args[0].alignment, 16u);
    EXPECT_EQ(p.args[2].alignment, 0u);
    CpuLogText t;
    print_CallProcInput(p, t);  // walks all three without reading past the array
    EXPECT_NE(std::string(t.text()).find("alignment:0x10"), std::string::npos);
  }
  // A short fixed array is completed with zeros.
  {
    Body in;
    // Builds a fixed array by hand: code word with type 0x50, a length of 4 bytes, then the single
    // element 7, where Real96 holds three.
    in.word((uint32_t(tag_of("vals")) << 8) | 0x50);
    in.word(4);
    in.word(7);
    in.end();
    auto r = receive_body(in.b);
    Real96 v;
    // Set to 9 first, so the zeros below must come from the decoder and not from a fresh record.
    v.vals[1] = v.vals[2] = 9;
    unpack_Real96(&v, *r, nullptr);
    EXPECT_EQ(v.vals[0], 7u);
    EXPECT_EQ(v.vals[1], 0u);
    EXPECT_EQ(v.vals[2], 0u);
  }
  // A list with count 0 writes 0 under tag 22 and no element.
  {
    MemoryFormatsOutput o;
    auto m = new_message();
    pack_MemoryFormatsOutput(o, *m);
    auto r = receive(*m);
    EXPECT_EQ(r->getU32(22), 0u);
    EXPECT_EQ(r->findTag(23), 0u);
  }
}

TEST(Unpack, CountsThatDisagreeWithTheDataStayInBounds) {
  // Declared outside the blocks, so it sees every allocation in them and can check at the end that
  // all were given back.
  StrictHeap heap;
  {
    // A huge list count and a huge tag-22 count with no element: the count
    // is lowered to what the body could hold, nothing large is allocated.
    Body in;
    in.u32(tag_of("numFormats"), 0x7FFFFFFF);
    in.u32(22, 0x7FFFFFFF);
    in.end();
    auto r = receive_body(in.b);
    MemoryFormatsOutput o;
    unpack_MemoryFormatsOutput(&o, *r, nullptr);
    EXPECT_LT(o.numFormats, 4u);
    EXPECT_LT(heap.bytes, 4096u);
    CpuLogText t;
    print_MemoryFormatsOutput(o, t);
  }
  {
    // More texts than the count: the extra ones are not kept.
    Body in;
    in.u32(tag_of("numStrings"), 1);
    in.u32(22, 3);
    for (const char* s : {"a", "b", "c"}) {
      in.word((23u << 8) | 0x10);
      // The length of a text counts its closing zero, so "a" is sent with length 2.
      in.word(uint32_t(std::strlen(s) + 1));
      for (const char* p = s; *p; p++) in.b.push_back(uint8_t(*p));
      in.b.push_back(0);
    }
    in.end();
    auto r = receive_body(in.b);
    FormatMemoryOutput o;
    unpack_FormatMemoryOutput(&o, *r, nullptr);
    ASSERT_EQ(o.numStrings, 1u);
    EXPECT_STREQ(o.strings[0], "a");
  }
  {
    // A counted array shorter than its count field is padded with zeros; a
    // count field beyond the whole body is lowered to what came.
    Body in;
    // A count of 6 could fit in this body, so it is kept and the two bytes received are followed
    // by four zeros. The count of 1000 below exceeds the whole body and falls to the 0 bytes that
    // came.
    in.u32(tag_of("numBytes"), 6);
    in.counted(tag_of("block"), 2, {0xAA, 0xBB});
    in.end();
    auto r = receive_body(in.b);
    ValueBlock v;
    unpack_ValueBlock(&v, *r, nullptr);
    ASSERT_EQ(v.numBytes, 6u);
    EXPECT_EQ(v.block[1], 0xBB);
    EXPECT_EQ(v.block[5], 0);
    Body big;
    big.u32(tag_of("numBytes"), 1000);
    big.end();
    auto r2 = receive_body(big.b);
    // v still owns the six-byte block from the first decoding, which has to be released and not
    // just forgotten.
    unpack_ValueBlock(&v, *r2, nullptr);  // decoded into the same record again
    EXPECT_EQ(v.numBytes, 0u);
    EXPECT_EQ(v.block, nullptr);
    auto m = new_message();
    // An emptied block, count 0 with a null pointer, must still be packable.
    pack_ValueBlock(v, *m);
  }
  {
    // An unknown tag is stepped over.
    Body in;
    // 0x7FFF lies far beyond the 388 known tags. The field after it must still be found, so the
    // reader has to skip by the unknown field's own size.
    in.u32(0x7FFF, 5);
    in.u32(tag_of("space"), 9);
    in.end();
    auto r = receive_body(in.b);
    ReadMemoryInput o;
    unpack_ReadMemoryInput(&o, *r, nullptr);
    EXPECT_EQ(o.space, 9u);
  }
  EXPECT_EQ(heap.live, 0);
}

}  // namespace

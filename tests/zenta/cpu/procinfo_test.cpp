// Procedure queries through the debugger (the previous instruction, stack
// offsets, the lowered return pointer, quiet access) and the struct-layout
// reader with its homogeneous-aggregate test.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cpuservice_procinfo.h"
#include "memhost.h"

namespace {

// A server whose instructions have a length of the test's choosing.
class LenServer : public CPUService_Server {
 public:
  using CPUService_Server::CPUService_Server;
  // Replaces the real length so that the walk in adrFPrevInst can be given lengths that miss the
  // address, stand still or go backwards.
  int32_t CPU_InstLenForPrevInst(GAdr) override { return len; }
  int32_t len = 4;
};

// A debugger side that answers only the two host calls the walk needs. The responder reads the
// fields at the time of each call, so a test may change them between calls; it holds a pointer to
// this object, which therefore must stay where it is.
struct PrevHost {
  cpusvctest::Connected<LenServer> c;
  uint32_t slop = 8;
  uint32_t procHandle = 1;
  PrevHost() {
    c.host->responder = [this](uint32_t row, STPMessage*, STPMessage* reply) {
      using namespace cpusvctest;
      const char* name = cpu_host_functions[row].name;
      if (!std::strcmp(name, "GetProcInfo")) {
        ProcInfoRecord rec;
        rec.procHandle = procHandle;
        int32_t pos;
        reply->beginGroup(tag_of("ret"), &pos);
        pack_ProcInfoRecord(rec, *reply);
        reply->endGroup(pos);
      } else if (!std::strcmp(name, "GetSlopToPrevInst")) {
        reply->putU32(tag_of("ret"), slop);
      }
    };
  }
};

TEST(PrevInst, WalksTheSlop) {
  struct Case {
    uint32_t procHandle, slop;
    int32_t len;
    uint64_t expect;
  };
  // The walk starts at adr minus slop and adds the length until it reaches adr. With slop 8 and
  // length 4 it visits 0xff8 and 0xffc and then hits 0x1000, so 0xffc is the answer. With length 6
  // it goes from 0xff8 over 0xffe to 0x1004 and misses. Failure is all ones, whereas a slop of 0
  // gives the address 0, and callers must tell the two apart.
  const Case cases[] = {
      {1, 8, 4, 0x1000 - 4},   // the last start before adr
      {1, 8, 6, ~0ull},        // the walk lands on adr + 4
      {0, 8, 4, ~0ull},        // no procedure
      {1, 0, 4, 0},            // no slop: the address 0
      {1, 8, 0, ~0ull},        // length 0
      {1, 8, -4, ~0ull},       // a negative length never walks back
      {1, 0xFFFFFFF0u, 4, ~0ull},  // an enormous slop is not walked to the end
  };
  PrevHost h;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.procHandle << " " << c.slop << " " << c.len);
    h.procHandle = c.procHandle;
    h.slop = c.slop;
    // The length is set on the server and the other two values on the host side, because the walk
    // asks each of them separately.
    h.c.server->len = c.len;
    GAdr r = adrFPrevInst(h.c.server, gadr_make(0x1000));
    EXPECT_EQ(gadr_to_u64(&r), c.expect);
  }
}

TEST(ProcInfo, StackOffsetsSavedStatesAndReturnPointer) {
  ProcInfoRecord pi;
  pi.procHandle = 1;
  pi.procAdr = gadr_make(0x1000);
  pi.procEndAdr = gadr_make(0x1100);
  pi.numStackOffsets = 3;
  pi.stackOffsets = new StackOffsetRecord[3];
  for (uint32_t i = 0; i < 3; i++) {
    // Offsets count from procAdr, so the three entries begin at 0x1000, 0x1008 and 0x1010.
    pi.stackOffsets[i].procOffset = gadr_make(8 * i);
    pi.stackOffsets[i].stackOffset = 100 + i;
    pi.stackOffsets[i].regNum = 60 + i;
  }
  uint64_t so = 0;
  uint32_t reg = 0;
  // 0x100c is offset 12, between the entries at 8 and 16. The last entry at or before it applies,
  // which is number 1 with stack offset 101 and register 61.
  EXPECT_EQ(stackOffsetFAdr(&pi, gadr_make(0x100c), &so, &reg), 1);
  EXPECT_EQ(so, 101u);
  EXPECT_EQ(reg, 61u);
  EXPECT_EQ(stackOffsetFAdr(&pi, gadr_make(0x1100), &so, &reg), 0);  // the end is outside
  EXPECT_EQ(stackOffsetFAdr(&pi, gadr_make(0xfff), &so, &reg), 0);
  // A missing output pointer gives the answer 0 even though the address is inside the procedure.
  EXPECT_EQ(stackOffsetFAdr(&pi, gadr_make(0x1000), nullptr, &reg), 0);
  // Moving the first entry to offset 4 leaves offset 2 inside the procedure but covered by no
  // entry. The lookup then fails and sets the stack offset to all ones, so the 101 from before
  // does not survive.
  pi.stackOffsets[0].procOffset = gadr_make(4);
  EXPECT_EQ(stackOffsetFAdr(&pi, gadr_make(0x1002), &so, &reg), 0);  // before the first entry
  EXPECT_EQ(so, ~0ull);

  zcputest::MemHost h;
  CntxRecord cx;
  cx.savedStateLevel = 2;
  cx.genericSavedStateLevel = 5;
  EXPECT_EQ(savedStateLevelOf(h.server(), &cx), 2u);
  // Support in the debugger is not enough: the generic level 5 is used only once the server has
  // usesGenericSavedStates set too.
  h.server()->debuggerSupportsGenericSavedStates = 1;
  EXPECT_EQ(savedStateLevelOf(h.server(), &cx), 2u);
  h.server()->usesGenericSavedStates = 1;
  EXPECT_EQ(savedStateLevelOf(h.server(), &cx), 5u);

  // Starts at a value that is neither 0 nor 1, so the check below proves that the function wrote
  // it.
  uint8_t known = 9;
  EXPECT_FALSE(returnPointerLowered(h.server(), gadr_make(0x1000), &known));
  EXPECT_EQ(known, 0);
  EXPECT_EQ(h.calls("GetProcInfo"), 0u);  // not announced: no host call
  h.server()->debuggerSupportsBitsInProcInfoRecord = 1;
  struct Case {
    uint32_t version;
    uint8_t method, lowered, known, result;
  };
  // Below debugger version 36 the bits count as unknown, whatever they hold. From 36 on they are
  // known, and the result is true only when the procedure is a class method and its return pointer
  // is lowered.
  for (Case c : {Case{35, 1, 1, 0, 0}, Case{36, 1, 1, 1, 1}, Case{36, 0, 1, 1, 0}, Case{40, 1, 0, 1, 0}}) {
    // The callback refers to the loop variable, which is fine because it is replaced in each round
    // before the next query.
    h.procInfo = [&](ProcInfoRecord* r) {
      r->procHandle = 1;
      r->dbgVersion = c.version;
      r->fIsClassMethod = c.method;
      r->fReturnPointerLowered = c.lowered;
    };
    EXPECT_EQ(returnPointerLowered(h.server(), gadr_make(0x1000), &known), c.result != 0) << c.version;
    EXPECT_EQ(known, c.known) << c.version;
  }
}

TEST(ProcInfo, QuietAccessGuardRestoresThePreviousSetting) {
  zcputest::MemHost h;
  h.quiet = 0;
  {
    // Setting the value returns the previous one, and the guard sends that back when its scope
    // ends.
    QuietAccessGuard g(h.server(), 1);
    EXPECT_EQ(h.quiet, 1);
    {
      QuietAccessGuard inner(h.server(), 1);
    }
    EXPECT_EQ(h.quiet, 1);  // the inner guard restored 1
  }
  EXPECT_EQ(h.quiet, 0);
  // Four messages in this order: the outer guard sets 1, the inner sets 1, the inner restores the
  // 1 it found, and the outer restores 0.
  EXPECT_EQ(h.quietSets, (std::vector<uint8_t>{1, 1, 1, 0}));
  { QuietAccessGuard none(nullptr, 1); }
  // A guard without a server sends nothing, neither at its start nor at its end.
  EXPECT_EQ(h.quietSets.size(), 4u);
}

// ---------------------------------------------------------------------------
// Struct layouts

std::unique_ptr<TypeLayoutNode> layout(const std::string& text) {
  // The parser hands over a node that the caller must delete, or null for text it refuses; the
  // pointer tests as false in that case.
  return std::unique_ptr<TypeLayoutNode>(parseTypeLayout(text.c_str()));
}

TEST(TypeLayout, ReadsTheKeys) {
  auto n = layout(R"({"size":24,"bt":12,"members":[
      {"size":4,"offset":0,"bt":10},
      {"size":16,"offset":4,"bt":10,"tq":[3,1]},
      {"size":4,"offset":20,"bt":6,"bitsOffset":3,"bitsWidth":5},
      7]})");
  ASSERT_TRUE(n);
  EXPECT_EQ(n->size, 24u);
  EXPECT_EQ(n->bt, 12u);
  EXPECT_EQ(n->offset, 0u);
  // Without a "tq" key the node is no array and its element is the whole type.
  EXPECT_EQ(n->elementSize, 24u);
  std::vector<const TypeLayoutNode*> m;
  for (auto* c = n->members; c; c = c->next) m.push_back(c->node);
  ASSERT_EQ(m.size(), 4u);
  EXPECT_EQ(m[1]->isArray, 1);
  // The 16 bytes are the size of the whole array. Its elements have bt 10, which takes 4 bytes
  // each.
  EXPECT_EQ(m[1]->elementSize, 4u);
  EXPECT_EQ(m[1]->offset, 4u);
  EXPECT_EQ(m[0]->hasBitsOffset, 0);
  // A missing key is marked twice, by the flag and by all ones in the value, so that it cannot be
  // taken for a bit offset of 0.
  EXPECT_EQ(m[0]->bitsOffset, ~0ull);
  EXPECT_EQ(m[2]->hasBitsOffset, 1);
  EXPECT_EQ(m[2]->bitsOffset, 3u);
  EXPECT_EQ(m[2]->bitsWidth, 5u);
  // A value that is no object keeps the start values.
  EXPECT_EQ(m[3]->size, 0u);
  EXPECT_EQ(m[3]->bt, 0xFFFFFFFFu);
  EXPECT_EQ(typeNaturalSize(n.get()), 24u);

  // Sizes have to be whole numbers; a fraction makes the parser refuse the complete text.
  EXPECT_FALSE(layout("{\"size\": 1.5}"));
  EXPECT_FALSE(parseTypeLayout(nullptr));
  EXPECT_FALSE(layout(std::string(100000, '[')));  // too deep: refused, not a crash
}

TEST(TypeLayout, NaturalSizes) {
  struct Case {
    uint32_t bt, size, expect;
  };
  // The size of 9 fits none of these types and shows that for them bt alone decides. For bt 99 the
  // node's own size is the answer. A bare node with bt 12 gives 0xFFFFFFFF, unlike the parsed one
  // in ReadsTheKeys, which gives its 24.
  for (Case c : {Case{2, 9, 1}, Case{5, 9, 2}, Case{68, 9, 2}, Case{10, 9, 4}, Case{69, 9, 4},
                 Case{11, 9, 8}, Case{30, 16, 8}, Case{99, 24, 24}, Case{12, 16, 0xFFFFFFFFu}}) {
    TypeLayoutNode n;
    n.bt = c.bt;
    n.size = c.size;
    EXPECT_EQ(typeNaturalSize(&n), c.expect) << c.bt;
  }
}

// Builds the text of one member. For an array, size is that of all elements together, so four
// floats are written as 16.
std::string member(uint32_t size, uint32_t offset, uint32_t bt, bool array = false) {
  return "{\"size\":" + std::to_string(size) + ",\"offset\":" + std::to_string(offset) +
         ",\"bt\":" + std::to_string(bt) + (array ? ",\"tq\":[3]" : "") + "}";
}

// Builds the text of an aggregate, which is what bt 12 stands for in these tests. Member offsets
// count from the start of this aggregate, and for an array they describe its first element.
std::string agg(uint32_t size, const std::vector<std::string>& members, uint32_t offset = 0,
                bool array = false) {
  std::string s = "{\"size\":" + std::to_string(size) + ",\"offset\":" + std::to_string(offset) +
                  ",\"bt\":12" + (array ? ",\"tq\":[3]" : "") + ",\"members\":[";
  for (size_t i = 0; i < members.size(); i++) s += (i ? "," : "") + members[i];
  return s + "]}";
}

TEST(TypeLayout, HomogeneousAggregates) {
  std::string nine;
  std::vector<std::string> nineMembers;
  for (uint32_t i = 0; i < 9; i++) nineMembers.push_back(member(4, 4 * i, 10));
  struct Case {
    const char* what;
    std::string text;
    uint32_t count;
    int base;  // -1 none, 0 first member, 1 the float part node, 2 the first member of the first member
  };
  // The slots must have one type and fill the size without a gap: three floats cover 12 of 16
  // bytes and are refused. Arrays count by element, so a float and a float[3] give 1 + 12 / 4 = 4.
  // A complex float of 8 bytes counts as two. Nine slots are too many, and so is an array of nine
  // structs, where 72 / 8 elements hold two floats each.
  const Case cases[] = {
      {"four floats", agg(16, {member(4, 0, 10), member(4, 4, 10), member(4, 8, 10), member(4, 12, 10)}), 4, 0},
      {"a double among floats",
       agg(16, {member(4, 0, 10), member(4, 4, 10), member(4, 8, 11), member(4, 12, 10)}), 0, -1},
      {"a slot left empty", agg(16, {member(4, 0, 10), member(4, 4, 10), member(4, 8, 10)}), 0, -1},
      {"one complex float", agg(8, {member(8, 0, 20)}), 2, 1},
      {"an array of four floats", agg(16, {member(16, 0, 10, true)}), 4, 0},
      {"nine floats", agg(36, nineMembers), 0, -1},
      {"not an aggregate", member(4, 0, 10), 0, -1},
      {"two doubles", agg(16, {member(8, 0, 11), member(8, 8, 11)}), 2, 0},
      {"nested", agg(16, {agg(8, {member(4, 0, 10), member(4, 4, 10)}), member(8, 8, 20)}), 4, 2},
      {"empty", agg(0, {}), 0, -1},
      // A float followed by an array of three: the array's slots are its
      // elements (returned in s0-s3 by the compilers).
      {"float and float[3]", agg(16, {member(4, 0, 10), member(12, 4, 10, true)}), 4, 0},
      // An array of two structs of two floats: element k at 8k.
      {"struct {float x, y;} p[2]",
       agg(16, {agg(16, {member(4, 0, 10), member(4, 4, 10)}, 0, true)}), 4, 2},
      {"an array of nine structs", agg(72, {agg(72, {member(4, 0, 10), member(4, 4, 10)}, 0, true)}), 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto n = layout(c.text);
    ASSERT_TRUE(n);
    const TypeLayoutNode* base = nullptr;
    // The base is compared by address: it must be the node inside the parsed tree, or the shared
    // part node for a complex type, whose halves have no node of their own. It stays null when the
    // count is 0.
    EXPECT_EQ(homogeneousAggregateCount(n.get(), &base), c.count);
    const TypeLayoutNode* want = nullptr;
    if (c.base == 0) want = n->members->node;
    if (c.base == 1) want = floatPartNode();
    // Looked up only for the rows that ask for it, since other rows have no members at this depth
    // or none at all.
    if (c.base == 2) want = n->members->node->members->node;
    EXPECT_EQ(base, want);
  }
  EXPECT_EQ(doublePartNode()->size, 8u);
  EXPECT_EQ(doublePartNode()->bt, 11u);
  EXPECT_EQ(floatPartNode()->elementSize, 4u);
}

}  // namespace

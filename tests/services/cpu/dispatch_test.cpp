// The request dispatcher and the request handlers, driven through an
// in-process transport by the test debugger: decoding, presets, the typed
// call through the handler slot, encoding, the RECV/REPLY lines, unknown
// requests, and the handlers that do more than forward.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "cpusvc_fixture.h"

using namespace cpusvctest;

namespace {

// Records what some hooks receive and lets a test choose their answers.
class RecServer : public CPUService_Server {
 public:
  using CPUService_Server::CPUService_Server;
  using STPSpecClass::tagMap;

  // Keeps a copy of the record, so a test can still inspect it after the request has finished. The
  // record itself is left as received, so the reply shows what the handler prepared before the
  // hook ran.
  int32_t CPU_NextFrame(CntxRecord* regcntx) override {
    seenCntx = *regcntx;
    calls++;
    return nextFrameAnswer;
  }
  // Writes nothing to the error text and returns the invalid address, which is why the REPLY line
  // for this request carries errMsg:"" and a ret of all ones.
  GAdr CPU_AdjBpAdr(GAdr adr, int32_t slopToBegin, int32_t slopToEnd, char**) override {
    seenAdr = adr;
    seenInts[0] = slopToBegin;
    seenInts[1] = slopToEnd;
    return gadr_invalid();
  }
  // The int16_t argument is widened with its sign when stored, so 0xFFFF on the wire is recorded
  // as -1.
  int32_t CPU_SetCallProc(GAdr, GAdr, int16_t cArg) override {
    seenInts[0] = cArg;
    return 0;
  }
  // Here the 16-bit argument is unsigned, so the same 0xFFFF is recorded as 65535.
  int32_t CPU_GetReg(uint16_t reg, uint32_t*) override {
    seenInts[0] = reg;
    return 0;
  }
  // The answer 5 differs from the plain server's -100, so a reply of convert:0x5 proves that the
  // hook's result was encoded.
  int32_t CPU_ConvertBeforeStore(int32_t bt, int32_t cb, uint8_t isPointer) override {
    seenInts[0] = bt;
    seenInts[1] = cb;
    seenInts[2] = isPointer;
    return 5;
  }
  // The top bit of the byte is set on purpose: if it were sign-extended on the way out, the log
  // would show 0xffffff80 and not 0x80.
  uint8_t CPU_CheckInstBreakable(int32_t) override { return 0x80; }
  // A null pointer is recorded as "(null)", which keeps it apart from an empty string.
  uint8_t CPU_CpuName(const char* name, int32_t) override {
    seenText = name ? name : "(null)";
    return 1;
  }
  int32_t CPU_SetCpuInfo(int32_t cpu_type, int32_t id, uint8_t, uint8_t, uint32_t*, uint32_t*,
                         uint32_t*, uint32_t*) override {
    seenInts[0] = cpu_type;
    seenInts[1] = id;
    return 1;
  }
  // Seven integers go to seenInts in parameter order and the text goes to seenText, so an argument
  // swapped or decoded at the wrong width shows up in its own slot.
  int32_t CPU_OffsetRegisterNumber(uint16_t regNum, int32_t delta, int32_t regSize, uint8_t isVec,
                                   uint8_t isAggregate, const char* useName, int32_t deltaBytes,
                                   uint8_t fUser1, uint16_t* newReg) override {
    seenInts[0] = regNum;
    seenInts[1] = delta;
    seenInts[2] = regSize;
    seenInts[3] = isVec;
    seenInts[4] = isAggregate;
    seenInts[5] = deltaBytes;
    seenInts[6] = fUser1;
    seenText = useName ? useName : "(null)";
    *newReg = 0x1234;
    return 1;
  }
  // Every register gets a different name, so the usedReg text in the reply tells which one the
  // handler picked. ldoubleReg stays untouched unless withLdouble is set, which lets a test
  // exercise the fallback.
  int32_t CPU_GetFPReturnInfo(ProcInfoRecord*, const char*, int32_t, FPReturnInfoOutput* o) override {
    o->hardwareReg = gen_strdup("v0");
    o->regularReg = gen_strdup("x0");
    o->doubleReg = gen_strdup("d0");
    if (withLdouble) o->ldoubleReg = gen_strdup("q0");
    return fpAnswer;
  }
  int32_t CPU_UsesHardwareFP() override { return usesHardwareFP; }
  // Records the flag as it stands when the hook is reached, after the handler has settled it, and
  // not as the debugger sent it.
  int32_t CPU_CallProcedure(CallProcInput* input, CallProcOutput*) override {
    seenInts[0] = input->usesHardwareFP;
    return 1;
  }
  void CPU_AsmModeChanged() override { asmChanged++; }
  // A handler that leaves its output as the dispatcher preset it.
  void DoubleFReal96(Real96, double*) override {}

  CntxRecord seenCntx;
  GAdr seenAdr = {};
  // Shared by several hooks, each of which overwrites the slots it uses from index 0. A test has
  // to read them before it sends another request that records here.
  int32_t seenInts[8] = {};
  std::string seenText;
  int calls = 0, asmChanged = 0;
  // -100 is 0xffffff9c, the value a plain server's CPU_UsesHardwareFP answers, so by default this
  // class behaves like one that has no opinion on hardware floating point.
  int32_t nextFrameAnswer = 1, fpAnswer = 1, usesHardwareFP = -100;
  bool withLdouble = false;
};

// Answers the first line that starts with prefix, including its newline, or an empty string if
// there is none. Because the first match wins, a test that repeats a request must clear the logs
// before looking for the newer line.
std::string line_of(CaptureLog* log, const char* prefix) {
  for (const auto& l : log->lines)
    if (l.rfind(prefix, 0) == 0) return l;
  return "";
}

// Sends a request and answers the reply's output fields as printed.
std::vector<std::string> outputs(TestHost* host, uint32_t index,
                                 const std::function<void(STPMessage*)>& fill) {
  std::vector<std::string> v;
  STPMessage* reply = host->call(index, fill);
  // A missing reply gives an empty vector, so callers should assert the size before they index
  // into it.
  if (!reply) return v;
  const CpuMsgDesc& d = cpu_requests[index];
  // The values follow the order of the output descriptors, so v[i] belongs to d.out[i]. Fields are
  // looked up through the host's tag map, which must have been negotiated by then.
  for (uint32_t i = 0; i < d.numOut; i++) v.push_back(reply_field(d.out[i], reply, host->tagMap));
  delete reply;
  return v;
}

}  // namespace

// Follows one request through every stage: packing, the copy given to the hook, the raw bytes of
// the reply, and both log lines.
TEST(CpuDispatch, NextFrameRoad) {
  Connected<RecServer> c;
  const uint32_t idx = request_index("NextFrame");
  // The index and the two field numbers are fixed here because the raw words checked further down
  // are built from them. A reordered catalogue then fails at this point and not in the byte
  // comparison.
  ASSERT_EQ(idx, 54u);
  ASSERT_EQ(tag_of("regcntx"), 326);
  ASSERT_EQ(tag_of("ret"), 334);
  CntxRecord in;
  init_CntxRecord(&in);
  gadr_from_u64(&in.pc, 0x401000);
  gadr_from_u64(&in.sp, 0x7ff000);
  // Both discontinuity fields are nonzero so that their clearing by the handler can be seen.
  in.stackDiscontinuityType = 3;
  in.stackDiscontinuityExtra = 9;
  in.psr = 0x60000000;
  c.server->nextFrameAnswer = 0;
  STPMessage* reply = c.host->call(idx, [&](STPMessage* m) {
    int32_t pos;
    // beginGroup sets pos and endGroup needs the same value to close the group, so the record must
    // be packed between the two calls.
    m->beginGroup(tag_of("cntx"), &pos);
    pack_CntxRecord(in, *m);
    m->endGroup(pos);
  });
  ASSERT_NE(reply, nullptr);
  // The hook unwound a copy with the discontinuity cleared.
  EXPECT_EQ(c.server->calls, 1);
  EXPECT_EQ(gadr_to_u64(&c.server->seenCntx.pc), 0x401000u);
  EXPECT_EQ(c.server->seenCntx.psr, 0x60000000u);
  EXPECT_EQ(c.server->seenCntx.stackDiscontinuityType, 0);
  EXPECT_EQ(c.server->seenCntx.stackDiscontinuityExtra, 0u);
  // The reply: the regcntx group under 326, then ret under 334.
  const uint8_t* body = reply->begin + STP_HEADER_LENGTH;
  uint32_t first;
  std::memcpy(&first, body, 4);
  // The field number sits above the low byte: 326 is 0x146, which gives 0x146 followed by 0x40.
  EXPECT_EQ(first, 0x00014640u);
  uint32_t groupLen;
  std::memcpy(&groupLen, body + 4, 4);
  uint32_t second;
  // The group's contents start at offset 8, after the field word and the length, and are padded to
  // a multiple of 4. A length of 61 would be rounded up to 64, while 64 stays 64. The next field
  // word follows directly.
  std::memcpy(&second, body + 8 + ((groupLen + 3) & ~3u), 4);
  // Built the same way as the first word: 334 is 0x14E, followed by a low byte of 0x24.
  EXPECT_EQ(second, 0x00014E24u);
  delete reply;

  CpuLogText rec;
  print_CntxRecord(in, rec);
  // The RECV line shows the context as sent, with discontinuity values 3 and 9, so the clearing
  // must not reach the input that gets logged.
  EXPECT_EQ(line_of(c.recvLog, "RECV: NextFrame"), std::string("RECV: NextFrame: cntx:") + rec.text() + "\n");
  // The hook changes nothing in the record, so the expected output is the input with just the two
  // discontinuity fields zeroed.
  CntxRecord out = in;
  out.stackDiscontinuityType = 0;
  out.stackDiscontinuityExtra = 0;
  CpuLogText rep;
  print_CntxRecord(out, rep);
  EXPECT_EQ(line_of(c.sendLog, "REPLY: NextFrame"),
            std::string("REPLY: NextFrame: regcntx:") + rep.text() + ", ret:0x0\n");
}

TEST(CpuDispatch, OutputPresetsReachTheHandler) {
  // A handler that touches nothing replies the dispatcher's presets.
  struct Untouched : CPUService_Server {
    using CPUService_Server::CPUService_Server;
    // Overrides the handler itself and not the CPU_NextFrame hook, so none of the handler's own
    // work on the outputs takes place.
    void NextFrame(CntxRecord, CntxRecord*, uint32_t*) override {}
  };
  Connected<Untouched> c;
  auto v = outputs(c.host, request_index("NextFrame"), nullptr);
  ASSERT_EQ(v.size(), 2u);
  CntxRecord preset;
  init_CntxRecord(&preset);
  preset.clear();
  CpuLogText t;
  cpu_print_field(cpu_requests[request_index("NextFrame")].out[0], &preset, nullptr, t);
  EXPECT_EQ(v[0], t.text());
  // Checks a literal as well, because the comparison above uses the library's own init, clear and
  // print functions and would still hold if they changed together.
  EXPECT_NE(v[0].find("pc:0xffffffffffffffff"), std::string::npos);
  EXPECT_EQ(v[1], "ret:0x0");
}

// Every request once, with its fields absent, on a plain server: the
// result field carries the default of its hook, and the REPLY line prints
// what the reply carries.
TEST(CpuDispatch, AllRequestsAnswerTheirDefaults) {
  // Maps a request name to one output field in printed form. 0xffffff9c is -100, the default of
  // many integer hooks, and all ones is the invalid address. Requests not listed fall under the
  // general rule in the loop, so a hook with another default needs an entry here.
  const std::map<std::string, std::string> expected = {
      {"AdjBpAdr", "ret:0xffffffffffffffff"}, {"AdrFEpilogue", "ret:0xffffffffffffffff"},
      {"AdrFPrologue", "result:0xffffffffffffffff"}, {"AdrFStackFix", "ret:0xffffffffffffffff"},
      {"AdrFStackLie", "ret:0xffffffffffffffff"}, {"AlignmentFSe", "ret:0xffffff9c"},
      {"CallAdrFReturnPc", "ret:0xffffffffffffffff"}, {"CheckInstBreakable", "ret:0x1"},
      {"ConvertBeforeStore", "convert:0xffffff9c"}, {"DisabledInstructions", "ret:0xffffff9c"},
      {"DoRegChipSpecific", "foundReg:0xffffff9c"}, {"DoRegPost", "foundIt:0xffffff9c"},
      {"DoRegPre", "foundIt:0xffffff9c"}, {"DoubleFReal96", "dbl:-1"},
      {"EncodeCurrentMemorySpaceIntoAddr", "ret:0x0"}, {"FAtCall", "result:0xffffff9c"},
      {"FAtReturn", "result:0xffffff9c"}, {"FAtTailCall", "result:0xffffff9c"},
      {"FKeepStepping", "ret:0xffffff9c"}, {"FSafeInst", "ret:0xffffff9c"},
      {"FUnsafeInstToMakeProcCall", "ret:0xffffff9c"}, {"GetMemorySpaceInfo", "ret:0xffffff9c"},
      {"GetStructReturnRegs", "ret:0xffffff9c"}, {"Initialize", "success:0x1"},
      {"InstLenFAdr", "ret:0xffffff9c"}, {"IsMMUEnabled", "ret:0xffffff9c"},
      {"ReadOnlyReg", "ret:0xffffff9c"},
      {"Real96FDouble", "real:{vals:0xffffffff, 0xffffffff, 0xffffffff, }"},
      {"RegNotSavedAcrossCLPC", "ret:0xffffff9c"}, {"RegSaveInfoFAdr", "ret:0xffffff9c"},
      {"RegisterPreserved", "ret:0xffffff9c"}, {"RetFSp", "result:0xffffffffffffffff"},
      {"StoreReg", "ret:0xffffff9c"}, {"StructReturnValFReg", "ret:0xffffff9c"},
      {"UsesHardwareFP", "ret:0xffffff9c"}, {"ValFReg", "ret:0xffffff9c"},
      {"ResetAsmMode", "ret:0x1"}, {"QueryAsmMode", "ret:0x1"},
      // An absent name matches the first entry without a name.
      {"SetAsmMode", "ret:0x1"},
  };
  Connected<> c;
  for (uint32_t i = 0; i < CPU_NUM_REQUESTS; i++) {
    const CpuMsgDesc& d = cpu_requests[i];
    SCOPED_TRACE(d.name);
    // line_of returns the first match and the prefixes used below name no request, so lines of the
    // previous round would be found instead.
    c.clearLogs();
    auto v = outputs(c.host, i, nullptr);
    ASSERT_EQ(v.size(), size_t(d.numOut));
    // The REPLY line is the reply's fields in the log form.
    std::string line = std::string("REPLY: ") + d.name + ": ";
    // A request without outputs leaves just the name, the colon and the space, which is also what
    // the log prints.
    for (size_t k = 0; k < v.size(); k++) line += (k ? ", " : "") + v[k];
    EXPECT_EQ(line_of(c.sendLog, "REPLY: "), line + "\n");
    EXPECT_EQ(line_of(c.recvLog, "RECV: ").rfind(std::string("RECV: ") + d.name + ": ", 0), 0u);
    if (d.numOut == 0) continue;
    // The result is the last integer/address/record output, or the one named.
    auto it = expected.find(d.name);
    std::string result;
    for (const auto& s : v) {
      std::string name = s.substr(0, s.find(':'));
      // Matches on the field name before the colon: for an expected "ret:0xffffff9c" it picks the
      // output whose text starts with "ret:". If no output has that name, result stays empty and
      // the comparison below fails.
      if (it != expected.end() && it->second.rfind(name + ":", 0) == 0) result = s;
    }
    if (it != expected.end()) {
      EXPECT_EQ(result, it->second);
    } else {
      // Hooks that answer 0 leave every scalar output 0 and addresses invalid.
      for (const auto& s : v) {
        // Records contain a brace and texts a quote in their printed form. They are skipped, as
        // the rule covers scalars and addresses alone.
        if (s.find('{') == std::string::npos && s.find('"') == std::string::npos) {
          EXPECT_TRUE(s.ends_with(":0x0") || s.ends_with(":0xffffffffffffffff")) << s;
        }
      }
    }
    // DisassembleOpcode's hook marks its output.
    if (std::strcmp(d.name, "DisassembleOpcode") == 0) {
      EXPECT_NE(v[0].find("actualLength:0xffffff9c"), std::string::npos) << v[0];
    }
    // GetFunctionTable of a plain server: 83 zero bytes.
    if (std::strcmp(d.name, "GetFunctionTable") == 0) {
      EXPECT_EQ(v[0].find("0x1"), std::string::npos);
    }
  }
}

// Sends boundary values and compares what the hook receives with what the log prints, since width,
// sign and number base are decided separately for the two.
TEST(CpuDispatch, LogFormsAndSignedness) {
  Connected<RecServer> c;
  // AdjBpAdr.
  delete c.host->call(request_index("AdjBpAdr"), [](STPMessage* m) {
    put_adr(m, tag_of("adr"), 0x401000);
    m->putU32(tag_of("slopToBegin"), 0);
    m->putU32(tag_of("slopToEnd"), 4);
  });
  EXPECT_EQ(line_of(c.recvLog, "RECV: AdjBpAdr"),
            "RECV: AdjBpAdr: adr:0x401000, slopToBegin:0x0, slopToEnd:0x4\n");
  EXPECT_EQ(line_of(c.sendLog, "REPLY: AdjBpAdr"),
            "REPLY: AdjBpAdr: errMsg:\"\", ret:0xffffffffffffffff\n");
  // bt in signed decimal for GetFPReturnInfo, in hexadecimal for AlignmentFSe.
  delete c.host->call(request_index("GetFPReturnInfo"), [](STPMessage* m) { m->putU32(tag_of("bt"), 0xFFFFFFFF); });
  // The same 32 bits print as -1 here and as 0xffffffff in the next request, although both fields
  // are called bt: the form belongs to the request's field descriptor, not to the name.
  EXPECT_NE(line_of(c.recvLog, "RECV: GetFPReturnInfo").find("bt:-1"), std::string::npos);
  delete c.host->call(request_index("AlignmentFSe"), [](STPMessage* m) { m->putU32(tag_of("bt"), 0xFFFFFFFF); });
  EXPECT_EQ(line_of(c.recvLog, "RECV: AlignmentFSe"),
            "RECV: AlignmentFSe: bt:0xffffffff, size:0x0, isUnqualified:0x0\n");
  // cArg is a signed 16-bit input; reg an unsigned one.
  delete c.host->call(request_index("SetCallProc"), [](STPMessage* m) { m->putU16(tag_of("cArg"), 0xFFFF); });
  EXPECT_EQ(c.server->seenInts[0], -1);
  // The log shows the value after sign extension to 32 bits, so the 16-bit 0xFFFF appears as
  // 0xffffffff, whereas reg below keeps four digits.
  EXPECT_NE(line_of(c.recvLog, "RECV: SetCallProc").find("cArg:0xffffffff"), std::string::npos);
  delete c.host->call(request_index("GetReg"), [](STPMessage* m) { m->putU16(tag_of("reg"), 0xFFFF); });
  EXPECT_EQ(c.server->seenInts[0], 65535);
  EXPECT_EQ(line_of(c.recvLog, "RECV: GetReg"), "RECV: GetReg: reg:0xffff\n");
  // A flag received as 2 arrives as 1; signed u32 inputs keep their bits.
  delete c.host->call(request_index("ConvertBeforeStore"), [](STPMessage* m) {
    m->putU32(tag_of("bt"), 0xFFFFFFFE);
    m->putU32(tag_of("cb"), 8);
    m->putU8(tag_of("isPointer"), 2);
  });
  EXPECT_EQ(c.server->seenInts[0], -2);
  EXPECT_EQ(c.server->seenInts[2], 1);
  EXPECT_EQ(line_of(c.recvLog, "RECV: ConvertBeforeStore"),
            "RECV: ConvertBeforeStore: bt:0xfffffffe, cb:0x8, isPointer:0x1\n");
  EXPECT_EQ(line_of(c.sendLog, "REPLY: ConvertBeforeStore"), "REPLY: ConvertBeforeStore: convert:0x5\n");
  // A u8 output of 0x80.
  delete c.host->call(request_index("CheckInstBreakable"), nullptr);
  EXPECT_EQ(line_of(c.sendLog, "REPLY: CheckInstBreakable"), "REPLY: CheckInstBreakable: ret:0x80\n");
  // An untouched f64 output.
  delete c.host->call(request_index("DoubleFReal96"), nullptr);
  // The overridden handler leaves the preset 0. A plain server answers -1 for this request, so the
  // two cases stay distinguishable.
  EXPECT_EQ(line_of(c.sendLog, "REPLY: DoubleFReal96"), "REPLY: DoubleFReal96: dbl:0\n");
  // No fields at all.
  delete c.host->call(request_index("InitializeInstInfo"), nullptr);
  // The separator after the name is printed even when no field follows, so the line ends in a
  // space before the newline.
  EXPECT_EQ(line_of(c.recvLog, "RECV: InitializeInstInfo"), "RECV: InitializeInstInfo: \n");
  EXPECT_EQ(line_of(c.sendLog, "REPLY: InitializeInstInfo"), "REPLY: InitializeInstInfo: \n");
  // Eight inputs in format order.
  auto v = outputs(c.host, request_index("OffsetRegisterNumber"), [](STPMessage* m) {
    m->putU16(tag_of("regNum"), 7);
    m->putU32(tag_of("delta"), 0xFFFFFFFF);
    m->putU32(tag_of("regSize"), 16);
    m->putU8(tag_of("isVec"), 1);
    m->putU8(tag_of("isAggregate"), 0);
    m->putString(tag_of("useName"), "v7");
    m->putU32(tag_of("deltaBytes"), 4);
    m->putU8(tag_of("fUser1"), 1);
  });
  // The text argument is missing from this list because it lands in seenText. The second entry is
  // -1, as delta was sent as 0xFFFFFFFF and the hook takes it as signed.
  const int32_t want[] = {7, -1, 16, 1, 0, 4, 1};
  for (int i = 0; i < 7; i++) EXPECT_EQ(c.server->seenInts[i], want[i]) << i;
  EXPECT_EQ(c.server->seenText, "v7");
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0], "newReg:0x1234");
  EXPECT_EQ(v[1], "ret:0x1");
}

TEST(CpuDispatch, AbsentFieldsAndTheTagMap) {
  Connected<RecServer> c;
  // adr absent: the address 0, not the invalid address.
  c.server->seenAdr = gadr_invalid();
  delete c.host->call(request_index("AdjBpAdr"), [](STPMessage* m) { m->putU32(tag_of("slopToEnd"), 4); });
  // seenAdr was set to the invalid address beforehand, so a zero here must have come through the
  // hook and cannot be the member's initial value.
  EXPECT_EQ(gadr_to_u64(&c.server->seenAdr), 0u);
  // A text of length 0 arrives as NULL and logs "".
  delete c.host->call(request_index("CpuName"), [](STPMessage* m) { m->putString(tag_of("name"), nullptr); });
  EXPECT_EQ(c.server->seenText, "(null)");
  EXPECT_EQ(line_of(c.recvLog, "RECV: CpuName"), "RECV: CpuName: name:\"\", caseMod:0x0\n");
  // Inputs are looked up under the tag map: a name the peer lacks is absent.
  c.server->tagMap[tag_of("slopToBegin")] = -1;
  // slopToBegin is still sent with the value 9, but the server's map now holds -1 for it. The hook
  // must therefore see the default 0, while its neighbours arrive unchanged.
  delete c.host->call(request_index("AdjBpAdr"), [](STPMessage* m) {
    put_adr(m, tag_of("adr"), 0x2000);
    m->putU32(tag_of("slopToBegin"), 9);
    m->putU32(tag_of("slopToEnd"), 4);
  });
  EXPECT_EQ(gadr_to_u64(&c.server->seenAdr), 0x2000u);
  EXPECT_EQ(c.server->seenInts[0], 0);
  EXPECT_EQ(c.server->seenInts[1], 4);
}

TEST(CpuDispatch, RequestWithoutReplyAndUnknownIds) {
  Connected<RecServer> c;
  // With wantReply false, call returns NULL as soon as the message is sent. The hook count on the
  // next line shows that the request has already been handled by then, as delivery takes place
  // within the send.
  EXPECT_EQ(c.host->call(request_index("NextFrame"), nullptr, false), nullptr);
  EXPECT_EQ(c.server->calls, 1);
  // The REPLY line depends on a reply being wanted, not on the handler having run.
  EXPECT_EQ(line_of(c.sendLog, "REPLY: "), "");
  EXPECT_NE(line_of(c.recvLog, "RECV: NextFrame"), "");

  // A request without outputs gives the reply body an unknown id must get.
  STPMessage* empty = c.host->call(request_index("InitializeInstInfo"), nullptr);
  ASSERT_NE(empty, nullptr);
  const uint32_t emptyLength = empty->header.bodyLength;
  delete empty;
  // For numbers outside the catalogue, call borrows row 0 for its send bookkeeping and puts the
  // raw number in the message header, so the server really sees 84 and 0xFFFFFFFF as ids.
  for (uint32_t id : {84u, 0xFFFFFFFFu}) {
    c.clearLogs();
    STPMessage* reply = c.host->call(id, [](STPMessage* m) { m->putU32(tag_of("ret"), 1); });
    ASSERT_NE(reply, nullptr);
    // The message carried a ret field, yet the reply is as long as one without outputs, so nothing
    // from the request is echoed.
    EXPECT_EQ(reply->header.bodyLength, emptyLength);
    delete reply;
    ASSERT_EQ(c.recvLog->lines.size(), 1u);
    // The id is logged as a signed number, hence -1 for 0xFFFFFFFF.
    EXPECT_EQ(c.recvLog->lines[0], std::string("RECV: CPUService_server_Impl: Received unknown message ID: ") +
                                       (id == 84 ? "84" : "-1") + "\n");
    EXPECT_TRUE(c.sendLog->lines.empty());
  }
  // Still the single call from the start of the test: an unknown id must not end up in a known
  // handler.
  EXPECT_EQ(c.server->calls, 1);
  // Repeats the unknown id with no receive log attached, since the message about it must then be
  // skipped. The log object still belongs to the fixture and can be read afterwards.
  c.server->setReceiveLog(nullptr);
  c.clearLogs();
  delete c.host->call(84, nullptr);
  EXPECT_TRUE(c.recvLog->lines.empty());
}

TEST(CpuHandlers, CurrentServerFollowsTheRequests) {
  LinkedPair p2;
  Connected<> c;
  CPUService_Server* second = new CPUService_Server(p2.b, 2, 1);
  // The second server is created after the one in c, and its construction alone makes it current.
  EXPECT_EQ(currentServer, second);
  // GetFunctionTable and Initialize leave the current server alone.
  delete c.host->call(request_index("GetFunctionTable"), nullptr);
  EXPECT_EQ(currentServer, second);
  delete c.host->call(request_index("Initialize"), nullptr);
  EXPECT_EQ(currentServer, second);
  delete c.host->call(request_index("FAtCall"), nullptr);
  EXPECT_EQ(currentServer, c.server);
  // This server is not owned by a Connected, so the test drops its reference itself, while the
  // transports in p2 still exist.
  second->removeRef();
}

TEST(CpuHandlers, GetFunctionTableAnswersTheImplementedTable) {
  Connected<> c;
  c.server->setImplemented(0);
  // Sets the first and last of the 83 entries, so a table shifted or cut short by one fails. The
  // expected text is one 0x1, 81 zeros for 1 to 81, and a closing 0x1.
  c.server->setImplemented(82);
  auto v = outputs(c.host, request_index("GetFunctionTable"), nullptr);
  ASSERT_EQ(v.size(), 1u);
  std::string want = "result:{implemented:0x1, ";
  for (int i = 1; i < 82; i++) want += "0x0, ";
  want += "0x1, }";
  EXPECT_EQ(v[0], want);
}

TEST(CpuHandlers, FloatingPointReturnRegisterChoice) {
  struct Case {
    int32_t bt;
    const char* fputype;  // NULL: ask CPU_UsesHardwareFP
    int32_t hookAnswer;
    bool ldouble;
    const char* usedReg;  // NULL: absent
    int special;
  };
  // Type 11 gives d0 with "hard" and x0 with "single". Type 30 gives q0 when ldoubleReg is filled
  // and falls back to v0 when it is not. Type 5 gives x0 with "soft" and v0 with "floatsingle".
  // "HARD" shows that case does not matter. A hook answer of 0, or type 0, leaves no register at
  // all.
  const Case cases[] = {
      {11, "single", 1, false, "x0", 1},   {30, "HARD", 1, true, "q0", 0},
      {30, "hard2", 1, false, "v0", 0},    {11, "hard", 1, false, "d0", 0},
      {5, "soft", 1, false, "x0", 0},      {5, "floatsingle", 1, false, "v0", 0},
      {11, "single", 0, false, nullptr, 0}, {0, "hard", 1, false, nullptr, 0},
      {11, nullptr, 1, false, "x0", 1},
  };
  Connected<RecServer> c;
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.bt) + " " + (k.fputype ? k.fputype : "(none)"));
    c.server->fpAnswer = k.hookAnswer;
    c.server->withLdouble = k.ldouble;
    auto v = outputs(c.host, request_index("GetFPReturnInfo"), [&](STPMessage* m) {
      // For a NULL entry the field is left out entirely, which is what sends the handler to the
      // hook. During this loop the hook answers -100, and that does not count as hardware floating
      // point.
      if (k.fputype) m->putString(tag_of("fputype"), k.fputype);
      m->putU32(tag_of("bt"), uint32_t(k.bt));
    });
    ASSERT_EQ(v.size(), 2u);
    std::string used = k.usedReg ? std::string("usedReg:\"") + k.usedReg + "\"" : "usedReg:\"\"";
    EXPECT_NE(v[0].find(used), std::string::npos) << v[0];
    // The flag is compared when a register is expected. The digit is made by adding to '0', which
    // works for values from 0 to 9.
    if (k.usedReg) {
      EXPECT_NE(v[0].find(std::string("isSpecialDouble:0x") + char('0' + k.special)), std::string::npos) << v[0];
    }
  }
  // Without a fputype the hook decides: hardware FP gives the hardware register.
  c.server->fpAnswer = 1;
  // Nothing else differs from the last row of the table: type 11 without a fputype gave x0 there
  // and gives d0 once the hook answers 1.
  c.server->usesHardwareFP = 1;
  auto v = outputs(c.host, request_index("GetFPReturnInfo"), [](STPMessage* m) { m->putU32(tag_of("bt"), 11); });
  EXPECT_NE(v[0].find("usedReg:\"d0\""), std::string::npos) << v[0];
}

TEST(CpuHandlers, CallProcedureSettlesHardwareFloatingPoint) {
  struct Case {
    uint8_t fputypeSet;
    const char* fputype;
    uint8_t sent;
    int32_t hook;
    int32_t want;
  };
  // With fputypeSet, a text decides alone: "soft" gives 0 although both the sent flag and the hook
  // say 1. Without a text the hook decides, and its -100 becomes 0 even though 1 was sent. When
  // fputypeSet is 0 the sent flag passes through, whatever the text or the hook says.
  const Case cases[] = {{1, "soft", 1, 1, 0}, {1, "Hard", 0, 0, 1}, {1, nullptr, 0, 1, 1},
                        {1, nullptr, 1, -100, 0}, {0, "soft", 1, 0, 1}, {0, nullptr, 0, 1, 0}};
  Connected<RecServer> c;
  for (const Case& k : cases) {
    c.server->usesHardwareFP = k.hook;
    CallProcInput in;
    in.fputypeSet = k.fputypeSet;
    in.usesHardwareFP = k.sent;
    in.fputype = k.fputype ? gen_strdup(k.fputype) : nullptr;
    delete c.host->call(request_index("CallProcedure"), [&](STPMessage* m) {
      int32_t pos;
      m->beginGroup(tag_of("input"), &pos);
      pack_CallProcInput(in, *m);
      m->endGroup(pos);
    });
    EXPECT_EQ(c.server->seenInts[0], k.want) << int(k.fputypeSet) << (k.fputype ? k.fputype : "-");
  }
}

TEST(CpuHandlers, ForwardingSpecialCases) {
  Connected<RecServer> c;
  // SetCpuInfo passes 0 in place of id.
  delete c.host->call(request_index("SetCpuInfo"), [](STPMessage* m) {
    m->putU32(tag_of("cpu_type"), 3);
    m->putU32(tag_of("id"), 7);
  });
  EXPECT_EQ(c.server->seenInts[0], 3);
  // The request carried 7. The cpu_type of 3 on the line before shows that the hook ran, so this 0
  // is what it was given and not a leftover.
  EXPECT_EQ(c.server->seenInts[1], 0);
  // PrintInstruction publishes its opcode.
  delete c.host->call(request_index("PrintInstruction"), [](STPMessage* m) { m->putU32(tag_of("opcode"), 0xD503201F); });
  EXPECT_EQ(currentPrintOpcode, 0xD503201Fu);
  // DoRegChipSpecific copies dadrRegBase and maskReg into the output.
  auto v = outputs(c.host, request_index("DoRegChipSpecific"), [](STPMessage* m) {
    DoRegChipSpecificInput in;
    in.dadrRegBase = 0x10;
    in.maskReg = 0x20;
    int32_t pos;
    m->beginGroup(tag_of("input"), &pos);
    pack_DoRegChipSpecificInput(in, *m);
    m->endGroup(pos);
  });
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0],
            "output:{adrRet:0xffffffffffffffff dadrRegBase:0x10 maskReg:0x20 floatToDouble:0x0 "
            "floatToReal96:0x0 regImageIsWordReversed:0x0}");
  // EncodeCurrentMemorySpaceIntoAddr answers its own address.
  v = outputs(c.host, request_index("EncodeCurrentMemorySpaceIntoAddr"),
              [](STPMessage* m) { put_adr(m, tag_of("addr"), 0x1234); });
  // The address comes back unchanged from a server that does not override the hook. With the field
  // absent the same request answers 0x0, not the invalid address.
  EXPECT_EQ(v[0], "ret:0x1234");
}

TEST(CpuHandlers, AssemblerModes) {
  Connected<RecServer> c;
  auto v = outputs(c.host, request_index("QueryAsmMode"), nullptr);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0], "modes:{count:0x0 data:}");
  EXPECT_EQ(v[1], "ret:0x1");
  // The modes go into slots 2 and 5, leaving gaps. The query is expected to count and list the
  // defined slots alone, in slot order, and to print a NULL display name as "".
  c.server->defineAsmMode(2, "a64", "A64");
  c.server->defineAsmMode(5, "t32", nullptr);
  v = outputs(c.host, request_index("QueryAsmMode"), nullptr);
  EXPECT_EQ(v[0], "modes:{count:0x2 data:{c_name:\"a64\" display_name:\"A64\" value:0x0}, "
                  "{c_name:\"t32\" display_name:\"\" value:0x0}, }");
  // An empty name matches the first entry without a name.
  v = outputs(c.host, request_index("SetAsmMode"), [](STPMessage* m) {
    m->putString(tag_of("c_name"), "");
    m->putU32(tag_of("value"), 0x80000001);
  });
  EXPECT_EQ(v[0], "ret:0x1");
  // Slot 0 was never defined, so it is the first entry without a name and takes the value. The
  // high bit checks that all 32 bits are kept.
  EXPECT_EQ(c.server->asmModes[0].value, 0x80000001u);
  v = outputs(c.host, request_index("SetAsmMode"), [](STPMessage* m) {
    m->putString(tag_of("c_name"), "t32");
    m->putU32(tag_of("value"), 3);
  });
  EXPECT_EQ(c.server->asmModes[5].value, 3u);
  v = outputs(c.host, request_index("SetAsmMode"), [](STPMessage* m) { m->putString(tag_of("c_name"), "nosuch"); });
  EXPECT_EQ(v[0], "ret:0x0");
  // Two of the three attempts found an entry, the empty name and "t32". The failed lookup of
  // "nosuch" must not report a change.
  EXPECT_EQ(c.server->asmChanged, 2);
  v = outputs(c.host, request_index("ResetAsmMode"), nullptr);
  EXPECT_EQ(v[0], "ret:0x1");
  // A reset clears the value but keeps the definition, so the mode can still be selected by name,
  // and it reports one more change.
  EXPECT_EQ(c.server->asmModes[5].value, 0u);
  EXPECT_STREQ(c.server->asmModes[5].c_name, "t32");
  EXPECT_EQ(c.server->asmChanged, 3);
}

TEST(CpuHandlers, ExchangeAttrsRecordsAndAnswers) {
  Connected<> c;
  c.server->setImplemented(FUNC_FAtTailCall);
  auto v = outputs(c.host, request_index("ExchangeAttrs"), [](STPMessage* m) {
    ExchangeAttrsInput in;
    in.debuggerAttrs.add("SUPPORT_ASM_MODES", "1");
    in.debuggerAttrs.add("SUPPORT_GENERIC_SAVED_STATES", "2");
    int32_t pos;
    m->beginGroup(tag_of("input"), &pos);
    pack_ExchangeAttrsInput(in, *m);
    m->endGroup(pos);
  });
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(c.server->attrsExchanged, 1);
  EXPECT_EQ(c.server->debuggerSupportsAsmModes, 1);
  // The debugger sent "2" for this attribute, so the member is a yes-or-no flag and not the number
  // that was received.
  EXPECT_EQ(c.server->debuggerSupportsGenericSavedStates, 1);
  EXPECT_EQ(c.server->debuggerAttrs.numItems, 2u);
  // Looks for each key and value pair anywhere in the printed record, so the order of the
  // attributes and the presence of others are left open.
  for (const char* kv : {"key:\"USES_SCOPE_FPUTYPE\" value:\"1\"", "key:\"USES_ASM_MODES\" value:\"0\"",
                         "key:\"IGNORES_FSAFEINST_INST\" value:\"1\"", "key:\"HAS_TAILCALL_FIXES\" value:\"1\"",
                         "key:\"WANTS_EXTRATYPEINFO_IN_VALFREG\" value:\"0\""})
    EXPECT_NE(v[0].find(kv), std::string::npos) << kv << " in " << v[0];
  // A second exchange without the key keeps the flag.
  outputs(c.host, request_index("ExchangeAttrs"), nullptr);
  EXPECT_EQ(c.server->debuggerSupportsGenericSavedStates, 1);
  // The stored list is replaced on each exchange and not added to, so an absent input empties it,
  // while the flag derived from the earlier list survives.
  EXPECT_EQ(c.server->debuggerAttrs.numItems, 0u);
}

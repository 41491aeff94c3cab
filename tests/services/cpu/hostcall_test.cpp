// Host-function stubs and the host-call wrappers, against the test
// debugger on an in-process transport: the send checks, the message the
// debugger receives, decoding of its reply through the tag map, presets,
// the SEND/RECV lines, time-outs, nested requests and the wrappers' rules.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "child.h"
#include "cpusvc_fixture.h"

using namespace cpusvctest;

namespace {

// Gives the first logged line that starts with the prefix, or "" when there is none, so comparing
// the result with "" checks that no such line was written.
std::string line_of(CaptureLog* log, const char* prefix) {
  for (const auto& l : log->lines)
    if (l.rfind(prefix, 0) == 0) return l;
  return "";
}

// Writes output field name of a host function into a reply.
void reply_u32(STPMessage* r, const char* name, uint32_t v) { r->putU32(tag_of(name), v); }

// Exposes the base's bookkeeping for the lifetime checks.
class Server : public CPUService_Server {
 public:
  using CPUService_Server::CPUService_Server;
  using STPSpecClass::receivingUp;
  using STPSpecClass::sendingUp;
};

}  // namespace

// Connected is built with false here, so the stub is called too early. It must fail with code 3,
// log one SEND FAILED line and leave the debugger without a call.
TEST(CpuStubs, BeforeNegotiationNothingIsSent) {
  Connected<Server> c({}, false);
  STPStatus st;
  uint32_t ret = 99;
  // The qualified name picks the stub, which reports through ret and st; the wrapper of the same
  // name returns its value instead. ret starts at 99 to show that a failed send still writes the
  // preset 0.
  c.server->CPUService_server_Impl::HasReadAccess(adr64(0x1000), 0, 4, 4, &ret, nullptr, &st);
  EXPECT_EQ(st.code, 3u);
  EXPECT_STREQ(st.text, "Attempted send before negotiation is complete.");
  EXPECT_EQ(ret, 0u);
  EXPECT_TRUE(c.host->calls.empty());
  ASSERT_EQ(c.sendLog->lines.size(), 1u);
  EXPECT_EQ(c.sendLog->lines[0],
            "SEND FAILED: HasReadAccess (Attempted send before negotiation is complete.)\n");
  // A failed send must give back what it took: one reference and no busy count, as before the
  // call. The timeout test checks the same after a lost reply.
  EXPECT_EQ(c.server->getNumRefs(), 1);
  EXPECT_EQ(c.server->getBusyCount(), 0u);
}

TEST(CpuStubs, PeerWithoutTheFunction) {
  // The names in the list are the functions this debugger lacks. Their outgoing rows hold
  // STP_ID_UNSUPPORTED, while a row that is supported maps to kHostIdBase plus its index.
  Connected<Server> c({"HasReadAccess", "GetProcInfo"});
  EXPECT_EQ(c.server->outgoingRow(host_row("HasReadAccess"))->id, STP_ID_UNSUPPORTED);
  EXPECT_EQ(c.server->outgoingRow(host_row("GetUint64"))->id, kHostIdBase + host_row("GetUint64"));
  STPStatus st;
  uint32_t ret = 99;
  c.server->CPUService_server_Impl::HasReadAccess(adr64(0x1000), 0, 4, 4, &ret, nullptr, &st);
  EXPECT_EQ(st.code, 8u);
  EXPECT_STREQ(st.text, "[send]: sending a message the other side does not support");
  EXPECT_EQ(ret, 0u);
  EXPECT_TRUE(c.host->calls.empty());
  // The wrapper stays silent and answers the preset.
  auto r = vektest::run_in_child([&] {
    EXPECT_EQ(c.server->HasReadAccess(adr64(0x1000), 0, 4, 4), 0u);
    ProcInfoRecord rec;
    rec.frameSize = 0x40;
    c.server->GetProcInfo(adr64(0x1000), &rec, 1);
    // On failure the wrapper makes procAdr invalid but leaves frameSize at 0x40. The child prints
    // only if that does not hold, so the empty output checked below covers both the silence and
    // the record.
    if (rec.frameSize != 0x40 || gadr_to_u64(&rec.procAdr) != ~0ull) std::printf("record changed\n");
  });
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(c.server->transportStatus->code, 0u);
}

TEST(CpuStubs, GetProcInfoRoundTrip) {
  Connected<Server> c;
  // ASSERT_EQ returns from the function it stands in, without a value, so it is usable in this
  // lambda only because the lambda returns void.
  c.host->responder = [](uint32_t row, STPMessage*, STPMessage* reply) {
    ASSERT_EQ(row, host_row("GetProcInfo"));
    ProcInfoRecord rec;
    gadr_from_u64(&rec.procAdr, 0x400f00);
    rec.frameSize = 0x30;
    rec.procSubCpu = 0x1234;
    rec.procUseName = gen_strdup("main");
    int32_t pos;
    // pack_ProcInfoRecord writes only the fields. The caller has to open the group under the
    // output's tag and close it with the saved position, or the stub would not find the record
    // under "ret".
    reply->beginGroup(tag_of("ret"), &pos);
    pack_ProcInfoRecord(rec, *reply);
    reply->endGroup(pos);
  };
  STPStatus st;
  // A leftover code and text show that a successful call resets the status instead of leaving the
  // old one in place.
  st.set(5, "stale");
  ProcInfoRecord rec;
  c.server->CPUService_server_Impl::GetProcInfo(adr64(0x401000), 1, 1, &rec, nullptr, &st);
  EXPECT_EQ(st.code, 0u);
  EXPECT_STREQ(st.text, "");
  ASSERT_EQ(c.host->calls.size(), 1u);
  const HostCall& h = c.host->calls[0];
  EXPECT_EQ(h.name, "GetProcInfo");
  EXPECT_EQ(h.type, 15u);
  EXPECT_EQ(h.flags, 0x41u);
  EXPECT_EQ(h.id, kHostIdBase + 19);
  EXPECT_EQ(h.inputs, "adr:0x401000, fGetDebugInfo:0x1, fWantStackOffsets:0x1");
  EXPECT_EQ(gadr_to_u64(&rec.procAdr), 0x400f00u);
  EXPECT_STREQ(rec.procUseName, "main");
  EXPECT_EQ(line_of(c.sendLog, "SEND: "), "SEND: GetProcInfo: adr:0x401000, fGetDebugInfo:0x1, fWantStackOffsets:0x1\n");
  // The RECV line must hold the record in exactly the form its print function gives, so the
  // expected text is built from the decoded record and not written out by hand.
  CpuLogText t;
  print_ProcInfoRecord(rec, t);
  EXPECT_EQ(line_of(c.recvLog, "RECV: GetProcInfo"), std::string("RECV: GetProcInfo: ret:") + t.text() + "\n");
  EXPECT_EQ(c.server->getNumRefs(), 1);
  EXPECT_EQ(c.server->getBusyCount(), 0u);

  // The wrappers: procSubCpu cut to 8 bits, or kept whole without debug
  // information; unpacking into a used record loses nothing (LSan).
  c.host->calls.clear();
  // The same responder answers again with procSubCpu 0x1234; this wrapper keeps 0x1234 & 0xFF =
  // 0x34. Its last argument becomes fWantStackOffsets, and fGetDebugInfo is fixed at 1.
  EXPECT_TRUE(c.server->GetProcInfo(adr64(0x401000), &rec, 0));
  EXPECT_EQ(rec.procSubCpu, 0x34u);
  EXPECT_EQ(c.host->calls[0].inputs, "adr:0x401000, fGetDebugInfo:0x1, fWantStackOffsets:0x0");
  EXPECT_TRUE(c.server->GetProcInfoNoDebug(adr64(0x401000), &rec));
  EXPECT_EQ(rec.procSubCpu, 0x1234u);
  EXPECT_EQ(c.host->calls[1].inputs, "adr:0x401000, fGetDebugInfo:0x0, fWantStackOffsets:0x0");
}

TEST(CpuStubs, ValueFormsAndAbsentFields) {
  Connected<Server> c;
  // Only GetReg64_Ind gets an output, and only ret. The other calls in this test receive an empty
  // reply, so their outputs all count as absent.
  c.host->responder = [](uint32_t row, STPMessage*, STPMessage* reply) {
    if (row == host_row("GetReg64_Ind")) reply_u32(reply, "ret", 1);  // val left out
  };
  // A negative 16-bit offset is widened with its sign: int16_t(-1) travels as 0xffffffff. The
  // offset prints as hex, whereas the scope of the next call prints as signed decimal.
  c.server->SbFStackOffset(adr64(0x10), 1, int16_t(-1));
  EXPECT_EQ(line_of(c.sendLog, "SEND: SbFStackOffset"), "SEND: SbFStackOffset: pc:0x10, fFp:0x1, offset:0xffffffff\n");
  char* value = nullptr;
  c.server->GetDnmAttributeFromName("n", -1, adr64(0), &value);
  EXPECT_NE(line_of(c.sendLog, "SEND: GetDnmAttributeFromName").find("scope:-1"), std::string::npos);
  uint32_t v32 = 0;
  // Register 0xFFFF must stay 0xffff in the line, with no sign carried into the upper half as
  // happens for the offset above.
  c.server->GetReg_Ind(0xFFFF, &v32, 0);
  EXPECT_EQ(line_of(c.sendLog, "SEND: GetReg_Ind"), "SEND: GetReg_Ind: reg:0xffff, savedStateLevel:0x0\n");
  c.server->AdrFGlobal(nullptr);
  EXPECT_EQ(line_of(c.sendLog, "SEND: AdrFGlobal"), "SEND: AdrFGlobal: name:\"\"\n");
  SpecialAdrsRecord sp;
  // A function without inputs still logs the blank after its name's colon, and a reply without
  // outputs does the same on the RECV side below.
  c.server->GetSpecialAdrs(&sp);
  EXPECT_EQ(line_of(c.sendLog, "SEND: GetSpecialAdrs"), "SEND: GetSpecialAdrs: \n");
  c.server->SetVCntx(CntxRecord());
  EXPECT_EQ(line_of(c.recvLog, "RECV: SetVCntx"), "RECV: SetVCntx: \n");
  // Starting from the invalid address, all ones, tells a field that was decoded as absent and set
  // to 0 from one that was never written.
  GAdr val = gadr_invalid();
  EXPECT_EQ(c.server->GetReg64_Ind(62, &val, 1), 1u);
  EXPECT_EQ(gadr_to_u64(&val), 0u);  // absent: address 0
  // A text input that is NULL travels with length 0.
  ASSERT_GE(c.host->calls.size(), 4u);
  // Index 3 is the fourth call made above, AdrFGlobal(nullptr). Adding a call before it shifts
  // this index.
  EXPECT_EQ(c.host->calls[3].inputs, "name:\"\"");
}

TEST(CpuStubs, EveryStubReachesTheDebugger) {
  // Each stub once with distinct inputs; the debugger answers every output
  // under its number and the stub decodes them.
  Connected<Server> c;
  // The answers are computed from the row, so a stub that decodes the reply of another function,
  // or reads an output in the wrong width, gives a visibly different value. In row 33, for
  // example, a 32-bit output is 37 and an 8-bit one 34.
  c.host->responder = [](uint32_t row, STPMessage*, STPMessage* reply) {
    const CpuMsgDesc& d = cpu_host_functions[row];
    for (uint32_t i = 0; i < d.numOut; i++) {
      const CpuFieldDesc& f = d.out[i];
      switch (f.wire) {
        case CW_U1: reply->putU8(f.tag, uint8_t(row + 1)); break;
        case CW_U2: reply->putU16(f.tag, uint16_t(row + 2)); break;
        case CW_U4: reply->putU32(f.tag, row + 4); break;
        // The shift binds tighter than the or, so this is (row << 32) | 8. Different high and low
        // halves make swapped words show up.
        case CW_U8: reply->putU64(f.tag, uint64_t(row) << 32 | 8); break;
        case CW_STR: reply->putString(f.tag, d.name); break;
        case CW_ADR: put_adr(reply, f.tag, 0x1000 + row); break;
        default: break;  // records: absent
      }
    }
  };
  GAdr a = adr64(0x4000);
  uint8_t u8 = 0;
  uint16_t u16 = 0;
  uint32_t u32 = 0, ret = 0;
  uint64_t u64 = 0;
  char* text = nullptr;
  GAdr out = gadr_invalid();
  ValueBlock vb;
  Uint128 w128;
  RegInfoRecord regInfo;
  CntxRecord cntx;
  CpuInfoOutput cpuInfo;
  ProcInfoRecord proc;
  SectionInfoRecord sect;
  SectionInfoList sects;
  SpecialAdrsRecord specials;
  GenericSavedStateRegList regs;
  STPStatus st;
  RetryHandler* rt = nullptr;
  // Through a pointer to the base type, name lookup finds the stubs, which take a retry handler
  // and a status. On c.server the wrappers of the same names would hide them.
  CPUService_server_Impl* s = c.server;
  // In catalogue order; the expected input lines follow.
  s->AddReg(&regInfo, &ret, rt, &st);
  s->AdjBpAdr_Ind(a, &out, rt, &st);
  s->AdrFGlobal("g", &out, rt, &st);
  s->AdrFReg_Ind(3, &u16, rt, &st);
  s->AsmGetUint16(a, &u16, &ret, rt, &st);
  s->AsmGetUint32(a, &u32, &ret, rt, &st);
  s->AsmGetUint8(a, &u8, &ret, rt, &st);
  s->AsmGetUnrelocatedUint16(a, &u16, &ret, rt, &st);
  s->AsmGetUnrelocatedUint32(a, &u32, &ret, rt, &st);
  s->AsmGetUnrelocatedUint8(a, &u8, &ret, rt, &st);
  s->AsmGetValueBlock(a, 2, 4, 1, &vb, &ret, rt, &st);
  s->BeginOfEpilogueFromAdr(a, &out, &ret, rt, &st);
  s->DirectCommand("cmd", &ret, rt, &st);
  s->DoReg(5, &cntx, &u32, &ret, rt, &st);
  s->FTransferVectorCall_Ind(a, &ret, rt, &st);
  s->GetCpuInfo(&cpuInfo, rt, &st);
  s->GetDebugFlag(6, &u8, rt, &st);
  // This text is handed to the caller, who frees it with gen_hook_free. It has a variable of its
  // own so that the pointer is not overwritten by the calls that reuse text.
  char* owned = nullptr;
  s->GetDnmAttributeFromName("attr", -2, a, &owned, &ret, rt, &st);
  EXPECT_STREQ(owned, "GetDnmAttributeFromName");
  gen_hook_free(owned);
  s->GetNumGenericSavedStates(&ret, rt, &st);
  s->GetProcInfo(a, 1, 0, &proc, rt, &st);
  s->GetProcInfoFromMangledName("_Z1fv", &proc, rt, &st);
  s->GetReg64_Ind(62, 1, &out, &ret, rt, &st);
  // GetReg64_Ind is row 21, and the responder answers addresses with 0x1000 + row.
  EXPECT_EQ(gadr_to_u64(&out), 0x1000u + 21);
  s->GetReg_Ind(2, 1, &u32, &ret, rt, &st);
  s->GetRegbyAdr_Ind(4, &u32, &ret, rt, &st);
  s->GetSectionInfo(".text", &sect, &ret, rt, &st);
  s->GetSectionInfoFAdr(a, 1, &sect, &ret, rt, &st);
  s->GetSectionInfoList(&sects, &ret, rt, &st);
  s->GetSlopToPrevInst(a, &ret, rt, &st);
  s->GetSpecialAdrs(&specials, rt, &st);
  s->GetTargetIDForProcessOnTarget(&ret, rt, &st);
  s->GetUint128(a, 1, &w128, &ret, rt, &st);
  s->GetUint16(a, 1, &u16, &ret, rt, &st);
  s->GetUint32(a, 1, &u32, &ret, rt, &st);
  s->GetUint64(a, 1, &u64, &ret, rt, &st);
  // GetUint64 is row 33, so the high word is 33 and the low word 8.
  EXPECT_EQ(u64, uint64_t(33) << 32 | 8);
  s->GetUint8(a, 1, &u8, &ret, rt, &st);
  s->GetUserDataFromState(2, &vb, &ret, rt, &st);
  s->GetVCntx(&cntx, rt, &st);
  s->GetValueBlock(a, 1, 3, 2, &vb, &ret, rt, &st);
  s->HasReadAccess(a, 1, 4, 8, &ret, rt, &st);
  // HasReadAccess is row 38 and 32-bit outputs are answered with row + 4, which makes 42.
  EXPECT_EQ(ret, 38u + 4);
  s->HasReadAccessToStackOrFramePointer(a, &ret, rt, &st);
  s->IsFramePointerValid(&u8, rt, &st);
  s->ProcessWriteRegister(7, 9, &ret, rt, &st);
  s->PushGenericSavedState(&regs, &ret, rt, &st);
  s->PushGenericSavedStateFromSavedState(3, &ret, rt, &st);
  s->PutAdr(a, 1, adr64(0x55), &ret, rt, &st);
  s->PutReg_Ind(2, 10, &ret, rt, &st);
  s->PutRegbyAdr_Ind(4, 11, &ret, rt, &st);
  s->PutUint128(a, 1, &w128, &ret, rt, &st);
  s->PutUint16(a, 1, 0x1616, &ret, rt, &st);
  s->PutUint32(a, 1, 0x32323232, &ret, rt, &st);
  s->PutUint64(a, 1, 0x6464646464646464ull, &ret, rt, &st);
  s->PutUint8(a, 1, 0x88, &ret, rt, &st);
  ValueBlock put;
  s->PutValueBlock(a, 1, 0, 1, &put, &ret, rt, &st);
  s->SbFAdr(a, &text, rt, &st);
  s->SbFLAAdr(12, &text, rt, &st);
  s->SbFLabelAdr(a, &text, rt, &st);
  s->SbFNearest(a, 1, 0, 1, &text, rt, &st);
  s->SbFReg(a, 2, &text, rt, &st);
  EXPECT_STREQ(text, "SbFReg");
  s->SbFRegPlusOffset(a, 2, 8, &text, rt, &st);
  s->SbFRelocation(a, &text, rt, &st);
  s->SbFStackOffset(a, 0, -8, &text, rt, &st);
  s->SetQuietAccess(1, &u8, rt, &st);
  // SetQuietAccess is row 61; 8-bit outputs are answered with row + 1.
  EXPECT_EQ(u8, 61 + 1);
  s->SetVCntx(&cntx, rt, &st);
  s->Set_vfUseCache(1, &u32, rt, &st);
  s->SubCpuFAdr_Ind(a, &u32, &ret, rt, &st);
  s->SubCpuFTgAdr(a, gadr_invalid(), &out, &ret, rt, &st);
  s->TranslateAddress(1, a, 2, &out, rt, &st);
  s->UsesHardwareFloatingPoint_Ind(&ret, rt, &st);
  s->WritePc_Ind(a, 1, &ret, rt, &st);
  s->ZentaSetCntx(&ret, rt, &st);
  s->uSbFNearest(a, 1, 1, 0, 1, &text, rt, &st);
  EXPECT_STREQ(text, "uSbFNearest");
  EXPECT_EQ(st.code, 0u);

  // Stops the test on a missing or extra call, because the loop below indexes calls by row. The
  // stubs above must therefore stay in catalogue order, each called exactly once; a new host
  // function needs its call at its sorted place.
  ASSERT_EQ(c.host->calls.size(), size_t(CPU_NUM_HOST_FUNCTIONS));
  for (uint32_t i = 0; i < CPU_NUM_HOST_FUNCTIONS; i++) {
    const HostCall& h = c.host->calls[i];
    EXPECT_EQ(h.row, i);
    EXPECT_EQ(h.id, kHostIdBase + i);
    EXPECT_EQ(h.type, 15u);
    EXPECT_EQ(h.flags, 0x41u);
    // The SEND line shows what the debugger decoded.
    std::string send = std::string("SEND: ") + cpu_host_functions[i].name + ": " + h.inputs + "\n";
    // One SEND line per call, in call order. It is compared with the inputs as the debugger
    // decoded them, so the log and the wire are checked against each other.
    EXPECT_EQ(c.sendLog->lines[i], send);
  }
  // A few inputs, to catch values put under the wrong field.
  EXPECT_EQ(c.host->calls[host_row("PutUint64")].inputs, "adr:0x4000, space:0x1, word:0x6464646464646464");
  EXPECT_EQ(c.host->calls[host_row("PutAdr")].inputs, "adr:0x4000, space:0x1, val:0x55");
  EXPECT_EQ(c.host->calls[host_row("AsmGetValueBlock")].inputs, "adr:0x4000, count:0x2, size:0x4, fQuiet:0x1");
  // The offset passed was -8, which reads 0xfffffff8 as 32 bits.
  EXPECT_EQ(c.host->calls[host_row("SbFStackOffset")].inputs, "pc:0x4000, fFp:0x0, offset:0xfffffff8");
  // The address to start from and the one returned are separate fields, pProcBegin_in and
  // pProcBegin_out. The invalid address goes out as all ones and is not left out.
  EXPECT_EQ(c.host->calls[host_row("SubCpuFTgAdr")].inputs, "adr:0x4000, pProcBegin_in:0xffffffffffffffff");
  EXPECT_EQ(c.host->calls[host_row("DirectCommand")].inputs, "command:\"cmd\"");
  EXPECT_EQ(c.host->calls[host_row("GetDnmAttributeFromName")].inputs, "name:\"attr\", scope:-2, adr:0x4000");
}

TEST(CpuStubs, TimeoutAndClosedConnection) {
  Connected<Server> c;
  c.host->dropReply = true;
  // A handler with a 50 ms limit takes the place of the default wait, so that the lost reply costs
  // little time.
  TimeoutSTPRetryHandler shortWait(c.pair.b, 50);
  STPStatus st;
  uint32_t ret = 5;
  c.server->CPUService_server_Impl::HasReadAccess(adr64(0x1000), 0, 4, 4, &ret, &shortWait, &st);
  EXPECT_EQ(st.code, 7u);
  EXPECT_STREQ(st.text, "[awaitResponse]: reached timeout while waiting to receive response");
  EXPECT_EQ(ret, 0u);
  // The request did go out, so its SEND line stands, but without a reply there must be no RECV
  // line. ret went from 5 to the preset 0.
  EXPECT_EQ(c.sendLog->lines.size(), 1u);
  EXPECT_EQ(line_of(c.recvLog, "RECV: "), "");
  EXPECT_EQ(c.server->getNumRefs(), 1);
  EXPECT_EQ(c.server->getBusyCount(), 0u);
  // Puts the debugger's sending back before the second half, which uses the same connection.
  c.host->restoreSending();
  c.host->dropReply = false;

  // The server's own connection going down both ways ends the wait at once.
  c.host->responder = [&](uint32_t, STPMessage*, STPMessage*) {
    c.server->sendingUp = 0;
    c.server->receivingUp = 0;
    c.host->suppressReply();
  };
  auto t0 = std::chrono::steady_clock::now();
  c.server->CPUService_server_Impl::HasReadAccess(adr64(0x1000), 0, 4, 4, &ret, nullptr, &st);
  // Five seconds is well below the 10000 ms limit that the slow test at the end measures, so
  // passing means the wait ended because of the closed connection and not by time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  EXPECT_NE(st.code, 0u);
  c.host->restoreSending();
}

TEST(CpuStubs, NestedRequestDuringAHostCall) {
  Connected<Server> c;
  // While GetProcInfo waits, the debugger sends FAtCall, whose hook calls
  // GetUint64.
  struct Nested : CPUService_Server {
    using CPUService_Server::CPUService_Server;
    // Runs inside the outer GetProcInfo wait. It answers 1 only if the nested call brought back
    // both ret 1 and the word 0xAB, so the reply to FAtCall proves that the inner value reached
    // the hook.
    int32_t CPU_FAtCall(GAdr adr) override {
      uint64_t w = 0;
      return GetUint64(adr, 0, &w) == 1 && w == 0xAB ? 1 : 0;
    }
  };
  Connected<Nested> n;
  std::string nestedReply;
  // This responder is entered a second time before its first run ends: the GetProcInfo branch
  // sends FAtCall, whose hook asks for GetUint64, and that request is answered by the first
  // branch.
  n.host->responder = [&](uint32_t row, STPMessage*, STPMessage* reply) {
    if (row == host_row("GetUint64")) {
      reply->putU64(tag_of("word"), 0xAB);
      reply->putU32(tag_of("ret"), 1);
      return;
    }
    if (row == host_row("GetProcInfo")) {
      // The outer reply is only filled after this call returns. The returned message belongs to
      // the caller, and it can be null.
      STPMessage* r = n.host->call(request_index("FAtCall"), [](STPMessage* m) { put_adr(m, tag_of("adr"), 0x8000); });
      if (r) nestedReply = reply_field(cpu_requests[request_index("FAtCall")].out[0], r, n.host->tagMap);
      delete r;
      ProcInfoRecord rec;
      rec.frameSize = 0x10;
      int32_t pos;
      reply->beginGroup(tag_of("ret"), &pos);
      pack_ProcInfoRecord(rec, *reply);
      reply->endGroup(pos);
    }
  };
  ProcInfoRecord rec;
  EXPECT_TRUE(n.server->GetProcInfo(adr64(0x401000), &rec, 1));
  EXPECT_EQ(rec.frameSize, 0x10u);
  EXPECT_EQ(nestedReply, "result:0x1");
  // The inner call's lines stand between the outer ones.
  std::vector<std::string> order;
  // Cuts each line after the function name. The search starts at 7 to pass the colon of the
  // prefix, at index 4 in "SEND: " and 5 in "REPLY: ", so it finds the one behind the name.
  for (const auto& l : n.sendLog->lines) order.push_back(l.substr(0, l.find(':', 7)));
  ASSERT_EQ(n.sendLog->lines.size(), 3u);
  EXPECT_EQ(order[0], "SEND: GetProcInfo");
  EXPECT_EQ(order[1], "SEND: GetUint64");
  EXPECT_EQ(order[2], "REPLY: FAtCall");
  // The receiving side has the request first, then the inner reply, and the outer reply last, as
  // GetProcInfo cannot finish before FAtCall has been answered.
  ASSERT_EQ(n.recvLog->lines.size(), 3u);
  EXPECT_EQ(n.recvLog->lines[0].rfind("RECV: FAtCall", 0), 0u);
  EXPECT_EQ(n.recvLog->lines[1].rfind("RECV: GetUint64", 0), 0u);
  EXPECT_EQ(n.recvLog->lines[2].rfind("RECV: GetProcInfo", 0), 0u);
  EXPECT_EQ(n.server->getNumRefs(), 1);
}

TEST(CpuWrappers, BlocksAddressesAndSymbolTexts) {
  Connected<Server> c;
  // The responder captures symbol and blockRet by reference, so the checks below change its
  // answers by assigning to them.
  std::string symbol = "main+0x10";
  uint32_t blockRet = 1;
  c.host->responder = [&](uint32_t row, STPMessage* m, STPMessage* reply) {
    const char* name = cpu_host_functions[row].name;
    if (!std::strcmp(name, "AsmGetValueBlock") || !std::strcmp(name, "GetValueBlock")) {
      ValueBlock vb;
      // The debugger answers 12 bytes, 0xA0 to 0xAB, whatever was asked for. Any request below for
      // fewer bytes tests that the wrapper cuts the block to the caller's size.
      vb.numBytes = 12;
      vb.block = static_cast<uint8_t*>(gen_hook_calloc(12, 1));
      for (int i = 0; i < 12; i++) vb.block[i] = uint8_t(0xA0 + i);
      int32_t pos;
      // The block travels under a different output name in each function: "result" for
      // GetValueBlock, "vals" for AsmGetValueBlock.
      reply->beginGroup(tag_of(!std::strcmp(name, "GetValueBlock") ? "result" : "vals"), &pos);
      pack_ValueBlock(vb, *reply);
      reply->endGroup(pos);
      reply_u32(reply, "ret", blockRet);
    } else if (!std::strcmp(name, "SbFNearest")) {
      // An empty symbol is sent as a NULL text, which is what the last case of the table below
      // exercises.
      reply->putString(tag_of("ret"), symbol.empty() ? nullptr : symbol.c_str());
    } else if (!std::strcmp(name, "SubCpuFTgAdr")) {
      STPScope saved;
      m->openGroup(tag_of("pProcBegin_in"), &saved);
      GAdr in;
      unpack_GAdr(&in, *m, nullptr);
      m->closeGroup(saved);
      // The answer depends on the address received: 0x7000 for the invalid one, 0x7100 for any
      // other. The check for 0x7100 below thus shows that the caller's 0x123 was sent along.
      put_adr(reply, tag_of("pProcBegin_out"), gadr_to_u64(&in) == ~0ull ? 0x7000 : 0x7100);
      reply_u32(reply, "ret", 0x1ff);
    } else if (!std::strcmp(name, "PutValueBlock")) {
      STPScope saved;
      m->openGroup(tag_of("values"), &saved);
      ValueBlock vb;
      unpack_ValueBlock(&vb, *m, nullptr);
      m->closeGroup(saved);
      // Answers 1 only if all six bytes (3 x 2) arrived and the last one is 6, so a wrong count or
      // a shifted copy makes the wrapper return 0.
      reply_u32(reply, "ret", vb.numBytes == 6 && vb.block && vb.block[5] == 6 ? 1 : 0);
    }
  };
  uint8_t buf[16];
  std::memset(buf, 0, sizeof buf);
  EXPECT_EQ(c.server->AsmGetValueBlock(adr64(0x100), 2, 4, 0, buf), 1u);
  EXPECT_EQ(buf[7], 0xA7);
  EXPECT_EQ(buf[8], 0);  // cut to count x size
  std::memset(buf, 0, sizeof buf);
  // Here 3 x 2 = 6 bytes are wanted, so buf[5] is the last one written and buf[6] keeps its zero.
  EXPECT_EQ(c.server->GetValueBlock(adr64(0x100), 0, 3, 2, buf), 1u);
  EXPECT_EQ(buf[5], 0xA5);
  EXPECT_EQ(buf[6], 0);
  // The reply still carries the 12 bytes; only ret says that the read failed, and the wrapper has
  // to go by ret.
  blockRet = 0;
  std::memset(buf, 0, sizeof buf);
  EXPECT_EQ(c.server->AsmGetValueBlock(adr64(0x100), 2, 4, 0, buf), 0u);
  EXPECT_EQ(buf[0], 0);  // nothing copied when ret is 0
  const uint8_t src[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(c.server->PutValueBlock(adr64(0x100), 0, 3, 2, src), 1u);

  // The debugger answers 0x1ff, and the wrapper keeps the low 8 bits. A null begin pointer is
  // allowed.
  EXPECT_EQ(c.server->SubCpuFTgAdr(adr64(0x100), nullptr), 0xff);
  GAdr begin = adr64(0x123);
  c.server->SubCpuFTgAdr(adr64(0x100), &begin);
  EXPECT_EQ(gadr_to_u64(&begin), 0x7100u);

  // The address mode is shared state that outlives this test, so it is set back to 32 bits at the
  // end.
  gadr_set_mode(GADR_MODE_64BIT);
  struct Case {
    const char* text;
    uint64_t want;
  };
  // The offset behind the last plus sign is taken from the address: 0x1000 - 0x10 = 0xff0, and for
  // "a+0x1+0x20" 0x1000 - 0x20 = 0xfe0. A bare name or no text gives the invalid address, while
  // "main(int)", with its parameter list, gives the address itself.
  const Case cases[] = {{"main+0x10", 0xff0},           {"main", ~0ull},       {"main(int)", 0x1000},
                        {"a+0x1+0x20", 0xfe0},          {"", ~0ull}};
  for (const Case& k : cases) {
    symbol = k.text;
    GAdr r = c.server->symbolStartFAdr(adr64(0x1000), 1, 0, 1);
    EXPECT_EQ(gadr_to_u64(&r), k.want) << k.text;
  }
  gadr_set_mode(GADR_MODE_32BIT);
}

TEST(CpuWrappers, PlainFunctionsActOnTheCurrentServer) {
  Connected<Server> a;
  Connected<Server> b;
  a.host->responder = [](uint32_t, STPMessage*, STPMessage* reply) { reply->putString(tag_of("ret"), "A"); };
  b.host->responder = [](uint32_t, STPMessage*, STPMessage* reply) { reply->putString(tag_of("ret"), "B"); };
  // b was built last and so is the current server until a request to another one arrives.
  EXPECT_EQ(currentServer, b.server);
  // A request of server A makes A current; its hook's plain calls reach A.
  delete a.host->call(request_index("FAtCall"), nullptr);
  // The request has already returned, yet A is still current: the switch lasts until the next
  // request and is not undone afterwards.
  EXPECT_STREQ(CPUSvc_SbFReg(adr64(0), 1), "A");
  delete b.host->call(request_index("FAtCall"), nullptr);
  EXPECT_STREQ(CPUSvc_SbFReg(adr64(0), 1), "B");
  // Each debugger saw exactly one call, so neither plain call went to the wrong server.
  EXPECT_EQ(a.host->calls.size(), 1u);
  EXPECT_EQ(b.host->calls.size(), 1u);
}

TEST(CpuWrappers, InitializeFetchesTheCpuInfo) {
  Connected<Server> c;
  c.host->responder = [](uint32_t row, STPMessage*, STPMessage* reply) {
    // GetCpuInfo is the only host function that Initialize may call here; any other row fails the
    // test.
    ASSERT_EQ(row, host_row("GetCpuInfo"));
    CpuInfoOutput out;
    out.cpuMinorType = 0x21;
    out.cpuMinorSeries = 0x22;
    out.cpuCoProcType = 0x23;
    out.rmtServerName = gen_strdup("rmt");
    out.coreInfo.name = gen_strdup("core0");
    out.analyzeExecFileOutput = gen_strdup("aef");
    int32_t pos;
    reply->beginGroup(tag_of("output"), &pos);
    pack_CpuInfoOutput(out, *reply);
    reply->endGroup(pos);
  };
  for (int round = 0; round < 2; round++) {  // the second replaces the texts (LSan)
    STPMessage* r = c.host->call(request_index("Initialize"), [](STPMessage* m) {
      // The request's input is a record as well, so it needs its own group under "cpu", just like
      // the output in the reply.
      CpuRecord cpu;
      cpu.family = 9;
      int32_t pos;
      m->beginGroup(tag_of("cpu"), &pos);
      pack_CpuRecord(cpu, *m);
      m->endGroup(pos);
    });
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(reply_field(cpu_requests[request_index("Initialize")].out[0], r, c.host->tagMap), "success:0x1");
    delete r;
  }
  // The family comes from the request itself, the texts below from the GetCpuInfo reply. The three
  // target values are plain globals, not members of the server.
  EXPECT_EQ(c.server->cpu.family, 9);
  EXPECT_STREQ(c.server->rmtServerName, "rmt");
  EXPECT_STREQ(c.server->coreInfo.name, "core0");
  EXPECT_STREQ(c.server->analyzeExecFileOutput, "aef");
  EXPECT_EQ(targetCpuMinorType, 0x21u);
  EXPECT_EQ(targetCpuMinorSeries, 0x22u);
  EXPECT_EQ(targetCpuCoProcType, 0x23u);
}

TEST(CpuWrappers, InitializeWhenGetCpuInfoIsMissing) {
  struct Counting : CPUService_Server {
    using CPUService_Server::CPUService_Server;
    // Counts the hook's runs, so the child's output shows that it ran exactly once although the
    // fetch before it failed.
    uint8_t CPU_Initialize() override {
      initCalls++;
      return 1;
    }
    int initCalls = 0;
  };
  Connected<Counting> c({"GetCpuInfo"});
  auto r = vektest::run_in_child([&] {
    delete c.host->call(request_index("Initialize"), nullptr);
    std::printf("calls=%d\n", c.server->initCalls);
  });
  // Status 8 is no transport error: nothing printed, the hook still runs.
  EXPECT_EQ(r.out, "calls=1\n");
}

// A transport error prints one line on standard output and the wrappers
// answer their failure values; the status is clean afterwards.
TEST(CpuWrappers, TransportErrorLineAndFailureValues) {
  Connected<Server> c;
  auto r = vektest::run_in_child([&] {
    // With sending marked down, each of the three wrappers fails at the send and prints its own
    // line, without waiting for a time limit.
    c.server->markSendingDown();
    uint32_t d = c.server->DirectCommand("x");
    uint8_t f = c.server->GetDebugFlag(1);
    GAdr g = c.server->AdrFGlobal("__dtrace_enabled");
    std::printf("d=%d f=%u g=%d status=%u\n", int32_t(d), f, gadr_to_u64(&g) == ~0ull ? 1 : 0,
                c.server->transportStatus->code);
  });
  const std::string line = "CPUService: Error during transport -- [send]: virtual connection is down\n";
  // The failure values differ: DirectCommand gives -100, GetDebugFlag 0, and AdrFGlobal the
  // invalid address, shown as g=1.
  EXPECT_EQ(r.out, line + line + line + "d=-100 f=0 g=1 status=0\n");
}

// The server's own wait: 10000 ms, then one error line on standard output,
// the preset answer, and a clean status for the next call.  Slow (10 s).
TEST(CpuWrappers, SlowTransportErrorAfterTheTimeLimit) {
  Connected<Server> c;
  auto r = vektest::run_in_child([&] {
    c.host->dropReply = true;
    auto t0 = std::chrono::steady_clock::now();
    uint32_t a = c.server->HasReadAccess(adr64(0x1000), 0, 4, 4);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    // The window around 10000 ms allows for timer inaccuracy below and a slow machine above, and
    // still tells the limit from an immediate failure or a much longer wait.
    std::printf("a=%u status=%u waited=%d\n", a, c.server->transportStatus->code,
                ms >= 9500 && ms < 15000 ? 1 : 0);
  });
  EXPECT_EQ(r.out,
            "CPUService: Error during transport -- [awaitResponse]: reached timeout while waiting to "
            "receive response\n"
            "a=0 status=0 waited=1\n");
}

// Scenarios through the in-process exports, driven by the test debugger:
// the implemented-request table, Initialize and its host call, a host
// function the debugger does not list, a nested request while a host
// function is answered, unknown request ids, and the protocol lines as the
// trace log receives them.  They run against the service library of the
// core alone (CPUGenericService.so, where "ARM64Service_so" creates the
// generic server), so the answers are the default hooks'.  Every debugger
// here registers the trace host, so every line is built in full.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "dbg_host.h"

using namespace vekdbg;

namespace {

// A debugger of the generic server.
Options generic(Options o = Options()) {
  o.library = VEK_DBG_GENERIC_LIBRARY;
  return o;
}

void open_or_fail(Debugger& d) {
  std::string err;
  ASSERT_TRUE(d.open(&err)) << err;
  ASSERT_TRUE(d.check_handshake().empty());
}

// The text records of the trace log since the last clear, in order.
std::vector<std::string> trace_lines() {
  std::vector<std::string> out;
  std::string err;
  for (const auto& r : TraceLog::global().records(&err))
    if (r.kind == 4) out.push_back(r.text);
  EXPECT_EQ(err, "");
  return out;
}

size_t index_of(const std::vector<std::string>& lines, const std::string& line) {
  auto it = std::find(lines.begin(), lines.end(), line);
  return it == lines.end() ? std::string::npos : size_t(it - lines.begin());
}

void no_problems(const Debugger& d) {
  for (const auto& p : d.problems()) ADD_FAILURE() << "protocol: " << p;
}

TEST(Scenarios, FunctionTableAnswersTheImplementedRequests) {
  Debugger d(generic());
  open_or_fail(d);
  auto reply = d.call("GetFunctionTable");
  ASSERT_TRUE(reply);
  const Value& table = reply->get("result").get("implemented");
  ASSERT_EQ(table.items().size(), 83u);
  std::set<unsigned> marked;
  for (unsigned i = 0; i < 83; i++) {
    EXPECT_LE(table.items()[i], 1u) << i;
    if (table.items()[i]) marked.insert(i);
  }
  // The generic server implements nothing (the AArch64 layers mark their
  // own 32 indexes).
  EXPECT_TRUE(marked.empty()) << marked.size() << " indexes marked";
  EXPECT_TRUE(d.host_calls().empty());
  no_problems(d);
}

TEST(Scenarios, InitializeFetchesTheCpuInfoFromTheDebugger) {
  Debugger d(generic());
  open_or_fail(d);
  TraceLog::global().clear();
  auto reply = d.call("Initialize");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->get("success").as_u(), 1u);
  ASSERT_EQ(d.host_call_names(), std::vector<std::string>{"GetCpuInfo"});
  const HostCall& c = d.host_calls()[0];
  EXPECT_EQ(c.type, 15u);
  EXPECT_EQ(c.flags, 0x41u);
  EXPECT_TRUE(c.answered);
  EXPECT_EQ(c.depth, 2u);  // one level below the request
  // The service's lines of the exchange, as the trace received them: the
  // whole CpuInfoOutput the debugger answered is decoded and printed.
  auto lines = trace_lines();
  size_t send = index_of(lines, "SEND: GetCpuInfo: ");
  size_t recv = index_of(lines,
                         "RECV: GetCpuInfo: output:{cpuType:0x0 cpuMinorType:0x0 cpuMinorSeries:0x0 "
                         "cpuCoProcType:0x0 cpuEndian:0x0 hostEndian:0x0 rmtOsType:0x0 rmtOsMinorType:0x0 "
                         "rmtServerName:\"cpuhost\" fIsTraceCoreFile:0x0 coreInfo:{cpuIndex:0x0 "
                         "name:\"arm64\" supportedAddressSize:0x40} fileAddrMode:0x3 analyzeExecFileOutput:\"\"}");
  size_t reply_line = index_of(lines, "REPLY: Initialize: success:0x1");
  ASSERT_NE(send, std::string::npos);
  ASSERT_NE(recv, std::string::npos);
  ASSERT_NE(reply_line, std::string::npos);
  EXPECT_LT(send, recv);
  EXPECT_LT(recv, reply_line);
  ASSERT_GE(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("RECV: Initialize: cpu:{family:0 memModel:{", 0), 0u) << lines[0];
  no_problems(d);
}

TEST(Scenarios, HostFunctionTheDebuggerDoesNotListIsSkippedSilently) {
  Options o;
  o.omitHostFunctions = {"GetCpuInfo"};
  Debugger d(generic(o));
  open_or_fail(d);
  StdoutCapture out;
  auto reply = d.call("Initialize");
  std::string printed = out.take();
  ASSERT_TRUE(reply);
  // Status 8 is no transport error: nothing is printed, nothing is sent,
  // and the wrapper's preset lets CPU_Initialize run.
  EXPECT_EQ(printed, "");
  EXPECT_TRUE(d.host_calls().empty());
  EXPECT_EQ(reply->get("success").as_u(), 1u);
  // The service goes on serving.
  auto again = d.call("FAtCall", Value::rec({{"adr", Value::addr(0x401000)}}));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->get("result").as_u(), 0xffffff9cu);
  no_problems(d);
}

TEST(Scenarios, NestedRequestDuringAHostCallIsServedFirst) {
  Debugger d(generic());
  open_or_fail(d);
  std::optional<Value> nested;
  bool outerAnsweredYet = true;
  uint32_t outerSerial = 0;
  d.faults()["GetCpuInfo"].beforeReply = [&](Debugger& dbg) {
    outerAnsweredYet = dbg.has_reply(outerSerial);
    nested = dbg.call("RetFSp", Value::rec({{"adr", Value::addr(0x7fff0000)}}));
  };
  TraceLog::global().clear();
  outerSerial = d.send_request(uint32_t(d.request_id("Initialize")), kFlagReplyWanted, "Initialize", Value::rec());
  auto outer = d.take_reply(outerSerial, "Initialize");
  ASSERT_TRUE(nested);
  EXPECT_FALSE(outerAnsweredYet);
  EXPECT_EQ(nested->get("result").as_addr(), kInvalidAddr);
  ASSERT_TRUE(outer);
  EXPECT_EQ(outer->get("success").as_u(), 1u);
  // The nested request's lines and scope stand inside the host call's.
  auto lines = trace_lines();
  size_t send = index_of(lines, "SEND: GetCpuInfo: ");
  size_t inRecv = index_of(lines, "RECV: RetFSp: adr:0x7fff0000");
  size_t inReply = index_of(lines, "REPLY: RetFSp: result:0xffffffffffffffff");
  size_t recv = std::string::npos;
  for (size_t i = 0; i < lines.size(); i++)
    if (lines[i].rfind("RECV: GetCpuInfo: ", 0) == 0) recv = i;
  ASSERT_NE(send, std::string::npos);
  ASSERT_NE(recv, std::string::npos);
  EXPECT_LT(send, inRecv);
  EXPECT_LT(inRecv, inReply);
  EXPECT_LT(inReply, recv);
  auto scopes = TraceLog::global().scope_entries();
  std::vector<std::string> mine;
  for (const auto& s : scopes)
    if (s.find("CPUService[2,1]::") != std::string::npos) mine.push_back(s.substr(s.find(' ') + 1));
  EXPECT_EQ(mine, (std::vector<std::string>{"Stack CPUService[2,1]::msg_Initialize",
                                            "Stack CPUService[2,1]::send_GetCpuInfo",
                                            "Stack CPUService[2,1]::msg_RetFSp"}));
  std::vector<uint32_t> depths;
  for (const auto& s : scopes)
    if (s.find("CPUService[2,1]::") != std::string::npos) depths.push_back(uint32_t(std::stoul(s)));
  ASSERT_EQ(depths.size(), 3u);
  EXPECT_LT(depths[0], depths[1]);
  EXPECT_LT(depths[1], depths[2]);
  no_problems(d);
}

TEST(Scenarios, UnknownRequestIdsAreRefused) {
  Debugger d(generic());
  open_or_fail(d);
  for (uint32_t id : {84u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(id);
    TraceLog::global().clear();
    uint32_t serial = d.send_request(id, kFlagReplyWanted, "FAtCall", Value::rec({{"adr", Value::addr(0x10)}}));
    std::string expected = std::string("RECV: CPUService_server_Impl: Received unknown message ID: ") +
                           (id == 84 ? "84" : "-1");
    EXPECT_EQ(trace_lines(), std::vector<std::string>{expected});
    // No handler ran: a reply, if the transport sends one, carries no field.
    if (d.has_reply(serial)) {
      auto r = d.take_reply(serial, "FAtCall");
      ASSERT_TRUE(r);
      EXPECT_TRUE(r->fields().empty()) << r->to_string();
    }
    EXPECT_TRUE(d.host_calls().empty());
  }
  // The service goes on serving.
  auto reply = d.call("CheckInstBreakable", Value::rec({{"inst", Value::u(0)}}));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->get("ret").as_u(), 1u);
  no_problems(d);
}

TEST(Scenarios, ProtocolLinesReachTheTraceInFull) {
  // The log forms of requests and replies as the trace host receives them
  // (a line's line feed is not part of its trace record).
  Debugger d(generic());
  open_or_fail(d);
  struct Case {
    const char* request;
    Value fields;
    std::vector<std::string> lines;
  } cases[] = {
      {"AdjBpAdr",
       Value::rec({{"adr", Value::addr(0x401000)}, {"slopToBegin", Value::u(0)}, {"slopToEnd", Value::u(4)}}),
       {"RECV: AdjBpAdr: adr:0x401000, slopToBegin:0x0, slopToEnd:0x4",
        "REPLY: AdjBpAdr: errMsg:\"\", ret:0xffffffffffffffff"}},
      // A signed bt prints in decimal, an unsigned one in hexadecimal; a
      // "%u1%" input arrives as 1; cArg is signed 16-bit, reg unsigned.
      {"GetFPReturnInfo", Value::rec({{"bt", Value::u(0xFFFFFFFF)}}), {"...}, fputype:\"\", bt:-1"}},
      {"AlignmentFSe", Value::rec({{"bt", Value::u(0xFFFFFFFF)}, {"isUnqualified", Value::u(2)}}),
       {"RECV: AlignmentFSe: bt:0xffffffff, size:0x0, isUnqualified:0x1",
        "REPLY: AlignmentFSe: fNeedsInd:0x0, ret:0xffffff9c"}},
      {"SetCallProc", Value::rec({{"cArg", Value::u(0xFFFF)}}),
       {"RECV: SetCallProc: adr:0x0, sp:0x0, cArg:0xffffffff", "REPLY: SetCallProc: ret:0x0"}},
      {"GetReg", Value::rec({{"reg", Value::u(0xFFFF)}}),
       {"RECV: GetReg: reg:0xffff", "REPLY: GetReg: val:0x0, ret:0x0"}},
      {"InitializeInstInfo", Value::rec(), {"RECV: InitializeInstInfo: ", "REPLY: InitializeInstInfo: "}},
      {"DoubleFReal96", Value::rec(), {"RECV: DoubleFReal96: real:{vals:0x0, 0x0, 0x0, }", "REPLY: DoubleFReal96: dbl:-1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    TraceLog::global().clear();
    ASSERT_TRUE(d.call(c.request, c.fields));
    auto lines = trace_lines();
    for (size_t i = 0; i < c.lines.size(); i++) {
      ASSERT_LT(i, lines.size());
      // "..." stands for the long start of a line.
      const std::string& want = c.lines[i];
      if (want.rfind("...", 0) == 0) {
        std::string tail = want.substr(3);
        ASSERT_GE(lines[i].size(), tail.size()) << lines[i];
        EXPECT_EQ(lines[i].substr(lines[i].size() - tail.size()), tail);
      } else {
        EXPECT_EQ(lines[i], want);
      }
    }
  }
  no_problems(d);
}

}  // namespace

// The direct roads of the test debugger against its general ones: host
// functions answered straight from the target model, inputs of flat
// records read without the general reader, and the frame requests with
// plain contexts.  Each must put the same bytes on the wire (and read the
// same values back) as the general road, over the captured AArch64 states.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "child.h"
#include "dbg_host.h"

using namespace vekdbg;

namespace {

std::string src_root() { return vektest::source_path(""); }

// The captured states: every other stop of every program (a file holds a
// list of states; neighbouring stops differ by one instruction).
std::vector<std::pair<std::string, std::string>> captured_states() {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(src_root() + "/tests/data/arm64_states", ec))
    if (e.path().extension() == ".json" && e.path().filename() != "sample.json") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& f : files) {
    std::ifstream in(f);
    std::stringstream text;
    text << in.rdbuf();
    auto doc = nlohmann::json::parse(text.str());
    size_t i = 0;
    for (auto& state : doc) {
      if (i % 2 == 0) {
        state.erase("reference");
        out.emplace_back(std::filesystem::path(f).filename().string() + " #" + std::to_string(i), state.dump());
      }
      ++i;
    }
  }
  return out;
}

Options options() {
  Options o;
  o.library = vektest::build_path("src/services/cpu_arm64/ARM64Service.so");
  o.programName = vektest::build_path("peers/debugger/cpuhost");  // the CpuInfo library lies beside it
  o.registerTrace = false;
  return o;
}

// A debugger with the target constants handed over.
bool open_session(Debugger& d, std::string* err) {
  if (!d.open(err)) return false;
  Value cpu;
  if (auto r = d.call("InitCpu")) cpu = r->get("cpu");
  d.call("Initialize", Value::rec({{"cpu", cpu}}));
  return true;
}

// A new target state; the service's decode cache is moved off the old code
// first (it keeps the last decoded words).
bool load_state(Debugger& d, const std::string& json, std::string* err) {
  d.call("DisassembleOpcode", Value::rec({{"input", Value::rec({{"address", Value::addr(0x10)},
                                                                {"length", Value::u(4)},
                                                                {"opcode", Value::array({0x1f, 0x20, 0x03, 0xd5})},
                                                                {"subCpu", Value::u(0)}})}}));
  d.target() = TargetModel();
  return read_state_json(json, &d.target(), err);
}

struct Walk {
  std::vector<Cntx> frames;
  std::vector<int32_t> rets;
};

// SetCntx, then NextFrame until the walk ends (at most 64 frames).
Walk walk_direct(Debugger& d) {
  Walk w;
  Cntx c;
  auto r = d.cntx_call("SetCntx", Cntx::from_value(d.target().context_record(0)), &c);
  if (!r) return w;
  w.frames.push_back(c);
  w.rets.push_back(*r);
  for (int n = 0; n < 64 && c.pc != 0 && c.pc != kInvalidAddr; ++n) {
    Cntx up;
    auto s = d.cntx_call("NextFrame", c, &up);
    if (!s) break;
    w.frames.push_back(up);
    w.rets.push_back(*s);
    if (*s == -100 || up.sp <= c.sp) break;
    c = up;
  }
  return w;
}

Walk walk_general(Debugger& d) {
  Walk w;
  auto r = d.call("SetCntx", Value::rec({{"cntx", d.target().context_record(0)}}));
  if (!r) return w;
  Cntx c = Cntx::from_value(r->get("regcntx"));
  w.frames.push_back(c);
  w.rets.push_back(int32_t(r->get("ret").as_i32()));
  for (int n = 0; n < 64 && c.pc != 0 && c.pc != kInvalidAddr; ++n) {
    auto s = d.call("NextFrame", Value::rec({{"cntx", c.to_value()}}));
    if (!s) break;
    Cntx up = Cntx::from_value(s->get("regcntx"));
    int32_t ret = int32_t(s->get("ret").as_i32());
    w.frames.push_back(up);
    w.rets.push_back(ret);
    if (ret == -100 || up.sp <= c.sp) break;
    c = up;
  }
  return w;
}

std::string calls_text(const std::vector<HostCall>& calls) {
  std::string s;
  for (const auto& c : calls)
    s += c.name + " " + c.inputs.to_string() + (c.answered ? "" : " (unanswered)") + "\n";
  return s;
}

// The reply body of a host call both ways; false when it has no direct
// answer.  The target's quiet-access flag is put back between the two.
bool both_ways(Debugger& d, const HostCall& c, std::vector<uint8_t>* direct, std::vector<uint8_t>* general) {
  const MessageFormat* f = d.catalogue().host(c.name);
  if (!f) return false;
  const bool quiet = d.target().quietAccess;
  PacketWriter a;
  if (!d.direct_answer(c, a)) return false;
  d.target().quietAccess = quiet;
  PacketWriter b;
  encode_fields(b, f->outputs, d.default_answer(c), d.dictionary());
  d.target().quietAccess = quiet;
  *direct = a.finish(Header());
  *general = b.finish(Header());
  return true;
}

HostCall host_call(const std::string& name, Value inputs) {
  HostCall c;
  c.name = name;
  c.inputs = std::move(inputs);
  return c;
}

}  // namespace

// Every captured state walked twice, with and without the direct roads:
// the same host calls with the same decoded inputs, the same frames; and
// each directly answered call of the walk gives the bytes of the general
// answer.
TEST(DirectRoads, CapturedStatesWalkTheSameBothWays) {
  const auto states = captured_states();
  ASSERT_GE(states.size(), 400u) << "captured states under " << src_root();
  Debugger direct(options()), general(options());
  std::string err;
  ASSERT_TRUE(open_session(direct, &err)) << err;
  ASSERT_TRUE(open_session(general, &err)) << err;
  general.set_direct_answers(false);
  size_t compared = 0, frames = 0;
  for (const auto& [where, json] : states) {
    SCOPED_TRACE(where);
    // The service's decode cache is the library's: each walk starts with
    // it moved off the code.
    ASSERT_TRUE(load_state(direct, json, &err)) << err;
    direct.clear_host_calls();
    Walk a = walk_direct(direct);
    ASSERT_TRUE(load_state(general, json, &err)) << err;
    general.clear_host_calls();
    Walk b = walk_general(general);
    ASSERT_FALSE(a.frames.empty());
    frames += a.frames.size();
    EXPECT_EQ(a.frames, b.frames);
    EXPECT_EQ(a.rets, b.rets);
    EXPECT_EQ(calls_text(direct.host_calls()), calls_text(general.host_calls()));
    for (const auto& c : direct.host_calls()) {
      std::vector<uint8_t> x, y;
      if (!both_ways(direct, c, &x, &y)) continue;
      EXPECT_EQ(x, y) << c.name << " " << c.inputs.to_string();
      ++compared;
    }
  }
  for (const auto& p : direct.problems()) ADD_FAILURE() << "protocol: " << p;
  EXPECT_GT(compared, 1000u);
  EXPECT_GT(frames, 2 * states.size());
}

// Each directly answered host function over addresses in and around the
// state's memory and procedures, registers of every level, and both flags.
TEST(DirectRoads, EveryDirectAnswerMatchesTheGeneralOne) {
  const auto states = captured_states();
  ASSERT_FALSE(states.empty());
  const std::vector<std::string> words = {"GetUint8", "GetUint16", "GetUint32", "GetUint64"};
  const std::vector<std::string> asmWords = {"AsmGetUint32", "AsmGetUnrelocatedUint32"};
  std::vector<std::string> answered;
  Debugger d(options());
  std::string err;
  ASSERT_TRUE(open_session(d, &err)) << err;
  for (const auto* state : {&states.front(), &states.back()}) {
    SCOPED_TRACE(state->first);
    ASSERT_TRUE(load_state(d, state->second, &err)) << err;
    TargetModel& t = d.target();
    std::vector<uint64_t> adrs = {0, 8, kInvalidAddr, kInvalidAddr - 3};
    for (const auto& p : t.procedures) {
      adrs.insert(adrs.end(), {p.start, p.start + 4, p.end - 4, p.end, p.end + 1});
    }
    uint64_t sp = t.reg64(0, kRegSp).value_or(0);
    adrs.insert(adrs.end(), {sp, sp + 8, sp - 8, sp + 4093});
    std::vector<HostCall> calls;
    for (uint64_t a : adrs) {
      for (const auto& n : words)
        for (uint32_t space : {0u, 0x40u, 7u})
          calls.push_back(host_call(n, Value::rec({{"adr", Value::addr(a)}, {"space", Value::u(space)}})));
      for (const auto& n : asmWords) calls.push_back(host_call(n, Value::rec({{"adr", Value::addr(a)}})));
      for (uint64_t g : {0, 1})
        for (uint64_t w : {0, 1})
          calls.push_back(host_call("GetProcInfo", Value::rec({{"adr", Value::addr(a)},
                                                                {"fGetDebugInfo", Value::u(g)},
                                                                {"fWantStackOffsets", Value::u(w)}})));
      calls.push_back(host_call("HasReadAccess", Value::rec({{"adr", Value::addr(a)}, {"space", Value::u(0)},
                                                             {"count", Value::u(2)}, {"cbSize", Value::u(4)}})));
      calls.push_back(host_call("HasReadAccess", Value::rec({{"adr", Value::addr(a)}})));
      // The symbol texts: named, inside a symbol, before every symbol.
      for (const char* n : {"SbFNearest", "uSbFNearest", "SbFAdr", "SbFLabelAdr"})
        calls.push_back(host_call(n, Value::rec({{"adr", Value::addr(a)}, {"fText", Value::u(1)}, {"fData", Value::u(1)},
                                                 {"fProcOnly", Value::u(0)}, {"fNoAddr", Value::u(1)}})));
      calls.push_back(host_call("SbFRelocation", Value::rec({{"pc", Value::addr(a)}})));
      calls.push_back(host_call("SbFReg", Value::rec({{"pc", Value::addr(a)}, {"reg", Value::u(a & 0xff)}})));
    }
    // Registers with a name, one with an empty one, and relocations.
    t.regSymbols = {{0, "arg0"}, {8, ""}, {31, "stack"}, {200, "b_reg"}};
    if (!t.procedures.empty()) t.relocations = {{t.procedures.front().start, "reloc_text"}, {8, ""}};
    t.symbols.push_back({"plain_symbol", 8, 4});
    for (uint32_t reg : {0u, 8u, 31u, 200u, 201u, 0xffffffffu})
      calls.push_back(host_call("SbFReg", Value::rec({{"pc", Value::addr(0)}, {"reg", Value::u(reg)}})));
    for (uint64_t a : adrs) {
      calls.push_back(host_call("SbFRelocation", Value::rec({{"pc", Value::addr(a)}})));
      for (const char* n : {"SbFNearest", "uSbFNearest", "SbFAdr", "SbFLabelAdr"})
        calls.push_back(host_call(n, Value::rec({{"adr", Value::addr(a)}})));
    }
    for (uint32_t level : {0u, 1u, 9u})
      for (uint32_t reg : {0u, 1u, 58u, 60u, 62u, 63u, 64u, 192u, 194u, 300u}) {
        calls.push_back(host_call("GetReg64_Ind", Value::rec({{"reg", Value::u(reg)}, {"savedStateLevel", Value::u(level)}})));
        calls.push_back(host_call("GetReg_Ind", Value::rec({{"reg", Value::u(reg)}, {"savedStateLevel", Value::u(level)}})));
      }
    calls.push_back(host_call("GetSpecialAdrs", Value::rec()));
    calls.push_back(host_call("SetQuietAccess", Value::rec({{"quiet", Value::u(1)}})));
    calls.push_back(host_call("SetQuietAccess", Value::rec({{"quiet", Value::u(0)}})));
    t.quietAccess = true;
    calls.push_back(host_call("SetQuietAccess", Value::rec({{"quiet", Value::u(0)}})));
    // A procedure with debug information and stack offsets, to cover the
    // list of the record.
    Procedure p;
    p.name = "with_offsets";
    p.useName = "with offsets";
    p.start = 0x900000;
    p.end = 0x900040;
    p.hasDebugInfo = p.hasFrameSize = p.isVarArgs = p.isOptimized = true;
    p.RSM = 0x60000000;
    p.RSO = uint32_t(-16);
    p.frameSize = 48;
    p.endOfPrologue = 0x900008;
    p.stackOffsets = {{4, 16, 58}, {8, 24, 60}};
    t.procedures.push_back(p);
    for (uint64_t g : {0, 1})
      for (uint64_t w : {0, 1})
        calls.push_back(host_call("GetProcInfo", Value::rec({{"adr", Value::addr(0x900010)},
                                                              {"fGetDebugInfo", Value::u(g)},
                                                              {"fWantStackOffsets", Value::u(w)}})));
    for (const auto& c : calls) {
      std::vector<uint8_t> x, y;
      ASSERT_TRUE(both_ways(d, c, &x, &y)) << c.name;
      EXPECT_EQ(x, y) << c.name << " " << c.inputs.to_string();
      if (std::find(answered.begin(), answered.end(), c.name) == answered.end()) answered.push_back(c.name);
    }
    // A procedure changed between two questions is written anew.
    HostCall again = host_call("GetProcInfo", Value::rec({{"adr", Value::addr(0x900010)},
                                                           {"fGetDebugInfo", Value::u(1)},
                                                           {"fWantStackOffsets", Value::u(1)}}));
    for (int change = 0; change < 3; ++change) {
      Procedure& q = t.procedures.back();
      if (change == 0) q.name = "renamed";
      if (change == 1) q.stackOffsets[1].regNum = 62;
      if (change == 2) std::swap(t.procedures.front(), t.procedures.back());  // another place
      std::vector<uint8_t> x, y;
      ASSERT_TRUE(both_ways(d, again, &x, &y));
      EXPECT_EQ(x, y) << "change " << change;
    }
    // Functions without a direct answer say so.
    PacketWriter w;
    EXPECT_FALSE(d.direct_answer(host_call("GetValueBlock", Value::rec()), w));
    EXPECT_FALSE(d.direct_answer(host_call("NoSuchFunction", Value::rec()), w));
  }
  EXPECT_EQ(answered.size(), 18u);
}

// A handler or a fault of a host function takes the general road.
TEST(DirectRoads, HandlersAndFaultsTakeTheGeneralRoad) {
  Debugger d(options());
  std::string err;
  ASSERT_TRUE(open_session(d, &err)) << err;
  ASSERT_TRUE(read_state_json(default_state_json(), &d.target(), &err)) << err;
  int asked = 0;
  d.handlers()["GetSpecialAdrs"] = [&asked](Debugger& self, const HostCall& c) {
    ++asked;
    return self.default_answer(c);
  };
  d.faults()["GetUint64"].dropFields = {"word"};
  d.clear_host_calls();
  Walk w = walk_direct(d);
  ASSERT_GE(w.frames.size(), 2u);
  EXPECT_GT(asked, 0);
  bool sawWordRead = false;
  for (const auto& c : d.host_calls()) sawWordRead |= c.name == "GetUint64";
  EXPECT_TRUE(sawWordRead);
}

// The frame requests: the plain request body is the general one, and a
// reply reads as the general reader reads it, whatever its field order,
// duplicates, gaps or damage.
TEST(DirectRoads, PlainContextsTravelAsRecords) {
  Debugger d(options());
  std::string err;
  ASSERT_TRUE(open_session(d, &err)) << err;
  const MessageFormat* nf = d.catalogue().request("NextFrame");
  ASSERT_NE(nf, nullptr);

  Cntx c;
  c.pc = 0x5500000818;
  c.sp = 0x55060207d0;
  c.fp = 0x55060207e0;
  c.ap = kInvalidAddr;
  c.npc = 0x123456789abcdef0;
  c.psr = 0x60000000;
  c.savedStateLevel = 2;
  c.savedStates = 0x1122334455667788;
  c.numSavedStates = 3;
  c.fVirtualFp = 1;
  c.fSavesState = 0xff;
  c.stackDiscontinuityExtra = 0xfedcba9876543210;
  EXPECT_EQ(Cntx::from_value(c.to_value()), c);
  PacketWriter a, b;
  ASSERT_TRUE(d.write_cntx_request(a, c));
  encode_fields(b, nf->inputs, Value::rec({{"cntx", c.to_value()}}), d.dictionary());
  EXPECT_EQ(a.finish(Header()), b.finish(Header()));

  // Replies as the service would number them.
  const Dictionary peer(d.peer().tags);
  const FieldDef& regcntx = nf->outputs[0];
  const FieldDef& ret = nf->outputs[1];
  auto reply = [&](const std::vector<std::vector<FieldDef>>& groups, const std::vector<Value>& recs, bool retFirst,
                   size_t cut) {
    PacketWriter w;
    if (retFirst) w.put_u32(peer.number("ret"), 0xFFFFFF9C);
    size_t g = w.begin_group(peer.number("regcntx"));
    for (size_t i = 0; i < groups.size(); ++i) encode_fields(w, groups[i], recs[i], peer);
    w.end_group(g);
    if (!retFirst) w.put_u32(peer.number("ret"), 1);
    w.put_u32(peer.number("ret"), 7);  // a second ret: the first counts
    Header h;
    h.flags = 0;
    std::vector<uint8_t> pkt = w.finish(h);
    if (cut) {
      // Damage: a length word that runs past the body.
      put_le32(pkt.data() + cut, 0x7fffffff);
    }
    return pkt;
  };
  auto general = [&](const std::vector<uint8_t>& pkt, Cntx* out) {
    Header h = decode_header(pkt.data());
    Scope body(pkt.data(), h.headerLength, std::min(pkt.size(), size_t(h.headerLength) + h.bodyLength), false);
    std::vector<std::string> problems;
    Value v = decode_fields(body, nf->outputs, peer, &problems);
    *out = Cntx::from_value(v.get("regcntx"));
    return int32_t(v.get("ret").as_i32());
  };
  std::vector<FieldDef> inOrder = regcntx.type.fields, reversed = inOrder, some;
  std::reverse(reversed.begin(), reversed.end());
  for (size_t i = 0; i < inOrder.size(); i += 3) some.push_back(inOrder[i]);
  Cntx other = c;
  other.pc = 0x42;
  other.sp = 0x43;
  const std::vector<std::pair<std::string, std::vector<uint8_t>>> cases = {
      {"in order", reply({inOrder}, {c.to_value()}, false, 0)},
      {"reversed, ret first", reply({reversed}, {c.to_value()}, true, 0)},
      {"every third field", reply({some}, {c.to_value()}, false, 0)},
      {"duplicates: the first counts", reply({some, inOrder}, {other.to_value(), c.to_value()}, false, 0)},
      {"damaged inside the record", reply({inOrder}, {c.to_value()}, false, kHeaderLength + 8 + 4 * 8 + 4)},
      {"damaged at the top", reply({inOrder}, {c.to_value()}, false, kHeaderLength + 4)},
  };
  for (const auto& [what, pkt] : cases) {
    SCOPED_TRACE(what);
    Cntx x, y;
    int32_t rx = d.read_cntx_reply(pkt, &x);
    int32_t ry = general(pkt, &y);
    EXPECT_EQ(rx, ry);
    EXPECT_EQ(x, y);
  }
  (void)ret;
  // A packet shorter than its header reads as nothing.
  Cntx none;
  EXPECT_EQ(d.read_cntx_reply(std::vector<uint8_t>(10, 0xff), &none), 0);
  EXPECT_EQ(none, Cntx());
}

// A walk that does not keep its host calls counts the same calls and gets
// the same frames.
TEST(DirectRoads, HostCallsCountedWithoutARecord) {
  Options keep = options(), count = options();
  count.recordHostCalls = false;
  Debugger a(keep), b(count);
  std::string err;
  ASSERT_TRUE(open_session(a, &err)) << err;
  ASSERT_TRUE(open_session(b, &err)) << err;
  ASSERT_TRUE(load_state(a, default_state_json(), &err)) << err;
  a.clear_host_calls();
  Walk x = walk_direct(a);
  ASSERT_TRUE(load_state(b, default_state_json(), &err)) << err;
  b.clear_host_calls();
  Walk y = walk_direct(b);
  EXPECT_EQ(x.frames, y.frames);
  EXPECT_GT(a.host_call_count(), 0u);
  EXPECT_EQ(a.host_call_count(), a.host_calls().size());
  EXPECT_EQ(b.host_call_count(), a.host_call_count());
  EXPECT_TRUE(b.host_calls().empty());
}

// DisassembleOpcode with plain fields: the request body is the general
// one, a reply reads as the general reader reads it, and a session answers
// the same both ways.
TEST(DirectRoads, PlainDisassemblyRequests) {
  Debugger d(options());
  std::string err;
  ASSERT_TRUE(open_session(d, &err)) << err;
  const MessageFormat* f = d.catalogue().request("DisassembleOpcode");
  ASSERT_NE(f, nullptr);
  const std::vector<uint8_t> code = {0xfd, 0x7b, 0xbf, 0xa9, 0xfd, 0x03, 0x00, 0x91, 0x1f, 0x20, 0x03};
  for (uint32_t n : {0u, 1u, 4u, 7u, 11u}) {
    for (uint64_t adr : {uint64_t(0), uint64_t(0x400000), kInvalidAddr}) {
      PacketWriter a, b;
      ASSERT_TRUE(d.write_disassemble_request(a, adr, code.data(), n, 3));
      encode_fields(b, f->inputs,
                    Value::rec({{"input", Value::rec({{"address", Value::addr(adr)}, {"length", Value::u(n)},
                                                      {"opcode", Value::array(std::vector<uint64_t>(code.begin(), code.begin() + n))},
                                                      {"subCpu", Value::u(3)}})}}),
                    d.dictionary());
      EXPECT_EQ(a.finish(Header()), b.finish(Header())) << n << " bytes at " << adr;
    }
  }

  // Replies as the service would number them.
  const Dictionary peer(d.peer().tags);
  const auto& out = f->outputs[0].type.fields;
  auto reply = [&](const std::vector<FieldDef>& defs, const Value& rec, bool twice, size_t cut) {
    PacketWriter w;
    size_t g = w.begin_group(peer.number("output"));
    encode_fields(w, defs, rec, peer);
    w.end_group(g);
    if (twice) {
      size_t h = w.begin_group(peer.number("output"));  // a second record: the first counts
      encode_fields(w, out, Value::rec({{"disassembly", Value::str("second")}, {"actualLength", Value::u(9)}}), peer);
      w.end_group(h);
    }
    std::vector<uint8_t> pkt = w.finish(Header());
    if (cut) put_le32(pkt.data() + cut, 0x7fffffff);
    return pkt;
  };
  auto general = [&](const std::vector<uint8_t>& pkt, std::string* text) {
    Header h = decode_header(pkt.data());
    Scope body(pkt.data(), h.headerLength, std::min(pkt.size(), size_t(h.headerLength) + h.bodyLength), false);
    std::vector<std::string> problems;
    Value v = decode_fields(body, f->outputs, peer, &problems);
    *text = v.get("output").get("disassembly").as_str();
    return uint32_t(v.get("output").get("actualLength").as_u());
  };
  std::vector<FieldDef> reversed(out.rbegin(), out.rend()), lengthOnly = {out[1]};
  const Value full = Value::rec({{"disassembly", Value::str("mov x29, sp")}, {"actualLength", Value::u(4)}});
  const std::vector<std::pair<std::string, std::vector<uint8_t>>> cases = {
      {"in order", reply(out, full, false, 0)},
      {"reversed", reply(reversed, full, false, 0)},
      {"no text", reply(lengthOnly, full, false, 0)},
      {"null text", reply(out, Value::rec({{"disassembly", Value::null_str()}, {"actualLength", Value::u(4)}}), false, 0)},
      {"two records", reply(out, full, true, 0)},
      {"damaged inside the record", reply(out, full, false, kHeaderLength + 12)},
      {"damaged at the top", reply(out, full, false, kHeaderLength + 4)},
  };
  for (const auto& [what, pkt] : cases) {
    SCOPED_TRACE(what);
    std::string x = "old", y;
    EXPECT_EQ(d.read_disassemble_reply(pkt, &x), general(pkt, &y));
    EXPECT_EQ(x, y);
  }
  // The two damaged replies were noted.
  EXPECT_EQ(d.problems().size(), 2u);
  const size_t noted = d.problems().size();

  // A session: words from the decode cache and cold ones, short and empty
  // byte runs.
  for (uint64_t i = 0; i < 24; ++i) {
    const uint64_t adr = 0x600000 + 4 * (i % 16);
    const uint32_t n = uint32_t(i % 4 == 3 ? 2 : 4 * (1 + i % 3));
    std::vector<uint8_t> bytes(n);
    for (uint32_t k = 0; k < n; ++k) bytes[k] = code[(k + i) % code.size()];
    std::string text;
    auto plain = d.disassemble_call(adr, bytes.data(), n, &text);
    auto r = d.call("DisassembleOpcode",
                    Value::rec({{"input", Value::rec({{"address", Value::addr(adr)}, {"length", Value::u(n)},
                                                      {"opcode", Value::array(std::vector<uint64_t>(bytes.begin(), bytes.end()))},
                                                      {"subCpu", Value::u(0)}})}}));
    ASSERT_TRUE(plain && r);
    EXPECT_EQ(*plain, r->get("output").get("actualLength").as_u()) << i;
    EXPECT_EQ(text, r->get("output").get("disassembly").as_str()) << i;
  }
  for (size_t i = noted; i < d.problems().size(); ++i) ADD_FAILURE() << "protocol: " << d.problems()[i];
}

/*
 * Drives one Debugger with a seeded stream of requests and answers the service's host calls with
 * partly spoiled replies. run_chaos sets up the debugger and its target state, hooks
 * Chaos::host_reply to the host calls and starts the loop in run. Each pass goes through send_one,
 * which picks a format, builds inputs, encodes and perhaps damages the packet, sends it and
 * collects the reply. A host call comes back through the hook and may itself send one nested
 * request. Both paths draw from the same generator and count into the same ChaosReport.
 */
#include "dbg_chaos.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>

namespace vekdbg {

namespace {

using K = FieldType::Kind;

// Requests that leave state in the service for the ones after them.
const char* const kStateSetters[] = {"Initialize", "InitCpu",  "ExchangeAttrs", "SetCpuInfo",
                                     "SetCallProc", "SaveState", "SetAsmMode",   "SetCntx"};

// Requests, replies and damage all draw from rng_, so adding, removing or reordering a single draw
// changes everything a given seed produces after it.
class Chaos {
 public:
  // Reads the target's procedures and stack pointer once, so the target state must be loaded
  // before construction.
  Chaos(const ChaosOptions& o, Debugger& dbg) : o_(o), dbg_(dbg), rng_(o.seed * 0x9E3779B97F4A7C15ull + 1) {
    for (const auto& p : dbg.target().procedures) {
      codeAdrs_.push_back(p.start);
      codeAdrs_.push_back(p.end);
      // A random 4-byte step within the procedure, both ends included: for 0x1000 to 0x1010 the
      // draw is 0 to 4, giving 0x1000 to 0x1010.
      codeAdrs_.push_back(p.start + 4 * below((p.end - p.start) / 4 + 1));
    }
    if (auto sp = dbg.target().reg64(0, kRegSp)) stackAdr_ = *sp;
  }

  // report_ is set before the first send because send_one and host_reply count through it without
  // a null check.
  void run(ChaosReport* r) {
    report_ = r;
    for (uint64_t n = 0; n < o_.requests; ++n) {
      send_one(n, false);
      dbg_.clear_host_calls();
      dbg_.clear_problems();
    }
  }

  std::vector<uint8_t> host_reply(const HostCall& call, const MessageFormat* fmt, const Header& h) {
    ++report_->hostCalls;
    if (chance(o_.omittedHostReplies)) {
      ++report_->omittedHostReplies;
      return {};
    }
    // depth_ holds nesting to one level: a host call that arrives while the nested request is in
    // progress finds it at 1 and sends nothing further.
    if (depth_ == 0 && chance(o_.nestedRequests)) {
      ++report_->nestedRequests;
      ++depth_;
      send_one(0, true);
      --depth_;
    }
    PacketWriter w;
    if (fmt) {
      Value out;
      // The choices are tried in turn, so later shares apply to what is left. With the default
      // 0.30, about 2.1% of replies are empty (0.03 of 0.70) and 67.9% start from the default
      // answer, of which three in ten are then disturbed.
      if (chance(o_.randomHostReplies)) {
        ++report_->randomHostReplies;
        out = random_record(fmt->outputs, 0);
      } else if (chance(0.03)) {
        ++report_->emptyHostReplies;
        out = Value::rec();
      } else {
        out = dbg_.default_answer(call);
        if (chance(0.3)) disturb(out, fmt->outputs);
      }
      encode_fields(w, fmt->outputs, out, dbg_.dictionary());
    }
    std::vector<uint8_t> pkt = w.finish(h);
    if (chance(o_.damagedHostReplies)) {
      ++report_->damagedHostReplies;
      damage(pkt);
    }
    return pkt;
  }

 private:
  // ---- random numbers ---------------------------------------------------

  uint64_t next() { return rng_(); }
  // Gives 0 to n - 1, and 0 for n = 0, so a caller that indexes with the result must rule out an
  // empty container itself.
  uint64_t below(uint64_t n) { return n ? next() % n : 0; }
  bool chance(double p) { return p > 0 && std::uniform_real_distribution<double>(0, 1)(rng_) < p; }

  // An integer of the given width in bytes: mostly the values where
  // arithmetic goes wrong.
  uint64_t integer(unsigned bytes) {
    // The width must be 1 to 8. Eight bytes are handled apart because shifting a 64-bit value by
    // 64 is undefined. For one byte, max is 255 and sign is 128.
    const uint64_t max = bytes >= 8 ? ~0ull : (1ull << (8 * bytes)) - 1;
    const uint64_t sign = 1ull << (8 * bytes - 1);
    switch (below(12)) {
      case 0: return 0;
      case 1: return 1;
      case 2: return max;
      case 3: return max - below(8);         // small negative
      case 4: return sign;                   // most negative
      case 5: return sign - 1;               // most positive
      case 6: return below(9);               // small counts and sizes
      case 7: return below(300);             // register numbers and the like
      case 8: return 1ull << below(8 * bytes);
      case 9: return (uint64_t(8) << below(4)) & max;  // 8, 16, 32, 64
      default: return next() & max;
    }
  }

  uint64_t address() {
    switch (below(8)) {
      case 0: return kInvalidAddr;
      case 1: return 0;
      case 2: return next();
      // A multiple of 8 from 128 bytes below the stack address to 376 above it (504 - 128).
      case 3: return stackAdr_ + (below(512) & ~7ull) - 128;
      case 4: return 0xFFFFFFFFull - below(4);
      default:
        // Lands from 8 bytes before a known code address to 28 after it, so procedure bounds are
        // crossed in both directions.
        return codeAdrs_.empty() ? next() : codeAdrs_[below(codeAdrs_.size())] + 4 * below(8) - 8 * below(2);
    }
  }

  std::string text() {
    switch (below(10)) {
      case 0: return std::string();
      case 1: return std::string(size_t(1000 + below(9000)), char('A' + below(26)));
      case 2: return "%s%n%x%d%%";
      case 3: return layout(0);
      case 4: return "{\"size\":" + std::to_string(integer(8)) + ",\"bt\":12,\"members\":[" + layout(0) + "]}";
      case 5: return "{\"size\":";  // cut short
      case 6: return "main+0x" + std::to_string(below(1000));
      case 7: return "-Xarm64LinuxTargetSupport -Zarm64EABICLPCs -X" + std::to_string(below(100));
      default: {
        std::string s(size_t(below(40)), ' ');
        // Bytes run from 1 to 255; leaving out zero keeps the text from ending early where it is
        // read as a C string.
        for (char& c : s) c = char(1 + below(255));
        return s;
      }
    }
  }

  // A struct-layout description with random values, nested a few levels.
  std::string layout(int depth) {
    // The cast to signed makes the widths print differently: all ones in 8 bytes gives -1, in 4
    // bytes 4294967295.
    std::string s = "{\"size\":" + std::to_string(int64_t(integer(4 + 4 * below(2)))) +
                    ",\"offset\":" + std::to_string(int64_t(integer(4))) +
                    ",\"bt\":" + std::to_string(below(2) ? 10 + below(4) : integer(4));
    if (below(3) == 0) s += ",\"tq\":[3]";
    if (below(4) == 0) s += ",\"bitsOffset\":" + std::to_string(integer(8)) + ",\"bitsWidth\":" + std::to_string(integer(4));
    // The depth limit ends the recursion: a layout at depth 4 has no members, and those above it
    // have at most nine each.
    if (depth < 4 && below(2)) {
      s += ",\"members\":[";
      for (uint64_t i = 0, n = below(10); i < n; ++i) s += (i ? "," : "") + layout(depth + 1);
      s += "]";
    }
    return s + "}";
  }

  // ---- random values by format -------------------------------------------

  Value random_value(const FieldType& t, int depth) {
    switch (t.kind) {
      case K::U1: return Value::u(integer(1));
      case K::U2: return Value::u(integer(2));
      case K::U4: return Value::u(integer(4));
      case K::U8: return Value::u(integer(8));
      case K::R8: {
        const double special[] = {0.0, -0.0, 1.0, std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max(),
                                  -1e300, 4294967296.5};
        if (below(2)) return Value::real(special[below(sizeof special / sizeof special[0])]);
        uint64_t bits = next();
        double d;
        // Copying raw bits reaches patterns that arithmetic seldom yields, such as NaNs with odd
        // payloads and denormals.
        std::memcpy(&d, &bits, sizeof d);
        return Value::real(d);
      }
      case K::Str: return below(6) == 0 ? Value::null_str() : Value::str(text());
      case K::Addr: return Value::addr(address());
      case K::Handle: return Value::handle(integer(8));
      case K::Record: return random_record(t.fields, depth + 1);
      case K::List: {
        // Lists below depth 3 stay empty, or nested lists would multiply. A list of records at
        // depth 0 has its inner lists at depth 2, still filled, and theirs at depth 4, empty.
        uint64_t n = depth > 3 ? 0 : below(4) == 0 ? below(200) : below(6);
        Value l = Value::list();
        for (uint64_t i = 0; i < n; ++i) l.elements().push_back(random_value(*t.element, depth + 1));
        // One list in ten claims a count drawn without regard to the elements it holds.
        if (below(10) == 0) l.set_claimed(integer(4) & 0xFFFFFFFFull);
        return l;
      }
      case K::FixedArray:
      case K::DynArray: {
        const uint64_t mask = t.elemSize >= 8 ? ~0ull : (1ull << (8 * t.elemSize)) - 1;
        // One fixed array in eight gets a length from 0 to fixedCount + 3, so it may be shorter or
        // longer than its format says.
        uint64_t n = t.kind == K::FixedArray ? (below(8) == 0 ? below(t.fixedCount + 4) : t.fixedCount)
                                             : (below(4) == 0 ? below(5000) : below(40));
        std::vector<uint64_t> items(n);
        for (auto& v : items) v = below(3) ? integer(t.elemSize ? t.elemSize : 1) & mask : next() & mask;
        Value a = Value::array(std::move(items));
        if (t.kind == K::DynArray && below(10) == 0) a.set_claimed(integer(4) & 0xFFFFFFFFull);
        return a;
      }
    }
    return Value();
  }

  Value random_record(const std::vector<FieldDef>& defs, int depth) {
    Value r = Value::rec();
    for (const auto& d : defs) {
      if (below(12) == 0) continue;  // absent
      r[d.name] = random_value(d.type, depth);
    }
    return r;
  }

  // Changes a few fields of a sensible record to random values.
  void disturb(Value& rec, const std::vector<FieldDef>& defs) {
    // Without this return, an empty definition list would be indexed at 0 below.
    if (defs.empty()) return;
    for (uint64_t i = 0, n = 1 + below(3); i < n; ++i) {
      const FieldDef& d = defs[below(defs.size())];
      Value* f = rec.find(d.name);
      // Usually descends into a record that is present, so the change hits one of its fields and
      // the rest stays plausible; otherwise the whole field is erased or replaced.
      if (d.type.kind == K::Record && f && f->kind() == Value::Kind::Record && below(3)) disturb(*f, d.type.fields);
      else if (below(8) == 0) rec.erase(d.name);
      else rec[d.name] = random_value(d.type, 1);
    }
  }

  // ---- damage -------------------------------------------------------------

  // Changes bytes of a packet's body, cuts it short or extends it; the
  // header keeps framing the packet.
  void damage(std::vector<uint8_t>& pkt) {
    // The packet must already hold a full header, since the writes below use fixed header offsets.
    size_t body = pkt.size() > kHeaderLength ? pkt.size() - kHeaderLength : 0;
    switch (below(4)) {
      case 0:
      case 1:
        for (uint64_t i = 0, n = 1 + below(8); i < n && body; ++i) {
          uint8_t& b = pkt[kHeaderLength + below(body)];
          b = below(2) ? uint8_t(next()) : uint8_t(b ^ (1u << below(8)));
        }
        break;
      case 2: pkt.resize(kHeaderLength + below(body + 1)); break;
      default:
        for (uint64_t i = 0, n = 1 + below(64); i < n; ++i) pkt.push_back(uint8_t(below(3) ? 0 : next()));
    }
    if (below(16) == 0) put_le32(&pkt[32], get_le32(&pkt[32]) ^ kFlagLowWordFirst);
    // The length is stored before padding, so it counts the damaged body alone. A packet cut to
    // one byte past a multiple of 4 then gains three zero bytes that the length leaves out.
    put_le32(&pkt[4], uint32_t(pkt.size() - kHeaderLength));
    pkt.resize((pkt.size() + 3) / 4 * 4);
  }

  // ---- requests ------------------------------------------------------------

  const MessageFormat& pick() {
    const Catalogue& cat = dbg_.catalogue();
    if (below(6) == 0) {
      const char* name = kStateSetters[below(sizeof kStateSetters / sizeof kStateSetters[0])];
      // A name the catalogue lacks falls through to the uniform pick, which needs at least one
      // request in the catalogue.
      if (const MessageFormat* f = cat.request(name)) return *f;
    }
    return cat.requests()[below(cat.requests().size())];
  }

  // The inputs of a request: random, or a sensible record with a few
  // fields disturbed (the target constants last answered, the context of
  // the target's registers), so that the checks behind the first ones are
  // reached too.
  Value inputs(const MessageFormat& f) {
    if (below(3) == 0) return random_record(f.inputs, 0);
    Value in = Value::rec();
    for (const auto& d : f.inputs) {
      // Until an InitCpu reply has supplied a record, lastCpu_ is not one and this field gets a
      // random value from the last branch.
      if (d.type.kind == K::Record && d.name == "cpu" && lastCpu_.kind() == Value::Kind::Record) {
        in[d.name] = lastCpu_;
      } else if (d.type.kind == K::Record && (d.name == "cntx" || d.name == "cntxIn" || d.name == "current" ||
                                               d.name == "acntx" || d.name == "cntxV")) {
        in[d.name] = dbg_.target().context_record(0);
      } else if (d.type.kind == K::Addr) {
        in[d.name] = Value::addr(address());
      } else {
        in[d.name] = random_value(d.type, 0);
      }
    }
    disturb(in, f.inputs);
    return in;
  }

  void send_one(uint64_t n, bool nested) {
    const MessageFormat& f = pick();
    const int64_t id = dbg_.request_id(f.name);
    // A request without an id is neither sent nor counted, yet it uses up its turn in run, so
    // fewer requests than asked for may be reported.
    if (id < 0) return;
    ++report_->requests;
    ++report_->perRequest[f.name];
    const bool wantReply = below(20) != 0;
    Value in = inputs(f);
    PacketWriter w;
    encode_fields(w, f.inputs, in, dbg_.dictionary());
    Header h = dbg_.request_header(uint32_t(id), wantReply ? uint32_t(kFlagReplyWanted) : 0u);
    std::vector<uint8_t> pkt = w.finish(h);
    if (chance(o_.damagedRequests)) {
      ++report_->damagedRequests;
      damage(pkt);
    }
    // Serial 0 goes with a request that wants no reply; the function then returns without trying
    // to collect one.
    dbg_.send_raw(pkt, wantReply ? h.serial : 0);
    if (!wantReply) return;
    ++report_->wantedReplies;
    std::optional<Value> out = dbg_.take_reply(h.serial, f.name);
    if (!out) {
      // The list stops at 100 names, but ChaosReport::ok also compares replies with wantedReplies,
      // so later misses still fail the run.
      if (report_->unanswered.size() < 100)
        report_->unanswered.push_back(f.name + (nested ? std::string(" (nested)") : " #" + std::to_string(n)));
      return;
    }
    ++report_->replies;
    if (f.name == "InitCpu" && out->has("cpu")) lastCpu_ = out->get("cpu");
  }

  // Held by reference, as is the debugger, so both must outlive this object.
  const ChaosOptions& o_;
  Debugger& dbg_;
  std::mt19937_64 rng_;
  ChaosReport* report_ = nullptr;
  std::vector<uint64_t> codeAdrs_;
  uint64_t stackAdr_ = 0x7FFF0000;
  Value lastCpu_;
  int depth_ = 0;
};

}  // namespace

ChaosReport run_chaos(const ChaosOptions& o) {
  ChaosReport r;
  Options opt;
  opt.library = o.library;
  opt.programName = o.programName;
  opt.registerTrace = false;
  opt.recordHostCalls = false;
  // A generator of its own keeps the choice of omitted functions from shifting the draws Chaos
  // makes for the same seed.
  std::mt19937_64 pickOmitted(o.seed ^ 0x5DEECE66Dull);
  // About one seed in three omits functions, and then each is left out with a chance of one in
  // ten.
  if (o.omitSomeHostFunctions && pickOmitted() % 3 == 0) {
    for (const auto& h : Catalogue::builtin().hosts())
      if (pickOmitted() % 10 == 0) opt.omitHostFunctions.insert(h.name);
    r.omittedHostFunctions = opt.omitHostFunctions.size();
  }
  Debugger dbg(opt);
  std::string err;
  // The target state is loaded first because default answers, contexts and the addresses Chaos
  // gathers come from it. On failure the error text is never empty, which keeps ok() false.
  if (!read_state_json(default_state_json(), &dbg.target(), &err) || !dbg.open(&err)) {
    r.error = err.empty() ? "cannot open the service" : err;
    return r;
  }
  Chaos chaos(o, dbg);
  dbg.set_host_reply_hook([&chaos](Debugger&, const HostCall& c, const MessageFormat* f, const Header& h) {
    return chaos.host_reply(c, f, h);
  });
  chaos.run(&r);
  // The hook refers to the local chaos object, so it is removed before shutdown and before that
  // object is destroyed, which happens ahead of dbg.
  dbg.set_host_reply_hook(nullptr);
  dbg.shutdown();
  return r;
}

}  // namespace vekdbg

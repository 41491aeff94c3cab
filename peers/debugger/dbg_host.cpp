/*
 * Plays the debugger's side of an in-process message protocol against a debug service in a shared
 * library. load, start and negotiate must succeed in that order before named requests can be sent.
 * send_packet appends packets to a buffer the service reads and calls its deliver function; the
 * service calls back into on_deliver or on_idle, where pull collects its packets and handle_packet
 * sorts them into replies, control messages and host calls. Host calls are answered from the
 * target model. Delivery is synchronous and nests: a host call can be answered, and start further
 * requests, while an outer request still awaits its reply.
 */
#include "dbg_host.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#ifndef VEK_DBG_SERVICE_LIBRARY
// The build can define this path; default_library_path falls back on it when no readable library
// lies beside the executable.
#define VEK_DBG_SERVICE_LIBRARY ""
#endif

namespace vekdbg {

namespace {

// The procedure as a debugger without its debug information sees it.
Procedure without_debug_info(const Procedure& p) {
  // Works on a copy, so the target model keeps its debug data for the next question that asks for
  // it. The values are cleared along with the two flags, and the stack offsets with them.
  Procedure bare = p;
  bare.hasDebugInfo = false;
  bare.hasFrameSize = false;
  bare.RSM = bare.FSM = bare.RSO = bare.frameSize = 0;
  bare.stackOffsets.clear();
  return bare;
}

using DeliverFn = void (*)(int);
using InitializeServiceFn = int (*)(const char* serviceName, int32_t* hostStart, int32_t* hostLength,
                                    int32_t* hostCapacity, unsigned char** hostData, DeliverFn hostDeliver,
                                    int hostTransportId, int32_t** serviceStartOut, int32_t** serviceLengthOut,
                                    int32_t** serviceCapacityOut, unsigned char*** serviceDataOut,
                                    DeliverFn* serviceDeliverOut, int32_t* serviceTransportIdOut,
                                    DeliverFn hostIdle, int hostCookie, const char* programName);
using SwitchRegistrationFn = void (*)(const char*, int, char**);
using TraceRegistrationFn = void (*)(const void*);

// Sessions by their transport id (which is also their idle cookie).
std::map<int, Debugger*>& sessions() {
  // Built on first use, so a Debugger constructed during static initialization finds a ready map.
  // The pointers do not own: the constructor enters a session and the destructor takes it out.
  static std::map<int, Debugger*> s;
  return s;
}
// Ids count upwards and are not handed out again when a session ends, so a late callback with an
// old id finds no session instead of a newer one.
int g_nextId = 1000;

// The loaded libraries that have the trace callbacks (once per load).
std::set<void*>& trace_registered() {
  // Keyed by the dlopen handle, which is the same for a library opened twice, so a second session
  // on a loaded library skips the registration. unload erases the handle, and a fresh load
  // registers again.
  static std::set<void*> s;
  return s;
}

// The service knows a session just by the number given to it in start, since a plain function
// pointer carries no object. An unknown id is ignored, so a call that comes after the destructor
// does nothing.
void host_deliver(int id) {
  auto it = sessions().find(id);
  if (it != sessions().end()) it->second->on_deliver();
}

// The cookie is the session's id as well, because start passes id_ for both the transport id and
// the idle cookie.
void host_idle(int cookie) {
  auto it = sessions().find(cookie);
  if (it != sessions().end()) it->second->on_idle(cookie);
}

std::string exe_dir() {
  // readlink writes no terminating zero, so the string is built from the returned length.
  // "/opt/dbg/test" yields "/opt/dbg"; a failed read yields an empty string, and
  // default_library_path then looks in the root directory.
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  std::string p(buf, size_t(n));
  return p.substr(0, p.rfind('/'));
}

// A file that exists but cannot be read counts as missing, so the search goes on to the fallback
// path.
bool file_exists(const std::string& p) { return !p.empty() && access(p.c_str(), R_OK) == 0; }

// Applies extra element claims to every list and counted array of a value.
void claim_more(Value& v, uint32_t extra) {
  // Changes the claimed counts and not the contents: a list of 2 elements with extra 3 claims 5
  // and still holds 2. Records have no count of their own and just pass the change down to their
  // fields.
  switch (v.kind()) {
    case Value::Kind::Record:
      for (auto& f : v.fields()) claim_more(f.second, extra);
      break;
    case Value::Kind::List:
      for (auto& e : v.elements()) claim_more(e, extra);
      v.set_claimed(v.count() + extra);
      break;
    case Value::Kind::Array:
      v.set_claimed(v.count() + extra);
      break;
    default:
      break;
  }
}

}  // namespace

std::string default_library_path() {
  std::string beside = exe_dir() + "/ARM64Service.so";
  if (file_exists(beside)) return beside;
  // The fallback is returned without a test; a bad path shows up as a dlopen error in load.
  return VEK_DBG_SERVICE_LIBRARY;
}

Debugger::Debugger(Options options) : opt_(std::move(options)) {
  // The catalogue is borrowed. myHosts_ and the decoded inputs point into it as well, so a
  // catalogue given in the options must outlive the session.
  cat_ = opt_.catalogue ? opt_.catalogue : &Catalogue::builtin();
  // The extra names take numbers in this side's list, so its numbers need not match positions in
  // the catalogue or the service's own numbers. Names in dropNames get no number here, and the
  // direct writers for requests leave such fields out.
  std::vector<std::string> names = {"AAextra0", "AAextra1", "AAextra2"};
  for (const auto& n : cat_->field_names())
    if (!opt_.dropNames.count(n)) names.push_back(n);
  std::sort(names.begin(), names.end());
  mine_ = Dictionary(std::move(names));
  // The position in this sorted list is the id minus hostIdBase. negotiate_body announces ids by
  // that rule and answer_host_call reverses it, so the order must not change once the handshake is
  // sent. With base 100, row 3 is id 103.
  for (const auto& h : cat_->hosts()) myHosts_.push_back(&h);
  std::sort(myHosts_.begin(), myHosts_.end(),
            [](const MessageFormat* a, const MessageFormat* b) { return a->name < b->name; });
  id_ = g_nextId++;
  sessions()[id_] = this;
  // outData_ and outCapacity_ mirror the vector, because the service reads through the addresses
  // of those members. Whoever resizes outStore_ must refresh both, as send_packet does.
  outStore_.resize(32768);
  outData_ = outStore_.data();
  outCapacity_ = int32_t(outStore_.size());
}

Debugger::~Debugger() {
  // Shut down while the session is still in the map, so that callbacks the service makes during
  // its shutdown reach this object. The entry goes afterwards.
  shutdown();
  sessions().erase(id_);
  // rmdir removes only an empty directory, so anything the service left under the temporary
  // directory stays.
  if (!tempDir_.empty()) rmdir(tempDir_.c_str());
  // The library stays loaded unless unload() was called: its static state
  // (factories, trace registration) outlives one session, as it does in a
  // real debugger.
}

bool Debugger::load(std::string* error) {
  std::string path = opt_.library.empty() ? default_library_path() : opt_.library;
  // RTLD_NOW makes an unresolved symbol fail here and not at some later call; RTLD_LOCAL keeps the
  // library's symbols out of the lookup for other libraries.
  lib_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib_) {
    if (error) *error = "cannot load " + path + ": " + dlerror();
    return false;
  }
  // Kept untyped, since the full signature exists only in this source file; start casts it back to
  // InitializeServiceFn.
  initializeService_ = dlsym(lib_, "initializeService");
  negotiate_ = reinterpret_cast<int (*)(int)>(dlsym(lib_, "negotiate"));
  driveIdle_ = reinterpret_cast<void (*)(int)>(dlsym(lib_, "driveIdle"));
  shutdownService_ = reinterpret_cast<void (*)(int)>(dlsym(lib_, "shutdownService"));
  // The absent exports are gathered so that one message names them together. lib_ stays set on
  // this failure, and unload can still close the library.
  std::string missing;
  if (!initializeService_) missing += " initializeService";
  if (!negotiate_) missing += " negotiate";
  if (!driveIdle_) missing += " driveIdle";
  if (!shutdownService_) missing += " shutdownService";
  if (!missing.empty()) {
    if (error) *error = path + " lacks the exports" + missing;
    return false;
  }
  return true;
}

bool Debugger::start(std::string* error) {
  if (!initializeService_) {
    if (error) *error = "the library is not loaded";
    return false;
  }
  // Switches are registered before initializeService, so they are in place when the service
  // starts. The first argument doubles as the program name passed to reg.
  if (!opt_.switchArgs.empty()) {
    if (auto reg = reinterpret_cast<SwitchRegistrationFn>(dlsym(lib_, "GSwitch_SORegistrationCallback"))) {
      // Copies give reg writable strings. argv ends with a null pointer that the count leaves out:
      // three switches give a count of 3 and an array of 4. Both vectors end with this block.
      std::vector<std::string> args = opt_.switchArgs;
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      reg(argv[0], int(args.size()), argv.data());
    }
  }
  if (opt_.registerTrace) {
    std::set<void*>& registered = trace_registered();
    if (!registered.count(lib_)) {
      if (auto reg = reinterpret_cast<TraceRegistrationFn>(dlsym(lib_, "VORNE_SharedLibraryRegistrationCallbackV2")))
        reg(TraceLog::global().callback_block());
      // Entered even when the library has no such export, so the lookup is not repeated for a
      // later session.
      registered.insert(lib_);
    }
  }
  std::string program = opt_.programName;
  // Without a given name the service gets a path in a fresh private directory. mkdtemp replaces
  // the X letters in place, so tmpl must be a writable array. The file cpuhost itself is not
  // created here.
  if (program.empty()) {
    char tmpl[] = "/tmp/vekdbg_XXXXXX";
    if (!mkdtemp(tmpl)) {
      if (error) *error = "cannot make a temporary directory";
      return false;
    }
    tempDir_ = tmpl;
    program = tempDir_ + "/cpuhost";
  }
  auto init = reinterpret_cast<InitializeServiceFn>(initializeService_);
  // The service receives the addresses of this object's members and uses them for later traffic,
  // so the session must stay at the same address while the service runs. In return it fills in the
  // svc pointers to its own output area and deliver function.
  handle_ = init(opt_.service.c_str(), &outStart_, &outLength_, &outCapacity_, &outData_, host_deliver, id_,
                 &svcStart_, &svcLength_, &svcCapacity_, &svcData_, &svcDeliver_, &svcId_, host_idle, id_,
                 program.c_str());
  if (handle_ < 1) {
    if (error) *error = "initializeService(\"" + opt_.service + "\") answered " + std::to_string(handle_);
    // A refused start may have left some of these set. pull and send_packet test them before use,
    // so clearing them cuts the session off from the service.
    svcStart_ = svcLength_ = svcCapacity_ = nullptr;
    svcData_ = nullptr;
    svcDeliver_ = nullptr;
    return false;
  }
  // These four are what pull and send_packet work with. The capacity is not tested, since this
  // side just reads the service's area and does not write packets into it.
  if (!svcLength_ || !svcData_ || !svcStart_ || !svcDeliver_) {
    if (error) *error = "initializeService did not hand over the service's output area";
    return false;
  }
  return true;
}

std::string Debugger::negotiate_body() const {
  std::string s;
  ascii_word(s, "name", opt_.role);
  ascii_quoted(s, "vstamp", opt_.vstamp);
  ascii_int(s, "flags", opt_.negotiationFlags);
  char buf[32];
  std::snprintf(buf, sizeof buf, "tags:(0x%x )[ ", unsigned(mine_.names().size()));
  s += buf;
  for (const auto& n : mine_.names()) s += n + " ";
  s += " ] ";
  // The count stands before the rows in the text, so the rows are counted in a pass of their own.
  unsigned listed = 0;
  for (const auto* h : myHosts_) listed += !opt_.omitHostFunctions.count(h->name);
  std::snprintf(buf, sizeof buf, "msgs:(0x%x )[ ", listed);
  s += buf;
  for (size_t r = 0; r < myHosts_.size(); ++r) {
    const std::string& name = myHosts_[r]->name;
    if (opt_.omitHostFunctions.count(name)) continue;
    s += "{ ";
    // The id comes from the position in the full list, so an omitted function leaves a gap and the
    // others keep their ids. With base 100 and the second of three omitted, the rows carry ids 100
    // and 102 under a count of 2.
    ascii_int(s, "id", uint32_t(opt_.hostIdBase + r));
    ascii_word(s, "name", name);
    // One chosen function also gets bit 0x100 in its flags; the others carry 0x1 alone.
    ascii_int(s, "flags", name == opt_.unloggedHostFunction ? 0x101 : 0x1);
    s += " } ";
  }
  s += " ] ";
  return s;
}

bool Debugger::negotiate(std::string* error) {
  if (handle_ < 1) {
    if (error) *error = "the service is not started";
    return false;
  }
  // This side's list goes out first as a one-way message, so no reply is awaited. The service's
  // own list comes as a separate control message through on_deliver or on_idle, and handle_control
  // stores it.
  PacketWriter w;
  w.raw_text(negotiate_body());
  send_packet(w.finish(new_header(kTypeControl, kCtlNegotiate, kFlagOneWay)), true);
  int r = negotiate_(handle_);
  if (!r) {
    if (error) *error = "negotiate(handle) answered 0";
    return false;
  }
  // A nonzero answer is not enough: without the service's list there are no request ids and no
  // names to decode replies with.
  if (!peer_.received) {
    if (error) *error = "the service did not send its CTL_MID_NEGOTIATE";
    return false;
  }
  return true;
}

std::vector<std::string> Debugger::check_handshake() const {
  // Gathers the differences from the catalogue instead of stopping at the first, so one run shows
  // the whole picture. An empty result means that the handshake matches.
  std::vector<std::string> p;
  if (!peer_.received) return {"no CTL_MID_NEGOTIATE from the service"};
  if (peer_.name != "server") p.push_back("name is \"" + peer_.name + "\", not \"server\"");
  if (!peer_.hasVstamp || peer_.vstamp != "1") p.push_back("vstamp is \"" + peer_.vstamp + "\", not \"1\"");
  if (peer_.flags != 0) p.push_back("flags are " + std::to_string(peer_.flags) + ", not 0");
  const auto& golden = cat_->field_names();
  // The announced count and the entries actually present are compared apart from the catalogue's
  // size, which tells a wrong count word from a wrong list.
  if (peer_.tagCount != peer_.tags.size())
    p.push_back("tags claim " + std::to_string(peer_.tagCount) + " names, hold " + std::to_string(peer_.tags.size()));
  if (peer_.tags.size() != golden.size())
    p.push_back("tags hold " + std::to_string(peer_.tags.size()) + " names, not " + std::to_string(golden.size()));
  // Reports just the first differing name: one missing or added name shifts those behind it, and
  // the rest would be noise.
  for (size_t i = 0; i < std::min(golden.size(), peer_.tags.size()); ++i)
    if (peer_.tags[i] != golden[i]) {
      p.push_back("tag " + std::to_string(i) + " is \"" + peer_.tags[i] + "\", not \"" + golden[i] + "\"");
      break;
    }
  const auto& reqs = cat_->requests();
  if (peer_.msgCount != peer_.msgs.size())
    p.push_back("msgs claim " + std::to_string(peer_.msgCount) + " rows, hold " + std::to_string(peer_.msgs.size()));
  if (peer_.msgs.size() != reqs.size())
    p.push_back("msgs hold " + std::to_string(peer_.msgs.size()) + " rows, not " + std::to_string(reqs.size()));
  for (size_t i = 0; i < std::min(reqs.size(), peer_.msgs.size()); ++i) {
    const auto& m = peer_.msgs[i];
    // The service's ids must equal the row numbers, in the catalogue's order, with flags 1.
    if (m.name != reqs[i].name || m.id != i || m.flags != 1)
      p.push_back("msg row " + std::to_string(i) + " is {" + m.name + " id " + std::to_string(m.id) + " flags " +
                  std::to_string(m.flags) + "}, not {" + reqs[i].name + " id " + std::to_string(i) + " flags 1}");
  }
  return p;
}

bool Debugger::request_interface(std::vector<std::pair<std::string, std::string>>* out, std::string* error) {
  if (handle_ < 1 || shutDown_) {
    if (error) *error = "the service is not running";
    return false;
  }
  PacketWriter w;
  Header h = new_header(kTypeControl, kCtlInterface, kFlagReplyWanted);
  uint32_t serial = h.serial;
  send_packet(w.finish(h), true);
  // The serial is not announced in awaitSerial_, so handle_packet files the reply in replies_.
  // Delivery is synchronous; a reply that is not there now counts as missing.
  auto it = replies_.find(serial);
  if (it == replies_.end()) {
    if (error) *error = "no reply to CTL_MID_INTERFACE";
    return false;
  }
  std::vector<uint8_t> pkt = std::move(it->second);
  replies_.erase(it);
  Header rh = decode_header(pkt.data());
  // The end is limited to the bytes received, so a body length larger than the packet does not
  // lead past its end.
  size_t begin = rh.headerLength, end = std::min(pkt.size(), size_t(rh.headerLength) + rh.bodyLength);
  std::string text(pkt.begin() + begin, pkt.begin() + end);
  AsciiNode root;
  std::string perr;
  if (!parse_ascii(text, &root, &perr)) {
    if (error) *error = "CTL_MID_INTERFACE reply: " + perr;
    return false;
  }
  const AsciiNode* msgs = root.item("msgs");
  if (!msgs || msgs->kind != AsciiNode::Kind::Array) {
    if (error) *error = "CTL_MID_INTERFACE reply without msgs";
    return false;
  }
  // Cleared only once the reply has been parsed, so the caller's list is untouched by the failures
  // above.
  out->clear();
  for (const auto& g : msgs->values) {
    // A row without a name or format is kept with empty text. The later rows then keep their
    // numbers for check_interface, which compares row by row.
    const AsciiNode* n = g.item("name");
    const AsciiNode* f = g.item("fmt");
    out->emplace_back(n ? n->text : std::string(), f ? f->text : std::string());
  }
  return true;
}

std::vector<std::string> Debugger::check_interface(const std::vector<std::pair<std::string, std::string>>& got) const {
  std::vector<std::string> p;
  const auto& reqs = cat_->requests();
  if (got.size() != reqs.size())
    p.push_back("the interface lists " + std::to_string(got.size()) + " requests, not " + std::to_string(reqs.size()));
  for (size_t i = 0; i < std::min(got.size(), reqs.size()); ++i) {
    // A row with the wrong name is reported once; comparing its format with that of another
    // request would say nothing.
    if (got[i].first != reqs[i].name) p.push_back("interface row " + std::to_string(i) + " is " + got[i].first);
    else if (got[i].second != reqs[i].fmt) p.push_back("format of " + reqs[i].name + " differs: \"" + got[i].second + "\"");
  }
  return p;
}

int64_t Debugger::request_id(const std::string& name) const {
  // -1 stands for a request the service did not list. The return type is wider than the 32-bit ids
  // sent in headers, so -1 collides with none of them.
  auto it = svcIds_.find(name);
  return it == svcIds_.end() ? -1 : int64_t(it->second);
}

Header Debugger::new_header(uint32_t type, uint32_t id, uint32_t flags) {
  Header h;
  h.senderRN = 1;
  h.receiverRN = 2;
  // Zero is skipped when the counter wraps, because handle_packet takes a reply serial of 0 to
  // mean that the message is no reply.
  if (++serial_ == 0) serial_ = 1;
  h.serial = serial_;
  h.type = type;
  h.id = id;
  h.flags = flags;
  if (!frames_.empty()) {
    // A call-back made while a host function is being answered belongs to
    // that conversation, one level deeper.
    h.context = frames_.back().context;
    // For example, a request made while answering a host call of context 7 and depth 2 goes out
    // with context 7 and depth 3. Outside a host call a new conversation starts at depth 1.
    h.depth = frames_.back().depth + 1;
  } else {
    if (++conversation_ == 0) conversation_ = 1;
    h.context = conversation_;
    h.depth = 1;
  }
  return h;
}

uint32_t Debugger::send_request(uint32_t id, uint32_t flags, const std::string& formatOf, const Value& fields,
                                bool deliver) {
  PacketWriter w;
  // The id and the format are chosen separately, so a body can be sent under an id it does not
  // belong to. An unknown format name sends an empty body.
  if (const MessageFormat* f = cat_->request(formatOf)) encode_fields(w, f->inputs, fields, mine_);
  Header h = new_header(kTypeBinary, id, flags);
  send_packet(w.finish(h), deliver);
  // The serial is what take_reply needs later. With deliver false the packet waits in the output
  // buffer until another packet is delivered, and then both are there for the service.
  return h.serial;
}

std::optional<Value> Debugger::call(const std::string& name, const Value& fields, bool wantReply) {
  int64_t id = request_id(name);
  const MessageFormat* f = cat_->request(name);
  if (id < 0 || !f) {
    // An empty result has three causes: the request is unknown, no reply came, or none was wanted.
    // Just the first is noted here.
    problems_.push_back("call of " + name + ": the service did not list it");
    return std::nullopt;
  }
  PacketWriter w;
  encode_fields(w, f->inputs, fields, mine_);
  Header h = new_header(kTypeBinary, uint32_t(id), wantReply ? uint32_t(kFlagReplyWanted) : 0u);
  // The reply is awaited in the reused slot; a call made while this one is
  // served (from a host function's answer) waits for its own.
  const uint32_t outer = awaitSerial_;
  // A one-way call leaves the outer call's serial in place, so a reply to that outer call still
  // lands in the reused slot.
  if (wantReply) awaitSerial_ = h.serial;
  send_packet(w.finish(h), true);
  awaitSerial_ = outer;
  if (!wantReply) return std::nullopt;
  return take_reply(h.serial, name);
}

void Debugger::send_raw(const std::vector<uint8_t>& pkt, uint32_t serial) {
  // The packet is sent as it stands, and serial must be the one inside it. The reply is not taken
  // here; the caller fetches it with the same serial through take_reply_packet or take_reply.
  const uint32_t outer = awaitSerial_;
  awaitSerial_ = serial;
  send_packet(pkt, true);
  awaitSerial_ = outer;
}

bool Debugger::take_reply_packet(uint32_t serial, std::vector<uint8_t>* pkt) {
  // The four bytes at offset 20 hold the serial being replied to. The swap hands the packet over
  // without copying and leaves the caller's old storage in the slot for the next reply.
  if (awaitedIn_ && get_le32(awaited_.data() + 20) == serial) {
    awaitedIn_ = false;
    pkt->swap(awaited_);
    return true;
  }
  // Replies that were not the awaited one when they came, such as those to send_request, wait here
  // by serial and are handed out once.
  auto it = replies_.find(serial);
  if (it == replies_.end()) return false;
  *pkt = std::move(it->second);
  replies_.erase(it);
  return true;
}

std::optional<Value> Debugger::take_reply(uint32_t serial, const std::string& formatOf) {
  std::vector<uint8_t> pkt;
  if (!take_reply_packet(serial, &pkt)) return std::nullopt;
  Header h = decode_header(pkt.data());
  const MessageFormat* f = cat_->request(formatOf);
  // An empty record, unlike an empty optional, tells the caller that a reply came although its
  // format is unknown.
  if (!f) return Value::rec();
  size_t end = std::min(pkt.size(), size_t(h.headerLength) + h.bodyLength);
  // Replies are read in the word order their own header announces and with the service's numbering
  // in peerDict_, not with mine_.
  Scope body(pkt.data(), h.headerLength, end, (h.flags & kFlagLowWordFirst) != 0);
  if (!body.error().empty()) problems_.push_back("reply to " + formatOf + ": " + body.error());
  Value out = decode_fields(body, f->outputs, peerDict_, &problems_);
  // Swapped only while the slot is free, since a reply waiting there for another call would be
  // lost.
  if (!awaitedIn_) awaited_.swap(pkt);  // its storage serves the next reply
  return out;
}

// ---- plain requests ----------------------------------------------------------

bool Debugger::send_direct(uint32_t id, std::vector<uint8_t>* reply) {
  // The body must already be in directW_. send_packet copies the bytes into the output buffer
  // before it calls the service, so a host call answered during the delivery may reset and reuse
  // directW_.
  Header h = new_header(kTypeBinary, id, kFlagReplyWanted);
  const uint32_t outer = awaitSerial_;
  awaitSerial_ = h.serial;
  send_packet(directW_.finish_in_place(h), true);
  awaitSerial_ = outer;
  return take_reply_packet(h.serial, reply);
}

bool Debugger::resolve_disassemble() {
  // State 0 means not tried, 1 usable and 2 unusable. Nothing is decided before the handshake,
  // because the service's numbers for the reply fields come from it.
  if (disasmState_ == 0 && peer_.received) {
    // Set to unusable first, so a test that fails below leaves that answer standing and the check
    // is not repeated.
    disasmState_ = 2;
    const MessageFormat* f = cat_->request("DisassembleOpcode");
    auto field = [](const std::vector<FieldDef>& defs, size_t i, const char* name, FieldType::Kind kind) {
      return i < defs.size() && defs[i].name == name && defs[i].type.kind == kind;
    };
    if (f && f->inputs.size() == 1 && field(f->inputs, 0, "input", FieldType::Kind::Record) &&
        f->outputs.size() == 1 && field(f->outputs, 0, "output", FieldType::Kind::Record)) {
      const auto& in = f->inputs[0].type.fields;
      const auto& out = f->outputs[0].type.fields;
      // The direct writer and reader have this shape built in. A catalogue that differs in a name,
      // an order or a type sends disassemble_call down the general road instead of producing a
      // wrong body.
      const bool usable = in.size() == 4 && field(in, 0, "address", FieldType::Kind::Addr) &&
                          field(in, 1, "length", FieldType::Kind::U4) &&
                          field(in, 2, "opcode", FieldType::Kind::DynArray) && in[2].type.elemSize == 1 &&
                          in[2].type.countField == "length" && field(in, 3, "subCpu", FieldType::Kind::U4) &&
                          out.size() == 2 && field(out, 0, "disassembly", FieldType::Kind::Str) &&
                          field(out, 1, "actualLength", FieldType::Kind::U4);
      if (usable) {
        // Fields this side writes use its own numbers, fields it reads use the service's. The four
        // entries follow the order address, length, opcode, subCpu, and write_disassemble_request
        // relies on those positions.
        disasmInTag_ = mine_.number("input");
        for (size_t i = 0; i < 4; ++i) disasmMine_[i] = mine_.number(in[i].name);
        disasmOutTag_ = peerDict_.number("output");
        disasmTextTag_ = peerDict_.number("disassembly");
        disasmLengthTag_ = peerDict_.number("actualLength");
        disasmState_ = 1;
      }
    }
  }
  return disasmState_ == 1;
}

bool Debugger::write_disassemble_request(PacketWriter& w, uint64_t address, const uint8_t* bytes, uint32_t length,
                                         uint32_t subCpu) {
  // False means that the direct form cannot be used at all. A name this side dropped is no
  // failure: its field, or for "input" the whole record, is left out and the result is still true.
  if (!resolve_disassemble()) return false;
  // What encode_fields writes for the record {address, length, opcode,
  // subCpu}: each field under this side's number, the opcode bytes as a
  // counted array of bytes.
  if (disasmInTag_ < 0) return true;
  size_t g = w.begin_group(disasmInTag_);
  if (disasmMine_[0] >= 0) {
    size_t a = w.begin_group(disasmMine_[0]);
    // An address travels as two 32-bit words in a group, the low one first: 0x123456780 is written
    // as 0x23456780 and then 0x1.
    w.raw_u32(uint32_t(address));
    w.raw_u32(uint32_t(address >> 32));
    w.end_group(a);
  }
  if (disasmMine_[1] >= 0) w.put_u32(disasmMine_[1], length);
  if (disasmMine_[2] >= 0) w.put_counted_bytes(disasmMine_[2], bytes, length);
  if (disasmMine_[3] >= 0) w.put_u32(disasmMine_[3], subCpu);
  w.end_group(g);
  return true;
}

uint32_t Debugger::read_disassemble_reply(const std::vector<uint8_t>& pkt, std::string* text) {
  // The general reader's rules: the first field of a tag counts, absent
  // fields read 0 and "", damage is noted.
  if (text) text->clear();
  // The text is already cleared at this point, so a reply that cannot be read leaves no text from
  // an earlier call.
  if (pkt.size() < kHeaderLength || !resolve_disassemble()) return 0;
  Header h = decode_header(pkt.data());
  const size_t end = std::min(pkt.size(), size_t(h.headerLength) + h.bodyLength);
  if (h.headerLength > end) return 0;
  Scope body(pkt.data(), h.headerLength, end, (h.flags & kFlagLowWordFirst) != 0);
  if (!body.error().empty()) problems_.push_back("reply to DisassembleOpcode: " + body.error());
  RawField* out = body.take(disasmOutTag_);
  if (!out) return 0;
  Scope inner = body.open(*out);
  if (!inner.error().empty()) problems_.push_back(inner.error());
  // A text that cannot be read as a string, or is the null text, leaves *text empty. The length is
  // looked up on its own below and does not depend on it.
  if (RawField* t = inner.take(disasmTextTag_); t && text)
    if (auto s = inner.read_string(*t)) *text = std::move(*s);
  RawField* n = inner.take(disasmLengthTag_);
  return n ? uint32_t(inner.read_uint(*n, 4)) : 0;
}

std::optional<uint32_t> Debugger::disassemble_call(uint64_t address, const uint8_t* bytes, uint32_t length,
                                                   std::string* text, uint32_t subCpu) {
  const int64_t id = request_id("DisassembleOpcode");
  // If the service did not list the request, call notes the problem and returns nothing, so this
  // branch also serves as the error path.
  if (id < 0 || !resolve_disassemble()) {
    // The general road, for a service or catalogue this side does not know.
    auto r = call("DisassembleOpcode",
                  Value::rec({{"input", Value::rec({{"address", Value::addr(address)},
                                                    {"length", Value::u(length)},
                                                    {"opcode", Value::array(std::vector<uint64_t>(bytes, bytes + length))},
                                                    {"subCpu", Value::u(subCpu)}})}}));
    if (!r) return std::nullopt;
    const Value& out = r->get("output");
    if (text) *text = out.get("disassembly").as_str();
    return uint32_t(out.get("actualLength").as_u());
  }
  directW_.reset();
  // The result needs no test, since resolve_disassemble succeeded above and its answer stands.
  write_disassemble_request(directW_, address, bytes, length, subCpu);
  std::vector<uint8_t> pkt;
  // An empty result means that no reply came; a reply without an actual length gives 0.
  if (!send_direct(uint32_t(id), &pkt)) return std::nullopt;
  uint32_t n = read_disassemble_reply(pkt, text);
  if (!awaitedIn_) awaited_.swap(pkt);  // its storage serves the next reply
  return n;
}

// ---- plain contexts --------------------------------------------------------

namespace {

// The one field list is expanded three times, into names, kinds and member addresses. Index i
// therefore means the same field in each table, and a field added to the list appears in all
// three.
#define VEKDBG_CNTX_NAME(name, kind) #name,
const char* const kCntxNames[] = {VEKDBG_CNTX_FIELDS(VEKDBG_CNTX_NAME)};
#undef VEKDBG_CNTX_NAME
// Takes the first character of the kind's text, so a field listed with kind A is stored as 'A'.
#define VEKDBG_CNTX_KIND(name, kind) #kind[0],
const char kCntxKinds[] = {VEKDBG_CNTX_FIELDS(VEKDBG_CNTX_KIND)};
#undef VEKDBG_CNTX_KIND
constexpr size_t kCntxCount = sizeof kCntxNames / sizeof kCntxNames[0];

uint64_t* cntx_slots(Cntx& c, uint64_t** out) {
  // out needs room for kCntxCount pointers. They point into c and end with it, and assigning
  // through them changes c.
  size_t i = 0;
#define VEKDBG_CNTX_SLOT(name, kind) out[i++] = &c.name;
  VEKDBG_CNTX_FIELDS(VEKDBG_CNTX_SLOT)
#undef VEKDBG_CNTX_SLOT
  return out[0];
}

// The direct writer and reader switch over the same letters and also treat an unlisted one as a
// 32-bit field. A new letter must be added in all three places.
FieldType::Kind cntx_kind(char k) {
  switch (k) {
    case 'A': return FieldType::Kind::Addr;
    case 'H': return FieldType::Kind::Handle;
    case '1': return FieldType::Kind::U1;
    case '8': return FieldType::Kind::U8;
    default: return FieldType::Kind::U4;
  }
}

// Whether a field list is the CntxRecord this side knows.
bool is_cntx_record(const FieldDef& d, const char* name) {
  // The order counts as well as the names, because write_cntx_request writes the fields in table
  // order.
  if (d.name != name || d.type.kind != FieldType::Kind::Record || d.type.fields.size() != kCntxCount) return false;
  for (size_t i = 0; i < kCntxCount; ++i)
    if (d.type.fields[i].name != kCntxNames[i] || d.type.fields[i].type.kind != cntx_kind(kCntxKinds[i])) return false;
  return true;
}

}  // namespace

Cntx Cntx::from_value(const Value& r) {
  Cntx c;
  uint64_t* slot[kCntxCount];
  cntx_slots(c, slot);
  // Fields are fetched by name, so their order in the record does not matter.
  for (size_t i = 0; i < kCntxCount; ++i) *slot[i] = r.get(kCntxNames[i]).as_u();
  return c;
}

Value Cntx::to_value() const {
  // cntx_slots takes a reference it could write through, so this const method lists the slots of a
  // copy.
  Cntx copy = *this;
  uint64_t* slot[kCntxCount];
  cntx_slots(copy, slot);
  Value r = Value::rec();
  r.fields().reserve(kCntxCount);
  for (size_t i = 0; i < kCntxCount; ++i) {
    uint64_t v = *slot[i];
    // Addresses and handles keep kinds of their own in the general form; the numeric widths all
    // become plain unsigned values.
    Value f = kCntxKinds[i] == 'A' ? Value::addr(v) : kCntxKinds[i] == 'H' ? Value::handle(v) : Value::u(v);
    r.fields().emplace_back(kCntxNames[i], std::move(f));
  }
  return r;
}

bool Debugger::resolve_cntx() {
  // Follows the same three states as resolve_disassemble. handle_control sets the state back to 0,
  // so a new handshake leads to a fresh lookup.
  if (cntxState_ == 0 && peer_.received) {
    cntxState_ = 2;
    const MessageFormat* nf = cat_->request("NextFrame");
    const MessageFormat* sc = cat_->request("SetCntx");
    auto usable = [](const MessageFormat* f) {
      return f && f->inputs.size() == 1 && is_cntx_record(f->inputs[0], "cntx") && f->outputs.size() == 2 &&
             is_cntx_record(f->outputs[0], "regcntx") && f->outputs[1].name == "ret" &&
             f->outputs[1].type.kind == FieldType::Kind::U4;
    };
    // Both requests must fit, because one set of tags serves them both.
    if (usable(nf) && usable(sc)) {
      cntxMineTag_ = mine_.number("cntx");
      cntxPeerTag_ = peerDict_.number("regcntx");
      retPeerTag_ = peerDict_.number("ret");
      // Maps the service's number for a name straight to the index in the context tables, with -1
      // for names that are no context field. The index is stored in an int8_t, so the field list
      // must stay within 128 entries.
      cntxPeerField_.assign(peerDict_.names().size(), -1);
      for (size_t i = 0; i < kCntxCount; ++i) {
        cntxMine_[i] = mine_.number(kCntxNames[i]);
        int32_t p = peerDict_.number(kCntxNames[i]);
        if (p >= 0) cntxPeerField_[size_t(p)] = int8_t(i);
      }
      cntxState_ = 1;
    }
  }
  return cntxState_ == 1;
}

std::optional<int32_t> Debugger::cntx_call(const std::string& name, const Cntx& in, Cntx* out) {
  const int64_t id = request_id(name);
  // The name is tested too: resolve_cntx checked the layout of these two requests and of no
  // others.
  if (id < 0 || !resolve_cntx() || (name != "NextFrame" && name != "SetCntx")) {
    // The general road, for a service or catalogue this side does not know.
    auto r = call(name, Value::rec({{"cntx", in.to_value()}}));
    if (!r) return std::nullopt;
    if (out) *out = Cntx::from_value(r->get("regcntx"));
    return int32_t(r->get("ret").as_i32());
  }
  directW_.reset();
  write_cntx_request(directW_, in);
  std::vector<uint8_t> pkt;
  if (!send_direct(uint32_t(id), &pkt)) return std::nullopt;
  Cntx got;
  int32_t ret = read_cntx_reply(pkt, &got);
  if (!awaitedIn_) awaited_.swap(pkt);  // its storage serves the next reply
  // *out is assigned only after a reply came; without one the caller's context keeps its former
  // contents.
  if (out) *out = got;
  return ret;
}

bool Debugger::write_cntx_request(PacketWriter& w, const Cntx& in) {
  if (!resolve_cntx()) return false;
  // What encode_fields writes for a record that holds every field.
  if (cntxMineTag_ < 0) return true;
  Cntx copy = in;
  uint64_t* slot[kCntxCount];
  cntx_slots(copy, slot);
  size_t g = w.begin_group(cntxMineTag_);
  for (size_t i = 0; i < kCntxCount; ++i) {
    int32_t tag = cntxMine_[i];
    // A name this side dropped has no number, and its field is left out as the general encoder
    // would do.
    if (tag < 0) continue;
    uint64_t v = *slot[i];
    switch (kCntxKinds[i]) {
      case 'A': {
        size_t a = w.begin_group(tag);
        w.raw_u32(uint32_t(v));
        w.raw_u32(uint32_t(v >> 32));
        w.end_group(a);
        break;
      }
      case 'H': {
        size_t a = w.begin_group(tag);
        w.raw_u64(v);
        w.end_group(a);
        break;
      }
      // Each slot holds 64 bits and is cut to the field's width here: 0x1FF in a one-byte field
      // goes out as 0xFF.
      case '1': w.put_u8(tag, uint8_t(v)); break;
      case '8': w.put_u64(tag, v); break;
      default: w.put_u32(tag, uint32_t(v)); break;
    }
  }
  w.end_group(g);
  return true;
}

int32_t Debugger::read_cntx_reply(const std::vector<uint8_t>& pkt, Cntx* out) {
  // The general reader's rules: the first field of a tag counts, absent
  // fields read 0, fields before damage are kept and the damage is noted.
  *out = Cntx();
  // *out is already reset, so each early return leaves a context of default values and not stale
  // registers.
  if (pkt.size() < kHeaderLength || !resolve_cntx()) return 0;
  Header rh = decode_header(pkt.data());
  const size_t end = std::min(pkt.size(), size_t(rh.headerLength) + rh.bodyLength);
  if (rh.headerLength > end) return 0;
  const bool lwf = (rh.flags & kFlagLowWordFirst) != 0;
  const uint8_t* p = pkt.data();
  FieldIter body(p, rh.headerLength, end);
  RawField f;
  bool haveCntx = false, haveRet = false;
  uint32_t ret = 0;
  while (body.next(&f)) {
    // A name the service lacks is also stored as a negative number, so a negative tag could match
    // retPeerTag_ or cntxPeerTag_ by accident.
    if (f.tag < 0) continue;
    if (f.tag == retPeerTag_ && !haveRet) {
      haveRet = true;
      ret = uint32_t(read_uint_at(p, f, 4, lwf));
    } else if (f.tag == cntxPeerTag_ && !haveCntx) {
      haveCntx = true;
      uint64_t* slot[kCntxCount];
      cntx_slots(*out, slot);
      bool seen[kCntxCount] = {};
      FieldIter inner(p, f.payload, f.payload + f.size);
      RawField g;
      while (inner.next(&g)) {
        // The bound protects the table lookup from a tag beyond the names the service listed.
        if (g.tag < 0 || size_t(g.tag) >= cntxPeerField_.size()) continue;
        int8_t i = cntxPeerField_[size_t(g.tag)];
        if (i < 0 || seen[i]) continue;
        seen[i] = true;
        switch (kCntxKinds[i]) {
          case 'A': {
            Cursor c = cursor_at(p, g, lwf);
            // The mirror of the writer: words 0x23456780 and 0x1 give 0x123456780 again.
            uint64_t lo = c.u32();
            uint64_t hi = c.u32();
            *slot[i] = hi << 32 | lo;
            break;
          }
          case 'H': *slot[i] = cursor_at(p, g, lwf).u64(); break;
          case '1': *slot[i] = read_uint_at(p, g, 1, lwf); break;
          case '8': *slot[i] = read_uint_at(p, g, 8, lwf); break;
          default: *slot[i] = read_uint_at(p, g, 4, lwf); break;
        }
      }
      // Damage inside the record does not end the walk over the body, so a "ret" that follows it
      // is still read.
      if (inner.error())
        problems_.push_back("field at offset " + std::to_string(inner.error_offset()) + " " + inner.error());
    }
  }
  if (body.error())
    problems_.push_back("reply: field at offset " + std::to_string(body.error_offset()) + " " + body.error());
  return int32_t(ret);
}

void Debugger::drive_idle() {
  if (driveIdle_ && handle_ >= 1) driveIdle_(handle_);
}

// Skips the checks of negotiate and passes handle_ whatever it holds, so the caller sees the
// export's plain answer. Without a loaded library the answer is 0.
int Debugger::negotiate_export() { return negotiate_ ? negotiate_(handle_) : 0; }

void Debugger::shutdown() {
  if (shutDown_ || handle_ < 1 || !shutdownService_) return;
  // Set before the call, so a shutdown asked for from a callback during it returns at once.
  shutDown_ = true;
  shutdownService_(handle_);
  // The output area belongs to the service and is given up after its shutdown. pull and
  // send_packet find null and leave it alone.
  svcStart_ = svcLength_ = svcCapacity_ = nullptr;
  svcData_ = nullptr;
  svcDeliver_ = nullptr;
}

int Debugger::unload() {
  if (!lib_) return -1;
  // The handle must leave the set before dlclose, because a later load may receive the same value
  // and would then skip its trace registration.
  trace_registered().erase(lib_);
  int r = dlclose(lib_);
  // The pointers below lead into the closed library and are cleared. With handle_ at -1 a later
  // shutdown, also the destructor's, does nothing, so a service that should be shut down needs
  // that call before unload.
  lib_ = nullptr;
  initializeService_ = nullptr;
  negotiate_ = nullptr;
  driveIdle_ = nullptr;
  shutdownService_ = nullptr;
  handle_ = -1;
  svcStart_ = svcLength_ = svcCapacity_ = nullptr;
  svcData_ = nullptr;
  svcDeliver_ = nullptr;
  return r;
}

std::vector<std::string> Debugger::host_call_names() const {
  std::vector<std::string> n;
  // Names come in the order of arrival and exist only for calls made while recordHostCalls was
  // set. A call with an unknown id appears as an empty name.
  for (const auto& c : calls_) n.push_back(c.name);
  return n;
}

// ---- the in-process transport ------------------------------------------

void Debugger::send_packet(const std::vector<uint8_t>& pkt, bool deliver) {
  // The service shortens outLength_ as it reads. Once all is read, writing starts again at the
  // front, which saves needless growth.
  if (outLength_ == 0) outStart_ = 0;
  size_t used = size_t(outStart_) + size_t(outLength_);
  // For example, with 30000 bytes pending in a store of 32768, a packet of 5000 does not fit. The
  // new size is the larger of 65536 and 39096, so 65536.
  if (used + pkt.size() > outStore_.size()) {
    // Grow, moving the pending bytes to the start of the new storage.
    std::vector<unsigned char> bigger(std::max(outStore_.size() * 2, size_t(outLength_) + pkt.size() + 4096));
    std::memcpy(bigger.data(), outStore_.data() + outStart_, size_t(outLength_));
    outStore_.swap(bigger);
    outStart_ = 0;
    // The service sees the new storage just through these two members, whose addresses it got in
    // start; the old storage is freed when bigger goes out of scope.
    outData_ = outStore_.data();
    outCapacity_ = int32_t(outStore_.size());
  }
  std::memcpy(outStore_.data() + outStart_ + outLength_, pkt.data(), pkt.size());
  outLength_ += int32_t(pkt.size());
  // The service may handle the packet, call the host and reply before this returns. State that
  // such nested calls need, like awaitSerial_ and frames_, must therefore be set before
  // send_packet.
  if (deliver && svcDeliver_) svcDeliver_(svcId_);
}

void Debugger::on_deliver() {
  ++deliveryCount_;
  pull();
}

void Debugger::on_idle(int cookie) {
  ++idleCount_;
  // The list stops at 4096 entries so that a long run does not grow it without bound; idleCount_
  // goes on counting.
  if (idleCookies_.size() < 4096) idleCookies_.push_back(cookie);
  pull();
}

void Debugger::pull() {
  // The bytes are copied to input_ and the service's area is marked empty before a packet is
  // handled, since handling one can make the service write there again. An incomplete packet can
  // wait in input_ for the rest.
  if (svcLength_ && svcData_ && svcStart_ && *svcLength_ > 0) {
    const unsigned char* from = *svcData_ + *svcStart_;
    input_.insert(input_.end(), from, from + *svcLength_);
    *svcLength_ = 0;
    *svcStart_ = 0;
  }
  // A packet is handled in storage of this nesting depth: handling one can
  // bring the service back here (a host call answered inside a delivery).
  if (pullBufs_.size() <= pullDepth_) pullBufs_.emplace_back();
  // A nested pull may add another buffer while this reference is in use, so the container must
  // keep its elements in place as it grows.
  std::vector<uint8_t>& pkt = pullBufs_[pullDepth_];
  ++pullDepth_;
  std::string err;
  while (next_packet(input_, &pkt, &err)) handle_packet(pkt);
  // input_ is shared by the nesting levels, so a nested pull may already have handled the packets
  // behind the current one; the outer loop then simply finds nothing more.
  --pullDepth_;
  if (!err.empty()) problems_.push_back(err);
}

void Debugger::handle_packet(const std::vector<uint8_t>& pkt) {
  Header h = decode_header(pkt.data());
  if (h.replySerial != 0) {
    // The slot holds one reply. Further replies, or those to other serials, go to the map, where a
    // second one with the same serial replaces the first.
    if (h.replySerial == awaitSerial_ && !awaitedIn_) {
      awaited_.assign(pkt.begin(), pkt.end());
      awaitedIn_ = true;
    } else {
      replies_[h.replySerial] = pkt;
    }
    return;
  }
  if (h.type == kTypeControl) return handle_control(h, pkt);
  if (h.type == kTypeBinary) return answer_host_call(h, pkt);
  problems_.push_back("unexpected message of type " + std::to_string(h.type));
}

void Debugger::handle_control(const Header& h, const std::vector<uint8_t>& pkt) {
  if (h.id != kCtlNegotiate) return;  // sync and the like carry nothing for this host
  // The body ends where the header says or where the packet ends, whichever comes first.
  size_t end = std::min(pkt.size(), size_t(h.headerLength) + h.bodyLength);
  std::string text(pkt.begin() + h.headerLength, pkt.begin() + end);
  AsciiNode root;
  std::string err;
  if (!parse_ascii(text, &root, &err)) {
    problems_.push_back("the service's CTL_MID_NEGOTIATE: " + err);
    return;
  }
  // Filled in locally and stored at the end, so a message that cannot be parsed leaves the former
  // handshake in force.
  PeerHandshake p;
  p.received = true;
  if (const AsciiNode* n = root.item("name")) p.name = n->text;
  if (const AsciiNode* v = root.item("vstamp")) {
    p.vstamp = v->text;
    // Counts as present only when it was sent in quotes; check_handshake reports a bare word even
    // if its text is right.
    p.hasVstamp = v->kind == AsciiNode::Kind::Quoted;
  }
  if (const AsciiNode* f = root.item("flags")) f->number(&p.flags);
  if (const AsciiNode* t = root.item("tags")) {
    // The announced count is kept beside the entries so that check_handshake can compare the two.
    p.tagCount = t->count;
    for (const auto& w : t->values) p.tags.push_back(w.text);
  }
  if (const AsciiNode* m = root.item("msgs")) {
    p.msgCount = m->count;
    for (const auto& g : m->values) {
      PeerHandshake::Msg row;
      if (const AsciiNode* n = g.item("name")) row.name = n->text;
      if (const AsciiNode* i = g.item("id")) i->number(&row.id);
      if (const AsciiNode* f = g.item("flags")) f->number(&row.flags);
      p.msgs.push_back(row);
    }
  }
  peerDict_ = Dictionary(p.tags);
  // These cached numbers came from the former peerDict_ and do not hold for the new list. Both
  // caches are filled again on next use.
  peerTags_.lists.clear();
  cntxState_ = 0;
  svcIds_.clear();
  // If a name is listed twice, the later row's id is used.
  for (const auto& m : p.msgs) svcIds_[m.name] = m.id;
  peer_ = std::move(p);
}

bool Debugger::decode_flat(const uint8_t* pkt, size_t begin, size_t end, bool lwf, const std::vector<FieldDef>& defs,
                           FlatInputs* out) {
  // The general reader's rules for a record of scalars: each definition
  // takes the first field of its tag not taken before; absent ones are left
  // out.  Anything else (nested fields, a name defined twice, damage,
  // many fields) is left to it.
  constexpr size_t kMax = FlatInputs::kMax;
  // Every false return sends the caller to the general reader, so giving up here costs time and no
  // correctness. The fixed limit allows arrays on the stack.
  if (defs.size() > kMax) return false;
  for (size_t i = 0; i < defs.size(); ++i) {
    switch (defs[i].type.kind) {
      case FieldType::Kind::U1: case FieldType::Kind::U2: case FieldType::Kind::U4: case FieldType::Kind::U8:
      case FieldType::Kind::Addr: case FieldType::Kind::Handle:
        break;
      default:
        return false;
    }
    for (size_t j = 0; j < i; ++j)
      if (defs[j].name == defs[i].name) return false;
  }
  RawField fields[kMax];
  size_t n = 0;
  FieldIter it(pkt, begin, end);
  RawField f;
  while (it.next(&f)) {
    // More fields than the array holds, even unknown ones, are left to the general reader, which
    // may still find the wanted ones among them.
    if (n == kMax) return false;
    fields[n++] = f;
  }
  if (it.error()) return false;
  DirectTags::List& numbers = peerTags_.of(defs);
  // Points at the catalogue's own definitions, and to_value reads the names and kinds from there
  // later.
  out->defs = &defs;
  for (size_t i = 0; i < defs.size(); ++i) {
    out->present[i] = false;
    out->values[i] = 0;
    // -2 marks a name not looked up yet. Another negative number means that the service has no
    // such name, and the field then counts as absent.
    if (numbers.tags[i] == -2) numbers.tags[i] = peerDict_.number(defs[i].name);
    const int32_t tag = numbers.tags[i];
    if (tag < 0) continue;
    RawField* hit = nullptr;
    for (size_t k = 0; k < n && !hit; ++k)
      if (!fields[k].consumed && fields[k].tag == tag) hit = &fields[k];
    if (!hit) continue;
    hit->consumed = true;
    out->present[i] = true;
    switch (defs[i].type.kind) {
      case FieldType::Kind::U1: out->values[i] = read_uint_at(pkt, *hit, 1, lwf); break;
      case FieldType::Kind::U2: out->values[i] = read_uint_at(pkt, *hit, 2, lwf); break;
      case FieldType::Kind::U4: out->values[i] = read_uint_at(pkt, *hit, 4, lwf); break;
      case FieldType::Kind::U8: out->values[i] = read_uint_at(pkt, *hit, 8, lwf); break;
      case FieldType::Kind::Addr: {
        Cursor c = cursor_at(pkt, *hit, lwf);
        uint64_t lo = c.u32();
        uint64_t hi = c.u32();
        out->values[i] = hi << 32 | lo;
        break;
      }
      // Just Handle can arrive here, since the first loop turned away the other kinds not listed
      // above. It is read as one 64-bit value, not as two words.
      default: {
        Cursor c = cursor_at(pkt, *hit, lwf);
        out->values[i] = c.u64();
        break;
      }
    }
  }
  return true;
}

Value FlatInputs::to_value() const {
  // What the general reader makes of the same fields.
  Value r = Value::rec();
  if (!defs) return r;
  r.fields().reserve(defs->size());
  for (size_t i = 0; i < defs->size(); ++i) {
    // Absent fields stay out of the record instead of becoming 0, so a handler can tell the two
    // apart.
    if (!present[i]) continue;
    const FieldType::Kind k = (*defs)[i].type.kind;
    r.fields().emplace_back((*defs)[i].name, k == FieldType::Kind::Addr     ? Value::addr(values[i])
                                             : k == FieldType::Kind::Handle ? Value::handle(values[i])
                                                                            : Value::u(values[i]));
  }
  return r;
}

// The header of this side's reply to the host call h, with the next serial.
Header Debugger::reply_header(const Header& h) {
  Header r;
  r.senderRN = 1;
  r.receiverRN = 2;
  if (++serial_ == 0) serial_ = 1;
  r.serial = serial_;
  r.replySerial = h.serial;
  r.type = kTypeReply;
  r.id = kTypeReply;
  r.flags = 0;
  // A reply keeps the context and depth of the call it answers, while new_header goes one level
  // deeper for requests made in between.
  r.context = h.context;
  r.depth = h.depth;
  return r;
}

void Debugger::answer_host_call(const Header& h, const std::vector<uint8_t>& pkt) {
  HostCall call;
  call.id = h.id;
  call.type = h.type;
  call.flags = h.flags;
  call.serial = h.serial;
  call.context = h.context;
  call.depth = h.depth;
  const MessageFormat* fmt = nullptr;
  // Tested against the base first, so the subtraction cannot wrap. With base 100 and 50 functions,
  // ids 100 to 149 are known. An unknown id is noted and still gets a reply without fields if one
  // is wanted.
  if (h.id >= opt_.hostIdBase && h.id - opt_.hostIdBase < myHosts_.size()) {
    fmt = myHosts_[h.id - opt_.hostIdBase];
    call.name = fmt->name;
  } else {
    problems_.push_back("host call with unknown id " + std::to_string(h.id));
  }
  size_t end = std::min(pkt.size(), size_t(h.headerLength) + h.bodyLength);
  const bool lwf = (h.flags & kFlagLowWordFirst) != 0;

  // The direct road: inputs read without the general reader, the answer
  // written straight from the target model.  Handlers and faults take the
  // general road below.
  FlatInputs flat;
  // A hook, handler or fault for this function must see or change the answer as a record, so each
  // of them rules out the direct road. The tests for empty maps save a lookup by name on each host
  // call.
  if (direct_ && fmt && !replyHook_ && decode_flat(pkt.data(), h.headerLength, end, lwf, fmt->inputs, &flat) &&
      (handlers_.empty() || !handlers_.count(call.name)) && (faults_.empty() || !faults_.count(call.name))) {
    directW_.reset();
    if (direct_answer(fmt, fmt->name, flat, directW_)) {
      const bool reply = (h.flags & kFlagReplyWanted) != 0;
      call.answered = reply;
      ++callCount_;
      if (opt_.recordHostCalls) {
        call.inputs = flat.to_value();
        calls_.push_back(std::move(call));
      }
      // A one-way call is carried out for its effect on the model and then ends without a packet.
      if (!reply) return;
      send_packet(directW_.finish_in_place(reply_header(h)), true);
      return;
    }
    // The direct answer was refused. What it left in directW_ is dropped, and the inputs already
    // read are turned into a record, so the packet is not decoded twice.
    call.inputs = flat.to_value();
  } else if (fmt) {
    Scope body(pkt.data(), h.headerLength, end, lwf);
    if (!body.error().empty()) problems_.push_back("host call " + call.name + ": " + body.error());
    call.inputs = decode_fields(body, fmt->inputs, peerDict_, &problems_);
  } else {
    Scope body(pkt.data(), h.headerLength, end, lwf);
    if (!body.error().empty()) problems_.push_back("host call " + call.name + ": " + body.error());
  }
  // An index and not a reference: a handler can send requests whose nested host calls make calls_
  // grow. The size is tested again later because a handler may also have emptied the list.
  const size_t index = calls_.size();
  ++callCount_;
  if (opt_.recordHostCalls) calls_.push_back(call);

  // While this frame is on the stack, requests sent by a hook, handler or beforeReply join the
  // conversation of this host call. It is taken off before the reply goes out.
  frames_.push_back(Frame{h.context, h.depth});
  if (replyHook_) {
    // The hook builds the whole packet, with the prepared header at hand, and an empty one means
    // no reply. fmt is null for an unknown id.
    std::vector<uint8_t> reply = replyHook_(*this, call, fmt, reply_header(h));
    frames_.pop_back();
    if (reply.empty() || !(h.flags & kFlagReplyWanted)) return;
    if (opt_.recordHostCalls && index < calls_.size()) calls_[index].answered = true;
    send_packet(reply, true);
    return;
  }
  HostFault fault;
  // Copied, so a handler may change faults_ without altering the fault that applies to this call.
  if (auto f = faults_.find(call.name); f != faults_.end()) fault = f->second;
  Value outputs = Value::rec();
  // A handler replaces the default answer entirely, and the faults below then apply to whichever
  // record results.
  if (auto hd = handlers_.find(call.name); hd != handlers_.end()) outputs = hd->second(*this, call);
  else if (fmt) outputs = default_answer(call);
  if (fault.beforeReply) fault.beforeReply(*this);
  frames_.pop_back();
  if (fault.omitReply || !(h.flags & kFlagReplyWanted)) return;

  // Fields are dropped and counts raised on the finished record, before encoding, so the rest of
  // the body is still written in the regular way.
  for (const auto& d : fault.dropFields) outputs.erase(d);
  if (fault.extraCount) claim_more(outputs, fault.extraCount);
  PacketWriter w;
  if (fmt) encode_fields(w, fmt->outputs, outputs, mine_);
  if (fault.unknownTags) {
    // Numbers well beyond this side's list belong to no name: with 500 names they start at 1500. A
    // word, a text and a group with a byte inside cover different field shapes the service has to
    // pass over.
    int32_t unknown = int32_t(mine_.names().size()) + 1000;
    w.put_u32(unknown, 0xDEADBEEF);
    std::string junk = "unknown";
    w.put_string(unknown + 1, &junk);
    size_t g = w.begin_group(unknown + 2);
    w.put_u8(unknown + 3, 1);
    w.end_group(g);
  }
  if (opt_.recordHostCalls && index < calls_.size()) calls_[index].answered = true;
  send_packet(w.finish(reply_header(h)), true);
}

// ---- direct answers ------------------------------------------------------

namespace {

// Writes the fields of a message's outputs as encode_fields writes them
// from a record holding exactly these fields: each under this side's number
// for its name, in the order of the definitions, nested records as groups,
// lists as their count word and elements.  The fields must come in
// definition order; a field the definitions do not have there, a name this
// side lacks, or a skipped count field clears ok(), and the caller then
// takes the general road.
class DirectWriter : public FieldSink {
 public:
  DirectWriter(PacketWriter& w, const std::vector<FieldDef>& defs, const Dictionary& mine, DirectTags& tags)
      : w_(w), mine_(mine), tags_(tags) {
    // The message itself is the bottom level and has no group to close, hence position 0.
    push(&defs, 0);
  }
  // The depth must be back at 1, so a record or list left open also counts as a failure.
  bool ok() const { return ok_ && depth_ == 1; }

  void u(const char* name, uint64_t v) override {
    int32_t tag;
    const FieldDef* d = next(name, &tag);
    // After the first failure next returns null each time, so later fields write nothing. Callers
    // can write a whole answer and test ok() once at the end.
    if (!d) return;
    // The definition decides the width and shape, not the caller, which is why addr simply calls
    // u.
    switch (d->type.kind) {
      case FieldType::Kind::U1: w_.put_u8(tag, uint8_t(v)); break;
      case FieldType::Kind::U2: w_.put_u16(tag, uint16_t(v)); break;
      case FieldType::Kind::U4: w_.put_u32(tag, uint32_t(v)); break;
      case FieldType::Kind::U8: w_.put_u64(tag, v); break;
      case FieldType::Kind::Addr: {
        size_t g = w_.begin_group(tag);
        w_.raw_u32(uint32_t(v));
        w_.raw_u32(uint32_t(v >> 32));
        w_.end_group(g);
        break;
      }
      case FieldType::Kind::Handle: {
        size_t g = w_.begin_group(tag);
        w_.raw_u64(v);
        w_.end_group(g);
        break;
      }
      default: ok_ = false;
    }
  }
  void addr(const char* name, uint64_t a) override { u(name, a); }
  void str(const char* name, const std::string& s) override { text(name, &s); }
  // A text field; null travels as the null text (length 0).
  void text(const char* name, const std::string* s) {
    int32_t tag;
    const FieldDef* d = next(name, &tag);
    if (!d) return;
    if (d->type.kind != FieldType::Kind::Str) {
      ok_ = false;
      return;
    }
    w_.put_string(tag, s);
  }
  // A nested record: its fields follow until close().
  void open(const char* name) {
    int32_t tag;
    const FieldDef* d = next(name, &tag);
    if (!d) return;
    if (d->type.kind != FieldType::Kind::Record) {
      ok_ = false;
      return;
    }
    push(&d->type.fields, w_.begin_group(tag));
  }
  void close() {
    // A failed open may have pushed no level, so popping after a failure would unbalance the
    // stack.
    if (!ok_) return;
    w_.end_group(levels_[depth_ - 1].group);
    pop();
  }
  void list_begin(const char* name) override {
    int32_t tag;
    const FieldDef* d = next(name, &tag);
    if (!d) return;
    if (d->type.kind != FieldType::Kind::List || d->type.element->kind != FieldType::Kind::Record) {
      ok_ = false;
      return;
    }
    w_.put_u32(kListCountTag, 0);  // patched with the count at the end
    // The list level keeps the position just after the placeholder, which list_end hands to
    // patch_u32 with the number of elements begun.
    push(nullptr, w_.size());
    levels_[depth_ - 1].element = d->type.element.get();
  }
  void element_begin() override {
    if (!ok_) return;
    Level& l = levels_[depth_ - 1];
    // An element may start only directly inside a list. Within a record or another element the
    // level has definitions, and that is a mistake by the caller.
    if (l.defs || !l.element) {
      ok_ = false;
      return;
    }
    ++l.count;
    push(&l.element->fields, w_.begin_group(kListElementTag));
  }
  void element_end() override { close(); }
  void list_end() override {
    if (!ok_) return;
    Level& l = levels_[depth_ - 1];
    w_.patch_u32(l.group, l.count);
    pop();
  }

 private:
  // One entry for each open record, list or element. next moves forward only, which is what
  // enforces the definition order.
  struct Level {
    const std::vector<FieldDef>* defs = nullptr;  // null: a list level
    DirectTags::List* numbers = nullptr;
    size_t next = 0;
    size_t group = 0;  // group position, or a list's count position
    const FieldType* element = nullptr;
    uint32_t count = 0;
  };
  void push(const std::vector<FieldDef>* defs, size_t group) {
    // There is room for eight levels including the message itself. A list uses one level and each
    // open element another, so a list of records takes two.
    if (depth_ == kDepth) {
      ok_ = false;
      return;
    }
    levels_[depth_] = Level{defs, nullptr, 0, group, nullptr, 0};  // numbers: looked up at the first field
    ++depth_;
  }
  void pop() { --depth_; }
  // The definition of the next field, and this side's number for it.
  const FieldDef* next(const char* name, int32_t* tag) {
    if (!ok_) return nullptr;
    Level& l = levels_[depth_ - 1];
    if (!l.defs) {
      ok_ = false;
      return nullptr;
    }
    const auto& defs = *l.defs;
    if (!l.numbers) l.numbers = &tags_.of(defs);
    DirectTags::List& known = *l.numbers;
    size_t i = l.next;
    // The same name text as last time at this place needs no comparing.
    if (i >= defs.size() || known.names[i] != name) {
      // Definitions passed over here are optional outputs the caller left out. A count field is
      // different, because the general encoder writes it for its list. With definitions n and
      // items counted by n, asking for items first stops at n and fails.
      while (i < defs.size() && defs[i].name != name) {
        if (is_count(defs, i)) break;  // the general road would write it
        ++i;
      }
      if (i == defs.size() || defs[i].name != name) {
        ok_ = false;
        return nullptr;
      }
      // Remembered in tags_, which outlives this writer, so the next answer with the same
      // definitions skips both the name search and the dictionary.
      known.names[i] = name;
      known.tags[i] = mine_.number(defs[i].name);
    }
    l.next = i + 1;
    *tag = known.tags[i];
    if (*tag < 0) {
      ok_ = false;
      return nullptr;
    }
    return &defs[i];
  }
  static bool is_count(const std::vector<FieldDef>& defs, size_t i) {
    // Just the later definitions are searched, since a count stands before the list or array it
    // counts.
    for (size_t j = i + 1; j < defs.size(); ++j)
      if ((defs[j].type.kind == FieldType::Kind::List || defs[j].type.kind == FieldType::Kind::DynArray) &&
          defs[j].type.countField == defs[i].name)
        return true;
    return false;
  }

  static constexpr size_t kDepth = 8;
  PacketWriter& w_;
  const Dictionary& mine_;
  DirectTags& tags_;
  Level levels_[kDepth];
  size_t depth_ = 0;
  bool ok_ = true;
};

}  // namespace

bool Debugger::direct_answer(const HostCall& c, PacketWriter& w) {
  // For callers that hold a recorded host call: the format is found again by name, and a name the
  // catalogue lacks gives false.
  const MessageFormat* fmt = cat_->host(c.name);
  return fmt && direct_answer(fmt, c.name, c.inputs, w);
}

bool Debugger::direct_answer(const MessageFormat* fmt, std::string_view name, const FlatInputs& in, PacketWriter& w) {
  return direct_answer_from(fmt, name, in, w);
}

bool Debugger::direct_answer(const MessageFormat* fmt, std::string_view name, const Value& in, PacketWriter& w) {
  return direct_answer_from(fmt, name, in, w);
}

// Works for both forms of input, which need just get() with as_u() and as_addr(). True means that
// w holds the finished body. On false w may hold part of one and must be dropped. The values have
// to agree with default_answer, which serves the same calls on the general road.
template <typename Inputs>
bool Debugger::direct_answer_from(const MessageFormat* fmt, std::string_view n, const Inputs& in, PacketWriter& w) {
  TargetModel& t = target_;
  DirectWriter out(w, fmt->outputs, mine_, directTags_);
  // A failed read still writes both fields, with word 0 and ret 0.
  auto word = [&](uint32_t space, unsigned width) {
    auto v = t.read_uint(space, in.get("adr").as_addr(), width);
    out.u("word", v.value_or(0));
    out.u("ret", v.has_value());
  };
  auto space = [&]() { return uint32_t(in.get("space").as_u()); };
  if (n == "GetUint64") word(space(), 8);
  else if (n == "GetUint32") word(space(), 4);
  else if (n == "GetUint16") word(space(), 2);
  else if (n == "GetUint8") word(space(), 1);
  else if (n == "AsmGetUint32" || n == "AsmGetUnrelocatedUint32") word(0, 4);
  else if (n == "GetProcInfo") {
    uint64_t adr = in.get("adr").as_addr();
    const Procedure* p = t.procedure_at(adr);
    const bool debug = in.get("fGetDebugInfo").as_u() != 0, offsets = in.get("fWantStackOffsets").as_u() != 0;
    // A walk asks for the same procedure several times a frame: the reply
    // of an unchanged procedure (same place in the model, same contents,
    // same question) is the one written before.
    const size_t index = p ? size_t(p - t.procedures.data()) : 0;
    // Marks where this answer begins in w, so the memo stores these bytes and none written before
    // them.
    const size_t start = w.size();
    // The whole procedure is compared, so a change in the model misses the memo. The index is
    // compared too, because the handle in the reply comes from it and equal contents at two places
    // would need different handles.
    if (p)
      for (const auto& m : procMemo_)
        if (m.index == index && m.debug == debug && m.offsets == offsets && m.proc == *p) {
          w.raw_bytes(m.bytes.data(), m.bytes.size());
          return true;
        }
    out.open("ret");
    if (p && !in.get("fGetDebugInfo").as_u()) {
      // As the general answer: the procedure without its debug information.
      const Procedure bare = without_debug_info(*p);
      // The handle is the place in the model plus 1, so the third procedure has 3. It is passed in
      // because the stripped copy does not lie in the model's vector and its address says nothing.
      t.proc_fields(&bare, false, out, uint64_t(p - t.procedures.data()) + 1);
    } else {
      t.proc_fields(p, offsets, out);
    }
    out.close();
    if (p && out.ok()) {
      // Slots are used in turn, and the oldest entry is overwritten. An incomplete answer is not
      // stored, since a later hit would return it as good.
      ProcMemo& m = procMemo_[procMemoNext_++ % procMemo_.size()];
      m.index = index;
      m.debug = debug;
      m.offsets = offsets;
      m.proc = *p;
      m.bytes.assign(w.data_at(start), w.data_at(start) + (w.size() - start));
    }
  } else if (n == "GetSpecialAdrs") {
    // The model's own record, written by the general writer without a copy.
    if (fmt->outputs.size() != 1 || fmt->outputs[0].name != "specials" ||
        fmt->outputs[0].type.kind != FieldType::Kind::Record)
      return false;
    // If this side has no number for the name, the body stays empty and still counts as answered.
    int32_t tag = mine_.number("specials");
    if (tag >= 0) {
      size_t g = w.begin_group(tag);
      encode_fields(w, fmt->outputs[0].type.fields, t.specials, mine_);
      w.end_group(g);
    }
    return true;
  } else if (n == "GetReg64_Ind") {
    auto v = t.reg64(uint32_t(in.get("savedStateLevel").as_u()), uint32_t(in.get("reg").as_u()));
    out.addr("val", v.value_or(0));
    out.u("ret", v.has_value());
  } else if (n == "GetReg_Ind") {
    auto v = t.word(uint32_t(in.get("savedStateLevel").as_u()), uint32_t(in.get("reg").as_u()));
    out.u("val", v.value_or(0));
    out.u("ret", v.has_value());
  } else if (n == "SetQuietAccess") {
    bool before = t.quietAccess;
    // Written first: a reply the general road must take instead leaves the
    // model as it found it.
    out.u("ret", before);
    if (!out.ok()) return false;
    t.quietAccess = in.get("quiet").as_u() != 0;
    return true;
  } else if (n == "HasReadAccess") {
    // A size of 0 is asked as 1 byte, so the address itself is still tested: 4 items of 8 bytes
    // ask for 32, none of 8 asks for 1.
    uint64_t bytes = in.get("count").as_u() * in.get("cbSize").as_u();
    out.u("ret", t.readable(space(), in.get("adr").as_addr(), bytes ? bytes : 1));
  } else if (n == "SbFReg") {
    // The symbol texts, as the general answers give them: no text (or an
    // empty one) travels as the null text.
    auto it = t.regSymbols.find(uint32_t(in.get("reg").as_u()));
    out.text("ret", it == t.regSymbols.end() ? nullptr : &it->second);
  } else if (n == "SbFRelocation") {
    auto it = t.relocations.find(in.get("pc").as_addr());
    out.text("ret", it == t.relocations.end() ? nullptr : &it->second);
  } else if (n == "SbFNearest" || n == "uSbFNearest" || n == "SbFAdr" || n == "SbFLabelAdr") {
    const std::string s = t.nearest(in.get("adr").as_addr());
    // SbFAdr and SbFLabelAdr name only the start of a symbol.
    const bool exact = n == "SbFAdr" || n == "SbFLabelAdr";
    // A '+' in the text means that the address lies past the symbol's start, and the two exact
    // lookups then give the null text.
    out.text("ret", s.empty() || (exact && s.find('+') != std::string::npos) ? nullptr : &s);
  } else {
    // Other functions, among them those that write memory or registers, take the general road.
    // Nothing in the model has changed by then.
    return false;
  }
  return out.ok();
}

// ---- default answers -----------------------------------------------------

namespace {

// A record of one field, moved in (Value::rec copies its fields).
Value one_field(const char* name, Value v) {
  Value r = Value::rec();
  r.fields().emplace_back(name, std::move(v));
  return r;
}

}  // namespace

Value Debugger::default_answer(const HostCall& c) {
  // The outputs are returned by name and encode_fields puts them into wire form. A field left out
  // of the record is simply absent from the reply.
  TargetModel& t = target_;
  const Value& in = c.inputs;
  // A view compares lengths before bytes: the chain of names below is
  // walked on every host call.
  const std::string_view n = c.name;
  auto adr = [&](const char* f = "adr") { return in.get(f).as_addr(); };
  auto space = [&]() { return uint32_t(in.get("space").as_u()); };
  auto ret = [](bool ok) { return Value::u(ok ? 1 : 0); };
  auto get_word = [&](uint32_t sp, unsigned width) {
    auto v = t.read_uint(sp, adr(), width);
    return Value::rec({{"word", Value::u(v.value_or(0))}, {"ret", ret(v.has_value())}});
  };
  auto put_word = [&](unsigned width) {
    return Value::rec({{"ret", ret(t.write_uint(space(), adr(), width, in.get("word").as_u()))}});
  };
  // At most 16777216 bytes are served, so a huge count does not cause a huge allocation. Each
  // array element holds one byte: 4 items of 8 bytes give 32 elements. On failure numBytes is 0
  // and the block field is absent.
  auto block = [&](uint32_t sp, const char* out) {
    uint64_t count = in.get("count").as_u(), size = in.get("size").as_u();
    uint64_t bytes = count * size;
    std::vector<uint8_t> b(bytes <= (16u << 20) ? bytes : 0);
    bool ok = bytes <= (16u << 20) && t.read(sp, adr(), b.size(), b.data());
    Value vb = Value::rec();
    if (ok) {
      vb["numBytes"] = Value::u(b.size());
      vb["block"] = Value::array(std::vector<uint64_t>(b.begin(), b.end()));
    } else {
      vb["numBytes"] = Value::u(0);
    }
    return Value::rec({{out, vb}, {"ret", ret(ok)}});
  };
  auto text_or_null = [](const std::string& s) { return s.empty() ? Value::null_str() : Value::str(s); };

  if (n == "GetUint8") return get_word(space(), 1);
  if (n == "GetUint16") return get_word(space(), 2);
  if (n == "GetUint32") return get_word(space(), 4);
  if (n == "GetUint64") return get_word(space(), 8);
  // The Asm functions carry no space and read space 0. The model has one image of the code, so the
  // unrelocated forms give the same bytes.
  if (n == "AsmGetUint8" || n == "AsmGetUnrelocatedUint8") return get_word(0, 1);
  if (n == "AsmGetUint16" || n == "AsmGetUnrelocatedUint16") return get_word(0, 2);
  if (n == "AsmGetUint32" || n == "AsmGetUnrelocatedUint32") return get_word(0, 4);
  if (n == "GetUint128") {
    // The low half lies at adr and the high half 8 bytes on. Both must be readable for ret 1; an
    // unreadable half is sent as 0.
    auto lo = t.read_uint(space(), adr(), 8), hi = t.read_uint(space(), adr() + 8, 8);
    bool ok = lo && hi;
    return Value::rec({{"word", Value::rec({{"lo64", Value::u(lo.value_or(0))}, {"hi64", Value::u(hi.value_or(0))}})},
                       {"ret", ret(ok)}});
  }
  if (n == "GetValueBlock") return block(space(), "result");
  if (n == "AsmGetValueBlock") return block(0, "vals");
  if (n == "HasReadAccess") {
    uint64_t bytes = in.get("count").as_u() * in.get("cbSize").as_u();
    return Value::rec({{"ret", ret(t.readable(space(), adr(), bytes ? bytes : 1))}});
  }
  if (n == "HasReadAccessToStackOrFramePointer") return Value::rec({{"ret", ret(t.readable(0, adr(), 8))}});
  if (n == "PutUint8") return put_word(1);
  if (n == "PutUint16") return put_word(2);
  if (n == "PutUint32") return put_word(4);
  if (n == "PutUint64") return put_word(8);
  if (n == "PutAdr") return Value::rec({{"ret", ret(t.write_uint(space(), adr(), 8, in.get("val").as_addr()))}});
  if (n == "PutUint128") {
    const Value& w = in.get("word");
    bool ok = t.write_uint(space(), adr(), 8, w.get("lo64").as_u()) && t.write_uint(space(), adr() + 8, 8, w.get("hi64").as_u());
    return Value::rec({{"ret", ret(ok)}});
  }
  if (n == "PutValueBlock") {
    // The length is the number of elements received, each cut to one byte, and not a count field
    // of the request.
    const auto& items = in.get("values").get("block").items();
    std::vector<uint8_t> b(items.begin(), items.end());
    return Value::rec({{"ret", ret(t.write(space(), adr(), b.size(), b.data()))}});
  }
  if (n == "SetQuietAccess") {
    bool before = t.quietAccess;
    t.quietAccess = in.get("quiet").as_u() != 0;
    return Value::rec({{"ret", Value::u(before)}});
  }
  if (n == "GetReg_Ind") {
    auto v = t.word(uint32_t(in.get("savedStateLevel").as_u()), uint32_t(in.get("reg").as_u()));
    return Value::rec({{"val", Value::u(v.value_or(0))}, {"ret", ret(v.has_value())}});
  }
  if (n == "GetReg64_Ind") {
    auto v = t.reg64(uint32_t(in.get("savedStateLevel").as_u()), uint32_t(in.get("reg").as_u()));
    return Value::rec({{"val", Value::addr(v.value_or(0))}, {"ret", ret(v.has_value())}});
  }
  if (n == "GetRegbyAdr_Ind") {
    // Despite its name the adr field is used as a register number here, at saved state level 0.
    auto v = t.word(0, uint32_t(in.get("adr").as_u()));
    return Value::rec({{"val", Value::u(v.value_or(0))}, {"ret", ret(v.has_value())}});
  }
  // Register writes go to level 0, the current state, and report success without a check.
  if (n == "PutReg_Ind" || n == "ProcessWriteRegister") {
    t.set_word(0, uint32_t(in.get("reg").as_u()), uint32_t(in.get("val").as_u()));
    return Value::rec({{"ret", ret(true)}});
  }
  if (n == "PutRegbyAdr_Ind") {
    t.set_word(0, uint32_t(in.get("adr").as_u()), uint32_t(in.get("val").as_u()));
    return Value::rec({{"ret", ret(true)}});
  }
  if (n == "WritePc_Ind") {
    t.set_reg64(0, kRegPc, adr());
    return Value::rec({{"ret", ret(true)}});
  }
  if (n == "GetProcInfo") {
    const Procedure* p = t.procedure_at(adr());
    if (p && !in.get("fGetDebugInfo").as_u()) {
      const Procedure bare = without_debug_info(*p);
      // proc_record would number the copy, which is not in the model, so the handle is set
      // afterwards from the original's place.
      Value r = t.proc_record(&bare, false);
      r["procHandle"] = Value::u(uint64_t(p - t.procedures.data()) + 1);
      return one_field("ret", std::move(r));
    }
    return one_field("ret", t.proc_record(p, in.get("fWantStackOffsets").as_u() != 0));
  }
  if (n == "GetProcInfoFromMangledName")
    return Value::rec({{"record", t.proc_record(t.procedure_named(in.get("name").as_str()), true)}});
  if (n == "GetSlopToPrevInst") return Value::rec({{"ret", Value::u(t.slopToPrevInst)}});
  if (n == "GetSpecialAdrs") return one_field("specials", t.specials);
  if (n == "GetCpuInfo") return one_field("output", t.cpuInfo);
  // A context stored by SetVCntx is given back until another replaces it; before that the answer
  // is built from the level 0 registers.
  if (n == "GetVCntx") return one_field("acntx", t.vcntx ? *t.vcntx : t.context_record(0));
  if (n == "SetVCntx") {
    t.vcntx = in.get("acntx");
    return Value::rec();
  }
  if (n == "GetSectionInfoFAdr" || n == "GetSectionInfo") {
    const Section* s = n == "GetSectionInfo" ? t.section_named(in.get("sectionName").as_str()) : t.section_at(adr());
    if (!s) return Value::rec({{"ret", ret(false)}});
    return Value::rec({{"record", t.section_record(*s)}, {"ret", ret(true)}});
  }
  if (n == "GetSectionInfoList") {
    std::vector<Value> recs;
    for (const auto& s : t.sections) recs.push_back(t.section_record(s));
    // Braced lists are evaluated from left to right, so the size is read before recs is moved
    // away. Swapping the two fields would send a count taken after the move.
    Value list = Value::rec({{"numRecords", Value::u(recs.size())}, {"records", Value::list(std::move(recs))}});
    return Value::rec({{"sections", list}, {"ret", ret(true)}});
  }
  if (n == "SbFReg") {
    auto it = t.regSymbols.find(uint32_t(in.get("reg").as_u()));
    return Value::rec({{"ret", it == t.regSymbols.end() ? Value::null_str() : Value::str(it->second)}});
  }
  if (n == "SbFRelocation") {
    auto it = t.relocations.find(in.get("pc").as_addr());
    return Value::rec({{"ret", it == t.relocations.end() ? Value::null_str() : Value::str(it->second)}});
  }
  if (n == "SbFNearest" || n == "uSbFNearest") return Value::rec({{"ret", text_or_null(t.nearest(adr()))}});
  if (n == "SbFAdr" || n == "SbFLabelAdr") {
    std::string s = t.nearest(adr());
    return Value::rec({{"ret", s.find('+') == std::string::npos ? text_or_null(s) : Value::null_str()}});
  }
  if (n == "AdrFGlobal") {
    const Symbol* s = t.symbol_named(in.get("name").as_str());
    return Value::rec({{"ret", s ? Value::addr(s->address) : Value::invalid_addr()}});
  }
  if (n == "SubCpuFTgAdr") {
    const Procedure* p = t.procedure_at(adr());
    // Outside a known procedure the caller's own start address is handed back with ret 0.
    return Value::rec({{"pProcBegin_out", p ? Value::addr(p->start) : in.get("pProcBegin_in")}, {"ret", ret(p != nullptr)}});
  }
  if (n == "SubCpuFAdr_Ind") return Value::rec({{"pSubCpu", Value::u(0)}, {"ret", ret(true)}});
  return Value::rec();  // every other host function: outputs absent
}

// ---- standard output -----------------------------------------------------

StdoutCapture::StdoutCapture() {
  // Text printed earlier may still sit in the stdio buffer and must go to the old output before
  // the descriptor changes.
  std::fflush(stdout);
  char tmpl[] = "/tmp/vekdbg_out_XXXXXX";
  file_ = mkstemp(tmpl);
  // Without a file the standard output is left as it is, and take returns an empty string.
  if (file_ < 0) return;
  // The name is removed at once and the open descriptor keeps the file alive, so nothing is left
  // behind even if the process dies.
  unlink(tmpl);
  saved_ = dup(1);
  // Redirecting the descriptor, not the stdio stream, also catches what a loaded library writes to
  // standard output in its own way.
  dup2(file_, 1);
}

// Restores the output if the owner did not call take; after a take this does nothing.
StdoutCapture::~StdoutCapture() { take(); }

std::string StdoutCapture::take() {
  if (done_ || file_ < 0) return std::string();
  done_ = true;
  // The buffer must be flushed while descriptor 1 still leads to the file, or the last text would
  // appear on the real output and be missing from the result.
  std::fflush(stdout);
  dup2(saved_, 1);
  close(saved_);
  std::string out;
  // Duplicated descriptors share one file position, which stands at the end after the writes, so
  // reading has to start with a rewind.
  lseek(file_, 0, SEEK_SET);
  char buf[4096];
  ssize_t n;
  while ((n = read(file_, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
  close(file_);
  return out;
}

}  // namespace vekdbg

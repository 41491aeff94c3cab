// The test debugger: loads the service library with dlopen, drives its
// in-process exports in the documented order, negotiates with its own
// tables, checks what the service says about itself, sends requests and
// answers the service's host functions from a scriptable target model,
// inside the delivery and re-entrantly.
//
// Its numbering differs from the service's on purpose: its dictionary has
// three extra names that sort before every real one (so each of its field
// numbers is the service's + 3), and it lists its host functions with ids
// 500 + row, so tag mapping and negotiated ids are really exercised.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dbg_ascii.h"
#include "dbg_catalogue.h"
#include "dbg_target.h"
#include "dbg_trace.h"
#include "dbg_value.h"
#include "dbg_wire.h"

namespace vekdbg {

class Debugger;

// The CntxRecord of the frame requests (SetCntx, NextFrame) as plain
// fields, for the walks that make one request per frame: it travels
// without the generic records.  X(name, kind) in the record's field order;
// kind A is an address, H a handle, 4 and 1 are integers of that width, 8
// a 64-bit integer.
#define VEKDBG_CNTX_FIELDS(X)                                                                         \
  X(pc, A) X(sp, A) X(fp, A) X(ap, A) X(npc, A) X(csp, A) X(csa, A) X(psr, 4) X(savedStateLevel, 4)   \
  X(savedStates, H) X(numSavedStates, 4) X(maxSavedStates, 4) X(genericSavedStateLevel, 4)          \
  X(genericSavedStates, H) X(numGenericSavedStates, 4) X(maxGenericSavedStates, 4) X(fEndOfStack, 4) \
  X(fEndOfMainStack, 4) X(fVirtualFp, 1) X(fUnknownSp, 1) X(fUnknownFp, 1) X(traceStackHeight, 4)    \
  X(fSavesState, 1) X(stackDiscontinuityType, 4) X(stackDiscontinuityExtra, 8)

struct Cntx {
#define VEKDBG_CNTX_MEMBER(name, kind) uint64_t name = 0;
  VEKDBG_CNTX_FIELDS(VEKDBG_CNTX_MEMBER)
#undef VEKDBG_CNTX_MEMBER
  // A record's fields (absent ones read 0, as on the wire), and back: the
  // record with every field.
  static Cntx from_value(const Value& record);
  Value to_value() const;
  bool operator==(const Cntx&) const = default;
};

// This side's numbers of a catalogue's field lists, and the name texts the
// direct answers wrote them under (a text seen before needs no comparing),
// by list.  The catalogue outlives the debugger that keeps these.
struct DirectTags {
  struct List {
    std::vector<int32_t> tags;       // -2: not looked up yet
    std::vector<const char*> names;  // null: not seen yet
  };
  List& of(const std::vector<FieldDef>& defs) {
    List& l = lists[&defs];
    if (l.tags.size() != defs.size()) {
      l.tags.assign(defs.size(), -2);
      l.names.assign(defs.size(), nullptr);
    }
    return l;
  }
  std::unordered_map<const std::vector<FieldDef>*, List> lists;
};

// The inputs of a host call whose fields are all scalars or addresses, read
// straight off the wire: by definition, the value and whether it came.
struct FlatInputs {
  static constexpr size_t kMax = 16;
  // A field's value as Value::get answers it (absent: 0).
  struct Field {
    uint64_t v;
    uint64_t as_u() const { return v; }
    uint64_t as_addr() const { return v; }
  };
  const std::vector<FieldDef>* defs = nullptr;
  uint64_t values[kMax];
  bool present[kMax];
  Field get(std::string_view name) const {
    if (defs)
      for (size_t i = 0; i < defs->size(); ++i)
        if (present[i] && (*defs)[i].name == name) return Field{values[i]};
    return Field{0};
  }
  // The record the general reader makes of the same fields.
  Value to_value() const;
};

// One host-function call the service made.
struct HostCall {
  std::string name;  // empty when the id matched no host function
  uint32_t id = 0, type = 0, flags = 0, serial = 0, context = 0, depth = 0;
  Value inputs;
  bool answered = false;
};

// Faults to inject into the answer of one host function.
struct HostFault {
  bool omitReply = false;               // no reply at all: the service times out
  std::vector<std::string> dropFields;  // output fields left out of the reply
  bool unknownTags = false;             // extra fields under tags the service never gave out
  uint32_t extraCount = 0;              // lists and counted arrays claim this many more elements
  std::function<void(Debugger&)> beforeReply;  // runs before answering (a nested request)
};

// Answers one host function: returns its output fields.
using HostHandler = std::function<Value(Debugger&, const HostCall&)>;

// Answers every host function in place of handlers, faults and the target
// model's road (chaos runs): given the call, its format (null when its id
// matched no host function) and the header its reply takes, answers the
// reply packet, or an empty one for no reply.
using HostReplyHook =
    std::function<std::vector<uint8_t>(Debugger&, const HostCall&, const MessageFormat*, const Header&)>;

struct Options {
  std::string library;                  // empty: default_library_path()
  std::string service = "ARM64Service_so";
  std::string programName;              // empty: an absolute path in a temporary directory
  std::string role = "client";
  std::string vstamp = "1";
  uint32_t negotiationFlags = 0;
  uint32_t hostIdBase = 500;            // host function of row r is listed with id base + r
  std::set<std::string> dropNames;      // field names left out of this side's dictionary
  std::set<std::string> omitHostFunctions;
  std::string unloggedHostFunction;     // listed with flags 0x101 instead of 0x1
  bool registerTrace = true;
  std::vector<std::string> switchArgs;  // handed to GSwitch_SORegistrationCallback when not empty
  const Catalogue* catalogue = nullptr; // null: Catalogue::builtin()
  // Whether each host call is kept for host_calls(); a walk that only
  // wants the frames (cpuhost backtrace) counts them instead.
  bool recordHostCalls = true;
};

// What the service sent in its CTL_MID_NEGOTIATE.
struct PeerHandshake {
  bool received = false;
  std::string name, vstamp;
  bool hasVstamp = false;
  uint64_t flags = 0;
  uint64_t tagCount = 0, msgCount = 0;  // the counts the arrays claimed
  std::vector<std::string> tags;
  struct Msg {
    std::string name;
    uint64_t id = 0, flags = 0;
  };
  std::vector<Msg> msgs;
};

// The service library next to this debugger in the build tree.
std::string default_library_path();

class Debugger {
 public:
  explicit Debugger(Options options = Options());
  ~Debugger();
  Debugger(const Debugger&) = delete;
  Debugger& operator=(const Debugger&) = delete;

  // The steps of opening a service, in order.  Each answers false with
  // *error when it fails.
  bool load(std::string* error);        // dlopen and the exports
  bool start(std::string* error);       // registrations, then initializeService
  bool negotiate(std::string* error);   // this side's CTL_MID_NEGOTIATE, then negotiate(handle)
  bool open(std::string* error) { return load(error) && start(error) && negotiate(error); }

  // Differences between the service's handshake and the golden tables.
  std::vector<std::string> check_handshake() const;
  // CTL_MID_INTERFACE: the service's request names and formats.
  bool request_interface(std::vector<std::pair<std::string, std::string>>* out, std::string* error);
  std::vector<std::string> check_interface(const std::vector<std::pair<std::string, std::string>>& got) const;

  // Sends a request and answers its decoded reply, or nothing when it asks
  // for none or none came.
  std::optional<Value> call(const std::string& name, const Value& fields = Value::rec(), bool wantReply = true);
  // SetCntx or NextFrame ("cntx" in, "regcntx" and "ret" out) with plain
  // contexts: the road of frame walks.  Answers ret, or nothing when no
  // reply came (*out is then left as it was).  The bytes on the wire are
  // those call() sends and reads for the same records.
  std::optional<int32_t> cntx_call(const std::string& name, const Cntx& in, Cntx* out);
  // Its two halves: the request body (false when the catalogue's context
  // record is not the one this side knows) and the reading of a reply
  // packet (answers ret; absent fields read 0).  Valid after negotiation.
  bool write_cntx_request(PacketWriter& w, const Cntx& in);
  int32_t read_cntx_reply(const std::vector<uint8_t>& pkt, Cntx* out);
  // DisassembleOpcode with plain fields: the road of a disassembly
  // listing.  Answers actualLength and the text (*text, when given), or
  // nothing when no reply came.  The bytes on the wire are those call()
  // sends for the same input record, and the reply reads as call() reads
  // it (absent fields 0 and "").
  std::optional<uint32_t> disassemble_call(uint64_t address, const uint8_t* bytes, uint32_t length,
                                           std::string* text, uint32_t subCpu = 0);
  // Its two halves, valid after negotiation: the request body (false when
  // the catalogue's request is not the one this side knows) and the
  // reading of a reply packet.
  bool write_disassemble_request(PacketWriter& w, uint64_t address, const uint8_t* bytes, uint32_t length,
                                 uint32_t subCpu);
  uint32_t read_disassemble_reply(const std::vector<uint8_t>& pkt, std::string* text);
  // A request with a header id of the caller's choice (unknown ids), fields
  // by the named request's inputs (may be empty), delivered or only
  // appended to this side's output area.  Answers the serial.
  uint32_t send_request(uint32_t id, uint32_t flags, const std::string& formatOf, const Value& fields,
                        bool deliver = true);
  // The reply to a serial, decoded by the named request's outputs.
  std::optional<Value> take_reply(uint32_t serial, const std::string& formatOf);
  bool has_reply(uint32_t serial) const {
    return replies_.count(serial) != 0 || (awaitedIn_ && get_le32(awaited_.data() + 20) == serial);
  }
  // A request packet of the caller's making (damaged on purpose): the
  // header of the next request, then the packet sent and delivered; a reply
  // to serial is awaited as call() awaits one.
  Header request_header(uint32_t id, uint32_t flags) { return new_header(kTypeBinary, id, flags); }
  void send_raw(const std::vector<uint8_t>& pkt, uint32_t serial);
  void set_host_reply_hook(HostReplyHook hook) { replyHook_ = std::move(hook); }
  // Bytes of this side's output area the service has not taken.
  size_t pending_output() const { return size_t(outLength_); }

  void drive_idle();         // the export driveIdle(handle)
  int negotiate_export();    // the export negotiate(handle) as it answers now
  void shutdown();           // the export shutdownService(handle), once
  // dlclose of the library, with or without shutdown() first; the exports
  // and the service's output area are forgotten, so nothing of this side
  // reaches into the library afterwards.  Answers dlclose's result (-1
  // when nothing is loaded).
  int unload();
  int handle() const { return handle_; }
  int cookie() const { return id_; }

  TargetModel& target() { return target_; }
  std::map<std::string, HostHandler>& handlers() { return handlers_; }
  std::map<std::string, HostFault>& faults() { return faults_; }
  const std::vector<HostCall>& host_calls() const { return calls_; }
  // Host calls since the last clear, kept or not.
  uint64_t host_call_count() const { return callCount_; }
  void clear_host_calls() {
    calls_.clear();
    callCount_ = 0;
  }
  std::vector<std::string> host_call_names() const;
  // Cookies the idle callback was called with (the first 4096), and how
  // often it was called in all (a service waiting for a reply calls it on
  // every wait step).
  const std::vector<int>& idle_cookies() const { return idleCookies_; }
  uint64_t idle_count() const { return idleCount_; }
  // How often the service called the delivery function.
  uint64_t delivery_count() const { return deliveryCount_; }
  const PeerHandshake& peer() const { return peer_; }
  const Dictionary& dictionary() const { return mine_; }
  const Catalogue& catalogue() const { return *cat_; }
  // Protocol damage this side noticed (framing, decoding, unknown ids).
  const std::vector<std::string>& problems() const { return problems_; }
  void clear_problems() { problems_.clear(); }
  // The id the service gave a request at negotiation (-1 when unknown).
  int64_t request_id(const std::string& name) const;

  // The default answer of a host function from the target model.
  Value default_answer(const HostCall& call);
  // Whether the host functions the target model answers most often
  // (memory words, procedure information, special addresses, registers,
  // the symbol texts of registers, addresses and relocations) are
  // answered by writing their replies straight from the model instead of
  // through default_answer's records.  A function with a handler or a
  // fault always takes the general road.  On by default; the bytes sent
  // are the same either way.
  void set_direct_answers(bool on) { direct_ = on; }
  // Writes the reply fields of a directly answered host function; false
  // when the function has no direct answer (tests compare it with the
  // general road).
  bool direct_answer(const HostCall& call, PacketWriter& w);

  // Entry points of the C callbacks.
  void on_deliver();
  void on_idle(int cookie);

 private:
  struct Frame {
    uint32_t context, depth;
  };
  void pull();
  void handle_packet(const std::vector<uint8_t>& pkt);
  void handle_control(const Header& h, const std::vector<uint8_t>& pkt);
  void answer_host_call(const Header& h, const std::vector<uint8_t>& pkt);
  Header reply_header(const Header& h);
  void send_packet(const std::vector<uint8_t>& pkt, bool deliver);
  // Decodes a flat record (scalars and addresses only) without the general
  // reader; false when the definitions are not flat.
  bool decode_flat(const uint8_t* pkt, size_t begin, size_t end, bool lwf, const std::vector<FieldDef>& defs,
                   FlatInputs* out);
  bool resolve_cntx();
  bool direct_answer(const MessageFormat* fmt, std::string_view name, const FlatInputs& in, PacketWriter& w);
  bool direct_answer(const MessageFormat* fmt, std::string_view name, const Value& in, PacketWriter& w);
  template <typename Inputs>
  bool direct_answer_from(const MessageFormat* fmt, std::string_view name, const Inputs& in, PacketWriter& w);
  // Sends the request body in directW_ under the request id, asking for a
  // reply, and takes the reply packet (false when none came).
  bool send_direct(uint32_t id, std::vector<uint8_t>* reply);
  // Takes the reply to serial when it came: from the awaited slot or the
  // table of replies.
  bool take_reply_packet(uint32_t serial, std::vector<uint8_t>* pkt);
  Header new_header(uint32_t type, uint32_t id, uint32_t flags);
  std::string negotiate_body() const;

  Options opt_;
  const Catalogue* cat_;
  Dictionary mine_;
  Dictionary peerDict_;
  std::vector<const MessageFormat*> myHosts_;  // by row, sorted by name
  std::map<std::string, uint64_t> svcIds_;
  PeerHandshake peer_;
  TargetModel target_;
  std::map<std::string, HostHandler> handlers_;
  std::map<std::string, HostFault> faults_;
  HostReplyHook replyHook_;
  std::vector<HostCall> calls_;
  uint64_t callCount_ = 0;
  std::vector<int> idleCookies_;
  uint64_t idleCount_ = 0;
  uint64_t deliveryCount_ = 0;
  std::vector<std::string> problems_;
  std::map<uint32_t, std::vector<uint8_t>> replies_;
  // The reply the innermost call() waits for lands here, in storage that is
  // used again (a nested call saves and restores the serial).
  uint32_t awaitSerial_ = 0;
  bool awaitedIn_ = false;
  std::vector<uint8_t> awaited_;
  std::vector<Frame> frames_;
  bool direct_ = true;
  // Packet storage by pull() nesting depth (stable addresses: deque), and
  // the writer of direct answers (its packet is copied out before the
  // service runs again, so one serves every depth).
  std::deque<std::vector<uint8_t>> pullBufs_;
  size_t pullDepth_ = 0;
  PacketWriter directW_;
  DirectTags directTags_;  // under mine_
  DirectTags peerTags_;    // under peerDict_ (cleared when it changes)
  // The last procedure records written directly: the reply body of a
  // procedure (by its place in the model and a copy of it) and question.
  struct ProcMemo {
    size_t index = SIZE_MAX;
    bool debug = false, offsets = false;
    Procedure proc;
    std::vector<uint8_t> bytes;
  };
  std::array<ProcMemo, 4> procMemo_;
  size_t procMemoNext_ = 0;
  // Tags of the frame requests' contexts: mine by field (for writing) and
  // the peer's mapped back to the field (for reading); resolved once after
  // negotiation.  cntxState_: 0 unresolved, 1 usable, 2 the catalogue's
  // record differs (cntx_call takes the general road).
  int cntxState_ = 0;
  int32_t cntxMine_[32] = {};
  int32_t cntxMineTag_ = -1, cntxPeerTag_ = -1, retPeerTag_ = -1;
  std::vector<int8_t> cntxPeerField_;  // peer tag -> field index, -1 none
  // The same for DisassembleOpcode: this side's tags of the input record
  // and its fields (address, length, opcode, subCpu), the peer's of the
  // output record and its text and length.
  bool resolve_disassemble();
  int disasmState_ = 0;
  int32_t disasmInTag_ = -1, disasmMine_[4] = {-1, -1, -1, -1};
  int32_t disasmOutTag_ = -1, disasmTextTag_ = -1, disasmLengthTag_ = -1;

  // The library and its exports.
  void* lib_ = nullptr;
  void* initializeService_ = nullptr;
  int (*negotiate_)(int) = nullptr;
  void (*driveIdle_)(int) = nullptr;
  void (*shutdownService_)(int) = nullptr;
  int handle_ = -1;
  bool shutDown_ = false;
  std::string tempDir_;

  // This side's end of the in-process transport.
  int id_ = 0;
  int32_t outStart_ = 0, outLength_ = 0, outCapacity_ = 0;
  unsigned char* outData_ = nullptr;
  std::vector<unsigned char> outStore_;
  std::vector<uint8_t> input_;
  // The service's end, as initializeService handed it over.
  int32_t* svcStart_ = nullptr;
  int32_t* svcLength_ = nullptr;
  int32_t* svcCapacity_ = nullptr;
  unsigned char** svcData_ = nullptr;
  void (*svcDeliver_)(int) = nullptr;
  int32_t svcId_ = 0;

  uint32_t serial_ = 0;
  uint16_t conversation_ = 0;
};

// Captures what is written to standard output (file descriptor 1) between
// construction and take(), for the service's transport-error lines.
class StdoutCapture {
 public:
  StdoutCapture();
  ~StdoutCapture();
  std::string take();  // stops capturing and answers the bytes

 private:
  int saved_ = -1;
  int file_ = -1;
  bool done_ = false;
};

}  // namespace vekdbg

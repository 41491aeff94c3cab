// Test fixture of the CPU service core: a CPUService_Server (or a test
// subclass) on one in-process transport, and a minimal debugger on the
// other.  The debugger side uses the service's dictionary (so field numbers
// agree), lists the host functions with ids 500 + row, sends requests by
// catalogue index, and answers host functions through a scriptable
// callback, recording every call it receives.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cpuservice_server.h"
#include "gen_mem.h"
#include "gen_str.h"
#include "stp_log.h"
#include "stp_specclass.h"
#include "stp_transport.h"

namespace cpusvctest {

constexpr uint32_t kHostIdBase = 500;

// A log that keeps every finished line.
class CaptureLog : public STPLog {
 public:
  void writeLine(const char* text) override { lines.emplace_back(text); }
  std::string all() const {
    std::string s;
    for (const auto& l : lines) s += l;
    return s;
  }
  std::vector<std::string> lines;
};

// The host side's catalogues: it receives the host functions (ids 500 +
// row) and sends the requests.
struct HostTables {
  STPMessageDesc in[CPU_NUM_HOST_FUNCTIONS];
  STPMessageDesc out[CPU_NUM_REQUESTS];
  HostTables() {
    cpu_protocol_ready();
    for (uint32_t i = 0; i < CPU_NUM_HOST_FUNCTIONS; i++)
      in[i] = {CPUService_sends[i].name, "", kHostIdBase + i, 1};
    for (uint32_t i = 0; i < CPU_NUM_REQUESTS; i++) out[i] = {CPUService_msgs[i].name, "", i, 1};
  }
};

inline const HostTables& host_tables() {
  static HostTables t;
  return t;
}

// One host-function call as the debugger saw it.
struct HostCall {
  std::string name;
  uint32_t row = 0;
  uint32_t type = 0, flags = 0, id = 0;
  std::string inputs;  // the inputs as the log prints them
};

class TestHost : public STPSpecClass {
 public:
  // Answers one host function: message holds the inputs, reply takes the
  // outputs (under the host's own numbers).
  typedef std::function<void(uint32_t row, STPMessage* message, STPMessage* reply)> Responder;

  explicit TestHost(const std::vector<std::string>& omit = {}) {
    const HostTables& t = host_tables();
    std::memcpy(in, t.in, sizeof in);
    int32_t n = 0;
    for (uint32_t i = 0; i < CPU_NUM_HOST_FUNCTIONS; i++) {
      bool drop = false;
      for (const auto& o : omit) drop |= o == t.in[i].name;
      if (!drop) in[n++] = t.in[i];
    }
    installTables("TestDebugger", "client", "7", 0, int32_t(CPU_NUM_TAGS), CPUService_tagNames, n,
                  in, int32_t(CPU_NUM_REQUESTS), t.out);
  }
  uint32_t getDefaultLocalRN() override { return 1; }
  uint32_t getDefaultRemoteRN() override { return 2; }

  void handleBinaryMessage(STPMessage* m, STPMessage* reply, int32_t id) override {
    HostCall c;
    c.row = uint32_t(id) - kHostIdBase;
    c.type = m->header.type;
    c.flags = m->header.flags;
    c.id = m->header.id;
    if (c.row < CPU_NUM_HOST_FUNCTIONS) {
      const CpuMsgDesc& d = cpu_host_functions[c.row];
      c.name = d.name;
      // Decoded from a copy, so that the responder reads the message fresh.
      STPMessage copy(m->begin, STP_HEADER_LENGTH, int32_t(m->header.bodyLength));
      c.inputs = decodeInputs(d, &copy);
    }
    calls.push_back(c);
    if (dropReply) sendingUp = 0;  // deliver then sends no reply
    if (responder && c.row < CPU_NUM_HOST_FUNCTIONS && reply) responder(c.row, m, reply);
  }

  // Prints the inputs of a host function as the log form would.
  std::string decodeInputs(const CpuMsgDesc& d, STPMessage* m) {
    CpuLogText text;
    for (uint32_t i = 0; i < d.numIn; i++) {
      const CpuFieldDesc& f = d.in[i];
      if (i) text.logText(", ");
      if (f.wire == CW_REC) {
        void* r = f.rec->newArray(1);
        cpu_unpack_field(f, r, nullptr, *m, tagMap);
        cpu_print_field(f, r, nullptr, text);
        f.rec->deleteArray(r, 1);
      } else {
        union {
          uint64_t u;
          char* s;
          GAdr a;
        } v;
        std::memset(&v, 0, sizeof v);
        cpu_unpack_field(f, &v, nullptr, *m, tagMap);
        cpu_print_field(f, &v, nullptr, text);
        if (f.wire == CW_STR) gen_hook_free(v.s);
      }
    }
    return text.text();
  }

  // Sends request index with the inputs written by fill (under the local
  // numbers, which equal the service's); answers the reply or NULL.
  STPMessage* call(uint32_t index, const std::function<void(STPMessage*)>& fill,
                   bool wantReply = true, STPStatus* status = nullptr) {
    STPStatus local;
    STPStatus* st = status ? status : &local;
    const STPMessageDesc* row = getOutgoing(int32_t(index < CPU_NUM_REQUESTS ? index : 0));
    RetryHandler* rt = nullptr;
    if (!beginSend(row, true, &rt, nullptr, st)) return nullptr;
    if (sendLog) sendLog->logEnd(this);
    uint32_t id = index < CPU_NUM_REQUESTS ? row->id : index;
    STPMessage* m = transport->newMessage(localRN, remoteRN, STP_TYPE_BINARY, id,
                                          wantReply ? uint32_t(STP_FLAG_REPLY_WANTED) : 0u);
    if (fill) fill(m);
    uint32_t serial = transport->sendMessage(m, rt, st);
    delete m;
    endSend(row, true, rt, nullptr, serial != 0);
    if (serial == 0 || !wantReply) return nullptr;
    return transport->awaitResponse(serial, rt, nullptr, st);
  }

  void restoreSending() { sendingUp = 1; }
  // From inside a responder: the reply of this call is not sent.
  void suppressReply() { sendingUp = 0; }

  using STPSpecClass::tagMap;
  Responder responder;
  bool dropReply = false;
  std::vector<HostCall> calls;

 private:
  STPMessageDesc in[CPU_NUM_HOST_FUNCTIONS];
};

// Two transports of this process linked through their output areas.
struct LinkedPair {
  STPTransport* a = new STPTransport(1024);
  STPTransport* b = new STPTransport(1024);
  LinkedPair() {
    link(a, b);
    link(b, a);
  }
  ~LinkedPair() {
    a->removeRef();
    b->removeRef();
  }
  static void link(STPTransport* to, STPTransport* from) {
    int32_t *s, *l, *c;
    uint8_t** d;
    from->getOutputFields(&s, &l, &c, &d);
    STPDeliverFn fn;
    int32_t id;
    from->getDeliveryEntry(&fn, &id);
    to->setSharedObjectPeer(true, s, l, c, d, fn, id);
  }
};

// A server of type S and the test host, negotiated with each other.
template <typename S = CPUService_Server>
struct Connected {
  LinkedPair pair;
  TestHost* host;
  S* server;
  CaptureLog* sendLog = new CaptureLog();
  CaptureLog* recvLog = new CaptureLog();

  explicit Connected(const std::vector<std::string>& omit = {}, bool negotiate = true)
      : host(new TestHost(omit)), server(new S(pair.b, 2, 1)) {
    host->setTransport(pair.a, 1, 2, 11);
    server->setSendLog(sendLog);
    server->setReceiveLog(recvLog);
    if (negotiate) {
      STPStatus st;
      host->sendNegotiate(true, nullptr, &st);
      server->negotiate(nullptr, &st);
      host->awaitTags(nullptr, &st);
    }
    clearLogs();
  }
  ~Connected() {
    server->setSendLog(nullptr);
    server->setReceiveLog(nullptr);
    host->removeRef();
    server->removeRef();
    delete sendLog;
    delete recvLog;
  }
  void clearLogs() {
    sendLog->lines.clear();
    recvLog->lines.clear();
  }
};

// Reads output field f of a reply into fresh storage and prints it.
inline std::string reply_field(const CpuFieldDesc& f, STPMessage* reply, const int32_t* tagMap) {
  CpuLogText text;
  if (f.wire == CW_REC) {
    void* r = f.rec->newArray(1);
    cpu_unpack_field(f, r, nullptr, *reply, tagMap);
    cpu_print_field(f, r, nullptr, text);
    f.rec->deleteArray(r, 1);
  } else {
    union {
      uint64_t u;
      char* s;
      GAdr a;
      double d;
    } v;
    std::memset(&v, 0, sizeof v);
    cpu_unpack_field(f, &v, nullptr, *reply, tagMap);
    cpu_print_field(f, &v, nullptr, text);
    if (f.wire == CW_STR) gen_hook_free(v.s);
  }
  return text.text();
}

// The catalogue index of a request or host function by name.
inline uint32_t request_index(const char* name) {
  for (uint32_t i = 0; i < CPU_NUM_REQUESTS; i++)
    if (std::strcmp(cpu_requests[i].name, name) == 0) return i;
  ADD_FAILURE() << "no request " << name;
  return 0;
}
inline uint32_t host_row(const char* name) {
  for (uint32_t i = 0; i < CPU_NUM_HOST_FUNCTIONS; i++)
    if (std::strcmp(cpu_host_functions[i].name, name) == 0) return i;
  ADD_FAILURE() << "no host function " << name;
  return 0;
}

// A local field number by name.
inline int32_t tag_of(const char* name) {
  for (uint32_t i = 0; i < CPU_NUM_TAGS; i++)
    if (std::strcmp(CPUService_tagNames[i], name) == 0) return int32_t(i);
  ADD_FAILURE() << "no field " << name;
  return -1;
}

inline GAdr adr64(uint64_t v) {
  GAdr a;
  gadr_from_u64(&a, v);
  return a;
}

// Puts an address group under a field number.
inline void put_adr(STPMessage* m, int32_t tag, uint64_t v) {
  int32_t pos = 0;
  m->beginGroup(tag, &pos);
  pack_GAdr(adr64(v), *m);
  m->endGroup(pos);
}

}  // namespace cpusvctest

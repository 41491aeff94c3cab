// Shared pieces of the STP service tests: a configurable service class with
// small catalogues, two in-process transports linked to each other, and a
// request helper that follows the stubs' send bracket.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "stp_log.h"
#include "stp_specclass.h"
#include "stp_transport.h"

namespace stpsvc {

// The service side: fields alpha, beta, value; receives AskHost, Echo,
// Later (may delay), Now (deliver now); sends HostAdd.
inline const char* const kServiceTags[] = {"alpha", "beta", "value"};
constexpr int32_t SVC_ALPHA = 0, SVC_BETA = 1, SVC_VALUE = 2;
inline const STPMessageDesc kServiceIn[] = {
    {"AskHost", "%u4%|%u4%", 0, 0x001},
    {"Echo", "%u4%|%u4%", 1, 0x001},
    {"Later", "%u4%", 2, 0x004},
    {"Now", "%u4%", 3, 0x010},
};
inline const STPMessageDesc kServiceOut[] = {{"HostAdd", "%u4%|%u4%", 0, 0x001}};

// The host side: fields beta, value, zeta; receives HostAdd and Other;
// sends AskHost, Echo, Later, Missing (which the service lacks), Now.
inline const char* const kHostTags[] = {"beta", "value", "zeta"};
constexpr int32_t HOST_BETA = 0, HOST_VALUE = 1, HOST_ZETA = 2;
inline const STPMessageDesc kHostIn[] = {
    {"HostAdd", "%u4%|%u4%", 0, 0x001},
    {"Other", "", 1, 0x002},
};
inline const STPMessageDesc kHostOut[] = {
    {"AskHost", "%u4%|%u4%", 0, 0x001}, {"Echo", "%u4%|%u4%", 1, 0x001},
    {"Later", "%u4%", 2, 0x004},        {"Missing", "", 3, 0x001},
    {"Now", "%u4%", 4, 0x010},
};

class TestSpec : public STPSpecClass {
 public:
  // service: the service tables and default RNs 2/1; else the host's
  // tables and 1/2.
  explicit TestSpec(bool service) : isService(service) {
    if (service)
      installTables("TestService", "server", "1", 0, 3, kServiceTags, 4, kServiceIn, 1,
                    kServiceOut);
    else
      installTables("TestHost", "client", "7", 0, 3, kHostTags, 2, kHostIn, 5, kHostOut);
  }
  uint32_t getDefaultLocalRN() override { return isService ? 2 : 1; }
  uint32_t getDefaultRemoteRN() override { return isService ? 1 : 2; }

  void handleBinaryMessage(STPMessage* m, STPMessage* reply, int32_t id) override {
    binaryIds.push_back(id);
    if (onBinary) {
      onBinary(m, reply, id);
      return;
    }
    // Default: answer value + 1 under this side's own field number.
    int32_t local = isService ? SVC_VALUE : HOST_VALUE;
    uint32_t v = m->getU32(mapTag(local));
    if (reply) reply->putU32(local, v + 1);
  }
  void handleAsciiMessage(STPMessage* m, STPMessage* reply, int32_t id) override {
    asciiIds.push_back(id);
    if (onAscii) onAscii(m, reply, id);
  }
  uint8_t handleCmdMessage(STPMessage*, STPMessage*, int32_t id, uint32_t action) override {
    cmdIds.push_back(id);
    cmdActions.push_back(action);
    return cmdResult;
  }
  void connectionDown() override { downCalls++; }

  using STPSpecClass::installTables;
  using STPSpecClass::negotiated;
  using STPSpecClass::peerFlags;

  bool isService;
  std::function<void(STPMessage*, STPMessage*, int32_t)> onBinary;
  std::function<void(STPMessage*, STPMessage*, int32_t)> onAscii;
  std::vector<int32_t> binaryIds, asciiIds, cmdIds;
  std::vector<uint32_t> cmdActions;
  uint8_t cmdResult = 0xA5;
  int downCalls = 0;
};

// A log that keeps every written line.
class CaptureLog : public STPLog {
 public:
  void writeLine(const char* text) override { lines.emplace_back(text); }
  std::vector<std::string> lines;
};

// Two transports of this process linked through their output areas and
// delivery functions.
struct LinkedPair {
  STPTransport* a;
  STPTransport* b;
  LinkedPair() : a(new STPTransport(1024)), b(new STPTransport(1024)) {
    link(a, b);
    link(b, a);
  }
  ~LinkedPair() {
    a->removeRef();
    b->removeRef();
  }
  // to reads from's output area and calls from's delivery function.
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

// A request by name through the send bracket, as a generated stub sends
// it; answers the reply's value (the sender's own field), or ~0u.
inline uint32_t request(TestSpec* from, const char* name, uint32_t value, STPStatus* st,
                        uint32_t headerFlags = 0x041, RetryHandler* wait = nullptr) {
  const STPMessageDesc* row = from->findOutgoing(name);
  if (!row) return ~0u;
  RetryHandler* rt = wait;
  if (!from->beginSend(row, true, &rt, nullptr, st)) return ~0u;
  int32_t local = from->isService ? SVC_VALUE : HOST_VALUE;
  if (from->getSendLog()) {
    from->getSendLog()->logText("value:");
    from->getSendLog()->logHex(value, false);
    from->getSendLog()->logEnd(from);
  }
  STPTransport* t = from->getTransport();
  STPMessage* m = t->newMessage(from->getLocalRN(), from->getRemoteRN(), STP_TYPE_BINARY,
                                row->id, headerFlags);
  m->putU32(local, value);
  uint32_t serial = t->sendMessage(m, rt, st);
  delete m;
  from->endSend(row, true, rt, nullptr, serial != 0);
  if (serial == 0 || !(headerFlags & STP_FLAG_REPLY_WANTED)) return ~0u;
  from->incrementBusy();
  STPMessage* reply = t->awaitResponse(serial, rt, nullptr, st);
  from->decrementBusy();
  if (!reply) return ~0u;
  uint32_t v = reply->getU32(from->mapTag(local));
  delete reply;
  return v;
}

// Both ends negotiated over the pair: host on a (1,2), service on b (2,1).
struct NegotiatedPair {
  LinkedPair pair;
  TestSpec* host = new TestSpec(false);
  TestSpec* service = new TestSpec(true);
  NegotiatedPair() {
    host->setTransport(pair.a, 0, 0, 11);
    service->setTransport(pair.b, 0, 0, 22);
    STPStatus st;
    host->sendNegotiate(true, nullptr, &st);
    service->negotiate(nullptr, &st);
    host->awaitTags(nullptr, &st);
  }
  ~NegotiatedPair() {
    host->removeRef();
    service->removeRef();
  }
};

}  // namespace stpsvc

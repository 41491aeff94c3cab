// Test helpers for the transport: raw packets built without the library, a
// transport bound to one end of a socket pair, recording listeners and a
// trace-record capture.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "stp_transport.h"
#include "vorne.h"

namespace stptest {

// A packet: header words (hl bytes; word 0 = hl, word 1 = bl) and body.
inline std::vector<uint8_t> rawPacket(uint32_t hl, const std::vector<uint8_t>& body,
                                      uint32_t type = 15, uint32_t sender = 1,
                                      uint32_t receiver = 2, uint32_t replySerial = 0,
                                      uint32_t flags = 0, uint32_t context = 0,
                                      uint32_t depth = 1, bool pad = true) {
  std::vector<uint8_t> p(hl, 0);
  uint32_t words[11] = {hl, uint32_t(body.size()), sender, receiver, 7, replySerial,
                        type, 0, flags, context, depth};
  for (uint32_t i = 0; i < 11 && i * 4 + 4 <= hl; i++) {
    for (int b = 0; b < 4; b++) p[i * 4 + b] = uint8_t(words[i] >> (8 * b));
  }
  p.insert(p.end(), body.begin(), body.end());
  if (pad)
    while (p.size() % 4) p.push_back(0);
  return p;
}

inline std::vector<uint8_t> zeroBody() { return std::vector<uint8_t>(4, 0); }

// Writes all bytes to a non-blocking descriptor (retrying while full).
inline void writeAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
    if (r < 0 && (errno == EAGAIN || errno == EINTR)) {
      struct pollfd pfd = {fd, POLLOUT, 0};
      ::poll(&pfd, 1, 100);
      continue;
    }
    ASSERT_GT(r, 0);
    p += r;
    n -= size_t(r);
  }
}

// Reads whatever arrives within ms.
inline std::vector<uint8_t> readSome(int fd, int ms = 200) {
  std::vector<uint8_t> out;
  uint8_t buf[65536];
  for (;;) {
    struct pollfd pfd = {fd, POLLIN, 0};
    if (::poll(&pfd, 1, out.empty() ? ms : 0) <= 0) break;
    ssize_t r = ::recv(fd, buf, sizeof buf, 0);
    if (r <= 0) break;
    out.insert(out.end(), buf, buf + r);
  }
  return out;
}

// A transport bound to one end of a socket pair; the other end is `peer`.
struct SocketPair {
  STPTransport* t = nullptr;
  int peer = -1;
  SocketPair() {
    int sv[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sv), 0);
    t = new STPTransport(32768);
    STPStatus st;
    EXPECT_TRUE(t->bindFD(sv[0], &st));
    peer = sv[1];
  }
  ~SocketPair() {
    if (t) t->removeRef();
    if (peer >= 0) ::close(peer);
  }
  SocketPair(const SocketPair&) = delete;
  SocketPair& operator=(const SocketPair&) = delete;
  void send(const std::vector<uint8_t>& bytes) { writeAll(peer, bytes.data(), bytes.size()); }
};

// Makes b the in-process peer that a sends to: a reads b's output area and
// hands its messages to b's delivery entry.
inline void linkPeer(STPTransport* a, STPTransport* b) {
  int32_t *s, *l, *c;
  uint8_t** d;
  STPDeliverFn fn;
  int32_t id;
  b->getOutputFields(&s, &l, &c, &d);
  ASSERT_TRUE(b->getDeliveryEntry(&fn, &id));
  a->setSharedObjectPeer(true, s, l, c, d, fn, id);
}

// Records what it is offered; answers `accept` (or asks `decide`).
struct Recorder : ResponseListener {
  struct Seen {
    STPHeader header;
    bool sole;
  };
  std::vector<Seen> seen;
  bool accept = true;
  std::function<bool(STPMessage*)> decide;
  bool handle(STPMessage* m, bool sole) override {
    seen.push_back({m->header, sole});
    if (decide) return decide(m);
    return accept;
  }
};

// Captures trace records through the host record writer.
struct TraceCapture {
  static std::vector<std::pair<std::string, std::string>>& records() {
    static std::vector<std::pair<std::string, std::string>> r;
    return r;
  }
  static void writer(const char* tag, const void* payload, uint32_t kind, uint32_t) {
    if (kind == VORNE_KIND_STRING || kind == 5)
      records().emplace_back(tag ? tag : "", payload ? static_cast<const char*>(payload) : "");
  }
  TraceCapture() {
    records().clear();
    VorneCallbackBlock b{};
    b.version = 3;
    b.writer = &writer;
    VORNE_SharedLibraryRegistrationCallbackV2(&b);
  }
  bool has(const std::string& tag, const std::string& text) const {
    for (auto& r : records())
      if (r.first == tag && r.second == text) return true;
    return false;
  }
};

// Restores the process-wide delivery counters around a test.
struct DepthReset {
  DepthReset() { reset(); }
  ~DepthReset() { reset(); }
  static void reset() {
    while (!STPTransport::contextStackEmpty()) STPTransport::popContext();
    STPTransport::messageDepth = 0;
    STPTransport::sendDepth = 0;
    STPTransport::exclusiveWaits = 0;
  }
};

// A fixture whose tests start and end with the delivery counters reset.
struct DepthFixture : ::testing::Test {
  DepthReset depths;
};

}  // namespace stptest

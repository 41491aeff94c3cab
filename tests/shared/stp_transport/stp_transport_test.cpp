// Transport framing and sockets: serials, the output queue, the packet
// splitter fed in arbitrary chunks, socket outcomes with their status texts,
// TCP on 127.0.0.1 and forwarding.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <random>
#include <string>

#include "stp_testutil.h"

using stptest::rawPacket;
using stptest::Recorder;
using stptest::SocketPair;

namespace {

using Fixture = stptest::DepthFixture;

using STPSerials = Fixture;

// Follows the serial from its start value through the wrap, a refused message and a reconnect.
TEST_F(STPSerials, StartAtTwoWrapAndRestartAfterClose) {
  SocketPair sp;
  STPMessage a(2, 1, STP_TYPE_BINARY, 0, 0, 0, 0, 1);
  EXPECT_EQ(sp.t->enqueueMessage(&a), 2u);
  // Sets the last serial used, so the next is 0xFFFFFFFF and the one after would be 0. As
  // enqueueMessage returns 0 for failure, 0 cannot serve as a serial and the count goes on with 1.
  sp.t->setLastSerial(0xFFFFFFFEu);
  STPMessage b(2, 1, STP_TYPE_BINARY, 0, 0, 0, 0, 1);
  EXPECT_EQ(sp.t->enqueueMessage(&b), 0xFFFFFFFFu);
  STPMessage c(2, 1, STP_TYPE_BINARY, 0, 0, 0, 0, 1);
  EXPECT_EQ(sp.t->enqueueMessage(&c), 1u);  // 0 is skipped
  uint32_t type = 0, id = 0;
  // No write step has run yet: a message counts as last sent once it is queued.
  EXPECT_TRUE(sp.t->getLastSent(&type, &id));
  EXPECT_EQ(type, 15u);

  int32_t before = sp.t->pendingOutput();
  // Type 0 is refused before anything changes. The pending output and the last serial stay as they
  // were, so a refused message leaves no gap in the numbering.
  STPMessage bad(2, 1, 0, 0, 0, 0, 0, 1);
  EXPECT_EQ(sp.t->enqueueMessage(&bad), 0u);
  EXPECT_EQ(sp.t->getStatus()->code, 3u);
  EXPECT_STREQ(sp.t->getStatus()->text, "[enqueueMessage]: invalid message header");
  EXPECT_EQ(sp.t->pendingOutput(), before);
  EXPECT_EQ(sp.t->lastSerial(), 1u);

  STPStatus st;
  sp.t->close(&st);
  EXPECT_EQ(st.code, 0u);
  EXPECT_FALSE(sp.t->isConnected());
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv), 0);
  // A closed transport can be bound again. The serials belong to the connection, not to the
  // object, so they start over at 2.
  ASSERT_TRUE(sp.t->bindFD(sv[0], nullptr));
  STPMessage d(2, 1, STP_TYPE_BINARY, 0, 0, 0, 0, 1);
  EXPECT_EQ(sp.t->enqueueMessage(&d), 2u);
  ::close(sv[1]);
}

using STPOutput = Fixture;

TEST_F(STPOutput, PacketsAreFramedOnTheWire) {
  SocketPair sp;
  STPMessage m(2, 1, STP_TYPE_BINARY, 3, 0, STP_FLAG_REPLY_WANTED, 0x10002, 4);
  m.putU8(1, 0x11);
  sp.t->enqueueMessage(&m);
  EXPECT_TRUE(sp.t->needsWrite());
  sp.t->handleWrite(nullptr);
  EXPECT_EQ(sp.t->pendingOutput(), 0);
  std::vector<uint8_t> got = stptest::readSome(sp.peer);
  // 44 header bytes and 12 of body: the zero word that an empty body also has, and 8 bytes for the
  // one field.
  ASSERT_EQ(got.size(), 56u);
  uint32_t w[11];
  // The words are little-endian on the wire, so copying them straight into integers works on a
  // little-endian host only.
  std::memcpy(w, got.data(), 44);
  EXPECT_EQ(w[0], 44u);
  EXPECT_EQ(w[1], 12u);
  // Word 4 is the serial, the first of this connection. Words 8 to 10 carry flags, context and
  // depth just as they were given to the constructor.
  EXPECT_EQ(w[4], 2u);
  EXPECT_EQ(w[8], 1u);
  EXPECT_EQ(w[9], 0x10002u);
  EXPECT_EQ(w[10], 4u);
}

TEST_F(STPOutput, LargeQueuesArePushedAtOnce) {
  SocketPair sp;
  std::vector<uint8_t> big(70000, 0x5A);
  // This message is only measured: finalize and getPacket give the size of a packet with this
  // content. An identical second message goes into the queue.
  STPMessage m(2, 1, STP_TYPE_BINARY, 0, 0, 0, 0, 1);
  m.putArray(1, big.data(), int32_t(big.size()), 1);
  int32_t total = 0;
  {
    int32_t hl, bl;
    m.finalize(0);
    m.getPacket(&hl, &bl);
    total = hl + bl;
  }
  STPMessage m2(2, 1, STP_TYPE_BINARY, 0, 0, 0, 0, 1);
  m2.putArray(1, big.data(), int32_t(big.size()), 1);
  sp.t->enqueueMessage(&m2);
  // More than 64 KiB pending: some of it was written without a write step.
  EXPECT_LT(sp.t->pendingOutput(), total);
  std::vector<uint8_t> got = stptest::readSome(sp.peer, 50);
  EXPECT_FALSE(got.empty());
}

TEST_F(STPOutput, WouldBlockLeavesOutputPendingAndStatusOk) {
  SocketPair sp;
  int small = 4096;
  ::setsockopt(sp.peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  std::vector<uint8_t> chunk(60000, 1);
  // Queues up to 2.4 MB but stops once a million bytes are waiting; by then the socket has stopped
  // accepting.
  for (int i = 0; i < 40 && sp.t->pendingOutput() < 1000000; i++) {
    STPMessage m(2, 1, STP_TYPE_BINARY, 0, 0, 0, 0, 1);
    m.putArray(1, chunk.data(), int32_t(chunk.size()), 1);
    sp.t->enqueueMessage(&m);
    sp.t->handleWrite(nullptr);
  }
  int32_t pending = sp.t->pendingOutput();
  ASSERT_GT(pending, 0);
  STPStatus st;
  // The peer has read nothing since, so this write cannot move a byte. The pending count must stay
  // exactly the same, and a full socket must not be reported as an error.
  sp.t->handleWrite(&st);
  EXPECT_EQ(st.code, 0u);
  EXPECT_EQ(sp.t->pendingOutput(), pending);
  EXPECT_TRUE(sp.t->isConnected());
}

// ---------------------------------------------------------------------------
// The splitter, fed one byte at a time and in random chunks

struct SplitCase {
  const char* what;
  std::vector<uint8_t> bytes;
  size_t packets;  // routed when all bytes are in
  // 0 for a well-formed stream, 1 for one that the splitter rejects.
  uint32_t code;   // final status code
};

std::vector<SplitCase> splitCases() {
  // Five bytes need three of filler, so this packet takes 44 + 8 = 52 bytes while its length word
  // still says 5. The splitter has to skip the filler to find the next packet.
  std::vector<uint8_t> body5 = {1, 2, 3, 4, 5};
  std::vector<SplitCase> cases;
  cases.push_back({"header 44", rawPacket(44, stptest::zeroBody()), 1, 0});
  cases.push_back({"header 32", rawPacket(32, stptest::zeroBody()), 1, 0});
  cases.push_back({"header 128", rawPacket(128, stptest::zeroBody()), 1, 0});
  // The accepted header lengths run from 32 to 128, and this case and the next lie one word
  // outside. A length of 46 is in range but not a multiple of 4; it is built without padding so
  // that no filler blurs the case.
  cases.push_back({"header 28", rawPacket(28, stptest::zeroBody()), 0, 1});
  cases.push_back({"header 132", rawPacket(132, stptest::zeroBody()), 0, 1});
  cases.push_back({"header 46", rawPacket(46, stptest::zeroBody(), 15, 1, 2, 0, 0, 0, 1, false), 0, 1});
  cases.push_back({"unpadded body with filler", rawPacket(44, body5), 1, 0});
  std::vector<uint8_t> two = rawPacket(44, stptest::zeroBody());
  std::vector<uint8_t> second = rawPacket(44, body5);
  // The padded packet comes second, so the first one has to be cut off exactly at its end for both
  // to be found.
  two.insert(two.end(), second.begin(), second.end());
  cases.push_back({"two packets back to back", two, 2, 0});
  // Body length near 2^31: the padded length does not fit.
  std::vector<uint8_t> huge = rawPacket(44, stptest::zeroBody());
  // Bytes 4 to 7 are the little-endian body length, here 0x7FFFFFFE. Rounded up to a multiple of 4
  // it becomes 0x80000000, which a signed 32-bit integer cannot hold.
  huge[4] = 0xFE;
  huge[5] = 0xFF;
  huge[6] = 0xFF;
  huge[7] = 0x7F;
  cases.push_back({"body length near 2^31", huge, 0, 1});
  std::vector<uint8_t> neg = rawPacket(44, stptest::zeroBody());
  // Changes the length from 4 to 0x80000004, which is negative as a signed value.
  neg[7] = 0x80;
  cases.push_back({"negative body length", neg, 0, 1});
  return cases;
}

using STPSplitter = Fixture;

TEST_F(STPSplitter, TableAcrossReadBoundaries) {
  // The seed is fixed, so the random chunks are the same in each run and a failure can be
  // repeated.
  std::mt19937 rng(12345);
  for (const SplitCase& c : splitCases()) {
    for (int mode = 0; mode < 3; mode++) {  // one byte, random chunks, whole
      // A rejected packet leaves the transport down, so each case and mode starts on a new
      // connection.
      SocketPair sp;
      Recorder rec;
      sp.t->addListener(1, 2, &rec, 15);
      size_t pos = 0;
      STPStatus st;
      while (pos < c.bytes.size()) {
        // The random mode takes 1 to 13 bytes, so cuts fall inside words and across the border
        // between header and body; the next line trims the last chunk.
        size_t n = mode == 0 ? 1 : mode == 2 ? c.bytes.size() : 1 + rng() % 13;
        if (pos + n > c.bytes.size()) n = c.bytes.size() - pos;
        sp.send(std::vector<uint8_t>(c.bytes.begin() + long(pos), c.bytes.begin() + long(pos + n)));
        pos += n;
        sp.t->handleRead(&st);
        // After an error the rest of the bytes is not sent, since the stream has no packet border
        // left to continue from.
        if (st.code) break;
        // As long as packets are still due, the buffer must hold either nothing or the start of a
        // packet; a complete one left lying there would be a missed delivery.
        if (pos < c.bytes.size() && rec.seen.size() < c.packets) {
          EXPECT_TRUE(sp.t->isInputIncomplete() || sp.t->pendingInput() == 0) << c.what;
        }
      }
      // The count and the status must not depend on how the bytes were cut up.
      EXPECT_EQ(rec.seen.size(), c.packets) << c.what << " mode " << mode;
      EXPECT_EQ(st.code, c.code) << c.what << " mode " << mode;
      if (c.code == 1) {
        EXPECT_STREQ(st.text, "[handleRead]: remote host sent invalid packet") << c.what;
        EXPECT_TRUE(sp.t->isDown());
      }
      sp.t->removeListener(&rec);
    }
  }
}

TEST_F(STPSplitter, SevenBytesAreIncompleteAndOk) {
  SocketPair sp;
  std::vector<uint8_t> p = rawPacket(44, stptest::zeroBody());
  // Seven bytes hold the whole header length but only three of the four bytes of the body length,
  // so the packet size is not known yet. That is no error; the bytes stay buffered.
  sp.send(std::vector<uint8_t>(p.begin(), p.begin() + 7));
  STPStatus st;
  sp.t->handleRead(&st);
  EXPECT_EQ(st.code, 0u);
  EXPECT_TRUE(sp.t->isInputIncomplete());
  EXPECT_EQ(sp.t->pendingInput(), 7);
  // The remaining 41 of the 48 bytes complete the packet, and the buffer must then be empty.
  sp.send(std::vector<uint8_t>(p.begin() + 7, p.end()));
  sp.t->handleRead(&st);
  EXPECT_EQ(sp.t->pendingInput(), 0);
  EXPECT_EQ(sp.t->countUnclaimed(), 1u);  // no listener, not a reply
}

TEST_F(STPSplitter, InvalidPacketLeavesEarlierTrafficDelivered) {
  SocketPair sp;
  Recorder rec;
  sp.t->addListener(1, 2, &rec, 15);
  std::vector<uint8_t> bytes = rawPacket(44, stptest::zeroBody());
  std::vector<uint8_t> bad = rawPacket(44, stptest::zeroBody(), 15);
  // A header length of 200 is a multiple of 4 but above the limit of 128.
  bad[0] = 200;
  bytes.insert(bytes.end(), bad.begin(), bad.end());
  sp.send(bytes);
  STPStatus st;
  sp.t->handleRead(&st);
  // Both packets arrive in one read. The good one is delivered first, and the error of the second
  // is still reported for the same call.
  EXPECT_EQ(rec.seen.size(), 1u);
  EXPECT_EQ(st.code, 1u);
  sp.t->removeListener(&rec);
}

// ---------------------------------------------------------------------------
// Socket outcomes

using STPSockets = Fixture;

TEST_F(STPSockets, PeerCloseAfterPendingWriteOfTheSameStep) {
  SocketPair sp;
  STPMessage m(2, 1, STP_TYPE_BINARY, 0, 0, 0, 0, 1);
  sp.t->enqueueMessage(&m);
  ::shutdown(sp.peer, SHUT_WR);
  STPStatus st;
  // The peer has shut down its sending side only, so it can still receive. This one step finds
  // both a writable socket and the end of the stream, and it must write first or the queued packet
  // would be lost with the connection.
  sp.t->serviceOnce(1000, &st);
  EXPECT_EQ(st.code, 5u);
  EXPECT_STREQ(st.text, "[handleRead]: peer has closed connection");
  EXPECT_TRUE(sp.t->isDown());
  EXPECT_EQ(stptest::readSome(sp.peer, 50).size(), 48u);  // written first
}

TEST_F(STPSockets, WriteToClosedPeerIsAnErrorNotASignal) {
  SocketPair sp;
  ::close(sp.peer);
  sp.peer = -1;
  STPMessage m(2, 1, STP_TYPE_BINARY, 0, 0, 0, 0, 1);
  sp.t->enqueueMessage(&m);
  STPStatus st;
  // By default a write to a closed stream raises SIGPIPE and ends the process, so reaching the
  // checks below is itself part of the result.
  sp.t->handleWrite(&st);
  EXPECT_EQ(st.code, 1u);
  EXPECT_STREQ(st.text, "[handleWrite]: The socket has been shut down");
  EXPECT_TRUE(sp.t->isDown());
}

TEST_F(STPSockets, RefusedConnect) {
  int port = 0;
  // Opening and closing a listening socket yields a port number that was free a moment ago.
  int fd = STPTransport::getListenSocketAnyPort(&port, nullptr, true);
  ASSERT_GE(fd, 3);
  ::close(fd);  // nobody listens there now
  STPTransport* t = new STPTransport(32768);
  STPStatus st;
  EXPECT_FALSE(t->connect("127.0.0.1", port, &st));
  EXPECT_EQ(st.code, 1u);
  EXPECT_STREQ(st.text, "[ConnectToServer]: connection refused");
  // The same transport is used again: a failed attempt must leave it neither connected nor
  // listening. Names under .invalid are reserved and never resolve.
  EXPECT_FALSE(t->connect("no-such-host.invalid", port, &st));
  EXPECT_STREQ(st.text, "[connectToServer]: Unable to resolve host");
  t->removeRef();
}

// Three transports are held in one state each: connected, listening and idle. The table rows share
// them, so a refused call must also leave the state untouched.
TEST_F(STPSockets, MisuseTexts) {
  SocketPair connected;
  STPTransport* listening = new STPTransport(32768);
  int port;
  int lfd = STPTransport::getListenSocketAnyPort(&port, nullptr, true);
  ASSERT_TRUE(listening->startListenOnFD(lfd, nullptr));
  STPTransport* idle = new STPTransport(32768);
  struct Case {
    // Each operation is refused because of the transport's state. Descriptor 99 is not one the
    // test opened, so the state has to be checked before the descriptor is used.
    std::function<bool(STPStatus*)> op;
    const char* text;
  } cases[] = {
      {[&](STPStatus* s) { return connected.t->connect("127.0.0.1", 1, s); }, "[connect]: Already connected"},
      {[&](STPStatus* s) { return listening->connect("127.0.0.1", 1, s); }, "[connect]: Already listening as server"},
      {[&](STPStatus* s) { return connected.t->listen(0, nullptr, s); }, "[listen]: Already connected"},
      {[&](STPStatus* s) { return listening->listen(0, nullptr, s); }, "[listen]: Already listening as server"},
      {[&](STPStatus* s) { return connected.t->startListenOnFD(99, s); }, "[startListenOnFD]: Already connected"},
      {[&](STPStatus* s) { return listening->startListenOnFD(99, s); }, "[startListenOnFD]: Already listening as server"},
      {[&](STPStatus* s) { return connected.t->tryAccept(true, s); }, "[tryAccept]: Already connected"},
      {[&](STPStatus* s) { return idle->tryAccept(true, s); }, "[tryAccept]: Not listening as server"},
      {[&](STPStatus* s) { return connected.t->bindFD(99, s); }, "[bindFD]: Already bound"},
      {[&](STPStatus* s) { return listening->bindFD(99, s); }, "[bindFD]: Already listening"},
  };
  for (const Case& c : cases) {
    STPStatus st;
    EXPECT_FALSE(c.op(&st)) << c.text;
    EXPECT_EQ(st.code, 3u) << c.text;
    EXPECT_STREQ(st.text, c.text);
  }
  STPStatus st;
  // Comes after the table because it leaves the idle transport down, while the table needs it
  // unused.
  idle->serviceOnce(5000, &st);
  EXPECT_EQ(st.code, 1u);
  EXPECT_STREQ(st.text, "[serviceOnce]: not bound and not listening.");
  EXPECT_TRUE(idle->isDown());
  listening->close(&st);
  EXPECT_EQ(st.code, 0u);
  EXPECT_TRUE(listening->isListening());  // close leaves a listener listening
  // The descriptor is still open under the listener after close, so the test closes it itself.
  EXPECT_EQ(listening->getSocket(), lfd);
  ::close(lfd);
  listening->removeRef();
  idle->removeRef();
}

TEST_F(STPSockets, TcpListenAcceptConnectAndExchange) {
  int port = 0;
  STPStatus st;
  int lfd = STPTransport::getListenSocketAnyPort(&port, &st, true);
  ASSERT_GE(lfd, 3) << st.text;
  ASSERT_GT(port, 0);
  STPTransport* server = new STPTransport(32768);
  STPTransport* client = new STPTransport(32768);
  // The client can connect before the server accepts, because the kernel completes the connection
  // from the listen queue. This lets one thread play both sides.
  ASSERT_TRUE(client->connect("127.0.0.1", port, &st)) << st.text;
  TimeoutSTPRetryHandler limit(server, 2000);
  // Waits for a client and takes the connection over into the same transport, which then is
  // connected and no longer listening. The handler limits the wait to 2 s.
  ASSERT_TRUE(server->listenOnFD(lfd, true, &limit, &st)) << st.text;
  EXPECT_TRUE(server->isConnected());
  EXPECT_FALSE(server->isListening());
  EXPECT_STREQ(server->getPeerAddress(false), "127.0.0.1");
  EXPECT_STREQ(client->getLocalAddress(false), "127.0.0.1");
  EXPECT_NE(server->getPeerHostName(false), nullptr);

  Recorder rec;
  // The listener's pair is sender then receiver, so it matches the client's message from 2 to 1.
  server->addListener(2, 1, &rec, STP_TYPE_BINARY);
  STPMessage m(2, 1, STP_TYPE_BINARY, 5, 0, 0, 0, 1);
  m.putString(1, "over tcp");
  client->enqueueMessage(&m);
  // Both ends are served in turn on one thread: the client's step writes, the server's step reads.
  // The bound of 50 rounds ends the loop if the message never arrives.
  for (int i = 0; i < 50 && rec.seen.empty(); i++) {
    client->serviceOnce(10, nullptr);
    server->serviceOnce(10, nullptr);
  }
  ASSERT_EQ(rec.seen.size(), 1u);
  EXPECT_EQ(rec.seen[0].header.id, 5u);
  EXPECT_TRUE(rec.seen[0].sole);
  server->removeListener(&rec);

  client->close(nullptr);
  // The server learns of the close by reading the end of the stream, hence code 5.
  server->serviceOnce(1000, &st);
  EXPECT_EQ(st.code, 5u);
  server->removeRef();
  client->removeRef();
}

TEST_F(STPSockets, ListenTimesOutWithoutClient) {
  int port = 0;
  int lfd = STPTransport::getListenSocketAnyPort(&port, nullptr, true);
  STPTransport* server = new STPTransport(32768);
  // Polls for 10 ms at a time, so the 60 ms limit is noticed soon after it has passed.
  struct ShortSteps : TimeoutSTPRetryHandler {
    using TimeoutSTPRetryHandler::TimeoutSTPRetryHandler;
    void waitStep() override { transport->serviceOnce(10, nullptr); }
  } limit(server, 60);
  STPStatus st;
  EXPECT_FALSE(server->listenOnFD(lfd, true, &limit, &st));
  EXPECT_EQ(st.code, 7u);
  EXPECT_STREQ(st.text, "[listenOnFD]: timed out waiting for client");
  ::close(lfd);
  server->removeRef();
}

// ---------------------------------------------------------------------------
// Forwarding

struct ToTarget : STPForwarder {
  // Not owned. A null answer from forwardTarget, given for each receiver but rn, means that the
  // packet is routed locally.
  STPTransport* target = nullptr;
  uint32_t rn = 9;
  STPTransport* forwardTarget(uint32_t receiverRN) override {
    return receiverRN == rn ? target : nullptr;
  }
};

using STPForwarding = Fixture;

TEST_F(STPForwarding, RawBytesAndBackPressure) {
  SocketPair src, dst;
  ToTarget fw;
  fw.target = dst.t;
  src.t->setForwarder(&fw);
  Recorder rec;
  src.t->addListener(1, 2, &rec, 15);
  // Addressed to receiver 9, which the forwarder claims. Six body bytes and two of filler make a
  // packet of 52 bytes.
  std::vector<uint8_t> pkt = rawPacket(44, {1, 2, 3, 4, 5, 6}, 15, 1, 9);
  src.send(pkt);
  src.t->handleRead(nullptr);
  EXPECT_TRUE(rec.seen.empty());
  // The packet passes from the source's input to the target's output without reaching a listener.
  // It is not numbered anew: serial 7 from rawPacket must come out unchanged in the comparison
  // below.
  EXPECT_EQ(dst.t->pendingOutput(), int32_t(pkt.size()));
  dst.t->handleWrite(nullptr);
  EXPECT_EQ(stptest::readSome(dst.peer), pkt);  // the very bytes
  // Packets for other receivers are routed here as usual.
  src.send(rawPacket(44, stptest::zeroBody()));
  src.t->handleRead(nullptr);
  EXPECT_EQ(rec.seen.size(), 1u);

  // A backlog above 10 MiB in the target stops the source from reading.
  std::vector<uint8_t> mib(1 << 20, 0x42);
  std::vector<uint8_t> bigpkt = rawPacket(44, mib, 15, 1, 9);
  // Ten packets of 1 MiB and 44 bytes already exceed 10 MiB. The eleventh makes up for what the
  // target writes to its own socket on the way.
  for (int i = 0; i < 11 && !src.t->isForwardingBlocked(); i++) {
    size_t off = 0;
    while (off < bigpkt.size()) {
      ssize_t r = ::send(src.peer, bigpkt.data() + off, bigpkt.size() - off, MSG_NOSIGNAL);
      // The peer end does not block, so a send may take part of the packet or fail on a full
      // socket. Reading on the source side after each attempt makes room for the next.
      if (r > 0) off += size_t(r);
      src.t->handleRead(nullptr);
    }
    while (src.t->pendingInput() > 0 && !src.t->isForwardingBlocked()) src.t->handleRead(nullptr);
  }
  EXPECT_TRUE(src.t->isForwardingBlocked());
  // A blocked source reports no input even if bytes are waiting, so its buffer does not grow in
  // place of the target's.
  EXPECT_FALSE(src.t->hasInput());
  // Writing the target's backlog out and emptying its peer is all it takes to lift the block;
  // nothing is called on the source to resume it.
  for (int i = 0; i < 200 && src.t->isForwardingBlocked(); i++) {
    dst.t->handleWrite(nullptr);
    stptest::readSome(dst.peer, 0);
  }
  EXPECT_FALSE(src.t->isForwardingBlocked());
  EXPECT_TRUE(src.t->hasInput());
  src.t->removeListener(&rec);
  // The forwarder is declared after the transports and destroyed before them, so the source must
  // drop its pointer first.
  src.t->setForwarder(nullptr);
}

}  // namespace

// Allocation behaviour of the transport: steady traffic allocates nothing
// once warmed up (in-process and over a socket pair, small and 64 KiB
// messages), the message free lists stay bounded and are emptied with the
// last transport, recycled storage still reads as zero where a message
// leaves gaps, and a peer cannot claim a packet beyond the size cap.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "stp_pool.h"
#include "stp_testutil.h"

namespace {

// Counts every request that goes through the allocation hooks.
struct AllocCounter {
  static inline uint64_t allocs = 0;
  static inline gen_alloc_hooks_t saved{};
  static void* countCalloc(uint64_t n, uint64_t size) {
    allocs++;
    return saved.calloc_hook(n, size);
  }
  static void* countRealloc(void* p, int64_t size) {
    allocs++;
    return saved.realloc_hook(p, size);
  }
  AllocCounter() {
    saved = gen_alloc_hooks;
    gen_alloc_hooks.calloc_hook = countCalloc;
    gen_alloc_hooks.realloc_hook = countRealloc;
    allocs = 0;
  }
  ~AllocCounter() { gen_alloc_hooks = saved; }
  AllocCounter(const AllocCounter&) = delete;
  AllocCounter& operator=(const AllocCounter&) = delete;
};

// Answers each request with a reply carrying the request's u32 + 1 and, when
// `array` is not empty, the request's array of that size sent back.
struct Echo : ResponseListener {
  STPTransport* t = nullptr;
  std::vector<uint8_t> array;
  int served = 0;
  bool handle(STPMessage* m, bool) override {
    served++;
    STPMessage* r = t->newReply(m->header.receiverRN, m->header.senderRN,
                                m->header.serial, 0);
    r->putU32(1, m->getU32(1) + 1);
    if (!array.empty()) {
      m->getArray(2, array.data(), int32_t(array.size()), 1);
      r->putArray(2, array.data(), int32_t(array.size()), 1);
    }
    t->postMessage(r, 2, nullptr);
    delete r;
    return true;
  }
};

// A wait step that pumps the serving transport, then the waiting one.
struct Pump : RetryHandler {
  STPTransport* server;
  STPTransport* client;
  Pump(STPTransport* s, STPTransport* c) : RetryHandler(1000000 + 5000), server(s), client(c) {}
  void waitStep() override {
    server->serviceOnce(0, nullptr);
    client->serviceOnce(1, nullptr);
  }
};

// One request and its reply; false on any failure.
bool roundTrip(STPTransport* client, RetryHandler* rh, uint32_t value,
               const std::vector<uint8_t>& payload) {
  STPMessage* q = client->newMessage(1, 2, STP_TYPE_BINARY, 0, STP_FLAG_REPLY_WANTED);
  q->putU32(1, value);
  if (!payload.empty()) q->putArray(2, payload.data(), int32_t(payload.size()), 1);
  STPStatus st;
  uint32_t s = client->sendMessage(q, rh, &st);
  delete q;
  if (s == 0) return false;
  STPMessage* r = client->awaitResponse(s, rh, nullptr, &st);
  if (!r) return false;
  bool ok = r->getU32(1) == value + 1;
  if (!payload.empty()) {
    std::vector<uint8_t> back(payload.size());
    r->getArray(2, back.data(), int32_t(back.size()), 1);
    ok = ok && back == payload;
  }
  delete r;
  return ok;
}

std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; i++) v[i] = uint8_t(i * 7 + 1);
  return v;
}

struct InProcess : ::testing::Test {
  stptest::DepthReset depths;
  STPTransport* host = nullptr;
  STPTransport* svc = nullptr;
  Echo echo;
  void SetUp() override {
    host = new STPTransport(32768);
    svc = new STPTransport(32768);
    stptest::linkPeer(host, svc);
    stptest::linkPeer(svc, host);
    echo.t = svc;
    svc->addListener(1, 2, &echo, STP_TYPE_BINARY);
  }
  void TearDown() override {
    svc->removeListener(&echo);
    host->removeRef();
    svc->removeRef();
  }
};

TEST_F(InProcess, SteadyRoundTripsAllocateNothing) {
  const std::vector<uint8_t> none, big = pattern(65536);
  for (const auto* payload : {&none, &big}) {
    echo.array.resize(payload->size());
    for (uint32_t i = 0; i < 20; i++) ASSERT_TRUE(roundTrip(host, nullptr, i, *payload));
    AllocCounter count;
    for (uint32_t i = 0; i < 500; i++) ASSERT_TRUE(roundTrip(host, nullptr, i, *payload));
    EXPECT_EQ(AllocCounter::allocs, 0u) << "payload " << payload->size();
  }
  EXPECT_EQ(echo.served, 1040);
  EXPECT_EQ(STPTransport::getMessageDepth(), 0);
  EXPECT_GT(stp_pool::stats().objectsReused, 1000u);
}

TEST(STPSteadyState, SocketPairRoundTripsAllocateNothing) {
  stptest::DepthReset depths;
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sv), 0);
  STPTransport* client = new STPTransport(32768);
  STPTransport* server = new STPTransport(32768);
  STPStatus st;
  ASSERT_TRUE(client->bindFD(sv[0], &st));
  ASSERT_TRUE(server->bindFD(sv[1], &st));
  Echo echo;
  echo.t = server;
  server->addListener(1, 2, &echo, STP_TYPE_BINARY);
  Pump pump(server, client);
  const std::vector<uint8_t> none, big = pattern(65536);
  for (const auto* payload : {&none, &big}) {
    echo.array.resize(payload->size());
    for (uint32_t i = 0; i < 20; i++) ASSERT_TRUE(roundTrip(client, &pump, i, *payload));
    AllocCounter count;
    for (uint32_t i = 0; i < 200; i++) ASSERT_TRUE(roundTrip(client, &pump, i, *payload));
    EXPECT_EQ(AllocCounter::allocs, 0u) << "payload " << payload->size();
  }
  EXPECT_EQ(STPTransport::getMessageDepth(), 0);
  server->removeListener(&echo);
  client->removeRef();
  server->removeRef();
}

TEST(STPSteadyState, FreeListsAreBoundedAndEmptiedWithTheLastTransport) {
  STPTransport* t = new STPTransport(32768);
  EXPECT_TRUE(stp_pool::isOpen());
  std::vector<STPMessage*> burst;
  const std::vector<uint8_t> big = pattern(200000);
  for (int i = 0; i < 100; i++) {
    STPMessage* m = t->newMessage(1, 2, STP_TYPE_BINARY, 0, 0);
    m->putArray(2, big.data(), int32_t(big.size()) / (1 + i % 4), 1);
    burst.push_back(m);
    burst.push_back(t->newMessage(1, 2, STP_TYPE_BINARY, 0, 0));
  }
  for (STPMessage* m : burst) delete m;
  stp_pool::Stats s = stp_pool::stats();
  EXPECT_LE(s.bytes, stp_pool::kMaxKeptBytes);
  EXPECT_LE(s.objects, size_t(stp_pool::kMaxObjects));
  EXPECT_GT(s.objects, 0u);
  EXPECT_GT(s.blocks, 0u);

  // A message that outlives the last transport is freed, not kept.
  STPMessage* late = t->newMessage(1, 2, STP_TYPE_BINARY, 0, 0);
  t->removeRef();
  EXPECT_FALSE(stp_pool::isOpen());
  delete late;
  s = stp_pool::stats();
  EXPECT_EQ(s.objects, 0u);
  EXPECT_EQ(s.blocks, 0u);
  EXPECT_EQ(s.bytes, 0u);
}

TEST(STPSteadyState, RecycledStorageReadsAsFreshStorage) {
  STPTransport* t = new STPTransport(32768);
  // Dirty every small block and object the lists will hand out next.
  std::vector<STPMessage*> dirty;
  std::vector<uint8_t> ones(2000, 0xFF);
  for (int i = 0; i < 8; i++) {
    STPMessage* m = t->newMessage(0xFFFFFFFF, 0xFFFFFFFF, 0xFF, 0xFF, 0xFF);
    m->putArray(-1, ones.data(), 60 + i * 200, 1);
    dirty.push_back(m);
  }
  for (STPMessage* m : dirty) delete m;

  // A new message: header words, the u8's three gap bytes and the u16's
  // alignment are zero, as on fresh storage.
  STPMessage* m = new STPMessage(1, 2, STP_TYPE_BINARY, 7, 0, 0, 0, 1);
  EXPECT_EQ(m->capacity(), 108);
  EXPECT_EQ(m->writeOffset(), 44);
  m->putU8(1, 0x7F);
  m->putU16(2, 0x1234);
  m->finalize(2);
  const std::vector<uint8_t> want = {0x21, 1, 0, 0, 0x7F, 0, 0, 0, 0x22, 2, 0, 0,
                                     0x34, 0x12, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(m->header.bodyLength, want.size());
  EXPECT_EQ(std::vector<uint8_t>(m->begin + 44, m->begin + 44 + want.size()), want);
  const uint32_t words[11] = {44, 20, 1, 2, 2, 0, STP_TYPE_BINARY, 7, 0, 0, 1};
  for (int i = 0; i < 11; i++) {
    uint32_t w;
    std::memcpy(&w, m->begin + 4 * i, 4);
    EXPECT_EQ(w, words[i]) << "word " << i;
  }
  delete m;

  // A received packet copied into a dirty block ends in a zero byte, so a
  // text scan of an unterminated body stops at the packet's end.
  for (int i = 0; i < 4; i++) {
    STPMessage* d = t->newMessage(1, 2, STP_TYPE_BINARY, 0, 0);
    d->putArray(-1, ones.data(), 100, 1);
    delete d;
  }
  std::vector<uint8_t> body = {'n', 'a', 'm', 'e', ':', 'a', 'b', 'c'};
  std::vector<uint8_t> p = stptest::rawPacket(44, body, STP_TYPE_ASCII);
  STPMessage* in = new STPMessage(p.data(), 44, int32_t(body.size()));
  EXPECT_EQ(in->capacity(), int32_t(p.size()));
  EXPECT_EQ(in->begin[p.size()], 0);
  int32_t len = 0;
  const char* w = in->getAsciiWord("name", &len);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(std::string(w, size_t(len)), "abc");
  delete in;
  t->removeRef();
}

// The size cap on a packet a peer may announce: at the cap the transport
// waits for the bytes; above it, and at the largest lengths a header can
// claim, the packet is refused before anything is buffered for it.
TEST(STPPacketCap, ClaimedBodyLengthIsCapped) {
  struct Case {
    int64_t bodyLength;
    bool refused;
  } cases[] = {
      {STP_MAX_PACKET_LENGTH - 44, false},
      {STP_MAX_PACKET_LENGTH - 44 - 3, false},  // padded up to the cap
      {STP_MAX_PACKET_LENGTH - 44 + 1, true},
      {int64_t(0x7FFFFFFF) - 44, true},
      {0x7FFFFFFF, true},
  };
  for (const Case& c : cases) {
    stptest::SocketPair sp;
    std::vector<uint8_t> p = stptest::rawPacket(44, {1, 2, 3, 4});
    uint32_t bl = uint32_t(c.bodyLength);
    std::memcpy(&p[4], &bl, 4);
    STPStatus st;
    sp.t->handleRead(&st);  // nothing yet: first-use set-up is done
    sp.send(p);
    AllocCounter count;
    sp.t->handleRead(&st);
    if (c.refused) {
      EXPECT_EQ(st.code, 1u) << c.bodyLength;
      EXPECT_STREQ(st.text, "[handleRead]: remote host sent invalid packet");
      EXPECT_TRUE(sp.t->isDown());
    } else {
      EXPECT_EQ(st.code, 0u) << c.bodyLength;
      EXPECT_TRUE(sp.t->isConnected());
      EXPECT_TRUE(sp.t->isInputIncomplete());
      EXPECT_EQ(sp.t->pendingInput(), int32_t(p.size()));
    }
    // Refusing the claim, or waiting for it, allocates nothing.  (A refusal
    // closes the connection, which renews the transport's areas.)
    if (!c.refused) {
      EXPECT_EQ(AllocCounter::allocs, 0u) << c.bodyLength;
    }
  }
}

// The in-process road takes packets through the same splitter.
TEST_F(InProcess, OversizedClaimFromThePeerIsRefused) {
  int32_t *s, *l, *c;
  uint8_t** d;
  svc->getOutputFields(&s, &l, &c, &d);
  std::vector<uint8_t> p = stptest::rawPacket(44, stptest::zeroBody());
  uint32_t bl = uint32_t(STP_MAX_PACKET_LENGTH);
  std::memcpy(&p[4], &bl, 4);
  ASSERT_GE(*c - *s - *l, int32_t(p.size()));
  std::memcpy(*d + *s + *l, p.data(), p.size());
  *l += int32_t(p.size());
  STPStatus st;
  host->handleRead(&st);
  EXPECT_EQ(st.code, 1u);
  EXPECT_STREQ(st.text, "[handleRead]: remote host sent invalid packet");
  EXPECT_TRUE(host->isDown());
}

}  // namespace

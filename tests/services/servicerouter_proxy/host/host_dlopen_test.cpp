// A host loads built service libraries with dlopen and drives them only
// through their four exports, with its own side of the protocol.

#include <gtest/gtest.h>

#include "child.h"
#include "host_peer.h"

namespace {

using hostpeer::Host;

TEST(HostDlopen, Arm64LibraryRefusesUnknownNamesAndHostsItsService) {
  Host h;
  ASSERT_TRUE(h.load(ARM64_SERVICE_PATH)) << dlerror();
  h.sStart = &h.outStart;
  EXPECT_EQ(h.start("NoSuchService_so", 3), -1);  // no factory has that name
  EXPECT_EQ(h.sStart, nullptr);
  EXPECT_EQ(h.negotiateFn(1), 0);  // a handle it does not hold
  h.driveIdleFn(1);
  h.shutdownFn(1);
  EXPECT_EQ(h.start("ARM64Service_so", 3), 1);
  EXPECT_NE(h.sStart, nullptr);
  h.shutdownFn(1);
}

TEST(HostDlopen, FullProtocolRoundTrips) {
  Host h;
  ASSERT_TRUE(h.load(ECHO_SERVICE_PATH)) << dlerror();
  EXPECT_EQ(h.start("NoSuch", 3), -1);
  ASSERT_EQ(h.start("EchoService_so", 3), 1);
  EXPECT_EQ(h.negotiateFn(2), 0);
  ASSERT_TRUE(h.handshake());
  // The service's numbering: fields alpha, beta, value; Echo is its row 1.
  EXPECT_EQ(h.peerTags["value"], 2u);
  EXPECT_EQ(h.peerMsgs["Echo"], 1u);
  uint32_t r = 0;
  ASSERT_TRUE(h.call("Echo", 41, &r));
  EXPECT_EQ(r, 42u);
  // The storage moves between two requests: the service reads the data
  // pointer afresh.
  h.queue(12, 99, 2, std::string(5000, 'x'));  // a control id nobody handles
  ASSERT_TRUE(h.call("Echo", 7, &r));
  EXPECT_EQ(r, 8u);
  EXPECT_EQ(h.outLength, 0);
}

TEST(HostDlopen, WaitingServiceCallsTheIdleFunctionEveryStep) {
  Host h;
  ASSERT_TRUE(h.load(ECHO_SERVICE_PATH)) << dlerror();
  ASSERT_EQ(h.start("EchoService_so", 55), 1);
  ASSERT_TRUE(h.handshake());
  h.eager = false;          // HostAdd is not answered inside the send
  h.answerAfterIdles = 3;   // but from the third idle call
  uint32_t r = 0;
  ASSERT_TRUE(h.call("AskHost", 5, &r));
  EXPECT_EQ(r, 105u);
  ASSERT_GE(h.idleCookies.size(), 3u);
  for (int c : h.idleCookies) EXPECT_EQ(c, 55);
}

TEST(HostDlopen, DriveIdleServesQueuedRequestsAndCallsIdle) {
  Host h;
  ASSERT_TRUE(h.load(ECHO_SERVICE_PATH)) << dlerror();
  ASSERT_EQ(h.start("EchoService_so", 9), 1);
  ASSERT_TRUE(h.handshake());
  h.eager = false;
  h.idleCookies.clear();
  h.driveIdleFn(1);  // nothing queued
  EXPECT_TRUE(h.idleCookies.empty());
  uint32_t s = h.queue(15, h.peerMsgs["Echo"], 0x041, hostpeer::u32Field(1, 1));
  h.driveIdleFn(1);
  EXPECT_EQ(h.outLength, 0);
  EXPECT_EQ(h.idleCookies, std::vector<int>{9});  // the reply waits
  h.driveIdleFn(1);                              // host queued nothing new
  EXPECT_EQ(h.idleCookies, std::vector<int>{9});
  h.pull();
  ASSERT_EQ(h.replies.size(), 1u);
  EXPECT_EQ(h.replies[0].replySerial(), s);
  EXPECT_EQ(hostpeer::fieldU32(h.replies[0].body, h.peerTags["value"]), 2u);
}

TEST(HostDlopen, TwoServicesAndHandlesFromOneAgain) {
  Host h;
  ASSERT_TRUE(h.load(ECHO_SERVICE_PATH)) << dlerror();
  int* s1;
  int* l1;
  int* c1;
  unsigned char** d1;
  void (*del1)(int);
  int id1;
  int first = h.init("EchoService_so", &h.outStart, &h.outLength, &h.outCapacity, &h.outData,
                     Host::deliverCb, 1, &s1, &l1, &c1, &d1, &del1, &id1, Host::idleCb, 1, "x");
  EXPECT_EQ(first, 1);
  EXPECT_EQ(h.start("EchoService_so", 2), 2);
  h.shutdownFn(1);
  ASSERT_TRUE(h.handshake());
  uint32_t r = 0;
  ASSERT_TRUE(h.call("Echo", 1, &r));
  EXPECT_EQ(r, 2u);
  h.shutdownFn(2);
  EXPECT_EQ(h.start("EchoService_so", 2), 1);  // the registry was deleted
}

}  // namespace

// The direct-connection listener: accepting the one client of a listening
// transport and logging the outcome, serving a connected transport without
// a log line, and its own reference count.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "child.h"
#include "sr_fake_router.h"
#include "sr_listeners.h"
#include "stp_service_testutil.h"

namespace {

using srtest::LineLog;

// A transport listening on an ephemeral loopback port; with nonBlocking an
// accept with no client waiting fails at once.
STPTransport* listening(int* port, bool nonBlocking = false) {
  STPStatus st;
  int fd = STPTransport::getListenSocketAnyPort(port, &st, true);
  EXPECT_GE(fd, 0) << (st.text ? st.text : "");
  if (nonBlocking) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  auto* t = new STPTransport(4096);
  EXPECT_TRUE(t->startListenOnFD(fd, &st));
  return t;
}

TEST(SRDirectListener, AcceptsTheClientAndLogsIt) {
  int port = 0;
  STPTransport* t = listening(&port);
  STPStatus st;
  int client = STPTransport::connectToServer("127.0.0.1", port, &st);
  ASSERT_GE(client, 0);
  auto* owner = new stpsvc::TestSpec(true);
  LineLog log;
  auto* l = new DirectConnect_STPSocketListener(t, owner, &log);
  // The notifier asks the listener to read once the client knocks.
  ASSERT_TRUE(srtest::pumpUntil(nullptr, 2000, [&] {
    IdleNotifier::getGlobal()->notifySocketActivity(10, true, true);
    return t->isConnected();
  }));
  EXPECT_FALSE(t->isListening());
  EXPECT_EQ(log.lines, (std::vector<std::string>{"Accepted direct connection.\n"}));
  l->removeRef();  // the last reference: the listener goes
  t->removeRef();
  owner->removeRef();
  close(client);
}

// With no client waiting the accept fails: one line with the code and text,
// and the transport is left neither listening nor connected.
TEST(SRDirectListener, FailedAcceptIsLoggedOnce) {
  int port = 0;
  STPTransport* t = listening(&port, true);
  auto* owner = new stpsvc::TestSpec(true);
  LineLog log;
  auto* l = new DirectConnect_STPSocketListener(t, owner, &log);
  l->handleRead();
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "Failed to accept direct connection: Error code 1: [acceptClient]: "
                           "Could not accept.\n"}));
  EXPECT_TRUE(t->isDown());
  l->handleRead();  // nothing is retried
  EXPECT_EQ(log.lines.size(), 1u);
  l->removeRef();
  t->removeRef();
  owner->removeRef();
}

// On a connected transport the listener reads and serves; no line.
TEST(SRDirectListener, ConnectedTransportIsServedSilently) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  auto* t = new STPTransport(4096);
  STPStatus st;
  ASSERT_TRUE(t->bindFD(sv[0], &st));
  auto* owner = new stpsvc::TestSpec(true);
  LineLog log;
  auto* l = new DirectConnect_STPSocketListener(t, owner, &log);
  close(sv[1]);  // the peer's end: the read finds the close
  l->handleRead();
  EXPECT_TRUE(t->isDown());
  EXPECT_TRUE(log.lines.empty());
  l->removeRef();
  t->removeRef();
  owner->removeRef();
}

TEST(SRDirectListener, DeletingWithReferencesLeftIsFatal) {
  auto r = vektest::run_in_child([] {
    auto* t = new STPTransport(4096);
    auto* l = new DirectConnect_STPSocketListener(t, nullptr, nullptr);
    l->addRef();
    l->removeRef();  // one reference is still held
    delete l;
  });
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("Improper use of reference counting on DirectConnect object.\n"),
            std::string::npos)
      << r.err;
}

}  // namespace

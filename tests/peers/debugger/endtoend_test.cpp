// The whole in-process road through the real service library: load,
// initialise, negotiate, check the service's handshake and interface, shut
// down, and start again.  Until the library carries the CPU service's
// factory these tests are skipped.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "dbg_host.h"

using namespace vekdbg;

namespace {

bool library_names_the_service() {
  std::ifstream in(default_library_path(), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return bytes.find("ARM64Service_so") != std::string::npos;
}

// Opens a session; skips the test when the library cannot host the service
// yet, fails when it should but does not.
#define OPEN_OR_SKIP(dbg)                                                                     \
  do {                                                                                        \
    std::string err_;                                                                         \
    if (!(dbg).load(&err_)) GTEST_SKIP() << "the service library has no in-process exports yet: " << err_; \
    if (!(dbg).start(&err_)) {                                                                \
      if (!library_names_the_service())                                                       \
        GTEST_SKIP() << "the service library has no factory \"ARM64Service_so\" yet (" << err_ << ")"; \
      FAIL() << err_;                                                                         \
    }                                                                                         \
  } while (0)

TEST(EndToEnd, LoadInitialiseNegotiateCheckShutDown) {
  TraceLog::global().clear();
  Debugger dbg;
  OPEN_OR_SKIP(dbg);
  EXPECT_EQ(dbg.handle(), 1);
  std::string err;
  ASSERT_TRUE(dbg.negotiate(&err)) << err;
  for (const auto& p : dbg.check_handshake()) ADD_FAILURE() << "handshake: " << p;
  std::vector<std::pair<std::string, std::string>> iface;
  ASSERT_TRUE(dbg.request_interface(&iface, &err)) << err;
  for (const auto& p : dbg.check_interface(iface)) ADD_FAILURE() << "interface: " << p;
  for (const auto& p : dbg.problems()) ADD_FAILURE() << "protocol: " << p;
  std::string traceError;
  TraceLog::global().records(&traceError);
  EXPECT_EQ(traceError, "");
  EXPECT_NE(dbg.negotiate_export(), 0);
  dbg.shutdown();
  EXPECT_EQ(dbg.negotiate_export(), 0);  // the handle is gone
}

TEST(EndToEnd, HandlesCountFromOneAgainOnceAllAreShutDown) {
  auto a = std::make_unique<Debugger>();
  OPEN_OR_SKIP(*a);
  auto b = std::make_unique<Debugger>();
  std::string err;
  ASSERT_TRUE(b->load(&err)) << err;  // the library is loaded already
  ASSERT_TRUE(b->start(&err)) << err;
  EXPECT_EQ(a->handle(), 1);
  EXPECT_EQ(b->handle(), 2);
  ASSERT_TRUE(b->negotiate(&err)) << err;
  a->shutdown();
  EXPECT_NE(b->negotiate_export(), 0);  // shutting down 1 keeps 2
  b->shutdown();
  Debugger c;
  ASSERT_TRUE(c.load(&err)) << err;
  ASSERT_TRUE(c.start(&err)) << err;
  EXPECT_EQ(c.handle(), 1);
  ASSERT_TRUE(c.negotiate(&err)) << err;
  EXPECT_TRUE(c.check_handshake().empty());
}

TEST(EndToEnd, UnknownServiceNameIsRefused) {
  Debugger probe;
  OPEN_OR_SKIP(probe);
  probe.shutdown();
  Options o;
  o.service = "NoSuchService_so";
  Debugger dbg(o);
  std::string err;
  ASSERT_TRUE(dbg.load(&err)) << err;
  EXPECT_FALSE(dbg.start(&err));
  EXPECT_EQ(dbg.handle(), -1);
}

}  // namespace

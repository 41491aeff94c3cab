// The one scenario that waits out the service's reply limit of 10000 ms:
// a host function whose reply the debugger leaves out (against the generic
// server of the core's service library, as the other scenarios).
#include <gtest/gtest.h>

#include "dbg_host.h"

using namespace vekdbg;

namespace {

TEST(SlowScenarios, ReplyLeftOutGivesTheTransportErrorLineAndServingGoesOn) {
  Options o;
  o.library = VEK_DBG_GENERIC_LIBRARY;
  Debugger d(o);
  std::string err;
  ASSERT_TRUE(d.open(&err)) << err;
  d.faults()["GetCpuInfo"].omitReply = true;
  StdoutCapture out;
  auto reply = d.call("Initialize");
  std::string printed = out.take();
  EXPECT_EQ(printed,
            "CPUService: Error during transport -- [awaitResponse]: reached timeout while waiting to "
            "receive response\n");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->get("success").as_u(), 0u);
  ASSERT_EQ(d.host_call_names(), std::vector<std::string>{"GetCpuInfo"});
  EXPECT_FALSE(d.host_calls()[0].answered);

  // The service goes on serving, and the next host call starts clean.
  d.faults().clear();
  d.clear_host_calls();
  StdoutCapture again;
  auto next = d.call("Initialize");
  EXPECT_EQ(again.take(), "");
  ASSERT_TRUE(next);
  EXPECT_EQ(next->get("success").as_u(), 1u);
  EXPECT_EQ(d.host_call_names(), std::vector<std::string>{"GetCpuInfo"});
  for (const auto& p : d.problems()) ADD_FAILURE() << "protocol: " << p;
}

}  // namespace

// The debugger's trace reader against the support library's own encoder:
// records written through the registration block the debugger hands to a
// service library come back with their kinds, tags, texts and values.
// (The debugger itself never links the support library; only this check
// puts the two side by side.)
#include <gtest/gtest.h>

#include "dbg_trace.h"
#include "vorne.h"

using namespace vekdbg;

namespace {

uint64_t g_stamp = 0x100000000ull;
uint64_t stamp() { return g_stamp; }

TEST(TraceCrossCheck, RecordsWrittenByTheEncoderReadBack) {
  VORNE_ResetForTesting();
  VORNE_SetStampSource(stamp);
  VORNE_SharedLibraryRegistrationCallbackV2(static_cast<const VorneCallbackBlock*>(TraceLog::global().callback_block()));
  TraceLog::global().clear();
  VORNE_LogString("ab", "hello");
  VORNE_LogString("abcd", nullptr);
  VORNE_LogWord("w", 0xDEADBEEF);
  g_stamp = 0x200000000ull;  // a new high stamp puts a kind-3 record in between
  VORNE_LogInt64("i64", -2);
  VORNE_LogBoolean(7, 0);
  VorneScope* scope = VORNE_ScopeCreate("Stack");
  ASSERT_NE(scope, nullptr);
  VORNE_ScopeEnter(scope, "CPUService[2,1]::msg_NextFrame");
  VORNE_ScopeExit(scope);
  std::string long_text(300, 'x');
  VORNE_LogPrintf("p", "%s!", long_text.c_str());  // through the host allocator
  VORNE_ScopeDestroy(scope);

  std::string err;
  auto r = TraceLog::global().records(&err);
  EXPECT_EQ(err, "");
  ASSERT_EQ(r.size(), 8u);
  EXPECT_EQ(r[0].kind, 4u);
  EXPECT_EQ(r[0].tag, "ab");
  EXPECT_EQ(r[0].text, "hello");
  EXPECT_EQ(r[1].tag, "abcd");
  EXPECT_FALSE(r[1].hasText);
  EXPECT_EQ(r[2].kind, 6u);
  EXPECT_EQ(r[2].value, 0xDEADBEEFu);
  EXPECT_EQ(r[3].kind, 12u);
  EXPECT_EQ(r[3].value, uint64_t(-2));
  EXPECT_EQ(r[4].kind, 21u);
  EXPECT_EQ(r[4].value, 7u);
  EXPECT_EQ(r[5].kind, 18u);
  EXPECT_EQ(r[5].tag, "Stack");
  EXPECT_EQ(r[5].text, "CPUService[2,1]::msg_NextFrame");
  EXPECT_EQ(r[5].depth, 1u);
  EXPECT_EQ(r[6].kind, 19u);
  EXPECT_EQ(r[6].depth, 1u);
  EXPECT_EQ(r[7].text, long_text + "!");
  EXPECT_EQ(TraceLog::global().scope_entries(),
            std::vector<std::string>{"1 Stack CPUService[2,1]::msg_NextFrame"});
  VORNE_SetStampSource(nullptr);
  VORNE_ResetForTesting();
}

}  // namespace

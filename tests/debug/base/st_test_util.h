// Test helpers for the symbol-table library: recorded messages, an exit hook
// that throws, and a fresh debug-flag table per test.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <stdexcept>
#include <string>
#include <vector>

#include "gadr.h"
#include "gen_mem.h"
#include "gen_out.h"
#include "mt_vsprintf.h"
#include "base/st_handle.h"
#include "base/st_message.h"
#include "namemap/st_dnm.h"

namespace sttest {

// A client's run-time relocation for tests: every address moves up by
// 0x100; data is a RelocationLog that counts the calls, keeps the last
// storage class and gives the answer.
struct RelocationLog {
  int answer = 0;
  int calls = 0;
  int sc = -1;
};
inline int AddOffsetRelocation(void* data, STSymTab*, GAdr* result, const GAdr* address, int sc, int) {
  auto* log = static_cast<RelocationLog*>(data);
  ++log->calls;
  log->sc = sc;
  *result = gadr_make(gadr_to_u64(address) + 0x100);
  return log->answer;
}

struct Message {
  unsigned level;
  std::string text;
};

// Records every message (level and formatted text) while it lives.
class Messages {
 public:
  Messages() : saved_(gen_message_hook) {
    log().clear();
    gen_message_hook = &record;
  }
  ~Messages() { gen_message_hook = saved_; }
  Messages(const Messages&) = delete;
  Messages& operator=(const Messages&) = delete;

  const std::vector<Message>& all() const { return log(); }
  size_t size() const { return log().size(); }
  void clear() { log().clear(); }
  // Every text, one per line.
  std::string text() const {
    std::string s;
    for (const Message& m : log()) s += m.text + "\n";
    return s;
  }
  bool contains(const std::string& part) const {
    return text().find(part) != std::string::npos;
  }

 private:
  gen_message_fn saved_;
  static std::vector<Message>& log() {
    static std::vector<Message> v;
    return v;
  }
  static void record(gen_msg_level level, const char* format, va_list ap) {
    char buf[4096];
    gen_vsnprintf(buf, sizeof buf, format, ap);
    log().push_back({level, buf});
  }
};

// The recorded messages, one per line, without the library's "<libst>: "
// prefix.
inline std::string WithoutPrefix(const Messages& m) {
  const std::string prefix = "<libst>: ";
  std::string out;
  for (const Message& x : m.all())
    out += (x.text.compare(0, prefix.size(), prefix) == 0 ? x.text.substr(prefix.size()) : x.text) + "\n";
  return out;
}

struct ExitCalled : std::runtime_error {
  int code;
  explicit ExitCalled(int c) : std::runtime_error("exit hook"), code(c) {}
};

// Makes the exit hook throw ExitCalled while it lives.
class ThrowingExit {
 public:
  ThrowingExit() : saved_(gen_exit_hook) { gen_exit_hook = &thrower; }
  ~ThrowingExit() { gen_exit_hook = saved_; }

 private:
  gen_exit_fn saved_;
  static void thrower(int code) { throw ExitCalled(code); }
};

// Each test starts with the debug flags as in a fresh process.
class FreshFlags : public ::testing::Test {
 protected:
  void SetUp() override { ST_ResetDebugFlagsForTesting(); }
  void TearDown() override { ST_ResetDebugFlagsForTesting(); }
};

// FreshFlags with the library's messages captured: said() gives them
// without their level prefixes.
class FreshFlagsAndMessages : public FreshFlags {
 protected:
  Messages messages;
  std::string said() const { return WithoutPrefix(messages); }
};

// Empties the name-map slots of a symtab, so that a test can set them by
// hand: the name maps in them (the special map of position 0 among them)
// are freed, with the slot list and the search orders.
inline void ClearNameMapSlots(STSymTab* s) {
  for (int32_t i = 0; i < s->numDnms; ++i)
    if (STDnm* d = s->dnms[i]; d != nullptr) {
      d->symTab = nullptr;
      d->dnmIndex = -1;
      STDnm_Free(d);
    }
  gen_free_and_null(&s->dnms);
  s->numDnms = 0;
  for (int32_t i = 0; i < s->numSearchOrders; ++i) gen_free_and_null(&s->searchOrders[i]);
  gen_free_and_null(&s->searchOrders);
  s->numSearchOrders = 0;
}

}  // namespace sttest

// Helpers for the attribute-file, parser and preprocessor tests: capturing
// the messages the library reports, and scratch files.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

#include "../fs_test_util.h"
#include "gen_out.h"
#include "ut_textbuffer.h"

namespace parsertest {

// Collects every message (formatted by the system's engine) while it lives,
// as "<level>: <text>" with level "error", "warning", "info" or the number.
class MessageLog {
 public:
  MessageLog() : saved_(gen_message_hook) {
    current() = this;
    gen_message_hook = capture;
  }
  ~MessageLog() {
    gen_message_hook = saved_;
    current() = nullptr;
  }
  MessageLog(const MessageLog&) = delete;
  MessageLog& operator=(const MessageLog&) = delete;

  std::vector<std::string> lines;

  // All messages, one per line.
  std::string text() const {
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
  }
  void clear() { lines.clear(); }
  bool has(const std::string& part) const {
    for (const std::string& l : lines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

 private:
  gen_message_fn saved_;
  static MessageLog*& current() {
    static MessageLog* c = nullptr;
    return c;
  }
  static void capture(gen_msg_level level, const char* format, va_list ap) {
    char* t = gen_vasprintf(format, ap);
    const char* word = level == GEN_MSG_ERROR     ? "error"
                       : level == GEN_MSG_WARNING ? "warning"
                       : level == GEN_MSG_INFO    ? "info"
                                                  : nullptr;
    std::string l = word ? word : std::to_string(level);
    l += ": ";
    l += t ? t : "";
    gen_hook_free(t);
    if (current()) current()->lines.push_back(l);
  }
};

}  // namespace parsertest

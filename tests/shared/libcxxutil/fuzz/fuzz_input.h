// Fuzz input as files: the client's open callback hands out the input
// bytes for the root file and for every include, so that includes (and
// self-inclusion) are exercised without touching the file system.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "gen_out.h"
#include "ut_parser_text.h"

namespace fuzzinput {

struct Input {
  std::string bytes;
};

inline FILE* openInput(void* data, const char*, const char* mode) {
  if (mode[0] != 'r') return nullptr;
  const std::string& b = static_cast<Input*>(data)->bytes;
  if (b.empty()) return fmemopen(const_cast<char*>(""), 1, "r");  // one NUL byte
  return fmemopen(const_cast<char*>(b.data()), b.size(), "r");
}

inline const char* variable(void*, const char* name) {
  return strcmp(name, "V") == 0 ? "0x10" : nullptr;
}
inline bool hasVariable(void* d, const char* name) { return variable(d, name) != nullptr; }

inline void quiet(gen_msg_level, const char*, va_list) {}

// Macros the input may refer to, some of them cyclic or growing.
inline void defineMacros(ut_macro_table& t) {
  t.define("A", "1 + B");
  t.define("B", "A");
  t.define("Q", "\"q\\\"\"");
  t.define("R", "${R}");
  t.define("D", "${D2}${D2}");
  t.define("D2", "${D3} ${D3}");
  t.define("D3", "x y z");
}

// One run: the input (after its first byte, which selects options), a
// client serving it as every file, and the library's messages silenced.
class Run {
 public:
  Run(const uint8_t* data, size_t size)
      : mode(data[0]),
        input{std::string(reinterpret_cast<const char*>(data) + 1, size - 1)},
        client(&input, nullptr, hasVariable, variable, nullptr, nullptr, openInput, nullptr),
        saved_(gen_message_hook) {
    gen_message_hook = quiet;
  }
  ~Run() { gen_message_hook = saved_; }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  const uint8_t mode;
  Input input;
  ut_file_parser_client client;

 private:
  gen_message_fn saved_;
};

}  // namespace fuzzinput

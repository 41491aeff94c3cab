// Fuzz target: any byte string handed to the JSON parser either parses, and
// then writes and parses back to the same text, or fails with "Error: "
// lines; it never crashes, hangs or leaks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "json_parse.h"
#include "ut_string.h"
#include "ut_textbuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  UTString error;
  JsonValue* v = json_parse(text.c_str(), error);
  if (!v) {
    if (error.isNull() || std::strncmp(error.c_str(), "Error: ", 7) != 0) std::abort();
    return 0;
  }
  if (!error.isNull()) std::abort();
  UTTextBuffer once;
  json_write(once, v);
  UTTextBuffer pretty;
  json_write_pretty(pretty, v, 2, 0, false);
  json_free(v);
  // The compact text reads back to a tree that writes the same text.
  for (const UTTextBuffer* b : {&once, &pretty}) {
    JsonValue* again = json_parse(b->text(), error);
    if (!again) std::abort();
    UTTextBuffer twice;
    json_write(twice, again);
    json_free(again);
    if (std::strcmp(once.text(), twice.text()) != 0) std::abort();
  }
  return 0;
}

// Starting texts of the fuzz corpus: a struct layout as the debugger sends
// it, and one of every kind of value.
extern "C" void vek_fuzz_seeds(void (*add)(const uint8_t*, size_t)) {
  static const char* const kSeeds[] = {
      "{\"size\" : 16, \"members\" : [ { \"offset\" : 0, \"size\" : 4, \"bt\" : 10 }, "
      "{ \"offset\" : 4, \"size\" : 12, \"bt\" : 10, \"tq\" : [ 3 ] } ] }",
      "[1, -2, \"a\\u0041\\n\", true, false, null, {}, []]",
  };
  for (const char* s : kSeeds) add(reinterpret_cast<const uint8_t*>(s), strlen(s));
}

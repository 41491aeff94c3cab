// The trace-logging host side: a callback block handed to the service
// library's VORNE_SharedLibraryRegistrationCallbackV2, one thread buffer
// the library writes its records into, and a reader that walks the records
// back from the end of the buffer (every record ends with its kind word).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vekdbg {

struct TraceRecord {
  uint32_t kind = 0;
  std::string tag;   // kinds 4-19; the scope name for 18 and 19
  std::string text;  // kinds 4, 5, 18, 19
  bool hasText = false;
  uint64_t value = 0;  // integer kinds, boolean identifier, call-site address
  uint32_t depth = 0;  // kinds 18 and 19
};

class TraceLog {
 public:
  static TraceLog& global();
  // The callback block (version 2: records go into the buffer, not to a
  // writer) for the registration export.
  const void* callback_block() const;
  // Decodes the records written since the last clear(); a damaged area
  // ends the walk and sets *error.
  std::vector<TraceRecord> records(std::string* error = nullptr) const;
  void clear();
  // Scope entries (kind 18) as "depth name text" lines, for tests.
  std::vector<std::string> scope_entries() const;

 private:
  TraceLog();
};

}  // namespace vekdbg

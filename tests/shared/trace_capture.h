// Captures the string records written to the trace log, as "tag|text".
#pragma once

#include <string>
#include <vector>

#include "vorne.h"

namespace vektest {

inline std::vector<std::string> &trace_lines() {
  static std::vector<std::string> lines;
  return lines;
}

inline void trace_writer(const char *tag, const void *payload, uint32_t kind, uint32_t) {
  if (kind != VORNE_KIND_STRING) return;
  std::string t = tag != nullptr ? tag : "";
  t += "|";
  if (payload != nullptr) t += static_cast<const char *>(payload);
  trace_lines().push_back(t);
}

// Registers writer as the host's record writer, through a block that stays
// alive for the rest of the process.
inline void register_trace_writer(VorneRecordWriterFn writer) {
  static VorneCallbackBlock block{};
  block.version = 4;
  block.writer = writer;
  VORNE_SharedLibraryRegistrationCallbackV2(&block);
}

// Registers the capturing writer (only string records are kept).
inline void capture_trace() {
  register_trace_writer(trace_writer);
  trace_lines().clear();
}

inline bool traced(const std::string &line) {
  for (const std::string &l : trace_lines())
    if (l == line) return true;
  return false;
}

inline int trace_count(const std::string &line) {
  int n = 0;
  for (const std::string &l : trace_lines())
    if (l == line) ++n;
  return n;
}

}  // namespace vektest

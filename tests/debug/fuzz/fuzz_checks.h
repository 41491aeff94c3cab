// Fuzz support: whether a target reads its file with the record checks off.
// The input chooses; STFUZZ_CHECKS=on or off overrides the choice, so that
// a campaign can run in one mode.
#pragma once

#include <cstdlib>
#include <cstring>

namespace stfuzz {

inline bool checks_off(bool chosenByInput) {
  static const char* const forced = std::getenv("STFUZZ_CHECKS");
  return forced != nullptr ? std::strcmp(forced, "off") == 0 : chosenByInput;
}

}  // namespace stfuzz

// Message bodies that more than one test program builds.  No test framework
// here: the fuzz target includes this too.
#pragma once

#include "stp_bmsg.h"

namespace stptest {

// The ascii body of a plugin's negotiation (the golden vector "negotiate"):
// name, version stamp and flags, a tag list and one message description.
inline void putNegotiateBody(STPMessage& m) {
  m.putAsciiWord("name", "plugin");
  m.putAsciiQuoted("vstamp", "1");
  m.putAsciiInt("flags", 0);
  m.beginAsciiArray("tags", 2);
  m.putAsciiWordValue("a");
  m.putAsciiWordValue("b");
  m.endAsciiArray();
  m.beginAsciiArray("msgs", 1);
  m.beginAsciiGroupValue();
  m.putAsciiInt("id", 0);
  m.putAsciiWord("name", "M");
  m.putAsciiInt("flags", 0x12);
  m.endAsciiGroup();
  m.endAsciiArray();
}

}  // namespace stptest

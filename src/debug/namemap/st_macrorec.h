// Records that name maps and debug objects share: attributes and #define
// macros.  One definition serves both tables so that the program holds a
// single layout per name.
#pragma once

#include <cstdint>

struct STDnm;
struct STDbg;

// A name/value pair of string indexes ("scope.wchar_size" and the like).
// No owner link.
struct STAttribute {
  int64_t name;
  int64_t value;
};

// A #define macro.  The owner is a name map when flag bit 0 is set (every
// macro a name map reads has it set, and its iFile is a name-map source-file
// index), a debug object otherwise (a debug object clears the bit on read).
// HashDefineHashs entries are int32_t HashDefines indexes, -1 for an empty
// bucket.
struct STHashDefine {
  int64_t name;
  int64_t value;  // the replacement text
  int32_t iFile;
  int32_t iLine;
  int32_t iCol;
  int32_t iPrev;  // previous define in the same bucket, -1 ends the chain
  union {
    STDnm* dnm;
    STDbg* dbg;
  };
  uint8_t flags;
};

enum : uint8_t { ST_HASHDEFINE_FROM_FILE = 1 };

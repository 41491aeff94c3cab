// The integer evaluator of the preprocessor's %if, %elif and %eval lines:
// C-like expressions over unsigned 64-bit values, with identifiers and
// function calls resolved through a client.
//
// Operators, loosest first: "," ; "?:" ; "||" ; "&&" ; "|" ; "^" ; "&" ;
// "==" "!=" ; "<" "<=" ">" ">=" (unsigned) ; "<<" ">>" (count modulo 64) ;
// "+" "-" ; "*" ; unary "+" "-" "!".  Operators of equal precedence group
// to the right (10 - 3 - 2 is 9).  There is no division, remainder or
// complement.  Numbers are read with ut_parse_size (K, M, G suffixes).
//
// In skipping mode identifiers are not looked up, so that untaken branches
// cause no lookups and no undefined-name messages.  Errors are reported with
// gen_error and make the failing level answer 0.
#pragma once

#include <cstdint>

#include "gen_mem.h"

class UTStringList;

class ut_simple_integer_evaluator_client_interface {
 public:
  virtual ~ut_simple_integer_evaluator_client_interface() = default;
  // The text of a macro, or null.
  virtual const char* lookupIdentifier(const char* name, bool skipping) = 0;
  // The value of a builtin function; argv holds argc texts.
  virtual uint64_t callFunction(const char* name, int argc, char** argv,
                                bool skipping) = 0;
};

// One token.  Texts (identifier and quoted kinds) are owned.
struct ut_eval_token {
  enum Kind : uint32_t {
    kEnd = 0, kOther = 1, kIdent = 2, kQuoted = 3, kNumber = 4, kOpen = 5,
    kClose = 6, kComma = 7, kColon = 8, kQuestion = 9, kOrOr = 10, kAndAnd = 11,
    kOr = 12, kXor = 13, kAnd = 14, kCompare = 15, kShift = 16, kAdd = 17,
    kMul = 18, kNot = 19,
  };
  uint32_t kind = kEnd;
  uint32_t precedence = 0;
  union {
    uint64_t number;
    char* text;
    int32_t variant;        // "+"/"-" and "<<"/">>": 1 for "-" and ">>"
    int32_t results[2];     // comparisons: the three-way results that hold
  } payload{};

  ut_eval_token() = default;
  ~ut_eval_token() { clear(); }
  ut_eval_token(const ut_eval_token&) = delete;
  ut_eval_token& operator=(const ut_eval_token&) = delete;
  void clear();
};

class ut_simple_integer_evaluator : public gen_object {
 public:
  // Nesting depth (parentheses, unary operators and macro values) beyond
  // which an expression is refused rather than risking the stack.
  static constexpr int kMaxDepth = 256;
  static constexpr int kMaxArguments = 12;

  explicit ut_simple_integer_evaluator(
      ut_simple_integer_evaluator_client_interface* client)
      : client_(client) {}

  uint64_t evaluate(const char* text, bool skipping);
  uint64_t parseExpression(const char** cursor, uint32_t minPrecedence,
                           UTStringList* guard, bool skipping);
  // Reads the token at *cursor into token and advances the cursor.
  static void nextToken(ut_eval_token& token, const char** cursor);
  static void peekToken(ut_eval_token& token, const char* cursor);

 private:
  ut_simple_integer_evaluator_client_interface* client_;
  int depth_ = 0;
  bool abandoned_ = false;  // the depth limit was hit: unwind silently
  bool failed_ = false;     // the primary being read has failed

  // Reports the near message and answers 0.
  uint64_t report(const char* position);
  // The same, and marks the primary being read as failed.
  uint64_t syntaxError(const char* position);
  uint64_t primary(const char** cursor, const char* errorPosition,
                   UTStringList* guard, bool skipping);
  uint64_t call(const char* name, const char** cursor, const char* errorPosition,
                bool skipping);
};

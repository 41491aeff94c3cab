// Integer evaluator: precedence climbing over the text itself.
#include "ut_evaluator.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "gen_out.h"
#include "gen_str.h"
#include "ut_parser_text.h"
#include "ut_stringlist.h"

// The kind decides whether the token owns payload.text, so it is tested before it is reset. Ending
// on kEnd makes a second clear harmless, and call() relies on it to keep a text by changing the
// kind first.
void ut_eval_token::clear() {
  if (kind == kIdent || kind == kQuoted) gen_hook_free(payload.text);
  kind = kEnd;
  precedence = 0;
  payload.number = 0;
}

namespace {

void setOp(ut_eval_token& t, uint32_t kind, uint32_t precedence) {
  t.kind = kind;
  t.precedence = precedence;
}

// The two results are the outcomes of a three-way comparison (-1 less, 0 equal, 1 greater) for
// which the operator holds. "<=" passes -1 and 0; "==" has one such outcome and passes 0 twice.
void setCompare(ut_eval_token& t, uint32_t precedence, int a, int b) {
  setOp(t, ut_eval_token::kCompare, precedence);
  t.payload.results[0] = a;
  t.payload.results[1] = b;
}

}  // namespace

// Frees what the token held, so one token can be reused in a loop. Two-character operators are
// tested before their one-character prefixes, otherwise "<=" would be read as "<" and a stray "=".
void ut_simple_integer_evaluator::nextToken(ut_eval_token& t, const char** cursor) {
  t.clear();
  const char* p = *cursor;
  while (*p == ' ' || *p == '\t') ++p;
  const char c = *p;
  // The second character is read only when the first is not the terminator, which keeps the
  // look-ahead inside the text.
  const char d = c ? p[1] : 0;
  int len = 1;
  if (c == 0) {
    // The cursor stays on the terminator, so reading again at the end gives kEnd again.
    len = 0;
  } else if (c == '|' && d == '|') {
    setOp(t, ut_eval_token::kOrOr, 3), len = 2;
  } else if (c == '&' && d == '&') {
    setOp(t, ut_eval_token::kAndAnd, 4), len = 2;
  } else if (c == '=' && d == '=') {
    setCompare(t, 8, 0, 0), len = 2;
  } else if (c == '!' && d == '=') {
    setCompare(t, 8, -1, 1), len = 2;
  } else if (c == '<' && d == '=') {
    setCompare(t, 9, -1, 0), len = 2;
  } else if (c == '>' && d == '=') {
    setCompare(t, 9, 1, 0), len = 2;
  } else if ((c == '<' && d == '<') || (c == '>' && d == '>')) {
    setOp(t, ut_eval_token::kShift, 10), len = 2;
    t.payload.variant = c == '>';
  } else if (c == '<') {
    setCompare(t, 9, -1, -1);
  } else if (c == '>') {
    setCompare(t, 9, 1, 1);
  } else if (c == '(') {
    setOp(t, ut_eval_token::kOpen, 0);
  } else if (c == ')') {
    setOp(t, ut_eval_token::kClose, 0);
  } else if (c == ',') {
    setOp(t, ut_eval_token::kComma, 1);
  } else if (c == ':') {
    setOp(t, ut_eval_token::kColon, 2);
  } else if (c == '?') {
    setOp(t, ut_eval_token::kQuestion, 2);
  } else if (c == '|') {
    setOp(t, ut_eval_token::kOr, 5);
  } else if (c == '^') {
    setOp(t, ut_eval_token::kXor, 6);
  } else if (c == '&') {
    setOp(t, ut_eval_token::kAnd, 7);
  } else if (c == '+' || c == '-') {
    setOp(t, ut_eval_token::kAdd, 11);
    t.payload.variant = c == '-';
  } else if (c == '*') {
    setOp(t, ut_eval_token::kMul, 12);
  } else if (c == '!') {
    setOp(t, ut_eval_token::kNot, 14);
  } else if (ut_is_ident_start(c)) {
    const char* e = nullptr;
    t.payload.text = ut_ident_dup(p, &e);
    t.kind = ut_eval_token::kIdent;
    len = static_cast<int>(e - p);
  } else if (c == '"') {
    const char* e = nullptr;
    t.payload.text = ut_unquote_dup(p, &e);
    t.kind = ut_eval_token::kQuoted;
    len = static_cast<int>(e - p);
  } else if (ut_is_digit(c)) {
    const char* e = nullptr;
    t.payload.number = ut_parse_size(p, &e);
    t.kind = ut_eval_token::kNumber;
    len = static_cast<int>(e - p);
  } else {
    // A character without a case above, such as a lone "=", ends in a parse error wherever the
    // parser meets it.
    setOp(t, ut_eval_token::kOther, 0);
  }
  *cursor = p + len;
}

// Works on its own copy of the cursor, so the caller's position does not move. The token still
// owns any text read.
void ut_simple_integer_evaluator::peekToken(ut_eval_token& token, const char* cursor) {
  nextToken(token, &cursor);
}

uint64_t ut_simple_integer_evaluator::evaluate(const char* text, bool skipping) {
  UTStringList guard;
  const char* cursor = text ? text : "";
  // Reset for each evaluation; a leftover abandoned_ would silence errors and make the result 0.
  depth_ = 0;
  abandoned_ = false;
  failed_ = false;
  return parseExpression(&cursor, 0, &guard, skipping);
}

uint64_t ut_simple_integer_evaluator::report(const char* position) {
  if (!abandoned_) gen_error("parse error: near: \"%s\"", position ? position : "");
  return 0;
}

// Unlike report() alone, this also sets failed_, which tells the enclosing parseExpression that
// the 0 is no operand value.
uint64_t ut_simple_integer_evaluator::syntaxError(const char* position) {
  failed_ = true;
  return report(position);
}

namespace {

// Counts one level of nesting for as long as it lives.
struct DepthScope {
  int& depth;
  explicit DepthScope(int& d) : depth(d) { ++depth; }
  ~DepthScope() { --depth; }
};

}  // namespace

// Reads one operand, then folds in operators whose precedence is at least min, leaving weaker ones
// for the caller. In "2 * 3 + 4" the right side of "*" is parsed with min 12, meets "+" (11) and
// returns 3; the outer loop makes 6, then 10.
uint64_t ut_simple_integer_evaluator::parseExpression(const char** cursor,
                                                      uint32_t min,
                                                      UTStringList* guard,
                                                      bool skipping) {
  const char* errorPosition = *cursor;
  if (abandoned_) return 0;
  DepthScope scope(depth_);
  if (depth_ > kMaxDepth) {
    // Reported before abandoned_ is set, because report() is silent afterwards. The flag then
    // unwinds the levels above without further messages.
    report(errorPosition);
    abandoned_ = true;
    return 0;
  }
  uint64_t v = primary(cursor, errorPosition, guard, skipping);
  // Needed even though a nested call gave 0: a "!" in primary() would have turned that 0 into 1.
  if (abandoned_) return 0;
  if (failed_) {  // the primary itself failed: this level answers 0
    failed_ = false;
    return 0;
  }
  ut_eval_token op;
  for (;;) {
    // Only a peek, so that a closing parenthesis, a colon or a weaker operator is still there for
    // the caller.
    peekToken(op, *cursor);
    if (op.kind == ut_eval_token::kEnd || op.kind == ut_eval_token::kClose ||
        op.kind == ut_eval_token::kColon)
      return v;
    if ((op.kind >= ut_eval_token::kOther && op.kind <= ut_eval_token::kOpen) ||
        op.kind == ut_eval_token::kNot)
      return report(errorPosition);
    if (op.precedence < min) return v;
    while (**cursor == ' ' || **cursor == '\t') ++*cursor;
    // From here on, errors quote the text starting at this operator.
    errorPosition = *cursor;
    nextToken(op, cursor);
    bool rightSkipping = skipping;
    // The right side is parsed even when it cannot matter, since the cursor has to get past it.
    // Skipping just keeps identifiers in it from being looked up, as for X in "0 && X".
    if ((op.kind == ut_eval_token::kAndAnd && v == 0) ||
        (op.kind == ut_eval_token::kOrOr && v != 0) ||
        (op.kind == ut_eval_token::kQuestion && v == 0))
      rightSkipping = true;
    const uint64_t r = parseExpression(cursor, op.precedence, guard, rightSkipping);
    if (abandoned_) return 0;
    switch (op.kind) {
      case ut_eval_token::kComma:
        v = r;
        break;
      case ut_eval_token::kQuestion: {
        ut_eval_token colon;
        nextToken(colon, cursor);
        if (colon.kind != ut_eval_token::kColon) return report(errorPosition);
        // The branch not chosen is parsed with skipping on: in "1 ? 5 : X", v is 1, so X is not
        // looked up.
        const uint64_t f = parseExpression(cursor, 2, guard, skipping || v != 0);
        if (abandoned_) return 0;
        v = v != 0 ? r : f;
        break;
      }
      case ut_eval_token::kOrOr: v = (v != 0 || r != 0) ? 1 : 0; break;
      case ut_eval_token::kAndAnd: v = (v != 0 && r != 0) ? 1 : 0; break;
      case ut_eval_token::kOr: v |= r; break;
      case ut_eval_token::kXor: v ^= r; break;
      case ut_eval_token::kAnd: v &= r; break;
      case ut_eval_token::kCompare: {
        const int three = v < r ? -1 : (v > r ? 1 : 0);
        // For "3 <= 5" three is -1, which matches the first stored result, giving 1.
        v = (three == op.payload.results[0] || three == op.payload.results[1]) ? 1 : 0;
        break;
      }
      case ut_eval_token::kShift:
        // Shifting a 64-bit value by 64 or more is undefined in C++, so the count is masked: "1 <<
        // 65" shifts by 1 and gives 2.
        v = op.payload.variant ? v >> (r & 63) : v << (r & 63);
        break;
      case ut_eval_token::kAdd: v = op.payload.variant ? v - r : v + r; break;
      case ut_eval_token::kMul: v *= r; break;
      default: return report(errorPosition);
    }
  }
}

uint64_t ut_simple_integer_evaluator::primary(const char** cursor,
                                              const char* errorPosition,
                                              UTStringList* guard, bool skipping) {
  ut_eval_token t;
  nextToken(t, cursor);
  switch (t.kind) {
    case ut_eval_token::kOpen: {
      const uint64_t v = parseExpression(cursor, 0, guard, skipping);
      if (abandoned_) return 0;
      ut_eval_token close;
      nextToken(close, cursor);
      if (close.kind != ut_eval_token::kClose) return syntaxError(errorPosition);
      return v;
    }
    case ut_eval_token::kAdd: {
      // Minimum 13 lies above "*" (12), so in "-2 * 3" the sign takes just the 2. Negation wraps
      // modulo 2^64.
      const uint64_t v = parseExpression(cursor, 13, guard, skipping);
      return t.payload.variant ? 0 - v : v;
    }
    case ut_eval_token::kNot:
      return parseExpression(cursor, 14, guard, skipping) == 0 ? 1 : 0;
    case ut_eval_token::kNumber:
      return t.payload.number;
    case ut_eval_token::kIdent: {
      ut_eval_token next;
      peekToken(next, *cursor);
      // A name followed by "(" is a call even while skipping; call() must still consume the
      // arguments and passes the flag on.
      if (next.kind == ut_eval_token::kOpen)
        return call(t.payload.text, cursor, errorPosition, skipping);
      if (skipping || !client_) return 0;
      const char* text = client_->lookupIdentifier(t.payload.text, false);
      if (!text || !*text) return 0;
      const char* end = nullptr;
      const uint64_t n = ut_parse_size(text, &end);
      // A value that is a number to its last character needs no parsing and no guard entry.
      if (end != text && *end == 0) return n;
      // The guard holds the value texts now being expanded. With A defined as B and B as A, the
      // text "B" turns up a second time and stops the loop.
      if (guard->find(text)) {
        gen_error("parse error: infinite recursion");
        return syntaxError(errorPosition);
      }
      UTStringList::Node* entry = guard->append(text);
      // The macro's value is evaluated on a copy of its own, so that the
      // text stays put whatever the lookups below do to the table.
      const UTString value(entry->value);
      const char* inner = value.c_str();
      const uint64_t v = parseExpression(&inner, 0, guard, skipping);
      // Removed once expanded, so the same macro may appear again later, as in "A + A".
      guard->remove(entry);
      return v;
    }
    default:
      return syntaxError(errorPosition);
  }
}

// Arguments are single identifiers, quoted texts or numbers, handed over as text; identifiers are
// not looked up here.
uint64_t ut_simple_integer_evaluator::call(const char* name, const char** cursor,
                                           const char* errorPosition, bool skipping) {
  ut_eval_token t;
  nextToken(t, cursor);  // the "("
  // The extra zeroed slot keeps a null after the last argument, even with kMaxArguments of them.
  char* argv[kMaxArguments + 1] = {};
  int argc = 0;
  bool failed = false;
  bool needArgument = false;
  for (;;) {
    nextToken(t, cursor);
    // "f()" is accepted with no arguments, but in "f(1,)" the comma demands another one, so the
    // parenthesis counts as an error.
    if (t.kind == ut_eval_token::kClose && !needArgument) break;
    char* arg = nullptr;
    if (t.kind == ut_eval_token::kIdent || t.kind == ut_eval_token::kQuoted) {
      arg = t.payload.text;
      t.kind = ut_eval_token::kEnd;  // the text now belongs to argv
    } else if (t.kind == ut_eval_token::kNumber) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%" PRId64, static_cast<int64_t>(t.payload.number));
      arg = gen_strdup(buf);
    } else {
      failed = true;
      break;
    }
    if (argc == kMaxArguments) {
      // The token gave this text up and argv has not taken it, so it must be freed here.
      gen_hook_free(arg);
      gen_error("parse error: too many arguments");
      failed = true;
      break;
    }
    argv[argc++] = arg;
    ut_eval_token next;
    peekToken(next, *cursor);
    needArgument = next.kind == ut_eval_token::kComma;
    if (needArgument) nextToken(next, cursor);
  }
  uint64_t v = 0;
  if (failed)
    syntaxError(errorPosition);
  else if (client_)
    v = client_->callFunction(name, argc, argv, skipping);
  // Runs on failure as well, freeing the arguments gathered so far. The client's pointers end
  // here.
  for (int i = 0; i < argc; ++i) gen_hook_free(argv[i]);
  return v;
}

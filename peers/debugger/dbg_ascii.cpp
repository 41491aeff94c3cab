/*
 * Reads and writes the "key:value " text of control messages. Reading is a recursive descent over
 * one shared position: items() reads a key and hands over to value(), which calls items() again
 * for a group and itself for array elements. The first failure is kept with its offset and passed
 * up as false, and the caller's node is assigned only after the whole text has parsed. The writers
 * append to a string, ending each item with a blank so that calls can be chained, and escape
 * quoted text in the way value() undoes.
 */
#include "dbg_ascii.h"

#include <cstdio>

namespace vekdbg {

// A linear search in which the first of several equal keys wins. The pointer refers into this node
// and lasts as long as its items are unchanged.
const AsciiNode* AsciiNode::item(const std::string& key) const {
  for (const auto& i : items)
    if (i.first == key) return &i.second;
  return nullptr;
}

// Writes *out only on success. The sign comes before the prefix, and a negative number is stored
// in two's complement: "-0x10" gives 2^64 - 16. A lone sign or a bare "0x" is refused.
bool AsciiNode::number(uint64_t* out) const {
  if (kind != Kind::Word || text.empty()) return false;
  size_t i = 0;
  bool neg = false;
  if (text[0] == '-' || text[0] == '+') {
    neg = text[0] == '-';
    i = 1;
  }
  uint64_t v = 0;
  bool hex = text.size() > i + 1 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X');
  if (hex) i += 2;
  if (i >= text.size()) return false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    v = v * (hex ? 16 : 10) + d;
  }
  *out = neg ? uint64_t(0) - v : v;
  return true;
}

namespace {

class Parser {
 public:
  explicit Parser(const std::string& t) : t_(t) {}
  bool items(std::vector<std::pair<std::string, AsciiNode>>& out, char close, int depth);
  std::string error;
  size_t pos = 0;

 private:
  void spaces() {
    while (pos < t_.size() && t_[pos] == ' ') ++pos;
  }
  bool value(AsciiNode& n, int depth);
  // Keeps the first message, and returns false so that a caller can fail and return in one
  // statement.
  bool fail(const std::string& what) {
    if (error.empty()) error = what + " at offset " + std::to_string(pos);
    return false;
  }
  // A reference, so the text must outlive the parser; parse_ascii holds it in a local for that.
  const std::string& t_;
};

bool Parser::value(AsciiNode& n, int depth) {
  // Bounds the recursion for deeply nested input. Top-level values have depth 0 and each enclosing
  // group or array adds one.
  if (depth > 32) return fail("nesting too deep");
  spaces();
  if (pos >= t_.size()) return fail("value missing");
  char c = t_[pos];
  if (c == '"') {
    n.kind = AsciiNode::Kind::Quoted;
    ++pos;
    while (true) {
      if (pos >= t_.size()) return fail("unterminated quoted text");
      char d = t_[pos++];
      if (d == '"') break;
      if (d == '\\' && pos < t_.size()) {
        // After a backslash 'n' means a newline; any other character stands for itself, which
        // covers the quote and the backslash.
        char e = t_[pos++];
        n.text += e == 'n' ? '\n' : e;
      } else {
        n.text += d;
      }
    }
    return true;
  }
  if (c == '{') {
    n.kind = AsciiNode::Kind::Group;
    ++pos;
    return items(n.items, '}', depth + 1);
  }
  if (c == '(' || c == '[') {
    n.kind = AsciiNode::Kind::Array;
    if (c == '(') {
      ++pos;
      AsciiNode w;
      size_t start = pos;
      spaces();
      start = pos;
      while (pos < t_.size() && t_[pos] != ')' && t_[pos] != ' ') ++pos;
      // w keeps its default kind Word, which number() requires. For "(0x2 )[ a b ]" the count
      // becomes 2; it is stored without being compared with the values that follow.
      w.text = t_.substr(start, pos - start);
      spaces();
      if (pos >= t_.size() || t_[pos] != ')' || !w.number(&n.count)) return fail("bad array count");
      n.hasCount = true;
      ++pos;
      spaces();
      if (pos >= t_.size() || t_[pos] != '[') return fail("array count without '['");
    }
    ++pos;
    while (true) {
      spaces();
      if (pos >= t_.size()) return fail("unterminated array");
      if (t_[pos] == ']') {
        ++pos;
        return true;
      }
      AsciiNode v;
      if (!value(v, depth + 1)) return false;
      n.values.push_back(std::move(v));
    }
  }
  size_t start = pos;
  while (pos < t_.size() && t_[pos] != ' ' && t_[pos] != '}' && t_[pos] != ']') ++pos;
  n.kind = AsciiNode::Kind::Word;
  n.text = t_.substr(start, pos - start);
  return true;
}

bool Parser::items(std::vector<std::pair<std::string, AsciiNode>>& out, char close, int depth) {
  while (true) {
    spaces();
    // A close of 0 marks the top level, where the end of the text is the normal end; inside a
    // group it is an error.
    if (pos >= t_.size()) return close == 0 ? true : fail("unterminated group");
    if (t_[pos] == close) {
      ++pos;
      return true;
    }
    size_t start = pos;
    while (pos < t_.size() && t_[pos] != ':' && t_[pos] != ' ') ++pos;
    if (pos >= t_.size() || t_[pos] != ':') return fail("item without ':'");
    std::string key = t_.substr(start, pos - start);
    ++pos;
    AsciiNode v;
    if (!value(v, depth)) return false;
    out.emplace_back(std::move(key), std::move(v));
  }
}

}  // namespace

bool parse_ascii(const std::string& text, AsciiNode* out, std::string* error) {
  // Cuts at the first NUL; without one, find answers npos and the whole text is taken.
  std::string t = text.substr(0, text.find('\0'));
  Parser p(t);
  AsciiNode root;
  root.kind = AsciiNode::Kind::Group;
  if (!p.items(root.items, 0, 0)) {
    if (error) *error = p.error;
    return false;
  }
  *out = std::move(root);
  return true;
}

void ascii_int(std::string& s, const std::string& key, uint32_t v) {
  // The longest result, "0xffffffff " with its NUL, takes 12 bytes.
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%x ", v);
  s += key + ":" + buf;
}

void ascii_word(std::string& s, const std::string& key, const std::string& w) { s += key + ":" + w + " "; }

void ascii_quoted(std::string& s, const std::string& key, const std::string& t) {
  s += key + ":\"";
  for (char c : t) {
    if (c == '\\' || c == '"') s += '\\';
    if (c == '\n') {
      s += "\\n";
      continue;
    }
    s += c;
  }
  s += "\" ";
}

}  // namespace vekdbg

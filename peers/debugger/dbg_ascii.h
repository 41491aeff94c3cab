// The ascii bodies of control messages (negotiation and interface), as the
// test debugger writes and reads them: items "key:value" separated by
// spaces; values are bare words, numbers ("0x%x "), quoted strings, groups
// "{ ... }" and arrays "(count )[ ... ]".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vekdbg {

struct AsciiNode {
  enum class Kind { Word, Quoted, Group, Array };
  Kind kind = Kind::Word;
  std::string text;  // word or quoted text (escapes undone)
  bool hasCount = false;
  uint64_t count = 0;  // an array's "(count )" prefix
  std::vector<std::pair<std::string, AsciiNode>> items;  // group items
  std::vector<AsciiNode> values;                         // array values

  const AsciiNode* item(const std::string& key) const;
  // A word read as a number: "0x" hexadecimal, or decimal, optional sign.
  bool number(uint64_t* out) const;
};

// Parses a body text (up to its first NUL) into a group of items.  Returns
// false with *error for text that does not follow the grammar.
bool parse_ascii(const std::string& text, AsciiNode* out, std::string* error);

// Writers that append to a text.
void ascii_int(std::string& s, const std::string& key, uint32_t v);          // key:0x%x
void ascii_word(std::string& s, const std::string& key, const std::string& w);
void ascii_quoted(std::string& s, const std::string& key, const std::string& t);

}  // namespace vekdbg

// The test debugger's own catalogue of the CPU-service protocol, read from
// the golden format file (one line per message: "request N Name \"fmt\"" or
// "host N Name \"fmt\"") with its own parser of the format language, and
// the typed codec that writes and reads message fields by those formats.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "dbg_value.h"
#include "dbg_wire.h"

namespace vekdbg {

struct FieldDef;

struct FieldType {
  enum class Kind { U1, U2, U4, U8, R8, Str, Addr, Handle, Record, List, FixedArray, DynArray };
  Kind kind = Kind::U4;
  std::vector<FieldDef> fields;             // Record
  std::shared_ptr<const FieldType> element;  // List element
  std::string countField;                    // List, DynArray
  unsigned elemSize = 0;                     // FixedArray, DynArray
  unsigned fixedCount = 0;                   // FixedArray
};

struct FieldDef {
  std::string name;
  FieldType type;
};

struct MessageFormat {
  std::string name;
  std::string fmt;  // the text as written
  unsigned index = 0;
  std::vector<FieldDef> inputs, outputs;
};

// Parses one format text; throws std::runtime_error with the position for
// a text outside the language.
MessageFormat parse_format(const std::string& name, const std::string& fmt);

class Catalogue {
 public:
  // From the text of the golden file; throws std::runtime_error on a line
  // it cannot read.
  static Catalogue from_text(const std::string& text);
  static Catalogue from_file(const std::string& path);
  // The golden file as it was when the debugger was built.
  static const Catalogue& builtin();

  const std::vector<MessageFormat>& requests() const { return requests_; }
  const std::vector<MessageFormat>& hosts() const { return hosts_; }
  const MessageFormat* request(const std::string& name) const;
  const MessageFormat* host(const std::string& name) const;
  // Every field name of both catalogues, sorted in byte order (the service's
  // dictionary).
  const std::vector<std::string>& field_names() const { return names_; }

 private:
  std::vector<MessageFormat> requests_, hosts_;
  std::vector<std::string> names_;
  // Positions by name (the first message of a name), for the lookups made
  // on every request.
  std::unordered_map<std::string, size_t> requestAt_, hostAt_;
};

// A field dictionary: names in byte order, a name's number is its index.
class Dictionary {
 public:
  Dictionary() = default;
  explicit Dictionary(std::vector<std::string> sortedNames);
  int32_t number(const std::string& name) const;  // -1 when absent
  const std::string* name(int32_t number) const;
  const std::vector<std::string>& names() const { return names_; }

  // The numbers of a list of field definitions, remembered by the list's
  // address so that a message's names are looked up once, not on every
  // message.  Entry i is the number of defs[i]; -2 until it is known.
  // Every use checks the entry against the name (number_at), so a list
  // that lived at a reused address cannot mislead.
  std::vector<int32_t>& numbers_for(const std::vector<FieldDef>& defs) const;
  int32_t number_at(std::vector<int32_t>& numbers, size_t i, const std::string& name) const {
    int32_t n = numbers[i];
    if (n >= 0 && names_[size_t(n)] == name) return n;
    return numbers[i] = number(name);
  }
  // Forgets the remembered lists when there are many (between messages).
  void trim_numbers() const {
    if (numbers_.size() > 1024) numbers_.clear();
  }

 private:
  std::vector<std::string> names_;
  std::unordered_map<std::string, int32_t> index_;
  mutable std::unordered_map<const std::vector<FieldDef>*, std::vector<int32_t>> numbers_;
};

// Writes fields of a record by their definitions, each under the writer's
// own number for its name (names the writer's dictionary lacks are not
// written).  A field the record does not hold is left out, except a count
// field whose list or array is given: it is written as the element count.
void encode_fields(PacketWriter& w, const std::vector<FieldDef>& defs, const Value& record,
                   const Dictionary& mine);

// Reads fields of a scope by their definitions, looking each name up under
// the peer's number for it; fields the scope lacks are left out of the
// result.  Damage found on the way is appended to *problems.
Value decode_fields(Scope& scope, const std::vector<FieldDef>& defs, const Dictionary& peer,
                    std::vector<std::string>* problems);

}  // namespace vekdbg

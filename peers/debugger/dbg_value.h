// Values of the test debugger: a decoded or to-be-encoded message field.
// A message's fields form one record; records hold named fields in order,
// lists hold elements, arrays hold integers.  A field that a message does
// not carry is simply not in its record (find() answers null, get() an
// absent value).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vekdbg {

class Value {
 public:
  enum class Kind { Absent, UInt, Real, Str, Addr, Handle, Record, List, Array };

  Value() = default;
  static Value u(uint64_t v);
  static Value real(double v);
  static Value str(const std::string& s);
  static Value null_str();  // a string field that travels with length 0
  static Value addr(uint64_t a);
  static Value invalid_addr() { return addr(~0ull); }
  static Value handle(uint64_t h);
  static Value rec(std::initializer_list<std::pair<std::string, Value>> fields = {});
  static Value list(std::vector<Value> elements = {});
  static Value array(std::vector<uint64_t> elements = {});

  Kind kind() const { return kind_; }
  bool absent() const { return kind_ == Kind::Absent; }

  // Scalars; an absent value reads 0, "" or the address 0, as the wire does.
  uint64_t as_u() const { return num_; }
  int64_t as_i32() const { return static_cast<int32_t>(static_cast<uint32_t>(num_)); }
  double as_real() const { return real_; }
  uint64_t as_addr() const { return num_; }
  const std::string& as_str() const { return text_; }
  bool is_null_str() const { return kind_ != Kind::Str || null_; }

  // Records.
  // Names are looked up as views: a literal needs no string made of it.
  bool has(std::string_view name) const { return find(name) != nullptr; }
  const Value* find(std::string_view name) const;
  Value* find(std::string_view name);
  const Value& get(std::string_view name) const;  // absent when missing
  Value& operator[](const std::string& name);       // makes a record field
  const Value& operator[](const std::string& name) const { return get(name); }
  void erase(const std::string& name);
  const std::vector<std::pair<std::string, Value>>& fields() const { return fields_; }
  std::vector<std::pair<std::string, Value>>& fields() { return fields_; }

  // Lists and arrays.
  const std::vector<Value>& elements() const { return elements_; }
  std::vector<Value>& elements() { return elements_; }
  const std::vector<uint64_t>& items() const { return items_; }
  std::vector<uint64_t>& items() { return items_; }
  // The element count a list or counted array claims on the wire, when it
  // differs from the elements it holds (written by fault injection, or read
  // from a peer that sent more than it claimed).
  bool has_claimed() const { return claimed_set_; }
  uint64_t claimed() const { return claimed_set_ ? claimed_ : count(); }
  Value& set_claimed(uint64_t n) {
    claimed_ = n;
    claimed_set_ = true;
    return *this;
  }
  uint64_t count() const { return kind_ == Kind::Array ? items_.size() : elements_.size(); }

  // One-line text form, for logs and the command-line program.
  std::string to_string() const;

 private:
  Kind kind_ = Kind::Absent;
  uint64_t num_ = 0;
  double real_ = 0;
  bool null_ = false;
  std::string text_;
  std::vector<std::pair<std::string, Value>> fields_;
  std::vector<Value> elements_;
  std::vector<uint64_t> items_;
  uint64_t claimed_ = 0;
  bool claimed_set_ = false;
};

}  // namespace vekdbg

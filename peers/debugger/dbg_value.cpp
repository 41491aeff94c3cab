/*
 * Builds, searches and prints the debugger's values. Each factory sets a kind and fills the
 * storage which that kind uses; integers, addresses and handles share num_ and differ only in kind
 * and printed form. Records are vectors of name and value pairs searched from the front, so field
 * order is kept, and to_string() recurses through records and lists.
 */
#include "dbg_value.h"

#include <cstdio>

namespace vekdbg {

Value Value::u(uint64_t v) {
  Value x;
  x.kind_ = Kind::UInt;
  x.num_ = v;
  return x;
}

Value Value::real(double v) {
  Value x;
  x.kind_ = Kind::Real;
  x.real_ = v;
  return x;
}

Value Value::str(const std::string& s) {
  Value x;
  x.kind_ = Kind::Str;
  x.text_ = s;
  return x;
}

Value Value::null_str() {
  Value x;
  x.kind_ = Kind::Str;
  x.null_ = true;
  return x;
}

Value Value::addr(uint64_t a) {
  Value x;
  x.kind_ = Kind::Addr;
  x.num_ = a;
  return x;
}

Value Value::handle(uint64_t h) {
  Value x;
  x.kind_ = Kind::Handle;
  x.num_ = h;
  return x;
}

Value Value::rec(std::initializer_list<std::pair<std::string, Value>> fields) {
  Value x;
  x.kind_ = Kind::Record;
  x.fields_.reserve(fields.size());
  // Going through operator[] makes a repeated name overwrite the earlier value while keeping its
  // first position.
  for (const auto& f : fields) x[f.first] = f.second;
  return x;
}

Value Value::list(std::vector<Value> elements) {
  Value x;
  x.kind_ = Kind::List;
  x.elements_ = std::move(elements);
  return x;
}

Value Value::array(std::vector<uint64_t> elements) {
  Value x;
  x.kind_ = Kind::Array;
  x.items_ = std::move(elements);
  return x;
}

const Value* Value::find(std::string_view name) const {
  for (const auto& f : fields_)
    if (f.first == name) return &f.second;
  return nullptr;
}

Value* Value::find(std::string_view name) {
  for (auto& f : fields_)
    if (f.first == name) return &f.second;
  return nullptr;
}

const Value& Value::get(std::string_view name) const {
  // One shared absent value outlives each call, so the reference stays valid and lookups can be
  // chained through missing fields.
  static const Value absent;
  const Value* v = find(name);
  return v ? *v : absent;
}

Value& Value::operator[](const std::string& name) {
  // Only an absent value turns into a record; other kinds keep their kind.
  if (kind_ == Kind::Absent) kind_ = Kind::Record;
  if (Value* v = find(name)) return *v;
  // Appending may move the vector's storage, so references to fields obtained earlier must not be
  // used after a new name is added.
  fields_.emplace_back(name, Value());
  return fields_.back().second;
}

void Value::erase(const std::string& name) {
  for (auto it = fields_.begin(); it != fields_.end(); ++it)
    if (it->first == name) {
      fields_.erase(it);
      // The erase invalidates the iterator, so the loop must end here.
      return;
    }
}

std::string Value::to_string() const {
  char buf[64];
  switch (kind_) {
    case Kind::Absent:
      return "<absent>";
    case Kind::UInt:
    case Kind::Addr:
      std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(num_));
      return buf;
    case Kind::Handle:
      // Handles print as 16 digits without a prefix: 0x1f gives 000000000000001f, where an integer
      // gives 0x1f.
      std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(num_));
      return buf;
    case Kind::Real:
      std::snprintf(buf, sizeof buf, "%g", real_);
      return buf;
    case Kind::Str:
      return null_ ? "null" : "\"" + text_ + "\"";
    case Kind::Record: {
      std::string s = "{";
      for (size_t i = 0; i < fields_.size(); ++i) {
        if (i) s += " ";
        s += fields_[i].first + ":" + fields_[i].second.to_string();
      }
      return s + "}";
    }
    case Kind::List: {
      std::string s = "[";
      for (size_t i = 0; i < elements_.size(); ++i) s += (i ? ", " : "") + elements_[i].to_string();
      return s + "]";
    }
    case Kind::Array: {
      std::string s = "(";
      for (size_t i = 0; i < items_.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%s0x%llx", i ? ", " : "", static_cast<unsigned long long>(items_[i]));
        s += buf;
      }
      return s + ")";
    }
  }
  // Reached only if kind_ holds none of the enumerators.
  return "";
}

}  // namespace vekdbg

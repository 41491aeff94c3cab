/*
 * Turns the text formats of messages into typed field definitions, and uses those to write Value
 * records into packets and to read packets back. FormatParser handles one format string; Catalogue
 * runs it over a whole file and gathers the field names, sorted and without duplicates. Dictionary
 * numbers such names by position, and the numbers serve as field tags: encoding uses the sender's
 * own dictionary, decoding the peer's. Lists are the exception, since they travel under two fixed
 * tags and are told apart by the order of the definitions.
 */
#include "dbg_catalogue.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern const char* const vekdbg_golden_fmt;  // generated from the golden file

namespace vekdbg {

namespace {

// Recursive descent over one format such as "adr:{} inst:%u4% | result:%u4% ": two inputs, then
// one output. Errors are thrown with the message name and offset. Both strings are held by
// reference, so the parser must not outlive them.
class FormatParser {
 public:
  FormatParser(const std::string& name, const std::string& t) : name_(name), t_(t) {}

  MessageFormat parse() {
    MessageFormat m;
    m.name = name_;
    m.fmt = t_;
    bool outputs = false;
    while (pos_ < t_.size()) {
      // Tested before field(), because ident() does not stop at '|' and would take it for the
      // start of a name.
      if (t_.compare(pos_, 2, "| ") == 0) {
        if (outputs) fail("second '|'");
        outputs = true;
        pos_ += 2;
        continue;
      }
      (outputs ? m.outputs : m.inputs).push_back(field(0));
      // A blank is required after every field, the last one included.
      expect(' ');
    }
    return m;
  }

 private:
  [[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("format of " + name_ + ": " + what + " at offset " + std::to_string(pos_));
  }
  void expect(char c) {
    if (pos_ >= t_.size() || t_[pos_] != c) fail(std::string("expected '") + c + "'");
    ++pos_;
  }
  // Moves on only after a complete match, so type() can try one spelling after another from the
  // same position.
  bool take(const char* s) {
    size_t n = std::char_traits<char>::length(s);
    if (t_.compare(pos_, n, s) != 0) return false;
    pos_ += n;
    return true;
  }
  // Reads up to a stop character and refuses an empty name. strchr also finds the terminator of
  // stops, so a NUL in the text ends a name too.
  std::string ident(const char* stops) {
    size_t start = pos_;
    while (pos_ < t_.size() && !std::strchr(stops, t_[pos_])) ++pos_;
    if (pos_ == start) fail("name expected");
    return t_.substr(start, pos_ - start);
  }
  unsigned scalar_size() {
    if (take("%u1%")) return 1;
    if (take("%u2%")) return 2;
    if (take("%u4%")) return 4;
    if (take("%u8%")) return 8;
    fail("element type expected");
  }
  FieldDef field(int depth) {
    FieldDef f;
    f.name = ident(": {}[]()");
    expect(':');
    f.type = type(f.name, depth);
    return f;
  }
  FieldType type(const std::string& name, int depth) {
    // Bounds the recursion through records and list elements.
    if (depth > 16) fail("nesting too deep");
    FieldType ty;
    using K = FieldType::Kind;
    if (take("%u1%")) ty.kind = K::U1;
    else if (take("%u2%")) ty.kind = K::U2;
    else if (take("%u4%")) ty.kind = K::U4;
    else if (take("%u8%")) ty.kind = K::U8;
    else if (take("%r8%")) ty.kind = K::R8;
    else if (take("%str%")) ty.kind = K::Str;
    else if (take("{}")) ty.kind = (name == "savedStates" || name == "genericSavedStates") ? K::Handle : K::Addr;
    else if (take("{")) {
      // "{}" was tried before "{", so it is read as an address or handle, not as a record without
      // fields. Which of the two it is depends on the field's name.
      ty.kind = K::Record;
      while (!take("}")) {
        ty.fields.push_back(field(depth + 1));
        expect(' ');
      }
    } else if (take("*(")) {
      ty.kind = K::List;
      // Names the sibling field that carries the count. It is not checked against the other fields
      // here; encode_record uses it to fill in a count the caller left out.
      ty.countField = ident(")");
      expect(')');
      expect('[');
      // The element has no name of its own, so "{}" inside a list is an address, not a handle.
      ty.element = std::make_shared<FieldType>(type(std::string(), depth + 1));
      if (ty.element->kind != K::Record && ty.element->kind != K::Addr && ty.element->kind != K::Str)
        fail("a list element is a record, \"{}\" or \"%str%\"");
      expect(']');
    } else if (take("%ar%(")) {
      ty.kind = K::FixedArray;
      // Two symbolic sizes are known; otherwise the size must be decimal with at most five digits,
      // which keeps std::stoul within range. "%ar%(16, %u1%)" gives 16 elements of one byte.
      std::string n = ident(",");
      if (n == "CharBuffer_Size") ty.fixedCount = 64;
      else if (n == "FUNC_MaxFunctionsForCPU") ty.fixedCount = 83;
      else if (n.find_first_not_of("0123456789") == std::string::npos && n.size() < 6) ty.fixedCount = std::stoul(n);
      else fail("unknown array size " + n);
      if (!take(", ")) fail("expected ', '");
      ty.elemSize = scalar_size();
      expect(')');
    } else if (take("%dar%(")) {
      ty.kind = K::DynArray;
      ty.countField = ident(",");
      if (!take(", ")) fail("expected ', '");
      ty.elemSize = scalar_size();
      expect(')');
    } else {
      fail("type expected");
    }
    return ty;
  }

  const std::string& name_;
  const std::string& t_;
  size_t pos_ = 0;
};

// Declared ahead because names and types call each other: a record's fields have types, which may
// hold further fields.
void collect_names(const std::vector<FieldDef>& defs, std::set<std::string>& out);

void collect_type(const FieldType& t, std::set<std::string>& out) {
  collect_names(t.fields, out);
  if (t.element) collect_type(*t.element, out);
}

void collect_names(const std::vector<FieldDef>& defs, std::set<std::string>& out) {
  for (const auto& d : defs) {
    // Names at every depth are gathered, a list's own among them. encode_record skips any field
    // whose name has no number, so a list needs its name here although that name is not its tag.
    out.insert(d.name);
    collect_type(d.type, out);
  }
}

}  // namespace

MessageFormat parse_format(const std::string& name, const std::string& fmt) {
  return FormatParser(name, fmt).parse();
}

// Reads lines of the form: request 0 Name "format". Blank lines and lines starting with '#' are
// skipped, and the first malformed line throws with its number.
Catalogue Catalogue::from_text(const std::string& text) {
  Catalogue c;
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream f(line);
    std::string kind, name;
    unsigned index = 0;
    if (!(f >> kind >> index >> name) || (kind != "request" && kind != "host"))
      throw std::runtime_error("format file line " + std::to_string(lineNo) + ": not a message line");
    // Takes the text between the first and last quote of the line. Equal positions mean there is a
    // single quote and so no closing one.
    size_t q1 = line.find('"');
    size_t q2 = line.rfind('"');
    if (q1 == std::string::npos || q2 == q1)
      throw std::runtime_error("format file line " + std::to_string(lineNo) + ": format not quoted");
    MessageFormat m = parse_format(name, line.substr(q1 + 1, q2 - q1 - 1));
    m.index = index;
    auto& list = kind == "request" ? c.requests_ : c.hosts_;
    // Requests and host calls are numbered separately, each from 0 without gaps, so a message's
    // index is also its position in its list.
    if (index != list.size())
      throw std::runtime_error("format file line " + std::to_string(lineNo) + ": index out of order");
    list.push_back(std::move(m));
  }
  // One set serves both directions and both kinds of message. Adding a name shifts the position of
  // those sorted after it, and with it their numbers in a Dictionary built from the list.
  std::set<std::string> names;
  for (const auto& m : c.requests_) {
    collect_names(m.inputs, names);
    collect_names(m.outputs, names);
  }
  for (const auto& m : c.hosts_) {
    collect_names(m.inputs, names);
    collect_names(m.outputs, names);
  }
  c.names_.assign(names.begin(), names.end());  // std::set<std::string> sorts byte-wise
  // The maps hold positions rather than pointers, so they stay right when the catalogue is moved
  // or copied.
  for (size_t i = 0; i < c.requests_.size(); ++i) c.requestAt_.emplace(c.requests_[i].name, i);
  for (size_t i = 0; i < c.hosts_.size(); ++i) c.hostAt_.emplace(c.hosts_[i].name, i);
  return c;
}

Catalogue Catalogue::from_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return from_text(s.str());
}

// Parsed on first use and kept until the program ends, so pointers to its formats stay valid.
// Malformed text throws out of this call.
const Catalogue& Catalogue::builtin() {
  static const Catalogue c = from_text(vekdbg_golden_fmt);
  return c;
}

const MessageFormat* Catalogue::request(const std::string& name) const {
  auto it = requestAt_.find(name);
  return it == requestAt_.end() ? nullptr : &requests_[it->second];
}

const MessageFormat* Catalogue::host(const std::string& name) const {
  auto it = hostAt_.find(name);
  return it == hostAt_.end() ? nullptr : &hosts_[it->second];
}

// A name's number is its position, so the caller must pass the names in the order that both sides
// agreed on.
Dictionary::Dictionary(std::vector<std::string> sortedNames) : names_(std::move(sortedNames)) {
  for (size_t i = 0; i < names_.size(); ++i) index_.emplace(names_[i], int32_t(i));
}

// Answers -1 for an unknown name; the encoder takes a negative number as a sign to leave the field
// out.
int32_t Dictionary::number(const std::string& name) const {
  auto it = index_.find(name);
  return it == index_.end() ? -1 : it->second;
}

// Caches numbers by the address of the definition vector, so definitions must stay in place and
// unchanged while they are in use. New slots hold -2, which number() does not return: its answers
// are -1 or a position from 0 up. A different field count resets the slots.
std::vector<int32_t>& Dictionary::numbers_for(const std::vector<FieldDef>& defs) const {
  std::vector<int32_t>& n = numbers_[&defs];
  if (n.size() != defs.size()) n.assign(defs.size(), -2);
  return n;
}

const std::string* Dictionary::name(int32_t number) const {
  if (number < 0 || size_t(number) >= names_.size()) return nullptr;
  return &names_[size_t(number)];
}

// ---- typed encoding ------------------------------------------------------

namespace {

using K = FieldType::Kind;

void encode_value(PacketWriter& w, int32_t tag, const FieldType& t, const Value& v, const Dictionary& mine);
void encode_record(PacketWriter& w, const std::vector<FieldDef>& defs, const Value& record,
                   const Dictionary& mine);

// All elements share one tag, so their order in the packet is what gives their position.
void encode_element(PacketWriter& w, const FieldType& t, const Value& v, const Dictionary& mine) {
  encode_value(w, kListElementTag, t, v, mine);
}

// Writes one value in the form its definition asks for. Integers are cut to the field's width, so
// 0x1FF in a one-byte field is sent as 0xFF.
void encode_value(PacketWriter& w, int32_t tag, const FieldType& t, const Value& v, const Dictionary& mine) {
  switch (t.kind) {
    case K::U1: w.put_u8(tag, uint8_t(v.as_u())); break;
    case K::U2: w.put_u16(tag, uint16_t(v.as_u())); break;
    case K::U4: w.put_u32(tag, uint32_t(v.as_u())); break;
    case K::U8: w.put_u64(tag, v.as_u()); break;
    // Whole numbers are accepted as well and converted, so 3 is sent as 3.0.
    case K::R8: w.put_f64(tag, v.kind() == Value::Kind::Real ? v.as_real() : double(v.as_u())); break;
    case K::Str:
      // A null string and an empty one are different values, and the decoder keeps them apart too.
      if (v.is_null_str()) w.put_string(tag, nullptr);
      else w.put_string(tag, &v.as_str());
      break;
    case K::Addr: {
      size_t g = w.begin_group(tag);
      // Low half first: 0x112345678 goes out as 0x12345678 and then 1. The decoder reads the
      // halves in the same order.
      w.raw_u32(uint32_t(v.as_addr()));
      w.raw_u32(uint32_t(v.as_addr() >> 32));
      w.end_group(g);
      break;
    }
    case K::Handle: {
      size_t g = w.begin_group(tag);
      w.raw_u64(v.as_u());
      w.end_group(g);
      break;
    }
    case K::Record: {
      size_t g = w.begin_group(tag);
      encode_record(w, t.fields, v, mine);
      w.end_group(g);
      break;
    }
    case K::FixedArray: {
      std::vector<uint64_t> e = v.items();
      // Pads with zeros or cuts off, so the field has its defined length whatever the caller
      // supplied.
      e.resize(t.fixedCount, 0);
      w.put_array(tag, e, t.elemSize);
      break;
    }
    case K::DynArray:
      // Sends the claimed count, which may differ from the number of elements held; a mismatch
      // found in decoding is thus kept when the value is encoded again.
      w.put_counted_array(tag, v.items(), t.elemSize, uint32_t(v.claimed()));
      break;
    case K::List:
      // The tag argument is not used here: the count goes under its own fixed tag, directly
      // followed by the elements.
      w.put_u32(kListCountTag, uint32_t(v.claimed()));
      for (const Value& e : v.elements()) encode_element(w, *t.element, e, mine);
      break;
  }
}

}  // namespace

void encode_fields(PacketWriter& w, const std::vector<FieldDef>& defs, const Value& record,
                   const Dictionary& mine) {
  // Done at this outer entry and not in encode_record, which keeps a reference to its cached
  // numbers while nested records add theirs.
  mine.trim_numbers();
  encode_record(w, defs, record, mine);
}

namespace {

// Follows the definitions, not the record. Record fields without a definition are ignored, and
// defined fields that the record lacks are left out, except for counts that can be derived.
void encode_record(PacketWriter& w, const std::vector<FieldDef>& defs, const Value& record,
                   const Dictionary& mine) {
  const auto& fields = record.fields();
  std::vector<int32_t>& numbers = mine.numbers_for(defs);
  // One past the last list or counted array: only a field before it can be
  // the count of one.
  size_t countedEnd = 0;
  for (size_t j = 0; j < defs.size(); ++j)
    if (defs[j].type.kind == K::List || defs[j].type.kind == K::DynArray) countedEnd = j + 1;
  // With definitions a, b, c and a record holding a and c: a is found at 0, the search for b fails
  // and leaves the hint at 1, and c then matches there at once.
  size_t hint = 0;
  for (size_t i = 0; i < defs.size(); ++i) {
    const FieldDef& d = defs[i];
    int32_t tag = mine.number_at(numbers, i, d.name);
    if (tag < 0) continue;  // a name this side does not have cannot travel
    // Records are mostly built in the order of their definitions: try the
    // field after the last one found before searching the whole record.
    // (Field names within a record are unique.)
    const Value* v = nullptr;
    if (hint < fields.size() && fields[hint].first == d.name) {
      v = &fields[hint].second;
      ++hint;
    } else {
      for (size_t k = 0; k < fields.size(); ++k)
        if (fields[k].first == d.name) {
          v = &fields[k].second;
          hint = k + 1;
          break;
        }
    }
    // If the definitions are n and then a list counted by n, and the record holds just a list of 3
    // elements, n is sent as 3. This uses the elements held, not the claimed count; a count given
    // in the record is sent as it stands.
    if (!v) {
      // A count field follows its list or array when only that is given.
      for (size_t j = i + 1; j < countedEnd && !v; ++j) {
        const FieldDef& later = defs[j];
        if ((later.type.kind == K::List || later.type.kind == K::DynArray) && later.type.countField == d.name)
          if (const Value* l = record.find(later.name)) {
            encode_value(w, tag, d.type, Value::u(l->count()), mine);
            // Set only to end the loop; the list itself is encoded when its own definition comes
            // up.
            v = l;
          }
      }
      continue;
    }
    if (d.type.kind == K::List) {
      // The list itself has no field of its own name: it travels under the
      // fixed tags.
      encode_value(w, tag, d.type, *v, mine);
      continue;
    }
    encode_value(w, tag, d.type, *v, mine);
  }
}

}  // namespace

// ---- typed decoding ------------------------------------------------------

namespace {

Value decode_value(Scope& s, const RawField& f, const FieldType& t, const Dictionary& peer,
                   std::vector<std::string>* problems);
Value decode_record(Scope& scope, const std::vector<FieldDef>& defs, const Dictionary& peer,
                    std::vector<std::string>* problems);

// An error on opening the group is recorded, and decoding goes on with whatever fields could be
// read.
Value decode_group(Scope& s, const RawField& f, const FieldType& t, const Dictionary& peer,
                   std::vector<std::string>* problems) {
  Scope inner = s.open(f);
  if (!inner.error().empty() && problems) problems->push_back(inner.error());
  return decode_record(inner, t.fields, peer, problems);
}

// Mirrors encode_value for a field already found. problems may be null, in which case mismatches
// are not reported but still show in the value's claimed count.
Value decode_value(Scope& s, const RawField& f, const FieldType& t, const Dictionary& peer,
                   std::vector<std::string>* problems) {
  switch (t.kind) {
    case K::U1: return Value::u(s.read_uint(f, 1));
    case K::U2: return Value::u(s.read_uint(f, 2));
    case K::U4: return Value::u(s.read_uint(f, 4));
    case K::U8: return Value::u(s.read_uint(f, 8));
    case K::R8: return Value::real(s.read_f64(f));
    case K::Str: {
      auto str = s.read_string(f);
      return str ? Value::str(*str) : Value::null_str();
    }
    case K::Addr: {
      Cursor c = s.cursor(f);
      uint64_t lo = c.u32();
      uint64_t hi = c.u32();
      return Value::addr(hi << 32 | lo);
    }
    case K::Handle: {
      Cursor c = s.cursor(f);
      return Value::handle(c.u64());
    }
    case K::Record: {
      Value r = decode_group(s, f, t, peer, problems);
      if (r.absent()) r = Value::rec();
      return r;
    }
    case K::FixedArray:
      // The length comes from the definition; the counted form below reads it from the packet
      // instead.
      return Value::array(s.read_array(f, t.elemSize, false, t.fixedCount, nullptr));
    case K::DynArray: {
      uint64_t claimed = 0;
      Value a = Value::array(s.read_array(f, t.elemSize, true, 0, &claimed));
      // The elements present are kept along with the count the sender claimed, so a damaged array
      // can be examined or sent again as it was.
      if (claimed != a.count()) {
        a.set_claimed(claimed);
        if (problems) problems->push_back("counted array claims " + std::to_string(claimed) + " elements, holds " + std::to_string(a.count()));
      }
      return a;
    }
    case K::List:
      break;  // lists are read by decode_fields
  }
  return Value();
}

}  // namespace

// The tags in a packet are the sender's numbers, so this needs the peer's dictionary, not the one
// used for encoding. Trimming happens at this outer entry for the same reason as in encode_fields.
Value decode_fields(Scope& scope, const std::vector<FieldDef>& defs, const Dictionary& peer,
                    std::vector<std::string>* problems) {
  peer.trim_numbers();
  return decode_record(scope, defs, peer, problems);
}

namespace {

// Walks the definitions in order and takes the matching fields from the scope. A field that is
// missing is left out of the result without a report, so callers must expect absent values.
Value decode_record(Scope& scope, const std::vector<FieldDef>& defs, const Dictionary& peer,
                    std::vector<std::string>* problems) {
  Value out = Value::rec();
  out.fields().reserve(defs.size());
  std::vector<int32_t>& numbers = peer.numbers_for(defs);
  for (size_t i = 0; i < defs.size(); ++i) {
    const FieldDef& d = defs[i];
    if (d.type.kind == K::List) {
      // Several lists in one record share this tag, so they are matched to their definitions by
      // order. Without a count field the result has no such list, as distinct from an empty one.
      RawField* n = scope.take(kListCountTag);
      if (!n) continue;
      uint64_t claimed = scope.read_uint(*n, 4);
      Value list = Value::list();
      // The claimed count only limits the loop, which ends at the first missing element. A claim
      // of 5 with 2 elements present gives a list of 2 that still claims 5, plus a problem entry.
      for (uint64_t i = 0; i < claimed; ++i) {
        RawField* e = scope.take(kListElementTag);
        if (!e) {
          list.set_claimed(claimed);
          if (problems) problems->push_back("list " + d.name + " claims " + std::to_string(claimed) + " elements, holds " + std::to_string(i));
          break;
        }
        list.elements().push_back(decode_value(scope, *e, *d.type.element, peer, problems));
      }
      out[d.name] = std::move(list);
      continue;
    }
    RawField* f = scope.take(peer.number_at(numbers, i, d.name));
    if (!f) continue;
    Value v = decode_value(scope, *f, d.type, peer, problems);
    if (Value* same = out.find(d.name)) *same = std::move(v);  // a name defined twice: the last one holds
    else out.fields().emplace_back(d.name, std::move(v));
  }
  return out;
}

}  // namespace

}  // namespace vekdbg

/*
 * Models a debugged target in memory: bytes in segments per address space, registers as 32-bit
 * words per saved-state level, and lists of procedures, sections and symbols. JSON text fills the
 * model first; lookups and typed reads then answer from it, and the record builders turn the
 * results into Value records. Procedure fields go through a FieldSink, so one field sequence can
 * serve different outputs. Level 0 holds the current registers and higher levels hold saved
 * states. Lookups return pointers into the model's own containers, so changing those containers
 * can leave earlier results dangling.
 */
#include "dbg_target.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace vekdbg {

TargetModel::TargetModel() {
  // The names listed here are also the set that read_state_json accepts under "specials", since it
  // rejects a key that is not already present. A new special needs an entry here before a state
  // can set it.
  specials = Value::rec({{"adrStartLow", Value::invalid_addr()},
                         {"adrStartHigh", Value::invalid_addr()},
                         {"adrBreak", Value::invalid_addr()},
                         {"adrBreak2", Value::invalid_addr()},
                         {"adrCall", Value::invalid_addr()},
                         {"adrCall2", Value::invalid_addr()},
                         {"isVxWorks", Value::u(0)}});
  // As with specials, these names limit what the "cpu" object of a JSON state may set. coreInfo is
  // a nested record and is refused there, so it keeps these values after loading.
  cpuInfo = Value::rec({{"cpuType", Value::u(0)},
                        {"cpuMinorType", Value::u(0)},
                        {"cpuMinorSeries", Value::u(0)},
                        {"cpuCoProcType", Value::u(0)},
                        {"cpuEndian", Value::u(0)},
                        {"hostEndian", Value::u(0)},
                        {"rmtOsType", Value::u(0)},
                        {"rmtOsMinorType", Value::u(0)},
                        {"rmtServerName", Value::str("cpuhost")},
                        {"fIsTraceCoreFile", Value::u(0)},
                        {"coreInfo", Value::rec({{"cpuIndex", Value::u(0)},
                                                 {"name", Value::str("arm64")},
                                                 {"supportedAddressSize", Value::u(64)}})},
                        {"fileAddrMode", Value::u(3)},
                        {"analyzeExecFileOutput", Value::null_str()}});
}

// Takes over the bytes and files the segment under its base address. Mapping the same base again
// in the same space replaces the earlier segment entirely, including its writable flag.
void TargetModel::map(uint32_t space, uint64_t base, std::vector<uint8_t> bytes, bool writable) {
  Segment s;
  s.base = base;
  s.bytes = std::move(bytes);
  s.writable = writable;
  memory_[space][base] = std::move(s);
}

// Finds the one segment that can hold adr: the one with the greatest base not above it. Only that
// candidate is tested, so segments of a space must not overlap, or a later base hides the tail of
// an earlier segment.
const Segment* TargetModel::segment_for(uint32_t space, uint64_t adr) const {
  auto sp = memory_.find(space);
  if (sp == memory_.end()) {
    // The fallback to space 0 applies only when the requested space has no segments at all. Once a
    // space has one segment of its own, its gaps are not filled from space 0.
    if (!spacesShareMemory || space == 0) return nullptr;
    sp = memory_.find(0);
    if (sp == memory_.end()) return nullptr;
  }
  // upper_bound gives the first base above adr, so the candidate is the entry before it. If that
  // is already the first entry, adr lies below every segment and there is nothing to step back to.
  auto it = sp->second.upper_bound(adr);
  if (it == sp->second.begin()) return nullptr;
  --it;
  const Segment& s = it->second;
  // Subtracting first cannot wrap, because the base is at most adr. Comparing adr with base plus
  // size could wrap for a segment that ends at the top of the address space.
  if (adr - s.base >= s.bytes.size()) return nullptr;
  return &s;
}

// Copies piece by piece, so a read may cross segments that touch. With segments at 0x1000 and
// 0x1010, the first 0x10 bytes long, 8 bytes from 0x100c come as 4 and 4. On a gap it returns
// false, but out already holds the bytes before the gap. A length of 0 succeeds at any address.
bool TargetModel::read(uint32_t space, uint64_t adr, size_t n, uint8_t* out) const {
  for (size_t i = 0; i < n;) {
    const Segment* s = segment_for(space, adr + i);
    if (!s) return false;
    size_t off = adr + i - s->base;
    size_t take = std::min(n - i, s->bytes.size() - off);
    std::copy_n(s->bytes.data() + off, take, out + i);
    i += take;
  }
  return true;
}

// Works like read, with a writable check for each segment reached. It is not atomic: if a later
// segment is absent or read-only, the bytes stored before it stay changed although the result is
// false.
bool TargetModel::write(uint32_t space, uint64_t adr, size_t n, const uint8_t* in) {
  for (size_t i = 0; i < n;) {
    // The cast is valid because this method is not const and the segment belongs to its own
    // memory_. It lets reads and writes share one lookup.
    Segment* s = const_cast<Segment*>(segment_for(space, adr + i));
    if (!s || !s->writable) return false;
    size_t off = adr + i - s->base;
    size_t take = std::min(n - i, s->bytes.size() - off);
    std::copy_n(in + i, take, s->bytes.data() + off);
    i += take;
  }
  return true;
}

bool TargetModel::readable(uint32_t space, uint64_t adr, uint64_t n) const {
  for (uint64_t i = 0; i < n;) {
    const Segment* s = segment_for(space, adr + i);
    if (!s) return false;
    // Skips the rest of the segment in one step, so the cost depends on the number of segments and
    // not on n. i may end up beyond n, which simply ends the loop.
    i += s->bytes.size() - (adr + i - s->base);
  }
  return true;
}

// Assembles an integer of up to 8 bytes in the target's byte order, regardless of the host's. The
// bytes 12 34 read as 0x1234 when bigEndian is set and as 0x3412 otherwise. A wider request or an
// unreadable byte gives nullopt, while n of 0 gives 0.
std::optional<uint64_t> TargetModel::read_uint(uint32_t space, uint64_t adr, unsigned n) const {
  uint8_t b[8] = {};
  if (n > 8 || !read(space, adr, n, b)) return std::nullopt;
  uint64_t v = 0;
  for (unsigned i = 0; i < n; ++i) v |= uint64_t(b[bigEndian ? n - 1 - i : i]) << (8 * i);
  return v;
}

bool TargetModel::write_uint(uint32_t space, uint64_t adr, unsigned n, uint64_t v) {
  uint8_t b[8];
  // Must come before the loop, which would otherwise write past the 8-byte buffer. For smaller n
  // the upper bytes of v are dropped silently.
  if (n > 8) return false;
  for (unsigned i = 0; i < n; ++i) b[bigEndian ? n - 1 - i : i] = uint8_t(v >> (8 * i));
  return write(space, adr, n, b);
}

// The first word stored for a level creates that level, which context_record then counts among the
// saved states.
void TargetModel::set_word(uint32_t level, uint32_t w, uint32_t value) { regs_[level][w] = value; }

// Uses find rather than indexing, so asking for an unknown register does not create an entry. An
// unset word is nullopt, distinct from a stored 0.
std::optional<uint32_t> TargetModel::word(uint32_t level, uint32_t w) const {
  auto l = regs_.find(level);
  if (l == regs_.end()) return std::nullopt;
  auto it = l->second.find(w);
  if (it == l->second.end()) return std::nullopt;
  return it->second;
}

// A 64-bit register takes two consecutive words, high half first, whatever bigEndian says.
// 0x1122334455667788 puts 0x11223344 in w and 0x55667788 in w + 1.
void TargetModel::set_reg64(uint32_t level, uint32_t w, uint64_t value) {
  set_word(level, w, uint32_t(value >> 32));
  set_word(level, w + 1, uint32_t(value));
}

std::optional<uint64_t> TargetModel::reg64(uint32_t level, uint32_t w) const {
  auto hi = word(level, w), lo = word(level, w + 1);
  // Half a register counts as no register, so a caller does not get a value with an invented half.
  if (!hi || !lo) return std::nullopt;
  return uint64_t(*hi) << 32 | *lo;
}

// Ranges are half open: end belongs to the next procedure, and a procedure with start equal to end
// matches nothing. If ranges overlap, the first in the list wins.
const Procedure* TargetModel::procedure_at(uint64_t adr) const {
  for (const auto& p : procedures)
    if (adr >= p.start && adr < p.end) return &p;
  return nullptr;
}

const Procedure* TargetModel::procedure_named(const std::string& name) const {
  for (const auto& p : procedures)
    if (p.name == name) return &p;
  return nullptr;
}

const Section* TargetModel::section_at(uint64_t adr) const {
  for (const auto& s : sections)
    if (adr >= s.start && adr < s.end) return &s;
  return nullptr;
}

const Section* TargetModel::section_named(const std::string& name) const {
  for (const auto& s : sections)
    if (s.name == name) return &s;
  return nullptr;
}

// Searches symbols first and then procedures, so a symbol hides a procedure of the same name.
const Symbol* TargetModel::symbol_named(const std::string& name) const {
  for (const auto& s : symbols)
    if (s.name == name) return &s;
  for (const auto& p : procedures)
    if (p.name == name) {
      // A procedure has no Symbol object to point to, so one is built in per-thread storage. The
      // next lookup on the same thread that ends here overwrites it; copy the result if it must
      // last longer.
      static thread_local Symbol tmp;
      tmp = Symbol{p.name, p.start, p.end - p.start};
      return &tmp;
    }
  return nullptr;
}

// Names an address by the closest start at or below it, with a hex offset when it is not exact.
// For a procedure f at 0x400018, address 0x400020 gives "f+0x8". Sizes and ends are not checked,
// so an address far past the last name still gets that name. With no start at or below adr the
// result is empty.
std::string TargetModel::nearest(uint64_t adr) const {
  const std::string* best = nullptr;
  uint64_t bestAdr = 0;
  auto consider = [&](const std::string& n, uint64_t a) {
    // The strict comparison keeps the first name among equal addresses. Symbols are considered
    // before procedures, so a symbol wins a tie.
    if (a <= adr && (!best || a > bestAdr)) {
      best = &n;
      bestAdr = a;
    }
  };
  for (const auto& s : symbols) consider(s.name, s.address);
  for (const auto& p : procedures) consider(p.name, p.start);
  if (!best) return std::string();
  if (adr == bestAdr) return *best;
  std::ostringstream o;
  o << *best << "+0x" << std::hex << (adr - bestAdr);
  return o.str();
}

namespace {

// Builds the Value of a record from its fields (lists as lists of records).
class ValueSink : public FieldSink {
 public:
  explicit ValueSink(Value* root) { stack_.push_back(root); }
  void u(const char* name, uint64_t v) override { put(name, Value::u(v)); }
  void addr(const char* name, uint64_t a) override { put(name, Value::addr(a)); }
  void str(const char* name, const std::string& s) override { put(name, Value::str(s)); }
  void list_begin(const char* name) override {
    put(name, Value::list());
    // Must follow put, since it points at the value put has just appended. The pointer stays good
    // because nothing more is appended to the parent until list_end pops the list.
    stack_.push_back(&stack_.back()->fields().back().second);
  }
  void element_begin() override {
    auto& e = stack_.back()->elements();
    e.push_back(Value::rec());
    // The element pointer is valid only until the next element is appended, as the list may then
    // move its storage. element_end must therefore run before another element_begin.
    stack_.push_back(&e.back());
  }
  void element_end() override { stack_.pop_back(); }
  void list_end() override { stack_.pop_back(); }

 private:
  // Every name of a record appears once, so the fields go straight in, in
  // order.
  void put(const char* name, Value v) { stack_.back()->fields().emplace_back(name, std::move(v)); }
  // The open records and lists, outermost first; new fields go to the last one. The root stays at
  // the bottom, so each begin call needs its matching end call.
  std::vector<Value*> stack_;
};

}  // namespace

Value TargetModel::proc_record(const Procedure* p, bool withStackOffsets) const {
  Value r = Value::rec();
  // 30 and 5 are the numbers of top-level fields that proc_fields emits with and without a
  // procedure. They only avoid reallocation, but should follow a change to that list.
  r.fields().reserve(p ? 30 : 5);
  ValueSink sink(&r);
  proc_fields(p, withStackOffsets, sink);
  return r;
}

// Sends one procedure to the sink field by field. A null p still gives a short record, with handle
// 0 and invalid addresses, so a reader can tell that no procedure was found.
void TargetModel::proc_fields(const Procedure* p, bool withStackOffsets, FieldSink& f, uint64_t handle) const {
  if (!p) {
    f.u("procHandle", 0);
    f.addr("procAdr", kInvalidAddr);
    f.addr("procEndAdr", kInvalidAddr);
    f.addr("procEndOfPrologue", kInvalidAddr);
    f.u("hasDebugInfo", 0);
    return;
  }
  // Every field of the record, in its order (a reader that finds them in
  // order never searches).  This model has no sub-CPUs, ABI extras, 64-bit
  // handles, debug-format versions or class attributes: those travel as 0,
  // which is what a reader takes for an absent field too.
  f.u("procHandle", handle ? handle : uint64_t(p - procedures.data()) + 1);
  f.addr("procAdr", p->start);
  f.addr("procEndAdr", p->end);
  f.addr("procRomDelta", 0);
  f.u("procHasSourceDebugInfo", p->hasDebugInfo);
  f.addr("procEndOfPrologue", p->endOfPrologue);
  f.u("hasDebugInfo", p->hasDebugInfo);
  f.u("hasFrameSize", p->hasFrameSize);
  f.u("RSO", p->RSO);
  f.u("RSM", p->RSM);
  f.u("FSM", p->FSM);
  f.u("frameSize", p->frameSize);
  f.str("procMangledName", p->name);
  f.str("procUseName", p->useName.empty() ? p->name : p->useName);
  f.u("abiExtra", 0);
  f.u("procSubCpu", 0);
  f.u("fIsVarArgs", p->isVarArgs);
  // RSO is kept in 32 bits but read as signed here, so 0xfffffff0 becomes 0xfffffffffffffff0, that
  // is -16. frameSize64 is widened without a sign.
  f.u("RSO64", uint64_t(int64_t(int32_t(p->RSO))));
  f.u("frameSize64", p->frameSize);
  const bool offsets = withStackOffsets && !p->stackOffsets.empty();
  f.u("numStackOffsets", offsets ? p->stackOffsets.size() : 0);
  // The list is opened even when there are no offsets to send, so the field keeps its place in the
  // record and agrees with a count of 0.
  f.list_begin("stackOffsets");
  if (offsets)
    for (const auto& s : p->stackOffsets) {
      f.element_begin();
      f.addr("procOffset", s.procOffset);
      f.u("stackOffset", s.stackOffset);
      f.u("regNum", s.regNum);
      f.element_end();
    }
  f.list_end();
  f.u("procHandle64", 0);
  f.u("dbgVersion", 0);
  f.u("fIsClassMethod", 0);
  f.u("fIsStaticClassMethod", 0);
  f.u("fIsLinkOnce", 0);
  f.u("fIsVirtual", 0);
  f.u("fReturnPointerLowered", 0);
  f.u("fIsOptimized", p->isOptimized);
  f.u("fIsDelayedFrame", 0);
}

Value TargetModel::section_record(const Section& s) const {
  return Value::rec({{"execName", Value::str(s.execName)},
                     {"begin", Value::addr(s.start)},
                     {"end", Value::addr(s.end)},
                     {"offset", Value::addr(s.offset)},
                     {"sectionName", Value::str(s.name)},
                     {"sectionFlags", Value::u(s.flags)}});
}

// Builds the register summary of one level. Registers that are not set become invalid addresses,
// while a missing status word becomes 0. fp, ap and csp all come from the same register.
Value TargetModel::context_record(uint32_t level) const {
  auto r64 = [&](uint32_t w) { return Value::addr(reg64(level, w).value_or(kInvalidAddr)); };
  Value c = Value::rec();
  c["pc"] = r64(kRegPc);
  c["sp"] = r64(kRegSp);
  c["fp"] = r64(kRegFp);
  c["ap"] = r64(kRegFp);
  c["npc"] = Value::invalid_addr();
  c["csp"] = r64(kRegFp);
  c["csa"] = Value::invalid_addr();
  c["psr"] = Value::u(word(level, kRegPstate).value_or(0));
  c["savedStateLevel"] = Value::u(level);
  uint32_t levels = 0;
  // Level 0 is the current state, so the highest level in use equals the number of saved states as
  // long as levels are contiguous: levels 0, 1 and 2 give 2. A saved state without any register
  // creates no level.
  for (const auto& l : regs_) levels = std::max(levels, l.first);
  c["numSavedStates"] = Value::u(levels);
  return c;
}

// ---- JSON state ----------------------------------------------------------

namespace {

using nlohmann::json;

// Accepts JSON integers and strings, and throws for anything else, including fractions and true or
// false, so flags must be written as 0 or 1. what names the field in the error message.
uint64_t number(const json& j, const char* what) {
  // Tested before the general integer case so that values above the signed 64-bit range survive.
  // Negative numbers take the next branch and wrap, so -1 becomes all ones.
  if (j.is_number_unsigned()) return j.get<uint64_t>();
  if (j.is_number_integer()) return uint64_t(j.get<int64_t>());
  if (j.is_string()) {
    const std::string& s = j.get_ref<const std::string&>();
    size_t used = 0;
    uint64_t v = 0;
    try {
      // Base 0 lets the prefix choose: "0x10" is 16, "10" is 10 and "010" is octal 8. Text that is
      // no number or exceeds 64 bits throws, and is reported below under the field's name.
      v = std::stoull(s, &used, 0);
    } catch (const std::exception&) {
      used = 0;
    }
    // Comparing with the full length rejects trailing characters, which stoull alone would ignore,
    // as in "12abc".
    if (used == 0 || used != s.size()) throw std::runtime_error(std::string(what) + ": not a number: \"" + s + "\"");
    return v;
  }
  throw std::runtime_error(std::string(what) + ": a number or a \"0x\" string is expected");
}

// The default covers only an absent key. A key that is present with a wrong type still throws.
uint64_t field(const json& obj, const char* key, uint64_t dflt) {
  auto it = obj.find(key);
  return it == obj.end() ? dflt : number(*it, key);
}

std::string text(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end()) return std::string();
  if (!it->is_string()) throw std::runtime_error(std::string(key) + ": a string is expected");
  return it->get<std::string>();
}

// Expects plain digit pairs, high digit first, with no prefix or spaces: "1f" gives the byte 0x1f.
std::vector<uint8_t> hex_bytes(const std::string& s) {
  if (s.size() % 2) throw std::runtime_error("memory bytes: odd number of hex digits");
  std::vector<uint8_t> out(s.size() / 2);
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw std::runtime_error(std::string("memory bytes: not a hex digit: '") + c + "'");
  };
  for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t(digit(s[2 * i]) << 4 | digit(s[2 * i + 1]));
  return out;
}

// Stores one register set at the given level. An unknown name is an error and is not skipped, so a
// misspelled register cannot go unnoticed.
void read_registers(const json& regs, uint32_t level, TargetModel* m) {
  if (!regs.is_object()) throw std::runtime_error("registers: an object is expected");
  for (auto it = regs.begin(); it != regs.end(); ++it) {
    const std::string& name = it.key();
    if (name == "sp") m->set_reg64(level, kRegSp, number(*it, "sp"));
    else if (name == "pc") m->set_reg64(level, kRegPc, number(*it, "pc"));
    else if (name == "cpsr" || name == "pstate") m->set_word(level, kRegPstate, uint32_t(number(*it, "cpsr")));
    else if (name.size() >= 2 && (name[0] == 'x' || name[0] == 'v') &&
             name.find_first_not_of("0123456789", 1) == std::string::npos && name.size() <= 3) {
      unsigned n = unsigned(std::stoul(name.substr(1)));
      if (name[0] == 'x') {
        // x registers use two words each from word 0, so x29 fills words 58 and 59. 31 is refused
        // because it would land just past x30's pair; sp has its own name.
        if (n > 30) throw std::runtime_error("registers: no register " + name);
        m->set_reg64(level, 2 * n, number(*it, name.c_str()));
      } else {
        if (n > 31) throw std::runtime_error("registers: no register " + name);
        // A V register as 32 hex digits (most significant first) or a number.
        std::vector<uint8_t> b;
        // More than 18 characters means over 16 hex digits, too wide for number(). Shorter strings
        // and plain numbers take the 64-bit path below.
        if (it->is_string() && it->get_ref<const std::string&>().rfind("0x", 0) == 0 &&
            it->get_ref<const std::string&>().size() > 18) {
          std::string h = it->get<std::string>().substr(2);
          if (h.size() > 32) throw std::runtime_error("registers: " + name + " is wider than 128 bits");
          // Left padding aligns the value to 128 bits. "0x1" followed by 16 zeros has 17 digits
          // and yields the words 0, 1, 0, 0.
          h.insert(0, 32 - h.size(), '0');
          b = hex_bytes(h);
          for (int w = 0; w < 4; ++w)
            m->set_word(level, kRegV0 + 4 * n + w,
                        uint32_t(b[4 * w]) << 24 | uint32_t(b[4 * w + 1]) << 16 | uint32_t(b[4 * w + 2]) << 8 | b[4 * w + 3]);
        } else {
          uint64_t v = number(*it, name.c_str());
          // Clears the upper 64 bits explicitly; the value goes to the last two words, the same
          // layout the wide form produces.
          m->set_reg64(level, kRegV0 + 4 * n, 0);
          m->set_reg64(level, kRegV0 + 4 * n + 2, v);
        }
      }
    } else {
      throw std::runtime_error("registers: unknown register \"" + name + "\"");
    }
  }
}

}  // namespace

// Loads a state into m and turns any exception, including parse errors, into a false result with
// an optional message. There is no rollback: sections read before the error stay in m. Loading
// into a used model appends to its procedures, sections and symbols, so start from a fresh one for
// a clean state.
bool read_state_json(const std::string& textIn, TargetModel* m, std::string* error) {
  try {
    json doc = json::parse(textIn);
    if (!doc.is_object()) throw std::runtime_error("the state must be a JSON object");
    if (auto r = doc.find("registers"); r != doc.end()) read_registers(*r, 0, m);
    if (auto s = doc.find("savedStates"); s != doc.end()) {
      if (!s->is_array()) throw std::runtime_error("savedStates: an array is expected");
      // Saved states are numbered from 1 in array order, because level 0 is taken by "registers".
      uint32_t level = 1;
      for (const auto& l : *s) read_registers(l, level++, m);
    }
    size_t total = 0;
    if (auto mem = doc.find("memory"); mem != doc.end()) {
      if (!mem->is_array()) throw std::runtime_error("memory: an array is expected");
      for (const auto& seg : *mem) {
        if (!seg.is_object()) throw std::runtime_error("memory: objects are expected");
        auto bytes = hex_bytes(text(seg, "bytes"));
        // The limit applies to the sum over all segments, not to each one, so many small segments
        // cannot exceed it together.
        total += bytes.size();
        if (total > (256u << 20)) throw std::runtime_error("memory: more than 256 MiB");
        m->map(uint32_t(field(seg, "space", 0)), field(seg, "address", 0), std::move(bytes),
               field(seg, "writable", 1) != 0);
      }
    }
    if (auto procs = doc.find("procedures"); procs != doc.end()) {
      if (!procs->is_array()) throw std::runtime_error("procedures: an array is expected");
      for (const auto& j : *procs) {
        if (!j.is_object()) throw std::runtime_error("procedures: objects are expected");
        Procedure p;
        p.name = text(j, "name");
        p.useName = text(j, "useName");
        p.start = field(j, "start", 0);
        p.end = field(j, "end", 0);
        if (p.end < p.start) throw std::runtime_error("procedure " + p.name + ": end before start");
        // Any frame detail implies debug info, even if "hasDebugInfo" is given as 0, since that
        // key is looked at only when the others are absent.
        p.hasDebugInfo = j.contains("frameSize") || j.contains("RSM") || j.contains("stackOffsets") ||
                         field(j, "hasDebugInfo", 0);
        p.endOfPrologue = field(j, "endOfPrologue", kInvalidAddr);
        p.RSM = uint32_t(field(j, "RSM", 0));
        p.FSM = uint32_t(field(j, "FSM", 0));
        // A negative offset survives the narrowing: -16 is stored as 0xfffffff0, and proc_fields
        // extends it back to -16 for RSO64.
        p.RSO = uint32_t(field(j, "RSO", 0));
        // Records whether the key was present, so that a real frame size of 0 differs from an
        // unknown one.
        p.hasFrameSize = j.contains("frameSize");
        p.frameSize = uint32_t(field(j, "frameSize", 0));
        p.isVarArgs = field(j, "varArgs", 0) != 0;
        p.isOptimized = field(j, "optimized", 0) != 0;
        if (auto so = j.find("stackOffsets"); so != j.end()) {
          if (!so->is_array()) throw std::runtime_error("stackOffsets: an array is expected");
          for (const auto& r : *so)
            p.stackOffsets.push_back(StackOffset{field(r, "procOffset", 0), field(r, "stackOffset", 0),
                                                 uint32_t(field(r, "regNum", 0))});
        }
        m->procedures.push_back(std::move(p));
      }
    }
    if (auto secs = doc.find("sections"); secs != doc.end()) {
      if (!secs->is_array()) throw std::runtime_error("sections: an array is expected");
      for (const auto& j : *secs) {
        if (!j.is_object()) throw std::runtime_error("sections: objects are expected");
        Section s;
        s.name = text(j, "name");
        s.execName = text(j, "execName");
        s.start = field(j, "start", 0);
        s.end = field(j, "end", 0);
        s.offset = field(j, "offset", 0);
        s.flags = uint32_t(field(j, "flags", 0));
        m->sections.push_back(std::move(s));
      }
    }
    if (auto syms = doc.find("symbols"); syms != doc.end()) {
      if (!syms->is_array()) throw std::runtime_error("symbols: an array is expected");
      for (const auto& j : *syms) {
        if (!j.is_object()) throw std::runtime_error("symbols: objects are expected");
        m->symbols.push_back(Symbol{text(j, "name"), field(j, "address", 0), field(j, "size", 0)});
      }
    }
    if (auto sp = doc.find("specials"); sp != doc.end()) {
      if (!sp->is_object()) throw std::runtime_error("specials: an object is expected");
      for (auto it = sp->begin(); it != sp->end(); ++it) {
        // Indexing a record with a new name adds a field, so the name has to be checked first.
        if (!m->specials.has(it.key())) throw std::runtime_error("specials: unknown field \"" + it.key() + "\"");
        m->specials[it.key()] = it.key() == "isVxWorks" ? Value::u(number(*it, "isVxWorks"))
                                                        : Value::addr(number(*it, it.key().c_str()));
      }
    }
    if (auto cpu = doc.find("cpu"); cpu != doc.end()) {
      if (!cpu->is_object()) throw std::runtime_error("cpu: an object is expected");
      for (auto it = cpu->begin(); it != cpu->end(); ++it) {
        if (!m->cpuInfo.has(it.key()) || it.key() == "coreInfo")
          throw std::runtime_error("cpu: unknown or unsupported field \"" + it.key() + "\"");
        // Only fields with "Name" in their key, such as rmtServerName, keep a string as text. A
        // string for another field must be a number, such as "0x1".
        m->cpuInfo[it.key()] = it->is_string() && it.key().find("Name") != std::string::npos
                                   ? Value::str(it->get<std::string>())
                                   : Value::u(number(*it, it.key().c_str()));
      }
      // The model's own byte order follows the reported one, so read_uint and write_uint agree
      // with cpuInfo. A 0 or absent value leaves bigEndian as it was.
      if (field(*cpu, "cpuEndian", 0)) m->bigEndian = true;
    }
    return true;
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return false;
  }
}

bool read_state_file(const std::string& path, TargetModel* m, std::string* error) {
  // Binary mode passes the file's bytes to the parser without newline translation.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot read " + path;
    return false;
  }
  std::ostringstream s;
  s << in.rdbuf();
  return read_state_json(s.str(), m, error);
}

// The string is built on the first call and lives until the program ends, so callers may keep the
// reference. Addresses are written as strings because JSON has no hex numbers; number() converts
// them on loading.
const std::string& default_state_json() {
  // A small AArch64 program stopped in a leaf-calling frame: main calls f
  // with "bl"; both push x29/x30 with "stp x29, x30, [sp, #-16]!" and set
  // up the frame pointer; f is stopped after its prologue.  The frame
  // chain ends at main's saved x29 of 0.
  static const std::string s = R"json({
  "registers": {
    "x0": "0x29", "x29": "0x7fffefe0", "x30": "0x40000c",
    "sp": "0x7fffefe0", "pc": "0x400020", "cpsr": "0x60000000"
  },
  "memory": [
    {"address": "0x400000", "writable": 0,
     "bytes": "fd7bbfa9fd03009104000094fd7bc1a8c0035fd61f2003d5fd7bbfa9fd03009100040091fd7bc1a8c0035fd6"},
    {"address": "0x7fffefe0",
     "bytes": "f0efff7f000000000c0040000000000000000000000000000005400000000000"}
  ],
  "procedures": [
    {"name": "main", "start": "0x400000", "end": "0x400018"},
    {"name": "f", "start": "0x400018", "end": "0x40002c"}
  ],
  "sections": [
    {"name": ".text", "execName": "sample", "start": "0x400000", "end": "0x400100"},
    {"name": ".stack", "execName": "sample", "start": "0x7fffe000", "end": "0x7ffff000"}
  ]
})json";
  return s;
}

}  // namespace vekdbg

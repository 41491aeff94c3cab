// The scriptable target that the test debugger answers host functions
// from: memory per space with readable and writable ranges, registers per
// saved-state level, procedures, sections, symbols and special addresses.
//
// Registers are numbered in 32-bit words as the AArch64 service counts
// them: X<n> = 2n, SP = 62, V<n> = 64 + 4n, PC = 192, PSTATE = 194.  A
// register wider than a word occupies consecutive words, the most
// significant first (so the low half of X<n> is word 2n + 1).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dbg_value.h"

namespace vekdbg {

constexpr uint64_t kInvalidAddr = ~0ull;

enum : uint32_t { kRegX0 = 0, kRegFp = 58, kRegLr = 60, kRegSp = 62, kRegV0 = 64, kRegPc = 192, kRegPstate = 194 };

struct Segment {
  uint64_t base = 0;
  std::vector<uint8_t> bytes;
  bool writable = true;
};

struct StackOffset {
  uint64_t procOffset = 0;
  uint64_t stackOffset = 0;
  uint32_t regNum = 0;
  bool operator==(const StackOffset&) const = default;
};

struct Procedure {
  std::string name;       // mangled name
  std::string useName;    // empty: same as name
  uint64_t start = 0, end = 0;
  bool hasDebugInfo = false;
  uint64_t endOfPrologue = kInvalidAddr;
  uint32_t RSM = 0, FSM = 0, RSO = 0, frameSize = 0;
  bool hasFrameSize = false;
  bool isVarArgs = false, isOptimized = false;
  std::vector<StackOffset> stackOffsets;
  bool operator==(const Procedure&) const = default;
};

struct Section {
  std::string name;
  std::string execName;
  uint64_t start = 0, end = 0, offset = 0;
  uint32_t flags = 0;
};

struct Symbol {
  std::string name;
  uint64_t address = 0;
  uint64_t size = 0;
};

// Receives the fields of a record in their order: the target model states
// a record once, and a sink either builds its Value or writes its bytes.
class FieldSink {
 public:
  virtual ~FieldSink() = default;
  virtual void u(const char* name, uint64_t v) = 0;     // an integer of the field's width
  virtual void addr(const char* name, uint64_t a) = 0;  // an address
  virtual void str(const char* name, const std::string& s) = 0;
  // A list of records: begin, then each element's fields between
  // element_begin and element_end, then end.
  virtual void list_begin(const char* name) = 0;
  virtual void element_begin() = 0;
  virtual void element_end() = 0;
  virtual void list_end() = 0;
};

class TargetModel {
 public:
  TargetModel();

  // Memory.
  void map(uint32_t space, uint64_t base, std::vector<uint8_t> bytes, bool writable = true);
  bool read(uint32_t space, uint64_t adr, size_t n, uint8_t* out) const;
  bool write(uint32_t space, uint64_t adr, size_t n, const uint8_t* in);
  bool readable(uint32_t space, uint64_t adr, uint64_t n) const;
  // Little-endian unless bigEndian; n of 1, 2, 4 or 8.
  std::optional<uint64_t> read_uint(uint32_t space, uint64_t adr, unsigned n) const;
  bool write_uint(uint32_t space, uint64_t adr, unsigned n, uint64_t v);
  // Host-function spaces that are not mapped on their own read space 0.
  bool spacesShareMemory = true;
  bool bigEndian = false;

  // Registers by saved-state level.
  void set_word(uint32_t level, uint32_t word, uint32_t value);
  std::optional<uint32_t> word(uint32_t level, uint32_t word) const;
  void set_reg64(uint32_t level, uint32_t word, uint64_t value);  // two words
  std::optional<uint64_t> reg64(uint32_t level, uint32_t word) const;
  void set_x(unsigned n, uint64_t v, uint32_t level = 0) { set_reg64(level, 2 * n, v); }

  std::vector<Procedure> procedures;
  std::vector<Section> sections;
  std::vector<Symbol> symbols;
  std::map<uint32_t, std::string> regSymbols;      // SbFReg answers by register
  std::map<uint64_t, std::string> relocations;     // SbFRelocation answers by pc
  Value specials;  // GetSpecialAdrs' record
  Value cpuInfo;   // GetCpuInfo's record
  std::optional<Value> vcntx;  // GetVCntx's record; unset: built from level 0
  uint32_t slopToPrevInst = 4;
  bool quietAccess = false;

  const Procedure* procedure_at(uint64_t adr) const;
  const Procedure* procedure_named(const std::string& name) const;
  const Section* section_at(uint64_t adr) const;
  const Section* section_named(const std::string& name) const;
  const Symbol* symbol_named(const std::string& name) const;
  // "name+0xOFF" (or "name" at its start) of the nearest symbol at or
  // below adr; empty when there is none.
  std::string nearest(uint64_t adr) const;

  Value proc_record(const Procedure* p, bool withStackOffsets) const;  // ProcInfoRecord
  // The same fields into a sink; handle, when not 0, replaces procHandle.
  void proc_fields(const Procedure* p, bool withStackOffsets, FieldSink& sink, uint64_t handle = 0) const;
  Value section_record(const Section& s) const;                       // SectionInfoRecord
  Value context_record(uint32_t level) const;                         // CntxRecord from registers

 private:
  std::map<uint32_t, std::map<uint64_t, Segment>> memory_;
  std::map<uint32_t, std::map<uint32_t, uint32_t>> regs_;
  const Segment* segment_for(uint32_t space, uint64_t adr) const;
};

// Reads a target state in JSON:
//   {"registers": {"x0": "0x..", ..., "x30", "sp", "pc", "cpsr", "v0": ...},
//    "memory": [{"address": "0x..", "bytes": "<hex>"}],
//    "procedures": [{"name": "main", "start": "0x..", "end": "0x..", ...}],
//    "sections": [{"name": ".text", "start": "0x..", "end": "0x.."}]}
// and optionally "savedStates" (a list of register objects for levels 1,
// 2, ...), "symbols", "specials" and "cpu".  Numbers are "0x" strings or
// JSON integers.  Returns false with *error for a document it cannot use.
bool read_state_json(const std::string& text, TargetModel* model, std::string* error);
bool read_state_file(const std::string& path, TargetModel* model, std::string* error);
// The embedded default state.
const std::string& default_state_json();

}  // namespace vekdbg

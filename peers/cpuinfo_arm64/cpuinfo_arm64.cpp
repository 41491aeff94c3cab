// 64_cpu_arm64.so: the AArch64 CpuInfo disassembler library of the CPU
// service.
//
// The only export is initialize_cpuinfo, which fills the service's library
// descriptor with interface version 7, the query and disassemble entries,
// the PC-register operation and the fetch length.  Instruction text comes
// from LLVM's MC layer (cpuinfo_text); kinds, flags, conditions and targets
// from the mask table of cpuinfo_classify.
//
// Choices of this library that the service's analyses depend on:
//  - kind 38 holds LDR/LDRB/LDRH (immediate; unsigned offset, pre- and
//    post-index) and SIMD&FP LDR (immediate); kind 61 the same forms of
//    STR/STRB/STRH and SIMD&FP STR.  Sign-extending loads are not kind 38.
//  - kind 29 holds MOVZ, MOVN and MOVK; kind 67 a BR Xn right after a run of
//    them into Xn that sets all 64 bits, with the target they build.
//  - kind 71 holds ERET/ERETAA/ERETAB (flags 5, condition 20).
//  - kind 72 holds a BR Xn whose register an ADD (register) computed, within
//    4 instructions, from a register that a register-offset load fetched
//    within 8 instructions (a compiler's jump-table dispatch).
//  - kind 137 marks the word right after "b .+12".
//  - flag 16 is set on BL whose target's symbol (callback 3) begins with
//    "__vek_", also behind "__wrap_" (the tool chain's runtime helpers).
//  - conditions: 20 for every unconditional transfer (B, BL, BR, BLR, RET,
//    ERET, B.AL, B.NV), 1 + cc for other B.cond, 17/18 for CBZ/CBNZ, 19/21
//    for TBZ/TBNZ, 0 for everything else.
//  - at most 1024 words are decoded per call.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cpuinfo_abi.h"
#include "cpuinfo_classify.h"
#include "cpuinfo_text.h"

#define CPUINFO_EXPORT extern "C" __attribute__((visibility("default")))

namespace cpuinfo {
namespace {

constexpr int32_t kVersion = 7;
constexpr int32_t kFetchMaxLen = 32;   // a far-address stub fits one fetch
constexpr int kMaxWords = 1024;
constexpr uint16_t kPcRegister = 192;

struct Record {
  Inst inst;
  InstDetail* detailRef;
  InstDetail detail;
  char opc[9];
  std::string text;
};

struct State {
  SymbolCallback symbol = nullptr;
  RelocationCallback relocation = nullptr;
  RegisterNameCallback registerName = nullptr;
  TargetAddressCallback targetAddress = nullptr;
  uint8_t bigEndian = 0;
  uintptr_t cpuId = 0;
  uintptr_t elfFlags = 0;
  uintptr_t coprocId = 0;
  const char* lastError = "";
  std::vector<Record> records;
  std::vector<uint32_t> words;
  std::vector<uint8_t> valid;
  std::vector<Classified> classes;
  // Working texts of one decode, kept for their storage.
  std::string symText, renamed;
};

State& state() {
  static State s;
  return s;
}

bool starts_with(const char* s, const char* prefix) {
  return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

bool is_runtime_helper(const char* name) {
  if (!name) return false;
  if (starts_with(name, "__wrap_")) name += 7;
  return starts_with(name, "__vek_");
}

// Register number of the callback's enumeration for an operand token, or -1.
int register_number(std::string_view tok) {
  if (tok == "sp") return kRegSp;
  if (tok == "wsp") return kRegWsp;
  if (tok.size() < 2 || tok.size() > 3) return -1;
  int n = 0;
  for (size_t i = 1; i < tok.size(); ++i) {
    if (tok[i] < '0' || tok[i] > '9') return -1;
    n = n * 10 + (tok[i] - '0');
  }
  if (tok.size() == 3 && tok[1] == '0') return -1;
  switch (tok[0]) {
    case 'x': return n <= 30 ? kRegX0 + n : -1;
    case 'w': return n <= 30 ? kRegW0 + n : -1;
    case 'v': case 'q': return n <= 31 ? kRegQ0 + n : -1;
    case 'd': return n <= 31 ? kRegD0 + n : -1;
    case 's': return n <= 31 ? kRegS0 + n : -1;
    case 'h': return n <= 31 ? kRegH0 + n : -1;
    case 'b': return n <= 31 ? kRegB0 + n : -1;
    default: return -1;
  }
}

bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Puts the callback's names in place of register operands it names (out
// is working storage).
void rename_registers(std::string* text, uint64_t pc, RegisterNameCallback cb, std::string& out) {
  size_t i = text->find(' ');
  if (i == std::string::npos) return;
  const std::string_view in(*text);
  out.assign(in.substr(0, i));
  while (i < in.size()) {
    const char c = in[i];
    if (c == '<') {  // a symbol name follows; keep it as it is
      out.append(in.substr(i));
      break;
    }
    if (c >= 'a' && c <= 'z' && !is_token_char(out.empty() ? ' ' : out.back())) {
      size_t j = i;
      while (j < in.size() && is_token_char(in[j])) ++j;
      const std::string_view tok = in.substr(i, j - i);
      const int reg = register_number(tok);
      const char* name = reg >= 0 ? cb(pc, reg) : nullptr;
      if (name && *name) out.append(name);
      else out.append(tok);
      i = j;
      continue;
    }
    out.push_back(c);
    ++i;
  }
  text->swap(out);
}

// The opcode word as 8 lower-case hexadecimal digits.
void opcode_hex(uint32_t w, char* out) {
  static const char kDigits[] = "0123456789abcdef";
  for (int i = 7; i >= 0; --i, w >>= 4) out[i] = kDigits[w & 15];
  out[8] = 0;
}

uint8_t query(int code, uintptr_t a1, uintptr_t a2, uintptr_t /*a3*/) {
  State& s = state();
  switch (code) {
    case kQueryMaxLength:
    case kQueryMinLength:
      if (!a1) return 0;
      *reinterpret_cast<int*>(a1) = 4;
      return 1;
    case kQuerySymbolCallback:
      s.symbol = reinterpret_cast<SymbolCallback>(a1);
      return 1;
    case kQueryRelocationCallback:
      s.relocation = reinterpret_cast<RelocationCallback>(a1);
      return 1;
    case kQueryRegisterNameCallback:
      s.registerName = reinterpret_cast<RegisterNameCallback>(a1);
      return 1;
    case kQueryTargetAddressCallback:
      s.targetAddress = reinterpret_cast<TargetAddressCallback>(a1);
      return 1;
    case kQueryByteOrder:
      // Instruction words are little-endian in either data byte order.
      s.bigEndian = static_cast<uint8_t>(a1);
      return 1;
    case kQueryCpuId:
      s.cpuId = a1;
      return 1;
    case kQueryLastError:
      if (!a1) return 0;
      *reinterpret_cast<uint64_t*>(a1) = reinterpret_cast<uintptr_t>(s.lastError);
      return 1;
    case kQueryElfFlags:
      s.elfFlags = a2;
      return 1;
    case kQueryCoprocessorId:
      s.coprocId = a1;
      return 1;
    default:
      return 0;
  }
}

Inst* disassemble(uint64_t address, const uint8_t* bytes, int length, const uint8_t* flags) {
  State& s = state();
  s.records.clear();  // the previous answer ends here
  if (!bytes || length < 4) {
    s.lastError = "fewer than 4 bytes to disassemble";
    return nullptr;
  }
  static const uint8_t kAll[7] = {1, 1, 1, 1, 0, 0, 0};
  if (!flags) flags = kAll;
  const bool wantOpcode = flags[0], wantText = flags[1];
  const bool wantBranch = flags[2], wantCall = flags[3];

  const int n = length / 4 < kMaxWords ? length / 4 : kMaxWords;
  s.words.resize(n);
  s.valid.resize(n);
  s.classes.resize(n);
  s.records.resize(n);
  for (int i = 0; i < n; ++i) {
    const uint8_t* b = bytes + 4 * i;
    s.words[i] = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 |
                 uint32_t{b[3]} << 24;
    const uint64_t at = address + 4 * static_cast<uint64_t>(i);
    s.valid[i] = decode_text(s.words[i], at, wantText, &s.records[i].text);
  }
  classify_block(s.words.data(), s.valid.data(), n,
                 address, s.classes.data());

  for (int i = 0; i < n; ++i) {
    Record& r = s.records[i];
    const Classified& c = s.classes[i];
    const uint32_t w = s.words[i];
    const uint64_t at = address + 4 * static_cast<uint64_t>(i);
    std::memset(&r.inst, 0, sizeof r.inst);
    std::memset(&r.detail, 0, sizeof r.detail);
    opcode_hex(w, r.opc);

    // The symbol text is copied: the callback's storage may be used again
    // by the register-name calls.
    std::string& symText = s.symText;
    symText.clear();
    if (s.symbol && c.hasAddress && (wantText || c.kind == kKindBl)) {
      if (const char* sym = s.symbol(c.addressOperand)) symText = sym;
    }
    if (wantText) {
      if (!s.valid[i]) {
        char buf[24];
        std::snprintf(buf, sizeof buf, ".inst 0x%08" PRIx32, w);
        r.text = buf;
      } else {
        if (s.registerName) rename_registers(&r.text, at, s.registerName, s.renamed);
        if (!symText.empty()) {
          r.text += " <";
          r.text += symText;
          r.text += '>';
        }
      }
    }

    r.detail.bits = 32;
    r.detail.kind = c.kind;
    r.detail.flags = c.flags;
    if (c.kind == kKindBl && !symText.empty() && is_runtime_helper(symText.c_str()))
      r.detail.flags |= kFlagEarlyCallOk;
    r.detail.condition = c.condition;
    r.detailRef = &r.detail;

    r.inst.next = i + 1 < n ? &s.records[i + 1].inst : nullptr;
    r.inst.address = at;
    r.inst.length = 4;
    r.inst.opcstr = wantOpcode ? r.opc : nullptr;
    r.inst.inststr = wantText ? r.text.c_str() : nullptr;
    r.inst.isBranch = wantBranch && c.isBranch;
    r.inst.isCall = wantCall && c.isCall;
    r.inst.flags = 0;
    r.inst.target = c.target;
    r.inst.detail = &r.detailRef;
  }
  s.lastError = "";
  return &s.records[0].inst;
}

uint16_t pc_register(void*, void*, void*) { return kPcRegister; }

}  // namespace
}  // namespace cpuinfo

CPUINFO_EXPORT uint8_t initialize_cpuinfo(cpuinfo::Lib* lib) {
  if (!lib || !cpuinfo::text_backend_ready()) return 0;
  lib->version = cpuinfo::kVersion;
  lib->query = &cpuinfo::query;
  lib->disassemble = &cpuinfo::disassemble;
  lib->pcRegister = &cpuinfo::pc_register;
  lib->fetchMaxLen = cpuinfo::kFetchMaxLen;
  return 1;
}

// The binary interface between the CPU service and this disassembler
// library: the descriptor the service hands to initialize_cpuinfo, the
// instruction records that disassemble answers, the query codes and the
// register numbering of the register-name callback.
//
// Every offset is part of the interface, so each one is pinned with a
// static_assert below.  The layouts are written here from the interface's
// own description and share nothing with the service's sources.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cpuinfo {

struct Inst;

// Entries the library fills in the descriptor.
using QueryFn = uint8_t (*)(int code, uintptr_t a1, uintptr_t a2, uintptr_t a3);
using DisassembleFn = Inst* (*)(uint64_t address, const uint8_t* bytes,
                                int length, const uint8_t* flags);
using RelocationFn = const char* (*)(int value);
using PcRegisterFn = uint16_t (*)(void* server, void* cpuRecord, void* arg);

// Callbacks the service registers through the query entry.
using SymbolCallback = const char* (*)(uint64_t address);                // 3
using RelocationCallback = const char* (*)(uint64_t address);            // 10
using RegisterNameCallback = const char* (*)(uint64_t pc, int reg);      // 11
using TargetAddressCallback = int (*)(uint64_t address, uint64_t* procStart);  // 8

// The library descriptor (576 bytes).  Fields the library does not own are
// set by the service's loader and left alone here.
struct Lib {
  int32_t version;                 // 0x00
  int32_t size;                    // 0x04
  const char* arch;                // 0x08  (loader)
  const char* path;                // 0x10  (loader)
  void* handle;                    // 0x18  (loader)
  QueryFn query;                   // 0x20
  DisassembleFn disassemble;       // 0x28
  void* reserved30[2];             // 0x30-0x3F stay 0
  RelocationFn getRelocationStr;   // 0x40
  void* setSimulatorCode;          // 0x48  (loader's preset refusal kept)
  PcRegisterFn pcRegister;         // 0x50
  void* reserved58[4];             // 0x58-0x77 stay 0
  uint64_t addressMask;            // 0x78  (loader's preset all ones kept)
  int32_t fetchMaxLen;             // 0x80
  int32_t reserved84;              // 0x84
  const char* progname;            // 0x88  (loader)
  uint8_t rest[576 - 0x90];
};

static_assert(sizeof(Lib) == 576);
static_assert(offsetof(Lib, version) == 0x00);
static_assert(offsetof(Lib, size) == 0x04);
static_assert(offsetof(Lib, arch) == 0x08);
static_assert(offsetof(Lib, path) == 0x10);
static_assert(offsetof(Lib, handle) == 0x18);
static_assert(offsetof(Lib, query) == 0x20);
static_assert(offsetof(Lib, disassemble) == 0x28);
static_assert(offsetof(Lib, getRelocationStr) == 0x40);
static_assert(offsetof(Lib, setSimulatorCode) == 0x48);
static_assert(offsetof(Lib, pcRegister) == 0x50);
static_assert(offsetof(Lib, addressMask) == 0x78);
static_assert(offsetof(Lib, fetchMaxLen) == 0x80);
static_assert(offsetof(Lib, progname) == 0x88);

// Per-instruction detail, reached from a record through two pointers.
struct InstDetail {
  uint8_t reserved0[40];
  uint16_t bits;          // 40: instruction length in bits (32)
  uint8_t reserved42[38];
  uint32_t kind;          // 80: instruction kind id
  uint8_t flags;          // 84: DetailFlag bits
  uint8_t reserved85[127];
  uint32_t condition;     // 212: 0 none, 20 always, anything else conditional
};

static_assert(sizeof(InstDetail) == 216);
static_assert(offsetof(InstDetail, bits) == 40);
static_assert(offsetof(InstDetail, kind) == 80);
static_assert(offsetof(InstDetail, flags) == 84);
static_assert(offsetof(InstDetail, condition) == 212);

// One decoded instruction of a disassemble answer.
struct Inst {
  Inst* next;             // 0
  uint64_t address;       // 8
  int32_t length;         // 16: bytes (4)
  int32_t reserved20;
  const char* opcstr;     // 24: 8 lower-case hex digits of the word
  const char* inststr;    // 32: instruction text
  uint8_t isBranch;       // 40
  uint8_t isCall;         // 41
  uint8_t reserved42[2];
  uint32_t flags;         // 44: handed on by the service unread
  uint64_t target;        // 48: branch destination, 0 when unknown
  uint8_t reserved56[24];
  InstDetail** detail;    // 80
};

static_assert(sizeof(Inst) == 88);
static_assert(offsetof(Inst, next) == 0);
static_assert(offsetof(Inst, address) == 8);
static_assert(offsetof(Inst, length) == 16);
static_assert(offsetof(Inst, opcstr) == 24);
static_assert(offsetof(Inst, inststr) == 32);
static_assert(offsetof(Inst, isBranch) == 40);
static_assert(offsetof(Inst, isCall) == 41);
static_assert(offsetof(Inst, flags) == 44);
static_assert(offsetof(Inst, target) == 48);
static_assert(offsetof(Inst, detail) == 80);

// Detail flag bits.
enum DetailFlag : uint8_t {
  kFlagBranch = 1,
  kFlagCall = 2,
  kFlagReturn = 4,
  kFlagEarlyCallOk = 16,  // a call tolerated before the frame is set up
};

// Condition values.
constexpr uint32_t kCondNone = 0;
constexpr uint32_t kCondAlways = 20;

// Query codes this library answers.
enum QueryCode : int {
  kQueryMaxLength = 2,
  kQuerySymbolCallback = 3,
  kQueryByteOrder = 7,
  kQueryTargetAddressCallback = 8,
  kQueryCpuId = 9,
  kQueryRelocationCallback = 10,
  kQueryRegisterNameCallback = 11,
  kQueryLastError = 21,
  kQueryMinLength = 22,
  kQueryElfFlags = 23,
  kQueryCoprocessorId = 24,
};

// Register numbers passed to the register-name callback.
constexpr int kRegX0 = 0;     // X0-X30, 31 = SP
constexpr int kRegSp = 31;
constexpr int kRegQ0 = 32;    // V0-V31 as a whole vector (Vn / Qn)
constexpr int kRegW0 = 80;    // W0-W30, 111 = WSP
constexpr int kRegWsp = 111;
constexpr int kRegD0 = 112;
constexpr int kRegS0 = 144;
constexpr int kRegH0 = 176;
constexpr int kRegB0 = 208;

}  // namespace cpuinfo

// The CpuInfo disassembler library as the CPU service sees it: the
// descriptor shared with the library, its instruction records, loading and
// adapting the library ("64_cpu_<arch>.so" in the program directory), the
// one-time initialisation that registers the service's callbacks, the
// asserting query wrappers, the opcode fetch through the debugger's memory,
// the decode cache and the disassembly texts.
//
// One library per process: the descriptor table has a single entry, and
// asking for a second architecture is an assertion failure.  Everything
// here runs on the caller's thread; the texts answered stay valid until the
// next call.
#pragma once

#include <cstddef>
#include <cstdint>

struct CpuInfoInst;

// Query codes of the library.
enum CpuInfoQuery : int {
  cpuinfo_get_max_dis_length = 2,
  cpuinfo_set_symbol_callback = 3,
  cpuinfo_last_is_call = 4,    // version-1 libraries only
  cpuinfo_last_is_branch = 5,  // version-1 libraries only
  cpuinfo_set_target_endian = 7,
  cpuinfo_set_target_address_callback = 8,
  cpuinfo_set_zenta_cpu_id = 9,
  cpuinfo_set_relocation_callback = 10,
  cpuinfo_set_register_name_callback = 11,
  cpuinfo_get_fetch_length = 16,     // before version 5
  cpuinfo_get_ignored_addr_bits = 17, // before version 5
  cpuinfo_get_last_error = 21,
  cpuinfo_get_min_dis_length = 22,
  cpuinfo_set_elf_flags = 23,
  cpuinfo_set_zenta_coproc_id = 24,
};

// Entries of the descriptor.
typedef uint8_t (*CpuInfoQueryFn)(int code, uintptr_t a1, uintptr_t a2, uintptr_t a3);
typedef CpuInfoInst* (*CpuInfoDisassembleFn)(uint64_t address, const uint8_t* bytes, int length,
                                             const uint8_t* flags);
typedef const char* (*CpuInfoRelocationFn)(int value);
typedef int32_t (*CpuInfoSetSimulatorCodeFn)(const char* code);
// (server, CpuRecord, pointer) -> the PC register number.
typedef uint16_t (*CpuInfoPcRegisterFn)(void* server, void* cpuRecord, void* arg);
// The entry of version-1 libraries: (bytes, length, out opcode text, out
// instruction text, out length, 32-bit address) -> non-zero on success.
typedef int (*CpuInfoOldDisassembleFn)(const uint8_t* bytes, int length, char** opcstr,
                                       char** inststr, int* outLength, uint32_t address);

// Callbacks the service registers through the query entry.
typedef const char* (*CpuInfoSymbolCallback)(uint64_t address);                 // 3
typedef const char* (*CpuInfoRelocationCallback)(uint64_t address);             // 10
typedef const char* (*CpuInfoRegisterNameCallback)(uint64_t pc, int reg);       // 11
typedef int (*CpuInfoTargetAddressCallback)(uint64_t address, uint64_t* procStart);  // 8

// The library descriptor, 576 bytes; every offset is part of the interface.
struct CpuInfoLib {
  int32_t version;                           // 0x00: preset 7, then the library's
  int32_t size;                              // 0x04: 576
  char* arch;                                // 0x08: set when loading succeeded
  char* path;                                // 0x10
  void* handle;                              // 0x18
  CpuInfoQueryFn query;                      // 0x20
  CpuInfoDisassembleFn disassemble;          // 0x28
  void* reserved30[2];                       // 0x30
  CpuInfoRelocationFn get_relocation_str;    // 0x40
  CpuInfoSetSimulatorCodeFn set_simulator_code;  // 0x48: preset to a refusal
  CpuInfoPcRegisterFn pc_register;           // 0x50
  void* reserved58[4];                       // 0x58
  uint64_t address_mask;                     // 0x78: preset all ones
  int32_t fetch_max_len;                     // 0x80
  int32_t reserved84;                        // 0x84
  const char* progname;                      // 0x88
  uint8_t reserved90[576 - 0x90];
};

// Per-instruction detail of the library, reached from a record through two
// pointers.
struct CpuInfoInstDetail {
  uint8_t reserved0[40];
  uint16_t bits;       // 40: length in bits
  uint8_t reserved42[38];
  uint32_t kind;       // 80: the library's instruction id
  uint8_t flags;       // 84: 1 branch, 2 call, 4 return, 16 call tolerated before the frame
  uint8_t reserved85[127];
  uint32_t condition;  // 212: 0 none, 20 always, else conditional
};

// One decoded instruction; the list belongs to the library and stays valid
// until its next disassemble call.
struct CpuInfoInst {
  CpuInfoInst* next;            // 0
  uint64_t address;             // 8
  int32_t length;               // 16: bytes, > 0
  int32_t reserved20;
  const char* opcstr;           // 24: the opcode as lower-case hex digits
  const char* inststr;          // 32
  uint8_t isBranch;             // 40
  uint8_t isCall;               // 41
  uint8_t reserved42[2];
  uint32_t flags;               // 44: handed on unread
  uint64_t target;              // 48: branch destination, 0 when unknown
  uint8_t reserved56[24];
  CpuInfoInstDetail** detail;   // 80
};

static_assert(sizeof(CpuInfoLib) == 576);
static_assert(offsetof(CpuInfoLib, query) == 0x20);
static_assert(offsetof(CpuInfoLib, disassemble) == 0x28);
static_assert(offsetof(CpuInfoLib, get_relocation_str) == 0x40);
static_assert(offsetof(CpuInfoLib, set_simulator_code) == 0x48);
static_assert(offsetof(CpuInfoLib, pc_register) == 0x50);
static_assert(offsetof(CpuInfoLib, address_mask) == 0x78);
static_assert(offsetof(CpuInfoLib, fetch_max_len) == 0x80);
static_assert(offsetof(CpuInfoLib, progname) == 0x88);
static_assert(sizeof(CpuInfoInstDetail) == 216);
static_assert(offsetof(CpuInfoInstDetail, bits) == 40);
static_assert(offsetof(CpuInfoInstDetail, kind) == 80);
static_assert(offsetof(CpuInfoInstDetail, flags) == 84);
static_assert(offsetof(CpuInfoInstDetail, condition) == 212);
static_assert(offsetof(CpuInfoInst, length) == 16);
static_assert(offsetof(CpuInfoInst, opcstr) == 24);
static_assert(offsetof(CpuInfoInst, isBranch) == 40);
static_assert(offsetof(CpuInfoInst, flags) == 44);
static_assert(offsetof(CpuInfoInst, target) == 48);
static_assert(offsetof(CpuInfoInst, detail) == 80);

// The detail of a record, or NULL.
inline CpuInfoInstDetail* cpuinfo_detail(const CpuInfoInst* inst) {
  return inst && inst->detail ? *inst->detail : nullptr;
}

// Process-wide state.
extern CpuInfoLib* cpuinfoDesc;          // set by init_cpuinfo_for_arch
extern uint32_t maxDisLength;            // longest instruction, 4 until initialised
extern int32_t fetchLength;              // default opcode fetch length
extern uint64_t cpuinfoAddressMask;      // addresses are ANDed with it for the library
extern uint8_t disassemblerTargetEndian; // 1 = big-endian target
extern CpuInfoInst* currentInstList;     // the decode cache: the last answered list

// Longest opcode fetch of one decode (bytes); longer requests are cut.
constexpr uint32_t kCpuInfoMaxFetch = 4096;

// Loads the library for arch once and answers its descriptor, or NULL
// (reported).  A second architecture is an assertion failure.
CpuInfoLib* load_cpuinfo(const char* arch);
// Loads and initialises once per process; later calls answer the outcome
// of the first.
bool init_cpuinfo_for_arch(const char* arch);
// Closes the library and frees what loading, initialising and decoding
// made (the descriptor's texts, the opcode buffer, the answered texts);
// the state is as before the first load.  It runs by itself when the
// program ends or the module that holds the loader is unloaded, after
// everything made at run time (the services holding the descriptor).
void unload_cpuinfo();

// Asserting query wrappers.
const char* get_last_error(CpuInfoLib* cpuinfo);
int32_t get_min_dis_length(CpuInfoLib* cpuinfo);
int32_t get_max_dis_length(CpuInfoLib* cpuinfo);
void set_zenta_cpu_id(CpuInfoLib* cpuinfo, uintptr_t cpuid);
void set_elf_flags(CpuInfoLib* cpuinfo, uintptr_t flags);
void set_zenta_coproc_id(CpuInfoLib* cpuinfo, uintptr_t coprocid);

// 0 without a descriptor or query entry, else the query's answer.
uint8_t cpuinfo_query(CpuInfoLib* cpuinfo, int code, uintptr_t arg);
// The relocation text of value, or NULL.
const char* cpuinfo_relocation_str(CpuInfoLib* cpuinfo, uint64_t value);
// init_cpuinfo_for_arch first (0 when it fails), then the query.
uint8_t query_for_arch(const char* arch, int code, uintptr_t arg);
void set_fetch_length(int32_t n);

// Reads the opcode at address through the debugger (length 0: fetchLength),
// shrinking the read until it succeeds.  NULL on success with *bytes and
// *length set, else the error text.
const char* read_opcode(uint64_t address, const uint8_t** bytes, uint32_t* length);

// The decoded instruction at address: from the cache when allowed, else
// decoded from the given bytes (or bytes fetched from memory).
CpuInfoInst* decodeLookup(CpuInfoLib* cpuinfo, uint64_t address, const uint8_t* bytes,
                          uint32_t length, uint8_t useCache);
CpuInfoInst* decodeCurrent(uint64_t address, const uint8_t* bytes, uint32_t length,
                           uint8_t useCache);

// The texts of one instruction ("" and "<disassembly unavailable>" when
// none decodes).  Every out may be NULL.  Answers 1.
int disassembleBytes(CpuInfoLib* cpuinfo, uint64_t address, const uint8_t* bytes,
                     uint32_t length, const char** opcstr, const char** inststr,
                     uint32_t* lenptr, uint32_t* flags, uint8_t useCache);
// The printed line of the instruction at address: the instruction text, or
// with currentPrintOpcode the opcode text padded to 2 x maxDisLength, two
// blanks and the instruction text.  Answers 1.
int disassemblyText(const char* arch, uint64_t address, const char** text, uint32_t* lenptr,
                    uint32_t* flags, uint8_t useCache);

// Adapters for old libraries (exposed for tests).
uint8_t cpuinfo_query_adapter(int code, uintptr_t a1, uintptr_t a2, uintptr_t a3);
CpuInfoInst* new_disassemble(uint64_t address, const uint8_t* bytes, int length,
                             const uint8_t* flags);

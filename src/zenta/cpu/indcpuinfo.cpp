// Loading, adapting and initialising the CpuInfo library, the query
// wrappers, the opcode fetch, the decode cache and the disassembly texts.

#include "indcpuinfo.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "cpuservice_server.h"
#include "gadr.h"
#include "gen_config.h"
#include "gen_init.h"
#include "gen_mem.h"
#include "gen_out.h"
#include "gen_path.h"
#include "gen_shlib.h"
#include "gen_str.h"

CpuInfoLib* cpuinfoDesc = nullptr;
uint32_t maxDisLength = 4;
int32_t fetchLength = 4;
uint64_t cpuinfoAddressMask = ~uint64_t(0);
uint8_t disassemblerTargetEndian = 0;
CpuInfoInst* currentInstList = nullptr;

namespace {

// The source named by the assertions of this module.
const char kSource[] = "../src/shared/indcpuinfo";

CpuInfoLib cpuinfolst[1];
bool cpuinfolstReady = false;

// The previous entries of an adapted old library.
CpuInfoQueryFn previousQuery = nullptr;
CpuInfoOldDisassembleFn previousDisassemble = nullptr;

// Outcome of the one initialisation: -1 not run, 0 failed, 1 done.
int initOutcome = -1;

// The opcode buffer of read_opcode: reused, only grown.
uint8_t* opcodeBuffer = nullptr;
uint32_t opcodeCapacity = 0;

// The texts answered by disassemblyText.
char shortText[200];
char* longText = nullptr;
size_t longCapacity = 0;

// Request flags of a decode: opcode text, instruction text, branch and
// call information.  The library reads the first 7.
const uint8_t kRequestFlags[24] = {1, 1, 1, 1};

int32_t refuse_simulator_code(const char*) {
  gen_error("Cannot set simulator code using an old CpuInfo library");
  return -1;
}

void prepare_table() {
  if (cpuinfolstReady) return;
  cpuinfolstReady = true;
  for (CpuInfoLib& d : cpuinfolst) {
    std::memset(&d, 0, sizeof d);
    d.version = 7;
    d.size = int32_t(sizeof(CpuInfoLib));
    d.set_simulator_code = &refuse_simulator_code;
    d.address_mask = ~uint64_t(0);
  }
}

GAdr adr_of(uint64_t v) {
  GAdr a;
  gadr_from_u64(&a, v);
  return a;
}

// Callbacks the library calls while it decodes; each acts on the server
// serving the current request.
const char* symbol_callback(uint64_t address) {
  if (!gadr_mode_is_64bit()) address &= 0xFFFFFFFFu;
  return CPUSvc_uSbFNearest(adr_of(address), 1, 1, 0, 1);
}

const char* relocation_callback(uint64_t address) { return CPUSvc_SbFRelocation(adr_of(address)); }

const char* register_name_callback(uint64_t pc, int reg) {
  return CPUSvc_SbFReg(adr_of(pc), uint32_t(reg));
}

int target_address_callback(uint64_t address, uint64_t* procStart) {
  GAdr a = adr_of(address);
  GAdr begin = gadr_invalid();
  int r = CPUSvc_SubCpuFTgAdr(&a, procStart ? &begin : nullptr);
  if (procStart) *procStart = gadr_to_u64(&begin);
  return r;
}

// The CpuInfo library is reached through its C interface, whose descriptor
// and records it declares as types of its own: clang's check of the function
// type of an indirect call would see a mismatch there that the interface does
// not have.
#if defined(__clang__)
#define CPUINFO_FOREIGN_CALL __attribute__((no_sanitize("function")))
#else
#define CPUINFO_FOREIGN_CALL
#endif

void assert_query(bool ok, const char* expr, int line) {
  gen_assert_fail(ok ? 1 : 0, expr, kSource, line, 0);
}

CPUINFO_FOREIGN_CALL uint8_t raw_query(CpuInfoLib* d, int code, uintptr_t a1, uintptr_t a2 = 0, uintptr_t a3 = 0) {
  if (!d || !d->query) return 0;
  return d->query(code, a1, a2, a3);
}

// Bounded append to the 200-byte text.
void short_append(int* len, const char* format, ...) __attribute__((format(printf, 2, 3)));
void short_append(int* len, const char* format, ...) {
  if (*len >= int(sizeof shortText) - 1) return;
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(shortText + *len, sizeof shortText - size_t(*len), format, ap);
  va_end(ap);
  if (n > 0) *len = std::min(*len + n, int(sizeof shortText) - 1);
}

// Hex of n fetched bytes ("??" each when the fetch failed), memory order or
// reversed.
void append_opcode_hex(int* len, uint64_t address, uint32_t n, bool reverse) {
  const uint8_t* bytes = nullptr;
  uint32_t got = n;
  bool ok = read_opcode(address, &bytes, &got) == nullptr && got == n;
  for (uint32_t i = 0; i < n; i++) {
    if (!ok) {
      short_append(len, "??");
      continue;
    }
    short_append(len, "%02x", bytes[reverse ? n - 1 - i : i]);
  }
  short_append(len, "    ");
}

uint32_t fallback_length() { return std::min<uint32_t>(maxDisLength, 4); }

// Width of the opcode column; a library answering an absurd longest
// instruction does not make every line enormous.
int opcode_width() { return int(std::min<uint32_t>(maxDisLength, 64) * 2); }

}  // namespace

// ---------------------------------------------------------------------------
// Old libraries

uint8_t cpuinfo_query_adapter(int code, uintptr_t a1, uintptr_t a2, uintptr_t a3) {
  if (!previousQuery) {
    gen_assert_fmt(0, "Internal Error: No previous interface to call for query()");
    return 0;
  }
  return previousQuery(code, a1, a2, a3);
}

CpuInfoInst* new_disassemble(uint64_t address, const uint8_t* bytes, int length,
                             const uint8_t* flags) {
  static CpuInfoInstDetail detail;
  static CpuInfoInstDetail* detailRef = &detail;
  static CpuInfoInst record;
  if (!previousDisassemble) {
    gen_assert_fmt(0, "Internal Error: No previous interface to call for disassemble()");
    return nullptr;
  }
  gen_assert_fmt(address <= 0xFFFFFFFFu, "Address truncated in new_disassemble()");
  if (!flags) flags = kRequestFlags;
  if (flags[4]) gen_assert_fmt(0, "Cannot determine adjusts_stack using an old disassembler");
  if (flags[5])
    gen_assert_fmt(0, "Cannot determine adjusts_return_register using an old disassembler");
  if (flags[6])
    gen_assert_fmt(0, "Cannot determine condition_code_used using an old disassembler");
  char* opc = nullptr;
  char* inst = nullptr;
  int len = 0;
  if (!previousDisassemble(bytes, length, &opc, &inst, &len, uint32_t(address))) return nullptr;
  std::memset(&record, 0, sizeof record);
  record.address = address;
  record.length = len;
  record.opcstr = flags[0] ? opc : nullptr;
  record.inststr = flags[1] ? inst : nullptr;
  uint8_t yes = 0;
  if (flags[2] && previousQuery && previousQuery(cpuinfo_last_is_branch, uintptr_t(&yes), 0, 0))
    record.isBranch = yes;
  yes = 0;
  if (flags[3] && previousQuery && previousQuery(cpuinfo_last_is_call, uintptr_t(&yes), 0, 0))
    record.isCall = yes;
  record.detail = &detailRef;
  return &record;
}

// ---------------------------------------------------------------------------
// Loading

CPUINFO_FOREIGN_CALL CpuInfoLib* load_cpuinfo(const char* arch) {
  prepare_table();
  if (!arch) return nullptr;
  size_t index = 0;
  CpuInfoLib* d = &cpuinfolst[0];
  if (d->arch) {
    if (std::strcmp(d->arch, arch) == 0) return d;
    index = 1;  // a second architecture has no entry
    gen_assert_fail(index < (sizeof(cpuinfolst) / sizeof((cpuinfolst)[0])) ? 1 : 0,
                    "index < (sizeof(cpuinfolst)/sizeof((cpuinfolst)[0]))", kSource, __LINE__, 0);
    return nullptr;
  }
  char* file = gen_strcat3("64_cpu_", arch, ".so");
  gen_hook_free(d->path);
  d->path = gen_progdir_path(file);
  gen_hook_free(file);
  d->handle = d->path ? vek_open_shared_library(d->path, 0) : nullptr;
  if (!d->handle) {
    gen_error("Error loading CpuInfo library \"%s\": %s\n", d->path ? d->path : "", gen_dlerror());
    return nullptr;
  }
  d->progname = gen_getprogname();

  typedef uint8_t (*InitFn)(CpuInfoLib*);
  bool ok;
  if (auto init = reinterpret_cast<InitFn>(vek_get_shared_library_func_ptr(d->handle, "initialize_cpuinfo"))) {
    ok = init(d) != 0;
  } else {
    d->query = reinterpret_cast<CpuInfoQueryFn>(vek_get_shared_library_func_ptr(d->handle, "query"));
    void* dis = vek_get_shared_library_func_ptr(d->handle, "disassemble");
    d->disassemble = reinterpret_cast<CpuInfoDisassembleFn>(dis);
    d->get_relocation_str = reinterpret_cast<CpuInfoRelocationFn>(
        vek_get_shared_library_func_ptr(d->handle, "get_relocation_str"));
    d->version = 1;
    d->size = int32_t(sizeof(CpuInfoLib));
    ok = dis != nullptr;
  }
  if (!ok) return nullptr;

  if (d->version < 7) {
    int incompatibilities = (std::strcmp(arch, "sh") == 0 ? 7 : 6) - d->version;
    if (d->version < 6) {
      if (d->query) {
        previousQuery = d->query;
        d->query = &cpuinfo_query_adapter;
      }
      incompatibilities--;
    }
    if (d->version < 5) {
      int longest = 0;
      if (!raw_query(d, cpuinfo_get_max_dis_length, uintptr_t(&longest))) return nullptr;
      int fetch = 0;
      if (!raw_query(d, cpuinfo_get_fetch_length, uintptr_t(&fetch)) || fetch < longest) fetch = longest;
      d->fetch_max_len = fetch;
      gen_assert_fail(d->fetch_max_len > 0 ? 1 : 0, "cpuinfo->fetch_max_len > 0", kSource, __LINE__, 0);
      uint64_t ignored = 0;
      if (!raw_query(d, cpuinfo_get_ignored_addr_bits, uintptr_t(&ignored))) ignored = 0;
      d->address_mask = ~ignored;
      incompatibilities--;
    }
    if (d->version < 3) incompatibilities--;
    if (d->version < 2) {
      if (d->disassemble) {
        // The old entry has the other form; it was resolved under the new
        // type only to be kept.
        previousDisassemble = reinterpret_cast<CpuInfoOldDisassembleFn>(
            reinterpret_cast<void*>(d->disassemble));
        d->disassemble = &new_disassemble;
      }
      incompatibilities--;
    }
    gen_assert_fail(incompatibilities >= 0 ? 1 : 0, "incompatibilities >= 0", kSource, __LINE__, 0);
    if (incompatibilities != 0) {
      gen_error("\"%s\" has version %d, which is no longer supported", gen_basename(d->path),
                d->version);
      return nullptr;
    }
  }
  if (!d->query) return nullptr;
  d->arch = gen_strdup(arch);
  return d;
}

bool init_cpuinfo_for_arch(const char* arch) {
  // The outcome of the first initialisation holds for the process: a
  // library whose callbacks could not be registered stays unusable rather
  // than being reported ready on the next call.
  if (initOutcome >= 0) return initOutcome == 1;
  maxDisLength = 4;
  fetchLength = 4;
  CpuInfoLib* d = load_cpuinfo(arch);
  initOutcome = 0;
  if (!d) return false;
  cpuinfoDesc = d;
  if (d->version < 3) {
    gen_error("CpuInfo library for \"%s\" has version %d, which is no longer supported", arch,
              d->version);
    return false;
  }
  if (!raw_query(d, cpuinfo_set_symbol_callback, uintptr_t(&symbol_callback))) return false;
  if (!raw_query(d, cpuinfo_set_relocation_callback, uintptr_t(&relocation_callback))) return false;
  if (!raw_query(d, cpuinfo_set_register_name_callback, uintptr_t(&register_name_callback)))
    return false;
  if (!raw_query(d, cpuinfo_set_target_address_callback, uintptr_t(&target_address_callback)))
    return false;
  int longest = 0;
  if (!raw_query(d, cpuinfo_get_max_dis_length, uintptr_t(&longest))) return false;
  maxDisLength = uint32_t(longest);
  fetchLength = d->fetch_max_len;
  cpuinfoAddressMask = d->address_mask;
  initOutcome = 1;
  return true;
}

void unload_cpuinfo() {
  if (cpuinfolstReady) {
    for (CpuInfoLib& d : cpuinfolst) {
      if (d.handle) vek_close_shared_library(d.handle);
      gen_hook_free(d.path);
      gen_hook_free(d.arch);
    }
    cpuinfolstReady = false;  // the next load prepares the table anew
  }
  cpuinfoDesc = nullptr;
  currentInstList = nullptr;  // the closed library's
  previousQuery = nullptr;
  previousDisassemble = nullptr;
  initOutcome = -1;
  maxDisLength = 4;
  fetchLength = 4;
  cpuinfoAddressMask = ~uint64_t(0);
  gen_free_and_null(&opcodeBuffer);
  opcodeCapacity = 0;
  gen_free_and_null(&longText);
  longCapacity = 0;
}

namespace {
// Built when the module is loaded, so destroyed after every static object
// made at run time: the library goes when the program ends or the module
// is unloaded.
struct CpuInfoReaper {
  ~CpuInfoReaper() { unload_cpuinfo(); }
} cpuinfoReaper;
}  // namespace

// ---------------------------------------------------------------------------
// Queries

const char* get_last_error(CpuInfoLib* cpuinfo) {
  uint64_t ret = 0;
  assert_query(raw_query(cpuinfo, cpuinfo_get_last_error, uintptr_t(&ret)) != 0,
               "query(cpuinfo_get_last_error, &ret)", __LINE__);
  return reinterpret_cast<const char*>(uintptr_t(ret));
}

int32_t get_min_dis_length(CpuInfoLib* cpuinfo) {
  int ret = 0;
  assert_query(raw_query(cpuinfo, cpuinfo_get_min_dis_length, uintptr_t(&ret)) != 0,
               "query(cpuinfo_get_min_dis_length, &ret)", __LINE__);
  return ret;
}

int32_t get_max_dis_length(CpuInfoLib* cpuinfo) {
  int ret = 0;
  assert_query(raw_query(cpuinfo, cpuinfo_get_max_dis_length, uintptr_t(&ret)) != 0,
               "query(cpuinfo_get_max_dis_length, &ret)", __LINE__);
  return ret;
}

void set_zenta_cpu_id(CpuInfoLib* cpuinfo, uintptr_t cpuid) {
  assert_query(raw_query(cpuinfo, cpuinfo_set_zenta_cpu_id, cpuid) != 0,
               "query(cpuinfo_set_zenta_cpu_id, (void *)cpuid)", __LINE__);
}

void set_elf_flags(CpuInfoLib* cpuinfo, uintptr_t flags) {
  assert_query(raw_query(cpuinfo, cpuinfo_set_elf_flags, 0, flags) != 0,
               "query(cpuinfo_set_elf_flags, 0, flags)", __LINE__);
}

void set_zenta_coproc_id(CpuInfoLib* cpuinfo, uintptr_t coprocid) {
  assert_query(raw_query(cpuinfo, cpuinfo_set_zenta_coproc_id, coprocid) != 0,
               "query(cpuinfo_set_zenta_coproc_id, (void *)coprocid)", __LINE__);
}

uint8_t cpuinfo_query(CpuInfoLib* cpuinfo, int code, uintptr_t arg) {
  return raw_query(cpuinfo, code, arg);
}

CPUINFO_FOREIGN_CALL const char* cpuinfo_relocation_str(CpuInfoLib* cpuinfo, uint64_t value) {
  if (!cpuinfo || !cpuinfo->get_relocation_str) return nullptr;
  return cpuinfo->get_relocation_str(int32_t(uint32_t(value)));
}

uint8_t query_for_arch(const char* arch, int code, uintptr_t arg) {
  if (!init_cpuinfo_for_arch(arch)) return 0;
  return raw_query(cpuinfoDesc, code, arg);
}

void set_fetch_length(int32_t n) { fetchLength = n; }

// ---------------------------------------------------------------------------
// Opcode fetch and decoding

const char* read_opcode(uint64_t address, const uint8_t** bytes, uint32_t* length) {
  static const char kNoAccess[] = "Error reading opcode: No access";
  uint32_t n = length && *length ? *length : uint32_t(std::max<int32_t>(fetchLength, 0));
  // The debugger may ask for any length; one decode never needs more.
  n = std::min(n, kCpuInfoMaxFetch);
  if (n == 0) return kNoAccess;
  if (opcodeCapacity < n) {
    opcodeBuffer = static_cast<uint8_t*>(gen_hook_realloc(opcodeBuffer, int64_t(n)));
    if (!opcodeBuffer) {
      opcodeCapacity = 0;
      return kNoAccess;
    }
    opcodeCapacity = n;
  }
  std::memset(opcodeBuffer, 0, n);
  GAdr adr = adr_of(address & cpuinfoAddressMask);
  if (CPUSvc_AsmGetValueBlock(adr, n, 1, 1, opcodeBuffer) != 1) {
    if (CPUSvc_AsmGetValueBlock(adr, 1, 1, 1, opcodeBuffer) != 1) return kNoAccess;
    for (;;) {
      n--;
      if (n == 0) return kNoAccess;
      if (CPUSvc_AsmGetValueBlock(adr, n, 1, 1, opcodeBuffer) == 1) break;
    }
  }
  if (bytes) *bytes = opcodeBuffer;
  if (length) *length = n;
  return nullptr;
}

CPUINFO_FOREIGN_CALL CpuInfoInst* decodeLookup(CpuInfoLib* cpuinfo, uint64_t address, const uint8_t* bytes,
                          uint32_t length, uint8_t useCache) {
  // A request served inside a host call of one that holds the decode
  // records (the debugger sent it while the library's callbacks or the
  // opcode fetch waited for an answer) decodes nothing: a decode now would
  // drop the records, and the opcode buffer, under the holder's feet.
  if (cpuDecodeHolderDepth != 0 && cpuRequestDepth > cpuDecodeHolderDepth) return nullptr;
  if (cpuDecodeHolderDepth == 0) cpuDecodeHolderDepth = cpuRequestDepth;
  if (useCache)
    for (CpuInfoInst* i = currentInstList; i; i = i->next)
      if (i->address == address) return i;
  CpuInfoLib* d = cpuinfoDesc;
  if (cpuinfo) {
    // A library whose initialisation failed has no callbacks registered:
    // nothing is decoded with it.
    if (!init_cpuinfo_for_arch(cpuinfo->arch)) return nullptr;
    cpuinfo_query(cpuinfo, cpuinfo_set_target_endian, disassemblerTargetEndian);
    if (cpuinfo->arch && std::strcmp(cpuinfo->arch, "v850") == 0 && targetCpuCoProcType != 0)
      set_zenta_coproc_id(cpuinfo, targetCpuCoProcType);
    set_zenta_cpu_id(cpuinfo, targetCpuMinorType);
    d = cpuinfo;
  }
  if (!bytes && read_opcode(address, &bytes, &length) != nullptr) return nullptr;
  if (!d || !d->disassemble) return nullptr;
  length = std::min(length, kCpuInfoMaxFetch);
  currentInstList = d->disassemble(address & cpuinfoAddressMask, bytes, int(length), kRequestFlags);
  for (CpuInfoInst* i = currentInstList; i; i = i->next)
    if (i->address == address) return i;
  return nullptr;
}

CpuInfoInst* decodeCurrent(uint64_t address, const uint8_t* bytes, uint32_t length,
                           uint8_t useCache) {
  return decodeLookup(cpuinfoDesc, address, bytes, length, useCache);
}

int disassembleBytes(CpuInfoLib* cpuinfo, uint64_t address, const uint8_t* bytes,
                     uint32_t length, const char** opcstr, const char** inststr,
                     uint32_t* lenptr, uint32_t* flags, uint8_t useCache) {
  CpuInfoInst* inst = decodeLookup(cpuinfo, address, bytes, length, useCache);
  if (!inst) {
    if (lenptr) *lenptr = fallback_length();
    if (opcstr) *opcstr = "";
    if (inststr) *inststr = "<disassembly unavailable>";
    return 1;
  }
  if (opcstr) GEN_ASSERT((*opcstr = inst->opcstr) != 0);
  if (inststr) GEN_ASSERT((*inststr = inst->inststr) != 0);
  if (lenptr) {
    GEN_ASSERT(inst->length > 0);
    *lenptr = uint32_t(inst->length);
  }
  if (flags) *flags = inst->flags;
  return 1;
}

int disassemblyText(const char* arch, uint64_t address, const char** text, uint32_t* lenptr,
                    uint32_t* flags, uint8_t useCache) {
  const bool showOpcode = currentPrintOpcode != 0;
  if (!init_cpuinfo_for_arch(arch)) {
    uint32_t n = fallback_length();
    if (text) {
      int len = 0;
      shortText[0] = 0;
      if (showOpcode) append_opcode_hex(&len, address, n, false);
      short_append(&len, "<disassembly unavailable>");
      short_append(&len, " (cpu_%s.so: cannot initialize shared object file)", arch ? arch : "");
      *text = shortText;
    }
    if (lenptr) *lenptr = n;
    return 1;
  }
  const char* opc = "";
  const char* inst = nullptr;
  CpuInfoInst* r = decodeLookup(cpuinfoDesc, address, nullptr, 0, useCache);
  if (!r) {
    if (lenptr) *lenptr = fallback_length();
    if (showOpcode) {
      int len = 0;
      shortText[0] = 0;
      append_opcode_hex(&len, address, fallback_length(), disassemblerTargetEndian == 0);
      opc = shortText;
    }
    inst = "<disassembly unavailable>";
  } else {
    GEN_ASSERT(r->length > 0);
    if (lenptr) *lenptr = uint32_t(r->length);
    if (showOpcode) GEN_ASSERT((opc = r->opcstr) != 0);
    GEN_ASSERT((inst = r->inststr) != 0);
    if (flags) *flags = r->flags;
  }
  if (!text) return 1;
  if (!showOpcode) {
    *text = inst;
    return 1;
  }
  const int width = opcode_width();
  size_t need = std::strlen(inst) + std::max(std::strlen(opc), size_t(width)) + 3;
  if (longCapacity < need) {
    longText = static_cast<char*>(gen_hook_realloc(longText, int64_t(need)));
    longCapacity = need;
  }
  std::snprintf(longText, longCapacity, "%-*s  %s", width, opc, inst);
  *text = longText;
  return 1;
}

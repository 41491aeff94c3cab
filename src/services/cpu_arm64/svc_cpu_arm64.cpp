// The AArch64 service: construction, target constants, register numbering
// and value conversions, CPU mode queries and the architecture switches.

#include "svc_cpu_arm64.h"

#include <cstring>

#include "gen_mem.h"
#include "indcpuinfo.h"
#include "st_api.h"

// Describes an AArch64 target to the debugger in 32-bit register words: it fills in the CPU
// record, moves register values in and out, and reports the exception level and MMU state. A
// static object registers the server's creator, whose constructor then marks the hooks it answers.
// Register hooks go through GetReg_Ind and PutReg_Ind one word at a time, and generally return 1
// when handled, 0 when declined and -100 on failure. The switch values are process-wide, so every
// server shares them.
const char* const arm64SwitchNames[ARM64_NUM_SWITCHES] = {
    "arm64LinuxTargetSupport", "arm64NoVregSaveFull", "arm64EABICLPCs"};
// Same order as the names above and the Arm64Switch indices; all three must change together. Only
// arm64EABICLPCs starts on.
uint8_t arm64SwitchValues[ARM64_NUM_SWITCHES] = {0, 0, 1};

namespace {

// The disassembler names a register by its enumeration value; the
// debugger by its register word.
const char* registerNameCallback(uint64_t pc, int reg) {
  return CPUSvc_SbFReg(gadr_make(pc), ar_to_mf(uint32_t(reg)));
}

}  // namespace

// The ranges are register views folded onto shared words: 29 and 109 both give 58 (X29), while 35
// and 115 both give 76 (V3). Values 31 and 111 give 62, the SP word. Values 64 to 79 belong to no
// range and reach the fatal report.
uint32_t ar_to_mf(uint32_t e) {
  if (e <= 31) return 2 * e;
  if (e >= 80 && e <= 111) return 2 * (e - 80);
  if (e >= 32 && e <= 63) return 64 + 4 * (e - 32);
  if (e >= 112 && e <= 143) return 64 + 4 * (e - 112);
  if (e >= 144 && e <= 175) return 64 + 4 * (e - 144);
  if (e >= 176 && e <= 207) return 64 + 4 * (e - 176);
  if (e >= 208 && e <= 239) return 64 + 4 * (e - 208);
  gen_fatal(4, "%sdis bug: notify implementor:\n%s", "", " bad enum value in ar_to_mf");
  return 0;
}

bool isMovRegister(uint32_t op, uint32_t* d, uint32_t* m) {
  // The mask leaves out only Rm (bits 16-20) and Rd (bits 0-4), so a shifted ORR or a W-register
  // move does not match. 0xAA0103E0 gives d = 0 and m = 1.
  if ((op & 0xFFE0FFE0u) != 0xAA0003E0u) return false;
  if (d) *d = op & 31;
  if (m) *m = (op >> 16) & 31;
  return true;
}

bool decodeMovk(uint32_t op, uint32_t* shift, uint32_t* imm16, uint32_t* d) {
  // The top nine bits include the 64-bit size bit, so MOVK of a W register is refused. 0xF2A24681
  // gives shift 16, imm16 0x1234 and d = 1.
  if ((op >> 23) != 0x1E5u) return false;
  if (shift) *shift = ((op >> 21) & 3) * 16;
  if (imm16) *imm16 = (op >> 5) & 0xFFFF;
  if (d) *d = op & 31;
  return true;
}

// ---------------------------------------------------------------------------
// Construction

ARM64Service_Server::ARM64Service_Server(STPTransport* transport, uint32_t localRN,
                                         uint32_t remoteRN)
    : CPUService_Server(transport, localRN, remoteRN),
      VASKService_Server("arm64", transport, localRN, remoteRN, 0) {
  returnAddressRegister = ARM64_REG_X30;
  dtraceEnabled = 0;
  usesStackOffsetsInProcInfo = 1;
  wantsExtraTypeInfoInValFReg = 1;
  // Overriding a hook does not mark it by itself: a new override that has to be announced as
  // implemented needs its index here too.
  static const int kMarked[] = {
      FUNC_SetCntx,          FUNC_RetFSp,
      FUNC_FSafeInst,        FUNC_CallAdrFReturnPc,
      FUNC_InstLenFAdr,      FUNC_RegSaveInfoFAdr,
      FUNC_RegNotSavedAcrossCLPC, FUNC_GetStructReturnRegs,
      FUNC_GetFPReturnInfo,  FUNC_ValFReg,
      FUNC_ConvertBeforeStore, FUNC_StoreReg,
      FUNC_OffsetRegisterNumber, FUNC_SetCpuInfo,
      FUNC_FKeepStepping,    FUNC_FUnsafeInstToMakeProcCall,
      FUNC_CallProcedure,    FUNC_AlignmentFSe,
      FUNC_GetCpuMode,       FUNC_StructReturnValFReg,
      FUNC_FAtReturn,        FUNC_FAtTailCall,
      FUNC_IsMMUEnabled,     FUNC_GetInitSp};
  for (int index : kMarked) setImplemented(index);
}

ARM64Service_Server::~ARM64Service_Server() { structReturnCache.clear(); }

bool ARM64Service_Server::placeArgSpecial(param_info_t*, ProcInfoRecord*, uint8_t, uint8_t*,
                                          uint8_t*) {
  return false;
}

// ---------------------------------------------------------------------------
// Target constants

void ARM64Service_Server::CPU_InitCpu(CpuRecord* c, uint32_t* clearRgOffsets) {
  // The base layer goes first so that the AArch64 values below replace whatever it stored in the
  // same fields.
  VASKService_Server::CPU_InitCpu(c, clearRgOffsets);
  if (c) {
    c->instBp = 0xD4400000u;  // HLT #0
    c->cbBp = 4;
    c->InstUnits = 4;
    c->InstLen = 4;
    c->instNil = 0;
    c->stackalign = 16;
    c->cbLong = 8;
    c->cbDataPointer = 8;
    c->cbTextPointer = 8;
    c->cbAddress = 8;
    c->cbRegister = 8;
    c->PcRegNo = ARM64_REG_PC;
    c->SpRegNo = ARM64_REG_SP;
    c->FpRegNo = ARM64_REG_X29;
    c->ApRegNo = c->FpRegNo;
    c->fApIsFp = c->ApRegNo == c->FpRegNo ? 1 : 0;
  }
  // Done even without a record: the address mode and the register name callback do not depend on
  // c.
  gadr_set_mode(GADR_MODE_64BIT);
  query_for_arch("arm64", cpuinfo_set_register_name_callback,
                 reinterpret_cast<uintptr_t>(&registerNameCallback));
}

int32_t ARM64Service_Server::CPU_SetCpuInfo(int32_t, int32_t, uint8_t, uint8_t, uint32_t* outType,
                                            uint32_t* outMinorType, uint32_t* outMinorSeries,
                                            uint32_t* outCoProcType) {
  // Must come first: the cpu fields copied below are read right after it. The type and id passed
  // in are ignored.
  GetCpuInfo();
  if (outType) *outType = cpuType;
  if (outMinorType) *outMinorType = cpuMinorType;
  if (outMinorSeries) *outMinorSeries = cpuMinorSeries;
  if (outCoProcType) *outCoProcType = cpuCoProcType;
  targetCpuMinorType = cpuMinorType;
  targetCpuMinorSeries = cpuMinorSeries;
  targetCpuCoProcType = cpuCoProcType;
  if (cpuinfo) set_zenta_cpu_id(cpuinfo, targetCpuMinorType);
  // Only the presence of the symbol counts, not its value. The flag is recomputed on each call, so
  // it can also go back to 0.
  GAdr dtrace = AdrFGlobal("__dtrace_enabled");
  dtraceEnabled = gadr_is_valid(&dtrace) ? 1 : 0;
  return 1;
}

// Hands out the live arrays, not copies: a value written through the returned pointer is what
// arm64_switch_on reads next.
uint8_t ARM64Service_Server::CPU_GetSwitches(const char* const** names, uint8_t** values, int* count) {
  if (names) *names = arm64SwitchNames;
  if (values) *values = arm64SwitchValues;
  if (count) *count = ARM64_NUM_SWITCHES;
  return 1;
}

// Resets only this switch; the other two keep their current values.
void ARM64Service_Server::CPU_SetSwitchDefaults() { arm64SwitchValues[arm64EABICLPCs] = 1; }

void ARM64Service_Server::CPU_ExchangeAttrs(AttrList* answer) {
  uint8_t flag = 0;
  if (debuggerAttrs.getFlag("NO_RET_PC_ADJUST_FOR_CLPC", &flag) && flag && answer)
    answer->addFlag("CALL_ADR_ADJ_CAN_LEAVE_PROC", 1);
}

int32_t ARM64Service_Server::CPU_InstLenFAdr(GAdr) { return 4; }

// ---------------------------------------------------------------------------
// Register values

int32_t ARM64Service_Server::CPU_ValFReg(uint16_t regNum, int32_t bt, int32_t cb, uint8_t, uint8_t,
                                         uint8_t, const char*, CharBuffer* values, uint8_t*) {
  // Words 64 to 191 are V0 to V31. Apart from vectors, only 8-byte values that are not complex, on
  // a big-endian target, are assembled here; the rest are declined with 0.
  bool vectorValue = cb >= 16 && regNum >= 64 && regNum <= 191;
  if (!vectorValue && !(cpuEndian && cb == 8 && !ST_IsComplexBt(uint32_t(bt)))) return 0;
  if (cb > CharBuffer_Size) return -100;
  if (cb < 4 || !values) return 0;
  int32_t n = cb / 4;
  for (int32_t i = 0; i < n; i++) {
    uint32_t w = 0;
    if (GetReg_Ind(uint16_t(regNum + i), &w, 0) != 1) return -100;
    // A vector is stored highest word first: with cb = 16, word 64 lands in slot 3 and word 67 in
    // slot 0. An 8-byte big-endian value keeps register order.
    int32_t slot = (cpuEndian && cb <= 8) ? i : n - 1 - i;
    std::memcpy(values->buffer + 4 * slot, &w, 4);
  }
  return 1;
}

int32_t ARM64Service_Server::CPU_ConvertBeforeStore(int32_t, int32_t, uint8_t) { return 0; }

int32_t ARM64Service_Server::CPU_StoreReg(uint16_t regNum, int32_t, int32_t cb, uint8_t, uint8_t,
                                          uint8_t fUser1, CharBuffer values) {
  uint32_t words[CharBuffer_Size / 4];
  std::memcpy(words, values.buffer, sizeof words);
  if ((cb >= 16 && regNum >= 64 && regNum <= 191) || cb == 8) {
    if (cb > CharBuffer_Size) return -100;
    int32_t n = cb / 4;
    // A vector value runs through consecutive V registers; one that would
    // run past V31 would overwrite the pc and PSTATE words that follow.
    if (cb >= 16 && regNum >= 64 && regNum <= 191 && int32_t(regNum) + n - 1 > 191) return -100;
    for (int32_t i = 0; i < n; i++) {
      // Mirrors the word reversal of CPU_ValFReg for vectors; an 8-byte value goes out in buffer
      // order.
      uint32_t w = words[cb > 8 ? n - 1 - i : i];
      if (PutReg_Ind(uint16_t(regNum + i), w) != 1) return -100;
    }
    return 1;
  }
  if (!fUser1) return 0;
  // Larger values here would start below regNum and overwrite the
  // neighbouring registers: the debugger converts those itself.
  if (cb > 8) return 0;
  // No byte to store is no store: answering 1 would report a write that
  // never happened.
  if (!CPU_PEER_CHECK(cb > 0)) return 0;
  // A short value goes to the end of the 8-byte register pair. With cb = 4, diff is 4 and first is
  // 1, so the word lands in regNum + 1; with cb = 6, two words start at regNum itself.
  int32_t count = (cb + 3) / 4;
  int32_t diff = 8 - cb;
  int32_t first = diff >= 0 ? diff / 4 : -((-diff + 3) / 4);
  if (int32_t(regNum) + first < 0) return -100;
  for (int32_t i = 0; i < count; i++) {
    uint32_t w = words[i];
    // One or two bytes are moved to the top of the word: cb = 2 shifts by 16, cb = 1 by 24.
    if (cb == 1 || cb == 2) w <<= (32 - 8 * cb);
    if (PutReg_Ind(uint16_t(regNum + first + i), w) != 1) return -100;
  }
  return 1;
}

int32_t ARM64Service_Server::CPU_OffsetRegisterNumber(uint16_t regNum, int32_t delta, int32_t regSize,
                                                      uint8_t, uint8_t, const char*, int32_t deltaBytes,
                                                      uint8_t, uint16_t* newReg) {
  bool vecFull = regNum >= 64 && regNum <= 191 && regSize == 16;
  // The debugger's offsets may be any 32-bit values: the sum is taken in a
  // width that cannot overflow and cut to 16 bits.
  int64_t r;
  // A positive byte offset counts words inside 8-byte X or full V registers: X0 with deltaBytes 8
  // gives word 2, X1. Otherwise delta counts words, or whole registers for a full vector: word 64
  // with delta 2 gives 72, V2.
  if (deltaBytes > 0)
    r = ((regNum < 64 && regSize == 8) || vecFull) ? int64_t(regNum) + deltaBytes / 4 : int64_t(regNum) + delta;
  else
    r = vecFull ? int64_t(regNum) + 4 * int64_t(delta) : int64_t(regNum) + delta;
  if (newReg) *newReg = uint16_t(uint64_t(r));
  return 1;
}

// ---------------------------------------------------------------------------
// CPU mode

namespace {

// A register word read with quiet host access, the previous setting
// restored afterwards.
bool quietRegRead(CPUService_Server* s, uint16_t reg, uint32_t* value) {
  // The result is kept in ok so that the old setting is restored after a failed read as well.
  uint8_t previous = s->SetQuietAccess(1);
  bool ok = s->GetReg_Ind(reg, value, 0) == 1;
  s->SetQuietAccess(previous);
  return ok;
}

}  // namespace

int32_t ARM64Service_Server::CPU_GetCpuMode(uint32_t* mode, uint8_t* is_user) {
  uint32_t v = 0;
  if (!quietRegRead(this, ARM64_REG_PSTATE, &v)) return 0;
  if (mode) *mode = v;
  // Bits 2 and 3 of PSTATE hold the exception level, and level 0 is user mode: 0x3C5 has level 1,
  // so is_user becomes 0.
  if (is_user) *is_user = ((v >> 2) & 3) == 0 ? 1 : 0;
  return 1;
}

int32_t ARM64Service_Server::CPU_IsMMUEnabled() {
  uint32_t pstate = 0;
  if (!quietRegRead(this, ARM64_REG_PSTATE, &pstate)) return -100;
  // Indexed by exception level. Level 0 has no SCTLR of its own and is governed by the one of
  // level 1, hence the repeated entry.
  static const uint16_t kSctlr[4] = {ARM64_REG_SCTLR_EL1, ARM64_REG_SCTLR_EL1, ARM64_REG_SCTLR_EL2,
                                     ARM64_REG_SCTLR_EL3};
  uint32_t sctlr = 0;
  if (!quietRegRead(this, kSctlr[(pstate >> 2) & 3], &sctlr)) return -100;
  // Bit 0 of SCTLR is the MMU enable bit, so the answer is 0 or 1, and -100 stays distinct as a
  // failed read.
  return int32_t(sctlr & 1);
}

// ---------------------------------------------------------------------------
// The service factory for "ARM64Service_so" creates this server.

// Set up by the service core: the creator its factory uses.
extern CreateCPUServiceFunctor* cpuServiceCreator;

namespace {

CreateCPUService<ARM64Service_Server> s_arm64Creator;

// The constructor runs during static initialization, so no explicit registration call is needed.
// The pointer stays valid because s_arm64Creator has static storage.
struct SelectArm64Creator {
  SelectArm64Creator() { cpuServiceCreator = &s_arm64Creator; }
} s_selectArm64;

}  // namespace

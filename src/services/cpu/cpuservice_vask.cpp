// The table-driven layer: construction, the generic frame model and
// unwinding, the instruction tests answered from the CpuInfo library's
// classification, and the generic target constants.

#include "cpuservice_vask.h"

#include <cstring>

#include "disvask.h"
#include "gen_mem.h"
#include "gen_out.h"
#include "gen_str.h"
#include "indcpuinfo.h"

// Works out where a procedure's frame keeps its saved registers, and uses that to step from a
// frame to its caller and to answer questions about single instructions. Register lists and an
// ordered list of frame areas describe the layout; regOffsetInFrame sizes the areas in bits and
// sums them into a byte offset, which unwindFrame adds to the stack pointer. These tables are
// globals shared by all server objects, and the constructor empties the register lists, so they
// have to be filled after construction and before the first unwind. CPU_InitCpu must also have set
// the pointer and register sizes.
uint16_t regkinds[VASK_NUM_REGKINDS][VASK_REGKIND_ENTRIES];
// Areas in the order they lie in the frame, ended by last_framekind, which is why there is one
// entry more than there are areas. It starts out empty.
uint32_t frame_order[VASK_NUM_AREAS + 1] = {last_framekind};
// First and last area of the callee's part, both included. begin must be set before any area sum
// is asked for.
VaskFrameRange frame_callee = {last_framekind, last_framekind};
// Sizes in bits for the procedure last examined; -1 means unknown, which is different from an
// empty area of 0.
int32_t frame_area_sizes[VASK_NUM_AREAS] = {-1, -1, -1, -1, -1, -1, -1, -1};
// Text of the latest failed sum. It is owned here and replaced by the next failure, but a later
// success does not clear it.
char* frame_area_failure = nullptr;

namespace {

constexpr uint32_t kSpaceData = 64;

bool has_procedure(const ProcInfoRecord& p) { return p.procHandle != 0; }

}  // namespace

// ---------------------------------------------------------------------------
// Construction

VASKService_Server::VASKService_Server(const char* arch, STPTransport* transport,
                                       uint32_t localRN, uint32_t remoteRN, uint8_t doNotMark)
    : CPUService_Server(transport, localRN, remoteRN) {
  // A private copy, released in the destructor, so the caller's string need not outlive the
  // constructor.
  archName = gen_strdup(arch);
  cpuinfo = load_cpuinfo(arch);
  clearRegKinds();
  // A nonzero doNotMark leaves all ten functions unmarked, and the caller then has to mark what it
  // implements.
  if (!doNotMark) {
    static const int kMarked[] = {FUNC_InitCpu,     FUNC_GetChipName,       FUNC_NextFrame,
                                  FUNC_DoRegChipSpecific, FUNC_FAtCall,     FUNC_FSafeInst,
                                  FUNC_PrintInstruction,  FUNC_CallProcedure, FUNC_SetCallProc,
                                  FUNC_SavePcFp};
    for (int index : kMarked) setImplemented(index);
  }
}

VASKService_Server::~VASKService_Server() { gen_free_and_null(&archName); }

// ---------------------------------------------------------------------------
// Frame tables

void VASKService_Server::clearRegKinds() {
  // Readers stop at the first last_regs, so resetting entry 0 empties a list whatever lies behind
  // it.
  for (auto& kind : regkinds) kind[0] = last_regs;
}

// Appends at the end. The order of adding is the order of the save slots, and duplicates are not
// filtered, so a register added twice would be counted twice in the area size.
void VASKService_Server::addRegToKind(int kind, uint16_t reg) {
  GEN_ASSERT(kind >= 0 && kind < VASK_NUM_REGKINDS);
  size_t idx = 0;
  while (regkinds[kind][idx] != last_regs) {
    idx++;
    GEN_ASSERT(idx < (sizeof(regkinds[kind])/sizeof((regkinds[kind])[0])));
  }
  // The end mark needs an entry of its own after the new register.
  GEN_ASSERT(idx + 1 < (sizeof(regkinds[kind])/sizeof((regkinds[kind])[0])));
  regkinds[kind][idx] = reg;
  regkinds[kind][idx + 1] = last_regs;
}

// Closes the gap and keeps the order: removing 5 from 4, 5, 6 leaves 4, 6 and the end mark. A
// register that is not in the list changes nothing. Writing in place works because out never runs
// ahead of in.
void VASKService_Server::removeRegFromKind(int kind, uint16_t reg) {
  GEN_ASSERT(kind >= 0 && kind < VASK_NUM_REGKINDS);
  uint16_t regnum = reg;
  GEN_ASSERT(regnum < last_regs);
  size_t out = 0;
  for (size_t in = 0; in < size_t(VASK_REGKIND_ENTRIES) && regkinds[kind][in] != last_regs; in++)
    if (regkinds[kind][in] != regnum) regkinds[kind][out++] = regkinds[kind][in];
  regkinds[kind][out] = last_regs;
}

uint32_t VASKService_Server::cpuIdForDisassembler(uint32_t cpuType) { return cpuType; }

// Register size in bits, the same for each area and register: with cbRegister 4 it is 32.
int32_t VASKService_Server::savedRegBits(uint32_t, uint16_t) { return int32_t(cpu.cbRegister) * 8; }

// Registers 0 to 31 are bits of the first mask and 32 to 63 bits of the second, so register 40 is
// bit 8 of mask2. Higher numbers fail the assertion, so callers must keep reg below 64.
bool VASKService_Server::isRegSaved(uint16_t reg, const uint32_t* mask1, const uint32_t* mask2) {
  GEN_ASSERT(mask1 != 0);
  GEN_ASSERT(mask2 != 0);
  if (reg < 32) return ((*mask1 >> reg) & 1) != 0;
  if (reg < 64) return ((*mask2 >> (reg - 32)) & 1) != 0;
  GEN_ASSERT(false);
  return false;
}

// Sizes one area in bits and reports where reg starts within it, or -1 if the area has no place
// for it. The result points into the global table, so the next sizing of the same area changes it.
int32_t* VASKService_Server::frameAreaSize(uint32_t area, const uint32_t* mask1,
                                          const uint32_t* mask2, uint16_t reg,
                                          int32_t* regOffset) {
  int32_t* frameregofs = regOffset;
  GEN_ASSERT(frameregofs != 0);
  *regOffset = -1;
  int32_t size = 0;
  switch (area) {
    case 0: {
      static const int kKinds[] = {1, 2, 4, 3};
      for (int kind : kKinds)
        for (size_t i = 0; i < size_t(VASK_REGKIND_ENTRIES) && regkinds[kind][i] != last_regs; i++) {
          uint16_t r = regkinds[kind][i];
          // Noted before the size grows, so it is the start of the slot: with 16 and 17 saved at
          // 32 bits each, 17 gets offset 32 and the area ends at 64.
          if (r == reg) *regOffset = size;
          if (isRegSaved(r, mask1, mask2)) size += savedRegBits(0, r);
        }
      break;
    }
    case 1:
      // Marks the area as unknown, so any sum that has to cross it fails.
      size = -1;
      break;
    case 2:
    case 3:
    case 4:
    case 6:
    case 7:
      size = 0;
      break;
    case 5: {
      // Sums the other callee areas from sizes already stored, so they count only if they come
      // before area 5 in frame_order; while one is still -1 the answer is 0. Area 5 is left out
      // because it is the one being sized.
      int64_t callee = calleeFrameBits(5);
      if (frameFlags & 1) {
        if (reg == cpu.SpRegNo) *regOffset = 0;
        if (isRegSaved(cpu.SpRegNo, mask1, mask2)) size = savedRegBits(5, cpu.SpRegNo);
      }
      // All ones means that the target has no return address register. Otherwise its slot follows
      // that of the stack pointer: with both saved at 32 bits, they sit at 0 and 32.
      if (returnAddressRegister != 0xFFFFFFFFu) {
        uint16_t ra = uint16_t(returnAddressRegister);
        if (reg == ra) *regOffset = size;
        // The slot also counts when the register is not in the masks but other callee areas have
        // content.
        if (isRegSaved(ra, mask1, mask2) || callee != 0) size += savedRegBits(5, ra);
      }
      break;
    }
    default:
      GEN_ASSERT(false);
      return &frame_area_sizes[0];
  }
  frame_area_sizes[area] = size;
  return &frame_area_sizes[area];
}

// Adds the areas from one to the other, both ends included, in frame order. Returns 0 and leaves
// sum untouched if a size is unknown. With sizes 64, 32 and 0 and the middle area excluded, the
// sum is 64. The end area must lie at or after the start, or the assertion fires.
int VASKService_Server::sumFrameAreas(uint32_t from, uint32_t to, int64_t* sum, uint32_t excluded) {
  size_t index = 0;
  while (index < size_t(VASK_NUM_AREAS) && frame_order[index] != last_framekind &&
         frame_order[index] != from)
    index++;
  int64_t total = 0;
  for (;;) {
    GEN_ASSERT(index < size_t(VASK_NUM_AREAS) && frame_order[index] < last_framekind);
    uint32_t area = frame_order[index];
    // Tested before the size, so an excluded area may be unknown without spoiling the sum.
    if (area != excluded) {
      if (frame_area_sizes[area] < 0) {
        gen_hook_free(frame_area_failure);
        frame_area_failure = gen_mprintf("Unknown size for stack frame area #%d", int(area));
        return 0;
      }
      total += frame_area_sizes[area];
    }
    if (area == to) break;
    index++;
  }
  if (sum) *sum = total;
  return 1;
}

bool VASKService_Server::calleeFrameKnown(int64_t* sum, uint32_t excluded) {
  GEN_ASSERT(frame_callee.begin != last_framekind);
  return sumFrameAreas(frame_callee.begin, frame_callee.end, sum, excluded) != 0;
}

// Unknown and empty both come out as 0 here; use calleeFrameKnown where the difference matters.
int64_t VASKService_Server::calleeFrameBits(uint32_t excluded) {
  int64_t sum = 0;
  return calleeFrameKnown(&sum, excluded) ? sum : 0;
}

// Returns the byte offset of a saved register from the stack pointer. It counts from the start of
// the callee part, and if an unknown area is in the way, back from the end of the frame.
uint64_t VASKService_Server::regOffsetInFrame(uint16_t reg, uint64_t frameSize,
                                              const uint32_t* mask1, const uint32_t* mask2,
                                              uint64_t) {
  gen_assert_fmt(isRegSaved(reg, mask1, mask2) ? 1 : 0,
                 "Cannot get register offset for register '%d' not saved on stack", int(reg));
  // Sizes left from another procedure would otherwise enter the sums.
  for (int32_t& s : frame_area_sizes) s = -1;
  uint32_t reg_area = last_framekind;
  int32_t found = -1;
  // The loop goes on after a match, because the sums below need the later areas and a second match
  // must be caught.
  for (size_t i = 0; i < size_t(VASK_NUM_AREAS) && frame_order[i] != last_framekind; i++) {
    uint32_t k = frame_order[i];
    int32_t offset = -1;
    frameAreaSize(k, mask1, mask2, reg, &offset);
    if (offset >= 0) {
      gen_assert_fmt(reg_area == last_framekind ? 1 : 0,
                     "Register '%d' found in more than one stack frame area", int(reg));
      reg_area = k;
      found = offset;
    }
  }
  GEN_ASSERT(reg_area != last_framekind);
  int64_t sum = 0;
  // Only areas in front of the register's own are summed: 64 bits before it and 32 within give 96
  // bits, or byte 12.
  if (sumFrameAreas(frame_callee.begin, reg_area, &sum, reg_area))
    return uint64_t((found + sum) / 8);
  // Here the register's own area is included, since last_framekind excludes nothing. For a 40-byte
  // frame with 96 bits from that area to the end and 32 within, (32 + 320 - 96) / 8 gives byte 32.
  if (sumFrameAreas(reg_area, frame_callee.end, &sum, last_framekind))
    return uint64_t((found + int64_t(frameSize) * 8 - sum) / 8);
  gen_assert_fmt(0, "Cannot determine register offset for register '%d' due to unknown stack frame area sizes",
                 int(reg));
  return 0;
}

// ---------------------------------------------------------------------------
// Reads

int VASKService_Server::readTargetPointer(GAdr adr, uint32_t space, uint32_t size,
                                          uint8_t signExtend, GAdr* result) {
  uint8_t buf[256];
  GEN_ASSERT(size <= sizeof(buf));
  std::memset(buf, 0, sizeof buf);
  // Reads one item of the given size. On failure result is not written, so the caller's address
  // survives.
  if (GetValueBlock(adr, space, 1, uint8_t(size), buf) != 1) return 0;
  GEN_ASSERT(size <= sizeof(*result));
  uint64_t v = 0;
  switch (size) {
    case 1:
      // With signExtend a byte of 0xF0 becomes -16 and fills the upper bits with ones; without it
      // the value is 240.
      v = signExtend ? uint64_t(int64_t(int8_t(buf[0]))) : buf[0];
      break;
    case 2: {
      uint16_t w;
      std::memcpy(&w, buf, 2);
      v = signExtend ? uint64_t(int64_t(int16_t(w))) : w;
      break;
    }
    case 4: {
      uint32_t w;
      std::memcpy(&w, buf, 4);
      v = w;
      break;
    }
    case 8:
      std::memcpy(&v, buf, 8);
      break;
    default:
      gen_assert_fmt(0, "Internal Error: Unsupported pointer size '%d'", int(size));
      return 0;
  }
  gadr_from_u64(result, v);
  return 1;
}

int VASKService_Server::readRegAddress(uint16_t reg, GAdr* result, uint32_t savedStateLevel) {
  // The width follows the text pointer size for whichever register is asked for, the stack and
  // frame pointers included.
  if (cpu.cbTextPointer == 8) return GetReg64_Ind(reg, result, savedStateLevel) == 1 ? 1 : 0;
  uint32_t v = 0;
  if (GetReg_Ind(reg, &v, savedStateLevel) != 1) return 0;
  gadr_from_u32(result, v);
  return 1;
}

// ---------------------------------------------------------------------------
// Unwinding

int32_t VASKService_Server::unwindFrame(CntxRecord* cntx, uint8_t move) {
  // The failure value is -100. A caller must not go on using cntx after it, because a later step
  // can fail when pc has already been replaced.
  if (returnAddressRegister == 0xFFFFFFFFu) return -100;
  uint16_t ra = uint16_t(returnAddressRegister);
  ProcInfoRecord P;
  GetProcInfo(cntx->pc, &P, 0);
  // At the first instruction nothing has been pushed yet, so the return address is still in its
  // register and sp is already the caller's.
  if (has_procedure(P) && gadr_equal(&cntx->pc, &P.procAdr)) {
    if (!readRegAddress(ra, &cntx->pc, cntx->savedStateLevel)) return -100;
  } else if (P.hasDebugInfo && !isRegSaved(ra, &P.RSM, &P.FSM)) {
    if (!readRegAddress(ra, &cntx->pc, cntx->savedStateLevel)) return -100;
    gadr_add_u64_to(&cntx->sp, P.getFrameSize());
  } else {
    if (!P.hasDebugInfo) return -100;
    // The return address is on the stack. The register masks and frame size come from the debug
    // information, hence the test before this.
    uint64_t offset = regOffsetInFrame(ra, P.getFrameSize(), &P.RSM, &P.FSM, P.getRSO());
    GAdr at = cntx->sp;
    gadr_add_u64_to(&at, offset);
    if (!readTargetPointer(at, kSpaceData, uint32_t(cpu.cbTextPointer), 0, &cntx->pc)) return -100;
    if (frameFlags & 1) {
      // Only pc has changed so far, so cntx->sp is still the old stack pointer that the offset
      // refers to.
      uint64_t spOffset = regOffsetInFrame(cpu.SpRegNo, P.getFrameSize(), &P.RSM, &P.FSM, P.getRSO());
      GAdr spAt = cntx->sp;
      gadr_add_u64_to(&spAt, spOffset);
      if (!readTargetPointer(spAt, kSpaceData, uint32_t(cpu.cbDataPointer), 0, &cntx->sp)) return -100;
    } else {
      gadr_add_u64_to(&cntx->sp, P.getFrameSize());
    }
  }
  return move ? unwindCallProcFrame(cntx) : 0;
}

// When the new pc is the break address of a call made with saved state, the real caller is found
// in the next saved state, so the level is raised first and pc, sp and fp are read at that level.
// Returns 1 if it switched, 0 if not.
int32_t VASKService_Server::unwindCallProcFrame(CntxRecord* cntx) {
  int32_t result = 0;
  if (cntx->numSavedStates > 0) {
    SpecialAdrsRecord S;
    GetSpecialAdrs(&S);
    if (gadr_is_valid(&S.adrBreak) && gadr_equal(&S.adrBreak, &cntx->pc)) {
      cntx->savedStateLevel += 1;
      if (!readRegAddress(cpu.PcRegNo, &cntx->pc, cntx->savedStateLevel)) return -100;
      if (!readRegAddress(cpu.SpRegNo, &cntx->sp, cntx->savedStateLevel)) return -100;
      if (!readRegAddress(cpu.FpRegNo, &cntx->fp, cntx->savedStateLevel)) return -100;
      result = 1;
    }
  }
  setFrameExtent(cntx);
  return result;
}

// Derives fp and ap from sp: sp 0x1000 with a frame of 0x40 gives 0x1040. At a procedure's first
// instruction, or without debug information, both equal sp. Any fp set earlier is replaced.
void VASKService_Server::setFrameExtent(CntxRecord* cntx) {
  CPUService_Server* server = currentServer ? currentServer : this;
  ProcInfoRecord P;
  server->GetProcInfo(cntx->pc, &P, 0);
  cntx->fp = cntx->sp;
  if (!gadr_equal(&cntx->pc, &P.procAdr) && P.hasDebugInfo) gadr_add_u64_to(&cntx->fp, P.getFrameSize());
  cntx->ap = cntx->fp;
}

int32_t VASKService_Server::CPU_NextFrame(CntxRecord* regcntx) { return unwindFrame(regcntx, 1); }

int32_t VASKService_Server::CPU_DoRegChipSpecific(DoRegChipSpecificInput input,
                                                  DoRegChipSpecificOutput* output) {
  // This test also keeps regOffsetInFrame from asserting on a register that was not saved.
  if (!input.hasInfo || !isRegSaved(input.regNum, &input.RSM, &input.FRSM)) return 0;
  uint64_t off = regOffsetInFrame(input.regNum, input.getFrameSize(), &input.RSM, &input.FRSM,
                                  input.getRSO());
  // output may be null when only the yes or no is wanted.
  if (output) {
    output->adrRet = input.current.sp;
    gadr_add_u64_to(&output->adrRet, off);
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Instruction tests

int VASKService_Server::isTailBranch(GAdr adr, const CpuInfoInst* inst, const GAdr* target) {
  // Decides whether a plain branch leaves its procedure for another one, as a call in tail
  // position does. Real calls are ruled out here because CPU_FAtCall handles them.
  if (returnAddressRegister == 0xFFFFFFFFu || !inst || !inst->isBranch || inst->isCall) return 0;
  GAdr t = target ? *target : gadr_make(inst->target);
  ProcInfoRecord T;
  GetProcInfo(t, &T, 0);
  if (!has_procedure(T)) return 0;
  ProcInfoRecord C;
  GetProcInfo(adr, &C, 0);
  // The target is a known procedure but the branch lies in none, which counts as leaving.
  if (!has_procedure(C)) return 1;
  uint64_t tStart = gadr_to_u64(&T.procAdr), tEnd = gadr_to_u64(&T.procEndAdr);
  uint64_t cStart = gadr_to_u64(&C.procAdr);
  // The target procedure encloses the start of the current one, so the branch stays within the
  // same body of code.
  if (tStart < cStart && cStart < tEnd) return 0;
  // A branch within one procedure counts only if it goes to its start while the return register
  // already points behind the branch: at 0x1000 with length 4 that is 0x1004.
  if (cStart == tStart) {
    if (gadr_to_u64(&t) > tStart) return 0;
    GAdr ret;
    if (!readRegAddress(uint16_t(returnAddressRegister), &ret, 0)) return 0;
    return gadr_to_u64(&ret) == gadr_to_u64(&adr) + uint64_t(inst->length) ? 1 : 0;
  }
  return 1;
}

// Returns -100 if the instruction cannot be decoded, which callers must keep apart from 0 for no
// call.
int32_t VASKService_Server::CPU_FAtCall(GAdr adr) {
  CpuInfoInst* d = decodeLookup(cpuinfo, gadr_to_u64(&adr), nullptr, 0, useDecodeCache);
  if (!d) return -100;
  if (d->isCall) return 1;
  return isTailBranch(adr, d, nullptr) ? 1 : 0;
}

int32_t VASKService_Server::CPU_FSafeInst(GAdr adr, GAdr lowadr, GAdr hiadr, int32_t, GAdr* dest_adr,
                                          uint32_t* fJumpIndirect) {
  CpuInfoInst* d = decodeLookup(cpuinfo, gadr_to_u64(&adr), nullptr, 0, useDecodeCache);
  if (!d) return 0;
  // The outputs are left alone for an instruction that is not a branch, so callers should read
  // them only after a branch.
  if (!d->isBranch) return 1;
  if (dest_adr) *dest_adr = gadr_invalid();
  if (d->target != 0) {
    if (fJumpIndirect) *fJumpIndirect = 0;
    if (dest_adr) *dest_adr = gadr_make(d->target);
    // Both bounds are exclusive: between 0x100 and 0x140, a target of 0x104 passes while 0x100 and
    // 0x140 do not.
    return gadr_to_u64(&lowadr) < d->target && d->target < gadr_to_u64(&hiadr) ? 1 : 0;
  }
  // A target of 0 stands for a destination not known from the instruction, so dest_adr stays
  // invalid and the answer is 0.
  if (fJumpIndirect) *fJumpIndirect = 1;
  return 0;
}

void VASKService_Server::CPU_DisassembleOpcode(DisassembleInput* input, DisassembleOutput* output) {
  vask_disassemble_opcode(this, cpuinfo, input, output, useDecodeCache);
}

int32_t VASKService_Server::CPU_PrintInstruction(GAdr adr, int32_t inst, int32_t opcode,
                                                 char** message, uint32_t* length, uint8_t*) {
  return vask_print_instruction(cpuinfo, archName, adr, inst, opcode, message, length, useDecodeCache);
}

int32_t VASKService_Server::CPU_SavePcFp() { return 1; }

int32_t VASKService_Server::CPU_ConvertAssembly(const ConvertAssemblyInput&, ConvertAssemblyOutput*) {
  return 0;
}

// ---------------------------------------------------------------------------
// Target constants

uint8_t VASKService_Server::CPU_Initialize() {
  disassemblerTargetEndian = cpuEndian;
  targetCpuMinorType = cpuIdForDisassembler(cpuMinorType);
  // The two values above are set even when the library did not load; the result alone tells
  // whether it did.
  return cpuinfo ? 1 : 0;
}

// Fills in defaults for a 32-bit target, with the cb sizes in bytes. The pointer size of 4 selects
// the 32-bit path in readRegAddress, and the register size of 4 gives 32-bit save slots, so a
// wider target must replace both before unwinding.
void VASKService_Server::CPU_InitCpu(CpuRecord* c, uint32_t* clearRgOffsets) {
  if (!c) return;
  c->family = int32_t(cpuType);
  c->bigEndian = int8_t(cpuEndian);
  c->cbChar = 1;
  c->cbShort = 2;
  c->cbInt = 4;
  c->cbLong = 4;
  c->cbLongLong = 8;
  c->cbFloat = 4;
  c->cbDouble = 8;
  c->cbLDouble = 8;
  c->cbTextPointer = 4;
  c->cbDataPointer = 4;
  c->cbRegister = 4;
  c->cb64bitReg = 8;
  c->alignment = 3;
  c->fpc = 3;
  c->stackalign = 4;
  // Without a library (it failed to load) the PC register number stays as
  // it is; the architecture layer sets its own next.
  if (cpuinfo && cpuinfo->pc_register) c->PcRegNo = cpuinfo->pc_register(this, c, clearRgOffsets);
  c->fClearFp = 0;
  c->fIntegerOffsets = 0;
  c->fResumeWithPc = 1;
  c->fSetBitHigh = 1;
  c->fIntBasedSet = 0;
}

int32_t VASKService_Server::CPU_GetChipName(int32_t, char** chipName, uint8_t*) {
  // The library's own name goes first, then the one given to the constructor. The caller receives
  // a separate copy.
  const char* name = cpuinfo && cpuinfo->arch ? cpuinfo->arch : archName;
  if (!name) return 0;
  if (chipName) *chipName = gen_strdup(name);
  return 1;
}

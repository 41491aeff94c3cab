// ARM64Service_Server: the AArch64 CPU service, the object the factory
// creates for "ARM64Service_so".
//
// Register words (the numbering shared with the debugger, 32 bits each):
// X<n> = 2n and 2n+1 (X29 = 58, X30 = 60), SP = 62, V<n> = 64 + 4n to
// 64 + 4n + 3, PC = 192, PSTATE = 194, the system control registers 4406
// (exception levels 0 and 1), 4408 (level 2) and 4410 (level 3).  On
// AArch64 a frame context's csp holds X29, fp is the virtual frame pointer
// (the base of the frame's register save area) and ap equals fp.
//
// Where the definitions live:
//   svc_cpu_arm64.cpp           construction, target constants, registers,
//                               switches, CPU mode queries
//   svc_cpu_arm64_unwind.cpp    unwinding and prologue/epilogue analysis
//   svc_cpu_arm64_classify.cpp  instruction classification and stubs
//   svc_cpu_arm64_call.cpp      the calling convention (CPU_CallProcedure,
//                               CPU_GetStructReturnRegs,
//                               CPU_StructReturnValFReg,
//                               CPU_GetFPReturnInfo, CPU_AlignmentFSe,
//                               CPU_RegNotSavedAcrossCLPC, placeArgs,
//                               floatAggregateCount)
#pragma once

#include <cstdint>
#include <map>

#include "cpuservice_vask.h"

struct CpuInfoInstDetail;
struct TypeLayoutNode;

// Architecture switches, process-wide, by index.
enum Arm64Switch : int {
  arm64LinuxTargetSupport = 0,
  arm64NoVregSaveFull = 1,
  arm64EABICLPCs = 2,
  ARM64_NUM_SWITCHES = 3,
};
extern const char* const arm64SwitchNames[ARM64_NUM_SWITCHES];
extern uint8_t arm64SwitchValues[ARM64_NUM_SWITCHES];
inline bool arm64_switch_on(Arm64Switch s) { return arm64SwitchValues[s] != 0; }

// Register words.
enum : uint16_t {
  ARM64_REG_X0 = 0,
  ARM64_REG_X29 = 58,
  ARM64_REG_X30 = 60,
  ARM64_REG_SP = 62,
  ARM64_REG_V0 = 64,
  ARM64_REG_PC = 192,
  ARM64_REG_PSTATE = 194,
  ARM64_REG_SCTLR_EL1 = 4406,
  ARM64_REG_SCTLR_EL2 = 4408,
  ARM64_REG_SCTLR_EL3 = 4410,
};

// The register word of a disassembler register enumeration value (0-239);
// an unknown value is fatal.
uint32_t ar_to_mf(uint32_t e);

// Instruction patterns.
// MOV Xd, Xm (ORR Xd, XZR, Xm): d and m.
bool isMovRegister(uint32_t op, uint32_t* d, uint32_t* m);
// MOVK of an X register: shift, imm16 and d.
bool decodeMovk(uint32_t op, uint32_t* shift, uint32_t* imm16, uint32_t* d);

// The fields of one decoded instruction the analyses use, copied out of
// the decode cache (whose records the next decode may replace).
struct Arm64Insn {
  uint64_t address = 0;
  uint32_t op = 0;         // the opcode word, 0 when it has no 4-byte opcode text
  uint32_t length = 0;     // bytes
  uint32_t bits = 0;       // length in bits from the detail
  uint32_t kind = 0;
  uint32_t flags = 0;      // 1 branch, 2 call, 4 return, 16 call tolerated before the frame
  uint32_t condition = 0;  // 0 none, 20 always, else conditional
  uint8_t isBranch = 0, isCall = 0;
  uint64_t target = 0;     // 0 when unknown
};

// State of one instruction analysis.
struct Arm64FrameState {
  uint64_t frameAdj = 0;  // bytes the stack pointer moved
  int64_t lrOffset = 0;   // saved X30 relative to the entry stack pointer
  uint32_t savedMask = 0; // only 0x40000000 (X30 saved or restored)
  uint16_t retReg = 30;   // the X register that holds the return address
  // X29 across the analysed code: whether the prologue made it the frame
  // pointer (an ADD X29, SP, #imm was passed) or the epilogue has still to
  // load it back, and where the caller's value lies (fpSlot: relative to
  // the entry stack pointer in a prologue, below the stack pointer after
  // the epilogue in an epilogue).
  bool fpChanged = false;
  bool fpSlotKnown = false;
  int64_t fpSlot = 0;
  // The epilogue released the whole frame with ADD SP, SP, Xm.
  bool wholeFrameReleased = false;
  // In an epilogue: the slot X30 is still to be loaded from, in bytes below
  // the stack pointer after the epilogue (set with bit 30 of savedMask).
  int64_t lrSlot = 0;
};

class ARM64Service_Server : public VASKService_Server {
 public:
  ARM64Service_Server(STPTransport* transport, uint32_t localRN, uint32_t remoteRN);

  // Own slots 0-30: overrides of the table-driven layer.
  ~ARM64Service_Server() override;                                 // 0
  int32_t CPU_FAtCall(GAdr adr) override;                          // 2
  int32_t CPU_FSafeInst(GAdr adr, GAdr lowadr, GAdr hiadr, int32_t inst, GAdr* dest_adr,
                        uint32_t* fJumpIndirect) override;         // 3
  int32_t CPU_NextFrame(CntxRecord* regcntx) override;             // 4
  int32_t CPU_DoRegChipSpecific(DoRegChipSpecificInput input,
                                DoRegChipSpecificOutput* output) override;  // 5
  void CPU_InitCpu(CpuRecord* cpu, uint32_t* clearRgOffsets) override;  // 9
  int32_t CPU_CallProcedure(CallProcInput* input, CallProcOutput* output) override;  // 10 (call)
  bool isRegSaved(uint16_t reg, const uint32_t* mask1, const uint32_t* mask2) override;  // 16
  bool placeArgSpecial(param_info_t* param, ProcInfoRecord* procInfo, uint8_t unnamedSeen,
                       uint8_t* useDefault, uint8_t* ralloc) override;  // 28: 0

  // Own slots 31-55: the hooks this layer answers.
  int32_t CPU_SetCpuInfo(int32_t cpu_type, int32_t id, uint8_t rmtExists, uint8_t isVxWorks,
                         uint32_t* cpuType, uint32_t* cpuMinorType,
                         uint32_t* cpuMinorSeriesType, uint32_t* cpuCoProcType) override;  // 31
  int32_t CPU_GetStructReturnRegs(ProcInfoRecord* procInfo, const char* extraTypeInfo,
                                  RegisterList* registers, uint32_t* maxSize) override;  // 32 (call)
  int32_t CPU_StructReturnValFReg(StructReturnInput* in, StructReturnOutput* out) override;  // 33 (call)
  int32_t CPU_GetFPReturnInfo(ProcInfoRecord* procInfo, const char* fputype, int32_t bt,
                              FPReturnInfoOutput* output) override;  // 34 (call)
  int32_t CPU_RegNotSavedAcrossCLPC(uint16_t regnum) override;    // 35 (call)
  int32_t CPU_ValFReg(uint16_t regNum, int32_t bt, int32_t cb, uint8_t isVector,
                      uint8_t isPointer, uint8_t fUser1, const char* extraTypeInfo,
                      CharBuffer* values, uint8_t* doConvert) override;  // 36
  int32_t CPU_ConvertBeforeStore(int32_t bt, int32_t cb, uint8_t isPointer) override;  // 37
  int32_t CPU_StoreReg(uint16_t regNum, int32_t bt, int32_t cb, uint8_t isSigned,
                       uint8_t isVector, uint8_t fUser1, CharBuffer values) override;  // 38
  int32_t CPU_AlignmentFSe(int32_t bt, uint32_t size, uint8_t isUnqualified,
                           uint8_t* fNeedsInd) override;           // 39 (call)
  GAdr CPU_CallAdrFReturnPc(GAdr adr) override;                    // 40
  GAdr CPU_RetFSp(GAdr adr) override;                              // 41
  int32_t CPU_FAtReturn(GAdr adr) override;                        // 42
  int32_t CPU_SetCntx(CntxRecord* regcntx) override;               // 43
  int32_t CPU_GetInitSp(CntxRecord cntx, GAdr* val) override;      // 44
  int32_t CPU_RegSaveInfoFAdr(GAdr adr, uint32_t* RSM, uint32_t* RSO, uint32_t* FRSM,
                              uint32_t* FRAME_SIZE, RegSaveInfo* info) override;  // 45
  int32_t CPU_FKeepStepping(GAdr adr) override;                    // 46
  int32_t CPU_GetCpuMode(uint32_t* mode, uint8_t* is_user) override;  // 47
  int32_t CPU_InstLenFAdr(GAdr adr) override;                      // 48
  uint8_t CPU_GetSwitches(const char* const** names, uint8_t** values, int* count) override;  // 49
  int32_t CPU_FAtTailCall(GAdr adr) override;                      // 50
  void CPU_SetSwitchDefaults() override;                           // 51
  void CPU_ExchangeAttrs(AttrList* answer) override;               // 52
  int32_t CPU_FUnsafeInstToMakeProcCall(GAdr adr, int32_t inst, uint8_t isKolvrun) override;  // 53
  int32_t CPU_IsMMUEnabled() override;                             // 54
  int32_t CPU_OffsetRegisterNumber(uint16_t regNum, int32_t delta, int32_t regSize,
                                   uint8_t isVec, uint8_t isAggregate, const char* useName,
                                   int32_t deltaBytes, uint8_t fUser1,
                                   uint16_t* newReg) override;     // 55

  // Unwinding (svc_cpu_arm64_unwind.cpp).  Results: 0 ordinary step, 1
  // stepped into the next saved state, -100 cannot unwind.
  int32_t nextFrameCore(CntxRecord* cntx, uint8_t move);
  int32_t unwindByCode(CntxRecord* cntx, ProcInfoRecord* P, const SpecialAdrsRecord* S,
                       uint8_t fpBased);
  int analyzePrologue(GAdr start, GAdr stopAt, ProcInfoRecord* P, Arm64FrameState* state);
  int analyzeEpilogue(GAdr pc, ProcInfoRecord* P, Arm64FrameState* state);
  GAdr adjust_epilogue(GAdr pc, GAdr end, ProcInfoRecord* P);
  uint64_t saveSlotOffset(uint16_t reg, uint64_t base, uint32_t RSM, uint32_t FSM,
                          uint64_t extra);
  GAdr savedRegAddress(uint16_t reg, const CntxRecord* cntx, const ProcInfoRecord* P,
                       uint8_t fpBased);
  // The cached decode at adr: its detail, or NULL; *opcode (when asked)
  // from the opcode text, *inst (when asked) the record.
  CpuInfoInstDetail* decodeAt(GAdr adr, uint32_t* opcode, CpuInfoInst** inst);
  // decodeAt with the fields copied out; false when nothing decodes.
  bool decodeInsn(uint64_t adr, Arm64Insn* out);
  // decodeInsn with a BR Xn decoded after the words that set its register.
  bool decodeClassified(uint64_t adr, Arm64Insn* out);
  bool followsBranchOverLiteral(GAdr adr);
  bool is_faraddr_branch(GAdr adr, uint32_t* reg, const Arm64Insn& insn);
  bool isFarAddrBranchAt(GAdr adr);
  bool isRuntimeHelperCall(GAdr adr);
  bool stepThroughFarAddrStub(CntxRecord* cntx, ProcInfoRecord* P);
  bool isCurrentPcInPlt(CntxRecord* cntx, ProcInfoRecord* P);
  void returnRegisterAt(GAdr pc, uint16_t* regWord);
  // The frame-pointer rule with Q: fp from csp or sp, frame size and RSO.
  void applyFramePointerRule(CntxRecord* cntx, ProcInfoRecord* Q);
  // Whether Q's stack offsets name the frame-pointer register at pc.
  bool stackOffsetIsFp(ProcInfoRecord* Q, GAdr pc);

  // Classification (svc_cpu_arm64_classify.cpp).
  int classifyRegisterBranch(uint32_t kind, uint32_t opcode);
  int isStubProc(GAdr adr, GAdr* dest, uint8_t* indirect);

  // Calling convention (svc_cpu_arm64_call.cpp).
  uint64_t placeArgs(CallProcInput* input, CallProcOutput* output, uint8_t fill);
  uint32_t floatAggregateCount(const char* extraTypeInfo, TypeLayoutNode** base,
                               uint32_t elementSize);

  // Fields.
  std::map<uint64_t, uint32_t> structReturnCache;
  uint8_t dtraceEnabled = 0;
};

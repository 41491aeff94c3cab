// VASKService_Server: the architecture-neutral, table-driven layer of the
// CPU service.  It owns the connection to the CpuInfo disassembler library
// of its architecture, answers the instruction questions the library's
// classification can answer, fills the generic target constants and
// supplies a generic frame model: a frame is a sequence of frame areas
// whose sizes follow from the registers a procedure saves, and unwinding
// reads the return address and the caller's stack pointer out of them.
//
// CPUService_Server is a virtual base, so a deriving layer shares one
// CPUService_Server part with this one.  The layer's own virtual operations
// are the points where an architecture layer changes the generic
// behaviour; they are declared here in slot order.
//
// Where the definitions live:
//   cpuservice_vask.cpp       construction, frame model, unwinding,
//                             instruction tests, generic target constants
//   cpuservice_vask_call.cpp  argument placement and procedure calls
//                             (CPU_CallProcedure, CPU_SetCallProc, the
//                             argument slots, makeArgPointer, placeArguments)
#pragma once

#include <cstdint>

#include "cpuservice_server.h"

struct CpuInfoLib;
struct CpuInfoInst;

// ---------------------------------------------------------------------------
// Process-wide frame tables (one set per process; the frame model is the
// same for every server).

// Ends a register-kind list; also "no register" wherever a register number
// is answered.
constexpr uint16_t last_regs = 2201;
// Ends the frame order; also "no area".
constexpr uint32_t last_framekind = 8;
// Frame area of the stack arguments of a call.
constexpr uint32_t frame_overflow_args = 2;
// Frame area holding the caller's stack pointer and the return address.
constexpr uint32_t frame_linkage = 5;

constexpr int VASK_NUM_REGKINDS = 6;
constexpr int VASK_REGKIND_ENTRIES = 2202;
constexpr int VASK_NUM_AREAS = 8;

struct VaskFrameRange {
  uint32_t begin;
  uint32_t end;
};

// Register kinds 0 to 5, each ended by last_regs.  Kinds 1 to 4 are the
// saved-register kinds of frame area 0; kind 4 is also the list of argument
// registers.
extern uint16_t regkinds[VASK_NUM_REGKINDS][VASK_REGKIND_ENTRIES];
// The frame areas from the frame base (the stack pointer) upward, ended by
// last_framekind.
extern uint32_t frame_order[VASK_NUM_AREAS + 1];
// First and last area of the part of a frame the called procedure builds.
extern VaskFrameRange frame_callee;
// Working sizes in bits, one per area; -1 = unknown.
extern int32_t frame_area_sizes[VASK_NUM_AREAS];
// The text of the last area-size failure (owned; replaced by each failure).
extern char* frame_area_failure;

// ---------------------------------------------------------------------------
// Working record of one placed parameter of a procedure call.

struct param_info_t {
  enum Mode : uint32_t { m_unknown = 0, m_reg = 1, m_stack = 2, m_regstack = 3, m_reg2 = 4 };

  param_info_t* next;
  CallProcArg* var;
  CallProcLocation* loc;
  CallProcLocation* loc2;
  uint8_t isReEntrant;
  uint8_t isIndirect;
  uint8_t isvararg;
  uint32_t mode;
  uint16_t regnum;
  uint16_t regnum2;
  uint32_t spkind;
  uint32_t offset;
  uint32_t firstPartSize;
  uint32_t secondPartOffset;
  uint32_t secondPartSize;
};

// ---------------------------------------------------------------------------

class VASKService_Server : public virtual CPUService_Server {
 public:
  // Constructs the CPUService_Server part on the transport when this is the
  // most-derived class (a deriving class constructs the virtual base
  // itself), loads the CpuInfo library for arch and, unless doNotMark is
  // set, marks the requests this layer implements.  A failed load does not
  // fail construction: cpuinfo stays NULL.
  VASKService_Server(const char* arch, STPTransport* transport, uint32_t localRN,
                     uint32_t remoteRN, uint8_t doNotMark = 0);

  // Own virtual operations, in slot order.
  ~VASKService_Server() override;                                  // 0
  uint8_t CPU_Initialize() override;                               // 1
  int32_t CPU_FAtCall(GAdr adr) override;                          // 2
  int32_t CPU_FSafeInst(GAdr adr, GAdr lowadr, GAdr hiadr, int32_t inst, GAdr* dest_adr,
                        uint32_t* fJumpIndirect) override;         // 3
  int32_t CPU_NextFrame(CntxRecord* regcntx) override;             // 4
  int32_t CPU_DoRegChipSpecific(DoRegChipSpecificInput input,
                                DoRegChipSpecificOutput* output) override;  // 5
  void CPU_DisassembleOpcode(DisassembleInput* input, DisassembleOutput* output) override;  // 6
  int32_t CPU_PrintInstruction(GAdr adr, int32_t inst, int32_t opcode, char** message,
                               uint32_t* length, uint8_t* fSkipCaching) override;  // 7
  int32_t CPU_GetChipName(int32_t id, char** chipName, uint8_t* clearRgOffsets) override;  // 8
  void CPU_InitCpu(CpuRecord* cpu, uint32_t* clearRgOffsets) override;  // 9
  int32_t CPU_CallProcedure(CallProcInput* input, CallProcOutput* output) override;  // 10 (vask_call)
  int32_t CPU_SetCallProc(GAdr adr, GAdr sp, int16_t cArg) override;  // 11 (vask_call)
  int32_t CPU_SavePcFp() override;                                 // 12: 1
  int32_t CPU_ConvertAssembly(const ConvertAssemblyInput& input,
                              ConvertAssemblyOutput* output) override;  // 13: 0
  virtual uint32_t cpuIdForDisassembler(uint32_t cpuType);         // 14
  virtual int32_t savedRegBits(uint32_t area, uint16_t reg);       // 15
  virtual bool isRegSaved(uint16_t reg, const uint32_t* mask1, const uint32_t* mask2);  // 16
  // Computes and stores the size (bits) of area; *regOffset = the bit
  // offset of reg within it, -1 when reg is not in it.  Answers the stored
  // size entry.
  virtual int32_t* frameAreaSize(uint32_t area, const uint32_t* mask1, const uint32_t* mask2,
                                 uint16_t reg, int32_t* regOffset);  // 17
  virtual uint64_t regOffsetInFrame(uint16_t reg, uint64_t frameSize, const uint32_t* mask1,
                                    const uint32_t* mask2, uint64_t rso);  // 18
  // Argument placement (vask_call).  ralloc: last_regs flags, 1 = taken.
  virtual bool argFitsInRegs(CallProcArg* arg, uint8_t tryRegs, uint8_t isvararg,
                             uint8_t* ralloc);                     // 19
  virtual uint16_t argRegister(uint32_t n, CallProcArg* arg, uint8_t isvararg);  // 20
  virtual void beginArgRegs(param_info_t* param, CallProcArg* arg);  // 21
  virtual uint32_t argStackAlignment(CallProcArg* arg);            // 22
  virtual uint32_t argStackSize(CallProcArg* arg);                 // 23
  virtual bool argPassedByRef(CallProcArg* arg, uint8_t isvararg, uint8_t callee,
                              uint8_t* ralloc);                    // 24
  virtual bool argIsUnnamed(ProcInfoRecord* procInfo, param_info_t* param, uint8_t callee);  // 25
  virtual uint32_t makeArgPointer(CallProcArg* arg);               // 26
  virtual void setFrameExtent(CntxRecord* cntx);                   // 27
  virtual bool placeArgSpecial(param_info_t* param, ProcInfoRecord* procInfo,
                               uint8_t unnamedSeen, uint8_t* useDefault,
                               uint8_t* ralloc);                   // 28 (vask_call)
  virtual int32_t unwindFrame(CntxRecord* cntx, uint8_t move);     // 29
  virtual int32_t unwindCallProcFrame(CntxRecord* cntx);           // 30

  // Frame tables.
  static void addRegToKind(int kind, uint16_t reg);
  static void removeRegFromKind(int kind, uint16_t reg);
  static void clearRegKinds();
  // Sum (bits) of the areas of frame_order from `from` through `to`,
  // skipping `excluded` (8: none); 0 with the failure text when an area in
  // the range has an unknown size.
  int sumFrameAreas(uint32_t from, uint32_t to, int64_t* sum, uint32_t excluded);
  int64_t calleeFrameBits(uint32_t excluded);
  bool calleeFrameKnown(int64_t* sum, uint32_t excluded);

  // Memory and register reads of the frame model.
  int readTargetPointer(GAdr adr, uint32_t space, uint32_t size, uint8_t signExtend,
                        GAdr* result);
  int readRegAddress(uint16_t reg, GAdr* result, uint32_t savedStateLevel);
  // Whether a plain branch at adr acts as a call (a tail call); target
  // given or (NULL) the instruction's own.
  int isTailBranch(GAdr adr, const CpuInfoInst* inst, const GAdr* target);

  // Argument placement (vask_call): the parameters in argument order.
  param_info_t* placeArguments(CallProcInput* input, CallProcOutput* output, uint8_t callee);

  // Fields.
  CpuInfoLib* cpuinfo = nullptr;
  uint32_t returnAddressRegister = 0xFFFFFFFFu;
  uint32_t spillRegister = 0xFFFFFFFFu;
  uint32_t frameFlags = 0;
  uint32_t callRSM = 0xFFFFFFFFu;
  uint32_t callFSM = 0xFFFFFFFFu;
  uint8_t useDecodeCache = 1;
  // The architecture name the layer was built for (a copy).
  char* archName = nullptr;
};

// CPUService_Server: the CPU-service object every request reaches.  The
// dispatcher of its protocol class calls one of its 84 request handlers;
// each handler makes the server current and runs its architecture hook
// CPU_<Request>, whose defaults here answer "cannot tell" or a neutral
// value and which the architecture layers override.  While it serves a
// request the server calls the debugger through its host-call wrappers
// (cpuservice_hostcalls.cpp).
//
// Virtual operations, 181, in slot order: 0-10 those of STPSpecClass, 11-94
// the request handlers (declaration order of CPUService_server_Impl), 95-180
// the hooks below.  The slot order matters: the dispatcher reaches every
// handler, and every handler its hook, through the table.
#pragma once

#include <cstdint>

#include "cpuservice_impl.h"
#include "stp_idleconn.h"
#include "svc_factory.h"

// Indexes of the implemented-request table answered by GetFunctionTable.
// The unnamed indexes have no request; 77 to 79 are the three
// assembler-mode requests.
enum CpuFunctionIndex : int {
  // These indexes follow neither the slot order nor the declaration order of the handlers:
  // NextFrame is index 0 but slot 13, FAtCall is index 1 but slot 15. An index can't be computed
  // from a slot, so a request must be marked with its FUNC_ constant.
  FUNC_NextFrame = 0,
  FUNC_FAtCall = 1,
  FUNC_SetCntx = 2,
  FUNC_RetFSp = 3,
  FUNC_PrintInstruction = 4,
  FUNC_FSafeInst = 5,
  FUNC_AdjBpAdr = 6,
  FUNC_AdrFStackFix = 7,
  FUNC_AdrFStackLie = 8,
  FUNC_AdrFEpilogue = 9,
  FUNC_AdrFPrologue = 10,
  FUNC_SavePcFp = 11,
  FUNC_SetCallProc = 12,
  FUNC_FEpilogueCall = 13,
  FUNC_FPrologueCall = 14,
  FUNC_CallAdrFReturnPc = 15,
  FUNC_InstLenFAdr = 16,
  FUNC_RegSaveInfoFAdr = 17,
  FUNC_GetStaticLinkRegister = 18,
  FUNC_RegisterPreserved = 19,
  FUNC_ReadOnlyReg = 20,
  FUNC_RegNotSavedAcrossCLPC = 21,
  // Indexes 22, 25, 66 and 76 are gaps that keep the numbers after them in place. Closing one
  // would shift later entries, and a table sent to the debugger would then announce the wrong
  // requests.
  FUNC_Unnamed22 = 22,
  FUNC_GetStructReturnRegs = 23,
  FUNC_GetRegularReturnReg = 24,
  FUNC_Unnamed25 = 25,
  FUNC_GetFPReturnInfo = 26,
  FUNC_DoRegChipSpecific = 27,
  FUNC_ValFReg = 28,
  FUNC_ConvertBeforeStore = 29,
  FUNC_StoreReg = 30,
  FUNC_OffsetRegisterNumber = 31,
  FUNC_SetCpuInfo = 32,
  FUNC_GetChipName = 33,
  FUNC_InitCpu = 34,
  FUNC_DispUnknownParams = 35,
  FUNC_UsesHardwareFP = 36,
  FUNC_CpuName = 37,
  FUNC_DoubleFReal96 = 38,
  FUNC_Real96FDouble = 39,
  FUNC_ConvertReal96 = 40,
  FUNC_SubCpuFAdr = 41,
  FUNC_PutReg = 42,
  FUNC_FKeepStepping = 43,
  FUNC_ReadPc = 44,
  FUNC_DelaySlotSize = 45,
  FUNC_DoRegPre = 46,
  FUNC_DoRegPost = 47,
  FUNC_FUnsafeInstToMakeProcCall = 48,
  FUNC_WritePc = 49,
  FUNC_SaveState = 50,
  FUNC_RestoreState = 51,
  FUNC_CallProcedure = 52,
  FUNC_AlignmentFSe = 53,
  FUNC_InitializeInstInfo = 54,
  FUNC_ProcessInstInfo = 55,
  FUNC_CheckInstBreakable = 56,
  FUNC_FormatRegister = 57,
  FUNC_ConvertAssembly = 58,
  FUNC_ReEntrantFBt = 59,
  FUNC_LinkageTableStubCallFromLinuxKernelModule = 60,
  FUNC_DisabledInstructions = 61,
  FUNC_GetCpuMode = 62,
  FUNC_InitAdditionalRegs = 63,
  FUNC_DisassembleOpcode = 64,
  FUNC_GetMemorySpaceInfo = 65,
  FUNC_Unnamed66 = 66,
  FUNC_EncodeCurrentMemorySpaceIntoAddr = 67,
  FUNC_StructReturnValFReg = 68,
  FUNC_ReadMemory = 69,
  FUNC_ReadBlock = 70,
  FUNC_FormatMemory = 71,
  FUNC_GetMemoryFormats = 72,
  FUNC_GetReg = 73,
  FUNC_FAtReturn = 74,
  FUNC_GeneralStubCallRedirect = 75,
  FUNC_Unnamed76 = 76,
  // The three assembler-mode indexes are marked as a group by enableAsmModes. Their constants
  // carry the number instead of a request name, so nothing here says which of ResetAsmMode,
  // QueryAsmMode and SetAsmMode belongs to which index.
  FUNC_AsmMode77 = 77,
  FUNC_AsmMode78 = 78,
  FUNC_AsmMode79 = 79,
  FUNC_FAtTailCall = 80,
  FUNC_IsMMUEnabled = 81,
  // Last index. GetFunctionTable, Initialize, ExchangeAttrs, GetRegisterGroup and ConvertFloat
  // have handlers but no constant in this list, so there is no FUNC_ name with which to mark them
  // implemented.
  FUNC_GetInitSp = 82,
};
// Ties this list to the size the protocol header gives the table: 82 + 1 must be 83. The array of
// implemented flags is sized by the same constant, so an index added here without raising the
// constant stops the build instead of writing past the array.
static_assert(FUNC_GetInitSp + 1 == FUNC_MaxFunctionsForCPU);

// One entry of the assembler-mode table; the names are owned.
struct CpuAsmMode {
  // The number that stands for the mode in requests, as SetAsmMode carries a value beside the
  // name. It is separate from the entry's position in the table; asmModeValue turns a position
  // into this value.
  uint32_t value;
  // Both names are raw owning pointers, so a plain copy of the struct duplicates the pointers and
  // not the texts. Just one of the copies may free them, and an entry being refilled must release
  // its old names first.
  char* c_name;
  char* display_name;
};

// Upper bound of the mode table, which is a fixed array inside the server. Valid positions are 0
// to 15; an architecture with more modes needs this constant raised.
constexpr int CPU_NUM_ASM_MODES = 16;

// An architecture derives from this class and overrides the CPU_ hooks, not the handlers.
// Overriding a handler would bypass the step that makes the server current, and the CPUSvc_
// functions called further down would then act on another server or answer their presets.
// Overriding a hook and announcing the request are separate acts: the table changes through
// setImplemented.
class CPUService_Server : public CPUService_server_Impl {
 public:
  // Attaches the transport (RN 0 takes the defaults 2 and 1) and makes the
  // new server current.
  CPUService_Server(STPTransport* transport, uint32_t localRN, uint32_t remoteRN);
  // Virtual, so a service held by a base pointer, as the factory returns it, is destroyed
  // completely. By the time this body runs the derived part is gone: a hook called from here, as
  // from the constructor, runs the default of this class and not the architecture's override.
  ~CPUService_Server() override;

  // The object itself.
  CPUService_Server* self() { return this; }

  // Marks FUNC_<index> implemented; indexes outside 0 to 82 are ignored.
  void setImplemented(int index);
  // Announces assembler modes: usesAsmModes and indexes 77 to 79.
  void enableAsmModes();

  // Request handlers, slots 11 to 94.
  void GetFunctionTable(FunctionTable* result) override;
  // The request brings a CpuRecord, but the hook CPU_Initialize takes no arguments. What an
  // architecture needs to know about the processor at that point it has to read from the server's
  // fields. The hook's byte is the success answer.
  void Initialize(CpuRecord cpu, uint8_t* success) override;
  // Input and output contexts are separate here, whereas the hook receives one CntxRecord pointer
  // and no input context. SetCntx has the same shape, and ReadPc and WritePc likewise keep their
  // input context from the hook.
  void NextFrame(CntxRecord cntx, CntxRecord* regcntx, uint32_t* ret) override;
  void SetCntx(CntxRecord cntx, CntxRecord* regcntx, uint32_t* ret) override;
  void FAtCall(GAdr adr, uint32_t* result) override;
  void FAtReturn(GAdr adr, uint32_t* result) override;
  void FAtTailCall(GAdr adr, uint32_t* result) override;
  void RetFSp(GAdr adr, GAdr* result) override;
  void PrintInstruction(GAdr adr, int32_t inst, int32_t opcode, char** message, uint32_t* length, uint8_t* fSkipCaching, uint32_t* result) override;
  void FSafeInst(GAdr adr, GAdr lowadr, GAdr hiadr, int32_t inst, GAdr* dest_adr, uint32_t* fJumpIndirect, uint32_t* ret) override;
  void AdjBpAdr(GAdr adr, int32_t slopToBegin, int32_t slopToEnd, char** errMsg, GAdr* ret) override;
  void AdrFStackFix(GAdr adr, GAdr* ret) override;
  void AdrFStackLie(GAdr adr, GAdr* ret) override;
  void AdrFEpilogue(GAdr adr, GAdr endAdr, GAdr* ret) override;
  void AdrFPrologue(GAdr adr, GAdr* result) override;
  void SavePcFp(uint32_t* ret) override;
  void SetCallProc(GAdr adr, GAdr sp, int16_t cArg, uint32_t* ret) override;
  void FEpilogueCall(GAdr adr, uint8_t* ret) override;
  void FPrologueCall(GAdr adr, uint8_t* ret) override;
  void CallAdrFReturnPc(GAdr adr, GAdr* ret) override;
  void InstLenFAdr(GAdr adr, uint32_t* ret) override;
  // The result pointer ret is not the last parameter here: info follows it. The hook drops ret and
  // returns that value, so its argument list is the handler's with the second to last entry
  // removed.
  void RegSaveInfoFAdr(GAdr adr, uint32_t* RSM, uint32_t* RSO, uint32_t* FRSM, uint32_t* FRAME_SIZE, uint32_t* ret, RegSaveInfo* info) override;
  void GetStaticLinkRegister(int32_t cpuCoProcType, char** regName, uint32_t* ret) override;
  // Register numbers are 16 bits wide in this request and in most of its neighbours, but DoRegPre
  // and DoRegPost take a signed 32-bit number. A marker such as -1 survives in those two and would
  // arrive here as 65535.
  void RegisterPreserved(uint16_t regnum, uint32_t* ret) override;
  void ReadOnlyReg(uint16_t regnum, int32_t os_type, uint32_t* ret) override;
  void RegNotSavedAcrossCLPC(uint16_t regnum, uint32_t* ret) override;
  void GetStructReturnRegs(ProcInfoRecord* procInfo, const char* extraTypeInfo, RegisterList* registers, uint32_t* maxSize, uint32_t* ret) override;
  void GetRegularReturnReg(uint8_t isPointer, char** name, uint32_t* ret) override;
  void GetFPReturnInfo(ProcInfoRecord* procInfo, const char* fputype, int32_t bt, FPReturnInfoOutput* output, uint32_t* ret) override;
  void DoRegChipSpecific(DoRegChipSpecificInput input, DoRegChipSpecificOutput* output, uint32_t* foundReg) override;
  void DoRegPre(int32_t reg, CntxRecord cntxIn, CntxRecord cntxV, GAdr* adrRet, uint32_t* foundIt) override;
  void DoRegPost(int32_t reg, CntxRecord cntxIn, CntxRecord cntxV, uint8_t fDead, GAdr* adrRet, uint32_t* foundIt) override;
  // The value travels as characters in a CharBuffer: this request fills one through a pointer,
  // while StoreReg receives its buffer by value. The hook must therefore write its text through
  // values here, but changes StoreReg's hook makes to its own buffer record do not reach the
  // handler.
  void ValFReg(uint16_t regNum, int32_t bt, int32_t cb, uint8_t isVector, uint8_t isPointer, uint8_t fUser1, const char* extraTypeInfo, CharBuffer* values, uint8_t* doConvert, uint32_t* ret) override;
  void ConvertBeforeStore(int32_t bt, int32_t cb, uint8_t isPointer, uint32_t* convert) override;
  void StoreReg(uint16_t regNum, int32_t bt, int32_t cb, uint8_t isSigned, uint8_t isVector, uint8_t fUser1, CharBuffer values, uint32_t* ret) override;
  void OffsetRegisterNumber(uint16_t regNum, int32_t delta, int32_t regSize, uint8_t isVec, uint8_t isAggregate, const char* useName, int32_t deltaBytes, uint8_t fUser1, uint16_t* newReg, uint32_t* ret) override;
  void SetCpuInfo(int32_t cpu_type, int32_t id, uint8_t rmtExists, uint8_t isVxWorks, uint32_t* cpuType, uint32_t* cpuMinorType, uint32_t* cpuMinorSeriesType, uint32_t* cpuCoProcType, uint32_t* ret) override;
  void GetChipName(int32_t id, char** chipName, uint8_t* clearRgOffsets, uint32_t* ret) override;
  void InitAdditionalRegs(uint32_t* ret) override;
  void InitCpu(CpuRecord* cpu, uint32_t* clearRgOffsets) override;
  void DispUnknownParams(CntxRecord cntx, int32_t numArgs, char** message, uint32_t* ret) override;
  void UsesHardwareFP(uint32_t* ret) override;
  void CpuName(const char* name, int32_t caseMod, uint8_t* ret) override;
  void DoubleFReal96(Real96 real, double* dbl) override;
  void Real96FDouble(double dbl, Real96* real) override;
  void ConvertReal96(int32_t ch, uint8_t* result) override;
  void SubCpuFAdr(GAdr adr, GAdr ramAdr, uint32_t* subCpu, uint32_t* ret) override;
  // The value is 32 bits wide, as in GetReg. On the host-call side GetReg64_Ind is the register
  // read whose result is a GAdr; GetReg_Ind also stops at 32 bits.
  void PutReg(uint16_t reg, uint32_t val, uint32_t* ret) override;
  void GetReg(uint16_t reg, uint32_t* val, uint32_t* ret) override;
  void FKeepStepping(GAdr adr, uint32_t* ret) override;
  void DelaySlotSize(GAdr adr, uint32_t* ret) override;
  void ReadPc(CntxRecord current, CntxRecord* retcntx, uint32_t* ret) override;
  void FUnsafeInstToMakeProcCall(GAdr adr, int32_t inst, uint8_t isKolvrun, uint32_t* ret) override;
  void WritePc(GAdr adr, uint8_t fDoItNow, CntxRecord cntxIn, CntxRecord* cntxOut, uint32_t* ret) override;
  // RestoreState takes a block of the same type that this request fills, but read-only. An
  // architecture that overrides one of the two hooks has to keep the layout it writes here in step
  // with the layout it reads there.
  void SaveState(GAdr adrCall, ValueBlock* userStuff, uint32_t* ret) override;
  void RestoreState(GAdr adrCall, const ValueBlock& userStuff, CntxRecord acntx, uint32_t* ret) override;
  void CallProcedure(CallProcInput* input, CallProcOutput* output, uint32_t* ret) override;
  void AlignmentFSe(int32_t bt, uint32_t size, uint8_t isUnqualified, uint8_t* fNeedsInd, uint32_t* ret) override;
  // Has no output parameter, and its hook returns nothing, so a failure in the hook can't be
  // reported through this request.
  void InitializeInstInfo() override;
  void ProcessInstInfo(const char* inst, GAdr adr, uint32_t* ret) override;
  void CheckInstBreakable(int32_t instInfo, uint8_t* ret) override;
  void FormatRegister(uint16_t regNum, int32_t bt, int32_t fmt, char** buf, uint32_t* ret) override;
  void ConvertAssembly(const ConvertAssemblyInput& input, ConvertAssemblyOutput* output, uint32_t* ret) override;
  void GetRegisterGroup(RegisterList* registers, uint32_t* ret) override;
  void ReEntrantFBt(int32_t bt, int32_t cb, ProcInfoRecord* procInfo, uint8_t* output) override;
  void LinkageTableStubCallFromLinuxKernelModule(GAdr src, GAdr dest, GAdr* pEventualDest, uint8_t* result) override;
  void GeneralStubCallRedirect(GAdr src, GAdr dest, GAdr* pEventualDest, uint8_t* result) override;
  void DisabledInstructions(GAdr currentInstAdr, InstList* insts, uint32_t* ret) override;
  void GetCpuMode(uint32_t* mode, uint8_t* is_user, uint32_t* ret) override;
  void DisassembleOpcode(DisassembleInput* input, DisassembleOutput* output) override;
  void GetMemorySpaceInfo(MemSpaceInfoList* memspaces, uint32_t* ret) override;
  void EncodeCurrentMemorySpaceIntoAddr(GAdr addr, uint8_t fText, GAdr* ret) override;
  void StructReturnValFReg(StructReturnInput* in, StructReturnOutput* out, uint32_t* ret) override;
  void FormatMemory(FormatMemoryInput* input, FormatMemoryOutput* output, uint32_t* ret) override;
  void GetMemoryFormats(MemoryFormatsInput* input, MemoryFormatsOutput* output, uint32_t* ret) override;
  void ReadBlock(ReadBlockInput* input, ReadBlockOutput* output, uint32_t* ret) override;
  void ReadMemory(ReadMemoryInput* input, ReadMemoryOutput* output, uint32_t* ret) override;
  void ExchangeAttrs(ExchangeAttrsInput* input, ExchangeAttrsOutput* output) override;
  void ConvertFloat(ConvertFloatInput* input, ConvertFloatOutput* output, uint32_t* ret) override;
  // This request, QueryAsmMode and SetAsmMode have no hook of the same name. The architecture
  // takes part through the mode table and through CPU_InitAsmModes and CPU_AsmModeChanged, so
  // adding a mode means adding a table entry, not overriding a handler.
  void ResetAsmMode(uint32_t* ret) override;
  void QueryAsmMode(AsmModeList* modes, uint32_t* ret) override;
  // Carries both a name and a number for the mode, the same pair a table entry holds as c_name and
  // value. The display name is not part of the request.
  void SetAsmMode(const char* c_name, uint32_t value, uint32_t* ret) override;
  void IsMMUEnabled(uint32_t* ret) override;
  void GetInitSp(CntxRecord cntx, GAdr* val, uint32_t* ret) override;

  // Architecture hooks, slots 95 to 180, with their defaults.
  virtual uint8_t CPU_Initialize();  // 95
  // The flag clearRgOffsets is four bytes wide here and one byte in CPU_GetChipName. An override
  // that mixes them up has a different signature; without the keyword override it compiles as a
  // new virtual function and the default here goes on being called.
  virtual void CPU_InitCpu(CpuRecord* cpu, uint32_t* clearRgOffsets);  // 96
  // The four output pointers correspond to the server fields cpuType, cpuMinorType, cpuMinorSeries
  // and cpuCoProcType. The hook's return value is a separate answer, so an override has to set
  // both the outputs and the result.
  virtual int32_t CPU_SetCpuInfo(int32_t cpu_type, int32_t id, uint8_t rmtExists, uint8_t isVxWorks, uint32_t* cpuType, uint32_t* cpuMinorType, uint32_t* cpuMinorSeriesType, uint32_t* cpuCoProcType);  // 97
  virtual int32_t CPU_GetChipName(int32_t id, char** chipName, uint8_t* clearRgOffsets);  // 98
  virtual int32_t CPU_InitAdditionalRegs();  // 99
  // Receives just the list to be answered, not the attributes in the request. A hook that depends
  // on what the debugger sent must look at the server's own fields.
  virtual void CPU_ExchangeAttrs(AttrList* answer);  // 100
  // No request carries this name; nor do CPU_GetSwitches, CPU_SetSwitchDefaults, CPU_InitAsmModes,
  // CPU_AsmModeChanged and CPU_InstLenForPrevInst. These six are called by the server's own code.
  // A word kept beyond the call should be copied, because a list from getServiceArgs is freed as a
  // whole.
  virtual void CPU_ProcessServiceArgs(int argc, char** argv);  // 101
  // Hands out the architecture's own arrays by pointer, in the form read_switches takes them. The
  // names are constant but the value bytes are written to, so values must point to writable
  // storage that outlives the call, with at least count entries in both arrays.
  virtual uint8_t CPU_GetSwitches(const char* const** names, uint8_t** values, int* count);  // 102
  // Defaults have to be in place before read_switches runs, since files and command words
  // overwrite the same value bytes. Run afterwards, this hook would wipe out what the user had
  // chosen.
  virtual void CPU_SetSwitchDefaults();  // 103
  virtual void CPU_InitAsmModes();  // 104
  virtual void CPU_AsmModeChanged();  // 105
  // Slots of hooks do not run parallel to those of the handlers: SetCntx is handler 14 and hook
  // 106, NextFrame is handler 13 and hook 107. Moving a declaration to match the other list would
  // renumber the table.
  virtual int32_t CPU_SetCntx(CntxRecord* regcntx);  // 106
  virtual int32_t CPU_NextFrame(CntxRecord* regcntx);  // 107
  virtual int32_t CPU_DispUnknownParams(CntxRecord cntx, int32_t numArgs, char** message);  // 108
  virtual int32_t CPU_GetInitSp(CntxRecord cntx, GAdr* val);  // 109
  virtual int32_t CPU_RegSaveInfoFAdr(GAdr adr, uint32_t* RSM, uint32_t* RSO, uint32_t* FRSM, uint32_t* FRAME_SIZE, RegSaveInfo* info);  // 110
  virtual uint8_t CPU_CpuName(const char* name, int32_t caseMod);  // 111
  virtual int32_t CPU_UsesHardwareFP();  // 112
  virtual uint8_t CPU_FEpilogueCall(GAdr adr);  // 113
  virtual uint8_t CPU_FPrologueCall(GAdr adr);  // 114
  virtual int32_t CPU_SubCpuFAdr(GAdr adr, GAdr ramAdr, uint32_t* subCpu);  // 115
  virtual int32_t CPU_AlignmentFSe(int32_t bt, uint32_t size, uint8_t isUnqualified, uint8_t* fNeedsInd);  // 116
  virtual int32_t CPU_DelaySlotSize(GAdr adr);  // 117
  virtual int32_t CPU_GetMemorySpaceInfo(MemSpaceInfoList* memspaces);  // 118
  // Returns the address itself, as the other hooks with a GAdr result do, so there is no separate
  // status. An address with nothing to encode should come back unchanged, because a zero answer
  // would be taken as an address.
  virtual GAdr CPU_EncodeCurrentMemorySpaceIntoAddr(GAdr addr, uint8_t fText);  // 119
  virtual int32_t CPU_IsMMUEnabled();  // 120
  virtual int32_t CPU_FAtCall(GAdr adr);  // 121
  virtual int32_t CPU_FSafeInst(GAdr adr, GAdr lowadr, GAdr hiadr, int32_t inst, GAdr* dest_adr, uint32_t* fJumpIndirect);  // 122
  virtual int32_t CPU_FKeepStepping(GAdr adr);  // 123
  virtual void CPU_InitializeInstInfo();  // 124
  virtual int32_t CPU_ProcessInstInfo(const char* inst, GAdr adr);  // 125
  virtual uint8_t CPU_CheckInstBreakable(int32_t instInfo);  // 126
  virtual int32_t CPU_FAtReturn(GAdr adr);  // 127
  virtual int32_t CPU_FAtTailCall(GAdr adr);  // 128
  virtual GAdr CPU_CallAdrFReturnPc(GAdr adr);  // 129
  // Like its neighbours that return a GAdr, this hook can report a failure only through the
  // address value it returns; the request has no second output for it.
  virtual GAdr CPU_RetFSp(GAdr adr);  // 130
  virtual GAdr CPU_AdjBpAdr(GAdr adr, int32_t slopToBegin, int32_t slopToEnd, char** errMsg);  // 131
  virtual GAdr CPU_AdrFStackFix(GAdr adr);  // 132
  virtual GAdr CPU_AdrFStackLie(GAdr adr);  // 133
  virtual GAdr CPU_AdrFEpilogue(GAdr adr, GAdr endAdr);  // 134
  virtual GAdr CPU_AdrFPrologue(GAdr adr);  // 135
  virtual int32_t CPU_PrintInstruction(GAdr adr, int32_t inst, int32_t opcode, char** message, uint32_t* length, uint8_t* fSkipCaching);  // 136
  virtual int32_t CPU_InstLenFAdr(GAdr adr);  // 137
  virtual int32_t CPU_ConvertAssembly(const ConvertAssemblyInput& input, ConvertAssemblyOutput* output);  // 138
  virtual uint8_t CPU_LinkageTableStubCallFromLinuxKernelModule(GAdr src, GAdr dest, GAdr* pEventualDest);  // 139
  virtual uint8_t CPU_GeneralStubCallRedirect(GAdr src, GAdr dest, GAdr* pEventualDest);  // 140
  virtual int32_t CPU_DisabledInstructions(GAdr currentInstAdr, InstList* insts);  // 141
  virtual void CPU_DisassembleOpcode(DisassembleInput* input, DisassembleOutput* output);  // 142
  virtual int32_t CPU_RegisterPreserved(uint16_t regnum);  // 143
  virtual int32_t CPU_ReadOnlyReg(uint16_t regnum, int32_t os_type);  // 144
  virtual int32_t CPU_GetStaticLinkRegister(int32_t cpuCoProcType, char** regName);  // 145
  virtual int32_t CPU_DoRegChipSpecific(DoRegChipSpecificInput input, DoRegChipSpecificOutput* output);  // 146
  virtual int32_t CPU_DoRegPre(int32_t reg, CntxRecord cntxIn, CntxRecord cntxV, GAdr* adrRet);  // 147
  virtual int32_t CPU_DoRegPost(int32_t reg, CntxRecord cntxIn, CntxRecord cntxV, uint8_t fDead, GAdr* adrRet);  // 148
  virtual int32_t CPU_ValFReg(uint16_t regNum, int32_t bt, int32_t cb, uint8_t isVector, uint8_t isPointer, uint8_t fUser1, const char* extraTypeInfo, CharBuffer* values, uint8_t* doConvert);  // 149
  virtual int32_t CPU_ConvertBeforeStore(int32_t bt, int32_t cb, uint8_t isPointer);  // 150
  virtual int32_t CPU_StoreReg(uint16_t regNum, int32_t bt, int32_t cb, uint8_t isSigned, uint8_t isVector, uint8_t fUser1, CharBuffer values);  // 151
  virtual int32_t CPU_PutReg(uint16_t reg, uint32_t val);  // 152
  virtual int32_t CPU_GetReg(uint16_t reg, uint32_t* val);  // 153
  // Gets just the context to fill. An override has no access through its arguments to the context
  // the debugger passed as current.
  virtual int32_t CPU_ReadPc(CntxRecord* retcntx);  // 154
  virtual int32_t CPU_WritePc(GAdr adr, uint8_t fDoItNow, CntxRecord* cntxOut);  // 155
  virtual int32_t CPU_OffsetRegisterNumber(uint16_t regNum, int32_t delta, int32_t regSize, uint8_t isVec, uint8_t isAggregate, const char* useName, int32_t deltaBytes, uint8_t fUser1, uint16_t* newReg);  // 156
  virtual int32_t CPU_FormatRegister(uint16_t regNum, int32_t bt, int32_t fmt, char** buf);  // 157
  virtual int32_t CPU_GetCpuMode(uint32_t* mode, uint8_t* is_user);  // 158
  // The number conversions return their result directly and the handler stores it through the
  // output pointer. There is no failure value, so an override must produce some number for each
  // input pattern.
  virtual double CPU_DoubleFReal96(Real96 real);  // 159
  virtual Real96 CPU_Real96FDouble(double dbl);  // 160
  virtual uint8_t CPU_ConvertReal96(int32_t ch);  // 161
  virtual int32_t CPU_GetStructReturnRegs(ProcInfoRecord* procInfo, const char* extraTypeInfo, RegisterList* registers, uint32_t* maxSize);  // 162
  virtual int32_t CPU_GetRegularReturnReg(uint8_t isPointer, char** name);  // 163
  virtual int32_t CPU_StructReturnValFReg(StructReturnInput* in, StructReturnOutput* out);  // 164
  virtual int32_t CPU_GetRegisterGroup(RegisterList* registers);  // 165
  virtual int32_t CPU_GetFPReturnInfo(ProcInfoRecord* procInfo, const char* fputype, int32_t bt, FPReturnInfoOutput* output);  // 166
  virtual int32_t CPU_ConvertFloat(ConvertFloatInput* input, ConvertFloatOutput* output);  // 167
  virtual int32_t CPU_CallProcedure(CallProcInput* input, CallProcOutput* output);  // 168
  virtual int32_t CPU_SaveState(GAdr adrCall, ValueBlock* userStuff);  // 169
  virtual int32_t CPU_RestoreState(GAdr adrCall, const ValueBlock& userStuff, CntxRecord acntx);  // 170
  virtual int32_t CPU_SavePcFp();  // 171
  virtual int32_t CPU_SetCallProc(GAdr adr, GAdr sp, int16_t cArg);  // 172
  virtual int32_t CPU_FUnsafeInstToMakeProcCall(GAdr adr, int32_t inst, uint8_t isKolvrun);  // 173
  virtual int32_t CPU_RegNotSavedAcrossCLPC(uint16_t regnum);  // 174
  // The handler delivers this byte through output, with no separate status. An answer of "cannot
  // tell" can't be distinguished from the neutral value.
  virtual uint8_t CPU_ReEntrantFBt(int32_t bt, int32_t cb, ProcInfoRecord* procInfo);  // 175
  virtual int32_t CPU_ReadBlock(ReadBlockInput* input, ReadBlockOutput* output);  // 176
  virtual int32_t CPU_ReadMemory(ReadMemoryInput* input, ReadMemoryOutput* output);  // 177
  virtual int32_t CPU_FormatMemory(FormatMemoryInput* input, FormatMemoryOutput* output);  // 178
  virtual int32_t CPU_GetMemoryFormats(MemoryFormatsInput* input, MemoryFormatsOutput* output);  // 179
  // Serves code inside the server and answers no request. It holds the last slot of this class, so
  // a new hook placed after it becomes slot 181 and leaves the existing numbers alone, while one
  // inserted above would renumber what follows.
  virtual int32_t CPU_InstLenForPrevInst(GAdr adr);  // 180

  // Assembler-mode table.
  void resetAsmModes();
  // Fills one position of the table, 0 to 15. The numeric value is not an argument; callers read
  // it back with asmModeValue. The names come in as constant strings while the entry owns its own,
  // so the caller keeps responsibility for the strings it passes.
  bool defineAsmMode(int index, const char* c_name, const char* display_name);
  // Takes the table position, not the mode's number. The result is a plain 32-bit value with no
  // way to signal an unused entry, so ask for positions that have been defined.
  uint32_t asmModeValue(int index) const;
  // The words of the debugger's CPU_SERVICE_ARGS attribute: 1 with argc and
  // argv (argv NULL-terminated when argc > 0, freed by cpu_free_service_args),
  // or 0 when either pointer is missing or the attribute was not sent.
  int getServiceArgs(int* argc, char*** argv) const;

  // Host-call wrappers (cpuservice_hostcalls.cpp).  Each calls the stub of
  // the same name with the server's retry handler and status record, then
  // checkTransportError.  Texts of the symbol functions belong to the
  // scratch ring: copy one before the next host call if it must be kept.
  bool checkTransportError();
  // Asks the debugger, so even a simple test costs a round trip and can fail with the transport.
  // The same holds for the memory, register and symbol wrappers below.
  uint32_t HasReadAccess(GAdr adr, uint32_t space, uint32_t count, uint32_t cbSize);
  uint8_t SubCpuFTgAdr(GAdr adr, GAdr* procBegin);
  // The AsmGet functions have no memory space parameter, unlike GetUint32 and its relatives. Code
  // that must name the space has to use the latter; the two families are not interchangeable.
  uint32_t AsmGetUint32(GAdr adr, uint32_t* word);
  uint32_t AsmGetUint16(GAdr adr, uint16_t* word);
  uint32_t AsmGetUint8(GAdr adr, uint8_t* word);
  uint32_t AsmGetUnrelocatedUint32(GAdr adr, uint32_t* word);
  uint32_t AsmGetUnrelocatedUint16(GAdr adr, uint16_t* word);
  uint32_t AsmGetUnrelocatedUint8(GAdr adr, uint8_t* word);
  uint32_t GetUint128(GAdr adr, uint32_t space, Uint128* word);
  uint32_t GetUint64(GAdr adr, uint32_t space, uint64_t* word);
  uint32_t GetUint32(GAdr adr, uint32_t space, uint32_t* word);
  uint32_t GetUint16(GAdr adr, uint32_t space, uint16_t* word);
  uint32_t GetUint8(GAdr adr, uint32_t space, uint8_t* word);
  // The 128-bit value is passed by pointer, while the narrower Put functions take theirs by value.
  // The pointer must therefore refer to a filled Uint128, and a constant cannot be written in
  // place as it can with PutUint64.
  uint32_t PutUint128(GAdr adr, uint32_t space, const Uint128* word);
  uint32_t PutUint64(GAdr adr, uint32_t space, uint64_t word);
  uint32_t PutUint32(GAdr adr, uint32_t space, uint32_t word);
  uint32_t PutUint16(GAdr adr, uint32_t space, uint16_t word);
  uint32_t PutUint8(GAdr adr, uint32_t space, uint8_t word);
  uint32_t PutAdr(GAdr adr, uint32_t space, GAdr val);
  // size is a single byte, so a length of 256 would arrive as 0. A larger transfer has to be
  // expressed through count. This variant has a fQuiet argument where GetValueBlock has the memory
  // space.
  uint32_t AsmGetValueBlock(GAdr adr, uint32_t count, uint8_t size, uint8_t fQuiet, void* buffer);
  uint32_t GetValueBlock(GAdr adr, uint32_t space, uint32_t count, uint8_t size, void* buffer);
  uint32_t PutValueBlock(GAdr adr, uint32_t space, uint32_t count, uint8_t size, const void* buffer);
  uint8_t SetQuietAccess(uint8_t quiet);
  const char* SbFRegPlusOffset(GAdr pc, uint32_t reg, uint32_t offset);
  const char* SbFReg(GAdr pc, uint32_t reg);
  const char* uSbFNearest(GAdr adr, uint32_t fText, uint32_t fData, uint32_t fProcOnly, uint32_t fNoAddr);
  const char* SbFNearest(GAdr adr, uint32_t fText, uint32_t fData, uint32_t fProcOnly);
  const char* SbFRelocation(GAdr pc);
  // The offset is a signed 16-bit number, from -32768 to 32767. An offset taken from a wider
  // displacement must be checked before the call, since 40000 would be passed as -25536.
  const char* SbFStackOffset(GAdr pc, uint8_t fFp, int16_t offset);
  const char* SbFAdr(GAdr adr);
  const char* SbFLabelAdr(GAdr adr);
  const char* SbFLAAdr(uint32_t x);
  bool GetProcInfo(GAdr adr, ProcInfoRecord* record, uint8_t wantStackOffsets);
  bool GetProcInfoNoDebug(GAdr adr, ProcInfoRecord* record);
  bool GetProcInfoFromMangledName(const char* name, ProcInfoRecord* record);
  bool GetSpecialAdrs(SpecialAdrsRecord* specials);
  uint32_t GetReg64_Ind(uint16_t reg, GAdr* val, uint32_t savedStateLevel);
  // Asks the debugger for a register, the opposite direction of the GetReg handler, which answers
  // the debugger. WritePc_Ind, AdjBpAdr_Ind, PutReg_Ind and SubCpuFAdr_Ind stand beside handlers
  // in the same way. Dropping the suffix by mistake calls the handler, and with it the
  // architecture's own hook.
  uint32_t GetReg_Ind(uint16_t reg, uint32_t* val, uint32_t savedStateLevel);
  uint32_t PutReg_Ind(uint16_t reg, uint32_t val);
  // The address here is 16 bits wide, the type AdrFReg_Ind returns, and not a GAdr. A target
  // memory address passed in would lose its upper bits.
  uint32_t GetRegbyAdr_Ind(uint16_t adr, uint32_t* val);
  uint32_t PutRegbyAdr_Ind(uint16_t adr, uint32_t val);
  uint32_t WritePc_Ind(GAdr adr, uint8_t fDoItNow);
  GAdr AdjBpAdr_Ind(GAdr adr);
  uint32_t HasReadAccessToStackOrFramePointer(GAdr adr);
  uint32_t FTransferVectorCall_Ind(GAdr adr);
  uint8_t GetDebugFlag(uint32_t flag);
  uint32_t UsesHardwareFloatingPoint_Ind();
  // Takes no arguments and returns just success or failure, so what it learns has to be kept in
  // the server's state. Callers read the fields after it has answered true.
  bool GetCpuInfo();
  uint32_t GetSectionInfo(const char* sectionName, SectionInfoRecord* record);
  uint32_t GetSectionInfoFAdr(GAdr adr, uint8_t fPreferText, SectionInfoRecord* record);
  uint32_t GetSectionInfoList(SectionInfoList* sections);
  uint32_t DoReg(uint32_t regnum, CntxRecord cntx, uint32_t* val);
  uint32_t ZentaSetCntx();
  uint32_t ProcessWriteRegister(uint16_t reg, uint32_t val);
  uint32_t DirectCommand(const char* command);
  uint32_t Set_vfUseCache(uint32_t newValue);
  // Returns the context by value and has no failure result, whereas SetVCntx reports success. A
  // caller that saves and later restores the context can detect trouble directly only on the
  // restoring side.
  CntxRecord GetVCntx();
  bool SetVCntx(CntxRecord acntx);
  uint32_t SubCpuFAdr_Ind(GAdr adr, uint32_t* pSubCpu);
  uint16_t AdrFReg_Ind(uint16_t reg);
  uint32_t BeginOfEpilogueFromAdr(GAdr adr, GAdr* begin);
  GAdr TranslateAddress(uint8_t fToTarget, GAdr adr, uint32_t sc);
  GAdr AdrFGlobal(const char* name);
  uint8_t IsFramePointerValid();
  uint32_t AddReg(const RegInfoRecord* regInfo);
  uint32_t GetUserDataFromState(uint32_t savedStateLevel, ValueBlock* userData);
  uint32_t GetSlopToPrevInst(GAdr adr);
  uint32_t GetDnmAttributeFromName(const char* name, int32_t scope, GAdr adr, char** value);
  uint32_t GetNumGenericSavedStates();
  uint32_t PushGenericSavedStateFromSavedState(uint32_t savedStateLevel);
  uint32_t PushGenericSavedState(const GenericSavedStateRegList& regs);
  // The start of the symbol nearest to adr, from the SbFNearest text; the
  // invalid address when there is none.
  GAdr symbolStartFAdr(GAdr adr, uint32_t fText, uint32_t fData, uint32_t fProcOnly);

  // Fields.
  uint8_t implemented[FUNC_MaxFunctionsForCPU] = {};
  // Hiding is by name: code in this class and its derived classes sees this pointer, while
  // functions compiled in the base still use the base's. Setting one leaves the other unchanged.
  IdleConnRetryHandler* retryHandler = nullptr;  // shadows the base's own handler
  // The status record handed to the host-call stubs and examined afterwards by
  // checkTransportError. It is shared by all wrappers of this server, so an outcome must be
  // examined before the next call reuses the record.
  STPStatus* transportStatus = nullptr;
  // Kept per server, whereas targetCpuMinorType, targetCpuMinorSeries and targetCpuCoProcType
  // below exist once in the process. With two servers alive these fields can differ while the
  // globals hold a single set of values.
  uint32_t cpuType = 0, cpuMinorType = 0, cpuMinorSeries = 0, cpuCoProcType = 0;
  uint8_t cpuEndian = 0, hostEndian = 0;
  uint32_t rmtOsType = 0, rmtOsMinorType = 0;
  char* rmtServerName = nullptr;
  uint8_t fIsTraceCoreFile = 0;
  CpuRecord cpu = {};
  CoreInfoRecord coreInfo;
  uint32_t fileAddrMode = 0;
  char* analyzeExecFileOutput = nullptr;
  // Zero until set, like the debuggerSupports flags after it. Code that runs before the attributes
  // have arrived therefore sees a debugger without optional features, and getServiceArgs answers 0
  // because the attribute has not been sent.
  uint8_t attrsExchanged = 0;
  AttrList debuggerAttrs;
  uint8_t debuggerSupportsAsmModes = 0;
  // Set by enableAsmModes together with indexes 77 to 79. Setting the field alone would leave the
  // function table saying that the three requests are not implemented.
  uint8_t usesAsmModes = 0;
  uint8_t usesStackOffsetsInProcInfo = 0;
  uint8_t debuggerSupportsGenericSavedStates = 0;
  uint8_t usesGenericSavedStates = 0;
  uint8_t debuggerSupportsStackDiscontinuityReasons = 0;
  uint8_t usesStackDiscontinuityReasons = 0;
  uint8_t debuggerSupportsWordReversal = 0;
  uint8_t supportsWordReversal = 0;
  // Starts at 1, as hasTailCallFixes does, while the other one-byte flags here start at 0. An
  // architecture for which it does not hold has to clear it explicitly.
  uint8_t ignoresFSafeInstInst = 1;
  uint8_t debuggerSupportsBitsInProcInfoRecord = 0;
  uint8_t hasTailCallFixes = 1;
  uint8_t debuggerSupportsAddressSizeInCoreInfo = 0;
  uint8_t debuggerSupportsExtraExtraTypeInfo = 0;
  uint8_t wantsExtraTypeInfoInValFReg = 0;
  // The empty initializer zeroes all 16 entries, so unused ones have null names. Code that walks
  // the table must expect null there before it compares or prints a name.
  CpuAsmMode asmModes[CPU_NUM_ASM_MODES] = {};
};

// Architecture switches: a layer's table of count names and count value
// bytes.  read_switches applies the switch files named after the program
// (extension ".xsw") in the program, site-defaults, install and user
// configuration directories, later ones winning, then the -X<name> and
// -Z<name> words of argv, which win over every file.
void read_switches(const char* const* names, uint8_t* values, int count, int argc, char** argv);
// Handles a single file, changing entries in place. Precedence comes purely from call order: if
// the site file sets a switch to 1 and the user file later sets it to 0, the result is 0, unless a
// word of argv changes it again.
void read_switch_file(const char* path, const char* const* names, uint8_t* values, int count);
// A switch by its decimal index or by its name (ASCII case ignored).
bool find_switch(const char* name, const char* const* names, int count, int* index);
// Handles one word against the same parallel arrays, where names[i] belongs to values[i]. Because
// find_switch accepts a decimal index, a word ending in 3 instead of a name can address values[3],
// provided count is at least 4; reordering a table changes what such words mean.
void apply_switch_option(const char* word, const char* const* names, uint8_t* values, int count);

// Frees a list answered by getServiceArgs.
void cpu_free_service_args(int argc, char** argv);
// "FUNC_" and the request name of an implemented-request index,
// "FUNC_MaxFunctionsForCPU" for 83, "No Such Function" otherwise.
const char* funcNameFromIndex(uint32_t index);

// Checks on values that came from the debugger: in a request, in a host
// function's answer, or kept from an earlier request.  A failed check is
// reported on the error output with the text a failed assertion would
// print, but the process goes on and the caller answers its failure value.
// Each answers whether the check held.
bool cpu_peer_check(bool ok, const char* expr, const char* file, int line);
// Takes a printf-style format and its arguments for a message that needs the offending values. The
// arguments are not checked against ok first: they are evaluated even when the check holds, so
// they must be valid to read in both cases.
bool cpu_peer_checkf(bool ok, const char* format, ...);
// Evaluates the condition once and passes on its source text, so the report shows the expression
// as written. The result has to be tested, because execution continues: with index 20, if
// (!CPU_PEER_CHECK(index < CPU_NUM_ASM_MODES)) return 0; reports and returns, while the bare macro
// would report and go on to use the index. Unlike assert, it does not vanish when NDEBUG is
// defined.
#define CPU_PEER_CHECK(cond) cpu_peer_check((cond), #cond, __FILE__, __LINE__)

// Process-wide state.  currentServer names the server serving the current
// request (the one constructed last before any request); it is cleared when
// that server is destroyed.
extern CPUService_Server* currentServer;
// One copy for the whole process, not one per server. With several servers alive, a value left by
// one is visible while another is serving, so code that depends on it needs it set for the server
// at hand.
extern uint32_t targetCpuMinorType;
extern uint32_t targetCpuMinorSeries;
extern uint32_t targetCpuCoProcType;
extern uint32_t currentPrintOpcode;

// The host-call functions for code without a server at hand (the
// disassembler callbacks): each acts on currentServer, and answers its
// preset (0, NULL, the invalid address) without sending anything while no
// server is current.
uint32_t CPUSvc_HasReadAccess(GAdr adr, uint32_t space, uint32_t count, uint32_t cbSize);
// Takes the address by pointer, unlike the member function of the same name and the other
// functions in this group. The pointer must be valid.
uint8_t CPUSvc_SubCpuFTgAdr(const GAdr* adr, GAdr* procBegin);
uint32_t CPUSvc_AsmGetUint32(GAdr adr, uint32_t* word);
uint32_t CPUSvc_AsmGetUint16(GAdr adr, uint16_t* word);
uint32_t CPUSvc_AsmGetUint8(GAdr adr, uint8_t* word);
// The group covers part of the wrappers: there is no 128-bit access, no PutAdr and no register
// access here. Code that needs those must go through a server object.
uint32_t CPUSvc_GetUint64(GAdr adr, uint32_t space, uint64_t* word);
uint32_t CPUSvc_GetUint32(GAdr adr, uint32_t space, uint32_t* word);
uint32_t CPUSvc_GetUint16(GAdr adr, uint32_t space, uint16_t* word);
uint32_t CPUSvc_GetUint8(GAdr adr, uint32_t space, uint8_t* word);
uint32_t CPUSvc_AsmGetUnrelocatedUint32(GAdr adr, uint32_t* word);
uint32_t CPUSvc_AsmGetUnrelocatedUint16(GAdr adr, uint16_t* word);
uint32_t CPUSvc_AsmGetUnrelocatedUint8(GAdr adr, uint8_t* word);
uint8_t CPUSvc_SetQuietAccess(uint8_t quiet);
uint32_t CPUSvc_PutUint64(GAdr adr, uint32_t space, uint64_t word);
uint32_t CPUSvc_PutUint32(GAdr adr, uint32_t space, uint32_t word);
uint32_t CPUSvc_PutUint16(GAdr adr, uint32_t space, uint16_t word);
uint32_t CPUSvc_PutUint8(GAdr adr, uint32_t space, uint8_t word);
uint32_t CPUSvc_AsmGetValueBlock(GAdr adr, uint32_t count, uint8_t size, uint8_t fQuiet, void* buffer);
uint32_t CPUSvc_GetValueBlock(GAdr adr, uint32_t space, uint32_t count, uint8_t size, void* buffer);
uint32_t CPUSvc_PutValueBlock(GAdr adr, uint32_t space, uint32_t count, uint8_t size, const void* buffer);
const char* CPUSvc_SbFRegPlusOffset(GAdr pc, uint32_t reg, uint32_t offset);
const char* CPUSvc_SbFReg(GAdr pc, uint32_t reg);
const char* CPUSvc_uSbFNearest(GAdr adr, uint32_t fText, uint32_t fData, uint32_t fProcOnly, uint32_t fNoAddr);
const char* CPUSvc_SbFNearest(GAdr adr, uint32_t fText, uint32_t fData, uint32_t fProcOnly);
const char* CPUSvc_SbFRelocation(GAdr pc);
const char* CPUSvc_SbFStackOffset(GAdr pc, uint8_t fFp, int16_t offset);
const char* CPUSvc_SbFAdr(GAdr adr);
const char* CPUSvc_SbFLabelAdr(GAdr adr);
const char* CPUSvc_SbFLAAdr(uint32_t x);

// Creates a service object for the factory.
class CreateCPUServiceFunctor {
 public:
  // Allows a creator for any service type to be deleted through this base class.
  virtual ~CreateCPUServiceFunctor() = default;
  // Returns a new object as a raw pointer, so responsibility for deleting it passes to the caller.
  virtual STPSpecClass* operator()(STPTransport* transport, uint32_t localRN, uint32_t remoteRN) = 0;
};

// T needs a constructor taking the transport and the two RNs, and must convert to STPSpecClass*.
// CreateCPUService<CPUService_Server> meets both; a type that does not fails to compile when the
// template is used.
template <typename T>
class CreateCPUService : public CreateCPUServiceFunctor {
 public:
  STPSpecClass* operator()(STPTransport* transport, uint32_t localRN, uint32_t remoteRN) override {
    // The RNs are passed on unchanged, so a 0 reaches the constructor, which applies the defaults.
    // Constructing a CPUService_Server also makes it current: creating a second service moves
    // currentServer away from the first until the first handles its next request.
    return new T(transport, localRN, remoteRN);
  }
};

// A factory (unlimited instances, registered globally) that creates its
// services through a creator.
class CPUService_ServiceFactory : public ServiceFactory {
 public:
  // The factory keeps the creator pointer and uses it for later create calls, so the creator must
  // remain valid for as long as services can be requested. A temporary on the stack will not do.
  CPUService_ServiceFactory(CreateCPUServiceFunctor* creator, const char* name);
  ~CPUService_ServiceFactory() override;
  // Reaches the concrete type through the creator, so a single factory class serves all
  // architectures and differs by the creator it was given.
  STPSpecClass* create(STPTransport* transport, uint32_t localRN, uint32_t remoteRN) override;

 private:
  CreateCPUServiceFunctor* creator;
};

// The CPU service's protocol class: one STP service end that carries the
// CPU service's dictionary and catalogues, declares the 84 request handlers
// (implemented by CPUService_Server), dispatches every received binary
// request to its handler (cpuservice_dispatch.cpp) and calls the debugger's
// 71 host functions through one stub each (cpuservice_stubs.cpp).
//
// Both directions run on the one table-driven description of the protocol
// (cpu_protocol.h): a request's fields, their order and types, how they are
// preset, passed, logged and encoded come from its descriptor row; the only
// per-message code is the typed glue that turns a row's storage into a call
// of a typed member, and the glue is checked against the rows.
//
// Three orders of the same requests exist and must not be mixed: the
// catalogue index (rows sorted by name, the message id on the wire), the
// handler slot (the declaration order below, 11 to 94) and the index in the
// implemented-request table (FUNC_<Request>, cpuservice_server.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "stp_specclass.h"
#include "cpu_protocol.h"
#include "cpu_records.h"
#include "gadr.h"
#include "stp_log.h"
#include "stp_transport.h"
#include "ut_retryhandler.h"

// ---------------------------------------------------------------------------
// Typed glue: what a C++ parameter type says about the field it carries, so
// that the glue can be checked against the descriptor rows.

enum CpuArgKind : uint8_t { CK_INT, CK_F64, CK_TEXT, CK_GADR, CK_REC };

struct CpuArgType {
  CpuArgKind kind;
  uint8_t size;      // integers: bytes
  uint8_t isSigned;  // integers
  uint8_t indirect;  // passed as a pointer to the value (outputs, record pointers)
  uint8_t byRef;     // a const reference (read-only record input)
  const CpuRecordDesc* rec;
};

template <typename T>
inline const CpuRecordDesc* cpu_desc_of() {
  return nullptr;
}
#define CPU_DESC_OF(T) \
  template <>          \
  inline const CpuRecordDesc* cpu_desc_of<T>() { return &cpu_rec_##T; }
CPU_RECORD_TYPES(CPU_DESC_OF)
#undef CPU_DESC_OF

template <typename P>
inline CpuArgType cpu_arg_type() {
  using R = std::remove_cvref_t<P>;
  if constexpr (std::is_same_v<R, const char*> || std::is_same_v<R, char*>) {
    return {CK_TEXT, uint8_t(sizeof(char*)), 0, 0, 0, nullptr};
  } else if constexpr (std::is_pointer_v<R>) {
    CpuArgType t = cpu_arg_type<std::remove_pointer_t<R>>();
    t.indirect = 1;
    return t;
  } else if constexpr (std::is_same_v<R, double>) {
    return {CK_F64, 8, 1, 0, 0, nullptr};
  } else if constexpr (std::is_same_v<R, GAdr>) {
    return {CK_GADR, uint8_t(sizeof(GAdr)), 0, 0, 0, nullptr};
  } else if constexpr (std::is_integral_v<R>) {
    return {CK_INT, uint8_t(sizeof(R)), uint8_t(std::is_signed_v<R> ? 1 : 0), 0, 0, nullptr};
  } else {
    return {CK_REC, 0, 0, 0, uint8_t(std::is_reference_v<P> ? 1 : 0), cpu_desc_of<R>()};
  }
}

// Answers whether arg agrees with field f: as a request-handler parameter
// (request true) or as a host-stub parameter; input or output.
bool cpu_arg_matches(const CpuFieldDesc& f, const CpuArgType& arg, bool request, bool input);

// The storage slot of one typed argument: the address of a value (a text
// input is the address of its pointer), or the pointer itself for outputs
// and record inputs.
template <typename T>
inline void* cpu_arg_slot(T& v) {
  if constexpr (std::is_pointer_v<T> && !std::is_same_v<T, const char*>)
    return const_cast<void*>(static_cast<const void*>(v));
  else
    return const_cast<void*>(static_cast<const void*>(&v));
}

// The typed argument of a handler parameter from its slot.
template <typename P>
inline P cpu_from_slot(void* p) {
  if constexpr (std::is_reference_v<P>)
    return *static_cast<std::remove_reference_t<P>*>(p);
  else if constexpr (std::is_same_v<P, const char*>)
    return *static_cast<const char* const*>(p);
  else if constexpr (std::is_pointer_v<P>)
    return static_cast<P>(p);
  else
    return *static_cast<P*>(p);
}

// ---------------------------------------------------------------------------
// CpuLogSink onto an STP protocol log, so that the print codecs write into
// the line the log is building.

class CpuSTPLogSink : public CpuLogSink {
 public:
  explicit CpuSTPLogSink(STPLog* log) : log(log) {}
  void logText(const char* text) override { log->logText(text); }

 private:
  STPLog* log;
};

// ---------------------------------------------------------------------------

// Requests being served: 0 outside any, 1 inside one the debugger sent, 2
// inside one it sent while the service waited for a host function's answer,
// and so on.  cpuDecodeHolderDepth is the depth of the request that holds
// the disassembler library's decode records (0: none); the library answers
// one list at a time and drops it at its next decode, so a request nested
// deeper decodes nothing while that one runs, and the dispatcher lets go of
// the hold when the holding request ends.
extern int32_t cpuRequestDepth;
extern int32_t cpuDecodeHolderDepth;

class CPUService_server_Impl : public STPSpecClass {
 public:
  CPUService_server_Impl();
  ~CPUService_server_Impl() override;

  // The object itself (the base class keeps its own operation in slot 3).
  CPUService_server_Impl* self() { return this; }
  uint32_t getDefaultLocalRN() override;   // 2
  uint32_t getDefaultRemoteRN() override;  // 1
  // The request dispatcher.
  void handleBinaryMessage(STPMessage* message, STPMessage* reply, int32_t index) override;

  // The 84 request handlers, in slot order (11 to 94).  Inputs come in
  // format order (addresses and scalars by value, the records of the
  // value group as copies or const references, other records by pointer),
  // then a pointer to every output; the dispatcher owns all of them.
  virtual void GetFunctionTable(FunctionTable* result) = 0;  // 11
  virtual void Initialize(CpuRecord cpu, uint8_t* success) = 0;  // 12
  virtual void NextFrame(CntxRecord cntx, CntxRecord* regcntx, uint32_t* ret) = 0;  // 13
  virtual void SetCntx(CntxRecord cntx, CntxRecord* regcntx, uint32_t* ret) = 0;  // 14
  virtual void FAtCall(GAdr adr, uint32_t* result) = 0;  // 15
  virtual void FAtReturn(GAdr adr, uint32_t* result) = 0;  // 16
  virtual void FAtTailCall(GAdr adr, uint32_t* result) = 0;  // 17
  virtual void RetFSp(GAdr adr, GAdr* result) = 0;  // 18
  virtual void PrintInstruction(GAdr adr, int32_t inst, int32_t opcode, char** message, uint32_t* length, uint8_t* fSkipCaching, uint32_t* result) = 0;  // 19
  virtual void FSafeInst(GAdr adr, GAdr lowadr, GAdr hiadr, int32_t inst, GAdr* dest_adr, uint32_t* fJumpIndirect, uint32_t* ret) = 0;  // 20
  virtual void AdjBpAdr(GAdr adr, int32_t slopToBegin, int32_t slopToEnd, char** errMsg, GAdr* ret) = 0;  // 21
  virtual void AdrFStackFix(GAdr adr, GAdr* ret) = 0;  // 22
  virtual void AdrFStackLie(GAdr adr, GAdr* ret) = 0;  // 23
  virtual void AdrFEpilogue(GAdr adr, GAdr endAdr, GAdr* ret) = 0;  // 24
  virtual void AdrFPrologue(GAdr adr, GAdr* result) = 0;  // 25
  virtual void SavePcFp(uint32_t* ret) = 0;  // 26
  virtual void SetCallProc(GAdr adr, GAdr sp, int16_t cArg, uint32_t* ret) = 0;  // 27
  virtual void FEpilogueCall(GAdr adr, uint8_t* ret) = 0;  // 28
  virtual void FPrologueCall(GAdr adr, uint8_t* ret) = 0;  // 29
  virtual void CallAdrFReturnPc(GAdr adr, GAdr* ret) = 0;  // 30
  virtual void InstLenFAdr(GAdr adr, uint32_t* ret) = 0;  // 31
  virtual void RegSaveInfoFAdr(GAdr adr, uint32_t* RSM, uint32_t* RSO, uint32_t* FRSM, uint32_t* FRAME_SIZE, uint32_t* ret, RegSaveInfo* info) = 0;  // 32
  virtual void GetStaticLinkRegister(int32_t cpuCoProcType, char** regName, uint32_t* ret) = 0;  // 33
  virtual void RegisterPreserved(uint16_t regnum, uint32_t* ret) = 0;  // 34
  virtual void ReadOnlyReg(uint16_t regnum, int32_t os_type, uint32_t* ret) = 0;  // 35
  virtual void RegNotSavedAcrossCLPC(uint16_t regnum, uint32_t* ret) = 0;  // 36
  virtual void GetStructReturnRegs(ProcInfoRecord* procInfo, const char* extraTypeInfo, RegisterList* registers, uint32_t* maxSize, uint32_t* ret) = 0;  // 37
  virtual void GetRegularReturnReg(uint8_t isPointer, char** name, uint32_t* ret) = 0;  // 38
  virtual void GetFPReturnInfo(ProcInfoRecord* procInfo, const char* fputype, int32_t bt, FPReturnInfoOutput* output, uint32_t* ret) = 0;  // 39
  virtual void DoRegChipSpecific(DoRegChipSpecificInput input, DoRegChipSpecificOutput* output, uint32_t* foundReg) = 0;  // 40
  virtual void DoRegPre(int32_t reg, CntxRecord cntxIn, CntxRecord cntxV, GAdr* adrRet, uint32_t* foundIt) = 0;  // 41
  virtual void DoRegPost(int32_t reg, CntxRecord cntxIn, CntxRecord cntxV, uint8_t fDead, GAdr* adrRet, uint32_t* foundIt) = 0;  // 42
  virtual void ValFReg(uint16_t regNum, int32_t bt, int32_t cb, uint8_t isVector, uint8_t isPointer, uint8_t fUser1, const char* extraTypeInfo, CharBuffer* values, uint8_t* doConvert, uint32_t* ret) = 0;  // 43
  virtual void ConvertBeforeStore(int32_t bt, int32_t cb, uint8_t isPointer, uint32_t* convert) = 0;  // 44
  virtual void StoreReg(uint16_t regNum, int32_t bt, int32_t cb, uint8_t isSigned, uint8_t isVector, uint8_t fUser1, CharBuffer values, uint32_t* ret) = 0;  // 45
  virtual void OffsetRegisterNumber(uint16_t regNum, int32_t delta, int32_t regSize, uint8_t isVec, uint8_t isAggregate, const char* useName, int32_t deltaBytes, uint8_t fUser1, uint16_t* newReg, uint32_t* ret) = 0;  // 46
  virtual void SetCpuInfo(int32_t cpu_type, int32_t id, uint8_t rmtExists, uint8_t isVxWorks, uint32_t* cpuType, uint32_t* cpuMinorType, uint32_t* cpuMinorSeriesType, uint32_t* cpuCoProcType, uint32_t* ret) = 0;  // 47
  virtual void GetChipName(int32_t id, char** chipName, uint8_t* clearRgOffsets, uint32_t* ret) = 0;  // 48
  virtual void InitAdditionalRegs(uint32_t* ret) = 0;  // 49
  virtual void InitCpu(CpuRecord* cpu, uint32_t* clearRgOffsets) = 0;  // 50
  virtual void DispUnknownParams(CntxRecord cntx, int32_t numArgs, char** message, uint32_t* ret) = 0;  // 51
  virtual void UsesHardwareFP(uint32_t* ret) = 0;  // 52
  virtual void CpuName(const char* name, int32_t caseMod, uint8_t* ret) = 0;  // 53
  virtual void DoubleFReal96(Real96 real, double* dbl) = 0;  // 54
  virtual void Real96FDouble(double dbl, Real96* real) = 0;  // 55
  virtual void ConvertReal96(int32_t ch, uint8_t* result) = 0;  // 56
  virtual void SubCpuFAdr(GAdr adr, GAdr ramAdr, uint32_t* subCpu, uint32_t* ret) = 0;  // 57
  virtual void PutReg(uint16_t reg, uint32_t val, uint32_t* ret) = 0;  // 58
  virtual void GetReg(uint16_t reg, uint32_t* val, uint32_t* ret) = 0;  // 59
  virtual void FKeepStepping(GAdr adr, uint32_t* ret) = 0;  // 60
  virtual void DelaySlotSize(GAdr adr, uint32_t* ret) = 0;  // 61
  virtual void ReadPc(CntxRecord current, CntxRecord* retcntx, uint32_t* ret) = 0;  // 62
  virtual void FUnsafeInstToMakeProcCall(GAdr adr, int32_t inst, uint8_t isKolvrun, uint32_t* ret) = 0;  // 63
  virtual void WritePc(GAdr adr, uint8_t fDoItNow, CntxRecord cntxIn, CntxRecord* cntxOut, uint32_t* ret) = 0;  // 64
  virtual void SaveState(GAdr adrCall, ValueBlock* userStuff, uint32_t* ret) = 0;  // 65
  virtual void RestoreState(GAdr adrCall, const ValueBlock& userStuff, CntxRecord acntx, uint32_t* ret) = 0;  // 66
  virtual void CallProcedure(CallProcInput* input, CallProcOutput* output, uint32_t* ret) = 0;  // 67
  virtual void AlignmentFSe(int32_t bt, uint32_t size, uint8_t isUnqualified, uint8_t* fNeedsInd, uint32_t* ret) = 0;  // 68
  virtual void InitializeInstInfo() = 0;  // 69
  virtual void ProcessInstInfo(const char* inst, GAdr adr, uint32_t* ret) = 0;  // 70
  virtual void CheckInstBreakable(int32_t instInfo, uint8_t* ret) = 0;  // 71
  virtual void FormatRegister(uint16_t regNum, int32_t bt, int32_t fmt, char** buf, uint32_t* ret) = 0;  // 72
  virtual void ConvertAssembly(const ConvertAssemblyInput& input, ConvertAssemblyOutput* output, uint32_t* ret) = 0;  // 73
  virtual void GetRegisterGroup(RegisterList* registers, uint32_t* ret) = 0;  // 74
  virtual void ReEntrantFBt(int32_t bt, int32_t cb, ProcInfoRecord* procInfo, uint8_t* output) = 0;  // 75
  virtual void LinkageTableStubCallFromLinuxKernelModule(GAdr src, GAdr dest, GAdr* pEventualDest, uint8_t* result) = 0;  // 76
  virtual void GeneralStubCallRedirect(GAdr src, GAdr dest, GAdr* pEventualDest, uint8_t* result) = 0;  // 77
  virtual void DisabledInstructions(GAdr currentInstAdr, InstList* insts, uint32_t* ret) = 0;  // 78
  virtual void GetCpuMode(uint32_t* mode, uint8_t* is_user, uint32_t* ret) = 0;  // 79
  virtual void DisassembleOpcode(DisassembleInput* input, DisassembleOutput* output) = 0;  // 80
  virtual void GetMemorySpaceInfo(MemSpaceInfoList* memspaces, uint32_t* ret) = 0;  // 81
  virtual void EncodeCurrentMemorySpaceIntoAddr(GAdr addr, uint8_t fText, GAdr* ret) = 0;  // 82
  virtual void StructReturnValFReg(StructReturnInput* in, StructReturnOutput* out, uint32_t* ret) = 0;  // 83
  virtual void FormatMemory(FormatMemoryInput* input, FormatMemoryOutput* output, uint32_t* ret) = 0;  // 84
  virtual void GetMemoryFormats(MemoryFormatsInput* input, MemoryFormatsOutput* output, uint32_t* ret) = 0;  // 85
  virtual void ReadBlock(ReadBlockInput* input, ReadBlockOutput* output, uint32_t* ret) = 0;  // 86
  virtual void ReadMemory(ReadMemoryInput* input, ReadMemoryOutput* output, uint32_t* ret) = 0;  // 87
  virtual void ExchangeAttrs(ExchangeAttrsInput* input, ExchangeAttrsOutput* output) = 0;  // 88
  virtual void ConvertFloat(ConvertFloatInput* input, ConvertFloatOutput* output, uint32_t* ret) = 0;  // 89
  virtual void ResetAsmMode(uint32_t* ret) = 0;  // 90
  virtual void QueryAsmMode(AsmModeList* modes, uint32_t* ret) = 0;  // 91
  virtual void SetAsmMode(const char* c_name, uint32_t value, uint32_t* ret) = 0;  // 92
  virtual void IsMMUEnabled(uint32_t* ret) = 0;  // 93
  virtual void GetInitSp(CntxRecord cntx, GAdr* val, uint32_t* ret) = 0;  // 94

  // Host-function stubs, one per row of the outgoing catalogue: inputs,
  // output pointers, the retry handler (NULL: the object's own) and the
  // status record (may be NULL).  Symbol texts (SbFAdr, SbFLAAdr,
  // SbFLabelAdr, SbFNearest, SbFReg, SbFRegPlusOffset, SbFRelocation,
  // SbFStackOffset, uSbFNearest) are answered in the 8-slot scratch ring:
  // the caller does not free them and copies one it keeps across its next
  // host call (requests served during that call use the ring too).  The
  // value of GetDnmAttributeFromName is a new string owned by the caller.
  void AddReg(const RegInfoRecord* regInfo, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status);
  void AdjBpAdr_Ind(GAdr adr, GAdr* ret, RetryHandler* retryHandler, STPStatus* status);
  void AdrFGlobal(const char* name, GAdr* ret, RetryHandler* retryHandler, STPStatus* status);
  void AdrFReg_Ind(uint16_t reg, uint16_t* ret, RetryHandler* retryHandler, STPStatus* status);
  void AsmGetUint16(GAdr adr, uint16_t* word, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status);
  void AsmGetUint32(GAdr adr, uint32_t* word, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status);
  void AsmGetUint8(GAdr adr, uint8_t* word, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status);
  void AsmGetUnrelocatedUint16(GAdr adr, uint16_t* word, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status);
  void AsmGetUnrelocatedUint32(GAdr adr, uint32_t* word, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status);
  void AsmGetUnrelocatedUint8(GAdr adr, uint8_t* word, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status);
  void AsmGetValueBlock(GAdr adr, uint32_t count, uint8_t size, uint8_t fQuiet, ValueBlock* vals, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status);
  void BeginOfEpilogueFromAdr(GAdr adr, GAdr* begin, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status);
  void DirectCommand(const char* command, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status);
  void DoReg(uint32_t regnum, const CntxRecord* cntx, uint32_t* val, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status);
  void FTransferVectorCall_Ind(GAdr adr, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status);
  void GetCpuInfo(CpuInfoOutput* output, RetryHandler* retryHandler, STPStatus* status);
  void GetDebugFlag(uint32_t flag, uint8_t* ret, RetryHandler* retryHandler, STPStatus* status);
  void GetDnmAttributeFromName(const char* name, int32_t scope, GAdr adr, char** value, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status);
  void GetNumGenericSavedStates(uint32_t* ret, RetryHandler* retryHandler, STPStatus* status);
  void GetProcInfo(GAdr adr, uint8_t fGetDebugInfo, uint8_t fWantStackOffsets, ProcInfoRecord* ret, RetryHandler* retryHandler, STPStatus* status);
  void GetProcInfoFromMangledName(const char* name, ProcInfoRecord* record, RetryHandler* retryHandler, STPStatus* status);
  void GetReg64_Ind(uint16_t reg, uint32_t savedStateLevel, GAdr* val, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status);
  void GetReg_Ind(uint16_t reg, uint32_t savedStateLevel, uint32_t* val, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status);
  void GetRegbyAdr_Ind(uint16_t adr, uint32_t* val, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status);
  void GetSectionInfo(const char* sectionName, SectionInfoRecord* record, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status);
  void GetSectionInfoFAdr(GAdr adr, uint8_t fPreferText, SectionInfoRecord* record, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status);
  void GetSectionInfoList(SectionInfoList* sections, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status);
  void GetSlopToPrevInst(GAdr adr, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status);
  void GetSpecialAdrs(SpecialAdrsRecord* specials, RetryHandler* retryHandler, STPStatus* status);
  void GetTargetIDForProcessOnTarget(uint32_t* ret, RetryHandler* retryHandler, STPStatus* status);
  void GetUint128(GAdr adr, uint32_t space, Uint128* word, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status);
  void GetUint16(GAdr adr, uint32_t space, uint16_t* word, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status);
  void GetUint32(GAdr adr, uint32_t space, uint32_t* word, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status);
  void GetUint64(GAdr adr, uint32_t space, uint64_t* word, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status);
  void GetUint8(GAdr adr, uint32_t space, uint8_t* word, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status);
  void GetUserDataFromState(uint32_t savedStateLevel, ValueBlock* userData, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status);
  void GetVCntx(CntxRecord* acntx, RetryHandler* retryHandler, STPStatus* status);
  void GetValueBlock(GAdr adr, uint32_t space, uint32_t count, uint8_t size, ValueBlock* result, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status);
  void HasReadAccess(GAdr adr, uint32_t space, uint32_t count, uint32_t cbSize, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status);
  void HasReadAccessToStackOrFramePointer(GAdr adr, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status);
  void IsFramePointerValid(uint8_t* ret, RetryHandler* retryHandler, STPStatus* status);
  void ProcessWriteRegister(uint16_t reg, uint32_t val, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status);
  void PushGenericSavedState(const GenericSavedStateRegList* regs, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status);
  void PushGenericSavedStateFromSavedState(uint32_t savedStateLevel, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status);
  void PutAdr(GAdr adr, uint32_t space, GAdr val, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status);
  void PutReg_Ind(uint16_t reg, uint32_t val, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status);
  void PutRegbyAdr_Ind(uint16_t adr, uint32_t val, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status);
  void PutUint128(GAdr adr, uint32_t space, const Uint128* word, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status);
  void PutUint16(GAdr adr, uint32_t space, uint16_t word, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status);
  void PutUint32(GAdr adr, uint32_t space, uint32_t word, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status);
  void PutUint64(GAdr adr, uint32_t space, uint64_t word, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status);
  void PutUint8(GAdr adr, uint32_t space, uint8_t word, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status);
  void PutValueBlock(GAdr adr, uint32_t space, uint32_t count, uint8_t size, const ValueBlock* values, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status);
  void SbFAdr(GAdr adr, char** ret, RetryHandler* retryHandler, STPStatus* status);
  void SbFLAAdr(uint32_t x, char** ret, RetryHandler* retryHandler, STPStatus* status);
  void SbFLabelAdr(GAdr adr, char** ret, RetryHandler* retryHandler, STPStatus* status);
  void SbFNearest(GAdr adr, uint32_t fText, uint32_t fData, uint32_t fProcOnly, char** ret, RetryHandler* retryHandler, STPStatus* status);
  void SbFReg(GAdr pc, uint32_t reg, char** ret, RetryHandler* retryHandler, STPStatus* status);
  void SbFRegPlusOffset(GAdr pc, uint32_t reg, uint32_t offset, char** ret, RetryHandler* retryHandler, STPStatus* status);
  void SbFRelocation(GAdr pc, char** ret, RetryHandler* retryHandler, STPStatus* status);
  void SbFStackOffset(GAdr pc, uint8_t fFp, int16_t offset, char** ret, RetryHandler* retryHandler, STPStatus* status);
  void SetQuietAccess(uint8_t quiet, uint8_t* ret, RetryHandler* retryHandler, STPStatus* status);
  void SetVCntx(const CntxRecord* acntx, RetryHandler* retryHandler, STPStatus* status);
  void Set_vfUseCache(uint32_t newValue, uint32_t* oldValue, RetryHandler* retryHandler, STPStatus* status);
  void SubCpuFAdr_Ind(GAdr adr, uint32_t* pSubCpu, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status);
  void SubCpuFTgAdr(GAdr adr, GAdr pProcBegin_in, GAdr* pProcBegin_out, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status);
  void TranslateAddress(uint8_t fToTarget, GAdr adr, uint32_t sc, GAdr* ret, RetryHandler* retryHandler, STPStatus* status);
  void UsesHardwareFloatingPoint_Ind(uint32_t* ret, RetryHandler* retryHandler, STPStatus* status);
  void WritePc_Ind(GAdr adr, uint8_t fDoItNow, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status);
  void ZentaSetCntx(uint32_t* ret, RetryHandler* retryHandler, STPStatus* status);
  void uSbFNearest(GAdr adr, uint32_t fText, uint32_t fData, uint32_t fProcOnly, uint32_t fNoAddr, char** ret, RetryHandler* retryHandler, STPStatus* status);

  // The peer's number for a local field number (-1: the peer lacks it).
  const int32_t* getTagMap() const { return tagMap; }
  // The object's own copy of an outgoing row.
  const STPMessageDesc* outgoingRow(uint32_t row) const { return getOutgoing(int32_t(row)); }

 protected:
  // The generic host call of one outgoing row: slots holds the inputs and
  // then the outputs in format order (see cpu_arg_slot).
  void hostCall(uint32_t row, void* const* slots, RetryHandler* retryHandler, STPStatus* status);

 private:
  template <typename... A>
  void callHost(uint32_t row, RetryHandler* retryHandler, STPStatus* status, A... args) {
#ifndef NDEBUG
    static const CpuArgType types[] = {cpu_arg_type<A>()..., {}};
    checkHostArgs(row, types, uint32_t(sizeof...(A)));
#endif
    void* slots[] = {cpu_arg_slot(args)..., nullptr};
    hostCall(row, slots, retryHandler, status);
  }
  static void checkHostArgs(uint32_t row, const CpuArgType* types, uint32_t n);
};

// The handler slot of a request's catalogue index (11 to 94), and the
// catalogue index of a handler slot (-1 outside 11 to 94).
uint32_t cpu_request_slot(uint32_t index);
int32_t cpu_request_index_of_slot(uint32_t slot);
// Answers whether the typed handler of every request agrees with its
// descriptor row (the same check the dispatcher makes in debug builds).
bool cpu_check_handler_glue();
// Runs the generated initialiser of a record type (init_CntxRecord and its
// like); a type without one is left as it is.
void cpu_init_record(const CpuRecordDesc* d, void* rec);

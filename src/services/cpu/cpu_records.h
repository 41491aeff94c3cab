// The CPU service's records: the 55 record types that travel in the two
// message catalogues and that the service works on.
//
// Fields are held in wire order with the width of their type, except for
// four records: CntxRecord keeps its six flags together after
// maxGenericSavedStates; MemoryFormatsOutput and FormatMemoryOutput keep the
// text array before its count; AsmModeRecord keeps value first.  A "bool"
// field is a byte holding 0 or 1.
//
// A record owns every text and every array its fields point to, and the
// records held inside it; its destructor releases them (NULL skipped) and
// nothing else.  All releases go through the free-like allocation hook, and
// everything a record receives from unpack comes from the calloc-like hook.
// An owned array is at least as long as its count field says.
//
// Arrays of list elements are allocated in one of two ways, fixed per
// element type (see cpu_protocol.h): constructed elements (new T[n], freed
// with delete[]) for InstRecord, StackOffsetRecord, CallProcArg,
// CallProcLocation, SectionInfoRecord and MemSpaceInfo; one zero-filled
// block from the calloc-like hook (elements destroyed in place, block freed
// through the free-like hook) for RegisterRecord, AttrRecord, AsmModeRecord
// and GenericSavedStateReg.  Address lists are calloc-hook blocks of GAdr,
// text lists calloc-hook blocks of text pointers.
//
// Records that own something cannot be copied; heap records come from the
// object allocation of gen_object (zero-filled).
#pragma once

#include <cstdint>

#include "gadr.h"
#include "gen_mem.h"

// Opaque 64-bit handle of the debugger's (saved states); never interpreted.
typedef uint64_t handle64;
// The 64-bit value of a target address, the carrier of the address codec.
typedef uint64_t addr64;

constexpr int CharBuffer_Size = 64;
constexpr int FUNC_MaxFunctionsForCPU = 83;

struct CntxRecord : gen_object {
  GAdr pc = {};
  GAdr sp = {};
  GAdr fp = {};
  GAdr ap = {};
  GAdr npc = {};
  GAdr csp = {};
  GAdr csa = {};
  uint32_t psr = {};
  uint32_t savedStateLevel = {};
  handle64 savedStates = {};
  uint32_t numSavedStates = {};
  uint32_t maxSavedStates = {};
  uint32_t genericSavedStateLevel = {};
  handle64 genericSavedStates = {};
  uint32_t numGenericSavedStates = {};
  uint32_t maxGenericSavedStates = {};
  uint8_t fVirtualFp = {};
  uint8_t fUnknownSp = {};
  uint8_t fUnknownFp = {};
  uint8_t fEndOfStack = {};
  uint8_t fEndOfMainStack = {};
  uint8_t fSavesState = {};
  uint32_t traceStackHeight = {};
  int32_t stackDiscontinuityType = {};
  uint64_t stackDiscontinuityExtra = {};

  // Every field but the seven addresses to 0.
  void clear();
};

struct FunctionTable : gen_object {
  uint8_t implemented[FUNC_MaxFunctionsForCPU] = {};
};

struct RegisterRecord : gen_object {
  uint32_t regnum = {};
  uint32_t size = {};
};

struct RegisterList : gen_object {
  uint32_t count = {};
  RegisterRecord* list = {};
  uint8_t fTargetEndian = {};

  virtual ~RegisterList();
  RegisterList(const RegisterList&) = delete;
  RegisterList& operator=(const RegisterList&) = delete;
  RegisterList() = default;
};

struct InstRecord : gen_object {
  uint32_t inst = {};
  GAdr adr = {};

  InstRecord();
};

struct InstList : gen_object {
  uint32_t count = {};
  InstRecord* list = {};

  virtual ~InstList();
  InstList(const InstList&) = delete;
  InstList& operator=(const InstList&) = delete;
  InstList() = default;
};

struct CharBuffer : gen_object {
  int8_t buffer[CharBuffer_Size] = {};
};

struct MemModelRecord : gen_object {
  uint8_t fSeparateAndOverlappingTextAndDataMemories = {};
  int8_t bytesPerAddress = {};
  int8_t bytesPerRegister = {};
  int8_t bytesPerVectorRegister = {};
  int8_t bytesPerTextAddressUnit = {};
  int8_t bytesPerDataAddressUnit = {};
  int8_t bytesPerTextWord = {};
  int8_t bytesPerDataWord = {};
  int8_t bytesPerChar = {};
  int8_t bytesPerShort = {};
  int8_t bytesPerInt = {};
  int8_t bytesPerLong = {};
  int8_t bytesPerLongLong = {};
  int8_t bytesPerFloat = {};
  int8_t bytesPerDouble = {};
  int8_t bytesPerLongDouble = {};
  int8_t vectorRegEndian = {};
  int8_t vectorValInMemEndian = {};
};

struct CpuRecord : gen_object {
  int32_t family = {};
  MemModelRecord memModel = {};
  int8_t cbDataPointer = {};
  int8_t cbTextPointer = {};
  int8_t cbAddress = {};
  int8_t cbRegister = {};
  int8_t cb64bitReg = {};
  int8_t cbFpRegister = {};
  uint16_t PcRegNo = {};
  uint16_t FpRegNo = {};
  uint16_t SpRegNo = {};
  uint16_t ApRegNo = {};
  uint16_t CsaRegNo = {};
  int8_t cbChar = {};
  int8_t cbShort = {};
  int8_t cbInt = {};
  int8_t cbLong = {};
  int8_t cbLongLong = {};
  int8_t cbFloat = {};
  int8_t cbDouble = {};
  int8_t cbLDouble = {};
  int8_t bigEndian = {};
  int8_t alignment = {};
  int8_t fpc = {};
  int8_t stackalign = {};
  uint32_t instBp = {};
  uint32_t cbBp = {};
  uint32_t InstUnits = {};
  uint32_t InstLen = {};
  uint32_t instNil = {};
  uint8_t fApIsFp = {};
  uint8_t fClearFp = {};
  uint8_t fIntegerOffsets = {};
  uint8_t fResumeWithPc = {};
  uint8_t fSetBitHigh = {};
  uint8_t fIntBasedSet = {};
  uint8_t fCharIsUnsigned = {};
  uint8_t fUsesFp = {};
  uint8_t fStackGrowsUp = {};
  uint8_t fUsesCspForStackDifferentiation = {};
  uint8_t fInitialized = {};
  uint8_t fCodeCrossEndian = {};
  uint8_t fCodeCrossEndianSet = {};
  int32_t addrExtMode = {};
};

struct Real96 : gen_object {
  uint32_t vals[3] = {};
};

struct StackOffsetRecord : gen_object {
  GAdr procOffset = {};
  uint64_t stackOffset = {};
  uint32_t regNum = {};

  StackOffsetRecord();
};

struct ProcInfoRecord : gen_object {
  uint32_t procHandle = {};
  GAdr procAdr = {};
  GAdr procEndAdr = {};
  GAdr procRomDelta = {};
  uint8_t procHasSourceDebugInfo = {};
  GAdr procEndOfPrologue = {};
  uint8_t hasDebugInfo = {};
  uint8_t hasFrameSize = {};
  uint32_t RSO = {};
  uint32_t RSM = {};
  uint32_t FSM = {};
  uint32_t frameSize = {};
  char* procMangledName = {};
  char* procUseName = {};
  uint32_t abiExtra = {};
  uint32_t procSubCpu = {};
  uint8_t fIsVarArgs = {};
  uint64_t RSO64 = {};
  uint64_t frameSize64 = {};
  uint32_t numStackOffsets = {};
  StackOffsetRecord* stackOffsets = {};
  uint64_t procHandle64 = {};
  uint32_t dbgVersion = {};
  uint8_t fIsClassMethod = {};
  uint8_t fIsStaticClassMethod = {};
  uint8_t fIsLinkOnce = {};
  uint8_t fIsVirtual = {};
  uint8_t fReturnPointerLowered = {};
  uint8_t fIsOptimized = {};
  uint8_t fIsDelayedFrame = {};

  ProcInfoRecord();
  // RSO64 when it is non-zero, else RSO.
  uint64_t getRSO() const;
  // frameSize64 when it is non-zero, else frameSize.
  uint64_t getFrameSize() const;
  virtual ~ProcInfoRecord();
  ProcInfoRecord(const ProcInfoRecord&) = delete;
  ProcInfoRecord& operator=(const ProcInfoRecord&) = delete;
};

struct ValueBlock : gen_object {
  uint32_t numBytes = {};
  uint8_t* block = {};

  ~ValueBlock();
  ValueBlock(const ValueBlock&) = delete;
  ValueBlock& operator=(const ValueBlock&) = delete;
  ValueBlock() = default;
};

struct CallProcArgInfo : gen_object {
  int32_t vvc = {};
  int32_t vvt = {};
  uint32_t byteSize = {};
  uint8_t fIsSigned = {};
  uint8_t fIsEnum = {};
  uint64_t byteSize64 = {};

  // byteSize64 when it is non-zero, else byteSize.
  uint64_t getByteSize() const;
};

struct CallProcArg : gen_object {
  CallProcArgInfo info = {};
  uint32_t alignment = {};
  int32_t bt = {};
  uint8_t btIsSimpleType = {};
  uint8_t isArray = {};
  uint8_t isUnqualifiedTypeFromVar = {};
  uint8_t isSingleFPAggregate = {};
  uint8_t hasFloatMember = {};
  char* extraTypeInfo = {};

  ~CallProcArg();
  CallProcArg(const CallProcArg&) = delete;
  CallProcArg& operator=(const CallProcArg&) = delete;
  CallProcArg() = default;
};

struct CallProcLocation : gen_object {
  uint8_t isReg = {};
  GAdr address = {};
  uint8_t memCopyThisArg = {};
  uint8_t fUser1 = {};
  GAdr copyAddress = {};
  uint32_t copySize = {};
  uint32_t copyAlignment = {};
  uint32_t bitShiftRight = {};
  uint32_t inputArg = {};
  uint32_t inputSize = {};
  uint32_t inputOffset = {};
  uint64_t inputSize64 = {};

  CallProcLocation();
};

struct CallProcInput : gen_object {
  GAdr procAdr = {};
  GAdr adrCall = {};
  uint32_t numArgs = {};
  uint32_t firstUnnamedArgument = {};
  CallProcArg* args = {};
  CallProcArg reEntrant = {};
  CntxRecord acntx = {};
  uint8_t usesHardwareFP = {};
  uint8_t usesHardwareSingleSoftwareDouble = {};
  uint32_t lang = {};
  char* fputype = {};
  uint8_t fputypeSet = {};

  CallProcInput();
  virtual ~CallProcInput();
  CallProcInput(const CallProcInput&) = delete;
  CallProcInput& operator=(const CallProcInput&) = delete;
};

struct CallProcOutput : gen_object {
  uint8_t memCopyArgs = {};
  uint32_t numArgs = {};
  CallProcLocation* locations = {};
  CallProcLocation reEntrant = {};
  CntxRecord retCntx = {};
  char* failureReport = {};
  uint8_t fSpillArguments = {};
  uint16_t spillReg = {};
  uint16_t spillMax = {};
  GAdr spillAdr = {};
  uint8_t fMultipleLocations = {};

  CallProcOutput();
  virtual ~CallProcOutput();
  CallProcOutput(const CallProcOutput&) = delete;
  CallProcOutput& operator=(const CallProcOutput&) = delete;
};

struct DoRegChipSpecificInput : gen_object {
  CntxRecord current = {};
  CntxRecord bottom = {};
  GAdr procStart = {};
  uint32_t RSM = {};
  uint32_t RSO = {};
  uint32_t FRSM = {};
  uint32_t FRAME_SIZE = {};
  uint32_t dadrRegBase = {};
  uint32_t maskReg = {};
  uint16_t regNum = {};
  uint8_t hasInfo = {};
  uint8_t hasFrameSize = {};
  uint32_t bt = {};
  uint64_t RSO64 = {};
  uint64_t FRAME_SIZE64 = {};

  uint64_t getRSO() const;
  uint64_t getFrameSize() const;
};

struct DoRegChipSpecificOutput : gen_object {
  GAdr adrRet = {};
  uint32_t dadrRegBase = {};
  uint32_t maskReg = {};
  uint8_t floatToDouble = {};
  uint8_t floatToReal96 = {};
  uint8_t regImageIsWordReversed = {};
};

struct ConvertAssemblyInput : gen_object {
  char* assem = {};
  char* options = {};
  GAdr adr = {};
  uint8_t fForce = {};
  uint8_t fShowCmd = {};
  uint8_t fAlwaysShowOutput = {};

  ConvertAssemblyInput();
  ~ConvertAssemblyInput();
  ConvertAssemblyInput(const ConvertAssemblyInput&) = delete;
  ConvertAssemblyInput& operator=(const ConvertAssemblyInput&) = delete;
};

struct ConvertAssemblyOutput : gen_object {
  char* report = {};
  uint8_t length = {};
  uint8_t* bytes = {};
  uint8_t fDefaultOutputIsBigEndian = {};

  ConvertAssemblyOutput();
  ~ConvertAssemblyOutput();
  ConvertAssemblyOutput(const ConvertAssemblyOutput&) = delete;
  ConvertAssemblyOutput& operator=(const ConvertAssemblyOutput&) = delete;
};

struct SectionInfoRecord : gen_object {
  char* execName = {};
  GAdr begin = {};
  GAdr end = {};
  GAdr offset = {};
  char* sectionName = {};
  uint32_t sectionFlags = {};

  SectionInfoRecord();
  virtual ~SectionInfoRecord();
  SectionInfoRecord(const SectionInfoRecord&) = delete;
  SectionInfoRecord& operator=(const SectionInfoRecord&) = delete;
};

struct SectionInfoList : gen_object {
  uint32_t numRecords = {};
  SectionInfoRecord* records = {};

  virtual ~SectionInfoList();
  SectionInfoList(const SectionInfoList&) = delete;
  SectionInfoList& operator=(const SectionInfoList&) = delete;
  SectionInfoList() = default;
};

struct CoreInfoRecord : gen_object {
  uint32_t cpuIndex = {};
  char* name = {};
  uint32_t supportedAddressSize = {};

  ~CoreInfoRecord();
  CoreInfoRecord(const CoreInfoRecord&) = delete;
  CoreInfoRecord& operator=(const CoreInfoRecord&) = delete;
  CoreInfoRecord() = default;
};

struct CpuInfoOutput : gen_object {
  uint32_t cpuType = {};
  uint32_t cpuMinorType = {};
  uint32_t cpuMinorSeries = {};
  uint32_t cpuCoProcType = {};
  uint8_t cpuEndian = {};
  uint8_t hostEndian = {};
  uint32_t rmtOsType = {};
  uint32_t rmtOsMinorType = {};
  char* rmtServerName = {};
  uint8_t fIsTraceCoreFile = {};
  CoreInfoRecord coreInfo = {};
  uint32_t fileAddrMode = {};
  char* analyzeExecFileOutput = {};

  ~CpuInfoOutput();
  CpuInfoOutput(const CpuInfoOutput&) = delete;
  CpuInfoOutput& operator=(const CpuInfoOutput&) = delete;
  CpuInfoOutput() = default;
};

struct FPReturnInfoOutput : gen_object {
  char* hardwareReg = {};
  char* regularReg = {};
  char* doubleReg = {};
  char* ldoubleReg = {};
  uint8_t doSpecial = {};
  uint8_t doNotCache = {};
  uint8_t fUser1 = {};
  uint8_t fUser2 = {};
  char* usedReg = {};
  uint8_t isSpecialDouble = {};

  FPReturnInfoOutput();
  // hardwareReg, regularReg and usedReg become copies of name; the texts
  // they held are released.
  void setRegName(const char* name);
  virtual ~FPReturnInfoOutput();
  FPReturnInfoOutput(const FPReturnInfoOutput&) = delete;
  FPReturnInfoOutput& operator=(const FPReturnInfoOutput&) = delete;
};

struct SpecialAdrsRecord : gen_object {
  GAdr adrStartLow = {};
  GAdr adrStartHigh = {};
  GAdr adrBreak = {};
  GAdr adrBreak2 = {};
  GAdr adrCall = {};
  GAdr adrCall2 = {};
  uint8_t isVxWorks = {};

  SpecialAdrsRecord();
};

struct DisassembleInput : gen_object {
  GAdr address = {};
  uint32_t length = {};
  uint8_t* opcode = {};
  uint32_t subCpu = {};

  DisassembleInput();
  // Copies length bytes into opcode.
  DisassembleInput(GAdr address, uint32_t length, const uint8_t* bytes);
  virtual ~DisassembleInput();
  DisassembleInput(const DisassembleInput&) = delete;
  DisassembleInput& operator=(const DisassembleInput&) = delete;
};

struct DisassembleOutput : gen_object {
  char* disassembly = {};
  uint32_t actualLength = {};

  virtual ~DisassembleOutput();
  DisassembleOutput(const DisassembleOutput&) = delete;
  DisassembleOutput& operator=(const DisassembleOutput&) = delete;
  DisassembleOutput() = default;
};

struct MemSpaceInfo : gen_object {
  uint32_t id = {};
  char* name = {};
  uint32_t bytesPerAddressUnit = {};
  uint32_t readThroughCPUService = {};
  uint32_t readOnly = {};

  MemSpaceInfo();
  virtual ~MemSpaceInfo();
  MemSpaceInfo(const MemSpaceInfo&) = delete;
  MemSpaceInfo& operator=(const MemSpaceInfo&) = delete;
};

struct MemSpaceInfoList : gen_object {
  uint32_t count = {};
  MemSpaceInfo* list = {};

  virtual ~MemSpaceInfoList();
  MemSpaceInfoList(const MemSpaceInfoList&) = delete;
  MemSpaceInfoList& operator=(const MemSpaceInfoList&) = delete;
  MemSpaceInfoList() = default;
};

struct StructReturnInput : gen_object {
  uint16_t regNum = {};
  uint32_t regSize = {};
  uint32_t bt = {};
  uint32_t cb = {};
  uint8_t isVector = {};
  uint8_t isPointer = {};
  uint8_t fUser1 = {};

  virtual ~StructReturnInput();
};

struct StructReturnOutput : gen_object {
  CharBuffer values = {};

  virtual ~StructReturnOutput();
};

struct RegInfoRecord : gen_object {
  char* regName = {};
  char* tabName = {};
  char* grpName = {};
  GAdr regAdr = {};
  uint32_t regSize = {};
  uint32_t mspace = {};
  int32_t method = {};
  int32_t readPerms = {};
  int32_t writePerms = {};
  char* type = {};

  RegInfoRecord();
  // Copies the four texts; otherwise as the plain constructor.
  RegInfoRecord(const char* regName, const char* tabName, const char* grpName, const char* type);
  ~RegInfoRecord();
  RegInfoRecord(const RegInfoRecord&) = delete;
  RegInfoRecord& operator=(const RegInfoRecord&) = delete;
};

struct ReadMemoryInput : gen_object {
  uint32_t space = {};
  GAdr addr = {};
  uint8_t size = {};

  ReadMemoryInput() = default;
  ReadMemoryInput(uint32_t space, GAdr addr, uint8_t size);
};

struct ReadMemoryOutput : gen_object {
  uint64_t v64 = {};
};

struct ReadBlockInput : gen_object {
  uint32_t space = 64;
  GAdr addr = {};
  uint32_t count = {};
  uint8_t size = {};

  ReadBlockInput() = default;
  ReadBlockInput(uint32_t space, GAdr addr, uint32_t count, uint8_t size);
};

struct ReadBlockOutput : gen_object {
  uint32_t resultsize = {};
  uint8_t* result = {};

  ~ReadBlockOutput();
  ReadBlockOutput(const ReadBlockOutput&) = delete;
  ReadBlockOutput& operator=(const ReadBlockOutput&) = delete;
  ReadBlockOutput() = default;
};

struct MemoryFormatsInput : gen_object {
  uint32_t space = {};

  MemoryFormatsInput() = default;
  explicit MemoryFormatsInput(uint32_t space);
};

struct MemoryFormatsOutput : gen_object {
  char** formats = {};
  uint32_t numFormats = {};

  ~MemoryFormatsOutput();
  MemoryFormatsOutput(const MemoryFormatsOutput&) = delete;
  MemoryFormatsOutput& operator=(const MemoryFormatsOutput&) = delete;
  MemoryFormatsOutput() = default;
};

struct FormatMemoryInput : gen_object {
  char* formatName = {};
  uint32_t space = 64;
  uint32_t numAddrs = {};
  GAdr* addrs = {};
  uint32_t addrsPerRow = {};

  FormatMemoryInput() = default;
  // words holds n addresses as two 32-bit words each, low word first.
  FormatMemoryInput(const char* formatName, uint32_t space, uint32_t n, const uint32_t* words, uint32_t addrsPerRow);
  ~FormatMemoryInput();
  FormatMemoryInput(const FormatMemoryInput&) = delete;
  FormatMemoryInput& operator=(const FormatMemoryInput&) = delete;
};

struct FormatMemoryOutput : gen_object {
  char** strings = {};
  uint32_t numStrings = {};

  ~FormatMemoryOutput();
  FormatMemoryOutput(const FormatMemoryOutput&) = delete;
  FormatMemoryOutput& operator=(const FormatMemoryOutput&) = delete;
  FormatMemoryOutput() = default;
};

struct AttrRecord : gen_object {
  char* key = {};
  char* value = {};

  ~AttrRecord();
  AttrRecord(const AttrRecord&) = delete;
  AttrRecord& operator=(const AttrRecord&) = delete;
  AttrRecord() = default;
};

struct AttrList : gen_object {
  uint32_t numItems = {};
  AttrRecord* items = {};

  AttrList() = default;
  // Appends copies of key and value; 1, or 0 (list unchanged) when the
  // array cannot grow.
  int add(const char* key, const char* value);
  int addNumber(const char* key, int32_t number);  // value in "%ld"
  int addFlag(const char* key, uint8_t flag);
  // The first item whose key equals key (NULL taken as ""): *value gets
  // the list's own text and the result is 1; else 0, *value unchanged.
  int find(const char* key, const char** value) const;
  // The value's clamped signed decimal reading, stored as u32.
  int getUnsigned(const char* key, uint32_t* out) const;
  int getFlag(const char* key, uint8_t* out) const;
  void clear();
  int assign(const AttrList& other);
  ~AttrList();
  AttrList(const AttrList&) = delete;
  AttrList& operator=(const AttrList&) = delete;
};

struct AsmModeRecord : gen_object {
  uint32_t value = {};
  char* c_name = {};
  char* display_name = {};

  ~AsmModeRecord();
  AsmModeRecord(const AsmModeRecord&) = delete;
  AsmModeRecord& operator=(const AsmModeRecord&) = delete;
  AsmModeRecord() = default;
};

struct AsmModeList : gen_object {
  uint32_t count = {};
  AsmModeRecord* data = {};

  ~AsmModeList();
  AsmModeList(const AsmModeList&) = delete;
  AsmModeList& operator=(const AsmModeList&) = delete;
  AsmModeList() = default;
};

struct ExchangeAttrsInput : gen_object {
  AttrList debuggerAttrs = {};

  ~ExchangeAttrsInput();
  ExchangeAttrsInput(const ExchangeAttrsInput&) = delete;
  ExchangeAttrsInput& operator=(const ExchangeAttrsInput&) = delete;
  ExchangeAttrsInput() = default;
};

struct ExchangeAttrsOutput : gen_object {
  AttrList cpuServiceAttrs = {};

  ~ExchangeAttrsOutput();
  ExchangeAttrsOutput(const ExchangeAttrsOutput&) = delete;
  ExchangeAttrsOutput& operator=(const ExchangeAttrsOutput&) = delete;
  ExchangeAttrsOutput() = default;
};

struct Uint128 : gen_object {
  uint64_t lo64 = {};
  uint64_t hi64 = {};
};

struct ConvertFloatInput : gen_object {
  int32_t bt = {};
  uint32_t cb = {};
  uint8_t isRegister = {};
  uint8_t fFromHostToRemote = {};
  char* fputype = {};
  CharBuffer values = {};
  uint8_t regImageIsWordReversed = {};

  ConvertFloatInput();
  ~ConvertFloatInput();
  ConvertFloatInput(const ConvertFloatInput&) = delete;
  ConvertFloatInput& operator=(const ConvertFloatInput&) = delete;
};

struct ConvertFloatOutput : gen_object {
  CharBuffer values = {};
};

struct RegSaveInfo : gen_object {
  uint8_t infoIsSet = {};
  uint64_t RSO = {};
  uint64_t FRAME_SIZE = {};

  virtual ~RegSaveInfo();
};

struct GenericSavedStateReg : gen_object {
  uint32_t regNum = {};
  ValueBlock regValue = {};

  ~GenericSavedStateReg();
  GenericSavedStateReg(const GenericSavedStateReg&) = delete;
  GenericSavedStateReg& operator=(const GenericSavedStateReg&) = delete;
  GenericSavedStateReg() = default;
};

struct GenericSavedStateRegList : gen_object {
  uint32_t numRegs = {};
  GenericSavedStateReg* regs = {};

  ~GenericSavedStateRegList();
  GenericSavedStateRegList(const GenericSavedStateRegList&) = delete;
  GenericSavedStateRegList& operator=(const GenericSavedStateRegList&) = delete;
  GenericSavedStateRegList() = default;
};
// Generated initialisers: the protocol stub prepares records with them
// (alone or after the constructor).
// The seven addresses invalid; nothing else set.
void init_CntxRecord(CntxRecord* r);
// inst 0.
void init_InstRecord(InstRecord* r);
// stackOffset and regNum 0.
void init_StackOffsetRecord(StackOffsetRecord* r);
// CntxRecord::clear on current and bottom; every other field 0 except
// procStart, which is not touched.
void init_DoRegChipSpecificInput(DoRegChipSpecificInput* r);
// dadrRegBase, maskReg and the three flags 0; adrRet not touched.
void init_DoRegChipSpecificOutput(DoRegChipSpecificOutput* r);
// Every field 0 (fDefaultOutputIsBigEndian included); owned pointers are
// overwritten, not released.
void init_ConvertAssemblyOutput(ConvertAssemblyOutput* r);
// Every field 0 or NULL except coreInfo, which is not touched.
void init_CpuInfoOutput(CpuInfoOutput* r);
// isVxWorks 0.
void init_SpecialAdrsRecord(SpecialAdrsRecord* r);
// infoIsSet, RSO and FRAME_SIZE 0.
void init_RegSaveInfo(RegSaveInfo* r);

// X-macro over the 55 record types, in dependency order.
#define CPU_RECORD_TYPES(X) \
  X(CntxRecord) \
  X(FunctionTable) \
  X(RegisterRecord) \
  X(RegisterList) \
  X(InstRecord) \
  X(InstList) \
  X(CharBuffer) \
  X(MemModelRecord) \
  X(CpuRecord) \
  X(Real96) \
  X(StackOffsetRecord) \
  X(ProcInfoRecord) \
  X(ValueBlock) \
  X(CallProcArgInfo) \
  X(CallProcArg) \
  X(CallProcLocation) \
  X(CallProcInput) \
  X(CallProcOutput) \
  X(DoRegChipSpecificInput) \
  X(DoRegChipSpecificOutput) \
  X(ConvertAssemblyInput) \
  X(ConvertAssemblyOutput) \
  X(SectionInfoRecord) \
  X(SectionInfoList) \
  X(CoreInfoRecord) \
  X(CpuInfoOutput) \
  X(FPReturnInfoOutput) \
  X(SpecialAdrsRecord) \
  X(DisassembleInput) \
  X(DisassembleOutput) \
  X(MemSpaceInfo) \
  X(MemSpaceInfoList) \
  X(StructReturnInput) \
  X(StructReturnOutput) \
  X(RegInfoRecord) \
  X(ReadMemoryInput) \
  X(ReadMemoryOutput) \
  X(ReadBlockInput) \
  X(ReadBlockOutput) \
  X(MemoryFormatsInput) \
  X(MemoryFormatsOutput) \
  X(FormatMemoryInput) \
  X(FormatMemoryOutput) \
  X(AttrRecord) \
  X(AttrList) \
  X(AsmModeRecord) \
  X(AsmModeList) \
  X(ExchangeAttrsInput) \
  X(ExchangeAttrsOutput) \
  X(Uint128) \
  X(ConvertFloatInput) \
  X(ConvertFloatOutput) \
  X(RegSaveInfo) \
  X(GenericSavedStateReg) \
  X(GenericSavedStateRegList)

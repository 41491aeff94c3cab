// The CPU service's protocol description: field dictionary, record
// descriptors, request and host-function fields, and the two catalogues.
//
// This file is the one place where a field is described.  Tags are not
// typed: each is the index of the field's name in the dictionary, found when
// the tables are compiled (a name missing from the dictionary does not
// compile).  Offsets come from the record declarations.  The format texts of
// the catalogues are derived from these tables at start-up.

#include <cstddef>

#include "cpu_protocol.h"
#include "gen_mem.h"

// Records with a virtual destructor are not standard-layout; their field
// offsets are still fixed, and offsetof is what the descriptors need.
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

namespace {

// This is the copy of the dictionary that cpu_tag searches during compilation, and a tag is simply
// a position in it: ApRegNo is 0, RSO is 11 and x, the last of the 388 names, is 387. The names
// must be unique and in ascending byte order, where capitals come before the underscore and the
// underscore before small letters, hence cArg, c_name, caseMod. A name out of order can hide
// itself or a neighbour from the search and stop the build. Inserting a name raises the tag of
// each later name by one.
constexpr const char* kTagNames[CPU_NUM_TAGS] = {
    "ApRegNo", "CsaRegNo", "FRAME_SIZE", "FRAME_SIZE64", "FRSM", "FSM",
    "FpRegNo", "InstLen", "InstUnits", "PcRegNo", "RSM", "RSO",
    "RSO64", "SpRegNo", "abiExtra", "acntx", "actualLength", "addr",
    "addrExtMode", "address", "addrs", "addrsPerRow", "adr", "adrBreak",
    "adrBreak2", "adrCall", "adrCall2", "adrRet", "adrStartHigh", "adrStartLow",
    "alignment", "analyzeExecFileOutput", "ap", "args", "assem", "begin",
    "bigEndian", "bitShiftRight", "block", "bottom", "bt", "btIsSimpleType",
    "buf", "buffer", "byteSize", "byteSize64", "bytes", "bytesPerAddress",
    "bytesPerAddressUnit", "bytesPerChar", "bytesPerDataAddressUnit", "bytesPerDataWord", "bytesPerDouble", "bytesPerFloat",
    "bytesPerInt", "bytesPerLong", "bytesPerLongDouble", "bytesPerLongLong", "bytesPerRegister", "bytesPerShort",
    "bytesPerTextAddressUnit", "bytesPerTextWord", "bytesPerVectorRegister", "cArg", "c_name", "caseMod",
    "cb", "cb64bitReg", "cbAddress", "cbBp", "cbChar", "cbDataPointer",
    "cbDouble", "cbFloat", "cbFpRegister", "cbInt", "cbLDouble", "cbLong",
    "cbLongLong", "cbRegister", "cbShort", "cbSize", "cbTextPointer", "ch",
    "chipName", "clearRgOffsets", "cntx", "cntxIn", "cntxOut", "cntxV",
    "command", "convert", "copyAddress", "copyAlignment", "copySize", "coreInfo",
    "count", "cpu", "cpuCoProcType", "cpuEndian", "cpuIndex", "cpuMinorSeries",
    "cpuMinorSeriesType", "cpuMinorType", "cpuServiceAttrs", "cpuType", "cpu_type", "csa",
    "csp", "current", "currentInstAdr", "dadrRegBase", "data", "dbgVersion",
    "dbl", "debuggerAttrs", "delta", "deltaBytes", "dest", "dest_adr",
    "disassembly", "display_name", "doConvert", "doNotCache", "doSpecial", "doubleReg",
    "end", "endAdr", "errMsg", "execName", "extraTypeInfo", "fAlwaysShowOutput",
    "fApIsFp", "fCharIsUnsigned", "fClearFp", "fCodeCrossEndian", "fCodeCrossEndianSet", "fData",
    "fDead", "fDefaultOutputIsBigEndian", "fDoItNow", "fEndOfMainStack", "fEndOfStack", "fForce",
    "fFp", "fFromHostToRemote", "fGetDebugInfo", "fInitialized", "fIntBasedSet", "fIntegerOffsets",
    "fIsClassMethod", "fIsDelayedFrame", "fIsEnum", "fIsLinkOnce", "fIsOptimized", "fIsSigned",
    "fIsStaticClassMethod", "fIsTraceCoreFile", "fIsVarArgs", "fIsVirtual", "fJumpIndirect", "fMultipleLocations",
    "fNeedsInd", "fNoAddr", "fPreferText", "fProcOnly", "fQuiet", "fResumeWithPc",
    "fReturnPointerLowered", "fSavesState", "fSeparateAndOverlappingTextAndDataMemories", "fSetBitHigh", "fShowCmd", "fSkipCaching",
    "fSpillArguments", "fStackGrowsUp", "fTargetEndian", "fText", "fToTarget", "fUnknownFp",
    "fUnknownSp", "fUser1", "fUser2", "fUsesCspForStackDifferentiation", "fUsesFp", "fVirtualFp",
    "fWantStackOffsets", "failureReport", "family", "fileAddrMode", "firstUnnamedArgument", "flag",
    "floatToDouble", "floatToReal96", "fmt", "formatName", "formats", "foundIt",
    "foundReg", "fp", "fpc", "fputype", "fputypeSet", "frameSize",
    "frameSize64", "genericSavedStateLevel", "genericSavedStates", "grpName", "hardwareReg", "hasDebugInfo",
    "hasFloatMember", "hasFrameSize", "hasInfo", "hi64", "hiadr", "hostEndian",
    "id", "implemented", "in", "info", "infoIsSet", "input",
    "inputArg", "inputOffset", "inputSize", "inputSize64", "inst", "instBp",
    "instInfo", "instNil", "insts", "isAggregate", "isArray", "isKolvrun",
    "isPointer", "isReg", "isRegister", "isSigned", "isSingleFPAggregate", "isSpecialDouble",
    "isUnqualified", "isUnqualifiedTypeFromVar", "isVec", "isVector", "isVxWorks", "is_user",
    "items", "key", "lang", "ldoubleReg", "length", "list",
    "lo64", "locations", "lowadr", "maskReg", "maxGenericSavedStates", "maxSavedStates",
    "maxSize", "memCopyArgs", "memCopyThisArg", "memModel", "memspaces", "message",
    "method", "mode", "modes", "mspace", "name", "newReg",
    "newValue", "npc", "numAddrs", "numArgs", "numBytes", "numFormats",
    "numGenericSavedStates", "numItems", "numRecords", "numRegs", "numSavedStates", "numStackOffsets",
    "numStrings", "offset", "oldValue", "opcode", "options", "os_type",
    "out", "output", "pEventualDest", "pProcBegin_in", "pProcBegin_out", "pSubCpu",
    "pc", "procAdr", "procEndAdr", "procEndOfPrologue", "procHandle", "procHandle64",
    "procHasSourceDebugInfo", "procInfo", "procMangledName", "procOffset", "procRomDelta", "procStart",
    "procSubCpu", "procUseName", "psr", "quiet", "ramAdr", "reEntrant",
    "readOnly", "readPerms", "readThroughCPUService", "real", "record", "records",
    "reg", "regAdr", "regImageIsWordReversed", "regInfo", "regName", "regNum",
    "regSize", "regValue", "regcntx", "registers", "regnum", "regs",
    "regularReg", "report", "result", "resultsize", "ret", "retCntx",
    "retcntx", "rmtExists", "rmtOsMinorType", "rmtOsType", "rmtServerName", "savedStateLevel",
    "savedStates", "sc", "scope", "sectionFlags", "sectionName", "sections",
    "size", "slopToBegin", "slopToEnd", "sp", "space", "specials",
    "spillAdr", "spillMax", "spillReg", "src", "stackDiscontinuityExtra", "stackDiscontinuityType",
    "stackOffset", "stackOffsets", "stackalign", "strings", "subCpu", "success",
    "supportedAddressSize", "tabName", "traceStackHeight", "type", "useName", "usedReg",
    "userData", "userStuff", "usesHardwareFP", "usesHardwareSingleSoftwareDouble", "v64", "val",
    "vals", "value", "values", "vectorRegEndian", "vectorValInMemEndian", "vvc",
    "vvt", "word", "writePerms", "x",
};

// Orders two names the way strcmp does, written out by hand because the library function is not
// declared constexpr and this one must run inside the compiler. Callers use only the sign of the
// result. The order defined here is the order in which kTagNames has to be sorted.
consteval int cpu_strcmp(const char* a, const char* b) {
  // The loop stops at the first difference or at the end of a. The end of b needs no test of its
  // own: if b ends first, its terminator differs from the current character of a and the
  // comparison fails there.
  while (*a && *a == *b) {
    a++;
    b++;
  }
  // Comparing as unsigned char keeps the order the same whether plain char is signed or not. A
  // name that is the beginning of another sorts first, because its terminator counts as 0: for cb
  // against cbChar the loop stops at the third character and the result is 0 - 67, which is
  // negative.
  return int(static_cast<unsigned char>(*a)) - int(static_cast<unsigned char>(*b));
}

// The local field number of a name; a name outside the dictionary is not a
// constant expression, so the table fails to compile.
consteval int32_t cpu_tag(const char* name) {
  // Both bounds are inclusive, so the search starts with 0 and 387 for 388 names and needs at most
  // nine probes. They are signed on purpose of the arithmetic: for a name that sorts before the
  // first entry hi ends at -1, which ends the loop, where an unsigned bound would wrap around.
  int lo = 0, hi = int(CPU_NUM_TAGS) - 1;
  while (lo <= hi) {
    // Halves the remaining range. Searching for sp, the probes are 193 (floatToReal96), 290
    // (pEventualDest) and 339 (rmtOsType), which sort before it, then 363 (strings), which sorts
    // after it, and finally (340 + 362) / 2 = 351, which is sp and becomes its tag.
    int mid = (lo + hi) / 2;
    // The dictionary entry is the first argument and the wanted name the second, so a negative
    // result means that the entry sorts too early and the name can only lie to its right. Swapping
    // the arguments would send the search the wrong way.
    int c = cpu_strcmp(kTagNames[mid], name);
    // The position itself is the result, which is why a name that stood twice in the dictionary
    // could yield either of its two positions.
    if (c == 0) return mid;
    // The probed entry is left out of the next range in both directions, so the range shrinks with
    // each step and the loop is sure to end, also for a name that is not there.
    if (c < 0) lo = mid + 1;
    else hi = mid - 1;
  }
  // Reached only when lo has passed hi. Since the function is consteval, it runs nowhere but in
  // the compiler, and evaluating a throw there is an error. The message is therefore for whoever
  // reads the build output, and no exception can occur at run time.
  throw "field name missing from the dictionary";
}

// Makes an array of n records of type T for code that knows the record only through its descriptor
// and so handles a plain void pointer. The allocation mode is a template argument, so CPU_RECORD
// binds one fixed version for each record type. An array made here must be released by
// cpu_delete_array with the same T and the same mode, because the two modes use different
// allocators.
template <typename T, CpuElemAlloc A>
void* cpu_new_array(uint32_t n) {
  // An empty array is represented by null and costs no allocation. The release function accepts
  // null, so callers need no special case for a list with a count of zero.
  if (n == 0) return nullptr;
  // In the first mode the elements are constructed, and a failed allocation is reported by an
  // exception as usual for new. In the second mode the memory comes from the calloc hook and no
  // constructor of T runs, so T must be usable in the state in which that hook hands the memory
  // over. The choice is made at compile time and only one branch is generated.
  if constexpr (A == CA_CONSTRUCT) return new T[n];
  else return gen_hook_calloc(n, sizeof(T));
}

// Counterpart of cpu_new_array. The count is needed only in block mode, where nothing in the
// memory records how many elements there are; there it must equal the number passed at allocation,
// or destructors are left out or run past the end of the array.
template <typename T, CpuElemAlloc A>
void cpu_delete_array(void* array, uint32_t n) {
  // Covers the null that cpu_new_array returns for zero elements. Without this test the block
  // branch would run destructors through a null pointer if the count were not zero.
  if (!array) return;
  T* p = static_cast<T*>(array);
  if constexpr (A == CA_CONSTRUCT) {
    (void)n;
    // The array form is required because the memory came from new[]. It finds the number of
    // elements by itself and runs their destructors, so n is ignored here.
    delete[] p;
  } else {
    // A block has no hidden element count, so the destructors are called by hand, one for each
    // element. They have to run before the block is freed, while the members they release can
    // still be read.
    for (uint32_t i = 0; i < n; i++) p[i].~T();
    // Goes back through the hook that belongs to gen_hook_calloc. Using delete[] on this memory
    // would mix two allocators.
    gen_hook_free(array);
  }
}

// Builds one row for a member of record R. The member name is given once and yields the text, the
// tag and the offset, so the three cannot disagree. The count argument is -1, or the position
// within the same table of the row that holds the number of elements; n and nName give a fixed
// array length and the name of its constant; rec points to the descriptor of a nested record or
// list element. Code finds the member by adding the offset to the record's address.
#define CPU_FIELD(R, m, wire, mem, count, n, nName, rec) \
  {#m, cpu_tag(#m), wire, mem, count, n, nName, uint32_t(offsetof(R, m)), rec}
// Builds one row for a message argument. An argument is not a member of a record, so the offset is
// 0 and has no meaning, and with count at -1 and n at 0 an argument cannot be an array by itself.
// Arrays travel inside records, which is why a list of registers is sent as a RegisterList.
#define CPU_ARG(m, wire, mem, rec) {#m, cpu_tag(#m), wire, mem, -1, 0, nullptr, 0, rec}
// A message field with attributes for the dispatcher and the stubs: how a
// record input reaches its handler, the signedness of a handler parameter,
// the preset of an output and how a host-function text is kept.
#define CPU_ARGA(m, wire, mem, rec, attr) \
  {#m, cpu_tag(#m), wire, mem, -1, 0, nullptr, 0, rec, attr}
// Builds the descriptor of record R from the table named cpu_fields_ plus the record name. The row
// count comes from the size of that table, so the table has to be complete above this use, and
// added rows are counted without further change. The size of R is the step from one element to the
// next in a list, and the two function pointers are bound to the same type and mode, so allocation
// and release match.
#define CPU_RECORD(R, alloc)                                                    \
  {#R, cpu_fields_##R, uint32_t(sizeof(cpu_fields_##R) / sizeof(CpuFieldDesc)), \
   uint32_t(sizeof(R)), alloc, &cpu_new_array<R, alloc>, &cpu_delete_array<R, alloc>}

}  // namespace

// The dictionary for the rest of the program, with external use in mind where kTagNames is private
// to this source. Tags are computed from the private copy, so both must hold the same names at the
// same positions: a name added to one has to be added to the other in the same place, or a tag
// would be shown or exchanged under the name of a different field.
const char* const CPUService_tagNames[CPU_NUM_TAGS] = {
    "ApRegNo", "CsaRegNo", "FRAME_SIZE", "FRAME_SIZE64", "FRSM", "FSM",
    "FpRegNo", "InstLen", "InstUnits", "PcRegNo", "RSM", "RSO",
    "RSO64", "SpRegNo", "abiExtra", "acntx", "actualLength", "addr",
    "addrExtMode", "address", "addrs", "addrsPerRow", "adr", "adrBreak",
    "adrBreak2", "adrCall", "adrCall2", "adrRet", "adrStartHigh", "adrStartLow",
    "alignment", "analyzeExecFileOutput", "ap", "args", "assem", "begin",
    "bigEndian", "bitShiftRight", "block", "bottom", "bt", "btIsSimpleType",
    "buf", "buffer", "byteSize", "byteSize64", "bytes", "bytesPerAddress",
    "bytesPerAddressUnit", "bytesPerChar", "bytesPerDataAddressUnit", "bytesPerDataWord", "bytesPerDouble", "bytesPerFloat",
    "bytesPerInt", "bytesPerLong", "bytesPerLongDouble", "bytesPerLongLong", "bytesPerRegister", "bytesPerShort",
    "bytesPerTextAddressUnit", "bytesPerTextWord", "bytesPerVectorRegister", "cArg", "c_name", "caseMod",
    "cb", "cb64bitReg", "cbAddress", "cbBp", "cbChar", "cbDataPointer",
    "cbDouble", "cbFloat", "cbFpRegister", "cbInt", "cbLDouble", "cbLong",
    "cbLongLong", "cbRegister", "cbShort", "cbSize", "cbTextPointer", "ch",
    "chipName", "clearRgOffsets", "cntx", "cntxIn", "cntxOut", "cntxV",
    "command", "convert", "copyAddress", "copyAlignment", "copySize", "coreInfo",
    "count", "cpu", "cpuCoProcType", "cpuEndian", "cpuIndex", "cpuMinorSeries",
    "cpuMinorSeriesType", "cpuMinorType", "cpuServiceAttrs", "cpuType", "cpu_type", "csa",
    "csp", "current", "currentInstAdr", "dadrRegBase", "data", "dbgVersion",
    "dbl", "debuggerAttrs", "delta", "deltaBytes", "dest", "dest_adr",
    "disassembly", "display_name", "doConvert", "doNotCache", "doSpecial", "doubleReg",
    "end", "endAdr", "errMsg", "execName", "extraTypeInfo", "fAlwaysShowOutput",
    "fApIsFp", "fCharIsUnsigned", "fClearFp", "fCodeCrossEndian", "fCodeCrossEndianSet", "fData",
    "fDead", "fDefaultOutputIsBigEndian", "fDoItNow", "fEndOfMainStack", "fEndOfStack", "fForce",
    "fFp", "fFromHostToRemote", "fGetDebugInfo", "fInitialized", "fIntBasedSet", "fIntegerOffsets",
    "fIsClassMethod", "fIsDelayedFrame", "fIsEnum", "fIsLinkOnce", "fIsOptimized", "fIsSigned",
    "fIsStaticClassMethod", "fIsTraceCoreFile", "fIsVarArgs", "fIsVirtual", "fJumpIndirect", "fMultipleLocations",
    "fNeedsInd", "fNoAddr", "fPreferText", "fProcOnly", "fQuiet", "fResumeWithPc",
    "fReturnPointerLowered", "fSavesState", "fSeparateAndOverlappingTextAndDataMemories", "fSetBitHigh", "fShowCmd", "fSkipCaching",
    "fSpillArguments", "fStackGrowsUp", "fTargetEndian", "fText", "fToTarget", "fUnknownFp",
    "fUnknownSp", "fUser1", "fUser2", "fUsesCspForStackDifferentiation", "fUsesFp", "fVirtualFp",
    "fWantStackOffsets", "failureReport", "family", "fileAddrMode", "firstUnnamedArgument", "flag",
    "floatToDouble", "floatToReal96", "fmt", "formatName", "formats", "foundIt",
    "foundReg", "fp", "fpc", "fputype", "fputypeSet", "frameSize",
    "frameSize64", "genericSavedStateLevel", "genericSavedStates", "grpName", "hardwareReg", "hasDebugInfo",
    "hasFloatMember", "hasFrameSize", "hasInfo", "hi64", "hiadr", "hostEndian",
    "id", "implemented", "in", "info", "infoIsSet", "input",
    "inputArg", "inputOffset", "inputSize", "inputSize64", "inst", "instBp",
    "instInfo", "instNil", "insts", "isAggregate", "isArray", "isKolvrun",
    "isPointer", "isReg", "isRegister", "isSigned", "isSingleFPAggregate", "isSpecialDouble",
    "isUnqualified", "isUnqualifiedTypeFromVar", "isVec", "isVector", "isVxWorks", "is_user",
    "items", "key", "lang", "ldoubleReg", "length", "list",
    "lo64", "locations", "lowadr", "maskReg", "maxGenericSavedStates", "maxSavedStates",
    "maxSize", "memCopyArgs", "memCopyThisArg", "memModel", "memspaces", "message",
    "method", "mode", "modes", "mspace", "name", "newReg",
    "newValue", "npc", "numAddrs", "numArgs", "numBytes", "numFormats",
    "numGenericSavedStates", "numItems", "numRecords", "numRegs", "numSavedStates", "numStackOffsets",
    "numStrings", "offset", "oldValue", "opcode", "options", "os_type",
    "out", "output", "pEventualDest", "pProcBegin_in", "pProcBegin_out", "pSubCpu",
    "pc", "procAdr", "procEndAdr", "procEndOfPrologue", "procHandle", "procHandle64",
    "procHasSourceDebugInfo", "procInfo", "procMangledName", "procOffset", "procRomDelta", "procStart",
    "procSubCpu", "procUseName", "psr", "quiet", "ramAdr", "reEntrant",
    "readOnly", "readPerms", "readThroughCPUService", "real", "record", "records",
    "reg", "regAdr", "regImageIsWordReversed", "regInfo", "regName", "regNum",
    "regSize", "regValue", "regcntx", "registers", "regnum", "regs",
    "regularReg", "report", "result", "resultsize", "ret", "retCntx",
    "retcntx", "rmtExists", "rmtOsMinorType", "rmtOsType", "rmtServerName", "savedStateLevel",
    "savedStates", "sc", "scope", "sectionFlags", "sectionName", "sections",
    "size", "slopToBegin", "slopToEnd", "sp", "space", "specials",
    "spillAdr", "spillMax", "spillReg", "src", "stackDiscontinuityExtra", "stackDiscontinuityType",
    "stackOffset", "stackOffsets", "stackalign", "strings", "subCpu", "success",
    "supportedAddressSize", "tabName", "traceStackHeight", "type", "useName", "usedReg",
    "userData", "userStuff", "usesHardwareFP", "usesHardwareSingleSoftwareDouble", "v64", "val",
    "vals", "value", "values", "vectorRegEndian", "vectorValInMemEndian", "vvc",
    "vvt", "word", "writePerms", "x",
};

// ---- Records, in dependency order ------------------------------------------

constinit const CpuFieldDesc cpu_fields_CntxRecord[] = {
    CPU_FIELD(CntxRecord, pc, CW_ADR, CM_GADR, -1, 0, nullptr, nullptr),
    CPU_FIELD(CntxRecord, sp, CW_ADR, CM_GADR, -1, 0, nullptr, nullptr),
    CPU_FIELD(CntxRecord, fp, CW_ADR, CM_GADR, -1, 0, nullptr, nullptr),
    CPU_FIELD(CntxRecord, ap, CW_ADR, CM_GADR, -1, 0, nullptr, nullptr),
    CPU_FIELD(CntxRecord, npc, CW_ADR, CM_GADR, -1, 0, nullptr, nullptr),
    CPU_FIELD(CntxRecord, csp, CW_ADR, CM_GADR, -1, 0, nullptr, nullptr),
    CPU_FIELD(CntxRecord, csa, CW_ADR, CM_GADR, -1, 0, nullptr, nullptr),
    CPU_FIELD(CntxRecord, psr, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(CntxRecord, savedStateLevel, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(CntxRecord, savedStates, CW_HANDLE, CM_HANDLE, -1, 0, nullptr, nullptr),
    CPU_FIELD(CntxRecord, numSavedStates, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(CntxRecord, maxSavedStates, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(CntxRecord, genericSavedStateLevel, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(CntxRecord, genericSavedStates, CW_HANDLE, CM_HANDLE, -1, 0, nullptr, nullptr),
    CPU_FIELD(CntxRecord, numGenericSavedStates, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(CntxRecord, maxGenericSavedStates, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(CntxRecord, fEndOfStack, CW_U4, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(CntxRecord, fEndOfMainStack, CW_U4, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(CntxRecord, fVirtualFp, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(CntxRecord, fUnknownSp, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(CntxRecord, fUnknownFp, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(CntxRecord, traceStackHeight, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(CntxRecord, fSavesState, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(CntxRecord, stackDiscontinuityType, CW_U4, CM_I32, -1, 0, nullptr, nullptr),
    CPU_FIELD(CntxRecord, stackDiscontinuityExtra, CW_U8, CM_U64, -1, 0, nullptr, nullptr),
};
// The two saved-state handles have a count of -1 although number fields stand beside them:
// numSavedStates and numGenericSavedStates are plain values here and do not turn the handles into
// lists. The flags do not share one wire form either. The fields fEndOfStack and fEndOfMainStack
// use CW_U4, while the other flags of this record use CW_U1, although the memory type is CM_BOOL
// for both kinds.
constinit const CpuRecordDesc cpu_rec_CntxRecord = CPU_RECORD(CntxRecord, CA_CONSTRUCT);

// The only member is an array of fixed length, so the length stands in the row itself and the
// count stays -1. The number 83 and the constant's name are two views of one bound and must change
// together, along with the extent of the member in the record declaration.
constinit const CpuFieldDesc cpu_fields_FunctionTable[] = {
    CPU_FIELD(FunctionTable, implemented, CW_AR, CM_U8, -1, 83, "FUNC_MaxFunctionsForCPU", nullptr),
};
constinit const CpuRecordDesc cpu_rec_FunctionTable = CPU_RECORD(FunctionTable, CA_CONSTRUCT);

// Two plain numbers and no pointers. The table is used through RegisterList, whose list row names
// the descriptor of this record as its element type.
constinit const CpuFieldDesc cpu_fields_RegisterRecord[] = {
    CPU_FIELD(RegisterRecord, regnum, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(RegisterRecord, size, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
};
// One of the few records made in block mode. A list of them is a single block from the calloc
// hook, and no constructor runs for its elements.
constinit const CpuRecordDesc cpu_rec_RegisterRecord = CPU_RECORD(RegisterRecord, CA_BLOCK);

// The 0 in the list row is the position of the count row in this table, not a length. If count
// holds 3, list has three elements of RegisterRecord. Putting a row in front of count would make
// the 0 point at the wrong field, so the number has to follow any such move.
constinit const CpuFieldDesc cpu_fields_RegisterList[] = {
    CPU_FIELD(RegisterList, count, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(RegisterList, list, CW_LIST, CM_REC, 0, 0, nullptr, &cpu_rec_RegisterRecord),
    CPU_FIELD(RegisterList, fTargetEndian, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
};
// The mode given here is for arrays of RegisterList itself. Its elements follow the mode in their
// own descriptor, so a list made with constructors can hold elements from a plain block.
constinit const CpuRecordDesc cpu_rec_RegisterList = CPU_RECORD(RegisterList, CA_CONSTRUCT);

// One instruction word with its address. The word is fixed at four bytes on the wire, while the
// address uses the address type that the other tables use too.
constinit const CpuFieldDesc cpu_fields_InstRecord[] = {
    CPU_FIELD(InstRecord, inst, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(InstRecord, adr, CW_ADR, CM_GADR, -1, 0, nullptr, nullptr),
};
constinit const CpuRecordDesc cpu_rec_InstRecord = CPU_RECORD(InstRecord, CA_CONSTRUCT);

// Built like RegisterList, with the number of elements in row 0 and the elements behind it.
// DisabledInstructions takes a record of this type as its input, since a message argument cannot
// be a list on its own.
constinit const CpuFieldDesc cpu_fields_InstList[] = {
    CPU_FIELD(InstList, count, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(InstList, list, CW_LIST, CM_REC, 0, 0, nullptr, &cpu_rec_InstRecord),
};
constinit const CpuRecordDesc cpu_rec_InstList = CPU_RECORD(InstList, CA_CONSTRUCT);

// A fixed buffer of 64 elements that is described at its full length. No row says how many of them
// are in use, so the receiver must learn that from elsewhere, for example from the cb argument
// that goes with a register request.
constinit const CpuFieldDesc cpu_fields_CharBuffer[] = {
    CPU_FIELD(CharBuffer, buffer, CW_AR, CM_I8, -1, 64, "CharBuffer_Size", nullptr),
};
constinit const CpuRecordDesc cpu_rec_CharBuffer = CPU_RECORD(CharBuffer, CA_CONSTRUCT);

// Apart from the leading flag, the rows are single bytes with the memory type CM_I8. The flag has
// the same wire type, CW_U1, so the wire type alone does not tell a flag from a small number; only
// the memory type does.
constinit const CpuFieldDesc cpu_fields_MemModelRecord[] = {
    CPU_FIELD(MemModelRecord, fSeparateAndOverlappingTextAndDataMemories, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(MemModelRecord, bytesPerAddress, CW_U1, CM_I8, -1, 0, nullptr, nullptr),
    CPU_FIELD(MemModelRecord, bytesPerRegister, CW_U1, CM_I8, -1, 0, nullptr, nullptr),
    CPU_FIELD(MemModelRecord, bytesPerVectorRegister, CW_U1, CM_I8, -1, 0, nullptr, nullptr),
    CPU_FIELD(MemModelRecord, bytesPerTextAddressUnit, CW_U1, CM_I8, -1, 0, nullptr, nullptr),
    CPU_FIELD(MemModelRecord, bytesPerDataAddressUnit, CW_U1, CM_I8, -1, 0, nullptr, nullptr),
    CPU_FIELD(MemModelRecord, bytesPerTextWord, CW_U1, CM_I8, -1, 0, nullptr, nullptr),
    CPU_FIELD(MemModelRecord, bytesPerDataWord, CW_U1, CM_I8, -1, 0, nullptr, nullptr),
    CPU_FIELD(MemModelRecord, bytesPerChar, CW_U1, CM_I8, -1, 0, nullptr, nullptr),
    CPU_FIELD(MemModelRecord, bytesPerShort, CW_U1, CM_I8, -1, 0, nullptr, nullptr),
    CPU_FIELD(MemModelRecord, bytesPerInt, CW_U1, CM_I8, -1, 0, nullptr, nullptr),
    CPU_FIELD(MemModelRecord, bytesPerLong, CW_U1, CM_I8, -1, 0, nullptr, nullptr),
    CPU_FIELD(MemModelRecord, bytesPerLongLong, CW_U1, CM_I8, -1, 0, nullptr, nullptr),
    CPU_FIELD(MemModelRecord, bytesPerFloat, CW_U1, CM_I8, -1, 0, nullptr, nullptr),
    CPU_FIELD(MemModelRecord, bytesPerDouble, CW_U1, CM_I8, -1, 0, nullptr, nullptr),
    CPU_FIELD(MemModelRecord, bytesPerLongDouble, CW_U1, CM_I8, -1, 0, nullptr, nullptr),
    CPU_FIELD(MemModelRecord, vectorRegEndian, CW_U1, CM_I8, -1, 0, nullptr, nullptr),
    CPU_FIELD(MemModelRecord, vectorValInMemEndian, CW_U1, CM_I8, -1, 0, nullptr, nullptr),
};
// This descriptor must be defined before the table of CpuRecord, which refers to it for its
// memModel member.
constinit const CpuRecordDesc cpu_rec_MemModelRecord = CPU_RECORD(MemModelRecord, CA_CONSTRUCT);

// The largest record by number of rows. Sizes and small settings take one byte, the five register
// numbers take two, and instruction values and lengths take four. The row for bigEndian is CM_I8
// and not CM_BOOL, so it is handled as a number, unlike the f-prefixed flags further down. The
// member memModel is a nested record and is described by its own table.
constinit const CpuFieldDesc cpu_fields_CpuRecord[] = {
    CPU_FIELD(CpuRecord, family, CW_U4, CM_I32, -1, 0, nullptr, nullptr),
    CPU_FIELD(CpuRecord, memModel, CW_REC, CM_REC, -1, 0, nullptr, &cpu_rec_MemModelRecord),
    CPU_FIELD(CpuRecord, cbDataPointer, CW_U1, CM_I8, -1, 0, nullptr, nullptr),
    CPU_FIELD(CpuRecord, cbTextPointer, CW_U1, CM_I8, -1, 0, nullptr, nullptr),
    CPU_FIELD(CpuRecord, cbAddress, CW_U1, CM_I8, -1, 0, nullptr, nullptr),
    CPU_FIELD(CpuRecord, cbRegister, CW_U1, CM_I8, -1, 0, nullptr, nullptr),
    CPU_FIELD(CpuRecord, cb64bitReg, CW_U1, CM_I8, -1, 0, nullptr, nullptr),
    CPU_FIELD(CpuRecord, cbFpRegister, CW_U1, CM_I8, -1, 0, nullptr, nullptr),
    CPU_FIELD(CpuRecord, PcRegNo, CW_U2, CM_U16, -1, 0, nullptr, nullptr),
    CPU_FIELD(CpuRecord, FpRegNo, CW_U2, CM_U16, -1, 0, nullptr, nullptr),
    CPU_FIELD(CpuRecord, SpRegNo, CW_U2, CM_U16, -1, 0, nullptr, nullptr),
    CPU_FIELD(CpuRecord, ApRegNo, CW_U2, CM_U16, -1, 0, nullptr, nullptr),
    CPU_FIELD(CpuRecord, CsaRegNo, CW_U2, CM_U16, -1, 0, nullptr, nullptr),
    CPU_FIELD(CpuRecord, cbChar, CW_U1, CM_I8, -1, 0, nullptr, nullptr),
    CPU_FIELD(CpuRecord, cbShort, CW_U1, CM_I8, -1, 0, nullptr, nullptr),
    CPU_FIELD(CpuRecord, cbInt, CW_U1, CM_I8, -1, 0, nullptr, nullptr),
    CPU_FIELD(CpuRecord, cbLong, CW_U1, CM_I8, -1, 0, nullptr, nullptr),
    CPU_FIELD(CpuRecord, cbLongLong, CW_U1, CM_I8, -1, 0, nullptr, nullptr),
    CPU_FIELD(CpuRecord, cbFloat, CW_U1, CM_I8, -1, 0, nullptr, nullptr),
    CPU_FIELD(CpuRecord, cbDouble, CW_U1, CM_I8, -1, 0, nullptr, nullptr),
    CPU_FIELD(CpuRecord, cbLDouble, CW_U1, CM_I8, -1, 0, nullptr, nullptr),
    CPU_FIELD(CpuRecord, bigEndian, CW_U1, CM_I8, -1, 0, nullptr, nullptr),
    CPU_FIELD(CpuRecord, alignment, CW_U1, CM_I8, -1, 0, nullptr, nullptr),
    CPU_FIELD(CpuRecord, fpc, CW_U1, CM_I8, -1, 0, nullptr, nullptr),
    CPU_FIELD(CpuRecord, stackalign, CW_U1, CM_I8, -1, 0, nullptr, nullptr),
    CPU_FIELD(CpuRecord, instBp, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(CpuRecord, cbBp, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(CpuRecord, InstUnits, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(CpuRecord, InstLen, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(CpuRecord, instNil, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(CpuRecord, fApIsFp, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(CpuRecord, fClearFp, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(CpuRecord, fIntegerOffsets, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(CpuRecord, fResumeWithPc, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(CpuRecord, fSetBitHigh, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(CpuRecord, fIntBasedSet, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(CpuRecord, fCharIsUnsigned, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(CpuRecord, fUsesFp, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(CpuRecord, fStackGrowsUp, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(CpuRecord, fUsesCspForStackDifferentiation, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(CpuRecord, fInitialized, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(CpuRecord, fCodeCrossEndian, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(CpuRecord, fCodeCrossEndianSet, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(CpuRecord, addrExtMode, CW_U4, CM_I32, -1, 0, nullptr, nullptr),
};
constinit const CpuRecordDesc cpu_rec_CpuRecord = CPU_RECORD(CpuRecord, CA_CONSTRUCT);

// Three 32-bit words give the 96 bits of the value. The length has no named constant, so nName is
// null, unlike the two other fixed arrays in these tables.
constinit const CpuFieldDesc cpu_fields_Real96[] = {
    CPU_FIELD(Real96, vals, CW_AR, CM_U32, -1, 3, nullptr, nullptr),
};
constinit const CpuRecordDesc cpu_rec_Real96 = CPU_RECORD(Real96, CA_CONSTRUCT);

// The value of stackOffset is held in eight bytes with an unsigned memory type, so a negative
// offset can only appear as its two's complement pattern. The regNum row is four bytes wide here,
// while other records use two for a field of that name.
constinit const CpuFieldDesc cpu_fields_StackOffsetRecord[] = {
    CPU_FIELD(StackOffsetRecord, procOffset, CW_ADR, CM_GADR, -1, 0, nullptr, nullptr),
    CPU_FIELD(StackOffsetRecord, stackOffset, CW_U8, CM_U64, -1, 0, nullptr, nullptr),
    CPU_FIELD(StackOffsetRecord, regNum, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
};
constinit const CpuRecordDesc cpu_rec_StackOffsetRecord = CPU_RECORD(StackOffsetRecord, CA_CONSTRUCT);

// The count of 19 in the stackOffsets row is the position of numStackOffsets, counted from 0 at
// procHandle. A row added or removed above it shifts that position, and the number must be
// adjusted by hand, because the compiler cannot notice the mistake. Three values exist in two
// widths: RSO, frameSize and procHandle take four bytes, and RSO64, frameSize64 and procHandle64
// take eight, so a value above 32 bits fits only into the second form.
constinit const CpuFieldDesc cpu_fields_ProcInfoRecord[] = {
    CPU_FIELD(ProcInfoRecord, procHandle, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(ProcInfoRecord, procAdr, CW_ADR, CM_GADR, -1, 0, nullptr, nullptr),
    CPU_FIELD(ProcInfoRecord, procEndAdr, CW_ADR, CM_GADR, -1, 0, nullptr, nullptr),
    CPU_FIELD(ProcInfoRecord, procRomDelta, CW_ADR, CM_GADR, -1, 0, nullptr, nullptr),
    CPU_FIELD(ProcInfoRecord, procHasSourceDebugInfo, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(ProcInfoRecord, procEndOfPrologue, CW_ADR, CM_GADR, -1, 0, nullptr, nullptr),
    CPU_FIELD(ProcInfoRecord, hasDebugInfo, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(ProcInfoRecord, hasFrameSize, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(ProcInfoRecord, RSO, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(ProcInfoRecord, RSM, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(ProcInfoRecord, FSM, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(ProcInfoRecord, frameSize, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(ProcInfoRecord, procMangledName, CW_STR, CM_TEXT, -1, 0, nullptr, nullptr),
    CPU_FIELD(ProcInfoRecord, procUseName, CW_STR, CM_TEXT, -1, 0, nullptr, nullptr),
    CPU_FIELD(ProcInfoRecord, abiExtra, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(ProcInfoRecord, procSubCpu, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(ProcInfoRecord, fIsVarArgs, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(ProcInfoRecord, RSO64, CW_U8, CM_U64, -1, 0, nullptr, nullptr),
    CPU_FIELD(ProcInfoRecord, frameSize64, CW_U8, CM_U64, -1, 0, nullptr, nullptr),
    CPU_FIELD(ProcInfoRecord, numStackOffsets, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(ProcInfoRecord, stackOffsets, CW_LIST, CM_REC, 19, 0, nullptr, &cpu_rec_StackOffsetRecord),
    CPU_FIELD(ProcInfoRecord, procHandle64, CW_U8, CM_U64, -1, 0, nullptr, nullptr),
    CPU_FIELD(ProcInfoRecord, dbgVersion, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(ProcInfoRecord, fIsClassMethod, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(ProcInfoRecord, fIsStaticClassMethod, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(ProcInfoRecord, fIsLinkOnce, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(ProcInfoRecord, fIsVirtual, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(ProcInfoRecord, fReturnPointerLowered, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(ProcInfoRecord, fIsOptimized, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(ProcInfoRecord, fIsDelayedFrame, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
};
// Several messages use this descriptor, both as an input and as a result. A row added to the table
// above therefore changes the format of each of them at once.
constinit const CpuRecordDesc cpu_rec_ProcInfoRecord = CPU_RECORD(ProcInfoRecord, CA_CONSTRUCT);

// Bytes of variable length, with their number in row 0. The element type is a plain byte, so the
// row needs no record descriptor, in contrast to a list of records. A count of 5 means five bytes,
// whatever the size of the values that they make up.
constinit const CpuFieldDesc cpu_fields_ValueBlock[] = {
    CPU_FIELD(ValueBlock, numBytes, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(ValueBlock, block, CW_DAR, CM_U8, 0, 0, nullptr, nullptr),
};
// The general container for raw data in these tables. It carries saved state, memory blocks and
// register values, so a change to it reaches requests and host functions alike.
constinit const CpuRecordDesc cpu_rec_ValueBlock = CPU_RECORD(ValueBlock, CA_CONSTRUCT);

// The two flags have the memory type CM_U8 here, while the flags in most other records are
// CM_BOOL. The type has to match the declaration of the member, because the generic code accesses
// memory by this code and an offset and gets no help from the type system.
constinit const CpuFieldDesc cpu_fields_CallProcArgInfo[] = {
    CPU_FIELD(CallProcArgInfo, vvc, CW_U4, CM_I32, -1, 0, nullptr, nullptr),
    CPU_FIELD(CallProcArgInfo, vvt, CW_U4, CM_I32, -1, 0, nullptr, nullptr),
    CPU_FIELD(CallProcArgInfo, byteSize, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(CallProcArgInfo, fIsSigned, CW_U1, CM_U8, -1, 0, nullptr, nullptr),
    CPU_FIELD(CallProcArgInfo, fIsEnum, CW_U1, CM_U8, -1, 0, nullptr, nullptr),
    CPU_FIELD(CallProcArgInfo, byteSize64, CW_U8, CM_U64, -1, 0, nullptr, nullptr),
};
constinit const CpuRecordDesc cpu_rec_CallProcArgInfo = CPU_RECORD(CallProcArgInfo, CA_CONSTRUCT);

// The record nests CallProcArgInfo as its first row. The same description serves the elements of
// the args list in CallProcInput and the single reEntrant member there, so both are read and
// written in the same way.
constinit const CpuFieldDesc cpu_fields_CallProcArg[] = {
    CPU_FIELD(CallProcArg, info, CW_REC, CM_REC, -1, 0, nullptr, &cpu_rec_CallProcArgInfo),
    CPU_FIELD(CallProcArg, alignment, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(CallProcArg, bt, CW_U4, CM_I32, -1, 0, nullptr, nullptr),
    CPU_FIELD(CallProcArg, btIsSimpleType, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(CallProcArg, isArray, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(CallProcArg, isUnqualifiedTypeFromVar, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(CallProcArg, isSingleFPAggregate, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(CallProcArg, hasFloatMember, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(CallProcArg, extraTypeInfo, CW_STR, CM_TEXT, -1, 0, nullptr, nullptr),
};
constinit const CpuRecordDesc cpu_rec_CallProcArg = CPU_RECORD(CallProcArg, CA_CONSTRUCT);

// The result side of one argument: a flag, a destination and the piece of the input it comes from.
// The size appears as inputSize in four bytes and as inputSize64 in eight; they are separate
// fields with separate tags, and filling one does not fill the other.
constinit const CpuFieldDesc cpu_fields_CallProcLocation[] = {
    CPU_FIELD(CallProcLocation, isReg, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(CallProcLocation, address, CW_ADR, CM_GADR, -1, 0, nullptr, nullptr),
    CPU_FIELD(CallProcLocation, memCopyThisArg, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(CallProcLocation, fUser1, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(CallProcLocation, copyAddress, CW_ADR, CM_GADR, -1, 0, nullptr, nullptr),
    CPU_FIELD(CallProcLocation, copySize, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(CallProcLocation, copyAlignment, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(CallProcLocation, bitShiftRight, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(CallProcLocation, inputArg, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(CallProcLocation, inputSize, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(CallProcLocation, inputOffset, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(CallProcLocation, inputSize64, CW_U8, CM_U64, -1, 0, nullptr, nullptr),
};
constinit const CpuRecordDesc cpu_rec_CallProcLocation = CPU_RECORD(CallProcLocation, CA_CONSTRUCT);

// The args row takes its length from position 2, which is numArgs. The second number,
// firstUnnamedArgument, is an ordinary value and does not split the list. The members reEntrant
// and acntx are single nested records and do not depend on numArgs, so they are described even
// when the list is empty.
constinit const CpuFieldDesc cpu_fields_CallProcInput[] = {
    CPU_FIELD(CallProcInput, procAdr, CW_ADR, CM_GADR, -1, 0, nullptr, nullptr),
    CPU_FIELD(CallProcInput, adrCall, CW_ADR, CM_GADR, -1, 0, nullptr, nullptr),
    CPU_FIELD(CallProcInput, numArgs, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(CallProcInput, firstUnnamedArgument, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(CallProcInput, args, CW_LIST, CM_REC, 2, 0, nullptr, &cpu_rec_CallProcArg),
    CPU_FIELD(CallProcInput, reEntrant, CW_REC, CM_REC, -1, 0, nullptr, &cpu_rec_CallProcArg),
    CPU_FIELD(CallProcInput, acntx, CW_REC, CM_REC, -1, 0, nullptr, &cpu_rec_CntxRecord),
    CPU_FIELD(CallProcInput, usesHardwareFP, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(CallProcInput, usesHardwareSingleSoftwareDouble, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(CallProcInput, lang, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(CallProcInput, fputype, CW_STR, CM_TEXT, -1, 0, nullptr, nullptr),
    CPU_FIELD(CallProcInput, fputypeSet, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
};
constinit const CpuRecordDesc cpu_rec_CallProcInput = CPU_RECORD(CallProcInput, CA_CONSTRUCT);

// Here numArgs stands in row 1, so the locations row gives 1 as its count, where the args row of
// the input record gives 2 for a field of the same name. The positions are local to each table and
// cannot be copied between them.
constinit const CpuFieldDesc cpu_fields_CallProcOutput[] = {
    CPU_FIELD(CallProcOutput, memCopyArgs, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(CallProcOutput, numArgs, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(CallProcOutput, locations, CW_LIST, CM_REC, 1, 0, nullptr, &cpu_rec_CallProcLocation),
    CPU_FIELD(CallProcOutput, reEntrant, CW_REC, CM_REC, -1, 0, nullptr, &cpu_rec_CallProcLocation),
    CPU_FIELD(CallProcOutput, retCntx, CW_REC, CM_REC, -1, 0, nullptr, &cpu_rec_CntxRecord),
    CPU_FIELD(CallProcOutput, failureReport, CW_STR, CM_TEXT, -1, 0, nullptr, nullptr),
    CPU_FIELD(CallProcOutput, fSpillArguments, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(CallProcOutput, spillReg, CW_U2, CM_U16, -1, 0, nullptr, nullptr),
    CPU_FIELD(CallProcOutput, spillMax, CW_U2, CM_U16, -1, 0, nullptr, nullptr),
    CPU_FIELD(CallProcOutput, spillAdr, CW_ADR, CM_GADR, -1, 0, nullptr, nullptr),
    CPU_FIELD(CallProcOutput, fMultipleLocations, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
};
constinit const CpuRecordDesc cpu_rec_CallProcOutput = CPU_RECORD(CallProcOutput, CA_CONSTRUCT);

// Both current and bottom are complete context records, so this input holds two sets of the same
// field names. They stay apart because each set is nested under its own field. RSO and FRAME_SIZE
// are given in four bytes and again as RSO64 and FRAME_SIZE64 in eight.
constinit const CpuFieldDesc cpu_fields_DoRegChipSpecificInput[] = {
    CPU_FIELD(DoRegChipSpecificInput, current, CW_REC, CM_REC, -1, 0, nullptr, &cpu_rec_CntxRecord),
    CPU_FIELD(DoRegChipSpecificInput, bottom, CW_REC, CM_REC, -1, 0, nullptr, &cpu_rec_CntxRecord),
    CPU_FIELD(DoRegChipSpecificInput, procStart, CW_ADR, CM_GADR, -1, 0, nullptr, nullptr),
    CPU_FIELD(DoRegChipSpecificInput, RSM, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(DoRegChipSpecificInput, RSO, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(DoRegChipSpecificInput, FRSM, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(DoRegChipSpecificInput, FRAME_SIZE, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(DoRegChipSpecificInput, dadrRegBase, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(DoRegChipSpecificInput, maskReg, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(DoRegChipSpecificInput, regNum, CW_U2, CM_U16, -1, 0, nullptr, nullptr),
    CPU_FIELD(DoRegChipSpecificInput, hasInfo, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(DoRegChipSpecificInput, hasFrameSize, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(DoRegChipSpecificInput, bt, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(DoRegChipSpecificInput, RSO64, CW_U8, CM_U64, -1, 0, nullptr, nullptr),
    CPU_FIELD(DoRegChipSpecificInput, FRAME_SIZE64, CW_U8, CM_U64, -1, 0, nullptr, nullptr),
};
constinit const CpuRecordDesc cpu_rec_DoRegChipSpecificInput = CPU_RECORD(DoRegChipSpecificInput, CA_CONSTRUCT);

// The names dadrRegBase and maskReg occur in the input record as well and have the same tags and
// types there, so a value can be passed in, changed and handed back under one name.
constinit const CpuFieldDesc cpu_fields_DoRegChipSpecificOutput[] = {
    CPU_FIELD(DoRegChipSpecificOutput, adrRet, CW_ADR, CM_GADR, -1, 0, nullptr, nullptr),
    CPU_FIELD(DoRegChipSpecificOutput, dadrRegBase, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(DoRegChipSpecificOutput, maskReg, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(DoRegChipSpecificOutput, floatToDouble, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(DoRegChipSpecificOutput, floatToReal96, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(DoRegChipSpecificOutput, regImageIsWordReversed, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
};
constinit const CpuRecordDesc cpu_rec_DoRegChipSpecificOutput = CPU_RECORD(DoRegChipSpecificOutput, CA_CONSTRUCT);

// Two texts, an address and three flags. Texts need no length row, because CW_STR with CM_TEXT
// describes a string as one value.
constinit const CpuFieldDesc cpu_fields_ConvertAssemblyInput[] = {
    CPU_FIELD(ConvertAssemblyInput, assem, CW_STR, CM_TEXT, -1, 0, nullptr, nullptr),
    CPU_FIELD(ConvertAssemblyInput, options, CW_STR, CM_TEXT, -1, 0, nullptr, nullptr),
    CPU_FIELD(ConvertAssemblyInput, adr, CW_ADR, CM_GADR, -1, 0, nullptr, nullptr),
    CPU_FIELD(ConvertAssemblyInput, fForce, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(ConvertAssemblyInput, fShowCmd, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(ConvertAssemblyInput, fAlwaysShowOutput, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
};
constinit const CpuRecordDesc cpu_rec_ConvertAssemblyInput = CPU_RECORD(ConvertAssemblyInput, CA_CONSTRUCT);

// The number of bytes is in row 1, and it is a single byte. One result can therefore describe at
// most 255 bytes, although the array itself is of variable length. Longer output would need a
// wider length member in the record and a wider type in its row.
constinit const CpuFieldDesc cpu_fields_ConvertAssemblyOutput[] = {
    CPU_FIELD(ConvertAssemblyOutput, report, CW_STR, CM_TEXT, -1, 0, nullptr, nullptr),
    CPU_FIELD(ConvertAssemblyOutput, length, CW_U1, CM_U8, -1, 0, nullptr, nullptr),
    CPU_FIELD(ConvertAssemblyOutput, bytes, CW_DAR, CM_U8, 1, 0, nullptr, nullptr),
    CPU_FIELD(ConvertAssemblyOutput, fDefaultOutputIsBigEndian, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
};
constinit const CpuRecordDesc cpu_rec_ConvertAssemblyOutput = CPU_RECORD(ConvertAssemblyOutput, CA_CONSTRUCT);

// The offset row has the address type, so it is as wide as begin and end. Other messages use the
// name offset for a four-byte or two-byte value; the name fixes only the tag, and the type belongs
// to the table in which the row stands.
constinit const CpuFieldDesc cpu_fields_SectionInfoRecord[] = {
    CPU_FIELD(SectionInfoRecord, execName, CW_STR, CM_TEXT, -1, 0, nullptr, nullptr),
    CPU_FIELD(SectionInfoRecord, begin, CW_ADR, CM_GADR, -1, 0, nullptr, nullptr),
    CPU_FIELD(SectionInfoRecord, end, CW_ADR, CM_GADR, -1, 0, nullptr, nullptr),
    CPU_FIELD(SectionInfoRecord, offset, CW_ADR, CM_GADR, -1, 0, nullptr, nullptr),
    CPU_FIELD(SectionInfoRecord, sectionName, CW_STR, CM_TEXT, -1, 0, nullptr, nullptr),
    CPU_FIELD(SectionInfoRecord, sectionFlags, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
};
constinit const CpuRecordDesc cpu_rec_SectionInfoRecord = CPU_RECORD(SectionInfoRecord, CA_CONSTRUCT);

// The only list of SectionInfoRecord. Single sections are returned with the element record
// directly, so a caller that asks for one section does not have to unpack a list of one.
constinit const CpuFieldDesc cpu_fields_SectionInfoList[] = {
    CPU_FIELD(SectionInfoList, numRecords, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(SectionInfoList, records, CW_LIST, CM_REC, 0, 0, nullptr, &cpu_rec_SectionInfoRecord),
};
constinit const CpuRecordDesc cpu_rec_SectionInfoList = CPU_RECORD(SectionInfoList, CA_CONSTRUCT);

// Nested in CpuInfoOutput as coreInfo, so this descriptor must come before that table.
constinit const CpuFieldDesc cpu_fields_CoreInfoRecord[] = {
    CPU_FIELD(CoreInfoRecord, cpuIndex, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(CoreInfoRecord, name, CW_STR, CM_TEXT, -1, 0, nullptr, nullptr),
    CPU_FIELD(CoreInfoRecord, supportedAddressSize, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
};
constinit const CpuRecordDesc cpu_rec_CoreInfoRecord = CPU_RECORD(CoreInfoRecord, CA_CONSTRUCT);

// The result of GetCpuInfo. The two endian rows are flags of one byte, not numbers that name a
// byte order. Since coreInfo is a nested record, its fields can be extended in their own table
// without touching this one.
constinit const CpuFieldDesc cpu_fields_CpuInfoOutput[] = {
    CPU_FIELD(CpuInfoOutput, cpuType, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(CpuInfoOutput, cpuMinorType, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(CpuInfoOutput, cpuMinorSeries, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(CpuInfoOutput, cpuCoProcType, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(CpuInfoOutput, cpuEndian, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(CpuInfoOutput, hostEndian, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(CpuInfoOutput, rmtOsType, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(CpuInfoOutput, rmtOsMinorType, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(CpuInfoOutput, rmtServerName, CW_STR, CM_TEXT, -1, 0, nullptr, nullptr),
    CPU_FIELD(CpuInfoOutput, fIsTraceCoreFile, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(CpuInfoOutput, coreInfo, CW_REC, CM_REC, -1, 0, nullptr, &cpu_rec_CoreInfoRecord),
    CPU_FIELD(CpuInfoOutput, fileAddrMode, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(CpuInfoOutput, analyzeExecFileOutput, CW_STR, CM_TEXT, -1, 0, nullptr, nullptr),
};
constinit const CpuRecordDesc cpu_rec_CpuInfoOutput = CPU_RECORD(CpuInfoOutput, CA_CONSTRUCT);

// Four register names and one more in usedReg travel as texts, not as register numbers, so they do
// not depend on any numbering. The flags between them are independent values of one byte each.
constinit const CpuFieldDesc cpu_fields_FPReturnInfoOutput[] = {
    CPU_FIELD(FPReturnInfoOutput, hardwareReg, CW_STR, CM_TEXT, -1, 0, nullptr, nullptr),
    CPU_FIELD(FPReturnInfoOutput, regularReg, CW_STR, CM_TEXT, -1, 0, nullptr, nullptr),
    CPU_FIELD(FPReturnInfoOutput, doubleReg, CW_STR, CM_TEXT, -1, 0, nullptr, nullptr),
    CPU_FIELD(FPReturnInfoOutput, ldoubleReg, CW_STR, CM_TEXT, -1, 0, nullptr, nullptr),
    CPU_FIELD(FPReturnInfoOutput, doSpecial, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(FPReturnInfoOutput, doNotCache, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(FPReturnInfoOutput, fUser1, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(FPReturnInfoOutput, fUser2, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(FPReturnInfoOutput, usedReg, CW_STR, CM_TEXT, -1, 0, nullptr, nullptr),
    CPU_FIELD(FPReturnInfoOutput, isSpecialDouble, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
};
constinit const CpuRecordDesc cpu_rec_FPReturnInfoOutput = CPU_RECORD(FPReturnInfoOutput, CA_CONSTRUCT);

// Six addresses and a flag. GetSpecialAdrs asks for this record to be preset before the call, so
// the fields have defined values even when the function sets only some of them.
constinit const CpuFieldDesc cpu_fields_SpecialAdrsRecord[] = {
    CPU_FIELD(SpecialAdrsRecord, adrStartLow, CW_ADR, CM_GADR, -1, 0, nullptr, nullptr),
    CPU_FIELD(SpecialAdrsRecord, adrStartHigh, CW_ADR, CM_GADR, -1, 0, nullptr, nullptr),
    CPU_FIELD(SpecialAdrsRecord, adrBreak, CW_ADR, CM_GADR, -1, 0, nullptr, nullptr),
    CPU_FIELD(SpecialAdrsRecord, adrBreak2, CW_ADR, CM_GADR, -1, 0, nullptr, nullptr),
    CPU_FIELD(SpecialAdrsRecord, adrCall, CW_ADR, CM_GADR, -1, 0, nullptr, nullptr),
    CPU_FIELD(SpecialAdrsRecord, adrCall2, CW_ADR, CM_GADR, -1, 0, nullptr, nullptr),
    CPU_FIELD(SpecialAdrsRecord, isVxWorks, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
};
constinit const CpuRecordDesc cpu_rec_SpecialAdrsRecord = CPU_RECORD(SpecialAdrsRecord, CA_CONSTRUCT);

// The opcode bytes take their number from row 1. That length has four bytes here, while the length
// of ConvertAssemblyOutput has one, so the two tables have different limits although the field
// name is the same.
constinit const CpuFieldDesc cpu_fields_DisassembleInput[] = {
    CPU_FIELD(DisassembleInput, address, CW_ADR, CM_GADR, -1, 0, nullptr, nullptr),
    CPU_FIELD(DisassembleInput, length, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(DisassembleInput, opcode, CW_DAR, CM_U8, 1, 0, nullptr, nullptr),
    CPU_FIELD(DisassembleInput, subCpu, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
};
constinit const CpuRecordDesc cpu_rec_DisassembleInput = CPU_RECORD(DisassembleInput, CA_CONSTRUCT);

// The value of actualLength goes back next to the text and can differ from the length that was
// passed in, so a caller that walks through code should step by this value and not by its own.
constinit const CpuFieldDesc cpu_fields_DisassembleOutput[] = {
    CPU_FIELD(DisassembleOutput, disassembly, CW_STR, CM_TEXT, -1, 0, nullptr, nullptr),
    CPU_FIELD(DisassembleOutput, actualLength, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
};
constinit const CpuRecordDesc cpu_rec_DisassembleOutput = CPU_RECORD(DisassembleOutput, CA_CONSTRUCT);

// The rows readThroughCPUService and readOnly are four-byte numbers with the memory type CM_U32
// and not CM_BOOL, so they are copied as they are and are not reduced to one or zero by their
// type.
constinit const CpuFieldDesc cpu_fields_MemSpaceInfo[] = {
    CPU_FIELD(MemSpaceInfo, id, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(MemSpaceInfo, name, CW_STR, CM_TEXT, -1, 0, nullptr, nullptr),
    CPU_FIELD(MemSpaceInfo, bytesPerAddressUnit, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(MemSpaceInfo, readThroughCPUService, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(MemSpaceInfo, readOnly, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
};
constinit const CpuRecordDesc cpu_rec_MemSpaceInfo = CPU_RECORD(MemSpaceInfo, CA_CONSTRUCT);

// A list with its length in row 0. GetMemorySpaceInfo returns it, and with no memory spaces to
// report the count is 0 and the list may be null.
constinit const CpuFieldDesc cpu_fields_MemSpaceInfoList[] = {
    CPU_FIELD(MemSpaceInfoList, count, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(MemSpaceInfoList, list, CW_LIST, CM_REC, 0, 0, nullptr, &cpu_rec_MemSpaceInfo),
};
constinit const CpuRecordDesc cpu_rec_MemSpaceInfoList = CPU_RECORD(MemSpaceInfoList, CA_CONSTRUCT);

// The type code bt is CM_U32 here, while CallProcArg and ConvertFloatInput hold a field of that
// name as CM_I32. The wire type is CW_U4 in each case, so the bytes are the same and only their
// reading in memory differs.
constinit const CpuFieldDesc cpu_fields_StructReturnInput[] = {
    CPU_FIELD(StructReturnInput, regNum, CW_U2, CM_U16, -1, 0, nullptr, nullptr),
    CPU_FIELD(StructReturnInput, regSize, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(StructReturnInput, bt, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(StructReturnInput, cb, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(StructReturnInput, isVector, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(StructReturnInput, isPointer, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(StructReturnInput, fUser1, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
};
constinit const CpuRecordDesc cpu_rec_StructReturnInput = CPU_RECORD(StructReturnInput, CA_CONSTRUCT);

// Only the fixed 64-element buffer comes back. The number of useful bytes is not repeated, and the
// caller has to know it from the cb that it sent.
constinit const CpuFieldDesc cpu_fields_StructReturnOutput[] = {
    CPU_FIELD(StructReturnOutput, values, CW_REC, CM_REC, -1, 0, nullptr, &cpu_rec_CharBuffer),
};
constinit const CpuRecordDesc cpu_rec_StructReturnOutput = CPU_RECORD(StructReturnOutput, CA_CONSTRUCT);

// Three names, an address and the properties of one register, passed to the host by AddReg. The
// rows method, readPerms and writePerms are CM_I32, so negative values are possible there, in
// contrast to regSize and mspace.
constinit const CpuFieldDesc cpu_fields_RegInfoRecord[] = {
    CPU_FIELD(RegInfoRecord, regName, CW_STR, CM_TEXT, -1, 0, nullptr, nullptr),
    CPU_FIELD(RegInfoRecord, tabName, CW_STR, CM_TEXT, -1, 0, nullptr, nullptr),
    CPU_FIELD(RegInfoRecord, grpName, CW_STR, CM_TEXT, -1, 0, nullptr, nullptr),
    CPU_FIELD(RegInfoRecord, regAdr, CW_ADR, CM_GADR, -1, 0, nullptr, nullptr),
    CPU_FIELD(RegInfoRecord, regSize, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(RegInfoRecord, mspace, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(RegInfoRecord, method, CW_U4, CM_I32, -1, 0, nullptr, nullptr),
    CPU_FIELD(RegInfoRecord, readPerms, CW_U4, CM_I32, -1, 0, nullptr, nullptr),
    CPU_FIELD(RegInfoRecord, writePerms, CW_U4, CM_I32, -1, 0, nullptr, nullptr),
    CPU_FIELD(RegInfoRecord, type, CW_STR, CM_TEXT, -1, 0, nullptr, nullptr),
};
constinit const CpuRecordDesc cpu_rec_RegInfoRecord = CPU_RECORD(RegInfoRecord, CA_CONSTRUCT);

// The size of the value is a single byte, which is enough because the answer holds one value of at
// most eight bytes.
constinit const CpuFieldDesc cpu_fields_ReadMemoryInput[] = {
    CPU_FIELD(ReadMemoryInput, space, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(ReadMemoryInput, addr, CW_ADR, CM_GADR, -1, 0, nullptr, nullptr),
    CPU_FIELD(ReadMemoryInput, size, CW_U1, CM_U8, -1, 0, nullptr, nullptr),
};
constinit const CpuRecordDesc cpu_rec_ReadMemoryInput = CPU_RECORD(ReadMemoryInput, CA_CONSTRUCT);

// The value comes back in eight bytes whatever size was asked for, and no row repeats that size.
// The caller has to narrow the result by the size it sent.
constinit const CpuFieldDesc cpu_fields_ReadMemoryOutput[] = {
    CPU_FIELD(ReadMemoryOutput, v64, CW_U8, CM_U64, -1, 0, nullptr, nullptr),
};
constinit const CpuRecordDesc cpu_rec_ReadMemoryOutput = CPU_RECORD(ReadMemoryOutput, CA_CONSTRUCT);

// Count and size are separate: count is a four-byte number and size a single byte. The answer
// states its length in bytes, so the two must be multiplied for a comparison; 10 elements of size
// 4 make 40 bytes.
constinit const CpuFieldDesc cpu_fields_ReadBlockInput[] = {
    CPU_FIELD(ReadBlockInput, space, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(ReadBlockInput, addr, CW_ADR, CM_GADR, -1, 0, nullptr, nullptr),
    CPU_FIELD(ReadBlockInput, count, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(ReadBlockInput, size, CW_U1, CM_U8, -1, 0, nullptr, nullptr),
};
constinit const CpuRecordDesc cpu_rec_ReadBlockInput = CPU_RECORD(ReadBlockInput, CA_CONSTRUCT);

// The row resultsize gives the number of bytes in result and stands in row 0 for that purpose. It
// can be compared with what was asked for, since the answer has its own length.
constinit const CpuFieldDesc cpu_fields_ReadBlockOutput[] = {
    CPU_FIELD(ReadBlockOutput, resultsize, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(ReadBlockOutput, result, CW_DAR, CM_U8, 0, 0, nullptr, nullptr),
};
constinit const CpuRecordDesc cpu_rec_ReadBlockOutput = CPU_RECORD(ReadBlockOutput, CA_CONSTRUCT);

constinit const CpuFieldDesc cpu_fields_MemoryFormatsInput[] = {
    CPU_FIELD(MemoryFormatsInput, space, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
};
constinit const CpuRecordDesc cpu_rec_MemoryFormatsInput = CPU_RECORD(MemoryFormatsInput, CA_CONSTRUCT);

// A list whose elements are texts. There is no record behind an element, so the descriptor pointer
// is null and the memory type CM_TEXT alone says how an element is stored and released.
constinit const CpuFieldDesc cpu_fields_MemoryFormatsOutput[] = {
    CPU_FIELD(MemoryFormatsOutput, numFormats, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(MemoryFormatsOutput, formats, CW_LIST, CM_TEXT, 0, 0, nullptr, nullptr),
};
constinit const CpuRecordDesc cpu_rec_MemoryFormatsOutput = CPU_RECORD(MemoryFormatsOutput, CA_CONSTRUCT);

// The list addrs takes its length from position 2, numAddrs. Its elements are plain addresses, so
// this is a list without an element descriptor. The row addrsPerRow is an ordinary value and has
// no part in the length.
constinit const CpuFieldDesc cpu_fields_FormatMemoryInput[] = {
    CPU_FIELD(FormatMemoryInput, formatName, CW_STR, CM_TEXT, -1, 0, nullptr, nullptr),
    CPU_FIELD(FormatMemoryInput, space, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(FormatMemoryInput, numAddrs, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(FormatMemoryInput, addrs, CW_LIST, CM_GADR, 2, 0, nullptr, nullptr),
    CPU_FIELD(FormatMemoryInput, addrsPerRow, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
};
constinit const CpuRecordDesc cpu_rec_FormatMemoryInput = CPU_RECORD(FormatMemoryInput, CA_CONSTRUCT);

// Has the same shape as MemoryFormatsOutput: a number in row 0 and as many texts behind it. The
// number of texts need not match the number of addresses in the request, since it is stated
// separately.
constinit const CpuFieldDesc cpu_fields_FormatMemoryOutput[] = {
    CPU_FIELD(FormatMemoryOutput, numStrings, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(FormatMemoryOutput, strings, CW_LIST, CM_TEXT, 0, 0, nullptr, nullptr),
};
constinit const CpuRecordDesc cpu_rec_FormatMemoryOutput = CPU_RECORD(FormatMemoryOutput, CA_CONSTRUCT);

// A pair of texts. Both members are pointers or text objects that no constructor prepares, since a
// list of pairs is made as a block.
constinit const CpuFieldDesc cpu_fields_AttrRecord[] = {
    CPU_FIELD(AttrRecord, key, CW_STR, CM_TEXT, -1, 0, nullptr, nullptr),
    CPU_FIELD(AttrRecord, value, CW_STR, CM_TEXT, -1, 0, nullptr, nullptr),
};
// Block mode means that the release function calls the destructor of each pair before it frees the
// memory. The texts are released there, so the count passed on release must be the count of the
// list.
constinit const CpuRecordDesc cpu_rec_AttrRecord = CPU_RECORD(AttrRecord, CA_BLOCK);

// Each direction of ExchangeAttrs carries one such list, wrapped in a record of its own.
constinit const CpuFieldDesc cpu_fields_AttrList[] = {
    CPU_FIELD(AttrList, numItems, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(AttrList, items, CW_LIST, CM_REC, 0, 0, nullptr, &cpu_rec_AttrRecord),
};
constinit const CpuRecordDesc cpu_rec_AttrList = CPU_RECORD(AttrList, CA_CONSTRUCT);

// One mode with the name used in code, the name to be shown and a number. SetAsmMode takes c_name
// and value, not display_name, so the text meant for display never has to be parsed back.
constinit const CpuFieldDesc cpu_fields_AsmModeRecord[] = {
    CPU_FIELD(AsmModeRecord, c_name, CW_STR, CM_TEXT, -1, 0, nullptr, nullptr),
    CPU_FIELD(AsmModeRecord, display_name, CW_STR, CM_TEXT, -1, 0, nullptr, nullptr),
    CPU_FIELD(AsmModeRecord, value, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
};
constinit const CpuRecordDesc cpu_rec_AsmModeRecord = CPU_RECORD(AsmModeRecord, CA_BLOCK);

// The elements are called data here and not list, so the row has the tag of data. The count still
// refers to row 0, because what matters is the position and not the name.
constinit const CpuFieldDesc cpu_fields_AsmModeList[] = {
    CPU_FIELD(AsmModeList, count, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(AsmModeList, data, CW_LIST, CM_REC, 0, 0, nullptr, &cpu_rec_AsmModeRecord),
};
constinit const CpuRecordDesc cpu_rec_AsmModeList = CPU_RECORD(AsmModeList, CA_CONSTRUCT);

// Wraps a single AttrList. The wrapper gives the list a name that tells the direction, and it
// leaves room for more fields without a change to the message.
constinit const CpuFieldDesc cpu_fields_ExchangeAttrsInput[] = {
    CPU_FIELD(ExchangeAttrsInput, debuggerAttrs, CW_REC, CM_REC, -1, 0, nullptr, &cpu_rec_AttrList),
};
constinit const CpuRecordDesc cpu_rec_ExchangeAttrsInput = CPU_RECORD(ExchangeAttrsInput, CA_CONSTRUCT);

constinit const CpuFieldDesc cpu_fields_ExchangeAttrsOutput[] = {
    CPU_FIELD(ExchangeAttrsOutput, cpuServiceAttrs, CW_REC, CM_REC, -1, 0, nullptr, &cpu_rec_AttrList),
};
constinit const CpuRecordDesc cpu_rec_ExchangeAttrsOutput = CPU_RECORD(ExchangeAttrsOutput, CA_CONSTRUCT);

// Two halves of 64 bits, with the low half first. Each half is converted as a number of its own,
// so the order of the halves comes from the names and not from the byte order of a machine. The
// value 2 to the power of 64 has lo64 at 0 and hi64 at 1.
constinit const CpuFieldDesc cpu_fields_Uint128[] = {
    CPU_FIELD(Uint128, lo64, CW_U8, CM_U64, -1, 0, nullptr, nullptr),
    CPU_FIELD(Uint128, hi64, CW_U8, CM_U64, -1, 0, nullptr, nullptr),
};
constinit const CpuRecordDesc cpu_rec_Uint128 = CPU_RECORD(Uint128, CA_CONSTRUCT);

// The buffer in values is always described at 64 elements, and cb says how much of it counts. The
// flag fFromHostToRemote gives the direction, so one request serves both conversions and no second
// message is needed.
constinit const CpuFieldDesc cpu_fields_ConvertFloatInput[] = {
    CPU_FIELD(ConvertFloatInput, bt, CW_U4, CM_I32, -1, 0, nullptr, nullptr),
    CPU_FIELD(ConvertFloatInput, cb, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(ConvertFloatInput, isRegister, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(ConvertFloatInput, fFromHostToRemote, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(ConvertFloatInput, fputype, CW_STR, CM_TEXT, -1, 0, nullptr, nullptr),
    CPU_FIELD(ConvertFloatInput, values, CW_REC, CM_REC, -1, 0, nullptr, &cpu_rec_CharBuffer),
    CPU_FIELD(ConvertFloatInput, regImageIsWordReversed, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
};
constinit const CpuRecordDesc cpu_rec_ConvertFloatInput = CPU_RECORD(ConvertFloatInput, CA_CONSTRUCT);

constinit const CpuFieldDesc cpu_fields_ConvertFloatOutput[] = {
    CPU_FIELD(ConvertFloatOutput, values, CW_REC, CM_REC, -1, 0, nullptr, &cpu_rec_CharBuffer),
};
constinit const CpuRecordDesc cpu_rec_ConvertFloatOutput = CPU_RECORD(ConvertFloatOutput, CA_CONSTRUCT);

// Holds RSO and FRAME_SIZE in eight bytes. The names are those of the four-byte arguments of
// RegSaveInfoFAdr, so the tags are the same, but the two sets do not collide, because these are
// nested in a record. The leading flag tells whether the rest has been filled in.
constinit const CpuFieldDesc cpu_fields_RegSaveInfo[] = {
    CPU_FIELD(RegSaveInfo, infoIsSet, CW_U1, CM_BOOL, -1, 0, nullptr, nullptr),
    CPU_FIELD(RegSaveInfo, RSO, CW_U8, CM_U64, -1, 0, nullptr, nullptr),
    CPU_FIELD(RegSaveInfo, FRAME_SIZE, CW_U8, CM_U64, -1, 0, nullptr, nullptr),
};
constinit const CpuRecordDesc cpu_rec_RegSaveInfo = CPU_RECORD(RegSaveInfo, CA_CONSTRUCT);

// A register number with its value as a block of bytes, so that registers of different widths can
// stand in one list. The width is the numBytes of the nested block.
constinit const CpuFieldDesc cpu_fields_GenericSavedStateReg[] = {
    CPU_FIELD(GenericSavedStateReg, regNum, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(GenericSavedStateReg, regValue, CW_REC, CM_REC, -1, 0, nullptr, &cpu_rec_ValueBlock),
};
// The elements come from a block and contain a nested ValueBlock. Calling the destructors one by
// one on release is what gives that nested block the chance to free its bytes; freeing only the
// outer block would lose them.
constinit const CpuRecordDesc cpu_rec_GenericSavedStateReg = CPU_RECORD(GenericSavedStateReg, CA_BLOCK);

// The list that PushGenericSavedState sends. Two levels of counts are involved: numRegs gives the
// number of registers, and each register brings its own number of bytes.
constinit const CpuFieldDesc cpu_fields_GenericSavedStateRegList[] = {
    CPU_FIELD(GenericSavedStateRegList, numRegs, CW_U4, CM_U32, -1, 0, nullptr, nullptr),
    CPU_FIELD(GenericSavedStateRegList, regs, CW_LIST, CM_REC, 0, 0, nullptr, &cpu_rec_GenericSavedStateReg),
};
constinit const CpuRecordDesc cpu_rec_GenericSavedStateRegList = CPU_RECORD(GenericSavedStateRegList, CA_CONSTRUCT);

// Index of the 55 record descriptors, in the order in which they are defined above, for code that
// has to walk over all record types. A new record needs an entry here as well as its own
// descriptor, and the constant for the size must grow with it: a missing entry would leave a null
// pointer at the end of the table.
const CpuRecordDesc* const cpu_record_types[CPU_NUM_RECORDS] = {
    &cpu_rec_CntxRecord,
    &cpu_rec_FunctionTable,
    &cpu_rec_RegisterRecord,
    &cpu_rec_RegisterList,
    &cpu_rec_InstRecord,
    &cpu_rec_InstList,
    &cpu_rec_CharBuffer,
    &cpu_rec_MemModelRecord,
    &cpu_rec_CpuRecord,
    &cpu_rec_Real96,
    &cpu_rec_StackOffsetRecord,
    &cpu_rec_ProcInfoRecord,
    &cpu_rec_ValueBlock,
    &cpu_rec_CallProcArgInfo,
    &cpu_rec_CallProcArg,
    &cpu_rec_CallProcLocation,
    &cpu_rec_CallProcInput,
    &cpu_rec_CallProcOutput,
    &cpu_rec_DoRegChipSpecificInput,
    &cpu_rec_DoRegChipSpecificOutput,
    &cpu_rec_ConvertAssemblyInput,
    &cpu_rec_ConvertAssemblyOutput,
    &cpu_rec_SectionInfoRecord,
    &cpu_rec_SectionInfoList,
    &cpu_rec_CoreInfoRecord,
    &cpu_rec_CpuInfoOutput,
    &cpu_rec_FPReturnInfoOutput,
    &cpu_rec_SpecialAdrsRecord,
    &cpu_rec_DisassembleInput,
    &cpu_rec_DisassembleOutput,
    &cpu_rec_MemSpaceInfo,
    &cpu_rec_MemSpaceInfoList,
    &cpu_rec_StructReturnInput,
    &cpu_rec_StructReturnOutput,
    &cpu_rec_RegInfoRecord,
    &cpu_rec_ReadMemoryInput,
    &cpu_rec_ReadMemoryOutput,
    &cpu_rec_ReadBlockInput,
    &cpu_rec_ReadBlockOutput,
    &cpu_rec_MemoryFormatsInput,
    &cpu_rec_MemoryFormatsOutput,
    &cpu_rec_FormatMemoryInput,
    &cpu_rec_FormatMemoryOutput,
    &cpu_rec_AttrRecord,
    &cpu_rec_AttrList,
    &cpu_rec_AsmModeRecord,
    &cpu_rec_AsmModeList,
    &cpu_rec_ExchangeAttrsInput,
    &cpu_rec_ExchangeAttrsOutput,
    &cpu_rec_Uint128,
    &cpu_rec_ConvertFloatInput,
    &cpu_rec_ConvertFloatOutput,
    &cpu_rec_RegSaveInfo,
    &cpu_rec_GenericSavedStateReg,
    &cpu_rec_GenericSavedStateRegList,
};

// ---- Requests and host functions ---------------------------------------------

constinit const CpuFieldDesc cpu_in_AdjBpAdr[] = {
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
    CPU_ARG(slopToBegin, CW_U4, CM_U32, nullptr),
    CPU_ARG(slopToEnd, CW_U4, CM_U32, nullptr),
};
// The message text comes first and the address after it. An output table lists what the handler
// gives back by parameter and what it returns as a value in one sequence; the returned value
// usually has the name ret.
constinit const CpuFieldDesc cpu_out_AdjBpAdr[] = {
    CPU_ARG(errMsg, CW_STR, CM_TEXT, nullptr),
    CPU_ARG(ret, CW_ADR, CM_GADR, nullptr),
};
// Both addresses are inputs, and one address comes back. This request differs from its prologue
// partner in having an explicit end address.
constinit const CpuFieldDesc cpu_in_AdrFEpilogue[] = {
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
    CPU_ARG(endAdr, CW_ADR, CM_GADR, nullptr),
};
constinit const CpuFieldDesc cpu_out_AdrFEpilogue[] = {
    CPU_ARG(ret, CW_ADR, CM_GADR, nullptr),
};
constinit const CpuFieldDesc cpu_in_AdrFPrologue[] = {
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
};
// The returned address is called result here and not ret. The two names have different tags, 332
// and 334, so they are not interchangeable, and a reader must ask for the name that the table
// gives.
constinit const CpuFieldDesc cpu_out_AdrFPrologue[] = {
    CPU_ARG(result, CW_ADR, CM_GADR, nullptr),
};
constinit const CpuFieldDesc cpu_in_AdrFStackFix[] = {
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
};
constinit const CpuFieldDesc cpu_out_AdrFStackFix[] = {
    CPU_ARG(ret, CW_ADR, CM_GADR, nullptr),
};
constinit const CpuFieldDesc cpu_in_AdrFStackLie[] = {
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
};
constinit const CpuFieldDesc cpu_out_AdrFStackLie[] = {
    CPU_ARG(ret, CW_ADR, CM_GADR, nullptr),
};
// The wire and memory types of size are the same as those of bt, and they do not show which
// signedness the handler's parameter has. The attribute CF_UNSIGNED adds this for size.
constinit const CpuFieldDesc cpu_in_AlignmentFSe[] = {
    CPU_ARG(bt, CW_U4, CM_U32, nullptr),
    CPU_ARGA(size, CW_U4, CM_U32, nullptr, CF_UNSIGNED),
    CPU_ARG(isUnqualified, CW_U1, CM_BOOL, nullptr),
};
// Flags that come back from a request have the memory type CM_U8, while flags that go into one are
// CM_BOOL. Both use CW_U1 on the wire, so the difference is one of the handler's declaration only.
constinit const CpuFieldDesc cpu_out_AlignmentFSe[] = {
    CPU_ARG(fNeedsInd, CW_U1, CM_U8, nullptr),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_in_CallAdrFReturnPc[] = {
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
};
constinit const CpuFieldDesc cpu_out_CallAdrFReturnPc[] = {
    CPU_ARG(ret, CW_ADR, CM_GADR, nullptr),
};
// The whole argument is one record, so anything new that the handler should learn is added as a
// row of CallProcInput, and this table and its length stay as they are.
constinit const CpuFieldDesc cpu_in_CallProcedure[] = {
    CPU_ARG(input, CW_REC, CM_REC, &cpu_rec_CallProcInput),
};
// The record with the locations and the return code travel side by side. The record also has a
// text for a failure, which is separate from ret.
constinit const CpuFieldDesc cpu_out_CallProcedure[] = {
    CPU_ARG(output, CW_REC, CM_REC, &cpu_rec_CallProcOutput),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_in_CheckInstBreakable[] = {
    CPU_ARG(instInfo, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_out_CheckInstBreakable[] = {
    CPU_ARG(ret, CW_U1, CM_U8, nullptr),
};
// CF_BY_VALUE tells the dispatcher how the handler takes the record. It must agree with the
// handler's signature. CallProcedure has no such attribute on its input, so the two calls are made
// differently even though both tables look alike on the wire.
constinit const CpuFieldDesc cpu_in_ConvertAssembly[] = {
    CPU_ARGA(input, CW_REC, CM_REC, &cpu_rec_ConvertAssemblyInput, CF_BY_VALUE),
};
// The preset is applied to the output before the handler runs. A handler that returns early or
// sets only part of the record then still leaves defined values to be sent back.
constinit const CpuFieldDesc cpu_out_ConvertAssembly[] = {
    CPU_ARGA(output, CW_REC, CM_REC, &cpu_rec_ConvertAssemblyOutput, CF_PRESET_INIT),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_in_ConvertBeforeStore[] = {
    CPU_ARG(bt, CW_U4, CM_U32, nullptr),
    CPU_ARG(cb, CW_U4, CM_U32, nullptr),
    CPU_ARG(isPointer, CW_U1, CM_BOOL, nullptr),
};
// The answer to this request is the field convert itself; there is no separate ret that would tell
// success from failure.
constinit const CpuFieldDesc cpu_out_ConvertBeforeStore[] = {
    CPU_ARG(convert, CW_U4, CM_U32, nullptr),
};
// The input is passed without CF_BY_VALUE and the output without a preset. The record carries its
// own direction flag, so the same pair of tables is used for both ways of conversion.
constinit const CpuFieldDesc cpu_in_ConvertFloat[] = {
    CPU_ARG(input, CW_REC, CM_REC, &cpu_rec_ConvertFloatInput),
};
constinit const CpuFieldDesc cpu_out_ConvertFloat[] = {
    CPU_ARG(output, CW_REC, CM_REC, &cpu_rec_ConvertFloatOutput),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_in_ConvertReal96[] = {
    CPU_ARG(ch, CW_U4, CM_U32, nullptr),
};
// A one-byte result for a four-byte input. The input ch is an ordinary CW_U4 number and not a text
// of length one.
constinit const CpuFieldDesc cpu_out_ConvertReal96[] = {
    CPU_ARG(result, CW_U1, CM_U8, nullptr),
};
// A text and a number go in, and no text comes out: the only output is a one-byte ret.
constinit const CpuFieldDesc cpu_in_CpuName[] = {
    CPU_ARG(name, CW_STR, CM_TEXT, nullptr),
    CPU_ARG(caseMod, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_out_CpuName[] = {
    CPU_ARG(ret, CW_U1, CM_U8, nullptr),
};
constinit const CpuFieldDesc cpu_in_DelaySlotSize[] = {
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
};
constinit const CpuFieldDesc cpu_out_DelaySlotSize[] = {
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
// The current address and a complete instruction list. The list must be wrapped in InstList, whose
// count is sent with it, so an empty list is a valid input with a count of 0.
constinit const CpuFieldDesc cpu_in_DisabledInstructions[] = {
    CPU_ARG(currentInstAdr, CW_ADR, CM_GADR, nullptr),
    CPU_ARG(insts, CW_REC, CM_REC, &cpu_rec_InstList),
};
constinit const CpuFieldDesc cpu_out_DisabledInstructions[] = {
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_in_DisassembleOpcode[] = {
    CPU_ARG(input, CW_REC, CM_REC, &cpu_rec_DisassembleInput),
};
constinit const CpuFieldDesc cpu_out_DisassembleOpcode[] = {
    CPU_ARG(output, CW_REC, CM_REC, &cpu_rec_DisassembleOutput),
};
// The context goes to the handler by value and is not listed among the outputs, so changes that
// the handler makes to it do not reach the caller.
constinit const CpuFieldDesc cpu_in_DispUnknownParams[] = {
    CPU_ARGA(cntx, CW_REC, CM_REC, &cpu_rec_CntxRecord, CF_BY_VALUE),
    CPU_ARG(numArgs, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_out_DispUnknownParams[] = {
    CPU_ARG(message, CW_STR, CM_TEXT, nullptr),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
// A single record by value. The matching output has a preset of its own kind, so the two
// attributes in this pair of tables serve different ends: one shapes the call, the other prepares
// the result.
constinit const CpuFieldDesc cpu_in_DoRegChipSpecific[] = {
    CPU_ARGA(input, CW_REC, CM_REC, &cpu_rec_DoRegChipSpecificInput, CF_BY_VALUE),
};
// The preset differs from the plain CF_PRESET_INIT of ConvertAssembly and names the adrRet field.
// A handler for this request can rely on a special starting value for the output, so replacing the
// attribute by the plain one would change what is sent back when the handler sets nothing.
constinit const CpuFieldDesc cpu_out_DoRegChipSpecific[] = {
    CPU_ARGA(output, CW_REC, CM_REC, &cpu_rec_DoRegChipSpecificOutput, CF_PRESET_ADRRET_INIT),
    CPU_ARG(foundReg, CW_U4, CM_U32, nullptr),
};
// The first three rows are those of DoRegPre, and fDead is added at the end. The number of inputs
// in cpu_requests is 4 for this request and 3 for the other, and it must follow any change to
// these rows.
constinit const CpuFieldDesc cpu_in_DoRegPost[] = {
    CPU_ARG(reg, CW_U4, CM_U32, nullptr),
    CPU_ARGA(cntxIn, CW_REC, CM_REC, &cpu_rec_CntxRecord, CF_BY_VALUE),
    CPU_ARGA(cntxV, CW_REC, CM_REC, &cpu_rec_CntxRecord, CF_BY_VALUE),
    CPU_ARG(fDead, CW_U1, CM_BOOL, nullptr),
};
// The outcome is in two fields: foundIt says whether there is an answer, and adrRet holds it. The
// address should be read only after the other field has been checked, since the table itself does
// not mark an address as missing.
constinit const CpuFieldDesc cpu_out_DoRegPost[] = {
    CPU_ARG(adrRet, CW_ADR, CM_GADR, nullptr),
    CPU_ARG(foundIt, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_in_DoRegPre[] = {
    CPU_ARG(reg, CW_U4, CM_U32, nullptr),
    CPU_ARGA(cntxIn, CW_REC, CM_REC, &cpu_rec_CntxRecord, CF_BY_VALUE),
    CPU_ARGA(cntxV, CW_REC, CM_REC, &cpu_rec_CntxRecord, CF_BY_VALUE),
};
constinit const CpuFieldDesc cpu_out_DoRegPre[] = {
    CPU_ARG(adrRet, CW_ADR, CM_GADR, nullptr),
    CPU_ARG(foundIt, CW_U4, CM_U32, nullptr),
};
// Together with Real96FDouble this forms a pair of opposite conversions. The 96-bit value is a
// record because no simple wire type has that width.
constinit const CpuFieldDesc cpu_in_DoubleFReal96[] = {
    CPU_ARGA(real, CW_REC, CM_REC, &cpu_rec_Real96, CF_BY_VALUE),
};
// The table's only eight-byte real among the outputs. CW_R8 is used and not CW_U8, so the value is
// converted as a floating-point number and not as an integer with the same bits.
constinit const CpuFieldDesc cpu_out_DoubleFReal96[] = {
    CPU_ARG(dbl, CW_R8, CM_F64, nullptr),
};
// The flag fText is CM_BOOL here. SbFNearest uses the same name for a four-byte number, so the
// handling of a field cannot be looked up by its name alone.
constinit const CpuFieldDesc cpu_in_EncodeCurrentMemorySpaceIntoAddr[] = {
    CPU_ARG(addr, CW_ADR, CM_GADR, nullptr),
    CPU_ARG(fText, CW_U1, CM_BOOL, nullptr),
};
constinit const CpuFieldDesc cpu_out_EncodeCurrentMemorySpaceIntoAddr[] = {
    CPU_ARG(ret, CW_ADR, CM_GADR, nullptr),
};
// Both directions use a wrapper record around an attribute list, and there is no return code. A
// side that has nothing to tell can send a list with a count of 0.
constinit const CpuFieldDesc cpu_in_ExchangeAttrs[] = {
    CPU_ARG(input, CW_REC, CM_REC, &cpu_rec_ExchangeAttrsInput),
};
constinit const CpuFieldDesc cpu_out_ExchangeAttrs[] = {
    CPU_ARG(output, CW_REC, CM_REC, &cpu_rec_ExchangeAttrsOutput),
};
constinit const CpuFieldDesc cpu_in_FAtCall[] = {
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
};
// The answer is a four-byte number although the question reads like one for yes or no.
// FEpilogueCall and FPrologueCall answer with a single byte, so the width has to be taken from the
// table each time.
constinit const CpuFieldDesc cpu_out_FAtCall[] = {
    CPU_ARG(result, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_in_FAtReturn[] = {
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
};
constinit const CpuFieldDesc cpu_out_FAtReturn[] = {
    CPU_ARG(result, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_in_FAtTailCall[] = {
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
};
constinit const CpuFieldDesc cpu_out_FAtTailCall[] = {
    CPU_ARG(result, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_in_FEpilogueCall[] = {
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
};
constinit const CpuFieldDesc cpu_out_FEpilogueCall[] = {
    CPU_ARG(ret, CW_U1, CM_U8, nullptr),
};
constinit const CpuFieldDesc cpu_in_FKeepStepping[] = {
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
};
constinit const CpuFieldDesc cpu_out_FKeepStepping[] = {
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_in_FPrologueCall[] = {
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
};
constinit const CpuFieldDesc cpu_out_FPrologueCall[] = {
    CPU_ARG(ret, CW_U1, CM_U8, nullptr),
};
// Three addresses and an instruction word. The order of the rows is the order of the handler's
// arguments in this description, so swapping lowadr and hiadr would still compile, since their
// types are equal.
constinit const CpuFieldDesc cpu_in_FSafeInst[] = {
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
    CPU_ARG(lowadr, CW_ADR, CM_GADR, nullptr),
    CPU_ARG(hiadr, CW_ADR, CM_GADR, nullptr),
    CPU_ARG(inst, CW_U4, CM_U32, nullptr),
};
// Two values come back besides ret. They are listed before it, as is usual in these tables, though
// nothing depends on ret being last; RegSaveInfoFAdr has it in the middle.
constinit const CpuFieldDesc cpu_out_FSafeInst[] = {
    CPU_ARG(dest_adr, CW_ADR, CM_GADR, nullptr),
    CPU_ARG(fJumpIndirect, CW_U4, CM_U32, nullptr),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
// The instruction word is passed along with the address, so the handler can judge it without
// reading memory first.
constinit const CpuFieldDesc cpu_in_FUnsafeInstToMakeProcCall[] = {
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
    CPU_ARG(inst, CW_U4, CM_U32, nullptr),
    CPU_ARG(isKolvrun, CW_U1, CM_BOOL, nullptr),
};
constinit const CpuFieldDesc cpu_out_FUnsafeInstToMakeProcCall[] = {
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_in_FormatMemory[] = {
    CPU_ARG(input, CW_REC, CM_REC, &cpu_rec_FormatMemoryInput),
};
constinit const CpuFieldDesc cpu_out_FormatMemory[] = {
    CPU_ARG(output, CW_REC, CM_REC, &cpu_rec_FormatMemoryOutput),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
// Both bt and fmt are plain numbers. The result is a text, so the formatting is complete when it
// comes back.
constinit const CpuFieldDesc cpu_in_FormatRegister[] = {
    CPU_ARG(regNum, CW_U2, CM_U16, nullptr),
    CPU_ARG(bt, CW_U4, CM_U32, nullptr),
    CPU_ARG(fmt, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_out_FormatRegister[] = {
    CPU_ARG(buf, CW_STR, CM_TEXT, nullptr),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
// The same two inputs, and the same outputs below, as for
// LinkageTableStubCallFromLinuxKernelModule. They remain separate tables, so one of the requests
// can be changed without the other.
constinit const CpuFieldDesc cpu_in_GeneralStubCallRedirect[] = {
    CPU_ARG(src, CW_ADR, CM_GADR, nullptr),
    CPU_ARG(dest, CW_ADR, CM_GADR, nullptr),
};
constinit const CpuFieldDesc cpu_out_GeneralStubCallRedirect[] = {
    CPU_ARG(pEventualDest, CW_ADR, CM_GADR, nullptr),
    CPU_ARG(result, CW_U1, CM_U8, nullptr),
};
constinit const CpuFieldDesc cpu_in_GetChipName[] = {
    CPU_ARG(id, CW_U4, CM_U32, nullptr),
};
// The field clearRgOffsets takes one byte here and four bytes in the output of InitCpu. It has one
// tag in both, and each message must be read with its own table.
constinit const CpuFieldDesc cpu_out_GetChipName[] = {
    CPU_ARG(chipName, CW_STR, CM_TEXT, nullptr),
    CPU_ARG(clearRgOffsets, CW_U1, CM_U8, nullptr),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
// This request has no input table. In cpu_requests its input pointer is null and the number is 0,
// so code that walks over the inputs does nothing and does not touch the null pointer.
constinit const CpuFieldDesc cpu_out_GetCpuMode[] = {
    CPU_ARG(mode, CW_U4, CM_U32, nullptr),
    CPU_ARG(is_user, CW_U1, CM_U8, nullptr),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
// The field bt is CM_I32 here and CM_U32 in GetRegister-like requests such as ValFReg. The memory
// type has to follow the handler's parameter, and changing it for uniformity would alter how a
// value with the top bit set is read.
constinit const CpuFieldDesc cpu_in_GetFPReturnInfo[] = {
    CPU_ARG(procInfo, CW_REC, CM_REC, &cpu_rec_ProcInfoRecord),
    CPU_ARG(fputype, CW_STR, CM_TEXT, nullptr),
    CPU_ARG(bt, CW_U4, CM_I32, nullptr),
};
constinit const CpuFieldDesc cpu_out_GetFPReturnInfo[] = {
    CPU_ARG(output, CW_REC, CM_REC, &cpu_rec_FPReturnInfoOutput),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
// The record is the only output and there is no ret, so the request has no way to report a failure
// apart from the contents of the table.
constinit const CpuFieldDesc cpu_out_GetFunctionTable[] = {
    CPU_ARG(result, CW_REC, CM_REC, &cpu_rec_FunctionTable),
};
constinit const CpuFieldDesc cpu_in_GetInitSp[] = {
    CPU_ARGA(cntx, CW_REC, CM_REC, &cpu_rec_CntxRecord, CF_BY_VALUE),
};
// The address comes back in val, while ret is a number. In requests with a single output, such as
// AdrFStackFix, ret is the address itself.
constinit const CpuFieldDesc cpu_out_GetInitSp[] = {
    CPU_ARG(val, CW_ADR, CM_GADR, nullptr),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_in_GetMemoryFormats[] = {
    CPU_ARG(input, CW_REC, CM_REC, &cpu_rec_MemoryFormatsInput),
};
constinit const CpuFieldDesc cpu_out_GetMemoryFormats[] = {
    CPU_ARG(output, CW_REC, CM_REC, &cpu_rec_MemoryFormatsOutput),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
// No input is needed, because the list covers the memory spaces as a whole. An empty list and a
// failure can be told apart by ret.
constinit const CpuFieldDesc cpu_out_GetMemorySpaceInfo[] = {
    CPU_ARG(memspaces, CW_REC, CM_REC, &cpu_rec_MemSpaceInfoList),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
// The register number is two bytes wide and has the name reg. The value returned has four bytes,
// so wider registers cannot be read by this request.
constinit const CpuFieldDesc cpu_in_GetReg[] = {
    CPU_ARG(reg, CW_U2, CM_U16, nullptr),
};
constinit const CpuFieldDesc cpu_out_GetReg[] = {
    CPU_ARG(val, CW_U4, CM_U32, nullptr),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_out_GetRegisterGroup[] = {
    CPU_ARG(registers, CW_REC, CM_REC, &cpu_rec_RegisterList),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_in_GetRegularReturnReg[] = {
    CPU_ARG(isPointer, CW_U1, CM_BOOL, nullptr),
};
// The register comes back by name, as a text. This spares the caller a register number that would
// depend on the processor.
constinit const CpuFieldDesc cpu_out_GetRegularReturnReg[] = {
    CPU_ARG(name, CW_STR, CM_TEXT, nullptr),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_in_GetStaticLinkRegister[] = {
    CPU_ARG(cpuCoProcType, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_out_GetStaticLinkRegister[] = {
    CPU_ARG(regName, CW_STR, CM_TEXT, nullptr),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
// The debug information of the procedure is passed as a complete ProcInfoRecord, including its
// list of stack offsets, and not as an address that the handler would have to look up.
constinit const CpuFieldDesc cpu_in_GetStructReturnRegs[] = {
    CPU_ARG(procInfo, CW_REC, CM_REC, &cpu_rec_ProcInfoRecord),
    CPU_ARG(extraTypeInfo, CW_STR, CM_TEXT, nullptr),
};
// Three outputs: the list, a size limit and the return code. The list has its own flag
// fTargetEndian and an element size for each register.
constinit const CpuFieldDesc cpu_out_GetStructReturnRegs[] = {
    CPU_ARG(registers, CW_REC, CM_REC, &cpu_rec_RegisterList),
    CPU_ARG(maxSize, CW_U4, CM_U32, nullptr),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_out_InitAdditionalRegs[] = {
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
// The CpuRecord is filled in by this request and then serves as the input of Initialize. The
// second output, clearRgOffsets, stands outside the record, so it is not passed on with it.
constinit const CpuFieldDesc cpu_out_InitCpu[] = {
    CPU_ARG(cpu, CW_REC, CM_REC, &cpu_rec_CpuRecord),
    CPU_ARG(clearRgOffsets, CW_U4, CM_U32, nullptr),
};
// Takes the complete CpuRecord by value, with its nested memory model. The handler gets its own
// copy, and no changed record is returned, since the output has only the success byte.
constinit const CpuFieldDesc cpu_in_Initialize[] = {
    CPU_ARGA(cpu, CW_REC, CM_REC, &cpu_rec_CpuRecord, CF_BY_VALUE),
};
constinit const CpuFieldDesc cpu_out_Initialize[] = {
    CPU_ARG(success, CW_U1, CM_U8, nullptr),
};
constinit const CpuFieldDesc cpu_in_InstLenFAdr[] = {
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
};
// The length is returned as a four-byte number. No error field accompanies it, so a failure could
// only be expressed by a special value.
constinit const CpuFieldDesc cpu_out_InstLenFAdr[] = {
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_out_IsMMUEnabled[] = {
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_in_LinkageTableStubCallFromLinuxKernelModule[] = {
    CPU_ARG(src, CW_ADR, CM_GADR, nullptr),
    CPU_ARG(dest, CW_ADR, CM_GADR, nullptr),
};
constinit const CpuFieldDesc cpu_out_LinkageTableStubCallFromLinuxKernelModule[] = {
    CPU_ARG(pEventualDest, CW_ADR, CM_GADR, nullptr),
    CPU_ARG(result, CW_U1, CM_U8, nullptr),
};
// The starting context is an input by value, and the next one is a separate output with another
// name. The caller keeps the old context and can step back to it or compare the two.
constinit const CpuFieldDesc cpu_in_NextFrame[] = {
    CPU_ARGA(cntx, CW_REC, CM_REC, &cpu_rec_CntxRecord, CF_BY_VALUE),
};
// The attribute CF_PRESET_INIT_CLEAR is shared by the outputs of NextFrame, SetCntx, ReadPc and
// WritePc, each of which returns a CntxRecord. It differs from the preset of GetVCntx, so a
// context is not prepared in the same way for each message.
constinit const CpuFieldDesc cpu_out_NextFrame[] = {
    CPU_ARGA(regcntx, CW_REC, CM_REC, &cpu_rec_CntxRecord, CF_PRESET_INIT_CLEAR),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
// With eight rows this is the longest argument list among the requests, and the 8 in cpu_requests
// must be kept in step with it. Both delta and deltaBytes are present as separate numbers of four
// bytes. The new register number comes back in two bytes, so it has the same range as the one that
// goes in.
constinit const CpuFieldDesc cpu_in_OffsetRegisterNumber[] = {
    CPU_ARG(regNum, CW_U2, CM_U16, nullptr),
    CPU_ARG(delta, CW_U4, CM_U32, nullptr),
    CPU_ARG(regSize, CW_U4, CM_U32, nullptr),
    CPU_ARG(isVec, CW_U1, CM_BOOL, nullptr),
    CPU_ARG(isAggregate, CW_U1, CM_BOOL, nullptr),
    CPU_ARG(useName, CW_STR, CM_TEXT, nullptr),
    CPU_ARG(deltaBytes, CW_U4, CM_U32, nullptr),
    CPU_ARG(fUser1, CW_U1, CM_BOOL, nullptr),
};
constinit const CpuFieldDesc cpu_out_OffsetRegisterNumber[] = {
    CPU_ARG(newReg, CW_U2, CM_U16, nullptr),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
// The instruction is described by its address, one word and an opcode number. The opcode is a
// four-byte number here, while DisassembleInput uses the same name for an array of bytes.
constinit const CpuFieldDesc cpu_in_PrintInstruction[] = {
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
    CPU_ARG(inst, CW_U4, CM_U32, nullptr),
    CPU_ARG(opcode, CW_U4, CM_U32, nullptr),
};
// The text, the length and the flag about caching are results next to the return value, which is
// called result here. Four outputs are declared in cpu_requests; a smaller number there would
// silently leave out the last rows.
constinit const CpuFieldDesc cpu_out_PrintInstruction[] = {
    CPU_ARG(message, CW_STR, CM_TEXT, nullptr),
    CPU_ARG(length, CW_U4, CM_U32, nullptr),
    CPU_ARG(fSkipCaching, CW_U1, CM_U8, nullptr),
    CPU_ARG(result, CW_U4, CM_U32, nullptr),
};
// In this request inst is a text, while elsewhere it is a four-byte instruction word. The tag is
// the same, so a reader that used the wrong table would take a string for a number.
constinit const CpuFieldDesc cpu_in_ProcessInstInfo[] = {
    CPU_ARG(inst, CW_STR, CM_TEXT, nullptr),
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
};
constinit const CpuFieldDesc cpu_out_ProcessInstInfo[] = {
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
// Like the size in AlignmentFSe, the new value is marked as unsigned for the handler. A register
// value with the highest bit set is therefore not taken for a negative number.
constinit const CpuFieldDesc cpu_in_PutReg[] = {
    CPU_ARG(reg, CW_U2, CM_U16, nullptr),
    CPU_ARGA(val, CW_U4, CM_U32, nullptr, CF_UNSIGNED),
};
constinit const CpuFieldDesc cpu_out_PutReg[] = {
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_out_QueryAsmMode[] = {
    CPU_ARG(modes, CW_REC, CM_REC, &cpu_rec_AsmModeList),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
// The procedure record is the third argument here, after two numbers, and bt is CM_I32. The answer
// depends on both the type and the procedure, so both are sent at once.
constinit const CpuFieldDesc cpu_in_ReEntrantFBt[] = {
    CPU_ARG(bt, CW_U4, CM_I32, nullptr),
    CPU_ARG(cb, CW_U4, CM_U32, nullptr),
    CPU_ARG(procInfo, CW_REC, CM_REC, &cpu_rec_ProcInfoRecord),
};
// In other requests output names a record, but here it is a single byte. The row has no record
// descriptor, and the byte is the whole answer.
constinit const CpuFieldDesc cpu_out_ReEntrantFBt[] = {
    CPU_ARG(output, CW_U1, CM_U8, nullptr),
};
// The position, the number of elements and the element size are in the record. The block that
// comes back can be of any length that fits into its four-byte length field.
constinit const CpuFieldDesc cpu_in_ReadBlock[] = {
    CPU_ARG(input, CW_REC, CM_REC, &cpu_rec_ReadBlockInput),
};
constinit const CpuFieldDesc cpu_out_ReadBlock[] = {
    CPU_ARG(output, CW_REC, CM_REC, &cpu_rec_ReadBlockOutput),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_in_ReadMemory[] = {
    CPU_ARG(input, CW_REC, CM_REC, &cpu_rec_ReadMemoryInput),
};
constinit const CpuFieldDesc cpu_out_ReadMemory[] = {
    CPU_ARG(output, CW_REC, CM_REC, &cpu_rec_ReadMemoryOutput),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
// The spelling regnum is a different field from regNum: the tags are 328 and 323. Both spellings
// occur among the requests, so the exact one from the table has to be used; a change of case would
// pass the compiler, because both names are in the dictionary.
constinit const CpuFieldDesc cpu_in_ReadOnlyReg[] = {
    CPU_ARG(regnum, CW_U2, CM_U16, nullptr),
    CPU_ARG(os_type, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_out_ReadOnlyReg[] = {
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
// The context is named current here and cntx in NextFrame. It is handed over by value in both.
constinit const CpuFieldDesc cpu_in_ReadPc[] = {
    CPU_ARGA(current, CW_REC, CM_REC, &cpu_rec_CntxRecord, CF_BY_VALUE),
};
// The field retcntx is not the retCntx of CallProcOutput; the dictionary holds both, at 336 and
// 335.
constinit const CpuFieldDesc cpu_out_ReadPc[] = {
    CPU_ARGA(retcntx, CW_REC, CM_REC, &cpu_rec_CntxRecord, CF_PRESET_INIT_CLEAR),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_in_Real96FDouble[] = {
    CPU_ARG(dbl, CW_R8, CM_F64, nullptr),
};
constinit const CpuFieldDesc cpu_out_Real96FDouble[] = {
    CPU_ARG(real, CW_REC, CM_REC, &cpu_rec_Real96),
};
// A check for one register with a simple number as the answer. RegisterPreserved has the same
// shape but a separate function number, so the two questions can be supported independently of
// each other.
constinit const CpuFieldDesc cpu_in_RegNotSavedAcrossCLPC[] = {
    CPU_ARG(regnum, CW_U2, CM_U16, nullptr),
};
constinit const CpuFieldDesc cpu_out_RegNotSavedAcrossCLPC[] = {
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_in_RegSaveInfoFAdr[] = {
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
};
// Five numbers and a record. The numbers RSO and FRAME_SIZE have four bytes, and the record
// repeats them in eight for targets that need more. The record is preset, so a handler that knows
// only the numbers leaves infoIsSet at its starting value, and the caller can see which form to
// use. The row ret is not the last one, which shows that results are to be found by name.
constinit const CpuFieldDesc cpu_out_RegSaveInfoFAdr[] = {
    CPU_ARG(RSM, CW_U4, CM_U32, nullptr),
    CPU_ARG(RSO, CW_U4, CM_U32, nullptr),
    CPU_ARG(FRSM, CW_U4, CM_U32, nullptr),
    CPU_ARG(FRAME_SIZE, CW_U4, CM_U32, nullptr),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
    CPU_ARGA(info, CW_REC, CM_REC, &cpu_rec_RegSaveInfo, CF_PRESET_INIT),
};
constinit const CpuFieldDesc cpu_in_RegisterPreserved[] = {
    CPU_ARG(regnum, CW_U2, CM_U16, nullptr),
};
constinit const CpuFieldDesc cpu_out_RegisterPreserved[] = {
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_out_ResetAsmMode[] = {
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
// The counterpart of SaveState: userStuff is the block that SaveState returned, in the same record
// type and under the same name. The contents are raw bytes to this layer and pass through
// unchanged in meaning, so only the handlers need to agree on them.
constinit const CpuFieldDesc cpu_in_RestoreState[] = {
    CPU_ARG(adrCall, CW_ADR, CM_GADR, nullptr),
    CPU_ARGA(userStuff, CW_REC, CM_REC, &cpu_rec_ValueBlock, CF_BY_VALUE),
    CPU_ARGA(acntx, CW_REC, CM_REC, &cpu_rec_CntxRecord, CF_BY_VALUE),
};
constinit const CpuFieldDesc cpu_out_RestoreState[] = {
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_in_RetFSp[] = {
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
};
constinit const CpuFieldDesc cpu_out_RetFSp[] = {
    CPU_ARG(result, CW_ADR, CM_GADR, nullptr),
};
constinit const CpuFieldDesc cpu_out_SavePcFp[] = {
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_in_SaveState[] = {
    CPU_ARG(adrCall, CW_ADR, CM_GADR, nullptr),
};
// The saved data has no fixed layout in this description. A ValueBlock gives only a number of
// bytes, so a handler can change what it saves without any change to the protocol.
constinit const CpuFieldDesc cpu_out_SaveState[] = {
    CPU_ARG(userStuff, CW_REC, CM_REC, &cpu_rec_ValueBlock),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
// A mode is given by both its name in code and its number, the same pair that AsmModeRecord holds.
// The number is marked as unsigned for the handler.
constinit const CpuFieldDesc cpu_in_SetAsmMode[] = {
    CPU_ARG(c_name, CW_STR, CM_TEXT, nullptr),
    CPU_ARGA(value, CW_U4, CM_U32, nullptr, CF_UNSIGNED),
};
constinit const CpuFieldDesc cpu_out_SetAsmMode[] = {
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
// The row cArg is one of two uses of CM_I16 in the tables. The wire type CW_U2 has no sign of its
// own, so a value of -1 travels as 65535 and is turned back by the memory type.
constinit const CpuFieldDesc cpu_in_SetCallProc[] = {
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
    CPU_ARG(sp, CW_ADR, CM_GADR, nullptr),
    CPU_ARG(cArg, CW_U2, CM_I16, nullptr),
};
constinit const CpuFieldDesc cpu_out_SetCallProc[] = {
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
// Takes the context by value and returns a context of its own, like NextFrame. The result must
// therefore be picked up by the caller; the context it passed in is not updated.
constinit const CpuFieldDesc cpu_in_SetCntx[] = {
    CPU_ARGA(cntx, CW_REC, CM_REC, &cpu_rec_CntxRecord, CF_BY_VALUE),
};
constinit const CpuFieldDesc cpu_out_SetCntx[] = {
    CPU_ARGA(regcntx, CW_REC, CM_REC, &cpu_rec_CntxRecord, CF_PRESET_INIT_CLEAR),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
// The names cpu_type and cpuType both belong to this request: the first goes in and the second
// comes out. The tags are 106 and 105, so the two cannot be mixed up in a message, however similar
// they look.
constinit const CpuFieldDesc cpu_in_SetCpuInfo[] = {
    CPU_ARG(cpu_type, CW_U4, CM_U32, nullptr),
    CPU_ARG(id, CW_U4, CM_U32, nullptr),
    CPU_ARG(rmtExists, CW_U1, CM_BOOL, nullptr),
    CPU_ARG(isVxWorks, CW_U1, CM_BOOL, nullptr),
};
// Four numbers describe the processor and a fifth is the return code. The third is
// cpuMinorSeriesType, while CpuInfoOutput calls its field cpuMinorSeries; these are two separate
// entries of the dictionary.
constinit const CpuFieldDesc cpu_out_SetCpuInfo[] = {
    CPU_ARG(cpuType, CW_U4, CM_U32, nullptr),
    CPU_ARG(cpuMinorType, CW_U4, CM_U32, nullptr),
    CPU_ARG(cpuMinorSeriesType, CW_U4, CM_U32, nullptr),
    CPU_ARG(cpuCoProcType, CW_U4, CM_U32, nullptr),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
// The value to be stored is a CharBuffer by value, so 64 elements are described even for a small
// register, and cb states how many bytes count. The arguments isSigned and isVector say how the
// bytes are to be understood.
constinit const CpuFieldDesc cpu_in_StoreReg[] = {
    CPU_ARG(regNum, CW_U2, CM_U16, nullptr),
    CPU_ARG(bt, CW_U4, CM_U32, nullptr),
    CPU_ARG(cb, CW_U4, CM_U32, nullptr),
    CPU_ARG(isSigned, CW_U1, CM_BOOL, nullptr),
    CPU_ARG(isVector, CW_U1, CM_BOOL, nullptr),
    CPU_ARG(fUser1, CW_U1, CM_BOOL, nullptr),
    CPU_ARGA(values, CW_REC, CM_REC, &cpu_rec_CharBuffer, CF_BY_VALUE),
};
constinit const CpuFieldDesc cpu_out_StoreReg[] = {
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
// The names in and out are used for the records here, where most requests have input and output.
// They have tags of their own, so renaming them would break an existing partner.
constinit const CpuFieldDesc cpu_in_StructReturnValFReg[] = {
    CPU_ARG(in, CW_REC, CM_REC, &cpu_rec_StructReturnInput),
};
constinit const CpuFieldDesc cpu_out_StructReturnValFReg[] = {
    CPU_ARG(out, CW_REC, CM_REC, &cpu_rec_StructReturnOutput),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
// Two addresses for one question: adr and ramAdr. The host function SubCpuFAdr_Ind takes only the
// first, so the two are not interchangeable in spite of their similar names.
constinit const CpuFieldDesc cpu_in_SubCpuFAdr[] = {
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
    CPU_ARG(ramAdr, CW_ADR, CM_GADR, nullptr),
};
constinit const CpuFieldDesc cpu_out_SubCpuFAdr[] = {
    CPU_ARG(subCpu, CW_U4, CM_U32, nullptr),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_out_UsesHardwareFP[] = {
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
// The reading counterpart of StoreReg. It lacks isSigned but has isPointer and a text with more
// about the type. The buffer is an output here, so it has no CF_BY_VALUE.
constinit const CpuFieldDesc cpu_in_ValFReg[] = {
    CPU_ARG(regNum, CW_U2, CM_U16, nullptr),
    CPU_ARG(bt, CW_U4, CM_U32, nullptr),
    CPU_ARG(cb, CW_U4, CM_U32, nullptr),
    CPU_ARG(isVector, CW_U1, CM_BOOL, nullptr),
    CPU_ARG(isPointer, CW_U1, CM_BOOL, nullptr),
    CPU_ARG(fUser1, CW_U1, CM_BOOL, nullptr),
    CPU_ARG(extraTypeInfo, CW_STR, CM_TEXT, nullptr),
};
// The byte doConvert goes back next to the raw bytes, so the caller can learn that the value in
// the buffer is not final. Reading the buffer without looking at this byte would ignore that.
constinit const CpuFieldDesc cpu_out_ValFReg[] = {
    CPU_ARG(values, CW_REC, CM_REC, &cpu_rec_CharBuffer),
    CPU_ARG(doConvert, CW_U1, CM_U8, nullptr),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
// The flag fDoItNow is part of the request, so setting the register at once and only computing the
// changed context are one message with two behaviours. The new context is returned in cntxOut in
// either case.
constinit const CpuFieldDesc cpu_in_WritePc[] = {
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
    CPU_ARG(fDoItNow, CW_U1, CM_BOOL, nullptr),
    CPU_ARGA(cntxIn, CW_REC, CM_REC, &cpu_rec_CntxRecord, CF_BY_VALUE),
};
constinit const CpuFieldDesc cpu_out_WritePc[] = {
    CPU_ARGA(cntxOut, CW_REC, CM_REC, &cpu_rec_CntxRecord, CF_PRESET_INIT_CLEAR),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
// Joins each request's name, function number and two field tables. The rows are sorted by name in
// byte order, while the numbers are independent of that order and use each value from 11 to 94
// once. The lengths of the tables are written by hand: a row added to cpu_in_PutReg, for example,
// takes effect only when the 2 here becomes 3, and a number that is too large would read past the
// table. An absent table is a null pointer with length 0. The row order must match
// CPUService_msgs.
const CpuMsgDesc cpu_requests[CPU_NUM_REQUESTS] = {
    {"AdjBpAdr", 21, cpu_in_AdjBpAdr, 3, cpu_out_AdjBpAdr, 2},
    {"AdrFEpilogue", 24, cpu_in_AdrFEpilogue, 2, cpu_out_AdrFEpilogue, 1},
    {"AdrFPrologue", 25, cpu_in_AdrFPrologue, 1, cpu_out_AdrFPrologue, 1},
    {"AdrFStackFix", 22, cpu_in_AdrFStackFix, 1, cpu_out_AdrFStackFix, 1},
    {"AdrFStackLie", 23, cpu_in_AdrFStackLie, 1, cpu_out_AdrFStackLie, 1},
    {"AlignmentFSe", 68, cpu_in_AlignmentFSe, 3, cpu_out_AlignmentFSe, 2},
    {"CallAdrFReturnPc", 30, cpu_in_CallAdrFReturnPc, 1, cpu_out_CallAdrFReturnPc, 1},
    {"CallProcedure", 67, cpu_in_CallProcedure, 1, cpu_out_CallProcedure, 2},
    {"CheckInstBreakable", 71, cpu_in_CheckInstBreakable, 1, cpu_out_CheckInstBreakable, 1},
    {"ConvertAssembly", 73, cpu_in_ConvertAssembly, 1, cpu_out_ConvertAssembly, 2},
    {"ConvertBeforeStore", 44, cpu_in_ConvertBeforeStore, 3, cpu_out_ConvertBeforeStore, 1},
    {"ConvertFloat", 89, cpu_in_ConvertFloat, 1, cpu_out_ConvertFloat, 2},
    {"ConvertReal96", 56, cpu_in_ConvertReal96, 1, cpu_out_ConvertReal96, 1},
    {"CpuName", 53, cpu_in_CpuName, 2, cpu_out_CpuName, 1},
    {"DelaySlotSize", 61, cpu_in_DelaySlotSize, 1, cpu_out_DelaySlotSize, 1},
    {"DisabledInstructions", 78, cpu_in_DisabledInstructions, 2, cpu_out_DisabledInstructions, 1},
    {"DisassembleOpcode", 80, cpu_in_DisassembleOpcode, 1, cpu_out_DisassembleOpcode, 1},
    {"DispUnknownParams", 51, cpu_in_DispUnknownParams, 2, cpu_out_DispUnknownParams, 2},
    {"DoRegChipSpecific", 40, cpu_in_DoRegChipSpecific, 1, cpu_out_DoRegChipSpecific, 2},
    {"DoRegPost", 42, cpu_in_DoRegPost, 4, cpu_out_DoRegPost, 2},
    {"DoRegPre", 41, cpu_in_DoRegPre, 3, cpu_out_DoRegPre, 2},
    {"DoubleFReal96", 54, cpu_in_DoubleFReal96, 1, cpu_out_DoubleFReal96, 1},
    {"EncodeCurrentMemorySpaceIntoAddr", 82, cpu_in_EncodeCurrentMemorySpaceIntoAddr, 2, cpu_out_EncodeCurrentMemorySpaceIntoAddr, 1},
    {"ExchangeAttrs", 88, cpu_in_ExchangeAttrs, 1, cpu_out_ExchangeAttrs, 1},
    {"FAtCall", 15, cpu_in_FAtCall, 1, cpu_out_FAtCall, 1},
    {"FAtReturn", 16, cpu_in_FAtReturn, 1, cpu_out_FAtReturn, 1},
    {"FAtTailCall", 17, cpu_in_FAtTailCall, 1, cpu_out_FAtTailCall, 1},
    {"FEpilogueCall", 28, cpu_in_FEpilogueCall, 1, cpu_out_FEpilogueCall, 1},
    {"FKeepStepping", 60, cpu_in_FKeepStepping, 1, cpu_out_FKeepStepping, 1},
    {"FPrologueCall", 29, cpu_in_FPrologueCall, 1, cpu_out_FPrologueCall, 1},
    {"FSafeInst", 20, cpu_in_FSafeInst, 4, cpu_out_FSafeInst, 3},
    {"FUnsafeInstToMakeProcCall", 63, cpu_in_FUnsafeInstToMakeProcCall, 3, cpu_out_FUnsafeInstToMakeProcCall, 1},
    {"FormatMemory", 84, cpu_in_FormatMemory, 1, cpu_out_FormatMemory, 2},
    {"FormatRegister", 72, cpu_in_FormatRegister, 3, cpu_out_FormatRegister, 2},
    {"GeneralStubCallRedirect", 77, cpu_in_GeneralStubCallRedirect, 2, cpu_out_GeneralStubCallRedirect, 2},
    {"GetChipName", 48, cpu_in_GetChipName, 1, cpu_out_GetChipName, 3},
    {"GetCpuMode", 79, nullptr, 0, cpu_out_GetCpuMode, 3},
    {"GetFPReturnInfo", 39, cpu_in_GetFPReturnInfo, 3, cpu_out_GetFPReturnInfo, 2},
    {"GetFunctionTable", 11, nullptr, 0, cpu_out_GetFunctionTable, 1},
    {"GetInitSp", 94, cpu_in_GetInitSp, 1, cpu_out_GetInitSp, 2},
    {"GetMemoryFormats", 85, cpu_in_GetMemoryFormats, 1, cpu_out_GetMemoryFormats, 2},
    {"GetMemorySpaceInfo", 81, nullptr, 0, cpu_out_GetMemorySpaceInfo, 2},
    {"GetReg", 59, cpu_in_GetReg, 1, cpu_out_GetReg, 2},
    {"GetRegisterGroup", 74, nullptr, 0, cpu_out_GetRegisterGroup, 2},
    {"GetRegularReturnReg", 38, cpu_in_GetRegularReturnReg, 1, cpu_out_GetRegularReturnReg, 2},
    {"GetStaticLinkRegister", 33, cpu_in_GetStaticLinkRegister, 1, cpu_out_GetStaticLinkRegister, 2},
    {"GetStructReturnRegs", 37, cpu_in_GetStructReturnRegs, 2, cpu_out_GetStructReturnRegs, 3},
    {"InitAdditionalRegs", 49, nullptr, 0, cpu_out_InitAdditionalRegs, 1},
    {"InitCpu", 50, nullptr, 0, cpu_out_InitCpu, 2},
    {"Initialize", 12, cpu_in_Initialize, 1, cpu_out_Initialize, 1},
    {"InitializeInstInfo", 69, nullptr, 0, nullptr, 0},
    {"InstLenFAdr", 31, cpu_in_InstLenFAdr, 1, cpu_out_InstLenFAdr, 1},
    {"IsMMUEnabled", 93, nullptr, 0, cpu_out_IsMMUEnabled, 1},
    {"LinkageTableStubCallFromLinuxKernelModule", 76, cpu_in_LinkageTableStubCallFromLinuxKernelModule, 2, cpu_out_LinkageTableStubCallFromLinuxKernelModule, 2},
    {"NextFrame", 13, cpu_in_NextFrame, 1, cpu_out_NextFrame, 2},
    {"OffsetRegisterNumber", 46, cpu_in_OffsetRegisterNumber, 8, cpu_out_OffsetRegisterNumber, 2},
    {"PrintInstruction", 19, cpu_in_PrintInstruction, 3, cpu_out_PrintInstruction, 4},
    {"ProcessInstInfo", 70, cpu_in_ProcessInstInfo, 2, cpu_out_ProcessInstInfo, 1},
    {"PutReg", 58, cpu_in_PutReg, 2, cpu_out_PutReg, 1},
    {"QueryAsmMode", 91, nullptr, 0, cpu_out_QueryAsmMode, 2},
    {"ReEntrantFBt", 75, cpu_in_ReEntrantFBt, 3, cpu_out_ReEntrantFBt, 1},
    {"ReadBlock", 86, cpu_in_ReadBlock, 1, cpu_out_ReadBlock, 2},
    {"ReadMemory", 87, cpu_in_ReadMemory, 1, cpu_out_ReadMemory, 2},
    {"ReadOnlyReg", 35, cpu_in_ReadOnlyReg, 2, cpu_out_ReadOnlyReg, 1},
    {"ReadPc", 62, cpu_in_ReadPc, 1, cpu_out_ReadPc, 2},
    {"Real96FDouble", 55, cpu_in_Real96FDouble, 1, cpu_out_Real96FDouble, 1},
    {"RegNotSavedAcrossCLPC", 36, cpu_in_RegNotSavedAcrossCLPC, 1, cpu_out_RegNotSavedAcrossCLPC, 1},
    {"RegSaveInfoFAdr", 32, cpu_in_RegSaveInfoFAdr, 1, cpu_out_RegSaveInfoFAdr, 6},
    {"RegisterPreserved", 34, cpu_in_RegisterPreserved, 1, cpu_out_RegisterPreserved, 1},
    {"ResetAsmMode", 90, nullptr, 0, cpu_out_ResetAsmMode, 1},
    {"RestoreState", 66, cpu_in_RestoreState, 3, cpu_out_RestoreState, 1},
    {"RetFSp", 18, cpu_in_RetFSp, 1, cpu_out_RetFSp, 1},
    {"SavePcFp", 26, nullptr, 0, cpu_out_SavePcFp, 1},
    {"SaveState", 65, cpu_in_SaveState, 1, cpu_out_SaveState, 2},
    {"SetAsmMode", 92, cpu_in_SetAsmMode, 2, cpu_out_SetAsmMode, 1},
    {"SetCallProc", 27, cpu_in_SetCallProc, 3, cpu_out_SetCallProc, 1},
    {"SetCntx", 14, cpu_in_SetCntx, 1, cpu_out_SetCntx, 2},
    {"SetCpuInfo", 47, cpu_in_SetCpuInfo, 4, cpu_out_SetCpuInfo, 5},
    {"StoreReg", 45, cpu_in_StoreReg, 7, cpu_out_StoreReg, 1},
    {"StructReturnValFReg", 83, cpu_in_StructReturnValFReg, 1, cpu_out_StructReturnValFReg, 2},
    {"SubCpuFAdr", 57, cpu_in_SubCpuFAdr, 2, cpu_out_SubCpuFAdr, 2},
    {"UsesHardwareFP", 52, nullptr, 0, cpu_out_UsesHardwareFP, 1},
    {"ValFReg", 43, cpu_in_ValFReg, 7, cpu_out_ValFReg, 3},
    {"WritePc", 64, cpu_in_WritePc, 3, cpu_out_WritePc, 2},
};

// The tables from here on describe calls in the other direction, from the service to its host.
// Their names start with cpu_hin_ and cpu_hout_, which keeps them apart where a request and a host
// function have similar names.
constinit const CpuFieldDesc cpu_hin_AddReg[] = {
    CPU_ARG(regInfo, CW_REC, CM_REC, &cpu_rec_RegInfoRecord),
};
constinit const CpuFieldDesc cpu_hout_AddReg[] = {
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_hin_AdjBpAdr_Ind[] = {
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
};
constinit const CpuFieldDesc cpu_hout_AdjBpAdr_Ind[] = {
    CPU_ARG(ret, CW_ADR, CM_GADR, nullptr),
};
// The name goes in as text and only an address comes back. Since there is no second output, an
// unknown name can only be reported by a special address.
constinit const CpuFieldDesc cpu_hin_AdrFGlobal[] = {
    CPU_ARG(name, CW_STR, CM_TEXT, nullptr),
};
constinit const CpuFieldDesc cpu_hout_AdrFGlobal[] = {
    CPU_ARG(ret, CW_ADR, CM_GADR, nullptr),
};
constinit const CpuFieldDesc cpu_hin_AdrFReg_Ind[] = {
    CPU_ARG(reg, CW_U2, CM_U16, nullptr),
};
// In spite of the function's name, the result is not of the address type. It is a two-byte number,
// the same width as the register number that goes in.
constinit const CpuFieldDesc cpu_hout_AdrFReg_Ind[] = {
    CPU_ARG(ret, CW_U2, CM_U16, nullptr),
};
// This is the first of six functions for reading instructions that have the same input. The size
// of the value is fixed by the function and visible only in the word row of its output; the input
// has no memory space, unlike that of GetUint16.
constinit const CpuFieldDesc cpu_hin_AsmGetUint16[] = {
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
};
constinit const CpuFieldDesc cpu_hout_AsmGetUint16[] = {
    CPU_ARG(word, CW_U2, CM_U16, nullptr),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_hin_AsmGetUint32[] = {
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
};
// The word has four bytes here, two in the 16-bit function and one in the 8-bit one. The field
// name and thus the tag are the same for all of them, so an answer can be read correctly only with
// the table of the function that was called.
constinit const CpuFieldDesc cpu_hout_AsmGetUint32[] = {
    CPU_ARG(word, CW_U4, CM_U32, nullptr),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_hin_AsmGetUint8[] = {
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
};
constinit const CpuFieldDesc cpu_hout_AsmGetUint8[] = {
    CPU_ARG(word, CW_U1, CM_U8, nullptr),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
// The three functions for unrelocated values have the same rows as the plain ones. The difference
// lies entirely in what the host does, and the tables stay separate so that each function has its
// own pair.
constinit const CpuFieldDesc cpu_hin_AsmGetUnrelocatedUint16[] = {
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
};
constinit const CpuFieldDesc cpu_hout_AsmGetUnrelocatedUint16[] = {
    CPU_ARG(word, CW_U2, CM_U16, nullptr),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_hin_AsmGetUnrelocatedUint32[] = {
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
};
constinit const CpuFieldDesc cpu_hout_AsmGetUnrelocatedUint32[] = {
    CPU_ARG(word, CW_U4, CM_U32, nullptr),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_hin_AsmGetUnrelocatedUint8[] = {
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
};
constinit const CpuFieldDesc cpu_hout_AsmGetUnrelocatedUint8[] = {
    CPU_ARG(word, CW_U1, CM_U8, nullptr),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
// Flags are CM_U8 throughout the host functions, where the inputs of requests use CM_BOOL. The
// byte on the wire is the same, but a value such as 2 is kept as 2 by a number type.
constinit const CpuFieldDesc cpu_hin_AsmGetValueBlock[] = {
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
    CPU_ARG(count, CW_U4, CM_U32, nullptr),
    CPU_ARG(size, CW_U1, CM_U8, nullptr),
    CPU_ARG(fQuiet, CW_U1, CM_U8, nullptr),
};
// The block is put into a defined state before the call by CF_PRESET_RESET. If the host reports a
// failure, the caller then holds an empty result and not the remains of an earlier one.
constinit const CpuFieldDesc cpu_hout_AsmGetValueBlock[] = {
    CPU_ARGA(vals, CW_REC, CM_REC, &cpu_rec_ValueBlock, CF_PRESET_RESET),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_hin_BeginOfEpilogueFromAdr[] = {
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
};
// Both the address and a return code come back, so a failed search can be told from a valid
// address of 0.
constinit const CpuFieldDesc cpu_hout_BeginOfEpilogueFromAdr[] = {
    CPU_ARG(begin, CW_ADR, CM_GADR, nullptr),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
// The command is a single text with no separate arguments. Only a number returns, so any output of
// the command does not come back through this call.
constinit const CpuFieldDesc cpu_hin_DirectCommand[] = {
    CPU_ARG(command, CW_STR, CM_TEXT, nullptr),
};
constinit const CpuFieldDesc cpu_hout_DirectCommand[] = {
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
// The register number has four bytes here, while ReadOnlyReg and RegisterPreserved send a field of
// the same name in two. The context is an input only; a changed context is not returned.
constinit const CpuFieldDesc cpu_hin_DoReg[] = {
    CPU_ARG(regnum, CW_U4, CM_U32, nullptr),
    CPU_ARG(cntx, CW_REC, CM_REC, &cpu_rec_CntxRecord),
};
constinit const CpuFieldDesc cpu_hout_DoReg[] = {
    CPU_ARG(val, CW_U4, CM_U32, nullptr),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_hin_FTransferVectorCall_Ind[] = {
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
};
constinit const CpuFieldDesc cpu_hout_FTransferVectorCall_Ind[] = {
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
// There is no return code and no input. The preset is what gives the caller a defined record when
// the host leaves fields out.
constinit const CpuFieldDesc cpu_hout_GetCpuInfo[] = {
    CPU_ARGA(output, CW_REC, CM_REC, &cpu_rec_CpuInfoOutput, CF_PRESET_INIT),
};
constinit const CpuFieldDesc cpu_hin_GetDebugFlag[] = {
    CPU_ARG(flag, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_hout_GetDebugFlag[] = {
    CPU_ARG(ret, CW_U1, CM_U8, nullptr),
};
// The name alone does not decide: scope and adr go with it. The scope is CM_I32, so a negative
// number is a possible value. The found attribute comes back as text, even where it stands for a
// number.
constinit const CpuFieldDesc cpu_hin_GetDnmAttributeFromName[] = {
    CPU_ARG(name, CW_STR, CM_TEXT, nullptr),
    CPU_ARG(scope, CW_U4, CM_I32, nullptr),
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
};
constinit const CpuFieldDesc cpu_hout_GetDnmAttributeFromName[] = {
    CPU_ARG(value, CW_STR, CM_TEXT, nullptr),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_hout_GetNumGenericSavedStates[] = {
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
// The two flags let the caller limit the work. The stack offsets are a list inside the result, so
// leaving them out also makes the answer shorter.
constinit const CpuFieldDesc cpu_hin_GetProcInfo[] = {
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
    CPU_ARG(fGetDebugInfo, CW_U1, CM_U8, nullptr),
    CPU_ARG(fWantStackOffsets, CW_U1, CM_U8, nullptr),
};
// The return value is itself a record, in a row called ret. There is no room for a separate code,
// so the caller has to judge from the fields of the record whether a procedure was found.
constinit const CpuFieldDesc cpu_hout_GetProcInfo[] = {
    CPU_ARG(ret, CW_REC, CM_REC, &cpu_rec_ProcInfoRecord),
};
constinit const CpuFieldDesc cpu_hin_GetProcInfoFromMangledName[] = {
    CPU_ARG(name, CW_STR, CM_TEXT, nullptr),
};
// Holds the same record type as GetProcInfo, but the row is called record and not ret. The stub
// must therefore use a different tag for an answer that otherwise looks the same.
constinit const CpuFieldDesc cpu_hout_GetProcInfoFromMangledName[] = {
    CPU_ARG(record, CW_REC, CM_REC, &cpu_rec_ProcInfoRecord),
};
// The argument savedStateLevel selects the state in which the register is looked up, so the same
// function can read a register of the present or of an earlier saved state.
constinit const CpuFieldDesc cpu_hin_GetReg64_Ind[] = {
    CPU_ARG(reg, CW_U2, CM_U16, nullptr),
    CPU_ARG(savedStateLevel, CW_U4, CM_U32, nullptr),
};
// The value has the address type, which is the only difference from GetReg_Ind, where val is a
// four-byte number. Registers that are wider than 32 bits need this function, since the other one
// has no room for the upper half.
constinit const CpuFieldDesc cpu_hout_GetReg64_Ind[] = {
    CPU_ARG(val, CW_ADR, CM_GADR, nullptr),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_hin_GetReg_Ind[] = {
    CPU_ARG(reg, CW_U2, CM_U16, nullptr),
    CPU_ARG(savedStateLevel, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_hout_GetReg_Ind[] = {
    CPU_ARG(val, CW_U4, CM_U32, nullptr),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
// The field adr is a two-byte number here and not an address: the register is chosen by a short
// register address. It shares the tag of adr with the many rows that have the full address type.
constinit const CpuFieldDesc cpu_hin_GetRegbyAdr_Ind[] = {
    CPU_ARG(adr, CW_U2, CM_U16, nullptr),
};
constinit const CpuFieldDesc cpu_hout_GetRegbyAdr_Ind[] = {
    CPU_ARG(val, CW_U4, CM_U32, nullptr),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_hin_GetSectionInfo[] = {
    CPU_ARG(sectionName, CW_STR, CM_TEXT, nullptr),
};
// The record arrives by an output and success by ret. The record has no preset, so its contents
// should be used only when ret says that the section was found.
constinit const CpuFieldDesc cpu_hout_GetSectionInfo[] = {
    CPU_ARG(record, CW_REC, CM_REC, &cpu_rec_SectionInfoRecord),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
// The flag fPreferText matters when more than one section could answer for an address. The result
// has the same form as that of the search by name, so both can be handled by the same code.
constinit const CpuFieldDesc cpu_hin_GetSectionInfoFAdr[] = {
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
    CPU_ARG(fPreferText, CW_U1, CM_U8, nullptr),
};
constinit const CpuFieldDesc cpu_hout_GetSectionInfoFAdr[] = {
    CPU_ARG(record, CW_REC, CM_REC, &cpu_rec_SectionInfoRecord),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
// Returns the sections in one call. The list record has its own count, so an empty answer is
// possible and needs no special row.
constinit const CpuFieldDesc cpu_hout_GetSectionInfoList[] = {
    CPU_ARG(sections, CW_REC, CM_REC, &cpu_rec_SectionInfoList),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_hin_GetSlopToPrevInst[] = {
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
};
constinit const CpuFieldDesc cpu_hout_GetSlopToPrevInst[] = {
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
// With no input and no return code, the preset is the only protection against fields that the host
// does not know.
constinit const CpuFieldDesc cpu_hout_GetSpecialAdrs[] = {
    CPU_ARGA(specials, CW_REC, CM_REC, &cpu_rec_SpecialAdrsRecord, CF_PRESET_INIT),
};
constinit const CpuFieldDesc cpu_hout_GetTargetIDForProcessOnTarget[] = {
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
// The functions for memory access all take an address and a memory space. The space is a four-byte
// number like the id in MemSpaceInfo, so it can be taken from the list that describes the spaces.
constinit const CpuFieldDesc cpu_hin_GetUint128[] = {
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
    CPU_ARG(space, CW_U4, CM_U32, nullptr),
};
// A value of 128 bits has no wire type of its own and is therefore a record with two halves. It is
// reset before the call, in contrast to the narrower functions, where the word is a simple number.
constinit const CpuFieldDesc cpu_hout_GetUint128[] = {
    CPU_ARGA(word, CW_REC, CM_REC, &cpu_rec_Uint128, CF_PRESET_RESET),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_hin_GetUint16[] = {
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
    CPU_ARG(space, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_hout_GetUint16[] = {
    CPU_ARG(word, CW_U2, CM_U16, nullptr),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_hin_GetUint32[] = {
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
    CPU_ARG(space, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_hout_GetUint32[] = {
    CPU_ARG(word, CW_U4, CM_U32, nullptr),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_hin_GetUint64[] = {
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
    CPU_ARG(space, CW_U4, CM_U32, nullptr),
};
// Uses CW_U8, which is also the width of one half of a Uint128. Each width has its own function,
// so the caller chooses the size by the function and not by an argument.
constinit const CpuFieldDesc cpu_hout_GetUint64[] = {
    CPU_ARG(word, CW_U8, CM_U64, nullptr),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_hin_GetUint8[] = {
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
    CPU_ARG(space, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_hout_GetUint8[] = {
    CPU_ARG(word, CW_U1, CM_U8, nullptr),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_hin_GetUserDataFromState[] = {
    CPU_ARG(savedStateLevel, CW_U4, CM_U32, nullptr),
};
// Returns a ValueBlock, the type in which SaveState hands over its userStuff. The name is
// different, so the block has to be passed on under the name that the next message expects.
constinit const CpuFieldDesc cpu_hout_GetUserDataFromState[] = {
    CPU_ARGA(userData, CW_REC, CM_REC, &cpu_rec_ValueBlock, CF_PRESET_RESET),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
// The preset here is CF_PRESET_CLEAR and not one of the INIT kinds. The context has this as its
// only preparation, and there is no return code that would tell whether the host filled it in.
constinit const CpuFieldDesc cpu_hout_GetVCntx[] = {
    CPU_ARGA(acntx, CW_REC, CM_REC, &cpu_rec_CntxRecord, CF_PRESET_CLEAR),
};
// Works like AsmGetValueBlock but names a memory space in place of the fQuiet flag. The number of
// bytes follows from count times size: 16 elements of size 2 make 32 bytes.
constinit const CpuFieldDesc cpu_hin_GetValueBlock[] = {
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
    CPU_ARG(space, CW_U4, CM_U32, nullptr),
    CPU_ARG(count, CW_U4, CM_U32, nullptr),
    CPU_ARG(size, CW_U1, CM_U8, nullptr),
};
// The block is called result here and vals in AsmGetValueBlock. The separate ret gives the
// outcome, and the reset leaves no old bytes behind when it reports a failure.
constinit const CpuFieldDesc cpu_hout_GetValueBlock[] = {
    CPU_ARGA(result, CW_REC, CM_REC, &cpu_rec_ValueBlock, CF_PRESET_RESET),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
// The element size is a four-byte cbSize and not the one-byte size of GetValueBlock. A range can
// be tested here before it is read with the other function, but the field has to be passed under
// its own name.
constinit const CpuFieldDesc cpu_hin_HasReadAccess[] = {
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
    CPU_ARG(space, CW_U4, CM_U32, nullptr),
    CPU_ARG(count, CW_U4, CM_U32, nullptr),
    CPU_ARG(cbSize, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_hout_HasReadAccess[] = {
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
// Has no size and no space, because the access it asks about is one at a stack or frame pointer.
// The more general HasReadAccess needs four arguments for the same kind of answer.
constinit const CpuFieldDesc cpu_hin_HasReadAccessToStackOrFramePointer[] = {
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
};
constinit const CpuFieldDesc cpu_hout_HasReadAccessToStackOrFramePointer[] = {
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_hout_IsFramePointerValid[] = {
    CPU_ARG(ret, CW_U1, CM_U8, nullptr),
};
// The register number and the value have the same types as in PutReg_Ind. The two functions differ
// in name only as far as the tables show, so the choice between them matters on the host side.
constinit const CpuFieldDesc cpu_hin_ProcessWriteRegister[] = {
    CPU_ARG(reg, CW_U2, CM_U16, nullptr),
    CPU_ARG(val, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_hout_ProcessWriteRegister[] = {
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
// Sends a complete set of registers at once. The nested lists are an input here, so they belong to
// the caller's record while the message is built.
constinit const CpuFieldDesc cpu_hin_PushGenericSavedState[] = {
    CPU_ARG(regs, CW_REC, CM_REC, &cpu_rec_GenericSavedStateRegList),
};
constinit const CpuFieldDesc cpu_hout_PushGenericSavedState[] = {
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
// Creates the new state from one that the host already has, so only its level is sent and no
// register values have to travel.
constinit const CpuFieldDesc cpu_hin_PushGenericSavedStateFromSavedState[] = {
    CPU_ARG(savedStateLevel, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_hout_PushGenericSavedStateFromSavedState[] = {
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
// The value has the address type, so the caller does not have to choose between the 32-bit and the
// 64-bit function by itself.
constinit const CpuFieldDesc cpu_hin_PutAdr[] = {
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
    CPU_ARG(space, CW_U4, CM_U32, nullptr),
    CPU_ARG(val, CW_ADR, CM_GADR, nullptr),
};
constinit const CpuFieldDesc cpu_hout_PutAdr[] = {
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_hin_PutReg_Ind[] = {
    CPU_ARG(reg, CW_U2, CM_U16, nullptr),
    CPU_ARG(val, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_hout_PutReg_Ind[] = {
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
// As in GetRegbyAdr_Ind, adr is a two-byte register address. Passing a memory address here would
// lose its upper part.
constinit const CpuFieldDesc cpu_hin_PutRegbyAdr_Ind[] = {
    CPU_ARG(adr, CW_U2, CM_U16, nullptr),
    CPU_ARG(val, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_hout_PutRegbyAdr_Ind[] = {
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
// The record with the two halves is an input without CF_BY_VALUE. That attribute appears only on
// inputs of requests, where a handler takes the record.
constinit const CpuFieldDesc cpu_hin_PutUint128[] = {
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
    CPU_ARG(space, CW_U4, CM_U32, nullptr),
    CPU_ARG(word, CW_REC, CM_REC, &cpu_rec_Uint128),
};
constinit const CpuFieldDesc cpu_hout_PutUint128[] = {
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_hin_PutUint16[] = {
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
    CPU_ARG(space, CW_U4, CM_U32, nullptr),
    CPU_ARG(word, CW_U2, CM_U16, nullptr),
};
constinit const CpuFieldDesc cpu_hout_PutUint16[] = {
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
// The address and space come before the word, as in the reading functions, and the width is again
// fixed by the function. The only answer is a number for success or failure.
constinit const CpuFieldDesc cpu_hin_PutUint32[] = {
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
    CPU_ARG(space, CW_U4, CM_U32, nullptr),
    CPU_ARG(word, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_hout_PutUint32[] = {
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_hin_PutUint64[] = {
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
    CPU_ARG(space, CW_U4, CM_U32, nullptr),
    CPU_ARG(word, CW_U8, CM_U64, nullptr),
};
constinit const CpuFieldDesc cpu_hout_PutUint64[] = {
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_hin_PutUint8[] = {
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
    CPU_ARG(space, CW_U4, CM_U32, nullptr),
    CPU_ARG(word, CW_U1, CM_U8, nullptr),
};
constinit const CpuFieldDesc cpu_hout_PutUint8[] = {
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
// The number of elements and their size are sent in addition to the block, which has its own
// number of bytes. The block should hold at least count times size bytes; the tables do not check
// this, so the two have to be set together.
constinit const CpuFieldDesc cpu_hin_PutValueBlock[] = {
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
    CPU_ARG(space, CW_U4, CM_U32, nullptr),
    CPU_ARG(count, CW_U4, CM_U32, nullptr),
    CPU_ARG(size, CW_U1, CM_U8, nullptr),
    CPU_ARG(values, CW_REC, CM_REC, &cpu_rec_ValueBlock),
};
constinit const CpuFieldDesc cpu_hout_PutValueBlock[] = {
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_hin_SbFAdr[] = {
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
};
// The text is the return value itself and not a parameter to be filled. CF_TEXT_RING says how it
// is kept for the caller, who does not get a text of its own to release. Such a result should be
// copied if it is needed for long, since a ring reuses its places.
constinit const CpuFieldDesc cpu_hout_SbFAdr[] = {
    CPU_ARGA(ret, CW_STR, CM_TEXT, nullptr, CF_TEXT_RING),
};
// The address is a four-byte number called x and not a value of the address type, which sets this
// function apart from SbFAdr. Addresses beyond 32 bits do not fit.
constinit const CpuFieldDesc cpu_hin_SbFLAAdr[] = {
    CPU_ARG(x, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_hout_SbFLAAdr[] = {
    CPU_ARGA(ret, CW_STR, CM_TEXT, nullptr, CF_TEXT_RING),
};
constinit const CpuFieldDesc cpu_hin_SbFLabelAdr[] = {
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
};
constinit const CpuFieldDesc cpu_hout_SbFLabelAdr[] = {
    CPU_ARGA(ret, CW_STR, CM_TEXT, nullptr, CF_TEXT_RING),
};
// The three selections are four-byte numbers here and not one-byte flags. The function uSbFNearest
// takes the same four inputs and one more, fNoAddr, so a change to the common rows should be
// considered for both tables.
constinit const CpuFieldDesc cpu_hin_SbFNearest[] = {
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
    CPU_ARG(fText, CW_U4, CM_U32, nullptr),
    CPU_ARG(fData, CW_U4, CM_U32, nullptr),
    CPU_ARG(fProcOnly, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_hout_SbFNearest[] = {
    CPU_ARGA(ret, CW_STR, CM_TEXT, nullptr, CF_TEXT_RING),
};
// The program counter is sent along with the register number, so the name of a register can depend
// on the place in the code.
constinit const CpuFieldDesc cpu_hin_SbFReg[] = {
    CPU_ARG(pc, CW_ADR, CM_GADR, nullptr),
    CPU_ARG(reg, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_hout_SbFReg[] = {
    CPU_ARGA(ret, CW_STR, CM_TEXT, nullptr, CF_TEXT_RING),
};
// The offset has four bytes with an unsigned memory type. A negative offset is sent as its two's
// complement, so -8 travels as 4294967288.
constinit const CpuFieldDesc cpu_hin_SbFRegPlusOffset[] = {
    CPU_ARG(pc, CW_ADR, CM_GADR, nullptr),
    CPU_ARG(reg, CW_U4, CM_U32, nullptr),
    CPU_ARG(offset, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_hout_SbFRegPlusOffset[] = {
    CPU_ARGA(ret, CW_STR, CM_TEXT, nullptr, CF_TEXT_RING),
};
constinit const CpuFieldDesc cpu_hin_SbFRelocation[] = {
    CPU_ARG(pc, CW_ADR, CM_GADR, nullptr),
};
constinit const CpuFieldDesc cpu_hout_SbFRelocation[] = {
    CPU_ARGA(ret, CW_STR, CM_TEXT, nullptr, CF_TEXT_RING),
};
// Here offset is a signed 16-bit number, so it reaches from -32768 to 32767. The flag fFp selects
// the base of the offset. This is narrower than the offset of SbFRegPlusOffset, and a larger value
// has to go through that function.
constinit const CpuFieldDesc cpu_hin_SbFStackOffset[] = {
    CPU_ARG(pc, CW_ADR, CM_GADR, nullptr),
    CPU_ARG(fFp, CW_U1, CM_U8, nullptr),
    CPU_ARG(offset, CW_U2, CM_I16, nullptr),
};
constinit const CpuFieldDesc cpu_hout_SbFStackOffset[] = {
    CPU_ARGA(ret, CW_STR, CM_TEXT, nullptr, CF_TEXT_RING),
};
// The new setting goes in as quiet and a byte comes back as ret. The tables do not say whether ret
// is the former setting; Set_vfUseCache below names its result oldValue and is explicit about it.
constinit const CpuFieldDesc cpu_hin_SetQuietAccess[] = {
    CPU_ARG(quiet, CW_U1, CM_U8, nullptr),
};
constinit const CpuFieldDesc cpu_hout_SetQuietAccess[] = {
    CPU_ARG(ret, CW_U1, CM_U8, nullptr),
};
// This is the one host function without any output. Its row in cpu_host_functions has a null
// pointer and a length of 0 on the output side, so a failure cannot be reported to the caller.
constinit const CpuFieldDesc cpu_hin_SetVCntx[] = {
    CPU_ARG(acntx, CW_REC, CM_REC, &cpu_rec_CntxRecord),
};
constinit const CpuFieldDesc cpu_hin_Set_vfUseCache[] = {
    CPU_ARG(newValue, CW_U4, CM_U32, nullptr),
};
// The previous value is returned, so a caller can switch the setting for a while and restore it
// later with a second call. For this reason the field is not called ret.
constinit const CpuFieldDesc cpu_hout_Set_vfUseCache[] = {
    CPU_ARG(oldValue, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_hin_SubCpuFAdr_Ind[] = {
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
};
// The field pSubCpu holds a number in spite of the pointer-like prefix of its name. It is an
// output of its own, next to the return code.
constinit const CpuFieldDesc cpu_hout_SubCpuFAdr_Ind[] = {
    CPU_ARG(pSubCpu, CW_U4, CM_U32, nullptr),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
// A value that goes in and out needs two names, because inputs and outputs are separate tables.
// The suffixes _in and _out mark the two sides of one parameter, and the caller has to copy the
// result back.
constinit const CpuFieldDesc cpu_hin_SubCpuFTgAdr[] = {
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
    CPU_ARG(pProcBegin_in, CW_ADR, CM_GADR, nullptr),
};
constinit const CpuFieldDesc cpu_hout_SubCpuFTgAdr[] = {
    CPU_ARG(pProcBegin_out, CW_ADR, CM_GADR, nullptr),
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
// One function covers both directions, chosen by fToTarget, and the flag is the first argument,
// before the address. Calling it twice with opposite values leads there and back, provided that sc
// is the same.
constinit const CpuFieldDesc cpu_hin_TranslateAddress[] = {
    CPU_ARG(fToTarget, CW_U1, CM_U8, nullptr),
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
    CPU_ARG(sc, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_hout_TranslateAddress[] = {
    CPU_ARG(ret, CW_ADR, CM_GADR, nullptr),
};
constinit const CpuFieldDesc cpu_hout_UsesHardwareFloatingPoint_Ind[] = {
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
// The inputs are those of the request WritePc without the context. The flag is CM_U8 here and
// CM_BOOL there, in line with the different conventions of the two directions.
constinit const CpuFieldDesc cpu_hin_WritePc_Ind[] = {
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
    CPU_ARG(fDoItNow, CW_U1, CM_U8, nullptr),
};
constinit const CpuFieldDesc cpu_hout_WritePc_Ind[] = {
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_hout_ZentaSetCntx[] = {
    CPU_ARG(ret, CW_U4, CM_U32, nullptr),
};
// The first four rows equal those of SbFNearest, in the same order, and fNoAddr is the fifth. The
// length in the table of host functions is therefore 5 here and 4 there.
constinit const CpuFieldDesc cpu_hin_uSbFNearest[] = {
    CPU_ARG(adr, CW_ADR, CM_GADR, nullptr),
    CPU_ARG(fText, CW_U4, CM_U32, nullptr),
    CPU_ARG(fData, CW_U4, CM_U32, nullptr),
    CPU_ARG(fProcOnly, CW_U4, CM_U32, nullptr),
    CPU_ARG(fNoAddr, CW_U4, CM_U32, nullptr),
};
constinit const CpuFieldDesc cpu_hout_uSbFNearest[] = {
    CPU_ARGA(ret, CW_STR, CM_TEXT, nullptr, CF_TEXT_RING),
};
// Same layout as cpu_requests, but the number is 0 in each of these rows, so host functions are
// told apart by name or position and not by a function number. The 71 rows are in byte order of
// the names, which puts uSbFNearest with its small first letter at the end. The row order must
// match CPUService_sends.
const CpuMsgDesc cpu_host_functions[CPU_NUM_HOST_FUNCTIONS] = {
    {"AddReg", 0, cpu_hin_AddReg, 1, cpu_hout_AddReg, 1},
    {"AdjBpAdr_Ind", 0, cpu_hin_AdjBpAdr_Ind, 1, cpu_hout_AdjBpAdr_Ind, 1},
    {"AdrFGlobal", 0, cpu_hin_AdrFGlobal, 1, cpu_hout_AdrFGlobal, 1},
    {"AdrFReg_Ind", 0, cpu_hin_AdrFReg_Ind, 1, cpu_hout_AdrFReg_Ind, 1},
    {"AsmGetUint16", 0, cpu_hin_AsmGetUint16, 1, cpu_hout_AsmGetUint16, 2},
    {"AsmGetUint32", 0, cpu_hin_AsmGetUint32, 1, cpu_hout_AsmGetUint32, 2},
    {"AsmGetUint8", 0, cpu_hin_AsmGetUint8, 1, cpu_hout_AsmGetUint8, 2},
    {"AsmGetUnrelocatedUint16", 0, cpu_hin_AsmGetUnrelocatedUint16, 1, cpu_hout_AsmGetUnrelocatedUint16, 2},
    {"AsmGetUnrelocatedUint32", 0, cpu_hin_AsmGetUnrelocatedUint32, 1, cpu_hout_AsmGetUnrelocatedUint32, 2},
    {"AsmGetUnrelocatedUint8", 0, cpu_hin_AsmGetUnrelocatedUint8, 1, cpu_hout_AsmGetUnrelocatedUint8, 2},
    {"AsmGetValueBlock", 0, cpu_hin_AsmGetValueBlock, 4, cpu_hout_AsmGetValueBlock, 2},
    {"BeginOfEpilogueFromAdr", 0, cpu_hin_BeginOfEpilogueFromAdr, 1, cpu_hout_BeginOfEpilogueFromAdr, 2},
    {"DirectCommand", 0, cpu_hin_DirectCommand, 1, cpu_hout_DirectCommand, 1},
    {"DoReg", 0, cpu_hin_DoReg, 2, cpu_hout_DoReg, 2},
    {"FTransferVectorCall_Ind", 0, cpu_hin_FTransferVectorCall_Ind, 1, cpu_hout_FTransferVectorCall_Ind, 1},
    {"GetCpuInfo", 0, nullptr, 0, cpu_hout_GetCpuInfo, 1},
    {"GetDebugFlag", 0, cpu_hin_GetDebugFlag, 1, cpu_hout_GetDebugFlag, 1},
    {"GetDnmAttributeFromName", 0, cpu_hin_GetDnmAttributeFromName, 3, cpu_hout_GetDnmAttributeFromName, 2},
    {"GetNumGenericSavedStates", 0, nullptr, 0, cpu_hout_GetNumGenericSavedStates, 1},
    {"GetProcInfo", 0, cpu_hin_GetProcInfo, 3, cpu_hout_GetProcInfo, 1},
    {"GetProcInfoFromMangledName", 0, cpu_hin_GetProcInfoFromMangledName, 1, cpu_hout_GetProcInfoFromMangledName, 1},
    {"GetReg64_Ind", 0, cpu_hin_GetReg64_Ind, 2, cpu_hout_GetReg64_Ind, 2},
    {"GetReg_Ind", 0, cpu_hin_GetReg_Ind, 2, cpu_hout_GetReg_Ind, 2},
    {"GetRegbyAdr_Ind", 0, cpu_hin_GetRegbyAdr_Ind, 1, cpu_hout_GetRegbyAdr_Ind, 2},
    {"GetSectionInfo", 0, cpu_hin_GetSectionInfo, 1, cpu_hout_GetSectionInfo, 2},
    {"GetSectionInfoFAdr", 0, cpu_hin_GetSectionInfoFAdr, 2, cpu_hout_GetSectionInfoFAdr, 2},
    {"GetSectionInfoList", 0, nullptr, 0, cpu_hout_GetSectionInfoList, 2},
    {"GetSlopToPrevInst", 0, cpu_hin_GetSlopToPrevInst, 1, cpu_hout_GetSlopToPrevInst, 1},
    {"GetSpecialAdrs", 0, nullptr, 0, cpu_hout_GetSpecialAdrs, 1},
    {"GetTargetIDForProcessOnTarget", 0, nullptr, 0, cpu_hout_GetTargetIDForProcessOnTarget, 1},
    {"GetUint128", 0, cpu_hin_GetUint128, 2, cpu_hout_GetUint128, 2},
    {"GetUint16", 0, cpu_hin_GetUint16, 2, cpu_hout_GetUint16, 2},
    {"GetUint32", 0, cpu_hin_GetUint32, 2, cpu_hout_GetUint32, 2},
    {"GetUint64", 0, cpu_hin_GetUint64, 2, cpu_hout_GetUint64, 2},
    {"GetUint8", 0, cpu_hin_GetUint8, 2, cpu_hout_GetUint8, 2},
    {"GetUserDataFromState", 0, cpu_hin_GetUserDataFromState, 1, cpu_hout_GetUserDataFromState, 2},
    {"GetVCntx", 0, nullptr, 0, cpu_hout_GetVCntx, 1},
    {"GetValueBlock", 0, cpu_hin_GetValueBlock, 4, cpu_hout_GetValueBlock, 2},
    {"HasReadAccess", 0, cpu_hin_HasReadAccess, 4, cpu_hout_HasReadAccess, 1},
    {"HasReadAccessToStackOrFramePointer", 0, cpu_hin_HasReadAccessToStackOrFramePointer, 1, cpu_hout_HasReadAccessToStackOrFramePointer, 1},
    {"IsFramePointerValid", 0, nullptr, 0, cpu_hout_IsFramePointerValid, 1},
    {"ProcessWriteRegister", 0, cpu_hin_ProcessWriteRegister, 2, cpu_hout_ProcessWriteRegister, 1},
    {"PushGenericSavedState", 0, cpu_hin_PushGenericSavedState, 1, cpu_hout_PushGenericSavedState, 1},
    {"PushGenericSavedStateFromSavedState", 0, cpu_hin_PushGenericSavedStateFromSavedState, 1, cpu_hout_PushGenericSavedStateFromSavedState, 1},
    {"PutAdr", 0, cpu_hin_PutAdr, 3, cpu_hout_PutAdr, 1},
    {"PutReg_Ind", 0, cpu_hin_PutReg_Ind, 2, cpu_hout_PutReg_Ind, 1},
    {"PutRegbyAdr_Ind", 0, cpu_hin_PutRegbyAdr_Ind, 2, cpu_hout_PutRegbyAdr_Ind, 1},
    {"PutUint128", 0, cpu_hin_PutUint128, 3, cpu_hout_PutUint128, 1},
    {"PutUint16", 0, cpu_hin_PutUint16, 3, cpu_hout_PutUint16, 1},
    {"PutUint32", 0, cpu_hin_PutUint32, 3, cpu_hout_PutUint32, 1},
    {"PutUint64", 0, cpu_hin_PutUint64, 3, cpu_hout_PutUint64, 1},
    {"PutUint8", 0, cpu_hin_PutUint8, 3, cpu_hout_PutUint8, 1},
    {"PutValueBlock", 0, cpu_hin_PutValueBlock, 5, cpu_hout_PutValueBlock, 1},
    {"SbFAdr", 0, cpu_hin_SbFAdr, 1, cpu_hout_SbFAdr, 1},
    {"SbFLAAdr", 0, cpu_hin_SbFLAAdr, 1, cpu_hout_SbFLAAdr, 1},
    {"SbFLabelAdr", 0, cpu_hin_SbFLabelAdr, 1, cpu_hout_SbFLabelAdr, 1},
    {"SbFNearest", 0, cpu_hin_SbFNearest, 4, cpu_hout_SbFNearest, 1},
    {"SbFReg", 0, cpu_hin_SbFReg, 2, cpu_hout_SbFReg, 1},
    {"SbFRegPlusOffset", 0, cpu_hin_SbFRegPlusOffset, 3, cpu_hout_SbFRegPlusOffset, 1},
    {"SbFRelocation", 0, cpu_hin_SbFRelocation, 1, cpu_hout_SbFRelocation, 1},
    {"SbFStackOffset", 0, cpu_hin_SbFStackOffset, 3, cpu_hout_SbFStackOffset, 1},
    {"SetQuietAccess", 0, cpu_hin_SetQuietAccess, 1, cpu_hout_SetQuietAccess, 1},
    {"SetVCntx", 0, cpu_hin_SetVCntx, 1, nullptr, 0},
    {"Set_vfUseCache", 0, cpu_hin_Set_vfUseCache, 1, cpu_hout_Set_vfUseCache, 1},
    {"SubCpuFAdr_Ind", 0, cpu_hin_SubCpuFAdr_Ind, 1, cpu_hout_SubCpuFAdr_Ind, 2},
    {"SubCpuFTgAdr", 0, cpu_hin_SubCpuFTgAdr, 2, cpu_hout_SubCpuFTgAdr, 2},
    {"TranslateAddress", 0, cpu_hin_TranslateAddress, 3, cpu_hout_TranslateAddress, 1},
    {"UsesHardwareFloatingPoint_Ind", 0, nullptr, 0, cpu_hout_UsesHardwareFloatingPoint_Ind, 1},
    {"WritePc_Ind", 0, cpu_hin_WritePc_Ind, 2, cpu_hout_WritePc_Ind, 1},
    {"ZentaSetCntx", 0, nullptr, 0, cpu_hout_ZentaSetCntx, 1},
    {"uSbFNearest", 0, cpu_hin_uSbFNearest, 5, cpu_hout_uSbFNearest, 1},
};

// ---- Catalogues --------------------------------------------------------------

STPMessageDesc CPUService_msgs[CPU_NUM_REQUESTS] = {
    {"AdjBpAdr", "", 0, 1},
    {"AdrFEpilogue", "", 1, 1},
    {"AdrFPrologue", "", 2, 1},
    {"AdrFStackFix", "", 3, 1},
    {"AdrFStackLie", "", 4, 1},
    {"AlignmentFSe", "", 5, 1},
    {"CallAdrFReturnPc", "", 6, 1},
    {"CallProcedure", "", 7, 1},
    {"CheckInstBreakable", "", 8, 1},
    {"ConvertAssembly", "", 9, 1},
    {"ConvertBeforeStore", "", 10, 1},
    {"ConvertFloat", "", 11, 1},
    {"ConvertReal96", "", 12, 1},
    {"CpuName", "", 13, 1},
    {"DelaySlotSize", "", 14, 1},
    {"DisabledInstructions", "", 15, 1},
    {"DisassembleOpcode", "", 16, 1},
    {"DispUnknownParams", "", 17, 1},
    {"DoRegChipSpecific", "", 18, 1},
    {"DoRegPost", "", 19, 1},
    {"DoRegPre", "", 20, 1},
    {"DoubleFReal96", "", 21, 1},
    {"EncodeCurrentMemorySpaceIntoAddr", "", 22, 1},
    {"ExchangeAttrs", "", 23, 1},
    {"FAtCall", "", 24, 1},
    {"FAtReturn", "", 25, 1},
    {"FAtTailCall", "", 26, 1},
    {"FEpilogueCall", "", 27, 1},
    {"FKeepStepping", "", 28, 1},
    {"FPrologueCall", "", 29, 1},
    {"FSafeInst", "", 30, 1},
    {"FUnsafeInstToMakeProcCall", "", 31, 1},
    {"FormatMemory", "", 32, 1},
    {"FormatRegister", "", 33, 1},
    {"GeneralStubCallRedirect", "", 34, 1},
    {"GetChipName", "", 35, 1},
    {"GetCpuMode", "", 36, 1},
    {"GetFPReturnInfo", "", 37, 1},
    {"GetFunctionTable", "", 38, 1},
    {"GetInitSp", "", 39, 1},
    {"GetMemoryFormats", "", 40, 1},
    {"GetMemorySpaceInfo", "", 41, 1},
    {"GetReg", "", 42, 1},
    {"GetRegisterGroup", "", 43, 1},
    {"GetRegularReturnReg", "", 44, 1},
    {"GetStaticLinkRegister", "", 45, 1},
    {"GetStructReturnRegs", "", 46, 1},
    {"InitAdditionalRegs", "", 47, 1},
    {"InitCpu", "", 48, 1},
    {"Initialize", "", 49, 1},
    {"InitializeInstInfo", "", 50, 1},
    {"InstLenFAdr", "", 51, 1},
    {"IsMMUEnabled", "", 52, 1},
    {"LinkageTableStubCallFromLinuxKernelModule", "", 53, 1},
    {"NextFrame", "", 54, 1},
    {"OffsetRegisterNumber", "", 55, 1},
    {"PrintInstruction", "", 56, 1},
    {"ProcessInstInfo", "", 57, 1},
    {"PutReg", "", 58, 1},
    {"QueryAsmMode", "", 59, 1},
    {"ReEntrantFBt", "", 60, 1},
    {"ReadBlock", "", 61, 1},
    {"ReadMemory", "", 62, 1},
    {"ReadOnlyReg", "", 63, 1},
    {"ReadPc", "", 64, 1},
    {"Real96FDouble", "", 65, 1},
    {"RegNotSavedAcrossCLPC", "", 66, 1},
    {"RegSaveInfoFAdr", "", 67, 1},
    {"RegisterPreserved", "", 68, 1},
    {"ResetAsmMode", "", 69, 1},
    {"RestoreState", "", 70, 1},
    {"RetFSp", "", 71, 1},
    {"SavePcFp", "", 72, 1},
    {"SaveState", "", 73, 1},
    {"SetAsmMode", "", 74, 1},
    {"SetCallProc", "", 75, 1},
    {"SetCntx", "", 76, 1},
    {"SetCpuInfo", "", 77, 1},
    {"StoreReg", "", 78, 1},
    {"StructReturnValFReg", "", 79, 1},
    {"SubCpuFAdr", "", 80, 1},
    {"UsesHardwareFP", "", 81, 1},
    {"ValFReg", "", 82, 1},
    {"WritePc", "", 83, 1},
};

// The rows repeat the names of cpu_host_functions in the same order, and the third member is the
// row's own position. The order is essential: build_formats joins the two tables by position and
// does not compare names, so a row in the wrong place would get the format of another function.
// The table is not const, because the empty texts are replaced at start-up.
STPMessageDesc CPUService_sends[CPU_NUM_HOST_FUNCTIONS] = {
    {"AddReg", "", 0, 1},
    {"AdjBpAdr_Ind", "", 1, 1},
    {"AdrFGlobal", "", 2, 1},
    {"AdrFReg_Ind", "", 3, 1},
    {"AsmGetUint16", "", 4, 1},
    {"AsmGetUint32", "", 5, 1},
    {"AsmGetUint8", "", 6, 1},
    {"AsmGetUnrelocatedUint16", "", 7, 1},
    {"AsmGetUnrelocatedUint32", "", 8, 1},
    {"AsmGetUnrelocatedUint8", "", 9, 1},
    {"AsmGetValueBlock", "", 10, 1},
    {"BeginOfEpilogueFromAdr", "", 11, 1},
    {"DirectCommand", "", 12, 1},
    {"DoReg", "", 13, 1},
    {"FTransferVectorCall_Ind", "", 14, 1},
    {"GetCpuInfo", "", 15, 1},
    {"GetDebugFlag", "", 16, 1},
    {"GetDnmAttributeFromName", "", 17, 1},
    {"GetNumGenericSavedStates", "", 18, 1},
    {"GetProcInfo", "", 19, 1},
    {"GetProcInfoFromMangledName", "", 20, 1},
    {"GetReg64_Ind", "", 21, 1},
    {"GetReg_Ind", "", 22, 1},
    {"GetRegbyAdr_Ind", "", 23, 1},
    {"GetSectionInfo", "", 24, 1},
    {"GetSectionInfoFAdr", "", 25, 1},
    {"GetSectionInfoList", "", 26, 1},
    {"GetSlopToPrevInst", "", 27, 1},
    {"GetSpecialAdrs", "", 28, 1},
    {"GetTargetIDForProcessOnTarget", "", 29, 1},
    {"GetUint128", "", 30, 1},
    {"GetUint16", "", 31, 1},
    {"GetUint32", "", 32, 1},
    {"GetUint64", "", 33, 1},
    {"GetUint8", "", 34, 1},
    {"GetUserDataFromState", "", 35, 1},
    {"GetVCntx", "", 36, 1},
    {"GetValueBlock", "", 37, 1},
    {"HasReadAccess", "", 38, 1},
    {"HasReadAccessToStackOrFramePointer", "", 39, 1},
    {"IsFramePointerValid", "", 40, 1},
    {"ProcessWriteRegister", "", 41, 1},
    {"PushGenericSavedState", "", 42, 1},
    {"PushGenericSavedStateFromSavedState", "", 43, 1},
    {"PutAdr", "", 44, 1},
    {"PutReg_Ind", "", 45, 1},
    {"PutRegbyAdr_Ind", "", 46, 1},
    {"PutUint128", "", 47, 1},
    {"PutUint16", "", 48, 1},
    {"PutUint32", "", 49, 1},
    {"PutUint64", "", 50, 1},
    {"PutUint8", "", 51, 1},
    {"PutValueBlock", "", 52, 1},
    {"SbFAdr", "", 53, 1},
    {"SbFLAAdr", "", 54, 1},
    {"SbFLabelAdr", "", 55, 1},
    {"SbFNearest", "", 56, 1},
    {"SbFReg", "", 57, 1},
    {"SbFRegPlusOffset", "", 58, 1},
    {"SbFRelocation", "", 59, 1},
    {"SbFStackOffset", "", 60, 1},
    {"SetQuietAccess", "", 61, 1},
    {"SetVCntx", "", 62, 1},
    {"Set_vfUseCache", "", 63, 1},
    {"SubCpuFAdr_Ind", "", 64, 1},
    {"SubCpuFTgAdr", "", 65, 1},
    {"TranslateAddress", "", 66, 1},
    {"UsesHardwareFloatingPoint_Ind", "", 67, 1},
    {"WritePc_Ind", "", 68, 1},
    {"ZentaSetCntx", "", 69, 1},
    {"uSbFNearest", "", 70, 1},
};

namespace {

// Room for every format text with its terminator (23,996 characters and
// 155 terminators today).
char g_formats[25600];

// Writes the format text of each request and host function into g_formats, one after the other,
// and points the catalogue rows at them. The texts stay in that buffer for the life of the
// program, so nothing is allocated or freed. The function must run only once and before the
// catalogues are read; cpu_protocol_ready takes care of the first, and it is the way in for the
// second.
int build_formats() {
  // The first free position in g_formats. It is captured by reference below, so the second call of
  // fill goes on where the first one stopped and does not overwrite its texts.
  uint32_t used = 0;
  // Pairs rows[i] with msgs[i] by position alone, so both arrays need the same order and at least
  // n entries. The work is the same for both catalogues, and only the arguments differ.
  auto fill = [&used](STPMessageDesc* rows, const CpuMsgDesc* msgs, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) {
      char* at = g_formats + used;
      // The formatter is given the space that is left and not the full size of the buffer, since
      // it starts at an offset. With 24,000 bytes in use it may write at most 1,600.
      uint32_t len = cpu_format_message(msgs[i], at, uint32_t(sizeof(g_formats)) - used);
      // The extra byte is the terminator, which the returned length leaves out. With the present
      // total of 23,996 characters and 155 terminators the last check compares 24,151 with 25,600,
      // so 1,449 bytes remain for new fields. If the texts outgrow that, the buffer has to be
      // enlarged.
      GEN_ASSERT(used + len + 1 <= sizeof(g_formats));
      // Replaces the empty text from the static table. The pointer leads into g_formats, so the
      // row does not own its text and it must not be freed.
      rows[i].fmt = at;
      // Moves past the terminator as well, so the next text cannot overwrite it. A first text of
      // 20 characters, for example, takes positions 0 to 20, and the next one starts at 21.
      used += len + 1;
    }
  };
  // Requests come first in the buffer and host functions after them. The order between the two
  // calls has no meaning for the readers, who reach the texts only through the catalogue rows.
  fill(CPUService_msgs, cpu_requests, CPU_NUM_REQUESTS);
  fill(CPUService_sends, cpu_host_functions, CPU_NUM_HOST_FUNCTIONS);
  // The value has no content. It exists so that the function can serve as an initializer and thus
  // be tied to a static variable.
  return 1;
}

// This initializer runs the build during start-up, even if nobody calls cpu_protocol_ready. It
// goes through that function and not directly to build_formats, so an earlier call from another
// source is noticed and the texts are not built again.
const int g_formats_built = cpu_protocol_ready();

}  // namespace

// Makes sure that both catalogues have their format texts and returns 1. The order in which
// different sources are initialized is not fixed, so code that reads the catalogues from a static
// initializer of its own should call this first. Later calls only return the stored value and cost
// almost nothing.
int cpu_protocol_ready() {
  // A local static is initialized by the first call that reaches it, and the language guarantees
  // that this happens once, also when several threads arrive together. The others wait until the
  // texts are complete.
  static int built = build_formats();
  (void)g_formats_built;
  // Returns only after the build has finished, so a caller may use the catalogue rows as soon as
  // it has the result.
  return built;
}

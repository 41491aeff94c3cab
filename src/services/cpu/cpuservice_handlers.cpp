// The request handlers of CPUService_Server (slots 11 to 94).  Almost every
// handler makes its server current and stores the answer of its hook; the
// ones written out first do more.  Hooks are always called through the
// object's table, so the most-derived layer answers.

#include <cstring>

#include "cpuservice_server.h"
#include "gen_mem.h"
#include "gen_str.h"

namespace {

// Both callers below rule out a null fputype before they compare it. A null setting goes to
// hook_says_hardware instead and is decided by the CPU layer.
bool text_is(const char* a, const char* b) { return gen_strcasecmp_null(a, b) == 0; }

// CPU_UsesHardwareFP answering neither -100 nor 0.
bool hook_says_hardware(CPUService_Server* s) {
  // The answer is held as a signed value so that the test against -100 works on it directly. An
  // answer of 1 gives true, while -100 and 0 both give false, so callers of this helper cannot
  // tell those two apart.
  int32_t v = s->CPU_UsesHardwareFP();
  return v != -100 && v != 0;
}

}  // namespace

// Hands out a copy, so later changes to the server's own table do not show in the result. The
// length comes from the server's array, which means the array inside FunctionTable must be at
// least as large.
void CPUService_Server::GetFunctionTable(FunctionTable* result) {
  std::memcpy(result->implemented, implemented, sizeof implemented);
}

void CPUService_Server::Initialize(CpuRecord cpuIn, uint8_t* success) {
  // Runs first because it fills cpuType, the endian fields and the other host facts, which
  // CPU_Initialize can then read from the server. The cpu record is stored before the hook as
  // well.
  bool ok = GetCpuInfo();
  // The debugger's constants are kept whatever the host call gave.
  cpu = cpuIn;
  // The hook is asked only after a good host call, and its answer then decides success. A failed
  // host call gives 0 without entering the hook.
  if (ok) ok = CPU_Initialize() != 0;
  *success = ok ? 1 : 0;
}

// The caller's record arrives by value and is copied to regcntx, and the hook then rewrites that
// copy in place. On entry to the hook regcntx holds the starting frame, and afterwards it holds
// whatever the hook left there, whichever answer goes to ret.
void CPUService_Server::NextFrame(CntxRecord cntx, CntxRecord* regcntx, uint32_t* ret) {
  // Must be set before the hook runs, since code under the hook can use the CPUSvc_ functions,
  // which go through currentServer. With no current server they answer 0 or null without calling
  // the host, and with another server current they would ask that one. The handler does not put
  // the old pointer back.
  currentServer = this;
  *regcntx = cntx;
  // Both discontinuity fields are cleared so that a mark on the frame being left is not carried
  // over to the next one. A hook that finds a discontinuity has to set them itself.
  regcntx->stackDiscontinuityType = 0;
  regcntx->stackDiscontinuityExtra = 0;
  *ret = uint32_t(CPU_NextFrame(regcntx));
}

// Copies and then edits in place like NextFrame, but the discontinuity fields go to the hook as
// the caller sent them.
void CPUService_Server::SetCntx(CntxRecord cntx, CntxRecord* regcntx, uint32_t* ret) {
  currentServer = this;
  *regcntx = cntx;
  *ret = uint32_t(CPU_SetCntx(regcntx));
}

void CPUService_Server::ReadPc(CntxRecord current, CntxRecord* retcntx, uint32_t* ret) {
  currentServer = this;
  *retcntx = current;
  *ret = uint32_t(CPU_ReadPc(retcntx));
}

// cntxOut is already a full copy of cntxIn when the hook gets it, so a layer that changes only the
// pc can leave the other fields alone.
void CPUService_Server::WritePc(GAdr adr, uint8_t fDoItNow, CntxRecord cntxIn, CntxRecord* cntxOut,
                                uint32_t* ret) {
  currentServer = this;
  *cntxOut = cntxIn;
  *ret = uint32_t(CPU_WritePc(adr, fDoItNow, cntxOut));
}

// The hook answers first, and a register is chosen here only if it returned 1, bt is not 0 and
// usedReg is still null. Otherwise output stays as the hook left it. If the hook does not write
// usedReg, the field has to be null on entry, or the old value would suppress the choice. The
// choice never changes ret.
void CPUService_Server::GetFPReturnInfo(ProcInfoRecord* procInfo, const char* fputype, int32_t bt,
                                        FPReturnInfoOutput* output, uint32_t* ret) {
  currentServer = this;
  int32_t r = CPU_GetFPReturnInfo(procInfo, fputype, bt, output);
  *ret = uint32_t(r);
  if (r != 1 || bt == 0 || output->usedReg) return;
  bool hard = false, single = false;
  // Without a setting the CPU layer decides between hard and not hard, and single stays false.
  if (!fputype) {
    hard = hook_says_hardware(this);
  } else {
    hard = text_is(fputype, "hard") || text_is(fputype, "hard2");
    single = text_is(fputype, "single") || text_is(fputype, "floatsingle");
  }
  // Overwrites anything the hook put here. Only the regular-register branch with bt 11 sets it to
  // 1 again.
  output->isSpecialDouble = 0;
  const char* chosen;
  // The regular register serves settings that are neither hard nor single, and also bt 11 under a
  // single setting. For example, "single" with bt 11 takes regularReg and sets isSpecialDouble,
  // while "single" with bt 30 goes on to ldoubleReg, or to hardwareReg if that name is null.
  if (!hard && (!single || bt == 11)) {
    chosen = output->regularReg;
    if (bt == 11) output->isSpecialDouble = 1;
  } else if (bt == 11 && output->doubleReg) {
    // For bt 11 this point is reached only when hard is true, as the first branch has taken the
    // other cases.
    chosen = output->doubleReg;
  } else if (bt == 30 && output->ldoubleReg) {
    chosen = output->ldoubleReg;
  } else {
    // Also the fallback when a more specific name is missing: "hard" with bt 11 and a null
    // doubleReg ends here.
    chosen = output->hardwareReg;
  }
  // usedReg gets a string of its own. Sharing the pointer with regularReg or one of the others
  // would leave two fields owning the same memory.
  output->usedReg = gen_strdup(chosen);
}

void CPUService_Server::CallProcedure(CallProcInput* input, CallProcOutput* output, uint32_t* ret) {
  currentServer = this;
  // With fputypeSet at 0, usesHardwareFP keeps the value the caller sent. Otherwise it is
  // overwritten in the caller's input before the hook reads it: "hard" and "hard2" give 1, any
  // other text gives 0, and a null fputype leaves the decision to CPU_UsesHardwareFP. Note that
  // "single" gives 0 here, although GetFPReturnInfo treats it as a case of its own.
  if (input->fputypeSet) {
    if (input->fputype)
      input->usesHardwareFP = (text_is(input->fputype, "hard") || text_is(input->fputype, "hard2")) ? 1 : 0;
    else
      input->usesHardwareFP = hook_says_hardware(this) ? 1 : 0;
  }
  *ret = uint32_t(CPU_CallProcedure(input, output));
}

// Reads the debugger's attributes, publishes the server's, and then sets up asm modes, switches
// and service arguments. The reading has to come first because the asm mode step depends on
// debuggerSupportsAsmModes.
void CPUService_Server::ExchangeAttrs(ExchangeAttrsInput* input, ExchangeAttrsOutput* output) {
  currentServer = this;
  attrsExchanged = 1;
  debuggerAttrs.assign(input->debuggerAttrs);
  // Each row ties an attribute name to a server field through a pointer to member, so reading one
  // more flag takes a new row and a field to hold it.
  static const struct {
    const char* key;
    uint8_t CPUService_Server::*flag;
  } kRead[] = {
      {"SUPPORT_ASM_MODES", &CPUService_Server::debuggerSupportsAsmModes},
      {"SUPPORT_GENERIC_SAVED_STATES", &CPUService_Server::debuggerSupportsGenericSavedStates},
      {"SUPPORT_STACK_DISCONTINUITY_REASONS",
       &CPUService_Server::debuggerSupportsStackDiscontinuityReasons},
      {"SUPPORT_WORD_REVERSAL_FOR_REG_IMAGE", &CPUService_Server::debuggerSupportsWordReversal},
      {"SUPPORT_BITS_IN_PROCINFORECORD", &CPUService_Server::debuggerSupportsBitsInProcInfoRecord},
      {"SUPPORT_ADDRESS_SIZE_IN_COREINFOOUTPUT",
       &CPUService_Server::debuggerSupportsAddressSizeInCoreInfo},
      {"SUPPORT_EXTRA_EXTRATYPEINFO", &CPUService_Server::debuggerSupportsExtraExtraTypeInfo},
  };
  for (const auto& k : kRead) {
    uint32_t v = 0;
    // A missing key leaves the field at its earlier value. A value that is present is reduced to 0
    // or 1, so 2 is stored as 1.
    if (debuggerAttrs.getUnsigned(k.key, &v)) this->*k.flag = v != 0 ? 1 : 0;
  }
  AttrList& out = output->cpuServiceAttrs;
  // The first four flags are announced as 1 whatever the CPU layer is. Those after them repeat
  // fields of the server, so a layer has to set these fields before this handler runs for the
  // debugger to see them.
  out.addFlag("USES_SCOPE_FPUTYPE", 1);
  out.addFlag("NO_TARGETID", 1);
  out.addFlag("KNOWS_ABOUT_ADDREXTMODE", 1);
  out.addFlag("KNOWS_ABOUT_VECTOR_MEM_MODEL", 1);
  out.addFlag("USES_ASM_MODES", usesAsmModes);
  out.addFlag("USES_STACK_OFFSETS_IN_PROC_INFO", usesStackOffsetsInProcInfo);
  out.addFlag("USES_GENERIC_SAVED_STATES", usesGenericSavedStates);
  out.addFlag("USES_STACK_DISCONTINUITY_REASONS", usesStackDiscontinuityReasons);
  out.addFlag("SUPPORT_WORD_REVERSAL_FOR_REG_IMAGE", supportsWordReversal);
  out.addFlag("IGNORES_FSAFEINST_INST", ignoresFSafeInstInst);
  // Announced only when the flag and the function table agree. With hasTailCallFixes at 1 but the
  // FUNC_FAtTailCall slot at 0, the debugger is told 0. The next flag follows the same rule with
  // FUNC_ValFReg.
  out.addFlag("HAS_TAILCALL_FIXES", (hasTailCallFixes && implemented[FUNC_FAtTailCall]) ? 1 : 0);
  out.addFlag("WANTS_EXTRATYPEINFO_IN_VALFREG",
              (wantsExtraTypeInfoInValFReg && implemented[FUNC_ValFReg]) ? 1 : 0);
  // The layer receives the list with the common flags already in it. Since out refers to the list
  // inside output, whatever the hook adds reaches the caller without another copy.
  CPU_ExchangeAttrs(&out);
  // Asm modes are set up only when both sides support them.
  if (debuggerSupportsAsmModes && usesAsmModes) CPU_InitAsmModes();
  int argc = 0;
  char** argv = nullptr;
  int haveArgs = getServiceArgs(&argc, &argv);
  const char* const* names = nullptr;
  uint8_t* values = nullptr;
  int count = 0;
  // The pointers start as null and the count as 0, so a hook that answers yes without filling them
  // in is skipped too.
  if (CPU_GetSwitches(&names, &values, &count) && names && values && count > 0) {
    // The order of these three steps matters. Clearing after the defaults hook would wipe the
    // defaults, and reading the arguments before it would let a default replace a value given by
    // the user.
    std::memset(values, 0, size_t(count));
    CPU_SetSwitchDefaults();
    read_switches(names, values, count, argc, argv);
  }
  // Comes after the switches are settled, so the layer can rely on their final values while it
  // looks at the raw arguments.
  if (haveArgs) CPU_ProcessServiceArgs(argc, argv);
  // Called without testing haveArgs, so it also has to accept a count of 0 with a null argv.
  cpu_free_service_args(argc, argv);
}

void CPUService_Server::ResetAsmMode(uint32_t* ret) {
  currentServer = this;
  // Every slot is cleared, named or not, before the single call of CPU_AsmModeChanged, so the hook
  // does not see a half-reset set.
  for (CpuAsmMode& m : asmModes) m.value = 0;
  CPU_AsmModeChanged();
  *ret = 1;
}

void CPUService_Server::QueryAsmMode(AsmModeList* modes, uint32_t* ret) {
  currentServer = this;
  // The first pass counts the named modes so that the array can be allocated at its exact size.
  // With none, the answer is a count of 0, null data and still a ret of 1.
  uint32_t n = 0;
  for (const CpuAsmMode& m : asmModes)
    if (m.c_name) n++;
  modes->count = n;
  modes->data = nullptr;
  if (n > 0) {
    modes->data = static_cast<AsmModeRecord*>(cpu_rec_AsmModeRecord.newArray(n));
    uint32_t k = 0;
    // Uses the same test on c_name as the counting loop, so k stays below n. Unnamed slots leave
    // no gaps: if only slots 0 and 2 have names, they land in data[0] and data[1].
    for (const CpuAsmMode& m : asmModes) {
      if (!m.c_name) continue;
      modes->data[k].value = m.value;
      // The names are duplicated so that the answer does not point into the server's own asmModes.
      modes->data[k].c_name = gen_strdup(m.c_name);
      modes->data[k].display_name = gen_strdup(m.display_name);
      k++;
    }
  }
  *ret = 1;
}

void CPUService_Server::SetAsmMode(const char* c_name, uint32_t value, uint32_t* ret) {
  currentServer = this;
  *ret = 0;
  // Null is replaced by empty text on both sides because strcmp must not be given a null pointer.
  // A null request therefore matches a slot without a name.
  const char* want = c_name ? c_name : "";
  for (CpuAsmMode& m : asmModes) {
    if (std::strcmp(m.c_name ? m.c_name : "", want) != 0) continue;
    m.value = value;
    // Runs after the new value is stored, and also when it equals the old one. Only the first
    // matching slot is changed; without a match the hook is not called and ret stays 0.
    CPU_AsmModeChanged();
    *ret = 1;
    return;
  }
}

// ---------------------------------------------------------------------------
// Handlers that forward to their hook

void CPUService_Server::FAtCall(GAdr adr, uint32_t* result) {
  currentServer = this;
  *result = uint32_t(CPU_FAtCall(adr));
}

void CPUService_Server::FAtReturn(GAdr adr, uint32_t* result) {
  currentServer = this;
  *result = uint32_t(CPU_FAtReturn(adr));
}

void CPUService_Server::FAtTailCall(GAdr adr, uint32_t* result) {
  currentServer = this;
  *result = uint32_t(CPU_FAtTailCall(adr));
}

void CPUService_Server::RetFSp(GAdr adr, GAdr* result) {
  currentServer = this;
  *result = CPU_RetFSp(adr);
}

void CPUService_Server::PrintInstruction(GAdr adr, int32_t inst, int32_t opcode, char** message, uint32_t* length, uint8_t* fSkipCaching, uint32_t* result) {
  currentServer = this;
  // Stored before the hook is called, so code below it can read the opcode from the server without
  // having it passed along.
  currentPrintOpcode = uint32_t(opcode);
  *result = uint32_t(CPU_PrintInstruction(adr, inst, opcode, message, length, fSkipCaching));
}

void CPUService_Server::FSafeInst(GAdr adr, GAdr lowadr, GAdr hiadr, int32_t inst, GAdr* dest_adr, uint32_t* fJumpIndirect, uint32_t* ret) {
  currentServer = this;
  *ret = uint32_t(CPU_FSafeInst(adr, lowadr, hiadr, inst, dest_adr, fJumpIndirect));
}

void CPUService_Server::AdjBpAdr(GAdr adr, int32_t slopToBegin, int32_t slopToEnd, char** errMsg, GAdr* ret) {
  currentServer = this;
  *ret = CPU_AdjBpAdr(adr, slopToBegin, slopToEnd, errMsg);
}

void CPUService_Server::AdrFStackFix(GAdr adr, GAdr* ret) {
  currentServer = this;
  *ret = CPU_AdrFStackFix(adr);
}

void CPUService_Server::AdrFStackLie(GAdr adr, GAdr* ret) {
  currentServer = this;
  *ret = CPU_AdrFStackLie(adr);
}

void CPUService_Server::AdrFEpilogue(GAdr adr, GAdr endAdr, GAdr* ret) {
  currentServer = this;
  *ret = CPU_AdrFEpilogue(adr, endAdr);
}

void CPUService_Server::AdrFPrologue(GAdr adr, GAdr* result) {
  currentServer = this;
  *result = CPU_AdrFPrologue(adr);
}

void CPUService_Server::SavePcFp(uint32_t* ret) {
  currentServer = this;
  *ret = uint32_t(CPU_SavePcFp());
}

void CPUService_Server::SetCallProc(GAdr adr, GAdr sp, int16_t cArg, uint32_t* ret) {
  currentServer = this;
  *ret = uint32_t(CPU_SetCallProc(adr, sp, cArg));
}

// The answer is cut to one byte, so only its low 8 bits reach the caller.
void CPUService_Server::FEpilogueCall(GAdr adr, uint8_t* ret) {
  currentServer = this;
  *ret = uint8_t(CPU_FEpilogueCall(adr));
}

void CPUService_Server::FPrologueCall(GAdr adr, uint8_t* ret) {
  currentServer = this;
  *ret = uint8_t(CPU_FPrologueCall(adr));
}

void CPUService_Server::CallAdrFReturnPc(GAdr adr, GAdr* ret) {
  currentServer = this;
  *ret = CPU_CallAdrFReturnPc(adr);
}

void CPUService_Server::InstLenFAdr(GAdr adr, uint32_t* ret) {
  currentServer = this;
  *ret = uint32_t(CPU_InstLenFAdr(adr));
}

// The hook takes info directly after FRAME_SIZE and returns its status, while this signature puts
// ret between the two. Keep that difference in mind when changing either argument list.
void CPUService_Server::RegSaveInfoFAdr(GAdr adr, uint32_t* RSM, uint32_t* RSO, uint32_t* FRSM, uint32_t* FRAME_SIZE, uint32_t* ret, RegSaveInfo* info) {
  currentServer = this;
  *ret = uint32_t(CPU_RegSaveInfoFAdr(adr, RSM, RSO, FRSM, FRAME_SIZE, info));
}

void CPUService_Server::GetStaticLinkRegister(int32_t cpuCoProcType, char** regName, uint32_t* ret) {
  currentServer = this;
  *ret = uint32_t(CPU_GetStaticLinkRegister(cpuCoProcType, regName));
}

void CPUService_Server::RegisterPreserved(uint16_t regnum, uint32_t* ret) {
  currentServer = this;
  *ret = uint32_t(CPU_RegisterPreserved(regnum));
}

void CPUService_Server::ReadOnlyReg(uint16_t regnum, int32_t os_type, uint32_t* ret) {
  currentServer = this;
  *ret = uint32_t(CPU_ReadOnlyReg(regnum, os_type));
}

void CPUService_Server::RegNotSavedAcrossCLPC(uint16_t regnum, uint32_t* ret) {
  currentServer = this;
  *ret = uint32_t(CPU_RegNotSavedAcrossCLPC(regnum));
}

void CPUService_Server::GetStructReturnRegs(ProcInfoRecord* procInfo, const char* extraTypeInfo, RegisterList* registers, uint32_t* maxSize, uint32_t* ret) {
  currentServer = this;
  *ret = uint32_t(CPU_GetStructReturnRegs(procInfo, extraTypeInfo, registers, maxSize));
}

void CPUService_Server::GetRegularReturnReg(uint8_t isPointer, char** name, uint32_t* ret) {
  currentServer = this;
  *ret = uint32_t(CPU_GetRegularReturnReg(isPointer, name));
}

void CPUService_Server::DoRegChipSpecific(DoRegChipSpecificInput input, DoRegChipSpecificOutput* output, uint32_t* foundReg) {
  currentServer = this;
  // Both fields are copied from the input first, so they already hold the caller's values if the
  // hook leaves them alone.
  output->dadrRegBase = input.dadrRegBase;
  output->maskReg = input.maskReg;
  *foundReg = uint32_t(CPU_DoRegChipSpecific(input, output));
}

// Both contexts are copies, so changes the hook makes to them are not seen by the caller. Results
// leave only through adrRet and foundIt.
void CPUService_Server::DoRegPre(int32_t reg, CntxRecord cntxIn, CntxRecord cntxV, GAdr* adrRet, uint32_t* foundIt) {
  currentServer = this;
  *foundIt = uint32_t(CPU_DoRegPre(reg, cntxIn, cntxV, adrRet));
}

void CPUService_Server::DoRegPost(int32_t reg, CntxRecord cntxIn, CntxRecord cntxV, uint8_t fDead, GAdr* adrRet, uint32_t* foundIt) {
  currentServer = this;
  *foundIt = uint32_t(CPU_DoRegPost(reg, cntxIn, cntxV, fDead, adrRet));
}

void CPUService_Server::ValFReg(uint16_t regNum, int32_t bt, int32_t cb, uint8_t isVector, uint8_t isPointer, uint8_t fUser1, const char* extraTypeInfo, CharBuffer* values, uint8_t* doConvert, uint32_t* ret) {
  currentServer = this;
  *ret = uint32_t(CPU_ValFReg(regNum, bt, cb, isVector, isPointer, fUser1, extraTypeInfo, values, doConvert));
}

void CPUService_Server::ConvertBeforeStore(int32_t bt, int32_t cb, uint8_t isPointer, uint32_t* convert) {
  currentServer = this;
  *convert = uint32_t(CPU_ConvertBeforeStore(bt, cb, isPointer));
}

void CPUService_Server::StoreReg(uint16_t regNum, int32_t bt, int32_t cb, uint8_t isSigned, uint8_t isVector, uint8_t fUser1, CharBuffer values, uint32_t* ret) {
  currentServer = this;
  *ret = uint32_t(CPU_StoreReg(regNum, bt, cb, isSigned, isVector, fUser1, values));
}

void CPUService_Server::OffsetRegisterNumber(uint16_t regNum, int32_t delta, int32_t regSize, uint8_t isVec, uint8_t isAggregate, const char* useName, int32_t deltaBytes, uint8_t fUser1, uint16_t* newReg, uint32_t* ret) {
  currentServer = this;
  *ret = uint32_t(CPU_OffsetRegisterNumber(regNum, delta, regSize, isVec, isAggregate, useName, deltaBytes, fUser1, newReg));
}

// The id from the caller is ignored and the hook gets 0 in its place, so a layer cannot base its
// answer on it. GetChipName does the same.
void CPUService_Server::SetCpuInfo(int32_t cpu_type, int32_t /*id*/, uint8_t rmtExists, uint8_t isVxWorks, uint32_t* cpuType, uint32_t* cpuMinorType, uint32_t* cpuMinorSeriesType, uint32_t* cpuCoProcType, uint32_t* ret) {
  currentServer = this;
  *ret = uint32_t(CPU_SetCpuInfo(cpu_type, 0, rmtExists, isVxWorks, cpuType, cpuMinorType, cpuMinorSeriesType, cpuCoProcType));
}

void CPUService_Server::GetChipName(int32_t /*id*/, char** chipName, uint8_t* clearRgOffsets, uint32_t* ret) {
  currentServer = this;
  *ret = uint32_t(CPU_GetChipName(0, chipName, clearRgOffsets));
}

void CPUService_Server::InitAdditionalRegs(uint32_t* ret) {
  currentServer = this;
  *ret = uint32_t(CPU_InitAdditionalRegs());
}

// The parameter hides the member of the same name: the hook works on the caller's record, not on
// the one Initialize stored.
void CPUService_Server::InitCpu(CpuRecord* cpu, uint32_t* clearRgOffsets) {
  currentServer = this;
  CPU_InitCpu(cpu, clearRgOffsets);
}

void CPUService_Server::DispUnknownParams(CntxRecord cntx, int32_t numArgs, char** message, uint32_t* ret) {
  currentServer = this;
  *ret = uint32_t(CPU_DispUnknownParams(cntx, numArgs, message));
}

// Passes on the raw answer, unlike hook_says_hardware. A hook answer of -100 reaches the caller as
// 4294967196, so the caller has to turn it back into a signed value to recognise it.
void CPUService_Server::UsesHardwareFP(uint32_t* ret) {
  currentServer = this;
  *ret = uint32_t(CPU_UsesHardwareFP());
}

void CPUService_Server::CpuName(const char* name, int32_t caseMod, uint8_t* ret) {
  currentServer = this;
  *ret = uint8_t(CPU_CpuName(name, caseMod));
}

void CPUService_Server::DoubleFReal96(Real96 real, double* dbl) {
  currentServer = this;
  *dbl = CPU_DoubleFReal96(real);
}

void CPUService_Server::Real96FDouble(double dbl, Real96* real) {
  currentServer = this;
  *real = CPU_Real96FDouble(dbl);
}

void CPUService_Server::ConvertReal96(int32_t ch, uint8_t* result) {
  currentServer = this;
  *result = uint8_t(CPU_ConvertReal96(ch));
}

void CPUService_Server::SubCpuFAdr(GAdr adr, GAdr ramAdr, uint32_t* subCpu, uint32_t* ret) {
  currentServer = this;
  *ret = uint32_t(CPU_SubCpuFAdr(adr, ramAdr, subCpu));
}

void CPUService_Server::PutReg(uint16_t reg, uint32_t val, uint32_t* ret) {
  currentServer = this;
  *ret = uint32_t(CPU_PutReg(reg, val));
}

void CPUService_Server::GetReg(uint16_t reg, uint32_t* val, uint32_t* ret) {
  currentServer = this;
  *ret = uint32_t(CPU_GetReg(reg, val));
}

void CPUService_Server::FKeepStepping(GAdr adr, uint32_t* ret) {
  currentServer = this;
  *ret = uint32_t(CPU_FKeepStepping(adr));
}

void CPUService_Server::DelaySlotSize(GAdr adr, uint32_t* ret) {
  currentServer = this;
  *ret = uint32_t(CPU_DelaySlotSize(adr));
}

void CPUService_Server::FUnsafeInstToMakeProcCall(GAdr adr, int32_t inst, uint8_t isKolvrun, uint32_t* ret) {
  currentServer = this;
  *ret = uint32_t(CPU_FUnsafeInstToMakeProcCall(adr, inst, isKolvrun));
}

// The hook receives a block it can fill, and RestoreState later takes such a block as read-only
// input together with a call address and a context.
void CPUService_Server::SaveState(GAdr adrCall, ValueBlock* userStuff, uint32_t* ret) {
  currentServer = this;
  *ret = uint32_t(CPU_SaveState(adrCall, userStuff));
}

void CPUService_Server::RestoreState(GAdr adrCall, const ValueBlock& userStuff, CntxRecord acntx, uint32_t* ret) {
  currentServer = this;
  *ret = uint32_t(CPU_RestoreState(adrCall, userStuff, acntx));
}

void CPUService_Server::AlignmentFSe(int32_t bt, uint32_t size, uint8_t isUnqualified, uint8_t* fNeedsInd, uint32_t* ret) {
  currentServer = this;
  *ret = uint32_t(CPU_AlignmentFSe(bt, size, isUnqualified, fNeedsInd));
}

void CPUService_Server::InitializeInstInfo() {
  currentServer = this;
  CPU_InitializeInstInfo();
}

void CPUService_Server::ProcessInstInfo(const char* inst, GAdr adr, uint32_t* ret) {
  currentServer = this;
  *ret = uint32_t(CPU_ProcessInstInfo(inst, adr));
}

void CPUService_Server::CheckInstBreakable(int32_t instInfo, uint8_t* ret) {
  currentServer = this;
  *ret = uint8_t(CPU_CheckInstBreakable(instInfo));
}

void CPUService_Server::FormatRegister(uint16_t regNum, int32_t bt, int32_t fmt, char** buf, uint32_t* ret) {
  currentServer = this;
  *ret = uint32_t(CPU_FormatRegister(regNum, bt, fmt, buf));
}

void CPUService_Server::ConvertAssembly(const ConvertAssemblyInput& input, ConvertAssemblyOutput* output, uint32_t* ret) {
  currentServer = this;
  *ret = uint32_t(CPU_ConvertAssembly(input, output));
}

void CPUService_Server::GetRegisterGroup(RegisterList* registers, uint32_t* ret) {
  currentServer = this;
  *ret = uint32_t(CPU_GetRegisterGroup(registers));
}

void CPUService_Server::ReEntrantFBt(int32_t bt, int32_t cb, ProcInfoRecord* procInfo, uint8_t* output) {
  currentServer = this;
  *output = uint8_t(CPU_ReEntrantFBt(bt, cb, procInfo));
}

void CPUService_Server::LinkageTableStubCallFromLinuxKernelModule(GAdr src, GAdr dest, GAdr* pEventualDest, uint8_t* result) {
  currentServer = this;
  *result = uint8_t(CPU_LinkageTableStubCallFromLinuxKernelModule(src, dest, pEventualDest));
}

void CPUService_Server::GeneralStubCallRedirect(GAdr src, GAdr dest, GAdr* pEventualDest, uint8_t* result) {
  currentServer = this;
  *result = uint8_t(CPU_GeneralStubCallRedirect(src, dest, pEventualDest));
}

void CPUService_Server::DisabledInstructions(GAdr currentInstAdr, InstList* insts, uint32_t* ret) {
  currentServer = this;
  *ret = uint32_t(CPU_DisabledInstructions(currentInstAdr, insts));
}

void CPUService_Server::GetCpuMode(uint32_t* mode, uint8_t* is_user, uint32_t* ret) {
  currentServer = this;
  *ret = uint32_t(CPU_GetCpuMode(mode, is_user));
}

// There is no separate status here, so anything the caller needs to know about the outcome has to
// be in output.
void CPUService_Server::DisassembleOpcode(DisassembleInput* input, DisassembleOutput* output) {
  currentServer = this;
  CPU_DisassembleOpcode(input, output);
}

void CPUService_Server::GetMemorySpaceInfo(MemSpaceInfoList* memspaces, uint32_t* ret) {
  currentServer = this;
  *ret = uint32_t(CPU_GetMemorySpaceInfo(memspaces));
}

void CPUService_Server::EncodeCurrentMemorySpaceIntoAddr(GAdr addr, uint8_t fText, GAdr* ret) {
  currentServer = this;
  *ret = CPU_EncodeCurrentMemorySpaceIntoAddr(addr, fText);
}

void CPUService_Server::StructReturnValFReg(StructReturnInput* in, StructReturnOutput* out, uint32_t* ret) {
  currentServer = this;
  *ret = uint32_t(CPU_StructReturnValFReg(in, out));
}

void CPUService_Server::FormatMemory(FormatMemoryInput* input, FormatMemoryOutput* output, uint32_t* ret) {
  currentServer = this;
  *ret = uint32_t(CPU_FormatMemory(input, output));
}

void CPUService_Server::GetMemoryFormats(MemoryFormatsInput* input, MemoryFormatsOutput* output, uint32_t* ret) {
  currentServer = this;
  *ret = uint32_t(CPU_GetMemoryFormats(input, output));
}

void CPUService_Server::ReadBlock(ReadBlockInput* input, ReadBlockOutput* output, uint32_t* ret) {
  currentServer = this;
  *ret = uint32_t(CPU_ReadBlock(input, output));
}

void CPUService_Server::ReadMemory(ReadMemoryInput* input, ReadMemoryOutput* output, uint32_t* ret) {
  currentServer = this;
  *ret = uint32_t(CPU_ReadMemory(input, output));
}

void CPUService_Server::ConvertFloat(ConvertFloatInput* input, ConvertFloatOutput* output, uint32_t* ret) {
  currentServer = this;
  *ret = uint32_t(CPU_ConvertFloat(input, output));
}

void CPUService_Server::IsMMUEnabled(uint32_t* ret) {
  currentServer = this;
  *ret = uint32_t(CPU_IsMMUEnabled());
}

// The context is passed by value, so the hook may change its copy freely; only val and ret carry
// results back.
void CPUService_Server::GetInitSp(CntxRecord cntx, GAdr* val, uint32_t* ret) {
  currentServer = this;
  *ret = uint32_t(CPU_GetInitSp(cntx, val));
}


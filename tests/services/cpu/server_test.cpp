// CPUService_Server: construction, slot order, the implemented-request
// table, the current server, the assembler-mode table and the factory.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cpusvc_fixture.h"
#include "svc_factory.h"

using namespace cpusvctest;

namespace {

// The vtable entry of a virtual member (Itanium C++ ABI: a pointer to a
// virtual member holds 1 + the entry's byte offset).  The destructor takes
// two entries, so entry = slot + 1 for every slot after it.
template <typename F>
long vtable_entry(F f) {
  struct Rep {
    uintptr_t ptr;
    ptrdiff_t adj;
  };
  // The copy below reads the member pointer as two words, so its size must match exactly.
  static_assert(sizeof(F) == sizeof(Rep));
  Rep r;
  std::memcpy(&r, &f, sizeof r);
  // A clear low bit means a plain function address; -1 then matches no expected entry.
  if (!(r.ptr & 1)) return -1;
  // With 8-byte pointers, a stored 97 is byte offset 96 and so entry 12, which is slot 11.
  return long((r.ptr - 1) / sizeof(void*));
}

}  // namespace

TEST(CpuServer, HandlerSlotsFollowTheDeclarationOrderAndTheRows) {
  // Every handler's vtable slot is the slot its catalogue row names, and
  // its typed signature agrees with the row's fields.
  struct Entry {
    const char* name;
    long entry;
  };
// Each X line yields the handler's name and its vtable entry, so a list line's position decides
// which slot it is checked against. A new handler has to be added at its place in the declaration
// order, not just at the end.
#define X(n) {#n, vtable_entry(&CPUService_server_Impl::n)},
  const Entry handlers[] = {
  X(GetFunctionTable)
  X(Initialize)
  X(NextFrame)
  X(SetCntx)
  X(FAtCall)
  X(FAtReturn)
  X(FAtTailCall)
  X(RetFSp)
  X(PrintInstruction)
  X(FSafeInst)
  X(AdjBpAdr)
  X(AdrFStackFix)
  X(AdrFStackLie)
  X(AdrFEpilogue)
  X(AdrFPrologue)
  X(SavePcFp)
  X(SetCallProc)
  X(FEpilogueCall)
  X(FPrologueCall)
  X(CallAdrFReturnPc)
  X(InstLenFAdr)
  X(RegSaveInfoFAdr)
  X(GetStaticLinkRegister)
  X(RegisterPreserved)
  X(ReadOnlyReg)
  X(RegNotSavedAcrossCLPC)
  X(GetStructReturnRegs)
  X(GetRegularReturnReg)
  X(GetFPReturnInfo)
  X(DoRegChipSpecific)
  X(DoRegPre)
  X(DoRegPost)
  X(ValFReg)
  X(ConvertBeforeStore)
  X(StoreReg)
  X(OffsetRegisterNumber)
  X(SetCpuInfo)
  X(GetChipName)
  X(InitAdditionalRegs)
  X(InitCpu)
  X(DispUnknownParams)
  X(UsesHardwareFP)
  X(CpuName)
  X(DoubleFReal96)
  X(Real96FDouble)
  X(ConvertReal96)
  X(SubCpuFAdr)
  X(PutReg)
  X(GetReg)
  X(FKeepStepping)
  X(DelaySlotSize)
  X(ReadPc)
  X(FUnsafeInstToMakeProcCall)
  X(WritePc)
  X(SaveState)
  X(RestoreState)
  X(CallProcedure)
  X(AlignmentFSe)
  X(InitializeInstInfo)
  X(ProcessInstInfo)
  X(CheckInstBreakable)
  X(FormatRegister)
  X(ConvertAssembly)
  X(GetRegisterGroup)
  X(ReEntrantFBt)
  X(LinkageTableStubCallFromLinuxKernelModule)
  X(GeneralStubCallRedirect)
  X(DisabledInstructions)
  X(GetCpuMode)
  X(DisassembleOpcode)
  X(GetMemorySpaceInfo)
  X(EncodeCurrentMemorySpaceIntoAddr)
  X(StructReturnValFReg)
  X(FormatMemory)
  X(GetMemoryFormats)
  X(ReadBlock)
  X(ReadMemory)
  X(ExchangeAttrs)
  X(ConvertFloat)
  X(ResetAsmMode)
  X(QueryAsmMode)
  X(SetAsmMode)
  X(IsMMUEnabled)
  X(GetInitSp)

  };
#undef X
  // This is an assertion because the loop indexes the list by the request count; a shorter list
  // would be read past its end.
  ASSERT_EQ(sizeof handlers / sizeof handlers[0], size_t(CPU_NUM_REQUESTS));
  for (uint32_t i = 0; i < CPU_NUM_REQUESTS; i++) {
    // Requests start at slot 11: GetFunctionTable is slot 11 and entry 12, and GetInitSp, the
    // 84th, is slot 94, right before the first hook.
    uint32_t slot = 11 + i;
    EXPECT_EQ(handlers[i].entry, long(slot) + 1) << handlers[i].name;
    int32_t index = cpu_request_index_of_slot(slot);
    // A negative index means no row claims the slot, so the test stops before using it to index
    // the rows.
    ASSERT_GE(index, 0) << slot;
    EXPECT_STREQ(cpu_requests[index].name, handlers[i].name) << slot;
  }
  EXPECT_TRUE(cpu_check_handler_glue());
  // The hooks follow: 95 CPU_Initialize ... 180 CPU_InstLenForPrevInst.
  EXPECT_EQ(vtable_entry(&CPUService_Server::CPU_Initialize), 96);
  EXPECT_EQ(vtable_entry(&CPUService_Server::CPU_AsmModeChanged), 106);
  EXPECT_EQ(vtable_entry(&CPUService_Server::CPU_IsMMUEnabled), 121);
  EXPECT_EQ(vtable_entry(&CPUService_Server::CPU_InstLenForPrevInst), 181);
  // Entry 10 is slot 9, ahead of the first request slot.
  EXPECT_EQ(vtable_entry(&CPUService_Server::handleBinaryMessage), 10);
}

TEST(CpuServer, ConstructionSetsIdentityFlagsAndCurrentServer) {
  // Both numbers are passed as 0, yet the server reports 2 as local and 1 as remote; the same pair
  // appears as [2,1] in the scope names below.
  CPUService_Server* a = new CPUService_Server(nullptr, 0, 0);
  EXPECT_EQ(currentServer, a);
  EXPECT_STREQ(a->getGroupName(), "CPUService");
  EXPECT_EQ(a->getLocalRN(), 2u);
  EXPECT_EQ(a->getRemoteRN(), 1u);
  EXPECT_EQ(a->self(), a);
  EXPECT_EQ(a->getTagCount(), int32_t(CPU_NUM_TAGS));
  // No tag is mapped until something assigns one, and -1 stands for that.
  for (uint32_t i = 0; i < CPU_NUM_TAGS; i++) ASSERT_EQ(a->getTagMap()[i], -1);
  EXPECT_STREQ(a->getReceiveScopeName(int32_t(request_index("NextFrame"))),
               "CPUService[2,1]::msg_NextFrame");
  EXPECT_STREQ(a->getSendScopeName(int32_t(host_row("GetProcInfo"))),
               "CPUService[2,1]::send_GetProcInfo");
  // The outgoing rows are a private copy of the static ones.
  EXPECT_NE(a->outgoingRow(0), &CPUService_sends[0]);
  // An outgoing row's id is expected to equal its index.
  EXPECT_EQ(a->outgoingRow(19)->id, 19u);
  // The order of this array matters, because the loop below picks flags by position: index 9 is
  // ignoresFSafeInstInst and index 11 is hasTailCallFixes, the two that start at 1.
  const uint8_t flags[] = {a->debuggerSupportsAsmModes, a->usesAsmModes, a->usesStackOffsetsInProcInfo,
                           a->debuggerSupportsGenericSavedStates, a->usesGenericSavedStates,
                           a->debuggerSupportsStackDiscontinuityReasons,
                           a->usesStackDiscontinuityReasons, a->debuggerSupportsWordReversal,
                           a->supportsWordReversal, a->ignoresFSafeInstInst,
                           a->debuggerSupportsBitsInProcInfoRecord, a->hasTailCallFixes,
                           a->debuggerSupportsAddressSizeInCoreInfo,
                           a->debuggerSupportsExtraExtraTypeInfo, a->wantsExtraTypeInfoInValFReg};
  for (size_t i = 0; i < sizeof flags; i++) EXPECT_EQ(flags[i], (i == 9 || i == 11) ? 1 : 0) << i;
  for (int i = 0; i < FUNC_MaxFunctionsForCPU; i++) EXPECT_EQ(a->implemented[i], 0);
  ASSERT_NE(a->transportStatus, nullptr);
  EXPECT_EQ(a->transportStatus->code, 0u);

  // The latest server constructed becomes the current one, even while an earlier one is still
  // alive.
  CPUService_Server* b = new CPUService_Server(nullptr, 0, 0);
  EXPECT_EQ(currentServer, b);
  // Destroying the current server clears it; destroying another leaves it.
  a->removeRef();
  EXPECT_EQ(currentServer, b);
  b->removeRef();
  EXPECT_EQ(currentServer, nullptr);
}

TEST(CpuServer, SetImplementedIgnoresIndexesOutsideTheTable) {
  CPUService_Server* s = new CPUService_Server(nullptr, 0, 0);
  // Valid indexes run from 0 to 82, so 83 is the first one past the end and must be dropped
  // without a write.
  s->setImplemented(83);
  s->setImplemented(-1);
  for (int i = 0; i < FUNC_MaxFunctionsForCPU; i++) EXPECT_EQ(s->implemented[i], 0);
  s->setImplemented(82);
  EXPECT_EQ(s->implemented[FUNC_GetInitSp], 1);
  // Enabling the modes sets the flag and also marks entries 77, 78 and 79 as implemented; since an
  // entry is 0 or 1, the sum 3 means all of them are set.
  s->enableAsmModes();
  EXPECT_EQ(s->usesAsmModes, 1);
  EXPECT_EQ(s->implemented[77] + s->implemented[78] + s->implemented[79], 3);
  s->removeRef();
}

TEST(CpuServer, FuncNamesAndAsmModeTable) {
  EXPECT_STREQ(funcNameFromIndex(0), "FUNC_NextFrame");
  EXPECT_STREQ(funcNameFromIndex(80), "FUNC_FAtTailCall");
  EXPECT_STREQ(funcNameFromIndex(82), "FUNC_GetInitSp");
  // The table bound has a name of its own although it is not a usable index. Gaps such as 22 and
  // 78 get the fallback text, even though 78 can be marked implemented.
  EXPECT_STREQ(funcNameFromIndex(83), "FUNC_MaxFunctionsForCPU");
  EXPECT_STREQ(funcNameFromIndex(22), "No Such Function");
  EXPECT_STREQ(funcNameFromIndex(78), "No Such Function");
  EXPECT_STREQ(funcNameFromIndex(84), "No Such Function");

  CPUService_Server* s = new CPUService_Server(nullptr, 0, 0);
  // Mode number 16 is refused, while 1 is accepted.
  EXPECT_FALSE(s->defineAsmMode(16, "x", "X"));
  EXPECT_TRUE(s->defineAsmMode(1, "thumb", "Thumb"));
  EXPECT_TRUE(s->defineAsmMode(1, "a64", "A64"));  // replaces the names
  EXPECT_STREQ(s->asmModes[1].c_name, "a64");
  // Defining a mode only names it; its value still reads 0.
  EXPECT_EQ(s->asmModeValue(1), 0u);
  s->removeRef();  // frees the names (ASan/LSan)
}

TEST(CpuServer, ServiceArgumentsAreSplitIntoWords) {
  CPUService_Server* s = new CPUService_Server(nullptr, 0, 0);
  int argc = -1;
  char** argv = nullptr;
  // Without the attribute there are no arguments and the answer is 0; a null argc is tolerated in
  // that case too.
  EXPECT_EQ(s->getServiceArgs(&argc, &argv), 0);
  EXPECT_EQ(s->getServiceArgs(nullptr, &argv), 0);
  // Spaces, tabs, carriage returns and line feeds all separate words, and leading or trailing ones
  // produce no empty word.
  s->debuggerAttrs.add("CPU_SERVICE_ARGS", " -Xfoo\t-Zbar\r\n");
  ASSERT_EQ(s->getServiceArgs(&argc, &argv), 1);
  ASSERT_EQ(argc, 2);
  EXPECT_STREQ(argv[0], "-Xfoo");
  EXPECT_STREQ(argv[1], "-Zbar");
  // The array ends with a null pointer, as main's argv does, beyond the counted words.
  EXPECT_EQ(argv[2], nullptr);
  // The caller owns the words and the array, and hands them back here with the count it was given.
  cpu_free_service_args(argc, argv);

  const char* names[] = {"alpha", "arm64NoVregSaveFull", "gamma"};
  uint8_t values[3] = {0, 0, 1};
  // -X sets a switch and -Z clears one. A name matches without regard to case, so this sets index
  // 1, and a number works as an index, so -Z2 turns values[2] from 1 to 0.
  apply_switch_option("-Xarm64novregsavefull", names, values, 3);
  apply_switch_option("-Z2", names, values, 3);
  apply_switch_option("-X", names, values, 3);  // the empty name is index 0
  // Another letter changes nothing, so alpha stays at the 1 set just before.
  apply_switch_option("-Qalpha", names, values, 3);
  EXPECT_EQ(values[0], 1);
  EXPECT_EQ(values[1], 1);
  EXPECT_EQ(values[2], 0);
  int index = -1;
  EXPECT_FALSE(find_switch("nosuch", names, 3, &index));
  // A number must lie below the count: with three names the last valid index is 2.
  EXPECT_FALSE(find_switch("3", names, 3, &index));
  s->removeRef();
}

TEST(CpuServer, FactoryIsRegisteredAndCreatesTheServer) {
  ServiceFactory* f = findFactory(getFactoryList(), "ARM64Service_so");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->getMaxInstances(), -1);
  EXPECT_TRUE(f->canCreate());
  STPSpecClass* s = f->createService(nullptr, 2, 1);
  ASSERT_NE(s, nullptr);
  // The cast is needed to compare like with like, since the factory returns the base class
  // pointer; it also shows that creation through the factory makes the server current.
  EXPECT_EQ(currentServer, static_cast<CPUService_Server*>(s));
  EXPECT_STREQ(s->getGroupName(), "CPUService");
  s->removeRef();
}

TEST(CpuServer, HostCallsWithoutACurrentServerAnswerTheirPresets) {
  // This relies on the earlier tests having released their servers, as a leftover current server
  // would receive the calls below.
  ASSERT_EQ(currentServer, nullptr);
  uint32_t w = 7;
  // With no server to ask, the calls return at once with their preset answers: 0 for access and
  // reads, null for a text.
  EXPECT_EQ(CPUSvc_HasReadAccess(adr64(0x1000), 0, 4, 4), 0u);
  EXPECT_EQ(CPUSvc_GetUint32(adr64(0x1000), 0, &w), 0u);
  EXPECT_EQ(CPUSvc_SbFReg(adr64(0x1000), 2), nullptr);
  GAdr a = adr64(0x1000), b = gadr_invalid();
  EXPECT_EQ(CPUSvc_SubCpuFTgAdr(&a, &b), 0);
}

// CPUService_Server: construction and destruction, the implemented-request
// table, the assembler-mode table, the default architecture hooks, the
// process-wide state and the service factory.

#include "cpuservice_server.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "gen_config.h"
#include "gen_conv.h"
#include "gen_fcontent.h"
#include "gen_fileio.h"
#include "gen_init.h"
#include "gen_mem.h"
#include "gen_out.h"
#include "gen_path.h"
#include "gen_str.h"
#include "gen_tokenizer.h"

// Provides the architecture-neutral base of the CPU service: a server bound to one transport,
// default bodies for the architecture hooks, and the factory that creates servers. Constructing a
// server publishes it in currentServer, and destroying it withdraws it again. The factory is
// registered at load time but looks up the creator only when a server is requested, so a linked
// architecture layer can put its own in place. The remaining helpers split the debugger's argument
// attribute into words and fill on/off switch tables from configuration files first and argument
// words last.
CPUService_Server* currentServer = nullptr;

// Returns ok unchanged, so a caller can test a condition and report its failure in one expression.
// Only a failed check prints anything.
bool cpu_peer_check(bool ok, const char* expr, const char* file, int line) {
  if (!ok) gen_error("CPUService: request refused: Assertion (%s) failed in '%s' on line %d\n", expr, file, line);
  return ok;
}

bool cpu_peer_checkf(bool ok, const char* format, ...) {
  if (ok) return true;
  va_list ap;
  va_start(ap, format);
  char* text = gen_vmprintf(format, ap);
  va_end(ap);
  // If formatting yields no text, the raw format is printed instead. It goes through %s, so any
  // percent signs in it are shown and not interpreted.
  gen_error("CPUService: request refused: %s\n", text ? text : format);
  gen_hook_free(text);
  return false;
}
uint32_t targetCpuMinorType = 0;
uint32_t targetCpuMinorSeries = 0;
uint32_t targetCpuCoProcType = 0;
uint32_t currentPrintOpcode = 0;

namespace {

// The connection probe of the host-call retry handler: a wait goes on
// while the server's virtual connection is up in at least one direction.
bool server_connection_up(void* context) {
  // The context is the server pointer handed to the retry handler by the constructor, so the cast
  // must match what is passed there.
  return !static_cast<CPUService_Server*>(context)->isDisconnected();
}

}  // namespace

// The transport is set first because the retry handler is built from getTransport(). The handler
// also keeps this as its probe context and so must not outlive the server. The most recently
// constructed server becomes currentServer. The final reset frees whatever the mode table's name
// pointers hold, so they must be null or owned by then.
CPUService_Server::CPUService_Server(STPTransport* transport, uint32_t localRN,
                                     uint32_t remoteRN) {
  setTransport(transport, localRN, remoteRN, 0);
  retryHandler = new IdleConnRetryHandler(getTransport(), &server_connection_up, this,
                                          IdleConnRetryHandler::kDefaultLimitMs);
  transportStatus = new STPStatus();
  currentServer = this;
  resetAsmModes();
}

// The retry handler goes first, since it holds a pointer back to this server. Each pointer is
// nulled after release. At the end currentServer is cleared only if it still names this object, so
// destroying an older server leaves a newer one published.
CPUService_Server::~CPUService_Server() {
  delete retryHandler;
  retryHandler = nullptr;
  delete transportStatus;
  transportStatus = nullptr;
  gen_hook_free(rmtServerName);
  rmtServerName = nullptr;
  gen_hook_free(analyzeExecFileOutput);
  analyzeExecFileOutput = nullptr;
  resetAsmModes();
  // Host calls made through currentServer must not reach a destroyed
  // server.
  if (currentServer == this) currentServer = nullptr;
}

// Indexes outside the table are ignored, which keeps the write within implemented.
void CPUService_Server::setImplemented(int index) {
  if (index >= 0 && index < FUNC_MaxFunctionsForCPU) implemented[index] = 1;
}

// Sets the flag and the three table entries together, so the implemented table agrees with
// usesAsmModes.
void CPUService_Server::enableAsmModes() {
  usesAsmModes = 1;
  setImplemented(FUNC_AsmMode78);
  setImplemented(FUNC_AsmMode77);
  setImplemented(FUNC_AsmMode79);
}

// ---------------------------------------------------------------------------
// Assembler modes

void CPUService_Server::resetAsmModes() {
  // Nulling the pointers after freeing them makes the reset repeatable; both the constructor and
  // the destructor run it.
  for (CpuAsmMode& m : asmModes) {
    m.value = 0;
    gen_hook_free(m.c_name);
    gen_hook_free(m.display_name);
    m.c_name = m.display_name = nullptr;
  }
}

// Redefining a mode replaces its names and puts its value back to 0. An index outside the table
// returns false and changes nothing.
bool CPUService_Server::defineAsmMode(int index, const char* c_name, const char* display_name) {
  if (index < 0 || index >= CPU_NUM_ASM_MODES) return false;
  CpuAsmMode& m = asmModes[index];
  m.value = 0;
  // Both copies are made before the old names are freed, so a caller may pass the entry's current
  // names back in.
  char* c = gen_strdup(c_name);
  char* d = gen_strdup(display_name);
  gen_hook_free(m.c_name);
  gen_hook_free(m.display_name);
  m.c_name = c;
  m.display_name = d;
  return true;
}

// An index outside the table reads as 0, the same as a mode that was reset or just defined.
uint32_t CPUService_Server::asmModeValue(int index) const {
  return index >= 0 && index < CPU_NUM_ASM_MODES ? asmModes[index].value : 0;
}

// ---------------------------------------------------------------------------
// Service arguments

int CPUService_Server::getServiceArgs(int* argc, char*** argv) const {
  // A result of 1 means the attribute exists, even if it holds no words; then argc is 0 and argv
  // is null. The value "-a  b" gives argc 2 and the entries "-a", "b" and a null. The caller owns
  // the list and releases it with cpu_free_service_args.
  if (!argc || !argv) return 0;
  *argc = 0;
  *argv = nullptr;
  const char* value = nullptr;
  if (!debuggerAttrs.find("CPU_SERVICE_ARGS", &value)) return 0;
  static const char kDelims[] = " \t\r\n";
  char** list = nullptr;
  unsigned count = 0;
  const char* rest = value;
  while (rest) {
    // The tokenizer skips blanks only; carriage returns and line feeds
    // between words are delimiters too.
    while (*rest && std::strchr(kDelims, *rest)) rest++;
    if (!*rest) break;
    const char* next = nullptr;
    // The size of kDelims less one leaves out its terminating zero, so four delimiters are passed.
    char* word = gen_next_word(rest, kDelims, int(sizeof kDelims - 1), &next, 1);
    if (!word) break;
    gen_strlist_add(&list, &count, word);
    gen_hook_free(word);
    // Stops when the tokenizer has consumed nothing; otherwise the same position would be read
    // again forever.
    if (next == rest) break;
    rest = next;
  }
  // With no words the list stays null and is not grown. With two words it is resized to three
  // pointers and list[2] becomes the terminator.
  if (count > 0) {
    // An absent entry after the last word, not counted.
    list = static_cast<char**>(gen_hook_realloc(list, (uint64_t(count) + 1) * sizeof(char*)));
    list[count] = nullptr;
  }
  *argc = int(count);
  *argv = list;
  return 1;
}

// Frees exactly argc words and then the array. A null argv skips the loop, so the pair that
// getServiceArgs leaves for an empty attribute can be passed here.
void cpu_free_service_args(int argc, char** argv) {
  for (int i = 0; argv && i < argc; i++) gen_hook_free(argv[i]);
  gen_hook_free(argv);
}

const char* funcNameFromIndex(uint32_t index) {
  // The position in this table is the function index, so entries must stay in the order of the
  // FUNC_ values. A nullptr holds the place of an index without a name; removing one would shift
  // each name after it.
  static const char* const kNames[FUNC_MaxFunctionsForCPU] = {
#define CPU_FUNC_NAME(n) "FUNC_" #n
      CPU_FUNC_NAME(NextFrame),
      CPU_FUNC_NAME(FAtCall),
      CPU_FUNC_NAME(SetCntx),
      CPU_FUNC_NAME(RetFSp),
      CPU_FUNC_NAME(PrintInstruction),
      CPU_FUNC_NAME(FSafeInst),
      CPU_FUNC_NAME(AdjBpAdr),
      CPU_FUNC_NAME(AdrFStackFix),
      CPU_FUNC_NAME(AdrFStackLie),
      CPU_FUNC_NAME(AdrFEpilogue),
      CPU_FUNC_NAME(AdrFPrologue),
      CPU_FUNC_NAME(SavePcFp),
      CPU_FUNC_NAME(SetCallProc),
      CPU_FUNC_NAME(FEpilogueCall),
      CPU_FUNC_NAME(FPrologueCall),
      CPU_FUNC_NAME(CallAdrFReturnPc),
      CPU_FUNC_NAME(InstLenFAdr),
      CPU_FUNC_NAME(RegSaveInfoFAdr),
      CPU_FUNC_NAME(GetStaticLinkRegister),
      CPU_FUNC_NAME(RegisterPreserved),
      CPU_FUNC_NAME(ReadOnlyReg),
      CPU_FUNC_NAME(RegNotSavedAcrossCLPC),
      nullptr,
      CPU_FUNC_NAME(GetStructReturnRegs),
      CPU_FUNC_NAME(GetRegularReturnReg),
      nullptr,
      CPU_FUNC_NAME(GetFPReturnInfo),
      CPU_FUNC_NAME(DoRegChipSpecific),
      CPU_FUNC_NAME(ValFReg),
      CPU_FUNC_NAME(ConvertBeforeStore),
      CPU_FUNC_NAME(StoreReg),
      CPU_FUNC_NAME(OffsetRegisterNumber),
      CPU_FUNC_NAME(SetCpuInfo),
      CPU_FUNC_NAME(GetChipName),
      CPU_FUNC_NAME(InitCpu),
      CPU_FUNC_NAME(DispUnknownParams),
      CPU_FUNC_NAME(UsesHardwareFP),
      CPU_FUNC_NAME(CpuName),
      CPU_FUNC_NAME(DoubleFReal96),
      CPU_FUNC_NAME(Real96FDouble),
      CPU_FUNC_NAME(ConvertReal96),
      CPU_FUNC_NAME(SubCpuFAdr),
      CPU_FUNC_NAME(PutReg),
      CPU_FUNC_NAME(FKeepStepping),
      CPU_FUNC_NAME(ReadPc),
      CPU_FUNC_NAME(DelaySlotSize),
      CPU_FUNC_NAME(DoRegPre),
      CPU_FUNC_NAME(DoRegPost),
      CPU_FUNC_NAME(FUnsafeInstToMakeProcCall),
      CPU_FUNC_NAME(WritePc),
      CPU_FUNC_NAME(SaveState),
      CPU_FUNC_NAME(RestoreState),
      CPU_FUNC_NAME(CallProcedure),
      CPU_FUNC_NAME(AlignmentFSe),
      CPU_FUNC_NAME(InitializeInstInfo),
      CPU_FUNC_NAME(ProcessInstInfo),
      CPU_FUNC_NAME(CheckInstBreakable),
      CPU_FUNC_NAME(FormatRegister),
      CPU_FUNC_NAME(ConvertAssembly),
      CPU_FUNC_NAME(ReEntrantFBt),
      CPU_FUNC_NAME(LinkageTableStubCallFromLinuxKernelModule),
      CPU_FUNC_NAME(DisabledInstructions),
      CPU_FUNC_NAME(GetCpuMode),
      CPU_FUNC_NAME(InitAdditionalRegs),
      CPU_FUNC_NAME(DisassembleOpcode),
      CPU_FUNC_NAME(GetMemorySpaceInfo),
      nullptr,
      CPU_FUNC_NAME(EncodeCurrentMemorySpaceIntoAddr),
      CPU_FUNC_NAME(StructReturnValFReg),
      CPU_FUNC_NAME(ReadMemory),
      CPU_FUNC_NAME(ReadBlock),
      CPU_FUNC_NAME(FormatMemory),
      CPU_FUNC_NAME(GetMemoryFormats),
      CPU_FUNC_NAME(GetReg),
      CPU_FUNC_NAME(FAtReturn),
      CPU_FUNC_NAME(GeneralStubCallRedirect),
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      CPU_FUNC_NAME(FAtTailCall),
      CPU_FUNC_NAME(IsMMUEnabled),
      CPU_FUNC_NAME(GetInitSp),
#undef CPU_FUNC_NAME
  };
  // The limit itself has a name but no slot in kNames, so it is answered before the table is read.
  if (index == uint32_t(FUNC_MaxFunctionsForCPU)) return "FUNC_MaxFunctionsForCPU";
  // The range test comes first, so kNames is indexed only when the index is in bounds. A negative
  // code converted to uint32_t becomes very large and ends here too.
  if (index > uint32_t(FUNC_MaxFunctionsForCPU) || !kNames[index]) return "No Such Function";
  return kNames[index];
}

// ---------------------------------------------------------------------------
// Default architecture hooks

uint8_t CPUService_Server::CPU_Initialize() {
  // Most defaults below return a fixed value and leave their output arguments unwritten, so a
  // caller must not read those outputs unless an architecture layer has filled them in.
  return 1;
}
void CPUService_Server::CPU_InitCpu(CpuRecord*, uint32_t*) {}
int32_t CPUService_Server::CPU_SetCpuInfo(int32_t, int32_t, uint8_t, uint8_t, uint32_t*, uint32_t*, uint32_t*, uint32_t*) {
  return 0;
}
int32_t CPUService_Server::CPU_GetChipName(int32_t, char**, uint8_t*) {
  return 0;
}
int32_t CPUService_Server::CPU_InitAdditionalRegs() {
  return 0;
}
void CPUService_Server::CPU_ExchangeAttrs(AttrList*) {}
void CPUService_Server::CPU_ProcessServiceArgs(int, char**) {}
uint8_t CPUService_Server::CPU_GetSwitches(const char* const**, uint8_t**, int*) {
  return 0;
}
void CPUService_Server::CPU_SetSwitchDefaults() {}
void CPUService_Server::CPU_InitAsmModes() {}
void CPUService_Server::CPU_AsmModeChanged() {}
int32_t CPUService_Server::CPU_SetCntx(CntxRecord*) {
  return 0;
}
int32_t CPUService_Server::CPU_NextFrame(CntxRecord*) {
  return 0;
}
int32_t CPUService_Server::CPU_DispUnknownParams(CntxRecord, int32_t, char**) {
  return 0;
}
int32_t CPUService_Server::CPU_GetInitSp(CntxRecord, GAdr*) {
  return 0;
}
// Returns -100 where many other hooks return 0. An architecture layer that replaces such a hook
// has to keep its real results distinct from -100.
int32_t CPUService_Server::CPU_RegSaveInfoFAdr(GAdr, uint32_t*, uint32_t*, uint32_t*, uint32_t*, RegSaveInfo*) {
  return -100;
}
uint8_t CPUService_Server::CPU_CpuName(const char*, int32_t) {
  return 0;
}
// The default is nonzero, so a caller that tests the result as a plain truth value would take it
// for a yes. The same holds for the other yes-or-no hooks that return -100.
int32_t CPUService_Server::CPU_UsesHardwareFP() {
  return -100;
}
uint8_t CPUService_Server::CPU_FEpilogueCall(GAdr) {
  return 0;
}
uint8_t CPUService_Server::CPU_FPrologueCall(GAdr) {
  return 0;
}
int32_t CPUService_Server::CPU_SubCpuFAdr(GAdr, GAdr, uint32_t*) {
  return 0;
}
int32_t CPUService_Server::CPU_AlignmentFSe(int32_t, uint32_t, uint8_t, uint8_t*) {
  return -100;
}
int32_t CPUService_Server::CPU_DelaySlotSize(GAdr) {
  return 0;
}
int32_t CPUService_Server::CPU_GetMemorySpaceInfo(MemSpaceInfoList*) {
  return -100;
}
// Hands the address back unchanged, so callers can apply this hook without first asking whether
// the architecture has memory spaces.
GAdr CPUService_Server::CPU_EncodeCurrentMemorySpaceIntoAddr(GAdr addr, uint8_t) {
  return addr;
}
int32_t CPUService_Server::CPU_IsMMUEnabled() {
  return -100;
}
int32_t CPUService_Server::CPU_FAtCall(GAdr) {
  return -100;
}
int32_t CPUService_Server::CPU_FSafeInst(GAdr, GAdr, GAdr, int32_t, GAdr*, uint32_t*) {
  return -100;
}
int32_t CPUService_Server::CPU_FKeepStepping(GAdr) {
  return -100;
}
void CPUService_Server::CPU_InitializeInstInfo() {}
int32_t CPUService_Server::CPU_ProcessInstInfo(const char*, GAdr) {
  return 0;
}
// Answers 1 where most byte-sized hooks answer 0, so without an architecture layer no instruction
// is refused as a breakpoint place.
uint8_t CPUService_Server::CPU_CheckInstBreakable(int32_t) {
  return 1;
}
int32_t CPUService_Server::CPU_FAtReturn(GAdr) {
  return -100;
}
int32_t CPUService_Server::CPU_FAtTailCall(GAdr) {
  return -100;
}
// The address hooks from here on answer with the invalid address and not with 0, because 0 is an
// address value of its own; adrFPrevInst also returns the two for different outcomes.
GAdr CPUService_Server::CPU_CallAdrFReturnPc(GAdr) {
  return gadr_invalid();
}
GAdr CPUService_Server::CPU_RetFSp(GAdr) {
  return gadr_invalid();
}
GAdr CPUService_Server::CPU_AdjBpAdr(GAdr, int32_t, int32_t, char**) {
  return gadr_invalid();
}
GAdr CPUService_Server::CPU_AdrFStackFix(GAdr) {
  return gadr_invalid();
}
GAdr CPUService_Server::CPU_AdrFStackLie(GAdr) {
  return gadr_invalid();
}
GAdr CPUService_Server::CPU_AdrFEpilogue(GAdr, GAdr) {
  return gadr_invalid();
}
GAdr CPUService_Server::CPU_AdrFPrologue(GAdr) {
  return gadr_invalid();
}
int32_t CPUService_Server::CPU_PrintInstruction(GAdr, int32_t, int32_t, char**, uint32_t*, uint8_t*) {
  return 0;
}
int32_t CPUService_Server::CPU_InstLenFAdr(GAdr) {
  return -100;
}
int32_t CPUService_Server::CPU_ConvertAssembly(const ConvertAssemblyInput&, ConvertAssemblyOutput*) {
  return 0;
}
uint8_t CPUService_Server::CPU_LinkageTableStubCallFromLinuxKernelModule(GAdr, GAdr, GAdr*) {
  return 0;
}
uint8_t CPUService_Server::CPU_GeneralStubCallRedirect(GAdr, GAdr, GAdr*) {
  return 0;
}
int32_t CPUService_Server::CPU_DisabledInstructions(GAdr, InstList*) {
  return -100;
}
void CPUService_Server::CPU_DisassembleOpcode(DisassembleInput*, DisassembleOutput* output) {
  // The function returns nothing, so the -100 travels in the unsigned length field, where it reads
  // as 4294967196. A reader has to convert it back to a signed value or compare it with the same
  // cast.
  if (output) output->actualLength = uint32_t(-100);
}
int32_t CPUService_Server::CPU_RegisterPreserved(uint16_t) {
  return -100;
}
int32_t CPUService_Server::CPU_ReadOnlyReg(uint16_t, int32_t) {
  return -100;
}
int32_t CPUService_Server::CPU_GetStaticLinkRegister(int32_t, char**) {
  return 0;
}
int32_t CPUService_Server::CPU_DoRegChipSpecific(DoRegChipSpecificInput, DoRegChipSpecificOutput*) {
  return -100;
}
int32_t CPUService_Server::CPU_DoRegPre(int32_t, CntxRecord, CntxRecord, GAdr*) {
  return -100;
}
int32_t CPUService_Server::CPU_DoRegPost(int32_t, CntxRecord, CntxRecord, uint8_t, GAdr*) {
  return -100;
}
int32_t CPUService_Server::CPU_ValFReg(uint16_t, int32_t, int32_t, uint8_t, uint8_t, uint8_t, const char*, CharBuffer*, uint8_t*) {
  return -100;
}
int32_t CPUService_Server::CPU_ConvertBeforeStore(int32_t, int32_t, uint8_t) {
  return -100;
}
int32_t CPUService_Server::CPU_StoreReg(uint16_t, int32_t, int32_t, uint8_t, uint8_t, uint8_t, CharBuffer) {
  return -100;
}
int32_t CPUService_Server::CPU_PutReg(uint16_t, uint32_t) {
  return 0;
}
// Returns 0 without storing a register value, so the caller's variable keeps whatever it held
// before.
int32_t CPUService_Server::CPU_GetReg(uint16_t, uint32_t*) {
  return 0;
}
int32_t CPUService_Server::CPU_ReadPc(CntxRecord*) {
  return 0;
}
int32_t CPUService_Server::CPU_WritePc(GAdr, uint8_t, CntxRecord*) {
  return 0;
}
int32_t CPUService_Server::CPU_OffsetRegisterNumber(uint16_t, int32_t, int32_t, uint8_t, uint8_t, const char*, int32_t, uint8_t, uint16_t*) {
  return 0;
}
int32_t CPUService_Server::CPU_FormatRegister(uint16_t, int32_t, int32_t, char**) {
  return 0;
}
int32_t CPUService_Server::CPU_GetCpuMode(uint32_t*, uint8_t*) {
  return 0;
}
// Gives -1.0 for any input, which cannot be told apart from a real value of -1.0 by the result
// alone.
double CPUService_Server::CPU_DoubleFReal96(Real96) {
  return -1.0;
}
Real96 CPUService_Server::CPU_Real96FDouble(double) {
  Real96 r;
  // Sets all 96 bits, so the caller receives a defined pattern and not uninitialised words.
  r.vals[0] = r.vals[1] = r.vals[2] = 0xFFFFFFFFu;
  return r;
}
uint8_t CPUService_Server::CPU_ConvertReal96(int32_t) {
  return 0;
}
int32_t CPUService_Server::CPU_GetStructReturnRegs(ProcInfoRecord*, const char*, RegisterList*, uint32_t*) {
  return -100;
}
int32_t CPUService_Server::CPU_GetRegularReturnReg(uint8_t, char**) {
  return 0;
}
int32_t CPUService_Server::CPU_StructReturnValFReg(StructReturnInput*, StructReturnOutput*) {
  return -100;
}
int32_t CPUService_Server::CPU_GetRegisterGroup(RegisterList*) {
  return 0;
}
int32_t CPUService_Server::CPU_GetFPReturnInfo(ProcInfoRecord*, const char*, int32_t, FPReturnInfoOutput*) {
  return 0;
}
int32_t CPUService_Server::CPU_ConvertFloat(ConvertFloatInput*, ConvertFloatOutput*) {
  return 0;
}
int32_t CPUService_Server::CPU_CallProcedure(CallProcInput*, CallProcOutput*) {
  return 0;
}
// The value block is left as it was. A layer that supplies this hook should supply
// CPU_RestoreState as well, since the default restore ignores the block it is given.
int32_t CPUService_Server::CPU_SaveState(GAdr, ValueBlock*) {
  return 0;
}
int32_t CPUService_Server::CPU_RestoreState(GAdr, const ValueBlock&, CntxRecord) {
  return 0;
}
int32_t CPUService_Server::CPU_SavePcFp() {
  return 0;
}
int32_t CPUService_Server::CPU_SetCallProc(GAdr, GAdr, int16_t) {
  return 0;
}
int32_t CPUService_Server::CPU_FUnsafeInstToMakeProcCall(GAdr, int32_t, uint8_t) {
  return -100;
}
int32_t CPUService_Server::CPU_RegNotSavedAcrossCLPC(uint16_t) {
  return -100;
}
uint8_t CPUService_Server::CPU_ReEntrantFBt(int32_t, int32_t, ProcInfoRecord*) {
  return 0;
}
int32_t CPUService_Server::CPU_ReadBlock(ReadBlockInput*, ReadBlockOutput*) {
  return 0;
}
int32_t CPUService_Server::CPU_ReadMemory(ReadMemoryInput*, ReadMemoryOutput*) {
  return 0;
}
int32_t CPUService_Server::CPU_FormatMemory(FormatMemoryInput*, FormatMemoryOutput*) {
  return 0;
}
int32_t CPUService_Server::CPU_GetMemoryFormats(MemoryFormatsInput*, MemoryFormatsOutput*) {
  return 0;
}
// A length of 0 makes adrFPrevInst give up with the invalid address, so an architecture layer must
// supply this hook before that walk can find an instruction.
int32_t CPUService_Server::CPU_InstLenForPrevInst(GAdr) {
  return 0;
}

// ---------------------------------------------------------------------------
// The service factory

CPUService_ServiceFactory::CPUService_ServiceFactory(CreateCPUServiceFunctor* c, const char* name)
    : ServiceFactory(name, -1, true), creator(c) {}

CPUService_ServiceFactory::~CPUService_ServiceFactory() = default;

// Creation is delegated entirely to the functor; a factory built without one returns null, so
// callers must be ready for no server.
STPSpecClass* CPUService_ServiceFactory::create(STPTransport* transport, uint32_t localRN,
                                                uint32_t remoteRN) {
  return creator ? (*creator)(transport, localRN, remoteRN) : nullptr;
}

// Declared ahead of its definition because SelectedCreator reads the pointer, while the definition
// needs s_creator, which is declared in between.
extern CreateCPUServiceFunctor* cpuServiceCreator;

namespace {

// Registered when the library is loaded.  "ARM64Service_so" creates what
// cpuServiceCreator names: the generic server, or the AArch64 server when
// its layer is linked in (its static initialiser sets the pointer; the
// pointer's own start value is constant, so the order of the two does not
// matter).
CreateCPUService<CPUService_Server> s_creator;

class SelectedCreator : public CreateCPUServiceFunctor {
 public:
  // Reads the pointer on every call and not once at registration, so a creator installed after the
  // factory was registered is still the one used.
  STPSpecClass* operator()(STPTransport* transport, uint32_t localRN, uint32_t remoteRN) override {
    return cpuServiceCreator ? (*cpuServiceCreator)(transport, localRN, remoteRN) : nullptr;
  }
};
SelectedCreator s_selected;
// Objects in one source file are destroyed in reverse order of construction, so the factory goes
// away before the functor it points to.
CPUService_ServiceFactory s_factory(&s_selected, "ARM64Service_so");

}  // namespace

CreateCPUServiceFunctor* cpuServiceCreator = &s_creator;

// ---------------------------------------------------------------------------
// Architecture switches

bool find_switch(const char* name, const char* const* names, int count, int* index) {
  // A switch may be given by number or by name. "12" is consumed whole and means index 12, while
  // "12ab" leaves text behind and is looked up among the names. The output index is written only
  // on success.
  if (!name || !names || !index) return false;
  char* end = nullptr;
  uint32_t n = gen_strtoul(name, &end, 10);
  // The wider signed type keeps a large number large: 4294967295 stays above count and is rejected
  // below, where an int could turn it into -1.
  int64_t found = n;
  if (end && *end) {
    // Starting at count marks the name as not found, so the single range test below covers both an
    // unknown name and a number that is too high.
    found = count;
    for (int i = 0; i < count; i++)
      if (names[i] && gen_strequal(names[i], name)) {
        found = i;
        break;
      }
  }
  if (found >= count) return false;
  *index = int(found);
  return true;
}

// "-X3" sets entry 3 to 1 and "-Z3" sets it to 0; a name may stand in place of the number. Other
// words are ignored without a message, so the list may carry arguments meant for someone else.
void apply_switch_option(const char* word, const char* const* names, uint8_t* values, int count) {
  if (!word || !names || !values) return;
  if (word[0] != '-' || (word[1] != 'X' && word[1] != 'Z')) return;
  int index = 0;
  if (find_switch(word + 2, names, count, &index)) values[index] = word[1] == 'X' ? 1 : 0;
}

// Each line holds a switch and a number, as in "3 1", and lines starting with # are skipped. A
// file that cannot be opened changes nothing, which makes each configuration file optional.
void read_switch_file(const char* path, const char* const* names, uint8_t* values, int count) {
  if (!path) return;
  FILE* f = gen_fopen(path, "r");
  if (!f) return;
  char* buf = nullptr;
  int size = 0;
  // The line buffer is handed back to gen_readline on each round and freed once after the loop.
  // The pointers name and p refer to the current line only.
  while (char* line = gen_readline(f, &buf, &size)) {
    char* p = line;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') p++;
    if (!*p || *p == '#') continue;
    char* name = p;
    while (*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') p++;
    // Ends the name in place and steps past the new terminator, so the value can be scanned next.
    // If the line ends right after the name, p stays on its terminator and the line is dropped
    // below.
    if (*p) *p++ = 0;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') p++;
    if (!*p) continue;
    int index = 0;
    // Any nonzero number is stored as 1, so "3 2" has the same effect as "3 1".
    if (find_switch(name, names, count, &index)) values[index] = gen_strtoll(p, nullptr, 10) != 0 ? 1 : 0;
  }
  gen_hook_free(buf);
  fclose(f);
}

// The values array must have at least count entries and already hold its defaults, because only
// switches that are mentioned get written.
void read_switches(const char* const* names, uint8_t* values, int count, int argc, char** argv) {
  if (!names || !values) return;
  char* file = gen_replace_ext(gen_getprogname(), ".xsw");
  // The order sets the precedence, since later files overwrite earlier ones: the executable's
  // directory, the site defaults, the installation's configuration, then the user's.
  const char* dirs[] = {gen_getexecdir(), gen_getsitedefaultconfigdir(4), gen_getinstallconfigdir(4),
                        gen_getusercfgdir(0, nullptr)};
  for (const char* dir : dirs) {
    if (!dir || !file) continue;
    char* path = gen_pathjoin(dir, file);
    read_switch_file(path, names, values, count);
    gen_hook_free(path);
  }
  gen_hook_free(file);
  // Runs after all the files so that the arguments win: a user file with "3 1" followed by the
  // word "-Z3" leaves switch 3 at 0. Among the words themselves the last one counts.
  for (int i = 0; argv && i < argc; i++) apply_switch_option(argv[i], names, values, count);
}

// The request dispatcher: every binary request the debugger sends reaches
// the service here, with the reply the transport prepared (when the header
// asks for one) and the request's catalogue index.  One engine serves all
// 84 requests from their descriptor rows: it presets the outputs, decodes
// the inputs through the tag map, logs the RECV line, calls the typed
// handler through its virtual slot, encodes and logs the outputs, and frees
// everything it decoded or the handler produced.  All state of a request
// lives in this call, so requests served while a handler waits for a host
// function nest safely.

#include <cstring>

#include "cpuservice_impl.h"
#include "gen_mem.h"
#include "vorne.h"

namespace {

// The most fields of one request (inputs and outputs together).
constexpr uint32_t kMaxFields = 16;

// Storage of one scalar, text or address field.
union FieldValue {
  uint64_t u;
  double d;
  char* s;
  GAdr a;
};

typedef void (*HandlerThunk)(CPUService_server_Impl* s, void* const* slots);

template <typename T>
struct HandlerCall;

template <typename C, typename... P>
struct HandlerCall<void (C::*)(P...)> {
  template <auto Fn, std::size_t... I>
  static void call(C* s, void* const* a, std::index_sequence<I...>) {
    (s->*Fn)(cpu_from_slot<P>(a[I])...);
  }
  template <auto Fn>
  static void thunk(CPUService_server_Impl* s, void* const* a) {
    call<Fn>(s, a, std::index_sequence_for<P...>{});
  }
  static uint32_t count() { return uint32_t(sizeof...(P)); }
  static const CpuArgType* types() {
    static const CpuArgType t[] = {cpu_arg_type<P>()..., {}};
    return t;
  }
};

struct HandlerEntry {
  HandlerThunk thunk;
  uint32_t (*count)();
  const CpuArgType* (*types)();
};

#define CPU_THUNK(name)                                                                  \
  {&HandlerCall<decltype(&CPUService_server_Impl::name)>::thunk<&CPUService_server_Impl::name>, \
   &HandlerCall<decltype(&CPUService_server_Impl::name)>::count,                           \
   &HandlerCall<decltype(&CPUService_server_Impl::name)>::types}

// The handlers in slot order: entry i belongs to slot 11 + i.
const HandlerEntry kHandlers[CPU_NUM_REQUESTS] = {
    CPU_THUNK(GetFunctionTable),
    CPU_THUNK(Initialize),
    CPU_THUNK(NextFrame),
    CPU_THUNK(SetCntx),
    CPU_THUNK(FAtCall),
    CPU_THUNK(FAtReturn),
    CPU_THUNK(FAtTailCall),
    CPU_THUNK(RetFSp),
    CPU_THUNK(PrintInstruction),
    CPU_THUNK(FSafeInst),
    CPU_THUNK(AdjBpAdr),
    CPU_THUNK(AdrFStackFix),
    CPU_THUNK(AdrFStackLie),
    CPU_THUNK(AdrFEpilogue),
    CPU_THUNK(AdrFPrologue),
    CPU_THUNK(SavePcFp),
    CPU_THUNK(SetCallProc),
    CPU_THUNK(FEpilogueCall),
    CPU_THUNK(FPrologueCall),
    CPU_THUNK(CallAdrFReturnPc),
    CPU_THUNK(InstLenFAdr),
    CPU_THUNK(RegSaveInfoFAdr),
    CPU_THUNK(GetStaticLinkRegister),
    CPU_THUNK(RegisterPreserved),
    CPU_THUNK(ReadOnlyReg),
    CPU_THUNK(RegNotSavedAcrossCLPC),
    CPU_THUNK(GetStructReturnRegs),
    CPU_THUNK(GetRegularReturnReg),
    CPU_THUNK(GetFPReturnInfo),
    CPU_THUNK(DoRegChipSpecific),
    CPU_THUNK(DoRegPre),
    CPU_THUNK(DoRegPost),
    CPU_THUNK(ValFReg),
    CPU_THUNK(ConvertBeforeStore),
    CPU_THUNK(StoreReg),
    CPU_THUNK(OffsetRegisterNumber),
    CPU_THUNK(SetCpuInfo),
    CPU_THUNK(GetChipName),
    CPU_THUNK(InitAdditionalRegs),
    CPU_THUNK(InitCpu),
    CPU_THUNK(DispUnknownParams),
    CPU_THUNK(UsesHardwareFP),
    CPU_THUNK(CpuName),
    CPU_THUNK(DoubleFReal96),
    CPU_THUNK(Real96FDouble),
    CPU_THUNK(ConvertReal96),
    CPU_THUNK(SubCpuFAdr),
    CPU_THUNK(PutReg),
    CPU_THUNK(GetReg),
    CPU_THUNK(FKeepStepping),
    CPU_THUNK(DelaySlotSize),
    CPU_THUNK(ReadPc),
    CPU_THUNK(FUnsafeInstToMakeProcCall),
    CPU_THUNK(WritePc),
    CPU_THUNK(SaveState),
    CPU_THUNK(RestoreState),
    CPU_THUNK(CallProcedure),
    CPU_THUNK(AlignmentFSe),
    CPU_THUNK(InitializeInstInfo),
    CPU_THUNK(ProcessInstInfo),
    CPU_THUNK(CheckInstBreakable),
    CPU_THUNK(FormatRegister),
    CPU_THUNK(ConvertAssembly),
    CPU_THUNK(GetRegisterGroup),
    CPU_THUNK(ReEntrantFBt),
    CPU_THUNK(LinkageTableStubCallFromLinuxKernelModule),
    CPU_THUNK(GeneralStubCallRedirect),
    CPU_THUNK(DisabledInstructions),
    CPU_THUNK(GetCpuMode),
    CPU_THUNK(DisassembleOpcode),
    CPU_THUNK(GetMemorySpaceInfo),
    CPU_THUNK(EncodeCurrentMemorySpaceIntoAddr),
    CPU_THUNK(StructReturnValFReg),
    CPU_THUNK(FormatMemory),
    CPU_THUNK(GetMemoryFormats),
    CPU_THUNK(ReadBlock),
    CPU_THUNK(ReadMemory),
    CPU_THUNK(ExchangeAttrs),
    CPU_THUNK(ConvertFloat),
    CPU_THUNK(ResetAsmMode),
    CPU_THUNK(QueryAsmMode),
    CPU_THUNK(SetAsmMode),
    CPU_THUNK(IsMMUEnabled),
    CPU_THUNK(GetInitSp)

};

#undef CPU_THUNK

constexpr uint32_t kFirstHandlerSlot = 11;

bool handler_matches(uint32_t index) {
  const CpuMsgDesc& d = cpu_requests[index];
  if (d.slot < kFirstHandlerSlot || d.slot >= kFirstHandlerSlot + CPU_NUM_REQUESTS) return false;
  const HandlerEntry& h = kHandlers[d.slot - kFirstHandlerSlot];
  if (h.count() != uint32_t(d.numIn) + d.numOut) return false;
  const CpuArgType* t = h.types();
  for (uint32_t i = 0; i < d.numIn; i++)
    if (!cpu_arg_matches(d.in[i], t[i], true, true)) return false;
  for (uint32_t i = 0; i < d.numOut; i++)
    if (!cpu_arg_matches(d.out[i], t[d.numIn + i], true, false)) return false;
  return true;
}

// A record field's storage: constructed, then prepared as its row says.
void* new_record(const CpuFieldDesc& f, bool output) {
  GEN_ASSERT(f.rec->alloc == CA_CONSTRUCT);
  void* r = f.rec->newArray(1);
  if (!output) return r;
  switch (f.attr & CF_PRESET_MASK) {
    case CF_PRESET_INIT: cpu_init_record(f.rec, r); break;
    case CF_PRESET_INIT_CLEAR:
      cpu_init_record(f.rec, r);
      static_cast<CntxRecord*>(r)->clear();
      break;
    case CF_PRESET_CLEAR: static_cast<CntxRecord*>(r)->clear(); break;
    case CF_PRESET_ADRRET_INIT:
      static_cast<DoRegChipSpecificOutput*>(r)->adrRet = gadr_invalid();
      cpu_init_record(f.rec, r);
      break;
    default: break;
  }
  return r;
}

void log_fields(STPLog* log, CPUService_server_Impl* s, const char* prefix, const char* name,
                const CpuFieldDesc* fields, uint32_t n, void* const* slots) {
  // A line that would reach no one is not built.
  if (!log->wouldRecord()) return;
  CpuSTPLogSink sink(log);
  log->logStart(s);
  log->logText(prefix);
  log->logText(name);
  log->logText(": ");
  for (uint32_t i = 0; i < n; i++) {
    if (i) log->logText(", ");
    cpu_print_field(fields[i], slots[i], nullptr, sink);
  }
  log->logText("\n");
  log->logEnd(s);
}

// Raises the request depth for a request's whole road, and ends the
// request's hold of the decode records with it.
class RequestDepth {
 public:
  RequestDepth() { ++cpuRequestDepth; }
  ~RequestDepth() {
    if (cpuDecodeHolderDepth >= cpuRequestDepth) cpuDecodeHolderDepth = 0;
    --cpuRequestDepth;
  }
  RequestDepth(const RequestDepth&) = delete;
  RequestDepth& operator=(const RequestDepth&) = delete;
};

}  // namespace

int32_t cpuRequestDepth = 0;
int32_t cpuDecodeHolderDepth = 0;

bool cpu_check_handler_glue() {
  for (uint32_t i = 0; i < CPU_NUM_REQUESTS; i++)
    if (!handler_matches(i)) return false;
  return true;
}

void CPUService_server_Impl::handleBinaryMessage(STPMessage* message, STPMessage* reply,
                                                 int32_t index) {
  if (index < 0 || uint32_t(index) >= CPU_NUM_REQUESTS || !message) {
    if (receiveLog) {
      receiveLog->logStart(this);
      receiveLog->logPrintf("RECV: CPUService_server_Impl: Received unknown message ID: %d\n",
                            int(index));
      receiveLog->logEnd(this);
    }
    return;
  }
  const CpuMsgDesc& d = cpu_requests[index];
  RequestDepth depth;
#ifndef NDEBUG
  GEN_ASSERT(handler_matches(uint32_t(index)));
#endif
  const uint32_t nIn = d.numIn, nOut = d.numOut;
  GEN_ASSERT(nIn + nOut <= kMaxFields);
  FieldValue values[kMaxFields];
  void* slots[kMaxFields];
  std::memset(values, 0, sizeof values);

  // Outputs first get their presets, then the inputs are decoded.
  for (uint32_t i = 0; i < nOut; i++) {
    const CpuFieldDesc& f = d.out[i];
    uint32_t k = nIn + i;
    if (f.wire == CW_REC) {
      slots[k] = new_record(f, true);
      continue;
    }
    if (f.wire == CW_ADR) values[k].a = gadr_invalid();
    slots[k] = &values[k];
  }
  for (uint32_t i = 0; i < nIn; i++) {
    const CpuFieldDesc& f = d.in[i];
    slots[i] = f.wire == CW_REC ? new_record(f, false) : &values[i];
    cpu_unpack_field(f, slots[i], nullptr, *message, tagMap);
  }

  VORNE_ScopeEnter(&VORNE_Stack, receiveScopeNames ? receiveScopeNames[index] : nullptr);
  if (receiveLog) log_fields(receiveLog, this, "RECV: ", d.name, d.in, nIn, slots);

  kHandlers[d.slot - kFirstHandlerSlot].thunk(this, slots);

  if (reply) {
    for (uint32_t i = 0; i < nOut; i++) cpu_pack_field(d.out[i], slots[nIn + i], nullptr, *reply);
    if (sendLog) log_fields(sendLog, this, "REPLY: ", d.name, d.out, nOut, slots + nIn);
  }
  VORNE_ScopeExit(&VORNE_Stack);

  // Texts and records of both directions are the dispatcher's; texts go
  // back through the free-like hook, the records through their destructors.
  for (uint32_t k = 0; k < nIn + nOut; k++) {
    const CpuFieldDesc& f = k < nIn ? d.in[k] : d.out[k - nIn];
    if (f.wire == CW_REC) f.rec->deleteArray(slots[k], 1);
    else if (f.wire == CW_STR) gen_hook_free(values[k].s);
  }
}

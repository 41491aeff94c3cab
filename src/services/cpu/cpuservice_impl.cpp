// The CPU service's protocol class: construction, the default RNs, and the
// checks that keep the typed glue honest against the descriptor rows.

#include "cpuservice_impl.h"

#include "gen_mem.h"

CPUService_server_Impl::CPUService_server_Impl() {
  cpu_protocol_ready();
  // The dictionary and the incoming rows are shared; the base makes the tag
  // map (all -1), the private copy of the outgoing rows and the scope names
  // «CPUService[?,?]::msg_<name>» and «CPUService[?,?]::send_<name>».
  installTables("CPUService", "server", "1", 0, int32_t(CPU_NUM_TAGS), CPUService_tagNames,
                int32_t(CPU_NUM_REQUESTS), CPUService_msgs, int32_t(CPU_NUM_HOST_FUNCTIONS),
                CPUService_sends);
}

CPUService_server_Impl::~CPUService_server_Impl() = default;

uint32_t CPUService_server_Impl::getDefaultLocalRN() { return 2; }
uint32_t CPUService_server_Impl::getDefaultRemoteRN() { return 1; }

namespace {

uint8_t wire_size(const CpuFieldDesc& f) {
  switch (f.wire) {
    case CW_U1: return 1;
    case CW_U2: return 2;
    case CW_U4: return f.mem == CM_BOOL ? 1 : 4;
    case CW_U8: return 8;
    default: return 0;
  }
}

}  // namespace

bool cpu_arg_matches(const CpuFieldDesc& f, const CpuArgType& a, bool request, bool input) {
  if (!input && !a.indirect) return false;
  switch (f.wire) {
    case CW_REC:
      if (a.kind != CK_REC || a.rec != f.rec) return false;
      if (!input) return !a.byRef;
      // Request inputs: the value group by copy or const reference, the
      // others by pointer; host-stub inputs always by pointer.
      if (request && (f.attr & CF_BY_VALUE)) return !a.indirect;
      return a.indirect && !a.byRef;
    case CW_ADR: return a.kind == CK_GADR && a.indirect == !input;
    case CW_STR:
      // A text input is the text pointer; an output points to it.
      return a.kind == CK_TEXT && a.indirect == !input;
    case CW_R8: return a.kind == CK_F64 && a.indirect == !input;
    case CW_U1:
    case CW_U2:
    case CW_U4:
    case CW_U8: {
      if (a.kind != CK_INT || a.size != wire_size(f) || a.indirect == input) return false;
      bool wantSigned = f.mem == CM_I16 || f.mem == CM_I32;
      // Top-level %u4% request inputs are signed handler parameters unless
      // the row says otherwise.
      if (request && input && f.wire == CW_U4 && f.mem == CM_U32)
        wantSigned = !(f.attr & CF_UNSIGNED);
      return bool(a.isSigned) == wantSigned;
    }
    default: return false;
  }
}

void CPUService_server_Impl::checkHostArgs(uint32_t row, const CpuArgType* types, uint32_t n) {
  GEN_ASSERT(row < CPU_NUM_HOST_FUNCTIONS);
  const CpuMsgDesc& d = cpu_host_functions[row];
  GEN_ASSERT(n == uint32_t(d.numIn) + d.numOut);
  for (uint32_t i = 0; i < n; i++) {
    bool input = i < d.numIn;
    const CpuFieldDesc& f = input ? d.in[i] : d.out[i - d.numIn];
    GEN_ASSERT(cpu_arg_matches(f, types[i], false, input));
  }
}

uint32_t cpu_request_slot(uint32_t index) {
  return index < CPU_NUM_REQUESTS ? cpu_requests[index].slot : 0;
}

int32_t cpu_request_index_of_slot(uint32_t slot) {
  for (uint32_t i = 0; i < CPU_NUM_REQUESTS; i++)
    if (cpu_requests[i].slot == slot) return int32_t(i);
  return -1;
}

void cpu_init_record(const CpuRecordDesc* d, void* rec) {
  if (d == &cpu_rec_CntxRecord) init_CntxRecord(static_cast<CntxRecord*>(rec));
  else if (d == &cpu_rec_InstRecord) init_InstRecord(static_cast<InstRecord*>(rec));
  else if (d == &cpu_rec_StackOffsetRecord) init_StackOffsetRecord(static_cast<StackOffsetRecord*>(rec));
  else if (d == &cpu_rec_DoRegChipSpecificInput)
    init_DoRegChipSpecificInput(static_cast<DoRegChipSpecificInput*>(rec));
  else if (d == &cpu_rec_DoRegChipSpecificOutput)
    init_DoRegChipSpecificOutput(static_cast<DoRegChipSpecificOutput*>(rec));
  else if (d == &cpu_rec_ConvertAssemblyOutput)
    init_ConvertAssemblyOutput(static_cast<ConvertAssemblyOutput*>(rec));
  else if (d == &cpu_rec_CpuInfoOutput) init_CpuInfoOutput(static_cast<CpuInfoOutput*>(rec));
  else if (d == &cpu_rec_SpecialAdrsRecord) init_SpecialAdrsRecord(static_cast<SpecialAdrsRecord*>(rec));
  else if (d == &cpu_rec_RegSaveInfo) init_RegSaveInfo(static_cast<RegSaveInfo*>(rec));
}

// A service library for the disassembly road: the CPU server with its
// DisassembleOpcode and PrintInstruction hooks answered through the CpuInfo
// library, registered as "DisasmTest_so".  It stands in for the AArch64
// service until that layer answers these requests itself.
#include "cpuservice_server.h"
#include "disvask.h"

namespace {

class DisasmTestServer : public CPUService_Server {
 public:
  DisasmTestServer(STPTransport* transport, uint32_t localRN, uint32_t remoteRN)
      : CPUService_Server(transport, localRN, remoteRN) {
    cpuinfo = load_cpuinfo("arm64");
    setImplemented(FUNC_PrintInstruction);
    setImplemented(FUNC_DisassembleOpcode);
  }
  uint8_t CPU_Initialize() override {
    disassemblerTargetEndian = cpuEndian;
    return cpuinfo != nullptr;
  }
  void CPU_DisassembleOpcode(DisassembleInput* input, DisassembleOutput* output) override {
    vask_disassemble_opcode(this, cpuinfo, input, output, useDecodeCache);
  }
  int32_t CPU_PrintInstruction(GAdr adr, int32_t inst, int32_t opcode, char** message,
                               uint32_t* length, uint8_t*) override {
    return vask_print_instruction(cpuinfo, "arm64", adr, inst, opcode, message, length,
                                  useDecodeCache);
  }

  CpuInfoLib* cpuinfo = nullptr;
  uint8_t useDecodeCache = 1;
};

CreateCPUService<DisasmTestServer> s_creator;
CPUService_ServiceFactory s_factory(&s_creator, "DisasmTest_so");

}  // namespace

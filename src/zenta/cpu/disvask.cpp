// DisassembleOpcode and PrintInstruction of the table-driven layer.

#include "disvask.h"

#include "gen_str.h"

// Answers disassembly requests by preparing the library's target settings or the print option,
// calling the shared decoder, and handing the caller a duplicate of the resulting text.
uint32_t vask_cpu_id(uint32_t cpuMinorType, uint32_t cpuCoProcType) {
  return (cpuMinorType & 15) | ((cpuCoProcType & 15) << 4) | (((cpuMinorType >> 4) & 15) << 16);
}

void vask_disassemble_opcode(CPUService_Server* server, CpuInfoLib* cpuinfo,
                             DisassembleInput* input, DisassembleOutput* output,
                             uint8_t useDecodeCache) {
  if (!output) return;
  // Set before the arguments are checked, so a refused request leaves no stale result. The old
  // text is freed, so the field must hold null or an owned string on entry.
  output->actualLength = uint32_t(-100);
  gen_free_and_null(&output->disassembly);
  if (!cpuinfo || !input) return;
  cpuinfo_query(cpuinfo, cpuinfo_set_target_endian, server ? server->cpuEndian : 0);
  if (server) set_zenta_cpu_id(cpuinfo, vask_cpu_id(server->cpuMinorType, server->cpuCoProcType));
  const char* text = nullptr;
  disassembleBytes(cpuinfo, gadr_to_u64(&input->address), input->opcode, input->length, nullptr,
                   &text, &output->actualLength, nullptr, useDecodeCache);
  output->disassembly = gen_strdup(text);
}

int32_t vask_print_instruction(CpuInfoLib* cpuinfo, const char* arch, GAdr adr, int32_t,
                               int32_t opcode, char** message, uint32_t* length,
                               uint8_t useDecodeCache) {
  // disassemblyText reads this global to decide on the opcode column, so it must be set first.
  currentPrintOpcode = uint32_t(opcode);
  const char* text = nullptr;
  uint32_t len = 0;
  // Without a loaded library the layer's own architecture name gives the
  // degraded text.
  const char* name = cpuinfo && cpuinfo->arch ? cpuinfo->arch : arch;
  disassemblyText(name, gadr_to_u64(&adr), &text, &len, nullptr, useDecodeCache);
  // The text may lie in a buffer that the next request overwrites, hence the duplicate.
  if (message) *message = gen_strdup(text);
  if (length) *length = len;
  return 1;
}

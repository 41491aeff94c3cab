// The disassembly requests of the table-driven layer: DisassembleOpcode
// and PrintInstruction answered through the CpuInfo library of the layer's
// architecture.  The layer's hooks CPU_DisassembleOpcode and
// CPU_PrintInstruction call these with the descriptor it loaded at
// construction (NULL when loading failed).
#pragma once

#include <cstdint>

#include "cpuservice_server.h"
#include "indcpuinfo.h"

// The cpu id the library is told for a target: the low nibble of the minor
// type, the coprocessor type's low nibble above it, and the minor type's
// second nibble at bit 16.
uint32_t vask_cpu_id(uint32_t cpuMinorType, uint32_t cpuCoProcType);

// actualLength -100 and no text unless the library decodes (or, when it
// does not, the degraded text with the default length).
void vask_disassemble_opcode(CPUService_Server* server, CpuInfoLib* cpuinfo,
                             DisassembleInput* input, DisassembleOutput* output,
                             uint8_t useDecodeCache);

// The printed line of the instruction at adr (with the opcode column when
// opcode is non-zero); arch names the layer's architecture, used when the
// library did not load.  Answers 1.
int32_t vask_print_instruction(CpuInfoLib* cpuinfo, const char* arch, GAdr adr, int32_t inst,
                               int32_t opcode, char** message, uint32_t* length,
                               uint8_t useDecodeCache);

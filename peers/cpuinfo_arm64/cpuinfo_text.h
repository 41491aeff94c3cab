// Instruction text for A64 words, produced by LLVM's MC disassembler and
// instruction printer for AArch64 with every architecture extension LLVM
// knows enabled.
#pragma once

#include <cstdint>
#include <string>

namespace cpuinfo {

// Decodes one little-endian word at `address`.  Answers false (and leaves
// `text` alone) when the word is not an instruction.  With want_text the
// instruction's text goes to `text`: lower-case "mnemonic operands", one
// blank between them, immediates as LLVM prints them and branch, literal and
// ADR/ADRP addresses as absolute 0x hexadecimal.
// True when the LLVM backend could be set up (done on first use).
bool text_backend_ready();

bool decode_text(uint32_t word, uint64_t address, bool want_text, std::string* text);

}  // namespace cpuinfo

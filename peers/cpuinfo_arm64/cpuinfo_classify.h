// Classification of A64 instruction words for the CPU service: the kind id,
// the branch/call/return flags, the condition and the branch target of each
// instruction, computed from the raw encoding with a small mask table.
//
// Kinds that need to see neighbouring instructions (the final branch of a
// far-address stub, a jump-table dispatch, the literal word behind a branch
// over it) are decided over a whole decoded block.
#pragma once

#include <cstdint>

namespace cpuinfo {

// Kind ids the CPU service relies on.
enum Kind : uint32_t {
  kKindOther = 0,            // undefined words and everything not listed
  kKindB = 1,                // B imm26
  kKindBl = 2,               // BL imm26
  kKindBCond = 3,            // B.cond / BC.cond
  kKindCompareBranch = 4,    // CBZ / CBNZ
  kKindTestBranch = 5,       // TBZ / TBNZ
  kKindBr = 6,               // BR and its pointer-authenticating forms
  kKindBlr = 7,              // BLR and its pointer-authenticating forms
  kKindRet = 8,              // RET, RETAA, RETAB
  kKindAdr = 9,              // ADR
  kKindAdrp = 10,            // ADRP
  kKindAddImm = 20,          // ADD (immediate), MOV to/from SP
  kKindMoveWide = 29,        // MOVZ / MOVN / MOVK
  kKindLoadReg = 38,         // LDR/LDRB/LDRH (immediate), SIMD&FP LDR (immediate)
  kKindMovReg = 46,          // MOV (register) = ORR Rd, ZR, Rm
  kKindStoreReg = 61,        // STR/STRB/STRH (immediate), SIMD&FP STR (immediate)
  kKindSubImm = 62,          // SUB (immediate), SUB (extended register)
  kKindFarBranch = 67,       // BR ending a MOVZ/MOVK sequence that sets its register
  kKindEret = 71,            // ERET, ERETAA, ERETAB: a return not counted as one
  kKindJumpTableBr = 72,     // BR of a jump-table dispatch
  kKindLoadPair = 125,       // LDP (W/X and SIMD&FP)
  kKindLiteralWord = 137,    // first word of a literal that a B jumps over
  kKindStorePair = 152,      // STP (W/X and SIMD&FP)
};

struct Classified {
  uint32_t kind = kKindOther;
  uint8_t flags = 0;          // DetailFlag bits
  uint32_t condition = 0;     // 0 none, 20 always, other values conditional
  bool isBranch = false;
  bool isCall = false;
  uint64_t target = 0;        // branch or call destination, 0 when unknown
  bool hasAddress = false;    // an address operand a symbol may be named for
  uint64_t addressOperand = 0;
};

// Conditions given to the compare and test branches.
constexpr uint32_t kCondCbz = 17;
constexpr uint32_t kCondCbnz = 18;
constexpr uint32_t kCondTbz = 19;
constexpr uint32_t kCondTbnz = 21;

// Classifies one word on its own (no block context).  `valid` is false for
// a word that is not an instruction: it then gets kind 0 and no flags.
Classified classify_word(uint32_t word, uint64_t address, bool valid);

// Classifies n words decoded together starting at `address`; valid[i] tells
// whether word i is an instruction.  Applies the block rules on top of
// classify_word.
void classify_block(const uint32_t* words, const uint8_t* valid, int n,
                    uint64_t address, Classified* out);

}  // namespace cpuinfo

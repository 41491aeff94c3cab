// Mask table over raw A64 words: kind ids, flags, conditions and targets.
#include "cpuinfo_classify.h"

#include "cpuinfo_abi.h"

namespace cpuinfo {
namespace {

int64_t sext(uint64_t v, int bits) {
  const uint64_t m = uint64_t{1} << (bits - 1);
  v &= (m << 1) - 1;
  return static_cast<int64_t>((v ^ m) - m);
}

uint32_t rd(uint32_t w) { return w & 31; }
uint32_t rn(uint32_t w) { return (w >> 5) & 31; }
uint32_t rm(uint32_t w) { return (w >> 16) & 31; }

void set_branch(Classified& c, uint32_t kind, uint32_t cond, uint64_t target) {
  c.kind = kind;
  c.flags = kFlagBranch;
  c.condition = cond;
  c.isBranch = true;
  c.target = target;
  c.hasAddress = true;
  c.addressOperand = target;
}

// MOVZ / MOVN / MOVK (opc 01 is unallocated).
bool is_move_wide(uint32_t w) {
  return (w & 0x1F800000) == 0x12800000 && ((w >> 29) & 3) != 1;
}

// BR Xn without pointer authentication.
bool is_plain_br(uint32_t w) { return (w & 0xFFFFFC1F) == 0xD61F0000; }

// ADD (shifted register) or ADD (extended register), either width.
bool is_add_register(uint32_t w) {
  return (w & 0x7F200000) == 0x0B000000 || (w & 0x7FE00000) == 0x0B200000;
}

// Integer load of the register-offset form: LDR/LDRB/LDRH/LDRS* [Xn, Rm{, ext}].
bool is_register_offset_load(uint32_t w) {
  return (w & 0x3F200C00) == 0x38200800 && ((w >> 22) & 3) != 0;
}

// The value a run of wide moves leaves in its register, when every bit of
// it is known.
bool wide_move_value(const uint32_t* words, int first, int last, uint64_t* value) {
  uint64_t v = 0, known = 0;
  for (int i = first; i <= last; ++i) {
    const uint32_t w = words[i];
    const bool sf = (w >> 31) != 0;
    const uint32_t opc = (w >> 29) & 3;
    const unsigned shift = ((w >> 21) & 3) * 16;
    const uint64_t imm = static_cast<uint64_t>((w >> 5) & 0xFFFF) << shift;
    if (!sf && shift >= 32) return false;  // unallocated for W registers
    if (opc == 0) {         // MOVN
      v = ~imm;
      known = ~uint64_t{0};
    } else if (opc == 2) {  // MOVZ
      v = imm;
      known = ~uint64_t{0};
    } else {                // MOVK
      const uint64_t field = uint64_t{0xFFFF} << shift;
      v = (v & ~field) | imm;
      known |= field;
    }
    if (!sf) {  // writing Wd clears the upper half
      v &= 0xFFFFFFFFu;
      known |= 0xFFFFFFFF00000000u;
    }
  }
  *value = v;
  return known == ~uint64_t{0};
}

}  // namespace

Classified classify_word(uint32_t w, uint64_t address, bool valid) {
  Classified c;
  if (!valid) return c;

  // Branches, calls and returns.
  if ((w & 0xFC000000) == 0x14000000) {  // B
    set_branch(c, kKindB, kCondAlways, address + sext(w, 26) * 4);
    return c;
  }
  if ((w & 0xFC000000) == 0x94000000) {  // BL
    set_branch(c, kKindBl, kCondAlways, address + sext(w, 26) * 4);
    c.flags = kFlagCall;
    c.isBranch = false;
    c.isCall = true;
    return c;
  }
  if ((w & 0xFF000000) == 0x54000000) {  // B.cond, BC.cond
    const uint32_t cc = w & 15;
    // AL and NV branch always.
    set_branch(c, kKindBCond, cc >= 14 ? kCondAlways : 1 + cc,
               address + sext(w >> 5, 19) * 4);
    return c;
  }
  if ((w & 0x7E000000) == 0x34000000) {  // CBZ, CBNZ
    set_branch(c, kKindCompareBranch, (w >> 24) & 1 ? kCondCbnz : kCondCbz,
               address + sext(w >> 5, 19) * 4);
    return c;
  }
  if ((w & 0x7E000000) == 0x36000000) {  // TBZ, TBNZ
    set_branch(c, kKindTestBranch, (w >> 24) & 1 ? kCondTbnz : kCondTbz,
               address + sext(w >> 5, 14) * 4);
    return c;
  }
  if ((w & 0xFE000000) == 0xD6000000) {  // branch to register
    switch ((w >> 21) & 15) {            // Z bit and opc
      case 0: case 8:                    // BR, BRAA(Z), BRAB(Z)
        c.kind = kKindBr;
        c.flags = kFlagBranch;
        c.condition = kCondAlways;
        c.isBranch = true;
        return c;
      case 1: case 9:                    // BLR, BLRAA(Z), BLRAB(Z)
        c.kind = kKindBlr;
        c.flags = kFlagCall;
        c.condition = kCondAlways;
        c.isCall = true;
        return c;
      case 2:                            // RET, RETAA, RETAB
        c.kind = kKindRet;
        c.flags = kFlagBranch | kFlagReturn;
        c.condition = kCondAlways;
        c.isBranch = true;
        return c;
      case 4:                            // ERET, ERETAA, ERETAB
        c.kind = kKindEret;
        c.flags = kFlagBranch | kFlagReturn;
        c.condition = kCondAlways;
        c.isBranch = true;
        return c;
      default:
        return c;
    }
  }

  // PC-relative addresses.
  if ((w & 0x9F000000) == 0x10000000) {  // ADR
    c.kind = kKindAdr;
    c.hasAddress = true;
    c.addressOperand = address + sext(((w >> 5) & 0x7FFFF) << 2 | ((w >> 29) & 3), 21);
    return c;
  }
  if ((w & 0x9F000000) == 0x90000000) {  // ADRP
    c.kind = kKindAdrp;
    c.hasAddress = true;
    c.addressOperand = (address & ~uint64_t{0xFFF}) +
        (static_cast<uint64_t>(sext(((w >> 5) & 0x7FFFF) << 2 | ((w >> 29) & 3), 21)) << 12);
    return c;
  }
  if ((w & 0x3B000000) == 0x18000000) {  // LDR/LDRSW/PRFM (literal)
    c.hasAddress = true;
    c.addressOperand = address + sext(w >> 5, 19) * 4;
    return c;
  }

  // Arithmetic and moves.
  if ((w & 0x7F800000) == 0x11000000) { c.kind = kKindAddImm; return c; }
  if ((w & 0x7F800000) == 0x51000000) { c.kind = kKindSubImm; return c; }
  if ((w & 0x7FE00000) == 0x4B200000) { c.kind = kKindSubImm; return c; }
  if ((w & 0x7FE0FFE0) == 0x2A0003E0) { c.kind = kKindMovReg; return c; }
  if (is_move_wide(w)) { c.kind = kKindMoveWide; return c; }

  // Single-register loads and stores (immediate): unsigned offset, pre- and
  // post-index.  LDRS* have no store counterpart and stay outside kind 38.
  if ((w & 0x3B000000) == 0x39000000 || (w & 0x3B200400) == 0x38000400) {
    const bool simd = (w >> 26) & 1;
    const uint32_t opc = (w >> 22) & 3;
    if (simd)
      c.kind = (opc & 1) ? kKindLoadReg : kKindStoreReg;
    else if (opc == 0)
      c.kind = kKindStoreReg;
    else if (opc == 1)
      c.kind = kKindLoadReg;
    return c;
  }

  // Register pairs: post-index, signed offset, pre-index (not the
  // non-temporal forms, LDPSW or STGP).
  if ((w & 0x3A000000) == 0x28000000 && ((w >> 23) & 3) != 0) {
    const bool simd = (w >> 26) & 1;
    if (!simd && (w >> 30) == 1) return c;
    c.kind = (w >> 22) & 1 ? kKindLoadPair : kKindStorePair;
    return c;
  }
  return c;
}

void classify_block(const uint32_t* words, const uint8_t* valid, int n,
                    uint64_t address, Classified* out) {
  for (int i = 0; i < n; ++i)
    out[i] = classify_word(words[i], address + 4 * static_cast<uint64_t>(i), valid[i]);

  for (int i = 0; i < n; ++i) {
    if (!valid[i] || !is_plain_br(words[i])) continue;
    const uint32_t reg = rn(words[i]);
    if (reg == 31) continue;

    // Far-address stub: MOVZ/MOVN/MOVK into the branch register right before
    // the BR, together defining every bit of the destination.
    int first = i;
    while (first > 0 && valid[first - 1] && is_move_wide(words[first - 1]) &&
           rd(words[first - 1]) == reg)
      --first;
    uint64_t value = 0;
    if (first < i && wide_move_value(words, first, i - 1, &value)) {
      out[i].kind = kKindFarBranch;
      out[i].target = value;
      out[i].hasAddress = true;
      out[i].addressOperand = value;
      continue;
    }

    // Jump-table dispatch: the branch register was computed by an ADD of a
    // register that a register-offset load fetched from the table.
    for (int j = i - 1; j >= 0 && j >= i - 4; --j) {
      if (!valid[j] || !is_add_register(words[j]) || rd(words[j]) != reg) continue;
      const uint32_t a = rn(words[j]), b = rm(words[j]);
      for (int k = j - 1; k >= 0 && k >= i - 8; --k) {
        if (valid[k] && is_register_offset_load(words[k]) &&
            (rd(words[k]) == a || rd(words[k]) == b)) {
          out[i].kind = kKindJumpTableBr;
          break;
        }
      }
      break;
    }
  }

  // A B over two words: the first word behind it is literal data.
  for (int i = 0; i + 1 < n; ++i) {
    if (valid[i] && words[i] == 0x14000003) {
      out[i + 1] = Classified();
      out[i + 1].kind = kKindLiteralWord;
    }
  }
}

}  // namespace cpuinfo

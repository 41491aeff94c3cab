// AArch64 stack unwinding: one step from a frame to its caller, from the
// debugger's procedure information, from the prologue or epilogue
// instructions around the pc, from the tool chain's stubs, or along the
// frame-pointer chain; where a frame saves its registers.
//
// Nothing is kept in the object between requests: host calls made here may
// serve other requests while they wait.

#include <cstring>

#include "cpuservice_procinfo.h"
#include "indcpuinfo.h"
#include "svc_cpu_arm64.h"

namespace {

constexpr uint32_t kSpaceData = 64;
constexpr uint32_t kLrMask = 0x40000000u;
// Bound of every instruction walk, far above what a real prologue needs.
constexpr int kMaxScan = 4096;

inline uint64_t U(const GAdr& a) { return gadr_to_u64(&a); }
inline GAdr A(uint64_t v) { return gadr_make(v); }
inline bool valid(const GAdr& a) { return !(a.low == 0xFFFFFFFFu && a.high == 0xFFFFFFFFu); }
inline bool hasProc(const ProcInfoRecord& p) { return p.procHandle != 0; }

inline uint64_t frameSizeOf(const ProcInfoRecord* p) { return p ? p->getFrameSize() : 0; }
// The 32-bit RSO field carries a signed offset; RSO64 when it is set.
inline int64_t rsoOf(const ProcInfoRecord* p) {
  if (!p) return 0;
  return p->RSO64 ? int64_t(p->RSO64) : int64_t(int32_t(p->RSO));
}

inline uint32_t fieldRn(uint32_t op) { return (op >> 5) & 31; }
inline uint32_t fieldRt(uint32_t op) { return op & 31; }
inline uint32_t fieldRt2(uint32_t op) { return (op >> 10) & 31; }
inline int64_t imm9(uint32_t op) {
  int64_t v = (op >> 12) & 0x1FF;
  return v >= 0x100 ? v - 0x200 : v;
}
inline uint64_t imm12(uint32_t op) {
  uint64_t v = (op >> 10) & 0xFFF;
  return (op & (1u << 22)) ? v << 12 : v;
}
inline bool unconditional(uint32_t cond) { return cond == 0 || cond == 20; }

// Load/store forms of the FP/SIMD registers with SP as the base whose
// writeback moves the stack pointer: compilers save and restore the callee-
// saved D8-D15 with them (str d14, [sp, #-80]!; ldp d9, d8, [sp], #32).
inline bool isFpStrPreIndex(uint32_t op) { return (op & 0x3F600C00u) == 0x3C000C00u; }
inline bool isFpLdrPostIndex(uint32_t op) { return (op & 0x3F600C00u) == 0x3C400400u; }
inline bool isFpStpPreIndex(uint32_t op) { return (op & 0x3FC00000u) == 0x2D800000u; }
inline bool isFpLdpPostIndex(uint32_t op) { return (op & 0x3FC00000u) == 0x2CC00000u; }
// The bytes an FP/SIMD pair's imm7 counts in (S, D or Q registers); 0 for
// the reserved size.
inline int64_t fpPairScale(uint32_t op) {
  uint32_t opc = op >> 30;
  return opc == 3 ? 0 : int64_t(4) << opc;
}
inline int64_t imm7(uint32_t op) {
  int64_t v = (op >> 15) & 0x7F;
  return v >= 0x40 ? v - 0x80 : v;
}
// STP of two W registers at a signed offset from SP: a prologue spilling
// 32-bit arguments (stp w9, w1, [sp, #72]); it does not move SP.
inline bool isStpWSignedOffsetSp(uint32_t op) { return (op & 0xFFC003E0u) == 0x290003E0u; }
// ADD X29, SP, #imm (MOV X29, SP included): X29 becomes the frame pointer.
inline bool isSetFramePointer(uint32_t op) { return (op & 0xFF8003FFu) == 0x910003FDu; }
// ADD SP, SP, Xm (extended, UXTX): a large frame's release through a
// scratch register, the counterpart of SUB SP, SP, Xm.
inline bool isAddSpSpReg(uint32_t op) { return (op & 0xFFE0FFFFu) == 0x8B2063FFu; }

bool startsWith(const char* s, const char* prefix) {
  return s && std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Decoding

CpuInfoInstDetail* ARM64Service_Server::decodeAt(GAdr adr, uint32_t* opcode, CpuInfoInst** instOut) {
  if (opcode) *opcode = 0;
  if (instOut) *instOut = nullptr;
  CpuInfoInst* inst = decodeLookup(cpuinfo, U(adr), nullptr, 0, 1);
  if (!inst) return nullptr;
  CpuInfoInstDetail* detail = cpuinfo_detail(inst);
  if (!detail) return nullptr;
  if (instOut) *instOut = inst;
  if (opcode && inst->length == 4 && inst->opcstr) {
    uint32_t v = 0;
    for (const char* c = inst->opcstr; *c; c++) {
      uint32_t digit;
      if (*c >= '0' && *c <= '9') digit = uint32_t(*c - '0');
      else if (*c >= 'a' && *c <= 'z') digit = uint32_t(*c - 'a' + 10);
      else {
        v = 0;
        break;
      }
      v = v * 16 + digit;
    }
    *opcode = v;
  }
  return detail;
}

bool ARM64Service_Server::decodeInsn(uint64_t adr, Arm64Insn* out) {
  CpuInfoInst* inst = nullptr;
  uint32_t op = 0;
  CpuInfoInstDetail* d = decodeAt(A(adr), &op, &inst);
  if (!d || !inst) return false;
  out->address = adr;
  out->op = op;
  out->length = inst->length > 0 ? uint32_t(inst->length) : 0;
  out->bits = d->bits;
  out->kind = d->kind;
  out->flags = d->flags;
  out->condition = d->condition;
  out->isBranch = inst->isBranch;
  out->isCall = inst->isCall;
  out->target = inst->target;
  return true;
}

// ---------------------------------------------------------------------------
// Register save area

bool ARM64Service_Server::isRegSaved(uint16_t reg, const uint32_t* mask1, const uint32_t* mask2) {
  if (reg < 64) return mask1 && ((*mask1 >> (reg / 2)) & 1) != 0;
  if (reg < 192) return mask2 && ((*mask2 >> ((reg - 64) / 4)) & 1) != 0;
  return false;
}

uint64_t ARM64Service_Server::saveSlotOffset(uint16_t reg, uint64_t base, uint32_t RSM, uint32_t FSM,
                                             uint64_t extra) {
  if (reg >= 192) return 0;
  uint64_t start = base + extra;
  uint64_t off = 0;
  static const int kOrder[] = {29, 30, 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                               13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28};
  for (int n : kOrder) {
    if (!((RSM >> n) & 1)) continue;
    if (reg < 62 && int(reg / 2) == n) return start + off;
    off += 8;
  }
  if (reg == 62 || reg == 63) return start + off;
  if (reg < 64) return 0;
  if ((RSM >> 31) & 1) off += 8;
  if (FSM == 0) return 0;
  bool full = !arm64_switch_on(arm64NoVregSaveFull);
  if (full) {
    off = (off + 15) & ~uint64_t(15);
    if (cpuEndian) off += 8;
  }
  uint32_t v = uint32_t(reg - 64) / 4;
  for (uint32_t n = 0; n < 32; n++) {
    if (!((FSM >> n) & 1)) continue;
    if (n == v) return start + off;
    off += full ? 16 : 8;
  }
  return 0;
}

GAdr ARM64Service_Server::savedRegAddress(uint16_t reg, const CntxRecord* cntx, const ProcInfoRecord* P,
                                          uint8_t fpBased) {
  if (fpBased) return A(U(cntx->fp) + saveSlotOffset(reg, 0, P->RSM, P->FSM, 0));
  return A(U(cntx->sp) + saveSlotOffset(reg, frameSizeOf(P), P->RSM, P->FSM, uint64_t(rsoOf(P))));
}

bool ARM64Service_Server::stackOffsetIsFp(ProcInfoRecord* Q, GAdr pc) {
  uint64_t off = 0;
  uint32_t reg = 0;
  return Q && stackOffsetFAdr(Q, pc, &off, &reg) == 1 && reg == cpu.FpRegNo;
}

void ARM64Service_Server::applyFramePointerRule(CntxRecord* cntx, ProcInfoRecord* Q) {
  uint64_t extent = frameSizeOf(Q) + uint64_t(rsoOf(Q));
  if (U(cntx->sp) <= U(cntx->csp) && stackOffsetIsFp(Q, cntx->pc))
    cntx->fp = A(U(cntx->csp) + extent);
  else
    cntx->fp = A(U(cntx->sp) + extent);
}

// ---------------------------------------------------------------------------
// Pattern helpers

bool ARM64Service_Server::followsBranchOverLiteral(GAdr adr) {
  uint64_t a = U(adr);
  Arm64Insn lit, br;
  if (a < 8 || !decodeInsn(a - 4, &lit) || lit.kind != 137) return false;
  if (!decodeInsn(a - 8, &br)) return false;
  return (br.flags & 1) && unconditional(br.condition) && br.target == a + 4;
}

bool ARM64Service_Server::is_faraddr_branch(GAdr, uint32_t* reg, const Arm64Insn& insn) {
  if (!(insn.flags & 1) || (insn.flags & 2) || insn.isCall || !unconditional(insn.condition)) return false;
  if (insn.target == 0) return false;
  ProcInfoRecord T;
  GetProcInfoNoDebug(A(insn.target), &T);
  if (!hasProc(T) || U(T.procAdr) != insn.target || !startsWith(T.procMangledName, "__vekfaraddr_"))
    return false;
  Arm64Insn first;
  uint32_t d = 0;
  if (!decodeInsn(insn.target, &first) || !decodeMovk(first.op, nullptr, nullptr, &d)) return false;
  if (reg) *reg = d;
  return true;
}

bool ARM64Service_Server::isFarAddrBranchAt(GAdr adr) {
  Arm64Insn i;
  return decodeInsn(U(adr), &i) && (i.flags & 1) && is_faraddr_branch(adr, nullptr, i);
}

bool ARM64Service_Server::isRuntimeHelperCall(GAdr adr) {
  Arm64Insn i;
  if (!decodeInsn(U(adr), &i) || !i.isCall || i.target == 0) return false;
  ProcInfoRecord T;
  GetProcInfo(A(i.target), &T, 0);
  if (!hasProc(T) || !T.procMangledName) return false;
  const char* name = T.procMangledName;
  if (startsWith(name, "__wrap_")) name += 7;
  const char* rest = nullptr;
  if (startsWith(name, "__vekcallpatch_")) {
    const char* at = std::strlen(name) > 15 ? std::strstr(name + 15, "__vek_") : nullptr;
    if (!at) return false;
    rest = at + 6;
  } else if (startsWith(name, "__vek_")) {
    rest = name + 6;
  } else {
    return false;
  }
  return startsWith(rest, "log_fee") || std::strcmp(rest, "prologue") == 0 ||
         std::strcmp(rest, "epilogue") == 0;
}

bool ARM64Service_Server::stepThroughFarAddrStub(CntxRecord* cntx, ProcInfoRecord* P) {
  if (!P || !hasProc(*P) || !startsWith(P->procMangledName, "__vekfaraddr_")) return false;
  uint64_t pc = U(cntx->pc), end = U(P->procEndAdr);
  if (end > pc + 24 || end < 4) return false;
  uint64_t cur = pc;
  for (int n = 0; n < 8; n++) {
    if (cur > end - 4) return false;
    Arm64Insn i;
    if (!decodeInsn(cur, &i)) return false;
    if (i.kind == 29) {
      if (i.length == 0) return false;
      cur += i.length;
      continue;
    }
    if (i.kind != 67 || !(i.flags & 1) || (i.flags & 2) || !unconditional(i.condition) || i.target == 0)
      return false;
    ProcInfoRecord T;
    GetProcInfoNoDebug(A(i.target), &T);
    if (!hasProc(T)) return false;
    cntx->pc = A(i.target);
    return true;
  }
  return false;
}

bool ARM64Service_Server::isCurrentPcInPlt(CntxRecord* cntx, ProcInfoRecord* P) {
  if (P && hasProc(*P)) return false;
  GAdr live;
  if (GetReg64_Ind(ARM64_REG_PC, &live, cntx->savedStateLevel) != 1 || U(live) != U(cntx->pc)) return false;
  SectionInfoRecord sec;
  if (GetSectionInfoFAdr(cntx->pc, 1, &sec) != 1) return false;
  return sec.sectionName && std::strcmp(sec.sectionName, ".plt") == 0;
}

void ARM64Service_Server::returnRegisterAt(GAdr pc, uint16_t* regWord) {
  QuietAccessGuard quiet(this, 1);
  uint64_t at = U(pc);
  Arm64Insn i;
  uint32_t d = 0, m = 0;
  if (decodeInsn(at, &i) && isMovRegister(i.op, &d, &m) && d == 30) {
    if (at < 4) return;
    at -= 4;
  }
  if (at < 4 || !isRuntimeHelperCall(A(at))) return;
  Arm64Insn before;
  if (decodeInsn(at - 4, &before) && isMovRegister(before.op, &d, &m) && m == 30 && regWord)
    *regWord = uint16_t(2 * d);
}

// ---------------------------------------------------------------------------
// Prologue and epilogue analysis

int ARM64Service_Server::analyzePrologue(GAdr start, GAdr stopAt, ProcInfoRecord* P, Arm64FrameState* st) {
  int budget = 10;
  uint64_t expected = frameSizeOf(P);
  uint32_t lrExpected = P ? (P->RSM & kLrMask) : 0;
  uint64_t step = 0;
  uint64_t adr = U(start);
  uint64_t stop = U(stopAt);
  // A frame size measured from X29 (the body's frame described from X29)
  // is the frame record's distance from the CFA, not the whole frame: the
  // prologue may go on moving sp below X29, so reaching it ends nothing.
  const bool sizeFromFp = P && stackOffsetIsFp(P, P->procEndOfPrologue);
  for (int iter = 0; budget > 0; iter++) {
    // A step of 0 bytes (a branch to itself) would never get anywhere.
    if (iter > 0 && step == 0) break;
    if (iter >= kMaxScan) return 0;
    adr += step;
    if (stop != 0) {
      if (stop <= adr) break;
      if (P && st->frameAdj == expected && (lrExpected & ~st->savedMask) == 0 && !sizeFromFp) {
        if (expected != 0) break;
        budget = 10;
      }
    } else {
      budget -= 1;
    }
    Arm64Insn i;
    if (!decodeInsn(adr, &i)) break;
    step = i.bits / 8;
    uint32_t op = i.op, rn = fieldRn(op), rt = fieldRt(op), rt2 = fieldRt2(op);
    int64_t frameAdj = int64_t(st->frameAdj);
    switch (i.kind) {
      case 46: {
        uint32_t d = 0, m = 0;
        if (isMovRegister(op, &d, &m) && m == st->retReg) st->retReg = uint16_t(d);
        continue;
      }
      case 38:
        if ((op & 0xBFE007E0u) == 0xB84007E0u) budget = 0;
        continue;
      case 20:
        if (rt == 31) budget = 0;
        else if (isSetFramePointer(op)) st->fpChanged = true;
        continue;
      case 61:
        if (rn == 31 && (op & 0xBEC00000u) == 0xB8000000u) {
          int64_t off;
          if (op & (1u << 24)) {
            off = int64_t((op >> 10) & 0xFFF) * 8;
          } else {
            if ((op & 0x200C00u) != 0xC00u) return 0;
            st->frameAdj = uint64_t(frameAdj - imm9(op));
            frameAdj = int64_t(st->frameAdj);
            off = 0;
          }
          if (rt == 30) {
            if (frameAdj < off + 8 || st->lrOffset != 0) return 0;
            st->savedMask = kLrMask;
            st->lrOffset = off - frameAdj;
          }
          if (rt == 29 && (op & (1u << 30)) && !st->fpSlotKnown) {
            st->fpSlotKnown = true;
            st->fpSlot = off - frameAdj;
          }
        } else if (rn == 31 && isFpStrPreIndex(op)) {
          st->frameAdj = uint64_t(frameAdj - imm9(op));
        } else if (rn == 31) {
          if (!((op & 0xBFC00000u) == 0x39000000u || (op & 0x3F400000u) == 0x3D000000u)) return 0;
        } else if ((op & 0xFFFFFFFEu) == 0xF8008E74u) {
          budget += 2;
        }
        continue;
      case 62:
        if (rt == 31 && (op & 0xFF8003E0u) == 0xD10003E0u) {
          st->frameAdj += imm12(op);
        } else if (rt == 31) {
          if (expected >= 1024 && st->frameAdj == 0 && (op & 0xFFE0FFE0u) == 0xCB2063E0u)
            st->frameAdj = expected;
          else
            return 0;
        }
        continue;
      case 125:
        if ((op & 0x7FC003E0u) == 0x28C003E0u) budget = 0;
        continue;
      case 152:
        if (rn == 31 && (op & 0xFF400000u) == 0xA9000000u) {
          int64_t off = imm7(op) * 8;
          if (op & (1u << 23)) {
            st->frameAdj = uint64_t(frameAdj - off);
            frameAdj = int64_t(st->frameAdj);
            off = 0;
          }
          if ((rt == 29 || rt2 == 29) && !st->fpSlotKnown) {
            st->fpSlotKnown = true;
            st->fpSlot = off - frameAdj + (rt != 29 ? 8 : 0);
          }
          if (rt == 30 || rt2 == 30) {
            if (frameAdj < off + 16 || st->lrOffset != 0) return 0;
            st->savedMask = kLrMask;
            st->lrOffset = off - frameAdj + (rt != 30 ? 8 : 0);
          } else if (expected == 0 && frameAdj >= 16 && frameAdj <= 32 && rt >= 8 && rt <= 18 &&
                     rt2 >= 8 && rt2 <= 18) {
            return 0;
          } else {
            budget += 1;
          }
        } else if (rn == 31 && isFpStpPreIndex(op)) {
          int64_t scale = fpPairScale(op);
          if (scale == 0) return 0;
          st->frameAdj = uint64_t(frameAdj - imm7(op) * scale);
        } else if (rn == 31) {
          if ((op & 0x3FC00000u) != 0x2D000000u && !isStpWSignedOffsetSp(op)) return 0;
        }
        continue;
      default:
        break;
    }
    if (!(i.flags & 3)) continue;
    // Branches and calls.
    if (i.flags & 2) {
      if (st->retReg != 30 && (!P || isRuntimeHelperCall(A(adr)))) {
        budget += dtraceEnabled ? 5 : 3;
        continue;
      }
      if (st->frameAdj == 0 && !(i.flags & 16)) return 0;
    }
    uint32_t farReg = 0;
    if ((i.flags & 1) && is_faraddr_branch(A(adr), &farReg, i)) {
      if (farReg == st->retReg && st->savedMask == 0) return 0;
      continue;
    }
    if ((op & 0xFFFFFFF0u) == 0x14000000u) {
      step = uint64_t(op & 0xF) * 4;
      continue;
    }
    // A conditional forward branch before anything is pushed (a frame set
    // up only on one path: shrink-wrapping): the scan goes on along the
    // path that holds the stop address, the taken one when the stop lies at
    // or past the target.  Where the paths meet again, nothing can be
    // pushed on either, so the state the scan reaches is the one at the
    // stop.
    if (stop != 0 && P && (i.flags & 1) && !(i.flags & 6) && !unconditional(i.condition) && i.target > adr &&
        st->frameAdj == 0 && st->savedMask == 0 && st->retReg == 30 && !st->fpChanged) {
      if (stop >= i.target) step = i.target - adr;
      continue;
    }
    if (!((i.flags & 4) && i.condition != 20)) budget = 0;
  }
  if (stop != 0 && adr < stop) return 0;
  return 1;
}

GAdr ARM64Service_Server::adjust_epilogue(GAdr pc, GAdr end, ProcInfoRecord*) {
  uint64_t cur = U(pc), e = U(end);
  for (int n = 0; n < 20 && cur < e; n++) {
    Arm64Insn i;
    if (!decodeInsn(cur, &i)) return end;
    uint64_t next = cur + (i.length ? i.length : 4);
    if (i.flags & 2) {
      if (!isRuntimeHelperCall(A(cur))) return end;
    } else if ((i.flags & 1) && unconditional(i.condition)) {
      if (i.flags & 4) return A(cur + 4);
      bool over = i.target == cur + 12 && followsBranchOverLiteral(A(cur + 8));
      if (!over && !is_faraddr_branch(A(cur), nullptr, i)) return end;
    }
    cur = next;
  }
  return end;
}

int ARM64Service_Server::analyzeEpilogue(GAdr pcAdr, ProcInfoRecord* P, Arm64FrameState* st) {
  if (!P) return 0;
  uint64_t pc = U(pcAdr);
  uint64_t expected = frameSizeOf(P);
  uint32_t lrExpected = P->RSM & kLrMask;
  uint64_t end = U(P->procEndAdr);
  if (P->fIsOptimized) end = U(adjust_epilogue(pcAdr, P->procEndAdr, P));
  int budget = -1;
  if (end < 4) return 0;
  uint64_t cur = end - 4;
  // Counts a release of n bytes; nothing may be released before an
  // ADD SP, SP, Xm that gave back the whole frame.
  auto release = [st](int64_t n) {
    if (st->wholeFrameReleased) return false;
    st->frameAdj = uint64_t(int64_t(st->frameAdj) + n);
    return true;
  };
  // The caller's X29 is still to be loaded from [sp + off] at cur, which
  // lies fpSlot bytes below the stack pointer after the epilogue.
  auto fpLoadPending = [st](int64_t off) {
    if (st->fpSlotKnown) return;
    st->fpSlotKnown = true;
    st->fpSlot = int64_t(st->frameAdj) - off;
  };
  // The same for X30: the last load of it is the one the return uses.
  auto lrLoadPending = [st](int64_t off) {
    if (st->savedMask & kLrMask) return;
    st->savedMask = kLrMask;
    st->lrSlot = int64_t(st->frameAdj) - off;
  };
  for (int iter = 0; pc <= cur; iter++) {
    if (iter >= kMaxScan) return 0;
    if (budget == -1) {
      if (st->frameAdj == expected && (lrExpected & ~st->savedMask) == 0) {
        if (P->RSM & kLrMask) return 0;
        budget = 10;
      }
    } else {
      if (budget == 0) return 0;
      budget -= 1;
    }
    Arm64Insn i;
    if (!decodeInsn(cur, &i)) return 0;
    bool keepEnd = false;
    uint32_t op = i.op, rn = fieldRn(op), rt = fieldRt(op), rt2 = fieldRt2(op);
    // ADD SP, SP, Xm is told by its encoding, whatever kind the library
    // gives it (an extended-register ADD is not an add immediate).  The
    // register's value is not known here; the release is the whole frame,
    // as SUB SP, SP, Xm took it in the prologue.
    if (isAddSpSpReg(op)) {
      if (expected < 1024 || st->frameAdj >= expected || st->wholeFrameReleased) return 0;
      st->frameAdj = expected;
      st->wholeFrameReleased = true;
      end = cur;
      if (cur < 4) break;
      cur -= 4;
      continue;
    }
    switch (i.kind) {
      case 46: {
        uint32_t d = 0, m = 0;
        if (isMovRegister(op, &d, &m) && d == st->retReg && !followsBranchOverLiteral(A(cur)))
          st->retReg = uint16_t(m);
        keepEnd = true;
        break;
      }
      case 38:
        if (rn == 31 && (op & 0xFEC00000u) == 0xF8400000u) {
          int64_t off;
          if (op & (1u << 24)) {
            off = int64_t((op >> 10) & 0xFFF) * 8;
          } else {
            if ((op & 0x200C00u) != 0x400u) return 0;
            if (!release(imm9(op))) return 0;
            off = 0;
          }
          if (rt == 30) {
            if (int64_t(st->frameAdj) < off + 8) return 0;
            lrLoadPending(off);
          }
          if (rt == 29) fpLoadPending(off);
        } else if (rn == 31 && isFpLdrPostIndex(op)) {
          if (!release(imm9(op))) return 0;
        } else if (rn == 31) {
          if ((op & 0x3F400000u) != 0x3D400000u) return 0;
        }
        break;
      case 20:
        if (rt == 31) {
          if ((op & 0xFF8003E0u) != 0x910003E0u) return 0;
          if (!release(int64_t(imm12(op)))) return 0;
        } else {
          keepEnd = true;
        }
        break;
      case 61:
        if ((op & 0xBFE007E0u) == 0xB80007E0u) return 0;
        break;
      case 62:
        if (rt == 31) return 0;
        keepEnd = true;
        break;
      case 125: {
        uint32_t mode = (op >> 23) & 3;
        if (rn == 31 && (op & 0xFE400000u) == 0xA8400000u && (mode == 1 || mode == 2)) {
          int64_t off = imm7(op) * 8;
          if (mode == 1) {
            if (!release(off)) return 0;
            off = 0;
          }
          if (rt == 30 || rt2 == 30) {
            if (int64_t(st->frameAdj) < off + 16) return 0;
            lrLoadPending(off + (rt != 30 ? 8 : 0));
          }
          if (rt == 29 || rt2 == 29) fpLoadPending(off + (rt != 29 ? 8 : 0));
        } else if (rn == 31 && isFpLdpPostIndex(op)) {
          int64_t scale = fpPairScale(op);
          if (scale == 0 || !release(imm7(op) * scale)) return 0;
        } else if (rn == 31) {
          if ((op & 0x3FC00000u) != 0x2D400000u) return 0;
        }
        break;
      }
      case 152:
        if ((op & 0x7FC003E0u) == 0x288003E0u) return 0;
        break;
      default:
        if ((i.flags & 5) == 1) {
          if (!unconditional(i.condition)) return 0;
          bool inside = i.target > cur && i.target <= end;
          // A branch out of the procedure is a tail call: like a return it
          // leaves with the frame already given back.
          bool leaves = i.target != 0 && (i.target < U(P->procAdr) || i.target >= U(P->procEndAdr));
          if (!inside && !leaves && !is_faraddr_branch(A(cur), nullptr, i)) return 0;
        }
        if (i.flags & 2) {
          if (st->retReg == 30 || !isRuntimeHelperCall(A(cur))) return 0;
        }
        keepEnd = true;
        break;
    }
    if (!keepEnd) end = cur;
    if (cur < 4) break;
    cur -= 4;
  }
  return (budget == -1 || st->retReg != 30) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Unwinding

// The saved X30 is read where the epilogue loads it from, so the frame-
// pointer base of the record (fpBased) is not needed here.
int32_t ARM64Service_Server::unwindByCode(CntxRecord* cntx, ProcInfoRecord* P, const SpecialAdrsRecord* S,
                                          uint8_t /*fpBased*/) {
  uint64_t pc = U(cntx->pc);
  uint64_t prev = pc - 4;
  if (pc < prev) return 0;
  uint64_t procAdr = U(P->procAdr), procEnd = U(P->procEndAdr);
  bool inPrologue = true, inEpilogue = true;
  auto returnPointInBody = [&]() {
    return procAdr <= prev && CPU_FAtCall(A(prev)) == 1 && !isRuntimeHelperCall(A(prev)) &&
           !isFarAddrBranchAt(A(prev));
  };
  if (!P->procHasSourceDebugInfo || P->fIsOptimized) {
    if (returnPointInBody()) return 0;
    inPrologue = pc < procAdr + 384 && procEnd >= 12 && pc <= procEnd - 12;
  } else if (pc < U(P->procEndOfPrologue)) {
    inEpilogue = false;
  } else {
    if (returnPointInBody()) return 0;
    inPrologue = false;
  }
  if ((procEnd >= 80 && pc < procEnd - 80 && !P->fIsOptimized) || prev < procAdr) inEpilogue = false;
  if (!inPrologue && !inEpilogue) return 0;

  QuietAccessGuard quiet(this, 1);
  if (inEpilogue && stepThroughFarAddrStub(cntx, P)) return 1;

  Arm64FrameState st;
  bool useReg = false, haveNewPc = false;
  GAdr newPc = gadr_invalid();
  uint16_t ra = uint16_t(returnAddressRegister);
  bool inEpilogueScan = false;
  if (inPrologue && analyzePrologue(P->procAdr, cntx->pc, P, &st) == 1) {
    useReg = true;
  } else if (inEpilogue) {
    inEpilogueScan = true;
    st = Arm64FrameState();
    if (analyzeEpilogue(cntx->pc, P, &st) == 1) {
      uint32_t none = 0;
      if (!isRegSaved(ra, &st.savedMask, &none)) {
        useReg = true;
      } else {
        // X30 is read where the epilogue will load it from: the record's
        // slot (sp + frame size + RSO) holds only while sp has not yet moved
        // in the epilogue.
        uint64_t v = 0;
        GAdr slot = A(U(cntx->sp) + st.frameAdj - uint64_t(st.lrSlot));
        haveNewPc = GetUint64(slot, kSpaceData, &v) == 1;
        newPc = A(v);
      }
    }
  }
  if (useReg) haveNewPc = GetReg64_Ind(uint16_t(2 * st.retReg), &newPc, cntx->savedStateLevel) == 1;
  if (!haveNewPc) return 0;

  ProcInfoRecord R;
  bool atBreak = S && valid(S->adrBreak) && U(S->adrBreak) == U(newPc);
  ProcInfoRecord* r = &R;
  ProcInfoRecord R2;
  if (!atBreak) {
    GetProcInfo(newPc, &R, 1);
    if (!hasProc(R) || U(newPc) == U(R.procAdr)) {
      newPc = A(U(newPc) - 4);
      GetProcInfo(newPc, &R2, 1);
      r = &R2;
      if (!hasProc(R2)) return 0;
    }
  }
  cntx->pc = newPc;
  cntx->sp = A(U(cntx->sp) + st.frameAdj);
  // The caller's X29: the frame's own while the prologue has not yet made
  // X29 the frame pointer or the epilogue has loaded it back; otherwise in
  // its save slot.
  if (st.fpSlotKnown && (inEpilogueScan || st.fpChanged)) {
    uint64_t at = inEpilogueScan ? U(cntx->sp) - uint64_t(st.fpSlot) : U(cntx->sp) + uint64_t(st.fpSlot);
    uint64_t v = 0;
    if (GetUint64(A(at), kSpaceData, &v) == 1) cntx->csp = A(v);
  }
  if (!r->hasDebugInfo) cntx->fp = cntx->sp;
  else applyFramePointerRule(cntx, r);
  return 1;
}

int32_t ARM64Service_Server::nextFrameCore(CntxRecord* cntx, uint8_t move) {
  SpecialAdrsRecord S;
  GetSpecialAdrs(&S);
  if (returnAddressRegister == 0xFFFFFFFFu) return -100;
  uint16_t ra = uint16_t(returnAddressRegister);
  uint32_t level = cntx->savedStateLevel;

  ProcInfoRecord P;
  GetProcInfo(cntx->pc, &P, 1);
  uint8_t fpBased = stackOffsetIsFp(&P, cntx->pc) ? 1 : 0;
  bool moved = false;

  if ((hasProc(P) && U(cntx->pc) == U(P.procAdr)) || isCurrentPcInPlt(cntx, &P)) {
    // Entry: nothing is pushed yet; the return address is in its register.
    if (!stepThroughFarAddrStub(cntx, &P)) {
      GAdr ret;
      if (GetReg64_Ind(ra, &ret, level) != 1) return -100;
      cntx->pc = ret;
      moved = true;
    }
  } else if (!hasProc(P) || !P.hasDebugInfo) {
    // The frame-pointer chain: {caller's X29, return address} at fp.
    uint64_t sp = U(cntx->sp), fp = U(cntx->fp);
    if (fp < sp || fp > sp + 4096 || (cntx->sp.low & 7) || (cntx->fp.low & 7)) return -100;
    uint64_t newPc = 0, newFp = 0;
    if (GetUint64(A(fp + 8), kSpaceData, &newPc) != 1) return -100;
    if (GetUint64(A(fp), kSpaceData, &newFp) != 1) return -100;
    cntx->pc = A(newPc);
    cntx->fp = A(newFp);
    cntx->sp = A(newFp);
    // The caller's stack pointer lies below its frame record by what its
    // procedure information says it keeps there.
    ProcInfoRecord Q;
    GetProcInfo(cntx->pc, &Q, 0);
    if (hasProc(Q) && Q.hasDebugInfo) {
      uint64_t lower = (frameSizeOf(&Q) + uint64_t(rsoOf(&Q))) & ~uint64_t(15);
      cntx->sp = A(U(cntx->sp) - lower);
    }
  } else if (unwindByCode(cntx, &P, &S, fpBased)) {
    // The analysis moved the context.
  } else {
    if (isRegSaved(ra, &P.RSM, &P.FSM)) {
      uint64_t v = 0;
      if (GetUint64(savedRegAddress(ra, cntx, &P, fpBased), kSpaceData, &v) != 1) return -100;
      cntx->pc = A(v);
    } else {
      uint16_t reg = ra;
      returnRegisterAt(cntx->pc, &reg);
      GAdr v;
      if (GetReg64_Ind(reg, &v, level) != 1) return -100;
      cntx->pc = v;
    }
    if (isRegSaved(cpu.FpRegNo, &P.RSM, &P.FSM)) {
      uint64_t v = 0;
      if (GetUint64(savedRegAddress(cpu.FpRegNo, cntx, &P, fpBased), kSpaceData, &v) == 1) cntx->csp = A(v);
    }
    if (fpBased)
      cntx->sp = A(U(cntx->fp) - uint64_t(rsoOf(&P)));
    else
      cntx->sp = A(U(cntx->sp) + P.frameSize);
    moved = true;
  }

  // A call that ends its procedure returns to the next procedure's first
  // address; the frame is shown at the call.
  ProcInfoRecord Q, R;
  ProcInfoRecord* q = &Q;
  GetProcInfo(cntx->pc, &Q, 1);
  uint64_t pc = U(cntx->pc);
  if ((!hasProc(Q) || pc == U(Q.procAdr)) && (!valid(S.adrBreak) || U(S.adrBreak) != pc) && pc != 0) {
    GAdr c = CPU_CallAdrFReturnPc(cntx->pc);
    GetProcInfo(c, &R, 1);
    if (hasProc(R) && pc == U(R.procEndAdr) && CPU_FAtCall(c) == 1) {
      cntx->pc = c;
      q = &R;
    }
  }

  if (moved) {
    if (!hasProc(*q) || !q->hasDebugInfo) {
      GAdr fp;
      cntx->fp = GetReg64_Ind(cpu.FpRegNo, &fp, level) == 1 ? fp : cntx->sp;
    } else {
      applyFramePointerRule(cntx, q);
    }
  }

  int32_t result = 0;
  if (move && valid(S.adrBreak) && U(S.adrBreak) == U(cntx->pc)) {
    cntx->savedStateLevel += 1;
    uint32_t l = cntx->savedStateLevel;
    if (GetReg64_Ind(cpu.PcRegNo, &cntx->pc, l) != 1) return -100;
    if (GetReg64_Ind(cpu.SpRegNo, &cntx->sp, l) != 1) return -100;
    if (GetReg64_Ind(cpu.FpRegNo, &cntx->csp, l) != 1) return -100;
    ProcInfoRecord Q2;
    GetProcInfo(cntx->pc, &Q2, 1);
    if (!hasProc(Q2) || !Q2.hasDebugInfo) {
      GAdr fp;
      cntx->fp = GetReg64_Ind(cpu.FpRegNo, &fp, l) == 1 ? fp : cntx->sp;
    } else {
      applyFramePointerRule(cntx, &Q2);
    }
    result = 1;
  }
  cntx->ap = cntx->fp;
  return result;
}

int32_t ARM64Service_Server::CPU_NextFrame(CntxRecord* regcntx) { return nextFrameCore(regcntx, 1); }

int32_t ARM64Service_Server::CPU_GetInitSp(CntxRecord cntx, GAdr* val) {
  CntxRecord copy = cntx;
  int32_t r = nextFrameCore(&copy, 0);
  if (r != -100 && val) *val = copy.sp;
  return r;
}

int32_t ARM64Service_Server::CPU_SetCntx(CntxRecord* cntx) {
  uint32_t level = cntx->savedStateLevel;
  GAdr sp;
  if (GetReg64_Ind(cpu.SpRegNo, &sp, level) != 1) return 0;
  cntx->sp = sp;
  cntx->csp = A(0);
  GAdr x29;
  if (GetReg64_Ind(cpu.FpRegNo, &x29, level) == 1) cntx->csp = x29;
  ProcInfoRecord P;
  GetProcInfo(cntx->pc, &P, 1);
  if (!hasProc(P) || !P.hasDebugInfo) {
    GAdr fp;
    if (GetReg64_Ind(cpu.FpRegNo, &fp, level) != 1) return 0;
    cntx->fp = fp;
  } else {
    applyFramePointerRule(cntx, &P);
  }
  cntx->ap = cntx->fp;
  cntx->fEndOfStack = U(cntx->fp) == 0 ? 1 : 0;
  return 1;
}

int32_t ARM64Service_Server::CPU_RegSaveInfoFAdr(GAdr adr, uint32_t* RSM, uint32_t* RSO, uint32_t* FRSM,
                                                 uint32_t* FRAME_SIZE, RegSaveInfo* info) {
  if (HasReadAccess(adr, 32, 1, 1) != 1) return 0;
  if (info) {
    info->infoIsSet = 1;
    info->RSO = 0;
    info->FRAME_SIZE = 0;
  }
  if (RSM) *RSM = 0;
  if (FRSM) *FRSM = 0;
  Arm64FrameState st;
  int r = analyzePrologue(adr, A(0), nullptr, &st);
  if (info) {
    info->FRAME_SIZE = st.frameAdj;
    info->RSO = uint64_t(st.lrOffset);
  }
  if (RSM) *RSM = st.savedMask;
  if (r == 0 && !(st.frameAdj >= 8 && st.lrOffset <= -8)) return 0;
  if (FRAME_SIZE) *FRAME_SIZE = uint32_t(st.frameAdj);
  if (RSO) *RSO = uint32_t(uint64_t(st.lrOffset));
  return 1;
}

int32_t ARM64Service_Server::CPU_DoRegChipSpecific(DoRegChipSpecificInput input,
                                                   DoRegChipSpecificOutput* output) {
  if (!input.hasInfo || !isRegSaved(input.regNum, &input.RSM, &input.FRSM)) return 0;
  ProcInfoRecord P;
  GetProcInfo(input.current.pc, &P, 1);
  GAdr at;
  if (stackOffsetIsFp(&P, input.current.pc)) {
    at = A(U(input.current.fp) + saveSlotOffset(input.regNum, 0, input.RSM, input.FRSM, 0));
  } else {
    uint64_t fs = input.FRAME_SIZE64 ? input.FRAME_SIZE64 : input.FRAME_SIZE;
    uint64_t rso = input.RSO64 ? input.RSO64 : uint64_t(int64_t(int32_t(input.RSO)));
    at = A(U(input.current.sp) + saveSlotOffset(input.regNum, fs, input.RSM, input.FRSM, rso));
  }
  if (output) output->adrRet = at;
  return 1;
}

GAdr ARM64Service_Server::CPU_RetFSp(GAdr) {
  GAdr v;
  if (GetReg64_Ind(ARM64_REG_X30, &v, 0) != 1) return gadr_invalid();
  return v;
}

GAdr ARM64Service_Server::CPU_CallAdrFReturnPc(GAdr adr) {
  if (!valid(adr)) return adr;
  return A(U(adr) - 4);
}

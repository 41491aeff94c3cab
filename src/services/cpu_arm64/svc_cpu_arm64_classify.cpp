// AArch64 instruction classification for stepping, breakpoints and target
// calls: calls, returns, tail calls, branches that stay inside a range, the
// tool chain's stubs and thunks, and system calls.

#include <cstring>

#include "indcpuinfo.h"
#include "svc_cpu_arm64.h"

namespace {

// The memory space handed to the reads of stub words and literals in isStubProc.
constexpr uint32_t kSpaceText = 32;

inline uint64_t U(const GAdr& a) { return gadr_to_u64(&a); }
inline GAdr A(uint64_t v) { return gadr_make(v); }
// Only all ones in both halves is invalid; address zero passes, so callers that must refuse it
// test for it themselves.
inline bool valid(const GAdr& a) { return !(a.low == 0xFFFFFFFFu && a.high == 0xFFFFFFFFu); }

// A null s matches nothing, so an unset procUseName can be passed as it is.
bool startsWith(const char* s, const char* prefix) {
  return s && std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// The mask drops the register field, bits 5 to 9: 0xD61F0200, BR X16, matches, while BLR and RET
// differ in the bits that are kept.
inline bool isBr(uint32_t op) { return (op & 0xFFFFFC1Fu) == 0xD61F0000u; }

// Words decoded before a BR Xn so that the library sees how its register
// was set: a jump-table dispatch (kind 72) is told from them.
constexpr uint64_t kBrContextWords = 8;

}  // namespace

// decodeInsn, but a BR Xn is decoded together with the words before it
// (from at most kBrContextWords back, never before its procedure's start),
// so that its kind does not depend on where an earlier decode began.  The
// cache then holds the block with its context.
bool ARM64Service_Server::decodeClassified(uint64_t adr, Arm64Insn* out) {
  if (!decodeInsn(adr, out)) return false;
  if (!isBr(out->op) || adr < 4) return true;
  // For adr 0x1040 the window starts at 0x1020; a procedure starting at 0x1030 moves it up to
  // there, and n is then 20 bytes. Near address zero the start is clamped to avoid wrapping.
  uint64_t from = adr >= 4 * kBrContextWords ? adr - 4 * kBrContextWords : 0;
  ProcInfoRecord P;
  GetProcInfo(A(adr), &P, 0);
  if (P.procHandle != 0 && U(P.procAdr) <= adr && U(P.procAdr) > from) from = U(P.procAdr);
  if (from == adr) return true;
  uint8_t bytes[4 * (kBrContextWords + 1)];
  const uint32_t n = uint32_t(adr + 4 - from);
  // From here on a failure still returns true, because out already holds the plain decode.
  if (AsmGetValueBlock(A(from), n, 1, 1, bytes) != 1) return true;
  if (!decodeLookup(cpuinfo, from, bytes, n, 0)) return true;
  Arm64Insn again;
  if (decodeInsn(adr, &again)) *out = again;
  return true;
}

// Returns 2 for a jump-table dispatch, 1 for any other BR and 0 for the rest. The kind is tested
// first because a dispatch is itself a BR.
int ARM64Service_Server::classifyRegisterBranch(uint32_t kind, uint32_t opcode) {
  if (kind == 72) return 2;
  if (isBr(opcode)) return 1;
  return 0;
}

int32_t ARM64Service_Server::CPU_FAtCall(GAdr adr) {
  Arm64Insn i;
  if (!decodeClassified(U(adr), &i)) return -100;
  if (classifyRegisterBranch(i.kind, i.op) == 1) return 1;
  return VASKService_Server::CPU_FAtCall(adr);
}

int32_t ARM64Service_Server::CPU_FAtTailCall(GAdr adr) {
  Arm64Insn i;
  if (!decodeClassified(U(adr), &i)) return -100;
  if (classifyRegisterBranch(i.kind, i.op) == 1) return 1;
  // isTailBranch needs the library's own record, not the Arm64Insn copy, hence the second lookup.
  CpuInfoInst* inst = decodeLookup(cpuinfo, U(adr), nullptr, 0, 1);
  if (!inst) return -100;
  return isTailBranch(adr, inst, nullptr);
}

int32_t ARM64Service_Server::CPU_FAtReturn(GAdr adr) {
  Arm64Insn i;
  if (!decodeInsn(U(adr), &i)) return -100;
  // Kind 71 is not reported as a return, whatever its flags say.
  if (i.kind == 71) return 0;
  return (i.flags & 4) ? 1 : 0;
}

// Returns 1 when execution stays in the range, 0 when it may leave and -100 when decoding fails.
// Both bounds are exclusive: with 0x1000 and 0x1040, a branch to 0x1000 gives 0 and one to 0x1004
// gives 1.
int32_t ARM64Service_Server::CPU_FSafeInst(GAdr adr, GAdr lowadr, GAdr hiadr, int32_t, GAdr* dest_adr,
                                           uint32_t* fJumpIndirect) {
  GAdr dest = gadr_invalid();
  uint32_t indirectOut = 0;
  if (dest_adr) *dest_adr = dest;
  if (fJumpIndirect) *fJumpIndirect = 0;
  Arm64Insn i;
  if (!decodeInsn(U(adr), &i)) return -100;
  if (!i.isBranch) return 1;
  if (i.target == 0) {
    if (fJumpIndirect) *fJumpIndirect = 1;
    return 0;
  }
  dest = A(i.target);
  // isStubProc reads this as the branch's own address and compares it with the current pc before
  // it trusts a register.
  GAdr stubDest = adr;
  uint8_t indirect = 0;
  int stub = isStubProc(dest, &stubDest, &indirect);
  if (indirect) {
    dest = stubDest;
    indirectOut = valid(dest) ? 0 : 1;
    if (dest_adr) *dest_adr = dest;
    if (fJumpIndirect) *fJumpIndirect = indirectOut;
    return 0;
  }
  if (stub && valid(stubDest)) dest = stubDest;
  if (dest_adr) *dest_adr = dest;
  return U(lowadr) < U(dest) && U(dest) < U(hiadr) ? 1 : 0;
}

// dest is both input and output. indirect is only ever set, never cleared, so the caller must zero
// it first.
int ARM64Service_Server::isStubProc(GAdr adr, GAdr* dest, uint8_t* indirect) {
  ProcInfoRecord P;
  GetProcInfo(adr, &P, 0);
  if (P.procHandle == 0) return 0;
  const char* name = P.procMangledName ? P.procMangledName : "";
  const char* use = P.procUseName;
  if (startsWith(name, "__vek_thunk__") || startsWith(use, "virtual function thunk")) {
    if (dest) *dest = gadr_invalid();
    return 1;
  }
  const char* indirectAt = nullptr;
  if (startsWith(name, "__vekcallpatch_")) {
    // The prefix is 15 characters long, and the search starts after it.
    if (std::strlen(name) > 15) {
      const char* at = std::strstr(name + 15, "__vek_call_indirect_x");
      if (at) indirectAt = at + std::strlen("__vek_call_indirect_x");
    }
  } else if (startsWith(name, "__vek")) {
    const char* at = std::strstr(name + 5, "_call_indirect_x");
    if (at) indirectAt = at + std::strlen("_call_indirect_x");
  }
  if (indirectAt) {
    if (indirect) *indirect = 1;
    int n = -1;
    // At most two digits are read: "17" gives 1, then 1 * 10 + 7. Without a digit n stays -1 and
    // is rejected below.
    if (indirectAt[0] >= '0' && indirectAt[0] <= '9') {
      n = indirectAt[0] - '0';
      if (indirectAt[1] >= '0' && indirectAt[1] <= '9') n = n * 10 + (indirectAt[1] - '0');
    }
    if (!dest) return 1;
    // Only X0-X30 can hold the destination; any other number names no
    // general register.
    if (n < 0 || n > 30) {
      *dest = gadr_invalid();
      return 1;
    }
    CntxRecord current = GetVCntx();
    // The register holds the destination only while the target is stopped at the branch.
    if (U(*dest) != U(current.pc)) {
      *dest = gadr_invalid();
      return 1;
    }
    GAdr v;
    if (GetReg64_Ind(uint16_t(2 * n), &v, 0) != 1) {
      *dest = gadr_invalid();
      return 0;
    }
    *dest = v;
    return 1;
  }
  if (startsWith(name, "__vekfaraddr_")) {
    if (indirect) *indirect = 1;
    if (dest) *dest = gadr_invalid();
    return 1;
  }
  if (startsWith(name, "__vekcallpatch_")) {
    if (!dest) return 1;
    bool swap = cpuEndian != hostEndian;
    uint64_t stub = U(P.procAdr);
    uint64_t size = U(P.procEndAdr) - stub;
    GAdr d = gadr_invalid();
    // In both sizes the destination is the stub's last 8 bytes.
    if (size == 16 || size == 40) {
      uint64_t v = 0;
      if (GetUint64(A(stub + (size == 16 ? 8 : 32)), kSpaceText, &v) == 1)
        d = A(swap ? __builtin_bswap64(v) : v);
    } else if (size == 24) {
      uint32_t w[5];
      bool ok = true;
      for (int k = 0; k < 5 && ok; k++) {
        ok = GetUint32(A(stub + 4 * uint64_t(k)), kSpaceText, &w[k]) == 1;
        if (ok && swap) w[k] = __builtin_bswap32(w[k]);
      }
      if (ok && isBr(w[4])) {
        uint64_t v = 0;
        // Each word carries 16 bits in bits 5 to 20, highest part first: 0, 0x7F, 0x1234, 0x5678
        // build 0x7F12345678.
        for (int k = 0; k < 4; k++) v = (v << 16) | ((w[k] >> 5) & 0xFFFF);
        d = A(v);
      }
    }
    *dest = d;
    return 1;
  }
  return 0;
}

int32_t ARM64Service_Server::CPU_FKeepStepping(GAdr adr) { return isStubProc(adr, nullptr, nullptr) ? 1 : 0; }

int32_t ARM64Service_Server::CPU_FUnsafeInstToMakeProcCall(GAdr adr, int32_t, uint8_t) {
  // Below 4 the subtraction would wrap.
  if (!valid(adr) || U(adr) == 0 || U(adr) < 4) return 0;
  Arm64Insn i;
  if (!decodeInsn(U(adr) - 4, &i)) return 0;
  // Matches SVC #0 just before adr, so adr is where that system call resumes.
  return i.op == 0xD4000001u ? 1 : 0;
}

// The AArch64 calling convention (AAPCS64) as the debugger needs it to call
// a target function and to find the value one returned: integer and
// pointer arguments in X0-X7 (register words 0-15), floating arguments and
// homogeneous floating-point and short-vector aggregates in V0-V7 (words
// 64-95), the rest on the stack in 8-byte slots, the indirect result
// pointer in X8, composites larger than 16 bytes by reference.
//
// Register words: X<n> is words 2n and 2n + 1, V<n> words 64 + 4n to
// 64 + 4n + 3.  A location naming word w of a register with a size covers
// that many bytes of the register's little-endian image from byte
// 4 x (w - the register's first word) on: word 2n + 1 is the upper half of
// X<n>, word 64 + 4n + 1 the second single of V<n>.
//
// Floating aggregates are recognised from the struct layouts the debugger
// sends in extraTypeInfo, only while arm64EABICLPCs is on.  The layouts
// parsed while a call is placed are kept in one process-wide list and
// freed when the outermost placement ends.
#include <cstring>
#include <vector>

#include "cpu_protocol.h"
#include "cpuservice_procinfo.h"
#include "gen_mem.h"
#include "gen_out.h"
#include "gen_str.h"
#include "svc_cpu_arm64.h"

namespace {

// Argument descriptions beyond these are refused with a failure report.
constexpr uint64_t kMaxArgBytes = uint64_t(1) << 20;
constexpr uint64_t kMaxStackBytes = uint64_t(1) << 20;
constexpr uint32_t kMaxCallArgs = 4096;

constexpr uint32_t kGprWords = 16;   // X0-X7
constexpr uint32_t kVregFirst = 64;  // V0
constexpr uint32_t kVregEnd = 96;    // past V7
constexpr uint16_t kResultPtrWord = 16;  // X8

// The layout trees parsed during a placement, and how many placements are
// running (a host call may serve a nested request).
struct LayoutList {
  std::vector<TypeLayoutNode*> trees;
  int uses = 0;
};

LayoutList& layouts() {
  static LayoutList list;
  return list;
}

void layouts_enter() { layouts().uses++; }

void layouts_leave() {
  LayoutList& l = layouts();
  if (l.uses > 0) l.uses--;
  if (l.uses > 0) return;
  for (TypeLayoutNode* t : l.trees) delete t;
  l.trees.clear();
}

// Keeps a tree until the placement ends.
void keep_layout(TypeLayoutNode* tree) {
  if (tree) layouts().trees.push_back(tree);
}

uint64_t round_up(uint64_t v, uint64_t unit) { return (v + unit - 1) / unit * unit; }

void set_reg(CallProcLocation* L, uint32_t word) {
  L->isReg = 1;
  gadr_from_u32(&L->address, word);
}

void release_locations(CallProcOutput* output) {
  if (output->locations) cpu_rec_CallProcLocation.deleteArray(output->locations, output->numArgs);
  output->locations = nullptr;
  output->numArgs = 0;
}

int32_t refuse_call(CallProcOutput* output, char* why) {
  release_locations(output);
  gen_hook_free(output->failureReport);
  output->failureReport = why;
  return 0;
}

// Locations of the filling pass, or a scratch one past the counted end
// (which then shows as a count that differs between the passes).
struct LocationCursor {
  LocationCursor(CallProcOutput* o, bool f) : output(o), fill(f) {}
  CallProcOutput* output;
  bool fill;
  uint32_t k = 0;
  CallProcLocation scratch;
  CallProcLocation* next() {
    CallProcLocation* L = fill && k < output->numArgs ? &output->locations[k] : &scratch;
    k++;
    return L;
  }
};

}  // namespace

uint32_t ARM64Service_Server::floatAggregateCount(const char* extraTypeInfo, TypeLayoutNode** base,
                                                  uint32_t elementSize) {
  if (base) *base = nullptr;
  if (!arm64_switch_on(arm64EABICLPCs) || !extraTypeInfo) return 0;
  TypeLayoutNode* tree = parseTypeLayout(extraTypeInfo);
  if (!tree) return 0;
  keep_layout(tree);
  const TypeLayoutNode* b = nullptr;
  const uint32_t n = homogeneousAggregateCount(tree, &b);
  if (n == 0 || n > 4 || !b) return 0;
  // The members must have a register's width or a part of it in whole
  // 32-bit pieces (a hostile layout could claim anything).
  auto usable = [](uint32_t size) { return size >= 4 && size <= 16 && size % 4 == 0; };
  switch (b->bt) {
    case 10:
    case 11:
    case 30:
      if (!usable(b->elementSize)) return 0;
      if (base) *base = const_cast<TypeLayoutNode*>(b);
      return n;
    case 45: {
      // Short vectors: the element is the vector, as wide as the
      // aggregate's alignment.
      if (!usable(elementSize) || tree->size % elementSize != 0) return 0;
      const uint32_t count = tree->size / elementSize;
      if (count == 0 || count > 4) return 0;
      // The base of a vector aggregate is a node of this tree.
      auto* vec = const_cast<TypeLayoutNode*>(b);
      vec->elementSize = elementSize;
      if (base) *base = vec;
      return count;
    }
    default:
      return 0;
  }
}

uint64_t ARM64Service_Server::placeArgs(CallProcInput* input, CallProcOutput* output,
                                        uint8_t fill) {
  const bool lowered = returnPointerLowered(this, input->procAdr, nullptr);
  const bool eabi = arm64_switch_on(arm64EABICLPCs);
  const bool hardFP = input->usesHardwareFP != 0;
  const bool bigEndian = cpuEndian != 0;
  if (eabi)
    structReturnCache[gadr_to_u64(&input->procAdr)] = hardFP ? input->reEntrant.alignment : 0;

  uint32_t ngrn = 0, nsrn = kVregFirst;
  uint64_t nsaa = 0;
  LocationCursor cur(output, fill != 0);

  // The result pointer.
  const CallProcArg& re = input->reEntrant;
  if (re.info.vvc != 0) {
    TypeLayoutNode* rbase = nullptr;
    const uint32_t rhfa = hardFP ? floatAggregateCount(re.extraTypeInfo, &rbase, re.alignment) : 0;
    if (!eabi || lowered || (re.info.getByteSize() > 16 && (rhfa == 0 || !hardFP))) {
      if (lowered) {
        set_reg(&output->reEntrant, 2);
      } else if (eabi) {
        set_reg(&output->reEntrant, kResultPtrWord);
      } else {
        set_reg(&output->reEntrant, ngrn);
        ngrn += 2;
      }
    }
  }

  for (uint32_t i = 0; i < input->numArgs; i++) {
    const CallProcArg& a = input->args[i];
    const uint64_t size = a.info.getByteSize();
    uint64_t slot = round_up(size, 8);
    TypeLayoutNode* base = nullptr;
    const uint32_t hfa = hardFP ? floatAggregateCount(a.extraTypeInfo, &base, a.alignment) : 0;
    CallProcLocation* L = cur.next();
    if (cur.fill && output->fMultipleLocations) {
      L->inputArg = i;
      L->inputSize = uint32_t(size);
      L->inputSize64 = size;
      L->inputOffset = 0;
    }
    bool byRef = false;
    if (hfa == 0 && eabi && a.info.vvc == 11 && size > 16) {
      // Passed as a pointer to a copy the debugger makes.
      slot = 8;
      byRef = true;
      if (cur.fill) {
        L->memCopyThisArg = 1;
        L->inputSize = 8;
      }
    }
    // A pointer to a copy is 8-byte aligned, whatever the copy's alignment.
    const uint32_t alignment = byRef ? 8 : a.alignment;
    bool onStack = false;

    if ((a.info.vvc == 8 || a.info.vvc == 10) && hardFP) {
      if (nsrn < kVregEnd) {
        set_reg(L, nsrn);
        nsrn += 4;
      } else {
        onStack = true;
      }
    } else if (hfa == 0) {
      const bool candidate = !eabi || slot <= 16;
      // A 16-byte aligned argument starts at an even X register.
      if (candidate && alignment >= 16 && ngrn < kGprWords) ngrn = uint32_t(round_up(ngrn, 4));
      const uint64_t words = slot / 4;
      if (candidate && ngrn < kGprWords && ngrn + words <= kGprWords) {
        const uint32_t word = ngrn;
        const uint8_t user1 = bigEndian && size < 8 && !a.btIsSimpleType ? 1 : 0;
        set_reg(L, word);
        L->fUser1 = user1;
        uint32_t next = uint32_t(ngrn + words);
        if (ngrn == 0 && lowered && next == 2) next = 4;  // X1 holds the result pointer
        ngrn = next;
        if (slot > 8) {
          if (cur.fill) {
            L->inputSize = 8;
            L->inputSize64 = 8;
          }
          for (uint64_t off = 8; off < slot; off += 8) {
            CallProcLocation* M = cur.next();
            M->inputArg = i;
            M->inputOffset = uint32_t(off);
            const uint64_t part = size > off ? (size - off < 8 ? size - off : 8) : 0;
            M->inputSize = uint32_t(part);
            M->inputSize64 = part;
            set_reg(M, uint32_t(word + off / 4));
            M->fUser1 = user1;
          }
        }
      } else {
        if (candidate && ngrn < kGprWords) ngrn = uint32_t(ngrn + words);
        onStack = true;
      }
    } else {
      if (nsrn + (hfa - 1) * 4 < kVregEnd) {
        const uint32_t parts =
            (hfa == 1 || base->bt == 11 || base->bt == 30) ? 1 : base->elementSize / 4;
        const uint32_t piece = base->elementSize / parts;
        CallProcLocation* M = L;
        for (uint32_t m = 0; m < hfa; m++)
          for (uint32_t p = 0; p < parts; p++) {
            if (m || p) M = cur.next();
            M->inputArg = i;
            M->inputOffset = base->elementSize * m + 4 * p;
            M->inputSize = piece;
            M->inputSize64 = piece;
            set_reg(M, nsrn + 4 * m + p);
          }
        nsrn += 4 * hfa;
      } else {
        nsrn = kVregEnd;
        onStack = true;
      }
    }

    if (onStack) {
      if (alignment > 8 && nsaa % 16 != 0) nsaa += 8;
      L->isReg = 0;
      uint64_t offset = nsaa;
      if (bigEndian && size < 8 && a.btIsSimpleType) offset += 8 - size;
      gadr_add_u64(&L->address, &output->spillAdr, offset);
      nsaa += slot;
    }
  }
  if (!fill) output->numArgs = cur.k;
  else if (cur.k != output->numArgs) return ~uint64_t(0);
  return nsaa;
}

int32_t ARM64Service_Server::CPU_CallProcedure(CallProcInput* input, CallProcOutput* output) {
  if (!input || !output) return 0;
  layouts_enter();
  output->memCopyArgs = 0;
  output->retCntx = input->acntx;
  output->fSpillArguments = 1;
  output->spillReg = 16;
  output->spillMax = 64;
  release_locations(output);

  int32_t ret = 1;
  char* why = nullptr;
  if (input->numArgs > kMaxCallArgs) {
    why = gen_mprintf("CallProcedure: too many arguments (%u)", input->numArgs);
  } else if (input->numArgs && !input->args) {
    why = gen_mprintf("CallProcedure: %u arguments announced but none described", input->numArgs);
  } else if (input->reEntrant.info.getByteSize() > kMaxArgBytes) {
    why = gen_mprintf("CallProcedure: the returned value has an unsupported size");
  } else {
    for (uint32_t i = 0; i < input->numArgs && !why; i++)
      if (input->args[i].info.getByteSize() > kMaxArgBytes)
        why = gen_mprintf("CallProcedure: argument %u has an unsupported size", i);
  }

  if (!why) {
    const uint64_t bytes = placeArgs(input, output, 0);
    if (bytes > kMaxStackBytes) {
      why = gen_mprintf("CallProcedure: the arguments need more stack than a call can have");
    } else {
      const uint32_t count = output->numArgs;
      if (count > 0) output->locations = static_cast<CallProcLocation*>(cpu_rec_CallProcLocation.newArray(count));
      output->fMultipleLocations = count != input->numArgs ? 1 : 0;
      gadr_sub_u64_from(&output->retCntx.sp, round_up(bytes, 16));
      output->spillAdr = output->retCntx.sp;
      if (placeArgs(input, output, 1) != bytes)
        why = gen_mprintf("CallProcedure: the procedure's description changed during the call");
    }
  }
  if (why) ret = refuse_call(output, why);
  layouts_leave();
  return ret;
}

int32_t ARM64Service_Server::CPU_GetStructReturnRegs(ProcInfoRecord* procInfo,
                                                     const char* extraTypeInfo,
                                                     RegisterList* registers, uint32_t* maxSize) {
  if (!registers || !maxSize) return 1;
  layouts_enter();
  if (registers->list) cpu_rec_RegisterRecord.deleteArray(registers->list, registers->count);
  registers->list = nullptr;
  registers->count = 0;
  *maxSize = 0;
  GAdr procAdr = procInfo ? procInfo->procAdr : gadr_invalid();
  if (arm64_switch_on(arm64EABICLPCs) && !returnPointerLowered(this, procAdr, nullptr)) {
    auto it = structReturnCache.find(gadr_to_u64(&procAdr));
    const uint32_t e = it == structReturnCache.end() ? 8 : it->second;
    TypeLayoutNode* base = nullptr;
    const uint32_t n = e != 0 ? floatAggregateCount(extraTypeInfo, &base, e) : 0;
    if (n > 0) {
      const uint32_t parts = (base->bt == 11 || base->bt == 30) ? 1 : base->elementSize / 4;
      const uint32_t piece = base->elementSize / parts;
      registers->count = n * parts;
      registers->list = static_cast<RegisterRecord*>(cpu_rec_RegisterRecord.newArray(n * parts));
      for (uint32_t i = 0; i < n; i++)
        for (uint32_t p = 0; p < parts; p++) {
          registers->list[i * parts + p].regnum = 64 + 4 * i + p;
          registers->list[i * parts + p].size = piece;
        }
      *maxSize = n * parts * piece;
    } else {
      registers->count = 4;
      registers->list = static_cast<RegisterRecord*>(cpu_rec_RegisterRecord.newArray(4));
      for (uint32_t i = 0; i < 4; i++) registers->list[i].size = 4;
      if (!cpuEndian) {
        for (uint32_t i = 0; i < 4; i++) registers->list[i].regnum = i;
      } else {
        // The aggregate's size from its layout; the words of each X
        // register are taken upper half first.
        TypeLayoutNode* tree = parseTypeLayout(extraTypeInfo);
        keep_layout(tree);
        const uint32_t size = tree ? tree->size : 0;
        registers->list[0].regnum = 1;
        if (size > 4) registers->list[1].regnum = 0;
        if (size > 8) registers->list[2].regnum = 3;
        if (size > 12) registers->list[3].regnum = 2;
      }
      *maxSize = 16;
    }
  }
  layouts_leave();
  return 1;
}

int32_t ARM64Service_Server::CPU_StructReturnValFReg(StructReturnInput* in, StructReturnOutput* out) {
  if (!in || !out) return 0;
  if (!arm64_switch_on(arm64EABICLPCs) || !cpuEndian || in->cb > 2) return 0;
  // Only the first word of X0 carries such a small value; anything else
  // the debugger asks is answered "cannot tell".
  if (in->regNum != 1) return -100;
  uint32_t w = 0;
  if (GetRegbyAdr_Ind(in->regNum, &w) != 1) return -100;
  const uint64_t shift = in->regSize > in->cb ? 8ull * (in->regSize - in->cb) : 0;
  w = shift >= 32 ? 0 : w >> shift;
  const uint32_t n = in->regSize < 4 ? in->regSize : 4;
  std::memcpy(out->values.buffer, &w, n);
  return 1;
}

int32_t ARM64Service_Server::CPU_GetFPReturnInfo(ProcInfoRecord*, const char*, int32_t,
                                                 FPReturnInfoOutput* output) {
  if (!output) return 1;
  gen_hook_free(output->hardwareReg);
  gen_hook_free(output->regularReg);
  gen_hook_free(output->doubleReg);
  output->hardwareReg = gen_strdup("s0");
  output->regularReg = gen_strdup("r0");
  output->doubleReg = gen_strdup("d0");
  output->doSpecial = 1;
  return 1;
}

int32_t ARM64Service_Server::CPU_AlignmentFSe(int32_t, uint32_t size, uint8_t, uint8_t* fNeedsInd) {
  const bool odd = size % 8 != 0;
  if (fNeedsInd) *fNeedsInd = odd ? 0 : 1;
  return odd ? 8 : 0;
}

int32_t ARM64Service_Server::CPU_RegNotSavedAcrossCLPC(uint16_t regnum) {
  return ((regnum >= 38 && regnum <= 57) || (regnum >= 96 && regnum <= 127) || regnum > 194) ? 1 : 0;
}

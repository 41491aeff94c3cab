// Procedure calls of the table-driven layer: where each argument of a call
// the debugger makes goes (register or stack), the frame the call runs in,
// and the return into the debugger's break address.
//
// The placement walks the arguments in order.  An argument takes the next
// free registers of the argument-register kind while it has bits left; what
// does not fit goes to the stack-argument area of the frame, or, when the
// layer names a spill register, the rest of a partly placed argument is
// spilled there.  A hidden pointer to the returned value comes first (or
// second, after the object pointer, when the tool chain lowered it).
//
// The argument slots are meant to be overridden by an architecture layer;
// the defaults here describe a plain register machine.
#include <cstring>

#include "cpu_protocol.h"
#include "cpuservice_procinfo.h"
#include "cpuservice_vask.h"
#include "gen_mem.h"
#include "gen_out.h"
#include "ut_list.h"

namespace {

// Argument descriptions larger than this, or more arguments than the
// count, are refused: a call frame of such a size cannot be built, and the
// frame is cleared word by word through the debugger.
constexpr uint64_t kMaxArgBytes = uint64_t(1) << 20;
constexpr uint32_t kMaxCallArgs = 4096;
constexpr uint32_t kNoArea = 8;
constexpr uint32_t kMemSpace = 64;

uint64_t round_up(uint64_t v, uint64_t unit) { return unit > 1 ? (v + unit - 1) / unit * unit : v; }

uint64_t arg_size(const CallProcArg* arg) { return arg->info.getByteSize(); }

// Area offsets of the last placement (the stack-argument area's extent
// includes spilled parts of register arguments).
uint32_t lastAreaOffset[VASK_NUM_AREAS];

param_info_t* new_param() {
  auto* p = static_cast<param_info_t*>(gen_hook_calloc(1, sizeof(param_info_t)));
  p->spkind = kNoArea;
  return p;
}

void free_params(param_info_t* p) {
  while (p) {
    param_info_t* next = p->next;
    gen_hook_free(p);
    p = next;
  }
}

CallProcLocation* new_locations(uint32_t n) {
  return n ? static_cast<CallProcLocation*>(cpu_rec_CallProcLocation.newArray(n)) : nullptr;
}

void set_locations(CallProcOutput* output, uint32_t n) {
  if (output->locations) cpu_rec_CallProcLocation.deleteArray(output->locations, output->numArgs);
  output->numArgs = n;
  output->locations = new_locations(n);
}

}  // namespace

// A refused argument description: no locations, the reason (an owned
// text) in the failure report.
static void refuse_call(CallProcOutput* output, char* why) {
  set_locations(output, 0);
  gen_hook_free(output->failureReport);
  output->failureReport = why;
}

// Checks what the debugger described before anything is placed.
static bool call_input_is_sane(const CallProcInput* input, CallProcOutput* output) {
  if (input->numArgs > kMaxCallArgs) {
    refuse_call(output, gen_mprintf("CallProcedure: too many arguments (%u)", input->numArgs));
    return false;
  }
  if (input->numArgs && !input->args) {
    refuse_call(output, gen_mprintf("CallProcedure: %u arguments announced but none described",
                                    input->numArgs));
    return false;
  }
  for (uint32_t i = 0; i < input->numArgs; i++)
    if (arg_size(&input->args[i]) > kMaxArgBytes) {
      refuse_call(output, gen_mprintf("CallProcedure: argument %u has an unsupported size", i));
      return false;
    }
  if (arg_size(&input->reEntrant) > kMaxArgBytes) {
    refuse_call(output, gen_mprintf("CallProcedure: the returned value has an unsupported size"));
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Argument slots and their defaults.

bool VASKService_Server::argFitsInRegs(CallProcArg* arg, uint8_t, uint8_t, uint8_t*) {
  return arg->info.vvc != 11;
}

uint16_t VASKService_Server::argRegister(uint32_t n, CallProcArg*, uint8_t) {
  for (uint32_t i = 0; i < VASK_REGKIND_ENTRIES; i++) {
    if (regkinds[4][i] == last_regs) return last_regs;
    if (i == n) return regkinds[4][i];
  }
  return last_regs;
}

void VASKService_Server::beginArgRegs(param_info_t*, CallProcArg*) {}

uint32_t VASKService_Server::argStackAlignment(CallProcArg*) { return 1; }

uint32_t VASKService_Server::argStackSize(CallProcArg* arg) {
  const int unit = cpu.cbRegister > 0 ? cpu.cbRegister : 1;
  return uint32_t(round_up(arg_size(arg), uint64_t(unit)));
}

bool VASKService_Server::argPassedByRef(CallProcArg* arg, uint8_t isvararg, uint8_t,
                                        uint8_t* ralloc) {
  return !argFitsInRegs(arg, 1, isvararg, ralloc);
}

bool VASKService_Server::argIsUnnamed(ProcInfoRecord*, param_info_t* param, uint8_t) {
  return param->isvararg != 0;
}

uint32_t VASKService_Server::makeArgPointer(CallProcArg* arg) {
  const int size = cpu.cbDataPointer;
  int32_t vvt = 0;
  switch (size) {
    case 2: vvt = 5; break;
    case 4: vvt = 9; break;
    case 8: vvt = 15; break;
    default: gen_assert_fmt(0, "Unhandled data pointer size"); break;
  }
  arg->info.vvc = 2;
  arg->info.vvt = vvt;
  arg->info.byteSize = uint32_t(size);
  arg->info.byteSize64 = uint64_t(size);
  arg->info.fIsSigned = 0;
  arg->info.fIsEnum = 0;
  const uint32_t least = uint32_t(cpu.alignment + 1);
  if (arg->alignment < least) arg->alignment = least;
  arg->bt = 1;
  arg->btIsSimpleType = 1;
  arg->isArray = 0;
  arg->isUnqualifiedTypeFromVar = 0;
  arg->isSingleFPAggregate = 0;
  arg->hasFloatMember = 0;
  return arg->alignment;
}

bool VASKService_Server::placeArgSpecial(param_info_t*, ProcInfoRecord*, uint8_t, uint8_t*,
                                         uint8_t*) {
  return false;
}

// ---------------------------------------------------------------------------
// Placement.

param_info_t* VASKService_Server::placeArguments(CallProcInput* input, CallProcOutput* output,
                                                 uint8_t callee) {
  const bool lowered = returnPointerLowered(this, input->procAdr, nullptr);
  ProcInfoRecord P;
  GetProcInfo(input->procAdr, &P, 0);
  uint8_t ralloc[last_regs + 1];
  uint32_t areaOffset[VASK_NUM_AREAS];
  std::memset(ralloc, 0, sizeof ralloc);
  std::memset(areaOffset, 0, sizeof areaOffset);
  const int64_t regBits = int64_t(cpu.cbRegister) * 8;
  const bool canSpill = spillRegister != 0xFFFFFFFFu;

  int64_t argnum = (!argFitsInRegs(&input->reEntrant, 1, 0, ralloc) && !lowered) ? -1 : 0;
  uint8_t unnamed = 0, stackUsed = 0, unnamedSeen = 0;
  param_info_t* first = nullptr;
  param_info_t** tail = &first;

  // The frame area of a stack part: unnamed arguments of a callee before
  // any stack use have their own.
  auto stack_kind = [&](param_info_t* param) -> uint32_t {
    if (callee && param->isvararg && !stackUsed) return 4;
    stackUsed = 1;
    return callee ? 3 : frame_overflow_args;
  };

  for (; argnum < int64_t(input->numArgs); argnum++) {
    if (P.fIsVarArgs && int64_t(input->firstUnnamedArgument) <= argnum) unnamed = 1;
    param_info_t* param = new_param();
    param->isvararg = unnamed;
    if (argnum == -1) {
      param->var = &input->reEntrant;
      param->loc = &output->reEntrant;
      param->isReEntrant = 1;
      param->isIndirect = 1;
      makeArgPointer(param->var);
    } else {
      GEN_ASSERT(argnum >= 0);
      param->var = &input->args[argnum];
      param->loc = &output->locations[argnum];
      GEN_ASSERT(param->var != 0);
      if (argPassedByRef(param->var, param->isvararg, callee, ralloc)) {
        makeArgPointer(param->var);
        param->isIndirect = 1;
      }
    }
    if (argIsUnnamed(&P, param, callee)) unnamedSeen = 1;
    uint8_t useDefault = !unnamedSeen;
    CallProcArg* var = param->var;

    if (!placeArgSpecial(param, &P, unnamedSeen, &useDefault, ralloc) && useDefault &&
        argFitsInRegs(var, 1, unnamed, ralloc)) {
      uint16_t basereg = last_regs;
      int64_t bits = int64_t(arg_size(var)) * 8;
      const bool zeroSized = bits == 0;
      bool found = false;
      beginArgRegs(param, var);
      for (uint32_t i = 0; i < VASK_REGKIND_ENTRIES; i++) {
        const uint16_t r = argRegister(i, var, unnamed);
        if (r >= last_regs) break;
        if (!ralloc[r]) {
          if (basereg == last_regs) basereg = r;
          if (zeroSized) {
            found = true;
            break;
          }
          ralloc[r] = 1;
          bits -= regBits;
          if (bits <= 0) break;
        }
      }
      if (zeroSized ? found : (basereg != last_regs && bits <= 0)) {
        GEN_ASSERT(basereg != last_regs);
        param->mode = param_info_t::m_reg;
        param->regnum = basereg;
        GEN_ASSERT(!callee || !param->isvararg);
        if (unnamed) param->spkind = 4;
      } else if (basereg != last_regs && !zeroSized && canSpill) {
        param->mode = param_info_t::m_regstack;
        param->regnum = basereg;
        GEN_ASSERT(!callee || !param->isvararg);
        param->spkind = stack_kind(param);
        param->offset = areaOffset[param->spkind];
        areaOffset[param->spkind] +=
            uint32_t(round_up((uint64_t(bits) + 7) / 8, uint64_t(cpu.cbRegister > 0 ? cpu.cbRegister : 1)));
      }
    }
    if (param->mode == param_info_t::m_unknown) {
      param->mode = param_info_t::m_stack;
      param->spkind = stack_kind(param);
    }
    if (param->mode == param_info_t::m_stack && param->spkind != kNoArea) {
      param->offset = uint32_t(round_up(areaOffset[param->spkind], argStackAlignment(var)));
      areaOffset[param->spkind] = param->offset + argStackSize(var);
    }
    GEN_ASSERT(param->mode != param_info_t::m_unknown);
    *tail = param;
    tail = &param->next;

    if (argnum == 0 && lowered) {
      // The tool chain passes the pointer to the returned value after the
      // object pointer.
      param = new_param();
      param->isvararg = unnamed;
      param->var = &input->reEntrant;
      makeArgPointer(param->var);
      param->loc = &output->reEntrant;
      param->isReEntrant = 1;
      param->isIndirect = 1;
      param->mode = param_info_t::m_reg;
      param->regnum = argRegister(1, param->var, unnamed);
      GEN_ASSERT(param->regnum < last_regs);
      GEN_ASSERT(!ralloc[param->regnum]);
      ralloc[param->regnum] = 1;
      param->loc->memCopyThisArg = 1;
      *tail = param;
      tail = &param->next;
    }
  }
  std::memcpy(lastAreaOffset, areaOffset, sizeof areaOffset);
  return first;
}

// ---------------------------------------------------------------------------
// CallProcedure and SetCallProc.

int32_t VASKService_Server::CPU_CallProcedure(CallProcInput* input, CallProcOutput* output) {
  if (!input || !output) return 0;
  output->memCopyArgs = 0;
  if (!call_input_is_sane(input, output)) return 0;
  // The target constants came from the debugger: a data pointer must fit
  // the register image and have a size the placement knows.
  if (!cpu_peer_check(cpu.cbDataPointer <= 8, "cpuConstants.cbDataPointer <= (2*sizeof(REGT))", __FILE__,
                      __LINE__) ||
      !cpu_peer_checkf(cpu.cbDataPointer == 2 || cpu.cbDataPointer == 4 || cpu.cbDataPointer == 8,
                       "Unhandled data pointer size")) {
    refuse_call(output, gen_mprintf("CallProcedure: unsupported data pointer size %d", int(cpu.cbDataPointer)));
    return 0;
  }
  set_locations(output, input->numArgs);
  output->retCntx = input->acntx;
  output->fSpillArguments = 0;
  output->retCntx.fp = output->retCntx.sp;

  // The frame pointer register gets the stack pointer at the call.
  const uint16_t fpReg = cpu.FpRegNo;
  uint32_t written;
  if (cpu.cbDataPointer <= 4) {
    written = PutReg_Ind(fpReg, input->acntx.sp.low);
  } else {
    CharBuffer values;
    std::memcpy(values.buffer, &input->acntx.sp.low, 4);
    std::memcpy(values.buffer + 4, &input->acntx.sp.high, 4);
    written = uint32_t(CPU_StoreReg(fpReg, 1, cpu.cbDataPointer, 0, 0, 0, values));
  }
  if (written != 1) return 0;

  param_info_t* params = placeArguments(input, output, 0);

  // Arguments split over two register locations need a location each.
  uint32_t num_output_locs = 0;
  for (param_info_t* p = params; p; p = p->next)
    if (!p->isReEntrant) num_output_locs += p->mode == param_info_t::m_reg2 ? 2 : 1;
  if (num_output_locs != output->numArgs) {
    GEN_ASSERT((num_output_locs > 0) && (num_output_locs > output->numArgs));
    CallProcLocation* old = output->locations;
    const uint32_t oldCount = output->numArgs;
    output->locations = new_locations(num_output_locs);
    output->numArgs = num_output_locs;
    output->fMultipleLocations = 1;
    uint32_t locnum = 0, argIndex = 0;
    for (param_info_t* p = params; p; p = p->next) {
      if (p->isReEntrant) continue;
      p->loc = &output->locations[locnum++];
      p->loc->inputArg = argIndex;
      p->loc->inputSize64 = arg_size(p->var);
      p->loc->inputOffset = 0;
      if (p->mode == param_info_t::m_reg2) {
        if (p->isIndirect) gen_assert_fmt(0, "CallProcedure: m_reg2 cannot be indirect");
        p->loc2 = &output->locations[locnum++];
        p->loc2->inputArg = argIndex;
      }
      argIndex++;
    }
    GEN_ASSERT(locnum == num_output_locs);
    if (old) cpu_rec_CallProcLocation.deleteArray(old, oldCount);
  }

  // Stack arguments: the highest end of a stack argument, and of a spilled
  // part of a register argument (both lie in the stack-argument area).
  uint64_t stackArgBits = 0;
  for (param_info_t* param = params; param; param = param->next)
    if (param->mode == param_info_t::m_stack) {
      GEN_ASSERT(param->spkind == frame_overflow_args);
      const uint64_t end = (uint64_t(argStackSize(param->var)) + param->offset) * 8;
      if (end > stackArgBits) stackArgBits = end;
    }
  if (uint64_t(lastAreaOffset[frame_overflow_args]) * 8 > stackArgBits)
    stackArgBits = uint64_t(lastAreaOffset[frame_overflow_args]) * 8;

  params = static_cast<param_info_t*>(ut_reverse_slist(params));

  // The areas of the frame below the stack arguments.
  int64_t areaBits = 0, spPos = 0;
  bool spFound = false;
  for (uint32_t i = 0; i < VASK_NUM_AREAS; i++) {
    const uint32_t k = frame_order[i];
    if (k == frame_overflow_args || k >= last_framekind) break;
    int32_t spOfs = -1;
    const int32_t size = *frameAreaSize(k, &callRSM, &callFSM, cpu.SpRegNo, &spOfs);
    if (spOfs >= 0) {
      gen_assert_fmt(!spFound, "SP found in more than one stack frame area");
      spPos = spOfs + areaBits;
      spFound = true;
    }
    gen_assert_fmt(size >= 0, "do_stack_kind failed");
    areaBits += size;
  }
  const uint64_t areaBytes = (uint64_t(areaBits) + 7) / 8;
  const uint64_t frameBytes =
      round_up((stackArgBits + 7) / 8 + areaBytes, uint64_t(cpu.stackalign > 0 ? cpu.stackalign : 1));
  gadr_sub_u64_from(&output->retCntx.sp, frameBytes);

  // A fresh frame starts cleared.
  GAdr at = output->retCntx.sp;
  uint64_t left = frameBytes;
  while (left >= 8) { PutUint64(at, kMemSpace, 0); gadr_add_u64_to(&at, 8); left -= 8; }
  if (left >= 4) { PutUint32(at, kMemSpace, 0); gadr_add_u64_to(&at, 4); left -= 4; }
  if (left >= 2) { PutUint16(at, kMemSpace, 0); gadr_add_u64_to(&at, 2); left -= 2; }
  if (left >= 1) PutUint8(at, kMemSpace, 0);

  if ((frameFlags & 1) && spFound) {
    GAdr slot;
    gadr_add_u64(&slot, &output->retCntx.sp, (uint64_t(spPos) + 7) / 8);
    const uint64_t sp = gadr_to_u64(&input->acntx.sp);
    switch (cpu.cbDataPointer) {
      case 8: PutUint64(slot, kMemSpace, sp); break;
      case 4: PutUint32(slot, kMemSpace, uint32_t(sp)); break;
      case 2: PutUint16(slot, kMemSpace, uint16_t(sp)); break;
      default: gen_assert_fmt(0, "Unsupported data pointer size"); break;
    }
  }

  for (param_info_t* param = params; param; param = param->next) {
    CallProcLocation* loc = param->loc;
    if (param->isIndirect && !param->isReEntrant) {
      loc->memCopyThisArg = 1;
      loc->copyAlignment = param->var->alignment;
    }
    switch (param->mode) {
      case param_info_t::m_stack:
        loc->isReg = 0;
        gadr_add_u64(&loc->address, &output->retCntx.sp, areaBytes + param->offset);
        break;
      case param_info_t::m_reg:
        loc->isReg = 1;
        gadr_from_u32(&loc->address, param->regnum);
        break;
      case param_info_t::m_regstack:
        GEN_ASSERT(param->spkind == frame_overflow_args);
        loc->isReg = 1;
        gadr_from_u32(&loc->address, param->regnum);
        output->fSpillArguments = 1;
        gadr_add_u64(&output->spillAdr, &output->retCntx.sp, areaBytes + param->offset);
        output->spillReg = uint16_t(spillRegister);
        output->spillMax = last_regs;
        break;
      case param_info_t::m_reg2:
        loc->isReg = 1;
        gadr_from_u32(&loc->address, param->regnum);
        loc->inputOffset = 0;
        loc->inputSize64 = param->firstPartSize;
        if (param->loc2) {
          param->loc2->isReg = 1;
          gadr_from_u32(&param->loc2->address, param->regnum2);
          param->loc2->inputOffset = param->secondPartOffset;
          param->loc2->inputSize64 = param->secondPartSize;
        }
        break;
      default:
        GEN_ASSERT(false);
        break;
    }
  }
  free_params(params);
  return 1;
}

int32_t VASKService_Server::CPU_SetCallProc(GAdr adr, GAdr, int16_t) {
  if (WritePc_Ind(adr, 0) != 1 || returnAddressRegister == 0xFFFFFFFFu) return 0;
  SpecialAdrsRecord S;
  if (!GetSpecialAdrs(&S)) return 0;
  const uint16_t reg = uint16_t(returnAddressRegister);
  if (cpu.cbTextPointer <= 4) return PutReg_Ind(reg, S.adrBreak.low) == 1 ? 1 : 0;
  if (!cpu_peer_check(cpu.cbDataPointer <= 8, "cpuConstants.cbDataPointer <= (2*sizeof(REGT))", __FILE__,
                      __LINE__))
    return 0;
  CharBuffer values;
  std::memcpy(values.buffer, &S.adrBreak.low, 4);
  std::memcpy(values.buffer + 4, &S.adrBreak.high, 4);
  return CPU_StoreReg(reg, 1, cpu.cbDataPointer, 0, 0, 0, values) == 1 ? 1 : 0;
}

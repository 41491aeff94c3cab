// The probe server of the core's test service library: the generic CPU
// server, registered as "CPUStubProbe_so", with one request turned into a
// probe for the host-function sweep of the test debugger.  AdjBpAdr with
// adr = a host function's row calls that row's stub with inputs made from
// the row (slopToBegin times when that is above 1) and answers, in errMsg,
// what the stub decoded from the debugger's reply (as the receive log
// prints it) and, in its address, the status code of the call.  Every
// stub is reached this way through the in-process exports, the dispatcher
// and the real transport, with the debugger's own codec on the other side.
//
// With VEK_PROBE_LOG naming a file, the server writes its protocol lines
// there (a file log), so the lines of a log with an output can be checked
// through the exports as well.

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "cpuservice_server.h"
#include "gen_mem.h"
#include "gen_str.h"
#include "stp_log.h"

namespace {

// Input texts made from the row.
const char* in_text(uint32_t row, int k) {
  // The four buffers are static, so a returned pointer outlives the call but is overwritten by the
  // next call whose k has the same low two bits. One stub call can therefore hold up to four
  // different texts at once, with k from 0 to 3.
  static char buf[4][32];
  // Row 2 with k = 0 gives "in2_0". The longest possible text, ten digits of row and eleven
  // characters of k, still fits in the 32 bytes with its terminator.
  std::snprintf(buf[k & 3], sizeof buf[0], "in%u_%d", unsigned(row), k);
  return buf[k & 3];
}

// Makes a block of three consecutive byte values that depend on the row. Row 52 gives 0x34, 0x35,
// 0x36. numBytes must stay equal to the allocated size and to the loop bound below, so change all
// three together.
void fill_block(ValueBlock* v, uint32_t row) {
  v->numBytes = 3;
  v->block = static_cast<uint8_t*>(gen_hook_calloc(1, 3));
  // The sum is cut to eight bits, so a row near 255 would wrap to 0 inside the block.
  for (uint32_t i = 0; i < 3; i++) v->block[i] = uint8_t(row + i);
}

// Gives each of the three fields a base of its own plus the row, so fields that change places in
// transit can be told apart. Row 13 gives pc 0xC00D, sp 0x500D and psr 0x6000000D. Other fields,
// if the record has them, stay as its construction left them.
void fill_cntx(CntxRecord* c, uint32_t row) {
  c->pc = gadr_make(0xC000 + row);
  c->sp = gadr_make(0x5000 + row);
  c->psr = 0x60000000u + row;
}

// Prints the outputs of one stub, separated by commas, using the row's output descriptors. The
// pointers carry no type, so the list must name the outputs in descriptor order and each must
// point to a variable of the described type; the compiler cannot notice a mismatch, and the
// printer would read the wrong bytes. Inputs do not belong in the list.
void print_outputs(uint32_t row, std::initializer_list<void*> outs, CpuLogText& text) {
  // The row is used as an index without a check. That holds because the callers are the cases of
  // call_stub, which pass rows 0 to 70, and its default branch does not come here.
  const CpuMsgDesc& d = cpu_host_functions[row];
  uint32_t i = 0;
  for (void* p : outs) {
    if (i) text.logText(", ");
    cpu_print_field(d.out[i], p, nullptr, text);
    i++;
  }
}

// Chooses the stub by row and leaves the result in status and the printed outputs in text. Inputs
// encode the row and the argument's position p, counted from 0: addresses are 0x400000 + 0x100 *
// row + p, 32-bit values 0x32000000 + 0x100 * row + p, 16-bit values 0x1600 + row + p, and bytes
// 0x10 + p. Locals are named after their position too, so v2 is the third argument. Arguments that
// arrive swapped or at the wrong row thus show up as wrong numbers.
void call_stub(CPUService_server_Impl* s, uint32_t row, RetryHandler* rt, STPStatus* status,
               CpuLogText& text) {
  // The case numbers must agree with the order of cpu_host_functions, because print_outputs looks
  // up the descriptors with the same row. Inserting a host function in the middle of the table
  // shifts the cases after it.
  switch (row) {
    case 0: {  // AddReg
      // This record is an input, passed as constructed, so it is not given to print_outputs; the
      // one output is v1.
      RegInfoRecord v0;
      uint32_t v1 = 0;
      s->AddReg(&v0, &v1, rt, status);
      print_outputs(row, {&v1}, text);
      break;
    }
    case 1: {  // AdjBpAdr_Ind
      // Address outputs start as the invalid address and not as 0, so an output the stub leaves
      // unwritten cannot be mistaken for a decoded address 0.
      GAdr v1 = gadr_invalid();
      // For row 1 the address is 0x400000 + 0x100 + 0 = 0x400100.
      s->AdjBpAdr_Ind(gadr_make(0x400000 + 0x100 * row + 0), &v1, rt, status);
      print_outputs(row, {&v1}, text);
      break;
    }
    case 2: {  // AdrFGlobal
      GAdr v1 = gadr_invalid();
      s->AdrFGlobal(in_text(row, 0), &v1, rt, status);
      print_outputs(row, {&v1}, text);
      break;
    }
    case 3: {  // AdrFReg_Ind
      uint16_t v1 = 0;
      s->AdrFReg_Ind(uint16_t(0x1600 + row + 0), &v1, rt, status);
      print_outputs(row, {&v1}, text);
      break;
    }
    case 4: {  // AsmGetUint16
      uint16_t v1 = 0;
      uint32_t v2 = 0;
      s->AsmGetUint16(gadr_make(0x400000 + 0x100 * row + 0), &v1, &v2, rt, status);
      print_outputs(row, {&v1, &v2}, text);
      break;
    }
    case 5: {  // AsmGetUint32
      uint32_t v1 = 0;
      uint32_t v2 = 0;
      s->AsmGetUint32(gadr_make(0x400000 + 0x100 * row + 0), &v1, &v2, rt, status);
      print_outputs(row, {&v1, &v2}, text);
      break;
    }
    case 6: {  // AsmGetUint8
      uint8_t v1 = 0;
      uint32_t v2 = 0;
      s->AsmGetUint8(gadr_make(0x400000 + 0x100 * row + 0), &v1, &v2, rt, status);
      print_outputs(row, {&v1, &v2}, text);
      break;
    }
    case 7: {  // AsmGetUnrelocatedUint16
      uint16_t v1 = 0;
      uint32_t v2 = 0;
      s->AsmGetUnrelocatedUint16(gadr_make(0x400000 + 0x100 * row + 0), &v1, &v2, rt, status);
      print_outputs(row, {&v1, &v2}, text);
      break;
    }
    case 8: {  // AsmGetUnrelocatedUint32
      uint32_t v1 = 0;
      uint32_t v2 = 0;
      s->AsmGetUnrelocatedUint32(gadr_make(0x400000 + 0x100 * row + 0), &v1, &v2, rt, status);
      print_outputs(row, {&v1, &v2}, text);
      break;
    }
    case 9: {  // AsmGetUnrelocatedUint8
      uint8_t v1 = 0;
      uint32_t v2 = 0;
      s->AsmGetUnrelocatedUint8(gadr_make(0x400000 + 0x100 * row + 0), &v1, &v2, rt, status);
      print_outputs(row, {&v1, &v2}, text);
      break;
    }
    case 10: {  // AsmGetValueBlock
      ValueBlock v4;
      uint32_t v5 = 0;
      // Row 10 sends 0x400A00, 0x32000A01, 0x12 and 0x13. The byte inputs have no room for the row
      // pattern and carry the position alone, so they repeat from row to row.
      s->AsmGetValueBlock(gadr_make(0x400000 + 0x100 * row + 0), uint32_t(0x32000000u + 0x100 * row + 1), uint8_t(0x10 + 2), uint8_t(0x10 + 3), &v4, &v5, rt, status);
      print_outputs(row, {&v4, &v5}, text);
      break;
    }
    case 11: {  // BeginOfEpilogueFromAdr
      GAdr v1 = gadr_invalid();
      uint32_t v2 = 0;
      s->BeginOfEpilogueFromAdr(gadr_make(0x400000 + 0x100 * row + 0), &v1, &v2, rt, status);
      print_outputs(row, {&v1, &v2}, text);
      break;
    }
    case 12: {  // DirectCommand
      uint32_t v1 = 0;
      s->DirectCommand(in_text(row, 0), &v1, rt, status);
      print_outputs(row, {&v1}, text);
      break;
    }
    case 13: {  // DoReg
      CntxRecord v1;
      // The context is an input here and has to be filled before the stub is called. It sits at
      // position 1, which is why the outputs start at v2.
      fill_cntx(&v1, row);
      uint32_t v2 = 0;
      uint32_t v3 = 0;
      s->DoReg(uint32_t(0x32000000u + 0x100 * row + 0), &v1, &v2, &v3, rt, status);
      print_outputs(row, {&v2, &v3}, text);
      break;
    }
    case 14: {  // FTransferVectorCall_Ind
      uint32_t v1 = 0;
      s->FTransferVectorCall_Ind(gadr_make(0x400000 + 0x100 * row + 0), &v1, rt, status);
      print_outputs(row, {&v1}, text);
      break;
    }
    case 15: {  // GetCpuInfo
      CpuInfoOutput v0;
      s->GetCpuInfo(&v0, rt, status);
      print_outputs(row, {&v0}, text);
      break;
    }
    case 16: {  // GetDebugFlag
      uint8_t v1 = 0;
      s->GetDebugFlag(uint32_t(0x32000000u + 0x100 * row + 0), &v1, rt, status);
      print_outputs(row, {&v1}, text);
      break;
    }
    case 17: {  // GetDnmAttributeFromName
      // Text outputs are plain pointers that start as null. print_outputs gets the address of the
      // pointer, not the text itself, in line with the other outputs, which are also passed by
      // address.
      char* v3 = nullptr;
      uint32_t v4 = 0;
      // Signed inputs are the negated sum of row and position, to exercise the sign on the way.
      // Row is unsigned, so the negation wraps first and the cast brings it back: 17 + 1 = 18
      // becomes 0xFFFFFFEE and then -18. The address at position 2 is 0x401102.
      s->GetDnmAttributeFromName(in_text(row, 0), int32_t(-(row + 1)), gadr_make(0x400000 + 0x100 * row + 2), &v3, &v4, rt, status);
      print_outputs(row, {&v3, &v4}, text);
      // The release has to follow print_outputs, which still reads the text through v3.
      gen_hook_free(v3);
      break;
    }
    case 18: {  // GetNumGenericSavedStates
      uint32_t v0 = 0;
      s->GetNumGenericSavedStates(&v0, rt, status);
      print_outputs(row, {&v0}, text);
      break;
    }
    case 19: {  // GetProcInfo
      ProcInfoRecord v3;
      s->GetProcInfo(gadr_make(0x400000 + 0x100 * row + 0), uint8_t(0x10 + 1), uint8_t(0x10 + 2), &v3, rt, status);
      print_outputs(row, {&v3}, text);
      break;
    }
    case 20: {  // GetProcInfoFromMangledName
      ProcInfoRecord v1;
      s->GetProcInfoFromMangledName(in_text(row, 0), &v1, rt, status);
      print_outputs(row, {&v1}, text);
      break;
    }
    case 21: {  // GetReg64_Ind
      GAdr v2 = gadr_invalid();
      uint32_t v3 = 0;
      // Row 21 sends the 16-bit value 0x1615 and the 32-bit value 0x32001501.
      s->GetReg64_Ind(uint16_t(0x1600 + row + 0), uint32_t(0x32000000u + 0x100 * row + 1), &v2, &v3, rt, status);
      print_outputs(row, {&v2, &v3}, text);
      break;
    }
    case 22: {  // GetReg_Ind
      uint32_t v2 = 0;
      uint32_t v3 = 0;
      s->GetReg_Ind(uint16_t(0x1600 + row + 0), uint32_t(0x32000000u + 0x100 * row + 1), &v2, &v3, rt, status);
      print_outputs(row, {&v2, &v3}, text);
      break;
    }
    case 23: {  // GetRegbyAdr_Ind
      uint32_t v1 = 0;
      uint32_t v2 = 0;
      s->GetRegbyAdr_Ind(uint16_t(0x1600 + row + 0), &v1, &v2, rt, status);
      print_outputs(row, {&v1, &v2}, text);
      break;
    }
    case 24: {  // GetSectionInfo
      SectionInfoRecord v1;
      uint32_t v2 = 0;
      s->GetSectionInfo(in_text(row, 0), &v1, &v2, rt, status);
      print_outputs(row, {&v1, &v2}, text);
      break;
    }
    case 25: {  // GetSectionInfoFAdr
      SectionInfoRecord v2;
      uint32_t v3 = 0;
      s->GetSectionInfoFAdr(gadr_make(0x400000 + 0x100 * row + 0), uint8_t(0x10 + 1), &v2, &v3, rt, status);
      print_outputs(row, {&v2, &v3}, text);
      break;
    }
    case 26: {  // GetSectionInfoList
      SectionInfoList v0;
      uint32_t v1 = 0;
      s->GetSectionInfoList(&v0, &v1, rt, status);
      print_outputs(row, {&v0, &v1}, text);
      break;
    }
    case 27: {  // GetSlopToPrevInst
      uint32_t v1 = 0;
      s->GetSlopToPrevInst(gadr_make(0x400000 + 0x100 * row + 0), &v1, rt, status);
      print_outputs(row, {&v1}, text);
      break;
    }
    case 28: {  // GetSpecialAdrs
      SpecialAdrsRecord v0;
      s->GetSpecialAdrs(&v0, rt, status);
      print_outputs(row, {&v0}, text);
      break;
    }
    case 29: {  // GetTargetIDForProcessOnTarget
      uint32_t v0 = 0;
      s->GetTargetIDForProcessOnTarget(&v0, rt, status);
      print_outputs(row, {&v0}, text);
      break;
    }
    case 30: {  // GetUint128
      Uint128 v2;
      uint32_t v3 = 0;
      s->GetUint128(gadr_make(0x400000 + 0x100 * row + 0), uint32_t(0x32000000u + 0x100 * row + 1), &v2, &v3, rt, status);
      print_outputs(row, {&v2, &v3}, text);
      break;
    }
    case 31: {  // GetUint16
      uint16_t v2 = 0;
      uint32_t v3 = 0;
      s->GetUint16(gadr_make(0x400000 + 0x100 * row + 0), uint32_t(0x32000000u + 0x100 * row + 1), &v2, &v3, rt, status);
      print_outputs(row, {&v2, &v3}, text);
      break;
    }
    case 32: {  // GetUint32
      uint32_t v2 = 0;
      uint32_t v3 = 0;
      s->GetUint32(gadr_make(0x400000 + 0x100 * row + 0), uint32_t(0x32000000u + 0x100 * row + 1), &v2, &v3, rt, status);
      print_outputs(row, {&v2, &v3}, text);
      break;
    }
    case 33: {  // GetUint64
      uint64_t v2 = 0;
      uint32_t v3 = 0;
      s->GetUint64(gadr_make(0x400000 + 0x100 * row + 0), uint32_t(0x32000000u + 0x100 * row + 1), &v2, &v3, rt, status);
      print_outputs(row, {&v2, &v3}, text);
      break;
    }
    case 34: {  // GetUint8
      uint8_t v2 = 0;
      uint32_t v3 = 0;
      s->GetUint8(gadr_make(0x400000 + 0x100 * row + 0), uint32_t(0x32000000u + 0x100 * row + 1), &v2, &v3, rt, status);
      print_outputs(row, {&v2, &v3}, text);
      break;
    }
    case 35: {  // GetUserDataFromState
      ValueBlock v1;
      uint32_t v2 = 0;
      s->GetUserDataFromState(uint32_t(0x32000000u + 0x100 * row + 0), &v1, &v2, rt, status);
      print_outputs(row, {&v1, &v2}, text);
      break;
    }
    case 36: {  // GetVCntx
      CntxRecord v0;
      s->GetVCntx(&v0, rt, status);
      print_outputs(row, {&v0}, text);
      break;
    }
    case 37: {  // GetValueBlock
      ValueBlock v4;
      uint32_t v5 = 0;
      s->GetValueBlock(gadr_make(0x400000 + 0x100 * row + 0), uint32_t(0x32000000u + 0x100 * row + 1), uint32_t(0x32000000u + 0x100 * row + 2), uint8_t(0x10 + 3), &v4, &v5, rt, status);
      print_outputs(row, {&v4, &v5}, text);
      break;
    }
    case 38: {  // HasReadAccess
      uint32_t v4 = 0;
      s->HasReadAccess(gadr_make(0x400000 + 0x100 * row + 0), uint32_t(0x32000000u + 0x100 * row + 1), uint32_t(0x32000000u + 0x100 * row + 2), uint32_t(0x32000000u + 0x100 * row + 3), &v4, rt, status);
      print_outputs(row, {&v4}, text);
      break;
    }
    case 39: {  // HasReadAccessToStackOrFramePointer
      uint32_t v1 = 0;
      s->HasReadAccessToStackOrFramePointer(gadr_make(0x400000 + 0x100 * row + 0), &v1, rt, status);
      print_outputs(row, {&v1}, text);
      break;
    }
    case 40: {  // IsFramePointerValid
      uint8_t v0 = 0;
      s->IsFramePointerValid(&v0, rt, status);
      print_outputs(row, {&v0}, text);
      break;
    }
    case 41: {  // ProcessWriteRegister
      uint32_t v2 = 0;
      s->ProcessWriteRegister(uint16_t(0x1600 + row + 0), uint32_t(0x32000000u + 0x100 * row + 1), &v2, rt, status);
      print_outputs(row, {&v2}, text);
      break;
    }
    case 42: {  // PushGenericSavedState
      // The list is an input and goes out as constructed; v1 is the output that is printed.
      GenericSavedStateRegList v0;
      uint32_t v1 = 0;
      s->PushGenericSavedState(&v0, &v1, rt, status);
      print_outputs(row, {&v1}, text);
      break;
    }
    case 43: {  // PushGenericSavedStateFromSavedState
      uint32_t v1 = 0;
      s->PushGenericSavedStateFromSavedState(uint32_t(0x32000000u + 0x100 * row + 0), &v1, rt, status);
      print_outputs(row, {&v1}, text);
      break;
    }
    case 44: {  // PutAdr
      uint32_t v3 = 0;
      s->PutAdr(gadr_make(0x400000 + 0x100 * row + 0), uint32_t(0x32000000u + 0x100 * row + 1), gadr_make(0x400000 + 0x100 * row + 2), &v3, rt, status);
      print_outputs(row, {&v3}, text);
      break;
    }
    case 45: {  // PutReg_Ind
      uint32_t v2 = 0;
      s->PutReg_Ind(uint16_t(0x1600 + row + 0), uint32_t(0x32000000u + 0x100 * row + 1), &v2, rt, status);
      print_outputs(row, {&v2}, text);
      break;
    }
    case 46: {  // PutRegbyAdr_Ind
      uint32_t v2 = 0;
      s->PutRegbyAdr_Ind(uint16_t(0x1600 + row + 0), uint32_t(0x32000000u + 0x100 * row + 1), &v2, rt, status);
      print_outputs(row, {&v2}, text);
      break;
    }
    case 47: {  // PutUint128
      Uint128 v2;
      // The two halves differ by one, so an exchange of low and high is visible: row 47 gives lo64
      // 0x12AF and hi64 0x12B0.
      v2.lo64 = 0x1280 + row;
      v2.hi64 = 0x1281 + row;
      uint32_t v3 = 0;
      s->PutUint128(gadr_make(0x400000 + 0x100 * row + 0), uint32_t(0x32000000u + 0x100 * row + 1), &v2, &v3, rt, status);
      print_outputs(row, {&v3}, text);
      break;
    }
    case 48: {  // PutUint16
      uint32_t v3 = 0;
      s->PutUint16(gadr_make(0x400000 + 0x100 * row + 0), uint32_t(0x32000000u + 0x100 * row + 1), uint16_t(0x1600 + row + 2), &v3, rt, status);
      print_outputs(row, {&v3}, text);
      break;
    }
    case 49: {  // PutUint32
      uint32_t v3 = 0;
      s->PutUint32(gadr_make(0x400000 + 0x100 * row + 0), uint32_t(0x32000000u + 0x100 * row + 1), uint32_t(0x32000000u + 0x100 * row + 2), &v3, rt, status);
      print_outputs(row, {&v3}, text);
      break;
    }
    case 50: {  // PutUint64
      uint32_t v3 = 0;
      // The value has bits set in its upper half, so a path that kept just 32 bits would lose the
      // 0x64 at the top. Row 50 sends 0x6400000000003202.
      s->PutUint64(gadr_make(0x400000 + 0x100 * row + 0), uint32_t(0x32000000u + 0x100 * row + 1), uint64_t(0x6400000000000000ull + 0x100 * row + 2), &v3, rt, status);
      print_outputs(row, {&v3}, text);
      break;
    }
    case 51: {  // PutUint8
      uint32_t v3 = 0;
      s->PutUint8(gadr_make(0x400000 + 0x100 * row + 0), uint32_t(0x32000000u + 0x100 * row + 1), uint8_t(0x10 + 2), &v3, rt, status);
      print_outputs(row, {&v3}, text);
      break;
    }
    case 52: {  // PutValueBlock
      ValueBlock v4;
      // The block must be filled before the call, since the stub takes it as its fifth argument;
      // v5 is the output that follows it.
      fill_block(&v4, row);
      uint32_t v5 = 0;
      s->PutValueBlock(gadr_make(0x400000 + 0x100 * row + 0), uint32_t(0x32000000u + 0x100 * row + 1), uint32_t(0x32000000u + 0x100 * row + 2), uint8_t(0x10 + 3), &v4, &v5, rt, status);
      print_outputs(row, {&v5}, text);
      break;
    }
    case 53: {  // SbFAdr
      char* v1 = nullptr;
      s->SbFAdr(gadr_make(0x400000 + 0x100 * row + 0), &v1, rt, status);
      print_outputs(row, {&v1}, text);
      break;
    }
    case 54: {  // SbFLAAdr
      char* v1 = nullptr;
      s->SbFLAAdr(uint32_t(0x32000000u + 0x100 * row + 0), &v1, rt, status);
      print_outputs(row, {&v1}, text);
      break;
    }
    case 55: {  // SbFLabelAdr
      char* v1 = nullptr;
      s->SbFLabelAdr(gadr_make(0x400000 + 0x100 * row + 0), &v1, rt, status);
      print_outputs(row, {&v1}, text);
      break;
    }
    case 56: {  // SbFNearest
      char* v4 = nullptr;
      // Row 56 sends 0x403800 and then 0x32003801, 0x32003802 and 0x32003803, so the three
      // neighbouring 32-bit inputs can be told apart by their last digit.
      s->SbFNearest(gadr_make(0x400000 + 0x100 * row + 0), uint32_t(0x32000000u + 0x100 * row + 1), uint32_t(0x32000000u + 0x100 * row + 2), uint32_t(0x32000000u + 0x100 * row + 3), &v4, rt, status);
      print_outputs(row, {&v4}, text);
      break;
    }
    case 57: {  // SbFReg
      char* v2 = nullptr;
      s->SbFReg(gadr_make(0x400000 + 0x100 * row + 0), uint32_t(0x32000000u + 0x100 * row + 1), &v2, rt, status);
      print_outputs(row, {&v2}, text);
      break;
    }
    case 58: {  // SbFRegPlusOffset
      char* v3 = nullptr;
      s->SbFRegPlusOffset(gadr_make(0x400000 + 0x100 * row + 0), uint32_t(0x32000000u + 0x100 * row + 1), uint32_t(0x32000000u + 0x100 * row + 2), &v3, rt, status);
      print_outputs(row, {&v3}, text);
      break;
    }
    case 59: {  // SbFRelocation
      char* v1 = nullptr;
      s->SbFRelocation(gadr_make(0x400000 + 0x100 * row + 0), &v1, rt, status);
      print_outputs(row, {&v1}, text);
      break;
    }
    case 60: {  // SbFStackOffset
      char* v3 = nullptr;
      // The last input is a negative 16-bit number: row 60 at position 2 gives -62, which tests
      // sign extension from the narrow type.
      s->SbFStackOffset(gadr_make(0x400000 + 0x100 * row + 0), uint8_t(0x10 + 1), int16_t(-(row + 2)), &v3, rt, status);
      print_outputs(row, {&v3}, text);
      break;
    }
    case 61: {  // SetQuietAccess
      uint8_t v1 = 0;
      s->SetQuietAccess(uint8_t(0x10 + 0), &v1, rt, status);
      print_outputs(row, {&v1}, text);
      break;
    }
    case 62: {  // SetVCntx
      CntxRecord v0;
      fill_cntx(&v0, row);
      s->SetVCntx(&v0, rt, status);
      // There is no output to print, so the list is empty and text stays as the caller cleared it.
      // The answer then shows the result of the call by its status alone.
      print_outputs(row, {}, text);
      break;
    }
    case 63: {  // Set_vfUseCache
      uint32_t v1 = 0;
      s->Set_vfUseCache(uint32_t(0x32000000u + 0x100 * row + 0), &v1, rt, status);
      print_outputs(row, {&v1}, text);
      break;
    }
    case 64: {  // SubCpuFAdr_Ind
      uint32_t v1 = 0;
      uint32_t v2 = 0;
      s->SubCpuFAdr_Ind(gadr_make(0x400000 + 0x100 * row + 0), &v1, &v2, rt, status);
      print_outputs(row, {&v1, &v2}, text);
      break;
    }
    case 65: {  // SubCpuFTgAdr
      GAdr v2 = gadr_invalid();
      uint32_t v3 = 0;
      // Both inputs are addresses and differ only in the position digit: 0x404100 and 0x404101 for
      // row 65.
      s->SubCpuFTgAdr(gadr_make(0x400000 + 0x100 * row + 0), gadr_make(0x400000 + 0x100 * row + 1), &v2, &v3, rt, status);
      print_outputs(row, {&v2, &v3}, text);
      break;
    }
    case 66: {  // TranslateAddress
      GAdr v3 = gadr_invalid();
      s->TranslateAddress(uint8_t(0x10 + 0), gadr_make(0x400000 + 0x100 * row + 1), uint32_t(0x32000000u + 0x100 * row + 2), &v3, rt, status);
      print_outputs(row, {&v3}, text);
      break;
    }
    case 67: {  // UsesHardwareFloatingPoint_Ind
      uint32_t v0 = 0;
      s->UsesHardwareFloatingPoint_Ind(&v0, rt, status);
      print_outputs(row, {&v0}, text);
      break;
    }
    case 68: {  // WritePc_Ind
      uint32_t v2 = 0;
      s->WritePc_Ind(gadr_make(0x400000 + 0x100 * row + 0), uint8_t(0x10 + 1), &v2, rt, status);
      print_outputs(row, {&v2}, text);
      break;
    }
    case 69: {  // ZentaSetCntx
      uint32_t v0 = 0;
      s->ZentaSetCntx(&v0, rt, status);
      print_outputs(row, {&v0}, text);
      break;
    }
    case 70: {  // uSbFNearest
      char* v5 = nullptr;
      // Five inputs precede the output, hence v5. Row 70 sends the address 0x404600 and the values
      // 0x32004601 to 0x32004604.
      s->uSbFNearest(gadr_make(0x400000 + 0x100 * row + 0), uint32_t(0x32000000u + 0x100 * row + 1), uint32_t(0x32000000u + 0x100 * row + 2), uint32_t(0x32000000u + 0x100 * row + 3), uint32_t(0x32000000u + 0x100 * row + 4), &v5, rt, status);
      print_outputs(row, {&v5}, text);
      break;
    }
    default:
      // A row above 70 makes no host call and leaves status untouched, so the answer carries this
      // text together with the code of a fresh status. The text is what tells this case from a
      // call that succeeded.
      text.logText("no such row");
      break;
  }
}

// A generic server with one hook replaced. The stub call is made from inside that hook, so the
// host call runs nested in the request being served, and the request is answered after the host
// call has come back. The optional file log belongs to the server object.
class StubProbeServer : public CPUService_Server {
 public:
  // Logging is decided once per server, when it is created. If the variable is unset or the file
  // cannot be opened, fileLog stays null, setLogs is not called, and the server works on without a
  // file log.
  StubProbeServer(STPTransport* transport, uint32_t localRN, uint32_t remoteRN)
      : CPUService_Server(transport, localRN, remoteRN) {
    if (const char* path = std::getenv("VEK_PROBE_LOG")) {
      // Append mode keeps the lines of earlier servers, so several servers created one after
      // another can write to the same file. A check that expects the lines of one server has to
      // start from an empty file.
      if (FILE* f = std::fopen(path, "a")) {
        fileLog = new STPFileLog(f, true);
        setLogs(fileLog);
      }
    }
  }
  // The log is detached before it is deleted, because the base class destructor runs after this
  // body and must not find a pointer to a deleted log. Without a file log, the settings of the
  // base are left alone.
  ~StubProbeServer() override {
    if (fileLog) {
      setLogs(nullptr);
      delete fileLog;
    }
  }

  // slopToBegin above 1 repeats the call (at most 64 times), for the
  // benchmark of a request that makes several host calls.
  GAdr CPU_AdjBpAdr(GAdr adr, int32_t slopToBegin, int32_t, char** errMsg) override {
    // The address is used as a plain number here and not as a place in memory; the call below
    // passes its low 32 bits on as the row.
    uint64_t row = gadr_to_u64(&adr);
    // Values up to 1, negative ones included, give one call; 5 gives 5, and 64 or 1000 give 64.
    int32_t times = slopToBegin > 1 ? (slopToBegin < 64 ? slopToBegin : 64) : 1;
    // One status serves all repeats, and the loop tests it before the first call as well, so it
    // depends on a new STPStatus being ok.
    STPStatus status;
    CpuLogText text;
    // The loop stops at the first call that fails, so status and text describe that call and are
    // not overwritten by a later success.
    for (int32_t i = 0; i < times && status.ok(); i++) {
      // Without the clear, the outputs of repeated calls would run together; errMsg is meant to
      // hold those of the last call made.
      text.clear();
      call_stub(this, uint32_t(row), retryHandler, &status, text);
    }
    // The text is duplicated because the local buffer ends with this function. A caller that
    // passes no errMsg still gets the status through the return value.
    if (errMsg) *errMsg = gen_strdup(text.text());
    // The code travels as a number in the address field, so a status of 8 comes back as address
    // 0x8.
    return gadr_make(status.code);
  }

 private:
  // Null means that this server has no file log. The destructor relies on that, so the initial
  // value must stay.
  STPFileLog* fileLog = nullptr;
};

// Both objects do their work by being constructed when the library is loaded; no code here calls
// them. The creator stands first because the factory keeps to its address: objects of one source
// file are constructed in the order of their definitions and destroyed in reverse.
CreateCPUService<StubProbeServer> s_probeCreator;
// The string is the name by which a debugger asks for this server in place of "ARM64Service_so",
// so it must match the service option of the tests that use the probe.
CPUService_ServiceFactory s_probeFactory(&s_probeCreator, "CPUStubProbe_so");

}  // namespace

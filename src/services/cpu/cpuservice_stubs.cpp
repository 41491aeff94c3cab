// Host-function stubs: the service calls the debugger through one stub per
// row of the outgoing catalogue.  Every stub packs its typed arguments into
// a slot array and runs the one call engine over the row's descriptor:
// presets, the send check, the SEND line and the trace scope, the message
// under the peer's id, the wait for the reply while the rest of the system
// keeps running, the decoding of the reply through the tag map and the RECV
// line.  The object holds two extra references for the length of a call,
// so a nested request that drops its last other reference cannot destroy
// it under the stub.

#include "cpuservice_impl.h"
#include "gen_mem.h"
#include "vorne.h"

namespace {

// Carries a call from the service to the debugger and brings the answer back as if it were a local
// function. The short typed methods only name a row and list their arguments, inputs first and
// outputs after; hostCall does the work by walking the row's field lists to preset, pack, wait and
// decode. The row number is the shared key: it picks the descriptor, the outgoing entry and the
// scope name together. A call that gets no reply still returns normally with its outputs as the
// presets left them, so callers must look at status or the result.
constexpr uint32_t kHostMessageFlags = STP_FLAG_REPLY_WANTED | STP_FLAG_EXCLUSIVE;  // 0x41

// Presets of a stub's outputs: integers 0 and texts NULL; records as their
// row says; addresses and the other records keep the caller's values.
void preset_output(const CpuFieldDesc& f, void* p) {
  // The wire code fixes how many bytes are written through p, so it has to agree with the type of
  // the caller's variable: a CW_U4 row over a uint16_t would overwrite its neighbour. The scalar
  // cases write without a null test, so output pointers must be valid even if the message is never
  // sent.
  switch (f.wire) {
    case CW_U1: *static_cast<uint8_t*>(p) = 0; break;
    case CW_U2: *static_cast<uint16_t*>(p) = 0; break;
    case CW_U4: *static_cast<uint32_t*>(p) = 0; break;
    case CW_U8: *static_cast<uint64_t*>(p) = 0; break;
    case CW_R8: *static_cast<double*>(p) = 0; break;
    case CW_STR: *static_cast<char**>(p) = nullptr; break;
    case CW_REC:
      switch (f.attr & CF_PRESET_MASK) {
        case CF_PRESET_INIT: cpu_init_record(f.rec, p); break;
        // The cast is not checked against f.rec, so only fields that hold a CntxRecord may carry
        // CF_PRESET_CLEAR.
        case CF_PRESET_CLEAR: static_cast<CntxRecord*>(p)->clear(); break;
        case CF_PRESET_RESET:
          // A block the record held before is released rather than lost.
          if (f.rec == &cpu_rec_ValueBlock) {
            // The old block pointer is read here, so the caller must pass a ValueBlock whose block
            // field has been set; an uninitialised one would hand a stray pointer to the free.
            // Pointer and length are then reset together, so numBytes does not describe memory
            // that is gone.
            ValueBlock* v = static_cast<ValueBlock*>(p);
            gen_hook_free(v->block);
            v->block = nullptr;
            v->numBytes = 0;
          } else if (f.rec == &cpu_rec_Uint128) {
            Uint128* v = static_cast<Uint128*>(p);
            v->lo64 = v->hi64 = 0;
          }
          // CF_PRESET_RESET on a record type other than the two above changes nothing.
          break;
        default: break;
      }
      break;
    default: break;
  }
}

// The values of a line (whose log reaches someone).
void log_values(STPLog* log, const CpuFieldDesc* fields, uint32_t n, void* const* slots) {
  // fields[i] and slots[i] are walked with one index, so a caller printing outputs has to pass a
  // slot pointer already moved past the inputs.
  CpuSTPLogSink sink(log);
  for (uint32_t i = 0; i < n; i++) {
    if (i) log->logText(", ");
    cpu_print_field(fields[i], slots[i], nullptr, sink);
  }
  log->logText("\n");
}

}  // namespace

// Runs one call from start to end. There is a single way out, at the bottom, because the condition
// and the reference taken here must be given back whether the send is refused, the wait yields
// nothing or a reply is decoded. An early return added in the middle would leak both and leave the
// trace scope open.
void CPUService_server_Impl::hostCall(uint32_t row, void* const* slots, RetryHandler* rt,
                                      STPStatus* status) {
  // The row indexes cpu_host_functions, outgoing and sendScopeNames alike, so the three must keep
  // the same order. Only the scope names may be absent as a whole.
  GEN_ASSERT(row < CPU_NUM_HOST_FUNCTIONS && outgoing != nullptr);
  const CpuMsgDesc& d = cpu_host_functions[row];
  const uint32_t nIn = d.numIn, nOut = d.numOut;
  // Slots hold the inputs first and the outputs right behind them. With one input and two outputs,
  // slots[0] is the input, and outs[0] and outs[1] are slots[1] and slots[2].
  void* const* outs = slots + nIn;

  addRef();
  // One condition object serves the send check, the end of the send and the wait, so it has to
  // live until all three are done.
  STP_RetryCondition* condition = new STP_RetryCondition(this);
  // Done before the send check, so a refused call also leaves defined integers and texts behind.
  for (uint32_t i = 0; i < nOut; i++) preset_output(d.out[i], outs[i]);

  STPMessageDesc* r = &outgoing[row];
  // The handler is passed by address, so beginSend can put another one in its place; the later
  // steps must use rt as it stands after this call. When the check refuses, everything up to the
  // final clean-up is skipped.
  if (beginSend(r, true, &rt, condition, status)) {
    VORNE_ScopeEnter(&VORNE_Stack, sendScopeNames ? sendScopeNames[row] : nullptr);
    // beginSend opened the SEND line when the log takes this row.
    if (sendLogTakes(r)) {
      // Inputs are printed before the message is built and sent, so the SEND line is complete
      // before any nested request can write to the log during the wait.
      log_values(sendLog, d.in, nIn, slots);
      sendLog->logEnd(this);
    }
    // The id comes from the outgoing entry and not from the row number, since the peer may number
    // its functions differently.
    STPMessage* m = transport->newMessage(localRN, remoteRN, STP_TYPE_BINARY, r->id,
                                          kHostMessageFlags);
    // Inputs are packed in descriptor order, each from the slot with the same index.
    for (uint32_t i = 0; i < nIn; i++) cpu_pack_field(d.in[i], slots[i], nullptr, *m);
    // Only the serial is needed from here on to match the reply, so the message is deleted at
    // once, whether or not it went out. A serial of 0 means that the send failed.
    uint32_t serial = transport->sendMessage(m, rt, status);
    delete m;
    STPMessage* reply = nullptr;
    // Called after a failed send too, with false as its last argument, so that what beginSend
    // started is closed. Only a true result leads to the wait; otherwise reply stays null and the
    // presets stand.
    if (endSend(r, true, rt, condition, serial != 0)) {
      // The busy count is raised just for the wait, during which other requests may be served, and
      // must be lowered again on every outcome.
      incrementBusy();
      reply = transport->awaitResponse(serial, rt, condition, status);
      decrementBusy();
    }
    if (reply) {
      markHistory(false);
      // Outputs are found in the reply by tag, not by position. Both branches translate the tag
      // through the peer's map, so a new branch must do so as well.
      for (uint32_t i = 0; i < nOut; i++) {
        const CpuFieldDesc& f = d.out[i];
        if (f.wire == CW_STR && (f.attr & CF_TEXT_RING)) {
          // The pointer got here belongs to the reply, which is deleted before the stub returns.
          // The text therefore goes to the caller through gen_tmpstr, and a caller that needs it
          // for long should make its own copy.
          const char* t = reply->getStringInPlace(mapTag(f.tag));
          *static_cast<char**>(outs[i]) = gen_tmpstr(8, t);
        } else {
          cpu_unpack_field(f, outs[i], nullptr, *reply, tagMap);
        }
      }
      // Reached only with a reply in hand, so a successful call ends with a clear status. Without
      // a reply, status keeps what the send or the wait left in it. Callers may pass null.
      if (status) status->clear();
    }
    // Pairs with the enter above and sits in the same branch, so a refused send neither opens nor
    // closes a scope.
    VORNE_ScopeExit(&VORNE_Stack);
    if (reply) {
      // Lines that would reach no one are not built.
      if (receiveLog && receiveLog->wouldRecord()) {
        receiveLog->logStart(this);
        receiveLog->logText("RECV: ");
        receiveLog->logText(d.name);
        receiveLog->logText(": ");
        // Prints the decoded values from the caller's variables, so it has to come after the
        // decoding loop.
        log_values(receiveLog, d.out, nOut, outs);
        receiveLog->logEnd(this);
      }
      // Deleted last, once the outputs have been decoded and printed.
      delete reply;
    }
  }
  delete condition;
  // The object may be destroyed by this call if no one else holds it, so no member may be touched
  // afterwards. The condition, which was built with this object, is deleted first for the same
  // reason.
  removeRef();
}

// The number is the row in the catalogue, and the arguments after status must match that row's
// inputs and then its outputs. The stubs run in byte order of their names, so a new one put in its
// place shifts the number of each stub behind it.
void CPUService_server_Impl::AddReg(const RegInfoRecord* regInfo, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(0, retryHandler, status, regInfo, ret);
}

// An address result is not preset. If no reply comes, ret still holds whatever the caller had in
// it.
void CPUService_server_Impl::AdjBpAdr_Ind(GAdr adr, GAdr* ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(1, retryHandler, status, adr, ret);
}

void CPUService_server_Impl::AdrFGlobal(const char* name, GAdr* ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(2, retryHandler, status, name, ret);
}

void CPUService_server_Impl::AdrFReg_Ind(uint16_t reg, uint16_t* ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(3, retryHandler, status, reg, ret);
}

// word and ret are separate outputs and both start at 0, so a word of 0 alone does not tell a zero
// read from memory from a call without a reply.
void CPUService_server_Impl::AsmGetUint16(GAdr adr, uint16_t* word, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(4, retryHandler, status, adr, word, ret);
}

void CPUService_server_Impl::AsmGetUint32(GAdr adr, uint32_t* word, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(5, retryHandler, status, adr, word, ret);
}

void CPUService_server_Impl::AsmGetUint8(GAdr adr, uint8_t* word, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(6, retryHandler, status, adr, word, ret);
}

void CPUService_server_Impl::AsmGetUnrelocatedUint16(GAdr adr, uint16_t* word, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(7, retryHandler, status, adr, word, ret);
}

void CPUService_server_Impl::AsmGetUnrelocatedUint32(GAdr adr, uint32_t* word, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(8, retryHandler, status, adr, word, ret);
}

void CPUService_server_Impl::AsmGetUnrelocatedUint8(GAdr adr, uint8_t* word, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(9, retryHandler, status, adr, word, ret);
}

// Four inputs fill slots 0 to 3, vals is slot 4 and ret slot 5. Any block that vals already holds
// is subject to the row's preset, so do not keep a second pointer to it across the call.
void CPUService_server_Impl::AsmGetValueBlock(GAdr adr, uint32_t count, uint8_t size, uint8_t fQuiet, ValueBlock* vals, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(10, retryHandler, status, adr, count, size, fQuiet, vals, ret);
}

void CPUService_server_Impl::BeginOfEpilogueFromAdr(GAdr adr, GAdr* begin, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(11, retryHandler, status, adr, begin, ret);
}

void CPUService_server_Impl::DirectCommand(const char* command, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(12, retryHandler, status, command, ret);
}

void CPUService_server_Impl::DoReg(uint32_t regnum, const CntxRecord* cntx, uint32_t* val, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(13, retryHandler, status, regnum, cntx, val, ret);
}

void CPUService_server_Impl::FTransferVectorCall_Ind(GAdr adr, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(14, retryHandler, status, adr, ret);
}

// There is no ret here, so status is the only sign of failure. With no inputs the outputs begin at
// slot 0.
void CPUService_server_Impl::GetCpuInfo(CpuInfoOutput* output, RetryHandler* retryHandler, STPStatus* status) {
  callHost(15, retryHandler, status, output);
}

void CPUService_server_Impl::GetDebugFlag(uint32_t flag, uint8_t* ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(16, retryHandler, status, flag, ret);
}

// value is NULL when no reply came. The row's CF_TEXT_RING bit decides whether the text arrives
// through gen_tmpstr or the general decoder, so look at the row before keeping or freeing it.
void CPUService_server_Impl::GetDnmAttributeFromName(const char* name, int32_t scope, GAdr adr, char** value, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(17, retryHandler, status, name, scope, adr, value, ret);
}

void CPUService_server_Impl::GetNumGenericSavedStates(uint32_t* ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(18, retryHandler, status, ret);
}

// The record itself is the result, with no separate success value beside it.
void CPUService_server_Impl::GetProcInfo(GAdr adr, uint8_t fGetDebugInfo, uint8_t fWantStackOffsets, ProcInfoRecord* ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(19, retryHandler, status, adr, fGetDebugInfo, fWantStackOffsets, ret);
}

void CPUService_server_Impl::GetProcInfoFromMangledName(const char* name, ProcInfoRecord* record, RetryHandler* retryHandler, STPStatus* status) {
  callHost(20, retryHandler, status, name, record);
}

// val is an address and keeps the caller's value when there is no reply, whereas the 32-bit val of
// GetReg_Ind is preset to 0.
void CPUService_server_Impl::GetReg64_Ind(uint16_t reg, uint32_t savedStateLevel, GAdr* val, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(21, retryHandler, status, reg, savedStateLevel, val, ret);
}

void CPUService_server_Impl::GetReg_Ind(uint16_t reg, uint32_t savedStateLevel, uint32_t* val, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(22, retryHandler, status, reg, savedStateLevel, val, ret);
}

void CPUService_server_Impl::GetRegbyAdr_Ind(uint16_t adr, uint32_t* val, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(23, retryHandler, status, adr, val, ret);
}

void CPUService_server_Impl::GetSectionInfo(const char* sectionName, SectionInfoRecord* record, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(24, retryHandler, status, sectionName, record, ret);
}

void CPUService_server_Impl::GetSectionInfoFAdr(GAdr adr, uint8_t fPreferText, SectionInfoRecord* record, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(25, retryHandler, status, adr, fPreferText, record, ret);
}

void CPUService_server_Impl::GetSectionInfoList(SectionInfoList* sections, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(26, retryHandler, status, sections, ret);
}

void CPUService_server_Impl::GetSlopToPrevInst(GAdr adr, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(27, retryHandler, status, adr, ret);
}

void CPUService_server_Impl::GetSpecialAdrs(SpecialAdrsRecord* specials, RetryHandler* retryHandler, STPStatus* status) {
  callHost(28, retryHandler, status, specials);
}

void CPUService_server_Impl::GetTargetIDForProcessOnTarget(uint32_t* ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(29, retryHandler, status, ret);
}

void CPUService_server_Impl::GetUint128(GAdr adr, uint32_t space, Uint128* word, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(30, retryHandler, status, adr, space, word, ret);
}

void CPUService_server_Impl::GetUint16(GAdr adr, uint32_t space, uint16_t* word, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(31, retryHandler, status, adr, space, word, ret);
}

void CPUService_server_Impl::GetUint32(GAdr adr, uint32_t space, uint32_t* word, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(32, retryHandler, status, adr, space, word, ret);
}

void CPUService_server_Impl::GetUint64(GAdr adr, uint32_t space, uint64_t* word, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(33, retryHandler, status, adr, space, word, ret);
}

void CPUService_server_Impl::GetUint8(GAdr adr, uint32_t space, uint8_t* word, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(34, retryHandler, status, adr, space, word, ret);
}

void CPUService_server_Impl::GetUserDataFromState(uint32_t savedStateLevel, ValueBlock* userData, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(35, retryHandler, status, savedStateLevel, userData, ret);
}

void CPUService_server_Impl::GetVCntx(CntxRecord* acntx, RetryHandler* retryHandler, STPStatus* status) {
  callHost(36, retryHandler, status, acntx);
}

void CPUService_server_Impl::GetValueBlock(GAdr adr, uint32_t space, uint32_t count, uint8_t size, ValueBlock* result, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(37, retryHandler, status, adr, space, count, size, result, ret);
}

void CPUService_server_Impl::HasReadAccess(GAdr adr, uint32_t space, uint32_t count, uint32_t cbSize, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(38, retryHandler, status, adr, space, count, cbSize, ret);
}

void CPUService_server_Impl::HasReadAccessToStackOrFramePointer(GAdr adr, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(39, retryHandler, status, adr, ret);
}

void CPUService_server_Impl::IsFramePointerValid(uint8_t* ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(40, retryHandler, status, ret);
}

void CPUService_server_Impl::ProcessWriteRegister(uint16_t reg, uint32_t val, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(41, retryHandler, status, reg, val, ret);
}

void CPUService_server_Impl::PushGenericSavedState(const GenericSavedStateRegList* regs, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(42, retryHandler, status, regs, ret);
}

void CPUService_server_Impl::PushGenericSavedStateFromSavedState(uint32_t savedStateLevel, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(43, retryHandler, status, savedStateLevel, ret);
}

void CPUService_server_Impl::PutAdr(GAdr adr, uint32_t space, GAdr val, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(44, retryHandler, status, adr, space, val, ret);
}

void CPUService_server_Impl::PutReg_Ind(uint16_t reg, uint32_t val, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(45, retryHandler, status, reg, val, ret);
}

void CPUService_server_Impl::PutRegbyAdr_Ind(uint16_t adr, uint32_t val, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(46, retryHandler, status, adr, val, ret);
}

void CPUService_server_Impl::PutUint128(GAdr adr, uint32_t space, const Uint128* word, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(47, retryHandler, status, adr, space, word, ret);
}

void CPUService_server_Impl::PutUint16(GAdr adr, uint32_t space, uint16_t word, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(48, retryHandler, status, adr, space, word, ret);
}

void CPUService_server_Impl::PutUint32(GAdr adr, uint32_t space, uint32_t word, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(49, retryHandler, status, adr, space, word, ret);
}

void CPUService_server_Impl::PutUint64(GAdr adr, uint32_t space, uint64_t word, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(50, retryHandler, status, adr, space, word, ret);
}

void CPUService_server_Impl::PutUint8(GAdr adr, uint32_t space, uint8_t word, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(51, retryHandler, status, adr, space, word, ret);
}

void CPUService_server_Impl::PutValueBlock(GAdr adr, uint32_t space, uint32_t count, uint8_t size, const ValueBlock* values, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(52, retryHandler, status, adr, space, count, size, values, ret);
}

// ret is NULL after a call without a reply, so test it before printing; the same holds for the
// other text stubs below.
void CPUService_server_Impl::SbFAdr(GAdr adr, char** ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(53, retryHandler, status, adr, ret);
}

void CPUService_server_Impl::SbFLAAdr(uint32_t x, char** ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(54, retryHandler, status, x, ret);
}

void CPUService_server_Impl::SbFLabelAdr(GAdr adr, char** ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(55, retryHandler, status, adr, ret);
}

void CPUService_server_Impl::SbFNearest(GAdr adr, uint32_t fText, uint32_t fData, uint32_t fProcOnly, char** ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(56, retryHandler, status, adr, fText, fData, fProcOnly, ret);
}

void CPUService_server_Impl::SbFReg(GAdr pc, uint32_t reg, char** ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(57, retryHandler, status, pc, reg, ret);
}

void CPUService_server_Impl::SbFRegPlusOffset(GAdr pc, uint32_t reg, uint32_t offset, char** ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(58, retryHandler, status, pc, reg, offset, ret);
}

void CPUService_server_Impl::SbFRelocation(GAdr pc, char** ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(59, retryHandler, status, pc, ret);
}

void CPUService_server_Impl::SbFStackOffset(GAdr pc, uint8_t fFp, int16_t offset, char** ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(60, retryHandler, status, pc, fFp, offset, ret);
}

void CPUService_server_Impl::SetQuietAccess(uint8_t quiet, uint8_t* ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(61, retryHandler, status, quiet, ret);
}

// The record is an input and the row has no outputs, yet the call still waits for the reply, so
// the stub does not return before the peer has answered or the wait has failed.
void CPUService_server_Impl::SetVCntx(const CntxRecord* acntx, RetryHandler* retryHandler, STPStatus* status) {
  callHost(62, retryHandler, status, acntx);
}

// oldValue is preset to 0, so a failed call looks like an old setting of 0 unless status is
// checked.
void CPUService_server_Impl::Set_vfUseCache(uint32_t newValue, uint32_t* oldValue, RetryHandler* retryHandler, STPStatus* status) {
  callHost(63, retryHandler, status, newValue, oldValue);
}

void CPUService_server_Impl::SubCpuFAdr_Ind(GAdr adr, uint32_t* pSubCpu, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(64, retryHandler, status, adr, pSubCpu, ret);
}

// One in-out value is split into two arguments: the input goes by value in slot 1 and the output
// comes back through slot 2. Without a reply pProcBegin_out is not written, and it does not take
// over the input.
void CPUService_server_Impl::SubCpuFTgAdr(GAdr adr, GAdr pProcBegin_in, GAdr* pProcBegin_out, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(65, retryHandler, status, adr, pProcBegin_in, pProcBegin_out, ret);
}

void CPUService_server_Impl::TranslateAddress(uint8_t fToTarget, GAdr adr, uint32_t sc, GAdr* ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(66, retryHandler, status, fToTarget, adr, sc, ret);
}

void CPUService_server_Impl::UsesHardwareFloatingPoint_Ind(uint32_t* ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(67, retryHandler, status, ret);
}

void CPUService_server_Impl::WritePc_Ind(GAdr adr, uint8_t fDoItNow, uint32_t* ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(68, retryHandler, status, adr, fDoItNow, ret);
}

void CPUService_server_Impl::ZentaSetCntx(uint32_t* ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(69, retryHandler, status, ret);
}

// Row 70 is the highest used here, so the catalogue needs at least 71 rows for the range check in
// hostCall to pass. The lower-case name sorts after all the upper-case ones.
void CPUService_server_Impl::uSbFNearest(GAdr adr, uint32_t fText, uint32_t fData, uint32_t fProcOnly, uint32_t fNoAddr, char** ret, RetryHandler* retryHandler, STPStatus* status) {
  callHost(70, retryHandler, status, adr, fText, fData, fProcOnly, fNoAddr, ret);
}

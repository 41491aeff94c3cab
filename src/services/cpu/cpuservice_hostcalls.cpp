// Host-call wrappers of CPUService_Server: each calls the stub of its host
// function with the server's retry handler and status record and then
// checks the status; the plain CPUSvc_ functions do the same on the current
// server for code that has no server at hand.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "cpuservice_server.h"
#include "gen_mem.h"
#include "gen_str.h"

using Impl = CPUService_server_Impl;

// Has to follow each host call, because it both reports that call's status and resets the record
// for the next one. Codes 0 and 8 count as success, and so does having no status record. Wrappers
// that return its result, or choose their answer by it, are the ones that let callers notice a
// failure.
bool CPUService_Server::checkTransportError() {
  bool ok = true;
  if (transportStatus && transportStatus->code != 0 && transportStatus->code != 8) {
    // Standard output, not the message hooks: the debugger shows it as is.
    std::printf("CPUService: Error during transport -- %s\n",
                transportStatus->text ? transportStatus->text : "");
    // Flushed so that the message appears at once even when standard output is buffered.
    std::fflush(stdout);
    ok = false;
  }
  // Cleared after the text has been printed, and for codes 0 and 8 too, so an old status is not
  // mistaken for the result of a later call.
  if (transportStatus) transportStatus->clear();
  return ok;
}

uint32_t CPUService_Server::HasReadAccess(GAdr adr, uint32_t space, uint32_t count, uint32_t cbSize) {
  uint32_t ret;
  Impl::HasReadAccess(adr, space, count, cbSize, &ret, retryHandler, transportStatus);
  checkTransportError();
  return ret;
}

// procBegin is both input and output. Its value is sent to the host, or an invalid address if the
// pointer is null, and the reply is written back only when there is somewhere to put it.
uint8_t CPUService_Server::SubCpuFTgAdr(GAdr adr, GAdr* procBegin) {
  GAdr in = procBegin ? *procBegin : gadr_invalid();
  // Starts as the input, so a reply that leaves it alone gives the caller back the same address.
  GAdr out = in;
  uint32_t ret;
  Impl::SubCpuFTgAdr(adr, in, &out, &ret, retryHandler, transportStatus);
  checkTransportError();
  if (procBegin) *procBegin = out;
  return uint8_t(ret);
}

// Defines one member function for each word size. The name is used both for the member and for the
// stub it calls, so they must match, and T must be the type the stub writes through word.
#define CPU_WORD_WRAPPER(name, T)                                    \
  uint32_t CPUService_Server::name(GAdr adr, T* word) {              \
    uint32_t ret;                                                    \
    Impl::name(adr, word, &ret, retryHandler, transportStatus);     \
    checkTransportError();                                           \
    return ret;                                                      \
  }
// The six readers differ only in the stub and the word type. The caller's pointer goes straight to
// the stub, with no local copy between.
CPU_WORD_WRAPPER(AsmGetUint32, uint32_t)
CPU_WORD_WRAPPER(AsmGetUint16, uint16_t)
CPU_WORD_WRAPPER(AsmGetUint8, uint8_t)
CPU_WORD_WRAPPER(AsmGetUnrelocatedUint32, uint32_t)
CPU_WORD_WRAPPER(AsmGetUnrelocatedUint16, uint16_t)
CPU_WORD_WRAPPER(AsmGetUnrelocatedUint8, uint8_t)
#undef CPU_WORD_WRAPPER

#define CPU_SPACE_WRAPPER(name, T)                                          \
  uint32_t CPUService_Server::name(GAdr adr, uint32_t space, T word) {      \
    uint32_t ret;                                                           \
    Impl::name(adr, space, word, &ret, retryHandler, transportStatus);     \
    checkTransportError();                                                  \
    return ret;                                                             \
  }
CPU_SPACE_WRAPPER(GetUint128, Uint128*)
CPU_SPACE_WRAPPER(GetUint64, uint64_t*)
CPU_SPACE_WRAPPER(GetUint32, uint32_t*)
CPU_SPACE_WRAPPER(GetUint16, uint16_t*)
CPU_SPACE_WRAPPER(GetUint8, uint8_t*)
CPU_SPACE_WRAPPER(PutUint128, const Uint128*)
CPU_SPACE_WRAPPER(PutUint64, uint64_t)
CPU_SPACE_WRAPPER(PutUint32, uint32_t)
CPU_SPACE_WRAPPER(PutUint16, uint16_t)
CPU_SPACE_WRAPPER(PutUint8, uint8_t)
CPU_SPACE_WRAPPER(PutAdr, GAdr)
#undef CPU_SPACE_WRAPPER

namespace {

// Copies an answered block into the caller's buffer, cut to count x size.
void copy_block(const ValueBlock& v, uint32_t count, uint8_t size, void* buffer) {
  // An empty answer or a null buffer is no error here; the buffer is simply left as it was.
  if (!buffer || !v.block || v.numBytes == 0) return;
  // Widened before multiplying: a count of 0x40000000 with a size of 4 is 0x100000000, which would
  // wrap to 0 in 32 bits.
  uint64_t room = uint64_t(count) * size;
  // Takes the smaller of the space asked for and the bytes received. With a count of 4 and a size
  // of 4 there is room for 16 bytes; if 10 arrive, 10 are copied and the last 6 bytes of the
  // buffer keep their old contents.
  std::memcpy(buffer, v.block, size_t(std::min<uint64_t>(room, v.numBytes)));
}

}  // namespace

// The answer arrives in a local block and is copied to the caller only after a good transport and
// a nonzero ret. In other cases the buffer is not touched, so callers must look at the return
// value before using it.
uint32_t CPUService_Server::AsmGetValueBlock(GAdr adr, uint32_t count, uint8_t size, uint8_t fQuiet,
                                             void* buffer) {
  ValueBlock vals;
  uint32_t ret;
  Impl::AsmGetValueBlock(adr, count, size, fQuiet, &vals, &ret, retryHandler, transportStatus);
  if (checkTransportError() && ret != 0) copy_block(vals, count, size, buffer);
  return ret;
}

// Follows the same rule as AsmGetValueBlock for when the buffer is written, but takes a memory
// space and has no quiet flag.
uint32_t CPUService_Server::GetValueBlock(GAdr adr, uint32_t space, uint32_t count, uint8_t size,
                                          void* buffer) {
  ValueBlock result;
  uint32_t ret;
  Impl::GetValueBlock(adr, space, count, size, &result, &ret, retryHandler, transportStatus);
  if (checkTransportError() && ret != 0) copy_block(result, count, size, buffer);
  return ret;
}

uint32_t CPUService_Server::PutValueBlock(GAdr adr, uint32_t space, uint32_t count, uint8_t size,
                                          const void* buffer) {
  // The record borrows the caller's bytes for the send and gives them back
  // before it is destroyed.
  ValueBlock values;
  // A null buffer gives a length of 0, so a null pointer is never paired with a nonzero byte
  // count. The product is formed in 64 bits, as count times size can exceed 32 bits.
  uint64_t n = buffer ? uint64_t(count) * size : 0;
  // numBytes has 32 bits, so a larger product is held at the maximum and does not wrap to a small
  // number.
  values.numBytes = uint32_t(std::min<uint64_t>(n, 0xFFFFFFFFu));
  // The cast is needed because the record's block pointer is not const, although the bytes are
  // only being sent.
  values.block = static_cast<uint8_t*>(const_cast<void*>(buffer));
  uint32_t ret;
  Impl::PutValueBlock(adr, space, count, size, &values, &ret, retryHandler, transportStatus);
  values.block = nullptr;
  values.numBytes = 0;
  checkTransportError();
  return ret;
}

uint8_t CPUService_Server::SetQuietAccess(uint8_t quiet) {
  uint8_t ret;
  Impl::SetQuietAccess(quiet, &ret, retryHandler, transportStatus);
  checkTransportError();
  return ret;
}

// The text lookups from here to SbFLAAdr share one pattern: the pointer starts as null and is
// returned as the stub left it. Null therefore means that no text was stored, and callers have to
// test for it, as symbolStartFAdr does.
const char* CPUService_Server::SbFRegPlusOffset(GAdr pc, uint32_t reg, uint32_t offset) {
  char* ret = nullptr;
  Impl::SbFRegPlusOffset(pc, reg, offset, &ret, retryHandler, transportStatus);
  checkTransportError();
  return ret;
}

const char* CPUService_Server::SbFReg(GAdr pc, uint32_t reg) {
  char* ret = nullptr;
  Impl::SbFReg(pc, reg, &ret, retryHandler, transportStatus);
  checkTransportError();
  return ret;
}

// Differs from SbFNearest only in passing the extra fNoAddr argument to its own stub.
const char* CPUService_Server::uSbFNearest(GAdr adr, uint32_t fText, uint32_t fData, uint32_t fProcOnly,
                                           uint32_t fNoAddr) {
  char* ret = nullptr;
  Impl::uSbFNearest(adr, fText, fData, fProcOnly, fNoAddr, &ret, retryHandler, transportStatus);
  checkTransportError();
  return ret;
}

const char* CPUService_Server::SbFNearest(GAdr adr, uint32_t fText, uint32_t fData, uint32_t fProcOnly) {
  char* ret = nullptr;
  Impl::SbFNearest(adr, fText, fData, fProcOnly, &ret, retryHandler, transportStatus);
  checkTransportError();
  return ret;
}

const char* CPUService_Server::SbFRelocation(GAdr pc) {
  char* ret = nullptr;
  Impl::SbFRelocation(pc, &ret, retryHandler, transportStatus);
  checkTransportError();
  return ret;
}

const char* CPUService_Server::SbFStackOffset(GAdr pc, uint8_t fFp, int16_t offset) {
  char* ret = nullptr;
  Impl::SbFStackOffset(pc, fFp, offset, &ret, retryHandler, transportStatus);
  checkTransportError();
  return ret;
}

const char* CPUService_Server::SbFAdr(GAdr adr) {
  char* ret = nullptr;
  Impl::SbFAdr(adr, &ret, retryHandler, transportStatus);
  checkTransportError();
  return ret;
}

const char* CPUService_Server::SbFLabelAdr(GAdr adr) {
  char* ret = nullptr;
  Impl::SbFLabelAdr(adr, &ret, retryHandler, transportStatus);
  checkTransportError();
  return ret;
}

const char* CPUService_Server::SbFLAAdr(uint32_t x) {
  char* ret = nullptr;
  Impl::SbFLAAdr(x, &ret, retryHandler, transportStatus);
  checkTransportError();
  return ret;
}

// Sends 1 as the second argument and lets the caller choose whether stack offsets are wanted. The
// record is filled in place, and the result says only whether the transport worked.
bool CPUService_Server::GetProcInfo(GAdr adr, ProcInfoRecord* record, uint8_t wantStackOffsets) {
  Impl::GetProcInfo(adr, 1, wantStackOffsets, record, retryHandler, transportStatus);
  bool ok = checkTransportError();
  // Only the low 8 bits are kept, so 0x1234 becomes 0x34. This happens after a failed call as
  // well, so the record must be valid in either case.
  record->procSubCpu &= 0xFFu;
  return ok;
}

// Uses the same stub as GetProcInfo with both options at 0, and leaves procSubCpu exactly as it
// was received.
bool CPUService_Server::GetProcInfoNoDebug(GAdr adr, ProcInfoRecord* record) {
  Impl::GetProcInfo(adr, 0, 0, record, retryHandler, transportStatus);
  return checkTransportError();
}

bool CPUService_Server::GetProcInfoFromMangledName(const char* name, ProcInfoRecord* record) {
  Impl::GetProcInfoFromMangledName(name, record, retryHandler, transportStatus);
  return checkTransportError();
}

bool CPUService_Server::GetSpecialAdrs(SpecialAdrsRecord* specials) {
  Impl::GetSpecialAdrs(specials, retryHandler, transportStatus);
  return checkTransportError();
}

// The stub takes the saved-state level before the output pointer, the reverse of this signature.
// GetReg_Ind has the same difference.
uint32_t CPUService_Server::GetReg64_Ind(uint16_t reg, GAdr* val, uint32_t savedStateLevel) {
  uint32_t ret;
  Impl::GetReg64_Ind(reg, savedStateLevel, val, &ret, retryHandler, transportStatus);
  checkTransportError();
  return ret;
}

uint32_t CPUService_Server::GetReg_Ind(uint16_t reg, uint32_t* val, uint32_t savedStateLevel) {
  uint32_t ret;
  Impl::GetReg_Ind(reg, savedStateLevel, val, &ret, retryHandler, transportStatus);
  checkTransportError();
  return ret;
}

// Asks the host to write the register, whereas the PutReg handler serves a request coming the
// other way and passes it to the CPU layer.
uint32_t CPUService_Server::PutReg_Ind(uint16_t reg, uint32_t val) {
  uint32_t ret;
  Impl::PutReg_Ind(reg, val, &ret, retryHandler, transportStatus);
  checkTransportError();
  return ret;
}

uint32_t CPUService_Server::GetRegbyAdr_Ind(uint16_t adr, uint32_t* val) {
  uint32_t ret;
  Impl::GetRegbyAdr_Ind(adr, val, &ret, retryHandler, transportStatus);
  checkTransportError();
  return ret;
}

uint32_t CPUService_Server::PutRegbyAdr_Ind(uint16_t adr, uint32_t val) {
  uint32_t ret;
  Impl::PutRegbyAdr_Ind(adr, val, &ret, retryHandler, transportStatus);
  checkTransportError();
  return ret;
}

uint32_t CPUService_Server::WritePc_Ind(GAdr adr, uint8_t fDoItNow) {
  uint32_t ret;
  Impl::WritePc_Ind(adr, fDoItNow, &ret, retryHandler, transportStatus);
  checkTransportError();
  return ret;
}

GAdr CPUService_Server::AdjBpAdr_Ind(GAdr adr) {
  // Starts as the invalid address, so a call that stores nothing cannot be taken for a usable
  // breakpoint address.
  GAdr ret = gadr_invalid();
  Impl::AdjBpAdr_Ind(adr, &ret, retryHandler, transportStatus);
  checkTransportError();
  return ret;
}

uint32_t CPUService_Server::HasReadAccessToStackOrFramePointer(GAdr adr) {
  uint32_t ret;
  Impl::HasReadAccessToStackOrFramePointer(adr, &ret, retryHandler, transportStatus);
  checkTransportError();
  return ret;
}

uint32_t CPUService_Server::FTransferVectorCall_Ind(GAdr adr) {
  uint32_t ret;
  Impl::FTransferVectorCall_Ind(adr, &ret, retryHandler, transportStatus);
  checkTransportError();
  return ret;
}

// After a transport error the answer is 0, so a flag whose state could not be fetched reads as
// off.
uint8_t CPUService_Server::GetDebugFlag(uint32_t flag) {
  uint8_t ret;
  Impl::GetDebugFlag(flag, &ret, retryHandler, transportStatus);
  return checkTransportError() ? ret : 0;
}

uint32_t CPUService_Server::UsesHardwareFloatingPoint_Ind() {
  uint32_t ret;
  Impl::UsesHardwareFloatingPoint_Ind(&ret, retryHandler, transportStatus);
  checkTransportError();
  return ret;
}

// Initialize calls this before the CPU layer's own setup and skips that setup when it returns
// false. It can run more than once, since strings held from an earlier call are released before
// they are replaced.
bool CPUService_Server::GetCpuInfo() {
  CpuInfoOutput out;
  Impl::GetCpuInfo(&out, retryHandler, transportStatus);
  // Copied whatever the call gave: after a failure the fields hold the
  // stub's empty values.
  cpuType = out.cpuType;
  cpuMinorType = out.cpuMinorType;
  cpuMinorSeries = out.cpuMinorSeries;
  cpuCoProcType = out.cpuCoProcType;
  cpuEndian = out.cpuEndian;
  hostEndian = out.hostEndian;
  rmtOsType = out.rmtOsType;
  rmtOsMinorType = out.rmtOsMinorType;
  // The old name is freed first, then the new pointer is taken over without a copy.
  gen_hook_free(rmtServerName);
  rmtServerName = out.rmtServerName;
  // Set to null so that the string has a single owner, the server, once out goes away.
  out.rmtServerName = nullptr;
  fIsTraceCoreFile = out.fIsTraceCoreFile;
  coreInfo.cpuIndex = out.coreInfo.cpuIndex;
  gen_hook_free(coreInfo.name);
  // This name is duplicated, not taken over, so out.coreInfo keeps its own string. That is why its
  // pointer is not set to null as the two others are.
  coreInfo.name = gen_strdup(out.coreInfo.name);
  coreInfo.supportedAddressSize = out.coreInfo.supportedAddressSize;
  fileAddrMode = out.fileAddrMode;
  gen_hook_free(analyzeExecFileOutput);
  analyzeExecFileOutput = out.analyzeExecFileOutput;
  out.analyzeExecFileOutput = nullptr;
  // The target values start out equal to the ones just received, so each call of this function
  // replaces any change made to them since.
  targetCpuMinorType = cpuMinorType;
  targetCpuMinorSeries = cpuMinorSeries;
  targetCpuCoProcType = cpuCoProcType;
  // Checked last, because the fields are to be filled in either case; only the return value tells
  // the caller whether they came from a good call.
  return checkTransportError();
}

uint32_t CPUService_Server::GetSectionInfo(const char* sectionName, SectionInfoRecord* record) {
  uint32_t ret;
  Impl::GetSectionInfo(sectionName, record, &ret, retryHandler, transportStatus);
  // A transport error turns the answer into 0, so a nonzero result means that the call went
  // through. The section lookups that follow keep the same rule.
  return checkTransportError() ? ret : 0;
}

uint32_t CPUService_Server::GetSectionInfoFAdr(GAdr adr, uint8_t fPreferText, SectionInfoRecord* record) {
  uint32_t ret;
  Impl::GetSectionInfoFAdr(adr, fPreferText, record, &ret, retryHandler, transportStatus);
  return checkTransportError() ? ret : 0;
}

uint32_t CPUService_Server::GetSectionInfoList(SectionInfoList* sections) {
  uint32_t ret;
  Impl::GetSectionInfoList(sections, &ret, retryHandler, transportStatus);
  return checkTransportError() ? ret : 0;
}

// The context comes by value and the stub gets the address of this copy, so the caller's record
// cannot be changed through it.
uint32_t CPUService_Server::DoReg(uint32_t regnum, CntxRecord cntx, uint32_t* val) {
  uint32_t ret;
  Impl::DoReg(regnum, &cntx, val, &ret, retryHandler, transportStatus);
  return checkTransportError() ? ret : 0;
}

uint32_t CPUService_Server::ZentaSetCntx() {
  uint32_t ret;
  Impl::ZentaSetCntx(&ret, retryHandler, transportStatus);
  return checkTransportError() ? ret : 0;
}

uint32_t CPUService_Server::ProcessWriteRegister(uint16_t reg, uint32_t val) {
  uint32_t ret;
  Impl::ProcessWriteRegister(reg, val, &ret, retryHandler, transportStatus);
  return checkTransportError() ? ret : 0;
}

uint32_t CPUService_Server::DirectCommand(const char* command) {
  uint32_t ret;
  Impl::DirectCommand(command, &ret, retryHandler, transportStatus);
  // Failure gives -100 as an unsigned number, 0xFFFFFF9C, where the neighbouring wrappers give 0.
  // A caller can thus tell a failed transport from a command that answered 0.
  return checkTransportError() ? ret : uint32_t(-100);
}

// Returns the value the host reports as the old one, which lets a caller put the setting back
// later. After a transport error it returns 0, which looks the same as an old value of 0.
uint32_t CPUService_Server::Set_vfUseCache(uint32_t newValue) {
  uint32_t oldValue;
  Impl::Set_vfUseCache(newValue, &oldValue, retryHandler, transportStatus);
  return checkTransportError() ? oldValue : 0;
}

CntxRecord CPUService_Server::GetVCntx() {
  CntxRecord c;
  // Initialised before the call because the record is returned without regard to the transport
  // check, so a call that fills nothing still yields a defined record.
  init_CntxRecord(&c);
  Impl::GetVCntx(&c, retryHandler, transportStatus);
  checkTransportError();
  return c;
}

// Sends the address of the local copy. Unlike GetVCntx, it tells the caller whether the transport
// worked.
bool CPUService_Server::SetVCntx(CntxRecord acntx) {
  Impl::SetVCntx(&acntx, retryHandler, transportStatus);
  return checkTransportError();
}

uint32_t CPUService_Server::SubCpuFAdr_Ind(GAdr adr, uint32_t* pSubCpu) {
  uint32_t ret;
  Impl::SubCpuFAdr_Ind(adr, pSubCpu, &ret, retryHandler, transportStatus);
  return checkTransportError() ? ret : 0;
}

uint16_t CPUService_Server::AdrFReg_Ind(uint16_t reg) {
  uint16_t ret;
  Impl::AdrFReg_Ind(reg, &ret, retryHandler, transportStatus);
  checkTransportError();
  return ret;
}

// A result of 0 also covers a transport error, so begin should be used only when the result is
// nonzero.
uint32_t CPUService_Server::BeginOfEpilogueFromAdr(GAdr adr, GAdr* begin) {
  uint32_t ret;
  Impl::BeginOfEpilogueFromAdr(adr, begin, &ret, retryHandler, transportStatus);
  return checkTransportError() ? ret : 0;
}

GAdr CPUService_Server::TranslateAddress(uint8_t fToTarget, GAdr adr, uint32_t sc) {
  // Preset to the invalid address, which is what the caller gets if the stub stores no
  // translation. AdrFGlobal does the same for a name without an address.
  GAdr ret = gadr_invalid();
  Impl::TranslateAddress(fToTarget, adr, sc, &ret, retryHandler, transportStatus);
  checkTransportError();
  return ret;
}

GAdr CPUService_Server::AdrFGlobal(const char* name) {
  GAdr ret = gadr_invalid();
  Impl::AdrFGlobal(name, &ret, retryHandler, transportStatus);
  checkTransportError();
  return ret;
}

uint8_t CPUService_Server::IsFramePointerValid() {
  uint8_t ret;
  Impl::IsFramePointerValid(&ret, retryHandler, transportStatus);
  checkTransportError();
  return ret;
}

uint32_t CPUService_Server::AddReg(const RegInfoRecord* regInfo) {
  uint32_t ret;
  Impl::AddReg(regInfo, &ret, retryHandler, transportStatus);
  checkTransportError();
  return ret;
}

uint32_t CPUService_Server::GetUserDataFromState(uint32_t savedStateLevel, ValueBlock* userData) {
  uint32_t ret;
  Impl::GetUserDataFromState(savedStateLevel, userData, &ret, retryHandler, transportStatus);
  checkTransportError();
  return ret;
}

uint32_t CPUService_Server::GetSlopToPrevInst(GAdr adr) {
  uint32_t ret;
  Impl::GetSlopToPrevInst(adr, &ret, retryHandler, transportStatus);
  checkTransportError();
  return ret;
}

uint32_t CPUService_Server::GetDnmAttributeFromName(const char* name, int32_t scope, GAdr adr,
                                                    char** value) {
  uint32_t ret;
  Impl::GetDnmAttributeFromName(name, scope, adr, value, &ret, retryHandler, transportStatus);
  checkTransportError();
  return ret;
}

// The generic-saved-state calls wait without a limit under the object's
// own retry handler and report nothing.
uint32_t CPUService_Server::GetNumGenericSavedStates() {
  uint32_t ret;
  Impl::GetNumGenericSavedStates(&ret, nullptr, nullptr);
  checkTransportError();
  return ret;
}

uint32_t CPUService_Server::PushGenericSavedStateFromSavedState(uint32_t savedStateLevel) {
  uint32_t ret;
  Impl::PushGenericSavedStateFromSavedState(savedStateLevel, &ret, nullptr, nullptr);
  checkTransportError();
  return ret;
}

// The list is taken by reference and its address is sent, so it only has to stay alive until this
// call returns.
uint32_t CPUService_Server::PushGenericSavedState(const GenericSavedStateRegList& regs) {
  uint32_t ret;
  Impl::PushGenericSavedState(&regs, &ret, nullptr, nullptr);
  checkTransportError();
  return ret;
}

// Works out the start of a symbol from the text SbFNearest gives. With an offset in the text, the
// offset is subtracted from adr: for adr 0x1010 and text ending in "+0x10" the result is 0x1000.
// Without an offset but with a "(", adr itself is the start. Missing text, or text with neither
// mark, gives the invalid address.
GAdr CPUService_Server::symbolStartFAdr(GAdr adr, uint32_t fText, uint32_t fData, uint32_t fProcOnly) {
  GAdr result = gadr_invalid();
  const char* text = SbFNearest(adr, fText, fData, fProcOnly);
  if (!text) return result;
  // The last "+0x" of the text starts the offset.
  const std::string_view t(text);
  // Searched from the end because the symbol part may itself contain "+0x". In "a+0x4+0x10" the
  // offset is 0x10.
  const size_t at = t.rfind("+0x");
  const char* last = at == std::string_view::npos ? nullptr : text + at;
  if (last) {
    uint32_t low = 0, high = 0;
    // One past the match skips the plus sign, so the parser starts at "0x".
    gadr_parse_hex(last + 1, &low, &high);
    GAdr offset;
    // The high half is widened before the shift, which would otherwise lose it. A high half of 1
    // and a low half of 0x20 make 0x100000020.
    gadr_from_u64(&offset, uint64_t(high) << 32 | low);
    gadr_sub(&result, &adr, &offset);
  } else if (std::strchr(text, '(')) {
    result = adr;
  }
  return result;
}

// ---------------------------------------------------------------------------
// The current server's host calls

#define CPU_ON_CURRENT(preset, call) \
  do {                               \
    if (!currentServer) return preset; \
    return currentServer->call;      \
  } while (0)

// In these functions the macro does the whole job: it returns the preset if no server is current
// and otherwise the answer of the member function. A result of 0 can therefore also mean that no
// handler has made a server current yet.
uint32_t CPUSvc_HasReadAccess(GAdr adr, uint32_t space, uint32_t count, uint32_t cbSize) {
  CPU_ON_CURRENT(0, HasReadAccess(adr, space, count, cbSize));
}
// Takes the address by pointer, unlike the member function, so null is turned away before it is
// dereferenced. procBegin may be null, as the member function handles that.
uint8_t CPUSvc_SubCpuFTgAdr(const GAdr* adr, GAdr* procBegin) {
  if (!adr) return 0;
  CPU_ON_CURRENT(0, SubCpuFTgAdr(*adr, procBegin));
}
// If no server is current, word is left unwritten, so callers should test the result before
// reading it. The same holds for the other readers here.
uint32_t CPUSvc_AsmGetUint32(GAdr adr, uint32_t* word) { CPU_ON_CURRENT(0, AsmGetUint32(adr, word)); }
uint32_t CPUSvc_AsmGetUint16(GAdr adr, uint16_t* word) { CPU_ON_CURRENT(0, AsmGetUint16(adr, word)); }
uint32_t CPUSvc_AsmGetUint8(GAdr adr, uint8_t* word) { CPU_ON_CURRENT(0, AsmGetUint8(adr, word)); }
uint32_t CPUSvc_GetUint64(GAdr adr, uint32_t space, uint64_t* word) {
  CPU_ON_CURRENT(0, GetUint64(adr, space, word));
}
uint32_t CPUSvc_GetUint32(GAdr adr, uint32_t space, uint32_t* word) {
  CPU_ON_CURRENT(0, GetUint32(adr, space, word));
}
uint32_t CPUSvc_GetUint16(GAdr adr, uint32_t space, uint16_t* word) {
  CPU_ON_CURRENT(0, GetUint16(adr, space, word));
}
uint32_t CPUSvc_GetUint8(GAdr adr, uint32_t space, uint8_t* word) {
  CPU_ON_CURRENT(0, GetUint8(adr, space, word));
}
uint32_t CPUSvc_AsmGetUnrelocatedUint32(GAdr adr, uint32_t* word) {
  CPU_ON_CURRENT(0, AsmGetUnrelocatedUint32(adr, word));
}
uint32_t CPUSvc_AsmGetUnrelocatedUint16(GAdr adr, uint16_t* word) {
  CPU_ON_CURRENT(0, AsmGetUnrelocatedUint16(adr, word));
}
uint32_t CPUSvc_AsmGetUnrelocatedUint8(GAdr adr, uint8_t* word) {
  CPU_ON_CURRENT(0, AsmGetUnrelocatedUint8(adr, word));
}
uint8_t CPUSvc_SetQuietAccess(uint8_t quiet) { CPU_ON_CURRENT(0, SetQuietAccess(quiet)); }
// With no current server nothing is written to the target and the result is 0.
uint32_t CPUSvc_PutUint64(GAdr adr, uint32_t space, uint64_t word) {
  CPU_ON_CURRENT(0, PutUint64(adr, space, word));
}
uint32_t CPUSvc_PutUint32(GAdr adr, uint32_t space, uint32_t word) {
  CPU_ON_CURRENT(0, PutUint32(adr, space, word));
}
uint32_t CPUSvc_PutUint16(GAdr adr, uint32_t space, uint16_t word) {
  CPU_ON_CURRENT(0, PutUint16(adr, space, word));
}
uint32_t CPUSvc_PutUint8(GAdr adr, uint32_t space, uint8_t word) {
  CPU_ON_CURRENT(0, PutUint8(adr, space, word));
}
// Without a current server the buffer keeps its contents, just as it does when the member
// function's call fails.
uint32_t CPUSvc_AsmGetValueBlock(GAdr adr, uint32_t count, uint8_t size, uint8_t fQuiet, void* buffer) {
  CPU_ON_CURRENT(0, AsmGetValueBlock(adr, count, size, fQuiet, buffer));
}
uint32_t CPUSvc_GetValueBlock(GAdr adr, uint32_t space, uint32_t count, uint8_t size, void* buffer) {
  CPU_ON_CURRENT(0, GetValueBlock(adr, space, count, size, buffer));
}
uint32_t CPUSvc_PutValueBlock(GAdr adr, uint32_t space, uint32_t count, uint8_t size, const void* buffer) {
  CPU_ON_CURRENT(0, PutValueBlock(adr, space, count, size, buffer));
}
// The text lookups use null as their preset, matching the null the member functions give when no
// text was stored. One test in the caller covers both cases.
const char* CPUSvc_SbFRegPlusOffset(GAdr pc, uint32_t reg, uint32_t offset) {
  CPU_ON_CURRENT(nullptr, SbFRegPlusOffset(pc, reg, offset));
}
const char* CPUSvc_SbFReg(GAdr pc, uint32_t reg) { CPU_ON_CURRENT(nullptr, SbFReg(pc, reg)); }
const char* CPUSvc_uSbFNearest(GAdr adr, uint32_t fText, uint32_t fData, uint32_t fProcOnly, uint32_t fNoAddr) {
  CPU_ON_CURRENT(nullptr, uSbFNearest(adr, fText, fData, fProcOnly, fNoAddr));
}
const char* CPUSvc_SbFNearest(GAdr adr, uint32_t fText, uint32_t fData, uint32_t fProcOnly) {
  CPU_ON_CURRENT(nullptr, SbFNearest(adr, fText, fData, fProcOnly));
}
const char* CPUSvc_SbFRelocation(GAdr pc) { CPU_ON_CURRENT(nullptr, SbFRelocation(pc)); }
const char* CPUSvc_SbFStackOffset(GAdr pc, uint8_t fFp, int16_t offset) {
  CPU_ON_CURRENT(nullptr, SbFStackOffset(pc, fFp, offset));
}
const char* CPUSvc_SbFAdr(GAdr adr) { CPU_ON_CURRENT(nullptr, SbFAdr(adr)); }
const char* CPUSvc_SbFLabelAdr(GAdr adr) { CPU_ON_CURRENT(nullptr, SbFLabelAdr(adr)); }
const char* CPUSvc_SbFLAAdr(uint32_t x) { CPU_ON_CURRENT(nullptr, SbFLAAdr(x)); }

#undef CPU_ON_CURRENT

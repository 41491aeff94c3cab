// Start values, releases and member operations of the CPU service's
// records.

#include "cpu_records.h"

#include <cstring>
#include <initializer_list>

#include "cpu_protocol.h"
#include "gen_str.h"
#include "mt_vsprintf.h"

namespace {

// A context whose pc is the address 0 and whose six other addresses are
// invalid, every other field 0.
void set_call_context(CntxRecord* c) {
  // clear() leaves the addresses alone, so all seven are set here after it.
  c->clear();
  // The pc gets the valid address 0 here, whereas init_CntxRecord marks it invalid like the other
  // six.
  gadr_zero(&c->pc);
  for (GAdr* a : {&c->sp, &c->fp, &c->ap, &c->npc, &c->csp, &c->csa}) gadr_set_invalid(a);
}

// Returns a heap copy of n bytes that the receiving record then holds, or null when there is
// nothing to copy, so callers can test the pointer instead of both arguments.
uint8_t* copy_bytes(const uint8_t* bytes, uint32_t n) {
  if (!bytes || n == 0) return nullptr;
  uint8_t* p = static_cast<uint8_t*>(gen_hook_calloc(n, 1));
  std::memcpy(p, bytes, n);
  return p;
}

}  // namespace

// ---- Constructors -------------------------------------------------------------------

void CntxRecord::clear() {
  // Resets the counters, flags and saved-state fields only. The address members keep their values,
  // so a caller that wants a fully blank context must set those separately. Saved-state references
  // are zeroed, not freed.
  psr = savedStateLevel = 0;
  savedStates = 0;
  numSavedStates = maxSavedStates = genericSavedStateLevel = 0;
  genericSavedStates = 0;
  numGenericSavedStates = maxGenericSavedStates = 0;
  fVirtualFp = fUnknownSp = fUnknownFp = fEndOfStack = fEndOfMainStack = fSavesState = 0;
  traceStackHeight = 0;
  stackDiscontinuityType = 0;
  stackDiscontinuityExtra = 0;
}

InstRecord::InstRecord() { gadr_set_invalid(&adr); }
StackOffsetRecord::StackOffsetRecord() { gadr_set_invalid(&procOffset); }

ProcInfoRecord::ProcInfoRecord() {
  for (GAdr* a : {&procAdr, &procEndAdr, &procRomDelta, &procEndOfPrologue}) gadr_set_invalid(a);
}
// In these getters a nonzero 64-bit field wins and 0 there means "use the narrow field". With
// RSO64 = 0 and RSO = 16 the result is 16; with RSO64 = 0x100000000 the narrow field is ignored.
uint64_t ProcInfoRecord::getRSO() const { return RSO64 ? RSO64 : uint64_t(RSO); }
uint64_t ProcInfoRecord::getFrameSize() const { return frameSize64 ? frameSize64 : uint64_t(frameSize); }
uint64_t CallProcArgInfo::getByteSize() const { return byteSize64 ? byteSize64 : uint64_t(byteSize); }
uint64_t DoRegChipSpecificInput::getRSO() const { return RSO64 ? RSO64 : uint64_t(RSO); }
uint64_t DoRegChipSpecificInput::getFrameSize() const {
  return FRAME_SIZE64 ? FRAME_SIZE64 : uint64_t(FRAME_SIZE);
}

CallProcLocation::CallProcLocation() {
  gadr_set_invalid(&address);
  gadr_set_invalid(&copyAddress);
}

CallProcInput::CallProcInput() {
  gadr_set_invalid(&procAdr);
  gadr_set_invalid(&adrCall);
  set_call_context(&acntx);
  lang = 0xFFFFFFFFu;
}

CallProcOutput::CallProcOutput() {
  set_call_context(&retCntx);
  gadr_set_invalid(&spillAdr);
}

ConvertAssemblyInput::ConvertAssemblyInput() { gadr_set_invalid(&adr); }
// A constructed record starts with this flag at 1, while init_ConvertAssemblyOutput sets it to 0,
// so the two are not interchangeable.
ConvertAssemblyOutput::ConvertAssemblyOutput() { fDefaultOutputIsBigEndian = 1; }

SectionInfoRecord::SectionInfoRecord() {
  for (GAdr* a : {&begin, &end, &offset}) gadr_set_invalid(a);
}

FPReturnInfoOutput::FPReturnInfoOutput() { doNotCache = 1; }

// Gives each of the three fields its own copy, so each can be freed on its own. The old string is
// freed before name is copied, so name must not point at a string this record already holds.
void FPReturnInfoOutput::setRegName(const char* name) {
  for (char** t : {&hardwareReg, &regularReg, &usedReg}) {
    gen_hook_free(*t);
    *t = gen_strdup(name);
  }
}

SpecialAdrsRecord::SpecialAdrsRecord() {
  for (GAdr* a : {&adrStartLow, &adrStartHigh, &adrBreak, &adrBreak2, &adrCall, &adrCall2})
    gadr_set_invalid(a);
}

DisassembleInput::DisassembleInput() { gadr_set_invalid(&address); }
DisassembleInput::DisassembleInput(GAdr address_, uint32_t length_, const uint8_t* bytes)
    : address(address_), length(length_) {
  opcode = copy_bytes(bytes, length_);
  // Without a copied opcode the length drops to 0, so it never promises bytes that are not there.
  if (!opcode) length = 0;
}

MemSpaceInfo::MemSpaceInfo() { bytesPerAddressUnit = 1; }

RegInfoRecord::RegInfoRecord() {
  gadr_set_invalid(&regAdr);
  readPerms = writePerms = 3;
}
// Delegates first, so the address and permissions get their usual start values before the strings
// are copied. The caller keeps ownership of its four arguments.
RegInfoRecord::RegInfoRecord(const char* regName_, const char* tabName_, const char* grpName_,
                             const char* type_)
    : RegInfoRecord() {
  regName = gen_strdup(regName_);
  tabName = gen_strdup(tabName_);
  grpName = gen_strdup(grpName_);
  type = gen_strdup(type_);
}

ReadMemoryInput::ReadMemoryInput(uint32_t space_, GAdr addr_, uint8_t size_)
    : space(space_), addr(addr_), size(size_) {}
ReadBlockInput::ReadBlockInput(uint32_t space_, GAdr addr_, uint32_t count_, uint8_t size_)
    : space(space_), addr(addr_), count(count_), size(size_) {}
MemoryFormatsInput::MemoryFormatsInput(uint32_t space_) : space(space_) {}

// words holds n pairs, 2 * n values in all: address i is built from words[2 * i] and words[2 * i +
// 1], so i = 1 takes words[2] and words[3]. With n = 0 or a null words no array is allocated.
FormatMemoryInput::FormatMemoryInput(const char* formatName_, uint32_t space_, uint32_t n,
                                     const uint32_t* words, uint32_t addrsPerRow_)
    : space(space_), addrsPerRow(addrsPerRow_) {
  formatName = gen_strdup(formatName_);
  if (n && words) {
    addrs = static_cast<GAdr*>(gen_hook_calloc(n, sizeof(GAdr)));
    for (uint32_t i = 0; i < n; i++) addrs[i] = GAdr{words[2 * i], words[2 * i + 1]};
    // The count is set only once the array exists and is filled.
    numAddrs = n;
  }
}

ConvertFloatInput::ConvertFloatInput() { cb = 0xFFFFFFFFu; }

// ---- Destructors: what the record itself holds -------------------------------------------

#define CPU_RELEASING_DESTRUCTOR(T) \
  T::~T() { cpu_record_release(cpu_rec_##T, this); }
// The macro pastes the type name onto cpu_rec_, so this line passes cpu_rec_RegisterList to
// cpu_record_release. A type added to this list needs a constant of that form.
CPU_RELEASING_DESTRUCTOR(RegisterList)
CPU_RELEASING_DESTRUCTOR(InstList)
CPU_RELEASING_DESTRUCTOR(ProcInfoRecord)
CPU_RELEASING_DESTRUCTOR(ValueBlock)
CPU_RELEASING_DESTRUCTOR(CallProcArg)
CPU_RELEASING_DESTRUCTOR(CallProcInput)
CPU_RELEASING_DESTRUCTOR(CallProcOutput)
CPU_RELEASING_DESTRUCTOR(ConvertAssemblyInput)
CPU_RELEASING_DESTRUCTOR(ConvertAssemblyOutput)
CPU_RELEASING_DESTRUCTOR(SectionInfoRecord)
CPU_RELEASING_DESTRUCTOR(SectionInfoList)
CPU_RELEASING_DESTRUCTOR(CoreInfoRecord)
CPU_RELEASING_DESTRUCTOR(CpuInfoOutput)
CPU_RELEASING_DESTRUCTOR(FPReturnInfoOutput)
CPU_RELEASING_DESTRUCTOR(DisassembleInput)
CPU_RELEASING_DESTRUCTOR(DisassembleOutput)
CPU_RELEASING_DESTRUCTOR(MemSpaceInfo)
CPU_RELEASING_DESTRUCTOR(MemSpaceInfoList)
CPU_RELEASING_DESTRUCTOR(RegInfoRecord)
CPU_RELEASING_DESTRUCTOR(ReadBlockOutput)
CPU_RELEASING_DESTRUCTOR(MemoryFormatsOutput)
CPU_RELEASING_DESTRUCTOR(FormatMemoryInput)
CPU_RELEASING_DESTRUCTOR(FormatMemoryOutput)
CPU_RELEASING_DESTRUCTOR(AttrRecord)
CPU_RELEASING_DESTRUCTOR(AsmModeRecord)
CPU_RELEASING_DESTRUCTOR(AsmModeList)
CPU_RELEASING_DESTRUCTOR(ExchangeAttrsInput)
CPU_RELEASING_DESTRUCTOR(ExchangeAttrsOutput)
CPU_RELEASING_DESTRUCTOR(ConvertFloatInput)
CPU_RELEASING_DESTRUCTOR(GenericSavedStateReg)
CPU_RELEASING_DESTRUCTOR(GenericSavedStateRegList)
#undef CPU_RELEASING_DESTRUCTOR

StructReturnInput::~StructReturnInput() = default;
StructReturnOutput::~StructReturnOutput() = default;
RegSaveInfo::~RegSaveInfo() = default;

// ---- Generated initialisers ------------------------------------------------------------------

void init_CntxRecord(CntxRecord* r) {
  for (GAdr* a : {&r->pc, &r->sp, &r->fp, &r->ap, &r->npc, &r->csp, &r->csa}) gadr_set_invalid(a);
}
void init_InstRecord(InstRecord* r) { r->inst = 0; }
void init_StackOffsetRecord(StackOffsetRecord* r) {
  r->stackOffset = 0;
  r->regNum = 0;
}
void init_DoRegChipSpecificInput(DoRegChipSpecificInput* r) {
  r->current.clear();
  r->bottom.clear();
  r->RSM = r->RSO = r->FRSM = r->FRAME_SIZE = r->dadrRegBase = r->maskReg = 0;
  r->regNum = 0;
  r->hasInfo = r->hasFrameSize = 0;
  r->bt = 0;
  // Zero in the wide fields makes getRSO and getFrameSize fall back to the narrow ones.
  r->RSO64 = r->FRAME_SIZE64 = 0;
}
void init_DoRegChipSpecificOutput(DoRegChipSpecificOutput* r) {
  r->dadrRegBase = r->maskReg = 0;
  r->floatToDouble = r->floatToReal96 = r->regImageIsWordReversed = 0;
}
// Pointers are overwritten, not freed, so anything the record still holds must be released before
// this runs.
void init_ConvertAssemblyOutput(ConvertAssemblyOutput* r) {
  r->report = nullptr;
  r->length = 0;
  r->bytes = nullptr;
  r->fDefaultOutputIsBigEndian = 0;
}
void init_CpuInfoOutput(CpuInfoOutput* r) {
  r->cpuType = r->cpuMinorType = r->cpuMinorSeries = r->cpuCoProcType = 0;
  r->cpuEndian = r->hostEndian = 0;
  r->rmtOsType = r->rmtOsMinorType = 0;
  r->rmtServerName = nullptr;
  r->fIsTraceCoreFile = 0;
  r->fileAddrMode = 0;
  r->analyzeExecFileOutput = nullptr;
}
void init_SpecialAdrsRecord(SpecialAdrsRecord* r) { r->isVxWorks = 0; }
void init_RegSaveInfo(RegSaveInfo* r) {
  r->infoIsSet = 0;
  r->RSO = 0;
  r->FRAME_SIZE = 0;
}

// ---- AttrList ------------------------------------------------------------------------------------

AttrList::~AttrList() { clear(); }

// Appends copies of key and value, growing the array by one record. Duplicate keys are accepted,
// but find returns the earliest. When the array cannot grow, the result is 0 and the list is
// unchanged, because items is replaced only after the check.
int AttrList::add(const char* key, const char* value) {
  // The sum is done in 64 bits so that numItems + 1 cannot wrap.
  void* grown = gen_hook_realloc(items, int64_t((uint64_t(numItems) + 1) * sizeof(AttrRecord)));
  if (!grown) return 0;
  items = static_cast<AttrRecord*>(grown);
  // The new slot is raw memory, so the record is constructed in place before its fields are
  // assigned.
  AttrRecord* item = new (&items[numItems]) AttrRecord();
  item->key = gen_strdup(key);
  item->value = gen_strdup(value);
  numItems++;
  return 1;
}

int AttrList::addNumber(const char* key, int32_t number) {
  char text[16];
  // The longest text, "-2147483648", needs 12 bytes with its terminator.
  gen_snprintf(text, sizeof text, "%d", number);
  return add(key, text);
}

int AttrList::addFlag(const char* key, uint8_t flag) { return addNumber(key, flag); }

// On a match *value points at the list's own string, which may be null and lasts until clear().
// Without a match *value is untouched.
int AttrList::find(const char* key, const char** value) const {
  for (uint32_t i = 0; i < numItems; i++) {
    if (gen_strcmp_null(items[i].key, key) == 0) {
      *value = items[i].value;
      return 1;
    }
  }
  return 0;
}

// Reads the value as a signed 32-bit decimal and stores its bit pattern, so "-5" gives 0xFFFFFFFB.
// Parsing stops at the first non-digit, and text without digits yields 0 with a result of 1. Only
// a missing key or null value returns 0, leaving *out alone.
int AttrList::getUnsigned(const char* key, uint32_t* out) const {
  const char* v = nullptr;
  if (!find(key, &v) || !v) return 0;
  while (gen_isspace(static_cast<unsigned char>(*v))) v++;
  bool negative = false;
  if (*v == '+' || *v == '-') negative = *v++ == '-';
  uint64_t magnitude = 0;
  for (; *v >= '0' && *v <= '9'; v++) {
    magnitude = magnitude * 10 + uint64_t(*v - '0');
    // Capping just above 0x80000000 keeps long digit strings from overflowing while leaving that
    // magnitude exact, since -2147483648 is representable. "3000000000" is capped here and ends as
    // 2147483647.
    if (magnitude > 0x80000000ull) magnitude = 0x80000001ull;  // saturated
  }
  int64_t value;
  if (negative) value = magnitude > 0x80000000ull ? INT32_MIN : -int64_t(magnitude);
  else value = magnitude > 0x7FFFFFFFull ? INT32_MAX : int64_t(magnitude);
  *out = uint32_t(int32_t(value));
  return 1;
}

// Any nonzero number counts as set, so "2" and "-1" both give 1.
int AttrList::getFlag(const char* key, uint8_t* out) const {
  uint32_t v = 0;
  if (!getUnsigned(key, &v)) return 0;
  *out = v != 0;
  return 1;
}

// Frees the strings by hand because releasing the array does not run the records' destructors. The
// list ends empty and can be filled again, which assign relies on.
void AttrList::clear() {
  for (uint32_t i = 0; i < numItems; i++) {
    gen_hook_free(items[i].key);
    gen_hook_free(items[i].value);
    items[i].key = items[i].value = nullptr;
  }
  gen_hook_free(items);
  items = nullptr;
  numItems = 0;
}

int AttrList::assign(const AttrList& other) {
  // Clearing first would destroy the source when a list is assigned to itself.
  if (&other == this) return 1;
  clear();
  int ok = 1;
  // A failed add does not stop the loop. The result is then 0, the list may lack some entries, and
  // its former contents are already gone.
  for (uint32_t i = 0; i < other.numItems; i++)
    if (!add(other.items[i].key, other.items[i].value)) ok = 0;
  return ok;
}

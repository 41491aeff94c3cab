// Sweeps through the real exports with the test debugger: every one of the
// 84 requests with default fields (its inputs absent) and each reply's
// fields, and every one of the 71 host-function stubs calling the debugger
// with what the debugger received and what the stub decoded from its
// answer.  Both run against the service library of the core alone
// (CPUGenericService.so: the same code linked like the service library,
// without the AArch64 layers): its "ARM64Service_so" is the generic server,
// which reaches only GetCpuInfo, and its "CPUStubProbe_so" has one request
// that calls a chosen stub.
//
// No debugger here registers the trace host, so the service builds only
// the lines a log output asks for.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <unistd.h>

#include "dbg_host.h"

using namespace vekdbg;

namespace {

// Base options of the three tests here. The two that talk to the stub probe change only the
// service name afterwards, so library and trace setting stay the same throughout.
Options untraced() {
  Options o;
  o.library = VEK_DBG_GENERIC_LIBRARY;
  o.registerTrace = false;
  return o;
}

// Puts the separator before each copy except the first, so none trails: three copies of "0x0"
// joined by ", " give "0x0, 0x0, 0x0". A count of zero or less gives an empty string.
std::string repeat(const std::string& unit, int n, const std::string& sep) {
  std::string s;
  for (int i = 0; i < n; i++) s += (i ? sep : "") + unit;
  return s;
}

// Texts of the request sweep: Z<n> stands for n zero items of an array,
// CNTX for a context record of zeros.
std::string expand(std::string s) {
  // The reply text is compared whole, so names, order and spacing here must match exactly what the
  // reply's to_string writes for a context record.
  const std::string cntx =
      "{pc:0x0 sp:0x0 fp:0x0 ap:0x0 npc:0x0 csp:0x0 csa:0x0 psr:0x0 savedStateLevel:0x0 "
      "savedStates:0000000000000000 numSavedStates:0x0 maxSavedStates:0x0 genericSavedStateLevel:0x0 "
      "genericSavedStates:0000000000000000 numGenericSavedStates:0x0 maxGenericSavedStates:0x0 fEndOfStack:0x0 "
      "fEndOfMainStack:0x0 fVirtualFp:0x0 fUnknownSp:0x0 fUnknownFp:0x0 traceStackHeight:0x0 fSavesState:0x0 "
      "stackDiscontinuityType:0x0 stackDiscontinuityExtra:0x0}";
  // Each search starts again from the front of the string. The loop ends because the replacement
  // text does not itself contain the marker; a marker inside its own expansion would make it run
  // forever.
  for (size_t at; (at = s.find("CNTX")) != std::string::npos;) s.replace(at, 4, cntx);
  // The expansion adds the round brackets itself, so the table writes the bare marker as the
  // value, as in buffer:Z64.
  for (size_t at; (at = s.find("Z64")) != std::string::npos;) s.replace(at, 3, "(" + repeat("0x0", 64, ", ") + ")");
  for (size_t at; (at = s.find("Z83")) != std::string::npos;) s.replace(at, 3, "(" + repeat("0x0", 83, ", ") + ")");
  return s;
}

// What the generic server answers to every request whose inputs are all
// absent: the default hooks' results (-100 is 0xffffff9c, the invalid
// address all ones) and the dispatcher's presets of every other output.
const std::map<std::string, std::string>& request_replies() {
  // Built once on the first call and handed out by reference. A name entered twice would keep only
  // one entry, which the size check in the test would then show as a count below 84.
  static const std::map<std::string, std::string> m = {
      {"AdjBpAdr", "{errMsg:null ret:0xffffffffffffffff}"},
      {"AdrFEpilogue", "{ret:0xffffffffffffffff}"},
      {"AdrFPrologue", "{result:0xffffffffffffffff}"},
      {"AdrFStackFix", "{ret:0xffffffffffffffff}"},
      {"AdrFStackLie", "{ret:0xffffffffffffffff}"},
      {"AlignmentFSe", "{fNeedsInd:0x0 ret:0xffffff9c}"},
      {"CallAdrFReturnPc", "{ret:0xffffffffffffffff}"},
      {"CallProcedure",
       "{output:{memCopyArgs:0x0 numArgs:0x0 locations:[] reEntrant:{isReg:0x0 address:0xffffffffffffffff "
       "memCopyThisArg:0x0 fUser1:0x0 copyAddress:0xffffffffffffffff copySize:0x0 copyAlignment:0x0 "
       "bitShiftRight:0x0 inputArg:0x0 inputSize:0x0 inputOffset:0x0 inputSize64:0x0} retCntx:{pc:0x0 "
       "sp:0xffffffffffffffff fp:0xffffffffffffffff ap:0xffffffffffffffff npc:0xffffffffffffffff "
       "csp:0xffffffffffffffff csa:0xffffffffffffffff psr:0x0 savedStateLevel:0x0 savedStates:0000000000000000 "
       "numSavedStates:0x0 maxSavedStates:0x0 genericSavedStateLevel:0x0 genericSavedStates:0000000000000000 "
       "numGenericSavedStates:0x0 maxGenericSavedStates:0x0 fEndOfStack:0x0 fEndOfMainStack:0x0 fVirtualFp:0x0 "
       "fUnknownSp:0x0 fUnknownFp:0x0 traceStackHeight:0x0 fSavesState:0x0 stackDiscontinuityType:0x0 "
       "stackDiscontinuityExtra:0x0} failureReport:null fSpillArguments:0x0 spillReg:0x0 spillMax:0x0 "
       "spillAdr:0xffffffffffffffff fMultipleLocations:0x0} ret:0x0}"},
      {"CheckInstBreakable", "{ret:0x1}"},
      {"ConvertAssembly", "{output:{report:null length:0x0 bytes:() fDefaultOutputIsBigEndian:0x0} ret:0x0}"},
      {"ConvertBeforeStore", "{convert:0xffffff9c}"},
      {"ConvertFloat", "{output:{values:{buffer:Z64}} ret:0x0}"},
      {"ConvertReal96", "{result:0x0}"},
      {"CpuName", "{ret:0x0}"},
      {"DelaySlotSize", "{ret:0x0}"},
      {"DisabledInstructions", "{ret:0xffffff9c}"},
      {"DisassembleOpcode", "{output:{disassembly:null actualLength:0xffffff9c}}"},
      {"DispUnknownParams", "{message:null ret:0x0}"},
      {"DoRegChipSpecific",
       "{output:{adrRet:0xffffffffffffffff dadrRegBase:0x0 maskReg:0x0 floatToDouble:0x0 floatToReal96:0x0 "
       "regImageIsWordReversed:0x0} foundReg:0xffffff9c}"},
      {"DoRegPost", "{adrRet:0xffffffffffffffff foundIt:0xffffff9c}"},
      {"DoRegPre", "{adrRet:0xffffffffffffffff foundIt:0xffffff9c}"},
      {"DoubleFReal96", "{dbl:-1}"},
      {"EncodeCurrentMemorySpaceIntoAddr", "{ret:0x0}"},  // its own addr (absent: 0)
      {"ExchangeAttrs",
       "{output:{cpuServiceAttrs:{numItems:0xc items:[{key:\"USES_SCOPE_FPUTYPE\" value:\"1\"}, "
       "{key:\"NO_TARGETID\" value:\"1\"}, {key:\"KNOWS_ABOUT_ADDREXTMODE\" value:\"1\"}, "
       "{key:\"KNOWS_ABOUT_VECTOR_MEM_MODEL\" value:\"1\"}, {key:\"USES_ASM_MODES\" value:\"0\"}, "
       "{key:\"USES_STACK_OFFSETS_IN_PROC_INFO\" value:\"0\"}, {key:\"USES_GENERIC_SAVED_STATES\" value:\"0\"}, "
       "{key:\"USES_STACK_DISCONTINUITY_REASONS\" value:\"0\"}, {key:\"SUPPORT_WORD_REVERSAL_FOR_REG_IMAGE\" "
       "value:\"0\"}, {key:\"IGNORES_FSAFEINST_INST\" value:\"1\"}, {key:\"HAS_TAILCALL_FIXES\" value:\"0\"}, "
       "{key:\"WANTS_EXTRATYPEINFO_IN_VALFREG\" value:\"0\"}]}}}"},
      {"FAtCall", "{result:0xffffff9c}"},
      {"FAtReturn", "{result:0xffffff9c}"},
      {"FAtTailCall", "{result:0xffffff9c}"},
      {"FEpilogueCall", "{ret:0x0}"},
      {"FKeepStepping", "{ret:0xffffff9c}"},
      {"FPrologueCall", "{ret:0x0}"},
      {"FSafeInst", "{dest_adr:0xffffffffffffffff fJumpIndirect:0x0 ret:0xffffff9c}"},
      {"FUnsafeInstToMakeProcCall", "{ret:0xffffff9c}"},
      {"FormatMemory", "{output:{numStrings:0x0 strings:[]} ret:0x0}"},
      {"FormatRegister", "{buf:null ret:0x0}"},
      {"GeneralStubCallRedirect", "{pEventualDest:0xffffffffffffffff result:0x0}"},
      {"GetChipName", "{chipName:null clearRgOffsets:0x0 ret:0x0}"},
      {"GetCpuMode", "{mode:0x0 is_user:0x0 ret:0x0}"},
      {"GetFPReturnInfo",
       "{output:{hardwareReg:null regularReg:null doubleReg:null ldoubleReg:null doSpecial:0x0 doNotCache:0x1 "
       "fUser1:0x0 fUser2:0x0 usedReg:null isSpecialDouble:0x0} ret:0x0}"},
      {"GetFunctionTable", "{result:{implemented:Z83}}"},
      {"GetInitSp", "{val:0xffffffffffffffff ret:0x0}"},
      {"GetMemoryFormats", "{output:{numFormats:0x0 formats:[]} ret:0x0}"},
      {"GetMemorySpaceInfo", "{memspaces:{count:0x0 list:[]} ret:0xffffff9c}"},
      {"GetReg", "{val:0x0 ret:0x0}"},
      {"GetRegisterGroup", "{registers:{count:0x0 list:[] fTargetEndian:0x0} ret:0x0}"},
      {"GetRegularReturnReg", "{name:null ret:0x0}"},
      {"GetStaticLinkRegister", "{regName:null ret:0x0}"},
      {"GetStructReturnRegs", "{registers:{count:0x0 list:[] fTargetEndian:0x0} maxSize:0x0 ret:0xffffff9c}"},
      {"InitAdditionalRegs", "{ret:0x0}"},
      {"InitCpu",
       "{cpu:{family:0x0 memModel:{fSeparateAndOverlappingTextAndDataMemories:0x0 bytesPerAddress:0x0 "
       "bytesPerRegister:0x0 bytesPerVectorRegister:0x0 bytesPerTextAddressUnit:0x0 bytesPerDataAddressUnit:0x0 "
       "bytesPerTextWord:0x0 bytesPerDataWord:0x0 bytesPerChar:0x0 bytesPerShort:0x0 bytesPerInt:0x0 "
       "bytesPerLong:0x0 bytesPerLongLong:0x0 bytesPerFloat:0x0 bytesPerDouble:0x0 bytesPerLongDouble:0x0 "
       "vectorRegEndian:0x0 vectorValInMemEndian:0x0} cbDataPointer:0x0 cbTextPointer:0x0 cbAddress:0x0 "
       "cbRegister:0x0 cb64bitReg:0x0 cbFpRegister:0x0 PcRegNo:0x0 FpRegNo:0x0 SpRegNo:0x0 ApRegNo:0x0 "
       "CsaRegNo:0x0 cbChar:0x0 cbShort:0x0 cbInt:0x0 cbLong:0x0 cbLongLong:0x0 cbFloat:0x0 cbDouble:0x0 "
       "cbLDouble:0x0 bigEndian:0x0 alignment:0x0 fpc:0x0 stackalign:0x0 instBp:0x0 cbBp:0x0 InstUnits:0x0 "
       "InstLen:0x0 instNil:0x0 fApIsFp:0x0 fClearFp:0x0 fIntegerOffsets:0x0 fResumeWithPc:0x0 fSetBitHigh:0x0 "
       "fIntBasedSet:0x0 fCharIsUnsigned:0x0 fUsesFp:0x0 fStackGrowsUp:0x0 fUsesCspForStackDifferentiation:0x0 "
       "fInitialized:0x0 fCodeCrossEndian:0x0 fCodeCrossEndianSet:0x0 addrExtMode:0x0} clearRgOffsets:0x0}"},
      {"Initialize", "{success:0x1}"},
      {"InitializeInstInfo", "{}"},
      {"InstLenFAdr", "{ret:0xffffff9c}"},
      {"IsMMUEnabled", "{ret:0xffffff9c}"},
      {"LinkageTableStubCallFromLinuxKernelModule", "{pEventualDest:0xffffffffffffffff result:0x0}"},
      {"NextFrame", "{regcntx:CNTX ret:0x0}"},
      {"OffsetRegisterNumber", "{newReg:0x0 ret:0x0}"},
      {"PrintInstruction", "{message:null length:0x0 fSkipCaching:0x0 result:0x0}"},
      {"ProcessInstInfo", "{ret:0x0}"},
      {"PutReg", "{ret:0x0}"},
      {"QueryAsmMode", "{modes:{count:0x0 data:[]} ret:0x1}"},
      {"ReEntrantFBt", "{output:0x0}"},
      {"ReadBlock", "{output:{resultsize:0x0 result:()} ret:0x0}"},
      {"ReadMemory", "{output:{v64:0x0} ret:0x0}"},
      {"ReadOnlyReg", "{ret:0xffffff9c}"},
      {"ReadPc", "{retcntx:CNTX ret:0x0}"},
      {"Real96FDouble", "{real:{vals:(0xffffffff, 0xffffffff, 0xffffffff)}}"},
      {"RegNotSavedAcrossCLPC", "{ret:0xffffff9c}"},
      {"RegSaveInfoFAdr", "{RSM:0x0 RSO:0x0 FRSM:0x0 FRAME_SIZE:0x0 ret:0xffffff9c info:{infoIsSet:0x0 RSO:0x0 FRAME_SIZE:0x0}}"},
      {"RegisterPreserved", "{ret:0xffffff9c}"},
      {"ResetAsmMode", "{ret:0x1}"},
      {"RestoreState", "{ret:0x0}"},
      {"RetFSp", "{result:0xffffffffffffffff}"},
      {"SavePcFp", "{ret:0x0}"},
      {"SaveState", "{userStuff:{numBytes:0x0 block:()} ret:0x0}"},
      {"SetAsmMode", "{ret:0x1}"},  // an absent name matches the first unnamed entry
      {"SetCallProc", "{ret:0x0}"},
      {"SetCntx", "{regcntx:CNTX ret:0x0}"},
      {"SetCpuInfo", "{cpuType:0x0 cpuMinorType:0x0 cpuMinorSeriesType:0x0 cpuCoProcType:0x0 ret:0x0}"},
      {"StoreReg", "{ret:0xffffff9c}"},
      {"StructReturnValFReg", "{out:{values:{buffer:Z64}} ret:0xffffff9c}"},
      {"SubCpuFAdr", "{subCpu:0x0 ret:0x0}"},
      {"UsesHardwareFP", "{ret:0xffffff9c}"},
      {"ValFReg", "{values:{buffer:Z64} doConvert:0x0 ret:0xffffff9c}"},
      {"WritePc", "{cntxOut:CNTX ret:0x0}"},
  };
  return m;
}

// Calls each request of the catalogue by name alone, over one open debugger, and compares the
// whole reply as text. Equal counts on both sides plus a lookup for each name mean that, as long
// as the catalogue's names are distinct, no entry of the table stays unused.
TEST(Sweep, EveryRequestWithDefaultFieldsAnswersItsDefaults) {
  Debugger d(untraced());
  std::string err;
  ASSERT_TRUE(d.open(&err)) << err;
  const auto& expected = request_replies();
  // The literal counts make a request added to or dropped from the catalogue fail here, before the
  // per-request comparison begins.
  ASSERT_EQ(d.catalogue().requests().size(), 84u);
  ASSERT_EQ(expected.size(), 84u);
  for (const auto& r : d.catalogue().requests()) {
    // Adds the request's name to any failure in this pass of the loop, since the checks below are
    // the same lines for all requests.
    SCOPED_TRACE(r.name);
    // Must come before the call: the host-call count checked at the end of this pass is meant to
    // cover this request only.
    d.clear_host_calls();
    // The assertions on the reply and on the lookup guard the dereferences that follow. Either one
    // failing leaves the whole test, so later requests are then not tried.
    auto reply = d.call(r.name);
    ASSERT_TRUE(reply);
    auto it = expected.find(r.name);
    ASSERT_NE(it, expected.end());
    // Only the expected side is expanded; the reply is taken as it prints.
    EXPECT_EQ(reply->to_string(), expand(it->second));
    // Every output of the format travels, in format order.
    ASSERT_EQ(reply->fields().size(), r.outputs.size());
    // The size assertion just above keeps this index inside the reply's field list. Names are
    // compared by position, so a swapped pair fails even if both values are equal.
    for (size_t i = 0; i < r.outputs.size(); i++) EXPECT_EQ(reply->fields()[i].first, r.outputs[i].name);
    // Only Initialize calls the debugger on the generic server.
    EXPECT_EQ(d.host_calls().size(), r.name == "Initialize" ? 1u : 0u);
  }
  // Protocol problems are gathered across all the calls and reported one failure each, after the
  // loop, so that one of them does not hide another.
  for (const auto& p : d.problems()) ADD_FAILURE() << "protocol: " << p;
}

// ---- the host-function stubs ---------------------------------------------

// Distinct answers for the outputs of host function row r, made from the
// debugger's own field definitions: integers from the row and the field's
// position, texts the function's name, every record field filled, lists of
// one element.
Value answer_for(const std::vector<FieldDef>& defs, uint64_t seed, const std::string& name);

// Makes a value of the field's kind from the seed, with a different base for most kinds, so that a
// field decoded with the wrong width or from the wrong place is likely to show in the text.
// Records and lists recurse, through answer_for or directly.
Value value_for(const FieldType& t, uint64_t seed, const std::string& name) {
  switch (t.kind) {
    // Masking keeps the value in one byte with its top bit clear. Seeds 128 apart therefore give
    // the same value: 5 and 133 both yield 5.
    case FieldType::Kind::U1: return Value::u(seed & 0x7f);
    // The result lies between 0x2000 and 0x2fff, so it needs both bytes; seed 33 gives 0x2021.
    case FieldType::Kind::U2: return Value::u(0x2000 + (seed & 0xfff));
    case FieldType::Kind::U4: return Value::u(0x40000000 + seed);
    // The top bit is set, so cutting the value to 32 bits would lose it visibly; seed 33 gives
    // 0x8000000000000021.
    case FieldType::Kind::U8: return Value::u(0x8000000000000000ull + seed);
    // Halves are exact in binary, so the value survives the trip without rounding: seed 33 gives
    // 33.5.
    case FieldType::Kind::R8: return Value::real(double(seed) + 0.5);
    case FieldType::Kind::Str: return Value::str(name + std::to_string(seed));
    case FieldType::Kind::Addr: return Value::addr(0xA0000000ull + seed);
    // The base does not fit in 32 bits, unlike the one for addresses, so a handle cut to four
    // bytes would differ.
    case FieldType::Kind::Handle: return Value::handle(0x4800000000ull + seed);
    // Multiplying by 16 spreads neighbouring records apart: those at seeds 3 and 4 start their
    // fields at 48 and 64, which keeps their seeds from overlapping up to 16 fields each.
    case FieldType::Kind::Record: return answer_for(t.fields, seed * 16, name);
    case FieldType::Kind::List:
      // The element gets seed + 1, not the list's own seed. A list type with no element definition
      // still gets one item, a default Value.
      return Value::list({t.element ? value_for(*t.element, seed + 1, name) : Value()});
    // The length comes from the type, so the array is filled to exactly the size the format
    // states. Items count up from the seed and wrap to 0 after 127.
    case FieldType::Kind::FixedArray: {
      std::vector<uint64_t> items(t.fixedCount);
      for (size_t i = 0; i < items.size(); i++) items[i] = (seed + i) & 0x7f;
      return Value::array(items);
    }
    // Two items, where a list has one, so the count that goes with the array is 2.
    case FieldType::Kind::DynArray: return Value::array({seed & 0x7f, (seed + 1) & 0x7f});
  }
  return Value();
}

// Field i takes seed + i. In row 10 the field at position 2 gets seed 12, and if it is a record
// its own fields start at 12 * 16 = 192.
Value answer_for(const std::vector<FieldDef>& defs, uint64_t seed, const std::string& name) {
  Value r = Value::rec();
  for (size_t i = 0; i < defs.size(); i++) {
    // A count field is written from its list or array.
    bool isCount = false;
    // Searches only the definitions of this same record level, looking for a list or array that
    // names the field as its count.
    for (const auto& other : defs)
      if ((other.type.kind == FieldType::Kind::List || other.type.kind == FieldType::Kind::DynArray) &&
          other.type.countField == defs[i].name)
        isCount = true;
    // The position i also advances over a skipped count field, so the seeds of the fields after it
    // do not shift.
    if (!isCount) r[defs[i].name] = value_for(defs[i].type, seed + i, name);
  }
  return r;
}

// One expected row for each host function. The test reads the table by the same index as the host
// functions sorted by name, so its rows must keep that order.
struct StubCase {
  const char* name;
  const char* inputs;   // as the debugger decoded them
  const char* outputs;  // as the stub decoded the debugger's answer
};

#include "sweep_stub_cases.inc"

// Each pass sends a row number to the probe, whose stub calls back into the debugger. The handler
// answers with values made from that row, the stub decodes them, and the probe returns the decoded
// text in errMsg. Both directions of each stub are thus checked by one request.
TEST(Sweep, EveryHostStubCallsTheDebugger) {
  Options o = untraced();
  // Replaces the generic server with the probe, which must be chosen before the debugger is
  // constructed from these options.
  o.service = "CPUStubProbe_so";
  Debugger d(o);
  std::string err;
  ASSERT_TRUE(d.open(&err)) << err;
  const auto& hosts = d.catalogue().hosts();
  ASSERT_EQ(hosts.size(), 71u);
  // Pointers into the debugger's catalogue, so they hold only while it lives and its host list is
  // unchanged. Sorting them leaves the catalogue's own order alone.
  std::vector<const MessageFormat*> rows;
  for (const auto& h : hosts) rows.push_back(&h);
  // This order is the contract of the test: the row sent to the probe, the seed of the answer and
  // the index into the expected table are all positions in it.
  std::sort(rows.begin(), rows.end(), [](auto* a, auto* b) { return a->name < b->name; });
  for (size_t r = 0; r < rows.size(); r++) {
    const MessageFormat* f = rows[r];
    // The handler runs long after this loop, so it copies the pointer and the row; capturing them
    // by reference would leave both dangling. The row is the seed, which makes answers differ
    // between host functions.
    d.handlers()[f->name] = [f, r](Debugger&, const HostCall&) { return answer_for(f->outputs, r, f->name); };
  }
  // Guards the indexing of the table below, which is done with positions of the sorted rows.
  ASSERT_EQ(std::size(kStubCases), 71u);
  for (size_t r = 0; r < rows.size(); r++) {
    SCOPED_TRACE(rows[r]->name);
    d.clear_host_calls();
    // The address input is not used as an address here: it carries the number of the stub to call.
    auto reply = d.call("AdjBpAdr", Value::rec({{"adr", Value::addr(r)}}));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->get("ret").as_addr(), 0u);  // the call's status code
    // Exactly one call is required before the first is read below; a stub that called twice or not
    // at all stops the test here.
    ASSERT_EQ(d.host_calls().size(), 1u);
    const HostCall& c = d.host_calls()[0];
    // Compared with the table first and with the sorted catalogue next, so a table out of order is
    // told apart from a stub that called the wrong function.
    EXPECT_EQ(c.name, kStubCases[r].name);
    EXPECT_EQ(c.name, rows[r]->name);  // the stub used the id this side gave the row
    // Type and flags are expected to be equal for all the stubs, so they are literals here and not
    // columns of the table.
    EXPECT_EQ(c.type, 15u);
    EXPECT_EQ(c.flags, 0x41u);
    EXPECT_EQ(c.inputs.to_string(), kStubCases[r].inputs);
    EXPECT_EQ(reply->get("errMsg").as_str(), kStubCases[r].outputs);
  }
  for (const auto& p : d.problems()) ADD_FAILURE() << "protocol: " << p;
}

// Runs one stub call and one Initialize with logging on, then looks for the expected lines in the
// file. The four directions (RECV and SEND, of requests and host calls, and REPLY) are told apart
// by their prefix.
TEST(Sweep, LinesOfALogWithAnOutputAreWrittenInFull) {
  // The probe server writes its protocol lines to the file VEK_PROBE_LOG
  // names; no trace host is registered, the lines are built all the same.
  char path[] = "/tmp/vekdbg_log_XXXXXX";
  // mkstemp writes the final name over the X characters, which is why the path is a writable array
  // and not a pointer to a literal.
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // Only the name is needed from here on, since the probe is told the file by its path.
  close(fd);
  // Set before the debugger is opened so that the probe finds it at start; the last argument
  // replaces any value already present.
  setenv("VEK_PROBE_LOG", path, 1);
  {
    // The inner block ends the debugger's life before the log is read back.
    Options o = untraced();
    o.service = "CPUStubProbe_so";
    Debugger d(o);
    std::string err;
    ASSERT_TRUE(d.open(&err)) << err;
    // Cleared right after opening, so that a debugger opened later in this process does not
    // inherit the log file.
    unsetenv("VEK_PROBE_LOG");
    uint32_t row = 0;
    std::vector<const MessageFormat*> rows;
    for (const auto& h : d.catalogue().hosts()) rows.push_back(&h);
    std::sort(rows.begin(), rows.end(), [](auto* a, auto* b) { return a->name < b->name; });
    while (row < rows.size() && rows[row]->name != "GetUint64") row++;
    // The search stops at the end of the list when the name is not found, and this turns that case
    // into a failure before the row is used.
    ASSERT_LT(row, rows.size());
    // Places eight known bytes at the address this row's stub will read. No handler is set in this
    // test, so the answer comes from the target model. For row 33 the address is 0x400000 + 0x2100
    // = 0x402100.
    d.target().map(0, 0x400000 + 0x100 * row, {1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_TRUE(d.call("AdjBpAdr", Value::rec({{"adr", Value::addr(row)}, {"slopToEnd", Value::u(4)}})));
    // Initialize makes a host call of its own, which puts the GetCpuInfo answer looked for below
    // into the log.
    ASSERT_TRUE(d.call("Initialize"));
    // Ends the service before the file is read, so that the log is complete by then.
    d.shutdown();
  }
  std::ifstream in(path);
  // The extra brackets around the first iterator keep the line from being parsed as a function
  // declaration.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Removed before the checks, which need only the text in memory, so a failed check leaves no
  // file behind.
  unlink(path);
  // Row 33 shows as 0x21, and the input that was not given shows as 0x0. The closing newline in
  // the pattern proves that nothing follows the last field.
  EXPECT_NE(text.find("RECV: AdjBpAdr: adr:0x21, slopToBegin:0x0, slopToEnd:0x4\n"), std::string::npos) << text;
  // GetUint64 is row 33: its address input is 0x400000 + 0x100 * 33.
  EXPECT_NE(text.find("SEND: GetUint64: adr:0x402100, space:0x32002101\n"), std::string::npos) << text;
  // Bytes 1 to 8 read as a little-endian word give 0x0807060504030201, printed without its leading
  // zero.
  EXPECT_NE(text.find("RECV: GetUint64: word:0x807060504030201, ret:0x1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("REPLY: AdjBpAdr: errMsg:\"word:0x807060504030201, ret:0x1\", ret:0x0\n"),
            std::string::npos) << text;
  // These last two patterns stop inside the record, so they check how the line begins and not its
  // remaining fields.
  EXPECT_NE(text.find("RECV: GetCpuInfo: output:{cpuType:0x0 "), std::string::npos) << text;
  EXPECT_NE(text.find("RECV: Initialize: cpu:{family:0 memModel:{"), std::string::npos) << text;
}

}  // namespace

// The CpuInfo library loader and its decode cache, against small test
// libraries of each interface version.  The loader keeps one library per
// process, so every case runs in a child of its own; a child reports
// "FAIL <line>" for each check that does not hold.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "child.h"
#include "disvask.h"
#include "gen_host.h"
#include "indcpuinfo.h"
#include "memhost.h"

namespace {

// Mirrors the struct of the same name in fake_cpuinfo.cpp field for field. The two sides share no
// header and stats_of casts the library's pointer to this type, so a change of order, type or
// array size must be made in both.
struct FakeStats {
  int disassembleCalls;
  int queries[32];
  uintptr_t lastArg[32];
  uint64_t lastAddress;
  int lastLength;
};

// A check in a child can only report through its output: the parent searches that text for FAIL. A
// failed check does not stop the child, so code that needs a pointer has to guard it again.
#define CHECKP(cond) \
  do {               \
    if (!(cond)) std::printf("FAIL %d: %s\n", __LINE__, #cond); \
  } while (0)

std::string variant_dir(const char* variant) { return std::string(FAKE_CPUINFO_DIR) + "/" + variant; }

// Runs fn in a child with the program directory set to the variant's.
vektest::ChildResult in_variant(const char* variant, const std::function<void()>& fn) {
  return vektest::run_in_child(
      [&] {
        // The loader looks for its library below the program directory, so this must be set before
        // fn makes the first load.
        gen_setprogdir(variant_dir(variant).c_str());
        fn();
        std::fflush(stdout);
      },
      true);
}

// Reads the counters of the very library the loader opened, by looking the symbol up through its
// handle. Each variant exports fake_stats, even the one with only the old entry points, so the
// result of dlsym is called directly. Without a loaded library the answer is null.
FakeStats* stats_of(CpuInfoLib* d) {
  using Fn = FakeStats* (*)();
  return d && d->handle ? reinterpret_cast<Fn>(dlsym(d->handle, "fake_stats"))() : nullptr;
}

// Both checks are needed: a failed CHECKP leaves the exit code at 0, and a child that crashes may
// have printed no FAIL.
void expect_clean(const vektest::ChildResult& r) {
  EXPECT_EQ(r.exit_code, 0) << r.both;
  EXPECT_EQ(r.both.find("FAIL"), std::string::npos) << r.both;
}

TEST(CpuInfoLoader, OneDescriptorPerProcessAndASecondArchitectureIsFatal) {
  auto r = in_variant("v7", [] {
    CpuInfoLib* a = load_cpuinfo("arm64");
    CHECKP(a != nullptr);
    CHECKP(load_cpuinfo("arm64") == a);
    // The fake library writes only version and fetch_max_len here (16 from version 5 on). It
    // leaves size and address_mask alone, so 576 and the all-ones mask are the loader's own
    // values.
    CHECKP(a && a->version == 7 && a->size == 576 && a->fetch_max_len == 16);
    CHECKP(a && a->address_mask == ~0ull && std::string(a->arch) == "arm64");
    CHECKP(a && std::string(a->path) == variant_dir("v7") + "/64_cpu_arm64.so");
    // The next call is expected to end the process. Flushing first lets the FAIL lines from above
    // reach the parent however it ends.
    std::fflush(stdout);
    load_cpuinfo("sh");
    std::printf("not stopped\n");
  });
  // The stop must be the table assertion itself: exit code 1, its text in the output, and nothing
  // printed after the second load.
  EXPECT_EQ(r.exit_code, 1) << r.both;
  EXPECT_NE(r.both.find("index < (sizeof(cpuinfolst)/sizeof((cpuinfolst)[0]))"), std::string::npos) << r.both;
  EXPECT_EQ(r.both.find("FAIL"), std::string::npos) << r.both;
  EXPECT_EQ(r.both.find("not stopped"), std::string::npos);
}

TEST(CpuInfoLoader, InterfaceVersions) {
  struct Case {
    const char* variant;
    const char* arch;
    bool accepted;
    const char* message;  // part of what is printed, or "" for nothing
  };
  // Acceptance depends on the architecture as well as the version: arm64 is accepted with versions
  // 4, 5 and 6, while sh is refused with both 4 and 6. A library whose initialisation answers 0 is
  // refused without a message.
  const Case cases[] = {
      {"v6", "arm64", true, ""},
      {"v5", "arm64", true, ""},
      {"v4", "arm64", true, ""},
      {"v4", "sh", false, "\"64_cpu_sh.so\" has version 4, which is no longer supported"},
      {"v6", "sh", false, "\"64_cpu_sh.so\" has version 6, which is no longer supported"},
      {"v3", "arm64", false, "\"64_cpu_arm64.so\" has version 3, which is no longer supported"},
      {"old", "arm64", false, "\"64_cpu_arm64.so\" has version 1, which is no longer supported"},
      {"initfail", "arm64", false, ""},
      {"missing", "arm64", false, "Error loading CpuInfo library \""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variant) + " " + c.arch);
    auto r = in_variant(c.variant, [&] {
      CpuInfoLib* d = load_cpuinfo(c.arch);
      std::printf("accepted %d\n", d != nullptr);
      if (!d) return;
      // "adapted" tells whether the loader put cpuinfo_query_adapter in place of the library's own
      // query function. It is expected for versions 4 and 5, and not for 6.
      std::printf("fetch %d mask %016llx adapted %d\n", d->fetch_max_len,
                  (unsigned long long)d->address_mask, d->query == &cpuinfo_query_adapter);
    });
    EXPECT_EQ(r.exit_code, 0) << r.both;
    EXPECT_NE(r.both.find(c.accepted ? "accepted 1" : "accepted 0"), std::string::npos) << r.both;
    const std::string v = c.variant;
    if (*c.message) {
      EXPECT_NE(r.both.find(c.message), std::string::npos) << r.both;
    } else if (!c.accepted) {
      // Comparing the whole output, rather than searching it, proves that the refusal printed
      // nothing.
      EXPECT_EQ(r.both, "accepted 0\n");
    }
    if (v == "v4" && c.accepted) {  // fetch length and mask from queries 16 and 17
      // Query 17 answers with the address bits to drop, so the mask is the complement:
      // 0xFF00000000000000 becomes 00ffffffffffffff. The 8 is the answer to query 16.
      EXPECT_NE(r.both.find("fetch 8 mask 00ffffffffffffff adapted 1"), std::string::npos) << r.both;
    } else if (v == "v6" && c.accepted) {
      // From version 5 on the library fills in fetch_max_len itself and refuses queries 16 and 17,
      // so the length is 16 and the mask keeps all its bits.
      EXPECT_NE(r.both.find("fetch 16 mask ffffffffffffffff adapted 0"), std::string::npos) << r.both;
    } else if (v == "v5") {
      EXPECT_NE(r.both.find("fetch 16 mask ffffffffffffffff adapted 1"), std::string::npos) << r.both;
    } else if (v == "missing") {
      EXPECT_NE(r.both.find("missing/64_cpu_arm64.so\": "), std::string::npos) << r.both;
    }
  }
}

TEST(CpuInfoLoader, InitialisationRegistersCallbacksOnce) {
  auto r = in_variant("v7", [] {
    CHECKP(init_cpuinfo_for_arch("arm64"));
    // Nothing here calls load_cpuinfo: the initialisation loads the library itself and leaves it
    // in cpuinfoDesc.
    FakeStats* s = stats_of(cpuinfoDesc);
    CHECKP(s != nullptr);
    if (!s) return;
    // Each code must have arrived exactly once. Code 2 is the odd one: it asks for a length
    // through a pointer and gets 4.
    for (int code : {3, 10, 11, 8, 2}) CHECKP(s->queries[code] == 1);
    for (int code : {3, 10, 11, 8}) CHECKP(s->lastArg[code] != 0);
    CHECKP(maxDisLength == 4 && fetchLength == 16 && cpuinfoAddressMask == ~0ull);
    CHECKP(init_cpuinfo_for_arch("arm64"));
    // A repeated initialisation succeeds from the remembered result, so the count of code 3 stays
    // at 1.
    CHECKP(s->queries[3] == 1);
    int n = 0;
    // Queries pass pointers as integers; the library writes its answer through the address of n.
    // It answers 4 to both 2 and 22, which is why the maximum and minimum lengths below are equal.
    CHECKP(query_for_arch("arm64", 22, uintptr_t(&n)) == 1 && n == 4);
    CHECKP(get_max_dis_length(cpuinfoDesc) == 4 && get_min_dis_length(cpuinfoDesc) == 4);
    CHECKP(std::string(get_last_error(cpuinfoDesc)) == "no error");
    CHECKP(std::string(cpuinfo_relocation_str(cpuinfoDesc, 7)) == "reloc7");
    CHECKP(cpuinfo_relocation_str(cpuinfoDesc, 8) == nullptr);
    // A null library is answered with 0 instead of being dereferenced.
    CHECKP(cpuinfo_query(nullptr, 7, 1) == 0);
  });
  expect_clean(r);
}

TEST(CpuInfoLoader, AFailedInitialisationStaysFailed) {
  // The library refuses the symbol callback: initialisation fails, and so
  // does every later call, with no further callback registered and nothing
  // decoded.
  auto r = in_variant("noq3", [] {
    CHECKP(!init_cpuinfo_for_arch("arm64"));
    CHECKP(!init_cpuinfo_for_arch("arm64"));
    FakeStats* s = stats_of(cpuinfoDesc);
    // Two attempts but only one query 3: the failure is remembered. Query 10 comes after 3 in the
    // sequence and is never reached.
    CHECKP(s && s->queries[3] == 1 && s->queries[10] == 0);
    const uint8_t word[4] = {1, 2, 3, 4};
    // The bytes are supplied, so no memory read can be the reason for the null result; the failed
    // initialisation alone blocks decoding.
    CHECKP(decodeLookup(cpuinfoDesc, 0x1000, word, 4, 0) == nullptr);
    CHECKP(s && s->disassembleCalls == 0);
  });
  expect_clean(r);
}

TEST(CpuInfoLoader, ASecondArchitectureAfterAFailedLoadIsNotFatal) {
  // Only a loaded library holds the entry.
  auto r = in_variant("missing", [] {
    // A failed load returns null and leaves the process without a library, so asking for sh next
    // fails in the same way and does not run into the assertion.
    CHECKP(load_cpuinfo("arm64") == nullptr);
    CHECKP(load_cpuinfo("sh") == nullptr);
  });
  EXPECT_EQ(r.exit_code, 0) << r.both;
  EXPECT_EQ(r.both.find("FAIL"), std::string::npos) << r.both;
  EXPECT_EQ(r.both.find("assertion"), std::string::npos) << r.both;
}

// ---------------------------------------------------------------------------
// Opcode fetch, decode cache and texts (through the debugger's memory)

TEST(CpuInfoDecode, ReadOpcodeShrinksToWhatIsReadable) {
  auto r = in_variant("v7", [] {
    zcputest::MemHost h;
    h.map(0x1000, {0xaa, 0xbb});
    const uint8_t* bytes = nullptr;
    uint32_t len = 4;
    // The host refuses a read if a single byte of it is missing. With two bytes mapped, the reads
    // of 4 and 3 bytes fail and those of 1 and 2 succeed; the longest success sets len, and the
    // call counts as no error.
    CHECKP(read_opcode(0x1000, &bytes, &len) == nullptr);
    CHECKP(len == 2 && bytes[0] == 0xaa && bytes[1] == 0xbb);
    // 4 bytes, 1 byte, 3 bytes, 2 bytes.
    CHECKP(h.calls("AsmGetValueBlock") == 4);
    len = 4;
    // When not even one byte can be read, the error text is returned and len keeps the requested
    // value.
    const char* e = read_opcode(0x2000, &bytes, &len);
    CHECKP(e && std::string(e) == "Error reading opcode: No access");
    CHECKP(len == 4);
    // Length 0 takes the default fetch length; an enormous one is cut.
    h.map(0x3000, std::vector<uint8_t>(8192, 0x11));
    len = 0;
    CHECKP(read_opcode(0x3000, &bytes, &len) == nullptr && len == 4);
    // The mapped block has to be at least kCpuInfoMaxFetch long. Otherwise the shrinking tested
    // above would shorten len further and hide the limit.
    len = 0xFFFFFFFFu;
    CHECKP(read_opcode(0x3000, &bytes, &len) == nullptr && len == kCpuInfoMaxFetch);
  });
  expect_clean(r);
}

TEST(CpuInfoDecode, CacheHitsCostNoReadAndNoLibraryCall) {
  auto r = in_variant("v7", [] {
    zcputest::MemHost h;
    h.map(0x2000, {0x01, 0, 0, 0, 0x02, 0, 0, 0});
    CpuInfoLib* d = load_cpuinfo("arm64");
    CHECKP(init_cpuinfo_for_arch("arm64"));
    FakeStats* s = stats_of(d);
    if (!s) return;
    // With no bytes supplied the lookup reads memory itself. Eight bytes hold two instructions, so
    // one read and one library call put both 0x2000 and 0x2004 in the cache.
    CpuInfoInst* i = decodeLookup(d, 0x2000, nullptr, 8, 1);
    CHECKP(i && std::string(i->inststr) == "word 0x00000001");
    CHECKP(h.calls("AsmGetValueBlock") == 1 && s->disassembleCalls == 1 && s->lastLength == 8);
    // The neighbour comes from the cache, whatever bytes are supplied.
    const uint8_t other[4] = {0x77, 0x77, 0x77, 0x77};
    i = decodeLookup(d, 0x2004, other, 4, 1);
    CHECKP(i && std::string(i->inststr) == "word 0x00000002");
    CHECKP(h.calls("AsmGetValueBlock") == 1 && s->disassembleCalls == 1);

    // DisassembleOpcode on a cached address: the cached text, and the cpu
    // id built from the server's minor and coprocessor types.
    h.server()->cpuMinorType = 0x25;
    h.server()->cpuCoProcType = 3;
    DisassembleInput in(gadr_make(0x2004), 4, other);
    DisassembleOutput out;
    vask_disassemble_opcode(h.server(), d, &in, &out, 1);
    CHECKP(out.disassembly && std::string(out.disassembly) == "word 0x00000002");
    CHECKP(out.actualLength == 4);
    // The cpu id goes to the library with query 9 even when the text comes from the cache. For
    // types 0x25 and 3 it is 0x20035, which equals 2 << 16 | 3 << 4 | 5.
    CHECKP(s->lastArg[9] == 0x20035 && s->disassembleCalls == 1);
    // Without the cache the supplied bytes are decoded.
    vask_disassemble_opcode(h.server(), d, &in, &out, 0);
    CHECKP(out.disassembly && std::string(out.disassembly) == "word 0x77777777");
    CHECKP(s->disassembleCalls == 2);

    // PrintInstruction with the opcode column: 8 columns, two blanks.
    char* message = nullptr;
    uint32_t length = 0;
    CHECKP(vask_print_instruction(d, "arm64", gadr_make(0x2004), 0, 1, &message, &length, 1) == 1);
    CHECKP(message && std::string(message) == "77777777  word 0x77777777" && length == 4);
    // The message belongs to the caller and must be released with gen_hook_free before the pointer
    // is used for the next one.
    gen_hook_free(message);
    CHECKP(vask_print_instruction(d, "arm64", gadr_make(0x2004), 0, 0, &message, nullptr, 1) == 1);
    CHECKP(message && std::string(message) == "word 0x77777777");
    gen_hook_free(message);
    // Still the single read from the start: neither PrintInstruction call went to memory.
    CHECKP(h.calls("AsmGetValueBlock") == 1);
  });
  expect_clean(r);
}

TEST(CpuInfoDecode, UndecodableWordsGiveTheDegradedText) {
  auto r = in_variant("v7", [] {
    zcputest::MemHost h;
    // As a little-endian word these bytes are 0xff332211, and a top byte of 0xff makes the fake
    // library decode nothing.
    h.map(0x3000, {0x11, 0x22, 0x33, 0xff});
    CpuInfoLib* d = load_cpuinfo("arm64");
    CHECKP(init_cpuinfo_for_arch("arm64"));
    const char* text = nullptr;
    uint32_t len = 0;
    // These settings are globals, so each one stays in force for the calls after it until it is
    // changed again.
    currentPrintOpcode = 1;
    disassemblyText("arm64", 0x3000, &text, &len, nullptr, 0);
    CHECKP(std::string(text) == "ff332211      <disassembly unavailable>" && len == 4);
    disassemblerTargetEndian = 1;  // big-endian targets print memory order
    disassemblyText("arm64", 0x3000, &text, &len, nullptr, 0);
    CHECKP(std::string(text) == "112233ff      <disassembly unavailable>");
    currentPrintOpcode = 0;
    disassemblyText("arm64", 0x3000, &text, &len, nullptr, 0);
    CHECKP(std::string(text) == "<disassembly unavailable>");
    // Unreadable memory: "??" for each byte.
    currentPrintOpcode = 1;
    disassemblyText("arm64", 0x9000, &text, &len, nullptr, 0);
    CHECKP(std::string(text) == "????????      <disassembly unavailable>");
    const char* opc = nullptr;
    const char* inst = nullptr;
    // Here the opcode and the instruction come back as two strings. For an undecodable word the
    // opcode string is empty even with the column switched on, and the length is still 4.
    disassembleBytes(d, 0x3000, nullptr, 0, &opc, &inst, &len, nullptr, 0);
    CHECKP(std::string(opc) == "" && std::string(inst) == "<disassembly unavailable>" && len == 4);
  });
  expect_clean(r);
}

TEST(CpuInfoDecode, WithoutALibraryTheReasonIsPrinted) {
  auto missing = in_variant("missing", [] {
    zcputest::MemHost h;
    h.map(0x3000, {0x11, 0x22, 0x33, 0xff});
    char* message = nullptr;
    uint32_t length = 0;
    CHECKP(vask_print_instruction(nullptr, "arm64", gadr_make(0x3000), 0, 1, &message, &length, 1) == 1);
    // Without a library the opcode column shows the bytes in memory order, with no endian setting
    // made. The reason names the file without the 64_ prefix that the loader's own messages use.
    CHECKP(message && std::string(message) ==
                          "112233ff    <disassembly unavailable> (cpu_arm64.so: cannot initialize shared object file)");
    CHECKP(length == 4);
    gen_hook_free(message);
    DisassembleInput in(gadr_make(0x3000), 4, nullptr);
    DisassembleOutput out;
    vask_disassemble_opcode(h.server(), nullptr, &in, &out, 1);
    // The length field is unsigned, so the error code -100 arrives as 4294967196; callers have to
    // compare it after the same conversion.
    CHECKP(out.actualLength == uint32_t(-100) && out.disassembly == nullptr);
  });
  expect_clean(missing);
  // The test never loads a library, so this message shows that the calls above tried to load one
  // themselves.
  EXPECT_NE(missing.both.find("Error loading CpuInfo library"), std::string::npos);
}

TEST(CpuInfoDecode, CoprocessorIdOnlyForV850) {
  struct Case {
    const char* arch;
    uint32_t coproc;
    int sent;
  };
  // Query 24 needs both conditions: the v850 architecture and a coprocessor type other than 0.
  for (Case c : {Case{"v850", 0, 0}, Case{"v850", 5, 1}, Case{"arm64", 5, 0}}) {
    SCOPED_TRACE(std::string(c.arch) + " " + std::to_string(c.coproc));
    auto r = in_variant("v7", [&] {
      CpuInfoLib* d = load_cpuinfo(c.arch);
      FakeStats* s = stats_of(d);
      if (!s) return;
      targetCpuCoProcType = c.coproc;
      targetCpuMinorType = 9;
      const uint8_t word[4] = {1, 0, 0, 0};
      // The library has only been loaded, not initialised by the test; decodeLookup has to work
      // from that state.
      CHECKP(decodeLookup(d, 0x1000, word, 4, 1) != nullptr);
      CHECKP(s->queries[24] == c.sent);
      if (c.sent) CHECKP(s->lastArg[24] == c.coproc);
      // On this road the minor type is sent as it stands, 9, also when a coprocessor type is set.
      // The id composed from both belongs to the DisassembleOpcode road.
      CHECKP(s->queries[9] == 1 && s->lastArg[9] == 9 && s->queries[7] == 1);
    });
    expect_clean(r);
  }
}

}  // namespace

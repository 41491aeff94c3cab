// Architecture switches read during ExchangeAttrs: defaults, the ".xsw"
// files named after the program (program directory, then the user
// configuration directory winning), the -X/-Z words of CPU_SERVICE_ARGS
// winning over every file, and the order of the hooks.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "child.h"
#include "cpuservice_server.h"
#include "gen_config.h"
#include "gen_host.h"
#include "gen_init.h"

namespace {

const char* const kNames[] = {"arm64LinuxTargetSupport", "arm64NoVregSaveFull", "arm64EABICLPCs"};

// A layer with the three AArch64 switches (only the last on by default)
// that records the hooks it is given.
class SwitchServer : public CPUService_Server {
 public:
  SwitchServer() : CPUService_Server(nullptr, 0, 0) {}
  uint8_t CPU_GetSwitches(const char* const** names, uint8_t** values, int* count) override {
    *names = kNames;
    *values = switches;
    *count = 3;
    log += "get ";
    return 1;
  }
  void CPU_SetSwitchDefaults() override {
    log += "defaults(" + state() + ") ";
    switches[2] = 1;
  }
  void CPU_InitAsmModes() override { log += "asm "; }
  void CPU_ProcessServiceArgs(int argc, char** argv) override {
    log += "args " + std::to_string(argc) + (argv ? "" : " none") + " ";
  }
  std::string state() const {
    return std::to_string(switches[0]) + std::to_string(switches[1]) + std::to_string(switches[2]);
  }
  uint8_t switches[3] = {1, 1, 1};
  std::string log;
};

void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
}

std::string make_dir(const std::string& path) {
  mkdir(path.c_str(), 0755);
  return path;
}

// Runs an exchange with the given CPU_SERVICE_ARGS (none when null) in a
// child whose program and user configuration directories hold the given
// switch files; prints the switch state and the hook log.
std::string exchange(const char* programFile, const char* userFile, const char* args,
                     const char* attr = nullptr) {
  char tmpl[] = "/tmp/vek_xsw_XXXXXX";
  std::string root = mkdtemp(tmpl);
  auto r = vektest::run_in_child([&] {
    std::string prog = make_dir(root + "/prog"), user = make_dir(root + "/user");
    setenv("VEK_VAL_CFG_DIR", user.c_str(), 1);
    gen_setprogname("cpuattrs");
    gen_setprogdir(prog.c_str());
    if (programFile) write_file(prog + "/cpuattrs.xsw", programFile);
    if (userFile) write_file(user + "/cpuattrs.xsw", userFile);
    SwitchServer* s = new SwitchServer();
    ExchangeAttrsInput in;
    if (args) in.debuggerAttrs.add("CPU_SERVICE_ARGS", args);
    if (attr) in.debuggerAttrs.add(attr, "1");
    ExchangeAttrsOutput out;
    s->ExchangeAttrs(&in, &out);
    std::printf("%s | %s", s->state().c_str(), s->log.c_str());
    s->removeRef();
  });
  std::string cmd = "rm -rf " + root;
  if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out;
}

TEST(CpuSwitches, SwitchFileLines) {
  struct Case {
    const char* file;
    const char* state;
  };
  const Case cases[] = {
      {"", "001"},
      {"# arm64NoVregSaveFull 1\n", "001"},
      {"arm64NoVregSaveFull 1\n", "011"},
      {"arm64NoVregSaveFull 1\nARM64NOVREGSAVEFULL 0\n", "001"},
      {"2 0\n0 1\n", "100"},
      {"  \tarm64LinuxTargetSupport\t 7 trailing\n", "101"},
      {"arm64NoVregSaveFull\n", "001"},       // a name alone changes nothing
      {"arm64EABICLPCs yes\n", "000"},        // no digits read as 0
      {"arm64EABICLPCs -1\n", "001"},
      {"nosuch 1\n3 1\n", "001"},             // no such name or index
      {"\n\narm64NoVregSaveFull 1", "011"},    // no line feed at the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(exchange(c.file, nullptr, nullptr), std::string(c.state) + " | get defaults(000) ");
  }
}

TEST(CpuSwitches, LaterSourcesWin) {
  // The user directory's file over the program directory's, the words over
  // both.
  EXPECT_EQ(exchange("arm64NoVregSaveFull 1\narm64LinuxTargetSupport 1\n", "arm64NoVregSaveFull 0\n", nullptr)
                .substr(0, 3),
            "101");
  EXPECT_EQ(exchange("arm64NoVregSaveFull 1\n", "arm64NoVregSaveFull 1\n", " -Zarm64NoVregSaveFull\t-X\r\n"),
            "101 | get defaults(000) args 2 ");
  EXPECT_EQ(exchange(nullptr, nullptr, "-Qarm64EABICLPCs -Zarm64eabiclpcs -X1"), "010 | get defaults(000) args 3 ");
}

TEST(CpuSwitches, HookOrderAndServiceArguments) {
  // Without CPU_SERVICE_ARGS the arguments hook is not called; with a
  // value without words it is, with argc 0.
  EXPECT_EQ(exchange(nullptr, nullptr, nullptr), "001 | get defaults(000) ");
  EXPECT_EQ(exchange(nullptr, nullptr, " \t\r\n"), "001 | get defaults(000) args 0 none ");
  // The debugger's assembler modes alone do not start them: the service
  // never enabled them.
  EXPECT_EQ(exchange(nullptr, nullptr, nullptr, "SUPPORT_ASM_MODES"), "001 | get defaults(000) ");
}

TEST(CpuSwitches, AsmModesStartWhenBothSidesUseThem) {
  auto r = vektest::run_in_child([] {
    SwitchServer* s = new SwitchServer();
    s->enableAsmModes();
    ExchangeAttrsInput in;
    in.debuggerAttrs.add("SUPPORT_ASM_MODES", "1");
    ExchangeAttrsOutput out;
    s->ExchangeAttrs(&in, &out);
    s->ExchangeAttrs(&in, &out);
    const char* v = nullptr;
    out.cpuServiceAttrs.find("USES_ASM_MODES", &v);
    std::printf("%s %s", v ? v : "-", s->log.c_str());
    s->removeRef();
  });
  // Assembler modes are defined before the switches are read, each time.
  EXPECT_EQ(r.out, "1 asm get defaults(000) asm get defaults(000) ");
}

}  // namespace

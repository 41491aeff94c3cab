// cpuhost: the test debugger on the command line.
//
//   cpuhost [--lib PATH] [--service NAME] info
//       starts the service, negotiates and prints what it answers: the
//       implemented-request table, the target constants and the chip name.
//   cpuhost [--lib PATH] [--service NAME] [--state FILE] disassemble
//       prints the service's PrintInstruction line (with the opcode) for
//       every word of the procedures of a target state (by default the
//       embedded sample).
//   cpuhost [--lib PATH] backtrace [STATE]
//       one line per frame from the service's SetCntx and NextFrame, then why
//       the walk ended; without STATE the compiled-in captured sample.
//   cpuhost [--lib PATH] classify [STATE] ADDRESS
//       what FAtCall, FAtReturn, FAtTailCall, FSafeInst and FKeepStepping
//       answer at ADDRESS.
//   cpuhost [--lib PATH] chaos [--seed N] [--seeds K] [--requests M]
//           [--omit-replies SHARE] [--damaged SHARE] [--random-replies SHARE]
//           [--damaged-replies SHARE] [--nested SHARE]
//       a hostile debugger: M seeded random and damaged requests (default
//       1000) with random and damaged host replies, for K seeds (default 1)
//       from N on (default 1); prints the counts of each seed and answers 1
//       when a request that asked for a reply got none.  The shares (0 to 1)
//       replace those of ChaosOptions (dbg_chaos.h).
//   cpuhost [--lib PATH] exports
//   cpuhost PATH.so
//       lists which of the library's named exports are present.
//
// Without --lib the service library is found beside cpuhost or in its
// build tree.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dbg_chaos.h"
#include "dbg_host.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: cpuhost [--lib PATH] [--service NAME] [--state FILE] [info | exports | disassemble]\n"
               "       cpuhost [--lib PATH] backtrace [STATE]\n"
               "       cpuhost [--lib PATH] classify [STATE] ADDRESS\n"
               "       cpuhost [--lib PATH] chaos [--seed N] [--seeds K] [--requests M] [--omit-replies SHARE]\n"
               "               [--damaged SHARE] [--random-replies SHARE] [--damaged-replies SHARE] [--nested SHARE]\n"
               "       cpuhost PATH.so\n");
  return 2;
}

int list_exports(const std::string& path) {
  static const char* const kExports[] = {
      "initializeService",
      "negotiate",
      "driveIdle",
      "shutdownService",
      "GSwitch_SORegistrationCallback",
      "VORNE_SharedLibraryRegistrationCallbackV2",
      "VORNE_GetSharedLibraryLoggingVersion",
      "VORNE_SetBufferCallbacks",
  };
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    std::fprintf(stderr, "cpuhost: cannot load %s: %s\n", path.c_str(), dlerror());
    return 1;
  }
  std::printf("cpuhost: loaded %s\n", path.c_str());
  int found = 0;
  for (const char* name : kExports) {
    void* sym = dlsym(lib, name);
    std::printf("  %-44s %s\n", name, sym ? "present" : "absent");
    if (sym) ++found;
  }
  using VersionFn = int (*)();
  if (auto version = reinterpret_cast<VersionFn>(dlsym(lib, "VORNE_GetSharedLibraryLoggingVersion")))
    std::printf("trace-logging version: %d\n", version());
  std::printf("%d of %zu exports present\n", found, sizeof kExports / sizeof kExports[0]);
  return 0;
}

void print_record(const vekdbg::Value& v, int indent) {
  for (const auto& f : v.fields()) {
    if (f.second.kind() == vekdbg::Value::Kind::Record) {
      std::printf("%*s%s:\n", indent, "", f.first.c_str());
      print_record(f.second, indent + 2);
    } else {
      std::printf("%*s%-34s %s\n", indent, "", f.first.c_str(), f.second.to_string().c_str());
    }
  }
}

int info(vekdbg::Options opt) {
  vekdbg::Debugger dbg(std::move(opt));
  std::string err;
  if (!dbg.open(&err)) {
    std::fprintf(stderr, "cpuhost: %s\n", err.c_str());
    return 1;
  }
  auto problems = dbg.check_handshake();
  std::vector<std::pair<std::string, std::string>> iface;
  if (dbg.request_interface(&iface, &err)) {
    auto more = dbg.check_interface(iface);
    problems.insert(problems.end(), more.begin(), more.end());
  } else {
    problems.push_back(err);
  }
  std::printf("service: %s, vstamp %s, %zu field names, %zu requests\n", dbg.peer().name.c_str(),
              dbg.peer().vstamp.c_str(), dbg.peer().tags.size(), dbg.peer().msgs.size());
  for (const auto& p : problems) std::printf("handshake: %s\n", p.c_str());

  const auto& reqs = dbg.catalogue().requests();
  (void)reqs;
  if (auto table = dbg.call("GetFunctionTable")) {
    const auto& items = table->get("result").get("implemented").items();
    std::printf("function table (%zu entries), implemented:", items.size());
    int n = 0;
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i]) {
        std::printf(" %zu", i);
        ++n;
      }
    std::printf("%s (%d)\n", n ? "" : " none", n);
  } else {
    std::printf("function table: no reply\n");
  }
  vekdbg::Value cpu;
  if (auto r = dbg.call("InitCpu")) {
    cpu = r->get("cpu");
    std::printf("target constants (InitCpu):\n");
    print_record(cpu, 2);
    std::printf("  %-34s %s\n", "clearRgOffsets", r->get("clearRgOffsets").to_string().c_str());
  } else {
    std::printf("target constants: no reply\n");
  }
  if (auto r = dbg.call("Initialize", vekdbg::Value::rec({{"cpu", cpu}})))
    std::printf("Initialize: success %s\n", r->get("success").to_string().c_str());
  if (auto r = dbg.call("GetChipName", vekdbg::Value::rec({{"id", vekdbg::Value::u(0)}})))
    std::printf("chip name: %s (ret %s)\n", r->get("chipName").to_string().c_str(), r->get("ret").to_string().c_str());
  else
    std::printf("chip name: no reply\n");
  std::printf("host calls made by the service:");
  for (const auto& n : dbg.host_call_names()) std::printf(" %s", n.c_str());
  std::printf("\n");
  for (const auto& p : dbg.problems()) std::printf("protocol: %s\n", p.c_str());
  dbg.shutdown();
  return problems.empty() ? 0 : 1;
}

int disassemble(vekdbg::Options opt, const std::string& statePath) {
  vekdbg::Debugger dbg(std::move(opt));
  std::string err;
  bool ok = statePath.empty() ? vekdbg::read_state_json(vekdbg::default_state_json(), &dbg.target(), &err)
                              : vekdbg::read_state_file(statePath, &dbg.target(), &err);
  if (!ok || !dbg.open(&err)) {
    std::fprintf(stderr, "cpuhost: %s\n", err.c_str());
    return 1;
  }
  for (const auto& p : dbg.target().procedures) {
    std::printf("%s:\n", p.name.c_str());
    for (uint64_t adr = p.start; adr < p.end;) {
      auto r = dbg.call("PrintInstruction", vekdbg::Value::rec({{"adr", vekdbg::Value::addr(adr)},
                                                                {"inst", vekdbg::Value::u(0)},
                                                                {"opcode", vekdbg::Value::u(1)}}));
      uint64_t len = r ? r->get("length").as_u() : 0;
      std::printf("  %08llx:  %s\n", (unsigned long long)adr, r ? r->get("message").as_str().c_str() : "<no reply>");
      adr += len ? len : 4;
    }
  }
  dbg.shutdown();
  return 0;
}

bool number_arg(const std::string& text, double* out) {
  char* end = nullptr;
  *out = std::strtod(text.c_str(), &end);
  return !text.empty() && end && *end == 0 && *out >= 0;
}

int chaos(const vekdbg::Options& opt, const std::vector<std::string>& args) {
  vekdbg::ChaosOptions co;
  co.library = opt.library;
  co.programName = opt.programName;
  double seeds = 1;
  for (size_t i = 0; i < args.size(); ++i) {
    double v = 0;
    if (i + 1 >= args.size() || !number_arg(args[i + 1], &v)) return usage();
    const std::string& a = args[i++];
    if (a == "--seed") co.seed = uint64_t(v);
    else if (a == "--seeds") seeds = v;
    else if (a == "--requests") co.requests = uint64_t(v);
    else if (a == "--omit-replies" && v <= 1) co.omittedHostReplies = v;
    else if (a == "--damaged" && v <= 1) co.damagedRequests = v;
    else if (a == "--random-replies" && v <= 1) co.randomHostReplies = v;
    else if (a == "--damaged-replies" && v <= 1) co.damagedHostReplies = v;
    else if (a == "--nested" && v <= 1) co.nestedRequests = v;
    else return usage();
  }
  vekdbg::ChaosReport all;
  int bad = 0;
  const uint64_t first = co.seed;
  for (uint64_t s = first; s < first + uint64_t(seeds); ++s) {
    co.seed = s;
    vekdbg::ChaosReport r = vekdbg::run_chaos(co);
    if (!r.error.empty()) {
      std::fprintf(stderr, "cpuhost: seed %llu: %s\n", (unsigned long long)s, r.error.c_str());
      return 1;
    }
    std::printf("seed %llu: %llu requests (%llu damaged), %llu of %llu replies; %llu host calls (%llu random, "
                "%llu damaged, %llu empty, %llu unanswered, %llu nested requests), %llu host functions withheld\n",
                (unsigned long long)s, (unsigned long long)r.requests, (unsigned long long)r.damagedRequests,
                (unsigned long long)r.replies, (unsigned long long)r.wantedReplies, (unsigned long long)r.hostCalls,
                (unsigned long long)r.randomHostReplies, (unsigned long long)r.damagedHostReplies,
                (unsigned long long)r.emptyHostReplies, (unsigned long long)r.omittedHostReplies,
                (unsigned long long)r.nestedRequests, (unsigned long long)r.omittedHostFunctions);
    for (const auto& u : r.unanswered) std::printf("  no reply: %s\n", u.c_str());
    std::fflush(stdout);
    if (!r.ok()) ++bad;
    all.requests += r.requests;
    all.replies += r.replies;
    all.wantedReplies += r.wantedReplies;
    all.hostCalls += r.hostCalls;
  }
  std::printf("chaos: %llu seeds, %llu requests, %llu of %llu replies, %llu host calls, %d seeds with faults\n",
              (unsigned long long)seeds, (unsigned long long)all.requests, (unsigned long long)all.replies,
              (unsigned long long)all.wantedReplies, (unsigned long long)all.hostCalls, bad);
  return bad ? 1 : 0;
}

}  // namespace

// cpuhost_frames.cpp
int cpuhost_backtrace(vekdbg::Options opt, const std::string& statePath);
int cpuhost_classify(vekdbg::Options opt, const std::string& statePath, const std::string& address);

int main(int argc, char** argv) {
  vekdbg::Options opt;
  // The service finds its CpuInfo library in the program directory: the
  // one of this program, where the build puts it.
  char self[4096];
  ssize_t self_len = readlink("/proc/self/exe", self, sizeof self - 1);
  if (self_len > 0) opt.programName.assign(self, size_t(self_len));
  std::string command, statePath;
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--lib" && i + 1 < argc) opt.library = argv[++i];
    else if (a == "--service" && i + 1 < argc) opt.service = argv[++i];
    else if (a == "--state" && i + 1 < argc) statePath = argv[++i];
    else if (a == "-h" || a == "--help") return usage();
    else if (command.empty() && a.size() > 3 && a.compare(a.size() - 3, 3, ".so") == 0) return list_exports(a);
    else if (command.empty()) command = a;
    else if (command == "backtrace" || command == "classify" || command == "chaos") rest.push_back(a);
    else return usage();
  }
  if (command == "backtrace" && rest.size() <= 1) return cpuhost_backtrace(opt, rest.empty() ? statePath : rest[0]);
  if (command == "classify" && (rest.size() == 1 || rest.size() == 2))
    return cpuhost_classify(opt, rest.size() == 2 ? rest[0] : statePath, rest.back());
  if (command == "chaos") return chaos(opt, rest);
  if (command.empty()) command = "info";
  if (command == "info") return info(opt);
  if (command == "disassemble") return disassemble(opt, statePath);
  if (command == "exports") return list_exports(opt.library.empty() ? vekdbg::default_library_path() : opt.library);
  return usage();
}

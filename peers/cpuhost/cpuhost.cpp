// cpuhost: the test debugger host.  It loads the ARM64 service library the
// way a debugger does (dlopen, then its named exports) and reports what the
// library offers.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

namespace {

const char* const kExports[] = {
    "initializeService",
    "negotiate",
    "driveIdle",
    "shutdownService",
    "GSwitch_SORegistrationCallback",
    "VORNE_SharedLibraryRegistrationCallbackV2",
    "VORNE_GetSharedLibraryLoggingVersion",
    "VORNE_SetBufferCallbacks",
};

int usage() {
  std::fprintf(stderr, "usage: cpuhost <service-library.so>\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const char* path = argv[1];
  void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    std::fprintf(stderr, "cpuhost: cannot load %s: %s\n", path, dlerror());
    return 1;
  }
  std::printf("cpuhost: loaded %s\n", path);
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
  dlclose(lib);
  return 0;
}

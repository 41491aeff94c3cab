// Start-up of libFuzzer programs: when the target defines vek_fuzz_seeds,
// its seeds become the starting corpus.  The corpus directory (the first
// argument that is not an option) is emptied and refilled with the seeds on
// every start, so a bounded run with a fixed seed explores the same inputs
// each time.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

extern "C" void vek_fuzz_seeds(void (*add)(const uint8_t* data, size_t size))
    __attribute__((weak));

namespace {

std::string g_dir;
int g_count = 0;

void writeSeed(const uint8_t* data, size_t size) {
  std::string path = g_dir + "/seed_" + std::to_string(g_count++);
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  const char* dir = nullptr;
  for (int i = 1; i < *argc; i++) {
    if ((*argv)[i][0] != '-') {
      dir = (*argv)[i];
      break;
    }
  }
  if (!dir) return 0;
  g_dir = dir;
  ::mkdir(dir, 0755);
  if (DIR* d = ::opendir(dir)) {
    while (struct dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      ::unlink((g_dir + "/" + name).c_str());
    }
    ::closedir(d);
  }
  if (vek_fuzz_seeds) vek_fuzz_seeds(writeSeed);
  return 0;
}

// Start-up and shut-down of the general support library.
#include "gen_startup.h"

#include <unistd.h>

#include <climits>
#include <cstring>

#include "gen_host.h"
#include "gen_init.h"
#include "gen_mem.h"
#include "gen_path.h"
#include "gen_str.h"
#include "gen_switch.h"
#include "gen_viewpath.h"
#include "vorne.h"

unsigned char gen_vorne_buffer_done = 0;

namespace {

char *program_path = nullptr;
int socket_result = -1;
bool switches_initialised = false;
bool destruct_done = false;

// The running executable's path, or the empty text.
char *running_executable() {
  char buf[PATH_MAX + 1];
  ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
  if (n < 0) n = 0;
  buf[n] = 0;
  return gen_strdup(buf);
}

// Windows Sockets need starting; sockets here need nothing.
int socket_startup() { return 0; }

// Frees the recorded program path when the program ends or the library
// that holds it is unloaded (made at the first start-up).
struct ProgramPathReaper {
  ~ProgramPathReaper() { gen_free_and_null(&program_path); }
};

void startup_core(int *argc, char **argv, int reserved, int vp_mode) {
  gen_init_reserved(reserved);
  // Memory priority: nothing to set on this platform.
  socket_result = socket_startup();

  const char *arg0 = (argc != nullptr && *argc > 0 && argv != nullptr) ? argv[0] : nullptr;
  char *path = (arg0 != nullptr && gen_isabspath(arg0)) ? gen_strdup(arg0)
                                                        : running_executable();
  // Binary file mode: files have no text mode here.

  const char *base = gen_basename(path);
  char *name = nullptr;
  if (base != nullptr && gen_has_ext(base, ".exe"))
    name = gen_strndup(base, static_cast<int64_t>(strlen(base)) - 4);
  else
    name = gen_strdup(base != nullptr ? base : "");
  gen_setprogname(name);
  gen_hook_free(name);
  static ProgramPathReaper reaper;
  gen_free_and_null(&program_path);
  program_path = path;
  if (program_path != nullptr && *program_path != 0) {
    char *dir = gen_dirname(program_path);
    if (dir != nullptr && *dir != 0) gen_setprogdir(dir);
    gen_hook_free(dir);
  }

  if (!switches_initialised) {
    switches_initialised = true;
    gen_switch_init(argc, argv);
  }
  if (!gen_vorne_buffer_done) {
    VORNE_GetThreadBuffer();
    gen_vorne_buffer_done = 1;
  }
  gen_viewpathing(vp_mode);
}

}  // namespace

void gen_init_reserved(int) {}
void gen_destruct_vek(void) {}

const char *gen_getprogpath(void) { return program_path; }
int gen_socket_startup_result(void) { return socket_result; }

char *gen_join_program_args(int argc, char *const *argv) {
  if (argc <= 0 || argv == nullptr) return nullptr;
  uint64_t cap = static_cast<uint64_t>(argc);
  auto *text = static_cast<char *>(gen_hook_calloc(cap, 1));
  if (text == nullptr) return nullptr;
  uint64_t len = 0;
  for (int i = 0; i < argc && argv[i] != nullptr; ++i) {
    const char *a = argv[i];
    uint64_t alen = strlen(a);
    bool quote = strchr(a, ' ') != nullptr;
    // Room for the argument, two quotes, the blank and the terminator.
    while (len + alen + 4 > cap) cap *= 2;
    auto *grown = static_cast<char *>(gen_hook_realloc(text, static_cast<int64_t>(cap)));
    if (grown == nullptr) {
      gen_hook_free(text);
      return nullptr;
    }
    text = grown;
    if (len > 0) text[len++] = ' ';
    if (quote) text[len++] = '"';
    memcpy(text + len, a, alen);
    len += alen;
    if (quote) text[len++] = '"';
    text[len] = 0;
  }
  return text;
}

void gen_init(int *argc, char **argv, int reserved, int vp_mode) {
  startup_core(argc, argv, reserved, vp_mode);
  if (argc == nullptr || argv == nullptr || *argc <= 0 || argv[0] == nullptr ||
      argv[0][0] == 0)
    return;
  if (!GEN_SWITCH_ON(VorneLogArgsOnStartup)) return;
  char *text = gen_join_program_args(*argc, argv);
  if (text == nullptr) return;
  VORNE_LogString("PROGRAM_ARGS", text);
  gen_hook_free(text);
}

void gen_init_with_name(const char *name, int reserved, int vp_mode) {
  char *argv[2] = {gen_strdup(name != nullptr ? name : ""), nullptr};
  char *keep = argv[0];
  int argc = 1;
  startup_core(&argc, argv, reserved, vp_mode);
  gen_hook_free(keep);
}

void gen_destruct(void) {
  VORNE_LogString("indgeninit", "gen_destruct: entered");
  if (destruct_done) {
    VORNE_LogString("indgeninit", "gen_destruct: returning early");
    return;
  }
  destruct_done = true;
  VORNE_LogString("indgeninit", "gen_destruct: calling gen_destruct_vek");
  gen_destruct_vek();
  VORNE_LogString("indgeninit", "gen_destruct: returned from gen_destruct_vek");
  if (socket_result == 0) {
    // The socket layer needs no cleanup here; the texts stay for the log.
    VORNE_LogString("indgeninit", "gen_destruct: calling WSACleanup");
    VORNE_LogString("indgeninit", "gen_destruct: returned from WSACleanup");
  }
  gen_roots_clear();
  V_drop();
  VORNE_LogString("indgeninit", "gen_destruct: returning");
}

// The -sr_* options of a plug-in program: taken out of the argument vector
// into the proxy's option fields, then checked for combinations that make
// no sense.

#include <cstring>

#include "gen_conv.h"
#include "gen_fileio.h"
#include "gen_host.h"
#include "gen_out.h"
#include "gen_path.h"
#include "gen_str.h"
#include "servicerouter_proxy.h"
#include "ut_command.h"

namespace {

// Each value ties a row of kOptions to a case in parseOptions; a new option needs all three.
enum SROption {
  OPT_CONNECT,
  OPT_HOST,
  OPT_PORT,
  OPT_LOG,
  OPT_LOG_ROUTER,
  OPT_LOG_ALL,
  OPT_LOG_FULL_MESSAGE,
  OPT_LOG_ROUTER_INTERNAL,
  OPT_ZONE,
  OPT_CLIENT_START_COOKIE,
  OPT_SHARED,
  OPT_PRIVATE,
  OPT_REUSE,
  OPT_NEW,
  OPT_DEBUG,
  OPT_STOP_DEBUG,
  OPT_DEBUGGER,
  OPT_DEBUGGER_OPTS,
  OPT_DEBUG_STARTUP,
  OPT_DEBUG_DEBUGGER,
  OPT_DEBUG_DEBUGGER_OPTS,
  OPT_DIR,
  OPT_DEBUG_FORMAT,
};

struct OptionWord {
  const char* word;
  SROption option;
  int words;           // the option and its argument
  bool needsFollower;  // recognised only when another word follows
};

// In the order they are compared.
constexpr OptionWord kOptions[] = {
    {"-connect_servicerouter", OPT_CONNECT, 2, true},
    {"-sr_connect_servicerouter_host", OPT_HOST, 2, true},
    {"-sr_connect_servicerouter_port", OPT_PORT, 2, true},
    {"-sr_log", OPT_LOG, 2, true},
    {"-sr_log_router", OPT_LOG_ROUTER, 2, true},
    {"-sr_log_all", OPT_LOG_ALL, 2, true},
    {"-sr_log_full_message", OPT_LOG_FULL_MESSAGE, 1, true},
    {"-sr_log_router_internal", OPT_LOG_ROUTER_INTERNAL, 2, true},
    {"-sr_zone", OPT_ZONE, 2, true},
    {"-sr_client_start_cookie", OPT_CLIENT_START_COOKIE, 2, true},
    {"-sr_shared", OPT_SHARED, 1, false},
    {"-sr_private", OPT_PRIVATE, 1, false},
    {"-sr_reuse", OPT_REUSE, 1, false},
    {"-sr_new", OPT_NEW, 1, false},
    {"-sr_debug", OPT_DEBUG, 2, true},
    {"-sr_stop_debug", OPT_STOP_DEBUG, 2, true},
    {"-sr_debugger", OPT_DEBUGGER, 2, true},
    {"-sr_debugger_opts", OPT_DEBUGGER_OPTS, 2, true},
    {"-sr_debug_startup", OPT_DEBUG_STARTUP, 1, false},
    {"-sr_debug_debugger", OPT_DEBUG_DEBUGGER, 2, true},
    {"-sr_debug_debugger_opts", OPT_DEBUG_DEBUGGER_OPTS, 2, true},
    {"-sr_dir", OPT_DIR, 2, true},
    {"-sr_debug_format", OPT_DEBUG_FORMAT, 2, true},
};

// The option that argv[i] names (exact comparison), or null; an option that
// needs a follower is recognised only when another word follows.
const OptionWord* matchOption(int argc, char** argv, int i) {
  const char* word = argv[i];
  if (!word) return nullptr;
  for (const OptionWord& o : kOptions) {
    if (std::strcmp(word, o.word) != 0) continue;
    // With argc 3, "-sr_zone" at index 2 has no follower (2 + 1 >= 3), so it is not matched and
    // stays in the argument vector without a warning.
    if (o.needsFollower && i + 1 >= argc) continue;
    return &o;
  }
  return nullptr;
}

void replace(char** field, const char* value) {
  // The old string is freed before the new one is copied, so value must not point into *field.
  gen_hook_free(*field);
  *field = gen_strdup(value);
}

// The absolute form of a router log file name.
char* absolutePath(const char* f) {
  if (gen_isabspath(f)) return gen_fullpath(f);
  return gen_pathjoin_rel(gen_getcwd(), f);
}

bool isSplitSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The words of w split at every whitespace character: k separators give
// k + 1 words, empty ones included.
SRStringList splitWords(const char* w) {
  // The first pass counts the words so that the array can be allocated once. "a  b" with two
  // spaces has two separators and gives three words: "a", an empty one and "b". An empty w still
  // gives one empty word.
  int32_t n = 1;
  for (const char* p = w; *p; p++)
    if (isSplitSpace(*p)) n++;
  SRStringList list;
  list.count = n;
  list.data = static_cast<char**>(gen_hook_calloc(uint64_t(n), sizeof(char*)));
  int32_t i = 0;
  const char* start = w;
  for (const char* p = w;; p++) {
    // The closing zero ends the last word just as a separator ends the others, so exactly n slots
    // are filled. The caller owns the list and releases it with SRStringList_destroy.
    if (*p == 0 || isSplitSpace(*p)) {
      list.data[i++] = gen_strndup(start, int(p - start));
      if (*p == 0) break;
      start = p + 1;
    }
  }
  return list;
}

}  // namespace

void ServiceRouter_Proxy::parseOptions(int* argc, char** argv) {
  // argv needs a slot at index *argc, because a null is written there at the end. The word at
  // index 0 is never examined, and words that match no option keep their order.
  if (!argc || !argv) return;
  bool loggingChosen = false;
  int i = 1;
  while (i < *argc) {
    const OptionWord* match = matchOption(*argc, argv, i);
    if (!match) {
      i++;
      continue;
    }
    // matchOption has already made sure that a two-word option has a follower. The follower is
    // taken whatever it looks like: "-sr_zone -sr_new" sets the zone to "-sr_new".
    const char* arg = match->words == 2 ? argv[i + 1] : nullptr;
    switch (match->option) {
      case OPT_CONNECT:
      case OPT_PORT:
        launchedByRouter = 1;
        routerPort = int32_t(gen_strtoul(arg, nullptr, 0));
        break;
      case OPT_HOST:
        launchedByRouter = 1;
        replace(&routerHost, arg);
        break;
      case OPT_LOG:
        // -sr_log, -sr_log_router and -sr_log_all share this flag, so the first of them on the
        // command line wins. The break leaves only the switch, so the words of an ignored option
        // are still removed below.
        if (loggingChosen) {
          gen_warning(
              "Not legal to specify multiple types of servicerouter logging. Ignoring -sr_log\n");
          break;
        }
        loggingChosen = true;
        if (std::strcmp(arg, "-") == 0) {
          setLog(new TimestampedSTPStdErrLog());
        } else {
          char* path = gen_expand_tilde(arg);
          FILE* f = path ? gen_fopen(path, "w") : nullptr;
          gen_hook_free(path);
          if (f) {
            logFile = f;
            setLog(new TimestampedSTPFileLog(f, false));
          }
        }
        break;
      case OPT_LOG_ROUTER:
      case OPT_LOG_ALL:
        // Set before the check, so a private router is asked for even when the log option itself
        // is ignored.
        privateRouter = 1;
        if (loggingChosen) {
          gen_warning(match->option == OPT_LOG_ROUTER
                          ? "Not legal to specify multiple types of servicerouter logging. "
                            "Ignoring -sr_log_router\n"
                          : "Not legal to specify multiple types of servicerouter logging. "
                            "Ignoring -sr_log_all\n");
          break;
        }
        loggingChosen = true;
        gen_hook_free(routerLogFile);
        routerLogFile = absolutePath(arg);
        break;
      case OPT_LOG_FULL_MESSAGE: logFullMessage = 1; break;
      case OPT_LOG_ROUTER_INTERNAL:
        privateRouter = 1;
        gen_hook_free(routerInternalLogFile);
        routerInternalLogFile = absolutePath(arg);
        break;
      case OPT_ZONE: replace(&zone, arg); break;
      case OPT_CLIENT_START_COOKIE:
        clientStartCookie = int32_t(gen_strtoul(arg, nullptr, 0));
        hasClientStartCookie = 1;
        break;
      // The last word wins: "-sr_private -sr_shared" leaves privateRouter at 0, and the reverse
      // order leaves it at 1. The debug and router log options also set it to 1, so their position
      // counts too.
      case OPT_SHARED: privateRouter = 0; break;
      case OPT_PRIVATE: privateRouter = 1; break;
      case OPT_REUSE: newRouter = 0; break;
      case OPT_NEW: newRouter = 1; break;
      case OPT_DEBUG:
        replace(&debugPluginName, arg);
        privateRouter = 1;
        break;
      case OPT_STOP_DEBUG:
        stopDebug = 1;
        replace(&debugPluginName, arg);
        break;
      case OPT_DEBUGGER: replace(&debugger, arg); break;
      case OPT_DEBUGGER_OPTS: replace(&debuggerOpts, arg); break;
      case OPT_DEBUG_STARTUP: debugStartup = 1; break;
      case OPT_DEBUG_DEBUGGER: replace(&debugDebugger, arg); break;
      case OPT_DEBUG_DEBUGGER_OPTS: replace(&debugDebuggerOpts, arg); break;
      case OPT_DIR:
        gen_hook_free(routerDir);
        routerDir = gen_fullpath(arg);
        break;
      case OPT_DEBUG_FORMAT:
        // splitWords returns a newly allocated list, so the one from an earlier -sr_debug_format
        // has to be released before it is overwritten.
        SRStringList_destroy(&debugFormat);
        debugFormat = splitWords(arg);
        break;
    }
    // The option's words leave the vector.
    int n = match->words;
    // With *argc 5, i 1 and n 2, the words at 3 and 4 move to 1 and 2, the terminator at 5 moves
    // to 3, and *argc becomes 3. i does not advance, since the next unread word now stands there.
    for (int k = i; k + n <= *argc; k++) argv[k] = argv[k + n];
    *argc -= n;
    argv[*argc] = nullptr;
  }
  argv[*argc] = nullptr;
  checkOptions();
}

bool ServiceRouter_Proxy::isOption(int32_t argc, char** argv, int32_t index, int32_t* words) {
  // Only looks, and leaves argv as it is. On a match *words tells the caller how many entries
  // belong to the option, 1 or 2; without one it is not written.
  if (argc <= 0 || !argv || index < 0 || index > argc - 1) return false;
  const OptionWord* match = matchOption(argc, argv, index);
  if (!match) return false;
  if (words) *words = match->words;
  return true;
}

bool ServiceRouter_Proxy::hasConnectOption(int32_t argc, char** argv) {
  if (!argv) return false;
  // The last word is not looked at: these options need their argument.
  for (int32_t i = 0; i + 1 < argc; i++) {
    const char* w = argv[i];
    if (!w) continue;
    if (std::strcmp(w, "-connect_servicerouter") == 0 ||
        std::strcmp(w, "-sr_connect_servicerouter_host") == 0 ||
        std::strcmp(w, "-sr_connect_servicerouter_port") == 0)
      return true;
  }
  return false;
}

bool ServiceRouter_Proxy::checkOptions() {
  // All the checks run even after one has failed, so that every bad combination gets its warning.
  // parseOptions ignores the result, so a bad combination does not stop the program.
  bool ok = true;
  if (debugger && !debugPluginName) {
    gen_warning("Must specify -sr_debug for -sr_debugger to have meaning.");
    ok = false;
  }
  if (debuggerOpts && !debugPluginName) {
    gen_warning("Must specify -sr_debug for -sr_debugger_opts to have meaning.");
    ok = false;
  }
  if (debugStartup && (!debugDebugger || !debugDebuggerOpts)) {
    gen_warning(
        "Must specify both -sr_debug_debugger and -sr_debug_debugger_opts when "
        "-sr_debug_startup is passed.");
    ok = false;
  }
  if (!debugStartup && (debugDebugger || debugDebuggerOpts)) {
    gen_warning("Must specify -sr_debug_startup with -sr_debug_debugger and -sr_debug_debugger_opts.");
    ok = false;
  }
  return ok;
}

void ServiceRouter_Proxy::runDebugStartup() {
  // checkOptions only warns about a missing part, so all three settings are tested again before
  // the debugger is started.
  if (!debugStartup || !debugDebugger || !debugDebuggerOpts) return;
  ut_start_debugger_on_self(debugDebugger, debugDebuggerOpts);
}

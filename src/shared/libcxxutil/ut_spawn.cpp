// Process spawning: command-line text, shell-like lines, starts, waits,
// output into files and streams, and the scoped working directory.

#include "ut_spawn.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "gen_conv.h"
#include "gen_fileio.h"
#include "gen_host.h"
#include "gen_mem.h"
#include "gen_path.h"
#include "gen_str.h"
#include "gen_viewpath.h"
#include "ut_argv.h"
#include "ut_pipe.h"
#include "ut_textbuffer.h"
#include "vorne.h"

namespace {

// Both settings are process-wide. The setters answer the old value so that a caller can put it
// back, as ut_spawn_to_stream does.
int32_t hideConsole = 0;
int32_t quoteAmpersand = 1;

inline bool isBlank(char c) { return c == ' ' || c == '\t'; }

// One argument in double quotes, so that it splits back unchanged: every
// run of backslashes before a double quote or the closing quote is
// doubled, and each double quote written as \".
void appendQuotedArg(UTTextBuffer& out, const char* arg) {
  out.appendChar('"');
  for (const char* p = arg; *p;) {
    if (*p == '\\') {
      int n = 0;
      while (p[n] == '\\') n++;
      bool beforeQuote = p[n] == '"' || p[n] == 0;
      for (int k = 0; k < (beforeQuote ? 2 * n : n); k++) out.appendChar('\\');
      p += n;
    } else if (*p == '"') {
      out.append("\\\"");
      p++;
    } else {
      out.appendChar(*p++);
    }
  }
  out.appendChar('"');
}

bool hasBatchExtension(const char* path) { return path && gen_has_ext(path, "bat"); }

// The interpreter for batch files, or null when COMSPEC is unset or empty.
const char* batchInterpreter() {
  const char* c = gen_getenv_default("COMSPEC", nullptr);
  return c && *c ? c : nullptr;
}

// The start itself, with the creation flags the settings make of the
// given ones; the handle goes to *processHandle on success.
bool startProcess(const char* path, char* const* argv, char* const* env, const char* dir,
                  int32_t* processHandle, int fd0, int fd1, int fd2, uint32_t creationFlags) {
  // Any descriptor other than -1 counts as a redirected stream. The handle is written only on
  // success, which is why the callers set it to 0 beforehand.
  uint32_t flags = ut_start_flags(creationFlags, fd0 != -1 || fd1 != -1 || fd2 != -1,
                                  nullptr, nullptr);
  int32_t h = ut_os_spawn(path, argv, env, dir, fd0, fd1, fd2, flags);
  if (h < 0) return false;
  if (processHandle) *processHandle = h;
  return true;
}

}  // namespace

int32_t ut_set_hide_console(int32_t value) {
  int32_t old = hideConsole;
  hideConsole = value;
  return old;
}
int32_t ut_get_hide_console(void) { return hideConsole; }
int32_t ut_set_quote_ampersand(int32_t value) {
  int32_t old = quoteAmpersand;
  quoteAmpersand = value;
  return old;
}
int32_t ut_get_quote_ampersand(void) { return quoteAmpersand; }

uint32_t ut_start_flags(uint32_t creationFlags, bool anyStdStream,
                        uint32_t* startupFlags, int* showWindow) {
  uint32_t startup = UT_STARTF_FORCEOFFFEEDBACK;
  int show = -1;
  // Only a detached start is altered: its flag is exchanged for a new console whose window is
  // hidden (show 0). The other creation flags pass through unchanged, and show stays -1 when
  // nothing is asked of the window.
  if (hideConsole && (creationFlags & UT_DETACHED_PROCESS)) {
    creationFlags = (creationFlags & ~UT_DETACHED_PROCESS) | UT_CREATE_NEW_CONSOLE;
    startup |= UT_STARTF_USESHOWWINDOW;
    show = 0;
  }
  if (anyStdStream) startup |= UT_STARTF_USESTDHANDLES;
  if (startupFlags) *startupFlags = startup;
  if (showWindow) *showWindow = show;
  return creationFlags;
}

// The program is quoted in every case, the other arguments only where needed: ls, a b, c gives
// "ls" "a b" c.
char* ut_make_command_line(char* const* argv, bool quoteAmp) {
  UTTextBuffer out;
  if (!argv || !argv[0]) return out.detach();
  appendQuotedArg(out, argv[0]);
  for (int i = 1; argv[i]; i++) {
    const char* a = argv[i];
    out.appendChar(' ');
    // An empty argument needs its quotes, or it would vanish when the line is split. A double
    // quote inside needs them because only appendQuotedArg escapes it.
    bool quote = !*a || std::strpbrk(a, " \t\"") || (quoteAmp && std::strchr(a, '&'));
    if (quote) appendQuotedArg(out, a);
    else out.append(a);
  }
  return out.detach();
}

// Quotes even where none are needed; null is treated like an empty argument and gives a pair of
// quotes.
char* ut_quote_argument(const char* arg) {
  UTTextBuffer out;
  appendQuotedArg(out, arg ? arg : "");
  return out.detach();
}

char** ut_split_command_line_text(const char* commandLine, int32_t* count) {
  int n = 0;
  char** argv = gen_split_cmdline(commandLine ? commandLine : "", &n);
  if (count) *count = n;
  return argv;
}

// The line is split into arguments first. A given program decides what is started, while the first
// word of the line still arrives as argv[0].
bool ut_create_process(const char* program, const char* commandLine,
                       const char* workingDir, int32_t* processHandle,
                       int stdinFd, int stdoutFd, int stderrFd,
                       uint32_t creationFlags, char* const* env) {
  if (processHandle) *processHandle = 0;
  int32_t n = 0;
  char** argv = ut_split_command_line_text(commandLine, &n);
  // The count is tested first, so an empty line fails before argv[0] is used as the program.
  bool ok = n > 0 && startProcess(program ? program : argv[0], argv, env, workingDir,
                                   processHandle, stdinFd, stdoutFd, stderrFd, creationFlags);
  ut_free_argv(argv);
  return ok;
}

bool ut_spawn_argv(const char* program, char* const* argv,
                   const char* workingDir, int32_t* processHandle,
                   int stdinFd, int stdoutFd, int stderrFd,
                   uint32_t creationFlags, char* const* env) {
  if (processHandle) *processHandle = 0;
  if (!argv || !argv[0]) return false;
  const char* prog = program ? program : argv[0];
  char** run = nullptr;
  int32_t runCount = 0;
  const char* interp = nullptr;
  // The interpreter is put in front only when both the program and argv[0] are batch files and
  // COMSPEC is set. Otherwise the arguments are started as they stand.
  if (hasBatchExtension(prog) && hasBatchExtension(argv[0]) && (interp = batchInterpreter())) {
    // COMSPEC /c argv...
    int32_t n = 0;
    while (argv[n]) n++;
    // The caller's vector must stay as it is, so the two leading words go into a copy: x.bat, a
    // becomes interpreter, /c, x.bat, a.
    run = ut_copy_argv(argv, n);
    runCount = n;
    char* head[3] = {const_cast<char*>(interp), const_cast<char*>("/c"), nullptr};
    ut_argv_insert_list(&run, &runCount, 0, head);
    prog = interp;
  }
  char* const* use = run ? run : argv;
  // This text is for the log only. The start below uses the argument vector, so the quoting here
  // does not affect what the program receives.
  char* text = ut_make_command_line(use, quoteAmpersand != 0);
  VORNE_LogPrintfRaw("ut_spawn", "ut_spawn_argv: %s", text);
  gen_hook_free(text);
  bool ok = startProcess(prog, use, env, workingDir, processHandle, stdinFd, stdoutFd, stderrFd,
                         creationFlags);
  ut_free_argv(run);
  return ok;
}

bool ut_spawn_argv_in_dir(const char* program, char* const* argv,
                          const char* workingDir, int32_t* processHandle,
                          int stdinFd, int stdoutFd, int stderrFd,
                          uint32_t creationFlags) {
  return ut_spawn_argv(program, argv, workingDir, processHandle, stdinFd, stdoutFd,
                       stderrFd, creationFlags, nullptr);
}

bool ut_spawn_argv_simple(const char* program, char* const* argv,
                          int32_t* processHandle, int stdinFd, int stdoutFd,
                          int stderrFd, uint32_t creationFlags) {
  return ut_spawn_argv(program, argv, nullptr, processHandle, stdinFd, stdoutFd,
                       stderrFd, creationFlags, nullptr);
}

bool ut_spawn_program(const char* program, int32_t* processHandle,
                      int stdinFd, int stdoutFd, int stderrFd,
                      uint32_t creationFlags) {
  // The program is its own argv[0], which also meets both tests for a batch file. A null program
  // gives an empty vector, which ut_spawn_argv refuses.
  char* argv[2] = {const_cast<char*>(program), nullptr};
  return ut_spawn_argv_simple(program, argv, processHandle, stdinFd, stdoutFd,
                              stderrFd, creationFlags);
}

// Turns single-quoted parts into double-quoted ones, for splitting by rules that know only double
// quotes. 'say "hi"' becomes "say \"hi\"", while the apostrophe in "it's" stays.
char* ut_convert_single_quotes(const char* text) {
  UTTextBuffer out;
  if (!text) return out.detach();
  bool inSingle = false, inDouble = false;
  for (const char* p = text; *p; p++) {
    char c = *p;
    // A backslash and the character after it are copied as a pair, inside either kind of quotes
    // too, so an escaped quote never opens or closes a part. A lone backslash at the end is copied
    // as an ordinary character.
    if (c == '\\' && p[1]) {
      out.appendN(p, 2);
      p++;
    } else if (c == '"' && !inSingle) {
      inDouble = !inDouble;
      out.appendChar(c);
    } else if (c == '\'' && !inDouble) {
      inSingle = !inSingle;
      out.appendChar('"');
    } else if (c == '"') {  // inside single quotes
      out.append("\\\"");
    } else {
      out.appendChar(c);
    }
  }
  return out.detach();
}

// Takes an optional leading "cd DIR ;" off the line, then finds the program word and rebuilds the
// line for ut_create_process. For example, cd 'my dir' ; make all runs make all in my dir; this
// process's own directory is not changed.
bool ut_spawn_shell_command(const char* commandLine, int32_t* processHandle,
                            int stdinFd, int stdoutFd, int stderrFd,
                            uint32_t creationFlags) {
  if (processHandle) *processHandle = 0;
  if (!commandLine || !*commandLine) return false;
  const char* rest = commandLine;
  while (isBlank(*rest)) rest++;
  char* converted = ut_convert_single_quotes(rest);
  char* dir = nullptr;
  const char* command = converted;
  bool ok = true;
  // Only "cd" followed by a space is recognised, at the start of the line after leading blanks. In
  // other lines the whole text is the command.
  if (std::strncmp(converted, "cd ", 3) == 0) {
    const char* d = converted + 3;
    while (isBlank(*d)) d++;
    const char* semi = std::strchr(d, ';');
    const char* dend = semi ? semi : d + std::strlen(d);
    while (dend > d && isBlank(dend[-1])) dend--;
    char* raw = gen_strndup(d, int64_t(dend - d));
    // Single quotes have already become double ones unless they were escaped. Both branches give a
    // new text, so raw can be freed at once and dir is freed at the end.
    dir = (raw[0] == '"' || raw[0] == '\'') ? gen_strip_quotes(raw) : gen_strdup(raw);
    gen_hook_free(raw);
    // The command is read the same way whether or not a directory leads.
    command = semi ? semi + 1 : nullptr;
    if (command)
      while (isBlank(*command)) command++;
    // A directory without a command, such as "cd /tmp" alone, counts as failure because there is
    // nothing to start.
    if (!command || !*command) ok = false;
  }
  UTTextBuffer line;
  if (ok) {
    const char* after;
    char* prog;
    bool quoted = command[0] == '"';
    if (quoted) {
      // A quoted program name must be closed; otherwise nothing is started, and prog stays null so
      // that there is nothing to free.
      const char* close = std::strchr(command + 1, '"');
      if (!close) {
        ok = false;
        prog = nullptr;
        after = nullptr;
      } else {
        prog = gen_strndup(command + 1, int64_t(close - command - 1));
        // Characters glued to the closing quote are skipped: "a b"c d gives the program a b and
        // the rest d.
        after = close + 1;
        while (*after && !isBlank(*after)) after++;  // dropped up to the blank
      }
    } else {
      after = command;
      while (*after && !isBlank(*after)) after++;
      prog = gen_strndup(command, int64_t(after - command));
    }
    if (ok) {
      // Only the program word decides whether this is a batch file. Without COMSPEC the line is
      // built as for any other program.
      const char* interp = hasBatchExtension(prog) ? batchInterpreter() : nullptr;
      if (interp) {
        line.append(interp);
        line.append(" /c ");
      }
      // The quotes were taken off to test the extension and must go back on, or a name with blanks
      // would split into several words.
      if (quoted) appendQuotedArg(line, prog);
      else line.append(prog);
      // The rest begins with its own blank or is empty, so no separator is added.
      line.append(after);
      gen_hook_free(prog);
    }
  }
  bool started = ok && ut_create_process(nullptr, line.text(), dir, processHandle,
                                         stdinFd, stdoutFd, stderrFd, creationFlags,
                                         nullptr);
  gen_hook_free(dir);
  gen_hook_free(converted);
  return started;
}

// Answers the handle itself, not its index: for handles 7 and 9, result 1 gives 9 and the exit
// code of 9. A timeout gives 0 and a failure -1; in both cases *exitCode stays untouched.
int32_t ut_wait_for_any_process(int32_t* exitCode, bool waitAll,
                                int32_t timeoutMs, const int32_t* handles,
                                int32_t count) {
  int32_t r = ut_proc_wait_many(handles, count, waitAll, timeoutMs);
  // Tested before the range check, which could otherwise take the timeout code for a failure.
  if (r == UT_WAIT_TIMEOUT) return 0;
  if (r < 0 || r >= count) return -1;
  int32_t code = 0;
  if (!ut_proc_exit_code(handles[r], &code)) return -1;
  if (exitCode) *exitCode = code;
  return handles[r];
}

bool ut_has_terminal(void) {
  if (isatty(0) || isatty(1) || isatty(2)) return true;
  // Finds a controlling terminal even when all three standard streams are redirected. O_NOCTTY
  // keeps this open from making a terminal the controlling one.
  int fd = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Waits for the command and answers its exit code, or -1 when the file can't be opened, the
// command can't be started or the wait fails. A command's own code of -1 looks the same.
int32_t ut_system_to_file(const char* commandLine, const char* fileName) {
  int fd = -1;
  if (fileName) {
    // Shell ">" semantics: what the command writes is the whole file.
    fd = ::open(fileName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
  }
  uint32_t flags = ut_has_terminal() ? 0u : uint32_t(UT_DETACHED_PROCESS);
  // Text buffered here must go out first, or it would appear after the output of the child, which
  // writes straight to the descriptor.
  fflush(stdout);
  int32_t h = 0, result = -1;
  if (ut_spawn_shell_command(commandLine, &h, -1, fd >= 0 ? fd : 1, 2, flags)) {
    int32_t code = -1;
    // The timeout of -1 waits without limit. The handle is closed afterwards whether or not the
    // wait succeeded.
    if (ut_proc_wait(h, -1) == UT_WAIT_OBJECT_0 && ut_proc_exit_code(h, &code)) result = code;
    ut_proc_close(h);
  }
  if (fd >= 0) ::close(fd);
  return result;
}

bool ut_spawn_to_stream(const char* commandLine, int32_t* processHandle,
                        UTPipe** stdinPipe, bool stdoutToStream,
                        bool stderrToStream, FILE* stream, int,
                        bool unbufferStream, const char* directory) {
  if (stdinPipe) *stdinPipe = nullptr;
  if (!stream || !commandLine || !*commandLine) return false;
  if (unbufferStream) setvbuf(stream, nullptr, _IONBF, 0);
  // What this process has buffered for the stream comes before the child's
  // output.
  fflush(stream);
  int pipeFds[2] = {-1, -1};
  // Close-on-exec keeps the child from inheriting the write end. If it held one itself, it would
  // never see the end of its input.
  if (stdinPipe && pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  int streamFd = fileno(stream);
  char* line = nullptr;
  if (directory && *directory) {
    char* q = gen_quote_if_needed(directory, 1);
    // Builds the form that ut_spawn_shell_command takes apart again. The directory is quoted where
    // needed, so that blanks in it survive.
    line = gen_asprintf("cd %s ; %s", q, commandLine);
    gen_hook_free(q);
  }
  // Combined with the detached flag below, this makes ut_start_flags choose a hidden console. It
  // holds for this one start only, and the old value is restored before the result is looked at.
  int32_t oldHide = ut_set_hide_console(1);
  bool ok = ut_spawn_shell_command(line ? line : commandLine, processHandle, pipeFds[0],
                                   stdoutToStream ? streamFd : -1,
                                   stderrToStream ? streamFd : -1, UT_DETACHED_PROCESS);
  ut_set_hide_console(oldHide);
  gen_hook_free(line);
  // The parent gives up its copy of the read end, so that writing to the pipe fails once the child
  // has gone instead of filling a pipe nobody reads.
  if (pipeFds[0] >= 0) ::close(pipeFds[0]);
  if (!ok) {
    if (pipeFds[1] >= 0) ::close(pipeFds[1]);
    return false;
  }
  // The caller receives the write end, and the child sees the end of its input only once that is
  // closed.
  if (stdinPipe) *stdinPipe = new UTPipe(pipeFds[1], false);
  return true;
}

bool ut_spawn_to_file(const char* commandLine, int32_t* processHandle,
                      UTPipe** stdinPipe, bool stdoutToFile, bool stderrToFile,
                      const char* fileName, int ignored, bool unbufferStream,
                      const char* directory) {
  FILE* f = stdout;
  if (fileName) {
    // Append mode keeps what the file already holds, unlike ut_system_to_file, which empties it
    // first.
    f = gen_vp_fopen(fileName, "at+");
    if (!f) return false;
  }
  bool ok = ut_spawn_to_stream(commandLine, processHandle, stdinPipe, stdoutToFile,
                               stderrToFile, f, ignored, unbufferStream, directory);
  // The child writes through its own descriptor, so closing the file here does not cut off its
  // output. Without a file name the stream is stdout and must stay open.
  if (fileName) fclose(f);
  return ok;
}

UTScopedChdir::UTScopedChdir() : _saved_dir(gen_strdup(gen_getcwd())), _failed(0) {}

// The delegated constructor stores the current directory before change() leaves it, so the
// destructor knows the way back.
UTScopedChdir::UTScopedChdir(const char* dir, bool create) : UTScopedChdir() {
  change(dir, create);
}

UTScopedChdir::~UTScopedChdir() {
  // The working directory belongs to the whole process, so nested scopes must end in reverse order
  // to arrive back at the first directory.
  if (_saved_dir) gen_vp_chdir(_saved_dir);
  gen_hook_free(_saved_dir);
}

// May be called repeatedly: the destructor still returns to the directory of construction. A null
// dir changes nothing, not even _failed.
void UTScopedChdir::change(const char* dir, bool create) {
  if (!dir) return;
  char* d = gen_expand_tilde(dir);
  if (create) gen_mkdir_p(d, 0777);
  // Records only the latest change. A directory that could not be created shows up here too,
  // because entering it then fails.
  _failed = gen_vp_chdir(d) == -1 ? 1 : 0;
  gen_hook_free(d);
}

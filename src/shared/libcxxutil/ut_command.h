// UTCommand: runs one child program and talks to it.  It builds the
// child's argument vector, optionally gives the child a pipe for standard
// input and pipes for standard output and error whose bytes it collects,
// adds environment variables, starts the child detached, and then waits for
// it in bounded steps that also drain the pipes, until the child has ended
// and both pipes have reached their end.  The exit status, the collected
// output (as bytes, text or lines) and the process handle are then there.
//
// Added environment variables come first in the child's environment, in the
// order they were set; an inherited variable of an added name is left out,
// so an added value always counts.  Bytes written to the child's standard
// input reach it unchanged.  The pump reads the streams without blocking,
// alternating which stream it looks at first, so one busy stream cannot
// starve the other and the child never blocks on a full pipe while this
// side waits.  A child killed by a signal reports 128 plus its number.
//
// Also here: pipes, the plain start and run-and-capture functions, starting
// a debugger on a process, and the bounded waits that shut children down.
#pragma once

#include <cstdint>

#include "gen_mem.h"
#include "ut_string.h"

class UTPipe;
class UTStringList;
class UTTextBuffer;

class UTCommand : public gen_object {
 public:
  char** _argv = nullptr;
  int32_t _argc = -1;
  uint8_t _merge_stderr = 0;
  char* _working_dir = nullptr;
  uint8_t _terminate_on_delete = 1;
  uint8_t _wait_on_delete = 0;
  uint8_t _skip_argv0_char = 0;
  uint8_t _pipe_stdin = 0;
  uint8_t _collect_stdout = 0;
  uint8_t _collect_stderr = 0;
  uint8_t _add_program_dir_to_library_path = 0;
  int32_t _child_pid = -1;  // the process handle (not the process id)
  uint8_t _is_executing = 0;
  uint8_t _hide_console = 0;
  UTTextBuffer* _stdout_data = nullptr;  // collected output (see stdoutBytes)
  UTTextBuffer* _stderr_data = nullptr;
  UTPipe* _stdin_handle = nullptr;
  UTPipe* _stdout_handle = nullptr;
  UTPipe* _stderr_handle = nullptr;
  UTStringList* _env_names = nullptr;
  UTStringList* _env_values = nullptr;
  // What the pump still waits for.
  enum : uint32_t { kWaitStdin = 1, kWaitStdout = 2, kWaitStderr = 4, kWaitProcess = 8 };
  uint32_t _wait_mask = 0;
  uint8_t _have_exit_status = 0;
  int32_t _exit_status = -1;
  uint32_t _pump_count = 0;
  int _stdin_os_handle = -1;   // descriptors of the parent's pipe ends
  int _stdout_os_handle = -1;
  int _stderr_os_handle = -1;
  char* _stdout_read_buf = nullptr;  // 8193 bytes, made at the first read
  char* _stderr_read_buf = nullptr;
  uint8_t _no_quote_ampersand = 0;

  explicit UTCommand(const char* commandLine = nullptr);
  UTCommand(char* const* argv, int32_t argc);
  virtual ~UTCommand();
  UTCommand(const UTCommand&) = delete;
  UTCommand& operator=(const UTCommand&) = delete;

  // Setting up (before run).
  void setCommandLine(const char* text);
  void setArgv(char* const* argv, int32_t argc);
  void appendArg(const char* text);
  void insertArg(const char* text, int32_t position);
  void replaceArg(const char* text, int32_t position);
  void setWorkingDirectory(const char* dir);
  void setEnv(const char* name, const char* value);
  void setTerminateOnDelete(bool flag) { _terminate_on_delete = flag; }
  void setWaitOnDelete(bool flag) { _wait_on_delete = flag; }
  void setSkipArgv0Char(bool flag) { _skip_argv0_char = flag; }
  void setPipeStdin(bool flag) { _pipe_stdin = flag; }
  void setHideConsole(bool flag) { _hide_console = flag; }
  void setCollectStdout(bool flag);
  void setCollectStderr(bool flag);
  void setMergeStderr(bool flag);
  void setAddProgramDirToLibraryPath() { _add_program_dir_to_library_path = 1; }
  void setNoQuoteAmpersand() { _no_quote_ampersand = 1; }

  // Running and waiting.
  bool run();
  bool step(int32_t timeoutMs);
  bool wait(int32_t timeoutMs);
  bool runAndWait();
  bool kill();
  void detachPipes() { _wait_mask &= ~uint32_t(kWaitStdin | kWaitStdout | kWaitStderr); }
  bool isExecuting() const { return _is_executing != 0; }
  int32_t getChildPid(bool asProcessId) const;

  // Results.
  int32_t exitStatus() const;
  const uint8_t* stdoutBytes(int32_t* length) const;
  const uint8_t* stderrBytes(int32_t* length) const;
  char* stdoutText(int32_t* length) const;
  char* stderrText(int32_t* length) const;
  char* readStdoutLine(int32_t timeoutMs) { return readLine(_stdout_data, timeoutMs); }
  char* readStderrLine(int32_t timeoutMs) { return readLine(_stderr_data, timeoutMs); }
  char* readStdoutLineFinal(int32_t timeoutMs) { return readLineFinal(_stdout_data, timeoutMs); }
  char* readStderrLineFinal(int32_t timeoutMs) { return readLineFinal(_stderr_data, timeoutMs); }
  bool writeStdin(const void* data, int32_t length);
  bool writeStdinText(const char* text);
  void compactOutput();
  char** getArgv(int32_t* argc) const {
    if (argc) *argc = _argc;
    return _argv;
  }
  const char* argv0() const { return _argv ? _argv[0] : nullptr; }
  UTPipe* stdinPipe() const { return _stdin_handle; }
  UTPipe* stdoutPipe() const { return _stdout_handle; }
  UTPipe* stderrPipe() const { return _stderr_handle; }
  uint32_t pumpCount() const { return _pump_count; }

 protected:
  void pump(int32_t timeoutMs);
  void cancelPendingReads();

 private:
  enum ReadResult { kData, kNothing, kEnded };
  ReadResult readStream(uint32_t bit);
  void endStream(uint32_t bit);
  char* readLine(UTTextBuffer* data, int32_t timeoutMs);
  char* readLineFinal(UTTextBuffer* data, int32_t timeoutMs);
  void freeArgv();
};

// Child record of ut_wait_for_children.
struct UTWaitChild {
  int32_t handle = 0;
  UTString name;
  uint8_t done = 0;
  uint32_t spare = 0;

  UTWaitChild() = default;
  UTWaitChild(const UTString& n, int32_t h) : handle(h), name(n) {}
  UTWaitChild(const char* n, int32_t h) : handle(h), name(n) {}
};

// Called before a child that did not end in time is killed.
typedef void (*UTWaitCallback)(int32_t handle, const char* name);

// A pipe: *server the write end, *client the read end (both -1 on failure).
void ut_create_pipe(int32_t* server, int32_t* client);
bool ut_spawn(char* const* argv, int32_t argc, int32_t* childHandle,
              UTPipe** stdinPipe, UTPipe** stdoutPipe, UTPipe** stderrPipe,
              bool mergeStderr, const char* workingDir, bool skipArgv0Char,
              const UTStringList* envNames, const UTStringList* envValues,
              bool hideConsole);
bool ut_spawn_command_line(const char* commandLine, int32_t* childHandle,
                           UTPipe** stdinPipe, UTPipe** stdoutPipe,
                           UTPipe** stderrPipe, bool mergeStderr,
                           const char* workingDir);
// The child's environment for the added pairs: the pairs first, in list
// order, then this process's variables of other names.  A new vector
// (ut_free_argv), or null when no pair is given.
char** ut_make_environment(const UTStringList* names, const UTStringList* values);
bool ut_run_command(const char* commandLine, char** stdoutText, char** stderrText,
                    int32_t* stdoutLength, int32_t* stderrLength, int32_t* exitStatus);
bool ut_run_command_to_string(UTString* out, const char* commandLine, bool wantStdout,
                              bool wantStderr, bool* gotStderr, int32_t* exitStatus);
// Kills the process; false for handles <= 0.
bool ut_terminate_process(int32_t handle);
bool ut_start_debugger_on_process(int32_t processId, const char* debuggerPath,
                                  const char* options);
bool ut_start_debugger_on_self(const char* debuggerPath, const char* options);
bool ut_wait_for_child(int32_t handle, const char* name, int32_t timeoutMs,
                       bool warnIfNoExit, bool killIfNoExit, UTWaitCallback callback);
// True only when every child was dealt with.
bool ut_wait_for_children(int32_t count, UTWaitChild* records, int32_t timeoutMs,
                          bool warnIfNoExit, bool killIfNoExit);
bool waitReport(int32_t handle, const char* name, int32_t waitResult, int32_t timeoutMs,
                bool warn, bool kill, UTWaitCallback callback);

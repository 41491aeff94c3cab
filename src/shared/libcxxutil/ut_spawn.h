// Process spawning: turning argument vectors into command-line text and
// back, shell-like command lines with single quotes and a leading
// "cd DIR ;", starting programs with given standard streams, waiting for
// any of several processes, running a command into a file or stream, and
// UTScopedChdir, which changes the working directory for the life of an
// object.
//
// Standard stream arguments are descriptors; -1 leaves the stream to the
// child as this process has it.  Process handles are those of ut_osproc.h.
// Command-line text is split by the usual C-runtime rules (blanks separate;
// double quotes group; 2n backslashes before a quote give n backslashes
// and the quote toggles grouping, 2n + 1 give n backslashes and a literal
// quote; other backslashes are literal), and ut_make_command_line builds
// text that splits back into the same vector.  Start failures are reported
// only by the answer; no message is written.
#pragma once

#include <cstdint>
#include <cstdio>

#include "ut_osproc.h"

class UTPipe;

// Process-wide settings.  Hide console: a detached start is made with a
// new, hidden console instead.  Quote ampersand: arguments holding '&' are
// quoted in command-line text.
int32_t ut_set_hide_console(int32_t value);  // answers the previous value
int32_t ut_get_hide_console(void);
int32_t ut_set_quote_ampersand(int32_t value);  // answers the previous value
int32_t ut_get_quote_ampersand(void);

// The creation flags a start really uses: under the hide-console setting
// UT_DETACHED_PROCESS becomes UT_CREATE_NEW_CONSOLE with a hidden window.
// *startupFlags gets UT_STARTF_FORCEOFFFEEDBACK, UT_STARTF_USESHOWWINDOW
// when a window is hidden, UT_STARTF_USESTDHANDLES when a standard stream
// is given; *showWindow 0 (hidden) or -1 (not set).
uint32_t ut_start_flags(uint32_t creationFlags, bool anyStdStream,
                        uint32_t* startupFlags, int* showWindow);

// The command-line text of argv: the first entry always in double quotes,
// each further one quoted when it holds a blank or a double quote (or '&'
// when quoteAmpersand is set) or is empty.
char* ut_make_command_line(char* const* argv, bool quoteAmpersand);
// One argument in double quotes, written so that it splits back unchanged.
char* ut_quote_argument(const char* arg);
// The vector that a command-line text stands for (C-runtime rules).
char** ut_split_command_line_text(const char* commandLine, int32_t* count);

// Starts commandLine (split into a vector; the program is its first entry
// when program is null).  env: the child's environment (null: this
// process's).
bool ut_create_process(const char* program, const char* commandLine,
                       const char* workingDir, int32_t* processHandle,
                       int stdinFd, int stdoutFd, int stderrFd,
                       uint32_t creationFlags, char* const* env);
// Starts program with argv handed over verbatim.  A batch file (program
// and argv[0] both ending in ".bat") runs under the interpreter named by
// COMSPEC when it is set: COMSPEC /c argv...
bool ut_spawn_argv(const char* program, char* const* argv,
                   const char* workingDir, int32_t* processHandle,
                   int stdinFd, int stdoutFd, int stderrFd,
                   uint32_t creationFlags, char* const* env);
bool ut_spawn_argv_in_dir(const char* program, char* const* argv,
                          const char* workingDir, int32_t* processHandle,
                          int stdinFd, int stdoutFd, int stderrFd,
                          uint32_t creationFlags);
bool ut_spawn_argv_simple(const char* program, char* const* argv,
                          int32_t* processHandle, int stdinFd, int stdoutFd,
                          int stderrFd, uint32_t creationFlags);
bool ut_spawn_program(const char* program, int32_t* processHandle,
                      int stdinFd, int stdoutFd, int stderrFd,
                      uint32_t creationFlags);
// A shell-like line: single quotes group as double quotes do, and a leading
// "cd DIR ;" runs the rest in DIR.  False for an empty line, a "cd" line
// without ';' or without a command after it, and an unclosed quoted
// program.
bool ut_spawn_shell_command(const char* commandLine, int32_t* processHandle,
                            int stdinFd, int stdoutFd, int stderrFd,
                            uint32_t creationFlags);
// Single-quoted parts written in double quotes (a double quote inside them
// escaped by a backslash); double-quoted parts and backslash pairs pass
// unchanged.
char* ut_convert_single_quotes(const char* text);

// The handle that ended (its exit status stored when asked; -1 when the
// status could not be had), 0 on time-out, -1 on failure.
int32_t ut_wait_for_any_process(int32_t* exitCode, bool waitAll,
                                int32_t timeoutMs, const int32_t* handles,
                                int32_t count);
// Runs a shell-like command line with its standard output in fileName
// (truncated first; null: this process's standard output) and answers its
// exit status, or -1 when it could not be started or awaited.
int32_t ut_system_to_file(const char* commandLine, const char* fileName);
// Starts a shell-like command line detached, with its standard output
// and/or error on stream (flushed first) and, when asked, a pipe to its
// standard input; directory: run there.
bool ut_spawn_to_stream(const char* commandLine, int32_t* processHandle,
                        UTPipe** stdinPipe, bool stdoutToStream,
                        bool stderrToStream, FILE* stream, int ignored,
                        bool unbufferStream, const char* directory);
// The same on a file opened for appending (null: standard output).
bool ut_spawn_to_file(const char* commandLine, int32_t* processHandle,
                      UTPipe** stdinPipe, bool stdoutToFile, bool stderrToFile,
                      const char* fileName, int ignored, bool unbufferStream,
                      const char* directory);

// Whether this process has a controlling terminal.
bool ut_has_terminal(void);

class UTScopedChdir {
 public:
  char* _saved_dir;  // the working directory when the object was made
  uint8_t _failed;   // the last change of directory failed

  UTScopedChdir();
  UTScopedChdir(const char* dir, bool create);
  ~UTScopedChdir();
  UTScopedChdir(const UTScopedChdir&) = delete;
  UTScopedChdir& operator=(const UTScopedChdir&) = delete;

  void change(const char* dir, bool create);
  bool failed() const { return _failed != 0; }
};

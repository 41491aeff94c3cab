// UTCommand and the child-process functions around it.

#include "ut_command.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "gen_config.h"
#include "gen_fileio.h"
#include "gen_host.h"
#include "gen_init.h"
#include "gen_mem.h"
#include "gen_out.h"
#include "gen_path.h"
#include "gen_str.h"
#include "ut_argv.h"
#include "ut_osproc.h"
#include "ut_pipe.h"
#include "ut_retryhandler.h"
#include "ut_spawn.h"
#include "ut_stringlist.h"
#include "ut_textbuffer.h"
#include "vorne.h"

// Starts child processes and carries their output, input and exit status. run has ut_spawn make
// the pipes and start the child; from then on everything moves through step and pump, which poll,
// append output to the text buffers and clear bits of _wait_mask. Once the mask is empty, the
// child handle is closed and the exit status may be read. wait, readLine and writeStdin are loops
// around step, so output is drained only during such calls. _child_pid holds a handle of the
// process layer, not a process id. The free functions cover one-shot commands, debugger starts and
// bounded waits.
extern char** environ;

namespace {

constexpr unsigned kReadSize = 8192;

void setNonBlocking(int fd) {
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl | O_NONBLOCK);
}

void closeFd(int* fd) {
  if (*fd >= 0) ::close(*fd);
  *fd = -1;
}

int32_t countArgs(char* const* argv) {
  int32_t n = 0;
  while (argv && argv[n]) n++;
  return n;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction and set-up

UTCommand::UTCommand(const char* commandLine) {
  if (commandLine) _argv = ut_split_command_line(commandLine, &_argc, false, false);
}

// An argc of -1 means argv ends in null and is counted; another value is taken as given. The
// object keeps its own copy.
UTCommand::UTCommand(char* const* argv, int32_t argc) {
  gen_assert_fail(argv != nullptr, "argv != NULL", __FILE__, __LINE__, 0);
  if (argc == -1) argc = countArgs(argv);
  _argv = ut_copy_argv(argv, argc);
  _argc = argc;
}

UTCommand::~UTCommand() {
  bool terminated = false;
  // Termination comes before the wait, because wait(-1) has no limit and would otherwise last as
  // long as the child runs. When that wait has seen the run end, pump has set _child_pid to -1 and
  // the collection below is skipped.
  if (_terminate_on_delete && _is_executing && _child_pid != -1) {
    ut_terminate_process(_child_pid);
    terminated = true;
  }
  if (_wait_on_delete) wait(-1);
  // A child that was ended here is collected later; one left running keeps
  // its handle, which its starter may still wait on.
  if (terminated && _child_pid != -1) {
    ut_proc_wait(_child_pid, 200);  // a killed child ends at once: collect it now
    ut_proc_close(_child_pid);
  }
  gen_hook_free(_stdout_read_buf);
  gen_hook_free(_stderr_read_buf);
  freeArgv();
  gen_hook_free(_working_dir);
  delete _stdout_data;
  delete _stderr_data;
  if (_stderr_handle)
    gen_assert_fail(_stderr_handle != _stdout_handle, "_stderr_handle != _stdout_handle",
                    __FILE__, __LINE__, 0);
  delete _stdin_handle;
  delete _stdout_handle;
  delete _stderr_handle;
  delete _env_names;
  delete _env_values;
}

void UTCommand::freeArgv() {
  ut_free_argv(_argv);
  _argv = nullptr;
  _argc = -1;
}

void UTCommand::setCommandLine(const char* text) {
  freeArgv();
  if (text) _argv = ut_split_command_line(text, &_argc, false, false);
}

void UTCommand::setArgv(char* const* argv, int32_t argc) {
  freeArgv();
  if (!argv) return;
  if (argc == -1) argc = countArgs(argv);
  _argv = ut_copy_argv(argv, argc);
  _argc = argc;
}

// freeArgv leaves _argc at -1, so it serves as a position only while _argv is set; without
// arguments the text becomes argument 0.
void UTCommand::appendArg(const char* text) { insertArg(text, _argv ? _argc : 0); }

void UTCommand::insertArg(const char* text, int32_t position) {
  if (!text) return;
  if (!_argv) {
    _argv = ut_copy_argv(nullptr, 0);
    _argc = 0;
  }
  ut_argv_insert(&_argv, &_argc, position, text);
}

// Positions outside the present arguments are ignored. text must not point into the argument being
// replaced, which is freed before the copy is made.
void UTCommand::replaceArg(const char* text, int32_t position) {
  if (!_argv || position < 0 || position >= _argc) return;
  gen_hook_free(_argv[position]);
  _argv[position] = gen_strdup(text);
}

void UTCommand::setWorkingDirectory(const char* dir) {
  gen_hook_free(_working_dir);
  _working_dir = gen_strdup(dir);
}

void UTCommand::setEnv(const char* name, const char* value) {
  if (!_env_names) {
    _env_names = new UTStringList();
    _env_values = new UTStringList();
  }
  _env_names->append(name);
  _env_values->append(value);
}

void UTCommand::setCollectStdout(bool flag) {
  _collect_stdout = flag;
  // An existing buffer is kept, and run does not empty it, so the output of a second run follows
  // that of the first. Switching collection off drops what was collected.
  if (flag && !_stdout_data) _stdout_data = new UTTextBuffer();
  if (!flag) {
    delete _stdout_data;
    _stdout_data = nullptr;
  }
}

void UTCommand::setCollectStderr(bool flag) {
  _collect_stderr = flag;
  if (flag) {
    if (!_stderr_data) _stderr_data = new UTTextBuffer();
    // Collecting and merging exclude each other: this clears the merge flag, and
    // setMergeStderr(true) calls this method to drop the buffer.
    _merge_stderr = 0;
  } else {
    delete _stderr_data;
    _stderr_data = nullptr;
  }
}

void UTCommand::setMergeStderr(bool flag) {
  _merge_stderr = flag;
  if (flag) setCollectStderr(false);
}

// ---------------------------------------------------------------------------
// Running

bool UTCommand::run() {
  if (!_argv || _argc < 1 || _is_executing) return false;
  // Pipes of an earlier run have ended; the new run makes its own.
  delete _stdin_handle;
  delete _stdout_handle;
  delete _stderr_handle;
  _stdin_handle = _stdout_handle = _stderr_handle = nullptr;
  _stdin_os_handle = _stdout_os_handle = _stderr_os_handle = -1;
  char** work = ut_copy_argv(_argv, _argc);
  if (_add_program_dir_to_library_path) {
    const char* path = _argv[0] + (_skip_argv0_char && _argv[0][0] ? 1 : 0);
    char* found = gen_isabspath(path) ? gen_strdup(path) : ut_find_program(path);
    if (found && !gen_isabspath(found)) {
      char* full = gen_fullpath(found);
      gen_hook_free(found);
      found = full;
    }
    char* dir = found ? gen_dirname(found) : nullptr;
    if (dir) {
      const char* cur = gen_getenv_default("LD_LIBRARY_PATH", nullptr);
      // The program's directory goes last, so directories already listed are searched first:
      // "/a/lib" and "/opt/x" give "/a/lib:/opt/x". The value goes into this command's own list,
      // not into this process's environment.
      char* value = cur && *cur ? gen_strjoin_char(cur, ':', dir) : gen_strdup(dir);
      setEnv("LD_LIBRARY_PATH", value);
      gen_hook_free(value);
    }
    gen_hook_free(dir);
    gen_hook_free(found);
  }
  int32_t oldQuote = ut_set_quote_ampersand(_no_quote_ampersand ? 0 : 1);
  _is_executing = ut_spawn(work, _argc, &_child_pid, _pipe_stdin ? &_stdin_handle : nullptr,
                           _collect_stdout ? &_stdout_handle : nullptr,
                           _collect_stderr ? &_stderr_handle : nullptr, _merge_stderr,
                           _working_dir, _skip_argv0_char, _env_names, _env_values,
                           _hide_console);
  ut_set_quote_ampersand(oldQuote);
  ut_free_argv(work);
  if (!_is_executing) {
    _child_pid = -1;
    return false;
  }
  // Each bit stands for something still awaited. The process is always among them, a stream only
  // if its pipe exists; the run is over when all bits are gone.
  _wait_mask = kWaitProcess;
  _have_exit_status = 0;
  _exit_status = -1;
  if (_stdin_handle) {
    _stdin_os_handle = _stdin_handle->getFd();
    setNonBlocking(_stdin_os_handle);  // a full pipe never blocks this side
  }
  if (_stdout_handle) {
    _wait_mask |= kWaitStdout;
    _stdout_os_handle = _stdout_handle->getFd();
    setNonBlocking(_stdout_os_handle);
  }
  if (_stderr_handle) {
    _wait_mask |= kWaitStderr;
    _stderr_os_handle = _stderr_handle->getFd();
    setNonBlocking(_stderr_os_handle);
  }
  return true;
}

bool UTCommand::runAndWait() {
  if (!run()) return false;
  return wait(-1);
}

void UTCommand::endStream(uint32_t bit) {
  _wait_mask &= ~bit;
  UTPipe* p = bit == kWaitStdout ? _stdout_handle : _stderr_handle;
  if (p) p->markBad();
}

// Makes one read of at most 8192 bytes and answers whether it brought data, found nothing yet or
// met the end. It counts on run having made the descriptors non-blocking; on a blocking one, an
// empty pipe would hold the caller.
UTCommand::ReadResult UTCommand::readStream(uint32_t bit) {
  const bool out = bit == kWaitStdout;
  int fd = out ? _stdout_os_handle : _stderr_os_handle;
  char*& buf = out ? _stdout_read_buf : _stderr_read_buf;
  UTTextBuffer* data = out ? _stdout_data : _stderr_data;
  if (!buf) buf = static_cast<char*>(gen_hook_calloc(kReadSize + 1, 1));
  ssize_t r;
  do {
    r = ::read(fd, buf, kReadSize);
  } while (r < 0 && errno == EINTR);
  if (r > 0) {
    if (data) data->appendBytes(buf, int(r));
    return kData;
  }
  if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return kNothing;
  endStream(bit);  // end of the stream, or a read that failed
  return kEnded;
}

// One pass: it ends after the first data or the first sign of the child's end, and polls for up to
// timeoutMs only when neither is there yet. A negative timeout lets poll wait without limit.
void UTCommand::pump(int32_t timeoutMs) {
  if (_wait_mask) {
    _pump_count++;
    // On odd passes standard error is looked at first.
    uint32_t order[2] = {kWaitStdout, kWaitStderr};
    // The first stream with data ends the pass, so with a fixed order a stream that never runs
    // empty would keep the other one from being read.
    if (_pump_count & 1) {
      order[0] = kWaitStderr;
      order[1] = kWaitStdout;
    }
    bool passDone = false;
    // Bytes already there end the pass at once.
    for (uint32_t bit : order)
      if (!passDone && (_wait_mask & bit) && readStream(bit) == kData) passDone = true;
    auto processEnded = [this] {
      int32_t code = -1;
      if (ut_proc_exit_code(_child_pid, &code)) {
        _have_exit_status = 1;
        _exit_status = code;
      } else {
        _have_exit_status = 0;
        _exit_status = -1;
      }
      // Only the process bit goes. Output may still sit in the pipes after the child has exited,
      // and a process it started may hold them open, so the stream bits stay until end of file.
      _wait_mask &= ~uint32_t(kWaitProcess);
    };
    // A handle the process layer no longer knows stands for an ended child
    // whose status is lost.
    if (!passDone && (_wait_mask & kWaitProcess) &&
        (ut_proc_ended(_child_pid) || ut_proc_pid(_child_pid) < 0)) {
      processEnded();
      passDone = true;
    }
    if (!passDone && _wait_mask) {
      struct pollfd fds[4];
      uint32_t bits[4];
      nfds_t n = 0;
      for (uint32_t bit : order) {
        if (!(_wait_mask & bit)) continue;
        fds[n] = {bit == kWaitStdout ? _stdout_os_handle : _stderr_os_handle, POLLIN, 0};
        bits[n++] = bit;
      }
      bool slices = false;
      if (_wait_mask & kWaitProcess) {
        int pfd = ut_proc_poll_fd(_child_pid);
        if (pfd >= 0) {
          fds[n] = {pfd, POLLIN, 0};
          bits[n++] = kWaitProcess;
        } else {
          slices = true;  // no descriptor: look again after a short slice
        }
      }
      // The bit is set only during writeStdin. Nothing is done for this event below; it just ends
      // the wait so that writeStdin can try again.
      if ((_wait_mask & kWaitStdin) && _stdin_os_handle >= 0) {
        fds[n] = {_stdin_os_handle, POLLOUT, 0};
        bits[n++] = kWaitStdin;
      }
      int t = timeoutMs;
      // Without a descriptor for the child, its end cannot wake poll, so even an unlimited wait is
      // cut to 10 ms and the child is asked again afterwards.
      if (slices && (t < 0 || t > 10)) t = 10;
      int r = ::poll(fds, n, t);
      if (r < 0) {
        if (errno != EINTR) _wait_mask = 0;
      } else if (r > 0) {
        for (nfds_t i = 0; i < n; i++) {
          if (!fds[i].revents) continue;
          if (bits[i] == kWaitStdout || bits[i] == kWaitStderr) {
            if (_wait_mask & bits[i]) readStream(bits[i]);
          } else if (bits[i] == kWaitProcess) {
            if (ut_proc_ended(_child_pid)) processEnded();
          }
        }
      }
      if (slices && (_wait_mask & kWaitProcess) && ut_proc_ended(_child_pid)) processEnded();
    }
  }
  // Stands outside the block above because writeStdin may clear the last bit itself, after the
  // child and its streams have ended. The next pass then finds an empty mask and only has to close
  // the run.
  if (!_wait_mask) {
    if (_child_pid != -1) ut_proc_close(_child_pid);
    _is_executing = 0;
    _child_pid = -1;
  }
}

void UTCommand::cancelPendingReads() {
  // A last look at streams that are still open (pipes that were detached):
  // what is there now is kept.  Bounded, so a writer that never stops
  // cannot hold the caller here.
  for (uint32_t bit : {uint32_t(kWaitStdout), uint32_t(kWaitStderr)}) {
    UTPipe* p = bit == kWaitStdout ? _stdout_handle : _stderr_handle;
    if (!p || !p->isOk()) continue;
    uint32_t saved = _wait_mask;
    // Up to 64 reads of 8192 bytes, so at most 524288 bytes per stream.
    for (int i = 0; i < 64 && readStream(bit) == kData; i++) {
    }
    _wait_mask = saved & ~bit;
  }
}

bool UTCommand::step(int32_t timeoutMs) {
  // The answer tells whether a run was active on entry, so the pass that ends it still gives true.
  // The following call gives false and takes the last look at the streams.
  if (_is_executing && _child_pid != -1) {
    pump(timeoutMs);
    return true;
  }
  cancelPendingReads();
  return false;
}

bool UTCommand::wait(int32_t timeoutMs) {
  if (!_is_executing || _child_pid == -1) return false;
  if (timeoutMs < 0) {
    while (step(1000)) {
    }
    return true;
  }
  const int32_t t0 = ut_get_tick_ms();
  // Waits go in pieces of at most a second: with 2500 ms and no events, 1000, 1000 and 500. Events
  // end a piece early, so the rest is worked out from the clock each time.
  int32_t chunk = timeoutMs < 1000 ? timeoutMs : 1000;
  for (;;) {
    if (!step(chunk)) break;
    int32_t elapsed = ut_tick_diff(ut_get_tick_ms(), t0);
    if (elapsed >= timeoutMs) break;
    chunk = timeoutMs - elapsed;
    if (chunk > 1000) chunk = 1000;
    if (chunk < 0) chunk = 0;
  }
  // One more pass without waiting, so that an end or output arriving right at the limit still
  // counts.
  step(0);
  if (_is_executing) return false;
  cancelPendingReads();
  return true;
}

// Only asks for the end. The run stays active until a later step or wait has seen the child exit
// and the streams close.
bool UTCommand::kill() {
  if (!_is_executing || _child_pid == -1) return false;
  ut_terminate_process(_child_pid);
  return true;
}

int32_t UTCommand::getChildPid(bool asProcessId) const {
  if (!asProcessId || _child_pid == 0 || _child_pid == -1) return _child_pid;
  int32_t pid = ut_proc_pid(_child_pid);
  return pid < 0 ? 0 : pid;
}

// ---------------------------------------------------------------------------
// Results

int32_t UTCommand::exitStatus() const {
  // The run must be over, through wait or repeated steps. A status that got lost is answered as 0
  // with a warning.
  gen_assert_fail(!_is_executing, "!_is_executing", __FILE__, __LINE__, 0);
  gen_assert_fail(_child_pid == -1, "_child_pid == -1", __FILE__, __LINE__, 0);
  if (!_have_exit_status) {
    gen_warning("Unable to get exit status of program");
    return 0;
  }
  return _exit_status;
}

namespace {

// A stream's collected bytes run from the buffer's base to its end, zero
// bytes included; lines are read from `start` on, which reading moves
// forward, so the bytes read as lines stay part of the output until
// compactOutput drops them.
const uint8_t* collected(const UTTextBuffer* data, int32_t* length) {
  if (length) *length = data ? int32_t(data->end - data->base) : 0;
  return data ? reinterpret_cast<const uint8_t*>(data->base) : nullptr;
}

// The next line of the collected bytes, up to a line feed or a zero byte
// (neither included); with allowUnterminated the unread rest when no line
// end follows.  A new string, or null.
char* takeLine(UTTextBuffer* data, bool allowUnterminated) {
  // For the unread bytes ab, line feed, cd, the first call answers "ab" and moves start by 3. The
  // next answers null, or with allowUnterminated "cd" and moves start by 2. An empty line is an
  // empty string, not null.
  char* p = data->start;
  while (p < data->end && *p != '\n' && *p != 0) p++;
  if (p == data->end && (!allowUnterminated || p == data->start)) return nullptr;
  size_t n = size_t(p - data->start);
  char* line = static_cast<char*>(gen_hook_calloc(1, n + 1));
  std::memcpy(line, data->start, n);
  data->skip(int(p < data->end ? n + 1 : n));
  return line;
}

}  // namespace

// Points into the buffer without copying, so the caller must not free it or keep it across further
// steps, which may move the bytes.
const uint8_t* UTCommand::stdoutBytes(int32_t* length) const {
  gen_assert_fail(_collect_stdout, "_collect_stdout", __FILE__, __LINE__, 0);
  return collected(_stdout_data, length);
}

const uint8_t* UTCommand::stderrBytes(int32_t* length) const {
  gen_assert_fail(_collect_stderr, "_collect_stderr", __FILE__, __LINE__, 0);
  return collected(_stderr_data, length);
}

namespace {
char* textOf(const uint8_t* bytes, int32_t n, int32_t* length) {
  if (length) *length = bytes ? n : 0;
  if (!bytes) return nullptr;
  char* s = static_cast<char*>(gen_hook_calloc(uint64_t(n) + 1, 1));
  std::memcpy(s, bytes, size_t(n));
  return s;
}
}  // namespace

char* UTCommand::stdoutText(int32_t* length) const {
  int32_t n = 0;
  const uint8_t* b = stdoutBytes(&n);
  return textOf(b, n, length);
}

char* UTCommand::stderrText(int32_t* length) const {
  int32_t n = 0;
  const uint8_t* b = stderrBytes(&n);
  return textOf(b, n, length);
}

// Answers complete lines only, and null when the time or the run ends first; an unterminated rest
// stays in the buffer for readLineFinal. A line already there is given without a step.
char* UTCommand::readLine(UTTextBuffer* data, int32_t timeoutMs) {
  if (!data) return nullptr;
  if (char* line = takeLine(data, false)) return line;
  const bool finite = timeoutMs >= 0;
  const int32_t deadline = int32_t(uint32_t(ut_get_tick_ms()) + uint32_t(timeoutMs));
  int32_t t = timeoutMs;
  for (;;) {
    if (!step(t)) break;
    if (finite) {
      t = ut_tick_diff(deadline, ut_get_tick_ms());
      if (t <= 0) break;
    }
    if (char* line = takeLine(data, false)) return line;
  }
  // The last step may have brought a line just before the time or the run ended, so the buffer is
  // looked at once more.
  return takeLine(data, false);
}

char* UTCommand::readLineFinal(UTTextBuffer* data, int32_t timeoutMs) {
  if (!data) return nullptr;
  if (char* line = takeLine(data, false)) return line;
  // The first pass may stop at the first piece of data; the second picks up more that is there
  // without waiting. An unfinished line is then handed out even if the child is still running.
  step(timeoutMs);
  step(0);
  return takeLine(data, true);
}

bool UTCommand::writeStdin(const void* data, int32_t length) {
  if (!_stdin_handle) return false;
  const char* p = static_cast<const char*>(data);
  // The bit makes pump wake when the pipe has room. Each step also drains the child's collected
  // output: otherwise a child blocked on a full output pipe would stop reading its input, and both
  // sides would wait for each other.
  _wait_mask |= kWaitStdin;
  bool ok = true;
  int64_t left = length > 0 ? length : 0;
  while (left > 0) {
    unsigned n = 0;
    if (!_stdin_handle->write(&n, p, unsigned(left))) {
      ok = false;
      break;
    }
    p += n;
    left -= n;
    if (left > 0 && !step(1000)) {
      ok = false;
      break;
    }
  }
  // A pipe with room is ready at once, so a bit left set would make later waits spin, and the mask
  // would never become empty. The pipe stays open, so the child sees no end of input here.
  _wait_mask &= ~uint32_t(kWaitStdin);
  return ok;
}

bool UTCommand::writeStdinText(const char* text) {
  return writeStdin(text, text ? int32_t(std::strlen(text)) : 0);
}

void UTCommand::compactOutput() {
  // Assigning a buffer its own text moves the unread part down to the
  // front and drops what was read before it.
  for (UTTextBuffer* data : {_stdout_data, _stderr_data})
    if (data) data->assign(*data);
}

// ---------------------------------------------------------------------------
// Pipes and starts

void ut_create_pipe(int32_t* server, int32_t* client) {
  int fds[2];
  // server gets the write end and client the read end, whichever of them this process keeps.
  // O_CLOEXEC keeps the descriptors out of unrelated programs; a write end inherited by one of
  // them would hold back the reader's end of file.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    *server = *client = -1;
    return;
  }
  *server = fds[1];
  *client = fds[0];
}

char** ut_make_environment(const UTStringList* names, const UTStringList* values) {
  if (!names || names->count < 1) return nullptr;
  int32_t envc = 0;
  while (environ && environ[envc]) envc++;
  char** env = static_cast<char**>(
      gen_hook_calloc(uint64_t(names->count) + uint64_t(envc) + 1, sizeof(char*)));
  int32_t n = 0;
  const UTStringList::Node* v = values ? values->head : nullptr;
  for (const UTStringList::Node* k = names->head; k; k = k->next) {
    env[n++] = gen_strcat3(k->value.c_str(), "=", v ? v->value.c_str() : "");
    if (v) v = v->next;
  }
  for (int32_t i = 0; i < envc; i++) {
    const char* e = environ[i];
    const char* eq = std::strchr(e, '=');
    size_t len = eq ? size_t(eq - e) : std::strlen(e);
    bool replaced = false;
    for (const UTStringList::Node* k = names->head; k && !replaced; k = k->next) {
      const char* name = k->value.c_str();
      // Length and text both have to match, so setting PATH drops the inherited PATH entry but
      // keeps one called PATH_X.
      replaced = name && std::strlen(name) == len && std::strncmp(name, e, len) == 0;
    }
    if (!replaced) env[n++] = gen_strdup(e);
  }
  return env;
}

bool ut_spawn(char* const* argv, int32_t argc, int32_t* childHandle,
              UTPipe** stdinPipe, UTPipe** stdoutPipe, UTPipe** stderrPipe,
              bool mergeStderr, const char* workingDir, bool skipArgv0Char,
              const UTStringList* envNames, const UTStringList* envValues,
              bool hideConsole) {
  // Cleared first, so that each failing return leaves -1 and null behind.
  if (childHandle) *childHandle = -1;
  if (stdinPipe) *stdinPipe = nullptr;
  if (stdoutPipe) *stdoutPipe = nullptr;
  if (stderrPipe) *stderrPipe = nullptr;
  if (!argv || argc < 1 || !argv[0]) return false;
  int inW = -1, inR = -1, outW = -1, outR = -1, errW = -1, errR = -1;
  bool ok = true;
  if (stdinPipe) {
    ut_create_pipe(&inW, &inR);
    ok = inW >= 0;
  }
  if (ok && stdoutPipe) {
    ut_create_pipe(&outW, &outR);
    ok = outW >= 0;
  }
  // When merging, no third pipe is made and the child's standard error gets outW; errR stays -1,
  // and *stderrPipe stays null.
  if (ok && !mergeStderr && stderrPipe) {
    ut_create_pipe(&errW, &errR);
    ok = errW >= 0;
  }
  if (ok) {
    const char* program = argv[0] + (skipArgv0Char && argv[0][0] ? 1 : 0);
    char** env = ut_make_environment(envNames, envValues);
    int32_t oldHide = hideConsole ? ut_set_hide_console(1) : 0;
    int32_t h = -1;
    ok = ut_spawn_argv(program, argv, workingDir, &h, inR, outW,
                       mergeStderr ? outW : errW, UT_DETACHED_PROCESS, env);
    if (hideConsole) ut_set_hide_console(oldHide);
    ut_free_argv(env);
    if (ok && childHandle) *childHandle = h;
  }
  // The child holds its own copies of its ends.
  closeFd(&inR);
  // If this process kept its copy of the write end, reading outR would never reach end of file,
  // even after the child's exit.
  closeFd(&outW);
  closeFd(&errW);
  if (!ok) {
    closeFd(&inW);
    closeFd(&outR);
    closeFd(&errR);
    return false;
  }
  if (stdinPipe) *stdinPipe = new UTPipe(UTOSHandle(inW), false);
  if (stdoutPipe) *stdoutPipe = new UTPipe(UTOSHandle(outR), false);
  if (stderrPipe && errR >= 0) *stderrPipe = new UTPipe(UTOSHandle(errR), false);
  return true;
}

bool ut_spawn_command_line(const char* commandLine, int32_t* childHandle,
                           UTPipe** stdinPipe, UTPipe** stdoutPipe,
                           UTPipe** stderrPipe, bool mergeStderr,
                           const char* workingDir) {
  int32_t argc = 0;
  char** argv = ut_split_command_line(commandLine, &argc, false, false);
  bool ok = ut_spawn(argv, argc, childHandle, stdinPipe, stdoutPipe, stderrPipe, mergeStderr,
                     workingDir, false, nullptr, nullptr, false);
  ut_free_argv(argv);
  return ok;
}

bool ut_run_command(const char* commandLine, char** stdoutText, char** stderrText,
                    int32_t* stdoutLength, int32_t* stderrLength, int32_t* exitStatus) {
  UTCommand c(commandLine);
  if (stdoutText) c.setCollectStdout(true);
  if (stderrText) c.setCollectStderr(true);
  if (!c.run()) return false;
  // exitStatus insists on a finished run, so the wait comes first. The texts are new strings for
  // the caller to free with gen_hook_free; when the start fails, none of the results is set.
  c.wait(-1);
  if (exitStatus) *exitStatus = c.exitStatus();
  if (stdoutText) *stdoutText = c.stdoutText(stdoutLength);
  if (stderrText) *stderrText = c.stderrText(stderrLength);
  return true;
}

bool ut_run_command_to_string(UTString* out, const char* commandLine, bool wantStdout,
                              bool wantStderr, bool* gotStderr, int32_t* exitStatus) {
  char* o = nullptr;
  char* e = nullptr;
  if (gotStderr) *gotStderr = false;
  if (!ut_run_command(commandLine, wantStdout ? &o : nullptr, wantStderr ? &e : nullptr,
                      nullptr, nullptr, exitStatus))
    return false;
  // Standard error comes first as a whole, then standard output; the two are not interleaved in
  // the order written. *gotStderr becomes true only for non-empty text.
  UTString r("");
  if (wantStderr && e && *e) {
    r.append(e);
    if (gotStderr) *gotStderr = true;
  }
  if (wantStdout && o && *o) r.append(o);
  if (out) *out = r;
  gen_hook_free(o);
  gen_hook_free(e);
  return true;
}

bool ut_terminate_process(int32_t handle) {
  // Handles 0 and below never name one process.
  if (handle <= 0) return false;
  return ut_proc_terminate(handle);
}

// ---------------------------------------------------------------------------
// Debugger start

namespace {

bool tracerAttached() {
  FILE* f = std::fopen("/proc/self/status", "re");
  if (!f) return false;
  char line[256];
  bool attached = false;
  while (std::fgets(line, sizeof line, f)) {
    int pid = 0;
    if (std::sscanf(line, "TracerPid: %d", &pid) == 1) {
      attached = pid != 0;
      break;
    }
  }
  std::fclose(f);
  return attached;
}

// How long a debugger started on this process is given to attach.
constexpr int kAttachWaitMs = 5000;

}  // namespace

bool ut_start_debugger_on_process(int32_t processId, const char* debuggerPath,
                                  const char* options) {
  char* path = debuggerPath ? gen_strdup(debuggerPath)
                            : gen_pathjoin_rel(gen_getinstalldir(4), "../win64-ide/zenta.exe");
  if (!path || gen_isdir(path) == 1) {
    gen_hook_free(path);
    return false;
  }
  char* line = gen_asprintf("%s %s %d", path, options ? options : "-sr_private -nosplash -P",
                            processId);
  gen_hook_free(path);
  UTCommand* c = new UTCommand(line);
  gen_hook_free(line);
  // With the flag set, the delete below would end the debugger just started.
  c->setTerminateOnDelete(false);
  bool started = c->run();
  delete c;
  if (!started) return false;
  // The tracer can be read only for this process, so only then is there a wait: up to 50 rounds of
  // 100 ms after a first sleep. The answer is true even if no debugger attached in that time.
  if (processId == gen_getpid()) {
    gen_sleep(1);
    for (int waited = 0; waited < kAttachWaitMs && !tracerAttached(); waited += 100)
      gen_sleep_ms(100);
  }
  return true;
}

bool ut_start_debugger_on_self(const char* debuggerPath, const char* options) {
  return ut_start_debugger_on_process(gen_getpid(), debuggerPath, options);
}

// ---------------------------------------------------------------------------
// Bounded waits

bool waitReport(int32_t handle, const char* name, int32_t waitResult, int32_t timeoutMs,
                bool warn, bool kill, UTWaitCallback callback) {
  // True means that the child needs no further waiting: it exited, was told to end here, or its
  // wait gave some other result. False is left for a timeout without kill.
  const char* nm = name ? name : "(null)";
  if (waitResult == UT_WAIT_OBJECT_0) {
    VORNE_LogPrintfRaw("ut_waitpid", "%s (handle=%d) exited", nm, handle);
    return true;
  }
  if (waitResult == UT_WAIT_TIMEOUT) {
    if (warn) {
      const char* prog = gen_getprogname();
      char* text = gen_asprintf("%s: %s (handle=%d) took more than %d msecs to shut down%s\n",
                                prog && *prog ? prog : "ZENTA", nm, handle, timeoutMs,
                                kill ? ", terminating process" : "");
      gen_write_stderr(text, std::strlen(text));
      VORNE_LogPrintfRaw("ut_waitpid", "%s", text);
      gen_hook_free(text);
    }
    if (!kill) return false;
    // Called before the termination, so that the callback comes while the child has not yet been
    // told to end.
    if (callback) callback(handle, nm);
    VORNE_LogPrintfRaw("ut_waitpid", "TerminateProcess(%d)", handle);
    // The child is gone, and collected, before the answer.
    if (ut_terminate_process(handle)) ut_proc_wait(handle, 1000);
    return true;
  }
  VORNE_LogPrintfRaw("ut_waitpid", "%s (handle=%d) wait returned %d", nm, handle, waitResult);
  return true;
}

bool ut_wait_for_child(int32_t handle, const char* name, int32_t timeoutMs,
                       bool warnIfNoExit, bool killIfNoExit, UTWaitCallback callback) {
  VORNE_LogPrintfRaw("ut_waitpid",
                     "ut_wait_for_child: pid=%d,name='%s', timeout=%d, warn_if_no_exit=%s, "
                     "kill_if_no_exit=%s",
                     handle, name ? name : "(null)", timeoutMs, warnIfNoExit ? "true" : "false",
                     killIfNoExit ? "true" : "false");
  ut_proc_reap_ended();
  int32_t r = ut_proc_wait(handle, timeoutMs);
  return waitReport(handle, name ? name : "", r, timeoutMs, warnIfNoExit, killIfNoExit,
                    callback);
}

bool ut_wait_for_children(int32_t count, UTWaitChild* records, int32_t timeoutMs,
                          bool warnIfNoExit, bool killIfNoExit) {
  VORNE_LogPrintfRaw("ut_waitpid",
                     "ut_wait_for_children: num_children=%d,timeout=%d,warn_if_no_exit=%s,"
                     "kill_if_no_exit=%s",
                     count, timeoutMs, warnIfNoExit ? "true" : "false",
                     killIfNoExit ? "true" : "false");
  // An empty request answers false, not true.
  if (count <= 0 || !records) return false;
  bool all = true;
  // The children are waited for one after another, each with the full time: three with 1000 ms may
  // take about 3000 ms.
  for (int32_t i = 0; i < count; i++) {
    UTWaitChild& c = records[i];
    VORNE_LogPrintfRaw("ut_waitpid", "ut_wait_for_children: WaitForSingleObject(%d,%d)", c.handle,
                       timeoutMs);
    int32_t r = ut_proc_wait(c.handle, timeoutMs);
    VORNE_LogPrintfRaw("ut_waitpid", "ut_wait_for_children: WaitForSingleObject(%d,%d) returns %d",
                       c.handle, timeoutMs, r);
    bool rep = waitReport(c.handle, c.name.c_str(), r, timeoutMs, warnIfNoExit, killIfNoExit,
                          nullptr);
    if (rep) c.done = 1;
    // rep is worked out first, so the remaining children are still waited for after one has timed
    // out. done is set but never cleared here, so a caller that reads it has to start from 0.
    all = all && rep;
  }
  return all;
}

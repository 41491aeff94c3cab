/*
 * Starts a child, either a forked copy running a callback or a spawned program, with its standard
 * streams on pipes. Both launchers close the child's pipe ends in the parent, let one poll loop
 * move the data until every pipe is finished, and only then reap the child. That order matters: a
 * child blocked on a full pipe would never exit to be waited for. Two path helpers let environment
 * variables override built-in roots.
 */
#include "child.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vektest {
namespace {

// Takes ownership of the descriptors and closes each when its stream ends; -1 marks one as absent
// or finished, and the loop runs until all three are -1.
void drain(int out_fd, int err_fd, int in_fd, const std::string& input, std::string& out,
           std::string& err) {
  size_t in_pos = 0;
  // Closing at once gives the child end of file on its standard input.
  if (in_fd >= 0 && input.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  char buf[65536];
  while (out_fd >= 0 || err_fd >= 0 || in_fd >= 0) {
    pollfd fds[3];
    int n = 0;
    int idx_out = -1, idx_err = -1, idx_in = -1;
    if (out_fd >= 0) { idx_out = n; fds[n++] = {out_fd, POLLIN, 0}; }
    if (err_fd >= 0) { idx_err = n; fds[n++] = {err_fd, POLLIN, 0}; }
    if (in_fd >= 0) { idx_in = n; fds[n++] = {in_fd, POLLOUT, 0}; }
    if (poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    auto take = [&](int idx, int& fd, std::string& dst) {
      // A hangup can arrive with data still in the pipe, so reading continues until read returns
      // 0.
      if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return;
      ssize_t r = read(fd, buf, sizeof buf);
      if (r > 0) {
        dst.append(buf, static_cast<size_t>(r));
      } else if (r == 0 || errno != EINTR) {
        close(fd);
        fd = -1;
      }
    };
    take(idx_out, out_fd, out);
    take(idx_err, err_fd, err);
    if (idx_in >= 0 && (fds[idx_in].revents & (POLLOUT | POLLERR | POLLHUP))) {
      // POLLOUT promises room for PIPE_BUF bytes only: a larger write would
      // block while the child waits for us to read what it wrote.
      size_t chunk = std::min<size_t>(input.size() - in_pos, PIPE_BUF);
      // With a PIPE_BUF of 4096, 10000 bytes go out as 4096, 4096 and 1808, with output drained in
      // between.
      ssize_t w = write(in_fd, input.data() + in_pos, chunk);
      if (w > 0) in_pos += static_cast<size_t>(w);
      // A failed write, such as EPIPE, drops the remaining input so that the descriptor is closed
      // below.
      if (w < 0 && errno != EINTR) in_pos = input.size();
      if (in_pos >= input.size()) {
        close(in_fd);
        in_fd = -1;
      }
    }
  }
}

// Exit status 3 gives exit_code 3 and term_signal 0; death by SIGABRT leaves exit_code at -1.
void finish(pid_t pid, ChildResult& r) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.term_signal = WTERMSIG(status);
}

}  // namespace

ChildResult run_in_child(const std::function<void()>& fn, bool merge) {
  ChildResult r;
  int out_pipe[2], err_pipe[2] = {-1, -1};
  if (pipe(out_pipe) != 0) return r;
  if (!merge && pipe(err_pipe) != 0) return r;
  // Text still buffered here would be copied by fork and written by both processes.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out_pipe[1], 1);
    dup2(merge ? out_pipe[1] : err_pipe[1], 2);
    close(out_pipe[0]);
    close(out_pipe[1]);
    if (!merge) {
      close(err_pipe[0]);
      close(err_pipe[1]);
    }
    fn();
    fflush(nullptr);
    // Skips the exit handlers and static destructors inherited from the test process.
    _exit(0);
  }
  // While the parent held a write end, its reads would never see end of file.
  close(out_pipe[1]);
  if (!merge) close(err_pipe[1]);
  drain(out_pipe[0], merge ? -1 : err_pipe[0], -1, std::string(), merge ? r.both : r.out, r.err);
  finish(pid, r);
  return r;
}

ChildResult run_program(const std::string& program, const std::vector<std::string>& args,
                        const std::string& input) {
  ChildResult r;
  signal(SIGPIPE, SIG_IGN);  // a child that stops reading must not end the test
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return r;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
  for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
    posix_spawn_file_actions_addclose(&fa, fd);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc != 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    r.err = "spawn failed";
    return r;
  }
  drain(out_pipe[0], err_pipe[0], in_pipe[1], input, r.out, r.err);
  finish(pid, r);
  return r;
}

std::string source_path(const std::string& rel) {
  const char* s = getenv("VEK_TEST_SRC");
  return std::string(s ? s : VEK_SOURCE_ROOT) + "/" + rel;
}

std::string build_path(const std::string& rel) {
  const char* s = getenv("VEK_TEST_BIN");
  return std::string(s ? s : VEK_BINARY_ROOT) + "/" + rel;
}

}  // namespace vektest

// The process layer under the child-process classes: starting a program
// with posix_spawn and holding on to it through a 32-bit process handle.
//
// A process handle is a number of a process-wide table whose entry holds
// the process id, a pidfd while the process runs and, once the process has
// been reaped, its exit status; the pidfd is closed at the reap, so an
// ended child holds no descriptor however long its handle is kept.  These
// handles are counted from 2^22 up, above every process id; on a kernel
// without pidfds (or when no descriptor is left for one) the handle is the
// process id itself and waits poll in 10 ms slices.  Exit statuses are
// cached, so they can be asked for any number of times until the handle is
// closed; a child ended by a signal reports 128 plus the signal number.  The library never installs a SIGCHLD handler: a host
// that ignores SIGCHLD loses its children's exit statuses.  Every ended
// child of the table is reaped without blocking at each later start and at
// each ut_proc_reap_ended call, so children whose owners let them run on
// leave no zombies behind; the idle notifier also reaps them on every pass
// and wakes its wait when one ends, so none stays while an event loop runs.
#pragma once

#include <cstdint>

// Creation flags of the start functions.
enum : uint32_t {
  UT_DETACHED_PROCESS = 0x8,   // the child starts a session of its own
  UT_CREATE_NEW_CONSOLE = 0x10,  // the same here: no consoles exist
};
// Start-up flags computed for a start (kept for traces and tests).
enum : uint32_t {
  UT_STARTF_USESHOWWINDOW = 0x1,
  UT_STARTF_FORCEOFFFEEDBACK = 0x80,
  UT_STARTF_USESTDHANDLES = 0x100,
};

// Results of the waits.
constexpr int32_t UT_WAIT_OBJECT_0 = 0;
constexpr int32_t UT_WAIT_TIMEOUT = 0x102;
constexpr int32_t UT_WAIT_FAILED = -1;

// Starts path (a name without '/' is looked up on PATH, never in the
// current directory) with argv and envp (null: this process's environment)
// in dir (null or empty: the current one); fd0, fd1, fd2 become the child's
// standard streams (-1: inherited).  flags: UT_DETACHED_PROCESS or
// UT_CREATE_NEW_CONSOLE start a new session.  The handle, or -1 with errno.
int32_t ut_os_spawn(const char* path, char* const* argv, char* const* envp,
                    const char* dir, int fd0, int fd1, int fd2, uint32_t flags);

// A new string with the program file that ut_os_spawn would start, or null.
char* ut_find_program(const char* name);

// The process id behind a handle, or -1 for a handle the table lacks.
int32_t ut_proc_pid(int32_t handle);
// The descriptor that polls readable once the process has ended, or -1
// (unknown handle, a process already reaped, or no pidfd).
int ut_proc_poll_fd(int32_t handle);
// Whether the process has ended (reaping it); false for unknown handles.
bool ut_proc_ended(int32_t handle);
// UT_WAIT_OBJECT_0 + the index of the handle that ended (waitAll: the first,
// once all have ended), UT_WAIT_TIMEOUT, or UT_WAIT_FAILED (an unknown
// handle or a failed wait).  timeoutMs < 0 waits without limit.
int32_t ut_proc_wait_many(const int32_t* handles, int count, bool waitAll,
                          int32_t timeoutMs);
int32_t ut_proc_wait(int32_t handle, int32_t timeoutMs);
// The exit status of an ended process; false while it runs, for unknown
// handles, and when the status was lost.
bool ut_proc_exit_code(int32_t handle, int32_t* code);
// SIGKILL to the process; false for handles <= 0 (never a signal to a
// process group or to every process), unknown handles and ended processes.
bool ut_proc_terminate(int32_t handle);
// Forgets the handle.  A process still running is reaped later.
void ut_proc_close(int32_t handle);
// Reaps, without blocking, every ended process of the table.
void ut_proc_reap_ended(void);
// Stores up to max descriptors that poll readable once a process of the
// table that is not reaped yet ends (pid handles have none); their number.
int32_t ut_proc_unreaped_fds(int* fds, int32_t max);
// Test hook: start without pidfds (handles are process ids) when set.
void ut_proc_force_pid_handles(bool on);

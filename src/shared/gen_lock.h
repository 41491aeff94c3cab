// Advisory lock files that separate processes use to serialise access to a
// file.  Locking <dir>/<name>.<ext> creates <dir>/<name>.lock holding the
// holder's process id and host id ("Disk" and a hexadecimal machine id).
//
// Linux layer: the lock file appears atomically with its content (written
// to a private file, then linked to the lock name) and its holder keeps an
// exclusive flock on it for as long as it holds the lock; unlocking removes
// the file and then closes it; locks still held are released at exit.  A
// lock file that some process still holds (its flock is taken) is never
// broken, whatever its age.
#pragma once

#include <cstdint>

// Takes the lock for path.  timeout in seconds (-1 forever, 0 one try),
// stale age in seconds (-1 never).  1 when locked (*handle set), 0 when
// not (*handle NULL); *hard is set when the failure is not a matter of
// waiting (missing directory, full disk, unremovable stale lock).
int gen_lockfile(const char *path, char **handle, int timeout, int stale,
                 unsigned char *hard);
int gen_lockfile_simple(const char *path, char **handle, int timeout, int stale);
// The same for name (a file name without '/') in the directory open as
// dir: the lock file and every name the lock uses are looked up under that
// descriptor alone, so that renaming a directory on the way to it cannot
// move the lock elsewhere.  The handle keeps a descriptor of the directory
// of its own until it is unlocked.
int gen_lockfile_at(int dir, const char *name, char **handle, int timeout, int stale,
                    unsigned char *hard);
// 1 when the lock was released, 0 otherwise or for NULL.
int gen_unlockfile(char *handle);
// At exit: releases every held lock.
void gen_unlock_all_file_locks(void);
// The machine id (1), or 0 with *serial 0 when none can be read.
int gen_volume_serial(uint64_t *serial);
// "Disk%x" of the machine id, in buf (at least 32 bytes).
char *gen_lock_host_id(char *buf, int size);
// The lock file name for path (new string): the extension replaced by
// ".lock", a trailing '/', '\\' or ':' of path becoming '_'.
char *gen_lock_file_name(const char *path);
// Deals with a stale lock file before a try (1 ok, 0 failed); *rlock may
// receive the lock of the lock, which the caller releases.
int remove_stale_lock(const char *lockname, int stale, const char *host_id,
                      char **rlock);

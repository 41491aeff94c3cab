// The router info file: its name, the reader and lock of the plug-in side
// and the writer of the router side.

#include "sr_infofile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gen_fileio.h"
#include "gen_host.h"
#include "gen_lock.h"
#include "gen_mem.h"
#include "gen_out.h"
#include "gen_path.h"
#include "gen_str.h"
#include "ut_attribute.h"

namespace {

constexpr int kLockTimeoutSeconds = 20;
constexpr int kStaleLockSeconds = 60;

const char kFileName[] = "Service Router";

// Owned by this user, and no one else may write it.
bool ownAndPrivate(const struct stat& st) {
  return st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// fd when it is a private directory of this user; else it is closed and
// the answer is -1.
int keepPrivateDir(int fd) {
  struct stat st;
  if (fd >= 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && ownAndPrivate(st)) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

// The directory name under at (AT_FDCWD: a path), opened as a directory;
// a symbolic link in its place is followed only when followLinks.
int openDirAt(int at, const char* name, bool followLinks) {
  if (!name || !*name) {
    errno = ENOENT;
    return -1;
  }
  return openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW));
}

// "svc", or "svc_" followed by the zone file name.
char* baseName(const char* zoneFile) {
  return (zoneFile && *zoneFile) ? gen_strcat2("svc_", zoneFile) : gen_strdup("svc");
}

// The file's name for the user flag (which does not change the name here).
char* baseFor(const char* zone, const char* app, const char* dir, int userFlag) {
  char* zoneFile = zoneNameToFileName(zone, app, dir, userFlag);
  char* base = baseName(zoneFile);
  gen_hook_free(zoneFile);
  return base;
}

bool sameName(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

// The info directory of one operation, opened and checked once; the file
// and its lock are reached through the descriptor.
struct InfoDir {
  char* name = nullptr;  // for messages
  int fd = -1;
  explicit InfoDir(bool report) { fd = sr_open_info_dir(report, &name); }
  ~InfoDir() {
    if (fd >= 0) close(fd);
    gen_hook_free(name);
  }
  InfoDir(const InfoDir&) = delete;
  InfoDir& operator=(const InfoDir&) = delete;
};

// A parser client that hands the attribute file one stream opened
// beforehand: the file read or written is the one that was checked, and
// nothing else is opened (an include in the file finds nothing).
struct OneStream {
  FILE* stream;
  ut_file_parser_client client;
  explicit OneStream(FILE* f) : stream(f) {
    client.clientData = this;
    client.open = take;
  }
  ~OneStream() {
    if (stream) fclose(stream);
  }
  OneStream(const OneStream&) = delete;
  OneStream& operator=(const OneStream&) = delete;
  static FILE* take(void* data, const char*, const char*) {
    auto* self = static_cast<OneStream*>(data);
    FILE* f = self->stream;
    self->stream = nullptr;
    if (!f) errno = EACCES;
    return f;
  }
};

FILE* streamOf(int fd, const char* mode) {
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, mode);
  if (!f) close(fd);
  return f;
}

// The two top-level attributes of base in dirFd; a missing one stays -1.
bool readAttributes(int dirFd, const char* dirName, const char* base, int32_t* port,
                    int32_t* pid) {
  *port = -1;
  *pid = -1;
  FILE* f = streamOf(sr_open_info_file(dirFd, base), "r");
  if (!f) return false;
  OneStream one(f);
  UTAttributeFile file(kFileName, &one.client);
  char* shown = gen_pathjoin(dirName, base);
  bool ok = file.read(shown);
  gen_hook_free(shown);
  if (!ok) return false;
  *port = file.getInt32("Port", -1);
  *pid = file.getInt32("Pid", -1);
  return true;
}

bool writeAttributes(int dirFd, const char* dirName, const char* base, int32_t port,
                     int32_t pid) {
  if (dirFd < 0 || !base) return false;
  int fd = openat(dirFd, base, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                  0644);
  // Readers trust the file only when no one else may write it.
  if (fd >= 0 && fchmod(fd, 0644) != 0) {
    close(fd);
    fd = -1;
  }
  FILE* f = streamOf(fd, "w");
  if (!f) return false;
  OneStream one(f);
  UTAttributeFile file(kFileName, &one.client);
  file.setInt32("Port", port);
  file.setInt32("Pid", pid);
  char* shown = gen_pathjoin(dirName, base);
  bool ok = file.write(shown);
  gen_hook_free(shown);
  return ok;
}

}  // namespace

char* zoneNameToFileName(const char* zone, const char*, const char*, int) {
  if (!zone) {
    gen_error("Non-IDE app attemp to call zoneNameToFileName");
    return nullptr;
  }
  return gen_strdup(zone);
}

char* tempDirCopy() { return gen_strdup(gen_tmpdir_hook(nullptr)); }

int sr_open_private_dir(const char* dir, bool followLinks) {
  return keepPrivateDir(openDirAt(AT_FDCWD, dir, followLinks));
}

int sr_open_info_dir(bool report, char** name) {
  if (name) *name = nullptr;
  char* tmp = tempDirCopy();
  int tmpFd = openDirAt(AT_FDCWD, tmp, true);
  int openErrno = errno;
  struct stat st;
  if (tmpFd >= 0 && fstat(tmpFd, &st) == 0 && S_ISDIR(st.st_mode) && ownAndPrivate(st)) {
    if (name) *name = tmp;
    else gen_hook_free(tmp);
    return tmpFd;
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  int fd = sr_open_private_dir(runtime, true);
  if (fd >= 0) {
    if (tmpFd >= 0) close(tmpFd);
    gen_hook_free(tmp);
    if (name) *name = gen_strdup(runtime);
    return fd;
  }
  char own[48];
  std::snprintf(own, sizeof own, "servicerouter-%u", unsigned(geteuid()));
  char* ownPath = gen_pathjoin(tmp, own);
  gen_hook_free(tmp);
  // Made when missing, and opened, through the temporary directory's
  // descriptor; one that was there already counts only when it passes the
  // check, whoever made it.
  int made = tmpFd >= 0 ? mkdirat(tmpFd, own, 0700) : (errno = openErrno, -1);
  if (made != 0 && errno != EEXIST && report)
    gen_error("Unable to create directory %s for the service router file: %s.\n", ownPath,
              std::strerror(errno));
  fd = tmpFd >= 0 ? keepPrivateDir(openDirAt(tmpFd, own, false)) : -1;
  if (fd < 0 && report && tmpFd >= 0 && fstatat(tmpFd, own, &st, AT_SYMLINK_NOFOLLOW) == 0)
    gen_error("Directory %s for the service router file is not a private directory of this "
              "user.\n",
              ownPath);
  if (tmpFd >= 0) close(tmpFd);
  if (fd >= 0 && name) *name = ownPath;
  else gen_hook_free(ownPath);
  return fd;
}

char* infoDirCopy(bool report) {
  char* name = nullptr;
  int fd = sr_open_info_dir(report, &name);
  if (fd >= 0) close(fd);
  return name;
}

char* infoFilePath(const char* zoneFile) {
  char* dir = infoDirCopy(false);
  if (!dir) return nullptr;
  char* base = baseName(zoneFile);
  char* path = gen_pathjoin(dir, base);
  gen_hook_free(base);
  gen_hook_free(dir);
  return path;
}

bool sr_info_file_trusted(int fd) {
  struct stat st;
  return fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ownAndPrivate(st);
}

int sr_open_info_file(int dirFd, const char* name) {
  if (dirFd < 0 || !name) return -1;
  int fd = openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (sr_info_file_trusted(fd)) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

bool ServiceRouterInfoFile::lock(SRInfoFileLock* pair, const char* zone, const char* app,
                                 const char* dir) {
  InfoDir info(true);
  char* name1 = baseFor(zone, app, dir, 1);
  // Each lock keeps a descriptor of the directory it was taken in.
  pair->firstHeld = info.fd >= 0 && gen_lockfile_at(info.fd, name1, &pair->first,
                                                    kLockTimeoutSeconds, kStaleLockSeconds,
                                                    nullptr)
                        ? 1
                        : 0;
  bool result = pair->firstHeld != 0;
  if (result) {
    char* name2 = baseFor(zone, app, dir, 0);
    if (!sameName(name1, name2)) {
      pair->secondHeld = gen_lockfile_at(info.fd, name2, &pair->second, kLockTimeoutSeconds,
                                         kStaleLockSeconds, nullptr)
                             ? 1
                             : 0;
      result = pair->secondHeld != 0;
    }
    gen_hook_free(name2);
  }
  gen_hook_free(name1);
  return result;
}

bool ServiceRouterInfoFile::unlock(SRInfoFileLock* pair) {
  bool result = true;
  if (pair->firstHeld) result = gen_unlockfile(pair->first) != 0;
  if (pair->secondHeld) result = gen_unlockfile(pair->second) != 0 && result;
  return result;
}

int32_t ServiceRouterInfoFile::readPort(const char* zone, const char* app, const char* dir) {
  InfoDir info(false);
  char* name1 = baseFor(zone, app, dir, 1);
  char* name2 = baseFor(zone, app, dir, 0);
  int32_t port = -1, pid = -1;
  bool ok = readAttributes(info.fd, info.name, name1, &port, &pid);
  if (!ok && !sameName(name1, name2)) ok = readAttributes(info.fd, info.name, name2, &port, &pid);
  gen_hook_free(name1);
  gen_hook_free(name2);
  if (!ok || port == -1 || pid == -1) return 0;
  // A file left behind by a router that has gone is ignored, not removed.
  return gen_process_alive(pid) ? port : 0;
}

void ServiceRouterInfoFile::removeStale(const char* zone, const char* app, const char* dir) {
  InfoDir info(false);
  char* name1 = baseFor(zone, app, dir, 1);
  char* name2 = baseFor(zone, app, dir, 0);
  if (info.fd >= 0) {
    unlinkat(info.fd, name1, 0);
    if (!sameName(name1, name2)) unlinkat(info.fd, name2, 0);
  }
  gen_hook_free(name1);
  gen_hook_free(name2);
}

ServiceRouterInfoFile::ServiceRouterInfoFile(int32_t port, const char* zone, const char* app,
                                             const char* dir) {
  zoneFile = zoneNameToFileName(zone, app, dir, 1);
  char* other = zoneNameToFileName(zone, app, dir, 0);
  if (other && !(zoneFile && std::strcmp(zoneFile, other) == 0)) secondZoneFile = other;
  else gen_hook_free(other);
  char* tmp = tempDirCopy();
  gen_mkdir_p(tmp, 0750);
  gen_hook_free(tmp);
  // The directory written to is the one locked and removed from later.
  char* dirName = nullptr;
  dirFd = sr_open_info_dir(false, &dirName);
  char* base = baseName(zoneFile);
  written = writeAttributes(dirFd, dirName, base, port, gen_getpid());
  gen_hook_free(base);
  if (secondZoneFile) {
    base = baseName(secondZoneFile);
    writeAttributes(dirFd, dirName, base, port, gen_getpid());
    gen_hook_free(base);
  }
  gen_hook_free(dirName);
}

ServiceRouterInfoFile::~ServiceRouterInfoFile() {
  gen_hook_free(zoneFile);
  gen_hook_free(secondZoneFile);
  if (dirFd >= 0) close(dirFd);
}

bool ServiceRouterInfoFile::lockForUpdate(bool* hardFailure) {
  if (hardFailure) *hardFailure = false;
  if (lockDepth++ > 0) return true;
  lockHandle = secondLockHandle = nullptr;
  unsigned char hard = 0;
  char* base = baseName(zoneFile);
  bool ok = gen_lockfile_at(dirFd, base, &lockHandle, 0, kStaleLockSeconds, &hard) != 0;
  gen_hook_free(base);
  if (ok && secondZoneFile && !gen_strequal(zoneFile, secondZoneFile)) {
    base = baseName(secondZoneFile);
    ok = gen_lockfile_at(dirFd, base, &secondLockHandle, 0, kStaleLockSeconds, &hard) != 0;
    gen_hook_free(base);
    if (!ok) gen_unlockfile(lockHandle);
  }
  if (hardFailure) *hardFailure = hard != 0;
  if (!ok) {
    lockDepth = 0;
    lockHandle = secondLockHandle = nullptr;
    return false;
  }
  return true;
}

bool ServiceRouterInfoFile::unlockAfterUpdate() {
  if (lockDepth > 0) lockDepth--;
  if (lockDepth > 0) return true;
  bool ok = true;
  if (lockHandle) ok = gen_unlockfile(lockHandle) != 0;
  if (secondLockHandle) ok = gen_unlockfile(secondLockHandle) != 0 && ok;
  lockHandle = secondLockHandle = nullptr;
  return ok;
}

void ServiceRouterInfoFile::remove() {
  if (dirFd < 0) return;
  char* base = baseName(zoneFile);
  unlinkat(dirFd, base, 0);
  gen_hook_free(base);
  if (secondZoneFile) {
    base = baseName(secondZoneFile);
    unlinkat(dirFd, base, 0);
    gen_hook_free(base);
  }
}

// The router info file: its name, the reader and lock of the plug-in side
// and the writer of the router side.

#include "sr_infofile.h"

#include <errno.h>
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
#include "gen_viewpath.h"
#include "ut_attribute.h"

namespace {

constexpr int kLockTimeoutSeconds = 20;
constexpr int kStaleLockSeconds = 60;

// <info directory>/svc[_zoneFile], or null without a private directory
// (reported when asked).
char* filePath(const char* zoneFile, bool report) {
  char* dir = infoDirCopy(report);
  if (!dir) return nullptr;
  char* base = (zoneFile && *zoneFile) ? gen_strcat2("svc_", zoneFile) : gen_strdup("svc");
  char* path = gen_pathjoin(dir, base);
  gen_hook_free(base);
  gen_hook_free(dir);
  return path;
}

// The file's path for the user flag (which does not change the name here).
char* pathFor(const char* zone, const char* app, const char* dir, int userFlag,
              bool report = false) {
  char* zoneFile = zoneNameToFileName(zone, app, dir, userFlag);
  char* path = filePath(zoneFile, report);
  gen_hook_free(zoneFile);
  return path;
}

bool samePath(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

const char kFileName[] = "Service Router";

// The two top-level attributes; a missing one stays -1.
bool readAttributes(const char* path, int32_t* port, int32_t* pid) {
  *port = -1;
  *pid = -1;
  if (!path || !sr_info_file_trusted(path)) return false;
  UTAttributeFile file(kFileName);
  if (!file.read(path)) return false;
  *port = file.getInt32("Port", -1);
  *pid = file.getInt32("Pid", -1);
  return true;
}

bool writeAttributes(const char* path, int32_t port, int32_t pid) {
  if (!path) return false;
  UTAttributeFile file(kFileName);
  file.setInt32("Port", port);
  file.setInt32("Pid", pid);
  if (!file.write(path)) return false;
  // Readers trust the file only when no one else may write it.
  chmod(path, 0644);
  return true;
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

bool sr_private_dir(const char* dir, bool followLinks) {
  struct stat st;
  if (!dir || !*dir) return false;
  if ((followLinks ? stat(dir, &st) : lstat(dir, &st)) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

char* infoDirCopy(bool report) {
  char* tmp = tempDirCopy();
  if (sr_private_dir(tmp, true)) return tmp;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (sr_private_dir(runtime, true)) {
    gen_hook_free(tmp);
    return gen_strdup(runtime);
  }
  char name[48];
  std::snprintf(name, sizeof name, "servicerouter-%u", unsigned(geteuid()));
  char* own = gen_pathjoin(tmp, name);
  gen_hook_free(tmp);
  // Made when missing; one that was there already counts only when it
  // passes the check, whoever made it.
  if (own && mkdir(own, 0700) != 0 && errno != EEXIST && report)
    gen_error("Unable to create directory %s for the service router file: %s.\n", own,
              std::strerror(errno));
  if (sr_private_dir(own, false)) return own;
  if (own && report && access(own, F_OK) == 0)
    gen_error("Directory %s for the service router file is not a private directory of this "
              "user.\n",
              own);
  gen_hook_free(own);
  return nullptr;
}

char* infoFilePath(const char* zoneFile) { return filePath(zoneFile, false); }

bool sr_info_file_trusted(const char* path) {
  struct stat st;
  if (!path || lstat(path, &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) return false;
  if (st.st_uid != geteuid()) return false;
  return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool ServiceRouterInfoFile::lock(SRInfoFileLock* pair, const char* zone, const char* app,
                                 const char* dir) {
  char* name1 = pathFor(zone, app, dir, 1, true);
  pair->firstHeld =
      name1 && gen_lockfile_simple(name1, &pair->first, kLockTimeoutSeconds, kStaleLockSeconds)
          ? 1
          : 0;
  bool result = pair->firstHeld != 0;
  if (result) {
    char* name2 = pathFor(zone, app, dir, 0);
    if (!samePath(name1, name2)) {
      pair->secondHeld =
          gen_lockfile_simple(name2, &pair->second, kLockTimeoutSeconds, kStaleLockSeconds) ? 1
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
  char* name1 = pathFor(zone, app, dir, 1);
  char* name2 = pathFor(zone, app, dir, 0);
  int32_t port = -1, pid = -1;
  bool ok = readAttributes(name1, &port, &pid);
  if (!ok && !samePath(name1, name2)) ok = readAttributes(name2, &port, &pid);
  gen_hook_free(name1);
  gen_hook_free(name2);
  if (!ok || port == -1 || pid == -1) return 0;
  // A file left behind by a router that has gone is ignored, not removed.
  return gen_process_alive(pid) ? port : 0;
}

void ServiceRouterInfoFile::removeStale(const char* zone, const char* app, const char* dir) {
  char* name1 = pathFor(zone, app, dir, 1);
  char* name2 = pathFor(zone, app, dir, 0);
  gen_vp_remove(name1);
  if (!samePath(name1, name2)) gen_vp_remove(name2);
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
  char* path = infoFilePath(zoneFile);
  written = writeAttributes(path, port, gen_getpid());
  gen_hook_free(path);
  if (secondZoneFile) {
    path = infoFilePath(secondZoneFile);
    writeAttributes(path, port, gen_getpid());
    gen_hook_free(path);
  }
}

ServiceRouterInfoFile::~ServiceRouterInfoFile() {
  gen_hook_free(zoneFile);
  gen_hook_free(secondZoneFile);
}

bool ServiceRouterInfoFile::lockForUpdate(bool* hardFailure) {
  if (hardFailure) *hardFailure = false;
  if (lockDepth++ > 0) return true;
  lockHandle = secondLockHandle = nullptr;
  unsigned char hard = 0;
  char* path = infoFilePath(zoneFile);
  bool ok = path && gen_lockfile(path, &lockHandle, 0, kStaleLockSeconds, &hard) != 0;
  gen_hook_free(path);
  if (ok && secondZoneFile && !gen_strequal(zoneFile, secondZoneFile)) {
    path = infoFilePath(secondZoneFile);
    ok = path && gen_lockfile(path, &secondLockHandle, 0, kStaleLockSeconds, &hard) != 0;
    gen_hook_free(path);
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
  char* path = infoFilePath(zoneFile);
  gen_vp_remove(path);
  gen_hook_free(path);
  if (secondZoneFile) {
    path = infoFilePath(secondZoneFile);
    gen_vp_remove(path);
    gen_hook_free(path);
  }
}

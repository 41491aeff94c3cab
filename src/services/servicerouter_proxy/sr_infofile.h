// The router info file: a running service router announces the TCP port it
// listens on (on 127.0.0.1) and its process id in a small attribute file,
// "svc" or "svc_<zone>".  A plug-in that was told no port locks the file,
// reads the port and connects; a file whose router has exited is ignored.
//
// The file and its lock lie in a directory of the user's own, so that no
// other user can hold the lock (and make the plug-in wait out its 20 s) or
// put a file there: the temporary directory when it is one (owned by the
// user, writable by no one else), else $XDG_RUNTIME_DIR when that is one,
// else "servicerouter-<user id>" in the temporary directory, made with mode
// 0700 when missing and used only when it passes the same check (a
// symbolic link never does).  When none is found the lock and the reader
// fail, and locking reports why.
//
// The file is trusted only when it belongs to the current user and no one
// else may write it: the temporary directory may be shared with other
// users, and a planted file would point the plug-in at a router of their
// choosing (which may ask it to start programs and load libraries).
//
// Each operation opens the directory once, checks the open directory, and
// reaches the file and its lock through that descriptor: no name above
// them is looked up a second time, so that another user who may rename a
// directory on the way (one writable by others and not sticky) cannot
// swap a directory of theirs in between the check and the use.
#pragma once

#include <cstdint>

// The plug-in side's pair of locks.
struct SRInfoFileLock {
  uint8_t firstHeld = 0;
  uint8_t secondHeld = 0;
  char* first = nullptr;
  char* second = nullptr;
};

class ServiceRouterInfoFile {
 public:
  // Plug-in side.
  static bool lock(SRInfoFileLock* pair, const char* zone, const char* applicationName,
                   const char* routerDir);
  static bool unlock(SRInfoFileLock* pair);
  // The port, or 0 when there is no usable file.
  static int32_t readPort(const char* zone, const char* applicationName, const char* routerDir);
  static void removeStale(const char* zone, const char* applicationName, const char* routerDir);

  // Router side (used by test fixtures): writes the file with port and
  // this process's id.
  ServiceRouterInfoFile(int32_t port, const char* zone, const char* applicationName,
                        const char* routerDir);
  ~ServiceRouterInfoFile();
  ServiceRouterInfoFile(const ServiceRouterInfoFile&) = delete;
  ServiceRouterInfoFile& operator=(const ServiceRouterInfoFile&) = delete;
  bool lockForUpdate(bool* hardFailure);
  bool unlockAfterUpdate();
  void remove();
  bool wasWritten() const { return written; }
  int32_t getLockDepth() const { return lockDepth; }

 private:
  char* lockHandle = nullptr;
  char* secondLockHandle = nullptr;
  int32_t lockDepth = 0;
  char* zoneFile = nullptr;
  char* secondZoneFile = nullptr;
  bool written = false;
  int dirFd = -1;  // the directory written to
};

// A copy of zone; for a null zone an error and null.
char* zoneNameToFileName(const char* zone, const char* applicationName, const char* routerDir,
                         int userFlag);
// <info directory>/svc[_zoneFile], a new string (for messages); null when
// there is no private directory for it.
char* infoFilePath(const char* zoneFile);
// A new copy of the temporary directory.
char* tempDirCopy();
// The directory of the info file (see above), opened and checked: its
// descriptor, or -1 after an error message when report is set.  *name
// (when given) receives a new copy of its name, for messages.
int sr_open_info_dir(bool report, char** name);
// A new copy of the name of that directory, or null.
char* infoDirCopy(bool report);
// dir opened, when it is a directory owned by this user that no one else
// may write: its descriptor, else -1; a symbolic link is followed only
// when followLinks.
int sr_open_private_dir(const char* dir, bool followLinks);
// Whether the open file fd may be trusted: a regular file owned by this
// user that neither group nor others may write.
bool sr_info_file_trusted(int fd);
// name in the directory dirFd, opened for reading when it may be trusted
// (a symbolic link never is): its descriptor, else -1.
int sr_open_info_file(int dirFd, const char* name);

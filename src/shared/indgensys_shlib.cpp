// Shared objects and mapped views.
#include "gen_shlib.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "gen_fileio.h"
#include "gen_mem.h"
#include "gen_out.h"
#include "gen_switch.h"
#include "vorne.h"

namespace {

// The kept error: 0 after success, 1 after a failure, with the text the
// loader gave at the failing call (dlerror clears itself when read).
uint32_t last_error = 0;
char last_text[100];
char dlerror_buf[100];
uint64_t granularity = 0;

// Reading dlerror() even after a success empties the loader's pending message, so it can't be
// taken for the text of a later failure.
void keep_result(bool ok) {
  const char *t = dlerror();
  last_error = ok ? 0 : 1;
  snprintf(last_text, sizeof last_text, "%s", (!ok && t != nullptr) ? t : "");
}

}  // namespace

// A null path is refused here, because dlopen(nullptr) would answer a handle for the main program
// instead of failing. RTLD_NOW resolves undefined functions during the load, so a missing one
// fails in this call and not at its first use. Only a library that did load is registered with
// GSwitch.
void *vek_open_shared_library(const char *path, int) {
  VORNE_ScopePrintfEnter(&VORNE_Stack, "vek_open_shared_library: %s",
                         path != nullptr ? path : "(null)");
  void *h = path != nullptr ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
  if (path == nullptr) {
    last_error = 1;
    last_text[0] = 0;
  } else {
    keep_result(h != nullptr);
  }
  if (h != nullptr) {
    VORNE_ScopeEnter(&VORNE_Stack, "vek_open_shared_library: GSwitch_RegisterSharedLibrary");
    GSwitch_RegisterSharedLibrary(path, h);
    VORNE_ScopeExit(&VORNE_Stack);
    // The logging hand-over has nothing to do here.
    VORNE_ScopeEnter(&VORNE_Stack, "vek_open_shared_library: VEKLog_RegisterSharedLibrary");
    VORNE_ScopeExit(&VORNE_Stack);
  }
  VORNE_ScopeExit(&VORNE_Stack);
  return h;
}

// Turns dlclose's zero for success into 1, and any failure into 0 with the reason kept for
// gen_dlerror.
int vek_close_shared_library(void *handle) {
  if (handle == nullptr) {
    last_error = 1;
    last_text[0] = 0;
    return 0;
  }
  int r = dlclose(handle);
  keep_result(r == 0);
  return r == 0 ? 1 : 0;
}

void *vek_get_shared_library_func_ptr(void *handle, const char *name) {
  VORNE_ScopePrintfEnter(&VORNE_Stack, "vek_get_shared_library_func_ptr: %s",
                         name != nullptr ? name : "(null)");
  void *p = nullptr;
  if (handle != nullptr && name != nullptr) {
    // Drops any older loader message, so the text kept below belongs to this lookup. A symbol
    // whose address is null counts as a failure too.
    dlerror();
    p = dlsym(handle, name);
    keep_result(p != nullptr);
  } else {
    last_error = 1;
    last_text[0] = 0;
  }
  VORNE_ScopeExit(&VORNE_Stack);
  return p;
}

void *vek_get_shared_library_func_ptr_or_error(void *handle, const char *name) {
  void *p = vek_get_shared_library_func_ptr(handle, name);
  if (p == nullptr) gen_error("Could not resolve \"%s\"", name != nullptr ? name : "(null)");
  return p;
}

// Reading consumes the error: a second call in a row answers the text of strerror(0). The result
// lives in a static buffer that the next call overwrites, so copy it to keep it.
const char *gen_dlerror(void) {
  if (last_error == 0)
    snprintf(dlerror_buf, sizeof dlerror_buf, "%s", strerror(0));
  else if (last_text[0] != 0)
    snprintf(dlerror_buf, sizeof dlerror_buf, "%s", last_text);
  else
    snprintf(dlerror_buf, sizeof dlerror_buf, "Unknown dynamic library error: %u",
             last_error);
  last_error = 0;
  last_text[0] = 0;
  return dlerror_buf;
}

// ---------------------------------------------------------------------------
// Mapped views

uint64_t gen_map_granularity(void) {
  if (granularity == 0) {
    long ps = sysconf(_SC_PAGESIZE);
    granularity = ps > 0 ? static_cast<uint64_t>(ps) : 4096;
  }
  return granularity;
}

void gen_map_set_granularity(uint64_t g) {
  long ps = sysconf(_SC_PAGESIZE);
  uint64_t page = ps > 0 ? static_cast<uint64_t>(ps) : 4096;
  // mmap accepts only page-aligned file offsets, so the granularity has to be a multiple of the
  // page size. With 4096-byte pages 65536 is taken as given, while 6000 falls back to 4096.
  granularity = (g == 0 || g % page != 0) ? page : g;
}

void *gen_map_view(int fd, uint64_t length, uint64_t offset, int read_only,
                   int copy_on_write, gen_map_view_t **view) {
  if (view != nullptr) *view = nullptr;
  if (fd < 0) return nullptr;
  uint64_t g = gen_map_granularity();
  // The mapping starts at the granule below offset, and d is the distance skipped again in the
  // answer. With g = 4096 and offset = 5000, d is 904: the map begins at 4096, is 904 bytes
  // longer, and the caller gets base + 904.
  uint64_t d = offset % g;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  uint64_t size = static_cast<uint64_t>(st.st_size);
  if (length == 0) {
    // As the whole-object mapping: up to the end of the file.
    if (offset >= size) return nullptr;
    length = size - offset;
  }
  // Refuses a range whose end wraps around 64 bits; the size check below would otherwise see a
  // small end and let it through.
  if (offset + length < offset) return nullptr;
  uint64_t end = offset + length;
  if (end > size) {
    // Touching pages past the end would raise SIGBUS: extend a file opened
    // for change, refuse a read-only view.
    if (read_only || ftruncate(fd, static_cast<off_t>(end)) != 0) return nullptr;
  }
  int prot = PROT_READ;
  int flags = MAP_SHARED;
  if (!read_only) prot |= PROT_WRITE;
  // A private mapping may be writable even on a descriptor opened read-only, since changes stay in
  // this process and never reach the file.
  if (copy_on_write) {
    prot |= PROT_WRITE;
    flags = MAP_PRIVATE;
  }
  void *base = mmap(nullptr, length + d, prot, flags, fd, static_cast<off_t>(offset - d));
  if (base == MAP_FAILED) return nullptr;
  auto *v = static_cast<gen_map_view_t *>(gen_hook_calloc(1, sizeof(gen_map_view_t)));
  if (v == nullptr) {
    munmap(base, length + d);
    return nullptr;
  }
  // The view records the true start and length of the mapping, which gen_unmap needs; the pointer
  // answered below may lie d bytes inside it.
  v->length = length + d;
  v->base = base;
  if (view != nullptr)
    *view = v;
  else
    gen_hook_free(v);
  return static_cast<char *>(base) + d;
}

void *gen_map_file(const char *path, uint64_t length, uint64_t offset, int read_only,
                   int copy_on_write, gen_map_view_t **view) {
  if (view != nullptr) *view = nullptr;
  int fd = gen_open(path, (read_only ? O_RDONLY : O_RDWR) | O_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  void *p = gen_map_view(fd, length, offset, read_only, copy_on_write, view);
  // The mapping keeps its own reference to the file, so the descriptor isn't needed any longer.
  close(fd);
  return p;
}

// The view record is freed even when munmap fails, so the caller must not use it again after
// either result.
int gen_unmap(gen_map_view_t *view) {
  if (view == nullptr) return -1;
  int r = munmap(view->base, view->length);
  gen_hook_free(view);
  return r == 0 ? 0 : -1;
}

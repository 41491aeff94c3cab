// Shared objects (loading hands the library this program's switch
// arguments) and mapped views of files.
#pragma once

#include <cstdint>

// dlopen with RTLD_NOW | RTLD_LOCAL under the trace scope
// "vek_open_shared_library: <path>", then GSwitch_RegisterSharedLibrary;
// the handle or NULL.  flags is not used.
void *vek_open_shared_library(const char *path, int flags);
// 1 when the library was closed.
int vek_close_shared_library(void *handle);
void *vek_get_shared_library_func_ptr(void *handle, const char *name);
// As above; a missing name also writes the error "Could not resolve "<name>"".
void *vek_get_shared_library_func_ptr_or_error(void *handle, const char *name);
// The text of the last load, unload or lookup error, captured when it
// happened, in a 100-byte buffer ("Success" after a call that worked,
// "Unknown dynamic library error: %d" when no text was given); the kept
// error is cleared.
const char *gen_dlerror(void);

// A mapped view: the mapped length (requested length plus the offset's
// distance from the granularity boundary) and the view's base.
struct gen_map_view_t {
  uint64_t length;
  void *base;
};

// Maps length bytes of the open descriptor from offset (length 0: to the
// end of the file).  A range past the end of the file extends a read-write
// file and is refused (NULL) for a read-only one.  Returns the address of
// the byte at offset, or NULL; *view is set (NULL on failure).
void *gen_map_view(int fd, uint64_t length, uint64_t offset, int read_only,
                   int copy_on_write, gen_map_view_t **view);
void *gen_map_file(const char *path, uint64_t length, uint64_t offset,
                   int read_only, int copy_on_write, gen_map_view_t **view);
// 0 when unmapped, -1 for failure or NULL.
int gen_unmap(gen_map_view_t *view);
// The mapping granularity (the page size unless set; a set value must be a
// multiple of the page size, 0 restores the page size).
uint64_t gen_map_granularity(void);
void gen_map_set_granularity(uint64_t granularity);

// View paths: several directory trees laid over each other as one view.
// NVPATH lists the nodes (separated by ':' or ';'); node 0 is the root of
// the view, into which everything is written, the others are lower layers
// searched in order for a file missing from the root at the same relative
// position.  Opening a file for change copies it up into the root first;
// "^/name" names a place relative to the root.  NVSRPATH instead lists
// (source, destination) directory pairs.  Environment: VEK_VP_DEBUG,
// VEK_VP_SLOW, VEK_VP_OFF, VEK_VP_XSW (bit 0: ignore the alternate root).
//
// Every wrapper behaves as the direct call while the view is off.
#pragma once

#include <cstdio>

struct gen_stat_t;

// Switching and inspecting.  Modes: 0 off, 1 slow, 2 fast.
void gen_viewpathing(int mode);
void V_get_vpath(void);
void V_drop(void);
int gen_vp_active(void);
const char *gen_nvpath(void);
char **gen_getviewpathnodes(int *count, ...);
// The nodes of the view (node 0 the root); count may be NULL.
char **gen_vp_nodes(int *count);
int gen_vp_slow(void);
int gen_vp_found_layer(void);
const char *gen_vp_cwd(void);

// Operations through the view.
int gen_vp_access(const char *path, int mode);
int gen_vp_access_nowrite(const char *path, int mode);
int gen_vp_open(const char *path, int flags, int mode);
int gen_vp_creat(const char *path, int mode);
FILE *gen_vp_fopen(const char *path, const char *mode);
FILE *gen_vp_freopen(const char *path, const char *mode, FILE *stream);
int gen_vp_stat(const char *path, gen_stat_t *st);
int gen_vp_remove(const char *path);
int gen_vp_chdir(const char *path);
int gen_fclose(FILE *stream);

// Direct operations (no view).
int gen_access_direct(const char *path, int mode);
int gen_chdir_direct(const char *path);
int gen_creat_raw(const char *path, int mode);
int gen_unlink_direct(const char *path);
int gen_open_raw(const char *path, int flags, int mode);
FILE *gen_fopen_raw(const char *path, const char *mode);
FILE *gen_freopen_raw(const char *path, const char *mode, FILE *stream);
int gen_stat_range(const char *path, gen_stat_t *st);
int gen_fstat(int fd, gen_stat_t *st);
void gen_set_stream_inherit(FILE *stream, int flag);
int gen_link_stub(void);

// View internals (exposed for the layers above and for tests).
void V_compath(char *path);
void V2_compath(char *path);
char *V_resolve_node(const char *text, char *buf);  // buf of 1024 bytes
char *gen_strcpy_list(char *buf, ...);               // texts ending with NULL
char *V_relpath(const char *path);
char *V_locate(const char *path, int mode);  // 0 read, 1 modify, 2 create
char *V_locate_pairs(const char *path);
int V_copy_up(const char *path);
int V_mkdir_like(const char *dir);
void V_set_cwd(const char *dir);
int V2_stat(const char *path, gen_stat_t *st);
char *V_to_root(const char *path);
char *V_next_layer(const char *path);

// The roots table.
int gen_roots_parse(const char *list, int normalise, char ***resolved,
                    char ***written, int *relative, int resolve, int first,
                    int *capacity, int **index, int *index_len);
int gen_roots_set(const char *list, int normalise);
int gen_roots_add(const char *list, int normalise, int keep, int **index,
                  int *index_len);
void gen_roots_clear(void);
int gen_roots_get(char ***resolved, char ***written);
void gen_roots_use_view(void);
char *gen_roots_find(const char *path, int *index, char **resolved,
                     char **written, int count, int override);
char *gen_roots_find_default(const char *path, int *index);
char *gen_root_relpath(const char *root, const char *path);
char *gen_roots_relpath(char **resolved, char **written, int count,
                        const char *path, int *index);
int gen_is_drive_path(const char *text);

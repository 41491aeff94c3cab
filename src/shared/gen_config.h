// Install, site-defaults, configuration, target and user directories,
// configuration-file search orders, marker files, the version text and the
// sequence number.
//
// Install types: 2 the tools directory, 3 resolved like 2, 4 the host
// debugger's directory.  Directory getters answer texts cached and owned
// here (never freed by callers); other text results are new allocations
// (free hook).  A development tree (no target or defaults directory beside
// the program, but ../src/target and ../src/configuration) takes the
// ../src forms of the names.
#pragma once

const char *gen_getinstalldir(int type);
int gen_set_installdir(const char *dir);
const char *gen_getexecdir(void);
char *gen_progdir_path(const char *name);
const char *gen_getexecpath(void);
char *gen_install_tool_path(const char *name, const char *dir, int try_host64);
const char *gen_getsitedefaultconfigdir(int type);
const char *gen_getdefaultsdir(int type);
const char *gen_getinstallconfigdir(int type);
const char *gen_getinstallconfigdir_ide(void);
const char *gen_gettargetdir(void);

// User configuration: VEK_VAL_CFG_DIR when set and not empty, else the
// user's application-data directory joined with "VEK".  With create the
// directory is made; a failure sets *err to a new text.
const char *gen_getusercfgdir(int create, char **err);
void gen_set_usercfgdir(const char *dir);
const char *gen_getusercfgdir_versioned(int create, char **err);
void gen_config_reset(void);

// This build answers "win64" like the other hosts, so attribute files that
// name the platform keep working unchanged.
const char *gen_host_platform(void);
int gen_is_host64(void);
void gen_config_noop(void);
const char *gen_redirect_tools_env(void);
char *gen_redirect_tools_dir(const char *dir, int ignore_env);
int gen_rtos_is_quarento(void);
int gen_is_ide_sequence(void);

// Configuration files (types: install types ending with 0; mode as for
// access, 4 readable).
int gen_cfg_accessible(const char *path, int mode);
char *gen_find_install_file(const int *types, const char *name, int mode);
char *gen_find_config_file(const int *types, int skip_user, const char *name,
                           int mode);
char *gen_find_config_file_in(const int *types, const char *dir, int skip_user,
                              const char *name, int mode);
char *gen_find_config_file_ex(const char *name, int mode, int skip_user,
                              const char *const *first_dirs,
                              const char *const *last_dirs, char **err);
char *gen_config_file(const char *dir, const char *name, int fallback,
                      int try_override);

// Version.
int gen_version_numbers(int *minor, int *patch);
int gen_version_major(void);
const char *gen_version_text(int short_form);
int gen_sequence_number(void);
int gen_sequence_for_version(const char *name);
// Test hook: replaces the build's version text (NULL: none) and forgets
// the parsed numbers.
void gen_set_build_version_text(const char *text);

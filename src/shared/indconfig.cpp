// Install and configuration directories, configuration files, version text.
#include "gen_config.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gen_conv.h"
#include "gen_fcontent.h"
#include "gen_fileio.h"
#include "gen_host.h"
#include "gen_init.h"
#include "gen_mem.h"
#include "gen_out.h"
#include "gen_path.h"
#include "gen_startup.h"
#include "gen_str.h"
#include "gen_viewpath.h"

namespace {

// The build's version stamp (blank-padded version field).
const char kBuildVersion[] = "Version 7.0.0                   ";
// Read by gen_version_numbers and gen_version_text. It points either at the constant above or at
// version_override; only the override is heap memory, so nothing may be freed through this
// pointer.
const char *version_source = kBuildVersion;
char *version_override = nullptr;

// The four directory caches are indexed directly by install type, which valid_type limits to 2 to
// 4. A null slot means the path has not been worked out yet. Callers receive the cached pointer
// itself, so they must not free it.
char *install_dir[5];
char *site_dir[5];
char *config_dir[5];
char *target_dir;
char *user_dir;
char *user_dir_versioned;
char *exec_path;
bool user_created;
// Set once VEK_VAL_CFG_DIR has been copied into user_dir; otherwise each lookup would free and
// rebuild the user directory while callers may still hold the old pointer.
bool env_applied;
// -1 means not determined yet; 0 or 1 is the remembered answer. ide_sequence and sequence use a
// negative start value in the same way.
int quarento = -1;
int ide_sequence = -1;
bool warned_install_type, warned_site_type, warned_config_type, warned_install_null;
// A major number of 0 marks all three as not parsed. gen_version_numbers replaces it with a
// nonzero value, and gen_set_build_version_text puts 0 back to force a new parse.
int version_major_v = 0, version_minor_v = 0, version_patch_v = 0;
// Sized for the "V", up to 120 characters of text and the terminator. It is shared, so a later
// formatted version text overwrites an earlier one.
char version_buf[122];
int sequence = -1;

bool valid_type(int type) { return type >= 2 && type <= 4; }

void drop(char **p) { gen_free_and_null(p); }

// dir joined with the installed name, or with the development-tree name.
char *join_layout(const char *dir, bool dev, const char *plain, const char *dev_name) {
  // A null directory gives a null path, which leaves the caller's cache slot empty, so the next
  // call tries again.
  if (dir == nullptr) return nullptr;
  return gen_pathjoin(dir, dev ? dev_name : plain);
}

bool readable(const char *path) { return path != nullptr && gen_vp_access(path, 4) == 0; }

// The directory test is separate because an access check alone can also succeed on a directory. A
// null path is never acceptable.
bool not_dir_accessible(const char *path, int mode) {
  return path != nullptr && gen_isdir(path) != 1 && gen_cfg_accessible(path, mode);
}

// Tries dir/name; answers it (new) when acceptable.
char *try_in(const char *dir, const char *name, int mode, bool plain_access) {
  if (dir == nullptr) return nullptr;
  char *p = gen_pathjoin(dir, name);
  // With plain_access only gen_vp_access decides. Otherwise gen_cfg_accessible is asked, which for
  // mode 1 also accepts what gen_exec_exists finds. A rejected path is freed here, so the caller
  // owns only a path that was accepted.
  bool ok = plain_access ? (p != nullptr && gen_isdir(p) != 1 && gen_vp_access(p, mode) == 0)
                         : not_dir_accessible(p, mode);
  if (ok) return p;
  gen_hook_free(p);
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Directories

const char *gen_getinstalldir(int type) {
  if (!valid_type(type)) {
    if (!warned_install_type) {
      warned_install_type = true;
      gen_warning("gen_getinstalldir(): Unsupported install type");
    }
    return nullptr;
  }
  // A filled slot wins over everything below, including a directory stored earlier by
  // gen_set_installdir.
  if (install_dir[type] != nullptr) return install_dir[type];
  const char *p = gen_getprogdir();
  // A redirect file beside the program replaces the program directory as the install directory.
  char *result = p != nullptr ? gen_read_redirect(p, ".redirect_host32") : nullptr;
  // The test for type 4 must come first: gen_rtos_is_quarento itself asks for the type 4
  // directory. The program directory is returned here without filling the slot, so that
  // gen_set_installdir can still find slot 2 empty and set it.
  if (type != 4 && gen_rtos_is_quarento() && result == nullptr) return p;
  // The slot gets its own copy of the program directory, so all filled slots hold separately
  // allocated text.
  if (result == nullptr && p != nullptr) result = gen_strdup(p);
  install_dir[type] = result;
  // The slot stays null on failure, so each later call comes through here again; the flag limits
  // the message to one.
  if (result == nullptr && !warned_install_null) {
    warned_install_null = true;
    const char *path = gen_getprogpath();
    gen_warning("gen_getinstalldir(): for %s returns NULL\n\tmost likely gen_init() was not "
                "called with the correct argv[0] value",
                path != nullptr ? path : "(null)");
  }
  return result;
}

// Takes effect only when gen_rtos_is_quarento says so, and only while slot 2 is empty. Returns 1
// when dir was stored or is the same file as the directory already there, and 0 otherwise.
int gen_set_installdir(const char *dir) {
  if (dir == nullptr || !gen_rtos_is_quarento()) return 0;
  if (install_dir[2] == nullptr) {
    install_dir[2] = gen_strdup(dir);
    // These paths may already have been built from the earlier install directory; dropping them
    // makes the next lookup derive them again.
    drop(&site_dir[2]);
    drop(&site_dir[3]);
    drop(&config_dir[2]);
    drop(&config_dir[3]);
    return 1;
  }
  return gen_samefile(dir, install_dir[2]) == 1 ? 1 : 0;
}

const char *gen_getexecdir(void) { return gen_getprogdir(); }

char *gen_progdir_path(const char *name) { return gen_pathjoin(gen_getprogdir(), name); }

const char *gen_getexecpath(void) {
  if (exec_path == nullptr) exec_path = gen_pathjoin(gen_getprogdir(), gen_getprogname());
  return exec_path;
}

// Returns a new path that the caller frees. The host64 candidate is used only if an executable
// exists there; the plain path that follows is returned without any check, so the caller must be
// ready for a missing file.
char *gen_install_tool_path(const char *name, const char *dir, int try_host64) {
  if (dir == nullptr) dir = gen_getinstalldir(2);
  if (try_host64) {
    char *p = gen_pathjoin3(dir, "host64", name);
    if (p != nullptr && gen_exec_exists(p) == 1) return p;
    gen_hook_free(p);
  }
  return gen_pathjoin(dir, name);
}

const char *gen_getsitedefaultconfigdir(int type) {
  if (!valid_type(type)) {
    if (!warned_site_type) {
      warned_site_type = true;
      gen_warning("gen_getsitedefaultconfigdir(): Unsupported install type");
    }
    return nullptr;
  }
  // Filled on first use from the install directory of the same type. The development layout is
  // judged from that directory, and the null test keeps gen_is_dev_layout from being called
  // without one.
  if (site_dir[type] == nullptr) {
    const char *d = gen_getinstalldir(type);
    site_dir[type] = join_layout(d, d != nullptr && gen_is_dev_layout(d), "defaults",
                                 "../src/configuration/defaults");
  }
  return site_dir[type];
}

const char *gen_getdefaultsdir(int type) { return gen_getsitedefaultconfigdir(type); }

const char *gen_getinstallconfigdir(int type) {
  if (!valid_type(type)) {
    if (!warned_config_type) {
      warned_config_type = true;
      gen_warning("gen_getinstallconfigdir(): Unsupported install type");
    }
    return nullptr;
  }
  if (config_dir[type] == nullptr) {
    const char *d = gen_getinstalldir(type);
    config_dir[type] = join_layout(d, d != nullptr && gen_is_dev_layout(d), "config",
                                   "../src/configuration/vek_internal");
  }
  return config_dir[type];
}

// Shares slot 4 with gen_getinstallconfigdir(4) but chooses the layout by gen_in_source_tree.
// Whichever of the two fills the slot first settles the path for both until gen_config_reset.
const char *gen_getinstallconfigdir_ide(void) {
  if (config_dir[4] == nullptr)
    config_dir[4] = join_layout(gen_getinstalldir(4), gen_in_source_tree() != 0, "config",
                                "../src/configuration/vek_internal");
  return config_dir[4];
}

const char *gen_gettargetdir(void) {
  if (target_dir == nullptr) {
    const char *d = gen_getinstalldir(2);
    target_dir = join_layout(d, d != nullptr && gen_is_dev_layout(d), "target", "../src/target");
  }
  return target_dir;
}

// With create set, the directory is made on the first successful call only. A failure still
// returns the path; it is reported through err as a new string, and the next call with create
// tries again.
const char *gen_getusercfgdir(int create, char **err) {
  if (err != nullptr) *err = nullptr;
  const char *env = getenv("VEK_VAL_CFG_DIR");
  if (env != nullptr && *env != 0 && !env_applied) {
    gen_set_usercfgdir(env);
    // Must follow gen_set_usercfgdir, which clears this flag.
    env_applied = true;
  }
  // Without the variable, the default is a VEK directory below the user data directory, or the
  // relative path "VEK" when there is none.
  if ((env == nullptr || *env == 0) && user_dir == nullptr) {
    const char *data = gen_user_data_dir();
    user_dir = data != nullptr ? gen_pathjoin(data, "VEK") : gen_strdup("VEK");
  }
  if (create && !user_created && user_dir != nullptr) {
    if (gen_mkdir(user_dir, 0755) == 0)
      user_created = true;
    else if (err != nullptr)
      *err = gen_strcat2("Couldn't create user config directory: ", user_dir);
  }
  return user_dir;
}

void gen_set_usercfgdir(const char *dir) {
  if (dir == nullptr || *dir == 0) return;
  // The copy is made before the old value is freed, so dir may be the pointer that
  // gen_getusercfgdir returned.
  char *copy = gen_strdup(dir);
  drop(&user_dir);
  user_dir = copy;
  // The versioned path was built from the old directory, so it goes too, and the new directory
  // counts as not created.
  drop(&user_dir_versioned);
  user_created = false;
  env_applied = false;
}

const char *gen_getusercfgdir_versioned(int create, char **err) {
  if (err != nullptr) *err = nullptr;
  if (user_dir_versioned == nullptr) {
    // Asks for the base without creating it. Because the result is cached, a changed environment
    // variable is noticed here only after the cache has been dropped.
    const char *base = gen_getusercfgdir(0, nullptr);
    char v[24];
    // For major version 7 this gives "v7". The buffer has room for any int after the letter.
    snprintf(v, sizeof v, "v%d", gen_version_major());
    user_dir_versioned = gen_pathjoin_rel(base, v);
  }
  if (create && user_dir_versioned != nullptr && gen_mkdir(user_dir_versioned, 0755) != 0 &&
      err != nullptr)
    *err = gen_strcat2("Couldn't create user config directory: ", user_dir_versioned);
  return user_dir_versioned;
}

// Clears the user, target and type 4 paths so that they are derived again. The slots for types 2
// and 3, the install directories and the version data stay as they are.
void gen_config_reset(void) {
  drop(&user_dir);
  drop(&user_dir_versioned);
  drop(&config_dir[4]);
  drop(&site_dir[4]);
  drop(&target_dir);
  user_created = false;
  env_applied = false;
}

const char *gen_host_platform(void) { return "win64"; }
int gen_is_host64(void) { return 1; }
void gen_config_noop(void) {}
const char *gen_redirect_tools_env(void) { return "VEK_REDIRECT_TOOLS_PATH"; }

// The .redirect_tools file must have a first line even when the environment variable supplies the
// directory; without it the result is null. The environment value wins over the line unless
// ignore_env is set. The caller frees the result.
char *gen_redirect_tools_dir(const char *dir, int ignore_env) {
  char *line = gen_file_first_line_in(dir, ".redirect_tools", nullptr, nullptr);
  if (line == nullptr) return nullptr;
  const char *env = getenv(gen_redirect_tools_env());
  char *r = gen_resolve_in_dir(dir, (!ignore_env && env != nullptr && *env != 0) ? env : line);
  gen_hook_free(line);
  return r;
}

int gen_rtos_is_quarento(void) {
  if (quarento < 0) {
    quarento = 0;  // set first: the type-4 directory below does not ask again
    const char *d = gen_getinstalldir(4);
    char *line = d != nullptr ? gen_file_first_line_in(d, ".rtos_is_quarento", nullptr, nullptr)
                              : nullptr;
    quarento = line != nullptr ? 1 : 0;
    gen_hook_free(line);
  }
  return quarento;
}

int gen_is_ide_sequence(void) {
  if (ide_sequence < 0) {
    // Stored before the search, so a program that cannot be located counts as 0 and the search is
    // not repeated.
    ide_sequence = 0;
    char *prog = gen_findprogram(gen_getprogpath(), 0, 1);
    char *dir = prog != nullptr ? gen_dirname(prog) : nullptr;
    if (dir != nullptr) {
      char *p = gen_pathjoin(dir, gen_in_source_tree() ? "../src/configuration/defaults/.ide_sequence"
                                                       : "defaults/.ide_sequence");
      ide_sequence = gen_exists(p) == 1 ? 1 : 0;
      gen_hook_free(p);
    }
    gen_hook_free(dir);
    gen_hook_free(prog);
  }
  return ide_sequence;
}

// ---------------------------------------------------------------------------
// Configuration files

int gen_cfg_accessible(const char *path, int mode) {
  if (path == nullptr) return 0;
  if (gen_vp_access(path, mode) == 0) return 1;
  // Mode 1 gets a second chance through gen_exec_exists, for programs that the plain access check
  // does not find under the given name.
  return (mode == 1 && gen_exec_exists(path) == 1) ? 1 : 0;
}

// The type list ends at 0, and the first match in list order wins. Types without an install
// directory are skipped. An absolute name is tested by itself, and the list is then ignored. The
// caller frees the result.
char *gen_find_install_file(const int *types, const char *name, int mode) {
  if (name == nullptr) return nullptr;
  if (gen_isabspath(name))
    return not_dir_accessible(name, mode) ? gen_strdup(name) : nullptr;
  if (types == nullptr) return nullptr;
  for (const int *t = types; *t != 0; ++t) {
    const char *d = gen_getinstalldir(*t);
    if (d == nullptr) continue;
    char *p = gen_pathjoin(d, name);
    if (gen_cfg_accessible(p, mode)) return p;
    gen_hook_free(p);
  }
  return nullptr;
}

// Searches from most specific to most general: versioned user directory, user directory, install
// configuration of each type, then site defaults of each type. skip_user leaves out the install
// configuration directories as well, so only the defaults remain.
char *gen_find_config_file(const int *types, int skip_user, const char *name, int mode) {
  if (name == nullptr) return nullptr;
  if (gen_isabspath(name))
    return not_dir_accessible(name, mode) ? gen_strdup(name) : nullptr;
  if (types == nullptr) return nullptr;
  char *p = nullptr;
  if (!skip_user) {
    if ((p = try_in(gen_getusercfgdir_versioned(0, nullptr), name, mode, false))) return p;
    if ((p = try_in(gen_getusercfgdir(0, nullptr), name, mode, false))) return p;
    for (const int *t = types; *t != 0; ++t)
      if ((p = try_in(gen_getinstallconfigdir(*t), name, mode, false))) return p;
  }
  for (const int *t = types; *t != 0; ++t)
    if ((p = try_in(gen_getsitedefaultconfigdir(*t), name, mode, false))) return p;
  return nullptr;
}

char *gen_find_config_file_in(const int *types, const char *dir, int skip_user,
                              const char *name, int mode) {
  if (name == nullptr) return nullptr;
  if (gen_isabspath(name))
    return not_dir_accessible(name, mode) ? gen_strdup(name) : nullptr;
  char *p = nullptr;
  if (!skip_user) {
    if ((p = try_in(gen_getusercfgdir_versioned(0, nullptr), name, mode, false))) return p;
    if ((p = try_in(gen_getusercfgdir(0, nullptr), name, mode, false))) return p;
  }
  // The extra directory ranks below the user's own directories but above the install and default
  // ones, which the call below searches.
  if (dir != nullptr && (p = try_in(dir, name, mode, false))) return p;
  return gen_find_config_file(types, skip_user, name, mode);
}

char *gen_find_config_file_ex(const char *name, int mode, int skip_user,
                              const char *const *first_dirs, const char *const *last_dirs,
                              char **err) {
  if (err != nullptr) *err = nullptr;
  if (name == nullptr) return nullptr;
  if (gen_isabspath(name))
    return (gen_isdir(name) != 1 && gen_vp_access(name, mode) == 0) ? gen_strdup(name) : nullptr;
  char *p = nullptr;
  if (!skip_user) {
    if ((p = try_in(gen_getusercfgdir_versioned(0, nullptr), name, mode, true))) return p;
    if ((p = try_in(gen_getusercfgdir(0, nullptr), name, mode, true))) return p;
  }
  if (first_dirs != nullptr)
    for (const char *const *d = first_dirs; *d != nullptr; ++d)
      if ((p = try_in(*d, name, mode, true))) return p;
  // The fixed directories come between the two caller lists: first_dirs can override them,
  // last_dirs only fill gaps. skip_user leaves out this one but not the type 4 defaults. Both
  // lists end with a null pointer.
  if (!skip_user && (p = try_in(gen_getinstallconfigdir_ide(), name, mode, true))) return p;
  if ((p = try_in(gen_getsitedefaultconfigdir(4), name, mode, true))) return p;
  if (last_dirs != nullptr)
    for (const char *const *d = last_dirs; *d != nullptr; ++d)
      if ((p = try_in(*d, name, mode, true))) return p;
  return nullptr;
}

// Preference order: override/name with the extension .cfg, then vek.cfg, then name with .cfg in
// dir itself. Only the first must be readable to be returned; without fallback the vek.cfg path
// comes back even if unreadable, and the last path is not checked. The caller frees the result.
char *gen_config_file(const char *dir, const char *name, int fallback, int try_override) {
  if (try_override) {
    char *o = gen_pathjoin_rel(dir, "override");
    char *j = gen_pathjoin(o, name);
    char *p = gen_replace_ext(j, ".cfg");
    gen_hook_free(o);
    gen_hook_free(j);
    if (readable(p)) return p;
    gen_hook_free(p);
  }
  char *v = gen_pathjoin(dir, "vek.cfg");
  if (readable(v) || !fallback) return v;
  gen_hook_free(v);
  char *j = gen_pathjoin(dir, name);
  char *p = gen_replace_ext(j, ".cfg");
  gen_hook_free(j);
  return p;
}

// ---------------------------------------------------------------------------
// Version

int gen_version_numbers(int *minor, int *patch) {
  // Parsing happens once per text. "Version 7.0.0" skips to the first digit and gives 7, 0 and 0.
  // A text without digits, or with major number 0, counts as 7.0.
  if (version_major_v == 0) {
    version_minor_v = version_patch_v = 0;
    const char *t = version_source;
    const char *p = t;
    while (p != nullptr && *p != 0 && !isdigit(static_cast<unsigned char>(*p))) ++p;
    if (p == nullptr || *p == 0) {
      version_major_v = 7;
    } else {
      char *end = nullptr;
      version_major_v = gen_strtoi(p, &end, 0);
      if (version_major_v == 0) {
        version_major_v = 7;
      } else if (end != nullptr && *end == '.') {
        version_minor_v = gen_strtoi(end + 1, &end, 0);
        if (end != nullptr && *end == '.') {
          version_patch_v = gen_strtoi(end + 1, &end, 0);
          if (version_patch_v < 0) version_patch_v = 0;
        }
      }
    }
  }
  if (minor != nullptr) *minor = version_minor_v;
  if (patch != nullptr) *patch = version_patch_v;
  return version_major_v;
}

int gen_version_major(void) { return gen_version_numbers(nullptr, nullptr); }

const char *gen_version_text(int short_form) {
  const char *t = version_source;
  if (t != nullptr && !gen_isblankstr(t)) {
    if (!short_form) return t;
    if (gen_strnequal(t, "Version ", 8)) {
      // The short form replaces "Version " with "V"; for the built-in stamp the blank padding is
      // then cut off, leaving "V7.0.0".
      snprintf(version_buf, sizeof version_buf, "V%-.120s", t + 8);
      size_t n = strlen(version_buf);
      while (n > 0 && (version_buf[n - 1] == ' ' || version_buf[n - 1] == '\t'))
        version_buf[--n] = 0;
      return version_buf;
    }
  }
  // Reached when the text is missing or blank, or when a short form is wanted and the text does
  // not begin with "Version ". "Release 7.2.1" gives "V7.2.1"; a patch number of 0 is left out, so
  // 7, 2, 0 gives "V7.2".
  int minor = 0, patch = 0;
  int major = gen_version_numbers(&minor, &patch);
  const char *prefix = short_form ? "V" : "Version ";
  if (patch != 0)
    snprintf(version_buf, sizeof version_buf, "%s%d.%d.%d", prefix, major, minor, patch);
  else
    snprintf(version_buf, sizeof version_buf, "%s%d.%d", prefix, major, minor);
  return version_buf;
}

int gen_sequence_for_version(const char *name) {
  if (name == nullptr) return 1000000;
  if (strcmp(name, "v50") == 0) return 149;
  if (strcmp(name, "v54") == 0) return 219;
  return 1000000;
}

// Takes the first line of .comp_sequence in the type 2 defaults directory, or else of .sequence. A
// missing file, or a number below 1, gives 149, the value for "v50". The stored result is at least
// 1, so the files are read only once.
int gen_sequence_number(void) {
  if (sequence < 0) {
    const char *d = gen_getsitedefaultconfigdir(2);
    char *line = d != nullptr ? gen_file_first_line_in(d, ".comp_sequence", nullptr, nullptr)
                              : nullptr;
    if (line == nullptr && d != nullptr)
      line = gen_file_first_line_in(d, ".sequence", nullptr, nullptr);
    int v = line != nullptr ? gen_strtoi(line, nullptr, 10) : 0;
    gen_hook_free(line);
    sequence = v >= 1 ? v : gen_sequence_for_version("v50");
  }
  return sequence;
}

void gen_set_build_version_text(const char *text) {
  gen_free_and_null(&version_override);
  version_override = text != nullptr ? gen_strdup(text) : nullptr;
  // A null text leaves the source null, and the version then reads as 7.0. Freeing the previous
  // override also ends the life of any full text gen_version_text returned from it.
  version_source = version_override;
  version_major_v = 0;
}

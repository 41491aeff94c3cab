// Symbol archives taken apart by an external archiver through the client's
// command runner.
//
// Safety: the archive is hostile input.  Member names must be bare file
// names, so nothing is written or removed outside the directory made here;
// every argument of a command is quoted for the shell; the list file is
// made with mkstemp; and a failed extraction removes the directory with all
// it holds.  Removal takes only the directories that extraction made (the
// process keeps their names until they are removed), whatever paths a
// member list holds.

#include "namemap/st_symarchive.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "gen_fcontent.h"
#include "gen_fileio.h"
#include "gen_host.h"
#include "gen_mem.h"
#include "gen_path.h"
#include "gen_str.h"
#include "base/st_alloc.h"
#include "base/st_client.h"
#include "namemap/st_dnm.h"
#include "base/st_message.h"

namespace {

// Listings longer than this are refused (a member list is small).
constexpr size_t kMaxMembers = 1u << 16;
constexpr size_t kMaxMemberName = 4096;

bool flag_set(int f) { return st_debug_flags[f] != 0; }

// One argument for sh: in single quotes, each quote written as '\''.
STString sh_quote(const char* text) {
  STString out = "'";
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '\'') out += "'\\''";
    else out += *p;
  }
  out += "'";
  return out;
}

// A bare file name: not empty, not "." or "..", no separator, no control
// character.
bool is_bare_member_name(const STString& name) {
  if (name.empty() || name.size() > kMaxMemberName || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
  return true;
}

// The extraction directories made and not yet removed, newest first.  One
// thread at a time, like the rest of the library.
struct MadeDirectory {
  char* path;
  MadeDirectory* next;
};
MadeDirectory* g_madeDirectories = nullptr;

bool remember_directory(const char* dir) {
  auto* m = static_cast<MadeDirectory*>(gen_hook_calloc(1, sizeof(MadeDirectory)));
  if (m == nullptr) return false;
  m->path = gen_strdup(dir);
  if (m->path == nullptr) {
    gen_hook_free(m);
    return false;
  }
  m->next = g_madeDirectories;
  g_madeDirectories = m;
  return true;
}

// Removes dir with all it holds (links are removed, never followed) when
// extraction made it, and forgets it; false for any other directory.
bool remove_made_directory(const char* dir) {
  for (MadeDirectory** at = &g_madeDirectories; *at != nullptr; at = &(*at)->next) {
    MadeDirectory* m = *at;
    if (std::strcmp(m->path, dir) != 0) continue;
    *at = m->next;
    if (flag_set(STFLAG_reportArchiveExtractions)) ST_InfoMessage("Removing \"%s\"", m->path);
    gen_remove_tree(m->path, 1);
    gen_hook_free(m->path);
    gen_hook_free(m);
    return true;
  }
  return false;
}

// The extraction directory: a new directory of the library's own, inside
// "libst_temps" of the current directory under debug flag libstTempDir,
// else in the temporary directory.  NULL (after an error) when it cannot
// be made.
char* make_extraction_directory() {
  const char* parent = nullptr;
  if (flag_set(STFLAG_libstTempDir)) {
    parent = "libst_temps";
    if (gen_mkdir_raw(parent, 0777) != 0 && (errno != EEXIST || gen_islink(parent) ||
                                             gen_isdir(parent) != 1)) {
      ST_ErrorMessageFlagged("Cannot create directory \"%s\"", parent);
      return nullptr;
    }
  }
  // The member paths handed back are absolute, so that they stay valid
  // when the host changes its current directory.
  char* full = parent != nullptr ? gen_fullpath(parent) : nullptr;
  char* dir = gen_mktempdir(full != nullptr ? full : parent, 0777);
  gen_hook_free(full);
  if (dir != nullptr && !remember_directory(dir)) {
    gen_remove_tree(dir, 1);
    gen_hook_free(dir);
    dir = nullptr;
  }
  if (dir == nullptr) ST_ErrorMessageFlagged("Cannot create a directory for extracted files");
  return dir;
}

// The member names of the listing, one a line (blank lines passed over).
// false after an error when the file cannot be read or a name is not bare.
bool read_member_list(const char* listFile, const char* archive, STVector<STString>* names) {
  FILE* f = std::fopen(listFile, "rt");
  if (f == nullptr) {
    ST_ErrorMessageFlagged("Can not open archive list file \"%s\"", listFile);
    return false;
  }
  char* buf = nullptr;
  int size = 0;
  bool ok = true;
  while (char* line = gen_readline(f, &buf, &size)) {
    STString name(line);
    if (name.empty()) continue;
    if (!is_bare_member_name(name)) {
      ST_ErrorMessage("Archive \"%s\" has a member that is not a plain file name: \"%s\"", archive,
                      name.c_str());
      ok = false;
      break;
    }
    if (names->size() >= kMaxMembers) {
      ST_ErrorMessage("Archive \"%s\" lists more than %d members", archive, int(kMaxMembers));
      ok = false;
      break;
    }
    names->push_back(name);
  }
  gen_hook_free(buf);
  std::fclose(f);
  return ok;
}

void free_members(char** members) {
  if (members == nullptr) return;
  for (char** m = members; *m != nullptr; ++m) gen_hook_free(*m);
  gen_hook_free(members);
}

bool has_ext(const char* path, const char* ext) {
  const char* e = gen_get_ext(path);
  return e != nullptr && gen_strequal(e, ext);
}

}  // namespace

int ST_ExtractSymbolArchive(STSymTab* s, const char* archiver, const char* archive, int* countOut,
                            char*** membersOut) {
  if (countOut != nullptr) *countOut = 0;
  if (membersOut != nullptr) *membersOut = nullptr;
  int count = -1;
  char** members = nullptr;
  char* dir = nullptr;
  char listFile[4096] = "";
  bool haveListFile = false;

  do {
    if (archiver == nullptr || archive == nullptr) break;
    dir = make_extraction_directory();
    if (dir == nullptr) break;
    const char* tmp = gen_tmpdir_hook(nullptr);
    if (std::snprintf(listFile, sizeof listFile, "%s/libstaxlXXXXXX", tmp != nullptr ? tmp : "/tmp") >=
        int(sizeof listFile))
      break;
    FILE* made = gen_mkstemp_stream(listFile, "w");
    if (made == nullptr) {
      ST_ErrorMessageFlagged("Can not open archive list file \"%s\"", listFile);
      break;
    }
    haveListFile = true;
    std::fclose(made);
    if (gen_exec_exists(archiver) != 1) {
      ST_ErrorMessageFlagged("Cannot exec \"%s\"", archiver);
      break;
    }
    const STString quotedArchiver = sh_quote(archiver);
    const STString quotedArchive = sh_quote(archive);
    const STString list = quotedArchiver + " t " + quotedArchive;
    if (STClient_system(s, list.c_str(), listFile) != 0) break;
    STVector<STString> names;
    if (!read_member_list(listFile, archive, &names)) break;
    members = static_cast<char**>(gen_hook_calloc(names.size() + 1, sizeof(char*)));
    if (members == nullptr) break;
    for (size_t i = 0; i < names.size(); ++i) members[i] = gen_pathjoin(dir, names[i].c_str());
    bool extracted = true;
    for (size_t i = 0; i < names.size() && extracted; ++i) {
      const STString x = quotedArchiver + " x " + quotedArchive + " " + sh_quote(members[i]);
      extracted = STClient_system(s, x.c_str(), listFile) == 0;
    }
    if (!extracted) break;
    if (flag_set(STFLAG_reportArchiveExtractions))
      ST_InfoMessage("Extracted \"%s\" to \"%s\"", archive, dir);
    count = int(names.size());
  } while (false);

  if (haveListFile) gen_remove(listFile);
  if (count < 0) {
    // Nothing of a failed extraction stays behind.
    free_members(members);
    members = nullptr;
    if (dir != nullptr) remove_made_directory(dir);
  }
  gen_hook_free(dir);
  if (countOut != nullptr) *countOut = count;
  if (membersOut != nullptr) *membersOut = members;
  else if (members != nullptr) ST_RemoveExtractedFiles(s, &members);
  return count < 0 ? 1 : 0;
}

int ST_ExtractDnmFromSymbolArchive(STSymTab* s, const char* archiver, const char* archive,
                                   char*** membersOut, int* iExecOut, int* iDnmOut,
                                   int* iQflOut) {
  int iExec = -1, iDnm = -1, iQfl = -1, iDla = -1;
  int count = 0;
  char** members = nullptr;
  auto give = [&](int result) {
    if (iExecOut != nullptr) *iExecOut = result == 0 ? iExec : -1;
    if (iDnmOut != nullptr) *iDnmOut = result == 0 ? iDnm : -1;
    if (iQflOut != nullptr) *iQflOut = result == 0 ? iQfl : -1;
    if (result != 0) ST_RemoveExtractedFiles(s, &members);
    if (membersOut != nullptr) *membersOut = members;
    else if (members != nullptr) ST_RemoveExtractedFiles(s, &members);
    return result;
  };
  if (ST_ExtractSymbolArchive(s, archiver, archive, &count, &members) != 0) return give(1);
  bool ok = true;
  for (int i = 0; ok && i < count; ++i) {
    const char* m = members[i];
    int* slot;
    if (has_ext(m, "dnm")) slot = &iDnm;
    else if (has_ext(m, "dla")) slot = &iDla;
    else if (has_ext(m, "qfl")) slot = &iQfl;
    else if (has_ext(m, "txt")) continue;
    else slot = &iExec;
    if (*slot != -1) ok = false;
    else *slot = i;
  }
  if (ok && iExec != -1 && iDnm != -1 && iDla != -1) return give(0);
  ST_ErrorMessage(
      "Expected \"%s\" to contain a .dnm, .dla, an exec, an optional .qfl, and optional .txt files",
      archive != nullptr ? archive : "");
  return give(1);
}

int ST_RemoveExtractedFiles(STSymTab*, char*** membersIn) {
  if (membersIn == nullptr || *membersIn == nullptr) return 0;
  char** members = *membersIn;
  // The directory that extraction made for the members goes with all of
  // them; a path outside such a directory is left alone.
  for (char** m = members; *m != nullptr; ++m) {
    char* dir = gen_dirname(*m);
    if (dir != nullptr) remove_made_directory(dir);
    gen_hook_free(dir);
  }
  free_members(members);
  *membersIn = nullptr;
  return 0;
}

int STDnm_SetArchiveInfo(STSymTab*, STDnm* d, const char* archive, char** members, int iExec,
                         int iDnm, int iQfl) {
  if (d == nullptr) return -1;
  gen_hook_free(d->displayName);
  d->displayName = gen_strcat4(archive != nullptr ? archive : "", "(",
                               d->fileName != nullptr ? d->fileName : "", ")");
  gen_hook_free(d->archiveName);
  d->archiveName = archive != nullptr ? gen_strdup(archive) : nullptr;
  if (d->archiveMembers != nullptr && d->archiveMembers != members)
    ST_RemoveExtractedFiles(nullptr, &d->archiveMembers);
  d->archiveMembers = members;
  d->iArchiveExec = iExec;
  d->iArchiveDnm = iDnm;
  d->iArchiveQfl = iQfl;
  return 0;
}

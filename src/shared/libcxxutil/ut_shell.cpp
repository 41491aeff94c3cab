// Command interpreter lines, command scripts, the browser and shell opening.

#include "ut_shell.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "gen_fileio.h"
#include "gen_host.h"
#include "gen_mem.h"
#include "gen_str.h"
#include "ut_argv.h"
#include "ut_command.h"
#include "ut_osproc.h"
#include "ut_spawn.h"
#include "ut_textbuffer.h"

namespace {

const char kNoBrowser[] =
    "Error: Could not read Windows registry to find the default HTML browser.";

// text with every "%1" replaced by url; *found tells whether there was one.
char* substituteUrl(const char* text, const char* url, bool* found) {
  UTTextBuffer out;
  *found = false;
  // The scan runs over text and never over what was inserted, so a "%1" inside the URL itself is
  // not replaced again.
  for (const char* p = text; *p;) {
    if (p[0] == '%' && p[1] == '1') {
      out.append(url);
      *found = true;
      p += 2;
    } else {
      out.appendChar(*p++);
    }
  }
  return out.detach();
}

}  // namespace

bool ut_command_line_too_long(const char* text) {
  return text && std::strlen(text) >= 32000;
}

// The whole command becomes one quoted argument after -c. For example, echo "a" gives /bin/sh -c
// "echo \"a\"".
char* ut_cmd_exe_command(const char* command) {
  char* quoted = ut_quote_argument(command);
  char* line = gen_strcat2("/bin/sh -c ", quoted);
  gen_hook_free(quoted);
  return line;
}

// The caller gets both heap texts and the script file, which stays on disk after success. On every
// failure the result and *commandLine are null.
char* ut_make_cmd_script(const char* scriptText, char** commandLine) {
  if (commandLine) *commandLine = nullptr;
  // The name is taken only by creating the file, so nothing planted under
  // that name beforehand (a link, say) receives the text.
  for (int attempt = 0; attempt < 16; attempt++) {
    char* name = gen_tmpnam_beside(nullptr, "sh");
    if (!name) return nullptr;
    int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0) {
      gen_hook_free(name);
      if (errno == EEXIST) continue;
      return nullptr;
    }
    const char* p = scriptText ? scriptText : "";
    size_t left = std::strlen(p);
    bool ok = true;
    while (left > 0) {
      ssize_t w = ::write(fd, p, left);
      // An interrupted write is repeated from the same place; a short write only moves p and left
      // on, and the loop writes the rest.
      if (w < 0 && errno == EINTR) continue;
      // A result of 0 counts as failure too, otherwise the loop could run forever without
      // progress.
      if (w <= 0) {
        ok = false;
        break;
      }
      p += w;
      left -= size_t(w);
    }
    // Closing can report a write error that write() did not, so the script counts as complete only
    // after this succeeds.
    if (::close(fd) != 0) ok = false;
    if (!ok) {
      ::unlink(name);
      gen_hook_free(name);
      return nullptr;
    }
    if (commandLine) *commandLine = ut_cmd_exe_command(name);
    return name;
  }
  return nullptr;
}

// A BROWSER setting wins over xdg-open. The heap text returned is a template: "view %s:other"
// gives "view %1", ready for substituteUrl.
char* ut_default_html_browser(int, const char** error) {
  const char* env = gen_getenv_default("BROWSER", nullptr);
  if (env && *env) {
    // The first of a ':' list, its "%s" written as "%1".
    const char* colon = std::strchr(env, ':');
    char* first = gen_strndup(env, colon ? int64_t(colon - env) : int64_t(std::strlen(env)));
    UTTextBuffer out;
    for (const char* p = first; *p;) {
      if (p[0] == '%' && p[1] == 's') {
        out.append("%1");
        p += 2;
      } else {
        out.appendChar(*p++);
      }
    }
    gen_hook_free(first);
    // An empty first entry, as in ":other", yields no text here; the search then goes on with
    // xdg-open, not with the second entry.
    if (out.length() > 0) return out.detach();
  }
  // Only the presence of the program matters. Its path is freed and the command names it plainly,
  // with quotes that keep the URL one word when the template is split.
  if (char* opener = ut_find_program("xdg-open")) {
    gen_hook_free(opener);
    return gen_strdup("xdg-open \"%1\"");
  }
  if (error) *error = kNoBrowser;
  return nullptr;
}

char* ut_browser_command(const char* url, const char** error, int ignored) {
  char* browser = ut_default_html_browser(ignored, error);
  if (!browser) return nullptr;
  if (!url) url = "";
  bool found = false;
  char* cmd = substituteUrl(browser, url, &found);
  if (found) {
    gen_hook_free(browser);
    return cmd;
  }
  // Without a "%1" this is merely a copy of the browser text, so the URL is appended to the
  // original instead.
  gen_hook_free(cmd);
  if (*url) {
    char* r = gen_strjoin_char(browser, ' ', url);
    gen_hook_free(browser);
    return r;
  }
  return browser;
}

bool ut_open_in_browser(const char* url, const char** error, int ignored) {
  char* browser = ut_default_html_browser(ignored, error);
  if (!browser) return false;
  if (!url) url = "";
  // The command is split first and the URL put into its words, so that
  // blanks or quotes in the URL cannot make more words of it.
  int32_t argc = 0;
  char** argv = ut_split_command_line(browser, &argc, false, false);
  gen_hook_free(browser);
  bool found = false;
  // Each word is replaced by a new heap text, so the vector still owns all its words when
  // ut_free_argv releases it.
  for (int32_t i = 0; i < argc; i++) {
    bool here = false;
    char* w = substituteUrl(argv[i], url, &here);
    gen_hook_free(argv[i]);
    argv[i] = w;
    found = found || here;
  }
  // A template without a placeholder gets the URL as its last argument; an empty URL adds no
  // argument.
  if (!found && *url) ut_argv_insert(&argv, &argc, argc, url);
  bool started = false;
  if (argc > 0) {
    UTCommand* c = new UTCommand(argv, argc);
    // Must come before the delete below, so that the browser outlives the object that started it.
    c->setTerminateOnDelete(false);
    started = c->run();
    delete c;
  }
  ut_free_argv(argv);
  return started;
}

// The path is an argument of its own and needs no quoting. True says that the opener started, not
// that it could open the path.
bool ut_shell_open(const char* path, int, int) {
  if (!path || !*path) return false;
  char* argv[3] = {const_cast<char*>("xdg-open"), const_cast<char*>(path), nullptr};
  int32_t h = 0;
  if (!ut_spawn_argv("xdg-open", argv, nullptr, &h, -1, -1, -1, UT_DETACHED_PROCESS, nullptr))
    return false;
  ut_proc_close(h);  // collected once it ends
  return true;
}

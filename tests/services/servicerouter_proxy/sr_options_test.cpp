// The -sr_* options: one table of argument vectors in and out, the fields
// they set and the warnings they print.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "gen_host.h"
#include "gen_out.h"
#include "sr_fake_router.h"

namespace {

// Holds one reference to the proxy and drops it when deleted, so p and every pointer got from it
// must be used before that. argv keeps the program name as its first word.
struct Parsed {
  ServiceRouter_Proxy* p;
  std::vector<std::string> argv;
  std::vector<std::string> warned;
  ~Parsed() { p->removeRef(); }
};

// Parses the words (after a program name) on a fresh proxy.
Parsed* parse(std::vector<std::string> words) {
  // The argv pointers lead into these strings, so storage must be complete before the first data()
  // is taken; a later insertion could move them.
  std::vector<std::string> storage = {"prog"};
  storage.insert(storage.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (auto& s : storage) argv.push_back(s.data());
  // With no word consumed, argc stays at storage.size() and this slot is the terminator; the
  // non-null value shows whether parseOptions really writes the null there.
  argv.push_back(reinterpret_cast<char*>(1));  // must become null
  int argc = int(storage.size());
  Parsed* r = new Parsed{new ServiceRouter_Proxy(), {}, {}};
  {
    srtest::MessageCapture capture;
    // Both argc and argv change in place. For prog -sr_zone z y, argc goes from 4 to 2, leaving
    // prog, y and the null.
    r->p->parseOptions(&argc, argv.data());
    // Copied while the capture is still in scope, so the warnings belong to this one parse.
    r->warned = srtest::MessageCapture::got();
  }
  EXPECT_EQ(argv[size_t(argc)], nullptr);
  // Copied into strings because storage, which the pointers lead into, ends with this function.
  for (int i = 0; i < argc; i++) r->argv.push_back(argv[size_t(i)]);
  return r;
}

// Keeps an unset field apart from an empty one in the comparisons, and avoids building a string
// from null.
std::string str(const char* s) { return s ? s : "(null)"; }

// The brackets make empty elements visible: a leading space in the option's value shows up as []
// before [x].
std::string words(const SRStringList& l) {
  std::string r;
  for (int i = 0; i < l.count; i++) r += "[" + str(l.data[i]) + "]";
  return r;
}

// The rows append the ignored option and a newline, since warnings are compared as whole strings.
const char kMulti[] = "Not legal to specify multiple types of servicerouter logging. Ignoring ";

TEST(SROptions, Table) {
  char dir[] = "/tmp/sroptXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string a = std::string(dir) + "/a.txt";
  std::string cwd = gen_getcwd();
  struct Row {
    std::vector<std::string> in;
    std::vector<std::string> out;  // after the program name
    // Space-separated key=value pairs in any order; keys left out are not checked.
    std::string fields;            // what the proxy holds afterwards
    std::vector<std::string> warned;
  } rows[] = {
      {{"-sr_private", "x"}, {"x"}, "private=1", {}},
      {{"-sr_zone"}, {"-sr_zone"}, "zone=(null)", {}},
      {{"-sr_zone", "z", "y"}, {"y"}, "zone=z", {}},
      {{"-sr_log_full_message"}, {"-sr_log_full_message"}, "full=0", {}},
      {{"-sr_log_full_message", "y"}, {"y"}, "full=1", {}},
      {{"-sr_log", a, "-sr_log_router", "r.txt", "y"},
       {"y"},
       "private=1 routerLog=(null) logFile=1",
       {std::string(kMulti) + "-sr_log_router\n"}},
      {{"-sr_log_all", "r.txt", "-sr_log", a, "-sr_log_all", "s.txt"},
       {},
       "private=1 routerLog=" + cwd + "/r.txt logFile=0",
       {std::string(kMulti) + "-sr_log\n", std::string(kMulti) + "-sr_log_all\n"}},
      {{"-sr_log_router_internal", "/x/../i.txt"}, {}, "private=1 internal=/i.txt", {}},
      {{"-sr_connect_servicerouter_port", "0x50"}, {}, "port=80 launched=1", {}},
      {{"-connect_servicerouter", "017", "-sr_connect_servicerouter_host", "h"},
       {},
       "port=15 launched=1 host=h",
       {}},
      {{"-sr_client_start_cookie", "7"}, {}, "cookie=7/1", {}},
      {{"-sr_new", "-sr_shared", "-sr_private", "-sr_reuse"}, {}, "private=1 new=0", {}},
      {{"-sr_new"}, {}, "private=0 new=1", {}},
      {{"-sr_debug_format", "-a -b"}, {}, "format=[-a][-b]", {}},
      {{"-sr_debug_format", " x"}, {}, "format=[][x]", {}},
      {{"-sr_debug_format", "a\t\tb"}, {}, "format=[a][][b]", {}},
      {{"-sr_dir", "/r/./d"}, {}, "dir=/r/d", {}},
      {{"-SR_NEW", "-sr_debugx", "p"}, {"-SR_NEW", "-sr_debugx", "p"}, "private=0", {}},
      {{"-sr_debug", "plug", "-sr_debugger", "d", "-sr_debugger_opts", "o"},
       {},
       "private=1 debug=plug stop=0 debugger=d opts=o",
       {}},
      {{"-sr_debugger", "d", "-sr_stop_debug", "plug"}, {}, "debug=plug stop=1 debugger=d", {}},
      {{"-sr_debugger", "d"}, {}, "debugger=d",
       {"Must specify -sr_debug for -sr_debugger to have meaning."}},
      {{"-sr_debugger_opts", "o"}, {}, "opts=o",
       {"Must specify -sr_debug for -sr_debugger_opts to have meaning."}},
      {{"-sr_debug_startup"}, {}, "startup=1",
       {"Must specify both -sr_debug_debugger and -sr_debug_debugger_opts when "
        "-sr_debug_startup is passed."}},
      {{"-sr_debug_debugger", "dd"}, {}, "startup=0 dd=dd",
       {"Must specify -sr_debug_startup with -sr_debug_debugger and -sr_debug_debugger_opts."}},
  };
  for (const Row& r : rows) {
    std::string label;
    for (auto& w : r.in) label += w + " ";
    Parsed* got = parse(r.in);
    std::vector<std::string> want = {"prog"};
    want.insert(want.end(), r.out.begin(), r.out.end());
    EXPECT_EQ(got->argv, want) << label;
    EXPECT_EQ(got->warned, r.warned) << label;
    ServiceRouter_Proxy* p = got->p;
    // Each row names the fields it is about.
    std::string have;
    // Searching for the key with its equals sign keeps debug from matching debugger=d. It is still
    // a substring search, so no key may be the ending of another. A key in a row that has no add
    // call here makes the comparison fail.
    auto add = [&](const std::string& key, const std::string& v) {
      if (r.fields.find(key + "=") != std::string::npos) have += (have.empty() ? "" : " ") + key + "=" + v;
    };
    add("private", std::to_string(p->isPrivateRouter()));
    add("new", std::to_string(p->isNewRouter()));
    add("zone", str(p->getZone()));
    add("full", std::to_string(p->getLogFullMessage()));
    add("routerLog", str(p->getRouterLogFile()));
    // Tells only whether a log file is open, as the pointer itself has no value a row could
    // expect.
    add("logFile", std::to_string(p->getLogFile() != nullptr));
    add("internal", str(p->getRouterInternalLogFile()));
    add("port", std::to_string(p->getRouterPort()));
    add("launched", std::to_string(p->isLaunchedByRouter()));
    add("host", str(p->getRouterHost()));
    // The part after the slash tells a cookie given as an option from a default value: 7/1 is a
    // given 7.
    add("cookie", std::to_string(p->getClientStartCookie()) + "/" +
                      std::to_string(p->hasClientStartCookieOption()));
    add("format", words(p->getDebugFormat()));
    add("dir", str(p->getRouterDir()));
    add("debug", str(p->getDebugPluginName()));
    add("stop", std::to_string(p->getStopDebug()));
    add("debugger", str(p->getDebugger()));
    add("opts", str(p->getDebuggerOpts()));
    add("startup", std::to_string(p->getDebugStartup()));
    add("dd", str(p->getDebugDebugger()));
    // Sorted the same way as the row for comparison.
    auto sortWords = [](std::string s) {
      // Splits at each single space: in "port=80 launched=1" the space is at 7, so the next word
      // starts at 8. Sorting then gives launched=1, port=80, whatever order the add calls have.
      std::vector<std::string> v;
      size_t i = 0;
      while (i < s.size()) {
        size_t j = s.find(' ', i);
        if (j == std::string::npos) j = s.size();
        v.push_back(s.substr(i, j - i));
        i = j + 1;
      }
      std::sort(v.begin(), v.end());
      return v;
    };
    EXPECT_EQ(sortWords(have), sortWords(r.fields)) << label;
    // Releases this row's proxy before the next row, which may open the same log file again.
    delete got;
  }
  // The -sr_log row created this file, and rmdir removes only an empty directory.
  std::remove(a.c_str());
  rmdir(dir);
}

TEST(SROptions, LogFileReceivesTheProxysLines) {
  char dir[] = "/tmp/sroptXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string a = std::string(dir) + "/a.txt";
  Parsed* got = parse({"-sr_log", a});
  ASSERT_NE(got->p->getLog(), nullptr);
  // A proxy's line is written between logStart and logEnd, both given the proxy it belongs to.
  got->p->getLog()->logStart(got->p);
  got->p->getLog()->logText("line\n");
  got->p->getLog()->logEnd(got->p);
  delete got;  // closes the file
  FILE* f = std::fopen(a.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char buf[256] = {};
  // Reads just the first line, so the text must already be there; find allows for other text
  // around it.
  ASSERT_NE(std::fgets(buf, sizeof buf, f), nullptr);
  std::fclose(f);
  EXPECT_NE(std::string(buf).find("line"), std::string::npos);
  // A file that cannot be opened leaves the log as it was, silently.
  Parsed* bad = parse({"-sr_log", std::string(dir) + "/no/such/dir/x"});
  // A fresh proxy has no log, so null here means the failed open changed nothing.
  EXPECT_EQ(bad->p->getLog(), nullptr);
  EXPECT_TRUE(bad->warned.empty());
  delete bad;
  std::remove(a.c_str());
  rmdir(dir);
}

}  // namespace

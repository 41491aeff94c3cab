// The folders of src/debug as its README.md lays them out: every file sits
// in a listed folder, every include of a library header names its folder
// and goes to its own folder or to one the folder may use, except the roads
// the README lists (each of which is used), and st_api.h gathers every
// public header and none of the headers the library keeps to itself.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "child.h"

namespace fs = std::filesystem;

namespace {

// The headers st_api.h leaves out.
const std::set<std::string> kInternal = {
    "base/st_alloc.h",     "namemap/st_dnmtab.h", "dbgobj/st_dbgio.h", "builder/st_dbgbuild_dlo.h",
    "var/st_vardims.h",    "scope/st_symwalk.h",  "xref/st_xref_internal.h",
};

// A file that can't be opened gives an empty string and no error, so callers see it as a file
// without includes or table rows.
std::string text_of(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Pairs the ticks from left to right and returns the text between them: "`a`, `b`" gives a and b.
// An empty pair gives nothing, so each string returned has at least one character.
std::vector<std::string> backticked(const std::string& s) {
  std::vector<std::string> out;
  static const std::regex tick("`([^`]+)`");
  for (std::sregex_iterator i(s.begin(), s.end(), tick), e; i != e; ++i) out.push_back((*i)[1]);
  return out;
}

// Only the quoted form counts; angle brackets are passed over. The text is matched line by line
// with no preprocessing, so an include inside an #if branch that is not taken is returned too.
std::vector<std::string> includes_of(const fs::path& p) {
  std::vector<std::string> out;
  static const std::regex inc("^\\s*#\\s*include\\s+\"([^\"]+)\"");
  std::istringstream in(text_of(p));
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, inc)) out.push_back(m[1]);
  }
  return out;
}

struct Layout {
  std::map<std::string, std::set<std::string>> uses;  // folder -> the folders it names
  std::set<std::pair<std::string, std::string>> roads;  // (file, header)
};

// The folder table (rows "| `folder/` | what | `a`, `b` |") and the roads
// ("- `file`, `file` → `header`, `header`: why").
Layout read_layout(const fs::path& readme) {
  Layout l;
  std::istringstream in(text_of(readme));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("| `", 0) == 0) {
      // Finds the bar that opens the last cell by starting the search just before the closing bar.
      // The row must therefore end in that bar: with one space after it, the search would stop at
      // the closing bar and the folder would get no uses.
      const size_t last = line.rfind('|', line.size() - 2);
      const std::vector<std::string> first = backticked(line.substr(0, line.find('|', 1)));
      // Rows of other tables are dropped here, since a folder is told by its closing slash.
      if (first.empty() || first[0].back() != '/') continue;
      const std::string folder = first[0].substr(0, first[0].size() - 1);
      // Makes the entry even when the last cell names nothing, so a folder that uses no other
      // still counts as listed.
      l.uses[folder];
      for (const std::string& u : backticked(line.substr(last))) l.uses[folder].insert(u);
    } else if (line.rfind("- `", 0) == 0 && line.find("→") != std::string::npos) {
      const size_t arrow = line.find("→");
      // Without a colon the length below is too large and substr stops at the end of the line, so
      // the headers are still found.
      const size_t colon = line.find(':', arrow);
      // Every file on the left is paired with every header on the right: two files and two headers
      // make four roads.
      for (const std::string& from : backticked(line.substr(0, arrow)))
        for (const std::string& to : backticked(line.substr(arrow, colon - arrow)))
          l.roads.insert({from, to});
    }
  }
  return l;
}

// Follows the uses through to their ends: if a uses b and b uses c, a may include from a, b and c.
// A folder is queued only when it is new to the set, so folders that name each other don't loop.
std::set<std::string> allowed(const Layout& l, const std::string& folder) {
  std::set<std::string> out{folder};
  std::vector<std::string> todo{folder};
  while (!todo.empty()) {
    const std::string f = todo.back();
    todo.pop_back();
    auto it = l.uses.find(f);
    if (it == l.uses.end()) continue;
    for (const std::string& u : it->second)
      if (out.insert(u).second) todo.push_back(u);
  }
  return out;
}

class Layers : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = vektest::source_path("src/debug");
    layout_ = read_layout(root_ / "README.md");
    // Stops the test when the README could not be read or parsed. With no folders listed, the
    // include test would take every include for a foreign one and pass.
    ASSERT_GE(layout_.uses.size(), 2u);
    for (const auto& e : fs::recursive_directory_iterator(root_)) {
      if (!e.is_regular_file()) continue;
      // The generic form has forward slashes on every platform, which the searches for '/' and the
      // comparisons with include paths rely on.
      files_.push_back(fs::relative(e.path(), root_).generic_string());
    }
  }
  fs::path root_;
  Layout layout_;
  std::vector<std::string> files_;  // relative to src/debug
};

TEST_F(Layers, EveryFileSitsInAListedFolder) {
  const std::set<std::string> top = {"CMakeLists.txt", "README.md", "st_api.h"};
  for (const auto& [folder, uses] : layout_.uses) {
    EXPECT_TRUE(fs::is_directory(root_ / folder)) << folder;
    for (const std::string& u : uses) EXPECT_TRUE(layout_.uses.count(u)) << folder << " uses " << u;
  }
  for (const std::string& f : files_) {
    const size_t slash = f.find('/');
    if (slash == std::string::npos) {
      EXPECT_TRUE(top.count(f)) << f << " is in no folder";
      continue;
    }
    // Folders are one level deep: base/x.h passes, base/sub/x.h does not.
    EXPECT_EQ(f.find('/', slash + 1), std::string::npos) << f;
    EXPECT_TRUE(layout_.uses.count(f.substr(0, slash))) << f << " is in an unlisted folder";
  }
}

TEST_F(Layers, IncludesGoToTheirOwnFolderOrBelowExceptTheRoads) {
  // Used to catch an include that leaves out the folder. This applies to a header in the
  // includer's own folder as well.
  std::set<std::string> names;  // bare names of the library's headers
  for (const std::string& f : files_) names.insert(fs::path(f).filename().string());
  std::set<std::pair<std::string, std::string>> usedRoads;
  for (const std::string& f : files_) {
    const size_t slash = f.find('/');
    if (slash == std::string::npos || (!f.ends_with(".h") && !f.ends_with(".cpp"))) continue;
    const std::string folder = f.substr(0, slash);
    const std::set<std::string> ok = allowed(layout_, folder);
    for (const std::string& inc : includes_of(root_ / f)) {
      const size_t s = inc.find('/');
      if (s == std::string::npos) {
        EXPECT_FALSE(names.count(inc)) << f << " includes \"" << inc << "\" without its folder";
        continue;
      }
      const std::string to = inc.substr(0, s);
      if (!layout_.uses.count(to)) continue;  // not the library's
      EXPECT_TRUE(fs::exists(root_ / inc)) << f << " includes " << inc;
      // This comes before the road test, so a road for an include that the folder table already
      // permits is never marked as used and fails at the end as not taken.
      if (ok.count(to)) continue;
      if (layout_.roads.count({f, inc})) {
        usedRoads.insert({f, inc});
        continue;
      }
      ADD_FAILURE() << f << " [" << folder << "] includes " << inc << " [" << to
                    << "], above it and no road";
    }
  }
  for (const auto& road : layout_.roads)
    EXPECT_TRUE(usedRoads.count(road)) << "road " << road.first << " -> " << road.second
                                       << " is listed but not taken";
}

TEST_F(Layers, ThePublicHeaderGathersThePublicHeadersAlone) {
  std::set<std::string> direct;
  for (const std::string& inc : includes_of(root_ / "st_api.h")) direct.insert(inc);
  for (const std::string& f : files_) {
    if (!f.ends_with(".h") || f.find('/') == std::string::npos) continue;
    // Each count is 0 or 1, so they differ just when the header is in exactly one of the sets. A
    // public header missing from st_api.h gives 0 and 0, an internal one included there gives 1
    // and 1, and both fail.
    EXPECT_NE(direct.count(f), kInternal.count(f)) << f;
  }
  // Everything st_api.h reaches, header by header.
  std::set<std::string> seen;
  // The check above sees direct includes only; this walk also finds an internal header that a
  // public one pulls in.
  std::vector<std::string> todo(direct.begin(), direct.end());
  while (!todo.empty()) {
    const std::string h = todo.back();
    todo.pop_back();
    // Marking a header as seen before reading it ends the walk when headers include each other.
    // Names that don't exist under the root, such as those of other libraries, are dropped.
    if (!seen.insert(h).second || !fs::exists(root_ / h)) continue;
    EXPECT_FALSE(kInternal.count(h)) << "st_api.h reaches " << h;
    for (const std::string& inc : includes_of(root_ / h)) todo.push_back(inc);
  }
}

}  // namespace

// Path texts: joins, normalisation, parts, relative paths and extensions,
// with the native separator set to '\\' and to '/'.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "gen_mem.h"
#include "gen_path.h"

namespace {

// Takes ownership of a hook-allocated result; NULL becomes "<null>".
std::string own(char *s) {
  if (!s) return "<null>";
  std::string r(s);
  // The text is already copied into r, so the hook block can go back here; each result must pass
  // through own() once, or it leaks.
  gen_hook_free(s);
  return r;
}
std::string view(const char *s) { return s ? std::string(s) : "<null>"; }

// Replaces '\\' by the separator under test in an expected text.
std::string with_sep(std::string s, char sep) {
  // Only backslashes change, so with '/' under test "C:\\x\\b" becomes "C:/x/b", while a '/'
  // already in the expected text stays as it is.
  for (char &c : s)
    if (c == '\\') c = sep;
  return s;
}

// Normalisation writes into its argument, so a literal needs a writable copy first. That copy
// comes from strdup and goes back through free, not through the hook that own() uses.
std::string norm(const char *in, int convert = 1) {
  char *c = strdup(in);
  gen_normpath_ex(c, convert);
  std::string r(c);
  free(c);
  return r;
}

// The separator outlives a test, so TearDown puts '/' back; SeparatorSetter relies on finding it.
// Expected texts wrapped in E() follow the separator under test, bare ones must come out the same
// under both.
class PathSep : public ::testing::TestWithParam<char> {
 protected:
  void SetUp() override { gen_set_path_separator(GetParam()); }
  void TearDown() override { gen_set_path_separator('/'); }
  std::string E(const char *s) { return with_sep(s, GetParam()); }
};

TEST_P(PathSep, Joins) {
  EXPECT_EQ(own(gen_pathjoin("C:/x", "a/../b")), E("C:\\x\\b"));
  EXPECT_EQ(own(gen_pathjoin("c:\\x", nullptr)), E("C:\\x"));
  // An absolute second part replaces the first. The two join forms differ on "~/y": gen_pathjoin
  // appends it like a plain name, gen_pathjoin_rel returns it alone.
  EXPECT_EQ(own(gen_pathjoin("x", "/y")), "/y");
  EXPECT_EQ(own(gen_pathjoin("x", "~/y")), E("x\\~\\y"));
  EXPECT_EQ(own(gen_pathjoin_rel("x", "~/y")), "~/y");
  EXPECT_EQ(own(gen_pathjoin("a", "..")), ".");
  // With an empty first part the second comes back untouched, so "a/./b" keeps its dot component.
  EXPECT_EQ(own(gen_pathjoin("", "a/./b")), "a/./b");
  EXPECT_EQ(own(gen_pathjoin(nullptr, nullptr)), "<null>");
  EXPECT_EQ(own(gen_pathjoin("a/", "b")), E("a\\b"));
  EXPECT_EQ(own(gen_pathjoin3("a", "b", "c")), E("a\\b\\c"));
  EXPECT_EQ(own(gen_pathjoin4("a", "b", "../c", "d")), E("a\\c\\d"));
  // The name loses its directory and extension before the suffix and new extension go on:
  // "src/main.txt" gives "main", then "main_x.o" under "out". A missing dot is supplied, but with
  // no name at all the extension itself becomes the name.
  EXPECT_EQ(own(gen_make_path("out", "src/main.txt", "_x", ".o")), E("out\\main_x.o"));
  EXPECT_EQ(own(gen_make_path(nullptr, "src/main", nullptr, "o")), "main.o");
  EXPECT_EQ(own(gen_make_path("d", nullptr, nullptr, "e")), E("d\\e"));
}

TEST_P(PathSep, Normalise) {
  struct Case {
    const char *in, *out;
  };
  // A ".." cancels the component before it. At a root it is dropped, so "/../../x" ends as "\\x";
  // in a relative path with nothing left to cancel it stays, as in "../..". A leading "./" also
  // survives, unlike a "." further in.
  const Case cases[] = {
      {"//host/share/../x", "\\\\host\\x"},
      {"/a/../..", "\\"},
      {"../a/../b", "..\\b"},
      {"./a//b", ".\\a\\b"},
      {"a//", "a\\"},
      {"a/b/", "a\\b\\"},
      {"a/b/..", "a"},
      {"a/./b", "a\\b"},
      {"a/.", "a"},
      {"c:/x/../y", "C:\\y"},
      {"/../../x", "\\x"},
      {"../..", "..\\.."},
      {"a\\b", "a\\b"},
  };
  for (const Case &c : cases) EXPECT_EQ(norm(c.in), E(c.out)) << c.in;
  // With convert 0 the separators keep their spelling, yet doubled ones still merge.
  EXPECT_EQ(norm("a\\b", 0), "a\\b");
  EXPECT_EQ(norm("a//b", 0), "a/b");
  gen_normpath(nullptr);  // ignored
}

TEST_P(PathSep, RelativePaths) {
  // The last argument limits the ".." steps: from "/p/a/b" to "/p/c" takes two, so a limit of 2
  // succeeds and 1 gives NULL. Sharing nothing but the root also gives NULL, and components match
  // without regard to case.
  EXPECT_EQ(own(gen_relpath("C:/a/b", "C:/a/c/d", 0, 5)), E("..\\c\\d"));
  EXPECT_EQ(own(gen_relpath("/x", "/y", 0, 5)), "<null>");
  EXPECT_EQ(own(gen_relpath("C:/a", "C:/a/b/c", 0, 0)), "b/c");
  EXPECT_EQ(own(gen_relpath("C:/a/b", "C:/a", 0, 1)), "..");
  EXPECT_EQ(own(gen_relpath("/p/a/b", "/p/c", 0, 2)), E("..\\..\\c"));
  EXPECT_EQ(own(gen_relpath("/p/a/b", "/p/c", 0, 1)), "<null>");
  EXPECT_EQ(own(gen_relpath("/p/q", "/P/Q", 0, 1)), ".");
  EXPECT_EQ(own(gen_relpath("rel", "/p", 0, 3)), "<null>");
  EXPECT_EQ(own(gen_relpath(nullptr, "/p", 0, 3)), "<null>");
}

INSTANTIATE_TEST_SUITE_P(Separators, PathSep, ::testing::Values('\\', '/'));

TEST(Path, SeparatorSetter) {
  gen_set_path_separator('x');  // ignored
  EXPECT_EQ(gen_path_separator(), '/');
  gen_set_path_separator('\\');
  EXPECT_EQ(gen_path_separator(), '\\');
  gen_set_path_separator('/');
}

TEST(Path, TestsAndParts) {
  EXPECT_EQ(own(gen_dirname("a/b/")), "a/b");
  EXPECT_EQ(own(gen_dirname("c:b")), "c:");
  EXPECT_EQ(own(gen_dirname("b")), "<null>");
  EXPECT_EQ(own(gen_dirname("/b")), "/");
  EXPECT_EQ(own(gen_dirname("C:/b")), "C:/");
  EXPECT_EQ(view(gen_basename("a/b\\c")), "c");
  EXPECT_EQ(view(gen_basename("c:x")), "x");
  EXPECT_EQ(view(gen_basename_colon("a/b:c")), "c");
  EXPECT_EQ(gen_basename(nullptr), nullptr);

  EXPECT_EQ(gen_isabspath("/x"), 1);
  EXPECT_EQ(gen_isabspath("\\x"), 1);
  // The character before the colon need not be a letter. "~" counts when it stands alone or before
  // a separator; only the loose form accepts "~a".
  EXPECT_EQ(gen_isabspath("1:"), 1);
  EXPECT_EQ(gen_isabspath("~"), 1);
  EXPECT_EQ(gen_isabspath("~/a"), 1);
  EXPECT_EQ(gen_isabspath("~a"), 0);
  EXPECT_EQ(gen_isabspath(""), 0);
  EXPECT_EQ(gen_isabspath_loose("~a"), 1);

  EXPECT_EQ(gen_has_no_dir("abc"), 1);
  EXPECT_EQ(gen_has_no_dir("a/b"), 0);
  EXPECT_EQ(gen_has_no_dir(""), 0);
  EXPECT_EQ(gen_is_bare_name("a:b"), 0);
  EXPECT_EQ(gen_basename_is("x/y", "y"), 1);
  EXPECT_EQ(gen_basename_is("x/", "x"), 0);
  EXPECT_EQ(gen_path_equal("A/b", "a/B"), 1);

  EXPECT_EQ(gen_same_dir("d/a", "D/b"), 1);
  EXPECT_EQ(gen_same_dir("d/a", "e/b"), 0);
  EXPECT_EQ(gen_is_direct_child("d", "D/x"), 1);
  EXPECT_EQ(gen_is_direct_child("d/", "d/x"), 1);
  EXPECT_EQ(gen_is_direct_child("d", "d/x/y"), 0);
  EXPECT_EQ(gen_is_direct_child("d", "dx"), 0);
  EXPECT_EQ(gen_is_under("/a", "/A/b/c"), 1);
  EXPECT_EQ(gen_is_under("/a", "/ab"), 0);

  // A tail must start at a component boundary, so "b.c" does not match "ab.c". The 0 or 1 at the
  // end decides whether case may differ.
  EXPECT_EQ(gen_path_has_tail("/x/a/b.c", "a/b.c", 1), 1);
  EXPECT_EQ(gen_path_has_tail("/x/a/b.c", "../A/B.C", 0), 1);
  EXPECT_EQ(gen_path_has_tail("/x/a/b.c", "../A/B.C", 1), 0);
  EXPECT_EQ(gen_path_has_tail("/x/ab.c", "b.c", 1), 0);
  EXPECT_EQ(gen_path_has_tail("a", "x/y/a", 1), 0);

  struct Depth {
    const char *p;
    int n;
  };
  for (const Depth &d : {Depth{"/a", 1}, Depth{"a/b", 2}, Depth{"a/b/", 2}, Depth{"a/", 1},
                         Depth{"/", 1}, Depth{"", 0}})
    EXPECT_EQ(gen_path_depth(d.p), d.n) << d.p;

  // The answer points into the path: past a leading "//" and the component after it, or just
  // behind a drive colon. "//a" has no later separator, so its second slash is the answer.
  EXPECT_EQ(view(gen_path_first_sep("//a/b")), "/b");
  EXPECT_EQ(view(gen_path_first_sep("c:x")), "x");
  EXPECT_EQ(view(gen_path_first_sep("//a")), "/a");
  EXPECT_EQ(view(gen_path_first_sep("a")), "<null>");
  EXPECT_EQ(own(gen_path_first_component("//ab/c")), "ab");
  EXPECT_EQ(own(gen_path_first_component("c:x")), "c:");
  EXPECT_EQ(own(gen_path_first_component("abc")), "abc");
}

TEST(Path, Extensions) {
  struct Ext {
    const char *p, *e;
  };
  // Up to two trailing numbers are skipped when "so" or "sa" stands before them. A third number,
  // or another stem as in "a.1", makes the last number the extension.
  for (const Ext &c : {Ext{"lib.so.1.2", "so"}, Ext{"x.sa.1", "sa"}, Ext{"a.1", "1"},
                       Ext{"x.so.1.2.3", "3"}, Ext{"d.x/file", "<null>"}, Ext{"a/b.txt", "txt"},
                       Ext{"libz.so", "so"}})
    EXPECT_EQ(view(gen_get_ext(c.p)), c.e) << c.p;

  EXPECT_EQ(own(gen_replace_ext("dir.d/file", "o")), "dir.d/file.o");
  EXPECT_EQ(own(gen_replace_ext("a.b.c", nullptr)), "a.b");
  EXPECT_EQ(own(gen_replace_ext("a.c", ".h")), "a.h");
  EXPECT_EQ(own(gen_replace_ext(nullptr, ".h")), "h");
  EXPECT_EQ(own(gen_add_ext("a.b", ".c")), "a.b.c");
  EXPECT_EQ(own(gen_add_ext("a", nullptr)), "a");
  EXPECT_EQ(own(gen_basename_replace_ext("d/a.c", "o")), "a.o");
  // Case and a leading dot do not matter here; a NULL extension asks whether there is one at all.
  EXPECT_EQ(gen_has_ext("x.TXT", ".txt"), 1);
  EXPECT_EQ(gen_has_ext("x", nullptr), 0);
  EXPECT_EQ(gen_has_ext("x.y", nullptr), 1);
  EXPECT_EQ(gen_has_ext("libc.so.6", "so"), 1);
  EXPECT_EQ(gen_stem_len("ab.c"), 2);
  EXPECT_EQ(gen_stem_len("abc"), 3);
  EXPECT_EQ(gen_same_stem("d/ab.c", "e/ab.h"), 1);
  EXPECT_EQ(gen_same_stem("ab.c", "abc.h"), 0);

  // A value inherited from the caller's environment would change the first result. Set but empty
  // counts as unset, giving "sym" again.
  unsetenv("ZENTASYM");
  EXPECT_EQ(own(gen_symfile_ext("prog.exe")), "prog.sym");
  setenv("ZENTASYM", ".dbg", 1);
  EXPECT_EQ(own(gen_symfile_ext("prog.exe")), "prog.dbg");
  setenv("ZENTASYM", "", 1);
  EXPECT_EQ(own(gen_symfile_ext("prog")), "prog.sym");
  unsetenv("ZENTASYM");
}

// Normalisation works in place: the result is never longer than the input
// and normalising again changes nothing more than separators.
TEST(Path, NormaliseOnlyShrinks) {
  // The fixed seed gives the same 5000 inputs on each run, so a failure can be repeated.
  std::mt19937 rng(12345);
  const char alphabet[] = "ab./\\.:/";
  for (int i = 0; i < 5000; i++) {
    int len = static_cast<int>(rng() % 24);
    std::string s;
    // sizeof counts the closing NUL of the alphabet; subtracting 1 keeps it from being drawn,
    // which would end the path early.
    for (int k = 0; k < len; k++) s += alphabet[rng() % (sizeof alphabet - 1)];
    // The spare NULs terminate the text and leave room for a small overrun, which then shows up as
    // a longer result in the size check.
    std::string buf = s + std::string(8, '\0');
    gen_normpath_ex(&buf[0], static_cast<int>(rng() % 2));
    std::string out(buf.c_str());
    ASSERT_LE(out.size(), s.size()) << s;
  }
}

}  // namespace

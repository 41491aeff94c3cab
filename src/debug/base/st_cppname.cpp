// C++ name analysis on text.

#include "base/st_cppname.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "gen_mem.h"
#include "gen_str.h"
#include "base/st_message.h"
#include "base/st_strutil.h"
#include "base/st_strwildlib.h"

namespace {

// Works on names purely as text, with no symbol table behind it. Demangled names are scanned from
// left to right with bracket depths, and operator_end first passes operator names whole so that
// their characters never count as brackets. Mangled names are read with a cursor that
// ST_ParseDecimal and ST_SkipLengthPrefixedNames advance; ST_MangledClassRange builds on these,
// and the virtual-table functions build on it. The integer style picks the rules for mangled
// forms. The one piece of shared state is the slot behind ST_StripStaticPrefix, which is replaced
// without a lock.
inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool is_alpha(unsigned char c) { return (c | 32) >= 'a' && (c | 32) <= 'z'; }
inline bool is_ident(unsigned char c) { return is_alpha(c) || is_digit(c) || c == '_'; }
inline bool starts(const char* s, const char* prefix) {
  return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}
inline bool all_digits(const char* s) {
  for (; *s; ++s)
    if (!is_digit(static_cast<unsigned char>(*s))) return false;
  return true;
}
inline bool separator_at(const char* name, size_t i) {
  return i > 0 && name[i] == ':' && name[i + 1] == ':';
}

// When the keyword "operator" begins at name[i], the index of the last
// character of the operator name, so that a scan passes it whole: an
// operator whose characters would otherwise open or close a bracket
// ("operator<<", "operator ->", "operator()"), or the type of a conversion
// operator ("operator std::string_view<char>"), which may hold "::" and
// brackets of its own, up to its parameter list; else the keyword alone.
// An identifier that merely begins with the word ("operators") is none.
size_t operator_end(const char* name, size_t i) {
  // A caller detects "no operator here" by getting i back, so every match must return something
  // greater than i. The test of the preceding character keeps "myoperator" from matching.
  if (name[i] != 'o' || (i > 0 && is_ident(static_cast<unsigned char>(name[i - 1]))) ||
      std::strncmp(name + i, "operator", 8) != 0 ||
      is_ident(static_cast<unsigned char>(name[i + 8])))
    return i;
  size_t j = i + 8;
  if (name[j] == ' ') ++j;
  if (is_ident(static_cast<unsigned char>(name[j]))) {
    // The type of a conversion operator ends at the first '(' outside its own angle brackets, so
    // the '(' in "operator F<void(int)>()" after "void" does not end it.
    long angle = 0;
    for (; name[j]; ++j) {
      if (name[j] == '<') ++angle;
      else if (name[j] == '>') --angle;
      else if (name[j] == '(' && angle <= 0) break;
    }
    return j - 1;
  }
  // Longer spellings stand before their own prefixes, because the first match wins: with "<" ahead
  // of "<<", "operator<<" would leave one '<' to be counted as an opening bracket. For
  // "operator<<" at 0, j is 8 and the answer is 9.
  static const char* const kOps[] = {"<<=", ">>=", "<=>", "->*", "()", "[]", "<<",
                                     ">>",  "<=",  ">=",  "->",  "<",  ">"};
  for (const char* op : kOps)
    if (starts(name + j, op)) return j + std::strlen(op) - 1;
  return i + 7;
}

// Where a "__STF__"/"__STV__" static prefix with its length and "___"
// encloses a name: its first character and length.
bool static_prefix_range(const char* name, const char** begin, int* len) {
  // In "__STF__3foo___" the length 3 is read at offset 7, *begin then points at "foo" and *len is
  // 3. The range lies inside name and is not terminated at its end, so callers must copy it or
  // compare by length.
  if (!name || (!starts(name, "__STF__") && !starts(name, "__STV__"))) return false;
  const char* p = name + 7;
  if (!is_digit(static_cast<unsigned char>(*p))) return false;
  int n = ST_ParseDecimal(&p);
  // Rejects a zero length and also the -1 that ST_ParseDecimal gives on overflow.
  if (n <= 0) return false;
  // Proves that n characters exist before p + n is read for the closing underscores.
  for (int i = 0; i < n; ++i)
    if (!p[i]) return false;
  if (!starts(p + n, "___")) return false;
  *begin = p;
  *len = n;
  return true;
}

// Owns the last copy handed out by ST_StripStaticPrefix.
char* g_static_slot = nullptr;

// Whether s (already stripped of a static prefix) has the virtual-table
// name form of the style.
bool vtable_form(int style, const char* s) {
  switch (style) {
    case 2:
      return (starts(s, "_vt") && (s[3] == '.' || s[3] == '$')) || starts(s, "__vt_");
    case 5:
      return starts(s, "_ZTV");
    case 6:
      return starts(s, "__vt__");
    default:
      return starts(s, "__vtbl__");
  }
}

// Declared ahead because templates and qualifier items recurse into each other.
int skip_template(const char* text, const char** end, int level);

// One item of a 'Q' qualifier list inside a template encoding.
bool skip_qualifier_item(const char** pos, int level) {
  // An item is either a nested template, which costs one nesting level, or a single
  // length-prefixed name. On failure *pos stays where it was.
  if (**pos == 't') {
    const char* e;
    if (!skip_template(*pos, &e, level + 1)) return false;
    *pos = e;
    return true;
  }
  return ST_SkipLengthPrefixedNames(pos, 1) != 0;
}

// Bounds the recursion, so that a long run of 't' characters in a name cannot exhaust the stack.
constexpr int kMaxTemplateNesting = 64;

// Walks the arguments until a character that can start none, which must be the '_' before the
// template's name. In "t3foo1i_3bar" it passes "3foo" and "1i", stops at '_', then passes "3bar"
// and sets *end after it. *end stays NULL on every failure.
int skip_template(const char* text, const char** end, int level) {
  *end = nullptr;
  if (!text || *text != 't' || level > kMaxTemplateNesting) return 0;
  const char* q = text + 1;
  for (;;) {
    unsigned char c = static_cast<unsigned char>(*q);
    if (c == 0) return 0;
    if (is_digit(c)) {
      if (!ST_SkipLengthPrefixedNames(&q, 1)) return 0;
    } else if (c == 't') {
      // 't' and 'Q' are letters too, so both must be tested before the is_alpha branch, which
      // would pass them as one-character codes.
      if (!skip_qualifier_item(&q, level)) return 0;
    } else if (c == 'Q') {
      // The count here is one digit from 1 to 9 with no '_' after it, unlike the form
      // ST_MangledClassRange reads for styles other than 6.
      if (q[1] < '1' || q[1] > '9') return 0;
      int k = q[1] - '0';
      q += 2;
      for (int i = 0; i < k; ++i)
        if (!skip_qualifier_item(&q, level)) return 0;
    } else if (is_alpha(c)) {
      ++q;
    } else {
      break;
    }
  }
  if (q[0] != '_' || !is_digit(static_cast<unsigned char>(q[1]))) return 0;
  ++q;
  if (!ST_SkipLengthPrefixedNames(&q, 1)) return 0;
  *end = q;
  return 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Qualified names

char* ST_ScopeNameFromQualifiedName(int, const char* name, int fTemplate) {
  // Remembers the last top-level '<' (mark) and the last top-level "::" (sep), and cuts at
  // whichever comes later. For "a::b<c>::d" mark is 4 and sep is 7, giving "a::b<c>"; for
  // "a::b<c>" with fTemplate mark 4 beats sep 1, giving "a::b".
  if (!name) return nullptr;
  const bool cpp11 = STConfig_GetOption(STFLAG_FixCpp11) != 0;
  long depth = 0;
  long mark = -1, sep = -1;
  for (size_t i = 0; name[i]; ++i) {
    size_t op = operator_end(name, i);
    if (op != i) {
      // The loop's own ++i then steps past the operator's last character.
      i = op;
      continue;
    }
    char c = name[i];
    if (c == '<') {
      if (i > 0 && fTemplate && depth == 0) mark = long(i);
      ++depth;
    } else if (c == '>' || c == ')') {
      --depth;
    } else if (depth == 0 && separator_at(name, i)) {
      sep = long(i);
      // Passes the second colon, so that it cannot pair with a third one.
      ++i;
    } else if (c == '(') {
      if (depth == 0 && !cpp11) {
        // The template arguments just before a parameter list are dropped as a cut point:
        // "a::b<c>(d)" yields "a", not "a::b".
        mark = -1;
        break;
      }
      ++depth;
    } else if (c == '[' && cpp11) {
      int32_t g = ST_BracketGroupLength(name + i, '[', ']', 0);
      // Without a usable group length the scan ends, and the positions found so far decide the
      // answer.
      if (g <= 0) break;
      i += size_t(g) - 1;
    }
  }
  if (mark > sep) return gen_strndup(name, mark);
  if (sep >= 0) return gen_strndup(name, sep);
  return nullptr;
}

namespace {

// Scans a qualified name with separate depths for angle brackets and
// parentheses.  on_template(i) is called for each top-level '<' and
// on_separator(i) for each top-level "::" (neither at the start); the scan
// ends when on_separator answers false, at the end of the name, or at a
// top-level '(' (then the answer is true).
template <typename OnTemplate, typename OnSeparator>
bool scan_qualified_name(const char* name, OnTemplate on_template, OnSeparator on_separator) {
  // Unlike the single depth in ST_ScopeNameFromQualifiedName, a '>' here cannot close a '('. Only
  // a '(' at depth zero of both counters gives true, so callers can tell a parameter list from the
  // end of the name.
  long angle = 0, paren = 0;
  for (size_t i = 0; name[i]; ++i) {
    size_t op = operator_end(name, i);
    if (op != i) {
      i = op;
      continue;
    }
    char c = name[i];
    if (c == '<') {
      if (i > 0 && angle == 0 && paren == 0) on_template(i);
      ++angle;
    } else if (c == '>') {
      --angle;
    } else if (c == '(') {
      if (angle == 0 && paren == 0) return true;
      ++paren;
    } else if (c == ')') {
      --paren;
    } else if (angle == 0 && paren == 0 && separator_at(name, i)) {
      if (!on_separator(i)) return false;
      ++i;
    }
  }
  return false;
}

}  // namespace

const char* ST_AfterQualifiers(int, const char* name, int n) {
  // Each separator moves pos and lowers n. For "a::b::c" with n = 2, pos goes to "b::c" and then
  // to "c", where n reaches 0 and the scan stops. The final n == 0 test turns a name with too few
  // separators into NULL.
  if (!name || n <= 0) return nullptr;
  const char* pos = nullptr;
  scan_qualified_name(
      name, [](size_t) {},
      [&](size_t i) {
        pos = name + i + 2;
        return --n > 0;
      });
  return pos && n == 0 ? pos : nullptr;
}

int ST_NumQualifiedNameParts(int, const char* name, int fTemplate) {
  if (!name) return 0;
  // since_sep counts the template lists after the latest separator, so that they can be taken back
  // if a parameter list follows. With fTemplate, "a::b<c>" gives 2 + 1 = 3, while "a::b<c>(d)"
  // gives 2 + 1 - 1 = 2.
  int count = 0, since_sep = 0;
  bool stopped = scan_qualified_name(
      name,
      [&](size_t) {
        if (fTemplate) ++count, ++since_sep;
      },
      [&](size_t) {
        ++count;
        since_sep = 0;
        return true;
      });
  return stopped ? count + 1 - since_sep : count + 1;
}

const char* ST_LastNamePart(const char* name) {
  if (!name) return nullptr;
  // start moves only on a "::" met outside bracket groups, since each group is jumped over whole.
  // A lone ':' or a group without a usable length ends the walk, and the component begun last is
  // the answer.
  const char* start = name;
  for (size_t i = 0; name[i];) {
    size_t op = operator_end(name, i);
    if (op != i) {
      i = op + 1;
      continue;
    }
    char c = name[i];
    if (c == ':') {
      if (name[i + 1] != ':') break;
      i += 2;
      start = name + i;
    } else if (c == '[' || c == '<' || c == '(') {
      char close = c == '[' ? ']' : c == '<' ? '>' : ')';
      int32_t g = ST_BracketGroupLength(name + i, c, close, 0);
      if (g <= 0) break;
      i += size_t(g);
    } else {
      ++i;
    }
  }
  return start;
}

// ---------------------------------------------------------------------------
// Matching names

char* ST_StripInstanceSuffix(const char* name, long* number) {
  if (number) *number = -1;
  if (!name) return nullptr;
  // Takes the first occurrence, and the checks below demand that nothing but blanks follows its
  // ')', so "S (instance 1) (instance 2)" is refused.
  const char* f = std::strstr(name, " (instance ");
  if (!f) return nullptr;
  const char* q = f + 11;
  // The number as the C library reads it, after any white space; a sign or
  // no digit at all is no unsigned number.
  const char* digits = q;
  while (std::isspace(static_cast<unsigned char>(*digits))) ++digits;
  if (!is_digit(static_cast<unsigned char>(*digits))) return nullptr;
  char* end = nullptr;
  // Base 0 also makes a leading 0 octal: "010" is stored as 8.
  unsigned long v = std::strtoul(q, &end, 0);
  while (*end == ' ') ++end;
  if (*end != ')') return nullptr;
  ++end;
  while (*end == ' ') ++end;
  if (*end) return nullptr;
  size_t len = size_t(f - name);
  while (len > 0 && name[len - 1] == ' ') --len;
  if (number) *number = long(v);
  return gen_strndup(name, int64_t(len));
}

// Tries the whole use name, then the mangled name, then the qualified tail. Only the first two
// follow the language's case rule; the tail is compared byte for byte.
int ST_NamesMatch(const char* useName, const char* mangledName, const char* wanted,
                  int language, int fQualified) {
  if (!wanted) return 1;
  if (!useName) return 0;
  const bool no_case = language == 1 || language == 4;
  auto same = [no_case](const char* a, const char* b) {
    return (no_case ? ST_StrCaseCmp(a, b) : ST_StrCmp(a, b)) == 0;
  };
  if (same(wanted, useName)) return 1;
  if (mangledName && *mangledName && same(wanted, mangledName)) return 1;
  if (language != 3 || !fQualified) return 0;
  size_t lu = std::strlen(useName), lw = std::strlen(wanted);
  if (lw > lu) return 0;
  const char* tail = useName + lu - lw;
  if (std::memcmp(tail, wanted, lw) != 0) return 0;
  // A wanted name that starts with ':' brings its own separator, so none is required before it.
  if (wanted[0] == ':') return 1;
  // Requires a component boundary: "c" matches the end of "a::c" but not of "abc". The length test
  // keeps the two reads inside useName.
  return tail - useName >= 2 && tail[-1] == ':' && tail[-2] == ':';
}

// ---------------------------------------------------------------------------
// Unnamed and generated names

int ST_HasDoubleUnderscoreNComponent(const char* name) {
  if (!name) return 0;
  if (!*name) return 1;
  // The search is textual and ignores brackets, so a "::" inside template arguments also starts a
  // component.
  for (const char* s = name;;) {
    if (starts(s, "__N")) return 1;
    const char* f = std::strstr(s, "::");
    if (!f) return 0;
    s = f + 2;
  }
}

int ST_IsUnnamedCName(const char* name) {
  if (!name) return 0;
  if (!*name) return 1;
  if (starts(name, "_1")) return all_digits(name + 2);
  if (starts(name, "noname")) return all_digits(name + 6);
  return 0;
}

int ST_IsUnnamedCppTypeName(const char* name) {
  if (!name) return 0;
  if (!*name) return 1;
  const char* t = name;
  // Finds the last "::" anywhere in the text, even inside brackets. Searching on from f + 1 rather
  // than f + 2 makes the last pair win in a run of three colons.
  for (const char* f = std::strstr(name, "::"); f; f = std::strstr(f + 1, "::")) t = f + 2;
  if (starts(t, "__C")) return all_digits(t + 3);
  if (starts(t, "[unnamed type")) {
    // 13 is the length of "[unnamed type" and 11 below that of " (instance ". The form is matched
    // strictly, without the extra blanks ST_StripInstanceSuffix accepts.
    const char* r = t + 13;
    if (std::strcmp(r, "]") == 0) return 1;
    if (!starts(r, " (instance ")) return 0;
    r += 11;
    if (!is_digit(static_cast<unsigned char>(*r))) return 0;
    while (is_digit(static_cast<unsigned char>(*r))) ++r;
    return std::strcmp(r, ")]") == 0;
  }
  return starts(t, "__unnamed_type") || starts(t, "__anon_union");
}

int ST_IsGeneratedTName(const char* name) {
  return name && starts(name, "__T") && all_digits(name + 3);
}

const char* ST_StripStaticPrefix(const char* name) {
  const char* b;
  int len;
  if (!static_prefix_range(name, &b, &len)) return name;
  // Copied before the old slot is freed, because name may itself be the previous answer; freeing
  // first would leave the copy reading released memory.
  char* copy = gen_strndup(b, len);
  gen_hook_free(g_static_slot);
  g_static_slot = copy;
  return copy;
}

// ---------------------------------------------------------------------------
// Style-specific name forms

int ST_IsClassMemberMangledName(int style, const char* name) {
  if (!name || !*name) return 0;
  if (style == 2 && (starts(name, "__") || starts(name, "_._") || starts(name, "_$_"))) return 1;
  if (style != 5 && starts(name, "__")) return 1;
  // The first "__" with a telling character after it decides: "foo__Fi" gives 0, "foo__3BarFv"
  // gives 1. Any other character sends the search to the next "__", so "a__b__3BarFv" gives 1 as
  // well.
  for (const char* s = name; (s = std::strstr(s, "__"));) {
    s += 2;
    while (*s == '_') ++s;
    if (*s == 'F') return 0;
    if (*s == 'Q' || is_digit(static_cast<unsigned char>(*s))) return 1;
  }
  return 0;
}

int ST_IsConstructorOrDestructorName(int style, const char* name, int fCtor, int fDtor) {
  if (!name) return 0;
  // Only destructors have a recognised form in style 2, so fCtor has no effect there; style 5
  // answers 0 for both kinds.
  if (style == 2) return fDtor && starts(name, "_._");
  if (style == 5) return 0;
  return (fCtor && starts(name, "__ct__")) || (fDtor && starts(name, "__dt__"));
}

int ST_IsVirtualTableName(int style, const char* name) {
  if (!name) return 0;
  if (style == 2 || style == 5 || style == 6) return vtable_form(style, name);
  const char* b;
  int len;
  // The enclosed range runs straight on into the closing underscores, so its length is checked and
  // the compare is bounded instead of treating it as a string.
  if (static_prefix_range(name, &b, &len)) return len >= 8 && std::memcmp(b, "__vtbl__", 8) == 0;
  return vtable_form(style, name);
}

char* ST_VirtualTableClassNameFromName(int style, const char* name) {
  if (!name) return nullptr;
  const char* b;
  int len;
  // The enclosed name is copied to get a terminator at its real end; otherwise the class scan
  // would read on into the closing "___".
  char* stripped = static_prefix_range(name, &b, &len) ? gen_strndup(b, len) : nullptr;
  const char* n = stripped ? stripped : name;
  const char* cb = nullptr;
  const char* ce = nullptr;
  bool found = false;
  if (vtable_form(style, n)) {
    if (style == 2 || style == 3 || style == 5) {
      // Each offset leaves p at what ST_MangledClassRange expects for the style: the last two
      // underscores for style 3, one separator character for style 2, none for style 5.
      // "__vtbl__3Foo" in style 3 passes "__3Foo" and yields "Foo".
      const char* p = style == 3 ? n + 6 : style == 5 ? n + 4 : starts(n, "__vt") ? n + 4 : n + 3;
      cb = ce = p;
      found = !*p || ST_MangledClassRange(style, p, &cb, &ce) == 0;
    } else if (style == 6) {
      size_t l = std::strlen(n);
      const char* q = n;
      // Searches backwards for the last "__", so "__vt__3Foo__3Bar" yields "Bar". Index 0 is not
      // visited because q already starts there.
      for (size_t i = l >= 2 ? l - 2 : 0; i > 0; --i)
        if (n[i] == '_' && n[i + 1] == '_') {
          q = n + i;
          break;
        }
      found = ST_MangledClassRange(6, q, &cb, &ce) == 0;
    } else {
      // Walks the chain of classes and keeps the last: "__vtbl__3Foo__3Bar" gives "Foo", then
      // "Bar".
      for (const char* p = n + 6; p && *p;) {
        // Separate variables, because a failing ST_MangledClassRange sets its outputs to NULL and
        // would wipe the class already found.
        const char *bb, *ee;
        if (ST_MangledClassRange(style, p, &bb, &ee) != 0) break;
        cb = bb;
        ce = ee;
        found = true;
        if (ee <= p) break;
        p = ee;
      }
    }
  }
  // cb and ce may point into stripped, so the answer is copied before that buffer is freed.
  char* answer = found ? gen_strndup(cb, int64_t(ce - cb)) : nullptr;
  gen_hook_free(stripped);
  return answer;
}

int ST_IsVirtualTablePointerName(int style, const char* name) {
  if (!name || name[0] != '_') return 0;
  if (style == 2 || style == 5) return starts(name, "_vptr") && (name[5] == '.' || name[5] == '$');
  if (style == 6) return std::strcmp(name, "__vftptr") == 0;
  return std::strcmp(name, "__vptr") == 0;
}

// Steps over the style's separator, then tries a qualifier list, a length-prefixed name, a style 6
// template and, after a two-character separator, the text up to the next "__". When none applies
// the result is an empty range and still 0, so success does not mean that a class was found.
int ST_MangledClassRange(int style, const char* name, const char** begin, const char** end) {
  const char* dummy;
  if (!begin) begin = &dummy;
  if (!end) end = &dummy;
  *begin = *end = nullptr;
  if (!name) return 1;
  const char* s;
  bool after_sep = false;
  if (style == 2) {
    if (*name != '.' && *name != '$' && *name != '_') return 1;
    s = name + 1;
  } else if (style == 5) {
    s = name;
  } else {
    // Both characters must exist, but just one of them has to be an underscore.
    if (!name[0] || !name[1] || (name[0] != '_' && name[1] != '_')) return 1;
    s = name + 2;
    after_sep = true;
  }
  if (*s == 'Q') {
    const char* q = s + 1;
    if (style != 6) {
      // The count may have several digits and ends with '_': for "__Q2_1A1B" k is 2 and the range
      // covers the whole text, including separator and 'Q'.
      int k = ST_ParseDecimal(&q);
      if (k < 0 || *q != '_') return 1;
      ++q;
      if (!ST_SkipLengthPrefixedNames(&q, k)) return 1;
    } else {
      if (*q < '1' || *q > '9') return 1;
      int k = *q++ - '0';
      for (int i = 0; i < k; ++i)
        if (!skip_qualifier_item(&q, 0)) return 1;
    }
    *begin = name;
    *end = q;
    return 0;
  }
  if (is_digit(static_cast<unsigned char>(*s))) {
    const char* q = s;
    if (!ST_SkipLengthPrefixedNames(&q, 1)) return 1;
    const char* cls = s;
    while (is_digit(static_cast<unsigned char>(*cls))) ++cls;
    *begin = cls;
    if (style == 0 || style == 1) {
      // For these two styles a class name that contains "__" is reported from the start of name,
      // with separator and length kept: "__5a__bc" gives all of it instead of "a__bc".
      for (const char* x = s; x + 1 < q; ++x)
        if (x[0] == '_' && x[1] == '_') {
          *begin = name;
          break;
        }
    }
    *end = q;
    return 0;
  }
  if (style == 6 && *s == 't') {
    const char* e;
    if (!skip_template(s, &e, 0)) return 1;
    *begin = s;
    *end = e;
    return 0;
  }
  if (after_sep) {
    if (const char* f = std::strstr(s, "__")) {
      *begin = s;
      *end = f;
      return 0;
    }
  }
  *begin = *end = s;
  return 0;
}

int ST_SkipMangledTemplate(int, const char* text, const char** end) {
  const char* dummy;
  return skip_template(text, end ? end : &dummy, 0);
}

int ST_ParseDecimal(const char** pos) {
  if (!pos || !*pos) return 0;
  const char* p = *pos;
  long long v = 0;
  bool over = false;
  // After an overflow the remaining digits are still consumed but no longer added, so v stays well
  // inside long long and *pos ends after the whole number.
  for (; is_digit(static_cast<unsigned char>(*p)); ++p) {
    if (!over) {
      v = v * 10 + (*p - '0');
      over = v > INT_MAX;
    }
  }
  *pos = p;
  return over ? -1 : int(v);
}

int ST_SkipLengthPrefixedNames(const char** pos, int n) {
  if (!pos || !*pos) return 0;
  // Works on a local cursor and stores it only on success, which lets callers retry or give up
  // with *pos intact.
  const char* p = *pos;
  for (int i = 0; i < n; ++i) {
    // Without digits the length reads 0 and passes nothing, and so would
    // every further name: the walk ends here with the same answer, so a
    // count can never outrun the bytes of the name.
    if (!is_digit(static_cast<unsigned char>(*p))) break;
    int len = ST_ParseDecimal(&p);
    if (len < 0) return 0;
    // Looks for the terminator one character at a time, so an oversized length stops at the end of
    // the text before p is advanced.
    for (int j = 0; j < len; ++j)
      if (!p[j]) return 0;
    p += len;
  }
  *pos = p;
  return 1;
}

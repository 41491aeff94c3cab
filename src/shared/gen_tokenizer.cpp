// Word tokenizer, text wrapping and the command interpreter.
#include "gen_tokenizer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gen_conv.h"
#include "gen_mem.h"
#include "gen_out.h"
#include "gen_str.h"

namespace {

// Cuts text into words, pieces and columns, and runs command lines on top of that. gen_word_end
// decides where a word stops; the copying, command-line and wrapping functions reach it directly
// or through gen_next_word, so a change there shifts them together. Lists are gathered in a
// StrVec, whose array then passes to the caller. gen_cmd_dispatch clears and initialises a
// gen_cmd_args record, looks up the first word in chained tables, parses the rest into name/value
// pairs, calls the handler and builds the reply. The record owns its strings, so it must be zeroed
// or initialised before its first clear.
const char kBlanks[] = " \t";

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The set is searched by count, so it needs no terminator.
bool in_set(char c, const char *set, int n) {
  for (int i = 0; i < n; ++i)
    if (set[i] == c) return true;
  return false;
}

const char *skip_blanks(const char *p) {
  while (is_blank(*p)) ++p;
  return p;
}

// A growing NULL-terminated array of owned strings.
struct StrVec {
  char **v = nullptr;
  int n = 0;
  int cap = 0;
  void push(char *s) {
    // Grows while one slot is still spare, so the terminator fits: with cap 8 the eighth push (n
    // is 7) moves to 16 slots.
    if (n + 1 >= cap) {
      int ncap = cap == 0 ? 8 : cap * 2;
      auto **nv = static_cast<char **>(gen_hook_calloc(ncap, sizeof(char *)));
      if (nv == nullptr) {
        // push owns s from the moment it is called, so a failed growth must free it; the list
        // stays as it was, one word short.
        gen_hook_free(s);
        return;
      }
      for (int i = 0; i < n; ++i) nv[i] = v[i];
      gen_hook_free(v);
      v = nv;
      cap = ncap;
    }
    v[n++] = s;
    v[n] = nullptr;
  }
  // The array, with room for the terminator even when empty.
  char **take() {
    // An empty list still yields a one-slot array holding just the NULL terminator, so callers can
    // walk it without a check.
    if (v == nullptr) v = static_cast<char **>(gen_hook_calloc(1, sizeof(char *)));
    return v;
  }
  void free_all() {
    for (int i = 0; i < n; ++i) gen_hook_free(v[i]);
    gen_hook_free(v);
    v = nullptr;
    n = cap = 0;
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// Words

const char *gen_word_end(const char *s, const char *delims, int n) {
  // At the terminator the answer equals s. Callers that loop over words, such as gen_wrap_break,
  // use this lack of progress as their stop sign.
  if (s == nullptr || *s == 0) return s;
  // A negative count replaces even a non-null set with space and tab; wrap_defaults differs and
  // measures such a set instead.
  if (n < 0 || delims == nullptr) {
    delims = kBlanks;
    n = 2;
  }
  if (*s == '"') {
    const char *p = s + 1;
    while (*p != 0) {
      // A backslash hides the character after it, so an escaped quote does not end the word. A
      // backslash right before the terminator is stepped over alone, which keeps p inside the
      // string.
      if (*p == '\\' && p[1] != 0) {
        p += 2;
        continue;
      }
      // The word ends just past the closing quote even when no delimiter follows: "a b"c gives the
      // quoted part first and then c.
      if (*p == '"') return p + 1;
      ++p;
    }
    // A quote that is never closed takes the rest of the text as its word.
    return p;
  }
  // A delimiter or line end is a word of its own, one character long. With '=' in the set, a=b
  // gives the three words a, = and b.
  if (*s == '\r' || *s == '\n' || in_set(*s, delims, n)) return s + 1;
  const char *p = s;
  while (*p != 0 && *p != '\r' && *p != '\n' && !in_set(*p, delims, n)) ++p;
  return p;
}

char *gen_word_copy(const char *s, const char *delims, int n, const char **rest,
                    int unquote) {
  if (s == nullptr || *s == 0) {
    if (rest != nullptr) *rest = s;
    return nullptr;
  }
  const char *e = gen_word_end(s, delims, n);
  // The rest pointer is set from the source text before any unquoting, since the unquoted copy may
  // have another length.
  if (rest != nullptr) *rest = e;
  char *w = gen_strndup(s, e - s);
  if (unquote && w != nullptr && w[0] == '"') {
    char *u = gen_unquote_string(w);
    gen_hook_free(w);
    w = u;
  }
  return w;
}

char *gen_next_word(const char *s, const char *delims, int n, const char **rest,
                    int unquote) {
  // With a null s, *rest is left as the caller had it.
  if (s == nullptr) return nullptr;
  // Just spaces and tabs are skipped, whatever the delimiter set holds; a line end or another
  // delimiter comes back as a word.
  const char *p = skip_blanks(s);
  if (*p == 0) {
    if (rest != nullptr) *rest = p;
    return nullptr;
  }
  const char *e = p;
  char *w = gen_word_copy(p, delims, n, &e, unquote);
  if (rest != nullptr) *rest = skip_blanks(e);
  return w;
}

char *gen_next_word_default(const char *s, const char **rest) {
  return gen_next_word(s, kBlanks, 2, rest, 1);
}

int gen_next_int(const char *s, const char *, int, const char **rest,
                 int *failed) {
  // Failure is assumed up front and cleared on the one path that accepts the number, so the early
  // returns need no extra code.
  if (failed != nullptr) *failed = 1;
  if (s == nullptr) return 0;
  const char *p = skip_blanks(s);
  if (*p == 0) return 0;
  char *end = nullptr;
  int value = gen_strtoi(p, &end, 0);
  const char *q = end != nullptr ? end : p;
  const char *digits_end = q;
  // Integer suffixes are passed over: "12ul x" gives 12 with *rest at x. "12abc" gives 12 too, but
  // *failed stays 1 and *rest points at abc, just after the digits.
  if (*q != 0 && !is_blank(*q)) {
    while (*q == 'u' || *q == 'l' || *q == 'U' || *q == 'L') ++q;
    if (*q != 0 && !is_blank(*q) && *q != '\r' && *q != '\n') {
      if (rest != nullptr) *rest = digits_end;
      return value;
    }
  }
  if (rest != nullptr) *rest = skip_blanks(q);
  if (failed != nullptr) *failed = 0;
  return value;
}

// Tries the word lists first and then a number, where a nonzero value means true. The whole text
// after leading blanks must match, so "10x" gives -1, as does "yes" followed by a space.
int gen_str_to_bool(const char *s) {
  if (s == nullptr) return -1;
  const char *p = skip_blanks(s);
  static const char *const yes[] = {"yes", "y", "true", "t", "on"};
  static const char *const no[] = {"no", "n", "false", "f", "off"};
  for (const char *w : yes)
    if (gen_strcasecmp_null(p, w) == 0) return 1;
  for (const char *w : no)
    if (gen_strcasecmp_null(p, w) == 0) return 0;
  char *end = nullptr;
  uint32_t v = gen_strtoul(p, &end, 0);
  if (end == nullptr || *end != 0) return -1;
  return v != 0 ? 1 : 0;
}

char *gen_strip_outer_quotes(const char *s, int q) {
  if (s == nullptr) return nullptr;
  // With q as 0 the first character itself serves as the quote, so any string whose two ends are
  // equal loses both.
  if (q == 0) q = static_cast<unsigned char>(s[0]);
  size_t len = strlen(s);
  // The length test keeps a lone quote character from counting as both opening and closing quote,
  // which would make the copy length -1.
  if (len >= 2 && static_cast<unsigned char>(s[0]) == q &&
      static_cast<unsigned char>(s[len - 1]) == q)
    return gen_strndup(s + 1, static_cast<int64_t>(len) - 2);
  return gen_strdup(s);
}

namespace {
// A word of a command line: unquoted, or with its outer quotes removed.
char *line_word(const char *s, const char *delims, const char **rest,
                int unquote) {
  char *w = gen_next_word(s, delims, static_cast<int>(strlen(delims)), rest,
                          unquote);
  // Without unquoting, the outer pair of quotes goes but backslashes inside stay as written. A
  // word lacking its closing quote keeps the opening one.
  if (!unquote && w != nullptr && w[0] == '"') {
    char *t = gen_strip_outer_quotes(w, '"');
    gen_hook_free(w);
    w = t;
  }
  return w;
}
}  // namespace

char *gen_parse_command_line(const char *line, int *argc, char ***argv,
                             const char *cmd_delims, const char *arg_delims,
                             int unquote) {
  if (argc != nullptr) *argc = 0;
  if (argv != nullptr) *argv = nullptr;
  if (line == nullptr) return nullptr;
  if (cmd_delims == nullptr) cmd_delims = kBlanks;
  if (arg_delims == nullptr) arg_delims = kBlanks;
  const char *rest = line;
  char *cmd = line_word(line, cmd_delims, &rest, unquote);
  // With neither output wanted, the remaining words are not read at all.
  if (argc == nullptr && argv == nullptr) return cmd;
  StrVec list;
  for (;;) {
    char *w = line_word(rest, arg_delims, &rest, unquote);
    if (w == nullptr) break;
    list.push(w);
  }
  if (argc != nullptr) *argc = list.n;
  // The array passes to the caller just when there is something in it; otherwise *argv stays null.
  // A caller asking for the count alone has the words freed here.
  if (argv != nullptr && list.n > 0)
    *argv = list.take();
  else
    list.free_all();
  return cmd;
}

int gen_ispathchar(int c) {
  return c == '.' || c == '_' || c == '/' || c == '\\' || c == ':' ||
         gen_isidentchar(c);
}

// ---------------------------------------------------------------------------
// Splitting, joining, wrapping

char **gen_split_chars(const char *s, const char *set, int *count) {
  if (count != nullptr) *count = 0;
  if (s == nullptr) return nullptr;
  StrVec out;
  const char *start = s;
  for (const char *p = s;; ++p) {
    // The terminator is tested before strchr, because strchr would find it in any set. Empty
    // pieces are kept: "a,,b" split at ',' gives "a", "" and "b", and an empty string gives one
    // empty piece.
    if (*p == 0 || (set != nullptr && strchr(set, *p) != nullptr)) {
      out.push(gen_strndup(start, p - start));
      if (*p == 0) break;
      start = p + 1;
    }
  }
  if (count != nullptr) *count = out.n;
  return out.take();
}

char **gen_split_char(const char *s, int ch, int *count) {
  // A ch of 0 makes an empty set, so the text comes back as a single piece.
  char set[2] = {static_cast<char>(ch), 0};
  return gen_split_chars(s, set, count);
}

char *gen_join_words(char *const *words, int n, const char *sep, int trailing) {
  if (words == nullptr) return nullptr;
  // A negative count means the list ends with NULL, so it is measured first; an empty list gives
  // NULL and not an empty string.
  if (n < 0) {
    n = 0;
    while (words[n] != nullptr) ++n;
  }
  if (n == 0) return nullptr;
  char *acc = gen_strdup(words[0] != nullptr ? words[0] : "");
  // The accumulator is handed over and replaced at each step, so the old pointer must not be used
  // after the call.
  for (int i = 1; i < n; ++i) acc = gen_strcat3_free(acc, sep, words[i]);
  if (trailing) acc = gen_strcat2_free(acc, sep);
  return acc;
}

namespace {
void wrap_defaults(const char *&delims, int &n) {
  if (delims == nullptr) {
    delims = kBlanks;
    n = 2;
  } else if (n < 0) {
    // A negative count with a given set means the set is NUL-terminated. This has to be settled
    // before gen_word_end sees it, as that would switch to blanks.
    n = static_cast<int>(strlen(delims));
  }
}
}  // namespace

// Takes whole words while the piece stays shorter than max, so a piece of exactly max characters
// is not reached. For "aa bb cc" with max 6, word ends fall at 2, 3, 5 and 6; 6 is refused and the
// break is at 5, giving "aa bb".
const char *gen_wrap_break(const char *s, int max, const char *delims, int n) {
  if (s == nullptr) return nullptr;
  wrap_defaults(delims, n);
  const char *p = s;
  for (;;) {
    const char *e = gen_word_end(p, delims, n);
    if (e == p || e - s >= max) break;
    p = e;
  }
  // When even the first word is too long it is taken whole. That guarantees progress on text that
  // is not empty, which the loop in gen_wrap_text depends on.
  if (p == s) return gen_word_end(s, delims, n);
  return p;
}

char **gen_wrap_text(const char *text, int first_width, int width,
                     const char *delims, int n, int skip_blanks_flag,
                     int *count) {
  if (count != nullptr) *count = 0;
  if (text == nullptr) return nullptr;
  wrap_defaults(delims, n);
  StrVec out;
  const char *p = text;
  int w = first_width;
  // The body runs before the test, so empty text still gives one empty piece.
  do {
    const char *b = gen_wrap_break(p, w, delims, n);
    out.push(gen_strndup(p, b - p));
    p = b;
    // Blanks are dropped after a break and not before the first piece, so the indentation of the
    // text survives.
    if (skip_blanks_flag) p = skip_blanks(p);
    w = width;
  } while (*p != 0);
  if (count != nullptr) *count = out.n;
  return out.take();
}

char **gen_wrap_lines(const char *text, int first_width, int width,
                      const char *delims, int n, int skip_blanks_flag,
                      int *count) {
  if (count != nullptr) *count = 0;
  if (text == nullptr) return nullptr;
  StrVec out;
  const char *start = text;
  for (const char *p = text;; ++p) {
    // Either line-end character closes a line, and each line starts again with first_width. Text
    // ending in a line end gives a last, empty line.
    if (*p == 0 || *p == '\n' || *p == '\r') {
      char *piece = gen_strndup(start, p - start);
      int k = 0;
      char **lines = gen_wrap_text(piece != nullptr ? piece : "", first_width,
                                   width, delims, n, skip_blanks_flag, &k);
      // The strings move into out, so just the array that held them is freed.
      for (int i = 0; i < k; ++i) out.push(lines[i]);
      gen_hook_free(lines);
      gen_hook_free(piece);
      if (*p == 0) break;
      start = p + 1;
    }
  }
  if (count != nullptr) *count = out.n;
  return out.take();
}

// Counts line feeds in at most n characters, or up to the terminator when n is negative; *col gets
// the number of characters after the last one. "ab\ncd" gives 1 and 2.
int gen_count_newlines(const char *s, int n, int *col) {
  if (col != nullptr) *col = 0;
  if (s == nullptr) return 0;
  int lines = 0, c = 0;
  for (int i = 0; (n < 0 || i < n) && s[i] != 0; ++i) {
    if (s[i] == '\n') {
      ++lines;
      c = 0;
    } else {
      ++c;
    }
  }
  if (col != nullptr) *col = c;
  return lines;
}

char *gen_expand_tabs(const char *s, int width, int leading_only) {
  if (s == nullptr || width < 1 || strchr(s, '\t') == nullptr) return gen_strdup(s);
  // First pass: the output length.
  uint64_t out_len = 0;
  bool leading = true;
  for (const char *p = s; *p != 0; ++p) {
    if (*p == '\t' && (!leading_only || leading))
      out_len += width - out_len % width;
    else
      ++out_len;
    if (*p != ' ' && *p != '\t') leading = false;
  }
  auto *out = static_cast<char *>(gen_hook_calloc(out_len + 1, 1));
  if (out == nullptr) return nullptr;
  uint64_t col = 0;
  leading = true;
  for (const char *p = s; *p != 0; ++p) {
    if (*p == '\t' && (!leading_only || leading)) {
      uint64_t next = col + (width - col % width);
      while (col < next) out[col++] = ' ';
    } else {
      out[col++] = *p;
    }
    // Cleared at the first character that is neither space nor tab; with leading_only, later tabs
    // are then copied as they are.
    if (*p != ' ' && *p != '\t') leading = false;
  }
  out[col] = 0;
  return out;
}

// Turns a character index into a display column, a tab moving to the next multiple of width. For
// "a\tb" with width 4, index 2 gives column 4. With a width of 1 or less, pos is returned
// unchanged and unbounded.
int gen_column_of(const char *s, int len, int pos, int width) {
  if (pos < 1 || s == nullptr || width <= 1) return pos;
  int col = 0;
  for (int i = 0; i < pos && (len < 0 || i < len) && s[i] != 0; ++i)
    col = s[i] == '\t' ? (col / width + 1) * width : col + 1;
  return col;
}

int gen_index_of_column(const char *s, int len, int col, int width, int floor) {
  if (col < 1 || s == nullptr || width <= 1) return col;
  int i = 0, c = 0;
  while (c < col && (len < 0 || i < len) && s[i] != 0) {
    c = s[i] == '\t' ? (c / width + 1) * width : c + 1;
    ++i;
  }
  // The wanted column can fall inside a tab. For "a\tb", width 4 and column 2, the loop stops at
  // index 2 (column 4); floor steps back to the tab at index 1.
  if (c > col && i > 0 && floor) --i;
  return i;
}

// ---------------------------------------------------------------------------
// Commands

void gen_cmd_args_init(gen_cmd_args *rec, const char *delims, int n, void *user) {
  if (rec == nullptr) return;
  // Overwrites the record without freeing, so a record already in use has to go through
  // gen_cmd_args_clear first.
  memset(rec, 0, sizeof *rec);
  rec->ok = 1;
  rec->user = user;
  if (delims == nullptr)
    n = 0;
  else if (n < 0)
    n = static_cast<int>(strlen(delims));
  // Four spare bytes hold the up to three added characters and a terminator.
  rec->delims = static_cast<char *>(gen_hook_calloc(static_cast<uint64_t>(n) + 4, 1));
  if (rec->delims == nullptr) return;
  if (n > 0) memcpy(rec->delims, delims, n);
  int count = n;
  // The quote is made a delimiter so that it ends a bare word: a"b c" reads as a and then the
  // quoted text. Characters already in the caller's set are not added twice.
  static const char kMust[] = {'"', ' ', '\t'};
  for (char c : kMust)
    if (!in_set(c, delims != nullptr ? delims : "", n)) rec->delims[count++] = c;
  rec->ndelims = count;
}

void gen_cmd_args_reset(gen_cmd_args *rec, int keep) {
  if (rec == nullptr) return;
  rec->ok = 1;
  gen_free_and_null(&rec->output);
  gen_free_and_null(&rec->error);
  for (int i = 0; i < rec->argc; ++i) {
    gen_hook_free(rec->args[i].name);
    gen_hook_free(rec->args[i].value);
  }
  gen_free_and_null(&rec->args);
  rec->argc = rec->capacity = 0;
  // With keep, the delimiters and user pointer survive, so the record can parse again without
  // another init.
  if (!keep) {
    gen_free_and_null(&rec->delims);
    rec->ndelims = 0;
    rec->user = nullptr;
  }
}

void gen_cmd_args_clear(gen_cmd_args *rec) { gen_cmd_args_reset(rec, 0); }

void gen_cmd_args_add(gen_cmd_args *rec, const char *name, const char *value) {
  if (rec == nullptr) return;
  if (rec->argc >= rec->capacity) {
    int ncap = rec->capacity + 10;
    auto *na = static_cast<gen_cmd_arg *>(gen_hook_calloc(ncap, sizeof(gen_cmd_arg)));
    // If growth fails the argument is dropped and the record keeps what it had.
    if (na == nullptr) return;
    for (int i = 0; i < rec->argc; ++i) na[i] = rec->args[i];
    gen_hook_free(rec->args);
    rec->args = na;
    rec->capacity = ncap;
  }
  rec->args[rec->argc].name = gen_strdup(name);
  rec->args[rec->argc].value = value != nullptr ? gen_strdup(value) : nullptr;
  ++rec->argc;
}

namespace {
// Tells a name from a negative number: a word starting with '-' that gen_strtoull consumes to its
// end is a value, so -5 can follow a name as its argument.
bool is_arg_name(const char *w) {
  if (w[0] != '-') return false;
  char *end = nullptr;
  gen_strtoull(w, &end, 0);
  return end == nullptr || end == w || *end != 0;
}
}  // namespace

int gen_cmd_args_parse(gen_cmd_args *rec, const char *text) {
  if (rec == nullptr) return 0;
  const char *p = text;
  char *pending = nullptr;
  for (;;) {
    // Quotes are left on the word so that a quoted value beginning with '-' still starts with '"'
    // and is not taken for a name.
    char *w = gen_next_word(p, rec->delims, rec->ndelims, &p, 0);
    if (w == nullptr) break;
    if (is_arg_name(w)) {
      // Two names in a row mean the first has no value: "-a -b 3" stores -a with NULL and -b with
      // 3.
      if (pending != nullptr) {
        gen_cmd_args_add(rec, pending, nullptr);
        gen_hook_free(pending);
      }
      pending = w;
      continue;
    }
    if (pending == nullptr) {
      rec->error = gen_strcat4_free(rec->error, "Expect an argument name but got ",
                                    w, ".\n");
      rec->ok = 0;
      gen_hook_free(w);
      return 0;
    }
    if (w[0] == '"') {
      char *u = gen_unquote_string(w);
      gen_hook_free(w);
      w = u;
    }
    gen_cmd_args_add(rec, pending, w);
    gen_hook_free(pending);
    gen_hook_free(w);
    pending = nullptr;
  }
  if (pending != nullptr) {
    gen_cmd_args_add(rec, pending, nullptr);
    gen_hook_free(pending);
  }
  return 1;
}

int gen_cmd_args_parse_line(gen_cmd_args *rec, const char *delims, int n,
                            const char *text) {
  // Clearing frees the record's own delimiter set, so delims must not point at rec->delims. The
  // same holds for gen_cmd_dispatch.
  gen_cmd_args_clear(rec);
  gen_cmd_args_init(rec, delims, n, nullptr);
  return gen_cmd_args_parse(rec, text);
}

// Searches a table before its parent, so an entry in the nearer table hides one of the same name
// further up. Matching is case-sensitive.
gen_cmd_handler gen_cmd_lookup(const gen_cmd_table *table, const char *name) {
  if (name == nullptr) return nullptr;
  for (const gen_cmd_table *t = table; t != nullptr; t = t->parent) {
    if (t->entries == nullptr) continue;
    for (const gen_cmd_entry *e = t->entries; e->name != nullptr; ++e)
      if (strcmp(e->name, name) == 0) return e->handler;
  }
  return nullptr;
}

char *gen_cmd_args_reply(const gen_cmd_args *rec) {
  if (rec == nullptr) return nullptr;
  char *reply = nullptr;
  if (rec->error != nullptr) {
    char *q = gen_quote_string(rec->error);
    reply = gen_strcat2("-error ", q);
    gen_hook_free(q);
  }
  if (rec->output != nullptr)
    reply = reply != nullptr ? gen_strcat2_free(reply, rec->output)
                             : gen_strdup(rec->output);
  return reply;
}

int gen_cmd_dispatch(gen_cmd_args *rec, const gen_cmd_table *table,
                     const char *delims, int n, gen_cmd_fallback fallback,
                     void *user, const char *line, char **reply) {
  if (reply != nullptr) *reply = nullptr;
  if (table == nullptr || line == nullptr || *line == 0) return 0;
  gen_cmd_args local;
  memset(&local, 0, sizeof local);
  bool is_local = rec == nullptr;
  // Without a caller's record a local one is used and cleared at the end; a caller's record keeps
  // its arguments and messages after the call.
  if (is_local) rec = &local;
  gen_cmd_args_clear(rec);
  gen_cmd_args_init(rec, delims, n, user);
  const char *rest = line;
  char *word = gen_next_word(line, rec->delims, rec->ndelims, &rest, 1);
  gen_cmd_handler handler = gen_cmd_lookup(table, word);
  int result = 0;
  if (handler == nullptr) {
    char *msg = gen_mprintf("Unknown command \"%s\".\n", word != nullptr ? word : "");
    if (fallback != nullptr)
      fallback(rec, msg, rest);
    else if (msg != nullptr)
      fputs(msg, stderr);
    // The message is released here, so a fallback that wants to keep it must copy it.
    free(msg);
    gen_hook_free(word);
    if (reply != nullptr) *reply = gen_cmd_args_reply(rec);
    result = 0;
  } else {
    gen_hook_free(word);
    gen_cmd_args_parse(rec, rest);
    int status = handler(rec, user);
    // A handler's plain success gives way to the record's state: if parsing set ok to 0 and the
    // handler returns 1, the result is 0. Any other status passes through.
    result = (status == 1 && rec->ok != 1) ? rec->ok : status;
    // The reply is a separate string and must be built before the local record is cleared.
    if (reply != nullptr) *reply = gen_cmd_args_reply(rec);
  }
  if (is_local) gen_cmd_args_clear(rec);
  return result;
}

// The name must include its leading '-', and the first of several equal names wins. The pointer
// goes into rec->args, so a later add that grows the array, or a reset, makes it invalid.
gen_cmd_arg *gen_cmd_arg_find(const gen_cmd_args *rec, const char *name) {
  if (rec == nullptr || name == nullptr) return nullptr;
  for (int i = 0; i < rec->argc; ++i)
    if (rec->args[i].name != nullptr && strcmp(rec->args[i].name, name) == 0)
      return &rec->args[i];
  return nullptr;
}

int gen_cmd_arg_has(const gen_cmd_args *rec, const char *name, int *has_value) {
  gen_cmd_arg *a = gen_cmd_arg_find(rec, name);
  if (has_value != nullptr) *has_value = a != nullptr && a->value != nullptr;
  return a != nullptr;
}

int gen_cmd_arg_int(const gen_cmd_args *rec, const char *name, int def) {
  gen_cmd_arg *a = gen_cmd_arg_find(rec, name);
  // An argument given without a value counts as absent here and yields def.
  return a != nullptr && a->value != nullptr ? gen_strtoi(a->value, nullptr, 0) : def;
}

uint64_t gen_cmd_arg_u64(const gen_cmd_args *rec, const char *name, uint64_t def) {
  gen_cmd_arg *a = gen_cmd_arg_find(rec, name);
  return a != nullptr && a->value != nullptr ? gen_strtoull(a->value, nullptr, 0)
                                             : def;
}

const char *gen_cmd_arg_str(const gen_cmd_args *rec, const char *name,
                            const char *def) {
  gen_cmd_arg *a = gen_cmd_arg_find(rec, name);
  // Unlike the numeric getters, a present argument without a value gives NULL and not def. The
  // text still belongs to the record.
  return a != nullptr ? a->value : def;
}

// Word tokenizer and command parser: words with the system's quote and
// escape rules, boolean and integer words, splitting, joining, wrapping,
// tab expansion and column arithmetic, and a small command interpreter
// (a command word looked up in chained tables, -name value arguments,
// replies that carry errors as "-error " followed by the quoted text).
//
// A delimiter set is a character array with a count (not necessarily
// NUL-terminated); a negative count selects space and tab unless an
// operation says otherwise.  Strings answered are new allocations (free
// hook) unless said otherwise.
#pragma once

#include <cstdint>

// Words.
const char *gen_word_end(const char *s, const char *delims, int n);
char *gen_word_copy(const char *s, const char *delims, int n,
                    const char **rest, int unquote);
char *gen_next_word(const char *s, const char *delims, int n,
                    const char **rest, int unquote);
char *gen_next_word_default(const char *s, const char **rest);
int gen_next_int(const char *s, const char *delims, int n, const char **rest,
                 int *failed);
// 1, 0, or -1 when the text is no boolean.
int gen_str_to_bool(const char *s);
// Splits a line into its command word (the result) and the words after it
// (argv: a NULL-terminated string list, NULL when empty; argc its count).
char *gen_parse_command_line(const char *line, int *argc, char ***argv,
                             const char *cmd_delims, const char *arg_delims,
                             int unquote);
char *gen_strip_outer_quotes(const char *s, int q);
int gen_ispathchar(int c);

// Splitting, joining and wrapping.  Arrays end with a NULL entry and are
// freed entry by entry and then as a whole through the free hook
// (gen_strlist_free with the count does that).
char **gen_split_chars(const char *s, const char *set, int *count);
char **gen_split_char(const char *s, int ch, int *count);
char *gen_join_words(char *const *words, int n, const char *sep, int trailing);
const char *gen_wrap_break(const char *s, int max, const char *delims, int n);
char **gen_wrap_text(const char *text, int first_width, int width,
                     const char *delims, int n, int skip_blanks, int *count);
char **gen_wrap_lines(const char *text, int first_width, int width,
                      const char *delims, int n, int skip_blanks, int *count);
int gen_count_newlines(const char *s, int n, int *col);
char *gen_expand_tabs(const char *s, int width, int leading_only);
int gen_column_of(const char *s, int len, int pos, int width);
int gen_index_of_column(const char *s, int len, int col, int width, int floor);

// Commands.
struct gen_cmd_arg {
  char *name;   // the word as written, leading '-' included
  char *value;  // NULL for an argument without a value
};

struct gen_cmd_args {
  int32_t ok;      // 1 while all is well
  char *output;    // a handler's answer (owned)
  char *error;     // collected error messages (owned)
  char *delims;    // owned argument delimiter set
  int32_t ndelims;
  int32_t argc;
  int32_t capacity;  // grows by 10 entries
  gen_cmd_arg *args;
  void *user;
};

typedef int (*gen_cmd_handler)(gen_cmd_args *rec, void *user);
typedef void (*gen_cmd_fallback)(gen_cmd_args *rec, const char *message,
                                 const char *rest);

struct gen_cmd_entry {
  const char *name;  // NULL ends the table
  gen_cmd_handler handler;
};

struct gen_cmd_table {
  const gen_cmd_table *parent;
  const gen_cmd_entry *entries;
};

void gen_cmd_args_init(gen_cmd_args *rec, const char *delims, int n, void *user);
void gen_cmd_args_reset(gen_cmd_args *rec, int keep);
void gen_cmd_args_clear(gen_cmd_args *rec);
void gen_cmd_args_add(gen_cmd_args *rec, const char *name, const char *value);
int gen_cmd_args_parse(gen_cmd_args *rec, const char *text);
int gen_cmd_args_parse_line(gen_cmd_args *rec, const char *delims, int n,
                            const char *text);
gen_cmd_handler gen_cmd_lookup(const gen_cmd_table *table, const char *name);
int gen_cmd_dispatch(gen_cmd_args *rec, const gen_cmd_table *table,
                     const char *delims, int n, gen_cmd_fallback fallback,
                     void *user, const char *line, char **reply);
char *gen_cmd_args_reply(const gen_cmd_args *rec);
gen_cmd_arg *gen_cmd_arg_find(const gen_cmd_args *rec, const char *name);
int gen_cmd_arg_has(const gen_cmd_args *rec, const char *name, int *has_value);
int gen_cmd_arg_int(const gen_cmd_args *rec, const char *name, int def);
uint64_t gen_cmd_arg_u64(const gen_cmd_args *rec, const char *name, uint64_t def);
const char *gen_cmd_arg_str(const gen_cmd_args *rec, const char *name,
                            const char *def);

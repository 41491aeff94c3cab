// Argument vectors: splitting command lines, copying, freeing, editing.

#include "ut_argv.h"

#include <cstring>

#include "gen_conv.h"
#include "gen_mem.h"
#include "gen_str.h"
#include "gen_switch.h"
#include "ut_stringlist.h"
#include "ut_textbuffer.h"

namespace {

inline bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The memory comes back zeroed, so a caller that counts one entry beyond its strings gets the
// closing null without writing it.
char** newArray(int64_t entries) {
  return static_cast<char**>(gen_hook_calloc(uint64_t(entries), sizeof(char*)));
}

}  // namespace

// Quotes group text and are dropped, so a"b c"d gives the single argument ab cd; an unclosed quote
// runs to the end of the line. A null commandLine gives an array holding just the closing null.
// The caller owns the result and releases it with ut_free_argv.
char** ut_split_command_line(const char* commandLine, int32_t* count,
                             bool leadingDash, bool decodeEscapes) {
  const bool escapesEverywhere = !GEN_SWITCH_ON(MakeArgvEscapedOnlyInQuotes);
  int32_t room = 10, n = 0;
  char** args = newArray(room + 1);
  const char* p = commandLine ? commandLine : "";
  char quote = 0;
  while (*p) {
    UTTextBuffer arg;
    if (n == 0 && leadingDash) arg.appendChar('-');
    while (*p && (quote || !isBlank(*p))) {
      char c = *p;
      // The p[1] test keeps a final backslash as an ordinary character, so the two-byte step below
      // can't pass the terminator.
      if (c == '\\' && p[1] && (quote || escapesEverywhere)) {
        if (decodeEscapes) {
          arg.appendChar(char(gen_parse_escape(&p)));
        } else {
          // Both bytes are kept undecoded and skipped together, so an escaped quote doesn't open
          // or close a quoted part.
          arg.appendN(p, 2);
          p += 2;
        }
        continue;
      }
      // Inside one kind of quote the other kind is plain text: "it's" yields it's.
      if (!quote && (c == '"' || c == '\'')) {
        quote = c;
      } else if (quote && c == quote) {
        quote = 0;
      } else {
        arg.appendChar(c);
      }
      p++;
    }
    while (isBlank(*p)) p++;
    if (n == room) {
      room *= 2;
      args = static_cast<char**>(gen_reallocarray(args, uint64_t(room) + 1, sizeof(char*)));
    }
    args[n++] = arg.detach();
  }
  // The strings move to an array of exact size; just the old pointer array is freed.
  char** argv = newArray(int64_t(n) + 1);
  if (n) std::memcpy(argv, args, size_t(n) * sizeof(char*));
  gen_hook_free(args);
  if (count) *count = n;
  return argv;
}

// Returns null, not an empty list, when there are no arguments.
UTStringList* ut_split_command_line_to_list(const char* commandLine,
                                            bool leadingDash) {
  int32_t n = 0;
  char** argv = ut_split_command_line(commandLine, &n, leadingDash, true);
  UTStringList* list = nullptr;
  if (n > 0) {
    list = new UTStringList();
    for (int32_t i = 0; i < n; i++) list->append(argv[i]);
  }
  ut_free_argv(argv);
  return list;
}

char** ut_copy_argv(char* const* argv, int32_t count) {
  if (count < 0) count = 0;
  char** copy = newArray(int64_t(count) + 1);
  for (int32_t i = 0; i < count && argv; i++) copy[i] = gen_strdup(argv[i]);
  return copy;
}

// Stops at the first null entry, so the array must be null-terminated.
void ut_free_argv(char** argv) {
  if (!argv) return;
  for (char** p = argv; *p; p++) gen_hook_free(*p);
  gen_hook_free(argv);
}

// Existing strings move to a new array while those from list are duplicated, so the caller keeps
// list. The old array is freed, which makes saved copies of *argv stale. A position equal to
// *count appends.
void ut_argv_insert_list(char*** argv, int32_t* count, int32_t position,
                         char* const* list) {
  if (!argv || !count || !list || !list[0]) return;
  int32_t n = *count;
  if (position < 0 || position > n) return;
  int32_t k = 0;
  while (list[k]) k++;
  char** grown = newArray(int64_t(n) + k + 1);
  char** old = *argv;
  for (int32_t i = 0; i < position; i++) grown[i] = old[i];
  for (int32_t i = 0; i < k; i++) grown[position + i] = gen_strdup(list[i]);
  // With position 1 and k 2, old[1] lands in grown[3].
  for (int32_t i = position; i < n; i++) grown[i + k] = old[i];
  gen_hook_free(old);
  *argv = grown;
  *count = n + k;
}

void ut_argv_insert(char*** argv, int32_t* count, int32_t position,
                    const char* text) {
  if (!text) return;
  char* one[2] = {const_cast<char*>(text), nullptr};
  ut_argv_insert_list(argv, count, position, one);
}

// The removed string isn't freed; a caller must save its pointer first.
void ut_argv_remove(char*** argv, int32_t* count, int32_t position) {
  if (!argv || !*argv || !count || position < 0 || position >= *count) return;
  char** a = *argv;
  // With *count 4 and position 1, three pointers move: entries 2, 3 and the null.
  std::memmove(a + position, a + position + 1,
               size_t(*count - position) * sizeof(char*));  // the null too
  (*count)--;
}

bool ut_argv_remove_flag(char*** argv, int32_t* count, const char* flag) {
  if (!flag || !argv || !*argv || !count) return false;
  for (int32_t i = 0; i < *count; i++) {
    if (std::strcmp((*argv)[i], flag) == 0) {
      char* s = (*argv)[i];
      ut_argv_remove(argv, count, i);
      gen_hook_free(s);
      return true;
    }
  }
  return false;
}

char* ut_argv_take_option(char*** argv, int32_t* count, const char* option) {
  if (!option || !argv || !*argv || !count) return nullptr;
  // An option in last place has no value, so it stays and the result is null.
  for (int32_t i = 0; i + 1 < *count; i++) {
    if (std::strcmp((*argv)[i], option) != 0) continue;
    char* name = (*argv)[i];
    char* value = (*argv)[i + 1];
    ut_argv_remove(argv, count, i);
    // The value has slid into slot i, hence the same index again.
    ut_argv_remove(argv, count, i);
    gen_hook_free(name);
    return value;  // the removed string itself is the caller's copy
  }
  return nullptr;
}

void ut_argv_dash_prefix(char** slot) {
  if (!slot || !*slot) return;
  char* old = *slot;
  *slot = gen_strcat2("-", old);
  gen_hook_free(old);
}

// Macro table, client record and the parser's text functions.
#include "ut_parser_text.h"

#include <cstring>

#include "gen_conv.h"
#include "gen_str.h"
#include "gen_viewpath.h"
#include "mt_vsprintf.h"

// ---------------------------------------------------------------------------
// Macro table

namespace {

UTString valueText(const char* v) { return UTString(v ? v : ""); }

}  // namespace

// A redefinition writes through the node that is already there, because inserting a name that is
// present keeps its old value (merge relies on that). Texts from an earlier lookup of the same
// name go stale here.
void ut_macro_table::define(const UTString& name, const UTString& value) {
  const UTString v = value.isNull() ? UTString("") : value;
  if (UTStringMap::Node* n = set_.find(name)) {
    n->elem.value = v;
    return;
  }
  set_.insert(UTStringMapEntry{name, v, 0});
}

void ut_macro_table::define(const char* name, const char* value) {
  define(UTString(name ? name : ""), valueText(value));
}

// A null name counts as the empty name with length 0, whatever nameLength says; a null value
// likewise ignores valueLength.
void ut_macro_table::define(const char* name, int nameLength, const char* value,
                            int valueLength) {
  define(UTString(name ? name : "", name ? nameLength : 0),
         value ? UTString(value, valueLength) : UTString(""));
}

void ut_macro_table::undefine(const UTString& name) { set_.erase(name); }
void ut_macro_table::undefine(const char* name) { undefine(UTString(name ? name : "")); }
void ut_macro_table::undefine(const char* name, int nameLength) {
  undefine(UTString(name ? name : "", name ? nameLength : 0));
}

// Null means the name is not defined, while a name defined without a value answers "", so callers
// must test the pointer and not the text. The pointer leads into the table's own node and is not
// to be freed.
const char* ut_macro_table::lookup(const UTString& name) {
  UTStringMap::Node* n = set_.find(name);
  return n ? n->elem.value.c_str() : nullptr;
}
const char* ut_macro_table::lookup(const char* name) {
  return lookup(UTString(name ? name : ""));
}
const char* ut_macro_table::lookup(const char* name, int nameLength) {
  return lookup(UTString(name ? name : "", name ? nameLength : 0));
}

void ut_macro_table::merge(ut_macro_table* other) {
  // Merging a table into itself would insert into the set while walking it, so it is turned away
  // along with null.
  if (!other || other == this) return;
  for (UTStringMap::Node* n = other->set_.first(); n != other->set_.endNode();
       n = n->next)
    set_.insert(n->elem);  // a present name keeps its value
}

// ---------------------------------------------------------------------------
// Client record

void ut_file_parser_client::destroyRecord(ut_file_parser_client* c, int flags) {
  if (!c) return;
  // The callback receives clientData and not the record, so it disposes of the owner's data only;
  // the record is deleted here afterwards.
  if (c->destroy) c->destroy(c->clientData, flags);
  delete c;
}

bool ut_file_parser_client::callHasVariable(const ut_file_parser_client* c,
                                            const char* name) {
  return c && c->hasVariable ? c->hasVariable(c->clientData, name) : false;
}

const char* ut_file_parser_client::callVariableValue(const ut_file_parser_client* c,
                                                     const char* name) {
  return c && c->variableValue ? c->variableValue(c->clientData, name) : nullptr;
}

char* ut_file_parser_client::callRunCommand(const ut_file_parser_client* c,
                                            const char* command) {
  return c && c->runCommand ? c->runCommand(c->clientData, command) : nullptr;
}

bool ut_file_parser_client::callIncludeFilter(const ut_file_parser_client* c,
                                              const char* includingFile,
                                              const char* path, int depth) {
  // The default is true, unlike the false or null of the wrappers above, so only a client that
  // supplies a filter can answer false.
  return c && c->includeFilter
             ? c->includeFilter(c->clientData, includingFile, path, depth)
             : true;
}

FILE* ut_file_parser_client::callOpen(const ut_file_parser_client* c,
                                      const char* path, const char* mode) {
  if (c && c->open) return c->open(c->clientData, path, mode);
  return gen_vp_fopen(path, mode);
}

void ut_file_parser_client::callGroupWritten(const ut_file_parser_client* c,
                                             FILE* stream, const char* prefix,
                                             bool flat) {
  if (c && c->groupWritten) c->groupWritten(c->clientData, stream, prefix, flat);
}

// ---------------------------------------------------------------------------
// Text functions

namespace {

bool isBlank(int c) { return c == ' ' || c == '\t'; }

// Length of the character at p: at least 1 for a non-zero byte, never past
// the terminating zero.
int charLength(const char* p) {
  int n = gen_mblen(p);
  // A zero or negative length still counts as one byte, so the loops that advance by this value
  // always move on.
  if (n < 1) return 1;
  // A character cut off by the end of the text is shortened: if gen_mblen answers 3 but p[1] is
  // zero, the result is 1 and the terminator is not stepped over.
  for (int i = 1; i < n; ++i)
    if (!p[i]) return i;
  return n;
}

int hexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The ranges are spelled out so that the answer does not depend on the locale, and a negative char
// (a byte above 0x7f) is simply false.
bool ut_is_digit(int c) { return c >= '0' && c <= '9'; }
bool ut_is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ut_is_alnum(int c) { return ut_is_alpha(c) || ut_is_digit(c); }

const char* ut_skip_blanks(const char* p) {
  while (isBlank(*p)) ++p;
  return p;
}

const char* ut_trim_end(const char* p) {
  // Only the position is found and nothing is written; a text of blanks alone answers p itself.
  const char* e = p + strlen(p);
  while (e > p && isBlank(e[-1])) --e;
  return e;
}

// Both quote kinds hide a '#', and a backslash counts only inside quotes. For A "#" # x the result
// points just behind the closing quote. An unclosed quote hides everything up to the end.
const char* ut_comment_start(const char* p) {
  const char* s = p;
  char quote = 0;
  for (; *s; ++s) {
    if (quote) {
      if (*s == '\\') {
        // A backslash as the last character has nothing to escape; skipping two would pass the
        // terminator.
        if (!s[1]) return s + 1;
        ++s;
      } else if (*s == quote) {
        quote = 0;
      }
    } else if (*s == '"' || *s == '\'') {
      quote = *s;
    } else if (*s == '#') {
      while (s > p && isBlank(s[-1])) --s;
      return s;
    }
  }
  return s;
}

bool ut_is_name_start(int c) { return ut_is_alnum(c) || c == '_' || c == '"'; }

// A quoted word has no escapes here, unlike ut_quoted_end, and stops at a newline if it is not
// closed. An unquoted word may contain slashes, so a/b is one word.
const char* ut_word_end(const char* p) {
  if (*p == '"') {
    const char* q = p + 1;
    while (*q && *q != '"' && *q != '\n') ++q;
    return *q == '"' ? q + 1 : q;
  }
  const char* q = p;
  while (ut_is_alnum(*q) || *q == '_' || *q == '/') ++q;
  return q;
}

char* ut_word_dup(const char* p, const char** end) {
  const char* e = ut_word_end(p);
  if (end) *end = e;
  const char* b = p;
  const char* f = e;
  if (*p == '"') {
    ++b;
    // The test f > b matters for a lone quote: there f[-1] is the opening quote, and stepping back
    // would make the length -1. An unclosed "ab gives ab.
    if (f > b && f[-1] == '"') --f;
  }
  return gen_strndup(b, static_cast<int>(f - b));
}

bool ut_is_ident_start(int c) { return ut_is_alpha(c) || c == '_'; }
bool ut_is_ident_char(int c) { return ut_is_alnum(c) || c == '_'; }

const char* ut_ident_end(const char* p) {
  // Answering p itself tells the caller that no identifier stands here; ut_ident_dup then yields
  // an empty text, not null.
  if (!ut_is_ident_start(*p)) return p;
  const char* q = p + 1;
  while (ut_is_ident_char(*q)) ++q;
  return q;
}

char* ut_ident_dup(const char* p, const char** end) {
  const char* e = ut_ident_end(p);
  if (end) *end = e;
  return gen_strndup(p, static_cast<int>(e - p));
}

int ut_escape_letter(int c) {
  switch (c) {
    case 7: return 'a';
    case 8: return 'b';
    case 9: return 't';
    case 10: return 'n';
    case 11: return 'v';
    case 12: return 'f';
    case 13: return 'r';
    case '"':
    case '\'':
    case '\\':
    // 1, 2 and 3 answer themselves, not a printable letter, so ut_quote compares the result with '
    // ' to tell them apart.
    case 1:
    case 2:
    case 3:
      return c;
    default:
      return 0;
  }
}

bool ut_is_quote(int c) { return c == '"'; }

const char* ut_quoted_end(const char* p) {
  if (*p != '"') return p;
  const char* q = p + 1;
  while (*q) {
    if (*q == '\\') {
      if (!q[1]) return q + 1;
      // Both bytes are skipped, so an escaped quote does not close the text.
      q += 2;
    } else if (*q == '"') {
      return q + 1;
    } else {
      // Whole characters are skipped so that a later byte of a multibyte character is not taken
      // for a quote or backslash.
      q += charLength(q);
    }
  }
  return q;
}

// Decoding in place works because the opening quote gives the reader a lead of one byte and no
// escape writes more bytes than it reads.
void ut_unquote(char* dest, const char* src) {
  const char* s = src + 1;  // past the opening quote
  char* d = dest;
  while (*s && *s != '"') {
    if (*s != '\\') {
      int n = charLength(s);
      // The ranges overlap when dest is src, hence memmove.
      memmove(d, s, static_cast<size_t>(n));
      d += n;
      s += n;
      continue;
    }
    const int c = static_cast<unsigned char>(s[1]);
    if (!c) {  // a backslash at the very end stays
      *d++ = '\\';
      ++s;
      break;
    }
    s += 2;
    switch (c) {
      case 'a': *d++ = 7; break;
      case 'b': *d++ = 8; break;
      case 'f': *d++ = 12; break;
      case 'n': *d++ = 10; break;
      case 'r': *d++ = 13; break;
      case 't': *d++ = 9; break;
      case 'v': *d++ = 11; break;
      // At most three octal digits are read, and a first digit up to 3 keeps the value within a
      // byte: \101 goes 1, 8, 65, which is 'A', and \377 is 255. A first digit of 4 to 7 falls to
      // the default and stands for itself.
      case '0': case '1': case '2': case '3': {
        int v = c - '0';
        for (int i = 0; i < 2 && *s >= '0' && *s <= '7'; ++i) v = v * 8 + (*s++ - '0');
        *d++ = static_cast<char>(v);
        break;
      }
      case 'x': {
        int v = 0;
        // Two hex digits at most, so \x414 gives 'A' (4 * 16 + 1 = 65) followed by a plain 4.
        for (int i = 0; i < 2 && hexValue(*s) >= 0; ++i) v = v * 16 + hexValue(*s++);
        *d++ = static_cast<char>(v);
        break;
      }
      default:  // backslash, '?', quotes and any other character: itself
        *d++ = static_cast<char>(c);
        break;
    }
  }
  *d = 0;
}

char* ut_unquote_dup(const char* src, const char** end) {
  if (!src || *src != '"') {
    // Handing back src as the end shows the caller that nothing was consumed.
    if (end) *end = src;
    return nullptr;
  }
  const char* e = ut_quoted_end(src);
  if (end) *end = e;
  // The raw length, quotes included, is enough since decoding never lengthens. The extra zeroed
  // byte ends the copy, which ut_unquote needs when the closing quote is absent.
  char* out = static_cast<char*>(gen_hook_calloc(1, static_cast<uint64_t>(e - src) + 1));
  memcpy(out, src, static_cast<size_t>(e - src));
  ut_unquote(out, out);
  return out;
}

char* ut_quote(const char* text) {
  if (!text) return nullptr;
  // Worst case four bytes per input byte (an octal escape), two quotes.
  const size_t n = strlen(text);
  // The third extra byte is the terminator: a text of the single byte 1 becomes "\001", six
  // characters and a zero, which is 1 * 4 + 3.
  char* out = static_cast<char*>(gen_hook_calloc(1, n * 4 + 3));
  char* d = out;
  *d++ = '"';
  for (const char* s = text; *s;) {
    const int c = static_cast<unsigned char>(*s);
    const int letter = ut_escape_letter(c);
    if (c == '$') {
      // Written as "\$" so that reading the text back through the file
      // parser does not take it for a macro reference.
      *d++ = '\\';
      *d++ = '$';
      ++s;
    } else if (letter && c >= ' ') {
      *d++ = '\\';
      *d++ = static_cast<char>(letter);
      ++s;
    } else if (c < ' ' || c == 0x7f) {
      // Control characters never stand raw in the text: those with a
      // letter get it, the others (1, 2 and 3 included) three octal digits,
      // which the unquoting reads back to the same byte.
      *d++ = '\\';
      // Three digits are written every time so that a digit that follows is not drawn into the
      // escape. Byte 27 has no letter and becomes \033 (0, 3, 3); 0x7f becomes \177.
      if (letter > ' ') {
        *d++ = static_cast<char>(letter);
      } else {
        *d++ = static_cast<char>('0' + (c >> 6));
        *d++ = static_cast<char>('0' + ((c >> 3) & 7));
        *d++ = static_cast<char>('0' + (c & 7));
      }
      ++s;
    } else {
      int len = charLength(s);
      memcpy(d, s, static_cast<size_t>(len));
      d += len;
      s += len;
    }
  }
  *d++ = '"';
  *d = 0;
  return out;
}

const char* ut_number_end(const char* p) {
  char* e = nullptr;
  // Base 0 lets the prefix of the text choose the base, whereas the hex functions below fix it at
  // 16.
  gen_strtoull(p, &e, 0);
  return e;
}

uint64_t ut_parse_number(const char* p, const char** end) {
  char* e = nullptr;
  uint64_t v = gen_strtoull(p, &e, 0);
  if (end) *end = e;
  return v;
}

const char* ut_hex_end(const char* p) {
  char* e = nullptr;
  gen_strtoull(p, &e, 16);
  return e;
}

uint64_t ut_parse_hex(const char* p, const char** end) {
  char* e = nullptr;
  uint64_t v = gen_strtoull(p, &e, 16);
  if (end) *end = e;
  return v;
}

const char* ut_size_end(const char* p) {
  const char* e = nullptr;
  // Going through ut_parse_size keeps the end found here and the end of the parsed value the same,
  // suffix included.
  ut_parse_size(p, &e);
  return e;
}

uint64_t ut_parse_size(const char* p, const char** end) {
  char* e = nullptr;
  uint64_t v = gen_strtoull(p, &e, 0);
  // A suffix counts only after a number, so a bare K leaves the end at p. 4K gives 4 << 10 = 4096;
  // for 4k the value is 4 and the end points at the k.
  if (e != p) {
    switch (*e) {
      case 'K': v <<= 10; ++e; break;
      case 'M': v <<= 20; ++e; break;
      case 'G': v <<= 30; ++e; break;
      default: break;
    }
  }
  if (end) *end = e;
  return v;
}

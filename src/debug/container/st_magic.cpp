// Magic strings: building, taking apart, testing and comparing.

#include "container/st_magic.h"

#include <cstdio>
#include <cstring>

#include "gen_conv.h"
#include "gen_mem.h"
#include "gen_str.h"

namespace {

// Uppercase digits give each byte a single escaped form, so stored names can be compared as text;
// the reading side also takes lowercase.
const char kHex[] = "0123456789ABCDEF";

inline bool is_hex(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// c must have passed is_hex, since the last line takes whatever is left for an uppercase letter:
// 'B' gives 66 - 65 + 10 = 11.
inline int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// escaped_length and put_escaped both decide by this test, so the size counted and the bytes
// written agree. Change it here, not in one of them.
inline bool kept_as_is(unsigned char c) { return gen_isalnum(c) || c == '_'; }

// Bytes the escaped form of name takes.
size_t escaped_length(const char* name) {
  // The terminator is not counted: "a.c" gives 1 + 3 + 1 = 5, and callers add their own byte for
  // it.
  size_t n = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
    n += kept_as_is(*p) ? 1 : 3;
  return n;
}

// Writes the escaped form of name at out; answers the position after it.
char* put_escaped(char* out, const char* name, char d) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
    if (kept_as_is(*p)) {
      *out++ = char(*p);
    } else {
      *out++ = d;
      *out++ = kHex[*p >> 4];
      *out++ = kHex[*p & 15];
    }
  }
  return out;
}

char* put_text(char* out, const char* s) {
  size_t n = strlen(s);
  memcpy(out, s, n);
  return out + n;
}

char* put_pair(char* out, char d) {
  *out++ = d;
  *out++ = d;
  return out;
}

char* put_stamp(char* out, STTime stamp) {
  char buf[16];
  // The cast makes a negative stamp print as its 32-bit pattern, so -1 gives "ffffffff" and the
  // text keeps its width of eight.
  snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(stamp));
  return put_text(out, buf);
}

// The zero fill is part of the contract: the builders below store no terminator and rely on the
// bytes after their text being 0.
char* new_buffer(size_t size) {
  return static_cast<char*>(gen_hook_calloc(1, size));
}

// The first "d d" at or after from (from within s); NULL when none.
const char* find_pair(const char* from, char d) {
  // p[1] is looked at only when p[0] is not the terminator, so the scan ends inside the text. In a
  // run of three delimiters the first two make the pair and the third falls to the next field.
  for (const char* p = from; p[0] != '\0'; ++p)
    if (p[0] == d && p[1] == d) return p;
  return nullptr;
}

// The stamp text at p: hexadecimal digits up to the first other character.
STTime read_stamp(const char* p) {
  return ST_LongToTime(long(gen_strtoul(p, nullptr, 16)));
}

// The three separators after the six-character head; false when magic is
// shorter than the head or lacks the first two.
struct Separators {
  const char* p1 = nullptr;
  const char* p2 = nullptr;
  const char* p3 = nullptr;
};

bool find_separators(const char* magic, Separators* s) {
  // The length is tested first because the searches below start at magic + 6. The delimiter is
  // whatever character comes first; the words "bof" and "eof" are not tested here.
  if (magic == nullptr || strnlen(magic, 6) < 6) return false;
  char d = magic[0];
  s->p1 = find_pair(magic + 6, d);
  if (s->p1 == nullptr) return false;
  // Each search starts two characters after the last pair, so no pair is found twice. In
  // "..bof.a..b..00000010..00000020" p1 is at 7, p2 at 10 and p3 at 20.
  s->p2 = find_pair(s->p1 + 2, d);
  if (s->p2 == nullptr) return false;
  // A missing third pair is no failure: p3 stays NULL, and a caller that wants the second stamp
  // must test it.
  s->p3 = find_pair(s->p2 + 2, d);
  return true;
}

// Takes over value: it goes to the caller's output or, when that output is not wanted, is freed
// here.
void set_out(char** out, char* value) {
  if (out != nullptr)
    *out = value;
  else
    gen_hook_free(value);
}

// A plain text comparison that ignores a differing trailing run of
// hexadecimal digits (stamps written at the end of a name).
int compare_ignoring_trailing_hex(const char* a, const char* b) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
  while (*p != '\0' && *p == *q) ++p, ++q;
  // After the common part, equal characters can only be two terminators, so the texts are the
  // same.
  if (*p == *q) return ST_XOF_EQUAL;
  while (is_hex(*p)) ++p;
  while (is_hex(*q)) ++q;
  // Only hexadecimal digits may follow the first difference on either side: "x..12ab" and
  // "x..12cd" count as equal, "x..12ab" and "x..12g" do not.
  return (*p == '\0' && *q == '\0') ? ST_XOF_EQUAL : ST_XOF_DIFFERENT;
}

}  // namespace

char* ST_EscapeXofName(const char* name, char d) {
  if (name == nullptr) return nullptr;
  char* buf = new_buffer(escaped_length(name) + 1);
  put_escaped(buf, name, d);
  return buf;
}

char* ST_UnescapeXofName(const char* text, const char* end, char d) {
  if (text == nullptr) return nullptr;
  // The length stops at the terminator even when end lies further on.
  size_t n = 0;
  while ((end == nullptr || text + n < end) && text[n] != '\0') ++n;
  // Unescaping never lengthens a text, so its own length plus a terminator is enough.
  char* buf = new_buffer(n + 1);
  char* out = buf;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* stop = p + n;
  while (p < stop) {
    // Each character is tested before the next is looked at, so an escape
    // cut short by the end (or by the terminator) is copied as it stands.
    if (*p == static_cast<unsigned char>(d) && p + 1 < stop && is_hex(p[1]) &&
        p + 2 < stop && is_hex(p[2])) {
      *out++ = char(hex_value(p[1]) * 16 + hex_value(p[2]));
      // The three characters are passed as one, and the byte they gave is not looked at again:
      // with d '.', ".2E41" becomes ".41", not "A".
      p += 3;
    } else {
      *out++ = char(*p++);
    }
  }
  return buf;
}

char* ST_EncodeXof(int isBegin, const char* name1, const char* name2,
                   STTime stamp1, STTime stamp2, char delimiter) {
  if (name1 == nullptr || name2 == nullptr) return nullptr;
  const char d = delimiter;
  // Room for the worst case, where each name byte is escaped to three. The head, separators and
  // stamps take 28 bytes and the terminator one, which the 38 covers.
  char* buf = new_buffer(3 * (strlen(name1) + strlen(name2)) + 38);
  char* out = put_pair(buf, d);
  // Both words have three letters, which keeps the head at the six characters that the readers
  // skip with magic + 6.
  out = put_text(out, isBegin ? "bof" : "eof");
  *out++ = d;
  out = put_escaped(out, name1, d);
  out = put_pair(out, d);
  out = put_escaped(out, name2, d);
  out = put_pair(out, d);
  out = put_stamp(out, stamp1);
  out = put_pair(out, d);
  put_stamp(out, stamp2);
  if (stamp1 == 1) ST_WarningMessage("ST_EncodeXof: invalid time stamp");
  return buf;
}

int ST_DecodeXof(const char* magic, char** name1, char** name2, STTime* stamp1,
                 STTime* stamp2) {
  // The outputs are cleared before magic is looked at, so a caller may free them after a failure
  // too; ST_CompareXof depends on this.
  if (name1 != nullptr) *name1 = nullptr;
  if (name2 != nullptr) *name2 = nullptr;
  if (stamp1 != nullptr) *stamp1 = 0;
  if (stamp2 != nullptr) *stamp2 = 0;
  Separators s;
  if (!find_separators(magic, &s)) return 1;
  const char d = magic[0];
  if (name1 != nullptr) *name1 = ST_UnescapeXofName(magic + 6, s.p1, d);
  if (name2 != nullptr) *name2 = ST_UnescapeXofName(s.p1 + 2, s.p2, d);
  if (stamp1 != nullptr) *stamp1 = read_stamp(s.p2 + 2);
  if (stamp2 != nullptr && s.p3 != nullptr) *stamp2 = read_stamp(s.p3 + 2);
  return 0;
}

int ST_DecodeXofNames(const char* magic, char** name1, char** name2) {
  if (name1 != nullptr) *name1 = nullptr;
  if (name2 != nullptr) *name2 = nullptr;
  if (magic == nullptr || strnlen(magic, 6) < 6) return 1;
  const char d = magic[0];
  const char* p1 = find_pair(magic + 6, d);
  // A second separator means more than two fields, as in a full magic string, which is refused.
  if (p1 == nullptr || find_pair(p1 + 2, d) != nullptr) return 1;
  set_out(name1, ST_UnescapeXofName(magic + 6, p1, d));
  set_out(name2, ST_UnescapeXofName(p1 + 2, nullptr, d));
  return 0;
}

int ST_DecodeXofFirstNameAndSecondStamp(const char* magic, char** rawName1,
                                        STTime* stamp2) {
  if (rawName1 != nullptr) *rawName1 = nullptr;
  if (stamp2 != nullptr) *stamp2 = 0;
  Separators s;
  if (!find_separators(magic, &s)) return 1;
  // The name is copied without unescaping, up to but not including the first separator.
  set_out(rawName1, gen_strndup(magic + 6, s.p1 - (magic + 6)));
  if (stamp2 != nullptr && s.p3 != nullptr) *stamp2 = read_stamp(s.p3 + 2);
  return 0;
}

// Accepts '.' as the delimiter and no other, while the decoders take it from the text itself.
bool ST_IsXof(const char* text) {
  return text != nullptr &&
         (strncmp(text, "..bof.", 6) == 0 || strncmp(text, "..eof.", 6) == 0);
}

bool ST_IsXofWithPrefix(const char* magic, const char* prefix) {
  return ST_IsXof(magic) && prefix != nullptr && strncmp(magic, prefix, 6) == 0;
}

int ST_XofMatchesIgnoringFirstStamp(const char* magic, const char* other) {
  if (!ST_IsXofWithPrefix(magic, other)) return 0;
  Separators s;
  if (!find_separators(magic, &s) || s.p3 == nullptr) return 0;
  // Both offsets are measured in magic and used on other, so the first stamps must be equally
  // long. With p2 at 10 and p3 at 20, bytes 0 to 9 and 20 to 27 are compared.
  const size_t upToStamp = size_t(s.p2 - magic);
  const size_t atSecond = size_t(s.p3 - magic);
  if (strncmp(magic, other, upToStamp) != 0) return 0;
  // other may be shorter than magic: look at its second-stamp position only
  // when it reaches that far.
  if (strnlen(other, atSecond) < atSecond) return 0;
  if (strncmp(magic + atSecond, other + atSecond, 8) != 0) return 0;
  return int(strlen(magic));
}

int ST_ClearXofStamps(char* magic, int clearFirst, int clearSecond) {
  if (!ST_IsXof(magic)) return 1;
  Separators s;
  if (!find_separators(magic, &s)) return 1;
  // Tested before either stamp is touched, so a failure leaves magic unchanged.
  if (clearSecond && s.p3 == nullptr) return 1;
  // Overwrites digits up to the separator or terminator and keeps the length: "5f3a" becomes
  // "0000".
  auto clear = [](char* p) {
    for (; is_hex(static_cast<unsigned char>(*p)); ++p) *p = '0';
  };
  if (clearFirst) clear(const_cast<char*>(s.p2) + 2);
  if (clearSecond) clear(const_cast<char*>(s.p3) + 2);
  return 0;
}

int ST_CompareXof(const char* magic1, const char* magic2, const char* name,
                  int exact, int decode, int quiet) {
  if (magic1 == nullptr || magic2 == nullptr) return -1;
  if (decode == 0 && quiet) {
    // A text that begins with 'd', "dummy" among them, is compared in full even when exact is 0.
    if (exact || magic1[0] == 'd' || magic2[0] == 'd')
      return strcmp(magic1, magic2) == 0 ? ST_XOF_EQUAL : ST_XOF_DIFFERENT;
    return compare_ignoring_trailing_hex(magic1, magic2);
  }
  // Placeholders must be settled before decoding: "dummy" is shorter than the head, so two equal
  // ones would fail to decode and count as different.
  if (strncmp(magic1, "dummy", 5) == 0 || strncmp(magic2, "dummy", 5) == 0)
    return strcmp(magic1, magic2) == 0 ? ST_XOF_EQUAL : ST_XOF_DIFFERENT;

  // All four start as NULL because the tests below stop at the first failure, while the frees at
  // the end run in each case.
  char *a1 = nullptr, *a2 = nullptr, *b1 = nullptr, *b2 = nullptr;
  STTime sa = 0, sb = 0;
  int result = ST_XOF_DIFFERENT;
  if (ST_DecodeXof(magic1, &a1, &a2, &sa, nullptr) == 0 &&
      ST_DecodeXof(magic2, &b1, &b2, &sb, nullptr) == 0 && strcmp(a1, b1) == 0 &&
      strcmp(a2, b2) == 0) {
    if (sa == sb) {
      result = ST_XOF_EQUAL;
    } else {
      result = sa < sb ? ST_XOF_OLDER : ST_XOF_YOUNGER;
      if (!quiet)
        ST_WarningMessage("timestamp for \"%s\" is too %s", name ? name : a1,
                          result == ST_XOF_YOUNGER ? "young" : "old");
    }
  }
  gen_hook_free(a1);
  gen_hook_free(a2);
  gen_hook_free(b1);
  gen_hook_free(b2);
  return result;
}

int ST_CompareXofName(const char* magic, const char* fileName) {
  if (magic == nullptr || fileName == nullptr) return -1;
  if (strncmp(magic, "dummy", 5) == 0) return 1;
  char* first = nullptr;
  if (ST_DecodeXof(magic, &first, nullptr, nullptr, nullptr) != 0) return 1;
  // Unescaping the file name too lets it come in either form: with '.', both "a.c" and "a.2Ec"
  // match a first name stored as "a.2Ec".
  char* wanted = ST_UnescapeXofName(fileName, nullptr, magic[0]);
  int result = strcmp(first, wanted) == 0 ? 0 : 1;
  gen_hook_free(first);
  gen_hook_free(wanted);
  return result;
}

char* ST_EncodeNameStamp(const char* name, STTime stamp) {
  if (name == nullptr) return nullptr;
  char* buf = new_buffer(escaped_length(name) + 2 + 8 + 1);
  char* out = put_escaped(buf, name, '.');
  out = put_pair(out, '.');
  put_stamp(out, stamp);
  return buf;
}

int ST_DecodeNameStamp(const char* text, char** name, STTime* stamp) {
  if (name != nullptr) *name = nullptr;
  if (stamp != nullptr) *stamp = 0;
  // The first ".." is the separator, as an escaped name has a digit after each '.'.
  // "a.2Ec..0000001f" gives "a.c" and 31.
  const char* p = text ? strstr(text, "..") : nullptr;
  if (p == nullptr) return 1;
  set_out(name, ST_UnescapeXofName(text, p, '.'));
  if (stamp != nullptr) *stamp = read_stamp(p + 2);
  return 0;
}

char* ST_EncodePrefixedName(const char* name, const char* prefix, char delimiter) {
  if (name == nullptr || prefix == nullptr) return nullptr;
  // The last two bytes are the closing delimiter and the terminator. The prefix is copied
  // unescaped: "p" and "a.c" with '.' give "p..a.2Ec.".
  char* buf = new_buffer(strlen(prefix) + 2 + escaped_length(name) + 1 + 1);
  char* out = put_text(buf, prefix);
  out = put_pair(out, delimiter);
  out = put_escaped(out, name, delimiter);
  *out = delimiter;
  return buf;
}

char* ST_EncodePrefixedNamePair(const char* name, const char* middle,
                                const char* prefix, char delimiter) {
  if (name == nullptr || middle == nullptr || prefix == nullptr) return nullptr;
  char* buf = new_buffer(strlen(prefix) + 2 + strlen(middle) + 2 +
                         escaped_length(name) + 1 + 1);
  char* out = put_text(buf, prefix);
  out = put_pair(out, delimiter);
  // middle goes in as it stands, like prefix; name alone is escaped.
  out = put_text(out, middle);
  out = put_pair(out, delimiter);
  out = put_escaped(out, name, delimiter);
  *out = delimiter;
  return buf;
}

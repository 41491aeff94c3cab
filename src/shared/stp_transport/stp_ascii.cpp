// The ascii body of control, command and ascii messages: items of key ':'
// value separated by spaces, with quoted strings, groups "{ }" and arrays
// "(count )[ ]".
//
// The reader's cursor is the buffer's read position; `asciiScope` is the
// start of the unread part of the current scope.  Every scan stops at
// `write` or at a zero byte, whichever comes first, so a received body that
// does not end in a zero word cannot lead a reader past the packet.

#include <cstdio>
#include <cstring>

#include "gen_out.h"
#include "stp_bmsg.h"

// ---------------------------------------------------------------------------
// Writers

void STPMessage::putAsciiKey(const char* key) {
  // The key goes out as it stands, without escaping, so it must hold no space, colon or bracket of
  // its own. The value writers add the trailing space that separates items.
  putText(key);
  MarshalBuffer::putU8(':');
}

// A null pointer becomes the bare word null, which readAsciiQuoted turns back into a null pointer,
// while an empty string becomes a pair of quotes. Quote, backslash and newline are escaped so that
// skipQuoted finds the true closing quote: the characters a"b are written as "a\"b".
void STPMessage::putAsciiEscaped(const char* text) {
  if (!text) {
    putText("null ");
    return;
  }
  MarshalBuffer::putU8('"');
  for (const char* p = text; *p; p++) {
    if (*p == '\\' || *p == '"') {
      MarshalBuffer::putU8('\\');
      MarshalBuffer::putU8(uint8_t(*p));
    } else if (*p == '\n') {
      MarshalBuffer::putU8('\\');
      MarshalBuffer::putU8('n');
    } else {
      MarshalBuffer::putU8(uint8_t(*p));
    }
  }
  putText("\" ");
}

void STPMessage::putAsciiIntValue(uint32_t value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%x ", value);
  putText(buf);
}

void STPMessage::putAsciiInt64Value(uint64_t value) {
  char buf[32];
  // The low half is padded to eight digits because the two halves are printed side by side:
  // 0x100000002 gives 1 and 00000002, where an unpadded low half would read back as 0x12.
  std::snprintf(buf, sizeof buf, "0x%x%08x ", unsigned(value >> 32),
                unsigned(value & 0xFFFFFFFFu));
  putText(buf);
}

void STPMessage::putAsciiInt(const char* key, uint32_t value) {
  putAsciiKey(key);
  putAsciiIntValue(value);
}

void STPMessage::putAsciiInt64(const char* key, uint64_t value) {
  putAsciiKey(key);
  putAsciiInt64Value(value);
}

void STPMessage::putAsciiQuoted(const char* key, const char* text) {
  putAsciiKey(key);
  putAsciiEscaped(text);
}

// The text is written without quotes, so a space inside it would end the word for the readers.
void STPMessage::putAsciiWord(const char* key, const char* text) {
  putAsciiKey(key);
  putAsciiWordValue(text);
}

// Unlike putAsciiQuoted this adds no escapes. The text must already carry them, or an inner quote
// ends the value early.
void STPMessage::putAsciiFormat(const char* key, const char* text) {
  putAsciiKey(key);
  putAsciiRawQuotedValue(text);
}

void STPMessage::beginAsciiArrayValue(int32_t count) {
  // A negative count leaves the count prefix out, and enterBracket then reports a count of 0 for
  // the array. A count of 3 writes "(0x3 )[ ".
  if (count >= 0) {
    char buf[20];
    std::snprintf(buf, sizeof buf, "(0x%x )", unsigned(count));
    putText(buf);
  }
  putText("[ ");
}

void STPMessage::beginAsciiArray(const char* key, int32_t count) {
  putAsciiKey(key);
  beginAsciiArrayValue(count);
}

// The leading space keeps the closer apart from a bare word written just before it, since the word
// readers stop only at a space.
void STPMessage::endAsciiArray() { putText(" ] "); }

void STPMessage::beginAsciiGroup(const char* key) {
  putAsciiKey(key);
  putText("{ ");
}

void STPMessage::beginAsciiGroupValue() { putText("{ "); }

void STPMessage::endAsciiGroup() { putText(" } "); }

void STPMessage::putAsciiWordValue(const char* text) {
  if (text && *text) putText(text);
  MarshalBuffer::putU8(' ');
}

void STPMessage::putAsciiQuotedValue(const char* text) { putAsciiEscaped(text); }

void STPMessage::putAsciiRawQuotedValue(const char* text) {
  MarshalBuffer::putU8('"');
  if (text && *text) putText(text);
  putText("\" ");
}

void STPMessage::putAsciiText(const char* text) {
  if (text && *text) putText(text);
}

// The length rules here, not a zero byte, so the bytes need no terminator. The byte order flag is
// put back afterwards because later binary fields depend on it.
void STPMessage::putAsciiBytes(const char* text, int32_t length) {
  if (!text || length <= 0) return;
  bool lwf = lowWordFirst;
  lowWordFirst = 0;  // raw bytes carry no element-size byte
  MarshalBuffer::putArray(text, length, 1);
  lowWordFirst = lwf;
}

// ---------------------------------------------------------------------------
// Plain-text scanning

char* STPMessage::skipAsciiSpaces(char* p) {
  while (p < textEnd() && *p == ' ') p++;
  return p;
}

char* STPMessage::skipToAsciiValue(char* p) {
  while (!atTextEnd(p) && *p != ':') p++;
  if (atTextEnd(p)) return p;
  return skipAsciiSpaces(p + 1);
}

// p is on an opening double quote; the result is past the closing one (or
// at the end of the text).  *contentEnd, when asked, is where the quoted
// characters end.
char* STPMessage::skipQuoted(char* p, char** contentEnd) {
  // An escape pair is passed as a unit, so an escaped quote does not close the string. A backslash
  // before any other character counts as an ordinary character and the scan moves on by one.
  p++;
  while (!atTextEnd(p)) {
    if (*p == '\\' && p + 1 < textEnd() &&
        (p[1] == '\\' || p[1] == '"' || p[1] == 'n')) {
      p += 2;
    } else if (*p == '"') {
      if (contentEnd) *contentEnd = p;
      return p + 1;
    } else {
      p++;
    }
  }
  if (contentEnd) *contentEnd = p;
  return p;
}

// p is on '{' or '['; the result is past the matching closer.  Nesting is
// counted rather than recursed, so deep hostile nesting costs no stack.
char* STPMessage::skipBracketed(char* p) {
  int64_t depth = 0;
  while (!atTextEnd(p)) {
    char c = *p;
    // Quoted strings are jumped whole, so brackets inside them do not change the depth. Both kinds
    // of bracket share one counter.
    if (c == '"') {
      p = skipQuoted(p);
      continue;
    }
    if (c == '{' || c == '[') {
      depth++;
    } else if (c == '}' || c == ']') {
      if (--depth <= 0) return p + 1;
    }
    p++;
  }
  return p;
}

// Passes an optional count prefix, then a string, a bracketed value or a bare word, and the spaces
// behind it. On "(0x2 )[ 1 2 ] b:3" the result is at b. When p is on a closer nothing is passed
// and p comes back unchanged, which callers that loop must handle.
char* STPMessage::skipAsciiValue(char* p) {
  if (!atTextEnd(p) && *p == '(') {
    while (!atTextEnd(p) && *p != ')') p++;
    if (!atTextEnd(p)) p++;
    p = skipAsciiSpaces(p);
  }
  if (atTextEnd(p)) return p;
  if (*p == '"') {
    p = skipQuoted(p);
  } else if (*p == '{' || *p == '[') {
    p = skipBracketed(p);
  } else {
    while (!atTextEnd(p) && *p != ' ' && *p != '}' && *p != ']') p++;
  }
  return skipAsciiSpaces(p);
}

// Passes one item of a scope: key ':' value, or a bare value.
char* STPMessage::skipItem(char* p) {
  // The colon counts as a key's end only if no space, quote or bracket comes first. In "0x1 b:0x2"
  // the scan breaks at the space, so just 0x1 is passed as a bare value and b stays for the next
  // call.
  for (char* q = p; !atTextEnd(q); q++) {
    char c = *q;
    if (c == ':') return skipAsciiValue(skipAsciiSpaces(q + 1));
    if (c == ' ' || c == '{' || c == '}' || c == '[' || c == ']' || c == '"' ||
        c == '(')
      break;
  }
  char* next = skipAsciiValue(p);
  // A stray closer of the wrong kind would stop the scan for good.
  if (next == p) next = skipAsciiSpaces(p + 1);
  return next;
}

void STPMessage::parkAtEnd() {
  // On the closing zero word when the body has one, else at the end.
  rewindFromEnd(4);
  for (uint8_t* p = read; p < write; p++) {
    if (*p != 0) {
      read = write;
      break;
    }
  }
  asciiScope = reinterpret_cast<char*>(read);
}

// ---------------------------------------------------------------------------
// Readers

char* STPMessage::findAsciiField(const char* key) {
  if (!key) key = "";
  size_t klen = std::strlen(key);
  // The search starts at the unread part of the scope, not at the cursor, so keys may be asked for
  // in any order. Spaces are skipped on both sides because a value reader may leave the cursor on
  // the space before the next item, and the two places must still compare equal.
  char* s = skipAsciiSpaces(asciiScope ? asciiScope : getAsciiCursor());
  char* c = skipAsciiSpaces(getAsciiCursor());
  bool atStart = (s == c);
  setCursor(s);
  char* p = s;
  if (!atTextEnd(p) && *p == ']') return nullptr;
  for (;;) {
    p = skipAsciiSpaces(p);
    if (atTextEnd(p) || *p == '}') return nullptr;
    // Requiring more than klen bytes makes the colon test stay inside the text, and the colon
    // itself rules out longer keys: asking for ab does not match abc:1.
    if (size_t(textEnd() - p) > klen && std::memcmp(p, key, klen) == 0 &&
        p[klen] == ':') {
      char* v = skipAsciiSpaces(p + klen + 1);
      setCursor(v);
      // Only a match on the first unread item moves the scope on. In "a:1 b:2", reading a first
      // moves the scope to b, so fields read in order are not scanned twice; reading b first
      // leaves the scope at a, which can still be found.
      if (atStart) asciiScope = skipAsciiValue(v);
      return v;
    }
    atStart = false;
    while (!atTextEnd(p) && *p != ':') p++;
    if (atTextEnd(p)) return nullptr;
    p = skipAsciiValue(skipAsciiSpaces(p + 1));
    if (!atTextEnd(p) && *p == ']') return nullptr;
  }
}

// Reads an optional sign, then hex after 0x or else decimal, stopping at the first character that
// is no digit. With no digits the result is 0, and larger numbers wrap instead of failing.
uint64_t STPMessage::parseInt(bool wide) {
  char* p = skipAsciiSpaces(getAsciiCursor());
  bool neg = false;
  if (!atTextEnd(p) && (*p == '-' || *p == '+')) {
    neg = *p == '-';
    p++;
  }
  uint64_t v = 0;
  if (!atTextEnd(p) && *p == '0' && p + 1 < textEnd() && (p[1] == 'x' || p[1] == 'X')) {
    p += 2;
    for (; !atTextEnd(p); p++) {
      char ch = *p;
      int d;
      if (ch >= '0' && ch <= '9') d = ch - '0';
      else if (ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
      else if (ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
      else break;
      v = v * 16 + uint64_t(d);
    }
  } else {
    for (; !atTextEnd(p) && *p >= '0' && *p <= '9'; p++) v = v * 10 + uint64_t(*p - '0');
  }
  if (!wide) v &= 0xFFFFFFFFu;
  if (neg) v = 0 - v;
  // Negation is done in 64 bits, so the narrow form is masked again: "-1" becomes 0xFFFFFFFF.
  if (!wide) v &= 0xFFFFFFFFu;
  setCursor(p);
  return v;
}

uint32_t STPMessage::readAsciiInt() { return uint32_t(parseInt(false)); }
uint64_t STPMessage::readAsciiInt64() { return parseInt(true); }

char* STPMessage::readAsciiQuoted() {
  char* p = skipAsciiSpaces(getAsciiCursor());
  if (atTextEnd(p) || *p != '"') {
    // The word null is consumed, so the next read starts behind it. Any other unquoted value
    // leaves the cursor where it was.
    if (size_t(textEnd() - p) >= 4 && std::memcmp(p, "null", 4) == 0) {
      p += 4;
      if (!atTextEnd(p) && *p == ' ') p++;
      setCursor(p);
    }
    return nullptr;
  }
  char* start = p + 1;
  char* stop = start;
  char* close = skipQuoted(p, &stop);
  // Unescape into a new string.
  size_t n = size_t(stop - start);
  // Unescaping can only shorten the text, so n + 1 bytes are enough, and the zero fill supplies
  // the terminator. The caller owns the new string.
  char* out = static_cast<char*>(gen_hook_calloc(1, n + 1));
  size_t o = 0;
  for (char* q = start; q < stop; q++) {
    if (*q == '\\' && q + 1 < stop) {
      q++;
      out[o++] = (*q == 'n') ? '\n' : *q;
    } else {
      out[o++] = *q;
    }
  }
  setCursor(close);
  return out;
}

uint32_t STPMessage::getAsciiInt(const char* key) {
  if (!findAsciiField(key)) return 0;
  return readAsciiInt();
}

uint64_t STPMessage::getAsciiInt64(const char* key) {
  if (!findAsciiField(key)) return 0;
  return readAsciiInt64();
}

char* STPMessage::getAsciiQuoted(const char* key) {
  char* v = findAsciiField(key);
  if (!v || atTextEnd(v) || *v != '"') return nullptr;
  return readAsciiQuoted();
}

namespace {
const char kEmpty[] = "";
}

// The result points into the buffer and has no terminator, so the caller must use the length and
// must not keep the pointer once the storage can move.
const char* STPMessage::getAsciiWord(const char* key, int32_t* length) {
  char* v = findAsciiField(key);
  if (!v) {
    if (length) *length = 0;
    return kEmpty;
  }
  char* q = v;
  while (!atTextEnd(q) && *q != ' ') q++;
  if (length) *length = int32_t(q - v);
  q = skipAsciiSpaces(q);
  setCursor(q);
  // Here the scope moves behind the word even when it was not the first item, so items passed over
  // on the way can no longer be found by key.
  asciiScope = q;
  return v;
}


// Escapes stay in the returned characters, as nothing is copied. Use getAsciiQuoted when the plain
// text is needed.
const char* STPMessage::getAsciiQuotedInPlace(const char* key, int32_t* length) {
  char* v = findAsciiField(key);
  if (!v || atTextEnd(v) || *v != '"') {
    if (length) *length = 0;
    return kEmpty;
  }
  char* stop = v + 1;
  char* close = skipQuoted(v, &stop);
  if (length) *length = int32_t(stop - (v + 1));
  setCursor(close);
  return v + 1;
}

const char* STPMessage::nextAsciiWord(int32_t* length) {
  char* p = skipAsciiSpaces(getAsciiCursor());
  char* q = p;
  while (!atTextEnd(q) && *q != ' ') q++;
  if (length) *length = int32_t(q - p);
  q = skipAsciiSpaces(q);
  setCursor(q);
  asciiScope = q;
  return p;
}

// Leaves the cursor on the word and moves just the scope, so a second call returns the same word,
// while a search by key starts behind it.
const char* STPMessage::firstAsciiWord(int32_t* length) {
  char* p = skipAsciiSpaces(getAsciiCursor());
  char* q = p;
  while (!atTextEnd(q) && *q != ' ') q++;
  if (length) *length = int32_t(q - p);
  asciiScope = skipAsciiSpaces(q);
  return p;
}

const char* STPMessage::nextAsciiQuotedInPlace(int32_t* length) {
  char* p = skipAsciiSpaces(getAsciiCursor());
  if (atTextEnd(p) || *p != '"') {
    if (length) *length = 0;
    return kEmpty;
  }
  char* stop = p + 1;
  char* close = skipQuoted(p, &stop);
  if (length) *length = int32_t(stop - (p + 1));
  const char* r = p + 1;
  char* after = skipAsciiSpaces(close);
  setCursor(after);
  asciiScope = after;
  return r;
}

// Walks a scope item by item. The key is not terminated; it ends at the colon, and for a bare
// value key and result are the same place. A closer gives null and is not consumed, so that
// closeBracket can still find it.
char* STPMessage::nextAsciiItem(char** key) {
  char* p = skipAsciiSpaces(asciiScope ? asciiScope : getAsciiCursor());
  if (key) *key = nullptr;
  if (atTextEnd(p) || *p == ']' || *p == '}') return nullptr;
  if (key) *key = p;
  char* q = p;
  while (!atTextEnd(q) && *q != ':' && *q != ' ') q++;
  char* value = (!atTextEnd(q) && *q == ':') ? skipAsciiSpaces(q + 1) : p;
  setCursor(value);
  // The scope passes the whole item before the caller looks at the value, so a nested group may be
  // left unread or half read without disturbing the next call.
  asciiScope = skipItem(p);
  return value;
}

char* STPMessage::nextAsciiValue() {
  char* p = skipAsciiSpaces(asciiScope ? asciiScope : getAsciiCursor());
  if (atTextEnd(p) || *p == ']' || *p == '}') return nullptr;
  setCursor(p);
  char* next = skipAsciiValue(p);
  if (next == p) next = skipAsciiSpaces(p + 1);
  asciiScope = next;
  return p;
}

// Enters the array or group whose value starts at v; parks the reader at the
// end when v is absent or not of that form.
uint32_t STPMessage::enterBracket(char* v, char open, char** saved,
                                  bool withCount) {
  // By now findAsciiField or nextAsciiValue may have moved the scope behind this very value, so
  // the saved place is where the outer scope goes on after the close.
  if (saved) *saved = asciiScope;
  uint32_t count = 0;
  if (v && withCount && !atTextEnd(v) && *v == '(') {
    // The count is read as an unsigned number with the 0x and leading-0
    // prefixes of the usual notation.
    char* p = skipAsciiSpaces(v + 1);
    // A leading 0 without x means octal here, unlike in parseInt: "(010 )" is 8, "(10 )" is 10 and
    // "(0x10 )" is 16.
    if (!atTextEnd(p) && *p == '0' && p + 1 < textEnd() && p[1] != 'x' &&
        p[1] != 'X') {
      for (; !atTextEnd(p) && *p >= '0' && *p <= '7'; p++)
        count = count * 8 + uint32_t(*p - '0');
      setCursor(p);
    } else {
      setCursor(p);
      count = readAsciiInt();
    }
    p = skipAsciiSpaces(getAsciiCursor());
    if (!atTextEnd(p) && *p == ')') p = skipAsciiSpaces(p + 1);
    else p = nullptr;
    v = p;
    if (!v || atTextEnd(v) || *v != open) {
      parkAtEnd();
      return count;
    }
  } else if (v && !atTextEnd(v) && *v == open && withCount) {
    // An array without a count is still entered but reports 0, so 0 does not prove it empty;
    // nextAsciiValue returning null does.
    char* inner = skipAsciiSpaces(v + 1);
    if (!atTextEnd(inner) && *inner != ']')
      gen_warning("unspecified stp ascii array size");
  }
  if (!v || atTextEnd(v) || *v != open) {
    parkAtEnd();
    return 0;
  }
  char* inside = skipAsciiSpaces(v + 1);
  setCursor(inside);
  asciiScope = inside;
  return count;
}

uint32_t STPMessage::openAsciiArray(const char* key, char** saved) {
  char* v = findAsciiField(key);
  return enterBracket(v, '[', saved, true);
}

// Opens an array at the cursor, such as an element that nextAsciiValue has just returned.
uint32_t STPMessage::openAsciiArrayValue(char** saved) {
  char* v = skipAsciiSpaces(getAsciiCursor());
  return enterBracket(v, '[', saved, true);
}

void STPMessage::openAsciiGroup(const char* key, char** saved) {
  char* v = findAsciiField(key);
  enterBracket(v, '{', saved, false);
}

void STPMessage::openAsciiGroupValue(char** saved) {
  char* v = skipAsciiSpaces(getAsciiCursor());
  enterBracket(v, '{', saved, false);
}

// Enters a group with no saved scope, so it suits a group that is read to the end of the message
// and not closed.
void STPMessage::enterAsciiGroup() {
  char* keep = asciiScope;
  char* v = skipAsciiSpaces(getAsciiCursor());
  if (!atTextEnd(v) && *v == '{') {
    enterBracket(v, '{', nullptr, false);
  } else {
    asciiScope = keep;
    parkAtEnd();
  }
}

void STPMessage::closeBracket(char close, char* saved) {
  // Unread items are skipped from the scope on, so a reader may close early. After a group that
  // was the first unread item, cursor and saved scope meet again and reading in order continues.
  char* p = asciiScope ? asciiScope : getAsciiCursor();
  for (;;) {
    p = skipAsciiSpaces(p);
    if (atTextEnd(p)) {
      parkAtEnd();
      // This must follow parkAtEnd, which overwrites the scope. It also makes an open and close
      // pair harmless for an absent field: the outer scope comes back and its other keys can still
      // be found.
      asciiScope = saved;
      return;
    }
    if (*p == close) {
      char* after = skipAsciiSpaces(p + 1);
      setCursor(after);
      asciiScope = saved;
      return;
    }
    p = skipItem(p);
  }
}

void STPMessage::closeAsciiArray(char* saved) { closeBracket(']', saved); }
void STPMessage::closeAsciiGroup(char* saved) { closeBracket('}', saved); }

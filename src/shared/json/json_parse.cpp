// JSON reader and writer (see json_parse.h).
//
// Nodes, texts, keys and members come from the C library's allocator and a
// failed allocation ends the process through the out-of-memory exit; the
// pointer arrays of objects and arrays come from the allocation hooks.
#include "json_parse.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gen_mem.h"
#include "gen_out.h"
#include "ut_string.h"
#include "ut_textbuffer.h"

namespace {

// Asks for at least one byte, because malloc(0) may answer null and would then pass for an
// exhausted heap.
void *must_malloc(size_t size) {
  void *p = std::malloc(size ? size : 1);
  if (!p) gen_out_of_memory(size);
  return p;
}

// Null stays null, so a string node can carry a null text; json_write_string prints such a text as
// "(null)".
char *copy_text(const char *s) {
  if (!s) return nullptr;
  const size_t n = std::strlen(s) + 1;
  char *p = static_cast<char *>(must_malloc(n));
  std::memcpy(p, s, n);
  return p;
}

JsonValue *new_node(uint32_t type) {
  JsonValue *v = static_cast<JsonValue *>(must_malloc(sizeof(JsonValue)));
  std::memset(v, 0, sizeof *v);
  v->type = type;
  return v;
}

// Starts with four pointer slots from the allocation hooks. json_free returns them through
// gen_hook_free, while the node itself goes back through free; the two must not be mixed.
JsonValue *new_container(uint32_t type) {
  JsonValue *v = new_node(type);
  v->payload.bits = 0;
  void *slots = gen_hook_calloc(4, sizeof(void *));
  if (type == JSON_OBJECT)
    v->payload.members = static_cast<JsonMember **>(slots);
  else
    v->payload.elements = static_cast<JsonValue **>(slots);
  v->capacity = 4;
  return v;
}

// Makes room for one more pointer in an object or array.
void grow(JsonValue *v) {
  // count is the number of slots in use, so there is nothing to do until it reaches capacity.
  // Capacities run 4, 8, 16 and so on.
  if (v->count < v->capacity) return;
  const uint32_t cap = v->capacity ? v->capacity * 2 : 4;
  // Doubling a capacity of 2^31 wraps to 0 in 32 bits; this catches it before the slots would be
  // reallocated too small.
  if (cap <= v->capacity) gen_out_of_memory(UINT64_MAX);
  void *old = v->type == JSON_OBJECT ? static_cast<void *>(v->payload.members)
                                     : static_cast<void *>(v->payload.elements);
  void *slots = gen_reallocarray(old, cap, sizeof(void *));
  if (v->type == JSON_OBJECT)
    v->payload.members = static_cast<JsonMember **>(slots);
  else
    v->payload.elements = static_cast<JsonValue **>(slots);
  v->capacity = cap;
}

// Copies the key but takes over the value. It doesn't look for an existing key, so callers that
// need unique keys must search first.
void append_member(JsonValue *object, const char *key, JsonValue *value) {
  grow(object);
  JsonMember *m = static_cast<JsonMember *>(must_malloc(sizeof(JsonMember)));
  m->key = copy_text(key);
  m->value = value;
  object->payload.members[object->count++] = m;
}

bool is_object(const JsonValue *v) { return v && v->type == JSON_OBJECT; }
bool is_array(const JsonValue *v) { return v && v->type == JSON_ARRAY; }

// ---------------------------------------------------------------------------
// Parser

void add_error(JsonParser &p, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Adds a message below those already recorded, so the innermost cause comes first and the
// enclosing levels follow. The message built before is copied into the new one and then freed.
void add_error(JsonParser &p, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  char *msg = gen_vmprintf(format, ap);
  va_end(ap);
  char *line = p.error ? gen_mprintf("%s\nError: %s", p.error, msg)
                       : gen_mprintf("Error: %s", msg);
  std::free(msg);
  std::free(p.error);
  p.error = line;
  // Counts recorded messages, not lines of input; parse_part compares the count to notice errors
  // inside a value.
  ++p.lines;
}

// Parses a value and tells whether it failed: no value, or an error
// recorded inside it (a container then hands back what it had).
JsonValue *parse_value(JsonParser &p);
// A non-null result alone doesn't prove success: for "[1,]" parse_array answers the array holding
// 1 and records an error. The raised message count exposes that, and the caller still has to store
// or free the partial value.
JsonValue *parse_part(JsonParser &p, bool *failed) {
  const int before = p.lines;
  JsonValue *v = parse_value(p);
  *failed = !v || p.lines != before;
  return v;
}

bool at_end(const JsonParser &p) { return p.cursor >= p.end; }

void skip_white(JsonParser &p) {
  while (!at_end(p) && (*p.cursor == ' ' || *p.cursor == '\t' || *p.cursor == '\r' ||
                        *p.cursor == '\n'))
    ++p.cursor;
}


// Reads integers only. A fraction or exponent is left at the cursor for the caller, so "[1.5]"
// yields 1 and then an error about '.' after a value.
JsonValue *parse_number(JsonParser &p) {
  const bool negative = *p.cursor == '-';
  if (negative) ++p.cursor;
  if (at_end(p) || *p.cursor < '0' || *p.cursor > '9') {
    // A minus sign without digits: reported like any other misplaced byte.
    if (negative) --p.cursor;
    add_error(p, "unexpected character '%c', expected a value, got: '%s'", *p.cursor, p.cursor);
    return nullptr;
  }
  uint64_t mag = 0;
  while (!at_end(p) && *p.cursor >= '0' && *p.cursor <= '9') {
    const unsigned d = static_cast<unsigned>(*p.cursor - '0');
    // Tests before multiplying. 0x1999999999999999 * 10 is 0xFFFFFFFFFFFFFFFA, which leaves room
    // for a last digit up to 5; a digit of 6 or more, or any larger magnitude, would overflow 64
    // bits.
    if (mag >= 0x199999999999999AULL || (mag == 0x1999999999999999ULL && d >= 6)) {
      add_error(p, "integer value out of range");
      return nullptr;
    }
    mag = mag * 10 + d;
    ++p.cursor;
  }
  // A negative number may reach 2^63 in magnitude, which is exactly INT64_MIN.
  if (negative && mag > (uint64_t{1} << 63)) {
    add_error(p, "negative integer value out of range");
    return nullptr;
  }
  // Positive values above INT64_MAX are accepted and stored by their bit pattern:
  // 18446744073709551615 becomes -1, and json_array_extract_u64 turns it back. Negating in
  // unsigned arithmetic avoids signed overflow for INT64_MIN.
  return json_new_int(static_cast<int64_t>(negative ? uint64_t{0} - mag : mag));
}

// parse_value calls this only on 't', 'f' or 'n'. The remaining length is checked before each
// memcmp, so a cut-off word at the end of the text isn't read past.
JsonValue *parse_literal(JsonParser &p) {
  const size_t left = static_cast<size_t>(p.end - p.cursor);
  const char c = *p.cursor;
  if (c == 'n') {
    if (left >= 4 && std::memcmp(p.cursor, "null", 4) == 0) {
      p.cursor += 4;
      return json_new_null();
    }
    add_error(p, "unable to parse null, got '%s'", p.cursor);
    return nullptr;
  }
  if (left >= 4 && std::memcmp(p.cursor, "true", 4) == 0) {
    p.cursor += 4;
    return json_new_bool(1);
  }
  if (left >= 5 && std::memcmp(p.cursor, "false", 5) == 0) {
    p.cursor += 5;
    return json_new_bool(0);
  }
  add_error(p, "unable to parse Boolean, got '%s'", p.cursor);
  return nullptr;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The cursor is on the opening quote; answers a malloc'd text or NULL.
char *parse_string_text(JsonParser &p) {
  // Steps over the opening quote. On success the cursor ends just past the closing one; without a
  // closing quote an error is recorded and null returned.
  ++p.cursor;
  std::string out;
  while (!at_end(p)) {
    char c = *p.cursor++;
    if (c == '"') return copy_text(out.c_str());
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    // A backslash as the very last byte has nothing to escape and ends up as an unterminated
    // string.
    if (at_end(p)) break;
    c = *p.cursor++;
    switch (c) {
      case 'n': out.push_back('\n'); break;
      case 'f': out.push_back('\f'); break;
      case 'b': out.push_back('\b'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        int v = 0;
        bool four = p.end - p.cursor >= 4;
        for (int i = 0; four && i < 4; ++i) {
          const int h = hex_value(p.cursor[i]);
          if (h < 0) four = false;
          v = v * 16 + h;
        }
        if (!four) {
          out.push_back('u');
          break;
        }
        p.cursor += 4;
        // Only the low 8 bits are kept; a zero byte adds nothing.
        if (v & 0xFF) out.push_back(static_cast<char>(v & 0xFF));
        break;
      }
      // Covers the quote, backslash and slash, which stand for themselves, and keeps the character
      // of any unknown escape without its backslash.
      default: out.push_back(c); break;
    }
  }
  add_error(p, "unterminated string constant");
  return nullptr;
}

// Answers the array even after an error, holding what was read so far. The recorded message is the
// only sign of failure, and json_parse later frees the whole tree.
JsonValue *parse_array(JsonParser &p) {
  ++p.cursor;
  JsonValue *array = json_new_array();
  // The state decides which punctuation is allowed: "[]" closes in kStart, "[1,]" fails in
  // kAfterComma and "[,1]" fails in kStart.
  enum { kStart, kAfterValue, kAfterComma } state = kStart;
  for (;;) {
    skip_white(p);
    if (at_end(p)) {
      add_error(p, "unexpected end of input while parsing array");
      return array;
    }
    const char c = *p.cursor;
    if (c == ']' && state != kAfterComma) {
      ++p.cursor;
      return array;
    }
    if (c == ',' && state == kAfterValue) {
      ++p.cursor;
      state = kAfterComma;
      continue;
    }
    if (state == kAfterComma && (c == ',' || c == ']')) {
      add_error(p, "unexpected '%c' after comma in array contents, got '%s'", c, p.cursor);
      return array;
    }
    if (state == kStart && c == ',') {
      add_error(p, "unexpected '%c' at beginning of array contents, got '%s'", c, p.cursor);
      return array;
    }
    // From here on only kStart and kAfterComma remain, the two states in which a value may begin.
    if (state == kAfterValue) {
      add_error(p, "unexpected '%c' after value in array contents, got '%s'", c, p.cursor);
      return array;
    }
    bool failed = false;
    JsonValue *v = parse_part(p, &failed);
    // Stores even a partial value from a failed parse, so the array owns it and it is freed with
    // the rest.
    if (v) json_array_append(array, v);
    if (failed) return array;  // the error ends every enclosing construct
    state = kAfterValue;
  }
}

JsonValue *parse_object(JsonParser &p) {
  ++p.cursor;
  JsonValue *object = json_new_object();
  enum { kStart, kAfterName, kAfterColon, kAfterValue, kAfterComma } state = kStart;
  // Owned by this loop from the moment the name is read until the member is set. Each exit in
  // between must free it, and it is reset to null afterwards so that the exit at the end of input
  // can free it in any state.
  char *name = nullptr;
  for (;;) {
    skip_white(p);
    if (at_end(p)) {
      add_error(p, "unexpected end of input while parsing object");
      std::free(name);
      return object;
    }
    const char c = *p.cursor;
    switch (state) {
      case kStart:
      case kAfterComma:
        if (c == '"') {
          name = parse_string_text(p);
          // parse_string_text has already recorded the error, so none is added here.
          if (!name) return object;
          state = kAfterName;
        } else if (c == '}' && state == kStart) {
          ++p.cursor;
          return object;
        } else {
          add_error(p, state == kStart
                           ? "unexpected '%c' at beginning of object contents, got '%s'"
                           : "unexpected '%c' after comma in object contents, got '%s'",
                    c, p.cursor);
          return object;
        }
        break;
      case kAfterName:
        if (c != ':') {
          add_error(p, "expected '%c' %s, got '%s'", ':', "after name in object contents",
                    p.cursor);
          std::free(name);
          return object;
        }
        ++p.cursor;
        state = kAfterColon;
        break;
      case kAfterColon: {
        if (c == ',' || c == '}') {
          add_error(p, "unexpected '%c' after colon in object contents, got '%s'", c, p.cursor);
          std::free(name);
          return object;
        }
        bool failed = false;
        JsonValue *v = parse_part(p, &failed);
        // A repeated key replaces the earlier value, so {"a":1,"a":2} gives one member with 2.
        // When failed is set, json_object_set isn't reached, and when it refuses it doesn't take
        // v; either way v still belongs to this function and is freed below.
        if (failed || !json_object_set(object, name, v)) {
          // Each enclosing object adds its own message, so an error under "b" inside "a" names 'b'
          // first and then 'a', which traces the path outward.
          add_error(p, "failed to set '%s' property in object", name);
          json_free(v);
          std::free(name);
          // Stop here: going on would report the rest of the text again at
          // every enclosing level.
          return object;
        }
        std::free(name);
        name = nullptr;
        state = kAfterValue;
        break;
      }
      case kAfterValue:
        if (c == ',') {
          ++p.cursor;
          state = kAfterComma;
        } else if (c == '}') {
          ++p.cursor;
          return object;
        } else {
          add_error(p, "unexpected '%c' after value in object contents, got '%s'", c, p.cursor);
          return object;
        }
        break;
    }
  }
}

// Picks the parser from the first byte after white space. Null always comes with a recorded error,
// while a container may come back non-null together with one.
JsonValue *parse_value(JsonParser &p) {
  skip_white(p);
  if (at_end(p)) {
    add_error(p, "unexpected end of input, expected a value");
    return nullptr;
  }
  const char c = *p.cursor;
  if ((c >= '0' && c <= '9') || c == '-') return parse_number(p);
  if (c == 't' || c == 'f' || c == 'n') return parse_literal(p);
  if (c == '"') {
    char *text = parse_string_text(p);
    // The node takes over the malloc'd text without another copy.
    return text ? json_new_string_take(text) : nullptr;
  }
  if (c == '[' || c == '{') {
    // Text from the debugger may nest without bound; the stack may not.
    if (p.depth >= kJsonMaxDepth) {
      add_error(p, "nesting too deep (more than %d levels of arrays and objects)", kJsonMaxDepth);
      return nullptr;
    }
    // depth counts the containers open at this moment, not those seen so far. Siblings don't add
    // up, because it drops again after both success and failure.
    ++p.depth;
    JsonValue *v = c == '[' ? parse_array(p) : parse_object(p);
    --p.depth;
    return v;
  }
  add_error(p, "unexpected character '%c', expected a value, got: '%s'", c, p.cursor);
  return nullptr;
}

// ---------------------------------------------------------------------------
// Writers

void write_spaces(UTTextBuffer &b, long n) {
  // Written in pieces of at most 32 blanks, so 40 goes out as 32 and then 8. Zero or a negative n
  // writes nothing.
  static const char kBlanks[] = "                                ";
  while (n > 0) {
    const int k = n > 32 ? 32 : static_cast<int>(n);
    b.appendN(kBlanks, k);
    n -= k;
  }
}

// A null pointer, a null node and any type not listed here, containers included, come out as null;
// both writers handle containers before calling this.
void write_scalar(UTTextBuffer &b, const JsonValue *v) {
  if (!v) {
    b.append("null");
    return;
  }
  switch (v->type) {
    case JSON_BOOL: b.append(v->payload.boolean ? "true" : "false"); break;
    case JSON_INT: {
      // The longest value, INT64_MIN, takes 20 characters with its sign, plus the closing zero.
      char buf[24];
      b.append(gen_str64(buf, v->payload.integer, 'd'));
      break;
    }
    case JSON_STRING: json_write_string(b, v->payload.string); break;
    default: b.append("null"); break;
  }
}

// Copies n elements from start on, and each must have exactly the given type. A mismatch stops the
// copy with false, but the elements before it are already in dst, so ignore dst after a failure.
// Asking for zero elements also answers false.
template <typename T, typename Get>
bool extract(const JsonValue *a, uint32_t start, T *dst, uint32_t n, uint32_t type, Get get) {
  if (!is_array(a) || !dst || n == 0) return false;
  // Adds in 64 bits: in 32 bits a start of 4294967295 with n = 2 would wrap to 1 and pass as in
  // range.
  if (static_cast<uint64_t>(start) + n > a->count) return false;
  for (uint32_t i = 0; i < n; ++i) {
    const JsonValue *e = a->payload.elements[start + i];
    if (!e || e->type != type) return false;
    dst[i] = get(e);
  }
  return true;
}

// Appends one new node for each source item behind what the array already holds. Unlike extract, n
// = 0 succeeds as long as src isn't null.
template <typename T, typename Make>
bool fill(JsonValue *a, const T *src, uint32_t n, Make make) {
  if (!is_array(a) || !src) return false;
  for (uint32_t i = 0; i < n; ++i) json_array_append(a, make(src[i]));
  return true;
}

// A missing key and a value of another type both answer null, so the typed getters can't tell them
// apart.
const JsonValue *member_of(const JsonValue *object, const char *key, uint32_t type) {
  JsonValue *v = nullptr;
  if (!json_object_get(object, key, &v) || !v || v->type != type) return nullptr;
  return v;
}

// Leaves *out untouched on failure, so a caller can preset a default. The stored 64-bit integer is
// converted to T by a plain cast.
template <typename T>
bool get_int_as(const JsonValue *object, const char *key, T *out) {
  const JsonValue *v = member_of(object, key, JSON_INT);
  if (!v || !out) return false;
  *out = static_cast<T>(v->payload.integer);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Parsing and freeing

JsonValue *json_parse(const char *text, UTString &error) {
  // A null text is parsed as an empty one and so ends in the error for missing input.
  JsonParser p;
  p.error = nullptr;
  p.start = text ? text : "";
  p.cursor = p.start;
  p.end = p.start + std::strlen(p.start);
  p.depth = 0;
  p.lines = 0;
  JsonValue *v = parse_value(p);
  // One recorded error discards the whole tree, partial containers included, so a caller gets
  // either a complete value or null with the messages in error.
  if (p.error) {
    error = p.error;
    std::free(p.error);
    json_free(v);
    return nullptr;
  }
  error.clear();
  return v;
}

void json_free(JsonValue *value) {
  // Iterative, so that a tree of any depth can be freed.
  std::vector<JsonValue *> pending;
  // Children are queued before their parent is freed, because the slots that point to them go with
  // it. A node must have a single owner; one stored in two containers would be freed twice.
  if (value) pending.push_back(value);
  while (!pending.empty()) {
    JsonValue *v = pending.back();
    pending.pop_back();
    if (v->type == JSON_STRING) {
      std::free(v->payload.string);
    } else if (v->type == JSON_OBJECT) {
      for (uint32_t i = 0; i < v->count; ++i) {
        JsonMember *m = v->payload.members[i];
        if (m->value) pending.push_back(m->value);
        std::free(m->key);
        std::free(m);
      }
      // The slot array came from the allocation hooks and must go back through them, unlike the
      // keys and members above.
      gen_hook_free(v->payload.members);
    } else if (v->type == JSON_ARRAY) {
      for (uint32_t i = 0; i < v->count; ++i)
        if (v->payload.elements[i]) pending.push_back(v->payload.elements[i]);
      gen_hook_free(v->payload.elements);
    }
    std::free(v);
  }
}

// ---------------------------------------------------------------------------
// Constructors

JsonValue *json_new_null() { return new_node(JSON_NULL); }

JsonValue *json_new_bool(uint8_t value) {
  JsonValue *v = new_node(JSON_BOOL);
  v->payload.boolean = value;
  return v;
}

JsonValue *json_new_int(int64_t value) {
  JsonValue *v = new_node(JSON_INT);
  v->payload.integer = value;
  return v;
}

JsonValue *json_new_string(const char *text) { return json_new_string_take(copy_text(text)); }

// text must come from malloc, or be null, because json_free releases it with free. The caller
// gives it up here.
JsonValue *json_new_string_take(char *text) {
  JsonValue *v = new_node(JSON_STRING);
  v->payload.string = text;
  return v;
}

JsonValue *json_new_array() { return new_container(JSON_ARRAY); }
JsonValue *json_new_object() { return new_container(JSON_OBJECT); }

// ---------------------------------------------------------------------------
// Arrays

bool json_array_append(JsonValue *array, JsonValue *value) {
  // On false the value still belongs to the caller; on true the array owns it. A JSON null needs a
  // node from json_new_null, since a null pointer is refused.
  if (!is_array(array) || !value) return false;
  grow(array);
  array->payload.elements[array->count++] = value;
  return true;
}

bool json_array_fill_i8(JsonValue *a, const int8_t *s, uint32_t n) {
  return fill(a, s, n, [](int8_t x) { return json_new_int(x); });
}
bool json_array_fill_u8(JsonValue *a, const uint8_t *s, uint32_t n) {
  return fill(a, s, n, [](uint8_t x) { return json_new_int(x); });
}
bool json_array_fill_i16(JsonValue *a, const int16_t *s, uint32_t n) {
  return fill(a, s, n, [](int16_t x) { return json_new_int(x); });
}
bool json_array_fill_i32(JsonValue *a, const int32_t *s, uint32_t n) {
  return fill(a, s, n, [](int32_t x) { return json_new_int(x); });
}
// Each value widens to int64_t, so 4294967295 stays positive.
bool json_array_fill_u32(JsonValue *a, const uint32_t *s, uint32_t n) {
  return fill(a, s, n, [](uint32_t x) { return json_new_int(x); });
}
bool json_array_fill_i64(JsonValue *a, const int64_t *s, uint32_t n) {
  return fill(a, s, n, [](int64_t x) { return json_new_int(x); });
}
bool json_array_fill_bool(JsonValue *a, const uint8_t *s, uint32_t n) {
  return fill(a, s, n, [](uint8_t x) { return json_new_bool(x); });
}
// Copies every text. A null entry becomes a string node with a null text, not a JSON null.
bool json_array_fill_string(JsonValue *a, const char *const *s, uint32_t n) {
  return fill(a, s, n, [](const char *x) { return json_new_string(x); });
}

// The extractors differ only in the type the stored 64-bit integer is cast to. For uint64_t the
// cast brings back values above INT64_MAX, which the parser stores as negative numbers.
#define JSON_EXTRACT_INT(name, T)                                                      \
  bool name(const JsonValue *a, uint32_t start, T *dst, uint32_t n) {                 \
    return extract(a, start, dst, n, JSON_INT,                                          \
                   [](const JsonValue *e) { return static_cast<T>(e->payload.integer); }); \
  }
JSON_EXTRACT_INT(json_array_extract_i8, int8_t)
JSON_EXTRACT_INT(json_array_extract_u8, uint8_t)
JSON_EXTRACT_INT(json_array_extract_i16, int16_t)
JSON_EXTRACT_INT(json_array_extract_u16, uint16_t)
JSON_EXTRACT_INT(json_array_extract_i32, int32_t)
JSON_EXTRACT_INT(json_array_extract_u32, uint32_t)
JSON_EXTRACT_INT(json_array_extract_i64, int64_t)
JSON_EXTRACT_INT(json_array_extract_u64, uint64_t)
#undef JSON_EXTRACT_INT

bool json_array_extract_bool(const JsonValue *a, uint32_t start, uint8_t *dst, uint32_t n) {
  return extract(a, start, dst, n, JSON_BOOL,
                 [](const JsonValue *e) { return static_cast<uint8_t>(e->payload.boolean); });
}

// The pointers put in dst are borrowed from the nodes. They hold only while those nodes live, and
// the caller must not free them.
bool json_array_extract_string(const JsonValue *a, uint32_t start, const char **dst,
                               uint32_t n) {
  return extract(a, start, dst, n, JSON_STRING,
                 [](const JsonValue *e) { return static_cast<const char *>(e->payload.string); });
}

// ---------------------------------------------------------------------------
// Objects

int json_object_find(const JsonValue *object, const char *key) {
  // A linear search that answers the index of the first match, or -1. With repeated keys the later
  // ones stay hidden from get, set and remove until the first is gone.
  if (!is_object(object) || !key) return -1;
  for (uint32_t i = 0; i < object->count; ++i) {
    const char *k = object->payload.members[i]->key;
    if (k && std::strcmp(k, key) == 0) return static_cast<int>(i);
  }
  return -1;
}

// Lends the node without giving up ownership, and leaves *value alone when the key is missing.
bool json_object_get(const JsonValue *object, const char *key, JsonValue **value) {
  if (!value) return false;
  const int i = json_object_find(object, key);
  if (i < 0) return false;
  *value = object->payload.members[i]->value;
  return true;
}

// Replaces the value in place, keeping the member's position and its key copy, or appends a new
// member. The object owns value after true; after false the caller still does.
bool json_object_set(JsonValue *object, const char *key, JsonValue *value) {
  if (!is_object(object) || !key || !value) return false;
  const int i = json_object_find(object, key);
  if (i >= 0) {
    JsonMember *m = object->payload.members[i];
    if (m->value != value) json_free(m->value);  // storing the same node keeps it
    m->value = value;
    return true;
  }
  append_member(object, key, value);
  return true;
}

// Appends without searching, which spares the scan but allows repeated keys: lookups see the
// first, and the writers print all of them. Use json_object_set where a key must stay unique.
bool json_object_add(JsonValue *object, const char *key, JsonValue *value) {
  if (!is_object(object) || !key || !value) return false;
  append_member(object, key, value);
  return true;
}

bool json_object_add_int64(JsonValue *o, const char *k, int64_t v) {
  // The object and key are tested before json_new_int runs, because json_object_add doesn't free a
  // value it refuses and the new node would be lost.
  return is_object(o) && k && json_object_add(o, k, json_new_int(v));
}
bool json_object_add_int32(JsonValue *o, const char *k, int32_t v) {
  return json_object_add_int64(o, k, v);
}
bool json_object_add_int16(JsonValue *o, const char *k, int16_t v) {
  return json_object_add_int64(o, k, v);
}
bool json_object_add_int8(JsonValue *o, const char *k, int8_t v) {
  return json_object_add_int64(o, k, v);
}
bool json_object_add_bool(JsonValue *o, const char *k, uint8_t v) {
  return is_object(o) && k && json_object_add(o, k, json_new_bool(v));
}
bool json_object_add_string(JsonValue *o, const char *k, const char *v) {
  return is_object(o) && k && json_object_add(o, k, json_new_string(v));
}
bool json_object_add_null(JsonValue *o, const char *k) {
  return is_object(o) && k && json_object_add(o, k, json_new_null());
}

// Removes the first member with this key. With value given, the node passes to the caller, who
// must free it; otherwise it is freed here.
bool json_object_remove(JsonValue *object, const char *key, JsonValue **value) {
  const int i = json_object_find(object, key);
  if (i < 0) return false;
  JsonMember *m = object->payload.members[i];
  if (value)
    *value = m->value;
  else
    json_free(m->value);
  std::free(m->key);
  std::free(m);
  // Closes the gap so the other members keep their order. Removing index 1 of 4 moves 4 - 1 - 1 =
  // 2 pointers.
  std::memmove(object->payload.members + i, object->payload.members + i + 1,
               (object->count - i - 1) * sizeof(JsonMember *));
  --object->count;
  return true;
}

bool json_object_get_int(const JsonValue *o, const char *k, int64_t *v) { return get_int_as(o, k, v); }
bool json_object_get_int32(const JsonValue *o, const char *k, int32_t *v) { return get_int_as(o, k, v); }
bool json_object_get_uint32(const JsonValue *o, const char *k, uint32_t *v) { return get_int_as(o, k, v); }
bool json_object_get_int16(const JsonValue *o, const char *k, int16_t *v) { return get_int_as(o, k, v); }
bool json_object_get_uint16(const JsonValue *o, const char *k, uint16_t *v) { return get_int_as(o, k, v); }
bool json_object_get_int8(const JsonValue *o, const char *k, int8_t *v) { return get_int_as(o, k, v); }
bool json_object_get_uint8(const JsonValue *o, const char *k, uint8_t *v) { return get_int_as(o, k, v); }

// Normalises any nonzero byte to 1, whereas json_array_extract_bool hands out the stored byte as
// it is.
bool json_object_get_bool(const JsonValue *o, const char *k, uint8_t *v) {
  const JsonValue *m = member_of(o, k, JSON_BOOL);
  if (!m || !v) return false;
  *v = m->payload.boolean ? 1 : 0;
  return true;
}

// The text stays owned by the object and becomes invalid when the member is replaced or removed.
// It can be null if the member was added with a null text.
bool json_object_get_string(const JsonValue *o, const char *k, const char **v) {
  const JsonValue *m = member_of(o, k, JSON_STRING);
  if (!m || !v) return false;
  *v = m->payload.string;
  return true;
}

// ---------------------------------------------------------------------------
// Writers

void json_write_string(UTTextBuffer &b, const char *text) {
  b.appendChar('"');
  if (!text) text = "(null)";
  // run marks the start of plain bytes not yet written. They go out in one piece when a byte needs
  // an escape or the text ends, so a"b is written as a, then the escaped quote, then b.
  const char *run = text;
  // The loop has no end condition, because the closing zero must still pass through the flush
  // below before it breaks out.
  for (const char *s = text;; ++s) {
    const unsigned char c = static_cast<unsigned char>(*s);
    const bool plain = c != 0 && c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
    if (plain) continue;
    if (s > run) b.appendN(run, static_cast<int>(s - run));
    if (c == 0) break;
    char esc[8];
    switch (c) {
      case '\b': b.append("\\b"); break;
      case '\t': b.append("\\t"); break;
      case '\n': b.append("\\n"); break;
      case '\f': b.append("\\f"); break;
      case '\r': b.append("\\r"); break;
      case '"': b.append("\\\""); break;
      case '\\': b.append("\\\\"); break;
      default: {
        static const char kHex[] = "0123456789abcdef";
        esc[0] = '\\';
        esc[1] = 'u';
        esc[2] = '0';
        esc[3] = '0';
        esc[4] = kHex[c >> 4];
        esc[5] = kHex[c & 15];
        esc[6] = 0;
        b.append(esc);
        break;
      }
    }
    run = s + 1;
  }
  b.appendChar('"');
}

// Writes everything on one line by recursion, for example { "a" : [ 1, 2 ] }. An empty object
// comes out with two blanks between its braces.
void json_write(UTTextBuffer &b, const JsonValue *v) {
  if (v && v->type == JSON_OBJECT) {
    b.append("{ ");
    for (uint32_t i = 0; i < v->count; ++i) {
      if (i) b.append(", ");
      json_write_string(b, v->payload.members[i]->key);
      b.append(" : ");
      json_write(b, v->payload.members[i]->value);
    }
    b.append(" }");
  } else if (v && v->type == JSON_ARRAY) {
    b.append("[ ");
    for (uint32_t i = 0; i < v->count; ++i) {
      if (i) b.append(", ");
      json_write(b, v->payload.elements[i]);
    }
    b.append(" ]");
  } else {
    write_scalar(b, v);
  }
}

// level is the depth of v itself, and the caller has already placed the output where v begins.
// With indent = 2 and level = 0, members start at column 2 and the closing bracket at column 0. An
// indent of 0 keeps everything on one line; tight drops the blank after the opening bracket and
// after commas.
void json_write_pretty(UTTextBuffer &b, const JsonValue *v, int indent, int level, bool tight) {
  if (!v || (v->type != JSON_OBJECT && v->type != JSON_ARRAY)) {
    write_scalar(b, v);
    return;
  }
  const bool object = v->type == JSON_OBJECT;
  b.append(object ? (tight ? "{" : "{ ") : (tight ? "[" : "[ "));
  if (indent) b.appendChar('\n');
  for (uint32_t i = 0; i < v->count; ++i) {
    if (i) {
      b.append(tight ? "," : ", ");
      if (indent) b.appendChar('\n');
    }
    if (indent) write_spaces(b, static_cast<long>(level + 1) * indent);
    if (object) {
      json_write_string(b, v->payload.members[i]->key);
      b.append(" : ");
      json_write_pretty(b, v->payload.members[i]->value, indent, level + 1, tight);
    } else {
      json_write_pretty(b, v->payload.elements[i], indent, level + 1, tight);
    }
  }
  if (indent) {
    b.appendChar('\n');
    write_spaces(b, static_cast<long>(level) * indent);
  } else {
    // This blank before the closing bracket is written even when tight is set, so a tight array on
    // one line reads [1,2 ].
    b.appendChar(' ');
  }
  b.appendChar(object ? '}' : ']');
}

// A small JSON library: a tree of values, a parser with readable error
// messages, compact and indented writers and typed accessors.
//
// The dialect is restricted: integers only (no fractions or exponents) and
// one-byte characters.  The parser serves the struct-layout reader, which
// reads the layout descriptions the debugger sends; the text is hostile
// input, so nesting is limited (kJsonMaxDepth) and every error is reported
// as "Error: " lines, never by stopping the process.
#pragma once

#include <cstdint>

class UTString;
class UTTextBuffer;

enum JsonType : uint32_t {
  JSON_NULL = 0,
  JSON_BOOL = 1,
  JSON_INT = 2,
  JSON_STRING = 3,
  JSON_OBJECT = 4,
  JSON_ARRAY = 5,
};

struct JsonMember;

// One node.  A node owns its text, its pointer array, its members (with
// their keys) and its elements; freeing the root frees the whole tree.
struct JsonValue {
  uint32_t type;  // JsonType
  union {
    uint8_t boolean;         // JSON_BOOL: 0 or 1 (stored as given)
    int64_t integer;         // JSON_INT
    char *string;            // JSON_STRING: NUL-terminated, may be NULL
    JsonMember **members;    // JSON_OBJECT: in insertion order
    JsonValue **elements;    // JSON_ARRAY
    uint64_t bits;
  } payload;
  uint32_t count;     // members or elements
  uint32_t capacity;  // allocated slots of the pointer array
};

struct JsonMember {
  char *key;
  JsonValue *value;
};

// Parse state.
struct JsonParser {
  char *error;         // error lines so far (malloc'd), or NULL
  const char *start;
  const char *cursor;
  const char *end;     // one past the last byte (the NUL terminator)
  int depth;           // arrays and objects open at the cursor
  int lines;           // error lines recorded
};

// Deepest nesting of arrays and objects the parser accepts.
constexpr int kJsonMaxDepth = 1000;

// Parses one value from the start of text.  On success clears error and
// answers the tree; on failure stores the error lines ("Error: ..." joined
// by line feeds) in error and answers NULL.  Bytes after the first complete
// value are not examined.
JsonValue *json_parse(const char *text, UTString &error);
void json_free(JsonValue *value);

JsonValue *json_new_null();
JsonValue *json_new_bool(uint8_t value);
JsonValue *json_new_int(int64_t value);
JsonValue *json_new_string(const char *text);  // copies; NULL stays NULL
JsonValue *json_new_string_take(char *text);   // takes over a malloc'd text
JsonValue *json_new_array();
JsonValue *json_new_object();

// Arrays.
bool json_array_append(JsonValue *array, JsonValue *value);
bool json_array_fill_i8(JsonValue *array, const int8_t *src, uint32_t n);
bool json_array_fill_u8(JsonValue *array, const uint8_t *src, uint32_t n);
bool json_array_fill_i16(JsonValue *array, const int16_t *src, uint32_t n);
bool json_array_fill_i32(JsonValue *array, const int32_t *src, uint32_t n);
bool json_array_fill_u32(JsonValue *array, const uint32_t *src, uint32_t n);
bool json_array_fill_i64(JsonValue *array, const int64_t *src, uint32_t n);
bool json_array_fill_bool(JsonValue *array, const uint8_t *src, uint32_t n);
bool json_array_fill_string(JsonValue *array, const char *const *src, uint32_t n);
// Copies elements start .. start+n-1 (see the failure rules in the source).
bool json_array_extract_i8(const JsonValue *array, uint32_t start, int8_t *dst, uint32_t n);
bool json_array_extract_u8(const JsonValue *array, uint32_t start, uint8_t *dst, uint32_t n);
bool json_array_extract_i16(const JsonValue *array, uint32_t start, int16_t *dst, uint32_t n);
bool json_array_extract_u16(const JsonValue *array, uint32_t start, uint16_t *dst, uint32_t n);
bool json_array_extract_i32(const JsonValue *array, uint32_t start, int32_t *dst, uint32_t n);
bool json_array_extract_u32(const JsonValue *array, uint32_t start, uint32_t *dst, uint32_t n);
bool json_array_extract_i64(const JsonValue *array, uint32_t start, int64_t *dst, uint32_t n);
bool json_array_extract_u64(const JsonValue *array, uint32_t start, uint64_t *dst, uint32_t n);
bool json_array_extract_bool(const JsonValue *array, uint32_t start, uint8_t *dst, uint32_t n);
bool json_array_extract_string(const JsonValue *array, uint32_t start, const char **dst,
                               uint32_t n);

// Objects.
int json_object_find(const JsonValue *object, const char *key);
bool json_object_get(const JsonValue *object, const char *key, JsonValue **value);
bool json_object_set(JsonValue *object, const char *key, JsonValue *value);
bool json_object_add(JsonValue *object, const char *key, JsonValue *value);
bool json_object_add_int64(JsonValue *object, const char *key, int64_t value);
bool json_object_add_int32(JsonValue *object, const char *key, int32_t value);
bool json_object_add_int16(JsonValue *object, const char *key, int16_t value);
bool json_object_add_int8(JsonValue *object, const char *key, int8_t value);
bool json_object_add_bool(JsonValue *object, const char *key, uint8_t value);
bool json_object_add_string(JsonValue *object, const char *key, const char *value);
bool json_object_add_null(JsonValue *object, const char *key);
bool json_object_remove(JsonValue *object, const char *key, JsonValue **value = nullptr);
bool json_object_get_int(const JsonValue *object, const char *key, int64_t *value);
bool json_object_get_int32(const JsonValue *object, const char *key, int32_t *value);
bool json_object_get_uint32(const JsonValue *object, const char *key, uint32_t *value);
bool json_object_get_int16(const JsonValue *object, const char *key, int16_t *value);
bool json_object_get_uint16(const JsonValue *object, const char *key, uint16_t *value);
bool json_object_get_int8(const JsonValue *object, const char *key, int8_t *value);
bool json_object_get_uint8(const JsonValue *object, const char *key, uint8_t *value);
bool json_object_get_bool(const JsonValue *object, const char *key, uint8_t *value);
bool json_object_get_string(const JsonValue *object, const char *key, const char **value);

// Writers.
void json_write(UTTextBuffer &buffer, const JsonValue *value);
void json_write_pretty(UTTextBuffer &buffer, const JsonValue *value, int indent, int level,
                       bool tight);
void json_write_string(UTTextBuffer &buffer, const char *text);

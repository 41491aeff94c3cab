// The JSON reader and writer: values, the parser's error lines, escapes,
// structure, the nesting limit, the accessors and both writers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "json_parse.h"
#include "ut_string.h"
#include "ut_textbuffer.h"

namespace {

// Runs the JSON parser, the tree functions and both writers on fixed inputs and compares values,
// error text and output exactly. Most parser cases go through this struct: it parses on
// construction, copies the error text and frees the tree on destruction, so pointers into the tree
// are good only while it lives. Trees built by hand are freed once, at their root, because a
// container that accepts a value owns it from then on. The two text helpers below turn a tree into
// a std::string so that expected output can stand as a literal.
struct Parsed {
  JsonValue* v = nullptr;
  std::string error;
  bool errorNull = true;
  explicit Parsed(const char* text) {
    // Starts non-null on purpose: errorNull can then be true only if json_parse itself cleared the
    // string, not because nobody touched it.
    UTString e("stale");
    v = json_parse(text, e);
    errorNull = e.isNull();
    if (!errorNull) error = e.c_str();
  }
  // Runs after a failed parse too, with v null. This object alone owns the tree; a copy would free
  // it a second time, so each one stays a local.
  ~Parsed() { json_free(v); }
};

std::string compact(const JsonValue* v) {
  UTTextBuffer b;
  json_write(b, v);
  // The return type copies the characters out before b and its storage go away.
  return b.text();
}

// The level is that of the value itself: with indent 4 and level 1 the items get (1 + 1) * 4 = 8
// blanks and the closing bracket 1 * 4 = 4.
std::string pretty(const JsonValue* v, int indent, int level, bool tight) {
  UTTextBuffer b;
  json_write_pretty(b, v, indent, level, tight);
  return b.text();
}

TEST(JsonParse, Integers) {
  // Accepted integers run from -2^63 to 2^64 - 1. 18446744073709551615 is 2^64 - 1, all 64 bits
  // set, which as int64_t is -1; one more is an error in the next test. Parsing stops at the first
  // byte that is no digit, so "12abc" gives 12.
  const struct {
    const char* text;
    int64_t value;
  } kOk[] = {
      {"42", 42},
      {"  -7 ", -7},
      {"0", 0},
      {"007", 7},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775807", INT64_MAX},
      {"18446744073709551615", -1},  // above 2^63 - 1 reads back negative
      {"1 2", 1},                    // bytes after the value are not examined
      {"12abc", 12},
  };
  for (const auto& c : kOk) {
    Parsed p(c.text);
    // ASSERT, not EXPECT, because the lines below dereference p.v.
    ASSERT_NE(p.v, nullptr) << c.text << ": " << p.error;
    EXPECT_TRUE(p.errorNull);
    EXPECT_EQ(p.v->type, JSON_INT);
    EXPECT_EQ(p.v->payload.integer, c.value) << c.text;
  }
}

TEST(JsonParse, ErrorMessages) {
  // The text after "got" is the rest of the input from the point of failure, so most lines locate
  // the error by quoting. There are no fractions: in "[1.5]" the 1 is a complete integer, and the
  // '.' is then refused where a comma or bracket should follow. Errors inside objects add one line
  // per enclosing member, innermost first.
  const struct {
    const char* text;
    const char* error;
  } kCases[] = {
      {"", "Error: unexpected end of input, expected a value"},
      {"  \t\r\n", "Error: unexpected end of input, expected a value"},
      {"-9223372036854775809", "Error: negative integer value out of range"},
      {"18446744073709551616", "Error: integer value out of range"},
      {"99999999999999999999", "Error: integer value out of range"},
      {"-", "Error: unexpected character '-', expected a value, got: '-'"},
      {"[-x]", "Error: unexpected character '-', expected a value, got: '-x]'"},
      {"@1", "Error: unexpected character '@', expected a value, got: '@1'"},
      {"[1.5]", "Error: unexpected '.' after value in array contents, got '.5]'"},
      {"[1,]", "Error: unexpected ']' after comma in array contents, got ']'"},
      {"[1,,2]", "Error: unexpected ',' after comma in array contents, got ',2]'"},
      {"[,1]", "Error: unexpected ',' at beginning of array contents, got ',1]'"},
      {"[1", "Error: unexpected end of input while parsing array"},
      {"tru", "Error: unable to parse Boolean, got 'tru'"},
      {"fals e", "Error: unable to parse Boolean, got 'fals e'"},
      {"nul", "Error: unable to parse null, got 'nul'"},
      {"\"abc", "Error: unterminated string constant"},
      {"\"abc\\", "Error: unterminated string constant"},
      {"{", "Error: unexpected end of input while parsing object"},
      {"{\"a\" 1}", "Error: expected ':' after name in object contents, got '1}'"},
      {"{1:2}", "Error: unexpected '1' at beginning of object contents, got '1:2}'"},
      {"{\"a\":1,}", "Error: unexpected '}' after comma in object contents, got '}'"},
      {"{\"a\":,}", "Error: unexpected ',' after colon in object contents, got ',}'"},
      {"{\"a\":}", "Error: unexpected '}' after colon in object contents, got '}'"},
      {"{\"a\":1 \"b\":2}",
       "Error: unexpected '\"' after value in object contents, got '\"b\":2}'"},
      // A member whose value fails: the value's line, then the member's.
      {"{\"a\":tru}",
       "Error: unable to parse Boolean, got 'tru}'\nError: failed to set 'a' property in object"},
      {"{\"a\":{\"b\":[1,]}}",
       "Error: unexpected ']' after comma in array contents, got ']}}'\n"
       "Error: failed to set 'b' property in object\n"
       "Error: failed to set 'a' property in object"},
      {"[[1],[2.0]]", "Error: unexpected '.' after value in array contents, got '.0]]'"},
  };
  for (const auto& c : kCases) {
    Parsed p(c.text);
    EXPECT_EQ(p.v, nullptr) << c.text;
    EXPECT_FALSE(p.errorNull) << c.text;
    // Compares the whole text, so an additional or missing "failed to set" line fails as well.
    EXPECT_EQ(p.error, c.error) << c.text;
  }
}

TEST(JsonParse, Strings) {
  const struct {
    const char* text;
    const char* value;
  } kCases[] = {
      {R"("plain")", "plain"},
      {R"("\u0041")", "A"},
      {R"("\u20ac")", "\xac"},
      {R"("\u12x")", "u12x"},  // fewer than four digits: the byte u
      {R"("a\u0000b")", "ab"},  // a zero byte adds nothing
      {R"("\u0100")", ""},
      {R"("\n\f\b\r\t")", "\n\f\b\r\t"},
      {R"("\"\\\/\q")", "\"\\/q"},
      {"\"caf\xe9\"", "caf\xe9"},
      {R"("")", ""},
  };
  for (const auto& c : kCases) {
    Parsed p(c.text);
    ASSERT_NE(p.v, nullptr) << c.text << ": " << p.error;
    // Checked before payload.string is read, since that field has meaning only for a string value.
    ASSERT_EQ(p.v->type, JSON_STRING);
    EXPECT_STREQ(p.v->payload.string, c.value) << c.text;
  }
}

TEST(JsonParse, Structure) {
  {
    Parsed p("[ ]");
    ASSERT_NE(p.v, nullptr);
    EXPECT_EQ(p.v->type, JSON_ARRAY);
    EXPECT_EQ(p.v->count, 0u);
    EXPECT_EQ(p.v->capacity, 4u);
  }
  {
    Parsed p("{\"a\":1,\"b\":true,\"a\":2}");  // a repeated key keeps the last value
    ASSERT_NE(p.v, nullptr);
    // The second "a" overwrites the value in the first one's slot, so there are two members, "a"
    // stays at index 0 and "b" is at 1.
    ASSERT_EQ(p.v->count, 2u);
    EXPECT_STREQ(p.v->payload.members[0]->key, "a");
    int64_t a = 0;
    EXPECT_TRUE(json_object_get_int(p.v, "a", &a));
    EXPECT_EQ(a, 2);
    EXPECT_EQ(json_object_find(p.v, "b"), 1);
  }
  {
    // Arrays grow past their first four slots by doubling.
    Parsed p("[1,2,3,4,5,6,7,8,9]");
    ASSERT_NE(p.v, nullptr);
    EXPECT_EQ(p.v->count, 9u);
    // The fifth element takes the capacity from 4 to 8 and the ninth from 8 to 16.
    EXPECT_EQ(p.v->capacity, 16u);
    int64_t all[9];
    ASSERT_TRUE(json_array_extract_i64(p.v, 0, all, 9));
    EXPECT_EQ(all[8], 9);
  }
  {
    Parsed p(" {\"size\" : 16, \"members\" : [ {\"offset\":0, \"bt\":10}, null, false ] } trailing");
    ASSERT_NE(p.v, nullptr) << p.error;
    // The writer uses its own spacing, whatever the input had, and the word after the closing
    // brace was ignored.
    EXPECT_EQ(compact(p.v),
              "{ \"size\" : 16, \"members\" : [ { \"offset\" : 0, \"bt\" : 10 }, null, false ] }");
  }
}

TEST(JsonParse, NestingLimit) {
  // The deepest accepted nesting parses; one more level is an error, and a
  // hostile depth fails quickly without exhausting the stack.
  std::string ok = std::string(kJsonMaxDepth, '[') + std::string(kJsonMaxDepth, ']');
  {
    Parsed p(ok.c_str());
    EXPECT_NE(p.v, nullptr) << p.error.substr(0, 200);
  }
  // The brackets are never closed, yet the depth error is expected and not "unexpected end of
  // input": the limit has to be tested on the way down, before the parser reaches the end of the
  // text.
  for (size_t depth : {size_t(kJsonMaxDepth) + 1, size_t(500000)}) {
    std::string deep(depth, '[');
    Parsed p(deep.c_str());
    EXPECT_EQ(p.v, nullptr);
    EXPECT_EQ(p.error, "Error: nesting too deep (more than 1000 levels of arrays and objects)");
  }
  std::string objects;
  for (int i = 0; i < 5000; ++i) objects += "{\"k\":";
  Parsed p(objects.c_str());
  EXPECT_EQ(p.v, nullptr);
  // With a start position of 0, rfind can match only at index 0, so this is a test for a prefix.
  EXPECT_EQ(p.error.rfind("Error: nesting too deep", 0), 0u);
  // One "failed to set" line per open object, each short: the error text
  // stays proportional to the input.
  EXPECT_LT(p.error.size(), 64u * 1024);
}

TEST(JsonWrite, Compact) {
  JsonValue* o = json_new_object();
  // One blank follows the opening brace and one precedes the closing brace, hence two when nothing
  // stands between them.
  EXPECT_EQ(compact(o), "{  }");
  JsonValue* a = json_new_array();
  EXPECT_TRUE(json_array_append(a, json_new_bool(1)));
  EXPECT_TRUE(json_array_append(a, json_new_null()));
  EXPECT_EQ(compact(a), "[ true, null ]");
  // From here a belongs to o, and the single json_free(o) at the end releases both.
  EXPECT_TRUE(json_object_add(o, "list", a));
  // The smallest int64_t has no positive counterpart, so a writer that negated the number before
  // printing digits would get this one wrong.
  EXPECT_TRUE(json_object_add_int64(o, "n", INT64_MIN));
  EXPECT_TRUE(json_object_add_string(o, "s", "x\ty"));
  EXPECT_EQ(compact(o),
            "{ \"list\" : [ true, null ], \"n\" : -9223372036854775808, \"s\" : \"x\\ty\" }");
  // Lives on the stack, outside any tree, so it is written but never passed to json_free.
  JsonValue odd = {};
  odd.type = 9;  // an unknown type writes as null
  EXPECT_EQ(compact(&odd), "null");
  EXPECT_EQ(compact(nullptr), "null");
  json_free(o);
}

TEST(JsonWrite, StringEscapes) {
  const struct {
    const char* in;
    const char* out;
  } kCases[] = {
      {"caf\xe9", "\"caf\\u00e9\""},
      {"a\tb", "\"a\\tb\""},
      {"\b\f\n\r", "\"\\b\\f\\n\\r\""},
      {"\x01\x1f\x7f\xff", "\"\\u0001\\u001f\\u007f\\u00ff\""},
      {"q\"b\\/", "\"q\\\"b\\\\/\""},
      {"", "\"\""},
      {nullptr, "\"(null)\""},
  };
  for (const auto& c : kCases) {
    UTTextBuffer b;
    json_write_string(b, c.in);
    EXPECT_STREQ(b.text(), c.out);
  }
}

TEST(JsonWrite, Pretty) {
  Parsed p("{\"a\":1,\"b\":[true,{}],\"c\":\"x\"}");
  ASSERT_NE(p.v, nullptr);
  // The blank after an opening bracket or comma stays even before a newline. An empty object still
  // gets the newline after its opening brace and the one before its closing brace, which makes the
  // blank line.
  EXPECT_EQ(pretty(p.v, 2, 0, false),
            "{ \n"
            "  \"a\" : 1, \n"
            "  \"b\" : [ \n"
            "    true, \n"
            "    { \n"
            "\n"
            "    }\n"
            "  ], \n"
            "  \"c\" : \"x\"\n"
            "}");
  // Tight drops the blanks after opening brackets and commas; the newlines and the blanks around
  // the colon stay.
  EXPECT_EQ(pretty(p.v, 2, 0, true),
            "{\n"
            "  \"a\" : 1,\n"
            "  \"b\" : [\n"
            "    true,\n"
            "    {\n"
            "\n"
            "    }\n"
            "  ],\n"
            "  \"c\" : \"x\"\n"
            "}");
  // An indent of 0 means no newlines at all. The closing bracket then has one blank before it, in
  // tight form too, so an empty object is "{  }" or, tight, "{ }".
  EXPECT_EQ(pretty(p.v, 0, 0, false), "{ \"a\" : 1, \"b\" : [ true, {  } ], \"c\" : \"x\" }");
  EXPECT_EQ(pretty(p.v, 0, 0, true), "{\"a\" : 1,\"b\" : [true,{ } ],\"c\" : \"x\" }");
  // The level shifts the closing bracket and the items.
  JsonValue* a = json_new_array();
  json_array_append(a, json_new_int(5));
  EXPECT_EQ(pretty(a, 4, 1, true), "[\n        5\n    ]");
  JsonValue* three = json_new_int(3);
  EXPECT_EQ(pretty(three, 2, 0, false), "3");  // scalars as compact
  json_free(three);
  json_free(a);
}

TEST(JsonObject, Operations) {
  JsonValue* o = json_new_object();
  EXPECT_TRUE(json_object_set(o, "a", json_new_int(1)));
  EXPECT_TRUE(json_object_set(o, "b", json_new_string("two")));
  EXPECT_TRUE(json_object_set(o, "a", json_new_int(3)));  // replaced in place
  ASSERT_EQ(o->count, 2u);
  EXPECT_STREQ(o->payload.members[0]->key, "a");
  EXPECT_EQ(o->payload.members[0]->value->payload.integer, 3);
  EXPECT_TRUE(json_object_add(o, "a", json_new_int(4)));  // duplicates allowed
  EXPECT_EQ(o->count, 3u);
  // Two members are now called "a", at 0 and 2; a search returns the first.
  EXPECT_EQ(json_object_find(o, "a"), 0);
  EXPECT_EQ(json_object_find(o, "A"), -1);  // case matters
  // Storing a member's own value again keeps it.
  JsonValue* same = o->payload.members[1]->value;
  // A replacement that released the old value before storing the new one would leave the member
  // pointing at freed memory here.
  EXPECT_TRUE(json_object_set(o, "b", same));
  EXPECT_STREQ(o->payload.members[1]->value->payload.string, "two");

  JsonValue* out = nullptr;
  // With an out pointer the removed value passes to the caller, who must free it. The members go
  // from a, b, a to b, a: later ones move down and keep their order.
  EXPECT_TRUE(json_object_remove(o, "a", &out));  // the first "a"
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->payload.integer, 3);
  json_free(out);
  ASSERT_EQ(o->count, 2u);
  EXPECT_STREQ(o->payload.members[0]->key, "b");
  EXPECT_TRUE(json_object_remove(o, "a"));
  EXPECT_FALSE(json_object_remove(o, "a"));
  EXPECT_EQ(o->count, 1u);

  // Typed getters answer only for their own type.
  EXPECT_TRUE(json_object_add_int32(o, "i", -70000));
  EXPECT_TRUE(json_object_add_bool(o, "t", 7));
  EXPECT_TRUE(json_object_add_null(o, "z"));
  int64_t i64 = 0;
  int32_t i32 = 0;
  int16_t i16 = 0;
  uint8_t u8 = 0, flag = 0;
  const char* s = nullptr;
  EXPECT_TRUE(json_object_get_int(o, "i", &i64));
  EXPECT_EQ(i64, -70000);
  EXPECT_TRUE(json_object_get_int32(o, "i", &i32));
  EXPECT_EQ(i32, -70000);
  // The narrow getters do not check the range; they succeed and keep the low bits. -70000 becomes
  // -4464 in 16 bits and 144 in 8.
  EXPECT_TRUE(json_object_get_int16(o, "i", &i16));
  EXPECT_EQ(i16, static_cast<int16_t>(-70000));
  EXPECT_TRUE(json_object_get_uint8(o, "i", &u8));
  EXPECT_EQ(u8, static_cast<uint8_t>(-70000));
  EXPECT_TRUE(json_object_get_bool(o, "t", &flag));
  EXPECT_EQ(flag, 1);  // any non-zero payload reads as 1
  EXPECT_TRUE(json_object_get_string(o, "b", &s));
  EXPECT_STREQ(s, "two");
  // A wrong type, a null member and a missing key all give the same false, so the result alone
  // does not tell a caller which it was.
  EXPECT_FALSE(json_object_get_int(o, "b", &i64));
  EXPECT_FALSE(json_object_get_bool(o, "i", &flag));
  EXPECT_FALSE(json_object_get_string(o, "z", &s));
  EXPECT_FALSE(json_object_get_int(o, "missing", &i64));

  // Missing arguments and wrong types change nothing.
  JsonValue* arr = json_new_array();
  // Offered to several calls that must all refuse it. A refused value stays with the caller, which
  // is why it is freed once, by hand, below.
  JsonValue* v = json_new_int(1);
  EXPECT_FALSE(json_object_set(arr, "a", v));
  EXPECT_FALSE(json_object_add(nullptr, "a", v));
  EXPECT_FALSE(json_object_add(o, nullptr, v));
  EXPECT_FALSE(json_object_remove(arr, "a"));
  EXPECT_FALSE(json_object_get(o, "b", nullptr));
  EXPECT_EQ(json_object_find(nullptr, "a"), -1);
  EXPECT_FALSE(json_array_append(o, v));
  EXPECT_FALSE(json_array_append(arr, nullptr));
  json_free(v);
  json_free(arr);
  json_free(o);
}

TEST(JsonArray, FillAndExtract) {
  JsonValue* a = json_new_array();
  const int8_t i8[] = {-1, 2};
  const uint32_t u32[] = {0xFFFFFFFFu};
  const uint8_t bools[] = {1, 0};
  const char* const texts[] = {"x", "y"};
  // Each fill appends after what is already there, so the sizes 2, 1, 2 and 2 add up to the 7
  // elements checked below; the two refused calls add none.
  EXPECT_TRUE(json_array_fill_i8(a, i8, 2));
  EXPECT_TRUE(json_array_fill_u32(a, u32, 1));
  EXPECT_TRUE(json_array_fill_bool(a, bools, 2));
  EXPECT_TRUE(json_array_fill_string(a, texts, 2));
  EXPECT_FALSE(json_array_fill_i8(a, nullptr, 2));
  EXPECT_FALSE(json_array_fill_i8(nullptr, i8, 2));
  ASSERT_EQ(a->count, 7u);
  EXPECT_EQ(compact(a), "[ -1, 2, 4294967295, true, false, \"x\", \"y\" ]");

  int16_t n16[3] = {};
  uint8_t nu8[3] = {};
  EXPECT_TRUE(json_array_extract_i16(a, 0, n16, 3));
  EXPECT_EQ(n16[0], -1);
  EXPECT_EQ(n16[2], -1);  // 0xFFFFFFFF narrowed to 16 bits
  EXPECT_TRUE(json_array_extract_u8(a, 0, nu8, 2));
  EXPECT_EQ(nu8[0], 255);
  uint8_t b[2] = {};
  EXPECT_TRUE(json_array_extract_bool(a, 3, b, 2));
  EXPECT_EQ(b[0], 1);
  const char* s[2] = {};
  EXPECT_TRUE(json_array_extract_string(a, 5, s, 2));
  EXPECT_STREQ(s[1], "y");
  // Extracted strings are borrowed: they must not be freed by the caller and end with
  // json_free(a).
  EXPECT_EQ(s[1], a->payload.elements[6]->payload.string);  // the tree's own text

  // n of 0, too few elements and wrong types fail; the elements before a
  // wrong-typed one were copied.
  int64_t w[4] = {0, 0, 0, 0};
  EXPECT_FALSE(json_array_extract_i64(a, 0, w, 0));
  // Index 6 is the last of 7 elements, so a request for two from there fails.
  EXPECT_FALSE(json_array_extract_i64(a, 6, w, 2));
  // In 32 bits 0xFFFFFFFF + 2 wraps round to 1, which would pass a plain "start + n <= count"
  // test.
  EXPECT_FALSE(json_array_extract_i64(a, 0xFFFFFFFFu, w, 2));
  // Covers indexes 1 to 4: 2 and 4294967295 are copied, then the Boolean at index 3 ends the call.
  // After a false result the destination may therefore be partly overwritten.
  EXPECT_FALSE(json_array_extract_i64(a, 1, w, 4));
  EXPECT_EQ(w[0], 2);
  EXPECT_EQ(w[1], 4294967295);
  EXPECT_FALSE(json_array_extract_i64(nullptr, 0, w, 1));
  EXPECT_FALSE(json_array_extract_i64(a, 0, nullptr, 1));
  json_free(a);
}

}  // namespace

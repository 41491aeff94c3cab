// Generic target addresses under every address mode.

#include <gtest/gtest.h>

#include <cstdarg>
#include <random>
#include <string>

#include "gadr.h"
#include "gen_mem.h"
#include "gen_out.h"
#include "mt_vsprintf.h"

namespace {

// Records the messages written while it lives, instead of printing them.
class Messages {
 public:
  // The text is cleared before the hook is installed, so each object starts empty. The text is
  // shared by all objects of this class: creating a second one while the first lives would wipe
  // what the first had recorded.
  Messages() : saved_(gen_message_hook) {
    text() = "";
    gen_message_hook = &record;
  }
  ~Messages() { gen_message_hook = saved_; }
  const std::string& all() const { return text(); }

 private:
  gen_message_fn saved_;
  // Static because the hook is a plain function pointer and carries no object along.
  static std::string& text() {
    static std::string t;
    return t;
  }
  // Each message gets a line end and is cut at 511 characters. The level is ignored, so a test can
  // check the wording but not the severity.
  static void record(gen_msg_level, const char* format, va_list ap) {
    char buf[512];
    gen_vsnprintf(buf, sizeof buf, format, ap);
    text() += buf;
    text() += "\n";
  }
};

// Sets the mode for one test and puts the old one back.
class Mode {
 public:
  // Setting a mode returns the previous one, so nested objects undo their changes in reverse order
  // as their scopes end. The default mode checked in the first test below depends on this.
  explicit Mode(GAdrMode m) : old_(gadr_set_mode(m)) {}
  ~Mode() { gadr_set_mode(old_); }

 private:
  GAdrMode old_;
};

GAdr A(uint64_t v) { return gadr_make(v); }
uint64_t raw(const GAdr& a) { return gadr_to_u64(&a); }

TEST(GAdrMode, StartsAs32BitAndNamesAndEncodingsRoundTrip) {
  EXPECT_EQ(gadr_get_mode(), GADR_MODE_32BIT);
  const char* names[] = {"16bit", "16bit-16seg", "32bit", "64bit"};
  const uint32_t enc[] = {2, 66, 4, 8};
  for (GAdrMode m = 0; m < 4; m++) {
    EXPECT_STREQ(adr_name_from_mode(m), names[m]);
    EXPECT_EQ(gadr_encoding_from_mode(m), enc[m]);
    EXPECT_EQ(gadr_mode_from_encoding(enc[m]), m);
  }
  Messages msg;
  // Unknown input is reported and then treated as 32-bit: encoding 3 gives that mode, mode 9 gives
  // its encoding 4, and an address size of 3 bytes gives it too.
  EXPECT_EQ(gadr_mode_from_encoding(3), GADR_MODE_32BIT);
  EXPECT_STREQ(adr_name_from_mode(7), "unknown");
  EXPECT_EQ(gadr_encoding_from_mode(9), 4u);
  EXPECT_EQ(gadr_get_mode_for_adr_byte_size(8, 0), GADR_MODE_64BIT);
  EXPECT_EQ(gadr_get_mode_for_adr_byte_size(2, 2), GADR_MODE_16BIT_16SEG);
  // The low 32 bits of the second size are 0 here, and the result is the plain 16-bit mode, not
  // the segmented one.
  EXPECT_EQ(gadr_get_mode_for_adr_byte_size(2, 0x100000000ull), GADR_MODE_16BIT);
  EXPECT_EQ(gadr_get_mode_for_adr_byte_size(3, 0), GADR_MODE_32BIT);
  EXPECT_NE(msg.all().find("[gadr_mode_from_encoding]: unknown mode!"), std::string::npos);
  EXPECT_NE(msg.all().find("[adr_name_from_mode]: unknown mode!"), std::string::npos);
  EXPECT_NE(msg.all().find("[gadr_encoding_from_mode]: unknown mode!"), std::string::npos);
  EXPECT_NE(msg.all().find("[gadr_get_mode_for_adr_byte_size]: bad adr parameters"),
            std::string::npos);
}

TEST(GAdr, ValidityFollowsTheMode) {
  // In 32-bit mode the low word alone decides, and all ones there means invalid. In 64-bit mode
  // the same value is the ordinary address 0x5_FFFFFFFF, since both words must be all ones.
  GAdr odd{0xFFFFFFFF, 5};
  {
    Mode m(GADR_MODE_32BIT);
    EXPECT_TRUE(gadr_is_invalid(&odd));
  }
  {
    Mode m(GADR_MODE_64BIT);
    EXPECT_TRUE(gadr_is_valid(&odd));
    GAdr inv = gadr_invalid();
    EXPECT_TRUE(gadr_is_invalid(&inv));
    EXPECT_TRUE(gadr_is_zero_or_invalid(&inv));
    GAdr hz{0, 1};
    EXPECT_TRUE(gadr_is_nonzero_valid(&hz));
  }
  {
    Mode m(GADR_MODE_16BIT_16SEG);
    // With segments the 16-bit offset decides: FFFF is invalid whatever the segment 0x1234 says.
    GAdr a{0x1234FFFF, 0};
    EXPECT_TRUE(gadr_is_invalid(&a));
    GAdr z{0x00120000, 0};
    EXPECT_TRUE(gadr_is_zero(&z));  // offset 0, high 0
  }
}

TEST(GAdr, CheckFormatClearsTheUnusedHighWord) {
  Mode m(GADR_MODE_32BIT);
  Messages msg;
  // The high word must be 0 in 32-bit mode. The check returns false and also repairs its argument,
  // so a caller sees the changed address. The invalid address has a high word of all ones and is
  // still accepted.
  GAdr a{5, 7};
  EXPECT_FALSE(gadr_check_format(&a, true));
  EXPECT_EQ(a.high, 0u);
  EXPECT_NE(msg.all().find("gadr: invalid 32bit address format"), std::string::npos);
  GAdr inv = gadr_invalid();
  EXPECT_TRUE(gadr_check_format(&inv, true));
}

TEST(GAdr, ArithmeticPerMode) {
  GAdr r;
  // This is 0x1_00000000, chosen so that subtracting 1 must borrow from the high word. In 64-bit
  // mode that makes high 0; in 32-bit mode the low word just wraps, and a separate result gets
  // high 0.
  GAdr one{0, 1};
  {
    Mode m(GADR_MODE_64BIT);
    gadr_add_int(&r, &one, -1);
    EXPECT_EQ(r.low, 0xFFFFFFFFu);
    EXPECT_EQ(r.high, 0u);
  }
  {
    Mode m(GADR_MODE_32BIT);
    gadr_add_int(&r, &one, -1);
    EXPECT_EQ(r.low, 0xFFFFFFFFu);
    EXPECT_EQ(r.high, 0u);
    GAdr k = one;
    gadr_add_int_to(&k, -1);
    EXPECT_EQ(k.high, 1u);  // in place keeps the high word
    EXPECT_EQ(k.low, 0xFFFFFFFFu);
  }
  {
    Mode m(GADR_MODE_16BIT_16SEG);
    // The offset FFFF wraps to 0000 with no carry into the segment, so the result is 1234:0000 and
    // not 0x12350000.
    GAdr a = A(0x1234FFFF), b = A(1);
    gadr_add_to(&a, &b);
    EXPECT_EQ(a.low, 0x12340000u);
    GAdr s = A(0x00120034);
    EXPECT_STREQ(gadr_format(&s), "0x120034");
  }
  {
    Mode m(GADR_MODE_16BIT);
    // Only the low 16 bits are compared, so 0x10005 equals 5.
    GAdr a = A(0x10005), b = A(5);
    EXPECT_EQ(gadr_compare(&a, &b), 0);
    GAdr c = A(0xABCD0010);
    gadr_sub_from(&c, &b);
    EXPECT_EQ(raw(c), 0xBu);  // the other six bytes become 0
  }
}

TEST(GAdr, MinMaxAndWrap) {
  Messages msg;
  // The high word makes a larger than 7 in 64-bit mode, but its low 16 bits are 5, so in 16-bit
  // mode b is the maximum.
  GAdr a = A(0x1'00000005ull), b = A(7), out;
  {
    Mode m(GADR_MODE_64BIT);
    EXPECT_EQ(raw(*gadr_min(&out, &a, &b)), 7u);
    EXPECT_EQ(gadr_max_ptr(&a, &a), &a);
    // Order with wrap looks at the distance: from 0xFFFFFFFF_00000000 forward to 5 is
    // 0x1_00000005, a small step, so top comes first. The <= operator follows the same rule.
    GAdr top{0, 0xFFFFFFFF}, low{5, 0};
    EXPECT_TRUE(gadr_less_equal_wrap(&top, &low));
    EXPECT_TRUE(top <= low);
  }
  {
    Mode m(GADR_MODE_16BIT);
    EXPECT_EQ(raw(*gadr_max(&out, &a, &b)), 7u);
    EXPECT_NE(msg.all().find("gadr: unimplemented 16bit case"), std::string::npos);
  }
}

TEST(GAdr, RangeTests) {
  Messages msg;
  // A range may pass through 0: from 0xFFFFFFF0 to 0x10 is 0x20 bytes long and contains 5 but not
  // 0x20. Starting at 0x80000000 it would cover more than half the address space, and that is
  // reported as invalid.
  EXPECT_EQ(gadr_range_test32(5, 0xFFFFFFF0, 0x10), 0);
  EXPECT_EQ(gadr_range_test32(0x20, 0xFFFFFFF0, 0x10), -1);
  EXPECT_TRUE(msg.all().empty());
  EXPECT_EQ(gadr_range_test32(5, 0x80000000, 0x10), -1);
  EXPECT_NE(msg.all().find("gadr: invalid range"), std::string::npos);
  GAdr x = A(0x1'00000005), lo = A(0x1'00000010), hi = A(0x1'00000008);
  EXPECT_EQ(gadr_range_test64(&x, &lo, &hi), -1);
  // The upper bound is excluded: 3 is inside 1 to 4, and 4 itself already counts as above.
  EXPECT_EQ(gadr_range_test16(3, 1, 4), 0);
  EXPECT_EQ(gadr_range_test16(4, 1, 4), 1);
  Mode m(GADR_MODE_64BIT);
  GAdr base = A(0x1000);
  GAdr y = A(0x1010);
  EXPECT_EQ(gadr_range_test_count(&y, &base, 0x10), 1);
  EXPECT_EQ(gadr_range_test_count(&y, &base, 0x11), 0);
  // The low word is 0 and would fall inside the range, so the high word must be taken into account
  // here.
  GAdr hx = A(0x1'00000000);
  EXPECT_EQ(gadr_range_test_u32(&hx, 0, 0x10), 1);
}

TEST(GAdr, ScalingShiftAndAlignment) {
  Messages msg;
  GAdr a = A(0x1001);
  gadr_align_up(&a, 0x10);
  EXPECT_EQ(raw(a), 0x1010u);
  EXPECT_TRUE(msg.all().empty());
  GAdr b = A(0x1001);
  gadr_align_up(&b, 12);
  EXPECT_NE(msg.all().find("gadr_align_up: expected alignment to be power of 2"),
            std::string::npos);
  // The bad alignment is reported, but the mask is still applied: 0x1001 + 11 is 0x100C, and
  // clearing the bits of 11 leaves 0x1004, which is no multiple of 12.
  EXPECT_EQ(raw(b), (0x1001u + 11) & ~11u);
  // The invalid address must pass through unchanged; masking it would give a value ending in F0
  // that looks valid.
  GAdr inv = gadr_invalid();
  gadr_align_down(&inv, 0x10);
  EXPECT_EQ(raw(inv), ~0ull);
  {
    Mode m(GADR_MODE_64BIT);
    // Both shifts cross the word boundary. 0x80000000 shifted left by 4 is 2^35, and the right
    // shift by 35, more than one word, brings it down to 1.
    GAdr c = A(0x80000000);
    gadr_shift_left(&c, 4);
    EXPECT_EQ(raw(c), 0x8'00000000ull);
    gadr_shift_right(&c, 35);
    EXPECT_EQ(raw(c), 1u);
    // A factor of 0 is taken as 1 and reported, never a shift by -1.
    GAdr d = A(0x40);
    gadr_scale_up(&d, 0);
    EXPECT_EQ(raw(d), 0x40u);
    EXPECT_NE(msg.all().find("illegal scale factor"), std::string::npos);
  }
  GAdr e = A(3);
  e <<= 2;
  EXPECT_EQ(raw(e), 12u);
}

TEST(GAdr, TextForms) {
  Mode m(GADR_MODE_64BIT);
  GAdr a = A(0x10), b = A(0x1'00000010);
  EXPECT_STREQ(gadr_format_padded(&a), "0x00000000_00000010");
  EXPECT_STREQ(gadr_format(&a), "0x10");
  EXPECT_STREQ(gadr_format(&b), "0x1_00000010");
  char buf[56];
  GAdr z = A(0);
  EXPECT_STREQ(gadr_sprint(&z, buf, 0, 0), "0");
  EXPECT_STREQ(gadr_sprint_tmp_zero(&z, 0, 0), "0x0");
  GAdr c = A(0x1234);
  // The third argument is a minimum width in bytes, two digits each. Six bytes give twelve digits,
  // 0012 and 3456789a; 9 is held to 8 bytes, and 0 means no padding.
  EXPECT_STREQ(gadr_sprint(&c, buf, 2, 0), "0x1234");
  GAdr d = A(0x12'3456789Aull);
  EXPECT_STREQ(gadr_sprint(&d, buf, 6, '_'), "0x0012_3456789a");
  EXPECT_STREQ(gadr_sprint(&d, buf, 0, '_'), "0x12_3456789a");
  EXPECT_STREQ(gadr_sprint(&d, buf, 9, 0), "0x000000123456789a");
  char* s = gadr_sprint_new(&d, 8);
  EXPECT_STREQ(s, "0x000000123456789a");
  gen_hook_free(s);
}

TEST(GAdr, Parsing) {
  struct Case {
    const char* text;
    uint32_t high, low;
    size_t used;
  } cases[] = {
      {"0x12345678_9ab", 0x123, 0x456789AB, 14},
      {"0x12345678_9abcdef0", 0x12345678, 0x9ABCDEF0, 19},
      {"0x1234", 0, 0x1234, 6},
      {"  0X12345678", 0, 0x12345678, 12},
      {"12345678zz", 0, 0x12345678, 8},
  };
  for (const Case& c : cases) {
    uint32_t lo = 1, hi = 1;
    // The underscore is skipped and does not fix where the words divide: 12345678_9ab is read as
    // 0x123456789AB, so high is 0x123. The digits are hex even without a prefix, and leading
    // blanks count in the length used.
    const char* end = gadr_parse_hex(c.text, &lo, &hi);
    EXPECT_EQ(hi, c.high) << c.text;
    EXPECT_EQ(lo, c.low) << c.text;
    EXPECT_EQ(size_t(end - c.text), c.used) << c.text;
  }
  Messages msg;
  {
    Mode m(GADR_MODE_64BIT);
    GAdr a;
    // In 64-bit mode a scale of 4 is refused with a message and the value stays 0x100. In the
    // 32-bit mode used below it divides, giving 0x40.
    gadr_scan("0x100", 4, &a);
    EXPECT_EQ(raw(a), 0x100u);
    EXPECT_NE(msg.all().find("[gadr_scan]: illegal scale factor"), std::string::npos);
  }
  GAdr b;
  gadr_scan("0x100", 4, &b);
  EXPECT_EQ(raw(b), 0x40u);
  gadr_scan("0x100", 0, &b);  // 0 is taken as 1
  EXPECT_EQ(raw(b), 0x100u);
  const char* cur = "0x20 rest";
  EXPECT_TRUE(gadr_scan_advance(&cur, 1, &b));
  EXPECT_STREQ(cur, " rest");
}

TEST(GAdr, FromText) {
  GAdr a;
  EXPECT_EQ(gadr_from_text(&a, nullptr, 0), nullptr);
  EXPECT_EQ(raw(a), ~0ull);
  const char* t = "0x12_3456789a!";
  EXPECT_STREQ(gadr_from_text(&a, t, 0), "!");
  EXPECT_EQ(raw(a), 0x12'3456789Aull);
  // A base of 0 lets the text choose: "42" is decimal, while the leading zero makes "010" octal,
  // which is 8.
  gadr_from_text(&a, "42", 0);
  EXPECT_EQ(raw(a), 42u);
  gadr_from_text(&a, "010", 0);
  EXPECT_EQ(raw(a), 8u);
  // A digit run far longer than the working copy is cut, never read past.
  std::string lng = "0x" + std::string(80, '1');
  const char* end = gadr_from_text(&a, lng.c_str(), 0);
  EXPECT_GE(end, lng.c_str());
  EXPECT_LE(end, lng.c_str() + lng.size());
}

TEST(GAdr, Operators) {
  Mode m(GADR_MODE_32BIT);
  GAdr a = A(0x1'00000010);
  GAdr b = a + 1;
  EXPECT_EQ(raw(b), 0x1'00000011ull);  // in place on a copy: high kept
  GAdr c = a + uint64_t(0xFFFFFFF0);
  EXPECT_EQ(raw(c), 0x2'00000000ull);  // raw 64-bit whatever the mode
  // 0x10 - 0x20 wraps around in the low word.
  GAdr d = a - 0x20;
  EXPECT_EQ(d.low, 0xFFFFFFF0u);
  GAdr e = a;
  GAdr old = e++;
  EXPECT_EQ(raw(old), raw(a));
  EXPECT_EQ(e.low, 0x11u);
  EXPECT_EQ((a & 0xFu).low, 0u);
  GAdr f = a;
  f |= 0x3u;
  EXPECT_EQ(f.low, 0x13u);
}

// Differential check against plain 64-bit and 32-bit integer arithmetic.
TEST(GAdr, ArithmeticAgreesWithIntegerOracle) {
  // The seed is constant, so a failure can be repeated with the same numbers.
  std::mt19937_64 rng(12345);
  for (int i = 0; i < 2000; i++) {
    uint64_t x = rng(), y = rng();
    int32_t v = int32_t(rng());
    GAdr a = A(x), b = A(y), r;
    {
      Mode m(GADR_MODE_64BIT);
      EXPECT_EQ(raw(*gadr_add(&r, &a, &b)), x + y);
      EXPECT_EQ(raw(*gadr_sub(&r, &a, &b)), x - y);
      // The signed step is widened to 64 bits before adding, so a negative value has to borrow
      // through the high word.
      EXPECT_EQ(raw(*gadr_add_int(&r, &a, v)), x + uint64_t(int64_t(v)));
      EXPECT_EQ(gadr_compare(&a, &b), x < y ? -1 : (x > y ? 1 : 0));
      EXPECT_EQ(gadr_diff(&a, &b), int64_t(x - y));
    }
    {
      Mode m(GADR_MODE_32BIT);
      uint32_t xl = uint32_t(x), yl = uint32_t(y);
      // Both inputs have random high words; the result must ignore them and have a high word of 0.
      EXPECT_EQ(raw(*gadr_add(&r, &a, &b)), uint64_t(uint32_t(xl + yl)));
      EXPECT_EQ(raw(*gadr_sub_int(&r, &a, v)), uint64_t(uint32_t(xl - uint32_t(v))));
      EXPECT_EQ(gadr_diff_int(&a, &b), int32_t(xl - yl));
      EXPECT_EQ(gadr_less(&a, &b), xl < yl);
    }
  }
}

}  // namespace

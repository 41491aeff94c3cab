// Pointer lists and floating-point classification.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "base/st_list.h"
#include "base/st_test_util.h"

using sttest::Messages;

namespace {

class StList : public sttest::FreshFlags {};

// A slot is kept for the closing null, so growth comes one element early. One item plus null fits
// capacity 2, two items plus null need 3 and double it to 4, and three items plus null just fill
// 4.
TEST_F(StList, GrowsGeometricallyAndStaysNullTerminated) {
  STList* l = STList_Create(this);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->items, nullptr);
  int a, b, c;
  const int want_capacity[] = {2, 4, 4};
  int* data[] = {&a, &b, &c};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(STList_DataAdd(l, data[i]), 0);
    EXPECT_EQ(l->count, i + 1);
    EXPECT_EQ(l->capacity, want_capacity[i]);
    EXPECT_EQ(l->items[i + 1], nullptr);
  }
  // Null data is refused with 1, apart from the -1 of a real error, and the count stays at 3. A
  // duplicate offered to the unique add below is answered the same way.
  EXPECT_EQ(STList_DataAdd(l, nullptr), 1);
  EXPECT_EQ(l->count, 3);
  EXPECT_EQ(STList_DataAddIfUnique(l, &b), 1);
  EXPECT_EQ(l->count, 3);
  EXPECT_EQ(ST_ListElementGet(l, 1), &b);
  EXPECT_EQ(l->owner, this);

  Messages m;
  // Index -1 gets null without a message, while 3 (equal to the count) and -2 are reported as
  // well.
  EXPECT_EQ(ST_ListElementGet(l, -1), nullptr);
  EXPECT_EQ(m.size(), 0u);
  EXPECT_EQ(ST_ListElementGet(l, 3), nullptr);
  EXPECT_EQ(ST_ListElementGet(l, -2), nullptr);
  EXPECT_EQ(m.text(),
            "<libst>: [ST_ListElementGet]: bad ind (3)\n"
            "<libst>: [ST_ListElementGet]: bad ind (-2)\n");

  // Appending a list to itself doubles it once.
  EXPECT_EQ(STList_Append(l, l), 0);
  // The source length has to be fixed before items are added, or the loop would chase its own
  // tail. Here 3 + 3 gives 6, and slot 5 repeats slot 2.
  EXPECT_EQ(l->count, 6);
  EXPECT_EQ(l->items[5], &c);
  EXPECT_EQ(l->items[6], nullptr);
  EXPECT_EQ(STList_Free(l), 0);
  EXPECT_EQ(STList_Append(nullptr, nullptr), 1);
  EXPECT_EQ(STList_DataAdd(nullptr, &a), -1);
}

TEST_F(StList, CopyingListOwnsItsElements) {
  STList l;
  ASSERT_EQ(STList_InitWithCopySize(nullptr, &l, 8), 0);
  uint64_t v = 0x1122334455667788ULL;
  Messages m;
  // On a copying list the unique add complains, yet still adds a copy and returns 0.
  EXPECT_EQ(STList_DataAddIfUnique(&l, &v), 0);
  EXPECT_EQ(m.text(), "<libst>: [STList_DataAddIfUnique]: copySize is not 0\n");
  ASSERT_EQ(l.count, 1);
  EXPECT_NE(l.items[0], &v);
  EXPECT_EQ(std::memcmp(l.items[0], &v, 8), 0);
  STList other;
  STList_Init(nullptr, &other);
  STList_DataAdd(&other, &v);
  // The receiving list decides about copying: the pointer held by the plain list arrives here as a
  // fresh 8-byte copy.
  STList_Append(&l, &other);
  EXPECT_EQ(l.count, 2);
  EXPECT_NE(l.items[1], &v);
  STList_Clear(&other);
  STList_Clear(&l);
  // Clearing drops the array but keeps the element size, so the list goes on copying when
  // refilled.
  EXPECT_EQ(l.copySize, 8);
  EXPECT_EQ(l.items, nullptr);
}

TEST_F(StList, ConstListRefusesChangeUntilCleared) {
  int a, b;
  void* array[] = {&a, &b, nullptr};
  STList* l = STList_CreateConst(nullptr, array);
  EXPECT_EQ(l->count, 2);
  // The list borrows the caller's array, counting up to its null entry, so the array must outlive
  // that use.
  EXPECT_EQ(l->items, array);
  Messages m;
  EXPECT_EQ(STList_DataAdd(l, &a), -1);
  EXPECT_EQ(m.text(), "<libst>: [STList_DataAdd]: attempt to modify a const list\n");
  EXPECT_EQ(l->count, 2);
  // Clearing also lifts the const state: the next add goes to storage of the list's own.
  EXPECT_EQ(STList_Clear(l), 0);
  EXPECT_EQ(l->copySize, 0);
  EXPECT_EQ(STList_DataAdd(l, &b), 0);
  EXPECT_EQ(l->items[0], &b);
  EXPECT_EQ(array[0], &a);  // the caller's array is left alone
  STList_Free(l);
  STList* empty = STList_CreateConst(nullptr, nullptr);
  EXPECT_EQ(empty->count, 0);
  STList_Free(empty);
}

double from_bits(uint64_t b) {
  double d;
  std::memcpy(&d, &b, sizeof d);
  return d;
}
float from_bits32(uint32_t b) {
  float f;
  std::memcpy(&f, &b, sizeof f);
  return f;
}

TEST(StFloat, ClassificationAgreesWithTheLibraryOnRandomBits) {
  std::mt19937_64 rng(23);
  for (int i = 0; i < 20000; ++i) {
    uint64_t b = rng();
    // Of every eight rounds, one has an all-ones exponent and a zero mantissa (infinity), one has
    // the exponent forced over random mantissa bits (nearly always a NaN), and six are left
    // random.
    if (i % 4 == 0) b |= 0x7FF0000000000000ULL;  // many NaNs and infinities
    if (i % 8 == 0) b &= 0xFFF0000000000000ULL;
    double d = from_bits(b);
    EXPECT_EQ(ST_IsNanDouble(d), std::isnan(d) ? 1 : 0);
    EXPECT_EQ(ST_IsFiniteDouble(d), std::isfinite(d) ? 1 : 0);
    // The expected result is 1 for positive infinity but -1 for both negative infinity and NaN, so
    // -1 alone does not prove an infinity.
    int inf = std::isfinite(d) ? 0 : (std::isnan(d) ? -1 : (d > 0 ? 1 : -1));
    EXPECT_EQ(ST_IsInfDouble(d), inf);
    EXPECT_EQ(ST_IsNanLongDouble(static_cast<long double>(d)), std::isnan(d) ? 1 : 0);
    uint32_t fb = uint32_t(b);
    if (i % 4 == 0) fb |= 0x7F800000u;
    if (i % 8 == 0) fb &= 0xFF800000u;
    float f = from_bits32(fb);
    EXPECT_EQ(ST_IsNanFloat(f), std::isnan(f) ? 1 : 0);
    EXPECT_EQ(ST_IsNotInfFloat(f), std::isinf(f) ? 0 : 1);
  }
  double nan = ST_NanDouble();
  uint64_t bits;
  std::memcpy(&bits, &nan, sizeof bits);
  // A NaN is unequal even to itself, so the bits are compared instead.
  EXPECT_EQ(bits, 0x7fffffffe0000000ULL);
  EXPECT_EQ(ST_IsInfDouble(nan), -1);
  EXPECT_EQ(ST_IsNotInfFloat(std::numeric_limits<float>::quiet_NaN()), 1);
  EXPECT_EQ(ST_IsInfDouble(-std::numeric_limits<double>::infinity()), -1);
  EXPECT_EQ(ST_IsNanLongDouble(std::numeric_limits<long double>::quiet_NaN()), 1);
}

}  // namespace

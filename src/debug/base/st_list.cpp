// Pointer lists and floating-point classification.

#include "base/st_list.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "gen_mem.h"
#include "base/st_message.h"

namespace {

// Keeps a growable pointer array whose behaviour hangs on copySize, and classifies floating-point
// values by their bits. The creation functions all end in init, which overwrites every field
// without freeing anything, so it must not be run on a list that still holds an array.
// STList_DataAdd is the single place that grows and terminates the array; the unique and append
// forms go through it.
void init(STList* list, void* owner, int copySize) {
  list->owner = owner;
  list->items = nullptr;
  list->count = 0;
  list->capacity = 0;
  list->copySize = copySize;
}

STList* create(void* owner, int copySize) {
  STList* list = static_cast<STList*>(gen_hook_calloc(1, sizeof(STList)));
  if (list != nullptr) init(list, owner, copySize);
  return list;
}

}  // namespace

STList* STList_Create(void* owner) { return create(owner, 0); }
STList* STList_CreateWithCopySize(void* owner, int copySize) { return create(owner, copySize); }

// Borrows the caller's array, which must outlive the list, and counts its entries up to the NULL.
// Capacity stays 0 because the list never grows.
STList* STList_CreateConst(void* owner, void** array) {
  STList* list = create(owner, -1);
  if (list == nullptr) return nullptr;
  list->items = array;
  if (array != nullptr)
    while (array[list->count] != nullptr && list->count < INT32_MAX) ++list->count;
  return list;
}

int STList_Init(void* owner, STList* list) { return STList_InitWithCopySize(owner, list, 0); }

int STList_InitWithCopySize(void* owner, STList* list, int copySize) {
  if (list == nullptr) return -1;
  init(list, owner, copySize);
  return 0;
}

int STList_Clear(STList* list) {
  if (list == nullptr) return -1;
  if (list->copySize == -1) {
    // The array belongs to the caller, so it is let go unfreed; with copySize 0 the list accepts
    // elements again.
    list->copySize = 0;
  } else {
    if (list->copySize != 0 && list->items != nullptr)
      for (int32_t i = 0; i < list->count; ++i) gen_hook_free(list->items[i]);
    gen_hook_free(list->items);
  }
  list->items = nullptr;
  list->count = 0;
  list->capacity = 0;
  return 0;
}

// Frees the record itself, so it suits lists from the create functions, not a record set up in
// place by STList_Init.
int STList_Free(STList* list) {
  if (list == nullptr) return 0;
  STList_Clear(list);
  gen_hook_free(list);
  return 0;
}

int STList_DataAdd(STList* list, void* data) {
  if (list == nullptr) return -1;
  // A NULL element would look like the end marker to anyone walking items.
  if (data == nullptr) return 1;
  if (list->copySize == -1) {
    ST_ErrorMessage("[STList_DataAdd]: attempt to modify a const list");
    return -1;
  }
  // Counts the new element and the NULL after it, so capacity goes 2, 4, 8, 16 as elements are
  // added. The new size is computed in 64 bits so that doubling cannot overflow before the limit
  // test.
  if (list->count + 1 >= list->capacity) {
    int64_t capacity = 2 * int64_t(list->count) + 2;
    if (capacity > INT32_MAX) {
      ST_FatalMessage("[STList_DataAdd]: list of %d elements cannot grow", list->count);
      return -1;
    }
    list->items = static_cast<void**>(
        gen_reallocarray(list->items, uint64_t(capacity), sizeof(void*)));
    list->capacity = int32_t(capacity);
  }
  void* element = data;
  if (list->copySize > 0) element = gen_memdup(data, uint64_t(list->copySize));
  list->items[list->count++] = element;
  list->items[list->count] = nullptr;
  return 0;
}

int STList_DataAddIfUnique(STList* list, void* data) {
  if (data == nullptr) return 1;
  if (list == nullptr) return -1;
  // Copied elements have addresses of their own, so comparing pointers would find no duplicate.
  if (list->copySize != 0) {
    ST_ErrorMessage("[STList_DataAddIfUnique]: copySize is not 0");
  } else {
    for (int32_t i = 0; i < list->count; ++i)
      if (list->items[i] == data) return 1;
  }
  return STList_DataAdd(list, data);
}

void* ST_ListElementGet(const STList* list, int index) {
  if (index == -1 || list == nullptr) return nullptr;
  // The unsigned compare also catches negative indexes, which become huge values.
  if (uint32_t(index) < uint32_t(list->count)) return list->items[index];
  ST_ErrorMessage("[ST_ListElementGet]: bad ind (%d)", index);
  return nullptr;
}

int STList_Append(STList* list, const STList* other) {
  if (list == nullptr) return 1;
  if (other == nullptr || other->count == 0) return 0;
  // Taken by count first, so that appending a list to itself ends.
  int32_t n = other->count;
  // other->items is read afresh on each turn because, when both lists are the same, an add may
  // move the array.
  for (int32_t i = 0; i < n; ++i) STList_DataAdd(list, other->items[i]);
  return 0;
}

// ---------------------------------------------------------------------------
// Floating-point classification

namespace {
uint64_t bits_of(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}
uint32_t bits_of(float v) {
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}
}  // namespace

int ST_IsNanDouble(double v) {
  uint64_t b = bits_of(v);
  return ((b >> 52) & 0x7FF) == 0x7FF && (b & 0xFFFFFFFFFFFFFULL) != 0 ? 1 : 0;
}

// Shifting out the sign leaves infinity as exactly 0xff000000; a larger value has mantissa bits
// set and is a NaN.
int ST_IsNanFloat(float v) { return (bits_of(v) << 1) > 0xff000000u ? 1 : 0; }

int ST_IsNanLongDouble(long double v) { return std::isnan(v) ? 1 : 0; }

int ST_IsFiniteDouble(double v) { return ((bits_of(v) >> 52) & 0x7FF) != 0x7FF ? 1 : 0; }

int ST_IsNotInfFloat(float v) { return (bits_of(v) << 1) != 0xff000000u ? 1 : 0; }

int ST_IsInfDouble(double v) {
  if (ST_IsFiniteDouble(v)) return 0;
  // Every comparison with a NaN is false, so a NaN lands on -1 too; test ST_IsNanDouble first
  // where the two must differ.
  return v >= 0.0 ? 1 : -1;
}

double ST_NanDouble() {
  // Exponent bits all ones with a nonzero mantissa make this a NaN, and copying the bits keeps the
  // pattern exact.
  uint64_t b = 0x7fffffffe0000000ULL;
  double v;
  std::memcpy(&v, &b, sizeof v);
  return v;
}

// The library's growable, NULL-terminated pointer list, and the
// floating-point classification used when values are formatted.
#pragma once

#include <cstdint>

// items is NULL while the list is empty, and otherwise ends with a NULL
// entry after the last element.  copySize 0: borrowed pointers; above 0: the
// list owns a copy of copySize bytes of each element; -1: a const list over
// a caller's NULL-terminated array, which may not be modified.
struct STList {
  void* owner;  // opaque, given at creation; never used by the list
  void** items;
  int32_t count;
  int32_t capacity;
  int32_t copySize;
};

STList* STList_Create(void* owner);
STList* STList_CreateWithCopySize(void* owner, int copySize);
STList* STList_CreateConst(void* owner, void** array);
int STList_Init(void* owner, STList* list);                         // -1 NULL, 0
int STList_InitWithCopySize(void* owner, STList* list, int copySize);
// Frees owned copies and the array; a const list becomes an ordinary empty
// pointer list.  0 (-1 for NULL).
int STList_Clear(STList* list);
int STList_Free(STList* list);  // clears, frees the record; 0
// Appends data: 0; NULL data: 1, no change; a const list: error and -1;
// NULL list: -1.
int STList_DataAdd(STList* list, void* data);
// As STList_DataAdd unless a pointer list already holds data (then 1).  A
// list with a copySize is reported and appended to without the test.
int STList_DataAddIfUnique(STList* list, void* data);
// Element at index; NULL for -1 or a NULL list; out of range: reported, NULL.
void* ST_ListElementGet(const STList* list, int index);
// Appends every element of other (copies for a list with a copySize).  1 for
// a NULL list, else 0.
int STList_Append(STList* list, const STList* other);

// Floating-point classification.
int ST_IsNanDouble(double v);
int ST_IsNanFloat(float v);
int ST_IsNanLongDouble(long double v);
int ST_IsFiniteDouble(double v);
int ST_IsNotInfFloat(float v);      // NaN gives 1
int ST_IsInfDouble(double v);       // 0 finite; 1 when v >= 0.0, else -1 (NaN -1)
double ST_NanDouble();              // bit pattern 0x7fffffffe0000000

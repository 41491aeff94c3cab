// Array dimensions of a variable and the walk over array elements.
//
// Dimension records are stored innermost array first: the record of the
// array qualifier at position p is at index n, the number of records the
// array qualifiers after p take (a packed array takes two: its dimension
// record, then its packed-layout record).  An index-type aux index of -1
// marks a record made by a caller, -2 a descending dimension (elements lie
// from the highest index down).
//
// The walk turns an array variable into the variable of its first element
// (ST_IndexArrayDimensionAwayFromVar) and then steps the element's location
// (normal arrays, descending arrays, packed arrays with elements packed into
// 32-bit words, column-major F-arrays, bit-sized elements in registers).
// Any change of the variable's qualifiers ends the walk.
#pragma once

#include <cstdint>

struct STVar;
struct STDimRecord;
struct STPackedLayout;

// The records that the array qualifiers at positions pos + 1 up to the first
// empty position take; from position 0 for ST_NumDimRecordsFromVar.
int ST_NumDimRecordsAfterPosFromVar(const STVar* var, int pos);
int ST_NumDimRecordsFromVar(const STVar* var);
// The records from index 0 on whose low or high bound is not 0 (at most 9).
int ST_NumUsedDimRecordsFromVar(const STVar* var);
// 1 when iDim is below 9; otherwise the warning "[%s]: too many dimensions
// in array (only %d are supported)." (callerName, or "ST_CheckDimIdx") and 0.
int ST_CheckDimIdx(const STVar* var, int iDim, const char* callerName);

// The dimension record of the outermost array, or NULL.  A C++ parameter
// pack of two or more parameters gives one process-wide record {0, 0,
// count - 1}, rewritten at each such answer: the pointer is valid until the
// next pack is asked about.  A Typedef variable without type constructors is
// resolved in place first (the variable changes).  Whether constructor 0 is
// an array is the caller's question.
STDimRecord* ST_ArrayDimensionFromVar(STVar* var);
// high - low + 1 of that record; 0 without one.
int64_t ST_NumElementsFromVar(STVar* var);
// The packed-layout record of the outermost array (the record after its
// dimension record); NULL, with a warning for 9 or more records.
STPackedLayout* ST_PackedArrayInfoFromVar(STVar* var);

// Adds an innermost Array qualifier with the record {-1, low, high} at index
// 0 (the others move up).  0, or 1 for a full variable.
int ST_AddArrayDimensionFromVar(STVar* var, int64_t low, int64_t high);
// Adds an outermost Array qualifier; its record {-1, low, high} goes after
// the records in use.  0, or 1 when the qualifiers or the records are full
// (nothing changed).
int ST_InsertArrayDimensionFromVar(STVar* var, int64_t low, int64_t high);
// The same with a descending dimension (index-type aux index -2).
int ST_InsertReversedArrayDimensionFromVar(STVar* var, int64_t low, int64_t high);
// Adds an outermost packed array of the variable's type: its dimension
// record and then its packed layout go after the records in use.  With
// fVector (and debug flag FixVectorValue) a variable in a register gets its
// elements placed from the register's top.  0, or 1 (nothing changed).
int ST_InsertPackedArrayDimensionFromVar(STVar* var, int64_t low, int64_t high, int fFlag,
                                         int fVector);

// Turns an array variable into the variable of its first element and sets
// up the walk; a variable whose top constructor is no array loses that
// constructor and has no walk.  0, or 1 (a failed typedef resolution, too
// many records).
int ST_IndexArrayDimensionAwayFromVar(STVar* var);
// Move the element variable to the next element, or to element n of the
// walk.  0, or 1 with "array info is not set up" without a walk, or
// "overflowed array index.\n".
int ST_NextArrayElementFromVar(STVar* var);
int ST_NthArrayElementFromVar(STVar* var, uint64_t n);
// ST_IndexArrayDimensionAwayFromVar, then element n.
int ST_IndexArrayVar(STVar* var, uint64_t n);
// The stride in bytes of the F-array dimension being indexed.
int64_t ST_FArrayStrideFromVar(STVar* var);

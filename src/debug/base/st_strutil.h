// String, path and hash utilities used throughout the symbol-table library.
//
// Arguments must not be NULL unless said otherwise.  Characters compare as
// unsigned bytes; ignoring case folds only the ASCII letters A to Z to lower
// case.  Where path separators are said to compare equal, '/' and '\\' do so
// while debug flag FixAnyHostPath is set.
#pragma once

#include <cstdint>

// Difference of the first differing bytes, 0 when equal.
int ST_StrCmp(const char* a, const char* b);
int ST_StrCaseCmp(const char* a, const char* b);
// 1 when s begins with prefix (ignoring case for the Case form), else 0.
int ST_HasPrefix(const char* s, const char* prefix);
int ST_HasPrefixCase(const char* s, const char* prefix);
// ST_StrCaseCmp with the path separators equal.
int ST_PathCaseCmp(const char* a, const char* b);
// Ignoring case and separators: the difference at the first position that
// differs; for paths equal that way, the case-sensitive difference at the
// last position that differed only in case, else 0.
int ST_PathCmpCaseTieBreak(const char* a, const char* b);
// ST_StrCaseCmp; *caseDiff receives the case-sensitive difference at the last
// position that differed only in case (0 when none).
int ST_StrCaseCmpWithCaseDiff(const char* a, const char* b, int* caseDiff);
// 0 when s begins with prefix ignoring case, else the folded difference at
// the first mismatch; *caseDiff as above.
int ST_PrefixCaseCmpWithCaseDiff(const char* prefix, const char* s, int* caseDiff);
// Compare the ranges [aBegin, aEnd) and [bBegin, bEnd) backwards from their
// ends, a character before a beginning counting as 0.  The Suffix form
// answers 0 when range a is a suffix of range b ignoring case; the Reverse
// form only when both are equal ignoring case; otherwise the folded
// difference.  *caseDiff as above.
int ST_SuffixCaseCmpWithCaseDiff(const char* aBegin, const char* aEnd,
                                 const char* bBegin, const char* bEnd,
                                 int* caseDiff);
int ST_ReverseStrCaseCmpWithCaseDiff(const char* aBegin, const char* aEnd,
                                     const char* bBegin, const char* bEnd,
                                     int* caseDiff);
// Whether the last n characters of a and b are equal (separators equal as
// above).  NULL or n 0: 0; a negative length is the string's length and a
// negative n is aLen; a zero length or n above either length: 0.
int ST_PathSuffixMatches(const char* a, int aLen, const char* b, int bLen, int n);
// Copies src with its terminator; answers dst.
char* ST_StrCpy(char* dst, const char* src);
// Bytes before the terminator.
int ST_StrLen(const char* s);
// Length of name when it contains "::", else 0.
int ST_LengthIfQualifiedName(const char* name);
// 1 when name contains '/' or '\\'; 0 for NULL.
int ST_HasPathSeparator(const char* name);
// h = rotl(h, 7) ^ c over the bytes of s; *length (when given) receives the
// length of s.
uint32_t ST_RotateXorHash(const char* s, int* length);
// The short-name hash of the first six characters (non-negative).
int ST_ShortNameHash(const char* s);

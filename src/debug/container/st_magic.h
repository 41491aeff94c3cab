// Magic strings: the identifying text a debug object carries in its header
// and a name map expects for each of its debug objects.
//
//   D D "bof"|"eof" D  name1  D D  name2  D D  stamp1  D D  stamp2
//
// D is the string's first character ('.' in practice).  Names are escaped:
// every byte that is neither an ASCII letter or digit nor '_' is written as
// D and two uppercase hexadecimal digits, so an escaped name never holds two
// delimiters in a row.  Stamps are signed 32-bit values written "%08x"; the
// first is a time stamp, and the value 1 is not a valid one.  A magic string
// that begins with "dummy" is a placeholder that matches only itself.
//
// Magic strings come from files: every function here takes any
// NUL-terminated text and never reads past its terminator.  Strings
// returned are new allocations from the allocation hooks, owned by the
// caller (free with gen_hook_free).
#pragma once

#include <cstdint>

#include "base/st_message.h"

// The escaped form of name with delimiter d; NULL for a NULL name.
char* ST_EscapeXofName(const char* name, char d);
// A copy of text, or of its part before end when end is not NULL, in which
// every d followed by two hexadecimal digits becomes the byte they give; any
// other d is copied as it stands.  NULL for a NULL text.
char* ST_UnescapeXofName(const char* text, const char* end, char d);

// The full magic string ("bof" when isBegin is non-zero, else "eof"); NULL
// when a name is NULL.  Warns "ST_EncodeXof: invalid time stamp" when stamp1
// is 1 and still answers the string.
char* ST_EncodeXof(int isBegin, const char* name1, const char* name2,
                   STTime stamp1, STTime stamp2, char delimiter);
// 0 with the unescaped names and the stamps (stamp2 only when it is wanted
// and present; otherwise it is left 0); 1 with every output 0 or NULL when
// magic is too short or lacks the separators.  Every output may be NULL.
int ST_DecodeXof(const char* magic, char** name1, char** name2,
                 STTime* stamp1, STTime* stamp2);
// For a text of exactly two fields after the six-character head: the two
// unescaped names and 0; otherwise 1 and NULLs.
int ST_DecodeXofNames(const char* magic, char** name1, char** name2);
// As ST_DecodeXof, with name1 as stored (still escaped) and only the second
// stamp (0 when the magic has none).
int ST_DecodeXofFirstNameAndSecondStamp(const char* magic, char** rawName1,
                                        STTime* stamp2);

// The text begins with "..bof." or "..eof.".
bool ST_IsXof(const char* text);
// magic has a "..bof."/"..eof." head and its first six characters equal
// prefix's first six.
bool ST_IsXofWithPrefix(const char* magic, const char* prefix);
// The length of magic when other equals it apart from the first stamp (the
// separator and first six digits of the second stamp are compared too);
// otherwise 0.
int ST_XofMatchesIgnoringFirstStamp(const char* magic, const char* other);
// In place: the digits of the first and/or second stamp become '0'.  1 when
// magic is no magic string or lacks a separator it needs, else 0.
int ST_ClearXofStamps(char* magic, int clearFirst, int clearSecond);

// Results of ST_CompareXof.
enum {
  ST_XOF_EQUAL = 0,
  ST_XOF_DIFFERENT = 1,
  ST_XOF_OLDER = 4,    // magic1's time stamp is the smaller
  ST_XOF_YOUNGER = 5,  // magic1's time stamp is the larger
};
// -1 for a NULL argument.  With decode 0 and quiet set the strings are
// compared as text (exact, or ignoring a differing trailing run of
// hexadecimal digits).  Otherwise the names must match and the first stamps
// decide; a stamp mismatch warns "timestamp for \"%s\" is too %s" (name, or
// magic1's first name) unless quiet.  The second stamp never takes part.
int ST_CompareXof(const char* magic1, const char* magic2, const char* name,
                  int exact, int decode, int quiet);
// 0 when magic's first name is fileName (unescaped with magic's delimiter),
// 1 otherwise (also for "dummy" and undecodable magics), -1 for NULL.
int ST_CompareXofName(const char* magic, const char* fileName);

// name escaped with '.', "..", stamp as "%08x"; NULL for a NULL name.
char* ST_EncodeNameStamp(const char* name, STTime stamp);
// The inverse: 0 with the name and stamp; 1 with both 0 when the text has
// no "..".
int ST_DecodeNameStamp(const char* text, char** name, STTime* stamp);
// prefix, D D, escaped name, D; NULL when name or prefix is NULL.
char* ST_EncodePrefixedName(const char* name, const char* prefix, char delimiter);
// prefix, D D, middle, D D, escaped name, D; NULL when any is NULL.
char* ST_EncodePrefixedNamePair(const char* name, const char* middle,
                                const char* prefix, char delimiter);

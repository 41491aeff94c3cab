// Wildcard name matching and C++ name normalisation.
//
// Patterns: '*' and '@' match any run of text characters (including none;
// '@' serves where '*' belongs to a C++ operator name), '?' exactly one
// character, anything else itself.  A pattern character that equals the
// text character is taken literally first: a '*' meeting a '*' in the text
// is that character, and no wildcard reading of it is tried afterwards (so
// a*b does not match a*xb).  A pattern letter also matches a text character
// when both are equal after being ORed with the fold value (32 ignores
// ASCII case).  Matching is anchored at both ends.
//
// The path matcher also takes '/' and '\\' as equal while debug flag
// FixAnyHostPath is set.  The C++ matcher adds:
//   - a '*' or '@' run is literal when the pattern up to it names an
//     operator ("operator *");
//   - marker byte 1 (ST_WILD_QUALIFIERS) matches any number of leading
//     qualifiers of the text ("a::", "a::b::");
//   - marker byte 2 (ST_WILD_FUNC_END) matches the end of a function name:
//     the end of the text, a '(' or, while debug flag FixTemplateFunc is
//     set, a template argument list directly followed by '(';
//   - an instance suffix " (instance N)" in the text before "::" or ']' is
//     passed over where the pattern has none;
//   - a text that still holds " const" (any case) when the pattern ends
//     matches.
//
// The matchers answer 0 for no match, else 1 plus the number of wildcard
// characters on the first successful path.  Every (wildcard, text position)
// pair is tried at most once, so matching takes time bounded by the
// pattern length times the text length; the bookkeeping lives on the stack
// for short patterns and comes from the allocation hooks for long ones.
// Texts are NUL-terminated; the N forms match the first n characters.
#pragma once

#include <cstddef>
#include <cstdint>

enum : char {
  ST_WILD_QUALIFIERS = 1,  // matches leading "name::" parts
  ST_WILD_FUNC_END = 2,    // matches the end of a function name
};

int ST_WildMatch(const char* pattern, const char* text);
int ST_WildMatchIgnoreCase(const char* pattern, const char* text);
int ST_WildMatchPath(const char* pattern, const char* text);
int ST_WildMatchPathIgnoreCase(const char* pattern, const char* text);
int ST_WildMatchCppName(const char* pattern, const char* text);
int ST_WildMatchCppNameIgnoreCase(const char* pattern, const char* text);

int ST_WildMatchN(const char* pattern, const char* text, int n, int fold);
int ST_WildMatchPathN(const char* pattern, const char* text, int n, int fold);
int ST_WildMatchCppNameN(const char* pattern, const char* text, int n, int fold);

// Writes the normalised form of in into out and answers the position of
// the terminating NUL written there.  The form: blanks only where C++
// needs or the symbol tables expect them ("char *p", "std::map<int, long>",
// "T<int> &", "f(int) const", "operator +", "f (instance 2)").  With
// fKeepStarSpacing set, the blanks around '*' are kept as written.
//
// The output is at most 2 * strlen(in) + 1 bytes long with its NUL; out must
// hold that many (ST_NormalizedCppNameSize).  ST_NormalizeCppNameBounded
// writes at most outSize bytes and answers NULL, with out holding "", when
// the form does not fit.
char* ST_NormalizeCppName(char* out, const char* in, int fKeepStarSpacing);
char* ST_NormalizeCppNameBounded(char* out, size_t outSize, const char* in,
                                 int fKeepStarSpacing);
size_t ST_NormalizedCppNameSize(const char* in);

// 1 when the nine characters before pos are "operator " (pos at least nine
// characters after start), or start begins with "operator " and pos is at
// least nine characters after it; else 0.
int ST_IsAfterOperatorKeyword(const char* start, const char* pos);

// Length of the balanced group from s (counted from s up to and including
// the close character that brings the depth back to 0), starting at depth;
// 0 when s, open or close is 0 or no open character comes before the end;
// -1 when the text ends inside a group; -2 for a close character at depth 0.
int32_t ST_BracketGroupLength(const char* s, int open, int close, int depth);

// When text begins with " (instance ", at least one digit and a ')'
// followed by "::" or ']', all within n characters: the position just after
// the ')'.  Otherwise NULL.
const char* ST_SkipInstanceSuffix(const char* text, int n);

// 2 when b is a followed by a nested part ("a<int>::f", "a::f"), 1 when a is
// b followed by one, else 0.  Template arguments between the common prefix
// and the "::" are passed; a '[' or '(' there means no nesting.
int ST_NameNesting(const char* a, const char* b);

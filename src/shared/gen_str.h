// Strings of the support library: character classes, NULL-tolerant
// comparisons and searches, copies and concatenations that answer new heap
// strings, two in-place tokenisers, a quoted-word splitter, a wildcard
// matcher, URL parts and a 31-bit string hash.
//
// Every text argument may be NULL.  Strings answered by these functions are
// new allocations of exactly length + 1 bytes obtained from the calloc-like
// allocation hook (count = length + 1, size = 1), owned by the caller and
// released through the free-like hook; functions whose name ends in _free
// also free their first argument (when not NULL) once the result is built.
// Searches answer pointers into their argument.  Case-insensitive
// operations fold ASCII A-Z only.  No state, no locks.
//
// (gen_free_noop lives with the allocation hooks in gen_mem.h.)
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Character classes (argument: a character held in an int).

int gen_isspace(int c);      // space, tab, LF, CR, FF (not VT)
int gen_isalnum(int c);      // ASCII letters and digits
int gen_isupper(int c);      // A-Z
int gen_isblank(int c);      // space, tab
int gen_isblankstr(const char* s);  // only spaces/tabs ("" included); NULL: 0
int gen_isdelim(int c);      // ';', below 33, 127 and up
int gen_utf8_bom_len(const char* s);  // 3 for a leading EF BB BF, else 0
int gen_iswhite(int c);      // 2 for tab, LF, space; else 0
int gen_isoperator(int c);   // 9 for = > < : ! + - * / & |; else 0
int gen_isslash(int c);      // '/' or '\\'
int gen_isidentchar(int c);  // letters, digits, '$', bytes from 0x80 (not '_')
// 0 letters, digits, '_', '$', bytes from 0x80; 2 tab, LF, space; -1 NUL;
// 3 everything else.
int gen_word_class(int c);
// Class of cur in its context (see the implementation for the table):
// 0 NUL, 1 word, 2 white, 3 ';', 4 ',', 5/6/7 bracket, 8 escape,
// 9 '-', 10 comment, 12 empty bracket pair, 13 other.
int gen_lex_class(int prev, int cur, int next, int escapes, int comments);

// ---------------------------------------------------------------------------
// Comparisons.  Equality tests answer 1 or 0; when either text is NULL they
// answer 1 only when both are.  Ordering comparisons take NULL as "" and
// compare characters as signed bytes, except gen_strcmp_null (strcmp order).

int gen_strequal_exact(const char* a, const char* b);
int gen_strequal(const char* a, const char* b);
int gen_strnequal_exact(const char* a, const char* b, size_t n);
int gen_strnequal(const char* a, const char* b, size_t n);
int gen_strcmp_null(const char* a, const char* b);
int gen_strcasecmp_null(const char* a, const char* b);              // -1, 0, 1
int gen_strncmp_null(const char* a, const char* b, int32_t n);       // -1, 0, 1
int gen_strncasecmp_null(const char* a, const char* b, int64_t n);   // -1, 0, 1

// ---------------------------------------------------------------------------
// Prefixes, suffixes and searches.

int gen_hasprefix(const char* s, const char* p);
int gen_hasprefix_n(const char* s, const char* p, uint32_t n);
int gen_hasprefix_nocase(const char* s, const char* p);
int gen_hasprefix_nocase_n(const char* s, const char* p, uint32_t n);
int gen_hassuffix(const char* s, const char* x);
char* gen_strstr(const char* h, const char* n);       // "" never found
char* gen_strcasestr(const char* h, const char* n);   // "" found at start of non-empty h
char* gen_strrstr(const char* h, const char* n);      // "" gives h's terminating NUL
char* gen_strrcasestr(const char* h, const char* n);

// ---------------------------------------------------------------------------
// Copies and assignment (new strings).

char* gen_strdup(const char* s);
char* gen_strndup(const char* s, int64_t n);   // NULL s or n < 0: NULL
char* gen_strdup_lower(const char* s);
char* gen_strdup_upper(const char* s);
char* gen_strdup_free(char* old, const char* s);
char* gen_strndup_free(char* old, const char* s, int64_t n);
// *dst becomes a copy of s (previous value freed) unless *dst == s already;
// answers the new *dst.
char* gen_strassign(char** dst, const char* s);
// *dst becomes gen_strndup(s, n), the previous value freed; answers *dst.
char* gen_strnassign(char** dst, const char* s, int64_t n);

// ---------------------------------------------------------------------------
// Concatenation builders (always a new string, or NULL as documented).

char* gen_strcat2(const char* a, const char* b);
char* gen_strncat2(const char* a, const char* b, int64_t n);
char* gen_strcat3(const char* a, const char* b, const char* c);
char* gen_strjoin_char(const char* a, int ch, const char* b);
// Four to nine parts; NULL parts count as ""; never NULL.
char* gen_strcat4(const char* a, const char* b, const char* c, const char* d);
char* gen_strcat5(const char* a, const char* b, const char* c, const char* d, const char* e);
char* gen_strcat6(const char* a, const char* b, const char* c, const char* d, const char* e,
                  const char* f);
char* gen_strcat7(const char* a, const char* b, const char* c, const char* d, const char* e,
                  const char* f, const char* g);
char* gen_strcat8(const char* a, const char* b, const char* c, const char* d, const char* e,
                  const char* f, const char* g, const char* h);
char* gen_strcat9(const char* a, const char* b, const char* c, const char* d, const char* e,
                  const char* f, const char* g, const char* h, const char* i);
char* gen_strcat_num(const char* a, int n);                  // a and n in "%d"
char* gen_strjoin_char_num(const char* a, int ch, int32_t n);

// The same, freeing the first argument after the result is built.
char* gen_strcat2_free(char* a, const char* b);
char* gen_strncat2_free(char* a, const char* b, int64_t n);
char* gen_strcat3_free(char* a, const char* b, const char* c);
char* gen_strjoin_char_free(char* a, int ch, const char* b);
char* gen_strcat4_free(char* a, const char* b, const char* c, const char* d);
char* gen_strcat5_free(char* a, const char* b, const char* c, const char* d, const char* e);
char* gen_strcat6_free(char* a, const char* b, const char* c, const char* d, const char* e,
                       const char* f);
char* gen_strcat7_free(char* a, const char* b, const char* c, const char* d, const char* e,
                       const char* f, const char* g);
char* gen_strcat8_free(char* a, const char* b, const char* c, const char* d, const char* e,
                       const char* f, const char* g, const char* h);
char* gen_strcat9_free(char* a, const char* b, const char* c, const char* d, const char* e,
                       const char* f, const char* g, const char* h, const char* i);
char* gen_strcat_num_free(char* a, int n);
char* gen_strjoin_char_num_free(char* a, int ch, int32_t n);

// ---------------------------------------------------------------------------
// Other operations.

// Length as a signed 32-bit value; a length that does not fit is reported
// ("result of strlen() call truncated", level error) and its low 32 bits
// answered.  NULL gives 0.
int32_t gen_strlen(const char* s);

// In-place tokenisers: they cut s by writing a NUL and never allocate.
// gen_strtok skips leading delimiters and answers NULL for an empty token;
// gen_strsep does not skip and may answer an empty token.  *next is set to
// the text after the cutting delimiter, or NULL at the end.
char* gen_strtok(char* s, const char* delims, char** next);
char* gen_strsep(char* s, const char* delims, char** next);

// The first space-separated word of s honouring double quotes, as a new
// string in *word (outer quotes dropped); *next points after the ending
// space or is NULL when the word ran to the end.  Answers *word.  A NULL s
// gives NULL in both.
char* gen_split_quoted_word(const char* s, char** word, char** next);

// Wildcard match ('*', '?') of the n characters of text; exact non-zero
// means case-sensitive.  Answers 1 or 0.
int gen_glob_match(const char* pattern, const char* text, int n, int exact);

// The quote character ('"' or '\'') a word needs on a command line, or 0.
int gen_quote_char_for(const char* s);

// 0 all letters upper case, 1 all lower case, 2 both, 3 no letter or NULL.
int gen_str_case_kind(const char* s);

// URL parts (a URL is text containing "://").
int gen_is_url(const char* s);
// Start of the host after "://" with *len its length up to the next '/' or
// the end; NULL (len untouched) without "://".
char* gen_url_host_span(const char* s, size_t* len);
char* gen_url_host(const char* s);     // new string, NULL without "://"
char* gen_url_path(const char* s);     // pointer after the host, NULL without "://"
char* gen_url_scheme(const char* s);   // new string, NULL without "://"

// 31-bit hashes for hash tables.  gen_strhash samples nine characters of
// strings longer than nine; gen_strhash_padded hashes all n characters and
// pads with spaces to nine steps.
uint32_t gen_strhash(const char* s, size_t n);
uint32_t gen_strhash_padded(const char* s, size_t n);

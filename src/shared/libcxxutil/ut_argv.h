// Argument vectors: null-terminated arrays of heap strings with an i32
// count beside them, split from command lines, copied, freed and edited.
//
// Splitting rules (blank = space or tab; quote = double or single quote):
// a quote state starts empty and carries over from one argument to the
// next; an argument runs while the character is not the end and the quote
// state is set or the character is not a blank; the blanks after it are
// skipped (blanks before the first argument are not, so a line that starts
// with a blank gives an empty first argument).  A quote opens when the
// state is empty and the same character closes it; both are dropped, the
// other quote character inside is kept.  A backslash followed by a
// character is an escape pair inside quotes (everywhere when the switch
// MakeArgvEscapedOnlyInQuotes is off); with decodeEscapes an escape pair is
// decoded as a C escape, without it both characters are kept.  Outside
// quotes, with the switch on, a backslash is an ordinary character and is
// never decoded (so C:\dir\x stays as it is).
//
// Arrays and strings come from the allocation hooks and belong to the
// holder of the vector; the editing functions take the addresses of the
// array and the count and replace the array when its size changes.
#pragma once

#include <cstdint>

class UTStringList;

char** ut_split_command_line(const char* commandLine, int32_t* count,
                             bool leadingDash, bool decodeEscapes);
// The arguments (escapes decoded) as a new list, or null when there are
// none.
UTStringList* ut_split_command_line_to_list(const char* commandLine,
                                            bool leadingDash);
char** ut_copy_argv(char* const* argv, int32_t count);
void ut_free_argv(char** argv);
void ut_argv_insert(char*** argv, int32_t* count, int32_t position,
                    const char* text);
void ut_argv_insert_list(char*** argv, int32_t* count, int32_t position,
                         char* const* list);
// Takes the entry out of the vector without freeing it.
void ut_argv_remove(char*** argv, int32_t* count, int32_t position);
// Removes (and frees) the first entry equal to flag.
bool ut_argv_remove_flag(char*** argv, int32_t* count, const char* flag);
// For the first entry equal to option among positions 0 .. count - 2: both
// it and the entry after it are removed (and freed) and a copy of the entry
// after it is answered; null when there is none.
char* ut_argv_take_option(char*** argv, int32_t* count, const char* option);
// Replaces the string in slot by "-" followed by it.
void ut_argv_dash_prefix(char** slot);

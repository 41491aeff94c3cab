// Levelled, counted message output and the small printf family that writes
// through the system's own formatting engine.
//
// The gen_ printf family follows the engine's rules: "%ld" reads a 32-bit
// int, so 64-bit values are passed with "%lld", "%llx", "%zx" or "%I64x".
// For that reason these functions carry no printf format attribute.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

// Message levels.  A level above 100 means (level - 100) followed by the
// system error text; levels from 7 up print with the program prefix, no level
// word, and are not counted.
typedef unsigned int gen_msg_level;
enum : unsigned int {
  GEN_MSG_TEXT = 0,      // program prefix, no level word
  GEN_MSG_DISASTER = 1,
  GEN_MSG_FATAL = 2,
  GEN_MSG_ERROR = 3,
  GEN_MSG_WARNING = 4,
  GEN_MSG_INFO = 5,
  GEN_MSG_PLAIN = 6,     // the text alone
  GEN_MSG_SYSERR = 100,  // add to a level for the system error text
};

// Level words by level 0-6 (NULL for none).
extern const char *const prefixes[7];
extern const char *const borvat_prefixes[7];
// Selects borvat_prefixes when not 0; 0 at start, set only by an embedder.
extern unsigned char gen_borvat_prefixes_on;

// Messages per level 0-6, and all messages of levels 0-3.  Never reset.
extern uint32_t gen_error_count[7];
extern uint32_t gen_error_total;

typedef void (*gen_message_fn)(gen_msg_level level, const char *format,
                               va_list ap);
typedef void (*gen_print_raw_fn)(const char *format, va_list ap);

// Default DOMESSAGE; used by the wrappers below and the fatal exits.
extern gen_message_fn gen_message_hook;
// Default DOMESSAGE; used only by gen_assert_message.
extern gen_message_fn gen_assert_message_hook;
// Default gen_print_raw.
extern gen_print_raw_fn gen_print_raw_hook;

// The message: stdout is flushed, then "<prog>: <word>: <text>" goes to
// stderr (a newline is added when the format does not end in one), the
// level is counted, and a copy (cut at 4095 characters) goes to the trace log.
void DOMESSAGE(gen_msg_level level, const char *format, va_list ap);

void gen_warning(const char *format, ...);  // level 4
void gen_info(const char *format, ...);     // level 5
void gen_message(const char *format, ...);  // level 6
void gen_error(const char *format, ...);    // level 3
// Level 102: "fatal", the text, ": " and the system error text; returns.
void gen_perror(const char *format, ...);
// gen_print_raw_hook with the arguments.
void gen_printf_raw(const char *format, ...);
// Default raw-print hook: the text to stderr, then stderr is flushed.
void gen_print_raw(const char *format, va_list ap);

// Formats to a stream through the engine; returns the number of characters
// written successfully; a NULL stream or format gives -1.
int gen_vfprintf(FILE *stream, const char *format, va_list ap);
int gen_fprintf(FILE *stream, const char *format, ...);

// A new string from the C library's malloc (released by the default free
// hook); out of memory is fatal.
char *gen_vmprintf(const char *format, va_list ap);
char *gen_mprintf(const char *format, ...);

// Writes value into buf in lower-case hexadecimal ('x') or signed decimal
// ('d'), without prefix or padding; returns buf.  buf needs 21 bytes.
char *gen_str64(char *buf, int64_t value, char format);

// Appends s to buf at *len, stopping when *len reaches limit.
void gen_msgbuf_append(int limit, char *buf, int *len, const char *s);
// Formats into buf + *len with room (limit - *len); *len grows by the
// result, or by the room when the result exceeds it.
void gen_msgbuf_vappend(int limit, char *buf, int *len, const char *format,
                        va_list ap);

// The small pieces shared by the attribute files, the file parser, the line
// preprocessor and the integer evaluator: the macro table, the client record
// through which an owner supplies file opening, include filtering, outside
// variables and commands, and the text functions of the parser (blanks and
// comments, words and identifiers, C-style quoting, numbers).
//
// Texts answered as new are allocated through the allocation hooks and freed
// by the caller with the free hook.
#pragma once

#include <cstdint>
#include <cstdio>

#include "gen_mem.h"
#include "ut_splayset.h"
#include "ut_string.h"

// ---------------------------------------------------------------------------
// Macro table: names to value texts, a name present at most once.  A value
// defined from a null text is the empty text.  The texts answered by lookup
// stay valid until the name is defined again or removed.

class ut_macro_table : public gen_object {
 public:
  ut_macro_table() = default;
  ut_macro_table(const ut_macro_table&) = delete;
  ut_macro_table& operator=(const ut_macro_table&) = delete;

  void define(const UTString& name, const UTString& value);
  void define(const char* name, const char* value);
  void define(const char* name, int nameLength, const char* value, int valueLength);

  void undefine(const UTString& name);
  void undefine(const char* name);
  void undefine(const char* name, int nameLength);

  const char* lookup(const UTString& name);
  const char* lookup(const char* name);
  const char* lookup(const char* name, int nameLength);

  // Inserts every element of other whose name is absent here.
  void merge(ut_macro_table* other);

  uint32_t count() const { return set_.count(); }
  UTStringMap& entries() { return set_; }

 private:
  UTStringMap set_;
};

// ---------------------------------------------------------------------------
// Client record.  Every callback may be absent; callers go through the
// static wrappers, which supply the defaults for a null record or an absent
// callback.

struct ut_file_parser_client : gen_object {
  typedef void (*DestroyFn)(void* data, int flags);
  typedef bool (*HasVariableFn)(void* data, const char* name);
  typedef const char* (*VariableValueFn)(void* data, const char* name);
  typedef char* (*RunCommandFn)(void* data, const char* command);
  typedef bool (*IncludeFilterFn)(void* data, const char* includingFile,
                                  const char* path, int depth);
  typedef FILE* (*OpenFn)(void* data, const char* path, const char* mode);
  typedef void (*GroupWrittenFn)(void* data, FILE* stream, const char* prefix,
                                 bool flat);

  void* clientData = nullptr;
  DestroyFn destroy = nullptr;
  HasVariableFn hasVariable = nullptr;
  VariableValueFn variableValue = nullptr;
  RunCommandFn runCommand = nullptr;
  IncludeFilterFn includeFilter = nullptr;
  OpenFn open = nullptr;
  GroupWrittenFn groupWritten = nullptr;

  ut_file_parser_client() = default;
  ut_file_parser_client(void* data, DestroyFn d, HasVariableFn hv,
                        VariableValueFn vv, RunCommandFn rc, IncludeFilterFn inc,
                        OpenFn o, GroupWrittenFn gw)
      : clientData(data), destroy(d), hasVariable(hv), variableValue(vv),
        runCommand(rc), includeFilter(inc), open(o), groupWritten(gw) {}

  // Calls the destroy callback (when present) with flags, then frees the
  // record.  A null record does nothing.
  static void destroyRecord(ut_file_parser_client* c, int flags);

  static bool callHasVariable(const ut_file_parser_client* c, const char* name);
  static const char* callVariableValue(const ut_file_parser_client* c,
                                       const char* name);
  static char* callRunCommand(const ut_file_parser_client* c, const char* command);
  static bool callIncludeFilter(const ut_file_parser_client* c,
                                const char* includingFile, const char* path,
                                int depth);
  static FILE* callOpen(const ut_file_parser_client* c, const char* path,
                        const char* mode);
  static void callGroupWritten(const ut_file_parser_client* c, FILE* stream,
                               const char* prefix, bool flat);
};

// ---------------------------------------------------------------------------
// Text functions

const char* ut_skip_blanks(const char* p);
// The end of p with trailing spaces and tabs excluded.
const char* ut_trim_end(const char* p);
// Where a '#' outside quotes begins (blanks before it excluded), else the
// end of p.
const char* ut_comment_start(const char* p);

bool ut_is_name_start(int c);
const char* ut_word_end(const char* p);
char* ut_word_dup(const char* p, const char** end);
bool ut_is_ident_start(int c);
bool ut_is_ident_char(int c);
const char* ut_ident_end(const char* p);
char* ut_ident_dup(const char* p, const char** end);

// The letter written after a backslash for c, or 0 when c is not escaped.
int ut_escape_letter(int c);
bool ut_is_quote(int c);
const char* ut_quoted_end(const char* p);
// src begins with a double quote; the decoded text goes to dest, which may
// be src itself.
void ut_unquote(char* dest, const char* src);
char* ut_unquote_dup(const char* src, const char** end);
// A new double-quoted text that ut_unquote reads back to text; null for null.
char* ut_quote(const char* text);

bool ut_is_digit(int c);
bool ut_is_alpha(int c);
bool ut_is_alnum(int c);
const char* ut_number_end(const char* p);
uint64_t ut_parse_number(const char* p, const char** end);
const char* ut_hex_end(const char* p);
uint64_t ut_parse_hex(const char* p, const char** end);
// A number in base 0 and one optional suffix: K x 1024, M x 1048576,
// G x 2^30 (upper case only).
const char* ut_size_end(const char* p);
uint64_t ut_parse_size(const char* p, const char** end);

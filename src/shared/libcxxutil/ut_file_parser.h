// ut_file_parser: the line and token reader under the attribute files.
//
// It reads text files line by line (LF, CR or CR LF; a trailing backslash
// continues a line; zero bytes are dropped), keeps a stack of open files
// for includes, hands every line that begins with '%' to its preprocessor,
// drops the lines a false conditional skips, expands ${NAME} references,
// cuts the rest into tokens and reports errors as
// "\"file\", line N: error: text".
//
// Token texts stay valid until the next line is taken: they are kept in
// chunks that are never moved, however long macro expansions make a line.
// Hostile input is bounded: include nesting, macro nesting and the amount
// of macro expansion in one line have limits, each reported as an error.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "gen_mem.h"
#include "ut_parser_text.h"
#include "ut_preprocessor.h"
#include "ut_string.h"
#include "ut_stringlist.h"

class ut_file_parser : public gen_object {
 public:
  static constexpr int kMaxIncludeDepth = 64;
  static constexpr int kMaxMacroNesting = 256;
  static constexpr int kMaxExpansionsPerLine = 100000;
  static constexpr int64_t kMaxExpandedBytesPerLine = int64_t{16} << 20;

  ut_file_parser(bool fatal, bool wordMode, ut_macro_table* macroTable,
                 ut_file_parser_client* client);
  ~ut_file_parser();
  ut_file_parser(const ut_file_parser&) = delete;
  ut_file_parser& operator=(const ut_file_parser&) = delete;

  bool open(const char* path);
  const char* nextToken();
  bool atEnd();
  bool atEndOfLine();
  void skipRestOfLine();
  const char* readUntil(const char* delimiter);
  const char* readUntilUnless(const char* delimiter, const char* stop);
  const char* restOfText();
  const char* takeRestOfText();
  bool matchLiteral(const char* text);
  int matchEither(const char* a, const char* b);
  bool peekLiteral(const char* text);
  const char* nextTokenUnless(const char* text);
  const char* nextTokenUnless(const char* a, const char* b);
  const char* nextTokenUnlessChar(const char* set);
  bool expectToken(const char* text);
  int expectNumber();
  char* unquoteToken(const char* token);
  bool enterRawMode();
  void leaveRawMode();
  void error(const char* format, ...);
  void warning(const char* format, ...);
  const char* location();
  UTStringList* filesRead() { return &filesOpened_; }
  ut_macro_table* ownMacros() { return preprocessor_->ownMacroTable(); }
  int includeDepth() const { return includeCount_; }
  ut_simple_preprocessor_interface* preprocessor() { return preprocessor_; }

 private:
  struct IncludeEntry : gen_object {
    char* path = nullptr;
    UTStringList* list = nullptr;  // files still to read (include_many)
    char* directory = nullptr;
    FILE* stream = nullptr;
    IncludeEntry* next = nullptr;
    int line = 0;
    int nextLine = 1;
  };
  struct TextEntry : gen_object {
    UTString name;   // the macro whose value this is; null for a line
    UTString value;  // keeps a macro's text alive while it is read
    const char* position = nullptr;
    TextEntry* next = nullptr;
  };
  struct Chunk {
    Chunk* next;
    size_t capacity;
    size_t used;
    char data[1];
  };

  bool fatal_;
  bool wordMode_;
  bool raw_ = false;
  bool noFetch_ = false;
  char* rootPath_ = nullptr;
  char* location_ = nullptr;
  UTStringList filesOpened_;
  IncludeEntry* includeTop_ = nullptr;
  int includeCount_ = 0;
  TextEntry* textTop_ = nullptr;
  TextEntry* freeText_ = nullptr;
  int textDepth_ = 0;
  std::string line_;
  std::string token_;  // the token being built
  Chunk* chunks_ = nullptr;
  char* lastToken_ = nullptr;
  int expansions_ = 0;
  int64_t expandedBytes_ = 0;
  bool expansionLimitReported_ = false;
  simple_preprocessor* preprocessor_;
  ut_file_parser_client* client_;

  IncludeEntry* openInclude(const char* path, bool quiet);
  void defineDirectory(const IncludeEntry* e);
  int readLine(IncludeEntry* e);
  bool nextLine();
  bool performInclude(IncludeEntry* e);
  IncludeEntry* popInclude();
  void destroyInclude(IncludeEntry* e);
  bool hasMore();
  TextEntry* pushText(const UTString& name, const UTString& value,
                      const char* position);
  void popText();
  bool expandMacro(const std::string& name, bool copy, bool required);
  void copyQuoted(TextEntry* t);
  void resetTokens(size_t reserve);
  char* store(const char* text, size_t n);
  void reportOpenFailure(const char* what, const char* path, int err);
  void report(const char* kind, const char* format, va_list ap);
};

// The line preprocessor of the file parser: '%' directives (include,
// include_many, if, ifdef, elif, else, endif, define, eval, undef, info,
// echo, warning, error), the conditional state that tells the parser which
// lines to drop, its own macros, and the identifiers and builtin functions
// of the integer evaluator.
//
// Messages go through gen_error (gen_info, gen_warning for %info, %warning)
// without a file location; reading goes on after each of them.
#pragma once

#include <cstdint>

#include "gen_mem.h"
#include "ut_evaluator.h"
#include "ut_parser_text.h"
#include "ut_string.h"

// What the file parser needs of its preprocessor.
class ut_simple_preprocessor_interface {
 public:
  virtual ~ut_simple_preprocessor_interface() = default;
  virtual void define(const char* name, const char* value) = 0;
  virtual bool processDirectiveLine(const char* line) = 0;
  virtual bool isSkipping() = 0;
  virtual bool lastLineWasInclude() = 0;
  virtual bool lastIncludeWasMany() = 0;
  virtual const char* lastIncludeArgument() = 0;
  virtual const char* lookupMacro(const char* name, bool required) = 0;
  virtual const char* lookupMacro(const UTString& name, bool required) = 0;
  virtual ut_macro_table* ownMacroTable() = 0;
};

class simple_preprocessor : public gen_object,
                            public ut_simple_preprocessor_interface,
                            public ut_simple_integer_evaluator_client_interface {
 public:
  // Longest text a directory-macro expansion may grow to.
  static constexpr int kMaxExpansionLength = 1 << 20;
  // Deepest chain of macros a file-name expansion follows.
  static constexpr int kMaxNesting = 256;

  simple_preprocessor(char directiveChar, ut_macro_table* sharedMacros,
                      ut_file_parser_client* client);
  ~simple_preprocessor() override;

  void define(const char* name, const char* value) override;
  void undefine(const char* name);
  bool processDirectiveLine(const char* line) override;
  bool isSkipping() override;
  bool lastLineWasInclude() override { return lastWasInclude_; }
  bool lastIncludeWasMany() override { return lastWasMany_; }
  const char* lastIncludeArgument() override { return includeArgument_; }
  const char* lookupMacro(const char* name, bool required) override;
  const char* lookupMacro(const UTString& name, bool required) override;
  ut_macro_table* ownMacroTable() override { return &own_; }

  const char* lookupIdentifier(const char* name, bool skipping) override;
  uint64_t callFunction(const char* name, int argc, char** argv,
                        bool skipping) override;

  // Replaces the directory macros and the ${NAME} references of a file
  // name.  Takes text (a heap text) and answers a heap text, possibly the
  // same.
  char* expandDirectoryMacros(char* text);

 private:
  struct Conditional : gen_object {
    bool active = false;
    bool effective = false;
    bool anyTaken = false;
    bool elseSeen = false;
    Conditional* enclosing = nullptr;
    UTString line;
  };

  char directive_;
  bool lastWasInclude_ = false;
  bool lastWasMany_ = false;
  char* includeArgument_ = nullptr;
  Conditional* top_ = nullptr;
  ut_simple_integer_evaluator evaluator_;
  ut_file_parser_client* client_;
  ut_macro_table own_;
  ut_macro_table* shared_;

  void setCondition(Conditional* e, bool c);
  void push(bool c, const char* line);
  bool include(const char* line, const char* argument, bool many);
  void unexpectedTokens(const char* rest);
  char* expand(char* text, UTStringList* active, UTStringList* reported, bool* tooLong);
  uint64_t stringFunction(const char* name, int argc, char** argv, bool skipping,
                          int how);
};

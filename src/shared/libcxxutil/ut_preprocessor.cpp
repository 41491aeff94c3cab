// Line preprocessor: directives, conditionals, macros and builtin functions.
#include "ut_preprocessor.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "gen_config.h"
#include "gen_conv.h"
#include "gen_host.h"
#include "gen_out.h"
#include "gen_str.h"
#include "gen_viewpath.h"
#include "ut_stringlist.h"

namespace {

// Replaces every occurrence of from, left to right, the inserted text not
// being searched again.  A null to leaves the text as it is.
void replaceAll(std::string& s, const char* from, const char* to) {
  // Lookup results are passed straight in, so null stands for an undefined macro and its reference
  // stays in the text. from must not be empty, or the search would never run out.
  if (!to) return;
  const size_t n = strlen(from);
  const size_t m = strlen(to);
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + m))
    s.replace(at, n, to);
}

bool contains(const std::string& s, const char* part) {
  return s.find(part) != std::string::npos;
}

uint64_t number(const char* text) {
  return text ? gen_strtoull(text, nullptr, 0) : 0;
}

}  // namespace

// The evaluator gets this object so that it can come back for names and functions. The destructor
// deletes neither the shared table nor the client, so both must outlive this object's use of them.
simple_preprocessor::simple_preprocessor(char directiveChar,
                                         ut_macro_table* sharedMacros,
                                         ut_file_parser_client* client)
    : directive_(directiveChar), evaluator_(this), client_(client),
      shared_(sharedMacros) {}

simple_preprocessor::~simple_preprocessor() {
  // Only the innermost open conditional is reported; the loop below then frees the whole chain.
  if (top_)
    gen_error("unclosed if or ifdef, opened on line:\n\t\"%s\".", top_->line.c_str());
  while (top_) {
    Conditional* e = top_;
    top_ = e->enclosing;
    delete e;
  }
  gen_hook_free(includeArgument_);
}

// Definitions go to the object's own table, which lookupMacro asks first, so they hide a shared
// macro of the same name without changing it.
void simple_preprocessor::define(const char* name, const char* value) {
  own_.define(name, value);
}

// Only the own entry goes; a value in the shared table or from the client becomes visible again.
void simple_preprocessor::undefine(const char* name) { own_.undefine(name); }

// Looking at the top entry is enough, because effective already includes the state of all
// enclosing conditionals.
bool simple_preprocessor::isSkipping() { return top_ && !top_->effective; }

// active is the branch's own condition, while effective also needs the enclosing branch to be
// live. anyTaken is never reset, which is how later elif and else branches learn that one was
// already chosen.
void simple_preprocessor::setCondition(Conditional* e, bool c) {
  e->active = c;
  e->effective = e->enclosing ? c && e->enclosing->effective : c;
  e->anyTaken = e->anyTaken || c;
}

void simple_preprocessor::push(bool c, const char* line) {
  Conditional* e = new Conditional;
  // The link must be set before setCondition, which reads the enclosing entry.
  e->enclosing = top_;
  e->line = line;
  top_ = e;
  setCondition(e, c);
}

// This only reports; the calling directive is still carried out.
void simple_preprocessor::unexpectedTokens(const char* rest) {
  rest = ut_skip_blanks(rest);
  if (*rest) gen_error("Unexpected token(s): %s\n", rest);
}

// A double quote anywhere in the argument is preferred over '<'. The name is only recorded, even
// in a branch being skipped; no file is opened here. An empty name, "" or <>, is refused.
bool simple_preprocessor::include(const char* line, const char* argument, bool many) {
  const char* open = strchr(argument, '"');
  char close = '"';
  if (!open) {
    open = strchr(argument, '<');
    close = '>';
  }
  const char* end = open ? strchr(open + 1, close) : nullptr;
  if (!end || end == open + 1) {
    gen_error("illegal directive: \"%s\"", line);
    return false;
  }
  char* name = gen_strndup(open + 1, end - open - 1);
  gen_hook_free(includeArgument_);
  // expandDirectoryMacros takes over name and frees it; the new text belongs to this object until
  // the next include or the destructor.
  includeArgument_ = expandDirectoryMacros(name);
  lastWasInclude_ = true;
  lastWasMany_ = many;
  return true;
}

// False is answered for a line without the directive character, an unknown directive or a
// malformed include. Misplaced directives, such as an endif without an if, are reported but still
// answer true.
bool simple_preprocessor::processDirectiveLine(const char* line) {
  // Cleared first so that the two flags describe this line and not an earlier include.
  lastWasInclude_ = false;
  lastWasMany_ = false;
  if (!line || *line != directive_) {
    gen_error("illegal directive: \"%s\"", line ? line : "");
    return false;
  }
  const char* p = ut_skip_blanks(line + 1);
  const char* nameEnd = ut_ident_end(p);
  const std::string name(p, nameEnd);
  // Blanks after the directive name are still in the argument, so the handlers skip them
  // themselves.
  const std::string argument(nameEnd, ut_trim_end(nameEnd));
  const char* arg = argument.c_str();
  // Taken before any push or pop, so it tells the state the line itself stands in.
  const bool skipping = isSkipping();

  if (name == "include" || name == "include_many")
    return include(line, arg, name == "include_many");
  if (name == "if") {
    // An if inside a skipped branch is pushed too, or its endif would close the wrong conditional.
    // Passing skipping keeps undefined names in it from being reported.
    push(evaluator_.evaluate(arg, skipping) != 0, line);
    return true;
  }
  if (name == "ifdef") {
    const char* n = ut_skip_blanks(arg);
    const char* e = ut_ident_end(n);
    unexpectedTokens(e);
    push(lookupMacro(std::string(n, e).c_str(), false) != nullptr,
         line);
    return true;
  }
  if (name == "elif" || name == "elsif" || name == "elseif") {
    // isSkipping would be the wrong test: after a false if the top entry is not effective, yet
    // this condition does count. It is quiet only when the enclosing branch is dead or an earlier
    // branch was taken.
    const bool quiet = top_ && ((top_->enclosing && !top_->enclosing->effective) ||
                                top_->anyTaken);
    const bool c = evaluator_.evaluate(arg, quiet) != 0;
    if (!top_) {
      gen_error("unexpected directive: elif");
      return true;
    }
    // With if 0, elif 1, elif 1 the first elif is chosen and sets anyTaken, so the second becomes
    // false although its condition holds.
    setCondition(top_, c && !top_->anyTaken);
    return true;
  }
  if (name == "else") {
    if (!top_ || top_->elseSeen) {
      gen_error("unexpected directive: else");
      return true;
    }
    setCondition(top_, !top_->anyTaken);
    top_->elseSeen = true;
    return true;
  }
  if (name == "endif") {
    if (!top_) {
      gen_error("unexpected directive: endif");
      return true;
    }
    Conditional* e = top_;
    top_ = e->enclosing;
    delete e;
    return true;
  }
  const bool isDefine = name == "define", isEval = name == "eval";
  if (isDefine || isEval) {
    if (skipping) return true;
    // The comment is cut off with quotes respected: define A "x#y" # note stores "x#y" with its
    // quotes. The later pointers lead into cut, which therefore has to live until the value is
    // stored.
    const std::string cut(arg, ut_comment_start(arg));
    const char* n = ut_skip_blanks(cut.c_str());
    const char* e = ut_ident_end(n);
    const std::string macro(n, e);
    const char* value = ut_skip_blanks(e);
    if (isDefine) {
      define(macro.c_str(), value);
    } else {
      char buf[32];
      // eval stores the result and not the expression, so later changes to the macros used do not
      // affect it. A result of 26 is stored as 0x1a; the longest text, 0x and 16 digits, fits the
      // buffer.
      std::snprintf(buf, sizeof buf, "0x%" PRIx64, evaluator_.evaluate(value, false));
      define(macro.c_str(), buf);
    }
    return true;
  }
  if (name == "undef") {
    if (skipping) return true;
    const char* n = ut_skip_blanks(arg);
    const char* e = ut_ident_end(n);
    unexpectedTokens(e);
    undefine(std::string(n, e).c_str());
    return true;
  }
  if (name == "info" || name == "echo") {
    // The text goes through "%s" so that percent signs in it are printed as they are.
    if (!skipping) gen_info("%s", arg);
    return true;
  }
  if (name == "warning") {
    if (!skipping) gen_warning("%s", arg);
    return true;
  }
  if (name == "error") {
    if (!skipping) gen_error("%s", arg);
    return true;
  }
  gen_error("illegal directive: \"%s\"", line);
  return false;
}

// The own table wins over the shared one, and the client is asked last. required only decides
// whether a missing name is reported; the answer is null either way.
const char* simple_preprocessor::lookupMacro(const char* name, bool required) {
  const char* v = own_.lookup(name);
  if (!v && shared_) v = shared_->lookup(name);
  if (!v && ut_file_parser_client::callHasVariable(client_, name))
    v = ut_file_parser_client::callVariableValue(client_, name);
  if (!v && required) gen_error("macro not defined(%s) ...", name ? name : "");
  return v;
}

const char* simple_preprocessor::lookupMacro(const UTString& name, bool required) {
  return lookupMacro(name.c_str(), required);
}

const char* simple_preprocessor::lookupIdentifier(const char* name, bool skipping) {
  // While skipping, an undefined name is no error, since the value of the expression will not be
  // used.
  return lookupMacro(name, !skipping);
}

// ---------------------------------------------------------------------------
// Directory macros in file names

char* simple_preprocessor::expandDirectoryMacros(char* text) {
  if (!text) return nullptr;
  // Each outermost call starts with fresh state that all nested calls share: active holds the
  // chain of names being expanded, reported keeps an error from repeating, and tooLong stops every
  // level.
  UTStringList active, reported;
  bool tooLong = false;
  return expand(text, &active, &reported, &tooLong);
}

char* simple_preprocessor::expand(char* text, UTStringList* active,
                                  UTStringList* reported, bool* tooLong) {
  std::string s(text);
  // text is consumed here, so callers pass a copy they own and get a new text to free.
  gen_hook_free(text);
  if (contains(s, "_DIR")) {
    const char* d = lookupMacro("__DIR__", false);
    if (!d) d = gen_getcwd();
    replaceAll(s, "${__DIR__}", d);
    replaceAll(s, "${__OS_DIR__}", lookupMacro("__OS_DIR__", false));
    if (contains(s, "_ZENTA")) {
      const char* t = lookupMacro("__ZENTA_TARGET_DIR__", false);
      if (!t) t = gen_gettargetdir();
      replaceAll(s, "${__ZENTA_TARGET_DIR__}", t);
      replaceAll(s, "${__ZENTA_DEFAULTS_DIR__}",
                 "MACRO_ZENTA_DEFAULTS_DIR_WAS_USED_THIS_IS_BAD_DO_NOT_USE_THIS");
      static const char kBad[] = "ZENTA_DIR_WAS_USED_THIS_IS_BAD_DO_NOT_USE_THIS";
      replaceAll(s, "${__ZENTA_DIR__}", kBad);
      replaceAll(s, "${_ZENTA_DIR}", kBad);
      // The bare name comes last because both braced forms contain it; replaced earlier, it would
      // leave their braces behind.
      replaceAll(s, "_ZENTA_DIR", kBad);
    } else if (contains(s, "_TOOLS")) {
      const char* td = lookupMacro("__TOOLS_DEFAULTS_DIR__", false);
      if (!td) td = gen_getdefaultsdir(2);
      const char* ti = lookupMacro("__TOOLS_DIR__", false);
      if (!ti) ti = gen_getinstalldir(2);
      replaceAll(s, "${__TOOLS_DEFAULTS_DIR__}", td);
      replaceAll(s, "${__TOOLS_DIR__}", ti);
    }
    replaceAll(s, "${__TARGET_DIR__}", lookupMacro("__TARGET_DIR__", false));
  }
  // ${NAME} references.  A name being expanded further out, or one already
  // replaced in this text (its value brought it back), is a cycle: it is
  // reported once and left as it stands.
  UTStringList replaced;
  size_t scan = 0;
  while (!*tooLong) {
    const size_t at = s.find("${", scan);
    if (at == std::string::npos) break;
    const size_t close = s.find('}', at + 2);
    if (close == std::string::npos) break;
    const std::string name = s.substr(at + 2, close - at - 2);
    const char* value = lookupMacro(name.c_str(), false);
    if (!value) {
      // Moving on by one character still finds a reference inside this one. In ${A${B}} the name
      // read first is A${B, which is unknown; then ${B} is found, and with B as x the text becomes
      // ${Ax}, looked up on the next round.
      scan = at + 1;
      continue;
    }
    // With A defined as ${A}, the nested call finds A in active, reports it and returns ${A}. Back
    // here A is in replaced, so the same text is passed over and the loop ends.
    if (active->find(name.c_str()) || replaced.find(name.c_str())) {
      if (!reported->find(name.c_str())) {
        gen_error("macro recursion detected for: \"%s\"", name.c_str());
        reported->append(name.c_str());
      }
      scan = at + 1;
      continue;
    }
    if (active->count >= kMaxNesting) {
      // A chain of macros each naming the next must not exhaust the stack.
      gen_error("macros nested more than %d deep at: \"%s\"", kMaxNesting, name.c_str());
      *tooLong = true;
      break;
    }
    UTStringList::Node* entry = active->append(name.c_str());
    char* inner = expand(gen_strdup(value), active, reported, tooLong);
    // The name is active only during its own expansion, so two macros that both use a third are
    // not mistaken for a cycle.
    active->remove(entry);
    if (*tooLong) {  // reported further in; nothing grows any more
      gen_hook_free(inner);
      break;
    }
    replaced.append(name.c_str());
    const std::string ref = "${" + name + "}";
    size_t uses = 0;
    for (size_t at2 = s.find(ref); at2 != std::string::npos; at2 = s.find(ref, at2 + 1)) ++uses;
    // The length is checked before the text grows. Without any cycle, macros that each name the
    // next one twice double it at every level: 20 levels turn one byte into 1048576.
    if (s.size() + uses * strlen(inner) > static_cast<size_t>(kMaxExpansionLength)) {
      gen_error("macro expansion too long for: \"%s\"", name.c_str());
      *tooLong = true;
      gen_hook_free(inner);
      break;
    }
    replaceAll(s, ref.c_str(), inner);
    gen_hook_free(inner);
    // The replacement may have completed a name around it, so the search starts over.
    scan = 0;
  }
  return gen_strdup(s.c_str());
}

// ---------------------------------------------------------------------------
// Builtin functions

namespace {

enum StringMatch { kEqual, kPrefix, kSuffix };

bool matches(const char* v, const char* w, int how) {
  const size_t lv = strlen(v), lw = strlen(w);
  switch (how) {
    case kEqual: return strcmp(v, w) == 0;
    // The length test comes first so that memcmp stays within v, and in the suffix case so that
    // the start does not fall before v. An empty w matches any v.
    case kPrefix: return lv >= lw && memcmp(v, w, lw) == 0;
    default: return lv >= lw && memcmp(v + lv - lw, w, lw) == 0;
  }
}

}  // namespace

uint64_t simple_preprocessor::stringFunction(const char* name, int argc, char** argv,
                                             bool skipping, int how) {
  if (argc < 2) {
    gen_error("too few arguments %s", name);
    return 0;
  }
  // The first argument must name a macro. Each later one is taken as a macro name if defined,
  // otherwise as literal text, and one match is enough: with A as y, streq(A, x, y) gives 1.
  const char* v = lookupMacro(argv[0], !skipping);
  if (!v) return 0;
  for (int i = 1; i < argc; ++i) {
    const char* w = lookupMacro(argv[i], false);
    if (matches(v, w ? w : argv[i], how)) return 1;
  }
  return 0;
}

uint64_t simple_preprocessor::callFunction(const char* name, int argc, char** argv,
                                           bool skipping) {
  if (!name) name = "";
  if (!strcmp(name, "streq")) return stringFunction(name, argc, argv, skipping, kEqual);
  if (!strcmp(name, "strpref") || !strcmp(name, "strprefix"))
    return stringFunction(name, argc, argv, skipping, kPrefix);
  if (!strcmp(name, "strsuffix"))
    return stringFunction(name, argc, argv, skipping, kSuffix);

  // The exact count is settled before argv is read below.
  int wanted;
  if (!strcmp(name, "definedtoval") || !strcmp(name, "defined_to_val"))
    wanted = 2;
  else if (!strcmp(name, "defined") || !strcmp(name, "env") ||
           !strcmp(name, "eval_cmd") || !strcmp(name, "fileexists") ||
           !strcmp(name, "file_exists") || !strcmp(name, "istrue") ||
           !strcmp(name, "is_true") || !strcmp(name, "notempty"))
    wanted = 1;
  else {
    gen_error("unknown function: %s", name);
    return 0;
  }
  if (argc < wanted) {
    gen_error("too few arguments %s", name);
    return 0;
  }
  if (argc > wanted) {
    gen_error("too many arguments %s", name);
    return 0;
  }
  const char* a = argv[0];
  if (!strcmp(name, "defined")) return lookupMacro(a, false) ? 1 : 0;
  // Only the definedtoval spellings want two arguments. Values are compared as numbers, so 0x10
  // equals 16.
  if (wanted == 2) {
    const char* v = lookupMacro(a, false);
    return v && number(v) == number(argv[1]) ? 1 : 0;
  }
  if (!strcmp(name, "env")) {
    // The client is asked directly, so a macro of the same name has no influence.
    const char* v = ut_file_parser_client::callVariableValue(client_, a);
    return v && *v ? number(v) : 0;
  }
  if (!strcmp(name, "eval_cmd")) {
    // A branch that is not taken runs no command.
    if (skipping) return 0;
    char* out = ut_file_parser_client::callRunCommand(client_, a);
    const uint64_t v = out && *out ? number(out) : 0;
    // The command's output is a new text owned by this call.
    gen_hook_free(out);
    return v;
  }
  if (!strcmp(name, "fileexists") || !strcmp(name, "file_exists")) {
    // The expansion frees what it is given, so it gets a copy and the argument stays intact.
    char* path = expandDirectoryMacros(gen_strdup(a));
    const bool ok = gen_vp_access(path, 4) == 0;
    gen_hook_free(path);
    return ok ? 1 : 0;
  }
  if (!strcmp(name, "istrue") || !strcmp(name, "is_true")) {
    const char* v = lookupMacro(a, false);
    return v && number(v) != 0 ? 1 : 0;
  }
  // notempty
  const char* v = lookupMacro(a, false);
  // A macro defined without a value counts as defined, but gives 0 here and for istrue.
  return v && *v ? 1 : 0;
}

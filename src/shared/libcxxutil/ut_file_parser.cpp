// File parser: lines, includes, directives, macro expansion and tokens.
#include "ut_file_parser.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "gen_fileio.h"
#include "gen_host.h"
#include "gen_out.h"
#include "gen_path.h"
#include "gen_str.h"
#include "gen_switch.h"
#include "mt_vsprintf.h"
#include "ut_textbuffer.h"

namespace {

// Smallest capacity of a token chunk. A line of up to 5162 bytes fits it by the sum in nextLine (3
// * 5162 + 512 = 15998); a longer line asks for more.
constexpr size_t kLineReserve = 16000;

// Bytes of the character at p: at least 1, so that copying loops advance, and cut short at a zero
// byte, so that a broken multibyte sequence at the end of a text is not copied past its
// terminator.
int charLength(const char* p) {
  int n = gen_mblen(p);
  if (n < 1) return 1;
  for (int i = 1; i < n; ++i)
    if (!p[i]) return i;
  return n;
}

bool startsWith(const char* p, const char* text) {
  return text && strncmp(p, text, strlen(text)) == 0;
}

// Pairs not listed here, such as "==" or "<=", come out of nextToken as two one-character tokens.
const char* const kTwoCharOperators[] = {"%=", "&=", "*=", "+=", "-=", "/=",
                                         "^=", "|=", "&&", "++", "--", "||"};

}  // namespace

// The preprocessor is created here and deleted by the destructor. The client is only borrowed and
// is used whenever a file is opened, so it has to stay valid while reading goes on.
ut_file_parser::ut_file_parser(bool fatal, bool wordMode, ut_macro_table* macroTable,
                               ut_file_parser_client* client)
    : fatal_(fatal), wordMode_(wordMode),
      preprocessor_(new simple_preprocessor('%', macroTable, client)),
      client_(client) {}

ut_file_parser::~ut_file_parser() {
  gen_hook_free(rootPath_);
  gen_hook_free(location_);
  while (includeTop_) {
    IncludeEntry* e = includeTop_;
    includeTop_ = e->next;
    destroyInclude(e);
  }
  while (textTop_) popText();
  // popText moves entries to the free list rather than deleting them, so this list is emptied
  // after the text stack.
  while (freeText_) {
    TextEntry* t = freeText_;
    freeText_ = t->next;
    delete t;
  }
  while (chunks_) {
    Chunk* c = chunks_;
    chunks_ = c->next;
    gen_hook_free(c);
  }
  delete preprocessor_;
}

// Does not unlink the entry: the caller moves includeTop_ past it first.
void ut_file_parser::destroyInclude(IncludeEntry* e) {
  if (e->stream) fclose(e->stream);
  gen_hook_free(e->path);
  gen_hook_free(e->directory);
  delete e->list;
  delete e;
  --includeCount_;
}

// Works once per parser: rootPath_ stays set after the last line, so a second file is refused. A
// root file that cannot be opened gives false without a message and leaves the parser ready for
// another try.
bool ut_file_parser::open(const char* path) {
  if (includeTop_ || rootPath_) return false;
  if (!openInclude(path, true)) return false;
  rootPath_ = gen_strdup(path ? path : "");
  return true;
}

// ---------------------------------------------------------------------------
// Files and lines

void ut_file_parser::reportOpenFailure(const char* what, const char* path, int err) {
  if (!path) path = "";
  if (!GEN_SWITCH_ON(ShowReasonForFileOpenError)) {
    error("could not open %s\"%s\" ", what, path);
    return;
  }
  const char* reason = strerror(err);
  if (reason && *reason)
    error("could not open %s\"%s\" (errno %d, %s) ", what, path, err, reason);
  else
    error("could not open %s\"%s\" (errno %d) ", what, path, err);
}

ut_file_parser::IncludeEntry* ut_file_parser::openInclude(const char* path, bool quiet) {
  // The count includes the root file and the list entries of performInclude, so 64 entries may be
  // open in total and each pending list uses up one of them.
  if (includeCount_ >= kMaxIncludeDepth) {
    // A file that includes itself (directly or through others) ends here
    // rather than when the process runs out of descriptors.
    error("includes nested more than %d deep at \"%s\"", kMaxIncludeDepth,
          path ? path : "");
    return nullptr;
  }
  // Cleared so that a client which answers null without setting errno does not get blamed on an
  // earlier failure.
  errno = 0;
  FILE* f = path ? ut_file_parser_client::callOpen(client_, path, "rt") : nullptr;
  if (!f) {
    const int err = errno;
    if (!quiet) reportOpenFailure("", path, err);
    return nullptr;
  }
  filesOpened_.append(path);
  IncludeEntry* e = new IncludeEntry;
  e->path = gen_strdup(path);
  e->directory = gen_dirname(path);
  e->stream = f;
  e->next = includeTop_;
  includeTop_ = e;
  ++includeCount_;
  defineDirectory(e);
  return e;
}

void ut_file_parser::defineDirectory(const IncludeEntry* e) {
  // "__DIR__" is the directory as a full path: an include name made from
  // it ("${__DIR__}/x.cfg") is then not joined to the including file's
  // directory a second time, and a bare file name has the working
  // directory as its own.
  const char* d = e->directory ? e->directory : ".";
  if (gen_isabspath(d)) {
    preprocessor_->define("__DIR__", d);
    return;
  }
  char* full = gen_pathjoin(gen_getcwd(), d);
  preprocessor_->define("__DIR__", full);
  gen_hook_free(full);
}

// Reads one logical line into line_ and returns how many physical lines it took, or 0 at the end
// of the input. "a\" followed by "b" gives "ab" and 2, which nextLine uses to keep line numbers
// right. An entry without a stream, that is a list entry, also answers 0.
int ut_file_parser::readLine(IncludeEntry* e) {
  line_.clear();
  if (!e->stream) return 0;
  int count = 0;
  for (;;) {
    int c = getc(e->stream);
    if (c == EOF) break;
    // line_ is read as a C string later, where a zero byte would hide the rest of the line.
    if (c == 0) continue;
    if (c == '\n' || c == '\r') {
      if (c == '\r') {
        // CR LF counts as one line end; any other character after CR belongs to the next line and
        // is put back.
        int d = getc(e->stream);
        if (d != '\n' && d != EOF) ungetc(d, e->stream);
      }
      ++count;
      // Only a backslash directly before the line end continues the line; a blank after it
      // prevents this.
      if (!line_.empty() && line_.back() == '\\') {
        line_.pop_back();
        continue;
      }
      return count;
    }
    line_.push_back(static_cast<char>(c));
  }
  // The input ended right after a continued line, whose line ends still have to be counted, or in
  // a last line that has no line end.
  if (count) return count;
  return line_.empty() ? 0 : 1;
}

// Closes the finished file and finds where reading goes on: the next file of a pending list, or
// else the including file. With a list entry on top nothing is closed first, which is how
// performInclude starts a new list. Null means that the stack is empty or that a listed file could
// not be opened.
ut_file_parser::IncludeEntry* ut_file_parser::popInclude() {
  IncludeEntry* e = includeTop_;
  if (e && !e->list) {
    includeTop_ = e->next;
    destroyInclude(e);
  }
  while (includeTop_ && includeTop_->list) {
    IncludeEntry* l = includeTop_;
    if (!l->list->head) {
      includeTop_ = l->next;
      destroyInclude(l);
      continue;
    }
    // Copied before the node is removed, because openInclude still needs the name.
    const UTString first = l->list->head->value;
    l->list->remove(l->list->head);
    return openInclude(first.c_str(), false);
  }
  // The finished file had set "__DIR__" to its own directory; the including file gets its value
  // back.
  if (includeTop_) defineDirectory(includeTop_);
  return includeTop_;
}

// Carries out the include that the preprocessor has just recognized. False means a failure that
// was reported; a plain include refused by the client's filter counts as success and simply adds
// nothing.
bool ut_file_parser::performInclude(IncludeEntry* e) {
  char* p = gen_pathjoin_rel(e->directory, preprocessor_->lastIncludeArgument());
  if (preprocessor_->lastIncludeWasMany()) {
    char* dir = gen_dirname(p);
    if (!dir) dir = gen_strdup(".");
    const char* base = gen_basename(p);
    bool ok = false;
    if (!gen_hasprefix(base, "*.")) {
      error("Unsupported format for include_multi");
    } else {
      gen_dir_iter it;
      errno = 0;
      if (!gen_dir_open(&it, dir)) {
        // A failure that left errno at 0 still gets a reason to report.
        const int err = errno ? errno : ENOENT;
        gen_dir_close(&it);
        reportOpenFailure("directory ", dir, err);
      } else {
        gen_dir_set_options(&it, 1, 1, 1);
        // base + 1 drops the star: for "*.cfg" the filter receives ".cfg".
        gen_dir_set_filter(&it, 0, base + 1);
        UTStringList found;
        while (gen_dir_next(&it)) found.append(it.path);
        gen_dir_close(&it);
        // Sorting makes the order of reading independent of the order in which the directory lists
        // its files.
        found.sort(false, false, UTStringList::compareText);
        // A directory without matching files is no error.
        ok = true;
        if (found.head) {
          // The list entry lies beneath the files it yields. With a.cfg and b.cfg found,
          // popInclude opens a.cfg now and b.cfg once a.cfg has ended.
          IncludeEntry* l = new IncludeEntry;
          l->list = new UTStringList(&found);
          l->directory = gen_strdup(dir);
          l->next = includeTop_;
          includeTop_ = l;
          ++includeCount_;
          ok = popInclude() != nullptr;
        }
      }
    }
    gen_hook_free(dir);
    gen_hook_free(p);
    return ok;
  }
  bool ok = true;
  if (ut_file_parser_client::callIncludeFilter(client_, e->path, p, includeDepth()))
    ok = openInclude(p, false) != nullptr;
  gen_hook_free(p);
  return ok;
}

// Moves to the next line that holds text, dealing with directives, skipped lines and ends of files
// on the way. False stands for the end of input and also for a failed include; after the latter
// the stack is kept, so a later call reads on.
bool ut_file_parser::nextLine() {
  while (IncludeEntry* e = includeTop_) {
    e->line = e->nextLine;
    const int n = readLine(e);
    if (n == 0) {
      if (!popInclude()) return false;
      continue;
    }
    e->nextLine += n;
    const char* s = line_.c_str();
    while (*s == ' ' || *s == '\t' || *s == '\n') ++s;
    // Directives are handed over even while skipping, since one of them has to end the skipped
    // part. In raw mode such a line is ordinary text.
    if (*s == '%' && !raw_) {
      preprocessor_->processDirectiveLine(s);
      if (preprocessor_->isSkipping() || !preprocessor_->lastLineWasInclude()) continue;
      if (!performInclude(e)) return false;
      continue;
    }
    if (preprocessor_->isSkipping()) continue;
    // Each stored token needs one byte beyond its text, so a line of one-character tokens takes
    // twice its length. Growth through macros beyond this estimate is met by store.
    const size_t reserve = 3 * line_.size() + 512;
    resetTokens(reserve > kLineReserve ? reserve : kLineReserve);
    // The entry points into line_ itself. This holds because hasMore takes a new line only when
    // the text stack is empty.
    pushText(UTString(), UTString(), line_.c_str());
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Text entries and token storage

ut_file_parser::TextEntry* ut_file_parser::pushText(const UTString& name,
                                                    const UTString& value,
                                                    const char* position) {
  TextEntry* t = freeText_;
  if (t)
    freeText_ = t->next;
  else
    t = new TextEntry;
  t->name = name;
  t->value = value;
  t->position = position;
  t->next = textTop_;
  textTop_ = t;
  ++textDepth_;
  return t;
}

// The entry is kept for reuse. Tokens survive this because store copied them, but a pointer into a
// macro's value does not.
void ut_file_parser::popText() {
  TextEntry* t = textTop_;
  if (!t) return;
  textTop_ = t->next;
  t->name.clear();
  t->value.clear();
  t->position = nullptr;
  t->next = freeText_;
  freeText_ = t;
  --textDepth_;
}

// Runs once for each line accepted by nextLine: tokens of the line before become invalid, and the
// limits on macro expansion start afresh.
void ut_file_parser::resetTokens(size_t reserve) {
  // Every chunk but the first goes; the first is kept when it is large
  // enough for the new line.
  while (chunks_ && (chunks_->next || chunks_->capacity < reserve)) {
    Chunk* c = chunks_;
    chunks_ = c->next;
    gen_hook_free(c);
  }
  if (!chunks_) {
    chunks_ = static_cast<Chunk*>(gen_hook_calloc(1, sizeof(Chunk) + reserve));
    chunks_->capacity = reserve;
  }
  chunks_->used = 0;
  lastToken_ = nullptr;
  expansions_ = 0;
  expandedBytes_ = 0;
  expansionLimitReported_ = false;
}

// Copies n bytes and a terminator into the chunks and remembers the copy as the last token, the
// only one that unquoteToken accepts.
char* ut_file_parser::store(const char* text, size_t n) {
  if (!chunks_ || chunks_->capacity - chunks_->used < n + 1) {
    // A new chunk in front: the tokens already handed out stay where they are.
    const size_t capacity = n + 1 > kLineReserve ? n + 1 : kLineReserve;
    Chunk* c = static_cast<Chunk*>(gen_hook_calloc(1, sizeof(Chunk) + capacity));
    c->capacity = capacity;
    c->next = chunks_;
    chunks_ = c;
  }
  char* d = chunks_->data + chunks_->used;
  memcpy(d, text, n);
  d[n] = 0;
  chunks_->used += n + 1;
  lastToken_ = d;
  return d;
}

// Prepares the top text for reading. After true, textTop_ is set and its position is at a
// character other than zero, which the matching and reading methods rely on. Used-up macro values
// are popped, so reading resumes in the text that named them.
bool ut_file_parser::hasMore() {
  for (;;) {
    TextEntry* t = textTop_;
    if (!t) {
      // atEndOfLine sets noFetch_ to ask about the current line without taking another.
      if (noFetch_ || !nextLine()) return false;
      continue;
    }
    if (!raw_) {
      while (*t->position == ' ' || *t->position == '\t') ++t->position;
      // A '#' ends only the text it stands in: inside a macro's value it drops the rest of that
      // value, and the line goes on after the reference.
      if (*t->position == 0 || *t->position == '#') {
        popText();
        continue;
      }
    } else if (*t->position == 0) {
      popText();
      continue;
    }
    return true;
  }
}

// ---------------------------------------------------------------------------
// Macros and tokens

bool ut_file_parser::expandMacro(const std::string& name, bool copy, bool required) {
  const char* value = preprocessor_->lookupMacro(name.c_str(), required);
  if (!value) return false;
  // A name still on the stack is being expanded: if A's value names B and B's names A, the second
  // A is refused. The line's own entry has a null name and never matches.
  for (TextEntry* t = textTop_; t; t = t->next)
    if (!t->name.isNull() && name == t->name.c_str()) {
      error("macro recursion detected for: \"%s\"", name.c_str());
      return false;
    }
  // The line is itself one entry, so 256 macro values can lie above it. This also bounds the
  // recursion of the copying form.
  if (textDepth_ > kMaxMacroNesting) {
    error("macros nested more than %d deep at: \"%s\"", kMaxMacroNesting, name.c_str());
    return false;
  }
  // Nesting alone does not bound the work: 17 macros, each naming the next twice, make 131071
  // expansions at a depth of only 17.
  expandedBytes_ += static_cast<int64_t>(strlen(value));
  if (++expansions_ > kMaxExpansionsPerLine || expandedBytes_ > kMaxExpandedBytesPerLine) {
    // Reported once per line. The counters do not go down before the next line, so further
    // expansions in this one fail silently.
    if (!expansionLimitReported_)
      error("too much macro expansion in one line, at: \"%s\"", name.c_str());
    expansionLimitReported_ = true;
    return false;
  }
  // position points into held's text, which has to outlive this function when copy is false; the
  // entry's value is what keeps it alive.
  const UTString held(value);
  TextEntry* entry = pushText(UTString(name.c_str()), held, held.c_str());
  // Without copy the value stays on the stack, and nextToken cuts it into tokens like any other
  // text.
  if (!copy) return true;
  // Inside a quoted token: the value is copied with the escapes that give
  // it back when the token is unquoted; names in it are expanded too.
  const char* q = entry->position;
  while (*q) {
    if (ut_is_ident_start(*q)) {
      const char* e = ut_ident_end(q);
      // A name that is no macro is copied as it stands. Unlike in copyQuoted, names inside a value
      // need no '$' to be expanded.
      if (!expandMacro(std::string(q, e), true, false)) token_.append(q, e);
      q = e;
    } else if (ut_is_digit(*q)) {
      // A number is copied whole, so letters that belong to it are not looked up as names.
      const char* e = ut_number_end(q);
      if (e <= q) e = q + 1;
      token_.append(q, e);
      q = e;
    } else if (q[0] == '$' && q[1] == '{') {
      const char* close = strchr(q + 2, '}');
      if (!close) {
        token_.push_back('$');
        ++q;
        continue;
      }
      // A reference that cannot be expanded stays complete here, "${X}", whereas copyQuoted leaves
      // only "X".
      if (!expandMacro(std::string(q + 2, close), true, true)) token_.append(q, close + 1);
      q = close + 1;
    } else if (int letter = ut_escape_letter(static_cast<unsigned char>(*q))) {
      token_.push_back('\\');
      token_.push_back(static_cast<char>(letter));
      ++q;
    } else {
      const int n = charLength(q);
      token_.append(q, static_cast<size_t>(n));
      q += n;
    }
  }
  // The entry is on top again: everything pushed above it was popped.
  popText();
  return true;
}

// Builds a quoted token in token_, keeping quotes and escapes for unquoteToken. Without a closing
// quote it runs to the end of the text. Expansions push and pop entries above t only, so p stays
// valid and t's position is written once at the end.
void ut_file_parser::copyQuoted(TextEntry* t) {
  const char* p = t->position;
  token_.push_back('"');
  ++p;
  while (*p) {
    if (*p == '"') {
      token_.push_back('"');
      ++p;
      break;
    }
    // The escaped character is copied along with its backslash, so an escaped quote does not end
    // the token and an escaped '$' starts no reference.
    if (*p == '\\') {
      token_.push_back('\\');
      ++p;
      if (*p) {
        const int n = charLength(p);
        token_.append(p, static_cast<size_t>(n));
        p += n;
      }
      continue;
    }
    if (*p == '$') {
      if (p[1] == '{') {
        const char* close = strchr(p + 2, '}');
        if (!close) {
          token_.push_back('$');
          ++p;
          continue;
        }
        const std::string name(p + 2, close);
        p = close + 1;
        if (!expandMacro(name, true, true)) token_ += name;
        continue;
      }
      // The form without braces: an unknown name is put back with its '$'.
      const char* e = ut_ident_end(p + 1);
      const std::string name(p + 1, e);
      p = e;
      if (!expandMacro(name, true, false)) {
        token_.push_back('$');
        token_ += name;
      }
      continue;
    }
    const int n = charLength(p);
    token_.append(p, static_cast<size_t>(n));
    p += n;
  }
  t->position = p;
}

// Returns the next token, or null when hasMore finds nothing. Only "${NAME}" is expanded outside
// quotes; a bare name is returned as written. A token does not cross the end of a macro's value:
// with A defined as x, "${A}b" gives "x" and then "b".
const char* ut_file_parser::nextToken() {
  for (;;) {
    if (!hasMore()) return nullptr;
    TextEntry* t = textTop_;
    const char* p = t->position;
    token_.clear();
    if (*p == '"') {
      copyQuoted(t);
      return store(token_.data(), token_.size());
    }
    if (p[0] == '$' && p[1] == '{') {
      const char* close = strchr(p + 2, '}');
      if (!close) {
        t->position = p + 1;
        return store("$", 1);
      }
      const std::string name(p + 2, close);
      // Moved past the reference before the value is pushed, so that reading resumes behind it
      // when the value is used up.
      t->position = close + 1;
      if (expandMacro(name, false, true)) continue;  // the value is read next
      return store(name.data(), name.size());
    }
    const char* e;
    // In word mode a word may begin with a digit and contain slashes, so "3/lib_a" is one token; a
    // leading slash still stands alone.
    if (wordMode_ && (ut_is_alnum(*p) || *p == '_')) {
      e = p;
      while (ut_is_alnum(*e) || *e == '_' || *e == '/') ++e;
    } else if (ut_is_ident_start(*p)) {
      e = ut_ident_end(p);
    } else if (ut_is_digit(*p)) {
      e = ut_number_end(p);
      if (e <= p) e = p + 1;
    } else {
      e = p + charLength(p);
      for (const char* op : kTwoCharOperators)
        if (p[0] == op[0] && p[1] == op[1]) e = p + 2;
    }
    t->position = e;
    return store(p, static_cast<size_t>(e - p));
  }
}

// May take the next line to find out, which ends the life of the current line's tokens.
// atEndOfLine leaves them valid.
bool ut_file_parser::atEnd() { return !hasMore(); }

bool ut_file_parser::atEndOfLine() {
  noFetch_ = true;
  const bool more = hasMore();
  noFetch_ = false;
  return !more;
}

void ut_file_parser::skipRestOfLine() {
  while (textTop_) popText();
}

// Returns the text before the delimiter without trailing blanks and leaves the delimiter unread:
// "a b  ;c" up to ";" gives "a b". Only the top text is searched and references are not expanded.
// If the delimiter is missing, the result is null and the text stays unread.
const char* ut_file_parser::readUntil(const char* delimiter) {
  if (!hasMore()) return nullptr;
  TextEntry* t = textTop_;
  const char* found = delimiter ? strstr(t->position, delimiter) : nullptr;
  if (!found) return nullptr;
  const char* e = found;
  while (e > t->position && (e[-1] == ' ' || e[-1] == '\t')) --e;
  const char* token = store(t->position, static_cast<size_t>(e - t->position));
  t->position = found;
  return token;
}

const char* ut_file_parser::readUntilUnless(const char* delimiter, const char* stop) {
  if (hasMore() && startsWith(textTop_->position, stop)) return nullptr;
  return readUntil(delimiter);
}

const char* ut_file_parser::restOfText() {
  return hasMore() ? textTop_->position : nullptr;
}

// Returns a pointer into the text itself, not a stored token. It lasts until that text is popped,
// if it is a macro's value, or until the next line is read.
const char* ut_file_parser::takeRestOfText() {
  if (!hasMore()) return nullptr;
  const char* p = textTop_->position;
  textTop_->position = p + strlen(p);
  return p;
}

// Compares characters, not tokens: "in" also matches the start of "int".
bool ut_file_parser::matchLiteral(const char* text) {
  if (!text || !hasMore() || !startsWith(textTop_->position, text)) return false;
  textTop_->position += strlen(text);
  return true;
}

// a is tried first, so if one text begins with the other, the longer has to be passed as a.
int ut_file_parser::matchEither(const char* a, const char* b) {
  if (matchLiteral(a)) return 1;
  if (matchLiteral(b)) return 2;
  return 0;
}

bool ut_file_parser::peekLiteral(const char* text) {
  return text && hasMore() && startsWith(textTop_->position, text);
}

const char* ut_file_parser::nextTokenUnless(const char* text) {
  if (peekLiteral(text)) return nullptr;
  return nextToken();
}

const char* ut_file_parser::nextTokenUnless(const char* a, const char* b) {
  if (peekLiteral(a) || peekLiteral(b)) return nullptr;
  return nextToken();
}

const char* ut_file_parser::nextTokenUnlessChar(const char* set) {
  if (set && hasMore() && *textTop_->position && strchr(set, *textTop_->position))
    return nullptr;
  return nextToken();
}

// The token is consumed even when it does not match. A quoted token is compared with its quotes.
bool ut_file_parser::expectToken(const char* text) {
  const char* t = nextToken();
  if (t && text && strcmp(t, text) == 0) return true;
  error("expected \"%s\", got \"%s\"", text ? text : "", t ? t : "");
  return false;
}

// A sign is a token of its own, so "-5" is refused at the "-". The 0 returned on failure looks
// like a real 0; only the message tells them apart.
int ut_file_parser::expectNumber() {
  const char* t = nextToken();
  if (t && ut_is_digit(*t)) return static_cast<int>(ut_parse_number(t, nullptr));
  error("expected a number, got \"%s\"", t ? t : "");
  return 0;
}

// Works in place on the most recent token, recognized by its address. Any token stored in between,
// including one from readUntil, makes this answer null.
char* ut_file_parser::unquoteToken(const char* token) {
  if (!token || token != lastToken_ || *token != '"') return nullptr;
  ut_unquote(lastToken_, lastToken_);
  return lastToken_;
}

bool ut_file_parser::enterRawMode() {
  if (raw_) {
    error("Already in raw mode");
    return false;
  }
  // Text left on the line would otherwise be read half under the ordinary rules and half under the
  // raw ones.
  if (!atEndOfLine()) {
    error("Must be at eol to switch to raw mode");
    return false;
  }
  raw_ = true;
  return true;
}

void ut_file_parser::leaveRawMode() {
  if (!raw_)
    error("Not in raw mode");
  else
    raw_ = false;
}

// ---------------------------------------------------------------------------
// Messages

const char* ut_file_parser::location() {
  gen_hook_free(location_);
  // List entries have no path; the file that included them is named instead.
  const IncludeEntry* e = includeTop_;
  while (e && !e->path) e = e->next;
  if (e)
    location_ = gen_asprintf("\"%s\", line %d", e->path, e->line);
  else if (!includeTop_ && !textTop_ && rootPath_)
    location_ = gen_asprintf("\"%s\", At end of source", rootPath_);
  else
    location_ = gen_strdup("");
  return location_;
}

// The first letter of kind separates errors from warnings. In a fatal parser both go out through
// gen_message, and only an error calls the exit hook.
void ut_file_parser::report(const char* kind, const char* format, va_list ap) {
  char* text = format ? gen_vasprintf(format, ap) : gen_strdup("");
  const char* where = location();
  if (fatal_) {
    gen_message("%s: %s: %s", where, kind, text);
  } else if (kind[0] == 'e') {
    gen_error("%s: %s: %s", where, kind, text);
  } else {
    gen_warning("%s: %s: %s", where, kind, text);
  }
  gen_hook_free(text);
  if (fatal_ && kind[0] == 'e') gen_exit_hook(1);
}

void ut_file_parser::error(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  report("error", format, ap);
  va_end(ap);
}

void ut_file_parser::warning(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  report("warning", format, ap);
  va_end(ap);
}

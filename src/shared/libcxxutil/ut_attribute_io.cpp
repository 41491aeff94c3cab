// Attribute files: the statement reader and the nested and flat writers.
#include <cinttypes>
#include <cstdarg>
#include <cstring>
#include <string>

#include "gen_conv.h"
#include "gen_out.h"
#include "gen_str.h"
#include "ut_attribute.h"
#include "ut_file_parser.h"
#include "ut_textbuffer.h"

// Turns attribute text into a tree of groups and writes a tree back, nested or flat. readInto owns
// the parser for one read; readStatements takes tokens from it, moves between groups and leaves
// values to readValue and readList, which store them at once, so a syntax error keeps what was
// stored before it. Syntax errors go through parseError, whose false result travels up to
// readInto; its location is empty outside a read, when parser_ is null. Writing is one recursion
// in writeGroup, with valueText giving the text of each entry.
bool UTAttributeFile::parseError(const char* format, ...) {
  char* text;
  if (format) {
    va_list ap;
    va_start(ap, format);
    text = gen_vasprintf(format, ap);
    va_end(ap);
  } else {
    text = gen_strdup("");
  }
  gen_error("%s: parse error: %s", parser_ ? parser_->location() : "", text ? text : "");
  gen_hook_free(text);
  parseErrorSeen_ = true;
  return false;
}

// A path the include filter refuses counts as success: the answer is true and nothing is read. A
// file that cannot be opened answers false and sets openFailed_, not the parse-error flag.
bool UTAttributeFile::readInto(const char* path, UTAttributeGroup* group) {
  if (!group) return false;
  if (client_ && client_->includeFilter &&
      !client_->includeFilter(client_->clientData, nullptr, path, 0))
    return true;
  parser_ = new ut_file_parser(false, true, &macros_, client_);
  bool ok = false;
  if (!parser_->open(path)) {
    openFailed_ = true;
  } else {
    ok = readStatements(group);
    // The file list and the kept macros are taken over after a failed parse too, and before the
    // parser that holds them is deleted.
    filesRead_.appendAll(parser_->filesRead());
    if (keepFileMacros_) macros_.merge(parser_->ownMacros());
  }
  delete parser_;  // an unclosed %if is reported here
  parser_ = nullptr;
  return ok;
}

namespace {

bool startsNoCase(const char* s, const char* word) {
  return gen_hasprefix_nocase(s, word) != 0;
}

}  // namespace

bool UTAttributeFile::readStatements(UTAttributeGroup* start) {
  // brace is the innermost group opened with '{'; current is where the next name is looked up. A
  // dotted name moves only current, and the end of the line brings it back to brace: after "a.b =
  // 1" a further statement on that line still lands in a.
  UTAttributeGroup* brace = start;
  UTAttributeGroup* current = start;
  const bool startOpen = start->isBraceOpen();
  for (;;) {
    if (parser_->atEndOfLine()) current = brace;
    const char* t = parser_->nextToken();
    if (!t) break;
    if (strcmp(t, ";") == 0) continue;
    if (!*t) return parseError("%s", "");
    std::string name;
    const char* op = t;
    if (ut_is_alnum(*t) || *t == '_' || *t == '"') {
      if (*t == '"') t = parser_->unquoteToken(t);
      name = t;
      if (parser_->atEndOfLine()) return parseError("unexpected end of line");
      op = parser_->nextToken();
      if (!op) return parseError("unexpected end of line");
    }
    const bool down = (op[0] == '.' || op[0] == '{') && op[1] == 0;
    if (down) {
      // Hostile files must not build trees so deep that walking them
      // (writing, copying, freeing) exhausts the stack.
      int depth = 0;
      // Depth counts the steps from current up to start, so start is 0. A current at depth 255 may
      // still get a child at 256; at depth 256 both '.' and '{' are refused, even for a child that
      // exists.
      for (UTAttributeGroup* g = current; g && g != start && depth <= kMaxGroupDepth;
           g = g->parent())
        ++depth;
      if (depth >= kMaxGroupDepth)
        return parseError("groups nested more than %d deep", kMaxGroupDepth);
    }
    if (op[0] == '.' && op[1] == 0) {
      current = current->findOrAddChild(name.c_str());
      // Marking dotted groups as not open lets '}' pass over them. With "a.b { x = 1 }" only b is
      // open, so the closing brace climbs from b past a to start.
      current->setBraceOpen(false);
    } else if (op[0] == '{' && op[1] == 0) {
      current = current->findOrAddChild(name.c_str());
      current->setBraceOpen(true);
      brace = current;
    } else if (op[0] == '}' && op[1] == 0) {
      // The brace group climbs to the nearest open ancestor, never above
      // the group this read fills.
      brace->setBraceOpen(false);
      if (brace == start || !brace->parent()) return parseError("unexpected '}'");
      UTAttributeGroup* g = brace->parent();
      while (g != start && g->parent() && !g->isBraceOpen()) g = g->parent();
      brace = g;
    } else if (op[0] == '=' && op[1] == 0) {
      if (!readValue(current, name.c_str(), false)) return false;
    } else if (op[0] == '+' && op[1] == '=' && op[2] == 0) {
      if (!readValue(current, name.c_str(), true)) return false;
    } else {
      // Only the operator's own characters (at most two) are shown.
      const std::string shown(op, strnlen(op, 2));
      return parseError("unknown operator sequence \"%s\" ", shown.c_str());
    }
  }
  if (!startOpen && brace->isBraceOpen()) return parseError("expected '}'");
  return true;
}

bool UTAttributeFile::readValue(UTAttributeGroup* group, const char* name, bool add) {
  if (!*name) return parseError("empty attribute name");
  const char* v = parser_->nextToken();
  if (!v) return parseError("empty attribute value");
  if (*v == '"') {
    const char* text = parser_->unquoteToken(v);
    add ? group->appendString(name, text) : group->setString(name, text);
    return true;
  }
  // In the flat format an unquoted token is a string as it stands, so this test has to come before
  // lists, boolean words and numbers.
  if (flatFormat_) {
    add ? group->appendString(name, v) : group->setString(name, v);
    return true;
  }
  if (strcmp(v, "{") == 0) return readList(group, name, add);

  int boolean = -1;
  // Setting bit 0x20 folds the first letter to lower case. Apart from "false", which must match
  // whole, the words match as prefixes, so "none" gives 0 and "once" gives 1. The result is stored
  // as an int32.
  switch (*v | 0x20) {
    case 'n': if (startsNoCase(v, "no")) boolean = 0; break;
    case 'f': if (gen_strcasecmp_null(v, "false") == 0) boolean = 0; break;
    case 'o':
      if (startsNoCase(v, "on"))
        boolean = 1;
      else if (startsNoCase(v, "off"))
        boolean = 0;
      break;
    case 't': if (startsNoCase(v, "true")) boolean = 1; break;
    case 'y': if (startsNoCase(v, "yes")) boolean = 1; break;
    default: break;
  }
  if (boolean >= 0) {
    add ? group->addInt32(name, boolean) : group->setInt32(name, boolean);
    return true;
  }
  bool negative = false;
  if (strcmp(v, "-") == 0) {
    if (parser_->atEndOfLine()) return parseError("unexpected end of line");
    v = parser_->nextToken();
    if (!v) return parseError("unexpected end of line");
    negative = true;
  }
  char* end32 = nullptr;
  char* end64 = nullptr;
  // The number is read in both widths so that the comparison below can tell whether 32 bits hold
  // it. Base 0 also takes the 0x form that valueText writes.
  uint32_t u32 = gen_strtoul(v, &end32, 0);
  uint64_t u64 = gen_strtoull(v, &end64, 0);
  if (end64 == v || end32 == v) return parseError("%s", "");
  if (sizeSuffixes_) {
    const char s = *end64;
    if (s == 'K' || s == 'k') {
      u32 <<= 10;
      u64 *= 1024;
    } else if (s == 'M' || s == 'm') {
      u32 <<= 20;
      u64 *= 1048576;
    }
  }
  // Compared before the sign is applied: -5 is 0xfffffffb in one width and 0xfffffffffffffffb in
  // the other, so a later test would make it an int64. With suffixes, "4096M" gives 0 in u32 and
  // 4294967296 in u64 and is wide; 4294967295 is not, and is stored as int32 -1.
  const bool wide = u64 != static_cast<uint64_t>(u32);
  if (negative) {
    u32 = 0u - u32;
    u64 = 0u - u64;
  }
  if (wide)
    add ? group->addInt64(name, static_cast<int64_t>(u64))
        : group->setInt64(name, static_cast<int64_t>(u64));
  else
    add ? group->addInt32(name, static_cast<int32_t>(u32))
        : group->setInt32(name, static_cast<int32_t>(u32));
  return true;
}

bool UTAttributeFile::readList(UTAttributeGroup* group, const char* name, bool add) {
  if (parser_->atEndOfLine()) return parseError("unexpected end of line");
  const char* el = parser_->nextToken();
  // The first element fixes the kind for the whole list; a later element of the other kind is an
  // error. An empty list is refused as well, since '}' is neither a string nor a number.
  const bool ints = integerLists_ && el && *el != '"';
  bool first = true;
  for (;;) {
    if (!el) return parseError(ints ? "expected an integer" : "expected a string");
    if (ints) {
      bool negative = false;
      if (strcmp(el, "-") == 0) {
        negative = true;
        el = parser_->nextToken();
        if (!el) return parseError("expected an integer");
      }
      char* end = nullptr;
      uint32_t u = gen_strtoul(el, &end, 0);
      if (end == el)
        return parseError(first ? "expected an integer or string" : "expected an integer");
      if (negative) u = 0u - u;
      const int32_t value = static_cast<int32_t>(u);
      if (first && !add)
        group->setInt32List(name, value);
      else
        group->appendInt32List(name, value);
    } else {
      if (*el != '"')
        return parseError(first && integerLists_ ? "expected an integer or string"
                                                 : "expected a string");
      const char* text = parser_->unquoteToken(el);
      if (first && !add)
        group->setStrList(name, text);
      else
        group->appendStrList(name, text);
    }
    first = false;
    // The separator may stand on a later line, but an element has to follow its '{' or ',' on the
    // same line.
    const char* sep = parser_->nextToken();
    if (!sep) return parseError("expected '}'");
    if (strcmp(sep, "}") == 0) return true;
    if (strcmp(sep, ",") != 0) return parseError("expected '}'");
    if (parser_->atEndOfLine()) return parseError("unexpected end of line");
    el = parser_->nextToken();
  }
}

// ---------------------------------------------------------------------------
// Writing

bool UTAttributeFile::write(const char* path) {
  FILE* f = ut_file_parser_client::callOpen(client_, path, "wt");
  if (!f) return false;
  bool ok = writeTo(f);
  // Buffered bytes may be written out only here, so a failing close makes the whole write fail.
  if (fclose(f) != 0) ok = false;
  if (!ok) gen_error("failed when writing %s", path ? path : "");
  return ok;
}

bool UTAttributeFile::writeTo(FILE* stream) {
  if (!stream) return false;
  // The null prefix marks the top group. Errors are looked for once at the end, as the stream
  // keeps its error flag.
  writeGroup(this, stream, nullptr, flatFormat_, client_);
  return ferror(stream) == 0;
}

namespace {

bool plainName(const char* name) {
  for (const char* p = name; *p; ++p)
    if (!ut_is_alnum(*p) && *p != '_') return false;
  return true;
}

// The text of a name or a str value as written: names of letters, digits
// and '_' stand as they are, everything else is quoted so that control
// characters, blanks and quotes read back unchanged.
std::string quoted(const char* text) {
  if (!text) return "\"\"";
  char* q = ut_quote(text);
  std::string s(q);
  gen_hook_free(q);
  return s;
}

std::string nameText(const char* name) {
  if (!name) return "";
  return plainName(name) ? std::string(name) : quoted(name);
}

std::string valueText(const UTAttribute* e, bool flat) {
  char buf[40];
  switch (e->type) {
    case UT_ATTR_STR:
      return quoted(e->value.text);
    case UT_ATTR_INT32:
      snprintf(buf, sizeof buf, "%d", e->value.int32);
      return buf;
    case UT_ATTR_INT64:
      // Hexadecimal through uint64_t keeps all 64 bits of a negative value: -1 is written as
      // 0xffffffffffffffff, which readValue takes as wide and turns back into -1.
      snprintf(buf, sizeof buf, "0x%" PRIx64, static_cast<uint64_t>(e->value.int64));
      return buf;
    case UT_ATTR_STR_LIST: {
      if (flat) return "...";
      std::string s = "{ ";
      // Each entry writes its own list, so later lists of the same name
      // are not lost.
      for (const UTAttrStrNode* n = e->value.strList; n; n = n->next) {
        if (n != e->value.strList) s += ", ";
        s += quoted(n->text);
      }
      return s + " }";
    }
    case UT_ATTR_INT32_LIST: {
      if (flat) return "...";
      std::string s = "{ ";
      for (const UTAttrInt32Node* n = e->value.int32List; n; n = n->next) {
        if (n != e->value.int32List) s += ", ";
        snprintf(buf, sizeof buf, "%d", n->value);
        s += buf;
      }
      return s + " }";
    }
    default:
      return "...";
  }
}

}  // namespace

void UTAttributeFile::writeGroup(UTAttributeGroup* group, FILE* stream, const char* prefix,
                                 bool flat, ut_file_parser_client* client) {
  if (!group || !stream) return;
  ut_file_parser_client::callGroupWritten(client, stream, prefix, flat);
  if (flat) {
    std::string path;
    // An empty prefix adds no dot: under an unnamed top group, child a has the path a and its
    // child b the path a.b, giving lines such as a.b.x=1.
    if (!prefix || !*prefix)
      path = group->name();
    else
      path = std::string(prefix) + "." + group->name();
    for (const UTAttribute* e = group->firstAttribute(); e; e = group->nextAttribute(e)) {
      const std::string v = valueText(e, true);
      if (!path.empty())
        fprintf(stream, "%s.%s=%s\n", path.c_str(), e->name, v.c_str());
      else
        fprintf(stream, "%s=%s\n", e->name, v.c_str());
    }
    for (UTAttributeGroup* c = group->firstChild(false); c; c = c->nextSibling(false))
      writeGroup(c, stream, path.c_str(), true, client);
    return;
  }
  std::string level;
  // The top group has no name line and no braces. Its children get the empty level, which is not
  // null, so they are written with braces at column 0, and their own children at four blanks.
  if (prefix) {
    fprintf(stream, "%s%s {\n", prefix, nameText(group->name()).c_str());
    level = std::string(prefix) + "    ";
  }
  for (const UTAttribute* e = group->firstAttribute(); e; e = group->nextAttribute(e))
    fprintf(stream, "%s%s = %s\n", level.c_str(), nameText(e->name).c_str(),
            valueText(e, false).c_str());
  for (UTAttributeGroup* c = group->firstChild(false); c; c = c->nextSibling(false))
    writeGroup(c, stream, level.c_str(), false, client);
  if (prefix) fprintf(stream, "%s}\n", prefix);
}

// Wildcard name matching and C++ name normalisation.

#include "base/st_strwildlib.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "gen_mem.h"
#include "gen_switch.h"
#include "base/st_cppname.h"
#include "base/st_message.h"
#include "base/st_strutil.h"

namespace {

inline bool is_alpha(unsigned c) { return (c | 32) >= 'a' && (c | 32) <= 'z'; }
inline bool is_digit(unsigned c) { return c >= '0' && c <= '9'; }
inline bool is_ident(int c) { return c >= 0 && (is_alpha(c) || is_digit(c) || c == '_'); }
inline bool is_sep(unsigned c) { return c == '/' || c == '\\'; }
// The six characters at s read " const" in any case.
inline bool is_const_suffix(const unsigned char* s) {
  static const char kConst[] = " const";
  for (int i = 0; i < 6; ++i)
    if ((s[i] | 32) != (unsigned char)(kConst[i] | 32) || (i == 0 && s[0] != ' ')) return false;
  return true;
}
inline bool starts(const char* s, const char* prefix) {
  return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// ---------------------------------------------------------------------------
// Matching engine
//
// A walk compares pattern and text character by character until the pattern
// ends (a match or not), a character fails, or the pattern stands at a
// wildcard or a qualifier marker.  There the engine pushes a frame that tries
// the rest of the pattern at successive text positions, the first position
// first, so the first successful path is the one a plain backtracking search
// would find.
//
// Whether the rest of the pattern after the wildcard at pattern index w
// matches from text offset t depends on w and t alone.  A wildcard entered at
// t tries every offset from t to the end, so once it has failed from t it
// fails from every later offset too: failed_from[w] keeps the smallest such
// t, later frames stop there, and each offset is tried at most once per
// wildcard.  Qualifier markers try a chain of qualifier boundaries instead;
// their failures are kept in a bitset of (marker, offset).

enum class Kind { Plain, Path, Cpp };
enum class Step { Match, Fail, Wild, Qual };

struct Frame {
  int32_t pw;     // pattern index of the wildcard run or marker
  int32_t k;      // wildcard characters in the run (0 for a marker)
  int32_t start;  // text offset the frame was entered at
  int32_t next;   // wildcard: next offset to try; marker: offset of the last try
  int32_t stop;   // wildcard: offsets from here on are known to fail
  bool qual;
};

// Up to this many pattern characters a match allocates nothing: its frames
// and its marker bitset are on the stack.  Longer patterns take their
// frames, and a marker bitset larger than the stack's, from the allocation
// hooks.
constexpr int kStackPattern = 96;
// The marker bitset on the stack.  When a short pattern's markers against
// a long text need more, it keeps the failures at the first offsets of the
// text, and the work caps bound the time past them.
constexpr uint64_t kStackMemoBits = uint64_t(1) << 15;
// A bitset from the hooks is kept only while it stays below this many bits;
// past it (a pattern of many markers against a very long text) the work cap
// bounds the time instead.
constexpr uint64_t kMaxMemoBits = uint64_t(1) << 26;
// Tries after which a match is abandoned (answered 0).  The memo keeps real
// patterns far below it.
constexpr uint64_t kMaxTries = uint64_t(1) << 27;
// Text characters that qualifier scans may pass over in one match, counted
// generously (to the end of the text each time), for the same purpose.
constexpr uint64_t kMaxScanned = uint64_t(1) << 26;

// No limit on the text but its terminating NUL.
constexpr int32_t kNoLimit = INT32_MAX;

struct Engine {
  const unsigned char* pat;
  const unsigned char* text;
  int32_t n;  // characters to match at most; the text's NUL ends it earlier
  unsigned fold;
  // Debug flags, read when first needed (-1 until then).
  mutable int8_t seps_flag = -1;           // path: '/' and '\\' equal
  mutable int8_t template_func_flag = -1;  // C++: marker 2 passes a template list
  // C++: the offset of the first " (instance " at or after inst_from (-1 for
  // none); inst_from is -1 until the first search.
  mutable int32_t inst_from = -1;
  mutable int32_t inst_at = -1;

  bool seps() const {
    if (seps_flag < 0) seps_flag = STConfig_GetOption(STFLAG_FixAnyHostPath) != 0;
    return seps_flag != 0;
  }
  bool template_func() const {
    if (template_func_flag < 0)
      template_func_flag = STConfig_GetOption(STFLAG_FixTemplateFunc) != 0;
    return template_func_flag != 0;
  }

  bool at_end(int32_t t) const { return t >= n || text[t] == 0; }
  // The offset of the end of the text, from an offset before it.
  int32_t end_from(int32_t t) const {
    if (n == kNoLimit) return t + int32_t(std::strlen(reinterpret_cast<const char*>(text + t)));
    while (!at_end(t)) ++t;
    return t;
  }
  // The offset of the first " (instance " at or after t, or -1.  The search
  // is kept: later calls from offsets up to its answer reuse it.
  int32_t instance_from(int32_t t) const {
    if (inst_from < 0 || t < inst_from || (inst_at >= 0 && t > inst_at)) {
      const char* here = reinterpret_cast<const char*>(text + t);
      const char* hit = std::strstr(here, " (instance ");
      inst_from = t;
      inst_at = hit ? t + int32_t(hit - here) : -1;
    }
    return inst_at;
  }
  // The rest of the text from t is " const" in any case.
  bool const_tail(int32_t t) const {
    return t <= n - 6 && is_const_suffix(text + t) && at_end(t + 6);
  }

  // Walk from pattern index p and text offset t.  For Wild/Qual, *pw, *k and
  // *tw tell where.
  template <Kind K>
  Step walk(int32_t p, int32_t t, int32_t* pw, int32_t* k, int32_t* tw) const {
    for (;;) {
      unsigned c = pat[p];
      if (c == 0) {
        if constexpr (K == Kind::Cpp) {
          if (const_tail(t)) return Step::Match;
        }
        return at_end(t) ? Step::Match : Step::Fail;
      }
      bool wild = c == '*' || c == '@';
      if constexpr (K == Kind::Cpp) wild = wild || c == ST_WILD_FUNC_END;
      if (!at_end(t)) {
        unsigned tc = text[t];
        if (c == tc || c == '?' || (is_alpha(c) && (c | fold) == (tc | fold)) ||
            (K == Kind::Path && is_sep(c) && is_sep(tc) && seps())) {
          ++p;
          ++t;
          continue;
        }
      } else if (!wild) {
        return Step::Fail;
      }
      if constexpr (K != Kind::Cpp) {
        if (!wild) return Step::Fail;
        *pw = p;
        *k = 1;
        *tw = t;
        return Step::Wild;
      } else {
        if ((c == ':' && pat[p + 1] == ':') || c == ']') {
          const char* here = reinterpret_cast<const char*>(text + t);
          const char* after = ST_SkipInstanceSuffix(here, n - t);
          if (after) {
            if (after <= here) return Step::Fail;
            t += int32_t(after - here);
            continue;
          }
        }
        if (c == '*' || c == '@') {
          if (ST_IsAfterOperatorKeyword(reinterpret_cast<const char*>(pat),
                                        reinterpret_cast<const char*>(pat + p)))
            return Step::Fail;
          int32_t run = 1;
          while (pat[p + run] == '*' || pat[p + run] == '@') ++run;
          *pw = p;
          *k = run;
          *tw = t;
          return Step::Wild;
        }
        if (c == ST_WILD_QUALIFIERS) {
          *pw = p;
          *k = 0;
          *tw = t;
          return Step::Qual;
        }
        if (c == ST_WILD_FUNC_END) return func_end(t) ? Step::Match : Step::Fail;
        return Step::Fail;
      }
    }
  }

  bool func_end(int32_t t) const {
    if (at_end(t) || text[t] == '(') return true;
    if (text[t] == '<' && template_func()) {
      int32_t g = ST_BracketGroupLength(reinterpret_cast<const char*>(text + t), '<', '>', 0);
      return g > 0 && g < n - t && text[t + g] == '(';
    }
    return false;
  }

  // The first offset in [from, stop) at which the pattern from index p can
  // match, judged by its first character alone; stop when there is none.
  // Offsets it passes over would fail at once in walk().  from is never past
  // the end of the text.
  template <Kind K>
  int32_t first_try(int32_t p, int32_t from, int32_t stop) const {
    unsigned c = pat[p];
    if (c == 0) {
      // Only the end of the text, or a trailing " const" of a C++ name.
      int32_t e = end_from(from);
      if constexpr (K == Kind::Cpp) {
        if (e - 6 >= from && e - 6 < stop && const_tail(e - 6)) return e - 6;
      }
      return e < stop ? e : stop;
    }
    if (c == '*' || c == '@' || c == '?') return from;
    unsigned alt = c;  // a second text character that can start a match
    if constexpr (K == Kind::Cpp) {
      if (c == ST_WILD_QUALIFIERS || c == ST_WILD_FUNC_END) return from;
      if (c == ':' || c == ']') alt = ' ';  // an instance suffix may come first
    }
    if constexpr (K == Kind::Path) {
      if (is_sep(c) && seps()) c = '/', alt = '\\';
    }
    const bool folds = is_alpha(c) && fold != 0;
    const char* here = reinterpret_cast<const char*>(text + from);
    const char* hit;
    if (!folds && alt == c) {
      hit = std::strchr(here, int(c));
    } else if (K == Kind::Cpp && alt == ' ') {
      // ':' or ']', or a blank where an instance suffix begins.
      hit = std::strchr(here, int(c));
      int32_t inst = instance_from(from);
      if (inst >= 0 && (!hit || inst < from + int32_t(hit - here)))
        hit = reinterpret_cast<const char*>(text + inst);
    } else if (!folds || fold == 32) {
      const char set[3] = {char(c), char(folds ? c ^ 32 : alt), 0};
      hit = std::strpbrk(here, set);
    } else {
      // Another fold value: letters only (alt is c itself then).
      for (int32_t t = from; t < stop && !at_end(t); ++t) {
        unsigned tc = text[t];
        if (tc == c || (c | fold) == (tc | fold)) return t;
      }
      return stop;
    }
    if (!hit) return stop;
    int32_t t = from + int32_t(hit - here);
    return t < stop && t < n ? t : stop;
  }

  // The first qualifier boundary after offset t, or -1.
  int32_t next_qualifier(int32_t t) const {
    const char* here = reinterpret_cast<const char*>(text + t);
    const char* q = ST_AfterQualifiers(0, here, 1);
    if (!q || q <= here || q - here > n - t) return -1;
    return t + int32_t(q - here);
  }

  template <Kind K>
  int run();
};

template <Kind K>
int Engine::run() {
  int32_t len = int32_t(std::strlen(reinterpret_cast<const char*>(pat)));
  Frame stack_frames[kStackPattern];
  int32_t stack_failed[kStackPattern];
  Frame* frames = stack_frames;
  int32_t* failed_from = stack_failed;  // per pattern index; markers: ordinal
  void* heap = nullptr;
  if (len > kStackPattern) {
    heap = gen_hook_calloc(uint64_t(len), sizeof(Frame) + sizeof(int32_t));
    if (heap == nullptr) return 0;  // no memory to match with: no match
    frames = static_cast<Frame*>(heap);
    failed_from = reinterpret_cast<int32_t*>(frames + len);
  }
  // Entries are filled as the walks first reach them: a pattern that fails
  // on its first characters costs nothing more.
  int32_t filled = 0, markers = 0;
  auto fill_to = [&](int32_t pw) {
    for (; filled <= pw; ++filled) {
      failed_from[filled] = kNoLimit;
      if (K == Kind::Cpp && pat[filled] == ST_WILD_QUALIFIERS) failed_from[filled] = markers++;
    }
  };
  // Marker state: known once a marker is first reached.  The bitset keeps
  // the failures of each marker at the first `stride` offsets of the text.
  int32_t tlen = -1;
  uint64_t stack_memo[kStackMemoBits / 64];
  uint64_t* qual_failed = nullptr;
  void* memo_heap = nullptr;
  uint64_t stride = 0;
  auto start_markers = [&]() {
    tlen = end_from(0);
    int32_t total = markers;
    for (int32_t i = filled; i < len; ++i) total += pat[i] == ST_WILD_QUALIFIERS;
    const uint64_t bits = uint64_t(total) * uint64_t(tlen + 1);
    if (heap != nullptr && bits > kStackMemoBits && bits <= kMaxMemoBits) {
      memo_heap = gen_hook_calloc((bits + 63) / 64, sizeof(uint64_t));
      if (memo_heap != nullptr) {
        qual_failed = static_cast<uint64_t*>(memo_heap);
        stride = uint64_t(tlen + 1);
        return;
      }
    }
    stride = std::min(uint64_t(tlen + 1), kStackMemoBits / uint64_t(total));
    if (stride == 0) return;
    std::memset(stack_memo, 0, size_t((uint64_t(total) * stride + 63) / 64) * sizeof(uint64_t));
    qual_failed = stack_memo;
  };
  auto qual_bit = [&](int32_t pw, int32_t t) -> uint64_t {
    return uint64_t(failed_from[pw]) * stride + uint64_t(t);
  };
  auto qual_known_failed = [&](int32_t pw, int32_t t) -> bool {
    if (!qual_failed || uint64_t(t) >= stride) return false;
    uint64_t b = qual_bit(pw, t);
    return ((qual_failed[b / 64] >> (b % 64)) & 1) != 0;
  };
  auto qual_set_failed = [&](int32_t pw, int32_t t) {
    if (!qual_failed || uint64_t(t) >= stride) return;
    uint64_t b = qual_bit(pw, t);
    qual_failed[b / 64] |= uint64_t(1) << (b % 64);
  };

  int result = 0;
  int32_t depth = 0;
  int32_t p = 0, t = 0;
  uint64_t tries = 0, scanned = 0;
  for (;;) {
    if (++tries > kMaxTries || scanned > kMaxScanned) break;
    int32_t pw = 0, k = 0, tw = 0;
    Step s = walk<K>(p, t, &pw, &k, &tw);
    if (s == Step::Match) {
      result = 1;
      for (int32_t i = 0; i < depth; ++i) result += frames[i].k;
      break;
    }
    if (s == Step::Wild || s == Step::Qual) fill_to(pw);
    if (s == Step::Wild && tw < failed_from[pw]) {
      // The frame's first try is picked below like every later one.
      frames[depth++] = Frame{pw, k, tw, tw, failed_from[pw], false};
    } else if (s == Step::Qual) {
      if (tlen < 0) start_markers();
      if (!qual_known_failed(pw, tw)) {
        frames[depth++] = Frame{pw, 0, tw, tw, 0, true};
        p = pw + 1;
        t = tw;
        continue;
      }
    }
    // Backtrack to the innermost frame with a try left.
    bool resumed = false;
    while (depth > 0) {
      Frame& f = frames[depth - 1];
      if (!f.qual) {
        int32_t c = f.next < f.stop ? first_try<K>(f.pw + f.k, f.next, f.stop) : f.stop;
        if (c < f.stop) {
          p = f.pw + f.k;
          t = c;
          f.next = at_end(c) ? f.stop : c + 1;
          resumed = true;
          break;
        }
        failed_from[f.pw] = f.start;
      } else {
        scanned += uint64_t(tlen - f.next) + 1;
        if (scanned > kMaxScanned) break;
        int32_t q = next_qualifier(f.next);
        if (q >= 0 && !qual_known_failed(f.pw, q)) {
          f.next = q;
          p = f.pw + 1;
          t = q;
          resumed = true;
          break;
        }
        // Every boundary of the chain has now failed, not only the first.
        for (int32_t x = f.start; x >= 0; x = x == f.next ? -1 : next_qualifier(x)) {
          qual_set_failed(f.pw, x);
          scanned += uint64_t(tlen - x) + 1;
        }
      }
      --depth;
    }
    if (!resumed) break;
  }
  gen_hook_free(memo_heap);
  gen_hook_free(heap);
  return result;
}

template <Kind K>
int match(const char* pattern, const char* text, int n, int fold) {
  if (!pattern || !text || n < 0) return 0;
  Engine e{reinterpret_cast<const unsigned char*>(pattern),
           reinterpret_cast<const unsigned char*>(text), n, unsigned(fold)};
  return e.run<K>();
}

}  // namespace

int ST_WildMatchN(const char* pattern, const char* text, int n, int fold) {
  return match<Kind::Plain>(pattern, text, n, fold);
}
int ST_WildMatchPathN(const char* pattern, const char* text, int n, int fold) {
  return match<Kind::Path>(pattern, text, n, fold);
}
int ST_WildMatchCppNameN(const char* pattern, const char* text, int n, int fold) {
  return match<Kind::Cpp>(pattern, text, n, fold);
}

int ST_WildMatch(const char* pattern, const char* text) {
  return match<Kind::Plain>(pattern, text, kNoLimit, 0);
}
int ST_WildMatchIgnoreCase(const char* pattern, const char* text) {
  return match<Kind::Plain>(pattern, text, kNoLimit, 32);
}
int ST_WildMatchPath(const char* pattern, const char* text) {
  return match<Kind::Path>(pattern, text, kNoLimit, 0);
}
int ST_WildMatchPathIgnoreCase(const char* pattern, const char* text) {
  return match<Kind::Path>(pattern, text, kNoLimit, 32);
}
int ST_WildMatchCppName(const char* pattern, const char* text) {
  return match<Kind::Cpp>(pattern, text, kNoLimit, 0);
}
int ST_WildMatchCppNameIgnoreCase(const char* pattern, const char* text) {
  return match<Kind::Cpp>(pattern, text, kNoLimit, 32);
}

// ---------------------------------------------------------------------------
// Small tests

int ST_IsAfterOperatorKeyword(const char* start, const char* pos) {
  if (!start || !pos || pos - start < 9) return 0;
  if (std::memcmp(pos - 9, "operator ", 9) == 0) return 1;
  return std::strncmp(start, "operator ", 9) == 0 ? 1 : 0;
}

int32_t ST_BracketGroupLength(const char* s, int open, int close, int depth) {
  if (!s || !open || !close) return 0;
  bool opened = depth > 0;
  for (int32_t i = 0; s[i]; ++i) {
    int c = static_cast<unsigned char>(s[i]);
    if (c == (open & 0xff)) {
      ++depth;
      opened = true;
    } else if (c == (close & 0xff)) {
      if (depth <= 0) return -2;
      if (--depth == 0) return i + 1;
    }
  }
  return opened ? -1 : 0;
}

const char* ST_SkipInstanceSuffix(const char* text, int n) {
  static const char kOpen[] = " (instance ";
  const int open_len = int(sizeof kOpen - 1);
  if (!text || n < open_len + 3 || std::strncmp(text, kOpen, open_len) != 0) return nullptr;
  int i = open_len;
  if (!is_digit(static_cast<unsigned char>(text[i]))) return nullptr;
  while (i < n && is_digit(static_cast<unsigned char>(text[i]))) ++i;
  if (i >= n || text[i] != ')') return nullptr;
  ++i;
  if (i < n && text[i] == ']') return text + i;
  if (i + 1 < n && text[i] == ':' && text[i + 1] == ':') return text + i;
  return nullptr;
}

int ST_NameNesting(const char* a, const char* b) {
  if (!a || !b) return 0;
  size_t la = std::strlen(a), lb = std::strlen(b);
  const char* rest;
  int answer;
  if (la <= lb && std::strncmp(a, b, la) == 0) {
    rest = b + la;
    answer = 2;
  } else if (lb < la && std::strncmp(a, b, lb) == 0) {
    rest = a + lb;
    answer = 1;
  } else {
    return 0;
  }
  for (;;) {
    rest += std::strcspn(rest, "[<(:");
    if (*rest == 0 || *rest == '[' || *rest == '(') return 0;
    if (*rest == ':') break;
    int32_t g = ST_BracketGroupLength(rest, '<', '>', 0);
    if (g <= 0) return 0;
    rest += g;
  }
  return rest[1] == ':' ? answer : 0;
}

// ---------------------------------------------------------------------------
// Normalisation

namespace {

class Writer {
 public:
  Writer(char* out, size_t room) : base_(out), cur_(out), room_(room) {}
  void put(char c) {
    if (room_ == 0) {
      overflow_ = true;
      return;
    }
    --room_;
    *cur_++ = c;
  }
  // The last character written, -1 when none.
  int prev() const { return cur_ > base_ ? static_cast<unsigned char>(cur_[-1]) : -1; }
  bool ends_with(const char* s) const {
    size_t l = std::strlen(s);
    return size_t(cur_ - base_) >= l && std::memcmp(cur_ - l, s, l) == 0;
  }
  void write(const char* s, size_t len) {
    if (len > room_) {
      overflow_ = true;
      return;
    }
    std::memcpy(cur_, s, len);
    cur_ += len;
    room_ -= len;
  }
  char* base() const { return base_; }
  char* cur() const { return cur_; }
  void unput() { --cur_, ++room_; }
  bool overflow() const { return overflow_; }

 private:
  char* base_;
  char* cur_;
  size_t room_;
  bool overflow_ = false;
};

// The characters the normaliser looks at; every other one is copied as it
// stands, a run at a time.
struct SpecialChars {
  bool is[256] = {};
  constexpr SpecialChars() {
    const char list[] = " &*(),[r";  // and the terminating NUL
    is[0] = true;
    for (const char* c = list; *c; ++c) is[static_cast<unsigned char>(*c)] = true;
  }
};
constexpr SpecialChars kSpecial;

inline bool instance_follows(const char* s) {
  return starts(s, "(instance ") && is_digit(static_cast<unsigned char>(s[10]));
}

// Whether a run of blanks between prev and next is kept (as one blank).
bool keep_blank(int prev, const char* next, bool keep_star) {
  char nx = *next;
  if (prev == ' ' || nx == ',') return false;
  if (keep_star && nx == '*') return true;
  if (prev == ',') return true;
  if (is_ident(prev)) return is_ident(nx) || (nx == '(' && next[1] == '*');
  if (prev == '<') return false;
  if (prev == '>') return nx != '>' && nx != ')' && nx != ',' && nx != '(';
  return instance_follows(next);
}

char* normalize(char* out, size_t size, const char* in, bool keep_star) {
  if (!out || size == 0) return nullptr;
  Writer w(out, size - 1);
  if (!in) in = "";
  const bool no_space_nested = GEN_SWITCH_ON(NoSpaceBeforeNestedParentheses) != 0;
  const bool fix_square = STConfig_GetOption(STFLAG_FixSquareBracketInCanonicalFuncName) != 0;
  int depth = 0;
  size_t i = 0;
  while (in[i] && !w.overflow()) {
    size_t run = i;
    while (!kSpecial.is[static_cast<unsigned char>(in[run])]) ++run;
    if (run > i) {
      w.write(in + i, run - i);
      i = run;
      continue;
    }
    char c = in[i];
    switch (c) {
      case ' ': {
        size_t j = i;
        while (in[j] == ' ') ++j;
        if (keep_blank(w.prev(), in + j, keep_star)) w.put(' ');
        i = j;
        continue;
      }
      case '&':
      case '*': {
        int pv = w.prev();
        if ((is_ident(pv) && !(c == '*' && keep_star)) || pv == '>') w.put(' ');
        w.put(c);
        ++i;
        continue;
      }
      case '(': {
        int pv = w.prev();
        if (pv != ' ' && pv != '<') {
          if (!no_space_nested && depth > 0 && pv != '(' && pv != ')' && !w.ends_with("[lambda"))
            w.put(' ');
          else if (instance_follows(in + i))
            w.put(' ');
        }
        w.put('(');
        ++depth;
        ++i;
        continue;
      }
      case ')': {
        w.put(')');
        size_t j = i + 1;
        while (in[j] == ' ') ++j;
        if (starts(in + j, "[w") || starts(in + j, "const") || starts(in + j, "noexcept")) w.put(' ');
        --depth;
        i = j;
        continue;
      }
      case ',':
        w.put(',');
        if (!w.overflow() && !ST_IsAfterOperatorKeyword(w.base(), w.cur() - 1)) w.put(' ');
        ++i;
        continue;
      case '[':
        if (!starts(in + i, "[lambda") && !w.ends_with("operator new") &&
            !w.ends_with("operator delete")) {
          int pv = w.prev();
          if ((fix_square && pv != -1 && pv != ' ' && pv != ']' && pv != ')') ||
              (pv == ')' && depth == 0 && starts(in + i, "[with ")))
            w.put(' ');
        }
        w.put('[');
        ++i;
        continue;
      case 'r':
        // The end of the keyword "operator": exactly one blank follows it.
        if (i >= 7 && std::memcmp(in + i - 7, "operato", 7) == 0 &&
            (i == 7 || !is_ident(static_cast<unsigned char>(in[i - 8]))) && in[i + 1] &&
            !is_ident(static_cast<unsigned char>(in[i + 1]))) {
          w.put('r');
          w.put(' ');
          ++i;
          while (in[i] == ' ') ++i;
          continue;
        }
        break;
      default:
        break;
    }
    w.put(c);
    ++i;
  }
  if (w.overflow()) {
    *out = 0;
    return nullptr;
  }
  if (w.prev() == ' ') w.unput();
  *w.cur() = 0;
  return w.cur();
}

}  // namespace

size_t ST_NormalizedCppNameSize(const char* in) { return 2 * (in ? std::strlen(in) : 0) + 1; }

char* ST_NormalizeCppName(char* out, const char* in, int fKeepStarSpacing) {
  return normalize(out, ST_NormalizedCppNameSize(in), in, fKeepStarSpacing != 0);
}

char* ST_NormalizeCppNameBounded(char* out, size_t outSize, const char* in,
                                 int fKeepStarSpacing) {
  return normalize(out, outSize, in, fKeepStarSpacing != 0);
}

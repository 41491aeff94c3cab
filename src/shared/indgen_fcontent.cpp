// File contents: line, word and whole-line readers, named-file readers,
// word splitting, archive and ELF recognition, appends and copies.
#include "gen_fcontent.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstring>

#include "gen_fileio.h"
#include "gen_mem.h"
#include "gen_out.h"
#include "gen_path.h"
#include "gen_str.h"
#include "gen_viewpath.h"

namespace {

// Grows *buf to new_size bytes through the realloc hook; false when the
// size would not fit the signed 32-bit size.
bool grow(char **buf, int *size, int64_t new_size) {
  if (new_size > INT_MAX) return false;
  // On failure *buf and *size keep their old values, so the caller still holds the old block and
  // its true size.
  char *n = static_cast<char *>(gen_hook_realloc(*buf, new_size));
  if (!n) return false;
  // The added tail is cleared, because a realloc leaves new bytes undefined.
  memset(n + *size, 0, static_cast<size_t>(new_size - *size));
  *buf = n;
  *size = static_cast<int>(new_size);
  return true;
}

// Named files are opened without blocking, so that a FIFO without a writer
// reads as empty instead of hanging.
int open_read(const char *name) {
  if (!name) return -1;
  return gen_vp_open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
}

// The stream owns the descriptor once fdopen succeeds, so a single fclose ends both. When fdopen
// fails nobody else holds the descriptor, and it is closed here.
FILE *open_stream(const char *name) {
  int fd = open_read(name);
  if (fd < 0) return nullptr;
  FILE *f = fdopen(fd, "rb");
  if (!f) close(fd);
  return f;
}

// Reads up to n bytes (going on after short reads); -1 on a read error.
int64_t read_all(int fd, char *buf, int64_t n) {
  int64_t got = 0;
  while (got < n) {
    int64_t r = gen_read(fd, buf + got, static_cast<uint64_t>(n - got));
    if (r < 0) {
      if (errno == EINTR) continue;
      // The descriptor is non-blocking, so a source with no data at the moment ends the read with
      // what has arrived instead of spinning.
      if (errno == EAGAIN) break;
      // An error after some data gives the partial count. Callers that need the whole file must
      // therefore compare the result with the size they asked for.
      return got > 0 ? got : -1;
    }
    if (r == 0) break;
    got += r;
  }
  return got;
}

// Size of a named file through the view; -1 when it cannot be had.
int64_t named_size(const char *name) { return gen_file_size32(name); }

const char kArchiveMsg[] =
    "archive file '%s' has had carriage-returns (\\r)\n\tinserted before new-lines (\\n) "
    "and is unusable.\n\tNOTE: This can be caused by some Windows archive managers, "
    "which\n\tcan corrupt binary files unless automatic CR/LF conversion is\n\texplicitly "
    "disabled.\n";

}  // namespace

// ---------------------------------------------------------------------------
// Stream readers

char *gen_readline(FILE *f, char **buf, int *size) {
  if (!f || !buf || !size) return nullptr;
  int n = 0;
  int c;
  int last;
  for (;;) {
    c = getc(f);
    last = c;
    if (c == EOF || c == '\n' || c == '\r') break;
    // Two free bytes are needed, one for this character and one for the closing zero. Starting
    // from size 0 the buffer grows to 248 bytes, then to 2 * 248 + 8 = 504.
    if (*size - n < 2) {
      int64_t ns = *size ? 2 * static_cast<int64_t>(*size) + 8 : 248;
      if (!grow(buf, size, ns)) return nullptr;
    }
    (*buf)[n++] = static_cast<char>(c);
  }
  // CR, LF and CR LF each end one line. After a CR the next character is looked at: an LF is
  // swallowed, anything else is pushed back to start the next line, so "a\rb" gives "a" and then
  // "b".
  if (c == '\r') {
    int d = getc(f);
    last = d;
    if (d != '\n' && d != EOF) {
      if (ungetc(d, f) == EOF) return nullptr;
    }
  }
  // Null means the end of the stream. A last line without a newline has n > 0 and is still
  // returned.
  if (n == 0 && last == EOF) return nullptr;
  // An empty line can arrive before anything was allocated, and the closing zero needs a place to
  // go.
  if (n == 0 && !*buf) {
    int old = *size;
    *buf = static_cast<char *>(gen_hook_calloc(static_cast<uint64_t>(old) + 248, 1));
    *size = old + 248;
  }
  (*buf)[n] = 0;
  return *buf;
}

// The result points into *buf, past any leading blanks, so the caller must free *buf and not the
// returned pointer. The next call with the same buffer overwrites the text.
char *gen_readline_trim(FILE *f, char **buf, int *size, int skip_empty,
                        int strip_comment) {
  for (;;) {
    char *line = gen_readline(f, buf, size);
    if (!line) return nullptr;
    while (*line == ' ' || *line == '\t') line++;
    // The comment is cut before the length is taken, so blanks in front of it are trimmed too: "a
    // = 1  # x" becomes "a = 1". The '#' counts anywhere in the line, also inside quotes.
    if (strip_comment) {
      if (char *h = strchr(line, '#')) *h = 0;
    }
    size_t l = strlen(line);
    while (l > 0 && (line[l - 1] == ' ' || line[l - 1] == '\t')) line[--l] = 0;
    // A line that held only a comment has length 0 by now and is skipped like a blank one.
    if (skip_empty && l == 0) continue;
    return line;
  }
}

char *gen_readword(FILE *f, char **buf, int *size) {
  if (!f || !buf || !size) return nullptr;
  int c;
  // Leading white space includes line ends, so words are read across lines. At the end of the
  // stream the buffer is left as it was.
  do {
    c = getc(f);
  } while (c != EOF && gen_isspace(c));
  if (c == EOF) return nullptr;
  int n = 0;
  // The white-space character that ends the word is consumed and not pushed back.
  while (c != EOF && !gen_isspace(c)) {
    if (*size - n < 2) {
      if (!grow(buf, size, static_cast<int64_t>(*size) + 250)) return nullptr;
    }
    (*buf)[n++] = static_cast<char>(c);
    c = getc(f);
  }
  (*buf)[n] = 0;
  return *buf;
}

// Returns the line with its newline in a block the caller frees. At end of file the result is an
// empty string and not null; an empty line differs from it by holding "\n".
char *gen_fgets_alloc(FILE *f) {
  if (!f) return nullptr;
  int64_t size = 2048;
  char *buf = static_cast<char *>(gen_hook_calloc(static_cast<uint64_t>(size), 1));
  if (!buf) return nullptr;
  int64_t off = 0;
  for (;;) {
    // This byte is the last one fgets can fill before its closing zero. If it is still 0
    // afterwards the line was shorter than the space, and if it is a newline the line just fitted;
    // any other value means more is to come. It has to be set before each read, since realloc does
    // not clear the new part.
    buf[size - 2] = 0;
    char *r = fgets(buf + off, static_cast<int>(size - off), f);
    if (!r || buf[size - 2] == 0 || buf[size - 2] == '\n') break;
    if (size * 2 > INT_MAX) break;  // a line this long is returned in part
    char *n = static_cast<char *>(gen_hook_realloc(buf, size * 2));
    if (!n) {
      gen_hook_free(buf);
      return nullptr;
    }
    buf = n;
    // The next read starts on the closing zero of the last one. With size 2048 the first round
    // fills 0 to 2046, and the second goes on at 2047.
    off = size - 1;
    size *= 2;
  }
  return buf;
}

// Looks at the magic text and puts the position back. The result is 1 for no archive, 2 to 5 for
// the intact magics, 6 for one with CR LF in it, and 0 when only the first four bytes fit.
int gen_archive_kind(FILE *f, const char *name) {
  if (!f) return 1;
  off_t pos = ftello(f);
  // The longest magic, "!<arch64>\r\n", has 11 characters; the twelfth byte is for the closing
  // zero.
  char b[12];
  size_t n = fread(b, 1, 11, f);
  b[n] = 0;
  // A stream that cannot seek gives a negative position, and then the bytes read stay consumed.
  if (pos >= 0) fseeko(f, pos, SEEK_SET);
  // A file shorter than the magic sets the end-of-file flag, which must not reach the caller's own
  // reads.
  clearerr(f);
  struct Magic {
    const char *text;
    int kind;
  };
  static const Magic magics[] = {{"!<arch>\n", 2},   {"<aiaff>\n", 3},  {"!<elfa>\n", 4},
                                 {"!<arch64>\n", 5}, {"!<arch>\r\n", 6}, {"!<elfa>\r\n", 6},
                                 {"<aiaff>\r\n", 6}, {"!<arch64>\r\n", 6}};
  bool four = false;
  for (const Magic &m : magics)
    if (n >= 4 && memcmp(b, m.text, 4) == 0) four = true;
  if (!four) return 1;
  for (const Magic &m : magics) {
    size_t l = strlen(m.text);
    if (n >= l && memcmp(b, m.text, l) == 0) {
      if (m.kind == 6) gen_error(kArchiveMsg, name ? name : "<unknown>");
      return m.kind;
    }
  }
  return 0;
}

int gen_is_elf(FILE *f) {
  if (!f) return 0;
  off_t pos = ftello(f);
  unsigned char b[4];
  size_t n = fread(b, 1, 4, f);
  if (pos >= 0) fseeko(f, pos, SEEK_SET);
  clearerr(f);
  // The count is tested first, since a short file leaves part of b unset.
  return n == 4 && b[0] == 0x7F && b[1] == 'E' && b[2] == 'L' && b[3] == 'F' ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Named files

int gen_count_lines(const char *name) {
  FILE *f = open_stream(name);
  if (!f) return 0;
  int n = 0, c, last = EOF;
  while ((c = getc(f)) != EOF) {
    if (c == '\n') n++;
    last = c;
  }
  fclose(f);
  // A last line without a newline counts as well: "a\nb" gives 2, "a\n" gives 1 and an empty file
  // 0.
  if (last != EOF && last != '\n') n++;
  return n;
}

int64_t gen_read_file_n(const char *name, void *buf, int64_t n) {
  int fd = open_read(name);
  if (fd < 0) return fd;
  // The count may be less than n when the file is shorter. With n of 0 or less the call only tests
  // whether the file opens.
  int64_t r = n > 0 ? read_all(fd, static_cast<char *>(buf), n) : 0;
  close(fd);
  return r;
}

namespace {
char *read_whole(const char *name, bool text) {
  int64_t size = named_size(name);
  int64_t got = -1;
  char *buf = nullptr;
  if (size >= 0) {
    buf = static_cast<char *>(gen_hook_calloc(static_cast<uint64_t>(size) + 1, 1));
    got = gen_read_file_n(name, buf, size);
  }
  // An empty file is treated like one that cannot be read.
  if (got < 1) {
    if (buf) gen_hook_free(buf);
    gen_fatal(1, "Cannot open file '%s'\n", name ? name : "(null)");
    // Reached only when the exit hook returned from gen_fatal; the caller then gets an empty
    // string it can free.
    return static_cast<char *>(gen_hook_calloc(1, 1));
  }
  buf[got] = 0;
  if (text) {
    // Text mode reads CR LF as LF.
    int64_t w = 0;
    for (int64_t i = 0; i < got; i++) {
      // Only a CR directly before an LF is dropped, so "a\r\nb\r" becomes "a\nb\r". Writing in
      // place works because w never passes i.
      if (buf[i] == '\r' && i + 1 < got && buf[i + 1] == '\n') continue;
      buf[w++] = buf[i];
    }
    buf[w] = 0;
  }
  return buf;
}
}  // namespace

char *gen_read_file(const char *name) { return read_whole(name, false); }
char *gen_read_text_file(const char *name) { return read_whole(name, true); }

int gen_load_file(const char *name, char **buf, int64_t *len) {
  // The outputs are cleared first, so every failure leaves a null buffer and length 0.
  if (buf) *buf = nullptr;
  if (len) *len = 0;
  if (!buf) return -1;
  int64_t size = named_size(name);
  if (size < 0) return -1;
  char *b = static_cast<char *>(gen_hook_calloc(static_cast<uint64_t>(size) + 1, 1));
  int64_t got = gen_read_file_n(name, b, size);
  // A short read is a failure and no partial text is handed out. An empty file succeeds with
  // length 0, unlike in gen_read_file.
  if (got != size) {
    gen_hook_free(b);
    return -1;
  }
  b[size] = 0;
  *buf = b;
  if (len) *len = size;
  return 0;
}

char *gen_file_first_line(const char *name) {
  FILE *f = open_stream(name);
  if (!f) return nullptr;
  char *buf = nullptr;
  int size = 0;
  char *line = gen_readline(f, &buf, &size);
  fclose(f);
  if (!line) {
    if (buf) gen_hook_free(buf);
    return nullptr;
  }
  // gen_readline returns the start of its buffer, so buf is both the line and the block the caller
  // frees.
  return buf;
}

char *gen_file_first_line_in(const char *dir, const char *sub,
                             const char *name, const char *def) {
  char *path;
  if (sub && name)
    path = gen_pathjoin3(dir, sub, name);
  else if (sub)
    path = gen_pathjoin(dir, sub);
  else if (name)
    path = gen_pathjoin(dir, name);
  else
    path = gen_strdup(dir);
  char *r = path ? gen_file_first_line(path) : nullptr;
  if (path) gen_hook_free(path);
  // The default is used when the file does not open or has no line at all. A file that starts with
  // an empty line gives "" and not the default.
  return r ? r : gen_strdup(def);
}

char **gen_split_words(const char *text, int *count) {
  if (count) *count = 0;
  // Empty text gives null, while text of white space alone gives an array that holds just the
  // closing null.
  if (!text || !*text) return nullptr;
  int n = 0;
  // The first pass only counts, so the array is allocated once; the second must split by the same
  // rule or it would overrun. " a  bc " counts 2 and gives "a", "bc", null.
  for (const char *p = text; *p;) {
    while (*p && isspace(static_cast<unsigned char>(*p))) p++;
    if (!*p) break;
    n++;
    while (*p && !isspace(static_cast<unsigned char>(*p))) p++;
  }
  char **v = static_cast<char **>(gen_hook_calloc(static_cast<uint64_t>(n) + 2, sizeof(char *)));
  int k = 0;
  for (const char *p = text; *p;) {
    while (*p && isspace(static_cast<unsigned char>(*p))) p++;
    if (!*p) break;
    const char *s = p;
    while (*p && !isspace(static_cast<unsigned char>(*p))) p++;
    v[k++] = gen_strndup(s, p - s);
  }
  v[k] = nullptr;
  if (count) *count = k;
  return v;
}

char **gen_read_file_words(const char *name, int *count) {
  if (count) *count = 0;
  int64_t size = named_size(name);
  if (size < 0) return nullptr;
  char *b = static_cast<char *>(gen_hook_calloc(static_cast<uint64_t>(size) + 3, 1));
  int64_t got = gen_read_file_n(name, b, size);
  char **v = nullptr;
  // The buffer was cleared with room to spare, so the text is closed by a zero. A zero byte inside
  // the file ends the splitting early.
  if (got == size) v = gen_split_words(b, count);
  gen_hook_free(b);
  return v;
}

void gen_free_strv(char **v, int n) {
  if (!v) return;
  // The count decides how far this goes, not the closing null, so null entries in between are
  // allowed.
  for (int i = 0; i < n; i++)
    if (v[i]) gen_hook_free(v[i]);
  gen_hook_free(v);
}

int gen_append_printf(const char *name, const char *fmt, ...) {
  FILE *f = gen_vp_fopen(name, "at");
  if (!f) return -1;
  va_list ap;
  va_start(ap, fmt);
  vfprintf(f, fmt, ap);
  va_end(ap);
  fclose(f);
  return 0;
}

namespace {
int copy_to_stream(const char *name, FILE *out) {
  if (!out) return -1;
  FILE *in = open_stream(name);
  if (!in) return -1;
  char buf[8192];
  int r = 0;
  for (;;) {
    size_t n = fread(buf, 1, sizeof buf, in);
    if (n > 0 && fwrite(buf, 1, n, out) != n) {
      r = -1;
      break;
    }
    // A short fread means end of file or an error, and ferror tells them apart.
    if (n < sizeof buf) {
      if (ferror(in)) r = -1;
      break;
    }
  }
  fclose(in);
  // Buffered output may fail only when it is flushed, so success is not known before this. The
  // output stream stays open for the caller.
  if (fflush(out) != 0) r = -1;
  return r;
}
}  // namespace

int gen_copy_file_to_stream(const char *name, FILE *out) { return copy_to_stream(name, out); }
// The bytes pass unchanged here too; no line ends are converted.
int gen_copy_text_file_to_stream(const char *name, FILE *out) {
  return copy_to_stream(name, out);
}

// A negative n copies up to the end of the input. For n >= 0 input that ends early gives -1, and a
// failed write gives -2.
int gen_copy_stream_n(FILE *in, FILE *out, int64_t n) {
  if (!in || !out) return -1;
  char buf[1024];
  int64_t left = n;
  while (n < 0 || left > 0) {
    size_t want = sizeof buf;
    // The last piece is cut to what is left, so nothing past n is copied: 1500 bytes go as 1024
    // and 476.
    if (n >= 0 && left < static_cast<int64_t>(want)) want = static_cast<size_t>(left);
    size_t got = fread(buf, 1, want, in);
    if (got > 0 && fwrite(buf, 1, got, out) != got) return -2;
    if (n >= 0) left -= static_cast<int64_t>(got);
    if (got < want) {
      if (n >= 0) return -1;
      break;
    }
  }
  // After an odd count one more byte is read and dropped, so n = 5 consumes 6 bytes of input. Its
  // absence at the end of the input is no error.
  if (n > 0 && (n & 1)) (void)getc(in);
  return 0;
}

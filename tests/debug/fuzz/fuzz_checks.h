// Fuzz support shared by the targets: the record-check mode of a campaign,
// walks made as a caller makes them, and cut lengths chosen by the input.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace stfuzz {

// Whether a target reads its file with the record checks off.  The input
// chooses; STFUZZ_CHECKS=on or off overrides the choice, so that a campaign
// can run in one mode.
inline bool checks_off(bool chosenByInput) {
  static const char* const forced = std::getenv("STFUZZ_CHECKS");
  return forced != nullptr ? std::strcmp(forced, "off") == 0 : chosenByInput;
}

// A check of a target failed: the message, then abort.
[[noreturn]] inline void Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void Fail(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::fputs("fuzz check failed: ", stderr);
  std::vfprintf(stderr, format, ap);
  std::fputc('\n', stderr);
  va_end(ap);
  std::fflush(stderr);
  std::abort();
}

// A walk as a caller makes it: next is called until it answers NULL, with
// no bound of the walk's own.  table is the number of records the walk
// could visit at most (each of them once); a walk that answers more does
// not end, and the process aborts naming it.  A walk that never returns
// from one step is left to the fuzzer's time-out.  Answers the number of
// records the walk answered.
template <typename Next>
int64_t WalkToEnd(const char* what, int64_t table, Next next) {
  int64_t n = 0;
  while (next() != nullptr) {
    if (++n > table)
      Fail("over-long walk: %s answered more than the %lld records of its table", what,
           static_cast<long long>(table));
  }
  return n;
}

// The length a file of size bytes is cut to, chosen by two bytes of the
// input (top two bits: the kind of cut); size itself for no cut.  The cuts
// fall in the first KiB (a header and a directory), anywhere in proportion
// to the size, or in the last bytes.
inline size_t CutLength(uint16_t choice, size_t size) {
  const size_t low = choice & 0x3FFF;
  size_t cut = size;
  switch (choice >> 14) {
    case 1: cut = low & 0x3FF; break;
    case 2: cut = size_t(uint64_t(size) * low / 0x4000); break;
    case 3: cut = size > low ? size - 1 - low % size : size_t(0); break;
    default: break;
  }
  return cut < size ? cut : size;
}

// A temporary file holding the bytes, at its start; NULL when none can be
// made.
inline FILE* TempFileOf(const uint8_t* data, size_t size) {
  FILE* f = std::tmpfile();
  if (f == nullptr) return nullptr;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::rewind(f);
  return f;
}

// Reads a file whole and, when the input chose a cut (stfuzz::CutLength of
// cutChoice), cut to that length.  read(bytes, n) reads n bytes and answers
// a digest of what it read, 0 when it refused them.  A cut file must be
// refused, or read as the whole file was (when the cut took only bytes that
// no read needs); else the check fails, naming what the file is.
template <typename Read>
void ReadWholeAndCut(const char* what, const uint8_t* file, size_t size, uint16_t cutChoice, Read read) {
  const size_t cut = CutLength(cutChoice, size);
  const uint64_t whole = read(file, size);
  if (cut >= size) return;
  const uint64_t part = read(file, cut);
  if (whole != 0 && part != 0 && part != whole)
    Fail("%s cut to %zu of its %zu bytes read, and not as the whole file", what, cut, size);
}

// FNV-1a, for the digests of what a read gave.
struct Digest {
  uint64_t h = 14695981039346656037ull;
  void bytes(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  }
  template <typename T>
  void add(const T& v) {
    bytes(&v, sizeof v);
  }
  void text(const char* s) {
    if (s == nullptr) {
      add(uint8_t(0xFF));
      return;
    }
    bytes(s, std::strlen(s) + 1);
  }
};

}  // namespace stfuzz

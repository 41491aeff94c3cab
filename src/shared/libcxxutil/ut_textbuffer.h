// UTTextBuffer: the growable, always zero-terminated character buffer of the
// utility library, with C-style quoting into it; and gen_asprintf /
// gen_vasprintf, which format into a new heap string of exactly the size
// needed.
//
// The text is the bytes from `start` to `end`; `end` holds the terminating
// zero and every byte from `end` up to `limit` - 1 is zero, which appending
// relies on.  Removing characters at the front only moves `start`.  Storage
// comes from the allocation hooks (calloc-like for new storage, realloc-like
// for growth and assignment, free-like for freeing); growth takes the
// capacity to 2 x capacity + the extra bytes needed.
//
// Lengths, positions and counts are signed 32-bit values counted from
// `start`.  Heap objects come from the allocation hooks as well (gen_object),
// so `delete buffer` is the deleting destructor.
#pragma once

#include <cstdarg>

#include "gen_mem.h"

class UTString;

class UTTextBuffer : public gen_object {
 public:
  char* base;   // start of the storage; null after detach()
  char* limit;  // one past the last byte of the storage
  char* start;  // first character of the text
  char* end;    // the zero byte that terminates the text

  UTTextBuffer();                             // 8 bytes of storage
  explicit UTTextBuffer(int capacity);        // at least 1 byte
  explicit UTTextBuffer(const char* text);    // null counts as ""
  UTTextBuffer(const char* text, int n);      // at most n characters
  UTTextBuffer(const UTTextBuffer& other);    // zero bytes inside included
  explicit UTTextBuffer(const UTString& s);
  ~UTTextBuffer();

  UTTextBuffer& operator=(const UTTextBuffer& other) {
    assign(other);
    return *this;
  }
  // Storage becomes exactly the source's length + 1 bytes.  The source may be
  // this buffer or text inside it.
  void assign(const UTTextBuffer& other);
  void assign(const char* text);

  // Hands the text over as a heap string owned by the caller (freed through
  // the free hook).  The buffer is then empty and holds no storage; it may be
  // destroyed, or used again (it then allocates anew).  With deleteSelf the
  // buffer object itself (made with new) is deleted as well.
  char* detach(bool deleteSelf = false);

  void appendChar(char c);  // a zero c is ignored
  void appendNul();         // stores a zero byte inside the text
  void appendN(const char* text, int n);
  // n bytes as they are, zero bytes included (collected program output);
  // a text beyond the largest length is out of memory.
  void appendBytes(const char* data, int n);
  void append(const char* text);
  void append(const UTString& s);
  void reserve(int n);
  void clear();
  // Makes the storage 2 x capacity + extra bytes.
  void grow(int extra);

  int length() const { return static_cast<int>(end - start); }
  int capacity() const { return static_cast<int>(limit - base); }
  const char* text() const { return start ? start : ""; }

  char firstChar() const;
  char lastChar() const;
  void dropFirst();
  void skip(int n);
  void dropLast();
  void trimLeading();
  void trimTrailing();
  void erase(int pos, int count);
  UTTextBuffer substring(int pos, int count) const;
  int copyOut(char* dest, int max, int from) const;
  int indexOf(char c, int from = 0) const;
  int indexOf(const char* text) const;

  void appendQuoted(const char* text);
  void appendQuoted(const char* text, int n);
  // n is taken unsigned: -1 means the whole text.
  static bool needsQuoting(const char* text, int n);
  void appendMaybeQuoted(const char* text);
  void appendMaybeQuoted(const char* text, int n);

 private:
  void initCopy(const char* text, int n);
  void ensureRoom(int n);
  void appendQuotedBytes(const char* text, int n);
};

// New heap string (calloc-like hook; freed through the free hook) formatted
// by the system's engine, or null for a null format (reported through
// gen_error).
char* gen_asprintf(const char* format, ...);
char* gen_vasprintf(const char* format, va_list ap);

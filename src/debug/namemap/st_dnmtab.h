// Reading the tables of a name map inside the library: a record table with
// its count, an index table over a record table (an entry outside the
// record table names no record), the binary search of an index and the
// first position of a name prefix.  Lookups share these so that every
// search treats damaged index entries alike.
#pragma once

#include <cstdint>
#include <cstring>

#include "gen_str.h"
#include "namemap/st_dnm.h"

namespace st_dnmtab {

inline unsigned fold_byte(unsigned c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// A table of the name map: its records and count (0 when not loaded).
template <class R>
struct Table {
  R* at;
  int32_t n;
};

template <class R>
inline Table<R> table(STDnm* dnm, int t) {
  int32_t n = *STDnm_TableCountField(dnm, t);
  R* at = static_cast<R*>(*STDnm_TableArrayField(dnm, t));
  if (at == nullptr || n < 0) n = 0;
  return {at, n};
}

// An index table over a record table: the record at index position p, or
// NULL when the entry names no record.
template <class R>
struct Index {
  const int32_t* pos;
  int32_t n;
  R* rec;
  int32_t nRec;
  R* operator[](int32_t p) const {
    int32_t e = pos[p];
    return e >= 0 && e < nRec ? &rec[e] : nullptr;
  }
};

template <class R>
inline Index<R> index(STDnm* dnm, int t, int base) {
  Table<int32_t> ix = table<int32_t>(dnm, t);
  Table<R> b = table<R>(dnm, base);
  return {ix.at, ix.n, b.at, b.n};
}

// A binary search of an index table; cmp(record) answers the wanted key
// minus the record's: below 0 left, above 0 right, 0 found.  before(lo,
// mid, hi) is called ahead of each probe (a search may request there what
// its next probes read).
template <class R, class Cmp, class Before>
int32_t bsearch_index(const Index<R>& ix, Cmp cmp, Before before) {
  int32_t lo = 0;
  int32_t hi = ix.n - 1;
  while (lo <= hi) {
    int32_t mid = (lo + hi) / 2;
    before(lo, mid, hi);
    R* r = ix[mid];
    if (r == nullptr) return -1;
    int c = cmp(r);
    if (c < 0) {
      hi = mid - 1;
    } else if (c > 0) {
      lo = mid + 1;
    } else {
      return mid;
    }
  }
  return -1;
}

template <class R, class Cmp>
int32_t bsearch_index(const Index<R>& ix, Cmp cmp) {
  return bsearch_index(ix, cmp, [](int32_t, int32_t, int32_t) {});
}

// The first of n positions whose name (textAt, NULL for a bad entry) is
// not below prefix, folded and compared only as far as prefix goes; the
// position when that name begins with prefix, else -1.
template <class TextAt>
int32_t prefix_position(int32_t n, const char* prefix, TextAt textAt) {
  size_t len = std::strlen(prefix);
  int32_t lo = 0;
  int32_t hi = n - 1;
  while (lo <= hi) {
    int32_t mid = (lo + hi) / 2;
    const char* u = textAt(mid);
    if (u == nullptr) return -1;
    bool belowOrEqual = true;
    for (size_t i = 0; i < len; ++i) {
      unsigned a = fold_byte(static_cast<unsigned char>(prefix[i]));
      unsigned b = fold_byte(static_cast<unsigned char>(u[i]));
      if (a != b) {
        belowOrEqual = a < b;
        break;
      }
      if (b == 0) break;
    }
    if (belowOrEqual) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  if (lo >= n) return -1;
  const char* u = textAt(lo);
  return u != nullptr && gen_hasprefix_nocase(u, prefix) ? lo : -1;
}

}  // namespace st_dnmtab

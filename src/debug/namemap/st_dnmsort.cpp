// Name-map string table, chunk stack, sorting and searching.

#include "namemap/st_dnmsort.h"

#include <cstring>

#include "gen_mem.h"
#include "gen_select.h"
#include "base/st_alloc.h"
#include "namemap/st_dnm.h"
#include "base/st_message.h"
#include "base/st_string.h"
#include "base/st_strutil.h"

// ---------------------------------------------------------------------------
// Chunk stack

int ST_MemStackInit(STMemStack* s, int32_t elementSize, int32_t n) {
  // Existing chunks are dropped here, not freed, so a stack that already holds chunks goes through
  // ST_MemStackFree first.
  s->cur = s->end = nullptr;
  s->chunks = nullptr;
  s->elemSize = elementSize;
  s->minChunk = elementSize * (n != 0 ? n : 510);
  return 0;
}

// Serves a request by moving cur forward within the current chunk. A fresh or freed stack has a
// null cur and so takes the slower path, as does a request larger than what is left.
void* ST_MemStackAlloc(STMemStack* s, int32_t n) {
  if (s->cur != nullptr && n >= 0 && s->end - s->cur >= n) {
    char* p = s->cur;
    s->cur += n;
    return p;
  }
  return ST_MemStackChunkAlloc(s, n);
}

void* ST_MemStackChunkAlloc(STMemStack* s, int32_t n) {
  // Records how far the outgoing chunk was used. Its leftover bytes are not handed out again,
  // because allocation looks only at cur and end.
  if (s->chunks != nullptr) {
    s->chunks->usedTo = s->cur;
    s->chunks->bytesLeft = uint32_t(s->end - s->cur);
  }
  int32_t elem = s->elemSize > 0 ? s->elemSize : 1;
  if (n < 0) n = 0;
  // Rounds an odd request up so that cur stays on an element boundary: with 32-byte elements, a
  // request for 40 reports a remainder of 8 and becomes 64.
  if (n % elem != 0) {
    ST_ErrorMessage("[ST_MemStackChunkAlloc]: bytesRequested / elemSize mismatch! (%d, %d)",
                    n % elem, elem);
    n += elem - n % elem;
  }
  // The header is rounded up to whole elements too, so the data starts on a multiple of the
  // element size from the chunk's start: a 32-byte header with 24-byte elements takes 48 bytes.
  int64_t header = (int64_t(sizeof(STMemStackChunk)) + elem - 1) / elem * elem;
  int64_t size = int64_t(n) + header;
  // minChunk includes the header. A request larger than minChunk gets a chunk of exactly its own
  // size plus the header.
  if (size < s->minChunk) size = s->minChunk;
  auto* chunk = static_cast<char*>(gen_hook_calloc(1, uint64_t(size)));
  // On failure cur, end and the chunk list are unchanged, so smaller requests can still be met
  // from the current chunk.
  if (chunk == nullptr) return nullptr;
  auto* h = reinterpret_cast<STMemStackChunk*>(chunk);
  h->previous = s->chunks;
  h->data = chunk + header;
  s->chunks = h;
  s->cur = h->data;
  s->end = chunk + size;
  char* p = s->cur;
  s->cur += n;
  return p;
}

void ST_MemStackFree(STMemStack* s) {
  STMemStackChunk* c = s->chunks;
  while (c != nullptr) {
    // The link lives inside the chunk, so it is read before the chunk is freed.
    STMemStackChunk* previous = c->previous;
    gen_hook_free(c);
    c = previous;
  }
  s->chunks = nullptr;
  s->cur = s->end = nullptr;
}

// ---------------------------------------------------------------------------
// Strings table

int STDnm_StringTableInit(STDnm* dnm, int32_t size) {
  if (dnm == nullptr) return -1;
  // Room for at least two bytes is requested because both leading NULs are written below.
  STDnm_TableDouble(dnm, STDNM_Strings, size > 2 ? size : 2);
  auto* s = static_cast<char*>(*STDnm_TableArrayField(dnm, STDNM_Strings));
  s[0] = 0;
  s[1] = 0;
  *STDnm_TableCountField(dnm, STDNM_Strings) = 2;
  return 0;
}

// Finds text in its bucket's tree or appends it to the table and hooks a new node in. Since 0 also
// stands for empty text and for failure, stored strings start at offset 2: "ab" added first gets
// offset 2 and moves the count to 5.
uint64_t STDnm_StringAdd(STDnm* dnm, const char* text) {
  if (text == nullptr || *text == 0 || dnm == nullptr) return 0;
  auto* index = static_cast<STDnmStringIndex*>(dnm->stringIndex);
  if (index == nullptr) {
    ST_ErrorMessage("[STDnm_StringAdd]: the name map has no string index");
    return 0;
  }
  int length64 = 0;
  uint32_t hash = ST_RotateXorHash(text, &length64);
  int32_t length = ST_Int64ToInt32(length64);
  STDnmStringNode** link = &index->buckets[hash % ST_DNM_STRING_BUCKETS];
  const char* strings = static_cast<const char*>(*STDnm_TableArrayField(dnm, STDNM_Strings));
  while (*link != nullptr) {
    STDnmStringNode* node = *link;
    int order;
    // Trees are ordered by hash first and by text only among equal hashes, so most steps need no
    // string comparison.
    if (node->hash != hash) {
      order = node->hash < hash ? -1 : 1;
    } else {
      order = ST_StrCmp(strings + node->offset, text);
      if (order == 0) return node->offset;
    }
    // link ends at the null child pointer where the search stopped, which is exactly where the new
    // node belongs.
    link = order < 0 ? &node->right : &node->left;
  }
  // The node is obtained before the table is touched, so a failed allocation leaves the strings
  // and their count as they were.
  auto* node = static_cast<STDnmStringNode*>(ST_MemStackAlloc(&index->stack, 32));
  if (node == nullptr) return 0;
  int32_t* count = STDnm_TableCountField(dnm, STDNM_Strings);
  // Computed in 64 bits, so the sum cannot wrap before it is compared with the limit.
  int64_t needed = int64_t(*count) + length + 1;
  if (STConfig_GetOption(STFLAG_TableOverflowFixes) && needed > INT32_MAX) {
    ST_FatalMessage("[STDnm_StringAdd]: table size limit exceeded");
    return 0;
  }
  if (dnm->head[STDNM_Strings].max < needed) STDnm_TableGrow(dnm, STDNM_Strings, length + 1);
  node->offset = uint64_t(*count);
  node->hash = hash;
  node->left = node->right = nullptr;
  *link = node;
  // The array is fetched again because growing may have moved it, which would leave the earlier
  // strings pointer stale.
  char* table = static_cast<char*>(*STDnm_TableArrayField(dnm, STDNM_Strings));
  std::memcpy(table + *count, text, size_t(length) + 1);
  *count += length + 1;
  return node->offset;
}

uint64_t STDnm_StringAddFromIss(STDnm* dnm, uint64_t iss) {
  if (dnm == nullptr) return 0;
  const char* text = STDnm_StringFromIss(dnm, iss);
  // The text may live in the table that grows: add a copy.
  STVector<char> copy(text, text + std::strlen(text) + 1);
  return STDnm_StringAdd(dnm, copy.data());
}

int STDnm_StringStats(STDnm* dnm) {
  if (dnm == nullptr || dnm->stringIndex == nullptr) return 0;
  auto* index = static_cast<STDnmStringIndex*>(dnm->stringIndex);
  return ST_ReportBucketStats(index->buckets, ST_DNM_STRING_BUCKETS, "Strings");
}

int ST_TreeNodeCount(const STDnmStringNode* node) {
  int count = 0;
  STVector<const STDnmStringNode*> todo;
  if (node != nullptr) todo.push_back(node);
  while (!todo.empty()) {
    const STDnmStringNode* n = todo.back();
    todo.pop_back();
    ++count;
    if (n->left != nullptr) todo.push_back(n->left);
    if (n->right != nullptr) todo.push_back(n->right);
  }
  return count;
}

int ST_ReportBucketStats(STDnmStringNode* const* buckets, int32_t n, const char* name) {
  if (!STConfig_GetOption(STFLAG_reportPerformance) || buckets == nullptr || n <= 0) return 0;
  int64_t total = 0;
  int64_t probes = 0;
  for (int32_t i = 0; i < n; ++i) {
    int64_t c = ST_TreeNodeCount(buckets[i]);
    total += c;
    // Counts a bucket as if it were a list: finding each of c nodes once costs 1 + 2 + ... + c
    // probes, so 3 nodes cost 6. With 2 buckets and 4 nodes, an even split gives 6 probes and a
    // single full bucket 10, against an ideal of 7.
    probes += c * (c + 1) / 2;
  }
  if (total <= int64_t(n) * 3 / 2) return 0;
  // Probes of an ideal hash with the same load: (2n + total - 1) * total / 2n.
  float ideal = float(2 * int64_t(n) + total - 1) * float(total) / float(2 * int64_t(n));
  double corr = double(float(probes) / ideal);
  ST_InfoMessage("%s: size:%5d num:%6d corr:%f\n", name != nullptr ? name : "", n, int(total),
                 corr);
  return 0;
}

// ---------------------------------------------------------------------------
// Sorting and searching

void ST_Sort(void* ctx, void* base, int32_t n, int32_t size, STCompareFn cmp, STSwapFn swap) {
  if (n <= 0) return;
  gen_qsort_stable(ctx, base, size_t(n), size_t(size), cmp, swap);
}

// Equal elements must be neighbours, as after ST_Sort. Elements past the returned count are
// leftovers.
int32_t ST_Unique(void* ctx, void* base, int32_t n, int32_t size, STCompareFn cmp,
                  STSwapFn move) {
  if (n <= 0) return 0;
  auto* b = static_cast<char*>(base);
  int32_t kept = 1;
  for (int32_t i = 1; i < n; ++i) {
    char* last = b + int64_t(kept - 1) * size;
    char* here = b + int64_t(i) * size;
    if (cmp(ctx, last, here) == 0) continue;
    // With a swapper as move, the duplicate trades places with the kept element: A A B C becomes A
    // B A C, then A B C A, and 3 is returned.
    if (kept != i) move(b + int64_t(kept) * size, here, size_t(size));
    ++kept;
  }
  return kept;
}

// The sort is stable, so the survivor of each equal run is the one that came first in the input.
int32_t ST_SortUnique(void* ctx, void* base, int32_t n, int32_t size, STCompareFn cmp,
                      STSwapFn swap) {
  ST_Sort(ctx, base, n, size, cmp, swap);
  return ST_Unique(ctx, base, n, size, cmp, swap);
}

// The array must be sorted by cmp, and key is passed as its first argument. Among several equal
// elements whichever is probed first is returned, not necessarily the first in order. When nothing
// matches, hint keeps its value.
void* ST_BSearch(void* ctx, int32_t* hint, const void* key, const void* base, int32_t n,
                 int32_t size, STCompareFn cmp) {
  auto* b = static_cast<const char*>(base);
  auto at = [&](int32_t i) { return const_cast<char*>(b + int64_t(i) * size); };
  int32_t h = hint != nullptr ? *hint : -1;
  if (h != -1 && (h < 0 || h >= n)) {
    ST_ErrorMessage("[ST_BSearch]: ignoring invalid hint");
    h = -1;
  }
  int32_t lo = 0;
  int32_t count = n;
  // A hint that misses still halves the work: with n 10 and hint 4, a larger key leaves positions
  // 5 to 9 and a smaller one 0 to 3.
  if (h != -1) {
    int c = cmp(ctx, key, at(h));
    if (c == 0) return at(h);
    if (c > 0) {
      lo = h + 1;
      count = n - lo;
    } else {
      count = h;
    }
  }
  while (count >= 1) {
    int32_t mid = lo + count / 2;
    int c = cmp(ctx, key, at(mid));
    if (c == 0) {
      if (hint != nullptr) *hint = mid;
      return at(mid);
    }
    if (c > 0) {
      lo = mid + 1;
      // Drops the lower half and mid itself: with count 4, mid is lo + 2, so going right leaves 1
      // element and going left leaves 2.
      count -= count / 2 + 1;
    } else {
      count /= 2;
    }
  }
  return nullptr;
}

int ST_CompareInt64(int64_t a, int64_t b) {
  if (a == b) return 0;
  int64_t d = int64_t(uint64_t(a) - uint64_t(b));
  return d < 0 ? -1 : 1;
}

namespace {

template <size_t N>
void swap_bytes(void* a, void* b) {
  unsigned char t[N];
  std::memcpy(t, a, N);
  // memmove allows a and b to be the same element, where memcpy would not.
  std::memmove(a, b, N);
  std::memcpy(b, t, N);
}

}  // namespace

// The width is fixed by the function, so the element size given to ST_Sort or ST_Unique has to
// match the swapper chosen.
void ST_SwapU32(void* a, void* b, size_t) { swap_bytes<4>(a, b); }
void ST_SwapU64(void* a, void* b, size_t) { swap_bytes<8>(a, b); }
void ST_SwapU32Pair(void* a, void* b, size_t) { swap_bytes<8>(a, b); }
void ST_Swap16(void* a, void* b, size_t) { swap_bytes<16>(a, b); }
void ST_Swap24(void* a, void* b, size_t) { swap_bytes<24>(a, b); }
void ST_Swap48(void* a, void* b, size_t) { swap_bytes<48>(a, b); }
void ST_Swap104(void* a, void* b, size_t) { swap_bytes<104>(a, b); }

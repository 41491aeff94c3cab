// The name-map string table with its hashed string index, the chunk stack
// that feeds the index, and the sort, unique and binary-search utilities
// with their fixed-width swappers.
#pragma once

#include <cstddef>
#include <cstdint>

struct STDnm;

// A bump allocator over a list of chunks.  Each chunk begins with a header
// (the previous chunk, its data start, how far it was used, the bytes left
// over) rounded up to whole elements.
struct STMemStackChunk {
  STMemStackChunk* previous;
  char* data;
  char* usedTo;
  uint32_t bytesLeft;
};

struct STMemStack {
  char* cur;
  char* end;
  int32_t elemSize;
  int32_t minChunk;
  STMemStackChunk* chunks;
};

// Empties the stack and sets its element size; the smallest chunk holds n
// elements (510 when n is 0).
int ST_MemStackInit(STMemStack* stack, int32_t elementSize, int32_t n);
void* ST_MemStackAlloc(STMemStack* stack, int32_t n);
void* ST_MemStackChunkAlloc(STMemStack* stack, int32_t n);
// Frees every chunk and empties the stack (elemSize and minChunk stay).
void ST_MemStackFree(STMemStack* stack);

enum : int { ST_DNM_STRING_BUCKETS = 16381 };

// One node of the string index: the string's offset in the Strings table,
// the two children of its bucket's search tree, and its hash.
struct STDnmStringNode {
  uint64_t offset;
  STDnmStringNode* left;
  STDnmStringNode* right;
  uint32_t hash;
};

// The number of nodes of a string-index tree (0 for NULL).  The walk keeps
// its own stack, so a tree degenerated into a list is counted too.
int ST_TreeNodeCount(const STDnmStringNode* node);
// While debug flag reportPerformance is set: reports how far the n bucket
// trees are from an ideal hash of the same load, as the info message
// "%s: size:%5d num:%6d corr:%f\n" (name, n, nodes, probes against the
// ideal's), unless there are no more than n * 3 / 2 nodes.  Answers 0.
// The string indexes of name maps and of built debug objects share this
// node type.
int ST_ReportBucketStats(STDnmStringNode* const* buckets, int32_t n, const char* name);

// The string index of a name map being built; its builder creates it and
// sets STDnm::stringIndex.  Nodes come from stack (32-byte elements).
struct STDnmStringIndex {
  STMemStack stack;
  STDnmStringNode* buckets[ST_DNM_STRING_BUCKETS];
};

// Strings table: NUL at offsets 0 and 1, count 2, max at least 2.
int STDnm_StringTableInit(STDnm* dnm, int32_t size);
// The offset of text in the Strings table, added once; 0 for NULL or "".
// Without a string index: an error and 0.
uint64_t STDnm_StringAdd(STDnm* dnm, const char* text);
uint64_t STDnm_StringAddFromIss(STDnm* dnm, uint64_t iss);
// The bucket statistics of the string index as "Strings" (nothing without
// an index); 0.
int STDnm_StringStats(STDnm* dnm);

// Sorting and searching: cmp(ctx, a, b) < 0 when a sorts first.
typedef int (*STCompareFn)(void* ctx, const void* a, const void* b);
typedef void (*STSwapFn)(void* a, void* b, size_t size);

// Stable.
void ST_Sort(void* ctx, void* base, int32_t n, int32_t size, STCompareFn cmp, STSwapFn swap);
// Keeps the first of every run of equal neighbours; the new count.
int32_t ST_Unique(void* ctx, void* base, int32_t n, int32_t size, STCompareFn cmp,
                  STSwapFn move);
int32_t ST_SortUnique(void* ctx, void* base, int32_t n, int32_t size, STCompareFn cmp,
                      STSwapFn swap);
// An element e with cmp(ctx, key, e) == 0, or NULL.  A hint in [0, n) is
// tried first; on success the index found is stored into it.
void* ST_BSearch(void* ctx, int32_t* hint, const void* key, const void* base, int32_t n,
                 int32_t size, STCompareFn cmp);
int ST_CompareInt64(int64_t a, int64_t b);

// ---------------------------------------------------------------------------
// Orders of a name map's index tables.  Each comparator is an STCompareFn
// whose ctx is the STDnm; a and b point to index entries (int32_t record
// positions; for kind 33 {type position, name length} pairs of uint32_t),
// or to the records themselves for the record comparators.
//
// Names are compared folded: ASCII letters fold to lower case and the first
// folded difference decides; names equal when folded are then ordered by
// the exact byte difference at the last position where they differ.  Path
// orders treat '/' and '\\' as equal while debug flag FixAnyHostPath is set.
// Differences of integers are taken by sign, so no pair overflows.

// The folded comparison of two names: folded is the first folded
// difference (wanted minus entry, 0 when none) and exact the byte
// difference at the last position where the bytes differ.  With paths,
// '/' and '\\' count as equal while FixAnyHostPath is set.
struct STFolded {
  int folded;
  int exact;
};
STFolded ST_CompareFolded(const char* wanted, const char* entry, bool paths);

int STDnm_CompareSourceFilesByBaseName(void* dnm, const void* a, const void* b);  // 4
int STDnm_CompareSourceFilesByRelName(void* dnm, const void* a, const void* b);   // 5
int STDnm_CompareSourceFilesByFullName(void* dnm, const void* a, const void* b);  // 6
// Labels / Adr (8): address, size, a label with flag bit 2 first, position.
int STDnm_CompareLinkLabelsByAdr(void* dnm, const void* a, const void* b);
// Labels / Adr (8) of a map whose text and data may overlap: labels of sc
// Text or Data-In-Text first, then as STDnm_CompareLinkLabelsByAdr.
int STDnm_CompareLinkLabelsByTextFirstAdr(void* dnm, const void* a, const void* b);
// Labels / Use Name (9) and Mangled Name (10): the name folded, llc, the
// exact difference.  Two labels of one llc with identical names both get
// flag bit 11 (use name) or 12 (mangled name).
int STDnm_CompareLinkLabelsByUseName(void* dnm, const void* a, const void* b);
int STDnm_CompareLinkLabelsByMangledName(void* dnm, const void* a, const void* b);
int STDnm_CompareLinkLabelsByLinkName(void* dnm, const void* a, const void* b);  // 11: bytes
// Types / Mangled Name (13) and Use Name (28): the name folded, stm, exact.
int STDnm_CompareUserTypesByMangledName(void* dnm, const void* a, const void* b);
int STDnm_CompareUserTypesByUseName(void* dnm, const void* a, const void* b);
int STDnm_CompareStaticLinkLabels(void* dnm, const void* a, const void* b);  // 16: iDbg, iSym
int STDnm_CompareDloFilesByOffset(void* dnm, const void* a, const void* b);  // 17: signed
// Labels / Reg (22): the register (low word of the address); RegPlusOffset
// (23): the register, then regOffset.
int STDnm_CompareLinkLabelsByReg(void* dnm, const void* a, const void* b);
int STDnm_CompareLinkLabelsByRegPlusOffset(void* dnm, const void* a, const void* b);
int STDnm_CompareLinkageStubsByLinkName(void* dnm, const void* a, const void* b);  // 25
// Stubs / Adr (26): address, size, position.
int STDnm_CompareLinkageStubsByAdr(void* dnm, const void* a, const void* b);
// Cpp Types / Rev Use Name (33): the first length bytes of the use name
// compared folded from the last byte back (a side used up reads as 0), stm,
// then the exact difference last met going back.
int STDnm_CompareCppTypesByRevUseName(void* dnm, const void* a, const void* b);

// Record orders.
int STDnm_CompareLinkLabelRecordsByLinkName(void* dnm, const void* a, const void* b);
int STDnm_CompareUserTypeRecordsByUseName(void* dnm, const void* a, const void* b);
// The use name folded, iUserType, the exact difference.
int STDnm_CompareUnqualifiedMemberRecords(void* dnm, const void* a, const void* b);
// begin, an empty section before a non-empty one, sc.
int STDnm_CompareSectionsByAdr(void* dnm, const void* a, const void* b);

// Re-sorts after relocation; each answers 0.
// Sorts the Sections records by address and sets textDataOverlap when a
// section begins inside the one before it.
int STDnm_SortSections(STDnm* dnm);
// Sorts Labels / Adr (text first when textDataOverlap is set) and sets
// numTextLabelsByAdr to the leading text labels (0 without the overlap).
int STDnm_SortLinkLabelsByAdr(STDnm* dnm);
int STDnm_SortLinkageStubsByAdr(STDnm* dnm);

// Swappers of fixed widths (size is ignored).
void ST_SwapU32(void* a, void* b, size_t size);
void ST_SwapU64(void* a, void* b, size_t size);
void ST_SwapU32Pair(void* a, void* b, size_t size);
void ST_Swap16(void* a, void* b, size_t size);
void ST_Swap24(void* a, void* b, size_t size);
void ST_Swap48(void* a, void* b, size_t size);
void ST_Swap104(void* a, void* b, size_t size);

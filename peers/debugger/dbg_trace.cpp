/*
 * Hands the library a callback block whose callbacks lead to a single static buffer, then decodes
 * what was written there. The constructor allocates the area and fills both structures, so
 * global() has to run before the block is used. Records are laid end to end from start up to
 * write, and records() walks them backwards because the kind word that tells a record's layout is
 * its last word. clear() rewinds write, so the next walk sees just newer records.
 */
#include "dbg_trace.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace vekdbg {

namespace {

// The host's thread buffer, as the library reads and writes it.
struct ThreadBuffer {
  unsigned char* write;
  unsigned char busy;
  unsigned char* start;
  unsigned char* limit;
  uint32_t highStamp;
  unsigned char* wrapPoint;
};
// The library addresses these fields by offset, so a reordered or resized member must fail the
// build rather than shift what it reads.
static_assert(offsetof(ThreadBuffer, busy) == 8);
static_assert(offsetof(ThreadBuffer, start) == 16);
static_assert(offsetof(ThreadBuffer, limit) == 24);
static_assert(offsetof(ThreadBuffer, highStamp) == 32);
static_assert(offsetof(ThreadBuffer, wrapPoint) == 40);

using SlotGetter = void* (*)(unsigned int);

// The callback block, little-endian with 8-byte pointers.
struct CallbackBlock {
  unsigned char version;
  void* (*bufferAlloc)();
  void (*threadSlot)(const unsigned int**, SlotGetter*);
  unsigned char* callSiteFlag;
  void (*freeFn)(void*);
  void* (*allocFn)(size_t, size_t);
  void* unused;
  void* writer;
};
static_assert(offsetof(CallbackBlock, bufferAlloc) == 0x08);
static_assert(offsetof(CallbackBlock, threadSlot) == 0x10);
static_assert(offsetof(CallbackBlock, callSiteFlag) == 0x18);
static_assert(offsetof(CallbackBlock, freeFn) == 0x20);
static_assert(offsetof(CallbackBlock, allocFn) == 0x28);
static_assert(offsetof(CallbackBlock, writer) == 0x38);

// Room past the limit for the largest record the library writes.
constexpr size_t kArea = 8u << 20;
// The area is allocated with this much beyond limit: a record begun just below limit may run up to
// 16728 bytes past it and still lie inside the allocation.
constexpr size_t kHeadroom = 16664 + 64;

ThreadBuffer g_buffer;
unsigned char* g_area = nullptr;
unsigned int g_slot = 0;
unsigned char g_callSite = 0;
CallbackBlock g_block;

void* buffer_alloc() { return &g_buffer; }
// The slot index is ignored: each slot and each thread gets the same buffer.
void* slot_getter(unsigned int) { return &g_buffer; }
void thread_slot(const unsigned int** holder, SlotGetter* getter) {
  if (holder) *holder = &g_slot;
  if (getter) *getter = slot_getter;
}
void free_fn(void* p) { std::free(p); }
// Zero counts and sizes become 1, so an empty request still asks for a real block; the result must
// be released by free_fn, its counterpart.
void* alloc_fn(size_t n, size_t size) { return std::calloc(n ? n : 1, size ? size : 1); }

uint32_t word_at(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Texts are padded with zeros to whole words; stopping at the first NUL drops the padding, and a
// text without one ends at the given byte count.
std::string units_text(const unsigned char* p, size_t bytes) {
  size_t n = 0;
  while (n < bytes && p[n]) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

}  // namespace

TraceLog::TraceLog() {
  g_area = static_cast<unsigned char*>(std::calloc(kArea + kHeadroom, 1));
  // Brace order follows the member order: write equals start, which means no records yet.
  g_buffer = ThreadBuffer{g_area, 0, g_area, g_area + kArea, 0, nullptr};
  g_block = CallbackBlock{2, buffer_alloc, thread_slot, &g_callSite, free_fn, alloc_fn, nullptr, nullptr};
}

TraceLog& TraceLog::global() {
  static TraceLog log;
  return log;
}

const void* TraceLog::callback_block() const { return &g_block; }

void TraceLog::clear() {
  // While busy is set nothing is rewound, and the old records stay readable.
  if (g_buffer.busy) return;
  g_buffer.write = g_buffer.start;
  g_buffer.wrapPoint = nullptr;
}

std::vector<TraceRecord> TraceLog::records(std::string* error) const {
  std::vector<TraceRecord> out;
  const unsigned char* begin = g_buffer.start;
  const unsigned char* p = g_buffer.write;
  if (g_buffer.wrapPoint && error) *error = "the trace buffer wrapped; older records are lost";
  auto bad = [&](const char* what) {
    if (error) *error = what;
  };
  while (p > begin) {
    // The shortest record, kind 3, takes eight bytes: a stamp and the kind word.
    if (p - begin < 8) return bad("record area too short"), std::vector<TraceRecord>(out.rbegin(), out.rend());
    TraceRecord r;
    r.kind = word_at(p - 4);
    const unsigned char* q = p - 4;  // q walks back over the body
    auto need = [&](size_t n) { return size_t(q - begin) >= n; };
    bool ok = true;
    switch (r.kind) {
      case 3:
        q -= 4;  // previous high stamp, no low stamp
        p = q;
        continue;  // not a record a reader cares about
      case 20:
      case 21:
        if (!need(8)) { ok = false; break; }
        r.value = word_at(q - 4);
        q -= 8;
        break;
      case 1:
      case 2:
        if (!need(12)) { ok = false; break; }
        // The low word lies first in memory, so walking back meets the high word first.
        r.value = uint64_t(word_at(q - 4)) << 32 | word_at(q - 8);
        q -= 12;
        break;
      default:
        if (r.kind >= 6 && r.kind <= 17) {
          // Forward layout is stamp, tag, value, tag length, kind. Kind 12 with an 8-byte tag
          // takes 4 + 8 + 8 + 4 + 4 = 28 bytes.
          size_t vbytes = r.kind >= 12 ? 8 : 4;
          if (!need(4 + vbytes)) { ok = false; break; }
          uint32_t tagBytes = word_at(q - 4);
          q -= 4;
          if (vbytes == 8) {
            uint64_t v;
            std::memcpy(&v, q - 8, 8);
            r.value = v;
          } else {
            r.value = word_at(q - 4);
          }
          q -= vbytes;
          if (tagBytes % 4 || !need(tagBytes + 4)) { ok = false; break; }
          q -= tagBytes;
          r.tag = units_text(q, tagBytes);
          q -= 4;  // stamp
        } else if (r.kind == 4 || r.kind == 5 || r.kind == 18 || r.kind == 19) {
          if (r.kind >= 18) {
            if (!need(4)) { ok = false; break; }
            r.depth = word_at(q - 4);
            q -= 4;
          }
          if (!need(4)) { ok = false; break; }
          uint32_t lens = word_at(q - 4);
          q -= 4;
          // One word packs both lengths: 0x00080004 means 8 bytes of text and 4 of tag, the tag
          // lying before the text.
          uint32_t textBytes = lens >> 16, tagBytes = lens & 0xFFFF;
          if (textBytes % 4 || tagBytes % 4 || !need(size_t(textBytes) + tagBytes + 4)) { ok = false; break; }
          q -= textBytes;
          r.hasText = textBytes != 0;
          r.text = units_text(q, textBytes);
          q -= tagBytes;
          r.tag = units_text(q, tagBytes);
          q -= 4;
        } else {
          ok = false;
        }
    }
    if (!ok) {
      bad("damaged trace record");
      break;
    }
    out.push_back(std::move(r));
    p = q;
  }
  // The walk collected newest first, so reversing gives writing order; after damage this holds the
  // records newer than the damaged one.
  return std::vector<TraceRecord>(out.rbegin(), out.rend());
}

std::vector<std::string> TraceLog::scope_entries() const {
  std::vector<std::string> out;
  for (const auto& r : records())
    if (r.kind == 18) out.push_back(std::to_string(r.depth) + " " + r.tag + " " + r.text);
  return out;
}

}  // namespace vekdbg

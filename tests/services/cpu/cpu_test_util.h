// Helpers of the CPU-service record and protocol tests: a descriptor-driven
// random filler, message round trips and a strict allocation hook.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cpu_protocol.h"
#include "gen_mem.h"
#include "stp_bmsg.h"

namespace cputest {

// Allocation hooks that put a guard word in front of every block and abort
// when a pointer that did not come from them is freed, so that a record
// mixing release functions fails loudly; `live` counts blocks not yet freed.
class StrictHeap {
 public:
  static constexpr uint64_t kMagic = 0x5EC0DEB10C4EA11Cull;
  int64_t live = 0;
  uint64_t bytes = 0;  // total requested

  StrictHeap() : saved_(gen_alloc_hooks) {
    warm_up();
    current() = this;
    gen_alloc_hooks = {s_calloc, s_realloc, s_free};
  }
  ~StrictHeap() {
    gen_alloc_hooks = saved_;
    current() = nullptr;
  }

 private:
  gen_alloc_hooks_t saved_;
  // Reads one field once before counting starts, so that state the support
  // library sets up on first use (feature switches) is not counted.
  static void warm_up() {
    static const bool done = [] {
      STPMessage m(2, 1, STP_TYPE_BINARY, 0, 0, 0, 0, 0);
      m.putU32(5, 1);
      m.finalize(1);
      int32_t hl = 0, bl = 0;
      uint8_t* pk = m.getPacket(&hl, &bl);
      STPMessage r(pk, hl, bl);
      return r.getU32(5) == 1;
    }();
    (void)done;
  }
  static StrictHeap*& current() {
    static StrictHeap* h = nullptr;
    return h;
  }
  static uint64_t* head(void* p) { return static_cast<uint64_t*>(p) - 2; }
  static void* s_calloc(uint64_t count, uint64_t size) {
    if (count == 0 || size == 0) return nullptr;
    uint64_t n = count * size;
    auto* h = static_cast<uint64_t*>(std::calloc(1, n + 16));
    if (!h) std::abort();
    h[0] = kMagic;
    h[1] = n;
    current()->live++;
    current()->bytes += n;
    return h + 2;
  }
  static void s_free(void* p) {
    if (!p) return;
    uint64_t* h = head(p);
    if (h[0] != kMagic) {
      std::fputs("StrictHeap: freeing a block that the hooks did not allocate\n", stderr);
      std::abort();
    }
    h[0] = 0;
    current()->live--;
    std::free(h);
  }
  static void* s_realloc(void* p, int64_t size) {
    if (size <= 0) {
      s_free(p);
      return nullptr;
    }
    void* q = s_calloc(1, uint64_t(size));
    if (p) {
      uint64_t old = head(p)[1];
      std::memcpy(q, p, old < uint64_t(size) ? old : uint64_t(size));
      s_free(p);
    }
    return q;
  }
};

inline char* random_text(std::mt19937& rng) {
  switch (rng() % 4) {
    case 0: return nullptr;
    case 1: return static_cast<char*>(gen_hook_calloc(1, 1));  // ""
    default: {
      uint32_t n = 1 + rng() % 12;
      char* s = static_cast<char*>(gen_hook_calloc(n + 1, 1));
      for (uint32_t i = 0; i < n; i++) s[i] = char('a' + rng() % 26);
      return s;
    }
  }
}

inline uint64_t random_value(std::mt19937& rng) {
  static const uint64_t extremes[] = {0, 1, 0x7F, 0x80, 0xFF, 0x7FFF, 0x8000, 0xFFFF,
                                      0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, ~0ull};
  if (rng() % 3 == 0) return extremes[rng() % 12];
  return (uint64_t(rng()) << 32) | rng();
}

inline void store(void* p, uint32_t size, uint64_t v) { std::memcpy(p, &v, size); }

inline uint32_t mem_bytes(CpuMem m) {
  switch (m) {
    case CM_U8: case CM_I8: case CM_BOOL: return 1;
    case CM_U16: case CM_I16: return 2;
    case CM_U32: case CM_I32: return 4;
    default: return 8;
  }
}

// Fills a freshly constructed record with random values, extremes
// included; texts and arrays come from the allocation hooks.
inline void fill(const CpuRecordDesc& d, void* rec, std::mt19937& rng, int depth = 0) {
  char* base = static_cast<char*>(rec);
  for (uint32_t i = 0; i < d.numFields; i++) {
    const CpuFieldDesc& f = d.fields[i];
    void* p = base + f.offset;
    switch (f.wire) {
      case CW_U1: case CW_U2: case CW_U4: case CW_U8:
        if (f.mem == CM_BOOL) *static_cast<uint8_t*>(p) = rng() & 1;
        else store(p, mem_bytes(f.mem), random_value(rng));
        break;
      case CW_R8: *static_cast<double*>(p) = double(int32_t(rng())); break;
      case CW_STR: *static_cast<char**>(p) = random_text(rng); break;
      case CW_ADR: case CW_HANDLE: store(p, 8, random_value(rng)); break;
      case CW_REC: fill(*f.rec, p, rng, depth + 1); break;
      case CW_AR:
        for (uint32_t k = 0; k < f.n; k++)
          store(static_cast<char*>(p) + k * mem_bytes(f.mem), mem_bytes(f.mem), random_value(rng));
        break;
      case CW_DAR: {
        uint32_t n = rng() % 6;
        const CpuFieldDesc& c = d.fields[f.count];
        store(base + c.offset, mem_bytes(c.mem), n);
        auto* arr = static_cast<uint8_t*>(gen_hook_calloc(n, 1));
        for (uint32_t k = 0; k < n; k++) arr[k] = uint8_t(rng());
        *static_cast<uint8_t**>(p) = arr;
        break;
      }
      case CW_LIST: {
        uint32_t n = depth > 3 ? 0 : rng() % 4;
        const CpuFieldDesc& c = d.fields[f.count];
        store(base + c.offset, mem_bytes(c.mem), n);
        if (n == 0) break;
        if (f.mem == CM_TEXT) {
          auto** t = static_cast<char**>(gen_hook_calloc(n, sizeof(char*)));
          for (uint32_t k = 0; k < n; k++) t[k] = random_text(rng);
          *static_cast<char***>(p) = t;
        } else if (f.mem == CM_GADR) {
          auto* a = static_cast<GAdr*>(gen_hook_calloc(n, sizeof(GAdr)));
          for (uint32_t k = 0; k < n; k++) a[k] = gadr_make(random_value(rng));
          *static_cast<GAdr**>(p) = a;
        } else {
          char* arr = static_cast<char*>(f.rec->newArray(n));
          for (uint32_t k = 0; k < n; k++) fill(*f.rec, arr + k * f.rec->size, rng, depth + 1);
          *static_cast<void**>(p) = arr;
        }
        break;
      }
    }
  }
}

// A record of any type on the heap, destroyed through its descriptor.
struct AnyRecord {
  const CpuRecordDesc* d;
  void* p;
  explicit AnyRecord(const CpuRecordDesc& desc) : d(&desc), p(desc.newArray(1)) {}
  ~AnyRecord() { d->deleteArray(p, 1); }
  AnyRecord(const AnyRecord&) = delete;
  AnyRecord& operator=(const AnyRecord&) = delete;
};

inline std::unique_ptr<STPMessage> new_message(uint32_t flags = 0) {
  return std::unique_ptr<STPMessage>(new STPMessage(2, 1, STP_TYPE_BINARY, 0, 0, flags, 0, 0));
}

// The message as the peer receives it.
inline std::unique_ptr<STPMessage> receive(STPMessage& sent) {
  sent.finalize(1);
  int32_t hl = 0, bl = 0;
  uint8_t* pk = sent.getPacket(&hl, &bl);
  return std::unique_ptr<STPMessage>(new STPMessage(pk, hl, bl));
}

// A received message whose body is the given bytes (after a 44-byte header
// with the given flags).
inline std::unique_ptr<STPMessage> receive_body(const std::vector<uint8_t>& body,
                                                uint32_t flags = 0) {
  std::vector<uint8_t> pk(44 + body.size());
  uint32_t words[11] = {44, uint32_t(body.size()), 1, 2, 1, 0, STP_TYPE_BINARY, 0, flags, 0, 0};
  std::memcpy(pk.data(), words, 44);
  if (!body.empty()) std::memcpy(pk.data() + 44, body.data(), body.size());
  return std::unique_ptr<STPMessage>(new STPMessage(pk.data(), 44, int32_t(body.size())));
}

inline std::vector<uint8_t> body_of(STPMessage& m) {
  int32_t hl = 0, bl = 0;
  uint8_t* pk = m.getPacket(&hl, &bl);
  return std::vector<uint8_t>(pk + hl, pk + hl + bl);
}

inline std::string print_of(const CpuRecordDesc& d, const void* rec) {
  CpuLogText t;
  cpu_print_record(d, rec, t);
  return t.text();
}

// Little-endian body builder for hand-made messages.
struct Body {
  std::vector<uint8_t> b;
  void align() { while (b.size() % 4) b.push_back(0); }
  void word(uint32_t w) {
    align();
    for (int i = 0; i < 4; i++) b.push_back(uint8_t(w >> (8 * i)));
  }
  void u32(int32_t tag, uint32_t v) {
    word((uint32_t(tag) << 8) | 0x24);
    word(v);
  }
  void u8(int32_t tag, uint8_t v) {
    word((uint32_t(tag) << 8) | 0x21);
    b.push_back(v);
  }
  // Opens a group; returns the position of its length word.
  size_t group(int32_t tag) {
    word((uint32_t(tag) << 8) | 0x40);
    word(0);
    return b.size() - 4;
  }
  void close(size_t at) {
    align();
    uint32_t len = uint32_t(b.size() - at - 4);
    std::memcpy(&b[at], &len, 4);
  }
  void counted(int32_t tag, uint32_t count, const std::vector<uint8_t>& bytes) {
    word((uint32_t(tag) << 8) | 0x50);
    size_t at = b.size();
    word(0);
    word(count);
    for (uint8_t x : bytes) b.push_back(x);
    uint32_t len = uint32_t(b.size() - at - 4);
    std::memcpy(&b[at], &len, 4);
  }
  void end() { word(0); }
};

inline int32_t tag_of(const char* name) {
  for (uint32_t i = 0; i < CPU_NUM_TAGS; i++)
    if (std::strcmp(CPUService_tagNames[i], name) == 0) return int32_t(i);
  return -1;
}

}  // namespace cputest

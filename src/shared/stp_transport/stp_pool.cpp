// Free lists of message objects and message storage (see stp_pool.h).

#include "stp_pool.h"

#include <cstring>

#include "gen_mem.h"

namespace stp_pool {
namespace {

constexpr int kClasses = kMaxClassBits - kMinClassBits + 1;

struct Block {
  uint8_t* data;
  uint32_t size;
};

bool g_open = false;
Block g_blocks[kClasses][kBlocksPerClass];
int g_blockCount[kClasses];
size_t g_keptBytes = 0;
void* g_objects[kMaxObjects];
int g_objectCount = 0;
uint64_t g_objectsReused = 0;
uint64_t g_blocksReused = 0;

// The class whose blocks all hold at least `need` bytes, or -1.
int classFor(int64_t need) {
  for (int c = 0; c < kClasses; c++)
    if (need <= (int64_t(1) << (c + kMinClassBits))) return c;
  return -1;
}

// The class a block of `size` real bytes belongs to, or -1.
int classOf(uint32_t size) {
  if (size < (1u << kMinClassBits)) return -1;
  int c = 0;
  while (c + 1 < kClasses && size >= (uint64_t(1) << (c + 1 + kMinClassBits))) c++;
  if (size >= (uint64_t(1) << (kMaxClassBits + 1))) return -1;
  return c;
}

}  // namespace

void open() { g_open = true; }

void close() {
  g_open = false;
  for (int c = 0; c < kClasses; c++) {
    while (g_blockCount[c] > 0) gen_hook_free(g_blocks[c][--g_blockCount[c]].data);
  }
  g_keptBytes = 0;
  while (g_objectCount > 0) gen_hook_free(g_objects[--g_objectCount]);
}

bool isOpen() { return g_open; }

void* takeObject(std::size_t size) {
  if (g_objectCount == 0) return nullptr;
  void* p = g_objects[--g_objectCount];
  std::memset(p, 0, size);
  g_objectsReused++;
  return p;
}

bool keepObject(void* object, std::size_t) {
  if (!g_open || !object || g_objectCount >= kMaxObjects) return false;
  g_objects[g_objectCount++] = object;
  return true;
}

uint8_t* takeStorage(int64_t need, uint32_t* size) {
  if (need < 1) need = 1;
  int c = classFor(need);
  if (c >= 0 && g_blockCount[c] > 0) {
    Block b = g_blocks[c][--g_blockCount[c]];
    g_keptBytes -= b.size;
    g_blocksReused++;
    *size = b.size;
    return b.data;
  }
  // While recycling, new blocks are made a whole class long so that they
  // serve any later request of their class.
  int64_t n = (g_open && c >= 0) ? (int64_t(1) << (c + kMinClassBits)) : need;
  *size = uint32_t(n);
  return static_cast<uint8_t*>(gen_hook_calloc(1, uint64_t(n)));
}

void releaseStorage(uint8_t* block, uint32_t size) {
  if (!block) return;
  int c = g_open ? classOf(size) : -1;
  if (c >= 0 && g_blockCount[c] < kBlocksPerClass && g_keptBytes + size <= kMaxKeptBytes) {
    g_blocks[c][g_blockCount[c]++] = Block{block, size};
    g_keptBytes += size;
    return;
  }
  gen_hook_free(block);
}

Stats stats() {
  Stats s{};
  s.objects = size_t(g_objectCount);
  for (int c = 0; c < kClasses; c++) s.blocks += size_t(g_blockCount[c]);
  s.bytes = g_keptBytes;
  s.objectsReused = g_objectsReused;
  s.blocksReused = g_blocksReused;
  return s;
}

}  // namespace stp_pool

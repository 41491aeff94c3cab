// Recycling of message objects and message storage.
//
// While at least one transport exists, deleted STPMessage objects and the
// storage blocks of messages go to small bounded free lists instead of back
// to the allocation hooks, and new messages are made from them, so that
// steady traffic allocates nothing.  Storage is kept in power-of-two size
// classes; the lists are bounded in entries and in bytes, and everything
// they hold is freed when the last transport is destroyed.  Without a
// transport, messages allocate and free exactly as plain buffers do.
//
// Internal to the transport layer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace stp_pool {

// Recycling is on between open() and close(); close() frees what is kept.
void open();
void close();
bool isOpen();

// A kept object of `size` bytes, zero-filled, or null when none is kept.
void* takeObject(std::size_t size);
// Keeps the object for reuse; false when it is not kept (the caller frees).
bool keepObject(void* object, std::size_t size);

// A block of at least `need` bytes (need >= 1); *size receives its real
// size.  A kept block holds old bytes; a new one is zero-filled.
uint8_t* takeStorage(int64_t need, uint32_t* size);
// Keeps the block of `size` real bytes for reuse, or frees it.
void releaseStorage(uint8_t* block, uint32_t size);

// What the lists hold now, and how often they served a request.
struct Stats {
  size_t objects;
  size_t blocks;
  size_t bytes;
  uint64_t objectsReused;
  uint64_t blocksReused;
};
Stats stats();

// Bounds of the lists.
constexpr int kMinClassBits = 7;    // smallest kept block: 128 bytes
constexpr int kMaxClassBits = 20;   // largest kept block class: 1 MiB
constexpr int kBlocksPerClass = 8;  // blocks kept in each class
constexpr size_t kMaxKeptBytes = size_t(4) << 20;  // bytes kept in all
constexpr int kMaxObjects = 32;     // message objects kept

}  // namespace stp_pool

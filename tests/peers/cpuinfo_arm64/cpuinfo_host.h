// A minimal host for the CpuInfo library in tests: loads 64_cpu_arm64.so
// with dlopen, prepares a descriptor the way the service's loader does and
// reads the answered records by their byte offsets (written out here on
// their own, so that a layout fault in the library cannot hide).
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace cpuinfo_test {

using QueryFn = uint8_t (*)(int, uintptr_t, uintptr_t, uintptr_t);
using DisasmFn = const uint8_t* (*)(uint64_t, const uint8_t*, int, const uint8_t*);

template <typename T>
T at(const void* base, size_t offset) {
  T v;
  std::memcpy(&v, static_cast<const uint8_t*>(base) + offset, sizeof v);
  return v;
}

// One answered record, copied out field by field.
struct Rec {
  uint64_t address = 0;
  int32_t length = 0;
  std::string opcstr;
  bool hasOpcstr = false;
  std::string text;
  bool hasText = false;
  uint8_t isBranch = 0, isCall = 0;
  uint32_t instFlags = 0;
  uint64_t target = 0;
  uint16_t bits = 0;
  uint32_t kind = 0;
  uint8_t flags = 0;
  uint32_t condition = 0;
};

class Host {
 public:
  static constexpr size_t kDescSize = 576;
  static constexpr uint64_t kSimSentinel = 0x5151515151515151ull;

  Host() {
    handle_ = dlopen(CPUINFO_SO, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
      ADD_FAILURE() << "dlopen " << CPUINFO_SO << ": " << dlerror();
      return;
    }
    auto init = reinterpret_cast<uint8_t (*)(void*)>(dlsym(handle_, "initialize_cpuinfo"));
    if (!init) {
      ADD_FAILURE() << "no initialize_cpuinfo";
      return;
    }
    // As the loader presets it: version 7, size 576, the set-simulator-code
    // refusal and an all-ones address mask; everything else 0.
    desc_.assign(kDescSize, 0);
    put<int32_t>(0, 7);
    put<int32_t>(4, 576);
    put<uint64_t>(0x48, kSimSentinel);
    put<uint64_t>(0x78, ~uint64_t{0});
    initOk_ = init(desc_.data());
    query_ = at<QueryFn>(desc_.data(), 0x20);
    disasm_ = at<DisasmFn>(desc_.data(), 0x28);
  }
  ~Host() {
    if (handle_) dlclose(handle_);
  }

  bool ok() const { return initOk_ && query_ && disasm_; }
  const std::vector<uint8_t>& desc() const { return desc_; }
  void* handle() const { return handle_; }
  QueryFn query() const { return query_; }

  // Decodes little-endian words at address; answers the records in order.
  std::vector<Rec> decode(uint64_t address, const std::vector<uint32_t>& words,
                          const uint8_t* flags = kServiceFlags) {
    std::vector<uint8_t> bytes;
    for (uint32_t w : words)
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return decodeBytes(address, bytes.data(), static_cast<int>(bytes.size()), flags);
  }

  std::vector<Rec> decodeBytes(uint64_t address, const uint8_t* bytes, int length,
                               const uint8_t* flags = kServiceFlags) {
    std::vector<Rec> out;
    for (const uint8_t* p = disasm_(address, bytes, length, flags); p;
         p = at<const uint8_t*>(p, 0)) {
      Rec r;
      r.address = at<uint64_t>(p, 8);
      r.length = at<int32_t>(p, 16);
      if (auto s = at<const char*>(p, 24)) r.opcstr = s, r.hasOpcstr = true;
      if (auto s = at<const char*>(p, 32)) r.text = s, r.hasText = true;
      r.isBranch = at<uint8_t>(p, 40);
      r.isCall = at<uint8_t>(p, 41);
      r.instFlags = at<uint32_t>(p, 44);
      r.target = at<uint64_t>(p, 48);
      auto ref = at<const uint8_t* const*>(p, 80);
      const uint8_t* d = ref ? *ref : nullptr;
      if (d) {
        r.bits = at<uint16_t>(d, 40);
        r.kind = at<uint32_t>(d, 80);
        r.flags = at<uint8_t>(d, 84);
        r.condition = at<uint32_t>(d, 212);
      } else {
        ADD_FAILURE() << "record without detail";
      }
      out.push_back(r);
      if (out.size() > 100000) {
        ADD_FAILURE() << "record list does not end";
        break;
      }
    }
    return out;
  }

  // The request flags the service sends (24 bytes, the first four 1).
  static constexpr uint8_t kServiceFlags[24] = {1, 1, 1, 1};

 private:
  template <typename T>
  void put(size_t offset, T v) {
    std::memcpy(desc_.data() + offset, &v, sizeof v);
  }

  void* handle_ = nullptr;
  std::vector<uint8_t> desc_;
  uint8_t initOk_ = 0;
  QueryFn query_ = nullptr;
  DisasmFn disasm_ = nullptr;
};

}  // namespace cpuinfo_test

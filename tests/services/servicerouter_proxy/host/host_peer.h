// The host end of the in-process STP protocol, written independently of
// the library: an output area the service reads through four addresses, a
// delivery function the service calls, packet framing, the handshake text
// and tagged u32 fields.  One host per process (the callbacks are plain
// functions).
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace hostpeer {

using InitFn = int (*)(const char*, int*, int*, int*, unsigned char**, void (*)(int), int,
                       int**, int**, int**, unsigned char***, void (**)(int), int*,
                       void (*)(int), int, const char*);
using HandleFn = int (*)(int);
using VoidFn = void (*)(int);

struct Packet {
  uint32_t w[11];  // header words
  std::string body;
  uint32_t type() const { return w[6]; }
  uint32_t id() const { return w[7]; }
  uint32_t serial() const { return w[4]; }
  uint32_t replySerial() const { return w[5]; }
  uint32_t flags() const { return w[8]; }
};

// Looks up the u32 field of a binary body with the given tag (0 when absent).
inline uint32_t fieldU32(const std::string& body, uint32_t tag) {
  size_t p = 0;
  while (p + 4 <= body.size()) {
    uint32_t word;
    std::memcpy(&word, body.data() + p, 4);
    if (word == 0) break;
    uint32_t code = word & 0xFF;
    size_t size = code & 0x0F;
    size_t next;
    if (size == 0) {
      uint32_t len;
      if (p + 8 > body.size()) break;
      std::memcpy(&len, body.data() + p + 4, 4);
      next = p + 8 + len;
    } else {
      next = p + 4 + size;
    }
    if ((word >> 8) == tag && code == 0x24 && p + 8 <= body.size()) {
      uint32_t v;
      std::memcpy(&v, body.data() + p + 4, 4);
      return v;
    }
    p = (next + 3) & ~size_t(3);
  }
  return 0;
}

inline std::string u32Field(uint32_t tag, uint32_t value) {
  uint32_t w[2] = {(tag << 8) | 0x24, value};
  return std::string(reinterpret_cast<const char*>(w), 8);
}

class Host {
 public:
  // Field names and received messages of this host, sorted by name.
  std::vector<std::string> tags = {"beta", "value", "zeta"};
  std::vector<std::string> incoming = {"HostAdd", "Other"};

  // The service's numbers learnt from its CTL_MID_NEGOTIATE.
  std::map<std::string, uint32_t> peerTags, peerMsgs;
  bool gotNegotiate = false;

  // Output area.
  int outStart = 0, outLength = 0, outCapacity = 0;
  unsigned char* outData = nullptr;
  // The service's area and entry.
  int *sStart = nullptr, *sLength = nullptr, *sCapacity = nullptr;
  unsigned char** sData = nullptr;
  void (*sDeliver)(int) = nullptr;
  int sId = 0;

  void* lib = nullptr;
  InitFn init = nullptr;
  HandleFn negotiateFn = nullptr;
  VoidFn driveIdleFn = nullptr, shutdownFn = nullptr;
  int handle = -1;

  // Behaviour of the callbacks.
  bool eager = true;  // the delivery function pulls at once
  int deliverCalls = 0;
  std::vector<int> idleCookies;
  int answerAfterIdles = 0;  // HostAdd is answered from the n-th idle call
  std::vector<Packet> replies;
  uint32_t serial = 0;
  std::string input;

  static Host*& current() {
    static Host* h = nullptr;
    return h;
  }
  static void deliverCb(int) {
    Host* h = current();
    h->deliverCalls++;
    if (h->eager) h->pull();
  }
  static void idleCb(int cookie) {
    Host* h = current();
    h->idleCookies.push_back(cookie);
    if (h->answerAfterIdles > 0 && int(h->idleCookies.size()) >= h->answerAfterIdles)
      h->pull();
  }

  Host() {
    outCapacity = 4096;
    outData = static_cast<unsigned char*>(std::calloc(1, size_t(outCapacity)));
    current() = this;
  }
  ~Host() {
    if (handle != -1 && shutdownFn) shutdownFn(handle);
    std::free(outData);
    // The library stays loaded, as a debugger keeps it: what its static
    // objects hold stays reachable until the process ends.
    current() = nullptr;
  }

  bool load(const char* path) {
    lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!lib) return false;
    init = reinterpret_cast<InitFn>(dlsym(lib, "initializeService"));
    negotiateFn = reinterpret_cast<HandleFn>(dlsym(lib, "negotiate"));
    driveIdleFn = reinterpret_cast<VoidFn>(dlsym(lib, "driveIdle"));
    shutdownFn = reinterpret_cast<VoidFn>(dlsym(lib, "shutdownService"));
    return init && negotiateFn && driveIdleFn && shutdownFn;
  }

  int start(const char* name, int cookie) {
    handle = init(name, &outStart, &outLength, &outCapacity, &outData, deliverCb, 1, &sStart,
                  &sLength, &sCapacity, &sData, &sDeliver, &sId, idleCb, cookie, "/tmp/host");
    return handle;
  }

  // Appends a packet to the output area (growing it like an owner may:
  // pending bytes move to the start of the new storage).
  uint32_t queue(uint32_t type, uint32_t id, uint32_t flags, const std::string& body,
                 uint32_t replySerial = 0) {
    std::string b = body;
    while (b.size() % 4) b.push_back(0);
    b.append(4, '\0');  // closing zero word
    uint32_t s = ++serial;
    uint32_t w[11] = {44, uint32_t(b.size()), 1, 2, s, replySerial, type, id, flags, 0, 1};
    if (replySerial) w[2] = 1, w[3] = 2;
    size_t n = 44 + b.size();
    if (size_t(outStart + outLength) + n > size_t(outCapacity)) {
      int cap = int(2 * (size_t(outLength) + n));
      auto* area = static_cast<unsigned char*>(std::calloc(1, size_t(cap)));
      std::memcpy(area, outData + outStart, size_t(outLength));
      std::free(outData);
      outData = area;
      outCapacity = cap;
      outStart = 0;
    }
    std::memcpy(outData + outStart + outLength, w, 44);
    std::memcpy(outData + outStart + outLength + 44, b.data(), b.size());
    outLength += int(n);
    return s;
  }
  uint32_t send(uint32_t type, uint32_t id, uint32_t flags, const std::string& body,
                uint32_t replySerial = 0) {
    uint32_t s = queue(type, id, flags, body, replySerial);
    sDeliver(sId);
    return s;
  }

  // Takes the service's pending bytes and handles every whole packet.
  void pull() {
    if (!sLength || *sLength == 0) return;
    input.append(reinterpret_cast<const char*>(*sData + *sStart), size_t(*sLength));
    *sLength = 0;
    *sStart = 0;
    while (input.size() >= 44) {
      Packet p;
      std::memcpy(p.w, input.data(), 44);
      size_t n = (size_t(p.w[0]) + p.w[1] + 3) & ~size_t(3);
      if (input.size() < n) break;
      p.body = input.substr(p.w[0], p.w[1]);
      input.erase(0, n);
      handle_packet(p);
    }
  }

  void handle_packet(const Packet& p) {
    if (p.type() == 0xFFFFFFFF) {
      replies.push_back(p);
    } else if (p.type() == 12 && p.id() == 1) {
      parseNegotiate(p.body);
    } else if (p.type() == 15 && p.id() == 0) {  // HostAdd
      uint32_t v = fieldU32(p.body, peerTags["value"]);
      if (p.flags() & 1) send(0xFFFFFFFF, 0xFFFFFFFF, 0, u32Field(1, v + 100), p.serial());
    }
  }

  std::string negotiateText() const {
    std::string t = "name:client vstamp:\"7\" flags:0x0 tags:(0x" + hex(tags.size()) + " )[ ";
    for (const std::string& s : tags) t += s + " ";
    t += " ] msgs:(0x" + hex(incoming.size()) + " )[ ";
    for (size_t i = 0; i < incoming.size(); i++)
      t += "{ id:0x" + hex(i) + " name:" + incoming[i] + " flags:0x1  } ";
    return t + " ] ";
  }
  static std::string hex(size_t v) {
    char b[20];
    std::snprintf(b, sizeof b, "%zx", v);
    return b;
  }

  // Reads "tags:(n )[ w w ... ]" and the msgs groups of the service's text.
  void parseNegotiate(const std::string& body) {
    std::string text(body.c_str());
    size_t t = text.find("tags:");
    size_t open = text.find("[", t);
    size_t close = text.find("]", open);
    std::string words = text.substr(open + 1, close - open - 1);
    size_t i = 0, pos = 0;
    while (pos < words.size()) {
      while (pos < words.size() && words[pos] == ' ') pos++;
      size_t end = words.find(' ', pos);
      if (end == std::string::npos) end = words.size();
      if (end > pos) peerTags[words.substr(pos, end - pos)] = uint32_t(i++);
      pos = end;
    }
    size_t m = text.find("msgs:", close);
    while ((m = text.find("{ id:", m)) != std::string::npos) {
      uint32_t id = uint32_t(std::strtoul(text.c_str() + m + 5, nullptr, 16));
      size_t n = text.find("name:", m) + 5;
      size_t e = text.find(' ', n);
      peerMsgs[text.substr(n, e - n)] = id;
      m = e;
    }
    gotNegotiate = true;
  }

  bool handshake() {
    send(12, 1, 2, negotiateText());
    if (!negotiateFn(handle)) return false;
    pull();
    return gotNegotiate;
  }

  // A request under the service's id for name with the host's own tag for
  // "value"; the reply's value read under the service's tag.
  bool call(const char* name, uint32_t value, uint32_t* result) {
    uint32_t s = send(15, peerMsgs.at(name), 0x041, u32Field(1, value));
    for (int spin = 0; spin < 1000; spin++) {
      for (size_t i = 0; i < replies.size(); i++) {
        if (replies[i].replySerial() == s) {
          *result = fieldU32(replies[i].body, peerTags["value"]);
          replies.erase(replies.begin() + long(i));
          return true;
        }
      }
      pull();
    }
    return false;
  }
};

}  // namespace hostpeer

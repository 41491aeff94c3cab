// The stand-in service library (see fake_so_service.h).  Its output area
// is a fixed buffer; its delivery function takes and counts what the host
// appended without handling it.

#include <cstdio>
#include <cstring>

#include "fake_so_service.h"

// C linkage keeps each exported name unmangled, so a test can look it up by plain string, and
// default visibility keeps it exported even in a build that hides symbols.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Both answers start at 1 and the rest at zero or null, which holds until a test overwrites the
// structure through fakeState().
FakeSOState g_state = {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, {}, {}};
// initializeService gives the host the addresses of these three, so the host takes bytes by
// changing them directly, without a call into this library.
int g_start = 0, g_length = 0, g_capacity = 4096;
unsigned char g_area[4096];
unsigned char* g_data = g_area;
int *g_hostStart = nullptr, *g_hostLength = nullptr;

// Only initializeService refers to this function, so the build that omits it would otherwise warn
// about an unused one. Zeroing the host's length and start marks its bytes as consumed.
[[maybe_unused]] void fakeDeliver(int) {
  g_state.deliveries++;
  if (g_hostLength && *g_hostLength > 0) {
    g_state.bytesTaken += *g_hostLength;
    *g_hostLength = 0;
    *g_hostStart = 0;
  }
}

}  // namespace

FAKE_EXPORT FakeSOState* fakeState() { return &g_state; }

// Appends bytes to the fake's output area without calling the host.
FAKE_EXPORT void fakeQueue(const unsigned char* bytes, int count) {
  // An append that does not fit is dropped whole. With start 0 and 4000 bytes held, 96 more still
  // fit and 97 are ignored.
  if (count <= 0 || g_start + g_length + count > g_capacity) return;
  std::memcpy(g_data + g_start + g_length, bytes, size_t(count));
  g_length += count;
}

FAKE_EXPORT void fakeCallIdle() {
  // The callback is null until initializeService has run, and again after a test clears the state.
  if (g_state.hostIdle) g_state.hostIdle(g_state.hostCookie);
}

#ifndef FAKE_OMIT_initializeService
FAKE_EXPORT int initializeService(const char* serviceName, int* hostStart, int* hostLength,
                                  int*, unsigned char**, void (*)(int), int hostTransportId,
                                  int** serviceStartOut, int** serviceLengthOut,
                                  int** serviceCapacityOut, unsigned char*** serviceDataOut,
                                  void (**serviceDeliverOut)(int), int* serviceTransportIdOut,
                                  void (*hostIdle)(int), int hostCookie,
                                  const char* programName) {
  g_state.initCalls++;
  g_state.hostTransportId = hostTransportId;
  g_state.hostIdle = hostIdle;
  g_state.hostCookie = hostCookie;
  std::snprintf(g_state.programName, sizeof g_state.programName, "%s",
                programName ? programName : "(null)");
  std::snprintf(g_state.serviceName, sizeof g_state.serviceName, "%s",
                serviceName ? serviceName : "(null)");
  // The arguments are recorded before this return, so a refused call can still be inspected, but
  // the host's output pointers stay unwritten.
  if (g_state.initResult == -1) return -1;
  g_hostStart = hostStart;
  g_hostLength = hostLength;
  *serviceStartOut = &g_start;
  *serviceLengthOut = &g_length;
  *serviceCapacityOut = &g_capacity;
  *serviceDataOut = &g_data;
  *serviceDeliverOut = fakeDeliver;
  *serviceTransportIdOut = 77;
  return g_state.initResult;
}
#endif

#ifndef FAKE_OMIT_shutdownService
FAKE_EXPORT void shutdownService(int handle) {
  g_state.shutdownCalls++;
  g_state.lastShutdown = handle;
}
#endif

#ifndef FAKE_OMIT_negotiate
FAKE_EXPORT int negotiate(int) {
  g_state.negotiateCalls++;
  return g_state.negotiateResult;
}
#endif

#ifndef FAKE_OMIT_driveIdle
FAKE_EXPORT void driveIdle(int) {}
#endif

// A stand-in service library for the client side of the in-process mode:
// plain C exports whose answers the test sets, and a record of how they
// were called.  Built once with all four exports and once lacking each.
#pragma once

extern "C" {

struct FakeSOState {
  // Set by the test.
  int initResult;       // what initializeService answers
  int negotiateResult;  // what negotiate answers
  // Recorded.
  int initCalls;
  int negotiateCalls;
  int shutdownCalls;
  int lastShutdown;
  int deliveries;       // calls of the fake's delivery function
  int bytesTaken;       // host bytes the delivery function took
  int hostTransportId;
  int hostCookie;
  void (*hostIdle)(int);
  char programName[512];
  char serviceName[64];
};

typedef FakeSOState* (*FakeStateFn)();
typedef void (*FakeQueueFn)(const unsigned char* bytes, int count);
typedef void (*FakeCallIdleFn)();
}

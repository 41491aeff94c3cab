// A hostile debugger: seeded random requests drawn from the catalogue, with
// random values in every field of their formats (extremes of each integer
// width, absent, empty and long texts, invalid addresses, empty and long
// lists, counts that lie), a share of the bodies damaged (bytes changed,
// cut short, extended), in random sequences so that what one request sets
// meets the next; and the service's host functions answered from the target
// model, with random fields, damaged, empty, late or not at all.
//
// The run checks what a debugger relies on: every request that asks for a
// reply gets one, and the process lives on (a fatal exit ends the run and
// its caller with it).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "dbg_host.h"

namespace vekdbg {

struct ChaosOptions {
  uint64_t seed = 1;
  uint64_t requests = 1000;
  // Shares (0 to 1) of the requests whose body is damaged, and of the host
  // replies that are random, damaged, or given a nested request first.
  double damagedRequests = 0.15;
  double randomHostReplies = 0.30;
  double damagedHostReplies = 0.15;
  double nestedRequests = 0.02;
  // Share of host calls left without a reply: each waits out the service's
  // reply limit (10 s), so it is 0 unless asked for.
  double omittedHostReplies = 0.0;
  // Whether the debugger negotiates without a random tenth of the host
  // functions in some seeds (the service's calls of them are refused).
  bool omitSomeHostFunctions = true;
  // The service library and program name; empty takes the defaults of
  // Options.
  std::string library;
  std::string programName;
};

struct ChaosReport {
  uint64_t requests = 0;       // sent
  uint64_t wantedReplies = 0;  // of those, asking for a reply
  uint64_t replies = 0;        // replies received to them
  uint64_t damagedRequests = 0;
  uint64_t hostCalls = 0, randomHostReplies = 0, damagedHostReplies = 0, emptyHostReplies = 0,
           omittedHostReplies = 0, nestedRequests = 0;
  uint64_t omittedHostFunctions = 0;  // left out at negotiation
  std::map<std::string, uint64_t> perRequest;  // requests sent, by name
  // Requests that asked for a reply and got none: "Name #n".
  std::vector<std::string> unanswered;
  std::string error;  // the service could not be opened
  bool ok() const { return error.empty() && unanswered.empty() && replies == wantedReplies; }
};

// Opens a service on its own debugger, loads the embedded target state and
// runs one seed.
ChaosReport run_chaos(const ChaosOptions& options);

}  // namespace vekdbg

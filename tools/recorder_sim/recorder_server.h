// The socket loop of recorder-sim: simulated recorders answering on real
// sockets.
#pragma once

#include <string>
#include <vector>

#include "sim/recorder.h"

namespace recorder_sim {

struct ServerOptions {
  std::vector<sim::Recorder> fleet;
  // Serve only the interface holding this IPv4 address; empty: every
  // interface that is up, holds an IPv4 address and is not loopback.
  std::string interfaceAddress;
  bool verbose = false;  // one line on standard error per request
};

// Exit codes of RunRecorderServer besides 0 (ended by SIGTERM or SIGINT).
constexpr int kExitRuntimeFailure = 1;
constexpr int kExitBadArguments = 2;

// Listens on port 13579, a member of the group 224.0.0.1 on every served
// interface, and hands each request that arrives through one of them to every
// recorder of the fleet; their answers go to the group through the interface
// the request came in on, each after its delay.  Runs until SIGTERM or
// SIGINT and returns the process's exit code.
int RunRecorderServer(ServerOptions& options);

}  // namespace recorder_sim

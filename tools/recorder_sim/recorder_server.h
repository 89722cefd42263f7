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
  // TCP port of the recorders' web page on every address of the namespace;
  // 0: no page.
  int httpPort = 80;
};

// Exit codes of RunRecorderServer besides 0 (ended by SIGTERM or SIGINT).
constexpr int kExitRuntimeFailure = 1;
constexpr int kExitBadArguments = 2;

// Listens on port 13579, a member of the group 224.0.0.1 on every served
// interface, and hands each request that arrives through one of them to every
// recorder of the fleet; their answers go to the group through the interface
// the request came in on, each after its delay.  Meanwhile it serves the
// recorders' web page on httpPort; a port that cannot be had is warned about
// and the recorders answer all the same.  Runs until SIGTERM or SIGINT and
// returns the process's exit code.
int RunRecorderServer(ServerOptions& options);

}  // namespace recorder_sim

// The flood of recorder-sim: a hostile peer on the link that sends the group
// as many bad or foreign datagrams as one core can, so that trials can show
// the finder keeps its schedule and its results under them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace recorder_sim {

struct FloodOptions {
  // Flood only through the interface holding this IPv4 address; empty: every
  // interface that is up, holds an IPv4 address and is not loopback.
  std::string interfaceAddress;
  // The process ends by itself this long after it started (the wait for
  // afterRequest included).
  uint32_t seconds = 60;
  // The type byte of the request whose arrival starts the flood; 0: start at
  // once.
  uint8_t afterRequest = 0;
  // Datagrams a second; 0: as fast as the sending loop goes.  A slow flood
  // shows what a trickle of datagrams that each arrive within a readiness
  // wait does to the finder's schedule.
  uint32_t rate = 0;
  // The kinds of datagram in the mix (FloodKindNames()); empty: all of them.
  std::vector<std::string> kinds;
};

// The names --flood-kinds takes, in the order of the rotation.
const std::vector<std::string>& FloodKindNames();

// Sends to 224.0.0.1 port 13579 through each flooded interface in turn, as
// fast as the sending loop goes (or at the rate asked for), a rotating mix of
// (or of those kinds asked for):
//   - SearchReply, LoginReply and SetReply messages of other sessions
//     (random SessionIds, otherwise well formed),
//   - replies truncated before the last byte the finder reads,
//   - datagrams longer than the finder's receive area (4097 to 8000 bytes),
//   - random bytes (never starting with a request's type byte, so that the
//     recorders on the link are not made to answer the flood),
//   - SearchReplies whose name length says 0xFFFFFFFF.
// Until SIGTERM or SIGINT, or until the time is up; then prints what it sent
// on standard output and returns the exit code (0, or 1 when the socket could
// not be set up).
int RunFlood(const FloodOptions& options);

}  // namespace recorder_sim

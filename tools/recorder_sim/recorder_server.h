// The socket loop of recorder-sim: simulated recorders answering on real
// sockets.
#pragma once

// The socket loop has a file for each platform (recorder_server.cpp,
// recorder_server_windows.cpp); this header names the types both share.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <sys/types.h>
typedef _sigset_t sigset_t;  // unused there: the console handler asks for the stop
#else
#include <netinet/in.h>
#include <signal.h>
#endif

#include <cstdint>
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

// Socket and process set-up that the recorders and the flood (flood.h) share.

// An interface the recorders (or the flood) are reachable through.
struct ServedInterface {
  unsigned index;
  std::string name;
  in_addr address;  // its first IPv4 address, for the membership
};

// The interfaces to serve: those that are up, hold an IPv4 address and are
// not loopback, in the kernel's order, or only the one holding `only` when it
// is not empty.  Returns 0, or the exit code after saying on standard error
// why there is none.
int FindServedInterfaces(const std::string& only, std::vector<ServedInterface>* served);

// A datagram socket on port 13579 that is a member of the group 224.0.0.1 on
// each served interface, hears the group only there, reports each datagram's
// arrival interface (IP_PKTINFO) and does not hear its own group datagrams.
// -1 (said on standard error) when it cannot be set up.
int OpenServerSocket(const std::vector<ServedInterface>& served);

// Blocks SIGTERM and SIGINT and makes them request a stop; waitMask receives
// the mask to wait with (ppoll), under which they are taken.
void BlockStopSignals(sigset_t* waitMask);
bool StopRequested();

int64_t NowNanoseconds();  // CLOCK_MONOTONIC
std::string AddressText(const in_addr& address);
// Says on standard error what failed, with errno's text.
void Fail(const char* what);

}  // namespace recorder_sim

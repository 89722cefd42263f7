// The socket layer: the datagram calls, host-name resolution, clock, sleep and
// pseudo-random generator that the protocol core runs on.  The core calls only
// through the table installed here, so a real implementation (POSIX sockets)
// and the simulated network can stand in for each other without the core
// knowing.  Only our own types appear here: no platform header leaks through.
#pragma once

#include <cstdint>

typedef intptr_t SocketHandle;
constexpr SocketHandle kInvalidSocket = -1;

// Option levels and names, in the terms of the Windows Sockets 1.1 interface
// that the protocol was designed against.  Each implementation maps them to
// what its platform accepts (values, widths) without the caller knowing.
enum SocketLevel { kLevelSocket = 1, kLevelIp = 2 };
enum SocketOption {
  kOptionReuseAddress = 1,    // SO_REUSEADDR
  kOptionMulticastInterface,  // IP_MULTICAST_IF, 4-byte address in network order
  kOptionMulticastLoop,       // IP_MULTICAST_LOOP
  kOptionAddMembership,       // IP_ADD_MEMBERSHIP, group then interface address
};

constexpr uint16_t kFamilyIpv4 = 2;  // AF_INET

// An IPv4 socket address of 16 bytes: family, port and address in network
// order, then eight zero bytes.  Port and address are kept as bytes so that
// their order on the wire never depends on the host's byte order.
struct Ipv4Endpoint {
  uint16_t family;
  uint8_t port[2];     // network order
  uint8_t address[4];  // network order, first octet first
  uint8_t zero[8];
};
static_assert(sizeof(Ipv4Endpoint) == 16, "endpoint is 16 bytes");

struct SocketLayer {
  // Starts the layer asking for the given version; 0 when it started.
  int (*startup)(int major, int minor);
  // The host's name into name (size bytes); 0 on success.
  int (*getHostName)(char* name, int size);
  // The host's IPv4 addresses, in the resolver's order, each as four bytes
  // first octet first, at most maxCount of them; the count, or -1.
  int (*resolveHostAddresses)(const char* hostName, uint8_t (*addresses)[4], int maxCount);
  // Datagram sockets.  Results as the platform gives them: they are mostly
  // not looked at by the protocol.
  SocketHandle (*openDatagramSocket)();
  int (*setOption)(SocketHandle socket, int level, int option, const void* value, int width);
  int (*bindSocket)(SocketHandle socket, const Ipv4Endpoint* local);
  int (*sendTo)(SocketHandle socket, const uint8_t* data, int length, const Ipv4Endpoint* to);
  // Waits at most the given time for the socket to hold a datagram.  Returns
  // the wait's own result (negative on error, 0 on time-out, positive when
  // something is ready) and sets *inReadableSet to whether the socket is in
  // the set of readable sockets the wait hands back.
  int (*waitReadable)(SocketHandle socket, long seconds, long microseconds, int* inReadableSet);
  // Receives one datagram of at most size bytes; its length, or a negative
  // value on failure.  A datagram longer than size is a failed receive.
  int (*receiveFrom)(SocketHandle socket, uint8_t* buffer, int size, Ipv4Endpoint* from);
  // Clock, sleep, pseudo-random generator, process end.
  void (*sleepMilliseconds)(uint32_t milliseconds);
  int64_t (*currentTimeSeconds)();
  // A clock that only goes forward, in microseconds from any start.
  int64_t (*monotonicMicroseconds)();
  void (*seedRandom)(uint32_t seed);
  int (*drawRandom)();
  void (*exitProcess)(int code);
};

// The layer every protocol call goes through.  Installing is not thread-safe:
// it happens at start-up or between tests.
void InstallSocketLayer(const SocketLayer* layer);
const SocketLayer& Layer();

// Portable helpers of the layer's own that every implementation may share.

// Dotted text to four bytes in network order, the way inet_addr reads it
// (a, a.b, a.b.c, a.b.c.d; octal and hexadecimal parts; trailing white space).
// Returns 1 and fills address, or 0 when the text is not an address.
int ParseInetAddress(const char* text, uint8_t address[4]);
// Four bytes, first octet first, as "%d.%d.%d.%d" into text (16 bytes).
void FormatDottedAddress(const uint8_t address[4], char text[16]);

// A pseudo-random generator with the classic linear congruential recurrence
// (multiplier 214013, increment 2531011, 15 bits out), so that the same seed
// gives the same draws on every platform the finder is built for.
void PortableSeedRandom(uint32_t seed);
int PortableDrawRandom();

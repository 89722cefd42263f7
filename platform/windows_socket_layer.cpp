// The socket layer on Windows Sockets.
//
// Here the protocol's calls are the platform's own, made with the values and
// widths the protocol hands over: no conversion of option widths, no
// interface list in place of the host's name, no filtering by arrival
// interface.  On Windows the host's name resolves to the addresses of its
// interfaces, and a datagram socket bound to a unicast address receives the
// group datagrams of the memberships joined on that address, so each
// receiving socket delivers what arrives through its own local address.

#include "platform/system_socket_layer.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <chrono>
#include <cstring>
#include <ctime>

namespace {

SOCKET ToSocket(SocketHandle socket) {
  return socket == kInvalidSocket ? INVALID_SOCKET : static_cast<SOCKET>(socket);
}

sockaddr_in ToSockaddr(const Ipv4Endpoint& endpoint) {
  sockaddr_in address;
  std::memset(&address, 0, sizeof address);
  address.sin_family = static_cast<short>(endpoint.family);
  std::memcpy(&address.sin_port, endpoint.port, 2);
  std::memcpy(&address.sin_addr, endpoint.address, 4);
  return address;
}

void FromSockaddr(const sockaddr_in& address, Ipv4Endpoint* endpoint) {
  std::memset(endpoint, 0, sizeof *endpoint);
  endpoint->family = address.sin_family == AF_INET ? kFamilyIpv4
                                                   : static_cast<uint16_t>(address.sin_family);
  std::memcpy(endpoint->port, &address.sin_port, 2);
  std::memcpy(endpoint->address, &address.sin_addr, 4);
}

// The start-up is asked for the version the protocol names; the layer keeps
// running until the process ends, so it is never cleaned up.
int Startup(int major, int minor) {
  WSADATA data;
  const WORD version = MAKEWORD(static_cast<BYTE>(major), static_cast<BYTE>(minor));
  return WSAStartup(version, &data) == 0 ? 0 : -1;
}

int GetHostName(char* name, int size) {
  if (name == nullptr || size <= 0) return -1;
  const int result = gethostname(name, size);
  name[size - 1] = '\0';
  return result == 0 ? 0 : -1;
}

int ResolveHostAddresses(const char* hostName, uint8_t (*addresses)[4], int maxCount) {
  if (hostName == nullptr || (maxCount > 0 && addresses == nullptr)) return -1;
  const hostent* host = gethostbyname(hostName);
  if (host == nullptr || host->h_addrtype != AF_INET || host->h_length != 4 ||
      host->h_addr_list == nullptr) {
    return -1;
  }
  int count = 0;
  for (char** entry = host->h_addr_list; *entry != nullptr && count < maxCount; ++entry) {
    std::memcpy(addresses[count], *entry, 4);
    ++count;
  }
  return count;
}

SocketHandle OpenDatagramSocket() {
  const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return kInvalidSocket;
  return static_cast<SocketHandle>(s);
}

// Our option names to the platform's; the value and its width go through as
// they came.
int SetOption(SocketHandle socket, int level, int option, const void* value, int width) {
  int platformLevel = 0;
  int platformOption = 0;
  if (level == kLevelSocket && option == kOptionReuseAddress) {
    platformLevel = SOL_SOCKET;
    platformOption = SO_REUSEADDR;
  } else if (level == kLevelIp && option == kOptionMulticastInterface) {
    platformLevel = IPPROTO_IP;
    platformOption = IP_MULTICAST_IF;
  } else if (level == kLevelIp && option == kOptionMulticastLoop) {
    platformLevel = IPPROTO_IP;
    platformOption = IP_MULTICAST_LOOP;
  } else if (level == kLevelIp && option == kOptionAddMembership) {
    platformLevel = IPPROTO_IP;
    platformOption = IP_ADD_MEMBERSHIP;
  } else {
    WSASetLastError(WSAENOPROTOOPT);
    return -1;
  }
  return setsockopt(ToSocket(socket), platformLevel, platformOption,
                    static_cast<const char*>(value), width);
}

int BindSocket(SocketHandle socket, const Ipv4Endpoint* local) {
  if (local == nullptr) return -1;
  const sockaddr_in address = ToSockaddr(*local);
  return bind(ToSocket(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

int SendTo(SocketHandle socket, const uint8_t* data, int length, const Ipv4Endpoint* to) {
  if (to == nullptr || length < 0 || (length > 0 && data == nullptr)) return -1;
  const sockaddr_in destination = ToSockaddr(*to);
  const int sent = sendto(ToSocket(socket), reinterpret_cast<const char*>(data), length, 0,
                          reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
  return sent == SOCKET_ERROR ? -1 : sent;
}

// One select on one socket; its first argument is ignored by Windows Sockets.
// FD_ISSET is the platform's __WSAFDIsSet.
int WaitReadable(SocketHandle socket, long seconds, long microseconds, int* inReadableSet) {
  int ignored;
  int* inSet = inReadableSet != nullptr ? inReadableSet : &ignored;
  *inSet = 0;
  if (seconds < 0 || microseconds < 0) return -1;
  const SOCKET s = ToSocket(socket);
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(s, &readable);
  timeval timeout;
  timeout.tv_sec = seconds;
  timeout.tv_usec = microseconds;
  const int result = select(0, &readable, nullptr, nullptr, &timeout);
  if (result == SOCKET_ERROR) return -1;
  *inSet = FD_ISSET(s, &readable) ? 1 : 0;
  return result;
}

// A datagram longer than size fails with WSAEMSGSIZE, and the platform drops
// the part that did not fit: a failed receive, as the protocol wants.
int ReceiveFrom(SocketHandle socket, uint8_t* buffer, int size, Ipv4Endpoint* from) {
  if (size < 0 || (size > 0 && buffer == nullptr)) return -1;
  sockaddr_in sender;
  std::memset(&sender, 0, sizeof sender);
  int senderSize = sizeof sender;
  const int n = recvfrom(ToSocket(socket), reinterpret_cast<char*>(buffer), size, 0,
                         reinterpret_cast<sockaddr*>(&sender), &senderSize);
  if (n == SOCKET_ERROR || n < 0 || n > size) return -1;
  if (from != nullptr) FromSockaddr(sender, from);
  return n;
}

void SleepMilliseconds(uint32_t milliseconds) { Sleep(milliseconds); }

int64_t CurrentTimeSeconds() { return static_cast<int64_t>(std::time(nullptr)); }
int64_t MonotonicMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SeedRandom(uint32_t seed) { PortableSeedRandom(seed); }
int DrawRandom() { return PortableDrawRandom(); }
void EndProcess(int code) { ExitProcess(static_cast<UINT>(code)); }

const SocketLayer kWindowsSocketLayer = {
    Startup,
    GetHostName,
    ResolveHostAddresses,
    OpenDatagramSocket,
    SetOption,
    BindSocket,
    SendTo,
    WaitReadable,
    ReceiveFrom,
    SleepMilliseconds,
    CurrentTimeSeconds,
    MonotonicMicroseconds,
    SeedRandom,
    DrawRandom,
    EndProcess,
};

}  // namespace

const SocketLayer* SystemSocketLayer() { return &kWindowsSocketLayer; }

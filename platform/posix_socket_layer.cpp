// The socket layer on POSIX sockets, as Linux provides them.
//
// The protocol was designed against Windows Sockets 1.1.  Three habits of
// Linux differ from what it expects, and this file is where they are met:
//
//  - The host's IPv4 addresses come from the interface list, not from
//    resolving the host's name: on Linux that usually answers the loopback
//    alias that /etc/hosts gives the name.
//  - Options arrive with the values and widths the protocol states (a 1-byte
//    boolean for SO_REUSEADDR, for instance) and are converted to what the
//    kernel takes.
//  - A socket bound to a unicast address receives no multicast on Linux, yet
//    the receiving socket of a local address must deliver the group
//    datagrams arriving through that address's interface.  See BindSocket.

#include "platform/system_socket_layer.h"

#include <arpa/inet.h>
#include <errno.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>

namespace {

// Sockets bound through BindSocket to a unicast local address deliver only
// what arrives through that address's interface; this maps each of them to
// the index of that interface.  Sockets absent from the map deliver
// everything, as the kernel hands it over.
std::mutex g_filterMutex;
std::map<int, unsigned> g_arrivalInterface;

unsigned ArrivalInterfaceOf(int fd) {
  std::lock_guard<std::mutex> lock(g_filterMutex);
  auto it = g_arrivalInterface.find(fd);
  return it == g_arrivalInterface.end() ? 0 : it->second;
}

void SetArrivalInterface(int fd, unsigned interfaceIndex) {
  std::lock_guard<std::mutex> lock(g_filterMutex);
  if (interfaceIndex == 0) {
    g_arrivalInterface.erase(fd);
  } else {
    g_arrivalInterface[fd] = interfaceIndex;
  }
}

// A handle that cannot be a descriptor gives -1; the calls then fail with EBADF.
int DescriptorOf(SocketHandle socket) {
  if (socket < 0 || socket > INT_MAX) return -1;
  return static_cast<int>(socket);
}

sockaddr_in ToSockaddr(const Ipv4Endpoint& endpoint) {
  sockaddr_in address;
  std::memset(&address, 0, sizeof address);
  address.sin_family = static_cast<sa_family_t>(endpoint.family);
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

// A boolean option of the given width: on when any of its bytes is nonzero.
int BooleanValue(const uint8_t* bytes, int width) {
  for (int i = 0; i < width; ++i) {
    if (bytes[i] != 0) return 1;
  }
  return 0;
}

bool IsUnicast(const uint8_t address[4]) {
  bool any = address[0] == 0 && address[1] == 0 && address[2] == 0 && address[3] == 0;
  bool broadcast = address[0] == 255 && address[1] == 255 && address[2] == 255 &&
                   address[3] == 255;
  bool multicast = address[0] >= 224 && address[0] <= 239;
  return !any && !broadcast && !multicast;
}

// The index and name of the interface that holds the address, or 0 when no
// interface holds it.  An address label ("eth0:1") names its device before
// the colon.
unsigned InterfaceOfAddress(const uint8_t address[4], char device[IF_NAMESIZE]) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return 0;
  unsigned index = 0;
  for (ifaddrs* it = list; it != nullptr && index == 0; it = it->ifa_next) {
    if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) continue;
    const sockaddr_in* in = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
    if (std::memcmp(&in->sin_addr, address, 4) != 0) continue;
    std::memset(device, 0, IF_NAMESIZE);
    std::strncpy(device, it->ifa_name, IF_NAMESIZE - 1);
    if (char* colon = std::strchr(device, ':')) *colon = '\0';
    index = if_nametoindex(device);
  }
  freeifaddrs(list);
  return index;
}

int64_t MonotonicNanoseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Room for the IP_PKTINFO control message (and any other the kernel adds).
union ControlBuffer {
  cmsghdr align;
  unsigned char bytes[CMSG_SPACE(sizeof(in_pktinfo)) + 64];
};

// The arrival interface from a received message's control data; 0 when the
// message carries none.
unsigned ArrivalInterfaceFromMessage(msghdr* message) {
  for (cmsghdr* c = CMSG_FIRSTHDR(message); c != nullptr; c = CMSG_NXTHDR(message, c)) {
    if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
      in_pktinfo info;
      std::memcpy(&info, CMSG_DATA(c), sizeof info);
      return static_cast<unsigned>(info.ipi_ifindex);
    }
  }
  return 0;
}

enum PeekOutcome { kPeekEmpty, kPeekFailed, kPeekDatagram };

// Looks at the first queued datagram without taking it and tells through
// which interface it arrived.
PeekOutcome PeekArrivalInterface(int fd, unsigned* interfaceIndex) {
  uint8_t first;  // the payload is not looked at; one byte keeps the iovec ordinary
  iovec part{&first, sizeof first};
  ControlBuffer control;
  msghdr message;
  std::memset(&message, 0, sizeof message);
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control.bytes;
  message.msg_controllen = sizeof control.bytes;
  for (;;) {
    ssize_t n = recvmsg(fd, &message, MSG_PEEK | MSG_DONTWAIT);
    if (n >= 0) break;
    if (errno == EINTR) continue;
    return (errno == EAGAIN || errno == EWOULDBLOCK) ? kPeekEmpty : kPeekFailed;
  }
  *interfaceIndex = ArrivalInterfaceFromMessage(&message);
  return kPeekDatagram;
}

void DiscardDatagram(int fd) {
  uint8_t first;
  while (recv(fd, &first, sizeof first, MSG_DONTWAIT) < 0 && errno == EINTR) {
  }
}

// After the time-out has passed, a wait still takes at most this many foreign
// datagrams off the queue looking for one of its own, so that a flood through
// another interface cannot hold it open.
constexpr int kForeignDiscardsAfterDeadline = 64;
// A receive skips at most this many foreign datagrams before it fails.
constexpr int kForeignSkipsPerReceive = 64;

// --- The table's entries ----------------------------------------------------

// Nothing needs starting on POSIX; the version asked for is of no concern.
int Startup(int /*major*/, int /*minor*/) { return 0; }

int GetHostName(char* name, int size) {
  if (name == nullptr || size <= 0) {
    errno = EINVAL;
    return -1;
  }
  int result = gethostname(name, static_cast<size_t>(size));
  name[size - 1] = '\0';
  return result == 0 ? 0 : -1;
}

// The host's IPv4 addresses from the interface list: up, not loopback, in the
// kernel's order.  The host's name is not needed for that.
int ResolveHostAddresses(const char* /*hostName*/, uint8_t (*addresses)[4], int maxCount) {
  if (maxCount > 0 && addresses == nullptr) {
    errno = EINVAL;
    return -1;
  }
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return -1;
  int count = 0;
  for (ifaddrs* it = list; it != nullptr && count < maxCount; it = it->ifa_next) {
    if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) continue;
    if ((it->ifa_flags & IFF_UP) == 0 || (it->ifa_flags & IFF_LOOPBACK) != 0) continue;
    const sockaddr_in* in = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
    std::memcpy(addresses[count], &in->sin_addr, 4);
    ++count;
  }
  freeifaddrs(list);
  return count;
}

SocketHandle OpenDatagramSocket() {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kInvalidSocket;
  // A descriptor number may come back after a close we did not see.
  SetArrivalInterface(fd, 0);
  return fd;
}

int SetOption(SocketHandle socket, int level, int option, const void* value, int width) {
  int fd = DescriptorOf(socket);
  if (value == nullptr || width <= 0) {
    errno = EINVAL;
    return -1;
  }
  const uint8_t* bytes = static_cast<const uint8_t*>(value);
  if (level == kLevelSocket && option == kOptionReuseAddress) {
    int flag = BooleanValue(bytes, width);  // Linux wants an int, whatever width came
    return setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &flag, sizeof flag);
  }
  if (level == kLevelIp) {
    switch (option) {
      case kOptionMulticastLoop: {
        int flag = BooleanValue(bytes, width);
        return setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &flag, sizeof flag);
      }
      case kOptionMulticastInterface: {
        if (width < 4) break;
        in_addr interfaceAddress;
        std::memcpy(&interfaceAddress, bytes, 4);
        return setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &interfaceAddress,
                          sizeof interfaceAddress);
      }
      case kOptionAddMembership: {
        if (width < 8) break;
        ip_mreq membership;
        std::memcpy(&membership.imr_multiaddr, bytes, 4);
        std::memcpy(&membership.imr_interface, bytes + 4, 4);
        return setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership);
      }
      default:
        errno = ENOPROTOOPT;
        return -1;
    }
    errno = EINVAL;
    return -1;
  }
  errno = ENOPROTOOPT;
  return -1;
}

// A socket bound to a unicast address receives no multicast on Linux, so a
// bind to (local address, port) becomes a bind to (any address, port) that
// delivers only what arrives through the interface holding that address:
//
//  - IP_MULTICAST_ALL off: the socket gets group datagrams only for the
//    memberships it joined itself, and a membership names its interface, so
//    the join on the local address (which the protocol makes after the bind)
//    admits the group's datagrams from that interface alone.  Without this
//    the socket would get 224.0.0.1 from every interface, since the host is a
//    member of the all-hosts group everywhere.
//  - SO_BINDTODEVICE to that interface, where permitted (CAP_NET_RAW, or any
//    user on kernels from 5.7 on while the socket is bound to no device; a
//    refusal is ignored).  The kernel's socket lookup then passes over
//    sockets bound to other devices, which matters for unicast: of several
//    sockets sharing the port through SO_REUSEADDR, Linux hands a unicast
//    datagram to one of them only.  Bound to their devices, the socket of
//    the arrival interface is the one chosen.  Two local addresses on one
//    interface share that interface's unicast datagrams the same way (each
//    goes to one of their two sockets, the kernel's choice); both get every
//    group datagram.  Where the device bind is refused, a unicast datagram
//    may go to the socket of another interface and be dropped there by the
//    filter below; group datagrams, what the protocol relies on, are
//    unaffected because every member socket gets its own copy.
//  - IP_PKTINFO on, and the wait and the receive below drop what arrived
//    through another interface, so the socket's readiness reports only
//    datagrams that belong to it whether or not the device bind took.
//
// A bind to a unicast address that no interface holds fails with
// EADDRNOTAVAIL, as it would have bound directly.  Binds to the any, a
// broadcast or a group address are passed through unchanged.
int BindSocket(SocketHandle socket, const Ipv4Endpoint* local) {
  if (local == nullptr) {
    errno = EINVAL;
    return -1;
  }
  int fd = DescriptorOf(socket);
  sockaddr_in address = ToSockaddr(*local);
  if (!IsUnicast(local->address)) {
    return bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  }
  char device[IF_NAMESIZE];
  unsigned interfaceIndex = InterfaceOfAddress(local->address, device);
  if (interfaceIndex == 0) {
    errno = EADDRNOTAVAIL;
    return -1;
  }
  int off = 0;
  int on = 1;
  if (setsockopt(fd, IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off) != 0) return -1;
  if (setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0) return -1;
  (void)setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, device,
                   static_cast<socklen_t>(std::strlen(device)));
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  int result = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  if (result == 0) SetArrivalInterface(fd, interfaceIndex);
  return result;
}

int SendTo(SocketHandle socket, const uint8_t* data, int length, const Ipv4Endpoint* to) {
  if (to == nullptr || length < 0 || (length > 0 && data == nullptr)) {
    errno = EINVAL;
    return -1;
  }
  sockaddr_in destination = ToSockaddr(*to);
  ssize_t sent = sendto(DescriptorOf(socket), data, static_cast<size_t>(length), 0,
                        reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
  return sent < 0 ? -1 : static_cast<int>(sent);
}

// Waits with poll rather than select: select cannot take descriptors past
// FD_SETSIZE.  The result is the wait's own: -1 on error, 0 on time-out,
// positive when the socket holds a datagram that belongs to it.
int WaitReadable(SocketHandle socket, long seconds, long microseconds, int* inReadableSet) {
  int ignored;
  int* inSet = inReadableSet != nullptr ? inReadableSet : &ignored;
  *inSet = 0;
  int fd = DescriptorOf(socket);
  if (fd < 0) {
    errno = EBADF;
    return -1;
  }
  if (seconds < 0 || microseconds < 0) {
    errno = EINVAL;
    return -1;
  }
  // Bounded so that the sum cannot overflow; a billion seconds is forever here.
  int64_t timeout = static_cast<int64_t>(seconds < 1000000000L ? seconds : 1000000000L) *
                        1000000000 +
                    static_cast<int64_t>(microseconds < 1000000000L ? microseconds
                                                                    : 1000000000L) *
                        1000;
  int64_t deadline = MonotonicNanoseconds() + timeout;
  unsigned ownInterface = ArrivalInterfaceOf(fd);
  int discardsAfterDeadline = 0;
  for (;;) {
    int64_t remaining = deadline - MonotonicNanoseconds();
    if (remaining < 0) remaining = 0;
    pollfd entry{fd, POLLIN, 0};
    timespec wait{static_cast<time_t>(remaining / 1000000000),
                  static_cast<long>(remaining % 1000000000)};
    int ready = ppoll(&entry, 1, &wait, nullptr);
    if (ready < 0) {
      if (errno == EINTR) continue;  // the next round waits only the time left
      return -1;
    }
    if (ready == 0) return 0;
    if (entry.revents & POLLNVAL) {
      errno = EBADF;
      return -1;
    }
    // A pending error makes the socket readable too: the receive reports it.
    if (ownInterface == 0 || (entry.revents & POLLIN) == 0) {
      *inSet = 1;
      return ready;
    }
    unsigned arrival = 0;
    PeekOutcome outcome = PeekArrivalInterface(fd, &arrival);
    if (outcome == kPeekFailed || (outcome == kPeekDatagram && arrival == ownInterface)) {
      *inSet = 1;
      return ready;
    }
    if (outcome == kPeekDatagram) DiscardDatagram(fd);  // came through another interface
    if (MonotonicNanoseconds() >= deadline &&
        ++discardsAfterDeadline > kForeignDiscardsAfterDeadline) {
      return 0;
    }
  }
}

// Non-blocking, so that a readiness that went stale never blocks.  MSG_TRUNC
// makes the kernel report a datagram's real length, so a datagram longer
// than size is recognised (and consumed) as a failed receive.
int ReceiveFrom(SocketHandle socket, uint8_t* buffer, int size, Ipv4Endpoint* from) {
  if (size < 0 || (size > 0 && buffer == nullptr)) {
    errno = EINVAL;
    return -1;
  }
  int fd = DescriptorOf(socket);
  unsigned ownInterface = ArrivalInterfaceOf(fd);
  int skipped = 0;
  for (;;) {
    sockaddr_in sender;
    std::memset(&sender, 0, sizeof sender);
    iovec part{buffer, static_cast<size_t>(size)};
    ControlBuffer control;
    msghdr message;
    std::memset(&message, 0, sizeof message);
    message.msg_name = &sender;
    message.msg_namelen = sizeof sender;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control.bytes;
    message.msg_controllen = sizeof control.bytes;
    ssize_t n = recvmsg(fd, &message, MSG_DONTWAIT | MSG_TRUNC);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (ownInterface != 0 && ArrivalInterfaceFromMessage(&message) != ownInterface) {
      if (++skipped > kForeignSkipsPerReceive) {
        errno = EAGAIN;
        return -1;
      }
      continue;  // came through another interface: not this socket's
    }
    if (n > size || (message.msg_flags & MSG_TRUNC) != 0) {
      errno = EMSGSIZE;
      return -1;
    }
    if (from != nullptr) FromSockaddr(sender, from);
    return static_cast<int>(n);
  }
}

void SleepMilliseconds(uint32_t milliseconds) {
  timespec request{static_cast<time_t>(milliseconds / 1000),
                   static_cast<long>(milliseconds % 1000) * 1000000L};
  timespec remaining;
  while (nanosleep(&request, &remaining) != 0 && errno == EINTR) request = remaining;
}

int64_t CurrentTimeSeconds() { return static_cast<int64_t>(std::time(nullptr)); }
int64_t MonotonicMicroseconds() { return MonotonicNanoseconds() / 1000; }

void SeedRandom(uint32_t seed) { PortableSeedRandom(seed); }
int DrawRandom() { return PortableDrawRandom(); }
void ExitProcess(int code) { std::exit(code); }

const SocketLayer kPosixSocketLayer = {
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
    ExitProcess,
};

}  // namespace

const SocketLayer* SystemSocketLayer() { return &kPosixSocketLayer; }

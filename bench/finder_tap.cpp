// A preload library that records, without changing anything, what the finder
// does on its sockets: every request it sends, every datagram its receives
// take off a queue, every readiness wait and every pause, each with the
// monotonic time, and the UDP counters of its network namespace before every
// send and at exit.
// bench/hostile_soak.sh runs quarvex-cli under it to tell how long each
// search turn and each exchange took and which datagrams it read; the finder
// itself prints no counts.
//
//   LD_PRELOAD=.../libbench-finder-tap.so QV_TAP_LOG=FILE quarvex-cli ...
//
// One event a line in FILE, times in nanoseconds of CLOCK_MONOTONIC:
//
//   T S fd length hex           a send; hex: its first bytes
//   T I fd a.b.c.d              IP_MULTICAST_IF set on fd
//   T B fd ifindex              fd bound to the device with that index
//   T R fd n errno trunc ifindex hex
//                               a receive (recvmsg) that takes a datagram:
//                               its result, errno when negative, whether the
//                               datagram was longer than the buffer, the
//                               interface it arrived through and its first
//                               bytes (as many as were copied, 64 at most)
//   T D fd n                    a datagram discarded with recv()
//   T P fd result               a readiness wait (ppoll) returned
//   T Z ms                      a pause (nanosleep)
//   T K in rcvbuf inerrors      Udp InDatagrams, RcvbufErrors, InErrors of
//                               the process's network namespace
//
// Peeks (MSG_PEEK) leave the queue as it was and are not recorded.  Events
// go to a buffer in memory, written out when it fills, every 250 ms and at
// exit, so that recording costs the finder no system call per event; a
// process that dies on a signal loses at most the last 250 ms.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kBufferSize = 8 << 20;
constexpr size_t kLongestEvent = 512;
constexpr size_t kBytesShown = 64;
// Written out at least this often, so that a run killed for overrunning its
// time still leaves nearly all it did.
constexpr long long kFlushEveryNs = 250000000;

char g_buffer[kBufferSize];
size_t g_used = 0;
int g_log = -1;
long long g_flushed = 0;  // when the buffer was last written out

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

long long Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

void Flush() {
  g_flushed = Now();
  size_t done = 0;
  while (g_log >= 0 && done < g_used) {
    ssize_t n = write(g_log, g_buffer + done, g_used - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  g_used = 0;
}

// The log opens at the first event, so that a wrapper the variables reach
// on their way to the finder (env, timeout) never truncates it.
bool Opened() {
  static bool tried = false;
  if (!tried) {
    tried = true;
    const char* path = std::getenv("QV_TAP_LOG");
    if (path != nullptr && *path != '\0') {
      g_log = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    }
  }
  return g_log >= 0;
}

void Record(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Record(const char* format, ...) {
  const int saved = errno;  // the finder looks at errno after the calls we wrap
  if (!Opened()) return;
  if (g_used + kLongestEvent > kBufferSize) Flush();
  int n = std::snprintf(g_buffer + g_used, kLongestEvent, "%lld ", Now());
  va_list arguments;
  va_start(arguments, format);
  n += std::vsnprintf(g_buffer + g_used + n, kLongestEvent - static_cast<size_t>(n), format,
                      arguments);
  va_end(arguments);
  if (n > 0 && static_cast<size_t>(n) < kLongestEvent) g_used += static_cast<size_t>(n);
  if (Now() - g_flushed > kFlushEveryNs) Flush();
  errno = saved;
}

// Lower-case hex of up to kBytesShown bytes into out (room for 2 * 64 + 1).
const char* Hex(const void* data, size_t length, char* out) {
  static const char kDigits[] = "0123456789abcdef";
  const unsigned char* p = static_cast<const unsigned char*>(data);
  if (length > kBytesShown) length = kBytesShown;
  for (size_t i = 0; i < length; ++i) {
    out[2 * i] = kDigits[p[i] >> 4];
    out[2 * i + 1] = kDigits[p[i] & 15];
  }
  out[2 * length] = '\0';
  if (length == 0) std::strcpy(out, "-");
  return out;
}

// The namespace's UDP counters, read from /proc/net/snmp: the second "Udp:"
// line holds the values, in the order the first names them.
void RecordCounters() {
  const int saved = errno;
  if (!Opened()) return;
  int fd = open("/proc/net/snmp", O_RDONLY | O_CLOEXEC);
  char text[8192];
  ssize_t n = fd >= 0 ? read(fd, text, sizeof text - 1) : -1;
  if (fd >= 0) close(fd);
  errno = saved;
  if (n <= 0) return;
  text[n] = '\0';
  const char* names = std::strstr(text, "\nUdp: ");
  const char* values = names ? std::strstr(names + 1, "\nUdp: ") : nullptr;
  if (!values) return;
  long long in = -1, rcvbuf = -1, inErrors = -1;
  char name[64];
  const char* np = names + 6;
  const char* vp = values + 6;
  for (;;) {
    int nameLength = 0;
    int valueLength = 0;
    long long value = 0;
    if (std::sscanf(np, "%63s%n", name, &nameLength) != 1) break;
    if (std::sscanf(vp, "%lld%n", &value, &valueLength) != 1) break;
    if (std::strcmp(name, "InDatagrams") == 0) in = value;
    if (std::strcmp(name, "RcvbufErrors") == 0) rcvbuf = value;
    if (std::strcmp(name, "InErrors") == 0) inErrors = value;
    np += nameLength;
    vp += valueLength;
    if (*np == '\n' || *np == '\0') break;
  }
  Record("K %lld %lld %lld\n", in, rcvbuf, inErrors);
}

unsigned ArrivalInterface(const msghdr* message) {
  if (message->msg_control == nullptr) return 0;
  for (const cmsghdr* c = CMSG_FIRSTHDR(const_cast<msghdr*>(message)); c != nullptr;
       c = CMSG_NXTHDR(const_cast<msghdr*>(message), const_cast<cmsghdr*>(c))) {
    if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
      in_pktinfo info;
      std::memcpy(&info, CMSG_DATA(c), sizeof info);
      return static_cast<unsigned>(info.ipi_ifindex);
    }
  }
  return 0;
}

__attribute__((destructor)) void Close() {
  if (g_log < 0) return;  // nothing was recorded
  RecordCounters();
  Flush();
  if (g_log >= 0) close(g_log);
  g_log = -1;
}

}  // namespace

extern "C" {

ssize_t sendto(int fd, const void* data, size_t length, int flags, const sockaddr* to,
               socklen_t toLength) {
  static auto real = Next<ssize_t (*)(int, const void*, size_t, int, const sockaddr*, socklen_t)>(
      "sendto");
  RecordCounters();
  char hex[2 * kBytesShown + 1];
  Record("S %d %zu %s\n", fd, length, Hex(data, length, hex));
  return real(fd, data, length, flags, to, toLength);
}

int setsockopt(int fd, int level, int option, const void* value, socklen_t length) {
  static auto real = Next<int (*)(int, int, int, const void*, socklen_t)>("setsockopt");
  int result = real(fd, level, option, value, length);
  if (level == IPPROTO_IP && option == IP_MULTICAST_IF && length >= sizeof(in_addr)) {
    const unsigned char* a = static_cast<const unsigned char*>(value);
    Record("I %d %u.%u.%u.%u\n", fd, a[0], a[1], a[2], a[3]);
  } else if (level == SOL_SOCKET && option == SO_BINDTODEVICE && result == 0) {
    char device[IF_NAMESIZE + 1] = {0};
    std::memcpy(device, value, length < IF_NAMESIZE ? length : IF_NAMESIZE);
    Record("B %d %u\n", fd, if_nametoindex(device));
  }
  return result;
}

ssize_t recvmsg(int fd, msghdr* message, int flags) {
  static auto real = Next<ssize_t (*)(int, msghdr*, int)>("recvmsg");
  ssize_t n = real(fd, message, flags);
  if ((flags & MSG_PEEK) == 0) {
    const int error = n < 0 ? errno : 0;
    char hex[2 * kBytesShown + 1] = "-";
    size_t copied = 0;
    if (n > 0 && message->msg_iovlen > 0) {
      copied = static_cast<size_t>(n) < message->msg_iov[0].iov_len ? static_cast<size_t>(n)
                                                                    : message->msg_iov[0].iov_len;
      Hex(message->msg_iov[0].iov_base, copied, hex);
    }
    const int truncated = n >= 0 && (message->msg_flags & MSG_TRUNC) != 0 ? 1 : 0;
    Record("R %d %zd %d %d %u %s\n", fd, n, error, truncated,
           n >= 0 ? ArrivalInterface(message) : 0, hex);
  }
  return n;
}

ssize_t recv(int fd, void* data, size_t length, int flags) {
  static auto real = Next<ssize_t (*)(int, void*, size_t, int)>("recv");
  ssize_t n = real(fd, data, length, flags);
  if ((flags & MSG_PEEK) == 0) Record("D %d %zd\n", fd, n);
  return n;
}

int ppoll(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask) {
  static auto real = Next<int (*)(pollfd*, nfds_t, const timespec*, const sigset_t*)>("ppoll");
  int result = real(fds, count, timeout, mask);
  Record("P %d %d\n", count > 0 ? fds[0].fd : -1, result);
  return result;
}

int nanosleep(const timespec* request, timespec* remaining) {
  static auto real = Next<int (*)(const timespec*, timespec*)>("nanosleep");
  if (request != nullptr) {
    Record("Z %lld\n", static_cast<long long>(request->tv_sec) * 1000 + request->tv_nsec / 1000000);
  }
  return real(request, remaining);
}

}  // extern "C"

// The socket loop of recorder-sim on Windows Sockets.
//
// Windows has no arrival interface on a plain receive, but a datagram socket
// bound to a unicast address of the host and joined to the group on it
// receives the group's datagrams that arrive through that address's
// interface (under Wine too).  So each served interface gets a socket of its
// own, bound to (its address, 13579): the socket that hears a request tells
// where it came in, and the answers go out of that same socket, whose
// multicast interface is that address.

#include "tools/recorder_sim/recorder_server.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/http_page_server.h"
#include "protocol/wire_format.h"

namespace recorder_sim {

namespace {

// An answer waiting for its time to go out.
struct PendingAnswer {
  size_t socketIndex;  // the socket the request came in on, and so where it goes out
  std::vector<uint8_t> bytes;
};

// Bounds of what one process holds or reads at a time, whatever the network
// sends: the requests of the finder are a few dozen bytes.
constexpr size_t kRequestBufferSize = 65536;
constexpr int kRequestsPerWakeUp = 64;
constexpr size_t kMaxPendingAnswers = 100000;
// Answers sent before the loop looks again for requests and the stop, so
// that a large burst neither starves the reading nor delays the stop for long.
constexpr int kAnswersPerTurn = 1024;
// The longest wait: a console stop request only sets a flag, which the loop
// sees after at most this long.
constexpr int64_t kLongestWaitNs = 100 * 1000000LL;
// The interface list is asked for with a buffer of this size first and
// grown as the system says, up to the bound.
constexpr ULONG kFirstAdapterBuffer = 16 * 1024;
constexpr ULONG kMaxAdapterBuffer = 4 * 1024 * 1024;

std::atomic<bool> g_stopRequested{false};

// Runs on a thread of its own that the console starts: Ctrl+C, Ctrl+Break
// and the closing of the console window ask for a stop.
BOOL WINAPI RequestStop(DWORD) {
  g_stopRequested = true;
  return TRUE;
}

bool StartSockets() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

std::string ErrorText(int code) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length > 0 && text != nullptr ? std::string(text, length) : std::string();
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  if (message.empty()) message = "error " + std::to_string(code);
  return message;
}

std::string Utf8(const wchar_t* text) {
  if (text == nullptr || *text == L'\0') return std::string();
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return std::string();
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], size, nullptr, nullptr);
  out.resize(static_cast<size_t>(size - 1));
  return out;
}

bool ParseDotted(const std::string& text, in_addr* address) {
  unsigned a, b, c, d;
  char rest;
  if (std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &rest) != 4 || a > 255 ||
      b > 255 || c > 255 || d > 255) {
    return false;
  }
  const uint8_t bytes[4] = {static_cast<uint8_t>(a), static_cast<uint8_t>(b),
                            static_cast<uint8_t>(c), static_cast<uint8_t>(d)};
  std::memcpy(&address->s_addr, bytes, 4);
  return true;
}

in_addr GroupAddress() {
  in_addr group{};
  ParseDotted(wire::kGroupAddress, &group);
  return group;
}

sockaddr_in GroupEndpoint() {
  sockaddr_in group{};
  group.sin_family = AF_INET;
  group.sin_port = htons(wire::kPort);
  group.sin_addr = GroupAddress();
  return group;
}

// Interfaces that are up, hold an IPv4 address and are not loopback, in the
// system's order, one entry per interface with its first IPv4 address; only
// the one holding `only` (with that address) when that is given.
std::vector<ServedInterface> ListInterfaces(const std::string& only) {
  std::vector<ServedInterface> served;
  in_addr wanted{};
  const bool restricted = !only.empty();
  if (restricted && !ParseDotted(only, &wanted)) return served;
  const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  std::vector<unsigned char> buffer(kFirstAdapterBuffer);
  ULONG size = static_cast<ULONG>(buffer.size());
  ULONG result = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < 4; ++attempt) {
    size = static_cast<ULONG>(buffer.size());
    result = GetAdaptersAddresses(AF_INET, flags, nullptr,
                                  reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    if (result != ERROR_BUFFER_OVERFLOW || size > kMaxAdapterBuffer) break;
    buffer.resize(size);
  }
  if (result != NO_ERROR) {
    std::fprintf(stderr, "recorder-sim: cannot list the interfaces: %s\n",
                 ErrorText(static_cast<int>(result)).c_str());
    return served;
  }
  for (const IP_ADAPTER_ADDRESSES* adapter =
           reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data());
       adapter != nullptr; adapter = adapter->Next) {
    if (!restricted && (adapter->OperStatus != IfOperStatusUp ||
                        adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK)) {
      continue;
    }
    for (const IP_ADAPTER_UNICAST_ADDRESS* unicast = adapter->FirstUnicastAddress;
         unicast != nullptr; unicast = unicast->Next) {
      const sockaddr* address = unicast->Address.lpSockaddr;
      if (address == nullptr || address->sa_family != AF_INET) continue;
      const in_addr value = reinterpret_cast<const sockaddr_in*>(address)->sin_addr;
      if (restricted && value.s_addr != wanted.s_addr) continue;
      std::string name = Utf8(adapter->FriendlyName);
      if (name.empty()) name = adapter->AdapterName != nullptr ? adapter->AdapterName : "?";
      served.push_back(ServedInterface{static_cast<unsigned>(adapter->IfIndex), name, value});
      break;  // the interface's first IPv4 address (or the one asked for)
    }
  }
  return served;
}

// The page a browser opened on any of the recorders shows: each recorder of
// the process with its present name, address and model.
std::string FleetPage(const std::vector<sim::Recorder>& fleet) {
  const std::string title = fleet.size() == 1 ? fleet.front().settings().name
                                              : std::to_string(fleet.size()) + " recorders";
  std::string page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" +
                     EscapeHtml(title) + "</title></head>\n<body>\n<h1>" + EscapeHtml(title) +
                     "</h1>\n<table>\n<tr><th>Name</th><th>Address</th><th>Model</th></tr>\n";
  for (const sim::Recorder& recorder : fleet) {
    const sim::RecorderSettings& settings = recorder.settings();
    page += "<tr><td>" + EscapeHtml(settings.name) + "</td><td>" + EscapeHtml(settings.address) +
            "</td><td>" + EscapeHtml(settings.model) + "</td></tr>\n";
  }
  page += "</table>\n</body></html>\n";
  return page;
}

// Windows gives socket handles whose significant part fits 32 bits, so they
// go through the header's int whole (as the page server keeps them).
int AsHandle(SOCKET s) { return s == INVALID_SOCKET ? -1 : static_cast<int>(s); }

bool SetIpOption(SOCKET s, int option, DWORD value) {
  return setsockopt(s, IPPROTO_IP, option, reinterpret_cast<const char*>(&value),
                    sizeof value) == 0;
}

bool SetNonBlocking(SOCKET s) {
  u_long on = 1;
  return ioctlsocket(s, FIONBIO, &on) == 0;
}

// The socket of one served interface: bound to (its address, 13579), a
// member of the group there, sending to the group through it.  Loopback is
// off on it both as the receiver (where Windows applies the option) and as
// the sender (where Linux, under Wine, applies it): the recorders never hear
// their own answers.
SOCKET OpenInterfaceSocket(const ServedInterface& s) {
  const SOCKET fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (fd == INVALID_SOCKET) {
    Fail("cannot open a datagram socket");
    return INVALID_SOCKET;
  }
  BOOL on = TRUE;
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on) !=
          0 ||
      !SetIpOption(fd, IP_MULTICAST_LOOP, 0) || !SetNonBlocking(fd)) {
    Fail("cannot configure the socket");
    closesocket(fd);
    return INVALID_SOCKET;
  }
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(wire::kPort);
  local.sin_addr = s.address;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    const std::string what = "cannot bind " + AddressText(s.address) + " port 13579";
    Fail(what.c_str());
    closesocket(fd);
    return INVALID_SOCKET;
  }
  ip_mreq membership{};
  membership.imr_multiaddr = GroupAddress();
  membership.imr_interface = s.address;
  if (setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, reinterpret_cast<const char*>(&membership),
                 sizeof membership) != 0) {
    const std::string what = "cannot join " + std::string(wire::kGroupAddress) + " on " + s.name;
    Fail(what.c_str());
    closesocket(fd);
    return INVALID_SOCKET;
  }
  // The interface as an address, in network order, as Windows takes it.
  if (setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, reinterpret_cast<const char*>(&s.address),
                 sizeof s.address) != 0) {
    const std::string what = "cannot send to the group through " + s.name;
    Fail(what.c_str());
    closesocket(fd);
    return INVALID_SOCKET;
  }
  return fd;
}

class Server {
 public:
  Server(ServerOptions& options, std::mutex& fleetMutex, std::vector<ServedInterface> served,
         std::vector<SOCKET> sockets)
      : options_(options),
        fleetMutex_(fleetMutex),
        served_(std::move(served)),
        sockets_(std::move(sockets)) {}

  int Run() {
    while (!StopRequested()) {
      SendDueAnswers();
      int64_t wait = kLongestWaitNs;
      if (!pending_.empty()) {
        int64_t left = pending_.begin()->first - NowNanoseconds();
        if (left < 0) left = 0;
        if (left < wait) wait = left;
      }
      fd_set readable;
      FD_ZERO(&readable);
      for (SOCKET s : sockets_) FD_SET(s, &readable);
      // Rounded up, so that an answer is never sent before its time.
      const int64_t micros = (wait + 999) / 1000;
      timeval timeout{static_cast<long>(micros / 1000000), static_cast<long>(micros % 1000000)};
      const int ready = select(0, &readable, nullptr, nullptr, &timeout);
      if (ready == SOCKET_ERROR) {
        if (WSAGetLastError() == WSAEINTR) continue;
        Fail("waiting for requests failed");
        return kExitRuntimeFailure;
      }
      if (ready <= 0) continue;
      for (size_t i = 0; i < sockets_.size(); ++i) {
        if (FD_ISSET(sockets_[i], &readable)) ReadRequests(i);
      }
    }
    return 0;
  }

 private:
  void ReadRequests(size_t index) {
    for (int n = 0; n < kRequestsPerWakeUp; ++n) {
      sockaddr_in sender{};
      int senderSize = sizeof sender;
      const int length = recvfrom(sockets_[index], reinterpret_cast<char*>(buffer_.data()),
                                  static_cast<int>(buffer_.size()), 0,
                                  reinterpret_cast<sockaddr*>(&sender), &senderSize);
      if (length == SOCKET_ERROR) {
        // Larger than any request (its rest is dropped), or a report of an
        // earlier send: read past it.  Anything else: the queue is empty.
        const int error = WSAGetLastError();
        if (error == WSAEMSGSIZE || error == WSAECONNRESET || error == WSAEINTR) continue;
        return;
      }
      Answer(buffer_.data(), static_cast<size_t>(length), index, sender);
    }
  }

  void Answer(const uint8_t* request, size_t length, size_t index, const sockaddr_in& sender) {
    const int64_t now = NowNanoseconds();
    // The model times its login window on this clock.
    const uint64_t nowMs = static_cast<uint64_t>(now / 1000000);
    size_t queued = 0;
    size_t dropped = 0;
    // A change of address shows on the web page, which is made on the page
    // server's thread.
    std::lock_guard<std::mutex> lock(fleetMutex_);
    // Each recorder of the fleet keeps its own settings and login state; a
    // login or a change names one of them by its DeviceKey.
    for (sim::Recorder& recorder : options_.fleet) {
      for (sim::Datagram& datagram : recorder.HandleRequest(request, length, nowMs)) {
        if (pending_.size() >= kMaxPendingAnswers) {
          ++dropped;
          continue;
        }
        // Equal due times keep the order in which the answers were made.
        pending_.emplace(now + static_cast<int64_t>(datagram.delayMs) * 1000000,
                         PendingAnswer{index, std::move(datagram.bytes)});
        ++queued;
      }
    }
    // Only requests: the answers of other recorders on the link, and a flood,
    // would bury them.
    const bool isRequest = length > 0 && (request[0] == wire::kSearchRequest ||
                                           request[0] == wire::kLoginRequest ||
                                           request[0] == wire::kSetRequest);
    if (options_.verbose && isRequest) {
      std::fprintf(stderr, "recorder-sim: %u-byte request type 0x%02x from %s:%u on %s: %u answers",
                   static_cast<unsigned>(length), length > 0 ? request[0] : 0,
                   AddressText(sender.sin_addr).c_str(),
                   static_cast<unsigned>(ntohs(sender.sin_port)), served_[index].name.c_str(),
                   static_cast<unsigned>(queued));
      if (dropped > 0) {
        std::fprintf(stderr, ", %u dropped (too many pending)", static_cast<unsigned>(dropped));
      }
      std::fprintf(stderr, "\n");
    }
  }

  void SendDueAnswers() {
    const int64_t now = NowNanoseconds();
    const sockaddr_in group = GroupEndpoint();
    for (int sent = 0; sent < kAnswersPerTurn && !pending_.empty() &&
                       pending_.begin()->first <= now;
         ++sent) {
      const PendingAnswer& answer = pending_.begin()->second;
      const int result =
          sendto(sockets_[answer.socketIndex], reinterpret_cast<const char*>(answer.bytes.data()),
                 static_cast<int>(answer.bytes.size()), 0,
                 reinterpret_cast<const sockaddr*>(&group), sizeof group);
      // A lost answer is what a real recorder's would be too; say so and go on.
      if (result == SOCKET_ERROR && options_.verbose) Fail("an answer did not go out");
      pending_.erase(pending_.begin());
    }
  }

  ServerOptions& options_;
  std::mutex& fleetMutex_;
  std::vector<ServedInterface> served_;
  std::vector<SOCKET> sockets_;  // one per served interface, in the same order
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(kRequestBufferSize);
  std::multimap<int64_t, PendingAnswer> pending_;  // by due time (monotonic, ns)
};

}  // namespace

int64_t NowNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string AddressText(const in_addr& address) {
  uint8_t bytes[4];
  std::memcpy(bytes, &address.s_addr, 4);
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
  return text;
}

// Here the reason is the last Windows Sockets error.
void Fail(const char* what) {
  std::fprintf(stderr, "recorder-sim: %s: %s\n", what, ErrorText(WSAGetLastError()).c_str());
}

int FindServedInterfaces(const std::string& only, std::vector<ServedInterface>* served) {
  if (!StartSockets()) {
    std::fprintf(stderr, "recorder-sim: Windows Sockets did not start\n");
    return kExitRuntimeFailure;
  }
  *served = ListInterfaces(only);
  if (!served->empty()) return 0;
  if (!only.empty()) {
    std::fprintf(stderr, "recorder-sim: no interface holds the address %s\n", only.c_str());
    return kExitBadArguments;
  }
  std::fprintf(stderr, "recorder-sim: no interface to serve (none up with an IPv4 address)\n");
  return kExitRuntimeFailure;
}

// The flood's socket: port 13579 on every address, as a recorder's datagrams
// come from it, and a member of the group on each served interface, so that
// it hears the request that may start the flood.  Windows reports no arrival
// interface here; the recorders use a socket per interface instead.
int OpenServerSocket(const std::vector<ServedInterface>& served) {
  if (!StartSockets()) {
    std::fprintf(stderr, "recorder-sim: Windows Sockets did not start\n");
    return -1;
  }
  const SOCKET fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (fd == INVALID_SOCKET) {
    Fail("cannot open a datagram socket");
    return -1;
  }
  BOOL on = TRUE;
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on) !=
          0 ||
      !SetIpOption(fd, IP_MULTICAST_LOOP, 0) || !SetNonBlocking(fd)) {
    Fail("cannot configure the socket");
    closesocket(fd);
    return -1;
  }
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(wire::kPort);
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    Fail("cannot bind port 13579");
    closesocket(fd);
    return -1;
  }
  for (const ServedInterface& s : served) {
    ip_mreq membership{};
    membership.imr_multiaddr = GroupAddress();
    membership.imr_interface = s.address;
    if (setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, reinterpret_cast<const char*>(&membership),
                   sizeof membership) != 0) {
      const std::string what = "cannot join " + std::string(wire::kGroupAddress) + " on " + s.name;
      Fail(what.c_str());
      closesocket(fd);
      return -1;
    }
  }
  return AsHandle(fd);
}

// Windows has no signal masks: the console's stop requests (Ctrl+C,
// Ctrl+Break, the window closed) set the flag, and the loops wait at most a
// short while before they look at it.  The mask is left as it is.
void BlockStopSignals(sigset_t*) { SetConsoleCtrlHandler(RequestStop, TRUE); }

bool StopRequested() { return g_stopRequested.load(); }

int RunRecorderServer(ServerOptions& options) {
  std::vector<ServedInterface> served;
  if (int failure = FindServedInterfaces(options.interfaceAddress, &served)) return failure;

  BlockStopSignals(nullptr);

  // The page listens before the datagram sockets are bound: once the port
  // shows as bound the page is there too, or has been warned about.
  std::mutex fleetMutex;
  HttpPageServer pages([&](const std::string&) {
    std::lock_guard<std::mutex> lock(fleetMutex);
    return FleetPage(options.fleet);
  });
  bool serving = false;
  if (options.httpPort != 0) {
    serving = pages.Start("0.0.0.0", static_cast<uint16_t>(options.httpPort));
    // Only the page is lost; the recorders answer all the same.
    if (!serving) {
      std::fprintf(stderr, "recorder-sim: warning: no web page: %s\n", pages.error().c_str());
    }
  }

  std::vector<SOCKET> sockets;
  for (const ServedInterface& s : served) {
    const SOCKET fd = OpenInterfaceSocket(s);
    if (fd == INVALID_SOCKET) {
      for (SOCKET open : sockets) closesocket(open);
      pages.Stop();
      return kExitRuntimeFailure;
    }
    sockets.push_back(fd);
  }

  std::printf("recorder-sim: %u recorder%s on port %u, group %s joined on",
              static_cast<unsigned>(options.fleet.size()), options.fleet.size() == 1 ? "" : "s",
              static_cast<unsigned>(wire::kPort), wire::kGroupAddress);
  for (const ServedInterface& s : served) {
    std::printf(" %s (%s)", s.name.c_str(), AddressText(s.address).c_str());
  }
  if (serving) std::printf(", web page on TCP port %u", static_cast<unsigned>(pages.port()));
  std::printf("\n");
  std::fflush(stdout);

  Server server(options, fleetMutex, std::move(served), sockets);
  const int status = server.Run();
  pages.Stop();
  for (SOCKET s : sockets) closesocket(s);
  return status;
}

}  // namespace recorder_sim

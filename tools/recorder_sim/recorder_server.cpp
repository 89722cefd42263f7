#include "tools/recorder_sim/recorder_server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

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
  unsigned interfaceIndex;  // where the request came in, and so where it goes out
  std::vector<uint8_t> bytes;
};

// Bounds of what one process holds or reads at a time, whatever the network
// sends: the requests of the finder are a few dozen bytes.
constexpr size_t kRequestBufferSize = 65536;
constexpr int kRequestsPerWakeUp = 64;
constexpr size_t kMaxPendingAnswers = 100000;
// Answers sent before the loop looks again for requests and signals, so that
// a large burst neither starves the reading nor delays the stop for long.
constexpr int kAnswersPerTurn = 1024;

volatile sig_atomic_t g_stopRequested = 0;

void RequestStop(int) { g_stopRequested = 1; }

}  // namespace

int64_t NowNanoseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::string AddressText(const in_addr& address) {
  char text[INET_ADDRSTRLEN] = {0};
  inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

void Fail(const char* what) {
  std::fprintf(stderr, "recorder-sim: %s: %s\n", what, std::strerror(errno));
}

namespace {

// Interfaces that are up, hold an IPv4 address and are not loopback, in the
// kernel's order, one entry per interface; only the one holding `only` when
// that is given.
std::vector<ServedInterface> ListInterfaces(const std::string& only) {
  std::vector<ServedInterface> served;
  in_addr wanted{};
  bool restricted = !only.empty();
  if (restricted && inet_pton(AF_INET, only.c_str(), &wanted) != 1) return served;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return served;
  for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
    if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) continue;
    const in_addr address = reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr;
    if (restricted) {
      if (address.s_addr != wanted.s_addr) continue;
    } else if ((it->ifa_flags & IFF_UP) == 0 || (it->ifa_flags & IFF_LOOPBACK) != 0) {
      continue;
    }
    std::string device = it->ifa_name;
    device = device.substr(0, device.find(':'));  // an address label names its device
    unsigned index = if_nametoindex(device.c_str());
    if (index == 0) continue;
    bool known = false;
    for (const ServedInterface& s : served) known = known || s.index == index;
    if (!known) served.push_back(ServedInterface{index, device, address});
  }
  freeifaddrs(list);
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

const ServedInterface* FindServed(const std::vector<ServedInterface>& served, unsigned index) {
  for (const ServedInterface& s : served) {
    if (s.index == index) return &s;
  }
  return nullptr;
}

}  // namespace

// One socket both listens and answers.  It joins the group on each served
// interface before it binds, so that it is complete once the port shows as
// bound.  With IP_MULTICAST_ALL off it hears the group only where it joined
// (the host is a member of 224.0.0.1 on every interface), and IP_PKTINFO
// tells through which interface each request came in.
int OpenServerSocket(const std::vector<ServedInterface>& served) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    Fail("cannot open a datagram socket");
    return -1;
  }
  int on = 1;
  int off = 0;
  // Loopback off: the recorders never hear their own answers to the group.
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      setsockopt(fd, IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off) != 0 ||
      setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0 ||
      setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &off, sizeof off) != 0) {
    Fail("cannot configure the socket");
    close(fd);
    return -1;
  }
  in_addr group{};
  inet_pton(AF_INET, wire::kGroupAddress, &group);
  for (const ServedInterface& s : served) {
    ip_mreqn membership{};
    membership.imr_multiaddr = group;
    membership.imr_address = s.address;
    membership.imr_ifindex = static_cast<int>(s.index);
    if (setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) != 0) {
      std::string what = "cannot join " + std::string(wire::kGroupAddress) + " on " + s.name;
      Fail(what.c_str());
      close(fd);
      return -1;
    }
  }
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(wire::kPort);
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    Fail("cannot bind port 13579");
    close(fd);
    return -1;
  }
  return fd;
}

namespace {

union ControlBuffer {
  cmsghdr align;
  unsigned char bytes[CMSG_SPACE(sizeof(in_pktinfo)) + 64];
};

// Sends one answer to the group through the given interface: the interface
// in IP_PKTINFO overrides the socket's multicast interface for this datagram.
void SendToGroup(int fd, const PendingAnswer& answer, bool verbose) {
  sockaddr_in group{};
  group.sin_family = AF_INET;
  group.sin_port = htons(wire::kPort);
  inet_pton(AF_INET, wire::kGroupAddress, &group.sin_addr);
  iovec part{const_cast<uint8_t*>(answer.bytes.data()), answer.bytes.size()};
  ControlBuffer control;
  std::memset(&control, 0, sizeof control);
  msghdr message{};
  message.msg_name = &group;
  message.msg_namelen = sizeof group;
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control.bytes;
  message.msg_controllen = CMSG_SPACE(sizeof(in_pktinfo));
  cmsghdr* c = CMSG_FIRSTHDR(&message);
  c->cmsg_level = IPPROTO_IP;
  c->cmsg_type = IP_PKTINFO;
  c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
  in_pktinfo info{};
  info.ipi_ifindex = static_cast<int>(answer.interfaceIndex);
  std::memcpy(CMSG_DATA(c), &info, sizeof info);
  while (sendmsg(fd, &message, 0) < 0) {
    if (errno == EINTR) continue;
    // A lost answer is what a real recorder's would be too; say so and go on.
    if (verbose) Fail("an answer did not go out");
    return;
  }
}

class Server {
 public:
  Server(ServerOptions& options, std::mutex& fleetMutex, std::vector<ServedInterface> served,
         int fd)
      : options_(options), fleetMutex_(fleetMutex), served_(std::move(served)), fd_(fd) {}

  int Run(const sigset_t& waitMask) {
    while (!StopRequested()) {
      SendDueAnswers();
      pollfd entry{fd_, POLLIN, 0};
      timespec wait{};
      timespec* timeout = nullptr;  // nothing pending: wait for a request or a signal
      if (!pending_.empty()) {
        int64_t left = pending_.begin()->first - NowNanoseconds();
        if (left < 0) left = 0;
        wait.tv_sec = static_cast<time_t>(left / 1000000000);
        wait.tv_nsec = static_cast<long>(left % 1000000000);
        timeout = &wait;
      }
      // The signals are blocked except during the wait, so a stop cannot slip
      // in between the test of the flag and the wait.
      int ready = ppoll(&entry, 1, timeout, &waitMask);
      if (ready < 0) {
        if (errno == EINTR) continue;
        Fail("waiting for requests failed");
        return kExitRuntimeFailure;
      }
      if (ready > 0 && (entry.revents & POLLIN) != 0) ReadRequests();
    }
    return 0;
  }

 private:
  void ReadRequests() {
    for (int n = 0; n < kRequestsPerWakeUp; ++n) {
      sockaddr_in sender{};
      iovec part{buffer_.data(), buffer_.size()};
      ControlBuffer control;
      msghdr message{};
      message.msg_name = &sender;
      message.msg_namelen = sizeof sender;
      message.msg_iov = &part;
      message.msg_iovlen = 1;
      message.msg_control = control.bytes;
      message.msg_controllen = sizeof control.bytes;
      ssize_t length = recvmsg(fd_, &message, MSG_DONTWAIT);
      if (length < 0) {
        if (errno == EINTR) continue;
        return;  // the queue is empty (or holds an error, which is dropped by reading it)
      }
      if ((message.msg_flags & MSG_TRUNC) != 0) continue;  // larger than any request
      unsigned arrival = 0;
      for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
          in_pktinfo info;
          std::memcpy(&info, CMSG_DATA(c), sizeof info);
          arrival = static_cast<unsigned>(info.ipi_ifindex);
        }
      }
      const ServedInterface* through = FindServed(served_, arrival);
      if (through == nullptr) continue;  // came through an interface we do not serve
      Answer(buffer_.data(), static_cast<size_t>(length), *through, sender);
    }
  }

  void Answer(const uint8_t* request, size_t length, const ServedInterface& through,
              const sockaddr_in& sender) {
    int64_t now = NowNanoseconds();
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
                         PendingAnswer{through.index, std::move(datagram.bytes)});
        ++queued;
      }
    }
    // Only requests: the answers of other recorders on the link, and a flood,
    // would bury them.
    const bool isRequest = length > 0 && (request[0] == wire::kSearchRequest ||
                                           request[0] == wire::kLoginRequest ||
                                           request[0] == wire::kSetRequest);
    if (options_.verbose && isRequest) {
      std::fprintf(stderr, "recorder-sim: %zu-byte request type 0x%02x from %s:%u on %s: %zu answers",
                   length, length > 0 ? request[0] : 0, AddressText(sender.sin_addr).c_str(),
                   static_cast<unsigned>(ntohs(sender.sin_port)), through.name.c_str(), queued);
      if (dropped > 0) std::fprintf(stderr, ", %zu dropped (too many pending)", dropped);
      std::fprintf(stderr, "\n");
    }
  }

  void SendDueAnswers() {
    int64_t now = NowNanoseconds();
    for (int sent = 0; sent < kAnswersPerTurn && !pending_.empty() &&
                       pending_.begin()->first <= now;
         ++sent) {
      SendToGroup(fd_, pending_.begin()->second, options_.verbose);
      pending_.erase(pending_.begin());
    }
  }

  ServerOptions& options_;
  std::mutex& fleetMutex_;
  std::vector<ServedInterface> served_;
  int fd_;
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(kRequestBufferSize);
  std::multimap<int64_t, PendingAnswer> pending_;  // by due time (monotonic, ns)
};

}  // namespace

int FindServedInterfaces(const std::string& only, std::vector<ServedInterface>* served) {
  *served = ListInterfaces(only);
  if (!served->empty()) return 0;
  if (!only.empty()) {
    std::fprintf(stderr, "recorder-sim: no interface holds the address %s\n", only.c_str());
    return kExitBadArguments;
  }
  std::fprintf(stderr, "recorder-sim: no interface to serve (none up with an IPv4 address)\n");
  return kExitRuntimeFailure;
}

void BlockStopSignals(sigset_t* waitMask) {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  sigprocmask(SIG_BLOCK, &stopSignals, waitMask);
  sigdelset(waitMask, SIGTERM);
  sigdelset(waitMask, SIGINT);
  struct sigaction action {};
  action.sa_handler = RequestStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

bool StopRequested() { return g_stopRequested != 0; }

int RunRecorderServer(ServerOptions& options) {
  std::vector<ServedInterface> served;
  if (int failure = FindServedInterfaces(options.interfaceAddress, &served)) return failure;

  // SIGTERM and SIGINT end the loop; they are taken only inside its wait.
  sigset_t waitMask;
  BlockStopSignals(&waitMask);

  // The page server's thread starts with the stop signals blocked, so they
  // still reach the loop's wait.  It listens before the datagram socket is
  // bound: once that port shows as bound the page is there too, or has been
  // warned about.
  std::mutex fleetMutex;
  HttpPageServer pages([&](const std::string&) {
    std::lock_guard<std::mutex> lock(fleetMutex);
    return FleetPage(options.fleet);
  });
  bool serving = false;
  if (options.httpPort != 0) {
    serving = pages.Start("0.0.0.0", static_cast<uint16_t>(options.httpPort));
    // Only the page is lost; the recorders answer all the same.
    if (!serving) std::fprintf(stderr, "recorder-sim: warning: no web page: %s\n", pages.error().c_str());
  }

  int fd = OpenServerSocket(served);
  if (fd < 0) return kExitRuntimeFailure;

  std::printf("recorder-sim: %zu recorder%s on port %u, group %s joined on", options.fleet.size(),
              options.fleet.size() == 1 ? "" : "s", static_cast<unsigned>(wire::kPort),
              wire::kGroupAddress);
  for (const ServedInterface& s : served) {
    std::printf(" %s (%s)", s.name.c_str(), AddressText(s.address).c_str());
  }
  if (serving) std::printf(", web page on TCP port %u", static_cast<unsigned>(pages.port()));
  std::printf("\n");
  std::fflush(stdout);

  Server server(options, fleetMutex, std::move(served), fd);
  int status = server.Run(waitMask);
  pages.Stop();
  close(fd);
  return status;
}

}  // namespace recorder_sim

// The flood of recorder-sim on Windows Sockets: the same mix of datagrams as
// flood.cpp, sent with a plain sendto loop (Windows has no batch send for
// datagrams), and the same summary at the end.

#include "tools/recorder_sim/flood.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "protocol/wire_format.h"
#include "tools/recorder_sim/flood_mix.h"
#include "tools/recorder_sim/recorder_server.h"

namespace recorder_sim {

namespace {

using namespace flood_mix;

// Reads what the group brings until a request of the given type arrives (1),

SOCKET AsSocket(int handle) { return static_cast<SOCKET>(static_cast<unsigned>(handle)); }

// The longest wait: a console stop request only sets a flag, which the loops
// see after at most this long.
constexpr int64_t kLongestWaitNs = 100 * 1000000LL;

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

// Reads what the group brings until a request of the given type arrives (1),
// the time is up or a stop is requested (0), or the wait fails (-1).  The
// socket does not block.
int WaitForRequest(SOCKET fd, uint8_t type, int64_t deadline) {
  std::vector<uint8_t> buffer(kReadBufferSize);
  while (!StopRequested()) {
    int64_t left = deadline - NowNanoseconds();
    if (left <= 0) return 0;
    if (left > kLongestWaitNs) left = kLongestWaitNs;
    const int64_t micros = (left + 999) / 1000;
    timeval wait{static_cast<long>(micros / 1000000), static_cast<long>(micros % 1000000)};
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd, &readable);
    const int ready = select(0, &readable, nullptr, nullptr, &wait);
    if (ready == SOCKET_ERROR) {
      if (WSAGetLastError() == WSAEINTR) continue;
      Fail("waiting for a request failed");
      return -1;
    }
    for (int n = 0; ready > 0 && n < kReadsPerWakeUp; ++n) {
      const int length = recv(fd, reinterpret_cast<char*>(buffer.data()),
                              static_cast<int>(buffer.size()), 0);
      if (length == SOCKET_ERROR) {
        const int error = WSAGetLastError();
        if (error == WSAEMSGSIZE || error == WSAECONNRESET || error == WSAEINTR) continue;
        break;  // the queue is empty
      }
      if (length >= static_cast<int>(wire::kSearchRequestLength) && buffer[0] == type) return 1;
    }
  }
  return 0;
}

// Windows takes the interface as its address, in network order.
bool SelectFloodInterface(SOCKET fd, const ServedInterface& through) {
  return setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, reinterpret_cast<const char*>(&through.address),
                    sizeof through.address) == 0;
}

struct FloodCounts {
  uint64_t sent[kKinds] = {};
  uint64_t bytes = 0;
  uint64_t notSent = 0;
  int lastError = 0;  // a Windows Sockets error
};

void PrintCounts(const FloodCounts& counts, const std::vector<Kind>& kinds, double seconds,
                 const std::string& through) {
  uint64_t total = 0;
  for (uint64_t n : counts.sent) total += n;
  std::printf("recorder-sim: flood: %llu datagrams (%.1f MB) in %.3f s through %s, %.0f a second:",
              static_cast<unsigned long long>(total), static_cast<double>(counts.bytes) / 1e6,
              seconds, through.c_str(), seconds > 0 ? static_cast<double>(total) / seconds : 0.0);
  for (size_t k = 0; k < kinds.size(); ++k) {
    std::printf("%s %llu %s", k == 0 ? "" : ",",
                static_cast<unsigned long long>(counts.sent[kinds[k]]),
                kKindDescriptions[kinds[k]]);
  }
  std::printf("; %llu not sent", static_cast<unsigned long long>(counts.notSent));
  if (counts.notSent > 0) std::printf(" (last error: %s)", ErrorText(counts.lastError).c_str());
  std::printf("\n");
  std::fflush(stdout);
}

// Sleeps until the monotonic time `when`, but never past the stop check's
// interval.
void SleepUntil(int64_t when) {
  int64_t left = when - NowNanoseconds();
  if (left <= 0) return;
  if (left > kLongestWaitNs) left = kLongestWaitNs;
  Sleep(static_cast<DWORD>((left + 999999) / 1000000));
}

}  // namespace

const std::vector<std::string>& FloodKindNames() {
  static const std::vector<std::string> names = {
      "search-reply", "login-reply", "set-reply", "truncated", "oversized", "random",
      "huge-name-length"};
  return names;
}

int RunFlood(const FloodOptions& options) {
  const int64_t started = NowNanoseconds();
  std::vector<Kind> kinds;
  for (int k = 0; k < kKinds; ++k) {
    bool wanted = options.kinds.empty();
    for (const std::string& name : options.kinds) wanted = wanted || name == FloodKindNames()[k];
    if (wanted) kinds.push_back(static_cast<Kind>(k));
  }
  if (kinds.empty()) {
    std::fprintf(stderr, "recorder-sim: no known kind of datagram to flood with\n");
    return kExitBadArguments;
  }
  auto kindOfSlot = [&kinds](int slot) { return kinds[static_cast<size_t>(slot) % kinds.size()]; };
  const int64_t deadline = started + static_cast<int64_t>(options.seconds) * 1000000000;
  std::vector<ServedInterface> served;
  if (int failure = FindServedInterfaces(options.interfaceAddress, &served)) return failure;

  BlockStopSignals(nullptr);

  // The socket of a recorder: its datagrams come from port 13579 as a
  // recorder's do, and it hears the requests that may start the flood.
  const int handle = OpenServerSocket(served);
  if (handle < 0) return kExitRuntimeFailure;
  const SOCKET fd = AsSocket(handle);
  std::string through;
  for (const ServedInterface& s : served) {
    through += (through.empty() ? "" : ", ") + s.name + " (" + AddressText(s.address) + ")";
  }
  std::printf("recorder-sim: flood to %s port %u through %s, for %u s at most", wire::kGroupAddress,
              static_cast<unsigned>(wire::kPort), through.c_str(), options.seconds);
  if (options.rate != 0) std::printf(", %u datagrams a second", options.rate);
  if (options.afterRequest != 0) {
    std::printf(", from the first %s heard", RequestName(options.afterRequest));
  }
  std::printf("\n");
  std::fflush(stdout);

  if (options.afterRequest != 0) {
    const int heard = WaitForRequest(fd, options.afterRequest, deadline);
    if (heard < 0) {
      closesocket(fd);
      return kExitRuntimeFailure;
    }
    if (heard == 0) {
      std::printf("recorder-sim: flood: no %s heard, nothing sent\n",
                  RequestName(options.afterRequest));
      closesocket(fd);
      return 0;
    }
    std::printf("recorder-sim: flood: %s heard, flooding\n", RequestName(options.afterRequest));
    std::fflush(stdout);
  }

  Random random(static_cast<uint64_t>(started) ^
                (static_cast<uint64_t>(GetCurrentProcessId()) << 32));
  std::vector<std::vector<uint8_t>> pool(kPoolSize);
  for (int slot = 0; slot < kPoolSize; ++slot) pool[slot] = MakeDatagram(kindOfSlot(slot), random);

  sockaddr_in group{};
  group.sin_family = AF_INET;
  group.sin_port = htons(wire::kPort);
  inet_pton(AF_INET, wire::kGroupAddress, &group.sin_addr);

  FloodCounts counts;
  const int64_t flooding = NowNanoseconds();
  uint64_t handed = 0;  // datagrams handed to the system, sent or not
  int cursor = 0;
  int remade = 0;
  size_t turn = 0;
  if (served.size() == 1 && !SelectFloodInterface(fd, served[0])) {
    Fail("cannot choose the interface to flood");
    closesocket(fd);
    return kExitRuntimeFailure;
  }
  while (!StopRequested() && NowNanoseconds() < deadline) {
    int64_t dueAt = 0;
    const int batch = DueBatch(options.rate, flooding, NowNanoseconds(), handed, &dueAt);
    if (batch == 0) {
      SleepUntil(dueAt);
      continue;
    }
    if (served.size() > 1) SelectFloodInterface(fd, served[turn++ % served.size()]);
    for (int k = 0; k < batch; ++k) {
      const int slot = (cursor + k) % kPoolSize;
      const std::vector<uint8_t>& datagram = pool[slot];
      const int sent = sendto(fd, reinterpret_cast<const char*>(datagram.data()),
                              static_cast<int>(datagram.size()), 0,
                              reinterpret_cast<const sockaddr*>(&group), sizeof group);
      if (sent == SOCKET_ERROR) {
        // A full queue or a refused datagram: that one is lost, the flood goes on.
        counts.lastError = WSAGetLastError();
        ++counts.notSent;
      } else {
        ++counts.sent[kindOfSlot(slot)];
        counts.bytes += datagram.size();
      }
    }
    handed += static_cast<uint64_t>(batch);
    cursor = (cursor + batch) % kPoolSize;
    pool[remade] = MakeDatagram(kindOfSlot(remade), random);
    remade = (remade + 1) % kPoolSize;
  }
  PrintCounts(counts, kinds, static_cast<double>(NowNanoseconds() - flooding) / 1e9, through);
  closesocket(fd);
  return 0;
}

}  // namespace recorder_sim

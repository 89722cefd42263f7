// An in-memory network for the finder: the host's local addresses, the links
// they sit on and the simulated recorders attached to those links, behind the
// same socket layer the finder runs on.  With the virtual clock every sleep
// and every readiness wait advances simulated time, so a test of a search or
// an exchange runs in microseconds and can assert the exact sequence of calls;
// with the real clock the same network is the built-in demo.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/socket_layer.h"
#include "sim/recorder.h"

namespace sim {

enum class CallKind {
  kStartup,
  kGetHostName,
  kResolveHost,
  kOpenSocket,
  kSetOption,
  kBind,
  kSendTo,
  kWaitReadable,
  kReceiveFrom,
  kSleep,
  kCurrentTime,
  kSeedRandom,
  kDrawRandom,
  kExitProcess,
};

// One call into the socket layer, with its arguments and result.
struct SocketCall {
  CallKind kind;
  int64_t atMicroseconds = 0;
  SocketHandle socket = kInvalidSocket;
  int level = 0;
  int option = 0;
  std::vector<uint8_t> value;  // option value, or the datagram sent
  int width = 0;
  Ipv4Endpoint endpoint{};     // bind address or destination
  long timeoutMicroseconds = 0;
  uint32_t milliseconds = 0;   // sleep length, seed, exit code
  int result = 0;
};

class SimNetwork {
 public:
  enum class Clock { kVirtual, kReal };

  explicit SimNetwork(Clock clock = Clock::kVirtual);
  ~SimNetwork();
  SimNetwork(const SimNetwork&) = delete;
  SimNetwork& operator=(const SimNetwork&) = delete;

  // Makes this network the socket layer the protocol calls.
  void Install();

  // Topology.  Local addresses are listed by the host in the order added.
  int AddLink();
  void AddLocalAddress(const std::string& address, int link);
  // A recorder on a link; returns it so a test can adjust its misbehaviour.
  Recorder& AddRecorder(const RecorderSettings& settings, int link);
  // The same recorder reachable through a further link.
  void AttachRecorder(const Recorder& recorder, int link);

  // The recorder that has this address now, or nullptr.
  const Recorder* RecorderAt(const std::string& address) const;

  // Faults of the host's own socket layer.
  void SetStartupFails(bool fails) { startupFails_ = fails; }
  void SetHostNameFails(bool fails) { hostNameFails_ = fails; }
  // The receiving socket of local address index: its next count receives fail
  // (it reads as readable meanwhile), or every readiness wait on it errs.
  void FailReceives(int localIndex, int count);
  void FailWaits(int localIndex, bool fails);
  // A datagram sent to the group on a link by something that is not a
  // simulated recorder, arriving after delayMs.
  void InjectDatagram(int link, std::vector<uint8_t> bytes, uint32_t delayMs = 0);

  // Observation.
  const std::vector<SocketCall>& calls() const { return calls_; }
  // Called with the kind of every call as it begins, so a test can see what
  // else is true at that moment (whether a window is visible, say).
  void SetCallObserver(std::function<void(CallKind)> observer) { observer_ = std::move(observer); }
  void ClearCalls() { calls_.clear(); }
  std::vector<SocketCall> CallsOf(CallKind kind) const;
  int64_t NowMicroseconds() const;
  void SetStartTimeSeconds(int64_t seconds) { startSeconds_ = seconds; }
  // Datagrams still queued on the receiving socket of local address index.
  size_t QueuedDatagrams(int localIndex) const;
  int exitCode() const { return exitCode_; }

  // The socket-layer entry points (called through the installed table).
  int Startup(int major, int minor);
  int GetHostName(char* name, int size);
  int ResolveHostAddresses(const char* hostName, uint8_t (*addresses)[4], int maxCount);
  SocketHandle OpenDatagramSocket();
  int SetOption(SocketHandle socket, int level, int option, const void* value, int width);
  int BindSocket(SocketHandle socket, const Ipv4Endpoint* local);
  int SendTo(SocketHandle socket, const uint8_t* data, int length, const Ipv4Endpoint* to);
  int WaitReadable(SocketHandle socket, long seconds, long microseconds, int* inReadableSet);
  int ReceiveFrom(SocketHandle socket, uint8_t* buffer, int size, Ipv4Endpoint* from);
  void Sleep(uint32_t milliseconds);
  int64_t CurrentTimeSeconds();
  void SeedRandom(uint32_t seed);
  int DrawRandom();
  void ExitProcess(int code);

 private:
  struct LocalAddress {
    std::string text;
    uint8_t bytes[4];
    int link;
  };
  struct Socket {
    bool bound = false;
    uint8_t bindAddress[4] = {0, 0, 0, 0};
    uint16_t bindPort = 0;
    bool hasMulticastInterface = false;
    uint8_t multicastInterface[4] = {0, 0, 0, 0};
    bool multicastLoop = true;
    std::vector<int> memberLinks;  // links on which it joined the group
    int localIndex = -1;           // the local address it is bound to
    std::deque<std::vector<uint8_t>> queue;
  };
  struct Attached {
    Recorder* recorder;
    int link;
  };
  struct Pending {
    int64_t atMicroseconds;
    uint64_t sequence;
    int link;
    std::vector<uint8_t> bytes;
  };

  Socket* Find(SocketHandle handle);
  int LinkOfLocal(const uint8_t address[4]) const;
  void Schedule(int link, std::vector<uint8_t> bytes, int64_t atMicroseconds);
  void DeliverDue();
  void Deliver(const Pending& pending);
  bool Receives(const Socket& socket, int link) const;
  // Earliest pending datagram that would reach this socket, or -1.
  int64_t NextArrivalFor(const Socket& socket) const;
  void AdvanceTo(int64_t microseconds);
  SocketCall& Record(CallKind kind);

  Clock clock_;
  int64_t nowMicroseconds_ = 0;
  int64_t realStartNanoseconds_ = 0;
  int64_t startSeconds_ = 1700000000;
  int linkCount_ = 0;
  std::vector<LocalAddress> locals_;
  std::vector<int> failReceives_;  // by local address index
  std::vector<bool> failWaits_;
  std::vector<std::unique_ptr<Recorder>> recorders_;
  std::vector<Attached> attached_;
  std::vector<Socket> sockets_;
  std::vector<Pending> pending_;
  uint64_t sequence_ = 0;
  std::vector<SocketCall> calls_;
  std::function<void(CallKind)> observer_;
  bool startupFails_ = false;
  bool hostNameFails_ = false;
  int exitCode_ = -1;
};

}  // namespace sim

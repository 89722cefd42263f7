/*
 * Stands in for the host's sockets, clock and process exit, and logs the calls made through the
 * layer in calls_. Install points the socket-layer table at one network, whose trampolines forward
 * to it through g_current. A send to the group hands the bytes to the recorders on the outgoing
 * link and schedules their answers in pending_, ordered by time. Waits, receives and sleeps move
 * due entries into the queues of sockets that joined that link, and ReceiveFrom takes them from
 * there. Links, addresses and recorders should be in place before sockets join and send.
 */
#include "sim/sim_network.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "protocol/wire_format.h"

namespace sim {

namespace {

// The table holds plain functions that carry no object, so the network they serve is kept here.
// One network is current at a time, and the trampolines use the pointer unchecked, so Install must
// come before any call through the table.
SimNetwork* g_current = nullptr;

// Trampolines from the socket-layer table to the installed network.
int TStartup(int major, int minor) { return g_current->Startup(major, minor); }
int TGetHostName(char* name, int size) { return g_current->GetHostName(name, size); }
int TResolve(const char* host, uint8_t (*addresses)[4], int maxCount) {
  return g_current->ResolveHostAddresses(host, addresses, maxCount);
}
SocketHandle TOpen() { return g_current->OpenDatagramSocket(); }
int TSetOption(SocketHandle s, int level, int option, const void* value, int width) {
  return g_current->SetOption(s, level, option, value, width);
}
int TBind(SocketHandle s, const Ipv4Endpoint* local) { return g_current->BindSocket(s, local); }
int TSendTo(SocketHandle s, const uint8_t* data, int length, const Ipv4Endpoint* to) {
  return g_current->SendTo(s, data, length, to);
}
int TWait(SocketHandle s, long seconds, long microseconds, int* inSet) {
  return g_current->WaitReadable(s, seconds, microseconds, inSet);
}
int TReceive(SocketHandle s, uint8_t* buffer, int size, Ipv4Endpoint* from) {
  return g_current->ReceiveFrom(s, buffer, size, from);
}
void TSleep(uint32_t ms) { g_current->Sleep(ms); }
int64_t TTime() { return g_current->CurrentTimeSeconds(); }
// Reading the clock is not a socket call: it is not recorded.
int64_t TClock() { return g_current->NowMicroseconds(); }
void TSeed(uint32_t seed) { g_current->SeedRandom(seed); }
int TDraw() { return g_current->DrawRandom(); }
void TExit(int code) { g_current->ExitProcess(code); }

// Filled by position: the entries must stay in the order of the members of SocketLayer.
const SocketLayer kSimLayer = {TStartup, TGetHostName, TResolve, TOpen,  TSetOption,
                               TBind,    TSendTo,      TWait,    TReceive, TSleep,
                               TTime,    TClock,       TSeed,        TDraw,    TExit};

constexpr SocketHandle kFirstHandle = 3;  // looks like a descriptor, never 0

int64_t SteadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Looks at the address alone; SendTo checks the port separately.
bool IsGroup(const Ipv4Endpoint* to) {
  uint8_t group[4];
  ParseInetAddress(wire::kGroupAddress, group);
  return std::memcmp(to->address, group, 4) == 0;
}

// The port is stored high byte first: 0x1F, 0x90 gives 31 * 256 + 144 = 8080.
uint16_t PortOf(const Ipv4Endpoint* endpoint) {
  return static_cast<uint16_t>((endpoint->port[0] << 8) | endpoint->port[1]);
}

}  // namespace

// The start is noted so that real time, like virtual time, counts from zero at construction.
SimNetwork::SimNetwork(Clock clock) : clock_(clock), realStartNanoseconds_(SteadyNanoseconds()) {}

SimNetwork::~SimNetwork() {
  // If another network was installed later, it stays in place; otherwise the pointer to this dying
  // object must go.
  if (g_current == this) {
    g_current = nullptr;
    InstallSocketLayer(nullptr);
  }
}

void SimNetwork::Install() {
  g_current = this;
  InstallSocketLayer(&kSimLayer);
}

int SimNetwork::AddLink() { return linkCount_++; }

// The two fault lists grow together with locals_, because one index serves them all. A text that
// does not parse is kept as 0.0.0.0.
void SimNetwork::AddLocalAddress(const std::string& address, int link) {
  LocalAddress local;
  local.text = address;
  if (!ParseInetAddress(address.c_str(), local.bytes)) std::memset(local.bytes, 0, 4);
  local.link = link;
  locals_.push_back(local);
  failReceives_.push_back(0);
  failWaits_.push_back(false);
}

Recorder& SimNetwork::AddRecorder(const RecorderSettings& settings, int link) {
  // Held by pointer, so the returned reference and the pointers in attached_ stay valid when the
  // vector grows.
  recorders_.push_back(std::make_unique<Recorder>(settings));
  attached_.push_back({recorders_.back().get(), link});
  return *recorders_.back();
}

// Works only for a recorder this network owns; another is ignored. The attachments share one
// state, so a login made through one link also counts on the other.
void SimNetwork::AttachRecorder(const Recorder& recorder, int link) {
  for (auto& r : recorders_) {
    if (r.get() == &recorder) attached_.push_back({r.get(), link});
  }
}

// Compares texts, not bytes, and reads the present settings, so a recorder is found under its new
// address once a change has been accepted.
const Recorder* SimNetwork::RecorderAt(const std::string& address) const {
  for (const auto& r : recorders_) {
    if (r->settings().address == address) return r.get();
  }
  return nullptr;
}

// Sets the remaining count rather than adding to it; an index outside the list is ignored.
void SimNetwork::FailReceives(int localIndex, int count) {
  if (localIndex >= 0 && localIndex < static_cast<int>(locals_.size())) {
    failReceives_[localIndex] = count;
  }
}

void SimNetwork::FailWaits(int localIndex, bool fails) {
  if (localIndex >= 0 && localIndex < static_cast<int>(locals_.size())) {
    failWaits_[localIndex] = fails;
  }
}

void SimNetwork::InjectDatagram(int link, std::vector<uint8_t> bytes, uint32_t delayMs) {
  // Widening before the multiplication keeps long delays from overflowing 32 bits. Even with no
  // delay the datagram stays pending until a wait, receive or sleep delivers it.
  Schedule(link, std::move(bytes), NowMicroseconds() + int64_t{delayMs} * 1000);
}

std::vector<SocketCall> SimNetwork::CallsOf(CallKind kind) const {
  std::vector<SocketCall> out;
  for (const SocketCall& c : calls_) {
    if (c.kind == kind) out.push_back(c);
  }
  return out;
}

int64_t SimNetwork::NowMicroseconds() const {
  if (clock_ == Clock::kReal) return (SteadyNanoseconds() - realStartNanoseconds_) / 1000;
  return nowMicroseconds_;
}

// Counts what was delivered but not yet read; datagrams still pending are not included.
size_t SimNetwork::QueuedDatagrams(int localIndex) const {
  size_t n = 0;
  for (const Socket& s : sockets_) {
    if (s.localIndex == localIndex) n += s.queue.size();
  }
  return n;
}

// The observer runs before the entry exists, so it sees the log without this call. The returned
// reference holds only until the next Record, which may move the vector.
SocketCall& SimNetwork::Record(CallKind kind) {
  if (observer_) observer_(kind);
  calls_.emplace_back();
  calls_.back().kind = kind;
  calls_.back().atMicroseconds = NowMicroseconds();
  return calls_.back();
}

// Handles are the index plus 3, so handle 4 is sockets_[1]; one out of range gives nullptr.
// Opening another socket may invalidate the returned pointer.
SimNetwork::Socket* SimNetwork::Find(SocketHandle handle) {
  int64_t i = static_cast<int64_t>(handle) - kFirstHandle;
  if (i < 0 || i >= static_cast<int64_t>(sockets_.size())) return nullptr;
  return &sockets_[static_cast<size_t>(i)];
}

int SimNetwork::LinkOfLocal(const uint8_t address[4]) const {
  for (const LocalAddress& local : locals_) {
    if (std::memcmp(local.bytes, address, 4) == 0) return local.link;
  }
  return -1;
}

void SimNetwork::Schedule(int link, std::vector<uint8_t> bytes, int64_t atMicroseconds) {
  // Kept in delivery order: by time, ties in the order they were sent.
  Pending pending{atMicroseconds, sequence_++, link, std::move(bytes)};
  // upper_bound places the new entry behind those with the same time. With entries at 1000 and
  // 2000, a new one at 2000 goes last and one at 1500 goes between them.
  auto at = std::upper_bound(pending_.begin(), pending_.end(), pending,
                             [](const Pending& a, const Pending& b) {
                               return a.atMicroseconds < b.atMicroseconds;
                             });
  pending_.insert(at, std::move(pending));
}

// Needs a bind to the protocol's port and a membership on that link; the address the socket is
// bound to plays no part.
bool SimNetwork::Receives(const Socket& socket, int link) const {
  if (!socket.bound || socket.bindPort != wire::kPort) return false;
  return std::find(socket.memberLinks.begin(), socket.memberLinks.end(), link) !=
         socket.memberLinks.end();
}

// Each matching socket gets its own copy; if none matches at this moment, the datagram is lost.
void SimNetwork::Deliver(const Pending& pending) {
  for (Socket& s : sockets_) {
    if (Receives(s, pending.link)) s.queue.push_back(pending.bytes);
  }
}

void SimNetwork::DeliverDue() {
  const int64_t now = NowMicroseconds();
  size_t due = 0;
  // The list is sorted by time, so the first entry that is not yet due ends the loop.
  while (due < pending_.size() && pending_[due].atMicroseconds <= now) {
    Deliver(pending_[due]);
    ++due;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(due));
}

int64_t SimNetwork::NextArrivalFor(const Socket& socket) const {
  for (const Pending& p : pending_) {  // in delivery order: the first is the next
    if (Receives(socket, p.link)) return p.atMicroseconds;
  }
  return -1;
}

// Takes a time since construction, not a duration. A time already past does not turn the clock
// back, but due datagrams are still delivered.
void SimNetwork::AdvanceTo(int64_t microseconds) {
  if (clock_ == Clock::kReal) {
    int64_t target = realStartNanoseconds_ + microseconds * 1000;
    int64_t now = SteadyNanoseconds();
    if (target > now) std::this_thread::sleep_for(std::chrono::nanoseconds(target - now));
  } else if (microseconds > nowMicroseconds_) {
    nowMicroseconds_ = microseconds;
  }
  DeliverDue();
}

int SimNetwork::Startup(int major, int minor) {
  SocketCall& c = Record(CallKind::kStartup);
  c.value = {static_cast<uint8_t>(major), static_cast<uint8_t>(minor)};
  c.result = startupFails_ ? -1 : 0;
  return c.result;
}

int SimNetwork::GetHostName(char* name, int size) {
  SocketCall& c = Record(CallKind::kGetHostName);
  c.width = size;
  if (hostNameFails_ || size <= 0) {
    if (size > 0) name[0] = '\0';
    c.result = -1;
    return -1;
  }
  // Cuts the name to fit and ends it with a NUL: a size of 5 yields "simu".
  std::snprintf(name, static_cast<size_t>(size), "%s", "simulated-host");
  return 0;
}

// The host name is ignored; the answer is the local addresses in the order added, up to maxCount.
int SimNetwork::ResolveHostAddresses(const char*, uint8_t (*addresses)[4], int maxCount) {
  SocketCall& c = Record(CallKind::kResolveHost);
  int n = 0;
  for (const LocalAddress& local : locals_) {
    if (n == maxCount) break;
    std::memcpy(addresses[n], local.bytes, 4);
    ++n;
  }
  c.result = n;
  return n;
}

SocketHandle SimNetwork::OpenDatagramSocket() {
  // Sockets are never removed, so a handle keeps its index for the life of the network: the first
  // is 3, the next 4.
  sockets_.emplace_back();
  SocketCall& c = Record(CallKind::kOpenSocket);
  c.socket = kFirstHandle + static_cast<SocketHandle>(sockets_.size() - 1);
  return c.socket;
}

int SimNetwork::SetOption(SocketHandle handle, int level, int option, const void* value,
                          int width) {
  SocketCall& c = Record(CallKind::kSetOption);
  c.socket = handle;
  c.level = level;
  c.option = option;
  c.width = width;
  // The value is logged before any check, so rejected calls show up in full as well.
  if (value && width > 0) {
    const uint8_t* bytes = static_cast<const uint8_t*>(value);
    c.value.assign(bytes, bytes + width);
  }
  Socket* s = Find(handle);
  if (!s || !value) return c.result = -1;
  const uint8_t* bytes = static_cast<const uint8_t*>(value);
  if (level == kLevelIp && option == kOptionMulticastInterface && width == 4) {
    s->hasMulticastInterface = true;
    std::memcpy(s->multicastInterface, bytes, 4);
  } else if (level == kLevelIp && option == kOptionMulticastLoop && width >= 1) {
    s->multicastLoop = bytes[0] != 0;
  } else if (level == kLevelIp && option == kOptionAddMembership && width == 8) {
    // The eight bytes are the group address followed by the address of the local interface. A
    // different group or an address no link has is refused.
    uint8_t group[4];
    ParseInetAddress(wire::kGroupAddress, group);
    int link = LinkOfLocal(bytes + 4);
    if (std::memcmp(bytes, group, 4) != 0 || link < 0) return c.result = -1;
    // Joining the same link twice does not double the datagrams, as Receives only asks whether the
    // link is in the list.
    s->memberLinks.push_back(link);
  } else if (!(level == kLevelSocket && option == kOptionReuseAddress)) {
    // Address reuse is accepted without effect; options not handled above fail.
    return c.result = -1;
  }
  return 0;
}

int SimNetwork::BindSocket(SocketHandle handle, const Ipv4Endpoint* local) {
  SocketCall& c = Record(CallKind::kBind);
  c.socket = handle;
  c.endpoint = *local;
  Socket* s = Find(handle);
  if (!s || s->bound) return c.result = -1;
  s->bound = true;
  std::memcpy(s->bindAddress, local->address, 4);
  s->bindPort = PortOf(local);
  // An address that matches no local one leaves localIndex at -1: the socket is bound, but the
  // faults set by index do not touch it.
  for (size_t i = 0; i < locals_.size(); ++i) {
    if (std::memcmp(locals_[i].bytes, local->address, 4) == 0) {
      s->localIndex = static_cast<int>(i);
      break;
    }
  }
  return 0;
}

int SimNetwork::SendTo(SocketHandle handle, const uint8_t* data, int length,
                       const Ipv4Endpoint* to) {
  SocketCall& c = Record(CallKind::kSendTo);
  c.socket = handle;
  c.endpoint = *to;
  c.value.assign(data, data + length);
  c.width = length;
  Socket* s = Find(handle);
  if (!s) return c.result = -1;
  c.result = length;
  // Traffic to another address or port is logged as sent and reaches nobody.
  if (!IsGroup(to) || PortOf(to) != wire::kPort) return length;

  // Without an outgoing interface the datagram leaves through the first one.
  int link = s->hasMulticastInterface ? LinkOfLocal(s->multicastInterface)
                                      : (locals_.empty() ? -1 : locals_[0].link);
  if (link < 0) return length;
  const int64_t now = NowMicroseconds();
  // Scheduled before the answers, so at equal times the sender's own copy arrives first.
  if (s->multicastLoop) Schedule(link, std::vector<uint8_t>(data, data + length), now);
  for (const Attached& a : attached_) {
    if (a.link != link) continue;
    // The recorder handles the request at once, and its settings may change now, although the
    // answer arrives only after its delay. Its clock is this network's time in milliseconds.
    for (Datagram& d : a.recorder->HandleRequest(data, static_cast<size_t>(length),
                                                         static_cast<uint64_t>(now / 1000))) {
      Schedule(link, std::move(d.bytes), now + int64_t{d.delayMs} * 1000);
    }
  }
  return length;
}

int SimNetwork::WaitReadable(SocketHandle handle, long seconds, long microseconds,
                             int* inReadableSet) {
  SocketCall& c = Record(CallKind::kWaitReadable);
  c.socket = handle;
  c.timeoutMicroseconds = seconds * 1000000L + microseconds;
  const size_t callIndex = calls_.size() - 1;
  // Delivers what came due since the last call, so the queue check below needs no waiting for it.
  DeliverDue();
  Socket* s = Find(handle);
  if (!s) {
    *inReadableSet = 0;
    return c.result = -1;
  }
  if (s->localIndex >= 0 && failWaits_[static_cast<size_t>(s->localIndex)]) {
    // A failed wait leaves the set as it was handed in: the socket in it.
    *inReadableSet = 1;
    return c.result = -1;
  }
  // A socket with receive failures left reads as readable, so the caller goes on to ReceiveFrom
  // and meets the failure there.
  bool failing = s->localIndex >= 0 && failReceives_[static_cast<size_t>(s->localIndex)] > 0;
  if (!s->queue.empty() || failing) {
    *inReadableSet = 1;
    return c.result = 1;
  }
  const int64_t deadline = NowMicroseconds() + c.timeoutMicroseconds;
  const int64_t arrival = NextArrivalFor(*s);
  int result = 0;
  // The clock goes straight to the arrival. With a timeout of 500 ms and a reply due in 1 ms,
  // virtual time moves by 1 ms and the result is 1; with no reply it moves by 500 ms and the
  // result is 0. An arrival exactly at the deadline still counts.
  if (arrival >= 0 && arrival <= deadline) {
    AdvanceTo(arrival);
    result = s->queue.empty() ? 0 : 1;
  } else {
    AdvanceTo(deadline);
  }
  *inReadableSet = result;
  calls_[callIndex].result = result;  // the reference may have moved
  return result;
}

int SimNetwork::ReceiveFrom(SocketHandle handle, uint8_t* buffer, int size, Ipv4Endpoint* from) {
  SocketCall& c = Record(CallKind::kReceiveFrom);
  c.socket = handle;
  c.width = size;
  DeliverDue();
  Socket* s = Find(handle);
  if (!s) return c.result = -1;
  // Checked before the queue, so a failed receive uses up one failure and leaves waiting datagrams
  // for later.
  if (s->localIndex >= 0 && failReceives_[static_cast<size_t>(s->localIndex)] > 0) {
    failReceives_[static_cast<size_t>(s->localIndex)] -= 1;
    return c.result = -1;
  }
  if (s->queue.empty()) return c.result = -1;  // would block
  std::vector<uint8_t> datagram = std::move(s->queue.front());
  // Removed before the size check: a datagram larger than the buffer is gone, not kept for another
  // try.
  s->queue.pop_front();
  if (datagram.size() > static_cast<size_t>(size)) return c.result = -1;  // too long: lost
  if (!datagram.empty()) std::memcpy(buffer, datagram.data(), datagram.size());
  if (from) {
    // Only the family is filled in; the sender's address and port read as zero.
    std::memset(from, 0, sizeof *from);
    from->family = kFamilyIpv4;
  }
  c.value = datagram;
  c.result = static_cast<int>(datagram.size());
  return c.result;
}

void SimNetwork::Sleep(uint32_t milliseconds) {
  SocketCall& c = Record(CallKind::kSleep);
  c.milliseconds = milliseconds;
  AdvanceTo(NowMicroseconds() + int64_t{milliseconds} * 1000);
}

int64_t SimNetwork::CurrentTimeSeconds() {
  Record(CallKind::kCurrentTime);
  // Whole seconds only: with the default start, 2.5 seconds of run time gives 1700000002.
  return startSeconds_ + NowMicroseconds() / 1000000;
}

void SimNetwork::SeedRandom(uint32_t seed) {
  Record(CallKind::kSeedRandom).milliseconds = seed;
  // The generator lies outside this object, so its state is not reset by making a new network.
  PortableSeedRandom(seed);
}

int SimNetwork::DrawRandom() {
  SocketCall& c = Record(CallKind::kDrawRandom);
  c.result = PortableDrawRandom();
  return c.result;
}

// Notes the code and returns, so the caller keeps running after it. exitCode_ is -1 until then.
void SimNetwork::ExitProcess(int code) {
  Record(CallKind::kExitProcess).milliseconds = static_cast<uint32_t>(code);
  exitCode_ = code;
}

}  // namespace sim

// Fuzzes what a search does with the datagrams it receives, through the same
// code the finder runs: the simulated network delivers the input's datagrams
// to the host's receiving sockets and SearchDevices reads them.
#include "fuzz/fuzz_input.h"
#include "sim/sim_network.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sim::SimNetwork net;
  net.SetStartTimeSeconds(1766400000);
  const int links[2] = {net.AddLink(), net.AddLink()};
  net.AddLocalAddress("192.168.0.10", links[0]);
  net.AddLocalAddress("10.0.0.1", links[1]);
  net.Install();
  OpenNetworkSession();

  for (fuzz::Datagram& d : fuzz::SplitInput(data, size, 96)) {
    std::vector<uint8_t>& b = d.bytes;
    if (d.stampType && !b.empty()) b[0] = wire::kSearchReply;
    if (d.stampSession && b.size() >= 7) {
      std::memcpy(b.data() + 1, g_networkSession.sessionId, 6);
    }
    if (d.stampType && b.size() >= 58) {
      b[wire::kReplyFirstClassOffset] = wire::kFirstClass;
      b[wire::kReplySecondClassOffset] = wire::kSecondClass;
    }
    net.InjectDatagram(links[d.link], std::move(b));
  }
  SearchDevices(wire::kFirstClass, wire::kSecondClass);
  fuzz::RequireRegistryWellFormed(/*uniqueAddresses=*/true);
  // A search takes no longer than its schedule, whatever arrived.
  fuzz::Require(net.NowMicroseconds() <= 2 * 1040000);
  ClearDevices();
  return 0;
}

// Fuzzes what the login and address-change exchanges do with the datagrams
// they receive, through the same code the finder runs, finishes included.
// The first input byte picks the exchange; the rest are datagrams.
#include "fuzz/fuzz_input.h"
#include "sim/sim_network.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  sim::SimNetwork net;
  net.SetStartTimeSeconds(1766400000);
  const int links[2] = {net.AddLink(), net.AddLink()};
  net.AddLocalAddress("192.168.0.10", links[0]);
  net.AddLocalAddress("10.0.0.1", links[1]);
  net.Install();
  OpenNetworkSession();

  const int which = data[0] % 3;
  const uint8_t key[10] = {1, 2, 3, 4, 5, 6, 10, 0, 0, 20};
  AppendDevice("target", "10.0.0.20", "255.255.255.0", "10.0.0.1", key, "0", 1, "m", "a", "h",
               "f");
  std::memset(&g_targetSettings, 0, sizeof g_targetSettings);
  std::strcpy(g_targetSettings.targetAddress, "10.0.0.20");
  std::strcpy(g_targetSettings.newAddress, "10.0.0.30");
  std::strcpy(g_targetSettings.newNetmask, "255.255.0.0");
  std::strcpy(g_targetSettings.newGateway, "10.0.0.254");
  std::strcpy(g_targetSettings.userName, "admin");

  const uint8_t awaited = which == 0 ? wire::kLoginReply : wire::kSetReply;
  const uint8_t wanted[4] = {10, 0, 0, static_cast<uint8_t>(which == 2 ? 30 : 20)};
  for (fuzz::Datagram& d : fuzz::SplitInput(data + 1, size - 1, 160)) {
    std::vector<uint8_t>& b = d.bytes;
    if (d.stampType && !b.empty()) b[0] = awaited;
    if (d.stampSession && b.size() >= 7) {
      std::memcpy(b.data() + 1, g_networkSession.sessionId, 6);
    }
    if (d.stampAddress && b.size() >= 21) std::memcpy(b.data() + 17, wanted, 4);
    net.InjectDatagram(links[d.link], std::move(b));
  }

  const int result = which == 0 ? LoginToDevice() : which == 1 ? EnableDhcpClient()
                                                               : SetStaticAddress();
  fuzz::RequireRegistryWellFormed(/*uniqueAddresses=*/false);
  fuzz::Require(g_deviceList.count == 1);
  const DeviceNode* node = g_deviceList.head;
  fuzz::Require(fuzz::EndsInside(g_targetSettings.targetAddress, 16));
  if (which != 0 && result == 1) {
    // A confirmed change: the node and the target follow the recorder.
    fuzz::Require(std::strcmp(node->address, g_targetSettings.targetAddress) == 0);
    uint8_t octets[4];
    fuzz::Require(ParseInetAddress(node->address, octets) == 1);
    fuzz::Require(std::memcmp(node->key + 6, octets, 4) == 0);
  } else {
    fuzz::Require(std::strcmp(node->address, "10.0.0.20") == 0);
    fuzz::Require(std::strcmp(g_targetSettings.targetAddress, "10.0.0.20") == 0);
  }
  fuzz::Require(which != 1 || result == 0 || result == 1);
  // The longest wait, whatever arrived: 101 waits and 100 pauses, each tick
  // stretched by at most 64 quick receives.
  fuzz::Require(net.NowMicroseconds() <= 101 * 10000 + 100 * 100000);
  ClearDevices();
  return 0;
}

// The search: what goes out, its schedule, and which answers become nodes.
#include "tests/unit/sim_fixture.h"

namespace {

using sim::CallKind;

class SearchTest : public SimFixture {
 protected:
  // Local addresses 192.168.0.10 on link 0, 10.0.0.1 on link 1, 172.16.0.1 on link 2.
  void Host(int addresses) {
    static const char* kLocal[] = {"192.168.0.10", "10.0.0.1", "172.16.0.1"};
    for (int i = 0; i < addresses; ++i) net.AddLocalAddress(kLocal[i], net.AddLink());
    Open();
  }

  // The calls of one search, as a compact string: S send, P<ms> pause,
  // W wait that found nothing, R wait that found something, r receive,
  // x failed receive, I interface selection.
  std::string Schedule() const {
    std::string out;
    for (const sim::SocketCall& c : net.calls()) {
      switch (c.kind) {
        case CallKind::kSetOption: out += "I"; break;
        case CallKind::kSendTo: out += "S"; break;
        case CallKind::kSleep: out += "P" + std::to_string(c.milliseconds); break;
        case CallKind::kWaitReadable: out += c.result > 0 ? "R" : "W"; break;
        case CallKind::kReceiveFrom: out += c.result >= 0 ? "r" : "x"; break;
        default: break;
      }
    }
    return out;
  }

  size_t Count(CallKind kind) const { return net.CallsOf(kind).size(); }
};

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// One address's turn with nothing answering.
const std::string kQuietTurn = "ISP50SP50" + Repeat("WP20", 31) + "W";

TEST_F(SearchTest, QuietTurnsFollowTheFixedScheduleOnEveryAddress) {
  Host(3);
  SearchDevices(1, 8);
  EXPECT_EQ(Schedule(), kQuietTurn + kQuietTurn + kQuietTurn);
  // 2 × 50 + 32 × 10 + 31 × 20 ms per address.
  EXPECT_EQ(net.NowMicroseconds(), 3 * 1040000);
  EXPECT_EQ(g_deviceList.count, 0);

  const auto sends = net.CallsOf(CallKind::kSendTo);
  ASSERT_EQ(sends.size(), 6u);
  std::vector<uint8_t> request(11);
  request[0] = 0x01;
  std::memcpy(request.data() + 1, g_networkSession.sessionId, 10);
  const auto selects = net.CallsOf(CallKind::kSetOption);
  for (size_t i = 0; i < sends.size(); ++i) {
    EXPECT_EQ(sends[i].value, request) << "request " << i;
    EXPECT_EQ(sends[i].socket, g_networkSession.sendSockets[i / 2]);
  }
  for (int i = 0; i < 3; ++i) {
    uint8_t local[4];
    ParseInetAddress(g_networkSession.addressTable.entries[i], local);
    EXPECT_EQ(selects[i].value, std::vector<uint8_t>(local, local + 4));
  }
  // Waits are on the receiving socket of the address being searched.
  const auto waits = net.CallsOf(CallKind::kWaitReadable);
  EXPECT_EQ(waits.front().socket, g_networkSession.receiveSockets[0]);
  EXPECT_EQ(waits.back().socket, g_networkSession.receiveSockets[2]);
}

TEST_F(SearchTest, EveryDatagramCountsATickAndFailedReceivesCountNone) {
  Host(1);
  // Three junk datagrams waiting, three failed receives, then silence.
  for (int i = 0; i < 3; ++i) net.InjectDatagram(0, {0x42, 0x42});
  net.FailReceives(0, 3);
  SearchDevices(1, 8);
  // The failures come first (the socket reads as readable): no tick, no pause.
  EXPECT_EQ(Schedule(), "ISP50SP50" "RxRxRx" + Repeat("RrP20", 3) + Repeat("WP20", 28) + "W");
  EXPECT_EQ(g_deviceList.count, 0);
}

TEST_F(SearchTest, ASocketThatKeepsFailingCannotHoldTheSearchOpen) {
  Host(1);
  net.FailReceives(0, 1 << 30);
  SearchDevices(1, 8);
  // 32 failures are free; past that each counts a tick, and the turn ends.
  EXPECT_EQ(Count(CallKind::kReceiveFrom), 32u + 32u);
  EXPECT_EQ(Count(CallKind::kSleep), 2u + 31u);
  EXPECT_LE(net.NowMicroseconds(), 1040000);
}

TEST_F(SearchTest, ASlowTrickleOfFailingDatagramsCannotStretchTheTurn) {
  Host(1);
  // An oversized datagram (a failed receive) every 9 ms, each arriving
  // inside a readiness wait: a failure past the tick's 10 ms counts the tick.
  for (int i = 1; i <= 200; ++i) {
    net.InjectDatagram(0, std::vector<uint8_t>(5000, 0x42), static_cast<uint32_t>(9 * i));
  }
  SearchDevices(1, 8);
  EXPECT_EQ(Count(CallKind::kSleep), 2u + 31u);
  EXPECT_LE(net.NowMicroseconds(), 1040000 + 1040000 / 20) << "within the schedule plus 5 %";
}

TEST_F(SearchTest, FailedWaitsCountAsWaitsThatFoundNothing) {
  Host(1);
  net.AddRecorder(Recorder("ignored", "192.168.0.20"), 0);
  net.FailWaits(0, true);
  SearchDevices(1, 8);
  EXPECT_EQ(Count(CallKind::kReceiveFrom), 0u);
  EXPECT_EQ(Count(CallKind::kWaitReadable), 32u);
  EXPECT_LE(net.NowMicroseconds(), 1040000);
}

TEST_F(SearchTest, AnswersBecomeNodesInAddressOrderThenArrivalOrder) {
  Host(2);
  net.AddRecorder(Recorder("late on 0", "192.168.0.30"), 0).misbehaviour().replyDelayMs = 40;
  net.AddRecorder(Recorder("early on 0", "192.168.0.20"), 0).misbehaviour().replyDelayMs = 2;
  sim::RecorderSettings onOne = Recorder("on 1", "10.0.0.7");
  onOne.dhcp = true;
  net.AddRecorder(onOne, 1);
  SearchDevices(1, 8);

  EXPECT_EQ(DeviceNames(), (std::vector<std::string>{"early on 0", "late on 0", "on 1"}));
  const DeviceNode* n = Devices()[2];
  EXPECT_EQ(n->ifaceIndex, 1);
  EXPECT_STREQ(n->address, "10.0.0.7");
  EXPECT_STREQ(n->dhcp, "1");
  EXPECT_EQ(Devices()[0]->ifaceIndex, 0);
  ExpectRegistryWellFormed();
  // Answers shorten their ticks' waits; the turn still gets all 32 ticks.
  EXPECT_EQ(Count(CallKind::kWaitReadable), 64u);
}

TEST_F(SearchTest, FirstAcceptedReplyForAnAddressWins) {
  Host(2);
  // Answers both requests, and twice each time: still one node.
  net.AddRecorder(Recorder("chatty", "192.168.0.20"), 0).misbehaviour().answerTwice = true;
  // Reachable through both links: found through the address searched first.
  sim::Recorder& both = net.AddRecorder(Recorder("both", "172.20.0.9"), 0);
  net.AttachRecorder(both, 1);
  SearchDevices(1, 8);
  EXPECT_EQ(DeviceNames(), (std::vector<std::string>{"chatty", "both"}));
  EXPECT_EQ(Devices()[1]->ifaceIndex, 0);
  EXPECT_EQ(Count(CallKind::kReceiveFrom), 4u + 2u + 2u);  // every copy read, one node each
  ExpectRegistryWellFormed();
}

TEST_F(SearchTest, FortyRecordersOnOneAddressGiveThirtyTwoDatagramsPerTurn) {
  Host(1);
  for (int i = 0; i < 40; ++i) {
    net.AddRecorder(Recorder("r" + std::to_string(i), "192.168.0." + std::to_string(100 + i)), 0);
  }
  SearchDevices(1, 8);
  EXPECT_EQ(Count(CallKind::kReceiveFrom), 32u);
  // Each recorder answers both requests: 80 sent, 32 read, the rest queued.
  EXPECT_EQ(net.QueuedDatagrams(0), 80u - 32u);
  EXPECT_EQ(g_deviceList.count, 32);
  ExpectRegistryWellFormed();
}

TEST_F(SearchTest, OnlySearchRepliesOfThisRunWithTheAskedClassBytesAreTaken) {
  Host(1);
  sim::RecorderSettings good = Recorder("good", "192.168.0.20");
  struct Case {
    const char* what;
    void (*edit)(std::vector<uint8_t>&);
    bool taken;
  };
  const Case cases[] = {
      {"as sent", [](std::vector<uint8_t>&) {}, true},
      {"class bytes 8 and 1", [](std::vector<uint8_t>& r) { r[56] = 8, r[57] = 1; }, false},
      {"second class byte 7", [](std::vector<uint8_t>& r) { r[57] = 7; }, false},
      {"type 0x09", [](std::vector<uint8_t>& r) { r[0] = 0x09; }, false},
      {"other session byte 6", [](std::vector<uint8_t>& r) { r[6] ^= 1; }, false},
      {"bytes 7 to 10 not zero", [](std::vector<uint8_t>& r) { r[7] = r[10] = 0xFF; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> reply = ReplyFor(good);
    c.edit(reply);
    net.InjectDatagram(0, reply);
    SearchDevices(1, 8);
    EXPECT_EQ(g_deviceList.count, c.taken ? 1 : 0);
  }
}

TEST_F(SearchTest, ReplyFieldsConvertToNodeTexts) {
  Host(1);
  sim::RecorderSettings s = Recorder("Front door", "192.168.0.200");
  s.netmask = "255.255.0.0";
  s.gateway = "192.168.0.1";
  s.model = "QX-N1608";
  s.mac = "00:1c:27:aa:bb:cc";
  s.hwVersion = "HW 2";
  s.fwVersion = "FW 5.1";
  struct Case {
    const char* what;
    void (*edit)(std::vector<uint8_t>&);
    const char* name;
    const char* dhcp;
  };
  const Case cases[] = {
      {"as sent", [](std::vector<uint8_t>&) {}, "Front door", "0"},
      {"L = 0", [](std::vector<uint8_t>& r) { r[324] = 0; }, "", "0"},
      {"zero byte in the name", [](std::vector<uint8_t>& r) { r[328 + 5] = 0; }, "Front", "0"},
      {"DHCP byte 0x31", [](std::vector<uint8_t>& r) { r[21] = 0x31; }, "Front door", "1"},
      {"DHCP byte zero", [](std::vector<uint8_t>& r) { r[21] = 0; }, "Front door", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> reply = ReplyFor(s);
    c.edit(reply);
    net.InjectDatagram(0, reply);
    SearchDevices(1, 8);
    ASSERT_EQ(g_deviceList.count, 1);
    const DeviceNode* n = g_deviceList.head;
    EXPECT_STREQ(n->name, c.name);
    EXPECT_STREQ(n->dhcp, c.dhcp);
    EXPECT_STREQ(n->address, "192.168.0.200");  // bytes above 127 are not negative
    EXPECT_STREQ(n->netmask, "255.255.0.0");
    EXPECT_STREQ(n->gateway, "192.168.0.1");
    EXPECT_STREQ(n->model, "QX-N1608");
    EXPECT_STREQ(n->mac, "00:1c:27:aa:bb:cc");
    EXPECT_STREQ(n->hwVersion, "HW 2");
    EXPECT_STREQ(n->fwVersion, "FW 5.1");
    EXPECT_EQ(std::memcmp(n->key, reply.data() + 11, 10), 0);
    EXPECT_EQ(n->ifaceIndex, 0);
  }
}

TEST_F(SearchTest, EachSearchEmptiesTheRegistryFirst) {
  Host(1);
  sim::Recorder& r = net.AddRecorder(Recorder("once", "192.168.0.20"), 0);
  SearchDevices(1, 8);
  EXPECT_EQ(g_deviceList.count, 1);
  r.misbehaviour().silent = true;
  SearchDevices(1, 8);
  EXPECT_EQ(g_deviceList.count, 0);
}

}  // namespace

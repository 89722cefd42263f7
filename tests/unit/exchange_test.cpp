// The login and address-change exchanges: what goes out, how long the wait
// lasts, which answers are taken and what a confirmed change writes.
#include "tests/unit/sim_fixture.h"

namespace {

using sim::CallKind;

// Runs the login, DHCP and static-address exchanges on a simulated network and checks request
// bytes, waiting time, choice of answers and the updates after success. SetUp opens a session and
// performs a real search, because the exchanges look up their target in the device registry. Tests
// then edit the global g_targetSettings and call an exchange, with replies coming from the
// simulated recorder or built by Answer and injected. The network's call log and virtual clock
// show how many waits, pauses and reads took place.
class ExchangeTest : public SimFixture {
 protected:
  void SetUp() override {
    SimFixture::SetUp();
    // Two links put the target on interface index 1, so a request sent through the first socket by
    // mistake would be noticed.
    const int a = net.AddLink(), b = net.AddLink();
    net.AddLocalAddress("192.168.0.10", a);
    net.AddLocalAddress("10.0.0.1", b);
    sim::RecorderSettings s = Recorder("Target", "10.0.0.20");
    s.userName = "admin";
    recorder = &net.AddRecorder(s, b);
    Open();
    SearchDevices(1, 8);
    // Without this node each exchange would return 0 before sending, and the tests below would
    // fail for the wrong reason.
    ASSERT_EQ(g_deviceList.count, 1);
    Target("10.0.0.20");
    Credentials("admin", "");
    // Drops the calls made by the search, so counts start with the exchange under test.
    net.ClearCalls();
  }

  static void Target(const char* address) {
    // All 16 bytes are cleared first, so a shorter address leaves no remains of a longer one.
    std::memset(g_targetSettings.targetAddress, 0, 16);
    std::strcpy(g_targetSettings.targetAddress, address);
  }
  static void Credentials(const char* user, const char* password) {
    std::strcpy(g_targetSettings.userName, user);
    std::strcpy(g_targetSettings.password, password);
  }
  static void NewSettings(const char* address, const char* netmask, const char* gateway) {
    std::strcpy(g_targetSettings.newAddress, address);
    std::strcpy(g_targetSettings.newNetmask, netmask);
    std::strcpy(g_targetSettings.newGateway, gateway);
  }
  // An answer of this run from the recorder, with its address at 17 to 20.
  std::vector<uint8_t> Answer(uint8_t type, const char* address, int verdict = 1) const {
    // Bytes that are not set below stay zero, including 11 to 16. The session id fills bytes 1 to
    // 10 and the verdict sits at byte 28, inside the 32-byte answer.
    std::vector<uint8_t> a(32, 0);
    a[0] = type;
    std::memcpy(a.data() + 1, g_networkSession.sessionId, 10);
    ParseInetAddress(address, a.data() + 17);
    a[28] = static_cast<uint8_t>(verdict);
    return a;
  }
  size_t Count(CallKind kind) const { return net.CallsOf(kind).size(); }

  sim::Recorder* recorder = nullptr;
};

TEST_F(ExchangeTest, RequestsAreBuiltByteForByte) {
  const DeviceNode* node = g_deviceList.head;
  // The 21 bytes common to every request: type at 0, session id at 1 to 10, and the node's key at
  // 11 to 20.
  auto header = [&](uint8_t type) {
    std::vector<uint8_t> h(21, 0);
    h[0] = type;
    std::memcpy(h.data() + 1, g_networkSession.sessionId, 10);
    std::memcpy(h.data() + 11, node->key, 10);
    return h;
  };
  struct Case {
    const char* what;
    int (*build)(uint8_t*);
    const char* user;
    const char* password;
    std::vector<uint8_t> tail;  // the bytes from offset 21 on
  };
  const std::vector<uint8_t> separator = {0x55, 0xAA};
  // Tail index 0 is request offset 21. The netmask text therefore starts at offset 24, the gateway
  // text at 40 and the length of the new address at 56, with the address itself from offset 60.
  std::vector<uint8_t> staticTail(39, 0);  // 21 to 59
  staticTail[0] = 0x01;
  std::memcpy(staticTail.data() + 3, "255.255.255.0", 13);
  std::memcpy(staticTail.data() + 19, "10.0.0.1", 8);
  staticTail[35] = 12;
  for (char c : std::string("192.168.0.20")) staticTail.push_back(static_cast<uint8_t>(c));
  std::vector<uint8_t> dhcpTail(39, 0);
  // The DHCP form has 0x02 where the static form has 0x01, and carries no address texts.
  dhcpTail[0] = 0x02;
  // The fourth byte of a login tail counts user, separator and password together: "admin" alone
  // gives 5 + 2 = 7, and "op" with "s3" gives 2 + 2 + 2 = 6. The separator stays even when both
  // texts are empty.
  const Case cases[] = {
      {"login, empty credentials", BuildLoginRequest, "", "",
       {0x04, 0, 0, 2, 0, 0, 0, 0x55, 0xAA}},
      {"login, five-letter user", BuildLoginRequest, "admin", "",
       {0x04, 0, 0, 7, 0, 0, 0, 'a', 'd', 'm', 'i', 'n', 0x55, 0xAA}},
      {"login, user and password", BuildLoginRequest, "op", "s3",
       {0x04, 0, 0, 6, 0, 0, 0, 'o', 'p', 0x55, 0xAA, 's', '3'}},
      {"set, DHCP form", BuildSetDhcpRequest, "", "", dhcpTail},
      {"set, static form", BuildSetStaticRequest, "", "", staticTail},
  };
  NewSettings("192.168.0.20", "255.255.255.0", "10.0.0.1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Credentials(c.user, c.password);
    std::vector<uint8_t> area(kRequestAreaSize, 0);
    const int length = c.build(area.data());
    std::vector<uint8_t> expected = header(area[0]);
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    ASSERT_EQ(length, static_cast<int>(expected.size()));
    EXPECT_EQ(std::vector<uint8_t>(area.begin(), area.begin() + length), expected);
    // The area was zeroed beforehand, so a nonzero byte here would be a write past the reported
    // length.
    for (size_t k = static_cast<size_t>(length); k < area.size(); ++k) {
      ASSERT_EQ(area[k], 0) << "nothing follows the last field";
    }
  }
  // Lengths 30 + U + P, 60 and 60 + N.
  EXPECT_EQ(cases[0].tail.size() + 21, 30u);
  EXPECT_EQ(cases[1].tail.size() + 21, 35u);
  EXPECT_EQ(dhcpTail.size() + 21, 60u);
  EXPECT_EQ(staticTail.size() + 21, 72u);
}

TEST_F(ExchangeTest, LongestCredentialsFillTheRequestAreaExactly) {
  std::memset(g_targetSettings.userName, 'u', kUserNameMax);
  std::memset(g_targetSettings.password, 'p', kPasswordMax);
  std::vector<uint8_t> area(kRequestAreaSize, 0);
  // The request is 30 bytes plus both texts, so the two maximum lengths together leave no spare
  // byte. The last password character lands on the last byte of the area.
  EXPECT_EQ(BuildLoginRequest(area.data()), kRequestAreaSize);
  EXPECT_EQ(area[kRequestAreaSize - 1], 'p');
}

TEST_F(ExchangeTest, ATargetNotInTheRegistrySendsNothing) {
  Target("10.0.0.21");
  std::vector<uint8_t> area(kRequestAreaSize, 0);
  for (int (*build)(uint8_t*) : {BuildLoginRequest, BuildSetDhcpRequest, BuildSetStaticRequest}) {
    EXPECT_EQ(build(area.data()), 0);
  }
  // The lookup has to fail before anything is written, so the whole area is still zero.
  EXPECT_EQ(std::count(area.begin(), area.end(), 0), kRequestAreaSize);
  EXPECT_EQ(LoginToDevice(), 0);
  EXPECT_EQ(EnableDhcpClient(), 0);
  EXPECT_EQ(SetStaticAddress(), 0);
  // Not even a socket option may be set when the target is unknown.
  EXPECT_TRUE(net.calls().empty());
}

TEST_F(ExchangeTest, WithNoAnswerTheWaitsRunToTheirTickLimits) {
  recorder->misbehaviour().silent = true;
  struct Case {
    const char* what;
    int (*run)();
    size_t waits;
    int64_t microseconds;
  };
  // Each tick waits 10 ms for data, with a 100 ms pause between ticks and none after the last.
  // Login takes 11 * 10 + 10 * 100 = 1110 ms; either change takes 101 * 10 + 100 * 100 = 11010 ms.
  const Case cases[] = {
      {"login", LoginToDevice, 11, 11 * 10000 + 10 * 100000},
      {"dhcp", EnableDhcpClient, 101, 101 * 10000 + 100 * 100000},
      {"static", SetStaticAddress, 101, 101 * 10000 + 100 * 100000},
  };
  NewSettings("10.0.0.30", "255.255.255.0", "10.0.0.1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    net.ClearCalls();
    const int64_t start = net.NowMicroseconds();
    EXPECT_EQ(c.run(), 0);
    EXPECT_EQ(Count(CallKind::kWaitReadable), c.waits);
    EXPECT_EQ(Count(CallKind::kSleep), c.waits - 1);
    for (const sim::SocketCall& pause : net.CallsOf(CallKind::kSleep)) {
      EXPECT_EQ(pause.milliseconds, 100u);
    }
    EXPECT_EQ(net.NowMicroseconds() - start, c.microseconds);
    // One request, through the address the target answered through.
    const auto sends = net.CallsOf(CallKind::kSendTo);
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].socket, g_networkSession.sendSockets[1]);
    EXPECT_EQ(net.CallsOf(CallKind::kSetOption)[0].value, (std::vector<uint8_t>{10, 0, 0, 1}));
  }
  // An exchange that times out must leave both the target and the registry as they were.
  EXPECT_STREQ(g_targetSettings.targetAddress, "10.0.0.20");
  EXPECT_STREQ(g_deviceList.head->address, "10.0.0.20");
}

TEST_F(ExchangeTest, LoginTakesOnlyTheTargetsReplyOfThisRun) {
  // The recorder keeps quiet, so only the injected datagrams can end the wait.
  recorder->misbehaviour().silent = true;
  std::vector<uint8_t> otherSession = Answer(0x04, "10.0.0.20");
  // Byte 3 lies inside the session id, so one flipped bit makes this a reply to some other run.
  otherSession[3] ^= 1;
  // Another type first (no tick, no pause), then two replies that fail the
  // test (a tick each), then the target's acceptance.
  net.InjectDatagram(1, Answer(0x08, "10.0.0.20"));
  net.InjectDatagram(1, Answer(0x06, "10.0.0.20"));
  net.InjectDatagram(1, Answer(0x04, "10.0.0.99"));
  net.InjectDatagram(1, otherSession);
  net.InjectDatagram(1, Answer(0x04, "10.0.0.20", 1), 5);
  EXPECT_EQ(LoginToDevice(), 1);
  // Two of another type, two that fail the test and the accepted one make five reads.
  EXPECT_EQ(Count(CallKind::kReceiveFrom), 5u);
  EXPECT_EQ(Count(CallKind::kSleep), 2u) << "one pause for each reply that failed its test";
}

TEST_F(ExchangeTest, TheVerdictDecidesTheLogin) {
  struct Case {
    const char* what;
    const char* user;
    const char* password;
    uint8_t verdictByte;
    bool refuse;
    int expected;
  };
  // The verdict byte is returned as a signed value: 0x80 becomes -128 and 0xFF becomes -1. Callers
  // must therefore test for nonzero, not for a positive result.
  const Case cases[] = {
      {"its own credentials", "admin", "", 1, false, 1},
      {"a verdict above 127 is negative but accepted", "admin", "", 0x80, false, -128},
      {"0xFF", "admin", "", 0xFF, false, -1},
      {"wrong password: verdict 0 ends the wait at once", "admin", "nope", 1, false, 0},
      {"refusing every login", "admin", "", 1, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    recorder->misbehaviour().verdict = c.verdictByte;
    recorder->misbehaviour().refuseLogins = c.refuse;
    Credentials(c.user, c.password);
    net.ClearCalls();
    EXPECT_EQ(LoginToDevice(), c.expected);
    EXPECT_EQ(Count(CallKind::kSleep), 0u) << "the first answer ends the wait";
  }
}

TEST_F(ExchangeTest, ConfirmedChangesRewriteTheNodeAndTheTarget) {
  // DHCP: the first SetReply of this run is taken, whatever its address.
  ASSERT_NE(LoginToDevice(), 0);
  recorder->misbehaviour().setReplyOtherAddress = true;
  net.ClearCalls();
  ASSERT_EQ(EnableDhcpClient(), 1);
  const DeviceNode* node = g_deviceList.head;
  const std::string leased = recorder->settings().address;  // 10.0.0.200
  EXPECT_EQ(leased, "10.0.0.200");
  EXPECT_STREQ(node->address, "10.0.0.201") << "the reply's address, not what was asked";
  EXPECT_STREQ(g_targetSettings.targetAddress, "10.0.0.201");
  // The last four key bytes hold the address and must change with it, since later requests copy
  // the key from the node.
  EXPECT_EQ(std::vector<uint8_t>(node->key + 6, node->key + 10),
            (std::vector<uint8_t>{10, 0, 0, 201}));
  EXPECT_STREQ(node->dhcp, "0") << "the dhcp text keeps its value";
  EXPECT_STREQ(node->netmask, "255.255.255.0");
  EXPECT_EQ(FindDeviceByAddress("10.0.0.201"), node);

  // Static: only the SetReply that names newAddress is taken.
  SearchDevices(1, 8);
  Target("10.0.0.200");
  ASSERT_NE(LoginToDevice(), 0);
  NewSettings("10.0.0.50", "255.255.0.0", "10.0.0.254");
  net.ClearCalls();
  // Unlike DHCP, the static exchange knows which address to expect, so the mismatched reply is
  // ignored and all 101 ticks run out.
  EXPECT_EQ(SetStaticAddress(), 0) << "a reply naming another address counts ticks";
  EXPECT_EQ(Count(CallKind::kWaitReadable), 101u);
  recorder->misbehaviour().setReplyOtherAddress = false;
  recorder->settings().address = "10.0.0.200";  // as it was before the refused try
  ASSERT_NE(LoginToDevice(), 0);
  ASSERT_EQ(SetStaticAddress(), 1);
  node = g_deviceList.head;
  EXPECT_STREQ(node->address, "10.0.0.50");
  EXPECT_STREQ(node->netmask, "255.255.0.0");
  EXPECT_STREQ(node->gateway, "10.0.0.254");
  EXPECT_EQ(std::vector<uint8_t>(node->key + 6, node->key + 10),
            (std::vector<uint8_t>{10, 0, 0, 50}));
  EXPECT_STREQ(node->dhcp, "1") << "the dhcp text keeps the value the search read";
  EXPECT_STREQ(g_targetSettings.targetAddress, "10.0.0.50");
  // The rest of the 16-byte field must be zero, not merely the byte that ends the text.
  for (size_t k = std::strlen("10.0.0.50"); k < 16; ++k) {
    EXPECT_EQ(g_targetSettings.targetAddress[k], 0);
  }
  EXPECT_EQ(node->ifaceIndex, 1);
  SearchDevices(1, 8);
  EXPECT_STREQ(g_deviceList.head->address, "10.0.0.50") << "found there by the next search";
}

TEST_F(ExchangeTest, AStreamOfOtherDatagramsCannotHoldTheWaitOpen) {
  recorder->misbehaviour().silent = true;
  // Every receive on socket 1 now fails, so each read uses up one of the tick's free attempts
  // without delivering an answer.
  net.FailReceives(1, 1 << 30);
  const int64_t start = net.NowMicroseconds();
  EXPECT_EQ(LoginToDevice(), 0);
  // Each tick lets 64 go by without a tick; the 65th counts as the tick.
  EXPECT_EQ(Count(CallKind::kReceiveFrom), 11u * 65u);
  EXPECT_LE(net.NowMicroseconds() - start, 11 * 10000 + 10 * 100000);

  // A burst of other types still leaves room for the real answer.
  net.FailReceives(1, 0);
  net.ClearCalls();
  // Fifty datagrams stay below the 64 a tick may skip, so the acceptance behind them is read in
  // the first tick, without a pause.
  for (int i = 0; i < 50; ++i) net.InjectDatagram(1, Answer(0x08, "10.0.0.20"));
  net.InjectDatagram(1, Answer(0x04, "10.0.0.20", 1));
  EXPECT_EQ(LoginToDevice(), 1);
  EXPECT_EQ(Count(CallKind::kSleep), 0u);
}

TEST_F(ExchangeTest, ASlowTrickleOfOtherDatagramsCannotStretchTheTicks) {
  // One datagram of another type every 9 ms for the whole wait: each arrives
  // inside a readiness wait.  Free datagrams end with the tick's 10 ms, so a
  // tick waits 20 ms at most instead of 64 such waits.
  recorder->misbehaviour().silent = true;
  NewSettings("10.0.0.30", "255.255.255.0", "10.0.0.1");
  // The trickle lasts 1500 * 9 ms = 13.5 s, longer than the 12.02 s allowed below, so it cannot
  // run dry before the exchange ends.
  for (int i = 1; i <= 1500; ++i) {
    net.InjectDatagram(1, Answer(0x08, "10.0.0.20"), static_cast<uint32_t>(9 * i));
  }
  const int64_t start = net.NowMicroseconds();
  EXPECT_EQ(SetStaticAddress(), 0);
  EXPECT_EQ(Count(CallKind::kSleep), 100u);
  EXPECT_LE(net.NowMicroseconds() - start, 101 * 20000 + 100 * 100000);
}

TEST_F(ExchangeTest, ShortRepliesAreReadInsideTheReceiveArea) {
  recorder->misbehaviour().silent = true;
  // A LoginReply of 18 bytes: its address is cut and the verdict byte lies
  // beyond it, where the receive area holds zeros.  The address reads as
  // 10.0.0.0 with the zero after the datagram: not the target, a tick.
  std::vector<uint8_t> cut = Answer(0x04, "10.0.0.20");
  // Offsets 0 to 19 remain, which keeps address bytes 10, 0, 0 at 17 to 19. The fourth address
  // byte, at 20, and the verdict at 28 are cut off.
  cut.resize(20);
  net.InjectDatagram(1, cut);
  EXPECT_EQ(LoginToDevice(), 0);
  // The failed reply uses up one of the usual eleven ticks and does not extend the wait.
  EXPECT_EQ(Count(CallKind::kWaitReadable), 11u);
}

}  // namespace

// Opening the network session and the steps every exchange shares.
#include <cstdio>

#include "tests/unit/sim_fixture.h"

namespace {

// Each byte gives exactly two lower-case digits with no separator, so a trace can be read by
// position: the four bytes 224, 0, 0, 1 come out as e0000001.
std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string out;
  char b[4];
  for (uint8_t v : bytes) {
    std::snprintf(b, sizeof b, "%02x", v);
    out += b;
  }
  return out;
}

// The port is held as two bytes, high byte first, and is put together here regardless of the
// host's byte order: 13579 is stored as 53 and 11, and 53 * 256 + 11 gives it back.
std::string EndpointText(const Ipv4Endpoint& e) {
  char b[40];
  std::snprintf(b, sizeof b, "%d.%d.%d.%d:%d", e.address[0], e.address[1], e.address[2],
                e.address[3], (e.port[0] << 8) | e.port[1]);
  return b;
}

// The socket calls of opening, one line each, so a test can compare the whole
// sequence with what the protocol states: values, widths and order.
std::vector<std::string> SocketTrace(const std::vector<sim::SocketCall>& calls) {
  std::vector<std::string> out;
  for (const sim::SocketCall& c : calls) {
    const std::string s = std::to_string(c.socket);
    switch (c.kind) {
      case sim::CallKind::kOpenSocket:
        out.push_back("open " + s);
        break;
      case sim::CallKind::kSetOption: {
        // Indexed by the option's own number, with "?" holding place zero. An option with a higher
        // number than the last name needs a new entry here before it can be traced.
        static const char* kNames[] = {"?", "reuse", "mcast-if", "mcast-loop", "membership"};
        // The value and the width passed with it are printed separately, as in "01/1", so an
        // option sent with the right value but the wrong length still fails the comparison.
        out.push_back("set " + s + (c.level == kLevelIp ? " ip " : " socket ") +
                      kNames[c.option] + " " + Hex(c.value) + "/" + std::to_string(c.width));
        break;
      }
      case sim::CallKind::kBind:
        out.push_back("bind " + s + " " + EndpointText(c.endpoint));
        break;
      // Other calls, such as the start-up and the host name query, leave no line, which is why the
      // opening test checks those two on their own.
      default:
        break;
    }
  }
  return out;
}

using SessionTest = SimFixture;

TEST_F(SessionTest, OpensSendingSocketsFirstThenReceivingSocketsWithStatedOptions) {
  const int a = net.AddLink(), b = net.AddLink();
  net.AddLocalAddress("192.168.0.10", a);
  net.AddLocalAddress("10.0.0.1", b);
  OpenNetworkSession();

  const std::vector<std::string> expected = {
      "open 3",
      "set 3 ip mcast-loop 00/1",
      "open 4",
      "set 4 ip mcast-loop 00/1",
      "open 5",
      "set 5 socket reuse 01/1",
      "bind 5 192.168.0.10:13579",
      "set 5 ip membership e0000001c0a8000a/8",
      "set 5 ip mcast-loop 00/1",
      "open 6",
      "set 6 socket reuse 01/1",
      "bind 6 10.0.0.1:13579",
      "set 6 ip membership e00000010a000001/8",
      "set 6 ip mcast-loop 00/1",
  };
  EXPECT_EQ(SocketTrace(net.calls()), expected);

  ASSERT_EQ(net.CallsOf(sim::CallKind::kStartup).size(), 1u);
  EXPECT_EQ(net.CallsOf(sim::CallKind::kStartup)[0].value, (std::vector<uint8_t>{1, 1}));
  EXPECT_EQ(net.CallsOf(sim::CallKind::kGetHostName)[0].width, 128);
  EXPECT_EQ(g_networkSession.addressTable.entryCount, 2);
  EXPECT_STREQ(g_networkSession.addressTable.entries[0], "192.168.0.10");
  EXPECT_STREQ(g_networkSession.addressTable.entries[1], "10.0.0.1");
  EXPECT_EQ(EndpointText(g_networkSession.groupEndpoint), "224.0.0.1:13579");
  EXPECT_EQ(g_networkSession.groupEndpoint.family, kFamilyIpv4);
}

TEST_F(SessionTest, AddressTableTakesAtMostEightInResolverOrder) {
  struct Case {
    int resolved;
    int expectedEntries;
  };
  for (Case c : {Case{1, 1}, Case{8, 8}, Case{11, 8}}) {
    SCOPED_TRACE(c.resolved);
    // A fresh network for each case keeps the addresses of one pass from adding to those of the
    // next.
    sim::SimNetwork host;
    host.Install();
    const int link = host.AddLink();
    for (int i = 0; i < c.resolved; ++i) {
      host.AddLocalAddress("10.0.0." + std::to_string(i + 1), link);
    }
    OpenNetworkSession();
    const LocalAddressTable& table = g_networkSession.addressTable;
    ASSERT_EQ(table.entryCount, c.expectedEntries);
    for (int i = 0; i < c.expectedEntries; ++i) {
      EXPECT_EQ(table.entries[i], "10.0.0." + std::to_string(i + 1));
    }
    // The rest of every entry and every unused entry stays zero.
    for (int i = 0; i < kMaxLocalAddresses; ++i) {
      size_t used = i < c.expectedEntries ? std::strlen(table.entries[i]) : 0;
      for (size_t k = used; k < kAddressTextSize; ++k) EXPECT_EQ(table.entries[i][k], 0);
    }
    // One sending and one receiving socket belong to each table entry, not to each resolved
    // address: 11 resolved addresses still open 16 sockets.
    EXPECT_EQ(host.CallsOf(sim::CallKind::kOpenSocket).size(),
              static_cast<size_t>(2 * c.expectedEntries));
  }
  // The hosts above lived only for one pass of the loop, so the fixture's own network goes back in
  // before teardown.
  net.Install();
}

TEST_F(SessionTest, SessionIdIsSixDrawsSeededByWholeSecondsThenFourZeros) {
  net.AddLocalAddress("10.0.0.1", net.AddLink());
  net.SetStartTimeSeconds(1766380000);
  OpenNetworkSession();

  const auto seeds = net.CallsOf(sim::CallKind::kSeedRandom);
  ASSERT_EQ(seeds.size(), 1u);
  // The call record keeps the seed in its milliseconds field, but the number compared here is the
  // start time in whole seconds.
  EXPECT_EQ(seeds[0].milliseconds, 1766380000u);
  const auto draws = net.CallsOf(sim::CallKind::kDrawRandom);
  ASSERT_EQ(draws.size(), 6u);
  for (int k = 0; k < 6; ++k) {
    // Only the low byte of each draw is kept, one draw for each byte and in the order drawn.
    EXPECT_EQ(g_networkSession.sessionId[k], draws[k].result & 0xFF) << k;
  }
  for (int k = 6; k < 10; ++k) EXPECT_EQ(g_networkSession.sessionId[k], 0) << k;

  // Another run within the same second makes the same SessionId; a run a
  // second later makes another.
  uint8_t first[10];
  std::memcpy(first, g_networkSession.sessionId, 10);
  sim::SimNetwork sameSecond, nextSecond;
  // The start time must be set before the session is opened, because opening reads the clock for
  // its seed.
  for (sim::SimNetwork* other : {&sameSecond, &nextSecond}) {
    other->AddLocalAddress("10.0.0.1", other->AddLink());
    other->SetStartTimeSeconds(other == &sameSecond ? 1766380000 : 1766380001);
    other->Install();
    OpenNetworkSession();
    EXPECT_EQ(std::memcmp(first, g_networkSession.sessionId, 10) == 0, other == &sameSecond);
  }
  net.Install();
}

TEST_F(SessionTest, SocketLayerThatCannotStartEndsTheProcessWithCodeOneAndNothingElse) {
  net.AddLocalAddress("10.0.0.1", net.AddLink());
  net.SetStartupFails(true);
  OpenNetworkSession();
  EXPECT_EQ(net.exitCode(), 1);
  // The simulated exit returns to its caller, so anything the code went on to do afterwards would
  // show up as a third call.
  ASSERT_EQ(net.calls().size(), 2u);  // the start-up, then the end
  EXPECT_EQ(net.calls()[1].kind, sim::CallKind::kExitProcess);
}

TEST_F(SessionTest, UnreadableHostNameGivesAnEmptyTableAndSearchesThatSendNothing) {
  net.AddLocalAddress("10.0.0.1", net.AddLink());
  net.SetHostNameFails(true);
  OpenNetworkSession();
  EXPECT_EQ(g_networkSession.addressTable.entryCount, 0);
  EXPECT_TRUE(net.CallsOf(sim::CallKind::kOpenSocket).empty());
  // Dropping the calls made by opening lets the check below demand an entirely empty record: with
  // no addresses there is no send, no wait and not even a pause.
  net.ClearCalls();
  SearchDevices(1, 8);
  EXPECT_TRUE(net.calls().empty());
  EXPECT_EQ(g_deviceList.count, 0);
}

TEST_F(SessionTest, SessionMatchesComparesBytesOneToSixOnly) {
  net.AddLocalAddress("10.0.0.1", net.AddLink());
  Open();
  uint8_t answer[11];
  WriteMessageHeader(answer, wire::kSearchReply);
  EXPECT_EQ(answer[0], wire::kSearchReply);
  EXPECT_EQ(std::memcmp(answer + 1, g_networkSession.sessionId, 10), 0);
  EXPECT_EQ(SessionMatches(answer), 1);

  for (int k = 7; k <= 10; ++k) answer[k] = 0xEE;  // not compared
  EXPECT_EQ(SessionMatches(answer), 1);

  // One bit is flipped in one byte at a time, so a byte left out of the comparison would show
  // under its own number. Message byte k is session byte k - 1, as byte 0 holds the message type.
  for (int k = 1; k <= 6; ++k) {
    uint8_t changed[11];
    std::memcpy(changed, answer, sizeof changed);
    changed[k] ^= 0x01;
    EXPECT_EQ(SessionMatches(changed), 0) << "byte " << k;
  }
}

TEST_F(SessionTest, ReceiveTakesUpTo4096BytesAndWritesTheZeroAfterThem) {
  const int link = net.AddLink();
  net.AddLocalAddress("10.0.0.1", link);
  Open();

  struct Case {
    size_t length;
    int expected;
  };
  // Zero is a successful length, not a failure, and puts the terminator at index 0. The 12-byte
  // case after the oversized one also shows that the failed receive used up its datagram:
  // otherwise the next receive would meet it again.
  for (Case c : {Case{4096, 4096}, Case{0, 0}, Case{4097, -1}, Case{12, 12}}) {
    SCOPED_TRACE(c.length);
    std::vector<uint8_t> area(kReceiveAreaSize, 0xAB);
    net.InjectDatagram(link, std::vector<uint8_t>(c.length, 0x11));
    ASSERT_EQ(WaitReadable(0), 1);
    EXPECT_EQ(ReceiveDatagram(0, area.data()), c.expected);
    if (c.expected >= 0) {
      EXPECT_EQ(area[c.length], 0);
      if (c.length > 0) {
        EXPECT_EQ(area[c.length - 1], 0x11);
      }
    } else {
      EXPECT_EQ(area[4096], 0xAB) << "a failed receive writes no zero";
    }
  }
  // The length offered to the socket stops at 4096, which leaves index 4096 of the area for the
  // terminator even when a datagram is as long as allowed.
  EXPECT_EQ(net.CallsOf(sim::CallKind::kReceiveFrom)[0].width, 4096);
}

TEST_F(SessionTest, WaitIsTenMillisecondsAndAFailedWaitFindsNothing) {
  const int link = net.AddLink();
  net.AddLocalAddress("10.0.0.1", link);
  Open();
  EXPECT_EQ(WaitReadable(0), 0);
  // The clock is virtual, so the whole timeout can be checked exactly; opening the session takes
  // none of it.
  EXPECT_EQ(net.NowMicroseconds(), 10000);
  EXPECT_EQ(net.CallsOf(sim::CallKind::kWaitReadable)[0].timeoutMicroseconds, 10000);

  // An erring wait hands back the set it was given, socket included; it must
  // not be read as "readable", or the receive that follows would find nothing.
  net.InjectDatagram(link, {1, 2, 3});
  net.FailWaits(0, true);
  EXPECT_EQ(WaitReadable(0), 0);
}

TEST_F(SessionTest, SelectInterfaceAndSendGoThroughTheChosenAddress) {
  const int a = net.AddLink(), b = net.AddLink();
  net.AddLocalAddress("192.168.0.10", a);
  net.AddLocalAddress("10.0.0.1", b);
  Open();
  const uint8_t message[3] = {9, 8, 7};
  // Index 1 is used so that code which fell back on the first address would pick the wrong socket
  // and the wrong interface bytes.
  SelectInterface(1);
  SendToGroup(1, message, 3);
  ASSERT_EQ(net.calls().size(), 2u);
  const sim::SocketCall& select = net.calls()[0];
  EXPECT_EQ(select.socket, g_networkSession.sendSockets[1]);
  EXPECT_EQ(select.option, kOptionMulticastInterface);
  EXPECT_EQ(select.value, (std::vector<uint8_t>{10, 0, 0, 1}));
  EXPECT_EQ(select.width, 4);
  const sim::SocketCall& send = net.calls()[1];
  EXPECT_EQ(send.socket, g_networkSession.sendSockets[1]);
  EXPECT_EQ(EndpointText(send.endpoint), "224.0.0.1:13579");
  EXPECT_EQ(send.value, (std::vector<uint8_t>{9, 8, 7}));
}

}  // namespace

// What arrives on port 13579 is not always a well-behaved recorder: the search
// must end on time, stay inside its areas and keep the registry well formed.
#include "tests/unit/sim_fixture.h"

namespace {

class HostileReplyTest : public SimFixture {
 protected:
  void SetUp() override {
    SimFixture::SetUp();
    net.AddLocalAddress("192.168.0.10", net.AddLink());
    Open();
  }
};

TEST_F(HostileReplyTest, MisbehavingRecordersEndTheSearchOnTimeWithBoundedNodes) {
  struct Case {
    const char* what;
    void (*misbehave)(sim::Misbehaviour&);
    int nodes;
    size_t nameLength;  // of the node, when there is one
  };
  const Case cases[] = {
      {"L far beyond the datagram",
       [](sim::Misbehaviour& m) { m.declaredNameLength = 0xFFFFFFFFu; }, 1, 8},
      {"L of 300 with an 8-byte name", [](sim::Misbehaviour& m) { m.declaredNameLength = 300; },
       1, 8},
      {"cut before the class bytes", [](sim::Misbehaviour& m) { m.truncateTo = 40; }, 0, 0},
      {"cut inside the model text", [](sim::Misbehaviour& m) { m.truncateTo = 100; }, 1, 0},
      {"texts without a NUL", [](sim::Misbehaviour& m) { m.textsWithoutNul = true; }, 1, 8},
      {"a flood of junk", [](sim::Misbehaviour& m) { m.junkDatagrams = 200; }, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SimNetwork fresh;
    fresh.AddLocalAddress("192.168.0.10", fresh.AddLink());
    fresh.Install();
    OpenNetworkSession();
    sim::Recorder& r = fresh.AddRecorder(Recorder("Hall NVR", "192.168.0.20"), 0);
    c.misbehave(r.misbehaviour());
    const int64_t start = fresh.NowMicroseconds();
    SearchDevices(1, 8);
    EXPECT_LE(fresh.NowMicroseconds() - start, 1040000);
    ASSERT_EQ(g_deviceList.count, c.nodes);
    ExpectRegistryWellFormed();
    if (c.nodes == 1) {
      EXPECT_EQ(std::strlen(g_deviceList.head->name), c.nameLength);
      EXPECT_STREQ(g_deviceList.head->address, "192.168.0.20");
    }
  }
  net.Install();
}

TEST_F(HostileReplyTest, TextsWithoutNulAreCutToTheirFields) {
  std::vector<uint8_t> reply = ReplyFor(Recorder("x", "10.1.2.3"));
  for (int i = 24; i < 56; ++i) reply[i] = '7';    // netmask and gateway, no NUL
  for (int i = 68; i < 324; ++i) reply[i] = 'm';   // the four identity texts
  net.InjectDatagram(0, reply);
  SearchDevices(1, 8);
  ASSERT_EQ(g_deviceList.count, 1);
  const DeviceNode* n = g_deviceList.head;
  EXPECT_EQ(std::string(n->netmask), std::string(15, '7'));
  EXPECT_EQ(std::string(n->gateway), std::string(15, '7'));
  EXPECT_EQ(std::string(n->model), std::string(63, 'm'));
  EXPECT_EQ(std::string(n->fwVersion), std::string(63, 'm'));
}

TEST_F(HostileReplyTest, ANameLongerThanItsFieldIsCutTo255Bytes) {
  sim::RecorderSettings s = Recorder(std::string(1000, 'N'), "10.1.2.3");
  net.InjectDatagram(0, ReplyFor(s));
  SearchDevices(1, 8);
  ASSERT_EQ(g_deviceList.count, 1);
  EXPECT_EQ(std::string(g_deviceList.head->name), std::string(255, 'N'));
}

TEST_F(HostileReplyTest, ShortReplyReadsTheZeroAfterItThenWhatEarlierDatagramsLeft) {
  // A long datagram first fills the receive area; the short reply that
  // follows claims a 10-byte name but carries 2 bytes.  The zero written after
  // the datagram ends the name, whatever stale bytes follow it.
  net.InjectDatagram(0, std::vector<uint8_t>(2000, 'S'));
  std::vector<uint8_t> reply = ReplyFor(Recorder("ab", "10.1.2.3"));
  reply[324] = 10;
  net.InjectDatagram(0, reply, 1);
  // A reply cut right after its class bytes: the texts read as the area holds
  // them, which the earlier datagrams left there.
  std::vector<uint8_t> cut = ReplyFor(Recorder("cd", "10.1.2.4"));
  cut.resize(60);
  net.InjectDatagram(0, cut, 2);
  SearchDevices(1, 8);
  ASSERT_EQ(g_deviceList.count, 2);
  EXPECT_STREQ(g_deviceList.head->name, "ab");
  const DeviceNode* second = g_deviceList.tail;
  EXPECT_STREQ(second->address, "10.1.2.4");
  EXPECT_STREQ(second->model, "QX-N804") << "left by the reply before it";
  ExpectRegistryWellFormed();
}

TEST_F(HostileReplyTest, AFloodStillLetsAnHonestRecorderBeFoundWhenItsReplyIsRead) {
  net.AddRecorder(Recorder("honest", "192.168.0.20"), 0).misbehaviour().replyDelayMs = 1;
  // Junk arrives after the honest reply, far more than one turn reads.
  for (int i = 0; i < 500; ++i) {
    net.InjectDatagram(0, std::vector<uint8_t>(1 + i % 700, static_cast<uint8_t>(i)), 2);
  }
  SearchDevices(1, 8);
  EXPECT_EQ(DeviceNames(), (std::vector<std::string>{"honest"}));
  EXPECT_LE(net.NowMicroseconds(), 1040000);
}

}  // namespace

// The fixture every protocol test stands on: a simulated network on the
// virtual clock, installed as the socket layer, with a fresh registry.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "protocol/protocol.h"
#include "sim/sim_network.h"

class SimFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    net.Install();
    ClearDevices();
    std::memset(&g_networkSession, 0, sizeof g_networkSession);
    std::memset(&g_targetSettings, 0, sizeof g_targetSettings);
  }
  void TearDown() override {
    ClearDevices();
    InstallSocketLayer(nullptr);
  }

  // Opens the session and forgets the calls that opening made.
  void Open() {
    OpenNetworkSession();
    net.ClearCalls();
  }

  std::vector<const DeviceNode*> Devices() const {
    std::vector<const DeviceNode*> out;
    for (const DeviceNode* n = g_deviceList.head; n; n = n->next) out.push_back(n);
    return out;
  }

  std::vector<std::string> DeviceNames() const {
    std::vector<std::string> out;
    for (const DeviceNode* n : Devices()) out.push_back(n->name);
    return out;
  }

  static sim::RecorderSettings Recorder(const std::string& name, const std::string& address) {
    sim::RecorderSettings s;
    s.name = name;
    s.address = address;
    return s;
  }

  // A well-formed SearchReply for this run, for tests that edit its bytes.
  static std::vector<uint8_t> ReplyFor(const sim::RecorderSettings& settings) {
    return sim::Recorder(settings).BuildSearchReply(g_networkSession.sessionId);
  }

  sim::SimNetwork net;
};

// Every text field of every node ends with a NUL inside its field, and the
// chain agrees with its header.
inline void ExpectRegistryWellFormed() {
  int length = 0;
  const DeviceNode* last = nullptr;
  for (const DeviceNode* n = g_deviceList.head; n; n = n->next) {
    ++length;
    last = n;
    EXPECT_NE(std::memchr(n->name, 0, sizeof n->name), nullptr);
    EXPECT_NE(std::memchr(n->address, 0, sizeof n->address), nullptr);
    EXPECT_NE(std::memchr(n->netmask, 0, sizeof n->netmask), nullptr);
    EXPECT_NE(std::memchr(n->gateway, 0, sizeof n->gateway), nullptr);
    EXPECT_NE(std::memchr(n->dhcp, 0, sizeof n->dhcp), nullptr);
    EXPECT_NE(std::memchr(n->model, 0, sizeof n->model), nullptr);
    EXPECT_NE(std::memchr(n->mac, 0, sizeof n->mac), nullptr);
    EXPECT_NE(std::memchr(n->hwVersion, 0, sizeof n->hwVersion), nullptr);
    EXPECT_NE(std::memchr(n->fwVersion, 0, sizeof n->fwVersion), nullptr);
    for (const DeviceNode* m = n->next; m; m = m->next) {
      EXPECT_STRNE(n->address, m->address) << "two nodes share an address";
    }
  }
  EXPECT_EQ(g_deviceList.count, length);
  EXPECT_EQ(g_deviceList.tail, last);
}

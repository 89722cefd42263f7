// The registry of found recorders.
#include <string>

#include "tests/unit/sim_fixture.h"

namespace {

// Checks the device list that AppendDevice fills and ClearDevices empties. New nodes go in at the
// tail of the global g_deviceList, and the address lookups return the first node whose text
// matches. The tests count on starting with an empty list, as they take head or tail to be the
// node just added. Most of them use the short Append, which varies the name and address alone.
const uint8_t kKey[10] = {1, 2, 3, 4, 5, 6, 192, 168, 0, 1};

void Append(const char* name, const char* address) {
  AppendDevice(name, address, "255.255.255.0", "192.168.0.254", kKey, "1", 0, "model", "mac",
               "hw", "fw");
}

using RegistryTest = SimFixture;

TEST_F(RegistryTest, AppendsInOrderAndClearsToEmpty) {
  EXPECT_EQ(g_deviceList.count, 0);
  EXPECT_EQ(HasDeviceAddress("192.168.0.1"), 0);

  Append("first", "192.168.0.1");
  EXPECT_EQ(g_deviceList.count, 1);
  // A single node is both ends of the list.
  EXPECT_EQ(g_deviceList.head, g_deviceList.tail);

  Append("second", "192.168.0.2");
  EXPECT_EQ(g_deviceList.count, 2);
  EXPECT_EQ(g_deviceList.head->next, g_deviceList.tail);
  EXPECT_STREQ(g_deviceList.tail->name, "second");
  EXPECT_EQ(g_deviceList.tail->next, nullptr);
  ExpectRegistryWellFormed();

  const DeviceNode* n = g_deviceList.head;
  EXPECT_STREQ(n->netmask, "255.255.255.0");
  EXPECT_STREQ(n->gateway, "192.168.0.254");
  EXPECT_STREQ(n->dhcp, "1");
  // Compared as raw bytes because the key holds a zero at index 8, where a text comparison would
  // stop.
  EXPECT_EQ(std::memcmp(n->key, kKey, 10), 0);
  EXPECT_STREQ(n->model, "model");
  EXPECT_STREQ(n->mac, "mac");
  EXPECT_STREQ(n->hwVersion, "hw");
  EXPECT_STREQ(n->fwVersion, "fw");

  ClearDevices();
  EXPECT_EQ(g_deviceList.count, 0);
  // Both ends must be reset along with the count, or they would disagree about the list being
  // empty.
  EXPECT_EQ(g_deviceList.head, nullptr);
  EXPECT_EQ(g_deviceList.tail, nullptr);
  EXPECT_EQ(HasDeviceAddress("192.168.0.1"), 0);
  EXPECT_EQ(FindDeviceByAddress("192.168.0.1"), nullptr);
}

TEST_F(RegistryTest, AddressesMatchWholeTextsByteForByte) {
  Append("one", "192.168.0.1");
  Append("ten", "192.168.0.10");
  // Neither a prefix nor a longer text finds the other.
  EXPECT_STREQ(FindDeviceByAddress("192.168.0.1")->name, "one");
  EXPECT_STREQ(FindDeviceByAddress("192.168.0.10")->name, "ten");
  EXPECT_EQ(FindDeviceByAddress("192.168.0.100"), nullptr);
  EXPECT_EQ(FindDeviceByAddress("192.168.0."), nullptr);
  // The same address by number, but a different text, so it is not found.
  EXPECT_EQ(FindDeviceByAddress("192.168.000.1"), nullptr);
  EXPECT_EQ(HasDeviceAddress("192.168.0.10"), 1);
  EXPECT_EQ(HasDeviceAddress("192.168.0.2"), 0);
}

// Appending does not refuse a duplicate address. Both nodes are kept, and the older one hides the
// newer from the lookup.
TEST_F(RegistryTest, FindReturnsTheFirstOfTwoNodesWithTheSameAddress) {
  Append("older", "10.0.0.5");
  Append("newer", "10.0.0.5");
  EXPECT_STREQ(FindDeviceByAddress("10.0.0.5")->name, "older");
}

TEST_F(RegistryTest, TextsAreKeptWhenEmptyAndCutToTheirFieldsWhenTooLong) {
  AppendDevice("", "10.0.0.1", "", "", kKey, "", 3, "", "", "", "");
  const DeviceNode* n = g_deviceList.head;
  EXPECT_STREQ(n->name, "");
  EXPECT_STREQ(n->netmask, "");
  EXPECT_STREQ(n->model, "");
  EXPECT_STREQ(n->address, "10.0.0.1");
  EXPECT_EQ(n->ifaceIndex, 3);

  // Each text is longer than its field, so the cut shows: 300 characters become 255, 20 become 15,
  // 10 become 7 and 100 become 63, with the terminator after them.
  const std::string longName(300, 'n'), longText(100, 't'), longAddress(20, '9');
  AppendDevice(longName.c_str(), longAddress.c_str(), longAddress.c_str(), longAddress.c_str(),
               kKey, "1234567890", 0, longText.c_str(), longText.c_str(), longText.c_str(),
               longText.c_str());
  const DeviceNode* m = g_deviceList.tail;
  EXPECT_EQ(std::string(m->name), longName.substr(0, 255));
  EXPECT_EQ(std::string(m->address), longAddress.substr(0, 15));
  EXPECT_EQ(std::string(m->netmask), longAddress.substr(0, 15));
  EXPECT_EQ(std::string(m->dhcp), "1234567");
  EXPECT_EQ(std::string(m->model), longText.substr(0, 63));
  EXPECT_EQ(std::string(m->fwVersion), longText.substr(0, 63));
  // Run again after the overlong texts to show that the list is still intact.
  ExpectRegistryWellFormed();
}

}  // namespace

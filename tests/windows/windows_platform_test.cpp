// The Windows platform itself, under Wine: the socket layer's calls, the
// address conversions against the platform's own, the registry read, the
// program start, the connection check and the settings reader.

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/apply/default_credentials.h"
#include "platform/http_page_server.h"
#include "platform/launcher_platform.h"
#include "platform/system_socket_layer.h"
#include "protocol/protocol.h"

namespace {

// The protocol converts addresses with helpers of its own; on Windows they
// must read and write what inet_addr and inet_ntoa do.  Two texts are left
// out on purpose: the empty text and an empty part ("1..2.3"), which the
// classic reader the helpers follow takes as zeros and the present platform
// refuses.  Neither reaches the helpers from the session's own tables.
TEST(WindowsAddressTextTest, TheProtocolsConversionsAgreeWithThePlatforms) {
  WSADATA data;
  ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
  const char* texts[] = {"192.168.1.10", "10.0.0.1",  "0.0.0.0",  "224.0.0.1",
                         "127.0.0.1",    "1.2.3",     "1.2",      "16909060",
                         "0x7f.0.0.1",   "010.0.0.1", "1.2.3.256", "1.2.3.4.5",
                         "a.b.c.d",      "1.2.3.4x",  "3232235786"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    uint8_t ours[4] = {0, 0, 0, 0};
    const int parsed = ParseInetAddress(text, ours);
    const unsigned long theirs = inet_addr(text);
    // inet_addr reports a refusal as INADDR_NONE, which is also the value of 255.255.255.255. That
    // address is therefore not among the texts and is checked only in the other direction, below.
    if (theirs == INADDR_NONE) {
      EXPECT_EQ(parsed, 0);
    } else {
      ASSERT_EQ(parsed, 1);
      // The platform's result is in network byte order, so its bytes in memory are the four parts
      // in reading order. 3232235786 becomes 192, 168, 1, 10, and "1.2.3" becomes 1, 2, 0, 3
      // because the last part fills the remaining two bytes.
      uint8_t bytes[4];
      std::memcpy(bytes, &theirs, 4);
      EXPECT_EQ(std::memcmp(ours, bytes, 4), 0);
    }
  }
  const uint8_t addresses[][4] = {{0, 0, 0, 0}, {192, 168, 1, 10}, {255, 255, 255, 255},
                                  {224, 0, 0, 1}, {10, 200, 3, 99}};
  for (const auto& address : addresses) {
    char ours[16];
    FormatDottedAddress(address, ours);
    in_addr in;
    std::memcpy(&in, address, 4);
    EXPECT_STREQ(ours, inet_ntoa(in));
  }
}

// A receiving socket on the loopback address, as the session makes them but
// without the group (no multicast leaves a unit test).
class WindowsSocketLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    layer = SystemSocketLayer();
    ASSERT_EQ(layer->startup(1, 1), 0);
    receiver = layer->openDatagramSocket();
    sender = layer->openDatagramSocket();
    ASSERT_NE(receiver, kInvalidSocket);
    ASSERT_NE(sender, kInvalidSocket);
    const uint8_t on = 1;
    EXPECT_EQ(layer->setOption(receiver, kLevelSocket, kOptionReuseAddress, &on, 1), 0)
        << "SO_REUSEADDR with a 1-byte value: error " << WSAGetLastError();
    // The port stays zero here, which asks the system for a free one, so the test cannot collide
    // with a port already in use.
    Ipv4Endpoint local{};
    local.family = kFamilyIpv4;
    ParseInetAddress("127.0.0.1", local.address);
    ASSERT_EQ(layer->bindSocket(receiver, &local), 0);
    // The port the platform picked, for the sender to aim at.
    sockaddr_in bound{};
    int size = sizeof bound;
    ASSERT_EQ(getsockname(static_cast<SOCKET>(receiver), reinterpret_cast<sockaddr*>(&bound),
                          &size),
              0);
    target = local;
    // sin_port is already in network byte order and is copied byte for byte, with no conversion.
    std::memcpy(target.port, &bound.sin_port, 2);
  }
  int Wait(int* inSet) { return layer->waitReadable(receiver, 0, 10000, inSet); }

  const SocketLayer* layer = nullptr;
  SocketHandle receiver = kInvalidSocket, sender = kInvalidSocket;
  Ipv4Endpoint target{};
};

TEST_F(WindowsSocketLayerTest, DatagramsUpTo4096BytesArriveWholeAndLongerOnesFail) {
  // Starts at 1 so that the 0 checked below must have been written by the wait itself.
  int inSet = 1;
  EXPECT_EQ(Wait(&inSet), 0) << "nothing sent yet";
  EXPECT_EQ(inSet, 0);

  const uint8_t loopOff = 0;
  EXPECT_EQ(layer->setOption(sender, kLevelIp, kOptionMulticastLoop, &loopOff, 1), 0)
      << "IP_MULTICAST_LOOP with a 1-byte value: error " << WSAGetLastError();

  // One byte more than the receives ask for. The pattern runs 1, 8, 15 and so on, and as 7 is odd
  // it repeats only after 256 bytes, so data shifted by a few bytes fails the comparison.
  std::vector<uint8_t> sent(4097);
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<uint8_t>(i * 7 + 1);
  std::vector<uint8_t> area(4097, 0xEE);
  struct Case {
    int length;
    int expected;  // what the receive returns
  };
  // The order matters. An empty datagram is still a datagram and is received with the result 0.
  // The 4097-byte one must fail and also leave the queue, or the 11-byte case after it would find
  // the wrong datagram.
  const Case cases[] = {{4096, 4096}, {0, 0}, {4097, -1}, {11, 11}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    ASSERT_EQ(layer->sendTo(sender, sent.data(), c.length, &target), c.length);
    inSet = 0;
    // A sent datagram need not be readable at once, so up to 100 waits are made, and the loop ends
    // with the first that reports one.
    for (int tries = 0; tries < 100 && inSet == 0; ++tries) Wait(&inSet);
    ASSERT_EQ(inSet, 1);
    Ipv4Endpoint from{};
    const int got = layer->receiveFrom(receiver, area.data(), 4096, &from);
    if (c.expected < 0) {
      EXPECT_LT(got, 0);
      continue;
    }
    ASSERT_EQ(got, c.expected);
    EXPECT_EQ(std::memcmp(area.data(), sent.data(), static_cast<size_t>(got)), 0);
    EXPECT_EQ(from.family, kFamilyIpv4);
    // The sender was never bound to an address, so only the first octet of the loopback network is
    // expected.
    EXPECT_EQ(from.address[0], 127);
  }
  EXPECT_EQ(Wait(&inSet), 0) << "a too-long datagram is consumed by its failed receive";
}

TEST_F(WindowsSocketLayerTest, UnknownOptionsAndHandlesFail) {
  const uint8_t on = 1;
  // SetUp sets this same option with kLevelSocket and succeeds; paired with kLevelIp it must be
  // refused, so the layer has to judge level and option together.
  EXPECT_NE(layer->setOption(receiver, kLevelIp, kOptionReuseAddress, &on, 1), 0);
  // Set to 1 beforehand: a failed wait must still clear it, so a caller that looks only at the
  // flag does not go on to receive.
  int inSet = 1;
  EXPECT_LT(layer->waitReadable(kInvalidSocket, 0, 10000, &inSet), 0);
  EXPECT_EQ(inSet, 0);
  uint8_t area[16];
  EXPECT_LT(layer->receiveFrom(kInvalidSocket, area, sizeof area, nullptr), 0);
}

// The registry read as the launcher uses it, on a key of the test's own under
// the local-machine root (Wine's prefix lets any user write there).
class WindowsRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    key = "Software\\QuarvexTest\\" + std::to_string(GetCurrentProcessId());
    // Creates the parent Software\QuarvexTest too when it is absent, which is why TearDown removes
    // both.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &handle, nullptr),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    RegCloseKey(handle);
    // RegDeleteKeyA does not remove a key that has subkeys, so the child goes first. If another
    // run still has its own key under the parent, the second delete fails and leaves it in place.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, key.c_str());
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\QuarvexTest");
  }
  void SetDefault(const std::string& value) {
    // An empty value name means the key's default value. The size counts the terminating NUL, so
    // an empty text is stored as one byte.
    ASSERT_EQ(RegSetValueExA(handle, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>(value.size() + 1)),
              ERROR_SUCCESS);
  }
  std::string key;
  HKEY handle = nullptr;
};

TEST_F(WindowsRegistryTest, TheDefaultValueIsReadThroughThe120ByteBuffer) {
  const LauncherPlatform platform = SystemLauncherPlatform();
  const std::string fits(119, 'b');  // 119 characters and the NUL: 120 bytes
  struct Case {
    std::string stored;
    std::string read;
  };
  // The third text needs 121 bytes with its NUL and must read as empty, not cut to 119 characters.
  // A caller cannot tell that from the last case, a stored empty text.
  const Case cases[] = {{"FIREFOX.EXE", "FIREFOX.EXE"}, {fits, fits}, {fits + "c", ""}, {"", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.size());
    SetDefault(c.stored);
    EXPECT_EQ(platform.readRegistryValue(kHkeyLocalMachine, key.c_str(), ""), c.read);
  }
  // A value that is not empty, so that an empty result below can come only from the wrong subkey,
  // value name or root.
  SetDefault("x");
  EXPECT_EQ(platform.readRegistryValue(kHkeyLocalMachine, (key + "\\absent").c_str(), ""), "");
  EXPECT_EQ(platform.readRegistryValue(kHkeyLocalMachine, key.c_str(), "absent"), "");
  EXPECT_EQ(platform.readRegistryValue(kHkeyLocalMachine + 1, key.c_str(), ""), "")
      << "only the local-machine root is read";
}

TEST(WindowsLaunchTest, WinExecTellsAMissingProgramFromAStartedOne) {
  const LauncherPlatform platform = SystemLauncherPlatform();
  // WinExec returns a value above 31 when the program was started and an error code otherwise. The
  // address after the program name is only an argument.
  EXPECT_EQ(platform.winExec("quarvex-no-such-program-here.exe http://10.0.0.1", kSwHide),
            kExecFileNotFound);
  EXPECT_GT(platform.winExec("cmd.exe /c exit 0", kSwHide), 31);
}

TEST(WindowsReachabilityTest, AListeningWebServerIsReachableAndAClosedOneIsNot) {
  const LauncherPlatform platform = SystemLauncherPlatform();
  HttpPageServer server([](const std::string&) { return std::string("<p>page</p>"); });
  // Port 0 lets the system choose, so the URL can be built only after Start.
  ASSERT_TRUE(server.Start("127.0.0.1", 0)) << server.error();
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port());
  EXPECT_NE(platform.checkConnection(url.c_str()), 0);
  server.Stop();
  EXPECT_EQ(platform.checkConnection(url.c_str()), 0);
}

class WindowsCredentialsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[MAX_PATH];
    ASSERT_GT(GetTempPathA(sizeof folder, folder), 0u);
    path = std::string(folder) + "quarvex-settings-" + std::to_string(GetCurrentProcessId()) +
           ".ini";
  }
  void TearDown() override { DeleteFileA(path.c_str()); }
  std::string path;
};

TEST_F(WindowsCredentialsTest, SettingsReplaceTheDefaultsOnlyWhereTheyCanBeUsed) {
  struct Case {
    const char* what;
    std::string text;
    const char* user;
    std::string password;
    bool warns;
  };
  const std::string longest(kPasswordMax, 'p');
  // A value that cannot be used leaves its default in place and warns, as with the 17-character
  // user name. An unknown key also warns but does not stop the reading: user = op is still taken.
  // An empty password is valid and raises no warning.
  const Case cases[] = {
      {"user and password", "[login]\nuser = op\npassword = s3cret\n", "op", "s3cret", false},
      {"user only", "[login]\nuser = op\n", "op", "", false},
      {"empty password", "[login]\npassword =\n", "admin", "", false},
      {"user name too long", "[login]\nuser = abcdefghijklmnopq\n", "admin", "", true},
      {"longest password", "[login]\npassword = " + longest + "\n", "admin", longest, false},
      {"password too long", "[login]\npassword = " + longest + "p\n", "admin", "", true},
      {"unknown key", "[login]\nuser = op\ncolour = red\n", "op", "", true},
      {"unknown section", "[other]\nuser = op\n", "admin", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Binary mode keeps the line endings as written, and trunc drops the previous case's text. The
    // temporary stream closes at the end of this statement, so the file is complete before it is
    // read.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
    std::string warning;
    const apply::Credentials got = apply::LoadDefaultCredentials(path, &warning);
    EXPECT_EQ(got.userName, c.user);
    EXPECT_EQ(got.password, c.password);
    EXPECT_EQ(!warning.empty(), c.warns) << warning;
    EXPECT_EQ(warning.find("s3cret"), std::string::npos) << "a warning never shows the password";
  }
  std::string warning;
  // Having no settings file is an ordinary state: the defaults apply and nothing is reported.
  const apply::Credentials none = apply::LoadDefaultCredentials(path + ".absent", &warning);
  EXPECT_EQ(none.userName, "admin");
  EXPECT_EQ(none.password, "");
  EXPECT_TRUE(warning.empty());
}

TEST(WindowsCredentialsPathTest, SettingsLiveInTheUsersApplicationData) {
  const char* appData = std::getenv("APPDATA");
  ASSERT_NE(appData, nullptr);
  EXPECT_EQ(apply::SettingsPath(), std::string(appData) + "\\quarvex\\settings.ini");
}

}  // namespace

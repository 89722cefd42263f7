// The range rules shared by the window and the command line, and the
// default-credentials setting.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "app/apply/address_rules.h"
#include "app/apply/default_credentials.h"

namespace {

// Checks the apply code against tables of cases: range rules for three kinds of address, then the
// loading of default login credentials from a settings file. The first test is free of shared
// state and passes plain octet arrays to the checker. The second uses a fixture that gives it a
// new temporary directory, where Write replaces the text and permission bits of a single settings
// file before each load.
TEST(AddressRulesTest, BoundaryPairsOfEveryRule) {
  struct Case {
    int kind;
    int octets[4];
    int field;  // -1: accepted
  };
  const Case cases[] = {
      {1, {1, 0, 0, 1}, -1},       {1, {254, 254, 254, 254}, -1},
      {1, {0, 0, 0, 1}, 0},        {1, {255, 0, 0, 1}, 0},
      {1, {10, 255, 1, 1}, 1},     {1, {10, 1, 255, 1}, 2},
      {1, {10, 1, 1, 0}, 3},       {1, {10, 1, 1, 255}, 3},
      {1, {10, -1, 1, 1}, 1},
      {2, {255, 0, 255, 0}, -1},   {2, {1, 255, 255, 254}, -1},
      {2, {0, 0, 0, 0}, 0},        {2, {255, 256, 0, 0}, 1},
      {2, {255, 255, 255, 255}, 3},
      {3, {1, 0, 0, 1}, -1},       {3, {255, 255, 255, 254}, -1},
      {3, {0, 0, 0, 1}, 0},        {3, {10, 0, 0, 0}, 3},
      {3, {10, 0, 0, 255}, 3},     {3, {10, 0, 300, 1}, 2},
  };
  for (const Case& c : cases) {
    // A fresh refusal for each row keeps a field set by an earlier row from satisfying this one.
    apply::RangeRefusal refusal{-1, nullptr};
    const bool accepted = apply::CheckAddressRange(c.kind, c.octets, &refusal);
    EXPECT_EQ(accepted, c.field < 0) << c.kind << " " << c.octets[0] << "." << c.octets[1] << "."
                                     << c.octets[2] << "." << c.octets[3];
    if (!accepted) {
      EXPECT_EQ(refusal.field, c.field);
    }
  }
  apply::RangeRefusal refusal{};
  // Both the first and the last octet break the gateway rule here; the message must name the first
  // one.
  const int gateway[4] = {0, 0, 0, 0};
  apply::CheckAddressRange(apply::kGatewayKind, gateway, &refusal);
  EXPECT_STREQ(refusal.message, "Invalid gateway IP address in 1st digit. It should be 1-255.");
  const int loopback[4] = {127, 0, 0, 1}, other[4] = {127, 0, 0, 2};
  EXPECT_TRUE(apply::IsRefusedLoopback(loopback));
  EXPECT_FALSE(apply::IsRefusedLoopback(other));
}

class CredentialsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so the pattern has to be a writable array.
    char pattern[] = "/tmp/quarvex-settings-XXXXXX";
    directory = mkdtemp(pattern);
    path = directory + "/settings.ini";
  }
  void TearDown() override {
    // The file goes first because rmdir removes only an empty directory.
    std::remove(path.c_str());
    rmdir(directory.c_str());
  }
  void Write(const std::string& text, mode_t mode) {
    // The temporary stream is flushed and closed at the end of this statement, before the mode
    // changes.
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
  }
  std::string directory, path;
};

TEST_F(CredentialsTest, SettingsReplaceTheDefaultsOnlyWhereTheyCanBeUsed) {
  struct Case {
    const char* what;
    const char* text;
    mode_t mode;
    const char* user;
    const char* password;
    bool warns;
  };
  // Mode 0644 matters only when the file holds a password: the user name is still taken, but the
  // password is dropped with a warning. A file with only a user name loads silently at the same
  // mode.
  const Case cases[] = {
      {"private file", "[login]\nuser = op\npassword = s3cret\n", 0600, "op", "s3cret", false},
      {"user only", "[login]\nuser = op\n", 0644, "op", "", false},
      {"readable by others", "[login]\nuser = op\npassword = s3cret\n", 0644, "op", "", true},
      {"user name too long", "[login]\nuser = abcdefghijklmnopq\n", 0600, "admin", "", true},
      {"unknown key", "[login]\nuser = op\ncolour = red\n", 0600, "op", "", true},
      {"unreadable line", "[login\nuser = op\n", 0600, "admin", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write(c.text, c.mode);
    std::string warning;
    const apply::Credentials got = apply::LoadDefaultCredentials(path, &warning);
    EXPECT_EQ(got.userName, c.user);
    EXPECT_EQ(got.password, c.password);
    EXPECT_EQ(!warning.empty(), c.warns) << warning;
    EXPECT_EQ(warning.find("s3cret"), std::string::npos) << "a warning never shows the password";
  }
  // A missing file is a normal state, so the defaults come back without a warning.
  std::string warning;
  const apply::Credentials none = apply::LoadDefaultCredentials(directory + "/absent.ini", &warning);
  EXPECT_EQ(none.userName, "admin");
  EXPECT_EQ(none.password, "");
  EXPECT_TRUE(warning.empty());
}

}  // namespace

// Dotted text to an address the way the classic reader does it, and back.
#include <gtest/gtest.h>

#include <string>

#include "platform/socket_layer.h"

namespace {

// Runs texts through ParseInetAddress and compares the four bytes, turned back into text by
// FormatDottedAddress, with the expected dotted form. The last number given fills all the bytes
// that remain, so 10.1.2 ends in 0.2 and 1.16777215 in 255.255.255. The second test checks the
// formatter alone, with octets above 127.
TEST(InetAddressTest, ReadsEveryFormTheClassicReaderAccepts) {
  struct Case {
    const char* text;
    const char* expected;  // nullptr: the text is not an address
  };
  const Case cases[] = {
      {"192.168.0.1", "192.168.0.1"},
      {"10.1", "10.0.0.1"},
      {"10.1.2", "10.1.0.2"},
      {"0x7f.1", "127.0.0.1"},
      {"0X7F.0.0.1", "127.0.0.1"},
      {"010.0.0.1", "8.0.0.1"},
      {"019", "0.0.0.17"},  // octal takes 8 and 9 at their decimal values
      {"1..2", "1.0.0.2"},
      {"", "0.0.0.0"},
      {"   ", "0.0.0.0"},
      {"4294967295", "255.255.255.255"},
      {"1.2.3.4  \t\r\n\v\f", "1.2.3.4"},
      {"1.16777215", "1.255.255.255"},
      {"1.16777216", nullptr},
      {"1.2.65535", "1.2.255.255"},
      {"1.2.65536", nullptr},
      {"1.2.3.4.5", nullptr},
      {"256.1.2.3", nullptr},
      {"1.2.3.256", nullptr},
      {"1.2.3.4x", nullptr},
      {"1.2.3.4 x", nullptr},
      {" 1.2.3.4", nullptr},
      {"0xg", nullptr},
  };
  for (const Case& c : cases) {
    // The 0xEE fill is a first octet that no case expects, so a refused text that was stored
    // anyway would show.
    uint8_t address[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    const int ok = ParseInetAddress(c.text, address);
    if (!c.expected) {
      EXPECT_EQ(ok, 0) << '"' << c.text << '"';
      EXPECT_EQ(address[0], 0xEE) << "a failed read leaves the address alone";
      continue;
    }
    EXPECT_EQ(ok, 1) << '"' << c.text << '"';
    char text[16];
    FormatDottedAddress(address, text);
    EXPECT_STREQ(text, c.expected) << '"' << c.text << '"';
  }
}

TEST(InetAddressTest, FormatsOctetsAsUnsignedNumbers) {
  const uint8_t address[4] = {192, 168, 0, 200};
  char text[16];
  FormatDottedAddress(address, text);
  EXPECT_STREQ(text, "192.168.0.200");
  // Fifteen characters and the terminator fill the 16 bytes of text exactly.
  const uint8_t widest[4] = {255, 255, 255, 255};
  FormatDottedAddress(widest, text);
  EXPECT_STREQ(text, "255.255.255.255");
}

}  // namespace

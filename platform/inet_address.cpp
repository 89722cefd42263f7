/*
 * Converts IPv4 addresses between text and four bytes, most significant first. The reader takes
 * one to four parts, each decimal, octal or hexadecimal, and lets the last part fill the bytes the
 * earlier ones leave.
 */
#include <cstdio>

#include "platform/socket_layer.h"

namespace {

bool IsSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

int ParseInetAddress(const char* text, uint8_t address[4]) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  uint32_t parts[3] = {0, 0, 0};
  int stored = 0;
  uint32_t value = 0;
  // The part that no dot follows stays in value, not in parts: "10.1.2" ends with stored at 2 and
  // value at 2.
  for (;;) {
    uint32_t base = 10;
    if (p[0] == '0') {
      if (p[1] == 'x' || p[1] == 'X') {
        base = 16;
        p += 2;
      } else {
        base = 8;
        p += 1;
      }
    }
    value = 0;  // unsigned: wraps on overflow, as the classic reader does
    for (;;) {
      unsigned char c = *p;
      if (c >= '0' && c <= '9') {
        // An octal part takes 8 and 9 at their decimal values too.
        value = value * base + (c - '0');
      } else if (base == 16 && c >= 'a' && c <= 'f') {
        value = value * 16 + (c - 'a' + 10);
      } else if (base == 16 && c >= 'A' && c <= 'F') {
        value = value * 16 + (c - 'A' + 10);
      } else {
        break;
      }
      ++p;
    }
    if (*p != '.') break;
    // A part before a dot fills one byte, and a fourth such part would overrun parts.
    if (stored == 3 || value > 255) return 0;
    parts[stored++] = value;
    ++p;
  }
  // Only white space may follow the address; leading white space is refused here too, because no
  // digit was consumed.
  for (; *p; ++p) {
    if (!IsSpace(*p)) return 0;
  }
  uint32_t result = 0;
  switch (stored) {
    case 0:
      result = value;
      break;
    // The last part spans three bytes: "10.258" gives 10.0.1.2.
    case 1:
      if (value > 0xFFFFFFu) return 0;
      result = (parts[0] << 24) | value;
      break;
    case 2:
      if (value > 0xFFFFu) return 0;
      result = (parts[0] << 24) | (parts[1] << 16) | value;
      break;
    default:
      if (value > 0xFFu) return 0;
      result = (parts[0] << 24) | (parts[1] << 16) | (parts[2] << 8) | value;
      break;
  }
  address[0] = static_cast<uint8_t>(result >> 24);
  address[1] = static_cast<uint8_t>(result >> 16);
  address[2] = static_cast<uint8_t>(result >> 8);
  address[3] = static_cast<uint8_t>(result);
  return 1;
}

void FormatDottedAddress(const uint8_t address[4], char text[16]) {
  std::snprintf(text, 16, "%d.%d.%d.%d", static_cast<int>(address[0]),
                static_cast<int>(address[1]), static_cast<int>(address[2]),
                static_cast<int>(address[3]));
}

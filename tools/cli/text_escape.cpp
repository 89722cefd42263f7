#include "tools/cli/text_escape.h"

#include <cstdio>

namespace cli {

namespace {

// Length of the valid UTF-8 sequence starting at p, or 0 when there is none.
// Overlong forms, surrogates and code points above U+10FFFF are not valid.
size_t ValidSequenceLength(const unsigned char* p, uint32_t* codePoint) {
  unsigned char c = p[0];
  if (c < 0x80) {
    *codePoint = c;
    return 1;
  }
  size_t length;
  uint32_t value;
  uint32_t minimum;
  if ((c & 0xE0) == 0xC0) {
    length = 2, value = c & 0x1F, minimum = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    length = 3, value = c & 0x0F, minimum = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    length = 4, value = c & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  for (size_t i = 1; i < length; ++i) {
    // The NUL that ends the text is not a continuation byte, so this never
    // reads past it.
    if ((p[i] & 0xC0) != 0x80) return 0;
    value = (value << 6) | (p[i] & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *codePoint = value;
  return length;
}

void AppendEscaped(std::string& out, unsigned char byte) {
  char buffer[5];
  std::snprintf(buffer, sizeof buffer, "\\x%02x", byte);
  out += buffer;
}

std::string Escape(const char* text, bool escapeControls) {
  std::string out;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    uint32_t codePoint = 0;
    size_t length = ValidSequenceLength(p, &codePoint);
    bool control = codePoint < 0x20 || codePoint == 0x7F || (codePoint >= 0x80 && codePoint < 0xA0);
    if (length == 0) {
      AppendEscaped(out, *p);
      ++p;
    } else if (escapeControls && control) {
      for (size_t i = 0; i < length; ++i) AppendEscaped(out, p[i]);
      p += length;
    } else {
      out.append(reinterpret_cast<const char*>(p), length);
      p += length;
    }
  }
  return out;
}

}  // namespace

std::string EscapeInvalidUtf8(const char* text) { return Escape(text, false); }

std::string EscapeForTerminal(const char* text) { return Escape(text, true); }

std::string HexBytes(const uint8_t* bytes, size_t count) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0x0F];
  }
  return out;
}

}  // namespace cli

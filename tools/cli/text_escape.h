// Recorder texts are 8-bit characters in no stated encoding.  Before they are
// printed they are made safe for the output, without dropping anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace cli {

// Valid UTF-8 passes unchanged; every byte that is not part of a valid UTF-8
// sequence becomes the four characters \xNN (lower-case hex), so the result is
// always valid UTF-8 and every byte the recorder sent can still be read off it.
std::string EscapeInvalidUtf8(const char* text);

// As EscapeInvalidUtf8, and control characters (C0, DEL and C1) become \xNN
// too, so a recorder's texts cannot move the cursor or recolour a terminal.
std::string EscapeForTerminal(const char* text);

// Bytes as lower-case hex digits, two per byte.
std::string HexBytes(const uint8_t* bytes, size_t count);

}  // namespace cli

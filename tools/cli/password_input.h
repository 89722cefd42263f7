// Reading a password without it ever appearing on a command line or a screen.
#pragma once

#include <istream>
#include <string>

namespace cli {

// One line from the stream, without its line ending.  False when nothing
// could be read.
bool ReadPasswordLine(std::istream& in, std::string* password);

// Asks on the controlling terminal with echo off.  False when there is no
// terminal to ask on.
bool ReadPasswordFromTerminal(const std::string& prompt, std::string* password);

}  // namespace cli

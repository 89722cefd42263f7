// What the command line prints: the address table and the registry, as text
// or as JSON.
#pragma once

#include <ostream>

namespace cli {

void PrintInterfaces(std::ostream& out, bool json);
void PrintDevices(std::ostream& out, bool json);

}  // namespace cli

// quarvex-cli open: the Configuration button's path on the command line.
#pragma once

#include <ostream>
#include <string>

namespace cli {

// The session is open.  A search, the recorder at target, the reachability
// check with the window's three looks, then the browser as the window starts
// it.  Returns 0 when the browser was started, 1 otherwise.
int RunOpen(const std::string& target, std::ostream& err);

}  // namespace cli

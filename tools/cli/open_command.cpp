/*
 * Searches the network, then opens the recorder at target in the browser if it answered the search
 * and still passes a reachability check.
 */
#include "tools/cli/open_command.h"

#include "launcher/browser_launch.h"
#include "launcher/reachability.h"
#include "protocol/protocol.h"
#include "tools/cli/text_escape.h"

namespace cli {

int RunOpen(const std::string& target, std::ostream& err) {
  SearchDevices(wire::kFirstClass, wire::kSecondClass);
  // Text of kAddressTextSize characters or more is refused before any lookup.
  if (target.size() >= static_cast<size_t>(kAddressTextSize) ||
      !FindDeviceByAddress(target.c_str())) {
    err << "quarvex-cli: no recorder answered at " << EscapeForTerminal(target.c_str()) << "\n";
    return 1;
  }
  const auto check = StartReachabilityCheck(target.c_str());
  if (!AwaitReachability(*check)) {
    err << "Device is no longer available.\n";
    return 1;
  }
  OpenInBrowser(target.c_str());
  return 0;
}

}  // namespace cli

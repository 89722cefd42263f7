// The demo's recorders have web pages too, served from the loopback address:
// opening a page in the demo never reaches for an address on the real
// network, where some other device may have it.
#pragma once

#include <memory>

#include "platform/http_page_server.h"
#include "platform/launcher_platform.h"
#include "sim/sim_network.h"

namespace sim {

class DemoWeb {
 public:
  explicit DemoWeb(const SimNetwork& network);

  // Starts the page server on 127.0.0.1; false when it cannot listen.
  bool Start();

  // The system's launcher platform, but a recorder's web server answers when
  // a simulated recorder has that address, and a started command line's
  // "http://ADDRESS" is the loopback page of that recorder.
  LauncherPlatform Platform() const;

  // Waits until a page has been served or the time has passed; true when one was.
  bool WaitForVisit(int milliseconds) const;

  // The loopback URL standing for a recorder's "http://address".
  std::string PageUrl(const std::string& address) const;

 private:
  std::string Page(const std::string& path) const;

  const SimNetwork& network_;
  std::unique_ptr<HttpPageServer> server_;
};

}  // namespace sim

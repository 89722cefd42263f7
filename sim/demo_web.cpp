/*
 * Gives simulated recorders web pages on the loopback address and redirects page launches to them.
 * A launched command line has its recorder URL rewritten by PageUrl; the browser's request then
 * reaches Page, which looks the address up in the network at that moment, so a changed address
 * takes effect at once.
 */
#include "sim/demo_web.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace sim {

namespace {
constexpr char kScheme[] = "http://";
}

DemoWeb::DemoWeb(const SimNetwork& network) : network_(network) {}

bool DemoWeb::Start() {
  server_ = std::make_unique<HttpPageServer>([this](const std::string& path) { return Page(path); });
  // Port 0 lets the system pick a free port, which PageUrl reads back.
  return server_->Start("127.0.0.1", 0);
}

bool DemoWeb::WaitForVisit(int milliseconds) const {
  // Polls in 50 ms steps, so a limit of 120 sleeps three times, about 150 ms.
  for (int waited = 0; server_ && waited < milliseconds; waited += 50) {
    if (server_->served() > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return server_ && server_->served() > 0;
}

std::string DemoWeb::PageUrl(const std::string& address) const {
  return "http://127.0.0.1:" + std::to_string(server_ ? server_->port() : 0) + "/" + address;
}

std::string DemoWeb::Page(const std::string& path) const {
  const std::string address = path.size() > 1 ? path.substr(1) : "";
  const Recorder* recorder = network_.RecorderAt(address);
  if (!recorder) {
    return "<!doctype html><title>No recorder</title><p>No simulated recorder has the address " +
           EscapeHtml(address) + " now.</p>";
  }
  const RecorderSettings& s = recorder->settings();
  return "<!doctype html><title>" + EscapeHtml(s.name) + "</title><h1>" + EscapeHtml(s.name) +
         "</h1><p>" + EscapeHtml(s.model) + " at " + EscapeHtml(s.address) + " (netmask " +
         EscapeHtml(s.netmask) + ", gateway " + EscapeHtml(s.gateway) + ", DHCP " +
         (s.dhcp ? "on" : "off") + ")</p><p>MAC " + EscapeHtml(s.mac) + ", " +
         EscapeHtml(s.hwVersion) + ", " + EscapeHtml(s.fwVersion) +
         "</p><p>A recorder of the built-in demonstration network: it is simulated.</p>";
}

// Both callbacks hold a pointer to this object, which must outlive the returned platform.
LauncherPlatform DemoWeb::Platform() const {
  LauncherPlatform platform = SystemLauncherPlatform();
  platform.checkConnection = [this](const char* url) {
    if (std::strncmp(url, kScheme, sizeof kScheme - 1) != 0) return 0;
    return network_.RecorderAt(url + sizeof kScheme - 1) ? 1 : 0;
  };
  const auto start = platform.winExec;
  platform.winExec = [this, start](const char* commandLine, int showState) {
    std::string line = commandLine;
    const size_t at = line.rfind(kScheme);
    if (at != std::string::npos) line = line.substr(0, at) + PageUrl(line.substr(at + 7));
    return start(line.c_str(), showState);
  };
  return platform;
}

}  // namespace sim

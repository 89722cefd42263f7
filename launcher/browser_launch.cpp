/*
 * Starts a browser on a recorder's address by building a command line and passing it to the
 * platform's winExec. The registered browser takes two registry reads: the first yields its name,
 * and the second uses a key built from that name to yield its command. The explorer line is the
 * fallback when a start fails, and the double-click's path uses it without reading the registry.
 */
#include "launcher/browser_launch.h"

#include <cstdio>

#include "platform/launcher_platform.h"

namespace {

const char kBrowserKey[] = "Software\\Clients\\StartMenuInternet";

std::string ExplorerCommandLine(const char* address) {
  char line[kCommandLineBufferSize];
  std::snprintf(line, sizeof line, "explorer http://%s", address);
  return line;
}

}  // namespace

std::string BrowserCommandLine(const char* address) {
  const LauncherPlatform& platform = Launcher();
  const std::string name = platform.readRegistryValue(kHkeyLocalMachine, kBrowserKey, "");
  if (name.find("IE") != std::string::npos) return ExplorerCommandLine(address);

  char key[kRegistryValueBufferSize + sizeof kBrowserKey + 32];
  std::snprintf(key, sizeof key, "%s\\%s\\shell\\open\\command", kBrowserKey, name.c_str());
  std::string command = platform.readRegistryValue(kHkeyLocalMachine, key, "");
  const std::string url = std::string("http://") + address;
  // The 1 on the left is the blank, the one on the right the closing NUL.
  if (command.size() + 1 + url.size() > kCommandLineBufferSize - 1) command.clear();
  return command + " " + url;
}

void OpenInBrowser(const char* address) {
  const LauncherPlatform& platform = Launcher();
  const int result = platform.winExec(BrowserCommandLine(address).c_str(), kSwHide);
  if (result == kExecFileNotFound || result == kExecPathNotFound || result == kExecBadFormat) {
    platform.winExec(ExplorerCommandLine(address).c_str(), kSwHide);
  }
}

void OpenWithExplorer(const char* address) {
  Launcher().winExec(ExplorerCommandLine(address).c_str(), kSwShowNormal);
}

// The launcher's platform table on Linux.
#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/desktop_registry.h"
#include "platform/launcher_platform.h"
#include "platform/process_launch.h"
#include "platform/reachability_check.h"

LauncherPlatform SystemLauncherPlatform() {
  LauncherPlatform platform;
  platform.checkConnection = [](const char* url) { return CheckWebServerConnection(url); };
  platform.readRegistryValue = [](int root, const char* key, const char* valueName) {
    return ReadRegistryValue(root, key, valueName);
  };
  platform.winExec = [](const char* commandLine, int showState) { return LaunchCommandLine(commandLine, showState); };
  // The worker owns what it needs and ends on its own; nobody joins it.
  platform.startThread = [](std::function<void()> work) {
    try {
      std::thread(std::move(work)).detach();
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  };
  platform.sleep = [](uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); };
  return platform;
}

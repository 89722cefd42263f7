// The launcher's platform table on Windows: the registry itself, WinExec,
// and WinINet's connection check.

#include <windows.h>
#include <wininet.h>

#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/launcher_platform.h"

namespace {

int CheckConnection(const char* url) {
  return InternetCheckConnectionA(url, FLAG_ICC_FORCE_CONNECTION, 0) ? 1 : 0;
}

// Only the local-machine root is ever asked for; any other root reads as
// missing, like a key that cannot be opened.
std::string ReadRegistryValue(int root, const char* key, const char* valueName) {
  if (root != kHkeyLocalMachine || key == nullptr) return {};
  HKEY opened = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) {
    return {};
  }
  char buffer[kRegistryValueBufferSize];
  std::memset(buffer, 0, sizeof buffer);
  DWORD size = sizeof buffer;
  // The value's type is not looked at.  One that does not fit the buffer
  // fails with ERROR_MORE_DATA and reads as missing.
  const LONG read = RegQueryValueExA(opened, valueName, nullptr, nullptr,
                                     reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(opened);
  if (read != ERROR_SUCCESS) return {};
  // A string stored without its NUL may fill the buffer to the last byte.
  size_t length = 0;
  while (length < sizeof buffer && buffer[length] != '\0') ++length;
  return std::string(buffer, length);
}

int ShowStateOf(int showState) {
  switch (showState) {
    case kSwHide: return SW_HIDE;
    case kSwShowNormal: return SW_SHOWNORMAL;
    default: return showState;
  }
}

int StartCommandLine(const char* commandLine, int showState) {
  return static_cast<int>(WinExec(commandLine, static_cast<UINT>(ShowStateOf(showState))));
}

}  // namespace

LauncherPlatform SystemLauncherPlatform() {
  LauncherPlatform platform;
  platform.checkConnection = CheckConnection;
  platform.readRegistryValue = ReadRegistryValue;
  platform.winExec = StartCommandLine;
  // The worker owns what it needs and ends on its own; nobody joins it.
  platform.startThread = [](std::function<void()> work) {
    try {
      std::thread(std::move(work)).detach();
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  };
  platform.sleep = [](uint32_t milliseconds) { Sleep(milliseconds); };
  return platform;
}

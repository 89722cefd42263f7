/*
 * Holds the one launcher table of the process, built from the system's on first use; installing
 * overwrites it in place, unlocked.
 */
#include "platform/launcher_platform.h"

namespace {

LauncherPlatform& Installed() {
  static LauncherPlatform platform = SystemLauncherPlatform();
  return platform;
}

}  // namespace

const LauncherPlatform& Launcher() { return Installed(); }

void InstallLauncherPlatform(const LauncherPlatform& platform) { Installed() = platform; }

void InstallSystemLauncherPlatform() { Installed() = SystemLauncherPlatform(); }

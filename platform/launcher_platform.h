// What opening a recorder's web page needs from the platform: a reachability
// check of a web server, a read-only look into the registry (where the
// desktop's browser is found), starting a program from a command line, a
// worker thread and a sleep.  Installed as one table, so tests replace any
// part of it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The registry root the launcher reads under.
constexpr int kHkeyLocalMachine = 2;

// Show states a program is started with; where the platform has none they
// are passed on and ignored.
constexpr int kSwHide = 0;
constexpr int kSwShowNormal = 1;

// Results of starting a program that the launcher tells apart; a value above
// 31 means the program started.
constexpr int kExecFileNotFound = 2;
constexpr int kExecPathNotFound = 3;
constexpr int kExecBadFormat = 11;
constexpr int kExecStarted = 33;

constexpr int kRegistryValueBufferSize = 120;  // bytes, the NUL included
constexpr int kCommandLineBufferSize = 128;    // bytes, the NUL included

struct LauncherPlatform {
  // Nonzero when a connection to the web server of the URL ("http://a.b.c.d")
  // could be made.  May take long; it runs on a worker thread.
  std::function<int(const char* url)> checkConnection;
  // The value of a key under the root as text up to its first NUL, read
  // through a buffer of kRegistryValueBufferSize bytes; empty text when the
  // key or value cannot be read.  The empty value name is the key's default.
  std::function<std::string(int root, const char* key, const char* valueName)> readRegistryValue;
  // Starts the command line (at most kCommandLineBufferSize - 1 bytes) with
  // the show state; the platform's result (see the kExec values).
  std::function<int(const char* commandLine, int showState)> winExec;
  // Runs the work on a thread of its own; false when no thread could be started.
  std::function<bool(std::function<void()> work)> startThread;
  std::function<void(uint32_t milliseconds)> sleep;
};

// The platform's own table (Linux: a TCP connection to port 80 with a
// time-out, the desktop's default browser for the registry, programs started
// directly without a shell, "explorer" being the desktop's URL opener).
LauncherPlatform SystemLauncherPlatform();

// The table the launcher uses; the system's unless a test installed another.
const LauncherPlatform& Launcher();
void InstallLauncherPlatform(const LauncherPlatform& platform);
void InstallSystemLauncherPlatform();

// A launcher platform whose every part a test controls: the registry's
// values, the results of starting programs, when (and whether) the worker's
// check runs, and what the sleeps do meanwhile.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/launcher_platform.h"

struct FakeLauncher {
  std::map<std::string, std::string> registry;  // key → default value
  std::vector<int> execResults;                 // returned in turn; then 33
  std::vector<std::pair<std::string, int>> started;  // command line, show state
  bool threadsFail = false;
  int reachable = 1;  // what a check that runs reports
  // Checks started but not run yet, in order of the presses.
  std::vector<std::function<void()>> pendingWork;
  bool runWorkAtOnce = true;
  std::vector<uint32_t> sleeps;
  std::function<void(size_t sleepsSoFar)> onSleep;

  void RunPending(size_t index) {
    auto work = std::move(pendingWork.at(index));
    pendingWork.at(index) = nullptr;
    if (work) work();
  }

  LauncherPlatform Table() {
    LauncherPlatform p;
    p.checkConnection = [this](const char*) { return reachable; };
    p.readRegistryValue = [this](int root, const char* key, const char* value) -> std::string {
      if (root != kHkeyLocalMachine || value[0] != '\0') return "";
      auto it = registry.find(key);
      return it == registry.end() ? "" : it->second;
    };
    p.winExec = [this](const char* line, int show) {
      started.emplace_back(line, show);
      if (execResults.empty()) return kExecStarted;
      int r = execResults.front();
      execResults.erase(execResults.begin());
      return r;
    };
    p.startThread = [this](std::function<void()> work) {
      if (threadsFail) return false;
      if (runWorkAtOnce) {
        work();
      } else {
        pendingWork.push_back(std::move(work));
      }
      return true;
    };
    p.sleep = [this](uint32_t ms) {
      sleeps.push_back(ms);
      if (onSleep) onSleep(sleeps.size());
    };
    return p;
  }
};

/*
 * Runs one connection test on a worker thread and polls its verdict through an atomic in a record
 * both sides hold.
 */
#include "launcher/reachability.h"

#include <cstdio>
#include <cstring>

#include "platform/launcher_platform.h"

int CheckReachability(ReachabilityCheck& check) {
  char url[32];
  std::snprintf(url, sizeof url, "http://%s", check.addressText);
  check.result.store(Launcher().checkConnection(url) != 0 ? 1 : -1);
  return 0;
}

std::shared_ptr<ReachabilityCheck> StartReachabilityCheck(const char* address) {
  auto check = std::make_shared<ReachabilityCheck>();
  std::strncpy(check->addressText, address, sizeof check->addressText - 1);
  Launcher().startThread([check] { CheckReachability(*check); });
  return check;
}

bool AwaitReachability(const ReachabilityCheck& check) {
  int sleeps = 0;
  for (;;) {
    const int32_t result = check.result.load();
    if (result == 1) return true;
    if (result == -1 || sleeps == 2) return false;
    Launcher().sleep(1000);
    ++sleeps;
  }
}

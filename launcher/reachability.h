// Whether a recorder's web server answers, tested on a worker thread while
// the window waits at most about two seconds for the verdict.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

struct ReachabilityCheck {
  char addressText[16] = {0};
  // 0 no answer yet, 1 reachable, -1 not reachable; written once by the
  // worker, read whole by the waiting thread (no lock needed).
  std::atomic<int32_t> result{0};
};

// The worker: tests "http://" and the address and writes the result.
int CheckReachability(ReachabilityCheck& check);

// A new check of the address, with its worker started (when a thread can be
// had: otherwise the result stays 0).  The worker shares the record, so a
// verdict that comes after the waiting has stopped lands in this record
// alone and is dropped with it.
std::shared_ptr<ReachabilityCheck> StartReachabilityCheck(const char* address);

// Looks at the result at once, after about one second and after about two
// (two sleeps of 1000 ms at most); true when the recorder answered.
bool AwaitReachability(const ReachabilityCheck& check);

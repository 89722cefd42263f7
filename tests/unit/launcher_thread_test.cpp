// The reachability worker on a real thread of its own: the record it shares
// with the waiting thread is written once, read whole, and outlives whichever
// of the two is done last.  Run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "launcher/reachability.h"
#include "platform/launcher_platform.h"

namespace {

// A check whose verdict the test releases: the worker blocks in it until then.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  bool entered = false;

  int Check() {
    std::unique_lock<std::mutex> lock(mutex);
    entered = true;
    changed.notify_all();
    changed.wait(lock, [this] { return open; });
    return 1;
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex);
    open = true;
    changed.notify_all();
  }
};

class LauncherThreadTest : public ::testing::Test {
 protected:
  void TearDown() override { InstallSystemLauncherPlatform(); }
};

TEST_F(LauncherThreadTest, AVerdictWrittenByTheWorkerIsReadByTheWaitingThread) {
  auto gate = std::make_shared<Gate>();
  LauncherPlatform platform = SystemLauncherPlatform();
  platform.checkConnection = [gate](const char*) { return gate->Check(); };
  std::shared_ptr<ReachabilityCheck>* watched = nullptr;
  platform.sleep = [&](uint32_t) {
    // During the first second the worker answers; the look after it sees it.
    gate->Open();
    for (int i = 0; i < 500 && (*watched)->result.load() == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  InstallLauncherPlatform(platform);
  auto check = StartReachabilityCheck("127.0.0.1");
  watched = &check;
  EXPECT_TRUE(AwaitReachability(*check));
}

TEST_F(LauncherThreadTest, AnAbandonedCheckIsWrittenLaterIntoItsOwnRecordOnly) {
  auto gate = std::make_shared<Gate>();
  LauncherPlatform platform = SystemLauncherPlatform();
  platform.checkConnection = [gate](const char*) { return gate->Check(); };
  platform.sleep = [](uint32_t) {};  // the two seconds pass at once
  InstallLauncherPlatform(platform);

  std::weak_ptr<ReachabilityCheck> abandoned;
  {
    auto first = StartReachabilityCheck("127.0.0.1");
    abandoned = first;
    EXPECT_FALSE(AwaitReachability(*first));
  }  // the waiting side is done with it; the worker still holds it
  EXPECT_FALSE(abandoned.expired());

  auto second = StartReachabilityCheck("127.0.0.1");
  gate->Open();  // both workers answer now
  for (int i = 0; i < 500 && !abandoned.expired(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(abandoned.expired()) << "freed once its worker has written";
  for (int i = 0; i < 500 && second->result.load() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(second->result.load(), 1) << "the next press has a worker of its own";
}

}  // namespace

// Opening a recorder's web page: the waiting for the reachability check and
// the way the browser is found and started.
#include <gtest/gtest.h>

#include "launcher/browser_launch.h"
#include "launcher/reachability.h"
#include "tests/unit/launcher_fake.h"

namespace {

// Runs the launcher code against a FakeLauncher installed as its platform table. The functions
// under test reach the registry, program starts, threads and sleeps through that table, and the
// fake records what they asked for. The first tests drive StartReachabilityCheck and
// AwaitReachability, with a pending check released during a chosen sleep. The others set registry
// values and start results, then compare the command lines started.
class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallLauncherPlatform(fake.Table()); }
  // The installed functions point into the fake, so the system table goes back in before the
  // fixture and its fake are destroyed.
  void TearDown() override { InstallSystemLauncherPlatform(); }
  FakeLauncher fake;
};

// The looks come before the first sleep and after each of the two, so an answer during sleep 2 is
// still seen. A negative verdict ends the wait at once, while a thread that could not start costs
// both sleeps.
TEST_F(LauncherTest, TheCheckIsLookedAtThreeTimesAtMostWithinTwoSeconds) {
  struct Case {
    const char* what;
    bool runAtOnce;
    int runAtSleep;  // 0: never
    int reachable;
    bool threadsFail;
    bool answered;
    size_t sleeps;
  };
  const Case cases[] = {
      {"reachable before the first look", true, 0, 1, false, true, 0},
      {"reachable within the first second", false, 1, 1, false, true, 1},
      {"reachable within the second second", false, 2, 1, false, true, 2},
      {"not reachable: ends at that look", false, 1, 0, false, false, 1},
      {"not reachable at once", true, 0, 0, false, false, 0},
      {"never answers", false, 0, 1, false, false, 2},
      {"no worker thread", true, 0, 1, true, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh fake clears the sleeps and pending checks of the previous case, so the counts start
    // from zero.
    fake = FakeLauncher();
    fake.runWorkAtOnce = c.runAtOnce;
    fake.reachable = c.reachable;
    fake.threadsFail = c.threadsFail;
    fake.onSleep = [&](size_t n) {
      // The sleep is recorded before this is called, so n starts at 1 and a runAtSleep of 0
      // matches none.
      if (static_cast<int>(n) == c.runAtSleep) fake.RunPending(0);
    };
    InstallLauncherPlatform(fake.Table());
    const auto check = StartReachabilityCheck("10.0.0.20");
    EXPECT_STREQ(check->addressText, "10.0.0.20");
    EXPECT_EQ(AwaitReachability(*check), c.answered);
    EXPECT_EQ(fake.sleeps.size(), c.sleeps);
    for (uint32_t ms : fake.sleeps) EXPECT_EQ(ms, 1000u);
  }
}

TEST_F(LauncherTest, ALateVerdictLandsInItsOwnRecordOnly) {
  fake.runWorkAtOnce = false;
  const auto first = StartReachabilityCheck("10.0.0.20");
  EXPECT_FALSE(AwaitReachability(*first));  // abandoned after two sleeps
  const auto second = StartReachabilityCheck("10.0.0.20");
  // Index 0 is the first press's check. The second one stays pending, so its result must remain 0,
  // which means no answer yet.
  fake.RunPending(0);  // the first press's check answers late
  EXPECT_EQ(first->result.load(), 1);
  EXPECT_EQ(second->result.load(), 0) << "the next press starts from its own record";
}

// Results 2, 3 and 11 lead to one more try with explorer; 5 and 0 do not. The command of 115
// characters would make 115 + 1 + 16 = 132 bytes with this URL, above the 127 allowed, so it is
// treated like a missing one.
TEST_F(LauncherTest, TheBrowserIsFoundInTheRegistryAndStartedHidden) {
  const std::string key = "Software\\Clients\\StartMenuInternet";
  struct Case {
    const char* what;
    std::string name;
    std::string command;
    std::vector<int> results;
    std::vector<std::string> started;
  };
  const Case cases[] = {
      {"a name containing IE", "IEXPLORE.EXE", "ignored", {}, {"explorer http://10.0.0.20"}},
      {"IE anywhere in the name", "MSIE-7", "ignored", {}, {"explorer http://10.0.0.20"}},
      {"ie in lower case is not IE", "iexplore", "iexplore -k", {},
       {"iexplore -k http://10.0.0.20"}},
      {"a registered browser", "firefox-esr.desktop", "firefox-esr", {},
       {"firefox-esr http://10.0.0.20"}},
      {"none registered: one blank, the URL, then explorer", "", "", {2},
       {" http://10.0.0.20", "explorer http://10.0.0.20"}},
      {"path not found", "b.desktop", "/no/such/browser", {3},
       {"/no/such/browser http://10.0.0.20", "explorer http://10.0.0.20"}},
      {"bad format", "b.desktop", "/bin/junk", {11},
       {"/bin/junk http://10.0.0.20", "explorer http://10.0.0.20"}},
      {"another failure: nothing more", "b.desktop", "/bin/locked", {5},
       {"/bin/locked http://10.0.0.20"}},
      {"result 0: nothing more", "b.desktop", "/bin/odd", {0}, {"/bin/odd http://10.0.0.20"}},
      {"a failing fallback is not looked at", "", "", {2, 2},
       {" http://10.0.0.20", "explorer http://10.0.0.20"}},
      {"a command too long to take the URL counts as unreadable", "b.desktop",
       std::string(115, 'c'), {2}, {" http://10.0.0.20", "explorer http://10.0.0.20"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake = FakeLauncher();
    fake.registry[key] = c.name;
    // Set for the IE names as well, so a launcher that read the command in spite of the name would
    // start "ignored".
    fake.registry[key + "\\" + c.name + "\\shell\\open\\command"] = c.command;
    // Results are handed out in turn, and later starts succeed, so an empty list means that the
    // first try works.
    fake.execResults = c.results;
    InstallLauncherPlatform(fake.Table());
    OpenInBrowser("10.0.0.20");
    std::vector<std::string> lines;
    for (const auto& [line, show] : fake.started) {
      lines.push_back(line);
      EXPECT_EQ(show, kSwHide);
    }
    EXPECT_EQ(lines, c.started);
  }
}

TEST_F(LauncherTest, TheLongestCommandThatFitsIsKept) {
  // 127 bytes in all: the command, one blank, "http://" and 15 characters.
  const std::string key = "Software\\Clients\\StartMenuInternet";
  // Leaves 104 characters for the command. With the longest address the line comes to exactly 127
  // bytes.
  const std::string command(127 - 1 - 22, 'c');
  fake.registry[key] = "b.desktop";
  fake.registry[key + "\\b.desktop\\shell\\open\\command"] = command;
  InstallLauncherPlatform(fake.Table());
  EXPECT_EQ(BrowserCommandLine("255.255.255.255"), command + " http://255.255.255.255");
}

TEST_F(LauncherTest, DoubleClickStartsExplorerShownAtOnce) {
  // Result 2 would send OpenInBrowser to its fallback. Here it must change nothing.
  fake.execResults = {2};
  OpenWithExplorer("192.168.0.20");
  ASSERT_EQ(fake.started.size(), 1u) << "no second try";
  EXPECT_EQ(fake.started[0].first, "explorer http://192.168.0.20");
  EXPECT_EQ(fake.started[0].second, kSwShowNormal);
  EXPECT_TRUE(fake.sleeps.empty());
}

}  // namespace

// The launcher's platform on Linux: splitting and starting command lines,
// the registry stand-in answered from the desktop's browser settings, and the
// reachability check on loopback TCP.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop_registry.h"
#include "platform/launcher_platform.h"
#include "platform/process_launch.h"
#include "platform/reachability_check.h"

namespace {

namespace fs = std::filesystem;

// Exercises the launcher's platform with real processes, files and sockets. TempDir holds the
// scripts and desktop entries, and AwaitFile and AwaitNoZombies poll, because LaunchCommandLine
// may return before the started program has finished. The registry tests fill the sources in their
// fixture and then read keys through ReadRegistryValue, so the machine's own browser settings play
// no part. The reachability tests connect to sockets they opened on loopback, and the last test
// runs the assembled SystemLauncherPlatform table.
const char kBrowsersKey[] = "Software\\Clients\\StartMenuInternet";

std::string CommandKey(const std::string& name) {
  return std::string(kBrowsersKey) + "\\" + name + "\\shell\\open\\command";
}

// A directory of the test's own, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the X characters in place, so it needs a writable buffer and not a literal.
    std::string pattern = (fs::temp_directory_path() / "launcher-platform-XXXXXX").string();
    // A failure leaves the path empty, which the tests assert against first, since a constructor
    // cannot use the ASSERT macros.
    path_ = mkdtemp(&pattern[0]) ? pattern : "";
  }
  ~TempDir() {
    std::error_code ignored;
    // The error_code overload reports a failed removal without throwing out of the destructor.
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

  // Writes the file (making its directories) with the permissions given.
  std::string Write(const std::string& relative, const std::string& content, fs::perms mode = fs::perms(0644)) const {
    const fs::path file = fs::path(path_) / relative;
    fs::create_directories(file.parent_path());
    // The temporary stream is closed at the end of this statement. Linux refuses to execute a file
    // that is still open for writing, so a script must be closed before a test starts it.
    std::ofstream(file, std::ios::binary) << content;
    // Set explicitly because the mode of a newly created file depends on the umask.
    fs::permissions(file, mode);
    return file.string();
  }

 private:
  std::string path_;
};

// A file that cannot be opened reads as an empty string, which ZombieChildren relies on for
// entries without a stat file.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

// Waits (generously) for a file that a started program writes last.
bool AwaitFile(const std::string& path) {
  // The steady clock keeps the limit at 20 seconds even if the wall clock is changed meanwhile.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Children of this process that have ended and not been collected.
int ZombieChildren() {
  int zombies = 0;
  DIR* proc = opendir("/proc");
  // The -1 differs from 0, so AwaitNoZombies runs into its deadline and fails instead of passing
  // unchecked.
  if (!proc) return -1;
  while (dirent* entry = readdir(proc)) {
    const std::string stat = ReadFile(std::string("/proc/") + entry->d_name + "/stat");
    // The program name stands in parentheses and may itself hold blanks or a closing one, so the
    // last one ends it: "12 (a) b) Z 7" gives state Z and parent 7.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 1));
    char state = 0;
    long parent = 0;
    fields >> state >> parent;
    if (parent == getpid() && state == 'Z') ++zombies;
  }
  closedir(proc);
  return zombies;
}

// Polls because the program may still be running, or ended but not yet collected, when the test
// gets here. Children left by earlier tests in the same process count too.
bool AwaitNoZombies() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ZombieChildren() != 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A script that writes each of its arguments after the first in brackets,
// then what its standard input is, into the file named by the first.
const char kRecorderScript[] =
    "#!/bin/sh\n"
    "out=$1; shift\n"
    "{ for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; readlink /proc/$$/fd/0; } > \"$out.part\"\n"
    "mv \"$out.part\" \"$out\"\n";

// Backslashes matter just before a quote: each pair gives one, and an odd one left over makes the
// quote literal. With three, as in a\\\"b c, one backslash and a plain quote remain, no group
// opens, and the blank splits the line.
TEST(SplitCommandLineTest, FollowsTheCommandLineConventions) {
  struct Case {
    const char* line;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"", {}},
      {" \t  ", {}},
      {"a b\tc", {"a", "b", "c"}},
      {"  a   b  ", {"a", "b"}},
      {"\"a b\" c", {"a b", "c"}},
      {"a\"b c\"d", {"ab cd"}},
      {"a \"\" b", {"a", "", "b"}},
      {"\"open ended", {"open ended"}},
      {R"(C:\dir\x.exe a\\b)", {R"(C:\dir\x.exe)", R"(a\\b)"}},  // backslashes not before a quote
      {R"(a\"b c)", {"a\"b", "c"}},                              // 1: a literal quote
      {R"(a\\"b c")", {R"(a\b c)"}},                             // 2: one backslash, the quote groups
      {R"(a\\\"b c)", {R"(a\"b)", "c"}},                         // 3: one backslash and a literal quote
      {R"("\\\\" x)", {R"(\\)", "x"}},                           // 4: two backslashes, the quote ends the group
      {R"("C:\Program Files\B\b.exe" http://10.0.0.7)", {R"(C:\Program Files\B\b.exe)", "http://10.0.0.7"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;
  EXPECT_TRUE(SplitCommandLine(nullptr).empty());
}

// An absent file in an existing directory gives "file not found", while a missing directory on the
// way gives "path not found". The launcher reacts to the numbers, so they must stay distinct.
TEST(LaunchCommandLineTest, ResultsTellTheFailuresApart) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string junk = dir.Write("junk", "\x7f\x01\x02 not a program\n", fs::perms(0755));
  const std::string plain = dir.Write("plain", "#!/bin/sh\nexit 0\n", fs::perms(0644));
  fs::create_directories(dir.path() + "/with blank");
  const std::string spaced = dir.path() + "/with blank/true";
  // The link puts a working program at a path with a blank, so the quoted case starts it only if
  // the quotes hold the path together.
  fs::create_symlink("/bin/true", spaced);
  struct Case {
    std::string line;
    int result;
  };
  const Case cases[] = {
      {"", kExecFileNotFound},
      {"  \t ", kExecFileNotFound},
      {"\"\" http://10.0.0.7", kExecFileNotFound},
      {"quarvex-no-such-program-" + std::to_string(getpid()), kExecFileNotFound},
      {dir.path() + "/absent http://10.0.0.7", kExecFileNotFound},
      {dir.path() + "/no-dir/prog", kExecPathNotFound},
      {plain + "/prog", kExecPathNotFound},  // a file where a directory should be
      {" http://10.0.0.7", kExecPathNotFound},  // an empty browser command before the URL
      // glibc's spawn runs no shell for a file it cannot execute
      {junk, kExecBadFormat},
      {plain, 5},        // not executable
      {dir.path(), 5},   // a directory
      {"/bin/true", kExecStarted},
      {"true --ignored", kExecStarted},  // looked up on PATH
      {"\"" + spaced + "\" x", kExecStarted},
  };
  for (const Case& c : cases) EXPECT_EQ(LaunchCommandLine(c.line.c_str(), kSwHide), c.result) << c.line;
}

TEST(LaunchCommandLineTest, StartsTheProgramWithItsArgumentsNoInputAndLeavesNoZombie) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string script = dir.Write("bin dir/record", kRecorderScript, fs::perms(0755));
  const std::string out = dir.path() + "/out";
  // The raw part must arrive as four arguments: a b, then c"d, then an empty one, then e\\f with
  // both backslashes, as no quote follows them. The script's brackets make the empty one visible.
  const std::string line = "\"" + script + "\" " + out + R"( "a b"  c\"d "" e\\f)";
  // The finder's own input is a pipe here, so that inheriting it would show.
  int input[2];
  ASSERT_EQ(pipe(input), 0);
  // Keeps the real standard input so that it can be put back after the start.
  const int savedInput = dup(STDIN_FILENO);
  dup2(input[0], STDIN_FILENO);
  const int result = LaunchCommandLine(line.c_str(), kSwShowNormal);
  // Restored before the first assertion on the result, because a failed ASSERT leaves the test at
  // once and later tests would inherit the pipe.
  dup2(savedInput, STDIN_FILENO);
  close(savedInput);
  close(input[0]);
  close(input[1]);
  ASSERT_EQ(result, kExecStarted);
  // The script writes to a .part file and renames it at the end, so once this name exists its
  // content is complete.
  ASSERT_TRUE(AwaitFile(out));
  EXPECT_EQ(ReadFile(out), "[a b]\n[c\"d]\n[]\n[e\\\\f]\n/dev/null\n");
  EXPECT_TRUE(AwaitNoZombies());
}

TEST(LaunchCommandLineTest, ExplorerIsTheDesktopUrlOpener) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string out = dir.path() + "/out";
  dir.Write("bin/record", kRecorderScript, fs::perms(0755));
  dir.Write("bin/xdg-open", "#!/bin/sh\nexec \"" + dir.path() + "/bin/record\" \"" + out + "\" \"$@\"\n",
            fs::perms(0755));
  const char* oldPath = std::getenv("PATH");
  // Copied because the pointer from getenv may no longer be valid once setenv has changed the
  // variable.
  const std::string savedPath = oldPath ? oldPath : "/usr/bin:/bin";
  setenv("PATH", (dir.path() + "/bin:" + savedPath).c_str(), 1);
  const int result = LaunchCommandLine("EXPLORER http://10.0.0.7", kSwShowNormal);
  setenv("PATH", savedPath.c_str(), 1);
  ASSERT_EQ(result, kExecStarted);
  ASSERT_TRUE(AwaitFile(out));
  EXPECT_EQ(ReadFile(out), "[http://10.0.0.7]\n/dev/null\n");
}

// Gives each test private data directories, searched in the order home, sys1, sys2. None of them
// exists until a test writes an entry, and the xdg-settings program and browser variable are for
// the tests to set.
class DesktopRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    sources.dataHome = dir.path() + "/home";
    sources.dataDirs = {dir.path() + "/sys1", dir.path() + "/sys2"};
  }

  // The defaults name the root and the unnamed value that exist, so a test spells out an argument
  // only to see it refused.
  std::string Read(const std::string& key, int root = kHkeyLocalMachine, const char* valueName = "") {
    return ReadRegistryValue(root, key.c_str(), valueName, sources);
  }

  // A stand-in for xdg-settings with the given body after its arguments are checked.
  std::string FakeXdgSettings(const std::string& name, const std::string& body) {
    // The script exits with 1 unless it gets exactly the two arguments "get" and
    // "default-web-browser", so a wrong call looks like a failed program and the expected answer
    // does not appear.
    return dir.Write("tools/" + name,
                     "#!/bin/sh\n[ \"$#:$1:$2\" = \"2:get:default-web-browser\" ] || exit 1\n" + body,
                     fs::perms(0755));
  }

  TempDir dir;
  DesktopBrowserSources sources;
};

// The first output line counts, with its blanks trimmed, provided the program ends well and in
// time; output before exit code 3 is dropped. Otherwise the browser variable's text up to the
// first colon is used, so "b:c" gives b and ":c" gives nothing. The longest name that fits has 119
// characters.
TEST_F(DesktopRegistryTest, DefaultBrowserComesFromXdgSettingsElseFromBrowserVariable) {
  struct Case {
    std::string program;
    std::string browserVariable;
    std::string expected;
  };
  const Case cases[] = {
      {FakeXdgSettings("answers", "echo ' test-browser.desktop '\necho second line\n"), "b", "test-browser.desktop"},
      {FakeXdgSettings("fails", "echo test-browser.desktop\nexit 3\n"), "b:c", "b"},
      {FakeXdgSettings("silent", "exit 0\n"), "/usr/bin/b --new:c", "/usr/bin/b --new"},
      {FakeXdgSettings("hangs", "sleep 30\necho late.desktop\n"), "b", "b"},
      {dir.path() + "/tools/absent", "b", "b"},
      {"", "b", "b"},
      {"", "", ""},
      {"", ":c", ""},
      {"", std::string(119, 'b'), std::string(119, 'b')},
      {"", std::string(120, 'b'), ""},  // does not fit the buffer
  };
  for (const Case& c : cases) {
    sources.xdgSettingsProgram = c.program;
    sources.browserVariable = c.browserVariable;
    EXPECT_EQ(Read(kBrowsersKey), c.expected) << c.program << " / " << c.browserVariable;
  }
}

// Entries are looked up by name through the data directories, and the first one found decides even
// if it yields no command. Exec counts in the [Desktop Entry] group alone, so the lines of action
// groups are passed over whether they come before or after it.
TEST_F(DesktopRegistryTest, BrowserCommandIsTheDesktopEntryExecLine) {
  dir.Write("home/applications/test-browser.desktop",
            "# made by the test\n[Desktop Entry]\nName=Test\nExec=/opt/tb/tb --new-window %u\n"
            "[Desktop Action private]\nExec=/opt/tb/tb --private %u\n");
  // Has the same name as the entry in the data home, so this command must not appear.
  dir.Write("sys1/applications/test-browser.desktop", "[Desktop Entry]\nExec=shadowed %u\n");
  dir.Write("sys1/applications/shared.desktop", "[Desktop Entry]\nExec=\"/opt/s b/s\" %U\n");
  dir.Write("sys2/applications/shared.desktop", "[Desktop Entry]\nExec=lower\n");
  // A subdirectory becomes part of the entry's name with a hyphen, so this file answers to
  // vendor-sub.desktop.
  dir.Write("sys2/applications/vendor/sub.desktop", "[Desktop Entry]\nExec=sub %F\n");
  dir.Write("sys2/applications/later.desktop",
            "[Desktop Action a]\nExec=wrong\n[Desktop Entry]\nExec = spaced %u\n");
  dir.Write("home/applications/gone.desktop", "[Desktop Entry]\nExec=gone\nHidden=true\n");
  dir.Write("sys1/applications/gone.desktop", "[Desktop Entry]\nExec=masked\n");
  dir.Write("sys1/applications/no-exec.desktop", "[Desktop Entry]\nName=None\n");
  // The raw value has 122 characters. Taking off " %u" leaves 119, which fits, so the length is
  // judged after the field codes are gone.
  dir.Write("sys1/applications/fits.desktop", "[Desktop Entry]\nExec=" + std::string(119, 'x') + " %u\n");
  dir.Write("sys1/applications/too-long.desktop", "[Desktop Entry]\nExec=" + std::string(120, 'x') + "\n");
  // The text up to the colon is the browser, so "mybrowser --flag" has a command and "other" has
  // none.
  sources.browserVariable = "mybrowser --flag:other";

  struct Case {
    std::string name;
    std::string expected;
  };
  const Case cases[] = {
      {"test-browser.desktop", "/opt/tb/tb --new-window"},  // the data home comes first
      {"shared.desktop", "\"/opt/s b/s\""},
      {"vendor-sub.desktop", "sub"},
      {"later.desktop", "spaced"},
      {"gone.desktop", ""},  // deleted in the data home, which hides the one below
      {"no-exec.desktop", ""},
      {"fits.desktop", std::string(119, 'x')},
      {"too-long.desktop", ""},
      {"unknown.desktop", ""},
      {"../applications/shared.desktop", ""},
      {"mybrowser --flag", "mybrowser --flag"},  // the $BROWSER command is its own command
      {"other", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(CommandKey(c.name)), c.expected) << c.name;
}

TEST_F(DesktopRegistryTest, OnlyTheTwoKeysDefaultValuesExist) {
  dir.Write("sys1/applications/b.desktop", "[Desktop Entry]\nExec=b %u\n");
  sources.browserVariable = "b.desktop";
  // These reads show that the browser and its entry are there, so the empty answers below come
  // from the key, root or value name.
  ASSERT_EQ(Read(kBrowsersKey), "b.desktop");
  ASSERT_EQ(Read(CommandKey("b.desktop")), "b");
  // Key names are matched without regard to case, as in the Windows registry.
  EXPECT_EQ(Read("SOFTWARE\\clients\\startmenuinternet\\b.desktop\\Shell\\Open\\Command"), "b");

  EXPECT_EQ(Read(kBrowsersKey, kHkeyLocalMachine + 1), "");
  EXPECT_EQ(Read(kBrowsersKey, kHkeyLocalMachine, "Name"), "");
  EXPECT_EQ(Read(CommandKey("b.desktop"), kHkeyLocalMachine, "x"), "");
  // Near misses: a parent key, a trailing separator, a path cut short, an extra level and a longer
  // key name. A match on a prefix or suffix alone would answer some of them.
  const std::string otherKeys[] = {
      "",
      "Software\\Clients",
      std::string(kBrowsersKey) + "\\",
      std::string(kBrowsersKey) + "\\b.desktop",
      std::string(kBrowsersKey) + "\\b.desktop\\shell\\open",
      std::string(kBrowsersKey) + "\\x\\b.desktop\\shell\\open\\command",
      std::string(kBrowsersKey) + "Extra\\b.desktop\\shell\\open\\command",
  };
  for (const std::string& key : otherKeys) EXPECT_EQ(Read(key), "") << key;
}

// A code goes but the blanks around it stay, so "b %U --x" keeps two blanks, while blanks at the
// end are trimmed. The percent sign made from %% is not read again: "b %%u" becomes "b %u".
TEST(DesktopEntryExecTest, FieldCodesAreRemoved) {
  struct Case {
    const char* exec;
    const char* command;
  };
  const Case cases[] = {
      {"b %u", "b"},
      {"b %U --x %f %F", "b  --x"},
      {"b %i %c %k\t", "b"},
      {"b %d %D %n %N %v %m", "b"},
      {"b --rate=100%% %u", "b --rate=100%"},
      {"b %%u", "b %u"},
      {"b %z 5%", "b %z 5%"},  // not field codes
  };
  for (const Case& c : cases) EXPECT_EQ(CommandOfExecValue(c.exec), c.command) << c.exec;
}

// A TCP socket bound to a free loopback port; listening or not.
class LoopbackPort {
 public:
  // Port 0 in the zeroed address lets the kernel pick a free port, and getsockname then tells
  // which. A failure at any step leaves port() at 0, which the tests check before they use it.
  explicit LoopbackPort(bool listening, int backlog = 16) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
        (listening && listen(fd_, backlog) != 0)) {
      return;
    }
    port_ = ntohs(address.sin_port);
  }
  ~LoopbackPort() { Close(); }
  // Resetting the descriptor makes a second call harmless, so the destructor can follow an
  // explicit Close without closing a reused descriptor.
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(ReachabilityTest, ConnectsToAListeningServerOnly) {
  LoopbackPort listener(true);
  LoopbackPort closed(false);
  ASSERT_NE(listener.port(), 0);
  ASSERT_NE(closed.port(), 0);
  // Closing gives up a port number that was free a moment ago, so a connection to it should be
  // refused.
  closed.Close();
  const std::string open = std::to_string(listener.port());
  struct Case {
    std::string url;
    int reachable;
  };
  const Case cases[] = {
      {"http://127.0.0.1:" + open, 1},
      {"http://127.0.0.1:" + open + "/", 1},
      {"HTTP://127.0.0.1:" + open + "/index.html?x=1", 1},
      {"http://127.0.0.1:" + std::to_string(closed.port()), 0},
      // malformed, although the server listens
      {"127.0.0.1:" + open, 0},
      {"ftp://127.0.0.1:" + open, 0},
      {"http://127.0.0.1:" + open + "x", 0},
      {"http://localhost:" + open, 0},
      {"http://127.1:" + open, 0},
      {"http://127.0.0.1:" + open + "0000", 0},
  };
  // Malformed URLs carry the listening port, so a lenient reader would connect and show itself.
  // Appending 0000 multiplies the port by 10000, far above 65535. The short form 127.1 is refused
  // here, though ParseInetAddress accepts such forms.
  for (const Case& c : cases) EXPECT_EQ(CheckWebServerConnection(c.url.c_str(), 1000) != 0, c.reachable != 0) << c.url;
}

// On Linux a backlog of 0 still lets one finished connection wait. The first check takes that
// place and succeeds; the second gets no answer and has to end through its 300 ms limit.
TEST(ReachabilityTest, GivesUpOnAServerThatDoesNotAnswer) {
  // With its queue of finished connections full, a listener drops further
  // connection requests unanswered.
  LoopbackPort listener(true, 0);
  ASSERT_NE(listener.port(), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(listener.port());
  ASSERT_EQ(CheckWebServerConnection(url.c_str(), 1000), 1);  // fills the queue; closed at once, not taken
  EXPECT_EQ(CheckWebServerConnection(url.c_str(), 300), 0);
}

// Without a port 80 is used, and a written one must lie from 1 to 65535. The address needs four
// parts, and a path or query after it is ignored.
TEST(ReachabilityTest, ReadsTheWebServerAddress) {
  struct Case {
    const char* url;
    const char* address;  // nullptr: malformed
    int port;
  };
  const Case cases[] = {
      {"http://10.0.0.7", "10.0.0.7", 80},
      {"http://10.0.0.7/", "10.0.0.7", 80},
      {"http://10.0.0.7?page", "10.0.0.7", 80},
      {"http://192.168.1.250:8080/x", "192.168.1.250", 8080},
      {"http://10.0.0.7:65535", "10.0.0.7", 65535},
      {"http://10.0.0.7:65536", nullptr, 0},
      {"http://10.0.0.7:0", nullptr, 0},
      {"http://10.0.0.7:", nullptr, 0},
      {"http://10.0.0.7:-1", nullptr, 0},
      {"http://256.0.0.7", nullptr, 0},
      {"http://10.0.0.7.8", nullptr, 0},
      {"http://", nullptr, 0},
      {"http:/10.0.0.7", nullptr, 0},
      {"", nullptr, 0},
      {nullptr, nullptr, 0},
  };
  for (const Case& c : cases) {
    WebServerAddress server{};
    const bool ok = ParseWebServerUrl(c.url, &server);
    const char* label = c.url ? c.url : "(null)";
    // Stops at a wrong verdict, since the fields are worth reading only after a successful parse.
    ASSERT_EQ(ok, c.address != nullptr) << label;
    if (!ok) continue;
    char text[INET_ADDRSTRLEN];
    // inet_ntop takes the bytes in network order, so a match also proves that the first octet is
    // stored first.
    inet_ntop(AF_INET, server.address, text, sizeof text);
    EXPECT_STREQ(text, c.address) << label;
    EXPECT_EQ(server.port, c.port) << label;
  }
}

TEST(SystemLauncherPlatformTest, TableIsFilledWithTheSystemPieces) {
  const LauncherPlatform platform = SystemLauncherPlatform();
  std::promise<std::thread::id> ranOn;
  std::future<std::thread::id> worker = ranOn.get_future();
  ASSERT_TRUE(platform.startThread([&ranOn] { ranOn.set_value(std::this_thread::get_id()); }));
  // The work refers to the local promise, so the test waits for it before going on. The limit
  // turns a thread that does not run into a failure instead of a hang.
  ASSERT_EQ(worker.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  // A different thread id shows that the work was not simply called in place.
  EXPECT_NE(worker.get(), std::this_thread::get_id());

  EXPECT_EQ(platform.winExec("/bin/true", kSwHide), kExecStarted);
  EXPECT_EQ(platform.winExec("", kSwHide), kExecFileNotFound);
  EXPECT_EQ(platform.readRegistryValue(kHkeyLocalMachine, "Software\\Nothing", ""), "");
  LoopbackPort listener(true);
  ASSERT_NE(listener.port(), 0);
  EXPECT_NE(platform.checkConnection(("http://127.0.0.1:" + std::to_string(listener.port())).c_str()), 0);
  platform.sleep(1);
}

}  // namespace

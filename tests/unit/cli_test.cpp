// quarvex-cli as a user meets it, on the demonstration network with the
// virtual clock.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "protocol/protocol.h"
#include "sim/demo_network.h"
#include "tools/cli/cli.h"
#include "tests/unit/launcher_fake.h"
#include "tools/cli/text_escape.h"

namespace {

// Runs the command line tool inside the test process and checks its exit status, standard output
// and standard error, which a CliRun carries back. The Cli helper gives cli::RunCli a platform
// whose callbacks install one of two simulated networks, supply standard input and answer password
// prompts. Derived fixtures add a recorder with a password to the host network, then a fake
// launcher for opening a browser. Networks, input and prompt count belong to the fixture, so
// changes made by one Cli call are seen by the next call in the same test.
struct CliRun {
  int status;
  std::string out;
  std::string err;
};

// Owns everything a run touches, so that a test can prepare it beforehand and inspect it
// afterwards.
class CliTest : public ::testing::Test {
 protected:
  // The registry and the installed socket layer outlive a test, while the networks are members of
  // the fixture. Both are reset here, before those members are destroyed.
  void TearDown() override {
    ClearDevices();
    InstallSocketLayer(nullptr);
  }

  // Runs the command on a virtual-clock network; demo picks the demo network,
  // otherwise the "host" network the test built.
  CliRun Cli(std::vector<std::string> arguments) {
    cli::CliPlatform platform;
    platform.installLayer = [this](bool useDemo) {
      // The demo network is filled once per fixture, so a second run with --demo reuses it instead
      // of building it on top of itself.
      if (useDemo && !demoBuilt) sim::BuildDemoNetwork(demo);
      demoBuilt = demoBuilt || useDemo;
      (useDemo ? demo : host).Install();
    };
    platform.input = &input;
    platform.askPassword = [this](const std::string&, std::string* password) {
      // The count lets a test prove that a password came from standard input and not from a
      // prompt.
      ++passwordPrompts;
      *password = terminalPassword;
      return true;
    };
    std::ostringstream out, err;
    int status = cli::RunCli(arguments, out, err, platform);
    return {status, out.str(), err.str()};
  }

  sim::SimNetwork demo;
  bool demoBuilt = false;
  std::istringstream input;
  std::string terminalPassword;
  int passwordPrompts = 0;
  sim::SimNetwork host;
};

TEST_F(CliTest, SearchJsonListsTheDemoRecordersWithEveryField) {
  CliRun r = Cli({"search", "--json", "--demo"});
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json list = nlohmann::json::parse(r.out);
  ASSERT_EQ(list.size(), 3u);
  const nlohmann::json& lobby = list[0];
  std::vector<std::string> keys;
  for (auto it = lobby.begin(); it != lobby.end(); ++it) keys.push_back(it.key());
  // The comparison is exact, so an added field fails the test just as a missing one does; sorting
  // makes it independent of iteration order.
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"address", "dhcp", "fwVersion", "gateway",
                                            "hwVersion", "ifaceIndex", "key", "mac", "model",
                                            "name", "netmask"}));
  EXPECT_EQ(lobby["name"], "Lobby NVR");
  EXPECT_EQ(lobby["address"], "192.168.10.21");
  EXPECT_EQ(lobby["netmask"], "255.255.255.0");
  // The dhcp value is JSON text, whereas ifaceIndex below is a number.
  EXPECT_EQ(lobby["dhcp"], "0");
  EXPECT_EQ(lobby["ifaceIndex"], 0);
  // The key prints as 20 hex digits for 10 bytes. Its last four bytes are the address: c0 a8 0a 15
  // is 192.168.10.21.
  EXPECT_EQ(lobby["key"], "5158000000" "21c0a80a15");
  EXPECT_EQ(list[1]["name"], "Warehouse NVR");
  EXPECT_EQ(list[1]["ifaceIndex"], 0);
  EXPECT_EQ(list[2]["name"], "Gate NVR");
  EXPECT_EQ(list[2]["dhcp"], "1");
  EXPECT_EQ(list[2]["ifaceIndex"], 1);
  // --demo works before the command too.
  EXPECT_EQ(Cli({"--demo", "search", "--json"}).out, r.out);
}

TEST_F(CliTest, SearchTextIsATableAndEmptyResultsAreEmpty) {
  CliRun r = Cli({"search", "--demo"});
  ASSERT_EQ(r.status, 0);
  std::istringstream lines(r.out);
  std::string header, first;
  std::getline(lines, header);
  std::getline(lines, first);
  // With position 0, rfind can match only at the start of the line, which makes it a prefix test.
  EXPECT_EQ(header.rfind("Name", 0), 0u);
  for (const char* column : {"IP", "Netmask", "Gateway", "DHCP", "Model", "MAC"}) {
    EXPECT_NE(header.find(column), std::string::npos) << column;
  }
  EXPECT_EQ(first.rfind("Lobby NVR", 0), 0u);
  // The address must begin in the same column as its heading, which checks the padding of the
  // table.
  EXPECT_EQ(first.find("192.168.10.21"), header.find("IP"));

  // The host network gets a local address but no recorder, so the search runs properly and finds
  // nothing. That is a success with status 0, not an error.
  host.AddLocalAddress("10.0.0.1", host.AddLink());
  CliRun empty = Cli({"search", "--json"});
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, "[]\n");
  CliRun emptyTable = Cli({"search"});
  EXPECT_EQ(emptyTable.status, 0);
  // A single newline means the table consists of its header line alone.
  EXPECT_EQ(std::count(emptyTable.out.begin(), emptyTable.out.end(), '\n'), 1);
}

TEST_F(CliTest, InterfacesListTheAddressTable) {
  CliRun text = Cli({"interfaces", "--demo"});
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(text.out, "0 192.168.10.5\n1 10.20.0.5\n");
  CliRun json = Cli({"interfaces", "--json", "--demo"});
  // Both sides are parsed first, so spacing and member order do not affect the result.
  EXPECT_EQ(nlohmann::json::parse(json.out),
            nlohmann::json::parse(R"([{"index":0,"address":"192.168.10.5"},
                                      {"index":1,"address":"10.20.0.5"}])"));
}

TEST_F(CliTest, BadArgumentsGiveOneLineOfUsageAndStatusTwo) {
  // The rows are no command at all, an unknown command, a misspelt option and two commands at
  // once.
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {}, {"find"}, {"search", "--jsn"}, {"search", "interfaces"}}) {
    CliRun r = Cli(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("usage: quarvex-cli"), std::string::npos) << r.err;
  }
  CliRun version = Cli({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "quarvex-cli 1.0.0.0\n");
  CliRun help = Cli({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--demo"), std::string::npos);
  EXPECT_NE(help.out.find("search"), std::string::npos);
}

TEST_F(CliTest, RecorderTextsThatAreNotUtf8AreEscapedNeverDropped) {
  const int link = host.AddLink();
  host.AddLocalAddress("10.0.0.1", link);
  sim::RecorderSettings odd;
  // The bytes e9 and ff are not valid UTF-8 here, while the escape byte 1b is valid UTF-8 but
  // dangerous on a terminal. The name therefore separates the two escaping rules.
  odd.name = "Caf\xe9 \xff\x1b[31m";
  odd.address = "10.0.0.9";
  odd.model = "caf\xc3\xa9";  // valid UTF-8 passes unchanged
  host.AddRecorder(odd, link);

  CliRun json = Cli({"search", "--json"});
  ASSERT_EQ(json.status, 0);
  const nlohmann::json list = nlohmann::json::parse(json.out);
  // JSON output turns only the invalid bytes into visible text. The control byte is valid, so
  // parsing gives it back unchanged; the table output below escapes it as well.
  EXPECT_EQ(list[0]["name"], "Caf\\xe9 \\xff\x1b[31m");
  EXPECT_EQ(list[0]["model"], "caf\xc3\xa9");

  CliRun text = Cli({"search"});
  EXPECT_NE(text.out.find("Caf\\xe9 \\xff\\x1b[31m"), std::string::npos) << text.out;
  EXPECT_EQ(text.out.find('\x1b'), std::string::npos) << "no escape sequence reaches a terminal";
}

TEST(TextEscapeTest, KeepsValidUtf8AndEscapesEverythingElse) {
  struct Case {
    const char* in;
    const char* json;
    const char* terminal;
  };
  // Where the two expected columns differ, the input is valid UTF-8 holding a control character:
  // JSON keeps it and the terminal form escapes it. Invalid sequences are escaped byte by byte in
  // both. The literals with "2J" are split because a hex escape would otherwise swallow the digit
  // 2.
  const Case cases[] = {
      {"plain", "plain", "plain"},
      {"\xe2\x82\xac", "\xe2\x82\xac", "\xe2\x82\xac"},           // euro sign
      {"\xc0\xaf", "\\xc0\\xaf", "\\xc0\\xaf"},                   // overlong "/"
      {"\xed\xa0\x80", "\\xed\\xa0\\x80", "\\xed\\xa0\\x80"},     // surrogate
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", "\\xf4\\x90\\x80\\x80"},  // above U+10FFFF
      {"ab\xe2\x82", "ab\\xe2\\x82", "ab\\xe2\\x82"},             // cut short by the end
      {"tab\there", "tab\there", "tab\\x09here"},
      {"\xc2\x9b" "2J", "\xc2\x9b" "2J", "\\xc2\\x9b2J"},        // C1 control
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cli::EscapeInvalidUtf8(c.in), c.json) << c.in;
    EXPECT_EQ(cli::EscapeForTerminal(c.in), c.terminal) << c.in;
  }
}

}  // namespace

namespace {

// Adds one recorder whose password differs from the empty default, so a change succeeds only when
// the right credentials are supplied.
class CliChangeTest : public CliTest {
 protected:
  void SetUp() override {
    const int link = host.AddLink();
    host.AddLocalAddress("10.0.0.1", link);
    sim::RecorderSettings s;
    s.name = "Door";
    s.address = "10.0.0.20";
    s.password = "s3cret";
    // The pointer lets tests read what the simulated recorder really stores, independently of what
    // the command prints.
    recorder = &host.AddRecorder(s, link);
  }
  sim::Recorder* recorder = nullptr;
};

TEST_F(CliChangeTest, StaticChangeLogsInAgainWithTheGivenUserAndShowsTheNewAddress) {
  // The password is one line of standard input, as --password-stdin expects.
  input.str("s3cret\n");
  CliRun r = Cli({"static", "10.0.0.20", "10.0.0.30", "255.255.255.0", "10.0.0.1", "--user",
                  "admin", "--password-stdin", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  const nlohmann::json list = nlohmann::json::parse(r.out);
  // The single entry at the new address shows the result of the change, not the list from before
  // it.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["address"], "10.0.0.30");
  EXPECT_EQ(recorder->settings().address, "10.0.0.30");
  EXPECT_EQ(r.err.find("s3cret"), std::string::npos);
  EXPECT_EQ(passwordPrompts, 0);
}

TEST_F(CliChangeTest, OutcomesAndTheirStatus) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* stdinText;
    int status;
    const char* message;  // expected on standard error or, for success, output
  };
  const Case cases[] = {
      {"refused defaults, no second user", {"dhcp", "10.0.0.20"}, "", 1,
       "Wrong administrator password input!"},
      {"wrong password", {"dhcp", "10.0.0.20", "--user", "admin", "--password-stdin"}, "nope\n", 1,
       "Wrong administrator password input!"},
      {"no such recorder", {"dhcp", "10.0.0.21"}, "", 1, "no recorder answered at 10.0.0.21"},
      {"a rule refuses", {"static", "10.0.0.20", "10.255.1.1", "255.0.0.0", "10.0.0.1"}, "", 2,
       "Invalid IP address in 2nd digit. It should be 0-254."},
      {"loopback", {"static", "10.0.0.20", "127.0.0.1", "255.0.0.0", "10.0.0.1"}, "", 2,
       "IP address input error. Please try again."},
      {"not an address", {"static", "10.0.0.20", "10.0.0", "255.0.0.0", "10.0.0.1"}, "", 2,
       "is not an IPv4 address"},
      {"user name too long", {"dhcp", "10.0.0.20", "--user", "abcdefghijklmnopq"}, "", 2,
       "at most 16 characters"},
      {"missing values", {"static", "10.0.0.20", "10.0.0.5"}, "", 2, "usage: quarvex-cli"},
      {"right password", {"dhcp", "10.0.0.20", "--user", "admin", "--password-stdin"},
       "s3cret\n", 0, "DHCP client enabled."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Replacing the text with str leaves the stream's end-of-file flag set by an earlier read, so
    // the flags are cleared too.
    input.clear();
    input.str(c.stdinText);
    CliRun r = Cli(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    const std::string& where = c.status == 0 ? r.out : r.err;
    EXPECT_NE(where.find(c.message), std::string::npos) << where;
  }
  EXPECT_EQ(recorder->settings().address, "10.0.0.200") << "only the last case changed it";
}

TEST_F(CliChangeTest, WithoutStdinThePasswordIsAskedOnTheTerminal) {
  // With --user but without --password-stdin, the platform's askPassword callback supplies this
  // value, and it must be called exactly once.
  terminalPassword = "s3cret";
  CliRun r = Cli({"dhcp", "10.0.0.20", "--user", "admin"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(passwordPrompts, 1);
  EXPECT_TRUE(recorder->settings().dhcp);
}

}  // namespace

namespace {

// Replaces the launcher platform with a fake that records what would be started, so no real
// browser runs.
class CliOpenTest : public CliChangeTest {
 protected:
  void SetUp() override {
    CliChangeTest::SetUp();
    InstallLauncherPlatform(fake.Table());
  }
  void TearDown() override {
    // The system table returns before the fixture's fake is destroyed, then the base class undoes
    // its own part: the reverse of the order in SetUp.
    InstallSystemLauncherPlatform();
    CliChangeTest::TearDown();
  }
  FakeLauncher fake;
};

TEST_F(CliOpenTest, OpensTheBrowserOnlyWhenTheWebServerAnswers) {
  CliRun up = Cli({"open", "10.0.0.20"});
  EXPECT_EQ(up.status, 0) << up.err;
  ASSERT_EQ(fake.started.size(), 1u);
  EXPECT_EQ(fake.started[0].first, " http://10.0.0.20") << "no browser registered here";

  // A new fake drops the start recorded by the first run, so the empty list below speaks for the
  // second run alone.
  fake = FakeLauncher();
  fake.reachable = 0;
  InstallLauncherPlatform(fake.Table());
  CliRun down = Cli({"open", "10.0.0.20"});
  EXPECT_EQ(down.status, 1);
  EXPECT_EQ(down.err, "Device is no longer available.\n");
  EXPECT_TRUE(fake.started.empty());

  // No recorder has this address, so the command fails with status 1 and starts nothing.
  CliRun missing = Cli({"open", "10.0.0.99"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(fake.started.empty());
}

}  // namespace

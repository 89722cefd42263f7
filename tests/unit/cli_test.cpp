// quarvex-cli as a user meets it, on the demonstration network with the
// virtual clock.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "protocol/protocol.h"
#include "sim/demo_network.h"
#include "tools/cli/cli.h"
#include "tools/cli/text_escape.h"

namespace {

struct CliRun {
  int status;
  std::string out;
  std::string err;
};

class CliTest : public ::testing::Test {
 protected:
  void TearDown() override {
    ClearDevices();
    InstallSocketLayer(nullptr);
  }

  // Runs the command on a virtual-clock network; demo picks the demo network,
  // otherwise the "host" network the test built.
  CliRun Cli(std::vector<std::string> arguments) {
    cli::CliPlatform platform{[this](bool useDemo) {
      if (useDemo && !demoBuilt) sim::BuildDemoNetwork(demo);
      demoBuilt = demoBuilt || useDemo;
      (useDemo ? demo : host).Install();
    }};
    std::ostringstream out, err;
    int status = cli::RunCli(arguments, out, err, platform);
    return {status, out.str(), err.str()};
  }

  sim::SimNetwork demo;
  bool demoBuilt = false;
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
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"address", "dhcp", "fwVersion", "gateway",
                                            "hwVersion", "ifaceIndex", "key", "mac", "model",
                                            "name", "netmask"}));
  EXPECT_EQ(lobby["name"], "Lobby NVR");
  EXPECT_EQ(lobby["address"], "192.168.10.21");
  EXPECT_EQ(lobby["netmask"], "255.255.255.0");
  EXPECT_EQ(lobby["dhcp"], "0");
  EXPECT_EQ(lobby["ifaceIndex"], 0);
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
  EXPECT_EQ(header.rfind("Name", 0), 0u);
  for (const char* column : {"IP", "Netmask", "Gateway", "DHCP", "Model", "MAC"}) {
    EXPECT_NE(header.find(column), std::string::npos) << column;
  }
  EXPECT_EQ(first.rfind("Lobby NVR", 0), 0u);
  EXPECT_EQ(first.find("192.168.10.21"), header.find("IP"));

  host.AddLocalAddress("10.0.0.1", host.AddLink());
  CliRun empty = Cli({"search", "--json"});
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, "[]\n");
  CliRun emptyTable = Cli({"search"});
  EXPECT_EQ(emptyTable.status, 0);
  EXPECT_EQ(std::count(emptyTable.out.begin(), emptyTable.out.end(), '\n'), 1);
}

TEST_F(CliTest, InterfacesListTheAddressTable) {
  CliRun text = Cli({"interfaces", "--demo"});
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(text.out, "0 192.168.10.5\n1 10.20.0.5\n");
  CliRun json = Cli({"interfaces", "--json", "--demo"});
  EXPECT_EQ(nlohmann::json::parse(json.out),
            nlohmann::json::parse(R"([{"index":0,"address":"192.168.10.5"},
                                      {"index":1,"address":"10.20.0.5"}])"));
}

TEST_F(CliTest, BadArgumentsGiveOneLineOfUsageAndStatusTwo) {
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
  odd.name = "Caf\xe9 \xff\x1b[31m";
  odd.address = "10.0.0.9";
  odd.model = "caf\xc3\xa9";  // valid UTF-8 passes unchanged
  host.AddRecorder(odd, link);

  CliRun json = Cli({"search", "--json"});
  ASSERT_EQ(json.status, 0);
  const nlohmann::json list = nlohmann::json::parse(json.out);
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

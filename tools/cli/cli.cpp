#include "tools/cli/cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>

#include "platform/posix_socket_layer.h"
#include "protocol/protocol.h"
#include "sim/demo_network.h"
#include "tools/cli/text_escape.h"

namespace cli {

namespace {

const char kUsage[] = "usage: quarvex-cli [--demo] {interfaces|search} [--json] (see --help)";

void PrintInterfaces(std::ostream& out, bool json) {
  const LocalAddressTable& table = g_networkSession.addressTable;
  if (json) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (int i = 0; i < table.entryCount; ++i) {
      list.push_back({{"index", i}, {"address", table.entries[i]}});
    }
    out << list.dump(2) << "\n";
    return;
  }
  for (int i = 0; i < table.entryCount; ++i) out << i << " " << table.entries[i] << "\n";
}

nlohmann::ordered_json NodeToJson(const DeviceNode& node) {
  return {{"name", EscapeInvalidUtf8(node.name)},
          {"address", EscapeInvalidUtf8(node.address)},
          {"netmask", EscapeInvalidUtf8(node.netmask)},
          {"gateway", EscapeInvalidUtf8(node.gateway)},
          {"dhcp", EscapeInvalidUtf8(node.dhcp)},
          {"model", EscapeInvalidUtf8(node.model)},
          {"mac", EscapeInvalidUtf8(node.mac)},
          {"hwVersion", EscapeInvalidUtf8(node.hwVersion)},
          {"fwVersion", EscapeInvalidUtf8(node.fwVersion)},
          {"ifaceIndex", node.ifaceIndex},
          {"key", HexBytes(node.key, sizeof node.key)}};
}

// Display width in code points: escaped texts are valid UTF-8.
size_t DisplayWidth(const std::string& text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

void PrintTable(std::ostream& out, const std::vector<std::vector<std::string>>& rows) {
  std::vector<size_t> widths(rows.front().size(), 0);
  for (const auto& row : rows) {
    for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], DisplayWidth(row[c]));
  }
  for (const auto& row : rows) {
    std::string line;
    for (size_t c = 0; c < row.size(); ++c) {
      line += row[c];
      if (c + 1 < row.size()) line += std::string(widths[c] - DisplayWidth(row[c]) + 2, ' ');
    }
    out << line << "\n";
  }
}

void PrintDevices(std::ostream& out, bool json) {
  if (json) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const DeviceNode* node = g_deviceList.head; node; node = node->next) {
      list.push_back(NodeToJson(*node));
    }
    out << list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    return;
  }
  std::vector<std::vector<std::string>> rows;
  rows.push_back({"Name", "IP", "Netmask", "Gateway", "DHCP", "Model", "MAC"});
  for (const DeviceNode* node = g_deviceList.head; node; node = node->next) {
    rows.push_back({EscapeForTerminal(node->name), EscapeForTerminal(node->address),
                    EscapeForTerminal(node->netmask), EscapeForTerminal(node->gateway),
                    node->dhcp[0] == '1' ? "on" : "off", EscapeForTerminal(node->model),
                    EscapeForTerminal(node->mac)});
  }
  PrintTable(out, rows);
}

}  // namespace

CliPlatform DefaultPlatform() {
  auto demo = std::make_shared<std::unique_ptr<sim::SimNetwork>>();
  return {[demo](bool useDemo) {
    if (!useDemo) {
      InstallSocketLayer(PosixSocketLayer());
      return;
    }
    *demo = std::make_unique<sim::SimNetwork>(sim::SimNetwork::Clock::kReal);
    sim::BuildDemoNetwork(**demo);
    (*demo)->Install();
  }};
}

int RunCli(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
           const CliPlatform& platform) {
  CLI::App app{"Finds the network video recorders on every IPv4 network this host is attached to.",
               "quarvex-cli"};
  app.set_version_flag("--version", "quarvex-cli " QUARVEX_VERSION);
  bool demo = false;
  app.add_flag("--demo", demo,
               "Use the built-in simulated network (two local addresses, three recorders) "
               "instead of the host's own");
  app.fallthrough();
  app.require_subcommand(1, 1);

  bool json = false;
  CLI::App* interfaces =
      app.add_subcommand("interfaces", "List the local IPv4 addresses that searches go through");
  interfaces->add_flag("--json", json, "Print a JSON array of {index, address}");
  CLI::App* search = app.add_subcommand(
      "search", "Search every local network once (about 1 s per local address) and list the "
                "recorders that answered");
  search->add_flag("--json", json, "Print a JSON array of recorder objects");

  std::vector<const char*> argv;
  argv.push_back("quarvex-cli");
  for (const std::string& a : arguments) argv.push_back(a.c_str());
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::Success& e) {  // --help and --version
    return app.exit(e, out, err);
  } catch (const CLI::ParseError& e) {
    err << "quarvex-cli: " << e.what() << "; " << kUsage << "\n";
    return 2;
  }

  platform.installLayer(demo);
  OpenNetworkSession();
  if (interfaces->parsed()) {
    PrintInterfaces(out, json);
    return 0;
  }
  SearchDevices(wire::kFirstClass, wire::kSecondClass);
  PrintDevices(out, json);
  return 0;
}

}  // namespace cli

/*
 * Turns a command line into one action on the recorder network and an exit status. RunCli declares
 * the options, parses the arguments into local values, and only then lets the platform install a
 * socket layer, opens the network session on it and hands over to the subcommand's code.
 * DefaultPlatform supplies a ready-made platform: the host's sockets or a simulated network, with
 * its state shared between the callbacks. The session and the device list are global, so the layer
 * must be installed before the session is opened or a search runs.
 */
#include "tools/cli/cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <memory>

#include "platform/system_socket_layer.h"
#include "protocol/protocol.h"
#include "sim/demo_network.h"
#include "sim/demo_web.h"
#include "tools/cli/change_commands.h"
#include "tools/cli/open_command.h"
#include "tools/cli/output.h"
#include "tools/cli/password_input.h"

namespace cli {

namespace {

const char kUsage[] =
    "usage: quarvex-cli [--demo] {interfaces|search|dhcp TARGET|static TARGET ADDRESS NETMASK "
    "GATEWAY|open TARGET} [--json] (see --help)";

}  // namespace

CliPlatform DefaultPlatform() {
  // web is built on *network, so it is declared second and destroyed first. Both callbacks hold
  // the shared pointer, which keeps the pair alive as long as a copy of the platform exists;
  // without --demo both members stay null.
  struct Demo {
    std::unique_ptr<sim::SimNetwork> network;
    std::unique_ptr<sim::DemoWeb> web;
  };
  auto demo = std::make_shared<Demo>();
  CliPlatform platform;
  platform.installLayer = [demo](bool useDemo) {
    if (!useDemo) {
      InstallSocketLayer(SystemSocketLayer());
      return;
    }
    demo->network = std::make_unique<sim::SimNetwork>(sim::SimNetwork::Clock::kReal);
    sim::BuildDemoNetwork(*demo->network);
    demo->network->Install();
    // The demo's pages come from the loopback address, never the real network.
    demo->web = std::make_unique<sim::DemoWeb>(*demo->network);
    demo->web->Start();
    InstallLauncherPlatform(demo->web->Platform());
  };
  platform.afterDemoBrowserStart = [demo](std::ostream& err) {
    if (!demo->web) return;
    err << "Serving the demo recorder's page until the browser has fetched it (30 s at most).\n";
    demo->web->WaitForVisit(30000);
  };
  platform.input = &std::cin;
  platform.askPassword = ReadPasswordFromTerminal;
  return platform;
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
  // Lets --demo stand after the subcommand as well as before it. Subcommands take this setting
  // over when they are added, so it has to come before them.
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

  ChangeRequest change;
  CLI::App* dhcp = app.add_subcommand(
      "dhcp", "Switch the recorder at TARGET to a DHCP client (a search, a login, the change, "
              "a search)");
  CLI::App* staticCommand = app.add_subcommand(
      "static", "Give the recorder at TARGET a static address, netmask and gateway");
  // Both commands write into the same ChangeRequest, which works because require_subcommand lets
  // just one subcommand through.
  for (CLI::App* command : {dhcp, staticCommand}) {
    command->add_option("TARGET", change.target, "The recorder's present IP address")
        ->required();
  }
  staticCommand->add_option("ADDRESS", change.address, "The new IP address")->required();
  staticCommand->add_option("NETMASK", change.netmask, "The new subnet mask")->required();
  staticCommand->add_option("GATEWAY", change.gateway, "The new gateway")->required();
  std::string openTarget;
  CLI::App* open = app.add_subcommand(
      "open", "Open the web page of the recorder at TARGET in the desktop's browser, once its "
              "web server answers");
  open->add_option("TARGET", openTarget, "The recorder's IP address")->required();
  for (CLI::App* command : {dhcp, staticCommand}) {
    command->add_option("--user", change.userName,
                        "When the default credentials are refused, log in once more as this "
                        "user (the password is asked for on the terminal)");
    command->add_flag("--password-stdin", change.passwordFromStdin,
                      "Read that password from standard input instead");
    command->add_flag("--json", change.json, "Print the final search as JSON");
  }

  std::vector<const char*> argv;
  // CLI11 takes the first entry as the program name and does not parse it. The other pointers
  // borrow from arguments, which outlives the parse.
  argv.push_back("quarvex-cli");
  for (const std::string& a : arguments) argv.push_back(a.c_str());
  // Success derives from ParseError in CLI11, so it has to be caught first; the other way round
  // --help would be reported as a bad argument.
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::Success& e) {  // --help and --version
    return app.exit(e, out, err);
  } catch (const CLI::ParseError& e) {
    err << "quarvex-cli: " << e.what() << "; " << kUsage << "\n";
    return 2;
  }

  // Reached only when the arguments have parsed, so --help and typing errors touch no network.
  platform.installLayer(demo);
  OpenNetworkSession();
  if (dhcp->parsed() || staticCommand->parsed()) {
    change.toDhcp = dhcp->parsed();
    ChangeIo io{out, err, platform.input ? *platform.input : std::cin, platform.askPassword};
    return RunChange(change, io);
  }
  if (open->parsed()) {
    const int status = RunOpen(openTarget, err);
    if (status == 0 && demo && platform.afterDemoBrowserStart) platform.afterDemoBrowserStart(err);
    return status;
  }
  if (interfaces->parsed()) {
    PrintInterfaces(out, json);
    return 0;
  }
  // Only search is left at this point, as one subcommand is required.
  SearchDevices(wire::kFirstClass, wire::kSecondClass);
  PrintDevices(out, json);
  return 0;
}

}  // namespace cli

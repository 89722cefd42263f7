// quarvex-cli: the command-line face of the protocol core.  Kept as a library
// behind a thin main so tests can run it with their own streams and network.
#pragma once

#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace cli {

struct CliPlatform {
  // Installs the socket layer a command runs on: the real one, or the
  // built-in demonstration network when demo is set.
  std::function<void(bool demo)> installLayer;
  // Where --password-stdin reads from.
  std::istream* input = nullptr;
  // Asks for a password on the terminal without echo; false when it cannot.
  std::function<bool(const std::string& prompt, std::string* password)> askPassword;
  // After a browser was started on the demo network: lets it fetch the page,
  // which lives only as long as this process.
  std::function<void(std::ostream& err)> afterDemoBrowserStart;
};

// Real POSIX sockets, and the demonstration network on the real clock.
CliPlatform DefaultPlatform();

// Runs one command line (without the program name); returns the exit status:
// 0 on success, 2 on bad arguments.
int RunCli(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
           const CliPlatform& platform);

}  // namespace cli

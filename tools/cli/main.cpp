#include <iostream>

#include "app/apply/default_credentials.h"
#include "tools/cli/cli.h"

int main(int argc, char** argv) {
  apply::DefaultCredentials();  // the settings are read at start-up
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return cli::RunCli(arguments, std::cout, std::cerr, cli::DefaultPlatform());
}

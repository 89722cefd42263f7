#include <iostream>

#include "tools/cli/cli.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return cli::RunCli(arguments, std::cout, std::cerr, cli::DefaultPlatform());
}

#include <iostream>
#include <string>
#include <vector>

#include "platform/allocator.h"
#include "tools/cli.h"
#include "tools/process_environment.h"

int main(int argc, char** argv) {
  talvenor::platform::TuneAllocator();
  const std::vector<std::string> args(argv + 1, argv + argc);
  return talvenor::cli::RunCli(args, std::cout, std::cerr, talvenor::cli::ProcessEnvironment());
}

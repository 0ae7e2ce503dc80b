#include <iostream>
#include <string>
#include <vector>

#include "tools/release_tool.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return talvenor::release::RunReleaseTool(args, std::cout, std::cerr);
}

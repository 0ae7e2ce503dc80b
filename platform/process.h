#pragma once
// Running a helper program and collecting what it prints. Programs are always started from
// an argument vector, never through a shell; the first element is looked up on PATH.

#include <string>
#include <vector>

namespace talvenor::platform {

struct TProcessResult {
  int ExitCode = -1;   // -1 when the program could not be started or was killed
  std::string Output;  // standard output; standard error is passed through
};

TProcessResult RunProgram(const std::vector<std::string>& argv);

}  // namespace talvenor::platform

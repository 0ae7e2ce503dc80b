#pragma once
// Running a helper program and collecting what it prints. Programs are always started from
// an argument vector, never through a shell; the first element is looked up on PATH.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace talvenor::platform {

struct TProcessResult {
  int ExitCode = -1;   // -1 when the program could not be started or was killed
  std::string Output;  // standard output; standard error is passed through
};

TProcessResult RunProgram(const std::vector<std::string>& argv);

// Starts a program and returns its process id without waiting for it. Standard input is
// /dev/null; standard output and error go to the file `output` (created or truncated). Each
// `env` entry "NAME=VALUE" replaces that variable of this process's environment, or adds it.
// Throws std::system_error when the program cannot be started.
pid_t StartProgram(const std::vector<std::string>& argv, const std::filesystem::path& output,
                   const std::vector<std::string>& env = {});

// Watching the output file of a program started by StartProgram until it prints `pattern`.
struct TOutputWait {
  enum TState { Found, Ended, TimedOut } State = TimedOut;
  std::string Capture;  // the first group of the match, when found
  std::string Output;   // the whole file as last read
};

// Reads `output` every 20 ms. Ended means the program exited first and has been reaped.
TOutputWait WaitForOutput(pid_t pid, const std::filesystem::path& output, const std::regex& pattern,
                          std::chrono::milliseconds timeout);

}  // namespace talvenor::platform

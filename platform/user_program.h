#pragma once
// Programs the client starts for the user (1C, a document's program) and then only watches:
// they run in a session of their own, so they outlive the client and its terminal, and they
// inherit nothing of the client but its environment.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace talvenor::platform {

// Starts argv[0] (a path, or a name looked up on PATH) with these arguments, in
// `working_folder` (empty: this process's current folder). Standard input, output and error
// are /dev/null; no other descriptor of this process reaches the program. Returns its process
// id without waiting. Throws std::system_error when it cannot be started (no such program,
// not executable, no such folder).
pid_t StartUserProgram(const std::vector<std::string>& argv,
                       const std::filesystem::path& working_folder = {});

// True once the program has ended; it is then reaped, so ask once more and it is false for a
// pid no longer ours. Never blocks.
bool ProgramEnded(pid_t pid);

}  // namespace talvenor::platform

#pragma once
// Installing the client program that the server sent in its sign-in reply: the new file
// is written to the client's folder, checked to be signed by the same key as the program
// that runs and to carry a newer version than it (so that an old signed release cannot be
// put back in its place), and a script ("Update.sh") swaps the files once this program has ended and
// starts the new one. The script's waits are bounded; when it fails it leaves its reason in
// "Update.failed" and starts the old program again with "-startwaiting", which reports the
// reason (TakeUpdateFailure) instead of signing in again.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace talvenor::client {

inline constexpr const char* kUpdateScriptName = "Update.sh";
inline constexpr const char* kUpdateFailedName = "Update.failed";
inline constexpr const char* kUpdateLogName = "Update.log";

// The failure's text is for the user, as it stands.
class TUpdateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TUpdateTarget {
  std::filesystem::path DirConfig;  // gets the new file and the script; only its owner may write it
  std::filesystem::path Program;    // the running program file: replaced, and whose key is trusted
  pid_t Pid = -1;                   // the running process; the swap waits for its end
  std::chrono::seconds WaitForEnd{60};
  std::string CurrentVersion;       // the running program's version; the new one must be newer
};

// Steps up to starting the script. Throws TUpdateError, leaving the program as it was and
// no new file behind. Returns the script's process id.
pid_t InstallUpdate(std::string_view program_bytes, const TUpdateTarget& t);

// The script's text (POSIX sh); every path single-quoted.
std::string UpdateScriptText(const std::filesystem::path& new_file, const TUpdateTarget& t,
                             unsigned mode);

// The reason a previous update failed, removed once read; nothing when there is none.
std::optional<std::string> TakeUpdateFailure(const std::filesystem::path& dir_config);

// This user may replace `program`: the file and its folder are its own and writable, and it
// does not lie in /usr. That is a copy the user installed in a folder of its own. A program installed from a package (owned by root)
// is never downloaded: the server only names the newer version, and the package manager
// updates it.
bool CanReplaceProgram(const std::filesystem::path& program);

// What a client that cannot replace itself tells the user when the server has `on_server`
// and it runs `current`: once per version (`told` is the version told last), and never for
// a version that is not newer. Nothing when there is nothing to tell.
std::optional<std::string> PackageUpdateNotice(std::string_view current,
                                               std::string_view on_server,
                                               std::string_view told);

}  // namespace talvenor::client

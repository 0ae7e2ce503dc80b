#include "platform/system_account.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace talvenor::platform {

bool BecomeAccount(const std::string& name, std::string& error) {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwnam_r(name.c_str(), &pw, buffer.data(), buffer.size(), &found) != 0 || !found) {
    error = "no account " + name;
    return false;
  }
  // The group first and the user last: once the user is given up, nothing else may change.
  if (::initgroups(name.c_str(), pw.pw_gid) != 0 || ::setgid(pw.pw_gid) != 0 ||
      ::setuid(pw.pw_uid) != 0) {
    error = "cannot become " + name + ": " + std::strerror(errno);
    return false;
  }
  // Root's key folder must not be used by the account (nor could it be read).
  ::setenv("HOME", pw.pw_dir, 1);
  ::unsetenv("XDG_CONFIG_HOME");
  return true;
}

}  // namespace talvenor::platform

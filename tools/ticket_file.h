#pragma once
// The resumption tickets talvenor-cli was given, kept beside its certificate pins (mode
// 0600): a line "<server>\t<LOGIN>\t<ticket>" each, so that a later sign-in of the same login
// at the same server shows the ticket instead of asking for the password again.

#include <filesystem>
#include <string>

namespace talvenor::cli {

class TTicketFile {
 public:
  explicit TTicketFile(std::filesystem::path file) : file_(std::move(file)) {}

  // The ticket of `login` (in any case) at `server`; empty when there is none.
  std::string Find(const std::string& server, const std::string& login) const;
  // Keeps `ticket` for them, replacing an older one; an empty ticket forgets it. Throws
  // std::runtime_error when the file cannot be written.
  void Put(const std::string& server, const std::string& login, const std::string& ticket) const;

 private:
  std::filesystem::path file_;
};

}  // namespace talvenor::cli

#include "tools/ticket_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "common/text.h"

namespace talvenor::cli {

namespace fs = std::filesystem;

namespace {

struct TLine {
  std::string Server, Login, Ticket;
};

std::vector<TLine> ReadLines(const fs::path& file) {
  std::vector<TLine> lines;
  std::ifstream in(file);
  for (std::string text; std::getline(in, text);) {
    std::istringstream fields(text);
    TLine l;
    if (std::getline(fields, l.Server, '\t') && std::getline(fields, l.Login, '\t') &&
        std::getline(fields, l.Ticket) && !l.Ticket.empty())
      lines.push_back(std::move(l));
  }
  return lines;
}

}  // namespace

std::string TTicketFile::Find(const std::string& server, const std::string& login) const {
  const std::string key = UpperCase(login);
  for (const TLine& l : ReadLines(file_))
    if (l.Server == server && l.Login == key) return l.Ticket;
  return {};
}

void TTicketFile::Put(const std::string& server, const std::string& login,
                      const std::string& ticket) const {
  const std::string key = UpperCase(login);
  std::vector<TLine> lines = ReadLines(file_);
  std::erase_if(lines, [&](const TLine& l) { return l.Server == server && l.Login == key; });
  if (!ticket.empty()) lines.push_back({server, key, ticket});
  std::string text;
  for (const TLine& l : lines) text += l.Server + '\t' + l.Login + '\t' + l.Ticket + '\n';
  std::error_code ec;
  fs::create_directories(file_.parent_path(), ec);
  // Written beside and renamed into place, created for its owner alone: a ticket signs in.
  const fs::path tmp = file_.string() + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw std::runtime_error("cannot write " + file_.string());
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(tmp.c_str(), file_.c_str()) != 0) {
    ::unlink(tmp.c_str());
    throw std::runtime_error("cannot write " + file_.string());
  }
}

}  // namespace talvenor::cli

#include "net/pin_store.h"

#include <fstream>
#include <sstream>

namespace talvenor::net {

std::string TMemoryPinStore::Find(const std::string& server) {
  std::lock_guard lock(mu_);
  auto it = pins_.find(server);
  return it == pins_.end() ? std::string() : it->second;
}

void TMemoryPinStore::Save(const std::string& server, const std::string& fingerprint) {
  std::lock_guard lock(mu_);
  pins_[server] = fingerprint;
}

TFilePinStore::TFilePinStore(std::filesystem::path file) : file_(std::move(file)) {}

void TFilePinStore::Load() {
  if (loaded_) return;
  loaded_ = true;
  std::ifstream in(file_);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string server, fingerprint;
    if (words >> server >> fingerprint) pins_.emplace(server, fingerprint);
  }
}

std::string TFilePinStore::Find(const std::string& server) {
  std::lock_guard lock(mu_);
  Load();
  auto it = pins_.find(server);
  return it == pins_.end() ? std::string() : it->second;
}

void TFilePinStore::Save(const std::string& server, const std::string& fingerprint) {
  std::lock_guard lock(mu_);
  Load();
  pins_[server] = fingerprint;
  std::error_code ec;
  if (file_.has_parent_path()) std::filesystem::create_directories(file_.parent_path(), ec);
  auto tmp = file_;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    for (const auto& [name, pin] : pins_) out << name << ' ' << pin << '\n';
    if (!out) return;
  }
  std::filesystem::rename(tmp, file_, ec);
}

}  // namespace talvenor::net

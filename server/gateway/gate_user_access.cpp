#include "server/gateway/gate_user_access.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "common/codec.h"
#include "common/text.h"
#include "net/server_module.h"

namespace talvenor::gateway {

namespace fs = std::filesystem;

void TPortalUserAccess::CheckUser(std::string_view user) const {
  if (!UserExists(user))
    throw net::TRemoteError("User \"" + std::string(user) + "\" does not exist.");
}

void TPortalGateUserAccess::LoadFromFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::ostringstream bytes;
  bytes << in.rdbuf();
  const std::string data = std::move(bytes).str();
  std::unordered_map<std::string, TEntry> users;
  if (!data.empty()) {
    const TValue v = Decode(data);
    for (const TField& f : v.AsRecord()) {
      if (f.Value.Kind() != TValueKind::Record) continue;
      users[UpperCase(f.Name)] = TEntry{f.Name, f.Value.AsRecord()};
    }
  }
  users_ = std::move(users);
}

void TPortalGateUserAccess::SaveToFile(const fs::path& file) const {
  TRecord all;
  all.Reserve(users_.size());
  for (const auto& [key, e] : users_) all.Append(e.Name, e.Params);
  const std::string data = Encode(TValue(std::move(all)));
  // A crash while writing leaves the old file whole.
  const fs::path tmp = file.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.flush();
    if (!out) throw std::runtime_error("cannot write " + tmp.string());
  }
  fs::rename(tmp, file);
}

bool TPortalGateUserAccess::UserExists(std::string_view user) const {
  return users_.contains(UpperCase(user));
}

void TPortalGateUserAccess::RegisterUser(std::string_view user) {
  users_.try_emplace(UpperCase(user), TEntry{std::string(user), {}});
}

TRecord TPortalGateUserAccess::UserParams(std::string_view user) const {
  const auto it = users_.find(UpperCase(user));
  return it == users_.end() ? TRecord() : it->second.Params;
}

void TPortalGateUserAccess::SetUserParams(std::string_view user, TRecord params) {
  const auto it = users_.find(UpperCase(user));
  if (it != users_.end()) it->second.Params = std::move(params);
}

}  // namespace talvenor::gateway

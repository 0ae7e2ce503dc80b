#include "client/core/active_users.h"

#include <algorithm>

#include "common/text.h"

namespace talvenor::client {

void TActiveUsers::Set(std::string_view login, int32_t status) {
  auto [it, added] = entries_.try_emplace(LowerCase(login));
  if (added) {
    it->second.Login = std::string(login);
    it->second.Order = next_++;
  }
  it->second.Status = status;
}

int32_t TActiveUsers::Status(std::string_view login) const {
  auto it = entries_.find(LowerCase(login));
  return it == entries_.end() ? 0 : it->second.Status;
}

void TActiveUsers::Clear() {
  entries_.clear();
  next_ = 0;
}

std::vector<std::pair<std::string, int32_t>> TActiveUsers::Entries() const {
  std::vector<const TEntry*> sorted;
  sorted.reserve(entries_.size());
  for (const auto& [key, e] : entries_) sorted.push_back(&e);
  std::sort(sorted.begin(), sorted.end(),
            [](const TEntry* a, const TEntry* b) { return a->Order < b->Order; });
  std::vector<std::pair<std::string, int32_t>> out;
  out.reserve(sorted.size());
  for (const TEntry* e : sorted) out.emplace_back(e->Login, e->Status);
  return out;
}

}  // namespace talvenor::client

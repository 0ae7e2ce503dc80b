#include "client/shell/page_registry.h"

namespace talvenor::client {

namespace {

struct TStandardPage {
  TRole Role;
  const char* Caption;
  int Image;
};

// The order, captions and pictures of the main window's pages.
constexpr TStandardPage kPages[] = {
    {r1C, "1С:Предприятие", 0},
    {rChat, "Чат с пользователями", 1},
    {rAdminUsers, "Пользователи", 2},
    {rAdminBases, "Информационные базы", 3},
};

}  // namespace

void TPageRegistry::Register(TRole role, TPageFactory make) {
  for (int place = 0; place < static_cast<int>(std::size(kPages)); ++place) {
    if (kPages[place].Role != role) continue;
    pages_[place] = {role, QString::fromUtf8(kPages[place].Caption), kPages[place].Image,
                     std::move(make)};
  }
}

std::vector<const TPageEntry*> TPageRegistry::For(TRoles roles) const {
  std::vector<const TPageEntry*> out;
  for (const auto& [place, entry] : pages_)
    if (roles.Has(entry.Role)) out.push_back(&entry);
  return out;
}

}  // namespace talvenor::client

#include "client/admin/core/base_users.h"

#include <algorithm>
#include <unordered_set>

#include "client/core/active_users.h"
#include "common/text.h"

namespace talvenor::client::admin {

namespace {

// The users (UID) holding an assignment of `base`.
std::unordered_set<int32_t> AssignedUsers(const TDataSet& users_bases, int32_t base) {
  std::unordered_set<int32_t> out;
  const int user = users_bases.FieldIndex("USER_UID"), ib = users_bases.FieldIndex("BASE_UID");
  if (user < 0 || ib < 0) return out;
  for (const TRow& row : users_bases.Rows)
    if (row[ib].AsInteger() == base) out.insert(row[user].AsInteger());
  return out;
}

std::string Text(const TRow& row, int column) {
  return column < 0 || row[static_cast<size_t>(column)].IsNull()
             ? std::string()
             : row[static_cast<size_t>(column)].AsText();
}

}  // namespace

std::vector<TUserListRow> UsersOfBase(const TDataSet& users, const TDataSet& users_bases,
                                      int32_t base, const TActiveUsers& active,
                                      std::string_view own_login) {
  std::vector<TUserListRow> out;
  const std::unordered_set<int32_t> assigned = AssignedUsers(users_bases, base);
  const int uid = users.FieldIndex("UID"), login = users.FieldIndex("LOGIN"),
            caption = users.FieldIndex("CAPTION"), email = users.FieldIndex("EMAIL"),
            phone = users.FieldIndex("PHONE");
  if (assigned.empty() || uid < 0 || login < 0) return out;
  for (const TRow& row : users.Rows) {
    if (!assigned.count(row[static_cast<size_t>(uid)].AsInteger())) continue;
    TUserListRow r;
    r.UID = row[static_cast<size_t>(uid)].AsInteger();
    r.Login = Text(row, login);
    r.Caption = Text(row, caption);
    r.Email = Text(row, email);
    r.Phone = Text(row, phone);
    r.Image = UserImage(r.Login, active.Status(r.Login), own_login);
    out.push_back(std::move(r));
  }
  std::stable_sort(out.begin(), out.end(), [](const TUserListRow& a, const TUserListRow& b) {
    return LowerCase(a.Login) < LowerCase(b.Login);
  });
  return out;
}

std::vector<std::string> BaseRecipients(const TDataSet& users, const TDataSet& users_bases,
                                        int32_t base, const TActiveUsers& active,
                                        std::string_view own_login, bool only_active) {
  std::vector<std::string> out;
  const std::unordered_set<int32_t> assigned = AssignedUsers(users_bases, base);
  const int uid = users.FieldIndex("UID"), login = users.FieldIndex("LOGIN");
  if (assigned.empty() || uid < 0 || login < 0) return out;
  for (const TRow& row : users.Rows) {
    const std::string name = Text(row, login);
    if (name.empty() || SameText(name, own_login)) continue;
    if (!assigned.count(row[static_cast<size_t>(uid)].AsInteger())) continue;
    if (only_active && active.Status(name) == 0) continue;
    out.push_back(name);
  }
  return out;
}

std::string MessageReport(size_t sent) {
  if (sent == 0) return "Сообщение не отправлено никому";
  return "Сообщение отправлено " + std::to_string(sent) + " пользователям";
}

}  // namespace talvenor::client::admin

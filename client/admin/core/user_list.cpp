#include "client/admin/core/user_list.h"

#include <algorithm>

#include "client/core/active_users.h"
#include "common/text.h"

namespace talvenor::client::admin {

namespace {

std::string TextOf(const TRow& row, int column) {
  if (column < 0 || static_cast<size_t>(column) >= row.size() || row[column].IsNull()) return {};
  const TValue& v = row[column];
  if (v.Kind() == TValueKind::DateTime) return v.AsDateTime().ToString().substr(0, 19);
  return v.AsText();
}

}  // namespace

int32_t UserImage(std::string_view login, int32_t status, std::string_view own_login) {
  return status != 0 || SameText(login, own_login) ? kImageUserOnline : kImageUserOffline;
}

std::vector<TUserListRow> UsersOfFolder(const TDataSet& users, int32_t folder,
                                        const TActiveUsers& active, std::string_view own_login) {
  const int uid = users.FieldIndex("UID"), pid = users.FieldIndex("PID"),
            login = users.FieldIndex("LOGIN"), caption = users.FieldIndex("CAPTION"),
            email = users.FieldIndex("EMAIL"), phone = users.FieldIndex("PHONE"),
            last = users.FieldIndex("LAST_ENTER");
  std::vector<TUserListRow> out;
  if (uid < 0 || pid < 0 || login < 0) return out;
  for (const TRow& row : users.Rows) {
    if (row[pid].AsInteger() != folder) continue;
    TUserListRow r;
    r.UID = row[uid].AsInteger();
    r.Login = TextOf(row, login);
    r.Caption = TextOf(row, caption);
    r.Email = TextOf(row, email);
    r.Phone = TextOf(row, phone);
    r.LastEnter = TextOf(row, last);
    r.Image = UserImage(r.Login, active.Status(r.Login), own_login);
    out.push_back(std::move(r));
  }
  std::stable_sort(out.begin(), out.end(), [](const TUserListRow& a, const TUserListRow& b) {
    return LowerCase(a.Login) < LowerCase(b.Login);
  });
  return out;
}

std::optional<TFoundUser> FindUser(const TDataSet& users, std::string_view text, int after,
                                   int* row_out) {
  const std::string needle = LowerCase(text);
  if (needle.empty()) return std::nullopt;
  const int uid = users.FieldIndex("UID"), pid = users.FieldIndex("PID"),
            login = users.FieldIndex("LOGIN"), caption = users.FieldIndex("CAPTION");
  if (uid < 0 || pid < 0) return std::nullopt;
  for (int r = std::max(after + 1, 0); r < static_cast<int>(users.Rows.size()); ++r) {
    const TRow& row = users.Rows[static_cast<size_t>(r)];
    if (LowerCase(TextOf(row, login)).find(needle) == std::string::npos &&
        LowerCase(TextOf(row, caption)).find(needle) == std::string::npos)
      continue;
    if (row_out) *row_out = r;
    return TFoundUser{row[uid].AsInteger(), row[pid].AsInteger()};
  }
  return std::nullopt;
}

}  // namespace talvenor::client::admin

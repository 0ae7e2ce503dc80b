#include "client/admin/core/user_edit.h"

#include "client/admin/core/table_rows.h"
#include "client/core/given_uids.h"
#include "common/text.h"

namespace talvenor::client::admin {

namespace {

// The store's "no date" (1899-12-30), which old rows and empty boxes carry.
bool IsNoDate(const TValue& v) {
  if (v.Kind() != TValueKind::DateTime) return true;
  const TDateParts p = v.AsDateTime().Parts();
  return p.Year == 1899 && p.Month == 12 && p.Day == 30;
}

}  // namespace

TUserEdit LoadUserEdit(const TDataSet& users, int32_t uid) {
  TUserEdit e;
  const std::optional<size_t> r = uid >= 0 ? RowOfUid(users, uid) : std::nullopt;
  if (!r) {
    e.Role1C = e.RoleChat = e.Showing = true;
    return e;
  }
  const auto cell = [&](const char* f) -> const TValue& {
    static const TValue null;
    const int i = users.FieldIndex(f);
    const TRow& row = users.Rows[*r];
    return i >= 0 && static_cast<size_t>(i) < row.size() ? row[static_cast<size_t>(i)] : null;
  };
  e.Login = cell("LOGIN").AsText();
  e.Caption = cell("CAPTION").AsText();
  e.Phone = cell("PHONE").AsText();
  e.Email = cell("EMAIL").AsText();
  if (const TValue& born = cell("BORN"); !IsNoDate(born)) e.Born = born.AsDateTime();
  e.Role1C = cell("ROLE_1C").AsBoolean();
  e.RoleChat = cell("ROLE_CHAT").AsBoolean();
  e.RoleAdminUsers = cell("ROLE_ADMIN_USERS").AsBoolean();
  e.RoleAdminBases = cell("ROLE_ADMIN_BASES").AsBoolean();
  e.Showing = cell("SHOWING").AsBoolean();
  return e;
}

bool LoginAllowed(std::string_view login) {
  for (const char ch : login) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80) continue;  // a byte of a letter beyond ASCII
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == ' ' || c == '-' || c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::optional<TEditError> CheckUserEdit(const TDataSet& users, int32_t uid, const TUserEdit& e) {
  if (e.Login.empty()) return TEditError{"edtLogin", "Не заполнен логин!"};
  if (!LoginAllowed(e.Login) || !IsValidUtf8(e.Login))
    return TEditError{"edtLogin", "Логин содержит не разрешенные символы!"};
  if (!e.Pass1.empty() && e.Pass1 != e.Pass2)
    return TEditError{"edtPass1", "Введенные пароли не совпадают!"};
  const int login = users.FieldIndex("LOGIN");
  const int id = users.FieldIndex("UID");
  if (login >= 0 && id >= 0) {
    const std::string wanted = UpperCase(e.Login);
    for (const TRow& row : users.Rows) {
      const TValue& other = row[static_cast<size_t>(id)];
      const bool number = other.Kind() == TValueKind::Integer || other.Kind() == TValueKind::LargeInt;
      if (number && other.AsLargeInt() == uid) continue;
      if (UpperCase(row[static_cast<size_t>(login)].AsText()) == wanted)
        return TEditError{"edtLogin", "Логин \"" + e.Login + "\" уже используется!"};
    }
  }
  return std::nullopt;
}

bool PasswordLeftEmpty(int32_t uid, const TUserEdit& e) {
  return uid < 0 && e.Pass1.empty();
}

int32_t SaveUserEdit(TDataSet& users, int32_t uid, int32_t folder, const TUserEdit& e) {
  const std::optional<size_t> found = uid >= 0 ? RowOfUid(users, uid) : std::nullopt;
  const bool r = found.has_value();
  const size_t at = found.value_or(0);
  TRow row = r ? users.Rows[at] : TRow(users.Fields.size());
  const auto set = [&](const char* f, TValue v) {
    if (const int i = users.FieldIndex(f); i >= 0) row[static_cast<size_t>(i)] = std::move(v);
  };
  if (!r) {
    // The server numbers new users; the placeholder stands in until its answer.
    uid = NextPlaceholder(users);
    set("UID", uid);
    set("PID", folder);
  }
  set("LOGIN", e.Login);
  set("CAPTION", e.Caption);
  set("PHONE", e.Phone);
  set("EMAIL", e.Email);
  set("BORN", e.Born ? *e.Born : TDateTime());
  if (!r || !e.Pass1.empty()) set("PASS", e.Pass1);
  set("ROLE_1C", e.Role1C);
  set("ROLE_CHAT", e.RoleChat);
  set("ROLE_ADMIN_USERS", e.RoleAdminUsers);
  set("ROLE_ADMIN_BASES", e.RoleAdminBases);
  set("SHOWING", e.Showing);
  if (r)
    users.Update(at, std::move(row));
  else
    users.Append(std::move(row));
  return uid;
}

std::string AssignmentPath(const std::vector<std::string>& folders) {
  std::string path;
  for (const std::string& f : folders) path += f + "\\";
  return path;
}

TRecord SetBasesRecord(int32_t user_uid, const std::vector<TUserBase1C>& bases) {
  TRecord out;
  int32_t n = 0;
  for (const TUserBase1C& b : bases) {
    if (b.IsFolder) continue;
    out.Append(std::to_string(n++), TRecord{{"USER_UID", user_uid},
                                            {"BASE_UID", b.BASE_UID},
                                            {"PATH", b.Path},
                                            {"LOGIN", b.Login},
                                            {"PASS", b.Pass},
                                            {"AUTOLOGIN", b.AutoLogin},
                                            {"EXEC_PARAMS", b.EXEC_PARAMS},
                                            {"P1C_RUNMODE", static_cast<int32_t>(b.P1C_RUNMODE)}});
  }
  out.Append("count", n);
  return out;
}

}  // namespace talvenor::client::admin

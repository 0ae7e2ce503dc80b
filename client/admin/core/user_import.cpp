#include "client/admin/core/user_import.h"

#include <map>

#include "client/admin/core/user_edit.h"
#include "common/login_name.h"
#include "common/text.h"

namespace talvenor::client::admin {

namespace {

// Why `login` cannot be a user's; empty when it can.
std::string LoginRefusal(const std::string& login, TLoginSource source) {
  if (login.empty())
    return source == TLoginSource::SamAccountName ? "у объекта нет sAMAccountName" : "пустое имя";
  if (!IsValidUtf8(login) || !LoginAllowed(login))
    return "логин содержит не разрешенные символы (допустимы буквы, цифры, пробел, \"-\", \".\" и \"_\")";
  if (const auto fault = LoginFault(login)) {
    if (*fault == TLoginFault::TooLong)
      return "логин длиннее " + std::to_string(kLoginMaxLength) + " знаков";
    return "логин содержит управляющие символы";
  }
  return {};
}

}  // namespace

TLoginSource LoginSourceOf(std::string_view word) {
  return SameText(word, "sAMAccountName") ? TLoginSource::SamAccountName : TLoginSource::CommonName;
}

const char* LoginSourceWord(TLoginSource source) {
  return source == TLoginSource::SamAccountName ? "sAMAccountName" : "cn";
}

std::string LoginOf(const directory::TDirectoryEntry& person, TLoginSource source) {
  return source == TLoginSource::SamAccountName ? person.SamAccountName : person.Caption;
}

TUserImportSummary ImportDirectoryUsers(TDataSet& users,
                                        const std::vector<directory::TDirectoryEntry>& chosen,
                                        int32_t folder, TLoginSource source) {
  TUserImportSummary out;
  const int login_col = users.FieldIndex("LOGIN");
  // Existing users by upper-cased login; new ones join as they are added.
  std::map<std::string, size_t> rows;
  if (login_col >= 0)
    for (size_t r = 0; r < users.RowCount(); ++r)
      rows.emplace(UpperCase(users.Rows[r][static_cast<size_t>(login_col)].AsText()), r);
  std::map<std::string, std::string> taken;  // upper-cased login -> the object that took it

  for (const directory::TDirectoryEntry& e : chosen) {
    const std::string login = LoginOf(e, source);
    if (!e.IsPerson) {
      out.Skipped.push_back({login, e.Dn, "не учетная запись человека (группа, компьютер или другой объект)"});
      continue;
    }
    if (std::string why = LoginRefusal(login, source); !why.empty()) {
      out.Skipped.push_back({login, e.Dn, std::move(why)});
      continue;
    }
    const std::string key = UpperCase(login);
    if (const auto it = taken.find(key); it != taken.end()) {
      out.Skipped.push_back({login, e.Dn, "этот логин в этом импорте уже получил " + it->second});
      continue;
    }
    taken.emplace(key, e.Dn);

    if (const auto it = rows.find(key); it != rows.end()) {
      TRow row = users.Rows[it->second];
      bool changed = false;
      const auto set = [&](const char* f, TValue v) {
        const int i = users.FieldIndex(f);
        if (i < 0) return;
        const TValue& now = row[static_cast<size_t>(i)];
        // A missing text is an empty one; numbers may come in either width.
        const bool same = v.Kind() == TValueKind::Integer
                              ? !now.IsNull() && now.AsLargeInt() == v.AsLargeInt()
                              : (now.IsNull() ? std::string() : now.AsText()) == v.AsText();
        if (same) return;
        row[static_cast<size_t>(i)] = std::move(v);
        changed = true;
      };
      set("CAPTION", e.FullName);
      set("PHONE", e.Phone);
      set("EMAIL", e.Email);
      set("PID", folder);
      if (changed) {
        users.Update(it->second, std::move(row));
        out.Updated.push_back({login, e.Dn, {}});
      } else {
        out.Unchanged.push_back({login, e.Dn, {}});
      }
      continue;
    }
    TUserEdit edit;
    edit.Login = login;
    edit.Caption = e.FullName;
    edit.Phone = e.Phone;
    edit.Email = e.Email;
    edit.Role1C = edit.RoleChat = edit.Showing = true;
    SaveUserEdit(users, -1, folder, edit);
    rows.emplace(key, users.RowCount() - 1);
    out.Added.push_back({login, e.Dn, {}});
  }
  return out;
}

std::string ImportSummaryText(const TUserImportSummary& s) {
  std::string text = "Добавлено пользователей: " + std::to_string(s.Added.size()) +
                     "\r\nОбновлено: " + std::to_string(s.Updated.size()) +
                     "\r\nБез изменений: " + std::to_string(s.Unchanged.size()) +
                     "\r\nПропущено: " + std::to_string(s.Skipped.size());
  for (const TImportedUser& u : s.Skipped)
    text += "\r\n  " + (u.Login.empty() ? u.Dn : "\"" + u.Login + "\" (" + u.Dn + ")") + ": " + u.Reason;
  if (!s.Added.empty())
    text +=
        "\r\n\r\nНовым пользователям пароль не задан: войти они смогут, когда администратор "
        "задаст им пароль, или если на сервере разрешен вход с пустым паролем "
        "(AllowEmptyPasswords).";
  return text;
}

}  // namespace talvenor::client::admin

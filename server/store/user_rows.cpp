#include "server/store/user_rows.h"

#include <soci/soci.h>

#include "common/text.h"

namespace talvenor::store {

namespace {

constexpr const char* kUserColumns =
    "UID, PID, LOGIN, SHOWING, ROLE_1C, ROLE_CHAT, ROLE_ADMIN_USERS, ROLE_ADMIN_BASES";

// Binds the cached columns of one USERS row, in the order of kUserColumns.
struct TUserRow {
  int uid = 0, pid = 0, showing = 0, r1c = 0, rchat = 0, rusers = 0, rbases = 0;
  std::string login;
  soci::indicator i_pid = soci::i_ok, i_login = soci::i_ok, i_showing = soci::i_ok,
                  i_r1c = soci::i_ok, i_rchat = soci::i_ok, i_rusers = soci::i_ok,
                  i_rbases = soci::i_ok;

  void Bind(soci::statement& st) {
    st.exchange(soci::into(uid));
    st.exchange(soci::into(pid, i_pid));
    st.exchange(soci::into(login, i_login));
    st.exchange(soci::into(showing, i_showing));
    st.exchange(soci::into(r1c, i_r1c));
    st.exchange(soci::into(rchat, i_rchat));
    st.exchange(soci::into(rusers, i_rusers));
    st.exchange(soci::into(rbases, i_rbases));
  }

  TUserCacheRecord Record() const {
    auto flag = [](int v, soci::indicator i) { return i == soci::i_ok && v != 0; };
    TUserCacheRecord r;
    r.UID = uid;
    r.PID = i_pid == soci::i_ok ? pid : 0;
    r.Login = i_login == soci::i_ok ? login : std::string();
    r.LoginUpper = UpperCase(r.Login);
    r.Showing = flag(showing, i_showing);
    r.Role1C = flag(r1c, i_r1c);
    r.RoleChat = flag(rchat, i_rchat);
    r.RoleAdminUsers = flag(rusers, i_rusers);
    r.RoleAdminBases = flag(rbases, i_rbases);
    return r;
  }
};

}  // namespace

std::optional<TStoredUser> FindStoredUser(soci::session& s, std::string_view login) {
  const std::string l(login);
  TUserRow row;
  std::string pass;
  soci::indicator i_pass = soci::i_ok;
  soci::statement st(s);
  st.alloc();
  st.prepare(std::string("SELECT ") + kUserColumns +
             ", PASS FROM USERS WHERE UPPER(LOGIN) = UPPER(:login) ORDER BY UID");
  row.Bind(st);
  st.exchange(soci::into(pass, i_pass));
  st.exchange(soci::use(l, "login"));
  st.define_and_bind();
  if (!st.execute(true)) return std::nullopt;
  return TStoredUser{row.Record(), i_pass == soci::i_ok ? pass : std::string()};
}

std::vector<TUserCacheRecord> ReadUsers(soci::session& s) {
  std::vector<TUserCacheRecord> users;
  TUserRow row;
  soci::statement st(s);
  st.alloc();
  st.prepare(std::string("SELECT ") + kUserColumns + " FROM USERS ORDER BY UID");
  row.Bind(st);
  st.define_and_bind();
  st.execute();
  while (st.fetch()) users.push_back(row.Record());
  return users;
}

}  // namespace talvenor::store

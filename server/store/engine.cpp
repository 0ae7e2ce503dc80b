#include "server/store/engine.h"

#include <soci/soci.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <unordered_map>

#include "common/codec.h"
#include "common/program_version.h"
#include "common/text.h"
#include "server/store/db_pool.h"

namespace talvenor::store {

namespace fs = std::filesystem;

namespace {

std::string Quoted(std::string_view before, std::string_view login, std::string_view after) {
  std::string s(before);
  s += login;
  s += after;
  return s;
}

std::string NotFoundText(std::string_view login) {
  return Quoted("Пользователь \"", login, "\" не найден.");
}
std::string WrongPasswordText(std::string_view login) {
  return Quoted("Не верный пароль для пользователя \"", login, "\".");
}
std::string CannotCreateText(std::string_view login) {
  return Quoted("Пользователя \"", login,
                "\" создать нельзя, ошибка добавления пользователя в БД!");
}
std::string LastEnterText(std::string_view login) {
  return Quoted("Нельзя установить для пользователя \"", login, "\" время последнего входа!");
}
constexpr const char* kEmptyLoginText = "Не задан логин пользователя!";
constexpr const char* kNotLoggedInText = "Вход не выполнен.";

// A user row as read for a login: the cached columns and the stored password.
struct TStoredUser {
  TUserCacheRecord User;
  std::string Pass;
};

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

// The row whose LOGIN equals the login when both are upper-cased by the store (the SQLite
// connections fold Cyrillic too); the lowest UID when there are several.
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

std::string DbNow() {
  return TDateTime::Now().ToString();
}

}  // namespace

struct TEngine::Impl {
  struct TSession {
    std::string Session;
    std::string Session2;
    int32_t UID = -1;
    net::TDelayedCallRef Callback;
  };

  Impl(TDBPool& p, TEngineOptions o, TStoreLog l)
      : pool(p),
        options(std::move(o)),
        log(std::move(l)),
        queue(options.DataFolder.empty() ? TPushQueue::ChooseDataFolder(options.ProgramFolder)
                                         : options.DataFolder,
              log) {}

  void Log(std::string_view text) const {
    if (log) log(text);
  }

  // Under the users lock.
  const TUserCacheRecord* ByLogin(std::string_view login) const {
    const auto it = by_login.find(UpperCase(login));
    return it == by_login.end() ? nullptr : &users[it->second];
  }
  const TUserCacheRecord* ByUID(int32_t uid) const {
    const auto it = by_uid.find(uid);
    return it == by_uid.end() ? nullptr : &users[it->second];
  }

  // Logins of the online users other than `except_upper`, in UID order.
  std::vector<std::string> OnlineLogins(std::string_view except_upper, int32_t except_uid) {
    std::vector<std::string> out;
    std::lock_guard lock(users_mu);
    for (const TUserCacheRecord& u : users)
      if (u.UID != except_uid && u.LoginUpper != except_upper && sessions.contains(u.LoginUpper))
        out.push_back(u.Login);
    return out;
  }

  void PushEncoded(std::string_view login, std::string_view encoded);
  void CheckStoredPassword(const TStoredUser& u, std::string_view login, std::string_view password);
  TStoredUser Register(std::string_view login, std::string_view password, bool& created);
  bool OfferUpdate(std::string_view version, TRecord& result) const;

  TDBPool& pool;
  const TEngineOptions options;
  const TStoreLog log;
  TPushQueue queue;
  TLoginDataSets login_data_sets;

  mutable std::mutex users_mu;  // the users lock
  std::vector<TUserCacheRecord> users;
  std::unordered_map<std::string, size_t> by_login;
  std::unordered_map<int32_t, size_t> by_uid;
  std::unordered_map<std::string, TSession> sessions;  // by upper-cased login

  std::mutex register_mu;  // one auto-registration at a time, so a login is made only once
};

TEngine::TEngine(TDBPool& pool, TEngineOptions options, TStoreLog log)
    : d_(std::make_unique<Impl>(pool, std::move(options), std::move(log))) {
  LoadUsers();
}

TEngine::~TEngine() = default;

void TEngine::LoadUsers() {
  // Read into a new list and swap it in, so that lookups never see a half-loaded cache.
  std::vector<TUserCacheRecord> users;
  {
    TDBConnection c(d_->pool);
    TUserRow row;
    soci::statement st(*c);
    st.alloc();
    st.prepare(std::string("SELECT ") + kUserColumns + " FROM USERS ORDER BY UID");
    row.Bind(st);
    st.define_and_bind();
    st.execute();
    while (st.fetch()) users.push_back(row.Record());
  }
  std::unordered_map<std::string, size_t> by_login;
  std::unordered_map<int32_t, size_t> by_uid;
  for (size_t i = 0; i < users.size(); ++i) {
    by_login.emplace(users[i].LoginUpper, i);  // the lowest UID wins for a login
    by_uid.emplace(users[i].UID, i);
  }
  std::lock_guard lock(d_->users_mu);
  d_->users = std::move(users);
  d_->by_login = std::move(by_login);
  d_->by_uid = std::move(by_uid);
}

std::optional<TUserCacheRecord> TEngine::FindUserByUID(int32_t uid) const {
  std::lock_guard lock(d_->users_mu);
  const TUserCacheRecord* u = d_->ByUID(uid);
  return u ? std::optional(*u) : std::nullopt;
}

std::optional<TUserCacheRecord> TEngine::FindUserByLogin(std::string_view login) const {
  std::lock_guard lock(d_->users_mu);
  const TUserCacheRecord* u = d_->ByLogin(login);
  return u ? std::optional(*u) : std::nullopt;
}

std::vector<std::string> TEngine::LoginList() const {
  std::lock_guard lock(d_->users_mu);
  std::vector<std::string> out;
  out.reserve(d_->users.size());
  for (const TUserCacheRecord& u : d_->users) out.push_back(u.Login);
  return out;
}

std::vector<TUserCacheRecord> TEngine::Users() const {
  std::lock_guard lock(d_->users_mu);
  return d_->users;
}

int32_t TEngine::UIDOfLogin(std::string_view login) const {
  std::lock_guard lock(d_->users_mu);
  const TUserCacheRecord* u = d_->ByLogin(login);
  return u ? u->UID : -1;
}

bool TEngine::IsOnline(std::string_view login) const {
  const std::string key = UpperCase(login);
  std::lock_guard lock(d_->users_mu);
  return d_->sessions.contains(key);
}

bool TEngine::SessionValid(std::string_view login, std::string_view session_id) const {
  // An empty id never matches, or every session would pass as the unset second one.
  if (session_id.empty()) return false;
  const std::string key = UpperCase(login);
  std::lock_guard lock(d_->users_mu);
  const auto it = d_->sessions.find(key);
  return it != d_->sessions.end() &&
         (it->second.Session == session_id || it->second.Session2 == session_id);
}

void TEngine::Impl::CheckStoredPassword(const TStoredUser& u, std::string_view login,
                                        std::string_view password) {
  const TPasswordCheck check = CheckPassword(u.Pass, password, options.PasswordCost);
  if (!check.Ok) throw TEngineError(WrongPasswordText(login));
  if (!check.Rehash) return;
  // Replace a plain (or weaker) stored value; the login goes on if that fails.
  try {
    const std::string hash = HashPassword(password, options.PasswordCost);
    TDBConnection c(pool);
    *c << "UPDATE USERS SET PASS = :pass WHERE UID = :uid AND PASS = :old", soci::use(hash, "pass"),
        soci::use(u.User.UID, "uid"), soci::use(u.Pass, "old");
  } catch (const std::exception& e) {
    Log("Пароль пользователя " + u.User.Login + " не обновлён: " + e.what());
  }
}

TStoredUser TEngine::Impl::Register(std::string_view login, std::string_view password,
                                    bool& created) {
  std::lock_guard reg(register_mu);
  std::optional<TStoredUser> u;
  try {
    TDBConnection c(pool);
    // Another login of the same name may have made the user while this one waited.
    u = FindStoredUser(*c, login);
    if (u) return *u;
    int max_uid = 0;
    soci::indicator i_max = soci::i_ok;
    *c << "SELECT MAX(UID) FROM USERS", soci::into(max_uid, i_max);
    const int uid = (i_max == soci::i_ok ? max_uid : 0) + 1;
    const std::string l(login);
    const std::string hash = HashPassword(password, options.PasswordCost);
    const std::string now = DbNow();
    *c << "INSERT INTO USERS (UID, PID, LOGIN, CAPTION, PASS, ROLE_1C, ROLE_CHAT, "
          "ROLE_ADMIN_USERS, ROLE_ADMIN_BASES, SHOWING, LAST_ENTER) VALUES (:uid, 0, :login, "
          "'', :pass, 1, 1, 0, 0, 1, :now)",
        soci::use(uid, "uid"), soci::use(l, "login"), soci::use(hash, "pass"),
        soci::use(now, "now");
    u = FindStoredUser(*c, login);
  } catch (const std::exception& e) {
    Log("Пользователь " + std::string(login) + " не создан: " + e.what());
    throw TEngineError(CannotCreateText(login));
  }
  if (!u) throw TEngineError(CannotCreateText(login));
  created = true;
  return *u;
}

bool TEngine::Impl::OfferUpdate(std::string_view version, TRecord& result) const {
  const fs::path& file = options.ClientProgram;
  std::error_code ec;
  if (file.empty() || !fs::is_regular_file(file, ec)) return false;
  const std::optional<std::string> newver = ReadProgramVersion(file);
  if (!newver || CompareVersion(*newver, version) != 1) return false;
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (!in) return false;
  result.Set("newver", TValue::String(*newver));
  result.Set("newverhost", TValue::Bytes(std::move(bytes).str()));
  return true;
}

void TEngine::LoginUser(std::string_view login, std::string_view password, std::string_view version,
                        std::string_view session_id, TRecord& result) {
  if (login.empty()) throw TEngineError(kEmptyLoginText);
  std::optional<TStoredUser> u;
  {
    TDBConnection c(d_->pool);
    u = FindStoredUser(*c, login);
  }
  bool created = false;
  if (!u) {
    if (!d_->options.AutoRegUsers) throw TEngineError(NotFoundText(login));
    u = d_->Register(login, password, created);
    if (created) LoadUsers();
  }
  if (!created) d_->CheckStoredPassword(*u, login, password);

  if (IsOnline(login)) {
    // Give the earlier client time to fetch "logged in again" before its session is replaced.
    Push(login, TRecord{{"CMD", 4}, {"sid", TValue::String(std::string(session_id))}});
    std::this_thread::sleep_for(kReloginWait);
  }

  if (d_->OfferUpdate(version, result)) return;

  const TUserCacheRecord& user = u->User;
  result.Set("config1c", d_->options.Config1C);
  result.Set("uid", user.UID);
  result.Set("sid", TValue::String(std::string(session_id)));
  result.Set("dbtype", static_cast<int32_t>(d_->pool.Type()));
  const TRoles roles = user.Roles();
  for (TRole r : {r1C, rChat, rAdminUsers, rAdminBases})
    if (roles.Has(r)) result.Set(RoleColumn(r), true);
  {
    TDBConnection c(d_->pool);
    if (d_->login_data_sets) d_->login_data_sets(*c, user, result);
    try {
      const std::string now = DbNow();
      *c << "UPDATE USERS SET LAST_ENTER = :now WHERE UID = :uid", soci::use(now, "now"),
          soci::use(user.UID, "uid");
    } catch (const std::exception& e) {
      d_->Log("LAST_ENTER " + user.Login + ": " + e.what());
      throw TEngineError(LastEnterText(login));
    }
  }
  RegisterFirst(user.UID, login, session_id);
}

void TEngine::RegisterFirst(int32_t uid, std::string_view login, std::string_view session_id) {
  const std::string key = UpperCase(login);
  net::TDelayedCallRef old_call;
  std::string own_login(login);
  {
    std::lock_guard lock(d_->users_mu);
    if (auto it = d_->sessions.find(key); it != d_->sessions.end()) {
      old_call = std::move(it->second.Callback);
      d_->sessions.erase(it);
    }
    Impl::TSession& s = d_->sessions[key];
    s.Session = session_id;
    s.UID = uid;
    if (const TUserCacheRecord* u = d_->ByUID(uid)) own_login = u->Login;
  }
  // The old poll runs again, finds its session gone and ends.
  if (old_call) old_call->Wake();

  const std::string to_others = Encode(TRecord{{"CMD", 0}, {"login", own_login}});
  for (const std::string& other : d_->OnlineLogins(key, uid)) {
    d_->PushEncoded(login, Encode(TRecord{{"CMD", 0}, {"login", other}}));
    d_->PushEncoded(other, to_others);
  }
}

void TEngine::LoginSecond(std::string_view login, std::string_view password,
                          std::string_view session_id) {
  if (login.empty()) throw TEngineError(kEmptyLoginText);
  // The store query and the password check run without the users lock: a hash check takes
  // tens of milliseconds and must not stall every other call.
  std::optional<TStoredUser> u;
  {
    TDBConnection c(d_->pool);
    u = FindStoredUser(*c, login);
  }
  if (!u) throw TEngineError(NotFoundText(login));
  d_->CheckStoredPassword(*u, login, password);

  const std::string key = UpperCase(login);
  std::lock_guard lock(d_->users_mu);
  const auto it = d_->sessions.find(key);
  if (it == d_->sessions.end()) throw TEngineError(kNotLoggedInText);
  it->second.Session2 = session_id;
  it->second.UID = u->User.UID;
}

void TEngine::LogoutUser(std::string_view login, std::string_view session_id) {
  const std::string key = UpperCase(login);
  net::TDelayedCallRef call;
  std::string own_login(login);
  {
    std::lock_guard lock(d_->users_mu);
    const auto it = d_->sessions.find(key);
    if (it == d_->sessions.end() || session_id.empty() || it->second.Session != session_id) return;
    call = std::move(it->second.Callback);
    if (const TUserCacheRecord* u = d_->ByUID(it->second.UID)) own_login = u->Login;
    d_->sessions.erase(it);
  }
  if (call) call->Wake();
  const std::string record = Encode(TRecord{{"CMD", 1}, {"logout", own_login}});
  for (const std::string& other : d_->OnlineLogins(key, -2)) d_->PushEncoded(other, record);
}

TPasswordVerdict TEngine::VerifyPassword(std::string_view login, std::string_view password) {
  if (login.empty() || !FindUserByLogin(login)) return TPasswordVerdict::UnknownUser;
  std::optional<TStoredUser> u;
  {
    TDBConnection c(d_->pool);
    u = FindStoredUser(*c, login);
  }
  if (!u) return TPasswordVerdict::UnknownUser;
  try {
    d_->CheckStoredPassword(*u, login, password);
  } catch (const TEngineError&) {
    return TPasswordVerdict::WrongPassword;
  }
  return TPasswordVerdict::Ok;
}

void TEngine::SetWaitingCall(std::string_view login, net::TDelayedCallRef call) {
  const std::string key = UpperCase(login);
  std::lock_guard lock(d_->users_mu);
  if (const auto it = d_->sessions.find(key); it != d_->sessions.end())
    it->second.Callback = std::move(call);
}

net::TDelayedCallRef TEngine::TakeWaitingCall(std::string_view login) {
  const std::string key = UpperCase(login);
  std::lock_guard lock(d_->users_mu);
  const auto it = d_->sessions.find(key);
  return it == d_->sessions.end() ? nullptr : std::move(it->second.Callback);
}

bool TEngine::ClearWaitingCall(std::string_view login, const net::TDelayedCallRef& call) {
  const std::string key = UpperCase(login);
  std::lock_guard lock(d_->users_mu);
  const auto it = d_->sessions.find(key);
  if (it == d_->sessions.end() || !call || it->second.Callback != call) return false;
  it->second.Callback.reset();
  return true;
}

void TEngine::WakeUser(std::string_view login) {
  if (net::TDelayedCallRef call = TakeWaitingCall(login)) call->Wake();
}

void TEngine::Impl::PushEncoded(std::string_view login, std::string_view encoded) {
  int32_t uid = -1;
  {
    std::lock_guard lock(users_mu);
    if (const TUserCacheRecord* u = ByLogin(login)) uid = u->UID;
  }
  if (uid < 0) {
    // Nothing would ever read it: the queue of an unknown login is never delivered.
    Log("Сообщение для неизвестного пользователя \"" + std::string(login) + "\" не сохранено");
    return;
  }
  queue.AppendEncoded(uid, encoded);  // logs its own failure
  net::TDelayedCallRef call;
  {
    std::lock_guard lock(users_mu);
    if (const auto it = sessions.find(UpperCase(login)); it != sessions.end())
      call = std::move(it->second.Callback);
  }
  if (call) call->Wake();
}

void TEngine::Push(std::string_view login, const TValue& record) {
  d_->PushEncoded(login, Encode(record));
}

void TEngine::PushEncoded(std::string_view login, std::string_view encoded) {
  d_->PushEncoded(login, encoded);
}

void TEngine::PushToUID(int32_t uid, const TValue& record) {
  const std::optional<TUserCacheRecord> u = FindUserByUID(uid);
  if (!u) {
    d_->Log("Сообщение для неизвестного пользователя " + std::to_string(uid) + " не сохранено");
    return;
  }
  d_->PushEncoded(u->Login, Encode(record));
}

std::optional<TPendingBatch> TEngine::TakePending(std::string_view login, TDateTime check) {
  const int32_t uid = UIDOfLogin(login);
  if (uid < 0) return std::nullopt;
  return d_->queue.Take(uid, check);
}

TDBPool& TEngine::Pool() const {
  return d_->pool;
}
const TEngineOptions& TEngine::Options() const {
  return d_->options;
}
const fs::path& TEngine::DataFolder() const {
  return d_->queue.Folder();
}
void TEngine::SetLoginDataSets(TLoginDataSets fill) {
  d_->login_data_sets = std::move(fill);
}
void TEngine::Log(std::string_view text) const {
  d_->Log(text);
}

}  // namespace talvenor::store

#include "server/store/sign_in.h"

#include <soci/soci.h>
#include <sodium.h>

#include "common/text.h"
#include "server/store/db_pool.h"
#include "server/store/encoded_tables.h"
#include "server/store/engine_error.h"
#include "server/store/login_rules.h"
#include "server/store/online_users.h"
#include "server/store/push_records.h"
#include "server/store/push_router.h"
#include "server/store/store_error_text.h"
#include "server/store/ticket_generations.h"
#include "server/store/uid_marks.h"
#include "server/store/write_transaction.h"
#include "server/store/user_list.h"

namespace talvenor::store {

const char* const kEmptyPasswordText =
    "Вход с пустым паролем запрещён настройками сервера. Задайте пароль пользователю.";
const char* const kTicketRefusedText = "Сессия устарела, войдите с паролем.";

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
  return Quoted("Неверный пароль для пользователя \"", login, "\".");
}
std::string CannotCreateText(std::string_view login) {
  return Quoted("Пользователя \"", login,
                "\" создать нельзя, ошибка добавления пользователя в БД!");
}
std::string LastEnterText(std::string_view login) {
  return Quoted("Нельзя установить для пользователя \"", login, "\" время последнего входа!");
}
std::string ThrottledText(std::chrono::seconds wait) {
  return "Слишком много неудачных попыток входа. Повторите через " + std::to_string(wait.count()) +
         " с.";
}
constexpr const char* kEmptyLoginText = "Не задан логин пользователя!";
constexpr const char* kNotLoggedInText = "Вход не выполнен.";

std::string FromAddress(std::string_view address) {
  return address.empty() ? std::string() : " с адреса " + std::string(address);
}

// Recently checked passwords kept at most; older ones are swept when there are more.
constexpr size_t kRecentSweep = 4096;

std::string DbNow() {
  return TDateTime::Now().ToString();
}

}  // namespace

TSignIn::TSignIn(TDBPool& pool, TUserList& users, TOnlineUsers& online, TPushRouter& pushes,
                 TEncodedTables& tables, TSignInOptions options, TStoreLog log)
    : pool_(pool),
      users_(users),
      online_(online),
      pushes_(pushes),
      tables_(tables),
      options_(options),
      log_(log),
      throttle_(options.Throttle, log) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
  randombytes_buf(key_.data(), key_.size());
}

void TSignIn::Log(const std::string& text) const {
  if (log_) log_(text);
}

void TSignIn::SetLoginDataSets(TLoginDataSets fill) {
  login_data_sets_ = std::move(fill);
}

void TSignIn::SetEvents(TSignInEvents events) {
  events_ = std::move(events);
}

bool TSignIn::CheckStored(const TStoredUser& u, std::string_view login, std::string_view password,
                          std::string_view address, std::chrono::seconds& refused) {
  // Attempts that came in together all passed the throttle before the first of them
  // failed. Each failure is counted before the next check gets its turn, and a check whose
  // login is closed by then needs no hash.
  bool counted = false;
  TCheckTurn turn;
  turn.GoOn = [&] {
    refused = throttle_.Refused(login, address);
    return refused.count() == 0;
  };
  turn.Done = [&](bool ok) {
    if (ok) return;
    throttle_.Failed(login, address);
    counted = true;
  };
  const TPasswordCheck check = store::CheckPassword(u.Pass, password, options_.PasswordCost, turn);
  if (!check.Ok && !check.Skipped && !counted) throttle_.Failed(login, address);
  if (!check.Ok) return false;
  if (!check.Rehash) return true;
  // Replace a plain (or weaker) stored value; the login goes on if that fails.
  try {
    const std::string hash = HashPassword(password, options_.PasswordCost);
    TDBConnection c(pool_);
    *c << "UPDATE USERS SET PASS = :pass WHERE UID = :uid AND PASS = :old", soci::use(hash, "pass"),
        soci::use(u.User.UID, "uid"), soci::use(u.Pass, "old");
  } catch (const std::exception& e) {
    Log("Пароль пользователя " + u.User.Login + " не обновлён: " + StoreErrorText(e));
  }
  return true;
}

TStoredUser TSignIn::Register(std::string_view login, std::string_view password, bool& created) {
  std::lock_guard reg(register_mu_);
  std::optional<TStoredUser> u;
  try {
    TDBConnection c(pool_);
    // Another login of the same name may have made the user while this one waited.
    u = FindStoredUser(*c, login);
    if (u) return *u;
    // The number comes from the same marks as an administrator's new users: never one that
    // a deleted user had.
    TWriteTransaction tr(*c);
    const int uid = GiveNextUid(*c, kUsersTable);
    const std::string l(login);
    const std::string hash = HashPassword(password, options_.PasswordCost);
    const std::string now = DbNow();
    *c << "INSERT INTO USERS (UID, PID, LOGIN, CAPTION, PASS, ROLE_1C, ROLE_CHAT, "
          "ROLE_ADMIN_USERS, ROLE_ADMIN_BASES, SHOWING, LAST_ENTER) VALUES (:uid, 0, :login, "
          "'', :pass, 1, 1, 0, 0, 1, :now)",
        soci::use(uid, "uid"), soci::use(l, "login"), soci::use(hash, "pass"),
        soci::use(now, "now");
    tr.Commit();
    u = FindStoredUser(*c, login);
  } catch (const std::exception& e) {
    Log("Пользователь " + std::string(login) + " не создан: " + StoreErrorText(e));
    throw TEngineError(CannotCreateText(login));
  }
  if (!u) throw TEngineError(CannotCreateText(login));
  tables_.Changed(TSharedTable::Users);
  created = true;
  return *u;
}

std::optional<TStoredUser> TSignIn::Verify(std::string_view login, std::string_view password,
                                           std::string_view address, bool may_register,
                                           bool& created, TPasswordVerdict& verdict) {
  created = false;
  verdict = TPasswordVerdict::UnknownUser;
  // A login that can never be a user's is refused before it is looked up, kept or made; the
  // attempt still costs its address.
  if (const auto fault = LoginFault(login)) {
    throttle_.Spent(address);
    throw TEngineError(LoginFaultText(*fault));
  }
  // Refused without looking at the password: a flood must not cost a hash per try.
  if (const auto wait = throttle_.Refused(login, address); wait.count() > 0)
    throw TEngineError(ThrottledText(wait));
  // A user without a password (imported from the directory) would be open to anyone.
  if (password.empty() && !options_.AllowEmptyPasswords) throw TEngineError(kEmptyPasswordText);
  std::optional<TStoredUser> u;
  {
    TDBConnection c(pool_);
    u = FindStoredUser(*c, login);
  }
  if (!u) {
    if (!may_register) {
      throttle_.Failed(login, address);
      return std::nullopt;
    }
    u = Register(login, password, created);
    if (created) {
      // Each new user costs its address as a failure does: one peer cannot fill the store.
      throttle_.Spent(address);
      users_.Load();
    }
  }
  std::chrono::seconds refused{};
  if (!created && !CheckStored(*u, login, password, address, refused)) {
    if (refused.count() > 0) throw TEngineError(ThrottledText(refused));
    verdict = TPasswordVerdict::WrongPassword;
    return std::nullopt;
  }
  throttle_.Succeeded(login);
  verdict = TPasswordVerdict::Ok;
  return u;
}

TStoredUser TSignIn::VerifyOrThrow(std::string_view login, std::string_view password,
                                   std::string_view address, bool may_register, bool& created) {
  if (login.empty()) throw TEngineError(kEmptyLoginText);
  TPasswordVerdict verdict{};
  std::optional<TStoredUser> u = Verify(login, password, address, may_register, created, verdict);
  // The login passed the name rules in Verify: it cannot break a log line.
  if (verdict == TPasswordVerdict::UnknownUser) {
    Log("Неизвестный пользователь \"" + std::string(login) + "\"" + FromAddress(address));
    throw TEngineError(NotFoundText(login));
  }
  if (verdict != TPasswordVerdict::Ok) {
    Log("Неверный пароль пользователя \"" + std::string(login) + "\"" + FromAddress(address));
    throw TEngineError(WrongPasswordText(login));
  }
  return *std::move(u);
}

TSignInTicket TSignIn::Check(std::string_view login, std::string_view password,
                             std::string_view address, std::string_view session_id) {
  bool created = false;
  TStoredUser u = VerifyOrThrow(login, password, address, options_.AutoRegUsers, created);
  return Admit(std::move(u), login, password, address, session_id);
}

TSignInTicket TSignIn::CheckTicket(std::string_view login, std::string_view ticket,
                                   std::string_view address, std::string_view session_id) {
  return Admit(VerifyTicket(login, ticket, address), login, ticket, address, session_id);
}

TStoredUser TSignIn::VerifyTicket(std::string_view login, std::string_view ticket,
                                  std::string_view address) {
  if (login.empty()) throw TEngineError(kEmptyLoginText);
  if (const auto fault = LoginFault(login)) {
    throttle_.Spent(address);
    throw TEngineError(LoginFaultText(*fault));
  }
  if (const auto wait = throttle_.Refused(login, address); wait.count() > 0)
    throw TEngineError(ThrottledText(wait));
  std::optional<TStoredUser> u = UserOfTicket(login, ticket);
  if (!u) {
    // Counted as a wrong password: a ticket is no cheaper to guess with. Never logged.
    throttle_.Failed(login, address);
    Log("Сессия пользователя \"" + std::string(login) + "\" устарела" + FromAddress(address));
    throw TEngineError(kTicketRefusedText);
  }
  throttle_.Succeeded(login);
  return *std::move(u);
}

std::optional<TStoredUser> TSignIn::UserOfTicket(std::string_view login,
                                                 std::string_view ticket) {
  std::optional<TTicketFields> fields;
  if (options_.TicketKey) fields = options_.TicketKey->Read(ticket);
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  if (!fields || fields->Expires <= now) return std::nullopt;
  TDBConnection c(pool_);
  std::optional<TStoredUser> u = FindStoredUser(*c, login);
  // Another user's ticket, or one from before a change of password or rights.
  if (u && (u->User.UID != fields->UID || TicketGeneration(*c, u->User.UID) != fields->Generation))
    u.reset();
  return u;
}

std::string TSignIn::IssueTicket(const TUserCacheRecord& user) {
  if (!options_.TicketKey || options_.TicketLife.count() <= 0) return {};
  TTicketFields f;
  f.UID = user.UID;
  {
    TDBConnection c(pool_);
    f.Generation = TicketGeneration(*c, user.UID);
  }
  f.Expires = std::chrono::duration_cast<std::chrono::seconds>(
                  (std::chrono::system_clock::now() + options_.TicketLife).time_since_epoch())
                  .count();
  return options_.TicketKey->Make(f);
}

TSignInTicket TSignIn::Admit(TStoredUser u, std::string_view login, std::string_view secret,
                             std::string_view address, std::string_view session_id) {
  Log("Вход пользователя \"" + u.User.Login + "\"" + FromAddress(address));
  Remember(login, secret);
  TSignInTicket ticket{std::move(u.User), false};
  if (online_.IsOnline(login)) {
    // Kept in memory and superseded by a later sign-in's notice; the new session's own
    // sign-in drops it (ForgetShared). So a notice reaches only the sessions it is about:
    // one left in the queue by a client that never polls cannot throw out a later sign-in.
    pushes_.PushShared(login, pushes_.Share(kReloginKey, ReloginPush(session_id)));
    ticket.WaitForOldSession = true;
  }
  return ticket;
}

TUserCacheRecord TSignIn::Resume(std::string_view login) {
  std::optional<TStoredUser> u;
  {
    TDBConnection c(pool_);
    u = FindStoredUser(*c, login);
  }
  if (!u) throw TEngineError(NotFoundText(login));
  return std::move(u->User);
}

void TSignIn::Complete(const TUserCacheRecord& user, std::string_view login,
                       std::string_view session_id, TRecord& result) {
  TLoginAnswer answer;
  Complete(user, login, session_id, answer);
  for (TField& f : answer.Decoded()) result.Set(f.Name, std::move(f.Value));
}

void TSignIn::Complete(const TUserCacheRecord& user, std::string_view login,
                       std::string_view session_id, TLoginAnswer& answer) {
  // The login result carries every table as it is from now on; a table queued before would
  // arrive after it, older. A sign-in notice queued before was about the sessions this one
  // replaces now.
  pushes_.ForgetShared(login);
  TRecord& result = answer.Fields();
  result.Set("config1c", options_.Config1C);
  result.Set("supportconsent", TValue::String(SupportConsentText(options_.SupportConsent)));
  result.Set("uid", user.UID);
  result.Set("sid", TValue::String(std::string(session_id)));
  result.Set("dbtype", static_cast<int32_t>(pool_.Type()));
  const TRoles roles = user.Roles();
  for (TRole r : {r1C, rChat, rAdminUsers, rAdminBases})
    if (roles.Has(r)) result.Set(RoleColumn(r), true);
  {
    TDBConnection c(pool_);
    if (login_data_sets_) login_data_sets_(*c, user, answer);
    try {
      const TDateTime when = TDateTime::Now();
      const std::string now = when.ToString();
      *c << "UPDATE USERS SET LAST_ENTER = :now WHERE UID = :uid", soci::use(now, "now"),
          soci::use(user.UID, "uid");
      tables_.LastEnterChanged(user.UID, when);
    } catch (const std::exception& e) {
      Log("LAST_ENTER " + user.Login + ": " + StoreErrorText(e));
      throw TEngineError(LastEnterText(login));
    }
  }
  // Others see the login as the store has it.
  const std::optional<TUserCacheRecord> cached = users_.FindByUID(user.UID);
  const std::string shown = cached ? cached->Login : std::string(login);
  online_.Register(user.UID, shown, session_id);
  if (events_.OnUserLogin) events_.OnUserLogin(shown);
}

void TSignIn::Second(std::string_view login, std::string_view password, std::string_view address,
                     std::string_view session_id, bool is_ticket) {
  int32_t uid = -1;
  if (Recognised(login, password)) {
    uid = users_.UIDOf(login);
    if (uid < 0) {
      TDBConnection c(pool_);
      const std::optional<TStoredUser> u = FindStoredUser(*c, login);
      if (!u) throw TEngineError(NotFoundText(login));
      uid = u->User.UID;
    }
  } else if (is_ticket) {
    uid = VerifyTicket(login, password, address).User.UID;
  } else {
    bool created = false;
    uid = VerifyOrThrow(login, password, address, false, created).User.UID;
  }
  if (!online_.SetSecond(login, uid, session_id)) throw TEngineError(kNotLoggedInText);
}

TPasswordVerdict TSignIn::VerifyPassword(std::string_view login, std::string_view password,
                                         std::string_view address) {
  if (login.empty()) return TPasswordVerdict::UnknownUser;
  // The desktop client signs in to the gateway with its resumption ticket as it does to
  // "/$MSG"; a text that is no valid ticket of the user is checked as a password (which
  // may look like one).
  if (options_.TicketKey && LooksLikeTicket(password) && !LoginFault(login) &&
      throttle_.Refused(login, address).count() == 0 && UserOfTicket(login, password)) {
    throttle_.Succeeded(login);
    return TPasswordVerdict::Ok;
  }
  bool created = false;
  TPasswordVerdict verdict{};
  Verify(login, password, address, false, created, verdict);
  return verdict;
}

bool TSignIn::EndLogin(std::string_view login, std::string_view reason) {
  const std::optional<TUserCacheRecord> cached = users_.FindByLogin(login);
  if (!online_.EndLogin(login, reason)) return false;
  if (events_.OnUserLogout) events_.OnUserLogout(cached ? cached->Login : std::string(login));
  return true;
}

bool TSignIn::Logout(std::string_view login, std::string_view session_id) {
  const std::optional<TUserCacheRecord> cached = users_.FindByLogin(login);
  if (!online_.Logout(login, session_id)) return false;
  Log("Выход пользователя \"" + (cached ? cached->Login : std::string(login)) + "\"");
  if (events_.OnUserLogout) events_.OnUserLogout(cached ? cached->Login : std::string(login));
  return true;
}

TSignIn::TMac TSignIn::MacOf(const std::string& key, std::string_view password) const {
  TMac mac{};
  crypto_generichash_state st;
  crypto_generichash_init(&st, key_.data(), key_.size(), mac.size());
  crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(key.data()), key.size());
  const unsigned char zero = 0;  // the login cannot run into the password
  crypto_generichash_update(&st, &zero, 1);
  crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(password.data()),
                            password.size());
  crypto_generichash_final(&st, mac.data(), mac.size());
  return mac;
}

void TSignIn::Remember(std::string_view login, std::string_view password) {
  const std::string key = UpperCase(login);
  const TMac mac = MacOf(key, password);
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(recent_mu_);
  if (recent_.size() >= kRecentSweep)
    std::erase_if(recent_, [&](const auto& kv) { return kv.second.Until <= now; });
  recent_[key] = TRecent{mac, now + options_.SecondLoginWindow};
}

bool TSignIn::Recognised(std::string_view login, std::string_view password) {
  const std::string key = UpperCase(login);
  const TMac mac = MacOf(key, password);
  std::lock_guard lock(recent_mu_);
  const auto it = recent_.find(key);
  if (it == recent_.end()) return false;
  if (it->second.Until <= std::chrono::steady_clock::now()) {
    recent_.erase(it);
    return false;
  }
  return sodium_memcmp(it->second.Mac.data(), mac.data(), mac.size()) == 0;
}

void TSignIn::ForgetPasswords() {
  std::lock_guard lock(recent_mu_);
  recent_.clear();
}

}  // namespace talvenor::store

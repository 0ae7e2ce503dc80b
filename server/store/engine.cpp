#include "server/store/engine.h"

#include <soci/soci.h>

#include <algorithm>

#include "server/store/audit_trail.h"
#include "server/store/db_pool.h"
#include "server/store/push_queue.h"
#include "server/store/ticket_generations.h"
#include "server/store/uid_marks.h"

namespace talvenor::store {

const char* const kAccountDeletedText = "Учетная запись удалена администратором.";
const char* const kRightsChangedText = "Права изменены администратором. Войдите снова.";

namespace {

TSignInOptions SignInOptions(const TEngineOptions& o) {
  TSignInOptions s;
  s.AutoRegUsers = o.AutoRegUsers;
  s.Config1C = o.Config1C;
  s.SupportConsent = o.SupportConsent;
  s.PasswordCost = o.PasswordCost;
  s.Throttle = o.Throttle;
  s.AllowEmptyPasswords = o.AllowEmptyPasswords;
  if (o.TicketDays > 0) s.TicketKey = o.TicketKey;
  s.TicketLife = std::chrono::hours(24) * std::max(o.TicketDays, 0);
  return s;
}

std::filesystem::path QueueFolder(const TEngineOptions& o) {
  return o.DataFolder.empty() ? TPushQueue::ChooseDataFolder(o.ProgramFolder) : o.DataFolder;
}

}  // namespace

TEngine::TEngine(TDBPool& pool, TEngineOptions options, TStoreLog log)
    : pool_(pool),
      options_(std::move(options)),
      log_(std::move(log)),
      users_(pool_),
      online_(options_.Presence),
      pushes_(QueueFolder(options_), users_, online_, log_),
      tables_(pool_),
      sign_in_(pool_, users_, online_, pushes_, tables_, SignInOptions(options_), log_),
      audit_(pool_, log_) {
  {
    // A store made by an older server lacks the marks of the numbers it handed out.
    TDBConnection c(pool_);
    EnsureUidMarks(*c);
    EnsureTicketGenerations(*c);
    EnsureAuditTable(*c);
  }
  sign_in_.Throttle().SetAuditHook(
      [this](const char* kind, const std::string& who, const std::string& details) {
        audit_.Record({who, kind, who, details});
      });
  users_.Load();
}

TEngine::~TEngine() = default;

void TEngine::LoadUsers() {
  users_.Load();
  tables_.Changed(TSharedTable::Users);
  sign_in_.ForgetPasswords();
}

TPasswordVerdict TEngine::VerifyPassword(std::string_view login, std::string_view password,
                                         std::string_view address) {
  return sign_in_.VerifyPassword(login, password, address);
}

void TEngine::ShutOut(const TUserCacheRecord& user, std::string_view reason, bool deleted) {
  if (sign_in_.EndLogin(user.Login, reason))
    Log("Сеанс пользователя " + user.Login + " завершён: " + std::string(reason));
  if (shut_out_hook_) shut_out_hook_(user.Login);
  if (deleted) pushes_.RemoveQueue(user.UID);
}

void TEngine::SetShutOutHook(std::function<void(const std::string& login)> hook) {
  shut_out_hook_ = std::move(hook);
}

void TEngine::Log(std::string_view text) const {
  if (log_) log_(text);
}

}  // namespace talvenor::store

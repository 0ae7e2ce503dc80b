#include "server/store/engine.h"

#include "server/store/push_queue.h"

namespace talvenor::store {

namespace {

TSignInOptions SignInOptions(const TEngineOptions& o) {
  TSignInOptions s;
  s.AutoRegUsers = o.AutoRegUsers;
  s.Config1C = o.Config1C;
  s.PasswordCost = o.PasswordCost;
  s.Throttle = o.Throttle;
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
      sign_in_(pool_, users_, online_, pushes_, tables_, SignInOptions(options_), log_) {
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

void TEngine::Log(std::string_view text) const {
  if (log_) log_(text);
}

}  // namespace talvenor::store

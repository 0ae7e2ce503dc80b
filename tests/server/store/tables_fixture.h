#pragma once
// A store with a few users of different rights, IBs in nested folders and assignments, an
// engine on it, and the pushes each user received, read from the real queues.

#include <soci/soci.h>

#include <map>
#include <string>
#include <vector>

#include "server/store/engine.h"
#include "server/store/push_records.h"
#include "store_fixture.h"

namespace talvenor::store::testing {

class TablesFixture : public StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    pool_ = MakeStore(TestStoreSettings());
    // admin (1) has every right from the creation script.
    Sql("INSERT INTO USERS (UID, PID, LOGIN, CAPTION, PASS, ROLE_CHAT) "
        "VALUES (2, 10, 'chat', 'Чат', 'x', 1)");
    Sql("INSERT INTO USERS (UID, PID, LOGIN, CAPTION, ROLE_1C) VALUES (3, 11, 'onec', 'Один', 1)");
    Sql("INSERT INTO USERS (UID, PID, LOGIN, ROLE_1C, ROLE_ADMIN_BASES) VALUES (4, 0, 'bases', 1, "
        "1)");
    Sql("INSERT INTO GROUPS_USERS (UID, PID, CAPTION) VALUES (10, 0, 'Отдел'), (11, 10, 'Группа')");
    Sql("INSERT INTO GROUPS_BASES (UID, PID, CAPTION) VALUES (100, 0, 'Бух'), (101, 100, 'Архив'), "
        "(200, 0, 'Склад')");
    Sql("INSERT INTO BASES (UID, PID, CAPTION, TYPE) VALUES (10, 0, 'Корень', 6), "
        "(11, 100, 'Бухгалтерия', 6), (12, 101, 'Архив 2010', 5), (13, 200, 'Склад', 6)");
    Sql("INSERT INTO USERS_BASES (USER_UID, BASE_UID, PATH) VALUES (3, 10, 'b'), (3, 11, 'a'), "
        "(3, 12, 'a'), (3, 13, NULL), (4, 13, NULL)");
    engine_ = std::make_unique<TEngine>(*pool_, Options(),
                                        [log = log_](std::string_view t) { (*log)(t); });
  }

  void TearDown() override {
    engine_.reset();
    pool_.reset();
    StoreFixture::TearDown();
  }

  TEngineOptions Options() const {
    TEngineOptions o;
    o.ProgramFolder = dir_;
    o.PasswordCost = TPasswordCost::Cheap();
    // Most users of the fixture have no password; the rule against that has its own test.
    o.AllowEmptyPasswords = true;
    return o;
  }

  void Sql(const std::string& statement) {
    TDBConnection c(*pool_);
    *c << statement;
  }
  int Count(const std::string& query) {
    TDBConnection c(*pool_);
    int n = 0;
    *c << query, soci::into(n);
    return n;
  }
  std::string Text(const std::string& query) {
    TDBConnection c(*pool_);
    std::string s;
    soci::indicator ind = soci::i_ok;
    *c << query, soci::into(s, ind);
    return ind == soci::i_ok ? s : "(null)";
  }

  // Puts the users online and forgets the presence pushes that brings.
  void Online(std::initializer_list<const char*> logins) {
    for (const char* l : logins) engine_->Online().Register(engine_->Users().UIDOf(l), l, l);
    for (const char* l : logins) Pushes(l);
  }

  // The whole "Login" as the function module runs it, without the wait of a repeated one.
  TRecord Login(const std::string& login, const std::string& password, const std::string& sid) {
    TSignIn& s = engine_->SignIn();
    TRecord r;
    s.Complete(s.Check(login, password, "", sid).User, login, sid, r);
    return r;
  }

  // Every push the user received since the last call, confirmed.
  std::vector<TRecord> Pushes(const std::string& login) {
    std::vector<TRecord> out;
    TDateTime& check = checks_[login];
    while (auto b = engine_->Pushes().TakePending(login, check)) {
      for (const TValue& v : b->Records) out.push_back(v.AsRecord());
      check = b->Check;
    }
    return out;
  }
  // The pushes of one user as "CMD" or "5:TABLE", in order.
  std::vector<std::string> Kinds(const std::string& login) {
    std::vector<std::string> out;
    for (const TRecord& r : Pushes(login)) {
      const std::optional<TPushCommand> cmd = PushCommandOf(r);
      out.push_back(cmd == TPushCommand::Table ? "5:" + r.Get("table").AsText()
                                               : std::to_string(cmd ? PushCode(*cmd) : -1));
    }
    return out;
  }

  static std::string Error(const std::function<void()>& f) {
    try {
      f();
    } catch (const TEngineError& e) {
      return e.what();
    }
    return "(no error)";
  }

  std::unique_ptr<TDBPool> pool_;
  std::shared_ptr<LogLines> log_ = std::make_shared<LogLines>();
  std::unique_ptr<TEngine> engine_;
  std::map<std::string, TDateTime> checks_;
};

// The values of one column of a data set, as text, for comparing orders.
inline std::vector<std::string> Column(const TDataSet& ds, std::string_view field) {
  std::vector<std::string> out;
  for (size_t r = 0; r < ds.RowCount(); ++r) {
    const TValue& v = ds.Cell(r, field);
    out.push_back(v.Kind() == TValueKind::Integer ? std::to_string(v.AsInteger()) : v.AsText());
  }
  return out;
}

}  // namespace talvenor::store::testing

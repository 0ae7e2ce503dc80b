// The tables kept encoded between changes must never be older than the store: after every
// kind of change, an administrator's login result and the pushes carry what the store holds.

#include "server/store/encoded_tables.h"

#include "common/codec.h"
#include "server/store/data_sets.h"
#include "server/store/table_changes.h"
#include "tables_fixture.h"

namespace talvenor::store::testing {
namespace {

using TTables = std::map<std::string, TDataSet>;

class StoreEncodedTables : public TablesFixture {
 protected:
  void SetUp() override {
    TablesFixture::SetUp();
    Start();
  }

  void Start() {
    InstallLoginDataSets(*engine_);
    changes_ = std::make_unique<TTableChanges>(*engine_);
  }

  // The shared tables as the store has them now, by their names in the login result and in
  // table pushes.
  TTables Fresh() {
    TDBConnection c(*pool_);
    TTables t;
    t["users"] = t["USERS"] = BuildUsers(*c);
    t["gusers"] = t["GROUPS_USERS"] = BuildUserFolders(*c);
    t["bases"] = t["BASES"] = BuildBases(*c);
    t["gbases"] = t["GROUPS_BASES"] = BuildBaseFolders(*c);
    t["usersbases"] = t["USERS_BASES"] = BuildAssignments(*c);
    return t;
  }

  // The administrator's login result holds every shared table as the store has it (before
  // the sign-in sets the administrator's own LAST_ENTER).
  void ExpectLoginCurrent(const std::string& sid) {
    const TTables fresh = Fresh();
    const TRecord r = Login("admin", kAdminPassword, sid);
    for (const char* name : {"users", "gusers", "bases", "gbases", "usersbases"}) {
      SCOPED_TRACE(name);
      ASSERT_TRUE(r.Has(name));
      EXPECT_EQ(r.Get(name).AsDataSet(), fresh.at(name));
    }
    engine_->SignIn().Logout("admin", sid);
  }

  static TDataSet Tracked(TDataSet ds) {
    ds.TrackChanges = true;
    return ds;
  }
  static size_t RowOf(const TDataSet& ds, std::string_view field, const TValue& v) {
    for (size_t r = 0; r < ds.RowCount(); ++r)
      if (ds.Cell(r, field) == v) return r;
    ADD_FAILURE() << "no row with " << field;
    return 0;
  }
  // A client's edit of one cell of the row whose UID is `uid`.
  void Edit(const char* table, TDataSet ds, int uid, const char* field, TValue v) {
    ds = Tracked(std::move(ds));
    ds.SetCell(RowOf(ds, "UID", uid), field, std::move(v));
    changes_->ApplyTableChanges("admin", table, ds.ChangeSet());
  }
  void Remove(const char* table, TDataSet ds, int uid) {
    ds = Tracked(std::move(ds));
    ds.Delete(RowOf(ds, "UID", uid));
    changes_->ApplyTableChanges("admin", table, ds.ChangeSet());
  }

  std::unique_ptr<TTableChanges> changes_;
};

TEST_F(StoreEncodedTables, EveryChangeReachesTheNextLoginResultAndThePushes) {
  struct Case {
    const char* what;
    std::function<void()> change;
    std::vector<std::string> pushed;  // the tables the other administrator is sent
  };
  const std::vector<Case> cases = {
      {"a user renamed",
       [&] { Edit("USERS", BuildUsers(*pool_), 2, "CAPTION", "Чат Новый"); },
       {"USERS"}},
      {"a user folder renamed",
       [&] { Edit("GROUPS_USERS", BuildUserFolders(*pool_), 11, "CAPTION", "Группа 2"); },
       {"GROUPS_USERS"}},
      {"an IB renamed",
       [&] { Edit("BASES", BuildBases(*pool_), 12, "CAPTION", "Архив 2011"); },
       {"BASES"}},
      {"an IB folder renamed",
       [&] { Edit("GROUPS_BASES", BuildBaseFolders(*pool_), 200, "CAPTION", "Склады"); },
       {"GROUPS_BASES"}},
      {"a user's IB list replaced",
       [&] {
         TRecord data{{"count", 1}, {"0", TRecord{{"BASE_UID", 11}, {"PATH", "Новый путь"}}}};
         changes_->ReplaceUserBases("admin", 3, data);
       },
       {"USERS_BASES"}},
      {"an IB hidden", [&] { changes_->SetBasesShowing("admin", false, TArray{11}); }, {"BASES"}},
      {"IBs given to users",
       [&] {
         changes_->AddBasesToUsers("admin", TArray{2, 4}, TArray{10, 12});
       },
       {"USERS_BASES"}},
      // The store deletes the user's assignments along with the user.
      {"a user deleted", [&] { Remove("USERS", BuildUsers(*pool_), 3); },
       {"USERS", "USERS_BASES"}},
      // And the IB's.
      {"an IB deleted", [&] { Remove("BASES", BuildBases(*pool_), 12); },
       {"BASES", "USERS_BASES"}},
      {"an IB folder deleted with its IBs",
       [&] { changes_->DeleteFolders("admin", "GROUPS_BASES", TArray{100}); },
       {"GROUPS_BASES", "BASES", "USERS_BASES"}},
      {"a user folder deleted with its users",
       [&] { changes_->DeleteFolders("admin", "GROUPS_USERS", TArray{10}); },
       {"GROUPS_USERS", "USERS", "USERS_BASES"}},
      {"a user signed in (last entry)", [&] { Login("bases", "", "s-bases"); }, {}},
      {"a user registered by signing in", [&] { Login("Новичок", "пароль", "s-new"); }, {}},
      {"a change set failing halfway",
       [&] {
         TDataSet ds = Tracked(BuildBases(*pool_));
         ds.SetCell(RowOf(ds, "UID", 13), "CAPTION", "Склад 2");
         TDataSet changes = ds.ChangeSet();
         // A delete of a row someone else changed meanwhile touches nothing.
         TChange stale{TChangeKind::Delete, ds.Rows[RowOf(ds, "UID", 10)], {}};
         stale.OldRow[ds.FieldIndex("CAPTION")] = "Было иначе";
         changes.Changes.push_back(stale);
         EXPECT_THROW(changes_->ApplyTableChanges("admin", "BASES", changes), TEngineError);
         EXPECT_EQ(Count("SELECT COUNT(*) FROM BASES WHERE CAPTION = 'Склад 2'"), 0);
       },
       {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The tables are kept from a login before the change, and the other administrator's
    // queue is empty.
    ExpectLoginCurrent("before-" + std::to_string(n));
    Online({"bases"});
    c.change();
    const std::vector<TRecord> pushes = Pushes("bases");
    const TTables fresh = Fresh();
    std::vector<std::string> pushed;
    for (const TRecord& p : pushes) {
      if (PushCommandOf(p) != TPushCommand::Table) continue;
      const std::string table = p.Get("table").AsText();
      if (table == "1C") continue;
      pushed.push_back(table);
      SCOPED_TRACE(table);
      EXPECT_EQ(p.Get("data").AsDataSet(), fresh.at(table));
    }
    EXPECT_EQ(pushed, c.pushed);
    ExpectLoginCurrent("after-" + std::to_string(n++));
    engine_->Online().Logout("bases", "bases");
  }
}

// A sign-in in a large users table: only the rows around the user are encoded again, and
// the whole table is still what the store holds.
TEST_F(StoreEncodedTables, LastEntryOfOneOfManyUsersReachesTheNextLoginResult) {
  {
    TDBConnection c(*pool_);
    soci::transaction tr(*c);
    for (int uid = 10; uid < 1500; ++uid) {
      const std::string login = "u" + std::to_string(uid);
      *c << "INSERT INTO USERS (UID, PID, LOGIN, PASS, ROLE_CHAT) VALUES (:u, 0, :l, 'x', 1)",
          soci::use(uid), soci::use(login);
    }
    tr.commit();
  }
  engine_->LoadUsers();
  ExpectLoginCurrent("warm");
  for (const char* login : {"u1400", "u12", "u700"}) {
    SCOPED_TRACE(login);
    Login(login, "x", std::string("s-") + login);
    ExpectLoginCurrent(std::string("after-") + login);
  }
}

// The encoded result as it goes out is the same value as the decoded one, field for field
// in the same order.
TEST_F(StoreEncodedTables, EncodedLoginResultIsTheDecodedOne) {
  for (const char* login : {"admin", "chat"}) {
    SCOPED_TRACE(login);
    TSignIn& s = engine_->SignIn();
    const std::string password = std::string(login) == "admin" ? kAdminPassword : "x";
    TLoginAnswer answer;
    s.Complete(s.Check(login, password, "", "enc").User, login, "enc", answer);
    std::string bytes;
    for (const net::TEncodedPartRef& p : answer.Parts()) bytes += p->Plain();
    EXPECT_EQ(Decode(bytes), TValue(answer.Decoded()));
    s.Logout(login, "enc");
  }
}

// Nothing is kept across a restart: what another program wrote meanwhile is sent.
TEST_F(StoreEncodedTables, RestartReadsTheStoreAgain) {
  ExpectLoginCurrent("first");
  changes_.reset();
  engine_.reset();
  Sql("UPDATE USERS SET CAPTION = 'Переименован' WHERE UID = 2");
  Sql("UPDATE BASES SET CAPTION = 'Переименована' WHERE UID = 11");
  Sql("DELETE FROM USERS_BASES WHERE USER_UID = 3");
  Sql("UPDATE GROUPS_USERS SET CAPTION = 'Другой' WHERE UID = 10");
  Sql("UPDATE GROUPS_BASES SET CAPTION = 'Другой' WHERE UID = 100");
  engine_ = std::make_unique<TEngine>(*pool_, Options());
  Start();
  ExpectLoginCurrent("second");
}

}  // namespace
}  // namespace talvenor::store::testing

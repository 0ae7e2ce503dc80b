#include "server/store/store_copy.h"

#include <soci/soci.h>

#include <map>

#include "server/store/schema.h"
#include "server/store/sql_rows.h"
#include "tables_fixture.h"

namespace talvenor::store::testing {
namespace {

using TTables = std::map<std::string, TDataSet>;

class StoreCopy : public TablesFixture {
 protected:
  void SetUp() override {
    TablesFixture::SetUp();
    // What a store holds besides the fixture's users and IBs: dates with their
    // milliseconds, message bytes of every kind, the server's own bookkeeping.
    Sql("UPDATE USERS SET BORN = '1980-05-06 07:08:09.010', LAST_ENTER = '2026-12-01 "
        "08:00:00.999' WHERE UID = 2");
    Sql("UPDATE BASES SET LOCKED = 1, LOCKED_DATE = '2026-01-02 03:04:05.006', LOCKED_TEXT = "
        "'Закрыта \"на\" ремонт' WHERE UID = 11");
    Sql("INSERT INTO UID_MARKS (TABLE_NAME, LAST_UID) VALUES ('USERS', 40), ('BASES', 90)");
    Sql("INSERT INTO TICKET_GENS (UID, GEN) VALUES (2, 3)");
    const std::string texts[] = {"Привет", std::string("\0нуль\xff\x01", 9), "😀 [b]x[/b]", ""};
    TDBConnection c(*pool_);
    const TDialect d = DialectOf(*c);
    int uid = 10;
    for (const std::string& text : texts) {
      TSqlParams p;
      const std::string id = p.AddInteger(uid += 7);  // numbers with gaps, as after deletions
      const std::string bytes = BytesParamExpr(d, p.AddBytes(d, text));
      soci::statement st(*c);
      st.alloc();
      st.prepare("INSERT INTO MESSAGES (UID, CREATED, SENDER_UID, TO_UID, TEXT) VALUES (" + id +
                 ", '2026-12-18 10:00:00.001', 1, 2, " + bytes + ")");
      p.BindTo(st);
      st.define_and_bind();
      st.execute(true);
    }
    *c << "INSERT INTO MESSAGES (UID, SENDER_UID, TO_UID) VALUES (50, -1, 2)";
  }

  // Every table as the store's own reader gives it back, in key order.
  static TTables Tables(TDBPool& pool) {
    TTables out;
    TDBConnection c(pool);
    const TDialect d = DialectOf(*c);
    for (const TTableDef* t : StoredTables()) {
      TDataSet ds;
      ds.Fields = FieldDefsOf(*t);
      std::string columns;
      for (const TColumnDef& col : t->Columns)
        columns += (columns.empty() ? "" : ", ") + SelectExpr(d, col.Kind, col.Name);
      TSqlParams none;
      ReadRows(*c,
               "SELECT " + columns + " FROM " + std::string(t->Name) + " ORDER BY " +
                   std::string(t->Columns[0].Name),
               none, ds);
      out[std::string(t->Name)] = std::move(ds);
    }
    return out;
  }

  // A new store of the other kind than the run's: SQLite when the run is on PostgreSQL.
  TDBSettings OtherKind(const char* file) {
    TDBSettings s = SqliteSettings();
    s.Database = (dir_ / file).string();
    return s;
  }
};

TEST_F(StoreCopy, EveryTableArrivesExactlyInAnotherKindAndBack) {
  const TTables before = Tables(*pool_);
  ASSERT_EQ(before.at("MESSAGES").RowCount(), 5u);

  TDBPool other(OtherKind("copy.sqlite"));
  const std::vector<TCopiedTable> counts = CopyStore(*pool_, other);
  ASSERT_EQ(counts.size(), StoredTables().size());
  for (const TCopiedTable& t : counts) EXPECT_EQ(t.Rows, before.at(t.Name).RowCount()) << t.Name;
  EXPECT_EQ(Tables(other), before);

  TDBPool back(TestStoreSettings("back.sqlite"));
  CopyStore(other, back);
  EXPECT_EQ(Tables(back), before);
  EXPECT_EQ(Tables(*pool_), before);  // the source is only read

  // The copy numbers new rows past the copied ones, as the source would.
  TDBConnection c(back);
  *c << "INSERT INTO MESSAGES (SENDER_UID, TO_UID) VALUES (1, 2)";
  *c << "INSERT INTO USERS_BASES (USER_UID, BASE_UID) VALUES (2, 10)";
  int message = 0, assignment = 0;
  *c << "SELECT MAX(UID) FROM MESSAGES", soci::into(message);
  *c << "SELECT MAX(PKEY) FROM USERS_BASES", soci::into(assignment);
  EXPECT_EQ(message, 51);
  EXPECT_EQ(assignment, 6);
}

TEST_F(StoreCopy, AStoreThatExistsIsRefusedAndAFailedCopyLeavesNoStore) {
  const TDBSettings existing = OtherKind("existing.sqlite");
  auto made = MakeStore(existing);
  TDBPool target(existing);
  try {
    CopyStore(*pool_, target);
    ADD_FAILURE() << "an existing store was written over";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), kStoreExistsMessage + existing.Database);
  }
  EXPECT_EQ(Tables(*made).at("USERS").RowCount(), 1u);  // still only its own first user

  if (OnPostgres()) {
    // A PostgreSQL target that already has tables is refused the same way.
    TDBSettings pg = TestStoreSettings();
    auto pg_made = MakeStore(pg);
    TDBPool pg_target(pg);
    EXPECT_THROW(CopyStore(*pool_, pg_target), std::runtime_error);
    return;
  }
  // A value the target cannot take ends the copy, and the half-made file goes.
  Sql("UPDATE USERS SET BORN = 'вчера' WHERE UID = 3");
  TDBPool failing(OtherKind("failing.sqlite"));
  try {
    CopyStore(*pool_, failing);
    ADD_FAILURE() << "a damaged date was copied";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("USERS, column BORN"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(fs::exists(dir_ / "failing.sqlite"));
}

}  // namespace
}  // namespace talvenor::store::testing

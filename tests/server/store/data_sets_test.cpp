#include "server/store/data_sets.h"

#include <regex>

#include "server/store/schema.h"
#include "tables_fixture.h"

namespace talvenor::store::testing {
namespace {

using StoreDataSets = TablesFixture;

// The field definitions sent to clients follow the tables that the creation script makes.
TEST_F(StoreDataSets, SchemaListsMatchTheCreationScript) {
  if (OnPostgres()) GTEST_SKIP() << "SQLite's catalogue; PostgreSQL's has a test of its own";
  TDBConnection c(*pool_);
  for (const TTableDef* t : AllTables()) {
    const std::string table(t->Name);
    SCOPED_TRACE(table);
    std::string create;
    *c << "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = :n", soci::use(table),
        soci::into(create);
    const bool autoinc = create.find("AUTOINCREMENT") != std::string::npos;

    std::string name, type, dflt;
    int notnull_flag = 0, pk_flag = 0;
    soci::indicator i_dflt = soci::i_ok;
    soci::statement st = (c->prepare << "SELECT name, type, \"notnull\", dflt_value, pk FROM "
                                        "pragma_table_info(:t) ORDER BY cid",
                          soci::use(table), soci::into(name), soci::into(type),
                          soci::into(notnull_flag), soci::into(dflt, i_dflt), soci::into(pk_flag));
    st.execute();
    size_t i = 0;
    while (st.fetch()) {
      ASSERT_LT(i, t->Columns.size());
      const TColumnDef& col = t->Columns[i++];
      EXPECT_EQ(col.Name, name);
      const bool notnull = notnull_flag != 0;
      const bool has_default = i_dflt == soci::i_ok;
      const bool pk = pk_flag != 0;
      EXPECT_EQ(col.Required, notnull && !has_default && !(pk && autoinc)) << name;
      std::smatch m;
      if (std::regex_match(type, m, std::regex(R"(VARCHAR\((\d+)\))"))) {
        EXPECT_EQ(col.Kind, TValueKind::Text) << name;
        EXPECT_EQ(col.Size, std::stoi(m[1])) << name;
      } else {
        const std::map<std::string, TValueKind> kinds = {{"INTEGER", TValueKind::Integer},
                                                         {"BOOLEAN", TValueKind::Boolean},
                                                         {"DATETIME", TValueKind::DateTime},
                                                         {"BLOB", TValueKind::Bytes}};
        ASSERT_TRUE(kinds.contains(type)) << type;
        EXPECT_EQ(col.Kind, kinds.at(type)) << name;
      }
    }
    EXPECT_EQ(i, t->Columns.size());
  }
}

// The same for the PostgreSQL script, read from its catalogue.
TEST_F(StoreDataSets, SchemaListsMatchThePostgresCreationScript) {
  if (!OnPostgres()) GTEST_SKIP() << "runs on a PostgreSQL store";
  TDBConnection c(*pool_);
  for (const TTableDef* t : AllTables()) {
    const std::string table(t->Name);
    SCOPED_TRACE(table);
    std::string name, type, nullable, identity;
    int size = 0;
    std::string dflt;
    soci::indicator i_dflt = soci::i_ok, i_size = soci::i_ok;
    soci::statement st =
        (c->prepare << "SELECT upper(column_name), data_type, character_maximum_length, "
                       "is_nullable, column_default, is_identity FROM information_schema.columns "
                       "WHERE table_schema = current_schema() AND table_name = lower(:t) "
                       "ORDER BY ordinal_position",
         soci::use(table), soci::into(name), soci::into(type), soci::into(size, i_size),
         soci::into(nullable), soci::into(dflt, i_dflt), soci::into(identity));
    st.execute();
    size_t i = 0;
    while (st.fetch()) {
      ASSERT_LT(i, t->Columns.size());
      const TColumnDef& col = t->Columns[i++];
      EXPECT_EQ(col.Name, name);
      const bool required = nullable == "NO" && i_dflt != soci::i_ok && identity != "YES";
      EXPECT_EQ(col.Required, required) << name;
      const std::map<std::string, TValueKind> kinds = {
          {"character varying", TValueKind::Text},
          {"integer", TValueKind::Integer},
          {"smallint", TValueKind::Boolean},
          {"timestamp without time zone", TValueKind::DateTime},
          {"bytea", TValueKind::Bytes}};
      ASSERT_TRUE(kinds.contains(type)) << type;
      EXPECT_EQ(col.Kind, kinds.at(type)) << name;
      if (col.Kind == TValueKind::Text) EXPECT_EQ(col.Size, size) << name;
    }
    EXPECT_EQ(i, t->Columns.size());
  }
}

TEST_F(StoreDataSets, BuildersCarryTheSchemaFieldsAndTheirOrders) {
  Sql("UPDATE USERS SET BORN = '1980-05-06 07:08:09.010' WHERE UID = 2");
  Sql("UPDATE BASES SET SHOWING = 0 WHERE UID = 13");
  TDBConnection c(*pool_);

  const TDataSet users = BuildUsers(*c);
  EXPECT_EQ(users.Fields, FieldDefsOf(kUsersTable));
  EXPECT_EQ(Column(users, "LOGIN"), (std::vector<std::string>{"admin", "bases", "chat", "onec"}));
  for (size_t r = 0; r < users.RowCount(); ++r) {
    EXPECT_EQ(users.Cell(r, "PASS").Kind(), TValueKind::Text);
    EXPECT_EQ(users.Cell(r, "PASS").AsText(), "");
  }
  EXPECT_EQ(users.Cell(2, "BORN").AsDateTime(), TDateTime::FromParts(1980, 5, 6, 7, 8, 9, 10));
  EXPECT_TRUE(users.Cell(2, "LAST_ENTER").IsNull());
  EXPECT_EQ(users.Cell(0, "ROLE_ADMIN_USERS").Kind(), TValueKind::Boolean);
  EXPECT_TRUE(users.Cell(0, "ROLE_ADMIN_USERS").AsBoolean());

  // Visible IBs only, by PATH (NULL first) then CAPTION.
  const TDataSet own = BuildOwnBases(*c, 3);
  std::vector<TFieldDef> own_fields = FieldDefsOf(kUsersBasesTable);
  for (const TFieldDef& f : FieldDefsOf(kBasesTable)) own_fields.push_back(f);
  EXPECT_EQ(own.Fields, own_fields);
  EXPECT_EQ(Column(own, "BASE_UID"), (std::vector<std::string>{"12", "11", "10"}));
  EXPECT_EQ(Column(own, "CAPTION"),
            (std::vector<std::string>{"Архив 2010", "Бухгалтерия", "Корень"}));
  EXPECT_EQ(BuildOwnBases(*c, 4).RowCount(), 0u);

  const TDataSet bases = BuildBases(*c);
  EXPECT_EQ(bases.Fields, FieldDefsOf(kBasesTable));
  EXPECT_EQ(Column(bases, "UID"), (std::vector<std::string>{"10", "11", "12", "13"}));
  EXPECT_EQ(Column(BuildBaseFolders(*c), "UID"), (std::vector<std::string>{"101", "100", "200"}));
  EXPECT_EQ(Column(BuildUserFolders(*c), "UID"), (std::vector<std::string>{"11", "10"}));

  const TDataSet ub = BuildAssignments(*c);
  EXPECT_EQ(ub.Fields, FieldDefsOf(kUsersBasesTable));
  EXPECT_EQ(Column(ub, "PKEY"), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
}

TEST_F(StoreDataSets, LoginResultCarriesTheDataSetsOfTheUsersRights) {
  InstallLoginDataSets(*engine_);
  struct Case {
    const char* login;
    const char* password;
    std::vector<std::string> present;
  };
  const std::vector<std::string> all = {"1c", "users", "gusers", "bases", "gbases", "usersbases"};
  for (const Case& c : {Case{"admin", kAdminPassword, all}, Case{"chat", "x", {"users", "gusers"}},
                        Case{"onec", "", {"1c"}}, Case{"bases", "", all}}) {
    SCOPED_TRACE(c.login);
    TRecord r;
    r = Login(c.login, c.password, std::string("s-") + c.login);
    for (const std::string& key : all) {
      const bool want = std::find(c.present.begin(), c.present.end(), key) != c.present.end();
      ASSERT_EQ(r.Has(key), want) << key;
      if (want) {
        EXPECT_EQ(r.Get(key).Kind(), TValueKind::DataSet) << key;
      }
    }
    if (r.Has("1c")) {
      const std::map<std::string, size_t> own = {{"admin", 0}, {"onec", 4}, {"bases", 1}};
      EXPECT_EQ(r.Get("1c").AsDataSet().RowCount(), own.at(c.login));
    }
  }
}

}  // namespace
}  // namespace talvenor::store::testing

// The directory reader and the import rules against a throwaway slapd holding an AD-like
// company tree: names that a comma, a plus, quotes or Cyrillic would break when taken apart
// by hand, a container larger than one page, only people importable, each login once per
// run, and each way reading can fail.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

#include "client/admin/core/user_import.h"
#include "client/admin/directory/directory_error.h"
#include "client/admin/directory/directory_reader.h"
#include "client/admin/directory/distinguished_name.h"
#include "client/admin/directory/ldap_session.h"
#include "tests/fixtures/slapd_directory.h"

namespace talvenor::client::directory {
namespace {

using test::TSlapd;

class Directory : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { slapd_ = std::make_unique<TSlapd>(); }
  static void TearDownTestSuite() { slapd_.reset(); }

  static TBindSettings Reader() {
    return {slapd_->Uri(), TSlapd::kReader, TSlapd::kReaderPassword, std::chrono::seconds(5)};
  }
  static const TDirectoryEntry* Find(const TDirectoryListing& l, const std::string& caption) {
    for (const TDirectoryEntry& e : l.Entries)
      if (e.Caption == caption) return &e;
    return nullptr;
  }
  // The people of the listed containers, in listing order.
  static std::vector<TDirectoryEntry> People(TDirectoryReader& r, std::initializer_list<std::string> dns) {
    std::vector<TDirectoryEntry> out;
    for (const std::string& dn : dns)
      for (const TDirectoryEntry& e : r.List(dn).Entries)
        if (!e.IsContainer) out.push_back(e);
    return out;
  }

  static std::unique_ptr<TSlapd> slapd_;
};
std::unique_ptr<TSlapd> Directory::slapd_;

const std::string kSales = std::string("ou=Продажи,") + TSlapd::kBase;
const std::string kMoscow = "ou=Москва," + kSales;
const std::string kStore = std::string("ou=Склад,") + TSlapd::kBase;

TEST(DistinguishedNames, ValuesSurviveCommasPlusesQuotesAndCyrillic) {
  const struct {
    const char* Dn;
    const char* Value;
  } cases[] = {
      {"CN=Иванов\\, Иван,OU=Продажи,DC=corp,DC=test", "Иванов, Иван"},
      {"cn=Федоров\\+Федор,ou=x", "Федоров+Федор"},
      {"cn=Anna \\\"Ann\\\" Lee,ou=x", "Anna \"Ann\" Lee"},
      {"cn=a+sn=b,ou=x", "a+b"},
      {"cn=\\D0\\9F\\D1\\91\\D1\\82\\D1\\80,dc=x", "Пётр"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FirstRdnValue(c.Dn).value_or("?"), c.Value) << c.Dn;
    // The relative name alone, as shown, is a name of its own with the same value.
    const std::string rdn = FirstRdn(c.Dn).value_or("?");
    EXPECT_EQ(FirstRdnValue(rdn).value_or("?"), c.Value) << rdn;
  }
  EXPECT_EQ(FirstRdn("cn=Пётр,dc=x").value_or("?"), "cn=Пётр");
  EXPECT_FALSE(FirstRdn("not a dn"));
  EXPECT_FALSE(FirstRdnValue(""));
  // Containment goes by whole relative names, not by the text's tail.
  EXPECT_TRUE(DnWithin("CN=a,OU=Sales,DC=corp", "ou=sales,dc=CORP"));
  EXPECT_TRUE(DnWithin("dc=corp", "DC=corp"));
  EXPECT_FALSE(DnWithin("CN=x\\,OU=Sales", "OU=Sales"));
  EXPECT_FALSE(DnWithin("DC=corp", "OU=Sales,DC=corp"));
}

TEST(DirectoryPlaces, OnlyLoopbackCountsAsThisComputer) {
  for (const char* host : {"localhost", "127.0.0.1", "127.1.2.3", "::1", "[::1]"})
    EXPECT_TRUE(IsLoopbackHost(host)) << host;
  for (const char* host : {"", "dc1.corp.test", "10.0.0.1", "128.0.0.1", "::2", "localhost.evil"})
    EXPECT_FALSE(IsLoopbackHost(host)) << host;
}

TEST_F(Directory, TreeShowsContainersPeopleAndTheRestWithTheirProperties) {
  TLdapSession session(Reader());
  TDirectoryReader reader(session, 10);
  EXPECT_EQ(reader.Domains(), std::vector<std::string>{TSlapd::kBase});
  EXPECT_EQ(reader.Domains(kSales), std::vector<std::string>{kSales});

  const TDirectoryListing top = reader.List(TSlapd::kBase);
  std::vector<std::string> containers;
  for (const TDirectoryEntry& e : top.Entries)
    if (e.IsContainer) containers.push_back(e.Caption);
  EXPECT_EQ(containers, (std::vector<std::string>{"Service", "Users", "Большой", "Закрытый",
                                                  "Продажи", "Склад"}));

  const TDirectoryListing sales = reader.List(kSales);
  EXPECT_FALSE(sales.Truncated);
  ASSERT_FALSE(sales.Entries.empty());
  EXPECT_TRUE(sales.Entries.front().IsContainer);
  EXPECT_EQ(sales.Entries.front().Caption, "Москва");
  const struct {
    const char* Caption;
    TObjType Type;
    bool Person;
    const char* Sam;
    const char* Phone;
  } expected[] = {
      {"Иванов, Иван", otUser, true, "iivanov", ""},
      {"Anna \"Ann\" Lee", otUser, true, "alee", ""},
      {"Федоров+Федор", otUser, true, "ffedorov", ""},
      {"Смирнов", otUser, true, "asmirnov", "101"},
      {"Продажи-все", otGroup, false, "", ""},
      {"WS-001", otComputer, false, "", ""},
  };
  for (const auto& x : expected) {
    const TDirectoryEntry* e = Find(sales, x.Caption);
    ASSERT_NE(e, nullptr) << x.Caption;
    EXPECT_EQ(e->ObjType, x.Type) << x.Caption;
    EXPECT_EQ(e->IsPerson, x.Person) << x.Caption;
    EXPECT_FALSE(e->IsContainer) << x.Caption;
    if (x.Person) {
      EXPECT_EQ(e->SamAccountName, x.Sam) << x.Caption;
      EXPECT_EQ(e->Phone, x.Phone) << x.Caption;
    }
  }
  EXPECT_EQ(FirstRdnValue(Find(sales, "Иванов, Иван")->Rdn), "Иванов, Иван");
  EXPECT_EQ(Find(sales, "Иванов, Иван")->Email, "iivanov@corp.test");

  // A name read back from the server opens its container; full name, mail and phone when
  // given, the common name and nothing else when not.
  const TDirectoryListing moscow = reader.List(Find(sales, "Москва")->Dn);
  ASSERT_EQ(moscow.Entries.size(), 2u);
  const TDirectoryEntry* petrov = Find(moscow, "Петров Петр");
  ASSERT_NE(petrov, nullptr);
  EXPECT_EQ(petrov->FullName, "Петров Петр Петрович");
  EXPECT_EQ(petrov->Email, "ppetrov@corp.test");
  EXPECT_EQ(petrov->Phone, "+7 495 000-00-01");
  const TDirectoryEntry* sidorova = Find(moscow, "Сидорова");
  ASSERT_NE(sidorova, nullptr);
  EXPECT_EQ(sidorova->FullName, "Сидорова");
  EXPECT_EQ(sidorova->Email, "");
  EXPECT_EQ(sidorova->Phone, "");

  // More than a page: every object, once.
  const TDirectoryListing big = reader.List(TSlapd::kBig);
  EXPECT_FALSE(big.Truncated);
  ASSERT_EQ(big.Entries.size(), 25u);
  EXPECT_EQ(big.Entries.front().Caption, "user00001");
  EXPECT_EQ(big.Entries.back().Caption, "user00025");
}

TEST_F(Directory, EachFailureIsToldAsWhatWentWrong) {
  const auto fault_of = [](const std::function<void()>& f) -> std::optional<TDirectoryFault> {
    try {
      f();
    } catch (const TDirectoryError& e) {
      EXPECT_FALSE(std::string(e.what()).empty());
      return e.Fault;
    }
    return std::nullopt;
  };
  TSlapd down(0);
  const std::string down_uri = down.Uri();
  down.Stop();
  const struct {
    const char* What;
    std::function<void()> Do;
    TDirectoryFault Fault;
  } cases[] = {
      {"wrong password",
       [] { TLdapSession s({slapd_->Uri(), TSlapd::kReader, "wrong", std::chrono::seconds(5)}); },
       TDirectoryFault::BindRefused},
      {"no password",
       [] { TLdapSession s({slapd_->Uri(), TSlapd::kReader, "", std::chrono::seconds(5)}); },
       TDirectoryFault::BindRefused},
      {"no Kerberos ticket",
       [] { TLdapSession s({slapd_->Uri(), "", "", std::chrono::seconds(5)}); },
       TDirectoryFault::BindRefused},
      {"server down",
       [&] { TLdapSession s({down_uri, TSlapd::kReader, TSlapd::kReaderPassword, std::chrono::seconds(5)}); },
       TDirectoryFault::Unreachable},
      {"not an LDAP address",
       [] { TLdapSession s({"http://127.0.0.1/", TSlapd::kReader, "x", std::chrono::seconds(5)}); },
       TDirectoryFault::Other},
      {"unreadable container",
       [] {
         TLdapSession s(Reader());
         TDirectoryReader(s).List(std::string("ou=Закрытый,") + TSlapd::kBase);
       },
       TDirectoryFault::Unreadable},
      {"missing container",
       [] {
         TLdapSession s(Reader());
         TDirectoryReader(s).List(std::string("ou=Нет такого,") + TSlapd::kBase);
       },
       TDirectoryFault::Unreadable},
      {"a base that is no name",
       [] {
         TLdapSession s(Reader());
         TDirectoryReader(s).Domains("not a dn");
       },
       TDirectoryFault::Other},
  };
  for (const auto& c : cases) EXPECT_EQ(fault_of(c.Do), c.Fault) << c.What;

  // A server's size limit keeps what came before it and says it stopped.
  TLdapSession limited({slapd_->Uri(), TSlapd::kLimited, TSlapd::kLimitedPassword, std::chrono::seconds(5)});
  const TDirectoryListing cut = TDirectoryReader(limited, 10).List(TSlapd::kBig);
  EXPECT_TRUE(cut.Truncated);
  EXPECT_GE(cut.Entries.size(), 10u);
  EXPECT_LT(cut.Entries.size(), 25u);
}

TEST_F(Directory, ImportTakesPeopleOnlyEachLoginOnceAndKeepsPasswords) {
  TLdapSession session(Reader());
  TDirectoryReader reader(session);
  // Everything of the three containers, groups and computers included, as a careless
  // selection would give.
  std::vector<TDirectoryEntry> chosen;
  for (const std::string& dn : {kSales, kMoscow, kStore})
    for (const TDirectoryEntry& e : reader.List(dn).Entries)
      if (!e.IsContainer) chosen.push_back(e);

  const struct {
    admin::TLoginSource Source;
    std::vector<std::string> Added;
    std::map<std::string, std::string> Skipped;  // login (or DN) -> the start of the reason
  } cases[] = {
      {admin::TLoginSource::CommonName,
       {"Петров Петр", "Сидорова"},
       {{"Иванов, Иван", "логин содержит не разрешенные"},
        {"Anna \"Ann\" Lee", "логин содержит не разрешенные"},
        {"Федоров+Федор", "логин содержит не разрешенные"},
        {"Продажи-все", "не учетная запись человека"},
        {"WS-001", "не учетная запись человека"}}},
      {admin::TLoginSource::SamAccountName,
       {"iivanov", "alee", "ffedorov", "asmirnov", "asidorova", "bsmirnov"},
       {{"sales-all", "не учетная запись человека"}, {"WS-001$", "не учетная запись человека"}}},
  };
  for (const auto& c : cases) {
    TDataSet users;
    using K = TValueKind;
    for (const auto& [name, kind] :
         {std::pair{"UID", K::Integer}, {"PID", K::Integer}, {"LOGIN", K::Text}, {"PASS", K::Text},
          {"CAPTION", K::Text}, {"PHONE", K::Text}, {"EMAIL", K::Text}, {"BORN", K::DateTime},
          {"ROLE_1C", K::Boolean}, {"ROLE_CHAT", K::Boolean}, {"ROLE_ADMIN_USERS", K::Boolean},
          {"ROLE_ADMIN_BASES", K::Boolean}, {"SHOWING", K::Boolean}})
      users.AddField(name, kind);
    // Existing users in other letter case: one with a password the import must not touch.
    users.Append({3, 0, "СМИРНОВ", "", "Старое имя", "", "", TValue(), false, true, true, false, false});
    users.Append({4, 0, "PPETROV", "", "Петров Петр Петрович", "+7 495 000-00-01", "ppetrov@corp.test"});
    users.TrackChanges = true;

    const admin::TUserImportSummary s = admin::ImportDirectoryUsers(users, chosen, 9, c.Source);
    const auto logins = [](const std::vector<admin::TImportedUser>& v) {
      std::vector<std::string> out;
      for (const auto& u : v) out.push_back(u.Login);
      return out;
    };
    const char* source = admin::LoginSourceWord(c.Source);
    std::vector<std::string> added = logins(s.Added), expected_added = c.Added;
    std::sort(added.begin(), added.end());
    std::sort(expected_added.begin(), expected_added.end());
    EXPECT_EQ(added, expected_added) << source;
    // "PPETROV" differs from Moscow's Петров only in the folder.
    EXPECT_EQ(logins(s.Updated), c.Source == admin::TLoginSource::CommonName
                                     ? std::vector<std::string>{"Смирнов"}
                                     : std::vector<std::string>{"ppetrov"})
        << source;
    for (const auto& [login, reason] : c.Skipped) {
      const auto it = std::find_if(s.Skipped.begin(), s.Skipped.end(),
                                   [&](const auto& u) { return u.Login == login; });
      ASSERT_NE(it, s.Skipped.end()) << source << " " << login;
      EXPECT_TRUE(it->Reason.starts_with(reason)) << source << " " << login << ": " << it->Reason;
    }
    // The second Смирнов (of "Склад") with the common name: once per run.
    if (c.Source == admin::TLoginSource::CommonName) {
      ASSERT_EQ(s.Skipped.size(), c.Skipped.size() + 1);
      EXPECT_NE(s.Skipped.back().Reason.find("уже получил"), std::string::npos);
      EXPECT_EQ(s.Skipped.back().Dn, std::string("cn=Смирнов,") + kStore);
    } else {
      EXPECT_EQ(s.Skipped.size(), c.Skipped.size());
    }

    // Rows: new ones with placeholders, the rights of a new user and no password; an
    // updated one keeps its password and rights and moves to the folder.
    size_t placeholders = 0;
    for (size_t r = 0; r < users.RowCount(); ++r) {
      const int32_t uid = users.Cell(r, "UID").AsInteger();
      if (uid < 0) {
        ++placeholders;
        EXPECT_EQ(users.Cell(r, "PID").AsInteger(), 9);
        EXPECT_TRUE(users.Cell(r, "ROLE_1C").AsBoolean());
        EXPECT_TRUE(users.Cell(r, "ROLE_CHAT").AsBoolean());
        EXPECT_FALSE(users.Cell(r, "ROLE_ADMIN_USERS").AsBoolean());
        EXPECT_TRUE(users.Cell(r, "SHOWING").AsBoolean());
        EXPECT_EQ(users.Cell(r, "PASS").AsText(), "");
      }
    }
    EXPECT_EQ(placeholders, c.Added.size()) << source;
    if (c.Source == admin::TLoginSource::CommonName) {
      EXPECT_EQ(users.Cell(0, "LOGIN").AsText(), "СМИРНОВ");
      EXPECT_EQ(users.Cell(0, "CAPTION").AsText(), "Смирнов");
      EXPECT_EQ(users.Cell(0, "PHONE").AsText(), "101");
      EXPECT_EQ(users.Cell(0, "PID").AsInteger(), 9);
      EXPECT_TRUE(users.Cell(0, "ROLE_ADMIN_USERS").AsBoolean());
    }
    for (const TChange& ch : users.Changes) {
      if (ch.Kind == TChangeKind::Update) {
        EXPECT_EQ(ch.NewRow[3], ch.OldRow[3]) << "the password column of an updated user";
      }
    }

    const std::string text = admin::ImportSummaryText(s);
    EXPECT_TRUE(text.starts_with("Добавлено пользователей: " + std::to_string(c.Added.size()) +
                                 "\r\nОбновлено: 1\r\nБез изменений: 0\r\nПропущено: " +
                                 std::to_string(s.Skipped.size())))
        << text;
    EXPECT_NE(text.find("пароль не задан"), std::string::npos);
  }
}

}  // namespace
}  // namespace talvenor::client::directory

#include "server/store/messages.h"

#include "tables_fixture.h"

namespace talvenor::store::testing {
namespace {

using StoreMessages = TablesFixture;

TDateTime Day(int d, int h = 0, int ms = 0) {
  return TDateTime::FromParts(2024, 1, d, h, 0, 0, ms);
}

TEST_F(StoreMessages, AMessageToAnOfflineUserWaitsForItsNextLogin) {
  StoreMessage(*engine_, "admin", "Chat", Day(1, 10, 5), "Привет");
  // SQLite would keep text given as text; the column's type makes it bytes elsewhere.
  EXPECT_EQ(Count(std::string("SELECT COUNT(*) FROM MESSAGES WHERE SENDER_UID = 1 AND TO_UID = 2 "
                              "AND CREATED = '2024-01-01 10:00:00.005'") +
                  (OnPostgres() ? "" : " AND typeof(TEXT) = 'blob'")),
            1);
  Online({"admin"});
  engine_->Online().Register(2, "chat", "s-chat");
  std::vector<TRecord> pushes = Pushes("chat");
  ASSERT_FALSE(pushes.empty());
  const TRecord& m = pushes.front();
  EXPECT_EQ(PushCommandOf(m), TPushCommand::Chat);
  EXPECT_EQ(m.Get("from").AsText(), "admin");
  EXPECT_EQ(m.Get("text").AsText(), "Привет");
  EXPECT_EQ(m.Get("dt").AsDateTime(), Day(1, 10, 5));
}

TEST_F(StoreMessages, AnUndatedMessageIsDatedByTheServer) {
  Online({"chat"});
  const TDateTime before = TDateTime::Now();
  StoreMessage(*engine_, "admin", "chat", TDateTime(), "без даты");
  const TDateTime after = TDateTime::Now();
  const std::vector<TRecord> pushes = Pushes("chat");
  ASSERT_EQ(pushes.size(), 1u);
  const TDateTime dated = pushes[0].Get("dt").AsDateTime();
  EXPECT_GE(dated, before);
  EXPECT_LE(dated, after);

  // The store holds the same time as the push.
  SendHistory(*engine_, "chat", "admin", "chat", NoDateRangeMark(), TDateTime());
  const std::vector<TRecord> history = Pushes("chat");
  ASSERT_EQ(history.size(), 1u);
  const TDataSet& ds = history[0].Get("data").AsDataSet();
  ASSERT_EQ(ds.RowCount(), 1u);
  EXPECT_EQ(ds.Cell(0, "CREATED").AsDateTime(), dated);
}

TEST_F(StoreMessages, UnknownLoginsAreStoredAsMinusOneAndFailuresNameTheRecipient) {
  StoreMessage(*engine_, "admin", "ghost", Day(1), "кому-то");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGES WHERE SENDER_UID = 1 AND TO_UID = -1"), 1);
  EXPECT_FALSE(std::filesystem::exists(engine_->DataFolder() / "-1.msg"));
  // The log tells what happened: kept in the store, delivered to nobody.
  EXPECT_TRUE(log_->Has("\"ghost\" сохранено в базе, но не будет доставлено"));
  EXPECT_FALSE(log_->Has("не сохранено"));

  Sql("DROP TABLE MESSAGES");
  EXPECT_EQ(Error([&] { StoreMessage(*engine_, "admin", "chat", Day(1), "x"); }),
            "Ошибка отправки сообщения пользователю \"chat\"!");
  EXPECT_EQ(Pushes("chat").size(), 0u);
}

TEST_F(StoreMessages, TextBeyondLatinAndCyrillicSurvivesUnchanged) {
  const std::string text =
      "日本語 Ελληνικά עברית 🎉👍🏽 e\xCC\x81 \"'; DROP TABLE MESSAGES; --";
  Online({"chat"});
  StoreMessage(*engine_, "admin", "chat", Day(2), text);
  const std::vector<TRecord> pushes = Pushes("chat");
  ASSERT_EQ(pushes.size(), 1u);
  EXPECT_EQ(pushes[0].Get("text").AsText(), text);

  SendHistory(*engine_, "chat", "admin", "chat", NoDateRangeMark(), TDateTime());
  const std::vector<TRecord> history = Pushes("chat");
  ASSERT_EQ(history.size(), 1u);
  const TDataSet& ds = history[0].Get("data").AsDataSet();
  ASSERT_EQ(ds.RowCount(), 1u);
  EXPECT_EQ(ds.Cell(0, "TEXT").Kind(), TValueKind::Bytes);
  EXPECT_EQ(ds.Cell(0, "TEXT").AsBytes(), text);
}

class StoreHistory : public StoreMessages {
 protected:
  void SetUp() override {
    StoreMessages::SetUp();
    StoreMessage(*engine_, "admin", "chat", Day(1, 10), "1");  // UID 1
    StoreMessage(*engine_, "chat", "admin", Day(2), "2");      // 2
    StoreMessage(*engine_, "admin", "onec", Day(3), "3");      // 3
    StoreMessage(*engine_, "onec", "chat", Day(4), "4");       // 4
    StoreMessage(*engine_, "admin", "ghost", Day(5), "5");     // 5
    Sql("DELETE FROM USERS WHERE UID = 3");                    // onec is gone, its messages stay
    Online({"bases"});
  }
  TRecord Ask(const char* login1, const char* login2, TDateTime start, TDateTime end) {
    SendHistory(*engine_, "bases", login1, login2, start, end);
    std::vector<TRecord> pushes = Pushes("bases");
    EXPECT_EQ(pushes.size(), 1u);
    return pushes.empty() ? TRecord() : pushes[0];
  }
};

TEST_F(StoreHistory, TheMarkSelectsEveryMessageOfTheUserInOrder) {
  const TRecord r = Ask("admin", "", NoDateRangeMark(), TDateTime());
  EXPECT_EQ(PushCommandOf(r), TPushCommand::History);
  EXPECT_EQ(r.Get("login1").AsText(), "admin");
  EXPECT_EQ(r.Get("login2").AsText(), "");
  const TDataSet& ds = r.Get("data").AsDataSet();
  std::vector<std::string> names;
  for (const TFieldDef& f : ds.Fields) names.push_back(f.Name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"UID", "CREATED", "SENDER_UID", "TO_UID", "TEXT",
                                      "login_sender", "caption_sender", "login_to", "caption_to"}));
  EXPECT_EQ(Column(ds, "UID"), (std::vector<std::string>{"1", "2", "3", "5"}));
  EXPECT_EQ(ds.Cell(1, "login_sender").AsText(), "chat");
  EXPECT_EQ(ds.Cell(1, "caption_sender").AsText(), "Чат");
  EXPECT_EQ(ds.Cell(1, "login_to").AsText(), "admin");
  EXPECT_TRUE(ds.Cell(2, "login_to").IsNull());  // the deleted user
  EXPECT_EQ(ds.Cell(0, "CREATED").AsDateTime(), Day(1, 10));
}

TEST_F(StoreHistory, ARangeIncludesBothEndsAndAReversedOneIsEmpty) {
  const TRecord both = Ask("chat", "admin", Day(1, 10), Day(2));
  EXPECT_EQ(Column(both.Get("data").AsDataSet(), "UID"), (std::vector<std::string>{"1", "2"}));
  const TRecord narrow = Ask("chat", "admin", Day(1, 10, 1), Day(2));
  EXPECT_EQ(Column(narrow.Get("data").AsDataSet(), "UID"), (std::vector<std::string>{"2"}));

  const TRecord reversed = Ask("chat", "", Day(5), Day(1));
  EXPECT_EQ(PushCommandOf(reversed), TPushCommand::History);
  EXPECT_EQ(reversed.Get("login1").AsText(), "chat");
  EXPECT_EQ(reversed.Get("data").AsDataSet().RowCount(), 0u);
  EXPECT_EQ(reversed.Get("data").AsDataSet().Fields.size(), 9u);
}

TEST_F(StoreMessages, StatusGoesToTheOthersAndTheUserListSortsWithoutCase) {
  Online({"admin", "chat", "onec"});
  SpreadStatus(*engine_, "CHAT", usBusy);
  for (const char* login : {"admin", "onec"}) {
    const std::vector<TRecord> p = Pushes(login);
    ASSERT_EQ(p.size(), 1u) << login;
    // Presence names a login as the store has it, whatever case the sender typed.
    EXPECT_EQ(p[0], StatusPush(usBusy, "chat"));
  }
  EXPECT_TRUE(Pushes("chat").empty());
  EXPECT_TRUE(Pushes("bases").empty());

  Sql("INSERT INTO USERS (UID, LOGIN, SHOWING) VALUES (7, 'Zed', 1), (8, 'bob', 1), (9, 'Яна', 0)");
  Sql("UPDATE USERS SET SHOWING = 0 WHERE UID = 3");
  engine_->LoadUsers();
  TRecord r;
  ListUsers(*engine_, "1.2.3.4", r);
  EXPECT_EQ(r.Get("users").AsText(), "admin\r\nbases\r\nbob\r\nchat\r\nZed\r\n");
  EXPECT_EQ(r.Get("hidden").AsText(), "onec\r\nЯна\r\n");
  EXPECT_EQ(r.Get("ver").Kind(), TValueKind::String);
  EXPECT_EQ(r.Get("ver").AsText(), "1.2.3.4");
  EXPECT_TRUE(r.Get("autoreg").AsBoolean());
}

}  // namespace
}  // namespace talvenor::store::testing

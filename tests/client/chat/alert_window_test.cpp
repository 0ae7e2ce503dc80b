// The alert window offscreen, fed through the hub as the program does it.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <QMouseEvent>
#include <QTabWidget>
#include <QTest>

#include <filesystem>
#include <random>

#include "client/chat/alert_window.h"
#include "client/chat/chat_page.h"
#include "client/chat/chat_user_tab.h"
#include "client/chat/chat_view.h"
#include "platform/process.h"
#include "tests/client/chat/widgets_support.h"

namespace talvenor::chat {
namespace {

namespace fs = std::filesystem;
using testing::Runs;
using testing::TRun;

// A hub that never signs in, in a temporary folder: its tables, status and alert route are
// what the windows use.
class THubFolder {
 public:
  THubFolder() {
    root_ = fs::temp_directory_path() / ("talvenor-chat-" + std::to_string(std::random_device()()));
    fs::create_directories(root_ / "program");
  }
  ~THubFolder() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  client::TDMOptions Options() const {
    client::TDMOptions o;
    o.Config = {root_ / "TalvenorHost", root_ / "program", root_ / "VardoHost"};
    o.SecretKeyFile = root_ / "secret.key";
    return o;
  }

 private:
  fs::path root_;
};

TDataSet UsersTable(
    std::initializer_list<std::tuple<int32_t, int32_t, const char*, const char*>> rows) {
  TDataSet d;
  for (const char* f : {"UID", "PID"}) d.AddField(f, TValueKind::Integer);
  for (const char* f : {"LOGIN", "CAPTION"}) d.AddField(f, TValueKind::Text);
  for (const auto& [uid, pid, login, caption] : rows) d.Append({uid, pid, login, caption});
  return d;
}

class AlertWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::EnsureApp(); }
  void SetUp() override {
    alert_.SetAnimated(false);
    dm_ = std::make_unique<client::TDM>(folder_.Options(), nullptr, &alert_);
    alert_.SetHub(dm_.get());
  }
  void TearDown() override {
    alert_.CloseAlerts();
    dm_.reset();
  }
  QString Body() const { return alert_.TextView()->document()->toPlainText(); }

  THubFolder folder_;
  TfrmAlert alert_;
  std::unique_ptr<client::TDM> dm_;
};

TEST_F(AlertWindow, NewestFirstWithPaging) {
  dm_->ShowAlertChat("ivanov", "первое", "ivanov");
  EXPECT_TRUE(alert_.isVisible());
  EXPECT_EQ(alert_.windowTitle(), "Сообщения");
  EXPECT_EQ(alert_.size(), QSize(282, 212));
  EXPECT_TRUE(alert_.windowFlags() & Qt::WindowStaysOnTopHint);
  dm_->ShowAlertChat("petrov", "второе", "petrov");
  dm_->ShowAlertChat("sidorov", "третье", "sidorov");
  ASSERT_EQ(alert_.AlertList().size(), 3u);
  EXPECT_EQ(alert_.AlertList()[0].Caption, "sidorov");

  struct Step {
    void (TfrmAlert::*move)();
    QString title, body;
  } steps[] = {
      {nullptr, "sidorov (1/3)", "третье"},
      {&TfrmAlert::Next, "petrov (2/3)", "второе"},
      {&TfrmAlert::Next, "ivanov (3/3)", "первое"},
      {&TfrmAlert::Next, "sidorov (1/3)", "третье"},
      {&TfrmAlert::Previous, "ivanov (3/3)", "первое"},
      {&TfrmAlert::Previous, "petrov (2/3)", "второе"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.title.toStdString());
    if (s.move) (alert_.*s.move)();
    EXPECT_EQ(alert_.TitleText(), s.title);
    EXPECT_EQ(Body(), s.body);
  }
  // Adding keeps the index: the user stays on the notice in view's place.
  dm_->ShowAlertChat("kozlov", "четвёртое", "kozlov");
  EXPECT_EQ(alert_.TitleText(), "sidorov (2/4)");
}

TEST_F(AlertWindow, TextsAreRenderedNeverTrusted) {
  dm_->ShowAlert("Завершение работы...",
                 "<b>Бухгалтерия</b>\r\nИнформационная база заблокирована :) [b]x[/b]");
  EXPECT_EQ(alert_.TitleText(), "Завершение работы... (1/1)");
  // A plain notice is text with its line breaks.
  EXPECT_EQ(Body(), "<b>Бухгалтерия</b>\nИнформационная база заблокирована :) [b]x[/b]");
  for (const TRun& r : Runs(*alert_.TextView()->document())) EXPECT_FALSE(r.Bold);

  dm_->ShowAlertChat(
      "ivanov", "<script>alert(1)</script> [b]жирно[/b] :) [url=javascript:x]y[/url]", "ivanov");
  EXPECT_EQ(alert_.TitleText(), "ivanov (1/2)");
  bool bold = false, smile = false;
  for (const TRun& r : Runs(*alert_.TextView()->document())) {
    EXPECT_TRUE(r.Href.isEmpty());
    bold |= r.Bold && r.Text == "жирно";
    smile |= r.Image == "0";
  }
  EXPECT_TRUE(bold);
  EXPECT_TRUE(smile);
  EXPECT_TRUE(Body().startsWith("<script>alert(1)</script>"));
}

TEST_F(AlertWindow, RepeatedNoticeIsListedOnce) {
  dm_->ShowAlert("До закрытия 60 сек.", "Бухгалтерия\r\nБудет заблокирована");
  dm_->ShowAlert("До закрытия 59 сек.", "Бухгалтерия\r\nБудет заблокирована");
  ASSERT_EQ(alert_.AlertList().size(), 1u);
  EXPECT_EQ(alert_.TitleText(), "До закрытия 59 сек. (1/1)");
  // The same text from another sender, or as the other kind, is another notice.
  dm_->ShowAlertChat("ivanov", "Бухгалтерия\r\nБудет заблокирована", "ivanov");
  dm_->ShowAlertChat("petrov", "Бухгалтерия\r\nБудет заблокирована", "petrov");
  EXPECT_EQ(alert_.AlertList().size(), 3u);
  // An empty text is not listed, and alone it shows nothing.
  dm_->ShowAlert("пусто", "");
  EXPECT_EQ(alert_.AlertList().size(), 3u);
  alert_.CloseAlerts();
  EXPECT_FALSE(alert_.isVisible());
  dm_->ShowAlert("пусто", "");
  EXPECT_FALSE(alert_.isVisible());
  // After closing the list starts afresh.
  dm_->ShowAlert("До закрытия 58 сек.", "Бухгалтерия\r\nБудет заблокирована");
  EXPECT_EQ(alert_.TitleText(), "До закрытия 58 сек. (1/1)");
}

// The hub's lock watch warns through the same window: its countdown is one notice whose
// caption counts down, not a new notice every second.
TEST_F(AlertWindow, LockWatchNoticesArrive) {
  const TDateTime now = TDateTime::FromParts(2026, 3, 2, 12, 0, 0);
  TDataSet own;
  own.AddField("BASE_UID", TValueKind::Integer);
  own.AddField("CAPTION", TValueKind::Text);
  own.AddField("LOCKED", TValueKind::Boolean);
  own.AddField("LOCKED_DATE", TValueKind::DateTime);
  own.AddField("LOCKED_DATE_END", TValueKind::DateTime);
  own.AddField("LOCKED_TEXT", TValueKind::Text);
  own.Append({7, "Бухгалтерия <главная>", true, now.AddMs(30'000), TValue(), "Обновление"});
  dm_->Tables().Replace(client::TTableId::Bases1CTable, std::move(own));
  const pid_t pid = platform::StartProgram({"sleep", "30"}, "/dev/null");
  TRunCommand session;
  session.Handle = pid;
  session.BASE_UID = 7;
  session.NeedLock = true;
  ASSERT_TRUE(dm_->RunCommandList().Add(session));

  dm_->LockWatch().Pass(now);
  dm_->LockWatch().Pass(now.AddMs(1000));
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ASSERT_EQ(alert_.AlertList().size(), 1u);
  EXPECT_EQ(alert_.TitleText(), "До закрытия 29 сек. (1/1)");
  EXPECT_TRUE(Body().startsWith("Бухгалтерия <главная>\nОбновление\n\nНачало блокировки: "))
      << Body().toStdString();
  EXPECT_FALSE(alert_.AlertList()[0].OpenChatDialog);
}

TEST_F(AlertWindow, TimerClosesUnlessAway) {
  dm_->ShowAlert("Уведомление", "текст");
  EXPECT_TRUE(alert_.Timer().isActive());
  EXPECT_EQ(alert_.Timer().interval(), 15000);
  EXPECT_FALSE(alert_.Timer().isSingleShot());

  dm_->ChangeStatus(usWalked);
  alert_.TimerTick();
  EXPECT_TRUE(alert_.isVisible());
  EXPECT_EQ(alert_.AlertList().size(), 1u);
  EXPECT_TRUE(alert_.Timer().isActive());

  dm_->ChangeStatus(usOnline);
  alert_.TimerTick();
  EXPECT_FALSE(alert_.isVisible());
  EXPECT_TRUE(alert_.AlertList().empty());
  EXPECT_FALSE(alert_.Timer().isActive());
}

TEST_F(AlertWindow, SitsInTheCornerOfTheAvailableArea) {
  EXPECT_EQ(TfrmAlert::Placement(QRect(0, 0, 1920, 1040), QSize(282, 212)), QPoint(1638, 828));
  EXPECT_EQ(TfrmAlert::Placement(QRect(0, 30, 1920, 1050), QSize(282, 212)), QPoint(1638, 868));
  EXPECT_EQ(TfrmAlert::Placement(QRect(1920, 0, 1280, 1024), QSize(282, 212)), QPoint(2918, 812));
  dm_->ShowAlert("Уведомление", "текст");
  const QRect area = alert_.screen()->availableGeometry();
  EXPECT_EQ(alert_.pos(), TfrmAlert::Placement(area, alert_.size()));
}

TEST_F(AlertWindow, ClickOnAChatNoticeOpensTheConversation) {
  {
    auto lock = dm_->Tables().LockUsers();
    dm_->Tables().Replace(client::TTableId::GUsersTable, UsersTable({}));
    dm_->Tables().Replace(client::TTableId::UsersTable,
                          UsersTable({{10, 0, "ivanov", "Иванов И.И."}, {11, 0, "petrov", ""}}));
  }
  QTabWidget main;  // the main window's pages
  main.addTab(new QWidget, "1С:Предприятие");
  auto* chat = new TfrChat(*dm_);
  main.addTab(chat, TfrChat::kPageCaption);
  chat->FillUsersTree();
  main.show();
  alert_.SetChat(chat);

  dm_->ShowAlert("Завершение работы...", "база");
  auto press = [&] {
    QWidget* body = alert_.TextView()->viewport();
    QTest::mouseClick(body, Qt::LeftButton, {}, QPoint(10, 10));
  };
  press();
  EXPECT_EQ(main.currentIndex(), 0);
  EXPECT_EQ(chat->ChatPages()->count(), 0);

  dm_->ShowAlertChat("petrov", "привет", "petrov");
  chat->getWindow("ivanov");
  press();
  EXPECT_EQ(main.currentWidget(), chat);
  ASSERT_TRUE(chat->isWindowOpen("petrov"));
  EXPECT_EQ(chat->ChatPages()->currentWidget(), chat->getWindow("petrov"));
  EXPECT_EQ(chat->ChatPages()->tabText(chat->ChatPages()->currentIndex()), "petrov");
  EXPECT_TRUE(alert_.isVisible());  // stays, timer going on
  EXPECT_TRUE(alert_.Timer().isActive());
}

}  // namespace
}  // namespace talvenor::chat

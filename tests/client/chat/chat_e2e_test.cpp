// The chat pages of several hubs against the real talvenor-server on loopback TLS, offscreen:
// presence in the tree, messages between two users (in the tab, or as an alert with its
// sound), a message to a user who signs in later, history, and the group message. And the
// real talvenor-host under a private Xvfb: the chat user's pushed line pops the alert window,
// whose click opens the conversation that the user answers from.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "client/chat/chat_page.h"
#include "client/chat/chat_user_tab.h"
#include "client/chat/conversation_view.h"
#include "client/core/data_module.h"
#include "common/domain.h"
#include "net/pin_store.h"
#include "net/tls.h"
#include "platform/process.h"
#include "tests/client/chat/widgets_support.h"
#include "tests/fixtures/xvfb_display.h"
#include "tests/server/e2e/server_process.h"

namespace talvenor::chat {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::WaitFor;

class TRecordingAlerts : public client::IAlerts {
 public:
  void ShowAlert(const std::string& caption, const std::string& text) override {
    Alerts.push_back(caption + "|" + text);
  }
  void ShowAlertChat(const std::string& caption, const std::string& text,
                     const std::string& sender) override {
    Alerts.push_back(caption + "|" + text + "|" + sender);
  }
  std::vector<std::string> Alerts;
};

// One signed-in user of the chat: a hub, its alerts and sounds, and its chat page on a main
// window's pages beside another page.
struct TChatUser {
  TRecordingAlerts Alerts;
  testing::TRecordingSounds Sounds;
  std::unique_ptr<client::TDM> Hub;
  std::unique_ptr<QTabWidget> Main;
  TfrChat* Page = nullptr;
  QStringList Infos;

  QString Shown(const QString& login) {
    TfrChatUser* tab = Page->isWindowOpen(login) ? Page->getWindow(login) : nullptr;
    return tab ? tab->ChatMsg()->document()->toPlainText() : QString();
  }
  // Types into the conversation with `login` and presses Enter, as the user does.
  void Type(const QString& login, const QString& text) {
    TfrChatUser* tab = Page->getWindow(login);
    tab->memChat()->setPlainText(text);
    QTest::keyClick(tab->memChat(), Qt::Key_Return);
  }
  QTreeWidgetItem* Item(const QString& text) {
    const auto found = Page->ChatTV()->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.front();
  }
};

class ChatE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::EnsureApp(); }
  void SetUp() override {
    root_ =
        fs::temp_directory_path() / ("talvenor-chat-e2e-" + std::to_string(std::random_device()()));
    server_.SetSetting("Settings", "AutoRegUsers", "0");
    server_.CreateStore();
    server_.Start();
  }
  void TearDown() override {
    users_.clear();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  TChatUser& User(const std::string& login, const std::string& password, bool shown = true) {
    auto u = std::make_unique<TChatUser>();
    client::TDMOptions o;
    o.Config = {root_ / login / "TalvenorHost", root_ / "program", root_ / login / "VardoHost"};
    o.SecretKeyFile = root_ / "secret.key";
    o.PollGap = 200ms;
    u->Hub = std::make_unique<client::TDM>(o, nullptr, &u->Alerts);
    u->Hub->Settings().Port = std::to_string(server_.Port());
    TChatUser* raw = u.get();
    QObject::connect(u->Hub.get(), &client::TDM::informationRaised,
                     [raw](QString t) { raw->Infos << t; });
    bool signed_in = false;
    QString error;
    QObject::connect(u->Hub.get(), &client::TDM::signedIn, [&] { signed_in = true; });
    QObject::connect(u->Hub.get(), &client::TDM::errorRaised, [&](QString t) { error = t; });
    u->Hub->SignIn("127.0.0.1", login, password);
    EXPECT_TRUE(WaitFor([&] { return signed_in || !error.isEmpty(); }));
    EXPECT_TRUE(signed_in) << login << ": " << error.toStdString();
    QObject::disconnect(u->Hub.get(), &client::TDM::signedIn, nullptr, nullptr);
    QObject::disconnect(u->Hub.get(), &client::TDM::errorRaised, nullptr, nullptr);
    // As the main window makes it after the sign-in; the tests look at the whole tree.
    u->Hub->Settings().ShowOnlyActiveUsersInChat = false;
    u->Main = std::make_unique<QTabWidget>();
    u->Main->addTab(new QWidget, "1С:Предприятие");
    u->Page = new TfrChat(*u->Hub);
    u->Page->SetSounds(&u->Sounds);
    u->Main->addTab(u->Page, TfrChat::kPageCaption);
    u->Main->setCurrentWidget(u->Page);
    u->Page->FillUsersTree();
    u->Main->resize(900, 600);
    if (shown) u->Main->show();
    users_.push_back(std::move(u));
    return *users_.back();
  }

  // Folders and users written by the administrator's hub, as the user administration does;
  // returns when the server has them.
  void AddCompany(
      client::TDM& admin, std::initializer_list<std::tuple<int32_t, int32_t, const char*>> folders,
      std::initializer_list<std::tuple<int32_t, int32_t, const char*, const char*>> users,
      TRoles roles = {rChat}) {
    client::TClientTables& t = admin.Tables();
    {
      auto lock = t.LockUsers();
      TDataSet& d = t.Table(client::TTableId::GUsersTable);
      for (const auto& [uid, pid, caption] : folders) {
        TRow row(d.Fields.size());
        row[static_cast<size_t>(d.FieldIndex("UID"))] = uid;
        row[static_cast<size_t>(d.FieldIndex("PID"))] = pid;
        row[static_cast<size_t>(d.FieldIndex("CAPTION"))] = caption;
        d.Append(std::move(row));
      }
    }
    admin.PostChanges(client::TTableId::GUsersTable);
    {
      auto lock = t.LockUsers();
      TDataSet& d = t.Table(client::TTableId::UsersTable);
      for (const auto& [uid, pid, login, caption] : users) {
        TRow row(d.Fields.size());
        auto set = [&](const char* f, TValue v) {
          row[static_cast<size_t>(d.FieldIndex(f))] = std::move(v);
        };
        set("UID", uid);
        set("PID", pid);
        set("LOGIN", login);
        set("CAPTION", caption);
        set("PASS", std::string("p-") + login);
        set("SHOWING", true);
        for (TRole r : {r1C, rChat, rAdminUsers, rAdminBases}) set(RoleColumn(r), roles.Has(r));
        d.Append(std::move(row));
      }
    }
    admin.PostChanges(client::TTableId::UsersTable);
    test::TTestClient c(server_.Port(), std::make_shared<net::TMemoryPinStore>());
    const std::string last = std::get<2>(*(users.end() - 1));
    ASSERT_TRUE(WaitFor([&] {
      const net::TCallResult r = c.Call("UserList");
      return r.Ok() &&
             r.Value.AsRecord().Get("users").AsText().find(last + "\r\n") != std::string::npos;
    }));
  }

  fs::path root_;
  test::TServerProcess server_;
  std::vector<std::unique_ptr<TChatUser>> users_;
};

TEST_F(ChatE2E, TwoUsersChatThroughTheServer) {
  TChatUser& admin = User("admin", test::kAdminPassword);
  AddCompany(*admin.Hub, {{2, 0, "Бухгалтерия"}},
             {{10, 2, "ivanov", "Иванов И.И."}, {11, 2, "petrov", "Петров П.П."}});
  ASSERT_TRUE(WaitFor([&] { return admin.Item("Иванов И.И. (ivanov)") != nullptr; }));
  EXPECT_EQ(admin.Page->PanUsers()->text(), "В сети: 0 из 2");

  TChatUser& ivanov = User("ivanov", "p-ivanov");
  ASSERT_TRUE(WaitFor([&] { return admin.Page->PanUsers()->text() == "В сети: 1 из 2"; }));
  EXPECT_EQ(admin.Item("Иванов И.И. (ivanov)")->data(0, TfrChat::kImageRole).toInt(), ciUserOnline);
  EXPECT_EQ(admin.Item("Петров П.П. (petrov)")->data(0, TfrChat::kImageRole).toInt(),
            ciUserOffline);
  // ivanov's tree has the administrator, and not ivanov himself.
  ASSERT_TRUE(WaitFor([&] { return ivanov.Item("Администратор (admin)") != nullptr; }));
  EXPECT_EQ(ivanov.Item("Иванов И.И. (ivanov)"), nullptr);

  // The administrator's conversation with ivanov is in front: the line shows, no alert.
  admin.Page->getWindow("ivanov");
  ivanov.Type("admin", "Добрый день! [b]Вопрос[/b] :)");
  EXPECT_TRUE(ivanov.Shown("admin").contains("Добрый день! Вопрос"));
  EXPECT_EQ(ivanov.Sounds.Played, std::vector<TChatSound>{TChatSound::MsgSend});
  ASSERT_TRUE(WaitFor([&] { return admin.Shown("ivanov").contains("Добрый день! Вопрос"); }));
  EXPECT_TRUE(admin.Alerts.Alerts.empty());
  EXPECT_TRUE(admin.Sounds.Played.empty());

  // Another page in front: the line still lands in its tab, and it alerts with a sound.
  admin.Main->setCurrentIndex(0);
  ivanov.Type("admin", "Вы здесь?");
  ASSERT_TRUE(WaitFor([&] { return admin.Shown("ivanov").contains("Вы здесь?"); }));
  // Headed by the full name, as the tab and the history are; the login opens the tab.
  EXPECT_EQ(admin.Alerts.Alerts, std::vector<std::string>{"Иванов И.И.|Вы здесь?\r\n|ivanov"});
  EXPECT_TRUE(admin.Shown("ivanov").contains("Иванов И.И. ("));
  EXPECT_EQ(admin.Sounds.Played, std::vector<TChatSound>{TChatSound::MsgIn});

  // The answer comes back the same way.
  admin.Main->setCurrentWidget(admin.Page);
  admin.Type("ivanov", "Да, слушаю");
  ASSERT_TRUE(WaitFor([&] { return ivanov.Shown("admin").contains("Да, слушаю"); }));
  EXPECT_TRUE(ivanov.Alerts.Alerts.empty());

  // The history of the conversation, in order, replaces what the tab showed: live lines are
  // headed by logins, history by captions.
  ivanov.Page->getWindow("admin")->AskHistory(TfrChatUser::THistoryRange::All);
  ASSERT_TRUE(WaitFor([&] { return ivanov.Shown("admin").contains("Иванов И.И. ("); }));
  const QString history = ivanov.Shown("admin");
  const auto a = history.indexOf("Добрый день!"), b = history.indexOf("Вы здесь?"),
             c = history.indexOf("Да, слушаю");
  EXPECT_TRUE(a >= 0 && a < b && b < c) << history.toStdString();
  EXPECT_FALSE(history.contains("ivanov (")) << history.toStdString();
  EXPECT_EQ(ivanov.Page->getWindow("admin")->ChatMsg()->Held(), 3u);

  // Presence: busy shows in the tree and on the tab; signing out takes ivanov offline.
  ivanov.Hub->ChangeStatus(usBusy);
  ASSERT_TRUE(WaitFor([&] {
    return admin.Item("Иванов И.И. (ivanov)")->data(0, TfrChat::kImageRole).toInt() == ciUserBusy;
  }));
  EXPECT_EQ(admin.Page->TabImage("ivanov"), ciUserBusy);
  admin.Page->SetShowOnlyActive(true);
  EXPECT_EQ(admin.Item("Петров П.П. (petrov)"), nullptr);
  ASSERT_NE(admin.Item("Иванов И.И. (ivanov)"), nullptr);
  ivanov.Hub->Logout(true);
  ASSERT_TRUE(WaitFor([&] { return admin.Item("Иванов И.И. (ivanov)") == nullptr; }));
  EXPECT_EQ(admin.Item("Бухгалтерия"), nullptr) << "a folder left without shown users goes";
  EXPECT_EQ(admin.Page->PanUsers()->text(), "В сети: 0 из 2");
  EXPECT_EQ(admin.Page->TabImage("ivanov"), ciUserOffline);
}

TEST_F(ChatE2E, MessageToAnOfflineUserArrivesAfterSignIn) {
  TChatUser& admin = User("admin", test::kAdminPassword);
  AddCompany(*admin.Hub, {}, {{10, 0, "petrov", "Петров П.П."}});
  ASSERT_TRUE(WaitFor([&] { return admin.Item("Петров П.П. (petrov)") != nullptr; }));
  admin.Type("petrov", "Зайдите, когда появитесь");
  EXPECT_TRUE(admin.Shown("petrov").contains("Зайдите, когда появитесь"));
  EXPECT_TRUE(admin.Alerts.Alerts.empty()) << "the server takes it for later";

  // petrov's main window is still hidden in the tray: the line alerts.
  TChatUser& petrov = User("petrov", "p-petrov", false);
  ASSERT_TRUE(WaitFor([&] { return petrov.Page->isWindowOpen("admin"); }));
  EXPECT_TRUE(petrov.Shown("admin").contains("Зайдите, когда появитесь"));
  EXPECT_EQ(petrov.Alerts.Alerts,
            std::vector<std::string>{"Администратор|Зайдите, когда появитесь\r\n|admin"});
  EXPECT_EQ(petrov.Sounds.Played, std::vector<TChatSound>{TChatSound::MsgIn});
}

TEST_F(ChatE2E, GroupMessageToAFolder) {
  TChatUser& admin = User("admin", test::kAdminPassword);
  AddCompany(*admin.Hub, {{2, 0, "Отдел"}, {3, 2, "Группа"}},
             {{10, 2, "ivanov", "Иванов"},
              {11, 2, "petrov", "Петров"},
              {12, 2, "sidorov", "Сидоров"},
              {13, 3, "kozlov", "Козлов"}});
  TChatUser& ivanov = User("ivanov", "p-ivanov");
  TChatUser& sidorov = User("sidorov", "p-sidorov");
  User("kozlov", "p-kozlov");
  ASSERT_TRUE(WaitFor([&] { return admin.Page->PanUsers()->text() == "В сети: 3 из 4"; }));
  admin.Page->SetAskText([](const QString&, const QString&, const QString&) {
    return std::optional<QString>("Совещание в 15:00");
  });

  admin.Page->SetShowOnlyActive(true);
  admin.Page->ChatTV()->setCurrentItem(admin.Item("Отдел"));
  admin.Page->SendMsgGroup();
  EXPECT_EQ(admin.Infos, QStringList{"Сообщение отправлено 2 пользователям"});
  ASSERT_TRUE(WaitFor([&] { return ivanov.Shown("admin").contains("Совещание в 15:00"); }));
  ASSERT_TRUE(WaitFor([&] { return sidorov.Shown("admin").contains("Совещание в 15:00"); }));
  EXPECT_TRUE(admin.Page->isWindowOpen("ivanov"));
  EXPECT_FALSE(admin.Page->isWindowOpen("petrov"));
  EXPECT_FALSE(admin.Page->isWindowOpen("kozlov")) << "members of sub-folders get nothing";

  admin.Page->SetShowOnlyActive(false);
  admin.Page->ChatTV()->setCurrentItem(admin.Item("Отдел"));
  admin.Page->SendMsgGroup();
  EXPECT_EQ(admin.Infos.back(), "Сообщение отправлено 3 пользователям");
  EXPECT_TRUE(admin.Page->isWindowOpen("petrov"));
}

}  // namespace
}  // namespace talvenor::chat

namespace talvenor::chat {
namespace {

// xdotool on `display`; its standard output, empty when it failed.
std::string Xdo(const std::string& display, std::vector<std::string> args) {
  args.insert(args.begin(), {"env", "DISPLAY=" + display, "xdotool"});
  const platform::TProcessResult r = platform::RunProgram(args);
  return r.ExitCode == 0 ? r.Output : std::string();
}

TEST_F(ChatE2E, TheProgramAlertsALineAndAnswersFromTheAlert) {
  test::TXvfbDisplay x;
  if (x.Name().empty()) GTEST_SKIP() << x.Error();
  TChatUser& admin = User("admin", test::kAdminPassword);
  AddCompany(*admin.Hub, {}, {{10, 0, "petrova", "Петрова А.С."}}, {r1C, rChat});

  // petrova's computer: the program signs in by itself to a server it trusts already.
  const fs::path config = root_ / "petrova-config";
  fs::create_directories(config / "TalvenorHost");
  fs::create_directories(root_ / "petrova-runtime");
  fs::permissions(root_ / "petrova-runtime", fs::perms::owner_all);
  net::TFilePinStore(config / "talvenor" / "pins")
      .Save("127.0.0.1:" + std::to_string(server_.Port()),
            net::CertificateFingerprint(server_.Home() / net::kCertFileName));
  std::ofstream(config / "TalvenorHost" / "ConfigHost.ini")
      << "[Server]\nHost=127.0.0.1\nPort=" << server_.Port()
      << "\nUserName=petrova\nPassword=p-petrova\n[Settings]\nAutoLogin=1\nStartWithWindows=0\n";
  const fs::path out = root_ / "petrova.out";
  const pid_t host = platform::StartProgram(
      {(fs::path(TALVENOR_BINARY_DIR) / "client" / "core" / "talvenor-host").string()}, out,
      {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + x.Name(),
       "WAYLAND_DISPLAY=", "XDG_CONFIG_HOME=" + config.string(),
       "XDG_RUNTIME_DIR=" + (root_ / "petrova-runtime").string()});
  struct TEnd {
    pid_t pid;
    ~TEnd() {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  } end{host};
  auto window = [&](const std::string& title) {
    std::string id;
    EXPECT_TRUE(WaitFor([&] {
      id = Xdo(x.Name(), {"search", "--onlyvisible", "--name", title});
      return !id.empty();
    })) << title
        << "\n"
        << test::TServerProcess::Slurp(out);
    return id.substr(0, id.find('\n'));
  };

  // Signed in, the main window shows the 1C page in front of the chat page.
  const std::string main = window("^Talvenor Host [0-9]");
  ASSERT_FALSE(main.empty());
  ASSERT_TRUE(WaitFor([&] { return admin.Item("Петрова А.С. (petrova)") != nullptr; }));
  ASSERT_TRUE(WaitFor([&] {
    return admin.Item("Петрова А.С. (petrova)")->data(0, TfrChat::kImageRole).toInt() ==
           ciUserOnline;
  }));

  // The line reaches the chat page behind it, which pops the alert window.
  admin.Type("petrova", "Зайдите в отчёт");
  const std::string alert = window("^Сообщения$");
  ASSERT_FALSE(alert.empty());

  // A click on the notice brings the conversation forward with the typing in its box. The
  // window slides up from the bottom edge of the screen; it is clicked where it stops.
  const std::string screen = Xdo(x.Name(), {"getdisplaygeometry"});
  ASSERT_NE(screen.find(' '), std::string::npos) << screen;
  const int screen_height = std::stoi(screen.substr(screen.find(' ') + 1));
  int left = 0, top = 0, width = 0, height = 0;
  ASSERT_TRUE(WaitFor([&] {
    const std::string geometry = Xdo(x.Name(), {"getwindowgeometry", "--shell", alert});
    std::smatch m;
    if (!std::regex_search(geometry, m,
                           std::regex("X=(\\d+)\\nY=(\\d+)\\nWIDTH=(\\d+)\\nHEIGHT=(\\d+)")))
      return false;
    left = std::stoi(m[1]);
    top = std::stoi(m[2]);
    width = std::stoi(m[3]);
    height = std::stoi(m[4]);
    return top + height == screen_height;
  })) << "the alert window at "
      << top << " of " << screen_height;
  Xdo(x.Name(), {"mousemove", std::to_string(left + width / 2),
                 std::to_string(top + height * 2 / 3), "click", "1"});
  // No window manager gives the focus; the program has chosen the widget that gets the keys.
  Xdo(x.Name(), {"windowfocus", "--sync", main});
  Xdo(x.Name(), {"type", "--delay", "20", "Ok, seichas"});
  Xdo(x.Name(), {"key", "Return"});
  ASSERT_TRUE(WaitFor([&] { return admin.Shown("petrova").contains("Ok, seichas"); }))
      << admin.Shown("petrova").toStdString() << test::TServerProcess::Slurp(out);
}

}  // namespace
}  // namespace talvenor::chat

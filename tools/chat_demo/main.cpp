// talvenor-chat-demo --port N --password ADMIN-PASSWORD [--shot FOLDER]: the chat windows
// with a demo company, for pictures of them. Signs in to the server on this machine as
// "admin", adds a few users in three folders (unless they exist), signs three of them in
// with hubs of their own and lets them chat with the administrator. Shows the
// administrator's chat page, titled "Talvenor Host: чат" once all that is done, and the
// alert window ("Сообщения") with the messages that arrived while their conversations were
// not in front. ivanov also writes to smirnov, who is not signed in. With --shot the two windows
// are saved as chat-page.png and chat-alert.png in FOLDER and the program ends; otherwise it runs
// until it is closed.

#include <QApplication>
#include <QTabWidget>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/admin/admin_dialogs.h"
#include "client/admin/base_edit_dialog.h"
#include "client/admin/fr_bases.h"
#include "client/admin/fr_users.h"
#include "client/admin/group_add_dialog.h"
#include "client/admin/import_bases_dialog.h"
#include "client/admin/user_edit_dialog.h"
#include "client/chat/alert_window.h"
#include "client/chat/chat_page.h"
#include "client/chat/chat_user_tab.h"
#include "client/chat/conversation_view.h"
#include "client/core/data_module.h"
#include "common/domain.h"

namespace {

namespace fs = std::filesystem;
using namespace talvenor;
using namespace std::chrono_literals;

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit = 30s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

class TDemo {
 public:
  TDemo(uint16_t port, fs::path folder) : port_(port), folder_(std::move(folder)) {}

  std::unique_ptr<client::TDM> Hub(const std::string& name, client::IAlerts* alerts) {
    client::TDMOptions o;
    o.Config = {folder_ / name / "TalvenorHost", folder_ / "program", folder_ / name / "VardoHost"};
    o.SecretKeyFile = folder_ / "secret.key";
    auto hub = std::make_unique<client::TDM>(o, nullptr, alerts);
    hub->Settings().Port = std::to_string(port_);
    return hub;
  }

  // Tries for a while: the server may have been started just before this program.
  bool SignIn(client::TDM& hub, const std::string& login, const std::string& password) {
    QString error;
    for (int attempt = 0; attempt < 40; ++attempt) {
      error.clear();
      bool done = false;
      auto a = QObject::connect(&hub, &client::TDM::signedIn, [&] { done = true; });
      auto b = QObject::connect(&hub, &client::TDM::errorRaised, [&](QString t) { error = t; });
      hub.SignIn("127.0.0.1", login, password);
      WaitFor([&] { return done || !error.isEmpty(); });
      QObject::disconnect(a);
      QObject::disconnect(b);
      if (done) return true;
      hub.Logout();  // no signing in again by itself
      WaitFor([] { return false; }, 1s);
    }
    std::fprintf(stderr, "talvenor-chat-demo: %s cannot sign in: %s\n", login.c_str(),
                 error.toStdString().c_str());
    return false;
  }

 private:
  uint16_t port_;
  fs::path folder_;
};

struct TUser {
  int32_t UID, PID;
  const char *Login, *Caption;
};

constexpr TUser kUsers[] = {
    {10, 2, "ivanov", "Иванов Иван Иванович"}, {11, 2, "petrova", "Петрова Анна Сергеевна"},
    {12, 2, "smirnov", "Смирнов Олег"},        {13, 3, "kozlov", "Козлов Пётр"},
    {14, 3, "orlova", "Орлова Мария"},         {15, 0, "director", "Директор"},
};
constexpr const char* kUserPassword = "Demo-User-1";

// The demo company, written the way the user administration writes it.
void AddCompany(client::TDM& admin) {
  client::TClientTables& t = admin.Tables();
  {
    auto lock = t.LockUsers();
    TDataSet& folders = t.Table(client::TTableId::GUsersTable);
    if (t.Locate(client::TTableId::GUsersTable, "UID", 2)) return;
    for (const auto& [uid, caption] :
         {std::pair{2, "Бухгалтерия"}, std::pair{3, "Склад"}, std::pair{4, "Архив"}}) {
      TRow row(folders.Fields.size());
      row[static_cast<size_t>(folders.FieldIndex("UID"))] = uid;
      row[static_cast<size_t>(folders.FieldIndex("PID"))] = 0;
      row[static_cast<size_t>(folders.FieldIndex("CAPTION"))] = caption;
      folders.Append(std::move(row));
    }
  }
  admin.PostChanges(client::TTableId::GUsersTable);
  {
    auto lock = t.LockUsers();
    TDataSet& users = t.Table(client::TTableId::UsersTable);
    for (const TUser& u : kUsers) {
      TRow row(users.Fields.size());
      auto set = [&](const char* f, TValue v) {
        row[static_cast<size_t>(users.FieldIndex(f))] = std::move(v);
      };
      set("UID", u.UID);
      set("PID", u.PID);
      set("LOGIN", u.Login);
      set("CAPTION", u.Caption);
      set("PASS", kUserPassword);
      set("SHOWING", true);
      for (TRole r : {r1C, rChat, rAdminUsers, rAdminBases}) set(RoleColumn(r), r == rChat);
      users.Append(std::move(row));
    }
  }
  admin.PostChanges(client::TTableId::UsersTable);
}

struct TDemoBase {
  int32_t PID;
  const char* Caption;
  int32_t Type, Place;  // TBaseType; file, server or web
  const char *Where, *Name;
  bool Showing;
};

// The demo company's IBs: two folders, and IBs of several kinds and places.
void AddBases(client::TDM& admin) {
  client::TClientTables& t = admin.Tables();
  const auto post = [&](client::TTableId id, int32_t placeholder) {
    bool done = false;
    int32_t given = 0;
    admin.PostChanges(id, [&](const client::TGivenUids& ids) {
      given = ids.count(placeholder) ? ids.at(placeholder) : 0;
      done = true;
    });
    WaitFor([&] { return done; }, 10s);
    return given;
  };
  std::vector<int32_t> folders;
  for (const char* caption : {"Центральный офис", "Филиалы"}) {
    int32_t placeholder = 0;
    {
      auto lock = t.LockBases();
      TDataSet& ds = t.Table(client::TTableId::GBasesTable);
      placeholder = client::NextPlaceholder(ds);
      TRow row(ds.Fields.size());
      row[static_cast<size_t>(ds.FieldIndex("UID"))] = placeholder;
      row[static_cast<size_t>(ds.FieldIndex("PID"))] = 0;
      row[static_cast<size_t>(ds.FieldIndex("CAPTION"))] = caption;
      ds.Append(std::move(row));
    }
    folders.push_back(post(client::TTableId::GBasesTable, placeholder));
  }
  const TDemoBase bases[] = {
      {folders[0], "Бухгалтерия предприятия", 6, 1, "srv-1c", "buh", true},
      {folders[0], "Зарплата и управление персоналом", 6, 1, "srv-1c", "zup", true},
      {folders[0], "Управление торговлей", 6, 2, "https://1c.example.org/trade", "", true},
      {folders[0], "Бухгалтерия (архив 2019)", 5, 0, "/srv/1c/archive2019", "", false},
      {folders[0], "Регламент работы с базами", 1, 0, "https://example.org/rules.pdf", "", true},
      {folders[1], "Розница: Склад", 6, 1, "srv-1c", "retail", true},
  };
  {
    auto lock = t.LockBases();
    TDataSet& ds = t.Table(client::TTableId::BasesTable);
    for (const TDemoBase& b : bases) {
      TRow row(ds.Fields.size());
      auto set = [&](const char* f, TValue v) {
        row[static_cast<size_t>(ds.FieldIndex(f))] = std::move(v);
      };
      set("UID", client::NextPlaceholder(ds));
      set("PID", b.PID);
      set("CAPTION", b.Caption);
      set("TYPE", b.Type);
      set("SHOWING", b.Showing);
      if (b.Type == 1) {
        set("COMMANDLINE", b.Where);
      } else {
        set(b.Type == 5 ? "P1C_82_TYPE" : "P1C_83_TYPE", b.Place);
        if (b.Place == 0) set("P1C_FILE_DB", b.Where);
        if (b.Place == 1) set("P1C_8_SERVER", b.Where), set("P1C_8_IB", b.Name);
        if (b.Place == 2) set("P1C_8_WEB", b.Where);
      }
      ds.Append(std::move(row));
    }
  }
  post(client::TTableId::BasesTable, 0);
}

// The number the server gave the IB `caption` (0: none).
int32_t BaseUid(client::TDM& admin, const char* caption) {
  auto lock = admin.Tables().LockBases();
  const auto row = admin.Tables().Locate(client::TTableId::BasesTable, "CAPTION", caption);
  return row ? admin.Tables().Table(client::TTableId::BasesTable).Cell(*row, "UID").AsInteger() : 0;
}

// Gives the accounting folder's users the accounting IB, as the user dialog does.
void AssignBases(client::TDM& admin) {
  const int32_t base = BaseUid(admin, "Бухгалтерия предприятия");
  for (const TUser& u : kUsers) {
    if (u.PID != 2 && u.PID != 0) continue;
    TRecord one{{"USER_UID", u.UID}, {"BASE_UID", base}, {"LOGIN", ""},
                {"PASS", ""},        {"AUTOLOGIN", false}, {"PATH", ""},
                {"EXEC_PARAMS", ""}, {"P1C_RUNMODE", 0}};
    admin.SendSetBases(u.UID, TRecord{{"count", 1}, {"0", one}});
  }
  WaitFor([&] {
    auto lock = admin.Tables().LockBases();
    return admin.Tables().Table(client::TTableId::UsersBasesTable).RowCount() >= 4;
  }, 10s);
}

// The administration dialogs as the pages open them, each in a window of its own: an IB,
// a user of the accounting folder with the IB picker, the group assignment and the import.
std::vector<std::unique_ptr<QDialog>> OpenDialogs(client::TDM& admin) {
  std::vector<std::unique_ptr<QDialog>> out;
  auto base = std::make_unique<client::TfrmBaseEdit>(admin);
  base->UID = BaseUid(admin, "Бухгалтерия предприятия");
  base->LoadData();
  auto user = std::make_unique<client::TfrmUserEdit>(admin);
  user->setWindowTitle(QStringLiteral("Изменение пользователя"));
  user->UID = kUsers[0].UID;
  user->LoadData();
  user->AddUserBase->PrepareChoice();
  user->AddUserBase->SelectFolder(2);
  auto group = std::make_unique<client::TfrmGroupAddBasesUsers>(admin);
  auto import = std::make_unique<client::TfrmImportBases>(admin, "Центральный офис", 2);
  out.push_back(std::move(import));
  out.push_back(std::move(group));
  out.push_back(std::move(base));
  out.push_back(std::move(user));
  for (const auto& d : out) d->show();
  // The picker last: it opens over the user dialog.
  static_cast<client::TfrmUserEdit*>(out.back().get())->AddUserBase->show();
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  uint16_t port = 0;
  std::string password;
  QString shot;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "--port") port = static_cast<uint16_t>(std::stoi(argv[i + 1]));
    if (key == "--password") password = argv[i + 1];
    if (key == "--shot") shot = QString::fromLocal8Bit(argv[i + 1]);
  }
  if (port == 0 || password.empty()) {
    std::fputs("Usage: talvenor-chat-demo --port N --password ADMIN-PASSWORD [--shot FOLDER]\n",
               stderr);
    return 2;
  }
  const fs::path folder =
      fs::temp_directory_path() /
      ("talvenor-chat-demo-" + std::to_string(QCoreApplication::applicationPid()));
  TDemo demo(port, folder);

  chat::TfrmAlert alerts;
  auto admin = demo.Hub("admin", &alerts);
  alerts.SetHub(admin.get());
  if (!demo.SignIn(*admin, "admin", password)) return 1;
  // The server sends the users table back to everyone who shows users once it has written
  // the change; only then can the new users sign in.
  int reloads = 0;
  QObject::connect(admin.get(), &client::TDM::usersChanged, [&] { ++reloads; });
  AddCompany(*admin);
  WaitFor([&] { return reloads >= 4; }, 10s);

  // The administrator's IB page in a window of its own, beneath the users page, with the
  // head office chosen and the users of its first IB shown.
  AddBases(*admin);
  AssignBases(*admin);
  // The dialogs first, so that they lie beneath the pages until those are out of the way.
  const std::vector<std::unique_ptr<QDialog>> dialogs = OpenDialogs(*admin);
  client::TBasesPageHooks bases_hooks;
  client::SetBaseDialogs(bases_hooks, *admin);
  client::TUsersPageHooks users_hooks;
  client::SetUserDialogs(users_hooks, *admin);
  auto bases = std::make_unique<client::TfrBases>(*admin, bases_hooks);
  bases->setWindowTitle(QStringLiteral("Talvenor Host: информационные базы"));
  bases->FillBases();
  bases->SelectFolder(2);
  bases->actShowUsers->trigger();
  bases->SelectBase(BaseUid(*admin, "Бухгалтерия предприятия"));
  bases->resize(980, 640);
  bases->show();

  // The administrator's users page in a window of its own, beneath the chat (mapped first),
  // with the accounting folder chosen.
  auto users = std::make_unique<client::TfrUsers>(*admin, users_hooks);
  users->setWindowTitle(QStringLiteral("Talvenor Host: пользователи"));
  users->FillUsers();
  users->SelectFolder(2);
  users->resize(980, 640);
  users->show();

  // The administrator's main window, as far as the chat needs it.
  QTabWidget main;
  // The final title once the conversation is complete: scripts wait for it.
  main.setWindowTitle(QStringLiteral("Talvenor Host: подготовка"));
  main.addTab(new QWidget, QStringLiteral("1С:Предприятие"));
  auto* page = new chat::TfrChat(*admin);
  main.addTab(page, QString::fromUtf8(chat::TfrChat::kPageCaption));
  main.setCurrentWidget(page);
  page->FillUsersTree();
  alerts.SetChat(page);
  main.resize(980, 640);
  main.show();

  auto ivanov = demo.Hub("ivanov", nullptr);
  auto petrova = demo.Hub("petrova", nullptr);
  auto orlova = demo.Hub("orlova", nullptr);
  for (auto& [hub, login] : {std::pair{ivanov.get(), "ivanov"}, std::pair{petrova.get(), "petrova"},
                             std::pair{orlova.get(), "orlova"}})
    if (!demo.SignIn(*hub, login, kUserPassword)) return 1;
  petrova->ChangeStatus(usBusy);
  // For smirnov, who signs in later with the program itself.
  ivanov->SendText("smirnov",
                   "Олег, добрый день! Проверьте, пожалуйста, [b]остатки[/b] "
                   "по складу на 1 марта :)");
  page->actExpand()->trigger();

  // A conversation with some of everything a message can hold.
  chat::TfrChatUser* tab = page->getWindow(QStringLiteral("ivanov"));
  auto lines = [&] { return tab->ChatMsg()->Held(); };
  auto say = [&](client::TDM& from, const char* to, const char* text, size_t expect) {
    from.SendText(to, text);
    WaitFor([&] { return lines() >= expect; });
  };
  say(*ivanov, "admin",
      "Добрый день! Не открывается [b]Бухгалтерия[/b], пишет что база заблокирована :(", 1);
  say(*admin, "ivanov", "Здравствуйте! Сейчас посмотрю.\r\nКакая версия платформы стоит?", 2);
  say(*ivanov, "admin", "8.3.22 :)", 3);
  say(*admin, "ivanov",
      "[quote]база заблокирована[/quote]Блокировку сняли, [i]попробуйте ещё раз[/i]. "
      "Инструкция: [URL=\"https://example.org/help\"]здесь[/URL]",
      4);
  say(*ivanov, "admin", "Всё работает, спасибо! :D *cheer*", 5);
  // A message while another conversation is in front: it alerts. The administrator is
  // away, so the alert stays until the pictures are taken.
  page->ChatPages()->setCurrentWidget(tab);
  admin->ChangeStatus(usWalked);
  orlova->SendText("admin", "Можно вопрос по [b]остаткам[/b] на складе? ;)");
  petrova->SendText("admin", "Отчёт за март готов *question*");
  WaitFor([&] { return alerts.AlertList().size() >= 2; });
  page->ChatPages()->setCurrentWidget(tab);
  WaitFor([] { return false; }, 1s);  // repaints
  main.setWindowTitle(QStringLiteral("Talvenor Host: чат"));

  if (!shot.isEmpty()) {
    const bool ok = main.grab().save(shot + QStringLiteral("/chat-page.png")) &&
                    alerts.grab().save(shot + QStringLiteral("/chat-alert.png")) &&
                    users->grab().save(shot + QStringLiteral("/host-users.png")) &&
                    bases->grab().save(shot + QStringLiteral("/host-bases.png"));
    users.reset();  // before the hub they show
    bases.reset();
    admin.reset();
    std::error_code ec;
    fs::remove_all(folder, ec);
    return ok ? 0 : 1;
  }
  const int rc = app.exec();
  std::error_code ec;
  fs::remove_all(folder, ec);
  return rc;
}

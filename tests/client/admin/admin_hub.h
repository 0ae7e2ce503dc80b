// The set-up the administration window tests share: a QApplication offscreen, the real
// talvenor-server on loopback TLS with a fresh store, and an administrator's hub signed in
// to it; rows written through the hub as the windows write them.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "client/core/data_module.h"
#include "common/program_version.h"
#include "tests/server/e2e/server_process.h"

namespace talvenor::client::test_admin {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit = 30s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QApplication::processEvents();
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// The message box on screen, or null.
inline QMessageBox* OpenBox() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* m = qobject_cast<QMessageBox*>(w); m && m->isVisible()) return m;
  return nullptr;
}

// The text of the message box on screen (and it closed), or nothing.
inline QString TakeBox() {
  QMessageBox* m = OpenBox();
  if (!m) return {};
  const QString text = m->text();
  m->close();
  return text;
}

class AdminHub : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (qApp) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "admin_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
  }
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("talvenor-admin-" + std::to_string(std::random_device()()));
    server_.SetSetting("Settings", "AutoRegUsers", "0");
    server_.CreateStore();
    server_.Start();
    TDMOptions o;
    o.Config = {root_ / "TalvenorHost", root_ / "program", root_ / "VardoHost"};
    o.ProgramFile = root_ / "program" / "talvenor-host";
    o.ClientVersion = ProductVersion();
    o.SecretKeyFile = root_ / "secret.key";
    o.PollGap = 200ms;
    hub_ = std::make_unique<TDM>(std::move(o), nullptr, nullptr);
    hub_->Settings().Port = std::to_string(server_.Port());
    QObject::connect(hub_.get(), &TDM::errorRaised, [this](QString t) { errors_ << t; });
    QObject::connect(hub_.get(), &TDM::signedIn, [this] { signed_in_ = true; });
    hub_->SignIn("127.0.0.1", "admin", test::kAdminPassword);
    ASSERT_TRUE(WaitFor([&] { return signed_in_ || !errors_.isEmpty(); }));
    ASSERT_TRUE(errors_.isEmpty()) << errors_.join("; ").toStdString();
  }
  // Subclasses drop their windows first, then call this.
  void TearDown() override {
    while (!TakeBox().isEmpty()) {
    }
    hub_.reset();
    fs::remove_all(root_);
  }

  // A row sent through the hub as the windows do; the number the server gave it.
  int32_t Insert(TTableId table, std::initializer_list<std::pair<const char*, TValue>> cells) {
    int32_t placeholder = 0;
    {
      auto lock = hub_->Tables().LockFor(table);
      TDataSet& t = hub_->Tables().Table(table);
      TRow row(t.Fields.size());
      placeholder = NextPlaceholder(t);
      row[static_cast<size_t>(t.FieldIndex("UID"))] = placeholder;
      for (const auto& [f, v] : cells) row[static_cast<size_t>(t.FieldIndex(f))] = v;
      t.Append(std::move(row));
    }
    int32_t given = -1;
    hub_->PostChanges(table, [&](const TGivenUids& ids) { given = ids.at(placeholder); });
    EXPECT_TRUE(WaitFor([&] { return given > 0 || !errors_.isEmpty(); }));
    return given;
  }
  int32_t AddBase(const std::string& caption, int32_t folder, bool showing = true) {
    return Insert(TTableId::BasesTable, {{"PID", folder},
                                         {"CAPTION", caption},
                                         {"TYPE", 6},
                                         {"P1C_83_TYPE", 1},
                                         {"P1C_8_SERVER", "srv1c"},
                                         {"P1C_8_IB", "ib_" + std::to_string(folder)},
                                         {"SHOWING", showing}});
  }
  // A user with the chat right (and with `admin` every right), password "p-" + login.
  int32_t AddUser(const std::string& login, int32_t folder = 0, bool admin = false) {
    return Insert(TTableId::UsersTable,
                  {{"PID", folder}, {"LOGIN", login}, {"PASS", "p-" + login}, {"ROLE_1C", true},
                   {"ROLE_CHAT", true}, {"ROLE_ADMIN_USERS", admin},
                   {"ROLE_ADMIN_BASES", admin}, {"SHOWING", true}});
  }
  // Rows of the hub's `table` whose `column` is `value`.
  size_t Count(TTableId table, const char* column, const TValue& value) {
    auto lock = hub_->Tables().LockFor(table);
    const TDataSet& t = hub_->Tables().Table(table);
    size_t n = 0;
    for (size_t r = 0; r < t.RowCount(); ++r) {
      const TValue& c = t.Cell(r, column);
      n += value.Kind() == TValueKind::Integer ? !c.IsNull() && c.AsLargeInt() == value.AsLargeInt()
                                               : c.AsText() == value.AsText();
    }
    return n;
  }
  // A table as another administrator signing in now gets it from the server.
  TDataSet Stored(const char* table) {
    if (checker_uid_ < 0) checker_uid_ = AddUser("checker", 0, true);
    test::TTestClient checker(server_.Port(), std::make_shared<net::TMemoryPinStore>());
    return checker.SignIn("checker", "p-checker").Get(table).AsDataSet();
  }
  static std::optional<TRow> StoredRow(const TDataSet& ds, int32_t uid) {
    for (const TRow& r : ds.Rows)
      if (r[static_cast<size_t>(ds.FieldIndex("UID"))].AsInteger() == uid) return r;
    return std::nullopt;
  }

  fs::path root_;
  test::TServerProcess server_;
  std::unique_ptr<TDM> hub_;
  QStringList errors_;
  bool signed_in_ = false;
  int32_t checker_uid_ = -1;
};

}  // namespace talvenor::client::test_admin

// The settings window bound to the hub's settings: what the controls show, what apply saves
// and does to the autostart entry, and closing with edits not applied.

#include "client/shell/settings_dialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>

#include <array>
#include <fstream>

#include "client/core/autorun.h"
#include "client/core/host_config.h"
#include "client/shell/settings_chat_page.h"
#include "client/shell/settings_connection_page.h"
#include "client/shell/settings_paths_page.h"
#include "client/shell/settings_servers_page.h"
#include "common/secret.h"
#include "tests/client/shell/shell_fixture.h"

namespace talvenor::client {
namespace {

using test::AnswerBox;
using test::WaitUntil;
namespace fs = std::filesystem;

class SettingsWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::EnsureApplication(); }
  void SetUp() override {
    options_ = test::HubOptions(dir_.Path());
    hub_ = std::make_unique<TDM>(options_, nullptr, nullptr);
  }
  THostSettings Saved() const {
    return LoadConfig(options_.Config, TSecretBox(options_.SecretKeyFile));
  }
  bool Autorun() const {
    return fs::exists(AutorunEntryPath(options_.AutostartFolder, options_.ProgramFile));
  }

  test::TTempFolder dir_;
  TDMOptions options_;
  std::unique_ptr<TDM> hub_;
};

void Type(QLineEdit* e, const QString& text) {
  e->selectAll();
  QTest::keyClicks(e, text);
}

TEST_F(SettingsWindowTest, ApplySavesEveryPageAndTheAutostartEntry) {
  hub_->Settings().ServerList = {"srv-a"};
  hub_->ApplySettings();
  ASSERT_TRUE(Autorun()) << "a fresh user starts with the desktop session";

  TfrmSettings w(*hub_);
  w.show();
  QStringList names;
  for (int i = 0; i < w.lstPages->count(); ++i) names << w.lstPages->item(i)->text();
  EXPECT_EQ(names, (QStringList{"Соединение", "Список серверов", "Пути к 1С:Предприятие", "Чат"}));
  EXPECT_EQ(w.lblCaption->text(), QStringLiteral("Соединение"));
  w.lstPages->setCurrentRow(2);
  EXPECT_EQ(w.lblCaption->text(), QStringLiteral("Пути к 1С:Предприятие"));
  EXPECT_EQ(w.pgPages->currentWidget(), w.Paths);

  // What the controls show of a fresh user's settings.
  TSettingsConnectionPage& c = *w.Connection;
  EXPECT_EQ(c.edtHost->text(), QStringLiteral("localhost"));
  EXPECT_EQ(c.edtPort->value(), 11064);
  EXPECT_EQ(c.edtPort->minimum(), 1);
  EXPECT_EQ(c.edtPort->maximum(), 65535);
  EXPECT_EQ(w.Chat->edtIdleMinutes->maximum(), 1440);
  EXPECT_TRUE(c.chkStartWithWindowsMinimize->isEnabled());
  EXPECT_FALSE(w.btnOK->isEnabled());
  EXPECT_FALSE(w.btnApply->isEnabled());

  Type(c.edtHost, QStringLiteral("support.example.org"));
  EXPECT_TRUE(w.btnApply->isEnabled()) << "an edit enables apply";
  c.edtPort->setValue(12000);
  Type(c.edtUserName, QStringLiteral("ivanova"));
  Type(c.edtPassword, QStringLiteral("pass word"));
  c.chkAutoLogin->setChecked(true);
  c.chkStartWithWindows->setChecked(false);
  EXPECT_FALSE(c.chkStartWithWindowsMinimize->isEnabled());
  c.chkShowBasesMiddleMouseClick->setChecked(false);
  w.Servers->memServers->setPlainText(QStringLiteral("srv-b\n\n  srv-c  \n"));
  Type(w.Paths->Boxes[TSettingsPathsPage::k83], QStringLiteral("/opt/own/8.3"));
  Type(w.Paths->Boxes[TSettingsPathsPage::kSnegopat], QStringLiteral("/w/Snegopat.exe"));
  w.Chat->edtIdleMinutes->setValue(30);

  w.btnApply->click();
  EXPECT_FALSE(w.btnApply->isEnabled());
  THostSettings expected = DefaultSettings();
  expected.Server = "support.example.org";
  expected.Port = "12000";
  expected.UserName = "ivanova";
  expected.Password = "pass word";
  expected.AutoLogin = true;
  expected.StartWithWindows = false;
  expected.ShowBasesMiddleMouseClick = false;
  expected.ServerList = {"srv-b", "srv-c"};
  expected.Exe83 = "/opt/own/8.3";
  expected.ExeSnegopat = "/w/Snegopat.exe";
  expected.TimeIddleChatStatusWalked = 30;
  EXPECT_EQ(hub_->Settings(), expected);
  EXPECT_EQ(Saved(), expected);
  EXPECT_FALSE(Autorun()) << "unticking autostart deletes the entry at once";

  // A new window shows what was saved.
  TfrmSettings again(*hub_);
  EXPECT_EQ(again.Connection->edtUserName->text(), QStringLiteral("ivanova"));
  EXPECT_EQ(again.Servers->memServers->toPlainText(), QStringLiteral("srv-b\nsrv-c"));
  EXPECT_EQ(again.Paths->Boxes[TSettingsPathsPage::k83]->text(), QStringLiteral("/opt/own/8.3"));
  EXPECT_FALSE(again.Connection->chkStartWithWindowsMinimize->isEnabled());
}

TEST_F(SettingsWindowTest, ClosingWithEditsAsksWhetherToSave) {
  for (bool save : {false, true}) {
    SCOPED_TRACE(save ? "Yes" : "No");
    TfrmSettings w(*hub_);
    w.show();
    w.Chat->edtIdleMinutes->setValue(save ? 7 : 9);
    w.btnClose->click();
    EXPECT_EQ(AnswerBox(save).Text,
              QStringLiteral("Настройки были изменены. Сохранить изменения?"));
    EXPECT_TRUE(WaitUntil([&] { return !w.isVisible(); }));
    EXPECT_EQ(Saved().TimeIddleChatStatusWalked, save ? 7 : 5) << "only Yes saves";
  }
  // Nothing changed: closing asks nothing.
  TfrmSettings w(*hub_);
  w.show();
  w.btnClose->click();
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(test::OpenBox(), nullptr);
}

TEST_F(SettingsWindowTest, PathsPageShowsDefaultsAndInstalledVersions) {
  // The page looks at this machine; only what it shows for a folder of our own is checked.
  const fs::path opt = dir_.Path() / "opt83";
  for (const char* v : {"8.3.20.1", "8.3.22.1709"}) {
    fs::create_directories(opt / v);
    std::ofstream(opt / v / "1cv8") << "";
  }
  hub_->Settings().Exe83 = opt.string();
  TfrmSettings w(*hub_);
  ASSERT_TRUE(WaitUntil([&] { return !w.Paths->lbl83Versions->text().isEmpty(); }));
  EXPECT_EQ(w.Paths->lbl83Versions->text(),
            QStringLiteral("Установленные версии: 8.3.22.1709, 8.3.20.1"));
  EXPECT_FALSE(w.Paths->Boxes[TSettingsPathsPage::k82]->placeholderText().isEmpty())
      << "an empty box shows the default it stands for";
  EXPECT_TRUE(w.Paths->Boxes[TSettingsPathsPage::kSnegopat]->placeholderText().isEmpty());
}

}  // namespace
}  // namespace talvenor::client

// The sign-in window and the shell against the real talvenor-server on loopback TLS: the
// automatic sign-in, a wrong password, a certificate seen for the first time and a changed
// one, and the way out through Exit.

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>

#include "client/shell/auth_dialog.h"
#include "client/shell/certificate_check.h"
#include "client/shell/host_shell.h"
#include "client/shell/main_window.h"
#include "client/shell/page_registry.h"
#include "net/pin_store.h"
#include "net/tls.h"
#include "tests/client/shell/shell_fixture.h"
#include "tests/server/e2e/server_process.h"

namespace talvenor::client {
namespace {

using test::AnswerBox;
using test::WaitUntil;

class SignInTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::EnsureApplication(); }

  void SetUp() override {
    server_.SetSetting("Settings", "AutoRegUsers", "0");
    server_.CreateStore();
    server_.Start();
    fingerprint_ = net::CertificateFingerprint(server_.Home() / net::kCertFileName);
    server_name_ = "127.0.0.1:" + std::to_string(server_.Port());
  }
  void TearDown() override {
    shell_.reset();
    hub_.reset();
  }

  // A hub and its shell; the shell is started by the test. `pins` decides what this computer
  // trusts already.
  TShell& Shell(std::shared_ptr<net::TPinStore> pins, const std::string& user = "admin",
                bool auto_login = false, THostSwitches switches = {}) {
    shell_.reset();
    hub_.reset();
    TDMOptions o = test::HubOptions(dir_.Path() / std::to_string(++hubs_));
    o.Pins = pins;
    o.FirstContact = net::TFirstContact::Refuse;
    hub_ = std::make_unique<TDM>(o, nullptr, nullptr);
    THostSettings& s = hub_->Settings();
    s.Server = "127.0.0.1";
    s.Port = std::to_string(server_.Port());
    s.UserName = user;
    s.Password = talvenor::test::kAdminPassword;
    s.AutoLogin = auto_login;
    quit_ = -1;
    started_again_ = 0;
    TShellOptions so;
    so.Switches = switches;
    so.Pins = pins;
    so.Quit = [this](int code) { quit_ = code; };
    so.StartAgain = [this] { ++started_again_; };
    shell_ = std::make_unique<TShell>(*hub_, pages_, so);
    return *shell_;
  }
  std::shared_ptr<net::TPinStore> Pinned(const std::string& fingerprint) {
    auto pins = std::make_shared<net::TMemoryPinStore>();
    pins->Save(server_name_, fingerprint);
    return pins;
  }

  talvenor::test::TServerProcess server_;
  test::TTempFolder dir_;
  std::string fingerprint_, server_name_;
  TPageRegistry pages_;
  std::unique_ptr<TDM> hub_;
  std::unique_ptr<TShell> shell_;
  int hubs_ = 0;
  int quit_ = -1;
  int started_again_ = 0;
};

TEST_F(SignInTest, AutomaticSignInOnlyUnderItsConditions) {
  struct {
    const char* Name;
    bool AutoLogin;
    bool StartWaiting;
    const char* User;
    const char* Server;
    bool SignsIn;
    bool FetchesList;
  } cases[] = {
      {"remembered, AutoLogin on", true, false, "admin", "127.0.0.1", true, false},
      {"after a restart", true, true, "admin", "127.0.0.1", false, true},
      {"AutoLogin off", false, false, "admin", "127.0.0.1", false, true},
      {"no user remembered", true, false, "", "127.0.0.1", false, false},
      {"no server remembered", true, false, "admin", "", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    THostSwitches switches;
    switches.StartWaiting = c.StartWaiting;
    Shell(Pinned(fingerprint_), c.User, c.AutoLogin, switches);
    hub_->Settings().Server = c.Server;
    QSignalSpy list(hub_.get(), &TDM::userListReceived);
    QSignalSpy signed_in(hub_.get(), &TDM::signedIn);
    shell_->Start();
    ASSERT_NE(shell_->Auth(), nullptr);
    if (c.SignsIn) {
      ASSERT_TRUE(WaitUntil([&] { return signed_in.count() == 1; }));
      EXPECT_EQ(hub_->Login(), "admin");
      EXPECT_NE(shell_->Main(), nullptr);
      continue;
    }
    if (c.FetchesList) {
      ASSERT_TRUE(WaitUntil([&] { return list.count() == 1; }));
      EXPECT_EQ(shell_->Auth()->cbLogin->itemText(0), QStringLiteral("admin"));
    }
    EXPECT_FALSE(hub_->LoggedIn());
    EXPECT_EQ(signed_in.count(), 0);
    EXPECT_TRUE(shell_->Auth()->isVisible());
  }
}

TEST_F(SignInTest, WrongPasswordThenSignInAndExit) {
  pages_.Register(rChat, [](TDM&, QWidget* parent) { return new QWidget(parent); });
  TShell& shell = Shell(Pinned(fingerprint_));
  shell.Start();
  TfrmAuth* auth = shell.Auth();
  auth->edtPassword->setText(QStringLiteral("admin-pass-1"));
  auth->btnConnect->click();
  EXPECT_EQ(AnswerBox().Text, QStringLiteral("Неверный пароль для пользователя \"admin\"."));
  EXPECT_TRUE(auth->isVisible());
  EXPECT_TRUE(auth->btnConnect->isEnabled());
  EXPECT_FALSE(hub_->LoggedIn());

  auth->edtPassword->setText(QString::fromLatin1(talvenor::test::kAdminPassword));
  auth->btnConnect->click();
  ASSERT_TRUE(WaitUntil([&] { return shell.Main() != nullptr; }));
  EXPECT_EQ(shell.Main()->Pages()->count(), 1) << "the chat page of the registry";
  EXPECT_TRUE(shell.Main()->isVisible());

  // Exit signs out first; the server's reply closes the window and ends the program.
  QSignalSpy ended(hub_.get(), &TDM::sessionEnded);
  shell.Main()->actExit->trigger();
  ASSERT_TRUE(WaitUntil([&] { return quit_ == 0; }));
  EXPECT_EQ(ended.count(), 1);
  EXPECT_EQ(started_again_, 0);
}

TEST_F(SignInTest, ANewCertificateIsShownAndPinnedOnlyWhenAccepted) {
  for (bool accept : {false, true}) {
    SCOPED_TRACE(accept ? "accepted" : "refused");
    auto pins = std::make_shared<net::TMemoryPinStore>();
    TShell& shell = Shell(pins);
    QSignalSpy list(hub_.get(), &TDM::userListReceived);
    shell.Start();
    // The login list is the first call to the server: the certificate is asked about first.
    const test::TSeenBox box = AnswerBox(accept);
    EXPECT_EQ(box.Icon, QMessageBox::Question);
    EXPECT_EQ(box.Text, CertificateQuestion(server_name_, fingerprint_).replace("\r\n", "\n"));
    if (!accept) {
      EXPECT_EQ(pins->Find(server_name_), "");
      shell.Auth()->btnConnect->click();
      AnswerBox(false);  // asked again, refused again
      EXPECT_FALSE(hub_->LoggedIn());
      EXPECT_EQ(pins->Find(server_name_), "");
      EXPECT_EQ(list.count(), 0);
      continue;
    }
    EXPECT_EQ(pins->Find(server_name_), fingerprint_);
    ASSERT_TRUE(WaitUntil([&] { return list.count() == 1; }));
    shell.Auth()->btnConnect->click();
    ASSERT_TRUE(WaitUntil([&] { return hub_->Login() == "admin"; }));
    EXPECT_EQ(test::OpenBox(), nullptr) << "a pinned certificate is not asked about again";
  }
}

TEST_F(SignInTest, AChangedCertificateIsRefusedWithItsText) {
  TShell& shell = Shell(Pinned(std::string(64, '0')));
  shell.Start();
  shell.Auth()->btnConnect->click();
  const test::TSeenBox box = AnswerBox();
  EXPECT_EQ(box.Icon, QMessageBox::Critical);
  EXPECT_TRUE(box.Text.startsWith(
      QString::fromStdString("Сертификат сервера " + server_name_ + " изменился")))
      << box.Text.toStdString();
  EXPECT_TRUE(box.Text.contains(QString::fromStdString(fingerprint_)));
  EXPECT_FALSE(hub_->LoggedIn());
  EXPECT_EQ(shell.Main(), nullptr);
  EXPECT_TRUE(shell.Auth()->isVisible());
}

}  // namespace
}  // namespace talvenor::client

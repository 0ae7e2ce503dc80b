// The window "Журнал действий" offscreen over an administrator's hub signed in to the real
// server: it shows the trail the server wrote, narrows it by kind, and exports what it
// shows as CSV.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include <fstream>
#include <sstream>

#include "client/admin/audit_model.h"
#include "client/admin/audit_window.h"
#include "tests/client/admin/admin_hub.h"

namespace talvenor::client::test_admin {
namespace {

class AuditWindow : public AdminHub {
 protected:
  void TearDown() override {
    delete window_.data();
    AdminHub::TearDown();
  }
  bool WaitAnswer() {
    return WaitFor([&] {
      const QString s = window_->Status()->text();
      return !s.isEmpty() && s != QStringLiteral("Запрос...");
    });
  }
  QPointer<TfrmAudit> window_;
};

TEST_F(AuditWindow, ShowsTheTrailNarrowsItAndExportsIt) {
  AddUser("petrov");
  window_ = OpenAuditWindow(*hub_, nullptr);
  ASSERT_TRUE(WaitAnswer());
  EXPECT_EQ(window_->Status()->text(), QStringLiteral("Записей: 1"));
  const TAuditModel& model = window_->Model();
  ASSERT_EQ(model.rowCount(), 1);
  EXPECT_EQ(model.data(model.index(0, 1)).toString(), QStringLiteral("admin"));
  EXPECT_EQ(model.data(model.index(0, 2)).toString(), QStringLiteral("user.insert"));
  EXPECT_EQ(model.data(model.index(0, 3)).toString(), QStringLiteral("petrov"));
  EXPECT_TRUE(model.data(model.index(0, 5)).toString().contains(QStringLiteral("PASS задан")));
  if (const char* dir = std::getenv("TALVENOR_SCREENSHOT_DIR")) {
    window_->resize(1000, 420);
    window_->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/host-audit.png"));
  }

  // The filters travel as the server's fields; a kind group with no rows shows none.
  window_->Kind()->setCurrentIndex(window_->Kind()->findData(QStringLiteral("desk.")));
  window_->Actor()->setText(QStringLiteral(" admin "));
  const TRecord request = window_->Request();
  EXPECT_EQ(request.Get("kind").AsText(), "desk.");
  EXPECT_EQ(request.Get("actor").AsText(), "admin");
  EXPECT_FALSE(request.Has("target"));
  EXPECT_EQ(request.Get("enddate").AsDateTime().Parts().Second, 59);
  window_->Refresh();
  ASSERT_TRUE(WaitAnswer());
  EXPECT_EQ(window_->Status()->text(), QStringLiteral("Записей: 0"));

  window_->Kind()->setCurrentIndex(0);
  window_->Refresh();
  ASSERT_TRUE(WaitAnswer());
  const fs::path csv = root_ / "audit.csv";
  QString error;
  ASSERT_TRUE(TfrmAudit::WriteCsv(model.Rows(), QString::fromStdString(csv.string()), error));
  std::ifstream in(csv, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str().rfind("\xEF\xBB\xBFВремя,Кто,", 0), 0u) << text.str();
  EXPECT_NE(text.str().find(",admin,user.insert,petrov,"), std::string::npos) << text.str();
  EXPECT_FALSE(TfrmAudit::WriteCsv(model.Rows(), QStringLiteral("/nonexistent/dir/a.csv"), error));
}

}  // namespace
}  // namespace talvenor::client::test_admin

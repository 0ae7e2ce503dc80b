#pragma once
// The settings page "Пути к 1С:Предприятие": where each 1C platform and the configurator
// add-on live. An empty box means the platform's default, shown greyed in the box; under the
// 8.2 and 8.3 folders the page names the versions installed there. What exists on disk is
// looked up off the GUI thread.

#include <QStringList>

#include <array>

#include "client/core/ui_executor.h"
#include "client/shell/settings_page.h"

class QGridLayout;
class QLabel;
class QLineEdit;

namespace talvenor::client {

class TSettingsPathsPage : public TSettingsPage {
  Q_OBJECT

 public:
  explicit TSettingsPathsPage(QWidget* parent = nullptr);
  ~TSettingsPathsPage() override;
  void Load(const THostSettings& s) override;
  void Store(THostSettings& s) const override;

  // 7.7, 8.0, 8.1 (programs), 8.2, 8.3 (installation folders), the add-on.
  enum TBox { k77, k80, k81, k82, k83, kSnegopat, kBoxes };
  std::array<QLineEdit*, kBoxes> Boxes{};
  // The installed versions under the 8.2 and 8.3 folders.
  QLabel* lbl82Versions = nullptr;
  QLabel* lbl83Versions = nullptr;

 signals:
  // The defaults and versions were looked up (after loading and after each edit).
  void lookedUp();

 private:
  QLineEdit* AddBox(QGridLayout* grid, int row, QWidget* caption, bool folder, int max_length);
  void LookUp();

  TUiExecutor ui_;
  uint64_t lookup_ = 0;
};

}  // namespace talvenor::client

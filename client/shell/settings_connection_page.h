#pragma once
// The settings page "Соединение": server, port, remembered user and password, and the
// switches of the program's behaviour.

#include "client/shell/settings_page.h"

class QCheckBox;
class QLineEdit;
class QSpinBox;

namespace talvenor::client {

class TSettingsConnectionPage : public TSettingsPage {
 public:
  explicit TSettingsConnectionPage(QWidget* parent = nullptr);
  void Load(const THostSettings& s) override;
  void Store(THostSettings& s) const override;

  QLineEdit* edtHost = nullptr;
  QSpinBox* edtPort = nullptr;
  QLineEdit* edtUserName = nullptr;
  QLineEdit* edtPassword = nullptr;
  QCheckBox* chkAutoLogin = nullptr;
  QCheckBox* chkMinimizeAfterClose = nullptr;
  QCheckBox* chkMinimizeAfterRun = nullptr;
  QCheckBox* chkStartWithWindows = nullptr;
  QCheckBox* chkStartWithWindowsMinimize = nullptr;
  QCheckBox* chkUseProxy = nullptr;
  QCheckBox* chkShowBasesMiddleMouseClick = nullptr;
};

}  // namespace talvenor::client

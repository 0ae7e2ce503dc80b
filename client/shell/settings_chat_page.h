#pragma once
// The settings page "Чат": the idle minutes before the status "away".

#include "client/shell/settings_page.h"

class QSpinBox;

namespace talvenor::client {

class TSettingsChatPage : public TSettingsPage {
 public:
  explicit TSettingsChatPage(QWidget* parent = nullptr);
  void Load(const THostSettings& s) override;
  void Store(THostSettings& s) const override;

  QSpinBox* edtIdleMinutes = nullptr;
};

}  // namespace talvenor::client

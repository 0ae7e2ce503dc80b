#pragma once
// The settings page "Список серверов": the servers the sign-in window offers, one a line.

#include "client/shell/settings_page.h"

class QPlainTextEdit;

namespace talvenor::client {

class TSettingsServersPage : public TSettingsPage {
 public:
  explicit TSettingsServersPage(QWidget* parent = nullptr);
  void Load(const THostSettings& s) override;
  // Blank lines and blanks around a name are dropped.
  void Store(THostSettings& s) const override;

  QPlainTextEdit* memServers = nullptr;
};

}  // namespace talvenor::client

#pragma once
// A page of the settings window: shows a part of the hub's settings and writes the user's
// edits back. GUI thread.

#include <QWidget>

#include "client/core/host_settings.h"

namespace talvenor::client {

class TSettingsPage : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;
  virtual void Load(const THostSettings& s) = 0;
  virtual void Store(THostSettings& s) const = 0;

 signals:
  // The user changed something on the page.
  void changed();
};

}  // namespace talvenor::client

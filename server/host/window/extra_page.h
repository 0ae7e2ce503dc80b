#pragma once
// The page "Дополнительно" of the settings window: the server's further settings. The
// controls carry the window's own names (object names too).

#include <QWidget>

class QCheckBox;
class QGroupBox;
class QSpinBox;

namespace talvenor {

class TExtraPage : public QWidget {
 public:
  explicit TExtraPage(QWidget* parent = nullptr);

  QGroupBox* grpExtra;
  QCheckBox* chkAutoRegUsers;
  QCheckBox* chkUseLog;
  QCheckBox* chkShowConfigButtons;
  QCheckBox* chkUsePing;
  QSpinBox* edtPort;
  QSpinBox* edtPingInterval;
};

}  // namespace talvenor

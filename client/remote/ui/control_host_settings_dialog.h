#pragma once
// The settings of one remote-control session: view only or control, the host's frame rate
// and colours, and whether layered windows are captured. Asked before a session starts and
// from the session window's tool bar; the caller loads and applies the values
// (control_host_settings.h).

#include <QDialog>

#include "client/remote/control_host_settings.h"

class QCheckBox;
class QComboBox;
class QPushButton;

namespace talvenor::remote {

class TfrmControlHostSettings : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmControlHostSettings(QWidget* parent = nullptr);

  void SetSettings(const TControlHostSettings& s);
  TControlHostSettings Settings() const;

  QComboBox* cbMode = nullptr;
  QComboBox* cbFramePerSec = nullptr;
  QComboBox* cbColor = nullptr;
  QCheckBox* chkCaptureLayeredWindows = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnClose = nullptr;
};

}  // namespace talvenor::remote

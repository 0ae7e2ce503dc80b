#pragma once
// The settings window `TfrmSettings` ("Настройки"): a list of pages on the left, the chosen
// page under its caption, and OK, "Применить", "Закрыть". It edits the hub's settings; apply
// saves them and brings the autostart entry in line. Closing with unapplied edits asks
// whether to keep them. Non-blocking and window-modal; GUI thread.

#include <QDialog>

#include <vector>

class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;

namespace talvenor::client {

class TDM;
class TSettingsPage;
class TSettingsConnectionPage;
class TSettingsServersPage;
class TSettingsPathsPage;
class TSettingsChatPage;

class TfrmSettings : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmSettings(TDM& hub, QWidget* parent = nullptr);

  bool Changed() const { return changed_; }
  // Copies the pages into the hub's settings, saves them and updates the autostart entry;
  // nothing when nothing changed.
  void Apply();

  QListWidget* lstPages = nullptr;
  QLabel* lblCaption = nullptr;
  QStackedWidget* pgPages = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnApply = nullptr;
  QPushButton* btnClose = nullptr;
  TSettingsConnectionPage* Connection = nullptr;
  TSettingsServersPage* Servers = nullptr;
  TSettingsPathsPage* Paths = nullptr;
  TSettingsChatPage* Chat = nullptr;

 signals:
  // The settings were saved.
  void applied();

 public slots:
  // Closes, asking first when edits were not applied.
  void reject() override;

 private:
  void AddPage(const QString& name, TSettingsPage* page);
  void SetChanged(bool changed);

  TDM& hub_;
  std::vector<TSettingsPage*> pages_;
  bool changed_ = false;
  bool asking_ = false;
};

}  // namespace talvenor::client

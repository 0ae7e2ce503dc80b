#pragma once
// The starter-list import window (`TfrmImportBases`): the IBs the 1C starter of this
// computer knows for one platform, new ones ticked and known ones not, and the ticked ones
// appended as new IBs of one folder. The lists are read off the GUI thread. GUI thread.

#include <QDialog>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/core/ui_executor.h"
#include "client/launcher/platform_paths.h"
#include "common/domain.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace talvenor::client {

class TDM;

class TfrmImportBases : public QDialog {
  Q_OBJECT

 public:
  TfrmImportBases(TDM& hub, const std::string& folder_caption, int32_t folder,
                  QWidget* parent = nullptr);

  int32_t PID = 0;
  // Where the lists are looked for; this machine unless set.
  std::optional<launcher::TMachine> Machine;

  // "Обновить": reads the chosen platform's lists; `refreshed` follows.
  void Refresh();
  // Ticks or unticks every IB listed.
  void CheckAll(bool checked);
  // The ticked IBs in list order.
  std::vector<TImportBase> Chosen() const;
  // "Импорт": appends the ticked IBs to the folder and posts them as one change set.
  void Import();

  QLabel* lblGroupAdd = nullptr;
  QComboBox* cbPlatform = nullptr;
  QTableWidget* Tree = nullptr;
  QPushButton* btnRefresh = nullptr;
  QPushButton* btnCheck = nullptr;
  QPushButton* btnUncheck = nullptr;
  QPushButton* btnImport = nullptr;

 signals:
  // The list was filled; `message` is what the information box said (empty: nothing).
  void refreshed(QString message);

 public slots:
  void accept() override;

 protected:
  // Keeps the hint of the empty list over the list's whole area.
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void Fill(std::vector<TImportBase> found);
  void PlaceEmptyText();

  TDM& hub_;
  TUiExecutor ui_;
  std::vector<TImportBase> found_;
  QLabel* empty_ = nullptr;
  uint64_t reading_ = 0;
};

}  // namespace talvenor::client

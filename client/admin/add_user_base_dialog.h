#pragma once
// The IB picker of the user dialog (`TfrmAddUserBase`): the IB folders and the IBs of the
// chosen folder, and the launch parameters a user gets with an IB. The user dialog keeps one
// for its lifetime, so the parameter page keeps what was last shown or typed. GUI thread.

#include <QDialog>

#include <cstdint>
#include <string>
#include <vector>

#include "common/domain.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTreeWidget;

namespace talvenor::client {

class TDM;

class TfrmAddUserBase : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmAddUserBase(TDM& hub, QWidget* parent = nullptr);

  // One IB chosen in the list.
  struct TPicked {
    int32_t UID = 0;
    std::string Caption;
  };

  // Prepares the window to choose IBs: the folders and IBs afresh, the IB page shown.
  void PrepareChoice();
  // Prepares the window to edit the launch parameters of `base` (its kind decides what may
  // be edited); the IB page is disabled until the window closes.
  void PrepareParams(const TUserBase1C& base);
  // The launch parameters as the page holds them, written into `base`.
  void ParamsInto(TUserBase1C& base) const;
  // The IBs selected in the list, in list order.
  std::vector<TPicked> Picked() const;
  // "Выбрать": false (with the error shown) when choosing and no IB is selected.
  bool Choose();

  void SelectFolder(int32_t uid);
  void RebuildList();

  QTabWidget* Pages = nullptr;
  QWidget* BasesPage = nullptr;
  QWidget* ParamsPage = nullptr;
  QTreeWidget* GroupBasesTV = nullptr;
  QTreeWidget* BasesLV = nullptr;
  QLineEdit* edLogin = nullptr;
  QLineEdit* edPass = nullptr;
  QCheckBox* chkAutoLogin = nullptr;
  QLineEdit* edEXEC_PARAMS = nullptr;
  QGroupBox* rgRunMode8283 = nullptr;
  QRadioButton* rbThick = nullptr;
  QRadioButton* rbThin = nullptr;
  QPushButton* btnChoose = nullptr;

 public slots:
  void accept() override;
  void done(int result) override;

 private:
  TDM& hub_;
  bool choosing_ = false;
};

}  // namespace talvenor::client

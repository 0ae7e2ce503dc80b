#pragma once
// The IB dialog (`TfrmBaseEdit`): one row of the hub's IB table, new or existing: its name,
// program type and, per type, where the IB lies and how it starts; its lock; whether users
// see it. The rules of loading and saving live in core/base_edit.h; OK posts the row, which
// the hub sends as a BASES change. GUI thread.

#include <QDialog>

#include <array>
#include <cstdint>

#include "client/admin/core/base_edit.h"
#include "client/core/ui_executor.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTabWidget;
class QTimeEdit;

namespace talvenor::client {

class TDM;

class TfrmBaseEdit : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmBaseEdit(TDM& hub, QWidget* parent = nullptr);
  ~TfrmBaseEdit() override;

  // The IB (-1: a new one; once the server numbered a new IB, its number) and the folder of
  // a new IB.
  int32_t UID = -1;
  int32_t PID = 0;

  // Fills the dialog from the IB table (or with a new IB's defaults).
  void LoadData();
  // Shows the page of the chosen type.
  void UpdateEnabled();
  // What the boxes hold, as one IB.
  admin::TBaseEdit Edited() const;
  // The OK step: false (with the error shown and the box focused) when the IB may not be
  // saved; else the row is written and posted.
  bool Save();

  // Pages of the location panel, by type.
  enum TPlacePage { kNone, kApplication, k77, k8081, k82, k83, kPlacePages };
  // The boxes that show one value on several pages.
  enum { kParams77, kParams8081, kParams82, kParams83, kParamsApp, kParamBoxes };
  enum { kFile77, kFile8081, kFile82, kFile83, kFileBoxes };
  enum { kOn8081, kOn82, kOn83, kServerPages };

  QTabWidget* Pages = nullptr;
  QLineEdit* edtCaption = nullptr;
  QComboBox* cbType = nullptr;
  QStackedWidget* TypePanel = nullptr;
  QLineEdit* COMMANDLINE = nullptr;
  std::array<QLineEdit*, kParamBoxes> ParamBoxes{};
  std::array<QLineEdit*, kFileBoxes> FileBoxes{};
  std::array<QLineEdit*, kServerPages> ServerBoxes{};
  std::array<QLineEdit*, kServerPages> IbBoxes{};
  std::array<QLineEdit*, 2> WebBoxes{};  // 8.2, 8.3
  // Location options of the 8.0-8.1, 8.2 and 8.3 pages (id: TBasePlace).
  std::array<QButtonGroup*, kServerPages> PlaceGroups{};
  QComboBox* P1C_82_VERSION = nullptr;
  QComboBox* P1C_83_VERSION = nullptr;
  QCheckBox* Locked = nullptr;
  QDateEdit* deDateLocked = nullptr;
  QTimeEdit* teTimeLocked = nullptr;
  QDateEdit* deDateLockedEnd = nullptr;
  QTimeEdit* teTimeLockedEnd = nullptr;
  QPushButton* btnLock15 = nullptr;
  QPushButton* btnLock30 = nullptr;
  QPlainTextEdit* LockedText = nullptr;
  QCheckBox* chkAutoHide = nullptr;
  QCheckBox* SHOWING = nullptr;
  QPushButton* btnOK = nullptr;
  QWidget* MainPage = nullptr;
  QWidget* LockPage = nullptr;

 signals:
  // The installed versions were looked up and the lists refilled.
  void versionsListed();

 public slots:
  void accept() override;

 private:
  QWidget* MakeMainPage();
  QWidget* MakeLockPage();
  QWidget* MakeOtherPage();
  QWidget* MakeApplicationPage();
  QWidget* Make77Page();
  QWidget* Make8Page(int server_page, bool web);
  void HoldEqual();
  void ListVersions();
  admin::TLockMoment Moment(const QDateEdit* date, const QTimeEdit* time) const;
  void ShowMoment(const admin::TLockMoment& m, QDateEdit* date, QTimeEdit* time);

  TDM& hub_;
  TUiExecutor ui_;
  bool syncing_ = false;
};

}  // namespace talvenor::client

#pragma once
// The user dialog (`TfrmUserEdit`): one user, new or existing: login, name, contacts, the
// password for this system, the rights, and the user's own tree of IBs with the launch
// parameters of each. OK posts the user row (a USERS change) and then sends the whole IB
// tree as one "SetBases"; for a new user only once the server has given it its number. The
// rules of saving live in core/user_edit.h. GUI thread.

#include <QDialog>

#include <cstdint>
#include <string>
#include <vector>

#include "client/admin/add_user_base_dialog.h"
#include "client/admin/core/user_edit.h"
#include "common/domain.h"

class QAction;
class QCheckBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace talvenor::client {

class TDM;

class TfrmUserEdit : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmUserEdit(TDM& hub, QWidget* parent = nullptr);
  ~TfrmUserEdit() override;

  bool Add = false;
  int32_t UID = -1;  // the user; -1 for a new one (its number once the server gave it)
  int32_t PID = 0;   // the folder of a new user
  std::string Login;

  void LoadData();
  void RebuildSetBasesTree();
  // The folder path of `item`: the folders from below the root to its parent, each with "\".
  std::string GetPath(const QTreeWidgetItem* item) const;
  // Moves `item` under the folder `target`; false where that may not go.
  bool MoveNode(QTreeWidgetItem* item, QTreeWidgetItem* target);

  // The toolbar's steps without their windows.
  QTreeWidgetItem* AddFolder(const QString& caption);
  // The IBs chosen in the picker under the folder the selection names, with its parameters.
  void AddBases(const std::vector<TfrmAddUserBase::TPicked>& picked);
  void DeleteSelected();
  // The IB nodes in tree order, each with its path.
  std::vector<TUserBase1C> Assignments() const;
  // What the boxes hold.
  admin::TUserEdit Edited() const;
  // Checks the boxes: false (with the error shown and the box focused) when they may not
  // be saved.
  bool Check();
  // Writes and posts the user row and sends the IB tree; the dialog then closes with OK.
  void Store();

  QTabWidget* Pages = nullptr;
  QWidget* MainPage = nullptr;
  QLineEdit* edtLogin = nullptr;
  QLineEdit* edtFIO = nullptr;
  QDateEdit* deBorn = nullptr;
  QLineEdit* edtMail = nullptr;
  QLineEdit* edtPhone = nullptr;
  QLineEdit* edtPass1 = nullptr;
  QLineEdit* edtPass2 = nullptr;
  QCheckBox* ROLE_1C = nullptr;
  QCheckBox* ROLE_CHAT = nullptr;
  QCheckBox* ROLE_ADMIN_USERS = nullptr;
  QCheckBox* ROLE_ADMIN_BASES = nullptr;
  QTreeWidget* SetBasesTV = nullptr;
  QAction* btnAddGroup = nullptr;
  QAction* btnEditGroup = nullptr;
  QAction* btnAddBase = nullptr;
  QAction* btnEditBase = nullptr;
  QAction* btnDelete = nullptr;
  QAction* btnExpand = nullptr;
  QAction* btnCollapse = nullptr;
  QCheckBox* SHOWING = nullptr;
  QPushButton* btnOK = nullptr;
  TfrmAddUserBase* AddUserBase = nullptr;

 public slots:
  void accept() override;

 private:
  QWidget* MakeMainPage();
  QWidget* MakeRolesPage();
  QWidget* MakeBasesPage();
  void EditParams(QTreeWidgetItem* item);
  QTreeWidgetItem* TargetFolder() const;

  TDM& hub_;
};

}  // namespace talvenor::client

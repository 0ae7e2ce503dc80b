#pragma once
// The page "Пользователи" (`TfrUsers`) of the main window, for users with the right to
// administer users: the tree of user folders, the users of the selected folder and, on
// request, the IBs of the selected user. Its rules live in core/ without widgets; the page
// refills itself from the hub's signals and is never called by the hub. GUI thread.

#include <QWidget>

#include <functional>
#include <string>

#include "client/core/shell_page.h"

class QAction;
class QMenu;
class QSplitter;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace talvenor::client {

class TDM;

// What the page hands on to other parts of the program; a null one hides its action.
struct TUsersPageHooks {
  // Remote control and the file manager on the computer of the user `login`.
  std::function<void(const std::string& login)> RemoteControl;
  std::function<void(const std::string& login)> FileManager;
  // The user dialog: `uid` -1 for a new user in folder `folder`.
  std::function<void(int32_t uid, int32_t folder)> EditUser;
  // The group assignment window, and the import into folder `folder` (true: it imported).
  std::function<void()> GroupAddBases;
  std::function<bool(int32_t folder)> ImportUsers;
};

class TfrUsers : public QWidget, public IShellPage {
  Q_OBJECT

 public:
  TfrUsers(TDM& hub, TUsersPageHooks hooks, QWidget* parent = nullptr);
  ~TfrUsers() override;

  // Rebuilds the folder tree, the user list and the IB panel from the hub's tables.
  void FillUsers();
  // Rebuilds the user list of the selected folder.
  void RebuildUsers();
  // A pushed presence change: the picture of every item of that login.
  void SetUserStatus(const QString& login, int status);
  void UpdateVisibleControls();

  // The selected folder (0: the root; -1: none) and user (-1: none).
  int32_t SelectedFolder() const;
  int32_t SelectedUser() const;
  std::string SelectedLogin() const;
  void SelectFolder(int32_t uid);
  void SelectUser(int32_t uid);

  // IShellPage
  void AttachShell(IShellHost& host) override { host_ = &host; }

  QTreeWidget* GroupUsersTV = nullptr;
  QTreeWidget* UsersLV = nullptr;
  QTreeWidget* SetBasesTV = nullptr;
  QAction* actNewFolder = nullptr;
  QAction* actEditFolder = nullptr;
  QAction* actDelFolder = nullptr;
  QAction* actNewUser = nullptr;
  QAction* actEditUser = nullptr;
  QAction* actDelUser = nullptr;
  QAction* actGroupAddBases = nullptr;
  QAction* actImportUsers = nullptr;
  QAction* actFindUsers = nullptr;
  QAction* actShowBases = nullptr;
  QAction* actRemoteControl = nullptr;
  QAction* actFileManager = nullptr;
  QAction* actClearCache = nullptr;
  QAction* actChatHistoryWeek = nullptr;
  QAction* actChatHistoryMonth = nullptr;
  QAction* actChatHistoryAll = nullptr;
  QAction* actAudit = nullptr;  // "Журнал действий"

  // The steps behind the actions, without their dialogs (the actions ask first).
  void AddFolder(const std::string& caption);
  void RenameFolder(int32_t uid, const std::string& caption);
  // False (and the error box) for a folder that holds the administrator's own account.
  bool DeleteFolder(int32_t uid);
  void DeleteUser(int32_t uid);
  void MoveUser(int32_t uid, int32_t folder);
  // False when the folder may not go there.
  bool MoveFolder(int32_t uid, int32_t parent);
  // Selects the next user whose login or full name holds `text`; false at the end.
  bool FindNext(const std::string& text);
  void LoadHistory(int days_back);  // 0: all of it; 30: one calendar month

 private:
  void MakeActions();
  void MakeMenus();
  void FillBasesPanel();
  void OnFolderRenamed(QTreeWidgetItem* item);
  void OnDrop(QTreeWidgetItem* target, bool from_list, int32_t dragged);

  TDM& hub_;
  const TUsersPageHooks hooks_;
  IShellHost* host_ = nullptr;
  QToolBar* tools_ = nullptr;
  QSplitter* right_ = nullptr;
  QMenu* folder_menu_ = nullptr;
  QMenu* user_menu_ = nullptr;
  bool filling_ = false;
  int find_row_ = -1;
  std::string find_text_;
};

}  // namespace talvenor::client

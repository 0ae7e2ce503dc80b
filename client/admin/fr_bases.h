#pragma once
// The page "Информационные базы" (`TfrBases`) of the main window, for users with the right
// to administer IBs: the tree of IB folders, the IBs of the selected folder and, on
// request, the users of the selected IB. Its rules live in core/ without widgets; the page
// refills itself from the hub's signals and is never called by the hub. GUI thread.

#include <QWidget>

#include <functional>
#include <string>

#include "client/admin/core/base_search.h"
#include "client/core/shell_page.h"

class QAction;
class QMenu;
class QSplitter;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace talvenor::client {

class TDM;
class TFindBaseDlg;

// What the page hands on to other parts of the program; a null one hides its action.
struct TBasesPageHooks {
  // The IB dialog: `uid` -1 for a new IB in folder `folder`; true when it saved.
  std::function<bool(QWidget* parent, int32_t uid, int32_t folder)> EditBase;
  // The group assignment window, and the import into the folder `folder` named `caption`.
  std::function<void()> GroupAddBases;
  std::function<void(const std::string& caption, int32_t folder)> ImportBases;
};

class TfrBases : public QWidget, public IShellPage {
  Q_OBJECT

 public:
  TfrBases(TDM& hub, TBasesPageHooks hooks, QWidget* parent = nullptr);
  ~TfrBases() override;

  // Rebuilds the folder tree, the IB list and the users of the selected IB.
  void FillBases();
  // Rebuilds the IB list of the selected folder, the selected IB kept.
  void RebuildList();
  // The users of the IB `uid` into the panel below the list (only while it is shown).
  void UpdateBasesUserList(int32_t uid);
  void UpdateVisibleControls();
  // The IB dialog for a new IB in the selected folder, or for the selected IB.
  void BaseEditDlg(bool add);

  // The selected folder (0: the root; -1: none) and IB (-1: none).
  int32_t SelectedFolder() const;
  int32_t SelectedBase() const;
  void SelectFolder(int32_t uid);
  void SelectBase(int32_t uid);

  // IShellPage
  void AttachShell(IShellHost& host) override { host_ = &host; }

  QTreeWidget* GroupBasesTV = nullptr;
  QTreeWidget* BasesLV = nullptr;
  QTreeWidget* BaseUserListLV = nullptr;
  TFindBaseDlg* FindBaseDlg = nullptr;
  QAction* actNewFolder = nullptr;
  QAction* actEditFolder = nullptr;
  QAction* actDelFolder = nullptr;
  QAction* actNewBase = nullptr;
  QAction* actEditBase = nullptr;
  QAction* actDelBase = nullptr;
  QAction* actGroupAddBases = nullptr;
  QAction* actImportBases = nullptr;
  QAction* actFindBase = nullptr;
  QAction* actShowUsers = nullptr;
  QAction* actShowIB = nullptr;
  QAction* actHideIB = nullptr;
  QAction* actMessageAllActiveUsers = nullptr;
  QAction* actMessageAllUsers = nullptr;
  QAction* actAudit = nullptr;  // "Журнал действий"
  QMenu* FolderMenu = nullptr;
  QMenu* BaseMenu = nullptr;

  // The steps behind the actions, without their dialogs (the actions ask first).
  void AddFolder(const std::string& caption);
  void RenameFolder(int32_t uid, const std::string& caption);
  void DeleteFolder(int32_t uid);
  void DeleteBase(int32_t uid);
  void MoveBase(int32_t uid, int32_t folder);
  // False when the folder may not go there.
  bool MoveFolder(int32_t uid, int32_t parent);
  void ShowHideFolder(bool show);
  // Sends `text` to the users of the selected IB (all, or the active ones) and returns the
  // report the administrator is shown.
  std::string MessageUsers(const std::string& text, bool only_active);
  // One search step over the copy the search window took; false (and "Поиск закончен!")
  // at the end.
  bool FindNext(const std::string& text, bool down);

 private:
  void MakeActions();
  void MakeMenus();
  void AskMessage(bool only_active);
  void OnFolderRenamed(QTreeWidgetItem* item);
  void OnDrop(QTreeWidgetItem* target, bool from_list, int32_t dragged);

  TDM& hub_;
  const TBasesPageHooks hooks_;
  IShellHost* host_ = nullptr;
  QToolBar* tools_ = nullptr;
  QSplitter* right_ = nullptr;
  bool filling_ = false;
  int32_t awaiting_folder_ = 0;  // a new folder's placeholder, selected until its number comes
  admin::TBaseSearch search_;
};

}  // namespace talvenor::client

#pragma once
// The IB page `Tfr1C` of the main window ("1С:Предприятие"): the tree of the IBs assigned to
// the signed-in user, the search box, the launch buttons of the selected IB's kind, and two
// menus made from the same tree (the middle-click menu and the tray's "Информационные
// базы"). Every launch goes through the launcher, off the GUI thread.
//
// A reload of the user's IB list is built into a tree on a worker thread and swapped in; the
// user's selection, the expanded folders and the search stay. GUI thread otherwise; the page
// lives inside the main window, below the hub.

#include <QWidget>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client/launcher/own_base_tree.h"
#include "client/launcher/page/launch_queue.h"
#include "client/shell/shell_page.h"

class QAbstractButton;
class QAction;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QMenu;
class QModelIndex;
class QPushButton;
class QStackedWidget;
class QThreadPool;
class QToolButton;
class QTreeView;

namespace talvenor::client {

class TBaseMenu;
class TClientTables;
class TDM;
class TOwnBaseFilter;
class TOwnBaseModel;

class Tfr1C : public QWidget, public IShellPage {
  Q_OBJECT

 public:
  Tfr1C(TDM& hub, TLaunchEnvironment env, QWidget* parent = nullptr);
  Tfr1C(TDM& hub, QWidget* parent = nullptr) : Tfr1C(hub, TLaunchEnvironment{}, parent) {}
  ~Tfr1C() override;

  // Rebuilds the tree and both menus from the user's IB list: built off the GUI thread,
  // then swapped in (`filled` follows). Called when the page is made and after every reload.
  void FillBases();
  // The two halves of FillBases: the tree of the user's list (any thread; takes the bases
  // lock while it reads), and taking it in (GUI thread).
  static std::shared_ptr<const launcher::TOwnBaseTree> BuildTree(const TClientTables& tables,
                                                                 int32_t user_uid);
  void SwapTree(std::shared_ptr<const launcher::TOwnBaseTree> tree);

  // Shows only the IBs whose caption holds `text`, and the folders that lead to them.
  void SetFilter(const QString& text);
  // The selected node, or null.
  const TUserBase1C* GetSelectedNode() const;
  // Launches the assignment `pkey` in `mode` (a launch mode of the launcher). An assignment
  // that is no longer in the user's list starts nothing.
  void RunCommand(int32_t pkey, uint8_t mode);
  // The middle-click menu at `global`.
  void Show1CMenu(const QPoint& global);
  // The assignments (PKEY) of the IBs the search leaves in the tree, in tree order.
  std::vector<int32_t> ShownBases() const;

  // IShellPage
  void AttachShell(IShellHost& host) override { host_ = &host; }
  void ClearSearch() override;
  QMenu* TrayMenu() override;
  bool ShowQuickMenu(const QPoint& global) override;

  QTreeView* Base1C = nullptr;
  QLineEdit* edtSearch = nullptr;
  QAction* actClearSearch = nullptr;
  QToolButton* btnExpand = nullptr;
  QToolButton* btnCollapse = nullptr;
  QStackedWidget* Btns = nullptr;
  QCheckBox* chkExclusive = nullptr;  // "Монопольно" (7.7)
  QMenu* Menu1C = nullptr;
  QMenu* TrayMenu1C = nullptr;

 signals:
  // A new tree has been swapped in.
  void filled();
  // A launch has finished (started, opened, refused or failed).
  void launched();

 private:
  void MakeButtons();
  QPushButton* AddButton(QWidget* page, const QString& caption, const QString& hint,
                         const QIcon& icon, uint8_t mode);
  void OnCurrentChanged(const QModelIndex& current);
  void RunSelected(uint8_t mode);
  void ApplyExpansion();
  // The open folders into the settings file, for the next start.
  void SaveOpenFolders();
  void Launched(TLaunchResult r);
  bool eventFilter(QObject* watched, QEvent* e) override;

  TDM& hub_;
  IShellHost* host_ = nullptr;
  TOwnBaseModel* model_ = nullptr;
  TOwnBaseFilter* filter_ = nullptr;
  TBaseMenu* quick_menu_ = nullptr;
  TBaseMenu* tray_menu_ = nullptr;
  TLaunchQueue launches_;
  std::unique_ptr<QThreadPool> builds_;
  TUiExecutor ui_;
  uint64_t build_ = 0;
  bool first_fill_ = true;
  // What a swap keeps: expanded folders by path, the selected node by PKEY or folder path.
  std::set<std::string> expanded_;
  int32_t selected_pkey_ = -1;
  std::string selected_folder_;
};

}  // namespace talvenor::client

#pragma once
// The main window `TfrmSCMain`: one page per role of the signed-in user (from the page
// registry), the actions shared with the tray menu, the title-bar buttons, and the rules
// for hiding into the tray and for closing. Its X11 window class is "TfrmSCMain", which the
// middle-click hook looks for. GUI thread; lives from the sign-in to the end of the program.

#include <QMainWindow>
#include <QTimer>

#include <cstdint>
#include <map>

#include "client/core/shell_page.h"
#include "client/shell/shell_state.h"
#include "common/domain.h"

class QAction;
class QMenu;
class QTabWidget;

namespace talvenor::client {

class TDM;
class TPageRegistry;

inline constexpr const char* kMainWindowClass = "TfrmSCMain";

class TfrmSCMain : public QMainWindow, public IShellHost {
  Q_OBJECT

 public:
  // Creates the pages of `roles` in the registry's order, each filled once.
  TfrmSCMain(TDM& hub, const TPageRegistry& pages, TRoles roles, TShellState& state,
             QWidget* parent = nullptr);
  ~TfrmSCMain() override;

  // The tray icon's menu once the user has signed in.
  QMenu* TrayMenu() const { return tray_menu_; }
  QTabWidget* Pages() const { return tabs_; }
  // The page of `role`, or null when the user lacks the role or no page is registered.
  QWidget* Page(TRole role) const;

  void TrayHide() override;
  void ShowPage(int role) override;
  void TrayShow();
  // The middle-click notice: the focus goes back to the window that was in front, and the
  // IB page pops its menu at the cursor (when the settings ask for it).
  void OnClickNotice(uint32_t front_window, uint32_t time);

  QAction* actChangeUser = nullptr;
  QAction* actSettings = nullptr;
  QAction* actHelp = nullptr;
  QAction* actIHaveError = nullptr;
  QAction* actAbout = nullptr;
  QAction* actExit = nullptr;

 signals:
  void changeUserRequested();
  void settingsRequested();
  void aboutRequested();
  // The window has closed for good: the program ends.
  void closed();

 protected:
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  void MakeActions();
  void MakeTitleButtons();
  void AddPages(const TPageRegistry& pages, TRoles roles);
  void SignOut();

  TDM& hub_;
  TShellState& state_;
  QTabWidget* tabs_ = nullptr;
  QMenu* tray_menu_ = nullptr;
  std::map<int, QWidget*> pages_;  // by role
  bool signing_out_ = false;
  // A sign-out whose reply does not come ends the session locally after this.
  QTimer sign_out_limit_;
};

}  // namespace talvenor::client

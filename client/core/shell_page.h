#pragma once
// What a page of the main window may offer the shell beyond being a widget. A page that
// implements none of it (any QWidget) still works: it simply has no part in the tray menu,
// the middle-click menu or the sign-out. Everything is called on the GUI thread.

class QMenu;
class QPoint;

namespace talvenor::client {

// The main window as a page sees it.
class IShellHost {
 public:
  virtual ~IShellHost() = default;
  // Hides the main window into the tray (after a program was started, when the settings ask
  // for it).
  virtual void TrayHide() = 0;
  // Brings the page of `role` to the front (the chat page after a history request); nothing
  // when the window has no such page.
  virtual void ShowPage(int /*role*/) {}
};

class IShellPage {
 public:
  virtual ~IShellPage() = default;
  // Called once, right after the main window took the page in.
  virtual void AttachShell(IShellHost& /*host*/) {}
  // The user signs out: a search box that holds text is emptied.
  virtual void ClearSearch() {}
  // A submenu for the top of the tray menu, owned by the page and kept current by it; null
  // when the page has none.
  virtual QMenu* TrayMenu() { return nullptr; }
  // The middle-click notice: pop the page's quick menu at `global` (screen coordinates).
  // False when the page has none.
  virtual bool ShowQuickMenu(const QPoint& /*global*/) { return false; }
};

}  // namespace talvenor::client

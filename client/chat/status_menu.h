#pragma once
// The user's own presence as a menu: "В сети", "Отошел", "Занят". The chat page puts it on
// its tool bar and offers it to the tray menu. Choosing an item tells the hub; the checked
// item follows the hub's own status (the idle time's "away" included). GUI thread.

#include <QMenu>

namespace talvenor::client {
class TDM;
}

namespace talvenor::chat {

class TStatusMenu : public QMenu {
  Q_OBJECT

 public:
  explicit TStatusMenu(client::TDM& hub, QWidget* parent = nullptr);

  // The action of a status (usOnline, usWalked, usBusy); null for any other.
  QAction* ActionFor(int status) const;

 private:
  void ShowStatus(int status);

  QAction* online_ = nullptr;
  QAction* away_ = nullptr;
  QAction* busy_ = nullptr;
};

}  // namespace talvenor::chat

#include "client/chat/status_menu.h"

#include <QActionGroup>

#include "client/chat/chat_images.h"
#include "client/core/data_module.h"

namespace talvenor::chat {

TStatusMenu::TStatusMenu(client::TDM& hub, QWidget* parent) : QMenu(parent) {
  setTitle(QStringLiteral("Статус"));
  setObjectName(QStringLiteral("mnuStatus"));
  auto* group = new QActionGroup(this);
  auto add = [&](TChatImage image, const QString& text, TUserStatus status) {
    QAction* a = addAction(ChatTreeIcon(image), text);
    a->setCheckable(true);
    group->addAction(a);
    connect(a, &QAction::triggered, this, [&hub, status] { hub.ChooseStatus(status); });
    return a;
  };
  online_ = add(ciUserOnline, QStringLiteral("В сети"), usOnline);
  away_ = add(ciUserAway, QStringLiteral("Отошел"), usWalked);
  busy_ = add(ciUserBusy, QStringLiteral("Занят"), usBusy);
  connect(&hub, &client::TDM::ownStatusChanged, this, &TStatusMenu::ShowStatus);
  ShowStatus(hub.Status() == usOffline ? hub.ChosenStatus() : hub.Status());
}

QAction* TStatusMenu::ActionFor(int status) const {
  switch (status) {
    case usOnline: return online_;
    case usWalked: return away_;
    case usBusy: return busy_;
    default: return nullptr;
  }
}

void TStatusMenu::ShowStatus(int status) {
  if (QAction* a = ActionFor(status)) a->setChecked(true);
  setIcon(ChatTreeIcon(TabImage(status)));
}

}  // namespace talvenor::chat

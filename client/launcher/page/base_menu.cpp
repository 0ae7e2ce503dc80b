#include "client/launcher/page/base_menu.h"

#include <QMenu>

#include "client/icons/images.h"

namespace talvenor::client {

namespace {

// "&" in a caption is a letter, not a mnemonic.
QString MenuText(const std::string& caption) {
  return QString::fromStdString(caption).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

}  // namespace

TBaseMenu::TBaseMenu(QMenu* menu, std::function<void(int32_t pkey)> pick)
    : QObject(menu), menu_(menu), pick_(std::move(pick)) {
  connect(menu_, &QMenu::aboutToShow, this, [this] {
    if (!stale_ || !tree_) return;
    stale_ = false;
    Fill(menu_, tree_, 0);
  });
}

void TBaseMenu::SetTree(std::shared_ptr<const launcher::TOwnBaseTree> tree) {
  tree_ = std::move(tree);
  stale_ = true;
}

void TBaseMenu::Fill(QMenu* menu, const std::shared_ptr<const launcher::TOwnBaseTree>& tree,
                     int32_t folder) {
  menu->clear();
  // Submenus are children of their menu, which clear() leaves alone.
  qDeleteAll(menu->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly));
  for (int32_t child : (*tree)[folder].Children) {
    const TUserBase1C& n = (*tree)[child].Node;
    if (n.IsFolder) {
      auto* sub = new QMenu(MenuText(n.Caption), menu);
      sub->setIcon(TDMPic::State(launcher::kFolderImage));
      menu->addMenu(sub);
      // Each submenu keeps the tree it belongs to, even after a newer one arrived.
      connect(sub, &QMenu::aboutToShow, sub, [this, sub, tree, child] {
        if (sub->isEmpty()) Fill(sub, tree, child);
      });
      continue;
    }
    QAction* a = menu->addAction(TDMPic::State(n.ImageIndex), MenuText(n.Caption));
    a->setData(n.PKEY);
    connect(a, &QAction::triggered, this, [this, pkey = n.PKEY] {
      if (pkey != -1 && pick_) pick_(pkey);
    });
  }
}

}  // namespace talvenor::client

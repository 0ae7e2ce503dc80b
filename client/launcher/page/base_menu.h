#pragma once
// The IB tree as a menu (the middle-click menu and the tray's "Информационные базы"): a
// folder is a submenu, an IB an entry that carries its assignment's PKEY. A menu is filled
// only when it opens, from the tree it was last given, so that a tree of thousands of IBs
// costs nothing until the user looks. GUI thread.

#include <QObject>

#include <functional>
#include <memory>

#include "client/launcher/own_base_tree.h"

class QMenu;

namespace talvenor::client {

class TBaseMenu : public QObject {
  Q_OBJECT

 public:
  // `menu` shows the root's children; `pick` gets the PKEY of the chosen IB.
  TBaseMenu(QMenu* menu, std::function<void(int32_t pkey)> pick);

  // The next opening shows `tree`.
  void SetTree(std::shared_ptr<const launcher::TOwnBaseTree> tree);
  QMenu* Menu() const { return menu_; }

 private:
  void Fill(QMenu* menu, const std::shared_ptr<const launcher::TOwnBaseTree>& tree, int32_t folder);

  QMenu* menu_;
  std::function<void(int32_t)> pick_;
  std::shared_ptr<const launcher::TOwnBaseTree> tree_;
  bool stale_ = true;
};

}  // namespace talvenor::client

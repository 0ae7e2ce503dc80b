#include "client/admin/group_add_dialog.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <algorithm>

#include "client/admin/core/base_import_rows.h"
#include "client/admin/dialog_buttons.h"
#include "client/admin/tree_items.h"
#include "client/core/data_module.h"
#include "client/core/tree_builders.h"
#include "client/icons/images.h"
#include "client/shell/message_boxes.h"

namespace talvenor::client {

namespace {

constexpr int kFolderRole = Qt::UserRole + 2;

// Nodes with children first, then by caption in the user's language, letter case counting.
void SortTree(TGroupNode& node) {
  std::stable_sort(node.Children.begin(), node.Children.end(),
                   [](const TGroupNode& a, const TGroupNode& b) {
                     if (a.Children.empty() != b.Children.empty()) return !a.Children.empty();
                     return QString::localeAwareCompare(Q(a.Data.Caption), Q(b.Data.Caption)) < 0;
                   });
  for (TGroupNode& child : node.Children) SortTree(child);
}

QTreeWidget* CheckTree(const QString& name, TGroupNode root, QWidget* parent) {
  auto* tree = new QTreeWidget(parent);
  tree->setObjectName(name);
  tree->setHeaderHidden(true);
  FollowFolderPictures(tree);
  SortTree(root);
  auto* top = new QTreeWidgetItem(tree, {Q(root.Data.Caption)});
  top->setData(0, kUidRole, root.Data.UID);
  top->setIcon(0, TDMPic::State(kRootImage));
  AddGroupItems(top, root, Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
  top->setFlags(top->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
  // Only IBs and users are sent, never the folders that hold them.
  top->setData(0, kFolderRole, true);
  const auto mark = [](auto& self, QTreeWidgetItem* item, const TGroupNode& node) -> void {
    for (int i = 0; i < item->childCount(); ++i) {
      item->child(i)->setData(0, kFolderRole, node.Children[static_cast<size_t>(i)].Data.IsFolder);
      self(self, item->child(i), node.Children[static_cast<size_t>(i)]);
    }
  };
  mark(mark, top, root);
  for (QTreeWidgetItemIterator i(tree); *i; ++i) (*i)->setCheckState(0, Qt::Unchecked);
  tree->expandAll();
  return tree;
}

std::vector<int32_t> Checked(const QTreeWidget* tree) {
  std::vector<int32_t> out;
  for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(tree)); *it; ++it)
    if ((*it)->checkState(0) == Qt::Checked && !(*it)->data(0, kFolderRole).toBool())
      out.push_back(UidOf(*it));
  return out;
}

}  // namespace

TfrmGroupAddBasesUsers::TfrmGroupAddBasesUsers(TDM& hub, QWidget* parent) : QDialog(parent), hub_(hub) {
  setObjectName(QStringLiteral("frmGroupAddBasesUsers"));
  setWindowTitle(QStringLiteral("Групповое добавление ИБ пользователям"));
  split_ = new QSplitter(Qt::Horizontal, this);
  tvBases = CheckTree(QStringLiteral("tvBases"), FillTreeBasesVirtualTree(hub_.Tables()), split_);
  tvUsers = CheckTree(QStringLiteral("tvUsers"), FillTreeUsersVirtualTree(hub_.Tables()), split_);
  split_->setChildrenCollapsible(false);

  const TDialogButtons buttons =
      MakeDialogButtons(this, QStringLiteral("Добавить"), QStringLiteral("Закрыть"), false);
  btnAdd = buttons.Accept;

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(split_, 1);
  layout->addWidget(buttons.Box);
  const int em = fontMetrics().horizontalAdvance(QLatin1Char('M'));
  resize(56 * em, 34 * em);
}

std::vector<int32_t> TfrmGroupAddBasesUsers::CheckedBases() const {
  return Checked(tvBases);
}

std::vector<int32_t> TfrmGroupAddBasesUsers::CheckedUsers() const {
  return Checked(tvUsers);
}

bool TfrmGroupAddBasesUsers::AddChecked() {
  const std::vector<int32_t> bases = CheckedBases();
  const std::vector<int32_t> users = CheckedUsers();
  if (const std::string error = admin::GroupAddError(bases, users); !error.empty()) {
    ErrorBox(this, Q(error));
    return false;
  }
  hub_.GroupAddBasesUsers(users, bases);
  return true;
}

void TfrmGroupAddBasesUsers::accept() {
  if (AddChecked()) QDialog::accept();
}

void TfrmGroupAddBasesUsers::ShareWidth() {
  const int half = (split_->handleWidth() + split_->width()) / 2;
  split_->setSizes({half, std::max(split_->width() - half, 1)});
}

void TfrmGroupAddBasesUsers::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  ShareWidth();
}

void TfrmGroupAddBasesUsers::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  ShareWidth();
}

}  // namespace talvenor::client

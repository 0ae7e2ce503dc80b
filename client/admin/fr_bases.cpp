#include "client/admin/fr_bases.h"

#include <QAction>
#include <QHeaderView>
#include <QInputDialog>
#include <QMenu>
#include <QSplitter>
#include <QToolBar>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

#include "client/admin/core/base_users.h"
#include "client/admin/audit_window.h"
#include "client/admin/core/folder_rules.h"
#include "client/admin/find_base_dialog.h"
#include "client/admin/folder_tree.h"
#include "client/admin/tree_items.h"
#include "client/core/data_module.h"
#include "client/core/given_uids.h"
#include "client/core/tree_builders.h"
#include "client/icons/images.h"
#include "client/shell/message_boxes.h"

namespace talvenor::client {

namespace {

constexpr int kShowingRole = Qt::UserRole + 1;

}  // namespace

TfrBases::TfrBases(TDM& hub, TBasesPageHooks hooks, QWidget* parent)
    : QWidget(parent), hub_(hub), hooks_(std::move(hooks)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  tools_ = new QToolBar(this);
  layout->addWidget(tools_);

  auto* split = new QSplitter(Qt::Horizontal, this);
  layout->addWidget(split, 1);
  BasesLV = new QTreeWidget;
  GroupBasesTV = new TFolderTree(BasesLV, [this](QTreeWidgetItem* target, bool from_list) {
    OnDrop(target, from_list, from_list ? SelectedBase() : SelectedFolder());
  });
  GroupBasesTV->setObjectName(QStringLiteral("GroupBasesTV"));
  GroupBasesTV->setHeaderHidden(true);
  GroupBasesTV->setEditTriggers(QAbstractItemView::EditKeyPressed);
  split->addWidget(GroupBasesTV);

  right_ = new QSplitter(Qt::Vertical);
  split->addWidget(right_);
  BasesLV->setObjectName(QStringLiteral("BasesLV"));
  BasesLV->setRootIsDecorated(false);
  BasesLV->setHeaderLabels({QStringLiteral("Название"), QStringLiteral("Описание")});
  BasesLV->setDragEnabled(true);
  BasesLV->setDragDropMode(QAbstractItemView::DragOnly);
  BasesLV->setSelectionMode(QAbstractItemView::SingleSelection);
  BasesLV->setEditTriggers(QAbstractItemView::NoEditTriggers);
  BasesLV->header()->setStretchLastSection(true);
  const int em = BasesLV->fontMetrics().horizontalAdvance(QLatin1Char('M'));
  BasesLV->setColumnWidth(0, 20 * em);
  right_->addWidget(BasesLV);

  BaseUserListLV = new QTreeWidget;
  BaseUserListLV->setObjectName(QStringLiteral("BaseUserListLV"));
  BaseUserListLV->setRootIsDecorated(false);
  BaseUserListLV->setHeaderLabels({QStringLiteral("Логин"), QStringLiteral("ФИО"),
                                   QStringLiteral("E-mail"), QStringLiteral("Телефон")});
  BaseUserListLV->header()->setStretchLastSection(true);
  for (const auto& [column, width] : {std::pair{0, 10}, {1, 18}, {2, 14}})
    BaseUserListLV->setColumnWidth(column, width * em);
  BaseUserListLV->setVisible(false);
  right_->addWidget(BaseUserListLV);
  split->setStretchFactor(1, 3);

  FindBaseDlg = new TFindBaseDlg(this);
  // The search walks a copy taken when its window opens, and lets it go when it closes.
  connect(FindBaseDlg, &TFindBaseDlg::opened, this, [this] {
    auto lock = hub_.Tables().LockBases();
    search_.Start(hub_.Tables().Table(TTableId::BasesTable));
  });
  connect(FindBaseDlg, &QDialog::finished, this, [this] { search_.Stop(); });
  connect(FindBaseDlg, &TFindBaseDlg::findNext, this,
          [this](const QString& text, bool down) { FindNext(text.toStdString(), down); });

  MakeActions();
  MakeMenus();

  connect(GroupBasesTV, &QTreeWidget::currentItemChanged, this, [this] {
    if (filling_) return;
    // The user went elsewhere: a new folder's number no longer moves the selection.
    if (SelectedFolder() != awaiting_folder_) awaiting_folder_ = 0;
    RebuildList();
  });
  connect(GroupBasesTV, &QTreeWidget::itemChanged, this,
          [this](QTreeWidgetItem* item) { OnFolderRenamed(item); });
  FollowFolderPictures(GroupBasesTV);
  connect(BasesLV, &QTreeWidget::currentItemChanged, this, [this] {
    if (!filling_) UpdateBasesUserList(SelectedBase());
    UpdateVisibleControls();
  });
  connect(BasesLV, &QTreeWidget::itemDoubleClicked, this, [this] {
    if (actEditBase->isVisible()) actEditBase->trigger();
  });
  connect(&hub_, &TDM::basesChanged, this, &TfrBases::FillBases);
  connect(&hub_, &TDM::usersChanged, this, [this] { UpdateBasesUserList(SelectedBase()); });
  connect(&hub_, &TDM::usersBasesChanged, this, [this] { UpdateBasesUserList(SelectedBase()); });
  connect(&hub_, &TDM::userStatusChanged, this, [this](const QString& login, int status) {
    for (int i = 0; i < BaseUserListLV->topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = BaseUserListLV->topLevelItem(i);
      if (item->text(0) == login)
        item->setIcon(0, UserIcon(admin::UserImage(login.toStdString(), status, hub_.Login())));
    }
  });
}

TfrBases::~TfrBases() = default;

void TfrBases::MakeActions() {
  const auto make = [this](QAction*& a, const char* text, const QIcon& icon, auto slot) {
    a = new QAction(icon, QString::fromUtf8(text), this);
    a->setToolTip(a->text());
    connect(a, &QAction::triggered, this, slot);
  };
  make(actNewFolder, "Добавить папку", Themed("folder-new", TDMPic::State(kFolderImage)), [this] {
    if (SelectedFolder() < 0) return;
    bool ok = false;
    const QString name =
        QInputDialog::getText(this, QStringLiteral("Введите название группы"),
                              QStringLiteral("Имя группы"), QLineEdit::Normal,
                              QStringLiteral("Новая группа"), &ok);
    if (ok && !name.trimmed().isEmpty()) AddFolder(name.trimmed().toStdString());
  });
  make(actEditFolder, "Редактировать папку", Themed("edit-rename", TDMPic::State(kOpenFolderImage)), [this] {
    QTreeWidgetItem* item = GroupBasesTV->currentItem();
    if (item && item->parent()) GroupBasesTV->editItem(item);
  });
  make(actDelFolder, "Удалить папку", Themed("edit-delete", TDMPic::Picture(TPicture::Clear)), [this] {
    const int32_t folder = SelectedFolder();
    if (folder <= 0) return;
    AskBox(this, QStringLiteral("Удалить выбранную группу?"), [this, folder](bool yes) {
      if (yes) DeleteFolder(folder);
    });
  });
  make(actNewBase, "Добавить ИБ", Themed("list-add", TDMPic::State(4)), [this] { BaseEditDlg(true); });
  make(actEditBase, "Изменить БД", Themed("document-properties", TDMPic::Picture(TPicture::Open)), [this] {
    BaseEditDlg(false);
  });
  make(actDelBase, "Удалить ИБ", Themed("list-remove", TDMPic::Picture(TPicture::Clear)), [this] {
    const int32_t uid = SelectedBase();
    if (uid < 0) return;
    AskBox(this, QStringLiteral("Удалить выбранную информационную базу?"), [this, uid](bool yes) {
      if (yes) DeleteBase(uid);
    });
  });
  make(actGroupAddBases, "Групповое назначение ИБ пользователям", TDMPic::Main(2), [this] {
    if (hooks_.GroupAddBases) hooks_.GroupAddBases();
  });
  make(actImportBases, "Импорт информационных баз", Themed("document-import", TDMPic::Picture(TPicture::Open)), [this] {
    QTreeWidgetItem* folder = GroupBasesTV->currentItem();
    if (!folder) {
      ErrorBox(this, QStringLiteral("Для импорта выделите необходимую группу слева!"));
      return;
    }
    if (hooks_.ImportBases) hooks_.ImportBases(folder->text(0).toStdString(), UidOf(folder));
  });
  make(actFindBase, "Найти ИБ", Themed("edit-find", TDMPic::State(0)), [this] {
    FindBaseDlg->show();
    FindBaseDlg->raise();
    FindBaseDlg->activateWindow();
  });
  actFindBase->setToolTip(QStringLiteral("Найти ИБ (по названию или комментарию)"));
  make(actShowUsers, "Показать/скрыть пользователей ИБ", TDMPic::Main(2), [this] {
    BaseUserListLV->setVisible(actShowUsers->isChecked());
    UpdateBasesUserList(SelectedBase());
  });
  actShowUsers->setCheckable(true);
  actShowUsers->setToolTip(QString());
  make(actShowIB, "Показать ИБ", Themed("view-visible", TDMPic::State(4)), [this] { ShowHideFolder(true); });
  make(actHideIB, "Скрыть ИБ", Themed("view-hidden", TDMPic::State(0)), [this] { ShowHideFolder(false); });
  make(actMessageAllActiveUsers, "Сообщение всем активным пользователям ИБ", TDMPic::Status(usOnline),
       [this] { AskMessage(true); });
  actMessageAllActiveUsers->setToolTip(QStringLiteral("Сообщение всем активным пользователям"));
  make(actMessageAllUsers, "Сообщение всем пользователям ИБ", TDMPic::Main(1), [this] { AskMessage(false); });
  make(actAudit, "Журнал действий", Themed("view-history", TDMPic::Main(2)),
       [this] { OpenAuditWindow(hub_, window()); });

  // An action whose part the program does not have is not offered.
  actNewBase->setVisible(static_cast<bool>(hooks_.EditBase));
  actEditBase->setVisible(static_cast<bool>(hooks_.EditBase));
  actGroupAddBases->setVisible(static_cast<bool>(hooks_.GroupAddBases));
  actImportBases->setVisible(static_cast<bool>(hooks_.ImportBases));

  for (QAction* a : {actNewFolder, actEditFolder, actDelFolder, actNewBase, actEditBase,
                     actDelBase, actGroupAddBases, actImportBases, actFindBase, actShowUsers,
                     actAudit})
    tools_->addAction(a);
  actEditFolder->setShortcut(Qt::Key_F2);
  actEditFolder->setShortcutContext(Qt::WidgetShortcut);
  actDelFolder->setShortcut(Qt::Key_Delete);
  actDelFolder->setShortcutContext(Qt::WidgetShortcut);
  GroupBasesTV->addAction(actEditFolder);
  GroupBasesTV->addAction(actDelFolder);
  actEditBase->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
  actEditBase->setShortcutContext(Qt::WidgetShortcut);
  actDelBase->setShortcut(Qt::Key_Delete);
  actDelBase->setShortcutContext(Qt::WidgetShortcut);
  BasesLV->addAction(actEditBase);
  BasesLV->addAction(actDelBase);
}

void TfrBases::MakeMenus() {
  FolderMenu = new QMenu(this);
  FolderMenu->addActions({actNewFolder, actEditFolder, actDelFolder});
  FolderMenu->addSeparator();
  FolderMenu->addActions({actShowIB, actHideIB});
  BaseMenu = new QMenu(this);
  BaseMenu->addActions({actMessageAllActiveUsers, actMessageAllUsers});
  GroupBasesTV->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(GroupBasesTV, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    FolderMenu->popup(GroupBasesTV->viewport()->mapToGlobal(at));
  });
  BasesLV->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(BasesLV, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    BaseMenu->popup(BasesLV->viewport()->mapToGlobal(at));
  });
}

int32_t TfrBases::SelectedFolder() const {
  QTreeWidgetItem* item = GroupBasesTV->currentItem();
  return item ? UidOf(item) : -1;
}

int32_t TfrBases::SelectedBase() const {
  QTreeWidgetItem* item = BasesLV->currentItem();
  return item && item->isSelected() ? UidOf(item) : -1;
}

void TfrBases::SelectFolder(int32_t uid) {
  if (QTreeWidgetItem* item = ItemOfUid(GroupBasesTV, uid)) GroupBasesTV->setCurrentItem(item);
}

void TfrBases::SelectBase(int32_t uid) {
  if (QTreeWidgetItem* item = ItemOfUid(BasesLV, uid)) {
    BasesLV->setCurrentItem(item);
    item->setSelected(true);
  }
}

void TfrBases::FillBases() {
  const int32_t folder = SelectedFolder();
  // Open folders stay open across a reload.
  std::set<int32_t> open;
  QTreeWidgetItemIterator it(GroupBasesTV);
  for (; *it; ++it)
    if ((*it)->isExpanded()) open.insert(UidOf(*it));
  TGroupNode root = FillGroupsBases(hub_.Tables());
  SortByCaption(root);
  filling_ = true;
  GroupBasesTV->clear();
  auto* top = new QTreeWidgetItem(GroupBasesTV, {QString::fromUtf8(kBasesRootCaption)});
  top->setData(0, kUidRole, 0);
  top->setIcon(0, TDMPic::State(kRootImage));
  top->setFlags((top->flags() | Qt::ItemIsDropEnabled) & ~Qt::ItemIsDragEnabled &
                ~Qt::ItemIsEditable);
  AddGroupItems(top, root, Qt::ItemIsEditable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled);
  for (QTreeWidgetItemIterator i(GroupBasesTV); *i; ++i)
    if (open.count(UidOf(*i))) (*i)->setExpanded(true);
  top->setExpanded(true);
  SelectFolder(folder);
  if (!GroupBasesTV->currentItem()) GroupBasesTV->setCurrentItem(top);
  filling_ = false;
  RebuildList();
}

void TfrBases::RebuildList() {
  const int32_t folder = SelectedFolder();
  const int32_t selected = SelectedBase();
  filling_ = true;
  BasesLV->clear();
  if (folder >= 0) {
    const std::set<int32_t> keep = selected >= 0 ? std::set<int32_t>{selected} : std::set<int32_t>{};
    for (const TBaseListItem& b : RebuildBases(hub_.Tables(), folder, keep)) {
      auto* item = new QTreeWidgetItem(BasesLV, {Q(b.Caption), Q(b.Detail)});
      item->setData(0, kUidRole, b.Base.UID);
      item->setData(0, kShowingRole, b.Base.Showing);
      item->setIcon(0, TDMPic::State(b.ImageIndex));
      // IBs hidden from users stand out.
      if (!b.Base.Showing)
        for (int c = 0; c < 2; ++c) item->setBackground(c, QColor(0xc0, 0xc0, 0xc0));
    }
  }
  filling_ = false;
  if (selected >= 0) SelectBase(selected);
  UpdateBasesUserList(SelectedBase());
  UpdateVisibleControls();
}

void TfrBases::UpdateBasesUserList(int32_t uid) {
  BaseUserListLV->clear();
  if (!actShowUsers->isChecked() || uid < 0) return;
  std::vector<admin::TUserListRow> rows;
  {
    auto users = hub_.Tables().LockUsers();
    auto bases = hub_.Tables().LockBases();
    rows = admin::UsersOfBase(hub_.Tables().Table(TTableId::UsersTable),
                              hub_.Tables().Table(TTableId::UsersBasesTable), uid,
                              hub_.ActiveUsers(), hub_.Login());
  }
  for (const admin::TUserListRow& r : rows) {
    auto* item = new QTreeWidgetItem(BaseUserListLV, {Q(r.Login), Q(r.Caption), Q(r.Email), Q(r.Phone)});
    item->setData(0, kUidRole, r.UID);
    item->setIcon(0, UserIcon(r.Image));
  }
}

void TfrBases::UpdateVisibleControls() {
  const bool folder = SelectedFolder() >= 0;
  const bool base = SelectedBase() >= 0;
  for (QAction* a : {actNewFolder, actNewBase, actShowIB, actHideIB}) a->setEnabled(folder);
  actEditFolder->setEnabled(SelectedFolder() > 0);
  actDelFolder->setEnabled(SelectedFolder() > 0);
  for (QAction* a : {actEditBase, actDelBase, actMessageAllActiveUsers, actMessageAllUsers})
    a->setEnabled(base);
  BaseUserListLV->setVisible(actShowUsers->isChecked());
}

void TfrBases::BaseEditDlg(bool add) {
  const int32_t folder = SelectedFolder();
  const int32_t uid = add ? -1 : SelectedBase();
  if (!hooks_.EditBase || folder < 0 || (!add && uid < 0)) return;
  if (hooks_.EditBase(this, uid, folder)) RebuildList();
}

void TfrBases::AddFolder(const std::string& caption) {
  const int32_t parent = SelectedFolder();
  if (parent < 0) return;
  int32_t placeholder = 0;
  {
    auto lock = hub_.Tables().LockBases();
    placeholder = admin::AppendFolder(hub_.Tables().Table(TTableId::GBasesTable), parent, caption);
  }
  // The new folder is selected at once; once the server has given it its number, the
  // selection follows it.
  // The reload may come before or after the answer that gives the number.
  awaiting_folder_ = placeholder;
  hub_.PostChanges(TTableId::GBasesTable, [this, placeholder](const TGivenUids& ids) {
    const auto given = ids.find(placeholder);
    if (given == ids.end() || awaiting_folder_ != placeholder) return;
    awaiting_folder_ = 0;
    FillBases();
    SelectFolder(given->second);
  });
  FillBases();
  SelectFolder(placeholder);
  if (QTreeWidgetItem* item = GroupBasesTV->currentItem(); item && item->parent())
    item->parent()->setExpanded(true);
}

void TfrBases::RenameFolder(int32_t uid, const std::string& caption) {
  {
    auto lock = hub_.Tables().LockBases();
    if (!admin::RenameFolder(hub_.Tables().Table(TTableId::GBasesTable), uid, caption)) return;
  }
  hub_.PostChanges(TTableId::GBasesTable);
}

void TfrBases::OnFolderRenamed(QTreeWidgetItem* item) {
  if (filling_ || !item || !item->parent()) return;
  const std::string caption = item->text(0).trimmed().toStdString();
  if (caption.empty()) return FillBases();
  RenameFolder(UidOf(item), caption);
}

void TfrBases::DeleteFolder(int32_t uid) {
  if (uid > 0) hub_.DeleteFolder("GROUPS_BASES", uid);
}

void TfrBases::DeleteBase(int32_t uid) {
  {
    auto lock = hub_.Tables().LockBases();
    const auto row = hub_.Tables().Locate(TTableId::BasesTable, "UID", uid);
    if (!row) return;
    hub_.Tables().Table(TTableId::BasesTable).Delete(*row);
  }
  hub_.PostChanges(TTableId::BasesTable);
  RebuildList();
}

void TfrBases::MoveBase(int32_t uid, int32_t folder) {
  {
    auto lock = hub_.Tables().LockBases();
    const auto row = hub_.Tables().Locate(TTableId::BasesTable, "UID", uid);
    if (!row) return;
    TDataSet& bases = hub_.Tables().Table(TTableId::BasesTable);
    if (bases.Cell(*row, "PID").AsInteger() == folder) return;
    bases.SetCell(*row, "PID", folder);
  }
  hub_.PostChanges(TTableId::BasesTable);
  RebuildList();
}

bool TfrBases::MoveFolder(int32_t uid, int32_t parent) {
  {
    auto lock = hub_.Tables().LockBases();
    if (!admin::MoveFolder(hub_.Tables().Table(TTableId::GBasesTable), uid, parent)) return false;
  }
  hub_.PostChanges(TTableId::GBasesTable);
  return true;
}

void TfrBases::OnDrop(QTreeWidgetItem* target, bool from_list, int32_t dragged) {
  if (!target || dragged < 0) return;
  if (from_list) return MoveBase(dragged, UidOf(target));
  const int32_t parent = UidOf(target);
  if (!MoveFolder(dragged, parent)) return;
  FillBases();
  SelectFolder(parent);
  if (QTreeWidgetItem* item = GroupBasesTV->currentItem()) item->setExpanded(true);
}

void TfrBases::ShowHideFolder(bool show) {
  const int32_t folder = SelectedFolder();
  if (folder < 0) return;
  hub_.ShowHideBasesGroup(folder, show);
  RebuildList();
}

void TfrBases::AskMessage(bool only_active) {
  if (SelectedBase() < 0) return;
  bool ok = false;
  const QString text = QInputDialog::getText(
      this, QStringLiteral("Сообщение пользователям"), QStringLiteral("Текст"), QLineEdit::Normal,
      only_active ? QStringLiteral("Сообщение активным пользователям")
                  : QStringLiteral("Сообщение пользователям ИБ"),
      &ok);
  if (!ok) return;
  InformationBox(this, Q(MessageUsers(text.toStdString(), only_active)));
}

std::string TfrBases::MessageUsers(const std::string& text, bool only_active) {
  const int32_t base = SelectedBase();
  if (base < 0) return admin::MessageReport(0);
  std::vector<std::string> to;
  {
    auto users = hub_.Tables().LockUsers();
    auto bases = hub_.Tables().LockBases();
    to = admin::BaseRecipients(hub_.Tables().Table(TTableId::UsersTable),
                               hub_.Tables().Table(TTableId::UsersBasesTable), base,
                               hub_.ActiveUsers(), hub_.Login(), only_active);
  }
  for (const std::string& login : to) hub_.SendText(login, text);
  return admin::MessageReport(to.size());
}

bool TfrBases::FindNext(const std::string& text, bool down) {
  if (QString::fromStdString(text).trimmed().isEmpty()) {
    ErrorBox(FindBaseDlg->isVisible() ? static_cast<QWidget*>(FindBaseDlg) : this,
             QStringLiteral("Введите данные пользователя для поиска"));
    return false;
  }
  if (!search_.Started()) {
    auto lock = hub_.Tables().LockBases();
    search_.Start(hub_.Tables().Table(TTableId::BasesTable));
  }
  const std::optional<admin::TFoundBase> found = search_.Next(text, down);
  if (!found) {
    InformationBox(FindBaseDlg->isVisible() ? static_cast<QWidget*>(FindBaseDlg) : this,
                   QStringLiteral("Поиск закончен!"));
    return false;
  }
  SelectFolder(found->Folder);
  RebuildList();
  SelectBase(found->UID);
  return true;
}

}  // namespace talvenor::client

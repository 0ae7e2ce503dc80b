#include "client/admin/fr_users.h"

#include <QAction>
#include <QDateTime>
#include <QHeaderView>
#include <QInputDialog>
#include <QMenu>
#include <QSplitter>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "client/admin/audit_window.h"
#include "client/admin/core/folder_rules.h"
#include "client/admin/core/user_list.h"
#include "client/admin/folder_tree.h"
#include "client/admin/tree_items.h"
#include "client/core/data_module.h"
#include "client/core/given_uids.h"
#include "client/core/tree_builders.h"
#include "client/icons/images.h"
#include "client/shell/message_boxes.h"

namespace talvenor::client {

TfrUsers::TfrUsers(TDM& hub, TUsersPageHooks hooks, QWidget* parent)
    : QWidget(parent), hub_(hub), hooks_(std::move(hooks)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  tools_ = new QToolBar(this);
  layout->addWidget(tools_);

  auto* split = new QSplitter(Qt::Horizontal, this);
  layout->addWidget(split, 1);
  UsersLV = new QTreeWidget;
  GroupUsersTV = new TFolderTree(UsersLV, [this](QTreeWidgetItem* target, bool from_list) {
    OnDrop(target, from_list, from_list ? SelectedUser() : SelectedFolder());
  });
  GroupUsersTV->setObjectName(QStringLiteral("GroupUsersTV"));
  GroupUsersTV->setHeaderHidden(true);
  GroupUsersTV->setEditTriggers(QAbstractItemView::EditKeyPressed);
  split->addWidget(GroupUsersTV);

  right_ = new QSplitter(Qt::Vertical);
  split->addWidget(right_);
  UsersLV->setObjectName(QStringLiteral("UsersLV"));
  UsersLV->setRootIsDecorated(false);
  UsersLV->setHeaderLabels({QStringLiteral("Логин"), QStringLiteral("ФИО"), QStringLiteral("E-mail"),
                            QStringLiteral("Телефон"), QStringLiteral("Последний вход")});
  UsersLV->setDragEnabled(true);
  UsersLV->setDragDropMode(QAbstractItemView::DragOnly);
  UsersLV->setSelectionMode(QAbstractItemView::SingleSelection);
  UsersLV->header()->setStretchLastSection(true);
  // Room for a full name; the columns scale with the font.
  const int em = UsersLV->fontMetrics().horizontalAdvance(QLatin1Char('M'));
  for (const auto& [column, width] : {std::pair{0, 10}, {1, 18}, {2, 14}, {3, 10}})
    UsersLV->setColumnWidth(column, width * em);
  right_->addWidget(UsersLV);
  SetBasesTV = new QTreeWidget;
  SetBasesTV->setObjectName(QStringLiteral("SetBasesTV"));
  SetBasesTV->setHeaderHidden(true);
  SetBasesTV->setVisible(false);
  right_->addWidget(SetBasesTV);
  split->setStretchFactor(1, 3);

  MakeActions();
  MakeMenus();

  connect(GroupUsersTV, &QTreeWidget::currentItemChanged, this, [this] {
    if (!filling_) RebuildUsers();
  });
  connect(GroupUsersTV, &QTreeWidget::itemChanged, this,
          [this](QTreeWidgetItem* item) { OnFolderRenamed(item); });
  connect(UsersLV, &QTreeWidget::currentItemChanged, this, [this] {
    if (!filling_) FillBasesPanel();
    UpdateVisibleControls();
  });
  connect(UsersLV, &QTreeWidget::itemDoubleClicked, this, [this] {
    if (actEditUser->isVisible()) actEditUser->trigger();
  });
  connect(&hub_, &TDM::usersChanged, this, &TfrUsers::FillUsers);
  connect(&hub_, &TDM::usersBasesChanged, this, &TfrUsers::FillBasesPanel);
  connect(&hub_, &TDM::basesChanged, this, &TfrUsers::FillBasesPanel);
  connect(&hub_, &TDM::userStatusChanged, this, &TfrUsers::SetUserStatus);
}

TfrUsers::~TfrUsers() = default;

void TfrUsers::MakeActions() {
  const auto make = [this](QAction*& a, const char* text, const QIcon& icon, auto slot) {
    a = new QAction(icon, QString::fromUtf8(text), this);
    a->setToolTip(a->text());
    connect(a, &QAction::triggered, this, slot);
  };
  make(actNewFolder, "Добавить папку", Themed("folder-new", TDMPic::State(1)), [this] {
    bool ok = false;
    const QString name =
        QInputDialog::getText(this, QStringLiteral("Введите название группы"),
                              QStringLiteral("Имя группы"), QLineEdit::Normal,
                              QStringLiteral("Новая группа"), &ok);
    if (ok && !name.trimmed().isEmpty()) AddFolder(name.trimmed().toStdString());
  });
  make(actEditFolder, "Редактировать папку", Themed("edit-rename", TDMPic::State(2)), [this] {
    QTreeWidgetItem* item = GroupUsersTV->currentItem();
    if (item && item->parent()) GroupUsersTV->editItem(item);
  });
  make(actDelFolder, "Удалить папку", Themed("edit-delete", TDMPic::Picture(TPicture::Clear)), [this] {
    const int32_t folder = SelectedFolder();
    if (folder <= 0) return;
    AskBox(this, QStringLiteral("Удалить выбранную группу и всех пользователей в ней?"),
           [this, folder](bool yes) {
             if (yes) DeleteFolder(folder);
           });
  });
  make(actNewUser, "Добавить пользователя", Themed("list-add-user", TDMPic::Status(usOnline)), [this] {
    if (SelectedFolder() >= 0 && hooks_.EditUser) hooks_.EditUser(-1, SelectedFolder());
  });
  make(actEditUser, "Изменить пользователя", Themed("user-properties", TDMPic::Picture(TPicture::ChangeUser)), [this] {
    if (SelectedUser() >= 0 && hooks_.EditUser) hooks_.EditUser(SelectedUser(), SelectedFolder());
  });
  make(actDelUser, "Удалить пользователя", Themed("list-remove-user", TDMPic::Status(usOffline)), [this] {
    const int32_t uid = SelectedUser();
    if (uid < 0) return;
    AskBox(this, QStringLiteral("Удалить выбранного пользователя?"), [this, uid](bool yes) {
      if (yes) DeleteUser(uid);
    });
  });
  make(actGroupAddBases, "Групповое добавление ИБ", TDMPic::Main(3), [this] {
    if (hooks_.GroupAddBases) hooks_.GroupAddBases();
  });
  make(actImportUsers, "Импорт пользователей", Themed("document-import", TDMPic::Picture(TPicture::Open)), [this] {
    if (SelectedFolder() >= 0 && hooks_.ImportUsers && hooks_.ImportUsers(SelectedFolder()))
      RebuildUsers();
  });
  make(actFindUsers, "Найти пользователя", Themed("edit-find", TDMPic::Main(2)), [this] {
    bool ok = false;
    const QString text = QInputDialog::getText(this, actFindUsers->text(), QString(),
                                               QLineEdit::Normal, Q(find_text_), &ok);
    if (!ok) return;
    if (text.trimmed().isEmpty()) {
      ErrorBox(this, QStringLiteral("Введите данные пользователя для поиска"));
      return;
    }
    if (!FindNext(text.toStdString()))
      InformationBox(this, QStringLiteral("Поиск закончен!"));
  });
  make(actShowBases, "Показать/скрыть ИБ пользователей", TDMPic::State(0), [this] {
    SetBasesTV->setVisible(actShowBases->isChecked());
    FillBasesPanel();
  });
  actShowBases->setCheckable(true);
  make(actRemoteControl, "Удаленное управление", Themed("preferences-desktop-remote-desktop", TDMPic::Picture(TPicture::Watched)), [this] {
    if (SelectedUser() >= 0 && hooks_.RemoteControl) hooks_.RemoteControl(SelectedLogin());
  });
  make(actFileManager, "Файловый менеджер", Themed("system-file-manager", TDMPic::State(2)), [this] {
    if (SelectedUser() >= 0 && hooks_.FileManager) hooks_.FileManager(SelectedLogin());
  });
  make(actClearCache, "Очистить кэш 1С", Themed("edit-clear-all", TDMPic::Picture(TPicture::Clear)), [this] {
    if (SelectedUser() >= 0) hub_.ClearCache(SelectedLogin());
  });
  make(actChatHistoryWeek, "За последнюю неделю", QIcon(), [this] { LoadHistory(7); });
  make(actChatHistoryMonth, "За последний месяц", QIcon(), [this] { LoadHistory(30); });
  make(actChatHistoryAll, "За все время", QIcon(), [this] { LoadHistory(0); });
  make(actAudit, "Журнал действий", Themed("view-history", TDMPic::Main(2)),
       [this] { OpenAuditWindow(hub_, window()); });

  // An action whose part the program does not have is not offered.
  actRemoteControl->setVisible(static_cast<bool>(hooks_.RemoteControl));
  actFileManager->setVisible(static_cast<bool>(hooks_.FileManager));
  actNewUser->setVisible(static_cast<bool>(hooks_.EditUser));
  actEditUser->setVisible(static_cast<bool>(hooks_.EditUser));
  actGroupAddBases->setVisible(static_cast<bool>(hooks_.GroupAddBases));
  actImportUsers->setVisible(static_cast<bool>(hooks_.ImportUsers));

  for (QAction* a : {actNewFolder, actEditFolder, actDelFolder, actNewUser, actEditUser,
                     actDelUser, actGroupAddBases, actImportUsers, actFindUsers, actShowBases,
                     actRemoteControl, actFileManager, actClearCache, actAudit})
    tools_->addAction(a);
  actEditFolder->setShortcut(Qt::Key_F2);
  actEditFolder->setShortcutContext(Qt::WidgetShortcut);
  actDelFolder->setShortcut(Qt::Key_Delete);
  actDelFolder->setShortcutContext(Qt::WidgetShortcut);
  GroupUsersTV->addAction(actEditFolder);
  GroupUsersTV->addAction(actDelFolder);
}

void TfrUsers::MakeMenus() {
  folder_menu_ = new QMenu(this);
  folder_menu_->addActions({actNewFolder, actEditFolder, actDelFolder, actNewUser});
  user_menu_ = new QMenu(this);
  user_menu_->addActions({actNewUser, actEditUser, actDelUser});
  user_menu_->addSeparator();
  user_menu_->addActions({actRemoteControl, actFileManager, actClearCache});
  QMenu* history = user_menu_->addMenu(QStringLiteral("Переписка пользователя"));
  history->addActions({actChatHistoryWeek, actChatHistoryMonth, actChatHistoryAll});
  GroupUsersTV->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(GroupUsersTV, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    folder_menu_->popup(GroupUsersTV->viewport()->mapToGlobal(at));
  });
  UsersLV->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(UsersLV, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    user_menu_->popup(UsersLV->viewport()->mapToGlobal(at));
  });
}

int32_t TfrUsers::SelectedFolder() const {
  QTreeWidgetItem* item = GroupUsersTV->currentItem();
  return item ? UidOf(item) : -1;
}

int32_t TfrUsers::SelectedUser() const {
  QTreeWidgetItem* item = UsersLV->currentItem();
  return item && item->isSelected() ? UidOf(item) : -1;
}

std::string TfrUsers::SelectedLogin() const {
  QTreeWidgetItem* item = UsersLV->currentItem();
  return item ? item->text(0).toStdString() : std::string();
}

void TfrUsers::SelectFolder(int32_t uid) {
  if (QTreeWidgetItem* item = ItemOfUid(GroupUsersTV, uid)) GroupUsersTV->setCurrentItem(item);
}

void TfrUsers::SelectUser(int32_t uid) {
  if (QTreeWidgetItem* item = ItemOfUid(UsersLV, uid)) {
    UsersLV->setCurrentItem(item);
    item->setSelected(true);
  }
}

void TfrUsers::FillUsers() {
  const int32_t folder = SelectedFolder();
  TGroupNode root = FillGroupsUsers(hub_.Tables());
  SortByCaption(root);
  filling_ = true;
  GroupUsersTV->clear();
  auto* top = new QTreeWidgetItem(GroupUsersTV, {QString::fromUtf8(kUsersRootCaption)});
  top->setData(0, kUidRole, 0);
  top->setIcon(0, TDMPic::Main(2));
  top->setFlags((top->flags() | Qt::ItemIsDropEnabled) & ~Qt::ItemIsDragEnabled);
  AddGroupItems(top, root, Qt::ItemIsEditable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled);
  GroupUsersTV->expandAll();
  filling_ = false;
  SelectFolder(folder >= 0 ? folder : 0);
  if (!GroupUsersTV->currentItem()) GroupUsersTV->setCurrentItem(top);
  RebuildUsers();
}

void TfrUsers::RebuildUsers() {
  const int32_t folder = SelectedFolder();
  const int32_t selected = SelectedUser();
  filling_ = true;
  UsersLV->clear();
  if (folder >= 0) {
    std::vector<admin::TUserListRow> rows;
    {
      auto lock = hub_.Tables().LockUsers();
      rows = admin::UsersOfFolder(hub_.Tables().Table(TTableId::UsersTable), folder,
                                  hub_.ActiveUsers(), hub_.Login());
    }
    for (const admin::TUserListRow& r : rows) {
      auto* item = new QTreeWidgetItem(
          UsersLV, {Q(r.Login), Q(r.Caption), Q(r.Email), Q(r.Phone), Q(r.LastEnter)});
      item->setData(0, kUidRole, r.UID);
      item->setIcon(0, UserIcon(r.Image));
    }
  }
  filling_ = false;
  if (selected >= 0) SelectUser(selected);
  FillBasesPanel();
  UpdateVisibleControls();
}

void TfrUsers::SetUserStatus(const QString& login, int status) {
  for (int i = 0; i < UsersLV->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = UsersLV->topLevelItem(i);
    if (item->text(0) != login) continue;
    item->setIcon(0, UserIcon(admin::UserImage(login.toStdString(), status, hub_.Login())));
  }
}

void TfrUsers::UpdateVisibleControls() {
  const bool user = SelectedUser() >= 0;
  for (QAction* a : {actEditUser, actDelUser, actRemoteControl, actFileManager, actClearCache,
                     actChatHistoryWeek, actChatHistoryMonth, actChatHistoryAll})
    a->setEnabled(user);
  SetBasesTV->setVisible(actShowBases->isChecked());
}

void TfrUsers::FillBasesPanel() {
  SetBasesTV->clear();
  const int32_t uid = SelectedUser();
  if (!actShowBases->isChecked() || uid < 0) return;
  const TBaseNode root = FillUsersBases1CVirtualTree(hub_.Tables(), uid);
  auto* top = new QTreeWidgetItem(SetBasesTV, {Q(root.Data.Caption)});
  AddBaseItems(top, root);
  SetBasesTV->expandAll();
}

void TfrUsers::AddFolder(const std::string& caption) {
  const int32_t parent = std::max(SelectedFolder(), 0);
  {
    auto lock = hub_.Tables().LockUsers();
    admin::AppendFolder(hub_.Tables().Table(TTableId::GUsersTable), parent, caption);
  }
  hub_.PostChanges(TTableId::GUsersTable);
  FillUsers();
}

void TfrUsers::RenameFolder(int32_t uid, const std::string& caption) {
  {
    auto lock = hub_.Tables().LockUsers();
    if (!admin::RenameFolder(hub_.Tables().Table(TTableId::GUsersTable), uid, caption)) return;
  }
  hub_.PostChanges(TTableId::GUsersTable);
}

void TfrUsers::OnFolderRenamed(QTreeWidgetItem* item) {
  if (filling_ || !item || !item->parent()) return;
  const std::string caption = item->text(0).trimmed().toStdString();
  if (caption.empty()) return FillUsers();
  RenameFolder(UidOf(item), caption);
}

bool TfrUsers::DeleteFolder(int32_t uid) {
  if (uid <= 0) return false;
  bool holds = false;
  {
    auto lock = hub_.Tables().LockUsers();
    holds = admin::FolderHoldsUser(hub_.Tables().Table(TTableId::GUsersTable),
                                   hub_.Tables().Table(TTableId::UsersTable), uid, hub_.Login());
  }
  if (holds) {
    ErrorBox(this, QStringLiteral("Нельзя удалить группу, в которой содержится текущий пользователь!"));
    return false;
  }
  hub_.DeleteFolder("GROUPS_USERS", uid);
  return true;
}

void TfrUsers::DeleteUser(int32_t uid) {
  {
    auto lock = hub_.Tables().LockUsers();
    const auto row = hub_.Tables().Locate(TTableId::UsersTable, "UID", uid);
    if (!row) return;
    hub_.Tables().Table(TTableId::UsersTable).Delete(*row);
  }
  hub_.PostChanges(TTableId::UsersTable);
  RebuildUsers();
}

void TfrUsers::MoveUser(int32_t uid, int32_t folder) {
  {
    auto lock = hub_.Tables().LockUsers();
    const auto row = hub_.Tables().Locate(TTableId::UsersTable, "UID", uid);
    if (!row) return;
    hub_.Tables().Table(TTableId::UsersTable).SetCell(*row, "PID", folder);
  }
  hub_.PostChanges(TTableId::UsersTable);
  RebuildUsers();
}

bool TfrUsers::MoveFolder(int32_t uid, int32_t parent) {
  {
    auto lock = hub_.Tables().LockUsers();
    if (!admin::MoveFolder(hub_.Tables().Table(TTableId::GUsersTable), uid, parent)) return false;
  }
  hub_.PostChanges(TTableId::GUsersTable);
  return true;
}

void TfrUsers::OnDrop(QTreeWidgetItem* target, bool from_list, int32_t dragged) {
  if (!target || dragged < 0) return;
  if (from_list) return MoveUser(dragged, UidOf(target));
  if (MoveFolder(dragged, UidOf(target))) FillUsers();
}

bool TfrUsers::FindNext(const std::string& text) {
  if (text != find_text_) find_row_ = -1;
  find_text_ = text;
  std::optional<admin::TFoundUser> found;
  {
    // The search walks its own copy: a reload meanwhile does not move it.
    auto lock = hub_.Tables().LockUsers();
    found = admin::FindUser(hub_.Tables().Table(TTableId::UsersTable), text, find_row_,
                            &find_row_);
  }
  if (!found) {
    find_row_ = -1;
    return false;
  }
  SelectFolder(found->Folder);
  RebuildUsers();
  SelectUser(found->UID);
  return true;
}

void TfrUsers::LoadHistory(int days_back) {
  const std::string login = SelectedLogin();
  if (SelectedUser() < 0 || login.empty()) return;
  const TDateTime now = TDateTime::Now();
  TDateTime start = NoDateRangeMark();
  const QDateTime local = QDateTime::currentDateTime();
  if (days_back > 0) {
    const QDateTime from = days_back == 30 ? local.addMonths(-1) : local.addDays(-days_back);
    start = TDateTime::FromMs(now.Ms() - from.msecsTo(local));
  }
  hub_.LoadMsg(login, "", start, now);
  if (host_) host_->ShowPage(rChat);
}

}  // namespace talvenor::client

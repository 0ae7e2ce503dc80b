#include "client/admin/user_edit_dialog.h"

#include <QAction>
#include <QCheckBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

#include "client/admin/dialog_buttons.h"
#include "client/admin/folder_tree.h"
#include "client/admin/optional_date.h"
#include "client/admin/tree_items.h"
#include "client/core/data_module.h"
#include "client/core/tree_builders.h"
#include "client/icons/images.h"
#include "client/shell/message_boxes.h"
#include "common/base_image.h"

Q_DECLARE_METATYPE(talvenor::TUserBase1C)

namespace talvenor::client {

namespace {

constexpr int kNodeRole = Qt::UserRole + 3;
constexpr int kLoginLength = 255;
constexpr int kContactLength = 100;
const QColor kHiddenBase(0xc0, 0xc0, 0xc0);

TUserBase1C NodeOf(const QTreeWidgetItem* item) {
  return item->data(0, kNodeRole).value<TUserBase1C>();
}

bool IsFolderItem(const QTreeWidgetItem* item) {
  return item && NodeOf(item).IsFolder;
}

QTreeWidgetItem* MakeItem(const TUserBase1C& node) {
  auto* item = new QTreeWidgetItem({Q(node.Caption)});
  item->setData(0, kNodeRole, QVariant::fromValue(node));
  item->setIcon(0, TDMPic::State(node.ImageIndex));
  if (!node.IsFolder && !node.Showing) item->setBackground(0, kHiddenBase);
  return item;
}

void AddNodes(QTreeWidgetItem* parent, const TBaseNode& node) {
  for (const TBaseNode& child : node.Children) {
    QTreeWidgetItem* item = MakeItem(child.Data);
    parent->addChild(item);
    AddNodes(item, child);
  }
}

// Nodes with children first, then by text in the user's language, letter case counting;
// open folders stay open.
void SortNode(QTreeWidgetItem* node) {
  QList<QTreeWidgetItem*> children = node->takeChildren();
  std::set<QTreeWidgetItem*> open;
  for (QTreeWidgetItemIterator it(node->treeWidget()); *it; ++it)
    if ((*it)->isExpanded()) open.insert(*it);
  std::stable_sort(children.begin(), children.end(), [](QTreeWidgetItem* a, QTreeWidgetItem* b) {
    if ((a->childCount() > 0) != (b->childCount() > 0)) return a->childCount() > 0;
    return QString::localeAwareCompare(a->text(0), b->text(0)) < 0;
  });
  node->addChildren(children);
  for (QTreeWidgetItem* child : children) SortNode(child);
  for (QTreeWidgetItem* child : children)
    if (open.count(child)) child->setExpanded(true);
}

bool Below(const QTreeWidgetItem* item, const QTreeWidgetItem* ancestor) {
  for (; item; item = item->parent())
    if (item == ancestor) return true;
  return false;
}

}  // namespace

TfrmUserEdit::TfrmUserEdit(TDM& hub, QWidget* parent) : QDialog(parent), hub_(hub) {
  setObjectName(QStringLiteral("frmUserEdit"));
  setWindowTitle(QStringLiteral("Изменение пользователя"));
  Pages = new QTabWidget(this);
  MainPage = MakeMainPage();
  Pages->addTab(MainPage, QStringLiteral("Основное"));
  Pages->addTab(MakeRolesPage(), QStringLiteral("Роли"));
  Pages->addTab(MakeBasesPage(), QStringLiteral("Информационные базы"));

  SHOWING = new QCheckBox(QStringLiteral("Показывать в &списке выбора"), this);
  const TDialogButtons buttons =
      MakeDialogButtons(this, QStringLiteral("OK"), QStringLiteral("Закрыть"), true);
  btnOK = buttons.Accept;
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(SHOWING);
  bottom->addStretch(1);
  bottom->addWidget(buttons.Box);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Pages, 1);
  layout->addLayout(bottom);

  AddUserBase = new TfrmAddUserBase(hub_, this);
  const int em = fontMetrics().horizontalAdvance(QLatin1Char('M'));
  resize(std::max(sizeHint().width(), 40 * em), std::max(sizeHint().height(), 28 * em));
}

TfrmUserEdit::~TfrmUserEdit() = default;

QWidget* TfrmUserEdit::MakeMainPage() {
  auto* page = new QWidget;
  const auto box = [page](const char* name, int length, const char* hint) {
    auto* edit = new QLineEdit(page);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setMaxLength(length);
    edit->setPlaceholderText(QString::fromUtf8(hint));
    return edit;
  };
  edtLogin = box("edtLogin", kLoginLength, "Логин пользователя (учетной записи)");
  edtFIO = box("edtFIO", kLoginLength, "Иванов Иван Иванович");
  deBorn = MakeOptionalDateEdit(page, QStringLiteral("dd.MM.yyyy"));
  deBorn->setObjectName(QStringLiteral("deBorn"));
  edtMail = box("edtMail", kContactLength, "ivanov@example.com");
  edtPhone = box("edtPhone", kContactLength, "+7 (900) 123-45-67");
  edtPass1 = box("edtPass1", kContactLength, "Введите пароль");
  edtPass1->setEchoMode(QLineEdit::Password);
  edtPass2 = box("edtPass2", kContactLength, "Повторите пароль");
  edtPass2->setEchoMode(QLineEdit::Password);
  auto* form = new QFormLayout(page);
  form->addRow(QStringLiteral("&Логин:"), edtLogin);
  form->addRow(QStringLiteral("&ФИО:"), edtFIO);
  form->addRow(QStringLiteral("&Дата рождения:"), OptionalDateRow(deBorn, nullptr));
  if (auto* label = qobject_cast<QLabel*>(form->itemAt(2, QFormLayout::LabelRole)->widget()))
    label->setBuddy(deBorn);
  form->addRow(QStringLiteral("&E-mail:"), edtMail);
  form->addRow(QStringLiteral("&Телефоны:"), edtPhone);
  form->addRow(QStringLiteral("&Пароль:"), edtPass1);
  form->addRow(QStringLiteral("П&овтор пароля:"), edtPass2);
  return page;
}

QWidget* TfrmUserEdit::MakeRolesPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  const auto role = [&](const char* name, const char* text) {
    auto* check = new QCheckBox(QString::fromUtf8(text), page);
    check->setObjectName(QString::fromLatin1(name));
    layout->addWidget(check);
    return check;
  };
  ROLE_1C = role("ROLE_1C", "Разрешить работу с &1С:Предприятие");
  ROLE_CHAT = role("ROLE_CHAT", "Разрешить работу с &чатом");
  ROLE_ADMIN_USERS = role("ROLE_ADMIN_USERS", "Разрешить администрирование &пользователей");
  ROLE_ADMIN_BASES = role("ROLE_ADMIN_BASES", "Разрешить администрирование &информационных баз");
  layout->addStretch(1);
  return page;
}

QWidget* TfrmUserEdit::MakeBasesPage() {
  auto* page = new QWidget;
  auto* tools = new QToolBar(page);
  SetBasesTV = new TFolderTree(nullptr, [this](QTreeWidgetItem* target, bool) {
    MoveNode(SetBasesTV->currentItem(), target);
  });
  SetBasesTV->setParent(page);
  SetBasesTV->setObjectName(QStringLiteral("SetBasesTV"));
  SetBasesTV->setHeaderHidden(true);
  SetBasesTV->setSelectionMode(QAbstractItemView::ExtendedSelection);
  SetBasesTV->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FollowFolderPictures(SetBasesTV);

  const auto make = [&](QAction*& a, const char* text, const QIcon& icon, auto slot) {
    a = new QAction(icon, QString::fromUtf8(text), this);
    a->setToolTip(a->text());
    connect(a, &QAction::triggered, this, slot);
    tools->addAction(a);
  };
  const auto ask_name = [this](const QString& preset, bool* ok) {
    return QInputDialog::getText(this, QStringLiteral("Введите название группы"),
                                 QStringLiteral("Имя группы"), QLineEdit::Normal, preset, ok)
        .trimmed();
  };
  make(btnAddGroup, "Добавить группу", Themed("folder-new", TDMPic::State(kFolderImage)), [this, ask_name] {
    if (!SetBasesTV->currentItem()) return;
    bool ok = false;
    const QString name = ask_name(QStringLiteral("Новая группа"), &ok);
    if (ok && !name.isEmpty()) AddFolder(name);
  });
  make(btnEditGroup, "Переименовать группу", Themed("edit-rename", TDMPic::State(kOpenFolderImage)), [this, ask_name] {
    QTreeWidgetItem* item = SetBasesTV->currentItem();
    if (!IsFolderItem(item) || !item->parent()) return;
    bool ok = false;
    const QString name = ask_name(item->text(0), &ok);
    if (!ok || name.isEmpty()) return;
    TUserBase1C node = NodeOf(item);
    node.Caption = name.toStdString();
    item->setData(0, kNodeRole, QVariant::fromValue(node));
    item->setText(0, name);
    if (item->parent()) SortNode(item->parent());
  });
  make(btnAddBase, "Добавить информационные базы", Themed("list-add", TDMPic::State(4)), [this] {
    AddUserBase->PrepareChoice();
    if (AddUserBase->exec() == QDialog::Accepted) AddBases(AddUserBase->Picked());
  });
  make(btnEditBase, "Параметры запуска", Themed("document-properties", TDMPic::State(27)), [this] {
    EditParams(SetBasesTV->currentItem());
  });
  make(btnDelete, "Удалить", Themed("edit-delete", TDMPic::Picture(TPicture::Clear)), [this] { DeleteSelected(); });
  make(btnExpand, "Развернуть все", TDMPic::State(22), [this] { SetBasesTV->expandAll(); });
  make(btnCollapse, "Свернуть все", TDMPic::State(23), [this] { SetBasesTV->collapseAll(); });
  // The toolbar is out of the Tab chain: the tree takes its keys.
  for (const auto& [action, key] : {std::pair{btnAddBase, QKeySequence(Qt::Key_Insert)},
                                    {btnAddGroup, QKeySequence(Qt::CTRL | Qt::Key_Insert)},
                                    {btnEditGroup, QKeySequence(Qt::Key_F2)},
                                    {btnDelete, QKeySequence(Qt::Key_Delete)}}) {
    action->setShortcut(key);
    action->setShortcutContext(Qt::WidgetShortcut);
    action->setToolTip(action->text() + QStringLiteral(" (") + key.toString(QKeySequence::NativeText) +
                       QStringLiteral(")"));
    SetBasesTV->addAction(action);
  }
  connect(SetBasesTV, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    if (!IsFolderItem(item)) EditParams(item);
  });

  auto* layout = new QVBoxLayout(page);
  layout->addWidget(tools);
  layout->addWidget(SetBasesTV, 1);
  return page;
}

void TfrmUserEdit::LoadData() {
  admin::TUserEdit e;
  {
    auto lock = hub_.Tables().LockUsers();
    e = admin::LoadUserEdit(hub_.Tables().Table(TTableId::UsersTable), UID);
  }
  edtLogin->setText(Q(e.Login));
  edtFIO->setText(Q(e.Caption));
  edtPhone->setText(Q(e.Phone));
  edtMail->setText(Q(e.Email));
  std::optional<QDate> born;
  if (e.Born) {
    const TDateParts p = e.Born->Parts();
    born = QDate(p.Year, p.Month, p.Day);
  }
  SetOptionalDate(deBorn, born);
  edtPass1->clear();
  edtPass2->clear();
  ROLE_1C->setChecked(e.Role1C);
  ROLE_CHAT->setChecked(e.RoleChat);
  ROLE_ADMIN_USERS->setChecked(e.RoleAdminUsers);
  ROLE_ADMIN_BASES->setChecked(e.RoleAdminBases);
  SHOWING->setChecked(e.Showing);
  RebuildSetBasesTree();
  Pages->setCurrentWidget(MainPage);
  edtLogin->setFocus();
}

void TfrmUserEdit::RebuildSetBasesTree() {
  const TBaseNode root = UserBasesToTreeView(hub_.Tables(), UID);
  SetBasesTV->clear();
  QTreeWidgetItem* top = MakeItem(root.Data);
  SetBasesTV->addTopLevelItem(top);
  AddNodes(top, root);
  SetBasesTV->expandAll();
  if (!SetBasesTV->currentItem()) SetBasesTV->setCurrentItem(top);
}

std::string TfrmUserEdit::GetPath(const QTreeWidgetItem* item) const {
  std::vector<std::string> folders;
  for (const QTreeWidgetItem* p = item ? item->parent() : nullptr; p && p->parent(); p = p->parent())
    folders.insert(folders.begin(), p->text(0).toStdString());
  return admin::AssignmentPath(folders);
}

bool TfrmUserEdit::MoveNode(QTreeWidgetItem* item, QTreeWidgetItem* target) {
  if (!item || !item->parent() || !IsFolderItem(target) || Below(target, item)) return false;
  item->parent()->removeChild(item);
  target->addChild(item);
  target->setExpanded(true);
  SortNode(SetBasesTV->topLevelItem(0));
  SetBasesTV->setCurrentItem(item);
  return true;
}

QTreeWidgetItem* TfrmUserEdit::TargetFolder() const {
  QTreeWidgetItem* item = SetBasesTV->currentItem();
  if (!item) return SetBasesTV->topLevelItem(0);
  return IsFolderItem(item) ? item : item->parent();
}

QTreeWidgetItem* TfrmUserEdit::AddFolder(const QString& caption) {
  QTreeWidgetItem* parent = TargetFolder();
  if (!parent) return nullptr;
  TUserBase1C node;
  node.IsFolder = true;
  node.USER_UID = UID;
  node.PKEY = -1;
  node.Caption = caption.toStdString();
  node.ImageIndex = kFolderImage;
  QTreeWidgetItem* item = MakeItem(node);
  parent->addChild(item);
  SortNode(SetBasesTV->topLevelItem(0));
  parent->setExpanded(true);
  SetBasesTV->setCurrentItem(item);
  return item;
}

void TfrmUserEdit::AddBases(const std::vector<TfrmAddUserBase::TPicked>& picked) {
  QTreeWidgetItem* target = TargetFolder();
  if (!target) return;
  TUserBase1C params;
  AddUserBase->ParamsInto(params);
  {
    auto lock = hub_.Tables().LockBases();
    const TDataSet& bases = hub_.Tables().Table(TTableId::BasesTable);
    for (const TfrmAddUserBase::TPicked& p : picked) {
      TUserBase1C node = params;
      node.IsFolder = false;
      node.USER_UID = UID;
      node.BASE_UID = p.UID;
      node.Caption = p.Caption;
      if (const auto row = hub_.Tables().Locate(TTableId::BasesTable, "UID", p.UID)) {
        const TValue& type = bases.Cell(*row, "TYPE");
        node.BaseType = static_cast<uint8_t>(type.IsNull() ? 0 : type.AsInteger());
        node.Showing = bases.Cell(*row, "SHOWING").AsBoolean();
        node.ImageIndex = BasesImageIndex(node.BaseType, bases.Cell(*row, "COMMANDLINE").AsText());
      }
      target->addChild(MakeItem(node));
    }
  }
  SortNode(SetBasesTV->topLevelItem(0));
  if (QTreeWidgetItem* selected = SetBasesTV->currentItem()) selected->setExpanded(true);
  target->setExpanded(true);
}

void TfrmUserEdit::EditParams(QTreeWidgetItem* item) {
  if (!item || IsFolderItem(item)) return;
  TUserBase1C node = NodeOf(item);
  AddUserBase->PrepareParams(node);
  if (AddUserBase->exec() != QDialog::Accepted) return;
  AddUserBase->ParamsInto(node);
  item->setData(0, kNodeRole, QVariant::fromValue(node));
}

void TfrmUserEdit::DeleteSelected() {
  QTreeWidgetItem* root = SetBasesTV->topLevelItem(0);
  std::vector<QTreeWidgetItem*> doomed;
  for (QTreeWidgetItem* item : SetBasesTV->selectedItems()) {
    if (item == root) continue;
    // An item below another selected one goes with it.
    bool inside = false;
    for (QTreeWidgetItem* p = item->parent(); p && !inside; p = p->parent()) inside = p->isSelected();
    if (!inside) doomed.push_back(item);
  }
  for (QTreeWidgetItem* item : doomed) delete item;
}

std::vector<TUserBase1C> TfrmUserEdit::Assignments() const {
  std::vector<TUserBase1C> out;
  for (QTreeWidgetItemIterator it(SetBasesTV); *it; ++it) {
    TUserBase1C node = NodeOf(*it);
    if (node.IsFolder) continue;
    node.Path = GetPath(*it);
    out.push_back(std::move(node));
  }
  return out;
}

admin::TUserEdit TfrmUserEdit::Edited() const {
  admin::TUserEdit e;
  e.Login = edtLogin->text().toStdString();
  e.Caption = edtFIO->text().toStdString();
  e.Phone = edtPhone->text().toStdString();
  e.Email = edtMail->text().toStdString();
  if (const std::optional<QDate> born = OptionalDate(deBorn))
    e.Born = TDateTime::FromParts(born->year(), born->month(), born->day());
  e.Pass1 = edtPass1->text().toStdString();
  e.Pass2 = edtPass2->text().toStdString();
  e.Role1C = ROLE_1C->isChecked();
  e.RoleChat = ROLE_CHAT->isChecked();
  e.RoleAdminUsers = ROLE_ADMIN_USERS->isChecked();
  e.RoleAdminBases = ROLE_ADMIN_BASES->isChecked();
  e.Showing = SHOWING->isChecked();
  return e;
}

bool TfrmUserEdit::Check() {
  std::optional<admin::TEditError> error;
  {
    auto lock = hub_.Tables().LockUsers();
    error = admin::CheckUserEdit(hub_.Tables().Table(TTableId::UsersTable), UID, Edited());
  }
  if (!error) return true;
  Pages->setCurrentWidget(MainPage);
  if (auto* box = findChild<QWidget*>(Q(error->Field))) box->setFocus();
  ErrorBox(this, Q(error->Text));
  return false;
}

void TfrmUserEdit::Store() {
  const admin::TUserEdit e = Edited();
  int32_t uid = UID;
  {
    auto lock = hub_.Tables().LockUsers();
    uid = admin::SaveUserEdit(hub_.Tables().Table(TTableId::UsersTable), UID, PID, e);
  }
  const std::vector<TUserBase1C> bases = Assignments();
  TDM* hub = &hub_;
  if (uid >= 0) {
    hub_.PostChanges(TTableId::UsersTable);
    hub_.SendSetBases(uid, admin::SetBasesRecord(uid, bases));
  } else {
    // A new user's IBs follow its number; when the row is refused they are not sent.
    QPointer<TfrmUserEdit> self(this);
    hub_.PostChanges(TTableId::UsersTable, [hub, uid, bases, self](const TGivenUids& ids) {
      const auto given = ids.find(uid);
      if (given == ids.end()) return;
      if (self && self->UID == uid) self->UID = given->second;
      hub->SendSetBases(given->second, admin::SetBasesRecord(given->second, bases));
    });
  }
  UID = uid;
  QDialog::accept();
}

void TfrmUserEdit::accept() {
  if (!Check()) return;
  if (!admin::PasswordLeftEmpty(UID, Edited())) return Store();
  AskBox(this,
         QStringLiteral("Пароль не задан. Войти под этим пользователем можно будет, только если "
                        "на сервере разрешены пустые пароли.\r\nСохранить пользователя без пароля?"),
         [self = QPointer<TfrmUserEdit>(this)](bool yes) {
           if (yes && self) self->Store();
         });
}

}  // namespace talvenor::client

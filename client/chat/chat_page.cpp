#include "client/chat/chat_page.h"

#include <QAction>
#include <QCollator>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <unordered_map>

#include "client/chat/chat_document.h"
#include "client/chat/chat_images.h"
#include "client/chat/chat_user_tab.h"
#include "client/chat/status_menu.h"
#include "common/text.h"

namespace talvenor::chat {

namespace {

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

bool IsFolder(const QTreeWidgetItem* item) {
  return item->data(0, TfrChat::kFolderRole).toBool();
}

int32_t Uid(const QTreeWidgetItem* item) {
  return item->data(0, TfrChat::kUidRole).toInt();
}

QString LoginOf(const QTreeWidgetItem* item) {
  return item->data(0, TfrChat::kLoginRole).toString();
}

QString CaptionOf(const QTreeWidgetItem* item) {
  return item->data(0, TfrChat::kCaptionRole).toString();
}

// Every item of the tree in pre-order, and so from the last backwards by walking the list
// from its end.
void PreOrder(QTreeWidgetItem* item, std::vector<QTreeWidgetItem*>& out) {
  out.push_back(item);
  for (int i = 0; i < item->childCount(); ++i) PreOrder(item->child(i), out);
}

std::vector<QTreeWidgetItem*> AllItems(QTreeWidget* tree) {
  std::vector<QTreeWidgetItem*> out;
  for (int i = 0; i < tree->topLevelItemCount(); ++i) PreOrder(tree->topLevelItem(i), out);
  return out;
}

// Makes `page` the current widget of every page control it sits in, up to its window.
void BringPageForward(QWidget* page) {
  for (QWidget* w = page; w && !w->isWindow(); w = w->parentWidget()) {
    auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget());
    if (!stack) continue;
    if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget()))
      tabs->setCurrentWidget(w);
    else
      stack->setCurrentWidget(w);
  }
}

}  // namespace

TfrChat::TfrChat(client::TDM& dm, QWidget* parent) : QWidget(parent), dm_(dm) {
  search_ = new QLineEdit(this);
  search_->setObjectName(QStringLiteral("edtSearch"));
  search_->setPlaceholderText(QStringLiteral("Найти пользователя..."));
  search_->setToolTip(QStringLiteral("Найти пользователя..."));
  clear_search_ =
      search_->addAction(QIcon::fromTheme(QStringLiteral("edit-clear"),
                                          style()->standardIcon(QStyle::SP_LineEditClearButton)),
                         QLineEdit::TrailingPosition);
  clear_search_->setToolTip(QStringLiteral("Очистить"));
  clear_search_->setVisible(false);
  connect(clear_search_, &QAction::triggered, search_, &QLineEdit::clear);
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
    clear_search_->setVisible(!text.isEmpty());
    SetFilter(text);
  });

  auto* bar = new QToolBar(this);
  bar->setIconSize(QSize(16, 16));
  only_active_ =
      bar->addAction(ChatIcon(TChatIcon::OnlyActive), QStringLiteral("Показывать только активных"));
  only_active_->setObjectName(QStringLiteral("actOnlyActive"));
  only_active_->setCheckable(true);
  connect(only_active_, &QAction::triggered, this, &TfrChat::SetShowOnlyActive);
  // The setting decides at start; the button changes and saves it.
  show_only_active_ = dm_.Settings().ShowOnlyActiveUsersInChat;
  only_active_->setChecked(show_only_active_);
  group_ = bar->addAction(ChatIcon(TChatIcon::GroupMessage),
                          QStringLiteral("Отправить сообщение группе"));
  group_->setObjectName(QStringLiteral("actSendMsgGroup"));
  group_->setEnabled(false);
  connect(group_, &QAction::triggered, this, &TfrChat::SendMsgGroup);
  close_all_ = bar->addAction(ChatIcon(TChatIcon::CloseAll), QStringLiteral("Закрыть все вкладки"));
  close_all_->setObjectName(QStringLiteral("actCloseAllTabs"));
  connect(close_all_, &QAction::triggered, this, &TfrChat::CloseAllTabs);
  bar->addSeparator();
  expand_ = bar->addAction(ChatIcon(TChatIcon::Expand), QStringLiteral("Развернуть"));
  expand_->setObjectName(QStringLiteral("actExpand"));
  collapse_ = bar->addAction(ChatIcon(TChatIcon::Collapse), QStringLiteral("Свернуть"));
  collapse_->setObjectName(QStringLiteral("actCollapse"));
  bar->addSeparator();
  status_menu_ = new TStatusMenu(dm_, this);
  auto* status = new QToolButton(bar);
  status->setObjectName(QStringLiteral("btnStatus"));
  status->setMenu(status_menu_);
  status->setPopupMode(QToolButton::InstantPopup);
  status->setAutoRaise(true);
  status->setIcon(status_menu_->icon());
  status->setToolTip(QStringLiteral("Статус"));
  connect(&dm_, &client::TDM::ownStatusChanged, status,
          [status, menu = status_menu_] { status->setIcon(menu->icon()); });
  bar->addWidget(status);

  tree_ = new QTreeWidget(this);
  tree_->setObjectName(QStringLiteral("ChatTV"));
  tree_->setHeaderHidden(true);
  tree_->setColumnCount(1);
  tree_->setSelectionMode(QAbstractItemView::SingleSelection);
  tree_->setUniformRowHeights(true);
  // A long name keeps its end (the login) in view.
  tree_->setTextElideMode(Qt::ElideMiddle);
  tree_->setExpandsOnDoubleClick(true);
  connect(expand_, &QAction::triggered, tree_, &QTreeWidget::expandAll);
  connect(collapse_, &QAction::triggered, this, [this] {
    tree_->collapseAll();
    if (tree_->topLevelItemCount() > 0) tree_->topLevelItem(0)->setExpanded(true);
  });
  connect(tree_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
    if (Uid(item) != 0 || item->parent()) open_folders_.insert(Uid(item));
    RefreshNode(item);
  });
  connect(tree_, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
    open_folders_.erase(Uid(item));
    RefreshNode(item);
  });
  connect(tree_, &QTreeWidget::itemSelectionChanged, this, &TfrChat::UpdateGroupAction);
  connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
    if (IsFolder(item)) return;
    if (TfrChatUser* w = getWindow(LoginOf(item))) {
      pages_->setCurrentWidget(w);
      w->memChat()->setFocus();
    }
  });

  counter_ = new QLabel(this);
  counter_->setObjectName(QStringLiteral("PanUsers"));
  counter_->setMargin(3);

  pages_ = new QTabWidget(this);
  pages_->setObjectName(QStringLiteral("ChatPages"));
  pages_->setTabsClosable(true);
  pages_->setMovable(true);
  pages_->setDocumentMode(true);
  connect(pages_, &QTabWidget::tabCloseRequested, this, &TfrChat::CloseTab);
  connect(pages_, &QTabWidget::currentChanged, this, [this] { SelectActiveTabUser(); });

  auto* left = new QWidget(this);
  auto* left_layout = new QVBoxLayout(left);
  left_layout->setContentsMargins(0, 0, 0, 0);
  left_layout->setSpacing(2);
  left_layout->addWidget(search_);
  left_layout->addWidget(bar);
  left_layout->addWidget(tree_, 1);
  left_layout->addWidget(counter_);

  auto* split = new QSplitter(Qt::Horizontal, this);
  split->addWidget(left);
  split->addWidget(pages_);
  split->setStretchFactor(0, 0);
  split->setStretchFactor(1, 1);
  split->setChildrenCollapsible(false);
  split->setSizes({fontMetrics().horizontalAdvance(QLatin1Char('x')) * 44, 600});
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(split);

  connect(&dm_, &client::TDM::usersChanged, this, &TfrChat::FillUsersTree);
  connect(&dm_, &client::TDM::userStatusChanged, this, &TfrChat::SetUserStatus);
  connect(&dm_, &client::TDM::conversationLine, this, &TfrChat::OnLine);
  connect(&dm_, &client::TDM::historyReceived, this,
          [this](QString login1, QString, std::shared_ptr<const TDataSet> data) {
            OnHistory(login1, data);
          });
  UpdateOnlineCountLabel();
}

TfrChat::~TfrChat() {
  // The child widgets go after this object's members: nothing they signal while going may
  // reach this page any more.
  for (QObject* sender : std::initializer_list<QObject*>{pages_, tree_, search_, &dm_})
    disconnect(sender, nullptr, this, nullptr);
}

// --- The tree ---

void TfrChat::AddItems(QTreeWidgetItem* parent, const TChatUser& node) {
  for (const TChatUser& child : node.Children) {
    auto* item = new QTreeWidgetItem(parent);
    item->setText(0, Q(NodeText(child)));
    item->setToolTip(0, item->text(0));  // the whole name where the tree is too narrow
    item->setData(0, kUidRole, child.UID);
    item->setData(0, kFolderRole, child.IsFolder);
    item->setData(0, kLoginRole, Q(child.Login));
    item->setData(0, kPidRole, child.PID);
    item->setData(0, kCaptionRole, Q(child.Caption));
    if (child.IsFolder) AddItems(item, child);
  }
}

void TfrChat::FillUsersTree() {
  // Captions compare in the user's locale, letter case counting; each caption's sort key is
  // made once per rebuild.
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseSensitive);
  std::unordered_map<std::string, QCollatorSortKey> keys;
  auto key = [&](const std::string& caption) -> const QCollatorSortKey& {
    auto it = keys.find(caption);
    if (it == keys.end()) it = keys.emplace(caption, collator.sortKey(Q(caption))).first;
    return it->second;
  };
  TChatUser root;
  {
    auto lock = dm_.Tables().LockUsers();
    const client::TClientTables& t = dm_.Tables();
    root = BuildChatTree(
        {t.Table(client::TTableId::GUsersTable), t.Table(client::TTableId::UsersTable), dm_.UID(),
         show_only_active_, [this](const std::string& login) { return dm_.UserStatus(login); },
         [&](const std::string& a, const std::string& b) { return key(a).compare(key(b)) < 0; }});
  }
  tree_->setUpdatesEnabled(false);
  const QSignalBlocker quiet(tree_);
  tree_->clear();
  auto* top = new QTreeWidgetItem(tree_);
  top->setText(0, Q(NodeText(root)));
  top->setData(0, kUidRole, root.UID);
  top->setData(0, kFolderRole, true);
  top->setData(0, kPidRole, root.PID);
  AddItems(top, root);
  for (QTreeWidgetItem* item : AllItems(tree_)) {
    if (item == top || (IsFolder(item) && open_folders_.count(Uid(item)))) item->setExpanded(true);
    RefreshNode(item);
  }
  filled_ = true;
  SelectActiveTabUser();
  if (!search_->text().isEmpty()) SetFilter(search_->text());
  tree_->setUpdatesEnabled(true);
  UpdateGroupAction();
  UpdateOnlineCountLabel();
}

void TfrChat::RefreshNode(QTreeWidgetItem* item) {
  TChatUser node;
  node.IsFolder = IsFolder(item);
  node.PID = item->data(0, kPidRole).toInt();
  const QString login = LoginOf(item);
  const int32_t status = node.IsFolder ? 0 : dm_.UserStatus(login.toStdString());
  const TChatImage image = NodeImage(node, item->isExpanded(), status);
  item->setIcon(0, ChatTreeIcon(image));
  item->setData(0, kImageRole, static_cast<int>(image));
  if (node.IsFolder) return;
  auto it = open_chats_.find(login.toUpper());
  if (it != open_chats_.end()) SetTabImage(it->second, image);
}

void TfrChat::SetTabImage(TOpenChat& chat, TChatImage image) {
  chat.Image = image;
  pages_->setTabIcon(pages_->indexOf(chat.ChatForm), ChatTreeIcon(image));
}

int TfrChat::TabImage(const QString& login) const {
  auto it = open_chats_.find(login.toUpper());
  return it == open_chats_.end() ? -1 : it->second.Image;
}

QTreeWidgetItem* TfrChat::FindUser(const QString& login) const {
  const std::string wanted = login.toStdString();
  for (QTreeWidgetItem* item : AllItems(tree_))
    if (!IsFolder(item) && SameText(LoginOf(item).toStdString(), wanted)) return item;
  return nullptr;
}

QTreeWidgetItem* TfrChat::FindUserByUid(int32_t uid) const {
  for (QTreeWidgetItem* item : AllItems(tree_))
    if (!IsFolder(item) && Uid(item) == uid) return item;
  return nullptr;
}

void TfrChat::SelectActiveTabUser() {
  const TOpenChat* open = OpenChatOf(pages_->currentWidget());
  if (!open) return;
  const QSignalBlocker quiet(tree_);
  tree_->clearSelection();
  if (QTreeWidgetItem* item = FindUserByUid(open->UID)) {
    item->setSelected(true);
    tree_->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
  }
  UpdateGroupAction();
}

void TfrChat::UpdateGroupAction() {
  const QList<QTreeWidgetItem*> selected = tree_->selectedItems();
  group_->setEnabled(!selected.isEmpty() && IsFolder(selected.front()));
}

void TfrChat::SetUserStatus(const QString& uname, int) {
  QTreeWidgetItem* item = FindUser(uname);
  if (item) RefreshNode(item);
  UpdateChatWindowIcon(uname);
  if (!item || show_only_active_) FillUsersTree();
  UpdateOnlineCountLabel();
}

void TfrChat::UpdateChatWindowIcon(const QString& uname) {
  auto it = open_chats_.find(uname.toUpper());
  if (it == open_chats_.end()) return;
  SetTabImage(it->second, chat::TabImage(dm_.UserStatus(uname.toStdString())));
}

void TfrChat::UpdateOnlineCountLabel() {
  size_t rows = 0;
  {
    auto lock = dm_.Tables().LockUsers();
    rows = dm_.Tables().Table(client::TTableId::UsersTable).RowCount();
  }
  const size_t total = rows > 0 ? rows - 1 : 0;
  size_t online = 0;
  for (const auto& [login, status] : dm_.ActiveUsers().Entries())
    if (status != usOffline) ++online;
  counter_->setText(QStringLiteral("В сети: %1 из %2").arg(online).arg(total));
}

void TfrChat::ClearSearch() {
  if (!search_->text().isEmpty()) search_->clear();
}

void TfrChat::SetFilter(const QString& str) {
  const QString wanted = str.toLower();
  tree_->setUpdatesEnabled(false);
  const std::vector<QTreeWidgetItem*> items = AllItems(tree_);
  for (QTreeWidgetItem* item : items) {
    item->setHidden(false);
    if (IsFolder(item) || wanted.isEmpty()) continue;
    const QString key = (CaptionOf(item) + QLatin1Char(' ') + LoginOf(item)).toLower();
    if (!key.contains(wanted)) item->setHidden(true);
  }
  if (!wanted.isEmpty()) {
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
      QTreeWidgetItem* item = *it;
      if (!IsFolder(item)) continue;
      bool shown = false;
      for (int i = 0; i < item->childCount() && !shown; ++i) shown = !item->child(i)->isHidden();
      if (!shown) item->setHidden(true);
    }
    tree_->expandAll();
  }
  tree_->setUpdatesEnabled(true);
}

void TfrChat::SetShowOnlyActive(bool on) {
  show_only_active_ = on;
  only_active_->setChecked(on);
  if (dm_.Settings().ShowOnlyActiveUsersInChat != on) {
    dm_.Settings().ShowOnlyActiveUsersInChat = on;
    dm_.SaveConfig();
  }
  FillUsersTree();
}

void TfrChat::SetRemoteControl(std::function<void(const std::string& login)> open) {
  open_remote_control_ = std::move(open);
  if (remote_control_ || !open_remote_control_) return;
  remote_control_ = new QAction(QStringLiteral("Удаленное управление"), this);
  remote_control_->setObjectName(QStringLiteral("actRemoteControl"));
  connect(remote_control_, &QAction::triggered, this, [this] {
    QTreeWidgetItem* item = tree_->currentItem();
    if (item && !IsFolder(item) && open_remote_control_)
      open_remote_control_(LoginOf(item).toStdString());
  });
  tree_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(tree_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QTreeWidgetItem* item = tree_->itemAt(at);
    if (!item || IsFolder(item)) return;
    tree_->setCurrentItem(item);
    QMenu menu(this);
    menu.addAction(remote_control_);
    menu.exec(tree_->viewport()->mapToGlobal(at));
  });
}

QMenu* TfrChat::TrayMenu() {
  return status_menu_;
}

// --- Conversations ---

TfrChatUser* TfrChat::OpenChat(const QString& fname, bool any_login, bool activate) {
  if (fname.isEmpty()) return nullptr;
  const QString key = fname.toUpper();
  if (auto it = open_chats_.find(key); it != open_chats_.end()) return it->second.ChatForm;

  int32_t uid = -1;
  QString caption;
  bool known = false;
  if (QTreeWidgetItem* item = FindUser(fname)) {
    uid = Uid(item);
    caption = CaptionOf(item);
    known = true;
  } else {
    // A user the tree leaves out ("only active", or the user himself).
    auto lock = dm_.Tables().LockUsers();
    const TDataSet& users = dm_.Tables().Table(client::TTableId::UsersTable);
    const int f_login = users.FieldIndex("LOGIN");
    const std::string wanted = fname.toStdString();
    for (size_t i = 0; f_login >= 0 && i < users.RowCount() && !known; ++i) {
      if (!SameText(users.Rows[i][static_cast<size_t>(f_login)].AsText(), wanted)) continue;
      uid = users.Cell(i, "UID").AsInteger();
      caption = Q(users.Cell(i, "CAPTION").AsText());
      known = true;
    }
  }
  if (!known && !any_login) return nullptr;

  auto* form = new TfrChatUser(*this, fname, pages_);
  const int index = pages_->addTab(form, caption.isEmpty() ? fname : caption);
  pages_->setTabToolTip(index, fname);
  TOpenChat& chat = open_chats_[key] = TOpenChat{form, uid};
  SetTabImage(chat, chat::TabImage(dm_.UserStatus(fname.toStdString())));
  if (activate) pages_->setCurrentIndex(index);
  return form;
}

bool TfrChat::isWindowOpen(const QString& fname) const {
  return open_chats_.count(fname.toUpper()) > 0;
}

const TfrChat::TOpenChat* TfrChat::OpenChatOf(const QWidget* page) const {
  if (!page) return nullptr;
  for (const auto& [key, open] : open_chats_)
    if (open.ChatForm == page) return &open;
  return nullptr;
}

void TfrChat::CloseTab(int index) {
  QWidget* page = pages_->widget(index);
  if (!page) return;
  std::erase_if(open_chats_, [page](const auto& entry) { return entry.second.ChatForm == page; });
  pages_->removeTab(index);
  page->deleteLater();
}

void TfrChat::CloseAllTabs() {
  for (int i = pages_->count() - 1; i >= 0; --i) CloseTab(i);
}

bool TfrChat::ShowConversation(const QString& login) {
  TfrChatUser* form = getWindow(login);
  if (!form) return false;
  pages_->setCurrentWidget(form);
  BringPageForward(this);
  QWidget* main = window();
  if (main->windowState() & Qt::WindowMinimized)
    main->setWindowState(main->windowState() & ~Qt::WindowMinimized);
  main->show();
  main->raise();
  main->activateWindow();
  form->memChat()->setFocus();
  return true;
}

void TfrChat::OnLine(const QString& tab, const QString& from, const QString& text,
                     const QDateTime& time, int type) {
  TfrChatUser* form = OpenChat(tab, true, false);
  if (!form) return;
  if (type == mkReceived) UpdateChatWindowIcon(from);
  form->AddMessage(from, text, time, type);
}

void TfrChat::OnHistory(const QString& login1, const std::shared_ptr<const TDataSet>& data) {
  if (!data) return;
  if (TfrChatUser* form = OpenChat(login1, true, false)) form->LoadMsg(*data);
}

void TfrChat::SendMsgGroup() {
  const QList<QTreeWidgetItem*> selected = tree_->selectedItems();
  if (selected.isEmpty() || !IsFolder(selected.front())) return;
  QTreeWidgetItem* folder = selected.front();
  const auto text = AskText(QStringLiteral("Сообщение пользователям"), QStringLiteral("Текст"),
                            QStringLiteral("Сообщение группе"));
  if (!text) return;
  int sent = 0;
  for (int i = 0; i < folder->childCount(); ++i) {
    QTreeWidgetItem* child = folder->child(i);
    if (IsFolder(child)) continue;
    const std::string login = LoginOf(child).toStdString();
    if (show_only_active_ && dm_.UserStatus(login) == usOffline) continue;
    dm_.SendText(login, text->toStdString());
    ++sent;
  }
  if (sent > 0)
    dm_.Information("Сообщение отправлено " + std::to_string(sent) + " пользователям");
  else
    dm_.Information("Сообщение не отправлено никому");
}

// --- What the tabs need ---

void TfrChat::SetSounds(IChatSounds* sounds) {
  sounds_ = sounds;
}

std::string TfrChat::OwnLogin() const {
  return dm_.Login();
}

std::string TfrChat::ShownName(const std::string& login) const {
  auto lock = dm_.Tables().LockUsers();
  const TDataSet& users = dm_.Tables().Table(client::TTableId::UsersTable);
  const int f_login = users.FieldIndex("LOGIN");
  const int f_caption = users.FieldIndex("CAPTION");
  if (f_login < 0 || f_caption < 0) return login;
  for (const auto& row : users.Rows) {
    if (!SameText(row[static_cast<size_t>(f_login)].AsText(), login)) continue;
    const TValue& caption = row[static_cast<size_t>(f_caption)];
    return caption.IsNull() || caption.AsText().empty() ? login : caption.AsText();
  }
  return login;
}

void TfrChat::SendText(const std::string& to, const std::string& text) {
  dm_.SendText(to, text);
}

void TfrChat::LoadHistory(const std::string& login, TDateTime start, TDateTime end) {
  dm_.LoadMsg(login, dm_.Login(), start, end);
}

bool TfrChat::InFront(const TfrChatUser& tab) const {
  const QWidget* main = window();
  return pages_->currentWidget() == &tab && tab.isVisible() && main->isVisible() &&
         !(main->windowState() & Qt::WindowMinimized);
}

void TfrChat::ShowAlertChat(const std::string& caption, const std::string& text,
                            const std::string& sender) {
  dm_.ShowAlertChat(caption, text, sender);
}

void TfrChat::PlaySound(TChatSound sound) {
  if (!sounds_) {
    if (!own_sounds_) own_sounds_ = std::make_unique<TSystemSounds>();
    sounds_ = own_sounds_.get();
  }
  sounds_->Play(sound);
}

std::optional<QString> TfrChat::AskText(const QString& title, const QString& prompt,
                                        const QString& initial) {
  if (ask_) return ask_(title, prompt, initial);
  QInputDialog dialog(this);
  dialog.setWindowTitle(title);
  dialog.setLabelText(prompt);
  dialog.setTextValue(initial);
  // Wide enough for a message or an address, and for the whole title beside the window
  // manager's buttons, at any font size.
  const QFontMetrics fm(dialog.font());
  dialog.setMinimumWidth(std::max(fm.averageCharWidth() * 60, fm.horizontalAdvance(title) * 2));
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.textValue();
}

}  // namespace talvenor::chat

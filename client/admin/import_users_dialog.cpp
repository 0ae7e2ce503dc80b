#include "client/admin/import_users_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QThreadPool>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include "client/admin/core/table_rows.h"
#include "client/admin/dialog_buttons.h"
#include "client/admin/directory/directory_place.h"
#include "client/admin/directory/directory_reader.h"
#include "client/admin/directory/directory_worker.h"
#include "client/admin/directory/distinguished_name.h"
#include "client/admin/tree_items.h"
#include "client/core/data_module.h"
#include "client/core/tree_builders.h"
#include "client/icons/images.h"
#include "client/shell/message_boxes.h"
#include "common/text.h"

namespace talvenor::client {

namespace {

using directory::TDirectoryEntry;
using directory::TDirectoryError;
using directory::TDirectoryFault;
using directory::TDirectoryListing;
using directory::TDirectoryReader;

constexpr int kDnRole = Qt::UserRole + 1;
constexpr int kEntryRole = Qt::UserRole + 2;  // index into the window's entries; -1 a domain
constexpr int kLoadRole = Qt::UserRole + 3;   // containers: 0 not loaded, 1 loading, 2 loaded
enum { kNotLoaded = 0, kLoading = 1, kLoaded = 2 };

// The pictures of the window's image numbers: a domain 0, a container 23, a computer 24, a
// group 22, a user 18, anything else 25.
QIcon ObjectIcon(int obj_type) {
  switch (obj_type) {
    case directory::otDomain: return TDMPic::State(0);
    case directory::otUnit: return Themed("folder", TDMPic::State(1));
    case directory::otComputer: return Themed("computer", TDMPic::Picture(TPicture::Monitor));
    case directory::otGroup: return Themed("system-users", TDMPic::Main(2));
    case directory::otUser: return TDMPic::Status(usOnline);
    default: return Themed("dialog-question", TDMPic::Status(usOffline));
  }
}

QString NodeText(const TDirectoryEntry& e) {
  const std::string fio(Trim(e.FullName));
  // A name that only repeats the caption (no displayName) is not shown twice.
  if (fio.empty() || fio == e.Caption) return Q(e.Caption);
  return Q(e.Caption + " (" + fio + ")");
}

constexpr Qt::ItemFlags kCheckable = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;

QTreeWidgetItem* ContainerItem(const QString& text, const std::string& dn, int obj_type) {
  auto* item = new QTreeWidgetItem({text});
  item->setData(0, kDnRole, Q(dn));
  item->setData(0, kEntryRole, -1);
  item->setData(0, kLoadRole, kNotLoaded);
  item->setIcon(0, ObjectIcon(obj_type));
  // Not Qt's own tristate: it gives up on children without a check box (groups, computers).
  item->setFlags(kCheckable);
  item->setCheckState(0, Qt::Unchecked);
  item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  return item;
}

}  // namespace

TfrmImportUsers::TfrmImportUsers(TDM& hub, int32_t folder, QWidget* parent)
    : QDialog(parent), PID(folder), hub_(hub), ui_(this) {
  setObjectName(QStringLiteral("frmImportUsers"));
  setWindowTitle(QStringLiteral("Импорт пользователей из Active Directory"));
  worker_ = std::make_unique<directory::TDirectoryWorker>(ui_.Executor());

  std::string folder_caption = kUsersRootCaption;
  if (folder > 0) {
    auto lock = hub_.Tables().LockUsers();
    const TDataSet& folders = hub_.Tables().Table(TTableId::GUsersTable);
    if (const auto row = admin::RowOfUid(folders, folder)) folder_caption = folders.Cell(*row, "CAPTION").AsText();
  }
  lblGroupAdd = new QLabel(Q(folder_caption), this);
  QFont bold = lblGroupAdd->font();
  bold.setBold(true);
  lblGroupAdd->setFont(bold);

  edtServer = new QLineEdit(this);
  edtServer->setPlaceholderText(QStringLiteral("ldaps://сервер или ldap://сервер"));
  edtUser = new QLineEdit(this);
  edtUser->setPlaceholderText(QStringLiteral("пусто: вход по билету Kerberos"));
  edtPassword = new QLineEdit(this);
  edtPassword->setEchoMode(QLineEdit::Password);
  cbLoginFrom = new QComboBox(this);
  cbLoginFrom->addItem(QStringLiteral("Общее имя (cn)"), QStringLiteral("cn"));
  cbLoginFrom->addItem(QStringLiteral("Имя входа Windows (sAMAccountName)"), QStringLiteral("sAMAccountName"));
  cbLoginFrom->setCurrentIndex(
      admin::LoginSourceOf(hub_.Settings().ImportLoginFrom) == admin::TLoginSource::SamAccountName ? 1 : 0);
  connect(cbLoginFrom, &QComboBox::currentIndexChanged, this, [this] {
    hub_.Settings().ImportLoginFrom = cbLoginFrom->currentData().toString().toStdString();
    hub_.SaveConfig();
  });

  for (QLineEdit* box : {edtServer, edtUser, edtPassword}) box->installEventFilter(this);
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Добавить в группу:"), lblGroupAdd);
  form->addRow(QStringLiteral("&Сервер каталога:"), edtServer);
  form->addRow(QStringLiteral("&Имя для входа:"), edtUser);
  form->addRow(QStringLiteral("Па&роль:"), edtPassword);
  form->addRow(QStringLiteral("&Логин пользователя:"), cbLoginFrom);

  Tree = new QTreeWidget(this);
  Tree->setObjectName(QStringLiteral("Tree"));
  Tree->setHeaderHidden(true);
  Tree->setUniformRowHeights(true);
  empty_ = new QLabel(QStringLiteral("Для заполнения нажмите на кнопку \"Обновить\"..."), Tree->viewport());
  empty_->setEnabled(false);
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setWordWrap(true);
  Tree->viewport()->installEventFilter(this);
  connect(Tree, &QTreeWidget::itemExpanded, this, &TfrmImportUsers::addobjects2);
  connect(Tree, &QTreeWidget::itemChanged, this, &TfrmImportUsers::OnCheckChanged);
  // Selecting a container loads it as opening it would, once.
  connect(Tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    if (item) addobjects2(item);
  });

  lblStatus = new QLabel(this);
  lblStatus->setWordWrap(true);
  lblStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lblStatus->hide();
  Busy = new QProgressBar(this);
  Busy->setRange(0, 0);
  Busy->setTextVisible(false);
  Busy->setMaximumWidth(fontMetrics().horizontalAdvance(QStringLiteral("MMMMMMMM")));
  Busy->hide();

  btnRefresh = new QPushButton(QStringLiteral("&Обновить"), this);
  btnRefresh->setAutoDefault(false);
  connect(btnRefresh, &QPushButton::clicked, this, &TfrmImportUsers::Fill);
  const TDialogButtons buttons =
      MakeDialogButtons(this, QStringLiteral("&Импорт"), QStringLiteral("Отмена"), false);
  btnImport = buttons.Accept;

  auto* status = new QHBoxLayout;
  status->addWidget(lblStatus, 1);
  status->addWidget(Busy);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(btnRefresh);
  bottom->addStretch(1);
  bottom->addWidget(buttons.Box);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(Tree, 1);
  layout->addLayout(status);
  layout->addLayout(bottom);
  const int em = fontMetrics().horizontalAdvance(QLatin1Char('M'));
  resize(48 * em, 50 * em);
  setTabOrder(edtServer, edtUser);
  setTabOrder(edtUser, edtPassword);
  setTabOrder(edtPassword, cbLoginFrom);
  setTabOrder(cbLoginFrom, Tree);
  setTabOrder(Tree, btnRefresh);

  // ldap.conf and DNS may take a moment (a slow resolver): looked up off this thread.
  QThreadPool::globalInstance()->start([post = ui_.Executor(), this] {
    const directory::TDirectoryPlace place = directory::FindDirectory();
    post([this, place] {
      base_ = place.Base;
      if (edtServer->text().isEmpty()) edtServer->setText(Q(place.Uri));
    });
  });
}

TfrmImportUsers::~TfrmImportUsers() {
  ui_.Detach();
  worker_.reset();
  // The typed password goes with the window.
  edtPassword->clear();
}

directory::TBindSettings TfrmImportUsers::Settings() const {
  directory::TBindSettings s;
  s.Uri = edtServer->text().trimmed().toStdString();
  s.BindName = edtUser->text().trimmed().toStdString();
  s.Password = edtPassword->text().toStdString();
  return s;
}

void TfrmImportUsers::Fill() {
  ++generation_;
  Tree->clear();
  entries_.clear();
  ShowStatus({}, false);
  PlaceEmptyText();
  if (edtServer->text().trimmed().isEmpty()) {
    const QString text = QStringLiteral(
        "Сервер каталога не найден ни в ldap.conf, ни в DNS: укажите его адрес (ldaps://сервер)");
    ShowStatus(text, true);
    edtServer->setFocus();
    emit filled(text);
    return;
  }
  struct TResult {
    std::vector<std::string> Domains;
    TDirectoryListing Root;
    std::optional<TDirectoryError> RootError;
  };
  auto result = std::make_shared<TResult>();
  const uint64_t generation = generation_;
  BusyChanged(+1);
  worker_->Read(
      Settings(),
      [result, base = base_](TDirectoryReader& r) {
        try {
          result->Domains = r.Domains();
        } catch (const TDirectoryError& e) {
          if (e.Fault != TDirectoryFault::Other || base.empty()) throw;
          result->Domains = {base};
        }
        try {
          result->Root = r.List(result->Domains.front());
        } catch (const TDirectoryError& e) {
          if (e.Fault == TDirectoryFault::Unreachable) throw;
          result->RootError = e;
        }
      },
      [this, result, generation](const std::optional<TDirectoryError>& error) {
        BusyChanged(-1);
        if (generation != generation_) return;
        if (error) {
          ShowStatus(QString::fromStdString(error->what()), true);
          if (error->Fault == TDirectoryFault::BindRefused || error->Fault == TDirectoryFault::NoTls)
            (edtUser->text().isEmpty() ? edtUser : edtPassword)->setFocus();
          emit filled(QString::fromStdString(error->what()));
          return;
        }
        const std::string& forest = result->Domains.front();
        QTreeWidgetItem* root = ContainerItem(Q(forest), forest, directory::otDomain);
        root->setData(0, kLoadRole, kLoaded);
        Tree->addTopLevelItem(root);
        QList<QTreeWidgetItem*> domains;
        for (size_t i = 1; i < result->Domains.size(); ++i) {
          const std::string& d = result->Domains[i];
          domains << ContainerItem(Q(directory::FirstRdn(d).value_or(d)), d, directory::otDomain);
        }
        root->addChildren(domains);
        QString shown;
        if (result->RootError) {
          shown = QString::fromStdString(result->RootError->what());
          ShowStatus(shown, true);
        } else {
          AddEntries(root, std::move(result->Root.Entries));
          if (result->Root.Truncated) {
            shown = QStringLiteral("Сервер каталога вернул не все объекты \"%1\": достигнут его предел числа ответов")
                        .arg(Q(forest));
            ShowStatus(shown, true);
          }
        }
        root->setExpanded(true);
        Tree->setCurrentItem(root);
        PlaceEmptyText();
        emit filled(shown);
      });
}

void TfrmImportUsers::addobjects2(QTreeWidgetItem* node) {
  if (!node || node->data(0, kLoadRole).toInt() != kNotLoaded || !node->data(0, kLoadRole).isValid())
    return;
  node->setData(0, kLoadRole, kLoading);
  const std::string dn = node->data(0, kDnRole).toString().toStdString();
  auto listing = std::make_shared<TDirectoryListing>();
  const uint64_t generation = generation_;
  BusyChanged(+1);
  worker_->Read(
      Settings(), [listing, dn](TDirectoryReader& r) { *listing = r.List(dn); },
      [this, node, listing, dn, generation](const std::optional<TDirectoryError>& error) {
        BusyChanged(-1);
        if (generation != generation_) return;
        QString shown;
        if (error) {
          shown = QString::fromStdString(error->what());
          ShowStatus(shown, true);
          node->setToolTip(0, shown);
          // A lost server may be back when the container is opened again; a container that
          // may not be read stays empty.
          node->setData(0, kLoadRole, error->Fault == TDirectoryFault::Unreadable ? kLoaded : kNotLoaded);
          if (error->Fault == TDirectoryFault::Unreadable)
            node->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
          else
            node->setExpanded(false);
        } else {
          node->setData(0, kLoadRole, kLoaded);
          const size_t count = listing->Entries.size();
          AddEntries(node, std::move(listing->Entries));
          if (count == 0) node->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
          if (listing->Truncated) {
            shown = QStringLiteral(
                        "Сервер каталога вернул не все объекты \"%1\" (показано %2): достигнут его "
                        "предел числа ответов")
                        .arg(node->text(0))
                        .arg(count);
            ShowStatus(shown, true);
          }
        }
        emit loaded(Q(dn), shown);
      });
}

QTreeWidgetItem* TfrmImportUsers::AddEntries(QTreeWidgetItem* parent, std::vector<TDirectoryEntry> entries) {
  // What is loaded below a checked container is checked with it.
  const Qt::CheckState inherited = parent->checkState(0) == Qt::Checked ? Qt::Checked : Qt::Unchecked;
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(entries.size()));
  for (TDirectoryEntry& e : entries) {
    QTreeWidgetItem* item = nullptr;
    if (e.IsContainer) {
      item = ContainerItem(Q(e.Caption), e.Dn, directory::otUnit);
      item->setCheckState(0, inherited);
    } else {
      item = new QTreeWidgetItem({NodeText(e)});
      item->setData(0, kDnRole, Q(e.Dn));
      item->setIcon(0, ObjectIcon(e.ObjType));
      if (e.IsPerson) {
        item->setFlags(kCheckable);
        item->setCheckState(0, inherited);
      } else {
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        item->setToolTip(0, QStringLiteral("Не учетная запись человека: не импортируется"));
      }
    }
    item->setData(0, kEntryRole, static_cast<int>(entries_.size()));
    entries_.push_back(std::move(e));
    items << item;
  }
  parent->addChildren(items);
  return parent;
}

std::vector<TDirectoryEntry> TfrmImportUsers::Chosen() const {
  std::vector<TDirectoryEntry> out;
  for (QTreeWidgetItemIterator it(Tree); *it; ++it) {
    const int index = (*it)->data(0, kEntryRole).toInt();
    if (index < 0 || static_cast<size_t>(index) >= entries_.size()) continue;
    const TDirectoryEntry& e = entries_[static_cast<size_t>(index)];
    if (e.IsPerson && !e.IsContainer && (*it)->checkState(0) == Qt::Checked) out.push_back(e);
  }
  return out;
}

bool TfrmImportUsers::Import() {
  const std::vector<TDirectoryEntry> chosen = Chosen();
  if (chosen.empty()) {
    ErrorBox(this, QStringLiteral("Не выбраны пользователи для импорта"));
    return false;
  }
  const admin::TLoginSource source = admin::LoginSourceOf(cbLoginFrom->currentData().toString().toStdString());
  {
    auto lock = hub_.Tables().LockUsers();
    summary_ = admin::ImportDirectoryUsers(hub_.Tables().Table(TTableId::UsersTable), chosen, PID, source);
  }
  // One "ChangeTable" for the whole import; the server numbers the new users.
  if (!summary_.Added.empty() || !summary_.Updated.empty()) hub_.PostChanges(TTableId::UsersTable);
  return true;
}

void TfrmImportUsers::accept() {
  if (!Import()) return;
  const QString text = Q(admin::ImportSummaryText(summary_));
  QWidget* owner = parentWidget();
  QDialog::accept();
  InformationBox(owner, text);
  emit imported(text);
}

void TfrmImportUsers::OnCheckChanged(QTreeWidgetItem* item) {
  if (propagating_ || !item || !(item->flags() & Qt::ItemIsUserCheckable)) return;
  propagating_ = true;
  const Qt::CheckState state = item->checkState(0);
  if (state != Qt::PartiallyChecked) {
    std::vector<QTreeWidgetItem*> below = {item};
    while (!below.empty()) {
      QTreeWidgetItem* node = below.back();
      below.pop_back();
      for (int i = 0; i < node->childCount(); ++i) {
        QTreeWidgetItem* child = node->child(i);
        if (!(child->flags() & Qt::ItemIsUserCheckable)) continue;
        child->setCheckState(0, state);
        below.push_back(child);
      }
    }
  }
  for (QTreeWidgetItem* p = item->parent(); p; p = p->parent()) {
    bool checked = false, unchecked = false;
    for (int i = 0; i < p->childCount(); ++i) {
      const QTreeWidgetItem* child = p->child(i);
      if (!(child->flags() & Qt::ItemIsUserCheckable)) continue;
      const Qt::CheckState s = child->checkState(0);
      checked |= s != Qt::Unchecked;
      unchecked |= s != Qt::Checked;
    }
    if (checked || unchecked)
      p->setCheckState(0, checked && unchecked ? Qt::PartiallyChecked : checked ? Qt::Checked : Qt::Unchecked);
  }
  propagating_ = false;
}

void TfrmImportUsers::ShowStatus(const QString& text, bool error) {
  lblStatus->setText(text);
  QPalette p = lblStatus->palette();
  p.setColor(QPalette::WindowText, error ? QColor(Qt::darkRed) : palette().color(QPalette::WindowText));
  lblStatus->setPalette(p);
  lblStatus->setVisible(!text.isEmpty());
}

void TfrmImportUsers::BusyChanged(int delta) {
  pending_ += delta;
  Busy->setVisible(pending_ > 0);
  if (pending_ > 0)
    Tree->viewport()->setCursor(Qt::BusyCursor);
  else
    Tree->viewport()->unsetCursor();
}

void TfrmImportUsers::PlaceEmptyText() {
  empty_->setGeometry(Tree->viewport()->rect());
  empty_->setVisible(Tree->topLevelItemCount() == 0);
}

bool TfrmImportUsers::eventFilter(QObject* watched, QEvent* e) {
  if (watched == Tree->viewport() && e->type() == QEvent::Resize) PlaceEmptyText();
  // Enter in the sign-in boxes signs in and fills, rather than importing nothing.
  if (e->type() == QEvent::KeyPress &&
      (watched == edtServer || watched == edtUser || watched == edtPassword)) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      Fill();
      return true;
    }
  }
  return QDialog::eventFilter(watched, e);
}

}  // namespace talvenor::client

#include "client/launcher/page/fr_1c.h"

#include <QAction>
#include <QCheckBox>
#include <QDebug>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QThreadPool>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "client/core/data_module.h"
#include "client/icons/images.h"
#include "client/launcher/page/base_menu.h"
#include "client/launcher/page/own_base_filter.h"
#include "client/launcher/page/own_base_model.h"
#include "client/launcher/page/popup_grab.h"

namespace talvenor::client {

namespace {

using launcher::lmConfigurator;
using launcher::lmDebugger;
using launcher::lmEnterprise;
using launcher::lmMonitor;

const char* const kEnterpriseHint = "Запуск в режиме 1С:Предприятия (Ctrl+Enter)";
const char* const kConfiguratorHint = "Запуск в режиме Конфигуратор (Alt+Enter)";

int CompareCaptions(const std::string& a, const std::string& b) {
  return QString::localeAwareCompare(QString::fromStdString(a), QString::fromStdString(b));
}

}  // namespace

Tfr1C::Tfr1C(TDM& hub, TLaunchEnvironment env, QWidget* parent)
    : QWidget(parent),
      hub_(hub),
      launches_(std::move(env)),
      builds_(std::make_unique<QThreadPool>()),
      ui_(this) {
  setObjectName(QStringLiteral("Tfr1C"));
  builds_->setMaxThreadCount(1);

  model_ = new TOwnBaseModel(this);
  filter_ = new TOwnBaseFilter(this);
  filter_->setSourceModel(model_);

  auto* group = new QGroupBox(QStringLiteral("Информационные базы"), this);
  Base1C = new QTreeView(group);
  Base1C->setObjectName(QStringLiteral("Base1C"));
  Base1C->setModel(filter_);
  Base1C->setHeaderHidden(true);
  Base1C->setUniformRowHeights(true);
  Base1C->setSelectionMode(QAbstractItemView::SingleSelection);
  Base1C->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Base1C->installEventFilter(this);

  edtSearch = new QLineEdit(group);
  edtSearch->setObjectName(QStringLiteral("edtSearch"));
  edtSearch->setPlaceholderText(QStringLiteral("Введите текст для поиска..."));
  actClearSearch =
      edtSearch->addAction(TDMPic::Picture(TPicture::Clear), QLineEdit::TrailingPosition);
  actClearSearch->setToolTip(QStringLiteral("Очистить"));
  actClearSearch->setVisible(false);
  btnExpand = new QToolButton(group);
  btnExpand->setIcon(TDMPic::State(22));
  btnExpand->setToolTip(QStringLiteral("Развернуть все"));
  btnExpand->setAutoRaise(true);
  btnCollapse = new QToolButton(group);
  btnCollapse->setIcon(TDMPic::State(23));
  btnCollapse->setToolTip(QStringLiteral("Свернуть все"));
  btnCollapse->setAutoRaise(true);

  auto* search_row = new QHBoxLayout;
  search_row->addWidget(edtSearch, 1);
  search_row->addWidget(btnExpand);
  search_row->addWidget(btnCollapse);
  auto* group_column = new QVBoxLayout(group);
  group_column->addWidget(Base1C, 1);
  group_column->addLayout(search_row);

  // The page takes the keyboard in its tree.
  setFocusProxy(Base1C);

  Btns = new QStackedWidget(this);
  Btns->setObjectName(QStringLiteral("Btns"));
  MakeButtons();

  auto* row = new QHBoxLayout(this);
  row->addWidget(group, 1);
  row->addWidget(Btns, 0, Qt::AlignTop);

  connect(edtSearch, &QLineEdit::textChanged, this, [this](const QString& text) {
    actClearSearch->setVisible(!text.isEmpty());
    SetFilter(text);
  });
  connect(actClearSearch, &QAction::triggered, this, [this] { edtSearch->clear(); });
  // The search found exactly one IB: Enter starts it, as a double click would.
  connect(edtSearch, &QLineEdit::returnPressed, this, [this] {
    if (edtSearch->text().isEmpty()) return;
    const std::vector<int32_t> found = ShownBases();
    if (found.size() == 1) RunCommand(found.front(), lmEnterprise);
  });
  connect(btnExpand, &QToolButton::clicked, Base1C, &QTreeView::expandAll);
  connect(btnCollapse, &QToolButton::clicked, this, [this] {
    Base1C->collapseAll();
    Base1C->expand(filter_->index(0, 0));
  });
  connect(Base1C, &QTreeView::doubleClicked, this, [this] { RunSelected(lmEnterprise); });
  connect(Base1C->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) { OnCurrentChanged(current); });
  auto track = [this](const QModelIndex& index, bool expanded) {
    const QModelIndex source = filter_->mapToSource(index);
    model_->SetExpanded(source, expanded);
    if (const launcher::TOwnBaseItem* item = model_->Item(source)) {
      const bool changed = expanded ? expanded_.insert(item->Node.Path).second
                                    : expanded_.erase(item->Node.Path) > 0;
      // The search opens everything for a moment; only the user's own choice is kept.
      if (changed && edtSearch->text().isEmpty()) SaveOpenFolders();
    }
  };
  connect(Base1C, &QTreeView::expanded, this, [track](const QModelIndex& i) { track(i, true); });
  connect(Base1C, &QTreeView::collapsed, this, [track](const QModelIndex& i) { track(i, false); });

  Menu1C = new QMenu(this);
  new TPopupGrab(Menu1C);  // the middle-click menu closes on Esc whatever else was grabbed
  TrayMenu1C = new QMenu(QStringLiteral("Информационные базы"), this);
  TrayMenu1C->setIcon(TDMPic::State(launcher::kRootImage));
  auto pick = [this](int32_t pkey) { RunCommand(pkey, lmEnterprise); };
  quick_menu_ = new TBaseMenu(Menu1C, pick);
  tray_menu_ = new TBaseMenu(TrayMenu1C, pick);

  connect(&hub_, &TDM::bases1CChanged, this, &Tfr1C::FillBases);
}

Tfr1C::~Tfr1C() {
  ui_.Detach();
  builds_->waitForDone();
}

void Tfr1C::MakeButtons() {
  const bool config = launcher::ConfigButtonsShown(hub_.Roles(), hub_.ShowConfigButtons());
  auto page = [this] {
    auto* w = new QWidget(Btns);
    auto* column = new QVBoxLayout(w);
    column->setContentsMargins(0, 0, 0, 0);
    Btns->addWidget(w);
    return w;
  };
  const QIcon enterprise = TDMPic::Picture(TPicture::Enterprise);
  const QIcon configurator = TDMPic::Picture(TPicture::Configurator);

  page();  // btnNull: folders and IBs of kind 0 offer nothing

  QWidget* exe = page();  // btnEXE
  AddButton(exe, QStringLiteral("Открыть"), QStringLiteral("Запуск (Ctrl+Enter)"),
            TDMPic::Picture(TPicture::Open), lmEnterprise);

  // Without the right, the Configurator and Debugger buttons are left out and the rest
  // close up.
  QWidget* v77 = page();  // btn77
  AddButton(v77, QStringLiteral("1С:Предприятие"), QString::fromUtf8(kEnterpriseHint), enterprise,
            lmEnterprise);
  if (config) {
    AddButton(v77, QStringLiteral("Конфигуратор"), QString::fromUtf8(kConfiguratorHint),
              configurator, lmConfigurator);
    AddButton(v77, QStringLiteral("Отладчик"), {}, TDMPic::Picture(TPicture::Debugger), lmDebugger);
  }
  AddButton(v77, QStringLiteral("Монитор"), {}, TDMPic::Picture(TPicture::Monitor), lmMonitor);
  chkExclusive = new QCheckBox(QStringLiteral("Монопольно"), v77);
  v77->layout()->addWidget(chkExclusive);

  for (int i = 0; i < 2; ++i) {  // btn80_81, btn82
    QWidget* v8 = page();
    AddButton(v8, QStringLiteral("1C:Предприятие"), QString::fromUtf8(kEnterpriseHint), enterprise,
              lmEnterprise);
    if (config)
      AddButton(v8, QStringLiteral("Конфигуратор"), QString::fromUtf8(kConfiguratorHint),
                configurator, lmConfigurator);
  }
  for (int i = 0; i < Btns->count(); ++i)
    static_cast<QVBoxLayout*>(Btns->widget(i)->layout())->addStretch();
  Btns->setCurrentIndex(0);
}

QPushButton* Tfr1C::AddButton(QWidget* page, const QString& caption, const QString& hint,
                              const QIcon& icon, uint8_t mode) {
  auto* b = new QPushButton(icon, caption, page);
  b->setToolTip(hint);
  b->setStyleSheet(QStringLiteral("text-align: left; padding: 0.3em 0.8em;"));
  page->layout()->addWidget(b);
  connect(b, &QPushButton::clicked, this, [this, mode] { RunSelected(mode); });
  return b;
}

// --- The tree ---

std::shared_ptr<const launcher::TOwnBaseTree> Tfr1C::BuildTree(const TClientTables& tables,
                                                               int32_t user_uid) {
  std::vector<TOwnBase> rows;
  {
    // Only the copy is made under the lock; the tree is built after it is released.
    auto lock = tables.LockBases();
    try {
      rows = OwnBasesFromDataSet(tables.Table(TTableId::Bases1CTable));
    } catch (const std::exception& e) {
      qWarning().noquote() << "talvenor-host: the IB list cannot be read:" << e.what();
    }
  }
  return std::make_shared<const launcher::TOwnBaseTree>(
      launcher::TOwnBaseTree::Build(rows, user_uid, &CompareCaptions));
}

void Tfr1C::FillBases() {
  const uint64_t build = ++build_;
  builds_->start([this, build, uid = hub_.UID(), post = ui_.Executor()] {
    auto tree = BuildTree(hub_.Tables(), uid);
    // Only the newest build is taken in; an older one that finishes late is dropped.
    post([this, build, tree = std::move(tree)]() mutable {
      if (build == build_) SwapTree(std::move(tree));
    });
  });
}

void Tfr1C::SwapTree(std::shared_ptr<const launcher::TOwnBaseTree> tree) {
  const int32_t pkey = selected_pkey_;
  const std::string folder = selected_folder_;
  if (first_fill_) {
    // As the user left it last time; the first time, the top folder open.
    const std::vector<std::string>& kept = hub_.Settings().OpenFolders1C;
    if (kept.empty())
      expanded_.insert(tree->Items().front().Node.Path);
    else
      expanded_.insert(kept.begin(), kept.end());
    first_fill_ = false;
  }
  quick_menu_->SetTree(tree);
  tray_menu_->SetTree(tree);

  Base1C->setUpdatesEnabled(false);
  model_->SetTree(std::move(tree));
  ApplyExpansion();
  const auto& t = *model_->Tree();
  const int32_t item = pkey >= 0 ? t.FindBase(pkey) : t.FindFolder(folder);
  const QModelIndex keep = filter_->mapFromSource(model_->IndexOf(item));
  if (keep.isValid()) {
    Base1C->setCurrentIndex(keep);
    Base1C->scrollTo(keep);
  } else {
    OnCurrentChanged({});
  }
  Base1C->setUpdatesEnabled(true);
  emit filled();
}

void Tfr1C::ApplyExpansion() {
  const auto& t = *model_->Tree();
  for (const std::string& path : expanded_) {
    const QModelIndex i = filter_->mapFromSource(model_->IndexOf(t.FindFolder(path)));
    if (i.isValid()) Base1C->expand(i);
  }
}

void Tfr1C::SetFilter(const QString& text) {
  Base1C->setUpdatesEnabled(false);
  filter_->SetText(text);
  if (!text.isEmpty()) Base1C->expandAll();
  // Folders that come back when the text shrinks open as the user left them.
  ApplyExpansion();
  Base1C->setUpdatesEnabled(true);
}

void Tfr1C::SaveOpenFolders() {
  hub_.Settings().OpenFolders1C.assign(expanded_.begin(), expanded_.end());
  hub_.SaveConfig();
}

std::vector<int32_t> Tfr1C::ShownBases() const {
  std::vector<int32_t> out;
  std::vector<QModelIndex> open{QModelIndex()};
  while (!open.empty()) {
    const QModelIndex parent = open.back();
    open.pop_back();
    for (int row = 0; row < filter_->rowCount(parent); ++row) {
      const QModelIndex i = filter_->index(row, 0, parent);
      const launcher::TOwnBaseItem* item = model_->Item(filter_->mapToSource(i));
      if (!item) continue;
      if (item->Node.IsFolder)
        open.push_back(i);
      else
        out.push_back(item->Node.PKEY);
    }
  }
  return out;
}

void Tfr1C::ClearSearch() {
  if (!edtSearch->text().isEmpty()) edtSearch->clear();
}

const TUserBase1C* Tfr1C::GetSelectedNode() const {
  const QModelIndexList rows = Base1C->selectionModel()->selectedRows();
  if (rows.isEmpty()) return nullptr;
  const launcher::TOwnBaseItem* item = model_->Item(filter_->mapToSource(rows.front()));
  return item ? &item->Node : nullptr;
}

void Tfr1C::OnCurrentChanged(const QModelIndex& current) {
  const launcher::TOwnBaseItem* item = model_->Item(filter_->mapToSource(current));
  selected_pkey_ = item && !item->Node.IsFolder ? item->Node.PKEY : -1;
  selected_folder_ = item && item->Node.IsFolder ? item->Node.Path : std::string();
  Btns->setCurrentIndex(item ? launcher::ButtonPageFor(item->Node, Btns->currentIndex()) : 0);
}

// --- Launching ---

void Tfr1C::RunSelected(uint8_t mode) {
  const TUserBase1C* node = GetSelectedNode();
  if (!node || node->IsFolder) return;
  RunCommand(node->PKEY, mode);
}

void Tfr1C::RunCommand(int32_t pkey, uint8_t mode) {
  TOwnBase row;
  {
    auto lock = hub_.Tables().LockBases();
    try {
      if (!FindOwnBase(hub_.Tables().Table(TTableId::Bases1CTable), pkey, row)) return;
    } catch (const std::exception& e) {
      qWarning().noquote() << "talvenor-host: the IB list cannot be read:" << e.what();
      return;
    }
  }
  const THostSettings& s = hub_.Settings();
  launcher::TLaunchContext context;
  context.Paths = {s.Exe77, s.Exe80, s.Exe81, s.Exe82, s.Exe83, s.ExeSnegopat};
  context.Roles = hub_.Roles();
  context.ShowConfigButtons = hub_.ShowConfigButtons();
  context.Exclusive = chkExclusive->isChecked();
  context.Now = TDateTime::Now();
  launches_.Run(std::move(row), mode, std::move(context),
                [this](TLaunchResult r) { Launched(std::move(r)); });
}

void Tfr1C::Launched(TLaunchResult r) {
  using launcher::TLaunchAction;
  const bool hide = hub_.Settings().MinimizeAfterRun;
  if (r.Action == TLaunchAction::Refused) {
    if (r.RefusalIsNotice)
      hub_.Information(r.Refusal);
    else
      hub_.Error(r.Refusal);
  } else if (r.Outcome.Started) {
    hub_.RunCommandList().Add(r.Outcome.Record);
    if (hide && host_) host_->TrayHide();
  } else if (r.Outcome.Opened) {
    if (hide && host_) host_->TrayHide();
  } else if (!r.Outcome.Error.empty()) {
    hub_.Error(r.Outcome.Error);
  }
  emit launched();
}

bool Tfr1C::eventFilter(QObject* watched, QEvent* e) {
  if (watched != Base1C || e->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, e);
  const auto* key = static_cast<QKeyEvent*>(e);
  if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
  // Enter and Ctrl+Enter start 1C:Enterprise; Alt+Enter the Configurator alone.
  RunSelected(key->modifiers() & Qt::AltModifier ? lmConfigurator : lmEnterprise);
  return true;
}

// --- Menus ---

QMenu* Tfr1C::TrayMenu() {
  return TrayMenu1C;
}

void Tfr1C::Show1CMenu(const QPoint& global) {
  Menu1C->popup(global);
}

bool Tfr1C::ShowQuickMenu(const QPoint& global) {
  Show1CMenu(global);
  return true;
}

}  // namespace talvenor::client

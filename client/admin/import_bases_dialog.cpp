#include "client/admin/import_bases_dialog.h"

#include <QComboBox>
#include <QEvent>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QThreadPool>
#include <QVBoxLayout>

#include "client/admin/core/base_import_rows.h"
#include "client/admin/dialog_buttons.h"
#include "client/admin/tree_items.h"
#include "client/core/data_module.h"
#include "client/icons/images.h"
#include "client/launcher/base_import.h"
#include "client/launcher/starter_list.h"
#include "client/shell/message_boxes.h"
#include "common/base_image.h"

namespace talvenor::client {

namespace {

constexpr int kIndexRole = Qt::UserRole;

}  // namespace

TfrmImportBases::TfrmImportBases(TDM& hub, const std::string& folder_caption, int32_t folder,
                                 QWidget* parent)
    : QDialog(parent), PID(folder), hub_(hub), ui_(this) {
  setObjectName(QStringLiteral("frmImportBases"));
  setWindowTitle(QStringLiteral("Импорт информационных баз стартера"));

  lblGroupAdd = new QLabel(Q(folder_caption), this);
  QFont bold = lblGroupAdd->font();
  bold.setBold(true);
  lblGroupAdd->setFont(bold);
  cbPlatform = new QComboBox(this);
  cbPlatform->addItems({QStringLiteral("1C:Предприятие 7.7"), QStringLiteral("1C:Предприятие 8.0"),
                        QStringLiteral("1C:Предприятие 8.1"), QStringLiteral("1C:Предприятие 8.2"),
                        QStringLiteral("1C:Предприятие 8.3")});
  cbPlatform->setCurrentIndex(cbPlatform->count() - 1);
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Добавить в группу:"), lblGroupAdd);
  form->addRow(QStringLiteral("&Платформа:"), cbPlatform);

  Tree = new QTableWidget(0, 2, this);
  Tree->setObjectName(QStringLiteral("Tree"));
  Tree->setHorizontalHeaderLabels({QStringLiteral("Наименование"), QStringLiteral("Расположение")});
  Tree->setShowGrid(true);
  Tree->setSelectionBehavior(QAbstractItemView::SelectRows);
  Tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Tree->verticalHeader()->hide();
  Tree->horizontalHeader()->setStretchLastSection(true);
  Tree->setSortingEnabled(true);
  Tree->sortByColumn(0, Qt::AscendingOrder);
  const int em = fontMetrics().horizontalAdvance(QLatin1Char('M'));
  Tree->setColumnWidth(0, 18 * em);
  empty_ = new QLabel(QStringLiteral("Для заполнения нажмите на кнопку \"Обновить\"..."), Tree->viewport());
  empty_->setEnabled(false);
  empty_->setAlignment(Qt::AlignCenter);
  Tree->viewport()->installEventFilter(this);

  btnRefresh = new QPushButton(QStringLiteral("&Обновить"), this);
  btnRefresh->setFont(bold);
  btnRefresh->setAutoDefault(false);
  btnCheck = new QPushButton(QStringLiteral("&Установить"), this);
  btnCheck->setAutoDefault(false);
  btnUncheck = new QPushButton(QStringLiteral("&Снять"), this);
  btnUncheck->setAutoDefault(false);
  connect(btnRefresh, &QPushButton::clicked, this, &TfrmImportBases::Refresh);
  connect(btnCheck, &QPushButton::clicked, this, [this] { CheckAll(true); });
  connect(btnUncheck, &QPushButton::clicked, this, [this] { CheckAll(false); });

  const TDialogButtons buttons =
      MakeDialogButtons(this, QStringLiteral("&Импорт"), QStringLiteral("Отмена"), false);
  btnImport = buttons.Accept;

  auto* list_buttons = new QHBoxLayout;
  list_buttons->addWidget(btnRefresh);
  list_buttons->addWidget(btnCheck);
  list_buttons->addWidget(btnUncheck);
  list_buttons->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(Tree, 1);
  layout->addLayout(list_buttons);
  layout->addWidget(buttons.Box);
  resize(52 * em, 30 * em);
}

void TfrmImportBases::Refresh() {
  Fill({});
  const auto kind = static_cast<uint8_t>(bt1C77 + cbPlatform->currentIndex());
  const uint64_t id = ++reading_;
  btnRefresh->setEnabled(false);
  QThreadPool::globalInstance()->start([this, kind, id, machine = Machine, post = ui_.Executor()] {
    launcher::TStarterLists lists = launcher::LoadStarterLists(machine ? *machine : launcher::ThisMachine(), kind);
    post([this, id, lists = std::move(lists)]() mutable {
      if (id != reading_) return;
      btnRefresh->setEnabled(true);
      {
        auto lock = hub_.Tables().LockBases();
        launcher::MarkExisting(lists.Bases, hub_.Tables().Table(TTableId::BasesTable));
      }
      Fill(std::move(lists.Bases));
      if (!lists.Message.empty()) InformationBox(this, Q(lists.Message));
      emit refreshed(Q(lists.Message));
    });
  });
}

void TfrmImportBases::Fill(std::vector<TImportBase> found) {
  found_ = std::move(found);
  Tree->setSortingEnabled(false);
  Tree->setRowCount(0);
  Tree->setRowCount(static_cast<int>(found_.size()));
  for (size_t i = 0; i < found_.size(); ++i) {
    const TImportBase& b = found_[i];
    auto* name = new QTableWidgetItem(TDMPic::State(b.ImageIndex ? b.ImageIndex : BasesImageIndex(b.Types, {})),
                                      Q(b.Caption));
    name->setData(kIndexRole, static_cast<int>(i));
    name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    name->setCheckState(b.Exist ? Qt::Unchecked : Qt::Checked);
    auto* place = new QTableWidgetItem(Q(b.Path));
    place->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    Tree->setItem(static_cast<int>(i), 0, name);
    Tree->setItem(static_cast<int>(i), 1, place);
  }
  Tree->setSortingEnabled(true);
  PlaceEmptyText();
}

void TfrmImportBases::CheckAll(bool checked) {
  for (int r = 0; r < Tree->rowCount(); ++r)
    Tree->item(r, 0)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

std::vector<TImportBase> TfrmImportBases::Chosen() const {
  std::vector<TImportBase> out;
  for (int r = 0; r < Tree->rowCount(); ++r) {
    const QTableWidgetItem* item = Tree->item(r, 0);
    if (item->checkState() == Qt::Checked)
      out.push_back(found_[static_cast<size_t>(item->data(kIndexRole).toInt())]);
  }
  return out;
}

void TfrmImportBases::Import() {
  const std::vector<TImportBase> chosen = Chosen();
  size_t added = 0;
  {
    auto lock = hub_.Tables().LockBases();
    added = admin::AppendImported(hub_.Tables().Table(TTableId::BasesTable), chosen, PID);
  }
  if (added > 0) hub_.PostChanges(TTableId::BasesTable);
}

void TfrmImportBases::accept() {
  Import();
  QDialog::accept();
}

void TfrmImportBases::PlaceEmptyText() {
  empty_->setGeometry(Tree->viewport()->rect());
  empty_->setVisible(Tree->rowCount() == 0);
}

bool TfrmImportBases::eventFilter(QObject* watched, QEvent* e) {
  if (watched == Tree->viewport() && e->type() == QEvent::Resize) PlaceEmptyText();
  return QDialog::eventFilter(watched, e);
}

}  // namespace talvenor::client

#include "client/admin/add_user_base_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "client/admin/dialog_buttons.h"
#include "client/admin/tree_items.h"
#include "client/core/data_module.h"
#include "client/core/tree_builders.h"
#include "client/icons/images.h"
#include "client/shell/message_boxes.h"

namespace talvenor::client {

TfrmAddUserBase::TfrmAddUserBase(TDM& hub, QWidget* parent) : QDialog(parent), hub_(hub) {
  setObjectName(QStringLiteral("frmAddUserBase"));
  setWindowTitle(QStringLiteral("Добавить информационную базу"));

  Pages = new QTabWidget(this);
  BasesPage = new QWidget;
  auto* split = new QSplitter(Qt::Horizontal, BasesPage);
  GroupBasesTV = new QTreeWidget(split);
  GroupBasesTV->setObjectName(QStringLiteral("GroupBasesTV"));
  GroupBasesTV->setHeaderHidden(true);
  FollowFolderPictures(GroupBasesTV);
  BasesLV = new QTreeWidget(split);
  BasesLV->setObjectName(QStringLiteral("BasesLV"));
  BasesLV->setRootIsDecorated(false);
  BasesLV->setHeaderLabels({QStringLiteral("Название"), QStringLiteral("Описание")});
  BasesLV->setSelectionMode(QAbstractItemView::ExtendedSelection);
  BasesLV->setEditTriggers(QAbstractItemView::NoEditTriggers);
  BasesLV->header()->setStretchLastSection(true);
  const int em = fontMetrics().horizontalAdvance(QLatin1Char('M'));
  BasesLV->setColumnWidth(0, 18 * em);
  split->setStretchFactor(1, 2);
  auto* bases_layout = new QVBoxLayout(BasesPage);
  bases_layout->addWidget(split);
  connect(GroupBasesTV, &QTreeWidget::currentItemChanged, this, &TfrmAddUserBase::RebuildList);
  connect(BasesLV, &QTreeWidget::itemDoubleClicked, this, &TfrmAddUserBase::accept);

  ParamsPage = new QWidget;
  edLogin = new QLineEdit(ParamsPage);
  edLogin->setObjectName(QStringLiteral("edLogin"));
  edPass = new QLineEdit(ParamsPage);
  edPass->setObjectName(QStringLiteral("edPass"));
  edPass->setEchoMode(QLineEdit::Password);
  chkAutoLogin = new QCheckBox(QStringLiteral("&Автовход в конфигурации"), ParamsPage);
  edEXEC_PARAMS = new QLineEdit(ParamsPage);
  edEXEC_PARAMS->setObjectName(QStringLiteral("edEXEC_PARAMS"));
  rgRunMode8283 = new QGroupBox(QStringLiteral("Режим запуска"), ParamsPage);
  rbThick = new QRadioButton(QStringLiteral("&Толстый клиент"), rgRunMode8283);
  rbThin = new QRadioButton(QStringLiteral("То&нкий клиент"), rgRunMode8283);
  rbThick->setChecked(true);
  auto* modes = new QVBoxLayout(rgRunMode8283);
  modes->addWidget(rbThick);
  modes->addWidget(rbThin);
  auto* form = new QFormLayout(ParamsPage);
  form->addRow(QStringLiteral("&Логин по умолчанию:"), edLogin);
  form->addRow(QStringLiteral("&Пароль по умолчанию:"), edPass);
  form->addRow(QString(), chkAutoLogin);
  form->addRow(QStringLiteral("&Дополнительные параметры запуска:"), edEXEC_PARAMS);
  form->addRow(rgRunMode8283);

  Pages->addTab(BasesPage, QStringLiteral("Информационные базы"));
  Pages->addTab(ParamsPage, QStringLiteral("Дополнительные параметры запуска"));

  const TDialogButtons buttons =
      MakeDialogButtons(this, QStringLiteral("Выбрать"), QStringLiteral("Отмена"), true);
  btnChoose = buttons.Accept;

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Pages, 1);
  layout->addWidget(buttons.Box);
  resize(std::max(sizeHint().width(), 56 * em), std::max(sizeHint().height(), 26 * em));
}

void TfrmAddUserBase::PrepareChoice() {
  choosing_ = true;
  const int32_t folder = GroupBasesTV->currentItem() ? UidOf(GroupBasesTV->currentItem()) : 0;
  TGroupNode root = FillGroupsBases(hub_.Tables());
  SortByCaption(root);
  GroupBasesTV->clear();
  auto* top = new QTreeWidgetItem(GroupBasesTV, {QString::fromUtf8(kBasesRootCaption)});
  top->setData(0, kUidRole, 0);
  top->setIcon(0, TDMPic::State(kRootImage));
  AddGroupItems(top, root);
  top->setExpanded(true);
  SelectFolder(folder);
  BasesPage->setEnabled(true);
  Pages->setCurrentWidget(BasesPage);
  BasesLV->setFocus();
}

void TfrmAddUserBase::PrepareParams(const TUserBase1C& base) {
  choosing_ = false;
  edLogin->setText(QString::fromStdString(base.Login));
  edPass->setText(QString::fromStdString(base.Pass));
  chkAutoLogin->setChecked(base.AutoLogin);
  edEXEC_PARAMS->setText(QString::fromStdString(base.EXEC_PARAMS));
  (base.P1C_RUNMODE == rmThin ? rbThin : rbThick)->setChecked(true);
  // Only 1C starts with a login; only 8.2 and 8.3 know the thin client.
  const bool one_c = base.BaseType >= bt1C77 && base.BaseType <= bt1C83;
  for (QWidget* w : std::initializer_list<QWidget*>{edLogin, edPass, chkAutoLogin}) w->setEnabled(one_c);
  rgRunMode8283->setVisible(base.BaseType == bt1C82 || base.BaseType == bt1C83);
  BasesPage->setEnabled(false);
  Pages->setCurrentWidget(ParamsPage);
  edLogin->setFocus();
}

void TfrmAddUserBase::ParamsInto(TUserBase1C& base) const {
  base.Login = edLogin->text().toStdString();
  base.Pass = edPass->text().toStdString();
  base.AutoLogin = chkAutoLogin->isChecked();
  base.EXEC_PARAMS = edEXEC_PARAMS->text().toStdString();
  base.P1C_RUNMODE = rbThin->isChecked() ? rmThin : rmThick;
}

void TfrmAddUserBase::SelectFolder(int32_t uid) {
  if (GroupBasesTV->topLevelItemCount() == 0) return;
  QTreeWidgetItem* item = ItemOfUid(GroupBasesTV, uid);
  GroupBasesTV->setCurrentItem(item ? item : GroupBasesTV->topLevelItem(0));
  RebuildList();
}

void TfrmAddUserBase::RebuildList() {
  BasesLV->clear();
  QTreeWidgetItem* folder = GroupBasesTV->currentItem();
  if (!folder) return;
  for (const TBaseListItem& b : RebuildBases(hub_.Tables(), UidOf(folder), {})) {
    auto* item = new QTreeWidgetItem(BasesLV, {Q(b.Caption), Q(b.Detail)});
    item->setData(0, kUidRole, b.Base.UID);
    item->setIcon(0, TDMPic::State(b.ImageIndex));
    if (!b.Base.Showing)
      for (int c = 0; c < 2; ++c) item->setBackground(c, QColor(0xc0, 0xc0, 0xc0));
  }
}

std::vector<TfrmAddUserBase::TPicked> TfrmAddUserBase::Picked() const {
  std::vector<TPicked> out;
  for (int i = 0; i < BasesLV->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = BasesLV->topLevelItem(i);
    if (item->isSelected()) out.push_back({UidOf(item), item->text(0).toStdString()});
  }
  return out;
}

bool TfrmAddUserBase::Choose() {
  if (choosing_ && Picked().empty()) {
    ErrorBox(this, QStringLiteral("Не выбрана информационная база!"));
    return false;
  }
  return true;
}

void TfrmAddUserBase::accept() {
  if (Choose()) QDialog::accept();
}

void TfrmAddUserBase::done(int result) {
  // The IB page serves the next choice again, however this one ended.
  BasesPage->setEnabled(true);
  QDialog::done(result);
}

}  // namespace talvenor::client

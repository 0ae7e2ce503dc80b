#include "client/admin/audit_window.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QFileDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QShortcut>
#include <QStandardPaths>
#include <QTableView>
#include <QThreadPool>

#include <fstream>

#include "client/admin/audit_model.h"
#include "client/core/data_module.h"
#include "client/shell/message_boxes.h"
#include "common/audit_csv.h"

namespace talvenor::client {

namespace {

TDateTime FromQt(const QDateTime& d) {
  const QDate day = d.date();
  const QTime t = d.time();
  return TDateTime::FromParts(day.year(), day.month(), day.day(), t.hour(), t.minute(),
                              t.second(), t.msec());
}

// The kinds offered; the words are the server's, a group ends in ".".
constexpr const char* kKinds[][2] = {
    {"", "Все действия"},
    {"user.", "Пользователи"},
    {"userfolder.", "Папки пользователей"},
    {"ib.", "ИБ"},
    {"ibfolder.", "Папки ИБ"},
    {"user.bases", "Список ИБ пользователя"},
    {"cache.clear", "Очистка кэша 1С"},
    {"history.read", "Чтение чужой переписки"},
    {"login.", "Попытки входа"},
    {"desk.", "Удаленное управление"},
    {"desk.driven", "Управление рабочим столом"},
    {"file.", "Файловый обмен"},
};

}  // namespace

TfrmAudit::TfrmAudit(TFetch fetch, QWidget* parent)
    : QWidget(parent, Qt::Window), fetch_(std::move(fetch)) {
  setWindowTitle(QStringLiteral("Журнал действий"));
  setAttribute(Qt::WA_DeleteOnClose);
  model_ = new TAuditModel(this);

  const QDateTime now = QDateTime::currentDateTime();
  from_ = new QDateTimeEdit(QDateTime(now.date().addDays(-7), QTime(0, 0)), this);
  to_ = new QDateTimeEdit(QDateTime(now.date(), QTime(23, 59, 59, 999)), this);
  for (QDateTimeEdit* e : {from_, to_}) {
    e->setCalendarPopup(true);
    e->setDisplayFormat(QStringLiteral("dd.MM.yyyy HH:mm"));
  }
  actor_ = new QLineEdit(this);
  actor_->setPlaceholderText(QStringLiteral("логин"));
  actor_->setClearButtonEnabled(true);
  target_ = new QLineEdit(this);
  target_->setPlaceholderText(QStringLiteral("логин, ИБ или папка"));
  target_->setClearButtonEnabled(true);
  kind_ = new QComboBox(this);
  for (const auto& [word, text] : kKinds) kind_->addItem(QString::fromUtf8(text), QString::fromUtf8(word));
  show_ = new QPushButton(QStringLiteral("Показать"), this);
  show_->setDefault(true);
  export_ = new QPushButton(QStringLiteral("Экспорт в CSV..."), this);
  export_->setEnabled(false);

  view_ = new QTableView(this);
  view_->setModel(model_);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setWordWrap(false);
  view_->setAlternatingRowColors(true);
  view_->verticalHeader()->hide();
  // Fixed row heights: the view never measures ten thousand rows.
  view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  view_->horizontalHeader()->setStretchLastSection(true);
  const int em = fontMetrics().horizontalAdvance(QLatin1Char('M'));
  for (const auto& [column, width] : {std::pair{0, 14}, {1, 8}, {2, 11}, {3, 12}, {4, 5}})
    view_->setColumnWidth(column, width * em);
  status_ = new QLabel(this);

  auto* grid = new QGridLayout(this);
  auto label = [this](const char* text, QWidget* buddy) {
    auto* l = new QLabel(QString::fromUtf8(text), this);
    l->setBuddy(buddy);
    return l;
  };
  grid->addWidget(label("&С:", from_), 0, 0);
  grid->addWidget(from_, 0, 1);
  grid->addWidget(label("&по:", to_), 0, 2);
  grid->addWidget(to_, 0, 3);
  grid->addWidget(label("&Действие:", kind_), 0, 4);
  grid->addWidget(kind_, 0, 5);
  grid->addWidget(show_, 0, 6);
  grid->addWidget(label("&Кто:", actor_), 1, 0);
  grid->addWidget(actor_, 1, 1);
  grid->addWidget(label("&Над кем / чем:", target_), 1, 2);
  grid->addWidget(target_, 1, 3, 1, 3);
  grid->addWidget(export_, 1, 6);
  grid->addWidget(view_, 2, 0, 1, 7);
  grid->addWidget(status_, 3, 0, 1, 7);
  grid->setColumnStretch(5, 1);
  grid->setRowStretch(2, 1);

  connect(show_, &QPushButton::clicked, this, &TfrmAudit::Refresh);
  for (QLineEdit* e : {actor_, target_}) connect(e, &QLineEdit::returnPressed, this, &TfrmAudit::Refresh);
  connect(export_, &QPushButton::clicked, this, &TfrmAudit::Export);
  auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(close, &QShortcut::activated, this, &QWidget::close);
  auto* refresh = new QShortcut(QKeySequence::Refresh, this);
  connect(refresh, &QShortcut::activated, this, &TfrmAudit::Refresh);

  resize(std::max(100 * em, 800), std::max(40 * (fontMetrics().height() + 6), 500));
}

TfrmAudit::~TfrmAudit() {
  *alive_ = false;
}

TRecord TfrmAudit::Request() const {
  // The editors show minutes: "to" takes in the whole of its minute.
  QDateTime to = to_->dateTime();
  to.setTime(QTime(to.time().hour(), to.time().minute(), 59, 999));
  TRecord r{{"startdate", FromQt(from_->dateTime())}, {"enddate", FromQt(to)}};
  if (const QString a = actor_->text().trimmed(); !a.isEmpty()) r.Set("actor", a.toStdString());
  if (const QString t = target_->text().trimmed(); !t.isEmpty()) r.Set("target", t.toStdString());
  if (const QString k = kind_->currentData().toString(); !k.isEmpty()) r.Set("kind", k.toStdString());
  return r;
}

void TfrmAudit::Refresh() {
  if (!fetch_) return;
  const int request = ++request_;
  status_->setText(QStringLiteral("Запрос..."));
  show_->setEnabled(false);
  fetch_(Request(), [this, request, alive = alive_](const TValue& answer, const std::string& error) {
    if (*alive && request == request_) Answered(answer, error);
  });
}

void TfrmAudit::Answered(const TValue& answer, const std::string& error) {
  show_->setEnabled(true);
  if (!error.empty() || answer.Kind() != TValueKind::Record) {
    status_->setText(QString::fromStdString(error));
    ErrorBox(this, QString::fromStdString(error.empty() ? "Сервер не ответил." : error));
    return;
  }
  const TRecord& r = answer.AsRecord();
  const TValue& data = r.Get("data");
  model_->SetRows(data.Kind() == TValueKind::DataSet ? data.AsDataSet() : TDataSet());
  const bool cut = r.Get("cut").Kind() == TValueKind::Boolean && r.Get("cut").AsBoolean();
  const int n = model_->rowCount();
  status_->setText(cut ? QStringLiteral("Показаны последние %1 записей; сузьте период или "
                                        "условия, чтобы увидеть остальные.")
                             .arg(n)
                       : QStringLiteral("Записей: %1").arg(n));
  export_->setEnabled(n > 0);
}

TfrmAudit* OpenAuditWindow(TDM& hub, QWidget* parent) {
  auto* w = new TfrmAudit(
      [&hub](TRecord fields, auto done) { hub.FetchAudit(std::move(fields), std::move(done)); },
      parent);
  w->show();
  w->Refresh();
  return w;
}

bool TfrmAudit::WriteCsv(const TDataSet& rows, const QString& path, QString& error) {
  std::ofstream out(path.toStdString(), std::ios::binary | std::ios::trunc);
  if (out) WriteAuditCsv(out, rows);
  out.close();
  if (out) return true;
  error = QStringLiteral("Не удалось записать файл \"%1\".").arg(path);
  return false;
}

void TfrmAudit::Export() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  const QString path = QFileDialog::getSaveFileName(
      this, QStringLiteral("Экспорт журнала действий"),
      folder + QStringLiteral("/Журнал действий %1.csv")
                   .arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))),
      QStringLiteral("CSV (*.csv)"));
  if (path.isEmpty()) return;
  export_->setEnabled(false);
  // Written off the UI thread from a copy; the window may be closed meanwhile.
  auto rows = std::make_shared<TDataSet>(model_->Rows());
  QThreadPool::globalInstance()->start([this, rows, path, alive = alive_] {
    QString error;
    const bool ok = WriteCsv(*rows, path, error);
    QMetaObject::invokeMethod(QCoreApplication::instance(), [this, ok, error, path, alive] {
      if (!*alive) return;
      export_->setEnabled(true);
      if (ok)
        status_->setText(QStringLiteral("Сохранено: %1").arg(path));
      else
        ErrorBox(this, error);
    });
  });
}

}  // namespace talvenor::client

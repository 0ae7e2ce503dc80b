#include "client/admin/base_edit_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QPointer>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QThreadPool>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

#include "client/admin/dialog_buttons.h"
#include "client/admin/optional_date.h"
#include "client/core/data_module.h"
#include "client/launcher/platform_executable.h"
#include "client/launcher/platform_paths.h"
#include "client/shell/message_boxes.h"
#include "common/domain.h"

namespace talvenor::client {

namespace {

constexpr int kCommandLineLength = 255;
QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

std::string S(const QString& s) {
  return s.toStdString();
}

// A box with a button that opens a file or folder chooser beside it.
QWidget* WithChooser(QLineEdit* box, bool folder) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(box, 1);
  auto* browse = new QToolButton(row);
  browse->setText(QStringLiteral("…"));
  browse->setToolTip(folder ? QStringLiteral("Выбрать каталог") : QStringLiteral("Выбрать файл"));
  layout->addWidget(browse);
  QObject::connect(browse, &QToolButton::clicked, box, [box, folder] {
    const QString chosen = folder ? QFileDialog::getExistingDirectory(box->window(), QString(), box->text())
                                  : QFileDialog::getOpenFileName(box->window(), QString(), box->text());
    if (!chosen.isEmpty()) box->setText(chosen);
  });
  return row;
}

QTimeEdit* TimeBox(QWidget* parent) {
  auto* box = new QTimeEdit(parent);
  box->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  return box;
}

// The version lists are read again each time they drop down: a version installed while the
// dialog is open shows up.
class TVersionBox : public QComboBox {
 public:
  TVersionBox(QWidget* parent, std::function<void()> before_popup)
      : QComboBox(parent), before_popup_(std::move(before_popup)) {}
  void showPopup() override {
    before_popup_();
    QComboBox::showPopup();
  }

 private:
  std::function<void()> before_popup_;
};

QStringList Listed(const std::vector<std::string>& versions) {
  QStringList out;
  for (const std::string& v : versions) out << Q(v);
  return out;
}

}  // namespace

TfrmBaseEdit::TfrmBaseEdit(TDM& hub, QWidget* parent) : QDialog(parent), hub_(hub), ui_(this) {
  setObjectName(QStringLiteral("frmBaseEdit"));
  setWindowTitle(QStringLiteral("Изменение записи"));

  Pages = new QTabWidget(this);
  MainPage = MakeMainPage();
  LockPage = MakeLockPage();
  Pages->addTab(MainPage, QStringLiteral("Основное"));
  Pages->addTab(LockPage, QStringLiteral("Блокировка ИБ"));
  Pages->addTab(MakeOtherPage(), QStringLiteral("Прочее"));

  SHOWING = new QCheckBox(QStringLiteral("&Отображать ИБ у пользователей"), this);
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

  HoldEqual();
  connect(cbType, &QComboBox::currentIndexChanged, this, &TfrmBaseEdit::UpdateEnabled);
  connect(chkAutoHide, &QCheckBox::clicked, this, &TfrmBaseEdit::UpdateEnabled);

  const int em = fontMetrics().horizontalAdvance(QLatin1Char('M'));
  resize(std::max(sizeHint().width(), 44 * em), sizeHint().height());
}

TfrmBaseEdit::~TfrmBaseEdit() = default;

QWidget* TfrmBaseEdit::MakeMainPage() {
  auto* page = new QWidget;
  edtCaption = new QLineEdit(page);
  edtCaption->setObjectName(QStringLiteral("edtCaption"));
  cbType = new QComboBox(page);
  cbType->setObjectName(QStringLiteral("cbType"));
  cbType->addItems({QString(), QStringLiteral("Приложение"), QStringLiteral("1С:Предприятие 7.7"),
                    QStringLiteral("1С:Предприятие 8.0"), QStringLiteral("1С:Предприятие 8.1"),
                    QStringLiteral("1С:Предприятие 8.2"), QStringLiteral("1С:Предприятие 8.3")});
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("&Наименование:"), edtCaption);
  form->addRow(QStringLiteral("&Тип программы:"), cbType);

  TypePanel = new QStackedWidget(page);
  TypePanel->addWidget(new QWidget);
  TypePanel->addWidget(MakeApplicationPage());
  TypePanel->addWidget(Make77Page());
  TypePanel->addWidget(Make8Page(kOn8081, false));
  TypePanel->addWidget(Make8Page(kOn82, true));
  TypePanel->addWidget(Make8Page(kOn83, true));

  auto* layout = new QVBoxLayout(page);
  layout->addLayout(form);
  layout->addWidget(TypePanel, 1);
  return page;
}

QWidget* TfrmBaseEdit::MakeApplicationPage() {
  auto* page = new QWidget;
  COMMANDLINE = new QLineEdit(page);
  COMMANDLINE->setObjectName(QStringLiteral("COMMANDLINE"));
  COMMANDLINE->setMaxLength(kCommandLineLength);
  ParamBoxes[kParamsApp] = new QLineEdit(page);
  ParamBoxes[kParamsApp]->setObjectName(QStringLiteral("P1C_EXEC_PARAMS_COMMANDLINE"));
  auto* command_label = new QLabel(QStringLiteral("&Строка запуска (можно выбрать любой файл):"), page);
  command_label->setBuddy(COMMANDLINE);
  auto* params_label = new QLabel(QStringLiteral("&Дополнительные параметры:"), page);
  params_label->setBuddy(ParamBoxes[kParamsApp]);
  auto* note = new QLabel(
      QStringLiteral("Здесь можно указать файл, инструкцию или адрес сайта. Файл должен лежать в "
                     "общей сетевой папке, доступной пользователям."),
      page);
  note->setWordWrap(true);
  note->setEnabled(false);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(command_label);
  layout->addWidget(WithChooser(COMMANDLINE, false));
  layout->addWidget(params_label);
  layout->addWidget(ParamBoxes[kParamsApp]);
  layout->addWidget(note);
  layout->addStretch(1);
  return page;
}

QWidget* TfrmBaseEdit::Make77Page() {
  auto* page = new QWidget;
  ParamBoxes[kParams77] = new QLineEdit(page);
  ParamBoxes[kParams77]->setObjectName(QStringLiteral("P1C_EXEC_PARAMS77"));
  FileBoxes[kFile77] = new QLineEdit(page);
  FileBoxes[kFile77]->setObjectName(QStringLiteral("P1C_FILE_DB77"));
  auto* form = new QFormLayout(page);
  form->setRowWrapPolicy(QFormLayout::WrapAllRows);
  form->addRow(QStringLiteral("Дополнительные &параметры запуска:"), ParamBoxes[kParams77]);
  form->addRow(QStringLiteral("&Расположение каталога с MD-файлом:"), WithChooser(FileBoxes[kFile77], true));
  if (auto* label = qobject_cast<QLabel*>(form->labelForField(form->itemAt(1, QFormLayout::FieldRole)->widget())))
    label->setBuddy(FileBoxes[kFile77]);
  return page;
}

QWidget* TfrmBaseEdit::Make8Page(int on, bool web) {
  static const char* suffixes[] = {"8081", "82", "83"};
  const QString suffix = QString::fromLatin1(suffixes[on]);
  auto* page = new QWidget;
  QLineEdit*& params = ParamBoxes[static_cast<size_t>(kParams8081 + on)];
  QLineEdit*& file = FileBoxes[static_cast<size_t>(kFile8081 + on)];
  params = new QLineEdit(page);
  params->setObjectName(QStringLiteral("P1C_EXEC_PARAMS") + suffix);
  file = new QLineEdit(page);
  file->setObjectName(QStringLiteral("P1C_FILE_DB") + suffix);
  ServerBoxes[static_cast<size_t>(on)] = new QLineEdit(page);
  ServerBoxes[static_cast<size_t>(on)]->setObjectName(QStringLiteral("P1C_8_SERVER") + suffix);
  IbBoxes[static_cast<size_t>(on)] = new QLineEdit(page);
  IbBoxes[static_cast<size_t>(on)]->setObjectName(QStringLiteral("P1C_8_IB") + suffix);

  auto* layout = new QVBoxLayout(page);
  auto* top = new QFormLayout;
  top->addRow(QStringLiteral("Дополнительные &параметры запуска:"), params);
  if (on != kOn8081) {
    auto* version = new TVersionBox(page, [this] { ListVersions(); });
    version->setEditable(true);
    version->setObjectName(QStringLiteral("P1C_") + suffix + QStringLiteral("_VERSION"));
    version->setInsertPolicy(QComboBox::NoInsert);
    top->addRow(on == kOn82 ? QStringLiteral("&Версия 8.2:") : QStringLiteral("&Версия 8.3:"), version);
    (on == kOn82 ? P1C_82_VERSION : P1C_83_VERSION) = version;
  }
  layout->addLayout(top);

  auto* group = new QButtonGroup(page);
  PlaceGroups[static_cast<size_t>(on)] = group;
  const auto option = [&](const char* text, int id, QWidget* content) {
    auto* radio = new QRadioButton(QString::fromUtf8(text), page);
    group->addButton(radio, id);
    layout->addWidget(radio);
    auto* indent = new QHBoxLayout;
    indent->addSpacing(radio->fontMetrics().horizontalAdvance(QLatin1Char('M')) * 2);
    indent->addWidget(content, 1);
    layout->addLayout(indent);
  };
  option("На данном &компьютере или в локальной сети", bpFile, WithChooser(file, true));
  auto* server = new QWidget(page);
  auto* server_form = new QFormLayout(server);
  server_form->setContentsMargins(0, 0, 0, 0);
  server_form->addRow(QStringLiteral("Кластер серверов:"), ServerBoxes[static_cast<size_t>(on)]);
  server_form->addRow(QStringLiteral("Имя ИБ в кластере:"), IbBoxes[static_cast<size_t>(on)]);
  option("На &сервере 1С:Предприятия", bpServer, server);
  if (web) {
    QLineEdit*& address = WebBoxes[static_cast<size_t>(on - kOn82)];
    address = new QLineEdit(page);
    address->setObjectName(QStringLiteral("P1C_8_WEB") + suffix);
    auto* web_row = new QWidget(page);
    auto* web_form = new QFormLayout(web_row);
    web_form->setContentsMargins(0, 0, 0, 0);
    web_form->addRow(QStringLiteral("Строка адреса:"), address);
    option("На &веб сервере", bpWeb, web_row);
  }
  layout->addStretch(1);
  return page;
}

QWidget* TfrmBaseEdit::MakeLockPage() {
  auto* page = new QWidget;
  Locked = new QCheckBox(QStringLiteral("&Заблокировать информационную базу"), page);
  deDateLocked = MakeOptionalDateEdit(page, QStringLiteral("dd.MM.yy"));
  deDateLocked->setObjectName(QStringLiteral("deDateLocked"));
  teTimeLocked = TimeBox(page);
  deDateLockedEnd = MakeOptionalDateEdit(page, QStringLiteral("dd.MM.yy"));
  deDateLockedEnd->setObjectName(QStringLiteral("deDateLockedEnd"));
  teTimeLockedEnd = TimeBox(page);
  btnLock15 = new QPushButton(QStringLiteral("Установить через &15 мин"), page);
  btnLock30 = new QPushButton(QStringLiteral("Установить через &30 мин"), page);
  btnLock15->setAutoDefault(false);
  btnLock30->setAutoDefault(false);
  const auto in_minutes = [](int minutes) {
    QDateTime t = QDateTime::currentDateTime().addSecs(minutes * 60);
    t.setTime(QTime(t.time().hour(), t.time().minute(), 0));
    return t;
  };
  connect(btnLock15, &QPushButton::clicked, this, [this, in_minutes] {
    const QDateTime t = in_minutes(15);
    deDateLocked->setDate(t.date());
    teTimeLocked->setTime(t.time());
  });
  connect(btnLock30, &QPushButton::clicked, this, [this, in_minutes] {
    const QDateTime t = in_minutes(30);
    deDateLockedEnd->setDate(t.date());
    teTimeLockedEnd->setTime(t.time());
  });

  auto* start = new QGroupBox(QStringLiteral("Начало (не обязательно)*"), page);
  auto* start_layout = new QHBoxLayout(start);
  start_layout->addWidget(OptionalDateRow(deDateLocked, teTimeLocked), 1);
  start_layout->addWidget(btnLock15);
  auto* end = new QGroupBox(QStringLiteral("Окончание (не обязательно)**"), page);
  auto* end_layout = new QHBoxLayout(end);
  end_layout->addWidget(OptionalDateRow(deDateLockedEnd, teTimeLockedEnd), 1);
  end_layout->addWidget(btnLock30);

  LockedText = new QPlainTextEdit(page);
  LockedText->setObjectName(QStringLiteral("LockedText"));
  LockedText->setTabChangesFocus(true);
  auto* text_label = new QLabel(QStringLiteral("&Текст, который увидит пользователь при попытке запуска"), page);
  text_label->setBuddy(LockedText);
  auto* notes = new QLabel(
      QStringLiteral("* Если дата начала блокировки не указана, то база будет заблокирована сразу, "
                     "иначе с указанной даты и времени.\n** Если дата окончания блокировки не "
                     "указана, то блокировка будет осуществлена пока не будет снята, иначе до "
                     "указанной даты и времени."),
      page);
  notes->setWordWrap(true);

  auto* layout = new QVBoxLayout(page);
  layout->addWidget(Locked);
  layout->addWidget(start);
  layout->addWidget(end);
  layout->addWidget(text_label);
  layout->addWidget(LockedText, 1);
  layout->addWidget(notes);
  return page;
}

QWidget* TfrmBaseEdit::MakeOtherPage() {
  auto* page = new QWidget;
  chkAutoHide = new QCheckBox(QStringLiteral("&Скрывать при недоступности источника размещения"), page);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(chkAutoHide);
  layout->addStretch(1);
  return page;
}

void TfrmBaseEdit::HoldEqual() {
  // Each box copies what is typed into its sisters, and any change of its text picks the
  // location option of its own page.
  const auto hold = [this](auto& boxes, int place, auto page_of) {
    for (size_t i = 0; i < boxes.size(); ++i) {
      QLineEdit* box = boxes[i];
      connect(box, &QLineEdit::textChanged, this, [this, &boxes, box, place, page_of, i](const QString& text) {
        if (!syncing_) {
          syncing_ = true;
          for (QLineEdit* sister : boxes)
            if (sister != box) sister->setText(text);
          syncing_ = false;
        }
        const int on = page_of(static_cast<int>(i));
        if (place >= 0 && on >= 0)
          if (QAbstractButton* option = PlaceGroups[static_cast<size_t>(on)]->button(place))
            option->setChecked(true);
      });
    }
  };
  hold(ParamBoxes, -1, [](int) { return -1; });
  hold(FileBoxes, bpFile, [](int i) { return i - kFile8081; });  // the 7.7 page has no options
  hold(ServerBoxes, bpServer, [](int i) { return i; });
  hold(IbBoxes, bpServer, [](int i) { return i; });
  hold(WebBoxes, bpWeb, [](int i) { return kOn82 + i; });
}

void TfrmBaseEdit::UpdateEnabled() {
  const int type = cbType->currentIndex();
  static const int page_of_type[] = {kNone, kApplication, k77, k8081, k8081, k82, k83};
  TypePanel->setCurrentIndex(type >= 0 && type <= bt1C83 ? page_of_type[type] : kNone);
}

void TfrmBaseEdit::ShowMoment(const admin::TLockMoment& m, QDateEdit* date, QTimeEdit* time) {
  std::optional<QDate> day;
  if (m.Date) {
    const TDateParts p = m.Date->Parts();
    day = QDate(p.Year, p.Month, p.Day);
  }
  SetOptionalDate(date, day);
  time->setTime(QTime(m.Hour, m.Minute, m.Second));
}

admin::TLockMoment TfrmBaseEdit::Moment(const QDateEdit* date, const QTimeEdit* time) const {
  admin::TLockMoment m;
  if (const std::optional<QDate> day = OptionalDate(date))
    m.Date = TDateTime::FromParts(day->year(), day->month(), day->day());
  m.Hour = time->time().hour();
  m.Minute = time->time().minute();
  m.Second = time->time().second();
  return m;
}

void TfrmBaseEdit::LoadData() {
  admin::TBaseEdit e;
  {
    auto lock = hub_.Tables().LockBases();
    e = admin::LoadBaseEdit(hub_.Tables().Table(TTableId::BasesTable), UID);
  }
  edtCaption->setText(Q(e.Caption));
  cbType->setCurrentIndex(e.Type >= 0 && e.Type <= bt1C83 ? e.Type : 0);
  COMMANDLINE->setText(Q(e.CommandLine));
  ParamBoxes[0]->setText(Q(e.ExecParams));
  FileBoxes[0]->setText(Q(e.FileDb));
  ServerBoxes[0]->setText(Q(e.Server));
  IbBoxes[0]->setText(Q(e.Ib));
  WebBoxes[0]->setText(Q(e.Web));
  // The stored options, after the boxes (which pick options of their own as they fill).
  const int places[] = {e.Place8081 == bpServer ? bpServer : bpFile, e.Place82, e.Place83};
  for (int on = 0; on < kServerPages; ++on)
    if (QAbstractButton* b = PlaceGroups[static_cast<size_t>(on)]->button(places[on])) b->setChecked(true);
    else PlaceGroups[static_cast<size_t>(on)]->button(bpFile)->setChecked(true);
  P1C_82_VERSION->setCurrentText(Q(e.Version82));
  P1C_83_VERSION->setCurrentText(Q(e.Version83));
  ShowMoment(e.LockedFrom, deDateLocked, teTimeLocked);
  ShowMoment(e.LockedTo, deDateLockedEnd, teTimeLockedEnd);
  LockedText->setPlainText(Q(e.LockedText));
  SHOWING->setChecked(e.Showing);
  Locked->setChecked(e.Locked);
  chkAutoHide->setChecked(e.AutoHide);
  Pages->setCurrentWidget(e.Locked ? LockPage : MainPage);
  UpdateEnabled();
  ListVersions();
  edtCaption->setFocus();
}

void TfrmBaseEdit::ListVersions() {
  const THostSettings& s = hub_.Settings();
  launcher::TPlatformPaths configured;
  configured.Exe82 = s.Exe82;
  configured.Exe83 = s.Exe83;
  // The installation folders are read off the GUI thread; the lists fill when they come.
  QThreadPool::globalInstance()->start([this, configured, post = ui_.Executor()] {
    const launcher::TPlatformPaths used = launcher::WithDefaults(configured, launcher::ThisMachine());
    const QStringList v82 = Listed(launcher::InstalledVersions(used.Exe82));
    const QStringList v83 = Listed(launcher::InstalledVersions(used.Exe83));
    post([this, v82, v83] {
      for (auto [box, versions] : {std::pair{P1C_82_VERSION, v82}, {P1C_83_VERSION, v83}}) {
        const QString typed = box->currentText();
        box->clear();
        box->addItems(versions);
        box->setCurrentText(typed);
      }
      emit versionsListed();
    });
  });
}

admin::TBaseEdit TfrmBaseEdit::Edited() const {
  admin::TBaseEdit e;
  e.Caption = S(edtCaption->text());
  e.Type = cbType->currentIndex();
  e.Showing = SHOWING->isChecked();
  e.Locked = Locked->isChecked();
  e.LockedFrom = Moment(deDateLocked, teTimeLocked);
  e.LockedTo = Moment(deDateLockedEnd, teTimeLockedEnd);
  e.LockedText = S(LockedText->toPlainText());
  e.AutoHide = chkAutoHide->isChecked();
  e.CommandLine = S(COMMANDLINE->text());
  e.ExecParams = S(ParamBoxes[0]->text());
  e.FileDb = S(FileBoxes[0]->text());
  e.Server = S(ServerBoxes[0]->text());
  e.Ib = S(IbBoxes[0]->text());
  e.Web = S(WebBoxes[0]->text());
  e.Place8081 = PlaceGroups[kOn8081]->checkedId();
  e.Place82 = PlaceGroups[kOn82]->checkedId();
  e.Place83 = PlaceGroups[kOn83]->checkedId();
  e.Version82 = S(P1C_82_VERSION->currentText().trimmed());
  e.Version83 = S(P1C_83_VERSION->currentText().trimmed());
  return e;
}

bool TfrmBaseEdit::Save() {
  const admin::TBaseEdit e = Edited();
  if (const std::optional<admin::TEditError> error = admin::CheckBaseEdit(e)) {
    Pages->setCurrentWidget(MainPage);
    if (auto* box = findChild<QWidget*>(Q(error->Field))) box->setFocus();
    ErrorBox(this, Q(error->Text));
    return false;
  }
  int32_t uid = UID;
  {
    auto lock = hub_.Tables().LockBases();
    uid = admin::SaveBaseEdit(hub_.Tables().Table(TTableId::BasesTable), UID, PID, e);
  }
  UID = uid;
  hub_.PostChanges(TTableId::BasesTable, [this, uid, alive = QPointer<TfrmBaseEdit>(this)](const TGivenUids& ids) {
    if (!alive) return;
    if (const auto given = ids.find(uid); given != ids.end() && UID == uid) UID = given->second;
  });
  return true;
}

void TfrmBaseEdit::accept() {
  if (Save()) QDialog::accept();
}

}  // namespace talvenor::client

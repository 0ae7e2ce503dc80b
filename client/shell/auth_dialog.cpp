#include "client/shell/auth_dialog.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

#include "client/core/data_module.h"
#include "client/icons/images.h"
#include "client/shell/banner.h"
#include "client/shell/certificate_check.h"
#include "client/shell/message_boxes.h"
#include "client/shell/product_links.h"

namespace talvenor::client {

namespace {

// The login box fetches the list when it is opened while empty.
class TLoginBox : public QComboBox {
 public:
  using QComboBox::QComboBox;
  std::function<void()> OpenedEmpty;
  void showPopup() override {
    if (count() == 0 && OpenedEmpty) OpenedEmpty();
    QComboBox::showPopup();
  }
};

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// Items of a combo box whose edit text stays what it was.
void SetItems(QComboBox* box, const QStringList& items) {
  const QString text = box->currentText();
  box->clear();
  box->addItems(items);
  box->setEditText(text);
}

}  // namespace

TfrmAuth::TfrmAuth(TDM& hub, TShellState& state, std::shared_ptr<net::TPinStore> pins,
                   QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      hub_(hub),
      state_(state),
      trust_(std::make_unique<TCertificateCheck>(std::move(pins), this)) {
  setObjectName(QStringLiteral("TfrmAuth"));
  setWindowTitle(QStringLiteral("Аутентификация"));
  setWindowIcon(TDMPic::Picture(TPicture::App));

  auto* banner = new TBanner(QStringLiteral("Talvenor Host"), this);
  auto* title_buttons = new QHBoxLayout(banner);
  title_buttons->addStretch();
  auto title_button = [&](const QString& text, const QIcon& icon) {
    auto* b = new QToolButton(banner);
    b->setText(text);
    b->setToolTip(text);
    b->setIcon(icon);
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    b->setFocusPolicy(Qt::TabFocus);
    title_buttons->addWidget(b, 0, Qt::AlignTop);
    return b;
  };
  QToolButton* settings = title_button(QStringLiteral("Настройки"), TDMPic::State(27));
  QToolButton* about = title_button(QStringLiteral("О программе"), TDMPic::State(28));
  connect(settings, &QToolButton::clicked, this, &TfrmAuth::settingsRequested);
  connect(about, &QToolButton::clicked, this, &TfrmAuth::aboutRequested);

  auto* caption = new QLabel(QStringLiteral("Соединение с Talvenor Server"), this);
  QFont bold = caption->font();
  bold.setBold(true);
  caption->setFont(bold);

  edtServer = new QComboBox(this);
  edtServer->setObjectName(QStringLiteral("edtServer"));
  edtServer->setEditable(true);
  edtServer->setInsertPolicy(QComboBox::NoInsert);
  auto* login = new TLoginBox(this);
  cbLogin = login;
  cbLogin->setObjectName(QStringLiteral("cbLogin"));
  cbLogin->setEditable(true);
  cbLogin->setInsertPolicy(QComboBox::NoInsert);
  cbLogin->setMaxVisibleItems(10);
  login->OpenedEmpty = [this] { FetchLogins(); };
  edtPassword = new QLineEdit(this);
  edtPassword->setObjectName(QStringLiteral("edtPassword"));
  edtPassword->setEchoMode(QLineEdit::Password);
  edtPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Сервер:"), edtServer);
  form->addRow(QStringLiteral("Пользователь:"), cbLogin);
  form->addRow(QStringLiteral("Пароль:"), edtPassword);

  ImageConnect = new QProgressBar(this);
  ImageConnect->setObjectName(QStringLiteral("ImageConnect"));
  ImageConnect->setRange(0, 0);
  ImageConnect->setTextVisible(false);
  ImageConnect->setMaximumHeight(fontMetrics().height() / 2);
  // Keeps its place while hidden, so that the window does not jump when a sign-in starts.
  QSizePolicy keep = ImageConnect->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  ImageConnect->setSizePolicy(keep);
  ImageConnect->hide();

  auto* site = new QLabel(
      QStringLiteral("<a href=\"%1\">Сайт программы</a>").arg(QLatin1String(kProductSite)), this);
  site->setOpenExternalLinks(true);
  site->setTextInteractionFlags(Qt::TextBrowserInteraction);
  site->setVisible(HasLink(kProductSite));

  btnConnect = new QPushButton(QStringLiteral("OK"), this);
  btnConnect->setObjectName(QStringLiteral("btnConnect"));
  btnConnect->setDefault(true);
  btnClose = new QPushButton(QStringLiteral("Закрыть"), this);
  btnClose->setObjectName(QStringLiteral("btnClose"));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(site);
  buttons->addStretch();
  buttons->addWidget(btnConnect);
  buttons->addWidget(btnClose);

  auto* body = new QVBoxLayout;
  const int gap = fontMetrics().height();
  body->setContentsMargins(gap, gap / 2, gap, gap);
  body->addWidget(caption);
  body->addLayout(form);
  body->addWidget(ImageConnect);
  body->addLayout(buttons);
  auto* top = new QVBoxLayout(this);
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(0);
  top->addWidget(banner);
  top->addLayout(body);
  top->setSizeConstraint(QLayout::SetFixedSize);
  // The boxes take the width; the window keeps it at any font size.
  edtServer->setMinimumWidth(fontMetrics().averageCharWidth() * 40);
  setTabOrder(edtServer, cbLogin);
  setTabOrder(cbLogin, edtPassword);
  setTabOrder(edtPassword, btnConnect);
  setTabOrder(btnConnect, btnClose);
  setTabOrder(btnClose, site);
  setTabOrder(site, settings);
  setTabOrder(settings, about);

  connect(btnConnect, &QPushButton::clicked, this, &TfrmAuth::ConnectClicked);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  // The list follows the server the user picked or finished typing.
  connect(edtServer, &QComboBox::activated, this, [this] { FetchLogins(); });
  connect(edtServer->lineEdit(), &QLineEdit::editingFinished, this, [this] {
    if (edtServer->currentText().trimmed() != fetched_server_) FetchLogins();
  });

  connect(&hub_, &TDM::userListReceived, this,
          [this](const QStringList& users, const QStringList& hidden, bool auto_reg) {
            hidden_ = hidden;
            auto_reg_ = auto_reg;
            const bool open = cbLogin->view()->isVisible();
            SetItems(cbLogin, users);
            if (open) cbLogin->showPopup();
          });
  connect(&hub_, &TDM::signInStarted, this, [this] { SetBusy(true); });
  connect(&hub_, &TDM::signInFinished, this, [this] { SetBusy(false); });
  connect(&hub_, &TDM::signedIn, this, &QDialog::accept);
  connect(&hub_, &TDM::errorRaised, this, [this] {
    SetBusy(false);
    if (!isVisible() || isMinimized()) RestoreMainForm();
  });

  // Once it has finished, the window no longer follows the hub (the main window does).
  connect(this, &QDialog::finished, this, [this] { disconnect(&hub_, nullptr, this, nullptr); });

  tray_menu_ = new QMenu(this);
  tray_menu_->addAction(TDMPic::State(27), QStringLiteral("Настройки"), this,
                        &TfrmAuth::settingsRequested);
  tray_menu_->addAction(TDMPic::State(28), QStringLiteral("О программе"), this,
                        &TfrmAuth::aboutRequested);
  tray_menu_->addSeparator();
  tray_menu_->addAction(TDMPic::Picture(TPicture::Exit), QStringLiteral("Выход"), this,
                        &QDialog::reject);
}

TfrmAuth::~TfrmAuth() = default;

void TfrmAuth::Start(bool start_waiting) {
  const THostSettings& s = hub_.Settings();
  FillServers(Q(s.Server));
  cbLogin->setEditText(Q(s.UserName));
  edtPassword->setText(Q(s.Password));
  hidden_.clear();
  auto_reg_ = false;

  bool signing_in = false;
  if (!s.UserName.empty() && !s.Server.empty()) {
    if (s.AutoLogin && !start_waiting) {
      signing_in = true;
      SetBusy(true);
      const auto at = hub_.Endpoint(s.Server);
      auto sign_in = [this, start_waiting] {
        if (!hub_.StartAutoSignIn(start_waiting)) FetchLogins();
      };
      if (!at) {
        sign_in();
      } else {
        trust_->Ensure(at->Host, at->Port, sign_in, [this, sign_in](bool refused) {
          SetBusy(false);
          // Unreachable: the hub's own attempt says so in its words.
          if (!refused) return sign_in();
          RestoreMainForm();
        });
      }
    } else {
      FetchLogins();
    }
  }
  // Started into the tray and signing in by itself: nothing to show until it fails.
  if (state_.StartMinimized && state_.HasTray && signing_in) return;
  RestoreMainForm();
  edtPassword->setFocus();
}

void TfrmAuth::RestoreMainForm() {
  showNormal();
  raise();
  activateWindow();
}

void TfrmAuth::HideMainForm() {
  hide();
}

void TfrmAuth::SettingsApplied() {
  const THostSettings& s = hub_.Settings();
  FillServers(Q(s.Server));
  cbLogin->setEditText(Q(s.UserName));
  edtPassword->setText(Q(s.Password));
}

void TfrmAuth::SettingsClosed() {
  FillServers(edtServer->currentText());
}

void TfrmAuth::FillServers(const QString& current) {
  QStringList items;
  for (const std::string& line : hub_.Settings().ServerList) items << Q(line);
  if (!current.isEmpty() && !items.contains(current)) items << current;
  std::sort(items.begin(), items.end(),
            [](const QString& a, const QString& b) { return a.localeAwareCompare(b) < 0; });
  edtServer->clear();
  edtServer->addItems(items);
  edtServer->setEditText(current);
}

void TfrmAuth::FetchLogins() {
  const QString server = edtServer->currentText().trimmed();
  if (server.isEmpty()) return;
  fetched_server_ = server;
  SetItems(cbLogin, {});
  const std::string typed = server.toStdString();
  const auto at = hub_.Endpoint(typed);
  if (!at) return hub_.FetchUserList(typed);
  // The list is asked for only from a server whose certificate is trusted; a refusal or an
  // unreachable server leaves it empty, as an error of the list does.
  trust_->Ensure(at->Host, at->Port, [this, typed] { hub_.FetchUserList(typed); });
}

void TfrmAuth::ConnectClicked() {
  const QString login = cbLogin->currentText().trimmed();
  if (!login.isEmpty()) {
    QStringList users;
    for (int i = 0; i < cbLogin->count(); ++i) users << cbLogin->itemText(i);
    if (TDM::AskToRegister(auto_reg_, login.toStdString(), users, hidden_)) {
      AskBox(this, QStringLiteral("Пользователь не найден. Создать его на сервере?"),
             [this](bool yes) {
               if (yes) SignIn();
             });
      return;
    }
  }
  SignIn();
}

void TfrmAuth::SignIn() {
  const std::string server = edtServer->currentText().trimmed().toStdString();
  const std::string login = cbLogin->currentText().trimmed().toStdString();
  const std::string password = edtPassword->text().toStdString();
  auto sign_in = [this, server, login, password] { hub_.SignIn(server, login, password); };
  const auto at = hub_.Endpoint(server);
  if (login.empty() || server.empty() || !at) return sign_in();
  SetBusy(true);
  trust_->Ensure(at->Host, at->Port, sign_in, [this, sign_in](bool refused) {
    SetBusy(false);
    if (!refused) sign_in();
  });
}

void TfrmAuth::SetBusy(bool busy) {
  ImageConnect->setVisible(busy);
  btnConnect->setEnabled(!busy);
}

void TfrmAuth::changeEvent(QEvent* e) {
  QDialog::changeEvent(e);
  if (e->type() != QEvent::WindowStateChange || !state_.HasTray || !isMinimized()) return;
  // Minimised, the window waits in the tray; a double click on the icon brings it back.
  QMetaObject::invokeMethod(this, &TfrmAuth::HideMainForm, Qt::QueuedConnection);
}

}  // namespace talvenor::client

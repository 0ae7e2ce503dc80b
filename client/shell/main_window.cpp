#include "client/shell/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QScreen>
#include <QShortcut>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>

#include "client/core/data_module.h"
#include "client/icons/images.h"
#include "client/shell/message_boxes.h"
#include "client/shell/page_registry.h"
#include "client/shell/product_links.h"
#include "client/shell/x11_window.h"

namespace talvenor::client {

namespace {

constexpr std::chrono::seconds kSignOutLimit(3);

QString Title(const TDM& hub) {
  return QStringLiteral("Talvenor Host ") + QString::fromStdString(hub.ClientVersion());
}

}  // namespace

TfrmSCMain::TfrmSCMain(TDM& hub, const TPageRegistry& pages, TRoles roles, TShellState& state,
                       QWidget* parent)
    : QMainWindow(parent), hub_(hub), state_(state) {
  setObjectName(QLatin1String(kMainWindowClass));
  setWindowTitle(Title(hub_));
  setWindowIcon(TDMPic::Picture(TPicture::App));

  tabs_ = new QTabWidget(this);
  tabs_->setDocumentMode(true);
  setCentralWidget(tabs_);
  MakeActions();
  MakeTitleButtons();
  AddPages(pages, roles);
  if (QWidget* first = tabs_->currentWidget()) first->setFocus();

  // Sized from the font, so that the window fits its texts at any screen scale, and roomy
  // enough for the chat page's tree beside a conversation; never past the screen.
  // It opens in the middle of the screen the user is looking at (where the pointer is), not
  // in a corner.
  const QFontMetrics fm(font());
  QSize size(fm.averageCharWidth() * 140, fm.height() * 42);
  const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (screen) size = size.boundedTo(screen->availableSize() * 9 / 10);
  resize(size);
  if (screen) {
    QRect frame(QPoint(), size);
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }

  // The native window exists from here on; the hook finds this window, and only this one,
  // by its class.
  x11::SetWindowClass(winId(), kMainWindowClass);

  sign_out_limit_.setSingleShot(true);
  sign_out_limit_.setInterval(kSignOutLimit);
  connect(&sign_out_limit_, &QTimer::timeout, this, [this] { hub_.Logout(false); });
  connect(&hub_, &TDM::sessionEnded, this, [this] {
    if (!signing_out_) return;
    sign_out_limit_.stop();
    QTimer::singleShot(0, this, &QWidget::close);
  });
}

TfrmSCMain::~TfrmSCMain() = default;

void TfrmSCMain::MakeActions() {
  auto make = [this](const QString& text, const QIcon& icon = {}) {
    auto* a = new QAction(icon, text, this);
    addAction(a);  // shortcuts work while any page has the focus
    return a;
  };
  actChangeUser =
      make(QStringLiteral("Сменить пользователя"), TDMPic::Picture(TPicture::ChangeUser));
  actSettings = make(QStringLiteral("Настройки"), TDMPic::State(27));
  actHelp = make(QStringLiteral("Справка по работе с программой"), TDMPic::State(29));
  actHelp->setShortcut(QKeySequence(Qt::Key_F1));
  actHelp->setShortcutContext(Qt::WindowShortcut);
  actIHaveError =
      make(QStringLiteral("Сообщить об ошибке"), TDMPic::Picture(TPicture::ReportError));
  actIHaveError->setVisible(HasLink(kErrorReportPage));
  actAbout = make(QStringLiteral("О программе"), TDMPic::State(28));
  actExit = make(QStringLiteral("Выход"), TDMPic::Picture(TPicture::Exit));

  connect(actChangeUser, &QAction::triggered, this, &TfrmSCMain::changeUserRequested);
  connect(actSettings, &QAction::triggered, this, &TfrmSCMain::settingsRequested);
  connect(actHelp, &QAction::triggered, this, [this] { hub_.ExecuteHelp(); });
  connect(actIHaveError, &QAction::triggered, this,
          [] { QDesktopServices::openUrl(QUrl(QString::fromLatin1(kErrorReportPage))); });
  connect(actAbout, &QAction::triggered, this, &TfrmSCMain::aboutRequested);
  connect(actExit, &QAction::triggered, this, [this] {
    state_.Closing = true;
    close();
  });

  tray_menu_ = new QMenu(this);
  tray_menu_->addAction(actChangeUser);
  tray_menu_->addAction(actSettings);
  QMenu* help = tray_menu_->addMenu(QStringLiteral("Справка"));
  help->addAction(actHelp);
  help->addAction(actIHaveError);
  help->addAction(actAbout);
  tray_menu_->addSeparator();
  tray_menu_->addAction(actExit);

  // Esc hides the window into the tray from wherever the focus is.
  auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  esc->setContext(Qt::WindowShortcut);
  connect(esc, &QShortcut::activated, this, &TfrmSCMain::TrayHide);
}

void TfrmSCMain::MakeTitleButtons() {
  auto* corner = new QWidget(tabs_);
  auto* row = new QHBoxLayout(corner);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto button = [&](const QString& text, QAction* action) {
    auto* b = new QToolButton(corner);
    b->setDefaultAction(action);
    b->setText(text);
    b->setToolTip(action->text());
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    row->addWidget(b);
    return b;
  };
  if (!state_.HasTray) {
    // Without a tray its menu would be out of reach: the same menu on a button.
    auto* menu = new QToolButton(corner);
    menu->setText(QStringLiteral("Меню"));
    menu->setMenu(tray_menu_);
    menu->setPopupMode(QToolButton::InstantPopup);
    menu->setAutoRaise(true);
    row->addWidget(menu);
  }
  button(QStringLiteral("Настройки"), actSettings);
  button(QStringLiteral("Помощь"), actHelp);
  button(QStringLiteral("О программе"), actAbout);
  tabs_->setCornerWidget(corner, Qt::TopRightCorner);
}

void TfrmSCMain::AddPages(const TPageRegistry& pages, TRoles roles) {
  QAction* top = tray_menu_->actions().value(0);
  for (const TPageEntry* entry : pages.For(roles)) {
    QWidget* page = entry->Make(hub_, tabs_);
    if (!page) continue;
    tabs_->addTab(page, TDMPic::Main(entry->Image), entry->Caption);
    pages_[entry->Role] = page;
    if (auto* shell_page = dynamic_cast<IShellPage*>(page)) {
      shell_page->AttachShell(*this);
      if (QMenu* sub = shell_page->TrayMenu()) tray_menu_->insertMenu(top, sub);
    }
  }
}

QWidget* TfrmSCMain::Page(TRole role) const {
  auto it = pages_.find(role);
  return it == pages_.end() ? nullptr : it->second;
}

void TfrmSCMain::ShowPage(int role) {
  if (const auto it = pages_.find(role); it != pages_.end()) tabs_->setCurrentWidget(it->second);
}

void TfrmSCMain::TrayHide() {
  if (!isVisible()) return;
  if (state_.HasTray)
    hide();
  else
    showMinimized();
}

void TfrmSCMain::TrayShow() {
  if (!isVisible() || isMinimized()) showNormal();
  raise();
  activateWindow();
}

void TfrmSCMain::OnClickNotice(uint32_t front_window, uint32_t time) {
  if (!hub_.Settings().ShowBasesMiddleMouseClick) return;
  x11::ActivateWindow(front_window, time);
  const QPoint at = QCursor::pos();
  for (const auto& [role, page] : pages_)
    if (auto* p = dynamic_cast<IShellPage*>(page); p && p->ShowQuickMenu(at)) return;
}

void TfrmSCMain::SignOut() {
  signing_out_ = true;
  for (const auto& [role, page] : pages_)
    if (auto* p = dynamic_cast<IShellPage*>(page)) p->ClearSearch();
  hub_.Logout(true);
  sign_out_limit_.start();
}

void TfrmSCMain::closeEvent(QCloseEvent* e) {
  if (!state_.Closing && hub_.Settings().MinimizeAfterClose) {
    e->ignore();
    if (state_.HasTray) return TrayHide();
    // Hiding would leave the program out of reach: ask instead.
    AskBox(this, QStringLiteral("Завершить работу Talvenor Host?"), [this](bool yes) {
      if (!yes) return;
      state_.Closing = true;
      close();
    });
    return;
  }
  if (!hub_.Login().empty()) {
    // Signed in: the server hears of it first; its reply ends the session and closes the
    // window again, and that close goes through.
    e->ignore();
    state_.Closing = true;
    if (!signing_out_) SignOut();
    return;
  }
  e->accept();
  emit closed();
}

void TfrmSCMain::changeEvent(QEvent* e) {
  QMainWindow::changeEvent(e);
  if (e->type() != QEvent::WindowStateChange || !state_.HasTray || !isMinimized()) return;
  // Minimising hides the window into the tray; the state change has to finish first.
  QTimer::singleShot(0, this, [this] {
    if (isMinimized()) hide();
  });
}

}  // namespace talvenor::client

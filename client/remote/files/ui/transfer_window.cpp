#include "client/remote/files/ui/transfer_window.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTabWidget>
#include <QUrl>
#include <QWindow>

#include <cmath>

#include "client/remote/files/file_transfer.h"
#include "client/remote/files/ui/file_browser.h"

namespace talvenor::remote {

namespace {

const QString kInbox = QStringLiteral("Входящие");

void Gauge(QProgressBar* g, const char* colour) {
  g->setStyleSheet(QStringLiteral("QProgressBar::chunk { background-color: %1; }").arg(QLatin1String(colour)));
}

int Ratio(int64_t part, int64_t whole) {
  return whole > 0 ? static_cast<int>(std::lround(double(part) / double(whole) * 10000.0)) : 0;
}

QString Kb(int64_t a, int64_t b) {
  const QLocale l;
  return l.toString(qint64(a / 1024)) + " / " + l.toString(qint64(b / 1024)) + QStringLiteral(" Кб");
}

QLabel* Bold(QWidget* parent) {
  auto* l = new QLabel(parent);
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  return l;
}

QProgressBar* NewGauge(QWidget* parent) {
  auto* g = new QProgressBar(parent);
  g->setRange(0, 10000);
  g->setFormat(QStringLiteral("%p%"));
  return g;
}

QStringList LocalFiles(const QMimeData* data) {
  QStringList out;
  if (!data->hasUrls()) return out;
  for (const QUrl& u : data->urls())
    if (u.isLocalFile() && (u.host().isEmpty() || u.host() == "localhost")) {
      const QString path = u.toLocalFile();
      if (path.size() <= 1024) out << path;
    }
  return out;
}

}  // namespace

TrdFileTransfer::TrdFileTransfer(std::shared_ptr<TPFileTransferUI> link, net::TExecutor ui,
                                 bool may_browse, QWidget* parent)
    : QWidget(parent, Qt::Window), myUI(std::move(link)), browse_(may_browse) {
  setWindowTitle(QStringLiteral("File Transfer"));
  setAttribute(Qt::WA_DeleteOnClose);
  setAcceptDrops(true);
  setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

  auto* title = new QWidget(this);
  auto* tl = new QHBoxLayout(title);
  cTitleBar = Bold(title);
  cTitleBar->setText(QStringLiteral("Не подключен"));
  cTitleBar->setObjectName(QStringLiteral("cTitleBar"));
  cUserName = new QLabel(QStringLiteral("---"), title);
  cUserName->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  tl->addWidget(cTitleBar, 1);
  tl->addWidget(cUserName);
  title->setAutoFillBackground(true);
  title->setBackgroundRole(QPalette::Highlight);
  title->setForegroundRole(QPalette::HighlightedText);
  cTitleBar->setForegroundRole(QPalette::HighlightedText);
  cUserName->setForegroundRole(QPalette::HighlightedText);
  cTitleBar->installEventFilter(this);
  cUserName->installEventFilter(this);

  pMain = new QTabWidget(this);
  pSending = new QWidget;
  pReceiving = new QWidget;
  pMain->addTab(pSending, QStringLiteral("Отправка"));
  pMain->addTab(pReceiving, QStringLiteral("Прием"));

  auto folder_label = [this](QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setCursor(Qt::PointingHandCursor);
    l->setTextFormat(Qt::PlainText);
    l->installEventFilter(this);
    return l;
  };
  {
    auto* v = new QVBoxLayout(pSending);
    lSendFileName = Bold(pSending);
    auto* from = new QHBoxLayout;
    from->addWidget(new QLabel(QStringLiteral("из"), pSending));
    lSendFromFolder = folder_label(pSending);
    from->addWidget(lSendFromFolder, 1);
    lSendCurrent = new QLabel(pSending);
    gSendCurrent = NewGauge(pSending);
    lSendTotal = new QLabel(pSending);
    gSendTotal = NewGauge(pSending);
    lSendSpeed = new QLabel(pSending);
    lSendCompleted = Bold(pSending);
    lSendTime = new QLabel(pSending);
    btnCancelSend = new QPushButton(QStringLiteral("Отменить отправку"), pSending);
    for (QWidget* w : {static_cast<QWidget*>(lSendFileName)}) v->addWidget(w);
    v->addLayout(from);
    for (QWidget* w : std::initializer_list<QWidget*>{lSendCurrent, gSendCurrent, lSendTotal, gSendTotal, lSendSpeed,
                                                     lSendCompleted, lSendTime})
      v->addWidget(w);
    v->addStretch(1);
    v->addWidget(btnCancelSend, 0, Qt::AlignRight);
  }
  {
    auto* v = new QVBoxLayout(pReceiving);
    lRecvFileName = Bold(pReceiving);
    auto* to = new QHBoxLayout;
    to->addWidget(new QLabel(QStringLiteral("в"), pReceiving));
    lRecvToFolder = folder_label(pReceiving);
    to->addWidget(lRecvToFolder, 1);
    lRecvCurrent = new QLabel(pReceiving);
    gRecvCurrent = NewGauge(pReceiving);
    gRecvTotal = NewGauge(pReceiving);
    lRecvSpeed = new QLabel(pReceiving);
    lRecvTotal = Bold(pReceiving);
    lRecvTime = new QLabel(pReceiving);
    btnCancelFetch = new QPushButton(QStringLiteral("Отменить прием"), pReceiving);
    v->addWidget(lRecvFileName);
    v->addLayout(to);
    for (QWidget* w : std::initializer_list<QWidget*>{lRecvCurrent, gRecvCurrent, lRecvTotal, gRecvTotal, lRecvSpeed,
                                                     lRecvTime})
      v->addWidget(w);
    v->addStretch(1);
    v->addWidget(btnCancelFetch, 0, Qt::AlignRight);
  }
  lFailure = new QLabel(this);
  lFailure->setWordWrap(true);
  lFailure->setStyleSheet(QStringLiteral("color: maroon"));
  lFailure->hide();

  auto* down = new QHBoxLayout;
  btnExplore = new QPushButton(QIcon::fromTheme(QStringLiteral("folder-open"), style()->standardIcon(QStyle::SP_DirOpenIcon)), QStringLiteral("&Файлы..."), this);
  btnExplore->setObjectName(QStringLiteral("btnExplore"));
  btnExplore->setEnabled(browse_);
  btnExplore->setToolTip(QStringLiteral("Файловый менеджер"));
  DownLabel1 = new QLabel(QStringLiteral("Перетащите файлы и папки мышкой сюда для отправки"), this);
  DownLabel1->setWordWrap(true);
  DownLabel1->installEventFilter(this);
  down->addWidget(btnExplore);
  down->addWidget(DownLabel1, 1);

  auto* main = new QVBoxLayout(this);
  main->setContentsMargins(0, 0, 0, 6);
  main->addWidget(title);
  auto* body = new QVBoxLayout;
  body->setContentsMargins(6, 0, 6, 0);
  body->addWidget(pMain, 1);
  body->addWidget(lFailure);
  body->addLayout(down);
  main->addLayout(body, 1);

  connect(btnExplore, &QPushButton::clicked, this, &TrdFileTransfer::Explore);
  connect(btnCancelSend, &QPushButton::clicked, this, [this] {
    const TTransferFigures f = myUI->SendFigures();
    if (f.FileName.empty()) return;
    std::string folder = f.Folder;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    myUI->Cancel_Send(folder + f.FileName, "");
  });
  connect(btnCancelFetch, &QPushButton::clicked, this, [this] {
    const TTransferFigures f = myUI->RecvFigures();
    if (!f.FileName.empty()) myUI->Cancel_Fetch(f.FileName, f.Folder);
  });

  // The client area of the original layout, grown to what the texts need here.
  resize(sizeHint().expandedTo(QSize(299, 267)));
  ShowClosed(QString(), false);
  cTitleBar->setText(QStringLiteral("Не подключен"));
  cUserName->setText(QStringLiteral("---"));
  Wire(std::move(ui));
  PlaceTopRight();
  if (myUI->Active()) ShowReady(QString());
}

TrdFileTransfer::~TrdFileTransfer() {
  *alive_ = false;
}

void TrdFileTransfer::Wire(net::TExecutor ui) {
  // Each event hands a snapshot to the UI thread; the weak token tells whether this
  // window still exists when it gets there (checked on the UI thread, where it dies).
  std::weak_ptr<bool> alive = alive_;
  auto post = [ui, alive, self = this](std::function<void(TrdFileTransfer&)> fn) {
    ui([alive, self, fn = std::move(fn)] {
      if (alive.lock()) fn(*self);
    });
  };
  myUI->OnOpen = [post](TPFileTransferUI&) { post([](TrdFileTransfer& w) { w.ShowReady(QString()); }); };
  myUI->OnInit = [post](TPFileTransferUI&) {
    post([](TrdFileTransfer& w) {
      if (!w.FReady) w.ShowReady(QStringLiteral("(Инициализация) "));
    });
  };
  myUI->OnClose = [post](TPFileTransferUI&) {
    post([](TrdFileTransfer& w) { w.ShowClosed(QStringLiteral("Закрыто"), false); });
  };
  myUI->OnError = [post](TPFileTransferUI&) {
    post([](TrdFileTransfer& w) { w.ShowClosed(QStringLiteral("Соединение разорвано"), true); });
  };
  myUI->OnLogOut = [post](TPFileTransferUI&) {
    post([](TrdFileTransfer& w) {
      w.closing_ = true;
      w.close();
    });
  };
  auto send = [post](TPFileTransferUI& l) {
    post([f = l.SendFigures()](TrdFileTransfer& w) { w.ShowSend(f); });
  };
  auto recv = [post](TPFileTransferUI& l) {
    post([f = l.RecvFigures()](TrdFileTransfer& w) { w.ShowRecv(f); });
  };
  myUI->OnSendStart = myUI->OnSend = myUI->OnSendUpdate = myUI->OnSendStop = send;
  myUI->OnRecvStart = myUI->OnRecv = myUI->OnRecvStop = recv;
  myUI->OnSendCancel = [post](TPFileTransferUI&) {
    post([](TrdFileTransfer& w) { w.lSendFileName->setText(QStringLiteral("Отменено")); });
  };
  myUI->OnRecvCancel = [post](TPFileTransferUI&) {
    post([](TrdFileTransfer& w) { w.lRecvFileName->setText(QStringLiteral("Отменено")); });
  };
  myUI->OnFileList = [post](TPFileTransferUI& l) {
    post([folder = QString::fromStdString(l.FolderName()), data = l.FolderData()](TrdFileTransfer& w) {
      if (w.MyBrowser) w.MyBrowser->ShowListing(folder, data);
    });
  };
  myUI->OnFailure = [post](TPFileTransferUI& l) {
    post([op = QString::fromStdString(l.FailureOp()), file = QString::fromStdString(l.FailureFile()),
          text = QString::fromStdString(l.FailureText())](TrdFileTransfer& w) { w.ShowFailure(op, file, text); });
  };
}

void TrdFileTransfer::PlaceTopRight() {
  const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!s) return;
  const QRect area = s->availableGeometry();
  move(area.right() - frameGeometry().width() + 1, area.top());
}

void TrdFileTransfer::ShowReady(const QString& prefix) {
  const QString user = QString::fromStdString(myUI->UserName());
  setWindowTitle(prefix + QStringLiteral("Ассистент файлов (") + user + ')');
  cUserName->setText(user);
  cTitleBar->setText(prefix + QStringLiteral("Файлы"));
  for (QLabel* l : {lSendFileName, lSendFromFolder, lRecvFileName, lRecvToFolder}) l->setText(QStringLiteral("----"));
  for (QLabel* l : {lSendCurrent, lSendTotal, lSendCompleted, lRecvCurrent, lRecvTotal}) l->setText(QStringLiteral("-- / --"));
  for (QLabel* l : {lSendSpeed, lRecvSpeed}) l->setText(QStringLiteral("-"));
  for (QLabel* l : {lSendTime, lRecvTime}) l->setText(QStringLiteral("---"));
  for (QProgressBar* g : {gSendCurrent, gSendTotal, gRecvCurrent, gRecvTotal}) g->setValue(0);
  Gauge(gSendCurrent, "navy");
  Gauge(gRecvCurrent, "navy");
  Gauge(gSendTotal, "teal");
  Gauge(gRecvTotal, "green");
  lFailure->hide();
  if (!isMinimized()) {
    show();
    raise();
    activateWindow();
  }
  PlaceTopRight();
  FReady = true;
  if (auto_explore_ && browse_) Explore();
}

void TrdFileTransfer::ShowClosed(const QString& text, bool error) {
  if (MyBrowser) MyBrowser->close();
  cUserName->setText(QString::fromStdString(myUI->UserName()));
  if (!text.isEmpty()) cTitleBar->setText('(' + text + ')');
  for (QProgressBar* g : {gSendCurrent, gSendTotal, gRecvCurrent, gRecvTotal}) Gauge(g, "maroon");
  lSendSpeed->setText(text);
  lRecvSpeed->setText(text);
  lSendTime->setText(QStringLiteral("---"));
  lRecvTime->setText(QStringLiteral("---"));
  FReady = false;
  if (error) myUI->SetModule(nullptr);
  if (!text.isEmpty() && isMinimized()) close();
}

void TrdFileTransfer::ShowRecv(const TTransferFigures& f) {
  if (f.FirstTime) {
    pMain->setCurrentWidget(pReceiving);
    Gauge(gRecvCurrent, "navy");
    Gauge(gRecvTotal, "green");
  }
  const QString name = QString::fromStdString(f.FileName);
  lRecvFileName->setText(f.FileCount >= 2 ? '[' + QString::number(f.FileCount) + "] " + name : name);
  lRecvToFolder->setText(f.Folder.empty() ? kInbox : QString::fromStdString(f.Folder));
  lRecvCurrent->setText(Kb(f.FileBytes, f.FileSize));
  lRecvTotal->setText(Kb(f.BytesComplete, f.BytesTotal));
  gRecvCurrent->setValue(Ratio(f.FileBytes, f.FileSize));
  gRecvTotal->setValue(Ratio(f.BytesComplete, f.BytesTotal));
  const QString speed = QStringLiteral("Скорость: %1 Кб/сек").arg(QLocale().toString(f.KBit));
  if (f.Running()) {
    lRecvSpeed->setText(f.BytesComplete > 0 ? speed : QString());
    lRecvTime->setText(f.BytesComplete > 0 ? QStringLiteral("Завершение через ") + QString::fromStdString(f.ETA) : QString());
    return;
  }
  Gauge(gRecvCurrent, "silver");
  Gauge(gRecvTotal, "silver");
  gRecvCurrent->setValue(10000);
  gRecvTotal->setValue(10000);
  lRecvTime->setText(QStringLiteral("Завершено. Выполнено за ") + QString::fromStdString(f.TotalTime));
  lRecvSpeed->setText(speed);
  if (f.Folder.empty()) {
    if (const auto m = myUI->Module())
      QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(m->FileInboxPath().string())));
  }
}

void TrdFileTransfer::ShowSend(const TTransferFigures& f) {
  if (f.FirstTime) {
    pMain->setCurrentWidget(pSending);
    Gauge(gSendCurrent, "navy");
    Gauge(gSendTotal, "teal");
  }
  const QString name = QString::fromStdString(f.FileName);
  lSendFileName->setText(f.FileCount >= 2 ? '[' + QString::number(f.FileCount) + "] " + name : name);
  lSendFromFolder->setText(QString::fromStdString(f.Folder));
  lSendCurrent->setText(Kb(f.FileBytes, f.FileSize));
  lSendTotal->setText(Kb(f.BytesPrepared, f.BytesTotal));
  lSendCompleted->setText(Kb(f.BytesComplete, f.BytesTotal));
  gSendCurrent->setValue(Ratio(f.FileBytes, f.FileSize));
  gSendTotal->setValue(Ratio(f.BytesPrepared, f.BytesTotal));
  const QString speed = QStringLiteral("Скорость: %1 Кб/сек").arg(QLocale().toString(f.KBit));
  if (f.Running()) {
    lSendSpeed->setText(f.BytesComplete > 0 ? speed : QString());
    lSendTime->setText(f.BytesComplete > 0 ? QStringLiteral("Завершение через ") + QString::fromStdString(f.ETA) : QString());
    return;
  }
  Gauge(gSendCurrent, "silver");
  Gauge(gSendTotal, "silver");
  lSendTime->setText(QStringLiteral("Завершено. Выполнено за ") + QString::fromStdString(f.TotalTime));
  lSendSpeed->setText(speed);
}

void TrdFileTransfer::ShowFailure(const QString& op, const QString& file, const QString& text) {
  const QString line = (file.isEmpty() ? QString() : file + ": ") + text;
  lFailure->setText(line);
  lFailure->setToolTip(op);
  lFailure->show();
  if (MyBrowser) MyBrowser->ShowFailure(op, file, text);
}

void TrdFileTransfer::Explore() {
  if (!btnExplore->isEnabled()) return;
  if (!MyBrowser) {
    MyBrowser = new TrdFileBrowser;
    QPointer<TrdFileTransfer> self = this;
    MyBrowser->BeforeClose = [self] {
      if (self) self->MyBrowser = nullptr;
    };
    MyBrowser->show();
    MyBrowser->SetUI(myUI);
  }
  MyBrowser->raise();
  MyBrowser->activateWindow();
}

void TrdFileTransfer::closeEvent(QCloseEvent* e) {
  if (MyBrowser) MyBrowser->close();
  // A notice still running on the link keeps the window until it ends (the link's
  // log-out then closes it).
  if (!closing_ && !myUI->CloseAndClear()) {
    e->ignore();
    return;
  }
  e->accept();
}

void TrdFileTransfer::dragEnterEvent(QDragEnterEvent* e) {
  if (!LocalFiles(e->mimeData()).isEmpty()) e->acceptProposedAction();
}

void TrdFileTransfer::dropEvent(QDropEvent* e) {
  if (!myUI->Module()) {
    QApplication::beep();
    return;
  }
  for (const QString& f : LocalFiles(e->mimeData())) myUI->Send(f.toStdString(), "");
  e->acceptProposedAction();
}

bool TrdFileTransfer::eventFilter(QObject* o, QEvent* e) {
  if ((o == cTitleBar || o == cUserName) && windowHandle()) {
    // Pressing on the title and moving drags the window.
    if (e->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
      windowHandle()->startSystemMove();
      return true;
    }
  }
  if (e->type() == QEvent::MouseButtonRelease) {
    if (o == DownLabel1) {
      Explore();
      return true;
    }
    const auto m = myUI->Module();
    if (o == lRecvToFolder && m) {
      const QString text = lRecvToFolder->text();
      const QString folder = text == kInbox ? QString::fromStdString(m->FileInboxPath().string()) : text;
      if (folder != "----") QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
      return true;
    }
    if (o == lSendFromFolder && m && lSendFromFolder->text() != "----") {
      QDesktopServices::openUrl(QUrl::fromLocalFile(lSendFromFolder->text()));
      return true;
    }
  }
  return QWidget::eventFilter(o, e);
}

}  // namespace talvenor::remote

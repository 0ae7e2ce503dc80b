#include "client/remote/files/ui/file_browser.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QToolButton>

#include "client/remote/files/ui/file_explorer.h"

namespace talvenor::remote {

namespace {

const char* kInbox = "\"Входящие\"";

QStringList LocalFiles(const QMimeData* data) {
  QStringList out;
  if (!data->hasUrls()) return out;
  for (const QUrl& u : data->urls())
    if (u.isLocalFile() && (u.host().isEmpty() || u.host() == "localhost")) out << u.toLocalFile();
  return out;
}

QToolButton* Tool(QWidget* parent, const char* icon, QStyle::StandardPixmap fallback, const QString& tip) {
  auto* b = new QToolButton(parent);
  b->setIcon(QIcon::fromTheme(QString::fromLatin1(icon), parent->style()->standardIcon(fallback)));
  b->setToolTip(tip);
  b->setAutoRaise(true);
  return b;
}

}  // namespace

TrdFileBrowser::TrdFileBrowser(QWidget* parent) : QWidget(parent, Qt::Window) {
  setWindowTitle(QStringLiteral("Файловый менеджер"));
  setAttribute(Qt::WA_DeleteOnClose);
  setAcceptDrops(true);
  resize(609, 495);

  auto* top = new QHBoxLayout;
  sSpeedButton1 = Tool(this, "go-up", QStyle::SP_FileDialogToParent, QStringLiteral("Вверх (Backspace)"));
  eDirectory = new QLineEdit(this);
  eDirectory->setPlaceholderText(QStringLiteral("Диски и папки"));
  sSpeedButton2 = Tool(this, "view-refresh", QStyle::SP_BrowserReload, QStringLiteral("Обновить (F5)"));
  sSpeedButton3 = Tool(this, "view-list-icons", QStyle::SP_FileDialogListView, QStringLiteral("Вид"));
  top->addWidget(sSpeedButton1);
  top->addWidget(eDirectory, 1);
  top->addWidget(sSpeedButton2);
  top->addWidget(sSpeedButton3);

  sPanel1 = new QLabel(QStringLiteral("Загрузка информации о файлах удаленной Talvenor Host. Пожалуйста подождите..."), this);
  sPanel1->setAlignment(Qt::AlignCenter);
  sPanel1->setWordWrap(true);
  eFilesList = new TPFileExplorer(this);
  eFilesList->hide();

  auto* cmd = new QHBoxLayout;
  eCommand = new QLineEdit(this);
  eCommand->setPlaceholderText(QStringLiteral("Файл"));
  eParams = new QLineEdit(this);
  eParams->setPlaceholderText(QStringLiteral("Параметры"));
  btnExecute = new QPushButton(QStringLiteral("Запустить"), this);
  cmd->addWidget(eCommand, 2);
  cmd->addWidget(eParams, 2);
  cmd->addWidget(btnExecute);

  auto* bottom = new QHBoxLayout;
  btnDownload = new QToolButton(this);
  btnDownload->setIcon(QIcon::fromTheme(QStringLiteral("document-save"), style()->standardIcon(QStyle::SP_DialogSaveButton)));
  btnDownload->setIconSize(QSize(32, 32));
  btnDownload->setCursor(Qt::PointingHandCursor);
  btnDownload->setAutoRaise(true);
  btnDownload->setToolTip(QStringLiteral(
      "Станьте на файл или папку в списке файлов и нажмите на этот значок. Все выбранные файлы будут загружены в папку ") +
      QString::fromUtf8(kInbox));
  DownLabel = new QLabel(QStringLiteral("Перетащите файлы и папки мышкой сюда для отправки") + '\n' +
                             QStringLiteral("Перетащите папки и файлы с удаленного компьютера СЮДА, чтобы загрузить их в папку ") +
                             QString::fromUtf8(kInbox) + '.',
                         this);
  DownLabel->setWordWrap(true);
  DownLabel->setAcceptDrops(true);
  DownLabel->installEventFilter(this);
  bottom->addWidget(btnDownload);
  bottom->addWidget(DownLabel, 1);

  lStatus = new QLabel(this);
  lStatus->setObjectName(QStringLiteral("lStatus"));
  lStatus->setWordWrap(true);
  lStatus->setStyleSheet(QStringLiteral("color: maroon"));
  lStatus->hide();

  auto* main = new QVBoxLayout(this);
  main->addLayout(top);
  main->addWidget(sPanel1, 1);
  main->addWidget(eFilesList, 1);
  main->addWidget(lStatus);
  main->addLayout(cmd);
  main->addLayout(bottom);

  pmFiles = new QMenu(this);
  QAction* refresh = pmFiles->addAction(QStringLiteral("Refresh"), this, &TrdFileBrowser::Reload);
  pmFiles->setDefaultAction(refresh);
  pmFiles->addAction(QStringLiteral("Create New Folder"), this, &TrdFileBrowser::NewFolder);
  pmFiles->addSeparator();
  pmFiles->addAction(QStringLiteral("DELETE (selected)"), this, &TrdFileBrowser::DeleteSelected);
  pmFiles->addSeparator();
  pmFiles->addAction(QStringLiteral("Download (selected)"), this, [this] { Download(eFilesList->SelectedFiles()); });
  connect(eFilesList, &QWidget::customContextMenuRequested, this, &TrdFileBrowser::ShowMenu);
  eFilesList->View()->setContextMenuPolicy(Qt::NoContextMenu);

  connect(sSpeedButton1, &QToolButton::clicked, eFilesList, &TPFileExplorer::OneLevelUp);
  connect(sSpeedButton2, &QToolButton::clicked, this, &TrdFileBrowser::Reload);
  connect(sSpeedButton3, &QToolButton::clicked, eFilesList, &TPFileExplorer::NextViewMode);
  connect(eDirectory, &QLineEdit::returnPressed, this, &TrdFileBrowser::Reload);
  connect(btnExecute, &QPushButton::clicked, this, &TrdFileBrowser::Execute);
  connect(eCommand, &QLineEdit::returnPressed, this, &TrdFileBrowser::Execute);
  connect(btnDownload, &QToolButton::clicked, this, [this] { Download(eFilesList->SelectedFiles()); });
  connect(eFilesList, &TPFileExplorer::directoryChange, this, &TrdFileBrowser::List);
  connect(eFilesList, &TPFileExplorer::fileSelect, this, [this](const QString& path) {
    eCommand->setText(path.isEmpty() ? QString() : path.section('/', -1));
  });
  connect(eFilesList, &TPFileExplorer::fileOpen, this, [this](const QString& path) {
    if (QMessageBox::question(this, windowTitle(), QStringLiteral("Скачать файл") + '\n' + '"' + path + "\"?") ==
        QMessageBox::Yes)
      Download({path});
  });
  connect(eFilesList->Model(), &TFileListModel::renameRequested, this,
          [this](const QString& path, const QString& new_path) {
            if (!ui_) return;
            ui_->Cmd_FileRename(path.toStdString(), new_path.toStdString());
            eCommand->setText(new_path.section('/', -1));
          });
  connect(eFilesList->Model(), &TFileListModel::moveRequested, this,
          [this](const QStringList& paths, const QString& folder) {
            if (!ui_) return;
            for (const QString& p : paths)
              ui_->Cmd_FileMove(p.toStdString(), JoinPath(folder, p.section('/', -1)).toStdString());
            Reload();
          });
  // The keyboard: F5 reloads, Delete deletes, Backspace goes up, Ctrl+D downloads.
  auto key = [this](QKeySequence k, auto fn) {
    auto* s = new QShortcut(k, this);
    connect(s, &QShortcut::activated, this, fn);
  };
  key(QKeySequence(Qt::Key_F5), [this] { Reload(); });
  key(QKeySequence(Qt::Key_Delete), [this] { DeleteSelected(); });
  key(QKeySequence(Qt::Key_Backspace), [this] {
    if (!eDirectory->hasFocus() && !eCommand->hasFocus() && !eParams->hasFocus()) eFilesList->OneLevelUp();
  });
  key(QKeySequence(Qt::CTRL | Qt::Key_D), [this] { Download(eFilesList->SelectedFiles()); });
}

TrdFileBrowser::~TrdFileBrowser() = default;

void TrdFileBrowser::SetUI(std::shared_ptr<TPFileTransferUI> ui) {
  ui_ = std::move(ui);
  if (!ui_) return;
  setWindowTitle(QStringLiteral("Файловый менеджер (") + QString::fromStdString(ui_->UserName()) + ')');
  List(QString());
}

QString TrdFileBrowser::eDirectory_text() const {
  return eDirectory->text().trimmed();
}

void TrdFileBrowser::List(const QString& folder) {
  if (ui_) ui_->GetFileList(folder.toStdString(), "");
}

void TrdFileBrowser::ShowListing(const QString& folder, const TDataSet& rows) {
  eDirectory->setText(folder);
  eFilesList->UpdateFileList(folder, rows);
  sPanel1->hide();
  eFilesList->show();
  lStatus->hide();
}

void TrdFileBrowser::ShowFailure(const QString& op, const QString& file, const QString& text) {
  lStatus->setText(op + ": " + (file.isEmpty() ? QString() : file + ": ") + text);
  lStatus->show();
}

void TrdFileBrowser::Download(const QStringList& paths) {
  if (!ui_) return;
  for (const QString& p : paths) ui_->Fetch(p.toStdString(), "");
}

void TrdFileBrowser::NewFolder() {
  const QString folder = eFilesList->Directory();
  if (!ui_ || folder.isEmpty()) return;
  ui_->Cmd_NewFolder(JoinPath(folder, QStringLiteral("Новая папка")).toStdString());
  Reload();
}

void TrdFileBrowser::DeleteSelected() {
  const QStringList paths = eFilesList->SelectedFiles();
  if (!ui_ || paths.isEmpty()) return;
  QString text = QStringLiteral("Удалить выбранные файлы и папки?");
  for (const QString& p : paths) text += '\n' + p.section('/', -1);
  if (QMessageBox::warning(this, windowTitle(), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) !=
      QMessageBox::Yes)
    return;
  for (const QString& p : paths) ui_->Cmd_FileDelete(p.toStdString());
  Reload();
}

void TrdFileBrowser::Execute() {
  const QString folder = eFilesList->Directory();
  const QString name = eCommand->text().trimmed();
  if (!ui_ || folder.isEmpty() || name.isEmpty()) return;
  ui_->Cmd_Execute(JoinPath(folder, name).toStdString(), eParams->text().toStdString());
}

void TrdFileBrowser::ShowMenu(const QPoint& at) {
  pmFiles->popup(eFilesList->mapToGlobal(at));
}

void TrdFileBrowser::closeEvent(QCloseEvent* e) {
  if (BeforeClose) BeforeClose();
  e->accept();
}

void TrdFileBrowser::dragEnterEvent(QDragEnterEvent* e) {
  if (!LocalFiles(e->mimeData()).isEmpty()) e->acceptProposedAction();
}

void TrdFileBrowser::dropEvent(QDropEvent* e) {
  const QStringList files = LocalFiles(e->mimeData());
  if (!ui_ || !ui_->Module()) {
    QApplication::beep();
    return;
  }
  for (const QString& f : files) ui_->Send(f.toStdString(), eFilesList->Directory().toStdString());
  e->acceptProposedAction();
}

bool TrdFileBrowser::eventFilter(QObject* o, QEvent* e) {
  // Items of the list dropped on the download label come here into the inbox.
  if (o == DownLabel && (e->type() == QEvent::DragEnter || e->type() == QEvent::Drop)) {
    auto* d = static_cast<QDropEvent*>(e);
    const bool ours = d->mimeData()->hasFormat(QString::fromLatin1(TFileListModel::kMimeType)) &&
                      !eFilesList->Directory().isEmpty();
    if (!ours) return false;
    if (e->type() == QEvent::Drop)
      Download(QString::fromUtf8(d->mimeData()->data(QString::fromLatin1(TFileListModel::kMimeType)))
                   .split('\n', Qt::SkipEmptyParts));
    d->acceptProposedAction();
    return true;
  }
  return QWidget::eventFilter(o, e);
}

}  // namespace talvenor::remote

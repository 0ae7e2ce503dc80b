#include "client/shell/single_instance.h"

#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <thread>

namespace talvenor::client {

namespace {

constexpr char kRestore[] = "restore\n";
constexpr char kControl[] = "control ";
constexpr char kFiles[] = "files ";
// A peer that says more than this is not another instance of ours.
constexpr qint64 kMaxMessage = 512;
constexpr std::chrono::milliseconds kRetry(250);

}  // namespace

QString UserRuntimeFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

TSingleInstance::TSingleInstance(const QString& name, const QString& folder, QObject* parent)
    : QObject(parent), name_(name), folder_(folder) {}

TSingleInstance::~TSingleInstance() {
  if (server_) server_->close();
  // The socket file stays behind only if the process dies; the next instance, holding the
  // lock, knows then that it is stale.
  if (fd_ >= 0) ::close(fd_);
}

QString TSingleInstance::SocketPath() const {
  return QDir(folder_).filePath(name_ + QStringLiteral(".socket"));
}

bool TSingleInstance::TryLock() {
  if (fd_ < 0) {
    const QByteArray path = QFile::encodeName(QDir(folder_).filePath(name_ + ".lock"));
    // Close-on-exec: the programs the client starts must not keep the instance alive.
    fd_ = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return true;
  }
  return ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
}

bool TSingleInstance::TryClaim() {
  if (!TryLock()) return false;
  Listen();
  return true;
}

bool TSingleInstance::WaitAndClaim(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!TryClaim()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(kRetry);
  }
  return true;
}

void TSingleInstance::Listen() {
  if (server_) return;
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // The lock is ours, so a socket file left here belongs to an instance that died.
  QLocalServer::removeServer(SocketPath());
  connect(server_, &QLocalServer::newConnection, this, &TSingleInstance::OnConnection);
  server_->listen(SocketPath());
}

void TSingleInstance::OnConnection() {
  while (QLocalSocket* peer = server_->nextPendingConnection()) {
    connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
    connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
      if (peer->bytesAvailable() > kMaxMessage) return peer->abort();
      if (!peer->canReadLine()) return;
      const QByteArray line = peer->readLine(kMaxMessage);
      if (line == kRestore) {
        emit restoreRequested();
      } else if (line.startsWith(kControl) && line.endsWith('\n')) {
        const QString login = QString::fromUtf8(line.mid(qsizetype(sizeof kControl) - 1).chopped(1));
        if (!login.trimmed().isEmpty()) emit controlRequested(login.trimmed());
      } else if (line.startsWith(kFiles) && line.endsWith('\n')) {
        // A login is a name: no blanks or control characters, as the server has them.
        const QString login = QString::fromUtf8(line.mid(int(std::strlen(kFiles)))).trimmed();
        bool ok = !login.isEmpty();
        for (const QChar c : login) ok = ok && c.isPrint() && !c.isSpace();
        if (ok) emit filesRequested(login);
      }
      peer->disconnectFromServer();
    });
  }
}

bool TSingleInstance::AskToRestore() const {
  return Send(kRestore);
}

bool TSingleInstance::AskToControl(const QString& login) const {
  const QByteArray name = login.trimmed().toUtf8();
  if (name.isEmpty() || name.contains('\n') || name.contains('\r')) return false;
  return Send(kControl + name + '\n');
}

bool TSingleInstance::AskToOpenFiles(const QString& login) const {
  const QByteArray line = kFiles + login.toUtf8() + '\n';
  return line.size() <= kMaxMessage && Send(line);
}

bool TSingleInstance::Send(const QByteArray& line) const {
  QLocalSocket socket;
  socket.connectToServer(SocketPath());
  if (!socket.waitForConnected(1000)) return false;
  socket.write(line);
  const bool sent = socket.waitForBytesWritten(1000);
  socket.disconnectFromServer();
  return sent;
}

}  // namespace talvenor::client

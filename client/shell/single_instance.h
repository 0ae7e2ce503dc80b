#pragma once
// One running client per program file and desktop user. The running instance holds an
// exclusive lock on "<program file name>.lock" in the user's runtime folder for its whole
// life (the kernel lets go of it when the process ends, however it ends) and listens on the
// local socket "<program file name>.socket" beside it. A second start finds the lock taken,
// sends "restore" (or "control LOGIN", to start a remote-control session there) through the
// socket and ends; a start with "-startwaiting" waits instead,
// for a bounded time, until the instance it replaces has ended.
//
// GUI thread; the socket's events need the event loop.

#include <QObject>
#include <QString>

#include <chrono>

class QLocalServer;

namespace talvenor::client {

class TSingleInstance : public QObject {
  Q_OBJECT

 public:
  // `name`: the program file's name; `folder`: where the lock and the socket live (the
  // user's runtime folder, which only the user may enter).
  TSingleInstance(const QString& name, const QString& folder, QObject* parent = nullptr);
  ~TSingleInstance() override;
  TSingleInstance(const TSingleInstance&) = delete;
  TSingleInstance& operator=(const TSingleInstance&) = delete;

  // Takes the lock when it is free; the socket listens from then on. When the lock cannot
  // even be opened (no runtime folder), the client runs as the only instance it can know of.
  bool TryClaim();
  // TryClaim again every 250 ms until it succeeds or `limit` has passed. Blocks: only for
  // the start, before any window exists.
  bool WaitAndClaim(std::chrono::milliseconds limit);

  // Sends "restore" to the running instance; false when none listens.
  bool AskToRestore() const;
  // Asks the running instance for a remote-control session with `login`.
  bool AskToControl(const QString& login) const;
  // Asks the running instance to open the file manager on `login`'s computer ("-files").
  bool AskToOpenFiles(const QString& login) const;

  QString SocketPath() const;

 signals:
  // Another start asked this instance to show its window.
  void restoreRequested();
  // Another start asked for a remote-control session with `login`.
  void controlRequested(const QString& login);
  // Another start asked for the file manager on `login`'s computer.
  void filesRequested(const QString& login);

 private:
  bool TryLock();
  void Listen();
  void OnConnection();
  bool Send(const QByteArray& line) const;

  QString name_;
  QString folder_;
  int fd_ = -1;
  QLocalServer* server_ = nullptr;
};

// The runtime folder of this user ($XDG_RUNTIME_DIR, or the one Qt makes with mode 0700).
QString UserRuntimeFolder();

}  // namespace talvenor::client

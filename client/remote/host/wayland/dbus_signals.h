#pragma once
// Waiting for D-Bus signals from a thread that runs no Qt event loop (the host's): the
// signals are caught by an object living on a thread of its own and handed over through a
// queue. Used for the answers that the portal and mutter give as signals.
//
// Threads: Watch and Wait from any one thread.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace talvenor::remote::wayland {

class TDBusSignals : public QObject {
  Q_OBJECT
 public:
  explicit TDBusSignals(QDBusConnection bus);
  ~TDBusSignals() override;

  // Catches `member` of `interface` sent from `path` (any sender) from now on.
  bool Watch(const QString& path, const QString& interface, const QString& member);
  // The first caught signal that `match` accepts (taken from the queue), waiting up to
  // `timeout`; an invalid message when none came.
  QDBusMessage Wait(const std::function<bool(const QDBusMessage&)>& match,
                    std::chrono::milliseconds timeout);
  // Whether a caught signal matches, without waiting or taking it.
  bool Seen(const std::function<bool(const QDBusMessage&)>& match);

 public slots:
  void Caught(const QDBusMessage& message);

 private:
  QDBusConnection bus_;
  struct TWatch {
    QString Path, Interface, Member;
  };
  std::vector<TWatch> watches_;  // given back when this goes
  QThread thread_;
  std::mutex mu_;
  std::condition_variable arrived_;
  std::deque<QDBusMessage> queue_;
};

}  // namespace talvenor::remote::wayland

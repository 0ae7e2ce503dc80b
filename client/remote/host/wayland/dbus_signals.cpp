#include "client/remote/host/wayland/dbus_signals.h"

namespace talvenor::remote::wayland {

TDBusSignals::TDBusSignals(QDBusConnection bus) : bus_(std::move(bus)) {
  thread_.setObjectName("talvenor-dbus");
  thread_.start();
  moveToThread(&thread_);
}

TDBusSignals::~TDBusSignals() {
  for (const TWatch& w : watches_)
    bus_.disconnect(QString(), w.Path, w.Interface, w.Member, this, SLOT(Caught(QDBusMessage)));
  thread_.quit();
  thread_.wait();
}

bool TDBusSignals::Watch(const QString& path, const QString& interface, const QString& member) {
  if (!bus_.connect(QString(), path, interface, member, this, SLOT(Caught(QDBusMessage))))
    return false;
  watches_.push_back({path, interface, member});
  return true;
}

void TDBusSignals::Caught(const QDBusMessage& message) {
  std::lock_guard lock(mu_);
  queue_.push_back(message);
  arrived_.notify_all();
}

QDBusMessage TDBusSignals::Wait(const std::function<bool(const QDBusMessage&)>& match,
                                std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  QDBusMessage found;
  arrived_.wait_for(lock, timeout, [&] {
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
      if (!match(*it)) continue;
      found = *it;
      queue_.erase(it);
      return true;
    }
    return false;
  });
  return found;
}

bool TDBusSignals::Seen(const std::function<bool(const QDBusMessage&)>& match) {
  std::lock_guard lock(mu_);
  for (const auto& m : queue_)
    if (match(m)) return true;
  return false;
}

}  // namespace talvenor::remote::wayland

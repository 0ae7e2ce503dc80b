#include "client/remote/host/wayland/mutter_desktop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QVariantMap>

#include <atomic>

#include "client/remote/host/wayland/cast_desktop.h"
#include "client/remote/host/wayland/dbus_signals.h"

namespace talvenor::remote::wayland {
namespace {

using namespace std::chrono_literals;

const QString kRdService = "org.gnome.Mutter.RemoteDesktop";
const QString kRdPath = "/org/gnome/Mutter/RemoteDesktop";
const QString kRdSession = "org.gnome.Mutter.RemoteDesktop.Session";
const QString kScService = "org.gnome.Mutter.ScreenCast";
const QString kScPath = "/org/gnome/Mutter/ScreenCast";
const QString kScSession = "org.gnome.Mutter.ScreenCast.Session";
const QString kScStream = "org.gnome.Mutter.ScreenCast.Stream";
// The API versions this desktop was written against (mutter 43 offers 1 and 4); the
// cursor as metadata needs ScreenCast 2.
constexpr int kRdVersion = 1;
constexpr int kScVersion = 2;
constexpr uint32_t kCursorAsMetadata = 2;

QDBusConnection Bus(const std::string& address) {
  if (address.empty()) return QDBusConnection::sessionBus();
  static std::atomic<int> n{0};
  return QDBusConnection::connectToBus(QString::fromStdString(address),
                                       QString("talvenor-mutter-%1").arg(n++));
}

QDBusMessage Call(QDBusConnection& bus, const QString& service, const QString& path,
                  const QString& iface, const QString& method, const QVariantList& args = {}) {
  QDBusMessage m = QDBusMessage::createMethodCall(service, path, iface, method);
  m.setArguments(args);
  return bus.call(m, QDBus::Block, 10000);
}

QVariant Property(QDBusConnection& bus, const QString& service, const QString& path,
                  const QString& iface, const QString& name) {
  const QDBusMessage r = Call(bus, service, path, "org.freedesktop.DBus.Properties", "Get",
                              {iface, name});
  if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty()) return {};
  return r.arguments().first().value<QDBusVariant>().variant();
}

std::string ErrorOf(const QDBusMessage& r) {
  return r.errorMessage().isEmpty() ? r.errorName().toStdString()
                                    : r.errorMessage().toStdString();
}

class TMutterSession : public ICastInput {
 public:
  TMutterSession(QDBusConnection bus, QString session, QString stream)
      : bus_(std::move(bus)), session_(std::move(session)), stream_(std::move(stream)) {}
  ~TMutterSession() override { Send("Stop", {}); }

  void MotionAbsolute(double x, double y) override {
    Send("NotifyPointerMotionAbsolute", {stream_, x, y});
  }
  void Button(int code, bool down) override { Send("NotifyPointerButton", {code, down}); }
  void Axis(int steps) override {
    Send("NotifyPointerAxisDiscrete", {uint32_t{0}, steps});  // 0: the vertical axis
  }
  void Nudge() override { Send("NotifyPointerMotionRelative", {0.0, 0.0}); }
  bool Keysym(uint32_t keysym, bool down) override {
    const QDBusMessage r =
        Call(bus_, kRdService, session_, kRdSession, "NotifyKeyboardKeysym", {keysym, down});
    return r.type() == QDBusMessage::ReplyMessage;
  }

 private:
  // Input goes without waiting for the answer; the bus keeps the order.
  void Send(const QString& method, const QVariantList& args) {
    QDBusMessage m = QDBusMessage::createMethodCall(kRdService, session_, kRdSession, method);
    m.setArguments(args);
    m.setAutoStartService(false);
    bus_.send(m);
  }

  QDBusConnection bus_;
  QString session_;
  QString stream_;
};

}  // namespace

std::unique_ptr<IDesktopDevice> OpenMutterDesktop(const std::string& address,
                                                  const std::string& pipewire, std::string& why) {
  QDBusConnection bus = Bus(address);
  if (!bus.isConnected()) {
    why = "No session bus: " + bus.lastError().message().toStdString();
    return nullptr;
  }
  const QVariant rd_version = Property(bus, kRdService, kRdPath, kRdService, "Version");
  const QVariant sc_version = Property(bus, kScService, kScPath, kScService, "Version");
  if (!rd_version.isValid() || !sc_version.isValid()) {
    why = "This GNOME offers no remote desktop API (mutter's org.gnome.Mutter.RemoteDesktop)";
    return nullptr;
  }
  if (rd_version.toInt() < kRdVersion || sc_version.toInt() < kScVersion) {
    why = "mutter's remote desktop API is too old (RemoteDesktop " +
          std::to_string(rd_version.toInt()) + ", ScreenCast " +
          std::to_string(sc_version.toInt()) + ")";
    return nullptr;
  }
  QDBusMessage r = Call(bus, kRdService, kRdPath, kRdService, "CreateSession");
  if (r.type() != QDBusMessage::ReplyMessage) {
    why = "mutter refused a remote desktop session: " + ErrorOf(r);
    return nullptr;
  }
  const QString rd_session = r.arguments().value(0).value<QDBusObjectPath>().path();
  auto stop = [&] { Call(bus, kRdService, rd_session, kRdSession, "Stop"); };
  const QString id = Property(bus, kRdService, rd_session, kRdSession, "SessionId").toString();
  QVariantMap props;
  props["remote-desktop-session-id"] = id;
  r = Call(bus, kScService, kScPath, kScService, "CreateSession", {props});
  if (r.type() != QDBusMessage::ReplyMessage) {
    stop();
    why = "mutter refused a screen cast: " + ErrorOf(r);
    return nullptr;
  }
  const QString sc_session = r.arguments().value(0).value<QDBusObjectPath>().path();
  QVariantMap record;
  record["cursor-mode"] = QVariant::fromValue(kCursorAsMetadata);
  // An empty connector is the primary monitor.
  r = Call(bus, kScService, sc_session, kScSession, "RecordMonitor", {QString(), record});
  if (r.type() != QDBusMessage::ReplyMessage) {
    stop();
    why = "mutter cannot cast the monitor: " + ErrorOf(r);
    return nullptr;
  }
  const QString stream_path = r.arguments().value(0).value<QDBusObjectPath>().path();
  auto watcher = std::make_unique<TDBusSignals>(bus);
  watcher->Watch(stream_path, kScStream, "PipeWireStreamAdded");
  r = Call(bus, kRdService, rd_session, kRdSession, "Start");
  if (r.type() != QDBusMessage::ReplyMessage) {
    stop();
    why = "mutter did not start the session: " + ErrorOf(r);
    return nullptr;
  }
  const QDBusMessage added = watcher->Wait(
      [&](const QDBusMessage& m) { return m.member() == "PipeWireStreamAdded"; }, 5s);
  watcher.reset();
  if (added.type() != QDBusMessage::SignalMessage || added.arguments().isEmpty()) {
    stop();
    why = "mutter started no screen cast stream";
    return nullptr;
  }
  const uint32_t node = added.arguments().first().toUInt();
  auto session = std::make_shared<TMutterSession>(bus, rd_session, stream_path);
  auto stream = TPipeWireStream::Open(-1, pipewire, node, why);
  if (!stream) return nullptr;
  return MakeCastDesktop(std::move(session), std::move(stream));
}

}  // namespace talvenor::remote::wayland

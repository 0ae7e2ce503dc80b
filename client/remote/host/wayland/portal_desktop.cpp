#include "client/remote/host/wayland/portal_desktop.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QVariantMap>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <random>

#include "client/remote/host/wayland/cast_desktop.h"
#include "client/remote/host/wayland/dbus_signals.h"

namespace talvenor::remote::wayland {
namespace {

using namespace std::chrono_literals;

const QString kService = "org.freedesktop.portal.Desktop";
const QString kPath = "/org/freedesktop/portal/desktop";
const QString kRemoteDesktop = "org.freedesktop.portal.RemoteDesktop";
const QString kScreenCast = "org.freedesktop.portal.ScreenCast";
const QString kRequest = "org.freedesktop.portal.Request";
const QString kSession = "org.freedesktop.portal.Session";

constexpr uint32_t kKeyboard = 1, kPointer = 2;
constexpr uint32_t kMonitor = 1;
constexpr uint32_t kCursorAsMetadata = 4, kCursorHidden = 1;
constexpr uint32_t kPersistUntilRevoked = 2;
// The steps before the dialog are answered at once; the dialog waits for the user.
constexpr auto kQuickAnswer = 10s;

QDBusConnection Bus(const std::string& address) {
  if (address.empty()) return QDBusConnection::sessionBus();
  static std::atomic<int> n{0};
  return QDBusConnection::connectToBus(QString::fromStdString(address),
                                       QString("talvenor-portal-%1").arg(n++));
}

QDBusMessage Call(QDBusConnection& bus, const QString& iface, const QString& method,
                  const QVariantList& args) {
  QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath, iface, method);
  m.setArguments(args);
  return bus.call(m, QDBus::Block, 10000);
}

QVariant Property(QDBusConnection& bus, const QString& iface, const QString& name) {
  const QDBusMessage r =
      Call(bus, "org.freedesktop.DBus.Properties", "Get", {iface, name});
  if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty()) return {};
  return r.arguments().first().value<QDBusVariant>().variant();
}

QString Token() {
  static std::atomic<unsigned> n{0};
  return QString("talvenor%1_%2").arg(std::random_device()()).arg(n++);
}

std::string ReadToken(const std::string& file) {
  if (file.empty()) return {};
  std::ifstream in(file);
  std::string token;
  std::getline(in, token);
  return token;
}

void WriteToken(const std::string& file, const std::string& token) {
  if (file.empty()) return;
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string line = token + "\n";
  [[maybe_unused]] const ssize_t n = ::write(fd, line.data(), line.size());
  ::close(fd);
}

class TPortalInput : public ICastInput {
 public:
  TPortalInput(QDBusConnection bus, QDBusObjectPath session, uint32_t node)
      : bus_(std::move(bus)), session_(std::move(session)), node_(node) {}

  void MotionAbsolute(double x, double y) override {
    Send("NotifyPointerMotionAbsolute", {node_, x, y});
  }
  void Button(int code, bool down) override {
    Send("NotifyPointerButton", {code, uint32_t{down ? 1u : 0u}});
  }
  void Axis(int steps) override { Send("NotifyPointerAxisDiscrete", {uint32_t{0}, steps}); }
  void Nudge() override { Send("NotifyPointerMotion", {0.0, 0.0}); }
  bool Keysym(uint32_t keysym, bool down) override {
    QDBusMessage m = Message("NotifyKeyboardKeysym", {static_cast<int>(keysym),
                                                      uint32_t{down ? 1u : 0u}});
    return bus_.call(m, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
  }

 private:
  QDBusMessage Message(const QString& method, const QVariantList& rest) {
    QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath, kRemoteDesktop, method);
    QVariantList args{QVariant::fromValue(session_), QVariantMap()};
    args.append(rest);
    m.setArguments(args);
    return m;
  }
  // Input goes without waiting for the answer; the bus keeps the order.
  void Send(const QString& method, const QVariantList& rest) { bus_.send(Message(method, rest)); }

  QDBusConnection bus_;
  QDBusObjectPath session_;
  uint32_t node_;
};

class TPortalDesktop : public IDesktopDevice {
 public:
  TPortalDesktop(QDBusConnection bus, TPortalOptions options)
      : bus_(std::move(bus)), options_(std::move(options)), signals_(bus_) {
    sender_ = bus_.baseService().mid(1).replace('.', '_');
  }

  ~TPortalDesktop() override {
    inner_.reset();
    if (!session_.path().isEmpty()) {
      QDBusMessage m = QDBusMessage::createMethodCall(kService, session_.path(), kSession, "Close");
      bus_.call(m, QDBus::Block, 2000);
    }
  }

  TDeviceConsent Consent() override {
    switch (state_) {
      case TState::Idle: Begin(); break;
      case TState::Starting: Poll(); break;
      case TState::Granted: CheckClosed(); break;
      case TState::Refused: break;
    }
    return state_ == TState::Granted   ? TDeviceConsent::Granted
           : state_ == TState::Refused ? TDeviceConsent::Refused
                                       : TDeviceConsent::Asking;
  }

  TDeviceGeometry Geometry(const TCaptureArea& area) override {
    if (Consent() != TDeviceConsent::Granted) return {};
    return inner_->Geometry(area);
  }
  TGrabResult Grab(const TDeviceGeometry& g, bool full, TPixelView& view) override {
    if (state_ == TState::Granted) CheckClosed();
    if (!inner_) return TGrabResult::Failed;
    return inner_->Grab(g, full, view);
  }
  TPointerState Pointer() override { return inner_ ? inner_->Pointer() : TPointerState{}; }
  TCursorImage Cursor() override {
    if (inner_) return inner_->Cursor();
    TCursorImage c;
    c.Standard = 2;
    return c;
  }
  void MovePointer(int x, int y) override {
    if (inner_) inner_->MovePointer(x, y);
  }
  void Button(TMouseButton button, bool down) override {
    if (inner_) inner_->Button(button, down);
  }
  void Wheel(int notches) override {
    if (inner_) inner_->Wheel(notches);
  }
  bool Key(uint16_t vk, bool down) override { return inner_ && inner_->Key(vk, down); }
  bool TypeChar(char32_t ch) override { return inner_ && inner_->TypeChar(ch); }
  void ResetKeyboard() override {
    if (inner_) inner_->ResetKeyboard();
  }
  bool HideWallpaper() override { return false; }
  bool ShowWallpaper() override { return false; }
  std::string UserName() const override {
    return inner_ ? inner_->UserName() : std::string();
  }

 private:
  enum class TState { Idle, Starting, Granted, Refused };

  void Refuse(const std::string& why) {
    state_ = TState::Refused;
    why_ = why;
  }

  QString RequestPath(const QString& token) const {
    return "/org/freedesktop/portal/desktop/request/" + sender_ + "/" + token;
  }

  // Calls a portal method that answers through a Request object; the token is watched
  // before the call, so that the answer cannot come first.
  QString Ask(const QString& iface, const QString& method, QVariantList args, QVariantMap opts) {
    const QString token = Token();
    opts["handle_token"] = token;
    args.append(opts);
    const QString path = RequestPath(token);
    signals_.Watch(path, kRequest, "Response");
    const QDBusMessage r = Call(bus_, iface, method, args);
    if (r.type() != QDBusMessage::ReplyMessage) {
      why_ = "The desktop portal refused " + method.toStdString() + ": " +
             r.errorMessage().toStdString();
      return {};
    }
    // Older portals answer on a path of their own choosing.
    const QString given = r.arguments().value(0).value<QDBusObjectPath>().path();
    if (!given.isEmpty() && given != path) signals_.Watch(given, kRequest, "Response");
    return given.isEmpty() ? path : given;
  }

  // The answer to a request: its code (0 yes, 1 the user said no, 2 otherwise ended) and
  // results; -1 when none came within `timeout`.
  int Answer(const QString& path, QVariantMap& results, std::chrono::milliseconds timeout) {
    const QDBusMessage m = signals_.Wait(
        [&](const QDBusMessage& s) { return s.path() == path && s.member() == "Response"; },
        timeout);
    if (m.type() != QDBusMessage::SignalMessage || m.arguments().size() < 2) return -1;
    results = qdbus_cast<QVariantMap>(m.arguments().at(1));
    return static_cast<int>(m.arguments().at(0).toUInt());
  }

  bool Step(const QString& iface, const QString& method, QVariantList args, QVariantMap opts,
            QVariantMap& results) {
    const QString path = Ask(iface, method, std::move(args), std::move(opts));
    if (path.isEmpty()) return false;
    const int code = Answer(path, results, kQuickAnswer);
    if (code == 0) return true;
    why_ = "The desktop portal ended " + method.toStdString() +
           (code < 0 ? " without an answer" : " (" + std::to_string(code) + ")");
    return false;
  }

  // Everything up to the dialog, which is started without waiting for the user.
  void Begin() {
    const QString main = options_.Control ? kRemoteDesktop : kScreenCast;
    QVariantMap results;
    QVariantMap create;
    create["session_handle_token"] = Token();
    if (!Step(main, "CreateSession", {}, create, results)) return Refuse(why_);
    session_ = QDBusObjectPath(results.value("session_handle").toString());
    signals_.Watch(session_.path(), kSession, "Closed");
    const QVariant session = QVariant::fromValue(session_);
    if (options_.Control) {
      QVariantMap devices;
      devices["types"] = kKeyboard | kPointer;
      if (!Step(kRemoteDesktop, "SelectDevices", {session}, devices, results))
        return Refuse(why_);
    }
    QVariantMap sources;
    sources["types"] = kMonitor;
    sources["multiple"] = false;
    const uint32_t modes = Property(bus_, kScreenCast, "AvailableCursorModes").toUInt();
    sources["cursor_mode"] = (modes & kCursorAsMetadata) ? kCursorAsMetadata : kCursorHidden;
    if (!options_.Control) {
      // Remembering a grant is offered for screen casts only.
      sources["persist_mode"] = kPersistUntilRevoked;
      const std::string token = ReadToken(options_.RestoreTokenFile);
      if (!token.empty()) sources["restore_token"] = QString::fromStdString(token);
    }
    if (!Step(kScreenCast, "SelectSources", {session}, sources, results)) return Refuse(why_);
    start_ = Ask(main, "Start", {session, QString()}, {});
    if (start_.isEmpty()) return Refuse(why_);
    state_ = TState::Starting;
    Poll();
  }

  void Poll() {
    QVariantMap results;
    const int code = Answer(start_, results, 0ms);
    if (code < 0) return;
    if (code != 0) return Refuse("The user refused to share the desktop");
    uint32_t node = 0;
    bool have_node = false;
    const QDBusArgument streams = results.value("streams").value<QDBusArgument>();
    streams.beginArray();
    while (!streams.atEnd()) {
      uint32_t id = 0;
      QVariantMap props;
      streams.beginStructure();
      streams >> id >> props;
      streams.endStructure();
      if (!have_node) node = id;
      have_node = true;
    }
    streams.endArray();
    if (!have_node) return Refuse("The desktop portal shared no monitor");
    if (!options_.Control) {
      const QString token = results.value("restore_token").toString();
      if (!token.isEmpty()) WriteToken(options_.RestoreTokenFile, token.toStdString());
    }
    const QDBusMessage r = Call(bus_, kScreenCast, "OpenPipeWireRemote",
                                {QVariant::fromValue(session_), QVariantMap()});
    if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty())
      return Refuse("The desktop portal gave no PipeWire connection");
    const int fd = fcntl(r.arguments().first().value<QDBusUnixFileDescriptor>().fileDescriptor(),
                         F_DUPFD_CLOEXEC, 0);
    std::string why;
    auto stream = TPipeWireStream::Open(fd, "", node, why);
    if (!stream) return Refuse(why);
    inner_ = MakeCastDesktop(std::make_shared<TPortalInput>(bus_, session_, node),
                             std::move(stream));
    state_ = TState::Granted;
  }

  // The user can end the sharing from the desktop's own indicator at any time.
  void CheckClosed() {
    if (signals_.Seen([&](const QDBusMessage& m) {
          return m.path() == session_.path() && m.member() == "Closed";
        })) {
      inner_.reset();
      Refuse("The user stopped sharing the desktop");
    }
  }

  QDBusConnection bus_;
  TPortalOptions options_;
  TDBusSignals signals_;
  QString sender_;
  TState state_ = TState::Idle;
  std::string why_;
  QDBusObjectPath session_;
  QString start_;
  std::unique_ptr<IDesktopDevice> inner_;
};

}  // namespace

std::unique_ptr<IDesktopDevice> OpenPortalDesktop(const TPortalOptions& options,
                                                  std::string& why) {
  QDBusConnection bus = Bus(options.Bus);
  if (!bus.isConnected()) {
    why = "No session bus: " + bus.lastError().message().toStdString();
    return nullptr;
  }
  const QVariant cast = Property(bus, kScreenCast, "version");
  const QVariant remote = Property(bus, kRemoteDesktop, "version");
  if (!cast.isValid() || (options.Control && !remote.isValid())) {
    why = "This desktop offers no screen sharing portal (xdg-desktop-portal with the "
          "desktop's own portal back end)";
    return nullptr;
  }
  return std::make_unique<TPortalDesktop>(bus, options);
}

}  // namespace talvenor::remote::wayland

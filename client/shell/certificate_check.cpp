#include "client/shell/certificate_check.h"

#include <QTimer>

#include "client/shell/certificate_probe.h"
#include "client/shell/message_boxes.h"
#include "net/pin_store.h"

namespace talvenor::client {

namespace {

// The fingerprint in groups of four, as administrators read it out.
QString Grouped(const std::string& fingerprint) {
  QString out;
  for (size_t i = 0; i < fingerprint.size(); i += 4) {
    if (i) out += (i % 32 == 0) ? QStringLiteral("\n") : QStringLiteral(" ");
    out += QString::fromStdString(fingerprint.substr(i, 4));
  }
  return out;
}

}  // namespace

QString CertificateQuestion(const std::string& server, const std::string& fingerprint) {
  return QStringLiteral(
             "Сервер %1 предъявил сертификат, который этот компьютер видит впервые.\r\n\r\n"
             "Отпечаток SHA-256:\r\n%2\r\n\r\n"
             "Сверьте его с отпечатком, который сообщил администратор сервера. "
             "Доверять этому сертификату?")
      .arg(QString::fromStdString(server), Grouped(fingerprint));
}

TCertificateCheck::TCertificateCheck(std::shared_ptr<net::TPinStore> pins, QWidget* window)
    : pins_(std::move(pins)), window_(window) {}

TCertificateCheck::~TCertificateCheck() = default;

bool TCertificateCheck::Pinned(const std::string& host, uint16_t port) const {
  return pins_ && !pins_->Find(PinName(host, port)).empty();
}

bool TCertificateCheck::Busy() const {
  return probe_ != nullptr;
}

void TCertificateCheck::Ensure(const std::string& host, uint16_t port,
                               std::function<void()> trusted,
                               std::function<void(bool refused)> failed) {
  const uint64_t gen = ++generation_;
  probe_.reset();
  if (!pins_ || Pinned(host, port)) {
    if (trusted) trusted();
    return;
  }
  auto on_result = [this, gen, trusted = std::move(trusted),
                    failed = std::move(failed)](TProbeResult r) {
    if (gen != generation_) return;
    // The probe ends itself here; it goes once its answer has returned.
    QTimer::singleShot(0, this, [this, gen] {
      if (gen == generation_) probe_.reset();
    });
    if (!r.Ok) {
      if (failed) failed(false);
      return;
    }
    AskBox(window_, CertificateQuestion(r.Server, r.Fingerprint),
           [this, gen, r, trusted, failed](bool yes) {
             if (gen != generation_) return;
             if (!yes) {
               if (failed) failed(true);
               return;
             }
             pins_->Save(r.Server, r.Fingerprint);
             if (trusted) trusted();
           });
  };
  probe_ = std::make_unique<TCertificateProbe>(host, port, std::move(on_result));
}

}  // namespace talvenor::client

#pragma once
// Trust on first use, asked of the user: before the first call to a server whose
// certificate this computer has never pinned, the certificate's fingerprint is shown; only
// when the user accepts it is it pinned, and the call goes ahead. A changed certificate
// never gets this far: the connection refuses it with its own text. GUI thread.

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace talvenor::net {
class TPinStore;
}

class QWidget;

namespace talvenor::client {

class TCertificateProbe;

class TCertificateCheck : public QObject {
  Q_OBJECT

 public:
  // `window` is the parent of the question.
  TCertificateCheck(std::shared_ptr<net::TPinStore> pins, QWidget* window);
  ~TCertificateCheck() override;

  // Runs `trusted` once `host:port` has a pinned certificate: at once when it has one, else
  // after the user accepted the certificate the server shows now. `failed` runs instead when
  // the server cannot be reached or the user refuses (with true then). A new check replaces
  // one that is still waiting.
  void Ensure(const std::string& host, uint16_t port, std::function<void()> trusted,
              std::function<void(bool refused)> failed = {});
  bool Pinned(const std::string& host, uint16_t port) const;
  bool Busy() const;

 private:
  std::shared_ptr<net::TPinStore> pins_;
  QWidget* window_;
  std::unique_ptr<TCertificateProbe> probe_;
  uint64_t generation_ = 0;
};

// The question's text.
QString CertificateQuestion(const std::string& server, const std::string& fingerprint);

}  // namespace talvenor::client

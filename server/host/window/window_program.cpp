#include "server/host/window/window_program.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <cstdlib>
#include <iostream>

#include "server/host/window/frm_main.h"
#include "server/host/window/message_boxes.h"
#include "server/host/window/ui_executor.h"

namespace talvenor {

namespace {

// SIGTERM and SIGINT reach the UI thread through a socket pair, since nothing but writing
// to a descriptor is safe inside a signal handler.
int g_signal_fd = -1;

void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] ssize_t n = write(g_signal_fd, &byte, 1);
}

class TSignalCloser {
 public:
  explicit TSignalCloser(QWidget* window) {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds_) != 0) return;
    g_signal_fd = fds_[0];
    notifier_ = std::make_unique<QSocketNotifier>(fds_[1], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, window, [this, window] {
      char buf[16];
      while (read(fds_[1], buf, sizeof buf) > 0) {
      }
      // An open box would keep the program waiting for an answer nobody gives.
      while (QWidget* modal = QApplication::activeModalWidget()) {
        modal->close();
        if (QApplication::activeModalWidget() == modal) break;
      }
      window->close();
    });
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, &old_term_);
    sigaction(SIGINT, &sa, &old_int_);
  }
  ~TSignalCloser() {
    if (!notifier_) return;
    sigaction(SIGTERM, &old_term_, nullptr);
    sigaction(SIGINT, &old_int_, nullptr);
    notifier_.reset();
    g_signal_fd = -1;
    close(fds_[0]);
    close(fds_[1]);
  }

 private:
  int fds_[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> notifier_;
  struct sigaction old_term_ {};
  struct sigaction old_int_ {};
};

}  // namespace

int RunServerWindow(const TDMOptions& options, const platform::TServiceConfig& service, int& argc,
                    char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Talvenor Server"));
  std::unique_ptr<TDM> dm;
  try {
    dm = std::make_unique<TDM>(options, UiExecutor(&app));
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    ErrorBox(nullptr, e.what());
    return 1;
  }
  TfrmMain window(*dm, platform::TServiceControl(service));
  TSignalCloser closer(&window);
  window.Open();
  const int rc = app.exec();
  // The listener's last events (its stop and the byte totals for the log) were queued for
  // the application when the window stopped the server.
  QCoreApplication::sendPostedEvents(&app);
  return rc;
}

}  // namespace talvenor

// talvenor-host: the desktop client. This file only wires the parts together: the hub, the
// X11 idle time, the middle-click hook, the launcher's hooks, the pages of the main window
// and the shell that runs the windows.

#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QThreadPool>

#include <cstdio>
#include <cstring>
#include <memory>

#include "clickhook/loader/clickhook_library.h"
#include "client/core/data_module.h"
#include "client/icons/images.h"
#include "client/launcher/cache_cleaner.h"
#include "client/launcher/page/fr_1c.h"
#include "client/shell/click_notice_filter.h"
#include "client/shell/host_shell.h"
#include "client/shell/message_boxes.h"
#include "client/shell/page_registry.h"
#include "client/shell/quit_signals.h"
#include "client/shell/single_instance.h"
#include "client/shell/tray_alerts.h"
#include "common/program_version.h"
#include "net/pin_store.h"
#include "platform/allocator.h"
#include "platform/x11/x11_idle_time.h"

namespace {

using namespace talvenor;
using namespace talvenor::client;

// How long "-startwaiting" waits for the instance it replaces to end.
constexpr std::chrono::seconds kWaitForEnd(60);

void Log(std::string_view line) {
  std::fprintf(stderr, "talvenor-host: %.*s\n", static_cast<int>(line.size()), line.data());
}

// The server's "clear 1C caches": off the GUI thread; the folders that stayed are reported.
// `pool` ends (waiting for the job) before the hub.
void ClearCachesLater(TDM& hub, QThreadPool& pool) {
  pool.start([&hub] {
    std::string failures;
    for (const std::string& f : launcher::Clear1CCache(launcher::ThisMachine()))
      failures += (failures.empty() ? "" : "\r\n") + f;
    if (failures.empty()) return;
    QMetaObject::invokeMethod(
        &hub, [&hub, failures] { hub.Error(failures); }, Qt::QueuedConnection);
  });
}

}  // namespace

int main(int argc, char** argv) {
  platform::TuneAllocator();
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("Talvenor Host %s\n", ProductVersion());
      return 0;
    }
  }

  QApplication app(argc, argv);
  QApplication::setDesktopFileName(QStringLiteral("talvenor-host"));
  QApplication::setWindowIcon(TDMPic::Picture(TPicture::App));
  // The shell decides when the program ends (the windows hide into the tray).
  QApplication::setQuitOnLastWindowClosed(false);
  const THostSwitches switches = ParseHostSwitches(QApplication::arguments().mid(1));

  TDMOptions options = TDMOptions::ForThisProgram();
  TSingleInstance instance(QString::fromStdString(options.ProgramFile.filename().string()),
                           UserRuntimeFolder());
  if (!switches.File && !instance.TryClaim()) {
    if (!switches.StartWaiting) {
      instance.AskToRestore();
      return 0;
    }
    Log("waiting for the running Talvenor Host to end");
    if (!instance.WaitAndClaim(kWaitForEnd)) {
      QObject::connect(
          ErrorBox(nullptr, QStringLiteral("Предыдущий экземпляр Talvenor Host не завершился. "
                                           "Закройте его и запустите программу снова.")),
          &QObject::destroyed, &app, [] { QApplication::exit(1); });
      return QApplication::exec();
    }
  }

  options.Pins = std::make_shared<net::TFilePinStore>(options.PinFile);
  options.FirstContact = net::TFirstContact::Refuse;
  std::unique_ptr<platform::IIdleTime> idle = platform::OpenX11IdleTime();
  // Pop-up notices: tray balloons until the chat's alert window takes their place here.
  TTrayAlerts alerts;
  TDM hub(options, idle.get(), &alerts);
  QThreadPool cache_pool;
  hub.SetClearCacheHook([&hub, &cache_pool] { ClearCachesLater(hub, cache_pool); });
  // The hook runs from before the sign-in to the end, also while nobody is signed in.
  clickhook::TClickhookLibrary hook(&Log);

  // The pages of the main window, one per role; a role without a page here gets no tab.
  TPageRegistry pages;
  pages.Register(r1C, [](TDM& h, QWidget* parent) {
    auto* page = new Tfr1C(h, parent);
    page->FillBases();
    return page;
  });

  TShellOptions shell_options;
  shell_options.Switches = switches;
  shell_options.Pins = options.Pins;
  shell_options.HasTray = QSystemTrayIcon::isSystemTrayAvailable();
  shell_options.StartAgain = [program = QString::fromStdString(options.ProgramFile.string())] {
    QProcess::startDetached(program, {QStringLiteral("-startwaiting")});
  };
  shell_options.Quit = [](int code) { QApplication::exit(code); };
  TShell shell(hub, pages, shell_options);
  alerts.SetTray(&shell.Tray());
  QObject::connect(&instance, &TSingleInstance::restoreRequested, &shell, &TShell::Restore);
  TClickNoticeFilter notices(
      [&shell](const clickhook::TClickNotice& n) { shell.OnClickNotice(n); });
  QuitOnSignals([&shell] { shell.Quit(); });

  shell.Start();
  return QApplication::exec();
}

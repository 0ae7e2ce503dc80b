// talvenor-host: the desktop client. This file only wires the parts together: the hub, the
// X11 idle time, the middle-click hook, the launcher's hooks, the pages of the main window,
// remote support and the shell that runs the windows.

#include <QApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QThreadPool>
#include <QTranslator>

#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "clickhook/loader/clickhook_library.h"
#include "client/admin/admin_dialogs.h"
#include "client/admin/fr_bases.h"
#include "client/admin/fr_users.h"
#include "client/chat/alert_window.h"
#include "client/chat/chat_page.h"
#include "client/core/data_module.h"
#include "client/core/interface_locale.h"
#include "client/core/ui_executor.h"
#include "client/icons/images.h"
#include "client/launcher/cache_cleaner.h"
#include "client/launcher/page/fr_1c.h"
#include "client/remote/files/ui/file_windows.h"
#include "client/remote/remote_support_client.h"
#include "client/remote/session_desktop.h"
#include "client/remote/ui/control_sessions.h"
#include "client/remote/ui/qt_clipboard.h"
#include "client/remote/ui/watch_request_box.h"
#include "client/remote/ui/watched_hint.h"
#include "client/shell/click_notice_filter.h"
#include "client/shell/host_shell.h"
#include "client/shell/message_boxes.h"
#include "client/shell/page_registry.h"
#include "client/shell/quit_signals.h"
#include "client/shell/single_instance.h"
#include "client/shell/x11_window.h"
#include "common/event_log.h"
#include "common/ini_file.h"
#include "common/program_version.h"
#include "net/io_threads.h"
#include "net/pin_store.h"
#include "platform/allocator.h"
#include "platform/x11/x11_idle_time.h"
#include "platform/xdg_folders.h"

namespace {

using namespace talvenor;
using namespace talvenor::client;

// How long "-startwaiting" waits for the instance it replaces to end.
constexpr std::chrono::seconds kWaitForEnd(60);

// Qt's own texts (standard buttons, the file dialog, a text view's "Copy") in the
// interface's language; without the translations installed they stay English.
void LoadQtTranslations(QApplication& app) {
  const QLocale locale = InterfaceLocale();
  QLocale::setDefault(locale);
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  for (const char* name : {"qtbase", "qt"}) {
    auto* t = new QTranslator(&app);
    if (t->load(locale, QLatin1String(name), QStringLiteral("_"), folder)) {
      QCoreApplication::installTranslator(t);
      return;  // "qt" only stands in where "qtbase" is missing
    }
    delete t;
  }
}

// The client's daily log, beside its state: what a help desk asks for. Lines carry no
// password (nothing that is logged holds one).
TEventLog* g_event_log = nullptr;

void Log(std::string_view line) {
  std::fprintf(stderr, "talvenor-host: %.*s\n", static_cast<int>(line.size()), line.data());
  if (g_event_log) g_event_log->Log(line);
}

void LogQtMessage(QtMsgType type, const QMessageLogContext&, const QString& text) {
  const char* kind = type == QtWarningMsg    ? "warning: "
                     : type == QtCriticalMsg ? "error: "
                     : type == QtFatalMsg    ? "fatal: "
                                             : "";
  if (type == QtDebugMsg) return;
  Log(kind + text.toStdString());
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
  LoadQtTranslations(app);
  TEventLog event_log(platform::XdgStateHome() / "talvenor", "talvenor-host");
  event_log.Start();
  g_event_log = &event_log;
  qInstallMessageHandler(&LogQtMessage);
  // Before the log goes, on every way out of main.
  struct TLogGuard {
    ~TLogGuard() {
      qInstallMessageHandler(nullptr);
      g_event_log = nullptr;
    }
  } log_guard;
  Log(std::string("Talvenor Host ") + ProductVersion() + " started");
  QApplication::setDesktopFileName(QStringLiteral("talvenor-host"));
  QApplication::setWindowIcon(TDMPic::Picture(TPicture::App));
  // The shell decides when the program ends (the windows hide into the tray).
  QApplication::setQuitOnLastWindowClosed(false);
  const THostSwitches switches = ParseHostSwitches(QApplication::arguments().mid(1));

  TDMOptions options = TDMOptions::ForThisProgram();
  TSingleInstance instance(QString::fromStdString(options.ProgramFile.filename().string()),
                           UserRuntimeFolder());
  if (!switches.Ignored.isEmpty())
    Log("ignored (no switch of this program): " + switches.Ignored.join(' ').toStdString());
  if (!instance.TryClaim()) {
    if (!switches.StartWaiting) {
      if (!switches.Control.isEmpty())
        instance.AskToControl(switches.Control);
      else if (!switches.FilesLogin.isEmpty())
        instance.AskToOpenFiles(switches.FilesLogin);
      else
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
  // Pop-up notices: the alert window, made before the hub and outliving it.
  chat::TfrmAlert alerts;
  x11::KeepOffTaskbar(&alerts);
  // Remote support: its own portal client with this desktop's host and the desktop control.
  // Made before the hub, which keeps a plain pointer to it, and its network thread before
  // it, so that the thread runs the portal client's clean-up after it is gone.
  net::TIoThreads remote_io(1);
  std::vector<std::string> watchers;  // who watched this desktop at the last change
  TUiExecutor remote_events(&app);
  remote::TRemoteSupportOptions remote_options;
  remote_options.Io = remote_io.Executor();
  remote_options.Events = remote_events.Executor();
  remote_options.Pins = options.Pins;
  remote_options.FirstContact = net::TFirstContact::Refuse;
  // The desktop to share follows the session; mutter's own API (no dialog) only when an
  // administrator switched it on.
  bool unattended_gnome = false;
  try {
    unattended_gnome = TIniFile(options.Config.File()).ReadBool("Remote", "UnattendedGnome");
  } catch (const std::exception& e) {
    Log(std::string("ConfigHost.ini: ") + e.what());
  }
  remote_options.Desktop = [unattended_gnome](std::string& why) {
    return remote::OpenSessionDesktop(remote::TSessionEnv::FromEnvironment(unattended_gnome), why);
  };
  remote_options.Clipboard = std::make_shared<remote::TQtClipboard>(remote_events.Executor());
  remote_options.Log = [](const std::string& line) { Log(line); };
  remote_options.AskToWatch = &remote::AskToWatch;
  remote_options.FileInbox = remote::ProgramFileInbox();
  // What remote sessions do on this computer goes to the server's audit trail through the
  // hub, made below; it is unhooked before it goes.
  TDM* audit_hub = nullptr;
  remote_options.Audit = [&audit_hub, run = remote_events.Executor()](const TAuditNote& note) {
    run([&audit_hub, note] {
      if (audit_hub) audit_hub->ReportAudit(note);
    });
  };
  remote::TRemoteSupportClient remote_support(std::move(remote_options));
  TDM hub(options, idle.get(), &alerts);
  audit_hub = &hub;
  struct TUnhookAudit {
    TDM*& Hub;
    ~TUnhookAudit() { Hub = nullptr; }
  } unhook_audit{audit_hub};
  hub.SetRemoteSupport(&remote_support);
  // The administrator's remote-control sessions: a window for each desktop a host shows us.
  remote_support.Control()->SetLog([](const std::string& line) { Log(line); });
  remote::TControlSessions control_sessions(remote_support.Control(), remote_events.Executor(),
                                            options.Config.File());
  control_sessions.Log = [](const std::string& line) { Log(line); };
  // Only a holder of the users right gets a desktop shown (the gateway relays remote support
  // only then); others are told at once instead of waiting for no answer. A request made
  // before the sign-in ("-control" at start) waits for it.
  std::string control_after_sign_in;
  auto remote_control = [&hub, &control_sessions,
                         &control_after_sign_in](const std::string& login) {
    if (!hub.LoggedIn()) {
      control_after_sign_in = login;
      return;
    }
    if (!hub.Roles().Has(rAdminUsers)) {
      ErrorBox(nullptr, QStringLiteral("Удаленное управление доступно только администраторам "
                                       "пользователей."));
      return;
    }
    control_sessions.Ask(login);
  };
  alerts.SetHub(&hub);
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
  // A click on a chat notice opens its conversation on this page.
  pages.Register(rChat, [&alerts, remote_control](TDM& h, QWidget* parent) {
    auto* page = new chat::TfrChat(h, parent);
    if (h.Roles().Has(rAdminUsers)) page->SetRemoteControl(remote_control);
    page->FillUsersTree();
    alerts.SetChat(page);
    return page;
  });
  // The file transfer's windows: one for every peer that connects; the browser for an
  // administrator.
  remote::TFileWindows file_windows(remote_support.Files(), remote_events.Executor(),
                                    [&hub] { return hub.Roles().Has(rAdminUsers); });
  TUsersPageHooks users_hooks;
  SetUserDialogs(users_hooks, hub);
  users_hooks.RemoteControl = remote_control;
  users_hooks.FileManager = [&file_windows](const std::string& login) {
    file_windows.OpenFileManager(login);
  };
  // Local files dropped on a session window go to that user's computer.
  control_sessions.OnFilesDropped = [&file_windows](const std::string& user,
                                                    const QStringList& paths) {
    std::vector<std::string> files;
    for (const QString& p : paths) files.push_back(p.toStdString());
    file_windows.SendFiles(user, files);
  };
  pages.Register(rAdminUsers, [users_hooks](TDM& h, QWidget* parent) {
    auto* page = new TfrUsers(h, users_hooks, parent);
    page->FillUsers();
    return page;
  });
  TBasesPageHooks bases_hooks;
  SetBaseDialogs(bases_hooks, hub);
  pages.Register(rAdminBases, [bases_hooks](TDM& h, QWidget* parent) {
    auto* page = new TfrBases(h, bases_hooks, parent);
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
  // The tray tells the user whenever somebody watches this desktop, and a notice names an
  // administrator who starts to.
  remote_support.OnViewersChanged = [&shell, &alerts, &watchers,
                                     &remote_support](const std::vector<std::string>& viewers) {
    shell.SetWatched(remote::WatchedHint(viewers));
    const QString notice = remote::WatchedNotice(watchers, viewers);
    watchers = viewers;
    if (!notice.isEmpty() && remote_support.SupportConsent() == TSupportConsent::Notify)
      alerts.ShowAlert("Удаленное управление", notice.toStdString());
  };
  // The server's word on telling or asking the user, from each sign-in.
  QObject::connect(&hub, &TDM::signedIn, &shell,
                   [&hub, &remote_support] { remote_support.SetSupportConsent(hub.SupportConsent()); });
  QObject::connect(&instance, &TSingleInstance::restoreRequested, &shell, &TShell::Restore);
  // "-control LOGIN", given to this start or to a later one.
  QObject::connect(&instance, &TSingleInstance::controlRequested, &control_sessions,
                   [remote_control](const QString& login) { remote_control(login.toStdString()); });
  QObject::connect(&hub, &TDM::signedIn, &control_sessions,
                   [remote_control, &control_after_sign_in] {
                     if (control_after_sign_in.empty()) return;
                     remote_control(std::exchange(control_after_sign_in, {}));
                   });
  if (!switches.Control.isEmpty()) control_after_sign_in = switches.Control.toStdString();
  // "talvenor-host -files LOGIN" started beside this instance: its file manager, for an
  // administrator.
  QObject::connect(&instance, &TSingleInstance::filesRequested, &file_windows, [&hub, &file_windows](const QString& login) {
    if (hub.Roles().Has(rAdminUsers))
      file_windows.OpenFileManager(login.toStdString());
    else
      Log("-files " + login.toStdString() + ": the file manager is for administrators");
  });
  TClickNoticeFilter notices(
      [&shell](const clickhook::TClickNotice& n) { shell.OnClickNotice(n); });
  QuitOnSignals([&shell] { shell.Quit(); });

  shell.Start();
  const int code = QApplication::exec();
  Log("Talvenor Host ended");
  return code;
}

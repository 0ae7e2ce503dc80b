// Talvenor Server: the program entry. The service switches and --version end at once;
// --create-db creates the store; --service runs it as the systemd service; otherwise the
// settings window opens when there is a display, and the server runs in the foreground
// without one (--headless). The window is a program of its own, talvenor-server-window,
// built from this file too, so that a server without a desktop never loads Qt: the plain
// server hands over to it when a display is named and the window program lies beside it.

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/program_version.h"
#include "common/secret.h"
#include "net/tls.h"
#include "platform/allocator.h"
#include "platform/free_memory.h"
#include "platform/program_path.h"
#include "platform/service_control.h"
#include "platform/service_notify.h"
#include "platform/system_account.h"
#include "server/host/data_module.h"
#include "server/host/installed_layout.h"
#include "server/host/server_settings_check.h"
#include "server/host/service_switches.h"
#include "server/store/db_pool.h"
#ifdef TALVENOR_SERVER_WINDOW
#include "server/host/window/display_check.h"
#include "server/host/window/window_program.h"
#endif

namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using namespace talvenor;

struct TArgs {
  std::optional<fs::path> Home;
  std::optional<fs::path> Config;
  std::optional<fs::path> ToIni;
  bool CreateDb = false;
  bool CopyStore = false;
  bool Headless = false;
  bool Service = false;
  bool Version = false;
  bool Help = false;
  std::string Unknown;
  std::string NoValue;  // a switch given without its value
};

TArgs ParseArgs(const std::vector<std::string>& args) {
  TArgs a;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& s = args[i];
    if (s == "--home") {
      if (i + 1 < args.size() && !args[i + 1].empty() && args[i + 1][0] != '-')
        a.Home = args[++i];
      else if (a.NoValue.empty())
        a.NoValue = s;
    } else if (s.rfind("--home=", 0) == 0) {
      a.Home = s.substr(7);
      if (a.Home->empty() && a.NoValue.empty()) a.NoValue = "--home";
    } else if (s == "--config") {
      if (i + 1 < args.size() && !args[i + 1].empty() && args[i + 1][0] != '-')
        a.Config = args[++i];
      else if (a.NoValue.empty())
        a.NoValue = s;
    } else if (s.rfind("--config=", 0) == 0) {
      a.Config = s.substr(9);
      if (a.Config->empty() && a.NoValue.empty()) a.NoValue = "--config";
    } else if (s == "--to-ini") {
      if (i + 1 < args.size() && !args[i + 1].empty() && args[i + 1][0] != '-')
        a.ToIni = args[++i];
      else if (a.NoValue.empty())
        a.NoValue = s;
    } else if (s == "--copy-store") {
      a.CopyStore = true;
    } else if (s == "--create-db") {
      a.CreateDb = true;
    } else if (s == "--headless") {
      a.Headless = true;
    } else if (s == "--service") {
      a.Service = true;
    } else if (s == "--version") {
      a.Version = true;
    } else if (s == "--help" || s == "-h") {
      a.Help = true;
    } else if (a.Unknown.empty()) {
      a.Unknown = s;
    }
  }
  return a;
}

constexpr const char* kUsage =
    "Usage: talvenor-server [--home DIR] [--config FILE] [--headless | --service | --create-db]\n"
    "       talvenor-server [--home DIR] [--config FILE] --copy-store --to-ini FILE\n"
    "       talvenor-server -installserver | -deleteserver | -stopserver | -runserver\n"
    "       talvenor-server --version\n"
    "\n"
    "  --home DIR    the server's home folder (settings, store, queues, logs)\n"
    "  --config FILE the settings file (default: ConfigServer.ini in the home folder)\n"
    "  --create-db   create the configured store and its first user, then exit\n"
    "  --copy-store  copy every table of the configured store into the new store that\n"
    "                section DB of the --to-ini FILE names (any kind to any kind), then exit\n"
    "  --headless    run in the foreground without a window until SIGTERM or SIGINT\n"
    "  --service     run as the systemd service (the unit passes this)\n";

constexpr const char* kWindowProgram = "talvenor-server-window";
constexpr const char* kServiceAccount = "talvenor";  // the package's

// A display is named: the settings window may open (it checks the display itself, and runs
// as --headless when it cannot reach it).
[[maybe_unused]] bool DisplayNamed() {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* v = std::getenv(name); v && *v) return true;
  return false;
}

// Runs the server on this thread until SIGTERM or SIGINT. A `note` on why it runs this way
// goes to the standard error and, once the server runs, to the event log.
int RunServer(const TDMOptions& options, bool service, const std::string& note = {}) {
  asio::io_context io;
  auto guard = asio::make_work_guard(io);
  // Taken from the start: a stop asked for while the server starts (right after it says it
  // listens, say) waits for the start to end instead of killing the process mid-way.
  asio::signal_set signals(io, SIGINT, SIGTERM);
  net::TExecutor main_thread = [&io](net::TTask t) { asio::post(io, std::move(t)); };
  if (!note.empty()) std::cerr << note << std::endl;
  TDM dm(options, main_thread);

  std::string error;
  if (!dm.StartServer(error)) {
    std::cerr << error << "\n";
    if (error == store::kNoDatabaseMessage && dm.Settings().DBType == dbtSQLite)
      std::cerr << "The store " << dm.Settings().DBName
                << " does not exist. Create it with: talvenor-server --home '"
                << options.Home.string() << "' --create-db\n";
    if (service) platform::NotifyServiceManager("STATUS=" + error);
    return 2;
  }
  std::cout << "Talvenor Server " << dm.ServerVersion() << " listens on port " << dm.Port()
            << (dm.Settings().TLS ? " (TLS)" : " (plain HTTP)") << "; home "
            << options.Home.string() << std::endl;
  if (dm.Settings().TLS) {
    const fs::path cert = dm.Settings().Certificate.empty() ? options.Home / net::kCertFileName
                                                            : fs::path(dm.Settings().Certificate);
    try {
      std::cout << "Certificate fingerprint (SHA-256): " << net::CertificateFingerprint(cert)
                << "\nClients pin it at first contact; compare it with what they show."
                << std::endl;
    } catch (const std::exception& e) {
      std::cerr << e.what() << std::endl;
    }
  }
  if (service) platform::NotifyServiceManager("READY=1");
  if (!note.empty()) dm.EventLog().Log(note);

  signals.async_wait([&](const boost::system::error_code& ec, int) {
    if (ec) return;
    if (service) platform::NotifyServiceManager("STOPPING=1");
    dm.StopServer();
    guard.reset();  // the queued listener events still run, then io.run() returns
  });
  io.run();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Two heaps per core: the workers (four per core) rarely allocate at the same moment.
  platform::TuneAllocator(2 * static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
  platform::RaiseFileLimit();
  std::vector<std::string> args(argv + 1, argv + argc);
  const TArgs a = ParseArgs(args);
  if (a.Version) {
    std::printf("Talvenor Server %s\n", ProductVersion());
    return 0;
  }
  if (a.Help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!a.NoValue.empty()) {
    std::fprintf(stderr, "talvenor-server: %s needs a value: %s %s\n\n%s", a.NoValue.c_str(),
                 a.NoValue.c_str(), a.NoValue == "--home" ? "DIR" : "FILE", kUsage);
    return 2;
  }

  TDMOptions options;
  platform::TServiceConfig svc;
  svc.Program = platform::ProgramFile();
  options.ProgramFolder = ServerDataFolder(platform::ProgramFolder());
  const std::optional<TInstalledLayout> packaged = PackagedServer(svc.Program);
  std::optional<fs::path> home = a.Home;
  if (!home && packaged) home = packaged->Home;
  options.Home = platform::ServerHome(home);
  // The package's server, or its window, in the package's home: the package's settings and
  // sealing key, unless told otherwise.
  const bool packaged_home = packaged && options.Home == packaged->Home;
  if (packaged) {
    // The package's unit, which the service switches enable and disable but never rewrite.
    options.ProgramFolder = packaged->DataFolder;
    svc.Program = packaged->ServerProgram;
    svc.UnitDir = packaged->UnitDir;
    svc.Packaged = true;
  }
  if (a.Config)
    options.ConfigFile = fs::absolute(*a.Config);
  else if (packaged_home)
    options.ConfigFile = packaged->ConfigFile;
  options.KeyFile = packaged_home ? packaged->KeyFile : TSecretBox::DefaultKeyFile();
  svc.Home = options.Home;
  svc.ConfigFile = options.ConfigFile;
  if (HandleServiceSwitches(args, platform::TServiceControl(svc))) return 0;
#ifndef TALVENOR_SERVER_WINDOW
  // Root running the packaged server by hand becomes the service's account first: files it
  // made in the service's home (the certificate key, queues, logs) would be root's, and the
  // service could not read them.
  const bool to_window = !a.Headless && !a.Service && !a.CreateDb && !a.CopyStore &&
                         DisplayNamed() &&
                         ::access((platform::ProgramFolder() / kWindowProgram).c_str(), X_OK) == 0;
  if (packaged && ::geteuid() == 0 && !to_window) {
    std::string error;
    if (!platform::BecomeAccount(kServiceAccount, error)) {
      std::fprintf(stderr, "talvenor-server: %s\n", error.c_str());
      return 1;
    }
    if (!packaged_home) options.KeyFile = TSecretBox::DefaultKeyFile();
  }
#endif
  if (!a.Unknown.empty()) {
    std::fprintf(stderr, "talvenor-server: unknown argument %s\n\n%s", a.Unknown.c_str(), kUsage);
    return 2;
  }

  if (a.CopyStore != a.ToIni.has_value()) {
    std::fprintf(stderr, "talvenor-server: --copy-store and --to-ini FILE go together\n\n%s",
                 kUsage);
    return 2;
  }
  if (a.CopyStore) {
    try {
      asio::io_context io;
      TDM dm(options, [&io](net::TTask t) { asio::post(io, std::move(t)); });
      std::cout << dm.CopyStore(fs::absolute(*a.ToIni), [](const std::string& line) {
        std::cerr << line << std::endl;
      }) << "The store was copied; the counts of every table agree." << std::endl;
      return 0;
    } catch (const TIniError& e) {
      std::cerr << e.what() << std::endl;
      return kExitBadSettings;
    } catch (const std::exception& e) {
      std::cerr << "The store was not copied: " << e.what() << std::endl;
      return 1;
    }
  }

  if (a.CreateDb) {
    try {
      asio::io_context io;
      TDM dm(options, [&io](net::TTask t) { asio::post(io, std::move(t)); });
      std::cout << dm.CreateStore() << std::endl;
      return 0;
    } catch (const TIniError& e) {
      std::cerr << e.what() << std::endl;
      return kExitBadSettings;
    } catch (const std::exception& e) {
      std::cerr << e.what() << std::endl;
      return 1;
    }
  }

  try {
    // What a burst of sign-ins or a large table edit took is given back once it is over.
    platform::TFreeMemoryReturn free_memory;
    std::string note;
    if (!a.Headless && !a.Service) {
#ifdef TALVENOR_SERVER_WINDOW
      if (HasDisplay()) return RunServerWindow(options, svc, argc, argv);
      note = "No display: running without the settings window, as with --headless";
#else
      const fs::path window = platform::ProgramFolder() / kWindowProgram;
      if (DisplayNamed() && ::access(window.c_str(), X_OK) == 0) {
        ::execv(window.c_str(), argv);
        note = "The settings window " + window.string() + " did not start (" +
               std::strerror(errno) + "): running as with --headless";
      } else if (DisplayNamed()) {
        note = "The settings window is not installed (talvenor-server-window): running as with "
               "--headless";
      } else {
        note = "No display: running without the settings window, as with --headless";
      }
#endif
    }
    return RunServer(options, a.Service, note);
  } catch (const TIniError& e) {
    std::cerr << e.what() << std::endl;
    if (a.Service) platform::NotifyServiceManager("STATUS=" + std::string(e.what()));
    return kExitBadSettings;
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    return 1;
  }
}

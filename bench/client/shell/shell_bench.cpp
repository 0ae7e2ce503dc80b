// The desktop client for a user with 5,000 IBs in 300 folders, against a real talvenor-server
// on loopback TLS, with offscreen Qt.
//
// - BM_SignInToMainWindow: the shell from its start (automatic sign-in) to the main window
//   shown with the IB page filled; counters split the sign-in and the page.
// - BM_BuildTree: the tree of the IB page, as the worker thread builds it.
// - BM_SwapTreeUiThread: a pushed reload on the UI thread (the tree swapped in, the
//   expanded folders and the selection restored, the menus marked stale).
// - BM_SearchUiThread: typing a search text over the 5,000 IBs, and clearing it.
// - BM_IdleProgramMemory: the real talvenor-host signed in (automatic sign-in, "-minimize")
//   and left alone: its resident memory.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <soci/soci.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTreeView>

#include <fstream>
#include <regex>
#include <thread>

#include "bench/load/server_child.h"
#include "client/core/data_module.h"
#include "client/launcher/page/fr_1c.h"
#include "client/shell/host_shell.h"
#include "client/shell/main_window.h"
#include "client/shell/page_registry.h"
#include "net/pin_store.h"
#include "net/tls.h"
#include "platform/allocator.h"
#include "platform/process.h"
#include "server/store/db_pool.h"

namespace talvenor::client {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kBases = 5000;
constexpr int kTop = 20;  // top-level folders, each with 14 below: 300 folders in all
constexpr int kSub = 14;
constexpr const char* kPassword = "Пароль-для-замера";

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit = 120s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

std::string FolderPath(int i) {
  const int top = i % (kTop * (kSub + 1)) / (kSub + 1);
  const int sub = i % (kSub + 1);
  std::string p = "Филиал " + std::to_string(top + 1) + "\\";
  if (sub > 0) p += "Отдел " + std::to_string(sub) + "\\";
  return p;
}

// User 2 "buh" with every IB assigned, spread over the 300 folders.
void Fill(const store::TDBSettings& s) {
  store::TDBPool pool(s);
  store::TDBConnection c(pool);
  soci::transaction tr(*c);
  // A named string: soci binds by reference and runs the statement after the expression's
  // temporaries are gone.
  const std::string password = kPassword;
  *c << "INSERT INTO USERS (UID, PID, LOGIN, PASS, ROLE_1C) VALUES (2, 0, 'buh', :p, 1)",
      soci::use(password);
  {
    int uid = 0, type = 0;
    std::string caption, file;
    soci::statement st =
        (c->prepare << "INSERT INTO BASES (UID, PID, CAPTION, TYPE, P1C_FILE_DB, P1C_83_TYPE) "
                       "VALUES (:u, 0, :c, :t, :f, 0)",
         soci::use(uid), soci::use(caption), soci::use(type), soci::use(file));
    for (uid = 1; uid <= kBases; ++uid) {
      type = 2 + uid % 5;
      caption = "Бухгалтерия предприятия " + std::to_string(uid);
      file = "/srv/1c/base" + std::to_string(uid);
      st.execute(true);
    }
  }
  {
    int base = 0;
    std::string path;
    soci::statement st = (c->prepare << "INSERT INTO USERS_BASES (USER_UID, BASE_UID, LOGIN, "
                                        "PATH) VALUES (2, :b, 'Бухгалтер', :p)",
                          soci::use(base), soci::use(path));
    for (base = 1; base <= kBases; ++base) {
      path = FolderPath(base);
      st.execute(true);
    }
  }
  tr.commit();
}

// The real server in a temporary home with the user's IBs.
struct TBenchServer {
  TBenchServer() {
    load::TServerChildOptions o;
    o.Program = TALVENOR_SERVER_PROGRAM;
    o.Password = kPassword;
    o.Fill = Fill;
    child.Start(o);
    home = child.Home();
    port = child.Port();
    fingerprint = net::CertificateFingerprint(home / net::kCertFileName);
  }
  std::string PinName() const { return "127.0.0.1:" + std::to_string(port); }

  load::TServerChild child;
  fs::path home;
  int port = 0;
  std::string fingerprint;
};

TBenchServer& Server() {
  static TBenchServer s;
  return s;
}

TDMOptions Options(const fs::path& dir, std::shared_ptr<net::TPinStore> pins) {
  TDMOptions o;
  o.Config = {dir / "TalvenorHost", {}, {}};
  o.SecretKeyFile = dir / "secret.key";
  o.ClientVersion = "1.0.0.1";
  o.Pins = std::move(pins);
  o.FirstContact = net::TFirstContact::Refuse;
  return o;
}

TPageRegistry& Pages() {
  static TPageRegistry pages = [] {
    TPageRegistry p;
    p.Register(r1C, [](TDM& hub, QWidget* parent) {
      auto* page = new Tfr1C(hub, parent);
      page->FillBases();
      return page;
    });
    return p;
  }();
  return pages;
}

void BM_SignInToMainWindow(benchmark::State& state) {
  TBenchServer& server = Server();
  auto pins = std::make_shared<net::TMemoryPinStore>();
  pins->Save(server.PinName(), server.fingerprint);
  int n = 0;
  double sign_in_ms = 0;
  for (auto _ : state) {
    const fs::path dir = server.home / ("client-" + std::to_string(n++));
    auto hub = std::make_unique<TDM>(Options(dir, pins), nullptr, nullptr);
    THostSettings& s = hub->Settings();
    s.Server = "127.0.0.1";
    s.Port = std::to_string(server.port);
    s.UserName = "buh";
    s.Password = kPassword;
    s.AutoLogin = true;
    TShellOptions o;
    o.Pins = pins;
    auto shell = std::make_unique<TShell>(*hub, Pages(), o);
    std::chrono::steady_clock::time_point signed_in;
    QObject::connect(hub.get(), &TDM::signedIn,
                     [&] { signed_in = std::chrono::steady_clock::now(); });
    QObject::connect(hub.get(), &TDM::errorRaised,
                     [&](QString e) { state.SkipWithError(e.toStdString().c_str()); });
    const auto start = std::chrono::steady_clock::now();
    shell->Start();
    Tfr1C* page = nullptr;
    bool filled = false;
    if (!WaitFor([&] {
          if (!page && shell->Main()) {
            page = static_cast<Tfr1C*>(shell->Main()->Page(r1C));
            QObject::connect(page, &Tfr1C::filled, [&] { filled = true; });
          }
          return filled;
        }))
      state.SkipWithError("no main window");
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    sign_in_ms += std::chrono::duration<double, std::milli>(signed_in - start).count();
    // Signed out, so that the next sign-in is not a second one that waits for the first.
    hub->Logout(true);
    WaitFor([&] { return !hub->LoggedIn(); }, 10s);
    shell.reset();
    hub.reset();
  }
  state.counters["sign_in_ms"] = sign_in_ms / n;
}
BENCHMARK(BM_SignInToMainWindow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// A hub holding the user's list, without a session, for the page's own work.
TDM& ListHub() {
  static std::unique_ptr<TDM> hub = [] {
    TBenchServer& server = Server();
    auto pins = std::make_shared<net::TMemoryPinStore>();
    pins->Save(server.PinName(), server.fingerprint);
    auto h = std::make_unique<TDM>(Options(server.home / "list-client", pins), nullptr, nullptr);
    h->Settings().Port = std::to_string(server.port);
    bool done = false;
    QObject::connect(h.get(), &TDM::signedIn, [&] { done = true; });
    h->SignIn("127.0.0.1", "buh", kPassword);
    if (!WaitFor([&] { return done; })) throw std::runtime_error("no sign-in");
    return h;
  }();
  return *hub;
}

void BM_BuildTree(benchmark::State& state) {
  TDM& hub = ListHub();
  size_t items = 0;
  for (auto _ : state) items = Tfr1C::BuildTree(hub.Tables(), hub.UID())->Size();
  state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_BuildTree)->Unit(benchmark::kMillisecond);

// The page as the user left it: a third of the folders open, an IB deep inside selected.
std::unique_ptr<Tfr1C> LivedInPage(TDM& hub) {
  auto page = std::make_unique<Tfr1C>(hub);
  page->resize(800, 600);
  page->show();
  QSignalSpy filled(page.get(), &Tfr1C::filled);
  page->FillBases();
  WaitFor([&] { return filled.count() == 1; });
  QTreeView* v = page->Base1C;
  const QAbstractItemModel* m = v->model();
  const QModelIndex root = m->index(0, 0);
  for (int r = 0; r < m->rowCount(root); r += 2) {
    const QModelIndex top = m->index(r, 0, root);
    v->expand(top);
    for (int k = 0; k < m->rowCount(top); k += 3) v->expand(m->index(k, 0, top));
  }
  const QModelIndex deep = m->index(0, 0, m->index(0, 0, m->index(0, 0, root)));
  v->setCurrentIndex(deep);
  return page;
}

void BM_SwapTreeUiThread(benchmark::State& state) {
  TDM& hub = ListHub();
  auto page = LivedInPage(hub);
  const auto tree = Tfr1C::BuildTree(hub.Tables(), hub.UID());
  for (auto _ : state) {
    page->SwapTree(tree);
    // The view lays the new rows out when the event loop comes back: that is UI time too.
    QCoreApplication::processEvents();
  }
  int open = 0;
  const QAbstractItemModel* m = page->Base1C->model();
  std::function<void(const QModelIndex&)> count = [&](const QModelIndex& p) {
    for (int r = 0; r < m->rowCount(p); ++r) {
      const QModelIndex i = m->index(r, 0, p);
      if (page->Base1C->isExpanded(i) && m->rowCount(i) > 0) ++open;
      count(i);
    }
  };
  count({});
  state.counters["open_folders"] = open;
}
BENCHMARK(BM_SwapTreeUiThread)->Unit(benchmark::kMillisecond);

void BM_SearchUiThread(benchmark::State& state) {
  TDM& hub = ListHub();
  auto page = LivedInPage(hub);
  for (auto _ : state) {
    page->edtSearch->setText(QStringLiteral("предприятия 12"));
    QCoreApplication::processEvents();
    page->edtSearch->clear();
    QCoreApplication::processEvents();
  }
}
BENCHMARK(BM_SearchUiThread)->Unit(benchmark::kMillisecond);

// The real program, signed in by itself and left alone for `settle`; `user` "admin" has no
// IBs, "buh" has 5,000.
void BM_IdleProgramMemory(benchmark::State& state, const char* user) {
  TBenchServer& server = Server();
  const fs::path dir = server.home / (std::string("program-") + user);
  fs::create_directories(dir / "config" / "TalvenorHost");
  fs::create_directories(dir / "config" / "talvenor");
  fs::create_directories(dir / "runtime");
  ::chmod((dir / "runtime").c_str(), 0700);
  std::ofstream(dir / "config" / "talvenor" / "pins")
      << server.PinName() << ' ' << server.fingerprint << '\n';
  std::ofstream(dir / "config" / "TalvenorHost" / "ConfigHost.ini")
      << "[Server]\nHost=127.0.0.1\nPort=" << server.port << "\nUserName=" << user
      << "\nPassword=" << kPassword << "\n[Settings]\nAutoLogin=1\nStartWithWindows=0\n";
  long rss = 0;
  for (auto _ : state) {
    const pid_t pid = platform::StartProgram(
        {(fs::path(TALVENOR_BINARY_DIR) / "client" / "app" / "talvenor-host").string(),
         "-minimize"},
        dir / "host.out",
        {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + (dir / "runtime").string(),
         "XDG_CONFIG_HOME=" + (dir / "config").string(), "DISPLAY="});
    // Signed in and idle by then; the figure is read twice to see that it has settled.
    std::this_thread::sleep_for(15s);
    const long first = load::ReadProcFigures(pid).RssKb;
    std::this_thread::sleep_for(15s);
    rss = load::ReadProcFigures(pid).RssKb;
    state.counters["rss_15s_MB"] = first / 1024.0;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }
  state.counters["rss_MB"] = rss / 1024.0;
}
BENCHMARK_CAPTURE(BM_IdleProgramMemory, no_ibs, "admin")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_IdleProgramMemory, ibs_5000, "buh")->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace talvenor::client

int main(int argc, char** argv) {
  talvenor::platform::TuneAllocator();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// The hub at the size of a large installation: 10,000 users, 5,000 IBs and 50,000
// assignments in the store of a real talvenor-server on loopback TLS.
//
// - BM_AdminSignIn: an administrator's sign-in, from SignIn to the hub's signedIn (both
//   sign-ins done, every table in the hub), with the growth of this process's memory.
// - BM_UsersReload*: a pushed reload of the users table (10,000 rows), split by thread: the
//   decoding and the copy the poll makes on the network thread, and what the UI thread does
//   (reading the push and swapping the table in).

#include <benchmark/benchmark.h>
#include <signal.h>
#include <soci/soci.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QCoreApplication>

#include <fstream>
#include <regex>
#include <thread>

#include "bench/load/server_child.h"
#include "client/core/data_module.h"
#include "common/codec.h"
#include "platform/allocator.h"
#include "platform/process.h"
#include "server/store/db_pool.h"

namespace talvenor::client {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kUsers = 10000;
constexpr int kBases = 5000;
constexpr int kPerUser = 5;  // assignments per user: 50,000 in all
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

void Fill(const store::TDBSettings& s) {
  store::TDBPool pool(s);
  store::TDBConnection c(pool);
  soci::transaction tr(*c);
  for (int g = 1; g <= 100; ++g) {
    const std::string cap = "Отдел " + std::to_string(g);
    *c << "INSERT INTO GROUPS_USERS (UID, PID, CAPTION) VALUES (:u, :p, :c)", soci::use(g + 1),
        soci::use(g > 10 ? g % 10 + 2 : 0), soci::use(cap);
  }
  for (int g = 1; g <= 200; ++g) {
    const std::string cap = "Филиал " + std::to_string(g);
    *c << "INSERT INTO GROUPS_BASES (UID, PID, CAPTION) VALUES (:u, :p, :c)", soci::use(g + 1),
        soci::use(g > 20 ? g % 20 + 2 : 0), soci::use(cap);
  }
  {
    int uid = 0, pid = 0;
    std::string login, caption, phone, email;
    soci::statement st =
        (c->prepare << "INSERT INTO USERS (UID, PID, LOGIN, CAPTION, PHONE, EMAIL, BORN, "
                       "ROLE_1C, ROLE_CHAT, LAST_ENTER) VALUES (:u, :p, :l, :c, :ph, :e, "
                       "'1985-03-04 00:00:00.000', 1, 1, '2024-05-06 07:08:09.123')",
         soci::use(uid), soci::use(pid), soci::use(login), soci::use(caption), soci::use(phone),
         soci::use(email));
    for (uid = 2; uid <= kUsers; ++uid) {
      pid = uid % 101;
      login = "user" + std::to_string(uid);
      caption = "Сотрудник Номер " + std::to_string(uid);
      phone = "+7 900 " + std::to_string(1000000 + uid);
      email = login + "@example.org";
      st.execute(true);
    }
  }
  {
    int uid = 0, pid = 0, type = 0;
    std::string caption, file, server, ib;
    soci::statement st =
        (c->prepare << "INSERT INTO BASES (UID, PID, CAPTION, TYPE, P1C_FILE_DB, P1C_83_TYPE, "
                       "P1C_8_SERVER, P1C_8_IB, P1C_83_VERSION) VALUES (:u, :p, :c, :t, :f, 1, "
                       ":s, :i, '8.3.24.1467')",
         soci::use(uid), soci::use(pid), soci::use(caption), soci::use(type), soci::use(file),
         soci::use(server), soci::use(ib));
    for (uid = 1; uid <= kBases; ++uid) {
      pid = uid % 201;
      type = 2 + uid % 5;
      caption = "Бухгалтерия предприятия " + std::to_string(uid);
      file = "/srv/1c/base" + std::to_string(uid);
      server = "srv" + std::to_string(uid % 20) + ".corp.local";
      ib = "acc_" + std::to_string(uid);
      st.execute(true);
    }
  }
  {
    int user = 0, base = 0;
    std::string path;
    soci::statement st = (c->prepare << "INSERT INTO USERS_BASES (USER_UID, BASE_UID, LOGIN, "
                                        "PASS, PATH) VALUES (:u, :b, 'Бухгалтер', '', :p)",
                          soci::use(user), soci::use(base), soci::use(path));
    for (user = 1; user <= kUsers; ++user)
      for (int k = 0; k < kPerUser; ++k) {
        base = (user * 7 + k * 997) % kBases + 1;
        path = "Работа\\Отдел " + std::to_string(k) + "\\";
        st.execute(true);
      }
  }
  tr.commit();
}

// The real server in a temporary home with the large store.
struct TBenchServer {
  TBenchServer() {
    load::TServerChildOptions o;
    o.Program = TALVENOR_SERVER_PROGRAM;
    o.Password = kPassword;
    o.Fill = Fill;
    child.Start(o);
    home = child.Home();
    port = child.Port();
  }
  load::TServerChild child;
  fs::path home;
  int port = 0;
};

TBenchServer& Server() {
  static TBenchServer s;
  return s;
}

TDMOptions Options(const fs::path& dir) {
  TDMOptions o;
  o.Config = {dir / "TalvenorHost", {}, {}};
  o.SecretKeyFile = dir / "secret.key";
  o.ClientVersion = "1.0.0.1";
  return o;
}

// A users table as the server sends it, taken from one administrator's sign-in.
const TDataSet& UsersTable() {
  static const TDataSet users = [] {
    const fs::path dir = Server().home / "users-client";
    TDM hub(Options(dir), nullptr, nullptr);
    hub.Settings().Port = std::to_string(Server().port);
    bool done = false;
    QObject::connect(&hub, &TDM::signedIn, [&] { done = true; });
    hub.SignIn("127.0.0.1", "admin", kPassword);
    if (!WaitFor([&] { return done; })) throw std::runtime_error("no sign-in");
    auto lock = hub.Tables().LockUsers();
    TDataSet copy = hub.Tables().Table(TTableId::UsersTable);
    hub.Logout(true);
    WaitFor([&] { return !hub.LoggedIn(); }, 10s);
    return copy;
  }();
  return users;
}

// The growth of this process's memory over its first administrator's sign-in: later hubs
// reuse the heap the earlier ones left, so only the first one shows it.
long g_first_growth = -1;

void BM_AdminSignIn(benchmark::State& state) {
  TBenchServer& server = Server();
  int n = 0;
  size_t rows = 0;
  double tables_ms = 0;
  for (auto _ : state) {
    const fs::path dir = server.home / ("client-" + std::to_string(n++));
    const long before = load::ReadProcFigures(::getpid()).RssKb;
    auto hub = std::make_unique<TDM>(Options(dir), nullptr, nullptr);
    hub->Settings().Port = std::to_string(server.port);
    bool done = false;
    std::chrono::steady_clock::time_point tables_ready;
    QObject::connect(hub.get(), &TDM::signedIn, [&] { done = true; });
    // The assignments are the last table the sign-in reply loads.
    QObject::connect(hub.get(), &TDM::usersBasesChanged,
                     [&] { tables_ready = std::chrono::steady_clock::now(); });
    QObject::connect(hub.get(), &TDM::errorRaised,
                     [&](QString e) { state.SkipWithError(e.toStdString().c_str()); });
    const auto start = std::chrono::steady_clock::now();
    hub->SignIn("127.0.0.1", "admin", kPassword);
    if (!WaitFor([&] { return done; })) state.SkipWithError("no sign-in");
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    tables_ms += std::chrono::duration<double, std::milli>(tables_ready - start).count();
    if (g_first_growth < 0) g_first_growth = load::ReadProcFigures(::getpid()).RssKb - before;
    {
      auto lock = hub->Tables().LockBases();
      rows = hub->Tables().Table(TTableId::UsersBasesTable).RowCount();
    }
    // Signed out, so that the next sign-in is not a second one that waits for the first.
    hub->Logout(true);
    WaitFor([&] { return !hub->LoggedIn(); }, 10s);
    hub.reset();
  }
  state.counters["rss_growth_MB"] = static_cast<double>(g_first_growth) / 1024.0;
  state.counters["tables_ready_ms"] = tables_ms / static_cast<double>(n);
  state.counters["assignments"] = static_cast<double>(rows);
}
BENCHMARK(BM_AdminSignIn)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// The push as it travels: one poll answer with one table reload.
TArray UsersBatch() {
  return TArray{TRecord{{"CMD", 5}, {"table", "USERS"}, {"data", UsersTable()}}};
}

// Network thread: the poll answer decoded from the wire.
void BM_UsersReloadDecode(benchmark::State& state) {
  const std::string wire = Encode(TValue(TRecord{{"data", UsersBatch()}, {"check", TDateTime()}}));
  for (auto _ : state) benchmark::DoNotOptimize(Decode(wire));
  state.counters["wire_MB"] = static_cast<double>(wire.size()) / 1e6;
}
BENCHMARK(BM_UsersReloadDecode)->Unit(benchmark::kMillisecond);

// Network thread: the copy of the batch the poll hands to the UI thread.
void BM_UsersReloadCopy(benchmark::State& state) {
  const TArray batch = UsersBatch();
  for (auto _ : state) benchmark::DoNotOptimize(std::make_shared<TArray>(batch));
}
BENCHMARK(BM_UsersReloadCopy)->Unit(benchmark::kMillisecond);

// UI thread: what the hub does with the batch (its OnBatch: the push read, the table
// swapped in under its lock, the old one freed).
class TSwapTarget : public IPushTarget {
 public:
  explicit TSwapTarget(TClientTables& t) : t_(t) {}
  void OnOnline(const std::string&) override {}
  void OnOffline(const std::string&) override {}
  void OnChat(const std::string&, const std::string&, TDateTime) override {}
  void OnStatus(const std::string&, int32_t) override {}
  void OnRelogin(const std::string&) override {}
  void OnTable(TTableId table, TDataSet data) override { t_.Replace(table, std::move(data)); }
  void OnClearCache() override {}
  void OnHistory(const std::string&, const std::string&, TDataSet) override {}

 private:
  TClientTables& t_;
};

void BM_UsersReloadUiThread(benchmark::State& state) {
  TClientTables tables;
  tables.Replace(TTableId::UsersTable, UsersTable());
  TSwapTarget target(tables);
  for (auto _ : state) {
    state.PauseTiming();
    TArray batch = UsersBatch();
    state.ResumeTiming();
    ReadPushes(std::move(batch), target);
  }
}
BENCHMARK(BM_UsersReloadUiThread)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace talvenor::client

int main(int argc, char** argv) {
  talvenor::platform::TuneAllocator();
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

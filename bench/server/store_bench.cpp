// The store's costs: one password check, logins per second, and pushes per second into the
// queues of 1,000 users from 4 pushing threads while a poller takes the batches.

#include <benchmark/benchmark.h>
#include <soci/soci.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include "server/store/db_pool.h"
#include "server/store/engine.h"
#include "server/store/password.h"
#include "server/store/push_records.h"

namespace talvenor::store {
namespace {

namespace fs = std::filesystem;

constexpr int kUsers = 1000;
constexpr const char* kPassword = "Пароль-для-замера";

// A store with kUsers users, all with the same (default-cost) password hash.
struct TBenchStore {
  TBenchStore() {
    dir = fs::temp_directory_path() / ("talvenor-store-bench-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    TDBSettings s;
    s.Database = (dir / "DB.sqlite").string();
    s.ScriptFolder = TALVENOR_SCRIPT_FOLDER;
    TDBPool(s).CreateDatabase(kPassword);
    pool = std::make_unique<TDBPool>(s);
    const std::string hash = HashPassword(kPassword, TPasswordCost::Default());
    TDBConnection c(*pool);
    soci::transaction tr(*c);
    for (int uid = 2; uid <= kUsers; ++uid) {
      const std::string login = "user" + std::to_string(uid);
      *c << "INSERT INTO USERS (UID, LOGIN, PASS, ROLE_1C, ROLE_CHAT) VALUES (:u, :l, :p, 1, 1)",
          soci::use(uid), soci::use(login), soci::use(hash);
    }
    tr.commit();
  }
  ~TBenchStore() {
    engine.reset();
    pool.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  TEngine& Engine() {
    if (!engine) {
      TEngineOptions o;
      o.ProgramFolder = dir;
      engine = std::make_unique<TEngine>(*pool, o);
    }
    return *engine;
  }
  fs::path dir;
  std::unique_ptr<TDBPool> pool;
  std::unique_ptr<TEngine> engine;
};

TBenchStore& Store() {
  static TBenchStore store;
  return store;
}

void BM_PasswordCheck(benchmark::State& state) {
  const std::string hash = HashPassword(kPassword, TPasswordCost::Default());
  for (auto _ : state)
    benchmark::DoNotOptimize(CheckPassword(hash, kPassword, TPasswordCost::Default()));
}
BENCHMARK(BM_PasswordCheck)->Unit(benchmark::kMillisecond)->UseRealTime()->Threads(1)->Threads(2);

// A whole engine login (store look-up, password check, LAST_ENTER, registration) and the
// logout after it, of a different user each time.
void BM_Login(benchmark::State& state) {
  TEngine& engine = Store().Engine();
  int n = state.thread_index() * 7919;
  for (auto _ : state) {
    const std::string login = "user" + std::to_string(2 + n++ % (kUsers - 1));
    const std::string sid = "sid-" + std::to_string(state.thread_index()) + "-" + std::to_string(n);
    TRecord result;
    TSignIn& sign_in = engine.SignIn();
    sign_in.Complete(sign_in.Check(login, kPassword, "", sid).User, login, sid, result);
    sign_in.Logout(login, sid);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Login)->Unit(benchmark::kMillisecond)->UseRealTime()->Threads(1)->Threads(2);

// 4 threads push chat records to random users while one thread polls every user in turn,
// confirming each batch with its check as a client does.
void BM_PushLoad(benchmark::State& state) {
  TEngine& engine = Store().Engine();
  const int per_thread = static_cast<int>(state.range(0));
  constexpr int kPushers = 4;
  std::vector<std::string> logins;
  for (int uid = 1; uid <= kUsers; ++uid)
    logins.push_back(uid == 1 ? "admin" : "user" + std::to_string(uid));
  const TRecord record = ChatPush(
      "user2", "Добрый день! Отчёт за квартал готов, посмотрите, пожалуйста.", TDateTime::Now());
  int64_t delivered = 0, batches = 0;
  for (auto _ : state) {
    std::atomic<int> running{kPushers};
    std::vector<TDateTime> checks(kUsers);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> pushers;
    for (int t = 0; t < kPushers; ++t)
      pushers.emplace_back([&, t] {
        std::mt19937 rng(t);
        std::uniform_int_distribution<int> pick(0, kUsers - 1);
        for (int i = 0; i < per_thread; ++i) engine.Pushes().Push(logins[pick(rng)], record);
        --running;
      });
    auto poll_all = [&] {
      for (int u = 0; u < kUsers; ++u)
        while (auto b = engine.Pushes().TakePending(logins[u], checks[u])) {
          delivered += static_cast<int64_t>(b->Records.size());
          ++batches;
          checks[u] = b->Check;
        }
    };
    while (running > 0) poll_all();
    for (auto& t : pushers) t.join();
    const double push_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    poll_all();
    state.counters["pushes_per_s"] = kPushers * per_thread / push_seconds;
  }
  state.counters["delivered"] = static_cast<double>(delivered);
  state.counters["batches"] = static_cast<double>(batches);
  if (delivered != int64_t{kPushers} * per_thread * state.iterations())
    state.SkipWithError("not every push was delivered");
}
BENCHMARK(BM_PushLoad)->Arg(25000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace talvenor::store

BENCHMARK_MAIN();

// Parked calls: woken from another thread, timed out, many at once, and dropped cleanly
// when their client or the server goes away.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "tests/net/net_fixture.h"

namespace talvenor::net::test {
namespace {

// A module whose "Wait" parks until woken or timed out, like a long poll.
struct TWaitModule {
  std::shared_ptr<TServerModule> Module = std::make_shared<TServerModule>("/$MSG");
  std::mutex Mu;
  std::vector<TDelayedCallRef> Handles;
  std::atomic<int> Woken{0};

  TWaitModule() {
    Module->Register("Wait", [this](TCallContext& c) -> TValue {
      if (!c.IsRerun()) {
        auto h = c.Park(std::chrono::milliseconds(c.Call().Get("ms").AsInteger()));
        std::lock_guard lock(Mu);
        Handles.push_back(h);
        return TValue("ignored");
      }
      // The re-run is handed back the very handle its park gave out.
      bool same = false;
      {
        std::lock_guard lock(Mu);
        same =
            c.Delayed() && std::find(Handles.begin(), Handles.end(), c.Delayed()) != Handles.end();
      }
      return TValue(TRecord{{"rerun", c.IsRerun()},
                            {"marked", c.Call().Has("$run")},
                            {"woken", Woken.load() > 0},
                            {"same", same}});
    });
    Module->Register("Now", [](TCallContext&) { return TValue("now"); });
  }

  void WakeAll() {
    std::vector<TDelayedCallRef> handles;
    {
      std::lock_guard lock(Mu);
      handles = Handles;
    }
    ++Woken;
    for (auto& h : handles) h->Wake();
  }
};

TEST_F(TNetFixture, ParkedCallIsWokenFromAnotherThreadOrTimesOut) {
  TWaitModule w;
  StartServer(ServerOptions(), w.Module);

  // Times out: runs again unwoken, and knows it is a re-run.
  auto& c1 = NewClient();
  TClientModule m1(c1, "/$MSG");
  auto timed = CallSync(m1, TFunction("Wait", TRecord{{"ms", 100}}));
  ASSERT_TRUE(timed.Ok()) << timed.Error;
  EXPECT_TRUE(timed.Value.AsRecord().Get("rerun").AsBoolean());
  EXPECT_TRUE(timed.Value.AsRecord().Get("marked").AsBoolean());
  EXPECT_FALSE(timed.Value.AsRecord().Get("woken").AsBoolean());
  EXPECT_TRUE(timed.Value.AsRecord().Get("same").AsBoolean());

  // Woken long before its time-out by another thread; a client cannot fake the mark.
  std::promise<TCallResult> done;
  m1.Call(TFunction("Wait", TRecord{{"ms", 60000}, {"$run", true}}),
          [&](const TCallResult& r) { done.set_value(r); });
  ASSERT_TRUE(WaitFor([&] { return w.Module->ParkedCount() == 1; }));
  std::thread([&] { w.WakeAll(); }).join();
  auto f = done.get_future();
  ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
  auto woken = f.get();
  ASSERT_TRUE(woken.Ok()) << woken.Error;
  EXPECT_TRUE(woken.Value.AsRecord().Get("woken").AsBoolean());
  EXPECT_TRUE(woken.Value.AsRecord().Get("same").AsBoolean());
  EXPECT_EQ(w.Module->ParkedCount(), 0u);
  // Waking a finished call does nothing.
  w.WakeAll();
  EXPECT_EQ(CallSync(m1, TFunction("Now")).Value.AsText(), "now");
}

TEST_F(TNetFixture, ThousandParkedCallsOnTwoWorkersAllComplete) {
  TWaitModule w;
  // A thousand TLS handshakes on one client thread take long in a sanitizer build on a busy
  // machine; time-outs made for real clients would only make them start over.
  TServerOptions so = ServerOptions();  // two worker threads
  so.HandshakeTimeout = 300s;
  StartServer(so, w.Module);
  TClientOptions co = ClientOptions();
  co.ConnectTimeout = 300s;
  co.ResponseTimeout = 600s;
  constexpr int kCalls = 1000;
  std::vector<std::unique_ptr<TClientModule>> modules;
  std::atomic<int> ok{0}, failed{0};
  for (int i = 0; i < kCalls; ++i) {
    auto& client = NewClient(co);
    modules.push_back(std::make_unique<TClientModule>(client, "/$MSG"));
    modules.back()->Call(TFunction("Wait", TRecord{{"ms", 120000}}), [&](const TCallResult& r) {
      (r.Ok() && r.Value.AsRecord().Get("woken").AsBoolean() ? ok : failed)++;
    });
  }
  ASSERT_TRUE(WaitFor([&] { return w.Module->ParkedCount() == kCalls; }, 300s))
      << w.Module->ParkedCount();
  // With every call parked the two workers still answer.
  auto& other = NewClient();
  TClientModule probe(other, "/$MSG");
  EXPECT_EQ(CallSync(probe, TFunction("Now")).Value.AsText(), "now");

  w.WakeAll();
  ASSERT_TRUE(WaitFor([&] { return ok.load() + failed.load() == kCalls; }, 300s));
  EXPECT_EQ(ok.load(), kCalls);
}

TEST_F(TNetFixture, ClientGoneOrServerStoppedWhileParked) {
  TWaitModule w;
  int closes = 0;
  std::mutex mu;
  w.Module->OnSessionClose = [&](TSession&) {
    std::lock_guard lock(mu);
    ++closes;
  };
  StartServer(ServerOptions(), w.Module);

  {
    auto client = std::make_unique<THttpClient>(
        client_io_.Executor(), StrandExecutor(events_.Executor()), ClientOptions());
    TClientModule m(*client, "/$MSG");
    m.Call(TFunction("Wait", TRecord{{"ms", 60000}}), [](const TCallResult&) {});
    ASSERT_TRUE(WaitFor([&] { return w.Module->ParkedCount() == 1; }));
  }  // the client goes away while its call is parked
  ASSERT_TRUE(WaitFor([&] { return w.Module->ParkedCount() == 0; }));
  w.WakeAll();  // the dropped call's handle is still safe to wake

  // Stopping the server with a call parked ends it, and closes its session once.
  auto& client = NewClient();
  TClientModule m(client, "/$MSG");
  std::promise<TCallResult> done;
  m.Call(TFunction("Wait", TRecord{{"ms", 60000}}),
         [&](const TCallResult& r) { done.set_value(r); });
  ASSERT_TRUE(WaitFor([&] { return w.Module->ParkedCount() == 1; }));
  const int before = [&] {
    std::lock_guard lock(mu);
    return closes;
  }();
  const size_t open = w.Module->SessionCount();
  server_->Stop();
  EXPECT_EQ(w.Module->ParkedCount(), 0u);
  auto f = done.get_future();
  ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(f.get().Kind, TCallResult::TKind::Aborted);
  w.WakeAll();
  std::lock_guard lock(mu);
  EXPECT_EQ(closes, before + static_cast<int>(open));
  EXPECT_EQ(w.Module->SessionCount(), 0u);
}

// Functions that wait hold workers only: with every worker taken, a function registered for
// the I/O thread is still answered, and a function for the workers waits for one.
TEST_F(TNetFixture, BusyWorkersDoNotHoldUpTheIoThreadsFunctions) {
  auto module = std::make_shared<TServerModule>("/$MSG");
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  std::atomic<int> blocked{0};
  auto let_go = [&] {
    {
      std::lock_guard lock(mu);
      release = true;
    }
    cv.notify_all();
  };
  // Also when an assertion ends the test early: the server's stop waits for its workers.
  struct TLetGo {
    std::function<void()> Fn;
    ~TLetGo() { Fn(); }
  } guard{let_go};
  module->Register("Block", [&](TCallContext&) -> TValue {
    ++blocked;
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return release; });
    return TValue("done");
  });
  module->Register(
      "Ping", [](TCallContext&) { return TValue("pong"); }, TSessionUse::Stateless,
      TRunOn::IoThread);
  module->Register(
      "Slow", [](TCallContext&) { return TValue("slow"); }, TSessionUse::Stateless);
  TServerOptions so = ServerOptions();  // two workers
  so.IoThreads = 1;
  StartServer(so, module);

  std::vector<std::unique_ptr<TClientModule>> blockers;
  std::atomic<int> answered{0};
  for (int i = 0; i < 2; ++i) {
    blockers.push_back(std::make_unique<TClientModule>(NewClient(), "/$MSG"));
    blockers.back()->Call(TFunction("Block"), [&](const TCallResult& r) {
      if (r.Ok() && r.Value.AsText() == "done") ++answered;
    });
  }
  ASSERT_TRUE(WaitFor([&] { return blocked.load() == 2; }));

  TClientModule probe(NewClient(), "/$MSG");
  const auto started = std::chrono::steady_clock::now();
  const TCallResult pong = CallSync(probe, TFunction("Ping"));
  ASSERT_TRUE(pong.Ok()) << pong.Error;
  EXPECT_EQ(pong.Value.AsText(), "pong");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  // A worker function waits its turn and then runs.
  std::promise<TCallResult> slow;
  probe.Call(TFunction("Slow"), [&](const TCallResult& r) { slow.set_value(r); });
  auto f = slow.get_future();
  EXPECT_EQ(f.wait_for(200ms), std::future_status::timeout);
  let_go();
  ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(f.get().Value.AsText(), "slow");
  EXPECT_TRUE(WaitFor([&] { return answered.load() == 2; }));
}

}  // namespace
}  // namespace talvenor::net::test

// Calls that wait under a key: woken by key, forgotten when their park ends for any reason,
// and the two styles' edge cases (a wake with nobody waiting, a second call under a key).

#include <future>

#include "net/waiting_calls.h"
#include "tests/net/net_fixture.h"

namespace talvenor::net::test {
namespace {

// "Wait" parks under its field "key" for "ms"; its answer says how it ended.
struct TKeyedModule {
  explicit TKeyedModule(TWaitingRules rules) : Calls(rules) {
    Module->Register("Wait", [this](TCallContext& c) -> TValue {
      if (c.IsRerun()) return TValue("rerun");
      const std::string key = c.Call().Get("key").AsText();
      if (!Calls.ParkAs(c, key, std::chrono::milliseconds(c.Call().Get("ms").AsInteger())))
        return TValue("at once");
      return TValue("ignored");
    });
  }
  TWaitingCalls Calls;
  std::shared_ptr<TServerModule> Module = std::make_shared<TServerModule>("/$MSG");
};

class WaitingCalls : public TNetFixture {
 protected:
  // Starts "Wait" on a connection of its own; the future has its answer.
  std::future<TCallResult> Wait(const std::string& key, int ms) {
    auto& client = NewClient();
    modules_.push_back(std::make_unique<TClientModule>(client, "/$MSG"));
    auto done = std::make_shared<std::promise<TCallResult>>();
    modules_.back()->Call(TFunction("Wait", TRecord{{"key", key}, {"ms", ms}}),
                          [done](const TCallResult& r) { done->set_value(r); });
    return done->get_future();
  }
  static std::string Answer(std::future<TCallResult>& f) {
    if (f.wait_for(10s) != std::future_status::ready) return "(none)";
    const TCallResult r = f.get();
    return r.Ok() ? r.Value.AsText() : "(failed) " + r.Error;
  }
  void TearDown() override {
    modules_.clear();
    TNetFixture::TearDown();
  }
  std::vector<std::unique_ptr<TClientModule>> modules_;
};

TEST_F(WaitingCalls, WokenByKeyAndForgottenWhenItsParkEnds) {
  TKeyedModule m({});
  StartServer(ServerOptions(), m.Module);

  auto a = Wait("A", 60000);
  auto b = Wait("B", 60000);
  ASSERT_TRUE(WaitFor([&] { return m.Calls.Count() == 2; }));
  EXPECT_FALSE(m.Calls.Wake("C"));
  EXPECT_TRUE(m.Calls.Wake("A"));
  EXPECT_EQ(Answer(a), "rerun");
  EXPECT_FALSE(m.Calls.Waiting("A"));
  EXPECT_TRUE(m.Calls.Waiting("B"));

  // A time-out and a client gone end the park; the key is free again either way.
  auto t = Wait("T", 50);
  EXPECT_EQ(Answer(t), "rerun");
  EXPECT_FALSE(m.Calls.Waiting("T"));
  modules_.clear();
  clients_.clear();
  ASSERT_TRUE(WaitFor([&] { return m.Calls.Count() == 0; }));
  EXPECT_FALSE(m.Calls.Waiting("B"));
  EXPECT_EQ(m.Module->ParkedCount(), 0u);

  // A stopped listener ends them too, and a table that outlives nothing stays safe to use.
  auto s = Wait("S", 60000);
  ASSERT_TRUE(WaitFor([&] { return m.Calls.Waiting("S"); }));
  server_->Stop();
  EXPECT_FALSE(m.Calls.Waiting("S"));
  EXPECT_FALSE(m.Calls.Wake("S"));
}

TEST_F(WaitingCalls, APollLosesAMissedWakeAndLeavesTheReplacedCallParked) {
  TKeyedModule m({});
  StartServer(ServerOptions(), m.Module);

  EXPECT_FALSE(m.Calls.Wake("U"));
  auto first = Wait("U", 1500);
  ASSERT_TRUE(WaitFor([&] { return m.Calls.Waiting("U"); }));  // the missed wake is gone
  auto second = Wait("U", 60000);
  ASSERT_TRUE(WaitFor([&] { return m.Module->ParkedCount() == 2; }));
  EXPECT_EQ(m.Calls.Count(), 1u);
  // The first ends by its time-out and must not take the second's place with it.
  EXPECT_EQ(Answer(first), "rerun");
  EXPECT_TRUE(m.Calls.Waiting("U"));
  EXPECT_TRUE(m.Calls.Wake("U"));
  EXPECT_EQ(Answer(second), "rerun");
}

TEST_F(WaitingCalls, AHeldCallKeepsAMissedWakeAndWakesTheOneItReplaces) {
  TKeyedModule m({.KeepMissedWake = true, .WakeReplaced = true});
  StartServer(ServerOptions(), m.Module);

  EXPECT_FALSE(m.Calls.Wake("U"));
  auto kept = Wait("U", 60000);
  EXPECT_EQ(Answer(kept), "at once");  // the kept wake is used up...
  auto first = Wait("U", 60000);
  ASSERT_TRUE(WaitFor([&] { return m.Calls.Waiting("U"); }));  // ...by that one call

  auto second = Wait("U", 60000);
  EXPECT_EQ(Answer(first), "rerun");
  ASSERT_TRUE(WaitFor([&] { return m.Module->ParkedCount() == 1; }));
  EXPECT_TRUE(m.Calls.Waiting("U"));

  // Release wakes the call; a kept wake goes with ClearWake, and with Release (its owner is
  // gone).
  m.Calls.Release("U");
  EXPECT_EQ(Answer(second), "rerun");
  m.Calls.Wake("U");
  m.Calls.ClearWake("U");
  auto third = Wait("U", 60000);
  ASSERT_TRUE(WaitFor([&] { return m.Calls.Waiting("U"); }));
  EXPECT_TRUE(m.Calls.Wake("U"));
  EXPECT_EQ(Answer(third), "rerun");
  m.Calls.Wake("U");
  m.Calls.Release("U");
  auto fourth = Wait("U", 60000);
  EXPECT_TRUE(WaitFor([&] { return m.Calls.Waiting("U"); }));
  m.Calls.Wake("U");
  EXPECT_EQ(Answer(fourth), "rerun");
}

}  // namespace
}  // namespace talvenor::net::test

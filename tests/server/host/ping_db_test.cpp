#include "server/host/ping_db.h"

#include <gtest/gtest.h>

#include <map>

namespace talvenor {
namespace {

using namespace std::chrono_literals;

TBaseLocation Row(int32_t uid, int32_t type, bool showing) {
  TBaseLocation r;
  r.UID = uid;
  r.TYPE = type;
  r.SHOWING = showing;
  return r;
}

TEST(PingHosts, HostOfEveryKindOfIB) {
  struct Case {
    const char* what;
    TBaseLocation row;
    const char* host;
  };
  auto app = Row(1, 1, true);
  app.COMMANDLINE = "  \\\\FileSrv\\apps\\run.exe ";
  auto app_local = Row(2, 1, true);
  app_local.COMMANDLINE = "C:\\apps\\run.exe";
  auto v77 = Row(3, 2, true);
  v77.P1C_FILE_DB = "\\\\Store";
  auto f81 = Row(4, 4, true);
  f81.P1C_FILE_DB = "\\\\nas\\1c\\trade";
  auto s81 = Row(5, 4, true);
  s81.P1C_80_81_TYPE = 1;
  s81.P1C_8_SERVER = " App1C ";
  s81.P1C_FILE_DB = "\\\\ignored\\x";
  auto f83 = Row(6, 6, true);
  f83.P1C_FILE_DB = "/home/base";
  auto s83port = Row(7, 6, true);
  s83port.P1C_83_TYPE = 1;
  s83port.P1C_8_SERVER = "cluster.local:1541";
  auto w82 = Row(8, 5, true);
  w82.P1C_82_TYPE = 2;
  w82.P1C_8_SERVER = "[fe80::1]:1541";
  auto none = Row(9, 0, true);
  auto v6 = Row(10, 6, true);
  v6.P1C_83_TYPE = 1;
  v6.P1C_8_SERVER = "fe80::2";
  const Case cases[] = {
      {"application on a share", app, "filesrv"},
      {"application on a local disk", app_local, ""},
      {"7.7 share root", v77, "store"},
      {"8.1 file IB", f81, "nas"},
      {"8.1 server IB", s81, "app1c"},
      {"8.3 local file IB", f83, ""},
      {"server with a port", s83port, "cluster.local"},
      {"bracketed IPv6 with a port", w82, "fe80::1"},
      {"no type", none, ""},
      {"bare IPv6", v6, "fe80::2"},
  };
  for (const Case& c : cases) EXPECT_EQ(PingHostOf(c.row), c.host) << c.what;
}

TEST(PingHosts, OneEntryPerHostWhateverItsCase) {
  auto a = Row(1, 3, true);
  a.P1C_FILE_DB = "\\\\SERVER\\a";
  auto b = Row(2, 3, false);
  b.P1C_FILE_DB = "\\\\server\\b";
  auto c = Row(3, 3, true);
  c.P1C_FILE_DB = "D:\\local";
  TPingHostList list;
  for (const auto& r : {a, b, c}) AddToHostList(list, r);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Host, "server");
  EXPECT_EQ(list[0].UIDShow, std::vector<int32_t>{1});
  EXPECT_EQ(list[0].UIDHide, std::vector<int32_t>{2});
}

// Answers from a script: per host, the results of the tries in order (then "no").
class ScriptedPinger : public TPinger {
 public:
  explicit ScriptedPinger(std::map<std::string, std::vector<bool>> script)
      : script_(std::move(script)) {}
  bool PingHost(const std::string& host) override {
    std::lock_guard lock(mu_);
    auto& answers = script_[host];
    ++tries_[host];
    if (answers.empty()) return false;
    const bool a = answers.front();
    answers.erase(answers.begin());
    return a;
  }
  int Tries(const std::string& host) {
    std::lock_guard lock(mu_);
    return tries_[host];
  }

 private:
  std::mutex mu_;
  std::map<std::string, std::vector<bool>> script_;
  std::map<std::string, int> tries_;
};

struct Recorder {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::pair<std::vector<int32_t>, bool>> calls;
  int builds = 0;

  bool WaitCalls(size_t n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 5s, [&] { return calls.size() >= n; });
  }
};

TEST(PingThread, HidesAndShowsByAnswer) {
  Recorder rec;
  auto pinger = std::make_unique<ScriptedPinger>(std::map<std::string, std::vector<bool>>{
      {"up", {false, false, true}},  // answers on the third try
      {"down", {}},
  });
  ScriptedPinger* p = pinger.get();
  TPingDB ping(
      [&](TPingHostList& list) {
        std::lock_guard lock(rec.mu);
        // The first list only; later rounds find nothing left to do.
        if (++rec.builds == 1) list = {{"up", {}, {10, 11}}, {"down", {20}, {}}, {"quiet", {}, {}}};
        rec.cv.notify_all();
      },
      [&](const std::vector<int32_t>& uids, bool showing) {
        std::lock_guard lock(rec.mu);
        rec.calls.emplace_back(uids, showing);
        rec.cv.notify_all();
      },
      std::move(pinger), TPingTiming{5, 1ms});
  ping.StartPing(3600s);
  ASSERT_TRUE(rec.WaitCalls(2));
  {
    // A change asks for a fresh list before the next round.
    std::unique_lock lock(rec.mu);
    EXPECT_TRUE(rec.cv.wait_for(lock, 5s, [&] { return rec.builds >= 2; }));
  }
  ping.StopPing();
  EXPECT_EQ(rec.calls[0], (std::pair<std::vector<int32_t>, bool>{{10, 11}, true}));
  EXPECT_EQ(rec.calls[1], (std::pair<std::vector<int32_t>, bool>{{20}, false}));
  EXPECT_EQ(p->Tries("up"), 3);  // stopped trying once it answered
  EXPECT_EQ(p->Tries("down"), 5);
}

TEST(PingThread, StopEndsALongSleepAtOnce) {
  std::atomic<int> builds = 0;
  TPingDB ping([&](TPingHostList&) { ++builds; }, [](const std::vector<int32_t>&, bool) {},
               std::make_unique<ScriptedPinger>(std::map<std::string, std::vector<bool>>{}));
  ping.StartPing(3600s);
  while (builds == 0) std::this_thread::sleep_for(1ms);
  const auto start = std::chrono::steady_clock::now();
  ping.StopPing();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_FALSE(ping.Running());
}

TEST(PingThread, BuilderFailureKeepsTheOldList) {
  Recorder rec;
  std::atomic<int> builds = 0;
  TPingDB ping(
      [&](TPingHostList& list) {
        if (++builds > 1) throw std::runtime_error("store away");
        list = {{"down", {5}, {}}};
      },
      [&](const std::vector<int32_t>& uids, bool showing) {
        std::lock_guard lock(rec.mu);
        rec.calls.emplace_back(uids, showing);
        rec.cv.notify_all();
      },
      std::make_unique<ScriptedPinger>(std::map<std::string, std::vector<bool>>{}),
      TPingTiming{1, 1ms});
  ping.StartPing(3600s);
  ASSERT_TRUE(rec.WaitCalls(2));  // the failed rebuild left "down" in the list
  ping.StopPing();
}

TEST(IcmpPing, LoopbackAnswersAndUnknownNamesDoNot) {
  if (auto why = TIcmpPinger::Unavailable()) GTEST_SKIP() << "no raw sockets here: " << *why;
  TIcmpPinger pinger(std::chrono::milliseconds(1000));
  EXPECT_TRUE(pinger.PingHost("127.0.0.1"));
  EXPECT_FALSE(pinger.PingHost("no-such-host.invalid"));
}

}  // namespace
}  // namespace talvenor

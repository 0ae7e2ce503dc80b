// The lock watch over real processes: `sleep` stands in for 1C.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <thread>

#include <QLocale>

#include "client/core/lock_watch.h"
#include "platform/process.h"

namespace talvenor::client {
namespace {

using namespace std::chrono_literals;

struct TRecordingAlerts : IAlerts {
  std::vector<std::pair<std::string, std::string>> Shown;
  void ShowAlert(const std::string& c, const std::string& t) override { Shown.emplace_back(c, t); }
  void ShowAlertChat(const std::string& c, const std::string& t, const std::string&) override {
    Shown.emplace_back(c, t);
  }
};

const TDateTime kNow = TDateTime::FromParts(2026, 3, 2, 12, 0, 0, 500);

TValue At(int64_t seconds) {
  return TValue(kNow.AddMs(seconds * 1000));
}

class LockWatch : public ::testing::Test {
 protected:
  void TearDown() override {
    for (pid_t p : started_) {
      ::kill(p, SIGKILL);
      ::waitpid(p, nullptr, 0);
    }
  }

  // A stand-in for a 1C session of IB `base`, started in Enterprise mode (`need_lock`) or not.
  pid_t Start(int32_t base, bool need_lock, const char* script = "exec sleep 30") {
    const pid_t pid = platform::StartProgram({"sh", "-c", script}, "/dev/null");
    started_.push_back(pid);
    TRunCommand c;
    c.Handle = pid;
    c.BASE_UID = base;
    c.NeedLock = need_lock;
    c.CommandLine = "1cv8 ENTERPRISE";
    EXPECT_TRUE(list_.Add(c));
    return pid;
  }

  // One IB row of the user's own table, locked from `start` to `end` (null: not set).
  void Lock(int32_t base, TValue start, TValue end, const char* text = "", bool locked = true) {
    TDataSet d;
    d.AddField("PKEY", TValueKind::Integer);
    d.AddField("BASE_UID", TValueKind::Integer);
    d.AddField("CAPTION", TValueKind::Text);
    d.AddField("LOCKED", TValueKind::Boolean);
    d.AddField("LOCKED_DATE", TValueKind::DateTime);
    d.AddField("LOCKED_DATE_END", TValueKind::DateTime);
    d.AddField("LOCKED_TEXT", TValueKind::Text);
    d.Append({1, 99, "Free", false, nullptr, nullptr, ""});
    d.Append({2, base, "Торговля", locked, std::move(start), std::move(end), text});
    tables_.Replace(TTableId::Bases1CTable, std::move(d));
  }

  void Pass() { watch_.Pass(kNow); }

  static bool Gone(pid_t pid) {
    for (int i = 0; i < 500; ++i) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid || ::kill(pid, 0) != 0) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  std::vector<pid_t> started_;
  TProcessList list_{5s};
  TClientTables tables_;
  TRecordingAlerts alerts_;
  TLockWatch watch_{list_, tables_, alerts_, [](TDateTime t) { return t.ToString(); }};
};

TEST_F(LockWatch, LockInForceClosesEveryEnterpriseSessionOfTheIB) {
  const pid_t a = Start(7, true);
  const pid_t b = Start(7, true);
  const pid_t configurator = Start(7, false);
  const pid_t other = Start(8, true);
  Lock(7, nullptr, nullptr);  // no start and no end: in force at once
  Pass();
  EXPECT_EQ(alerts_.Shown.size(), 2u);
  for (const auto& [caption, body] : alerts_.Shown) {
    EXPECT_EQ(caption, "Завершение работы...");
    EXPECT_EQ(body, "Торговля\r\nИнформационная база заблокирована");
  }
  ASSERT_EQ(list_.size(), 2u);
  EXPECT_TRUE(Gone(a));
  EXPECT_TRUE(Gone(b));
  list_.Sweep();
  EXPECT_EQ(list_.Closing(), 0u);
  // The Configurator session and the other IB's session stay, now and at the next pass.
  alerts_.Shown.clear();
  Pass();
  EXPECT_TRUE(alerts_.Shown.empty());
  ASSERT_EQ(list_.size(), 2u);
  EXPECT_EQ(::kill(configurator, 0), 0);
  EXPECT_EQ(::kill(other, 0), 0);
}

TEST_F(LockWatch, WarningsAndTheirWindows) {
  struct {
    const char* name;
    TValue start, end;
    const char* text;
    std::string caption;  // empty: no alert
    std::string body;
  } cases[] = {
      {"start in 45 s", At(45), nullptr, "Обновление", "До закрытия 45 сек.",
       "Торговля\r\nОбновление\r\n\r\nНачало блокировки: " + At(45).AsDateTime().ToString()},
      {"start in 60 s", At(60), nullptr, "", "До закрытия 60 сек.",
       "Торговля\r\nИнформационная база будет заблокирована\r\n\r\nНачало блокировки: " +
           At(60).AsDateTime().ToString()},
      {"start in 61 s", At(61), nullptr, "", "", ""},
      {"start in 295 s", At(295), nullptr, "", "", ""},
      {"start in 298 s", At(298), nullptr, "", "До закрытия 5 минут",
       "Торговля\r\nИнформационная база будет заблокирована\r\n\r\nНачало блокировки: " +
           At(298).AsDateTime().ToString()},
      {"start in 300 s", At(300), nullptr, "", "До закрытия 5 минут",
       "Торговля\r\nИнформационная база будет заблокирована\r\n\r\nНачало блокировки: " +
           At(300).AsDateTime().ToString()},
      {"start in 301 s", At(301), nullptr, "", "", ""},
      {"ended an hour ago", At(-7200), At(-3600), "", "", ""},
      {"ended, started 30 s ago", At(-30), At(-1), "", "До закрытия 30 сек.",
       "Торговля\r\nИнформационная база будет заблокирована\r\n\r\nНачало блокировки: " +
           At(-30).AsDateTime().ToString()},
      {"zero dates count as none", TValue(TDateTime()), TValue(TDateTime()), "",
       "Завершение работы...", "Торговля\r\nИнформационная база заблокирована"},
      {"in force with an end", At(-10), At(3600), "Закрыто", "Завершение работы...",
       "Торговля\r\nЗакрыто\r\n\r\nВремя окончания блокировки: " +
           At(3600).AsDateTime().ToString()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    alerts_.Shown.clear();
    const pid_t pid = Start(7, true);
    const pid_t configurator = Start(7, false);
    Lock(7, c.start, c.end, c.text);
    Pass();
    if (c.caption.empty()) {
      EXPECT_TRUE(alerts_.Shown.empty());
    } else {
      ASSERT_EQ(alerts_.Shown.size(), 1u);
      EXPECT_EQ(alerts_.Shown[0].first, c.caption);
      EXPECT_EQ(alerts_.Shown[0].second, c.body);
    }
    const bool closed = c.caption == "Завершение работы...";
    if (closed)
      EXPECT_TRUE(Gone(pid));
    else
      EXPECT_EQ(::kill(pid, 0), 0);
    EXPECT_EQ(::kill(configurator, 0), 0);
    ::kill(pid, SIGKILL);
    ::kill(configurator, SIGKILL);
    list_.Sweep();
    for (int i = 0; i < 500 && list_.size() + list_.Closing() > 0; ++i) {
      std::this_thread::sleep_for(10ms);
      list_.Sweep();
    }
  }
}

TEST_F(LockWatch, UnlockedRowsAndClosedTableDoNothing) {
  const pid_t pid = Start(7, true);
  watch_.Pass(kNow);  // no table yet (a user without the 1C right)
  Lock(7, nullptr, nullptr, "", /*locked=*/false);
  Pass();
  EXPECT_TRUE(alerts_.Shown.empty());
  EXPECT_EQ(::kill(pid, 0), 0);
  // A program that ended by itself is dropped by the next sweep.
  ::kill(pid, SIGKILL);
  ASSERT_TRUE(Gone(pid));
  Pass();
  EXPECT_EQ(list_.size(), 0u);
}

TEST_F(LockWatch, ProgramThatIgnoresTheRequestIsKilledAfterTheGrace) {
  const pid_t stubborn = Start(7, true, "trap '' TERM; exec sleep 30");
  Lock(7, nullptr, nullptr);
  Pass();
  ASSERT_EQ(list_.Closing(), 1u);
  list_.Sweep(std::chrono::steady_clock::now());  // within the grace: still there
  EXPECT_EQ(::kill(stubborn, 0), 0);
  list_.Sweep(std::chrono::steady_clock::now() + 6s);
  EXPECT_TRUE(Gone(stubborn));
}

// Times are written the way the interface speaks, whatever the desktop's own locale: an
// English or "C" desktop must not put English month names into Russian texts.
TEST(LockTime, WrittenInTheInterfacesLocaleWhateverTheDesktops) {
  const QLocale before;
  for (const QLocale desktop : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates)}) {
    QLocale::setDefault(desktop);
    EXPECT_EQ(FormatLockTime(TDateTime::FromParts(2024, 3, 1, 10, 15, 30)), "01.03.2024 10:15:30");
  }
  QLocale::setDefault(before);
}

}  // namespace
}  // namespace talvenor::client

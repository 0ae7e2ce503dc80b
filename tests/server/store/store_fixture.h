#pragma once
// A fresh SQLite store in a temporary folder per test, made from the shipped script.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "net/delayed_call.h"
#include "server/store/db_pool.h"

namespace talvenor::store::testing {

namespace fs = std::filesystem;

inline constexpr const char* kAdminPassword = "Первый-Pass1";

class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() / (std::string("talvenor-store-") + info->test_suite_name() +
                                        "-" + info->name() + "-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

class StoreFixture : public TempFolder {
 protected:
  TDBSettings SqliteSettings() const {
    TDBSettings s;
    s.Type = dbtSQLite;
    s.Database = (dir_ / "DB.sqlite").string();
    s.ScriptFolder = TALVENOR_SCRIPT_FOLDER;
    return s;
  }
  // Creates the store and returns a pool on it.
  std::unique_ptr<TDBPool> MakeStore(const TDBSettings& settings) {
    TDBPool(settings).CreateDatabase(kAdminPassword, TPasswordCost::Cheap());
    return std::make_unique<TDBPool>(settings);
  }
};

// Records its wake-ups; can run something when woken, as the real one re-runs its call.
class FakeCall : public net::TDelayedCall {
 public:
  void Wake() override {
    ++wakes;
    if (on_wake) on_wake();
  }
  std::atomic<int> wakes{0};
  std::function<void()> on_wake;
};

// Collects the lines that the engine logs.
struct LogLines {
  void operator()(std::string_view text) {
    std::lock_guard lock(mu);
    lines.emplace_back(text);
  }
  bool Has(std::string_view part) {
    std::lock_guard lock(mu);
    for (const auto& l : lines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  std::mutex mu;
  std::vector<std::string> lines;
};

}  // namespace talvenor::store::testing

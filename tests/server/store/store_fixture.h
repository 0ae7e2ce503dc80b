#pragma once
// A fresh store per test, made from the shipped script: SQLite in a temporary folder, or,
// when TALVENOR_TEST_PG names the information file of a test cluster
// (tests/fixtures/pg-test-cluster), a new database in that PostgreSQL cluster.

#include <gtest/gtest.h>
#include <soci/soci.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "net/delayed_call.h"
#include "server/store/db_connect.h"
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

// The test cluster named by TALVENOR_TEST_PG, if any: its socket folder and port.
struct TTestCluster {
  std::string Folder;
  std::string Port;
  static std::optional<TTestCluster> FromEnvironment() {
    const char* info = std::getenv("TALVENOR_TEST_PG");
    if (!info || !*info) return std::nullopt;
    TTestCluster c;
    std::ifstream in(info);
    if (!(in >> c.Folder >> c.Port)) throw std::runtime_error(std::string("no test cluster in ") + info);
    return c;
  }
  TDBSettings Settings(const std::string& database) const {
    TDBSettings s;
    s.Type = dbtPostgreSQL;
    s.Server = Folder + ":" + Port;
    s.Database = database;
    s.UserName = "talvenor";
    s.ScriptFolder = TALVENOR_SCRIPT_FOLDER;
    return s;
  }
  // Runs one statement in the cluster's maintenance database.
  void Admin(const std::string& statement) const {
    *OpenSession(Settings("postgres"), TOpenMode::Existing) << statement;
  }
};

// A database of its own in the test cluster, dropped with every connection to it at the end.
class TTestDatabase {
 public:
  TTestDatabase(const TTestCluster& cluster, const std::string& name)
      : cluster_(cluster), name_(name) {
    cluster_.Admin("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
    cluster_.Admin("CREATE DATABASE " + name_);
  }
  ~TTestDatabase() {
    try {
      cluster_.Admin("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
    } catch (const std::exception&) {
      // The cluster went first; its folder goes with it.
    }
  }
  TDBSettings Settings() const { return cluster_.Settings(name_); }

 private:
  TTestCluster cluster_;
  std::string name_;
};

class StoreFixture : public TempFolder {
 protected:
  void TearDown() override {
    databases_.clear();
    TempFolder::TearDown();
  }
  // The store kind the run is for: SQLite in the test's folder, or a new PostgreSQL database.
  TDBSettings TestStoreSettings() {
    const std::optional<TTestCluster> cluster = TTestCluster::FromEnvironment();
    if (!cluster) return SqliteSettings();
    const std::string name = "talvenor_" + std::to_string(::getpid()) + "_" +
                             std::to_string(databases_.size());
    databases_.push_back(std::make_unique<TTestDatabase>(*cluster, name));
    return databases_.back()->Settings();
  }
  static bool OnPostgres() { return TTestCluster::FromEnvironment().has_value(); }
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

 private:
  std::vector<std::unique_ptr<TTestDatabase>> databases_;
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

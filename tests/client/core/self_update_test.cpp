// Self-update with real files and a real script: a signed newer program takes the place of
// the running one and starts; anything not signed by the running program's key, or not newer
// than it by the version inside the file, is refused.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <thread>

#include "client/core/self_update.h"
#include "common/program_signature.h"
#include "common/program_version.h"
#include "platform/process.h"

namespace talvenor::client {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void Spit(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
  fs::permissions(p, fs::perms::owner_all, fs::perm_options::add);
}

class SelfUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ =
        fs::temp_directory_path() / ("talvenor-update-" + std::to_string(std::random_device()()));
    // Paths with blanks and quotes: the script quotes every path.
    app_ = root_ / "app dir 'x' $y";
    config_ = root_ / "config";
    fs::create_directories(app_);
    fs::create_directories(config_);
    fs::permissions(config_, fs::perms::owner_all, fs::perm_options::replace);
    probe_ = Slurp(fs::path(TALVENOR_BINARY_DIR) / "tests" / "client" / "core" / "update_probe");
    ASSERT_FALSE(probe_.empty());
    key_ = MakeSigningKey();
    // The running program: the probe, signed.
    old_ = Signed(probe_, key_);
    Spit(app_ / "talvenor-host", old_);
    running_ = platform::StartProgram({"sleep", "60"}, "/dev/null");
    // The probe carries this build's version.
    target_ = {config_, app_ / "talvenor-host", running_, std::chrono::seconds(60), "0.9.0.0"};
  }
  void TearDown() override {
    EndRunning();
    if (script_ > 0) ::waitpid(script_, nullptr, 0);
    fs::remove_all(root_);
  }

  static std::string Signed(std::string bytes, const TSigningKey& k) {
    return bytes + SignatureTrailer(bytes, k);
  }
  void EndRunning() {
    if (running_ <= 0) return;
    ::kill(running_, SIGTERM);
    ::waitpid(running_, nullptr, 0);  // reaped, so the script sees it gone
    running_ = -1;
  }
  // Waits (bounded) for the script to end; its exit code.
  int ScriptEnds() {
    int status = 0;
    ::waitpid(script_, &status, 0);
    script_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string WaitForProbe() {
    for (int i = 0; i < 1000; ++i) {
      const std::string ran = Slurp(app_ / "probe.ran");
      if (!ran.empty()) return ran;
      std::this_thread::sleep_for(10ms);
    }
    return {};
  }

  fs::path root_, app_, config_;
  std::string probe_, old_;
  TSigningKey key_;
  pid_t running_ = -1, script_ = -1;
  TUpdateTarget target_;
};

TEST_F(SelfUpdate, SignedNewerProgramReplacesTheRunningOneAndStarts) {
  const std::string newer = Signed(probe_ + std::string("\0newer", 6), key_);
  Spit(config_ / "talvenor-host", "a stale copy of an earlier update");
  script_ = InstallUpdate(newer, target_);
  EXPECT_EQ(Slurp(config_ / "talvenor-host"), newer);
  EXPECT_EQ(Slurp(app_ / "talvenor-host"), old_);  // not before the program has ended
  EndRunning();
  EXPECT_EQ(ScriptEnds(), 0) << Slurp(config_ / kUpdateLogName);
  EXPECT_EQ(Slurp(app_ / "talvenor-host"), newer);
  EXPECT_EQ(WaitForProbe(), "ran\n");  // started without switches
  EXPECT_EQ(TakeUpdateFailure(config_), std::nullopt);
}

TEST_F(SelfUpdate, RefusesWhatTheRunningProgramsKeyDidNotSign) {
  const std::string newer = probe_ + std::string("\0newer", 6);
  const std::string good = Signed(newer, key_);
  struct {
    const char* name;
    std::string bytes;
    const char* says;
  } cases[] = {
      {"signed by another key", Signed(newer, MakeSigningKey()), "другим ключом"},
      {"unsigned", newer, "не найдена"},
      {"truncated", good.substr(0, good.size() - 10), "не найдена"},
      {"body cut short", good.substr(0, 1000) + good.substr(good.size() - kSignatureTrailerBytes),
       "не совпадает"},
      {"signed, but no version inside", Signed("#!/bin/sh\necho ran\n", key_), "не указана"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      InstallUpdate(c.bytes, target_);
      ADD_FAILURE() << "installed";
    } catch (const TUpdateError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
    EXPECT_EQ(Slurp(app_ / "talvenor-host"), old_);
    EXPECT_FALSE(fs::exists(config_ / "talvenor-host"));
    EXPECT_FALSE(fs::exists(config_ / kUpdateScriptName));
  }

  // A release of the same key that is not newer than the running one (an old one put back by
  // the server) is refused: the version inside the signed file counts.
  for (const std::string& current : {std::string(ProductVersion()), std::string("99.0.0.0")}) {
    SCOPED_TRACE(current);
    target_.CurrentVersion = current;
    try {
      InstallUpdate(good, target_);
      ADD_FAILURE() << "installed";
    } catch (const TUpdateError& e) {
      EXPECT_NE(std::string(e.what()).find("не новее"), std::string::npos) << e.what();
    }
    EXPECT_EQ(Slurp(app_ / "talvenor-host"), old_);
    EXPECT_FALSE(fs::exists(config_ / "talvenor-host"));
  }
  target_.CurrentVersion = "0.9.0.0";

  // A running program without a signature trusts no update at all.
  Spit(app_ / "talvenor-host", probe_);
  EXPECT_THROW(InstallUpdate(good, target_), TUpdateError);
  EXPECT_EQ(Slurp(app_ / "talvenor-host"), probe_);
}

TEST_F(SelfUpdate, AFailedSwapIsReportedAndTheOldProgramComesBack) {
  // The running program does not end within the script's wait.
  target_.WaitForEnd = 1s;
  script_ = InstallUpdate(Signed(probe_ + "x", key_), target_);
  EXPECT_EQ(ScriptEnds(), 1);
  EXPECT_EQ(Slurp(app_ / "talvenor-host"), old_);
  EXPECT_EQ(WaitForProbe(), "ran -startwaiting\n");
  const auto failure = TakeUpdateFailure(config_);
  ASSERT_TRUE(failure);
  EXPECT_EQ(*failure, "Обновление не установлено: программа не завершилась.");
  EXPECT_EQ(TakeUpdateFailure(config_), std::nullopt);  // reported once
}

// Whether the program may download and replace itself, by where it lies and who may
// write it; as root too, whose power to write anything must not make a packaged program
// replace itself.
TEST_F(SelfUpdate, OnlyTheUsersOwnWritableCopyOutsideUsrReplacesItself) {
  const fs::path own = app_ / "talvenor-host";
  struct TCase {
    const char* name;
    fs::perms file, folder;
    bool other_owner;
    bool replace;
  } cases[] = {
      {"the user's own copy", fs::perms::owner_all, fs::perms::owner_all, false, true},
      {"a read-only file", fs::perms::owner_read | fs::perms::owner_exec, fs::perms::owner_all,
       false, false},
      {"a read-only folder", fs::perms::owner_all, fs::perms::owner_read | fs::perms::owner_exec,
       false, false},
      {"another owner's file", fs::perms::owner_all, fs::perms::owner_all, true, false},
  };
  for (const TCase& c : cases) {
    if (c.other_owner && ::geteuid() != 0) continue;  // only root can give a file away
    fs::permissions(app_, fs::perms::owner_all);
    fs::permissions(own, c.file);
    if (::chown(own.c_str(), c.other_owner ? 4321 : ::geteuid(), static_cast<gid_t>(-1)) != 0)
      FAIL() << c.name;
    fs::permissions(app_, c.folder);
    EXPECT_EQ(CanReplaceProgram(own), c.replace) << c.name;
  }
  fs::permissions(app_, fs::perms::owner_all);
  (void)::chown(own.c_str(), ::geteuid(), static_cast<gid_t>(-1));
  EXPECT_FALSE(CanReplaceProgram("/usr/lib/x86_64-linux-gnu/talvenor/talvenor-host"));
  EXPECT_FALSE(CanReplaceProgram({}));
}

TEST(PackageUpdate, TheUserIsToldOncePerNewerVersion) {
  struct TCase {
    const char* current;
    const char* on_server;
    const char* told;
    bool tell;
  } cases[] = {
      {"1.0.0.1", "1.0.0.2", "", true},
      {"1.0.0.1", "1.0.0.2", "1.0.0.2", false},  // told already
      {"1.0.0.1", "1.0.1.0", "1.0.0.2", true},   // a newer one since
      {"1.0.0.2", "1.0.0.2", "", false},         // the same version
      {"1.0.0.3", "1.0.0.2", "", false},         // older on the server
      {"1.0.0.1", "", "", false},
  };
  for (const TCase& c : cases) {
    const auto notice = PackageUpdateNotice(c.current, c.on_server, c.told);
    ASSERT_EQ(notice.has_value(), c.tell) << c.current << " " << c.on_server << " " << c.told;
    if (notice) EXPECT_NE(notice->find(c.on_server), std::string::npos) << *notice;
  }
}

}  // namespace
}  // namespace talvenor::client

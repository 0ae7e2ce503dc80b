#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/event_log.h"
#include "common/ini_file.h"
#include "common/private_folder.h"
#include "common/secret.h"

namespace talvenor {
namespace {

namespace fs = std::filesystem;

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("talvenor-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }
  static std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  fs::path dir_;
};

using IniFile = TempDir;
using Secrets = TempDir;
using EventLog = TempDir;

TEST_F(IniFile, RoundTripKeepsCyrillicOrderAndComments) {
  const fs::path p = dir_ / "ConfigHost.ini";
  {
    std::ofstream out(p);
    out << "; настройки\n[Сервер]\nАдрес=сервер.пример\nПорт=11064\n[Settings]\nUseLog=1\n";
  }
  TIniFile ini(p);
  EXPECT_EQ(ini.ReadString("Сервер", "Адрес"), "сервер.пример");
  EXPECT_EQ(ini.ReadInteger("Сервер", "Порт", 1), 11064);
  EXPECT_EQ(ini.ReadInteger("Сервер", "Адрес", 7), 7);  // not a number: the default
  EXPECT_TRUE(ini.ReadBool("settings", "uselog"));      // ASCII names without regard to case
  EXPECT_FALSE(ini.ReadBool("Settings", "Missing"));
  EXPECT_EQ(ini.ReadString("Нет", "Ключа", "по умолчанию"), "по умолчанию");

  ini.WriteString("Сервер", "Имя базы", "Бухгалтерия \"главная\"");
  ini.WriteBool("Settings", "AutoRegUsers", true);
  ini.WriteFloat("Settings", "Scale", 1.25);
  ini.UpdateFile();

  const std::string text = Slurp(p);
  EXPECT_NE(text.find("; настройки"), std::string::npos);
  EXPECT_LT(text.find("[Сервер]"), text.find("[Settings]"));
  TIniFile again(p);
  EXPECT_EQ(again.ReadString("Сервер", "Имя базы"), "Бухгалтерия \"главная\"");
  EXPECT_TRUE(again.ReadBool("Settings", "AutoRegUsers"));
  EXPECT_DOUBLE_EQ(again.ReadFloat("Settings", "Scale"), 1.25);
  EXPECT_EQ(again.Sections(), (std::vector<std::string>{"Сервер", "Settings"}));
  EXPECT_EQ(again.Keys("Сервер"), (std::vector<std::string>{"Адрес", "Порт", "Имя базы"}));
  again.EraseSection("Сервер");
  EXPECT_FALSE(again.SectionExists("Сервер"));
}

TEST_F(Secrets, SealOpenAndTamper) {
  const TSecretBox box(dir_ / "keys" / "secret.key");
  const std::string sealed = box.Protect("пароль-1");
  EXPECT_TRUE(TSecretBox::IsProtected(sealed));
  EXPECT_EQ(sealed.find("пароль"), std::string::npos);
  EXPECT_NE(box.Protect("пароль-1"), sealed);  // a fresh nonce every time
  EXPECT_EQ(box.Unprotect(sealed), "пароль-1");
  EXPECT_EQ(box.Unprotect("plain-from-old-file"), "plain-from-old-file");
  EXPECT_EQ(fs::status(box.KeyFile()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  std::string tampered = sealed;
  tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == 'A' ? 'B' : 'A';
  EXPECT_THROW(box.Unprotect(tampered), TSecretError);
  EXPECT_THROW(box.Unprotect("tvs1:!!!"), TSecretError);
  const TSecretBox other(dir_ / "other.key");
  EXPECT_THROW(other.Unprotect(sealed), TSecretError);

  TIniFile ini(dir_ / "ConfigServer.ini");
  ini.WriteSecret("DB", "Password", "s3cret", box);
  ini.UpdateFile();
  EXPECT_EQ(Slurp(ini.Path()).find("s3cret"), std::string::npos);
  EXPECT_EQ(TIniFile(ini.Path()).ReadSecret("DB", "Password", box), "s3cret");
}

TEST_F(EventLog, LineFormatAndDailyFile) {
  TEventLog log(dir_, "talvenor-server");
  log.Log("before start");  // dropped
  log.Start();
  ASSERT_TRUE(log.Started());
  log.Log("Listen start...");
  log.Log("Вход admin");
  const fs::path file = log.TodayFile();
  log.Stop();
  log.Log("after stop");  // dropped

  EXPECT_EQ(file.parent_path(), dir_ / "LOG");
  const std::string name = file.filename().string();
  EXPECT_TRUE(name.starts_with("talvenor-server.")) << name;
  EXPECT_TRUE(name.ends_with(".log")) << name;
  EXPECT_EQ(name.size(), std::string("talvenor-server.yyyy_mm_dd.log").size());
  EXPECT_EQ(name[20], '_');

  const std::string text = Slurp(file);
  // "yyyy-mm-dd hh:nn:ss.zzz; Listen start...\r\n"
  ASSERT_GE(text.size(), 25u);
  EXPECT_EQ(text.substr(23, 2), "; ");
  EXPECT_EQ(text[4], '-');
  EXPECT_EQ(text[19], '.');
  EXPECT_NE(text.find("; Listen start...\r\n"), std::string::npos);
  EXPECT_NE(text.find("; Вход admin\r\n"), std::string::npos);
  EXPECT_EQ(text.find("before start"), std::string::npos);
  EXPECT_EQ(text.find("after stop"), std::string::npos);
}

// Sets an environment variable (or removes it, for null) and the umask for one test.
class TEnvironment {
 public:
  TEnvironment(const char* name, const char* value, mode_t mask)
      : name_(name), old_mask_(::umask(mask)) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~TEnvironment() {
    had_ ? ::setenv(name_, old_.c_str(), 1) : ::unsetenv(name_);
    ::umask(old_mask_);
  }

 private:
  const char* name_;
  mode_t old_mask_;
  bool had_ = false;
  std::string old_;
};

fs::perms Mode(const fs::path& p) {
  return fs::symlink_status(p).permissions() & fs::perms::mask;
}

// Where the log folder cannot be made, the log goes to this user's private folder in the
// temporary folder: made 0700 even under umask 000, and never one somebody else made.
TEST_F(EventLog, FallsBackToAPrivateTemporaryFolder) {
  std::ofstream(dir_ / "LOG") << "a file where the folder should be";
  const std::string mine = "talvenor-" + std::to_string(::geteuid());
  fs::create_directories(dir_ / "tmp");
  fs::path file;
  {
    TEnvironment env("TMPDIR", (dir_ / "tmp").c_str(), 0);
    TEventLog log(dir_, "talvenor-test-fallback");
    log.Start();
    EXPECT_EQ(log.Folder(), dir_ / "tmp" / mine / "LOG");
    log.Log("fallback line");
    file = log.TodayFile();
    log.Stop();
  }
  EXPECT_NE(Slurp(file).find("; fallback line\r\n"), std::string::npos);
  EXPECT_EQ(Mode(dir_ / "tmp" / mine), fs::perms::owner_all);
  EXPECT_EQ(Mode(dir_ / "tmp" / mine / "LOG"), fs::perms::owner_all);

  const struct {
    const char* Name;
    fs::perms Mode;
    bool Link;
  } planted[] = {
      {"open to all", fs::perms::all, false},
      {"readable by the group", fs::perms::owner_all | fs::perms::group_read, false},
      {"a link to a private folder", fs::perms::owner_all, true},
  };
  for (const auto& c : planted) {
    SCOPED_TRACE(c.Name);
    const fs::path shared = dir_ / ("shared-" + std::to_string(&c - planted));
    fs::create_directories(shared / "target");
    if (c.Link) {
      fs::create_directory_symlink(shared / "target", shared / mine);
    } else {
      fs::create_directory(shared / mine);
    }
    fs::permissions(shared / (c.Link ? "target" : mine), c.Mode);
    TEnvironment env("TMPDIR", shared.c_str(), 0);
    std::error_code ec;
    EXPECT_EQ(PrivateTempFolder(ec), fs::path());
    EXPECT_TRUE(ec);
    TEventLog log(dir_, "talvenor-test-fallback");
    log.Start();
    EXPECT_FALSE(log.Started());
    EXPECT_FALSE(fs::exists(shared / mine / "LOG"));
  }
}

// The key that seals stored passwords is 0600 in a 0700 folder from the first moment, whatever
// the umask; without a home it goes to the private temporary folder, not a shared one.
TEST_F(Secrets, KeyFileIsPrivateUnderAnyUmask) {
  {
    TEnvironment env("TMPDIR", dir_.c_str(), 0);
    const TSecretBox box(dir_ / "keys" / "secret.key");
    box.Protect("x");
    EXPECT_EQ(Mode(dir_ / "keys"), fs::perms::owner_all);
    EXPECT_EQ(Mode(box.KeyFile()), fs::perms::owner_read | fs::perms::owner_write);
  }
  TEnvironment tmp("TMPDIR", dir_.c_str(), 022);
  TEnvironment xdg("XDG_CONFIG_HOME", nullptr, 022);
  TEnvironment home("HOME", nullptr, 022);
  EXPECT_EQ(TSecretBox::DefaultKeyFile(),
            dir_ / ("talvenor-" + std::to_string(::geteuid())) / "talvenor" / "secret.key");
}

}  // namespace
}  // namespace talvenor

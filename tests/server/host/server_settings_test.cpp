#include "server/host/server_settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "common/ini_file.h"
#include "common/secret.h"

namespace talvenor {
namespace {

namespace fs = std::filesystem;

TEST(ServerSettings, DefaultsRoundTripAndSealedPassword) {
  const fs::path dir =
      fs::temp_directory_path() / ("talvenor-settings-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const TSecretBox box(dir / "secret.key");

  TIniFile empty(dir / "ConfigServer.ini");
  const TServerSettings d = ReadSettings(empty, box, dir);
  EXPECT_EQ(d.Port, "11064");
  EXPECT_EQ(d.DBType, dbtSQLite);
  EXPECT_EQ(d.DBName, (dir / "DB.sqlite").string());
  EXPECT_TRUE(d.AutoRegUsers);
  EXPECT_FALSE(d.UseLog);
  EXPECT_TRUE(d.ShowConfigButtons);
  EXPECT_FALSE(d.UsePing);
  EXPECT_EQ(d.PingInterval, 30);
  EXPECT_TRUE(d.TLS);
  EXPECT_EQ(d.LoginFailuresPerLogin, 5);
  EXPECT_EQ(d.LoginFailuresPerAddress, 20);
  EXPECT_EQ(d.LoginFailureWindow, 60);
  EXPECT_EQ(d.LoginBlockSeconds, 60);
  EXPECT_EQ(d.LoginBlockMaxSeconds, 3600);

  TServerSettings s = d;
  s.Port = "12000";
  s.DBType = dbtMSSQL;
  s.DBServer = "sql01\\INST";
  s.DBName = "Talvenor";
  s.DBUserName = "sa";
  s.DBPassword = "Пароль!1";
  s.UsePing = true;
  s.PingInterval = 7;
  s.LoginFailuresPerAddress = 0;
  WriteSettings(empty, s, box);

  std::ifstream in(dir / "ConfigServer.ini");
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text.find("Пароль"), std::string::npos);
  const TServerSettings back = ReadSettings(TIniFile(dir / "ConfigServer.ini"), box, dir);
  EXPECT_EQ(back.DBPassword, "Пароль!1");
  EXPECT_EQ(back.DBServer, "sql01\\INST");
  EXPECT_EQ(back.Port, "12000");
  EXPECT_EQ(back.DBType, dbtMSSQL);
  EXPECT_TRUE(back.UsePing);
  EXPECT_EQ(back.PingInterval, 7);
  EXPECT_EQ(back.LoginFailuresPerAddress, 0);

  // A password typed into the file by hand, as older files hold it, is still read.
  std::ofstream(dir / "old.ini") << "[DB]\nPassword=plain\n";
  EXPECT_EQ(ReadSettings(TIniFile(dir / "old.ini"), box, dir).DBPassword, "plain");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace talvenor

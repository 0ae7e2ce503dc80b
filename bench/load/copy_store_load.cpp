// Moving a store: the real server's --copy-store of an SQLite store holding N chat messages
// (and the 10,000 users of a large company) into a new SQLite file or an empty PostgreSQL
// database. Reports the time and the copying process's peak memory.
//
//   copy_store_load [--messages 1000000] [--postgres "SERVER DATABASE USER"]

#include <soci/soci.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>

#include "common/ini_file.h"
#include "platform/process.h"
#include "server/store/db_pool.h"

namespace fs = std::filesystem;
using namespace talvenor;

namespace {

constexpr int kUsers = 10000;

void Fill(const fs::path& file, int messages) {
  store::TDBSettings db;
  db.Database = file.string();
  store::TDBPool pool(db);
  store::TDBConnection c(pool);
  soci::transaction tr(*c);
  {
    int uid = 0;
    std::string login;
    soci::statement st = (c->prepare << "INSERT INTO USERS (UID, PID, LOGIN, CAPTION, PASS, "
                                        "ROLE_1C, ROLE_CHAT) VALUES (:u, 0, :l, :l, 'x', 1, 1)",
                          soci::use(uid, "u"), soci::use(login, "l"));
    for (uid = 2; uid <= kUsers; ++uid) {
      login = "user" + std::to_string(uid);
      st.execute(true);
    }
  }
  std::mt19937 rng(7);
  int from = 0, to = 0;
  std::string created, text;
  soci::statement st =
      (c->prepare << "INSERT INTO MESSAGES (CREATED, SENDER_UID, TO_UID, TEXT) VALUES (:d, :f, "
                     ":t, CAST(:x AS BLOB))",
       soci::use(created, "d"), soci::use(from, "f"), soci::use(to, "t"), soci::use(text, "x"));
  for (int i = 0; i < messages; ++i) {
    from = 1 + static_cast<int>(rng() % kUsers);
    to = 1 + static_cast<int>(rng() % kUsers);
    char date[32];
    std::snprintf(date, sizeof date, "2026-%02d-%02d %02d:%02d:%02d.%03d", 1 + i % 12,
                  1 + i % 28, i % 24, i % 60, (i / 60) % 60, i % 1000);
    created = date;
    text = "Сообщение номер " + std::to_string(i) + ": добрый день, посмотрите, пожалуйста, базу";
    st.execute(true);
  }
  tr.commit();
}

// Runs the server with `args` to its end; the wall time and the peak resident memory.
int Run(const std::vector<std::string>& args, const fs::path& out, double& seconds,
        long& max_kib) {
  const auto t0 = std::chrono::steady_clock::now();
  // The sealing key of the bench's home, not of the user running it.
  const pid_t pid = platform::StartProgram(
      args, out, {"XDG_CONFIG_HOME=" + (out.parent_path() / "config").string()});
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  max_kib = usage.ru_maxrss;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Slurp(const fs::path& p) {
  std::ifstream in(p);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  int messages = 1000000;
  std::string postgres;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--messages") messages = std::stoi(argv[i + 1]);
    if (a == "--postgres") postgres = argv[i + 1];
  }
  const fs::path home = fs::temp_directory_path() / ("talvenor-copy-" + std::to_string(getpid()));
  fs::create_directories(home);
  try {
    {
      TIniFile ini(home / "ConfigServer.ini");
      ini.WriteString("DB", "FirstUserPassword", "Copy-Pass-1");
      ini.UpdateFile();
      TIniFile to(home / "to.ini");
      if (postgres.empty()) {
        to.WriteString("DB", "Name", (home / "copy.sqlite").string());
      } else {
        std::istringstream in(postgres);
        std::string server, name, user;
        in >> server >> name >> user;
        to.WriteInteger("DB", "Type", 2);
        to.WriteString("DB", "Server", server);
        to.WriteString("DB", "Name", name);
        to.WriteString("DB", "UserName", user);
      }
      to.UpdateFile();
    }
    const std::string program = TALVENOR_SERVER_PROGRAM;
    const std::vector<std::string> base = {program, "--home", home.string()};
    double seconds = 0;
    long kib = 0;
    auto with = [&](std::initializer_list<std::string> more) {
      std::vector<std::string> a = base;
      a.insert(a.end(), more);
      return a;
    };
    if (Run(with({"--create-db"}), home / "create.out", seconds, kib) != 0)
      throw std::runtime_error(Slurp(home / "create.out"));
    const auto t0 = std::chrono::steady_clock::now();
    Fill(home / "DB.sqlite", messages);
    std::printf("source: SQLite, %d users, %d messages, %.0f MB, filled in %.1f s\n", kUsers,
                messages, fs::file_size(home / "DB.sqlite") / 1e6,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    const int rc = Run(with({"--copy-store", "--to-ini", (home / "to.ini").string()}),
                       home / "copy.out", seconds, kib);
    std::printf("copy into %s: exit %d in %.1f s (%.0f messages/s), peak memory %.1f MB\n",
                postgres.empty() ? "SQLite" : "PostgreSQL", rc, seconds, messages / seconds,
                kib / 1024.0);
    std::fputs(Slurp(home / "copy.out").c_str(), stdout);
  } catch (const std::exception& e) {
    std::cerr << "copy_store_load: " << e.what() << "\n";
    fs::remove_all(home);
    return 1;
  }
  fs::remove_all(home);
  return 0;
}

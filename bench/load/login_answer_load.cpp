// The administrator's sign-in answer end to end against the real talvenor-server: a store of
// 10,000 users in 300 folders, 5,000 IBs in 300 folders and 50,000 assignments, and a plain
// TLS client of its own (Boost.Beast, no project client code) that times each "Login" from
// the request's first byte to the answer's last, without inflating or decoding it. The same
// for a user without rights, whose answer carries no table: the difference is the answer's
// own cost, the password check and the call taken off. Then the server's CPU for one edit of
// the users table while 1 and 100 administrators are online (each is pushed the table).
//
//   login_answer_load [--logins N] [--changes N] [--program PATH]

#include <soci/soci.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/load/raw_client.h"
#include "bench/load/server_child.h"
#include "common/codec.h"
#include "net/compression.h"
#include "net/protocol.h"
#include "server/store/db_pool.h"

using namespace talvenor;
using load::Decoded;
using load::TRawClient;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using steady = std::chrono::steady_clock;

namespace {

constexpr const char* kPassword = "Bench-Pass-1";
constexpr int kUsers = 10000, kUserFolders = 300, kBases = 5000, kBaseFolders = 300;
constexpr int kPerUser = 5;   // 50,000 assignments
constexpr int kAdmins = 100;  // "adm1".."adm100", every right

void Fill(const store::TDBSettings& db) {
  store::TDBPool pool(db);
  store::TDBConnection c(pool);
  soci::transaction tr(*c);
  std::string pass;
  *c << "SELECT PASS FROM USERS WHERE UID = 1", soci::into(pass);
  for (int g = 1; g <= kUserFolders; ++g) {
    const std::string cap = "Отдел " + std::to_string(g);
    *c << "INSERT INTO GROUPS_USERS (UID, PID, CAPTION) VALUES (:u, :p, :c)", soci::use(g),
        soci::use(g > 30 ? g % 30 + 1 : 0), soci::use(cap);
  }
  for (int g = 1; g <= kBaseFolders; ++g) {
    const std::string cap = "Филиал " + std::to_string(g);
    *c << "INSERT INTO GROUPS_BASES (UID, PID, CAPTION) VALUES (:u, :p, :c)", soci::use(g),
        soci::use(g > 30 ? g % 30 + 1 : 0), soci::use(cap);
  }
  {
    int uid = 0, pid = 0, admin = 0, chat = 0;
    std::string login, caption, phone, email;
    // Every user has the administrator's password hash: one hash, one cost of checking it.
    soci::statement st =
        (c->prepare << "INSERT INTO USERS (UID, PID, LOGIN, CAPTION, PASS, PHONE, EMAIL, BORN, "
                       "ROLE_1C, ROLE_CHAT, ROLE_ADMIN_USERS, ROLE_ADMIN_BASES, LAST_ENTER) "
                       "VALUES (:u, :p, :l, :c, :pass, :ph, :e, '1985-03-04 00:00:00.000', 0, "
                       ":chat, :a, :a2, '2024-05-06 07:08:09.123')",
         soci::use(uid), soci::use(pid), soci::use(login), soci::use(caption), soci::use(pass),
         soci::use(phone), soci::use(email), soci::use(chat), soci::use(admin), soci::use(admin));
    for (uid = 2; uid <= kUsers; ++uid) {
      pid = uid % kUserFolders + 1;
      const int n = uid - 1;
      admin = n <= kAdmins ? 1 : 0;
      // The last user has no right at all: its answer carries no table.
      chat = uid == kUsers ? 0 : 1;
      login = admin           ? "adm" + std::to_string(n)
              : uid == kUsers ? "plain"
                              : "user" + std::to_string(uid);
      caption = "Сотрудник Номер " + std::to_string(uid);
      phone = "+7 900 " + std::to_string(1000000 + uid);
      email = login + "@example.org";
      st.execute(true);
    }
  }
  {
    int uid = 0, pid = 0, type = 0;
    std::string caption, file, server, ib;
    soci::statement st =
        (c->prepare << "INSERT INTO BASES (UID, PID, CAPTION, TYPE, P1C_FILE_DB, P1C_83_TYPE, "
                       "P1C_8_SERVER, P1C_8_IB, P1C_83_VERSION) VALUES (:u, :p, :c, :t, :f, 1, "
                       ":s, :i, '8.3.24.1467')",
         soci::use(uid), soci::use(pid), soci::use(caption), soci::use(type), soci::use(file),
         soci::use(server), soci::use(ib));
    for (uid = 1; uid <= kBases; ++uid) {
      pid = uid % kBaseFolders + 1;
      type = 2 + uid % 5;
      caption = "Бухгалтерия предприятия " + std::to_string(uid);
      file = "/srv/1c/base" + std::to_string(uid);
      server = "srv" + std::to_string(uid % 20) + ".corp.local";
      ib = "acc_" + std::to_string(uid);
      st.execute(true);
    }
  }
  {
    int user = 0, base = 0;
    std::string path;
    soci::statement st = (c->prepare << "INSERT INTO USERS_BASES (USER_UID, BASE_UID, LOGIN, "
                                        "PASS, PATH) VALUES (:u, :b, 'Бухгалтер', '', :p)",
                          soci::use(user), soci::use(base), soci::use(path));
    for (user = 1; user <= kUsers; ++user)
      for (int k = 0; k < kPerUser; ++k) {
        base = (user * 7 + k * 997) % kBases + 1;
        path = "Работа/Отдел " + std::to_string(k);
        st.execute(true);
      }
  }
  tr.commit();
}

TFunction LoginCall(const std::string& user) {
  return TFunction("Login", TRecord{{"user", user}, {"pass", kPassword}});
}


struct TFigures {
  double Median = 0, Min = 0, P90 = 0;
};

TFigures Figures(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v[std::min(v.size() - 1, v.size() * 9 / 10)]};
}

// `n` sign-ins of `user`, each signed out again so that the next one need not wait.
void SignIns(uint16_t port, pid_t server, const std::string& user, int n, double* median) {
  TRawClient client(port);
  std::vector<double> ms;
  size_t wire = 0, tables = 0, rows = 0;
  const double cpu0 = load::ReadProcFigures(server).CpuSeconds;
  for (int i = 0; i < n; ++i) {
    const TRawClient::TAnswer a = client.Call(LoginCall(user));
    ms.push_back(a.Ms);
    wire = a.Body.size();
    if (i == 0) {  // what came is what an administrator must get
      for (const TField& f : Decoded(a))
        if (f.Value.Kind() == TValueKind::DataSet) ++tables, rows += f.Value.AsDataSet().RowCount();
    }
    client.Call(TFunction("Logout", TRecord{{"user", user}}));
  }
  const double cpu = load::ReadProcFigures(server).CpuSeconds - cpu0;
  const TFigures f = Figures(ms);
  std::printf(
      "%-6s Login: median %.1f ms, min %.1f, p90 %.1f; %zu bytes on the wire, %zu tables, "
      "%zu rows; server CPU %.1f ms per sign-in (with its sign-out)\n",
      user.c_str(), f.Median, f.Min, f.P90, wire, tables, rows, cpu * 1000 / n);
  *median = f.Median;
}

// One rename of a user by "adm1" while `online` administrators are signed in.
void UsersPush(uint16_t port, pid_t server, int online, int changes) {
  std::vector<std::unique_ptr<TRawClient>> clients;
  std::vector<TValue> checks(online, TValue(0));
  for (int i = 1; i <= online; ++i) {
    clients.push_back(std::make_unique<TRawClient>(port));
    clients.back()->Call(LoginCall("adm" + std::to_string(i)));
  }
  // Each other administrator fetches what was pushed, as its poll would; there is always
  // something (the table), so no poll waits.
  size_t fetched = 0;
  const auto poll_all = [&] {
    for (int i = 1; i < online; ++i) {
      const TRawClient::TAnswer a = clients[i]->Call(TFunction(
          "GetData", TRecord{{"user", "adm" + std::to_string(i + 1)}, {"check", checks[i]}}));
      fetched += a.Body.size();
      checks[i] = Decoded(a).Get("check");
    }
  };
  TRawClient& editor = *clients.front();
  std::vector<double> ms;
  const double cpu0 = load::ReadProcFigures(server).CpuSeconds;
  for (int i = 0; i < changes; ++i) {
    TDataSet ds;
    ds.AddField("UID", TValueKind::Integer);
    ds.AddField("CAPTION", TValueKind::Text);
    const std::string old = i == 0 ? "Сотрудник Номер 5000" : "Изменён " + std::to_string(i - 1);
    ds.Rows.push_back({5000, old});
    ds.TrackChanges = true;
    ds.SetCell(0, "CAPTION", "Изменён " + std::to_string(i));
    ms.push_back(editor
                     .Call(TFunction(
                         "ChangeTable",
                         TRecord{{"user", "adm1"}, {"table", "USERS"}, {"data", ds.ChangeSet()}}))
                     .Ms);
    poll_all();
  }
  const double cpu = load::ReadProcFigures(server).CpuSeconds - cpu0;
  std::printf(
      "USERS edited with %3d administrators online: call median %.1f ms, server CPU "
      "%.1f ms per edit with the %d polls that fetch it (%.0f KB each on the wire)\n",
      online, Figures(ms).Median, cpu * 1000 / changes, online - 1,
      online > 1 ? fetched / 1024.0 / changes / (online - 1) : 0.0);
  for (int i = 1; i <= online; ++i)
    clients[i - 1]->Call(TFunction("Logout", TRecord{{"user", "adm" + std::to_string(i)}}));
  // Back to the first name for the next round.
  TRawClient tidy(port);
  tidy.Call(LoginCall("adm1"));
  TDataSet ds;
  ds.AddField("UID", TValueKind::Integer);
  ds.AddField("CAPTION", TValueKind::Text);
  ds.Rows.push_back({5000, "Изменён " + std::to_string(changes - 1)});
  ds.TrackChanges = true;
  ds.SetCell(0, "CAPTION", "Сотрудник Номер 5000");
  tidy.Call(TFunction("ChangeTable",
                      TRecord{{"user", "adm1"}, {"table", "USERS"}, {"data", ds.ChangeSet()}}));
  tidy.Call(TFunction("Logout", TRecord{{"user", "adm1"}}));
}

}  // namespace

int main(int argc, char** argv) {
  int logins = 30, changes = 10;
  std::string program = TALVENOR_SERVER_PROGRAM;
  std::optional<store::TDBSettings> pg;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--postgres") {
      // "SERVER DATABASE USER": an empty database the bench fills.
      std::istringstream in(argv[i + 1]);
      store::TDBSettings s;
      s.Type = dbtPostgreSQL;
      in >> s.Server >> s.Database >> s.UserName;
      pg = s;
    } else if (a == "--logins")
      logins = std::stoi(argv[i + 1]);
    else if (a == "--changes")
      changes = std::stoi(argv[i + 1]);
    else if (a == "--program")
      program = argv[i + 1];
  }
  try {
    load::TServerChild server;
    load::TServerChildOptions o;
    o.Program = program;
    o.Password = kPassword;
    o.AutoReg = false;
    o.Fill = Fill;
    o.Store = pg;
    std::printf("store: %s\n", pg ? "PostgreSQL" : "SQLite");
    std::printf("load average before: %.2f\n", load::LoadAverage());
    server.Start(o);
    double admin = 0, plain = 0;
    SignIns(server.Port(), server.Pid(), "admin", logins, &admin);
    SignIns(server.Port(), server.Pid(), "plain", logins, &plain);
    std::printf("the administrator's answer, the password check and the call taken off: %.1f ms\n",
                admin - plain);
    for (int online : {1, kAdmins}) UsersPush(server.Port(), server.Pid(), online, changes);
    std::printf("load average after: %.2f\n", load::LoadAverage());
    std::printf("server: %s\n", server.Stop().c_str());
  } catch (const std::exception& e) {
    std::cerr << "login_answer_load: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

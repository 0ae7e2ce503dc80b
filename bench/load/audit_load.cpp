// The audit trail against the real talvenor-server: a store holding 1,000,000 rows of the
// trail spread over the last 365 days (written in one transaction with one prepared insert,
// before the server starts), then "GetAudit" for one week, end to end: from the request's
// first byte to the answer decoded, as the window gets it. Then the server's CPU for a
// "ChangeTable" of one row, which writes its row of the trail in the same transaction.
//
//   audit_load [--rows N] [--calls N] [--changes N] [--program PATH]

#include <soci/soci.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "bench/load/raw_client.h"
#include "bench/load/server_child.h"
#include "server/store/db_pool.h"

using namespace talvenor;
using load::Decoded;
using load::TRawClient;
using steady = std::chrono::steady_clock;

namespace {

constexpr const char* kPassword = "Bench-Pass-1";

double Ms(steady::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

void FillTrail(const store::TDBSettings& db, int rows) {
  const auto start = steady::now();
  store::TDBPool pool(db);
  store::TDBConnection c(pool);
  std::mt19937 rng(7);
  const char* kinds[] = {"user.update", "ib.update",     "desk.start",    "desk.end",
                         "file.start",  "file.transfer", "history.read",  "cache.clear",
                         "ib.assign",   "file.del",      "login.refused", "user.insert"};
  const TDateTime now = TDateTime::Now();
  const int64_t span = 365 * TDateTime::kDayMs;
  std::string created, actor, kind, target, details;
  int seconds = 0;
  soci::indicator seconds_ind = soci::i_null;
  soci::transaction tr(*c);
  soci::statement st =
      (c->prepare << "INSERT INTO AUDIT (CREATED, ACTOR, KIND, TARGET, DETAILS, SECONDS) "
                     "VALUES (:c, :a, :k, :t, :d, :s)",
       soci::use(created), soci::use(actor), soci::use(kind), soci::use(target),
       soci::use(details), soci::use(seconds, seconds_ind));
  // Oldest first, as the server writes them.
  for (int i = 0; i < rows; ++i) {
    created = now.AddMs(-span + span / rows * i).ToString();
    actor = "adm" + std::to_string(rng() % 20 + 1);
    kind = kinds[rng() % 12];
    target = "user" + std::to_string(rng() % 5000 + 1);
    details = "USERS UID " + std::to_string(rng() % 5000) +
              ": CAPTION: \"Сотрудник Номер 17\" → \"Сотрудник Номер 18\"";
    seconds_ind = kind.ends_with(".end") ? soci::i_ok : soci::i_null;
    seconds = static_cast<int>(rng() % 3600);
    st.execute(true);
  }
  tr.commit();
  std::printf("store: %d rows of the trail written in %.1f s (one transaction, one prepared "
              "insert)\n",
              rows, Ms(steady::now() - start) / 1000);
}

struct TFigures {
  double Median = 0, Min = 0, P90 = 0;
};

TFigures Figures(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v[std::min(v.size() - 1, v.size() * 9 / 10)]};
}

void ReadWeek(uint16_t port, int calls, const char* what, TRecord filter) {
  TRawClient client(port);
  client.Call(TFunction("Login", TRecord{{"user", "admin"}, {"pass", kPassword}}));
  std::vector<double> wire, total;
  size_t rows = 0, bytes = 0;
  bool cut = false;
  // A week in the middle of the year of rows.
  const TDateTime end = TDateTime::Now().AddDays(-180);
  filter.Set("user", "admin");
  filter.Set("startdate", end.AddDays(-7));
  filter.Set("enddate", end);
  for (int i = 0; i < calls; ++i) {
    const auto start = steady::now();
    const TRawClient::TAnswer a = client.Call(TFunction("GetAudit", filter));
    const TRecord answer = Decoded(a);
    total.push_back(Ms(steady::now() - start));
    wire.push_back(a.Ms);
    rows = answer.Get("data").AsDataSet().RowCount();
    cut = answer.Get("cut").AsBoolean();
    bytes = a.Body.size();
  }
  client.Call(TFunction("Logout", TRecord{{"user", "admin"}}));
  const TFigures t = Figures(total), w = Figures(wire);
  std::printf("GetAudit, one week, %s: %zu rows%s, %zu bytes on the wire; end to end (decoded) "
              "median %.1f ms, min %.1f, p90 %.1f; the call alone median %.1f ms\n",
              what, rows, cut ? " (cut)" : "", bytes, t.Median, t.Min, t.P90, w.Median);
}

void ChangeOneRow(uint16_t port, pid_t server, int changes) {
  TRawClient client(port);
  client.Call(TFunction("Login", TRecord{{"user", "admin"}, {"pass", kPassword}}));
  std::vector<double> ms;
  const double cpu0 = load::ReadProcFigures(server).CpuSeconds;
  for (int i = 0; i < changes; ++i) {
    TDataSet ds;
    ds.AddField("UID", TValueKind::Integer);
    ds.AddField("CAPTION", TValueKind::Text);
    ds.Rows.push_back({1, i == 0 ? std::string("Администратор") : "Изменён " + std::to_string(i - 1)});
    ds.TrackChanges = true;
    ds.SetCell(0, "CAPTION", "Изменён " + std::to_string(i));
    ms.push_back(client
                     .Call(TFunction("ChangeTable", TRecord{{"user", "admin"},
                                                            {"table", "USERS"},
                                                            {"data", ds.ChangeSet()}}))
                     .Ms);
  }
  const double cpu = load::ReadProcFigures(server).CpuSeconds - cpu0;
  std::printf("ChangeTable of one USERS row (its trail row in the same transaction): call "
              "median %.2f ms, server CPU %.2f ms per change\n",
              Figures(ms).Median, cpu * 1000 / changes);
  client.Call(TFunction("Logout", TRecord{{"user", "admin"}}));
}

}  // namespace

int main(int argc, char** argv) {
  int rows = 1'000'000, calls = 20, changes = 200;
  std::string program = TALVENOR_SERVER_PROGRAM;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--rows")
      rows = std::stoi(argv[i + 1]);
    else if (a == "--calls")
      calls = std::stoi(argv[i + 1]);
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
    o.Fill = [rows](const store::TDBSettings& db) { FillTrail(db, rows); };
    std::printf("load average before: %.2f\n", load::LoadAverage());
    server.Start(o);
    ReadWeek(server.Port(), calls, "every row", {});
    ReadWeek(server.Port(), calls, "one actor", {{"actor", "adm3"}});
    ReadWeek(server.Port(), calls, "one kind", {{"kind", "desk.end"}});
    ChangeOneRow(server.Port(), server.Pid(), changes);
    std::printf("load average after: %.2f\n", load::LoadAverage());
    std::printf("server: %s\n", server.Stop().c_str());
  } catch (const std::exception& e) {
    std::cerr << "audit_load: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

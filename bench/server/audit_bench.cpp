// The audit trail's costs inside one process: a one-row "ChangeTable" as the engine applies
// it (its trail row written in the same transaction), the trail row's own share of that
// (the row made and inserted inside an open transaction), and the CSV export of 10,000 and
// 100,000 rows with the memory it takes beyond the rows themselves.

#include <benchmark/benchmark.h>
#include <soci/soci.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/audit_csv.h"
#include "server/store/audit_details.h"
#include "server/store/db_pool.h"
#include "server/store/engine.h"
#include "server/store/schema.h"
#include "server/store/table_changes.h"
#include "server/store/write_transaction.h"

namespace talvenor::store {
namespace {

namespace fs = std::filesystem;

struct TBenchStore {
  TBenchStore() {
    dir = fs::temp_directory_path() / ("talvenor-audit-bench-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    TDBSettings s;
    s.Database = (dir / "DB.sqlite").string();
    s.ScriptFolder = TALVENOR_SCRIPT_FOLDER;
    TDBPool(s).CreateDatabase("Пароль-для-замера", TPasswordCost::Cheap());
    pool = std::make_unique<TDBPool>(s);
    TEngineOptions o;
    o.ProgramFolder = dir;
    o.PasswordCost = TPasswordCost::Cheap();
    engine = std::make_unique<TEngine>(*pool, o);
    changes = std::make_unique<TTableChanges>(*engine);
  }
  ~TBenchStore() {
    changes.reset();
    engine.reset();
    pool.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir;
  std::unique_ptr<TDBPool> pool;
  std::unique_ptr<TEngine> engine;
  std::unique_ptr<TTableChanges> changes;
};

TBenchStore& Store() {
  static TBenchStore s;
  return s;
}

// A rename of the first user, from the caption it has to the next one.
TDataSet Rename(int i) {
  TDataSet ds;
  ds.AddField("UID", TValueKind::Integer);
  ds.AddField("CAPTION", TValueKind::Text);
  ds.Rows.push_back({1, "Имя " + std::to_string(i)});
  ds.TrackChanges = true;
  ds.SetCell(0, "CAPTION", "Имя " + std::to_string(i + 1));
  return ds.ChangeSet();
}

void BM_ChangeTableOneRow(benchmark::State& state) {
  TBenchStore& s = Store();
  {
    TDBConnection c(*s.pool);
    *c << "UPDATE USERS SET CAPTION = 'Имя 0' WHERE UID = 1";
  }
  int i = 0;
  for (auto _ : state) s.changes->ApplyTableChanges("admin", "USERS", Rename(i++));
}
BENCHMARK(BM_ChangeTableOneRow)->Unit(benchmark::kMicrosecond);

// What recording adds to that change: the same transaction with and without the trail's
// row cannot be told apart from outside, so the row's work is timed alone, inside an open
// transaction, as the change does it (rolled back at the end: the commit is the change's).
void BM_TrailRowOfOneChange(benchmark::State& state) {
  TBenchStore& s = Store();
  TDBConnection c(*s.pool);
  TWriteTransaction tr(*c);
  int i = 0;
  TGivenUids none;
  for (auto _ : state) {
    const TDataSet change = Rename(i++);
    WriteAudit(*c, TableChangeEntries("admin", kUsersTable, change, none));
  }
}
BENCHMARK(BM_TrailRowOfOneChange)->Unit(benchmark::kMicrosecond);

long RssKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

TDataSet AuditRows(int n) {
  TDataSet ds;
  for (const TColumnDef& c : kAuditTable.Columns) ds.Fields.push_back(FieldDefOf(c));
  const TDateTime now = TDateTime::Now();
  for (int i = 0; i < n; ++i)
    ds.Rows.push_back({i, now.AddMs(-i * 1000LL), "adm" + std::to_string(i % 20), "user.update",
                       "user" + std::to_string(i % 5000),
                       "USERS UID 17: CAPTION: \"Сотрудник, номер 17\" → \"=Сотрудник 18\"",
                       i % 3 == 0 ? TValue(i % 3600) : TValue()});
  return ds;
}

void BM_CsvExport(benchmark::State& state) {
  const TDataSet rows = AuditRows(static_cast<int>(state.range(0)));
  const fs::path file = fs::temp_directory_path() / ("talvenor-audit-" + std::to_string(::getpid()) + ".csv");
  long growth = 0;
  for (auto _ : state) {
    const long before = RssKb();
    {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      WriteAuditCsv(out, rows);
    }
    growth = std::max(growth, RssKb() - before);
  }
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(rows.RowCount()), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["MB"] = static_cast<double>(fs::file_size(file)) / 1e6;
  state.counters["rss_growth_KB"] = static_cast<double>(growth);
  std::error_code ec;
  fs::remove(file, ec);
}
BENCHMARK(BM_CsvExport)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace talvenor::store

BENCHMARK_MAIN();

// The page "Информационные базы" at the size of a large installation: 5,000 IBs in 300
// folders, 5,000 users and 50,000 assignments.
//
// - BM_BasesPageOpen: from making the page to usable: the folder tree, the IB list of a
//   folder and the users of its first IB shown.
// - BM_BasesPageRefill: what a pushed reload of BASES costs the UI thread on the open page.
// - BM_BasesPageUsersOfIb: choosing another IB while the users of the IB are shown.

#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QTreeWidget>

#include "client/admin/fr_bases.h"
#include "client/core/data_module.h"

namespace talvenor::client {
namespace {

constexpr int kBases = 5000;
constexpr int kFolders = 300;
constexpr int kUsers = 5000;
constexpr int kAssignments = 50000;

QApplication& App() {
  static QApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bases_page_bench";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *app;
}

TDataSet BasesTable() {
  TDataSet bases;
  for (const char* f : {"UID", "PID"}) bases.AddField(f, TValueKind::Integer);
  bases.AddField("CAPTION", TValueKind::Text, 250);
  bases.AddField("TYPE", TValueKind::Integer);
  for (const char* f : {"P1C_83_TYPE"}) bases.AddField(f, TValueKind::Integer);
  for (const char* f : {"P1C_8_SERVER", "P1C_8_IB", "COMMANDLINE"})
    bases.AddField(f, TValueKind::Text);
  bases.AddField("SHOWING", TValueKind::Boolean);
  for (int b = 0; b < kBases; ++b)
    bases.Rows.push_back({b + 1, (b % kFolders) + 2, "База " + std::to_string(b), 6, 1,
                          "srv" + std::to_string(b % 7), "ib" + std::to_string(b), TValue(),
                          b % 10 != 0});
  return bases;
}

// A hub that is not signed in, holding the tables a sign-in would bring.
std::unique_ptr<TDM> FilledHub(const std::filesystem::path& root) {
  TDMOptions o;
  o.Config = {root / "TalvenorHost", root / "program", root / "VardoHost"};
  o.SecretKeyFile = root / "secret.key";
  auto hub = std::make_unique<TDM>(std::move(o), nullptr, nullptr);
  TDataSet folders;
  folders.AddField("UID", TValueKind::Integer);
  folders.AddField("PID", TValueKind::Integer);
  folders.AddField("CAPTION", TValueKind::Text, 250);
  // 30 top folders with 9 below each.
  for (int f = 0; f < kFolders; ++f)
    folders.Rows.push_back({f + 2, f < 30 ? 0 : (f % 30) + 2, "Филиал " + std::to_string(f)});
  TDataSet users;
  for (const char* f : {"UID", "PID"}) users.AddField(f, TValueKind::Integer);
  for (const char* f : {"LOGIN", "CAPTION", "PHONE", "EMAIL"}) users.AddField(f, TValueKind::Text);
  for (int u = 0; u < kUsers; ++u) {
    const std::string login = "user" + std::to_string(u);
    users.Rows.push_back({u + 1, 0, login, "Сотрудник " + std::to_string(u), "+7 900 000 00 00",
                          login + "@example.org"});
  }
  TDataSet assignments;
  for (const char* f : {"PKEY", "USER_UID", "BASE_UID"})
    assignments.AddField(f, TValueKind::Integer);
  // Every IB has 10 users.
  for (int a = 0; a < kAssignments; ++a)
    assignments.Rows.push_back({a + 1, (a % kBases + (a / kBases) * 499) % kUsers + 1, a % kBases + 1});
  hub->Tables().Replace(TTableId::GBasesTable, std::move(folders));
  hub->Tables().Replace(TTableId::BasesTable, BasesTable());
  hub->Tables().Replace(TTableId::UsersTable, std::move(users));
  hub->Tables().Replace(TTableId::UsersBasesTable, std::move(assignments));
  return hub;
}

const std::filesystem::path kRoot =
    std::filesystem::temp_directory_path() / "talvenor-bases-page-bench";

void BM_BasesPageOpen(benchmark::State& state) {
  App();
  auto hub = FilledHub(kRoot);
  for (auto _ : state) {
    TfrBases page(*hub, {});
    page.resize(1200, 800);
    page.actShowUsers->setChecked(true);
    page.FillBases();
    page.SelectFolder(40);  // a folder below a top folder, 17 IBs
    page.SelectBase(page.BasesLV->topLevelItem(0)->data(0, Qt::UserRole).toInt());
    page.UpdateBasesUserList(page.SelectedBase());
    benchmark::DoNotOptimize(page.BaseUserListLV->topLevelItemCount());
  }
  std::filesystem::remove_all(kRoot);
}
BENCHMARK(BM_BasesPageOpen)->Unit(benchmark::kMillisecond);

void BM_BasesPageRefill(benchmark::State& state) {
  App();
  auto hub = FilledHub(kRoot);
  TfrBases page(*hub, {});
  page.resize(1200, 800);
  page.show();
  page.actShowUsers->trigger();
  page.FillBases();
  page.SelectFolder(40);
  for (auto _ : state) {
    page.FillBases();
    benchmark::DoNotOptimize(page.BasesLV->topLevelItemCount());
  }
  state.counters["ibs_listed"] = page.BasesLV->topLevelItemCount();
  page.hide();
  std::filesystem::remove_all(kRoot);
}
BENCHMARK(BM_BasesPageRefill)->Unit(benchmark::kMillisecond);

void BM_BasesPageUsersOfIb(benchmark::State& state) {
  App();
  auto hub = FilledHub(kRoot);
  TfrBases page(*hub, {});
  page.actShowUsers->trigger();
  page.FillBases();
  page.SelectFolder(40);
  int i = 0;
  for (auto _ : state) {
    QTreeWidgetItem* item = page.BasesLV->topLevelItem(i++ % page.BasesLV->topLevelItemCount());
    page.BasesLV->setCurrentItem(item);
    benchmark::DoNotOptimize(page.BaseUserListLV->topLevelItemCount());
  }
  state.counters["users_listed"] = page.BaseUserListLV->topLevelItemCount();
  std::filesystem::remove_all(kRoot);
}
BENCHMARK(BM_BasesPageUsersOfIb)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace talvenor::client

BENCHMARK_MAIN();

// The page "Пользователи" at the size of a large installation: 10,000 users in 500 folders.
//
// - BM_UsersPageRefill: what a pushed reload of USERS costs the UI thread on the page (the
//   folder tree and the selected folder's list made again), with the page open on a folder.
//   The hub's own part of the push (reading it, swapping the table in) is hub_bench's
//   BM_UsersReload.
// - BM_UsersPageFind: one step of the user search over the whole table.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTreeWidget>

#include "client/admin/fr_users.h"
#include "client/core/data_module.h"

namespace talvenor::client {
namespace {

constexpr int kUsers = 10000;
constexpr int kFolders = 500;

QApplication& App() {
  static QApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "users_page_bench";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *app;
}

// A hub that is not signed in, holding the tables a pushed reload would bring.
std::unique_ptr<TDM> FilledHub(const std::filesystem::path& root) {
  TDMOptions o;
  o.Config = {root / "TalvenorHost", root / "program", root / "VardoHost"};
  o.SecretKeyFile = root / "secret.key";
  auto hub = std::make_unique<TDM>(std::move(o), nullptr, nullptr);
  TDataSet folders;
  folders.AddField("UID", TValueKind::Integer);
  folders.AddField("PID", TValueKind::Integer);
  folders.AddField("CAPTION", TValueKind::Text, 250);
  // 50 top folders with 9 below each.
  for (int f = 0; f < kFolders; ++f) {
    const int uid = f + 2;
    const int pid = f < 50 ? 0 : (f % 50) + 2;
    folders.Rows.push_back({uid, pid, "Отдел " + std::to_string(f)});
  }
  TDataSet users;
  for (const char* f : {"UID", "PID"}) users.AddField(f, TValueKind::Integer);
  for (const char* f : {"LOGIN", "CAPTION", "PHONE", "EMAIL"}) users.AddField(f, TValueKind::Text);
  users.AddField("LAST_ENTER", TValueKind::DateTime);
  for (int u = 0; u < kUsers; ++u) {
    const std::string login = "user" + std::to_string(u);
    users.Rows.push_back({u + 1, (u % kFolders) + 2, login, "Сотрудник " + std::to_string(u),
                          "+7 900 000 00 00", login + "@example.org",
                          TDateTime::FromParts(2026, 12, 1, 9, 0, 0)});
  }
  hub->Tables().Replace(TTableId::GUsersTable, std::move(folders));
  hub->Tables().Replace(TTableId::UsersTable, std::move(users));
  return hub;
}

void BM_UsersPageRefill(benchmark::State& state) {
  App();
  const auto root = std::filesystem::temp_directory_path() / "talvenor-users-page-bench";
  auto hub = FilledHub(root);
  TfrUsers page(*hub, {});
  page.resize(1200, 800);
  page.show();
  page.FillUsers();
  page.SelectFolder(60);  // a folder below a top folder, 20 users
  for (auto _ : state) {
    page.FillUsers();
    benchmark::DoNotOptimize(page.UsersLV->topLevelItemCount());
  }
  state.counters["users_listed"] = page.UsersLV->topLevelItemCount();
  page.hide();
  page.FillUsers();
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_UsersPageRefill)->Unit(benchmark::kMillisecond);

void BM_UsersPageFind(benchmark::State& state) {
  App();
  const auto root = std::filesystem::temp_directory_path() / "talvenor-users-page-bench";
  auto hub = FilledHub(root);
  TfrUsers page(*hub, {});
  page.FillUsers();
  for (auto _ : state) {
    // The last user: the whole table is searched.
    benchmark::DoNotOptimize(page.FindNext("user9999"));
  }
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_UsersPageFind)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace talvenor::client

BENCHMARK_MAIN();

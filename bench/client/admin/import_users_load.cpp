// The directory import window against a throwaway slapd and the real server, at the size of
// a large company. Not run by the tests or CI.
//
// - A container of 5,000 users opened in the window: the time until the window shows them,
//   and the UI thread's longest stall meanwhile (a 1 ms timer's largest gap).
// - 1,000 of them imported ("Импорт"): the time until the users page lists them, and until
//   it lists them under the numbers the server gave (after the server's reload).
//
//   build/bench/client/admin/import_users_load [--rounds 3]

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "bench/load/server_child.h"
#include "client/admin/fr_users.h"
#include "client/admin/import_users_dialog.h"
#include "client/admin/tree_items.h"
#include "client/core/data_module.h"
#include "client/core/given_uids.h"
#include "common/program_version.h"
#include "tests/fixtures/slapd_directory.h"

namespace talvenor::client {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
constexpr const char* kPassword = "Bench-Pass-1";

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit = 120s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  return true;
}

// The largest gap between two ticks of a 1 ms timer: how long the UI thread was busy.
class TStallMeter {
 public:
  TStallMeter() {
    timer_.setInterval(1);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const qint64 now = clock_.nsecsElapsed();
      longest_ = std::max(longest_, now - last_);
      last_ = now;
    });
    clock_.start();
    timer_.start();
  }
  void Reset() {
    last_ = clock_.nsecsElapsed();
    longest_ = 0;
  }
  double LongestMs() const { return longest_ / 1e6; }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = 0;
  qint64 longest_ = 0;
};

double Ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int Run(int rounds) {
  std::printf("load average %.2f\n", load::LoadAverage());
  test::TSlapd slapd(5000);
  load::TServerChild server;
  load::TServerChildOptions so;
  so.Program = TALVENOR_SERVER_PROGRAM;
  so.Password = kPassword;
  so.AutoReg = false;
  server.Start(so);

  const fs::path root = fs::temp_directory_path() / ("talvenor-import-load-" + std::to_string(getpid()));
  TDMOptions o;
  o.Config = {root / "TalvenorHost", root / "program", root / "VardoHost"};
  o.ProgramFile = root / "program" / "talvenor-host";
  o.ClientVersion = ProductVersion();
  o.SecretKeyFile = root / "secret.key";
  TDM hub(std::move(o), nullptr, nullptr);
  hub.Settings().Port = std::to_string(server.Port());
  bool signed_in = false;
  QObject::connect(&hub, &TDM::signedIn, [&] { signed_in = true; });
  hub.SignIn("127.0.0.1", "admin", kPassword);
  if (!WaitFor([&] { return signed_in; })) {
    std::fprintf(stderr, "no sign-in\n");
    return 1;
  }
  TStallMeter stall;

  std::vector<double> shown, stalls;
  for (int round = 0; round < rounds; ++round) {
    TfrmImportUsers dlg(hub, 0);
    dlg.show();
    dlg.edtServer->setText(QString::fromStdString(slapd.Uri()));
    dlg.edtUser->setText(test::TSlapd::kReader);
    dlg.edtPassword->setText(test::TSlapd::kReaderPassword);
    bool filled = false;
    QObject::connect(&dlg, &TfrmImportUsers::filled, [&] { filled = true; });
    dlg.Fill();
    WaitFor([&] { return filled; });
    QTreeWidgetItem* top = dlg.Tree->topLevelItem(0);
    QTreeWidgetItem* big = nullptr;
    for (int i = 0; i < top->childCount(); ++i)
      if (top->child(i)->text(0) == "Большой") big = top->child(i);
    bool loaded = false;
    QObject::connect(&dlg, &TfrmImportUsers::loaded, [&] { loaded = true; });
    stall.Reset();
    const auto t0 = std::chrono::steady_clock::now();
    big->setExpanded(true);
    WaitFor([&] { return loaded; });
    dlg.Tree->viewport()->repaint();
    shown.push_back(Ms(std::chrono::steady_clock::now() - t0));
    QApplication::processEvents();
    stalls.push_back(stall.LongestMs());
    std::printf("round %d: 5,000 users shown after %.0f ms, longest UI stall %.1f ms (%d objects)\n",
                round + 1, shown.back(), stalls.back(), big->childCount());
  }
  std::printf("5,000 users shown: median %.0f ms; longest UI stall: median %.1f ms, worst %.1f ms\n",
              Median(shown), Median(stalls), *std::max_element(stalls.begin(), stalls.end()));

  // 1,000 users into a folder of their own, with the users page open on it.
  std::vector<double> listed, numbered;
  for (int round = 0; round < rounds; ++round) {
    int32_t folder = 0;
    {
      auto lock = hub.Tables().LockUsers();
      TDataSet& folders = hub.Tables().Table(TTableId::GUsersTable);
      TRow row(folders.Fields.size());
      folder = NextPlaceholder(folders);
      row[static_cast<size_t>(folders.FieldIndex("UID"))] = folder;
      row[static_cast<size_t>(folders.FieldIndex("PID"))] = 0;
      row[static_cast<size_t>(folders.FieldIndex("CAPTION"))] = "Импорт " + std::to_string(round + 1);
      folders.Append(std::move(row));
    }
    const int32_t placeholder = folder;
    hub.PostChanges(TTableId::GUsersTable, [&](const TGivenUids& ids) { folder = ids.at(placeholder); });
    WaitFor([&] { return folder > 0; });
    TfrUsers page(hub, {});
    page.resize(1200, 800);
    page.show();
    page.FillUsers();
    page.SelectFolder(folder);
    WaitFor([&] { return page.SelectedFolder() == folder; });

    TfrmImportUsers dlg(hub, folder);
    dlg.cbLoginFrom->setCurrentIndex(0);
    dlg.edtServer->setText(QString::fromStdString(slapd.Uri()));
    dlg.edtUser->setText(test::TSlapd::kReader);
    dlg.edtPassword->setText(test::TSlapd::kReaderPassword);
    bool filled = false, loaded = false;
    QObject::connect(&dlg, &TfrmImportUsers::filled, [&] { filled = true; });
    QObject::connect(&dlg, &TfrmImportUsers::loaded, [&] { loaded = true; });
    dlg.Fill();
    WaitFor([&] { return filled; });
    QTreeWidgetItem* top = dlg.Tree->topLevelItem(0);
    QTreeWidgetItem* big = nullptr;
    for (int i = 0; i < top->childCount(); ++i)
      if (top->child(i)->text(0) == "Большой") big = top->child(i);
    big->setExpanded(true);
    WaitFor([&] { return loaded; });
    // Each round its own thousand, so that every round adds users.
    for (int i = round * 1000; i < (round + 1) * 1000; ++i) big->child(i)->setCheckState(0, Qt::Checked);

    const auto listed_in = [&](bool numbered_only) {
      if (page.UsersLV->topLevelItemCount() != 1000) return false;
      if (!numbered_only) return true;
      for (int i = 0; i < 1000; ++i)
        if (UidOf(page.UsersLV->topLevelItem(i)) <= 0) return false;
      return true;
    };
    const auto t0 = std::chrono::steady_clock::now();
    dlg.accept();
    page.RebuildUsers();  // what the page does when the window closes with OK
    if (listed_in(false)) listed.push_back(Ms(std::chrono::steady_clock::now() - t0));
    WaitFor([&] { return listed_in(true); });
    numbered.push_back(Ms(std::chrono::steady_clock::now() - t0));
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w)) box->close();
    std::printf("round %d: 1,000 users listed after %.0f ms, under the server's numbers after %.0f ms\n",
                round + 1, listed.empty() ? -1.0 : listed.back(), numbered.back());
  }
  std::printf("1,000 users imported: listed %.0f ms, with the server's numbers %.0f ms (medians)\n",
              listed.empty() ? -1.0 : Median(listed), Median(numbered));
  std::printf("load average %.2f\n", load::LoadAverage());
  fs::remove_all(root);
  return 0;
}

}  // namespace
}  // namespace talvenor::client

int main(int argc, char** argv) {
  int rounds = 3;
  for (int i = 1; i + 1 < argc; i += 2)
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  return talvenor::client::Run(rounds);
}

// The chat windows on the UI thread. A conversation tab with a long history: the time until
// a 10,000-message history answer is shown (rendered, laid out and painted), the heap the tab
// holds then, and the time one more incoming message takes when appended to it (goal: one
// frame, 16 ms). The chat page: rebuilding the user tree of a large company.
// Runs offscreen: chat_windows_bench (QT_QPA_PLATFORM defaults to offscreen).

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QDateTime>
#include <QTreeWidget>

#include <filesystem>
#include <memory>
#include <random>

#include "client/chat/chat_page.h"
#include "client/chat/chat_user_tab.h"
#include "client/chat/conversation_view.h"
#include "common/domain.h"

namespace {

using namespace talvenor;
using namespace talvenor::chat;

class TQuietHost : public IChatTabHost {
 public:
  std::string OwnLogin() const override { return "admin"; }
  std::string ShownName(const std::string& login) const override { return login; }
  void SendText(const std::string&, const std::string&) override {}
  void LoadHistory(const std::string&, TDateTime, TDateTime) override {}
  bool InFront(const TfrChatUser&) const override { return true; }
  void ShowAlertChat(const std::string&, const std::string&, const std::string&) override {}
  void PlaySound(TChatSound) override {}
  std::optional<QString> AskText(const QString&, const QString&, const QString&) override {
    return std::nullopt;
  }
};

// A history answer as the server sends it: the two users taking turns, messages of one to
// three lines with some tags and smiles.
TDataSet History(int count) {
  TDataSet d;
  d.AddField("UID", TValueKind::Integer);
  d.AddField("CREATED", TValueKind::DateTime);
  d.AddField("SENDER_UID", TValueKind::Integer);
  d.AddField("TO_UID", TValueKind::Integer);
  d.AddField("TEXT", TValueKind::Bytes);
  d.AddField("login_sender", TValueKind::Text);
  d.AddField("caption_sender", TValueKind::Text);
  d.AddField("login_to", TValueKind::Text);
  d.AddField("caption_to", TValueKind::Text);
  const std::string texts[] = {
      "Добрый день! Не открывается [b]Бухгалтерия[/b], пишет что база заблокирована :(",
      "Сейчас посмотрю.\r\nКакая версия платформы стоит?",
      "8.3.22 :)",
      "Готово, [i]попробуйте ещё раз[/i]. Инструкция: [url=https://example.org/help]здесь[/url]",
      "[quote]база заблокирована[/quote]\r\nУже не пишет, спасибо!",
  };
  const TDateTime start = TDateTime::FromParts(2024, 3, 1, 9, 0, 0);
  for (int i = 0; i < count; ++i) {
    const bool user = i % 2 == 0;
    d.Append({i + 1, start.AddMs(int64_t{i} * 61'000), user ? 10 : 1, user ? 1 : 10,
              TValue::Bytes(texts[i % std::size(texts)]), user ? "ivanov" : "admin",
              user ? "Иванов Иван Иванович" : "Администратор", user ? "admin" : "ivanov",
              user ? "Администратор" : "Иванов Иван Иванович"});
  }
  return d;
}

std::unique_ptr<TfrChatUser> ShownTab(TQuietHost& host) {
  auto tab = std::make_unique<TfrChatUser>(host, QStringLiteral("ivanov"));
  tab->resize(900, 700);
  tab->show();
  QApplication::processEvents();
  return tab;
}

void BM_HistoryShown(benchmark::State& state) {
  TQuietHost host;
  const TDataSet history = History(static_cast<int>(state.range(0)));
  double heap = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto tab = ShownTab(host);
    const size_t before = mallinfo2().uordblks;
    state.ResumeTiming();
    tab->LoadMsg(history);
    tab->ChatMsg()->repaint();
    state.PauseTiming();
    heap = static_cast<double>(mallinfo2().uordblks - before);
    tab.reset();
    QApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["tab_heap_MB"] = heap / 1e6;
}

void BM_AppendToLongConversation(benchmark::State& state) {
  TQuietHost host;
  auto tab = ShownTab(host);
  tab->LoadMsg(History(static_cast<int>(state.range(0))));
  tab->ChatMsg()->repaint();
  const QDateTime now = QDateTime::currentDateTime();
  for (auto _ : state) {
    tab->AddMessage(QStringLiteral("ivanov"),
                    QStringLiteral("Ещё вопрос: [b]отчёт[/b] не формируется :("), now, 1);
    tab->ChatMsg()->repaint();
  }
}

// A company of `count` users in folders of 50, five folders per department.
void BM_FillUsersTree(benchmark::State& state) {
  namespace fs = std::filesystem;
  const fs::path root =
      fs::temp_directory_path() / ("talvenor-chat-bench-" + std::to_string(std::random_device()()));
  client::TDMOptions o;
  o.Config = {root / "TalvenorHost", root / "program", root / "VardoHost"};
  o.SecretKeyFile = root / "secret.key";
  client::TDM dm(o, nullptr, nullptr);
  const int users = static_cast<int>(state.range(0));
  TDataSet folders;
  folders.AddField("UID", TValueKind::Integer);
  folders.AddField("PID", TValueKind::Integer);
  folders.AddField("CAPTION", TValueKind::Text);
  TDataSet people = folders;
  people.AddField("LOGIN", TValueKind::Text);
  const int groups = users / 50;
  for (int g = 0; g < groups; ++g)
    folders.Append({g + 2, g % 5 == 0 ? 0 : g - g % 5 + 2, "Отдел " + std::to_string(g)});
  for (int u = 0; u < users; ++u)
    people.Append({u + 10, u % groups + 2, "Сотрудник " + std::to_string(users - u),
                   "user" + std::to_string(u)});
  dm.Tables().Replace(client::TTableId::GUsersTable, folders);
  dm.Tables().Replace(client::TTableId::UsersTable, people);
  chat::TfrChat page(dm);
  page.resize(900, 700);
  page.show();
  QApplication::processEvents();
  for (auto _ : state) {
    page.FillUsersTree();
    page.ChatTV()->repaint();
  }
  std::error_code ec;
  fs::remove_all(root, ec);
}

BENCHMARK(BM_HistoryShown)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AppendToLongConversation)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_FillUsersTree)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

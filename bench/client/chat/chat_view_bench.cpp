// A conversation tab with a long history: the time until a 10,000-message history answer is
// shown (rendered, laid out and painted), the heap the tab holds then, and the time one more
// incoming message takes on the UI thread when appended to it (goal: one frame, 16 ms).
// Runs offscreen: QT_QPA_PLATFORM=offscreen chat_view_bench

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QDateTime>

#include <memory>

#include "client/chat/chat_user_tab.h"
#include "client/chat/conversation_view.h"
#include "common/domain.h"

namespace {

using namespace talvenor;
using namespace talvenor::chat;

class TQuietHost : public IChatTabHost {
 public:
  std::string OwnLogin() const override { return "admin"; }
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

BENCHMARK(BM_HistoryShown)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AppendToLongConversation)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(50);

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

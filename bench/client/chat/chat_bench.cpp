// Chat text conversion of a 4 KB message with formatting, links, quotes and smiles, the
// largest a chat view will usually render in one go.

#include <benchmark/benchmark.h>

#include <string>

#include "client/chat/chat_text.h"

namespace {

std::string Message() {
  const std::string pieces[] = {
      "Привет! Посмотри [b]отчёт[/b] за [i]март[/i] :) ",
      "[URL=\"http://intranet.example/reports?id=42&view=full\"]ссылка[/URL] ",
      "и ещё [url=https://example.org]вот эту[/url] ;-) ",
      "[quote]Цитата из прошлого письма, где было много текста[/quote]\r\n",
      "[code]select * from USERS where UID = 1[/code] ",
      "Ошибка <в> \"кавычках\" & амперсанд  два пробела *bomb* 8-) :D\r\n",
      "\tотступ табуляцией [s]зачёркнуто[/s] [u]подчёркнуто[/u] *question* ",
  };
  std::string m;
  for (size_t i = 0; m.size() < 4096; ++i) m += pieces[i % std::size(pieces)];
  m.resize(4096);
  return m;
}

void BM_EscapeChatText(benchmark::State& state) {
  const std::string m = Message();
  for (auto _ : state) benchmark::DoNotOptimize(talvenor::chat::EscapeChatText(m));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * m.size()));
}

void BM_BBCodeToHtml(benchmark::State& state) {
  const std::string escaped = talvenor::chat::EscapeChatText(Message());
  for (auto _ : state) benchmark::DoNotOptimize(talvenor::chat::BBCodeToHtml(escaped));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * escaped.size()));
}

BENCHMARK(BM_EscapeChatText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BBCodeToHtml)->Unit(benchmark::kMicrosecond);

}  // namespace

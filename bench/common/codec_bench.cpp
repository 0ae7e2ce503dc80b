// Encode and decode of a data set shaped like the USERS table.
#include <benchmark/benchmark.h>

#include "common/codec.h"
#include "platform/allocator.h"

namespace {

using namespace talvenor;

TDataSet UsersLike(int rows) {
  TDataSet ds;
  ds.AddField("UID", TValueKind::Integer, 0, true);
  ds.AddField("PID", TValueKind::Integer);
  ds.AddField("LOGIN", TValueKind::Text, 50, true);
  ds.AddField("CAPTION", TValueKind::Text, 250);
  ds.AddField("PHONE", TValueKind::Text, 50);
  ds.AddField("EMAIL", TValueKind::Text, 100);
  ds.AddField("BORN", TValueKind::DateTime);
  ds.AddField("PASS", TValueKind::Text, 250);
  ds.AddField("ROLE_1C", TValueKind::Boolean);
  ds.AddField("ROLE_CHAT", TValueKind::Boolean);
  ds.AddField("ROLE_ADMIN_USERS", TValueKind::Boolean);
  ds.AddField("ROLE_ADMIN_BASES", TValueKind::Boolean);
  ds.AddField("SHOWING", TValueKind::Boolean);
  ds.AddField("LAST_ENTER", TValueKind::DateTime);
  const TDateTime born = TDateTime::FromParts(1980, 5, 17);
  const TDateTime seen = TDateTime::FromParts(2026, 12, 15, 9, 30, 12, 345);
  for (int i = 1; i <= rows; ++i) {
    const std::string n = std::to_string(i);
    ds.Rows.push_back({i, i % 20, "user" + n, "Иванов Иван Иванович " + n, "+7 495 123-45-" + n,
                       "user" + n + "@example.com", born.AddDays(i % 3000), "", true, true,
                       i % 10 == 0, false, true, seen.AddMs(i)});
  }
  return ds;
}

const TValue& Sample() {
  static const TValue v(UsersLike(10'000));
  return v;
}

void BM_EncodeUsers(benchmark::State& state) {
  const TValue& v = Sample();
  size_t bytes = 0;
  for (auto _ : state) {
    std::string out = Encode(v);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["wire_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodeUsers)->Unit(benchmark::kMillisecond);

void BM_DecodeUsers(benchmark::State& state) {
  const std::string wire = Encode(Sample());
  for (auto _ : state) {
    TValue v = Decode(wire);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * wire.size()));
}
BENCHMARK(BM_DecodeUsers)->Unit(benchmark::kMillisecond);

}  // namespace

// The programs tune the allocator at start; `--untuned` measures without it.
int main(int argc, char** argv) {
  bool tuned = true;
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--untuned") tuned = false, argv[i] = argv[0];
  if (tuned) talvenor::platform::TuneAllocator();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

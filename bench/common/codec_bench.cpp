// Encode and decode of a data set shaped like the USERS table, with msgpack-cxx's generic
// unpack of the same bytes beside the decoder; the run ends with the ratio of the two.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <msgpack.hpp>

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

// The generic reader knows nothing of our extension types, so the payloads of function
// records and data sets are unpacked by hand as they are met; that is the same work the
// decoder does, without building typed values.
size_t UnpackNested(const msgpack::object& o, std::vector<msgpack::object_handle>& keep) {
  size_t n = 1;
  switch (o.type) {
    case msgpack::type::ARRAY:
      for (uint32_t i = 0; i < o.via.array.size; ++i) n += UnpackNested(o.via.array.ptr[i], keep);
      break;
    case msgpack::type::MAP:
      for (uint32_t i = 0; i < o.via.map.size; ++i) n += UnpackNested(o.via.map.ptr[i].val, keep);
      break;
    case msgpack::type::EXT:
      if (o.via.ext.type() == kExtDataSet || o.via.ext.type() == kExtFunction) {
        keep.push_back(msgpack::unpack(o.via.ext.data(), o.via.ext.size));
        n += UnpackNested(keep.back().get(), keep);
      }
      break;
    default: break;
  }
  return n;
}

void BM_DecodeUsersMsgpackCxx(benchmark::State& state) {
  const std::string wire = Encode(Sample());
  for (auto _ : state) {
    std::vector<msgpack::object_handle> keep;
    keep.push_back(msgpack::unpack(wire.data(), wire.size()));
    const size_t objects = UnpackNested(keep.front().get(), keep);
    benchmark::DoNotOptimize(objects);
    benchmark::DoNotOptimize(keep);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * wire.size()));
}
BENCHMARK(BM_DecodeUsersMsgpackCxx)->Unit(benchmark::kMillisecond);

// Prints as usual and keeps each run's time per iteration, for the ratio at the end.
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred || r.iterations == 0) continue;
      // CPU time, as the machine is shared; with repetitions the mean stands for the name.
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "mean") continue;
      auto& slot = times_[r.run_name.function_name];
      if (r.run_type == Run::RT_Aggregate || slot == 0) slot = r.GetAdjustedCPUTime();
    }
  }
  void PrintRatio() const {
    const auto ours = times_.find("BM_DecodeUsers");
    const auto theirs = times_.find("BM_DecodeUsersMsgpackCxx");
    if (ours == times_.end() || theirs == times_.end()) return;
    std::printf("decode speed vs msgpack-cxx generic unpack: %.2f (ours %.2f ms, theirs %.2f ms)\n",
                theirs->second / ours->second, ours->second, theirs->second);
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

// The programs tune the allocator at start; `--untuned` measures without it.
int main(int argc, char** argv) {
  bool tuned = true;
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--untuned") tuned = false, argv[i] = argv[0];
  if (tuned) talvenor::platform::TuneAllocator();
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio();
  benchmark::Shutdown();
  return 0;
}

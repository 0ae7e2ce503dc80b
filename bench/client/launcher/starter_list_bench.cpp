// Reading a starter list of 5,000 IBs (as the Windows starter writes it: UTF-16 with a
// byte-order mark, CRLF, five lines per IB) and marking which of them an IB table of 5,000
// rows already holds; half of them do.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "client/launcher/base_import.h"
#include "client/launcher/list_text.h"
#include "client/launcher/starter_list.h"
#include "platform/allocator.h"

namespace {

using namespace talvenor;

constexpr int kCount = 5000;

std::string ListText() {
  std::string text;
  for (int i = 0; i < kCount; ++i) {
    text += "[Информационная база № " + std::to_string(i) + "]\r\n";
    if (i % 3 == 0)
      text += "Connect=Srvr=\"srv" + std::to_string(i % 17) + ":1541\";Ref=\"ib_" +
              std::to_string(i) + "\";\r\n";
    else
      text += "Connect=File=\"D:\\Базы\\Отдел " + std::to_string(i % 40) + "\\База " +
              std::to_string(i) + "\";\r\n";
    text += "ID=0f1e2d3c-4b5a-6978-8796-" + std::to_string(100000000000 + i) + "\r\n";
    text += "OrderInList=" + std::to_string(i) + "\r\nFolder=/\r\n";
  }
  return text;
}

// UTF-8 to UTF-16 LE with a byte-order mark (the text is within the basic plane).
std::string Utf16(const std::string& utf8) {
  std::string out = "\xFF\xFE";
  for (size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    char32_t cp = b;
    size_t n = 1;
    if (b >= 0xE0)
      cp = b & 0x0F, n = 3;
    else if (b >= 0xC0)
      cp = b & 0x1F, n = 2;
    for (size_t k = 1; k < n; ++k) cp = cp << 6 | (utf8[i + k] & 0x3F);
    out += static_cast<char>(cp & 0xFF);
    out += static_cast<char>(cp >> 8);
    i += n;
  }
  return out;
}

// The IB table: every other IB of the list (in another letter case), and as many others.
TDataSet Table() {
  TDataSet ds;
  ds.AddField("UID", TValueKind::Integer);
  ds.AddField("P1C_FILE_DB", TValueKind::Text);
  ds.AddField("P1C_8_SERVER", TValueKind::Text);
  ds.AddField("P1C_8_IB", TValueKind::Text);
  ds.AddField("P1C_8_WEB", TValueKind::Text);
  for (int i = 0; i < kCount; ++i) {
    const int n = i % 2 == 0 ? i : kCount + i;
    if (n % 3 == 0)
      ds.Append(
          {i + 1, "", "SRV" + std::to_string(n % 17) + ":1541", "IB_" + std::to_string(n), ""});
    else
      ds.Append({i + 1, "d:\\базы\\отдел " + std::to_string(n % 40) + "\\база " + std::to_string(n),
                 "", "", ""});
  }
  return ds;
}

void BM_ReadAndMark(benchmark::State& state) {
  const std::string bytes = Utf16(ListText());
  const TDataSet table = Table();
  size_t existing = 0;
  for (auto _ : state) {
    std::vector<TImportBase> found =
        launcher::ReadStarterList(launcher::DecodeListText(bytes), bt1C83);
    launcher::MarkExisting(found, table);
    existing = 0;
    for (const TImportBase& b : found) existing += b.Exist;
    benchmark::DoNotOptimize(found.data());
  }
  state.counters["list_kb"] = static_cast<double>(bytes.size()) / 1024;
  state.counters["existing"] = static_cast<double>(existing);
}

void BM_ReadFileAndMark(benchmark::State& state) {
  const std::string path =
      (std::filesystem::temp_directory_path() /
       ("talvenor-bench-ibases-" + std::to_string(std::random_device()()) + ".v8i"))
          .string();
  std::ofstream(path, std::ios::binary) << Utf16(ListText());
  const TDataSet table = Table();
  for (auto _ : state) {
    launcher::TStarterLists r = launcher::ReadStarterListFile(path, bt1C83);
    launcher::MarkExisting(r.Bases, table);
    benchmark::DoNotOptimize(r.Bases.data());
  }
  std::remove(path.c_str());
}

void BM_DecodeOnly(benchmark::State& state) {
  const std::string bytes = Utf16(ListText());
  for (auto _ : state) benchmark::DoNotOptimize(launcher::DecodeListText(bytes));
}

void BM_MarkOnly(benchmark::State& state) {
  const std::vector<TImportBase> list = launcher::ReadStarterList(ListText(), bt1C83);
  const TDataSet table = Table();
  for (auto _ : state) {
    std::vector<TImportBase> found = list;
    launcher::MarkExisting(found, table);
    benchmark::DoNotOptimize(found.data());
  }
}

BENCHMARK(BM_ReadAndMark)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFileAndMark)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkOnly)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  talvenor::platform::TuneAllocator();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

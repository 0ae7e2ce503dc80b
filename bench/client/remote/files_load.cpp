// Figures of the file transfer through the real server's gateway, over loopback TLS: one
// large file from an administrator's remote support to a user's (MB/s, and the memory of
// this process, which holds both clients, and of the server while it moves), then a folder
// of many small files (files a second). Compare the MB/s with gateway_load's relay figure
// taken on the same machine. A load program, not run by the tests or CI.

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "bench/load/server_child.h"
#include "client/remote/files/file_transfer_ui.h"
#include "client/remote/remote_support_client.h"
#include "net/io_threads.h"
#include "net/pin_store.h"

using namespace talvenor;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;

namespace {

constexpr const char* kPassword = "Load-Pass-1";

// Waits for the user's link to finish receiving an item.
class TDoneLink : public remote::TPFileTransferUI {
 public:
  TDoneLink() {
    OnOpen = [this](remote::TPFileTransferUI&) { Set(open_); };
    OnRecvStop = [this](remote::TPFileTransferUI&) { Set(done_); };
    OnFailure = [](remote::TPFileTransferUI& l) {
      std::printf("failure: %s %s: %s\n", l.FailureOp().c_str(), l.FailureFile().c_str(), l.FailureText().c_str());
    };
  }
  bool WaitOpen(std::chrono::seconds s) { return Wait(open_, s); }
  bool WaitDone(std::chrono::seconds s) { return Wait(done_, s); }
  void Reset() {
    std::lock_guard lock(mu_);
    done_ = false;
  }

 private:
  void Set(bool& flag) {
    std::lock_guard lock(mu_);
    flag = true;
    cv_.notify_all();
  }
  bool Wait(bool& flag, std::chrono::seconds s) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, s, [&] { return flag; });
  }
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false, done_ = false;
};

// The peak RSS growth of this process and of the server while `body` runs.
struct TMemory {
  long SelfKb = 0, ServerKb = 0;
};
template <class F>
TMemory Watch(pid_t server, F&& body) {
  const long self0 = load::ReadProcFigures(getpid()).RssKb, server0 = load::ReadProcFigures(server).RssKb;
  TMemory peak;
  std::atomic<bool> running{true};
  std::thread sampler([&] {
    while (running) {
      peak.SelfKb = std::max(peak.SelfKb, load::ReadProcFigures(getpid()).RssKb - self0);
      peak.ServerKb = std::max(peak.ServerKb, load::ReadProcFigures(server).RssKb - server0);
      std::this_thread::sleep_for(50ms);
    }
  });
  body();
  running = false;
  sampler.join();
  return peak;
}

void RandomFile(const fs::path& p, int64_t bytes) {
  std::mt19937_64 rng(7);
  std::ofstream out(p, std::ios::binary);
  std::string block(1 << 20, '\0');
  for (int64_t done = 0; done < bytes; done += int64_t(block.size())) {
    for (size_t i = 0; i < block.size(); i += 8) {
      const uint64_t v = rng();
      std::memcpy(&block[i], &v, 8);
    }
    out.write(block.data(), std::streamsize(std::min<int64_t>(bytes - done, int64_t(block.size()))));
  }
}

}  // namespace

int main(int argc, char** argv) {
  int64_t megabytes = 1024;
  int files = 10000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--megabytes") == 0) megabytes = std::atoll(argv[i + 1]);
    if (std::strcmp(argv[i], "--files") == 0) files = std::atoi(argv[i + 1]);
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const fs::path work = fs::temp_directory_path() / ("talvenor-files-load-" + std::to_string(getpid()));
  fs::create_directories(work / "src");

  load::TServerChild server;
  load::TServerChildOptions so;
  so.Program = TALVENOR_SERVER_PROGRAM;
  so.Precreate = 1;
  so.Password = kPassword;
  server.Start(so);
  net::TIoThreads events(1), io(1);
  auto pins = std::make_shared<net::TMemoryPinStore>();
  auto make = [&](const fs::path& inbox) {
    remote::TRemoteSupportOptions o;
    o.Io = io.Executor();
    o.Events = net::StrandExecutor(events.Executor());
    o.Pins = pins;
    o.FirstContact = net::TFirstContact::Trust;
    o.FileInbox = inbox;
    return std::make_unique<remote::TRemoteSupportClient>(std::move(o));
  };
  auto user = make(work / "user-inbox");
  auto admin = make(work / "admin-inbox");
  user->Start("user1", kPassword, "127.0.0.1", server.Port(), 10);
  admin->Start("admin", kPassword, "127.0.0.1", server.Port(), 10);
  auto link = std::make_shared<TDoneLink>();
  link->SetUserName("admin");
  link->SetModule(user->Files());
  bool opened = false;
  for (int i = 0; i < 30 && !opened; ++i) {
    admin->Files()->Open("user1");
    opened = link->WaitOpen(2s);
  }
  if (!opened) {
    std::printf("no file connection formed\n");
    return 1;
  }

  std::printf("writing a %lld MB file of random bytes...\n", static_cast<long long>(megabytes));
  RandomFile(work / "src/large.bin", megabytes * 1'000'000);
  double seconds = 0;
  const TMemory mem = Watch(server.Pid(), [&] {
    const auto start = steady::now();
    admin->Files()->Send("user1", (work / "src/large.bin").string(), "");
    if (!link->WaitDone(3600s)) std::printf("the large file did not arrive\n");
    seconds = std::chrono::duration<double>(steady::now() - start).count();
  });
  std::printf("large file: %lld MB in %.1f s: %.1f MB/s\n", static_cast<long long>(megabytes), seconds,
              double(megabytes) / seconds);
  std::printf("memory growth during it: both clients (this process) %ld KiB, server %ld KiB\n", mem.SelfKb,
              mem.ServerKb);
  fs::remove(work / "src/large.bin");
  fs::remove(work / "user-inbox/large.bin");

  fs::create_directories(work / "src/small");
  const std::string kb(1000, 'x');
  for (int i = 0; i < files; ++i) std::ofstream(work / "src/small" / ("f" + std::to_string(i))) << kb;
  link->Reset();
  const auto start = steady::now();
  admin->Files()->Send("user1", (work / "src/small").string(), "");
  if (!link->WaitDone(3600s)) std::printf("the small files did not arrive\n");
  const double small = std::chrono::duration<double>(steady::now() - start).count();
  std::printf("%d files of 1 KB in %.1f s: %.0f files/s\n", files, small, files / small);

  link->SetModule(nullptr);
  admin.reset();
  user.reset();
  fs::remove_all(work);
  return 0;
}

#pragma once
// A loopback server with one module, and helpers to call it.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "net/client_module.h"
#include "net/http_client.h"
#include "net/http_server.h"
#include "net/io_threads.h"
#include "net/server_module.h"

namespace talvenor::net::test {

using namespace std::chrono_literals;

inline std::filesystem::path MakeTempDir() {
  std::random_device rd;
  auto dir = std::filesystem::temp_directory_path() /
             ("talvenor-net-" + std::to_string(rd()) + std::to_string(rd()));
  std::filesystem::create_directories(dir);
  return dir;
}

// Waits for `pred` up to `limit`; returns its last value.
inline bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

class TNetFixture : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = MakeTempDir(); }
  void TearDown() override {
    clients_.clear();
    if (server_) server_->Stop();
    server_.reset();
    events_.Stop();
    client_io_.Stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  TServerOptions ServerOptions(bool tls = true) {
    TServerOptions o;
    o.Address = "127.0.0.1";
    o.Port = 0;
    o.WorkerThreads = 2;
    o.Tls.Enabled = tls;
    o.Tls.Folder = dir_ / "cert";
    return o;
  }

  // Starts a server with `module` at its path.
  void StartServer(TServerOptions o, std::shared_ptr<TServerModule> module,
                   TListenerEvents events = {}) {
    module_ = std::move(module);
    server_ = std::make_unique<THttpServer>(o, StrandExecutor(events_.Executor()), events);
    server_->Handle(module_->Path(), module_);
    std::string error;
    ASSERT_TRUE(server_->Start(&error)) << error;
    tls_ = o.Tls.Enabled;
  }

  TClientOptions ClientOptions() {
    TClientOptions o;
    o.Host = "127.0.0.1";
    o.Port = server_->Port();
    o.Tls = tls_;
    o.Pins = pins_;
    o.ReconnectDelay = 50ms;
    return o;
  }

  THttpClient& NewClient(TClientOptions o) {
    clients_.push_back(std::make_unique<THttpClient>(client_io_.Executor(),
                                                     StrandExecutor(events_.Executor()), o));
    return *clients_.back();
  }
  THttpClient& NewClient() { return NewClient(ClientOptions()); }

  static TCallResult CallSync(TClientModule& m, TFunction fn, std::chrono::seconds limit = 20s) {
    auto done = std::make_shared<std::promise<TCallResult>>();
    auto future = done->get_future();
    m.Call(std::move(fn), [done](const TCallResult& r) { done->set_value(r); });
    if (future.wait_for(limit) != std::future_status::ready) {
      TCallResult r;
      r.Kind = TCallResult::TKind::Aborted;
      r.Error = "test: no result in time";
      return r;
    }
    return future.get();
  }

  std::filesystem::path dir_;
  TIoThreads events_{1};
  TIoThreads client_io_{1};
  std::shared_ptr<TMemoryPinStore> pins_ = std::make_shared<TMemoryPinStore>();
  std::unique_ptr<THttpServer> server_;
  std::shared_ptr<TServerModule> module_;
  std::vector<std::unique_ptr<THttpClient>> clients_;
  bool tls_ = true;
};

}  // namespace talvenor::net::test

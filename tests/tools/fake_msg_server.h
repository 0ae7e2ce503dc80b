#pragma once
// A loopback stand-in for the server's "/$MSG" module, only for the unit-level tests of
// talvenor-cli's own behaviour: argument handling, the order of sign-in and sign-out, the
// poll loop's check echo and the exit codes. It knows nothing of users or rights; the
// tests of the real server program drive the real module.

#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/executor.h"
#include "net/http_server.h"
#include "net/io_threads.h"
#include "net/server_module.h"

namespace talvenor::cli::test {

class TFakeMsgServer {
 public:
  struct TCallRecord {
    std::string Function;
    std::string Session;
    TRecord Fields;
  };

  TFakeMsgServer(bool tls, const std::filesystem::path& dir) {
    module_ = std::make_shared<net::TServerModule>("/$MSG");
    Register();
    net::TServerOptions o;
    o.Address = "127.0.0.1";
    o.Port = 0;
    o.WorkerThreads = 2;
    o.Tls.Enabled = tls;
    o.Tls.Folder = dir;
    server_ = std::make_unique<net::THttpServer>(o, net::StrandExecutor(events_.Executor()));
    server_->Handle(module_->Path(), module_);
    std::string error;
    if (!server_->Start(&error)) throw std::runtime_error("fake server: " + error);
    port_ = server_->Port();
  }
  ~TFakeMsgServer() { Stop(); }

  void Stop() {
    if (server_) server_->Stop();
    server_.reset();
  }
  uint16_t Port() const { return port_; }

  // Calls as they arrived; a parked call counts once.
  std::vector<TCallRecord> Calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (const auto& c : Calls()) out.push_back(c.Function);
    return out;
  }
  // The next GetData hands out `pushes` stamped `check`.
  void QueueBatch(TArray pushes, TDateTime check) {
    std::lock_guard lock(mu_);
    batches_.push_back({std::move(pushes), check});
  }

 private:
  void Record(net::TCallContext& ctx) {
    TRecord fields = ctx.Call();
    fields.Remove("$run");
    std::lock_guard lock(mu_);
    calls_.push_back({ctx.Call().Name, ctx.Session().Id(), std::move(fields)});
  }

  void Register() {
    const auto plain = [this](const std::string& name, TValue result) {
      module_->Register(name, [this, result](net::TCallContext& ctx) {
        Record(ctx);
        return result;
      });
    };
    module_->Register("Login", [this](net::TCallContext& ctx) {
      Record(ctx);
      const std::string user = ctx.Call().Get("user").AsText();
      if (ctx.Call().Get("pass").AsText() != "secret")
        throw net::TRemoteError("Неверный пароль для пользователя \"" + user + "\".");
      std::lock_guard lock(mu_);
      signed_in_ = true;
      return TValue(TRecord{{"uid", 1}, {"sid", TValue::String(ctx.Session().Id())}});
    });
    module_->Register("Login2", [this](net::TCallContext& ctx) {
      Record(ctx);
      std::lock_guard lock(mu_);
      if (!signed_in_) throw net::TRemoteError("Вход не выполнен.");
      return TValue();
    });
    plain("Logout", TValue());
    plain("Nothing", TValue());
    plain("ChangeTable", TValue());
    plain("UserList", TRecord{{"users", "admin\r\nИван\r\n"},
                              {"hidden", ""},
                              {"ver", TValue::String("1.0.0.1")},
                              {"autoreg", false}});
    module_->Register("Echo", [this](net::TCallContext& ctx) {
      Record(ctx);
      TRecord fields = ctx.Call();
      return TValue(std::move(fields));
    });
    module_->Register("Fail", [this](net::TCallContext& ctx) -> TValue {
      Record(ctx);
      throw net::TRemoteError("Нет прав на изменение");
    });
    module_->Register("GetData", [this](net::TCallContext& ctx) {
      if (ctx.IsRerun()) return TValue();
      Record(ctx);
      std::lock_guard lock(mu_);
      if (batches_.empty()) {
        ctx.Park(std::chrono::milliseconds(300));
        return TValue();
      }
      auto [pushes, check] = std::move(batches_.front());
      batches_.pop_front();
      return TValue(TRecord{{"data", std::move(pushes)}, {"check", check}});
    });
  }

  net::TIoThreads events_{1};
  std::shared_ptr<net::TServerModule> module_;
  std::unique_ptr<net::THttpServer> server_;
  uint16_t port_ = 0;
  std::mutex mu_;
  std::vector<TCallRecord> calls_;
  std::deque<std::pair<TArray, TDateTime>> batches_;
  bool signed_in_ = false;
};

}  // namespace talvenor::cli::test

#pragma once
// The portal client on its two HTTP(S) connections to the gateway, one per channel.
//
//   auto portal = THttpPortalClient::Create(io.Executor(), ui_executor);
//   portal->SetGateAddr("server"); portal->SetGatePort(11064);
//   portal->SetLoginUserName(login); portal->SetLoginPassword(password);
//   portal->SetActive(true);
//   ...
//   portal->Close();  // before letting go; no event runs afterwards

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "client/remote/portal/portal_cli.h"
#include "net/http_client.h"
#include "net/pin_store.h"

namespace talvenor::remote {

class THttpPortalClient : public TPortalCli {
  struct TTag {};

 public:
  // `io` runs the network work (see net/io_threads.h); `events` runs the client's events.
  static std::shared_ptr<THttpPortalClient> Create(boost::asio::any_io_executor io,
                                                   net::TExecutor events);
  THttpPortalClient(TTag, boost::asio::any_io_executor io, net::TExecutor events);
  ~THttpPortalClient() override;

  // A change of any of these closes both connections first.
  std::string GateAddr() const;
  void SetGateAddr(const std::string& address);
  uint16_t GatePort() const;
  void SetGatePort(uint16_t port);
  // Empty: the module path "/$rdgate"; otherwise this path followed by "/gate".
  std::string Gate_ISAPI() const;
  void SetGate_ISAPI(const std::string& path);
  // Seconds an answer may take (above the gateway's 20-second hold).
  int Gate_Timeout() const;
  void SetGate_Timeout(int seconds);
  // TLS and the pinned server certificates (shared with the main connection).
  void SetTls(bool on);
  void SetPins(std::shared_ptr<net::TPinStore> pins,
               net::TFirstContact first = net::TFirstContact::Trust);

  std::string ModulePath() const;

 protected:
  void CloseConnections() override;
  void CallStarted(bool get) override;
  void CallEnded(bool get) override;

 private:
  void Attach();
  void Reconfigure(const std::function<void(net::TClientOptions&)>& change);
  void Status(bool get, TPHttpConnStatus status);

  mutable std::mutex mu_;
  net::TClientOptions options_;
  std::string isapi_;
  std::unique_ptr<net::THttpClient> conn_get_, conn_put_;
  std::unique_ptr<net::TClientModule> get_, put_;
  net::TExecutor get_strand_, put_strand_;
};

}  // namespace talvenor::remote

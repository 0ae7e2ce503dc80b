#include "client/core/server_link.h"

#include <boost/asio/post.hpp>

namespace talvenor::client {

namespace {

constexpr const char* kModulePath = "/$MSG";
// A failed request is sent again this many times before its call gives up.
constexpr int kResends = 2;

net::TClientOptions Options(std::shared_ptr<net::TPinStore> pins,
                            std::shared_ptr<net::TTlsSessions> sessions,
                            net::TFirstContact first_contact) {
  net::TClientOptions o;
  o.Pins = std::move(pins);
  o.Sessions = std::move(sessions);
  o.FirstContact = first_contact;
  o.ResponseTimeout = std::chrono::seconds(40);
  return o;
}

net::TExecutor OnStrand(const TServerLink::TStrand& s) {
  return [s](net::TTask t) { boost::asio::post(s, std::move(t)); };
}

}  // namespace

TServerLink::TServerLink(net::TExecutor ui, std::shared_ptr<net::TPinStore> pins,
                         net::TFirstContact first_contact)
    : ui_(std::move(ui)),
      io_(1),
      calls_strand_(boost::asio::make_strand(io_.Executor())),
      poll_strand_(boost::asio::make_strand(io_.Executor())) {
  // The two connections share their TLS sessions: the second and every reconnect resume.
  auto sessions = std::make_shared<net::TTlsSessions>();
  calls_conn_ = std::make_unique<net::THttpClient>(io_.Executor(), ui_,
                                                   Options(pins, sessions, first_contact));
  poll_conn_ = std::make_unique<net::THttpClient>(io_.Executor(), ui_,
                                                  Options(pins, sessions, first_contact));
  calls_ = std::make_unique<net::TClientModule>(*calls_conn_, kModulePath, OnStrand(calls_strand_));
  poll_ = std::make_unique<net::TClientModule>(*poll_conn_, kModulePath, OnStrand(poll_strand_));
  calls_->SetResendCount(kResends);
  poll_->SetResendCount(kResends);
}

TServerLink::~TServerLink() {
  // The connections shut down on their network thread; joining (not stopping) lets that
  // run, so the calls they still hold are freed with them. Whoever calls the modules from a
  // result handler (the poll loop) has stopped before this.
  calls_.reset();
  poll_.reset();
  calls_conn_.reset();
  poll_conn_.reset();
  io_.Join();
}

void TServerLink::Prepare(const std::string& host, uint16_t port) {
  for (auto [conn, module] :
       {std::pair{calls_conn_.get(), calls_.get()}, std::pair{poll_conn_.get(), poll_.get()}}) {
    conn->Disconnect();
    net::TClientOptions o = conn->Options();
    o.Host = host;
    o.Port = port;
    conn->Configure(o);
    module->DropQueued();
    module->ForgetSession();
    module->SetPath(kModulePath);
  }
}

void TServerLink::Disconnect() {
  calls_conn_->Disconnect();
  poll_conn_->Disconnect();
}

void TServerLink::DropQueued() {
  calls_->DropQueued();
  poll_->DropQueued();
}

TUiResultHandler TServerLink::Wrap(net::TExecutor ui, TUiResultHandler h) {
  // On the network strand: the copy of the result (a whole table, perhaps) is made here.
  return [ui = std::move(ui), h = std::move(h)](net::TCallResult r) {
    auto owned = std::make_shared<net::TCallResult>(std::move(r));
    ui([h, owned] { h(std::move(*owned)); });
  };
}

void TServerLink::Call(const TFunction& fn, TUiResultHandler on_result) {
  auto h = Wrap(ui_, std::move(on_result));
  calls_->Call(fn, [h](const net::TCallResult& r) { h(r); });
}

void TServerLink::PollCall(const TFunction& fn, TUiResultHandler on_result) {
  auto h = Wrap(ui_, std::move(on_result));
  poll_->Call(fn, [h](const net::TCallResult& r) { h(r); });
}

}  // namespace talvenor::client

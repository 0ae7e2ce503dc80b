#pragma once
// The hub's two connections to the server's "/$MSG" module, each with its module client:
// `Calls` for sign-in, pings and every service call; `Poll` for the second sign-in and the
// one long poll that is always outstanding. Results are read on a network thread and then
// handed to the UI executor as values of their own, so that a large table moves into the
// hub without being copied on the UI thread. Connection events run on the UI executor.
// Lives as long as the hub; destroying it drops every call without a result, and returns
// once the network thread has ended.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/strand.hpp>

#include <functional>
#include <memory>
#include <string>

#include "net/client_module.h"
#include "net/http_client.h"
#include "net/io_threads.h"
#include "net/pin_store.h"

namespace talvenor::client {

// A result handed over by value, on the UI thread.
using TUiResultHandler = std::function<void(net::TCallResult)>;

class TServerLink {
 public:
  using TStrand = boost::asio::strand<boost::asio::any_io_executor>;

  TServerLink(net::TExecutor ui, std::shared_ptr<net::TPinStore> pins,
              net::TFirstContact first_contact = net::TFirstContact::Trust);
  ~TServerLink();
  TServerLink(const TServerLink&) = delete;
  TServerLink& operator=(const TServerLink&) = delete;

  // Points both connections at a server: disconnected, re-addressed, calls dropped,
  // sessions forgotten. Calls then connect by themselves.
  void Prepare(const std::string& host, uint16_t port);
  void Disconnect();
  void DropQueued();

  // A call whose result runs on the UI thread.
  void Call(const TFunction& fn, TUiResultHandler on_result);
  void PollCall(const TFunction& fn, TUiResultHandler on_result);

  net::TClientModule& PollModule() { return *poll_; }
  std::string CallsSession() const { return calls_->SessionId(); }
  std::string PollSession() const { return poll_->SessionId(); }

 private:
  static TUiResultHandler Wrap(net::TExecutor ui, TUiResultHandler h);

  net::TExecutor ui_;
  net::TIoThreads io_;
  TStrand calls_strand_;
  TStrand poll_strand_;
  std::unique_ptr<net::THttpClient> calls_conn_, poll_conn_;
  std::unique_ptr<net::TClientModule> calls_, poll_;
};

}  // namespace talvenor::client

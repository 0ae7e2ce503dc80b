#pragma once
// A remote-function module: a handler at one path that runs the functions of its table.
// A client gets a session at its first call of a function that keeps session state; the
// session keeps named values, lives as long as calls keep coming, and reports its close once.
// A session that has not signed in lives briefly and gives way to newcomers (see
// detail/session_table.h), so that no flood of calls can take the place of users who did.
// A function may park its call (a long poll): the call then holds no thread and runs again
// when woken or timed out. A function runs on the listener's workers, or, registered to run
// on the I/O thread, where its request was read (two thread switches fewer per call).
//
//   auto module = std::make_shared<TServerModule>("/$MSG");
//   module->Register("Ping", [](TCallContext&) { return TValue(); });
//   server.Handle(module->Path(), module);

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/codec.h"
#include "common/value.h"
#include "net/delayed_call.h"
#include "net/encoded_part.h"
#include "net/http_server.h"

namespace talvenor::net {

// Thrown by a function to end its call with an exception result carrying `what()` (any
// other std::exception does the same; the text travels as Unicode).
class TRemoteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace detail {
struct TCall;
class TParkedCall;
class TSessionTable;
struct TSessionRules;
}  // namespace detail

class TSession {
 public:
  explicit TSession(std::string id) : id_(std::move(id)) {}
  const std::string& Id() const { return id_; }

  // Named values, names matched without regard to case. Safe from any thread.
  TValue Get(std::string_view name) const;
  void Set(std::string_view name, TValue value);
  bool Remove(std::string_view name);
  TRecord Values() const;
  bool Closed() const { return closed_.load(); }

 private:
  friend class detail::TSessionTable;
  const std::string id_;
  mutable std::mutex mu_;
  TRecord values_;
  std::atomic<bool> closed_{false};
};

using TSessionRef = std::shared_ptr<TSession>;

// What a function sees of its call. Valid only while the function runs.
class TCallContext {
 public:
  // The call's fields. Changes stay for the call's later runs (a parked call re-runs with
  // them), so a function can leave itself a mark.
  TFunction& Call();
  TSession& Session();
  const std::string& Peer() const;
  // True when the call runs again after it was parked; its fields then also hold "$run".
  bool IsRerun() const;

  // Parks the call: when the function returns, no result is sent and the call runs again
  // when the handle is woken or `timeout` has passed, whichever comes first. Once per run.
  // The handle may be kept anywhere and woken from any thread.
  TDelayedCallRef Park(std::chrono::milliseconds timeout);
  // Takes the park of this run back: the function's return value is the result after all.
  // A call parked under a key (TWaitingCalls) leaves its key too.
  void Unpark();
  bool Parked() const;
  // The handle of this call's park: the one Park returned in this run, or, in a re-run, the
  // one whose wake or time-out brought the call back (the same object that Park handed
  // out, so whoever kept it can tell its own poll by it). Null otherwise.
  TDelayedCallRef Delayed() const;

  // Answers with `encoded`, a value encoded already (built around parts that are kept
  // encoded, so that they need not be decoded only to be encoded again); the function's
  // return value is then ignored. Not for a run that parks.
  void SetEncodedResult(std::string encoded);
  // The same with the value in parts, one after another; a part shared by many answers is
  // deflated once (see net/encoded_part.h) and its bytes are not copied again until the
  // body is put together.
  void SetEncodedResult(TEncodedParts parts);

  // Sets this session's lifetime (counted from the end of each call) from now on.
  void SetSessionLifetime(std::chrono::milliseconds lifetime);
  // The session has signed in (it takes the module's SessionLifetime and never gives way to
  // new sessions) or has signed out (it is a newcomer again). A call without a session of
  // its own (a stateless function's) has nothing to mark.
  void SetSessionSignedIn(bool signed_in);
  // Closes the session when this call ends, before its answer goes out; the client carries
  // none after it.
  void CloseSession();

 private:
  friend class TServerModule;
  friend class TWaitingCalls;
  explicit TCallContext(detail::TCall& call) : call_(call) {}
  // Park, telling `ended` once when the park ends, whatever ends it.
  TDelayedCallRef Park(std::chrono::milliseconds timeout,
                       std::function<void(const TDelayedCall&)> ended);
  detail::TCall& call_;
  std::shared_ptr<detail::TParkedCall> park_;
  bool close_session_ = false;
};

using TRemoteFunction = std::function<TValue(TCallContext&)>;

// Whether a function needs the session of its call. A stateless one called without a session
// runs with an empty one that is not kept (its answer names none); called with a session it
// keeps that one alive as any call does.
enum class TSessionUse { Keeps, Stateless };

// Where a function runs. On the workers, it may wait for the store, a file or a password
// check. On the I/O thread that read its request, it must only do memory work under short
// locks (a ping, a relay of queued items): it then costs no switch of threads.
enum class TRunOn { Workers, IoThread };

struct TModuleOptions {
  // The lifetime of a signed-in session; one that has not signed in lives at most
  // NewSessionLifetime, and each address may hold MaxNewSessionsPerAddress of those.
  std::chrono::milliseconds SessionLifetime{std::chrono::seconds(300)};
  std::chrono::milliseconds NewSessionLifetime{std::chrono::seconds(30)};
  size_t MaxNewSessionsPerAddress = 32;
  size_t MaxSessions = 100000;
  // Results longer than this are sent deflated to clients that accept it.
  size_t CompressAbove = 1024;
  int CompressLevel = -1;  // zlib's default
  // Results longer than this are deflated at LargeLevel: on a table of megabytes zlib's
  // fastest level costs a third of the default's time for a few percent more bytes.
  size_t LargeAbove = size_t{64} << 10;
  int LargeLevel = 1;
  // A deflated call may inflate to at most this many bytes.
  size_t MaxInflatedBytes = size_t{64} << 20;
  int MaxDepth = 32;
  size_t MaxElements = size_t{16} << 20;
};

class TServerModule : public THttpHandler, public std::enable_shared_from_this<TServerModule> {
 public:
  explicit TServerModule(std::string path, TModuleOptions options = {});
  ~TServerModule() override;

  const std::string& Path() const { return path_; }
  TModuleOptions& Options() { return options_; }

  // Function names are matched without regard to case. Register before the server starts.
  void Register(const std::string& name, TRemoteFunction fn, TSessionUse use = TSessionUse::Keeps,
                TRunOn run = TRunOn::Workers);

  // Once per session, when it expires, is closed by a call, or the server stops; on a
  // listener thread (on the stopping thread at stop). The session's values are still there.
  std::function<void(TSession&)> OnSessionClose;

  size_t SessionCount() const;
  size_t NewSessionCount() const;  // of those, the ones not signed in
  size_t ParkedCount() const;

  void Handle(const TExchangeRef& exchange) override;
  void Started(boost::asio::io_context& io, boost::asio::any_io_executor workers) override;
  void Stopped() override;

 private:
  friend class detail::TParkedCall;
  friend class TCallContext;
  struct TSweeper;

  void Run(const std::shared_ptr<detail::TCall>& call);
  void Rerun(const std::shared_ptr<detail::TCall>& call);
  void Answer(detail::TCall& call, bool failed, TValue result, std::string error);
  // The body of a result in parts: deflated (true) when the client takes it and it is long
  // enough, otherwise the plain bytes.
  bool JoinParts(const TEncodedParts& parts, bool accepts_deflate, std::string& body) const;
  int LevelFor(size_t bytes) const;
  void EndCall(detail::TCall& call);
  void CloseSession(const TSessionRef& session);
  void SessionsClosed(const std::vector<TSessionRef>& sessions);
  void Sweep();
  detail::TSessionRules Rules() const;

  struct TEntry {
    TRemoteFunction Fn;
    TSessionUse Use = TSessionUse::Keeps;
    TRunOn Run = TRunOn::Workers;
  };

  const std::string path_;
  TModuleOptions options_;
  std::unordered_map<std::string, TEntry> functions_;  // upper-case names
  const std::unique_ptr<detail::TSessionTable> sessions_;
  std::unique_ptr<TSweeper> sweeper_;
  // The listener's workers while it runs; none before (functions then run inline).
  boost::asio::any_io_executor workers_;
};

}  // namespace talvenor::net

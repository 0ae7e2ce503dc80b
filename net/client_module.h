#pragma once
// A client of one remote-function module on an THttpClient connection. It keeps the
// session the module issues, re-sends calls whose connection failed, can log in by itself
// before the first call of each session, and delivers one result per call on the
// connection's events executor (or its own).
//
//   TClientModule msg(client, "/$MSG");
//   msg.Call(TFunction("Ping"), [](const TCallResult& r) { if (!r.Ok()) Show(r.Error); });

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "common/value.h"
#include "net/http_client.h"

namespace talvenor::net {

struct TCallResult {
  enum class TKind {
    Value,      // the function's result
    Exception,  // the function failed, or the server refused the call; Error says why
    Aborted,    // no answer came (connection failed after all re-sends); Error says why
  };
  TKind Kind = TKind::Value;
  TValue Value;
  std::string Error;
  // The call did not run because the automatic login before it failed; the login's own
  // handler gets the same error, so a caller can take the failure once.
  bool LoginFailed = false;
  // The HTTP status of an answer that was no result (0 for a result or no answer).
  unsigned HttpStatus = 0;
  bool Ok() const { return Kind == TKind::Value; }
};

using TResultHandler = std::function<void(const TCallResult&)>;

namespace detail {
struct TModuleState;
}

class TClientModule {
 public:
  TClientModule(THttpClient& client, std::string path, TExecutor events = {});
  // Drops its queued calls; no result is delivered after it returns.
  ~TClientModule();
  TClientModule(const TClientModule&) = delete;
  TClientModule& operator=(const TClientModule&) = delete;

  void SetPath(std::string path);

  // Queues the call; `on_result` gets exactly one result unless the call is dropped
  // (DropQueued, Disconnect, destruction).
  void Call(TFunction call, TResultHandler on_result);

  // How often a call whose connection failed is sent again (0: never). Applies to calls
  // not yet sent. See docs/protocol.md for when a re-sent call may run twice.
  void SetResendCount(int count);
  int ResendCount() const;

  // Requests longer than `above` bytes are sent deflated at `level` (zlib's -1..9).
  void SetCompression(size_t above, int level = -1);

  // Automatic login: before the first call of each session (again after the server lost
  // the session) the module sends the call `make_login` returns and gives its result to
  // `on_result`. `make_login` runs on a network thread. A failed login ends the calls that
  // waited for it with its error.
  void SetAutoLogin(std::function<TFunction()> make_login, TResultHandler on_result);
  void EnableAutoLogin(bool on);
  // The next call logs in first.
  void ResetLogin();
  bool LoggedIn() const;

  // Drops the calls not yet sent, without results.
  void DropQueued();
  // Forgets the session; the next call gets a new one.
  void ForgetSession();
  std::string SessionId() const;

 private:
  std::shared_ptr<detail::TModuleState> state_;
};

}  // namespace talvenor::net

#pragma once
// The gateway "/$rdgate" of the real server program: users made in the server's store, and
// raw gateway calls with every field under the test's control, two channels per user as
// the portal client has them.

#include <future>

#include <boost/asio/post.hpp>
#include <memory>
#include <string>
#include <vector>

#include "client/remote/portal/packed_message.h"
#include "common/portal_names.h"
#include "server_process.h"

namespace talvenor::test {

struct TStoreUser {
  std::string Login;
  std::string Pass;
  bool Admin = false;
};

// Adds users to the store through an administrator's table change, as the admin screens do.
inline void AddStoreUsers(uint16_t port, std::shared_ptr<net::TPinStore> pins,
                          const std::vector<TStoreUser>& users) {
  TTestClient admin(port, std::move(pins));
  TDataSet ds = admin.SignIn("admin", kAdminPassword).Get("users").AsDataSet();
  int uid = 1;
  for (size_t r = 0; r < ds.RowCount(); ++r) uid = std::max(uid, ds.Cell(r, "UID").AsInteger());
  ds.TrackChanges = true;
  auto at = [&](const char* f) { return static_cast<size_t>(ds.FieldIndex(f)); };
  for (const TStoreUser& u : users) {
    TRow row(ds.Fields.size());
    row[at("UID")] = ++uid;
    row[at("PID")] = 0;
    row[at("LOGIN")] = u.Login;
    row[at("PASS")] = u.Pass;
    row[at("ROLE_CHAT")] = true;
    row[at("ROLE_ADMIN_USERS")] = u.Admin;
    ds.Append(row);
  }
  const net::TCallResult r =
      admin.Call("ChangeTable", {{"user", "admin"}, {"table", "USERS"}, {"data", ds.ChangeSet()}});
  ASSERT_TRUE(r.Ok()) << r.Error;
  // Signed out again, so that the next sign-in does not wait for this one to be replaced.
  admin.Call("Logout", {{"user", "admin"}});
}

// Changes a user's password through an administrator's table change.
inline void ChangeStorePassword(uint16_t port, std::shared_ptr<net::TPinStore> pins,
                                const std::string& login, const std::string& pass) {
  TTestClient admin(port, std::move(pins));
  TDataSet ds = admin.SignIn("admin", kAdminPassword).Get("users").AsDataSet();
  ds.TrackChanges = true;
  for (size_t r = 0; r < ds.RowCount(); ++r) {
    if (ds.Cell(r, "LOGIN").AsText() != login) continue;
    TRow row = ds.Rows[r];
    row[static_cast<size_t>(ds.FieldIndex("PASS"))] = pass;
    ds.Update(r, row);
  }
  const net::TCallResult res =
      admin.Call("ChangeTable", {{"user", "admin"}, {"table", "USERS"}, {"data", ds.ChangeSet()}});
  ASSERT_TRUE(res.Ok()) << res.Error;
  admin.Call("Logout", {{"user", "admin"}});
}

// Lets the network threads run what connections and modules posted when they were let go
// (their own clean-up), before the threads are stopped.
inline void DrainNetwork(net::TIoThreads& io) {
  for (int i = 0; i < 2; ++i) {
    std::promise<void> done;
    boost::asio::post(io.Executor(), [&done] { done.set_value(); });
    done.get_future().wait_for(10s);
  }
}

// One connection to the gateway with its own session.
class TGateChannel {
 public:
  TGateChannel(net::TIoThreads& io, net::TIoThreads& events, uint16_t port,
               std::shared_ptr<net::TPinStore> pins) {
    net::TClientOptions o;
    o.Host = "127.0.0.1";
    o.Port = port;
    o.Pins = std::move(pins);
    o.ReconnectDelay = 50ms;
    o.ResponseTimeout = 60s;
    conn_ = std::make_unique<net::THttpClient>(io.Executor(),
                                               net::StrandExecutor(events.Executor()), o);
    module_ = std::make_unique<net::TClientModule>(*conn_, std::string(portal::kGatewayPath));
  }
  ~TGateChannel() {
    module_.reset();
    conn_.reset();
  }

  std::future<net::TCallResult> Start(const std::string& name, TRecord fields = {}) {
    auto done = std::make_shared<std::promise<net::TCallResult>>();
    auto f = done->get_future();
    module_->Call(TFunction(name, std::move(fields)),
                  [done](const net::TCallResult& r) { done->set_value(r); });
    return f;
  }

  static net::TCallResult Wait(std::future<net::TCallResult>& f) {
    if (f.wait_for(60s) != std::future_status::ready) {
      net::TCallResult r;
      r.Kind = net::TCallResult::TKind::Aborted;
      r.Error = "test: no result in time";
      return r;
    }
    return f.get();
  }

  net::TCallResult Call(const std::string& name, TRecord fields = {}) {
    auto f = Start(name, std::move(fields));
    return Wait(f);
  }

  // Closes the connection and forgets the session, as a client that vanished.
  void Drop() {
    module_->DropQueued();
    conn_->Disconnect();
  }

 private:
  std::unique_ptr<net::THttpClient> conn_;
  std::unique_ptr<net::TClientModule> module_;
};

// A packed message, as a portal client puts it into "d".
inline TValue Packed(const TFunction& f) {
  return TValue::String(remote::PackMessages(f, -1));
}

// A "Put" data set of rows given as records with any of "to", "fn", "d", "s", "u", "uf",
// "t", "user".
// A column takes the kind of its first value ("d" may so be made to hold anything).
inline TDataSet PutRows(const std::vector<TRecord>& rows) {
  TDataSet ds;
  for (const TRecord& r : rows)
    for (const TField& f : r)
      if (ds.FieldIndex(f.Name) < 0) ds.AddField(f.Name, f.Value.Kind());
  for (const TRecord& r : rows) {
    TRow row(ds.Fields.size());
    for (const TField& f : r) row[static_cast<size_t>(ds.FieldIndex(f.Name))] = f.Value;
    ds.Append(row);
  }
  return ds;
}

// The items `sender` has in a "Get" answer.
inline TArray ItemsFrom(const TValue& answer, const std::string& sender) {
  if (answer.Kind() != TValueKind::Record) return {};
  TArray out;
  for (const TField& f : answer.AsRecord())
    if (f.Name == sender && f.Value.Kind() == TValueKind::Array)
      out.insert(out.end(), f.Value.AsArray().begin(), f.Value.AsArray().end());
  return out;
}

// The senders the gateway attests as administrators in a "Get" answer.
inline std::vector<std::string> AttestedAdmins(const TValue& answer) {
  std::vector<std::string> out;
  if (answer.Kind() != TValueKind::Record) return out;
  const TValue& a = answer.AsRecord().Get(portal::kAdminsField);
  if (a.Kind() == TValueKind::Record)
    for (const TField& f : a.AsRecord()) out.push_back(f.Name);
  return out;
}

// The function records of the packed items `sender` has in a "Get" answer.
inline std::vector<TFunction> MessagesFrom(const TValue& answer, const std::string& sender) {
  std::vector<TFunction> out;
  for (const TValue& item : ItemsFrom(answer, sender))
    if (item.Kind() == TValueKind::String)
      for (TFunction& f : remote::UnpackMessages(item.TextRef())) out.push_back(std::move(f));
  return out;
}

// A portal user as the portal client is one: a get and a put channel, one login id.
class TGateUser {
 public:
  TGateUser(net::TIoThreads& io, net::TIoThreads& events, uint16_t port,
            std::shared_ptr<net::TPinStore> pins, std::string user, std::string pwd)
      : get_(io, events, port, pins),
        put_(io, events, port, pins),
        user_(std::move(user)),
        pwd_(std::move(pwd)) {
    static int n = 0;
    id_ = "TESTID" + std::to_string(++n);
  }

  const std::string& Name() const { return user_; }
  const std::string& Id() const { return id_; }
  void SetId(std::string id) { id_ = std::move(id); }
  TGateChannel& GetChannel() { return get_; }
  TGateChannel& PutChannel() { return put_; }

  TRecord LoginFields(const TValue& info = {}) const {
    TRecord f{{"user", user_}, {"pwd", pwd_}, {"id", TValue::String(id_)}};
    if (!info.IsNull()) f.Set("info", info);
    return f;
  }
  // Logs both channels in; empty when both succeeded, else the first error.
  std::string LogIn(const TValue& info = {}) {
    for (TGateChannel* ch : {&get_, &put_}) {
      const net::TCallResult r = ch->Call("LogIn", LoginFields(info));
      if (!r.Ok()) return r.Error.empty() ? "failed" : r.Error;
    }
    return {};
  }

  std::future<net::TCallResult> StartGet() { return get_.Start("Get", {{"x", NextTick(get_x_)}}); }
  net::TCallResult Get() {
    auto f = StartGet();
    return TGateChannel::Wait(f);
  }
  // The same "Get" again, as after a lost answer.
  net::TCallResult GetAgain() { return get_.Call("Get", {{"x", get_x_}}); }

  std::future<net::TCallResult> StartPut(const std::vector<TRecord>& rows) {
    return put_.Start("Put", {{"x", NextTick(put_x_)}, {"p", PutRows(rows)}});
  }
  net::TCallResult Put(const std::vector<TRecord>& rows) {
    auto f = StartPut(rows);
    return TGateChannel::Wait(f);
  }
  std::future<net::TCallResult> StartPutAgain(const std::vector<TRecord>& rows) {
    return put_.Start("Put", {{"x", put_x_}, {"p", PutRows(rows)}});
  }

 private:
  static int NextTick(int& t) { return t = t >= 99 ? 1 : t + 1; }
  TGateChannel get_, put_;
  std::string user_, pwd_, id_;
  int get_x_ = 0, put_x_ = 0;
};

}  // namespace talvenor::test

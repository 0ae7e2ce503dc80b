#include "server/gateway/gate_tables.h"

#include <algorithm>

#include "common/portal_names.h"
#include "common/text.h"
#include "net/server_module.h"
#include "server/gateway/gate_texts.h"
#include "server/gateway/user_params.h"

namespace talvenor::gateway {

namespace {

using net::TRemoteError;

const TValue kNull;

// What an item costs its recipient's queue: a packed message its bytes, a notice a little.
size_t ItemBytes(const TValue& item) {
  if (item.Kind() == TValueKind::String) return item.TextRef().size() + 16;
  return 64;
}

const TValue& Cell(const TDataSet& rows, size_t row, const char* field) {
  const int i = rows.FieldIndex(field);
  const TRow& r = rows.Rows[row];
  return i < 0 || static_cast<size_t>(i) >= r.size() ? kNull : r[static_cast<size_t>(i)];
}

std::string Quoted(std::string_view s) {
  return "\"" + std::string(s) + "\"";
}

}  // namespace

TGateTables::TGateTables(const TGatewayHooks& hooks, TPortalUserAccess& store,
                         size_t max_queue_bytes, size_t flow_window_bytes)
    : hooks_(hooks),
      store_(store),
      max_queue_bytes_(max_queue_bytes),
      flow_window_bytes_(flow_window_bytes) {}

bool TGateTables::SenderMayGoOn(const TUserState& sender) const {
  return !sender.Waiting ||
         (flow_window_bytes_ > 0 && sender.OutstandingBytes <= flow_window_bytes_);
}

void TGateTables::Log(std::string_view text) const {
  if (hooks_.Log) hooks_.Log(text);
}

void TGateTables::Log(std::string_view user, std::string_view peer, std::string_view text) const {
  if (!hooks_.Log) return;
  std::string line(user);
  line += " [";
  line += peer;
  line += "]: ";
  line += text;
  hooks_.Log(line);
}

bool TGateTables::IsAdmin(const std::string& user) const {
  return hooks_.IsAdmin && hooks_.IsAdmin(user);
}

TUserState* TGateTables::Find(std::string_view user) {
  const auto it = users_.find(UpperCase(user));
  return it == users_.end() ? nullptr : &it->second;
}

TUserState* TGateTables::Current(std::string_view user, std::string_view id) {
  TUserState* u = Find(user);
  return u && u->ID == id ? u : nullptr;
}

// --- logins -----------------------------------------------------------------------------

bool TGateTables::Login(const std::string& user, const std::string& id, const TValue& info,
                        bool counted, const std::string& peer, TAfterUnlock& after) {
  const std::string key = UpperCase(user);
  auto it = users_.find(key);
  if (it != users_.end() && it->second.ID != id) {
    FinalLogout(user, peer, after);
    it = users_.end();
  }
  if (it == users_.end()) {
    it = users_.emplace(key, TUserState{}).first;
    it->second.Key = key;
  }
  TUserState& u = it->second;
  const bool first = u.Count == 0;
  if (!counted || first) ++u.Count;
  u.ID = id;
  u.Name = user;
  if (info.Kind() == TValueKind::Record) u.Info = info;
  if (first) Log(user, peer, kLogLoggedIn);
  return first;
}

bool TGateTables::EndSession(const std::string& user, const std::string& id,
                             const std::string& peer, TAfterUnlock& after) {
  TUserState* u = Current(user, id);
  if (!u) return false;
  if (u->Count > 1) {
    --u->Count;
    return false;
  }
  const std::string name = u->Name;
  FinalLogout(user, peer, after);
  Log(user + ": " + kLogLoggedOut);
  after.LoggedOut.push_back(name);
  return true;
}

void TGateTables::FinalLogout(const std::string& user, const std::string& peer,
                              TAfterUnlock& after) {
  const std::string key = UpperCase(user);
  if (!users_.contains(key)) return;
  TUserState& u = users_.at(key);
  const std::string name = u.Name;
  Log(name + ": Logging out");
  const bool admin = IsAdmin(name);

  if (auto o = owned_.find(key); o != owned_.end()) {
    const std::vector<TGroup> groups = std::move(o->second);
    owned_.erase(o);
    for (const TGroup& g : groups) {
      for (const std::string& m : g.Members) {
        if (auto j = joined_.find(m); j != joined_.end()) {
          std::erase_if(j->second, [&](const TMembership& ms) {
            return ms.Owner == key && SameText(ms.Group, g.Name);
          });
          if (j->second.empty()) joined_.erase(j);
        }
        MemberLeft(key, m, g.Name, after);
        const TUserState* mu = Find(m);
        Log(name, peer,
            "Stopped " + Quoted(g.Name) + " with Control <" + (mu ? mu->Name : m) + ">");
        Queue(m, u, OffNotice(g.Name, name), false, admin, after);
      }
    }
  }
  if (auto j = joined_.find(key); j != joined_.end()) {
    const std::vector<TMembership> list = std::move(j->second);
    joined_.erase(j);
    for (const TMembership& ms : list) {
      Unlink(ms.Owner, ms.Group, key, after);
      TUserState* owner = Find(ms.Owner);
      if (!owner) continue;
      Log(name, peer, "Terminated " + Quoted(ms.Group) + " from Host <" + owner->Name + ">");
      Queue(ms.Owner, *owner, OffNotice(ms.Group, name), false, IsAdmin(owner->Name), after);
    }
  }

  HostOff(u, after);
  ControlOff(u);
  for (const TSenderItems& e : u.Queue) Credit(e, after);
  held_gets_.Release(u.Key);
  held_puts_.Release(u.Key);
  users_.erase(key);
}

// --- queues -----------------------------------------------------------------------------

void TGateTables::Queue(const std::string& recipient_key, TUserState& sender, TValue item,
                        bool data, bool sender_admin, TAfterUnlock& after) {
  const auto r = users_.find(recipient_key);
  if (r == users_.end()) return;
  TUserState& to = r->second;
  const size_t bytes = ItemBytes(item);
  // Notices always go (a logout must never fail half-way); data only within the bound.
  if (data && to.QueueBytes + bytes > max_queue_bytes_)
    throw TRemoteError("The queue of user " + Quoted(to.Name) + " is full");
  auto e = std::find_if(to.Queue.begin(), to.Queue.end(), [&](const TSenderItems& x) {
    return x.SenderKey == sender.Key && x.SenderID == sender.ID;
  });
  if (e == to.Queue.end()) {
    to.Queue.push_back(TSenderItems{sender.Name, sender.Key, sender.ID, {}, true});
    e = std::prev(to.Queue.end());
  }
  e->Items.push_back(std::move(item));
  e->Bytes += bytes;
  e->AllAdmin = e->AllAdmin && sender_admin;
  to.QueueBytes += bytes;
  ++sender.Outstanding;
  sender.OutstandingBytes += bytes;
  if (data) sender.Waiting = true;
  held_gets_.Wake(to.Key);
}

void TGateTables::Credit(const TSenderItems& from, TAfterUnlock& after) {
  TUserState* s = Find(from.SenderKey);
  if (!s || s->ID != from.SenderID) return;
  s->Outstanding -= static_cast<int64_t>(from.Items.size());
  s->OutstandingBytes -= std::min(from.Bytes, s->OutstandingBytes);
  if (s->Outstanding > 0) {
    // Still behind, but back within the window: the held "Put" may go on.
    if (s->Waiting && held_puts_.Waiting(s->Key) && SenderMayGoOn(*s)) held_puts_.Wake(s->Key);
    return;
  }
  s->Outstanding = 0;
  s->OutstandingBytes = 0;
  if (!s->Waiting) return;
  s->Waiting = false;
  held_puts_.Wake(s->Key);
}

bool TGateTables::TakeAnswer(TUserState& u, int x, TValue& answer, TAfterUnlock& after) {
  if (x == u.LastGetTick) {
    // The same call again: its answer was lost on the way.
    if (!u.HasLastAnswer) return false;
    answer = u.LastAnswer;
    return true;
  }
  u.HasLastAnswer = false;
  u.LastAnswer = TValue();
  if (u.Queue.empty()) {
    u.LastGetTick = -1;
    return false;
  }
  TRecord admins;
  for (const TSenderItems& e : u.Queue)
    if (e.AllAdmin) admins.Set(e.Sender, true);
  TRecord rec;
  rec.Reserve(u.Queue.size() + 1);
  if (!admins.empty()) rec.Append(std::string(portal::kAdminsField), std::move(admins));
  std::vector<TSenderItems> queue = std::move(u.Queue);
  u.Queue.clear();
  u.QueueBytes = 0;
  for (TSenderItems& e : queue) {
    Credit(e, after);
    rec.Append(std::move(e.Sender), std::move(e.Items));
  }
  u.LastGetTick = x;
  held_gets_.ClearWake(u.Key);
  answer = TValue(std::move(rec));
  if (x > 0) {
    u.LastAnswer = answer;
    u.HasLastAnswer = true;
  }
  return true;
}

// --- hosts and controls -----------------------------------------------------------------

TValue TGateTables::HostNotice(const TUserState& host) const {
  if (host.Info.Kind() == TValueKind::Record) return TRecord{{"in", true}, {"info", host.Info}};
  return true;
}

bool TGateTables::HostVisibleTo(const TRecord& host_params, const std::string& control) const {
  return !ParamFlag(host_params, "RestrictAccess") ||
         ParamListHas(host_params, "AllowUsers", control);
}

std::vector<std::string> TGateTables::ControlsOf(const std::string& host_key) {
  std::vector<std::string> out;
  const auto h = hosts_.find(host_key);
  if (h == hosts_.end()) return out;
  for (const auto& [ckey, rec] : controls_) {
    const TUserState* c = Find(ckey);
    if (c && HostVisibleTo(h->second, c->Name)) out.push_back(ckey);
  }
  return out;
}

void TGateTables::HostOn(TUserState& u, TAfterUnlock& after) {
  // The copy taken at the first announcement stays until the host goes.
  if (!hosts_.contains(u.Key)) hosts_[u.Key] = store_.UserParams(u.Name);
  const TValue notice = HostNotice(u);
  const bool admin = IsAdmin(u.Name);
  for (const std::string& c : ControlsOf(u.Key)) Queue(c, u, notice, false, admin, after);
}

void TGateTables::HostOff(TUserState& u, TAfterUnlock& after) {
  if (!hosts_.contains(u.Key)) return;
  const bool admin = IsAdmin(u.Name);
  for (const std::string& c : ControlsOf(u.Key)) Queue(c, u, false, false, admin, after);
  hosts_.erase(u.Key);
}

void TGateTables::ControlOn(TUserState& u, TAfterUnlock& after) {
  if (!controls_.contains(u.Key)) controls_[u.Key] = store_.UserParams(u.Name);
  std::vector<std::string> visible;
  for (const auto& [hkey, rec] : hosts_)
    if (HostVisibleTo(rec, u.Name)) visible.push_back(hkey);
  for (const std::string& hkey : visible) {
    TUserState* h = Find(hkey);
    if (h) Queue(u.Key, *h, HostNotice(*h), false, IsAdmin(h->Name), after);
  }
}

void TGateTables::ControlOff(TUserState& u) {
  controls_.erase(u.Key);
}

// --- groups -----------------------------------------------------------------------------

TGateTables::TGroup* TGateTables::FindGroup(const std::string& owner_key, std::string_view group) {
  const auto o = owned_.find(owner_key);
  if (o == owned_.end()) return nullptr;
  for (TGroup& g : o->second)
    if (SameText(g.Name, group)) return &g;
  return nullptr;
}

TValue TGateTables::OnNotice(const std::string& group, const TUserState& user) const {
  TRecord n{{"on", true}, {"fn", group}, {"user", user.Name}};
  if (user.Info.Kind() == TValueKind::Record) n.Set("info", user.Info);
  n.Set(portal::kAdminField, IsAdmin(user.Name));
  return n;
}

TValue TGateTables::OffNotice(const std::string& group, const std::string& user) const {
  return TRecord{{"off", true}, {"fn", group}, {"user", user}};
}

bool TGateTables::AddMember(TUserState& owner, const std::string& group, const std::string& member,
                            const std::string& peer, TAfterUnlock& after) {
  const std::string mkey = UpperCase(member);
  TUserState* m = Find(mkey);
  // Groups exist only between logged-in users, and only with an administrator in them.
  if (!m || mkey == owner.Key) return false;
  const bool owner_admin = IsAdmin(owner.Name);
  if (!owner_admin && !IsAdmin(m->Name)) return false;
  TGroup* g = FindGroup(owner.Key, group);
  if (g && std::find(g->Members.begin(), g->Members.end(), mkey) != g->Members.end()) return false;
  if (!g) {
    owned_[owner.Key].push_back(TGroup{group, {}});
    g = &owned_[owner.Key].back();
  }
  g->Members.push_back(mkey);
  const std::string name = g->Name;
  joined_[mkey].push_back(TMembership{name, owner.Key});
  TRemoteSession session;
  session.Owner = owner.Name;
  session.Member = m->Name;
  session.OwnerAdmin = owner_admin;
  session.MemberAdmin = IsAdmin(m->Name);
  sessions_.Joined(owner.Key, mkey, name, std::move(session), after.Sessions);
  Log(owner.Name, peer, "Opened " + Quoted(name) + " for Control <" + m->Name + ">");
  Queue(owner.Key, owner, OnNotice(name, *m), false, owner_admin, after);
  Queue(mkey, owner, OnNotice(name, owner), false, owner_admin, after);
  return true;
}

bool TGateTables::InGroup(std::string_view owner, std::string_view member,
                          std::string_view group) const {
  const auto o = owned_.find(UpperCase(owner));
  if (o == owned_.end()) return false;
  const std::string mkey = UpperCase(member);
  for (const TGroup& g : o->second)
    if (SameText(g.Name, group))
      return std::find(g.Members.begin(), g.Members.end(), mkey) != g.Members.end();
  return false;
}

void TGateTables::MemberLeft(const std::string& owner_key, const std::string& member_key,
                             std::string_view group, TAfterUnlock& after) {
  const bool desk = TRemoteSessions::KindOf(group) == "desk";
  const bool still = desk && (InGroup(owner_key, member_key, "desk") ||
                              InGroup(owner_key, member_key, "idesk"));
  sessions_.Left(owner_key, member_key, group, still, after.Sessions);
}

bool TGateTables::Unlink(const std::string& owner_key, std::string_view group,
                         const std::string& member_key, TAfterUnlock& after) {
  const auto o = owned_.find(owner_key);
  if (o == owned_.end()) return false;
  auto g = std::find_if(o->second.begin(), o->second.end(),
                        [&](const TGroup& x) { return SameText(x.Name, group); });
  if (g == o->second.end()) return false;
  const auto m = std::find(g->Members.begin(), g->Members.end(), member_key);
  if (m == g->Members.end()) return false;
  g->Members.erase(m);
  if (g->Members.empty()) o->second.erase(g);
  if (o->second.empty()) owned_.erase(o);
  if (auto j = joined_.find(member_key); j != joined_.end()) {
    std::erase_if(j->second, [&](const TMembership& ms) {
      return ms.Owner == owner_key && SameText(ms.Group, group);
    });
    if (j->second.empty()) joined_.erase(j);
  }
  MemberLeft(owner_key, member_key, group, after);
  return true;
}

void TGateTables::RemoveMember(TUserState& owner, const std::string& group,
                               const std::string& member_key, const std::string& peer,
                               TAfterUnlock& after) {
  const TGroup* g = FindGroup(owner.Key, group);
  if (!g) return;
  const std::string name = g->Name;
  if (!Unlink(owner.Key, name, member_key, after)) return;
  const TUserState* m = Find(member_key);
  const std::string mname = m ? m->Name : member_key;
  const bool admin = IsAdmin(owner.Name);
  Log(owner.Name, peer, "Closed " + Quoted(name) + " for Control <" + mname + ">");
  Queue(owner.Key, owner, OffNotice(name, mname), false, admin, after);
  Queue(member_key, owner, OffNotice(name, owner.Name), false, admin, after);
}

void TGateTables::Disband(TUserState& owner, const std::string& group, const std::string& peer,
                          TAfterUnlock& after) {
  const bool admin = IsAdmin(owner.Name);
  if (const TGroup* g = FindGroup(owner.Key, group)) {
    const std::string name = g->Name;
    const std::vector<std::string> members = g->Members;
    for (const std::string& mkey : members) {
      Unlink(owner.Key, name, mkey, after);
      const TUserState* m = Find(mkey);
      const std::string mname = m ? m->Name : mkey;
      Log(owner.Name, peer, "Stopped " + Quoted(name) + " with Control <" + mname + ">");
      Queue(owner.Key, owner, OffNotice(name, mname), false, admin, after);
      Queue(mkey, owner, OffNotice(name, owner.Name), false, admin, after);
      Queue(mkey, owner, OffNotice(name, owner.Name), false, admin, after);
    }
  }
  std::vector<TMembership> mine;
  if (auto j = joined_.find(owner.Key); j != joined_.end())
    for (const TMembership& ms : j->second)
      if (SameText(ms.Group, group)) mine.push_back(ms);
  for (const TMembership& ms : mine) {
    Unlink(ms.Owner, ms.Group, owner.Key, after);
    TUserState* o = Find(ms.Owner);
    if (!o) continue;
    const bool o_admin = IsAdmin(o->Name);
    Log(owner.Name, peer, "Terminated " + Quoted(ms.Group) + " from Host <" + o->Name + ">");
    Queue(ms.Owner, *o, OffNotice(ms.Group, owner.Name), false, o_admin, after);
    Queue(owner.Key, *o, OffNotice(ms.Group, o->Name), false, o_admin, after);
    Queue(ms.Owner, *o, OffNotice(ms.Group, owner.Name), false, o_admin, after);
  }
}

// --- "Put" ------------------------------------------------------------------------------

void TGateTables::SendData(TUserState& sender, const TValue& d, const TDataSet& rows, size_t row,
                           bool sender_admin, TAfterUnlock& after) {
  // Only a packed message may travel: anything else would reach the recipient as a notice
  // made to look like the gateway's own.
  if (d.Kind() != TValueKind::String && d.Kind() != TValueKind::Bytes)
    throw TRemoteError(kNotRecognized);
  const TValue item = TValue::String(d.TextRef());
  const TValue& to = Cell(rows, row, "to");
  if (to.Kind() == TValueKind::Text || to.Kind() == TValueKind::String) {
    const TUserState* r = Find(to.TextRef());
    if (r && (sender_admin || IsAdmin(r->Name)))
      Queue(r->Key, sender, item, true, sender_admin, after);
    return;
  }
  const TValue& fn = Cell(rows, row, "fn");
  if (fn.IsNull()) throw TRemoteError(kDestinationUndefined);
  const TGroup* g = FindGroup(sender.Key, fn.AsText());
  if (!g) return;
  const std::vector<std::string> members = g->Members;
  for (const std::string& mkey : members) {
    const TUserState* m = Find(mkey);
    if (!m || mkey == sender.Key) continue;
    if (sender_admin || IsAdmin(m->Name)) Queue(mkey, sender, item, true, sender_admin, after);
  }
}

void TGateTables::PutRows(TUserState& sender, const TDataSet& rows, const std::string& peer,
                          TAfterUnlock& after) {
  const bool sender_admin = IsAdmin(sender.Name);
  for (size_t r = 0; r < rows.Rows.size(); ++r) {
    const TValue& d = Cell(rows, r, "d");
    if (!d.IsNull()) {
      SendData(sender, d, rows, r, sender_admin, after);
      continue;
    }
    const std::string user = Cell(rows, r, "user").AsText();
    if (const TValue& s = Cell(rows, r, "s"); !s.IsNull()) {
      AddMember(sender, s.AsText(), user, peer, after);
    } else if (const TValue& u = Cell(rows, r, "u"); !u.IsNull()) {
      RemoveMember(sender, u.AsText(), UpperCase(user), peer, after);
    } else if (const TValue& t = Cell(rows, r, "t"); !t.IsNull()) {
      if (TUserState* owner = Find(user)) RemoveMember(*owner, t.AsText(), sender.Key, peer, after);
    } else if (const TValue& uf = Cell(rows, r, "uf"); !uf.IsNull()) {
      Disband(sender, uf.AsText(), peer, after);
    } else {
      throw TRemoteError(kNotRecognized);
    }
  }
}

}  // namespace talvenor::gateway

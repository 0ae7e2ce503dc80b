#include "client/remote/files/file_transfer.h"

#include <sys/stat.h>

#include <algorithm>

#include "client/remote/files/file_commands.h"
#include "client/remote/files/file_messages.h"
#include "client/remote/files/item_scan.h"
#include "client/remote/portal/abs_portal_client.h"
#include "client/remote/portal/portal_types.h"
#include "common/text.h"

namespace talvenor::remote {

namespace fs = std::filesystem;
using P = TFilePermission;

namespace {

std::string TextOf(const TFunction& data, const char* name) {
  const TValue* v = data.Find(name);
  if (!v || v->IsNull()) return {};
  try {
    return v->AsText();
  } catch (const TValueError&) {
    return {};
  }
}

bool LargeOf(const TFunction& data, const char* name, int64_t& out) {
  const TValue* v = data.Find(name);
  if (!v) return false;
  try {
    out = v->AsLargeInt();
    return true;
  } catch (const TValueError&) {
    return false;
  }
}

// The rows a "putfile" announces; false when they are not a data set of names and sizes.
bool AnnouncedRows(const TFunction& data, std::vector<TAnnouncedRow>& rows) {
  const TValue* v = data.Find("rows");
  if (!v || v->Kind() != TValueKind::DataSet) return false;
  const TDataSet& ds = v->AsDataSet();
  if (ds.RowCount() > fmsg::kMaxRowsPerItem || ds.FieldIndex("name") < 0) return false;
  try {
    for (size_t r = 0; r < ds.RowCount(); ++r) {
      const TValue& size = ds.Cell(r, "size");
      rows.push_back({ds.Cell(r, "name").AsText(), size.IsNull() ? -1 : size.AsLargeInt()});
    }
  } catch (const TValueError&) {
    return false;
  }
  return true;
}

}  // namespace

TPFileTransfer::TPFileTransfer() = default;
TPFileTransfer::~TPFileTransfer() = default;

// --- settings ---------------------------------------------------------------------------

bool TPFileTransfer::BeTheHost() const {
  std::lock_guard lock(mu_);
  return be_the_host_;
}
void TPFileTransfer::SetBeTheHost(bool on) {
  std::lock_guard lock(mu_);
  be_the_host_ = on;
}
bool TPFileTransfer::GwStoreParams() const {
  std::lock_guard lock(mu_);
  return store_params_;
}
void TPFileTransfer::SetGwStoreParams(bool on) {
  std::lock_guard lock(mu_);
  store_params_ = on;
}
bool TPFileTransfer::AccessControl() const {
  std::lock_guard lock(mu_);
  return access_control_;
}
void TPFileTransfer::SetAccessControl(bool on) {
  std::lock_guard lock(mu_);
  access_control_ = on;
}
fs::path TPFileTransfer::FileInboxPath() const {
  std::lock_guard lock(mu_);
  return inbox_;
}
void TPFileTransfer::SetFileInboxPath(const fs::path& path) {
  std::lock_guard lock(mu_);
  inbox_ = path;
}
int64_t TPFileTransfer::MinSendChunkSize() const {
  std::lock_guard lock(mu_);
  return min_chunk_;
}
int64_t TPFileTransfer::MaxSendChunkSize() const {
  std::lock_guard lock(mu_);
  return max_chunk_;
}
void TPFileTransfer::SetSendChunkSizes(int64_t min_bytes, int64_t max_bytes) {
  std::lock_guard lock(mu_);
  max_chunk_ = std::clamp<int64_t>(max_bytes, 1, int64_t{fmsg::kMaxChunkBytes});
  min_chunk_ = std::clamp<int64_t>(min_bytes, 1, max_chunk_);
}
bool TPFileTransfer::Permission(P p, bool super) const {
  std::lock_guard lock(mu_);
  return perms_.Get(p, super);
}
void TPFileTransfer::SetPermission(P p, bool super, bool on) {
  bool store = false;
  {
    std::lock_guard lock(mu_);
    if (perms_.Get(p, super) == on) return;
    perms_.Set(p, super, on);
    store = store_params_;
  }
  if (const auto client = Client(); client && store)
    client->ParamSet(TFilePermissions::StoredField(p, super), TFilePermissions::StoredValue(p, on));
}
void TPFileTransfer::SetAllPermissions(bool on) {
  std::lock_guard lock(mu_);
  perms_.SetAll(on);
}
void TPFileTransfer::SetLog(TLog log) {
  std::lock_guard lock(mu_);
  log_ = std::move(log);
}

void TPFileTransfer::Log(const std::string& text) const {
  TLog log;
  {
    std::lock_guard lock(mu_);
    log = log_;
  }
  if (log) log(text);
}

bool TPFileTransfer::Allowed(P p, const std::string& user) const {
  bool ordinary = false, super = false;
  {
    std::lock_guard lock(mu_);
    if (!access_control_) return true;
    ordinary = perms_.Get(p, false);
    super = perms_.Get(p, true);
  }
  const auto client = Client();
  if (!client) return false;
  return (ordinary && client->inUserList(user)) || (super && client->isSuperUser(user));
}

bool TPFileTransfer::AdminMay(P p, const std::string& user) const {
  return Admin(user) && Allowed(p, user);
}

void TPFileTransfer::SendMsg(const std::string& user, TFunction msg) const {
  if (const auto client = Client()) client->SendToUser(user, std::move(msg));
}

void TPFileTransfer::Fail(const std::string& user, const std::string& op, const std::string& file,
                          const std::string& text, bool tell_peer) {
  if (tell_peer) {
    TFunction msg(fmsg::kFileCmd);
    msg.Append("c", fmsg::kFail);
    msg.Append("op", op);
    msg.Append("file", file);
    msg.Append("msg", text);
    SendMsg(user, std::move(msg));
  }
  Notice(user, [&](TAbsPFileTransferUI& l) { l.Call_Failure(op, file, text); });
}

// --- links --------------------------------------------------------------------------------

void TPFileTransfer::SetOnNewUI(TNewUI fn) {
  std::lock_guard lock(csui_);
  on_new_ui_ = std::move(fn);
}

void TPFileTransfer::RegisterUI(const std::string& user, std::shared_ptr<TAbsPFileTransferUI> link) {
  std::shared_ptr<TAbsPFileTransferUI> old;
  {
    std::lock_guard lock(csui_);
    auto& slot = uis_[UpperCase(user)];
    if (slot != link) old = std::exchange(slot, std::move(link));
  }
  if (old) old->Unregistered();
}

void TPFileTransfer::UnregisterUI(const std::string& user, const TAbsPFileTransferUI* link) {
  std::lock_guard lock(csui_);
  const auto it = uis_.find(UpperCase(user));
  if (it != uis_.end() && it->second.get() == link) uis_.erase(it);
}

void TPFileTransfer::Notice(const std::string& user,
                            const std::function<void(TAbsPFileTransferUI&)>& fn, bool create) {
  std::shared_ptr<TAbsPFileTransferUI> link;
  TNewUI new_ui;
  {
    std::lock_guard lock(csui_);
    if (const auto it = uis_.find(UpperCase(user)); it != uis_.end()) link = it->second;
    new_ui = on_new_ui_;
  }
  if (!link && create && new_ui) {
    link = new_ui(user);
    if (link) {
      if (link->UserName().empty()) link->SetUserName(user);
      link->SetModule(std::static_pointer_cast<TPFileTransfer>(shared_from_this()));
    }
  }
  if (!link) return;
  link->BeginUse();
  try {
    fn(*link);
  } catch (const std::exception& e) {
    Log(std::string(kLogGet) + ": " + e.what());
  }
  link->EndUse();
}

void TPFileTransfer::NoticeAll(const std::function<void(TAbsPFileTransferUI&)>& fn) {
  std::vector<std::string> users;
  {
    std::lock_guard lock(csui_);
    for (const auto& [upper, link] : uis_) users.push_back(link->UserName());
  }
  for (const auto& u : users) Notice(u, fn);
}

// --- connections --------------------------------------------------------------------------

void TPFileTransfer::Open(const std::string& user) {
  const auto client = Client();
  if (!client || user.empty()) return;
  if (BeTheHost())
    client->AddUserToMyGroup(user, fmsg::kGroupFile);
  else
    client->SendToUser(user, TFunction(fmsg::kFiles));
}

void TPFileTransfer::Close(const std::string& user) {
  DropTransfers(user);
  bool host = false;
  {
    std::lock_guard lock(mu_);
    host = am_host_.erase(UpperCase(user)) > 0;
    inbox_only_.erase(UpperCase(user));
  }
  const auto client = Client();
  if (!client) return;
  if (host)
    client->RemoveUserFromMyGroup(user, fmsg::kGroupFile);
  else
    client->LeaveUserGroup(user, fmsg::kGroupFile);
}

void TPFileTransfer::DropTransfers(const std::string& user) {
  std::lock_guard lock(mu_);
  queue_.DropUser(user);
  receiver_.DropUser(UpperCase(user));
  std::erase_if(recv_shown_, [&](const auto& kv) { return kv.first.User == UpperCase(user); });
}

void TPFileTransfer::Connected_(const std::string& user) {
  if (OnUserJoined) OnUserJoined(user);
  Notice(user, [](TAbsPFileTransferUI& l) { l.Call_Open(); }, true);
  std::vector<std::pair<std::string, std::string>> queued;
  {
    std::lock_guard lock(mu_);
    if (auto it = want_.find(UpperCase(user)); it != want_.end()) {
      queued = std::move(it->second);
      want_.erase(it);
    }
  }
  for (const auto& [file, to] : queued) Send(user, file, to);
}

void TPFileTransfer::Ended(const std::string& user) {
  DropTransfers(user);
  {
    std::lock_guard lock(mu_);
    am_host_.erase(UpperCase(user));
    inbox_only_.erase(UpperCase(user));
  }
  Notice(user, [](TAbsPFileTransferUI& l) { l.Call_Close(); });
  if (OnUserLeft) OnUserLeft(user);
}

void TPFileTransfer::HandleUserJoinedMyGroup(const std::string& group, const TValue& info,
                                             const std::string& user) {
  TPModule::HandleUserJoinedMyGroup(group, info, user);
  if (!SameText(group, fmsg::kGroupFile) || !AddSubscriber(user)) return;
  {
    std::lock_guard lock(mu_);
    am_host_.insert(UpperCase(user));
  }
  Connected_(user);
}

void TPFileTransfer::HandleJoinedUsersGroup(const std::string& group, const TValue& info,
                                            const std::string& user) {
  TPModule::HandleJoinedUsersGroup(group, info, user);
  if (!SameText(group, fmsg::kGroupFile) || IsSubscriber(user)) return;
  const bool admin = AdmitPeer(user);
  const bool inbox = !admin && OnAcceptInbox && OnAcceptInbox(user);
  if ((!admin && !inbox) || !(Allowed(P::Upload, user) || Allowed(P::Download, user))) {
    Log("file connection of " + user + " refused: not an administrator");
    if (const auto client = Client()) client->LeaveUserGroup(user, fmsg::kGroupFile);
    Fail(user, fmsg::kFiles, "", "a file connection is for administrators only");
    return;
  }
  if (inbox) {
    std::lock_guard lock(mu_);
    inbox_only_.insert(UpperCase(user));
  }
  if (AddSubscriber(user)) Connected_(user);
}

void TPFileTransfer::HandleUserLeftMyGroup(const std::string& group, const std::string& user) {
  TPModule::HandleUserLeftMyGroup(group, user);
  if (SameText(group, fmsg::kGroupFile) && RemoveSubscriber(user)) Ended(user);
}

void TPFileTransfer::HandleLeftUsersGroup(const std::string& group, const std::string& user) {
  TPModule::HandleLeftUsersGroup(group, user);
  if (SameText(group, fmsg::kGroupFile) && RemoveSubscriber(user)) Ended(user);
}

void TPFileTransfer::HandleModuleReset() {
  TPModule::HandleModuleReset();
  std::lock_guard lock(mu_);
  queue_.Clear();
  receiver_.Clear();
  recv_shown_.clear();
  want_.clear();
  am_host_.clear();
  inbox_only_.clear();
  sending_ = false;
}

void TPFileTransfer::HandleStart(const TValue&) {
  fs::path inbox;
  {
    std::lock_guard lock(mu_);
    queue_.Clear();
    receiver_.Clear();
    recv_shown_.clear();
    want_.clear();
    am_host_.clear();
    inbox_only_.clear();
    sending_ = false;
    inbox = inbox_;
  }
  ClearSubscribers();
  if (!inbox.empty()) TFileReceiver::RemoveStaleParts(inbox);
}

void TPFileTransfer::HandleParams(const TValue& data) {
  if (data.Kind() != TValueKind::Record) return;
  std::lock_guard lock(mu_);
  if (store_params_) perms_.Load(data.AsRecord());
}

void TPFileTransfer::HandleLogOut() {
  NoticeAll([](TAbsPFileTransferUI& l) { l.Call_LogOut(); });
}

void TPFileTransfer::HandleError(const std::string&) {
  NoticeAll([](TAbsPFileTransferUI& l) { l.Call_Error(); });
}

void TPFileTransfer::HandleFatalError(const std::string&) {
  NoticeAll([](TAbsPFileTransferUI& l) { l.Call_Error(); });
}

// --- sending ------------------------------------------------------------------------------

void TPFileTransfer::HandleSendFiles(const std::string& user, const std::vector<std::string>& paths) {
  for (const std::string& p : paths) Send(user, p, "");
}

void TPFileTransfer::Send(const std::string& user, const std::string& file,
                          const std::string& tofolder) {
  SendItem(user, file, tofolder, false);
}

void TPFileTransfer::SendItem(const std::string& user, const std::string& file,
                              const std::string& tofolder, bool asked) {
  if (user.empty() || file.empty()) return;
  // What the peer asked for ("getfile") and cannot have is told to it as well.
  if (!Allowed(P::Download, user))
    return Fail(user, fmsg::kPutFile, file, "sending to this user is not allowed", asked);
  if (!fs::path(file).is_absolute()) return Fail(user, fmsg::kPutFile, file, "not an absolute path", asked);
  if (!IsSubscriber(user)) {
    {
      std::lock_guard lock(mu_);
      want_[UpperCase(user)].emplace_back(file, tofolder);
    }
    Open(user);
    return;
  }
  TScannedItem scan = ScanItem(file);
  if (scan.Missing) return Fail(user, fmsg::kPutFile, file, "no such file or folder", asked);
  if (scan.TooMany) return Fail(user, fmsg::kPutFile, file, "too many files in one item", asked);
  for (const std::string& s : scan.Skipped) Fail(user, fmsg::kPutFile, s, "skipped", false);

  auto item = std::make_shared<TSendItem>();
  item->User = user;
  item->Path = scan.Name;
  item->Folder = scan.Folder.string();
  item->To = tofolder;
  item->Size = scan.Size;
  TDataSet rows;
  rows.AddField("name", TValueKind::Text);
  rows.AddField("size", TValueKind::LargeInt);
  for (TScanRow& r : scan.Rows) {
    rows.Append({TValue(r.Name), r.Folder ? TValue() : TValue(r.Size)});
    TSendRow row;
    row.Scan = std::move(r);
    item->Rows.push_back(std::move(row));
  }
  int id = 0;
  {
    std::lock_guard lock(mu_);
    id = queue_.Prepare(item);
  }
  TFunction msg(fmsg::kPutFile);
  msg.Append("id", id);
  msg.Append("path", item->Path);
  msg.Append("to", tofolder);
  msg.Append("size", item->Size);
  msg.Append("rows", std::move(rows));
  SendMsg(user, std::move(msg));
}

void TPFileTransfer::OnPFile(const std::string& user, const TFunction& data) {
  int64_t id = -1;
  if (!LargeOf(data, "id", id) || id < 0 || id > INT32_MAX) return;
  const std::string path = TextOf(data, "path");
  std::shared_ptr<TSendItem> item;
  {
    std::lock_guard lock(mu_);
    item = queue_.Prepared(user, static_cast<int>(id), path);
  }
  if (!item) return;
  // The receiver's part files are checked against these files before anything is read
  // for sending; the hashing runs outside the module lock.
  if (const TValue* have = data.Find("have"); have && have->Kind() == TValueKind::DataSet)
    TFileSendQueue::ApplyHeld(*item, have->AsDataSet());
  {
    std::lock_guard lock(mu_);
    if (!queue_.Accept(user, static_cast<int>(id), path)) return;
    sending_ = true;
  }
  Kick();
}

void TPFileTransfer::Kick() {
  if (const auto client = Client()) client->SendPing();
}

void TPFileTransfer::HandleCanSend() {
  std::vector<std::string> updates;
  bool pass = false;
  int64_t min_bytes = 0, max_bytes = 0;
  {
    std::lock_guard lock(mu_);
    if (!sending_) return;
    updates = queue_.TakeUpdates();
    if (!queue_.Active())
      sending_ = false;
    else
      pass = true;
    min_bytes = min_chunk_;
    max_bytes = max_chunk_;
  }
  for (const std::string& u : updates) Notice(u, [](TAbsPFileTransferUI& l) { l.Call_SendUpdate(); });
  if (!pass) return;
  TSendPass out;
  {
    std::lock_guard lock(mu_);
    out = queue_.Pass(min_bytes, max_bytes);
  }
  using TWay = TTransferAudit::TWay;
  for (const TSendStart& s : out.Starts) {
    transfers_.Started(s.User, TWay::Sent, s.Item, s.Folder, s.Size);
    Notice(s.User, [&](TAbsPFileTransferUI& l) { l.Call_SendStart(s.Item, s.Folder, s.Size); });
  }
  const auto client = Client();
  for (TSendChunk& c : out.Chunks) {
    if (client) client->SendToUser(c.User, std::move(c.Message));
    if (!c.Error.empty()) {
      Log("SEND.READ2: " + c.Error);
      Notice(c.User, [&](TAbsPFileTransferUI& l) { l.Call_Failure(fmsg::kFile, c.Item, c.Error); });
    }
    if (c.Bytes > 0) {
      transfers_.Moved(c.User, TWay::Sent, c.Item, c.Folder, c.Bytes);
      Notice(c.User, [&](TAbsPFileTransferUI& l) { l.Call_Send(c.Item, c.Folder, c.Bytes); });
    }
    if (c.ItemDone) {
      transfers_.Ended(c.User, TWay::Sent, c.Item, c.Folder, false);
      Notice(c.User, [&](TAbsPFileTransferUI& l) { l.Call_SendStop(c.Item, c.Folder, 0); });
    }
  }
  // A pass that sent nothing more still needs the turn that gives the last update.
  if (out.Chunks.empty()) Kick();
}

void TPFileTransfer::Fetch(const std::string& user, const std::string& file,
                           const std::string& tofolder) {
  if (!Allowed(P::Upload, user)) return;
  TFunction msg(fmsg::kGetFile);
  msg.Append("file", file);
  msg.Append("to", tofolder);
  SendMsg(user, std::move(msg));
}

void TPFileTransfer::Cancel_Send(const std::string& user, const std::string& file,
                                 const std::string& tofolder) {
  const size_t slash = file.rfind('/');
  const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
  const std::string folder = slash == std::string::npos ? "" : file.substr(0, slash + 1);
  std::vector<TSendCancelled> cancelled;
  {
    std::lock_guard lock(mu_);
    cancelled = queue_.Cancel(user, name, folder);
  }
  int64_t left = 0;
  for (const TSendCancelled& c : cancelled) {
    left += c.Left;
    transfers_.Ended(user, TTransferAudit::TWay::Sent, c.Item, c.Folder, true);
    Notice(user, [&](TAbsPFileTransferUI& l) { l.Call_SendCancel(c.Item, c.Folder, c.Left); });
  }
  TFunction msg(fmsg::kFileCmd);
  msg.Append("c", fmsg::kAbort);
  msg.Append("file", name);
  msg.Append("to", tofolder);
  msg.Append("size", left);
  SendMsg(user, std::move(msg));
}

namespace {
TFunction Command(const char* c, std::initializer_list<TField> fields) {
  TFunction msg(fmsg::kFileCmd);
  msg.Append("c", c);
  for (const TField& f : fields) msg.Append(f.Name, f.Value);
  return msg;
}
}  // namespace

void TPFileTransfer::Cancel_Fetch(const std::string& user, const std::string& file,
                                  const std::string& tofolder) {
  SendMsg(user, Command(fmsg::kCancel, {{"file", file}, {"to", tofolder}}));
}

void TPFileTransfer::Call(const std::string& user, const TRecord& data) {
  SendMsg(user, Command(fmsg::kCall, {{"i", data}}));
}

void TPFileTransfer::GetFileList(const std::string& user, const std::string& folder,
                                 const std::string& mask) {
  SendMsg(user, Command(fmsg::kList, {{"file", folder}, {"mask", mask}}));
}

void TPFileTransfer::Cmd_NewFolder(const std::string& user, const std::string& folder) {
  SendMsg(user, Command(fmsg::kMd, {{"dir", folder}}));
}

void TPFileTransfer::Cmd_FileRename(const std::string& user, const std::string& file,
                                    const std::string& new_name) {
  SendMsg(user, Command(fmsg::kRen, {{"file", file}, {"new", new_name}}));
}

void TPFileTransfer::Cmd_FileDelete(const std::string& user, const std::string& file) {
  SendMsg(user, Command(fmsg::kDel, {{"file", file}}));
}

void TPFileTransfer::Cmd_FileMove(const std::string& user, const std::string& file,
                                  const std::string& new_name) {
  SendMsg(user, Command(fmsg::kMov, {{"file", file}, {"new", new_name}}));
}

void TPFileTransfer::Cmd_Execute(const std::string& user, const std::string& file,
                                 const std::string& params) {
  SendMsg(user, Command(fmsg::kRun, {{"file", file}, {"par", params}}));
}

// --- receiving ----------------------------------------------------------------------------

void TPFileTransfer::HandleUserData(const std::string& user, const TFunction& data) {
  const std::string& fn = data.Name;
  if (SameText(fn, fmsg::kFiles)) {
    if (BeTheHost() && AdmitPeer(user) && (Allowed(P::Upload, user) || Allowed(P::Download, user))) {
      if (const auto client = Client()) client->AddUserToMyGroup(user, fmsg::kGroupFile);
      Notice(user, [](TAbsPFileTransferUI& l) { l.Call_Init(); }, true);
    } else {
      Fail(user, fmsg::kFiles, "", "a file connection is for administrators only");
    }
    return;
  }
  const bool known = SameText(fn, fmsg::kPutFile) || SameText(fn, fmsg::kPFile) ||
                     SameText(fn, fmsg::kFile) || SameText(fn, fmsg::kGetFile) ||
                     SameText(fn, fmsg::kFileCmd);
  if (!known) return;
  // A refusal is shown whoever sent it (it may end a connection that never formed) and
  // never answered, so two modules cannot bounce failures forever.
  if (SameText(fn, fmsg::kFileCmd) && TextOf(data, "c") == fmsg::kFail) {
    Notice(user, [&](TAbsPFileTransferUI& l) {
      l.Call_Failure(TextOf(data, "op"), TextOf(data, "file"), TextOf(data, "msg"));
    });
    return;
  }
  if (!IsSubscriber(user)) {
    Fail(user, fn, TextOf(data, "file"), "no file connection", true);
    return;
  }
  if (SameText(fn, fmsg::kPutFile)) return OnPutFile(user, data);
  if (SameText(fn, fmsg::kPFile)) return OnPFile(user, data);
  if (SameText(fn, fmsg::kFile)) return OnFile(user, data);
  if (SameText(fn, fmsg::kGetFile)) {
    const std::string file = TextOf(data, "file");
    if (!AdminMay(P::Download, user)) return Fail(user, fn, file, "fetching is for administrators only");
    return SendItem(user, file, TextOf(data, "to"), true);
  }
  OnFileCmd(user, data);
}

fs::path TPFileTransfer::TargetFor(const std::string& user, const std::string& to,
                                   std::string& shown, std::string& error) const {
  shown.clear();
  if (!to.empty() && AdminMay(P::UploadAnywhere, user)) {
    struct stat st {};
    if (!fs::path(to).is_absolute() || ::stat(to.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      error = "the target must be an existing absolute folder";
      return {};
    }
    shown = to;
    return to;
  }
  const fs::path inbox = FileInboxPath();
  if (inbox.empty()) error = "this side has no inbox";
  return inbox;
}

void TPFileTransfer::OnPutFile(const std::string& user, const TFunction& data) {
  const std::string path = TextOf(data, "path"), to = TextOf(data, "to");
  int64_t id = -1, size = -1;
  std::vector<TAnnouncedRow> rows;
  if (!Allowed(P::Upload, user)) return Fail(user, fmsg::kPutFile, path, "receiving is not allowed");
  bool inbox_only = false, mine = false;
  {
    std::lock_guard lock(mu_);
    inbox_only = inbox_only_.count(UpperCase(user)) > 0;
    mine = am_host_.count(UpperCase(user)) > 0;
  }
  if (!Admin(user) && !mine && !inbox_only)
    return Fail(user, fmsg::kPutFile, path, "only administrators may send here");
  if (!LargeOf(data, "id", id) || !LargeOf(data, "size", size) || size < 0 || path.empty() ||
      !AnnouncedRows(data, rows))
    return Fail(user, fmsg::kPutFile, path, "an item without its rows, size or id");
  std::string shown, error;
  const fs::path root = TargetFor(user, to, shown, error);
  if (!error.empty()) return Fail(user, fmsg::kPutFile, path, error);
  const TRecvKey key{UpperCase(user), path, to};
  TDataSet have;
  int64_t held = 0;
  {
    std::lock_guard lock(mu_);
    if (root == inbox_) {
      std::error_code ec;
      fs::create_directories(root, ec);
    }
    // An item sent again while its earlier try still runs starts afresh.
    receiver_.Drop(key);
    error = receiver_.Begin(key, root, size, rows);
    if (error.empty()) {
      have = receiver_.Held(key);
      for (size_t r = 0; r < have.RowCount(); ++r) held += have.Cell(r, "at").AsLargeInt();
      recv_shown_[key] = shown;
    }
  }
  if (!error.empty()) return Fail(user, fmsg::kPutFile, path, error);
  TFunction answer(fmsg::kPFile);
  answer.Append("id", id);
  answer.Append("path", path);
  answer.Append("have", std::move(have));
  SendMsg(user, std::move(answer));
  transfers_.Started(user, TTransferAudit::TWay::Received, path, shown, size - held);
  Notice(user, [&](TAbsPFileTransferUI& l) { l.Call_RecvStart(path, shown, size - held); });
}

void TPFileTransfer::OnFile(const std::string& user, const TFunction& data) {
  const std::string path = TextOf(data, "path");
  const TRecvKey key{UpperCase(user), path, TextOf(data, "to")};
  TChunk chunk;
  chunk.Row = TextOf(data, "file");
  if (const TValue* d = data.Find("data"); d && !d->IsNull()) {
    if (d->Kind() != TValueKind::Bytes && d->Kind() != TValueKind::String && d->Kind() != TValueKind::Text)
      return Fail(user, fmsg::kFile, chunk.Row, "data of a wrong kind");
    chunk.Data = d->TextRef();
  }
  if (!LargeOf(data, "at", chunk.At)) chunk.At = 0;
  chunk.Closing = data.Has("fattr") || data.Has("sum") || data.Has("err");
  if (const TValue* a = data.Find("fattr"); a && !a->IsNull()) {
    int64_t attr = 0;
    chunk.HasAttr = LargeOf(data, "fattr", attr);
    chunk.Attr = static_cast<int32_t>(attr);
  }
  try {
    if (const TValue* g = data.Find("fage"); g && !g->IsNull()) chunk.Age = g->AsDateTime();
  } catch (const TValueError&) {
  }
  chunk.Sum = TextOf(data, "sum");
  chunk.Error = TextOf(data, "err");
  if (const TValue* s = data.Find("stop"); s) {
    try {
      chunk.Stop = s->AsBoolean();
    } catch (const TValueError&) {
    }
  }
  TChunkResult r;
  std::string shown;
  {
    std::lock_guard lock(mu_);
    if (!receiver_.Has(key)) {
      r = {false, "an item that was not accepted"};
    } else if (chunk.Row.empty() && chunk.Stop) {
      r.ItemDone = true;  // an empty item's end
    } else {
      r = receiver_.Write(key, chunk);
    }
    shown = recv_shown_[key];
    if (r.ItemDone) {
      receiver_.Drop(key);
      recv_shown_.erase(key);
    }
  }
  if (!r.Ok) Fail(user, fmsg::kFile, chunk.Row.empty() ? path : chunk.Row, r.Error);
  const int64_t bytes = static_cast<int64_t>(chunk.Data.size());
  if (r.Ok && bytes > 0) transfers_.Moved(user, TTransferAudit::TWay::Received, path, shown, bytes);
  if (r.ItemDone) transfers_.Ended(user, TTransferAudit::TWay::Received, path, shown, false);
  if (r.ItemDone)
    Notice(user, [&](TAbsPFileTransferUI& l) { l.Call_RecvStop(path, shown, bytes); });
  else if (bytes > 0)
    Notice(user, [&](TAbsPFileTransferUI& l) { l.Call_Recv(path, shown, bytes); });
}

void TPFileTransfer::OnFileCmd(const std::string& user, const TFunction& data) {
  const std::string c = TextOf(data, "c");
  const std::string file = TextOf(data, "file");
  if (c == fmsg::kCall) {
    const TValue* i = data.Find("i");
    if (!i || i->Kind() != TValueKind::Record) return;
    Notice(user, [&](TAbsPFileTransferUI& l) { l.Call_CallReceived(i->AsRecord()); });
    return;
  }
  if (c == fmsg::kAbort) {
    const TRecvKey key{UpperCase(user), file, TextOf(data, "to")};
    bool had = false;
    std::string shown;
    int64_t left = 0;
    {
      std::lock_guard lock(mu_);
      had = receiver_.Has(key);
      left = receiver_.Left(key);
      shown = recv_shown_[key];
      receiver_.Drop(key);
      recv_shown_.erase(key);
    }
    if (had) {
      transfers_.Ended(user, TTransferAudit::TWay::Received, file, shown, true);
      Notice(user, [&](TAbsPFileTransferUI& l) { l.Call_RecvCancel(file, shown, left); });
    }
    return;
  }
  if (c == fmsg::kCancel) return Cancel_Send(user, file, TextOf(data, "to"));
  if (c == fmsg::kFList) {
    const TValue* d = data.Find("data");
    if (!d || d->Kind() != TValueKind::DataSet) return;
    Notice(user, [&](TAbsPFileTransferUI& l) { l.Call_FileList(file, d->AsDataSet()); });
    return;
  }
  RunCommand(user, c, data);
}

void TPFileTransfer::AuditCommand(const std::string& user, const std::string& c,
                                  const std::string& file, const std::string& new_name,
                                  const std::string& params) {
  TAuditNote note;
  note.Peer = user;
  note.Details = file;
  if (c == fmsg::kMd) {
    note.Kind = report::kFileMd;
  } else if (c == fmsg::kRen || c == fmsg::kMov) {
    note.Kind = c == fmsg::kRen ? report::kFileRen : report::kFileMov;
    note.Details += " → " + new_name;
  } else if (c == fmsg::kDel) {
    note.Kind = report::kFileDel;
  } else if (c == fmsg::kRun) {
    note.Kind = report::kFileRun;
    if (!params.empty()) note.Details += "; параметры: " + params;
  } else {
    return;
  }
  transfers_.Note(note);
}

void TPFileTransfer::RunCommand(const std::string& user, const std::string& c, const TFunction& data) {
  const std::string file = c == fmsg::kMd ? TextOf(data, "dir") : TextOf(data, "file");
  const std::string new_name = TextOf(data, "new");
  auto refuse = [&] { Fail(user, c, file, "not allowed"); };
  if (!Admin(user)) {
    if (c == fmsg::kList || c == fmsg::kRun || c == fmsg::kDel || c == fmsg::kMov ||
        c == fmsg::kRen || c == fmsg::kMd)
      Fail(user, c, file, "for administrators only");
    return;
  }
  struct stat st {};
  const bool folder = ::lstat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  std::string error;
  if (c == fmsg::kList) {
    if (!Allowed(P::Browse, user)) return refuse();
    TDataSet rows;
    int64_t cut = 0;
    if (file.empty())
      rows = ListRoots();
    else
      rows = ListFolder(file, TextOf(data, "mask"), error, cut);
    if (!error.empty()) return Fail(user, c, file, error);
    TFunction answer = Command(fmsg::kFList, {{"file", file}, {"data", std::move(rows)}});
    if (cut > 0) answer.Append("cut", cut);
    SendMsg(user, std::move(answer));
    return;
  }
  if (c == fmsg::kRun) {
    if (!Allowed(P::ShellExecute, user)) return refuse();
    error = RunEntry(file, TextOf(data, "par"));
  } else if (c == fmsg::kDel) {
    if (!Allowed(folder ? P::FolderDelete : P::FileDelete, user)) return refuse();
    error = TrashEntry(file);
  } else if (c == fmsg::kMov) {
    if (!Allowed(folder ? P::FolderMove : P::FileMove, user)) return refuse();
    error = MoveEntry(file, new_name);
  } else if (c == fmsg::kRen) {
    if (!Allowed(folder ? P::FolderRename : P::FileRename, user)) return refuse();
    error = RenameEntry(file, new_name);
  } else if (c == fmsg::kMd) {
    if (!Allowed(P::FolderCreate, user)) return refuse();
    error = MakeFolder(file);
  } else {
    return;  // unknown commands are ignored
  }
  if (!error.empty()) return Fail(user, c, file, error);
  AuditCommand(user, c, file, new_name, TextOf(data, "par"));
}

}  // namespace talvenor::remote

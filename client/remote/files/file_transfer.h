#pragma once
// The file transfer module: files and folders between two clients over a file connection
// (the owner's group "file"), relayed by the gateway. Either side sends items (a file, a
// folder with everything below it, a mask), and an administrator also lists, fetches,
// makes folders, renames, moves, deletes (into the trash) and starts files on the other
// side.
//
// Who may do what rests on the gateway's word, never on what a client says of itself:
//  - a file connection forms only with a peer attested as an administrator (AdmitPeer),
//    or one this side opened itself, or one OnAcceptInbox names (a desktop this side
//    views);
//  - only attested administrators list, fetch, choose a target folder and send commands;
//    any other peer may only send items into this side's inbox;
//  - on top of that, the twelve permission pairs (stored at the gateway) apply.
// Everything received is made beneath its target folder (file_receiver.h), in checked
// chunks that a later try continues. Refusals and failures are answered ("filecmd"
// "fail") and given to the link (Call_Failure).
//
// Threads: messages and group notices arrive on the portal client's receive strand, the
// send pass runs in the channel's turn (HandleCanSend) on its put strand, the operations
// on any thread. The module lock guards the item tables and the receiver; a chunk is read
// or written under it, and messages and notices go out after it is released. The links
// have a lock of their own. Notices run on the network thread that caused them.
//
// Lifetime: a shared object (std::make_shared); link with SetClient, unlink before
// letting go.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "client/remote/files/file_permissions.h"
#include "client/remote/files/file_receiver.h"
#include "client/remote/files/file_send_queue.h"
#include "client/remote/files/file_transfer_link.h"
#include "client/remote/files/transfer_audit.h"
#include "client/remote/portal/pmodule.h"

namespace talvenor::remote {

class TPFileTransfer : public TPModule {
 public:
  using TLog = std::function<void(const std::string&)>;

  TPFileTransfer();
  ~TPFileTransfer() override;

  // --- settings ---
  // Host mode: Open adds the peer to this side's group "file", and "files" is answered.
  bool BeTheHost() const;
  void SetBeTheHost(bool on);
  bool GwStoreParams() const;
  void SetGwStoreParams(bool on);
  // Off: the permission pairs grant everything (the administrators-only rules stay).
  bool AccessControl() const;
  void SetAccessControl(bool on);
  std::filesystem::path FileInboxPath() const;
  void SetFileInboxPath(const std::filesystem::path& path);
  int64_t MinSendChunkSize() const;
  int64_t MaxSendChunkSize() const;
  // Clamped to what a receiver takes in one message.
  void SetSendChunkSizes(int64_t min_bytes, int64_t max_bytes);
  bool Permission(TFilePermission p, bool super) const;
  // A change is stored at the gateway (GwStoreParams and a linked client).
  void SetPermission(TFilePermission p, bool super, bool on);
  void SetAllPermissions(bool on);
  void SetLog(TLog log);
  // The audit trail hears of every finished or cancelled transfer and of every command a
  // peer ran on this side's files (what, with which paths); set before the module is used.
  void SetAuditSink(TAuditSink sink) { transfers_.SetSink(std::move(sink)); }

  // A link is needed for a peer that has none (the open and init notices): return one,
  // linked or not (it is linked here). Runs on the network thread; set and cleared on any
  // thread.
  using TNewUI = std::function<std::shared_ptr<TAbsPFileTransferUI>(const std::string& user)>;
  void SetOnNewUI(TNewUI fn);
  // A peer that is no administrator but whose file connection to this side is taken, for
  // sending into this side's inbox only: the desktop this administrator is viewing, whose
  // "COPY" sends its clipboard's files.
  std::function<bool(const std::string& user)> OnAcceptInbox;

  // --- operations; `user` is the peer ---
  void Open(const std::string& user);
  void Close(const std::string& user);
  // Sends an item (an absolute path of a file, folder or mask) into the peer's `tofolder`
  // (empty: its inbox). Without a connection the item waits until one forms.
  void Send(const std::string& user, const std::string& file, const std::string& tofolder);
  // Asks the peer for its item `file` into this side's `tofolder` (empty: the inbox).
  void Fetch(const std::string& user, const std::string& file, const std::string& tofolder);
  void Cancel_Send(const std::string& user, const std::string& file, const std::string& tofolder);
  void Cancel_Fetch(const std::string& user, const std::string& file, const std::string& tofolder);
  void Call(const std::string& user, const TRecord& data);
  // An empty folder asks for the roots.
  void GetFileList(const std::string& user, const std::string& folder, const std::string& mask);
  void Cmd_NewFolder(const std::string& user, const std::string& folder);
  void Cmd_FileRename(const std::string& user, const std::string& file, const std::string& new_name);
  void Cmd_FileDelete(const std::string& user, const std::string& file);
  void Cmd_FileMove(const std::string& user, const std::string& file, const std::string& new_name);
  void Cmd_Execute(const std::string& user, const std::string& file, const std::string& params);
  bool Connected(const std::string& user) const { return IsSubscriber(user); }

  // Links (TAbsPFileTransferUI::SetModule calls these).
  void RegisterUI(const std::string& user, std::shared_ptr<TAbsPFileTransferUI> link);
  void UnregisterUI(const std::string& user, const TAbsPFileTransferUI* link);

  // TPModule
  void HandleModuleReset() override;
  void HandleStart(const TValue& data) override;
  void HandleParams(const TValue& data) override;
  void HandleLogOut() override;
  void HandleError(const std::string& msg) override;
  void HandleFatalError(const std::string& msg) override;
  void HandleUserJoinedMyGroup(const std::string& group, const TValue& info,
                               const std::string& user) override;
  void HandleUserLeftMyGroup(const std::string& group, const std::string& user) override;
  void HandleJoinedUsersGroup(const std::string& group, const TValue& info,
                              const std::string& user) override;
  void HandleLeftUsersGroup(const std::string& group, const std::string& user) override;
  void HandleUserData(const std::string& user, const TFunction& data) override;
  void HandleCanSend() override;
  // A module this one follows asks it to send files (the desktop host's "COPY").
  void HandleSendFiles(const std::string& user, const std::vector<std::string>& paths) override;

 private:
  bool Allowed(TFilePermission p, const std::string& user) const;
  bool Admin(const std::string& user) const { return SenderIsAdmin(user); }
  // A peer administrator with permission `p`.
  bool AdminMay(TFilePermission p, const std::string& user) const;
  void Log(const std::string& text) const;
  void SendMsg(const std::string& user, TFunction msg) const;
  // Answers a refusal or a failure to the peer and tells this side's link.
  void Fail(const std::string& user, const std::string& op, const std::string& file,
            const std::string& text, bool tell_peer = true);
  void Connected_(const std::string& user);  // a connection formed: notice, queued items
  void Ended(const std::string& user);       // a connection ended
  void DropTransfers(const std::string& user);
  void Kick();  // starts the channel's turns while items are to be sent
  // `asked`: the peer asked for it ("getfile"), so a failure is answered to it too.
  void SendItem(const std::string& user, const std::string& file, const std::string& tofolder,
                bool asked);

  void OnPutFile(const std::string& user, const TFunction& data);
  void OnPFile(const std::string& user, const TFunction& data);
  void OnFile(const std::string& user, const TFunction& data);
  void OnFileCmd(const std::string& user, const TFunction& data);
  void RunCommand(const std::string& user, const std::string& c, const TFunction& data);
  // A command that changed this side's files, for the audit trail.
  void AuditCommand(const std::string& user, const std::string& c, const std::string& file,
                    const std::string& new_name, const std::string& params);
  std::filesystem::path TargetFor(const std::string& user, const std::string& to,
                                  std::string& shown, std::string& error) const;

  // Notices: `create` makes a link through OnNewUI when the peer has none.
  void Notice(const std::string& user, const std::function<void(TAbsPFileTransferUI&)>& fn,
              bool create = false);
  void NoticeAll(const std::function<void(TAbsPFileTransferUI&)>& fn);

  mutable std::mutex mu_;  // the module lock
  bool be_the_host_ = false;
  bool store_params_ = false;
  bool access_control_ = true;
  std::filesystem::path inbox_;
  int64_t min_chunk_ = 4096, max_chunk_ = 102400;
  TFilePermissions perms_;
  TLog log_;
  std::set<std::string> am_host_;      // upper-cased peers whose connection I own
  std::set<std::string> inbox_only_;   // upper-cased peers admitted by OnAcceptInbox
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> want_;  // file, to
  TFileSendQueue queue_;
  bool sending_ = false;  // the send loop runs
  TFileReceiver receiver_;
  std::map<TRecvKey, std::string> recv_shown_;  // the folder the notices name

  mutable std::mutex csui_;
  std::map<std::string, std::shared_ptr<TAbsPFileTransferUI>> uis_;  // by upper-cased user
  TNewUI on_new_ui_;
  TTransferAudit transfers_;
};

}  // namespace talvenor::remote

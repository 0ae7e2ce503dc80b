#pragma once
// The client's data hub. It lives on the UI thread and owns, for the life of the program:
// the settings, the two connections to the server, the session (sign-in, ping chain, idle
// status, the long poll and the pushes it brings), the six tables and the list of who is
// online, the started programs and the lock watch. Windows read its tables (under their
// locks), call its operations and connect to its signals; nothing here waits on the network,
// every reply arrives later as a queued call on the UI thread.
//
// Failures of the session are met in one place: the first failure tears the session down
// (once; later failures of the same session are ignored). A lost server is shown by the tray
// only (a sign-in the user waits for gets an error) and the hub signs in again by itself, with the
// credentials that last succeeded, as soon as the server answers; a sign-in elsewhere (push 4,
// "Пользователь вышел") asks for a restart instead and does not sign in again.

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "client/core/active_users.h"
#include "client/core/alerts.h"
#include "client/core/client_tables.h"
#include "client/core/given_uids.h"
#include "client/core/host_config.h"
#include "client/core/lock_watch.h"
#include "client/core/poll_loop.h"
#include "client/core/process_list.h"
#include "client/core/push_reader.h"
#include "client/core/remote_support.h"
#include "client/core/server_link.h"
#include "client/core/ui_executor.h"
#include "common/audit_report.h"
#include "common/domain.h"
#include "common/secret.h"
#include "common/server_address.h"
#include "platform/idle_time.h"

namespace talvenor::client {

struct TDMOptions {
  TConfigLocation Config;                 // "ConfigHost.ini" and the client's folder
  std::filesystem::path AutostartFolder;  // empty: no autostart entry is kept
  std::filesystem::path ProgramFile;      // the running program (autostart, update)
  std::string ClientVersion;              // sent with the sign-in; the server offers newer
  std::filesystem::path SecretKeyFile;    // seals the stored password
  std::filesystem::path PinFile;          // certificate pins; empty: kept in memory
  // The pin store itself, when the caller shares it (the sign-in window pins a certificate
  // the user accepted); null: one made from PinFile.
  std::shared_ptr<net::TPinStore> Pins;
  // A server whose certificate was never seen: pinned at once, or refused until the user
  // accepts it (the desktop program asks first).
  net::TFirstContact FirstContact = net::TFirstContact::Trust;
  pid_t UpdatePid = 0;  // the process an update waits for; 0: this one
  std::chrono::milliseconds PingInterval{20000};
  std::chrono::milliseconds IdleInterval{1000};
  std::chrono::milliseconds WatchInterval{1000};
  std::chrono::milliseconds ReconnectInterval{5000};
  std::chrono::milliseconds PollGap{1000};
  std::chrono::milliseconds CloseGrace{10000};  // SIGTERM to SIGKILL for a locked IB's program
  std::chrono::seconds UpdateWaitForEnd{60};

  // The defaults of the desktop program: this user's folders, this program file.
  static TDMOptions ForThisProgram();
};

// The kinds of line a conversation shows.
enum TChatLineType : int { clOwn = 0, clReceived = 1, clError = 2 };
// The server's text for a session that a newer sign-in replaced: a restart, not an error.
inline constexpr const char* kUserGoneText = "Пользователь вышел";
// The server's text for a resumption ticket it no longer takes: the password is used.
inline constexpr const char* kTicketRefusedText = "Сессия устарела, войдите с паролем.";
// The header of the line that says why a message was not delivered.
inline constexpr const char* kChatErrorHeader = "ОШИБКА!";

class TDM : public QObject, private IPushTarget {
  Q_OBJECT

 public:
  // `idle` and `alerts` may be null (no idle status; alerts dropped) and must outlive the hub.
  TDM(TDMOptions options, platform::IIdleTime* idle, IAlerts* alerts, QObject* parent = nullptr);
  ~TDM() override;

  // --- Settings ("ConfigHost.ini", loaded when the hub is made) ---
  THostSettings& Settings() { return settings_; }
  const TConfigLocation& Config() const { return options_.Config; }
  void SaveConfig();
  // What the settings window's "apply" does after it changed Settings(): save, and bring the
  // autostart entry in line. The new address takes effect at the next sign-in.
  void ApplySettings();

  // --- Session ---
  bool LoggedIn() const { return logged_in_; }
  const std::string& Login() const { return login_; }
  int32_t UID() const { return uid_; }
  const std::string& SID() const { return sid_; }
  TRoles Roles() const { return roles_; }
  bool ShowConfigButtons() const { return show_config_buttons_; }
  // What this desktop's user is told before an administrator watches it ("supportconsent").
  TSupportConsent SupportConsent() const { return support_consent_; }
  TUserStatus Status() const { return status_; }
  TDateTime CheckTime() const { return poll_.CheckTime(); }
  const std::string& ClientVersion() const { return options_.ClientVersion; }
  // True while the hub waits for a lost server to sign in again.
  bool Reconnecting() const { return reconnect_.has_value(); }

  // Where a typed server address leads: its own port, else the settings' port. None when
  // the address or the port is not valid.
  std::optional<TServerEndpoint> Endpoint(const std::string& server) const;
  // The login list of a server ("userlist"); the answer comes as userListReceived.
  void FetchUserList(const std::string& server);
  // Whether the sign-in dialog asks before a login the server would create.
  static bool AskToRegister(bool auto_reg, const std::string& login, const QStringList& users,
                            const QStringList& hidden);
  // The automatic sign-in at start: only with a remembered server and user name, AutoLogin
  // on, and not after a restart ("-startwaiting"). True when it started one.
  bool StartAutoSignIn(bool start_waiting);
  // Signs in ("login" on the first connection; "login2" on the second once the first
  // succeeded). The answer comes as signInFinished and then signedIn or errorRaised.
  void SignIn(const std::string& server, const std::string& login, const std::string& password);
  // Without `by_user`: the local tear-down of the session (also what every failure does).
  // With it, the user's sign-out: "Logout" is sent and its reply tears the session down.
  void Logout(bool by_user = false);
  // Ends the session and asks the program to start again into the sign-in dialog.
  void Restart(const QString& reason);
  // An error for the user; "Пользователь вышел" restarts instead.
  void Error(const std::string& text);
  void Information(const std::string& text);
  // The user's own chat status ("status" to the server).
  void ChangeStatus(TUserStatus status);
  // The status the user chose (online, away or busy): sent now, kept over a lost server,
  // and what the status comes back to after the idle time's "away".
  void ChooseStatus(TUserStatus status);
  TUserStatus ChosenStatus() const { return chosen_status_; }

  // --- Tables and services ---
  TClientTables& Tables() { return tables_; }
  const TActiveUsers& ActiveUsers() const { return active_users_; }
  // The programs the client started (the launcher adds to it) and the watch over them.
  TProcessList& RunCommandList() { return processes_; }
  TLockWatch& LockWatch() { return lock_watch_; }

  // Sends the logged edits of a tracked table ("ChangeTable"); call after editing it. New
  // rows carry placeholders (NextPlaceholder) as their UID; when the answer comes, the
  // tables (rows, references, edits not sent yet) are rewritten with the numbers the server
  // gave, and then `on_done` runs with them (only on success, and only in this session).
  void PostChanges(TTableId table, std::function<void(const TGivenUids&)> on_done = {});
  void SendSetBases(int32_t user_uid, TRecord data);
  // Gives every listed user every listed IB ("GroupAddBasesUsers").
  void GroupAddBasesUsers(const std::vector<int32_t>& user_uids,
                          const std::vector<int32_t>& base_uids);
  // `table` is "GROUPS_BASES" or "GROUPS_USERS"; the folder and every folder below it go.
  void DeleteFolder(const std::string& table, int32_t folder_uid);
  void ShowHideBasesGroup(int32_t folder_uid, bool show);
  void ClearCache(const std::string& login);
  // Sends what a remote session did on this computer to the server's audit trail. Quiet:
  // a refused report (the session already over) shows no box. UI thread.
  void ReportAudit(const TAuditNote& note);
  // "GetAudit": `fields` are its filters (startdate, enddate, actor, target, kind); the
  // answer's record or the error's text goes to `done`, on the UI thread.
  void FetchAudit(TRecord fields, std::function<void(const TValue& answer, const std::string& error)> done);
  void LoadMsg(const std::string& login1, const std::string& login2, TDateTime start,
               TDateTime end);
  void SendText(const std::string& to, const std::string& text);
  void ExecuteHelp();
  std::string UserLogin(int32_t uid) const { return tables_.UserLogin(uid); }
  int32_t UserStatus(const std::string& login) const { return active_users_.Status(login); }

  // --- Hooks of other parts ---
  // Clears the local 1C caches (push 6); the launcher's cache cleaner.
  void SetClearCacheHook(std::function<void()> hook) { clear_cache_ = std::move(hook); }
  // Opens a file with the desktop's default program (the help file); xdg-open by default.
  void SetOpenDocumentHook(std::function<bool(const std::filesystem::path&)> hook) {
    open_document_ = std::move(hook);
  }
  void SetRemoteSupport(IRemoteSupport* remote) { remote_ = remote; }
  // True once remote support is signed out of the gateway (or there is none).
  bool RemoteStopped() const { return !remote_ || remote_->Stopped(); }
  // Pop-up notices through the alert window.
  void ShowAlert(const std::string& caption, const std::string& text);
  void ShowAlertChat(const std::string& caption, const std::string& text,
                     const std::string& sender);

 signals:
  void userListReceived(QStringList users, QStringList hidden, bool autoReg);
  // A sign-in went out (busy picture on, OK off) / its first answer came (the reverse).
  void signInStarted();
  void signInFinished();
  void signedIn();
  // The session was torn down (the main window closes or the dialog comes back).
  void sessionEnded();
  void restartRequested(QString reason);
  // The program should end now (an update is about to replace it).
  void quitRequested();
  // An error box (with a beep) / an information box.
  void errorRaised(QString text);
  void informationRaised(QString text);
  void ownStatusChanged(int status);
  // Presence of another user changed (pushes 0, 1, 3).
  void userStatusChanged(QString login, int status);
  // Refills after table reloads: the IB page; the chat tree and user administration; the IB
  // administration; the assignments.
  void bases1CChanged();
  void usersChanged();
  void basesChanged();
  void usersBasesChanged();
  // A line for the conversation with `tab` (TChatLineType).
  void conversationLine(QString tab, QString from, QString text, QDateTime time, int type);
  void historyReceived(QString login1, QString login2,
                       std::shared_ptr<const talvenor::TDataSet> data);

 private:
  // `Ticket`: the server's resumption ticket, shown in place of the password when set.
  struct TCredentials {
    std::string Server, Login, Password, Ticket;
  };

  // IPushTarget
  void OnOnline(const std::string& login) override;
  void OnOffline(const std::string& login) override;
  void OnChat(const std::string& from, const std::string& text, TDateTime sent) override;
  void OnStatus(const std::string& login, int32_t status) override;
  void OnRelogin(const std::string& sid) override;
  void OnTable(TTableId table, TDataSet data) override;
  void OnClearCache() override;
  void OnHistory(const std::string& login1, const std::string& login2, TDataSet data) override;

  // Tears the session down locally, in the order the protocol expects; once per session.
  void TearDown();
  void SignOut();
  bool StartLogin(const std::string& server);
  void SendLogin(const TCredentials& c, bool quiet);
  // Keeps a ticket the server gave (or forgets one it refused: `ticket` empty).
  void KeepTicket(const TCredentials& c, const std::string& ticket);
  // Whether a failed sign-in call is worth trying again (no answer, or the server's own
  // failure while signing in again by itself).
  bool Transient(const net::TCallResult& r) const;
  void OnLoginReply(uint64_t gen, net::TCallResult r);
  void OnLogin2Reply(uint64_t gen, net::TCallResult r);
  void AcceptLogin(TRecord& reply);
  void RunUpdate(const TRecord& reply);
  void OnPing(uint64_t gen, net::TCallResult r);
  void OnPollError(net::TCallResult r);
  void OnBatch(TArray batch);
  // The server could not be reached: one error, one tear-down, then sign in again.
  void LostServer(const std::string& why);
  // The server no longer knows the session (it restarted): sign in again at once.
  void LostSession();
  void StartReconnect(TCredentials c, std::chrono::milliseconds first);
  void IdleTick();
  // Calls on the first connection whose error result shows an error box.
  void CallWithError(const TFunction& fn, std::function<void()> on_success = {});
  void CallWithResult(const TFunction& fn, std::function<void(const TValue&)> on_success);
  bool PresenceShown() const;
  void TableChanged(TTableId t);

  TDMOptions options_;
  platform::IIdleTime* idle_;
  IAlerts* alerts_;
  IRemoteSupport* remote_ = nullptr;
  std::function<void()> clear_cache_;
  std::function<bool(const std::filesystem::path&)> open_document_;

  TSecretBox box_;
  THostSettings settings_;

  // Session.
  bool logged_in_ = false;
  std::string login_;
  int32_t uid_ = -1;
  std::string sid_;
  TRoles roles_;
  bool show_config_buttons_ = false;
  TSupportConsent support_consent_ = TSupportConsent::Notify;
  TUserStatus status_ = usOffline;
  TServerEndpoint endpoint_;  // where the connections were last prepared for
  TUserStatus chosen_status_ = usOnline;
  uint64_t gen_ = 0;                       // replies of an older session or attempt are ignored
  bool quiet_attempt_ = false;             // a sign-in of the reconnect loop: failures stay silent
  std::optional<TCredentials> attempt_;    // the sign-in under way
  std::optional<TCredentials> signed_in_;  // what succeeded last
  // The last resumption ticket and whom it signs in (server and upper-cased login).
  std::string ticket_, ticket_owner_;
  std::optional<TCredentials> reconnect_;
  std::string calls_session_;

  TClientTables tables_;
  TActiveUsers active_users_;
  TProcessList processes_;
  TLockWatch lock_watch_;

  QTimer ping_timer_;
  QTimer idle_timer_;
  QTimer watch_timer_;
  QTimer reconnect_timer_;

  // The destructor ends the link first: its network threads stop before anything that its
  // results reach goes away.
  TUiExecutor ui_;
  std::unique_ptr<TServerLink> link_;
  TPollLoop poll_;
};

}  // namespace talvenor::client

Q_DECLARE_METATYPE(std::shared_ptr<const talvenor::TDataSet>)

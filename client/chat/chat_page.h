#pragma once
// The chat page of the main window (`TfrChat`): on the left the tree of user folders and
// users with their presence, a search box, a small toolbar and the online counter; on the
// right one conversation tab per correspondent. Everything it shows comes from the hub's
// tables and presence list; it follows the hub's signals (presence, table reloads,
// conversation lines, history answers) and sends through the hub. UI thread; made once per
// sign-in for users with the chat right, lives with the main window.

#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "client/chat/chat_tab_host.h"
#include "client/chat/chat_tree.h"
#include "client/core/data_module.h"
#include "client/core/shell_page.h"

class QAction;
class QLabel;
class QLineEdit;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace talvenor::chat {

class TfrChatUser;

class TfrChat : public QWidget, public client::IShellPage, private IChatTabHost {
  Q_OBJECT

 public:
  // The page's caption in the main window.
  static constexpr const char* kPageCaption = "Чат с пользователями";

  TfrChat(client::TDM& dm, QWidget* parent = nullptr);
  ~TfrChat() override;

  // Rebuilds the tree from the hub's tables, keeping the folders the user had open and
  // the search applied.
  void FillUsersTree();
  // The conversation with `fname`, opening its tab first when none is open. A tab opens for
  // a user of the tree or of the users table (one the "only active" setting leaves out of
  // the tree); with `any_login` also for a login the tables do not know yet, so that no
  // message or history the server delivers is dropped. Null for an empty login, or an
  // unknown one without `any_login`.
  TfrChatUser* getWindow(const QString& fname, bool any_login = false) {
    return OpenChat(fname, any_login, true);
  }
  bool isWindowOpen(const QString& fname) const;
  // After the hub stored a new presence of `uname`: its node, its tab icon, the counter.
  void SetUserStatus(const QString& uname, int status);
  void UpdateOnlineCountLabel();
  void UpdateChatWindowIcon(const QString& uname);
  // Hides the users whose caption and login do not hold `str` (any letter case).
  void SetFilter(const QString& str);
  // IShellPage: the user signs out; a search box that holds text is emptied.
  void ClearSearch() override;
  // IShellPage: the user's own status, as on the page's tool bar.
  QMenu* TrayMenu() override;
  bool ShowOnlyActive() const { return show_only_active_; }
  void SetShowOnlyActive(bool on);
  // Brings the conversation with `login` to the user: its tab current, the chat page current
  // in the main window, the main window shown, raised and active. False when no tab can be
  // opened for the login.
  bool ShowConversation(const QString& login);

  // Closes every conversation tab.
  void CloseAllTabs();
  // The group message to the selected folder's users.
  void SendMsgGroup();

  // Where sounds go; the desktop's sound service unless set. Not owned.
  void SetSounds(IChatSounds* sounds);
  // Offers "Удаленное управление" in the menu of a user of the tree: an administrator is
  // often already talking to the user who needs help. Unset: no such item (the page does
  // not decide who may control; the program sets it for holders of the users right).
  void SetRemoteControl(std::function<void(const std::string& login)> open);
  QAction* actRemoteControl() const { return remote_control_; }

  // The text prompts (group message, link dialog); a modal input box unless set.
  using TAskText = std::function<std::optional<QString>(const QString& title, const QString& prompt,
                                                        const QString& initial)>;
  void SetAskText(TAskText ask) { ask_ = std::move(ask); }

  QTreeWidget* ChatTV() const { return tree_; }
  QTabWidget* ChatPages() const { return pages_; }
  QLabel* PanUsers() const { return counter_; }
  QLineEdit* edtSearch() const { return search_; }
  QAction* actOnlyActive() const { return only_active_; }
  QAction* actSendMsgGroup() const { return group_; }
  QAction* actCloseAllTabs() const { return close_all_; }
  QAction* actExpand() const { return expand_; }
  QAction* actCollapse() const { return collapse_; }

  // The node items of the tree carry these.
  enum TNodeRole {
    kUidRole = Qt::UserRole,
    kFolderRole,
    kLoginRole,
    kPidRole,
    kCaptionRole,
    kImageRole,  // the TChatImage it shows
  };
  // The TChatImage the tab of `login` shows; -1 when no tab is open.
  int TabImage(const QString& login) const;

 private:
  struct TOpenChat {
    TfrChatUser* ChatForm = nullptr;
    int32_t UID = -1;  // the user's id; -1 for a login the tables did not know
    int Image = -1;
  };
  void SetTabImage(TOpenChat& chat, TChatImage image);

  // IChatTabHost
  std::string OwnLogin() const override;
  std::string ShownName(const std::string& login) const override;
  void SendText(const std::string& to, const std::string& text) override;
  void LoadHistory(const std::string& login, TDateTime start, TDateTime end) override;
  bool InFront(const TfrChatUser& tab) const override;
  void ShowAlertChat(const std::string& caption, const std::string& text,
                     const std::string& sender) override;
  void PlaySound(TChatSound sound) override;
  std::optional<QString> AskText(const QString& title, const QString& prompt,
                                 const QString& initial) override;

  // getWindow; `activate` makes a newly opened tab the current one. Lines and history the
  // server pushes open their tab behind the one the user works in: the user's typing must
  // not end up in another conversation.
  TfrChatUser* OpenChat(const QString& fname, bool any_login, bool activate);
  void OnLine(const QString& tab, const QString& from, const QString& text, const QDateTime& time,
              int type);
  void OnHistory(const QString& login1, const std::shared_ptr<const TDataSet>& data);
  void AddItems(QTreeWidgetItem* parent, const TChatUser& node);
  void RefreshNode(QTreeWidgetItem* item);
  QTreeWidgetItem* FindUser(const QString& login) const;
  QTreeWidgetItem* FindUserByUid(int32_t uid) const;
  void SelectActiveTabUser();
  void UpdateGroupAction();
  void CloseTab(int index);
  const TOpenChat* OpenChatOf(const QWidget* page) const;

  client::TDM& dm_;
  QLineEdit* search_ = nullptr;
  QAction* clear_search_ = nullptr;
  QAction* only_active_ = nullptr;
  QMenu* status_menu_ = nullptr;
  QAction* group_ = nullptr;
  QAction* close_all_ = nullptr;
  QAction* remote_control_ = nullptr;
  std::function<void(const std::string& login)> open_remote_control_;
  QAction* expand_ = nullptr;
  QAction* collapse_ = nullptr;
  QTreeWidget* tree_ = nullptr;
  QLabel* counter_ = nullptr;
  QTabWidget* pages_ = nullptr;

  bool show_only_active_ = false;
  bool filled_ = false;
  std::set<int32_t> open_folders_;  // kept across rebuilds
  // Open conversations by upper-cased login: a login has at most one tab.
  std::map<QString, TOpenChat> open_chats_;
  std::unique_ptr<IChatSounds> own_sounds_;
  IChatSounds* sounds_ = nullptr;
  TAskText ask_;
};

}  // namespace talvenor::chat
